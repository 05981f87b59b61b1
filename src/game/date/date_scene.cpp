// The date's scene as the frame loop renders it: the ghost's draw (and the
// player's in the selfie), the seat's camera with its zoom and shake, the
// backdrop record behind them and the three lights that follow the script's
// light presets.
#include "game/date/date_scene.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include <glm/geometric.hpp>

#include "game/date/nerith_date.h"
#include "game/scene_build/game_lights.h"
#include "render/models/model_cache.h"
#include "render/scene/camera.h"
#include "render/scene/scene_lighting.h"

namespace hv::game {

namespace {

// The player's draw in the selfie.
constexpr std::uint64_t kSelfieDrawTag = 0x53454c4649450000ull;  // "SELFIE"

// The seat across the table.
constexpr glm::vec3 kEye{0.0f, 0.3f, 2.1f};
constexpr float kNear = 0.05f;
constexpr float kFar = 100.0f;
constexpr float kMinZoom = 0.5f;
constexpr float kDegrees = 0.017453292f;
// The shake's reach and its two rates (x, y).
constexpr float kShakeReach = 0.02f;
constexpr float kShakeRateX = 71.0f;
constexpr float kShakeRateY = 53.0f;

// tan 15 degrees: a 30-degree view sees the picture at scale 1.
constexpr float kTan15 = 0.2679492f;
// The picture plane leans back by 0.82 degrees: its normal's y and z.
constexpr float kPlaneLeanY = 0.01428426f;
constexpr float kPlaneLeanZ = 0.9998981f;
constexpr float kMinFacing = 0.2f;
constexpr float kShownPlacement = 0.375f;
constexpr float kDarkeningPerLevel = 0.6f;
constexpr float kGlitchShare = 0.35f;

// The three lights: key, fill and back.
struct DateLight {
  glm::vec3 position;
  float strength;
};
constexpr DateLight kLights[3] = {
    {{-1.1f, 1.4f, 1.7f}, 7.0f},
    {{1.5f, 0.6f, 1.3f}, 3.2f},
    {{0.5f, 1.5f, -1.3f}, 4.5f},
};
constexpr float kLevelDimming = 0.85f;
// Under "glitch" the key light stutters between these factors.
constexpr float kStutterRate = 37.0f;
constexpr float kStutterAbove = 0.2f;
constexpr float kStutterLow = 0.72f;
// The date's exposure (EV, with no curve on top): fixed, so that a preset's
// brightness is what shows.
constexpr float kDateEv = 0.0f;

// The backdrop's horizontal tear: its reach and rates.
constexpr float kTearReach = 0.03f;
constexpr float kTearRate = 29.0f;
constexpr float kTearJitter = 0.02f;
constexpr float kTearJitterRate = 97.0f;
constexpr float kPictureAspect = 16.0f / 9.0f;

}  // namespace

std::optional<NerithDateCameraOverride> ParseNerithDateCamera(std::string_view text) {
  float values[6]{};
  std::size_t at = 0;
  for (int i = 0; i < 6; ++i) {
    if (i > 0) {
      if (at >= text.size() || text[at] != ',') return std::nullopt;
      ++at;
    }
    while (at < text.size() && text[at] == ' ') ++at;
    if (at < text.size() && text[at] == '+') ++at;
    const char* first = text.data() + at;
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), values[i]);
    if (error != std::errc() || !std::isfinite(values[i])) return std::nullopt;
    at = static_cast<std::size_t>(end - text.data());
    while (at < text.size() && text[at] == ' ') ++at;
  }
  NerithDateCameraOverride out;
  out.eye = {values[0], values[1], values[2]};
  out.target = {values[3], values[4], values[5]};
  return out;
}

std::optional<NerithDateCameraOverride> NerithDateCameraFromEnvironment() {
  static const std::optional<NerithDateCameraOverride> value = [] {
    const char* text = std::getenv("HV_NERITH_DATE_CAMERA");
    return text != nullptr ? ParseNerithDateCamera(text) : std::nullopt;
  }();
  return value;
}

std::array<float, 12> NerithDateBackdropValues(const NerithDateBackdrop& record) {
  std::array<float, 12> v{};
  if (record.enabled <= 0.0f || record.image == 0) return v;
  const float scale = record.scale > 0.0f ? record.scale : 1.0f;
  v[0] = 1.0f;
  v[1] = 2.0f * record.placement / scale;
  v[2] = record.offsetX * record.placement / kPictureAspect;
  v[3] = -record.offsetY * record.placement;
  v[4] = record.tint.x;
  v[5] = record.tint.y;
  v[6] = record.tint.z;
  v[7] = std::max(1.0f - record.darkening, 0.001f);
  v[8] = record.glitch;
  v[9] = kTearReach * std::sin(kTearRate * record.time);
  v[10] = kTearJitter;
  v[11] = std::sin(kTearJitterRate * record.time + 2.0f);
  return v;
}

