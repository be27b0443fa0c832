/*
 * Converts Shift-JIS bytes to UTF-8 in pieces of any size. Feed keeps a pending lead byte, the CR
 * state and the end mark between calls, so a pair or CR LF split over two calls comes out whole;
 * Finish then writes a lead byte still pending.
 */
#include "platform/terminal/sjis_text.h"

#include "textutil/sjis.h"

namespace qiv {

char32_t DoubleByteGlyph(GlyphTable& glyphs, std::uint8_t lead, std::uint8_t trail) {
  const std::uint16_t jis = SjisToJis(lead, trail);
  const std::uint8_t j1 = static_cast<std::uint8_t>(jis >> 8);
  const std::uint8_t j2 = static_cast<std::uint8_t>(jis & 0xFF);
  // JIS 2921h has j1 = 29h, which gives row 9.
  const std::uint8_t row = static_cast<std::uint8_t>(j1 - 0x20);
  return row == 9 || row == 10 ? glyphs.HalfRow(row, j2).cp : glyphs.Double(j1, j2).cp;
}

void SjisTextWriter::Put(char32_t cp, std::string& out) {
  AppendUtf8(out, cp);
}

bool SjisTextWriter::Feed(std::string_view bytes, std::string& out) {
  for (std::size_t i = 0; i < bytes.size() && !ended_; ++i) {
    const std::uint8_t b = static_cast<std::uint8_t>(bytes[i]);
    if (lead_ >= 0) {
      const std::uint8_t lead = static_cast<std::uint8_t>(lead_);
      lead_ = -1;
      if (IsSjisTrailByte(b)) {
        Put(DoubleByteGlyph(glyphs_, lead, b), out);
        continue;
      }
      // No continue here: b is still to be handled as a byte of its own, so 81h 0Dh gives the
      // glyph of 81h, then a line end.
      Put(glyphs_.Single(lead).cp, out);
    }
    const bool after_cr = after_cr_;
    after_cr_ = false;
    switch (b) {
      case 0x1A:
        // Stays set, so later calls append nothing and return false.
        ended_ = true;
        continue;
      case '\r':
        out.push_back('\n');
        after_cr_ = true;
        continue;
      case '\n':
        if (!after_cr) out.push_back('\n');
        continue;
      case '\t':
        out.push_back('\t');
        continue;
      default:
        break;
    }
    // The lead bytes of a double-byte character on the text screen; F0h..FCh are single ones.
    if (IsJisLeadByte(b)) {
      lead_ = b;
      continue;
    }
    Put(glyphs_.Single(b).cp, out);
  }
  return !ended_;
}

void SjisTextWriter::Finish(std::string& out) {
  if (lead_ >= 0 && !ended_) Put(glyphs_.Single(static_cast<std::uint8_t>(lead_)).cp, out);
  lead_ = -1;
}

}  // namespace qiv
