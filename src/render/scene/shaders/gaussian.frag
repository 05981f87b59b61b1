#version 450
// A separable Gaussian blur step of the slot in word 0 along p0.xy (in
// texels of the target).
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

void main() {
  uint slot = push.words[0];
  vec2 texel = vec2(abs(dFdx(inUv).x), abs(dFdy(inUv).y));
  vec2 step = uintBitsToFloat(uvec2(push.words[4], push.words[5])) * texel;
  const float w[3] = float[](0.2270270, 0.3162162, 0.0702703);
  vec4 sum = HvBloomSample(slot, inUv) * w[0];
  for (int i = 1; i < 3; ++i) {
    sum += HvBloomSample(slot, inUv + step * float(i) * 1.3846) * w[i];
    sum += HvBloomSample(slot, inUv - step * float(i) * 1.3846) * w[i];
  }
  outColour = vec4(sum.rgb, 1.0);
}
