// What the terminal is asked at start: the answers told from the keys, the palettes' contrast, and
// the presenter on a fake terminal that answers as a wide-ambiguous, a light or a silent one does.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "doubles/pty_pair.h"
#include "platform/console.h"
#include "platform/terminal/glyphs.h"
#include "platform/terminal/queries.h"
#include "platform/terminal/terminal.h"
#include "screen/screen.h"

namespace qiv {
namespace {

TEST(TerminalAnswers, AnswersAreToldFromTheKeysAroundThem) {
  struct Case {
    const char* what;
    bool width, background;
    std::vector<std::string> pieces;  // as the reads give them
    std::string keys;
    int wide;  // -1 unknown
    bool light_known;
    bool done;
  };
  const Case cases[] = {
      {"narrow, keys around", true, false, {"a\x1b[5;1Rb\x1b[5;2Rc"}, "abc", 0, false, true},
      {"wide", true, false, {"\x1b[12;40R\x1b[12;42R"}, "", 1, false, true},
      {"cut in three reads",
       true,
       true,
       {"\x1b]11;rgb:ffff/ff", "ff/ffff\x1b\\\x1b[1;", "1R\x1b[1;3R"},
       "",
       1,
       true,
       true},
      {"BEL-ended colour, then a key",
       false,
       true,
       {"\x1b]11;rgb:0000/0000/0000\x07\x1b[3;9Rq"},
       "q",
       -1,
       true,
       true},
      {"ESC key before the answers",
       true,
       false,
       {"\x1b", "x\x1b[1;1R", "\x1b[1;3R"},
       "\x1bx",
       1,
       false,
       true},
      // After every answer, the same shape is a key again (Shift+F3 of xterm).
      {"Shift+F3 after the answers",
       true,
       false,
       {"\x1b[2;1R\x1b[2;2R\x1b[1;2R"},
       "\x1b[1;2R",
       0,
       false,
       true},
      {"no answer yet", true, true, {"\x1b[A", "hello"}, "\x1b[Ahello", -1, false, false},
      {"a colour that is none",
       false,
       true,
       {"\x1b]11;blue\x07\x1b[1;1R"},
       "\x1b]11;blue\x07",
       -1,
       false,
       true},
      {"a wrapped probe says nothing", true, false, {"\x1b[3;80R\x1b[4;2R"}, "", -1, false, true},
  };
  for (const Case& c : cases) {
    AnswerReader r(c.width, c.background);
    std::string keys;
    for (const std::string& p : c.pieces) r.Feed(p, keys);
    r.Flush(keys);
    EXPECT_EQ(keys, c.keys) << c.what;
    EXPECT_EQ(r.ambiguous_wide() ? int(*r.ambiguous_wide()) : -1, c.wide) << c.what;
    EXPECT_EQ(r.background().has_value(), c.light_known) << c.what;
    EXPECT_EQ(r.Done(), c.done) << c.what;
  }
}

TEST(TerminalAnswers, BackgroundColoursAndTheirLightness) {
  const struct {
    const char* text;
    bool valid, light;
  } cases[] = {
      {"rgb:ffff/ffff/ffff", true, true},   // xterm's default
      {"rgb:0000/0000/0000", true, false},  // xterm -rv, most dark themes
      {"rgb:fd/f6/e3", true, true},         // Solarized light, two digits
      {"rgb:0/2/3", true, false},           // one digit a component
      {"rgba:ffff/ffff/ffff/ffff", true, true},
      {"#282c34", true, false},  // One Dark
      {"rgb:ffff/ffff", false, false},
      {"rgb:fffff/0/0", false, false},
      {"rgb:gg/00/00", false, false},
  };
  for (const auto& c : cases) {
    std::optional<Rgb> rgb = ParseColourAnswer(c.text);
    ASSERT_EQ(rgb.has_value(), c.valid) << c.text;
    if (rgb) {
      EXPECT_EQ(IsLightBackground(*rgb), c.light) << c.text;
    }
  }
}

// xterm's colours of the 256-colour set: the 6x6x6 cube and the greys.
Rgb Xterm256(short n) {
  if (n >= 232) {
    const double v = (8 + 10 * (n - 232)) / 255.0;
    return {v, v, v};
  }
  constexpr int kLevels[] = {0, 95, 135, 175, 215, 255};
  const int i = n - 16;
  return {kLevels[i / 36] / 255.0, kLevels[i / 6 % 6] / 255.0, kLevels[i % 6] / 255.0};
}

// Every colour of the light and the dark palette reads at 4.5:1 or more on xterm's default white
// and on black; reversed (the cursors, the highlight) the two swap and the ratio stays.
TEST(TerminalAnswers, PalettesKeepTheirContrast) {
  const struct {
    Palette palette;
    Rgb background;
  } cases[] = {{Palette::kLight, {1, 1, 1}}, {Palette::kDark, {0, 0, 0}}};
  for (const auto& c : cases) {
    const std::array<short, 8> colours = PaletteColours(c.palette, 256);
    for (int style = 0; style < 7; ++style) {
      const short n = colours[static_cast<std::size_t>(style)];
      ASSERT_GE(n, 16) << "a colour of the terminal's own theme, not a known one";
      EXPECT_GE(ContrastRatio(Xterm256(n), c.background), 4.5)
          << "colour " << style << " (" << n << ") of palette " << int(c.palette);
    }
    EXPECT_EQ(colours[7], kDefaultColour);  // white: the terminal's own foreground
  }
  // Fewer than 256 colours: the terminal's own eight.
  EXPECT_EQ(PaletteColours(Palette::kLight, 8), PaletteColours(Palette::kTerminal, 8));
}

// A terminal on a pseudo-terminal's far side that answers the questions: the cursor position,
// the probe one or two columns wide, its background. It types `typed` before it answers.
class FakeTerminal {
 public:
  struct Behaviour {
    bool answers = true;
    bool wide = false;
    std::string background = "rgb:0000/0000/0000";
    std::string typed;
    int answer_delay_ms = 0;
  };
  FakeTerminal(int master, Behaviour b) : master_(master), b_(std::move(b)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~FakeTerminal() {
    stop_ = true;
    thread_.join();
  }
  std::string seen() {
    std::lock_guard<std::mutex> l(mu_);
    return seen_;
  }

 private:
  void Run() {
    int col = 1;
    std::string pending;
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 5) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) continue;
      std::string got(buf, static_cast<std::size_t>(n));
      {
        std::lock_guard<std::mutex> l(mu_);
        seen_ += got;
      }
      pending += got;
      std::string reply;
      for (std::size_t i = 0; i < pending.size();) {
        if (pending.compare(i, 7, "\x1b]11;?\x07") == 0) {
          if (!b_.background.empty()) reply += "\x1b]11;" + b_.background + "\x1b\\";
          i += 7;
        } else if (pending.compare(i, 4, "\x1b[6n") == 0) {
          reply += "\x1b[7;" + std::to_string(col) + "R";
          i += 4;
        } else if (pending.compare(i, 3, "\xE2\x94\x80") == 0) {
          col += b_.wide ? 2 : 1;
          i += 3;
        } else if (pending.compare(i, 2,
                                   "\x1b"
                                   "8") == 0) {
          col = 1;
          i += 2;
        } else {
          ++i;
        }
      }
      pending.clear();
      if (!b_.answers || reply.empty()) continue;
      if (b_.answer_delay_ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(b_.answer_delay_ms));
      const std::string out = std::exchange(b_.typed, {}) + reply;
      if (write(master_, out.data(), out.size()) < 0) return;
    }
  }

