// Archive reads beside references measured in the same run:
//  - a psarc read of a 64 MiB zlib-compressed entry (64 KiB blocks, from a
//    file into a new buffer) against zlib's uncompress of the same blocks,
//    read from the same file into a new buffer the same way, both on one core
//    (every thread of the process pinned to it, the worker pool's included);
//    and the same read with every core, read as its speed-up over
//    the one-core read;
//  - QAR lookup by path code in a 10,000-entry archive against a lookup in a
//    std::unordered_map of the same codes (and a whole QAR entry read, for
//    scale);
//  - a data pack read of a 16 MiB entry from a file, with its CRC check,
//    against a plain positioned read of the same bytes, and a data pack name
//    lookup among 2,000 entries against a std::unordered_map of the names.
// Every timed call's result is checked; a failure ends the benchmark with an
// error instead of a time.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <unordered_map>

#include "bench/support/scratch_folder.h"
#include "support/vfs/archive_writers.h"
#include "vfs/data_pack.h"
#include "vfs/data_pack_writer.h"
#include "vfs/psarc_archive.h"
#include "vfs/qar_archive.h"

namespace {

using hv::test::Bytes;

constexpr std::size_t kEntrySize = 64u << 20;
constexpr std::uint32_t kBlockSize = 64u << 10;

struct PsarcFixture {
  hv::bench::ScratchFolder scratch{"hv-bench-vfs"};
  std::filesystem::path path = scratch / "big.psarc";
  std::unique_ptr<hv::PsarcArchive> archive;
  std::vector<std::span<const std::uint8_t>> blocks;  // compressed blocks of the entry
  Bytes stored;
  Bytes pattern = hv::test::PatternBytes(kEntrySize, 1);  // the entry's bytes

  PsarcFixture() {
    hv::test::PsarcOptions options;
    options.blockSize = kBlockSize;
    hv::test::PsarcWriter writer(options);
    writer.Add("as/qorv/big.bin", pattern);
    const Bytes image = writer.Build();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
    archive = hv::PsarcArchive::Open(path, nullptr);
    const auto& e = archive->Entries()[1];
    stored.assign(image.begin() + e.offset, image.begin() + e.offset + e.stored);
    // Block sizes from the table: 2 bytes each after the entry table.
    const std::size_t table = 32 + 2 * 30;
    std::size_t at = 0;
    for (std::size_t b = e.firstBlock; at < stored.size(); ++b) {
      const std::size_t z = (image[table + 2 * b] << 8) | image[table + 2 * b + 1];
      const std::size_t n = z == 0 ? kBlockSize : z;
      blocks.emplace_back(stored.data() + at, n);
      at += n;
    }
  }
};

PsarcFixture& Psarc() {
  static PsarcFixture fixture;
  return fixture;
}

// Pins every thread of the process to the CPU the caller runs on while it
// lives, then gives every thread the caller's former CPU set. Threads started
// meanwhile (the worker pool starts at its first use) inherit the pinning.
class OneCore {
 public:
  OneCore() {
    CPU_ZERO(&all_);
    ::sched_getaffinity(0, sizeof all_, &all_);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(::sched_getcpu(), &one);
    ok_ = SetAll(one);
  }
  ~OneCore() { SetAll(all_); }
  bool ok() const { return ok_; }

 private:
  static bool SetAll(const cpu_set_t& set) {
    DIR* dir = ::opendir("/proc/self/task");
    if (!dir) return false;
    bool ok = true;
    while (const dirent* d = ::readdir(dir)) {
      if (d->d_name[0] == '.') continue;
      const auto tid = static_cast<pid_t>(std::atoi(d->d_name));
      ok = ::sched_setaffinity(tid, sizeof set, &set) == 0 && ok;
    }
    ::closedir(dir);
    return ok;
  }

