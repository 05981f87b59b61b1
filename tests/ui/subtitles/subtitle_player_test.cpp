/*
 * Tests how a player starts, times and ranks running subtitles and picks the one line to show. The
 * fixture writes a small game with an English and a French subtitle package into a scratch folder,
 * mounts it and hands the mount to the player, which loads its tables later, on demand. The tests
 * then start subtitles, change time, listener or language, and ask Current what is on screen.
 * Captured log lines show refusals and table loads. The last two tests check the text conversion
 * on its own.
 */
#include "ui/subtitles/subtitle_player.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "display/scoped_env.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/vfs/synthetic_subtitles.h"
#include "ui/subtitles/text_encoding.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Zero coordinates with the last flag false: a sound without a known position. The flag matters,
// because the coordinates alone would put the voice right beside a listener at the origin.
constexpr SoundPlace kNoPlace{};

// Ids of the player's fixture; names "s{id}".
constexpr std::uint32_t kCat1 = 0x101, kCat3 = 0x103, kCat0 = 0x100, kCat8 = 0x108, kGap = 0x200, kFar = 0x300,
                        kNear = 0x301, kEmpty = 0x400, kCp1252 = 0x500, kRadioNamed = 0x600;

test::SubpRecord Record(std::uint32_t id, std::uint8_t category, std::uint8_t range, std::string text,
                        std::vector<test::SubpRecord::Timing> lines = {{0, 500}}) {
  return {id, category, range, 2, std::move(lines), std::move(text)};
}

// Times are hundredths of a second and a dollar sign separates lines, so kGap shows "first" from 0
// to 1 s, nothing until 2 s, then "second" until 3 s. The load messages are checked against the
// count of twelve.
std::vector<test::SubpRecord> EnglishRecords() {
  return {
      Record(kCat1, 1, 0, "category one"),
      Record(kCat3, 3, 0, "category three"),
      Record(kCat0, 0, 0, "category zero"),
      Record(kCat8, 8, 0, "category eight"),
      Record(kGap, 1, 0, "first$second", {{0, 100}, {200, 300}}),
      Record(kFar, 4, 2, "forty metres"),
      Record(kNear, 4, 1, "twenty metres"),
      Record(kEmpty, 1, 0, "", {}),
      Record(kCp1252, 5, 0, "\x93Hi\x94"),
      Record(kRadioNamed, 1, 0, "named radio"),
      Record(0x7980630B, 1, 0, "the hallway radio"),
      Record(SubtitleId(test::kSyntheticRadioSubtitle), 1, 0, "eng radio$ line two \n\n", {{0, 100}, {100, 200}}),
  };
}

class SubtitlePlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.Unset("HV_SUBTITLE_DUMP");
    test::SyntheticGame game;
    test::AddSubtitlePackage(game, "Eng", EnglishRecords());
    test::AddSubtitlePackage(game, "Fre", {Record(kCat1, 1, 0, "fre: one")});
    std::string error;
    ASSERT_TRUE(test::WriteSyntheticGame(game, dir.path(), &error)) << error;
    ASSERT_TRUE(vfs.MountGame(dir.path()));
    player.SetFileSystem(&vfs);
  }

  std::string Shows() {
    SubtitlePlayer::Shown shown;
    return player.Current("", shown) ? shown.text : "<none>";
  }

  // Members are destroyed in reverse order, so the player goes before the file system it points
  // to, and the mount goes before the folder holding its files.
  test::ScopedEnv env;
  test::ScratchDir dir;
  Vfs vfs;
  SubtitlePlayer player;
};

TEST(SubtitleRankTest, CategoryRanksAndRanges) {
  const int ranks[] = {255, 0, 0, 10, 20, 30, 40, 0, 255, 255};
  for (int c = 0; c < 10; ++c) EXPECT_EQ(SubtitleCategoryRank(c), ranks[c]) << c;
  EXPECT_EQ(SubtitleCategoryRank(-1), 255);
  // For range 0 the result 0 means no distance limit, not a limit of zero metres. Values 4 and 5,
  // past the three real limits, give 0 too.
  const float metres[] = {0, 20, 40, 70, 0, 0};
  for (int r = 0; r < 6; ++r) EXPECT_EQ(SubtitleRangeMetres(r), metres[r]) << r;
}

