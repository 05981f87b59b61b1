#version 450
// A Kawase blur step of the slot in word 0 (p0.x texels, scaled by p0.y)
// that also adds its result, times p1.x, into the bloom sum (target 1 is
// blended additively).
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;
layout(location = 1) out vec4 outSum;

void main() {
  vec2 texel = vec2(abs(dFdx(inUv).x), abs(dFdy(inUv).y));
  vec2 d = texel * uintBitsToFloat(push.words[4]);
  uint slot = push.words[0];
  vec4 sum = HvBloomSample(slot, inUv + vec2(-d.x, -d.y));
  sum += HvBloomSample(slot, inUv + vec2(d.x, -d.y));
  sum += HvBloomSample(slot, inUv + vec2(-d.x, d.y));
  sum += HvBloomSample(slot, inUv + vec2(d.x, d.y));
  vec3 blurred = sum.rgb * 0.25 * uintBitsToFloat(push.words[5]);
  outColour = vec4(blurred, 1.0);
  outSum = vec4(blurred * uintBitsToFloat(push.words[8]), 1.0);
}
