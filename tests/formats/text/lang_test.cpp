// LANG text tables: lookups, the three failures, entries whose offsets point
// outside the file (in 64-bit arithmetic), and shared texts.
#include <cstring>

#include <gtest/gtest.h>

#include "formats/text/lang.h"
#include "support/ui/patch_bytes.h"
#include "support/ui/text_writers.h"

namespace hv::ui {
namespace {

using test::ui::LangEntrySpec;
using test::ui::WriteLang;
using test::ui::PatchU32;

std::string LoadError(const std::vector<std::uint8_t>& bytes) {
  LangTable table;
  std::string error;
  EXPECT_FALSE(table.Load(ByteSpan(bytes), &error));
  return error;
}

TEST(LangTable, LooksTextsUpByKey) {
  LangTable table;
  std::string error;
  ASSERT_TRUE(table.Load(ByteSpan(WriteLang({{"OK", "D'accord", 7}, {"CANCEL", "Annuler \xC3\xA9", 9},
                                             {"OK", "Oui", 8}, {"", "empty key", 1}})
                                       .bytes),
                         &error))
      << error;
  EXPECT_EQ(table.entries.size(), 3u);
  ASSERT_NE(table.Find("OK"), nullptr);
  EXPECT_EQ(*table.Find("OK"), "Oui");  // the later entry wins
  EXPECT_EQ(table.entries.at("OK").word, 8);
  EXPECT_EQ(table.Text("CANCEL"), "Annuler \xC3\xA9");  // the stored bytes
  EXPECT_EQ(table.Text(""), "empty key");
  EXPECT_EQ(table.Find("MISSING"), nullptr);
  EXPECT_EQ(table.Text("MISSING"), "MISSING");

  ASSERT_TRUE(table.Load(ByteSpan(WriteLang({}).bytes)));
  EXPECT_TRUE(table.entries.empty());
}

TEST(LangTable, Failures) {
  const std::vector<std::uint8_t> good = WriteLang({{"A", "a"}, {"B", "b"}, {"C", "c"}}).bytes;
  std::vector<std::uint8_t> magic = good;
  magic[0] = 'l';
  std::vector<std::uint8_t> bigEndian = good;
  bigEndian[8] = 'E';
  bigEndian[9] = 'L';
  EXPECT_EQ(LoadError(std::vector<std::uint8_t>(good.begin(), good.begin() + 31)), "not a LANG file");
  EXPECT_EQ(LoadError(magic), "not a LANG file");
  EXPECT_EQ(LoadError(bigEndian), "only little endian LANG files are supported");
}

TEST(LangTable, AnEntryTableThatEndsEarlyFailsAtItsLastEntry) {
  const test::ui::LangWritten w = WriteLang({{"A", "a"}, {"B", "b"}, {"C", "c"}});
  std::vector<std::uint8_t> bytes = w.bytes;
  // Move the table so that it ends one byte past the file.
  PatchU32(bytes, 16, static_cast<std::uint32_t>(bytes.size() - 23));
  LangTable table;
  std::string error;
  EXPECT_FALSE(table.Load(ByteSpan(bytes), &error));
  EXPECT_EQ(error, "LANG entry 2 out of range");

  bytes = w.bytes;
  PatchU32(bytes, 16, 0xFFFFFFF8u);  // a table whose 32-bit end would wrap
  EXPECT_EQ(LoadError(bytes), "LANG entry 0 out of range");
}

TEST(LangTable, OffsetsOutsideTheFile) {
  const test::ui::LangWritten w = WriteLang({{"A", "aaa", 3}, {"B", "b"}, {"C", "c"}});
  const std::uint64_t size = w.bytes.size();
  std::vector<std::uint8_t> bytes = w.bytes;
  // A: the text offset points at the last two bytes (the word, no text).
  PatchU32(bytes, w.table + 4, static_cast<std::uint32_t>(size - 2 - w.textBase));
  // B: one byte further: skipped.
  PatchU32(bytes, w.table + 12, static_cast<std::uint32_t>(size - 1 - w.textBase));
  // C: a key offset past the end gives the empty key; a 32-bit sum of the
  // text offset would wrap back into the file.
  PatchU32(bytes, w.table + 16, 0xFFFFFF00u);
  LangTable table;
  ASSERT_TRUE(table.Load(ByteSpan(bytes)));
  ASSERT_NE(table.Find("A"), nullptr);
  EXPECT_EQ(*table.Find("A"), "");
  EXPECT_EQ(table.Find("B"), nullptr);
  EXPECT_EQ(table.Text(""), "c");

  PatchU32(bytes, w.table + 20, static_cast<std::uint32_t>(0x100000000ull - w.textBase + w.textOffsets[2]));
  ASSERT_TRUE(table.Load(ByteSpan(bytes)));
  EXPECT_EQ(table.Find(""), nullptr);
}

TEST(LangTable, RefusesEntriesThatCopyOneTextBeyondTheFileSize) {
  std::vector<LangEntrySpec> entries(20000);
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i].key = std::to_string(i);
  entries[0].text.assign(4000, 'x');
  test::ui::LangWritten w = WriteLang(entries);
  LangTable table;
  ASSERT_TRUE(table.Load(ByteSpan(w.bytes)));
  for (std::size_t i = 1; i < entries.size(); ++i) PatchU32(w.bytes, w.table + 8 * i + 4, w.textOffsets[0]);
  std::string error;
  EXPECT_FALSE(table.Load(ByteSpan(w.bytes), &error));
  EXPECT_EQ(error.rfind("LANG entry ", 0), 0u);
  EXPECT_NE(error.find("texts too large for the file"), std::string::npos);
  EXPECT_GT(table.entries.size(), 100u);  // those read before stay
}

}  // namespace
}  // namespace hv::ui
