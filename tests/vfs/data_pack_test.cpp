// The program's data pack: what the writer packs the reader gives back,
// damage is caught and told in the log, and entry names never leave their
// folder.
#include "vfs/data_pack.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "formats/pathcode/span_read.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/vfs/archive_writers.h"
#include "vfs/data_pack_writer.h"
#include "vfs/vfs.h"

namespace hv {
namespace {

using test::Bytes;

// One entry as handed to the writer, and also the value the reader must give back.
struct PackFile {
  std::string name;
  Bytes data;
};

// The names are deliberately not in byte order here: "empty" and "music.ogg" sort before
// "script.txt" in the index. The set also holds an entry with no bytes and one of 200000 bytes.
std::vector<PackFile> SampleFiles() {
  return {
      {"script.txt", test::ToBytes("step 1\nend\n")},
      {"text/eng.txt", test::ToBytes("hello")},
      {"text/fra.txt", test::ToBytes("bonjour")},
      {"empty", {}},
      {"music.ogg", test::PatternBytes(200000, 7)},
  };
}

// A refused Add is reported with its error text but does not stop the build, so the pack returned
// would then lack that entry.
Bytes BuildPack(const std::vector<PackFile>& files) {
  DataPackWriter writer;
  for (const auto& f : files) {
    std::string error;
    EXPECT_TRUE(writer.Add(f.name, f.data, &error)) << error;
  }
  return writer.Build();
}

// Takes the bytes by value, so a caller can go on changing its own image without touching a pack
// already opened from it. The name "test.hvdp" is what the expected messages quote.
DataPack OpenBytes(Bytes bytes, std::string* error = nullptr) {
  return DataPack::Open(ArchiveSource::FromMemory(std::move(bytes), "test.hvdp"), error);
}

// Rewrites the index CRC after a test has changed index bytes, so that the
// change itself is what the reader judges.
void ResealIndex(Bytes& pack) {
  // The index size is a little-endian 64-bit value at header byte 16, and the CRC covers exactly
  // that many bytes after the header. Header fields are outside it.
  const std::uint64_t indexSize = ReadU64LE(pack.data() + 16);
  const auto crc = static_cast<std::uint32_t>(crc32(0, pack.data() + DataPack::kHeaderSize, indexSize));
  // Stored low byte first in header bytes 12 to 15: a CRC of 0x11223344 becomes 44 33 22 11.
  for (int i = 0; i < 4; ++i) pack[12 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
}

// Runs the same checks over a pack held in memory and one read from disk, so both kinds of source
// must behave alike.
TEST(DataPack, RoundTripFromMemoryAndFile) {
  const auto files = SampleFiles();
  const Bytes image = BuildPack(files);
  test::ScratchDir dir;
  test::WriteFileBytes(dir / "pack.hvdp", image);

  DataPack fromMemory = OpenBytes(image);
  DataPack fromFile = DataPack::OpenFile(dir / "pack.hvdp");
  for (const DataPack* pack : {&fromMemory, &fromFile}) {
    ASSERT_TRUE(pack->IsOpen());
    ASSERT_EQ(pack->Entries().size(), files.size());
    for (const auto& f : files) {
      EXPECT_TRUE(pack->Contains(f.name)) << f.name;
      const auto read = pack->Read(f.name);
      ASSERT_TRUE(read) << f.name;
      EXPECT_EQ(*read, f.data) << f.name;
    }
    // A folder is no entry of its own: "text" is only the front part of two names.
    EXPECT_FALSE(pack->Contains("text"));
    EXPECT_FALSE(pack->Contains("text/"));
    EXPECT_FALSE(pack->Read("missing.png"));
  }
  // The index lists names in byte order whatever order they were added in.
  for (std::size_t i = 1; i < fromMemory.Entries().size(); ++i) {
    EXPECT_LT(fromMemory.Entries()[i - 1].name, fromMemory.Entries()[i].name);
  }
  EXPECT_EQ(fromFile.Name(), (dir / "pack.hvdp").string());
}

TEST(DataPack, EmptyPackOpensWithNoEntries) {
  DataPack pack = OpenBytes(DataPackWriter().Build());
  EXPECT_TRUE(pack.IsOpen());
  EXPECT_TRUE(pack.Entries().empty());
  EXPECT_FALSE(pack.Read("script.txt"));
}

// Damage to entry data must not stop the pack from opening. It shows up when that entry is read,
// and only there.
TEST(DataPack, FlippedDataByteFailsItsCheck) {
  Bytes image = BuildPack(SampleFiles());
  DataPack clean = OpenBytes(image);
  // The entry belongs to the undamaged pack, which stays alive to the end of the test, so its
  // offset can still be used for the expected message.
  const DataPack::Entry* eng = clean.Find("text/eng.txt");
  ASSERT_NE(eng, nullptr);
  // The third byte of "hello" goes from 0x6C to 0x6D; the size stays the same, so only the check
  // can notice.
  image[eng->offset + 2] ^= 0x01;

  test::LogCapture log;
  DataPack pack = OpenBytes(image);
  ASSERT_TRUE(pack.IsOpen());
  EXPECT_FALSE(pack.Read("text/eng.txt"));
  EXPECT_TRUE(log.Contains(
      "data pack: the entry at " + std::to_string(eng->offset) + " of test.hvdp failed its check (damaged file)"))
      << log.Text();
  // The other entries are untouched.
  EXPECT_EQ(*pack.Read("text/fra.txt"), test::ToBytes("bonjour"));
}

TEST(DataPack, TruncatedPackKeepsEarlierEntries) {
  const auto files = SampleFiles();
  const Bytes image = BuildPack(files);
  DataPack clean = OpenBytes(image);
  // The writer stores data in index order: cut into the last entry.
  const DataPack::Entry& last = clean.Entries().back();
  // With a size of at least 2, half of it is at least one byte and less than the whole, so the cut
  // falls strictly inside the data. The last entry is "text/fra.txt" with 7 bytes, of which 3
  // remain.
  ASSERT_GT(last.size, 1u);
  test::ScratchDir dir;
  test::WriteFileBytes(dir / "cut.hvdp", Bytes(image.begin(), image.begin() + last.offset + last.size / 2));

  test::LogCapture log;
  DataPack pack = DataPack::OpenFile(dir / "cut.hvdp");
  ASSERT_TRUE(pack.IsOpen());
  // Opening succeeds because header and index are whole. The failed read reports where the entry
  // starts, not where the file was cut.
  EXPECT_FALSE(pack.Read(last.name));
  EXPECT_TRUE(log.Contains("data pack: " + (dir / "cut.hvdp").string() + " could not be read at " +
                           std::to_string(last.offset)))
      << log.Text();
  EXPECT_EQ(*pack.Read(clean.Entries().front().name), *clean.Read(clean.Entries().front().name));
}

// A missing pack is a normal state: lookups answer as for an absent entry, and the log says "not
// found" without calling it an error.
TEST(DataPack, MissingPackGivesEmptyResults) {
  test::ScratchDir dir;
  test::LogCapture log;
  DataPack pack = DataPack::OpenFile(dir / "none.hvdp");
  EXPECT_FALSE(pack.IsOpen());
  EXPECT_FALSE(pack.Contains("script.txt"));
  EXPECT_FALSE(pack.Read("script.txt"));
  EXPECT_TRUE(log.Contains("not found")) << log.Text();
  EXPECT_FALSE(log.Contains("error")) << log.Text();
}

// One way to spoil a good pack. The name becomes part of the test's name, so it may hold only
// letters and digits.
struct DamagedCase {
  const char* name;
  std::function<void(Bytes&)> damage;
  const char* message;  // expected in the error
};

class DataPackDamaged : public testing::TestWithParam<DamagedCase> {};

// Each case starts from a fresh, valid image, so the damage it applies is the only reason for
// opening to fail.
TEST_P(DataPackDamaged, IsNotOpened) {
  Bytes image = BuildPack(SampleFiles());
  GetParam().damage(image);
  std::string error;
  DataPack pack = OpenBytes(image, &error);
  EXPECT_FALSE(pack.IsOpen());
  EXPECT_FALSE(pack.Read("script.txt"));
  EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

// Offset of the name of the index record that holds `name`.
std::size_t NameAt(const Bytes& image, std::string_view name) {
  // The search covers the whole image and returns the first match. The index lies before the entry
  // data, so a name is met there first.
  const std::string_view all(reinterpret_cast<const char*>(image.data()), image.size());
  return all.find(name);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataPackDamaged,
    testing::Values(
        DamagedCase{"ShortHeader", [](Bytes& b) { b.resize(20); }, "test.hvdp could not be read at 0"},
        DamagedCase{"WrongMagic", [](Bytes& b) { b[0] = 'X'; }, "is not a data pack"},
        DamagedCase{"OtherVersion", [](Bytes& b) { b[4] = 2; }, "version 2"},
        DamagedCase{"CutInsideIndex", [](Bytes& b) { b.resize(DataPack::kHeaderSize + 10); },
                    "test.hvdp could not be read at 32"},
        DamagedCase{"FlippedIndexByte", [](Bytes& b) { b[DataPack::kHeaderSize + 3] ^= 0x10; },
                    "the index at 32 of test.hvdp failed its check (damaged file)"},
        DamagedCase{"CountBeyondIndex",
                    [](Bytes& b) {
                      // Sets the count at header bytes 8 to 11 to 4294967295. The index CRC does
                      // not cover the header, so no reseal is needed.
                      b[8] = 0xFF;
                      b[9] = 0xFF;
                      b[10] = 0xFF;
                      b[11] = 0xFF;
                    },
                    "cannot fit in an index"},
        DamagedCase{"NameClimbsOut",
                    [](Bytes& b) {
                      const std::size_t at = NameAt(b, "text/eng.txt");
                      // Overwrites "text" with four other characters, so the name keeps its length
                      // and the record its layout. The new name would also break the sort order,
                      // yet the folder rule must be the one reported.
                      std::memcpy(&b[at], "../e", 4);
                      ResealIndex(b);
                    },
                    "\"../e/eng.txt\", which leaves its folder"},
        DamagedCase{"AbsoluteName",
                    [](Bytes& b) {
                      // Gives "/cript.txt", an absolute name of unchanged length.
                      b[NameAt(b, "script.txt")] = '/';
                      ResealIndex(b);
                    },
                    "which leaves its folder"},
        DamagedCase{"NamesOutOfOrder",
                    [](Bytes& b) {
                      // "empty" comes first; renaming it "zmpty" breaks the order.
                      b[NameAt(b, "empty")] = 'z';
                      ResealIndex(b);
                    },
                    "out of order or repeated"},
        DamagedCase{"SizeWraps",
                    [](Bytes& b) {
                      // The first record's size field.
                      std::memset(&b[DataPack::kHeaderSize + 8], 0xFF, 8);
                      // A size of 2^64 - 1 added to any offset above zero no longer fits in 64
                      // bits. Without the new CRC the index check would fail first and hide this
                      // case.
                      ResealIndex(b);
                    },
                    "wraps around"}),
    [](const testing::TestParamInfo<DamagedCase>& info) { return info.param.name; });

TEST(DataPack, EntryPastTheEndAllocatesNothing) {
  Bytes image = BuildPack({{"big", test::ToBytes("x")}});
  // Claim a size far beyond the file: reading must refuse it before any
  // allocation of that size.
  const std::uint64_t huge = std::uint64_t{1} << 50;
  // Writes 2^50 low byte first, so only byte 6 of the field is non-zero, with value 0x04. Unlike
  // the all-ones size, this does not wrap, so the pack opens and the refusal comes from Read.
  for (int i = 0; i < 8; ++i) image[DataPack::kHeaderSize + 8 + i] = static_cast<std::uint8_t>(huge >> (8 * i));
  ResealIndex(image);
  test::LogCapture log;
  DataPack pack = OpenBytes(image);
  ASSERT_TRUE(pack.IsOpen());
  EXPECT_FALSE(pack.Read("big"));
  EXPECT_TRUE(log.Contains("could not be read at")) << log.Text();
}

// A candidate entry name and whether the pack format accepts it.
struct NameCase {
  const char* name;
  bool valid;
};

class DataPackName : public testing::TestWithParam<NameCase> {};

TEST_P(DataPackName, FollowsTheFolderRule) {
  EXPECT_EQ(IsValidDataPackName(GetParam().name), GetParam().valid) << GetParam().name;
}

// Dots are judged by whole path parts: "a..b/..." passes because no part is exactly "." or "..".
// Empty parts, backslashes and colons are refused wherever they stand in these names.
INSTANTIATE_TEST_SUITE_P(Cases, DataPackName,
                         testing::Values(NameCase{"script.txt", true}, NameCase{"text/eng.txt", true},
                                         NameCase{".hidden", true}, NameCase{"a..b/...", true},
                                         NameCase{"", false}, NameCase{"..", false}, NameCase{"../x", false},
                                         NameCase{"a/../../x", false}, NameCase{"./a", false},
                                         NameCase{"a/./b", false}, NameCase{"/etc/passwd", false},
                                         NameCase{"a//b", false}, NameCase{"a/", false},
                                         NameCase{"..\\x", false}, NameCase{"a\\b", false},
                                         NameCase{"c:x", false}));

TEST(DataPackName, NulByteAndOverlongNamesAreRefused) {
  // The length is given explicitly, since a view made from the bare literal would end at the NUL
  // and test just "a".
  EXPECT_FALSE(IsValidDataPackName(std::string_view("a\0b", 3)));
  // 65535 bytes is the longest name accepted; one more is refused.
  EXPECT_TRUE(IsValidDataPackName(std::string(0xFFFF, 'a')));
  EXPECT_FALSE(IsValidDataPackName(std::string(0x10000, 'a')));
}

// A refused Add leaves the writer usable and adds nothing, so three calls here end with a count of
// 1.
TEST(DataPackWriter, RefusesNamesThatLeaveTheirFolderAndRepeats) {
  DataPackWriter writer;
  std::string error;
  EXPECT_FALSE(writer.Add("../outside.txt", test::ToBytes("x"), &error));
  EXPECT_NE(error.find("../outside.txt"), std::string::npos) << error;
  EXPECT_TRUE(writer.Add("inside.txt", test::ToBytes("x"), &error)) << error;
  EXPECT_FALSE(writer.Add("inside.txt", test::ToBytes("y"), &error));
  EXPECT_NE(error.find("twice"), std::string::npos) << error;
  EXPECT_EQ(writer.Count(), 1u);
}

// The writer keeps its entries after WriteFile. The second write therefore holds both "a.txt" and
// "b.txt" and takes the place of the first file.
TEST(DataPackWriter, WriteFileReplacesWholeAndLeavesNoPartialFile) {
  test::ScratchDir dir;
  DataPackWriter writer;
  ASSERT_TRUE(writer.Add("a.txt", test::ToBytes("first"), nullptr));
  std::string error;
  ASSERT_TRUE(writer.WriteFile(dir / "p.hvdp", &error)) << error;
  ASSERT_TRUE(writer.Add("b.txt", test::ToBytes("second"), nullptr));
  ASSERT_TRUE(writer.WriteFile(dir / "p.hvdp", &error)) << error;
  EXPECT_FALSE(std::filesystem::exists(dir / "p.hvdp.partial"));
  DataPack pack = DataPack::OpenFile(dir / "p.hvdp");
  EXPECT_EQ(pack.Entries().size(), 2u);
  // A missing target folder makes the write fail; it is not created.
  EXPECT_FALSE(writer.WriteFile(dir / "no such folder" / "p.hvdp", &error));
}

// The Vfs gets only a pointer to a local pack, so the pack is declared first and is destroyed
// after it.
TEST(DataPack, PackPathsReadThroughTheFileSystem) {
  DataPack pack = OpenBytes(BuildPack(SampleFiles()));
  Vfs vfs;
  vfs.SetDataPack(&pack);
  const auto read = vfs.Read("pack:text/eng.txt");
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, test::ToBytes("hello"));
  EXPECT_FALSE(vfs.Read("pack:text/none.txt"));
  // The path is not folded into "text/eng.txt"; a name that climbs out simply finds nothing.
  EXPECT_FALSE(vfs.Read("pack:../text/eng.txt"));
  // Without the prefix the name is a game path, which nothing mounted holds.
  EXPECT_FALSE(vfs.Read("text/eng.txt"));
}

// Holds whether or not the pack has been built: each expectation follows the file's presence,
// noted before the first Get.
TEST(DataPack, ProgramPackIsOpenedOnceAndMayBeMissing) {
  // The test programs share the programs' folder, which holds the program's
  // data pack once the build has made it.
  const bool present = std::filesystem::exists(DataPack::DefaultPath());
  const DataPack& first = DataPack::Get();
  EXPECT_EQ(&first, &DataPack::Get());
  EXPECT_EQ(first.IsOpen(), present);
  Vfs vfs;
  // No SetDataPack call here: "pack:" paths then reach the program's own pack, and give no value
  // if it is missing.
  EXPECT_EQ(vfs.Read("pack:script.txt").has_value(), present);
}

}  // namespace
}  // namespace hv
