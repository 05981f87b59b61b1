/*
 * Saves and loads pipeline cache files in scratch folders and compares the returned flag, the
 * status text and the folder's contents with what is expected. The tests share one example
 * identity and a byte pattern that can be recomputed from its length and seed, so no expected data
 * has to be stored. Saving and loading are checked against each other, while the header is also
 * checked byte by byte, since a mistake made alike in both directions would survive a round trip.
 * Other tests plant leftover files or damage a valid one, then check what a save or load removes,
 * keeps or rejects.
 */
#include "gpu/vk/pipeline_cache_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "support/common/scratch.h"
#include "support/common/unprivileged.h"

namespace hv::vk {
namespace {

using test::ReadFileBytes;
using test::ScratchDir;
using test::WriteFileBytes;

// Every field is set to a nonzero value, and the uuid counts up from 0 to 15, so that a swapped,
// shifted or dropped field shows up in the file name and in the header.
PipelineCacheIdentity Identity() {
  PipelineCacheIdentity id;
  id.vendorId = 0x10DE;
  id.deviceId = 0x2684;
  id.driverVersion = 0x12345;
  for (int i = 0; i < 16; ++i) id.uuid[i] = static_cast<std::uint8_t>(i);
  return id;
}

// Each byte is the seed plus seven times its index, cut to eight bits: Bytes(5) is 1, 8, 15, 22,
// 29. Different seeds differ from the first byte on, so the content tells which save wrote it.
std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t seed = 1) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 7);
  return v;
}

// Writes v in the header's byte order, lowest byte first, over four bytes that must already exist:
// the vector is not grown.
void Put32(std::vector<std::uint8_t>& file, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The numbers are in lower-case hex without padding, but each uuid byte takes two digits, as the
// leading 00 and the final ab show. An empty folder gives a bare file name.
TEST(PipelineCacheFile, NameOfTheExampleIdentity) {
  EXPECT_EQ(PipelineCacheFilePath("/cache", Identity()),
            std::filesystem::path("/cache/vulkan-pipelines-v1-10de-2684-12345-000102030405060708090a0b0c0d0e0f.bin"));
  PipelineCacheIdentity zero;
  zero.uuid[15] = 0xAB;
  EXPECT_EQ(PipelineCacheFilePath("", zero).string(),
            "vulkan-pipelines-v1-0-0-0-000000000000000000000000000000ab.bin");
}

// Fixes the offsets that the damage table further down relies on: magic at 0, version at 8, vendor
// at 12, device at 16, driver at 20, uuid at 24, data size at 40, hash at 48 and data from 56.
// Five data bytes therefore make 61. A change of layout has to change both places.
TEST(PipelineCacheFile, HeaderLayout) {
  const std::vector<std::uint8_t> data = Bytes(5);
  const std::vector<std::uint8_t> file = BuildPipelineCacheFile(Identity(), data);
  ASSERT_EQ(file.size(), 61u);
  EXPECT_EQ(std::memcmp(file.data(), "HVVKPC01", 8), 0);
  // Version 2, then vendor 0x10DE, device 0x2684 and driver 0x12345, lowest byte first. The
  // version in the header is separate from the v1 in the file name.
  const std::uint8_t expected[] = {2, 0, 0, 0,  0xDE, 0x10, 0, 0,  0x84, 0x26, 0, 0,  0x45, 0x23, 0x01, 0};
  EXPECT_EQ(std::memcmp(file.data() + 8, expected, sizeof expected), 0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(file[24 + i], i);
  const std::uint8_t size[] = {5, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(file.data() + 40, size, 8), 0);
  std::uint64_t hash = 0;
  // Reads the eight hash bytes from 55 down to 48, so that the lowest byte ends up lowest whatever
  // the byte order of the machine.
  for (int i = 7; i >= 0; --i) hash = hash << 8 | file[48 + static_cast<std::size_t>(i)];
  EXPECT_EQ(hash, HashCacheData(data));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), file.begin() + 56));
}

