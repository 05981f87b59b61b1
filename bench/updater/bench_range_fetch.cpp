// The updater's downloads from the loopback test server (Python), in the
// same run as their references:
//   BM_FetchRanges           hv::setup::FetchRanges of 200 changed files of a
//                            256 MiB package into a folder on tmpfs, every
//                            file hashed and checked
//   BM_RangesInflatedInMemory  the same ranges with hv::net::Download into a
//                            sink that inflates each stream in memory and
//                            checks its SHA-256
//   BM_WriterPieces/16384 and /1048576  the range writer fed the same ranges
//                            from memory in 16 KiB or 1 MiB pieces, the files
//                            checked afterwards
//   BM_DownloadPackage       hv::setup::DownloadReleasePackage of the whole
//                            package into a download folder on tmpfs
//   BM_DownloadDiscarding    hv::net::Download of it into a counting sink
//   BM_DownloadWritingFile   hv::net::Download of it into a sink that
//                            write(2)s each chunk to a file on tmpfs
// Compare BM_FetchRanges with BM_RangesInflatedInMemory, the two writer
// pieces, and BM_DownloadPackage with BM_DownloadDiscarding (wall-clock
// time). On loopback the body arrives at memory speed, so storing it costs
// about as much as receiving it: BM_DownloadWritingFile shows that part.
// Writing 256 MiB into tmpfs (a page allocated, charged to the memory
// cgroup and filled per 4 KiB) takes longer than receiving it, so
// BM_DownloadPackage stays well above BM_DownloadDiscarding whatever the
// download does; beside BM_DownloadWritingFile it should be about 1 (a
// little under: the download gathers the client's 16 KiB blocks into
// writes of 256 KiB, where the writing sink makes a write per block). The
// times on tmpfs swing from run to run; --benchmark_enable_random_interleaving
// with several repetitions keeps the two sides' order from weighing in.
//
// The downloads accept the loopback server only in test mode, which a root
// process never is: run as root, the benchmark first becomes "nobody". All
// files, the server's too, go into a folder the benchmark makes on
// /dev/shm, whatever TMPDIR says.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <grp.h>
#include <openssl/evp.h>
#include <pwd.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/net/http_test_server.h"
#include "update/crypto/hex.h"
#include "update/net/download.h"
#include "updater/entry/setup_hooks.h"
#include "updater/setup/payload_range_writer.h"
#include "updater/update/file_hash.h"
#include "updater/update/package_download.h"
#include "updater/update/range_fetch.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kPackageBytes = 256ull << 20;
constexpr int kChanged = 200;
constexpr std::size_t kFileBytes = 160000;
constexpr long kTmpfsMagic = 0x01021994;

std::string Sha256Hex(const void* data, std::size_t size) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  const bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 &&
                  EVP_DigestUpdate(ctx, data, size) == 1 && EVP_DigestFinal_ex(ctx, digest, &length) == 1;
  EVP_MD_CTX_free(ctx);
  return ok ? hv::crypto::HexEncode(digest, length) : std::string();
}

// Leaves root for "nobody", so that test mode (and with it the loopback
// server) is allowed.
bool DropRoot() {
  if (::geteuid() != 0) return true;
  uid_t uid = 65534;
  gid_t gid = 65534;
  if (const passwd* user = ::getpwnam("nobody")) {
    uid = user->pw_uid;
    gid = user->pw_gid;
  }
  return ::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, gid) == 0 && ::setresuid(uid, uid, uid) == 0;
}

// The package: 200 program-like files, each one zlib stream, spread over
// 256 MiB of filler, with their manifest records.
struct Bench {
  std::unique_ptr<hv::test::HttpTestServer> server;
  std::vector<hv::update::FileEntry> entries;
  std::string package;
  fs::path folder;  // on tmpfs
  std::string problem;

