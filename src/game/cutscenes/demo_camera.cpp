// The demo camera and the player hand-over: the camera of each tick from the
// stream's camera track, its blend-in from the player's eye, the camera
// queries of the game, the scene and the frame loop, the kept and delayed
// cameras, and the release of the player character with the view handed
// back to the player controller.
#include <algorithm>
#include <cmath>
#include <numbers>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "core/log.h"
#include "formats/demo/demo_stream.h"
#include "formats/demo/track_keys.h"
#include "game/cutscenes/demo_player.h"

namespace hv::game {

namespace {

// UpdateCamera samples the stream into the demo's camera fields each tick and, while a blend runs,
// overwrites them with a mix of the starting camera and the sampled one. CameraDemo picks the one
// demo whose fields count, and CameraPose, MakeCamera and CameraSettings read from it, or from
// keptCamera when no demo qualifies. KeepLastCamera and PushCameraHistory draw on the same choice
// for later ticks. On the player's side, the flags holdsPlayer, playerReleased and
// cameraHandedBack lead from placing the character, through turning the view along with the
// camera, to the final hand-over.
constexpr float kDegrees = 57.29578f;
constexpr double kEpsilon = 1e-4;
// A deleted camera stays current this long (seconds of demo time).
constexpr double kCameraLingerSeconds = 1.0 / 30.0;
// The delayed camera parameters are at least this old.
constexpr double kDelaySeconds = 1.0 / 30.0;
constexpr float kNearPlane = 0.05f;
constexpr std::uint32_t kFarPlaneFlag = 512;
constexpr std::size_t kFarPlaneSlot = 12;

// A quaternion whose length is zero, infinite or NaN becomes the identity, since dividing by it
// would spread NaN or zeros into the camera.
glm::quat Normalised(const glm::quat& q) {
  const float length = glm::length(q);
  return length > 0.0f && std::isfinite(length) ? q / length : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
}

glm::quat SlerpQuat(const glm::quat& a, const glm::quat& b, float t) {
  const glm::vec4 r = Slerp(glm::vec4(a.x, a.y, a.z, a.w), glm::vec4(b.x, b.y, b.z, b.w), t);
  return glm::quat(r.w, r.x, r.y, r.z);
}

// A demo-local pose placed in the world by the demo's placement.
void ToWorld(const DemoPlacement& placement, glm::vec3& position, glm::quat& rotation) {
  // The local position is turned before it is shifted: with the placement at (100, 0, 0) turned 90
  // degrees about y, a local (0, 0, 2) lands at (102, 0, 0).
  position = placement.position + placement.rotation * position;
  rotation = Normalised(placement.rotation * rotation);
}

// The focal length of the stream's focal-length track at `frame`, when that
// track has keys and samples.
bool SampleFocalLength(const DemoStream& stream, double frame, float& focalLength) {
  const std::int32_t track = stream.cameraParamTrack;
  if (track < 0 || static_cast<std::size_t>(track) >= stream.file.tracks.size()) return false;
  for (const DemoTrackGroup& group : stream.file.tracks[static_cast<std::size_t>(track)].groups) {
    for (const std::uint16_t slot : group.slots) {
      glm::vec4 v(0.0f);
      if (!stream.SampleCurve(slot, frame, v)) continue;
      focalLength = v.x;
      return true;
    }
  }
  return false;
}

}  // namespace

// Yaw and pitch are read from where the rotation takes the +z axis, so any roll about that axis is
// lost; MakeCamera recovers it separately.
glm::vec2 YawPitchOf(const glm::quat& q) {
  const float yaw = std::atan2(2.0f * (q.x * q.z + q.y * q.w), 1.0f - 2.0f * (q.x * q.x + q.y * q.y));
  const float pitch = std::asin(std::clamp(2.0f * (q.x * q.w - q.y * q.z), -1.0f, 1.0f));
  return {yaw, pitch};
}

// Pitch about x is applied first, then yaw about y; YawPitchOf gives the same angles back while
// the pitch stays within 90 degrees either way.
glm::quat RotationFromYawPitch(float yaw, float pitch) {
  const float sy = std::sin(yaw * 0.5f), cy = std::cos(yaw * 0.5f);
  const float sp = std::sin(pitch * 0.5f), cp = std::cos(pitch * 0.5f);
  return glm::quat(cp * cy, sp * cy, sy * cp, -sp * sy);
}

float FieldOfViewOfFocalLength(float focalLength) {
  // NaN counts as the shortest focal length.
  const float f = focalLength > 1.0f ? focalLength : 1.0f;
  // In radians: a focal length of 6.75 gives a right angle, and the lower bound of 1 keeps the
  // result at or below about 2.85.
  return 2.0f * std::atan(6.75f / f);
}

float CameraBlendWeight(std::int32_t type, float t, float rate, float centre) {
  t = std::clamp(t, 0.0f, 1.0f);
  if (type == 0) return 1.0f;
  float c = 0.0f;
  if (type == 2) {
    c = std::sin(std::numbers::pi_v<float> * 0.5f * t);
  } else if (type == 3) {
    // The centre comes from the cutscene's info unchecked: NaN counts as the middle.
    const float s = std::isnan(centre) ? 0.5f : std::clamp(centre, 0.01f, 0.99f);
    // k bends the quartic so that it passes through 0.5 at t = s, while it still runs from 0 to 1
    // with a flat start and end. For s = 0.5, k is 0 and the curve is the plain 3t^2 - 2t^3. The
    // bounds on s keep the divisor from zero. The clamp below is needed because an off-centre
    // curve can overshoot: s = 0.3 gives a k of about 6.44 and a value of about 1.07 at t = 0.7.
    const float k = (2.0f * s * s * s - 3.0f * s * s + 0.5f) / (s * s * (s - 1.0f) * (s - 1.0f));
    const float t2 = t * t;
    c = std::clamp((k + 3.0f) * t2 + (-2.0f - 2.0f * k) * t2 * t + k * t2 * t2, 0.0f, 1.0f);
  } else {
    return t;
  }
  const float r = std::clamp(rate, 0.0f, 1.0f);
  return r < 1.0f ? c * r + t * (1.0f - r) : c;
}

// ---- Queries ------------------------------------------------------------------

const RunningDemo* DemoPlayer::CameraDemo() const {
  // Searched from the back, so of several active cameras the last in the list wins; a demo held at
  // a fixed frame doesn't supply one.
  for (auto it = demos.rbegin(); it != demos.rend(); ++it) {
    const RunningDemo& d = **it;
    if (!d.finished && d.cameraActive && d.holdFrame < 0.0) return &d;
  }
  return nullptr;
}

bool DemoPlayer::CameraPose(glm::vec3& position, glm::quat& rotation, float& fieldOfView) const {
  float focalLength = 0.0f;
  if (const RunningDemo* d = CameraDemo()) {
    position = d->cameraPosition;
    rotation = d->cameraRotation;
    focalLength = d->cameraFocalLength;
  } else if (keptCamera.inUse) {
    position = keptCamera.position;
    rotation = keptCamera.rotation;
    focalLength = keptCamera.focalLength;
  } else {
    return false;
  }
  fieldOfView = FieldOfViewOfFocalLength(focalLength);
  return true;
}

bool DemoPlayer::MakeCamera(Camera& camera) const {
  glm::vec3 position(0.0f);
  glm::quat rotation(1.0f, 0.0f, 0.0f, 0.0f);
  float fieldOfView = 0.0f;
  if (!CameraPose(position, rotation, fieldOfView)) return false;
  const glm::vec2 angles = YawPitchOf(rotation);
  camera.position = position;
  camera.yaw = angles.x;
  camera.pitch = angles.y;
  // Forward and Up are read below for the unrolled camera, so an old roll has to be cleared first.
  camera.roll = 0.0f;
  camera.fieldOfView = fieldOfView;
  camera.nearPlane = kNearPlane;
  if (const DemoCameraParams* params = CameraSettings(); params != nullptr && (params->flags & kFarPlaneFlag) != 0)
    camera.farPlane = (*params)[kFarPlaneSlot];
  // The roll that turns the unrolled camera's up vector into the pose's,
  // about the view axis as Camera::Up turns it.
  const glm::vec3 forward = camera.Forward();
  const glm::vec3 flatUp = camera.Up();
  glm::vec3 up = rotation * glm::vec3(0.0f, 1.0f, 0.0f);
  up -= glm::dot(up, forward) * forward;
  if (glm::length(up) > 1e-6f) camera.roll = std::atan2(glm::dot(glm::cross(forward, flatUp), up), glm::dot(flatUp, up));
  return true;
}

const DemoCameraParams* DemoPlayer::CameraSettings() const {
  if (const RunningDemo* d = CameraDemo()) return &d->cameraParams;
  return keptCamera.inUse ? &keptCamera.params : nullptr;
}

const DemoCameraParams* DemoPlayer::DelayedCameraParams() const {
  for (const CameraHistorySlot& slot : cameraHistory) {
    // Slots run from newest to oldest, and the first one old enough decides, even if it is
    // invalid. At 60 ticks a second the ages are 0, 0.0167 and 0.0333, so the third is taken; the
    // tolerance catches a sum that rounds to just under 1/30.
    if (slot.age + kEpsilon < kDelaySeconds) continue;
    return slot.valid ? &slot.params : nullptr;
  }
  return nullptr;
}

// ---- Per tick -----------------------------------------------------------------

void DemoPlayer::UpdateCamera(RunningDemo& demo) {
  if (!demo.cameraEnabled && demo.cameraLinger > 0.0) return;  // the last camera stays as it was
  if (!demo.cameraEnabled || demo.stream == nullptr || demo.stream->cameraTrack < 0) {
    demo.cameraActive = false;
    return;
  }
  if (demo.frame <= 0.0 && !demo.cameraShown) {
    // Not shown before the first frame advance: the blend starts from the
    // eye camera of the last tick before it.
    demo.cameraActive = false;
    if (hooks.eyeCamera && hooks.eyeCamera(demo.gameCamera)) demo.gameCameraCaptured = true;
    return;
  }
  static const DemoInfo kNoInfo;
  const DemoInfo& info = demo.info != nullptr ? *demo.info : kNoInfo;
  // The start values of the info serve as fallback: they stay in place where the camera track or
  // the focal-length curve doesn't sample, which is why both results are ignored below.
  glm::vec4 r(info.cameraStartRotation.x, info.cameraStartRotation.y, info.cameraStartRotation.z,
              info.cameraStartRotation.w);
  glm::vec3 position = info.cameraStartTranslation;
  demo.stream->SampleTrackPose(demo.stream->cameraTrack, demo.frame, r, position);
  float focalLength = info.cameraStartParam;
  SampleFocalLength(*demo.stream, demo.frame, focalLength);
  glm::quat rotation(r.w, r.x, r.y, r.z);
  ToWorld(demo.placement, position, rotation);

  // A blend begins only on the tick the camera turns active, so this test must stay before
  // cameraActive is set below.
  if (!demo.cameraActive && info.cameraInterpType != 0 && info.cameraInterpFrames > 0) {
    Camera from;
    // For the first showing, the eye captured before the first frame advance is preferred; later
    // the current eye is asked for, with the stored one as a fallback.
    if (demo.gameCameraCaptured && !demo.cameraShown) {
      from = demo.gameCamera;
    } else if (!hooks.eyeCamera || !hooks.eyeCamera(from)) {
      from = demo.gameCamera;
    }
    demo.blendActive = true;
    demo.blendStartFrame = static_cast<std::int32_t>(demo.frame);
    demo.blendFrames = info.cameraInterpFrames;
    demo.blendFromPosition = from.position;
    demo.blendFromRotation = RotationFromYawPitch(from.yaw, from.pitch);
    demo.blendFromFocalLength = 6.75f / std::tan(from.fieldOfView * 0.5f);
    demo.blendOffset = position - from.position;
    LogInfo("demo: {} camera blends in from ({:.3f} {:.3f} {:.3f}) over {} frames (type {})", demo.name,
            from.position.x, from.position.y, from.position.z, demo.blendFrames, info.cameraInterpType);
  }
  if (!demo.cameraShown) {
    const glm::vec2 angles = YawPitchOf(rotation);
    LogInfo("demo: {} camera at frame {:.1f}: ({:.3f} {:.3f} {:.3f}) yaw {:.1f} pitch {:.1f} focal {:.1f}", demo.name,
            demo.frame, position.x, position.y, position.z, angles.x * kDegrees, angles.y * kDegrees, focalLength);
  }
  demo.cameraActive = true;
  demo.cameraShown = true;
  // The unblended values are stored first; when the blend ends on this tick, they stand as they
  // are.
  demo.cameraPosition = position;
  demo.cameraRotation = rotation;
  demo.cameraFocalLength = focalLength;
  demo.cameraParams[0] = focalLength;

  if (!demo.blendActive) return;
  const double span = demo.blendFrames < 2 ? 1.0 : static_cast<double>(demo.blendFrames);
  const double t = (demo.frame - demo.blendStartFrame) / span;
  if (t >= 1.0) {
    demo.blendActive = false;
    return;
  }
  const float w = CameraBlendWeight(info.cameraInterpType, static_cast<float>(t), info.cameraInterpCurveRate,
                                    info.cameraInterpScurveCenter);
  demo.cameraRotation = SlerpQuat(demo.blendFromRotation, rotation, w);
  // The blend shrinks an offset from the moving demo camera instead of aiming at a fixed point.
  // With the eye at x = 4 and the camera at 10, the offset is 6; at weight 0.5, with the camera
  // moved on to 12, the result is 9.
  demo.cameraPosition = position - (1.0f - w) * demo.blendOffset;
  demo.cameraFocalLength = demo.blendFromFocalLength + (focalLength - demo.blendFromFocalLength) * w;
}

void DemoPlayer::UpdatePlayerFollow(RunningDemo& demo) {
  // After the release the player's view angles follow the demo camera on each tick, until the
  // hand-back ends this.
  if (demo.playerReleased && demo.cameraActive && !demo.cameraHandedBack) {
    const glm::vec2 angles = YawPitchOf(demo.cameraRotation);
    if (hooks.setViewAngles) hooks.setViewAngles(angles.x, angles.y);
    return;
  }
  if (!demo.holdsPlayer || demo.playerReleased || !(demo.frame > 0.0)) return;
  glm::vec3 position(0.0f);
  glm::quat rotation(1.0f, 0.0f, 0.0f, 0.0f);
  if (!PlayerPose(demo, position, rotation, -1.0)) return;
  if (hooks.placePlayer) hooks.placePlayer(position, YawPitchOf(rotation).x);
}

// The flag makes a second call pass without effect. Whether the view is anchored is read from
// cameraLinger, so DeleteCamera sets that before it calls this.
void DemoPlayer::HandBackCamera(RunningDemo& demo) {
  if (!demo.cameraShown || demo.cameraHandedBack || demo.playerCharacterId.empty()) return;
  demo.cameraHandedBack = true;
  const glm::vec2 angles = YawPitchOf(demo.cameraRotation);
  const bool anchored = demo.cameraLinger > 0.0;
  if (hooks.takeView) hooks.takeView(demo.cameraPosition, angles.x, angles.y, anchored);
  const glm::vec3& p = demo.cameraPosition;
  LogInfo("demo: {} hands the camera back at ({:.4f} {:.4f} {:.4f}): yaw {:.1f} pitch {:.1f}{}", demo.name, p.x, p.y,
          p.z, angles.x * kDegrees, angles.y * kDegrees,
          anchored ? ", its camera drawn to the end of the game frame, the eye anchored after this tick's step" : "");
}

void DemoPlayer::DeleteCamera(RunningDemo& demo) {
  // The camera is brought to this frame before it is disabled, because UpdateCamera takes no new
  // samples for a disabled one.
  UpdateCamera(demo);
  demo.cameraEnabled = false;
  demo.cameraLinger = demo.cameraActive ? kCameraLingerSeconds : 0.0;
  if (!demo.holdsPlayer) HandBackCamera(demo);
}

void DemoPlayer::ReleasePlayer(RunningDemo& demo, std::string_view reason, double frame) {
  if (!demo.holdsPlayer || demo.playerReleased) return;
  demo.holdsPlayer = false;
  demo.playerReleased = true;
  glm::vec3 position(0.0f);
  glm::quat rotation(1.0f, 0.0f, 0.0f, 0.0f);
  // The pose at the given frame is tried first, then the info's control character, which is local
  // to the demo and needs ToWorld, and last the pose for frame -1. If all of them fail, the player
  // stays in place and the hook isn't called.
  bool placed = frame >= 0.0 && PlayerPose(demo, position, rotation, frame);
  if (!placed && demo.info != nullptr) {
    if (const DemoControlCharacter* c = demo.info->FindControlCharacter(demo.playerCharacterId)) {
      position = c->translation;
      rotation = c->rotation;
      ToWorld(demo.placement, position, rotation);
      placed = true;
    }
  }
  if (!placed) placed = PlayerPose(demo, position, rotation, -1.0);
  const double at = frame >= 0.0 ? frame : demo.frame;
  if (!placed) {
    LogInfo("demo: {} releases the player ({}) at frame {:.1f} in place", demo.name, reason, at);
    return;
  }
  const float yaw = YawPitchOf(rotation).x;
  if (hooks.placePlayer) hooks.placePlayer(position, yaw);
  LogInfo("demo: {} releases the player ({}) at frame {:.1f}: ({:.3f} {:.3f} {:.3f}) zelk yaw {:.1f}", demo.name,
          reason, at, position.x, position.y, position.z, yaw * kDegrees);
}

void DemoPlayer::KeepLastCamera() {
  // A running camera is only stored here. The copy comes into use on a tick without one while a
  // demo holds the player, and is dropped once neither is the case.
  if (const RunningDemo* d = CameraDemo()) {
    keptCamera.valid = true;
    keptCamera.name = d->name;
    keptCamera.position = d->cameraPosition;
    keptCamera.rotation = d->cameraRotation;
    keptCamera.focalLength = d->cameraFocalLength;
    keptCamera.params = d->cameraParams;
    keptCamera.inUse = false;
  } else if (keptCamera.valid && DemoHoldingPlayer() != nullptr) {
    if (!keptCamera.inUse)
      LogInfo("demo: {} last camera kept while the player is held, game frame {}", keptCamera.name,
              hooks.gameFrame ? hooks.gameFrame() : 0);
    keptCamera.inUse = true;
  } else {
    keptCamera.valid = false;
    keptCamera.inUse = false;
  }
}

void DemoPlayer::PushCameraHistory(float dt) {
  // Shifts from the oldest end, so that no slot is overwritten before it has been copied on.
  for (std::size_t i = cameraHistory.size() - 1; i > 0; --i) {
    cameraHistory[i] = cameraHistory[i - 1];
    cameraHistory[i].age += dt;
  }
  const DemoCameraParams* current = CameraSettings();
  // A tick without a camera is stored too, as an invalid slot, so that the ages stay in step and
  // DelayedCameraParams can answer null for that moment.
  cameraHistory[0] = {current != nullptr, 0.0, current != nullptr ? *current : DemoCameraParams{}};
}

}  // namespace hv::game
