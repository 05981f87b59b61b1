#include "app/vr/vr_view.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "core/log.h"
#include "game/cutscenes/demo_player.h"
#include "game/scripts/nazo.h"
#include "game/session/game.h"
#include "game/stages/collision_mesh.h"
#include "game/stages/player_controller.h"

namespace hv {
namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDegrees = 57.29578f;

glm::quat ToGlm(const std::array<float, 4>& q) { return glm::quat(q[3], q[0], q[1], q[2]); }
std::array<float, 4> FromGlm(const glm::quat& q) { return {q.x, q.y, q.z, q.w}; }
glm::vec3 ToVec(const std::array<float, 3>& p) { return {p[0], p[1], p[2]}; }

glm::quat YawRotation(float a) { return glm::quat(std::cos(a * 0.5f), 0.0f, std::sin(a * 0.5f), 0.0f); }

// `q` normalised; zero length (or not finite) is the identity.
glm::quat Normalised(const glm::quat& q) {
  const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (!(length > 0.0f) || !std::isfinite(length)) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  return glm::quat(q.w / length, q.x / length, q.y / length, q.z / length);
}

float HeightOffset(const Settings& settings) {
  const float h = settings.vr.height_offset;
  return std::isfinite(h) ? std::clamp(h, -0.5f, 0.5f) : 0.0f;
}

float WorldSize(const Settings& settings) {
  const float w = settings.vr.world_size;
  return std::isfinite(w) ? std::clamp(w, 0.5f, 2.0f) : 1.0f;
}

bool DemoHoldsPlayer(const game::Game& game) {
  return game.demos != nullptr && game.demos->DemoHoldingPlayer() != nullptr;
}

bool PeepholeActive(const game::Game& game) { return game.puzzles != nullptr && game.puzzles->PeepholeTheaterRuns(); }

std::uint32_t PadLockMaskB(const game::Game& game) {
  return game.player != nullptr ? static_cast<std::uint32_t>(game.player->padLocks.Mask('B')) : 0u;
}

Camera CameraAt(const glm::vec3& position, const glm::quat& orientation, float fieldOfView) {
  Camera c;
  c.position = position;
  const VrEuler e = QuatToEuler(FromGlm(orientation));
  c.yaw = e.yaw;
  c.pitch = e.pitch;
  c.roll = e.roll;
  c.fieldOfView = fieldOfView;
  c.nearPlane = 0.05f;
  c.farPlane = 100.0f;
  return c;
}

// The half-tangents covering both eyes (hx, hy); false when a tangent is not
// finite.
bool UnionHalfTangents(const std::array<xr::EyeView, 3>& views, float& hx, float& hy) {
  hx = hy = 0.0f;
  for (int eye = 0; eye < 2; ++eye) {
    const auto& t = views[eye].tangents;
    for (float v : t)
      if (!std::isfinite(v)) return false;
    hx = std::max({hx, -t[0], t[1]});
    hy = std::max({hy, t[2], -t[3]});
  }
  return true;
}

}  // namespace

float WrapVrAngle(float angle) {
  float r = std::fmod(angle + kPi, 2.0f * kPi);
  if (r < 0.0f) r += 2.0f * kPi;
  return r - kPi;
}

VrEuler QuatToEuler(const std::array<float, 4>& q) {
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  VrEuler e;
  const float pitchTerm = 2.0f * (x * w - y * z);
  e.pitch = std::asin(std::clamp(pitchTerm, -1.0f, 1.0f));
  const float a = 2.0f * (y * w + x * z);
  const float b = 1.0f - 2.0f * (x * x + y * y);
  if (std::sqrt(a * a + b * b) > 1e-4f) {
    e.yaw = std::atan2(a, b);
    e.roll = std::atan2(2.0f * (x * y + z * w), 1.0f - 2.0f * (x * x + z * z));
  } else {
    // Straight up or down: yaw and roll turn about the same axis; the yaw
    // takes all of it.
    float s = 2.0f * (x * y - z * w), c = 2.0f * (x * w + y * z);
    if (pitchTerm <= 0.0f) s = -s, c = -c;
    e.yaw = std::atan2(s, c);
    e.roll = 0.0f;
  }
  return e;
}

glm::vec3 VrView::ToWorld(const std::array<float, 3>& p) const {
  return base + scale * (YawRotation(WorldRotation()) * (ToVec(p) - anchor)) + push;
}

