// Host files for the tests: whole files read and written, a shell command's output, and the
// source tree's own files (the README, the manuals, the demo).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace qiv::testing {

// The source tree (QIV98_SOURCE_DIR, set by the test runner; else the working directory).
inline std::string SourceDir() {
  const char* s = std::getenv("QIV98_SOURCE_DIR");
  return s ? s : ".";
}

// The whole file, byte for byte; empty when it cannot be read.
inline std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Writes `bytes` as the whole file.
inline void Spit(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// What a shell command writes on its standard output.
inline std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

}  // namespace qiv::testing
