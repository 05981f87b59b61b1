// The museum pages over the fakes: the counts and the completion, the hall
// list with its lock row, one hall's exhibits, pressing exhibits of every
// kind (the viewer, the voice preview at the camera, the theater's request,
// the music player), and the music controls. A small entry table of our own
// stands in for the built-in one: a few entries per kind, one bonus-only hall.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/common/log_capture.h"
#include "ui/pc_settings/page_rig.h"

namespace hv::test {
namespace {

// Indices into Museum().
enum : int {
  // The order must match Museum() entry for entry: these numbers index archiveEntries and
  // archiveOpen, and they form the row ids, 4000 plus the index. A new exhibit goes in at the same
  // place in both lists, before kEntries, which then counts it by itself.
  kPicture,       // hall 0, kind 0
  kCrash,         // hall 0, kind 2
  kVoiceA,        // hall 2, kind 3
  kVoiceB,        // hall 2, kind 3
  kBag,           // hall 3, kind 4
  kPhotoPiece,    // hall 4, kind 5
  kScene,         // hall 5, kind 6
  kModel,         // hall 6, kind 7
  kSong,          // hall 7, kind 9
  kSong2,         // hall 7, kind 9
  kDate,          // hall 9, kind 8, bonus: the bonus-only hall
  kEntries,
};

// Halls 1 and 8 are left empty on purpose of the layout tests: with gaps, a hall's number and its
// row differ. Fields left out keep their defaults, so an entry without .bonus counts towards the
// completion. The order is that of the enum above.
std::vector<PcArchiveEntry> Museum() {
  return {
      {.id = "pic", .hall = 0, .kind = 0, .noteKey = "note pic"},
      {.id = "crash", .hall = 0, .kind = 2, .noteKey = "note crash"},
      {.id = "voice_a", .hall = 2, .kind = 3, .firstSound = "Play_voice_a", .secondSound = "va", .noteKey = "note va"},
      {.id = "voice_b", .hall = 2, .kind = 3, .firstSound = "Play_voice_b", .noteKey = "note vb"},
      {.id = "bag", .hall = 3, .kind = 4, .firstSound = "pab", .secondSound = "clip_1", .noteKey = "note bag"},
      {.id = "piece", .hall = 4, .kind = 5, .noteKey = "note piece"},
      {.id = "scene", .hall = 5, .kind = 6, .noteKey = "note scene"},
      {.id = "model", .hall = 6, .kind = 7, .noteKey = "note model"},
      {.id = "song", .hall = 7, .kind = 9, .firstSound = "media:7", .noteKey = "note song"},
      {.id = "song2", .hall = 7, .kind = 9, .firstSound = "media:8", .noteKey = "note song2"},
      {.id = "date", .hall = 9, .kind = 8, .bonus = true, .noteKey = "note date"},
  };
}
// 11 entries less one bonus gives 10. This holds only while kDate is the single bonus entry.
constexpr int kNonBonus = kEntries - 1;

// Every test starts with the whole museum locked and opens what it needs. archiveOpen runs
// parallel to archiveEntries, one flag per entry, so whoever replaces one has to replace the other
// with the same length.
class Archive : public ::testing::Test, public PageRig {
 protected:
  Archive() {
    game.archiveEntries = Museum();
    game.archiveOpen.assign(kEntries, false);
  }
  // With bonusToo false, kDate alone stays locked, which leaves hall 9 without a row.
  void OpenAll(bool bonusToo) {
    for (int i = 0; i < kEntries; ++i) game.archiveOpen[static_cast<std::size_t>(i)] = bonusToo || i != kDate;
  }
  // Presses exhibit `index` on its hall's page.
  void Press(int index) {
    // Page and hall are set directly instead of walking in through the hall list, so a press adds
    // no calls of its own to the game's list.
    pc.currentPage = 11;
    pc.archiveEntry = game.archiveEntries[static_cast<std::size_t>(index)].hall;
    // The row id counts through the whole table, not through the hall: voice_b is the second row
    // of hall 2, yet its id is 4003.
    pc.ActivateRow(4000 + index);
  }
  // at(0) throws if the page came back empty, which fails the test instead of reading past the
  // end.
  std::string Header(int page) { return Build(page).at(0).title; }
};

// ---------------------------------------------------------------- counts

TEST_F(Archive, CountsAndTheCompletionHeader) {
  // One case is a table with its open flags, the counts expected from them (found, total, bonus)
  // and the header made from those counts.
  struct Case {
    const char* name;
    std::vector<PcArchiveEntry> entries;
    std::vector<bool> open;
    ArchiveCounts counts;
    std::string header;
  };
  const std::vector<PcArchiveEntry> three = {{.id = "a", .hall = 1}, {.id = "b", .hall = 1}, {.id = "c", .hall = 2}};
  const std::vector<PcArchiveEntry> bonusOnly = {{.id = "x", .hall = 9, .bonus = true}};
  std::vector<bool> allNonBonus(kEntries, true);
  allNonBonus[kDate] = false;
  // Bonus entries never enter the percentage; they only add their own part to the header once one
  // is open. Two of three is 66.67 and shows 66, so 100% cannot appear early. A total of 0 shows
  // 100%, a case that has to be handled apart from the division.
  const Case cases[] = {
      {"nothing open", Museum(), std::vector<bool>(kEntries, false), {0, kNonBonus, 0}, "Halls   0% complete (0 / 10)"},
      {"every non-bonus entry open", Museum(), allNonBonus, {kNonBonus, kNonBonus, 0}, "Halls   100% complete (10 / 10)"},
      {"the bonus open too", Museum(), std::vector<bool>(kEntries, true), {kNonBonus, kNonBonus, 1},
       "Halls   100% complete (10 / 10)   Bonus: 1"},
      {"two of three, truncated", three, {true, false, true}, {2, 3, 0}, "Halls   66% complete (2 / 3)"},
      {"no non-bonus entry at all", bonusOnly, {false}, {0, 0, 0}, "Halls   100% complete (0 / 0)"},
      {"no non-bonus entry, the bonus open", bonusOnly, {true}, {0, 0, 1}, "Halls   100% complete (0 / 0)   Bonus: 1"},
  };
  for (const Case& c : cases) {
    game.archiveEntries = c.entries;
    game.archiveOpen = c.open;
    // Hall -1 counts all halls; a real hall number limits the count to that hall, as in the next
    // test.
    EXPECT_EQ(CountArchiveEntries(game, -1), c.counts) << c.name;
    EXPECT_EQ(Header(10), c.header) << c.name;
  }
}

TEST_F(Archive, HallCountsAndTheirText) {
  game.archiveOpen[kVoiceB] = true;
  game.archiveOpen[kDate] = true;
  // voice_a stays locked, so hall 2 has 1 of 2. Hall 9 holds only the bonus entry, which gives a
  // total of 0 and a bonus of 1. Hall 8 has no entries and gives zeros.
  EXPECT_EQ(CountArchiveEntries(game, 2), (ArchiveCounts{1, 2, 0}));
  EXPECT_EQ(CountArchiveEntries(game, 9), (ArchiveCounts{0, 0, 1}));
  EXPECT_EQ(CountArchiveEntries(game, 8), (ArchiveCounts{0, 0, 0}));
  // The total picks the form of the text: above 0 it is the found count, at 0 it is the bonus
  // count, even when that is 0 as well.
  EXPECT_EQ(ArchiveCountText({1, 2, 0}, 0), "1 / 2 found");
  EXPECT_EQ(ArchiveCountText({0, 0, 1}, 0), "Bonus: 1");
  EXPECT_EQ(ArchiveCountText({0, 0, 0}, 0), "Bonus: 0");
  EXPECT_EQ(ArchiveCountText({0, 3, 2}, 0), "0 / 3 found") << "a total shows the found count, not the bonus";
}

TEST_F(Archive, TheCountLineIsLoggedOnceForEachChange) {
  LogCapture log;
  // A layout audit's builds and row searches leave no line.
  (void)pc.AllDescriptionKeys();
  Item unused;
  (void)pc.FindRowByLabel("no such row", unused);
  // These calls come before the first Build(10), so the 0 / 10 line expected at the end also shows
  // that they did not mark the counts as logged already.
  EXPECT_TRUE(log.LinesStartingWith("museum: ").empty());
  // Six builds with three different sets of counts give three lines. The last change touches only
  // the bonus, and that is enough for a new line although found and percentage stay the same.
  Build(10);
  Build(10);
  Build(10);
  game.archiveOpen[kPicture] = true;
  Build(10);
  Build(10);
  game.archiveOpen[kDate] = true;
  Build(10);
  EXPECT_EQ(log.LinesStartingWith("museum: "),
            (std::vector<std::string>{"museum: 0 / 10 found (0%), bonus 0", "museum: 1 / 10 found (10%), bonus 0",
                                      "museum: 1 / 10 found (10%), bonus 1"}));
}

// ---------------------------------------------------------------- page 10

TEST_F(Archive, TheHallListHasARowPerHallWithExhibits) {
  // One open exhibit gives hall 0 its "1 / 2 found". The other halls have nothing open and are
  // listed all the same, because their exhibits are not bonus ones.
  game.archiveOpen[kCrash] = true;
  EXPECT_EQ(RowIds(10), (std::vector<int>{3000, 3002, 3003, 3004, 3005, 3006, 3007, 114}))
      << "halls 1 and 8 have no entries; hall 9 only a locked bonus one";
  const Item hall = RowOf(10, 3000);
  EXPECT_EQ(hall.label, "hall 0");
  EXPECT_EQ(hall.choices, (std::vector<std::string>{"1 / 2 found"}));
  EXPECT_EQ(hall.value, 0);
  EXPECT_EQ(hall.note, "note hall 0");
  EXPECT_TRUE(hall.isAction);
  EXPECT_TRUE(hall.enabled);

  // An open bonus exhibit brings hall 9 into the list, in the order of the halls and before the
  // lock row.
  game.archiveOpen[kDate] = true;
  EXPECT_EQ(RowIds(10), (std::vector<int>{3000, 3002, 3003, 3004, 3005, 3006, 3007, 3009, 114}));
  EXPECT_EQ(RowOf(10, 3009).choices, (std::vector<std::string>{"Bonus: 1"}));
  EXPECT_EQ(RowOf(10, 3009).label, "hall 9");

  pc.ActivateRow(3007);
  EXPECT_EQ(pc.currentPage, 11);
  // On page 11, archiveEntry holds the number of the hall, here 3007 - 3000, and not the index of
  // an exhibit.
  EXPECT_EQ(pc.archiveEntry, 7);
}

TEST_F(Archive, LeavingAHallFocusesItsRowAmongTheShownHalls) {
  // Halls 1 and 8 have no row: a hall's row is not its number.
  game.archiveOpen[kDate] = true;
  // The shown halls are 0, 2, 3, 4, 5, 6, 7 and 9, so hall 7 is at position 6 and hall 9 at
  // position 7. Taking the hall number as the row would focus a wrong row from hall 2 on.
  const struct {
    int hall, row;
  } cases[] = {{0, 0}, {2, 1}, {7, 6}, {9, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hall);
    pc.currentPage = 11;
    pc.archiveEntry = c.hall;
    // GoBack changes the page and leaves the focus as a request, which TakeFocusRequest then hands
    // out.
    EXPECT_TRUE(pc.GoBack());
    EXPECT_EQ(pc.currentPage, 10);
    EXPECT_EQ(pc.TakeFocusRequest(), c.row);
  }
}

TEST_F(Archive, TheLockRowComesWithTheReleaseLocks) {
  Item lock = RowOf(10, 114);
  EXPECT_EQ(lock.label, "pc_archive_lock");
  EXPECT_EQ(lock.choices, (std::vector<std::string>{"pc_extras_start"}));
  EXPECT_EQ(lock.note, "pc_note_archive_lock");
  EXPECT_TRUE(lock.confirms);
  EXPECT_FALSE(lock.isAction) << "it asks first";
  EXPECT_EQ(lock.confirmText, "pc_dlg_archive_lock");
  EXPECT_FALSE(lock.confirmDefaultYes) << "the question opens on its cancelling answer";
  EXPECT_FALSE(lock.enabled) << "nothing reached yet";
  // The row is enabled by what has been reached, not by what is open: archiveOpen is still all
  // false here.
  game.archiveReached = {"voice:x"};
  EXPECT_TRUE(RowOf(10, 114).enabled);
  // Without the release locks the row is gone altogether and not just disabled.
  app.releaseLocks = false;
  EXPECT_FALSE(FindRow(10, 114).has_value());
}

TEST_F(Archive, TheLockRowForgetsEveryUnlockAndSavesOnce) {
  LogCapture log;
  // The unlocks live in two places, the game's list and the text in the settings. Both are filled
  // here, because the row has to empty both and then save.
  game.archiveReached = {"voice:x", "demo:y"};
  app.settings.progress.archive = "voice:x,demo:y";
  pc.currentPage = 10;
  pc.ActivateRow(114);
  EXPECT_TRUE(game.archiveReached.empty());
  EXPECT_TRUE(app.settings.progress.archive.empty());
  EXPECT_EQ(app.saves, 1);
  Settings reread;
  ASSERT_TRUE(LoadSettings(app.path, reread));
  EXPECT_TRUE(reread.progress.archive.empty());
  EXPECT_EQ(log.LinesStartingWith("archive: "),
            (std::vector<std::string>{"archive: unlocks cleared from the Archive page"}));
  EXPECT_EQ(pc.currentPage, 10);

  // Without a settings path the unlocks go in memory only.
  FakePcApp noFile(false);
  // A second set of fakes is needed, as the first one has a settings path; only the pads are
  // shared.
  FakePcGame museum;
  museum.archiveReached = {"voice:x"};
  PcSettings other(noFile, museum, pads);
  noFile.settings.progress.archive = "voice:x";
  other.ActivateRow(114);
  EXPECT_TRUE(museum.archiveReached.empty());
  EXPECT_TRUE(noFile.settings.progress.archive.empty());
  EXPECT_EQ(noFile.saves, 0);
  // A save count of 0 alone would not rule out a file written some other way, so the folder is
  // checked too.
  EXPECT_FALSE(std::filesystem::exists(noFile.dir / "hv.ini"));
}

// ---------------------------------------------------------------- page 11

TEST_F(Archive, AHallListsItsExhibitsOpenOrLocked) {
  game.archiveOpen[kVoiceB] = true;
  // The hall has to be chosen before the build, since page 11 lists the exhibits of archiveEntry.
  pc.archiveEntry = 2;
  const std::vector<Page> pages = Build(11);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].title, "hall 2   1 / 2 found");
  ASSERT_EQ(pages[0].items.size(), 2u);
  // A locked exhibit that is not a bonus one keeps its row, so the player can see that something
  // is left to find. Its label hides the name and its note gives the locked text in place of the
  // exhibit's own.
  const Item& locked = pages[0].items[0];
  EXPECT_EQ(locked.id, 4000 + kVoiceA);
  EXPECT_EQ(locked.label, "???");
  EXPECT_FALSE(locked.enabled);
  // The literal is split because "\x1f3" would be read as a single hex escape.
  EXPECT_EQ(locked.note, "locked voice_a\x1f" "3");
  EXPECT_EQ(locked.choices, (std::vector<std::string>{""}));
  EXPECT_TRUE(locked.isAction);
  const Item& open = pages[0].items[1];
  EXPECT_EQ(open.id, 4000 + kVoiceB);
  EXPECT_EQ(open.label, "label voice_b 0");
  EXPECT_TRUE(open.enabled);
  EXPECT_EQ(open.note, "note vb");