// --- frame start, mode, input ------------------------------------------------

void VrView::BeginVrFrame(bool& keepRunning) {
  if (host_.frameOpen) host_.EndFrame(xr::FrameLayers{});
  host_.PollEvents();
  if (host_.ExitRequested()) {
    if (!exitLogged_) LogInfo("vr: session ended by the runtime, quitting");
    exitLogged_ = true;
    keepRunning = false;
  }
  frameToDraw = host_.WaitFrame();
  if (!frameToDraw) return;
  if (host_.BeginFrame()) {
    host_.LocateViews();
    host_.SyncInput();
  } else {
    frameToDraw = false;
  }
}

void VrView::CancelFrame() {
  for (xr::SwapchainImages& swapchain : host_.swapchains) host_.ReleaseImage(swapchain);
  if (host_.frameOpen) host_.EndFrame(xr::FrameLayers{});
}

bool VrView::ChooseMode(const game::Game& game) {
  glm::vec3 position(0.0f);
  glm::quat rotation(1.0f, 0.0f, 0.0f, 0.0f);
  float fieldOfView = 0.0f;
  const bool screen = (game.demos != nullptr && game.demos->CameraPose(position, rotation, fieldOfView)) ||
                      PeepholeActive(game) || game.date != nullptr;
  if (screen != virtualScreen) {
    LogInfo("vr: {}", screen ? "virtual screen (a camera the game frames)" : "stereo view");
  }
  virtualScreen = screen;
  if (!screen) screenPlaced = false;
  return screen;
}

