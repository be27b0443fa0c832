// Extension associations: which action RET and SPC stand for on a file of a given name.
//
// The rules come from the configuration's "<pattern> RET SPC" lines, in their order; the first
// that fits wins. Besides file-name rules there is a rule that fits when the log list holds no
// file (the pattern "." alone) and one that fits by the name of the selected directory (a
// pattern beginning with "\"). Names and patterns are compared byte by byte, case included.
#pragma once

#include <cstdint>
#include <string_view>

#include "state/state.h"

namespace qiv {

// What a rule is matched against besides the file name.
struct AssocContext {
  std::int16_t file_count = 0;  // FileCount of the log list
  std::string_view dir_name;    // Name of the selected directory
};

// The "*" and "?" match of a name or extension. "?" stands for one byte (half of a double-byte
// character counts as one); "*" swallows text bytes up to the first one equal to the pattern
// byte after it and never goes back, so "AB" does not fit "A*B" and "ABAB" does not fit "*B".
// Stored configurations rely on these results.
bool WildMatch(std::string_view text, std::string_view pattern);

// Whether a rule fits the file name (name and extension, no directory).
bool RuleMatches(std::string_view file_name, const AssocRule& rule, const AssocContext& ctx);

// The action that replaces actOpen (the rule's RET action) or actOpenAlt (its SPC action) for
// the selected file; actNone when no rule fits.
ActionCode LookupAssociation(State& st);

}  // namespace qiv
