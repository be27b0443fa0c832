// Shift-JIS (CP932) and the host's UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace qiv {

// Whether the bytes are wholly valid UTF-8.
bool IsValidUtf8(std::string_view s);
// UTF-8 to CP932: valid UTF-8 sequences through CP932, a character with no CP932 form as "〓"
// (81h A6h); bytes that are not valid UTF-8 are taken as they are.
std::string Utf8ToSjis(std::string_view s);
// CP932 to UTF-8 for the host (terminal, shell, file names). Bytes with no Unicode form become
// U+FFFD.
std::string SjisToUtf8(std::string_view s);
// A text file's contents as the system reads them: a file that is wholly valid UTF-8 and holds a
// byte above 7Fh is converted to CP932; any other is taken as Shift-JIS bytes.
std::string FileTextToSjis(std::string_view contents);

}  // namespace qiv
