// The loop browser: picks, the entry starts, the start room's door, saves
// kept suspended until a checkpoint, and the night doors.
#include "game/session/loop_browser.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "flow_fixture.h"
#include "game/session/floor_progress.h"
#include "game/session/game_steps.h"
#include "game/session/message_system.h"

namespace hv::test {
namespace {

// Shared steps for the browser tests. Tests that run several cases call SetUp() again at the top
// of each one, so no pick, puzzle or suspended save carries over.
class LoopBrowserTest : public FlowTest {
 protected:
  // A pick at play, its fade run down, and the restart's entry.
  void PickAndEnter(int entry) {
    // Step 15 is where PickLoop accepts a pick; at step 3, for example, it refuses.
    PutAt(15);
    // A failed ASSERT leaves only this helper, not the calling test, so after a refused pick the
    // test goes on and its later checks fail too.
    ASSERT_TRUE(session->PickLoop(entry));
    // Clearing the flag by hand stands in for the roughly thirty ticks of fade. EnterPickedLoop is
    // then called directly, so the session is on the entry's start floor without the flow having
    // run through its steps.
    session->pickFading = false;
    session->EnterPickedLoop();
  }
  // The floor progress walks through the next door.
  void EnterNextFloor() {
    // GoNextFloor is followed at once by ProcessPending, so the new floor is current on return
    // without a tick, and nothing else of the session moves in between.
    session->floors->GoNextFloor(false);
    session->floors->ProcessPending();
  }
  // Every file of the save folder with its bytes.
  std::map<std::string, std::string> SaveFiles() const {
    // A map keyed by file name compares equal whatever order the directory is listed in, and the
    // binary read keeps the bytes exact, so two snapshots are equal only if no file was added,
    // removed or changed.
    std::map<std::string, std::string> files;
    // The iterator throws when the folder doesn't exist, so something must have been saved before
    // the first snapshot.
    for (const auto& e : std::filesystem::directory_iterator(session->saveStore.folder)) {
      std::ifstream in(e.path(), std::ios::binary);
      files[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
  }
  // A start room whose exit door trap's box stands at `door` (file
  // coordinates), the player's feet at `feet`.
  void StartRoom(const glm::vec3& door, const glm::vec3& feet, bool withDoor = true) {
    // The door is a chain of references: the trap 0x140 holds the box 0x100 as its child and the
    // condition 0x130, and that condition points to the callback data 0x120, whose nextFloorDemo
    // flag marks the trap as the way to the next floor.
    Zelk2Writer w;
    w.AddPlaced("BoxShape", 0x100, "door_box", {door.x, door.y, door.z, 0});
    Zelk2Entity& data = w.AddEntity("QorvTrapExecRelativeStageDemoPlayCallbackDataElement", 0x120);
    // Without a door the trap, its box and its name all remain and only this flag is 0, so the
    // search has to go by the flag and not by the name exit_door.
    data.staticProperties.push_back(w.Values<std::uint8_t>("nextFloorDemo", zelk2::kBool, {static_cast<std::uint8_t>(withDoor ? 1 : 0)}));
    Zelk2Entity& cond = w.AddEntity("GeoTrapCondition", 0x130);
    cond.staticProperties.push_back(w.Refs("execCallbackDataElements", {0x120}));
    Zelk2Entity& trap = w.AddEntity("GeoTrap", 0x140);
    trap.staticProperties.push_back(w.Strings("name", {"exit_door"}));
    trap.staticProperties.push_back(w.Refs("children", {0x100}));
    trap.staticProperties.push_back(w.Refs("conditionArray", {0x130}));
    auto set = std::make_shared<zelk2::DataSetFile>();
    ASSERT_TRUE(set->Load("room.zelk2", w.Write().bytes));
    game::Stage stage;
    stage.contents.push_back(game::BuildStageContent(set, "room"));
    // The identity placement makes file coordinates equal to world coordinates, so the tests can
    // compare the player's position with `door` and `feet` directly.
    Store(*session->stages, std::move(stage), "current").placement = glm::mat4(1.0f);
    session->player->Warp(feet, 0.0f);
  }
};

TEST_F(LoopBrowserTest, TheEntryTableFindsNamesAndPasses) {
  // The flag asks for the first pass (true) or a later one (false). It matters for f050, which has
  // two entries: 7 for pass 1 and 8 for pass 2. An unknown name gives -1.
  EXPECT_EQ(game::FindLoopBrowserEntry("ending", true), 16);
  EXPECT_EQ(game::FindLoopBrowserEntry("street", true), 17);
  EXPECT_EQ(game::FindLoopBrowserEntry("f050", true), 7);
  EXPECT_EQ(game::FindLoopBrowserEntry("f050", false), 8);
  EXPECT_EQ(game::FindLoopBrowserEntry("f160", true), 15);
  EXPECT_EQ(game::FindLoopBrowserEntry("f999", true), -1);
  const auto& entries = game::LoopBrowserEntries();
  // `before` is the floor whose start room the player begins in. Entry 8 begins on f060 and
  // reaches f050 through the door.
  EXPECT_EQ(entries[8].before, "f060");
  EXPECT_EQ(entries[8].pass, 2);
  EXPECT_EQ(entries[8].textKey, "pc_loop_f050b");
}

TEST_F(LoopBrowserTest, PicksOutsideTheTableOrAtTheWrongTimeAreRefused) {
  PutAt(15);
  {
    LogCapture log;
    // Valid entries run from 0 to 17, so 18 is the first one past the end. Both bad indices are
    // refused without a log line, unlike a pick at the wrong time.
    EXPECT_FALSE(session->PickLoop(18));
    EXPECT_FALSE(session->PickLoop(-1));
    EXPECT_TRUE(log.Lines().empty());
  }
  ASSERT_TRUE(session->PickLoop(3));
  LogCapture log;
  // The step is still 15 here; it is the first pick's running fade that refuses the second. Entry
  // 3 must stay picked, or the fade would end in a different floor from the one selected.
  EXPECT_FALSE(session->PickLoop(5));
  EXPECT_EQ(session->pickedEntry, 3);
  EXPECT_EQ(log.LinesStartingWith("loop browser:"),
            std::vector<std::string>{"loop browser: f040 refused at controller step 15"});
  // A step switch still waiting, or a loading step, refuses too.
  session->pickFading = false;
  // With the fade flag cleared, the waiting step is the only reason left to refuse.
  session->steps->requestedStep = 16;
  EXPECT_FALSE(session->PickLoop(5));
  PutAt(3);
  EXPECT_FALSE(session->PickLoop(5));
}

TEST_F(LoopBrowserTest, APickFadesOutSuspendsSavesAndRestarts) {
  PutAt(15);
  session->speedrun.SetMode(1);
  // A run is started so that the pick has one to abandon; the state must be back at Idle as soon
  // as PickLoop returns.
  session->speedrun.StartRun("f050", false);
  LogCapture log;
  ASSERT_TRUE(session->PickLoop(8));
  EXPECT_TRUE(session->savesSuspended);
  EXPECT_TRUE(session->entryPending);
  // The pick counts as reached only once its floor is entered, not when it is selected.
  EXPECT_FALSE(session->pickReached);
  EXPECT_EQ(session->speedrun.runState, game::SpeedrunRunState::Idle);
  EXPECT_EQ(session->fade.mode, 2);
  EXPECT_TRUE(session->fade.strong);
  EXPECT_TRUE(log.Contains("loop browser: selected f050 (pass 2); save writes suspended"));
  EXPECT_TRUE(log.Contains("speedrun: run abandoned (loop browser pick)"));
  // The fade is still running after 29 ticks and over after 31. The reset is asked for when it
  // ends, so the old room isn't torn down while it can still be seen.
  Tick(29);
  EXPECT_TRUE(session->pickFading);
  Tick(2);
  EXPECT_FALSE(session->pickFading);
  EXPECT_TRUE(log.Contains("controller: ChangeGameStep(ResetGame)"));
  EXPECT_TRUE(session->steps->resetGimmicks);
}

TEST_F(LoopBrowserTest, Entry8StartsOnF060AndEntersF050OnItsSecondPass) {
  PickAndEnter(8);
  EXPECT_EQ(session->floors->CurrentFloorName(), "f060");
  // The pass number rises on the way from f060 to f050, so the start room is still on pass 1
  // although the entry is for pass 2.
  EXPECT_EQ(session->floors->loop, 1);
  EXPECT_FALSE(session->steps->firstBoot);
  LogCapture log;
  EnterNextFloor();
  EXPECT_EQ(session->floors->CurrentFloorName(), "f050");
  EXPECT_EQ(session->floors->loop, 2);
  EXPECT_FALSE(session->entryPending);
  EXPECT_TRUE(session->pickReached);
  // Entering the floor ends the pending entry but not the suspension: f050 is no checkpoint, so a
  // save here would replace the player's progress with that of the pick.
  EXPECT_TRUE(session->savesSuspended);
  EXPECT_TRUE(log.Contains("loop browser: entered f050 (pass 2), save still suspended"));
  // Leaving the basement resumes saving.
  session->OnBasementProgress();
  EXPECT_FALSE(session->savesSuspended);
  EXPECT_EQ(session->pickedEntry, -1);
  EXPECT_TRUE(log.Contains("loop browser: basement progression; normal saving resumed"));
}

TEST_F(LoopBrowserTest, LaterEntriesStartWithTheEarlierPuzzlesSolved) {
  struct Case {
    int entry;
    bool xMark, hello, peephole;
  };
  // Each puzzle counts as solved from the entry that lies after it. The X mark changes between
  // entries 8 and 9, hello between 11 and 12, and the peephole between 12 and 14.
  const Case cases[] = {{8, false, false, false}, {9, true, false, false}, {11, true, false, false},
                        {12, true, true, false},  {14, true, true, true},  {15, true, true, true}};
  for (const Case& c : cases) {
    SetUp();
    PickAndEnter(c.entry);
    const auto& cleared = session->puzzles->cleared;
    EXPECT_EQ(cleared[game::Nazo::kXMark], c.xMark) << c.entry;
    EXPECT_EQ(cleared[game::Nazo::kHello], c.hello) << c.entry;
    EXPECT_EQ(cleared[game::Nazo::kPeephole], c.peephole) << c.entry;
    // The true end stays unsolved even for entry 15, the last floor before the ending, so the
    // player still has to play it.
    EXPECT_FALSE(cleared[game::Nazo::kTrueEnd]) << c.entry;
    EXPECT_EQ(session->puzzles->currentPuzzle, -1);
  }
}

TEST_F(LoopBrowserTest, SlotFilesStayUntouchedWhileAPickIsPending) {
  session->saveStore.folder = dir_.path() / "saves";
  session->RequestSave();
  session->floors->SetSaveFloor("f040");
  session->RequestSave();
  const auto before = SaveFiles();
  // The two requests, one before and one after the save floor is set, leave two files. Without
  // this check the comparison below could pass on an empty folder.
  ASSERT_EQ(before.size(), 2u);
  PickAndEnter(5);
  LogCapture log;
  session->RequestSave();
  EnterNextFloor();
  session->RequestSave();
  // The finish save goes through its own method, so it needs the suspension as much as RequestSave
  // does. Only the two plain requests' worth of suppression lines is expected in the log.
  session->SaveGamePlusFinish();
  EXPECT_EQ(SaveFiles(), before);
  EXPECT_EQ(log.LinesStartingWith("loop browser: save request suppressed").size(), 2u);
}

TEST_F(LoopBrowserTest, EnteringF160WritesTheF120CheckpointAndResumes) {
  session->saveStore.folder = dir_.path() / "saves";
  PickAndEnter(15);
  EXPECT_EQ(session->floors->CurrentFloorName(), "f120");
  LogCapture log;
  // This door is the exception to the rule that entering a floor keeps saves suspended: reaching
  // f160 resumes saving and writes the checkpoint by itself, with no RequestSave from the test.
  EnterNextFloor();
  EXPECT_EQ(session->floors->CurrentFloorName(), "f160");
  EXPECT_FALSE(session->savesSuspended);
  EXPECT_EQ(session->pickedEntry, -1);
  EXPECT_TRUE(log.Contains("loop browser: entered f160 (the Endf120 checkpoint); normal saving resumed"));
  // A second store reads the folder again, so the check sees what is on disk and not what the
  // session holds. The saved floor is f120 although the player already stands on f160.
  game::SaveStore store;
  store.folder = session->saveStore.folder;
  const game::SaveLoadResult saved = store.Load();
  ASSERT_EQ(saved.status, game::SaveStatus::Ok);
  EXPECT_EQ(saved.data->floor, "f120");
}

TEST_F(LoopBrowserTest, EndingAndStreetGoStraightToTheEndingStep) {
  struct Case {
    int entry;
    bool street;
  };
  for (const Case c : {Case{16, false}, Case{17, true}}) {
    SetUp();
    PutAt(15);
    ASSERT_TRUE(session->PickLoop(c.entry));
    session->pickFading = false;
    PutAt(20);
    LogCapture log;
    // The return value true tells the caller that the entry goes to the ending step. No start room
    // or door is involved, so nothing stays pending, and streetFromBrowser alone tells entry 17
    // from entry 16.
    EXPECT_TRUE(session->EnterPickedLoop());
    EXPECT_EQ(session->floors->CurrentFloorName(), "ending");
    EXPECT_EQ(session->streetFromBrowser, c.street);
    EXPECT_FALSE(session->entryPending);
    EXPECT_EQ(session->steps->requestedStep, 21);
    EXPECT_TRUE(log.Contains("controller: ChangeGameStep(GotoEnding)"));
  }
  // Entry 0 plays the opening with nothing pending; the before floor loads.
  SetUp();
  PickAndEnter(0);
  EXPECT_FALSE(session->entryPending);
  EXPECT_EQ(session->floors->CurrentFloorName(), "f000");
}

// Leaving the street of a pick restarts on f000 as after any ending, but the
// restart's save would write the pick's reset puzzles under the player's save
// floor: it stays suspended, and saving resumes for the fresh run after it.
TEST_F(LoopBrowserTest, LeavingAPicksStreetKeepsThePlayersSave) {
  struct Case {
    const char* name;
    int entry;  // -1: the night pick
  };
  for (const Case c : {Case{"street", 17}, Case{"ending", 16}, Case{"night", -1}}) {
    SetUp();
    session->saveStore.folder = dir_.path() / c.name;
    // The values differ from those of a fresh run: floor f090 instead of f000, one solved puzzle,
    // some photos and one finish. A save made by the restart would therefore show up in the checks
    // below.
    game::SaveData players;
    players.floor = "f090";
    players.cleared = {1, 0, 0, 0, 0};
    players.photoBits = 0x38;
    players.finished = true;
    players.finishes = 1;
    ASSERT_TRUE(session->saveStore.Write(players));
    // The session must hold this progress in memory as well, since the options save at the end
    // writes it back from there.
    session->LoadSave();
    const auto before = SaveFiles();
    PutAt(15);
    ASSERT_TRUE(c.entry < 0 ? session->PickSurvivalNight() : session->PickLoop(c.entry)) << c.name;
    session->pickFading = false;
    session->EnterPickedLoop();
    session->streetMode = true;  // the street walk (the ending's street offer for "ending", the night's door)
    PutAt(31);
    session->LeaveStreet();
    // RunUntil returns the steps it went through. The last must be 17, or the restart never got
    // far enough to attempt its save and the unchanged files would prove nothing.
    ASSERT_EQ(RunUntil(17).back(), 17) << c.name;
    EXPECT_EQ(SaveFiles(), before) << c.name;
    EXPECT_EQ(session->floors->CurrentFloorName(), "f000") << c.name;
    EXPECT_FALSE(session->savesSuspended) << c.name;
    EXPECT_EQ(session->pickedEntry, -1) << c.name;
    // The last save the session holds is the one on disk: an options save
    // writes its progress again.
    session->options.brightness = 2;
    session->SaveOptions();
    game::SaveStore store;
    store.folder = session->saveStore.folder;
    const game::SaveLoadResult saved = store.Load();
    ASSERT_EQ(saved.status, game::SaveStatus::Ok) << c.name;
    EXPECT_EQ(saved.data->floor, "f090") << c.name;
    EXPECT_EQ(saved.data->cleared, players.cleared) << c.name;
    EXPECT_EQ(saved.data->photoBits, 0x38u) << c.name;
    // The new brightness shows that the file really was written again, so the old progress beside
    // it came from the session and not from an untouched file.
    EXPECT_EQ(saved.data->options.brightness, 2) << c.name;
  }
}

TEST_F(LoopBrowserTest, ThePlayerStandsBackFromTheDoorLookingAtIt) {
  PickAndEnter(4);
  StartRoom({0, 0, 5}, {0, 0, 1});
  LogCapture log;
  PutAt(15);
  Tick();
  EXPECT_TRUE(session->doorPlaced);
  const glm::vec3 feet = session->player->body.position;
  // The door lies along +z from the feet, so standing back means a smaller z: 1 - 1.066 = -0.066.
  // The player ends a little behind the origin, still facing the door.
  EXPECT_NEAR(feet.z, 1.0f - 1.066f, 1e-4f);
  EXPECT_NEAR(feet.x, 0.0f, 1e-4f);
  EXPECT_NEAR(session->player->Heading(), 0.0f, 1e-4f);
  EXPECT_FLOAT_EQ(session->player->targetPitch, -0.3371976f);
  EXPECT_TRUE(log.Contains("loop browser: walk through the start room door"));
  EXPECT_TRUE(log.Contains("loop browser: start room floor f020, handy light off"));
}

TEST_F(LoopBrowserTest, WithBrowseDoorThePlayerStandsJustBeforeItAndTheNextStageWakes) {
  session->browseDoor = true;
  PickAndEnter(9);
  StoreStage("next", false);
  StartRoom({3, 0, 0}, {0, 0, 0});
  // A queued message would hold the placement back, and the single tick below would then leave the
  // player at the origin.
  session->messages->queue.clear();  // the solved X mark's message
  LogCapture log;
  PutAt(15);
  Tick();
  const glm::vec3 feet = session->player->body.position;
  // The box stands at x = 3 and the player is put 0.4 short of it, at 2.6, instead of being moved
  // back as without browseDoor.
  EXPECT_NEAR(feet.x, 2.6f, 1e-4f);
  EXPECT_NEAR(feet.z, 0.0f, 1e-4f);
  EXPECT_TRUE(session->stages->IsStageActive("next"));  // queued, then woken by the same tick
  EXPECT_EQ(session->player->handyLightEnabled, 1);  // f070 lies after the flashlight
  EXPECT_TRUE(log.Contains("loop browser: f070 is after the f060 flashlight pickup, handy light on"));
  EXPECT_TRUE(log.Contains("loop browser: player put at the start room door trap exit_door edge at (2.60 0.00 0.00)"));
}

TEST_F(LoopBrowserTest, QueuedMessagesDelayThePlacementUpToTheSixtiethTick) {
  PickAndEnter(4);
  StartRoom({0, 0, 5}, {0, 0, 1});
  session->messages->queue.resize(1);
  PutAt(15);
  // The calls go straight to PlaceAtStartRoomDoor because a full Tick would also deliver or drop
  // the message. Calls 1 to 59 wait for the queue; the 60th places the player anyway, so a stuck
  // message can't block it for good.
  for (int tick = 1; tick < 60; ++tick) {
    session->PlaceAtStartRoomDoor();
    ASSERT_FALSE(session->doorPlaced) << tick;
  }
  session->PlaceAtStartRoomDoor();
  EXPECT_TRUE(session->doorPlaced);
}

TEST_F(LoopBrowserTest, AStartRoomWithoutItsDoorLeavesThePlayer) {
  PickAndEnter(4);
  StartRoom({0, 0, 5}, {0, 0, 1}, false);
  LogCapture log;
  session->PlaceAtStartRoomDoor();
  EXPECT_TRUE(log.Contains("loop browser: start room has no exit door trap, door left to the player"));
  EXPECT_NEAR(session->player->body.position.z, 1.0f, 1e-5f);
}

TEST_F(LoopBrowserTest, TheFlashlightFloorsLieAfterF060UpToF110) {
  // The order is that of play, not of the numbers: f050 counts because its second pass follows
  // f060. Only the name is looked at, so the pass makes no difference.
  for (const char* floor : {"f050", "f070", "f110"}) EXPECT_TRUE(session->IsAfterFlashlightFloor(floor)) << floor;
  // f060 itself is left out because the flashlight is picked up there. An unknown name gives false
  // as well.
  for (const char* floor : {"f060", "f040", "f120", "f160", "ending", "nope"}) {
    EXPECT_FALSE(session->IsAfterFlashlightFloor(floor)) << floor;
  }
}

TEST_F(LoopBrowserTest, TheEndingDoorOpensOntoTheNightFromTier4WithoutSpeedrun) {
  // A tier forced from the environment would take the place of the one derived from the finishes,
  // and the cases below would no longer test it.
  if (game::Game::GamePlusTierOverride() >= 0) GTEST_SKIP() << "HV_GAMEPLUS_TIER is set";
  struct Case {
    std::uint32_t finishes;
    bool speedrun, suspended;
    bool opens;
  };
  // Four finishes are enough, three are not. The second and last cases have enough finishes but
  // stay shut, one for the speedrun and one for the suspended saves.
  const Case cases[] = {{4, false, false, true}, {4, true, false, false}, {3, false, false, false},
                        {5, false, true, false}};
  for (const Case& c : cases) {
    SetUp();
    session->SetGamePlus(true, true);
    session->finished = true;
    session->finishes = c.finishes;
    session->speedrun.SetMode(c.speedrun ? 2 : 0);
    session->savesSuspended = c.suspended;
    session->floors->SetFloorLevel("ending");
    EXPECT_EQ(session->OpenNightExitDoor(), c.opens) << c.finishes;
    // The timer doubles as the state: negative means no switch is under way, and zero or more
    // means the door has opened and time is running.
    EXPECT_EQ(session->endingNightDoorTime >= 0.0f, c.opens) << c.finishes;
  }
}

// A pick made just after the ending's door opened onto the night: the pick's
// reset runs, and the door's switch to the ending is dropped with it.
TEST_F(LoopBrowserTest, APickCancelsTheEndingDoorsSwitchToTheNight) {
  if (game::Game::GamePlusTierOverride() >= 0) GTEST_SKIP() << "HV_GAMEPLUS_TIER is set";
  session->SetGamePlus(true, true);
  session->finished = true;
  session->finishes = 4;
  PutAt(15);
  session->floors->SetFloorLevel("f160");
  // With the true end solved, the door of f160 leads to the ending, which the test needs for the
  // night door to open by itself.
  session->puzzles->cleared[game::Nazo::kTrueEnd] = true;
  session->floors->GoNextFloor(false);
  Tick();
  ASSERT_TRUE(session->floors->IsCurrentFloor("ending"));
  ASSERT_GE(session->endingNightDoorTime, 0.0f);
  // Some ticks pass so that the pick comes while the door's timer is running, before it has sent
  // the flow on.
  Tick(6);
  LogCapture log;
  ASSERT_TRUE(session->PickLoop(5));
  EXPECT_EQ(session->endingNightDoorTime, -1.0f);
  std::vector<int> ending;  // the ending's steps the flow was sent to
  for (int i = 0; i < 42; ++i) {
    Tick();
    const int step = session->steps->requestedStep;
    if (step >= 21 && step <= 28) ending.push_back(step);
  }
  // The streamed front() is evaluated only when the check fails, and in that case the vector holds
  // at least one step.
  EXPECT_TRUE(ending.empty()) << "first " << ending.front();
  EXPECT_TRUE(log.Contains("controller: ChangeGameStep(ResetGame)"));
  EXPECT_FALSE(log.Contains("controller: ChangeGameStep(GotoEnding)"));
  // The log is checked too, since a switch that came and went within one tick wouldn't show in
  // requestedStep.
  for (const std::string& line : log.LinesStartingWith("controller: step "))
    EXPECT_FALSE(line.ends_with("-> 21")) << line;
}

TEST_F(LoopBrowserTest, TheNightPicksDoorLeadsOntoTheStreet) {
  PutAt(15);
  ASSERT_TRUE(session->PickSurvivalNight());
  // The night has no table entry of its own: it borrows entry 1, and survivalStreetRequest tells
  // it from an ordinary pick of that entry.
  EXPECT_EQ(session->pickedEntry, 1);
  EXPECT_TRUE(session->survivalStreetRequest);
  session->pickFading = false;
  session->EnterPickedLoop();
  StartRoom({2, 0, 0}, {0, 0, 0});
  session->PlaceAtStartRoomDoor();
  EXPECT_NEAR(session->player->body.position.x, 0.0f, 1e-5f);  // turned only
  // Heading is atan2(x, z) of the direction to the door, so a door at +x gives a quarter turn,
  // about 1.571.
  EXPECT_NEAR(session->player->Heading(), std::atan2(2.0f, 0.0f), 1e-4f);
  // The pick counts as reached in its start room, as this door leads to the street and not to a
  // next floor.
  EXPECT_TRUE(session->pickReached);
  EXPECT_TRUE(session->OpenBrowserNightDoor());
  LogCapture log;
  // The open door runs on a timer. Within 67 ticks it has run out, gone back to -1 and sent the
  // flow to the ending step with the street flag set.
  Tick(67);
  EXPECT_EQ(session->browserNightDoorTime, -1.0f);
  EXPECT_FALSE(session->nightPick);
  EXPECT_TRUE(session->streetFromBrowser);
  EXPECT_EQ(session->floors->CurrentFloorName(), "ending");
  EXPECT_TRUE(log.Contains("controller: ChangeGameStep(GotoEnding)"));
}

TEST_F(LoopBrowserTest, TheTheaterStartsAnEntryWhileItPlays) {
  // Outside the theater the call does nothing, so pickedEntry keeps its -1.
  session->EnterTheaterLoop(12);
  EXPECT_EQ(session->pickedEntry, -1);
  session->theaterPlaying = true;
  LogCapture log;
  session->EnterTheaterLoop(12);
  EXPECT_EQ(session->pickedEntry, 12);
  EXPECT_TRUE(session->savesSuspended);
  EXPECT_TRUE(session->entryPending);
  // Entry 12 is f100, entered from f090. The theater skips the fade but prepares the same state as
  // a pick: saves suspended, entry pending and the earlier puzzles solved.
  EXPECT_EQ(session->floors->CurrentFloorName(), "f090");
  EXPECT_TRUE(session->puzzles->cleared[game::Nazo::kHello]);
  EXPECT_TRUE(log.Contains("theater: entering f100 (pass 1) from the start room on f090"));
}

}  // namespace
}  // namespace hv::test
