// Fuzzes the host command made from a DOS command line: arbitrary shell text of the user's with
// arbitrary inserted spans (the first bytes of the input give them) and paths on a mounted A:.
// Besides running clean, a line that is all inserted text must come out as one single-quoted
// word of exactly that text.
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
      spans.push_back({a, b});
    }
  }
  auto host_path = [](std::string_view dos) -> std::string {
    if (dos.size() < 3 || (dos[0] != 'A' && dos[0] != 'a')) return {};
    return "/mnt/a/" + std::string(dos.substr(3));
  };
  (void)qiv::HostCommandLine(line, spans, host_path);

  // All of it inserted, no paths: one literal word.
  const std::string out = qiv::HostCommandLine(line, {{0, line.size()}}, nullptr);
  if (!line.empty()) {
    std::string want = "'";
    for (char c : qiv::SjisToUtf8(line)) {
      if (c == '\'') {
        want += "'\\''";
      } else {
        want.push_back(c);
      }
    }
    want += "'";
    if (out != want) __builtin_trap();
  }
  return 0;
}