  // The language is clamped into the fourteen.
  game.language = 20;
  // The number at the end of the label is the language it was asked for: 20 becomes 13, the last
  // of them, and -3 becomes 0.
  EXPECT_EQ(RowOf(11, 4000 + kVoiceB).label, "label voice_b 13");
  game.language = -3;
  EXPECT_EQ(RowOf(11, 4000 + kVoiceB).label, "label voice_b 0");
}

TEST_F(Archive, ALockedBonusExhibitHasNoRow) {
  pc.archiveEntry = 9;
  const std::vector<Page> pages = Build(11);
  EXPECT_EQ(pages.at(0).title, "hall 9   Bonus: 0");
  EXPECT_TRUE(pages.at(0).items.empty());
  game.archiveOpen[kDate] = true;
  EXPECT_EQ(RowIds(11), (std::vector<int>{4000 + kDate}));
  EXPECT_EQ(Header(11), "hall 9   Bonus: 1");
}

TEST_F(Archive, ThePreviewingVoiceShowsItsStopNoteUntilItsSoundEnds) {
  OpenAll(false);
  Press(kVoiceA);
  ASSERT_EQ(pc.previewEntry, kVoiceA);
  // The press made calls of its own; clearing them leaves only what the builds below add.
  game.calls.clear();
  EXPECT_EQ(RowOf(11, 4000 + kVoiceA).note, "pc_note_archive_playing");
  EXPECT_EQ(RowOf(11, 4000 + kVoiceB).note, "note vb");
  // Each RowOf builds the page once and each build updates the music once, so the two lookups
  // above make two.
  EXPECT_EQ(std::count(game.calls.begin(), game.calls.end(), "music update"), 2) << "once per build";
  // Nothing tells pc that the sound is over. The next build finds out, takes the exhibit's own
  // note again and resets the preview fields.
  game.playing = 0;  // the sound ended
  EXPECT_EQ(RowOf(11, 4000 + kVoiceA).note, "note va");
  EXPECT_EQ(pc.previewEntry, -1);
  EXPECT_EQ(pc.previewPlayingId, 0u);
  EXPECT_EQ(std::count(game.calls.begin(), game.calls.end(), "stop sound 21 0.2"), 0) << "it had ended";

  // Without the game sound the music player is not updated.
  game.calls.clear();
  game.soundUp = false;
  Build(11);
  EXPECT_TRUE(game.calls.empty());
}

