// Keyboard input and the key-definition texts, on a scripted keyboard buffer.
#include "keyboard/keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doubles/queue_keys.h"

namespace qiv {
namespace {

constexpr std::uint8_t kShift = 0x01;
constexpr std::uint8_t kCtrl = 0x10;

struct Kbd {
  Pc98Memory mem;
  QueueKeys keys;
  Keyboard kb{keys, mem};

  // Console bytes until the script runs out.
  std::string ConsoleBytes() {
    std::string s;
    try {
      for (;;) s.push_back(static_cast<char>(kb.ReadConsoleChar()));
    } catch (const KeysExhausted&) {
    }
    return s;
  }
};

TEST(ReadKeyCode, FoldsShiftedCodesAndReportsTheirShift) {
  struct Case {
    std::uint8_t scan, shift, code;
  };
  const Case cases[] = {
      {0xAE, kShift, 0x3E},  // SHIFT+HOME/CLR
      {0xA1, kShift, 0x51},  // NFER with a shift key
      {0xB1, kCtrl, 0x51},   // CTRL+NFER
      {0x3E, 0, 0x3E},      {0x51, 0, 0x51},
      {0x62, 0, 0x62},      {0x82, kShift, 0x82},  // SHIFT+f·1 keeps its own code
      {0xAF, 0, 0xAF},
  };
  for (const Case& c : cases) {
    Kbd k;
    k.keys.Push(c.scan, c.shift);
    EXPECT_EQ(k.kb.ReadKeyCode(), c.code) << std::hex << int{c.scan};
    EXPECT_EQ(k.kb.ReadShiftState(), c.shift) << std::hex << int{c.scan};
  }
}

TEST(ReadKeyCode, DrainsTypedAheadKeysAndOnlyTheLastCounts) {
  Kbd k;
  for (int i = 0; i < 5; ++i) k.keys.Push(0x3D);  // down arrow, five times
  EXPECT_EQ(k.kb.ReadKeyCode(), 0x3D);
  EXPECT_TRUE(k.keys.empty());

  k.keys.Push(0x3A, kCtrl).Push(0x3C, kShift).Push(0x1C);
  EXPECT_EQ(k.kb.ReadKeyCode(), 0x1C);
  EXPECT_EQ(k.kb.ReadShiftState(), 0);  // the shift of the key returned, not of earlier ones

  // Characters without a key (kanji from an input method) have no scan code: skipped.
  k.keys.Push(QueueKeys::Chars("\x88\x9F")).Push(0x34).Push(QueueKeys::Chars("\x82\xA0"));
  EXPECT_EQ(k.kb.ReadKeyCode(), 0x34);
  EXPECT_TRUE(k.keys.empty());

  // An empty script ends the run instead of waiting for ever.
  EXPECT_THROW(k.kb.ReadKeyCode(), KeysExhausted);
}

TEST(ReadConsoleChar, KeysTypeTheirBytes) {
  struct Case {
    KeyEvent key;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {QueueKeys::Key(0x1C), "\x0d"},              // RET
      {QueueKeys::Key(0x00), "\x1b"},              // ESC
      {QueueKeys::Key(0x0E), "\x08"},              // BS
      {QueueKeys::Key(0x0F), "\x09"},              // TAB
      {QueueKeys::Key(0x1E, kCtrl), "\x13"},       // CTRL+S
      {QueueKeys::Key(0x2B, kCtrl), "\x03"},       // CTRL+C
      {QueueKeys::Key(0x1D, kCtrl, "a"), "\x01"},  // CTRL+A, whatever the text says
      {QueueKeys::Key(0x1D, 0, "a"), "a"},         // the key's own bytes
      {QueueKeys::Key(0x1D), "a"},                 // no bytes given: by the layout
      {QueueKeys::Key(0x1D, kShift), "A"},
      {QueueKeys::Key(0x26, kShift), "+"},
      {QueueKeys::Key(0x27, kShift), "*"},
      {QueueKeys::Key(0x33, kShift), "_"},
      {QueueKeys::Key(0x34), " "},
      {QueueKeys::Chars("\x88\x9F"), "\x88\x9F"},  // kanji: both bytes, one per call
      {QueueKeys::Key(0x35), ""},                  // XFER types nothing
      {QueueKeys::Key(0x33), ""},                  // 33h has no plain character
      {QueueKeys::Key(0x70), ""},
  };
  for (const Case& c : cases) {
    Kbd k;
    k.keys.Push(c.key);
    EXPECT_EQ(k.ConsoleBytes(), c.bytes) << std::hex << int{c.key.scan};
  }
}

TEST(ReadConsoleChar, EditingAndFunctionKeysTypeTheirDefinedTexts) {
  struct Case {
    std::uint8_t scan, shift;
    int key_number;
  };
  const Case cases[] = {
      {0x36, 0, 21},      {0x37, 0, 22},      {0x38, 0, 23},      {0x39, 0, 24}, {0x3A, 0, 25},
      {0x3B, 0, 26},      {0x3C, 0, 27},      {0x3D, 0, 28},      {0x3E, 0, 29}, {0x3F, 0, 30},
      {0x3E, kShift, 31}, {0xAE, kShift, 31}, {0x62, 0, 1},       {0x6B, 0, 10}, {0x82, kShift, 11},
      {0x8B, kShift, 20}, {0x62, kShift, 11}, {0x6B, kShift, 20},
  };
  for (const Case& c : cases) {
    Kbd k;
    for (int n = 21; n <= 31; ++n) k.kb.SetEditKey(n, "E" + std::to_string(n));
    for (int n = 1; n <= 20; ++n) k.kb.SetFunctionKey(n, "F" + std::to_string(n) + "\r");
    k.keys.Push(c.scan, c.shift);
    const std::string want = c.key_number >= 21 ? "E" + std::to_string(c.key_number)
                                                : "F" + std::to_string(c.key_number) + "\r";
    EXPECT_EQ(k.ConsoleBytes(), want) << std::hex << int{c.scan};
  }

  // A key whose text is empty types nothing: the next key is read.
  Kbd k;
  k.kb.SetEditKey(25, "");
  k.keys.Push(0x3A).Push(0x1D);
  EXPECT_EQ(k.kb.ReadConsoleChar(), 'a');
}

TEST(KeyTexts, EditKeysHoldFiveBytesAndAZeroFill) {
  Kbd k;
  k.kb.SetEditKey(21, "ABCDEFG");
  EXPECT_EQ(k.mem.edit_keys[0], (std::array<std::uint8_t, 6>{'A', 'B', 'C', 'D', 'E', 0}));
  EXPECT_EQ(k.kb.GetEditKey(21).view(), "ABCDE");
  k.kb.SetEditKey(31, "");
  EXPECT_EQ(k.mem.edit_keys[10], (std::array<std::uint8_t, 6>{}));
  EXPECT_EQ(k.kb.GetEditKey(31).view(), "");

  // A buffer filled by someone else may hold six bytes; the text ends at the first 0 byte.
  k.mem.edit_keys[3] = {'1', '2', '3', '4', '5', '6'};
  EXPECT_EQ(k.kb.GetEditKey(24).view(), "123456");
  k.mem.edit_keys[4] = {'x', 0, 'y', 0, 0, 0};
  EXPECT_EQ(k.kb.GetEditKey(25).view(), "x");

  // Numbers outside 21..31 name no key.
  const Pc98Memory before = k.mem;
  k.kb.SetEditKey(20, "zz");
  k.kb.SetEditKey(32, "zz");
  EXPECT_EQ(k.mem.edit_keys, before.edit_keys);
  EXPECT_EQ(k.mem.fn_keys, before.fn_keys);
  EXPECT_EQ(k.kb.GetEditKey(0).view(), "");
  EXPECT_EQ(k.kb.GetEditKey(32).view(), "");

  EditKeyTable saved;
  k.kb.SaveEditKeys(saved);
  EXPECT_EQ(saved[0].view(), "ABCDE");
  EXPECT_EQ(saved[3].view(), "123456");
  EditKeyTable other;
  other.fill("q");
  k.kb.SetEditKeys(other);
  EXPECT_EQ(k.kb.GetEditKey(27).view(), "q");
  k.kb.SetEditKeys(saved);
  EXPECT_EQ(k.kb.GetEditKey(21).view(), "ABCDE");
  EXPECT_EQ(k.kb.GetEditKey(24).view(), "12345");  // stored again, cut to five bytes
}

TEST(KeyTexts, FunctionKeysHoldFifteenBytesAndComeBack) {
  Kbd k;
  k.kb.SetFunctionKey(1, "12345678901234567890");
  EXPECT_EQ(k.kb.GetFunctionKey(1).view(), "123456789012345");
  EXPECT_EQ(k.mem.fn_keys[0][15], 0);
  k.kb.SetFunctionKey(20, "");
  EXPECT_EQ(k.mem.fn_keys[19], (std::array<std::uint8_t, 16>{}));
  k.kb.SetFunctionKey(0, "x");
  k.kb.SetFunctionKey(21, "x");
  EXPECT_EQ(k.kb.GetFunctionKey(21).view(), "");

  // The user's texts, the program's labels, and the user's texts again.
  for (int n = 1; n <= 20; ++n) k.kb.SetFunctionKey(n, "user" + std::to_string(n));
  const auto user = k.mem.fn_keys;
  k.kb.SaveFunctionKeys(k.kb.saved_function_keys);
  FunctionKeyTable labels{};
  labels[0] = "Help";
  k.kb.SetFunctionKeys(labels);
  EXPECT_EQ(k.kb.GetFunctionKey(1).view(), "Help");
  EXPECT_EQ(k.kb.GetFunctionKey(2).view(), "");
  k.kb.SetFunctionKey(20, " EXIT \r");
  EXPECT_EQ(k.kb.GetFunctionKey(20).view(), " EXIT \r");
  k.kb.RestoreFunctionKeys();
  EXPECT_EQ(k.mem.fn_keys, user);
}

}  // namespace
}  // namespace qiv
