// The one-line editor.
#include "screen/line_edit.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "textutil/textutil.h"

namespace qiv {

namespace {

constexpr std::uint8_t kCtrlA = 0x01;  // to the start
constexpr std::uint8_t kCtrlC = 0x03;  // cancel, result 0
constexpr std::uint8_t kRight = 0x04;  // right arrow, CTRL+D
constexpr std::uint8_t kUp = 0x05;     // up arrow, CTRL+E: to the start
constexpr std::uint8_t kCtrlF = 0x06;  // to the end
constexpr std::uint8_t kDel = 0x07;    // DEL, CTRL+G
constexpr std::uint8_t kBs = 0x08;     // BS
constexpr std::uint8_t kRet = 0x0D;    // accept
constexpr std::uint8_t kLeft = 0x13;   // left arrow, CTRL+S
constexpr std::uint8_t kIns = 0x16;    // INS, CTRL+V
constexpr std::uint8_t kDown = 0x18;   // down arrow, CTRL+X: to the end
constexpr std::uint8_t kEsc = 0x1B;    // ESC, HOME/CLR: cancel, result 2
constexpr std::uint8_t kFirstPrintable = 0x20;
constexpr std::uint8_t kLastPrintable = 0xFC;

// The text being edited. Positions count from 1; bytes past the end of the text are always
// blanks, so that a text that grows past its end (a byte typed with the cursor beyond it) has
// blanks in the gap.
class EditBuffer {
 public:
  EditBuffer(std::string_view text, int max_len) : max_len_(max_len) {
    bytes_.fill(' ');
    len_ = std::min(static_cast<int>(text.size()), max_len);
    for (int i = 0; i < len_; ++i)
      bytes_[static_cast<std::size_t>(i + 1)] = text[static_cast<std::size_t>(i)];
  }

  int len() const { return len_; }
  // The text, padded with blanks to max_len bytes.
  std::string_view Padded() const {
    return std::string_view(bytes_.data() + 1, static_cast<std::size_t>(max_len_));
  }
  std::string_view Text() const {
    return std::string_view(bytes_.data() + 1, static_cast<std::size_t>(len_));
  }

  // Position of "the end": after the last byte, or on it when the text is full.
  int EndPos() const { return len_ < max_len_ ? len_ + 1 : len_; }

  // Typing k at pos in insert mode; returns the new pos.
  int Insert(int pos, char k) {
    if (len_ < max_len_) {
      ShiftRight(pos, len_);
      At(pos) = k;
      ++len_;
      if (pos < max_len_) {
        ++pos;
        if (pos > len_ + 1) len_ = pos - 1;
      } else {
        len_ = max_len_;
      }
    } else {
      ShiftRight(pos, len_ - 1);  // the last byte drops off
      At(pos) = k;
      if (pos < max_len_) ++pos;
    }
    return pos;
  }

  // Typing k over the byte at pos; returns the new pos.
  int Overwrite(int pos, char k) {
    At(pos) = k;
    if (pos < max_len_) {
      ++pos;
      if (pos > len_ + 1) len_ = pos - 1;
    } else {
      len_ = max_len_;
    }
    return pos;
  }

  // Removes the byte at pos (1..len); the bytes after it move one place left.
  void Remove(int pos) {
    for (int i = pos; i < len_; ++i) At(i) = At(i + 1);
    At(len_) = ' ';
    --len_;
  }

 private:
  char& At(int pos) { return bytes_[static_cast<std::size_t>(pos)]; }
  // Bytes pos..last move one place right (nothing when last < pos).
  void ShiftRight(int pos, int last) {
    for (int i = last; i >= pos; --i) At(i + 1) = At(i);
  }

