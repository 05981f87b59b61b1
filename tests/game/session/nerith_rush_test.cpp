// The ghost date's way in: rushes counted over consecutive f160 loops, the
// input script's count, the wedding portrait found in the loaded stages, the
// view test, the zoom watch that requests the date, the deeper zoom it gives
// the player, the saves held while a date runs, and the hints: the room
// light's tint, the stings and the sad note after a quiet wait, the glint,
// the heartbeat and pink edges, and the hint sounds with and without music.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "core/math/light_color.h"
#include "game/date/date_music.h"
#include "game/date/date_synth.h"
#include "game/date/date_wave.h"
#include "game/session/floor_progress.h"
#include "game/session/game_steps.h"
#include "input/state/input_state.h"
#include "render/scene/camera.h"
#include "session_fixture.h"
#include "vfs/data_pack.h"
#include "vfs/data_pack_writer.h"

namespace hv::test {
namespace {

// Checks the session's path from counted rushes to a requested date, and the hints shown along the
// way. A rush on f160 raises the count and queues a sting; at three the glint is lit and the zoom
// watch may arm; ten seconds of held zoom set dateRequest. The tests mostly write the session's
// public fields and then step UpdateNerithPortraitZoom and UpdateNerithHints by hand, the watch
// before the hints, because the heartbeat and the pink edges follow the zoom time. Log lines,
// recorded audio calls and captions serve as evidence. Timing checks count fixed ticks summed in
// float, so they meet a limit on the same tick as the session.
constexpr float kTick = 1.0f / 60.0f;
constexpr const char* kPortraitName = "f160_qorvsb_hous001_ches001_0000";

// The portrait's point in its entity's frame when HV_NERITH_DATE_PORTRAIT is unset.
const glm::vec3 kOffset(0.0755f, 1.113f, -23.557f);

// Starts on f160, loop 1, at tier 4, with level eyes and a hint pack without music. Helpers put
// portraits and walls into the session at chosen places, so a test can talk in metres ahead of the
// eye.
class NerithRushTest : public SessionTest {
 protected:
  void SetUp() override {
    // Values from the developer's own environment would change the tier or move the portrait, so
    // both variables are cleared before the session starts.
    unsetenv("HV_GAMEPLUS_TIER");
    unsetenv("HV_NERITH_DATE_PORTRAIT");
    Mount();
    session = Started();
    session->SetAudio(&audio);
    // The hint stings read no music unless a test hands them a pack.
    session->nerithHintPack = &noMusic;
    // Tier 4 is the lowest at which rushes count, so tests that need the feature off step down
    // from here.
    SetTier(4);
    ASSERT_TRUE(session->floors->SetFloorLevel("f160"));
    session->floors->loop = 1;
    // The eye at 1.6 m looking along -z, level.
    session->player->eye = glm::vec3(0.0f, 1.6f, 0.0f);
    session->player->viewYaw = session->player->viewPitch = 0.0f;
  }
  // The finish count carries the tier, and the three flags put it in force. It can be called again
  // in mid-test to raise or lower the tier.
  void SetTier(int tier) {
    session->gamePlusChoice = session->gamePlusInForce = session->finished = true;
    session->finishes = static_cast<std::uint32_t>(tier);
  }
  // A stage whose portrait entities put their point (the offset applied to
  // their placement) at the given places; `turned` turns an entity half
  // round about y, so that its z axis points along -z.
  struct Portrait {
    std::string name = kPortraitName;
    glm::vec3 point{0.0f};
    bool turned = false;
  };
  // Writes a data set to bytes and loads it back, so the portrait is found through the same reader
  // as a real stage. Storing again under a label replaces the stage there, which lets a test move
  // the portrait by calling this once more.
  game::Stage& StorePortraits(const std::vector<Portrait>& portraits, const std::string& label = "current") {
    Zelk2Writer w;
    // Each portrait takes two addresses, the model at `next` and its transform at `next + 1`;
    // steps of 0x10 keep the pairs apart.
    std::uint64_t next = 0x100;
    for (const Portrait& p : portraits) {
      // A half turn about y negates x and z, so the offset has to be turned with the entity or its
      // point would land some 47 m away.
      const glm::vec3 offset = p.turned ? glm::vec3(-kOffset.x, kOffset.y, -kOffset.z) : kOffset;
      // Solves placement + offset = point. For a point at (0, 1.6, -2) the unturned entity stands
      // at (-0.0755, 0.487, 21.557).
      const glm::vec3 at = p.point - offset;
      Zelk2Entity& t = w.AddEntity("TransformEntity", next + 1);
      t.staticProperties.push_back(w.Vectors("transform_translation", {{at.x, at.y, at.z, 0}}));
      // Quaternions are stored as x, y, z, w: {0, 1, 0, 0} is the half turn about y and {0, 0, 0,
      // 1} no turn.
      t.staticProperties.push_back(
          w.Vectors("transform_rotation_quat", {p.turned ? std::array<float, 4>{0, 1, 0, 0} : std::array<float, 4>{0, 0, 0, 1}}));
      t.staticProperties.push_back(w.Vectors("transform_scale", {{1, 1, 1, 0}}));
      Zelk2Entity& e = w.AddEntity("StaticModel", next);
      e.staticProperties.push_back(w.Strings("name", {p.name}));
      e.staticProperties.push_back(w.Refs("transform", {next + 1}));
      next += 0x10;
    }
    auto set = std::make_shared<zelk2::DataSetFile>();
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(set->Load("hallway.zelk2", w.Write().bytes));
    game::Stage stage;
    stage.contents.push_back(game::BuildStageContent(set, "/Assets/hallway.fpk"));
    return Store(*session->stages, std::move(stage), label);
  }
  // A square wall across -z at `distance` ahead of the eye, facing the eye.
  void Wall(float distance) {
    const float z = -distance;
    // Two triangles make a quad 4 m wide and 3 m high. The eye at 1.6 m looks at its inside, so a
    // ray straight ahead cannot slip past an edge.
    wall_ = {{.p0 = {-2, 0, z}, .p1 = {2, 0, z}, .p2 = {2, 3, z}, .normal = {0, 0, 1}},
             {.p0 = {-2, 0, z}, .p1 = {2, 3, z}, .p2 = {-2, 3, z}, .normal = {0, 0, 1}}};
    game::CollisionMesh& mesh = session->walkCollision;
    // Cleared first, so a second call moves the wall and does not add another.
    mesh.Clear();
    // The list refers to the triangles by pointer, which is why they live in a member and not in a
    // local.
    const game::CollisionMesh::TriangleList list{&wall_, mesh.AddSurface("hall|wall")};
    mesh.AppendTriangleLists({&list, 1});
    mesh.BuildGrid();
  }
  void NoWall() {
    session->walkCollision.Clear();
    session->walkCollision.BuildGrid();
  }
  // The portrait open (three rushes) and the zoom held, the portrait `d` ahead.
  void ReadyToZoom(float d) {
    // Leaves the armed flag and the zoom time alone. Tests use that to move the portrait farther
    // off under a zoom that is already running.
    session->nerithRushCount = 3;
    StorePortraits({{.point = session->player->eye + glm::vec3(0, 0, -d)}});
    Hold(true);
  }
  // Replaces the whole held mask, so any other button set before is let go.
  void Hold(bool on) { session->tickInput.held = on ? game_button::kZoom : 0u; }
  // Ticks of the zoom watch; the answer of the last one.
  bool Watch(int ticks = 1) {
    bool held = false;
    for (int i = 0; i < ticks; ++i) held = session->UpdateNerithPortraitZoom(kTick);
    return held;
  }
  // Ticks of kTick summed in float as the watch sums them, until `seconds`.
  static int TicksToReach(float seconds) {
    int ticks = 0;
    for (float t = 0.0f; t < seconds; t += kTick) ++ticks;
    return ticks;
  }
  // Goes through the floor progress, so the session's own handling of a floor change runs with it.
  void NextFloor() {
    session->floors->GoNextFloor(false);
    session->floors->ProcessPending();
  }
  // Ticks of the zoom watch and the hints, in the game tick's order.
  void Both(int ticks = 1) {
    for (int i = 0; i < ticks; ++i) {
      session->UpdateNerithPortraitZoom(kTick);
      session->UpdateNerithHints(kTick);
    }
  }
  void Hints(int ticks = 1) {
    for (int i = 0; i < ticks; ++i) session->UpdateNerithHints(kTick);
  }
  // The hallway in play and quiet: step 15, no dash, no demo, no date.
  void Quiet() {
    session->steps->currentStep = 15;
    session->ocho.state = game::OchoLogic::kNone;
    session->soundHeld = false;
  }
  // Counts lines, not occurrences, over everything logged since the fixture was made.
  int Count(std::string_view part) const {
    int n = 0;
    for (const std::string& line : log.Texts()) n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
  }

