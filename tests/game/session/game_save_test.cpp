#include <array>
#include <string>
#include <vector>

#include "flow_fixture.h"

namespace hv::test {
namespace {

// A file layer whose writes fail while `failing`, with 10 KiB free.
class FullDisk : public game::SaveFiles {
 public:
  ssize_t Write(int fd, const std::uint8_t* bytes, std::size_t size) override {
    if (!failing) return SaveFiles::Write(fd, bytes, size);
    errno = ENOSPC;
    return -1;
  }
  std::optional<std::uintmax_t> SpaceAvailable(const std::filesystem::path&) override { return 10 * 1024; }
  bool failing = true;
};

class SavePolicyTest : public FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    session->saveStore.folder = dir_.path() / "saves";
  }
  game::SaveLoadResult OnDisk() { return OnDiskIn(dir_.path() / "saves"); }
  static game::SaveLoadResult OnDiskIn(const std::filesystem::path& folder) {
    game::SaveStore store;
    store.folder = folder;
    return store.Load();
  }
  // A started game saving into `folder`; `withSave`: one that loaded a save
  // written there first (floor f030, brightness 5).
  void StartIn(const std::filesystem::path& folder, bool withSave, std::unique_ptr<game::Game>& game) {
    game = Started();
    game->saveStore.folder = folder;
    if (!withSave) return;
    game::SaveData earlier;
    earlier.floor = "f030";
    earlier.options.brightness = 5;
    ASSERT_TRUE(game->saveStore.Write(earlier));
    game->LoadSave();
    ASSERT_TRUE(game->lastSaved);
  }
  game::SaveFailPlan noFailures;
};

TEST_F(SavePolicyTest, AFirstStartWritesSlot0WithF000) {
  LogCapture log;
  session->NewGameDefaults();
  session->LoadSave();
  EXPECT_TRUE(log.Contains("save: no save data, first boot"));
  EXPECT_TRUE(session->steps->firstBoot);
  const game::SaveLoadResult saved = OnDisk();
  ASSERT_EQ(saved.status, game::SaveStatus::Ok);
  EXPECT_EQ(saved.data->floor, "f000");
  EXPECT_EQ(saved.sequence, 1u);
}

TEST_F(SavePolicyTest, SavesAskedDuringTheDateAreWrittenOnceAtItsEnd) {
  session->dateRunning = true;
  session->RequestSave();
  session->RequestSave();
  session->SaveOptions();
  EXPECT_EQ(OnDisk().status, game::SaveStatus::Missing);
  session->dateRunning = false;
  session->EndDateSaves();
  EXPECT_EQ(OnDisk().sequence, 1u);
  session->EndDateSaves();
  EXPECT_EQ(OnDisk().sequence, 1u);
  // An options save alone is made at the end only when no checkpoint was held.
  session->dateRunning = true;
  session->SaveOptions();
  session->dateRunning = false;
  session->EndDateSaves();
  EXPECT_EQ(OnDisk().sequence, 2u);
}

// Quitting does not end the date: the quit's options save writes what the
// date held (here a checkpoint, with the current options) at once.
TEST_F(SavePolicyTest, TheQuitWritesTheSavesTheDateHeldAndLeavesItRunning) {
  session->SetDateRunning(true);
  session->RequestSave();
  session->options.brightness = 3;
  session->SaveOptionsBeforeQuit();
  const game::SaveLoadResult saved = OnDisk();
  ASSERT_EQ(saved.status, game::SaveStatus::Ok);
  EXPECT_EQ(saved.sequence, 1u);
  EXPECT_EQ(saved.data->options.brightness, 3);
  EXPECT_TRUE(session->dateRunning);
  session->SetDateRunning(false);
  EXPECT_EQ(OnDisk().sequence, 1u) << "nothing is left held for the date's end";
}

// The program ends with the date still running (the window closed): the
// saves the date held are written; with none held nothing is written.
TEST_F(SavePolicyTest, TheProgramsEndWritesTheSavesTheDateHeld) {
  session->SetDateRunning(true);
  session->WriteDateHeldSaves();
  EXPECT_EQ(OnDisk().status, game::SaveStatus::Missing) << "nothing held, nothing written";
  session->options.brightness = 4;
  session->SaveOptions();  // held while the date runs
  EXPECT_EQ(OnDisk().status, game::SaveStatus::Missing);
  session->WriteDateHeldSaves();
  const game::SaveLoadResult saved = OnDisk();
  ASSERT_EQ(saved.status, game::SaveStatus::Ok);
  EXPECT_EQ(saved.data->options.brightness, 4);
  EXPECT_TRUE(session->dateRunning);
  session->RequestSave();  // a checkpoint held
  session->WriteDateHeldSaves();
  EXPECT_EQ(OnDisk().sequence, saved.sequence + 1);
  session->WriteDateHeldSaves();
  EXPECT_EQ(OnDisk().sequence, saved.sequence + 1) << "nothing is held any more";
}

