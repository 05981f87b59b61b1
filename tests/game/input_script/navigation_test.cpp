// The navigation bots, the face targets, the look-at and the fixed camera.
#include <gtest/gtest.h>

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "script_fixture.h"

namespace hv::test {
namespace {

using game::InputScript;

// The error and the dead zone are angles in radians; the stick runs from -1 to 1.
struct StickCase {
  float error, deadZone, stick;
};
class StickForAngle : public ::testing::TestWithParam<StickCase> {};

TEST_P(StickForAngle, TurnsAgainstTheError) {
  EXPECT_FLOAT_EQ(InputScript::StickForAngle(GetParam().error, GetParam().deadZone), GetParam().stick);
}

// The stick is 2.5 times the error with its sign turned, so 0.3 gives -0.75, and it stays at 1
// from 0.4 on. Inside the dead zone it is 0. Outside it is at least 0.2: 0.04 against a zone of
// 0.01 gives -0.2, not -0.1. An error equal to the dead zone counts as outside, as the last row
// shows.
INSTANTIATE_TEST_SUITE_P(Table, StickForAngle,
                         ::testing::Values(StickCase{0.3f, 0.05f, -0.75f}, StickCase{0.4f, 0.05f, -1.0f},
                                           StickCase{2.0f, 0.05f, -1.0f}, StickCase{-0.3f, 0.05f, 0.75f},
                                           StickCase{0.04f, 0.05f, 0.0f}, StickCase{0.04f, 0.01f, -0.2f},
                                           StickCase{-0.05f, 0.05f, 0.2f}));

// The last number is the radius. The eye is 0.7 m from the target and the body 2.2 m, so with a
// radius of 1 only the eye's distance ends the step. The log line still gives the body's position.
TEST_F(ScriptTest, AGotoWithARadiusEndsWhenTheEyeIsNear) {
  game->player->body.position = {0.0f, 0.0f, 0.0f};
  game->player->eye = {0.0f, 1.6f, -1.5f};
  script.Parse("1 goto 0 0 -2.2 0 1");
  Call(1);
  EXPECT_TRUE(script.queue.empty());
  EXPECT_EQ(input.stick_move, 0);
  EXPECT_TRUE(log->Contains("input script: reached (0.00 0.00 0.00) at frame 1"));
}

TEST_F(ScriptTest, AGotoWalksTowardItsTargetWithTheDirectBot) {
  game->player->body.position = {0.0f, 0.0f, 0.0f};
  script.Parse("1 goto 5 0 0");
  Call(1);
  // The direct bot sets the view itself and then walks straight ahead, so the stick is fully
  // forward whatever the target's direction.
  EXPECT_EQ(input.move, (std::array<float, 2>{0.0f, 1.0f}));
  EXPECT_EQ(input.stick_move, 1);
  // Facing +x: the view looks along (-sin yaw, -cos yaw).
  EXPECT_NEAR(game->player->viewYaw, -1.5707964f, 1e-6f);
  EXPECT_NEAR(game->player->FlatForward().x, 1.0f, 1e-6f);
}

// The body stays at the origin throughout, which is what the bot takes for being stuck. The report
// comes on call 120 and is not repeated. The fourth number, 300, is the budget in calls, and the
// goto ends on call 300 itself.
TEST_F(ScriptTest, AGotoAgainstAWallReportsStuckOnceAndGivesUpOnItsBudget) {
  game->player->body.position = {0.0f, 0.0f, 0.0f};
  script.Parse("1 goto 0 0 -100 300; 1 squit");
  Calls(1, 119);
  EXPECT_FALSE(log->Contains("stuck"));
  Call(120);
  EXPECT_EQ(log->LinesStartingWith("input script: stuck"),
            std::vector<std::string>{"input script: stuck at (0.00 0.00 0.00) going to (0.00 0.00 -100.00)"});
  Calls(121, 299);
  EXPECT_FALSE(game->stopRequested);
  Call(300);
  EXPECT_TRUE(log->Contains("input script: gave up on (0.00 0.00 -100.00) at (0.00 0.00 0.00), frame 300"));
  EXPECT_EQ(log->LinesStartingWith("input script: stuck").size(), 1u);
  EXPECT_TRUE(game->stopRequested);  // the next step runs in the call the goto gave up
}

// PadFace returns true while it still has work to do. The tests call it directly with a step built
// by hand, so no queue is involved.
TEST_F(ScriptTest, APadFaceEndsAfterThreeStillAimedFrames) {
  game->player->eye = {0.0f, 1.6f, 0.0f};
  game->player->SetView(0.3f, 0.0f);
  InputScript::Step step;
  step.kind = "face";
  step.x = 0.0f, step.y = 1.6f, step.z = -5.0f;  // straight ahead at yaw 0
  InputScript::BotOutput out;
  EXPECT_TRUE(script.PadFace(*game, step, out));  // not aimed: turn
  // The view must turn from yaw 0.3 to 0, an error of -0.3, which gives 0.75 as in the table
  // above. A positive right stick lowers the yaw.
  EXPECT_FLOAT_EQ(out.rightX, 0.75f);
  game->player->SetView(0.0f, 0.0f);
  // Cleared so that the last check sees what the later calls write and not the 0.75 from the
  // first.
  out = {};
  EXPECT_TRUE(script.PadFace(*game, step, out));  // aimed, but the view still turned
  EXPECT_TRUE(script.PadFace(*game, step, out));
  EXPECT_TRUE(script.PadFace(*game, step, out));
  // Setting the view by hand counts as a turn, so the first aimed call does not count as still.
  // The next three do, and the third of them ends the step.
  EXPECT_FALSE(script.PadFace(*game, step, out));
  EXPECT_EQ(out.rightX, 0.0f);
  EXPECT_TRUE(log->Contains("input script: pad faces point (yaw error 0.00, pitch error 0.00 degrees)"));
}

// From yaw 0 the view looks along -z and the target lies along +x, a quarter turn to the right.
// That is far beyond the 0.4 radians at which the stick is full, so the values are exactly 1 and
// -1.
TEST_F(ScriptTest, InvertedHorizontalLookMirrorsThePadBotsRightStick) {
  game->player->body.position = {0.0f, 0.0f, 0.0f};
  game->player->SetView(0.0f, 0.0f);
  InputScript::Step step;
  step.kind = "goto";
  step.x = 5.0f;
  // Separate outputs, so the second run cannot pick up values from the first.
  InputScript::BotOutput plain, inverted;
  ASSERT_TRUE(script.PadGoto(1, *game, step, plain));
  game->options.invertHorizontal = true;
  ASSERT_TRUE(script.PadGoto(2, *game, step, inverted));
  EXPECT_EQ(plain.rightX, 1.0f);  // the target is to the right: turn right
  EXPECT_EQ(inverted.rightX, -1.0f);
  // The pad bot walks toward the target while it is still turning: its left stick is relative to
  // the view, so a target at the right means x 1 and y 0.
  EXPECT_NEAR(plain.leftX, 1.0f, 1e-6f);  // walk to the right of the view
  EXPECT_NEAR(plain.leftY, 0.0f, 1e-6f);
}

TEST_F(ScriptTest, EntityFacingsFindTheirEntitiesOrEndAtOnce) {
  const float s = std::sqrt(0.5f);
  // The pole is turned by -90 degrees about x, which carries its z axis to +y. The lamp is at eye
  // height, so facing it must also bring the pitch from 0.2 to 0.
  StoreScriptStage("current",
                   {{"lamp", {3.0f, 1.6f, 0.0f}}, {"pole", {0.0f, 0.0f, 0.0f}, {-s, 0.0f, 0.0f, s}}});
  game->player->eye = {0.0f, 1.6f, 0.0f};
  game->player->SetView(1.0f, 0.2f);
  script.Parse("1 fent lamp\n2 fdir pole\n3 fent ghost");
  Call(1);
  EXPECT_NEAR(game->player->viewYaw, -1.5707964f, 1e-5f);
  EXPECT_NEAR(game->player->viewPitch, 0.0f, 1e-5f);
  EXPECT_TRUE(log->Contains("input script: facing lamp at (3.00 1.60 0.00), file (3.00 1.60 0.00)"));
  // The yaw checked below is still the one the lamp left.
  Call(2);  // the pole's third axis points up: no direction, no turn
  EXPECT_TRUE(script.queue.empty());
  EXPECT_NEAR(game->player->viewYaw, -1.5707964f, 1e-5f);
  Call(3);
  EXPECT_TRUE(log->Contains("input script: entity ghost not found"));
}

TEST_F(ScriptTest, ThePortraitCommandsFaceTheDatesPortrait) {
  // No stage holds the portrait yet. The step must say so and finish, not wait for one to appear.
  script.Parse("1 fportrait");
  Call(1);
  EXPECT_TRUE(log->Contains("input script frame 1: no portrait to face"));
  EXPECT_TRUE(script.queue.empty());
  // The portrait's point lies at its entity's offset: put it 3 m along +x of the eye.
  const glm::vec3 offset = game::Game::NerithPortraitOffset();
  StoreScriptStage("current", {{"f160_qorvsb_hous001_ches001_0000", glm::vec3(3.0f, 1.6f, 0.0f) - offset}});
  game->player->eye = {0.0f, 1.6f, 0.0f};
  game->player->SetView(1.0f, 0.2f);
  // The numbers are degrees aside, degrees up, degrees of jitter and the count of calls. The yaw
  // is thus 12 degrees off on calls 2 and 3, and 8 degrees off on calls 4 and 5.
  script.Parse("1 fportrait\n2 sportraitjit 10 5 2 4");
  Call(1);
  EXPECT_NEAR(game->player->viewYaw, -1.5707964f, 1e-4f);
  EXPECT_NEAR(game->player->viewPitch, 0.0f, 1e-4f);
  // Faced, then 10 degrees aside plus a jitter of 2 whose sign turns every two calls, and 5 up.
  const float jitters[] = {2.0f, 2.0f, -2.0f, -2.0f};
  for (int i = 0; i < 4; ++i) {
    Call(2 + static_cast<std::uint64_t>(i));
    EXPECT_NEAR(game->player->viewYaw, -1.5707964f + glm::radians(10.0f + jitters[i]), 1e-4f) << i;
    EXPECT_NEAR(game->player->viewPitch, glm::radians(5.0f), 1e-4f) << i;
  }
  EXPECT_FALSE(script.queue.empty());
  Call(6);
  EXPECT_TRUE(script.queue.empty()) << "it finishes on the call after its frames";
}

TEST_F(ScriptTest, ARiddleAssetIsFoundByItsRiddleNameAsAPosition) {
  const float s = std::sqrt(0.5f);
  // The locator is turned a quarter about y, so a result that included its rotation would differ
  // from the plain translation expected below.
  StoreRiddleStage("current", "HoleText", "hole_locator", {2.0f, 1.0f, -4.0f}, {0.0f, s, 0.0f, s});
  glm::mat4 transform;
  ASSERT_TRUE(script.FindEntityTransform(*game, "HoleText", transform));
  // Only the point: the locator's turn is not part of it.
  EXPECT_EQ(transform, glm::translate(glm::mat4(1.0f), glm::vec3(2.0f, 1.0f, -4.0f)));
  // A riddle name without a locator in the stage gives false, not a point at the origin.
  EXPECT_FALSE(script.FindEntityTransform(*game, "Peephole", transform));

  InputScript::Step step;
  step.kind = "fent";
  step.text = "HoleText";
  glm::vec3 point;
  // The fent step resolves its name through the same lookup, so riddle names work for facing too.
  ASSERT_TRUE(script.FaceTarget(*game, step, point));
  EXPECT_EQ(point, glm::vec3(2.0f, 1.0f, -4.0f));

  // A stage entity of the same name comes first.
  StoreScriptStage("other", {{"HoleText", {7.0f, 0.0f, 0.0f}}});
  ASSERT_TRUE(script.FindEntityTransform(*game, "HoleText", transform));
  EXPECT_EQ(glm::vec3(transform[3]), glm::vec3(7.0f, 0.0f, 0.0f));
}

// The targets are 1 m ahead and about 100 m up or down, close to 89 degrees, so the pitch has to
// stop at the same limits the pitch command keeps.
TEST_F(ScriptTest, ALookAtStopsAtTheLookLimits) {
  game->player->eye = {0.0f, 1.6f, 0.0f};
  game->LookAt({0.0f, 100.0f, -1.0f});
  EXPECT_FLOAT_EQ(game->player->viewPitch, 1.2217305f);
  game->LookAt({0.0f, -100.0f, -1.0f});
  EXPECT_FLOAT_EQ(game->player->viewPitch, -0.9599311f);
  // A target level with the eye brings the pitch back to 0 from the limit. It lies along -x, so
  // the yaw is a quarter turn the other way from the +x cases.
  game->LookAt({-4.0f, 1.6f, 0.0f});
  EXPECT_FLOAT_EQ(game->player->viewPitch, 0.0f);
  EXPECT_NEAR(game->player->viewYaw, 1.5707964f, 1e-6f);
}

// The numbers are position, direction, field of view in degrees and up vector. The first up is
// 0.45 long and is ignored, although it leans. The second, (1, 1, 0), is 1.41 long and rolls the
// camera by 45 degrees.
TEST_F(ScriptTest, AFixedCameraRollsOnlyForALongUpVector) {
  script.Parse("1 camera 1 2 3 0 0 -1 60 0.4 0.2 0\n2 camera 1 2 3 0 0 -1 0 1 1 0\n3 camera off");
  Call(1);
  ASSERT_TRUE(game->overrideCameraOn);
  EXPECT_EQ(game->overrideCamera.position, glm::vec3(1.0f, 2.0f, 3.0f));
  EXPECT_FLOAT_EQ(game->overrideCamera.roll, 0.0f);
  EXPECT_NEAR(game->overrideCamera.fieldOfView, 60.0f / 57.29578f, 1e-6f);
  Call(2);
  // The sign of the roll is left open here; the up vector checked below settles which way the
  // camera leans.
  EXPECT_NEAR(std::abs(game->overrideCamera.roll), 0.7853982f, 1e-5f);
  // 0 keeps the field of view of the camera the fixed one replaces.
  EXPECT_FLOAT_EQ(game->overrideCamera.fieldOfView, game->player->MakeCamera().fieldOfView);
  // The camera's own up at that roll is the up asked for.
  const glm::vec3 up = game->overrideCamera.Up();
  EXPECT_NEAR(up.x, std::sqrt(0.5f), 1e-5f);
  EXPECT_NEAR(up.y, std::sqrt(0.5f), 1e-5f);
  Call(3);
  EXPECT_FALSE(game->overrideCameraOn);
}

TEST_F(ScriptTest, FileFramePointsAreReadInTheAnchoredStage) {
  game::Stage& stage = StoreScriptStage("next", {{"startDoor", {0.0f, 0.0f, 0.0f}}});
  stage.placement = glm::mat4(1.0f);
  stage.placement[3] = glm::vec4(10.0f, 0.0f, 0.0f, 1.0f);
  // The player stands 5 m from the target, so the goto is not reached at once and its point can be
  // read from the queue.
  game->player->body.position = {10.0f, 0.0f, 0.0f};
  script.Parse("1 sanchor next; 1 gfile 0 0 -5 50");
  Call(1);
  ASSERT_EQ(script.queue.size(), 1u);
  // The file point (0, 0, -5) goes through the stage's placement, 10 m along x, and becomes (10,
  // 0, -5) in the world.
  EXPECT_EQ(script.queue.front().x, 10.0f);
  EXPECT_EQ(script.queue.front().z, -5.0f);
  EXPECT_TRUE(log->Contains("input script: file frame anchored to stage"));
}

}  // namespace
}  // namespace hv::test
