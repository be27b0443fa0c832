// Fuzzes the host-name to DOS-name conversion: a directory of arbitrary byte names (split at
// NUL; a host name holds neither NUL nor "/"), named by NameEntries. Every entry must get a DOS
// name of at most 12 bytes, unique in the directory, in DOS name order, and found again by it,
// and keep its host name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "platform/dos_names.h"
#include "platform/posix/posix_dos_listing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  qiv::RawNames raw;
  std::unordered_set<std::string_view> seen;
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find('\0', start);
    if (end == std::string_view::npos) end = input.size();
    std::string_view name = input.substr(start, end - start);
    // A directory holds each name once; "." names are hidden before naming, "/" never occurs.
    if (!name.empty() && name[0] != '.' && name.find('/') == std::string_view::npos &&
        seen.insert(name).second) {
      raw.Add(name, (name.size() & 1) != 0);
    }
    start = end + 1;
  }
  qiv::Listing l;
  qiv::NameEntries(raw, l);
  if (l.entries.size() != raw.names.size()) __builtin_trap();
  std::unordered_set<std::string_view> dos_names;
  std::string_view prev;
  for (std::size_t k = 0; k < l.entries.size(); ++k) {
    std::string_view dos = l.Dos(l.entries[k]);
    if (dos.empty() || dos.size() > 12) __builtin_trap();
    if (!dos_names.insert(dos).second) __builtin_trap();
    if (k > 0 && !qiv::DosNameLess(prev, dos)) __builtin_trap();
    if (qiv::DosUpper(dos) != dos) __builtin_trap();
    if (l.Find(dos) != &l.entries[k]) __builtin_trap();
    if (!seen.contains(l.Host(l.entries[k]))) __builtin_trap();
    prev = dos;
  }
  return 0;
}
