// The ghost date's way in: rushes counted over consecutive f160 loops, the
// input script's count, the wedding portrait found in the loaded stages, the
// view test, the zoom watch that requests the date, the deeper zoom it gives
// the player, and the saves held while a date runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "game/session/floor_progress.h"
#include "game/session/game_steps.h"
#include "input/state/input_state.h"
#include "render/scene/camera.h"
#include "session_fixture.h"

namespace hv::test {
namespace {

constexpr float kTick = 1.0f / 60.0f;
constexpr const char* kPortraitName = "f160_qorvsb_hous001_ches001_0000";

// The portrait's point in its entity's frame when HV_NERITH_DATE_PORTRAIT is unset.
const glm::vec3 kOffset(0.0755f, 1.113f, -23.557f);

class NerithRushTest : public SessionTest {
 protected:
  void SetUp() override {
    unsetenv("HV_GAMEPLUS_TIER");
    unsetenv("HV_NERITH_DATE_PORTRAIT");
    Mount();
    session = Started();
    session->SetAudio(&audio);
    SetTier(4);
    ASSERT_TRUE(session->floors->SetFloorLevel("f160"));
    session->floors->loop = 1;
    // The eye at 1.6 m looking along -z, level.
    session->player->eye = glm::vec3(0.0f, 1.6f, 0.0f);
    session->player->viewYaw = session->player->viewPitch = 0.0f;
  }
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
  game::Stage& StorePortraits(const std::vector<Portrait>& portraits, const std::string& label = "current") {
    Zelk2Writer w;
    std::uint64_t next = 0x100;
    for (const Portrait& p : portraits) {
      const glm::vec3 offset = p.turned ? glm::vec3(-kOffset.x, kOffset.y, -kOffset.z) : kOffset;
      const glm::vec3 at = p.point - offset;
      Zelk2Entity& t = w.AddEntity("TransformEntity", next + 1);
      t.staticProperties.push_back(w.Vectors("transform_translation", {{at.x, at.y, at.z, 0}}));
      t.staticProperties.push_back(
          w.Vectors("transform_rotation_quat", {p.turned ? std::array<float, 4>{0, 1, 0, 0} : std::array<float, 4>{0, 0, 0, 1}}));
      t.staticProperties.push_back(w.Vectors("transform_scale", {{1, 1, 1, 0}}));
      Zelk2Entity& e = w.AddEntity("StaticModel", next);
      e.staticProperties.push_back(w.Strings("name", {p.name}));
      e.staticProperties.push_back(w.Refs("transform", {next + 1}));
      next += 0x10;
    }
    auto set = std::make_shared<zelk2::DataSetFile>();
    EXPECT_TRUE(set->Load("hallway.zelk2", w.Write().bytes));
    game::Stage stage;
    stage.contents.push_back(game::BuildStageContent(set, "/Assets/hallway.fpk"));
    return Store(*session->stages, std::move(stage), label);
  }
  // A square wall across -z at `distance` ahead of the eye, facing the eye.
  void Wall(float distance) {
    const float z = -distance;
    wall_ = {{.p0 = {-2, 0, z}, .p1 = {2, 0, z}, .p2 = {2, 3, z}, .normal = {0, 0, 1}},
             {.p0 = {-2, 0, z}, .p1 = {2, 3, z}, .p2 = {-2, 3, z}, .normal = {0, 0, 1}}};
    game::CollisionMesh& mesh = session->walkCollision;
    mesh.Clear();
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
    session->nerithRushCount = 3;
    StorePortraits({{.point = session->player->eye + glm::vec3(0, 0, -d)}});
    Hold(true);
  }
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
  void NextFloor() {
    session->floors->GoNextFloor(false);
    session->floors->ProcessPending();
  }
  int Count(std::string_view part) const {
    int n = 0;
    for (const std::string& line : log.Texts()) n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
  }

