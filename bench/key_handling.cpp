// The cost of one key in the main loop, on the in-memory PC-98 and MS-DOS: the key read and
// mapped, its action, and the redraw it asks for, as the main loop would do them.
//
// The tree is the benchmark archive's shape: 99 host directories, each with a conference index
// and a library index of 20 entries beside it and 60 capture files inside it, read with the
// benchmark archive's configuration (split layout on or off).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "config/config.h"
#include "control/main_loop.h"
#include "control/startup.h"
#include "control/system.h"
#include "dirpane/dir_list.h"
#include "dirpane/dirpane.h"
#include "doubles/memory_dos.h"
#include "logpane/log_list.h"
#include "logpane/logpane.h"
#include "platform/console.h"
#include "state/state.h"

namespace qiv {
namespace {

constexpr std::uint8_t kRet = kScanRet, kUp = kScanUp, kLeft = kScanLeft, kRight = kScanRight,
                       kDown = kScanDown;
constexpr std::uint8_t kCtrl = 0x10;
constexpr int kHosts = 99;

// A keyboard that types the same few keys over and over, one at a time (nothing typed ahead).
class RepeatingKeys : public KeySource {
 public:
  void Type(std::vector<KeyEvent> keys) {
    keys_ = std::move(keys);
    next_ = 0;
  }
  KeyEvent WaitKey() override {
    KeyEvent e = keys_[next_];
    next_ = (next_ + 1) % keys_.size();
    return e;
  }
  bool KeyWaiting() override { return false; }

 private:
  std::vector<KeyEvent> keys_{KeyEvent{}};
  std::size_t next_ = 0;
};

KeyEvent Key(std::uint8_t scan, std::uint8_t shift = 0) {
  return KeyEvent{scan, shift, {}};
}

// The benchmark archive's configuration; only the split layout line varies.
std::string ConfigText(bool split) {
  std::string text =
      "!QIVF\r\n"
      "LOGDIR A:\\LOG\r\n"
      "DMASK HOST*\r\n"
      "FMASK *.*\r\n"
      "MESOPT *.TXT\r\n"
      "OS 1\r\nOJ 1\r\nOH 1\r\nOP 1\r\n"
      "[UP]   #E #^ #A\r\n"
      "[DOWN] #X #_ #F\r\n"
      "[<--]  #S #<\r\n"
      "[-->]  #D #>\r\n"
      "[RLUP] #R #K\r\n"
      "[RLDN] #C #J\r\n"
      "[RET]  #M #N\r\n"
      "[SPC]  #N #M\r\n"
      "[TAB]  #Y\r\n"
      "[ESC]  #P\r\n"
      "[F01] #M 'OPEN'\r\n"
      "[F10] #P 'QUIT'\r\n"
      "*!\r\n";
  text.insert(text.find("OH 1"), split ? "OD 1\r\n" : "OD 0\r\n");
  return text;
}

// An index file: a title line, the column line that begins with "番号", 20 entries.
std::string IndexText(const char* host) {
  std::string text = std::string(host) + "\r\n\x94\xD4\x8D\x86  name\r\n";  // 番号
  char line[64];
  for (int n = 1; n <= 20; ++n) {
    std::snprintf(line, sizeof line, "%c%2d  TOPIC%02d                     %6d  94/03/%02d\r\n",
                  n % 7 == 1 ? '*' : ' ', n, n, n * 37 % 1000, 1 + n % 12);
    text += line;
  }
  return text;
}

// Capture file suffixes for number n (1 to 20): message "_", title "%", library "#" logs, and
// "~", "&", "$" for 11 to 20; the digit 10 is written "A".
std::string Suffix(char kind, int n) {
  char c = kind;
  if (n > 10) c = kind == '_' ? '~' : kind == '%' ? '&' : '$';
  int digit = n > 10 ? n - 10 : n;
  return std::string(1, c) + (digit == 10 ? std::string("A") : std::to_string(digit));
}

struct Browser {
  explicit Browser(bool split)
      : console(mem), screen(console), keyboard(keys, mem), st(dos, screen, keyboard, nullptr) {
    dos.AddDrive('A');
    dos.AddFile("A:\\QIV.CFG", ConfigText(split));
    const std::string capture(520, 'x');
    for (int h = 1; h <= kHosts; ++h) {
      char host[8];
      std::snprintf(host, sizeof host, "HOST%02d", h);
      const std::string dir = std::string("A:\\LOG\\") + host;
      const auto when = static_cast<std::uint32_t>((14 << 25) | (3 << 21) | (h % 28 + 1) << 16);
      dos.AddDir(dir);
      dos.AddFile(dir + "_", IndexText(host), when);
      dos.AddFile(dir + "#", IndexText(host), when);
      for (int n = 1; n <= 20; ++n) {
        for (char kind : {'_', '%', '#'}) {
          dos.AddFile(dir + "\\" + host + Suffix(kind, n), capture,
                      when + static_cast<unsigned>(n));
        }
      }
    }
    dos.SetCurrent("A:\\");

    // The run's own start-up, with the archive's configuration named on the command line.
    const StatusOr<std::optional<int>> started = StartUp(st, {"/cA:\\QIV.CFG"}, RunHooks{});
    configured = started.ok() && !started->has_value();
    st.loop.need_full_redraw = true;
    Redraw();
  }

