// Fuzzes the configuration file reader: arbitrary contents of a configuration file on an
// in-memory drive, read by ReadConfigFile (line reader, UTF-8 check, block rules, parsers,
// function-key labels).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/config.h"
#include "doubles/memory_dos.h"
#include "platform/errors.h"

namespace {

class NoKeys : public qiv::KeySource {
 public:
  qiv::KeyEvent WaitKey() override { return qiv::KeyEvent{}; }
  bool KeyWaiting() override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first byte chooses whether the block starts at once, so that most inputs reach the
  // parsers; the rest is the file.
  std::string contents;
  if (!input.empty() && (input[0] & 1) != 0) contents = "!QIVF\r\n";
  if (!input.empty()) contents.append(input.substr(1));

  qiv::MemoryDos dos;
  dos.AddDrive('A');
  dos.SetCurrent("A:\\CFG");
  dos.SetEnvironment({"LOGS=c:\\log", "SEMI=a;b", "BIG=" + std::string(255, 'v')});
  dos.AddFile("A:\\CFG\\QIV.CFG", contents);
  qiv::Pc98Memory mem;
  NoKeys keys;
  qiv::Keyboard keyboard(keys, mem);
  qiv::Configuration cfg;

  const qiv::StatusOr<bool> read = qiv::ReadConfigFile("QIV.CFG", dos, keyboard, cfg);
  if (!read.ok() || !*read) __builtin_trap();
  if (cfg.config_path.view() != "A:\\CFG\\QIV.CFG") __builtin_trap();
  std::string listing = qiv::DescribeConfiguration(cfg, "A:\\LOG");
  if (listing.empty()) __builtin_trap();
  return 0;
}
