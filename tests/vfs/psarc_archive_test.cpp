/*
 * Builds PSARC archives in memory, opens them and checks names, contents and error texts. Bad
 * input is made by patching bytes of a good archive: damage to the header, table or manifest must
 * make Open fail with a reason, while damage inside an entry's data must fail just the Read of
 * that entry. Entry 0 is the manifest that names the others, so the first file added is
 * Entries()[1]. The later tests use entries of many blocks, read from several threads, and entries
 * whose claimed size far exceeds their real data, read under a memory limit.
 */
#include "vfs/psarc_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <random>
#include <thread>

#include "support/common/log_capture.h"
#include "support/common/peak_memory.h"
#include "support/common/scratch.h"
#include "support/vfs/archive_writers.h"
#include "vfs/zlib_inflate.h"

namespace hv {
namespace {

using test::Bytes;

// Writes `value` with its most significant byte first, the byte order of PSARC fields: value 20 in
// width 4 becomes 00 00 00 14. There is no bounds check, so `at + width` must lie within the
// bytes.
void SetBE(Bytes& bytes, std::size_t at, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
}

// Takes the bytes by value, so a caller can open an archive, patch its own copy and open that
// again. The name "test.psarc" turns up in log messages that a test below matches.
std::unique_ptr<PsarcArchive> OpenBytes(Bytes bytes, std::string* error = nullptr) {
  return PsarcArchive::Open(ArchiveSource::FromMemory(std::move(bytes), "test.psarc"), error);
}

// The fixed seed and the standard's exact definition of mt19937 give the same bytes on every run;
// the cast keeps the low 8 bits of each draw.
Bytes RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

TEST(PsarcArchive, EntrySpanningSeveralCompressedBlocks) {
  test::PsarcOptions options;
  options.blockSize = 1024;
  test::PsarcWriter writer(options);
  // 10540 bytes in blocks of 1024 make 11 blocks, the last one holding 300 bytes.
  const Bytes big = test::PatternBytes(10 * 1024 + 300, 7);
  writer.Add("as/qorv/big.bin", big);
  writer.Add("as/qorv/small.txt", test::ToBytes("hello"));
  auto archive = OpenBytes(writer.Build());
  ASSERT_TRUE(archive);

  const auto& e = archive->Entries()[1];
  EXPECT_EQ(e.length, big.size());
  EXPECT_LT(e.stored, e.length);  // really compressed
  auto read = archive->Read("as/qorv/big.bin");
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, big);
  // The stored name is "as/qorv/small.txt"; the lookup treats a leading "/Assets/" as the same
  // folder.
  EXPECT_EQ(archive->Read("/Assets/qorv/small.txt"), test::ToBytes("hello"));
}

TEST(PsarcArchive, RawAndIncompressibleBlocks) {
  // Level 0 stores every block raw (full blocks as block-table value 0);
  // random data does not compress and is stored raw at level 6 too.
  for (int level : {0, 6}) {
    test::PsarcOptions options;
    options.blockSize = 4096;
    options.level = level;
    test::PsarcWriter writer(options);
    // Three full blocks and a tail of 17 bytes, whereas the pattern below fills exactly two blocks
    // and has no tail.
    const Bytes random = RandomBytes(3 * 4096 + 17, 3);
    const Bytes pattern = test::PatternBytes(2 * 4096, 4);
    writer.Add("a", random);
    writer.Add("b", pattern);
    auto archive = OpenBytes(writer.Build());
    ASSERT_TRUE(archive) << level;
    EXPECT_EQ(archive->Read("a"), random) << level;
    EXPECT_EQ(archive->Read("b"), pattern) << level;
  }
}

// The sizes sit around the block edges: nothing, one byte, one below a block, exactly one, one
// above, and several blocks with and without a tail.
struct SizeCase {
  std::uint32_t blockSize;
  std::size_t entrySize;
};

class PsarcSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(PsarcSizes, RoundTrip) {
  const auto [blockSize, entrySize] = GetParam();
  test::PsarcOptions options;
  options.blockSize = blockSize;
  test::PsarcWriter writer(options);
  const Bytes data = test::PatternBytes(entrySize, 11);
  writer.Add("x", data);
  // The second entry's blocks follow those of "x", so a miscounted block there would also spoil
  // this one. With 257 bytes in blocks of 256, "x" takes two blocks and "y" must start at the one
  // after them.
  writer.Add("y", test::ToBytes("tail"));
  std::string error;
  auto archive = OpenBytes(writer.Build(), &error);
  ASSERT_TRUE(archive) << error;
  EXPECT_EQ(archive->Read("x"), data);
  EXPECT_EQ(archive->Read("y"), test::ToBytes("tail"));
}

// Block sizes give block-table widths of 1, 2, 2 and 3 bytes.
INSTANTIATE_TEST_SUITE_P(Cases, PsarcSizes,
                         testing::Values(SizeCase{256, 0}, SizeCase{256, 1}, SizeCase{256, 255}, SizeCase{256, 256},
                                         SizeCase{256, 257}, SizeCase{256, 3 * 256 + 5}, SizeCase{1024, 5000},
                                         SizeCase{65536, 65535}, SizeCase{65536, 65536}, SizeCase{65536, 200000},
                                         SizeCase{1 << 20, 3 << 20}));

// Names() gives the manifest's spelling, leading slash included, while lookup accepts "/Assets/"
// and backslashes for the same entry. Upper and lower case still matter in the rest of the path.
// The manifest itself has an empty name and can be read by index 0.
TEST(PsarcArchive, ManifestNamesAndLookup) {
  test::PsarcWriter writer;
  writer.Add("as/qorv/one.lua", test::ToBytes("1"));
  writer.Add("/as/qorv/two.lua", test::ToBytes("2"));
  writer.Add("as/qorv/three.lua", test::ToBytes("3"));
  auto archive = OpenBytes(writer.Build());
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->Names(),
            (std::vector<std::string>{"", "as/qorv/one.lua", "/as/qorv/two.lua", "as/qorv/three.lua"}));
  EXPECT_EQ(archive->ReadIndex(0), test::ToBytes("as/qorv/one.lua\n/as/qorv/two.lua\nas/qorv/three.lua"));
  EXPECT_EQ(archive->Read("/Assets/qorv/two.lua"), test::ToBytes("2"));
  EXPECT_EQ(archive->Read("\\Assets\\qorv\\three.lua"), test::ToBytes("3"));
  EXPECT_TRUE(archive->Contains("as/qorv/one.lua"));
  EXPECT_FALSE(archive->Contains("as/qorv/One.lua"));
  EXPECT_FALSE(archive->Read("as/qorv/four.lua"));
  // Three files and the manifest take indices 0 to 3, so 4 is the first one past the end.
  EXPECT_FALSE(archive->ReadIndex(4));
}

