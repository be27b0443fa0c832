// The cost of DOS names over a large host directory: the first listing (names given, cache cold),
// an exact-name lookup in the cached listing, and the bare readdir + stat pass for comparison.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "doubles/posix_dos_probe.h"
#include "platform/posix/posix_dos.h"

namespace {

constexpr int kFiles = 10'000;

// A directory of kFiles host files: half of them valid 8.3 names, half long names that need
// aliases (and fold onto one another's first bytes).
class BigDir : public benchmark::Fixture {
 public:
  void SetUp(const benchmark::State&) override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qivbenchXXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir = tmpl;
    char name[64];
    for (int i = 0; i < kFiles; ++i) {
      if (i % 2 == 0) {
        std::snprintf(name, sizeof name, "H%05d.TXT", i);
      } else {
        std::snprintf(name, sizeof name, "capture log %05d.html", i);
      }
      int fd = ::open((dir + "/" + name).c_str(), O_WRONLY | O_CREAT, 0644);
      if (fd >= 0) ::close(fd);
    }
    // Its last change long ago, so that the cached listing is trusted at once.
    timespec t[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ::utimensat(AT_FDCWD, dir.c_str(), t, 0);
  }
  void TearDown(const benchmark::State&) override { std::filesystem::remove_all(dir); }

  qiv::PosixDosConfig Config() const {
    qiv::PosixDosConfig c;
    c.mounts['A'] = dir;
    c.host_cwd = "/";
    c.program_name_upper = "QIV98";
    return c;
  }

  std::string dir;
};

BENCHMARK_DEFINE_F(BigDir, FirstListingExactProbe)(benchmark::State& state) {
  qiv::PosixDos dos(Config());
  qiv::FindEntry e;
  for (auto _ : state) {
    qiv::PosixDosProbe(dos).ForgetListings();
    benchmark::DoNotOptimize(dos.FindFirst("A:\\H00042.TXT", qiv::kAttrArchive, e));
  }
}

BENCHMARK_DEFINE_F(BigDir, FirstListingAllEntries)(benchmark::State& state) {
  qiv::PosixDos dos(Config());
  qiv::FindEntry e;
  for (auto _ : state) {
    qiv::PosixDosProbe(dos).ForgetListings();
    auto s = dos.FindFirst("A:\\*.*", qiv::kAttrArchive, e);
    int n = 1;
    while (s && s->Next(e)) ++n;
    benchmark::DoNotOptimize(n);
  }
}

BENCHMARK_DEFINE_F(BigDir, CachedLookup)(benchmark::State& state) {
  qiv::PosixDos dos(Config());
  qiv::FindEntry e;
  dos.FindFirst("A:\\*.*", qiv::kAttrArchive, e);
  for (auto _ : state) {
    benchmark::DoNotOptimize(qiv::PosixDosProbe(dos).LookupCached(dir, "CAPT~999.HTM"));
  }
}

BENCHMARK_DEFINE_F(BigDir, CachedFindFirstExact)(benchmark::State& state) {
  qiv::PosixDos dos(Config());
  qiv::FindEntry e;
  dos.FindFirst("A:\\*.*", qiv::kAttrArchive, e);
  for (auto _ : state) {
    benchmark::DoNotOptimize(dos.FindFirst("A:\\H00042.TXT", qiv::kAttrArchive, e));
  }
}

BENCHMARK_DEFINE_F(BigDir, BareReaddirStat)(benchmark::State& state) {
  for (auto _ : state) {
    DIR* d = ::opendir(dir.c_str());
    int dfd = ::dirfd(d);
    long total = 0;
    while (dirent* de = ::readdir(d)) {
      struct stat st;
      if (::fstatat(dfd, de->d_name, &st, 0) == 0) total += st.st_size;
    }
    ::closedir(d);
    benchmark::DoNotOptimize(total);
  }
}

BENCHMARK_REGISTER_F(BigDir, FirstListingExactProbe)->Unit(benchmark::kMillisecond);
BENCHMARK_REGISTER_F(BigDir, FirstListingAllEntries)->Unit(benchmark::kMillisecond);
BENCHMARK_REGISTER_F(BigDir, CachedLookup);
BENCHMARK_REGISTER_F(BigDir, CachedFindFirstExact);
BENCHMARK_REGISTER_F(BigDir, BareReaddirStat)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
