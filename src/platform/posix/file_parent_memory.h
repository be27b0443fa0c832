// The parent's memory as a host file: linear address n is byte n of the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/parent_memory.h"

namespace qiv {

class FileParentMemory : public ParentMemory {
 public:
  // The file is opened at each access and never created or cut short: a parent that did not
  // make it gets no write.
  explicit FileParentMemory(std::string host_path) : path_(std::move(host_path)) {}

  bool Write(std::uint32_t linear, std::string_view bytes) override;
  bool Read(std::uint32_t linear, char* out, std::size_t n) override;

 private:
  std::string path_;
};

}  // namespace qiv