TEST(PsarcArchive, ManifestWithLineEndingsAndEmptyArchive) {
  // A manifest ending in a line feed, with CR LF line ends, as some packers write.
  test::PsarcWriter writer;
  // The joined manifest is "a\r\nb\r\n". The carriage returns must not become part of the names,
  // and the final line feed must not count as the start of a third name.
  writer.Add("a\r", test::ToBytes("A"));
  writer.Add("b\r\n", test::ToBytes("B"));  // the writer joins with '\n'
  auto archive = OpenBytes(writer.Build());
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->Names(), (std::vector<std::string>{"", "a", "b"}));
  EXPECT_EQ(archive->Read("b"), test::ToBytes("B"));

  // With no files added, the manifest is still there as the one entry.
  auto empty = OpenBytes(test::PsarcWriter().Build());
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->Names(), std::vector<std::string>{""});
}

TEST(PsarcArchive, ReadsFromFile) {
  // Declared before the archive, so the archive is destroyed first and the directory outlives it.
  test::ScratchDir dir;
  test::PsarcWriter writer;
  writer.Add("as/qorv/f.txt", test::ToBytes("file"));
  test::WriteFileBytes(dir / "a.psarc", writer.Build());
  std::string error;
  auto archive = PsarcArchive::Open(dir / "a.psarc", &error);
  ASSERT_TRUE(archive) << error;
  EXPECT_EQ(archive->Read("as/qorv/f.txt"), test::ToBytes("file"));
  EXPECT_FALSE(PsarcArchive::Open(dir / "missing.psarc", &error));
  EXPECT_NE(error.find("cannot be opened"), std::string::npos) << error;
  // A FIFO in place of the archive is refused at once instead of blocking.
  ASSERT_EQ(::mkfifo((dir / "fifo.psarc").c_str(), 0600), 0);
  EXPECT_FALSE(PsarcArchive::Open(dir / "fifo.psarc", &error));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

// A good archive of three entries (manifest, "a" over two 256-byte blocks,
// "b") whose fields the bad cases below overwrite.
Bytes GoodArchive() {
  test::PsarcOptions options;
  options.blockSize = 256;
  test::PsarcWriter writer(options);
  writer.Add("a", test::PatternBytes(400, 1));
  writer.Add("b", test::PatternBytes(100, 2));
  return writer.Build();
}

// The header takes 32 bytes and the manifest's entry 30, so this is byte 62, the number one
// message below quotes. Within an entry the first block index is at 16 (4 bytes), the length at 20
// and the offset at 25 (5 bytes each).
constexpr std::size_t kEntry1 = 32 + 30;  // table entry of "a"

// Reads the big-endian length at byte 12. It counts header, entries and block table together, so
// it is also the position of the first stored byte, which is the start of the manifest.
std::size_t TableLength(const Bytes& b) { return (b[12] << 24) | (b[13] << 16) | (b[14] << 8) | b[15]; }

// `damage` edits a fresh good archive in place and may shorten it; `message` is a part of the
// error text that Open must give.
struct BadCase {
  const char* name;
  std::function<void(Bytes&)> damage;
  const char* message;
};

class PsarcBad : public testing::TestWithParam<BadCase> {};

TEST_P(PsarcBad, IsRefusedWithReason) {
  Bytes bytes = GoodArchive();
  GetParam().damage(bytes);
  std::string error;
  EXPECT_FALSE(OpenBytes(bytes, &error));
  EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

// The manifest cases work on "a\nb": overwriting the line feed gives "axb", one name for two
// entries, and overwriting the "a" gives "\n\nb", three names. ManifestDamaged patches byte 122,
// where the block table starts after the header and three entries; its values are one byte wide at
// block size 256.
INSTANTIATE_TEST_SUITE_P(
    Cases, PsarcBad,
    testing::Values(
        BadCase{"Empty", [](Bytes& b) { b.clear(); }, "no \"PSAR\" magic"},
        BadCase{"Magic", [](Bytes& b) { b[0] = 'X'; }, "no \"PSAR\" magic"},
        BadCase{"ShortHeader", [](Bytes& b) { b.resize(20); }, "ends inside its 32-byte header (20 bytes)"},
        BadCase{"Lzma", [](Bytes& b) { std::copy_n("lzma", 4, b.begin() + 8); }, "uses \"lzma\" compression"},
        BadCase{"SmallEntrySize", [](Bytes& b) { SetBE(b, 16, 20, 4); }, "entries of 20 bytes"},
        BadCase{"NoEntries", [](Bytes& b) { SetBE(b, 20, 0, 4); }, "no entries"},
        BadCase{"ZeroBlockSize", [](Bytes& b) { SetBE(b, 24, 0, 4); }, "block size 0"},
        BadCase{"TableLongerThanFile", [](Bytes& b) { SetBE(b, 12, b.size() + 1, 4); }, "but the file holds only"},
        BadCase{"HugeCount", [](Bytes& b) { SetBE(b, 20, 0xFFFFFFFF, 4); }, "do not fit in its"},
        BadCase{"BlockPastTable", [](Bytes& b) { SetBE(b, kEntry1 + 16, 1000, 4); }, "entry 1 (byte 62) needs blocks"},
        BadCase{"HugeLength", [](Bytes& b) { SetBE(b, kEntry1 + 20, 0xFFFFFFFFFF, 5); }, "needs blocks"},
        BadCase{"OffsetPastEnd", [](Bytes& b) { SetBE(b, kEntry1 + 25, b.size() - 10, 5); },
                "past the end of the file"},
        BadCase{"HugeOffset", [](Bytes& b) { SetBE(b, kEntry1 + 25, 0xFFFFFFFFFF, 5); }, "past the end of the file"},
        BadCase{"Truncated", [](Bytes& b) { b.resize(b.size() - 5); }, "past the end of the file"},
        // The manifest "a\nb" is stored raw right after the table.
        BadCase{"ManifestOneName", [](Bytes& b) { b[TableLength(b) + 1] = 'x'; },
                "names 1 entries in its manifest but has 2"},
        BadCase{"ManifestThreeNames", [](Bytes& b) { b[TableLength(b)] = '\n'; },
                "more names in its manifest than the 2 entries"},
        // Block value 2 for the 3-byte manifest: not raw, and no zlib stream.
        BadCase{"ManifestDamaged", [](Bytes& b) { b[32 + 3 * 30] = 2; }, "unreadable manifest"}),
    [](const auto& info) { return info.param.name; });

TEST(PsarcArchive, LengthBeyondWhatStoredBlocksHold) {
  // One tiny compressed block claiming a whole large block of output: refused
  // before any buffer of that size is made.
  test::PsarcOptions options;
  options.blockSize = 1 << 20;
  test::PsarcWriter writer(options);
  writer.Add("z", Bytes(1000, 0));
  Bytes bytes = writer.Build();
  // 900000 still fits in one block of 1048576 bytes, so the block count stays right. What gives
  // the claim away is that so short a stream cannot inflate to that much.
  SetBE(bytes, kEntry1 + 20, 900000, 5);
  std::string error;
  EXPECT_FALSE(OpenBytes(bytes, &error));
  EXPECT_NE(error.find("claims 900000 bytes"), std::string::npos) << error;
}

TEST(PsarcArchive, DamagedBlockFailsTheReadOnly) {
  test::LogCapture log;
  test::PsarcOptions options;
  options.blockSize = 256;
  test::PsarcWriter writer(options);
  writer.Add("a", test::PatternBytes(600, 1));
  writer.Add("b", test::ToBytes("intact"));
  Bytes bytes = writer.Build();
  // Opened just to learn where the entry's data lies. `a` refers into this archive, so it must
  // stay alive until the byte is patched.
  auto probe = OpenBytes(bytes);
  ASSERT_TRUE(probe);
  const auto& a = probe->Entries()[1];
  bytes[a.offset + 10] ^= 0x5A;  // inside the first block's zlib stream
  auto archive = OpenBytes(bytes);
  // Opening still succeeds: the damage is in an entry's data, which is found out when that entry
  // is read.
  ASSERT_TRUE(archive);
  EXPECT_FALSE(archive->Read("a"));
  EXPECT_EQ(archive->Read("b"), test::ToBytes("intact"));
  EXPECT_TRUE(log.Contains("psarc: test.psarc: entry 1 (a) cannot be read: block")) << log.Text();
}

TEST(PsarcArchive, LargeEntriesFromEightThreads) {
  // 150 blocks: each read inflates its blocks on the worker pool as well.
  test::PsarcOptions options;
  options.blockSize = 1024;
  test::PsarcWriter writer(options);
  const Bytes big = test::PatternBytes(150 * 1024 - 7, 21);
  const Bytes other = test::PatternBytes(70 * 1024, 22);
  writer.Add("big", big);
  writer.Add("other", other);
  auto archive = OpenBytes(writer.Build());
  ASSERT_TRUE(archive);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        // At the same step, threads with even and odd numbers ask for different entries, so reads
        // of both sizes overlap.
        const bool useBig = (t + i) % 2 == 0;
        if (archive->Read(useBig ? "big" : "other") != (useBig ? big : other)) ++failures;
      }
    });
  }
  // All threads must end before the counter is judged and before the archive and the expected
  // bytes go out of scope.
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

