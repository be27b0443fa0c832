/*
 * Drives KeyDecoder with the bytes a terminal sends and checks the events that come out: scan
 * code, shift bits and typed characters. Time is a plain millisecond argument to Feed and Tick, so
 * the time-outs are tested without waiting. Decode feeds a whole string and then ticks far past
 * the delay; the table and character tests go through it, while the time-out and paste tests call
 * Feed and Tick themselves to choose when and how the bytes arrive. The decoder keeps unfinished
 * input between calls, so several tests also check that none stays behind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal/key_decoder.h"

namespace qiv {
namespace {

constexpr std::uint8_t S = kShiftBit;
constexpr std::uint8_t C = kCtrlBit;

// One expected key. The shift mask is compared as a whole, so 0 demands that no modifier is
// reported.
struct Expect {
  std::uint8_t scan;
  std::uint8_t shift;
};

struct Case {
  // Also becomes the test's name suffix, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  std::string bytes;
  // Empty when the bytes must be swallowed without giving a key.
  std::vector<Expect> keys;
};

// Feeds the bytes at 0 ms and lets every pending sequence time out.
std::vector<KeyEvent> Decode(KeyDecoder& d, const std::string& bytes) {
  std::vector<KeyEvent> out;
  d.Feed(bytes, 0, out);
  d.Tick(1000, out);
  return out;
}

class DecoderTable : public ::testing::TestWithParam<Case> {};

TEST_P(DecoderTable, GivesKeysAndRecovers) {
  const Case& c = GetParam();
  KeyDecoder d;
  const std::vector<KeyEvent> got = Decode(d, c.bytes);
  // Stops here on a mismatch, because the loop below indexes both lists by got.size().
  ASSERT_EQ(got.size(), c.keys.size()) << c.name;
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_TRUE(got[i].is_key) << c.name << " #" << i;
    EXPECT_EQ(got[i].scan, c.keys[i].scan) << c.name << " #" << i;
    EXPECT_EQ(got[i].shift, c.keys[i].shift) << c.name << " #" << i;
  }
  // No state is left behind: the next key comes through as itself.
  EXPECT_FALSE(d.pending()) << c.name;
  // A decoder still inside a sequence would take the x as part of it instead of giving scan 2Ah.
  const std::vector<KeyEvent> next = Decode(d, "x");
  ASSERT_EQ(next.size(), 1u) << c.name;
  EXPECT_EQ(next[0].scan, 0x2A) << c.name;
}

// The modifier parameter is one more than a bit sum of shift 1, alt 2 and ctrl 4: in ESC [1;6D, 6
// - 1 = 5 gives S | C, while 3 is alt alone and sets no bit. Shifted function keys also change
// their scan code, F1 from 62h to 82h. Tab, CR and BS are plain keys although they share codes
// with Ctrl+I, Ctrl+M and Ctrl+H. At the time-out a bare ESC [ turns into two keys, but once
// parameters have followed, the sequence is dropped.
INSTANTIATE_TEST_SUITE_P(
    Keys, DecoderTable,
    ::testing::Values(
        // Printing characters by the JIS layout.
        Case{"letters", "aA", {{0x1D, 0}, {0x1D, S}}},
        Case{"digits", "1!0", {{0x01, 0}, {0x01, S}, {0x0A, 0}}},
        Case{"plus_star", "+*;:", {{0x26, S}, {0x27, S}, {0x26, 0}, {0x27, 0}}},
        Case{"symbols",
             "-=^`\\|@~[{]}",
             {{0x0B, 0},
              {0x0B, S},
              {0x0C, 0},
              {0x0C, S},
              {0x0D, 0},
              {0x0D, S},
              {0x1A, 0},
              {0x1A, S},
              {0x1B, 0},
              {0x1B, S},
              {0x28, 0},
              {0x28, S}}},
        Case{"punct",
             ",<.>/?_ ",
             {{0x30, 0},
              {0x30, S},
              {0x31, 0},
              {0x31, S},
              {0x32, 0},
              {0x32, S},
              {0x33, S},
              {0x34, 0}}},
        Case{"qwerty_rows", "qpzm", {{0x10, 0}, {0x19, 0}, {0x29, 0}, {0x2F, 0}}},
        // Control characters.
        Case{"ctrl_letters", "\x01\x1a\x0a", {{0x1D, C}, {0x29, C}, {0x23, C}}},
        Case{"ctrl_keys", "\t\r\x7f\x08", {{0x0F, 0}, {0x1C, 0}, {0x0E, 0}, {0x0E, 0}}},
        Case{"esc_alone", "\x1b", {{0x00, 0}}}, Case{"esc_esc", "\x1b\x1b", {{0x00, 0}, {0x00, 0}}},
        Case{"esc_then_char",
             "\x1b"
             "a",
             {{0x00, 0}, {0x1D, 0}}},
        // Cursor and editing keys, CSI and SS3.
        Case{
            "arrows_csi", "\x1b[A\x1b[B\x1b[C\x1b[D", {{0x3A, 0}, {0x3D, 0}, {0x3C, 0}, {0x3B, 0}}},
        Case{"arrows_ss3", "\x1bOA\x1bOD", {{0x3A, 0}, {0x3B, 0}}},
        Case{"home_end",
             "\x1b[H\x1b[F\x1bOH\x1b[1~\x1b[4~",
             {{0x3E, 0}, {0x3F, 0}, {0x3E, 0}, {0x3E, 0}, {0x3F, 0}}},
        Case{"ins_del_pages",
             "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
             {{0x38, 0}, {0x39, 0}, {0x37, 0}, {0x36, 0}}},
        // Function keys and their shifted forms.
        Case{"f1_f4", "\x1bOP\x1bOS", {{0x62, 0}, {0x65, 0}}},
        Case{"f5_f10", "\x1b[15~\x1b[17~\x1b[21~", {{0x66, 0}, {0x67, 0}, {0x6B, 0}}},
        Case{"f11_f12", "\x1b[23~\x1b[24~", {{0x35, 0}, {0x51, 0}}},
        Case{"shift_f",
             "\x1b[1;2P\x1b[15;2~\x1b[21;2~\x1bO2Q",
             {{0x82, S}, {0x86, S}, {0x8B, S}, {0x83, S}}},
        Case{"f13_is_shift_f1", "\x1b[25~", {{0x82, S}}},
        Case{"linux_console_f1", "\x1b[[A\x1b[[E", {{0x62, 0}, {0x66, 0}}},
        // Modifier forms.
        Case{"ctrl_up", "\x1b[1;5A", {{0x3A, C}}},
        Case{"shift_ctrl_left", "\x1b[1;6D", {{0x3B, S | C}}},
        Case{"ctrl_del", "\x1b[3;5~", {{0x39, C}}}, Case{"alt_is_no_bit", "\x1b[1;3A", {{0x3A, 0}}},
        Case{"shift_tab", "\x1b[Z", {{0x0F, S}}},
        Case{
            "keypad_app", "\x1bOp\x1bOy\x1bOk\x1bOM", {{0x4E, 0}, {0x44, 0}, {0x49, 0}, {0x1C, 0}}},
        // Broken and unknown sequences: dropped, nothing stuck.
        Case{"unknown_tilde", "\x1b[99~", {}}, Case{"private_csi", "\x1b[?1;2c", {}},
        Case{"cut_csi", "\x1b[1;", {}}, Case{"esc_bracket", "\x1b[", {{0x00, 0}, {0x1B, 0}}},
        Case{"ctrl_breaks_csi", "\x1b[12\x01", {{0x1D, C}}},
        Case{"esc_breaks_csi", "\x1b[1\x1b[A", {{0x3A, 0}}},
        Case{"overlong_csi", "\x1b[" + std::string(100, '1') + "A", {}}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST(KeyDecoder, CharactersCarryTheirBytes) {
  KeyDecoder d;
  const auto got = Decode(d, "z\x01\r");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].chars, "z");
  // The raw control byte is kept, although the scan code names the A key with the Ctrl bit.
  EXPECT_EQ(got[1].chars, "\x01");
  EXPECT_EQ(got[2].chars, "\r");
  EXPECT_EQ(Decode(d, "\x1b[A")[0].chars, "");  // editing keys type their defined texts
}

TEST(KeyDecoder, KanjiIsNoKeyButItsShiftJis) {
  KeyDecoder d;
  const auto got = Decode(d,
                          "\xE6\xBC\xA2"
                          "a");  // 漢 a
  // Three UTF-8 bytes make one event holding two Shift-JIS bytes, and the a after them is a key of
  // its own.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_FALSE(got[0].is_key);
  EXPECT_EQ(got[0].chars, "\x8A\xBF");
  EXPECT_TRUE(got[1].is_key);
}

TEST(KeyDecoder, InvalidUtf8PassesByteByByte) {
  struct {
    std::string in;
    std::vector<std::string> raw;  // the bytes that come as no-key characters
  } cases[] = {
      {"\xFF", {"\xFF"}},
      {"\xC0\xAF", {"\xC0", "\xAF"}},              // overlong form
      {"\xED\xA0\x80", {"\xED", "\xA0", "\x80"}},  // surrogate
      {"\xE6"
       "a",
       {"\xE6"}},                      // cut short by ASCII
      {"\xE6\xBC", {"\xE6", "\xBC"}},  // cut short by the end of input
  };
  // E6 BC alone is a valid start of a character, so its bytes come out only once Decode's Tick
  // gives up waiting for the third.
  for (const auto& c : cases) {
    KeyDecoder d;
    const auto got = Decode(d, c.in);
    std::vector<std::string> raw;
    for (const KeyEvent& e : got) {
      // Skips real keys, such as the a that cuts E6 short.
      if (!e.is_key) raw.push_back(e.chars);
    }
    EXPECT_EQ(raw, c.raw);
    EXPECT_FALSE(d.pending());
  }
}

TEST(KeyDecoder, EscTimeoutDecidesBetweenKeyAndSequence) {
  {
    KeyDecoder d;
    std::vector<KeyEvent> out;
    d.Feed("\x1b", 100, out);
    EXPECT_TRUE(out.empty());
    // 100 + 25, the default delay; the Tick at 124 is the last millisecond that must not release
    // the ESC.
    EXPECT_EQ(d.Deadline(), 125);
    d.Tick(124, out);
    EXPECT_TRUE(out.empty());
    d.Feed("[A", 110, out);  // the rest of the sequence within 25 ms
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].scan, 0x3A);
    EXPECT_FALSE(d.Deadline().has_value());
  }
  {
    KeyDecoder d;
    std::vector<KeyEvent> out;
    d.Feed("\x1b", 100, out);
    // No Tick comes between, so Feed itself must see that 130 is past the deadline of 125 before
    // it takes the new bytes.
    d.Feed("[A", 130, out);  // too late: ESC, then [ and A typed as keys
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].scan, 0x00);
    EXPECT_EQ(out[1].scan, 0x1B);
    EXPECT_EQ(out[2].scan, 0x1D);
    EXPECT_EQ(out[2].shift, S);
  }
}

// A slow link splits a sequence across more than the default delay: ESCDELAY lets it through.
TEST(KeyDecoder, EscDelayFromTheEnvironment) {
  struct Delay {
    const char* escdelay;
    std::int64_t ms;
  };
  // Whole numbers from 0 to 10000 are taken; unset, empty, out of range or followed by other text
  // gives the default 25.
  for (const Delay& c :
       {Delay{nullptr, 25}, Delay{"", 25}, Delay{"100", 100}, Delay{"0", 0}, Delay{"10000", 10000},
        Delay{"10001", 25}, Delay{"-5", 25}, Delay{"5ms", 25}}) {
    EXPECT_EQ(EscDelayMs(c.escdelay), c.ms) << (c.escdelay ? c.escdelay : "unset");
  }
  KeyDecoder d(EscDelayMs("100"));
  std::vector<KeyEvent> out;
  d.Feed("\x1b", 100, out);
  // With a delay of 100 the deadline is 200, so the ESC stays pending; the default would have
  // released it at 125.
  d.Tick(130, out);
  d.Feed("[A", 130, out);  // 30 ms later
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].scan, 0x3A);
}

TEST(KeyDecoder, PasteOfKilobytes) {
  std::string paste;
  // Eight bytes a round: two letters, a three-byte kanji and a three-byte cursor key. Pieces of
  // seven therefore cut at each offset within the round in turn.
  for (int i = 0; i < 1000; ++i) paste += "ab\xE6\xBC\xA2\x1b[B";
  KeyDecoder d;
  std::vector<KeyEvent> out;
  // In pieces that split characters and sequences anywhere.
  for (std::size_t i = 0; i < paste.size(); i += 7) d.Feed(paste.substr(i, 7), 0, out);
  d.Tick(1000, out);
  // Four events for each of the 1000 rounds; the loop relies on this count when it reads up to i +
  // 3.
  ASSERT_EQ(out.size(), 4000u);
  for (std::size_t i = 0; i < out.size(); i += 4) {
    EXPECT_EQ(out[i].scan, 0x1D);
    EXPECT_EQ(out[i + 1].scan, 0x2D);
    EXPECT_EQ(out[i + 2].chars, "\x8A\xBF");
    EXPECT_EQ(out[i + 3].scan, 0x3D);
  }
}

}  // namespace
}  // namespace qiv
