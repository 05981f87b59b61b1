// When the extras act: key edges, the pause press under the free camera,
// and the input script's requests.
#include "app/loop/extras_keys.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/common/log_capture.h"

namespace hv {
namespace {

struct QuietGame final : ExtrasGame {
  Camera ViewCamera() override { return Camera{}; }
  void SetOverrideCamera(const Camera& c) override { override = c; }
  void ClearOverrideCamera() override {}
  void SetViewFlags(bool, bool) override {}
  void SetFreeCamera(bool) override {}
  bool Paused() override { return paused; }
  void SetPaused(bool p) override { paused = p; }
  void PostSound(std::string_view) override {}
  bool DemoHoldsCamera() override { return false; }
  bool EndingWithoutNight() override { return false; }
  bool PlayerFacing(glm::vec3&, glm::vec3&) override { return false; }
  std::optional<float> Raycast(const glm::vec3&, const glm::vec3&, float) override { return std::nullopt; }
  bool DateRuns() override { return false; }
  bool TheaterRuns() override { return false; }
  Camera override;
  bool paused = false;
};

struct ExtrasKeysTest : ::testing::Test {
  QuietGame game;
  ExtrasOutputs out;
  CameraExtras photo{game, out};
  ExtrasKeys keys;
  void Press(ExtrasKeysDown down, const InputState& input = {}, bool allowed = true, bool notice = false) {
    keys.Frame(down, allowed, input, notice, photo);
    keys.Frame({}, allowed, InputState{}, notice, photo);  // released
  }
};

TEST_F(ExtrasKeysTest, F7WithTheFreeCameraOnEntersPhotoModeOnTopOfIt) {
  Press({.f6 = true});
  EXPECT_TRUE(photo.freeCamera());
  Press({.f7 = true});
  EXPECT_TRUE(photo.photoMode());
  Press({.f6 = true});  // F6 in photo mode does nothing
  EXPECT_TRUE(photo.freeCamera());
  Press({.f7 = true});
  EXPECT_FALSE(photo.photoMode());
  EXPECT_TRUE(photo.freeCamera());  // it was on before
}

TEST_F(ExtrasKeysTest, AKeyActsOnItsPressEdgeOnlyAndNotWhenTheKeysAreTaken) {
  keys.Frame({.f7 = true}, true, {}, false, photo);
  keys.Frame({.f7 = true}, true, {}, false, photo);  // held: no second toggle
  EXPECT_TRUE(photo.photoMode());
  keys.Frame({}, true, {}, false, photo);
  keys.Frame({.f7 = true}, false, {}, false, photo);  // pressed while not allowed
  EXPECT_TRUE(photo.photoMode());
  keys.Frame({.f7 = true}, true, {}, false, photo);  // still held: the edge is gone
  EXPECT_TRUE(photo.photoMode());
}

// Over the game UI's open option menu, or while one of its extras requests
// waits, a key is the menu's: F7 captured by the key-binding page (or
// pressed anywhere in the menu) toggles no photo mode under it.
TEST_F(ExtrasKeysTest, TheKeysWaitWhileTheOptionMenuIsOpenOrItsRequestWaits) {
  struct Case {
    const char* what;
    ExtrasKeysOwner owner;
    bool allowed;
  };
  const Case cases[] = {
      {"the game has the keyboard", {.keyboard = true, .uiUp = true}, true},
      {"no game UI", {.keyboard = true}, true},
      {"the option menu is open", {.keyboard = true, .uiUp = true, .menuOpen = true}, false},
      {"an extras request waits", {.keyboard = true, .uiUp = true, .requestPending = true}, false},
      {"the keyboard is elsewhere", {.uiUp = true}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ExtrasKeysAllowed(c.owner), c.allowed);
    Press({.f7 = true}, {}, ExtrasKeysAllowed(c.owner));
    EXPECT_EQ(photo.photoMode(), c.allowed);
    photo.LeavePhotoMode();
  }
}

TEST_F(ExtrasKeysTest, PhotoKeysAndButtons) {
  Press({.f7 = true});
  Press({.p = true}, {}, true, true);  // the support notice keeps P from taking a photo
  EXPECT_FALSE(photo.takePhoto);
  Press({.p = true});
  EXPECT_TRUE(photo.takePhoto);
  photo.takePhoto = false;
  InputState square;
  square.raw_pressed = raw_button::kSquare;
  Press({}, square, true, true);
  EXPECT_TRUE(photo.takePhoto);
  EXPECT_TRUE(photo.panelShown);
  Press({.h = true});
  EXPECT_FALSE(photo.panelShown);
  InputState triangle;
  triangle.raw_pressed = raw_button::kTriangle;
  Press({}, triangle);
  EXPECT_TRUE(photo.panelShown);
  InputState circle;
  circle.raw_pressed = raw_button::kCircle;
  Press({}, circle);
  EXPECT_FALSE(photo.photoMode());
}

TEST_F(ExtrasKeysTest, PauseUnderTheFreeCameraLeavesPhotoModeThenTheCamera) {
  InputState frame;
  frame.pause_pressed = 1;
  EXPECT_FALSE(keys.TakePause(frame, photo));  // no free camera: the pause menu's
  EXPECT_EQ(frame.pause_pressed, 1);
  Press({.f7 = true});
  EXPECT_TRUE(keys.TakePause(frame, photo));
  EXPECT_EQ(frame.pause_pressed, 0);
  EXPECT_FALSE(photo.photoMode());
  EXPECT_FALSE(photo.freeCamera());
  Press({.f6 = true});
  frame.pause_pressed = 1;
  EXPECT_TRUE(keys.TakePause(frame, photo));
  EXPECT_FALSE(photo.freeCamera());
}

// Script values out of range are held within the panel's ranges; a field of
// view that gives no lens keeps the one there is.
// The free camera flies by the frame's sticks and mouse, and by Shift,
// Space and Left Ctrl only while the keyboard is the game's: held or typed
// into the settings window or Dear ImGui, they steer nothing. The pad's
// l3, r2 and l2 count either way.
TEST(FlightInput, TheKeysCountOnlyWhileTheKeyboardIsTheGames) {
  InputState frame;
  frame.move = {0.5f, -1.0f};
  frame.mouse = {0.02f, -0.01f};
  frame.look = {0.25f, 0.75f};
  const FlightKeysDown keys{.shift = true, .space = true, .leftCtrl = false};
  struct Case {
    const char* what;
    FlightKeysDown keys;
    std::uint32_t raw;
    bool keyboard;
    bool fast;
    float rise;
  };
  const Case cases[] = {
      {"Shift and Space, the game's keyboard", keys, 0, true, true, 1.0f},
      {"Shift and Space, the keyboard elsewhere", keys, 0, false, false, 0.0f},
      {"Left Ctrl, the game's keyboard", {.leftCtrl = true}, 0, true, false, -1.0f},
      {"Left Ctrl, the keyboard elsewhere", {.leftCtrl = true}, 0, false, false, 0.0f},
      {"Space and Left Ctrl", {.space = true, .leftCtrl = true}, 0, true, false, 0.0f},
      {"the pad's l3 and l2, the keyboard elsewhere", {}, raw_button::kL3 | raw_button::kL2, false, true, -1.0f},
      {"Space and the pad's l2", {.space = true}, raw_button::kL2, true, false, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    frame.raw = c.raw;
    const FreeCameraInput in = FlightInputFor(frame, c.keys, c.keyboard);
    EXPECT_EQ(in.fast, c.fast);
    EXPECT_EQ(in.rise, c.rise);
    EXPECT_EQ(in.moveSideways, 0.5f);
    EXPECT_EQ(in.moveForward, -1.0f);
    EXPECT_EQ(in.lookYaw, 0.02f);
    EXPECT_EQ(in.lookPitch, -0.01f);
    EXPECT_EQ(in.stickX, 0.25f);
    EXPECT_EQ(in.stickY, 0.75f);
  }
}

TEST(ScriptPhotoSettings, ValuesOutOfRangeAreHeldNotStoredAsGiven) {
  PhotoSettings s;
  s.focalLength = 24.0f;
  ApplyScriptPhotoSettings({0, 200, -5, 20, 9, 40, 1, 3}, s);
  EXPECT_FLOAT_EQ(s.focalLength, 24.0f);
  EXPECT_EQ(s.roll, 90);
  EXPECT_EQ(s.focus, 0u);
  EXPECT_EQ(s.aperture, 8u);
  EXPECT_EQ(s.aspect, 5);
  EXPECT_EQ(s.exposure, 12);
  EXPECT_EQ(s.resolution, 0);
  ApplyScriptPhotoSettings({179, -200, 100, -4, -1, -40, 0}, s);
  EXPECT_FLOAT_EQ(s.focalLength, 8.0f);
  EXPECT_EQ(s.roll, -90);
  EXPECT_EQ(s.focus, 14u);  // the farthest distance
  EXPECT_EQ(s.aperture, 0u);
  EXPECT_EQ(s.aspect, 0);
  EXPECT_EQ(s.exposure, 0);
  ApplyScriptPhotoSettings({1, 0, 0, 0, 0, 0, 1}, s);
  EXPECT_FLOAT_EQ(s.focalLength, 70.0f);  // the longest lens
}

// The panel's input: the d-pad bits of the held word, and a confirm on the
// Return press (its edge only) or on cross unless a key that may stand
// behind it or the left mouse button is held.
TEST_F(ExtrasKeysTest, ThePanelTakesTheDpadAndTheConfirm) {
  InputState frame;
  frame.raw = 0xF00Fu;
  keys.Frame({}, true, frame, false, photo);
  PhotoPanelInput in = keys.PanelInput(frame);
  EXPECT_EQ(in.directions, 0xF000u);
  EXPECT_FALSE(in.confirm);
  keys.Frame({.enter = true, .confirmKeys = true}, true, frame, false, photo);
  EXPECT_TRUE(keys.PanelInput(frame).confirm);
  keys.Frame({.enter = true, .confirmKeys = true}, true, frame, false, photo);
  EXPECT_FALSE(keys.PanelInput(frame).confirm);  // held, not pressed
  frame.raw_pressed = raw_button::kCross;
  EXPECT_FALSE(keys.PanelInput(frame).confirm);  // Return stands behind the cross
  keys.Frame({}, true, frame, false, photo);
  EXPECT_TRUE(keys.PanelInput(frame).confirm);
  frame.left_button = 1;
  EXPECT_FALSE(keys.PanelInput(frame).confirm);
}

TEST_F(ExtrasKeysTest, ScriptRequestsNeedPhotoModeAndAreTakenOnce) {
  test::LogCapture log;
  game::InputScript::ViewRequests r;
  r.photoGrid = 7;
  r.photoTake = true;
  ApplyViewRequests(r, photo, {0, 0, 1}, {0, 1.6f, 0});
  EXPECT_FALSE(photo.takePhoto);  // dropped outside photo mode
  EXPECT_FALSE(r.photoGrid.has_value());
  r.photo = 2;
  ApplyViewRequests(r, photo, {0, 0, 1}, {0, 1.6f, 0});
  EXPECT_TRUE(photo.photoMode());
  EXPECT_FALSE(photo.panelShown);
  EXPECT_EQ(r.photo, 0);
  r.photoGrid = 7;
  r.photoTake = true;
  r.photoSettings = {40, 10, 2, 3, 5, -2, 0};
  r.photoSettingsSet = true;
  ApplyViewRequests(r, photo, {0, 0, 1}, {0, 1.6f, 0});
  const PhotoSettings& s = photo.panel.settings;
  EXPECT_EQ(s.grid, 3);
  EXPECT_TRUE(photo.takePhoto);
  EXPECT_NEAR(s.focalLength, 6.75f / std::tan(20.0f / 57.29578f), 1e-3f);
  EXPECT_EQ(s.roll, 10);
  EXPECT_EQ(s.focus, 7u);  // 2 m
  EXPECT_EQ(s.aperture, 3u);
  EXPECT_TRUE(s.depthOfField);
  EXPECT_EQ(s.aspect, 5);
  EXPECT_EQ(s.exposure, 4);
  EXPECT_FALSE(s.bodyShown);
  EXPECT_EQ(log.LinesStartingWith("extras: photo grid 3").size(), 1u);
  // A list of another length changes nothing.
  r.photoSettings = {1, 2, 3};
  r.photoSettingsSet = true;
  ApplyViewRequests(r, photo, {0, 0, 1}, {0, 1.6f, 0});
  EXPECT_EQ(photo.panel.settings.roll, 10);
  // The camera at a point; the anchor moves with it.
  r.photoView = {0, 1, 0, 0, 1, -5};
  r.photoViewSet = true;
  ApplyViewRequests(r, photo, {0, 0, 1}, {0, 1.6f, 0});
  EXPECT_EQ(photo.camera().position, glm::vec3(0, 1, 0));
  EXPECT_NEAR(photo.camera().yaw, 0.0f, 1e-6f);
  EXPECT_EQ(photo.start(), glm::vec3(0, 1, 0));
  EXPECT_EQ(game.override.position, glm::vec3(0, 1, 0));
  // Relative to the player: 2 m in front at eye height, looking back.
  r.photoCamera = {0, 0, 2, 0, 0, 0};
  r.photoCameraSet = true;
  ApplyViewRequests(r, photo, {0, 0, 1}, {0, 1.6f, 0});
  EXPECT_NEAR(photo.camera().position.z, 2.0f, 1e-5f);
  EXPECT_FALSE(r.photoCameraSet);
  // A free-camera "off" request leaves photo mode first.
  r.freeCamera = 2;
  ApplyViewRequests(r, photo, {0, 0, 1}, {0, 1.6f, 0});
  EXPECT_FALSE(photo.photoMode());
  EXPECT_FALSE(photo.freeCamera());
  EXPECT_EQ(FocusChoiceFor(0.0f), 0);
  EXPECT_EQ(FocusChoiceFor(100.0f), 14);
}

TEST_F(ExtrasKeysTest, ThePhotoCameraPlacedTwentyMetresOutIsPulledToFifteen) {
  Press({.f7 = true});
  game::InputScript::ViewRequests r;
  r.photoView = {0, 0, 20, 0, 0, 30};
  r.photoViewSet = true;
  ApplyViewRequests(r, photo, {0, 0, 1}, {0, 0, 0});
  // The placed camera is the new anchor; a flight 20 m away is pulled back.
  FreeCameraInput fly;
  fly.moveForward = 1.0f;
  fly.fast = true;
  photo.Fly(fly, 20.0f / 6.0f, false, false);
  EXPECT_NEAR(glm::length(photo.camera().position - photo.start()), 15.0f, 1e-3f);
}

}  // namespace
}  // namespace hv
