// What the terminal is asked at start, and how its answers are told from the keys typed meanwhile.
//
// Two questions, both answered by the terminal in the input stream:
// - the width it gives East Asian ambiguous characters: the cursor position is asked (ESC [ 6 n)
//   before and after a probe character (the line character U+2500, which the frames use), and
//   the two answers are one column apart on a terminal that draws it narrow, two on one that
//   draws it wide;
// - its background colour (OSC 11 with "?"), so that a light one gets colours that read on it.
// Terminals answer in the order they were asked, so the last cursor-position answer closes the
// round: a terminal that ignores OSC 11 has then said all it will.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qiv {

struct Rgb {
  double r = 0, g = 0, b = 0;  // 0..1
};

// Relative luminance of an sRGB colour, and the contrast ratio of two (1 to 21), as WCAG 2
// defines them.
double RelativeLuminance(const Rgb& c);
double ContrastRatio(const Rgb& a, const Rgb& b);
// A background that dark text reads better on than light text.
bool IsLightBackground(const Rgb& bg);

// The bytes that ask the questions; the width question leaves the screen as it was (the probe
// is written at the saved cursor position and erased again).
std::string QueryText(bool ask_width, bool ask_background);

// Reads the answers out of what the terminal sends. Bytes that are no part of an answer are the
// keys typed meanwhile and are given back in order.
class AnswerReader {
 public:
  AnswerReader() = default;
  AnswerReader(bool ask_width, bool ask_background);

  // Takes bytes from the terminal; appends to `typed` what is not an answer. A sequence cut at
  // the end of `bytes` waits for the next call.
  void Feed(std::string_view bytes, std::string& typed);
  // Gives up waiting: a cut sequence held back goes to `typed` as keys.
  void Flush(std::string& typed);

  // Every answer asked for has come (or the questions were none).
  bool Done() const { return cprs_seen_ >= cprs_expected_; }
  bool Waiting() const { return !Done(); }

  // The answers so far: whether the probe took two columns (set once both positions came), and
  // the background colour (set when the terminal reported one).
  std::optional<bool> ambiguous_wide() const { return ambiguous_wide_; }
  std::optional<Rgb> background() const { return background_; }

 private:
  // The length of the answer at the start of s, 0 when s starts with none, -1 when s may be the
  // beginning of one cut short.
  int MatchAnswer(std::string_view s);
  void TakeCpr(int col);

  int cprs_expected_ = 0;
  int cprs_seen_ = 0;
  int first_col_ = 0;
  bool ask_background_ = false;
  std::optional<bool> ambiguous_wide_;
  std::optional<Rgb> background_;
  std::string held_;  // the start of an answer cut at the end of the last Feed
};

// The colour in an OSC 11 answer ("rgb:RRRR/GGGG/BBBB" with 1 to 4 hex digits a component,
// "rgba:..." with a fourth ignored, or "#RRGGBB"), empty when it is none of these.
std::optional<Rgb> ParseColourAnswer(std::string_view text);

}  // namespace qiv
