// What every pane draws with: the line-drawing frame with its four corner texts, and the texts of
// a directory cell, a file name and a file line.
#pragma once

#include <cstdint>
#include <string_view>

#include "config/records.h"
#include "screen/screen.h"
#include "textutil/counted_str.h"

namespace qiv {

// A frame of PC-98 line-drawing characters from (x1, y1) to (x2, y2), square or round corners
// as the settings say, with a text at each corner (top left, top right, bottom left, bottom
// right); the frame and its texts in their attributes, plain white again afterwards.
void DrawFrame(Screen& screen, const Settings& settings, std::uint8_t x1, std::uint8_t y1,
               std::uint8_t x2, std::uint8_t y2, std::string_view tl, std::string_view tr,
               std::string_view bl, std::string_view br);

// A directory name in its 8-byte cell; "." is the log directory itself when that is a root.
Str255 DirNameText(std::string_view name, std::string_view log_dir, bool upper_case_names);
// A file name in 12 bytes: the name padded to 8, the extension with its "." to 4.
Str255 FileNameText(std::string_view name, std::string_view log_dir, bool upper_case_names);
// A number right-aligned in 3 bytes; a number with a leading 0 below 10.
Str255 NumberText3(std::int16_t n);
Str255 TwoDigitText(std::int16_t n);
// The file line: name, size with thousands commas, and the date and time of a DOS packed time
// (`time` 0: no date, the line padded to 37 bytes).
Str255 FileLineText(std::string_view name, std::int64_t size, std::uint32_t time,
                    std::string_view log_dir, bool upper_case_names);

}  // namespace qiv
