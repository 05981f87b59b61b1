#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <regex>
#include <string>

#include <glm/geometric.hpp>

#include "game/animation/animator_test_util.h"
#include "game/session/demo_camera_state.h"
#include "game/survival/survival_night.h"
#include "support/game/running_demos.h"
#include "view_fixture.h"

namespace hv::test {
namespace {

using game::ViewForward;

constexpr float kPi = 3.14159265358979f;

using CameraCompose = ViewTest;

TEST_F(CameraCompose, HalfWeightSitsHalfWayAndTurnsAtMostAFifthOfARadian) {
  game::Game& g = *session;
  g.third.on = true;
  g.third.weight = 0.5f;  // smoothstep 0.5
  g.third.distance = 1.6f;
  g.third.shoulder = 1.0f;
  g.third.roomAhead = 0.5f;
  Camera eye;
  g.CurrentCamera(eye);
  const glm::vec3 p = g.ThirdPersonPosition(eye.yaw, eye.pitch);
  Camera view;
  g.ComposeViewCamera(view, true);
  EXPECT_NEAR(glm::length(view.position - 0.5f * (eye.position + p)), 0.0f, 1e-5f);
  // The target lies 0.5 m ahead of the eye, about 0.37 rad to the left of the
  // camera's place: the turn is capped at 0.5 x 0.35.
  EXPECT_NEAR(view.yaw - eye.yaw, 0.175f, 1e-5f);
  EXPECT_NEAR(view.pitch, 0.0f, 1e-6f);
  // Without weight the view is the eye.
  g.third.weight = 0.0f;
  g.ComposeViewCamera(view, true);
  EXPECT_EQ(view.position, eye.position);
}

TEST_F(CameraCompose, FieldOfViewOffsetFadesOutWithTheZoom) {
  game::Game& g = *session;
  g.fieldOfViewSetting = 30.0f;
  struct Case {
    float zoom;
    float offset;
  };
  for (const Case c : {Case{1.0f, 0.5235988f}, Case{1.175f, 0.2617994f}, Case{1.35f, 0.0f}, Case{1.5f, 0.0f}}) {
    g.player->zoom = c.zoom;
    EXPECT_NEAR(g.FieldOfViewOffset(), c.offset, 1e-5f) << c.zoom;
  }
  g.player->zoom = 1.175f;
  Camera plain, widened;
  g.CurrentCamera(plain);
  g.ComposeViewCamera(widened, true);
  EXPECT_NEAR(widened.fieldOfView - plain.fieldOfView, 0.2617994f, 1e-5f);
  g.ComposeViewCamera(widened, false);
  EXPECT_EQ(widened.fieldOfView, plain.fieldOfView);
  // An override camera takes no offset.
  g.overrideCameraOn = true;
  EXPECT_EQ(g.FieldOfViewOffset(), 0.0f);
}

// After a cutscene hands the camera back, the widening grows with the eye's
// blend back to the player (which moves only while the player walks) and
// is not there at all while the hand-back waits for its first tick.
TEST_F(CameraCompose, FieldOfViewOffsetGrowsWithTheHandBackBlend) {
  game::Game& g = *session;
  g.fieldOfViewSetting = 30.0f;
  g.player->zoom = 1.0f;
  g.player->handBackPending = 0;
  struct Case {
    float blend;
    float offset;
  };
  for (const Case c : {Case{1.0f, 0.0f}, Case{0.5f, 0.2617994f}, Case{0.01f, 0.5183628f}, Case{0.0f, 0.5235988f},
                       Case{-0.02f, 0.5235988f}}) {
    g.player->handBackBlend = c.blend;
    EXPECT_NEAR(g.FieldOfViewOffset(), c.offset, 1e-5f) << c.blend;
  }
  g.player->handBackBlend = 0.5f;
  g.player->handBackPending = 1;
  EXPECT_EQ(g.FieldOfViewOffset(), 0.0f);
}

TEST(CameraFieldOfView, AddKeepsTwentyToOneHundredTwentyDegrees) {
  struct Case {
    float start, add, result;
  };
  for (const Case c : {Case{1.0f, 0.0f, 1.0f}, Case{1.0f, 0.5f, 1.5f}, Case{1.0f, 2.0f, 2.094395f},
                       Case{0.5f, -0.4f, 0.349066f}, Case{3.0f, 0.0f, 3.0f}}) {
    Camera camera;
    camera.fieldOfView = c.start;
    camera.AddFieldOfView(c.add);
    EXPECT_FLOAT_EQ(camera.fieldOfView, c.result) << c.start << " + " << c.add;
  }
}

TEST_F(CameraCompose, OrbitStandsBehindTheBodyAndLooksAtIt) {
  game::Game& g = *session;
  g.player->Spawn(glm::mat4(1.0f));  // facing +z
  g.thirdOrbit = {0.0f, 0.0f, 2.0f, 0.6f};
  glm::mat4 body;
  game::PlayerBodyMatrix(*g.player, body);
  ASSERT_NEAR(body[2].z, 1.0f, 1e-6f);  // facing +z
  const glm::vec3 centre = glm::vec3(body[3]) + glm::vec3(0.0f, 0.6f, 0.0f);
  Camera view;
  g.ComposeViewCamera(view, true);
  EXPECT_NEAR(glm::length(view.position - (centre - glm::vec3(0.0f, 0.0f, 2.0f))), 0.0f, 1e-5f);
  EXPECT_NEAR(glm::length(view.Forward() - glm::vec3(0.0f, 0.0f, 1.0f)), 0.0f, 1e-5f);
  EXPECT_EQ(view.roll, 0.0f);

  // Distance 0: no orbit whatever the other values.
  g.thirdOrbit = {45.0f, 30.0f, 0.0f, -3.0f};
  Camera eye;
  g.CurrentCamera(eye);
  g.ComposeViewCamera(view, true);
  EXPECT_EQ(view.position, eye.position);
  EXPECT_EQ(view.yaw, eye.yaw);
}

TEST_F(CameraCompose, NegativeOrbitHeightCirclesABone) {
  player::UseSkeletonOnly();
  player::SetBindPose(session->player->walkAnimator);
  game::Game& g = *session;
  g.player->Spawn(glm::mat4(1.0f));  // facing +z
  g.thirdOrbit = {0.0f, 0.0f, 1.0f, -3.0f};  // index 2: the head
  glm::mat4 body;
  game::PlayerBodyMatrix(*g.player, body);
  const glm::vec3 head = glm::vec3(body * glm::vec4(0.0f, 1.6f, 0.0f, 1.0f));
  Camera view;
  g.ComposeViewCamera(view, true);
  EXPECT_NEAR(glm::length(view.position - (head - glm::vec3(0.0f, 0.0f, 1.0f))), 0.0f, 1e-5f);
  ::hv::anim::PlayerMotionSet::Shared().Clear();
}

TEST_F(CameraCompose, ReanchorKeepsTheOffsetFromThePivotInTheNewFrame) {
  game::Game& g = *session;
  Camera a, b;
  a.position = Pivot() + glm::vec3(0.3f, 0.1f, 1.5f);
  a.yaw = 0.0f;
  b.yaw = kPi / 2.0f;  // a quarter turn left
  b.position = glm::vec3(9.0f);
  Camera out;
  g.ReanchorCamera(out, a, b);
  EXPECT_EQ(out.position, b.position);  // third person off
  g.third.on = true;
  g.third.weight = 0.2f;
  g.ReanchorCamera(out, a, b);
  // Right (0.3) becomes -z, behind (1.5 along +z) becomes +x.
  EXPECT_NEAR(glm::length(out.position - (Pivot() + glm::vec3(1.5f, 0.1f, -0.3f))), 0.0f, 1e-5f);
  glm::mat4 turn;
  g.ThirdPersonTurn(turn, a, b);
  EXPECT_EQ(turn, glm::mat4(1.0f));  // only during a survival night
}

using ThirdPerson = ViewTest;

TEST_F(ThirdPerson, WallsAndCeilingCapShoulderAndLift) {
  game::Game& g = *session;
  g.SetThirdPerson(true);
  struct Case {
    float rightWall;  // 0: none
    float ceiling;    // 0: none
    float shoulder, lift;
  };
  for (const Case c : {Case{0.3f, 0.0f, 0.15f, 0.1f}, Case{0.0f, 0.2f, 0.36f, 0.05f}, Case{0.0f, 0.0f, 0.36f, 0.1f}}) {
    std::vector<Triangle> triangles;
    if (c.rightWall > 0.0f) Wall(triangles, 0, Pivot().x + c.rightWall, Pivot());
    if (c.ceiling > 0.0f) Wall(triangles, 1, Pivot().y + c.ceiling, Pivot());
    LineMesh(triangles);
    g.third.settled = false;
    for (int i = 0; i < 30; ++i) {
      g.UpdateThirdPerson(1.0f / 60.0f);
      ASSERT_LE(g.third.shoulder, c.shoulder + 1e-6f);
      ASSERT_LE(g.third.lift, c.lift + 1e-6f);
    }
    EXPECT_NEAR(g.third.shoulder, c.shoulder, 1e-5f) << c.rightWall;
    EXPECT_NEAR(g.third.lift, c.lift, 1e-5f) << c.ceiling;
  }
}

TEST_F(ThirdPerson, WallBehindAndCharacterHoldTheCameraIn) {
  game::Game& g = *session;
  g.SetThirdPerson(true);
  // The first tick takes its targets: shoulder 0.36, lift 0.1, want 1.6.
  const glm::vec3 m = Pivot() + glm::vec3(0.36f, 0.1f, 0.0f);
  std::vector<Triangle> triangles;
  Wall(triangles, 2, m.z + 0.5f, m);
  LineMesh(triangles);
  g.UpdateThirdPerson(1.0f / 60.0f);
  EXPECT_NEAR(g.third.distance, 0.35f, 1e-4f);

  LineMesh({});
  g.third.settled = false;
  game::GimmickRecord& ghost = g.objects->records[1];  // the one character besides the player
  ghost.enabled = ghost.shown = ghost.hasModel = true;
  ghost.world[3] = glm::vec4(m.x, Pivot().y - 1.6f, m.z + 1.0f, 1.0f);
  g.UpdateThirdPerson(1.0f / 60.0f);
  EXPECT_NEAR(g.third.distance, 1.0f - 0.42f - 0.05f, 1e-4f);
  // A character well above the ray's height does not count.
  g.third.settled = false;
  ghost.world[3].y += 3.0f;
  g.UpdateThirdPerson(1.0f / 60.0f);
  EXPECT_NEAR(g.third.distance, 1.6f, 1e-4f);
}

TEST_F(ThirdPerson, WeightRisesOverSixTenthsOfASecondAndDropsWhenSwitchedOff) {
  game::Game& g = *session;
  g.SetThirdPerson(true);
  for (int i = 0; i < 18; ++i) g.UpdateThirdPerson(1.0f / 60.0f);
  EXPECT_NEAR(g.third.weight, 0.5f, 1e-4f);
  for (int i = 0; i < 18; ++i) g.UpdateThirdPerson(1.0f / 60.0f);
  EXPECT_NEAR(g.third.weight, 1.0f, 1e-4f);
  EXPECT_TRUE(g.third.shown);
  EXPECT_NEAR(g.ThirdPersonBodyWeight(), 1.0f, 1e-6f);
  // A zoom pulls the weight down at 4 per second.
  g.player->zoom = 1.2f;
  g.UpdateThirdPerson(0.125f);
  EXPECT_NEAR(g.third.weight, 0.5f, 1e-4f);
  g.player->zoom = 1.0f;
  g.SetThirdPerson(false);
  g.UpdateThirdPerson(1.0f / 60.0f);
  EXPECT_EQ(g.third.weight, 0.0f);
  EXPECT_FALSE(g.third.shown);
  EXPECT_FALSE(g.third.settled);
}

// The stick lock pulls the view back to the eyes, but not the one a night
// holds on its fallen player: that view stays outside to circle the body.
TEST_F(ThirdPerson, TheFallenNightsLockKeepsTheViewOutsideAndAnyOtherPullsItIn) {
  game::Game& g = *session;
  game::SurvivalNight* night = g.EnsureSurvivalNight();
  ASSERT_NE(night, nullptr);
  night->active = true;
  g.SetThirdPerson(true);
  g.player->padLocks.Set('B', "SurvivalDead", 3);
  for (int i = 0; i < 18; ++i) g.UpdateThirdPerson(1.0f / 60.0f);
  EXPECT_EQ(g.third.weight, 0.0f);  // standing: the lock counts
  night->dead = true;
  for (int i = 0; i < 18; ++i) g.UpdateThirdPerson(1.0f / 60.0f);
  EXPECT_NEAR(g.third.weight, 0.5f, 1e-4f);
  g.player->padLocks.Set('B', "SurvivalOffer", 3);
  g.UpdateThirdPerson(0.125f);
  EXPECT_NEAR(g.third.weight, 0.0f, 1e-4f);
  night->active = false;
}

TEST_F(ThirdPerson, SwitchLogsOnlyAChange) {
  LogCapture log;
  session->SetThirdPerson(true);
  session->SetThirdPerson(true);
  session->SetThirdPerson(false);
  int on = 0, off = 0;
  for (const std::string& line : log.Lines("info")) {
    on += line.ends_with("third person: on");
    off += line.ends_with("third person: off");
  }
  EXPECT_EQ(on, 1);
  EXPECT_EQ(off, 1);
}

TEST_F(ThirdPerson, TheTraceLeadsItsCloseLineWithThePoseDescription) {
  // HV_THIRD_TRACE is read once per process: the trace runs in a fresh child
  // that starts with it set, and this process never sees it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ::setenv("HV_THIRD_TRACE", "1", 1);
  EXPECT_EXIT(
      {
        LogCapture log;
        session->SetThirdPerson(true);
        session->UpdateThirdPerson(1.0f / 60.0f);
        const std::string lead = "third person: " + session->player->PoseDescription() + " close ";
        const std::regex tail(R"(\d+\.\d\d characters \d+)");
        int found = 0;
        for (const std::string& line : log.Lines("info")) {
          if (line.starts_with("third person: ") && line.find(" close ") != std::string::npos) {
            std::fprintf(stderr, "%s\n", line.c_str());
            found += line.starts_with(lead) && std::regex_match(line.substr(lead.size()), tail);
          }
        }
        std::exit(found == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  ::unsetenv("HV_THIRD_TRACE");
}

TEST(ThirdPersonApproach, SettledStepsAndCaps) {
  EXPECT_EQ(game::Approach(false, 0.1f, 0.0f, 0.5f, 1.0f), 0.5f);
  EXPECT_EQ(game::Approach(false, 0.1f, 0.0f, 0.5f, 0.2f), 0.2f);
  EXPECT_NEAR(game::Approach(true, 0.1f, 0.0f, 1.0f, 2.0f), 1.0f - std::exp(-0.3f), 1e-6f);
  EXPECT_NEAR(game::Approach(true, 0.1f, 1.0f, 0.0f, 2.0f), std::exp(-1.2f), 1e-6f);
  EXPECT_EQ(game::Approach(true, -1.0f, 0.3f, 1.0f, 2.0f), 0.3f);  // a negative step stands still
}

// The eye camera a cutscene blends in from: the player's camera with the
// field-of-view offset, its field of view within 20 to 120 degrees; the
// cutscene player reaches it and the controller through the game's hooks.
TEST_F(CameraCompose, TheEyeCameraAndTheCutsceneHooksReachThePlayer) {
  game::Game& g = *session;
  g.fieldOfViewSetting = 30.0f;
  Camera eye;
  g.PlayerEyeCamera(eye);
  Camera plain = g.player->MakeCamera();
  EXPECT_NEAR(eye.fieldOfView - plain.fieldOfView, 0.5235988f, 1e-5f);
  g.player->focalLength = 0.5f;  // a field of view past 120 degrees
  g.PlayerEyeCamera(eye);
  EXPECT_NEAR(eye.fieldOfView, 2.0943952f, 1e-6f);
  g.fieldOfViewSetting = 0.0f;
  g.player->focalLength = 500.0f;
  g.PlayerEyeCamera(eye);
  EXPECT_NEAR(eye.fieldOfView, 0.34906584f, 1e-6f);
  Camera hooked;
  ASSERT_TRUE(g.demos->hooks.eyeCamera(hooked));
  EXPECT_EQ(hooked.fieldOfView, eye.fieldOfView);

  g.demos->hooks.placePlayer(glm::vec3(1.0f, 0.0f, 3.0f), 0.5f);
  EXPECT_EQ(g.player->body.position, glm::vec3(1.0f, 0.0f, 3.0f));
  EXPECT_NEAR(g.player->bodyYaw, 0.5f, 1e-6f);
  g.demos->hooks.setViewAngles(0.25f, 2.0f);
  EXPECT_EQ(g.player->viewYaw, 0.25f);
  EXPECT_EQ(g.player->viewPitch, game::PlayerController::kPitchMax);
  g.demos->hooks.takeView(glm::vec3(1.0f, 1.5f, 3.0f), -0.5f, 0.1f, true);
  EXPECT_EQ(g.player->eye, glm::vec3(1.0f, 1.5f, 3.0f));
  EXPECT_EQ(g.player->viewYaw, -0.5f);
  EXPECT_EQ(g.player->handBackPending, 1);
}

// A cutscene's NaN position or angle never reaches the player: each hook
// leaves the body, the eye and the view as they were.
TEST_F(CameraCompose, TheCutsceneHooksIgnoreNonFinitePoses) {
  game::Game& g = *session;
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  g.demos->hooks.placePlayer(glm::vec3(1.0f, 0.0f, 3.0f), 0.5f);
  g.demos->hooks.takeView(glm::vec3(1.0f, 1.5f, 3.0f), -0.5f, 0.1f, false);
  const glm::vec3 body = g.player->body.position;
  const glm::vec3 eye = g.player->eye;
  const float bodyYaw = g.player->bodyYaw, viewYaw = g.player->viewYaw, viewPitch = g.player->viewPitch;
  const int handBack = g.player->handBackPending;
  const auto unchanged = [&](const char* what) {
    EXPECT_EQ(g.player->body.position, body) << what;
    EXPECT_EQ(g.player->eye, eye) << what;
    EXPECT_EQ(g.player->bodyYaw, bodyYaw) << what;
    EXPECT_EQ(g.player->viewYaw, viewYaw) << what;
    EXPECT_EQ(g.player->viewPitch, viewPitch) << what;
    EXPECT_EQ(g.player->handBackPending, handBack) << what;
  };
  g.demos->hooks.placePlayer(glm::vec3(kNaN, 0.0f, 3.0f), 0.5f);
  unchanged("placePlayer NaN position");
  g.demos->hooks.placePlayer(glm::vec3(2.0f, 0.0f, 3.0f), kNaN);
  unchanged("placePlayer NaN yaw");
  g.demos->hooks.takeView(glm::vec3(1.0f, kInf, 3.0f), -0.5f, 0.1f, true);
  unchanged("takeView infinite eye");
  g.demos->hooks.takeView(glm::vec3(1.0f, 1.5f, 3.0f), kNaN, 0.1f, true);
  unchanged("takeView NaN yaw");
  g.demos->hooks.takeView(glm::vec3(1.0f, 1.5f, 3.0f), 0.2f, kNaN, true);
  unchanged("takeView NaN pitch");
  g.demos->hooks.setViewAngles(kNaN, 0.1f);
  unchanged("setViewAngles NaN yaw");
  g.demos->hooks.setViewAngles(0.3f, kNaN);
  unchanged("setViewAngles NaN pitch");
}

// The game's current camera is the demo camera while one shows, keeping
// the game's far plane.
TEST_F(CameraCompose, TheCurrentCameraIsTheDemoCamera) {
  game::Game& g = *session;
  game::RunningDemo& d = AddRunningDemo(*g.demos, StartedDemo("d", 10.0));
  d.cameraActive = true;
  d.cameraPosition = glm::vec3(4.0f, 1.0f, -2.0f);
  d.cameraRotation = game::RotationFromYawPitch(1.0f, 0.2f);
  Camera current;
  g.CurrentCamera(current);
  EXPECT_EQ(current.position, glm::vec3(4.0f, 1.0f, -2.0f));
  EXPECT_NEAR(current.yaw, 1.0f, 1e-5f);
  EXPECT_NEAR(current.pitch, 0.2f, 1e-5f);
  EXPECT_EQ(current.farPlane, g.player->MakeCamera().farPlane);
}

// The scene's camera block: the parameters of two ticks ago, else those of
// a demo held as scenery, else none.
TEST(DemoCameraState, TheSceneTakesTheDelayedParametersElseTheHeldScenerys) {
  game::DemoPlayer demos(nullptr);
  game::DemoState state;
  game::FillDemoCameraState(demos, state);
  EXPECT_FALSE(state.cameraSettings.has_value());

  game::RunningDemo& d = AddRunningDemo(demos, StartedDemo("d", 10.0));
  d.cameraActive = true;
  d.cameraParams[3] = 0.02f;
  d.cameraParams[13] = 1.5f;
  d.cameraParams[16] = -2.0f;
  d.cameraParams.flags = 0x8u | 0x2000u;
  demos.PushCameraHistory(1.0f / 60.0f);
  demos.PushCameraHistory(1.0f / 60.0f);
  game::FillDemoCameraState(demos, state);
  EXPECT_FALSE(state.cameraSettings.has_value());  // nothing two ticks old yet
  demos.PushCameraHistory(1.0f / 60.0f);
  game::FillDemoCameraState(demos, state);
  ASSERT_TRUE(state.cameraSettings.has_value());
  EXPECT_EQ(state.cameraSettings->flags, 0x2008u);
  EXPECT_EQ(state.cameraSettings->shutter, 0.02f);
  EXPECT_EQ(state.cameraSettings->addExpComp[0], 1.5f);
  EXPECT_EQ(state.cameraSettings->addExpCompEv[0], -2.0f);

  d.finished = true;
  game::RunningDemo& held = AddRunningDemo(demos, StartedDemo("held", 10.0));
  held.holdFrame = 10.0;
  held.cameraParams[7] = 3.0f;
  held.cameraParams.flags = 0x80u;
  for (int i = 0; i < 4; ++i) demos.PushCameraHistory(1.0f / 60.0f);
  game::FillDemoCameraState(demos, state);
  ASSERT_TRUE(state.cameraSettings.has_value());
  EXPECT_EQ(state.cameraSettings->bloomSize, 3.0f);
  EXPECT_EQ(state.cameraSettings->flags, 0x80u);
}

// The running demos' lights reach the scene while the demo's frame is below
// their end frame, each as a scene light of its demo and name with its own
// values.
TEST(DemoCameraState, TheLightsOfTheRunningDemosBecomeSceneLights) {
  game::DemoPlayer demos(nullptr);
  game::RunningDemo& d = AddRunningDemo(demos, StartedDemo("d", 10.0));
  game::DemoLight lamp;
  lamp.demoName = "d";
  lamp.name = "Lamp";
  lamp.color = glm::vec4(1.0f, 0.5f, 0.25f, 1.0f);
  lamp.temperature = 3000.0f;
  lamp.lumen = 400.0f;
  lamp.coneExponent = 2.0f;
  lamp.rangeStart = 0.5f;
  lamp.range = 8.0f;
  lamp.shadowUmbraAngle = 50.0f;
  lamp.shadowPenumbraAngle = 35.0f;
  lamp.bias = 0.2f;
  lamp.extraSwitch = false;
  lamp.extraScale = 0.5f;
  lamp.extraValue = 3.0f;
  lamp.world[3] = glm::vec4(1.0f, 2.0f, 3.0f, 1.0f);
  game::DemoLight gone = lamp;
  gone.name = "Gone";
  gone.endFrame = 10;  // the demo is at frame 10: no longer drawn
  game::DemoLight bulb = lamp;
  bulb.name = "Bulb";
  bulb.isPoint = true;
  d.lights = {lamp, gone, bulb};
  demos.GatherLightsAndEffects();
  game::DemoState state;
  state.lights.resize(5);  // last frame's are replaced
  game::FillDemoLights(demos, state);
  ASSERT_EQ(state.lights.size(), 2u);
  const game::DemoSceneLight& l = state.lights[0];
  EXPECT_EQ(l.demo, "d");
  EXPECT_EQ(l.light, "Lamp");
  EXPECT_FALSE(l.point);
  EXPECT_TRUE(l.on);
  EXPECT_EQ(l.colour, glm::vec3(1.0f, 0.5f, 0.25f));
  EXPECT_EQ(l.kelvin, 3000.0f);
  EXPECT_EQ(l.lumen, 400.0f);
  EXPECT_EQ(l.attenuationExponent, 2.0f);
  EXPECT_EQ(l.innerRange, 0.5f);
  EXPECT_EQ(l.outerRange, 8.0f);
  EXPECT_EQ(l.shadowOuterAngle, 50.0f);
  EXPECT_EQ(l.shadowInnerAngle, 35.0f);
  EXPECT_EQ(l.shadowBias, 0.2f);
  EXPECT_FALSE(l.specular);
  EXPECT_EQ(l.shadowDrawRate, 0.5f);
  EXPECT_EQ(l.lightSize, 3.0f);
  EXPECT_EQ(glm::vec3(l.world[3]), glm::vec3(1.0f, 2.0f, 3.0f));
  EXPECT_TRUE(state.lights[1].point);

  SceneLighting lighting;
  for (const game::DemoSceneLight& light : state.lights) game::AddDemoLight(light, nullptr, lighting);
  ASSERT_EQ(lighting.lights.size(), 2u);
  EXPECT_EQ(lighting.lights[0].name, "d|Lamp");
  EXPECT_EQ(lighting.lights[0].position, glm::vec3(1.0f, 2.0f, 3.0f));
  EXPECT_EQ(lighting.lights[1].name, "d|Bulb");
}

}  // namespace
}  // namespace hv::test
