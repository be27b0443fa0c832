// The presenter on a pseudo-terminal: what it sends while it has the terminal and while the
// terminal is the user's, and that handing back leaves the terminal modes as they were.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "doubles/pty_pair.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/terminal/terminal.h"
#include "screen/screen.h"

namespace qiv {
namespace {

class TerminalPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OpenPty(master_, slave_));
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    ASSERT_EQ(pipe(out_), 0);
    fcntl(out_[0], F_SETFL, fcntl(out_[0], F_GETFL) | O_NONBLOCK);
    TerminalOptions o;
    o.tty_fd = slave_;
    o.out_fd = out_[1];
    o.term = "xterm-256color";
    o.handle_signals = false;
    o.ambiguous_wide = 0;
    o.palette = Palette::kTerminal;
    terminal_ = std::make_unique<Terminal>(mem_, o);
    console_.set_sink(&terminal_->text_sink());
    screen_.Start();
  }
  void TearDown() override {
    terminal_.reset();
    close(slave_);
    close(master_);
    close(out_[0]);
    close(out_[1]);
  }
  static std::string Drain(int fd) {
    std::string s;
    char buf[65536];
    for (;;) {
      const ssize_t n = read(fd, buf, sizeof(buf));
      if (n <= 0) break;
      s.append(buf, static_cast<std::size_t>(n));
    }
    return s;
  }
  std::string Shown() { return Drain(master_); }
  std::string Stdout() { return Drain(out_[0]); }

  int master_ = -1;
  int slave_ = -1;
  int out_[2] = {-1, -1};
  Pc98Memory mem_;
  std::unique_ptr<Terminal> terminal_;
  Console console_{mem_};
  Screen screen_{console_};
};

TEST_F(TerminalPty, UsersScreenGetsCellsAtTheirPlaceAndTextOnStdout) {
  // Before the terminal is taken: console text on standard output, cells in place.
  screen_.SetAttribute(160);                 // cyan
  screen_.WriteAt(67, 24, "Hit anykey !!");  // the prompt of WaitAnyKey
  terminal_->Refresh();
  EXPECT_EQ(Shown(), "\x1b[24;67H\x1b[0;36mHit anykey !!\x1b[0m\x1b[24;80H");
  terminal_->Refresh();
  EXPECT_EQ(Shown(), "");  // nothing changed, nothing sent

  // A console made after the terminal clears the memory to blanks: that shows as nothing.
  {
    Pc98Memory mem;
    TerminalOptions o;
    o.tty_fd = slave_;
    o.handle_signals = false;
    Terminal early(mem, o);
    Console console(mem);
    early.Refresh();
    EXPECT_EQ(Shown(), "");
  }

  console_.Output(0x8A);  // 漢, its two bytes in two calls
  console_.Output(0xBF);
  console_.Output('\n');
  EXPECT_EQ(Stdout(), "\xE6\xBC\xA2\n");
}

// The terminal type and the ESC key's delay come from the options alone: the run reads the
// environment once, the terminal reads none of its own.
TEST_F(TerminalPty, ReadsNoEnvironmentOfItsOwn) {
  auto saved = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  const std::optional<std::string> term = saved("TERM"), delay = saved("ESCDELAY");
  setenv("TERM", "xterm-256color", 1);
  setenv("ESCDELAY", "900", 1);
  {
    Pc98Memory mem;
    TerminalOptions o;
    o.tty_fd = slave_;
    o.handle_signals = false;
    Terminal bare(mem, o);
    EXPECT_EQ(bare.esc_delay_ms(), 25);
    const Status taken = bare.Take();
    EXPECT_FALSE(taken.ok()) << "taken with the environment's terminal type";
    EXPECT_EQ(taken.message(), "no terminal type: TERM is not set");
  }
  for (const auto& [name, value] : {std::pair{"TERM", term}, std::pair{"ESCDELAY", delay}}) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
}

TEST_F(TerminalPty, TakenTerminalSendsFewBytesAndHandsBackItsModes) {
  termios before{};
  ASSERT_EQ(tcgetattr(slave_, &before), 0);
  screen_.WriteAt(1, 1, "\x93\xfa\x96\x7b\x8c\xea");  // 日本語
  ASSERT_TRUE(terminal_->Take().ok());
  const std::string full = Shown();
  EXPECT_NE(full.find("\x1b[?1049h"), std::string::npos);  // the alternate screen
  EXPECT_NE(full.find("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"), std::string::npos);

  termios raw{};
  ASSERT_EQ(tcgetattr(slave_, &raw), 0);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);  // Enter is CR, Ctrl+S and Ctrl+Q are keys
  EXPECT_EQ(raw.c_oflag & ONLCR, 0u);
  EXPECT_NE(full.find("\x1b[?1h\x1b="), std::string::npos);  // keypad mode

  screen_.WriteAt(41, 12, "\x8a\xbf");  // one double-width character: two cells
  terminal_->Refresh();
  const std::string two = Shown();
  EXPECT_NE(two.find("\xE6\xBC\xA2"), std::string::npos);
  EXPECT_LT(two.size(), 100u);

  // Console text while the terminal is taken waits until it is handed back.
  console_.Output('o');
  console_.Output('k');
  EXPECT_EQ(Stdout(), "");
  terminal_->HandBack();
  // Keypad mode off, the normal screen, and the prompt at the left.
  const std::string back = Shown();
  EXPECT_NE(back.find("\x1b[?1l\x1b>"), std::string::npos) << back;
  EXPECT_NE(back.find("\x1b[?1049l"), std::string::npos) << back;
  EXPECT_EQ(back.back(), '\r') << back;
  EXPECT_EQ(Stdout(), "ok");

  termios after{};
  ASSERT_EQ(tcgetattr(slave_, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof(before.c_cc)), 0);

  // Taken again after a command: everything drawn again.
  ASSERT_TRUE(terminal_->Take().ok());
  EXPECT_NE(Shown().find("\xE6\xBC\xA2"), std::string::npos);
  terminal_->Shutdown();
  ASSERT_EQ(tcgetattr(slave_, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
}

}  // namespace
}  // namespace qiv
