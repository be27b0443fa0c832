#include "platform/image/disk_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/image/disk_tracks.h"

namespace qiv {

namespace {

using namespace std::string_view_literals;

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

std::string Num(std::uint64_t n) {
  return std::to_string(n);
}

// The extension of a file name, lower case, without the dot.
std::string Extension(std::string_view name) {
  std::size_t slash = name.rfind('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::size_t dot = name.rfind('.');
  std::string out(dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool GoodSectorSize(std::uint32_t n) {
  return n == 256 || n == 512 || n == 1024 || n == 2048;
}

std::string SectorSizeProblem(const char* field, std::uint32_t n) {
  return std::string("its sector size ") + field + Num(n) + " is none of 256, 512, 1024, 2048";
}

Status Fail(std::string why) {
  return ImageError(std::move(why));
}

// Whether a file holds `data` bytes after a header of `header` bytes; the message when not.
Status Holds(const ImageHead& h, std::uint64_t header, std::uint64_t data) {
  if (header + data <= h.size) return Status();
  return Fail("its header promises " + Num(data) + " bytes after " + Num(header) +
              " bytes of header, but the file holds only " + Num(h.size) + " (truncated?)");
}

// ---- FDI and HDI (Anex86): eight 32-bit fields.

Status OpenAnex(SectorDisk& d, const ImageHead& h, ContainerKind kind) {
  if (h.size < 32) return Fail("the file is shorter than its 32-byte header");
  const unsigned char* b = h.bytes.data();
  const std::uint32_t header = Le32(b + 8), data = Le32(b + 12), ss = Le32(b + 16),
                      spt = Le32(b + 20), heads = Le32(b + 24), cyl = Le32(b + 28);
  if (header < 32) {
    return Fail("its header size " + Num(header) + " is below 32 bytes");
  }
  if (!GoodSectorSize(ss)) return Fail(SectorSizeProblem("", ss));
  if (spt == 0 || heads == 0 || cyl == 0) {
    return Fail("its geometry has 0 sectors, heads or cylinders");
  }
  const std::uint64_t geo = std::uint64_t{ss} * spt * heads * cyl;
  // The 32-bit data size cannot hold a disk of 4 GiB or more (it wraps); emulators go by the
  // geometry then.
  if (geo <= 0xFFFFFFFFu && geo != data) {
    return Fail("its geometry makes " + Num(geo) + " bytes but its data size is " + Num(data));
  }
  if (Status s = Holds(h, header, geo); !s.ok()) return s;
  d.SetLinear(kind, header, ss, heads, spt, geo);
  d.set_floppy(kind == ContainerKind::kFdi);
  return Status();
}

Status OpenFdi(SectorDisk& d, const ImageHead& h, int) {
  return OpenAnex(d, h, ContainerKind::kFdi);
}
Status OpenHdi(SectorDisk& d, const ImageHead& h, int) {
  return OpenAnex(d, h, ContainerKind::kHdi);
}

// ---- NHD (T98-Next): "T98HDDIMAGE.R0", then the header size, cylinders, heads, sectors and
// sector size at 110h.

constexpr char kNhdSignature[] = "T98HDDIMAGE.R0";

Status OpenNhd(SectorDisk& d, const ImageHead& h, int) {
  if (h.size < 0x200) return Fail("the file is shorter than an NHD header (512 bytes)");
  const unsigned char* b = h.bytes.data();
  if (std::memcmp(b, kNhdSignature, sizeof kNhdSignature) != 0) {
    return Fail("it lacks the NHD signature \"T98HDDIMAGE.R0\"");
  }
  const std::uint32_t header = Le32(b + 0x110), cyl = Le32(b + 0x114), heads = Le16(b + 0x118),
                      spt = Le16(b + 0x11A), ss = Le16(b + 0x11C);
  if (header < 0x200) {
    return Fail("its header size " + Num(header) + " is below 512 bytes");
  }
  if (!GoodSectorSize(ss)) return Fail(SectorSizeProblem("", ss));
  if (cyl == 0 || heads == 0 || spt == 0) {
    return Fail("its geometry has 0 sectors, heads or cylinders");
  }
  const std::uint64_t data = std::uint64_t{ss} * spt * heads * cyl;
  if (Status s = Holds(h, header, data); !s.ok()) return s;
  d.SetLinear(ContainerKind::kNhd, header, ss, heads, spt, data);
  return Status();
}

// ---- Virtual98 HDD: "VHD1.00", a comment, then at 8Eh the sector size (16 bits), sectors and
// heads (8 bits each), cylinders (16 bits); the data after the 220-byte header. NP2kai creates
// it with the first 64 KiB only: the rest reads as zeros.

Status OpenVirtual98(SectorDisk& d, const ImageHead& h, int) {
  constexpr std::uint32_t kHeader = 220;
  if (h.size < kHeader) return Fail("the file is shorter than its 220-byte header");
  const unsigned char* b = h.bytes.data();
  if (std::memcmp(b, "VHD1.", 5) != 0) {
    return Fail("it lacks the Virtual98 signature \"VHD1.00\"");
  }
  const std::uint32_t ss = Le16(b + 0x8E), spt = b[0x90], heads = b[0x91], cyl = Le16(b + 0x92);
  if (!GoodSectorSize(ss)) return Fail(SectorSizeProblem("(at 8Eh) ", ss));
  if (spt == 0 || heads == 0 || cyl == 0) {
    return Fail("its geometry (at 90h) has 0 sectors, heads or cylinders");
  }
  d.SetLinear(ContainerKind::kVirtual98, kHeader, ss, heads, spt,
              std::uint64_t{ss} * spt * heads * cyl);
  d.set_zero_past_end(true);
  return Status();
}

// ---- T98 THD: the cylinder count (16 bits) in a 256-byte header; 8 heads of 33 sectors of
// 256 bytes. Created short like the Virtual98 disk.

Status OpenThd(SectorDisk& d, const ImageHead& h, int) {
  if (h.size < 256) return Fail("the file is shorter than its 256-byte header");
  const std::uint32_t cyl = Le16(h.bytes.data());
  if (cyl == 0) return Fail("its header gives 0 cylinders");
  d.SetLinear(ContainerKind::kThd, 256, 256, 8, 33, std::uint64_t{cyl} * 8 * 33 * 256);
  d.set_zero_past_end(true);
  return Status();
}

// ---- SLH (SL9821): "HDIM", the drive size, then the sector size, cylinders, heads and sectors
// (32 bits each) at 0Ch; the data after 512 bytes.

Status OpenSlh(SectorDisk& d, const ImageHead& h, int) {
  if (h.size < 512) return Fail("the file is shorter than its 512-byte header");
  const unsigned char* b = h.bytes.data();
  if (std::memcmp(b, "HDIM", 4) != 0) return Fail("it lacks the SLH signature \"HDIM\"");
  const std::uint32_t ss = Le32(b + 12), cyl = Le32(b + 16), heads = Le32(b + 20),
                      spt = Le32(b + 24);
  if (!GoodSectorSize(ss)) return Fail(SectorSizeProblem("(at 0Ch) ", ss));
  if (cyl == 0 || heads == 0 || spt == 0 || heads > 255 || spt > 255) {
    return Fail("its geometry (at 10h) has " + Num(cyl) + " cylinders, " + Num(heads) +
                " heads and " + Num(spt) + " sectors (1 to 255 heads and sectors)");
  }
  const std::uint64_t data = std::uint64_t{ss} * spt * heads * cyl;
  if (Status s = Holds(h, 512, data); !s.ok()) return s;
  d.SetLinear(ContainerKind::kSlh, 512, ss, heads, spt, data);
  return Status();
}

// ---- Raw floppy formats: a 2HD, 2DD or 1.44 MB disk's sectors in order.

struct RawFloppy {
  std::uint32_t ss, spt, heads, cyl;
  std::uint64_t bytes() const { return std::uint64_t{ss} * spt * heads * cyl; }
};
constexpr RawFloppy kRawFloppies[] = {
    {1024, 8, 2, 77}, {512, 15, 2, 80}, {512, 18, 2, 80},
    {512, 8, 2, 80},  {512, 9, 2, 80},  {256, 26, 2, 77},
};

const RawFloppy* FloppyOfSize(std::uint64_t size) {
  for (const RawFloppy& f : kRawFloppies) {
    if (f.bytes() == size) return &f;
  }
  return nullptr;
}

// DIP and FIM: a 256-byte header before a raw floppy.
Status OpenHeaded(SectorDisk& d, const ImageHead& h, ContainerKind kind) {
  const RawFloppy* f = h.size >= 256 ? FloppyOfSize(h.size - 256) : nullptr;
  if (f == nullptr) {
    return Fail("its " + Num(h.size) +
                " bytes are no floppy format after a 256-byte header (1261824 for "
                "2HD, 1025280 for 2HD of 26 sectors)");
  }
  d.SetLinear(kind, 256, f->ss, f->heads, f->spt, f->bytes());
  d.set_floppy(true);
  return Status();
}
Status OpenDip(SectorDisk& d, const ImageHead& h, int) {
  return OpenHeaded(d, h, ContainerKind::kDip);
}
Status OpenFim(SectorDisk& d, const ImageHead& h, int) {
  return OpenHeaded(d, h, ContainerKind::kFim);
}

// The SASI disks of 256-byte sectors (NP2kai's HDI sizes): 33 sectors, 4 to 8 heads.
bool SasiSize(std::uint64_t size) {
  constexpr std::uint32_t kSasi[][2] = {{4, 153}, {4, 310}, {6, 310}, {8, 310},
                                        {4, 615}, {6, 615}, {8, 615}};
  for (const auto& s : kSasi) {
    if (std::uint64_t{256} * 33 * s[0] * s[1] == size) return true;
  }
  return false;
}

Status OpenRaw(SectorDisk& d, const ImageHead& h, int) {
  const RawFloppy* f = FloppyOfSize(h.size);
  if (f != nullptr && f->ss >= 512) {
    d.SetLinear(ContainerKind::kRaw, 0, f->ss, f->heads, f->spt, h.size);
    d.set_floppy(true);
    return Status();
  }
  d.SetLinear(ContainerKind::kRaw, 0, SasiSize(h.size) ? 256 : 0, 0, 0, h.size);
  return Status();
}

// ---- The table of containers.

using Opener = Status (*)(SectorDisk&, const ImageHead&, int);
using Sniffer = bool (*)(const ImageHead&);

bool HasSignature(const ImageHead& h, const char* sig, std::size_t n) {
  return h.bytes.size() >= n && std::memcmp(h.bytes.data(), sig, n) == 0;
}
bool SniffNhd(const ImageHead& h) {
  return HasSignature(h, kNhdSignature, sizeof kNhdSignature);
}
bool SniffVirtual98(const ImageHead& h) {
  return HasSignature(h, "VHD1.", 5) && h.size >= 220;
}
bool SniffSlh(const ImageHead& h) {
  return HasSignature(h, "HDIM", 4) && h.size >= 512;
}
bool SniffAnex(const ImageHead& h) {
  if (h.bytes.size() < 32) return false;
  SectorDisk probe(nullptr);
  return OpenAnex(probe, h, ContainerKind::kHdi).ok();
}
bool SniffNone(const ImageHead&) {
  return false;
}

// Each with the programs that write it.
constexpr ContainerFormat kFormats[] = {
    {ContainerKind::kHdi, "HDI", "hdi"},                  // Anex86, NP2kai
    {ContainerKind::kFdi, "FDI", "fdi"},                  // Anex86, NP2kai
    {ContainerKind::kNhd, "NHD", "nhd"},                  // T98-Next, NP2kai
    {ContainerKind::kNfd, "NFD", "nfd"},                  // T98-Next (r0 and r1)
    {ContainerKind::kD88, "D88", "d88 d98 88d 98d d77"},  // D88 tools, NP2kai
    {ContainerKind::kVirtual98, "Virtual98", "hdd"},      // Virtual98
    {ContainerKind::kThd, "THD", "thd"},                  // T98
    {ContainerKind::kSlh, "SLH", "slh"},                  // SL9821
    {ContainerKind::kDcp, "DCP", "dcp dcu"},              // DCP and DCU disk copiers
    {ContainerKind::kDip, "DIP", "dip"},                  // DIP disk copier
    {ContainerKind::kFim, "FIM", "fim"},                  // FIM disk copier
    // Sector dumps (DOSBox-X, RaSCSI, dd).
    {ContainerKind::kRaw, "raw", "hdm tfd img xdf dup ima fd hd hdn flp"},
};

// How each container of kFormats is sniffed and opened, in the same order. A signature that
// the file carries outweighs its name; the weaker sniffs only decide for an unknown name.
struct Handler {
  Sniffer sniff;
  bool signature;
  Opener open;
};
constexpr Handler kHandlers[] = {
    {SniffAnex, false, OpenHdi}, {SniffNone, false, OpenFdi}, {SniffNhd, true, OpenNhd},
    {SniffNfd, true, OpenNfd},   {SniffD88, false, OpenD88},  {SniffVirtual98, true, OpenVirtual98},
    {SniffNone, false, OpenThd}, {SniffSlh, true, OpenSlh},   {SniffDcp, false, OpenDcp},
    {SniffNone, false, OpenDip}, {SniffNone, false, OpenFim}, {SniffNone, false, OpenRaw},
};
static_assert(std::size(kFormats) == std::size(kHandlers));
constexpr std::size_t kRawIndex = std::size(kFormats) - 1;

bool ExtensionIn(const char* list, std::string_view ext) {
  std::string_view l(list);
  while (!l.empty()) {
    std::size_t sp = l.find(' ');
    if (l.substr(0, sp) == ext) return true;
    if (sp == std::string_view::npos) break;
    l.remove_prefix(sp + 1);
  }
  return false;
}

// The container of a file: a signature it carries, else its extension, else a sniff, else raw.
std::size_t ChooseContainer(const ImageHead& h, std::string_view ext) {
  for (std::size_t i = 0; i < std::size(kHandlers); ++i) {
    if (kHandlers[i].signature && kHandlers[i].sniff(h)) return i;
  }
  for (std::size_t i = 0; i < std::size(kFormats); ++i) {
    if (!ext.empty() && ExtensionIn(kFormats[i].extensions, ext)) return i;
  }
  for (std::size_t i = 0; i < std::size(kHandlers); ++i) {
    if (!kHandlers[i].signature && kHandlers[i].sniff(h)) {
      // An FDI header tells a floppy by its geometry.
      if (kFormats[i].kind == ContainerKind::kHdi && Le32(h.bytes.data() + 24) <= 2 &&
          Le32(h.bytes.data() + 28) <= 85) {
        return 1;
      }
      return i;
    }
  }
  return kRawIndex;
}

// Disk images of other machines and virtual machines, named rather than read as raw sectors.
struct Foreign {
  std::uint64_t at;  // from the start; kAtEnd: in the last 512 bytes
  std::string_view signature;
  const char* name;
};
constexpr std::uint64_t kAtEnd = ~std::uint64_t{0};
constexpr Foreign kForeign[] = {
    {0, "conectix"sv, "a Virtual PC VHD"},
    {kAtEnd, "conectix"sv, "a Virtual PC VHD"},
    {0, "vhdxfile"sv, "a Hyper-V VHDX"},
    {0, "QFI\xFB"sv, "a QEMU qcow image"},
    {0, "KDMV"sv, "a VMware VMDK"},
    {0, "# Disk DescriptorFile"sv, "a VMware VMDK descriptor"},
    {64, "\x7F\x10\xDA\xBE"sv, "a VirtualBox VDI"},
    {0x8001, "CD001"sv, "an ISO 9660 CD image"},
    {0, "IMD "sv, "an ImageDisk IMD"},
    {0, "TD\0"sv, "a Teledisk TD0"},
    {0, "HXCPICFE"sv, "an HxC HFE"},
    {0, "SCP"sv, "a SuperCard Pro SCP"},
};

std::string ForeignName(ImageBytes& f) {
  const std::uint64_t size = f.Size();
  for (const Foreign& x : kForeign) {
    const std::size_t n = x.signature.size();
    const std::uint64_t at = x.at == kAtEnd ? (size >= 512 ? size - 512 : kAtEnd) : x.at;
    char buf[32];
    if (at == kAtEnd || at + n > size || !f.Read(at, buf, n)) continue;
    if (x.signature == std::string_view(buf, n)) return x.name;
  }
  return {};
}

}  // namespace

std::span<const ContainerFormat> ContainerFormats() {
  return kFormats;
}

const char* ContainerName(ContainerKind kind) {
  for (const ContainerFormat& f : kFormats) {
    if (f.kind == kind) return f.name;
  }
  return "raw";
}

bool HasImageExtension(std::string_view file_name) {
  const std::string ext = Extension(file_name);
  if (ext.empty()) return false;
  return std::any_of(std::begin(kFormats), std::end(kFormats),
                     [&](const ContainerFormat& f) { return ExtensionIn(f.extensions, ext); });
}

StatusOr<std::unique_ptr<ImageBytes>> OpenImageFile(const std::string& host_path) {
  int fd = ::open(host_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return ImageError(std::strerror(errno));
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return ImageError("not a regular file");
  }
  return std::make_unique<FileBytes>(fd, static_cast<std::uint64_t>(st.st_size));
}

std::unique_ptr<ImageBytes> MemoryImageBytes(std::string bytes) {
  return std::make_unique<MemoryBytes>(std::move(bytes));
}

StatusOr<std::unique_ptr<SectorDisk>> SectorDisk::Open(std::unique_ptr<ImageBytes> file,
                                                       std::string_view file_name, int disk) {
  auto d = std::make_unique<SectorDisk>(std::move(file));
  ImageHead h;
  h.size = d->file().Size();
  h.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(h.size, 1024)));
  if (!h.bytes.empty() && !d->file().Read(0, h.bytes.data(), h.bytes.size())) {
    return ImageError("cannot read its header");
  }
  const std::size_t c = ChooseContainer(h, Extension(file_name));
  // A file of another machine is named before it is taken for raw sectors or blamed for a
  // header it does not have.
  const std::string foreign = kFormats[c].kind == ContainerKind::kRaw || !kHandlers[c].sniff(h)
                                  ? ForeignName(d->file())
                                  : "";
  if (!foreign.empty()) {
    return ImageError(foreign + ": not a PC-98 image");
  }
  if (Status s = kHandlers[c].open(*d, h, disk); !s.ok()) return s;
  return d;
}

void SectorDisk::SetLinear(ContainerKind kind, std::uint64_t data_offset, std::uint32_t sector_size,
                           std::uint32_t heads, std::uint32_t spt, std::uint64_t size) {
  kind_ = kind;
  data_offset_ = data_offset;
  sector_size_ = sector_size;
  heads_ = heads;
  spt_ = spt;
  size_ = size;
}

void SectorDisk::SetSectorMap(ContainerKind kind, std::vector<std::uint64_t> at,
                              std::uint32_t sector_size, std::uint32_t heads, std::uint32_t spt) {
  kind_ = kind;
  sector_at_ = std::move(at);
  sector_size_ = sector_size;
  heads_ = heads;
  spt_ = spt;
  size_ = std::uint64_t{sector_at_.size()} * sector_size;
  floppy_ = true;
}

void SectorDisk::AddNote(std::string note) {
  constexpr std::size_t kMaxNotes = 16;
  if (notes_.size() < kMaxNotes) notes_.push_back(std::move(note));
}

bool SectorDisk::Read(std::uint64_t offset, void* buf, std::size_t n) {
  if (offset > size_ || n > size_ - offset) return false;
  bytes_read_ += n;
  auto* out = static_cast<char*>(buf);
  if (!sector_at_.empty()) return ReadMapped(offset, out, n);
  const std::uint64_t at = data_offset_ + offset, fsize = file_->Size();
  if (zero_past_end_ && at + n > fsize) {
    const std::size_t have = at >= fsize ? 0 : static_cast<std::size_t>(fsize - at);
    std::memset(out + have, 0, n - have);
    return have == 0 || file_->Read(at, out, have);
  }
  return file_->Read(at, out, n);
}

bool SectorDisk::ReadMapped(std::uint64_t offset, char* out, std::size_t n) {
  while (n > 0) {
    const std::uint64_t sector = offset / sector_size_;
    const std::uint64_t within = offset % sector_size_;
    const std::size_t k =
        static_cast<std::size_t>(std::min<std::uint64_t>(n, sector_size_ - within));
    const std::uint64_t at = sector_at_[static_cast<std::size_t>(sector)];
    if (at == kFilled) {
      std::memset(out, fill_, k);
    } else if (at == 0 || !file_->Read(at + within, out, k)) {
      return false;  // a sector the container does not hold
    }
    out += k;
    n -= k;
    offset += k;
  }
  return true;
}

}  // namespace qiv