TEST(PipelineCacheFile, SaveThenLoadRoundTripsAndCreatesTheFolder) {
  ScratchDir dir;
  const std::filesystem::path path = PipelineCacheFilePath(dir / "not" / "yet", Identity());
  const std::vector<std::uint8_t> data = Bytes(1000);
  std::string status;
  ASSERT_TRUE(SavePipelineCacheFile(path, Identity(), data, status));
  EXPECT_EQ(status, "saved");
  // Starts with other content to show that a load replaces the vector and does not append to it.
  std::vector<std::uint8_t> loaded = {9, 9};
  ASSERT_TRUE(LoadPipelineCacheFile(path, Identity(), loaded, status));
  EXPECT_EQ(status, "loaded");
  EXPECT_EQ(loaded, data);

  // Empty data is a valid 56-byte file.
  ASSERT_TRUE(SavePipelineCacheFile(path, Identity(), {}, status));
  // The vector still holds the 1000 bytes of the first load here, so an empty result means that
  // the load cleared it.
  ASSERT_TRUE(LoadPipelineCacheFile(path, Identity(), loaded, status));
  EXPECT_TRUE(loaded.empty());
}

TEST(PipelineCacheFile, SaveReplacesTheOldFileAndLeavesNoTemporaries) {
  ScratchDir dir;
  const std::filesystem::path path = dir / "cache.bin";
  std::string status;
  ASSERT_TRUE(SavePipelineCacheFile(path, Identity(), Bytes(300, 1), status));
  // The second save is shorter than the first: writing over the old file without cutting it would
  // leave 280 old bytes at the end.
  ASSERT_TRUE(SavePipelineCacheFile(path, Identity(), Bytes(20, 2), status));
  std::vector<std::uint8_t> loaded;
  ASSERT_TRUE(LoadPipelineCacheFile(path, Identity(), loaded, status));
  EXPECT_EQ(loaded, Bytes(20, 2));
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
  EXPECT_THAT(names, ::testing::ElementsAre("cache.bin"));
}

// A process id that no process has: ids are given out below pid_max.
long UnusedProcessId() {
  // Stays 0 if the file cannot be read, which selects the fallback below.
  long pidMax = 0;
  std::ifstream("/proc/sys/kernel/pid_max") >> pidMax;
  return pidMax > 0 ? pidMax : 4194304;  // the largest pid_max a 64-bit kernel takes
}

// A save cut short leaves its temporary behind, named after the run that
// made it: the next load removes those of its own cache file whose process
// no longer runs, whether the file itself is there or not. The temporaries
// of running processes (this one, another instance saving now), other
// drivers' cache files and their temporaries, and every other name stay.
TEST(PipelineCacheFile, LoadRemovesTheTemporariesEarlierRunsLeft) {
  const long unused = UnusedProcessId();
  // Signal 0 delivers nothing and only asks whether the process exists. ESRCH alone means that it
  // does not; a refusal such as EPERM would mean that it does. errno is copied at once, before
  // another call can change it.
  const int asked = ::kill(static_cast<pid_t>(unused), 0);
  const int error = errno;
  ASSERT_TRUE(asked != 0 && error == ESRCH) << "process " << unused << " exists";
  for (const bool withCache : {true, false}) {
    SCOPED_TRACE(withCache ? "with a cache file" : "without a cache file");
    ScratchDir dir;
    const std::filesystem::path path = PipelineCacheFilePath(dir.path(), Identity());
    const std::string name = path.filename().string();
    PipelineCacheIdentity otherDriver = Identity();
    // One step in the driver version is enough to give another file name, and so another owner for
    // the temporaries.
    otherDriver.driverVersion = 0x12346;
    const std::string other = PipelineCacheFilePath(dir.path(), otherDriver).filename().string();
    const std::string own = fmt::format("{}.tmp-{}-0", name, static_cast<long>(::getpid()));
    std::string status;
    if (withCache) {
      // Saved before the temporaries are planted, so that their removal can only be the work of
      // the load below.
      ASSERT_TRUE(SavePipelineCacheFile(path, Identity(), Bytes(100), status));
    }
    // A name whose process part is not a number, such as tmp-x-0, counts as stale too, as no
    // running process can own it.
    const std::set<std::string> stale = {fmt::format("{}.tmp-{}-0", name, unused),
                                         fmt::format("{}.tmp-{}-17", name, unused), name + ".tmp-x-0"};
    // Process 1 and this one's parent run for as long as this test does.
    std::set<std::string> kept = {own,
                                  name + ".tmp-1-0",
                                  fmt::format("{}.tmp-{}-3", name, static_cast<long>(::getppid())),
                                  other,
                                  other + ".tmp-1-0",
                                  name + ".tmp",
                                  name + ".old",
                                  "notes.txt"};
    for (const std::string& file : stale) WriteFileBytes(dir / file, Bytes(10));
    for (const std::string& file : kept) WriteFileBytes(dir / file, Bytes(10));
    std::filesystem::create_directory(dir / (name + ".tmp-2-0"));  // no save makes a folder
    // The folder is expected to stay whether or not a process 2 is running.
    kept.insert(name + ".tmp-2-0");
    if (withCache) kept.insert(name);

    std::vector<std::uint8_t> loaded;
    // The clean-up has to happen even when the load itself fails because the cache file is absent.
    EXPECT_EQ(LoadPipelineCacheFile(path, Identity(), loaded, status), withCache);
    EXPECT_EQ(status, withCache ? "loaded" : "cache file is absent");
    if (withCache) {
      EXPECT_EQ(loaded, Bytes(100));
    }
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.insert(e.path().filename());
    // Comparing the whole folder catches both a stale file left behind and a file removed by
    // mistake.
    EXPECT_EQ(names, kept);
  }
}

