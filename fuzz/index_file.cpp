// Fuzzes the index-file reader with the probes: arbitrary contents of a conference or library
// index beside a host directory on an in-memory drive, read by BuildLogList (UTF-8 check, line
// reader, header mark, entry numbers, the probes of the capture files, the special entries, the
// companion and mask listings).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "doubles/run_fixture.h"
#include "logpane/log_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first byte chooses the list mode, a companion file and whether the index starts with its
  // header mark ("番号"), the second which capture files exist; the rest is the index file.
  const std::uint8_t mode = data[0];
  const std::uint8_t files = data[1];
  std::string contents = (mode & 4) != 0 ? "\x94\xD4\x8D\x86\r\n" : "";
  contents.append(reinterpret_cast<const char*>(data) + 2, size - 2);

  qiv::testing::RunPlatform run;  // drive A: in memory
  qiv::MemoryDos& dos = run.dos;
  dos.AddDir("A:\\LOG\\HOSTA");
  dos.SetCurrent("A:\\LOG");
  const bool library = (mode & 1) != 0;
  dos.AddFile(library ? "A:\\LOG\\HOSTA#" : "A:\\LOG\\HOSTA_", contents);
  static const char* const kCaptures[8] = {"HOSTA_1", "HOSTA%1", "HOSTA~2", "HOSTA&5",
                                           "HOSTA#3", "HOSTA$A", "HOSTA~B", "HOSTA_L"};
  for (int i = 0; i < 8; ++i) {
    if ((files >> i) & 1) {
      dos.AddFile(std::string("A:\\LOG\\HOSTA\\") + kCaptures[i], std::string(1u << i, 'x'),
                  0x5A210000u + static_cast<std::uint32_t>(i));
    }
  }
  if ((mode & 2) != 0) dos.AddFile("A:\\LOG\\HOSTA.IDX", contents.substr(0, 64));

  run.screen.Start();
  qiv::State& st = run.st;
  st.log_dir = "A:\\LOG\\";
  st.dirs.count = 1;
  st.dirs.at(1).name = "HOSTA";
  st.loop.dir_cursor = 1;
  st.cfg.settings.file_masks.count = 1;
  st.cfg.settings.file_masks.mask[0] = "*.*";
  st.cfg.settings.mesopt_masks.count = 1;
  st.cfg.settings.mesopt_masks.mask[0] = "*.IDX";
  st.logs.requested_list_mode = library ? qiv::lmLibrary : qiv::lmConference;

  qiv::BuildLogList(st);
  if (st.logs.count < 0 || st.logs.count > qiv::LogList::kMax) __builtin_trap();
  return 0;
}
