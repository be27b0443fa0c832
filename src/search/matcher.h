// What a line must hold for --grep: the pattern compiled for the text as qiv98 --cat shows it
// (UTF-8, through PCRE2), and for fixed strings the Shift-JIS bytes that a line can be searched
// for first.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/terminal/glyphs.h"
#include "search/sjis_bytes.h"

namespace qiv {

// Every way a character can be written in Shift-JIS text, by what the text shows for it: the
// single bytes and the double-byte characters (lead byte high) that show as one code point.
// JIS rows 9 and 10 show as ASCII and half-width katakana, so "A" is written 41h or 8560h;
// several symbols of the NEC row 13 show as their row 2 twins.
class ShownForms {
 public:
  explicit ShownForms(GlyphTable& glyphs);
  struct Form {
    std::uint16_t code;  // a single byte, or lead << 8 | trail
    bool lone_lead;      // a lead byte shown on its own (only before a byte that is no trail)
  };
  const std::vector<Form>& Of(char32_t cp) const;

 private:
  std::vector<std::pair<char32_t, std::vector<Form>>> forms_;  // by code point
};

// The code points of UTF-8 text; bytes that are not valid UTF-8 are left out.
std::u32string CodePoints(std::string_view utf8);

struct MatchSettings {
  bool fixed = false;
  bool ignore_case = false;
  bool word = false;
};

// A compiled pattern for lines in UTF-8. Shared by the threads; each uses its own MatchData.
class LineRegex {
 public:
  // Null with the reason in *error for a pattern PCRE2 does not take.
  static std::unique_ptr<LineRegex> Compile(std::string_view pattern_utf8, const MatchSettings& s,
                                            std::string* error);
  ~LineRegex();
  LineRegex(const LineRegex&) = delete;
  LineRegex& operator=(const LineRegex&) = delete;

  class MatchData {
   public:
    explicit MatchData(const LineRegex& re);
    ~MatchData();
    MatchData(const MatchData&) = delete;
    MatchData& operator=(const MatchData&) = delete;
    void* get() const { return data_; }

   private:
    void* data_;
  };

  // Whether the line holds a match.
  bool Matches(std::string_view line, MatchData& md) const;
  // The byte ranges of the matches in the line, left to right, none empty.
  std::vector<std::pair<std::size_t, std::size_t>> Ranges(std::string_view line,
                                                          MatchData& md) const;

 private:
  LineRegex() = default;
  void* code_ = nullptr;
};

// How a Shift-JIS file is searched for a fixed string: the bytes of the string as typed, found
// by ByteFinder on character boundaries; then, where the string's characters have other forms,
// the lines that hold one of those (a lead byte of `other_leads` on a character) are matched in
// the shown text as well; or, where some other form is a single byte or letters match either
// case, every line is.
struct FixedPlan {
  std::string bytes;              // empty: no byte search (every line is matched in the shown text)
  std::string caseless;           // not 0 where a byte of `bytes` is a letter found in either case
  bool hits_are_matches = false;  // a byte hit on a character is a matching line
  bool every_line = false;        // match every line in the shown text
  std::array<bool, 256> other_leads{};
  bool any_other_lead = false;
  bool never = false;  // a character no Shift-JIS text shows: no line matches
};
FixedPlan PlanFixed(std::string_view pattern_utf8, const MatchSettings& s, const ShownForms& forms);

}  // namespace qiv
