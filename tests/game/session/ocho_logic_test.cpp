#include "game/session/ocho_logic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include <glm/gtc/constants.hpp>

#include "game/scripts/random_seed.h"
#include "session_fixture.h"
#include "support/game/running_demos.h"

namespace hv::test {
namespace {

using game::OchoLogic;

class OchoTest : public SessionTest {
 protected:
  void SetUp() override {
    Mount();
    session = Started();
    game::SetFixedSeed(1234);
    session->SetAudio(&audio);
    ocho = &session->ocho;
    session->player->body.position = glm::vec3(0.0f);
    session->player->bodyYaw = 0.0f;
  }
  // One game frame after `dt` of ticks.
  void Frame(float dt = 1.0f / 30.0f) {
    session->step30 = true;
    ocho->Tick(dt);
  }

  RecordingAudio audio;
  std::unique_ptr<game::Game> session;
  OchoLogic* ocho = nullptr;
};

TEST_F(OchoTest, RandomSpawnsKeepTheirRules) {
  ocho->BuildSpawns();
  // On f090 spawns 0, 5 and 6 never come up.
  ASSERT_TRUE(session->floors->SetFloorLevel("f090"));
  session->player->body.position = {0, 0, 30};  // far from every spawn
  ocho->SamplePlayer(0.0f);
  std::set<int> seen;
  for (int i = 0; i < 400; ++i) seen.insert(ocho->PickSpawn());
  EXPECT_EQ(seen.count(0) + seen.count(5) + seen.count(6), 0u);
  EXPECT_EQ(seen.count(ocho->spawn), 0u);  // never the current one
  EXPECT_GE(seen.size(), 4u);

  // Standing on spawn 2 looking so that 0, 3 and 6 lie ahead: no candidate, spawn 2.
  ASSERT_TRUE(session->floors->SetFloorLevel("f000"));
  session->player->body.position = {-1.8f, 0, -20.5f};
  session->player->bodyYaw = -0.7f;
  ocho->SamplePlayer(0.0f);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(ocho->PickSpawn(), 2);
}

TEST_F(OchoTest, TheDashStartsWhenThePlayerFacesHerFromClose) {
  ocho->BuildSpawns();
  struct Case {
    int spawn;
    float distance;
    float offAngle;  // how far the player looks away from her
    bool dash;
  };
  const Case cases[] = {{1, 1.6f, 0.0f, true},  {1, 1.6f, 0.5f, true},   {1, 1.6f, 0.54f, false},
                        {1, 1.75f, 0.0f, false}, {0, 3.9f, 0.2f, true},  {2, 1.0f, 0.0f, false}};
  for (const Case& c : cases) {
    ocho->spawn = c.spawn;
    const OchoLogic::Spawn& s = ocho->spawns[static_cast<std::size_t>(c.spawn)];
    ocho->SetTransform(s.position, s.rotation);
    ocho->SetShown(true);
    // The player stands `distance` from her on +x and looks toward her, turned by `offAngle`.
    session->player->body.position = s.position + glm::vec3(c.distance, 0, 0);
    session->player->bodyYaw = -1.5707964f + c.offAngle;
    ocho->SamplePlayer(0.0f);
    EXPECT_EQ(ocho->DashTriggered(), c.dash) << c.spawn << " " << c.distance << " " << c.offAngle;
  }
}

TEST_F(OchoTest, ALookBackArmsAndASecondKills) {
  ocho->Control(OchoLogic::kKillChase);
  LogCapture log;
  Frame();
  Frame();
  EXPECT_FALSE(log.Contains("ocho: look back armed"));
  session->player->bodyYaw = 2.0f;  // more than 105 degrees from the recent heading
  Frame();
  EXPECT_TRUE(log.Contains("ocho: look back armed"));
  EXPECT_EQ(ocho->state, OchoLogic::kKillChase);
  session->player->bodyYaw = -0.5f;  // and back again
  Frame();
  EXPECT_TRUE(log.Contains("ocho: kill"));
  EXPECT_TRUE(ocho->killed);
  EXPECT_EQ(ocho->state, OchoLogic::kNone);
  EXPECT_TRUE(session->floors->ghostKilledPlayer);
}

TEST_F(OchoTest, KillPlacesTheDemoAndEndsTheMarkedSounds) {
  IndexBareDemo(*session->demos, "gc_p07_030");
  ocho->Control(OchoLogic::kChase);
  // Walking: the steps start after 0.5 s.
  session->player->standing = 0;
  for (int i = 0; i < 20; ++i) Frame();
  EXPECT_EQ(std::count_if(audio.calls.begin(), audio.calls.end(),
                          [](const std::string& c) { return c.find("0x7b136101") != std::string::npos; }),
            1);
  ocho->Control(OchoLogic::kKill);
  // Sounds marked as running when the kill comes are ended by it.
  ocho->ambienceMarker = 1;
  ocho->stepsPlaying = 5;
  ocho->breathMarker = 3;
  audio.calls.clear();
  session->player->body.position = {1, 0, 2};
  Frame();
  for (const char* ended : {"0xd5c27de", "0xfeb3deb3", "0x20adf6c"}) {
    EXPECT_EQ(std::count_if(audio.calls.begin(), audio.calls.end(),
                            [ended](const std::string& c) { return c.find(ended) != std::string::npos; }),
              1)
        << ended;
  }
  EXPECT_TRUE(session->demos->IsPlaying("gc_p07_030"));
  EXPECT_EQ(session->demos->demos[0]->placement.position, glm::vec3(1, 0, 2));
  EXPECT_EQ(ocho->state, OchoLogic::kNone);
  EXPECT_EQ(session->nerithRushCount, 0) << "below Game+ tier 4 a kill counts no rush";
  EXPECT_EQ(ocho->dashStep, 0.5f);
}

TEST_F(OchoTest, DashesAndKillsAreTheDatesRushes) {
  LogCapture log;
  session->gamePlusInForce = session->finished = true;
  session->finishes = 4;
  ASSERT_TRUE(session->floors->SetFloorLevel("f160"));
  ocho->Control(OchoLogic::kDash);
  ocho->Control(OchoLogic::kDash);  // already dashing: no new rush
  EXPECT_EQ(log.LinesStartingWith("nerith date: rush 1/3 (dash on f160 loop 1)").size(), 1u);
  EXPECT_FALSE(log.Contains("in the same f160 loop")) << log.Text();
  ocho->Control(OchoLogic::kChase);
  ocho->Control(OchoLogic::kDash);
  EXPECT_TRUE(log.Contains("nerith date: dash in the same f160 loop, rush count stays 1/3"));
  IndexBareDemo(*session->demos, "gc_p07_030");
  ocho->Control(OchoLogic::kKill);
  Frame();
  EXPECT_TRUE(log.Contains("nerith date: kill in the same f160 loop, rush count stays 1/3"));
  EXPECT_EQ(session->nerithRushCount, 1);
}

TEST_F(OchoTest, TheLogicRunsOnGameFramesWithTheTimeBetweenThem) {
  ocho->Control(OchoLogic::kWarp);
  ASSERT_EQ(ocho->warpPhase, 2);
  const float before = ocho->stateTimer;
  session->step30 = false;
  for (int i = 0; i < 5; ++i) ocho->Tick(0.1f);
  EXPECT_EQ(ocho->stateTimer, before);  // paused between game frames
  Frame(0.1f);
  EXPECT_NEAR(ocho->stateTimer, before + 0.6f, 1e-5f);  // the whole time handed over
  // In None nothing accumulates.
  ocho->Control(OchoLogic::kNone);
  session->step30 = false;
  ocho->Tick(1.0f);
  EXPECT_EQ(ocho->accumulated, 0.0f);
}

TEST_F(OchoTest, WarpWaitsWarnsAndAppears) {
  ocho->Control(OchoLogic::kWarp);
  const float wait = ocho->wait;
  EXPECT_GE(wait, 40.0f);
  EXPECT_LT(wait, 90.0f);
  session->player->body.position = {0, 0, 30};
  LogCapture log;
  Frame(wait + 0.1f);
  EXPECT_EQ(ocho->warpPhase, 0);
  Frame(8.1f);
  EXPECT_EQ(ocho->warpPhase, 1);
  Frame();
  EXPECT_TRUE(log.Contains("ocho: appears at spawn "));
  EXPECT_TRUE(ocho->shown);
  EXPECT_TRUE(session->objects->records[OchoLogic::kGhostIndex].shown);
  Frame(30.1f);
  EXPECT_EQ(ocho->warpPhase, 2);
  EXPECT_FALSE(ocho->shown);
}

}  // namespace
}  // namespace hv::test

namespace hv::test {
namespace {

TEST_F(OchoTest, RootMotionStepsAreTakenInHerOwnFrame) {
  // Facing +X (a quarter turn about +Y): a step along her +Z moves her along +X.
  const glm::quat facing = glm::angleAxis(glm::half_pi<float>(), glm::vec3(0.0f, 1.0f, 0.0f));
  ocho->SetTransform(glm::vec3(1.0f, 0.0f, 0.0f), facing);
  const glm::quat turn = glm::angleAxis(glm::half_pi<float>(), glm::vec3(0.0f, 1.0f, 0.0f));
  ocho->ApplyRootDelta(glm::vec3(0.0f, 0.0f, 0.5f), turn);
  const glm::mat4& world = session->objects->records[OchoLogic::kGhostIndex].world;
  EXPECT_NEAR(world[3].x, 1.5f, 1e-5f);
  EXPECT_NEAR(world[3].z, 0.0f, 1e-5f);
  EXPECT_EQ(world, ocho->world);
  // Now facing -Z: her +Z is the world's -Z.
  EXPECT_NEAR(world[2].z, -1.0f, 1e-5f);
}

}  // namespace
}  // namespace hv::test
