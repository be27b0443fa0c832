// The records that the configuration fills and most subsystems read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string_view>

#include "config/actions.h"
#include "keyboard/key_tables.h"
#include "textutil/counted_str.h"

namespace qiv {

// The user commands: 36 codes named by a letter, "0".."9" then "A".."Z" ("&A" is code 48), each
// with its slot in Configuration::commands at index code - actUserFirst.
inline constexpr std::string_view kUserCommandLetters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
static_assert(kUserCommandLetters.size() == actUserLast - actUserFirst + 1);

constexpr bool IsUserCommand(ActionCode code) {
  return code >= actUserFirst && code <= actUserLast;
}
// The code of a user command's letter; actNone for a byte that names none (lower case included).
constexpr ActionCode UserCommandCode(char letter) {
  std::size_t i = kUserCommandLetters.find(letter);
  return i == std::string_view::npos ? ActionCode{actNone}
                                     : static_cast<ActionCode>(actUserFirst + i);
}
// The letter of a user command's code.
constexpr char UserCommandLetter(ActionCode code) {
  return kUserCommandLetters[static_cast<std::size_t>(code - actUserFirst)];
}
// The slot of a user command's code in Configuration::commands.
constexpr std::size_t UserCommandSlot(ActionCode code) {
  return static_cast<std::size_t>(code - actUserFirst);
}

// A list of DOS wildcard patterns (FMASK, DMASK, MESOPT lines).
struct MaskList {
  static constexpr int kMax = 30;
  std::int16_t count = 0;
  std::array<Str12, kMax> mask{};  // mask[0..count-1] are valid
};

// Attribute words 1..19, by role; index 0 is attribute 1 ("AA").
enum AttrRole : int {
  AttrDirNormal = 0,
  AttrDirCursor,
  AttrDirSelected,
  AttrLogHeader,
  AttrLogNormal,
  AttrLogCursor,
  AttrLogNormalTitle,
  AttrLogCursorTitle,
  AttrLogNoFile,
  AttrStatusOther,
  AttrStatus,
  AttrFrame,
  AttrFrameText,
  AttrMenuText,
  AttrMenuTextCursor,
  AttrMenuKey,
  AttrMenuKeyCursor,
  AttrInputLine,
  AttrPrompt,
  kAttrCount
};

inline constexpr std::array<std::uint16_t, kAttrCount> kBuiltInAttributes = {
    224, 136, 132, 128, 224, 200, 224, 200, 32, 232, 200, 160, 160, 128, 136, 192, 200, 168, 160};

struct Settings {
  Str67 cmd_log_dir;  // CmdLogDir: command line, else the LOGDIR line
  MaskList dir_masks;
  MaskList file_masks;
  MaskList mesopt_masks;
  std::uint8_t dir_rows = 0;  // DirRows; 0 = fit to the list
  // Option bytes 5..13, 0 or 1.
  std::uint8_t upper_case_names = 0;  // 5 OG
  std::uint8_t dot_first = 0;         // 6 OT
  std::uint8_t sort_dirs = 0;         // 7 OS
  std::uint8_t sort_files = 0;        // 8 OJ
  std::uint8_t status_line = 0;       // 9 OP
  std::uint8_t title_view = 0;        // 10 OL
  std::uint8_t split_layout = 0;      // 11 OD
  std::uint8_t key_line = 0;          // 12 OH
  std::uint8_t round_corners = 0;     // 13 OM
  std::array<std::uint16_t, kAttrCount> attr = kBuiltInAttributes;

  // Low byte of attribute word `role`, as the drawing code passes it to SetAttribute.
  std::uint8_t Attr(AttrRole role) const { return static_cast<std::uint8_t>(attr[role] & 0xFF); }
};

struct KeyMap {
  static constexpr int kScanCodes = 140;
  std::array<ActionCode, kScanCodes> normal{};
  std::array<ActionCode, kScanCodes> shift{};
  std::array<ActionCode, kScanCodes> ctrl{};
  std::array<ActionCode, 20> fn{};  // index 0 = function key 1

  // The state before any configuration: only ESC quits.
  KeyMap() { Reset(); }
  void Reset() {
    normal.fill(actNone);
    shift.fill(actNone);
    ctrl.fill(actNone);
    fn.fill(actNone);
    normal[0] = actQuit;
  }
};

struct UserCommand {
  Str255 command;
  Str255 comment;
};

// The user commands by slot (UserCommandSlot). A configuration sets few of the 36 slots, so a
// command is kept from the moment it is set: a slot never set takes no memory and reads as an
// empty command.
class UserCommands {
 public:
  static constexpr std::size_t kCount = kUserCommandLetters.size();

  UserCommands() = default;
  UserCommands(const std::array<UserCommand, kCount>& all) {  // NOLINT: a full table converts
    for (std::size_t i = 0; i < kCount; ++i) {
      if (!all[i].command.empty() || !all[i].comment.empty()) Edit(i) = all[i];
    }
  }
  UserCommands(const UserCommands& o) { *this = o; }
  UserCommands& operator=(const UserCommands& o) {
    if (this == &o) return *this;
    for (std::size_t i = 0; i < kCount; ++i) {
      slots_[i] = o.slots_[i] ? std::make_unique<UserCommand>(*o.slots_[i]) : nullptr;
    }
    return *this;
  }
  UserCommands(UserCommands&&) noexcept = default;
  UserCommands& operator=(UserCommands&&) noexcept = default;
  ~UserCommands() = default;

  constexpr std::size_t size() const { return kCount; }
  // The command of a slot: an empty one where none was set.
  const UserCommand& operator[](std::size_t slot) const {
    return slots_[slot] ? *slots_[slot] : kEmpty;
  }
  // The command of a slot, to be set: it is kept from now on. (Reading goes through the const
  // operator[], so that a look at an empty slot keeps nothing.)
  UserCommand& Edit(std::size_t slot) {
    if (!slots_[slot]) slots_[slot] = std::make_unique<UserCommand>();
    return *slots_[slot];
  }
  // Every slot back to no command.
  void Clear() {
    for (std::unique_ptr<UserCommand>& c : slots_) c.reset();
  }

 private:
  static constexpr UserCommand kEmpty{};
  std::array<std::unique_ptr<UserCommand>, kCount> slots_;
};

struct AssocRule {
  Str255 name_pattern;
  Str4 ext_pattern;
  ActionCode ret_action = actNone;
  ActionCode spc_action = actNone;
};

// Everything one configuration file fills.
struct Configuration {
  Settings settings;
  KeyMap keys;
  FunctionKeyTable fn_key_labels{};
  UserCommands commands;  // at UserCommandSlot(code)
  std::array<AssocRule, 20> assoc{};
  std::int16_t assoc_count = 0;
  Str79 config_path;  // ConfigPath
};

}  // namespace qiv