// The entry has 100 blocks, and two of them are damaged. The log must name the lower one even if
// the pool gets to the later one first.
TEST(PsarcArchive, DamagedBlocksOfALargeEntryNameTheFirst) {
  test::LogCapture log;
  test::PsarcOptions options;
  options.blockSize = 1024;
  test::PsarcWriter writer(options);
  writer.Add("big", test::PatternBytes(100 * 1024, 23));
  Bytes bytes = writer.Build();
  auto probe = OpenBytes(bytes);
  ASSERT_TRUE(probe);
  const auto& e = probe->Entries()[1];
  // Damage the data near the middle and near the end of the entry.
  bytes[e.offset + e.stored / 2] ^= 0xFF;
  // This byte lies in the last block, number 99, which the upper bound below would reject.
  bytes[e.offset + e.stored - 2] ^= 0xFF;
  auto archive = OpenBytes(bytes);
  ASSERT_TRUE(archive);
  EXPECT_FALSE(archive->Read("big"));
  const std::string text = log.Text();
  const auto at = text.find("cannot be read: block ");
  ASSERT_NE(at, std::string::npos) << text;
  // 22 is the length of the text searched for above, so the two must change together; stoi stops
  // at the first character after the number.
  const int block = std::stoi(text.substr(at + 22));
  // The byte halfway through the stored data falls near block 50, but blocks compress to different
  // sizes, hence the wide range.
  EXPECT_GT(block, 30);
  EXPECT_LT(block, 70);  // the middle one, not the last
}