// Each driver update names a new file; a save removes those of the same GPU
// that other drivers have not written for 30 days, with their temporaries
// whose process is gone. A younger file of another driver (one still in
// use beside this one), other GPUs' files and running saves stay.
TEST(PipelineCacheFile, SaveRemovesEarlierDriversFilesOfTheSameDevice) {
  const long unused = UnusedProcessId();
  ScratchDir dir;
  // Varies only the parts that matter here; the vendor and the other 15 uuid bytes stay those of
  // the example identity.
  const auto named = [&](std::uint32_t driver, std::uint32_t device, std::uint8_t uuidFirst) {
    PipelineCacheIdentity id = Identity();
    id.driverVersion = driver;
    id.deviceId = device;
    id.uuid[0] = uuidFirst;
    return PipelineCacheFilePath(dir.path(), id).filename().string();
  };
  const std::string earlier = named(0x12340, 0x2684, 0);
  // Has the example's device and driver version but another uuid, and still counts as another
  // driver's file.
  const std::string otherUuid = named(0x12345, 0x2684, 0xEE);
  const std::string fresh = named(0x12346, 0x2684, 0);
  const std::string otherDevice = named(0x12340, 0x2685, 0);
  // Of these six, only three are to go: the earlier driver's file, its temporary from a dead
  // process, and the file with the other uuid. Age alone removes nothing.
  const std::set<std::string> old = {earlier, fmt::format("{}.tmp-{}-0", earlier, unused), otherUuid,
                                     otherDevice, earlier + ".tmp-1-0", "notes.txt"};
  // The dead process's temporary stays here as well, because it belongs to a cache file that is
  // still young.
  const std::set<std::string> young = {fresh, fmt::format("{}.tmp-{}-0", fresh, unused)};
  // 60 days back, well past the 30-day limit.
  const auto back = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 60);
  for (const std::string& name : old) {
    WriteFileBytes(dir / name, Bytes(10));
    // Set after the write, which would otherwise bring the time back to now.
    std::filesystem::last_write_time(dir / name, back);
  }
  for (const std::string& name : young) WriteFileBytes(dir / name, Bytes(10));

  const std::filesystem::path path = PipelineCacheFilePath(dir.path(), Identity());
  std::string status;
  ASSERT_TRUE(SavePipelineCacheFile(path, Identity(), Bytes(100), status));
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.insert(e.path().filename());
  // Process 1 runs for as long as this test does.
  const std::set<std::string> kept = {path.filename().string(), fresh, fmt::format("{}.tmp-{}-0", fresh, unused),
                                      otherDevice, earlier + ".tmp-1-0", "notes.txt"};
  EXPECT_EQ(names, kept);
}

TEST(PipelineCacheFile, SizeLimit) {
  ScratchDir dir;
  const std::filesystem::path path = dir / "cache.bin";
  std::string status;
  // Exactly at the limit is still accepted; one byte more, below, is not.
  std::vector<std::uint8_t> big(kPipelineCacheMaxData, 0x5A);
  ASSERT_TRUE(SavePipelineCacheFile(path, Identity(), big, status)) << status;
  std::vector<std::uint8_t> loaded;
  ASSERT_TRUE(LoadPipelineCacheFile(path, Identity(), loaded, status)) << status;
  EXPECT_EQ(loaded.size(), kPipelineCacheMaxData);

  big.push_back(0);
  EXPECT_FALSE(SavePipelineCacheFile(path, Identity(), big, status));
  EXPECT_EQ(status, "cache exceeds 64 MiB limit");
  // Nothing written: the old file is still there, whole.
  EXPECT_EQ(std::filesystem::file_size(path), kPipelineCacheMaxData + 56);
  // An empty vector is the builder's sign of failure. It cannot be mistaken for a file, since even
  // one without data has 56 bytes.
  EXPECT_TRUE(BuildPipelineCacheFile(Identity(), big).empty());
}