  // One key as the main loop takes it: the key and its action, then the redraw it asked for.
  void HandleKey() {
    HandleOneKey(st);
    Redraw();
    dos_calls += static_cast<double>(dos.calls.size());
    dos.calls.clear();
  }

  void Redraw() {
    LoopState& l = st.loop;
    const bool log_pane = l.log_pane_shown && !l.log_update_deferred;
    if (l.need_full_redraw) DrawDirPane(st);
    if ((l.need_full_redraw || l.need_log_rebuild) && log_pane) PaginateLogList(st);
    if ((l.need_full_redraw || l.need_log_rebuild || l.need_log_redraw) && log_pane) {
      DrawLogPane(st);
    }
    l.need_full_redraw = l.need_log_rebuild = l.need_log_redraw = false;
  }

  MemoryDos dos;
  Pc98Memory mem;
  Console console;
  Screen screen;
  RepeatingKeys keys;
  Keyboard keyboard;
  State st;
  bool configured = false;
  double dos_calls = 0;
};

// Runs `Browser::HandleKey` on the keys typed in turn; `check` says after one round of them
// whether the keys did what the benchmark is named for.
template <typename Check>
void RunKeys(benchmark::State& state, Browser& b, std::vector<KeyEvent> keys, Check check) {
  if (!b.configured) {
    state.SkipWithError("the configuration was not read");
    return;
  }
  const std::size_t round = keys.size();
  b.keys.Type(std::move(keys));
  for (std::size_t i = 0; i < round; ++i) {
    b.HandleKey();
    if (i == 0 && !check(b)) {
      state.SkipWithError("the first key did not do what this benchmark measures");
      return;
    }
  }
  b.dos_calls = 0;
  for (auto _ : state) {
    b.HandleKey();
    benchmark::DoNotOptimize(b.mem.vram_attrs.data());
  }
  state.counters["dos_calls"] = benchmark::Counter(b.dos_calls, benchmark::Counter::kAvgIterations);
}

// Directory mode: the cursor between the first two directories of the page.
void BM_DirectoryModeCursorMove(benchmark::State& state) {
  Browser b(false);
  RunKeys(state, b, {Key(kRight), Key(kLeft)}, [](const Browser& x) {
    return x.st.loop.dir_cursor == 2 && x.st.loop.dir_page == 1 && !x.st.loop.log_pane_shown;
  });
}

// Log mode (the pane opened with RET): the log cursor between the first two entries.
void BM_LogModeCursorMove(benchmark::State& state) {
  Browser b(false);
  b.keys.Type({Key(kRet)});
  b.HandleKey();
  RunKeys(state, b, {Key(kDown), Key(kUp)}, [](const Browser& x) {
    return !x.st.loop.dir_focus && x.st.logs.count == 20 && x.st.loop.log_cursor == 2 &&
           x.st.loop.log_page == 1;
  });
}

// Split mode: the directory cursor between the first two directories; every move rebuilds the
// log list below it (index file, 40 capture probes) and redraws the log pane.
void BM_SplitModeDirectoryMove(benchmark::State& state) {
  Browser b(true);
  RunKeys(state, b, {Key(kRight), Key(kLeft)}, [](const Browser& x) {
    return x.st.loop.dir_cursor == 2 && x.st.logs.count == 20 && x.st.logs.file_count > 0 &&
           x.st.logs.selected_dir_path == "A:\\LOG\\HOST02";
  });
}

// Split mode: the log cursor (CTRL+arrows) between the first two entries; no rebuild.
void BM_SplitModeLogCursorMove(benchmark::State& state) {
  Browser b(true);
  RunKeys(state, b, {Key(kDown, kCtrl), Key(kUp, kCtrl)},
          [](const Browser& x) { return x.st.loop.dir_cursor == 1 && x.st.loop.log_cursor == 2; });
}

BENCHMARK(BM_DirectoryModeCursorMove);
BENCHMARK(BM_LogModeCursorMove);
BENCHMARK(BM_SplitModeDirectoryMove)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SplitModeLogCursorMove);

}  // namespace
}  // namespace qiv

BENCHMARK_MAIN();
