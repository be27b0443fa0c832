// LZH archives built byte by byte from the LHA header layout, for the archive tests and the
// archive fuzz target: header levels 0, 1 and 2, names as raw Shift-JIS bytes, files stored
// ("-lh0-") unless a packed body and its method are given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qiv::testing {

// CRC-16 as LHA computes it (polynomial A001h, reflected, from 0).
inline std::uint16_t LhaCrc(std::string_view data, std::uint16_t crc = 0) {
  for (unsigned char b : data) {
    crc ^= b;
    for (int i = 0; i < 8; ++i)
      crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                      : static_cast<std::uint16_t>(crc >> 1);
  }
  return crc;
}

struct LzhEntry {
  std::string dir;             // the directory's components, each followed by FFh ("" for the root)
  std::string name;            // the file's name; empty for a directory entry ("-lhd-")
  std::string data;            // the file's bytes
  std::uint32_t dos_time = 0;  // levels 0 and 1
  std::uint32_t unix_time = 0;  // level 2
  std::string method = "-lh0-";
  std::string packed;  // the body when `method` packs it (else `data` is stored)
};

class LzhBuilder {
 public:
  explicit LzhBuilder(int level) : level_(level) {}

  void Add(const LzhEntry& e) {
    bool dir = e.name.empty();
    std::string method = dir ? "-lhd-" : e.method;
    const std::string& body = dir ? kEmpty : (e.packed.empty() ? e.data : e.packed);
    std::uint16_t crc = LhaCrc(e.data);
    if (level_ == 0) {
      std::string path = e.dir + e.name;
      for (char& c : path) {
        if (c == '\xff') c = '\\';
      }
      std::string h = method + U32(static_cast<std::uint32_t>(body.size())) +
                      U32(static_cast<std::uint32_t>(e.data.size())) + U32(e.dos_time) +
                      std::string(1, dir ? '\x10' : '\x20') + std::string(1, '\0') +
                      std::string(1, static_cast<char>(path.size())) + path + U16(crc);
      out_ += Head(h);
    } else if (level_ == 1) {
      std::string exts;
      if (!e.dir.empty()) exts = U16(static_cast<std::uint16_t>(e.dir.size() + 3)) + "\x02" + e.dir;
      std::string first = exts.empty() ? U16(0) : exts.substr(0, 2);
      if (!exts.empty()) exts = exts.substr(2) + U16(0);
      std::string h = method + U32(static_cast<std::uint32_t>(body.size() + exts.size())) +
                      U32(static_cast<std::uint32_t>(e.data.size())) + U32(e.dos_time) + "\x20" +
                      "\x01" + std::string(1, static_cast<char>(e.name.size())) + e.name +
                      U16(crc) + "M" + first;
      out_ += Head(h) + exts;
    } else {
      std::vector<std::string> exts = {std::string("\x00\x00\x00", 3), "\x01" + e.name};
      if (!e.dir.empty()) exts.push_back("\x02" + e.dir);
      std::string ext_bytes;
      for (std::size_t i = 0; i < exts.size(); ++i) {
        ext_bytes += exts[i];
        ext_bytes +=
            U16(i + 1 < exts.size() ? static_cast<std::uint16_t>(exts[i + 1].size() + 2) : 0);
      }
      std::string base = method + U32(static_cast<std::uint32_t>(body.size())) +
                         U32(static_cast<std::uint32_t>(e.data.size())) + U32(e.unix_time) +
                         "\x20" + "\x02" + U16(crc) + "M" +
                         U16(static_cast<std::uint16_t>(exts[0].size() + 2));
      std::size_t total = 2 + base.size() + ext_bytes.size();
      std::string pad = (total & 0xFF) == 0 ? std::string(1, '\0') : std::string();
      std::string h = U16(static_cast<std::uint16_t>(total + pad.size())) + base + ext_bytes + pad;
      std::uint16_t hcrc = LhaCrc(h);
      std::size_t at = 2 + base.size() + 1;  // the common header's CRC field
      h[at] = static_cast<char>(hcrc & 0xFF);
      h[at + 1] = static_cast<char>(hcrc >> 8);
      out_ += h;
    }
    out_ += body;
  }

  // The archive with its end mark.
  std::string Bytes() const { return out_ + std::string(1, '\0'); }

 private:
  static std::string U16(std::uint16_t v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
  }
  static std::string U32(std::uint32_t v) {
    return U16(static_cast<std::uint16_t>(v & 0xFFFF)) + U16(static_cast<std::uint16_t>(v >> 16));
  }
  // A level-0 or level-1 base header: its size and checksum in front.
  static std::string Head(const std::string& h) {
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    return std::string(1, static_cast<char>(h.size())) + std::string(1, static_cast<char>(sum)) + h;
  }

  inline static const std::string kEmpty;
  int level_;
  std::string out_;
};

}  // namespace qiv::testing
