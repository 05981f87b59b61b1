// The wave's task on the test street's night, with the recording game audio
// and the street house present or absent: each kind's things placed (and the
// warning when nothing can be), the reach and the hold-to-use with its
// refusals, each kind's own progress, the rewards and pickups given once, the
// task dropped with its sounds faded, the lanterns a shot breaks, and the
// questions the night and the street ask.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "game/session/street_house.h"
#include "game/survival/places/task_places.h"
#include "game/survival/survival_night.h"
#include "game/survival/tasks/survival_tasks.h"
#include "input/state/input_state.h"
#include "render/models/model_cache.h"
#include "render/scene/camera.h"
#include "support/common/log_capture.h"
#include "support/survival/night_street.h"

namespace hv::game {
namespace {

constexpr float kTick = 0.125f;  // exact in binary: holds add up without rounding
// Sound set numbers the tests hand to SoundsOfSet, to pick one effect out of the sounds the night
// has gathered.
constexpr std::uint8_t kPipeHitSet = 6, kPieceSet = 7, kBreakSet = 12, kEnemySet = 16, kBounceSet = 17,
                       kPhantomSet = 19;

// A vertical quad from (x0, z0) to (x1, z1) between heights 0 and 3, both
// windings so that its either side is a front.
void AppendUpright(std::vector<GeomTriangle>& out, float x0, float z0, float x1, float z1) {
  // Corners a and b lie on the ground and c and d 3 m above them. The first two triangles cover
  // the quad in one winding and the last two repeat them reversed, so a ray from either side meets
  // a front face.
  const glm::vec3 a{x0, 0.0f, z0}, b{x1, 0.0f, z1}, c{x1, 3.0f, z1}, d{x0, 3.0f, z0};
  out.push_back({a, b, c});
  out.push_back({a, c, d});
  out.push_back({a, c, b});
  out.push_back({a, d, c});
}

// Horizontal distance with the height left out, so a pickup that lies higher or lower than the
// spot asked about still measures right.
float Flat(const glm::vec3& a, const glm::vec3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

using test::PartlySilentAudio;

class TasksTest : public ::testing::Test {
 protected:
  // Starts a real night and then overwrites what the tests measure. Enemies, pickups and sounds
  // are emptied so that later counts hold just what a test caused. Wave 40 is built into the
  // expectations: it gives the 20 * 40 = 800 part of the rewards and the number in the log lines.
  // The player stands at z 100, where many of the tests place their things 10 m further on.
  TasksTest() {
    night.Start(0, 1, NightStart::FirstWave);
    night.enemies.clear();
    night.pickups.clear();
    night.enemySounds.clear();
    night.wave = 40;
    night.waveState = WaveState::Fighting;
    night.north = 189.0f;
    night.blackoutClock = -1.0f;
    night.enemiesLeft = 10;
    night.fear = 0.0f;
    night.lateNight = 0.0f;
    House(false);
    Stand({0.0f, 0.0f, 100.0f});
  }
  // Gives the game its own audio back before the members go. silentAudio is declared last and so
  // is destroyed first, while the game inside street still lives; a test that stopped early on a
  // failed ASSERT would otherwise leave the game pointing at a destroyed object.
  ~TasksTest() override { game.SetAudio(&street.audio); }
  // The street house standing (built) or not.
  void House(bool stands) {
    if (!game.streetHouse) House(true);
    game.streetHouse->built = stands;
  }
  void Stand(const glm::vec3& feet) {
    // The position is written again after the warp so that the body is at exactly these feet, even
    // in mid-air or below the ground, as the reach and no-place cases need.
    game.player->Warp(feet, 0.0f);
    game.player->body.position = feet;
  }
  void StartTask(TaskKind kind) {
    // Start takes no argument: the kind has to be in the night before the call.
    night.taskKind = static_cast<std::uint8_t>(kind);
    night.tasks.Start();
  }
  // A running task of `kind` with its things, none taken.
  SurvivalTask& Place(TaskKind kind, std::vector<glm::vec3> things, glm::vec3 facing = {0.0f, 0.0f, 1.0f}) {
    SurvivalTask& t = night.tasks.task;
    t = SurvivalTask{};
    t.kind = kind;
    t.things = std::move(things);
    // Sized from t.things, because the parameter has been moved from by now.
    t.taken.assign(t.things.size(), false);
    t.facing = facing;
    return t;
  }
  // Updates the tasks alone, not the night around them, so enemies, waves and the HUD stand still
  // while the hold and the clocks advance by 0.125 s a tick.
  void Tick(bool use, int ticks = 1) {
    for (int i = 0; i < ticks; ++i) night.tasks.Update(kTick, use ? survival_button::kUse : 0u);
  }
  // Runs `f` and puts the night's generator back where it was: what a search
  // gives from the present state.
  template <class F>
  auto Peek(F f) {
    // A test can run the same search the task is about to run and learn its answer, because the
    // restored state makes the real call draw the same numbers again. The result is held by value,
    // so it outlives the restore.
    const std::uint32_t saved = night.rngState;
    auto result = f();
    night.rngState = saved;
    return result;
  }
  void Walls() {
    // Two uprights along the street 1.25 m and 1.75 m either side of the wall
    // search's ray origin (x -1.25): every wall ray hits nearer than 5 m.
    std::vector<GeomTriangle> tris;
    // From the origin at x -1.25 the upright at x 0 is 1.25 m away and the one at x -3 is 1.75 m
    // away.
    AppendUpright(tris, 0.0f, 10.0f, 0.0f, 200.0f);
    AppendUpright(tris, -3.0f, 10.0f, -3.0f, 200.0f);
    street.AddToCollision({}, tris, "uprights");
  }
  // The checks shared by the tests of a successful start: key, clock, untaken things, log line and
  // notice. A failed ASSERT in here leaves just this helper, and the calling test goes on.
  void ExpectAnnounced(const test::LogCapture& log, TaskKind kind) {
    const SurvivalTask& t = night.tasks.task;
    // Has to hold before front() is read below.
    ASSERT_FALSE(t.things.empty());
    const std::string key = SurvivalTasks::KeyOf(kind);
    EXPECT_EQ(night.tasks.key, key);
    EXPECT_EQ(night.tasks.clock, -2.6f);
    EXPECT_EQ(t.taken, std::vector<bool>(t.things.size(), false));
    const glm::vec3& f = t.things.front();
    EXPECT_TRUE(log.Contains(fmt::format("survival: wave 40's task {} ({} things, the first at {:.1f} {:.1f} {:.1f})", key,
                                         t.things.size(), f.x, f.y, f.z)))
        << log.Text();
    ASSERT_FALSE(night.notices.queue.empty());
    EXPECT_EQ(night.notices.queue.back().key, key);
    EXPECT_EQ(night.notices.queue.back().text, "");
    EXPECT_EQ(night.notices.queue.back().seconds, 6.0f);
    EXPECT_EQ(night.notices.queue.back().code, static_cast<std::int32_t>(kind));
    // The notices tell this task's progress from zero and its end once.
    EXPECT_EQ(night.notices.announcedTaskKey, key);
    EXPECT_EQ(night.notices.lastProgress, 0);
    EXPECT_FALSE(night.notices.endAnnounced);
  }
  // Whether a pickup of `kind` was dropped around (x, z) of `at` (the drop
  // puts it 0.35 m off in a random direction).
  bool DroppedAt(std::uint8_t kind, const glm::vec3& at) const {
    // Tells whether there is such a pickup, not how many, so a test that cares about the number
    // also compares the size of night.pickups. The tolerance of 1 mm allows for the rounding of
    // the random direction's sine and cosine.
    return std::any_of(night.pickups.begin(), night.pickups.end(), [&](const Pickup& p) {
      return p.kind == kind && std::abs(Flat(p.position, at) - 0.35f) < 1e-3f;
    });
  }

  // Declared first because the references below are bound into it, and tasks in turn through
  // night; members are built in this order.
  test::NightStreet street;
  SurvivalNight& night = street.Night();
  Game& game = street.game;
  SurvivalTasks& tasks = night.tasks;
  PartlySilentAudio silentAudio;  // the night's audio where a test asks
};

// ---- the start

TEST_F(TasksTest, TheFuseGoesByADoorwayElseOnAWallElseOntoTheStreetsWall) {
  // In the order the ways are tried: each one is reached when those before it have failed.
  enum class Where { Doorway, Wall, Ground, Ahead };
  struct Case {
    const char* name;
    glm::vec3 feet;
    float north;
    bool uprights;  // no wall place anywhere
    Where where;
  };
  // With the street's end at 50 and the player at z 30, no doorway lies in
  // reach (the near one is within 10 m, the others past the end); 1.5 m
  // above the ground no free ground place is found.
  const Case cases[] = {
      {"a doorway 14..30 m away", {0.0f, 0.0f, 40.0f}, 189.0f, false, Where::Doorway},
      {"no doorway: a flat wall", {0.0f, 0.0f, 30.0f}, 50.0f, false, Where::Wall},
      {"no wall: free ground moved onto the street's wall", {0.0f, 0.0f, 30.0f}, 50.0f, true, Where::Ground},
      {"nothing: 18 m ahead moved onto the street's wall", {0.0f, 1.5f, 30.0f}, 50.0f, true, Where::Ahead},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The uprights stay in the street's collision once added, so the cases that need them come
    // after those that need a wall place to be found.
    if (c.uprights) Walls();
    Stand(c.feet);
    night.north = c.north;
    // Seeded again for each case, so a result does not depend on how many numbers the earlier
    // cases drew.
    night.rngState = 4242u;
    struct Found {
      Where where;
      glm::vec3 pos, facing;
    };
    const Found expected = Peek([&] {
      Found f{Where::Doorway, glm::vec3(0.0f), glm::vec3(0.0f, 0.0f, 1.0f)};
      // The searches are called in the task's own order on one running generator, since numbers
      // drawn by a search that fails would shift those of the next one.
      if (TaskPlaces(night, night.game).FindDoorwayPlace(f.pos, f.facing)) return f;
      f.where = Where::Wall;
      if (TaskPlaces(night, night.game).FindWallPlace(f.pos, f.facing)) return f;
      f.where = Where::Ground;
      if (!TaskPlaces(night, night.game).FindTaskPlace(f.pos, 14.0f, 28.0f, {})) {
        f.where = Where::Ahead;
        f.pos = c.feet + glm::vec3(0.0f, 0.0f, 18.0f);
      }
      // The line x -1.25 is halfway between the two wall positions: (5.6 - 8.1) / 2 = -1.25. A
      // point east of it goes to x 5.6 and faces -x, one west of it to x -8.1 and faces +x, so the
      // fuse looks back into the street.
      const bool east = f.pos.x > -1.25f;
      f.pos.x = east ? 5.6f : -8.1f;
      f.facing = {east ? -1.0f : 1.0f, 0.0f, 0.0f};
      // Measured after x has moved, since the ground at the wall can differ from that at the place
      // found. The probe starts 1 m above the old height and the fuse hangs 1.35 m over the ground
      // it meets.
      f.pos.y = night.GroundHeight({f.pos.x, f.pos.y + 1.0f, f.pos.z}, c.feet.y) + 1.35f;
      return f;
    });
    // Guards the case itself: if the street changed so that an earlier search succeeded, the
    // comparison below would still pass while testing a different way.
    ASSERT_EQ(expected.where, c.where) << "the fixture takes the case's way";
    test::LogCapture log;
    StartTask(TaskKind::Fuse);
    const SurvivalTask& t = tasks.task;
    EXPECT_EQ(t.kind, TaskKind::Fuse);
    ASSERT_EQ(t.things.size(), 1u);
    EXPECT_EQ(t.things[0], expected.pos);
    EXPECT_EQ(t.facing, expected.facing);
    // 18 m ahead of the player at z 30 is z 48; the move to the wall changes x and y and leaves z
    // alone.
    if (c.where == Where::Ahead) {
      EXPECT_EQ(t.things[0].z, 48.0f);
    }
    ExpectAnnounced(log, TaskKind::Fuse);
  }
}

// Tries the three ways a radio finds its spot in turn: a perch, a free ground place, and a point
// ahead that needs no search. Besides the place it checks that the noise loop starts at the radio
// and that its id is kept in the task for stopping later.
TEST_F(TasksTest, TheRadioStandsOnAPerchStrictly10To24mAwayElsePlacedElseAhead) {
  struct Case {
    const char* name;
    glm::vec3 feet;
    std::vector<glm::vec3> perches;
    std::vector<int> eligible;  // perches strictly 10..24 m away
    bool placed;                // else 14 m ahead
  };
  // In the first case the perches are 10, 15, 24 and about 5.8 m away. The two exactly on the
  // limits are refused, which leaves index 1. In the second they are 15 and about 20.1 m away, so
  // both stay in the draw.
  const Case cases[] = {
      {"one perch inside the band",
       {0.0f, 0.0f, 100.0f},
       {{0.0f, 0.0f, 110.0f}, {0.0f, 0.0f, 115.0f}, {0.0f, 0.0f, 124.0f}, {3.0f, 0.0f, 95.0f}},
       {1},
       false},
      {"two perches: the generator picks", {0.0f, 0.0f, 100.0f}, {{0.0f, 0.0f, 115.0f}, {-2.0f, 0.0f, 80.0f}}, {0, 1}, false},
      {"no perch: free ground", {0.0f, 0.0f, 100.0f}, {}, {}, true},
      {"nothing: 14 m ahead", {0.0f, 30.0f, 100.0f}, {}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stand(c.feet);
    night.perches = c.perches;
    // Set together with the list, so that the case's own perches are used, the empty list
    // included.
    night.perchesFound = true;
    night.rngState = 99u;
    // The last resort, 14 m along +z at the player's own height; the branches below replace it
    // where a perch or a ground place is expected.
    glm::vec3 expected = c.feet + glm::vec3(0.0f, 0.0f, 14.0f);
    if (!c.eligible.empty()) {
      // The pick must be the first number the start draws. It maps to floor(r * n): with two
      // perches 0.49 gives 0 and 0.5 gives 1, and the cap at n - 1 keeps a value of 1 inside the
      // list.
      const float r = Peek([&] { return night.NextRandom(); });
      const int n = static_cast<int>(c.eligible.size());
      expected = c.perches[static_cast<std::size_t>(
          c.eligible[static_cast<std::size_t>(std::min(n - 1, static_cast<int>(std::floor(r * float(n)))))])];
    } else if (c.placed) {
      // The search writes its find into expected, so it must succeed for the comparison below to
      // mean anything.
      ASSERT_TRUE(Peek([&] { return TaskPlaces(night, night.game).FindTaskPlace(expected, 10.0f, 24.0f, {}); }));
    }
    street.audio.calls.clear();
    test::LogCapture log;
    StartTask(TaskKind::Radio);
    const SurvivalTask& t = tasks.task;
    ASSERT_EQ(t.things.size(), 1u);
    EXPECT_EQ(t.things[0], expected);
    EXPECT_EQ(t.onPerch, !c.eligible.empty());
    // The radio faces the player, with the height difference dropped so that the facing stays
    // level.
    const glm::vec3 toward = glm::normalize(glm::vec3(c.feet.x - expected.x, 0.0f, c.feet.z - expected.z));
    EXPECT_NEAR(glm::distance(t.facing, toward), 0.0f, 1e-5f);
    const auto noise = street.audio.Starting("PostEvent Play_radio_noise_lp");
    ASSERT_EQ(noise.size(), 1u);
    EXPECT_EQ(noise[0], fmt::format("PostEvent Play_radio_noise_lp at ({:.2f} {:.2f} {:.2f})", expected.x, expected.y,
                                    expected.z));
    // The recording audio's counter stands one past the last id it gave, so this also shows the
    // noise to be the last sound posted.
    EXPECT_EQ(t.noiseSound, street.audio.nextId - 1);
    ExpectAnnounced(log, TaskKind::Radio);
  }
}

// The lower and upper limits for the pieces both rise by 3 m a piece, from 7..13 to 16..22, while
// the three lanterns share one band.
TEST_F(TasksTest, PiecesAndLanternsAreLooseThingsInTheirBands) {
  struct Case {
    TaskKind kind;
    std::vector<std::array<float, 2>> bands;
  };
  const Case cases[] = {
      {TaskKind::Fragments, {{7.0f, 13.0f}, {10.0f, 16.0f}, {13.0f, 19.0f}, {16.0f, 22.0f}}},
      {TaskKind::Lamps, {{8.0f, 26.0f}, {8.0f, 26.0f}, {8.0f, 26.0f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(SurvivalTasks::KeyOf(c.kind));
    night.rngState = 2024u;
    const std::vector<glm::vec3> expected = Peek([&] {
      std::vector<glm::vec3> placed;
      for (const auto& band : c.bands) {
        glm::vec3 p;
        // Places already found go into the next search, so the order of the bands matters: each
        // result depends on those before it.
        if (TaskPlaces(night, night.game).FindTaskPlace(p, band[0], band[1], placed)) placed.push_back(p);
      }
      return placed;
    });
    // A band without a place would be skipped in silence and leave a shorter list, so the full
    // count is asserted first.
    ASSERT_EQ(expected.size(), c.bands.size()) << "the test street has room for all";
    test::LogCapture log;
    StartTask(c.kind);
    EXPECT_EQ(tasks.task.things, expected);
    ExpectAnnounced(log, c.kind);
  }
}

// Fuse and radio are left out because their starts end in a point ahead of the player and so do
// not fail. For these two kinds a failed search leaves the kind at None, a single warning, and
// neither a notice nor the log line of a placed task.
TEST_F(TasksTest, NoPlaceForAnyThingWarnsAndLeavesTheWaveWithoutATask) {
  for (TaskKind kind : {TaskKind::Fragments, TaskKind::Lamps}) {
    SCOPED_TRACE(SurvivalTasks::KeyOf(kind));
    Stand({0.0f, 30.0f, 100.0f});  // no free ground this far above the street
    // Emptied so that the check below sees just what this start queued.
    night.notices.queue.clear();
    test::LogCapture log;
    StartTask(kind);
    EXPECT_EQ(tasks.task.kind, TaskKind::None);
    EXPECT_TRUE(tasks.task.things.empty());
    EXPECT_EQ(log.Lines("warn"), std::vector<std::string>{"survival: no place found for wave 40's task"});
    EXPECT_TRUE(night.notices.queue.empty());
    EXPECT_TRUE(log.LinesStartingWith("survival: wave 40's task").empty());
  }
}

// Runs both ways in one test. The street door starts open with 2 s on its clock and makes no
// sound; the house's door starts shut with 2.5 s and plays its opening, which the house tick test
// below follows further.
TEST_F(TasksTest, TheDoorIsTheHousesOwnWhenTheHouseStandsElseOnTheStreet) {
  // Without the house: free ground 16..26 m away, open, facing the player.
  night.rngState = 31u;
  glm::vec3 expected;
  ASSERT_TRUE(Peek([&] { return TaskPlaces(night, night.game).FindTaskPlace(expected, 16.0f, 26.0f, {}); }));
  {
    test::LogCapture log;
    StartTask(TaskKind::Door);
    const SurvivalTask& t = tasks.task;
    ASSERT_EQ(t.things, std::vector<glm::vec3>{expected});
    EXPECT_FALSE(t.houseDoor);
    EXPECT_EQ(t.doorClock, 2.0f);
    EXPECT_EQ(t.doorOpening, 1.0f);
    // From the door to the player's feet at (0, 0, 100), flattened: (-x, 0, 100 - z).
    EXPECT_NEAR(glm::distance(t.facing, glm::normalize(glm::vec3(-expected.x, 0.0f, 100.0f - expected.z))), 0.0f, 1e-5f);
    EXPECT_TRUE(street.audio.Starting("PostEvent Play_sfx_door_open_01").empty());
    ExpectAnnounced(log, TaskKind::Door);
  }

  // With the house: its door, shut, its opening sound played at it.
  House(true);
  test::LogCapture log;
  StartTask(TaskKind::Door);
  const SurvivalTask& t = tasks.task;
  // The door stands at z 21.5, but its ground height is probed at z 22.1, 0.6 m out along its
  // facing. That is also where enemies come out of the house, as the spawn test at the end
  // expects.
  const glm::vec3 door{-0.6f, night.GroundHeight({-0.6f, 2.0f, 22.1f}, 0.0f), 21.5f};
  ASSERT_EQ(t.things, std::vector<glm::vec3>{door});
  EXPECT_TRUE(t.houseDoor);
  EXPECT_EQ(t.facing, glm::vec3(0.0f, 0.0f, 1.0f));
  EXPECT_EQ(t.doorClock, 2.5f);
  EXPECT_EQ(t.doorOpening, 0.0f);
  EXPECT_EQ(street.audio.Starting("PostEvent Play_sfx_door_open_01"),
            std::vector<std::string>{
                fmt::format("PostEvent Play_sfx_door_open_01 at ({:.2f} {:.2f} {:.2f})", door.x, door.y, door.z)});
  ExpectAnnounced(log, TaskKind::Door);
}

TEST_F(TasksTest, ANewTaskClearsTheLastAndNoneStartsNothing) {
  Place(TaskKind::Lamps, {{0.0f, 0.0f, 110.0f}});
  // Starting None must drop the old task without announcing a new one, so the queue is emptied to
  // make any new notice stand out.
  night.notices.queue.clear();
  StartTask(TaskKind::None);
  EXPECT_EQ(tasks.task.kind, TaskKind::None);
  EXPECT_TRUE(tasks.lostNotice) << "the unfinished lamps were dropped";
  EXPECT_TRUE(night.notices.queue.empty());

  // A placed task shows none of the last one's counts.
  tasks.shownCount = {3, 3};
  StartTask(TaskKind::Lamps);
  ASSERT_EQ(tasks.task.kind, TaskKind::Lamps);
  EXPECT_EQ(tasks.shownCount, (std::array<std::int32_t, 2>{0, 0}));
}

// ---- every tick

TEST_F(TasksTest, PromptsAndTheHoldOnlyInReach) {
  struct Case {
    const char* name;
    TaskKind kind;
    glm::vec3 offset;  // of the player from the use point
    bool reach;
  };
  const Case cases[] = {
      {"fuse at 2.39 m", TaskKind::Fuse, {2.39f, 0.0f, 0.0f}, true},
      {"fuse at 2.41 m", TaskKind::Fuse, {2.41f, 0.0f, 0.0f}, false},
      {"fuse 2.59 m below", TaskKind::Fuse, {0.0f, -2.59f, 0.0f}, true},
      {"fuse 2.61 m below", TaskKind::Fuse, {0.0f, -2.61f, 0.0f}, false},
      {"radio at 1.79 m", TaskKind::Radio, {0.0f, 0.0f, 1.79f}, true},
      {"radio at 1.81 m", TaskKind::Radio, {0.0f, 0.0f, 1.81f}, false},
      {"door 1.79 m from its use point", TaskKind::Door, {1.79f, 0.0f, 0.0f}, true},
      {"door 1.81 m from its use point", TaskKind::Door, {1.81f, 0.0f, 0.0f}, false},
  };
  const glm::vec3 thing{0.0f, 2.0f, 110.0f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Place(c.kind, {thing});
    // A door is used from 0.9 m in front of it along its facing, here the default +z, so its reach
    // is measured from there and not from the door itself.
    const glm::vec3 use = c.kind == TaskKind::Door ? thing + glm::vec3(0.0f, 0.0f, 0.9f) : thing;
    Stand(use + c.offset);
    Tick(true);
    const char* prompt = c.kind == TaskKind::Fuse    ? "pc_survival_use_fuse"
                         : c.kind == TaskKind::Radio ? "pc_survival_use_radio"
                                                     : "pc_survival_use_door";
    // Seconds of hold for each kind. One tick gives the fuse 0.125 / 2.5 = 0.05 of its progress
    // and the door about 0.042.
    const float needed = c.kind == TaskKind::Fuse ? 2.5f : c.kind == TaskKind::Radio ? 1.5f : 3.0f;
    EXPECT_EQ(tasks.prompt, c.reach ? prompt : "");
    EXPECT_EQ(tasks.task.holdTime, c.reach ? kTick : 0.0f);
    EXPECT_FLOAT_EQ(tasks.progress, c.reach ? kTick / needed : 0.0f);
    ASSERT_EQ(tasks.marks.size(), 1u) << "marked in reach or not";
  }
}

// The hold falls by 0.25 s in a tick where it would have risen by 0.125, whether the key is up or
// the player has walked off. The prompt and the progress follow the reach, not the key, so
// stepping away blanks them while hold time is still left.
TEST_F(TasksTest, ReleasingOrLeavingDrainsTheHoldTwiceAsFast) {
  const glm::vec3 thing{0.0f, 0.0f, 110.0f};
  Place(TaskKind::Fuse, {thing});
  Stand(thing + glm::vec3(1.0f, 0.0f, 0.0f));
  Tick(true, 8);
  EXPECT_EQ(tasks.task.holdTime, 1.0f);
  Tick(false, 1);
  EXPECT_EQ(tasks.task.holdTime, 0.75f);
  EXPECT_EQ(tasks.prompt, "pc_survival_use_fuse") << "released in reach the prompt stays";
  // 0.75 s of the fuse's 2.5 s.
  EXPECT_FLOAT_EQ(tasks.progress, 0.3f);
  Stand(thing + glm::vec3(3.0f, 0.0f, 0.0f));
  Tick(true, 1);
  EXPECT_EQ(tasks.task.holdTime, 0.5f) << "out of reach holding counts for nothing";
  EXPECT_EQ(tasks.prompt, "");
  EXPECT_EQ(tasks.progress, 0.0f);
  // Three ticks would take 0.75 s off the remaining 0.5, so this also shows that the hold stops at
  // zero.
  Tick(true, 3);
  EXPECT_EQ(tasks.task.holdTime, 0.0f);
}

TEST_F(TasksTest, ABlowTakesASecondOffTheHoldNotBelowZero) {
  const glm::vec3 thing{0.0f, 0.0f, 110.0f};
  Place(TaskKind::Fuse, {thing});
  Stand(thing + glm::vec3(1.0f, 0.0f, 0.0f));
  // Health for three blows of 5, so that the player does not fall: a fallen player's hold is
  // refused for another reason.
  night.maxHp = night.hp = 100.0f;
  Tick(true, 12);
  ASSERT_EQ(tasks.task.holdTime, 1.5f);
  // 1.5 s less one leaves 0.5, and the second blow would reach -0.5 but stops at 0.
  night.HitPlayer(5.0f, thing, 0);
  EXPECT_EQ(tasks.task.holdTime, 0.5f);
  night.HitPlayer(5.0f, thing, 0);
  EXPECT_EQ(tasks.task.holdTime, 0.0f);
  Tick(true, 4);
  night.unhurt = true;
  night.HitPlayer(5.0f, thing, 0);
  EXPECT_EQ(tasks.task.holdTime, 0.5f) << "a blow that does not land leaves the hold";
  night.unhurt = false;
  EXPECT_GT(night.hp, 0.0f);
}

// Each of the first three cases switches on one refusal alone, so a lost check shows by name. A
// negative meleeTime means no shove or swing is under way, which is why the free case has -1 and
// not 0.
TEST_F(TasksTest, UseIsRefusedAfterAFallDuringAShoveOrSwingAndWhileReloading) {
  struct Case {
    const char* name;
    bool dead;
    float meleeTime, reloadTimer;
  };
  const Case cases[] = {{"fallen", true, -1.0f, 0.0f}, {"shove or swing", false, 0.1f, 0.0f},
                        {"reloading", false, -1.0f, 0.5f}, {"free", false, -1.0f, 0.0f}};
  const glm::vec3 thing{0.0f, 0.0f, 110.0f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Place(TaskKind::Fuse, {thing});
    Stand(thing + glm::vec3(1.0f, 0.0f, 0.0f));
    night.dead = c.dead;
    night.meleeTime = c.meleeTime;
    night.reloadTimer = c.reloadTimer;
    Tick(true, 4);
    const bool free = !c.dead && c.meleeTime < 0.0f && c.reloadTimer <= 0.0f;
    EXPECT_EQ(tasks.task.holdTime, free ? 0.5f : 0.0f);
  }
  night.dead = false;
}

// The one test here that goes through night.Update, so it covers the path the others skip: the key
// state from the acts into the task, and the prompt and progress back out to the HUD.
TEST_F(TasksTest, TheNightsTickHoldsUseAsThePlayerHoldsIt) {
  // The acts' held "use+" reaches the task through the night's own tick.
  const glm::vec3 thing{0.0f, 0.0f, 101.0f};
  night.waveState = WaveState::Countdown;  // held between waves: nothing clears the task
  night.Act("hold");
  Camera camera;
  camera.position = game.player->body.position + glm::vec3(0.0f, 1.6f, 0.0f);
  Place(TaskKind::Fuse, {thing});
  night.Update(kTick, InputState{}, camera);
  // Within reach but without use: the prompt shows before the first press and no time is counted.
  EXPECT_EQ(tasks.task.holdTime, 0.0f);
  EXPECT_EQ(night.hud.usePrompt, "pc_survival_use_fuse");
  // Stays down over the four updates below until "use-" lets go. They add 0.5 s, 0.2 of the fuse's
  // 2.5 s, and the one update after the release takes 0.25 off again.
  night.Act("use+");
  for (int i = 0; i < 4; ++i) night.Update(kTick, InputState{}, camera);
  EXPECT_EQ(tasks.task.holdTime, 0.5f);
  EXPECT_FLOAT_EQ(night.hud.useProgress, 0.2f);
  night.Act("use-");
  night.Update(kTick, InputState{}, camera);
  EXPECT_EQ(tasks.task.holdTime, 0.25f);
}

TEST_F(TasksTest, TheFuseIsDoneAfter2point5sHeldAndEndsTheBlackout) {
  const glm::vec3 thing{5.6f, 1.35f, 110.0f};
  Place(TaskKind::Fuse, {thing}, {-1.0f, 0.0f, 0.0f});
  Stand(thing + glm::vec3(-1.0f, -1.35f, 0.0f));
  night.blackoutLength = 900.0f;
  night.blackoutClock = 5.0f;  // the lights out for 5 s
  const std::int32_t score = night.score;
  test::LogCapture log;
  Tick(true, 19);
  EXPECT_FALSE(tasks.task.done);
  Tick(true, 1);
  EXPECT_TRUE(tasks.task.done);
  EXPECT_EQ(tasks.task.holdTime, 0.0f);
  // The blackout's length is cut to the time already passed, so it ends now instead of after 900
  // s.
  EXPECT_EQ(night.blackoutLength, 5.0f);
  EXPECT_EQ(night.score - score, 800 + 20 * 40);
  // The pickup falls 0.8 m along the fuse's facing, off the wall and into the street; the height
  // does not matter to DroppedAt.
  const glm::vec3 front{thing.x - 0.8f, 0.0f, thing.z};
  EXPECT_TRUE(DroppedAt(0, front));
  const auto bounce = test::SoundsOfSet(night, kBounceSet);
  ASSERT_EQ(bounce.size(), 1u);
  EXPECT_EQ(bounce[0].at, thing);
  EXPECT_EQ(bounce[0].scale, 1.6f);
  EXPECT_TRUE(log.Contains("survival: wave 40's task done (+1600)"));
  // Done, the counts show full and nothing more is given.
  tasks.shownCount = {0, 1};
  Tick(true, 30);
  EXPECT_EQ(tasks.shownCount[0], 1);
  EXPECT_EQ(night.score - score, 1600);
}

// The radio has two stages: 1.5 s of hold tunes it in, then the player has to stay near. How long
// depends on the voice: 15 s while it plays, 12 s once it has ended or if it never started.
TEST_F(TasksTest, TheRadioTunesInThenWantsListening) {
  struct Case {
    const char* name;
    std::uint32_t seed;
    std::int32_t surge, surgeAfter;
    bool heard;       // the voice starts
    bool voiceEnded;  // it stops before the listening is over
    int ticks;        // of listening to done
  };
  // The surge is raised to at least 6, not added to: 2 and 0 become 6, while 9 stays. At eight
  // ticks a second 120 ticks are 15 s and 96 are 12 s.
  const Case cases[] = {
      {"voice playing: 15 s", 3u, 2, 6, true, false, 120},
      {"voice over: 12 s", 4u, 9, 9, true, true, 96},
      {"voice not heard: 12 s", 5u, 0, 6, false, false, 96},
  };
  const glm::vec3 thing{0.0f, 0.0f, 110.0f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PartlySilentAudio& audio = silentAudio;
    // Emptied because the previous case may have left its voice on the silent list.
    audio.silent.clear();
    audio.calls.clear();
    game.SetAudio(&audio);
    // The voice follows from the wave and the night's seed: (40 + 3) % 6 = 1, and the seeds 4 and
    // 5 give 2 and 3, so each case hears another one.
    const char* voice = SurvivalTasks::kRadioVoices[(40u + c.seed) % 6u];
    if (!c.heard) audio.silent.insert(voice);
    night.nightSeed = c.seed;
    night.surgeSpawns = c.surge;
    Place(TaskKind::Radio, {thing});
    Stand(thing + glm::vec3(0.0f, 0.0f, 1.0f));
    test::LogCapture log;
    Tick(true, 11);
    EXPECT_FALSE(tasks.task.tunedIn);
    EXPECT_EQ(tasks.shownCount, (std::array<std::int32_t, 2>{0, 0}));
    Tick(true, 1);
    ASSERT_TRUE(tasks.task.tunedIn);
    EXPECT_EQ(night.surgeSpawns, c.surgeAfter);
    EXPECT_EQ(tasks.task.voiceSound != 0, c.heard);
    EXPECT_EQ(log.LinesStartingWith("survival: the radio tuned in"),
              std::vector<std::string>{fmt::format("survival: the radio tuned in ({}{})", voice, c.heard ? "" : ", not heard")});
    if (c.heard) {
      EXPECT_EQ(audio.Starting(std::string("PostEvent ") + voice),
                std::vector<std::string>{fmt::format("PostEvent {} at (0.00 0.00 110.00)", voice)});
    }
    // Ended before any listening counts, so the shorter time applies for the whole stage.
    if (c.voiceEnded) audio.stopped.insert(tasks.task.voiceSound);

    // Listening from farther than 4.5 m counts for nothing.
    Stand(thing + glm::vec3(0.0f, 0.0f, 4.6f));
    Tick(false, 8);
    EXPECT_EQ(tasks.task.listenTime, 0.0f);
    Stand(thing + glm::vec3(0.0f, 0.0f, 4.4f));
    // One tick short of the end. The shown percentage is rounded down, 119 / 120 giving 99 and 95
    // / 96 giving 98, so it does not reach 100 before the task is done.
    Tick(false, c.ticks - 1);
    EXPECT_FALSE(tasks.task.done);
    EXPECT_EQ(tasks.shownCount[1], 100);
    EXPECT_EQ(tasks.shownCount[0], static_cast<int>(std::floor(float(c.ticks - 1) / float(c.ticks) * 100.0f)));
    Tick(false, 1);
    EXPECT_TRUE(tasks.task.done);
    EXPECT_TRUE(tasks.task.offerEarned);
    // Put back here as well as in the fixture's destructor, so each case begins from the street's
    // own audio.
    game.SetAudio(&street.audio);
  }
}

TEST_F(TasksTest, AFallenPlayerListensToNothing) {
  const glm::vec3 thing{0.0f, 0.0f, 110.0f};
  Place(TaskKind::Radio, {thing});
  Stand(thing + glm::vec3(0.0f, 0.0f, 1.0f));
  Tick(true, 12);
  ASSERT_TRUE(tasks.task.tunedIn);
  Tick(false, 8);  // a second of listening before the fall
  EXPECT_EQ(tasks.task.listenTime, 1.0f);

  night.dead = true;
  // Above zero so that a completion, which lowers fear, would be noticed.
  night.fear = 0.5f;
  const std::int32_t done = night.tasksDone, score = night.score;
  const std::size_t pickups = night.pickups.size();
  test::LogCapture log;
  // 16.25 s beside a tuned-in radio. The time already listened neither grows nor drains, unlike a
  // hold.
  Tick(false, 130);  // past the 15 s a playing voice asks for
  EXPECT_EQ(tasks.task.listenTime, 1.0f);
  EXPECT_FALSE(tasks.task.done);
  EXPECT_FALSE(tasks.task.offerEarned);
  EXPECT_FALSE(tasks.doneNotice);
  EXPECT_EQ(night.tasksDone, done);
  EXPECT_EQ(night.score, score);
  EXPECT_EQ(night.pickups.size(), pickups);
  EXPECT_EQ(night.fear, 0.5f);
  EXPECT_TRUE(log.LinesStartingWith("survival: wave 40's task done").empty());
  night.dead = false;
}

// The steps share one running task, so the taken counts add up. The first three steps miss by
// distance, by height and by being dead; the next three take a piece each. A height of 1.3 m is
// still in reach and 1.5 m is not.
TEST_F(TasksTest, PiecesAreTakenWithin1mAndAllOfThemDoTheTask) {
  const std::vector<glm::vec3> pieces{
      {0.0f, 0.0f, 110.0f}, {3.0f, 0.0f, 115.0f}, {-3.0f, 0.0f, 120.0f}, {0.0f, 0.0f, 125.0f}};
  Place(TaskKind::Fragments, pieces);
  const std::int32_t score = night.score;
  test::LogCapture log;
  struct Step {
    const char* name;
    glm::vec3 feet;
    bool dead;
    int taken;  // pieces taken afterwards
  };
  const Step steps[] = {
      {"1.01 m off", pieces[0] + glm::vec3(1.01f, 0.0f, 0.0f), false, 0},
      {"1.5 m below", pieces[0] + glm::vec3(0.0f, -1.5f, 0.0f), false, 0},
      {"fallen on it", pieces[0], true, 0},
      {"0.99 m off", pieces[0] + glm::vec3(0.99f, 0.0f, 0.0f), false, 1},
      {"1.3 m above the second", pieces[1] + glm::vec3(0.0f, 1.3f, 0.0f), false, 2},
      {"the third", pieces[2], false, 3},
  };
  int takenBefore = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    Stand(s.feet);
    night.dead = s.dead;
    const float fear = night.fear;
    Tick(false);
    EXPECT_EQ(std::count(tasks.task.taken.begin(), tasks.task.taken.end(), true), s.taken);
    EXPECT_EQ(tasks.shownCount, (std::array<std::int32_t, 2>{s.taken, 4}));
    // The marks are made before the pieces are picked up in the same tick, so they lag one step:
    // after the first pickup there are still 4, after the second 3.
    EXPECT_EQ(tasks.marks.size(), static_cast<std::size_t>(4 - takenBefore)) << "marked, then taken";
    EXPECT_NEAR(night.fear - fear, s.taken > takenBefore ? 0.12f : 0.0f, 1e-6f) << "wave 40 takes the fear whole";
    takenBefore = s.taken;
  }
  night.dead = false;
  EXPECT_EQ(log.LinesStartingWith("survival: a piece"),
            (std::vector<std::string>{"survival: a piece of the photograph (1 of 4)",
                                      "survival: a piece of the photograph (2 of 4)",
                                      "survival: a piece of the photograph (3 of 4)"}));
  const auto piece = test::SoundsOfSet(night, kPieceSet);
  const auto phantom = test::SoundsOfSet(night, kPhantomSet);
  ASSERT_EQ(piece.size(), 3u);
  ASSERT_EQ(phantom.size(), 3u);
  EXPECT_EQ(piece[0].scale, 0.8f);
  EXPECT_EQ(phantom[0].gain, -8.0f);
  EXPECT_FALSE(tasks.task.done);

  // The last piece completes the task within the tick that takes it.
  Stand(pieces[3]);
  Tick(false);
  EXPECT_TRUE(tasks.task.done);
  EXPECT_TRUE(tasks.task.offerEarned);
  // Pieces pay a base of 1200 where the fuse pays 800; both add 20 a wave.
  EXPECT_EQ(night.score - score, 1200 + 20 * 40);
}

TEST_F(TasksTest, LanternsAllBrokenCompleteOnTheNextTickNotInTheShot) {
  Place(TaskKind::Lamps, {{0.0f, 0.0f, 110.0f}, {2.0f, 0.0f, 110.0f}, {-2.0f, 0.0f, 110.0f}});
  Tick(false);
  EXPECT_EQ(tasks.marks.size(), 3u);
  // The mark floats 0.75 m above the lantern's foot, apart from the 0.2 m glow that a shot has to
  // hit.
  EXPECT_EQ(tasks.marks[0], glm::vec3(0.0f, 0.75f, 110.0f));
  EXPECT_EQ(tasks.shownCount, (std::array<std::int32_t, 2>{0, 3}));
  for (float x : {0.0f, 2.0f, -2.0f})
    ASSERT_TRUE(night.tasks.BreakLantern({x, 0.2f, 100.0f}, {0.0f, 0.0f, 1.0f}, 50.0f));
  // A shot just marks its lantern as broken. The completion, with its score and its end of the
  // marks, waits for the next Update.
  EXPECT_FALSE(tasks.task.done);
  EXPECT_EQ(night.tasksDone, 0);
  Tick(false);
  EXPECT_TRUE(tasks.task.done);
  EXPECT_EQ(night.tasksDone, 1);
  EXPECT_TRUE(tasks.marks.empty());
}

// Follows one house door from start to end, so later numbers depend on the ticks before them. The
// player waits at z 30, well away from the use point at z 22.4, until the hold begins.
TEST_F(TasksTest, TheDoorIsHeld3sAndSendsAnEnemyEvery7sUntilDone) {
  House(true);
  // Set before the start, because the limit on extra enemies is reckoned from this size and not
  // from the 20 set further down.
  night.enemiesLeft = 10;  // the wave's size
  StartTask(TaskKind::Door);
  SurvivalTask& t = tasks.task;
  ASSERT_TRUE(t.houseDoor);
  Stand({-0.6f, 0.0f, 30.0f});

  // Shut at the start, it swings open at 1.3 toward 1.
  Tick(false, 8);
  // The opening closes on its target exponentially, so eight ticks come to the same as one step of
  // a second: 1 - exp(-1.3), about 0.73.
  EXPECT_NEAR(t.doorOpening, 1.0f - std::exp(-1.3f), 1e-5f);

  // The clock's first enemy at 2.5 s, then one every 7 s while to come plus
  // out stays below the wave's size plus 12.
  night.enemiesLeft = 20;
  // With the eight ticks above this makes 20, or 2.5 s. There 20 is below the limit of 22, so one
  // enemy is added and the clock is set to 7 s, which is 56 ticks.
  Tick(false, 12);  // 2.5 s in
  EXPECT_EQ(night.enemiesLeft, 21);
  EXPECT_EQ(t.doorClock, 7.0f);
  Tick(false, 56);
  EXPECT_EQ(night.enemiesLeft, 22);
  Tick(false, 56);
  EXPECT_EQ(night.enemiesLeft, 22) << "22 is the wave's 10 plus 12";

  // Held, the door closes toward 1 - 0.8 of the hold at 6.
  const glm::vec3 use = t.things[0] + 0.9f * t.facing;
  Stand(use);
  const float before = t.doorOpening;
  Tick(true);
  // After one tick of a 3 s hold the target is 1 - 0.8 * 0.0417, about 0.967, and the door covers
  // 1 - exp(-0.75), about 0.53, of the way there.
  const float target = 1.0f - 0.8f * (kTick / 3.0f);
  EXPECT_NEAR(t.doorOpening, before + (1.0f - std::exp(-kTick * 6.0f)) * (target - before), 1e-5f);
  const std::int32_t score = night.score;
  // High enough that the completion's 0.3 would pass 1, so the cap shows.
  const float shake = night.shake = 0.8f;
  // 23 ticks of hold, 2.875 s. The target is then about 0.233 and the door lags a little behind
  // it, hence the range from 0.2 to 0.3. The door closes fully just after the task is done.
  Tick(true, 22);
  EXPECT_FALSE(t.done);
  EXPECT_LT(t.doorOpening, 0.3f);
  EXPECT_GT(t.doorOpening, 0.2f);
  const float closing = t.doorOpening;
  Tick(true);
  ASSERT_TRUE(t.done);
  EXPECT_EQ(night.shake, std::min(shake + 0.3f, 1.0f));
  EXPECT_EQ(night.score - score, 1600);
  EXPECT_TRUE(DroppedAt(0, t.things[0] + 1.2f * t.facing));
  const auto hit = test::SoundsOfSet(night, kPipeHitSet);
  const auto bounce = test::SoundsOfSet(night, kBounceSet);
  ASSERT_EQ(hit.size(), 1u);
  ASSERT_EQ(bounce.size(), 1u);
  EXPECT_EQ(hit[0].gain, 4.0f);
  EXPECT_EQ(hit[0].scale, 0.8f);
  EXPECT_EQ(bounce[0].scale, 0.6f);
  // Done, it shuts at 16 and sends no more.
  EXPECT_NEAR(t.doorOpening, closing * std::exp(-kTick * 16.0f), 1e-5f);
  // Far below the limit, and the 80 ticks are 10 s, longer than the 7 s between enemies: a clock
  // still running would have added one.
  const std::int32_t left = night.enemiesLeft = 0;
  Tick(false, 80);
  EXPECT_EQ(night.enemiesLeft, left);
  EXPECT_LT(t.doorOpening, 1e-6f);
}

// Checks that a street door uses the same closing speed and target as the house's, starting from
// fully open.
TEST_F(TasksTest, ADoorOnTheStreetStartsOpenAndClosesAt6) {
  Place(TaskKind::Door, {{0.0f, 0.0f, 110.0f}}, {0.0f, 0.0f, -1.0f});
  SurvivalTask& t = tasks.task;
  // Time left on the clock, so that no enemy is sent in the one tick below.
  t.doorClock = 2.0f;
  // The door faces -z, so its use point is at z 109.1; the player is 1 m beyond it, within the 1.8
  // m reach.
  Stand({0.0f, 0.0f, 109.1f - 1.0f});
  Tick(true);
  const float target = 1.0f - 0.8f * (kTick / 3.0f);
  EXPECT_NEAR(t.doorOpening, 1.0f + (1.0f - std::exp(-kTick * 6.0f)) * (target - 1.0f), 1e-6f);
}

// ---- the end

TEST_F(TasksTest, CompletingGivesEachKindsRewardAndPickupsOnce) {
  struct Case {
    const char* name;
    TaskKind kind;
    std::int32_t flares, pouch;
    std::int32_t reward;
    std::vector<std::pair<std::uint8_t, glm::vec3>> drops;  // kind, offset from the thing
    bool offer;
  };
  const glm::vec3 thing{1.0f, 0.0f, 110.0f};
  const glm::vec3 facing{0.0f, 0.0f, -1.0f};
  // The radio's kind 4 pickup depends on the flares carried: with 1 it drops, with 2 it does not,
  // and with 2 and one rank of the pouch there is room again. The offsets set the radio's pickups
  // half a metre out on different sides.
  const Case cases[] = {
      {"fuse", TaskKind::Fuse, 0, 0, 1600, {{0, 0.8f * facing}}, false},
      {"radio, a flare short", TaskKind::Radio, 1, 0, 1600,
       {{0, {0.5f, 0.0f, 0.0f}}, {0, {-0.5f, 0.0f, 0.0f}}, {1, {0.0f, 0.0f, 0.5f}}, {4, {0.0f, 0.0f, -0.5f}}}, true},
      {"radio, flares full", TaskKind::Radio, 2, 0, 1600,
       {{0, {0.5f, 0.0f, 0.0f}}, {0, {-0.5f, 0.0f, 0.0f}}, {1, {0.0f, 0.0f, 0.5f}}}, true},
      {"radio, the pouch's room", TaskKind::Radio, 2, 1, 1600,
       {{0, {0.5f, 0.0f, 0.0f}}, {0, {-0.5f, 0.0f, 0.0f}}, {1, {0.0f, 0.0f, 0.5f}}, {4, {0.0f, 0.0f, -0.5f}}}, true},
      {"fragments", TaskKind::Fragments, 0, 0, 2000, {}, true},
      {"lamps", TaskKind::Lamps, 0, 0, 1600, {}, false},
      {"door", TaskKind::Door, 0, 0, 1600, {{0, 1.2f * facing}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Place(c.kind, {thing}, facing);
    night.pickups.clear();
    night.flares = c.flares;
    night.boonRanks[SurvivalTasks::kPouchBoon] = static_cast<std::uint8_t>(c.pouch);
    night.fear = 0.5f;
    const std::int32_t score = night.score, done = night.tasksDone, tolls = night.tollsScheduled;
    test::LogCapture log;
    night.tasks.Complete();
    // The second call must change nothing: the score, the task count, the toll, the fear and the
    // pickups below are each checked for a single step.
    night.tasks.Complete();
    EXPECT_EQ(night.score - score, c.reward);
    EXPECT_EQ(night.tasksDone - done, 1);
    EXPECT_EQ(night.tollsScheduled - tolls, 1);
    // 0.5 less 0.35. From 0.2, as at the end of the test, the same step would go below zero and
    // stops there.
    EXPECT_NEAR(night.fear, 0.15f, 1e-6f);
    EXPECT_TRUE(tasks.doneNotice);
    EXPECT_EQ(tasks.clock, 0.0f);
    EXPECT_EQ(tasks.task.offerEarned, c.offer);
    // The number is checked first, as DroppedAt would not notice a pickup too many.
    ASSERT_EQ(night.pickups.size(), c.drops.size());
    for (const auto& [kind, offset] : c.drops) EXPECT_TRUE(DroppedAt(kind, thing + offset)) << int(kind);
    EXPECT_EQ(log.LinesStartingWith("survival: wave 40's task done"),
              std::vector<std::string>{fmt::format("survival: wave 40's task done (+{})", c.reward)});
  }
  night.fear = 0.2f;
  Place(TaskKind::Lamps, {thing});
  night.tasks.Complete();
  EXPECT_EQ(night.fear, 0.0f) << "fear never below 0";
}

// Clearing ends a finished and an unfinished task alike, but only the unfinished one is marked
// failed, raises the lost notice and restarts the clock. The planted ids 41 and 42 tell the two
// fades apart: half a second for the noise and a second for the voice.
TEST_F(TasksTest, ClearingFadesTheRadiosSoundsAndFailsAnUnfinishedTask) {
  for (bool done : {false, true}) {
    SCOPED_TRACE(done ? "done" : "unfinished");
    SurvivalTask& t = Place(TaskKind::Radio, {{0.0f, 0.0f, 110.0f}});
    t.noiseSound = 41;
    t.voiceSound = 42;
    t.done = done;
    t.offerEarned = true;
    tasks.lostNotice = false;
    tasks.clock = 3.0f;
    tasks.prompt = "pc_survival_use_radio";
    tasks.marks = {{0.0f, 0.5f, 110.0f}};
    street.audio.calls.clear();
    night.tasks.Clear();
    EXPECT_EQ(street.audio.Starting("StopPlaying"), (std::vector<std::string>{"StopPlaying 41 0.50", "StopPlaying 42 1.00"}));
    EXPECT_EQ(t.noiseSound, 0);
    EXPECT_EQ(t.voiceSound, 0);
    // Read through a reference into the task itself, which shows that failed stays readable after
    // the kind has gone back to None.
    EXPECT_EQ(t.failed, !done);
    EXPECT_EQ(tasks.lostNotice, !done);
    EXPECT_EQ(tasks.clock, done ? 3.0f : 0.0f);
    EXPECT_EQ(t.kind, TaskKind::None);
    EXPECT_FALSE(t.offerEarned) << "the offer went with its wave";
    EXPECT_TRUE(t.things.empty());
    EXPECT_TRUE(t.taken.empty());
    EXPECT_TRUE(tasks.marks.empty());
    EXPECT_TRUE(tasks.prompt.empty());
  }
  // Nothing to drop: nothing failed.
  street.audio.calls.clear();
  tasks.lostNotice = false;
  night.tasks.Clear();
  EXPECT_FALSE(tasks.lostNotice);
  EXPECT_TRUE(street.audio.Starting("StopPlaying").empty());
}

// ---- shots

TEST_F(TasksTest, AShotBreaksTheNearestLanternOnItsRay) {
  struct Case {
    const char* name;
    glm::vec3 origin, direction;
    float maxDistance;
    bool firstBroken;  // before the shot
    int broken;        // -1 none
  };
  // The glow sits 0.2 m above each foot, so the level rays at that height pass through its centre.
  // A ray 0.19 m to the side hits and one 0.21 m off misses. Length is measured to the glow's
  // centre 10 m along, so 9.9 falls short although the 0.2 m around it begins at 9.8.
  const Case cases[] = {
      {"two on one line: the nearer", {0.0f, 0.2f, 100.0f}, {0.0f, 0.0f, 1.0f}, 50.0f, false, 0},
      {"from the far side", {0.0f, 0.2f, 130.0f}, {0.0f, 0.0f, -1.0f}, 50.0f, false, 1},
      {"a broken one lets the shot through", {0.0f, 0.2f, 100.0f}, {0.0f, 0.0f, 1.0f}, 50.0f, true, 1},
      {"both behind the origin", {0.0f, 0.2f, 130.0f}, {0.0f, 0.0f, 1.0f}, 50.0f, false, -1},
      {"beyond the shot's length", {0.0f, 0.2f, 100.0f}, {0.0f, 0.0f, 1.0f}, 9.9f, false, -1},
      {"0.19 m off the ray", {0.19f, 0.2f, 100.0f}, {0.0f, 0.0f, 1.0f}, 50.0f, false, 0},
      {"0.21 m off the ray", {0.21f, 0.2f, 100.0f}, {0.0f, 0.0f, 1.0f}, 50.0f, false, -1},
  };
  const std::vector<glm::vec3> lanterns{{0.0f, 0.0f, 110.0f}, {0.0f, 0.0f, 120.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SurvivalTask& t = Place(TaskKind::Lamps, lanterns);
    t.taken[0] = c.firstBroken;
    night.bits.clear();
    night.enemySounds.clear();
    // The next free id, kept to show that the bits take ids from here on.
    const std::int32_t id = night.nextId;
    test::LogCapture log;
    EXPECT_EQ(night.tasks.BreakLantern(c.origin, c.direction, c.maxDistance), c.broken >= 0);
    if (c.broken < 0) {
      EXPECT_EQ(t.taken[0], c.firstBroken);
      EXPECT_FALSE(t.taken[1]);
      EXPECT_TRUE(night.bits.empty());
      EXPECT_EQ(night.nextId, id);
      continue;
    }
    EXPECT_TRUE(t.taken[static_cast<std::size_t>(c.broken)]);
    // The farther lantern must survive a shot that broke the nearer one. When the second is the
    // one hit, the first was already broken and is not asked about.
    if (c.broken == 0) {
      EXPECT_FALSE(t.taken[1]);
    }
    const glm::vec3 glow = lanterns[static_cast<std::size_t>(c.broken)] + glm::vec3(0.0f, 0.2f, 0.0f);
    ASSERT_EQ(night.bits.size(), 18u);
    std::set<std::int32_t> ids;
    for (const Bit& b : night.bits) {
      EXPECT_EQ(b.kind, 4);
      EXPECT_EQ(b.position, glow);
      // The bits burst from the glow and have their floor at the lantern's foot, not at the
      // street's height looked up anew.
      EXPECT_NEAR(b.floor, glow.y - 0.2f, 1e-6f);
      EXPECT_GE(b.lifetime, 0.3f);
      EXPECT_LT(b.lifetime, 0.8f);
      EXPECT_GE(b.velocity.y, 2.4f);
      EXPECT_LE(std::abs(b.velocity.x), 2.0f);
      ids.insert(b.id);
    }
    // Eighteen different ids, the smallest being the old counter, which has moved on by 18: no two
    // bits share one.
    EXPECT_EQ(ids.size(), 18u);
    EXPECT_EQ(*ids.begin(), id);
    EXPECT_EQ(night.nextId, id + 18);
    const auto breaks = test::SoundsOfSet(night, kBreakSet);
    const auto cries = test::SoundsOfSet(night, kEnemySet);
    ASSERT_EQ(breaks.size(), 1u);
    ASSERT_EQ(cries.size(), 1u);
    EXPECT_EQ(breaks[0].at, glow);
    EXPECT_EQ(cries[0].gain, -6.0f);
    EXPECT_EQ(cries[0].scale, 1.3f);
    EXPECT_TRUE(log.Contains("survival: a hell lantern broken"));
  }
}

TEST_F(TasksTest, OnlyARunningLampsTaskHasLanternsToBreak) {
  Place(TaskKind::Fuse, {{0.0f, 0.0f, 110.0f}});
  EXPECT_FALSE(night.tasks.BreakLantern({0.0f, 0.2f, 100.0f}, {0.0f, 0.0f, 1.0f}, 50.0f));
  Place(TaskKind::Lamps, {{0.0f, 0.0f, 110.0f}}).done = true;
  EXPECT_FALSE(night.tasks.BreakLantern({0.0f, 0.2f, 100.0f}, {0.0f, 0.0f, 1.0f}, 50.0f));
  EXPECT_FALSE(tasks.task.taken[0]);
  // With the lantern model the glow sits 0.56 m up: a shot at 0.2 misses.
  static const ModelEntry lantern{};
  tasks.lanternModel = &lantern;
  Place(TaskKind::Lamps, {{0.0f, 0.0f, 110.0f}});
  EXPECT_FALSE(night.tasks.BreakLantern({0.0f, 0.2f, 100.0f}, {0.0f, 0.0f, 1.0f}, 50.0f));
  EXPECT_TRUE(night.tasks.BreakLantern({0.0f, 0.56f, 100.0f}, {0.0f, 0.0f, 1.0f}, 50.0f));
  tasks.lanternModel = nullptr;
}

// ---- queries

TEST_F(TasksTest, TheSharesOfTheLanternsDoneAndBurning) {
  struct Case {
    const char* name;
    TaskKind kind;
    std::vector<bool> taken;
    float done, burning;
  };
  const Case cases[] = {
      {"three burning", TaskKind::Lamps, {false, false, false}, 0.0f, 1.0f},
      {"one of three broken", TaskKind::Lamps, {true, false, false}, 1.0f / 3.0f, 2.0f / 3.0f},
      {"all broken", TaskKind::Lamps, {true, true, true}, 1.0f, 0.0f},
      {"lamps without things", TaskKind::Lamps, {}, 0.0f, 0.0f},
      {"another kind", TaskKind::Fragments, {true, false, false}, 0.0f, 0.0f},
      {"no task", TaskKind::None, {}, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Things are made to match the length of taken, so that the two lists stay in step as
    // elsewhere.
    SurvivalTask& t = Place(c.kind, std::vector<glm::vec3>(c.taken.size(), glm::vec3(0.0f, 0.0f, 110.0f)));
    t.taken = c.taken;
    EXPECT_FLOAT_EQ(night.tasks.DoneFraction(), c.done);
    EXPECT_FLOAT_EQ(night.tasks.BurningFraction(), c.burning);
  }
}

// The answer -1 means the night wants nothing of the door, as opposed to 0, which is shut. A night
// that is not running comes first, then a task at the house's own door, then the late night's
// share if above zero.
TEST_F(TasksTest, TheHouseDoorsOpeningTheNightWants) {
  struct Case {
    const char* name;
    bool running;
    TaskKind kind;
    bool houseDoor;
    float lateNight;
    float opening;
  };
  const Case cases[] = {
      {"no night runs, whatever the task", false, TaskKind::Door, true, 0.7f, -1.0f},
      {"a house-door task", true, TaskKind::Door, true, 0.7f, 0.3f},
      {"a street door: the late night", true, TaskKind::Door, false, 0.7f, 0.7f},
      {"no task: the late night", true, TaskKind::None, false, 0.25f, 0.25f},
      {"no task, no late night", true, TaskKind::Fuse, false, 0.0f, -1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SurvivalTask& t = Place(c.kind, {{-0.6f, 0.0f, 21.5f}});
    t.houseDoor = c.houseDoor;
    t.doorOpening = 0.3f;
    night.lateNight = c.lateNight;
    night.active = c.running;
    EXPECT_EQ(night.tasks.HouseDoorOpening(), c.opening);
  }
  night.active = true;
}

// The radio is lifted 0.48 m just when it stands on a carton: a radio task, not on a perch, with
// both models present. The other cases each take one of these away.
TEST_F(TasksTest, TheRadiosLiftAndTheLanternsHeightFollowTheModels) {
  static const ModelEntry radio{}, carton{}, lantern{};
  struct Case {
    const char* name;
    TaskKind kind;
    bool onPerch, radioModel, cartonModel;
    float lift;
  };
  const Case cases[] = {
      {"on its carton", TaskKind::Radio, false, true, true, 0.48f},
      {"on a perch", TaskKind::Radio, true, true, true, 0.0f},
      {"no carton model", TaskKind::Radio, false, true, false, 0.0f},
      {"no radio model", TaskKind::Radio, false, false, true, 0.0f},
      {"another kind", TaskKind::Door, false, true, true, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Place(c.kind, {{0.0f, 0.0f, 110.0f}}).onPerch = c.onPerch;
    tasks.radioModel = c.radioModel ? &radio : nullptr;
    tasks.cartonModel = c.cartonModel ? &carton : nullptr;
    EXPECT_EQ(tasks.RadioLift(), c.lift);
  }
  // Without its model the lantern's glow is at 0.2 m and with it at 0.56 m, the heights
  // BreakLantern aims for.
  EXPECT_EQ(tasks.LanternHeight(), 0.2f);
  tasks.lanternModel = &lantern;
  EXPECT_EQ(tasks.LanternHeight(), 0.56f);
  tasks.radioModel = tasks.cartonModel = tasks.lanternModel = nullptr;
}

// The return value is the chance and the argument receives the point. In the cases with a player
// too near, the point is still written while the chance is 0, so a caller has to go by the chance
// and not by a changed point.
TEST_F(TasksTest, EnemiesComeOutOfTheTasksDoorOrTheHousesInTheLateNight) {
  struct Case {
    const char* name;
    bool doorTask, done, house;
    float lateNight;
    glm::vec3 feet;
    float chance;
    glm::vec3 out;
  };
  const glm::vec3 houseOut{-0.6f, night.GroundHeight({-0.6f, 2.0f, 22.1f}, 0.0f), 22.1f};
  const glm::vec3 taskOut{0.0f, 0.0f, 109.4f};  // 0.6 m out along its facing (-z)
  // Distances run from the point where enemies appear, not from the door: 109.4 - 106.3 = 3.1 m
  // passes the 3 m limit of the task's door, and 26.2 - 22.1 = 4.1 m the 4 m limit of the house.
  // The late night counts from 0.5, and a done door task gives way to the house.
  const Case cases[] = {
      {"the door task, the player 3.1 m off", true, false, false, 0.0f, {0.0f, 0.0f, 106.3f}, 0.6f, taskOut},
      {"the door task, the player 2.9 m off", true, false, false, 0.0f, {0.0f, 0.0f, 106.5f}, 0.0f, taskOut},
      {"the late night at the house, 4.1 m off", false, false, true, 0.5f, {-0.6f, 0.0f, 26.2f}, 0.3f, houseOut},
      {"the late night at the house, 3.9 m off", false, false, true, 0.5f, {-0.6f, 0.0f, 26.0f}, 0.0f, houseOut},
      {"a done door task in the late night", true, true, true, 1.0f, {-0.6f, 0.0f, 40.0f}, 0.3f, houseOut},
      {"not late enough", false, false, true, 0.49f, {-0.6f, 0.0f, 40.0f}, 0.0f, glm::vec3(-9.0f)},
      {"no house", false, false, false, 1.0f, {-0.6f, 0.0f, 40.0f}, 0.0f, glm::vec3(-9.0f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.doorTask)
      Place(TaskKind::Door, {{0.0f, 0.0f, 110.0f}}, {0.0f, 0.0f, -1.0f}).done = c.done;
    else
      Place(TaskKind::None, {});
    House(c.house);
    night.lateNight = c.lateNight;
    Stand(c.feet);
    // A value no door has, so the last two cases can show that the point is left untouched when
    // there is no door to come out of.
    glm::vec3 out(-9.0f);
    EXPECT_FLOAT_EQ(night.tasks.DoorSpawnPoint(out), c.chance);
    EXPECT_NEAR(glm::distance(out, c.out), 0.0f, 1e-4f);
  }
}

}  // namespace
}  // namespace hv::game