// The frame loop's calls: a date's start holds the saves, its end makes
// the held one; the same state again changes nothing.
TEST_F(SavePolicyTest, TheDateRunningFlagHoldsSavesUntilTheDateEnds) {
  LogCapture log;
  session->SetDateRunning(true);
  session->SetDateRunning(true);
  session->RequestSave();
  EXPECT_TRUE(log.Contains("save: held while the date runs"));
  EXPECT_EQ(OnDisk().status, game::SaveStatus::Missing);
  session->SetDateRunning(false);
  EXPECT_TRUE(log.Contains("save: the save held during the date is made now"));
  EXPECT_EQ(OnDisk().sequence, 1u);
  session->SetDateRunning(false);
  EXPECT_EQ(OnDisk().sequence, 1u);
}

TEST_F(SavePolicyTest, AnOptionChangeKeepsTheSavedFloor) {
  session->options.brightness = 9;
  session->floors->SetSaveFloor("f030");
  session->SaveOptions();  // no save yet: a checkpoint
  EXPECT_EQ(OnDisk().data->floor, "f030");
  session->floors->SetSaveFloor("f070");
  session->options.brightness = 2;
  session->SaveOptions();
  const game::SaveLoadResult saved = OnDisk();
  EXPECT_EQ(saved.data->floor, "f030");
  EXPECT_EQ(saved.data->options.brightness, 2);
}

TEST_F(SavePolicyTest, NoSpaceAsksOnceAndRetriesThenFails) {
  FullDisk disk;
  game::SaveStore store(disk, &noFailures);
  store.folder = dir_.path() / "saves";
  session->saveStore = store;
  session->RequestSave();
  ASSERT_TRUE(session->saveDialog);
  EXPECT_EQ(session->saveDialog->textKey, "pc_save_no_space");
  session->RequestSave();  // fails again while the dialog waits: no second dialog
  EXPECT_EQ(session->saveDialog->textKey, "pc_save_no_space");
  LogCapture log;
  session->CloseSaveDialog();  // retries, fails again
  ASSERT_TRUE(session->saveDialog);
  EXPECT_EQ(session->saveDialog->textKey, "sys_save_failed_4");
  session->CloseSaveDialog();  // no retry
  EXPECT_FALSE(session->saveDialog);
  EXPECT_EQ(log.LinesStartingWith("save: slot").size(), 1u);
  // Space again: the next checkpoint writes.
  disk.failing = false;
  session->RequestSave();
  EXPECT_FALSE(session->saveDialog);
  EXPECT_EQ(OnDisk().status, game::SaveStatus::Ok);
}

TEST_F(SavePolicyTest, ALoneBrokenSlotShowsADialogWhoseCloseWritesASave) {
  std::filesystem::create_directories(dir_.path() / "saves");
  WriteFileText(dir_.path() / "saves" / "HV_Save_Data0", std::string(100, 'x'));
  session->LoadSave();
  ASSERT_TRUE(session->saveDialog);
  EXPECT_EQ(session->saveDialog->textKey, "sys_load_failed_3");
  EXPECT_FALSE(session->steps->firstBoot);
  session->CloseSaveDialog();
  EXPECT_EQ(OnDisk().status, game::SaveStatus::Ok);
}

TEST_F(SavePolicyTest, AMessageDialogIsPlainAndASecondReplacesItsText) {
  LogCapture log;
  session->OpenDialog("pc_restart_needed");
  ASSERT_TRUE(session->saveDialog);
  EXPECT_EQ(session->saveDialog->textKey, "pc_restart_needed");
  EXPECT_EQ(session->saveDialog->retryOnClose, 0);
  session->OpenDialog("pc_notice_other");
  ASSERT_TRUE(session->saveDialog);
  EXPECT_EQ(session->saveDialog->textKey, "pc_notice_other");
  EXPECT_TRUE(log.Contains("save: dialog pc_restart_needed shown"));
  session->CloseSaveDialog();  // the plain mode: nothing further
  EXPECT_FALSE(session->saveDialog);
  EXPECT_EQ(OnDisk().status, game::SaveStatus::Missing) << "closing wrote no save";
}