TEST_F(SubtitlePlayerTest, RankDecidesThenStartOrder) {
  struct Case {
    std::uint32_t first, second;
    const char* shown;
  };
  const Case cases[] = {
      {kCat3, kCat1, "category one"},    // rank 0 beats rank 10
      {kCat1, kGap, "category one"},     // equal ranks: the first started
      {kGap, kCat1, "first"},
      {kCat0, kCat8, "category zero"},   // 255 both: start order
      {kCat0, kCat3, "category three"},  // category 0 after all others
  };
  for (const Case& c : cases) {
    SubtitlePlayer p;
    p.SetFileSystem(&vfs);
    ASSERT_TRUE(p.Start(c.first, 0, kNoPlace, 0));
    ASSERT_TRUE(p.Start(c.second, 0, kNoPlace, 0));
    SubtitlePlayer::Shown shown;
    ASSERT_TRUE(p.Current("", shown));
    EXPECT_EQ(shown.text, c.shown) << std::hex << c.first << " " << c.second;
  }
}

TEST_F(SubtitlePlayerTest, HiddenNameIsSkipped) {
  ASSERT_TRUE(player.StartByName("S_ONE", 0, kNoPlace, 0) == false);  // unknown name
  ASSERT_TRUE(player.StartByName(test::kSyntheticRadioSubtitle, 0, kNoPlace, 0));
  ASSERT_TRUE(player.Start(kCat3, 0, kNoPlace, 0));
  SubtitlePlayer::Shown shown;
  // The radio subtitle has category 1 and rank 0, so it would beat category three at rank 10.
  // Hiding its name takes it out of the choice, and the next candidate is shown.
  ASSERT_TRUE(player.Current(test::kSyntheticRadioSubtitle, shown));
  EXPECT_EQ(shown.text, "category three");
  ASSERT_TRUE(player.Current("", shown));
  EXPECT_EQ(shown.name, test::kSyntheticRadioSubtitle);
  EXPECT_EQ(shown.category, 1);
}

TEST_F(SubtitlePlayerTest, DistanceLimits) {
  struct Case {
    std::uint32_t id;
    SoundPlace place;
    bool shown;
  };
  // The limit itself counts as inside: (24, 0, 32) is sqrt(576 + 1024) = 40 m away and shown,
  // while 45 m is not. A subtitle with a limit but no position stays hidden; one without a limit
  // needs no position.
  const Case cases[] = {
      {kFar, {45, 0, 0, true}, false}, {kFar, {0, 40, 0, true}, true}, {kFar, {24, 0, 32, true}, true},
      {kCat1, kNoPlace, true},         {kNear, kNoPlace, false},       {kNear, {0, 0, 20, true}, true},
  };
  for (const Case& c : cases) {
    SubtitlePlayer p;
    p.SetFileSystem(&vfs);
    p.SetListener(0, 0, 0);
    // Start succeeds even when the voice is too far away, because distance is judged in Current,
    // with the listener's position at that moment.
    ASSERT_TRUE(p.Start(c.id, 0, c.place, 0));
    SubtitlePlayer::Shown shown;
    EXPECT_EQ(p.Current("", shown), c.shown) << std::hex << c.id << " at " << c.place.x << "," << c.place.z;
  }
  // The listener's position counts, not the origin.
  player.SetListener(100, 0, 0);
  ASSERT_TRUE(player.Start(kFar, 0, {140, 0, 0, true}, 0));
  EXPECT_EQ(Shows(), "forty metres");
  player.SetListener(0, 0, 0);
  EXPECT_EQ(Shows(), "<none>");
}

TEST_F(SubtitlePlayerTest, CandidateBetweenLinesHidesOthers) {
  // 1.5 s lies in the pause between the two lines. With rank 0 this subtitle remains the chosen
  // one there, so the rank 10 subtitle does not appear during the pause.
  ASSERT_TRUE(player.Start(kGap, 1.5f, kNoPlace, 0));
  ASSERT_TRUE(player.Start(kCat3, 0, kNoPlace, 0));
  EXPECT_EQ(Shows(), "<none>");
  player.Advance(0.5f);  // gap subtitle at 2.0: its second line
  EXPECT_EQ(Shows(), "second");
}

