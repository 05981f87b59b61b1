/*
 * Builds QAR archives in memory or in a scratch file and reads entries back by their 64-bit path
 * code. The format is read from its end: a 36-byte footer points to an index of records, and the
 * records point to the data. The bad cases patch a small good archive in one of these places, and
 * Open must refuse it with a fitting reason.
 */
#include "vfs/qar_archive.h"

#include <gtest/gtest.h>

#include <functional>

#include "formats/pathcode/path_code.h"
#include "support/common/scratch.h"
#include "support/vfs/archive_writers.h"

namespace hv {
namespace {

using test::Bytes;

// Writes the least significant byte first, the byte order of QAR fields: value 2 in width 4
// becomes 02 00 00 00. Nothing checks that the field lies within the bytes.
void SetLE(Bytes& bytes, std::size_t at, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::unique_ptr<QarArchive> OpenBytes(Bytes bytes, std::string* error = nullptr) {
  return QarArchive::Open(ArchiveSource::FromMemory(std::move(bytes), "test.qar"), error);
}

TEST(QarArchive, ReadsByPathCode) {
  test::QarWriter writer;
  const std::uint64_t main = PathCode64("/Assets/qorv/chara/p01.ftex");
  // Derived from the code of the main file, yet it must lead to an entry of its own.
  const std::uint64_t part = PathCode64WithExtension(main, ".ftexs");
  writer.Add(0x0123456789ABCDEFull, test::ToBytes("raw code"));
  writer.Add(main, test::ToBytes("main file"));
  writer.Add(part, test::ToBytes("part file"));
  writer.Add(0x42, {});
  auto archive = OpenBytes(writer.Build());
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->Read(0x0123456789ABCDEFull), test::ToBytes("raw code"));
  EXPECT_EQ(archive->Read(main), test::ToBytes("main file"));
  EXPECT_EQ(archive->Read(part), test::ToBytes("part file"));
  EXPECT_EQ(archive->Read(0x42), Bytes{});  // present and empty
  EXPECT_FALSE(archive->Read(0x43));
  EXPECT_EQ(archive->Entries().size(), 4u);
}

TEST(QarArchive, FirstRecordOfACodeWinsAndEmptyArchiveOpens) {
  test::QarWriter writer;
  writer.Add(7, test::ToBytes("first"));
  writer.Add(7, test::ToBytes("second"));
  auto archive = OpenBytes(writer.Build());
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->Read(7), test::ToBytes("first"));

  auto empty = OpenBytes(test::QarWriter().Build());
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->Read(7));
}

TEST(QarArchive, ReadsFromFile) {
  test::ScratchDir dir;
  test::QarWriter writer;
  writer.Add(99, test::PatternBytes(100000, 5));
  test::WriteFileBytes(dir / "texture.qar", writer.Build());
  auto archive = QarArchive::Open(dir / "texture.qar", nullptr);
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->Read(99), test::PatternBytes(100000, 5));
}

// A two-entry archive: data 0..9, index at 10 (two 24-byte records), footer.
Bytes GoodArchive() {
  test::QarWriter writer;
  writer.Add(1, test::ToBytes("abcd"));
  writer.Add(2, test::ToBytes("efghij"));
  return writer.Build();
}

// "abcd" and "efghij" take 4 + 6 bytes, so the index starts at 10 and the second record at 34.
// Within a record the data offset is at 8 and the size at 16, 8 bytes each.
constexpr std::size_t kIndex = 10;
// Index offset at 0, record count at 8, record size at 12, version at 16, then the mark. The
// subtraction wraps below 36 bytes, so the cases that shorten the archive do not call this.
std::size_t Footer(const Bytes& b) { return b.size() - 36; }

struct BadCase {
  const char* name;
  std::function<void(Bytes&)> damage;
  const char* message;
};

class QarBad : public testing::TestWithParam<BadCase> {};

TEST_P(QarBad, IsRefusedWithReason) {
  Bytes bytes = GoodArchive();
  GetParam().damage(bytes);
  std::string error;
  EXPECT_FALSE(OpenBytes(bytes, &error));
  EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

// IndexPastFooter misses by one byte: 11 + 48 is 59, and the footer starts at 58. In
// EntryOffsetWraps the offset is 2^64 - 2, and adding the size 4 wraps to 2, so a plain check of
// the sum would let it through.
INSTANTIATE_TEST_SUITE_P(
    Cases, QarBad,
    testing::Values(
        BadCase{"Empty", [](Bytes& b) { b.clear(); }, "is shorter than its 36-byte QAR footer (0 bytes)"},
        BadCase{"ShorterThanFooter", [](Bytes& b) { b.resize(35); }, "shorter than its 36-byte QAR footer (35 bytes)"},
        BadCase{"WrongMark", [](Bytes& b) { b[Footer(b) + 23] = 'x'; }, "has no QAR footer mark"},
        BadCase{"MarkSwapped", [](Bytes& b) { std::swap(b[Footer(b) + 22], b[Footer(b) + 23]); },
                "has no QAR footer mark"},
        BadCase{"Version", [](Bytes& b) { SetLE(b, Footer(b) + 16, 2, 4); }, "has QAR version 2"},
        BadCase{"SmallRecords", [](Bytes& b) { SetLE(b, Footer(b) + 12, 16, 4); }, "records of 16 bytes"},
        BadCase{"IndexPastFooter", [](Bytes& b) { SetLE(b, Footer(b), kIndex + 1, 8); }, "runs past its footer"},
        BadCase{"HugeIndexOffset", [](Bytes& b) { SetLE(b, Footer(b), ~0ull, 8); }, "runs past its footer"},
        BadCase{"HugeCount", [](Bytes& b) { SetLE(b, Footer(b) + 8, 0xFFFFFFFF, 4); }, "runs past its footer"},
        BadCase{"HugeRecordSize", [](Bytes& b) { SetLE(b, Footer(b) + 12, 0xFFFFFFFF, 4); }, "runs past its footer"},
        BadCase{"EntryPastFooter", [](Bytes& b) { SetLE(b, kIndex + 24 + 16, 100, 8); },
                "entry 1 (record at byte 34) with 100 bytes at byte 4"},
        BadCase{"EntryOffsetWraps", [](Bytes& b) { SetLE(b, kIndex + 8, ~0ull - 1, 8); }, "past its footer"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace hv
