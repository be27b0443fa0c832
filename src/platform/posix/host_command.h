// The host shell's command for a DOS command line.
//
// The user's command line is shell text of their own; what the system put into it (a selected
// path, a name) must reach the program as one literal word, whatever bytes it holds. So:
// - every DOS absolute path (a letter, ":", "\", then bytes up to a blank, TAB, `"`, `'`, `<`,
//   `>`, `|` or the end; inside inserted text none of these ends it) on a mounted drive becomes
//   its host path;
// - every text a macro inserted that is not inside such a path stays a literal;
// - both are quoted for sh by where they stand: outside quotes as '...', inside '...' with '\''
//   for each quote, inside "..." with a backslash before each $, `, " and \; inside backquotes
//   once more as a backquoted command reads its text;
// - everything else is the user's own text, converted from Shift-JIS to UTF-8.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/launcher.h"

namespace qiv {

// The host path of a full DOS path (host bytes), or empty when the path is on no mounted drive.
using HostPathOf = std::function<std::string(std::string_view dos_path)>;

std::string HostCommandLine(std::string_view dos_line, const std::vector<TextSpan>& inserted,
                            const HostPathOf& host_path);

}  // namespace qiv
