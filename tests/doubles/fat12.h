// Writing a FAT12 entry into an image built by a test or a fuzz target: 12 bits a cluster, two
// clusters packed into three bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qiv::testing {

// Sets the entry of cluster `c` in the FAT that starts at byte `fat` of `image` to `v`.
inline void PutFat12(std::string& image, std::size_t fat, std::uint32_t c, std::uint32_t v) {
  auto* p = reinterpret_cast<unsigned char*>(&image[fat + c + c / 2]);
  if (c & 1) {
    p[0] = static_cast<unsigned char>((p[0] & 0x0F) | ((v << 4) & 0xF0));
    p[1] = static_cast<unsigned char>(v >> 4);
  } else {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>((p[1] & 0xF0) | ((v >> 8) & 0x0F));
  }
}

}  // namespace qiv::testing