  // Declared first, so it already listens while the session starts and is destroyed last.
  LogCapture log;
  DataPack noMusic;
  RecordingAudio audio;
  // Declared after the pack and the audio it points to. Members are destroyed in reverse order, so
  // both outlive it.
  std::unique_ptr<game::Game> session;
  std::vector<game::CollisionMesh::Triangle> wall_;
};

TEST_F(NerithRushTest, RushesCountOncePerF160LoopFromTierFour) {
  struct Case {
    const char* what;
    int tier;
    const char* floor;
    int loop;
    int startCount;
    bool glintLit;
    // Noted in order within one loop; the second of a pair shows what a repeat does.
    std::vector<const char*> rushes;
    int count;
    std::vector<const char*> lines;
    int pendingSound;  // the sting queued by the hint (0: none)
  };
  const Case cases[] = {
      {"below tier 4", 3, "f160", 1, 0, false, {"dash"}, 0, {}, 0},
      {"off f160", 4, "f120", 1, 0, false, {"dash", "kill"}, 0, {}, 0},
      {"a first rush", 4, "f160", 2, 0, false, {"dash"}, 1, {"nerith date: rush 1/3 (dash on f160 loop 2)"}, 1},
      {"a second in the same loop",
       4,
       "f160",
       1,
       0,
       false,
       {"dash", "kill"},
       1,
       {"nerith date: rush 1/3 (dash on f160 loop 1)", "nerith date: kill in the same f160 loop, rush count stays 1/3"},
       1},
      {"the third opens the portrait",
       4,
       "f160",
       3,
       2,
       false,
       {"kill"},
       3,
       {"nerith date: rush 3/3 (kill on f160 loop 3)", "nerith date: hint glint lit on the portrait (rush 3/3)"},
       3},
      {"at 3, the glint out",
       4,
       "f160",
       4,
       3,
       false,
       {"dash"},
       3,
       {"nerith date: dash on f160, rush count stays 3/3 (the portrait is open)",
        "nerith date: hint glint lit on the portrait (rush 3/3)"},
       3},
      {"at 3, the glint lit",
       4,
       "f160",
       4,
       3,
       true,
       {"dash"},
       3,
       {"nerith date: dash on f160, rush count stays 3/3 (the portrait is open)"},
       0},
  };
  for (const Case& c : cases) {
    LogCapture caseLog;
    SetTier(c.tier);
    ASSERT_TRUE(session->floors->SetFloorLevel(c.floor));
    session->floors->loop = c.loop;
    session->nerithRushCount = c.startCount;
    // Marks the loop as not yet counted. Left set by the case before, it would turn the first rush
    // here into a repeat.
    session->nerithRushCounted = false;
    session->nerithGlintLit = c.glintLit;
    session->nerithPendingSound = 0;
    for (const char* what : c.rushes) session->NoteNerithRush(what);
    EXPECT_EQ(session->nerithRushCount, c.count) << c.what;
    EXPECT_EQ(session->nerithPendingSound, c.pendingSound) << c.what;
    // The full list is compared, so an extra line fails as surely as a missing one. Reaching 3
    // must give the rush line first and the glint line after it.
    EXPECT_EQ(caseLog.LinesStartingWith("nerith date:"), std::vector<std::string>(c.lines.begin(), c.lines.end()))
        << c.what;
  }
}

TEST_F(NerithRushTest, OnlyConsecutiveF160LoopsKeepTheCount) {
  session->NoteNerithRush("dash");
  // A leftover zoom time, to show that a floor change clears it even when f160 follows f160.
  session->nerithPortraitZoomTime = 3.0f;
  // The floor progress repeats f160 while its last riddle is open.
  NextFloor();
  ASSERT_TRUE(session->floors->IsCurrentFloor("f160"));
  EXPECT_EQ(session->floors->loop, 2);
  EXPECT_EQ(session->nerithRushCount, 1);
  // The flag that limits a loop to one rush is cleared while the count stays, so the next loop can
  // add its own.
  EXPECT_FALSE(session->nerithRushCounted);
  EXPECT_EQ(session->nerithPortraitZoomTime, 0.0f);
  session->NoteNerithRush("kill");
  EXPECT_TRUE(log.Contains("nerith date: rush 2/3 (kill on f160 loop 2)"));
  // Loop 2 has already counted its kill, so this dash adds nothing; the third rush comes from loop
  // 3.
  session->NoteNerithRush("dash");
  NextFloor();
  session->NoteNerithRush("dash");
  EXPECT_EQ(session->nerithRushCount, 3);
  EXPECT_TRUE(session->nerithGlintLit);

  // Leaving f160: the glint fades with a sad note to follow, the count clears.
  session->nerithRushCounted = true;
  // Called directly, since leaving by way of the floor progress would need f160's last riddle
  // solved.
  session->NerithRushFloorChange("f160", "f170");
  EXPECT_TRUE(log.Contains("nerith date: hint glint and tint fade (NextFloor f160 -> f170), a sad note follows"));
  EXPECT_TRUE(log.Contains("nerith date: rush count cleared (f170 entered)"));
  EXPECT_FALSE(session->nerithGlintLit);
  // -1 stands for the sad note in the queue, 1 to 3 for the stings and 0 for nothing. The note
  // takes the place of a sting still waiting.
  EXPECT_EQ(session->nerithPendingSound, -1);
  EXPECT_EQ(session->nerithRushCount, 0);
  EXPECT_FALSE(session->nerithRushCounted);
  // With nothing counted no line is written.
  session->NerithRushFloorChange("f170", "f180");
  EXPECT_EQ(Count("rush count cleared"), 1);
}

// The argument is limited to 0..3 before anything else, so even the refusal for 7 at tier 3 speaks
// of 3. A hint is raised when the count goes up, or when 3 is set with the glint out; lowering the
// count stays silent.
TEST_F(NerithRushTest, TheInputScriptSetsTheCount) {
  struct Case {
    int tier;
    int startCount;
    bool glintLit;
    int argument;
    int count;
    const char* line;
    bool hint;
  };
  const Case cases[] = {
      {3, 1, false, 7, 1, "warn nerith date: snerithrushes 3 ignored below tier 4", false},
      {4, 0, false, 2, 2, "info nerith date: rush count set to 2/3 (input script)", true},
      {4, 3, false, 1, 1, "info nerith date: rush count set to 1/3 (input script)", false},
      {4, 3, false, 5, 3, "info nerith date: rush count set to 3/3 (input script)", true},
      {4, 3, true, 3, 3, "info nerith date: rush count set to 3/3 (input script)", false},
      {4, 2, false, -4, 0, "info nerith date: rush count set to 0/3 (input script)", false},
  };
  for (const Case& c : cases) {
    LogCapture caseLog;
    SetTier(c.tier);
    session->nerithRushCount = c.startCount;
    session->nerithGlintLit = c.glintLit;
    session->nerithPendingSound = 0;
    session->SetNerithRushes(c.argument);
    const std::string what = fmt::format("tier {} from {} with {}", c.tier, c.startCount, c.argument);
    EXPECT_EQ(session->nerithRushCount, c.count) << what;
    const std::vector<std::string> lines = caseLog.LevelLines();
    ASSERT_FALSE(lines.empty()) << what;
    // Just the first line is compared, because setting 3 can add the glint's own line after it.
    EXPECT_EQ(lines.front(), c.line) << what;
    EXPECT_EQ(session->nerithPendingSound != 0, c.hint) << what;
  }
}

TEST_F(NerithRushTest, ThePortraitNearestTheEyeInActiveStages) {
  const glm::vec3 eye = session->player->eye;
  StorePortraits({{.point = eye + glm::vec3(0, 0, -5)},
                  {.point = eye + glm::vec3(0, 0, -3)},
                  // A name shorter than the suffix never matches, however near.
                  {.name = "ches001_0000", .point = eye + glm::vec3(0, 0, -0.5f)}});
  game::Stage& next = StorePortraits({{.point = eye + glm::vec3(0, 0, -1)}}, "next");
  // The nearest portrait of all now stands in an inactive stage and must be passed over until the
  // stage is switched on.
  next.active = false;
  glm::vec3 at(0.0f), facing(0.0f);
  ASSERT_TRUE(session->NerithPortraitPosition(at, &facing));
  EXPECT_NEAR(glm::distance(at, eye + glm::vec3(0, 0, -3)), 0.0f, 1e-4f);
  EXPECT_NEAR(glm::distance(facing, glm::vec3(0, 0, 1)), 0.0f, 1e-5f) << "its z axis points at the eye";
  next.active = true;
  // The facing output is optional: null asks for the position alone.
  ASSERT_TRUE(session->NerithPortraitPosition(at, nullptr));
  EXPECT_NEAR(glm::distance(at, eye + glm::vec3(0, 0, -1)), 0.0f, 1e-4f);

  // A portrait turned away from the eye faces it all the same.
  StorePortraits({{.point = eye + glm::vec3(0, 0, -2), .turned = true}}, "next");
  ASSERT_TRUE(session->NerithPortraitPosition(at, &facing));
  EXPECT_NEAR(glm::distance(at, eye + glm::vec3(0, 0, -2)), 0.0f, 1e-4f);
  EXPECT_NEAR(glm::distance(facing, glm::vec3(0, 0, 1)), 0.0f, 1e-5f);

  // The exact suffix matches; no portrait at all finds nothing.
  StorePortraits({{.name = "qorvsb_hous001_ches001_0000", .point = eye + glm::vec3(0, 0, -4)}}, "next");
  // With its only rivals in an inactive stage, the portrait 4 m away must be found by its suffix
  // alone.
  session->stages->FindStage("current")->active = false;
  ASSERT_TRUE(session->NerithPortraitPosition(at, nullptr));
  EXPECT_NEAR(glm::distance(at, eye + glm::vec3(0, 0, -4)), 0.0f, 1e-4f);
  session->stages->FindStage("next")->active = false;
  EXPECT_FALSE(session->NerithPortraitPosition(at, &facing));
}

// Components are read from the left and reading ends at the first that is no number, so "x,2,3"
// keeps the whole default while "1,2" keeps just its z.
TEST_F(NerithRushTest, ThePortraitOffsetAndItsVariable) {
  struct Case {
    const char* text;
    glm::vec3 offset;
  };
  const Case cases[] = {
      {nullptr, kOffset},
      {"1,2", {1, 2, kOffset.z}},
      {"1,2,3", {1, 2, 3}},
      {"x,2,3", kOffset},
      {"", kOffset},
  };
  for (const Case& c : cases) {
    const glm::vec3 v = game::Game::ParseNerithPortraitOffset(c.text);
    EXPECT_EQ(v, c.offset) << (c.text ? c.text : "unset");
  }
  // Reads the variable that SetUp cleared, hence the default.
  EXPECT_EQ(game::Game::NerithPortraitOffset(), kOffset);
}

TEST_F(NerithRushTest, TheViewIsA16By9FrameAtTheZoomLimit) {
  // At 2 m the half-height at the zoom limit is 2 * 6.75 / focal length / 1.35.
  const float half = 2.0f * 6.75f / session->player->focalLength / 1.35f;
  const glm::vec3 eye = session->player->eye;
  struct Case {
    glm::vec3 point;
    // The share of the half-frame, measured from its centre, in which a point still counts as
    // seen. 0.61 of the half-width fails at 0.6 and passes at 0.8.
    float margin;
    bool in;
  };
  const Case cases[] = {
      {eye + glm::vec3(0, 0, -2), 0.6f, true},
      {eye + glm::vec3(0.59f * half * 16 / 9, 0, -2), 0.6f, true},
      {eye + glm::vec3(0.61f * half * 16 / 9, 0, -2), 0.6f, false},
      {eye + glm::vec3(-0.61f * half * 16 / 9, 0, -2), 0.8f, true},
      {eye + glm::vec3(0, 0.59f * half, -2), 0.6f, true},
      {eye + glm::vec3(0, -0.61f * half, -2), 0.6f, false},
      {eye + glm::vec3(0, 0, 2), 0.6f, false},      // behind the eye
      {eye + glm::vec3(0, 0, -100.5f), 0.6f, false},  // beyond the far distance
      {eye + glm::vec3(0, 0, -99.5f), 0.6f, true},
  };
  // The answers must not change with the current zoom. If the frame narrowed as the player zoomed
  // in, zooming could itself push the portrait out of view.
  for (const float zoom : {1.0f, 1.35f, 2.0f}) {
    session->player->zoom = zoom;
    for (const Case& c : cases) {
      EXPECT_EQ(session->NerithPortraitInView(c.point, c.margin), c.in)
          << "zoom " << zoom << " at " << c.point.x << " " << c.point.y << " " << c.point.z;
    }
  }
}

TEST_F(NerithRushTest, TheZoomArmsWithinRangeAndHoldsFurtherOnceArmed) {
  ReadyToZoom(3.6f);
  // 3.6 m is too far to arm and 3.4 m is near enough. Half a second of holding does not help, and
  // no time is counted.
  EXPECT_FALSE(Watch(30));
  EXPECT_FALSE(session->nerithZoomArmed);
  EXPECT_EQ(session->nerithPortraitZoomTime, 0.0f);

  ReadyToZoom(3.4f);
  EXPECT_TRUE(Watch());
  EXPECT_TRUE(session->nerithZoomArmed);
  EXPECT_TRUE(log.Contains("nerith date: portrait zoom armed (the wedding photo at 0.00 1.60 -3.40)"));
  // Armed, 3.5 m ahead and 0.7 of the half-width aside (3.7 m away) still count as seen.
  const float half = 3.5f * 6.75f / session->player->focalLength / 1.35f;
  StorePortraits({{.point = session->player->eye + glm::vec3(0.7f * half * 16 / 9, 0, -3.5f)}});
  // Once armed the limits are wider, up to 4 m and a larger share of the frame, so small movements
  // at the edge do not end the zoom.
  EXPECT_TRUE(Watch(60));
  EXPECT_EQ(session->nerithOutOfViewTime, 0.0f);
  EXPECT_EQ(Count("portrait zoom armed"), 1);
  // The same place does not arm an idle watch.
  Hold(false);
  Watch();
  // One tick to arm and 60 more make about 1.02 s, printed as 1.0.
  EXPECT_TRUE(log.Contains("nerith date: portrait zoom released after 1.0 s"));
  Hold(true);
  // The portrait has not moved, but a fresh zoom is held to the narrower limits again and stays
  // idle.
  EXPECT_FALSE(Watch(10));
  EXPECT_FALSE(session->nerithZoomArmed);
  // Beyond 4 m the armed zoom loses the portrait.
  ReadyToZoom(3.4f);
  EXPECT_TRUE(Watch());
  ReadyToZoom(4.1f);
  // Still true: a lost portrait first starts the out-of-view time, and the zoom goes on until that
  // runs out.
  EXPECT_TRUE(Watch());
  EXPECT_GT(session->nerithOutOfViewTime, 0.0f);
}

TEST_F(NerithRushTest, ShortLossesOfThePortraitKeepTheZoomCounting) {
  ReadyToZoom(2.0f);
  ASSERT_TRUE(Watch(60));
  const float before = session->nerithPortraitZoomTime;
  // A wall between for less than 0.3 s: the zoom and its time go on.
  Wall(1.0f);
  // 15 ticks are 0.25 s, inside the 0.3 s that a loss may last.
  EXPECT_TRUE(Watch(15));
  EXPECT_GT(session->nerithOutOfViewTime, 0.0f);
  NoWall();
  EXPECT_TRUE(Watch());
  EXPECT_EQ(session->nerithOutOfViewTime, 0.0f);
  // The 15 hidden ticks count towards the ten seconds as well as the one after them, hence 16.
  EXPECT_NEAR(session->nerithPortraitZoomTime, before + 16 * kTick, 1e-4f);
  // Looking away likewise.
  session->player->viewYaw = 1.5f;
  EXPECT_TRUE(Watch(15));
  session->player->viewYaw = 0.0f;
  // One tick of sight sets the loss back to zero. The two losses of 0.25 s would pass 0.3 s if
  // they were added up.
  EXPECT_TRUE(Watch());
  EXPECT_FALSE(log.Contains("left the view"));
  // A wall that stays: at 0.3 s the zoom ends.
  Wall(1.0f);
  const int ticks = TicksToReach(0.3f);
  EXPECT_TRUE(Watch(ticks - 1));
  // Taken one tick before the end, because the watch zeroes the time on the tick that logs it.
  const float held = session->nerithPortraitZoomTime;
  EXPECT_FALSE(Watch());
  EXPECT_TRUE(log.Contains(fmt::format("nerith date: portrait left the view after {:.1f} s", held))) << log.Text();
  EXPECT_FALSE(session->nerithZoomArmed);
  EXPECT_EQ(session->nerithPortraitZoomTime, 0.0f);
  EXPECT_EQ(session->nerithOutOfViewTime, 0.0f);
  // A wall in the way never arms the zoom.
  EXPECT_FALSE(Watch(10));

  // Within 0.1 m no ray is cast: a wall nearer than the portrait does not hide it.
  NoWall();
  ReadyToZoom(0.09f);
  // The wall stands at 0.005 m, between the eye and the portrait at 0.09 m, so a ray would hit it.
  Wall(0.005f);
  // The button has been down since the wall ended the last zoom, and the watch arms all the same:
  // losing the portrait does not demand a release first, unlike a date that has started.
  EXPECT_TRUE(Watch());
  EXPECT_TRUE(session->nerithZoomArmed);
}

TEST_F(NerithRushTest, ReleasingBeforeTenSecondsStartsNothing) {
  ReadyToZoom(2.0f);
  // 0.1 s short of the ten, so a limit that is slightly too low would show here as a date request.
  ASSERT_TRUE(Watch(TicksToReach(9.9f)));
  Hold(false);
  EXPECT_FALSE(Watch());
  EXPECT_TRUE(log.Contains("nerith date: portrait zoom released after 9.9 s"));
  EXPECT_FALSE(session->dateRequest.has_value());
  Hold(true);
  EXPECT_TRUE(Watch());
  // One tick's worth: the 9.9 s before the release are not carried over.
  EXPECT_FLOAT_EQ(session->nerithPortraitZoomTime, kTick);
  EXPECT_EQ(Count("portrait zoom armed"), 2);
}

TEST_F(NerithRushTest, TenSecondsOfZoomRequestTheDate) {
  ReadyToZoom(2.0f);
  // Puts hints in progress by hand, as the tests below let them arise by themselves, so that the
  // date's start has something to clear.
  session->nerithGlintLit = true;
  session->nerithHeartbeatId = 77;
  session->nerithHeartbeats = 9;
  session->nerithPinkEdge = 0.5f;
  const int ticks = TicksToReach(10.0f);
  // One tick short of ten seconds must still request nothing; the next tick does.
  ASSERT_TRUE(Watch(ticks - 1));
  EXPECT_FALSE(session->dateRequest.has_value());
  EXPECT_TRUE(Watch()) << "true on the tick that starts the date";
  EXPECT_EQ(session->dateRequest, std::optional<std::string>("the portrait zoom"));
  EXPECT_TRUE(log.Contains("nerith date: hint glint and tint fade (the date started)"));
  EXPECT_FALSE(log.Contains("a sad note follows"));
  EXPECT_TRUE(log.Contains("nerith date: portrait held 10 s, the date starts"));
  EXPECT_FALSE(session->nerithGlintLit);
  // The running heartbeat is stopped by its playing id with a 0.30 s fade, shorter than the 0.40 s
  // of an ordinary release.
  EXPECT_EQ(std::count(audio.calls.begin(), audio.calls.end(), "StopPlaying 77 0.30"), 1);
  EXPECT_EQ(session->nerithHeartbeatId, 0u);
  EXPECT_EQ(session->nerithHeartbeats, 0);
  EXPECT_EQ(session->nerithPinkEdge, 0.0f);
  EXPECT_FALSE(session->nerithZoomArmed);
  EXPECT_EQ(session->nerithPortraitZoomTime, 0.0f);

  // Kept held, the zoom does nothing more until it is let go.
  session->dateRequest.reset();
  // 11 s would be enough for another date, but the button must be let go once before the watch
  // arms again.
  EXPECT_FALSE(Watch(TicksToReach(11.0f)));
  EXPECT_FALSE(session->dateRequest.has_value());
  EXPECT_EQ(Count("portrait zoom armed"), 1);
  Hold(false);
  EXPECT_FALSE(Watch());
  EXPECT_FALSE(log.Contains("released after")) << "the zoom was not armed";
  Hold(true);
  EXPECT_TRUE(Watch());
  EXPECT_EQ(Count("portrait zoom armed"), 2);
}

TEST_F(NerithRushTest, TheWatchRestsWhenTheDateCannotOpen) {
  struct Case {
    const char* what;
    int tier;
    int rushes;
    const char* floor;
    bool dateRequested;
  };
  const Case cases[] = {
      {"tier 3", 3, 3, "f160", false},
      {"two rushes", 4, 2, "f160", false},
      {"another floor", 4, 3, "f120", false},
  };
  for (const Case& c : cases) {
    ReadyToZoom(2.0f);
    // Armed first, so that the checks below see a running zoom being cleared and not one that
    // never began.
    ASSERT_TRUE(Watch(5)) << c.what;
    SetTier(c.tier);
    session->nerithRushCount = c.rushes;
    ASSERT_TRUE(session->floors->SetFloorLevel(c.floor));
    EXPECT_FALSE(Watch()) << c.what;
    EXPECT_FALSE(session->nerithZoomArmed) << c.what;
    EXPECT_EQ(session->nerithPortraitZoomTime, 0.0f) << c.what;
    // Put back for the next case; ReadyToZoom restores the rush count itself.
    SetTier(4);
    ASSERT_TRUE(session->floors->SetFloorLevel("f160"));
  }
  // The zoom claimed by another input holder, or a puzzle's own zoom action, is no zoom.
  ReadyToZoom(2.0f);
  // The lock belongs to another holder of the button, so the watch treats the zoom as not held
  // although the input says it is.
  session->player->padLocks.Set('A', "Survival", 1);
  EXPECT_FALSE(Watch());
  session->player->padLocks.Clear('A', "Survival");
  // The portrait, the count and the button are all right here, so the puzzle's claim alone keeps
  // the watch idle.
  session->puzzles->actionArmed = true;
  EXPECT_FALSE(Watch());
  session->puzzles->actionArmed = false;
  EXPECT_TRUE(Watch());
}

// Runs whole session updates and not the watch alone, since the deeper zoom shows when the
// player's step takes up the watch's answer.
TEST_F(NerithRushTest, TheZoomGoesDeeperWhileHeldOnThePortrait) {
  session->player->Spawn(glm::mat4(1.0f));
  session->steps->currentStep = session->steps->requestedStep = 15;  // in play
  InputState zoom;
  zoom.held = game_button::kZoom;
  // One idle update settles the camera before the portrait is placed 2 m along its view.
  session->Update(kTick, {});
  const Camera camera = session->player->MakeCamera();
  session->nerithRushCount = 3;
  StorePortraits({{.point = camera.position + 2.0f * camera.Forward()}});
  // 120 ticks are 2 s, long enough for the zoom to reach its limit and far from the ten that would
  // start the date.
  for (int i = 0; i < 120; ++i) session->Update(kTick, zoom);
  EXPECT_TRUE(session->nerithZoomArmed);
  EXPECT_FLOAT_EQ(session->player->zoom, 2.0f);
  // Without the open portrait the zoom stops at 1.35.
  for (int i = 0; i < 60; ++i) session->Update(kTick, {});
  session->nerithRushCount = 2;
  for (int i = 0; i < 120; ++i) session->Update(kTick, zoom);
  EXPECT_FALSE(session->nerithZoomArmed);
  EXPECT_FLOAT_EQ(session->player->zoom, 1.35f);
}

TEST_F(NerithRushTest, SavesAreHeldWhileTheDateRuns) {
  session->SetDateRunning(true);
  // Both kinds of save are asked for, each logs that it is held, and the two are made good by a
  // single save at the end.
  session->RequestSave();
  session->SaveOptions();
  EXPECT_TRUE(log.Contains("save: held while the date runs"));
  EXPECT_TRUE(log.Contains("save: options save held while the date runs"));
  EXPECT_EQ(session->saveCount, 0);
  session->SetDateRunning(true);  // no change: nothing happens
  EXPECT_EQ(session->saveCount, 0);
  session->SetDateRunning(false);
  EXPECT_TRUE(log.Contains("save: the save held during the date is made now"));
  EXPECT_EQ(session->saveCount, 1) << "one save for both requests";
  // Nothing is held any more, so ending the date a second time must not save again.
  session->SetDateRunning(false);
  EXPECT_EQ(session->saveCount, 1);
  // An options save alone is made when the date ends.
  session->SetDateRunning(true);
  session->SaveOptions();
  session->SetDateRunning(false);
  EXPECT_EQ(session->saveCount, 2);
  // Still 1: the line belongs to a held RequestSave, and an options save on its own is made
  // without it.
  EXPECT_EQ(Count("the save held during the date is made now"), 1);
}

// ---------------------------------------------------------------------------
// The hints

float Lum(const glm::vec3& c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }

// The room light's colour from its temperature over a base colour, worked out apart from the
// session so that the tint can be checked against it.
glm::vec3 RoomColour(float kelvin, const glm::vec3& base) {
  Rgb c{};
  ColorFromTemperature(c, kelvin, 0.0f, 1.0f, Rgb{base.r, base.g, base.b});
  return {c[0], c[1], c[2]};
}

// The cases run in order and build on each other: their levels 0, 0, 1, 2, 3, 0 give no line for
// the first two and then "0 -> 1", "1 -> 2", "2 -> 3" and "3 -> 0".
TEST_F(NerithRushTest, TheTintFollowsTheRushCountAndKeepsTheRoomLightsBrightness) {
  struct Case {
    int tier;
    int rushes;
    bool glintLit;
    int level;
  };
  const Case cases[] = {{3, 2, false, 0}, {4, 0, false, 0}, {4, 1, false, 1},
                        {4, 2, false, 2}, {4, 3, true, 3},  {4, 3, false, 0}};
  session->playerParameters.temperature = 4200.0f;
  session->playerParameters.colorR = session->playerParameters.colorG = session->playerParameters.colorB = 1.0f;
  const glm::vec3 room = RoomColour(4200.0f, glm::vec3(1.0f));
  for (const Case& c : cases) {
    LogCapture caseLog;
    SetTier(c.tier);
    const int before = session->nerithTintLevel;
    session->nerithRushCount = c.rushes;
    // With three rushes the tint depends on the glint: level 3 while it is lit, none once it is
    // out.
    session->nerithGlintLit = c.glintLit;
    Hints();
    const std::string what = fmt::format("tier {} rushes {} glint {}", c.tier, c.rushes, c.glintLit);
    EXPECT_EQ(session->nerithTintLevel, c.level) << what;
    const glm::vec3 colour = session->nerithTintColour;
    if (c.level == 0) {
      EXPECT_EQ(colour, glm::vec3(1.0f)) << what;
    } else {
      // The tint changes the hue but not the luminance, so the room turns pinker without getting
      // darker.
      EXPECT_NEAR(Lum(room * colour), Lum(room), 1e-5f) << what;
    }
    const std::vector<std::string> lines = caseLog.LinesStartingWith("nerith date: hint light tint");
    if (before == c.level) {
      EXPECT_TRUE(lines.empty()) << what;
    } else {
      ASSERT_EQ(lines.size(), 1u) << what;
      EXPECT_EQ(lines[0], fmt::format("nerith date: hint light tint {} -> {} ({:.3f} {:.3f} {:.3f})", before, c.level,
                                      colour.r, colour.g, colour.b))
          << what;
    }
  }

  // Each level's colour is g · ((1 - e) + e · pink), brightness kept for rooms of any temperature.
  const std::array<float, 4> steps = game::Game::ParseNerithHintSteps(nullptr);
  EXPECT_EQ(steps, (std::array<float, 4>{0.0f, 0.15173602f, 0.45997757f, 0.88f}));
  const glm::vec3 pink = game::Game::ParseNerithHintPink(nullptr);
  EXPECT_EQ(pink, glm::vec3(1.0f, 0.42f, 0.7f));
  for (float kelvin : {1800.0f, 3000.0f, 6500.0f, 12000.0f}) {
    const glm::vec3 c = RoomColour(kelvin, glm::vec3(0.9f, 1.0f, 0.8f));
    EXPECT_EQ(game::Game::NerithTintColour(0, c, steps, pink), glm::vec3(1.0f));
    for (int level = 1; level <= 3; ++level) {
      const glm::vec3 tint = game::Game::NerithTintColour(level, c, steps, pink);
      const float e = steps[static_cast<std::size_t>(level)];
      // For level 3, e is 0.88: green is 0.12 + 0.88 * 0.42 = 0.4896 and blue 0.12 + 0.88 * 0.7 =
      // 0.736, with red at 1.
      const glm::vec3 m = (1.0f - e) + e * pink;
      // Ratios of channels cancel the brightness factor g, so the mix is checked here and the
      // brightness on its own below.
      EXPECT_NEAR(tint.g / tint.r, m.g / m.r, 1e-5f) << kelvin << " K level " << level;
      EXPECT_NEAR(tint.b / tint.r, m.b / m.r, 1e-5f) << kelvin << " K level " << level;
      // The tolerance is relative, because the rooms' luminance differs with their temperature.
      EXPECT_NEAR(Lum(c * tint), Lum(c), 1e-5f * Lum(c)) << kelvin << " K level " << level;
    }
    // The deeper the level, the pinker: less green against red.
    EXPECT_LT(game::Game::NerithTintColour(3, c, steps, pink).g / game::Game::NerithTintColour(3, c, steps, pink).r,
              game::Game::NerithTintColour(1, c, steps, pink).g / game::Game::NerithTintColour(1, c, steps, pink).r);
  }
}

// The values go to levels 1, 2 and 3. Level 0 stays 0, a fourth value is dropped, and from the
// first unreadable one onward the defaults stay, so the 0.9 in "0.2,x,0.9" is never used.
TEST_F(NerithRushTest, TheTintVariablesReplaceStepsAndPink) {
  struct Case {
    const char* text;
    std::array<float, 4> steps;
  };
  const Case cases[] = {
      {"0.3", {0.0f, 0.3f, 0.45997757f, 0.88f}},
      {"0.1,0.2,0.3,0.4", {0.0f, 0.1f, 0.2f, 0.3f}},
      {"0.25 0.5", {0.0f, 0.25f, 0.45997757f, 0.88f}},  // no comma: reading stops
      {"0.2,x,0.9", {0.0f, 0.2f, 0.45997757f, 0.88f}},
      {"pink", {0.0f, 0.15173602f, 0.45997757f, 0.88f}},
  };
  for (const Case& c : cases) EXPECT_EQ(game::Game::ParseNerithHintSteps(c.text), c.steps) << c.text;
  EXPECT_EQ(game::Game::ParseNerithHintPink("1,0.5,0.8"), glm::vec3(1.0f, 0.5f, 0.8f));
  EXPECT_EQ(game::Game::ParseNerithHintPink("0.9"), glm::vec3(0.9f, 0.42f, 0.7f));
}

TEST_F(NerithRushTest, AGameColouredRoomLightKeepsItsColour) {
  session->nerithRushCount = 1;
  // A room light the game has coloured itself must not be mixed with the pink.
  session->fade.handyColour = {1.0f, 0.2f, 0.2f};
  Hints();
  EXPECT_TRUE(log.Contains("nerith date: hint light tint steps aside for the game's own colour (1 0.2 0.2)"));
  EXPECT_TRUE(session->nerithTintAside);
  // The state is remembered, so more ticks in the same colour write no second line.
  Hints(3);
  EXPECT_EQ(Count("steps aside"), 1);
  session->fade.handyColour = {1.0f, 1.0f, 1.0f};
  Hints();
  EXPECT_TRUE(log.Contains("nerith date: hint light tint back (the game's light is white)"));
  EXPECT_FALSE(session->nerithTintAside);
  // At level 0 nothing is tinted, so nothing steps aside.
  session->nerithRushCount = 0;
  session->fade.handyColour = {0.5f, 0.5f, 1.0f};
  Hints();
  EXPECT_EQ(Count("steps aside"), 1);
}

TEST_F(NerithRushTest, EachStingWaitsForAQuietHallway) {
  session->soundCaptions.SetEnabled(true);
  Quiet();
  session->RaiseNerithRushHint(1);
  const int wait = TicksToReach(0.8f);
  // One tick short of the 0.8 s of quiet that a sting waits for.
  Hints(wait - 1);
  EXPECT_EQ(Count("hint sting"), 0);
  // Anything that makes the hallway busy starts the wait again.
  struct Blocker {
    const char* what;
    // std::function, since these setters capture the fixture.
    std::function<void()> set;
  };
  const Blocker blockers[] = {
      {"a dash", [&] { session->ocho.state = game::OchoLogic::kDash; }},
      {"another step", [&] { session->steps->currentStep = 14; }},
      {"the sound held", [&] { session->soundHeld = true; }},
  };
  for (const Blocker& b : blockers) {
    b.set();
    Hints();
    EXPECT_EQ(session->nerithPendingWait, 0.0f) << b.what;
    Quiet();
    // Again one tick short. Had the interruption merely paused the wait, the sting would have
    // played within these ticks.
    Hints(wait - 1);
    EXPECT_EQ(Count("hint sting"), 0) << b.what;
  }
  Hints();
  // Without music in the data pack the sting is silent, its caption still posted.
  EXPECT_TRUE(log.Contains("nerith date: hint sting 1/3 (the date's first notes, playing id 0)"));
  // The queue is emptied even though no sound came out; otherwise a session without music would
  // try again for ever.
  EXPECT_EQ(session->nerithPendingSound, 0);
  ASSERT_EQ(session->soundCaptions.ShownCaptions().size(), 1u);
  EXPECT_EQ(session->soundCaptions.ShownCaptions()[0].caption->eventId, 0xF47A89AEu);
  // The caption has no place in the world, in keeping with a sound played without a position.
  EXPECT_FALSE(session->soundCaptions.ShownCaptions()[0].place.valid);

  // The third rush lights the glint and queues the third sting.
  session->RaiseNerithRushHint(3);
  EXPECT_TRUE(log.Contains("nerith date: hint glint lit on the portrait (rush 3/3)"));
  Hints(wait);
  EXPECT_TRUE(log.Contains("nerith date: hint sting 3/3 (the date's first notes, playing id 0)"));
}

// A data pack whose "music" is a 3 s WAVE of a 330 Hz sine, stereo at 44100 Hz.
DataPack MusicPack() {
  game::NerithDatePcm pcm{2, 44100, {}};
  // 132300 frames, each written twice for left and right. The peak of 12000 leaves room below the
  // 16-bit limit of 32767, and 3 s cover the longest sting.
  for (int i = 0; i < 3 * 44100; ++i) {
    const auto v = static_cast<std::int16_t>(12000.0 * std::sin(2.0 * 3.14159265358979 * 330.0 * i / 44100.0));
    pcm.samples.push_back(v);
    pcm.samples.push_back(v);
  }
  DataPackWriter writer;
  std::string error;
  // Stored with its extension but asked for as plain "music" below.
  EXPECT_TRUE(writer.Add("music.wav", WriteWave(pcm), &error)) << error;
  return DataPack::Open(ArchiveSource::FromMemory(writer.Build(), "music.hvdp"), nullptr);
}

// The sounds lie in one array: the three stings at 0 to 2, the heartbeat at 3 and the sad note at
// 4. They are built once and then handed to the audio as whole WAVE files.
TEST_F(NerithRushTest, HintSoundsPlayAsStreamsWithTheirCaptions) {
  const DataPack pack = MusicPack();
  session->nerithHintPack = &pack;
  session->soundCaptions.SetEnabled(true);
  session->BuildNerithHintSounds();
  game::NerithDatePcm music;
  // Decodes 2.17 s, the length of the longest sting; the three are cut from the same opening.
  ASSERT_TRUE(game::DecodeDateMusic(pack, "music", music, 2.17f));
  const float lengths[3] = {1.05f, 1.79f, 2.17f};
  for (int k = 0; k < 3; ++k) {
    // The third argument grows with the rush: 0.28, 0.385, 0.49. Comparing bytes fails on any
    // change to length, level or synthesis.
    EXPECT_EQ(session->nerithHintSounds[static_cast<std::size_t>(k)],
              game::WriteWave(game::ClipDateSound(music, lengths[k], 0.28f + 0.105f * static_cast<float>(k), 0.45f)))
        << "sting " << k + 1;
  }
  EXPECT_EQ(session->nerithHintSounds[3], game::WriteWave(game::SynthHeartbeat(0.55f)));
  EXPECT_EQ(session->nerithHintSounds[4], game::WriteWave(game::SynthSadNote(0.4f)));

  // The first argument picks the kind: 0 a sting, 1 a heartbeat, 2 the sad note. For a sting the
  // second is its number counted from 1, so 2 plays entry 1 of the array.
  session->PlayNerithHint(0, 2);
  session->PlayNerithHint(1, 0);
  session->PlayNerithHint(1, 0);
  session->PlayNerithHint(2, 0);
  EXPECT_EQ(audio.Starting("PlayWav"),
            (std::vector<std::string>{fmt::format("PlayWav {} bytes", session->nerithHintSounds[1].size()),
                                      fmt::format("PlayWav {} bytes", session->nerithHintSounds[3].size()),
                                      fmt::format("PlayWav {} bytes", session->nerithHintSounds[3].size()),
                                      fmt::format("PlayWav {} bytes", session->nerithHintSounds[4].size())}));
  // Null places mean the sounds are not tied to any object in the world.
  for (game::GameObject place : audio.wavPlaces) EXPECT_EQ(place, nullptr);
  // The second heartbeat stops the first quickly.
  EXPECT_EQ(audio.Starting("StopPlaying"), std::vector<std::string>{"StopPlaying 2 0.05"});
  // Ids are handed out in order: sting 1, heartbeats 2 and 3, sad note 4. The later heartbeat is
  // the one to stop afterwards.
  EXPECT_EQ(session->nerithHeartbeatId, 3u);
  EXPECT_TRUE(log.Contains("nerith date: hint sting 2/3 (the date's first notes, playing id 1)"));
  EXPECT_TRUE(log.Contains("nerith date: hint heartbeat 0 at 0.0 s of the zoom (playing id 2)"));
  EXPECT_TRUE(log.Contains("nerith date: hint sad note (playing id 4)"));
  std::vector<std::uint32_t> captions;
  for (const auto& shown : session->soundCaptions.ShownCaptions()) captions.push_back(shown.caption->eventId);
  // Four sounds but three captions, as the repeated heartbeat does not add a second one.
  EXPECT_EQ(captions, (std::vector<std::uint32_t>{0xF47A89AE, 0xE1E78C4D, 0xC84124F3}));

  // Made once: a later pack is not read.
  const DataPack empty;
  session->nerithHintPack = &empty;
  session->BuildNerithHintSounds();
  EXPECT_FALSE(session->nerithHintSounds[0].empty());
}

TEST_F(NerithRushTest, WithoutMusicOrAudioTheHintsStillLogAndPostTheirCaptions) {
  // A number above 3 is brought down to the third sting.
  session->PlayNerithHint(0, 9);
  session->PlayNerithHint(1, 0);
  session->PlayNerithHint(2, 0);
  EXPECT_TRUE(log.Contains("nerith date: hint sting 3/3 (the date's first notes, playing id 0)"));
  // The silent sting took no id, so the heartbeat gets the first.
  EXPECT_TRUE(log.Contains("nerith date: hint heartbeat 0 at 0.0 s of the zoom (playing id 1)"));
  EXPECT_TRUE(log.Contains("nerith date: hint sad note (playing id 2)"));
  EXPECT_EQ(audio.Starting("PlayWav").size(), 2u) << "the heartbeat and the sad note play";

  // With no audio at all the hints must still run through, reporting id 0 and posting captions.
  session->SetAudio(nullptr);
  session->soundCaptions.SetEnabled(true);
  session->PlayNerithHint(1, 0);
  session->PlayNerithHint(2, 0);
  EXPECT_TRUE(log.Contains("nerith date: hint heartbeat 0 at 0.0 s of the zoom (playing id 0)"));
  EXPECT_TRUE(log.Contains("nerith date: hint sad note (playing id 0)"));
  EXPECT_EQ(session->soundCaptions.ShownCaptions().size(), 2u);
}

TEST_F(NerithRushTest, FadingTheGlintQueuesTheSadNoteOrDropsTheSting) {
  Quiet();
  // Lit and sad: the sad note follows after the quiet wait.
  session->RaiseNerithRushHint(3);
  session->FadeNerithGlint("NextFloor f160 -> f170", true);
  EXPECT_TRUE(log.Contains("nerith date: hint glint and tint fade (NextFloor f160 -> f170), a sad note follows"));
  EXPECT_EQ(session->nerithPendingSound, -1);
  Hints(TicksToReach(0.8f));
  EXPECT_TRUE(log.Contains("nerith date: hint sad note (playing id "));
  // Lit, not sad: the queued sting is dropped.
  session->RaiseNerithRushHint(3);
  session->FadeNerithGlint("new session", false);
  EXPECT_TRUE(log.Contains("nerith date: hint glint and tint fade (new session)"));
  EXPECT_EQ(session->nerithPendingSound, 0);
  // Out: only the drop.
  session->RaiseNerithRushHint(1);
  // Level 1 never lit the glint, so no fade line is written, yet the queued sting goes.
  session->FadeNerithGlint("the date started", false);
  EXPECT_EQ(session->nerithPendingSound, 0);
  EXPECT_EQ(Count("hint glint and tint fade"), 2);
  // Set by hand as a sting still waiting when the floor changes with the glint out.
  session->nerithPendingSound = 2;
  session->FadeNerithGlint("NextFloor f160 -> f170", true);
  EXPECT_EQ(session->nerithPendingSound, 2) << "a sad fade of an unlit glint keeps the sting";
}

TEST_F(NerithRushTest, TheGlintRisesOnTheOpenPortraitAndFallsWhenItFades) {
  const glm::vec3 point = session->player->eye + glm::vec3(0, 0, -2);
  StorePortraits({{.point = point}});
  glm::vec3 at(0.0f), facing(0.0f);
  float intensity = 0.0f;
  // Nothing has ticked yet, so the glint has neither a level nor a known place.
  EXPECT_FALSE(session->NerithHintGlint(at, facing, intensity));
  session->nerithRushCount = 3;
  session->nerithGlintLit = true;
  // Brackets the rise of 1.5 s: two ticks before its end the level is below 1, one tick after it
  // exactly 1, which leaves room for rounding in the sum.
  Hints(TicksToReach(1.5f) - 2);
  EXPECT_LT(session->nerithGlintLevel, 1.0f);
  Hints(3);
  EXPECT_EQ(session->nerithGlintLevel, 1.0f);
  ASSERT_TRUE(session->NerithHintGlint(at, facing, intensity));
  EXPECT_NEAR(glm::distance(at, point), 0.0f, 1e-4f);
  EXPECT_NEAR(glm::distance(facing, glm::vec3(0, 0, 1)), 0.0f, 1e-5f) << "turned toward the eye";
  // The hand light off: 0.3 of the level, breathing with the glint time.
  EXPECT_NEAR(intensity, 0.3f * (0.85f + 0.15f * std::sin(session->nerithGlintTime * 2.6f)), 1e-5f);
  const game::AccentLightPose pose = session->NerithHintGlintPose();
  EXPECT_TRUE(pose.lit);
  // The pose handed to the renderer must carry the same strength as the query, or the light and
  // the checks would drift apart.
  EXPECT_FLOAT_EQ(pose.strength, intensity);

  // Put out, it falls to nothing within 2 s.
  session->FadeNerithGlint("NextFloor f160 -> f170", true);
  // The same bracket for the fall, which takes 2 s and so is slower than the rise.
  Hints(TicksToReach(2.0f) - 2);
  EXPECT_GT(session->nerithGlintLevel, 0.0f);
  Hints(3);
  EXPECT_EQ(session->nerithGlintLevel, 0.0f);
  EXPECT_FALSE(session->NerithHintGlint(at, facing, intensity));
  // A level at 0.001 or below gives no light; nor does a portrait that is not loaded.
  session->nerithGlintVisible = true;
  // 0.001 itself already counts as dark; a light that faint is not worth placing.
  session->nerithGlintLevel = 0.001f;
  EXPECT_FALSE(session->NerithHintGlint(at, facing, intensity));
  session->nerithGlintLevel = 0.5f;
  session->nerithGlintVisible = false;
  EXPECT_FALSE(session->NerithHintGlint(at, facing, intensity));
}

// After days of unpaused play the glint still breathes at its pace: its
// strength follows the sine of a clock that keeps its steps.
TEST_F(NerithRushTest, TheGlintKeepsBreathingAfterDaysOfPlay) {
  StorePortraits({{.point = session->player->eye + glm::vec3(0, 0, -2)}});
  session->nerithRushCount = 3;
  session->nerithGlintLit = true;
  Hints(TicksToReach(1.5f) + 1);
  ASSERT_EQ(session->nerithGlintLevel, 1.0f);
  // 2^19 s is about 6 days and 2^23 s about 97. Neighbouring floats there lie 0.0625 and 1 apart,
  // so adding 1/60 to a float clock would leave it standing still; a double keeps the steps.
  for (const double start : {524288.0, 8388608.0}) {
    SCOPED_TRACE(start);
    session->nerithGlintTime = start;
    float low = 1.0f, high = 0.0f;
    for (int i = 1; i <= 30; ++i) {
      Hints();
      const game::AccentLightPose pose = session->NerithHintGlintPose();
      ASSERT_TRUE(pose.lit);
      const double t = start + i * static_cast<double>(kTick);
      EXPECT_NEAR(pose.strength, 0.3 * (0.85 + 0.15 * std::sin(t * 2.6f)), 1e-5) << i;
      low = std::min(low, pose.strength);
      high = std::max(high, pose.strength);
    }
    // In 30 ticks the sine's angle moves by 1.3 rad, so a running clock must show some change in
    // strength.
    EXPECT_GT(high - low, 1e-3f) << "the glint holds one strength";
  }
}

TEST_F(NerithRushTest, TheHandLightsConeBrightensTheGlint) {
  const glm::vec3 eye = session->player->eye;
  // Level, visibility and place are set directly, and no hint tick follows that could alter them.
  session->nerithGlintLevel = 1.0f;
  session->nerithGlintVisible = true;
  session->nerithGlintPosition = eye + glm::vec3(0, 0, -3);
  session->nerithGlintTime = 0.0f;  // sin 0: the breathing factor is 0.85
  session->playerParameters.outerRange = 5.0f;
  session->playerParameters.umbraAngle = 60.0f;     // the outer cone
  session->playerParameters.penumbraAngle = 40.0f;  // the inner cone
  // The explicit aim replaces the one taken from the player, so origin and direction are exactly
  // the case's.
  session->handyAim.explicitOn = true;
  session->handyAim.explicitOrigin = eye;
  struct Case {
    const char* what;
    bool on;
    float degrees;  // the light turned this far from the glint about y
    float range;
    glm::vec3 origin;
    float a;
  };
  const float between = 25.0f;  // between the inner (20) and the outer (30) half-angles
  const float hi = std::cos(glm::radians(20.0f)), lo = std::cos(glm::radians(30.0f));
  // The edge fades by a smoothstep over cosines, not angles. At 25 degrees s is (0.9063 - 0.8660)
  // / (0.9397 - 0.8660), about 0.547, and s * s * (3 - 2s) about 0.57.
  const float s = (std::cos(glm::radians(between)) - lo) / (hi - lo);
  const Case cases[] = {
      {"off", false, 0.0f, 5.0f, eye, 0.0f},
      {"straight at it", true, 0.0f, 5.0f, eye, 1.0f},
      {"inside the inner cone", true, 15.0f, 5.0f, eye, 1.0f},
      {"between the cones", true, between, 5.0f, eye, s * s * (3.0f - 2.0f * s)},
      {"outside the outer cone", true, 35.0f, 5.0f, eye, 0.0f},
      {"beyond its range", true, 0.0f, 2.5f, eye, 0.0f},
      {"on the glint", true, 0.0f, 5.0f, eye + glm::vec3(0, 0, -2.995f), 0.0f},
  };
  for (const Case& c : cases) {
    session->player->handyLightEnabled = c.on ? 1 : 0;
    session->playerParameters.outerRange = c.range;
    session->handyAim.explicitOrigin = c.origin;
    const float r = glm::radians(c.degrees);
    // Turns the -z direction about y by the case's angle, with the glint straight ahead at 0
    // degrees.
    session->handyAim.explicitDirection = glm::vec3(std::sin(r), 0.0f, -std::cos(r));
    glm::vec3 at, facing;
    float intensity = 0.0f;
    ASSERT_TRUE(session->NerithHintGlint(at, facing, intensity)) << c.what;
    // Unlit, the glint keeps 0.3 of its strength, and the cone adds up to 0.7 more. Between the
    // cones that is (0.3 + 0.7 * 0.57) * 0.85, about 0.594.
    EXPECT_NEAR(intensity, (0.3f + 0.7f * c.a) * 0.85f, 1e-5f) << c.what;
  }
  // A direction too short to be one lights nothing extra.
  session->player->handyLightEnabled = 1;
  session->playerParameters.outerRange = 5.0f;
  session->handyAim.explicitOrigin = eye;
  session->handyAim.explicitDirection = glm::vec3(0, 0, -0.4f);
  glm::vec3 at, facing;
  float intensity = 0.0f;
  ASSERT_TRUE(session->NerithHintGlint(at, facing, intensity));
  EXPECT_NEAR(intensity, 0.3f * 0.85f, 1e-5f);
}

TEST_F(NerithRushTest, TheHeartbeatQuickensAndThePinkEdgesGrowWhileZooming) {
  ReadyToZoom(2.0f);
  session->nerithGlintLit = true;
  const int ticks = TicksToReach(10.0f);
  std::vector<float> beats;  // the zoom time at each beat
  float edgeAtFive = -1.0f;
  // Stops one tick before the date would start, since its start clears the values looked at here.
  for (int i = 0; i < ticks - 1; ++i) {
    // A beat is noticed by the change in the count, and its zoom time is read in the same tick.
    const int before = session->nerithHeartbeats;
    Both();
    if (session->nerithHeartbeats != before) beats.push_back(session->nerithPortraitZoomTime);
    // After tick i, i + 1 ticks have run, so this is the state at 5 s.
    if (i == TicksToReach(5.0f) - 1) edgeAtFive = session->nerithPinkEdge;
  }
  ASSERT_GE(beats.size(), 5u);
  EXPECT_LE(beats[0], 0.35f) << "the first beat within 0.35 s of arming";
  for (std::size_t k = 1; k < beats.size(); ++k) {
    // The pause after a beat depends on the zoom time of that beat: 1.05 s at the start, 0.75 s at
    // 5 s and 0.45 s at 10 s. Beats fall on whole ticks, hence the tolerance of one tick.
    const float z = std::clamp(beats[k - 1] / 10.0f, 0.0f, 1.0f);
    EXPECT_NEAR(beats[k] - beats[k - 1], 1.05f - 0.6f * z * z * (3.0f - 2.0f * z), kTick * 1.01f) << "beat " << k;
  }
  EXPECT_LT(beats.back() - beats[beats.size() - 2], 0.62f) << "quicker towards 10 s";
  EXPECT_EQ(static_cast<int>(beats.size()), session->nerithHeartbeats);
  EXPECT_EQ(audio.Starting("PlayWav").size(), beats.size());
  // Pink edges (1 + 0.15 pulse) · 0.62 · (t / 10)^1.3.
  const float t5 = static_cast<float>(TicksToReach(5.0f)) * kTick;
  // The pulse lies between 0 and 1 and its phase is not known here, so the edge is held between
  // its two extremes, about 0.252 and 0.290 at 5 s.
  EXPECT_GE(edgeAtFive, 0.62f * std::pow(t5 / 10.0f, 1.3f) - 1e-4f);
  EXPECT_LE(edgeAtFive, 1.15f * 0.62f * std::pow(t5 / 10.0f, 1.3f) + 1e-4f);

  // Released: the heartbeat stops over 0.4 s and the edges fall over 0.7 s.
  const game::PlayingId last = session->nerithHeartbeatId;
  const int count = session->nerithHeartbeats;
  const float edge = session->nerithPinkEdge;
  Hold(false);
  Both();
  EXPECT_TRUE(log.Contains(fmt::format("nerith date: hint heartbeat and pink edges fade ({} beats)", count)));
  EXPECT_EQ(audio.calls.back(), fmt::format("StopPlaying {} 0.40", last));
  EXPECT_EQ(session->nerithHeartbeats, 0);
  EXPECT_EQ(session->nerithHeartbeatId, 0u);
  // Falling from 0.62 in 0.7 s is about 0.0148 a tick, at a constant rate whatever the edge was on
  // release.
  const float fall = kTick * 0.62f / 0.7f;
  EXPECT_NEAR(session->nerithPinkEdge, edge - fall, 1e-5f);
  // 0.7 s from the full 0.62; what the beat's pulse adds takes its share longer.
  const int left = static_cast<int>(std::ceil(session->nerithPinkEdge / fall));
  Both(left - 1);
  EXPECT_GT(session->nerithPinkEdge, 0.0f);
  // One tick more than the rounded-up count, for rounding in the repeated subtraction; the edge
  // must end at exactly 0 and not below.
  Both(2);
  EXPECT_EQ(session->nerithPinkEdge, 0.0f);
  EXPECT_EQ(Count("pink edges fade"), 1);
}

TEST_F(NerithRushTest, TheDateStartQuietsTheHeartbeatAndClearsThePinkEdges) {
  ReadyToZoom(2.0f);
  // On the last tick the watch starts the date and the hints run straight after it. They find the
  // beat count already at 0 and must not report a fade of their own.
  Both(TicksToReach(10.0f));
  EXPECT_EQ(session->dateRequest, std::optional<std::string>("the portrait zoom"));
  EXPECT_EQ(session->nerithPinkEdge, 0.0f);
  EXPECT_EQ(session->nerithHeartbeats, 0);
  EXPECT_EQ(Count("pink edges fade"), 0) << "the date start stopped the heartbeat itself";
}

}  // namespace
}  // namespace hv::test