TEST_F(SubtitlePlayerTest, TimingEdges) {
  ASSERT_TRUE(player.Start(kGap, 2.0f, kNoPlace, 0));  // exactly the second line's start
  EXPECT_EQ(Shows(), "second");
  ASSERT_TRUE(player.SetTime(kGap, 1.0f));  // exactly the first line's end
  EXPECT_EQ(Shows(), "<none>");
  EXPECT_FALSE(player.SetTime(kCat1, 1.0f));
  player.Advance(1.99f);  // 2.99: still running
  EXPECT_EQ(player.ActiveSubtitles().size(), 1u);
  // 2.5 and 0.5 are exact in binary, so the sum is exactly 3.0 and meets the end itself. A
  // subtitle is removed as soon as its time reaches the end of its last line.
  ASSERT_TRUE(player.SetTime(kGap, 2.5f));
  player.Advance(0.5f);  // 3.0 = the last line's end
  EXPECT_THAT(player.ActiveSubtitles(), IsEmpty());
}

TEST_F(SubtitlePlayerTest, RestartReplaces) {
  ASSERT_TRUE(player.Start(kCat1, 0, kNoPlace, 0));
  ASSERT_TRUE(player.Start(kGap, 0, kNoPlace, 0));  // the same rank
  ASSERT_EQ(player.ActiveSubtitles()[0].sequence, 1u);
  // Starting a running id again drops the old entry and appends a new one with the next sequence
  // number. kGap holds 2 and the restart gets 3, so at equal rank kGap now wins.
  ASSERT_TRUE(player.Start(kCat1, 2.5f, kNoPlace, 7));
  ASSERT_EQ(player.ActiveSubtitles().size(), 2u);
  const auto& restarted = player.ActiveSubtitles()[1];
  EXPECT_EQ(restarted.id, kCat1);
  EXPECT_EQ(restarted.time, 2.5f);
  EXPECT_EQ(restarted.sequence, 3u);
  EXPECT_EQ(restarted.playingId, 7u);
  EXPECT_EQ(Shows(), "first");  // the restart is the younger one now
}

TEST_F(SubtitlePlayerTest, RadioSubtitleIsNeverShown) {
  ASSERT_TRUE(player.Start(kCat1, 0, kNoPlace, 0));
  test::LogCapture log;
  EXPECT_FALSE(player.StartByName("TRIA1000_1G1010", 0, kNoPlace, 0));
  EXPECT_FALSE(player.Start(0x7980630B, 0, kNoPlace, 0));
  EXPECT_THAT(log.Lines("info"),
              ElementsAre("ui: subtitle 0x7980630b tria1000_1g1010 not shown (the PS4 shows the radio's line there)",
                          "ui: subtitle 0x7980630b tria1000_1g1010 not shown (the PS4 shows the radio's line there)"));
  EXPECT_EQ(player.ActiveSubtitles().size(), 1u);
}

TEST_F(SubtitlePlayerTest, EntryNamedLikeTheRadioIsNeverShown) {
  ASSERT_TRUE(player.Start(kRadioNamed, 0, kNoPlace, 0));  // unnamed: it starts
  // The player loads without label tables; name the entry as a table loaded
  // with them would (the table object itself is not const).
  SubtitlePlayer other;
  other.SetFileSystem(&vfs);
  // This call loads the English table and has to come first: Find never loads, so it would return
  // null to the assignment below.
  ASSERT_NE(other.Table(0), nullptr);
  // 0x600 is not the radio's own id, so the refusal below can come only from the entry's name.
  const_cast<SubtitleTable::Entry*>(other.Find(kRadioNamed))->name = "tria1000_1g1010";
  test::LogCapture log;
  EXPECT_FALSE(other.Start(kRadioNamed, 0, kNoPlace, 0));
  EXPECT_THAT(log.Lines("info"),
              ElementsAre("ui: subtitle 0x600 tria1000_1g1010 not shown (the PS4 shows the radio's line there)"));
}