  int master_;
  Behaviour b_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::string seen_;
  std::thread thread_;
};

template <typename F>
FakeTerminal::Behaviour Make(F set) {
  FakeTerminal::Behaviour b;
  set(b);
  return b;
}

class AskedTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OpenPty(master_, slave_));
    ASSERT_EQ(pipe(out_), 0);
  }
  void TearDown() override {
    keys_.reset();
    terminal_.reset();
    fake_.reset();
    for (int fd : {slave_, master_, out_[0], out_[1]}) close(fd);
  }
  // The presenter on the fake terminal, its screen holding a frame line in green (colour 4).
  // wait_ms: 2 s, which a loaded test machine still answers within.
  void Start(FakeTerminal::Behaviour b, TerminalOptions o = {}, int wait_ms = 2000) {
    fake_ = std::make_unique<FakeTerminal>(master_, std::move(b));
    o.tty_fd = slave_;
    o.out_fd = out_[1];
    if (o.term.empty()) o.term = "xterm-256color";
    o.handle_signals = false;
    o.answer_wait_ms = wait_ms;
    terminal_ = std::make_unique<Terminal>(mem_, o);
    console_.set_sink(&terminal_->text_sink());
    screen_.Start();
    screen_.SetScreenMode(modeLines25 | modeKeyLineOff);
    screen_.SetAttribute(0x80);                    // green
    for (std::uint8_t col = 1; col <= 4; ++col) {  // ┌──┐
      screen_.PutCell(col, 1, col == 1 ? 0x98 : col == 4 ? 0x99 : 0x95);
    }
    screen_.SetAttribute(0xE0);
    keys_ = std::make_unique<TerminalKeySource>(*terminal_);
  }
  // What the terminal was sent up to now, once it is there.
  std::string SeenAfter(std::string_view want) {
    for (int i = 0; i < 400; ++i) {
      const std::string s = fake_->seen();
      if (s.find(want) != std::string::npos) return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return fake_->seen();
  }

  int master_ = -1;
  int slave_ = -1;
  int out_[2] = {-1, -1};
  Pc98Memory mem_;
  std::unique_ptr<FakeTerminal> fake_;
  std::unique_ptr<Terminal> terminal_;
  std::unique_ptr<TerminalKeySource> keys_;
  Console console_{mem_};
  Screen screen_{console_};
};

