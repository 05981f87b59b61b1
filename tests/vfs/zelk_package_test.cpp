/*
 * Builds package images in memory with FpkWriter, parses them with ZelkPackage::Parse and checks
 * the entries and the bytes read back. Parse checks the header and the ranges of the records but
 * accepts an entry whose compressed data is broken; that shows only when the entry is read.
 * ReadEntry asks the overrides first and gives empty bytes on failure, while ReadStored reads the
 * package's own data and reports failure separately. The damaged images come from patching fields
 * of a good one at fixed offsets.
 */
#include "vfs/zelk_package.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/common/log_capture.h"
#include "support/common/peak_memory.h"
#include "support/vfs/archive_writers.h"
#include "support/vfs/fake_overrides.h"
#include "vfs/zlib_inflate.h"

namespace hv {
namespace {

using test::Bytes;

// Writes the low width bytes of value, lowest first, over bytes that must already exist, since it
// does not grow the buffer. SetLE(b, 24, 5, 4) puts 5, 0, 0, 0 at bytes 24 to 27.
void SetLE(Bytes& bytes, std::size_t at, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

TEST(ZelkPackage, StoredAndDeflatedEntriesInPackageOrder) {
  test::FpkWriter writer("fpd");
  const Bytes script = test::ToBytes("print('synthetic')\n");
  const Bytes big = test::PatternBytes(50000, 9);
  writer.Add("/Assets/qorv/level/x/b.lua", script);
  writer.Add("/Assets/qorv/level/x/a.zelk2", big, /*deflate=*/true);
  writer.Add("/Assets/qorv/level/x/empty.bin", {}, /*deflate=*/true);
  std::string error;
  auto package = ZelkPackage::Parse("/Assets/qorv/level/x/x.fpkd", writer.Build(), &error);
  ASSERT_TRUE(package) << error;

  EXPECT_EQ(package->Name(), "/Assets/qorv/level/x/x.fpkd");
  EXPECT_EQ(package->Tag(), "fpd");
  ASSERT_EQ(package->Entries().size(), 3u);
  // b.lua was added before a.zelk2 and must stay first: entries keep the order of the package and
  // are not sorted by name.
  EXPECT_EQ(package->Entries()[0].name, "/Assets/qorv/level/x/b.lua");
  EXPECT_EQ(package->Entries()[1].name, "/Assets/qorv/level/x/a.zelk2");
  EXPECT_EQ(package->Entries()[0].stored, script.size());
  EXPECT_LT(package->Entries()[1].stored, big.size());
  EXPECT_EQ(package->Entries()[1].size, big.size());

  EXPECT_EQ(package->ReadEntry("/Assets/qorv/level/x/b.lua"), script);
  EXPECT_EQ(package->ReadEntry(package->Entries()[1]), big);
  EXPECT_EQ(package->ReadEntry("as/qorv/level/x/a.zelk2"), big);  // archive name form finds it too
  // A deflated empty file is a real zlib stream that gives no bytes.
  EXPECT_LT(package->Entries()[2].size, package->Entries()[2].stored);
  EXPECT_EQ(package->ReadStored(package->Entries()[2]), Bytes{});
  // An unknown name also reads as empty bytes, so ReadEntry's result alone does not tell a missing
  // entry from an empty file.
  EXPECT_EQ(package->ReadEntry("/Assets/qorv/level/x/none.bin"), Bytes{});
}

TEST(ZelkPackage, ReadEntryTakesAModReplacementFirst) {
  auto overrides = std::make_shared<test::FakeOverrides>();
  overrides->Set("/Assets/qorv/a.lua", test::ToBytes("modded"));
  test::FpkWriter writer;
  writer.Add("/Assets/qorv/a.lua", test::ToBytes("original"));
  writer.Add("/Assets/qorv/b.lua", test::ToBytes("kept"));
  auto package = ZelkPackage::Parse("p.fpk", writer.Build(), nullptr, overrides);
  ASSERT_TRUE(package);
  EXPECT_EQ(package->ReadEntry("/Assets/qorv/a.lua"), test::ToBytes("modded"));
  EXPECT_EQ(package->ReadEntry("/Assets/qorv/b.lua"), test::ToBytes("kept"));
  // ReadStored passes over the replacement and returns the package's own bytes.
  EXPECT_EQ(package->ReadStored(package->Entries()[0]), test::ToBytes("original"));
  // The source of the bytes: the replacement's strength, else the package's.
  std::int32_t source = -5;
  EXPECT_EQ(package->ReadEntry(package->Entries()[0], source), test::ToBytes("modded"));
  EXPECT_EQ(source, 0);
  EXPECT_EQ(package->ReadEntry(package->Entries()[1], source), test::ToBytes("kept"));
  EXPECT_EQ(source, kNoOverrideStrength);
  // The last argument is the strength the package itself came with. It is reported as the source
  // of entries that have no replacement, here 3 for b.lua.
  const auto modPackage = ZelkPackage::Parse("p.fpk", writer.Build(), nullptr, overrides, 3);
  ASSERT_TRUE(modPackage);
  EXPECT_EQ(modPackage->ReadEntry(modPackage->Entries()[1], source), test::ToBytes("kept"));
  EXPECT_EQ(source, 3);
}

TEST(ZelkPackage, DamagedDeflatedEntryReadsEmpty) {
  test::LogCapture log;
  test::FpkWriter writer;
  writer.Add("/Assets/qorv/a.bin", test::PatternBytes(5000, 1), /*deflate=*/true);
  writer.Add("/Assets/qorv/b.bin", test::ToBytes("fine"));
  Bytes image = writer.Build();
  // Parsed once only to learn where the first entry's data starts in the image.
  auto probe = ZelkPackage::Parse("p.fpk", image, nullptr);
  ASSERT_TRUE(probe);
  // XOR with a nonzero value is sure to change the byte. Ten bytes in is past the two-byte zlib
  // header, so the damage hits the compressed data and not the header.
  image[probe->Entries()[0].offset + 10] ^= 0x77;
  auto package = ZelkPackage::Parse("p.fpk", image, nullptr);
  ASSERT_TRUE(package);
  EXPECT_EQ(package->ReadEntry("/Assets/qorv/a.bin"), Bytes{});
  // This is where the damage can be told from an empty file: ReadStored has no value, whereas
  // ReadEntry above turned the failure into empty bytes. The undamaged neighbour still reads.
  EXPECT_FALSE(package->ReadStored(package->Entries()[0]));
  EXPECT_EQ(package->ReadEntry("/Assets/qorv/b.bin"), test::ToBytes("fine"));
  EXPECT_TRUE(log.Contains("fpk: p.fpk: entry /Assets/qorv/a.bin")) << log.Text();
}

TEST(ZelkPackage, EntryClaimingFarMoreThanItInflatesFailsCheaply) {
  // A real stream of 1 MiB of zeros padded with junk to the fewest stored
  // bytes that may claim 1 GiB: accepted by Parse, refused by the read, which
  // must not have taken the claimed size.
  constexpr std::uint64_t kClaimed = 1ull << 30;
  test::FpkWriter writer;
  writer.Add("/Assets/qorv/big.bin", Bytes(1 << 20, 0), /*deflate=*/true);
  Bytes image = writer.Build();
  // Rounded up, so that the claimed size divided by the stored size does not exceed
  // kMaxInflateRatio. One byte fewer would break the ratio.
  const std::uint64_t stored = (kClaimed + kMaxInflateRatio - 1) / kMaxInflateRatio;
  // The single entry's data ends the image, so it starts at the image's size less the length of
  // the same zeros compressed again.
  const std::uint64_t dataAt = image.size() - test::ZlibCompress(Bytes(1 << 20, 0)).size();
  image.resize(dataAt + stored, 0xA5);
  // Both size fields must change together: the stored size covers the junk padding, and the size
  // after inflating becomes the claim.
  SetLE(image, 12 + 12, stored, 4);
  SetLE(image, 12 + 16, kClaimed, 4);
  // The 64 MiB limit leaves room for the real 1 MiB of output but lies far below the claimed 1
  // GiB, so reserving the claim up front would fail the test.
  test::ExpectPeakGrowthBelow(64ull << 20, [&] {
    std::string error;
    auto package = ZelkPackage::Parse("p.fpk", image, &error);
    return package && package->Entries()[0].size == kClaimed && !package->ReadStored(package->Entries()[0]);
  });
}

// One entry "n" (record at 12, name at 32, data at 33).
Bytes GoodPackage() {
  // The 20-byte record at 12 holds five 32-bit fields: name offset at +0, name length at +4, data
  // offset at +8, stored size at +12 and size at +16. The name takes byte 32 and the data bytes 33
  // to 36, 37 bytes in all.
  test::FpkWriter writer;
  writer.Add("n", test::ToBytes("data"));
  return writer.Build();
}

struct BadCase {
  const char* name;
  std::function<void(Bytes&)> damage;
  const char* message;
};

class ZelkBad : public testing::TestWithParam<BadCase> {};

// The message is compared as well as the refusal, so a case cannot pass because some other check
// turned the image down.
TEST_P(ZelkBad, IsRefusedWithReason) {
  Bytes bytes = GoodPackage();
  GetParam().damage(bytes);
  std::string error;
  EXPECT_FALSE(ZelkPackage::Parse("bad.fpk", bytes, &error));
  EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

// The cases follow the layout of GoodPackage and would need new offsets if it changed. DataPastEnd
// asks for 5 bytes at 33, which ends at 38, one past the 37-byte image; Truncated reaches the same
// limit by dropping a byte. The huge values also test the arithmetic: a name length of 0xFFFFFFFF
// at byte 32 would wrap to 31 in a 32-bit sum and look as if it were in range.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZelkBad,
    testing::Values(
        BadCase{"Empty", [](Bytes& b) { b.clear(); }, "no \"ZPKG\" magic"},
        BadCase{"Magic", [](Bytes& b) { b[1] = 'X'; }, "no \"ZPKG\" magic"},
        BadCase{"ShortHeader", [](Bytes& b) { b.resize(9); }, "ends inside its 12-byte header (9 bytes)"},
        BadCase{"Tag", [](Bytes& b) { b[5] = '1'; }, "no three-letter tag at byte 4"},
        BadCase{"Version", [](Bytes& b) { b[7] = 9; }, "version 9 (byte 7)"},
        BadCase{"HugeCount", [](Bytes& b) { SetLE(b, 8, 0xFFFFFFFF, 4); }, "4294967295 entry records"},
        BadCase{"NamePastEnd", [](Bytes& b) { SetLE(b, 12 + 4, 0xFFFFFFFF, 4); }, "-byte name at byte 32"},
        BadCase{"NameOffsetPastEnd", [](Bytes& b) { SetLE(b, 12, 0xFFFFFFF0, 4); }, "name at byte 4294967280"},
        BadCase{"DataPastEnd", [](Bytes& b) { SetLE(b, 12 + 12, 5, 4); }, "5 stored bytes at byte 33"},
        BadCase{"DataOffsetPastEnd", [](Bytes& b) { SetLE(b, 12 + 8, 0xFFFFFFFF, 4); }, "past its end"},
        BadCase{"Truncated", [](Bytes& b) { b.pop_back(); }, "entry 0 (record at byte 12) has 4 stored bytes"},
        BadCase{"SizeBeyondStored", [](Bytes& b) { SetLE(b, 12 + 16, 0xFFFFFFFF, 4); }, "claims 4294967295 bytes"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace hv