  cpu_set_t all_;
  bool ok_ = false;
};

// The reference does what the archive's read does, only with zlib's plain
// uncompress and no checks of its own: the entry's stored bytes read from the
// file into a new buffer, then every block inflated into a new 64 MiB result.
void BM_ZlibUncompressBlocksOneCore(benchmark::State& state) {
  auto& f = Psarc();
  const OneCore pin;
  if (!pin.ok()) {
    state.SkipWithError("cannot pin the threads to one CPU");
    return;
  }
  const int fd = ::open(f.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    state.SkipWithError("cannot open the archive");
    return;
  }
  const std::uint64_t offset = f.archive->Entries()[1].offset;
  for (auto _ : state) {
    Bytes stored(f.stored.size());
    if (::pread(fd, stored.data(), stored.size(), static_cast<off_t>(offset)) !=
        static_cast<ssize_t>(stored.size())) {
      state.SkipWithError("pread");
      break;
    }
    Bytes out(kEntrySize);
    std::size_t done = 0;
    std::size_t at = 0;
    for (const auto& block : f.blocks) {
      uLongf size = kBlockSize;
      if (uncompress(out.data() + done, &size, stored.data() + at, block.size()) != Z_OK || size != kBlockSize)
        break;
      done += size;
      at += block.size();
    }
    if (done != kEntrySize) {
      state.SkipWithError("uncompress");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  ::close(fd);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kEntrySize));
}
BENCHMARK(BM_ZlibUncompressBlocksOneCore)->Unit(benchmark::kMillisecond)->UseRealTime();

void ReadBigEntry(benchmark::State& state) {
  auto& f = Psarc();
  for (auto _ : state) {
    auto bytes = f.archive->Read("as/qorv/big.bin");
    if (!bytes || bytes->size() != kEntrySize) {
      state.SkipWithError("psarc read");
      break;
    }
    benchmark::DoNotOptimize(bytes->data());
    // Every read's bytes against the entry's, outside the timed part.
    state.PauseTiming();
    const bool same = std::equal(bytes->begin(), bytes->end(), f.pattern.begin());
    state.ResumeTiming();
    if (!same) {
      state.SkipWithError("the psarc read gave other bytes than the entry's");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kEntrySize));
}

void BM_PsarcRead64MiBOneCore(benchmark::State& state) {
  const OneCore pin;
  if (!pin.ok()) {
    state.SkipWithError("cannot pin the threads to one CPU");
    return;
  }
  ReadBigEntry(state);
}
BENCHMARK(BM_PsarcRead64MiBOneCore)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PsarcRead64MiBAllCores(benchmark::State& state) { ReadBigEntry(state); }
BENCHMARK(BM_PsarcRead64MiBAllCores)->Unit(benchmark::kMillisecond)->UseRealTime();

struct QarFixture {
  std::unique_ptr<hv::QarArchive> archive;
  std::unordered_map<std::uint64_t, std::uint32_t> map;
  std::vector<std::uint64_t> queries;

  QarFixture() {
    std::mt19937_64 rng(42);
    hv::test::QarWriter writer;
    std::vector<std::uint64_t> codes;
    for (std::uint32_t i = 0; i < 10000; ++i) {
      const std::uint64_t code = rng();
      codes.push_back(code);
      map.emplace(code, i);
      writer.Add(code, Bytes(64, static_cast<std::uint8_t>(i)));
    }
    archive = hv::QarArchive::Open(hv::ArchiveSource::FromMemory(writer.Build(), "bench.qar"), nullptr);
    // Nine hits to one miss, in random order.
    for (int i = 0; i < 4096; ++i) queries.push_back(i % 10 == 9 ? rng() : codes[rng() % codes.size()]);
    for (std::uint64_t code : queries) hits += map.count(code);
  }