// ---------------------------------------------------------------- pressing

TEST_F(Archive, PressingAnOpenExhibitByKind) {
  struct Case {
    int index;
    std::vector<std::string> calls;
    bool viewing;
    std::string request;
  };
  // The kinds fall into four groups: kinds 0, 2 and 5 open the viewer without touching the sound,
  // 3 and 4 start a voice preview, 6, 7 and 8 stop the music and leave the entry's id as a request
  // to the app, and 9 goes to the music player. The player is given the entry's index, so song
  // plays as 8 although its firstSound says "media:7".
  const Case cases[] = {
      {kPicture, {}, true, ""},
      {kCrash, {}, true, ""},
      {kPhotoPiece, {}, true, ""},
      {kVoiceA, {"stop music", "post Play_voice_a"}, false, ""},
      {kBag, {"stop music", "post 0xc48783c5 pab clip_1"}, false, ""},
      {kScene, {"stop music"}, false, "scene"},
      {kModel, {"stop music"}, false, "model"},
      {kDate, {"stop music"}, false, "date"},
      {kSong, {"music play 8 0.0"}, false, ""},
  };
  // This opens the fixture's own museum, which only the presses after the loop use; each case
  // fills a game of its own.
  OpenAll(true);
  for (const Case& c : cases) {
    FakePcApp caseApp;
    FakePcGame caseGame;
    caseGame.archiveEntries = Museum();
    caseGame.archiveOpen.assign(kEntries, true);
    // A value that is easy to tell apart, so previewStartFrames can be shown to come from this
    // clock.
    caseGame.frameClock = 96000;
    PcSettings museum(caseApp, caseGame, pads);
    museum.currentPage = 11;
    museum.archiveEntry = caseGame.archiveEntries[static_cast<std::size_t>(c.index)].hall;
    LogCapture log;
    museum.ActivateRow(4000 + c.index);
    const std::string id(caseGame.archiveEntries[static_cast<std::size_t>(c.index)].id);
    EXPECT_TRUE(museum.keepFocus) << id;
    EXPECT_EQ(caseGame.calls, c.calls) << id;
    EXPECT_EQ(museum.archiveViewing, c.viewing) << id;
    EXPECT_EQ(museum.IsViewingArchiveEntry(), c.viewing) << id;
    EXPECT_EQ(caseApp.archivePlayRequest, c.request) << id;
    EXPECT_EQ(caseApp.saves, 0) << id;
    // Only these two cases leave a preview behind. Every case has a new FakePcGame, so both get
    // the fake's first playing id, 21.
    const bool voice = c.index == kVoiceA || c.index == kBag;
    EXPECT_EQ(museum.previewEntry, voice ? c.index : -1) << id;
    EXPECT_EQ(museum.previewPlayingId, voice ? 21u : 0u) << id;
    if (voice) {
      EXPECT_EQ(museum.previewStartFrames, 96000u) << "the frame clock at the start";
      const std::string sound(caseGame.archiveEntries[static_cast<std::size_t>(c.index)].firstSound);
      EXPECT_EQ(log.LinesStartingWith("archive: "),
                (std::vector<std::string>{"archive: " + id + " plays " + sound + " (playing id 21)"}));
      EXPECT_EQ(museum.RefreshInterval(), 3);
    }
  }
  // The viewer is open only while page 11 shows.
  Press(kPicture);
  EXPECT_TRUE(pc.IsViewingArchiveEntry());
  // Only the page changes here, not archiveViewing, so IsViewingArchiveEntry has to look at both.
  pc.currentPage = 10;
  EXPECT_FALSE(pc.IsViewingArchiveEntry());
}