  LogCapture log;
  RecordingAudio audio;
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
    session->nerithRushCounted = false;
    session->nerithGlintLit = c.glintLit;
    session->nerithPendingSound = 0;
    for (const char* what : c.rushes) session->NoteNerithRush(what);
    EXPECT_EQ(session->nerithRushCount, c.count) << c.what;
    EXPECT_EQ(session->nerithPendingSound, c.pendingSound) << c.what;
    EXPECT_EQ(caseLog.LinesStartingWith("nerith date:"), std::vector<std::string>(c.lines.begin(), c.lines.end()))
        << c.what;
  }
}

TEST_F(NerithRushTest, OnlyConsecutiveF160LoopsKeepTheCount) {
  session->NoteNerithRush("dash");
  session->nerithPortraitZoomTime = 3.0f;
  // The floor progress repeats f160 while its last riddle is open.
  NextFloor();
  ASSERT_TRUE(session->floors->IsCurrentFloor("f160"));
  EXPECT_EQ(session->floors->loop, 2);
  EXPECT_EQ(session->nerithRushCount, 1);
  EXPECT_FALSE(session->nerithRushCounted);
  EXPECT_EQ(session->nerithPortraitZoomTime, 0.0f);
  session->NoteNerithRush("kill");
  EXPECT_TRUE(log.Contains("nerith date: rush 2/3 (kill on f160 loop 2)"));
  session->NoteNerithRush("dash");
  NextFloor();
  session->NoteNerithRush("dash");
  EXPECT_EQ(session->nerithRushCount, 3);
  EXPECT_TRUE(session->nerithGlintLit);

  // Leaving f160: the glint fades with a sad note to follow, the count clears.
  session->nerithRushCounted = true;
  session->NerithRushFloorChange("f160", "f170");
  EXPECT_TRUE(log.Contains("nerith date: hint glint and tint fade (NextFloor f160 -> f170), a sad note follows"));
  EXPECT_TRUE(log.Contains("nerith date: rush count cleared (f170 entered)"));
  EXPECT_FALSE(session->nerithGlintLit);
  EXPECT_EQ(session->nerithPendingSound, -1);
  EXPECT_EQ(session->nerithRushCount, 0);
  EXPECT_FALSE(session->nerithRushCounted);
  // With nothing counted no line is written.
  session->NerithRushFloorChange("f170", "f180");
  EXPECT_EQ(Count("rush count cleared"), 1);
}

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
  next.active = false;
  glm::vec3 at(0.0f), facing(0.0f);
  ASSERT_TRUE(session->NerithPortraitPosition(at, &facing));
  EXPECT_NEAR(glm::distance(at, eye + glm::vec3(0, 0, -3)), 0.0f, 1e-4f);
  EXPECT_NEAR(glm::distance(facing, glm::vec3(0, 0, 1)), 0.0f, 1e-5f) << "its z axis points at the eye";
  next.active = true;
  ASSERT_TRUE(session->NerithPortraitPosition(at, nullptr));
  EXPECT_NEAR(glm::distance(at, eye + glm::vec3(0, 0, -1)), 0.0f, 1e-4f);

  // A portrait turned away from the eye faces it all the same.
  StorePortraits({{.point = eye + glm::vec3(0, 0, -2), .turned = true}}, "next");
  ASSERT_TRUE(session->NerithPortraitPosition(at, &facing));
  EXPECT_NEAR(glm::distance(at, eye + glm::vec3(0, 0, -2)), 0.0f, 1e-4f);
  EXPECT_NEAR(glm::distance(facing, glm::vec3(0, 0, 1)), 0.0f, 1e-5f);

  // The exact suffix matches; no portrait at all finds nothing.
  StorePortraits({{.name = "qorvsb_hous001_ches001_0000", .point = eye + glm::vec3(0, 0, -4)}}, "next");
  session->stages->FindStage("current")->active = false;
  ASSERT_TRUE(session->NerithPortraitPosition(at, nullptr));
  EXPECT_NEAR(glm::distance(at, eye + glm::vec3(0, 0, -4)), 0.0f, 1e-4f);
  session->stages->FindStage("next")->active = false;
  EXPECT_FALSE(session->NerithPortraitPosition(at, &facing));
}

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
  EXPECT_EQ(game::Game::NerithPortraitOffset(), kOffset);
}

