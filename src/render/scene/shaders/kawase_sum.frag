#version 450
// A Kawase blur step of bloom_b (p0.x texels, scaled by p0.y) into bloom_a
// that also adds its result, times p1.x, into the bloom sum (target 1 is
// blended additively). Every sum step of the chain reads bloom_b, so the
// taps name it by constant index; word 0 holds its slot.
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;
layout(location = 1) out vec4 outSum;

void main() {
  vec2 texel = vec2(abs(dFdx(inUv).x), abs(dFdy(inUv).y));
  vec2 d = texel * uintBitsToFloat(push.words[4]);
  vec4 sum = HvSlotSampleLod(HV_SLOT_BLOOM_B, HV_LINEAR_CLAMP, inUv + vec2(-d.x, -d.y), 0.0);
  sum += HvSlotSampleLod(HV_SLOT_BLOOM_B, HV_LINEAR_CLAMP, inUv + vec2(d.x, -d.y), 0.0);
  sum += HvSlotSampleLod(HV_SLOT_BLOOM_B, HV_LINEAR_CLAMP, inUv + vec2(-d.x, d.y), 0.0);
  sum += HvSlotSampleLod(HV_SLOT_BLOOM_B, HV_LINEAR_CLAMP, inUv + vec2(d.x, d.y), 0.0);
  vec3 blurred = sum.rgb * 0.25 * uintBitsToFloat(push.words[5]);
  outColour = vec4(blurred, 1.0);
  outSum = vec4(blurred * uintBitsToFloat(push.words[8]), 1.0);
}