TEST_F(SubtitlePlayerTest, UnknownAndEmptyAndStartLines) {
  test::LogCapture log;
  EXPECT_FALSE(player.Start(0xDEAD, 0, kNoPlace, 0));
  // The table does hold this entry, but it has no lines to show, so Start reports it just like an
  // unknown id.
  EXPECT_FALSE(player.Start(kEmpty, 0, kNoPlace, 0));
  ASSERT_TRUE(player.Start(kFar, 1.25f, kNoPlace, 0));
  ASSERT_TRUE(player.StartByName("Synthetic_Radio_0010", 0, kNoPlace, 0));
  EXPECT_EQ(player.ActiveSubtitles()[1].name, "synthetic_radio_0010");
  EXPECT_THAT(log.Lines("warn"), ElementsAre("ui: subtitle 0xdead not found", "ui: subtitle 0x400 not found"));
  EXPECT_THAT(log.LinesStartingWith("ui: subtitle 0x"),
              testing::Contains("ui: subtitle 0x300  started at 1.25 s, category 4, character 2, range 2 "
                                "(shown within 40 m of its voice)"));
  EXPECT_THAT(log.LinesStartingWith("ui: subtitle 0x"),
              testing::Contains(fmt::format("ui: subtitle {:#x} synthetic_radio_0010 started at 0.00 s, category 1, "
                                            "character 2, range 0 (no distance limit)",
                                            SubtitleId(test::kSyntheticRadioSubtitle))));
}

TEST_F(SubtitlePlayerTest, EndWithSounds) {
  ASSERT_TRUE(player.Start(kCat1, 0, kNoPlace, 0));
  ASSERT_TRUE(player.Start(kCat3, 0.5f, kNoPlace, 11));
  ASSERT_TRUE(player.Start(kFar, 0, kNoPlace, 12));
  test::LogCapture log;
  // The callback says whether a sound still plays. It answers false for 11, which ends kCat3, and
  // true for 12, which keeps kFar. kCat1 was started with playing id 0, tied to no sound, and
  // stays whatever the callback would say.
  player.EndWithSounds([](std::uint32_t playing) { return playing == 12; });
  ASSERT_EQ(player.ActiveSubtitles().size(), 2u);
  EXPECT_EQ(player.ActiveSubtitles()[0].id, kCat1);
  EXPECT_EQ(player.ActiveSubtitles()[1].id, kFar);
  EXPECT_THAT(log.Lines("info"), ElementsAre("ui: subtitle 0x103  ended with its sound at 0.50 s"));
  player.EndWithSounds([](std::uint32_t) { return false; });
  ASSERT_EQ(player.ActiveSubtitles().size(), 1u);  // playing id 0 stays
}

TEST_F(SubtitlePlayerTest, TablesLoadOnceAndFallBackToEnglish) {
  test::LogCapture log;
  EXPECT_EQ(player.Find(kCat1), nullptr);  // Find never loads
  player.SetLanguage(1);
  ASSERT_TRUE(player.Start(kCat3, 0, kNoPlace, 0));  // French lacks it: English
  ASSERT_TRUE(player.Start(kCat1, 0, kNoPlace, 0));
  EXPECT_EQ(Shows(), "fre: one");
  // Nothing reads the German table before the next language change, so its load message below
  // shows that changing the language loads tables here.
  player.SetLanguage(2);  // German: falls back to the English file, loaded as Ger
  player.SetLanguage(99);  // clamped to Pol, which fails (no texts)
  EXPECT_EQ(player.Language(), 13);
  player.SetLanguage(13);
  EXPECT_EQ(player.Table(13), nullptr);
  EXPECT_EQ(Shows(), "category one");  // Polish failed: English answers
  // The exact list shows one load per table, and one attempt for Polish although language 13 is
  // set twice and its table is asked for: a failed load is remembered.
  EXPECT_THAT(log.LinesStartingWith("ui: subtitles"),
              ElementsAre("ui: subtitles Fre loaded (1 entries)", "ui: subtitles Eng loaded (12 entries)",
                          "ui: subtitles Ger loaded (12 entries)",
                          fmt::format("ui: subtitles Pol: Pol subtitle {:08x} missing or line count differs", kCat1)));
  EXPECT_EQ(player.Table(-1), nullptr);
  EXPECT_EQ(player.Table(14), nullptr);
}

