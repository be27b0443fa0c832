#include "search/sjis_bytes.h"

#include <algorithm>
#include <cstring>

#include "textutil/sjis.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qiv {

namespace {

std::uint8_t At(std::string_view s, std::size_t i) {
  return static_cast<std::uint8_t>(s[i]);
}

// How common a byte is in Shift-JIS text, roughly: blanks and line ends, the lead bytes of
// punctuation, hiragana and katakana, lower-case letters; the lead bytes of kanji and the
// digits; then everything else (trail bytes spread over 188 values).
int Commonness(std::uint8_t b) {
  if (b == 0x20 || b == '\r' || b == '\n') return 9;
  if (b >= 0x81 && b <= 0x83) return 8;
  if (b >= 'a' && b <= 'z') return 6;
  if ((b >= 0x88 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEA)) return 5;
  if (b >= '0' && b <= '9') return 5;
  if (b >= 'A' && b <= 'Z') return 4;
  if (b >= 0x40) return 3;
  return 1;
}

}  // namespace

bool BeginsCharacter(std::string_view text, std::size_t from, std::size_t pos) {
  // The bytes before pos that could be lead bytes pair up from the last byte that cannot be one
  // (or from `from`): an odd run leaves a lead byte waiting, which takes text[pos] as its trail
  // byte when it can be one.
  std::size_t i = pos;
  while (i > from && IsJisLeadByte(At(text, i - 1))) --i;
  if (((pos - i) & 1) == 0) return true;
  return pos >= text.size() || !IsSjisTrailByte(At(text, pos));
}

std::size_t CountLineEnds(std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  std::size_t count = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  // LF bytes, and CR bytes that no LF follows, 16 at a time: each lane of `lanes` counts its
  // own (up to 255 blocks), then the lanes are summed.
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i zero = _mm_setzero_si128();
  while (i + 17 <= n) {
    __m128i lanes = zero;
    for (int k = 0; k < 255 && i + 17 <= n; ++k, i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
      const __m128i ends = _mm_or_si128(
          _mm_cmpeq_epi8(v, lf), _mm_andnot_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(v, cr)));
      lanes = _mm_sub_epi8(lanes, ends);  // a match is -1
    }
    const __m128i sums = _mm_sad_epu8(lanes, zero);
    count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
#endif
  for (; i < n; ++i) {
    if (p[i] == '\n') {
      ++count;
    } else if (p[i] == '\r' && (i + 1 == n || p[i + 1] != '\n')) {
      ++count;
    }
  }
  return count;
}

std::size_t LineEndAt(std::string_view text, std::size_t pos) {
  const char* p = text.data();
  const std::size_t n = text.size();
  if (pos >= n) return n;
  const void* lf = std::memchr(p + pos, '\n', n - pos);
  const std::size_t lf_at = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - p) : n;
  const void* cr = std::memchr(p + pos, '\r', lf_at - pos);
  return cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - p) : lf_at;
}

std::size_t LineStartAt(std::string_view text, std::size_t pos) {
  std::size_t i = std::min(pos, text.size());
  while (i > 0 && text[i - 1] != '\n' && text[i - 1] != '\r') --i;
  return i;
}

std::size_t SkipLineEnd(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return text.size();
  if (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') return pos + 2;
  return pos + 1;
}

ByteFinder::ByteFinder(std::string needle, std::string caseless) : needle_(std::move(needle)) {
  const std::size_t n = needle_.size();
  // A letter in lower case and the bit that makes its upper case lower: OR-ing it into the
  // text's byte leaves only the two forms of the letter equal to it.
  for (std::size_t i = 0; i < caseless.size() && i < n; ++i) {
    const auto b = static_cast<unsigned char>(needle_[i]);
    const bool letter = (b | 0x20) >= 'a' && (b | 0x20) <= 'z';
    if (caseless[i] == 0 || !letter) continue;
    if (caseless_.empty()) caseless_.assign(n, '\0');
    caseless_[i] = 0x20;
    needle_[i] = static_cast<char>(b | 0x20);
  }
  if (n < 2) return;
  std::size_t best = 0;
  for (std::size_t i = 1; i < n; ++i) {
    if (Commonness(At(needle_, i)) < Commonness(At(needle_, best))) best = i;
  }
  std::size_t next = best == 0 ? 1 : 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (i == best) continue;
    // Of two equally rare bytes the one farther away filters better.
    const int c = Commonness(At(needle_, i));
    const int cn = Commonness(At(needle_, next));
    if (c < cn || (c == cn && std::max(i, best) - std::min(i, best) >
                                  std::max(next, best) - std::min(next, best))) {
      next = i;
    }
  }
  first_ = std::min(best, next);
  second_ = std::max(best, next);
}

bool ByteFinder::Equal(const char* p) const {
  if (caseless_.empty()) return std::memcmp(p, needle_.data(), needle_.size()) == 0;
  for (std::size_t i = 0; i < needle_.size(); ++i) {
    if ((p[i] | caseless_[i]) != needle_[i]) return false;
  }
  return true;
}

std::size_t ByteFinder::Find(std::string_view text, std::size_t from) const {
  const std::size_t n = needle_.size();
  const std::size_t size = text.size();
  if (n == 0) return from <= size ? from : std::string_view::npos;
  if (from >= size || size - from < n) return std::string_view::npos;
  const char* p = text.data();
  if (n == 1 && caseless_.empty()) {
    const void* hit = std::memchr(p + from, needle_[0], size - from);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - p)
               : std::string_view::npos;
  }
  const char* nd = needle_.data();
  const char f1 = caseless_.empty() ? 0 : caseless_[first_];
  const char f2 = caseless_.empty() ? 0 : caseless_[second_];
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i b1 = _mm_set1_epi8(nd[first_]);
  const __m128i b2 = _mm_set1_epi8(nd[second_]);
  const __m128i o1 = _mm_set1_epi8(f1);
  const __m128i o2 = _mm_set1_epi8(f2);
  // Candidates i .. i+15 need the bytes up to i + 15 + n - 1 < size.
  while (i + 15 + n <= size) {
    const __m128i v1 =
        _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + first_)), o1);
    const __m128i v2 =
        _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + second_)), o2);
    unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(v1, b1), _mm_cmpeq_epi8(v2, b2))));
    while (mask != 0) {
      const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
      if (Equal(p + i + bit)) return i + bit;
      mask &= mask - 1;
    }
    i += 16;
  }
#endif
  for (; i + n <= size; ++i) {
    if ((p[i + first_] | f1) == nd[first_] && (p[i + second_] | f2) == nd[second_] &&
        Equal(p + i)) {
      return i;
    }
  }
  return std::string_view::npos;
}

}  // namespace qiv
