// The containers that store a floppy track by track with an ID for each sector (D88, NFD,
// DCP/DCU), turned into the disk's sectors in order. Internal to the image reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/image/disk_image.h"

namespace qiv {

// The first bytes of an image file (up to 1 KiB) and its size: what the containers are told
// apart by.
struct ImageHead {
  std::vector<unsigned char> bytes;
  std::uint64_t size = 0;
};

// Each opens the container into `d` (`disk` picks one of several D88 disks laid end to end);
// the reason when it cannot.
Status OpenD88(SectorDisk& d, const ImageHead& h, int disk);
Status OpenNfd(SectorDisk& d, const ImageHead& h, int disk);
Status OpenDcp(SectorDisk& d, const ImageHead& h, int disk);

// Whether the head looks like a D88 disk, an NFD or a DCP/DCU image (for a file whose name
// does not say).
bool SniffD88(const ImageHead& h);
bool SniffNfd(const ImageHead& h);
bool SniffDcp(const ImageHead& h);

}  // namespace qiv
