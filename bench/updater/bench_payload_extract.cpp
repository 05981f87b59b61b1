// hv::setup::ExtractPayload of a 200 MB payload in 2,000 files into a
// folder on tmpfs (/dev/shm), hashing every written file with
// HashWholeFile, against inflating the same streams into memory with the
// same 1 MiB output buffer and hashing them with the same EVP SHA-256. Both
// check every file's digest against the one taken when the payload was
// made. Compare BM_ExtractPayload with BM_InflateAndHashInMemory (wall-clock
// time). BM_BareWriteReadHash shows what writing and reading the files on
// this file system costs by itself.
//
// The files are program-like: runs of a few dozen words and bytes that
// deflate to about a third, 40 to 160 KB each.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "update/crypto/hex.h"
#include "updater/setup/payload.h"
#include "updater/update/file_hash.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 2000;
constexpr std::uint64_t kPayloadFileBytes = 200000000;  // in all
constexpr std::size_t kOutputBytes = 1048576;
constexpr long kTmpfsMagic = 0x01021994;

std::string Sha256Hex(const unsigned char* data, std::size_t size) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  const bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 &&
                  EVP_DigestUpdate(ctx, data, size) == 1 && EVP_DigestFinal_ex(ctx, digest, &length) == 1;
  EVP_MD_CTX_free(ctx);
  return ok ? hv::crypto::HexEncode(digest, length) : std::string();
}

void AppendLittle(std::string& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

struct Stream {
  std::size_t offset = 0;  // of the zlib stream in the payload
  std::size_t packed = 0;
  std::size_t size = 0;
  std::string sha256;
};

// The payload and where its streams lie, made once for both benchmarks.
struct BenchPayload {
  std::string bytes;
  std::vector<Stream> streams;
  fs::path folder;  // on tmpfs; empty when there is none
  std::string problem;

  BenchPayload() {
    struct statfs info {};
    if (::statfs("/dev/shm", &info) != 0 || info.f_type != kTmpfsMagic) {
      problem = "/dev/shm is no tmpfs";
      return;
    }
    std::string pattern = "/dev/shm/hv-bench-payload-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      problem = "cannot make a folder in /dev/shm";
      return;
    }
    folder = pattern;

    static const char* const kWords[] = {"vkCmdBindPipeline", "\x00\x00\x00\x00", "OpLoad %int", "main",
                                         "\x48\x89\xe5",      "texture2D",        "\xff\xff",   "\n    "};
    bytes = "HVSETUP1";
    AppendLittle(bytes, kFiles, 4);
    std::uint32_t x = 2463534242u;
    std::uint64_t left = kPayloadFileBytes;
    std::string data;
    std::vector<unsigned char> packed;
    for (int i = 0; i < kFiles; ++i) {
      const std::size_t size = i + 1 == kFiles ? left : 40000 + (x % 120001);
      left -= size;
      data.clear();
      while (data.size() < size) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        data += kWords[x % 8];
        data.push_back(static_cast<char>(x >> 24));
      }
      data.resize(size);
      uLongf packedSize = compressBound(size);
      packed.resize(packedSize);
      if (compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(data.data()), size, 6) != Z_OK) {
        problem = "compress2 failed";
        return;
      }
      const std::string name = "bin/part" + std::to_string(i / 100) + "/file" + std::to_string(i) + ".dat";
      Stream stream;
      stream.size = size;
      stream.packed = packedSize;
      stream.sha256 = Sha256Hex(reinterpret_cast<const unsigned char*>(data.data()), size);
      AppendLittle(bytes, name.size(), 2);
      bytes += name;
      AppendLittle(bytes, size, 8);
      AppendLittle(bytes, packedSize, 8);
      bytes += stream.sha256;
      stream.offset = bytes.size();
      bytes.append(reinterpret_cast<const char*>(packed.data()), packedSize);
      streams.push_back(stream);
    }
  }
  ~BenchPayload() {
    std::error_code ignored;
    if (!folder.empty()) fs::remove_all(folder, ignored);
  }
  const std::uint8_t* data() const { return reinterpret_cast<const std::uint8_t*>(bytes.data()); }
};

