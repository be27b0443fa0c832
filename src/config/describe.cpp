// The whole configuration as plain UTF-8 text, one item a line, for the --print-config listing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "config/config.h"
#include "platform/encoding.h"

namespace qiv {

namespace {

// The index is the attribute's place in Settings::attr and also gives its letter, so the order
// must match: AttrPrompt, at index 18, is listed as "attr AS".
constexpr std::array<std::string_view, kAttrCount> kAttrNames = {
    "AttrDirNormal",     "AttrDirCursor",   "AttrDirSelected",    "AttrLogHeader",
    "AttrLogNormal",     "AttrLogCursor",   "AttrLogNormalTitle", "AttrLogCursorTitle",
    "AttrLogNoFile",     "AttrStatusOther", "AttrStatus",         "AttrFrame",
    "AttrFrameText",     "AttrMenuText",    "AttrMenuTextCursor", "AttrMenuKey",
    "AttrMenuKeyCursor", "AttrInputLine",   "AttrPrompt"};

// A Shift-JIS text for the listing: converted to UTF-8, with control bytes written as \xNN so
// that every item stays on its own line.
std::string Text(std::string_view sjis) {
  return VisibleText(SjisToUtf8(sjis));
}

std::string Hex2(unsigned v) {
  // Two digits and the closing 0 byte; the mask below keeps the value from needing a third digit.
  char buf[3];
  std::snprintf(buf, sizeof buf, "%02X", v & 0xFFu);
  return buf;
}

// "#P actQuit", "&A user command", "#3 no action".
std::string ActionText(ActionCode code) {
  std::string name(ActionNameOf(code).view());
  // The tests go upward through the code ranges: 0 to 27 have a row in kBuiltInActions, 28 to 37
  // are the digit codes, 38 to 73 the user commands. Only the first range may index the table.
  if (code <= actNone) return name + " " + std::string(kBuiltInActions[code].name);
  if (code < actUserFirst) return name + " no-action";
  if (code <= actUserLast) return name + " user-command";
  return "?? code-" + std::to_string(code);
}

struct OptionField {
  char letter;
  std::string_view name;
  // A pointer to member lets one loop read all these fields from whatever Settings it is given.
  std::uint8_t Settings::*field;
};

constexpr std::array<OptionField, 9> kOptions = {{
    {'G', "UpperCaseNames", &Settings::upper_case_names},
    {'T', "DotFirst", &Settings::dot_first},
    {'S', "SortDirs", &Settings::sort_dirs},
    {'J', "SortFiles", &Settings::sort_files},
    {'P', "StatusLine", &Settings::status_line},
    {'L', "TitleView", &Settings::title_view},
    {'D', "SplitLayout", &Settings::split_layout},
    {'H', "KeyLine", &Settings::key_line},
    {'M', "RoundCorners", &Settings::round_corners},
}};

void Masks(std::string& out, std::string_view keyword, const MaskList& list) {
  out += std::string(keyword) + "-count " + std::to_string(list.count) + "\n";
  // The count line above shows the number as stored, but the loop also stops at kMax, so a larger
  // count cannot read past the array.
  for (int i = 0; i < list.count && i < MaskList::kMax; ++i) {
    out += std::string(keyword) + " " + Text(list.mask[static_cast<std::size_t>(i)]) + "\n";
  }
}

}  // namespace

std::string DescribeConfiguration(const Configuration& cfg, std::string_view log_dir) {
  const Settings& s = cfg.settings;
  std::string out;
  out += "config-file " + Text(cfg.config_path) + "\n";
  out += "log-dir " + Text(log_dir) + "\n";
  Masks(out, "fmask", s.file_masks);
  Masks(out, "dmask", s.dir_masks);
  Masks(out, "mesopt", s.mesopt_masks);
  for (const OptionField& o : kOptions) {
    // to_string promotes the byte to int, so the value is printed as a number and not as a
    // character.
    out += std::string("option O") + o.letter + " " + std::string(o.name) + " " +
           std::to_string(s.*o.field) + "\n";
  }
  out += "dir-rows " + std::to_string(s.dir_rows) + "\n";
  for (std::size_t k = 0; k < kAttrNames.size(); ++k) {
    out += std::string("attr A") + static_cast<char>('A' + k) + " " + std::string(kAttrNames[k]) +
           " " + Hex2(s.attr[k]) + "\n";
  }
  const KeyMap& keys = cfg.keys;
  for (int scan = 0; scan < KeyMap::kScanCodes; ++scan) {
    auto i = static_cast<std::size_t>(scan);
    // A key is left out only when all three shift states do nothing; one binding is enough to list
    // all three.
    if (keys.normal[i] == actNone && keys.shift[i] == actNone && keys.ctrl[i] == actNone) continue;
    std::string_view name = KeyNameOf(scan);
    // A scan code with an action but no configuration name is still listed, with "-" in the name's
    // place.
    out += "key " + Hex2(static_cast<unsigned>(scan)) + " " +
           (name.empty() ? std::string("-") : std::string(name)) + " normal " +
           ActionText(keys.normal[i]) + " shift " + ActionText(keys.shift[i]) + " ctrl " +
           ActionText(keys.ctrl[i]) + "\n";
  }
  for (std::size_t n = 0; n < keys.fn.size(); ++n) {
    // The first ten entries are the plain keys, the rest the shifted ones: n = 9 gives "fkey 10
    // f10", n = 12 gives "fkey 13 shift-f3".
    std::string key = n < 10 ? "f" + std::to_string(n + 1) : "shift-f" + std::to_string(n - 9);
    out += "fkey " + std::to_string(n + 1) + " " + key + " " + ActionText(keys.fn[n]) + " label '" +
           Text(cfg.fn_key_labels[n]) + "'\n";
  }
  for (std::size_t c = 0; c < cfg.commands.size(); ++c) {
    const UserCommand& uc = cfg.commands[c];
    // A slot with a comment but no command is still listed.
    if (uc.command.empty() && uc.comment.empty()) continue;
    // The slot number is the distance from actUserFirst: slot 10 is code 48, listed as "&A".
    out += "command " +
           std::string(ActionNameOf(static_cast<ActionCode>(actUserFirst + c)).view()) + " [" +
           Text(uc.command) + "] comment [" + Text(uc.comment) + "]\n";
  }
  out += "assoc-count " + std::to_string(cfg.assoc_count) + "\n";
  // Bounded by the table's size as well as the count, like the masks; rules are numbered from 1 in
  // the listing.
  for (int r = 0; r < cfg.assoc_count && r < static_cast<int>(cfg.assoc.size()); ++r) {
    const AssocRule& rule = cfg.assoc[static_cast<std::size_t>(r)];
    out += "assoc " + std::to_string(r + 1) + " name [" + Text(rule.name_pattern) + "] ext [" +
           Text(rule.ext_pattern) + "] ret " + ActionText(rule.ret_action) + " spc " +
           ActionText(rule.spc_action) + "\n";
  }
  return out;
}

std::string VisibleText(std::string_view utf8) {
  std::string r;
  for (char ch : utf8) {
    // As an unsigned value, a byte from 80h up is not mistaken for a negative number below 20h.
    // Such bytes belong to multi-byte UTF-8 characters and pass through unchanged.
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x20 || b == 0x7F) {
      // Holds the backslash, "x", two digits and the closing 0 byte: a tab becomes \x09.
      char esc[5];
      std::snprintf(esc, sizeof esc, "\\x%02X", b);
      r += esc;
    } else {
      r += ch;
    }
  }
  return r;
}

}  // namespace qiv
