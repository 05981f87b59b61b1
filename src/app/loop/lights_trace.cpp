/*
 * Writes the lights near the camera as one line of text and logs it. EffectLightTraces copies the
 * light-carrying instances out of the effect runtime; LogLightsTrace takes such a list with the
 * scene's lights and lets LightsTraceText filter both and append the scene's lights before the
 * effects. No state is kept between calls.
 */
#include "app/loop/lights_trace.h"

#include <algorithm>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "core/log.h"
#include "core/math/transform_blend.h"

namespace hv {
namespace {

bool Traced(const SceneLight& light, std::span<const std::string> cutsceneLights) {
  // An unnamed light always passes; the text then identifies it by its tag in hex.
  if (light.name.empty()) return true;
  if (light.name == "PlayerHandyLight" || light.name.starts_with("gc_")) return true;
  return std::find(cutsceneLights.begin(), cutsceneLights.end(), light.name) != cutsceneLights.end();
}

bool Near(const glm::vec3& a, const glm::vec3& b) { return glm::distance(a, b) <= kLightsTraceRange; }

// Exact comparison without a tolerance: the smallest change in one element counts as movement, and
// so does a NaN, which equals nothing.
bool SameTransform(const glm::mat4& a, const glm::mat4& b) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!(a[c][r] == b[c][r])) return false;
  return true;
}

}  // namespace

std::string LightsTraceText(const glm::vec3& cameraPosition, std::span<const SceneLight> lights,
                            std::span<const EffectLightTrace> effects, float blend,
                            std::span<const std::string> cutsceneLights) {
  std::string out;
  for (const SceneLight& l : lights) {
    if (!Traced(l, cutsceneLights) || !Near(l.position, cameraPosition)) continue;
    const std::string name = l.name.empty() ? fmt::format("{:x}", l.tag) : l.name;
    out += fmt::format(" light {} ({:.4f} {:.4f} {:.4f}) dir ({:.4f} {:.4f} {:.4f})", name, l.position.x,
                       l.position.y, l.position.z, l.direction.x, l.direction.y, l.direction.z);
  }
  for (const EffectLightTrace& e : effects) {
    // An effect at rest is left out even when it is near the camera.
    if (SameTransform(e.previous, e.current)) continue;
    glm::mat4 blended;
    BlendTransforms(blended, e.previous, e.current, blend);
    // Column 3 holds the translation. The range is tested at the blended place, so one tick's
    // position being in range is not enough.
    const glm::vec3 position(blended[3]);
    if (!Near(position, cameraPosition)) continue;
    out += fmt::format(" effect {:x}:{:x} {} ({:.4f} {:.4f} {:.4f})", e.key0, e.key1, e.name, position.x, position.y,
                       position.z);
  }
  return out;
}

std::vector<EffectLightTrace> EffectLightTraces(const vfx::EffectRuntime& runtime) {
  std::vector<EffectLightTrace> out;
  for (const auto& [key, inst] : runtime.Instances()) {
    // Must come before the shapes are read through the definition.
    if (inst.def == nullptr) continue;
    const bool lights = std::any_of(inst.def->shapes.begin(), inst.def->shapes.end(), [](const vfx::ShapeDef& shape) {
      return shape.kind == vfx::kShapeSpotLight || shape.kind == vfx::kShapePointLight;
    });
    // Name and transforms are copied, so the list stays usable after the runtime moves on.
    if (lights) out.push_back({key.owner, key.slot, inst.def->name, inst.previousTransform, inst.transform});
  }
  return out;
}

void LogLightsTrace(std::uint64_t frame, const Camera& camera, std::span<const SceneLight> lights,
                    std::span<const EffectLightTrace> effects, float blend,
                    std::span<const std::string> cutsceneLights) {
  LogInfo("render lights {}:{}", frame, LightsTraceText(camera.position, lights, effects, blend, cutsceneLights));
}

}  // namespace hv