const BenchPayload& Payload() {
  static BenchPayload payload;
  return payload;
}

void BM_ExtractPayload(benchmark::State& state) {
  const BenchPayload& p = Payload();
  if (!p.problem.empty()) {
    state.SkipWithError(p.problem.c_str());
    return;
  }
  const fs::path out = p.folder / "install";
  const hv::setup::PayloadHasher hasher = [](const fs::path& file) { return hv::setup::HashWholeFile(file); };
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    state.ResumeTiming();
    const std::vector<hv::setup::InstalledFile> files =
        hv::setup::ExtractPayload(p.data(), p.bytes.size(), out, hasher);
    if (files.size() != p.streams.size()) {
      state.SkipWithError("wrong file count");
      return;
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (files[i].sha256 != p.streams[i].sha256) {
        state.SkipWithError("wrong digest");
        return;
      }
    }
  }
  fs::remove_all(out);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPayloadFileBytes));
}
BENCHMARK(BM_ExtractPayload)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Inflates one stream into `file` in slices of the extractor's output size.
bool InflateInto(const BenchPayload& p, const Stream& s, std::vector<unsigned char>& file) {
  file.resize(s.size);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(p.bytes.data() + s.offset));
  z.avail_in = static_cast<uInt>(s.packed);
  std::size_t done = 0;
  int result = Z_OK;
  while (result == Z_OK) {
    const std::size_t room = std::min(kOutputBytes, s.size - done);
    z.next_out = file.data() + done;
    z.avail_out = static_cast<uInt>(room);
    result = inflate(&z, Z_NO_FLUSH);
    done += room - z.avail_out;
  }
  inflateEnd(&z);
  return result == Z_STREAM_END && done == s.size;
}

void BM_InflateAndHashInMemory(benchmark::State& state) {
  const BenchPayload& p = Payload();
  if (!p.problem.empty()) {
    state.SkipWithError(p.problem.c_str());
    return;
  }
  std::vector<unsigned char> file;
  for (auto _ : state) {
    for (const Stream& s : p.streams) {
      if (!InflateInto(p, s, file) || Sha256Hex(file.data(), file.size()) != s.sha256) {
        state.SkipWithError("wrong file");
        return;
      }
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPayloadFileBytes));
}
BENCHMARK(BM_InflateAndHashInMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Not the reference: what the file system alone adds here. The same
// inflating, each file then written to tmpfs with one write(2) into a
// single folder, read back whole and hashed, with none of the extractor's
// checks. BM_ExtractPayload minus this is the extractor's own cost.
void BM_BareWriteReadHash(benchmark::State& state) {
  const BenchPayload& p = Payload();
  if (!p.problem.empty()) {
    state.SkipWithError(p.problem.c_str());
    return;
  }
  const fs::path out = p.folder / "bare";
  std::vector<unsigned char> file;
  std::vector<unsigned char> back;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    fs::create_directories(out);
    state.ResumeTiming();
    for (std::size_t i = 0; i < p.streams.size(); ++i) {
      const Stream& s = p.streams[i];
      const std::string name = (out / std::to_string(i)).string();
      bool ok = InflateInto(p, s, file);
      const int w = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      ok = ok && w >= 0 && ::write(w, file.data(), file.size()) == static_cast<ssize_t>(file.size());
      if (w >= 0) ok = ::close(w) == 0 && ok;
      back.resize(s.size);
      const int r = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
      ok = ok && r >= 0 && ::read(r, back.data(), back.size()) == static_cast<ssize_t>(back.size());
      if (r >= 0) ::close(r);
      if (!ok || Sha256Hex(back.data(), back.size()) != s.sha256) {
        state.SkipWithError("wrong file");
        return;
      }
    }
  }
  fs::remove_all(out);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPayloadFileBytes));
}
BENCHMARK(BM_BareWriteReadHash)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
