// The host shell's command for a DOS command line.
//
// The user's command line is shell text of their own; what the system put into it (a selected
// path, a name, a host path for a DOS path) must reach the program as the bytes it holds and
// never be read as shell text. No quoting of such a text is trusted: each one is handed to the
// shell as an environment value (QIV98_ARG1, QIV98_ARG2, ...) and the line refers to it, in the
// form that fits where the reference stands:
// - outside quotes "${QIV98_ARGn}" (one word), inside "..." ${QIV98_ARGn}, inside '...'
//   '"${QIV98_ARGn}"' (the quote closed and opened again), inside the word of ${name-word}
//   ${QIV98_ARGn};
// - inside backquotes, as above for the backquoted command, written so that the backquotes'
//   own reading gives it back;
// - a parameter expansion is never read again as shell text, so even a place read wrongly
//   cannot make a text run; only the shell's arithmetic reads a value again, and a text that
//   would stand there is refused, as is every text after a form the shells read differently
//   ($'...', a "${...}" holding quotes, case inside a subshell).
//
// What else it does with the line:
// - every DOS absolute path (a letter, ":", "\", then bytes up to a blank, TAB, `"`, `'`, `<`,
//   `>`, `|`, `)`, `}`, `;`, `&`, backquote or the end; inside inserted text none of these ends
//   it) on a mounted drive becomes its host path, and an inserted "A:" alone the drive's root;
// - an inserted text that is no path and begins with "-" at the start of a word is handed as
//   "./-NAME", so that no program takes a file name for an option;
// - everything else is the user's own text, converted from Shift-JIS to UTF-8.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/launcher.h"
#include "platform/status.h"

namespace qiv {

// The host path of a full DOS path (host bytes), or empty when the path is on no mounted drive;
// an error when a host path that is needed cannot be made (a copy that failed).
using HostPathOf = std::function<StatusOr<std::string>(std::string_view dos_path)>;

// The name of the environment value that holds inserted text number n (from 1).
std::string InsertedValueName(std::size_t n);

struct HostCommand {
  std::string script;               // the shell text (UTF-8)
  std::vector<std::string> values;  // QIV98_ARG1.. in order (host bytes)
  std::string refusal;              // why the line is not run (ASCII); empty when it can be
};

HostCommand HostCommandLine(std::string_view dos_line, const std::vector<TextSpan>& inserted,
                            const HostPathOf& host_path);

}  // namespace qiv
