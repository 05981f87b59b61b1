// hv::setup::Sha256FileHex over a 1 GiB file in the page cache, against a
// bare loop of 1 MiB reads and EVP SHA-256 updates over the same file with
// the same buffer size. Both check the digest of every run against the one
// OpenSSL's SHA-256 took of the blocks in memory as the file was written.
// Compare BM_Sha256FileHex with BM_BareReadEvp (wall-clock time; the file is
// read before the first run so both start from the page cache).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/scratch_folder.h"
#include "update/crypto/hex.h"
#include "updater/update/file_hash.h"

namespace {

constexpr std::uint64_t kFileBytes = 1024ull * 1048576;
constexpr std::size_t kBlock = 1048576;

// The bare reference: read(2) in 1 MiB blocks into EVP; empty on failure.
std::string BareDigest(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::vector<unsigned char> block(kBlock);
  bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
  while (ok) {
    const ssize_t got = ::read(fd, block.data(), block.size());
    if (got < 0) ok = false;
    if (got <= 0) break;
    ok = EVP_DigestUpdate(ctx, block.data(), static_cast<std::size_t>(got)) == 1;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  ok = ok && EVP_DigestFinal_ex(ctx, digest, &size) == 1;
  EVP_MD_CTX_free(ctx);
  ::close(fd);
  return ok ? hv::crypto::HexEncode(digest, size) : std::string();
}

// The file and its digest, made once for both benchmarks and removed at exit.
struct HashFile {
  hv::bench::ScratchFolder scratch{"hv-bench-hash"};
  std::filesystem::path file = scratch / "big.bin";
  std::string digest;  // empty when the file could not be made

  HashFile() {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::vector<unsigned char> block(kBlock);
    std::uint32_t x = 2463534242u;
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1;
    for (std::uint64_t done = 0; ok && done < kFileBytes; done += kBlock) {
      for (unsigned char& b : block) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<unsigned char>(x >> 24);
      }
      ok = ::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size()) &&
           EVP_DigestUpdate(ctx.get(), block.data(), block.size()) == 1;
    }
    ok = ::close(fd) == 0 && ok;
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!ok || EVP_DigestFinal_ex(ctx.get(), sum, &size) != 1) return;
    digest = hv::crypto::HexEncode(sum, size);
    // Brings the whole file into the page cache (each run checks its own
    // digest).
    BareDigest(file);
  }
};

const HashFile& File() {
  static HashFile file;
  return file;
}

void BM_Sha256FileHex(benchmark::State& state) {
  const HashFile& f = File();
  if (f.digest.empty()) {
    state.SkipWithError("the 1 GiB file could not be written");
    return;
  }
  for (auto _ : state) {
    const std::string digest = hv::setup::Sha256FileHex(f.file, UINT64_MAX);
    if (digest != f.digest) {
      state.SkipWithError("wrong digest");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_Sha256FileHex)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_BareReadEvp(benchmark::State& state) {
  const HashFile& f = File();
  if (f.digest.empty()) {
    state.SkipWithError("the 1 GiB file could not be written");
    return;
  }
  for (auto _ : state) {
    if (BareDigest(f.file) != f.digest) {
      state.SkipWithError("wrong digest");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_BareReadEvp)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
