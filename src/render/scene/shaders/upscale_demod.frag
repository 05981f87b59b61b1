#version 450
// Demodulation of the hand-held light's lighting: the colour divided by the
// lighting's strength (the diffuse light, at least the floor of word 4) and
// that factor, which the resolve multiplies back after the upscale. Word 0
// the view, word 1 the light's index, word 2 its shadow flag.
#include "scene_common.glsl"
#include "upscale_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;
layout(location = 1) out float outFactor;

void main() {
  float floorValue = uintBitsToFloat(push.words[4]);
  vec4 colour = HvSlotSampleLod(HV_SLOT_HDR, HV_NEAREST_CLAMP, inUv, 0.0);
  vec3 diffuse = HvSlotSampleLod(HV_SLOT_DIFFUSE, HV_NEAREST_CLAMP, inUv, 0.0).rgb;
  float factor = max(HvLuma(diffuse), floorValue);
  outColour = vec4(colour.rgb / factor, colour.a);
  outFactor = factor;
}