void VrView::MapInput(game::Game& game, InputState& input, bool ui, bool virtualScreenMode, float dt) {
  const std::array<xr::EyeView, 3>& views = host_.views;
  // 1. Head centring: once, and again after each recentre of the runtime's
  // space, which moves LOCAL's origin to the head. Left alone, the old anchor
  // would read as a walk in the room back to where the player started and
  // the old centring yaw would turn the view.
  if (frameToDraw && host_.viewsValid) {
    const float headYaw = QuatToEuler(views[2].orientation).yaw;
    if (!centred) {
      Camera camera;
      game.CurrentCamera(camera);
      anchor = ToVec(views[2].position);
      headYawAtCentring = headYaw;
      worldYaw = camera.yaw;
      // The camera's yaw already holds every turn the game made so far.
      game.pendingTurn = 0.0f;
      centred = true;
      // A recentre announced for a later display time is still to come:
      // these views are in the old space, so it is left for the branch below.
      const bool pending = host_.localRecentreCount != 0 && host_.predictedDisplayTime < host_.localRecentreTime;
      centringGeneration = pending ? host_.localRecentreCount - 1 : host_.localRecentreCount;
      LogInfo("vr: centred on the head at ({:.3f} {:.3f} {:.3f}), world yaw {:.1f}", anchor.x, anchor.y, anchor.z,
              camera.yaw * kDegrees);
    } else if (host_.localRecentreCount != centringGeneration &&
               host_.predictedDisplayTime >= host_.localRecentreTime) {
      // The runtime announces a recentre ahead of its change time: views for
      // earlier display times are still in the old space, and centring on
      // one of them would read the first view in the new space as a walk.
      // The player stays put and the game yaw the head had on the last frame
      // becomes the world yaw, so the view neither walks nor turns. The HUD
      // and the screen are placed again in the new space.
      anchor = ToVec(views[2].position);
      worldYaw = WrapVrAngle(worldYaw - headYawAtCentring + lastHeadYaw);
      headYawAtCentring = headYaw;
      centringGeneration = host_.localRecentreCount;
      hudPlaced = false;
      screenPlaced = false;
      LogInfo("vr: centred again on the head at ({:.3f} {:.3f} {:.3f}) after a recentre, world yaw {:.1f}", anchor.x,
              anchor.y, anchor.z, worldYaw * kDegrees);
    }
    lastHeadYaw = headYaw;
  }
  // 2. The controllers.
  std::uint32_t mask = 0;
  if (host_.anyInputActive) {
    std::array<float, 2> move = host_.move;
    const float moveLength = std::hypot(move[0], move[1]);
    if (moveLength > 1.0f) move = {move[0] / moveLength, move[1] / moveLength};
    const float moved = std::hypot(move[0], move[1]);
    if (ui) {
      if (move[1] > 0.6f) mask |= raw_button::kUp;
      if (move[1] < -0.6f) mask |= raw_button::kDown;
      if (move[0] > 0.6f) mask |= raw_button::kRight;
      if (move[0] < -0.6f) mask |= raw_button::kLeft;
    } else if (moved > std::hypot(input.move[0], input.move[1])) {
      input.move = move;
      input.stick_move = 1;
    }
    const std::array<bool, xr::kButtonCount>& b = host_.buttons;
    if (b[xr::kInteract]) mask |= raw_button::kCross;
    if (b[xr::kBack]) mask |= raw_button::kCircle;
    if (b[xr::kMenu]) mask |= raw_button::kStart;
    if (b[xr::kZoom]) mask |= raw_button::kR3;
    if (b[xr::kGouge]) mask |= raw_button::kSquare;
    if (b[xr::kTriangle]) mask |= raw_button::kTriangle;
    const std::array<float, 2>& turn = host_.turn;
    const float turnLength = std::hypot(turn[0], turn[1]);
    if (virtualScreenMode && !ui) {
      if (turnLength > std::hypot(input.look[0], input.look[1])) input.look = {turn[0], -turn[1]};
    } else if (!virtualScreenMode && !ui && centred) {
      const float x = turn[0];
      if (settings_.vr.turn == 1) {
        if (std::fabs(x) > 0.15f) RotateWorld(-settings_.vr.smooth_speed * (kPi / 180.0f) * x * dt);
      } else {
        if (snapArmed && std::fabs(x) > 0.7f) {
          const float step = settings_.vr.snap_degrees * (kPi / 180.0f);
          RotateWorld(x > 0.0f ? -step : step);
          snapArmed = false;
        }
        if (std::fabs(x) < 0.3f) snapArmed = true;
      }
    }
    if (mask != 0 || moved > 0.2f || turnLength > 0.2f) input.pad_active = 1;
    input.prompts = PromptFamily{PromptFamily::kXbox, {'A', 'B', 'X', 'Y'}};
  }
  // 3. Buttons, held and new, in both layouts.
  const std::uint32_t fresh = mask & ~previousButtons;
  previousButtons = mask;
  input.raw |= mask;
  input.raw_pressed |= fresh;
  input.held |= RawToGameButtons(mask);
  input.pressed |= RawToGameButtons(fresh);
  if (fresh & raw_button::kSquare) {
    input.x_pressed = 1;
    input.pressed |= game_button::kXPressed;
  }
  if (fresh & raw_button::kStart) input.pause_pressed = 1;
  const bool settingsHeld = host_.buttons[xr::kSettings];
  if (settingsHeld && !settingsBefore) input.panel_toggle = 1;
  settingsBefore = settingsHeld;
  if (fresh != 0) input.device_used = 1;
  // 4. The game's turns and the head's look.
  const bool demoHolds = DemoHoldsPlayer(game);
  if (!virtualScreenMode && centred && host_.viewsValid && (PadLockMaskB(game) & 2u) == 0 && !demoHolds) {
    const float turned = std::exchange(game.pendingTurn, 0.0f);
    if (std::fabs(turned) > 1e-5f) {
      RotateWorld(turned);
      // The head yaw below now carries the turn; the player's head-set step
      // must not add it a second time.
      if (game.player) game.player->headTurnFollowed = WrapVrAngle(game.player->headTurnFollowed + turned);
      if (std::fabs(turned) > 0.0175f && turnLines++ < 20)
        LogInfo("vr: game turned the player {:.1f} degrees, view follows", turned * kDegrees);
    }
    const glm::quat head = Normalised(YawRotation(WorldRotation()) * Normalised(ToGlm(views[2].orientation)));
    const VrEuler e = QuatToEuler(FromGlm(head));
    input.headset_pose = 1;
    input.head_yaw = e.yaw;
    input.head_pitch = e.pitch;
  }
  // 5. The flashlight in a hand.
  const xr::HandPose& hand = host_.hands[settings_.vr.flashlight_hand > 0 ? 1 : 0];
  game::HandyAim& aim = game.handyAim;
  if (settings_.vr.flashlight == 1 && !virtualScreenMode && centred && smoothedEyeHeight >= 0.0f && hand.valid) {
    const glm::quat r = YawRotation(WorldRotation());
    aim.explicitOrigin = ToWorld(hand.position);
    const glm::vec3 d = r * (Normalised(ToGlm(hand.orientation)) * glm::vec3(0.0f, 0.0f, -1.0f));
    const float length = glm::length(d);
    aim.explicitDirection = length > 0.0f ? d / length : glm::vec3(0.0f, 0.0f, -1.0f);
    aim.explicitOn = true;
  } else {
    aim.explicitOn = false;
  }
}

