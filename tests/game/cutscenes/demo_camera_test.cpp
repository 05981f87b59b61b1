// The demo camera and the player hand-over: blend weights and the blend-in
// from the player's eye, the capture before the first frame advance, the
// field of view, which demo is the camera, camera deletion and its linger,
// the hand-back, the player's release and follow, the kept and delayed
// cameras and MakeCamera. Streams with camera, focal-length and player
// tracks are written with the key runs of tests/support; the player
// controller is a set of hooks that record what reaches them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/gtc/quaternion.hpp>

#include "formats/demo/demo_stream.h"
#include "game/cutscenes/demo_player.h"
#include "support/anim/file_writers.h"
#include "support/anim/key_run_writer.h"
#include "support/common/log_capture.h"
#include "support/game/running_demos.h"

namespace hv::test {
namespace {

using anim::ChannelSpec;
using anim::DemoStreamWriter;
using anim::KeyPacketSpec;
using anim::NodeSpec;
using anim::PropertySpec;
using anim::WriteKeyRun;
using game::DemoCameraParams;
using game::DemoPlayer;
using game::RunningDemo;

// Game step in seconds. The camera's linger of 1/30 second spans two of these ticks, and the
// delayed camera parameters reach back two of them.
constexpr float kTick = 1.0f / 60.0f;
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kDegree = kPi / 180.0f;

// The stream's camera: a fixed pose, the focal length from 13 at frame 0 to
// 23 at frame 100; the player character "Player1" walks from the origin to
// (10, 0, 0) over frames 0 to 100, turned 90 degrees.
const glm::vec3 kCameraPosition(2.0f, 1.5f, -3.0f);
// Both angles are in radians. The log prints degrees, so 0.5 shows up as "yaw 28.6" and -0.2 as
// "pitch -11.5" in the expected lines below.
const float kCameraYaw = 0.5f;
const float kCameraPitch = -0.2f;
const glm::quat kPlayerTurn = glm::angleAxis(kPi / 2.0f, glm::vec3(0.0f, 1.0f, 0.0f));

// Key runs take a rotation as x, y, z, w. The members are named one by one because glm's
// quaternion constructor takes w first, which makes a swapped order easy to write.
glm::vec4 Vec4(const glm::quat& q) { return glm::vec4(q.x, q.y, q.z, q.w); }

// Builds a track node with a single channel group. Callers add properties or children to the
// returned copy afterwards, as the player's MOVE node does.
NodeSpec Track(const std::string& cls, std::vector<ChannelSpec> channels) {
  NodeSpec n(cls);
  n.hasLayout = true;
  n.groups = {anim::GroupSpec{1, 0, std::move(channels)}};
  return n;
}

// The name here has to equal the demo's playerCharacterId, "Player1" in CameraDemo, for the
// player's track to be found. A different id makes the release happen in place.
PropertySpec Target(const std::string& name) {
  return PropertySpec{1, kDemoTargetNameCode, "targetName", 0, 0.0f, name};
}

// The flags leave out nodes only. All five key runs are still written and the player's channels
// stay numbered 3 and 4, so a stream without a camera or focal track differs from the full one in
// its header alone.
std::shared_ptr<DemoStream> Stream(bool camera = true, bool focalTrack = true) {
  NodeSpec root("ROOT");
  if (camera) {
    NodeSpec cam("CAMERA");
    cam.children = {Track("MOVE", {ChannelSpec{0, 0, 16}, ChannelSpec{1, 3, 32}})};
    if (focalTrack) cam.children.push_back(Track("CameraParam", {ChannelSpec{2, 1, 32}}));
    root.children.push_back(cam);
  }
  NodeSpec motion("MOTION");
  motion.properties = {Target("Player1")};
  NodeSpec move = Track("MOVE", {ChannelSpec{3, 0, 16}, ChannelSpec{4, 3, 32}});
  move.properties = {Target("Player1")};
  motion.children = {move};
  root.children.push_back(motion);

  DemoStreamWriter w;
  w.Header({root});
  // One packet covers frames 0 to 200, while the moving keys end at frame 100. Between them values
  // are linear: at frame 25 the focal length is 13 + 10 * 25 / 100 = 15.5, and at frame 50 the
  // player stands at x = 5.
  KeyPacketSpec keys{0.0, 0, 200};
  // The runs stand in the order of the channel numbers 0 to 4: camera rotation, camera position,
  // focal length, player rotation, player position. Each run's type and bit size repeat those of
  // its ChannelSpec, so a change to one needs the same change in the other.
  keys.runs = {WriteKeyRun(0, 16, Vec4(game::RotationFromYawPitch(kCameraYaw, kCameraPitch)), {}),
               WriteKeyRun(3, 32, glm::vec4(kCameraPosition, 0.0f), {}),
               WriteKeyRun(1, 32, glm::vec4(13.0f), {{100, glm::vec4(23.0f)}}),
               WriteKeyRun(0, 16, Vec4(kPlayerTurn), {}),
               WriteKeyRun(3, 32, glm::vec4(0.0f), {{100, glm::vec4(10.0f, 0.0f, 0.0f, 0.0f)}})};
  w.Keys(keys);
  anim::EventSpec end;
  end.type = kEventDemoEnd;
  end.sections = {{200, 201}};
  w.Events(0.0, 1, {end});
  w.End(200.0 / game::kDemoFrameRate);
  auto stream = std::make_shared<DemoStream>();
  std::string error;
  // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that returns a
  // value. After a failed load the test is marked as failed but goes on with the stream as it is.
  EXPECT_TRUE(stream->Load(w.Take(), &error)) << error;
  return stream;
}

// What reached the player controller.
struct Controller {
  // Names of the hook calls in the order they came. The fields below hold only the values of the
  // latest call, so a test that cares about the number of calls has to look here.
  std::vector<std::string> calls;
  glm::vec3 placed{0.0f};
  float placedYaw = 0.0f;
  glm::vec3 viewEye{0.0f};
  float viewYaw = 0.0f, viewPitch = 0.0f;
  bool anchored = false;
};

// Fixture with one player whose hooks write into its own members through the captured this. gtest
// builds a new fixture for each test, so counts, calls and demos start empty; a test that loops
// over rows has to clear them itself.
class DemoCameraTest : public testing::Test {
 protected:
  DemoCameraTest() : player(nullptr) {
    stream = Stream();
    player.hooks.eyeCamera = [this](Camera& out) {
      ++eyeCalls;
      // Hands out the current value of the eye member, so a test moves the player's eye between
      // ticks by assigning to eye.
      out = eye;
      return true;
    };
    player.hooks.placePlayer = [this](const glm::vec3& p, float yaw) {
      controller.calls.push_back("place");
      controller.placed = p;
      controller.placedYaw = yaw;
    };
    player.hooks.takeView = [this](const glm::vec3& p, float yaw, float pitch, bool anchored) {
      controller.calls.push_back("take view");
      controller.viewEye = p;
      controller.viewYaw = yaw;
      controller.viewPitch = pitch;
      controller.anchored = anchored;
    };
    player.hooks.setViewAngles = [this](float yaw, float pitch) {
      // Rounded to three decimals within the call's name, so a whole sequence of view calls can be
      // compared as strings.
      controller.calls.push_back(fmt::format("view {:.3f} {:.3f}", yaw, pitch));
    };
    // A fixed frame number, which the log line about the kept camera is expected to show as "game
    // frame 77".
    player.hooks.gameFrame = [] { return std::uint64_t{77}; };
    eye.position = glm::vec3(1.0f, 1.6f, 2.0f);
    eye.yaw = 0.3f;
    eye.pitch = 0.1f;
    // In radians. As a focal length this is 6.75 / tan(0.5), about 12.36, the value a blend from
    // the player's eye starts at.
    eye.fieldOfView = 1.0f;
  }