TEST_F(AskedTerminal, WideAmbiguousTerminalGetsAsciiFramesAndTheKeysTypedMeanwhile) {
  Start(Make([](FakeTerminal::Behaviour& b) {
    b.wide = true;
    b.typed = "x";
  }));
  ASSERT_TRUE(terminal_->Take().ok());
  EXPECT_TRUE(terminal_->ambiguous_wide());
  const std::string shown = SeenAfter("+--+");
  EXPECT_NE(shown.find("+--+"), std::string::npos);
  EXPECT_EQ(shown.find("\xE2\x94\x8C"), std::string::npos);  // no ┌ drawn
  EXPECT_EQ(keys_->WaitKey().scan, 0x2A);                    // the x typed during the question
}

TEST_F(AskedTerminal, NarrowTerminalKeepsItsLines) {
  Start(Make([](FakeTerminal::Behaviour& b) { b.wide = false; }));
  ASSERT_TRUE(terminal_->Take().ok());
  EXPECT_FALSE(terminal_->ambiguous_wide());
  EXPECT_NE(SeenAfter("\xE2\x94\x8C").find("\xE2\x94\x8C\xE2\x94\x80"), std::string::npos);
}

TEST_F(AskedTerminal, LightBackgroundGetsTheLightPalette) {
  Start(Make([](FakeTerminal::Behaviour& b) { b.background = "rgb:ffff/ffff/ffff"; }));
  ASSERT_TRUE(terminal_->Take().ok());
  EXPECT_EQ(terminal_->palette(), Palette::kLight);
  // Green is xterm's 28, 4.7:1 on white, not the terminal's own green (2.2:1).
  EXPECT_NE(SeenAfter("38;5;28m").find("\x1b[38;5;28m"), std::string::npos);
}

