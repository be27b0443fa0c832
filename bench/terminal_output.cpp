// What the terminal presenter sends: bytes and time for a full redraw of a Japanese 80x25
// screen, a two-cell change and a one-row change, rendered into a pseudo-terminal of 80x25.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "doubles/pty_pair.h"
#include "platform/console.h"
#include "platform/terminal/terminal.h"
#include "screen/screen.h"

namespace qiv {
namespace {

// A pseudo-terminal whose far end counts what arrives.
class Pty {
 public:
  Pty() {
    if (!OpenPty(master_, slave_)) std::abort();
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~Pty() {
    close(slave_);
    close(master_);
  }
  int slave() const { return slave_; }
  // The bytes that arrived since the last call.
  std::size_t Drain() {
    std::size_t total = 0;
    char buf[65536];
    for (;;) {
      const ssize_t n = read(master_, buf, sizeof(buf));
      if (n <= 0) break;
      total += static_cast<std::size_t>(n);
    }
    return total;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

struct Rig {
  Rig() {
    TerminalOptions o;
    o.tty_fd = pty.slave();
    o.term = "xterm-256color";
    o.handle_signals = false;
    o.ambiguous_wide = 0;
    o.palette = Palette::kTerminal;
    terminal = std::make_unique<Terminal>(mem, o);
    screen.Start();
    screen.SetScreenMode(modeLines25 | modeKeyLineOn);
    screen.SetCursorForm(curHide);
    FillJapanese();
    if (!terminal->Take().ok()) std::abort();
    pty.Drain();
  }
  ~Rig() {
    terminal->Shutdown();
    pty.Drain();
  }
  // Every row: kanji, kana, ASCII and line characters, in a few attributes.
  void FillJapanese() {
    // 分科会議室 ｺﾝﾋﾟｭｰﾀ ログ一覧 ─── 94-03-09 22:19 日本語の文字列です。漢字かな ABC
    const std::string line =
        "\x95\xaa\x89\xc8\x89\xef\x8b"
        "c"
        "\x8e\xba \xba\xdd\xcb\xdf\xad\xb0\xc0 \x83\x8d\x83"
        "O\x88\xea\x97\x97 \x95\x95\x95 94-03-09 22:19 \x93\xfa\x96{\x8c\xea\x82\xcc\x95\xb6"
        "\x8e\x9a\x97\xf1\x82\xc5\x82\xb7\x81"
        "B"
        "\x8a\xbf\x8e\x9a\x82\xa9\x82\xc8 ABC";
    for (std::uint8_t row = 1; row <= 24; ++row) {
      screen.SetAttribute(row % 3 == 0 ? 0x44 : (row % 3 == 1 ? 0xE0 : 0xA4));
      screen.WriteAt(1, row, line);
    }
    screen.SetAttribute(0xE0);
  }

  Pty pty;
  Pc98Memory mem;
  std::unique_ptr<Terminal> terminal;
  Console console{mem};
  Screen screen{console};
};

void BM_FullRedraw(benchmark::State& state) {
  Rig rig;
  std::size_t bytes = 0;
  for (auto _ : state) {
    rig.terminal->Resize();  // everything is drawn again
    rig.terminal->Refresh();
    bytes += rig.pty.Drain();
  }
  state.counters["bytes_per_redraw"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FullRedraw);

void BM_TwoCellChange(benchmark::State& state) {
  Rig rig;
  std::size_t bytes = 0;
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    rig.screen.WriteAt(41, 12, flip ? "\x8a\xbf" : "\x8e\x9a");  // 漢 / 字
    rig.terminal->Refresh();
    bytes += rig.pty.Drain();
  }
  state.counters["bytes_per_change"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TwoCellChange);

void BM_OneRowChange(benchmark::State& state) {
  Rig rig;
  std::size_t bytes = 0;
  bool flip = false;
  const std::string a(80, 'a');
  const std::string b = "\x83\x8d\x83\x4f\x88\xea\x97\x97 " + std::string(71, 'b');
  for (auto _ : state) {
    flip = !flip;
    rig.screen.WriteAt(1, 12, flip ? a : b);
    rig.terminal->Refresh();
    bytes += rig.pty.Drain();
  }
  state.counters["bytes_per_change"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_OneRowChange);

}  // namespace
}  // namespace qiv

BENCHMARK_MAIN();