void VrView::Rumble(std::uint8_t low, std::uint8_t high) {
  // The pads' vibration setting holds for the controllers in the hands too.
  if (!settings_.input.rumble) return;
  const std::uint8_t larger = std::max(low, high);
  if (larger == 0) return;
  const float amplitude = static_cast<float>(larger) / 255.0f;
  host_.Vibrate(0, amplitude, 0.05f);
  host_.Vibrate(1, amplitude, 0.05f);
}

// --- the world mapping ----------------------------------------------------------

void VrView::RotateWorld(float angle) {
  const glm::quat before = YawRotation(WorldRotation());
  worldYaw = WrapVrAngle(worldYaw + angle);
  const glm::quat after = YawRotation(WorldRotation());
  const glm::vec3 h = ToVec(host_.views[2].position);
  anchor = h - glm::inverse(after) * (before * (h - anchor));
}

void VrView::ShiftAnchor(const glm::vec3& d) { anchor += glm::inverse(YawRotation(WorldRotation())) * d; }

void VrView::UpdateWorldScale() {
  if (host_.recentreCount != recentreGeneration) {
    recentreGeneration = host_.recentreCount;
    floorSum = 0.0;
    floorSamples = 0;
    scaleFrames = 0;
    scaleDecided = false;
  }
  const auto factor = [this] {
    return measuredEyeHeight >= 1.2f && std::isfinite(measuredEyeHeight)
               ? 1.645f / std::min(2.1f, measuredEyeHeight)
               : 1.0f;
  };
  if (!scaleDecided) {
    if (host_.floorKnown) {
      floorSum += host_.headHeight;
      ++floorSamples;
    }
    measuredEyeHeight = floorSamples > 0 ? static_cast<float>(floorSum / floorSamples) : -1.0f;
    if (scaleFrames++ == 44) {
      scaleDecided = true;
      const float f = factor();
      if (floorSamples == 0) {
        LogInfo("vr: world at real size, {:.3f} units per metre (the runtime reports no floor)", f);
      } else if (!(measuredEyeHeight >= 1.2f)) {
        LogInfo("vr: eye {:.2f} m above the floor, seated: world at real size, {:.3f} units per metre",
                measuredEyeHeight, f);
      } else {
        LogInfo("vr: eye {:.2f} m above the floor: the protagonist's {:.3f} m eye there, {:.3f} units per metre",
                measuredEyeHeight, 1.645f, f);
      }
    }
  }
  // The setting is limited, not the scale: a world size of 2 halves the
  // measured scale whatever the player's height.
  scale = factor() / WorldSize(settings_);
}

void VrView::PlaceHud(const glm::vec3& anchorPosition, float headYaw, bool menu, float dt) {
  if (!hudPlaced || (menu && !menuBefore)) {
    hudYaw = headYaw;
    hudPlaced = true;
  } else {
    const float diff = WrapVrAngle(headYaw - hudYaw);
    constexpr float kDeadZone = 0.349f;
    if (std::fabs(diff) > kDeadZone) {
      const float beyond = diff - std::copysign(kDeadZone, diff);
      hudYaw = WrapVrAngle(hudYaw + std::min(1.0f, 3.0f * std::max(0.0f, dt)) * beyond);
    }
  }
  menuBefore = menu;
  hudPosition = anchorPosition + YawRotation(hudYaw) * glm::vec3(0.0f, -0.08f, -1.6f);
}

// --- the stereo view ------------------------------------------------------------