  Bench() {
    if (!DropRoot()) {
      problem = "cannot leave root";
      return;
    }
    ::setenv("HV_UPDATE_TEST", "1", 1);
    struct statfs info {};
    std::string pattern = "/dev/shm/hv-bench-range-XXXXXX";
    if (::statfs("/dev/shm", &info) != 0 || info.f_type != kTmpfsMagic || ::mkdtemp(pattern.data()) == nullptr) {
      problem = "no folder on tmpfs";
      return;
    }
    folder = pattern;
    hv::test::ClearProxyEnvironment();
    // The server's files go into a folder of the benchmark's own, not into
    // TMPDIR, which need not exist.
    std::error_code madeError;
    const fs::path serverParent = folder / "server";
    if (!fs::create_directory(serverParent, madeError)) {
      problem = "no folder for the test server: " + madeError.message();
      return;
    }
    server = std::make_unique<hv::test::HttpTestServer>(serverParent);
    if (!server->started()) {
      problem = "the test server did not start: " + server->error();
      return;
    }
    package.assign(kPackageBytes, '\x5a');
    std::uint32_t x = 2463534242u;
    std::string data(kFileBytes, '\0');
    std::vector<unsigned char> packed(compressBound(kFileBytes));
    const std::uint64_t step = kPackageBytes / kChanged;
    for (int i = 0; i < kChanged; ++i) {
      for (char& c : data) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>('a' + (x >> 28));
      }
      uLongf size = packed.size();
      if (compress2(packed.data(), &size, reinterpret_cast<const Bytef*>(data.data()), kFileBytes, 6) != Z_OK) {
        problem = "compress2 failed";
        return;
      }
      const std::uint64_t offset = i * step + 4096;
      package.replace(offset, size, reinterpret_cast<const char*>(packed.data()), size);
      entries.push_back({"bin/part" + std::to_string(i / 20) + "/file" + std::to_string(i) + ".dat", kFileBytes,
                         Sha256Hex(data.data(), kFileBytes), offset, size});
    }
    std::ofstream(server->FilesFolder() / "pkg.bin", std::ios::binary) << package;
  }
  ~Bench() {
    server.reset();  // ends the server before its folder goes
    std::error_code ignored;
    if (!folder.empty()) fs::remove_all(folder, ignored);
  }
  std::string Url() const { return server->HttpUrl("/_/part/pkg.bin"); }
};

Bench& TheBench() {
  static Bench bench;
  return bench;
}

bool Ready(benchmark::State& state) {
  if (TheBench().problem.empty()) return true;
  state.SkipWithError(TheBench().problem.c_str());
  return false;
}

std::uint64_t PackedBytes() {
  std::uint64_t sum = 0;
  for (const hv::update::FileEntry& e : TheBench().entries) sum += e.packed;
  return sum;
}

