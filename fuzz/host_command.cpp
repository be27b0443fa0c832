// Fuzzes the host command made from a DOS command line: arbitrary shell text of the user's with
// arbitrary inserted spans (the first bytes of the input give them) and paths on a mounted A:.
// Besides running clean, no inserted text may reach the shell's text: the script holds none of
// its bytes but references, and a line that is all inserted text is one reference to exactly
// that text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/encoding.h"
#include "platform/posix/host_command.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::string_view line(reinterpret_cast<const char*>(data) + 4, size - 4);
  std::vector<qiv::TextSpan> spans;
  if (!line.empty()) {
    for (int k = 0; k < 2; ++k) {
      std::size_t a = data[2 * k] % (line.size() + 1);
      std::size_t b = data[2 * k + 1] % (line.size() + 1);
      if (a > b) std::swap(a, b);
      spans.push_back({a, b, 'C'});
    }
  }
  auto host_path = [](std::string_view dos) -> qiv::StatusOr<std::string> {
    if (dos.size() < 3 || (dos[0] != 'A' && dos[0] != 'a')) return std::string();
    return "/mnt/a/" + std::string(dos.substr(3));
  };
  const qiv::HostCommand mixed = qiv::HostCommandLine(line, spans, host_path);
  if (!mixed.refusal.empty() && !mixed.script.empty()) __builtin_trap();

  // All of it inserted, no paths: one reference to one value, the text itself.
  const qiv::HostCommand all = qiv::HostCommandLine(line, {{0, line.size(), 'C'}}, nullptr);
  if (!line.empty()) {
    std::string want = qiv::SjisToUtf8(line);
    if (want[0] == '-') want.insert(0, "./");
    if (all.script != "\"${QIV98_ARG1}\"" || all.values.size() != 1 || all.values[0] != want) {
      __builtin_trap();
    }
  }
  return 0;
}