  // A started demo with the stream and a camera created.
  RunningDemo& CameraDemo(const std::string& name = "d", double frame = 0.0) {
    // The reference must stay usable when further demos are added: one test goes on changing its
    // first demo after it has added a second.
    RunningDemo& d = AddRunningDemo(player, StartedDemo(name, frame));
    d.stream = stream;
    // The demo gets its own copy of info, and the stream pointer is taken over just above. A test
    // therefore has to set both members before it calls CameraDemo; later changes to them don't
    // reach the demo.
    d.info = std::make_shared<game::DemoInfo>(info);
    d.cameraEnabled = true;
    d.playerCharacterId = "Player1";
    return d;
  }

  DemoPlayer player;
  std::shared_ptr<DemoStream> stream;
  game::DemoInfo info;
  Camera eye;
  int eyeCalls = 0;
  Controller controller;
};

// ---- The blend ------------------------------------------------------------------

TEST(DemoCameraBlend, WeightTable) {
  // Type 3's quartic with the centre at 0.5: k = 2, c = 5 t^2 - 6 t^3 + 2 t^4.
  const auto quartic = [](float t, float s) {
    // Chosen so that the curve passes through 0.5 at t = s. At s = 0.5 the numerator is 0.25 -
    // 0.75 + 0.5 = 0, so k is 0 and the curve is 3 t^2 - 2 t^3, which gives 0.15625 at t = 0.25.
    // The divisor is zero at s = 0 and s = 1, hence the limits on the centre.
    const float k = (2 * s * s * s - 3 * s * s + 0.5f) / (s * s * (s - 1) * (s - 1));
    // The coefficients add up to 1 for any k, so the curve runs from 0 to 1. Near the ends of the
    // centre's range k is about 5100 in size and the curve overshoots far between them: the row
    // with centre 0.01 is cut to 1, the one with 0.99 to 0.
    return std::clamp((k + 3) * t * t + (-2 - 2 * k) * t * t * t + k * t * t * t * t, 0.0f, 1.0f);
  };
  struct Row {
    std::int32_t type;
    float t, rate, centre, weight;
  };
  // For types 2 and 3 the weight is rate * curve + (1 - rate) * t. With type 2, t = 0.5 and rate
  // 0.25 that is 0.25 * 0.7071 + 0.75 * 0.5 = 0.5518. Type 0 gives full weight at once, and times
  // outside 0 to 1 count as the nearer end.
  const Row rows[] = {
      {0, 0.3f, 1.0f, 0.5f, 1.0f},
      {2, 0.5f, 1.0f, 0.5f, std::sin(kPi / 4.0f)},
      {2, 0.5f, 0.5f, 0.5f, 0.5f * std::sin(kPi / 4.0f) + 0.25f},
      {2, 0.5f, 3.0f, 0.5f, std::sin(kPi / 4.0f)},  // the rate is at most 1
      {3, 0.25f, 1.0f, 0.5f, quartic(0.25f, 0.5f)},
      {3, 0.25f, 1.0f, 0.0f, quartic(0.25f, 0.01f)},  // the centre within [0.01, 0.99]
      {3, 0.7f, 1.0f, 1.0f, quartic(0.7f, 0.99f)},
      {3, 0.25f, 0.5f, 0.5f, 0.5f * quartic(0.25f, 0.5f) + 0.125f},
      // Rates other than 0.5 tell the curve's share from the line's.
      {2, 0.5f, 0.25f, 0.5f, 0.25f * std::sin(kPi / 4.0f) + 0.375f},
      {3, 0.25f, 0.75f, 0.5f, 0.75f * quartic(0.25f, 0.5f) + 0.0625f},
      {2, 0.5f, 0.0f, 0.5f, 0.5f},   // the straight line alone
      {3, 0.25f, -2.0f, 0.5f, 0.25f},  // the rate is at least 0
      {1, 0.4f, 0.5f, 0.5f, 0.4f},
      {7, 0.4f, 0.5f, 0.5f, 0.4f},  // no mixing for the straight line
      {2, -1.0f, 1.0f, 0.5f, 0.0f},
      {2, 2.0f, 1.0f, 0.5f, 1.0f},
      {1, 1.5f, 1.0f, 0.5f, 1.0f},
  };
  for (const Row& r : rows)
    EXPECT_NEAR(game::CameraBlendWeight(r.type, r.t, r.rate, r.centre), r.weight, 1e-6f)
        << "type " << r.type << " t " << r.t << " rate " << r.rate << " centre " << r.centre;
}

// A NaN S-curve centre from a cutscene's info counts as the middle, so the
// blend never gives a NaN camera (and through it a NaN view for good).
TEST(DemoCameraBlend, ANaNSCurveCentreCountsAsTheMiddle) {
  // Limiting the centre to a range doesn't catch this value: each comparison with a NaN is false,
  // so std::clamp returns the NaN unchanged. It needs a check of its own.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const float t : {0.0f, 0.5f, 1.0f}) {
    const float w = game::CameraBlendWeight(3, t, 1.0f, nan);
    EXPECT_TRUE(std::isfinite(w)) << t;
    EXPECT_GE(w, 0.0f) << t;
    EXPECT_LE(w, 1.0f) << t;
    // Compared exactly, so the NaN has to be replaced by 0.5 before any arithmetic is done with
    // it.
    EXPECT_EQ(w, game::CameraBlendWeight(3, t, 1.0f, 0.5f)) << t;
  }
}

// Steps one demo through the blend's stages by setting its frame by hand: waiting at frame 0,
// beginning at 10, halfway at 25, done at 40. UpdateCamera is called directly, so nothing else
// moves the frame.
TEST_F(DemoCameraTest, ABlendOfType2Over30FramesFromTheCapturedEye) {
  info.cameraInterpType = 2;
  info.cameraInterpFrames = 30;
  LogCapture log;
  RunningDemo& d = CameraDemo();
  // Before the first frame advance: not shown, the eye captured each tick.
  player.UpdateCamera(d);
  // The second capture has to replace the first, so the blend starts from the eye of the last tick
  // before the demo shows, here at height 1.5 and not 1.6.
  eye.position = glm::vec3(1.0f, 1.5f, 2.0f);
  player.UpdateCamera(d);
  EXPECT_FALSE(d.cameraActive);
  EXPECT_FALSE(d.cameraShown);
  EXPECT_TRUE(d.gameCameraCaptured);
  EXPECT_EQ(eyeCalls, 2);
  EXPECT_EQ(d.gameCamera.position, glm::vec3(1.0f, 1.5f, 2.0f));
  EXPECT_EQ(player.CameraDemo(), nullptr);

  const glm::vec3 from = eye.position;
  eye.position = glm::vec3(50.0f);  // the eye now is not what the blend starts from
  // The blend counts from the first frame on which the camera is active, not from the demo's frame
  // 0. At that frame t is 0, and the picture is still exactly the captured eye.
  d.frame = 10.0;
  player.UpdateCamera(d);
  EXPECT_TRUE(d.cameraActive);
  EXPECT_TRUE(d.blendActive);
  EXPECT_EQ(d.blendStartFrame, 10);
  EXPECT_EQ(d.blendFromPosition, from);
  EXPECT_NEAR(glm::distance(d.cameraPosition, from), 0.0f, 1e-5f);  // weight 0
  // The inverse of the field of view formula 2 * atan(6.75 / focal), applied to the eye's field of
  // view of 1 radian.
  const float fromFocal = 6.75f / std::tan(0.5f);
  EXPECT_NEAR(d.blendFromFocalLength, fromFocal, 1e-4f);
  EXPECT_TRUE(log.Contains("demo: d camera blends in from (1.000 1.500 2.000) over 30 frames (type 2)"));

  // t = (25 - 10) / 30 = 0.5, so type 2 gives the weight sin(pi / 4), about 0.707. Position, focal
  // length and rotation all have to use this one weight.
  d.frame = 25.0;
  player.UpdateCamera(d);
  const float w = std::sin(kPi / 4.0f);
  const glm::vec3 expected = kCameraPosition - (1.0f - w) * (kCameraPosition - from);
  EXPECT_NEAR(glm::distance(d.cameraPosition, expected), 0.0f, 1e-5f);
  const float demoFocal = 13.0f + 10.0f * 25.0f / 100.0f;
  // With numbers: 12.36 + (15.5 - 12.36) * 0.707 is about 14.58, while slot 0 of the parameters
  // holds the unblended 15.5.
  EXPECT_NEAR(d.cameraFocalLength, fromFocal + (demoFocal - fromFocal) * w, 1e-3f);
  EXPECT_NEAR(d.cameraParams[0], demoFocal, 1e-4f);  // slot 0 keeps the demo's own
  const glm::quat fromRotation = game::RotationFromYawPitch(eye.yaw, eye.pitch);
  const glm::quat demoRotation = game::RotationFromYawPitch(kCameraYaw, kCameraPitch);
  // The absolute value is needed because q and -q are the same rotation, and either sign may come
  // out of the slerp.
  EXPECT_NEAR(std::abs(glm::dot(d.cameraRotation, glm::slerp(fromRotation, demoRotation, w))), 1.0f, 1e-4f);

  d.frame = 40.0;  // 30 frames after it began
  player.UpdateCamera(d);
  EXPECT_FALSE(d.blendActive);
  EXPECT_NEAR(glm::distance(d.cameraPosition, kCameraPosition), 0.0f, 1e-5f);
  EXPECT_NEAR(d.cameraFocalLength, 13.0f + 10.0f * 0.4f, 1e-4f);
  // Three updates showed the camera but just the first one logs it. The line gives the demo's own
  // camera, not the blended one: focal 14.0 is the track at frame 10, while the focal length shown
  // there was about 12.36.
  const std::vector<std::string> lines = log.LinesStartingWith("demo: d camera at frame");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "demo: d camera at frame 10.0: (2.000 1.500 -3.000) yaw 28.6 pitch -11.5 focal 14.0");
}

