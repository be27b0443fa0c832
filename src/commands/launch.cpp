#include "commands/launch.h"

#include <algorithm>
#include <array>
#include <string>

#include "commands/commands.h"
#include "commands/parent_return.h"
#include "platform/encoding.h"
#include "platform/errors.h"
#include "textutil/textutil.h"

namespace qiv {
namespace {

constexpr std::size_t kCommandMax = 127;

// "EXIT(SHIFT+F･10)で," ProgramName "に戻るです": how to come back from the shell.
constexpr std::string_view kShellHead =
    "EXIT(SHIFT+F\xA5"
    "10)\x82\xC5,";
constexpr std::string_view kShellTail = "\x82\xC9\x96\xDF\x82\xE9\x82\xC5\x82\xB7";

// The host area of a host parent, as offsets from the start of its PSP.
constexpr std::uint32_t kTailLength = 0x80;
constexpr std::uint32_t kSignatureLength = 0x110;
constexpr std::uint32_t kRunEntry = 0x120;
constexpr std::uint32_t kOwnPsp = 0x122;
constexpr std::uint32_t kBlockSize = 0x124;
constexpr std::string_view kHostSignature = "QIVF  !!";

std::uint32_t At(std::uint16_t seg, std::uint32_t ofs) {
  return static_cast<std::uint32_t>(seg) * 16u + ofs;
}

std::string Word(std::uint16_t w) {
  return {static_cast<char>(w & 0xFF), static_cast<char>(w >> 8)};
}

}  // namespace

bool HostPresent(ParentMemory& memory, std::uint16_t parent_psp) {
  std::array<char, 9> area{};
  if (!memory.Read(At(parent_psp, kSignatureLength), area.data(), area.size())) return false;
  return area[0] == 8 && std::string_view(area.data() + 1, 8) == kHostSignature;
}

void PassToHost(ParentMemory& memory, std::uint16_t parent_psp, std::uint16_t own_psp,
                std::uint16_t block_size, std::string_view tail) {
  memory.Write(At(parent_psp, kOwnPsp), Word(own_psp));
  memory.Write(At(parent_psp, kBlockSize), Word(block_size));
  std::string bytes(1, static_cast<char>(tail.size()));
  bytes += tail;
  bytes.push_back('\r');
  memory.Write(At(parent_psp, kTailLength), bytes);
}

namespace {

// Whether the command goes to a host parent rather than to the interpreter.
bool HostTakesIt(State& st, const ProcessFacts& f) {
  return st.parent != nullptr && f.parent_psp != 0 && f.host_call &&
         HostPresent(*st.parent, f.parent_psp);
}

}  // namespace

void SayOnBottomRow(State& st, std::string_view text) {
  const std::uint8_t row = st.layout.screen_bottom;
  st.screen.SetAttribute(st.cfg.settings.Attr(AttrInputLine));
  st.screen.ClearLine(row);
  st.screen.WriteAt(2, row, text.substr(0, std::min<std::size_t>(text.size(), 78)));
  st.screen.SetAttribute(kWhiteAttribute);
}

std::string TooLongMessage(char macro) {
  return std::string("Not run: the command passes 127 bytes inside $") + macro;
}

std::string LaunchCommand(State& st, std::string_view tail, const std::vector<TextSpan>& inserted) {
  if (st.launcher == nullptr) return {};
  const ProcessFacts f = st.launcher->Facts();
  if (HostTakesIt(st, f)) {
    PassToHost(*st.parent, f.parent_psp, f.own_psp, f.block_size, tail);
    char entry[2] = {0, 0};
    st.parent->Read(At(f.parent_psp, kRunEntry), entry, 2);
    const std::uint16_t ofs = static_cast<std::uint16_t>(static_cast<std::uint8_t>(entry[0]) |
                                                         static_cast<std::uint8_t>(entry[1]) << 8);
    switch (st.launcher->CallHost(f.parent_psp, ofs)) {
      case HostCall::kReturned:
        return {};
      case HostCall::kGivenUp:
        return "The host's run of the command was given up";
      case HostCall::kTimedOut:
        return "The host did not answer in time: the command was given up";
      case HostCall::kTooLong:
        return "The host answered with too much and no RET: the command was given up";
      case HostCall::kNoHost:
        break;  // nobody there: the interpreter runs it, as without a host
    }
  }
  const std::string why = st.launcher->Refusal(tail, inserted);
  if (!why.empty()) return Utf8ToSjis(why);
  st.launcher->RunInterpreter(tail, inserted);
  return {};
}

namespace {

// A command that would not run as written is not run at all: the bottom row says why (an
// inserted text cut by the 127-byte limit, or what the launcher refuses).
bool Refused(State& st) {
  const CommandRun& c = st.cmd;
  const std::string tail(Cat({"/C ", c.command_line.view()}).view().substr(0, kCommandMax));
  std::vector<TextSpan> spans;
  for (const TextSpan& s : c.inserted) {
    if (s.end + 3 > kCommandMax) {
      SayOnBottomRow(st, TooLongMessage(s.macro));
      return true;
    }
    spans.push_back({s.begin + 3, s.end + 3, s.macro});
  }
  if (st.launcher != nullptr && !HostTakesIt(st, st.launcher->Facts())) {
    const std::string why = st.launcher->Refusal(tail, spans);
    if (!why.empty()) {
      SayOnBottomRow(st, Utf8ToSjis(why));
      return true;
    }
  }
  return false;
}

}  // namespace

Redraw RunCommandLine(State& st) {
  CommandRun& c = st.cmd;
  Screen& screen = st.screen;
  if (st.loop.current_action != actShell && Refused(st)) return Redraw::kNone;
  // 1 to 3: the screen cleared and handed back in the user's mode, with the user's key texts.
  screen.ClearScreen();
  screen.SetScreenMode(screen.ModeAtStart());
  if (st.terminal) st.terminal->HandBack();
  st.keyboard.RestoreFunctionKeys();
  // 4: the echo line, or how to come back from the shell.
  std::vector<TextSpan> spans;
  if (st.loop.current_action == actShell) {
    c.command_line.Clear();
    c.wait_after_run = false;
    st.keyboard.SetFunctionKey(20, " EXIT \r");
    EndRunOnError(st.dos.WriteStdout(
        Cat({kShellHead, st.start.program_name.view(), kShellTail, "\n"}).view()));
  } else {
    std::string echo(st.logs.selected_dir_path.view());
    echo += '>';
    echo += c.command_line.view();
    echo += '\n';
    EndRunOnError(st.dos.WriteStdout(echo));
    c.command_line = Cat({"/C ", c.command_line.view()}).view().substr(0, kCommandMax);
    for (const TextSpan& s : c.inserted) {
      const std::size_t b = std::min(s.begin + 3, c.command_line.size());
      const std::size_t e = std::min(s.end + 3, c.command_line.size());
      if (e > b) spans.push_back({b, e, s.macro});
    }
  }
  // 5 to 7: the program, its output below the echo line.
  screen.SetCursorForm(curShow);
  screen.SetCursorPos(1, 2);
  c.notice = LaunchCommand(st, c.command_line.view(), spans);
  screen.SetCursorForm(curHide);
  // 8 to 11: the key wait, then the system's labels, mode and terminal back.
  if (c.wait_after_run) WaitAnyKey(st);
  st.keyboard.SetFunctionKeys(st.cfg.fn_key_labels);
  screen.SetScreenMode(screen.CurrentMode());
  // A terminal that cannot be taken back ends the run.
  if (st.terminal) EndRunOnError(st.terminal->Take());
  screen.SetCursorForm(curHide);
  // 12: the directory pane's keys redraw the whole screen, the log pane's their pane.
  return st.loop.dir_focus ? Redraw::kAll : Redraw::kLogPage;
}

Redraw RunShell(State& st) {
  return RunCommandLine(st);
}

}  // namespace qiv
