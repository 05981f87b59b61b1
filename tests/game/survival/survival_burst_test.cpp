// The flashlight's burst and the chest light on the test street: what the
// burst's cone catches and does to it, its cool-down, its flash and the eye
// it is aimed from; the chest light's lamp, beam and beam start in the first
// person and seen from outside, its easing, and the light left alone without
// a chest matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>

#include "game/survival/survival_boons.h"
#include "game/survival/survival_night.h"
#include "support/common/log_capture.h"
#include "support/survival/night_street.h"

namespace hv::game {
namespace {

using Enemy = SurvivalNight::Enemy;
using State = SurvivalNight::EnemyState;
constexpr float kDegree = 3.14159265f / 180.0f;
constexpr std::uint8_t Code(State s) { return static_cast<std::uint8_t>(s); }

float Distance(const glm::vec3& a, const glm::vec3& b) { return glm::length(a - b); }

class BurstTest : public ::testing::Test {
 protected:
  BurstTest() {
    night.Start(0, 1, NightStart::FirstWave);
    night.enemies.clear();
    night.enemySounds.clear();
    night.handlingSoundsPlayed.clear();
  }
  // The player's feet at `feet` looking along -z; the camera at the eye.
  Camera Stand(const glm::vec3& feet) {
    game.player->Warp(feet, 0.0f);
    game.player->eye = feet + glm::vec3(0.0f, 1.6f, 0.0f);
    game.player->viewYaw = game.player->viewPitch = 0.0f;
    Camera camera;
    camera.position = game.player->eye;
    return camera;
  }
  static Enemy Make(std::uint32_t id, std::uint8_t kind, const glm::vec3& position, State state = State::Approaching) {
    Enemy e;
    e.id = id;
    e.kind = kind;
    e.position = position;
    e.hp = e.maxHp = 50.0f;
    e.state = Code(state);
    e.sink = 0.0f;
    return e;
  }
  std::size_t SetsPlayed(std::uint8_t set) const {
    std::size_t n = 0;
    for (const SurvivalNight::EnemySound& s : night.enemySounds) n += s.soundSet == set ? 1 : 0;
    return n;
  }