// The demo starts at frame 3 with no earlier capture, so the eye is taken on the first active tick
// itself. At frame 3.5 a one-frame blend is at t = 0.5, and type 1 uses that as the weight.
TEST_F(DemoCameraTest, ABlendOfOneFrameDividesByOneAndAWorldPlacementMovesTheCamera) {
  info.cameraInterpType = 1;
  info.cameraInterpFrames = 1;
  RunningDemo& d = CameraDemo("d", 3.0);
  d.placement.rotation = kPlayerTurn;
  d.placement.position = glm::vec3(0.0f, 0.0f, 10.0f);
  player.UpdateCamera(d);  // first active tick: the eye now is the blend's start
  EXPECT_EQ(d.blendFromPosition, eye.position);
  // The placement turns the camera first and then moves it: (2, 1.5, -3) turned by 90 degrees is
  // (-3, 1.5, -2), and with the offset (-3, 1.5, 8). The blend runs between this world position
  // and the eye, so halfway is (-1, 1.55, 5).
  const glm::vec3 world = glm::vec3(0.0f, 0.0f, 10.0f) + kPlayerTurn * kCameraPosition;
  d.frame = 3.5;
  player.UpdateCamera(d);
  ASSERT_TRUE(d.blendActive);
  EXPECT_NEAR(glm::distance(d.cameraPosition, 0.5f * (world + eye.position)), 0.0f, 1e-4f);
  d.frame = 4.0;
  player.UpdateCamera(d);
  EXPECT_FALSE(d.blendActive);
  EXPECT_NEAR(glm::distance(d.cameraPosition, world), 0.0f, 1e-4f);
  const glm::vec2 angles = game::YawPitchOf(d.cameraRotation);
  // The placement's turn about the vertical axis adds to the yaw and leaves the pitch alone.
  EXPECT_NEAR(angles.x, kCameraYaw + kPi / 2.0f, 1e-3f);
  EXPECT_NEAR(angles.y, kCameraPitch, 1e-3f);
}