TEST_F(SavePolicyTest, LoadingOnF090RestoresTheThresholdOverlap) {
  game::SaveData data;
  data.floor = "f090";
  data.cleared = {1, 1, 0, 0, 0};
  data.photoBits = 0x128;  // two pieces and the option piece
  // A cleared byte of 2 as another writer may leave it: not solved.
  std::array<std::uint8_t, game::kSlotBytes> bytes = game::EncodeSlot(data, 1);
  bytes[107] = 2;
  std::filesystem::create_directories(dir_.path() / "saves");
  WriteFileText(dir_.path() / "saves" / "HV_Save_Data0", std::string(bytes.begin(), bytes.end()));
  LogCapture log;
  session->LoadSave();
  EXPECT_TRUE(session->thresholdOverlap);
  EXPECT_TRUE(log.Contains("save: loaded floor f090 (game+ 0, finishes 0); native threshold overlap restored"));
  EXPECT_EQ(session->floors->CurrentFloorName(), "f090");
  EXPECT_TRUE(session->puzzles->cleared[0]);
  EXPECT_FALSE(session->puzzles->cleared[3]);  // only the value 1 is solved
  EXPECT_EQ(session->puzzles->PhotoPieces(), 0x128u);
  EXPECT_FALSE(session->steps->firstBoot);
}

// A cleared byte other than 1 loads unsolved; an options save after the load
// writes it unsolved too, so the next load still has it unsolved.
TEST_F(SavePolicyTest, AnOptionsSaveKeepsAnOddClearedByteUnsolved) {
  game::SaveData data;
  data.floor = "f050";
  data.cleared = {0, 1, 0, 0, 0};
  std::array<std::uint8_t, game::kSlotBytes> bytes = game::EncodeSlot(data, 1);
  bytes[104] = 2;
  std::filesystem::create_directories(dir_.path() / "saves");
  WriteFileText(dir_.path() / "saves" / "HV_Save_Data0", std::string(bytes.begin(), bytes.end()));
  session->LoadSave();
  ASSERT_FALSE(session->puzzles->cleared[0]);
  ASSERT_TRUE(session->puzzles->cleared[1]);

  session->options.brightness = 7;
  session->SaveOptions();
  const game::SaveLoadResult saved = OnDisk();
  ASSERT_EQ(saved.status, game::SaveStatus::Ok);
  EXPECT_EQ(saved.sequence, 2u);
  EXPECT_EQ(saved.data->cleared, (std::array<std::uint8_t, 5>{0, 1, 0, 0, 0}));
  EXPECT_EQ(saved.data->options.brightness, 7);
  session->LoadSave();
  EXPECT_FALSE(session->puzzles->cleared[0]);
  EXPECT_TRUE(session->puzzles->cleared[1]);
}

// A level script's save before the next floor change keeps the loaded floor:
// the next start goes on there, not in the start room.
TEST_F(SavePolicyTest, ASaveRightAfterALoadKeepsTheLoadedFloor) {
  game::SaveData data;
  data.floor = "f090";
  data.cleared = {1, 0, 0, 0, 0};
  ASSERT_TRUE(session->saveStore.Write(data));
  session->LoadSave();
  ASSERT_EQ(session->floors->CurrentFloorName(), "f090");
  EXPECT_EQ(session->floors->saveFloor, "f090");
  session->puzzles->SetSolved(1);
  session->steps->saveRequested = true;
  session->steps->Tick(1.0f / 60.0f);
  const game::SaveLoadResult saved = OnDisk();
  ASSERT_EQ(saved.status, game::SaveStatus::Ok);
  EXPECT_EQ(saved.sequence, 2u);
  EXPECT_EQ(saved.data->floor, "f090");
  EXPECT_EQ(saved.data->cleared, (std::array<std::uint8_t, 5>{1, 1, 0, 0, 0}));
}

// A floor name the floors do not know starts play on f000, and the next save
// writes f000, not the bad name.
TEST_F(SavePolicyTest, AnUnknownSavedFloorSavesTheFloorPlayStartsOn) {
  for (const std::string& floor : {std::string("zz\x01"), std::string("f999")}) {
    game::SaveData data;
    data.floor = floor;
    ASSERT_TRUE(session->saveStore.Write(data));
    const std::uint32_t written = session->saveStore.sequence;
    session->LoadSave();
    ASSERT_EQ(session->saveStore.sequence, written) << "the load takes the save just written";
    EXPECT_EQ(session->floors->CurrentFloorName(), "f000");
    EXPECT_EQ(session->floors->saveFloor, "f000");
    session->RequestSave();
    const game::SaveLoadResult saved = OnDisk();
    ASSERT_EQ(saved.status, game::SaveStatus::Ok);
    EXPECT_EQ(saved.sequence, written + 1);
    EXPECT_EQ(saved.data->floor, "f000") << floor;
  }
}

