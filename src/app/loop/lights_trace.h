// The lights trace of HV_RENDER_TRACE: one line per drawn frame with the
// lights near the camera, the scene's (the hand-held light, the "gc_"
// lights, the running cutscenes' lights and the unnamed ones) and the effects' moving lights at their
// place between the ticks, so that a light that lags, jumps or goes missing
// shows up in numbers.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "render/effects/effect_runtime.h"
#include "render/scene/camera.h"
#include "render/scene/scene_lighting.h"

namespace hv {

// One entry of the effects' light table, keyed by two numbers.
struct EffectLightTrace {
  std::uint64_t key0 = 0;
  std::uint64_t key1 = 0;
  std::string name;
  glm::mat4 previous{1.0f};  // the previous tick's transform
  glm::mat4 current{1.0f};   // this tick's
};

// One entry per live instance with a light shape (spot or point light), in
// key order: owner and slot, the definition's name and its two transforms.
std::vector<EffectLightTrace> EffectLightTraces(const vfx::EffectRuntime& runtime);

// Lights within this distance of the camera (inclusive) are traced.
inline constexpr float kLightsTraceRange = 20.0f;

// The text after "render lights {frame}:": " light {name or tag} (pos) dir
// (dir)" per traced scene light, then " effect {key0}:{key1} {name} (pos)"
// per effect light that moved between the ticks, blended at `blend`. A
// named light is traced when it is the hand-held light, a "gc_" light or
// one of `cutsceneLights` (the scene names of the running cutscenes' lights).
std::string LightsTraceText(const glm::vec3& cameraPosition, std::span<const SceneLight> lights,
                            std::span<const EffectLightTrace> effects, float blend,
                            std::span<const std::string> cutsceneLights = {});

// Logs "render lights {frame}:{text}" (also with nothing traced).
void LogLightsTrace(std::uint64_t frame, const Camera& camera, std::span<const SceneLight> lights,
                    std::span<const EffectLightTrace> effects, float blend,
                    std::span<const std::string> cutsceneLights = {});

}  // namespace hv
