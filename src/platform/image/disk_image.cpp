#include "platform/image/disk_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qiv {

namespace {

class FileBytes : public ImageBytes {
 public:
  FileBytes(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~FileBytes() override { ::close(fd_); }
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  std::uint64_t Size() const override { return size_; }
  bool Read(std::uint64_t offset, void* buf, std::size_t n) override {
    if (offset > size_ || n > size_ - offset) return false;
    auto* out = static_cast<char*>(buf);
    while (n > 0) {
      ssize_t r = ::pread(fd_, out, n, static_cast<off_t>(offset));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      out += r;
      n -= static_cast<std::size_t>(r);
      offset += static_cast<std::uint64_t>(r);
    }
    return true;
  }

 private:
  int fd_;
  std::uint64_t size_;
};

class MemoryBytes : public ImageBytes {
 public:
  explicit MemoryBytes(std::string bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  bool Read(std::uint64_t offset, void* buf, std::size_t n) override {
    if (offset > bytes_.size() || n > bytes_.size() - offset) return false;
    std::memcpy(buf, bytes_.data() + offset, n);
    return true;
  }

 private:
  std::string bytes_;
};

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The extension of a file name, lower case, without the dot.
std::string Extension(std::string_view name) {
  std::size_t slash = name.rfind('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : Lower(name.substr(dot + 1));
}

bool GoodSectorSize(std::uint32_t n) {
  return n == 256 || n == 512 || n == 1024 || n == 2048;
}

constexpr char kNhdSignature[] = "T98HDDIMAGE.R0";  // followed by a 0 byte: 16 bytes in all
constexpr std::size_t kNhdHeader = 0x200;
constexpr std::size_t kD88TableAt = 0x20;
constexpr std::size_t kD88Tracks = 164;

// The eight fields of an FDI or HDI header.
struct AnexHeader {
  std::uint32_t type, header_size, data_size, sector_size, sectors, heads, cylinders;
};

AnexHeader ParseAnex(const unsigned char* h) {
  return {Le32(h + 4),  Le32(h + 8),  Le32(h + 12), Le32(h + 16),
          Le32(h + 20), Le32(h + 24), Le32(h + 28)};
}

// Whether an FDI/HDI header describes the file it heads; the reason in *why when not.
bool AnexFits(const AnexHeader& a, std::uint64_t file_size, std::string* why) {
  auto fail = [why](std::string s) {
    if (why) *why = std::move(s);
    return false;
  };
  if (a.header_size < 32) {
    return fail("its header size " + std::to_string(a.header_size) + " is below 32 bytes");
  }
  if (!GoodSectorSize(a.sector_size)) {
    return fail("its sector size " + std::to_string(a.sector_size) +
                " is none of 256, 512, 1024, 2048");
  }
  if (a.sectors == 0 || a.heads == 0 || a.cylinders == 0) {
    return fail("its geometry has 0 sectors, heads or cylinders");
  }
  std::uint64_t geo = std::uint64_t{a.sector_size} * a.sectors * a.heads * a.cylinders;
  if (geo != a.data_size) {
    return fail("its geometry makes " + std::to_string(geo) + " bytes but its data size is " +
                std::to_string(a.data_size));
  }
  if (std::uint64_t{a.header_size} + a.data_size > file_size) {
    return fail("its header promises " + std::to_string(a.data_size) + " bytes after " +
                std::to_string(a.header_size) + " bytes of header, but the file holds only " +
                std::to_string(file_size) + " (truncated?)");
  }
  return true;
}

}  // namespace

std::unique_ptr<ImageBytes> OpenImageFile(const std::string& host_path, std::string* error) {
  int fd = ::open(host_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *error = std::strerror(errno);
    return nullptr;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    *error = "not a regular file";
    return nullptr;
  }
  return std::make_unique<FileBytes>(fd, static_cast<std::uint64_t>(st.st_size));
}

std::unique_ptr<ImageBytes> MemoryImageBytes(std::string bytes) {
  return std::make_unique<MemoryBytes>(std::move(bytes));
}

const char* ContainerName(ContainerKind kind) {
  switch (kind) {
    case ContainerKind::kRaw:
      return "raw";
    case ContainerKind::kFdi:
      return "FDI";
    case ContainerKind::kHdi:
      return "HDI";
    case ContainerKind::kNhd:
      return "NHD";
    case ContainerKind::kD88:
      return "D88";
  }
  return "raw";
}

std::unique_ptr<SectorDisk> SectorDisk::Open(std::unique_ptr<ImageBytes> file,
                                             std::string_view file_name, std::string* error) {
  std::unique_ptr<SectorDisk> d(new SectorDisk());
  const std::uint64_t fsize = file->Size();
  d->file_ = std::move(file);
  std::string ext = Extension(file_name);
  unsigned char head[kNhdHeader] = {};
  std::size_t head_len = static_cast<std::size_t>(std::min<std::uint64_t>(fsize, sizeof head));
  if (head_len > 0 && !d->file_->Read(0, head, head_len)) {
    *error = "cannot read its header";
    return nullptr;
  }

  bool nhd_sig = head_len >= 16 && std::memcmp(head, kNhdSignature, sizeof kNhdSignature) == 0;
  bool is_d88 = ext == "d88" || ext == "d98" || ext == "88d" || ext == "d77";
  bool is_anex = ext == "fdi" || ext == "hdi";
  bool is_raw = ext == "hdm" || ext == "tfd" || ext == "img" || ext == "xdf" || ext == "dup" ||
                ext == "ima" || ext == "fd" || ext == "hd";
  if (!is_d88 && !is_anex && !is_raw && ext != "nhd") {
    // Unknown name: the contents decide.
    if (nhd_sig) {
      ext = "nhd";
    } else if (head_len >= 32 && AnexFits(ParseAnex(head), fsize, nullptr)) {
      AnexHeader a = ParseAnex(head);
      ext = a.cylinders <= 85 && a.heads <= 2 ? "fdi" : "hdi";
      is_anex = true;
    } else if (head_len >= kD88TableAt + 4 && Le32(head + 0x1C) == fsize &&
               Le32(head + kD88TableAt) >= kD88TableAt + 4) {
      is_d88 = true;
    }
  }

  if (ext == "nhd") {
    d->kind_ = ContainerKind::kNhd;
    if (fsize < kNhdHeader) {
      *error = "the file is shorter than an NHD header (512 bytes)";
      return nullptr;
    }
    if (!nhd_sig) {
      *error = "it lacks the NHD signature \"T98HDDIMAGE.R0\"";
      return nullptr;
    }
    std::uint32_t hsize = Le32(head + 0x110);
    std::uint32_t cyl = Le32(head + 0x114);
    std::uint32_t heads = Le16(head + 0x118);
    std::uint32_t spt = Le16(head + 0x11A);
    std::uint32_t ss = Le16(head + 0x11C);
    if (hsize < kNhdHeader) {
      *error = "its header size " + std::to_string(hsize) + " is below 512 bytes";
      return nullptr;
    }
    if (!GoodSectorSize(ss)) {
      *error = "its sector size " + std::to_string(ss) + " is none of 256, 512, 1024, 2048";
      return nullptr;
    }
    if (cyl == 0 || heads == 0 || spt == 0) {
      *error = "its geometry has 0 sectors, heads or cylinders";
      return nullptr;
    }
    std::uint64_t data = std::uint64_t{ss} * spt * heads * cyl;
    if (hsize + data > fsize) {
      *error = "its header promises " + std::to_string(data) + " bytes after " +
               std::to_string(hsize) + " bytes of header, but the file holds only " +
               std::to_string(fsize) + " (truncated?)";
      return nullptr;
    }
    d->data_offset_ = hsize;
    d->sector_size_ = ss;
    d->heads_ = heads;
    d->spt_ = spt;
    d->size_ = data;
    return d;
  }
  if (is_anex) {
    d->kind_ = ext == "fdi" ? ContainerKind::kFdi : ContainerKind::kHdi;
    if (fsize < 32) {
      *error = "the file is shorter than its 32-byte header";
      return nullptr;
    }
    AnexHeader a = ParseAnex(head);
    std::string why;
    if (!AnexFits(a, fsize, &why)) {
      *error = why;
      return nullptr;
    }
    d->data_offset_ = a.header_size;
    d->sector_size_ = a.sector_size;
    d->heads_ = a.heads;
    d->spt_ = a.sectors;
    d->size_ = a.data_size;
    d->floppy_ = d->kind_ == ContainerKind::kFdi;
    return d;
  }
  if (is_d88) {
    d->kind_ = ContainerKind::kD88;
    if (!d->OpenD88(error)) return nullptr;
    return d;
  }
  d->kind_ = ContainerKind::kRaw;
  d->size_ = fsize;
  // The sizes of the usual floppy formats: 2HD 1.23 MB and 1.2 MB, 1.44 MB, 2DD 640 and 720 KB.
  d->floppy_ = fsize == 1261568 || fsize == 1228800 || fsize == 1474560 || fsize == 655360 ||
               fsize == 737280;
  return d;
}

bool SectorDisk::OpenD88(std::string* error) {
  const std::uint64_t fsize = file_->Size();
  unsigned char h[kD88TableAt + 4 * kD88Tracks] = {};
  if (fsize < kD88TableAt + 4) {
    *error = "the file is shorter than a D88 header";
    return false;
  }
  std::size_t hlen = static_cast<std::size_t>(std::min<std::uint64_t>(fsize, sizeof h));
  if (!file_->Read(0, h, hlen)) {
    *error = "cannot read its header";
    return false;
  }
  std::uint64_t disk = Le32(h + 0x1C);
  if (disk < kD88TableAt + 4 || disk > fsize) {
    *error = "its header gives the disk size " + std::to_string(disk) + ", but the file holds " +
             std::to_string(fsize) + " bytes";
    return false;
  }
  std::uint8_t type = h[0x1B];
  heads_ = type == 0x30 || type == 0x40 ? 1 : 2;
  floppy_ = true;
  // The table ends where the first track begins (some images have fewer than 164 entries).
  std::size_t tracks = 0;
  std::uint64_t first = UINT64_MAX;
  for (std::size_t i = 0; i < kD88Tracks; ++i) {
    std::uint64_t at = kD88TableAt + 4 * i;
    if (at + 4 > hlen || at >= first) break;
    std::uint32_t off = Le32(h + at);
    if (off != 0) first = std::min<std::uint64_t>(first, off);
    tracks = i + 1;
  }
  struct Sector {
    std::uint8_t r;
    std::uint64_t data;
  };
  std::vector<std::vector<Sector>> by_track(tracks);
  std::size_t spt = 0;
  for (std::size_t t = 0; t < tracks; ++t) {
    std::uint64_t pos = Le32(h + kD88TableAt + 4 * t);
    if (pos == 0) continue;
    if (pos < kD88TableAt + 4 * tracks || pos >= disk) {
      *error = "track " + std::to_string(t) + " starts at " + std::to_string(pos) +
               ", outside the disk of " + std::to_string(disk) + " bytes";
      return false;
    }
    std::size_t count = 0;
    for (std::size_t k = 0;; ++k) {
      unsigned char s[16];
      if (pos + 16 > disk || !file_->Read(pos, s, 16)) {
        *error = "track " + std::to_string(t) + " runs past the end of the disk";
        return false;
      }
      if (k == 0) {
        count = Le16(s + 4);
        if (count == 0 || count > 64) {
          *error = "track " + std::to_string(t) + " claims " + std::to_string(count) + " sectors";
          return false;
        }
      }
      std::uint32_t size = Le16(s + 14);
      if (sector_size_ == 0) sector_size_ = size;
      if (size != sector_size_ || !GoodSectorSize(size)) {
        *error = "sector C" + std::to_string(s[0]) + " H" + std::to_string(s[1]) + " R" +
                 std::to_string(s[2]) + " holds " + std::to_string(size) +
                 " bytes where the disk's sectors hold " + std::to_string(sector_size_);
        return false;
      }
      if (pos + 16 + size > disk) {
        *error = "track " + std::to_string(t) + " runs past the end of the disk";
        return false;
      }
      for (const Sector& o : by_track[t]) {
        if (o.r == s[2]) {
          *error =
              "sector R" + std::to_string(s[2]) + " appears twice in track " + std::to_string(t);
          return false;
        }
      }
      by_track[t].push_back({s[2], pos + 16});
      pos += 16 + size;
      if (k + 1 == count) break;
    }
    spt = std::max(spt, count);
  }
  if (spt == 0) {
    *error = "it holds no sectors";
    return false;
  }
  std::size_t last = 0;
  for (std::size_t t = 0; t < tracks; ++t) {
    if (!by_track[t].empty()) last = t;
  }
  sector_at_.assign((last + 1) * spt, 0);
  for (std::size_t t = 0; t <= last; ++t) {
    std::vector<Sector>& v = by_track[t];
    std::sort(v.begin(), v.end(), [](const Sector& a, const Sector& b) { return a.r < b.r; });
    for (std::size_t k = 0; k < v.size(); ++k) sector_at_[t * spt + k] = v[k].data;
  }
  spt_ = static_cast<std::uint32_t>(spt);
  size_ = static_cast<std::uint64_t>(sector_at_.size()) * sector_size_;
  return true;
}

bool SectorDisk::Read(std::uint64_t offset, void* buf, std::size_t n) {
  if (offset > size_ || n > size_ - offset) return false;
  bytes_read_ += n;
  if (kind_ != ContainerKind::kD88) return file_->Read(data_offset_ + offset, buf, n);
  auto* out = static_cast<char*>(buf);
  while (n > 0) {
    std::uint64_t sector = offset / sector_size_;
    std::uint64_t within = offset % sector_size_;
    std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, sector_size_ - within));
    std::uint64_t at = sector_at_[static_cast<std::size_t>(sector)];
    if (at == 0 || !file_->Read(at + within, out, k)) return false;  // a missing sector
    out += k;
    n -= k;
    offset += k;
  }
  return true;
}

bool ReadPc98Partitions(SectorDisk& disk, std::uint32_t heads, std::uint32_t spt,
                        std::vector<Pc98Partition>& out, std::string* error) {
  out.clear();
  std::uint32_t ss = disk.sector_size() != 0 ? disk.sector_size() : 512;
  if (heads == 0 || spt == 0 || disk.size() < 2ull * ss) return true;
  const std::uint64_t total = disk.size() / ss;
  unsigned char t[512];
  if (!disk.Read(ss, t, sizeof t)) {
    *error = "cannot read its partition table";
    return false;
  }
  // A disk of 256-byte sectors whose IPL fills two of them: the table is at byte 512.
  auto empty = [](const unsigned char* p) {
    return std::all_of(p, p + 512, [](unsigned char b) { return b == 0; });
  };
  if (ss < 512 && empty(t) && disk.size() >= 1024 && !disk.Read(512, t, sizeof t)) {
    *error = "cannot read its partition table";
    return false;
  }
  for (int i = 0; i < 16; ++i) {
    const unsigned char* e = t + 32 * i;
    if (e[0] == 0 && e[1] == 0) continue;
    Pc98Partition p;
    p.index = i + 1;
    p.mid = e[0];
    p.sid = e[1];
    std::string where = "partition " + std::to_string(p.index);
    std::uint32_t s_sec = e[8], s_head = e[9], s_cyl = Le16(e + 10);
    std::uint32_t e_sec = e[12], e_head = e[13], e_cyl = Le16(e + 14);
    if (s_sec >= spt || s_head >= heads || e_sec >= spt || e_head >= heads) {
      *error = where + " names a head or sector outside the disk's " + std::to_string(heads) +
               " heads and " + std::to_string(spt) + " sectors per track";
      return false;
    }
    p.start = (std::uint64_t{s_cyl} * heads + s_head) * spt + s_sec;
    p.end = (std::uint64_t{e_cyl} * heads + e_head) * spt + e_sec;
    if (p.end < p.start) {
      *error = where + " ends (sector " + std::to_string(p.end) + ") before it starts (sector " +
               std::to_string(p.start) + ")";
      return false;
    }
    if (p.start < 2 || p.end >= total) {
      *error = where + " covers sectors " + std::to_string(p.start) + " to " +
               std::to_string(p.end) + ", outside the disk's " + std::to_string(total) + " sectors";
      return false;
    }
    std::string name(reinterpret_cast<const char*>(e + 16), 16);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
    for (char& c : name) {
      if (static_cast<unsigned char>(c) < 0x20) c = '?';
    }
    p.name = std::move(name);
    for (const Pc98Partition& o : out) {
      if (p.start <= o.end && o.start <= p.end) {
        *error = "partitions " + std::to_string(o.index) + " and " + std::to_string(p.index) +
                 " overlap";
        return false;
      }
    }
    out.push_back(std::move(p));
  }
  return true;
}

}  // namespace qiv
