#include "control/main_loop.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "control/startup.h"
#include "control/system.h"
#include "dirpane/dir_list.h"
#include "dirpane/dirpane.h"
#include "fixture.h"
#include "logpane/logpane.h"

namespace qiv {
namespace {

constexpr std::uint8_t kEsc = kScanEsc, kRet = kScanRet, kUp = kScanUp, kDown = kScanDown,
                       kRight = kScanRight;

// A log directory of three hosts: HOSTA with an index and captures for 1 and 3, HOSTB with an
// index whose only entry has no file, HOSTC with plain files.
struct Browser : testing::Fixture {
  Browser() {
    dos.AddDir("A:\\LOG\\HOSTA");
    dos.AddFile("A:\\LOG\\HOSTA_", "header\r\n\x94\xD4\x8D\x86 title\r\n 1 one\r\n 2 two\r\n");
    dos.AddFile("A:\\LOG\\HOSTA\\HOSTA_1", "x");
    dos.AddFile("A:\\LOG\\HOSTA\\HOSTA%1", "x");
    dos.AddFile("A:\\LOG\\HOSTA\\HOSTA_3", "x");
    dos.AddDir("A:\\LOG\\HOSTB");
    dos.AddFile("A:\\LOG\\HOSTB_", "\x94\xD4\x8D\x86\r\n 5 five\r\n");
    dos.AddDir("A:\\LOG\\HOSTC");
    dos.AddFile("A:\\LOG\\HOSTC\\A.TXT", "x");
    dos.SetCurrent("A:\\");
    Settings& s = st.cfg.settings;
    s.dir_masks.count = 1;
    s.dir_masks.mask[0] = "HOST*";
    s.file_masks.count = 1;
    s.file_masks.mask[0] = "*.*";
    s.sort_dirs = 1;
    KeyMap& k = st.cfg.keys;
    k.normal[kUp] = actUp;
    k.normal[kDown] = actDown;
    k.normal[kRight] = actRight;
    k.shift[kRight] = actFastRight;
    k.normal[kRet] = actOpen;
  }
  // Runs the loop on the scripted keys; true when it ended by a quit (not by running out).
  bool Run() {
    try {
      MainLoop(st);
      return true;
    } catch (const ProgramExit&) {
      return false;
    }
  }
  int ChangeDirs() const {
    return static_cast<int>(std::count_if(
        dos.calls.begin(), dos.calls.end(),
        [](const std::string& c) { return c.rfind("ChangeDir A:\\LOG\\HOST", 0) == 0; }));
  }
};

TEST(KeyToAction, TablesByShiftStateAndFunctionKeys) {
  testing::Fixture f;
  KeyMap& k = f.st.cfg.keys;
  k.normal[0x1D] = actUp;
  k.shift[0x1D] = actDown;
  k.ctrl[0x1D] = actLeft;
  k.fn[0] = actShell;
  k.fn[10] = actRedraw;
  struct Case {
    std::uint8_t scan, shift;
    ActionCode want;
  } cases[] = {{0x1D, 0x00, actUp},     {0x1D, 0x01, actDown},  {0x1D, 0x11, actDown},
               {0x1D, 0x10, actLeft},   {0x62, 0x00, actShell}, {0x62, 0x10, actShell},
               {0x82, 0x00, actRedraw}, {0x00, 0x00, actQuit},  {0x60, 0x00, actNone},
               {0x92, 0x10, actNone},   {0x52, 0x00, actNone}};
  for (const Case& c : cases) {
    f.keys.Push(c.scan, c.shift);
    EXPECT_EQ(KeyToAction(f.st), c.want) << int(c.scan) << "/" << int(c.shift);
  }
}

TEST(MainLoop, WithoutBindingsOnlyEscQuits) {
  Browser b;
  b.st.cfg.keys.Reset();
  b.Start();
  b.keys.Push(kDown);
  b.keys.Push(kRet);
  b.keys.Push(kEsc, 0x01);  // SHIFT+ESC is unbound
  b.keys.Push(kEsc);
  EXPECT_TRUE(b.Run());
  EXPECT_EQ(b.st.loop.dir_cursor, 1);
}

TEST(MainLoop, OpenPutsTheLogCursorOnTheFirstEntryWithAFileAndEscGoesBack) {
  Browser b;
  b.Start();
  b.keys.Push(kRight);  // HOSTB: its only index entry has no file
  b.keys.Push(kRet);
  b.keys.Push(kEsc);  // back to directory mode
  b.keys.Push(kUp);   // no effect on the log list: the directory pane has the keys
  b.keys.Push(kEsc);  // quits
  EXPECT_TRUE(b.Run());
  EXPECT_TRUE(b.st.loop.dir_focus);
  EXPECT_FALSE(b.st.loop.log_pane_shown);
}

TEST(MainLoop, LogCursorStartsOnFirstFileEntry) {
  Browser b;
  b.st.cfg.keys.normal[0x1D] = actQuit;  // a key that closes the log pane
  b.Start();
  b.keys.Push(kRet);  // HOSTA: entries 1 (files), 2 (none), 3 (found by probing)
  b.keys.Push(kDown);
  EXPECT_FALSE(b.Run());
  EXPECT_EQ(b.st.logs.count, 3);
  EXPECT_EQ(b.st.loop.log_cursor, 3);  // entry 2 has no file and is skipped
  EXPECT_FALSE(b.st.loop.dir_focus);
}

TEST(MainLoop, SplitModeFastMovesDeferTheRebuildUntilTheNextKey) {
  Browser b;
  b.st.cfg.settings.split_layout = 1;
  b.Start();
  b.keys.Push(kRight, 0x01);  // fast: HOSTB
  b.keys.Push(kRight, 0x01);  // fast: HOSTC
  EXPECT_FALSE(b.Run());
  // Only the first list (HOSTA) was built; the fast moves read nothing.
  EXPECT_EQ(b.ChangeDirs(), 1);
  EXPECT_TRUE(b.st.loop.log_update_deferred);
  EXPECT_EQ(b.st.loop.dir_cursor, 3);

  Browser c;
  c.st.cfg.settings.split_layout = 1;
  c.Start();
  c.keys.Push(kRight, 0x01);
  c.keys.Push(kRight, 0x01);
  c.keys.Push(kRet);  // only brings the log pane back, with HOSTC's list
  EXPECT_FALSE(c.Run());
  EXPECT_EQ(c.ChangeDirs(), 2);
  EXPECT_FALSE(c.st.loop.log_update_deferred);
  EXPECT_EQ(c.st.logs.selected_dir_path, "A:\\LOG\\HOSTC");
}

TEST(MainLoop, SplitModeMoveWithinThePageRebuildsTheLogList) {
  Browser b;
  b.st.cfg.settings.split_layout = 1;
  b.Start();
  b.keys.Push(kRight);
  EXPECT_FALSE(b.Run());
  EXPECT_EQ(b.ChangeDirs(), 2);
  EXPECT_EQ(b.st.logs.selected_dir_path, "A:\\LOG\\HOSTB");
  EXPECT_EQ(b.st.logs.file_count, 0);
}

// One key in each arrangement: what it leaves in CurrentAction and which redraw it asks for.
TEST(HandleOneKey, DispatchByArrangement) {
  enum Mode { kSplit, kDirectory, kLog };
  struct Case {
    Mode mode;
    ActionCode action;
    ActionCode left;  // CurrentAction afterwards
    bool full, rebuild, quit;
  } cases[] = {
      {kDirectory, 28, actNone, false, false, false},  // #0..#9 have no action
      {kDirectory, 37, actNone, false, false, false},
      {kDirectory, actToggleTitles, actNone, false, false, false},
      {kDirectory, actToggleListMode, actNone, false, false, false},
      {kDirectory, actRedraw, actRedraw, true, false, false},
      {kDirectory, actQuitStay, actQuitStay, false, false, true},
      {kLog, actDirRowsLess, actNone, false, false, false},
      {kLog, actRedraw, actRedraw, false, true, false},
      {kLog, actQuit, actQuit, true, false, false},  // back to the directory pane
      {kLog, actToggleListMode, actToggleListMode, false, true, false},
      {kSplit, actRedraw, actRedraw, true, false, false},
      {kSplit, actToggleListMode, actToggleListMode, false, true, false},
      {kSplit, actQuit, actQuit, false, false, true},
  };
  for (const Case& c : cases) {
    Browser b;
    b.st.cfg.settings.split_layout = c.mode == kSplit;
    b.Start();
    if (c.mode == kLog) OpenLogPane(b.st, lmConference);
    b.st.loop.log_update_deferred = false;
    b.st.loop.need_full_redraw = b.st.loop.need_log_rebuild = false;
    b.st.cfg.keys.normal[0x2C] = c.action;  // the M key
    b.keys.Push(0x2C);
    HandleOneKey(b.st);
    EXPECT_EQ(b.st.loop.current_action, c.left) << int(c.action) << " in mode " << c.mode;
    EXPECT_EQ(b.st.loop.need_full_redraw, c.full) << int(c.action) << " in mode " << c.mode;
    EXPECT_EQ(b.st.loop.need_log_rebuild, c.rebuild) << int(c.action) << " in mode " << c.mode;
    EXPECT_EQ(b.st.loop.quit_requested, c.quit) << int(c.action) << " in mode " << c.mode;
  }
}

}  // namespace
}  // namespace qiv