void NerithDate::AddDraws(std::vector<DrawItem>& draws) const {
  if (!sceneShown || ghostModel == nullptr || ghostModel->mesh == nullptr || boneMatrices.empty()) return;
  // She sits at the origin: her bone matrices are already her world pose.
  DrawItem& ghost = draws.emplace_back();
  ghost.mesh = ghostModel->mesh.get();
  ghost.world = glm::mat4(1.0f);
  ghost.bones = boneMatrices.data();
  ghost.boneCount = static_cast<std::uint32_t>(boneMatrices.size());
  ghost.hiddenSubmeshes = ghostMask;
  ghost.tag = kNerithDateDrawTag;
  if (!selfieRunning || playerModel == nullptr || playerModel->mesh == nullptr || playerBones.empty()) return;
  DrawItem& player = draws.emplace_back();
  player.mesh = playerModel->mesh.get();
  player.world = playerTransform;
  playerDrawBones.resize(playerBones.size());
  for (std::size_t b = 0; b < playerBones.size(); ++b) playerDrawBones[b] = playerTransform * playerBones[b];
  player.bones = playerDrawBones.data();
  player.boneCount = static_cast<std::uint32_t>(playerDrawBones.size());
  player.hiddenSubmeshes = playerHiddenMask;
  player.tag = kSelfieDrawTag;
}

Camera NerithDate::ViewCamera() const {
  glm::vec3 eye = kEye;
  glm::vec3 target = cameraPoint;
  float fov = cameraFov;
  float zoom = pose[7];
  if (selfieCamera) {
    eye = selfieEye;
    target = selfieTarget;
    fov = selfieFov;
    zoom = 1.0f;
  }
  if (cameraOverride) {
    eye = cameraOverride->eye;
    target = cameraOverride->target;
  }
  if (shakeTimer > 0.0f) {
    const float reach = std::min(2.0f * shakeTimer, 1.0f) * kShakeReach;
    target.x += reach * static_cast<float>(std::sin(kShakeRateX * totalTime));
    target.y += reach * static_cast<float>(std::sin(kShakeRateY * totalTime + 1.0));
  }
  // A target on the eye has no direction: the camera looks along -z.
  const glm::vec3 toward = target - eye;
  const float length = glm::length(toward);
  const glm::vec3 d = length > 1e-6f && std::isfinite(length) ? toward / length : glm::vec3(0.0f, 0.0f, -1.0f);
  Camera camera;
  camera.position = eye;
  camera.yaw = std::atan2(-d.x, -d.z);
  camera.pitch = std::asin(std::clamp(d.y, -1.0f, 1.0f));
  camera.roll = 0.0f;
  camera.fieldOfView = 2.0f * std::atan(std::tan(fov * kDegrees / 2.0f) / std::max(zoom, kMinZoom));
  camera.nearPlane = kNear;
  camera.farPlane = kFar;
  return camera;
}

NerithDateBackdrop NerithDate::Backdrop() const {
  NerithDateBackdrop record;
  if (!sceneShown || backdropPicture.image == 0) return record;
  record.image = backdropPicture.image;
  // Softened flashes skip the flicker to the glitch picture.
  if (!softenedFlashes && flickerEnd > totalTime && glitchBackdrop.image != 0) record.image = glitchBackdrop.image;
  record.enabled = 1.0f;
  record.placement = kShownPlacement;
  const Camera camera = ViewCamera();
  const glm::vec3 v = glm::normalize(glm::vec3(std::cos(camera.pitch) * -std::sin(camera.yaw), std::sin(camera.pitch),
                                               std::cos(camera.pitch) * -std::cos(camera.yaw)));
  const float w = std::max(-(kPlaneLeanY * v.y + kPlaneLeanZ * v.z), kMinFacing);
  record.scale = kTan15 / std::tan(camera.fieldOfView / 2.0f);
  record.offsetX = (v.x / w) / kTan15;
  record.offsetY = ((kPlaneLeanZ * v.y - kPlaneLeanY * v.z) / w) / kTan15;
  record.darkening = kDarkeningPerLevel * lightLevel;
  record.glitch = std::max(kGlitchShare * glitch, tear);
  record.time = static_cast<float>(totalTime);
  record.tint = lights[3];
  record.aspect = backdropPicture.aspect;
  return record;
}

void NerithDate::Lighting(SceneLighting& lighting) const {
  lighting = SceneLighting{};
  lighting.valid = 1;
  lighting.tonemapEnable = 1;
  const glm::vec3 look = selfiePoseOverride ? selfieTint : tint;
  const float dimming = 1.0f - kLevelDimming * lightLevel;
  for (std::uint64_t i = 0; i < 3; ++i) {
    float factor = 1.0f;
    if (i == 0 && lightName == "glitch") factor = std::sin(kStutterRate * totalTime) > kStutterAbove ? 1.0f : kStutterLow;
    SceneLight& light = lighting.lights.emplace_back();
    light.name = "NerithDate";
    light.tag = kNerithDateLightTag | i;
    light.position = kLights[i].position;
    light.colour = look * lights[i] * kLights[i].strength * factor * dimming;
    light.sourceSize = 0.3f;
    light.innerRange = 0.2f;
    light.outerRange = 8.0f;
    light.dimmer = 0.4f;
    light.coneCosine = 1.0f;
  }
  // A still, sharp picture at the date's own exposure.
  lighting.fixedExposure = 1;
  lighting.fixedEv = kDateEv;
  lighting.addExpComp = {0.0f, 0.0f, 0.0f};  // no exposure curve on top
  lighting.depthOfField = 0;
  lighting.motionBlur = 0;
  lighting.distortion = 0;
  lighting.blur = 0;
  lighting.filmGrain = 0;
}

}  // namespace hv::game
