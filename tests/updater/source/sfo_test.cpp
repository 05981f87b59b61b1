// The param.sfo reader over files that support/updater/game_source_files.py
// writes from the format's own layout.
#include "updater/source/sfo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "support/common/scratch.h"
#include "support/updater/game_source_files.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

struct SfoCase {
  const char* name;
  std::string job;  // the fields of the sfo job after "op" and "path"
  const char* key;
  const char* expected;
};

void PrintTo(const SfoCase& c, std::ostream* os) { *os << c.name; }

std::string Entries(int count, int keyAt, const char* key) {
  std::string entries;
  for (int i = 0; i < count; ++i) {
    if (i) entries += ", ";
    const std::string k = i == keyAt ? key : "K" + std::to_string(i);
    entries += R"({"key": ")" + k + R"(", "value": "text:V)" + std::to_string(i) + R"("})";
  }
  return R"("entries": [)" + entries + "]";
}

const std::string kTitle = R"({"key": "TITLE_ID", "value": "text:CUSA58203"})";
const std::string kContent = R"({"key": "CONTENT_ID", "value": "text:UP1234-CUSA58203_00-HALVANE000000000"})";

class SfoValue : public testing::TestWithParam<SfoCase> {};

TEST_P(SfoValue, IsRead) {
  test::ScratchDir dir;
  test::GameSourceFiles files(dir.path());
  ASSERT_TRUE(files.Job(R"({"op": "sfo", "path": "game/sce_sys/param.sfo", )" + GetParam().job + "}").Write());
  EXPECT_EQ(ReadSfoValue(dir / "game", GetParam().key), GetParam().expected);
}

// Offsets for one TITLE_ID entry as the writer lays it out: the index ends at
// 36, the key table holds "TITLE_ID\0" from 36, the data table starts at 48.
// A table offset of 2^32 - 1 plus an entry offset one above the real one
// wraps to the real place in 32 bits; in 64 bits it lies past the end.
INSTANTIATE_TEST_SUITE_P(
    Cases, SfoValue,
    testing::Values(
        SfoCase{"BothValues", R"("entries": [)" + kTitle + ", " + kContent + "]", "CONTENT_ID",
                "UP1234-CUSA58203_00-HALVANE000000000"},
        SfoCase{"FileOfOneMiB", R"("size": 1048576, "entries": [)" + kTitle + "]", "TITLE_ID", "CUSA58203"},
        SfoCase{"FileOneByteAboveOneMiB", R"("size": 1048577, "entries": [)" + kTitle + "]", "TITLE_ID", ""},
        SfoCase{"FileOf20Bytes", R"("size": 20, "entries": [])", "TITLE_ID", ""},
        SfoCase{"FileOf19Bytes", R"("size": 19, "entries": [)" + kTitle + "]", "TITLE_ID", ""},
        SfoCase{"WrongMagic", R"("magic": "00505347", "entries": [)" + kTitle + "]", "TITLE_ID", ""},
        SfoCase{"CountZero", R"("count": 0, "entries": [)" + kTitle + "]", "TITLE_ID", ""},
        SfoCase{"Count1000KeyAtEntry511", Entries(1000, 511, "TITLE_ID"), "TITLE_ID", "V511"},
        SfoCase{"Count1000KeyAtEntry512", Entries(1000, 512, "TITLE_ID"), "TITLE_ID", ""},
        SfoCase{"Count1000KeyAtEntry600", Entries(1000, 600, "TITLE_ID"), "TITLE_ID", ""},
        SfoCase{"DataPastTheEndIsSkippedForALaterEntry",
                R"("entries": [{"key": "TITLE_ID", "value": "text:BADVALUE0", "data_length": 4096}, )" + kTitle + "]",
                "TITLE_ID", "CUSA58203"},
        SfoCase{"DataOffsetPastTheEndIsSkipped",
                R"("entries": [{"key": "TITLE_ID", "value": "text:BADVALUE0", "data_offset": 100000}, )" + kTitle + "]",
                "TITLE_ID", "CUSA58203"},
        SfoCase{"FirstOfTwoGoodEntriesAnswers",
                R"("entries": [{"key": "TITLE_ID", "value": "text:CUSA58214"}, )" + kTitle + "]", "TITLE_ID",
                "CUSA58214"},
        SfoCase{"ValuePaddedWithZeros",
                R"("entries": [{"key": "TITLE_ID", "value": "hex:)" + std::string("435553413538323033") +
                    std::string(14, '0') + R"("}])",
                "TITLE_ID", "CUSA58203"},
        SfoCase{"KeysCompareWithCase", R"("entries": [{"key": "title_id", "value": "text:CUSA58203"}])", "TITLE_ID",
                ""},
        SfoCase{"LongerKeyDoesNotAnswer", R"("entries": [{"key": "TITLE_ID2", "value": "text:CUSA58203"}])", "TITLE_ID",
                ""},
        SfoCase{"KeyRunningToTheEndEndsThere",
                R"("keys_last": true, "entries": [{"key": "TITLE_ID", "value": "text:CUSA58203", "key_nul": false}])",
                "TITLE_ID", "CUSA58203"},
        SfoCase{"ShorterKeyRunningToTheEndDoesNotAnswer",
                R"("keys_last": true, "entries": [{"key": "TITLE_I", "value": "text:CUSA58203", "key_nul": false}])",
                "TITLE_ID", ""},
        SfoCase{"KeyOffsetOutsideTheFile",
                R"("entries": [{"key": "TITLE_ID", "value": "text:CUSA58203", "key_offset": 60000}])", "TITLE_ID", ""},
        SfoCase{
            "KeyTableNear4GiBDoesNotWrap",
            R"("key_table": 4294967295, "entries": [{"key": "TITLE_ID", "value": "text:CUSA58203", "key_offset": 37}])",
            "TITLE_ID", ""},
        SfoCase{"DataTableNear4GiBDoesNotWrap",
                R"("data_table": 4294967295, "entries": )"
                R"([{"key": "TITLE_ID", "value": "text:CUSA58203", "data_offset": 49}])",
                "TITLE_ID", ""},
        SfoCase{"DataLengthNear4GiBDoesNotWrap",
                R"("entries": [{"key": "TITLE_ID", "value": "text:CUSA58203", "data_length": 4294967295}])", "TITLE_ID",
                ""},
        SfoCase{"EmptyValue", R"("entries": [{"key": "TITLE_ID", "value": "text:"}, )" + kTitle + "]", "TITLE_ID", ""}),
    [](const testing::TestParamInfo<SfoCase>& info) { return std::string(info.param.name); });

