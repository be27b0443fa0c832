/*
 * Turns a real-mode segment and offset into a linear address and writes there through st.parent,
 * and ends the run by throwing ProgramExit, so a caller of ReturnPathToParent never gets control
 * back.
 */
#include "commands/parent_return.h"

#include <string>

#include "platform/errors.h"

namespace qiv {

void WriteReturnBuffer(State& st, std::string_view bytes) {
  // A segment counts 16-byte units: 1234h:0010h gives 12340h + 10h = 12350h.
  const std::uint32_t linear =
      static_cast<std::uint32_t>(st.start.return_seg) * 16u + st.start.return_ofs;
  if (st.parent && st.parent->Write(linear, bytes)) return;
  if (!st.start.parent_warned) {
    st.start.parent_warned = true;
    st.dos.WriteStderr(
        "qiv98: the return address cannot be written (set QIV98_PARENT_MEMORY to a writable "
        "file); going on without it\n");
  }
}

void ReturnPathToParent(State& st, std::string_view path) {
  std::string bytes(path.substr(0, 79));
  bytes.push_back('\0');
  WriteReturnBuffer(st, bytes);
  throw ProgramExit{0};
}

void WaitAnyKey(State& st) {
  st.screen.SetAttribute(st.cfg.settings.Attr(AttrPrompt));
  st.screen.WriteAt(67, st.layout.screen_bottom, "Hit anykey !!");
  st.keyboard.ReadKeyCode();
  st.screen.SetAttribute(kWhiteAttribute);
}

}  // namespace qiv
