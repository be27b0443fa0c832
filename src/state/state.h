// The state of one run: every record the subsystems share, and the platform they reach it by.
//
// One State is made at start and passed to the subsystems; nothing of a run lives anywhere else.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "config/records.h"
#include "keyboard/keyboard.h"
#include "platform/dos.h"
#include "platform/launcher.h"
#include "platform/parent_memory.h"
#include "platform/terminal_control.h"
#include "screen/screen.h"
#include "state/exit_chain.h"
#include "state/lists.h"
#include "textutil/counted_str.h"

namespace qiv {

// Start-up values, set once.
struct StartState {
  Str67 start_dir;            // StartDir, such as A:\WORK
  Str67 start_dir_prefix;     // StartDirPrefix, with a final "\"
  Str67 log_drive_start_dir;  // LogDriveStartDir
  Str67 program_dir;          // ProgramDir, with its final "\"
  Str8 program_name;          // ProgramName
  Str4 program_ext;           // ProgramExt
  Str79 cmd_cfg_file;         // CmdCfgFile
  std::uint16_t return_seg = 0;
  std::uint16_t return_ofs = 0;
  bool parent_warned = false;  // the parent memory could not be written (said once)

  bool ReturnInForce() const { return return_seg != 0 && return_ofs != 0; }
};

// Screen layout values shared by the panes.
struct Layout {
  std::uint8_t screen_right = 80;
  std::uint8_t screen_bottom = 25;
  std::uint8_t dir_columns = 8;
  std::uint8_t dir_rows_max = 21;
  std::uint8_t log_bottom = 25;
  std::uint8_t log_top = 1;
};

// What an action made stale, for the main loop to redraw, each more than the one before (so two
// asks join as the larger, std::max); the main loop itself sees a cursor that moved. kQuit ends
// the main loop.
enum class Redraw : std::uint8_t { kNone, kLogPage, kLogList, kAll, kQuit };

// Main-loop state: cursors, pages, focus and redraw flags.
struct LoopState {
  std::int16_t dir_cursor = 1;
  std::int16_t prev_dir_cursor = 1;
  std::int16_t dir_page = 1;
  std::int16_t dir_page_count = 1;
  std::int16_t log_cursor = 1;
  std::int16_t prev_log_cursor = 1;
  std::int16_t log_page = 1;
  std::int16_t log_page_count = 1;
  ActionCode current_action = actNone;
  bool dir_focus = true;
  bool log_pane_shown = false;
  bool quit_requested = false;
  bool need_full_redraw = false;
  bool need_log_rebuild = false;
  bool need_log_redraw = false;
  bool log_update_deferred = true;
  bool keep_log_list = true;
  bool keep_log_cursor = false;
};

// One user command: the selection it acts on, the expanded line and the flags of its run.
struct CommandRun {
  Str79 selected_path;             // SelectedPath
  Str127 command_line;             // CommandLine
  bool wait_after_run = false;     // WaitAfterRun ("$K")
  bool edit_before_run = false;    // EditBeforeRun ("$E")
  int edit_cursor = 0;             // EditCursor ("$_"), 0 = after the end
  std::vector<TextSpan> inserted;  // the bytes of CommandLine that the macros inserted
  // The expansion's cut to its limits fell inside (or before) an inserted text: the command
  // would act on another file than the one named, so it is not run.
  char cut_macro = 0;
  // Why the last command did not run or was given up, for the bottom row once the screen is
  // drawn again (empty: nothing to say).
  std::string notice;
};

struct State {
  State(Dos& d, Screen& s, Keyboard& k, ParentMemory* p)
      : dos(d), screen(s), keyboard(k), parent(p) {}

  // The platform.
  Dos& dos;
  Screen& screen;
  Keyboard& keyboard;
  ParentMemory* parent;                 // null when no parent memory is reachable
  Launcher* launcher = nullptr;         // null: no program can be run
  TerminalControl* terminal = nullptr;  // null: nobody to hand the terminal to

  ExitChain exit;
  StartState start;
  Configuration cfg;
  Layout layout;
  Str67 log_dir;  // LogDir, with its final "\"
  DirList dirs;
  LogList logs;
  LoopState loop;
  CommandRun cmd;
  // MenuImage: the screen while the command menu is open; made when the menu first opens, so
  // that a run without the menu does not carry its 15 KiB.
  std::unique_ptr<ScreenImage> menu_image;
};

}  // namespace qiv