  test::NightStreet street;
  Game& game = street.game;
  SurvivalNight& night = street.Night();
};

// Points `distance` m from the feet at `angle` off the view (-z), turning toward +x.
glm::vec3 Off(const glm::vec3& feet, float distance, float angle) {
  return feet + distance * glm::vec3(std::sin(angle), 0.0f, -std::cos(angle));
}

TEST_F(BurstTest, TheConeCatchesHurtsAndStaggersOrSlowsWhatItReaches) {
  const glm::vec3 open{0.0f, 0.0f, 90.0f};
  const glm::vec3 byCar{-5.6f, 0.0f, 48.0f};  // the parked car at z 40..44.4 lies ahead
  struct Case {
    const char* name;
    glm::vec3 feet;
    std::uint8_t kind;
    glm::vec3 enemy;
    State state;
    float hp;
    bool caught;       // counted in the log line
    bool hurt;         // lost health
    State after;
    float stateTime;   // after, when staggered
    float slowTime;
  };
  const Case cases[] = {
      {"a doll 8 m ahead", open, 0, Off(open, 8.0f, 0.0f), State::Approaching, 50, true, true, State::Staggered, 1.9f, 0},
      {"a doll 28 degrees off", open, 0, Off(open, 8.0f, 28 * kDegree), State::Approaching, 50, true, true,
       State::Staggered, 1.9f, 0},
      {"a giant 11.5 m ahead", open, 5, Off(open, 11.5f, 0.0f), State::Attacking, 50, true, true, State::Staggered,
       0.6f, 0},
      {"a doll 12.5 m ahead", open, 0, Off(open, 12.5f, 0.0f), State::Approaching, 50, false, false,
       State::Approaching, 0, 0},
      {"a doll 31 degrees off", open, 0, Off(open, 8.0f, 31 * kDegree), State::Approaching, 50, false, false,
       State::Approaching, 0, 0},
      {"a crawler behind the car", byCar, 1, {-5.6f, 0.0f, 38.0f}, State::Approaching, 50, false, false,
       State::Approaching, 0, 0},
      {"a rising doll", open, 0, Off(open, 6.0f, 0.0f), State::Rising, 50, true, true, State::Rising, 0, 0.8f},
      {"Nerith", open, 4, Off(open, 6.0f, 0.0f), State::Approaching, 50, true, true, State::Approaching, 0, 0.8f},
      {"a doll the burst kills", open, 0, Off(open, 6.0f, 0.0f), State::Approaching, 5, false, true, State::Dead, 0,
       0},
      {"a dead doll", open, 0, Off(open, 6.0f, 0.0f), State::Dead, 50, false, false, State::Dead, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Camera camera = Stand(c.feet);
    night.burstCooldown = 0.0f;
    night.enemies.clear();
    Enemy e = Make(7, c.kind, c.enemy, c.state);
    e.hp = c.hp;
    e.pitch = 0.4f;
    e.grabbed = true;
    e.stateTime = 0.0f;
    night.enemies.push_back(e);
    test::LogCapture log;
    night.FlashlightBurst(camera);

    const Enemy& after = night.enemies[0];
    EXPECT_EQ(log.LinesStartingWith("survival: flashlight burst"),
              std::vector<std::string>{fmt::format("survival: flashlight burst, {} caught", c.caught ? 1 : 0)});
    EXPECT_EQ(after.hp, c.hurt ? c.hp - night.WeaponStats(0).damage : c.hp);
    EXPECT_EQ(after.state, Code(c.after));
    EXPECT_EQ(after.slowTime, c.slowTime);
    if (c.after == State::Staggered) {
      EXPECT_EQ(after.stateTime, c.stateTime);
      EXPECT_EQ(after.pitch, 0.0f);
      EXPECT_FALSE(after.grabbed);
    } else {
      EXPECT_EQ(after.pitch, 0.4f);
      EXPECT_TRUE(after.grabbed);
    }
  }
}

TEST_F(BurstTest, ABurstFlashesThenOnlyClicksUntilItHasCooledDown) {
  const Camera camera = Stand({0.0f, 0.0f, 90.0f});
  night.enemies.push_back(Make(7, 0, {0.0f, 0.0f, 84.0f}));
  night.enemies.push_back(Make(8, 2, {0.5f, 0.0f, 86.0f}));
  test::LogCapture log;
  night.FlashlightBurst(camera);
  const float interval = night.WeaponStats(0).interval;
  EXPECT_EQ(interval, 7.0f);
  EXPECT_EQ(night.burstCooldown, interval);
  EXPECT_EQ(night.burstFlash, 0.35f);
  EXPECT_EQ(night.burstFlashDirection, glm::vec3(0.0f, 0.0f, -1.0f));
  EXPECT_EQ(night.burstFlashPosition, camera.position + glm::vec3(0.0f, 0.0f, -0.3f));
  EXPECT_EQ(SetsPlayed(31), 1u);
  EXPECT_TRUE(night.handlingSoundsPlayed.empty());
  EXPECT_EQ(log.LinesStartingWith("survival: flashlight burst"),
            std::vector<std::string>{"survival: flashlight burst, 2 caught"});

  // 6.9 s later (the player's update runs the cool-down down) it only clicks.
  night.burstCooldown -= 6.9f;
  night.burstFlash = 0.0f;
  night.enemies[0].state = night.enemies[1].state = Code(State::Approaching);
  night.FlashlightBurst(camera);
  EXPECT_EQ(night.handlingSoundsPlayed, std::vector<std::string_view>{"dry_fire"});
  EXPECT_EQ(night.burstFlash, 0.0f);
  EXPECT_EQ(SetsPlayed(31), 1u);
  EXPECT_EQ(night.enemies[0].state, Code(State::Approaching));
  EXPECT_EQ(log.LinesStartingWith("survival: flashlight burst").size(), 1u);

  // Cooled down, it bursts again.
  night.burstCooldown = 0.0f;
  night.FlashlightBurst(camera);
  EXPECT_EQ(SetsPlayed(31), 2u);
  EXPECT_EQ(night.enemies[0].state, Code(State::Staggered));
  EXPECT_EQ(log.LinesStartingWith("survival: flashlight burst").size(), 2u);
}

// Two levels of the searing-light boon halve the cool-down to 3.5 s and
// double the burst's hurt to 16.
TEST_F(BurstTest, TwoSearingLightLevelsCoolFasterAndHurtMore) {
  const Camera camera = Stand({0.0f, 0.0f, 90.0f});
  night.enemies.push_back(Make(7, 0, {0.0f, 0.0f, 84.0f}));
  night.enemies[0].hp = night.enemies[0].maxHp = 500.0f;
  night.boonRanks[survival_boons::BoonId::SearingLight] = 2;
  night.FlashlightBurst(camera);
  EXPECT_FLOAT_EQ(night.burstCooldown, 3.5f);
  EXPECT_FLOAT_EQ(night.enemies[0].hp, 500.0f - 16.0f);
}

TEST_F(BurstTest, InThirdPersonWithoutTheFreeCameraTheBurstLeavesFromThePlayersOwnEye) {
  // The view camera stands behind and looks away; the player looks at the doll.
  Stand({0.0f, 0.0f, 90.0f});
  Camera view;
  view.position = {0.0f, 2.5f, 94.0f};
  view.yaw = 3.14159265f;  // along +z
  night.enemies.push_back(Make(7, 0, {0.0f, 0.0f, 84.0f}));
  game.third.on = game.third.shown = true;

  night.FlashlightBurst(view);
  EXPECT_EQ(night.enemies[0].state, Code(State::Staggered));
  EXPECT_EQ(night.burstFlashPosition, game.player->eye + glm::vec3(0.0f, 0.0f, -0.3f));

  // With the free camera on the camera given is the eye.
  game.freeCamera = true;
  night.enemies[0].state = Code(State::Approaching);
  night.burstCooldown = 0.0f;
  night.FlashlightBurst(view);
  EXPECT_EQ(night.enemies[0].state, Code(State::Approaching));
  EXPECT_NEAR(Distance(night.burstFlashPosition, view.position + glm::vec3(0.0f, 0.0f, 0.3f)), 0.0f, 1e-5f);
}

// ---- the chest light

class ChestLightTest : public BurstTest {
 protected:
  // The chest flashlight's frame at `at`, unturned, and its lamp.
  glm::mat4 Chest(const glm::vec3& at) const { return glm::translate(glm::mat4(1.0f), at); }
  glm::vec3 Lamp(const glm::vec3& at) const { return at + night.chestLightMount; }
  // The body fully seen from outside (the free camera in the draw-pose view).
  void FullyOut() {
    game.freeCamera = true;
    game.third.drawPose = true;
  }
  const HandyAim& aim = game.handyAim;
};

TEST_F(ChestLightTest, InTheFirstPersonTheBeamStartsAtTheLampAndAimsWhereThePlayerLooks) {
  Stand({0.0f, 0.0f, 90.0f});  // open street ahead: the view ray runs its full 20 m
  const glm::vec3 chest{0.1f, 1.3f, 90.1f};
  night.PlaceChestLight(Chest(chest), 0.0f);
  EXPECT_EQ(night.chestLightMount, glm::vec3(0.0f, 0.022f, 0.034f));
  EXPECT_EQ(night.viewRayLength, 20.0f);
  EXPECT_EQ(night.beamStart, 0.0f);
  EXPECT_TRUE(aim.explicitOn);
  EXPECT_LT(Distance(aim.explicitOrigin, Lamp(chest)), 1e-5f);
  const glm::vec3 look = game.player->eye + glm::vec3(0.0f, 0.0f, -20.0f);
  EXPECT_LT(Distance(aim.explicitDirection, glm::normalize(look - Lamp(chest))), 1e-5f);

  // The lamp follows the chest bone's turn.
  const glm::mat4 turned = glm::rotate(Chest(chest), 1.0f, glm::vec3(0.0f, 1.0f, 0.0f));
  night.PlaceChestLight(turned, 0.0f);
  EXPECT_LT(Distance(aim.explicitOrigin, glm::vec3(turned * glm::vec4(night.chestLightMount, 1.0f))), 1e-5f);
}

TEST_F(ChestLightTest, SeenFromOutsideTheBeamStartsAheadOfTheLampShortOfWallsAndEnemies) {
  struct Case {
    const char* name;
    bool outside;
    float wall;            // the wall's distance ahead of the lamp, 0: none
    glm::vec3 enemy;       // feet relative to the lamp, y ignored; zero: none
    std::uint8_t kind;
    State state;
    float start;
  };
  const Case cases[] = {
      {"first person", false, 0.5f, {}, 0, State::Approaching, 0.0f},
      {"outside, open", true, 0.0f, {}, 0, State::Approaching, 0.8f},
      {"outside, a wall 0.5 m ahead", true, 0.5f, {}, 0, State::Approaching, 0.15f},
      {"outside, a wall 0.2 m ahead", true, 0.2f, {}, 0, State::Approaching, 0.0f},
      {"outside, a doll 0.9 m ahead", true, 0.0f, {0.0f, 0.0f, -0.9f}, 0, State::Approaching, 0.25f},
      {"outside, a giant 1.5 m ahead", true, 0.0f, {0.0f, 0.0f, -1.5f}, 5, State::Approaching, 0.58f},
      {"outside, a doll 0.9 m aside", true, 0.0f, {0.9f, 0.0f, -0.9f}, 0, State::Approaching, 0.8f},
      {"outside, a doll behind", true, 0.0f, {0.0f, 0.0f, 0.4f}, 0, State::Approaching, 0.8f},
      {"outside, a dead doll ahead", true, 0.0f, {0.0f, 0.0f, -0.9f}, 0, State::Dead, 0.8f},
  };
  float z = 130.0f;  // each case 6 m further up the street, with its own wall
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    z += 6.0f;
    const glm::vec3 chest{-15.0f, 1.3f, z};
    const glm::vec3 lamp = Lamp(chest);
    night.enemies.clear();
    game.player->Warp({chest.x, 0.0f, z}, 0.0f);
    // The eye on the lamp's line, so that the beam runs level along -z.
    game.player->eye = {lamp.x, lamp.y, lamp.z + 0.3f};
    game.player->viewYaw = game.player->viewPitch = 0.0f;
    if (c.wall > 0.0f) street.AddToCollision({{{-17.0f, 0.0f, lamp.z - c.wall - 0.3f}, {-13.0f, 3.0f, lamp.z - c.wall}}});
    if (c.enemy != glm::vec3(0.0f))
      night.enemies.push_back(Make(7, c.kind, {lamp.x + c.enemy.x, 0.0f, lamp.z + c.enemy.z}, c.state));
    game.freeCamera = game.third.drawPose = c.outside;

    night.PlaceChestLight(Chest(chest), 0.0f);
    EXPECT_NEAR(night.beamStart, c.start, 1e-4f);
    EXPECT_LT(Distance(aim.explicitDirection, glm::vec3(0.0f, 0.0f, -1.0f)), 1e-5f);
    EXPECT_LT(Distance(aim.explicitOrigin, lamp + glm::vec3(0.0f, 0.0f, -c.start)), 1e-4f);
  }
}

TEST_F(ChestLightTest, TheViewRayAndTheBeamStartEaseAfterTheirFirstValues) {
  const glm::vec3 feet{0.0f, 0.0f, 90.0f};
  Stand(feet);
  const glm::vec3 chest = feet + glm::vec3(0.0f, 1.3f, 0.0f);
  FullyOut();
  night.PlaceChestLight(Chest(chest), 0.0f);
  EXPECT_EQ(night.viewRayLength, 20.0f);
  EXPECT_NEAR(night.beamStart, 0.8f, 1e-6f);

  // A wall 5 m before the eye: the view ray eases toward 5 m, the start
  // toward the first-person 0.
  street.AddToCollision({{{-3.0f, 0.0f, 84.0f}, {3.0f, 3.0f, 85.0f}}});
  game.freeCamera = game.third.drawPose = false;
  const float dt = 0.1f;
  night.PlaceChestLight(Chest(chest), dt);
  EXPECT_NEAR(night.viewRayLength, 20.0f + (1.0f - std::exp(-4.0f * dt)) * (5.0f - 20.0f), 1e-4f);
  EXPECT_NEAR(night.beamStart, 0.8f * std::exp(-14.0f * dt), 1e-5f);

  // A wall at the face: the view ray is never shorter than 3 m.
  street.AddToCollision({{{-3.0f, 0.0f, 88.0f}, {3.0f, 3.0f, 89.5f}}});
  night.viewRayLength = 0.0f;  // not yet set: taken at once
  night.PlaceChestLight(Chest(chest), dt);
  EXPECT_EQ(night.viewRayLength, 3.0f);
  // dt = 0 (the draw's extra call) jumps to the wanted start.
  night.PlaceChestLight(Chest(chest), 0.0f);
  EXPECT_EQ(night.beamStart, 0.0f);
}

TEST_F(ChestLightTest, WithoutAChestMatrixTheGamesFlashlightIsLeftAsTheGamePlacedIt) {
  Stand({0.0f, 0.0f, 90.0f});
  game.handyAim.explicitOn = false;
  game.handyAim.explicitOrigin = {1.0f, 2.0f, 3.0f};
  night.ChestLight(1.0f / 60.0f);
  InputState input;
  night.Update(1.0f / 60.0f, input, Camera{});
  EXPECT_FALSE(aim.explicitOn);
  EXPECT_EQ(aim.explicitOrigin, glm::vec3(1.0f, 2.0f, 3.0f));
  EXPECT_EQ(night.viewRayLength, 0.0f);

  // Placed once, the light is the game's own again when the night stops.
  night.PlaceChestLight(Chest({0.0f, 1.3f, 90.0f}), 0.0f);
  EXPECT_TRUE(aim.explicitOn);
  night.Stop();
  EXPECT_FALSE(aim.explicitOn);
}

TEST(OutsideViewLevel, IsTheDrawPoseViewsShareOfTheBody) {
  test::NightStreet street;
  Game& game = street.game;
  struct Case {
    bool freeCamera, thirdPerson, drawPose;
    float weight, level;
  };
  const Case cases[] = {
      {false, false, false, 1.0f, 0.0f}, {false, true, false, 1.0f, 0.0f}, {false, true, true, 1.0f, 1.0f},
      {false, true, true, 0.58f, 0.0f},  {false, true, true, 0.79f, 0.5f}, {true, false, false, 0.0f, 0.0f},
      {true, false, true, 0.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("free {} third {} pose {} weight {}", c.freeCamera, c.thirdPerson, c.drawPose, c.weight));
    game.freeCamera = c.freeCamera;
    game.third.on = c.thirdPerson;
    game.third.drawPose = c.drawPose;
    game.third.weight = c.weight;
    EXPECT_NEAR(game.OutsideViewLevel(), c.level, 1e-5f);
  }
}

}  // namespace
}  // namespace hv::game
