// What the tests and benchmarks look at in PosixDos (its listing cache, its mounts), which the
// program itself never asks for.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/posix/posix_dos.h"

namespace qiv {

class PosixDosProbe {
 public:
  explicit PosixDosProbe(PosixDos& dos) : dos_(dos) {}
  void ForgetListings() { dos_.ForgetListings(); }
  std::size_t listings_read() const { return dos_.listings_read(); }
  std::size_t listing_bytes() const { return dos_.listing_bytes(); }
  bool LookupCached(const std::string& host_dir, std::string_view dos_name) {
    return dos_.LookupCached(host_dir, dos_name);
  }
  bool IsMounted(char letter) const { return dos_.IsMounted(letter); }

 private:
  PosixDos& dos_;
};

}  // namespace qiv
