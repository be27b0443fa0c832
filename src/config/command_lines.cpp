// User command lines ("&") and extension association lines ("<").
#include <cstddef>
#include <string_view>

#include "config/config.h"
#include "textutil/textutil.h"

namespace qiv {

void ParseUserCommandLine(std::string_view line, std::string_view raw, Configuration& cfg) {
  if (line.size() < 2) return;
  ActionCode code = UserCommandCode(line[1]);
  if (code == actNone) return;
  SetUserCommand(code, raw, cfg);
}

void SetUserCommand(ActionCode code, std::string_view raw, Configuration& cfg) {
  if (!IsUserCommand(code)) return;
  UserCommand& slot = cfg.commands.Edit(UserCommandSlot(code));
  Str255 t = TrimBlanks(raw.size() > 2 ? raw.substr(2) : std::string_view());
  std::string_view tv = t.view();
  std::size_t i = tv.find("$[");
  if (i != std::string_view::npos && i + 2 < tv.size()) {
    slot.command = TrimBlanks(tv.substr(0, i));
    slot.comment = tv.substr(i + 2);  // not trimmed: a blank after "$[" stays
    return;
  }
  // No comment on this line: the whole text is the command, and a comment from an earlier
  // line for the same slot goes with the command it described.
  slot.command = t;
  slot.comment.Clear();
}

void ParseAssociationLine(std::string_view line, Configuration& cfg) {
  std::size_t p = line.find('>');
  if (p == std::string_view::npos || p < 2) return;  // no pattern between "<" and ">"
  // The table holds 20 rules; later lines are ignored.
  if (cfg.assoc_count >= static_cast<std::int16_t>(cfg.assoc.size())) return;
  AssocRule& rule = cfg.assoc[static_cast<std::size_t>(cfg.assoc_count)];
  ++cfg.assoc_count;

  std::string_view m = line.substr(1, p - 1);
  std::size_t d = m.find('.');
  rule.name_pattern = m.substr(0, d);
  rule.ext_pattern = d == std::string_view::npos ? std::string_view() : m.substr(d, 4);

  std::string_view actions = line.substr(p + 1);
  rule.ret_action = ParseActionName(actions);
  Str255 t = TrimBlanks(actions);
  rule.spc_action = ParseActionName(t.size() > 2 ? t.view().substr(2) : std::string_view());
}

}  // namespace qiv
