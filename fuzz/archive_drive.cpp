// Fuzzes the archive drive: the headers libarchive hands over, the names and aliases made from
// them, the directory tree, listings and file reads. The first byte chooses the form: the whole
// input as an archive file (any kind), or patches (offset, byte) laid over a small well-formed
// LZH of header level 0, 1 or 2 with Shift-JIS names, nested and implied directories, so that
// the fuzzer reaches the naming and the reads early. Every archive is also opened with its
// headers read in runs side by side, which must give the same drive.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "drive_walk.h"
#include "platform/archive/archive_drive.h"
#include "platform/archive/lzh_builder.h"

namespace {

std::string Lzh(int level) {
  qiv::testing::LzhBuilder b(level);
  auto add = [&](std::string dir, std::string name, std::string data) {
    qiv::testing::LzhEntry e;
    e.dir = std::move(dir);
    e.name = std::move(name);
    e.data = std::move(data);
    e.dos_time = 0x1E216000;
    e.unix_time = 803219696;
    b.Add(e);
  };
  if (level > 0) add("LOG\xFF", "", "");
  add("", "README.TXT", "line one\r\nline two\r\n");
  add("LOG\xFF", "\x83\x5C\x95\x5C.TXT", "\x82\xA0\r\n");
  add("LOG\xFFHOSTA\xFF", "longfilename.text", std::string(300, 'x') + "\r\n");
  add("LOG\xFFHOSTA\xFF", "LONGFILENAME.TEXT", "\xe3\x81\x82\r\n");
  add("", ".hidden", "h");
  return b.Bytes();
}

// The headers read by `threads` threads, in runs of any size.
qiv::ArchiveScan Scan(unsigned threads) {
  qiv::ArchiveScan scan;
  scan.threads = threads;
  scan.bytes_per_run = 1;
  return scan;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 1 << 20) return 0;
  const std::uint8_t mode = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string bytes;
  if ((mode & 1) == 0) {
    bytes = std::string(rest);
  } else {
    bytes = Lzh((mode >> 1) % 3);
    for (std::size_t i = 0; i + 3 <= rest.size(); i += 3) {
      std::size_t at =
          (static_cast<std::uint8_t>(rest[i]) | (static_cast<std::uint8_t>(rest[i + 1]) << 8)) %
          bytes.size();
      bytes[at] = rest[i + 2];
    }
  }
  std::shared_ptr<qiv::ImageBytes> source = qiv::MemoryImageBytes(std::move(bytes));
  auto drive = qiv::OpenArchiveDrive(source, "fuzz.lzh", Scan(1));
  auto split = qiv::OpenArchiveDrive(source, "fuzz.lzh", Scan(3));
  if (drive.ok() != split.ok()) __builtin_trap();
  if (!drive.ok()) {
    if (drive.status().message().empty()) __builtin_trap();  // every failure says why
    if (split.status().message() != drive.status().message()) __builtin_trap();
    return 0;
  }
  std::vector<std::string> seen, split_seen;
  qiv::fuzzing::WalkDrive(**drive, 4, &seen);
  qiv::fuzzing::WalkDrive(**split, 4, &split_seen);
  if (split_seen != seen || (*split)->problems() != (*drive)->problems() ||
      (*split)->description() != (*drive)->description()) {
    __builtin_trap();
  }
  return 0;
}