TEST_F(DemoCameraTest, ABlendLongerThanTheDemoEndsWhenTheDemoLoops) {
  // 300 frames of blend in a 200-frame demo: the blend is still running at
  // the wrap, and the next pass shows the demo camera itself.
  info.cameraInterpType = 1;
  info.cameraInterpFrames = 300;
  RunningDemo& d = CameraDemo("d", 150.0);
  d.frameCount = 200;
  d.looping = true;
  player.UpdateCamera(d);
  ASSERT_TRUE(d.blendActive);
  EXPECT_NEAR(glm::distance(d.cameraPosition, eye.position), 0.0f, 1e-5f);
  // Loop takes the 200 frames off and leaves 5. That lies 145 frames before the blend's start at
  // 150, so the blend can't go on by its own count and has to end at the wrap.
  d.frame = 205.0;
  player.Loop(d);
  ASSERT_NEAR(d.frame, 5.0, 1e-9);
  player.UpdateCamera(d);
  EXPECT_FALSE(d.blendActive);
  EXPECT_NEAR(glm::distance(d.cameraPosition, kCameraPosition), 0.0f, 1e-5f);
  // Focal length 13.5, the track at frame 5, with nothing of the eye's 12.36 left in it.
  EXPECT_NEAR(d.cameraFocalLength, 13.0f + 10.0f * 5.0f / 100.0f, 1e-4f);
  const glm::quat demoRotation = game::RotationFromYawPitch(kCameraYaw, kCameraPitch);
  EXPECT_NEAR(std::abs(glm::dot(d.cameraRotation, demoRotation)), 1.0f, 1e-5f);
}

// Each of the three demos fails one condition: no camera node in the stream, no stream at all,
// camera not enabled. All are past frame 0, so the wait for the first frame advance isn't what
// stops them.
TEST_F(DemoCameraTest, WithoutAStreamCameraOrTrackTheDemoDoesNotTakeTheCamera) {
  RunningDemo& bare = CameraDemo("bare", 5.0);
  bare.stream = Stream(false);
  player.UpdateCamera(bare);
  EXPECT_FALSE(bare.cameraActive);
  RunningDemo& none = CameraDemo("none", 5.0);
  none.stream = nullptr;
  player.UpdateCamera(none);
  EXPECT_FALSE(none.cameraActive);
  RunningDemo& off = CameraDemo("off", 5.0);
  off.cameraEnabled = false;
  // Set beforehand to show that UpdateCamera clears the flag of a camera that is no longer
  // enabled, and doesn't merely leave it unset.
  off.cameraActive = true;
  player.UpdateCamera(off);
  EXPECT_FALSE(off.cameraActive);
  Camera camera;
  // A marker value: when MakeCamera returns false it must leave the caller's camera untouched, the
  // far plane included.
  camera.farPlane = 7.0f;
  EXPECT_FALSE(player.MakeCamera(camera));
  EXPECT_EQ(camera.farPlane, 7.0f);
  EXPECT_EQ(camera.position, glm::vec3(0.0f));
}