TEST_F(SavePolicyTest, AMissedFinishOnAnF120SaveIsRecovered) {
  game::SaveData data;
  data.floor = "f120";
  data.cleared = {1, 1, 1, 0, 0};
  ASSERT_TRUE(session->saveStore.Write(data));
  session->knownFinished = true;  // hv.ini says the game was finished
  LogCapture log;
  session->LoadSave();
  EXPECT_TRUE(log.Contains("game+: recovering missed Game+ finish on f120 save"));
  EXPECT_EQ(session->floors->CurrentFloorName(), "f000");
  const game::SaveLoadResult saved = OnDisk();
  ASSERT_EQ(saved.status, game::SaveStatus::Ok);
  EXPECT_EQ(saved.data->floor, "f000");
  EXPECT_TRUE(saved.data->finished);
  EXPECT_EQ(saved.data->finishes, 1u);
  EXPECT_EQ(saved.data->cleared, (std::array<std::uint8_t, 5>{}));
}

// Play that ends with a save at f120 without the finished tag, then the next
// start: hv.ini's finished flag and reset mark as the frame loop kept them
// from the first run. Only a finish whose save was missed is recovered; the
// fresh run after a progress reset keeps its checkpoint.
TEST_F(SavePolicyTest, AnF120SaveIsTakenForAMissedFinishOnlyWhenNoResetCameSinceTheFinish) {
  struct Case {
    const char* name;
    bool finishedBefore;  // an earlier run finished: hv.ini and the save say so
    bool reset;           // then the progress reset
    bool finishAtEnd;     // the run's own finish, whose Game+ save was missed
    bool recovered;
  };
  const Case cases[] = {
      {"first finish, its save missed", false, false, true, true},
      {"fresh run after a reset", true, true, false, false},
      {"a reset, then a finish whose save was missed", true, true, true, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path folder = dir_.path() / ("saves" + std::to_string(n++));
    std::unique_ptr<game::Game> first = Started();
    first->saveStore.folder = folder;
    first->knownFinished = first->loopBrowserFinished = c.finishedBefore;
    if (c.finishedBefore) {
      game::SaveData earlier;
      earlier.finished = true;
      earlier.finishes = 1;
      ASSERT_TRUE(first->saveStore.Write(earlier));
    }
    if (c.reset) {
      ASSERT_TRUE(first->ResetProgress());
    }
    first->steps->ChangeGameStep("Endf120");
    if (c.finishAtEnd) first->MarkLoopBrowserFinished();

    std::unique_ptr<game::Game> next = Started();
    next->saveStore.folder = folder;
    next->knownFinished = first->loopBrowserFinished;
    next->resetSinceFinish = first->resetSinceFinish;
    LogCapture log;
    next->NewGameDefaults();
    next->LoadSave();
    EXPECT_EQ(log.Contains("game+: recovering missed Game+ finish on f120 save"), c.recovered);
    EXPECT_EQ(next->finished, c.recovered);
    EXPECT_EQ(next->finishes, c.recovered ? 1u : 0u);
    EXPECT_EQ(next->floors->CurrentFloorName(), c.recovered ? "f000" : "f120");
    game::SaveStore store;
    store.folder = folder;
    const game::SaveLoadResult saved = store.Load();
    ASSERT_EQ(saved.status, game::SaveStatus::Ok);
    EXPECT_EQ(saved.data->floor, c.recovered ? "f000" : "f120");
    EXPECT_EQ(saved.data->finished, c.recovered);
  }
}

TEST_F(SavePolicyTest, TheLoadTellsTheFrameLoopWhetherTheSaveIsFinished) {
  EXPECT_FALSE(session->saveLoaded);
  game::SaveData data;
  data.floor = "f040";
  data.finished = true;
  ASSERT_TRUE(session->saveStore.Write(data));
  session->LoadSave();
  EXPECT_TRUE(session->saveLoaded);
  EXPECT_TRUE(session->saveFinished);
}

// The run ends other than through the menu's Quit (the window closed, the
// update row's quit): the option menu writes its changes into the session
// live and saves them only as it closes, so the program's end saves options
// that differ from the last save's, keeping the saved floor. Unchanged
// options, options the menu's close already saved, and a session without a
// save built or loaded write nothing.
TEST_F(SavePolicyTest, TheProgramsEndSavesOptionsChangedSinceTheLastSave) {
  struct Case {
    const char* name;
    bool loaded;      // a save was loaded at the start
    bool change;      // the player changes the brightness
    bool menuClosed;  // the menu closed after the change (its options save)
    bool date;        // the date runs at the end
    std::uint32_t writesAtEnd;
  };
  const Case cases[] = {
      {"changed, the menu still open", true, true, false, false, 1},
      {"changed while the date runs", true, true, false, true, 1},
      {"unchanged", true, false, false, false, 0},
      {"saved as the menu closed", true, true, true, false, 0},
      {"no save loaded", false, true, false, false, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path folder = dir_.path() / ("end" + std::to_string(n++));
    const auto onDisk = [&folder] { return OnDiskIn(folder); };
    std::unique_ptr<game::Game> game;
    ASSERT_NO_FATAL_FAILURE(StartIn(folder, c.loaded, game));
    if (c.date) game->SetDateRunning(true);
    if (c.change) game->options.brightness = 8;
    if (c.menuClosed) game->SaveOptions();
    const std::uint32_t before = onDisk().sequence;
    game->SaveAtProgramEnd();
    const game::SaveLoadResult saved = onDisk();
    EXPECT_EQ(saved.sequence - before, c.writesAtEnd);
    if (!c.loaded) {
      EXPECT_EQ(saved.status, game::SaveStatus::Missing);
      continue;
    }
    ASSERT_EQ(saved.status, game::SaveStatus::Ok);
    EXPECT_EQ(saved.data->floor, "f030");
    EXPECT_EQ(saved.data->options.brightness, c.change ? 8 : 5);
  }
}

// A write that failed on a full disk (its dialog closed, the retry failed
// too) leaves the save in memory only; once space is freed, the program's end
// by the window's close writes it, though the options equal the last save's.
TEST_F(SavePolicyTest, TheProgramsEndWritesTheSaveWhoseWriteFailed) {
  struct Case {
    const char* name;
    bool optionsOnly;  // the options save failed, else a checkpoint on f070
  };
  int n = 0;
  for (const Case c : {Case{"options save", true}, Case{"checkpoint", false}}) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path folder = dir_.path() / ("full" + std::to_string(n++));
    FullDisk disk;
    disk.failing = false;
    std::unique_ptr<game::Game> game = Started();
    game->saveStore = game::SaveStore(disk, &noFailures);
    game->saveStore.folder = folder;
    game->floors->SetSaveFloor("f030");
    game->options.brightness = 5;
    game->RequestSave();
    ASSERT_EQ(game->saveStore.sequence, 1u);

    disk.failing = true;
    if (c.optionsOnly) {
      game->options.brightness = 8;
      game->SaveOptions();
    } else {
      game->floors->SetSaveFloor("f070");
      game->RequestSave();
    }
    ASSERT_TRUE(game->saveDialog);
    game->CloseSaveDialog();  // its retry fails too
    game->CloseSaveDialog();
    ASSERT_FALSE(game->saveDialog);

    disk.failing = false;
    game->SaveAtProgramEnd();
    game::SaveStore store;
    store.folder = folder;
    const game::SaveLoadResult saved = store.Load();
    ASSERT_EQ(saved.status, game::SaveStatus::Ok);
    EXPECT_EQ(saved.sequence, 2u);
    EXPECT_EQ(saved.data->options.brightness, c.optionsOnly ? 8 : 5);
    EXPECT_EQ(saved.data->floor, c.optionsOnly ? "f030" : "f070");
  }
}

// A level script's "SaveGame" is made at the start of the next tick; a pause
// in that tick (no tick runs while paused) followed by the menu's Quit, or
// the window closed in that frame, leaves it asked for at the program's end,
// which makes it then: once, with the current options, held while a date
// runs. Nothing is asked without the script, or before a save was loaded.
TEST_F(SavePolicyTest, TheProgramsEndMakesTheSaveAScriptAskedFor) {
  struct Case {
    const char* name;
    bool asked;        // the script's "SaveGame" before the end
    bool loaded;       // a save was loaded at the start
    bool pausedQuit;   // paused, one tick, then the menu's Quit saves the options
    bool date;         // the date runs at the end
    bool change;       // the player changed the brightness
    bool suspended;    // the loop browser holds the saves back
    std::uint32_t writesAtEnd;
  };
  const Case cases[] = {
      {"asked, the window closed", true, true, false, false, false, false, 1},
      {"asked, paused and quit from the menu", true, true, true, false, false, false, 1},
      {"asked while the date runs", true, true, false, true, false, false, 1},
      {"asked, the options changed too", true, true, false, false, true, false, 1},
      {"not asked", false, true, false, false, false, false, 0},
      {"asked before a save was loaded", true, false, false, false, false, false, 0},
      // Held back, the script's save writes nothing, and the changed options
      // are still written as the program ends.
      {"asked with the saves held back, the options changed", true, true, false, false, true, true, 1},
      {"asked with the saves held back", true, true, false, false, false, true, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path folder = dir_.path() / ("asked" + std::to_string(n++));
    const auto onDisk = [&folder] { return OnDiskIn(folder); };
    std::unique_ptr<game::Game> game;
    ASSERT_NO_FATAL_FAILURE(StartIn(folder, c.loaded, game));
    // Entering a floor: the level script sets the save floor and asks.
    game->floors->SetSaveFloor("f070");
    if (c.asked) game->steps->saveRequested = true;
    if (c.change) game->options.brightness = 8;
    if (c.date) game->SetDateRunning(true);
    game->savesSuspended = c.suspended;
    std::uint32_t before = onDisk().sequence;
    if (c.pausedQuit) {
      game->paused = true;
      game->Update(1.0f / 60.0f, {});
      EXPECT_EQ(onDisk().sequence, before) << "no tick runs while paused";
      game->SaveOptionsBeforeQuit();
      ASSERT_EQ(onDisk().sequence, before + 1) << "the quit's options save";
      before = onDisk().sequence;
    }
    game->SaveAtProgramEnd();
    const game::SaveLoadResult saved = onDisk();
    EXPECT_EQ(saved.sequence - before, c.writesAtEnd);
    if (!c.loaded) {
      EXPECT_EQ(saved.status, game::SaveStatus::Missing);
      continue;
    }
    ASSERT_EQ(saved.status, game::SaveStatus::Ok);
    EXPECT_EQ(saved.data->floor, c.asked && !c.suspended ? "f070" : "f030");
    EXPECT_EQ(saved.data->options.brightness, c.change ? 8 : 5);
    EXPECT_FALSE(game->steps->saveRequested) << "made once";
    game->SaveAtProgramEnd();
    EXPECT_EQ(onDisk().sequence, saved.sequence) << "nothing left to write";
  }
}

// Photo pieces collected before a save are collected after Continue: the
// save carries them, the load puts them back into the riddle, and the floor's
// activation keeps them, so their conditions arm nothing while a piece not
// yet found still arms the zoom action.
TEST_F(SavePolicyTest, PhotoPiecesCollectedBeforeASaveAreCollectedAfterItsLoad) {
  game::Nazo& photo = *session->puzzles;
  photo.Activate(game::Nazo::kPhoto);
  photo.SetCondition("PhotoTree", glm::vec3(0.0f));
  photo.CommitAction(3);  // the zoom held on the piece
  photo.SetCondition("PhotoOption", glm::vec3(0.0f));
  ASSERT_EQ(photo.PhotoPieces(), 0x110u) << "the tree piece and the option piece";
  session->floors->SetSaveFloor("f040");
  session->RequestSave();
  ASSERT_EQ(OnDisk().data->photoBits, 0x110u);

  std::unique_ptr<game::Game> next = Started();
  next->saveStore.folder = dir_.path() / "saves";
  next->NewGameDefaults();
  next->LoadSave();
  game::Nazo& loaded = *next->puzzles;
  EXPECT_EQ(loaded.PhotoPieces(), 0x110u);
  ASSERT_EQ(next->floors->CurrentFloorName(), "f040");
  next->floors->ApplyFloorSetup();  // the start's floor set-up activates the riddle
  EXPECT_EQ(loaded.words[game::Nazo::kPhoto], 0x114u);
  loaded.SetCondition("PhotoTree", glm::vec3(0.0f));
  EXPECT_FALSE(loaded.actionArmed) << "a piece collected before the save";
  loaded.SetCondition("PhotoGap", glm::vec3(0.0f));
  EXPECT_TRUE(loaded.actionArmed);
}

}  // namespace
}  // namespace hv::test