  std::size_t hits = 0;  // queries with an entry
};

QarFixture& Qar() {
  static QarFixture fixture;
  return fixture;
}

void BM_HashMapLookup(benchmark::State& state) {
  auto& f = Qar();
  for (auto _ : state) {
    std::size_t hits = 0;
    for (std::uint64_t code : f.queries) hits += f.map.find(code) != f.map.end();
    if (hits != f.hits) {
      state.SkipWithError("map lookup");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(f.queries.size()));
}
BENCHMARK(BM_HashMapLookup);

void BM_QarLookup(benchmark::State& state) {
  auto& f = Qar();
  for (auto _ : state) {
    std::size_t hits = 0;
    for (std::uint64_t code : f.queries) hits += f.archive->Find(code) != nullptr;
    if (hits != f.hits) {
      state.SkipWithError("QAR lookup");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(f.queries.size()));
}
BENCHMARK(BM_QarLookup);

void BM_QarRead(benchmark::State& state) {
  auto& f = Qar();
  for (auto _ : state) {
    std::size_t read = 0;
    for (std::uint64_t code : f.queries) {
      const auto bytes = f.archive->Read(code);
      read += bytes && bytes->size() == 64;
    }
    if (read != f.hits) {
      state.SkipWithError("QAR read");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(f.queries.size()));
}
BENCHMARK(BM_QarRead);

}  // namespace

namespace {

constexpr std::size_t kPackEntrySize = 16u << 20;
constexpr int kPackNames = 2000;

std::string PackName(int i) { return "pictures/set" + std::to_string(i % 40) + "/picture" + std::to_string(i) + ".png"; }

struct PackFixture {
  hv::bench::ScratchFolder scratch{"hv-bench-vfs"};
  std::filesystem::path path = scratch / "pack.hvdp";
  hv::DataPack pack;
  std::uint64_t offset = 0;
  std::unordered_map<std::string, int> names;

  PackFixture() {
    hv::DataPackWriter writer;
    writer.Add("music.ogg", hv::test::PatternBytes(kPackEntrySize, 3), nullptr);
    for (int i = 0; i < kPackNames; ++i) {
      writer.Add(PackName(i), {static_cast<std::uint8_t>(i)}, nullptr);
      names.emplace(PackName(i), i);
    }
    writer.WriteFile(path, nullptr);
    pack = hv::DataPack::OpenFile(path);
    offset = pack.Find("music.ogg")->offset;
  }
};

PackFixture& Pack() {
  static PackFixture fixture;
  return fixture;
}

void BM_PreadReference16MiB(benchmark::State& state) {
  PackFixture& f = Pack();
  const int fd = ::open(f.path.c_str(), O_RDONLY | O_CLOEXEC);
  for (auto _ : state) {
    std::vector<std::uint8_t> bytes(kPackEntrySize);
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t got = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(f.offset + done));
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    if (done != bytes.size()) {
      state.SkipWithError("pread");
      break;
    }
    benchmark::DoNotOptimize(bytes.data());
  }
  ::close(fd);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPackEntrySize);
}
BENCHMARK(BM_PreadReference16MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DataPackRead16MiB(benchmark::State& state) {
  PackFixture& f = Pack();
  for (auto _ : state) {
    auto bytes = f.pack.Read("music.ogg");
    if (!bytes || bytes->size() != kPackEntrySize) {
      state.SkipWithError("data pack read");
      break;
    }
    benchmark::DoNotOptimize(bytes->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPackEntrySize);
}
BENCHMARK(BM_DataPackRead16MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NameMapLookup(benchmark::State& state) {
  PackFixture& f = Pack();
  int i = 0;
  for (auto _ : state) {
    const std::string name = PackName(i++ % kPackNames);
    if (f.names.find(name) == f.names.end()) {
      state.SkipWithError("map lookup");
      break;
    }
  }
}
BENCHMARK(BM_NameMapLookup);

void BM_DataPackLookup(benchmark::State& state) {
  PackFixture& f = Pack();
  int i = 0;
  for (auto _ : state) {
    const std::string name = PackName(i++ % kPackNames);
    if (!f.pack.Find(name)) {
      state.SkipWithError("data pack lookup");
      break;
    }
  }
}
BENCHMARK(BM_DataPackLookup);

}  // namespace