TEST_F(Archive, PressingALockedOrUnknownRowOnlyKeepsTheFocus) {
  for (int index : {kPicture, kVoiceA, kScene, kSong}) {
    // Reset before each press, so that a true afterwards comes from that press.
    pc.keepFocus = false;
    Press(index);
    EXPECT_TRUE(pc.keepFocus);
  }
  EXPECT_TRUE(game.calls.empty());
  EXPECT_FALSE(pc.archiveViewing);
  EXPECT_TRUE(app.archivePlayRequest.empty());
  // Set to true first, so the false below shows that ActivateRow cleared it. Row 4000 + kEntries
  // is the first one past the table.
  pc.keepFocus = true;
  pc.ActivateRow(4000 + kEntries);
  EXPECT_FALSE(pc.keepFocus) << "past the table";
  EXPECT_TRUE(game.calls.empty());
}

TEST_F(Archive, OneVoiceAtATimeAndNeverWithTheMusic) {
  OpenAll(false);
  Press(kVoiceA);
  Press(kVoiceA);  // the playing voice stops
  // The second press goes through the same stop calls as any press on a voice but posts nothing,
  // which is what turns it into a stop.
  EXPECT_EQ(game.calls, (std::vector<std::string>{"stop music", "post Play_voice_a", "stop music", "stop sound 21 0.2"}));
  EXPECT_EQ(pc.previewEntry, -1);
  EXPECT_EQ(pc.previewPlayingId, 0u);

  game.calls.clear();
  Press(kVoiceA);
  Press(kVoiceB);  // another voice stops the first and starts itself
  // The fake numbers its sounds upwards: voice_a is 22 this time and voice_b becomes 23. The old
  // sound is stopped before the new one is posted, so the two never overlap.
  EXPECT_EQ(game.calls, (std::vector<std::string>{"stop music", "post Play_voice_a", "stop music", "stop sound 22 0.2",
                                                  "post Play_voice_b"}));
  EXPECT_EQ(pc.previewEntry, kVoiceB);
  EXPECT_EQ(pc.previewPlayingId, 23u);

  game.calls.clear();
  Press(kSong);  // the voice stops before the music plays
  EXPECT_EQ(game.calls, (std::vector<std::string>{"stop sound 23 0.2", "music play 8 0.0"}));
  EXPECT_EQ(pc.previewEntry, -1);

  game.calls.clear();
  Press(kVoiceA);  // a voice stops the music
  EXPECT_EQ(game.calls, (std::vector<std::string>{"stop music", "post Play_voice_a"}));

  game.calls.clear();
  Press(kScene);  // the theater takes neither along
  // The voice goes first and the music second, the other way round from a press on a voice. 24 is
  // the sound started just before.
  EXPECT_EQ(game.calls, (std::vector<std::string>{"stop sound 24 0.2", "stop music"}));
  EXPECT_EQ(app.archivePlayRequest, "scene");
}

