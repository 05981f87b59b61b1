/*
 * Takes a session's floor progress through chosen floors and checks what that changes in the
 * objects, puzzles, fade, lighting row and log. SetFloorLevel picks a floor by name, and
 * ApplyFloorSetup puts its settings in place. Ending a pass takes two calls in order: GoNextFloor
 * queues the move and ProcessPending carries it out. The index is the place in the floor list,
 * while loop counts the passes over a floor that repeats.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "flow_fixture.h"

namespace hv::test {
namespace {

using ::testing::ElementsAre;

class FloorTest : public FlowTest {
 protected:
  // Needs the session that the base fixture's SetUp starts, so call it from a test body and not
  // from a constructor.
  game::FloorProgress& floors() { return *session->floors; }
  // One pass ends and the next tick's floor work moves on.
  void NextPass() {
    floors().GoNextFloor(false);
    floors().ProcessPending();
  }
};

TEST_F(FloorTest, TheWalkingOrderAndTheSlotsBeyondIt) {
  EXPECT_EQ(floors().floors[1], "f010");
  EXPECT_EQ(floors().floors[2], "f005");
  EXPECT_EQ(floors().floors[6], "f060");
  EXPECT_EQ(floors().floors[7], "f050");
  EXPECT_EQ(floors().floors[15], "ending");
  EXPECT_EQ(floors().floors[30], "ERROR");

  floors().SetFloorLevel("f090");
  // An unknown name does more than fail: the index goes back to 0 and does not stay at f090.
  EXPECT_FALSE(floors().SetFloorLevel("f999"));
  EXPECT_EQ(floors().index, 0);
  // Names must match whole: "f00" is only the beginning of slot 0's "f000".
  EXPECT_FALSE(floors().IsCurrentFloor("f00"));

  floors().SetFloorName(30, "last");
  floors().SetFloorName(31, "beyond");
  floors().SetFloorName(-1, "before");
  EXPECT_EQ(floors().FindFloor("last"), -1);  // slot 30 is never found
  EXPECT_EQ(floors().FindFloor("beyond"), -1);
  // The index stops at both ends: a step back from 0 stays at 0, and 40 advances end at 30.
  floors().PreviousFloor();
  EXPECT_EQ(floors().index, 0);
  for (int i = 0; i < 40; ++i) floors().AdvanceIndex();
  EXPECT_EQ(floors().index, 30);
}

TEST_F(FloorTest, F050RepeatsUntilXMarkIsSolved) {
  floors().SetFloorLevel("f050");
  floors().ApplyFloorSetup();
  EXPECT_EQ(session->objects->ochoModes.back(), "Chase");
  NextPass();
  EXPECT_EQ(floors().CurrentFloorName(), "f050");
  EXPECT_EQ(floors().loop, 2);
  // The move applies the floor setup by itself, and the second pass over the same floor gets a
  // different mode.
  EXPECT_EQ(session->objects->ochoModes.back(), "KillChase");
  NextPass();
  EXPECT_EQ(floors().loop, 3);
  // Puzzle 0 is XMark. Once it is solved, the end of the pass leaves f050 and loop starts again at
  // 1.
  session->puzzles->SetSolved(0);
  NextPass();
  EXPECT_EQ(floors().CurrentFloorName(), "f070");
  EXPECT_EQ(floors().loop, 1);
}

TEST_F(FloorTest, F160RepeatsUntilTheTrueEnd) {
  floors().SetFloorLevel("f160");
  NextPass();
  NextPass();
  EXPECT_EQ(floors().CurrentFloorName(), "f160");
  EXPECT_EQ(floors().loop, 3);
  session->puzzles->SetSolved(4);
  NextPass();
  EXPECT_EQ(floors().CurrentFloorName(), "ending");
  EXPECT_FALSE(session->puzzles->voiceOn);
}

TEST_F(FloorTest, ArrivingOnF120ImpliesThreeSolvedPuzzlesWithoutTheSolveSound) {
  LogCapture log;
  floors().SetFloorLevel("f120");
  floors().ApplyFloorSetup();
  EXPECT_EQ(log.LinesStartingWith("floor: f120 implies"),
            (std::vector<std::string>{"floor: f120 implies XMark solved; it was not",
                                      "floor: f120 implies Hello solved; it was not",
                                      "floor: f120 implies Peephole solved; it was not"}));
  for (int k : {0, 1, 2}) EXPECT_TRUE(session->puzzles->cleared[k]) << k;
  // Puzzle 4, the one that ends the repeats of f160, is not among those f120 implies.
  EXPECT_FALSE(session->puzzles->cleared[4]);
  EXPECT_FALSE(session->puzzles->jinglePending);
  // A second setup finds them solved.
  floors().ApplyFloorSetup();
  EXPECT_EQ(log.LinesStartingWith("floor: f120 implies").size(), 3u);
}

TEST_F(FloorTest, FloorSetupRecords) {
  auto& objects = *session->objects;
  floors().SetFloorLevel("f080");
  floors().ApplyFloorSetup();
  EXPECT_EQ(objects.ochoModes.back(), "None");
  EXPECT_FALSE(objects.records[2].enabled);  // CeilLamp
  EXPECT_TRUE(objects.records[3].enabled);   // Freezer
  EXPECT_TRUE(objects.records[0].enabled);   // Baby
  // The freezer's motion (the ghost's logic plays its own motion beside it).
  const auto freezer = std::find_if(objects.motions.begin(), objects.motions.end(),
                                    [](const game::GameObjects::Motion& m) { return m.index == 3; });
  // The iterator is dereferenced below, so a missing motion has to end the test here.
  ASSERT_NE(freezer, objects.motions.end());
  EXPECT_EQ(freezer->name, "Freezer");
  EXPECT_FALSE(freezer->returnToIdle);
  EXPECT_FALSE(session->fade.mirror);
  EXPECT_EQ(session->lightingRow, 9);
  EXPECT_EQ(session->puzzles->words[1], 2u);  // Hello waits

  floors().SetFloorLevel("f090");
  floors().ApplyFloorSetup();
  EXPECT_EQ(objects.ochoModes.back(), "Warp");
  EXPECT_TRUE(session->fade.mirror);

  // The ending switches everything off and keeps the lighting row.
  floors().SetFloorLevel("ending");
  floors().ApplyFloorSetup();
  for (const auto& record : objects.records) EXPECT_FALSE(record.enabled) << record.name;
  EXPECT_EQ(session->lightingRow, 10);

  // f000 leaves the lamp as it is; a name without a record gets nothing.
  objects.records[2].enabled = true;
  // The ending switched the lamp off, so it was turned on by hand; if it is still on afterwards,
  // f000 did not switch it off.
  floors().SetFloorLevel("f000");
  floors().ApplyFloorSetup();
  EXPECT_TRUE(objects.records[2].enabled);
  EXPECT_EQ(session->lightingRow, 0);
  floors().SetFloorName(0, "x000");
  // The setup finds no record for "x000". The number of modes is compared because the last entry
  // would still be the one from f000.
  const auto modes = objects.ochoModes.size();
  floors().ApplyFloorSetup();
  EXPECT_EQ(objects.ochoModes.size(), modes);
}

TEST_F(FloorTest, GoNextFloorWithSaveKeepsTheFloorLeft) {
  floors().SetFloorLevel("f040");
  floors().GoNextFloor(true);
  EXPECT_EQ(floors().saveFloor, "f040");
  EXPECT_EQ(floors().CurrentFloorName(), "f040");  // the move waits for the next tick
  // Or-ed in, so work that is already queued stays queued.
  floors().pending |= game::FloorProgress::kPendingPlaceObjects;
  const int placements = session->objects->placements;
  floors().ProcessPending();
  EXPECT_EQ(floors().CurrentFloorName(), "f060");
  EXPECT_EQ(session->objects->placements, placements + 2);  // NextFloor's and the pending one
  EXPECT_EQ(floors().pending, 0u);
}

TEST_F(FloorTest, FeetBelowTheWorldSendKill) {
  session->player->Spawn(glm::mat4(1.0f));
  // Set after Spawn, which places the body itself. The heights -70.5 and -69 lie on either side of
  // the limit.
  session->player->body.position.y = -70.5f;
  floors().SetFloorLevel("f030");
  floors().Tick(1.0f / 60.0f);
  EXPECT_EQ(session->objects->ochoModes.back(), "Kill");
  // Emptied so that the next check sees only what the ending's tick sends, which must be nothing
  // even at this depth.
  session->objects->ochoModes.clear();
  floors().SetFloorLevel("ending");
  floors().Tick(1.0f / 60.0f);
  EXPECT_TRUE(session->objects->ochoModes.empty());
  floors().SetFloorLevel("f030");
  session->player->body.position.y = -69.0f;
  floors().Tick(1.0f / 60.0f);
  EXPECT_TRUE(session->objects->ochoModes.empty());
}

TEST_F(FloorTest, TheRandomSourceIsXorShift13_7_5) {
  // Any start but 0 will do: shifts and exclusive ors of 0 give 0 for ever.
  floors().randomState = 1;
  // 1 ^ 1<<13 = 0x2001; ^ >>7 = 0x2001 ^ 0x40 = 0x2041; ^ <<5 = 0x2041 ^ 0x40820 = 0x42861.
  EXPECT_EQ(floors().NextRandom(), 0x42861u);
  EXPECT_EQ(floors().randomState, 0x42861u);
}

TEST_F(FloorTest, OneSeedGivesTheSameF160EventsAtTheSameTicks) {
  RecordingAudio audio;
  session->SetAudio(&audio);
  floors().SetFloorLevel("f160");
  const auto run = [&](std::uint32_t seed) {
    // Only the random state and the recorded calls start afresh. The rest of the session carries
    // on from the run before, so equal lists also need that leftover state not to shift the
    // events.
    floors().randomState = seed;
    audio.calls.clear();
    std::vector<std::string> events;
    // 600000 ticks are 10000 seconds, so at the rate given below about five or six events are
    // expected and two is a cautious minimum.
    for (int tick = 0; tick < 600000; ++tick) {
      floors().Tick(1.0f / 60.0f);
      if (session->fade.frameOption >= 0) {
        events.push_back(std::to_string(tick) + " image " + std::to_string(session->fade.frameOption));
        // Back to -1, no image, so that one event is recorded at its own tick and not again at
        // every later one.
        session->fade.frameOption = -1;
      }
      if (!audio.calls.empty()) {
        // Keeps just the last call of a tick; the list is then emptied for the next tick.
        events.push_back(std::to_string(tick) + " " + audio.calls.back());
        audio.calls.clear();
      }
    }
    return events;
  };
  const std::vector<std::string> first = run(12345);
  EXPECT_GE(first.size(), 2u);  // about one event in 108000 ticks at 60 Hz
  EXPECT_EQ(run(12345), first);
  EXPECT_NE(run(777), first);
}

}  // namespace
}  // namespace hv::test
