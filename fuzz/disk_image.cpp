// Fuzzes the disk-image reader: containers, the partition table, the FAT volume, directory
// listings and file reads. The first byte chooses the form; the input is either the whole
// image file, or patches (offset, byte) laid over a small well-formed image in that container,
// so that the fuzzer reaches the volume's inner structures early.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "doubles/fat12.h"
#include "drive_walk.h"
#include "platform/image/image_drive.h"

namespace {

constexpr std::size_t kSector = 512;
constexpr std::size_t kSectors = 64;  // a FAT12 volume of 32 KiB

void Put16(std::string& s, std::size_t at, std::uint16_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string& s, std::size_t at, std::uint32_t v) {
  Put16(s, at, static_cast<std::uint16_t>(v & 0xFFFF));
  Put16(s, at + 2, static_cast<std::uint16_t>(v >> 16));
}

void Entry(std::string& s, std::size_t at, const char* name11, std::uint8_t attr,
           std::uint16_t cluster, std::uint32_t size) {
  std::memcpy(&s[at], name11, 11);
  s[at + 11] = static_cast<char>(attr);
  Put16(s, at + 22, 0x6000);
  Put16(s, at + 24, 0x1E21);
  Put16(s, at + 26, cluster);
  Put32(s, at + 28, size);
}

// A FAT12 volume: boot sector, one FAT, 16 root entries, a directory LOG with two files.
std::string Volume() {
  std::string v(kSector * kSectors, '\0');
  const unsigned char boot[] = {0xEB, 0x3C, 0x90, 'Q', 'I', 'V', 'F', 'U', 'Z', 'Z', ' '};
  std::memcpy(v.data(), boot, sizeof boot);
  Put16(v, 11, kSector);
  v[13] = 1;  // sectors per cluster
  Put16(v, 14, 1);
  v[16] = 1;
  Put16(v, 17, 16);
  Put16(v, 19, kSectors);
  v[21] = static_cast<char>(0xF0);
  Put16(v, 22, 1);
  const std::size_t fat = kSector, root = 2 * kSector, data = 3 * kSector;
  v[fat] = static_cast<char>(0xF0);
  v[fat + 1] = v[fat + 2] = static_cast<char>(0xFF);
  Entry(v, root, "VOLUME     ", 0x08, 0, 0);
  Entry(v, root + 32, "README  TXT", 0x20, 2, 600);
  Entry(v, root + 64, "LOG        ", 0x10, 4, 0);
  qiv::testing::PutFat12(v, fat, 2, 3);
  qiv::testing::PutFat12(v, fat, 3, 0xFFF);
  qiv::testing::PutFat12(v, fat, 4, 0xFFF);
  std::memset(&v[data], 'r', 600);
  std::memcpy(&v[data], "line one\r\nline two\r\n", 20);
  const std::size_t log = data + 2 * kSector;
  Entry(v, log, ".          ", 0x10, 4, 0);
  Entry(v, log + 32, "..         ", 0x10, 0, 0);
  Entry(v, log + 64, "MES01   LOG", 0x20, 5, 20);
  Entry(v, log + 96, "SUB        ", 0x10, 6, 0);
  qiv::testing::PutFat12(v, fat, 5, 0xFFF);
  qiv::testing::PutFat12(v, fat, 6, 0xFFF);
  std::memcpy(&v[data + 3 * kSector], "\xe3\x81\x82\r\nutf-8 line\r\n", 16);
  return v;
}

// The volume on a hard disk (8 heads, 4 sectors a track) with a partition table from cylinder 1.
std::string HardDisk() {
  const std::size_t per_cyl = 8 * 4;
  std::string d(kSector * per_cyl * 4, '\0');
  std::memcpy(d.data(), "\xEB\x0A\x90\x90IPL1", 8);
  std::string e(32, '\0');
  e[0] = static_cast<char>(0xA0);
  e[1] = static_cast<char>(0xA1);
  Put16(e, 10, 1);  // start cylinder 1
  e[12] = 3;        // end sector
  e[13] = 7;        // end head
  Put16(e, 14, 2);  // end cylinder
  std::memcpy(&e[16], "MS-DOS          ", 16);
  d.replace(kSector, 32, e);
  d.replace(kSector * per_cyl, kSector * kSectors, Volume());
  return d;
}

std::string Anex(const std::string& disk, std::uint32_t spt, std::uint32_t heads,
                 std::uint32_t ss) {
  std::string h(256, '\0');
  Put32(h, 8, 256);
  Put32(h, 12, static_cast<std::uint32_t>(disk.size()));
  Put32(h, 16, ss);
  Put32(h, 20, spt);
  Put32(h, 24, heads);
  Put32(h, 28, static_cast<std::uint32_t>(disk.size() / (ss * spt * heads)));
  return h + disk;
}

std::string D88(const std::string& disk) {
  const std::size_t spt = 8;
  std::string out(0x2B0, '\0');
  std::size_t tracks = disk.size() / (spt * kSector);
  std::string body;
  for (std::size_t t = 0; t < tracks; ++t) {
    Put32(out, 0x20 + 4 * t, static_cast<std::uint32_t>(0x2B0 + body.size()));
    for (std::size_t r = 0; r < spt; ++r) {
      std::string h(16, '\0');
      h[0] = static_cast<char>(t / 2);
      h[1] = static_cast<char>(t % 2);
      h[2] = static_cast<char>(spt - r);  // stored in reverse order
      h[3] = 2;
      Put16(h, 4, spt);
      Put16(h, 14, kSector);
      body += h + disk.substr((t * spt + (spt - r - 1)) * kSector, kSector);
    }
  }
  out += body;
  Put32(out, 0x1C, static_cast<std::uint32_t>(out.size()));
  return out;
}

// The volume as an NFD r1 floppy of 8 tracks of 8 sectors: 164 track offsets, each track's count
// of sector IDs and the IDs, then the data.
std::string Nfd1(const std::string& volume) {
  const std::size_t spt = 8, tracks = volume.size() / (spt * kSector), ids = 16 + 16 * spt;
  std::string h(0x3C0, '\0');
  std::memcpy(h.data(), "T98FDDIMAGE.R1", 15);
  Put32(h, 0x110, static_cast<std::uint32_t>(0x3C0 + tracks * ids));
  h[0x115] = 2;
  std::string table;
  for (std::size_t t = 0; t < tracks; ++t) {
    Put32(h, 0x120 + 4 * t, static_cast<std::uint32_t>(0x3C0 + t * ids));
    std::string id(ids, '\0');
    Put16(id, 0, static_cast<std::uint16_t>(spt));
    for (std::size_t r = 0; r < spt; ++r) {
      id[16 + 16 * r] = static_cast<char>(t / 2);
      id[16 + 16 * r + 1] = static_cast<char>(t % 2);
      id[16 + 16 * r + 2] = static_cast<char>(r + 1);
      id[16 + 16 * r + 3] = 2;
    }
    table += id;
  }
  return h + table + volume;
}

// The volume as a DCP 2DD disk (media type 04h) that stores only its first tracks.
std::string Dcp(const std::string& volume) {
  std::string h(0xA2, '\0');
  h[0] = 4;
  for (std::size_t t = 0; t < volume.size() / (8 * kSector); ++t) h[1 + t] = 1;
  return h + volume;
}

// A hard disk behind a Virtual98 header (220 bytes; geometry at 8Eh) or an SLH one (512).
std::string Virtual98(const std::string& disk) {
  std::string h(220, '\0');
  std::memcpy(h.data(), "VHD1.00", 7);
  Put16(h, 0x8E, kSector);
  h[0x90] = 4;
  h[0x91] = 8;
  Put16(h, 0x92, static_cast<std::uint16_t>(disk.size() / (kSector * 32)));
  return h + disk;
}
std::string Slh(const std::string& disk) {
  std::string h(512, '\0');
  std::memcpy(h.data(), "HDIM", 4);
  Put32(h, 12, kSector);
  Put32(h, 16, static_cast<std::uint32_t>(disk.size() / (kSector * 32)));
  Put32(h, 20, 8);
  Put32(h, 24, 4);
  return h + disk;
}

// A small well-formed image in one of the forms.
std::string WellFormed(std::size_t form) {
  switch (form) {
    case 1:
      return Anex(Volume(), 8, 2, kSector);
    case 2:
      return Anex(HardDisk(), 4, 8, kSector);
    case 3: {
      std::string h(512, '\0');
      std::memcpy(h.data(), "T98HDDIMAGE.R0", 15);
      Put32(h, 0x110, 512);
      Put32(h, 0x114, 4);
      Put16(h, 0x118, 8);
      Put16(h, 0x11A, 4);
      Put16(h, 0x11C, kSector);
      return h + HardDisk();
    }
    case 4:
      return D88(Volume());
    case 6:
      return Nfd1(Volume());
    case 7:
      return Dcp(Volume());
    case 8:
      return Virtual98(HardDisk());
    case 9:
      return Slh(HardDisk());
    default:
      return Volume();
  }
}

// Patches: a 24-bit offset into the image and the byte to put there.
void Patch(std::string& image, std::string_view rest) {
  for (std::size_t i = 0; i + 4 <= rest.size(); i += 4) {
    std::size_t at =
        (static_cast<std::uint8_t>(rest[i]) | (static_cast<std::uint8_t>(rest[i + 1]) << 8) |
         (static_cast<std::uint8_t>(rest[i + 2]) << 16)) %
        image.size();
    image[at] = rest[i + 3];
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The forms past the last well-formed one give the small volume under another container's
  // name (THD, DIP, FIM), so that their readers meet it patched.
  static const char* const kNames[] = {"a.hdm", "a.fdi", "a.hdi", "a.nhd", "a.d88",
                                       "a.bin", "a.nfd", "a.dcp", "a.hdd", "a.slh",
                                       "a.thd", "a.dip", "a.fim"};
  constexpr std::size_t kForms = std::size(kNames);
  const std::uint8_t mode = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const char* name = kNames[(mode >> 1) % kForms];
  std::string image;
  if ((mode & 1) == 0) {
    image = std::string(rest);
  } else {
    image = WellFormed((mode >> 1) % kForms);
    Patch(image, rest);
  }
  int partition = (mode >> 5) & 3;
  auto drive = qiv::ImageDrive::FromBytes(qiv::MemoryImageBytes(std::move(image)), name, partition);
  if (!drive.ok()) {
    if (drive.status().message().empty()) __builtin_trap();  // every failure says why
    return 0;
  }
  qiv::fuzzing::WalkDrive(**drive, 3);
  (*drive)->FreeBytes();
  return 0;
}
