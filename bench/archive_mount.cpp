// Mounting an archive drive in one process (libarchive loaded before the timing): the headers
// read in one pass, in runs on 2, 4 and 8 threads, and on as many as qiv98 takes (threads:0),
// or the listing kept by an earlier mount taken (threads:-1), then the root listed. The
// archives are the files that QIV98_BENCH_ARCHIVES names (":" between them); bench/run.sh
// passes the benchmark archive as an LZH and as a ZIP.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/archive/archive_drive.h"

namespace {

std::vector<std::string> Archives() {
  std::vector<std::string> out;
  const char* list = std::getenv("QIV98_BENCH_ARCHIVES");
  std::string s = list != nullptr ? list : "";
  for (std::size_t i = 0; i < s.size();) {
    std::size_t j = s.find(':', i);
    if (j == std::string::npos) j = s.size();
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

void Mount(benchmark::State& state, const std::string& path) {
  qiv::ArchiveScan scan;
  scan.threads = state.range(0) > 0 ? static_cast<unsigned>(state.range(0)) : 0;
  std::string kept_dir;
  if (state.range(0) < 0) {
    // The listing kept in a directory of its own; the first mount, before the timing, makes it.
    char dir[] = "/tmp/qiv98-bench-listing.XXXXXX";
    if (::mkdtemp(dir) == nullptr) {
      state.SkipWithError("no temporary directory");
      return;
    }
    kept_dir = dir;
    scan.listing_file = kept_dir + "/kept.list";
    scan.listing_key = "bench";
    auto file = qiv::OpenImageFile(path);
    if (file.ok()) (void)qiv::OpenArchiveDrive(std::move(*file), path, scan);
  }
  for (auto _ : state) {
    auto file = qiv::OpenImageFile(path);
    if (!file.ok()) {
      state.SkipWithError(file.status().message().c_str());
      return;
    }
    auto drive = qiv::OpenArchiveDrive(std::move(*file), path, scan);
    if (!drive.ok()) {
      state.SkipWithError(drive.status().message().c_str());
      return;
    }
    benchmark::DoNotOptimize((*drive)->FindDir({}));
  }
  if (!kept_dir.empty()) {
    ::unlink(scan.listing_file.c_str());
    ::rmdir(kept_dir.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (const std::string& path : Archives()) {
    std::string name = "BM_ArchiveMount/" + path.substr(path.rfind('/') + 1);
    benchmark::RegisterBenchmark(name.c_str(), Mount, path)
        ->ArgName("threads")
        ->Arg(1)
        ->Arg(2)
        ->Arg(4)
        ->Arg(8)
        ->Arg(0)
        ->Arg(-1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
