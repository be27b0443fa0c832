// A run's state over in-memory pieces with a recording launcher and terminal, for the command
// tests: a log directory A:\LOG with HOSTA (message and title logs of conference 2) and HOSTB.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "doubles/recording_launcher.h"
#include "doubles/run_fixture.h"

namespace qiv::testing {

// A parent's memory of 1 MiB in a string.
class BytesParentMemory : public ParentMemory {
 public:
  std::string bytes = std::string(1 << 20, '\0');
  bool Write(std::uint32_t linear, std::string_view b) override {
    if (linear + b.size() > bytes.size()) return false;
    bytes.replace(linear, b.size(), b);
    return true;
  }
  bool Read(std::uint32_t linear, char* out, std::size_t n) override {
    if (linear + n > bytes.size()) return false;
    std::memcpy(out, bytes.data() + linear, n);
    return true;
  }
  std::string At(std::uint16_t seg, std::uint16_t ofs, std::size_t n) const {
    return bytes.substr(static_cast<std::size_t>(seg) * 16 + ofs, n);
  }
};

struct CommandFixture : UserRun {
  CommandFixture() : launcher(&log), terminal(&log) {
    st.launcher = &launcher;
    st.terminal = &terminal;
    st.parent = &parent;
    st.log_dir = "A:\\LOG\\";
    st.start.program_name = "QIV98";
    st.dirs.count = 2;
    st.dirs.at(1).name = "HOSTA";
    st.dirs.at(2).name = "HOSTB";
    st.loop.dir_cursor = 2;
    st.logs.selected_dir_path = "A:\\LOG\\HOSTA";
    st.logs.count = 1;
    st.logs.file_count = 1;
    LogEntry& e = st.logs.at(1);
    e.has_log_file = 1;
    e.log_file.name = "HOSTA~2";
    e.has_title_file = 1;
    e.title_file.name = "HOSTA&2";
    st.loop.log_cursor = 1;
    st.loop.dir_focus = false;
    st.cfg.settings.upper_case_names = 1;
    st.cfg.config_path = "Z:\\QIV.CFG";
    screen.Start();
  }
  // Puts the command into slot 0 (&0) and makes it the current action.
  void Command(std::string_view c) {
    st.cfg.commands.Edit(0).command = c;
    st.loop.current_action = actUserFirst;
  }
  std::vector<std::string> log;
  RecordingLauncher launcher;
  RecordingTerminal terminal;
  BytesParentMemory parent;
};

}  // namespace qiv::testing