bool VrView::DecideRenderSize() {
  float hx = 0.0f, hy = 0.0f;
  if (!UnionHalfTangents(host_.views, hx, hy)) return false;
  const double w = host_.swapchains[0].width, h = host_.swapchains[0].height;
  double dx = 0.0, dy = 0.0;
  for (int eye = 0; eye < 2; ++eye) {
    const auto& t = host_.views[eye].tangents;
    dx = std::max(dx, std::max(0.0, w / std::max(0.001, static_cast<double>(t[1]) - t[0])));
    dy = std::max(dy, std::max(0.0, h / std::max(0.001, static_cast<double>(t[2]) - t[3])));
  }
  const double d = std::max(dx, dy);
  const double width = std::ceil(2.0 * hx * d), height = std::ceil(2.0 * hy * d);
  // A size from tangents or densities that are not finite is left undecided:
  // the cast below would be undefined.
  if (!std::isfinite(d) || !std::isfinite(width) || !std::isfinite(height)) return false;
  const auto size = [](double v) { return static_cast<std::uint32_t>(v < 17.0 ? 16.0 : std::min(v, 8192.0)); };
  renderWidth = size(width);
  renderHeight = size(height);
  const auto& a = host_.views[0].angles;
  LogInfo("vr: eyes drawn at {}x{} for {}x{} images (fields L {:.1f} R {:.1f} U {:.1f} D {:.1f} degrees, left eye)",
          renderWidth, renderHeight, host_.swapchains[0].width, host_.swapchains[0].height, a[0] * kDegrees,
          a[1] * kDegrees, a[2] * kDegrees, a[3] * kDegrees);
  return true;
}

bool VrView::PrepareEyes(game::Game& game, const glm::vec3& cameraPosition, float dt, bool menu, bool theaterRuns,
                         VrFrame& out) {
  if (!frameToDraw || !host_.shouldRender || !host_.viewsValid || !centred) return false;
  const std::array<xr::EyeView, 3>& views = host_.views;
  // 1. The render size, decided once.
  if (renderWidth == 0 && !DecideRenderSize()) return false;
  // 2. One symmetric frustum for both eyes; each eye's part of it.
  float hx = 0.0f, hy = 0.0f;
  if (!UnionHalfTangents(views, hx, hy)) return false;
  const float aspect = static_cast<float>(renderWidth) / static_cast<float>(renderHeight == 0 ? 1 : renderHeight);
  const float t = std::max(hx / aspect, hy);
  const float tx = aspect * t;
  if (!(t > 0.0f)) return false;
  for (int eye = 0; eye < 2; ++eye) {
    const auto& g = views[eye].tangents;
    EyeFrustum& f = frusta[eye];
    f.fieldOfView = 2.0f * std::atan(t);
    f.tx = tx;
    f.ty = t;
    f.rectangle = {(g[0] + tx) / (2.0f * tx), (t - g[2]) / (2.0f * t), (g[1] - g[0]) / (2.0f * tx),
                   (g[2] - g[3]) / (2.0f * t)};
  }
  // 3. The eye height in game units, smoothed.
  game::PlayerController* player = game.player.get();
  const glm::vec3 feet = player != nullptr ? player->body.position : glm::vec3(0.0f);
  const glm::vec3 eyePosition = player != nullptr ? player->eye : glm::vec3(0.0f);
  const float e = eyePosition.y - feet.y;
  if (smoothedEyeHeight < 0.0f) {
    smoothedEyeHeight = e;
  } else {
    smoothedEyeHeight += (e - smoothedEyeHeight) * (1.0f - std::exp(-std::max(0.0f, dt) / 0.6f));
  }
  // 4., 5.
  const float heightOffset = HeightOffset(settings_);
  UpdateWorldScale();
  // 6. Base: the anchor point in the game world.
  base = cameraPosition + (feet - eyePosition);
  base.y += smoothedEyeHeight + heightOffset;
  const glm::quat r = YawRotation(WorldRotation());
  const glm::vec3 head = ToVec(views[2].position);
  // 7. Walking in the room walks the player. While the option menu is open,
  // the game is paused (photo mode), the free camera flies or the archive
  // theater shows its replay (this game stands untouched behind it), the
  // player holds still and the anchor stays, so head tracking keeps moving
  // the view.
  // On the first frame after such a hold the anchor jumps to the head once:
  // what the head walked during the hold is never walked by the player.
  // A demo holding the player, lock 1 and the peephole keep the anchor too,
  // and the player walks the room step once they end, as before.
  const bool held = menu || game.paused || game.freeCamera || theaterRuns;
  if (held) {
    walkHeld = true;
  } else if (player != nullptr && player->spawned != 0 && !DemoHoldsPlayer(game) && (PadLockMaskB(game) & 1u) == 0 &&
             !PeepholeActive(game)) {
    const glm::vec3 m = scale * (r * (head - anchor));
    const glm::vec3 flat(m.x, 0.0f, m.z);
    if (walkHeld) {
      ShiftAnchor(flat / scale);
      walkHeld = false;
    } else if (glm::length(flat) > 0.02f) {
      const glm::vec3 moved = player->MoveHorizontal(game.walkCollision, flat);
      ShiftAnchor(moved / scale);
      base += moved;
    }
  }
  // 8. The head kept out of walls.
  const glm::vec3 f = scale * (r * (head - anchor));
  glm::vec3 c = f;
  const float side = std::hypot(c.x, c.z);
  if (side > 0.5f) {
    c.x *= 0.5f / side;
    c.z *= 0.5f / side;
  }
  c.y = std::clamp(c.y, -0.8f, 0.4f);
  const float reach = glm::length(c);
  if (reach > 0.001f) {
    const glm::vec3 direction = c / reach;
    game::RayHit hit;
    if (game.walkCollision.Raycast(base, direction, reach + 0.12f, hit, false))
      c = direction * std::max(0.0f, hit.distance - 0.12f);
  }
  push = c - f;
  // 9. The cameras.
  out.head = CameraAt(base + c, Normalised(r * Normalised(ToGlm(views[2].orientation))), frusta[0].fieldOfView);
  out.left = CameraAt(ToWorld(views[0].position), Normalised(r * Normalised(ToGlm(views[0].orientation))),
                      frusta[0].fieldOfView);
  out.right = CameraAt(ToWorld(views[1].position), Normalised(r * Normalised(ToGlm(views[1].orientation))),
                       frusta[1].fieldOfView);
  out.eyes = {views[0], views[1]};
  out.width = renderWidth;
  out.height = renderHeight;
  // 10. The HUD.
  PlaceHud(head + glm::vec3(0.0f, heightOffset, 0.0f), QuatToEuler(views[2].orientation).yaw, menu, dt);
  // 11. The images; all three or none.
  if (!host_.AcquireTarget(host_.swapchains[0], frusta[0].rectangle, out.leftTarget) ||
      !host_.AcquireTarget(host_.swapchains[1], frusta[1].rectangle, out.rightTarget) ||
      !host_.AcquireTarget(host_.swapchains[2], {0.0f, 0.0f, 1.0f, 1.0f}, out.hudTarget)) {
    for (int i = 0; i < 3; ++i) host_.ReleaseImage(host_.swapchains[i]);
    return false;
  }
  return true;
}

