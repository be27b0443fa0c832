/*
 * Fills the shared State at the start of a run and puts the keys and the directory back at its
 * end. CaptureStartState has to come before ParseCommandLine, because a bad switch there throws to
 * the usage screen, which prints the program name recorded by the former. ComputeScreenLayout
 * reads the key-line and status-line settings, so it belongs after the configuration is loaded.
 * RestoreAtExit relies on the recorded start directory and on editing keys saved before
 * CaptureStartState is called.
 */
#include "control/startup.h"

#include "platform/errors.h"
#include "textutil/textutil.h"

namespace qiv {

namespace {

// "ｱﾄﾞﾚｽ指定違うです !!": the r switch is not of the form /rSSSS:OOOO.
constexpr std::string_view kBadAddress =
    "\xB1\xC4\xDE\xDA\xBD\x8Ew\x92\xE8\x88\xE1\x82\xA4\x82\xC5\x82\xB7 !!";

// A group of four bytes read as hexadecimal from its leading hex digits (upper case only, since
// the argument was upper-cased): "12G4" gives 12h, a group that starts with another byte 0.
std::uint16_t HexGroup(std::string_view g) {
  std::uint16_t v = 0;
  for (char c : g) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      break;
    }
    // Each digit shifts the value up by four bits: "1A2F" goes 1, 1Ah, 1A2h, 1A2Fh. Four digits
    // reach FFFFh at most, so the cast loses nothing.
    v = static_cast<std::uint16_t>(v * 16 + d);
  }
  return v;
}

void ChangeOrFail(State& st, std::string_view dir) {
  if (!st.dos.ChangeDir(dir)) {
    throw RunTimeError{kErrPathNotFound, "cannot change back to the directory", std::string(dir)};
  }
}

}  // namespace

Status CaptureStartState(State& st) {
  // The step holds a reference, so the State must outlive the exit chain.
  st.exit.Register([&st] { RestoreAtExit(st); });
  std::optional<Str67> cur = st.dos.CurrentDir(0);
  if (!cur) return Status::Error(kErrInvalidDrive, "cannot read the current directory");
  StartState& s = st.start;
  s.start_dir.Clear();
  // Drive 1 is A, so drive 3 with the directory LOG gives C:\LOG.
  s.start_dir += static_cast<char>('A' + st.dos.CurrentDrive() - 1);
  s.start_dir += ":\\";
  s.start_dir += cur->view();
  s.start_dir_prefix = s.start_dir;
  if (s.start_dir_prefix.back() != '\\') s.start_dir_prefix += '\\';
  s.log_drive_start_dir.Clear();
  PathParts parts = SplitPath(st.dos.ProgramPath());
  s.program_dir = parts.dir;
  s.program_name = parts.name;
  s.program_ext = parts.ext;
  return Status();
}

void ParseCommandLine(State& st, const std::vector<std::string>& args) {
  StartState& s = st.start;
  st.cfg.settings.cmd_log_dir.Clear();
  s.cmd_cfg_file.Clear();
  s.return_seg = 0;
  s.return_ofs = 0;

  // The words of the command tail: any byte of code 32 or less separates words, no quoting.
  std::vector<std::string_view> words;
  // The views point into args, which must stay unchanged while they are used.
  for (const std::string& a : args) {
    std::size_t i = 0;
    while (i < a.size()) {
      while (i < a.size() && ByteAt(a, i) <= 32) ++i;
      std::size_t start = i;
      while (i < a.size() && ByteAt(a, i) > 32) ++i;
      if (i > start) words.push_back(std::string_view(a).substr(start, i - start));
    }
  }

  for (std::string_view w : words) {
    // Upper-casing goes word by word; a word longer than a counted string is cut here, which no
    // switch needs and no field can hold.
    Str255 arg = UpperCaseText(w);
    std::string_view a = arg.view();
    if (a[0] == '/' || a[0] == '-') {
      // A lone "/" or "-" has no letter for the switch below to read.
      if (a.size() == 1) continue;
      switch (a[1]) {
        case 'C':
          s.cmd_cfg_file = a.substr(2);
          break;
        case 'R':
          // The length 11 is /R, four digits, a colon at index 6 and four digits, which keeps both
          // substr calls in range.
          if (a.size() != 11 || a[6] != ':') ShowUsageAndExit(kBadAddress);
          s.return_seg = HexGroup(a.substr(2, 4));
          s.return_ofs = HexGroup(a.substr(7, 4));
          // The length is given because a view made from the literal alone would stop at the zero
          // byte and be empty.
          if (s.ReturnInForce()) WriteReturnBuffer(st, std::string_view("\0", 1));
          break;
        case '?':
          ShowUsageAndExit("");
        default:
          break;
      }
      continue;
    }
    // The last such word wins. In "/c my.cfg" the space makes MY.CFG a word of its own, so it
    // lands here.
    st.cfg.settings.cmd_log_dir = a;
  }
}

