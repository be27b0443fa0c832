// Keyboard input by scan code and shift state, console characters for the line editor, and the
// editing-key and function-key texts of the key-definition service.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "keyboard/key_tables.h"
#include "platform/pc98.h"

namespace qiv {

class Keyboard {
 public:
  Keyboard(KeySource& keys, Pc98Memory& mem) : keys_(keys), mem_(mem) {}

  // Waits for a key, drains every key typed ahead (only the last counts) and folds AEh to 3Eh,
  // A1h and B1h to 51h.
  std::uint8_t ReadKeyCode();
  // SHIFT (bit 0) and CTRL (bit 4) of the key ReadKeyCode returned last.
  std::uint8_t ReadShiftState() const { return shift_; }
  // One byte of console input: a character's Shift-JIS bytes, a control key's code, an editing
  // or function key's defined text.
  std::uint8_t ReadConsoleChar();

  // Editing keys 21..31.
  Str6 GetEditKey(int n) const;
  void SetEditKey(int n, std::string_view text);
  void SaveEditKeys(EditKeyTable& table) const;
  void SetEditKeys(const EditKeyTable& table);

  // Function keys 1..20.
  Str16 GetFunctionKey(int n) const;
  void SetFunctionKey(int n, std::string_view text);
  void SaveFunctionKeys(FunctionKeyTable& table) const;
  void SetFunctionKeys(const FunctionKeyTable& table);
  void RestoreFunctionKeys() { SetFunctionKeys(saved_function_keys); }

  // Filled at start, put back at exit.
  EditKeyTable saved_edit_keys{};
  FunctionKeyTable saved_function_keys{};

 private:
  KeySource& keys_;
  Pc98Memory& mem_;
  std::uint8_t shift_ = 0;
  std::string pending_;  // console bytes not yet read
};

}  // namespace qiv
