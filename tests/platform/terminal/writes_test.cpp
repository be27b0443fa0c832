// The presenter sends each update of the screen in one write: a terminal never shows half an
// update, and an update costs one system call however many cells it changes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/console.h"
#include "platform/terminal/terminal.h"
#include "screen/screen.h"

namespace qiv {
namespace {

// The writes the presenter makes, one message each: the terminal's end is a packet socket.
class CountedWrites : public ::testing::Test {
 protected:
  void SetUp() override { Open("xterm-256color"); }
  void Open(const char* term) {
    terminal_.reset();
    mem_ = Pc98Memory{};
    for (int fd : {sock_[0], sock_[1], out_[0], out_[1]}) {
      if (fd >= 0) close(fd);
    }
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sock_), 0);
    fcntl(sock_[0], F_SETFL, fcntl(sock_[0], F_GETFL) | O_NONBLOCK);
    ASSERT_EQ(pipe(out_), 0);
    TerminalOptions o;
    o.tty_fd = sock_[1];
    o.out_fd = out_[1];
    o.term = term;
    o.handle_signals = false;
    o.ambiguous_wide = 0;
    o.palette = Palette::kTerminal;
    terminal_ = std::make_unique<Terminal>(mem_, o);
    console_.set_sink(&terminal_->text_sink());
    screen_.Start();
    screen_.SetScreenMode(modeLines25 | modeKeyLineOff);
    screen_.SetCursorForm(curHide);
  }
  void TearDown() override {
    terminal_.reset();
    for (int fd : {sock_[0], sock_[1], out_[0], out_[1]}) close(fd);
  }
  // One update of a coloured, underlined line after the first screen, as the terminal gets it.
  std::string UnderlinedLine() {
    screen_.WriteAt(1, 5, "HOSTA   HOSTB");
    EXPECT_TRUE(terminal_->Take().ok());
    Writes();
    screen_.SetAttribute(0x88);  // green, underlined
    screen_.WriteAt(1, 5, "HOSTA");
    terminal_->Refresh();
    std::string sent;
    Writes(&sent);
    return sent;
  }
  // The writes since the last call, and their bytes.
  int Writes(std::string* bytes = nullptr) {
    int n = 0;
    char buf[1 << 16];
    for (;;) {
      const ssize_t r = recv(sock_[0], buf, sizeof buf, 0);
      if (r <= 0) break;
      if (bytes) bytes->append(buf, static_cast<std::size_t>(r));
      ++n;
    }
    return n;
  }

  int sock_[2] = {-1, -1};
  int out_[2] = {-1, -1};
  Pc98Memory mem_;
  std::unique_ptr<Terminal> terminal_;
  Console console_{mem_};
  Screen screen_{console_};
};

TEST_F(CountedWrites, AnUpdateOverManyRowsIsOneWrite) {
  for (std::uint8_t row = 1; row <= 24; ++row) screen_.WriteAt(1, row, "HOSTA   HOSTB   HOSTC");
  ASSERT_TRUE(terminal_->Take().ok());
  Writes();
  // A log cursor move: the old cursor line, the new one and the status line, in other
  // attributes, far apart; and a cell here and there.
  screen_.SetAttribute(0x44);
  screen_.WriteAt(1, 3, "+  1  conference one                          37");
  screen_.SetAttribute(kWhiteAttribute);
  screen_.WriteAt(1, 2, "+  2  conference two                          74");
  screen_.SetAttribute(0x84);
  screen_.WriteAt(2, 25, "HOSTA_1      1,234 95-03-04 09:05");
  screen_.SetAttribute(kWhiteAttribute);
  screen_.WriteAt(70, 12, "x");
  screen_.WriteAt(10, 20, "y");
  terminal_->Refresh();
  std::string sent;
  EXPECT_EQ(Writes(&sent), 1);
  EXPECT_NE(sent.find("conference one"), std::string::npos);
  EXPECT_NE(sent.find("95-03-04"), std::string::npos);
  // Nothing changed: nothing sent.
  terminal_->Refresh();
  EXPECT_EQ(Writes(), 0);
}

// What curses would not send either: the padding of a terminal's strings (vt100's "$<5>"), and
// underline in a colour on the Linux console, which cannot show the two together.
TEST_F(CountedWrites, UpdatesHonourTheTerminalsDescription) {
  Open("vt100");
  std::string sent = UnderlinedLine();
  EXPECT_EQ(sent.find("$<"), std::string::npos) << sent;
  EXPECT_NE(sent.find("HOSTA"), std::string::npos);
  EXPECT_NE(sent.find("\x1b[4m"), std::string::npos);  // no colours here: underlined

  Open("linux");
  sent = UnderlinedLine();
  EXPECT_EQ(sent.find("\x1b[4m"), std::string::npos) << sent;
  EXPECT_NE(sent.find("\x1b[32m"), std::string::npos) << sent;  // green
}

// The bottom right cell of a terminal that wraps at the right margin: written so that the screen
// does not scroll, in the way the terminal's description allows, or left alone.
TEST_F(CountedWrites, TheBottomRightCellNeverScrollsTheScreen) {
  struct Case {
    const char* term;
    const char* want;  // the bytes around the cell, or empty: the cell is not sent
  } cases[] = {
      {"xterm-256color", "\x1b[?7lZ\x1b[?7h"},   // the margin's wrap off around it
      {"tmux-256color", "\x1b[25;80HZ"},         // the wrap waits for the next character
      {"ansi", "\x1b[25;79HZ\x1b[79G\x1b[1@Y"},  // one to the left, the one before it inserted
      {"pcansi", ""},                            // none of these
  };
  for (const Case& c : cases) {
    Open(c.term);
    screen_.SetAttribute(kWhiteAttribute);
    screen_.PutCell(79, 25, 'Y');
    ASSERT_TRUE(terminal_->Take().ok()) << c.term;
    Writes();
    screen_.PutCell(80, 25, 'Z');
    terminal_->Refresh();
    std::string sent;
    Writes(&sent);
    if (*c.want == '\0') {
      EXPECT_EQ(sent.find('Z'), std::string::npos) << c.term << ": " << sent;
    } else {
      EXPECT_NE(sent.find(c.want), std::string::npos) << c.term << ": " << sent;
    }
    // The next update places its cells where they belong, whatever the margin did.
    screen_.PutCell(10, 3, 'W');
    terminal_->Refresh();
    sent.clear();
    Writes(&sent);
    EXPECT_NE(sent.find("\x1b[3;10HW"), std::string::npos) << c.term << ": " << sent;
  }
}

}  // namespace
}  // namespace qiv