// One way to spoil a valid file: damage edits its bytes in place, and status is the exact text the
// load must then give.
struct RejectCase {
  const char* what;
  std::function<void(std::vector<std::uint8_t>&)> damage;
  const char* status;
};

class PipelineCacheReject : public ::testing::TestWithParam<RejectCase> {};

// Each case starts from a valid 156-byte file, 56 of header and 100 of data, so its one change is
// the only reason for the rejection.
TEST_P(PipelineCacheReject, DamagedOrForeignFilesAreNeverTrusted) {
  const RejectCase& c = GetParam();
  ScratchDir dir;
  const std::filesystem::path path = dir / "cache.bin";
  std::vector<std::uint8_t> file = BuildPipelineCacheFile(Identity(), Bytes(100));
  c.damage(file);
  WriteFileBytes(path, file);
  // A marker value: a failed load must leave the caller's vector as it was.
  std::vector<std::uint8_t> data = {7};
  std::string status;
  EXPECT_FALSE(LoadPipelineCacheFile(path, Identity(), data, status)) << c.what;
  EXPECT_EQ(status, c.status) << c.what;
  EXPECT_EQ(data, std::vector<std::uint8_t>{7}) << c.what;
  EXPECT_TRUE(std::filesystem::exists(path)) << "a rejected file is not deleted";
}

// Shared by every case that has at least a whole header, so the status does not tell which field
// was wrong. Only files shorter than 56 bytes get the size message.
const char* const kMismatch = "cache header or device identity does not match";

INSTANTIATE_TEST_SUITE_P(
    Table, PipelineCacheReject,
    ::testing::Values(
        RejectCase{"55 bytes", [](auto& f) { f.resize(55); }, "cache file size is invalid"},
        RejectCase{"empty", [](auto& f) { f.clear(); }, "cache file size is invalid"},
        RejectCase{"magic", [](auto& f) { f[7] = '2'; }, kMismatch},
        RejectCase{"version 1, which had no data hash", [](auto& f) { Put32(f, 8, 1); }, kMismatch},
        RejectCase{"version 3", [](auto& f) { Put32(f, 8, 3); }, kMismatch},
        RejectCase{"vendor", [](auto& f) { Put32(f, 12, 0x1002); }, kMismatch},
        RejectCase{"device", [](auto& f) { Put32(f, 16, 0x2685); }, kMismatch},
        RejectCase{"other driver version", [](auto& f) { Put32(f, 20, 0x12346); }, kMismatch},
        RejectCase{"uuid", [](auto& f) { f[39] ^= 1; }, kMismatch},
        RejectCase{"data byte flipped", [](auto& f) { f[56 + 37] ^= 0x10; }, kMismatch},
        RejectCase{"data hash damaged", [](auto& f) { f[48] ^= 1; }, kMismatch},
        RejectCase{"says 100, holds 101", [](auto& f) { f.push_back(0); }, kMismatch},
        RejectCase{"says 100, holds 99", [](auto& f) { f.pop_back(); }, kMismatch},
        RejectCase{"data size over the limit", [](auto& f) { Put32(f, 44, 1); }, kMismatch},
        RejectCase{"data size wraps with the header",
                   [](auto& f) {
                     // Together the two words make the size 2^64 - 56. Adding the 56 header bytes
                     // wraps to 0, so a bounds check made on that sum would let the size through.
                     Put32(f, 40, 0xFFFFFFFF - 55);
                     Put32(f, 44, 0xFFFFFFFF);
                   },
                   kMismatch}));