TEST_F(SubtitlePlayerTest, WithoutEnglishNothingStarts) {
  Vfs empty;
  SubtitlePlayer p;
  p.SetFileSystem(&empty);
  test::LogCapture log;
  EXPECT_FALSE(p.Start(kCat1, 0, kNoPlace, 0));
  EXPECT_FALSE(p.Start(kCat1, 0, kNoPlace, 0));
  // Two starts but one failure message, since the English table is not tried again once it has
  // failed.
  EXPECT_THAT(log.LinesStartingWith("ui: subtitles Eng:"), testing::SizeIs(1));
  EXPECT_THAT(log.Lines("warn"), testing::Contains("ui: subtitle 0x101 not found"));
  SubtitlePlayer none;  // no file system at all
  EXPECT_EQ(none.Table(0), nullptr);
  EXPECT_FALSE(none.Start(kCat1, 0, kNoPlace, 0));
}

TEST_F(SubtitlePlayerTest, ConvertsWindows1252Lines) {
  // Byte 0x93 cannot begin a UTF-8 character, so the line is read as Windows-1252, where 0x93 and
  // 0x94 are the curly quotes U+201C and U+201D.
  ASSERT_TRUE(player.Start(kCp1252, 0, kNoPlace, 0));
  EXPECT_EQ(Shows(), "\xE2\x80\x9CHi\xE2\x80\x9D");
}

TEST_F(SubtitlePlayerTest, LinesForTranscripts) {
  const auto lines = player.Lines("SYNTHETIC_radio_0010", 20);  // no such language: English
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "eng radio");
  EXPECT_EQ(lines[1].text, "line two");  // leading space dropped by the reader, trailing here
  EXPECT_FLOAT_EQ(lines[1].start, 1.0f);
  EXPECT_THAT(player.Lines("nobody_says_this", 0), IsEmpty());
}

TEST(SubtitleTextTest, Utf8Validity) {
  const std::pair<std::string_view, bool> cases[] = {
      {"plain", true},
      {"\xC3\xA9", true},
      {"\xE2\x80\x9C", true},
      {"\xF0\x9F\x98\x80", true},
      {"\x80", false},
      {"\xBF", false},
      {"\xF8\x80\x80\x80\x80", false},
      {"\xFF", false},
      {"\xE2\x80", false},       // cut
      {"a\xC3", false},          // cut at the end
      {"\xC3\x41", false},       // bad continuation
      {"\xF0\x9F\x98\xC0", false},
  };
  for (const auto& [bytes, valid] : cases) EXPECT_EQ(IsValidUtf8(bytes), valid) << testing::PrintToString(bytes);
}

TEST(SubtitleTextTest, Windows1252) {
  EXPECT_EQ(Windows1252ToUtf8("\x93Hi\x94"), "\xE2\x80\x9CHi\xE2\x80\x9D");
  // Windows-1252 leaves these five bytes unassigned. They become the control characters of the
  // same number, such as 0x81 to U+0081, written C2 81, so none is lost.
  EXPECT_EQ(Windows1252ToUtf8("\x81\x8D\x8F\x90\x9D"), "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D");
  EXPECT_EQ(Windows1252ToUtf8("\x80\x9F\xA0\xE9\xFF"), "\xE2\x82\xAC\xC5\xB8\xC2\xA0\xC3\xA9\xC3\xBF");
  // The explicit length keeps the NUL inside the input; a plain literal would end before it.
  EXPECT_EQ(Windows1252ToUtf8(std::string_view("a\0b", 3)), std::string("a\0b", 3));
  // Valid UTF-8 passes through unchanged; converting it again would turn the two bytes of the
  // accented letter into two characters. The lone E9 below is not valid UTF-8, so it is converted.
  EXPECT_EQ(SubtitleTextToUtf8("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(SubtitleTextToUtf8("caf\xE9"), "caf\xC3\xA9");
}

}  // namespace
}  // namespace hv::game