void VrView::SubmitStereo(const VrFrame& frame) {
  for (int i = 0; i < 3; ++i) host_.ReleaseImage(host_.swapchains[i]);
  xr::FrameLayers layers;
  layers.projection = true;
  layers.eyes = frame.eyes;
  layers.hud = true;
  layers.hudOrientation = FromGlm(YawRotation(hudYaw));
  layers.hudPosition = {hudPosition.x, hudPosition.y, hudPosition.z};
  layers.hudWidth = kHudWidth;
  layers.hudHeight = kHudHeight;
  layers.screen = false;
  host_.EndFrame(layers);
  if (stereoFrames++ == 0) LogInfo("vr: first stereo frame submitted");
}

// --- the virtual screen ------------------------------------------------------------

bool VrView::PrepareScreen(xr::VrTarget& out) {
  if (!frameToDraw || !host_.shouldRender) return false;
  if (!screenPlaced) {
    const float yaw = host_.viewsValid ? QuatToEuler(host_.views[2].orientation).yaw : 0.0f;
    const glm::quat rotation = YawRotation(yaw);
    screenOrientation = FromGlm(rotation);
    screenPosition = ToVec(host_.views[2].position) + rotation * glm::vec3(0.0f, 0.0f, -kScreenDistance) +
                     glm::vec3(0.0f, HeightOffset(settings_), 0.0f);
    screenPlaced = true;
  }
  return host_.AcquireTarget(host_.swapchains[3], {0.0f, 0.0f, 1.0f, 1.0f}, out);
}

void VrView::SubmitScreen() {
  host_.ReleaseImage(host_.swapchains[3]);
  xr::FrameLayers layers;
  layers.screen = true;
  layers.screenOrientation = screenOrientation;
  layers.screenPosition = {screenPosition.x, screenPosition.y, screenPosition.z};
  layers.screenWidth = kScreenWidth;
  layers.screenHeight = kScreenHeight;
  host_.EndFrame(layers);
}

}  // namespace hv
