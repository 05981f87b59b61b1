// Effects in the scene's lighting: the lights that light-shape particles emit
// (LightOut, turned into scene lights by the effects scene), the light
// arriving at one point (LightingSample) and the strongest lights around a
// box of quads (LightBlock), which lit quads carry to the shader; and the two
// debug trace lines of lit particles.
//
// Main thread, within the view preparation.
#pragma once

#include <cstdint>
#include <string_view>

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace hv::vfx {

struct LightOut {
  std::uint64_t owner = 0;  // the instance key's owner
  bool spot = false;
  glm::vec3 position{0.0f};
  glm::vec3 direction{0.0f, -1.0f, 0.0f};  // unit length
  glm::vec3 up{0.0f, 0.0f, 1.0f};          // second axis of the light's frame, not normalized
  glm::vec3 colour{1.0f};
  float intensity = 0.0f;
  float temperature = 6500.0f;  // kelvin
  float outerAngle = 60.0f;     // degrees
  float innerAngle = 30.0f;
  float innerRange = 0.0f;
  float outerRange = 1.0f;  // never below 0.01
  float attenuationExponent = 1.0f;
  bool castShadow = false;
  bool hasSpecular = true;
  float viewBias = 0.0f;
  float shadowBias = 0.0f;
  float umbraAngle = 60.0f;  // degrees
  float penumbraAngle = 30.0f;
  std::int32_t textureIndex = -1;  // projected texture slot, -1 none
  std::uint64_t id = 0;            // stable identity over views
  bool hasLightArea = false;
  glm::mat4 lightArea{1.0f};
};

// Only `ambient` when asked for ambient; `point` (point and spot lights
// summed) and `directional` otherwise.
struct LightingSample {
  glm::vec3 ambient{0.0f};
  glm::vec3 point{0.0f};
  glm::vec3 directional{0.0f};
};

// Entries at or past `lightCount` carry no light.
struct LightBlock {
  glm::vec3 ambient{0.0f};
  glm::vec3 directional{0.0f};
  std::uint32_t lightCount = 0;  // 0..3
  glm::vec3 lightPosition[3]{};
  glm::vec3 lightColour[3]{};
  float lightInvReach4[3]{};
  float lightSoftening[3]{0.01f, 0.01f, 0.01f};
};

// Ry(y) Rx(x) Rz(z), radians.
glm::mat3 YawPitchRollMatrix(const glm::vec3& angles);

// On when HV_VFX_DEBUG is present (any value), else when HV_VFX_TRACE_LOG
// is; each caller reads its own switch once.
bool EffectDebugTraceFromEnvironment();

// The trace lines, at debug level.
void LogLitSample(std::string_view effect, const glm::vec3& position, const LightingSample& sample, float alpha);
void LogLightBlock(std::string_view effect, const glm::vec3& position, const LightBlock& block);

}  // namespace hv::vfx
