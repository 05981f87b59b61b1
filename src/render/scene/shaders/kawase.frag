#version 450
// One Kawase blur step of the slot in word 0: four taps p0.x texels away on
// the diagonals, scaled by p0.y (the additive variant sums into its target).
// Constant 0: 0 when word 0 may name bloom_a or bloom_b, or the one slot
// (bloom_a) that every draw of the pipeline reads, which saves a software
// rasteriser the other image's sample per tap.
#include "scene_common.glsl"

layout(constant_id = 0) const uint kSource = 0u;

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

// With the constant set, the source is known once the pipeline is made and
// the other image's sample folds away.
vec4 Tap(uint slot, vec2 uv) { return HvBloomSample(kSource != 0u ? kSource : slot, uv); }

vec4 KawaseTaps(uint slot, vec2 uv, float offset) {
  vec2 texel = vec2(abs(dFdx(uv).x), abs(dFdy(uv).y));
  vec2 d = texel * offset;
  vec4 sum = Tap(slot, uv + vec2(-d.x, -d.y));
  sum += Tap(slot, uv + vec2(d.x, -d.y));
  sum += Tap(slot, uv + vec2(-d.x, d.y));
  sum += Tap(slot, uv + vec2(d.x, d.y));
  return sum * 0.25;
}

void main() {
  float offset = uintBitsToFloat(push.words[4]);
  float weight = uintBitsToFloat(push.words[5]);
  outColour = vec4(KawaseTaps(push.words[0], inUv, offset).rgb * weight, 1.0);
}
