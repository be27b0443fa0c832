#include "platform/terminal/glyphs.h"

#include <iconv.h>
#include <langinfo.h>

#include <array>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <string_view>

#include "textutil/utf8.h"

namespace qiv {
namespace {

constexpr int kJisRows = 94;

// The PC-98 single-byte character set, one code point per byte.
constexpr std::array<char32_t, 256> MakeSingleTable() {
  std::array<char32_t, 256> t{};
  for (auto& g : t) g = U' ';
  for (int c = 0x01; c <= 0x1B; ++c) t[c] = static_cast<char32_t>(0x2400 + c);  // control pictures
  t[0x1C] = U'\u2192';                                                          // →
  t[0x1D] = U'\u2190';                                                          // ←
  t[0x1E] = U'\u2191';                                                          // ↑
  t[0x1F] = U'\u2193';                                                          // ↓
  for (int c = 0x20; c <= 0x7E; ++c) t[c] = static_cast<char32_t>(c);
  for (int c = 0x80; c <= 0x87; ++c) t[c] = static_cast<char32_t>(0x2581 + (c - 0x80));  // ▁..█
  for (int c = 0x88; c <= 0x8E; ++c) t[c] = static_cast<char32_t>(0x258F - (c - 0x88));  // ▏..▉
  constexpr char32_t kLines[] = {U'\u253C', U'\u2534', U'\u252C', U'\u2524', U'\u251C',  // ┼┴┬┤├
                                 U'\u2594', U'\u2500', U'\u2502', U'\u2595',   // ▔─│▕
                                 U'\u250C', U'\u2510', U'\u2514', U'\u2518',   // ┌┐└┘
                                 U'\u256D', U'\u256E', U'\u2570', U'\u256F'};  // ╭╮╰╯
  for (int i = 0; i < 17; ++i) t[0x8F + i] = kLines[i];
  for (int c = 0xA1; c <= 0xDF; ++c) t[c] = static_cast<char32_t>(0xFF61 + (c - 0xA1));  // kana
  constexpr char32_t kGraphs[] = {U'\u2550', U'\u255E', U'\u256A', U'\u2561',  // ═╞╪╡
                                  U'\u25E2', U'\u25E3', U'\u25E5', U'\u25E4',  // ◢◣◥◤
                                  U'\u2660', U'\u2665', U'\u2666', U'\u2663',  // ♠♥♦♣
                                  U'\u25CF', U'\u25CB',                        // ●○
                                  U'\u2571', U'\u2572', U'\u2573'};            // ╱╲╳
  for (int i = 0; i < 17; ++i) t[0xE0 + i] = kGraphs[i];
  // 円年月日時分秒 have no one-column form on the host.
  for (int c = 0xF1; c <= 0xF7; ++c) t[c] = kMiddleDot;
  t[0xFC] = U'\\';
  return t;
}

// Where the terminal shows ambiguous characters two columns wide: ASCII stand-ins for every
// single-byte glyph that is East Asian ambiguous, so each still takes one column.
constexpr std::array<char32_t, 256> MakeNarrowTable() {
  std::array<char32_t, 256> t = MakeSingleTable();
  t[0x1C] = U'>';
  t[0x1D] = U'<';
  t[0x1E] = U'^';
  t[0x1F] = U'v';
  t[0x80] = U'_';
  for (int c = 0x81; c <= 0x8E; ++c) t[c] = U'#';
  t[0x88] = U'|';
  for (int c = 0x8F; c <= 0x93; ++c) t[c] = U'+';
  t[0x94] = U'-';
  t[0x95] = U'-';
  t[0x96] = U'|';
  t[0x97] = U'|';
  for (int c = 0x98; c <= 0x9F; ++c) t[c] = U'+';
  t[0xE0] = U'=';
  for (int c = 0xE1; c <= 0xE3; ++c) t[c] = U'+';
  for (int c = 0xE4; c <= 0xE7; ++c) t[c] = U'#';
  for (int c = 0xE8; c <= 0xEC; ++c) t[c] = U'*';
  t[0xED] = U'o';
  t[0xEE] = U'/';
  t[0xEF] = U'\\';
  t[0xF0] = U'X';
  return t;
}

constexpr std::array<char32_t, 256> kSingle = MakeSingleTable();
constexpr std::array<char32_t, 256> kSingleNarrow = MakeNarrowTable();

bool CodesetIsUtf8() {
  const char* cs = nl_langinfo(CODESET);
  return cs != nullptr && IsUtf8Codeset(cs);
}

}  // namespace

std::uint8_t StyleOfAttribute(std::uint8_t hw_attr) {
  std::uint8_t s = 0;
  if (hw_attr & 0x40) s |= 1;  // red
  if (hw_attr & 0x80) s |= 2;  // green
  if (hw_attr & 0x20) s |= 4;  // blue
  // PC-98 white is the terminal's own foreground: ANSI white on a light background would hide
  // most of the screen, the default foreground reads on any background.
  if (s == 7) s = kStyleDefaultColour;
  if (hw_attr & 0x02) s |= kStyleBlink;
  if (hw_attr & 0x04) s |= kStyleReverse;
  if (hw_attr & 0x08) s |= kStyleUnderline;
  return s;
}

std::array<short, 8> PaletteColours(Palette palette, int colours) {
  //                                       black red   green yellow blue magenta cyan  white
  constexpr std::array<short, 8> kOwn = {0, 1, 2, 3, 4, 5, 6, kDefaultColour};
  // Light tones for a dark background; 244 is a grey, since black text would not show at all.
  constexpr std::array<short, 8> kDark = {244, 203, 40, 184, 69, 207, 44, kDefaultColour};
  // Deep tones for a light background; the yellow is an amber, the cyan a deep teal.
  constexpr std::array<short, 8> kLight = {16, 124, 28, 94, 20, 127, 24, kDefaultColour};
  switch (palette) {
    case Palette::kTerminal:
      return kOwn;
    case Palette::kDark:
      return colours >= 256 ? kDark : kOwn;
    case Palette::kLight:
      return colours >= 256 ? kLight : kOwn;
    case Palette::kPc98:
      return {0, 1, 2, 3, 4, 5, 6, static_cast<short>(colours >= 16 ? 15 : 7)};
  }
  return kOwn;
}

bool EnsureUtf8Locale() {
  if (CodesetIsUtf8()) return true;
  if (std::setlocale(LC_CTYPE, "") != nullptr && CodesetIsUtf8()) return true;
  if (std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr && CodesetIsUtf8()) return true;
  return false;
}

std::string UsersCodeset() {
  if (std::setlocale(LC_CTYPE, "") == nullptr) return {};
  const char* cs = nl_langinfo(CODESET);
  return cs != nullptr ? cs : "";
}

void AppendUtf8(std::string& out, char32_t cp) {
  auto put = [&out](unsigned v) { out.push_back(static_cast<char>(v)); };
  if (cp < 0x80) {
    put(cp);
  } else if (cp < 0x800) {
    put(0xC0 | (cp >> 6));
    put(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    put(0xE0 | (cp >> 12));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  } else {
    put(0xF0 | (cp >> 18));
    put(0x80 | ((cp >> 12) & 0x3F));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  }
}

GlyphTable::GlyphTable(bool ambiguous_wide) : ambiguous_wide_(ambiguous_wide), iconv_(nullptr) {
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd != reinterpret_cast<iconv_t>(-1)) iconv_ = cd;
}

GlyphTable::~GlyphTable() {
  if (iconv_ != nullptr) iconv_close(static_cast<iconv_t>(iconv_));
}

void GlyphTable::SetAmbiguousWide(bool wide) {
  if (wide == ambiguous_wide_) return;
  ambiguous_wide_ = wide;
  for (auto& row : rows_) row.reset();  // the widths cached were for the other terminal
}

Glyph GlyphTable::Single(std::uint8_t c) const {
  return Glyph{ambiguous_wide_ ? kSingleNarrow[c] : kSingle[c], 1};
}

Glyph GlyphTable::HalfRow(std::uint8_t b, std::uint8_t j2) const {
  if (b == 9 && j2 >= 0x20 && j2 <= 0x7E) return Single(j2);
  if (b == 10 && j2 >= 0x21 && j2 <= 0x5F) return Single(static_cast<std::uint8_t>(j2 + 0x80));
  return Glyph{kMiddleDot, 1};
}

Glyph GlyphTable::Double(std::uint8_t j1, std::uint8_t j2) {
  if (j1 < 0x21 || j1 > 0x7E || j2 < 0x21 || j2 > 0x7E) return Glyph{kGeta, 2};
  std::unique_ptr<CachedGlyph[]>& row = rows_[j1 - 0x21];
  if (row == nullptr) row = std::make_unique<CachedGlyph[]>(kJisRows);  // all not converted
  CachedGlyph& cached = row[j2 - 0x21];
  if (cached == 0) {
    const Glyph g = Convert(j1, j2);
    cached = static_cast<CachedGlyph>(g.cp) << 2 | g.width;
  }
  return Glyph{static_cast<char32_t>(cached >> 2), static_cast<std::uint8_t>(cached & 3)};
}

Glyph GlyphTable::Convert(std::uint8_t j1, std::uint8_t j2) {
  const Glyph none{kGeta, 2};
  if (iconv_ == nullptr) return none;
  const std::uint16_t sj = JisToSjis(j1, j2);
  char in[2] = {static_cast<char>(sj >> 8), static_cast<char>(sj & 0xFF)};
  unsigned char out[16] = {};
  char* inp = in;
  char* outp = reinterpret_cast<char*>(out);
  std::size_t inleft = 2;
  std::size_t outleft = sizeof(out);
  iconv_t cd = static_cast<iconv_t>(iconv_);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  const std::size_t r = iconv(cd, &inp, &inleft, &outp, &outleft);
  // Exactly one character from exactly these two bytes. The converter gives UTF-8, which the
  // C library converts from anyway (no second converter module is loaded for UTF-32).
  const std::size_t n = sizeof(out) - outleft;
  if (r == static_cast<std::size_t>(-1) || inleft != 0 || n < 2 || n > 4) return none;
  if (static_cast<std::size_t>(Utf8LeadOf(out[0]).need) + 1 != n) return none;
  const char32_t cp = Utf8CodePoint(std::string_view(reinterpret_cast<const char*>(out), n));
  const int w = wcwidth(static_cast<wchar_t>(cp));
  if (w == 2) return Glyph{cp, 2};
  // A character that the C library counts one column wide is one that terminals show narrow,
  // or, where they show ambiguous characters wide, two columns.
  if (w == 1) return Glyph{cp, static_cast<std::uint8_t>(ambiguous_wide_ ? 2 : 1)};
  return none;
}

}  // namespace qiv