// xterm's own default type names 8 colours; xterm takes 256, and so does every terminal that
// answers the background question: the light palette still comes.
TEST_F(AskedTerminal, EightColourTypeOfAnAnsweringTerminalGetsThePalette) {
  TerminalOptions o;
  o.term = "xterm";
  Start(Make([](FakeTerminal::Behaviour& b) { b.background = "rgb:ffff/ffff/ffff"; }), o);
  ASSERT_TRUE(terminal_->Take().ok());
  EXPECT_EQ(terminal_->palette(), Palette::kLight);
  EXPECT_NE(SeenAfter("38;5;28m").find("\x1b[38;5;28m"), std::string::npos);
}

// The Linux console's type names 8 colours and has no 256-colour variant: its own colours stay.
TEST_F(AskedTerminal, EightColourTypeWithoutAWiderOneKeepsItsColours) {
  TerminalOptions o;
  o.term = "linux";
  Start(Make([](FakeTerminal::Behaviour& b) { b.background = "rgb:ffff/ffff/ffff"; }), o);
  ASSERT_TRUE(terminal_->Take().ok());
  EXPECT_EQ(terminal_->palette(), Palette::kTerminal);
  EXPECT_NE(SeenAfter("\x1b[32m").find("\x1b[32m"), std::string::npos);  // the console's green
}

TEST_F(AskedTerminal, DarkBackgroundGetsTheDarkPalette) {
  Start(Make([](FakeTerminal::Behaviour& b) { b.background = "rgb:1e1e/1e1e/1e1e"; }));
  ASSERT_TRUE(terminal_->Take().ok());
  EXPECT_EQ(terminal_->palette(), Palette::kDark);
}

TEST_F(AskedTerminal, SilentTerminalKeepsTheDefaults) {
  Start(Make([](FakeTerminal::Behaviour& b) { b.answers = false; }), {}, 50);  // the run's wait
  ASSERT_TRUE(terminal_->Take().ok());
  EXPECT_FALSE(terminal_->ambiguous_wide());
  EXPECT_EQ(terminal_->palette(), Palette::kTerminal);
  EXPECT_NE(SeenAfter("\xE2\x94\x8C").find("\xE2\x94\x8C"), std::string::npos);
}

// Over a slow link the answers come after the first screen: they are no keys, and they still
// set the width and colours.
TEST_F(AskedTerminal, LateAnswersAreNoKeysAndStillCount) {
  Start(Make([](FakeTerminal::Behaviour& b) {
          b.wide = true;
          b.background = "rgb:ffff/ffff/ffff";
          b.answer_delay_ms = 150;
        }),
        {}, 0);
  ASSERT_TRUE(terminal_->Take().ok());
  EXPECT_FALSE(terminal_->ambiguous_wide());
  const char key = 'q';
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the answers are in by now
  ASSERT_EQ(write(master_, &key, 1), 1);
  EXPECT_EQ(keys_->WaitKey().scan, 0x10);  // q, and nothing before it
  EXPECT_TRUE(terminal_->ambiguous_wide());
  EXPECT_EQ(terminal_->palette(), Palette::kLight);
  EXPECT_FALSE(keys_->KeyWaiting());
}

TEST_F(AskedTerminal, WhatTheUserSaysIsNotAsked) {
  TerminalOptions o;
  o.ambiguous_wide = 1;
  o.palette = Palette::kPc98;
  Start(FakeTerminal::Behaviour{}, o);
  ASSERT_TRUE(terminal_->Take().ok());
  const std::string shown = SeenAfter("+--+");
  EXPECT_EQ(shown.find("\x1b[6n"), std::string::npos);
  EXPECT_EQ(shown.find("\x1b]11;?"), std::string::npos);
  EXPECT_TRUE(terminal_->ambiguous_wide());
}

}  // namespace
}  // namespace qiv