  int max_len_;
  int len_ = 0;
  std::array<char, 257> bytes_{};  // index 0 unused; 1..255 the text, one spare
};

// Shows the part of the text around the cursor in the window of `win` bytes at col, row, with the
// cursor on it; `first` is the position shown first, moved to keep the cursor in the window.
void ShowWindow(Screen& screen, const EditBuffer& buf, std::uint8_t col, std::uint8_t row, int win,
                int pos, int& first) {
  if (pos < first) first = pos;
  int v = 1;
  if (pos >= first && pos < first + win) v = pos - first + 1;
  if (pos >= first + win) {
    first = pos - win + 1;
    v = win;
  }
  const std::string_view padded = buf.Padded();
  const std::size_t from = std::min(static_cast<std::size_t>(first - 1), padded.size());
  screen.WriteAt(col, row, padded.substr(from, static_cast<std::size_t>(win)));
  screen.SetCursorPos(static_cast<std::uint8_t>(col + v - 1), row);
}

// One key other than the three that end the edit: a byte typed, a move or an edit. Returns the
// cursor's new position.
int EditKey(EditBuffer& buf, std::uint8_t k, int pos, int max_len, bool& insert) {
  if (k >= kFirstPrintable && k <= kLastPrintable) {
    if (max_len == 0) return pos;  // the text never grows beyond max_len
    const auto ch = static_cast<char>(k);
    return insert ? buf.Insert(pos, ch) : buf.Overwrite(pos, ch);
  }
  switch (k) {
    case kLeft:
      return pos > 1 ? pos - 1 : pos;
    case kRight:
      return pos < max_len ? pos + 1 : pos;
    case kUp:
    case kCtrlA:
      return 1;
    case kDown:
    case kCtrlF:
      return std::max(buf.EndPos(), 1);
    case kDel:
      if (pos <= buf.len()) buf.Remove(pos);
      return pos;
    case kBs:
      if (pos <= 1) return pos;
      if (pos <= buf.len() + 1) buf.Remove(pos - 1);
      return pos - 1;
    case kIns:
      insert = !insert;
      return pos;
    default:
      return pos;
  }
}

}  // namespace

EditKeyTable EditorKeys() {
  return EditKeyTable{
      Str6(""),      // ROLL UP
      Str6(""),      // ROLL DOWN
      Str6("\x16"),  // INS: insert/overwrite
      Str6("\x07"),  // DEL: delete at the cursor
      Str6("\x05"),  // up arrow: to the start
      Str6("\x13"),  // left arrow
      Str6("\x04"),  // right arrow
      Str6("\x18"),  // down arrow: to the end
      Str6("\x1b"),  // HOME/CLR: cancel
      Str6(""),      // HELP
      Str6(""),      // SHIFT+HOME/CLR
  };
}

EditEnd LineEdit(Screen& screen, Keyboard& keyboard, std::uint8_t col, std::uint8_t row,
                 std::uint8_t width, std::uint8_t cursor, std::uint8_t max_len, Str255& text) {
  keyboard.SetEditKeys(EditorKeys());

  bool insert = true;
  EditBuffer buf(text.view(), max_len);
  // A window of no width still shows the cursor's byte.
  const int win = std::max<int>(width, 1);
  int first = 1;
  int pos = cursor;
  if (cursor == 0) pos = buf.EndPos();
  if (cursor > max_len) pos = max_len;
  // With no room for any byte the cursor still stands on position 1.
  pos = std::max(pos, 1);

  std::uint8_t k = 0;
  for (;;) {
    screen.SetCursorForm(insert ? curHalf : curBlock);
    ShowWindow(screen, buf, col, row, win, pos, first);
    k = keyboard.ReadConsoleChar();
    if (k == kCtrlC || k == kRet || k == kEsc) break;
    pos = EditKey(buf, k, pos, max_len, insert);
  }

  EditEnd result = EditEnd::kCancelled;
  if (k == kRet) {
    text = TrimBlanks(buf.Text());
    result = EditEnd::kAccepted;
  } else if (k == kCtrlC) {
    result = EditEnd::kCtrlC;
  }
  screen.ClearLine(row);
  return result;
}

}  // namespace qiv