TEST(PipelineCacheFile, AbsentAndUninspectableFiles) {
  ScratchDir dir;
  std::vector<std::uint8_t> data;
  std::string status;
  EXPECT_FALSE(LoadPipelineCacheFile(dir / "missing.bin", Identity(), data, status));
  EXPECT_EQ(status, "cache file is absent");
  // A missing folder gives the same status as a missing file.
  EXPECT_FALSE(LoadPipelineCacheFile(dir / "no" / "folder.bin", Identity(), data, status));
  EXPECT_EQ(status, "cache file is absent");

  // A file where a folder should be: the system's message follows.
  test::WriteFileText(dir / "plain", "x");
  // A path that runs through a plain file counts as absent, not as an error.
  EXPECT_FALSE(LoadPipelineCacheFile(dir / "plain" / "cache.bin", Identity(), data, status));
  EXPECT_EQ(status, "cache file is absent");

  // A folder that cannot be looked into; permissions do not bind root, so
  // this runs as an unprivileged owner.
  std::filesystem::create_directories(dir / "locked");
  // The file is valid and is written while the folder is still open, so the permissions are all
  // that can make the load fail.
  WriteFileBytes(dir / "locked" / "cache.bin", BuildPipelineCacheFile(Identity(), Bytes(4)));
  test::RunUnprivileged(
      [&] {
        ::chmod((dir / "locked").c_str(), 0);
        EXPECT_FALSE(LoadPipelineCacheFile(dir / "locked" / "cache.bin", Identity(), data, status));
        EXPECT_THAT(status, ::testing::StartsWith("cannot inspect cache file: "));
        ::chmod((dir / "locked").c_str(), 0700);
      },
      {dir.path()});
}

TEST(PipelineCacheFile, SaveFailures) {
  ScratchDir dir;
  std::string status;
  test::WriteFileText(dir / "file", "x");
  // The parent folder cannot be made because "file" in its path is not a folder.
  EXPECT_FALSE(SavePipelineCacheFile(dir / "file" / "sub" / "cache.bin", Identity(), Bytes(4), status));
  EXPECT_THAT(status, ::testing::StartsWith("cannot create cache directory: "));

  // The target is a folder: the temporary is written but cannot replace it,
  // and is removed again.
  std::filesystem::create_directories(dir / "busy.bin" / "inside");
  EXPECT_FALSE(SavePipelineCacheFile(dir / "busy.bin", Identity(), Bytes(4), status));
  EXPECT_THAT(status, ::testing::StartsWith("cannot atomically replace cache file ("));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 2u);  // "file" and "busy.bin", no temporary

  // A folder that takes no new file, as an unprivileged owner (see above).
  std::filesystem::create_directories(dir / "ro");
  test::RunUnprivileged(
      [&] {
        ::chmod((dir / "ro").c_str(), 0500);
        // Mode 0500 lets the owner list and enter the folder but not add to it. The folder already
        // exists, so the save gets past creating it and fails at the temporary.
        EXPECT_FALSE(SavePipelineCacheFile(dir / "ro" / "cache.bin", Identity(), Bytes(4), status));
        EXPECT_EQ(status, "cannot write temporary cache file");
        ::chmod((dir / "ro").c_str(), 0700);
      },
      {dir.path()});
}

// All threads have the same process id, so the id alone cannot keep their temporaries apart.
TEST(PipelineCacheFile, ConcurrentSavesNeverShareATemporaryFile) {
  ScratchDir dir;
  const std::filesystem::path path = dir / "cache.bin";
  std::vector<std::thread> threads;
  std::atomic<int> saved{0};
  for (int t = 0; t < 8; ++t) {
    // t is copied because the loop goes on changing it. The rest is captured by reference, which
    // holds because the threads are joined before those variables end.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        // Each save has its own status string; one shared by the threads would be a data race.
        std::string status;
        if (SavePipelineCacheFile(path, Identity(), Bytes(4096, static_cast<std::uint8_t>(t)), status)) ++saved;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(saved.load(), 80);
  // Whatever save came last, the file is one whole save.
  std::vector<std::uint8_t> loaded;
  std::string status;
  ASSERT_TRUE(LoadPipelineCacheFile(path, Identity(), loaded, status));
  std::set<std::vector<std::uint8_t>> candidates;
  // All candidates have the same length and differ in every byte, so a file mixed from two saves
  // would match none of them.
  for (int t = 0; t < 8; ++t) candidates.insert(Bytes(4096, static_cast<std::uint8_t>(t)));
  EXPECT_EQ(candidates.count(loaded), 1u);
}

}  // namespace
}  // namespace hv::vk
