// What the main loop does with the actions that the association lookup and the command menu
// give back: it dispatches them in place of the key's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "control/main_loop.h"
#include "control/startup.h"
#include "control/system.h"
#include "dirpane/dir_list.h"
#include "dirpane/dirpane.h"
#include "fixture.h"
#include "logpane/log_list.h"
#include "logpane/logpane.h"

namespace qiv {
namespace {

constexpr std::uint8_t kEsc = kScanEsc, kRet = kScanRet, kSpc = kScanSpace, kQ = 0x10, kU = 0x16;

// A log directory with HOSTA (one conference) and HOSTC (plain files).
struct Archive : testing::Fixture {
  Archive() {
    dos.AddDir("A:\\LOG\\HOSTA");
    dos.AddFile("A:\\LOG\\HOSTA_", "\x94\xD4\x8D\x86\r\n 1 one\r\n");
    dos.AddFile("A:\\LOG\\HOSTA\\HOSTA_1", "x");
    dos.AddDir("A:\\LOG\\HOSTC");
    dos.AddFile("A:\\LOG\\HOSTC\\ABCDEFGH.TXT", "x");
    dos.AddFile("A:\\LOG\\HOSTC\\NOTE", "x");
    Settings& s = st.cfg.settings;
    s.dir_masks.count = 1;
    s.dir_masks.mask[0] = "HOST*";
    s.file_masks.count = 1;
    s.file_masks.mask[0] = "*.*";
    s.sort_dirs = 1;
    st.cfg.keys.normal[kRet] = actOpen;
    st.cfg.keys.normal[kSpc] = actOpenAlt;
    st.cfg.keys.normal[kU] = actCommandMenu;
  }
  void Rules(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) ParseConfigLine(l, {}, st.cfg);
  }
  // Log mode on directory `dir` (from 1), its list built and drawn.
  void Open(int dir) {
    Start();
    st.loop.dir_cursor = static_cast<std::int16_t>(dir);
    OpenLogPane(st, lmConference);
    st.loop.log_update_deferred = false;
    st.loop.keep_log_list = false;
    PaginateLogList(st);
    DrawLogPane(st);
  }
};

struct Launch : ::testing::Test, Archive {};

// RET and SPC on a file in log mode dispatch the rule's action in place of their own.
TEST_F(Launch, MainLoopDispatchesTheRuleActionInPlaceOfOpen) {
  Rules({"<*.TXT> &L #G", "<NOTE> #@ #@"});
  Open(2);
  keys.Push(kRet);
  HandleOneKey(st);
  EXPECT_EQ(st.loop.current_action, 48 + 11);  // the user command &L ran in its place
  EXPECT_TRUE(st.loop.keep_log_cursor);
  EXPECT_FALSE(st.loop.dir_focus);

  keys.Push(kSpc);
  HandleOneKey(st);
  EXPECT_EQ(st.loop.current_action, actToggleCase);
  EXPECT_EQ(st.cfg.settings.upper_case_names, 1);

  st.loop.log_cursor = 2;  // NOTE: its rule names no action, so nothing happens
  st.loop.need_full_redraw = st.loop.need_log_rebuild = st.loop.need_log_redraw = false;
  keys.Push(kRet);
  HandleOneKey(st);
  EXPECT_EQ(st.loop.current_action, actNone);
  EXPECT_FALSE(st.loop.need_full_redraw || st.loop.need_log_rebuild || st.loop.need_log_redraw);
  EXPECT_FALSE(st.loop.dir_focus);
}

// What a user command asks to be redrawn after its run becomes the main loop's flags: the log
// pane after a run from it, the whole screen from the directory pane or with "$S", the log pane
// after an edit given up with ESC.
TEST_F(Launch, ACommandsRedrawReachesTheMainLoop) {
  struct Case {
    const char* command;
    bool log_mode;
    bool full, log;
  } cases[] = {
      {"X $C", true, false, true},
      {"X $C$S", true, true, false},
      {"X $C", false, true, false},
      {"X $C$S$E", true, false, true},
  };
  for (const Case& c : cases) {
    Archive f;
    f.st.cfg.keys.normal[kQ] = actUserFirst;
    f.Rules({std::string("&0 ") + c.command});
    if (c.log_mode) {
      f.Open(2);
    } else {
      f.Start();
    }
    f.st.loop.need_full_redraw = f.st.loop.need_log_rebuild = f.st.loop.need_log_redraw = false;
    f.keys.Push(kQ);
    f.keys.Push(kEsc);  // ends the edit of the last case
    HandleOneKey(f.st);
    EXPECT_EQ(f.st.loop.need_full_redraw, c.full) << c.command << " " << c.log_mode;
    EXPECT_EQ(f.st.loop.need_log_redraw, c.log) << c.command << " " << c.log_mode;
    EXPECT_FALSE(f.st.loop.need_log_rebuild) << c.command;
  }
}

// In the main loop, the menu's choice is dispatched like a key bound to the command.
TEST_F(Launch, MenuChoiceByKeyLetterOnAnotherPage) {
  st.cfg.settings.split_layout = 1;
  st.cfg.settings.dir_rows = 15;  // a low log pane: pages of a few rows
  for (int i = 0; i < 36; ++i) st.cfg.commands.Edit(static_cast<std::size_t>(i)).command = "C";
  Start();
  DrawDirPane(st);
  PaginateLogList(st);
  DrawLogPane(st);
  keys.Push(kU);
  keys.Push(kQ);
  HandleOneKey(st);
  EXPECT_EQ(st.loop.current_action, 48 + ('Q' - 'A'));
  EXPECT_TRUE(st.loop.keep_log_cursor);

  keys.Push(kU);
  keys.Push(kEsc);  // closes the menu; the main loop then does nothing
  HandleOneKey(st);
  EXPECT_EQ(st.loop.current_action, actNone);
  EXPECT_FALSE(st.loop.quit_requested);
}

}  // namespace
}  // namespace qiv
