#version 450
// Bloom bright pass: the scene colour above the threshold of word 1 (a float).
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

void main() {
  vec3 c = HvSlotSampleLod(HV_SLOT_HDR, HV_LINEAR_CLAMP, inUv, 0.0).rgb * HvViewExposure(HV_VIEW_INDEX).x;
  float threshold = uintBitsToFloat(push.words[1]);
  outColour = vec4(max(c - threshold, vec3(0.0)), 1.0);
}
