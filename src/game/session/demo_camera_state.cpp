/*
 * Translates the demo player's camera parameters and lights into the state the scene build reads.
 * Both Fill functions replace what the last call left, so nothing from a finished demo lingers in
 * `out`.
 */
#include "game/session/demo_camera_state.h"

namespace hv::game {

// Parameters are read by slot number, and the slots do not follow the order of the block: the key
// value comes from slot 10, between bloom size (7) and bloom weight (8). Slots 13 to 15 and 16 to
// 18 each form one three-part value. The flags go along unchanged.
DemoParameterBlock DemoParameterBlockOf(const DemoCameraParams& p) {
  DemoParameterBlock b;
  b.flags = p.flags;
  b.shutter = p[3];
  b.exposureCompensation = p[4];
  b.minExposure = p[5];
  b.maxExposure = p[6];
  b.bloomSize = p[7];
  b.keyValue = p[10];
  b.bloomWeight = p[8];
  b.bloomBrightnessExtraction = p[9];
  b.addExpComp = {p[13], p[14], p[15]};
  b.addExpCompEv = {p[16], p[17], p[18]};
  return b;
}

void FillDemoCameraState(const DemoPlayer& demos, DemoState& out) {
  // The scene is drawn two ticks behind the game: it takes the parameters
  // of then, which outlast the camera demo by as long.
  const DemoCameraParams* params = demos.DelayedCameraParams();
  if (params == nullptr) params = demos.HeldSceneryCameraParams();
  if (params != nullptr)
    out.cameraSettings = DemoParameterBlockOf(*params);
  else
    out.cameraSettings.reset();
}

DemoSceneLight DemoSceneLightOf(const DemoLight& light) {
  DemoSceneLight out;
  out.demo = light.demoName;
  out.light = light.name;
  out.point = light.isPoint;
  out.on = light.enabled;
  out.colour = glm::vec3(light.color);
  out.kelvin = light.temperature;
  out.lumen = light.lumen;
  out.tint = light.tint;
  out.powerScale = light.powerScale;
  out.attenuationExponent = light.coneExponent;
  out.outerAngle = light.outerAngle;
  out.innerAngle = light.innerAngle;
  // A light's range start becomes the inner range and its range the outer one; likewise the umbra
  // angle is the outer shadow angle and the penumbra angle the inner.
  out.innerRange = light.rangeStart;
  out.outerRange = light.range;
  out.castShadow = light.castsShadow;
  out.shadowOuterAngle = light.shadowUmbraAngle;
  out.shadowInnerAngle = light.shadowPenumbraAngle;
  out.viewBias = light.viewBias;
  out.shadowBias = light.bias;
  out.specular = light.extraSwitch;
  out.shadowDrawRate = light.extraScale;
  out.lightSize = light.extraValue;
  out.world = light.world;
  return out;
}

void FillDemoLights(const DemoPlayer& demos, DemoState& out) {
  out.lights.clear();
  out.lights.reserve(demos.currentLights.size());
  for (const DemoLight& light : demos.currentLights) out.lights.push_back(DemoSceneLightOf(light));
}

}  // namespace hv::game
