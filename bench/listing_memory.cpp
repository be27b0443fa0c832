// The memory that directory listings keep: twelve host directories of 50,000 files each, every
// one listed whole in turn (as moving over them in the directory pane does), with the resident
// memory before and after. Argument 0: the listings kept within the run's budget; 1: every
// listing kept (no budget), for comparison.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "doubles/posix_dos_probe.h"
#include "platform/posix/posix_dos.h"

namespace {

constexpr int kDirs = 12;
constexpr int kFiles = 50'000;

double RssMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  return 0;
}

// The directories are made once for the whole program and removed at its end.
struct Tree {
  std::string root;
  Tree() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qivrssXXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    root = tmpl;
    char name[64];
    for (int d = 0; d < kDirs; ++d) {
      std::string dir = root + "/HOST" + std::to_string(d);
      std::filesystem::create_directory(dir);
      for (int i = 0; i < kFiles; ++i) {
        // Half 8.3 names, half long ones that need aliases.
        std::snprintf(name, sizeof name, i % 2 == 0 ? "/H%06d.TXT" : "/capture log %06d.html", i);
        int fd = ::open((dir + name).c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd >= 0) ::close(fd);
      }
    }
  }
  ~Tree() { std::filesystem::remove_all(root); }
};

void VisitLargeDirectories(benchmark::State& state) {
  static Tree tree;
  for (auto _ : state) {
    state.PauseTiming();
    qiv::PosixDosConfig c;
    c.mounts['A'] = tree.root;
    c.host_cwd = "/";
    c.program_name_upper = "QIV98";
    if (state.range(0) == 1) c.listing_budget = std::numeric_limits<std::size_t>::max();
    double before = RssMb();
    state.ResumeTiming();
    {
      qiv::PosixDos dos(c);
      qiv::FindEntry e;
      for (int d = 0; d < kDirs; ++d) {
        auto s = dos.FindFirst("A:\\HOST" + std::to_string(d) + "\\*.*", qiv::kAttrArchive, e);
        int n = 1;
        while (s && s->Next(e)) ++n;
        benchmark::DoNotOptimize(n);
      }
      state.PauseTiming();
      state.counters["rss_before_mb"] = before;
      state.counters["rss_after_mb"] = RssMb();
      state.counters["kept_mb"] =
          static_cast<double>(qiv::PosixDosProbe(dos).listing_bytes()) / (1024.0 * 1024.0);
      state.ResumeTiming();
    }
  }
}

BENCHMARK(VisitLargeDirectories)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