TEST_F(DemoCameraTest, WithoutAFocalTrackTheStartParameterIsTheFocalLength) {
  // Replaced before CameraDemo is called, since the demo takes over the fixture's stream at that
  // moment.
  stream = Stream(true, false);
  info.cameraStartParam = 20.0f;
  RunningDemo& d = CameraDemo("d", 5.0);
  player.UpdateCamera(d);
  EXPECT_EQ(d.cameraFocalLength, 20.0f);
  EXPECT_EQ(d.cameraParams[0], 20.0f);
}

// ---- Field of view, which demo is the camera ----------------------------------

TEST_F(DemoCameraTest, FieldOfViewFromTheFocalLength) {
  EXPECT_NEAR(game::FieldOfViewOfFocalLength(13.0f), 2.0f * std::atan(6.75f / 13.0f), 1e-6f);
  // A focal length of 0.5 gives the same angle as 1, about 2.85 radians or 163 degrees, and so
  // does a NaN. The field of view therefore stays below a half turn and is always a number.
  EXPECT_NEAR(game::FieldOfViewOfFocalLength(0.5f), 2.0f * std::atan(6.75f), 1e-6f);
  EXPECT_NEAR(game::FieldOfViewOfFocalLength(std::nanf("")), 2.0f * std::atan(6.75f), 1e-6f);
  RunningDemo& d = CameraDemo();
  d.cameraActive = true;
  d.cameraFocalLength = 0.5f;
  glm::vec3 p;
  glm::quat q;
  float fov = 0.0f;
  // CameraPose has to apply the same lower limit to a demo's focal length as the free function
  // does.
  ASSERT_TRUE(player.CameraPose(p, q, fov));
  EXPECT_NEAR(fov, 2.0f * std::atan(6.75f), 1e-6f);
}

TEST_F(DemoCameraTest, TheLaterStartedDemoIsTheCameraAndSceneryNever) {
  RunningDemo& first = CameraDemo("first");
  RunningDemo& second = CameraDemo("second");
  // Set directly, without UpdateCamera, because the choice of the camera demo rests on the state
  // flags alone.
  first.cameraActive = second.cameraActive = true;
  EXPECT_EQ(player.CameraDemo(), &second);
  // A finished demo is passed over even though its cameraActive is still set, and the camera falls
  // back to the one started before it.
  second.finished = true;
  EXPECT_EQ(player.CameraDemo(), &first);
  // A hold frame turns the demo into held scenery. It then gives neither the camera nor
  // CameraSettings, and its parameters can be read only through HeldSceneryCameraParams.
  first.holdFrame = 30.0;
  first.cameraParams[7] = 9.0f;
  EXPECT_EQ(player.CameraDemo(), nullptr);
  EXPECT_EQ(player.CameraSettings(), nullptr);
  ASSERT_NE(player.HeldSceneryCameraParams(), nullptr);
  EXPECT_EQ((*player.HeldSceneryCameraParams())[7], 9.0f);
}

// ---- Deletion and hand-back ------------------------------------------------------

DemoEvent DeleteCameraEvent() {
  // The tests pass this event straight to RunEvent, so deletion happens at a moment they choose
  // and not by the stream's own event list.
  DemoEvent e;
  e.type = kEventDeleteCamera;
  e.sections = {{0, 0, false, false}};
  return e;
}

TEST_F(DemoCameraTest, DeleteCameraUpdatesOnceLingersAThirtiethAndHandsBack) {
  LogCapture log;
  RunningDemo& d = CameraDemo("d", 5.0);
  player.UpdateCamera(d);
  d.frame = 8.0;
  const DemoEvent del = DeleteCameraEvent();
  player.RunEvent(d, del);
  // Disabled yet still active is the lingering state: the demo no longer drives the camera, but
  // its last picture is shown until cameraLinger runs out.
  EXPECT_FALSE(d.cameraEnabled);
  EXPECT_TRUE(d.cameraActive);
  EXPECT_NEAR(d.cameraLinger, 1.0 / 30.0, 1e-12);
  // The hand-back while the camera lingers anchors the eye.
  ASSERT_EQ(controller.calls, std::vector<std::string>{"take view"});
  EXPECT_TRUE(controller.anchored);
  EXPECT_NEAR(glm::distance(controller.viewEye, kCameraPosition), 0.0f, 1e-5f);
  EXPECT_NEAR(controller.viewYaw, kCameraYaw, 1e-3f);
  EXPECT_NEAR(controller.viewPitch, kCameraPitch, 1e-3f);
  EXPECT_TRUE(log.Contains(
      "demo: d hands the camera back at (2.0000 1.5000 -3.0000): yaw 28.6 pitch -11.5, its camera drawn to the end "
      "of the game frame, the eye anchored after this tick's step"));
  // Lingering: the last camera stays as it was.
  const glm::vec3 kept = d.cameraPosition;
  // The linger is in seconds, and each update takes one tick off it. After the first about 1/60 is
  // left; the second uses it up and switches the camera off.
  player.Update(kTick);
  EXPECT_TRUE(d.cameraActive);
  EXPECT_EQ(d.cameraPosition, kept);
  player.Update(kTick);
  EXPECT_FALSE(d.cameraActive);
  // Exactly zero is expected. kTick as a float is slightly more than 1/60, so two ticks take off a
  // little more than 1/30, and the rest must not stay below zero.
  EXPECT_EQ(d.cameraLinger, 0.0);
  EXPECT_EQ(controller.calls.size(), 1u);  // handed back once
}

