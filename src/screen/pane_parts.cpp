/*
 * Draws a pane's frame straight onto the screen and builds the fixed-width texts that go inside
 * panes. The text functions touch no screen state: each returns a padded string for the caller to
 * place. A file line is assembled from the file name text, the size and the zero-padded date
 * fields, so its columns depend on the widths those helpers keep. Names pass through one case rule
 * as their last step.
 */
#include "screen/pane_parts.h"

#include <algorithm>

#include "textutil/textutil.h"

namespace qiv {

namespace {

// PC-98 line-drawing characters.
constexpr std::uint16_t kLineHorizontal = 0x95;
constexpr std::uint16_t kLineVertical = 0x96;
constexpr std::uint16_t kSquareCorners[4] = {0x98, 0x99, 0x9A, 0x9B};
constexpr std::uint16_t kRoundCorners[4] = {0x9C, 0x9D, 0x9E, 0x9F};

std::uint8_t U8(int v) {
  return static_cast<std::uint8_t>(v);
}

// The text of "." in a cell or a file column: the log directory itself when it is a root.
std::string_view DotText(std::string_view log_dir) {
  // Three bytes is the length of a drive root such as A:\, which is how a root is told from a
  // longer path.
  return log_dir.size() == 3 ? log_dir : std::string_view(".");
}

Str255 CaseRule(std::string_view text, bool upper_case_names) {
  return upper_case_names ? Str255(text) : LowerCaseText(text);
}

}  // namespace

void DrawFrame(Screen& screen, const Settings& settings, std::uint8_t x1, std::uint8_t y1,
               std::uint8_t x2, std::uint8_t y2, std::string_view tl, std::string_view tr,
               std::string_view bl, std::string_view br) {
  screen.SetAttribute(settings.Attr(AttrFrame));
  for (int x = x1 + 1; x <= x2 - 1; ++x) {
    screen.PutCell(U8(x), y1, kLineHorizontal);
    screen.PutCell(U8(x), y2, kLineHorizontal);
  }
  for (int y = y1 + 1; y <= y2 - 1; ++y) {
    screen.PutCell(x1, U8(y), kLineVertical);
    screen.PutCell(x2, U8(y), kLineVertical);
  }
  // The edge loops stop one cell short at both ends, so the corners have cells of their own.
  const std::uint16_t* corner = settings.round_corners ? kRoundCorners : kSquareCorners;
  screen.PutCell(x1, y1, corner[0]);
  screen.PutCell(x2, y1, corner[1]);
  screen.PutCell(x1, y2, corner[2]);
  screen.PutCell(x2, y2, corner[3]);

  // The texts go out after the lines because they overwrite part of the horizontal edges.
  screen.SetAttribute(settings.Attr(AttrFrameText));
  // A right text wider than the frame would start left of column 1, outside the screen.
  auto right_start = [x2](std::string_view t) {
    // With x2 = 80 and a 10-byte text the start is column 68: the text ends in 77, leaving two
    // line cells before the corner.
    return U8(std::max(1, int{x2} - static_cast<int>(t.size()) - 2));
  };
  screen.WriteAt(U8(x1 + 3), y1, tl);
  screen.WriteAt(right_start(tr), y1, tr);
  screen.WriteAt(U8(x1 + 3), y2, bl);
  screen.WriteAt(right_start(br), y2, br);
  screen.SetAttribute(kWhiteAttribute);
}

Str255 DirNameText(std::string_view name, std::string_view log_dir, bool upper_case_names) {
  Str255 text =
      name == "." ? PadRight(DotText(log_dir), 8) : PadRight(PathNamePart(name).view(), 8);
  return CaseRule(text.view(), upper_case_names);
}

Str255 FileNameText(std::string_view name, std::string_view log_dir, bool upper_case_names) {
  Str255 text;
  if (name == ".") {
    text = PadRight(DotText(log_dir), 12);
  } else {
    PathParts parts = SplitPath(name);
    // README.TXT becomes "README  .TXT", so extensions line up in a column.
    text = PadRight(parts.name.view(), 8);
    text += PadRight(parts.ext.view(), 4).view();
  }
  return CaseRule(text.view(), upper_case_names);
}

Str255 NumberText3(std::int16_t n) {
  Str255 digits = IntToText(n);
  if (n < 10) return Cat({"  ", digits.view()});
  if (n < 100) return Cat({" ", digits.view()});
  return digits;
}

Str255 TwoDigitText(std::int16_t n) {
  Str255 digits = IntToText(n);
  return n < 10 ? Cat({"0", digits.view()}) : digits;
}

Str255 FileLineText(std::string_view name, std::int64_t size_bytes, std::uint32_t time,
                    std::string_view log_dir, bool upper_case_names) {
  Str255 size = CommaNumber(size_bytes);
  // Name and size together fill 22 bytes: a size of "1,234" leaves 17 for the name, which
  // right-aligns the size.
  Str255 text = PadRight(FileNameText(name, log_dir, upper_case_names).view(),
                         22 - static_cast<int>(size.size()));
  text += size.view();
  if (time == 0) return PadRight(text.view(), 37);

  const std::uint32_t t = time;
  // Bit fields from the top: year since 1980, month, day, hour, minute; the lowest five bits, the
  // seconds, are not shown.
  auto field = [t](int shift, std::uint32_t mask) {
    return static_cast<std::int16_t>((t >> shift) & mask);
  };
  // A year field of 44 gives 2024, shown as 24.
  const int year = 1980 + field(25, 0x7F);
  text += ' ';
  // Two digits (year mod 100): the line keeps its 37 bytes from 2000 on as before, which the
  // status line lays its second file out on.
  text += TwoDigitText(static_cast<std::int16_t>(year % 100)).view();
  text += '-';
  text += TwoDigitText(field(21, 0x0F)).view();
  text += '-';
  text += TwoDigitText(field(16, 0x1F)).view();
  text += ' ';
  text += TwoDigitText(field(11, 0x1F)).view();
  text += ':';
  text += TwoDigitText(field(5, 0x3F)).view();
  return text;
}

}  // namespace qiv
