// The per-frame sample set of the lamp and frame diagnostics: the sequence,
// the scene, menu and phase markers, the levels, the row texts and, in lamp
// mode, the named screen regions of the fixed wall points, the hallway
// fixtures and the visible lens flares.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

#include "core/log.h"
#include "platform/sdl_display.h"
#include "render/output/renderer.h"
#include "render/scene/lens_distortion.h"
#include "tools/diagnostics/lamp_diagnostics.h"

namespace hv {
namespace {

// Decides each frame what the captures sample and builds the text that surrounds their rows.
// UpdateFrame advances the sequence, marks changes of scene, menu or phase and sets the paper
// level; in frame mode it stops after a short prefix, otherwise it goes on to BuildLampRegions.
// That method adds wall points, hallway fixtures and flares in this order through AddRegion, which
// drops what does not fit or lies off the picture. The row tail is begun in UpdateFrame and
// extended twice in BuildLampRegions, so the column order follows the order of these steps.
constexpr float kDegrees = 57.29578f;
constexpr float kNearbyLightDistance = 1.25f;

// The door lights of "f030" and the hallway lamp of "f040".
constexpr const char* kDoorPrimary = "hv14_start|hv14_start_light|SL_wall0005";
constexpr const char* kDoorSecondary = "hv14_start|hv14_start_light|SL_wall0004";
constexpr const char* kHallLamp = "hv14_hallway|hv14_hallway_light_ID60|1SL_wall_front0000";

// The renderer's output values the sample set reads.
struct OutputValues {
  bool enhanced = false;
  float lampPeakSetting = 0.0f;
  float displayPeak = 0.0f;
  float paperWhite = 0.0f;
  float grainEnabled = 0.0f;
  float grainStrength = 0.0f;
  float grainOffsetX = 0.0f;
  float grainOffsetY = 0.0f;
};

OutputValues OutputValuesOf(Renderer& renderer) {
  OutputValues v;
  v.enhanced = renderer.pipelineMode == 1;
  // Both back ends keep the player's current peak setting and the display's
  // reported peak in the context.
  const vk::Context& context = renderer.VulkanContext();
  v.lampPeakSetting = static_cast<float>(context.hdrPeakSetting);
  v.displayPeak = context.displayMaxNits;
  v.paperWhite = renderer.paperWhiteNits;
  v.grainEnabled = renderer.grain[0];
  v.grainStrength = renderer.grain[2];
  v.grainOffsetX = renderer.grain[4];
  v.grainOffsetY = renderer.grain[5];
  return v;
}

// The infinite reversed-depth perspective with y down the screen.
glm::mat4 Projection(float fieldOfView, float aspect, float nearDistance) {
  // The field of view is the full vertical angle in radians.
  const float f = 1.0f / std::tan(fieldOfView * 0.5f);
  glm::mat4 m(0.0f);
  m[0][0] = f / aspect;
  m[1][1] = -f;
  // Makes clip w the distance in front of the camera, which AddProjectedRegion uses as the
  // region's depth. With the near distance as constant clip z, depth is near / w: 1 at the near
  // plane, falling towards 0 far away.
  m[2][3] = -1.0f;
  m[3][2] = nearDistance;
  return m;
}

}  // namespace

// Prefers the player's setting, then the display's report, then 1000 nits. The greater-than tests
// also pass over NaN. With no setting, a display reporting 250 gives 400; a setting of 5000 gives
// 4000.
float LampPeakNits(float setting, float displayPeak) {
  float peak = setting > 0.0f ? setting : displayPeak > 0.0f ? displayPeak : 1000.0f;
  // Has to come before the clamp, which would turn infinity into 4000.
  if (std::isinf(peak)) return 1000.0f;
  return std::clamp(peak, 400.0f, 4000.0f);
}

// Inverts LensSceneSource by iteration: looks for the shown position whose source is `p`. Each
// step adds the remaining error divided by the zoom, which would be exact at once for a pure
// scaling. It runs four steps without testing convergence.
glm::vec2 LensDisplayedPosition(glm::vec2 p, float aspect) {
  glm::vec2 s = p;
  for (int step = 0; step < 4; ++step) s += (p - LensSceneSource(s, aspect)) / kLensDistortion.zoom;
  return s;
}

// Not clamped, so bright lights give values well above 1.
float LightLuma(const SceneLight& light) {
  return 0.2126f * light.colour.r + 0.7152f * light.colour.g + 0.0722f * light.colour.b;
}

// Appends a region whose position is a fraction of the shown picture, from 0 to 1 on both axes.
// `side` is -1 for wall points and flares and 0 to 2 for fixtures; WriteCaptureRows makes tiles
// only for values from 0 up.
void LampDiagnostics::AddRegion(const std::string& name, glm::vec2 position, float depth, float alpha,
                                const SceneLight* light, std::int32_t side, glm::vec2 undistorted) {
  if (samples_.count >= SampleSet::kMaxRegions) return;
  // Written as a negated range test so that NaN is rejected too.
  if (!(position.x >= 0.0f && position.x <= 1.0f && position.y >= 0.0f && position.y <= 1.0f)) return;
  // The count grows only after both tests, so the used regions stay without gaps.
  SampleRegion& r = samples_.regions[samples_.count++];
  r.name = name;
  r.x = position.x;
  r.y = position.y;
  r.depth = depth;
  r.alpha = alpha;
  r.lightId = light != nullptr ? light->tag : 0;
  r.lightIntensity = light != nullptr ? LightLuma(*light) : 0.0f;
  r.undistortedX = undistorted.x;
  r.undistortedY = undistorted.y;
  r.side = side;
}

// Projects a world point with the matrix, near distance, aspect and lens flag that
// BuildLampRegions stores beforehand; called earlier, it would use the previous frame's view.
void LampDiagnostics::AddProjectedRegion(const std::string& name, std::int32_t side, glm::vec3 world,
                                         const SceneLight* light) {
  const glm::vec4 clip = viewProjection_ * glm::vec4(world, 1.0f);
  const float w = clip.w;
  // Drops points at or behind the near plane before the division by w. NaN needs its own test
  // because the comparison is false for it.
  if (nearDistance_ >= w || std::isnan(w)) return;
  // Maps -1..1 to 0..1, so 0.4 becomes 0.7. Y needs no flip here, as the projection already points
  // it down.
  const glm::vec2 screen = glm::vec2(clip.x / w, clip.y / w) * 0.5f + 0.5f;
  const glm::vec2 shown = lensDistortion_ ? LensDisplayedPosition(screen, aspect_) : screen;
  AddRegion(name, shown, w, 0.0f, light, side, screen);
}

void LampDiagnostics::UpdateFrame(std::uint64_t tick, const std::string& floor, const Camera& camera,
                                  const SceneLighting& lighting, const FrameViewRecord& view,
                                  const vfx::LensFlareList& flares, float aspect, bool lensDistortion,
                                  Renderer& renderer, SDL_Window* window, bool menuOpen, bool paused,
                                  const char* phase) {
  // 1. The sequence.
  samples_.sequence = ++sequence_;

  // 2. The scene state and its markers.
  const OutputValues out = OutputValuesOf(renderer);
  // Compared before the stored values are replaced below; afterwards no change could be seen.
  const bool floorChanged = floor != floor_;
  const bool sceneChanged = floorChanged || out.enhanced != enhanced_;
  const bool menuChanged = menuOpen != menuOpen_;
  // An anchor from another floor would put the fixture regions in the wrong place.
  if (floorChanged) anchorValid_ = false;
  floor_ = floor;
  enhanced_ = out.enhanced;
  menuOpen_ = menuOpen;
  if (sceneChanged) Mark("scene");
  if (menuChanged) Mark(menuOpen ? "settings-open" : "settings-closed");

  // 3. The levels.
  const float peak = LampPeakNits(out.lampPeakSetting, out.displayPeak);
  // In the enhanced pipeline paper white cannot exceed the peak: a paper white of 500 with a peak
  // of 400 gives 400. The other pipeline takes the renderer's value as it is.
  samples_.paperNits = out.enhanced ? std::min(out.paperWhite, peak) : out.paperWhite;
  samples_.aspect = aspect;

  // 4. The clock and the window's headroom.
  const double seconds = LogSeconds();
  // Without a window the headroom is logged as 0; a window lacking the property gives 1.
  const float headroom = window != nullptr ? sdl::GetFloatWindowProperty(window, "SDL.window.HDR_headroom", 1.0f) : 0.0f;
  const char* pipeline = out.enhanced ? "enhanced" : "original";
  const int menu = menuOpen ? 1 : 0;

  // 5. Frame mode: the phase marker, twelve row bands and the short prefix.
  if (frameMode_) {
    const char* phaseName = phase != nullptr ? phase : "";
    if (phase_ != phaseName) {
      phase_ = phaseName;
      Mark(phaseName);
    }
    // Here the count means sampled picture rows, not entries in the region list.
    samples_.count = 12;
    samples_.prefix = fmt::format("{:.6f},{},{},{},{},{},{:.3f}", seconds, tick, floor, phaseName, pipeline, menu,
                                  headroom);
    samples_.tail.clear();
    return;
  }

  // 6. Lamp mode: the row prefix.
  float lightPower = 0.0f;
  // A plain sum over the scene's lights, without regard to distance or range.
  for (const SceneLight& light : lighting.lights) lightPower += LightLuma(light);
  samples_.prefix = fmt::format(
      "{:.4f},{},{},{:.4f},{:.4f},{:.4f},{:.3f},{:.3f},{:.2f},{:.4f},{:.5g},{},{:.7g},{:.4f},{:.4f},{:.4f},{},{},{},{:.6g}",
      seconds, tick, floor, camera.position.x, camera.position.y, camera.position.z, camera.yaw * kDegrees,
      camera.pitch * kDegrees, camera.fieldOfView * kDegrees, view.ev, view.exposure, lighting.lights.size(),
      lightPower, headroom, view.jitterX, view.jitterY, pipeline, menu, paused ? 1 : 0, view.meteredLuminance);

  // 7. and 8. The regions start again; the row tail.
  samples_.count = 0;
  // Ends without a comma, since the parts added later each begin with one.
  samples_.tail = fmt::format("{:.5f},{:.4f},{:.4f},{},{},{:.4f},{:.4f},{}", lighting.focusDistance,
                              lighting.focalLength, lighting.aperture, lighting.depthOfField != 0 ? 1 : 0,
                              lighting.depthOfFieldFlags, lighting.bloomSize, camera.roll * kDegrees,
                              lensDistortion ? 1 : 0);

  BuildLampRegions(floor, camera, lighting, flares, aspect, lensDistortion, renderer);
}

void LampDiagnostics::BuildLampRegions(const std::string& floor, const Camera& camera, const SceneLighting& lighting,
                                       const vfx::LensFlareList& flares, float aspect, bool lensDistortion,
                                       Renderer& renderer) {
  // 9. The fixed wall points.
  const glm::vec2 none(0.0f);
  // The fixed points have no light, no depth and no undistorted position, and take the first
  // places in the set.
  AddRegion("center", {0.5f, 0.5f}, 0.0f, 0.0f, nullptr, -1, none);
  AddRegion("left-wall", {0.25f, 0.5f}, 0.0f, 0.0f, nullptr, -1, none);
  AddRegion("right-wall", {0.75f, 0.5f}, 0.0f, 0.0f, nullptr, -1, none);
  AddRegion("upper-wall", {0.5f, 0.32f}, 0.0f, 0.0f, nullptr, -1, none);

  // 10. The view-projection of the regions that follow.
  viewProjection_ = Projection(camera.fieldOfView, aspect, camera.nearPlane) * camera.ViewMatrix();
  // These members have to be set before the first AddProjectedRegion call below.
  nearDistance_ = camera.nearPlane;
  aspect_ = aspect;
  lensDistortion_ = lensDistortion;

  // 11. The lamp fixtures of the two hallway floors.
  const glm::vec3 up(0.0f, 1.0f, 0.0f);
  // Zero from the start, so floors without these fixtures still fill the same four columns.
  int primaryPresent = 0, secondaryPresent = 0;
  float primaryPower = 0.0f, secondaryPower = 0.0f;
  if (floor == "f030") {
    const SceneLight* primary = nullptr;
    const SceneLight* secondary = nullptr;
    // Runs to the end because both lights are needed; if a name occurs twice, the last one counts.
    for (const SceneLight& light : lighting.lights) {
      if (light.name == kDoorPrimary) primary = &light;
      if (light.name == kDoorSecondary) secondary = &light;
    }
    if (primary != nullptr && secondary != nullptr) {
      // Halfway between the two lights, and only updated when both are present.
      anchor_ = (primary->position + secondary->position) * 0.5f;
      anchorValid_ = true;
    }
    // An anchor found earlier on this floor keeps the regions in place while a light is missing
    // from the list; `primary` may then be null, and AddRegion stores 0 for its tag and intensity.
    if (anchorValid_) {
      AddProjectedRegion("door-tube", 0, anchor_, primary);
      AddProjectedRegion("door-halo", 1, anchor_ + 0.075f * up, primary);
      AddProjectedRegion("door-wall", 2, anchor_ + 0.16f * up, primary);
    }
    primaryPresent = primary != nullptr ? 1 : 0;
    secondaryPresent = secondary != nullptr ? 1 : 0;
    primaryPower = primary != nullptr ? LightLuma(*primary) : 0.0f;
    secondaryPower = secondary != nullptr ? LightLuma(*secondary) : 0.0f;
  } else if (floor == "f040") {
    const SceneLight* lamp = nullptr;
    for (const SceneLight& light : lighting.lights) {
      if (light.name == kHallLamp) {
        lamp = &light;
        break;
      }
    }
    if (lamp != nullptr) {
      // Steps back against the light's direction and slightly up. A lamp at height 2 pointing
      // straight down gives an anchor at 2 + 0.05 + 0.02 = 2.07.
      anchor_ = lamp->position - 0.05f * lamp->direction + 0.02f * up;
      anchorValid_ = true;
    }
    if (anchorValid_) {
      AddProjectedRegion("hall-glass", 0, anchor_, lamp);
      AddProjectedRegion("hall-halo", 1, anchor_ + 0.13f * up, lamp);
      AddProjectedRegion("hall-wall", 2, anchor_ + 0.32f * up, lamp);
    }
    primaryPresent = lamp != nullptr ? 1 : 0;
    primaryPower = lamp != nullptr ? LightLuma(*lamp) : 0.0f;
  }
  samples_.tail += fmt::format(",{},{},{:.7g},{:.7g}", primaryPresent, secondaryPresent, primaryPower, secondaryPower);

  // 12. The film grain.
  const OutputValues out = OutputValuesOf(renderer);
  samples_.tail += fmt::format(",{:.0f},{:.6g},{:.5f},{:.5f}", out.grainEnabled, out.grainStrength, out.grainOffsetX,
                               out.grainOffsetY);

  // 13. Up to two visible lens flares, four regions each.
  const glm::vec3 forward = camera.Forward();
  const glm::vec3 cameraUp = camera.Up();
  const glm::vec3 right = glm::normalize(glm::cross(forward, cameraUp));
  const float halfHeight = std::tan(camera.fieldOfView * 0.5f);
  int handled = 0;
  glm::vec2 previous(std::numeric_limits<float>::quiet_NaN());
  for (const vfx::LensFlareEntry& entry : flares.entries) {
    if (handled >= 2) break;
    // The index is checked against the records before it is used to read one.
    if (entry.kind != 1 || !entry.visible || entry.index >= flares.records.size()) continue;
    const vfx::LensFlareRecord& flare = flares.records[entry.index];
    const glm::vec2 at(flare.x, flare.y);
    if (!(at.x >= 0.0f && at.x <= 1.0f && at.y >= 0.0f && at.y <= 1.0f)) continue;
    // Skips a flare at exactly the same position as the one before, so that one spot does not use
    // up both places.
    if (handled > 0 && at == previous) continue;
    const float d = flare.depth;
    // Undoes the projection to find the flare's world point. With a 90 degree view, aspect 2 and
    // depth 3, a flare at (0.75, 0.5) lies 3 units ahead and 0.5 * 2 * 3 = 3 units to the right.
    // It uses the position before lens distortion.
    const glm::vec3 point = camera.position + forward * d +
                            (right * ((2.0f * at.x - 1.0f) * aspect) + cameraUp * (1.0f - 2.0f * at.y)) * halfHeight * d;
    const SceneLight* nearby = nullptr;
    // Starting at the limit makes one comparison do both jobs: only lights closer than 1.25
    // qualify, and the nearest of them wins.
    float nearest = kNearbyLightDistance;
    for (const SceneLight& light : lighting.lights) {
      if (light.name.empty()) continue;
      const float distance = glm::length(light.position - point);
      if (distance < nearest) {
        nearest = distance;
        nearby = &light;
      }
    }
    // The insertion succeeds only for a tag not yet in the set, so a light is not logged again
    // every frame.
    if (nearby != nullptr && reportedLights_.insert(nearby->tag).second) {
      LogInfo("lamp diagnostics: nearby scene light {:x} = {}", nearby->tag, nearby->name);
    }
    const glm::vec2 shown = lensDistortion ? LensDisplayedPosition(at, aspect) : at;
    // The number is the place in this frame's order, not the flare's identity; the same name can
    // mean another flare in the next frame.
    const std::string name = fmt::format("flare{}", handled);
    AddRegion(name, shown, d, flare.alpha, nearby, -1, none);
    // The offsets are fractions of the picture's width and height. AddRegion drops neighbours that
    // fall outside, so a flare near the edge yields fewer than four regions.
    AddRegion(name + "-left", shown - glm::vec2(0.065f, 0.0f), d, flare.alpha, nearby, -1, none);
    AddRegion(name + "-right", shown + glm::vec2(0.065f, 0.0f), d, flare.alpha, nearby, -1, none);
    AddRegion(name + "-below", shown + glm::vec2(0.0f, 0.11f), d, flare.alpha, nearby, -1, none);
    previous = at;
    ++handled;
  }
}

}  // namespace hv
