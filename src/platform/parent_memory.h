// The parent process's memory: where the return buffer and a host parent's area live.
#pragma once

#include <cstdint>
#include <string_view>

namespace qiv {

class ParentMemory {
 public:
  virtual ~ParentMemory() = default;
  // Writes bytes at a linear address (segment * 16 + offset); false when it cannot be written.
  virtual bool Write(std::uint32_t linear, std::string_view bytes) = 0;
  // Reads bytes at a linear address; false when they cannot be read.
  virtual bool Read(std::uint32_t linear, char* out, std::size_t n) = 0;
};

}  // namespace qiv