TEST_F(NerithRushTest, TheViewIsA16By9FrameAtTheZoomLimit) {
  // At 2 m the half-height at the zoom limit is 2 * 6.75 / focal length / 1.35.
  const float half = 2.0f * 6.75f / session->player->focalLength / 1.35f;
  const glm::vec3 eye = session->player->eye;
  struct Case {
    glm::vec3 point;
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
  EXPECT_TRUE(Watch(60));
  EXPECT_EQ(session->nerithOutOfViewTime, 0.0f);
  EXPECT_EQ(Count("portrait zoom armed"), 1);
  // The same place does not arm an idle watch.
  Hold(false);
  Watch();
  EXPECT_TRUE(log.Contains("nerith date: portrait zoom released after 1.0 s"));
  Hold(true);
  EXPECT_FALSE(Watch(10));
  EXPECT_FALSE(session->nerithZoomArmed);
  // Beyond 4 m the armed zoom loses the portrait.
  ReadyToZoom(3.4f);
  EXPECT_TRUE(Watch());
  ReadyToZoom(4.1f);
  EXPECT_TRUE(Watch());
  EXPECT_GT(session->nerithOutOfViewTime, 0.0f);
}

TEST_F(NerithRushTest, ShortLossesOfThePortraitKeepTheZoomCounting) {
  ReadyToZoom(2.0f);
  ASSERT_TRUE(Watch(60));
  const float before = session->nerithPortraitZoomTime;
  // A wall between for less than 0.3 s: the zoom and its time go on.
  Wall(1.0f);
  EXPECT_TRUE(Watch(15));
  EXPECT_GT(session->nerithOutOfViewTime, 0.0f);
  NoWall();
  EXPECT_TRUE(Watch());
  EXPECT_EQ(session->nerithOutOfViewTime, 0.0f);
  EXPECT_NEAR(session->nerithPortraitZoomTime, before + 16 * kTick, 1e-4f);
  // Looking away likewise.
  session->player->viewYaw = 1.5f;
  EXPECT_TRUE(Watch(15));
  session->player->viewYaw = 0.0f;
  EXPECT_TRUE(Watch());
  EXPECT_FALSE(log.Contains("left the view"));
  // A wall that stays: at 0.3 s the zoom ends.
  Wall(1.0f);
  const int ticks = TicksToReach(0.3f);
  EXPECT_TRUE(Watch(ticks - 1));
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
  Wall(0.005f);
  EXPECT_TRUE(Watch());
  EXPECT_TRUE(session->nerithZoomArmed);
}

TEST_F(NerithRushTest, ReleasingBeforeTenSecondsStartsNothing) {
  ReadyToZoom(2.0f);
  ASSERT_TRUE(Watch(TicksToReach(9.9f)));
  Hold(false);
  EXPECT_FALSE(Watch());
  EXPECT_TRUE(log.Contains("nerith date: portrait zoom released after 9.9 s"));
  EXPECT_FALSE(session->dateRequest.has_value());
  Hold(true);
  EXPECT_TRUE(Watch());
  EXPECT_FLOAT_EQ(session->nerithPortraitZoomTime, kTick);
  EXPECT_EQ(Count("portrait zoom armed"), 2);
}

TEST_F(NerithRushTest, TenSecondsOfZoomRequestTheDate) {
  ReadyToZoom(2.0f);
  session->nerithGlintLit = true;
  session->nerithHeartbeatId = 77;
  session->nerithHeartbeats = 9;
  session->nerithPinkEdge = 0.5f;
  const int ticks = TicksToReach(10.0f);
  ASSERT_TRUE(Watch(ticks - 1));
  EXPECT_FALSE(session->dateRequest.has_value());
  EXPECT_TRUE(Watch()) << "true on the tick that starts the date";
  EXPECT_EQ(session->dateRequest, std::optional<std::string>("the portrait zoom"));
  EXPECT_TRUE(log.Contains("nerith date: hint glint and tint fade (the date started)"));
  EXPECT_FALSE(log.Contains("a sad note follows"));
  EXPECT_TRUE(log.Contains("nerith date: portrait held 10 s, the date starts"));
  EXPECT_FALSE(session->nerithGlintLit);
  EXPECT_EQ(std::count(audio.calls.begin(), audio.calls.end(), "StopPlaying 77 0.30"), 1);
  EXPECT_EQ(session->nerithHeartbeatId, 0u);
  EXPECT_EQ(session->nerithHeartbeats, 0);
  EXPECT_EQ(session->nerithPinkEdge, 0.0f);
  EXPECT_FALSE(session->nerithZoomArmed);
  EXPECT_EQ(session->nerithPortraitZoomTime, 0.0f);

  // Kept held, the zoom does nothing more until it is let go.
  session->dateRequest.reset();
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
    ASSERT_TRUE(Watch(5)) << c.what;
    SetTier(c.tier);
    session->nerithRushCount = c.rushes;
    ASSERT_TRUE(session->floors->SetFloorLevel(c.floor));
    EXPECT_FALSE(Watch()) << c.what;
    EXPECT_FALSE(session->nerithZoomArmed) << c.what;
    EXPECT_EQ(session->nerithPortraitZoomTime, 0.0f) << c.what;
    SetTier(4);
    ASSERT_TRUE(session->floors->SetFloorLevel("f160"));
  }
  // The zoom claimed by another input holder, or a puzzle's own zoom action, is no zoom.
  ReadyToZoom(2.0f);
  session->player->padLocks.Set('A', "Survival", 1);
  EXPECT_FALSE(Watch());
  session->player->padLocks.Clear('A', "Survival");
  session->puzzles->actionArmed = true;
  EXPECT_FALSE(Watch());
  session->puzzles->actionArmed = false;
  EXPECT_TRUE(Watch());
}

TEST_F(NerithRushTest, TheZoomGoesDeeperWhileHeldOnThePortrait) {
  session->player->Spawn(glm::mat4(1.0f));
  session->steps->currentStep = session->steps->requestedStep = 15;  // in play
  InputState zoom;
  zoom.held = game_button::kZoom;
  session->Update(kTick, {});
  const Camera camera = session->player->MakeCamera();
  session->nerithRushCount = 3;
  StorePortraits({{.point = camera.position + 2.0f * camera.Forward()}});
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
  session->SetDateRunning(false);
  EXPECT_EQ(session->saveCount, 1);
  // An options save alone is made when the date ends.
  session->SetDateRunning(true);
  session->SaveOptions();
  session->SetDateRunning(false);
  EXPECT_EQ(session->saveCount, 2);
  EXPECT_EQ(Count("the save held during the date is made now"), 1);
}

}  // namespace
}  // namespace hv::test
