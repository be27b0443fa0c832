#include "commands/assoc.h"

#include <algorithm>

#include "textutil/textutil.h"

namespace qiv {

bool WildMatch(std::string_view text, std::string_view pattern) {
  const std::size_t t = text.size();
  const std::size_t p = pattern.size();
  if (t == 0 && (pattern.empty() || pattern == "." || pattern == ".*")) return true;
  // Positions count from 1 as the match is defined; T(i) and P(j) read them.
  auto T = [&](std::size_t i) { return text[i - 1]; };
  auto P = [&](std::size_t j) { return pattern[j - 1]; };
  std::size_t i = 1;
  std::size_t j = 1;
  bool ok = true;
  // The loop stops one byte short of both ends; the last bytes are settled below.
  while (i < t && j < p) {
    if (P(j) == '*') {
      ++j;
      while (i < t && P(j) != T(i)) ++i;
    } else if (T(i) == P(j) || P(j) == '?') {
      ++i;
      ++j;
    } else {
      ok = false;
      break;
    }
  }
  return ok && j == p && (P(p) == '*' || (i == t && (T(t) == P(p) || P(p) == '?')));
}

bool RuleMatches(std::string_view file_name, const AssocRule& rule, const AssocContext& ctx) {
  if (ctx.file_count == 0) return rule.name_pattern.empty() && rule.ext_pattern == ".";
  const std::string_view name_pattern = rule.name_pattern.view();
  if (!name_pattern.empty() && name_pattern[0] == '\\') {
    const Str255 dir = Cat({name_pattern.substr(1), rule.ext_pattern.view()});
    return dir.view() == ctx.dir_name;
  }
  // The extension first; the name only when the extension fits.
  return WildMatch(PathExtPart(file_name).view(), rule.ext_pattern.view()) &&
         WildMatch(PathNamePart(file_name).view(), name_pattern);
}

ActionCode LookupAssociation(State& st) {
  const LogList& logs = st.logs;
  // With no file SelectedPath keeps its value: only no-file rules can fit, and they do not look
  // at it.
  Str79& selected_path = st.cmd.selected_path;
  if (logs.file_count > 0 && logs.count > 0) {
    const int cursor = std::clamp<int>(st.loop.log_cursor, 1, logs.count);
    const DirEntry& file = PrimaryFile(logs.at(cursor), st.cfg.settings.title_view != 0);
    selected_path = Cat({logs.selected_dir_path.view(), "\\", file.name.view()});
  }
  AssocContext ctx;
  ctx.file_count = logs.file_count;
  if (st.dirs.count > 0) {
    ctx.dir_name = st.dirs.at(std::clamp<int>(st.loop.dir_cursor, 1, st.dirs.count)).name.view();
  }
  const Str12 name =
      Cat({PathNamePart(selected_path.view()).view(), PathExtPart(selected_path.view()).view()});
  const int rules = std::min<int>(st.cfg.assoc_count, static_cast<int>(st.cfg.assoc.size()));
  for (int i = 0; i < rules; ++i) {
    const AssocRule& rule = st.cfg.assoc[static_cast<std::size_t>(i)];
    if (RuleMatches(name.view(), rule, ctx)) {
      return st.loop.current_action == actOpen ? rule.ret_action : rule.spc_action;
    }
  }
  return actNone;
}

}  // namespace qiv
