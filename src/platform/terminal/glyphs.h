// What the host terminal shows for a cell of the PC-98 text VRAM.
//
// A single-byte character is one cell with its glyph from the PC-98 character set (ASCII,
// half-width katakana, the line-drawing and graphic characters); a double-width character is its
// Shift-JIS code through CP932 to Unicode, two cells; the one-cell JIS rows 9 and 10 are the
// half-width ASCII and katakana forms. Attributes map to the terminal's eight ANSI colours and its
// reverse, underline and blink.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "textutil/sjis.h"

namespace qiv {

// One glyph on the terminal: a Unicode code point and the columns the terminal gives it, in one
// word (a frame holds one per cell).
struct Glyph {
  constexpr Glyph(char32_t c = U' ', std::uint8_t w = 1) : cp(c & 0xFFFFFF), width(w) {}

  char32_t cp : 24;        // every code point fits in 21 bits
  std::uint8_t width : 8;  // 1 or 2

  friend bool operator==(const Glyph&, const Glyph&) = default;
};

inline constexpr char32_t kMiddleDot = U'\uFF65';  // "･": a one-cell character without a form
inline constexpr char32_t kGeta = U'\u3013';       // "〓": a two-cell character without a form

// Cell style: bits 0-2 the ANSI colour (1 red, 2 green, 4 blue), then the flags below.
inline constexpr std::uint8_t kStyleReverse = 0x08;
inline constexpr std::uint8_t kStyleUnderline = 0x10;
inline constexpr std::uint8_t kStyleBlink = 0x20;
inline constexpr std::uint8_t kStyleDefaultColour = 0x40;  // the terminal's own colours
inline constexpr std::uint8_t kStylePlain = kStyleDefaultColour;

// The style of a hardware attribute byte (bit 0 shown, 1 blink, 2 reverse, 3 underline,
// 4 vertical line, 5 blue, 6 red, 7 green). White is the terminal's default foreground
// (kStyleDefaultColour), the seven other colours its ANSI colours. A secret cell (bit 0 clear) is
// shown as a plain blank: callers test IsSecret first.
std::uint8_t StyleOfAttribute(std::uint8_t hw_attr);
inline bool IsSecret(std::uint8_t hw_attr) {
  return (hw_attr & 0x01) == 0;
}

// How the eight colours are painted.
// - kTerminal: the terminal's own eight ANSI colours on its own background (what its theme
//   makes of them), white as its default foreground;
// - kDark, kLight: fixed colours of the 256-colour set, each at least 4.5:1 against a black or a
//   white background (what the terminal reported, or the user chose), white as the default
//   foreground; the terminal's own eight where it has fewer than 256 colours;
// - kPc98: the PC-98's black background under every cell, white as bright white.
enum class Palette { kTerminal, kDark, kLight, kPc98 };
inline constexpr short kDefaultColour = -1;
// The colour number for each colour of a cell style (bits 0-2: 1 red, 2 green, 4 blue; 7 white),
// kDefaultColour for the terminal's default foreground, on a terminal with `colours` colours.
std::array<short, 8> PaletteColours(Palette palette, int colours);

// The LC_CTYPE of the process made UTF-8 (the user's own locale if it is UTF-8, else C.UTF-8),
// which the terminal output and the column widths of the C library depend on. True when it is.
bool EnsureUtf8Locale();

// The character set of the user's own locale (LC_ALL, LC_CTYPE, LANG) as the C library names it
// ("UTF-8", "EUC-JP", "ANSI_X3.4-1968"); empty when the locale named is not installed. Leaves the
// process in that locale: EnsureUtf8Locale comes after it.
std::string UsersCodeset();
inline bool IsUtf8Codeset(std::string_view codeset) {
  return codeset == "UTF-8" || codeset == "utf8";
}

// UTF-8 bytes of one code point.
void AppendUtf8(std::string& out, char32_t cp);

class GlyphTable {
 public:
  // ambiguous_wide: the terminal shows East Asian ambiguous characters two columns wide; the
  // single-byte characters that are ambiguous then fall back to ASCII (line characters to
  // + - |), so that every single-byte cell still takes one column.
  explicit GlyphTable(bool ambiguous_wide);
  ~GlyphTable();
  GlyphTable(const GlyphTable&) = delete;
  GlyphTable& operator=(const GlyphTable&) = delete;

  bool ambiguous_wide() const { return ambiguous_wide_; }
  // The terminal's width of ambiguous characters as found out after the table was made.
  void SetAmbiguousWide(bool wide);

  // The single-byte character c, one cell.
  Glyph Single(std::uint8_t c) const;
  // The one-cell JIS character of row 9 (half-width ASCII) or 10 (half-width katakana); b is
  // the row (j1 - 20h), j2 the second JIS byte.
  Glyph HalfRow(std::uint8_t b, std::uint8_t j2) const;
  // The double-width JIS character j1 j2 for two cells. Width 2, or width 1 for a character the
  // terminal shows one column wide: the caller draws a blank after it. "〓" when it has no form.
  Glyph Double(std::uint8_t j1, std::uint8_t j2);

 private:
  Glyph Convert(std::uint8_t j1, std::uint8_t j2);

  // A converted character: its code point above the width (1 or 2) in the low two bits; 0 for
  // one not converted yet.
  using CachedGlyph = std::uint32_t;

  bool ambiguous_wide_;
  void* iconv_;  // CP932 -> UTF-8 converter, or null
  // The converted JIS characters, one row of 94 per first JIS byte, each made when the first
  // character of its row is shown: a screen uses a few of the 94 rows (kana, a few kanji rows),
  // and the memory of the others is never touched.
  std::array<std::unique_ptr<CachedGlyph[]>, 94> rows_;
};

}  // namespace qiv
