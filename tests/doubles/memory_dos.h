// An in-memory MS-DOS for tests: drives of directories and files given by DOS names, the same
// search, matching and path rules as the host stand-in, and a record of what was asked of it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/errors.h"

namespace qiv {

class MemoryDos : public Dos {
 public:
  MemoryDos();
  ~MemoryDos() override;

  // Building the tree. Paths are full DOS paths ("A:\LOG\HOSTA"); missing parent directories are
  // made. Names are stored upper case as DOS would.
  void AddDrive(char letter, std::int64_t free_bytes = 1234567);
  void AddDir(std::string_view dos_path);
  void AddFile(std::string_view dos_path, std::string_view contents = "", std::uint32_t time = 0,
               std::uint8_t attr = kAttrArchive);
  void Remove(std::string_view dos_path);
  // The next opens of this path fail with `error`; or reading it fails after `lines` lines (as a
  // text file) or after as many bytes (OpenBytes).
  void FailOpen(std::string_view dos_path, int error = kErrAccessDenied);
  void FailReadAfter(std::string_view dos_path, int lines);
  void SetFreeSpace(char letter, std::int64_t free_bytes);  // -1: the drive gives no answer
  void SetCurrent(std::string_view full_dir);               // current drive and its directory
  void SetEnvironment(std::vector<std::string> entries) { env_ = std::move(entries); }
  void SetProgramPath(std::string_view p) { program_path_ = p; }

  // What was asked: one line per call, such as "ChangeDir A:\LOG\HOSTA", "FindFirst
  // A:\LOG\HOSTA\HOSTA_1 20", "OpenText A:\LOG\HOSTA_".
  std::vector<std::string> calls;
  // Reads of opened files through ByteFile::Read (a file read on from its start), on any thread;
  // reads at an offset (ByteFile::ReadAt) are not counted.
  std::atomic<long> stream_reads{0};
  // Everything written to standard output.
  std::string stdout_text;
  // Standard output that cannot be written (a full disk, a closed pipe).
  bool stdout_fails = false;
  // Everything written to standard error.
  std::string stderr_text;

  // Dos
  std::uint8_t CurrentDrive() override;
  std::optional<Str67> CurrentDir(std::uint8_t drive) override;
  bool ChangeDir(std::string_view full_path) override;
  Str255 FullPath(std::string_view path) override;
  std::unique_ptr<DirSearch> FindFirst(std::string_view pattern, std::uint8_t attr,
                                       FindEntry& first) override;
  std::int64_t FreeSpace(std::uint8_t drive) override;
  StatusOr<std::unique_ptr<TextFile>> OpenText(std::string_view path) override;
  StatusOr<std::unique_ptr<ByteFile>> OpenBytes(std::string_view path) override;
  Status WriteStdout(std::string_view bytes) override {
    if (stdout_fails) return Status::Error(kErrWriteFault, "cannot write to standard output");
    stdout_text.append(bytes);
    return Status();
  }
  void WriteStderr(std::string_view text) override { stderr_text.append(text); }
  Str255 ProgramPath() override { return Str255(program_path_); }
  const std::vector<std::string>& Environment() override { return env_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::vector<std::string> env_;
  std::string program_path_ = "Z:\\QIV98.EXE";
};

}  // namespace qiv
