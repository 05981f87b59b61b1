#version 450
// One Kawase blur step of the slot in word 0: four taps p0.x texels away on
// the diagonals, scaled by p0.y (the additive variant sums into its target).
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

vec4 KawaseTaps(uint slot, vec2 uv, float offset) {
  vec2 texel = vec2(abs(dFdx(uv).x), abs(dFdy(uv).y));
  vec2 d = texel * offset;
  vec4 sum = HvBloomSample(slot, uv + vec2(-d.x, -d.y));
  sum += HvBloomSample(slot, uv + vec2(d.x, -d.y));
  sum += HvBloomSample(slot, uv + vec2(-d.x, d.y));
  sum += HvBloomSample(slot, uv + vec2(d.x, d.y));
  return sum * 0.25;
}

void main() {
  float offset = uintBitsToFloat(push.words[4]);
  float weight = uintBitsToFloat(push.words[5]);
  outColour = vec4(KawaseTaps(push.words[0], inUv, offset).rgb * weight, 1.0);
}
