/*
 * Builds the queries sent to the terminal and sorts its answers from typed bytes in the same
 * input. Feed copies bytes up to an ESC and lets MatchAnswer judge the rest: a positive length is
 * consumed, 0 releases the ESC as typed, and -1 holds the tail for the next call. MatchAnswer
 * stores what it finds as it matches, through TakeCpr for cursor reports and ParseColourAnswer for
 * the colour. Once the expected number of cursor reports is in, Feed passes the remaining bytes on
 * unexamined.
 */
#include "platform/terminal/queries.h"

#include <algorithm>

namespace qiv {
namespace {

constexpr char kEsc = '\x1b';
constexpr char kBel = '\x07';
// An OSC answer longer than this is no colour report.
constexpr std::size_t kMaxOscAnswer = 96;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One component of 1 to 4 hex digits, scaled to 0..1.
std::optional<double> HexComponent(std::string_view h) {
  if (h.empty() || h.size() > 4) return std::nullopt;
  unsigned v = 0;
  for (char c : h) {
    const int d = HexValue(c);
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<unsigned>(d);
  }
  // The divisor follows the digit count, so "f", "ff" and "ffff" all give 1, while "80" gives
  // 128/255.
  const double max = static_cast<double>((1u << (4 * h.size())) - 1);
  return v / max;
}

// x to the power 2.4 for x in 0..1, as x squared times the fifth root of x squared (Newton's
// steps from 1, which fall to the root from above). Written out so that the program needs no
// maths library, whose pages would be resident in every run for these two colour sums.
double Pow24(double x) {
  if (x <= 0) return 0;
  const double t = x * x;
  double y = 1;
  for (int i = 0; i < 60; ++i) {
    const double y4 = y * y * y * y;
    const double next = y - (y4 * y - t) / (5 * y4);
    // Once rounding stops y from falling, the root is as close as a double gets; the loop bound
    // only caps the steps.
    if (next >= y) break;
    y = next;
  }
  return t * y;
}

double Linear(double c) {
  return c <= 0.04045 ? c / 12.92 : Pow24((c + 0.055) / 1.055);
}

}  // namespace

double RelativeLuminance(const Rgb& c) {
  return 0.2126 * Linear(c.r) + 0.7152 * Linear(c.g) + 0.0722 * Linear(c.b);
}

double ContrastRatio(const Rgb& a, const Rgb& b) {
  const double la = RelativeLuminance(a);
  const double lb = RelativeLuminance(b);
  // The 0.05 keeps the divisor above zero for black; white on black gives 1.05 / 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool IsLightBackground(const Rgb& bg) {
  // The two contrasts are equal near a luminance of 0.18, so a background above that counts as
  // light; a tie counts as dark.
  return ContrastRatio(bg, Rgb{0, 0, 0}) > ContrastRatio(bg, Rgb{1, 1, 1});
}

std::optional<Rgb> ParseColourAnswer(std::string_view text) {
  if (text.size() == 7 && text[0] == '#') {
    std::optional<double> r = HexComponent(text.substr(1, 2));
    std::optional<double> g = HexComponent(text.substr(3, 2));
    std::optional<double> b = HexComponent(text.substr(5, 2));
    if (!r || !g || !b) return std::nullopt;
    return Rgb{*r, *g, *b};
  }
  std::size_t parts = 3;
  if (text.starts_with("rgb:")) {
    text.remove_prefix(4);
  } else if (text.starts_with("rgba:")) {
    text.remove_prefix(5);
    parts = 4;
  } else {
    return std::nullopt;
  }
  double v[4] = {};
  for (std::size_t i = 0; i < parts; ++i) {
    const std::size_t slash = text.find('/');
    // A slash must follow each component but the last, so both "rgb:1/2" and "rgb:1/2/3/4" are
    // refused.
    if ((slash == std::string_view::npos) != (i + 1 == parts)) return std::nullopt;
    std::optional<double> c = HexComponent(text.substr(0, slash));
    if (!c) return std::nullopt;
    v[i] = *c;
    text = slash == std::string_view::npos ? std::string_view() : text.substr(slash + 1);
  }
  return Rgb{v[0], v[1], v[2]};
}

std::string QueryText(bool ask_width, bool ask_background) {
  std::string out;
  // Asked first, so that the cursor report that ends the round comes after the colour.
  if (ask_background) out += "\x1b]11;?\x07";
  if (ask_width) {
    // Saved position, where it is, the probe, where it is now; then back and the probe erased.
    out +=
        "\x1b"
        "7\x1b[6n\xE2\x94\x80\x1b[6n\x1b"
        "8\x1b[K";
  } else if (ask_background) {
    out += "\x1b[6n";  // answered by every terminal: the end of the answers
  }
  return out;
}

AnswerReader::AnswerReader(bool ask_width, bool ask_background)
    : cprs_expected_(ask_width        ? 2
                     : ask_background ? 1
                                      : 0),
      ask_background_(ask_background) {}

void AnswerReader::TakeCpr(int col) {
  ++cprs_seen_;
  // With only the background asked, the report serves as an end mark and its column is not used.
  if (cprs_expected_ != 2) return;
  if (cprs_seen_ == 1) {
    first_col_ = col;
    return;
  }
  const int width = col - first_col_;
  // Columns 5 then 7 mean wide, 5 then 6 narrow; any other distance leaves the width unset.
  if (width == 1 || width == 2) ambiguous_wide_ = width == 2;
}

int AnswerReader::MatchAnswer(std::string_view s) {
  if (s.size() < 2) return -1;
  if (s[1] == '[') {
    if (Done()) return 0;
    // ESC [ row ; col R
    std::size_t i = 2;
    int field = 0;
    int col = 0;
    bool digits = false;
    for (; i < s.size(); ++i) {
      const char c = s[i];
      if (IsDigit(c)) {
        // The cap keeps a long run of digits from overflowing int.
        if (field == 1) col = std::min(col * 10 + (c - '0'), 10000);
        digits = true;
        continue;
      }
      if (c == ';' && field == 0 && digits) {
        field = 1;
        digits = false;
        continue;
      }
      if (c == 'R' && field == 1 && digits) {
        TakeCpr(col);
        return static_cast<int>(i + 1);
      }
      // Any other byte rules out a cursor report, so a cursor key such as ESC [ A goes back as
      // typed.
      return 0;
    }
    return i > 12 ? 0 : -1;
  }
  if (s[1] == ']') {
    if (!ask_background_ || background_) return 0;
    constexpr std::string_view kHead = "\x1b]11;";
    // Compares only as many bytes as have come, so a head cut short still counts as a possible
    // answer.
    const std::size_t head = std::min(s.size(), kHead.size());
    if (s.substr(0, head) != kHead.substr(0, head)) return 0;
    if (s.size() <= kHead.size()) return -1;
    for (std::size_t i = kHead.size(); i < s.size() && i < kMaxOscAnswer; ++i) {
      std::size_t end = 0;
      if (s[i] == kBel) {
        end = i + 1;
      } else if (s[i] == kEsc) {
        if (i + 1 == s.size()) return -1;
        if (s[i + 1] != '\\') return 0;
        end = i + 2;
      } else {
        continue;
      }
      std::optional<Rgb> c = ParseColourAnswer(s.substr(kHead.size(), i - kHead.size()));
      if (!c) return 0;
      background_ = c;
      return static_cast<int>(end);
    }
    return s.size() >= kMaxOscAnswer ? 0 : -1;
  }
  return 0;
}

void AnswerReader::Feed(std::string_view bytes, std::string& typed) {
  std::string joined;
  if (!held_.empty()) {
    joined = held_ + std::string(bytes);
    held_.clear();
    // The view now points into joined, which therefore has to outlive the loop.
    bytes = joined;
  }
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t esc = bytes.find(kEsc, i);
    if (esc == std::string_view::npos || Done()) {
      typed.append(bytes.substr(i));
      return;
    }
    typed.append(bytes.substr(i, esc - i));
    const int n = MatchAnswer(bytes.substr(esc));
    if (n < 0) {
      held_ = std::string(bytes.substr(esc));
      return;
    }
    if (n == 0) {
      // Only the ESC is released; the scan resumes right behind it, so a real answer starting
      // later in the refused bytes is still found.
      typed.push_back(kEsc);
      i = esc + 1;
      continue;
    }
    i = esc + static_cast<std::size_t>(n);
  }
}

void AnswerReader::Flush(std::string& typed) {
  // The report counts stay as they are, so answers that come after a flush are still recognised.
  typed += held_;
  held_.clear();
}

}  // namespace qiv