// Entries that claim 1 GiB over about 1 MB of stored bytes: the first MiB
// really inflates (zeros), the rest is junk. The length passes the open-time
// check, which only knows what the stored bytes could hold at best.
constexpr std::uint64_t kClaimed = 1ull << 30;
constexpr std::uint64_t kRealBytes = 1ull << 20;
// Far below the claim, far above a few times the real bytes.
constexpr std::uint64_t kPeakLimit = 64ull << 20;

// Builds an entry that claims 1 GiB while storing as little as the open-time check allows. Both
// forms begin with valid zlib data for 1 MiB of zeros, so a read makes some progress before it
// meets the junk.
test::PsarcEntryBlocks HollowEntry(std::uint32_t blockSize) {
  test::PsarcEntryBlocks e;
  e.length = kClaimed;
  // Fewest stored bytes with which a block can claim its whole size.
  const std::uint64_t minStored = (std::uint64_t{blockSize} + kMaxInflateRatio - 1) / kMaxInflateRatio;
  // The block size must divide 1 GiB evenly. 65536 gives 16384 blocks, of which the first 16 are
  // real; 1 << 30 gives a single block.
  const std::uint64_t blocks = kClaimed / blockSize;
  if (blocks == 1) {
    // One block: a real stream of the first MiB, then junk up to the claim.
    const Bytes real = test::ZlibCompress(Bytes(kRealBytes, 0));
    // The copy below needs minStored to be at least as long as the real stream, which holds
    // because a MiB of zeros compresses to very little.
    Bytes stored(minStored, 0xA5);
    std::copy(real.begin(), real.end(), stored.begin());
    e.blocks.push_back({static_cast<std::uint32_t>(stored.size()), stored});
    return e;
  }
  const Bytes real = test::ZlibCompress(Bytes(blockSize, 0));
  for (std::uint64_t k = 0; k < blocks; ++k) {
    // 0xA5 cannot begin a zlib stream, whose first byte has 8 in its low four bits, so the first
    // junk block ends the read.
    Bytes stored = k < kRealBytes / blockSize ? real : Bytes(minStored, 0xA5);
    e.blocks.push_back({static_cast<std::uint32_t>(stored.size()), std::move(stored)});
  }
  return e;
}

