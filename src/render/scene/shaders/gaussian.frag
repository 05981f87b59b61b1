#version 450
// A separable Gaussian blur step of the slot in word 1 along the direction in words 2-3.
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

void main() {
  uint slot = push.words[1];
  vec2 step = uintBitsToFloat(uvec2(push.words[2], push.words[3]));
  const float w[3] = float[](0.2270270, 0.3162162, 0.0702703);
  vec4 sum = HvSlotSampleLod(slot, HV_LINEAR_CLAMP, inUv, 0.0) * w[0];
  for (int i = 1; i < 3; ++i) {
    sum += HvSlotSampleLod(slot, HV_LINEAR_CLAMP, inUv + step * float(i) * 1.3846, 0.0) * w[i];
    sum += HvSlotSampleLod(slot, HV_LINEAR_CLAMP, inUv - step * float(i) * 1.3846, 0.0) * w[i];
  }
  outColour = sum;
}
