// hv::setup::CompareInstalledFiles over 5,000 matching files in the page
// cache, against hashing the same files with hv::setup::Sha256FileHex in a
// plain loop. Sizes run from 4 KiB to 4 MiB as an installation's do: half
// the files 4 KiB, a quarter 8 KiB and so on, a few of 4 MiB (about 130 MiB
// in all). Both check every result against digests that OpenSSL's SHA-256
// took of the bytes in memory as each file was written (so a hash that read
// only part of a file fails): the comparison must list no entry, the loop
// must give every one of those digests. Compare BM_CompareInstalledFiles with
// BM_Sha256FileHexLoop (wall-clock time; the files are written just before
// the first run, so both start from the page cache).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/scratch_folder.h"
#include "update/crypto/hex.h"
#include "updater/setup/install_folder.h"
#include "updater/setup/payload.h"
#include "updater/update/file_hash.h"

namespace {

constexpr int kFiles = 5000;
constexpr std::uint64_t kSmallest = 4096;
constexpr int kLargestShift = 10;  // 4 KiB << 10 = 4 MiB

// 4 KiB << (trailing zero bits of i + 1), at most 4 MiB.
std::uint64_t SizeOf(int i) {
  int shift = __builtin_ctz(static_cast<unsigned>(i + 1));
  if (shift > kLargestShift) shift = kLargestShift;
  return kSmallest << shift;
}

struct InstalledFiles {
  hv::bench::ScratchFolder scratch{"hv-bench-compare"};
  std::filesystem::path folder = scratch.path();
  std::vector<hv::setup::PayloadEntry> entries;  // empty when the files could not be made
  std::uint64_t bytes = 0;

  InstalledFiles() {
    std::vector<unsigned char> block(kSmallest << kLargestShift);
    std::uint32_t x = 2463534242u;
    for (unsigned char& b : block) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      b = static_cast<unsigned char>(x >> 24);
    }
    std::vector<hv::setup::PayloadEntry> made;
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "dir" + std::to_string(i % 16) + "/file" + std::to_string(i) + ".bin";
      const std::uint64_t size = SizeOf(i);
      std::filesystem::create_directories(folder / ("dir" + std::to_string(i % 16)));
      const int fd = ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0) return;
      block[0] = static_cast<unsigned char>(i);  // no two files alike
      block[1] = static_cast<unsigned char>(i >> 8);
      const bool ok = ::write(fd, block.data(), size) == static_cast<ssize_t>(size);
      if (::close(fd) != 0 || !ok) return;
      unsigned char digest[EVP_MAX_MD_SIZE];
      unsigned int digestSize = 0;
      if (EVP_Digest(block.data(), size, digest, &digestSize, EVP_sha256(), nullptr) != 1) return;
      made.push_back({name, size, hv::crypto::HexEncode(digest, digestSize)});
      bytes += size;
    }
    entries = std::move(made);
  }
};

const InstalledFiles& Files() {
  static InstalledFiles files;
  return files;
}

std::string Digest(const std::filesystem::path& file) { return hv::setup::Sha256FileHex(file, UINT64_MAX); }

void BM_CompareInstalledFiles(benchmark::State& state) {
  const InstalledFiles& f = Files();
  if (f.entries.empty()) {
    state.SkipWithError("the files could not be written");
    return;
  }
  for (auto _ : state) {
    if (!hv::setup::CompareInstalledFiles(f.folder, f.entries, Digest).empty()) {
      state.SkipWithError("a matching file was listed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes));
}
BENCHMARK(BM_CompareInstalledFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_Sha256FileHexLoop(benchmark::State& state) {
  const InstalledFiles& f = Files();
  if (f.entries.empty()) {
    state.SkipWithError("the files could not be written");
    return;
  }
  for (auto _ : state) {
    for (const hv::setup::PayloadEntry& entry : f.entries) {
      if (Digest(f.folder / entry.path) != entry.sha256) {
        state.SkipWithError("wrong digest");
        return;
      }
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes));
}
BENCHMARK(BM_Sha256FileHexLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
