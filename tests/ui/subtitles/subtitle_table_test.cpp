/*
 * Tests the subtitle table from raw bytes up to whole mounted games. Small writers build subtitle
 * files and label tables in memory, and Parse turns them into entries with lines, times and names,
 * found by id or by name. The load tests put such files into packages, mount them and call Load,
 * which picks the package by language, may fall back to English, can dump the entries to a text
 * file and finally hands added languages their translated texts. Damaged input is built by
 * patching well-formed bytes, so a single fault is tested at a time.
 */
#include "ui/subtitles/subtitle_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/name_hash.h"
#include "display/scoped_env.h"
#include "support/audio/sal3_writer.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/ui/subp_writer.h"
#include "support/vfs/synthetic_game.h"
#include "support/vfs/synthetic_subtitles.h"
#include "vfs/vfs.h"

namespace hv {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Bytes = std::vector<std::uint8_t>;

std::vector<std::string> Texts(const SubtitleTable::Entry& entry) {
  std::vector<std::string> texts;
  for (const auto& line : entry.lines) texts.push_back(line.text);
  return texts;
}

TEST(SubtitleLanguageTest, NormalisesCodes) {
  // The suffix goes only in its exact case ("ENGTEXT" keeps it); the four
  // letters alone stay.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"EngText", "Eng"}, {"eng", "Eng"}, {"ENG", "Eng"}, {"ENGTEXT", "Engtext"}, {"ENGText", "Eng"},
      {"Text", "Text"},   {"fRE", "Fre"}, {"", ""},       {"1ab", "1ab"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(NormalizeSubtitleLanguage(in), out) << in;
}

TEST(SubtitleLanguageTest, CodesAndPaths) {
  // The position in this list is the language number the player takes, from 0 for Eng to 13 for
  // Pol, so reordering it would change what a stored number selects.
  EXPECT_THAT(SubtitleLanguageCodes, ElementsAre("Eng", "Fre", "Ger", "Spa", "Jpn", "Ita", "Por", "Tur", "Zhs",
                                                 "Ara", "Rus", "Ukr", "Ces", "Pol"));
  // Both path functions normalise the code first and then add Text again, so freText and FRE lead
  // to the same folder name, FreText.
  EXPECT_EQ(SubtitlePackagePath("freText"), "/Assets/qorv/level/ui/subtitles/EngVoice/FreText/subtitle.fpk");
  EXPECT_EQ(SubtitleFilePath("FRE"), "/Assets/qorv/ui/Subtitles/subp/EngVoice/FreText/trial.subp");
}

TEST(SubtitleLanguageTest, IdsLowerCaseTheName) {
  EXPECT_EQ(SubtitleId("tria1000_1g1010"), 0x7980630Bu);
  EXPECT_EQ(SubtitleId("TRIA1000_1G1010"), 0x7980630Bu);
  EXPECT_EQ(SubtitleId("Synthetic_Radio_0010"), HashName32("synthetic_radio_0010"));
}

// ---- Parse ----

struct ParseCase {
  const char* name;
  Bytes bytes;
  bool ok;
  std::string error;
  // The outer size is also the expected number of entries: {} means that no record was kept, while
  // {{}} means one entry that has no lines.
  std::vector<std::vector<std::string>> lines;  // per entry
};

Bytes WithOneRecord(std::uint8_t lineCount, std::string text) {
  test::SubpRecord r{7, 0, 0, 0, {}, std::move(text)};
  // The line count is set apart from the text, so a case can declare more lines than the text has
  // parts, or none at all.
  r.lines.resize(lineCount, {0, 100});
  return test::WriteSubp({r});
}

std::vector<ParseCase> ParseCases() {
  std::vector<ParseCase> cases;
  cases.push_back({"three_bytes", {0, 0, 0}, false, "subp too small", {}});
  cases.push_back({"empty_file", {0, 0, 0, 0}, true, "", {}});
  // Bytes 2 and 3 hold the number of index pairs, low byte first. Two pairs of 8 bytes after the
  // 4-byte header need 20 bytes, but the file has 12. A broken index fails the whole parse, unlike
  // a broken record.
  cases.push_back({"index_past_end", {0, 0, 2, 0, 1, 0, 0, 0, 12, 0, 0, 0}, false, "subp index runs past the file", {}});
  cases.push_back({"dollar_parts", WithOneRecord(3, "a$$b"), true, "", {{"a", "", "b"}}});
  cases.push_back({"fewer_parts", WithOneRecord(3, "a"), true, "", {{"a", "", ""}}});
  cases.push_back({"cleaned", WithOneRecord(1, "\r\n  Hello\n\n"), true, "", {{"Hello"}}});
  cases.push_back({"inner_breaks", WithOneRecord(1, " one\r\ntwo\n"), true, "", {{"one\ntwo"}}});
  cases.push_back({"trailing_nuls", WithOneRecord(2, std::string("x$y\0\0\0", 6)), true, "", {{"x", "y"}}});
  cases.push_back({"no_lines", WithOneRecord(0, "ignored"), true, "", {{}}});
  // Text runs one byte past the end: the record is skipped.
  Bytes cut = WithOneRecord(1, "abc");
  // The text is the last thing in the file, so dropping one byte cuts it short while the header
  // and index stay intact.
  cut.pop_back();
  cases.push_back({"record_past_end", cut, true, "", {}});
  return cases;
}

TEST(SubtitleParseTest, Cases) {
  for (const ParseCase& c : ParseCases()) {
    SCOPED_TRACE(c.name);
    SubtitleTable table;
    std::string error;
    EXPECT_EQ(table.Parse(c.bytes, {}, &error), c.ok);
    EXPECT_EQ(error, c.error);
    ASSERT_EQ(table.entries.size(), c.lines.size());
    for (std::size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(Texts(table.entries[i]), c.lines[i]);
  }
}

TEST(SubtitleParseTest, FieldsAndTimes) {
  // Times are stored in hundredths of a second: 150 becomes 1.5 s, and 65535, the largest 16-bit
  // value, becomes 655.35 s. The name stays empty because no label table is passed to Parse.
  const Bytes bytes = test::WriteSubp({{0xABCDEF01, 5, 2, 0x1234, {{150, 275}, {300, 65535}}, "one$two"}});
  SubtitleTable table;
  ASSERT_TRUE(table.Parse(bytes, {}, nullptr));
  const SubtitleTable::Entry* e = table.Find(0xABCDEF01);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->category, 5);
  EXPECT_EQ(e->range, 2);
  EXPECT_EQ(e->character, 0x1234);
  EXPECT_TRUE(e->name.empty());
  ASSERT_EQ(e->lines.size(), 2u);
  EXPECT_FLOAT_EQ(e->lines[0].start, 1.5f);
  EXPECT_FLOAT_EQ(e->lines[0].end, 2.75f);
  EXPECT_FLOAT_EQ(e->lines[1].end, 655.35f);
}

TEST(SubtitleParseTest, SkipsDamagedRecordsAndKeepsTheOthers) {
  Bytes bytes = test::WriteSubp({{1, 0, 0, 0, {{0, 1}}, "first"}, {2, 0, 0, 0, {{0, 1}}, "second"},
                                 {3, 0, 0, 0, {{0, 1}}, "third"}});
  // Record 1 at an offset near 2^32: offset + 12 wraps in 32 bits.
  const std::size_t at = test::SubpIndexOffset(1) + 4;
  bytes[at] = 0xF8;
  bytes[at + 1] = bytes[at + 2] = bytes[at + 3] = 0xFF;
  SubtitleTable table;
  ASSERT_TRUE(table.Parse(bytes, {}, nullptr));
  ASSERT_EQ(table.entries.size(), 2u);
  EXPECT_EQ(table.Find(2), nullptr);
  EXPECT_THAT(Texts(*table.Find(3)), ElementsAre("third"));
}

// `pairs` index pairs that all point at one record of 255 lines and 60,000
// bytes of text.
Bytes SharedRecordFile(std::size_t pairs) {
  test::SubpRecord r{1, 0, 0, 0, {}, std::string(60000, 'x')};
  r.lines.resize(255, {0, 100});
  const Bytes one = test::WriteSubp({r});
  // In a file with one pair the index ends where a second pair would begin, so this is also the
  // start of the record's bytes.
  const std::size_t record = test::SubpIndexOffset(1);
  Bytes out = {0, 0, static_cast<std::uint8_t>(pairs), static_cast<std::uint8_t>(pairs >> 8)};
  // The record follows a 4-byte header and 8 bytes per pair, at 8004 for 1000 pairs. Each pair
  // gets its own id but this same offset.
  const std::size_t at = 4 + 8 * pairs;
  for (std::size_t i = 0; i < pairs; ++i) {
    const auto id = static_cast<std::uint32_t>(i);
    for (const std::uint32_t v : {id, static_cast<std::uint32_t>(at)})
      for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  }
  out.insert(out.end(), one.begin() + static_cast<std::ptrdiff_t>(record), one.end());
  return out;
}

TEST(SubtitleParseTest, ARecordSharedByManyIndexPairsRunsOutOfItsAllowance) {
  // 1000 pairs: 70 MB of lines from a 68 KB file.
  const Bytes bytes = SharedRecordFile(1000);
  SubtitleTable table;
  std::string error;
  EXPECT_FALSE(table.Parse(bytes, {}, &error));
  EXPECT_THAT(error, testing::MatchesRegex("subp record [0-9]+ texts too large for the file"));
  // A failure part way through also discards the entries already read, so a caller never sees half
  // a table.
  EXPECT_TRUE(table.entries.empty());
  EXPECT_TRUE(table.index.empty());
  // A few pairs sharing a record stay within it.
  ASSERT_TRUE(table.Parse(SharedRecordFile(3), {}, &error)) << error;
  EXPECT_EQ(table.entries.size(), 3u);
}

TEST(SubtitleParseTest, AFileOfDistinctFullRecordsFitsItsAllowance) {
  // Every record with the most lines and little text: the most lines per
  // byte a well-formed file can hold.
  std::vector<test::SubpRecord> records;
  // The opposite of the shared record: 3000 times 255 lines is 765,000 lines, but each record has
  // its own bytes in the file, so the allowance has to grow with the file size.
  for (std::uint32_t i = 0; i < 3000; ++i) {
    test::SubpRecord r{i, 0, 0, 0, {}, "a"};
    r.lines.resize(255, {0, 100});
    records.push_back(std::move(r));
  }
  SubtitleTable table;
  std::string error;
  ASSERT_TRUE(table.Parse(test::WriteSubp(records), {}, &error)) << error;
  EXPECT_EQ(table.entries.size(), 3000u);
}

TEST(SubtitleParseTest, TheLaterRecordOfAnIdIsFound) {
  const Bytes bytes = test::WriteSubp({{9, 0, 0, 0, {{0, 1}}, "old"}, {9, 0, 0, 0, {{0, 1}}, "new"}});
  SubtitleTable table;
  ASSERT_TRUE(table.Parse(bytes, {}, nullptr));
  // Both records stay in the entry list; the lookup index simply points at the later one.
  EXPECT_EQ(table.entries.size(), 2u);
  EXPECT_THAT(Texts(*table.Find(9)), ElementsAre("new"));
}

TEST(SubtitleParseTest, ParseReplacesEarlierContents) {
  SubtitleTable table;
  ASSERT_TRUE(table.Parse(test::WriteSubp({{9, 0, 0, 0, {{0, 1}}, "x"}}), {}, nullptr));
  // Two bytes cannot hold the 4-byte header. The failed parse still empties the table, so texts of
  // an earlier file cannot be taken for those of the new one.
  ASSERT_FALSE(table.Parse(Bytes{1, 2}, {}, nullptr));
  EXPECT_TRUE(table.entries.empty());
  EXPECT_EQ(table.Find(9), nullptr);
}

// ---- Label tables ----

TEST(SubtitleLabelTest, NamesEntriesAndSounds) {
  // A label table does two jobs. Its names are hashed to subtitle ids, which gives the matching
  // entry a name, and its keys, hashes of sound names, let SoundName go from a sound to its
  // subtitle name. Labels without a matching entry do no harm.
  const std::uint32_t radio = SubtitleId("synthetic_radio_0010");
  const Bytes subp = test::WriteSubp({{radio, 1, 0, 0, {{0, 1}}, "r"}, {77, 1, 0, 0, {{0, 1}}, "x"}});
  const std::vector<Bytes> labels = {
      test::WriteSal3({{HashName48("Play_Radio"), "LABL", {1, 2}, "synthetic_radio_0010"},
                       {HashName48("Play_Other"), "LABL", {}, "unrelated_name"}}),
      // A second name of the same id (letter case differs): the first stays.
      test::WriteSal3({{HashName48("Play_Radio2"), "LABL", {}, "SYNTHETIC_RADIO_0010"}}),
  };
  SubtitleTable table;
  ASSERT_TRUE(table.Parse(subp, labels, nullptr));
  EXPECT_EQ(table.Find(radio)->name, "synthetic_radio_0010");
  EXPECT_EQ(table.FindByName("Synthetic_Radio_0010"), table.Find(radio));
  EXPECT_TRUE(table.Find(77)->name.empty());
  EXPECT_EQ(table.SoundName("Play_Radio"), "synthetic_radio_0010");
  // The entry keeps the first spelling, but each sound still answers with the spelling of its own
  // label. Unlike subtitle names, sound names are not put in lower case before hashing, so
  // play_radio finds nothing.
  EXPECT_EQ(table.SoundName("Play_Radio2"), "SYNTHETIC_RADIO_0010");
  EXPECT_EQ(table.SoundName("play_radio"), "");  // keys are hashed as given
  EXPECT_EQ(table.SoundName("Play_Nothing"), "");
}

TEST(SubtitleLabelTest, DamagedTablesFailTheParse) {
  const Bytes subp = test::WriteSubp({{1, 1, 0, 0, {{0, 1}}, "r"}});
  Bytes badMagic = test::WriteSal3({});
  // The fourth byte turns the SAL3 mark into SAL4. The patch at byte 4 of the other table makes it
  // claim nine index items while it holds one, so the index no longer fits.
  badMagic[3] = '4';
  Bytes longIndex = test::WriteSal3({{1, "LABL", {}, "a"}});
  longIndex[4] = 9;
  const std::pair<Bytes, std::string> cases[] = {
      {badMagic, "not a SAL3 table"}, {Bytes{'S', 'A', 'L'}, "not a SAL3 table"},
      {longIndex, "SAL3 index runs past the table"}};
  for (const auto& [table, message] : cases) {
    SubtitleTable t;
    std::string error;
    // An intact table comes first, which shows that a single damaged one is enough to fail the
    // parse, even though the subtitle file itself is fine.
    const std::vector<Bytes> tables = {test::WriteSal3({}), table};
    EXPECT_FALSE(t.Parse(subp, tables, &error));
    EXPECT_EQ(error, message);
  }
}

// ---- Load ----

class SubtitleLoadTest : public ::testing::Test {
 protected:
  // Writes a game holding only the given subtitle packages and mounts it.
  void Mount(const test::SyntheticGame& game) {
    // The ASSERT macros return from the function they stand in, which is why this helper returns
    // void and reports failure through the test framework.
    std::string error;
    ASSERT_TRUE(test::WriteSyntheticGame(game, dir.path(), &error)) << error;
    ASSERT_TRUE(vfs.MountGame(dir.path()));
  }
  void MountDefault() {
    test::SyntheticGame game;
    test::AddSyntheticSubtitles(game);
    Mount(game);
  }

  test::ScratchDir dir;
  test::ScopedEnv env;
  Vfs vfs;
};

TEST_F(SubtitleLoadTest, LoadsTheLanguagesFile) {
  MountDefault();
  env.Unset("HV_SUBTITLE_DUMP");
  test::LogCapture log;
  SubtitleTable table;
  std::string error;
  ASSERT_TRUE(table.Load(vfs, "FreText", {}, &error)) << error;
  EXPECT_EQ(table.name, "Fre");
  EXPECT_THAT(Texts(*table.FindByName(test::kSyntheticRadioSubtitle)),
              ElementsAre("fre: Radio line one", "fre: Radio line two"));
  // The French file has no voice subtitle, and Load does not fill the gap from English. Asking a
  // second table for a missing entry is done by the player, not here.
  EXPECT_EQ(table.FindByName(test::kSyntheticVoiceSubtitle), nullptr);
  EXPECT_THAT(log.Lines("warn"), IsEmpty());
}

// The whole synthetic game also holds the English package as a core
// package: its table must be inside that one package.
TEST_F(SubtitleLoadTest, EnglishLoadsFromTheWholeSyntheticGame) {
  Mount(test::DefaultSyntheticGame());
  env.Unset("HV_SUBTITLE_DUMP");
  SubtitleTable table;
  std::string error;
  ASSERT_TRUE(table.Load(vfs, "Eng", {}, &error)) << error;
  EXPECT_THAT(Texts(*table.FindByName(test::kSyntheticRadioSubtitle)), ElementsAre("Radio line one", "Radio line two"));
}

TEST_F(SubtitleLoadTest, MissingConsoleLanguageFallsBackToEnglish) {
  MountDefault();
  env.Unset("HV_SUBTITLE_DUMP");
  test::LogCapture log;
  SubtitleTable table;
  ASSERT_TRUE(table.Load(vfs, "ger", {}, nullptr));
  // The table keeps the language that was asked for, although its texts come from the English
  // package; the warning is what tells the two apart.
  EXPECT_EQ(table.name, "Ger");
  EXPECT_THAT(Texts(*table.FindByName(test::kSyntheticRadioSubtitle)), ElementsAre("Radio line one", "Radio line two"));
  EXPECT_THAT(log.Lines("warn"), ElementsAre("subtitles: " + test::SyntheticSubtitlePackagePath("Ger") +
                                             " missing, falling back to English"));
}

TEST_F(SubtitleLoadTest, FrenchWithoutItsPackageLoadsEnglish) {
  test::SyntheticGame game;
  test::AddSubtitlePackage(game, "Eng", test::SyntheticSubtitleRecords("Eng"));
  Mount(game);
  env.Unset("HV_SUBTITLE_DUMP");
  test::LogCapture log;
  SubtitleTable table;
  ASSERT_TRUE(table.Load(vfs, "Fre", {}, nullptr));
  EXPECT_EQ(table.name, "Fre");
  EXPECT_NE(table.FindByName(test::kSyntheticVoiceSubtitle), nullptr);
  EXPECT_EQ(log.LinesStartingWith("subtitles:").size(), 1u);
}

TEST_F(SubtitleLoadTest, MissingPackageOrFile) {
  test::SyntheticGame game;
  // The package exists under the right path but holds some other file, so the error names the
  // subtitle file rather than the package.
  game.packages.push_back({test::SyntheticSubtitlePackagePath("Eng"), {{"/Assets/qorv/other.txt", {1}}}});
  Mount(game);
  SubtitleTable table;
  std::string error;
  EXPECT_FALSE(table.Load(vfs, "Eng", {}, &error));
  EXPECT_EQ(error, test::SyntheticSubtitleFilePath("Eng") + " not found");
  // Spanish has no package here and turns to English, which then fails as well. The name stays
  // empty after a failure, so it marks a loaded table.
  EXPECT_FALSE(table.Load(vfs, "Spa", {}, &error));  // falls back to English, whose file is missing
  EXPECT_TRUE(table.name.empty());

  Vfs empty;
  EXPECT_FALSE(table.Load(empty, "Eng", {}, &error));
  EXPECT_EQ(error, "subtitle package " + test::SyntheticSubtitlePackagePath("Eng") + " not found");
}

TEST_F(SubtitleLoadTest, DamagedFileFailsWithTheParsersError) {
  test::SyntheticGame game;
  game.packages.push_back({test::SyntheticSubtitlePackagePath("Eng"), {{test::SyntheticSubtitleFilePath("Eng"), {1}}}});
  Mount(game);
  SubtitleTable table;
  std::string error;
  EXPECT_FALSE(table.Load(vfs, "Eng", {}, &error));
  EXPECT_EQ(error, "subp too small");
}

TEST_F(SubtitleLoadTest, DumpWritesOneLinePerEntry) {
  MountDefault();
  const auto dump = dir / "dump.txt";
  env.Set("HV_SUBTITLE_DUMP", dump.string());
  test::LogCapture log;
  SubtitleTable table;
  ASSERT_TRUE(table.Load(vfs, "Eng", {}, nullptr));
  // Each entry takes one line: the id as eight hex digits, then its texts with a tab before each,
  // in the order of the file.
  const std::string expected = fmt::format("{:08x}\tRadio line one\tRadio line two\n{:08x}\tA voice nearby\n"
                                           "{:08x}\tThe hallway radio\n",
                                           SubtitleId(test::kSyntheticRadioSubtitle),
                                           SubtitleId(test::kSyntheticVoiceSubtitle), 0x7980630Bu);
  EXPECT_EQ(test::ReadFileText(dump), expected);
  EXPECT_THAT(log.Lines("info"), ElementsAre("subtitles: 3 entries of Eng written to " + dump.string()));
}

TEST_F(SubtitleLoadTest, DumpInnerLineBreaksAsBars) {
  test::SyntheticGame game;
  test::AddSubtitlePackage(game, "Eng", {{5, 0, 0, 0, {{0, 1}, {1, 2}}, "a\nb$c"}});
  Mount(game);
  const auto dump = dir / "dump.txt";
  env.Set("HV_SUBTITLE_DUMP", dump.string());
  SubtitleTable table;
  ASSERT_TRUE(table.Load(vfs, "Eng", {}, nullptr));
  // A line break inside a text would split the entry over two lines of the dump, so it is written
  // as a bar: "a", break, "b" becomes a|b.
  EXPECT_EQ(test::ReadFileText(dump), "00000005\ta|b\tc\n");
}

TEST_F(SubtitleLoadTest, UncreatableDumpWritesAndLogsNothing) {
  MountDefault();
  env.Set("HV_SUBTITLE_DUMP", (dir / "no_such_folder" / "dump.txt").string());
  test::LogCapture log;
  SubtitleTable table;
  // The dump is a side product: when its file cannot be created, the load still succeeds, and no
  // missing folder is made.
  ASSERT_TRUE(table.Load(vfs, "Eng", {}, nullptr));
  EXPECT_THAT(log.Lines(), IsEmpty());
  EXPECT_FALSE(std::filesystem::exists(dir / "no_such_folder"));
}

// ---- Added languages ----

// A small translation table for the synthetic English file.
struct InjectedTranslations {
  // The bar in a translated text stands for a line break inside one subtitle line, so "tur:
  // bir|iki" is a single line with two rows.
  std::array<std::string_view, 2> radio = {"tur: bir|iki", "tur: uc"};
  std::array<std::string_view, 1> voice = {"tur: ses"};
  std::array<std::string_view, 1> hidden = {"tur: radyo"};
  // The records refer to the text arrays above, and sets refers to records, without copying. A
  // later change to a record is therefore seen by Load, and the object has to outlive the call. A
  // copy would still point into the original.
  std::array<SubtitleTranslation, 4> records;
  std::array<SubtitleTranslationSet, 1> sets;

  InjectedTranslations() {
    records = {{{SubtitleId(test::kSyntheticRadioSubtitle), 1, std::span(radio).first(1)},  // wrong count: passed over
                {SubtitleId(test::kSyntheticRadioSubtitle), 2, radio},
                {SubtitleId(test::kSyntheticVoiceSubtitle), 1, voice},
                {0x7980630B, 1, hidden}}};
    sets = {{{"Tur", records}}};
  }
};

TEST_F(SubtitleLoadTest, AddedLanguageKeepsEnglishTimesWithItsTexts) {
  MountDefault();
  const auto dump = dir / "dump.txt";
  env.Set("HV_SUBTITLE_DUMP", dump.string());
  InjectedTranslations translations;
  test::LogCapture log;
  SubtitleTable table;
  std::string error;
  ASSERT_TRUE(table.Load(vfs, "tur", {}, translations.sets, &error)) << error;
  EXPECT_EQ(table.name, "Tur");
  const SubtitleTable::Entry* radio = table.FindByName(test::kSyntheticRadioSubtitle);
  EXPECT_THAT(Texts(*radio), ElementsAre("tur: bir\niki", "tur: uc"));
  // Translation records carry an id, a line count and texts but no times, so the second line keeps
  // the 2 to 3 s of the English record.
  EXPECT_FLOAT_EQ(radio->lines[1].start, 2.0f);
  EXPECT_FLOAT_EQ(radio->lines[1].end, 3.0f);
  // The dump shows the English source; the Turkish package is never asked for.
  EXPECT_THAT(test::ReadFileText(dump), HasSubstr("\tRadio line one\tRadio line two\n"));
  EXPECT_THAT(log.Lines(), ElementsAre("subtitles: 3 entries of Eng written to " + dump.string()));
  EXPECT_THAT(log.Text(), ::testing::Not(HasSubstr("TurText")));
}

TEST_F(SubtitleLoadTest, AddedLanguageLackingAnEntryFails) {
  MountDefault();
  env.Unset("HV_SUBTITLE_DUMP");
  InjectedTranslations translations;
  // Record 2 is the voice subtitle. The radio entry before it still matches, so the error has to
  // name the voice id: one missing translation fails the whole language.
  translations.records[2].id = 1234;  // the voice subtitle has no record now
  SubtitleTable table;
  std::string error;
  EXPECT_FALSE(table.Load(vfs, "Tur", {}, translations.sets, &error));
  EXPECT_EQ(error, fmt::format("Tur subtitle {:08x} missing or line count differs",
                               SubtitleId(test::kSyntheticVoiceSubtitle)));
  EXPECT_TRUE(table.name.empty());
  // A language without any record fails on the first entry.
  EXPECT_FALSE(table.Load(vfs, "Pol", {}, translations.sets, &error));
  EXPECT_EQ(error, fmt::format("Pol subtitle {:08x} missing or line count differs",
                               SubtitleId(test::kSyntheticRadioSubtitle)));
}

TEST_F(SubtitleLoadTest, ShippedAddedLanguagesHaveNoTextsYet) {
  MountDefault();
  env.Unset("HV_SUBTITLE_DUMP");
  for (std::string_view code : {"Tur", "Zhs", "Ara", "Rus", "Ukr", "Ces", "Pol"}) {
    SubtitleTable table;
    std::string error;
    // With no set passed in, the seven added languages fail instead of loading English texts under
    // their own name, as German does when its package is missing. The player then answers from its
    // English table.
    EXPECT_FALSE(table.Load(vfs, code, {}, &error));
    EXPECT_THAT(error, HasSubstr("missing or line count differs")) << code;
  }
}

TEST(SubtitleTranslationsTest, IdsOrderAndLineCounts) {
  // Ids and line counts of every added language, in order.
  constexpr std::pair<std::uint32_t, int> kExpected[27] = {
      {0x54E4EFDE, 17}, {0xB91F5727, 8}, {0x72E1954B, 5}, {0x7D33E7DF, 9}, {0xFBCD1565, 5}, {0xDF405E61, 1},
      {0x40D69C3A, 1},  {0x0AD16A8E, 1}, {0xC5EB59AA, 2}, {0x879FF72D, 1}, {0x01E674E7, 2}, {0x30DE6EF0, 1},
      {0x4926CF3C, 2},  {0x7AC3E25E, 4}, {0x7980630B, 1}, {0xCE86DEBA, 1}, {0x3E6F2ED2, 1}, {0xD925B7BD, 1},
      {0x4AF4F3D4, 1},  {0x4FA7C4BD, 1}, {0xF124B2D3, 1}, {0x5D5A2A13, 1}, {0x3FB2DE6F, 3}, {0xBF6D9A27, 6},
      {0xC52AE206, 1},  {0xD62FBBDA, 1}, {0x99242989, 1}};
  const auto sets = SubtitleTranslations();
  ASSERT_EQ(sets.size(), 7u);
  // The same order as the last seven entries of SubtitleLanguageCodes, language numbers 7 to 13.
  const char* codes[] = {"Tur", "Zhs", "Ara", "Rus", "Ukr", "Ces", "Pol"};
  for (std::size_t s = 0; s < sets.size(); ++s) {
    EXPECT_EQ(sets[s].code, codes[s]);
    EXPECT_TRUE(IsAddedSubtitleLanguage(sets[s].code));
    ASSERT_EQ(sets[s].records.size(), 27u);
    int total = 0;
    for (std::size_t i = 0; i < 27; ++i) {
      EXPECT_EQ(sets[s].records[i].id, kExpected[i].first) << codes[s] << " " << i;
      EXPECT_EQ(sets[s].records[i].lineCount, kExpected[i].second) << codes[s] << " " << i;
      total += sets[s].records[i].lineCount;
    }
    EXPECT_EQ(total, 79);
  }
  EXPECT_FALSE(IsAddedSubtitleLanguage("Eng"));
  // The check compares the code exactly, so it needs the normalised form. Load accepts "tur"
  // because it normalises the code itself.
  EXPECT_FALSE(IsAddedSubtitleLanguage("tur"));
}

}  // namespace
}  // namespace hv
