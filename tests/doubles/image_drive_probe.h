// What the tests look at in an ImageDrive, which the program itself never asks for.
#pragma once

#include <cstdint>

#include "platform/image/image_drive.h"

namespace qiv {

class ImageDriveProbe {
 public:
  explicit ImageDriveProbe(const ImageDrive& drive) : drive_(drive) {}
  // The bytes read from the disk so far.
  std::uint64_t bytes_read() const { return drive_.bytes_read(); }

 private:
  const ImageDrive& drive_;
};

}  // namespace qiv
