// PC-98 Shift-JIS text as UTF-8 for the host, with the glyphs the screen shows.
//
// Single bytes and double-byte characters become what a cell of the text screen would show
// (half-width katakana, the PC-98 line and graphic characters, the one-cell JIS rows 9 and 10,
// "〓" for a pair with no form); a lead byte without a valid trail byte is shown as its own
// single-byte character and the text goes on. CR LF and a lone CR end a line as LF, TAB and LF
// stay, the other control bytes show as their pictures (so no escape sequence reaches the
// terminal), and Ctrl-Z ends the text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/terminal/glyphs.h"

namespace qiv {

// What the text shows for a double-byte character (a JIS lead byte and a trail byte): the
// one-cell form of JIS rows 9 and 10, else the character through CP932 ("〓" without a form).
char32_t DoubleByteGlyph(GlyphTable& glyphs, std::uint8_t lead, std::uint8_t trail);

class SjisTextWriter {
 public:
  explicit SjisTextWriter(GlyphTable& glyphs) : glyphs_(glyphs) {}

  // Appends the UTF-8 form of the next bytes of the text to out. False once the text has ended
  // (its Ctrl-Z): what follows is not text.
  bool Feed(std::string_view bytes, std::string& out);
  // The end of the input: a lead byte left over is shown as it stands.
  void Finish(std::string& out);

 private:
  void Put(char32_t cp, std::string& out);

  GlyphTable& glyphs_;
  int lead_ = -1;          // a lead byte waiting for its trail byte
  bool after_cr_ = false;  // the last byte was a CR (a LF after it belongs to it)
  bool ended_ = false;
};

}  // namespace qiv
