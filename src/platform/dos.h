// The MS-DOS services the system calls, as an interface.
//
// The logic reaches files, directories, drives, the environment and standard output only through
// `Dos`. `PosixDos` (posix_dos.h) stands in for MS-DOS over host directories; `MemoryDos`
// (a test double, tests/doubles/memory_dos.h) is an in-memory drive tree that records what was
// asked of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"
#include "platform/write_all.h"
#include "textutil/counted_str.h"

namespace qiv {

// Attribute bits of a directory entry and of a search.
inline constexpr std::uint8_t kAttrReadOnly = 0x01;
inline constexpr std::uint8_t kAttrDirectory = 0x10;
inline constexpr std::uint8_t kAttrArchive = 0x20;

// One match of find first / find next.
struct FindEntry {
  Str12 name;              // 8.3 form as stored: upper case, at most 12 bytes
  std::uint8_t attr = 0;   // kAttrDirectory, kAttrArchive, kAttrReadOnly
  std::uint32_t time = 0;  // DOS packed date (high word) and time (low word)
  std::int64_t size = 0;   // bytes (64-bit: large files stay positive)
};

// A search in progress; Next gives the following match.
class DirSearch {
 public:
  virtual ~DirSearch() = default;
  // Fills e with the next match; false at "no more".
  virtual bool Next(FindEntry& e) = 0;
};

// A text file opened for reading, line by line.
class TextFile {
 public:
  enum class Read { kLine, kEnd, kError };
  virtual ~TextFile() = default;
  // Reads the next line (its first 255 bytes; the rest of a longer line is skipped). kEnd at the
  // physical end of the file or at its first 1Ah byte; kError on a read fault.
  virtual Read ReadLine(Str255& line) = 0;
};

// A file opened for its bytes as they are stored (the search reads capture files this way).
class ByteFile {
 public:
  virtual ~ByteFile() = default;
  // Up to n bytes into buf: the number read, 0 at the end, -1 on a read fault.
  virtual long Read(char* buf, std::size_t n) = 0;
  // Up to n bytes from `offset` of the file into buf, fewer only at its end: the number read, -1
  // on a read fault. A file is read either this way or by Read, not both. The reads of one file
  // are cheapest in rising order of offset (a file that cannot seek reads on to the offset).
  virtual long ReadAt(char* buf, std::size_t n, std::uint64_t offset) = 0;
  // Whether Read may run on another thread while the Dos and its other files are in use: a host
  // file has a descriptor of its own; a file read through a drive's shared state (a disk image)
  // is read on one thread at a time.
  virtual bool ReadsOnAnyThread() const { return false; }
};

class Dos {
 public:
  virtual ~Dos() = default;

  // Current drive, 1 for A:.
  virtual std::uint8_t CurrentDrive() = 0;
  // Current directory of a drive (0 = the current drive, 1 = A: ...): the path without drive and
  // leading "\" (empty for the root), or nothing for an invalid drive.
  virtual std::optional<Str67> CurrentDir(std::uint8_t drive) = 0;
  // Changes drive and directory to a full path with drive letter ("A:\LOG\HOSTA", "A:\").
  virtual bool ChangeDir(std::string_view full_path) = 0;
  // Full-path expansion (truename) of a path, relative to the current drive and directories.
  virtual Str255 FullPath(std::string_view path) = 0;

  // Find first: a path whose last component may hold "*" and "?", and the search attribute
  // (kAttrDirectory: directories and plain files; kAttrArchive or 0: plain files). Null when
  // nothing matches; otherwise the first match is in `first`.
  virtual std::unique_ptr<DirSearch> FindFirst(std::string_view pattern, std::uint8_t attr,
                                               FindEntry& first) = 0;

  // Free bytes of a drive (0 = current, 1 = A: ...), or -1 for a drive that does not exist.
  virtual std::int64_t FreeSpace(std::uint8_t drive) = 0;

  // Opens a text file for reading; a failure's code is the DOS error number.
  virtual StatusOr<std::unique_ptr<TextFile>> OpenText(std::string_view path) = 0;

  // Opens a file for reading its bytes; a failure's code is the DOS error number. A drive kind
  // that cannot do so answers as for a missing file.
  virtual StatusOr<std::unique_ptr<ByteFile>> OpenBytes(std::string_view path);

  // Standard output: bytes of Shift-JIS text (converted for the host by the platform); a write
  // fault when they cannot all be written.
  virtual Status WriteStdout(std::string_view bytes) = 0;
  // Standard error: a message for the user, already in the host's UTF-8.
  virtual void WriteStderr(std::string_view text);

  // The full path of the program file as DOS hands it over ("Z:\QIV98.EXE").
  virtual Str255 ProgramPath() = 0;
  // The environment entries, "NAME=value", in Shift-JIS, in their stored order.
  virtual const std::vector<std::string>& Environment() = 0;
};

inline StatusOr<std::unique_ptr<ByteFile>> Dos::OpenBytes(std::string_view) {
  return DosFailure(kErrFileNotFound);
}

inline void Dos::WriteStderr(std::string_view text) {
  WriteAll(2, text);  // a standard error that takes nothing more has no one to tell
}

}  // namespace qiv
