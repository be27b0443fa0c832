// The one-line editor: edits a text in a window of one screen row.
//
// Keys arrive as console characters (keyboard/keyboard.h); so that the cursor and editing keys
// arrive as control codes, every call first sets the editing-key texts to EditorKeys(). The
// editor works on bytes: a double-byte character is two positions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "keyboard/key_tables.h"
#include "keyboard/keyboard.h"
#include "screen/screen.h"
#include "textutil/counted_str.h"

namespace qiv {

// How an edit ended (the numbers are the editor's result codes).
enum class EditEnd : std::uint8_t {
  kCtrlC = 0,      // CTRL+C: text unchanged
  kAccepted = 1,   // RET: text replaced by the edited text, blanks and TABs trimmed
  kCancelled = 2,  // ESC or HOME/CLR: text unchanged
};

// The editing-key texts in force while editing: INS 16h, DEL 07h, up 05h, left 13h, right 04h,
// down 18h, HOME/CLR 1Bh; ROLL UP, ROLL DOWN, HELP and SHIFT+HOME/CLR type nothing.
EditKeyTable EditorKeys();

// Edits text in the window of width bytes at (col, row). cursor is the start position from 1
// (0 = after the end), max_len the longest text allowed. The caller sets the attribute and shows
// the cursor; on return the editor's row has been cleared.
EditEnd LineEdit(Screen& screen, Keyboard& keyboard, std::uint8_t col, std::uint8_t row,
                 std::uint8_t width, std::uint8_t cursor, std::uint8_t max_len, Str255& text);

// The same for a text of another capacity (the edited text is cut to it on RET).
template <std::size_t Cap>
EditEnd LineEdit(Screen& screen, Keyboard& keyboard, std::uint8_t col, std::uint8_t row,
                 std::uint8_t width, std::uint8_t cursor, std::uint8_t max_len,
                 CountedStr<Cap>& text) {
  Str255 work = text;
  const EditEnd result = LineEdit(screen, keyboard, col, row, width, cursor, max_len, work);
  if (result == EditEnd::kAccepted) text = work;
  return result;
}

}  // namespace qiv