TEST_F(DemoCameraTest, DeletingAnInactiveCameraOrOneOfADemoHoldingThePlayerHandsNothingBack) {
  // At frame 0 the camera has not been shown yet, so there is no last picture to linger on and no
  // view to give to the player.
  RunningDemo& waiting = CameraDemo("waiting", 0.0);
  const DemoEvent del = DeleteCameraEvent();
  player.RunEvent(waiting, del);
  EXPECT_EQ(waiting.cameraLinger, 0.0);
  EXPECT_FALSE(waiting.cameraActive);
  RunningDemo& holding = CameraDemo("holding", 5.0);
  // While the demo holds the player the camera still lingers, but the view isn't handed over, and
  // cameraHandedBack stays false so that a later hand-back remains possible.
  holding.holdsPlayer = true;
  player.UpdateCamera(holding);
  player.RunEvent(holding, del);
  EXPECT_NEAR(holding.cameraLinger, 1.0 / 30.0, 1e-12);
  EXPECT_FALSE(holding.cameraHandedBack);
  EXPECT_TRUE(controller.calls.empty());
}

// The two refused calls must not count as the hand-back, or the third would do nothing. Once one
// has gone through, a repeat is ignored.
TEST_F(DemoCameraTest, HandBackOnlyForAShownCameraOnceAndWithAPlayerCharacter) {
  LogCapture log;
  RunningDemo& d = CameraDemo("d", 5.0);
  player.HandBackCamera(d);  // never shown
  EXPECT_TRUE(controller.calls.empty());
  player.UpdateCamera(d);
  d.playerCharacterId.clear();
  player.HandBackCamera(d);  // no player character
  EXPECT_TRUE(controller.calls.empty());
  d.playerCharacterId = "Player1";
  player.HandBackCamera(d);
  player.HandBackCamera(d);
  ASSERT_EQ(controller.calls, std::vector<std::string>{"take view"});
  // The camera was not deleted and isn't lingering, so the eye is not anchored and the log line
  // ends after the angles.
  EXPECT_FALSE(controller.anchored);
  EXPECT_NEAR(controller.viewYaw, kCameraYaw, 1e-3f);
  EXPECT_NEAR(controller.viewPitch, kCameraPitch, 1e-3f);
  EXPECT_TRUE(log.Contains("demo: d hands the camera back at (2.0000 1.5000 -3.0000): yaw 28.6 pitch -11.5"));
  EXPECT_FALSE(log.Contains("anchored"));
}

// ---- The player ------------------------------------------------------------------