struct HollowCase {
  const char* name;
  std::uint32_t blockSize;
  bool manifest;  // the manifest claims the size, else entry 1 does
};

class PsarcHollow : public testing::TestWithParam<HollowCase> {};

// Open has to read the manifest, so a hollow manifest must already fail there. A hollow ordinary
// entry must let Open succeed, keep its claimed length in the table and fail at Read.
TEST_P(PsarcHollow, FailsWithinASmallMultipleOfWhatReallyInflates) {
  const auto [name, blockSize, manifest] = GetParam();
  std::vector<test::PsarcEntryBlocks> entries;
  if (manifest) {
    entries.push_back(HollowEntry(blockSize));
  } else {
    // A manifest of three raw bytes that names entry 1 "big".
    entries.push_back({3, {{3, test::ToBytes("big")}}});
    entries.push_back(HollowEntry(blockSize));
  }
  const Bytes bytes = test::BuildPsarcBlocks(blockSize, entries);
  // Shows that the input is small, so any large growth measured below would come from the claimed
  // size.
  ASSERT_LT(bytes.size(), 2u << 20);
  // The archive is built outside the measured function, so building it does not count towards the
  // peak. The function's result tells whether the open or read ended as it should.
  test::ExpectPeakGrowthBelow(kPeakLimit, [&] {
    std::string error;
    auto archive = OpenBytes(bytes, &error);
    if (manifest) return !archive && error.find("unreadable manifest") != std::string::npos;
    return archive && archive->Entries()[1].length == kClaimed && !archive->Read("big");
  });
}

INSTANTIATE_TEST_SUITE_P(Cases, PsarcHollow,
                         testing::Values(HollowCase{"ManifestInSmallBlocks", 1 << 16, true},
                                         HollowCase{"ManifestInOneBlock", 1 << 30, true},
                                         HollowCase{"EntryInSmallBlocks", 1 << 16, false},
                                         HollowCase{"EntryInOneBlock", 1 << 30, false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace hv
