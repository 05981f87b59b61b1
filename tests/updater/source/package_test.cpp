// The package reader and the title pictures over packages and folders that
// support/updater/game_source_files.py writes from the format's own layout.
#include "updater/source/package.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "support/common/scratch.h"
#include "support/updater/game_source_files.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t k8MiB = 0x800000;

std::string Dummies(int count) {
  std::string out;
  for (int i = 0; i < count; ++i)
    out += R"({"id": 4096, "name": "d)" + std::to_string(i) + R"(.bin", "data": "zero:8"}, )";
  return out;
}

struct PkgCase {
  const char* name;
  std::string job;          // the fields of the pkg job after "op" and "path"
  std::size_t pictureSize;  // 0: no picture
};

void PrintTo(const PkgCase& c, std::ostream* os) { *os << c.name; }

class PackagePicture : public testing::TestWithParam<PkgCase> {};

TEST_P(PackagePicture, IsRead) {
  test::ScratchDir dir;
  test::GameSourceFiles files(dir.path());
  ASSERT_TRUE(files.Job(R"({"op": "pkg", "path": "game.pkg", )" + GetParam().job + "}").Write());
  const std::optional<std::string> picture = ReadPkgPng(dir / "game.pkg", "pic1.png");
  if (GetParam().pictureSize == 0) {
    EXPECT_FALSE(picture);
  } else {
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size(), GetParam().pictureSize);
    EXPECT_TRUE(IsPng(*picture));
  }
}

const std::string kPic = R"({"id": 4608, "name": "pic1.png", "data": "png:64"})";
const std::string kIcon = R"({"id": 4096, "name": "icon0.png", "data": "png:72"})";

INSTANTIATE_TEST_SUITE_P(
    Cases, PackagePicture,
    testing::Values(
        PkgCase{"Plain", R"("entries": [)" + kIcon + ", " + kPic + "]", 64},
        PkgCase{"CountZero", R"("count": 0, "entries": [)" + kPic + "]", 0},
        PkgCase{"Count256", R"("entries": [)" + Dummies(254) + kPic + "]", 64},
        PkgCase{"Count257", R"("entries": [)" + Dummies(255) + kPic + "]", 0},
        PkgCase{"WrongMagic", R"("magic": "7f434e55", "entries": [)" + kPic + "]", 0},
        PkgCase{"HeaderOf31Bytes", R"("size": 31, "entries": [)" + kPic + "]", 0},
        PkgCase{"TableOffsetPastTheEnd", R"("table_offset": 100000, "entries": [)" + kPic + "]", 0},
        PkgCase{"NoNameTable",
                R"("name_table": false, "entries": [{"id": 4608, "name": "pic1.png", "data": "png:64"}])", 0},
        PkgCase{"NameTableOfOneMiB", R"("name_table_pad": 1048567, "entries": [)" + kPic + "]", 64},
        PkgCase{"NameTableAboveOneMiB", R"("name_table_pad": 1048568, "entries": [)" + kPic + "]", 0},
        PkgCase{"NameTableOfZeroBytes", R"("name_table_size": 0, "entries": [)" + kPic + "]", 0},
        PkgCase{"NameTablePastTheEnd", R"("name_table_size": 100000, "entries": [)" + kPic + "]", 0},
        PkgCase{"LastNameTableCounts",
                R"("name_table": false, "entries": [{"id": 512, "name": null, "data": "text:other.png\u0000"},
                    {"id": 512, "name": null, "data": "text:pic1.png\u0000"},
                    {"id": 4608, "name": null, "name_offset": 0, "data": "png:64"}])",
                64},
        PkgCase{"EncryptedIsSkippedForALaterPlainOne",
                R"("entries": [{"id": 4608, "name": "pic1.png", "data": "png:64", "encrypted": true},
                    {"id": 4609, "name": "pic1.png", "data": "png:80"}])",
                80},
        PkgCase{"EncryptedAlone",
                R"("entries": [{"id": 4608, "name": "pic1.png", "data": "png:64", "encrypted": true}])", 0},
        PkgCase{"OtherFlagBitsDoNotMatter",
                R"("entries": [{"id": 4608, "name": "pic1.png", "data": "png:64", "flags": 1073741825}])", 64},
        PkgCase{"NoPngIsSkippedForALaterOne",
                R"("entries": [{"id": 4608, "name": "pic1.png", "data": "fill:64"},
                    {"id": 4609, "name": "pic1.png", "data": "png:80"}])",
                80},
        PkgCase{"NoPng", R"("entries": [{"id": 4608, "name": "pic1.png", "data": "jpeg:64"}])", 0},
        PkgCase{"SevenBytes", R"("entries": [{"id": 4608, "name": "pic1.png", "data": "png:7"}])", 0},
        PkgCase{"EightBytes", R"("entries": [{"id": 4608, "name": "pic1.png", "data": "png:8"}])", 8},
        PkgCase{"EightMiB", R"("entries": [{"id": 4608, "name": "pic1.png", "data": "png:8388608"}])", k8MiB},
        PkgCase{"AboveEightMiB", R"("entries": [{"id": 4608, "name": "pic1.png", "data": "png:8388609"}])", 0},
        PkgCase{"DataPastTheEnd", R"("entries": [{"id": 4608, "name": "pic1.png", "data": "png:64", "data_size": 65}])",
                0},
        PkgCase{"DataOffsetNear4GiB",
                R"("entries": [{"id": 4608, "name": "pic1.png", "data": "png:64", "data_offset": 4294967295}])", 0},
        PkgCase{"NamesCompareWithCase", R"("entries": [{"id": 4608, "name": "PIC1.PNG", "data": "png:64"}])", 0},
        PkgCase{"LongerNameDoesNotAnswer", R"("entries": [{"id": 4608, "name": "pic1.png2", "data": "png:64"}])", 0},
        PkgCase{"IdBelowTheFiles", R"("entries": [{"id": 4095, "name": "pic1.png", "data": "png:64"}])", 0},
        PkgCase{"NameOffsetOutsideTheTable",
                R"("entries": [{"id": 4608, "name": "pic1.png", "data": "png:64", "name_offset": 9}])", 0},
        // A name without its NUL at the table's end ends there.
        PkgCase{"NameRunningToTheTableEnd",
                R"("name_table": false, "entries": [{"id": 512, "name": null, "data": "text:xpic1.png"},
                    {"id": 4608, "name": null, "name_offset": 1, "data": "png:64"}])",
                64}),
    [](const testing::TestParamInfo<PkgCase>& info) { return std::string(info.param.name); });

