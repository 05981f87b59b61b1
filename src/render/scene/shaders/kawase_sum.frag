#version 450
// A Kawase blur step that also adds its result into the bloom sum.
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;
layout(location = 1) out vec4 outSum;

void main() {
  uint slot = push.words[1];
  vec2 texel = uintBitsToFloat(uvec2(push.words[2], push.words[3]));
  float offset = uintBitsToFloat(push.words[4]) + 0.5;
  vec4 sum = vec4(0.0);
  sum += HvSlotSampleLod(slot, HV_LINEAR_CLAMP, inUv + vec2(-offset, -offset) * texel, 0.0);
  sum += HvSlotSampleLod(slot, HV_LINEAR_CLAMP, inUv + vec2(offset, -offset) * texel, 0.0);
  sum += HvSlotSampleLod(slot, HV_LINEAR_CLAMP, inUv + vec2(-offset, offset) * texel, 0.0);
  sum += HvSlotSampleLod(slot, HV_LINEAR_CLAMP, inUv + vec2(offset, offset) * texel, 0.0);
  outColour = sum * 0.25;
  outSum = sum * 0.25;
}
