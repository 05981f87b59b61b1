// The VR view: ties the headset to the running game once per frame.
//
// Before the ticks: BeginVrFrame starts the headset frame (waits, begins,
// locates the views, syncs the controllers), ChooseMode picks the stereo
// view or the virtual screen, MapInput turns the controllers into the game's
// pad input (walking, turning, buttons, head-look, the flashlight in a hand),
// Rumble sends the game's pad vibration to both hands. At presentation:
// PrepareEyes maps the real head, eyes and room onto the game world, walks
// the player when the player walks in the room, keeps the eyes out of walls,
// derives the eye cameras and the render size and acquires the eye and HUD
// images, and SubmitStereo sends the projection and the HUD; or
// PrepareScreen places a flat screen in the room and SubmitScreen sends it;
// or CancelFrame ends the open frame empty.
//
// Conventions: the game world is Y-up with forward along -Z; real positions
// are metres in the host's LOCAL space; angles are radians; quaternions are
// (x, y, z, w). A real point p maps to the game world as
//   base + scale * R(worldYaw - headYawAtCentring) * (p - anchor) + push,
// R a yaw rotation. Main thread only; the host and the settings outlive the
// view.
#pragma once

#include <array>
#include <cstdint>

#include <glm/vec3.hpp>

#include "input/state/input_state.h"
#include "render/scene/camera.h"
#include "settings/settings.h"
#include "xr/host/xr_host.h"
#include "xr/target/vr_target.h"

namespace hv {

namespace game {
class Game;
}

// Yaw about Y, pitch about X and roll about Z of a rotation that is the yaw,
// then the pitch, then the roll.
struct VrEuler {
  float yaw = 0.0f;
  float pitch = 0.0f;
  float roll = 0.0f;
};
VrEuler QuatToEuler(const std::array<float, 4>& q);
// The angle brought into -pi..pi.
float WrapVrAngle(float angle);

// What PrepareEyes fills for the renderer: the head camera and both eye
// cameras (game units), the eyes' and the HUD's images, the render size and
// both eyes as located this frame.
struct VrFrame {
  Camera head;
  Camera left;
  Camera right;
  xr::VrTarget leftTarget;
  xr::VrTarget rightTarget;
  xr::VrTarget hudTarget;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::array<xr::EyeView, 2> eyes{};
};

class VrView {
 public:
  // Sizes in metres of the quads sent to the runtime and where they sit.
  static constexpr float kHudWidth = 1.4f, kHudHeight = 0.7875f;
  static constexpr float kScreenWidth = 2.8f, kScreenHeight = 1.575f, kScreenDistance = 2.5f;

  VrView(xr::Host& host, const Settings& settings) : host_(host), settings_(settings) {}

  // --- before the ticks ------------------------------------------------------
  // Ends a frame left open, drains the runtime's events (an exit it asks for
  // clears `keepRunning`), waits for and begins the headset frame, then
  // locates the views and reads the controllers.
  void BeginVrFrame(bool& keepRunning);
  // True for the virtual screen: a camera the game frames (a camera demo or
  // its hand-back), the peephole view or the ghost date. Logs each change.
  bool ChooseMode(const game::Game& game);
  // Centres on the head (on the first frame with views and again on the
  // first frame displayed at or after each recentre's change time), then
  // adds the controllers to `input`. `ui`: the game's UI takes the input;
  // `virtualScreen`: ChooseMode's answer; `dt`: the frame time in seconds.
  void MapInput(game::Game& game, InputState& input, bool ui, bool virtualScreen, float dt);
  // The game's two pad motor strengths (0..255) on both hands for 0.05 s.
  void Rumble(std::uint8_t low, std::uint8_t high);

  // --- at presentation -------------------------------------------------------
  // False leaves nothing acquired (then CancelFrame). `cameraPosition`: the
  // game camera's position; `menu`: the game's menu is open;
  // `theaterRuns`: the archive theater shows over this game.
  bool PrepareEyes(game::Game& game, const glm::vec3& cameraPosition, float dt, bool menu, bool theaterRuns,
                   VrFrame& out);
  void SubmitStereo(const VrFrame& frame);
  // The virtual screen's image (rendered at 1920 x 1080); false: none.
  bool PrepareScreen(xr::VrTarget& out);
  void SubmitScreen();
  // Releases the images still acquired (left undrawn) and ends an open
  // headset frame with no layers.
  void CancelFrame();

  // --- the world mapping -------------------------------------------------------
  // Changes the world yaw by `angle` while the head keeps its place in the
  // game world.
  void RotateWorld(float angle);
  // Adds R^-1 d to the anchor (d: a move of the game's player in metres, in
  // game axes), so that the head follows the move.
  void ShiftAnchor(const glm::vec3& d);
  // Game units per real metre from the head's height above the floor:
  // measured over 45 frames after the start and after each recentre.
  void UpdateWorldScale();
  // The HUD panel: follows the head's yaw beyond a 20-degree dead zone,
  // re-centred when the menu opens, 1.6 m ahead and 0.08 m below `anchor`.
  void PlaceHud(const glm::vec3& anchor, float headYaw, bool menu, float dt);

  // --- the view's record (read by the loop and the tests) ------------------------
  glm::vec3 anchor{0.0f};         // real space
  bool walkHeld = false;          // the menu, a pause or a free camera held the room walk
  float headYawAtCentring = 0.0f;
  float worldYaw = 0.0f;
  bool frameToDraw = false;
  bool centred = false;
  bool virtualScreen = false;
  bool screenPlaced = false;
  std::array<float, 4> screenOrientation{0.0f, 0.0f, 0.0f, 1.0f};
  glm::vec3 screenPosition{0.0f};
  bool hudPlaced = false;
  bool menuBefore = false;
  float hudYaw = 0.0f;
  glm::vec3 hudPosition{0.0f};
  float smoothedEyeHeight = -1.0f;  // game units; -1 not yet
  float scale = 1.0f;               // game units per metre
  float measuredEyeHeight = -1.0f;  // metres above the floor; -1 unknown
  double floorSum = 0.0;
  std::uint32_t floorSamples = 0;
  std::uint32_t scaleFrames = 0;
  bool scaleDecided = false;
  std::uint32_t recentreGeneration = 0;  // the recentres the scale was measured after
  std::uint32_t centringGeneration = 0;  // the LOCAL recentres the centring was taken after
  float lastHeadYaw = 0.0f;              // the head's real yaw on the last frame with views
  glm::vec3 base{0.0f};
  glm::vec3 push{0.0f};
  std::uint32_t renderWidth = 0;  // 0: not yet decided
  std::uint32_t renderHeight = 0;
  struct EyeFrustum {
    float fieldOfView = 1.0f;
    float tx = 1.0f;
    float ty = 1.0f;
    std::array<float, 4> rectangle{0.0f, 0.0f, 1.0f, 1.0f};
  };
  std::array<EyeFrustum, 2> frusta{};
  std::uint32_t previousButtons = 0;
  bool snapArmed = true;
  bool settingsBefore = false;
  int turnLines = 0;
  std::uint64_t stereoFrames = 0;

 private:
  // The world rotation R as a yaw angle.
  float WorldRotation() const { return WrapVrAngle(worldYaw - headYawAtCentring); }
  // A real point in the game world.
  glm::vec3 ToWorld(const std::array<float, 3>& p) const;
  bool DecideRenderSize();
  void Frusta();

  xr::Host& host_;
  const Settings& settings_;
  bool exitLogged_ = false;
};

}  // namespace hv