std::string UsageText(std::string_view program_name, std::string_view message) {
  std::string out;
  auto line = [&out](std::string_view t) {
    out.append(t);
    out.push_back('\n');
  };
  if (!message.empty()) line(message);
  line("");
  line(Cat({program_name, " ver ", kVersion, " for ", "PC98"}));
  line(Cat({"Usage : ", program_name, " [<LogDir>] [/c<CfgFile>] ", "[/r<Seg>:<Ofs>]"}));
  line("");
  line(" LogDir  : \xDB\xB8\xDE\xC3\xDE\xA8\xDA\xB8\xC4\xD8");  // ﾛｸﾞﾃﾞｨﾚｸﾄﾘ
  line(" CfgFile : \xB6\xBD\xC0\xCF\xB2\xBD\xDE\xCC\xA7\xB2\xD9");  // ｶｽﾀﾏｲｽﾞﾌｧｲﾙ
  // 親ﾌﾟﾛｾｽにﾊﾟｽ名を返すｱﾄﾞﾚｽ (xxxx:xxxx)
  line(
      " Seg:Ofs : \x90"
      "e\xCC\xDF\xDB\xBE\xBD\x82\xC9\xCA\xDF\xBD\x96\xBC\x82\xF0\x95\xD4\x82\xB7\xB1\xC4\xDE\xDA"
      "\xBD (xxxx:xxxx)");
  return out;
}

void ComputeScreenLayout(State& st) {
  const Settings& set = st.cfg.settings;
  st.screen.SetScreenMode(set.key_line ? (modeLines25 | modeKeyLineOn)
                                       : (modeLines25 | modeKeyLineOff));
  // Asked after the mode is set; the high byte is the last row and the low byte the last column,
  // counted from 0. 184Fh gives 25 rows and 80 columns, hence (80 - 5) / 9 = 8 directory columns.
  std::uint16_t limits = st.screen.ScreenLimits();
  Layout& l = st.layout;
  l.screen_bottom = static_cast<std::uint8_t>((limits >> 8) + 1);
  l.screen_right = static_cast<std::uint8_t>((limits & 0xFF) + 1);
  l.dir_columns = static_cast<std::uint8_t>((l.screen_right - 5) / 9);
  l.dir_rows_max = static_cast<std::uint8_t>(l.screen_bottom - (set.status_line ? 5 : 4));
  l.log_bottom = static_cast<std::uint8_t>(l.screen_bottom - (set.status_line ? 1 : 0));
  st.screen.SetCursorForm(curHide | curSteady);
  st.screen.SetAttribute(kWhiteAttribute);
}

void RestoreAtExit(State& st) {
  st.keyboard.RestoreFunctionKeys();
  st.keyboard.SetEditKeys(st.keyboard.saved_edit_keys);
  // Quitting with "stay" keeps the directory reached, but the keys above are restored either way.
  if (st.loop.current_action == actQuitStay) return;
  if (!st.start.log_drive_start_dir.empty()) ChangeOrFail(st, st.start.log_drive_start_dir);
  ChangeOrFail(st, st.start.start_dir);
}

}  // namespace qiv