void BM_FetchRanges(benchmark::State& state) {
  if (!Ready(state)) return;
  Bench& b = TheBench();
  const fs::path out = b.folder / "fetched";
  const hv::setup::FileHashFunction hash = [](const fs::path& file) { return hv::setup::HashWholeFile(file); };
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    state.ResumeTiming();
    const hv::setup::RangeFetch fetch = hv::setup::FetchRanges(b.Url(), b.entries, out, hash);
    if (fetch.ignoredRange || fetch.requests != kChanged) {
      state.SkipWithError("wrong fetch");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * PackedBytes()));
}
BENCHMARK(BM_FetchRanges)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_RangesInflatedInMemory(benchmark::State& state) {
  if (!Ready(state)) return;
  Bench& b = TheBench();
  std::vector<const hv::update::FileEntry*> pointers;
  for (const hv::update::FileEntry& e : b.entries) pointers.push_back(&e);
  const std::vector<hv::setup::RangeRun> runs = hv::setup::PlanRanges(pointers);
  std::vector<unsigned char> output(kFileBytes + 1);
  for (auto _ : state) {
    for (const hv::setup::RangeRun& run : runs) {
      const hv::update::FileEntry& entry = *run.entries.front();
      z_stream z{};
      inflateInit(&z);
      z.next_out = output.data();
      z.avail_out = static_cast<uInt>(output.size());
      hv::net::DownloadRequest request;
      request.url = b.Url();
      request.max_bytes = run.end - run.start;
      request.range = "bytes=" + std::to_string(run.start) + "-" + std::to_string(run.end - 1);
      request.allow_url = [](const std::string&) { return true; };
      request.on_data = [&](const char* data, std::uint64_t size) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        z.avail_in = static_cast<uInt>(size);
        const int status = inflate(&z, Z_NO_FLUSH);
        return status == Z_OK || status == Z_STREAM_END;
      };
      const hv::net::DownloadResult result = hv::net::Download(request);
      const std::size_t made = output.size() - z.avail_out;
      inflateEnd(&z);
      if (!result.ok || made != entry.size || Sha256Hex(output.data(), made) != entry.sha256) {
        state.SkipWithError("wrong range");
        return;
      }
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * PackedBytes()));
}
BENCHMARK(BM_RangesInflatedInMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_WriterPieces(benchmark::State& state) {
  if (!Ready(state)) return;
  Bench& b = TheBench();
  const std::size_t piece = static_cast<std::size_t>(state.range(0));
  const fs::path out = b.folder / ("pieces-" + std::to_string(piece));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(b.package.data());
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    state.ResumeTiming();
    for (const hv::update::FileEntry& entry : b.entries) {
      hv::setup::PayloadRangeWriter writer(out, {&entry}, entry.offset);
      for (std::uint64_t at = entry.offset; at < entry.offset + entry.packed; at += piece) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(piece, entry.offset + entry.packed - at));
        if (!writer.Write(bytes + at, count)) break;
      }
      if (!writer.finished() || hv::setup::HashWholeFile(out / entry.path) != entry.sha256) {
        state.SkipWithError("wrong file");
        return;
      }
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * PackedBytes()));
}
BENCHMARK(BM_WriterPieces)->Arg(16384)->Arg(1048576)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_DownloadPackage(benchmark::State& state) {
  if (!Ready(state)) return;
  Bench& b = TheBench();
  hv::update::Release release;
  release.packageUrl = b.server->HttpUrl("/pkg.bin");
  release.packageSize = kPackageBytes;
  const fs::path folder = b.folder / ".hv-update-dl-bench";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(folder);
    state.ResumeTiming();
    fs::path result;
    std::error_code error;
    hv::setup::DownloadCounters counters;
    hv::setup::FolderLock lock;  // a run holds its download folder's lock to its end
    hv::setup::DownloadReleasePackage({result, folder, error, release, counters, lock});
    if (result.empty() || counters.bytes != kPackageBytes || fs::file_size(result) != kPackageBytes) {
      state.SkipWithError("wrong download");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPackageBytes));
}
BENCHMARK(BM_DownloadPackage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_DownloadDiscarding(benchmark::State& state) {
  if (!Ready(state)) return;
  Bench& b = TheBench();
  std::uint64_t counted = 0;
  hv::net::DownloadRequest request;
  request.url = b.server->HttpUrl("/pkg.bin");
  request.timeout_ms = hv::setup::kPackageTimeoutMs;
  request.max_bytes = kPackageBytes;
  request.allow_url = [](const std::string&) { return true; };
  request.on_data = [&counted](const char*, std::uint64_t size) {
    counted += size;
    return true;
  };
  for (auto _ : state) {
    counted = 0;
    const hv::net::DownloadResult result = hv::net::Download(request);
    if (!result.ok || counted != kPackageBytes) {
      state.SkipWithError("wrong download");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPackageBytes));
}
BENCHMARK(BM_DownloadDiscarding)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_DownloadWritingFile(benchmark::State& state) {
  if (!Ready(state)) return;
  Bench& b = TheBench();
  const fs::path file = b.folder / "bare.bin";
  hv::net::DownloadRequest request;
  request.url = b.server->HttpUrl("/pkg.bin");
  request.timeout_ms = hv::setup::kPackageTimeoutMs;
  request.max_bytes = kPackageBytes;
  request.allow_url = [](const std::string&) { return true; };
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(file);
    state.ResumeTiming();
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    request.on_data = [fd](const char* data, std::uint64_t size) {
      return ::write(fd, data, size) == static_cast<ssize_t>(size);
    };
    const hv::net::DownloadResult result = hv::net::Download(request);
    const bool closed = ::close(fd) == 0;
    if (!result.ok || !closed || fs::file_size(file) != kPackageBytes) {
      state.SkipWithError("wrong download");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPackageBytes));
}
BENCHMARK(BM_DownloadWritingFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