TEST_F(DemoCameraTest, ReleasePlayerPlacesThePlayerWhereTheDemoLeavesIt) {
  struct Row {
    const char* name;
    double frame;          // the release's frame
    bool controlCharacter;  // the DemoInfo has an entry for the player character
    bool track;             // the stream has the player's track
    // Empty when the player must stay where it is, in which case no place call is expected at all.
    std::optional<glm::vec3> placed;
    const char* line;
  };
  const glm::vec3 control(1.0f, 0.0f, 2.0f);
  // A frame of 0 or more reads the player's track there: 10 * 30 / 100 = 3. With -1 the control
  // character's own translation wins if there is an entry, otherwise the track at the demo's
  // current frame 50 gives 5. With no track, the player isn't moved.
  const Row rows[] = {
      {"at the frame", 30.0, true, true, glm::vec3(3.0f, 0.0f, 0.0f),
       "demo: d releases the player (end) at frame 30.0: (3.000 0.000 0.000) zelk yaw 90.0"},
      {"control character", -1.0, true, true, control,
       "demo: d releases the player (end) at frame 50.0: (1.000 0.000 2.000) zelk yaw 90.0"},
      {"current frame", -1.0, false, true, glm::vec3(5.0f, 0.0f, 0.0f),
       "demo: d releases the player (end) at frame 50.0: (5.000 0.000 0.000) zelk yaw 90.0"},
      {"in place", 30.0, false, false, std::nullopt, "demo: d releases the player (end) at frame 30.0 in place"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // All rows share one fixture, so the demos and recorded calls of the row before have to go
    // first, or the comparison of calls would see both.
    player.demos.clear();
    controller = {};
    LogCapture log;
    game::DemoInfo withCharacter;
    if (r.controlCharacter) {
      game::DemoControlCharacter c;
      c.key = "Player1";
      c.characterId = "Player";
      c.translation = control;
      // The same turn as in the stream's track, so the expected yaw is 90 degrees whichever source
      // the position comes from.
      c.rotation = kPlayerTurn;
      withCharacter.controlCharacters = {c};
    }
    info = withCharacter;
    RunningDemo& d = CameraDemo("d", 50.0);
    // The stream keeps its track; the demo just looks for a character that no track is named
    // after.
    if (!r.track) d.playerCharacterId = "Nobody";
    d.holdsPlayer = true;
    player.ReleasePlayer(d, "end", r.frame);
    EXPECT_FALSE(d.holdsPlayer);
    EXPECT_TRUE(d.playerReleased);
    if (r.placed) {
      ASSERT_EQ(controller.calls, std::vector<std::string>{"place"});
      EXPECT_NEAR(glm::distance(controller.placed, *r.placed), 0.0f, 1e-4f);
      EXPECT_NEAR(controller.placedYaw, kPi / 2.0f, 1e-3f);
    } else {
      EXPECT_TRUE(controller.calls.empty());
    }
    EXPECT_TRUE(log.Contains(r.line)) << log.Text();
    player.ReleasePlayer(d, "end", r.frame);  // a second call does nothing
    EXPECT_EQ(controller.calls.size(), r.placed ? 1u : 0u);
  }
}

TEST_F(DemoCameraTest, AReleaseOfADemoThatDoesNotHoldThePlayerDoesNothing) {
  RunningDemo& d = CameraDemo("d", 50.0);
  player.ReleasePlayer(d, "end", -1.0);
  EXPECT_FALSE(d.playerReleased);
  EXPECT_TRUE(controller.calls.empty());
}

TEST_F(DemoCameraTest, HeldThePlayerStandsAtThePoseAndReleasedTheViewFollowsTheCamera) {
  RunningDemo& d = CameraDemo("d", 0.0);
  d.holdsPlayer = true;
  // A held player is placed only once the demo has left frame 0, as with the camera. After that
  // each call places it anew: x = 2 at frame 20 and x = 4 at frame 40.
  player.UpdatePlayerFollow(d);  // frame 0: not placed
  EXPECT_TRUE(controller.calls.empty());
  d.frame = 20.0;
  player.UpdatePlayerFollow(d);
  d.frame = 40.0;
  player.UpdatePlayerFollow(d);
  ASSERT_EQ(controller.calls, (std::vector<std::string>{"place", "place"}));
  EXPECT_NEAR(glm::distance(controller.placed, glm::vec3(4.0f, 0.0f, 0.0f)), 0.0f, 1e-4f);
  EXPECT_NEAR(controller.placedYaw, kPi / 2.0f, 1e-3f);

  // Gives the demo a shown camera, which the released player's view can then follow.
  player.UpdateCamera(d);
  player.ReleasePlayer(d, "release functor", 40.0);
  // The release has itself added a place call, so the list is emptied to show just what the
  // following does.
  controller.calls.clear();
  player.UpdatePlayerFollow(d);
  player.UpdatePlayerFollow(d);
  const std::string view = fmt::format("view {:.3f} {:.3f}", kCameraYaw, kCameraPitch);
  EXPECT_EQ(controller.calls, (std::vector<std::string>{view, view}));
  player.HandBackCamera(d);
  controller.calls.clear();
  player.UpdatePlayerFollow(d);  // handed back: the view is the player's again
  EXPECT_TRUE(controller.calls.empty());
}

// ---- Kept and delayed cameras -----------------------------------------------------

TEST_F(DemoCameraTest, TheLastCameraIsKeptWhileAnotherDemoHoldsThePlayer) {
  LogCapture log;
  // This demo has no camera; it matters only because it holds the player, which is the condition
  // for keeping another demo's last camera.
  RunningDemo& holder = AddRunningDemo(player, StartedDemo("holder", 5.0));
  holder.holdsPlayer = true;
  RunningDemo& cam = CameraDemo("cam", 5.0);
  player.UpdateCamera(cam);
  cam.cameraParams[7] = 4.0f;
  // Called while cam is still the camera, so the kept one is not yet in use. It takes over on the
  // first call after cam has finished.
  player.KeepLastCamera();
  EXPECT_FALSE(player.keptCamera.inUse);
  cam.finished = true;
  player.KeepLastCamera();
  player.KeepLastCamera();
  EXPECT_TRUE(player.keptCamera.inUse);
  EXPECT_EQ(log.LinesStartingWith("demo: cam last camera kept while the player is held, game frame 77").size(), 1u);
  Camera camera;
  // No running demo is the camera any more, so both MakeCamera and CameraSettings have to fall
  // back to the kept one, parameters included.
  ASSERT_TRUE(player.MakeCamera(camera));
  EXPECT_NEAR(glm::distance(camera.position, kCameraPosition), 0.0f, 1e-5f);
  ASSERT_NE(player.CameraSettings(), nullptr);
  EXPECT_EQ((*player.CameraSettings())[7], 4.0f);
  // The holder lets go: the kept camera goes.
  holder.holdsPlayer = false;
  player.KeepLastCamera();
  EXPECT_FALSE(player.keptCamera.inUse);
  EXPECT_FALSE(player.keptCamera.valid);
  EXPECT_FALSE(player.MakeCamera(camera));
}

// The same steps as above without a holder. The finished demo's camera is then neither shown nor
// kept for later.
TEST_F(DemoCameraTest, WithoutAHoldingDemoTheLastCameraIsDropped) {
  RunningDemo& cam = CameraDemo("cam", 5.0);
  player.UpdateCamera(cam);
  player.KeepLastCamera();
  cam.finished = true;
  player.KeepLastCamera();
  EXPECT_FALSE(player.keptCamera.inUse);
  EXPECT_FALSE(player.keptCamera.valid);
  EXPECT_EQ(player.CameraSettings(), nullptr);
}

TEST_F(DemoCameraTest, DelayedCameraParamsAreThoseOfTwoTicksAgoAt60HzAndOneAt30) {
  for (const float dt : {1.0f / 60.0f, 1.0f / 30.0f}) {
    SCOPED_TRACE(dt);
    // A new player for each step length, so the history starts empty and holds entries of one
    // length only.
    DemoPlayer p(nullptr);
    RunningDemo& d = AddRunningDemo(p, StartedDemo("d", 5.0));
    d.cameraActive = true;
    for (int tick = 1; tick <= 4; ++tick) {
      d.cameraParams[7] = static_cast<float>(tick);
      p.PushCameraHistory(dt);
    }
    ASSERT_NE(p.DelayedCameraParams(), nullptr);
    // The delay is a time of 1/30 second, not a number of ticks. After pushes 1 to 4 the newest is
    // 4: at 60 Hz two ticks back is 2, at 30 Hz one tick back is 3.
    EXPECT_EQ((*p.DelayedCameraParams())[7], dt < 0.02f ? 2.0f : 3.0f);
  }
  // The slot of then was not valid: none.
  DemoPlayer p(nullptr);
  // Ticks without a camera enter the history as well, as invalid slots. Two ticks before the third
  // push there was none, so the delayed parameters are null although the current ones exist.
  p.PushCameraHistory(kTick);
  p.PushCameraHistory(kTick);
  RunningDemo& d = AddRunningDemo(p, StartedDemo("d", 5.0));
  d.cameraActive = true;
  p.PushCameraHistory(kTick);
  EXPECT_EQ(p.DelayedCameraParams(), nullptr);
  EXPECT_NE(p.CameraSettings(), nullptr);
  // Too young altogether: none.
  DemoPlayer young(nullptr);
  EXPECT_EQ(young.DelayedCameraParams(), nullptr);
}

TEST_F(DemoCameraTest, UpdateKeepsTheHistory) {
  RunningDemo& d = CameraDemo("d", 5.0);
  d.cameraParams[9] = 6.0f;
  for (int i = 0; i < 3; ++i) player.Update(kTick);
  ASSERT_NE(player.DelayedCameraParams(), nullptr);
  EXPECT_EQ((*player.DelayedCameraParams())[9], 6.0f);
  // Slots run from newest to oldest: after three updates slot 0 has age 0 and slot 2 is two ticks
  // old, the age that the delayed parameters need.
  EXPECT_NEAR(player.cameraHistory[2].age, 2.0 * kTick, 1e-9);
}

// ---- MakeCamera and angles -------------------------------------------------------

TEST_F(DemoCameraTest, MakeCameraNearFarAndRoll) {
  RunningDemo& d = CameraDemo();
  d.cameraActive = true;
  d.cameraPosition = glm::vec3(1.0f, 2.0f, 3.0f);
  const float yaw = 0.4f, pitch = 0.25f;
  const glm::quat unrolled = game::RotationFromYawPitch(yaw, pitch);
  Camera flat;
  flat.yaw = yaw;
  flat.pitch = pitch;
  // The roll is multiplied on the left, about the forward axis in world space. That leaves the
  // view direction as it was, so yaw and pitch must come back unchanged and the 30 degrees appear
  // as roll alone.
  d.cameraRotation = glm::angleAxis(30.0f * kDegree, flat.Forward()) * unrolled;
  d.cameraFocalLength = 13.0f;
  Camera camera;
  // Both planes are set to values MakeCamera doesn't use itself, which shows that it overwrites
  // the near plane with 0.05 but leaves the far plane to the caller.
  camera.nearPlane = 3.0f;
  camera.farPlane = 55.0f;
  ASSERT_TRUE(player.MakeCamera(camera));
  EXPECT_EQ(camera.position, glm::vec3(1.0f, 2.0f, 3.0f));
  EXPECT_NEAR(camera.yaw, yaw, 1e-5f);
  EXPECT_NEAR(camera.pitch, pitch, 1e-5f);
  EXPECT_NEAR(camera.roll, 30.0f * kDegree, 1e-4f);
  EXPECT_NEAR(glm::distance(camera.Up(), d.cameraRotation * glm::vec3(0.0f, 1.0f, 0.0f)), 0.0f, 1e-5f);
  EXPECT_NEAR(camera.fieldOfView, 2.0f * std::atan(6.75f / 13.0f), 1e-6f);
  EXPECT_EQ(camera.nearPlane, 0.05f);
  EXPECT_EQ(camera.farPlane, 55.0f);  // flag 512 clear: the caller's
  d.cameraParams[12] = 300.0f;
  // With this flag set the far plane comes from slot 12 of the parameters.
  d.cameraParams.flags |= 512u;
  ASSERT_TRUE(player.MakeCamera(camera));
  EXPECT_EQ(camera.farPlane, 300.0f);
}

TEST(DemoCameraAngles, YawAndPitchRoundTrip) {
  // The yaws stay within plus and minus pi, so none comes back wrapped by a full turn. The pitches
  // stay short of pi / 2, where yaw and roll can no longer be told apart.
  const float yaws[] = {0.0f, 0.5f, -1.2f, 2.9f, -3.1f};
  const float pitches[] = {0.0f, 0.3f, -0.9f, 1.2f, -1.5f};
  for (const float yaw : yaws) {
    for (const float pitch : pitches) {
      const glm::quat q = game::RotationFromYawPitch(yaw, pitch);
      EXPECT_NEAR(glm::length(q), 1.0f, 1e-6f);
      const glm::vec2 back = game::YawPitchOf(q);
      EXPECT_NEAR(back.x, yaw, 1e-5f) << yaw << " " << pitch;
      EXPECT_NEAR(back.y, pitch, 1e-5f) << yaw << " " << pitch;
      // The same rotation as glm's yaw about +Y times pitch about +X, whose
      // view (-Z) matches the camera's forward of that yaw and pitch.
      const glm::quat g = glm::angleAxis(yaw, glm::vec3(0, 1, 0)) * glm::angleAxis(pitch, glm::vec3(1, 0, 0));
      // Compared by the absolute dot product, as a quaternion and its negative turn alike.
      EXPECT_NEAR(std::abs(glm::dot(q, g)), 1.0f, 1e-5f);
      Camera c;
      c.yaw = yaw;
      c.pitch = pitch;
      EXPECT_NEAR(glm::distance(q * glm::vec3(0, 0, -1), c.Forward()), 0.0f, 1e-5f);
    }
  }
}

}  // namespace
}  // namespace hv::test