TEST(PackagePicture, AsksForTheIconToo) {
  test::ScratchDir dir;
  test::GameSourceFiles files(dir.path());
  ASSERT_TRUE(files.Job(R"({"op": "pkg", "path": "game.pkg", "entries": [)" + kIcon + ", " + kPic + "]}").Write());
  const auto icon = ReadPkgPng(dir / "game.pkg", "icon0.png");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->size(), 72u);
  EXPECT_FALSE(ReadPkgPng(dir / "game.pkg", "pic0.png"));
  EXPECT_FALSE(ReadPkgPng(dir / "missing.pkg", "pic1.png"));
  EXPECT_FALSE(ReadPkgPng(dir.path(), "pic1.png"));
}

// A package laid out by hand from the console format, byte by byte: a
// 128-byte header, two entries (the name table "icon0.png" at 192, the
// 8-byte picture at 202), 210 bytes in all.
std::string HandMadePackage(bool encrypted) {
  std::string bytes(210, '\0');
  auto be32 = [&bytes](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (24 - 8 * i));
  };
  bytes.replace(0, 4,
                "\x7f"
                "CNT");
  be32(16, 2);
  be32(24, 128);
  be32(128, 512), be32(136, 0x40000000), be32(144, 192), be32(148, 10);
  be32(160, 4608), be32(168, encrypted ? 0x80000000u : 0), be32(176, 202), be32(180, 8);
  bytes.replace(192, 10, std::string("icon0.png\0", 10));
  bytes.replace(202, 8, "\x89PNG\r\n\x1a\n");
  return bytes;
}

TEST(PackagePicture, ReadsAPackageLaidOutByHand) {
  test::ScratchDir dir;
  test::WriteFileText(dir / "plain.pkg", HandMadePackage(false));
  test::WriteFileText(dir / "encrypted.pkg", HandMadePackage(true));
  EXPECT_EQ(ReadPkgPng(dir / "plain.pkg", "icon0.png"), std::string("\x89PNG\r\n\x1a\n"));
  EXPECT_FALSE(ReadPkgPng(dir / "plain.pkg", "pic1.png"));
  EXPECT_FALSE(ReadPkgPng(dir / "encrypted.pkg", "icon0.png"));
}