TEST_F(Archive, WithoutTheGameSoundNothingPlays) {
  OpenAll(false);
  game.soundUp = false;
  LogCapture log;
  for (int index : {kVoiceA, kBag, kSong}) Press(index);
  // The control returns without a word when the sound is down: the three warnings below all come
  // from the presses.
  pc.ArchiveMusicControl(4000 + kSong, 0, 0.0f);
  EXPECT_EQ(log.LevelLines(), (std::vector<std::string>{"warn archive: no sound to play voice_a",
                                                        "warn archive: no sound to play bag",
                                                        "warn archive: no sound to play song"}));
  // The two voices stop the music before they find that there is no sound; the song makes no call
  // at all.
  EXPECT_EQ(game.calls, (std::vector<std::string>{"stop music", "stop music"}));
  EXPECT_EQ(pc.previewPlayingId, 0u);
  EXPECT_EQ(game.music.entry, -1);
}

TEST_F(Archive, APostThatPlaysNothingLeavesNoPreview) {
  OpenAll(false);
  // An id of 0 means that the post started nothing, so no preview may be kept: no later build
  // would have a sound to wait for.
  game.nextPlayingId = 0;
  LogCapture log;
  Press(kBag);
  EXPECT_EQ(pc.previewEntry, -1);
  EXPECT_EQ(pc.previewPlayingId, 0u);
  EXPECT_EQ(log.LevelLines(), (std::vector<std::string>{"info archive: bag plays pab (playing id 0)"}));
  // With nothing playing, the interval is 15 instead of the 3 used while a voice or the music
  // runs.
  EXPECT_EQ(pc.RefreshInterval(), 15);
}

