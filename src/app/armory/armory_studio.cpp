/*
 * Builds the showcase lighting from a table of four directions given in the camera's axes.
 * ArmoryStudioLighting derives those axes from the camera, places each row's light at distance s
 * from the item, then adds the ambient probe and the fixed look. The length s comes from
 * ArmoryStudioScale. Nothing is kept between calls, and whatever the caller had in the lighting is
 * dropped first.
 */
#include "app/armory/armory_studio.h"

#include <algorithm>
#include <array>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

namespace hv {
namespace {

struct StudioLight {
  float back, right, up;  // the direction from the item in the camera's axes
  glm::vec3 colour;
  float intensity;
  float value;
};

constexpr std::array<StudioLight, 4> kRig = {{
    {0.42f, -0.96f, 1.15f, {1.0f, 0.98f, 0.95f}, 0.78f, 0.14f},
    {0.5f, 1.05f, 0.25f, {0.84f, 0.9f, 1.0f}, 0.44f, 0.1f},
    {-1.0f, 0.28f, 0.85f, {0.94f, 0.96f, 1.0f}, 0.58f, 0.32f},
    {0.4f, 0.0f, -0.95f, {0.86f, 0.88f, 0.94f}, 0.28f, 0.08f},
}};

}  // namespace

// The floor keeps the scale at 0.19 or more, so an item with empty bounds still gets lights off
// its centre and a probe box that can be inverted.
float ArmoryStudioScale(float size) { return 3.8f * std::max(size, 0.05f); }

void ArmoryStudioLighting(SceneLighting& lighting, const Camera& camera, const glm::vec3& centre, float size) {
  lighting = SceneLighting{};
  lighting.valid = 1;
  const float s = ArmoryStudioScale(size);

  const float p = camera.pitch, y = camera.yaw;
  const glm::vec3 forward(-std::cos(p) * std::sin(y), std::sin(p), -std::cos(p) * std::cos(y));
  const glm::vec3 back = -forward;
  const glm::vec3 up = camera.Up();
  const glm::vec3 right = glm::normalize(glm::cross(forward, up));

  // The row's index becomes the light's tag, so reordering kRig changes which light carries which
  // tag.
  for (std::size_t i = 0; i < kRig.size(); ++i) {
    const StudioLight& r = kRig[i];
    SceneLight light;
    light.tag = ArmoryLightTag(static_cast<std::uint8_t>(i));
    light.name = "ArmoryStudio";
    light.position = centre + s * glm::normalize(r.back * back + r.right * right + r.up * up);
    // The lights stand s away, so under inverse-square falloff the factor s * s keeps the light
    // reaching the item constant. Size 1 gives s = 3.8 and a factor of 14.44.
    light.colour = r.colour * (r.intensity * s * s);
    light.outerRange = 5.0f * s;
    light.sourceSize = 0.1f * s;
    light.innerRange = 0.14f * s;
    light.shadowBias = r.value;
    lighting.lights.push_back(std::move(light));
  }

  // The ambient volume: a box of half-size 4s around the item.
  SceneProbe ambient;
  ambient.box = glm::scale(glm::translate(glm::mat4(1.0f), centre), glm::vec3(4.0f * s));
  ambient.worldToBox = glm::inverse(ambient.box);
  ambient.fades.fill(10000.0f);
  ambient.weight = 1.0f;
  ambient.sh[0] = glm::vec3(0.21f, 0.22f, 0.25f);
  ambient.name = "ArmoryAmbient";
  lighting.probes.push_back(std::move(ambient));

  // The studio's exposure and look.
  lighting.exposureCompensation = 0.0f;
  lighting.addExpComp = {0.0f, 0.0f, 0.0f};
  lighting.bloomWeight = 0.16f;
  lighting.bloomBrightnessExtraction = 2.0f;
  lighting.fixedExposure = 1;
  lighting.fixedEv = 0.0f;
  lighting.grading.gains = {1.0f, 1.0f, 1.0f};
  lighting.distortion = 0;
  lighting.blur = 0;
  lighting.depthOfField = 0;
  lighting.motionBlur = 0;
  lighting.localReflections = 0;
}

}  // namespace hv
