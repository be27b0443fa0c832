// MS-DOS over host directories: drive letters mounted on host directories (posix_dos_mounts.h),
// DOS names for the host's names over cached directory listings (posix_dos_listing.h), find first /
// find next and paths, text files read-only (posix_dos_text.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/posix/posix_dos_mounts.h"

namespace qiv {

class PosixDos : public Dos {
 public:
  explicit PosixDos(PosixDosConfig config);
  ~PosixDos() override;

  // The host path of a DOS path: components that exist by their host names, the rest as written
  // (converted to UTF-8), "\" as "/". The result is host bytes, ready for the host; empty for a
  // path that is not on a mounted drive. On an image drive a file named is copied to the host
  // first; when that fails, the error says why.
  StatusOr<std::string> HostPath(std::string_view dos_path);
  // Whether a drive is mounted on a disk image.
  bool IsImage(char letter) const;
  // What each drive is mounted on, one line each: "drive A: image PATH (HDI image ...)",
  // "drive C: directory PATH".
  std::string DescribeDrives() const;
  // The drives and their host directories as the run was configured.
  const PosixDosConfig& config() const;
  // Keeps the host copies of files on image drives after the run (see image_copies.h).
  void KeepImageCopies();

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
  Status WriteStdout(std::string_view bytes) override;
  Str255 ProgramPath() override;
  const std::vector<std::string>& Environment() override;

 private:
  // What the tests and benchmarks look at (tests/doubles/posix_dos_probe.h): forget every cached
  // listing; the number of listings read so far; the memory the listings kept take; the DOS name
  // lookup in the cached listing of a host directory (true when found); whether a drive is
  // mounted.
  friend class PosixDosProbe;
  void ForgetListings();
  std::size_t listings_read() const;
  std::size_t listing_bytes() const;
  bool LookupCached(const std::string& host_dir, std::string_view dos_name);
  bool IsMounted(char letter) const;

  // Opens a file of a disk image or of a host directory (OpenText, OpenBytes).
  template <typename File, typename FromImage, typename FromHost>
  StatusOr<std::unique_ptr<File>> OpenFile(std::string_view path, FromImage from_image,
                                           FromHost from_host);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qiv
