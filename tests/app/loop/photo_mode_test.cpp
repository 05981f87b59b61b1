// Photo mode and the free camera against a recording game: where the photo
// camera starts, what the pause and the override become on entry and exit,
// the flight's pitch limit and leash, and the panel's start settings and
// their carrying over to the next activation.
#include "app/loop/photo_mode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/common/log_capture.h"

namespace hv {
namespace {

struct FakeGame final : ExtrasGame {
  Camera view;
  std::optional<Camera> override;
  bool first = false, second = false;
  bool freeCamera = false;  // the game's own free-camera flag
  bool paused = false;
  std::vector<std::string> sounds;
  bool demo = false, ending = false, date = false, theater = false;
  bool player = true;
  glm::vec3 eye{0.0f, 1.6f, 0.0f};
  glm::vec3 forward{0.0f, 0.0f, 1.0f};
  std::optional<float> wall;  // distance of a wall along any ray
  float lastRayReach = 0.0f;

  Camera ViewCamera() override { return view; }
  void SetOverrideCamera(const Camera& c) override { override = c; }
  void ClearOverrideCamera() override { override.reset(); }
  void SetViewFlags(bool a, bool b) override {
    first = a;
    second = b;
  }
  void SetFreeCamera(bool on) override { freeCamera = on; }
  bool Paused() override { return paused; }
  void SetPaused(bool p) override { paused = p; }
  void PostSound(std::string_view e) override { sounds.emplace_back(e); }
  bool DemoHoldsCamera() override { return demo; }
  bool EndingWithoutNight() override { return ending; }
  bool PlayerFacing(glm::vec3& p, glm::vec3& f) override {
    p = eye;
    f = forward;
    return player;
  }
  std::optional<float> Raycast(const glm::vec3&, const glm::vec3&, float reach) override {
    lastRayReach = reach;
    if (wall && *wall < reach) return wall;
    return std::nullopt;
  }
  bool DateRuns() override { return date; }
  bool TheaterRuns() override { return theater; }
};

struct PhotoModeTest : ::testing::Test {
  FakeGame game;
  ExtrasOutputs out;
  CameraExtras photo{game, out};
  PhotoModeTest() {
    game.view.position = {5.0f, 1.6f, 5.0f};
    game.view.yaw = 0.3f;
    game.view.roll = 0.2f;
    game.view.fieldOfView = 2.0f * std::atan(13.5f / (2.0f * 24.0f));  // a 24 mm lens
  }
};

TEST_F(PhotoModeTest, TheCameraStartsBeforeThePlayerAtTheWallsDistance) {
  struct Case {
    const char* name;
    std::optional<float> wall;
    float ahead;
  };
  const Case cases[] = {
      {"wall 0.3 m ahead: the nearest 0.35 m", 0.3f, 0.35f},
      {"wall 0.8 m ahead: 0.2 m before it", 0.8f, 0.6f},
      {"no wall within 1.3 m", std::nullopt, 1.1f},
      {"wall 1.2 m ahead: 1.0 m", 1.2f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeGame g;
    g.forward = {0.0f, 0.3f, 2.0f};  // only the flat part counts
    g.wall = c.wall;
    ExtrasOutputs o;
    CameraExtras p(g, o);
    p.EnterPhotoMode();
    EXPECT_FLOAT_EQ(g.lastRayReach, 1.3f);
    EXPECT_NEAR(p.camera().position.z, c.ahead, 1e-5f);
    EXPECT_FLOAT_EQ(p.camera().position.y, 1.6f);
    EXPECT_NEAR(p.camera().yaw, 0.0f, 1e-6f);  // atan2(0, 1): looks back at the player
    ASSERT_TRUE(g.override.has_value());
    EXPECT_EQ(g.override->position, p.camera().position);
    EXPECT_EQ(p.start(), p.camera().position);
  }
  EXPECT_FLOAT_EQ(PhotoStartDistance(std::nullopt), 1.1f);
  EXPECT_FLOAT_EQ(PhotoStartDistance(0.0f), 0.35f);
}

TEST_F(PhotoModeTest, ACutsceneOrTheEndingKeepsTheCurrentView) {
  game.demo = true;
  photo.EnterPhotoMode();
  EXPECT_EQ(photo.camera().position, game.view.position);
  EXPECT_FLOAT_EQ(photo.camera().roll, 0.0f);
  photo.LeavePhotoMode();
  game.demo = false;
  game.ending = true;
  photo.EnterPhotoMode();
  EXPECT_EQ(photo.camera().position, game.view.position);
}

TEST_F(PhotoModeTest, EnteringPausesAndLeavingResumesWithTheSound) {
  test::LogCapture log;
  photo.EnterPhotoMode();
  EXPECT_TRUE(photo.photoMode());
  EXPECT_TRUE(photo.freeCamera());
  EXPECT_EQ(out.photoActive, 1);
  EXPECT_EQ(out.freeCameraActive, 1);
  EXPECT_TRUE(game.paused);
  EXPECT_TRUE(photo.photoScreen);
  EXPECT_EQ(log.LinesStartingWith("extras: photo mode on, lens 24 mm, roll 0, exposure 6, aspect 0").size(), 1u);
  photo.LeavePhotoMode();
  EXPECT_FALSE(game.paused);
  EXPECT_FALSE(photo.photoMode());
  EXPECT_FALSE(photo.freeCamera());  // it was off before
  EXPECT_EQ(out.photoActive, 0);
  EXPECT_EQ(out.freeCameraActive, 0);
  EXPECT_FALSE(game.override.has_value());
  EXPECT_EQ(game.sounds, (std::vector<std::string>{"Pause_All", "Resume_All"}));
  EXPECT_EQ(log.LinesStartingWith("extras: photo mode off").size(), 1u);
  EXPECT_EQ(log.LinesStartingWith("extras: free camera off").size(), 1u);
}

// Before a date or the theater: whatever was on, photo mode (its pause and
// sound given back) and the free camera both end, so neither the photo
// panel nor its look outlasts the start.
TEST(CameraExtrasLeftForSession, PhotoModeAndTheFreeCameraBothEnd) {
  struct Case {
    const char* name;
    bool freeCamera, photoMode;
    std::vector<std::string> sounds;
  };
  const Case cases[] = {
      {"photo mode", false, true, {"Pause_All", "Resume_All"}},
      {"photo mode over the free camera", true, true, {"Pause_All", "Resume_All"}},
      {"the free camera", true, false, {}},
      {"neither", false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeGame game;
    ExtrasOutputs out;
    out.look.filmGrain = false;
    CameraExtras photo{game, out};
    if (c.freeCamera) photo.FreeCameraOn();
    if (c.photoMode) photo.EnterPhotoMode();
    photo.LeaveForSession();
    EXPECT_FALSE(photo.photoMode());
    EXPECT_FALSE(photo.photoScreen);
    EXPECT_FALSE(photo.freeCamera());
    EXPECT_EQ(out.photoActive, 0);
    EXPECT_EQ(out.freeCameraActive, 0);
    EXPECT_FALSE(out.look.filmGrain);  // the look photo mode found
    EXPECT_FALSE(game.override.has_value());
    EXPECT_FALSE(game.paused);
    EXPECT_EQ(game.sounds, c.sounds);
  }
}

// The game is told when the free camera flies, by whichever way it came on
// or went off: under it the game poses the body seen from outside rather
// than the first-person arms on the photo camera.
TEST(CameraExtrasGameFlag, TheGamesFreeCameraFlagFollowsTheFreeCamera) {
  enum Step { kF6, kEnterPhoto, kLeavePhoto, kLeaveForSession };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<bool> flags;  // the game's flag after each step
  };
  const Case cases[] = {
      {"F6 on, then off", {kF6, kF6}, {true, false}},
      {"photo mode from off, then left", {kEnterPhoto, kLeavePhoto}, {true, false}},
      {"free camera on, photo mode in and out", {kF6, kEnterPhoto, kLeavePhoto}, {true, true, true}},
      {"photo mode, then a session starts", {kEnterPhoto, kLeaveForSession}, {true, false}},
      {"free camera and photo mode, then a session starts", {kF6, kEnterPhoto, kLeaveForSession},
       {true, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeGame game;
    ExtrasOutputs out;
    CameraExtras photo{game, out};
    std::vector<bool> flags;
    for (const Step step : c.steps) {
      switch (step) {
        case kF6:
          if (photo.freeCamera()) {
            photo.FreeCameraOff();
          } else {
            photo.FreeCameraOn();
          }
          break;
        case kEnterPhoto: photo.EnterPhotoMode(); break;
        case kLeavePhoto: photo.LeavePhotoMode(); break;
        case kLeaveForSession: photo.LeaveForSession(); break;
      }
      EXPECT_EQ(game.freeCamera, photo.freeCamera());
      flags.push_back(game.freeCamera);
    }
    EXPECT_EQ(flags, c.flags);
  }
  // A date refuses the free camera: the game's flag stays down.
  FakeGame game;
  game.date = true;
  ExtrasOutputs out;
  CameraExtras photo{game, out};
  photo.EnterPhotoMode();
  photo.FreeCameraOn();
  EXPECT_FALSE(game.freeCamera);
}

TEST_F(PhotoModeTest, AGamePausedBeforeStaysPaused) {
  game.paused = true;
  photo.EnterPhotoMode();
  EXPECT_FALSE(photo.pausedByPhoto());
  photo.LeavePhotoMode();
  EXPECT_TRUE(game.paused);
  EXPECT_TRUE(game.sounds.empty());
}

TEST_F(PhotoModeTest, WithTheFreeCameraOnPhotoModeStartsAndEndsWhereItFlew) {
  photo.FreeCameraOn();
  EXPECT_EQ(photo.camera().position, game.view.position);
  EXPECT_FLOAT_EQ(photo.camera().roll, 0.0f);
  EXPECT_TRUE(game.first && game.second);
  photo.EnterPhotoMode();
  const glm::vec3 entry = photo.camera().position;
  EXPECT_EQ(entry, game.view.position);  // not placed before the player
  FreeCameraInput fly;
  fly.moveForward = 1.0f;
  photo.Fly(fly, 1.0f, false, false);
  EXPECT_NE(photo.camera().position, entry);
  photo.LeavePhotoMode();
  EXPECT_TRUE(photo.freeCamera());
  EXPECT_EQ(photo.camera().position, entry);
  ASSERT_TRUE(game.override.has_value());
  EXPECT_EQ(game.override->position, entry);
}

// A free camera flown far past the leash's length before photo mode: the
// leash holds the photo camera near where photo mode found it, not near
// where the free camera began.
TEST_F(PhotoModeTest, PhotoModeOverAFarFlownFreeCameraLeashesFromTheEntry) {
  photo.FreeCameraOn();
  FreeCameraInput fly;
  fly.moveForward = 1.0f;
  fly.fast = true;
  for (int i = 0; i < 10; ++i) photo.Fly(fly, 1.0f, false, false);
  const glm::vec3 entry = photo.camera().position;
  ASSERT_GT(glm::length(entry - game.view.position), 30.0f);
  photo.EnterPhotoMode();
  EXPECT_EQ(photo.start(), entry);
  photo.Fly(FreeCameraInput{}, 1.0f / 60.0f, false, false);
  EXPECT_EQ(photo.camera().position, entry);
  ASSERT_TRUE(game.override.has_value());
  EXPECT_EQ(game.override->position, entry);
}

TEST_F(PhotoModeTest, ADateRefusesBothAndRepeatedCallsDoNothing) {
  game.date = true;
  photo.EnterPhotoMode();
  photo.FreeCameraOn();
  EXPECT_FALSE(photo.photoMode());
  EXPECT_FALSE(photo.freeCamera());
  game.date = false;
  test::LogCapture log;
  photo.FreeCameraOn();
  photo.FreeCameraOn();
  photo.FreeCameraOff();
  photo.FreeCameraOff();
  photo.LeavePhotoMode();
  EXPECT_EQ(log.LinesStartingWith("extras: free camera on at (5.00 1.60 5.00)").size(), 1u);
  EXPECT_EQ(log.LinesStartingWith("extras: free camera off").size(), 1u);
}

TEST(MoveFreeCamera, PitchStaysWithinTheLimitHoweverLongTheStickIsHeld) {
  for (const float stick : {-1.0f, 1.0f}) {
    Camera camera;
    FreeCameraInput input;
    input.stickY = stick;
    for (int frame = 0; frame < 600; ++frame) MoveFreeCamera(camera, input, 1.0f / 60.0f, false, false, 1.0f);
    EXPECT_FLOAT_EQ(std::fabs(camera.pitch), 1.55f);
  }
  Camera camera;
  FreeCameraInput input;
  input.lookPitch = 10.0f;
  MoveFreeCamera(camera, input, 0.0f, false, true, 1.0f);  // inverted
  EXPECT_FLOAT_EQ(camera.pitch, 1.55f);
}

TEST(MoveFreeCamera, SpeedAndTurnFollowTheInput) {
  Camera camera;  // looks along -Z
  FreeCameraInput input;
  input.moveForward = 1.0f;
  input.rise = 1.0f;
  input.fast = true;
  MoveFreeCamera(camera, input, 0.5f, false, false, 2.0f);
  EXPECT_NEAR(camera.position.z, -6.0f, 1e-5f);  // 6 m/s x 2 x 0.5 s
  EXPECT_NEAR(camera.position.y, 6.0f, 1e-5f);
  input = {};
  input.moveSideways = 1.0f;
  input.stickX = 1.0f;
  camera = Camera{};
  MoveFreeCamera(camera, input, 1.0f, false, false, 1.0f);
  EXPECT_NEAR(camera.position.x, 1.5f, 1e-5f);  // right is +X
  EXPECT_FLOAT_EQ(camera.yaw, -2.5f);
  camera = Camera{};
  MoveFreeCamera(camera, input, 1.0f, true, false, 1.0f);
  EXPECT_FLOAT_EQ(camera.yaw, 2.5f);
}

// The theater's replay camera takes the view ahead of the override: photo
// mode or the free camera switched on over it would move nothing while the
// replay plays on under the photo screen.
TEST_F(PhotoModeTest, TheTheaterRefusesBothAsADateDoes) {
  game.theater = true;
  photo.EnterPhotoMode();
  EXPECT_FALSE(photo.photoMode());
  EXPECT_FALSE(photo.freeCamera());
  photo.FreeCameraOn();
  EXPECT_FALSE(photo.freeCamera());
  EXPECT_FALSE(game.override.has_value());
  EXPECT_FALSE(game.paused);
  EXPECT_EQ(out.freeCameraActive, 0);
  EXPECT_EQ(out.photoActive, 0);
  // Once the theater has closed both switch on again.
  game.theater = false;
  photo.EnterPhotoMode();
  EXPECT_TRUE(photo.photoMode());
  EXPECT_TRUE(photo.freeCamera());
}

TEST_F(PhotoModeTest, ThePhotoCameraStaysOnItsLeashAndTakesThePanelsLens) {
  photo.EnterPhotoMode();
  photo.panel.settings.focalLength = 50.0f;
  photo.panel.settings.roll = 30;
  photo.panel.settings.bodyShown = false;
  FreeCameraInput fly;
  fly.moveForward = 1.0f;
  fly.fast = true;
  for (int i = 0; i < 10; ++i) photo.Fly(fly, 1.0f, false, false);  // 60 m at normal speed
  EXPECT_NEAR(glm::length(photo.camera().position - photo.start()), 15.0f, 1e-3f);
  EXPECT_NEAR(photo.camera().fieldOfView, 2.0f * std::atan(13.5f / 100.0f), 1e-5f);
  EXPECT_NEAR(photo.camera().roll, 30.0f / 57.29578f, 1e-5f);
  EXPECT_FALSE(game.first);  // the body is hidden
  EXPECT_TRUE(game.second);
}

TEST_F(PhotoModeTest, ThePanelStartsFromTheCameraAndTheApplication) {
  out.photoAspect = 4;
  out.look.bloom = true;
  out.look.lensEffect = false;
  out.look.filmGrain = true;
  out.look.grainStrength = 0.0f;
  out.look.depthOfField = false;
  out.look.grading = false;
  game.demo = true;  // keep the view camera with its roll cleared
  photo.EnterPhotoMode();
  const PhotoSettings& s = photo.panel.settings;
  EXPECT_FLOAT_EQ(s.focalLength, 24.0f);
  EXPECT_EQ(s.roll, 0);
  EXPECT_EQ(s.speed, 1u);
  EXPECT_EQ(s.exposure, 6);
  EXPECT_EQ(s.aspect, 2);  // clamped to 0..2
  EXPECT_TRUE(s.bloom);
  EXPECT_FALSE(s.lensEffect);
  EXPECT_TRUE(s.filmGrain);
  EXPECT_FALSE(s.depthOfField);
  EXPECT_FALSE(s.grading);
  EXPECT_TRUE(s.bodyShown);
  EXPECT_TRUE(s.flashlight);
  EXPECT_EQ(s.filter, 0u);
  EXPECT_FLOAT_EQ(out.look.grainStrength, 1.0f);  // film grain on without a strength
  // The look changed in photo mode is given back on leaving.
  photo.panel.settings.bloom = false;
  photo.panel.settings.grading = true;
  photo.panel.settings.filter = 1;
  photo.Fly(FreeCameraInput{}, 0.0f, false, false);
  EXPECT_FALSE(out.look.bloom);
  EXPECT_TRUE(out.look.grading);
  EXPECT_EQ(out.look.filter, 1);
  photo.LeavePhotoMode();
  EXPECT_TRUE(out.look.bloom);
  EXPECT_FALSE(out.look.grading);
  EXPECT_EQ(out.look.filter, 0);
  EXPECT_FLOAT_EQ(out.look.grainStrength, 0.0f);
}

// The panel is the run's one: what was changed in one activation is there
// in the next, whose start values "Reset settings" then restores.
TEST_F(PhotoModeTest, ThePanelsValuesCarryOverToTheNextActivation) {
  game.demo = true;
  photo.EnterPhotoMode();
  photo.panel.settings.exposure = 9;
  photo.panel.settings.filter = 2;
  photo.LeavePhotoMode();
  out.photoAspect = 1;
  photo.EnterPhotoMode();
  EXPECT_EQ(photo.panel.settings.exposure, 9);
  EXPECT_EQ(photo.panel.settings.filter, 2);
  EXPECT_EQ(photo.panel.settings.aspect, 0);
  EXPECT_EQ(photo.panel.startSettings().aspect, 1);
  EXPECT_EQ(photo.panel.cursor(), 0);
}

TEST_F(PhotoModeTest, PhotoRenderSizeOnlyInPhotoModeWithAnAspectOr4K) {
  EXPECT_FALSE(photo.PhotoRenderSize(1920, 1080).has_value());
  photo.EnterPhotoMode();
  EXPECT_FALSE(photo.PhotoRenderSize(1920, 1080).has_value());
  photo.panel.settings.resolution = 1;
  const auto size = photo.PhotoRenderSize(1920, 1080);
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(size->width, 3840u);
  EXPECT_EQ(size->height, 2160u);
  photo.panel.settings.resolution = 0;
  photo.panel.settings.aspect = 5;
  EXPECT_EQ(photo.PhotoRenderSize(1920, 1080), (PhotoSize{1080, 1080}));
  EXPECT_EQ(photo.FrameCrop(16.0f / 9.0f), LetterboxRect(16.0f / 9.0f, 1.0f));
}

}  // namespace
}  // namespace hv
