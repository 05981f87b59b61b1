// The drawn body's left hand while a survival night runs. Without the chest
// flashlight's model the night gives no chest and no hand target, so the body
// keeps the flashlight hold; the night aims the held light along its held
// item.
#include <glm/gtc/matrix_transform.hpp>

#include "view_fixture.h"

namespace hv::test {
namespace {

using Source = game::Game::LeftHandSource;

class NightHoldTest : public ViewTest {
 protected:
  game::SurvivalNight& Night() {
    game::SurvivalNight& night = *session->EnsureSurvivalNight();
    night.active = true;
    return night;
  }
};

TEST_F(NightHoldTest, WhichHandTargetTheBodyGets) {
  game::Game& g = *session;
  EXPECT_EQ(g.LeftHandSourceNow(), Source::kNone);
  g.flashlightOn = true;
  EXPECT_EQ(g.LeftHandSourceNow(), Source::kNone);  // no look point yet
  g.handyAim.point = {0.0f, 1.5f, -5.0f};
  EXPECT_EQ(g.LeftHandSourceNow(), Source::kHold);

  game::SurvivalNight& night = Night();
  EXPECT_EQ(g.LeftHandSourceNow(), Source::kHold);  // the night plays no demo
  glm::mat4 chest(2.0f);
  EXPECT_FALSE(night.DemoChestMatrix(chest));
  g.flashlightOn = false;
  EXPECT_EQ(g.LeftHandSourceNow(), Source::kNone);
}

TEST_F(NightHoldTest, TheNightGivesNoHandTargetYet) {
  game::Game& g = *session;
  glm::mat4 target(2.0f);
  EXPECT_FALSE(g.NightLeftHand(target));  // no night object
  game::SurvivalNight& night = Night();
  EXPECT_FALSE(g.NightLeftHand(target));  // the night gives no target
  EXPECT_EQ(target, glm::mat4(2.0f));     // left as it was
  night.active = false;
  EXPECT_FALSE(g.NightLeftHand(target));
}

TEST_F(NightHoldTest, ARunningNightAimsTheHeldLightAlongItsHeldItem) {
  game::Game& g = *session;
  g.flashlightOn = true;
  g.handyAim.point = {0.0f, 1.5f, -5.0f};
  const glm::mat4 hand = glm::translate(glm::mat4(1.0f), glm::vec3(-0.2f, 1.2f, 0.3f));
  glm::mat4 target, handWorld, beam;
  ASSERT_TRUE(g.HoldLeftHand(hand, target, handWorld, beam));
  const glm::vec4 grip(0.077f, -0.016f, -0.005f, 1.0f);
  const glm::vec3 plainGrip(handWorld * grip);

  game::SurvivalNight& night = Night();
  Camera camera;
  g.ViewCamera(camera, true);
  glm::vec3 aimPoint(0.0f), aimDirection(0.0f);
  ASSERT_TRUE(night.HeldLightAim(camera, aimPoint, aimDirection));
  glm::mat4 held;
  night.HeldItemMatrix(held, camera);
  EXPECT_EQ(aimPoint, glm::vec3(held[3]));
  EXPECT_NEAR(glm::dot(aimDirection, glm::normalize(glm::vec3(held[2]))), 1.0f, 1e-6f);
  ASSERT_TRUE(g.HoldLeftHand(hand, target, handWorld, beam));  // aimed by the night: another pose
  EXPECT_GT(glm::length(glm::vec3(handWorld * grip) - plainGrip), 1e-3f);

  night.active = false;  // a night that is not running aims nothing
  ASSERT_TRUE(g.HoldLeftHand(hand, target, handWorld, beam));
  EXPECT_NEAR(glm::length(glm::vec3(handWorld * grip) - plainGrip), 0.0f, 1e-5f);
}

TEST_F(NightHoldTest, StoppingTheNightPutsTheViewEffectsBackToRest) {
  game::Game& g = *session;
  game::SurvivalNight& night = Night();
  night.pendingBestWave = 4;
  g.viewFovScale = 0.7f;
  g.mirrorBodyRebuild = false;
  g.StopSurvivalNight();
  EXPECT_FALSE(night.active);
  EXPECT_EQ(g.survivalBestPending, 4);
  EXPECT_EQ(g.viewFovScale, 1.0f);
  EXPECT_TRUE(g.mirrorBodyRebuild);
  g.viewFovScale = 0.5f;
  g.ResetViewEffects();
  EXPECT_EQ(g.viewFovScale, 1.0f);
}

}  // namespace
}  // namespace hv::test