// ---------------------------------------------------------------- music

TEST_F(Archive, TheMusicControls) {
  OpenAll(false);
  struct Step {
    int index;
    // 0 plays, pauses or resumes, 1 moves by value in seconds, 2 goes to value as a fraction of
    // the track, 3 restarts and 4 switches looping.
    int command;
    float value;
    std::vector<std::string> calls;
  };
  // The steps run in order on one player and build on each other: which entry is held, whether it
  // is paused and whether it loops all carry over. A step that is moved or taken out changes what
  // the later ones should expect.
  const Step steps[] = {
      // Play, pause and resume the entry held.
      {kSong, 0, 0.0f, {"music play 8 0.0"}},
      {kSong, 0, 0.0f, {"music pause"}},
      {kSong, 0, 0.0f, {"music resume"}},
      // Looping switches.
      {kSong, 4, 0.0f, {"music loop true"}},
      {kSong, 4, 0.0f, {"music loop false"}},
      // At 4 s: back 10 s and forward 200 s, as offsets the player limits to the track.
      {kSong, 1, -10.0f, {"music seek -6.0"}},
      {kSong, 1, 200.0f, {"music seek 204.0"}},
      // Half the track's 100 s.
      {kSong, 2, 0.5f, {"music seek 50.0"}},
      // Restart: a paused player resumes from 0 s.
      {kSong, 0, 0.0f, {"music pause"}},
      {kSong, 3, 0.0f, {"music seek 0.0", "music resume"}},
      // An entry not held starts where the command says.
      {kSong2, 1, -10.0f, {"music play 9 0.0"}},
      {kSong, 1, 12.0f, {"music play 8 12.0"}},
      {kSong2, 2, 0.25f, {"track length 9", "music play 9 25.0"}},
      {kSong, 3, 0.0f, {"music play 8 0.0"}},
      // A command above 4 does nothing more.
      {kSong, 7, 0.0f, {}},
  };
  for (const Step& s : steps) {
    game.calls.clear();
    // The position is put back to 4 s before each step, so the offsets can be followed: 4 - 10
    // gives -6.0 and 4 + 200 gives 204.0. For an entry not held the offset counts from 0 instead
    // and does not go below it, so -10 starts at 0.0 and 12 at 12.0.
    game.music.position = 4.0;
    pc.ArchiveMusicControl(4000 + s.index, s.command, s.value);
    EXPECT_EQ(game.calls, s.calls) << "entry " << s.index << " command " << s.command << " value " << s.value;
  }
  EXPECT_EQ(pc.RefreshInterval(), 3) << "the music plays";
}

