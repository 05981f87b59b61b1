#version 450
// Bloom bright pass: what lies above four brightness levels of the scene
// colour (seen through the exposure of the view in word 3), weighted by p0
// (words 4-7). The result is in scene units, as the tone map adds it
// before its exposure.
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

void main() {
  float exposure = max(HvViewExposure(push.words[3]).x, 1e-6);
  // Held finite, so that an overflowed texel glows at the largest level
  // instead of giving 0 x inf for a level of weight 0. Linear filtering
  // beside an overflowed texel gives NaN (inf x 0): the nearest texel then
  // tells an overflow from a NaN, which adds nothing.
  vec3 c = HvSlotSampleLod(HV_SLOT_HDR, HV_LINEAR_CLAMP, inUv, 0.0).rgb;
  if (any(isnan(c))) c = HvSlotSampleLod(HV_SLOT_HDR, HV_NEAREST_CLAMP, inUv, 0.0).rgb;
  c = HvFiniteHalf(c) * exposure;
  vec4 weights = uintBitsToFloat(uvec4(push.words[4], push.words[5], push.words[6], push.words[7]));
  vec3 bright = vec3(0.0);
  for (int level = 0; level < 4; ++level) bright += weights[level] * max(c - vec3(float(level + 1)), vec3(0.0));
  outColour = vec4(bright / exposure, 1.0);
}