// The writer's layout that the wrap cases above rely on: with the real
// table offsets the same entries answer.
TEST(SfoValue, WrapCasesAnswerWithTheRealOffsets) {
  test::ScratchDir dir;
  test::GameSourceFiles files(dir.path());
  ASSERT_TRUE(files
                  .Job(R"({"op": "sfo", "path": "a/sce_sys/param.sfo", "key_table": 35, "entries": )"
                       R"([{"key": "TITLE_ID", "value": "text:CUSA58203", "key_offset": 1}]})")
                  .Job(R"({"op": "sfo", "path": "b/sce_sys/param.sfo", "data_table": 47, "entries": )"
                       R"([{"key": "TITLE_ID", "value": "text:CUSA58203", "data_offset": 1}]})")
                  .Write());
  EXPECT_EQ(ReadSfoValue(dir / "a", "TITLE_ID"), "CUSA58203");
  EXPECT_EQ(ReadSfoValue(dir / "b", "TITLE_ID"), "CUSA58203");
}

TEST(SfoValue, OnlyARealFileIsRead) {
  test::ScratchDir dir;
  test::GameSourceFiles files(dir.path());
  ASSERT_TRUE(files.TitleInfo("good", "CUSA58203")
                  .Folder("folder/sce_sys/param.sfo")
                  .Link("linked/sce_sys/param.sfo", "good/sce_sys/param.sfo")
                  .Write());
  EXPECT_EQ(ReadSfoValue(dir / "good", "TITLE_ID"), "CUSA58203");
  EXPECT_EQ(ReadSfoValue(dir / "folder", "TITLE_ID"), "");
  EXPECT_EQ(ReadSfoValue(dir / "linked", "TITLE_ID"), "");
  EXPECT_EQ(ReadSfoValue(dir / "missing", "TITLE_ID"), "");
  EXPECT_EQ(ReadWholeFile(dir / "good" / "sce_sys" / "param.sfo", 10), "");
  EXPECT_EQ(ReadWholeFile(dir / "good" / "sce_sys" / "param.sfo", 1 << 20).substr(0, 4), std::string("\0PSF", 4));
}

TEST(SfoValue, ParsesBytesInMemory) {
  EXPECT_EQ(ParseSfoValue("", "TITLE_ID"), "");
  EXPECT_EQ(ParseSfoValue(std::string(19, '\0'), ""), "");
  // The smallest file that names a key: one entry whose key and value lie
  // in the entry's own bytes: key at 20 + 4 ("\x01\0\0\0" from offset 24 reads
  // as the key "\x01"), value the data-length field itself.
  std::string sfo("\0PSF\x01\x01\0\0", 8);
  sfo += std::string("\x18\0\0\0", 4);  // keys at 24
  sfo += std::string("\x18\0\0\0", 4);  // data at 24
  sfo += std::string("\x01\0\0\0", 4);  // one entry
  sfo += std::string("\0\0\x04\x02\x01\0\0\0\0\0\0\0\0\0\0\0", 16);
  EXPECT_EQ(ParseSfoValue(sfo, "\x01"), "\x01");
  EXPECT_EQ(ParseSfoValue(sfo, "\x02"), "");
}

}  // namespace
}  // namespace hv::setup