TEST_F(Archive, MusicControlsStopAVoiceAndNeedAnOpenMusicExhibit) {
  OpenAll(false);
  Press(kVoiceA);
  game.calls.clear();
  // The voice is stopped before the command is looked at, so even a command that does nothing ends
  // it.
  pc.ArchiveMusicControl(4000 + kSong, 7, 0.0f);
  EXPECT_EQ(game.calls, (std::vector<std::string>{"stop sound 21 0.2"})) << "command 7 only stops the voice";
  EXPECT_EQ(pc.previewPlayingId, 0u);

  game.calls.clear();
  game.archiveOpen[kSong2] = false;
  // In turn: a voice, a picture, a locked song, a row past the table, a hall row, the lock row and
  // a negative id. Each has to be turned away before any call reaches the game.
  for (int row : {4000 + kVoiceB, 4000 + kPicture, 4000 + kSong2, 4000 + kEntries, 3007, 114, -1}) {
    pc.ArchiveMusicControl(row, 0, 0.0f);
  }
  // The last press uses an open song, so only the missing sound can hold it back.
  game.soundUp = false;
  pc.ArchiveMusicControl(4000 + kSong, 0, 0.0f);
  EXPECT_TRUE(game.calls.empty());
}

TEST_F(Archive, TheViewerHint) {
  EXPECT_EQ(pc.ArchiveViewHint(), "pc_archive_view_hint");
  // An open viewer is set up by hand here; the hint is the same key with and without it.
  pc.currentPage = 11;
  pc.archiveViewing = true;
  EXPECT_EQ(pc.ArchiveViewHint(), "pc_archive_view_hint");
}

}  // namespace
}  // namespace hv::test
