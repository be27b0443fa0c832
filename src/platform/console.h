// The PC-98 MS-DOS console and the text GDC, over Pc98Memory.
//
// The screen layer asks the console for what it must know about: the current attribute
// (work-area byte 011Dh), the cursor position, clearing the screen or a line, and the six escape
// sequences of screen lines, function-key line and kanji/graph mode (which update the work-area
// bytes 008Ah, 0111h, 0112h, 0113h). The GDC ports record what they are sent.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/pc98.h"

namespace qiv {

// Where the console's plain text output goes (the host's standard output while the terminal is
// the user's). Null output drops it.
class TextSink {
 public:
  virtual ~TextSink() = default;
  virtual void Write(std::string_view sjis_bytes) = 0;
};

class Console {
 public:
  // Start state: 25 lines, kanji mode, function-key line shown (last usable line 23), attribute
  // E1h, screen blank.
  explicit Console(Pc98Memory& mem, TextSink* sink = nullptr);

  Pc98Memory& memory() { return mem_; }
  const Pc98Memory& memory() const { return mem_; }
  void set_sink(TextSink* sink) { sink_ = sink; }
  // INT DCh CL=10h: AH=02h attribute (hardware form), AH=03h cursor (from 0), AH=0Ah DL=2 clear
  // the screen, AH=0Bh DL=2 clear the cursor's line.
  void SetAttribute(std::uint8_t hw_attr);
  void SetCursor(std::uint8_t col0, std::uint8_t row0);
  void ClearScreen();
  void ClearCursorLine();
  // INT 21h AH=02h: one byte of console output. ESC sequences are interpreted; other bytes go
  // to the text sink.
  void Output(std::uint8_t byte);

  // Text GDC status (port 60h) and port writes.
  std::uint8_t InPort(std::uint16_t port);
  void OutPort(std::uint16_t port, std::uint8_t value);

 private:
  // Where each escape sequence the console acted on is reported, whole, in the order received
  // (null: nowhere): the tests see which mode changes were asked for
  // (tests/doubles/console_probe.h).
  friend class ConsoleProbe;
  void set_escape_observer(TextSink* observer) { escape_observer_ = observer; }

  Pc98Memory& mem_;
  TextSink* sink_;
  TextSink* escape_observer_ = nullptr;
  std::string esc_;  // an escape sequence being received
};

}  // namespace qiv
