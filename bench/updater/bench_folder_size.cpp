// hv::setup::FolderSize over a folder of 20,000 small files in 200
// subfolders (the size of an extracted game package, which the extraction's
// progress measures every 100 ms), against a bare nftw walk that sums the
// same sizes (FTW_PHYS, regular files' st_size). Both check their sum
// against the bytes written on every run. Compare BM_FolderSize with
// BM_BareNftw (wall-clock time; both walk a folder whose entries are in the
// system's caches after the first run). The budget: at most 1.2 times the
// bare walk.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/support/scratch_folder.h"
#include "updater/setup/uninstall.h"

namespace {

constexpr int kFolders = 200;
constexpr int kFilesPerFolder = 100;

struct Tree {
  hv::bench::ScratchFolder scratch{"hv-bench-size"};
  std::filesystem::path folder = scratch.path();
  std::uint64_t bytes = 0;  // 0 when the tree could not be made

  Tree() {
    std::uint64_t total = 0;
    std::string block(4096, 'x');
    for (int f = 0; f < kFolders; ++f) {
      const std::filesystem::path sub = folder / ("d" + std::to_string(f / 20)) / ("e" + std::to_string(f));
      std::error_code ec;
      std::filesystem::create_directories(sub, ec);
      if (ec) return;
      for (int i = 0; i < kFilesPerFolder; ++i) {
        const std::size_t size = static_cast<std::size_t>((f * 131 + i * 17) % 4096);
        const std::string file = (sub / ("f" + std::to_string(i))).string();
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return;
        const bool ok = ::write(fd, block.data(), size) == static_cast<ssize_t>(size);
        if (::close(fd) != 0 || !ok) return;
        total += size;
      }
    }
    bytes = total;
  }
};

Tree& TheTree() {
  static Tree tree;
  return tree;
}

std::uint64_t nftwSum = 0;

int AddSize(const char*, const struct stat* st, int type, FTW*) {
  if (type == FTW_F) nftwSum += static_cast<std::uint64_t>(st->st_size);
  return 0;
}

void BM_FolderSize(benchmark::State& state) {
  Tree& tree = TheTree();
  if (tree.bytes == 0) {
    state.SkipWithError("could not write the tree");
    return;
  }
  for (auto _ : state) {
    const std::uint64_t size = hv::setup::FolderSize(tree.folder);
    if (size != tree.bytes) {
      state.SkipWithError("FolderSize gave a wrong sum");
      return;
    }
    benchmark::DoNotOptimize(size);
  }
}
BENCHMARK(BM_FolderSize)->Unit(benchmark::kMillisecond);

void BM_BareNftw(benchmark::State& state) {
  Tree& tree = TheTree();
  if (tree.bytes == 0) {
    state.SkipWithError("could not write the tree");
    return;
  }
  for (auto _ : state) {
    nftwSum = 0;
    if (::nftw(tree.folder.c_str(), AddSize, 64, FTW_PHYS) != 0 || nftwSum != tree.bytes) {
      state.SkipWithError("nftw gave a wrong sum");
      return;
    }
    benchmark::DoNotOptimize(nftwSum);
  }
}
BENCHMARK(BM_BareNftw)->Unit(benchmark::kMillisecond);

}  // namespace