struct SysCase {
  const char* name;
  std::string job;  // the job that writes game/sce_sys/pic1.png, "" for none
  bool found;
};

void PrintTo(const SysCase& c, std::ostream* os) { *os << c.name; }

class SysPicture : public testing::TestWithParam<SysCase> {};

TEST_P(SysPicture, IsRead) {
  test::ScratchDir dir;
  test::GameSourceFiles files(dir.path());
  files.File("other/pic1.png", "png:64");
  if (!GetParam().job.empty()) files.Job(GetParam().job);
  ASSERT_TRUE(files.Write());
  const auto picture = ReadSysPng(dir / "game", "pic1.png");
  EXPECT_EQ(picture.has_value(), GetParam().found);
  if (picture) {
    EXPECT_EQ(*picture, test::ReadFileText(dir / "game" / "sce_sys" / "pic1.png"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SysPicture,
    testing::Values(
        SysCase{"Png", R"({"op": "file", "path": "game/sce_sys/pic1.png", "data": "png:64"})", true},
        SysCase{"EightBytes", R"({"op": "file", "path": "game/sce_sys/pic1.png", "data": "png:8"})", true},
        SysCase{"SevenBytes", R"({"op": "file", "path": "game/sce_sys/pic1.png", "data": "png:7"})", false},
        SysCase{"EightMiB", R"({"op": "file", "path": "game/sce_sys/pic1.png", "data": "png:8388608"})", true},
        SysCase{"AboveEightMiB", R"({"op": "file", "path": "game/sce_sys/pic1.png", "data": "png:8388609"})", false},
        SysCase{"Jpeg", R"({"op": "file", "path": "game/sce_sys/pic1.png", "data": "jpeg:64"})", false},
        SysCase{"Folder", R"({"op": "dir", "path": "game/sce_sys/pic1.png"})", false},
        SysCase{"Link", R"({"op": "link", "path": "game/sce_sys/pic1.png", "target": "other/pic1.png"})", false},
        SysCase{"Missing", R"({"op": "dir", "path": "game/sce_sys"})", false}),
    [](const testing::TestParamInfo<SysCase>& info) { return std::string(info.param.name); });

TEST(FileRange, ReadsExactlyTheRangeOrNothing) {
  test::ScratchDir dir;
  test::GameSourceFiles files(dir.path());
  ASSERT_TRUE(files.File("big.bin", "fill:8388609").File("small.bin", "text:0123456789").Write());
  const fs::path small = dir / "small.bin";
  EXPECT_EQ(ReadFileRange(small, 0, 10), "0123456789");
  EXPECT_EQ(ReadFileRange(small, 3, 4), "3456");
  EXPECT_EQ(ReadFileRange(small, 9, 1), "9");
  EXPECT_EQ(ReadFileRange(small, 0, 0), "");
  EXPECT_EQ(ReadFileRange(small, 9, 2), "");
  EXPECT_EQ(ReadFileRange(small, 10, 1), "");
  EXPECT_EQ(ReadFileRange(small, 11, 1), "");
  EXPECT_EQ(ReadFileRange(small, UINT64_MAX, 1), "");
  EXPECT_EQ(ReadFileRange(small, 1, UINT64_MAX), "");
  EXPECT_EQ(ReadFileRange(dir / "missing.bin", 0, 1), "");
  EXPECT_EQ(ReadFileRange(dir.path(), 0, 1), "");

  const fs::path big = dir / "big.bin";
  const std::string whole = ReadFileRange(big, 0, k8MiB);
  ASSERT_EQ(whole.size(), k8MiB);
  EXPECT_EQ(static_cast<unsigned char>(whole[300]), 300 % 251);
  EXPECT_EQ(ReadFileRange(big, 1, k8MiB).size(), k8MiB);
  EXPECT_EQ(ReadFileRange(big, 0, k8MiB + 1), "");
}

TEST(FileRange, PngSignatureNeedsAllEightBytes) {
  const std::string signature("\x89PNG\r\n\x1a\n", 8);
  EXPECT_TRUE(IsPng(signature));
  EXPECT_TRUE(IsPng(signature + "rest"));
  EXPECT_FALSE(IsPng(signature.substr(0, 7)));
  EXPECT_FALSE(IsPng(""));
  EXPECT_FALSE(IsPng("\x89PNG\r\n\x1a\r"));
}

}  // namespace
}  // namespace hv::setup
