// The PC-98 MS-DOS console and the text GDC over plain memory.
#include "platform/console.h"

#include <algorithm>
#include <array>
#include <string>

namespace qiv {

namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint16_t kBlank = 0x0020;
constexpr int kScreenCells = 80 * 25;  // what the console clears: the 25 rows on view
constexpr std::uint8_t kLastColumn = 79;
constexpr std::uint8_t kLastRow = 24;
constexpr std::uint8_t kGdcFifoEmpty = 0x04;

// The escape sequences the console acts on.
enum class Seq { kLines20, kLines25, kKeyLineOff, kKeyLineOn, kGraph, kKanji };

struct KnownSeq {
  std::string_view text;
  Seq seq;
};

constexpr std::array<KnownSeq, 6> kKnown{{
    {"\x1b[>3h", Seq::kLines20},
    {"\x1b[>3l", Seq::kLines25},
    {"\x1b[>1h", Seq::kKeyLineOff},
    {"\x1b[>1l", Seq::kKeyLineOn},
    {"\x1b)3", Seq::kGraph},
    {"\x1b)0", Seq::kKanji},
}};

// Last usable line (from 0) for the screen size and function-key line: the key line, when
// shown, takes the bottom row.
std::uint8_t LastLine(const Pc98Memory& mem) {
  int rows = mem.work[kWaLines25] != 0 ? 25 : 20;
  int key_line = mem.work[kWaKeyLine] != 0 ? 1 : 0;
  return static_cast<std::uint8_t>(rows - 1 - key_line);
}

}  // namespace

Console::Console(Pc98Memory& mem, TextSink* sink) : mem_(mem), sink_(sink) {
  mem_.work[kWaLines25] = 1;
  mem_.work[kWaKanjiMode] = 1;
  mem_.work[kWaKeyLine] = 1;
  mem_.work[kWaLastLine] = LastLine(mem_);
  mem_.work[kWaCursorShown] = 1;
  mem_.work[kWaAttribute] = 0xE1;
  mem_.vram_chars.fill(kBlank);
  mem_.vram_attrs.fill(0xE1);
  mem_.cursor_col = 0;
  mem_.cursor_row = 0;
}

void Console::SetAttribute(std::uint8_t hw_attr) {
  mem_.work[kWaAttribute] = hw_attr;
}

// The console keeps its cursor on the screen: a position past the right or bottom edge stops at
// the edge (so a text that ends in column 80 leaves the cursor in column 80).
void Console::SetCursor(std::uint8_t col0, std::uint8_t row0) {
  mem_.cursor_col = std::min(col0, kLastColumn);
  mem_.cursor_row = std::min(row0, kLastRow);
}

// Clears the 25 rows in the current attribute and puts the cursor home, as ESC "[2J" does.
void Console::ClearScreen() {
  const std::uint16_t attr = mem_.work[kWaAttribute];
  std::fill_n(mem_.vram_chars.begin(), kScreenCells, kBlank);
  std::fill_n(mem_.vram_attrs.begin(), kScreenCells, attr);
  mem_.cursor_col = 0;
  mem_.cursor_row = 0;
}

// Clears the cursor's whole row in the current attribute; the cursor stays.
void Console::ClearCursorLine() {
  const std::uint16_t attr = mem_.work[kWaAttribute];
  const int start = 80 * std::min(mem_.cursor_row, kLastRow);
  std::fill_n(mem_.vram_chars.begin() + start, 80, kBlank);
  std::fill_n(mem_.vram_attrs.begin() + start, 80, attr);
}

void Console::Output(std::uint8_t byte) {
  const char ch = static_cast<char>(byte);
  if (esc_.empty()) {
    if (byte == kEsc) {
      esc_.push_back(ch);
    } else if (sink_ != nullptr) {
      sink_->Write(std::string_view(&ch, 1));
    }
    return;
  }
  esc_.push_back(ch);
  for (const KnownSeq& k : kKnown) {
    if (esc_ == k.text) {
      if (escape_observer_ != nullptr) escape_observer_->Write(esc_);
      esc_.clear();
      switch (k.seq) {
        case Seq::kLines20:
          mem_.work[kWaLines25] = 0;
          break;
        case Seq::kLines25:
          mem_.work[kWaLines25] = 1;
          break;
        case Seq::kKeyLineOff:
          mem_.work[kWaKeyLine] = 0;
          break;
        case Seq::kKeyLineOn:
          mem_.work[kWaKeyLine] = 1;
          break;
        case Seq::kGraph:
          mem_.work[kWaKanjiMode] = 0;
          break;
        case Seq::kKanji:
          mem_.work[kWaKanjiMode] = 1;
          break;
      }
      mem_.work[kWaLastLine] = LastLine(mem_);
      return;
    }
    if (k.text.starts_with(esc_)) return;  // still on the way to a known sequence
  }
  // Not one of ours: the received bytes go on as plain output, except that a new ESC starts the
  // next sequence.
  std::string rest;
  if (byte == kEsc) {
    esc_.pop_back();
    rest.push_back(ch);
  }
  if (sink_ != nullptr) sink_->Write(esc_);
  esc_ = rest;
}

std::uint8_t Console::InPort(std::uint16_t port) {
  // The text GDC is always ready for a command.
  return port == kGdcParamPort ? kGdcFifoEmpty : 0;
}

void GdcWrites::push_back(PortWrite w) {
  if (count_ < kKept) {
    ++count_;
  } else {
    first_ = (first_ + 1) % kKept;
  }
  ring_[(first_ + count_ - 1) % kKept] = w;
  if (w.port == kGdcCommandPort && w.value == kGdcCsrForm) {
    pending_ = 0;
  } else if (w.port == kGdcParamPort && pending_ >= 0) {
    params_[static_cast<std::size_t>(pending_++)] = w.value;
    if (pending_ == 3) {
      form_ = params_;
      has_form_ = true;
      pending_ = -1;
    }
  } else {
    pending_ = -1;
  }
}

void Console::OutPort(std::uint16_t port, std::uint8_t value) {
  mem_.gdc_writes.push_back(PortWrite{port, value});
}

}  // namespace qiv
