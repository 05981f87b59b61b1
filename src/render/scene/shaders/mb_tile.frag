#version 450
// One level of the tile pyramid: the longest motion vector of a 2 x 2 block
// of the level before (word 0); word 2 = 1: the longest of the 3 x 3
// neighbourhood instead. p0.xy = one texel of this level.
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

float P(uint i) { return uintBitsToFloat(push.words[4u + i]); }

vec4 Level(uint slot, vec2 uv) {
  if (slot == 32u) return HvSlotSampleLod(32u, HV_NEAREST_CLAMP, uv, 0.0);
  if (slot == 34u) return HvSlotSampleLod(34u, HV_NEAREST_CLAMP, uv, 0.0);
  if (slot == 35u) return HvSlotSampleLod(35u, HV_NEAREST_CLAMP, uv, 0.0);
  if (slot == 36u) return HvSlotSampleLod(36u, HV_NEAREST_CLAMP, uv, 0.0);
  if (slot == 37u) return HvSlotSampleLod(37u, HV_NEAREST_CLAMP, uv, 0.0);
  return HvSlotSampleLod(38u, HV_NEAREST_CLAMP, uv, 0.0);
}

void main() {
  vec2 texel = vec2(P(0u), P(1u));
  vec4 best = vec4(0.0);
  if (push.words[2] == 1u) {
    for (int y = -1; y <= 1; ++y) {
      for (int x = -1; x <= 1; ++x) {
        vec4 v = Level(push.words[0], inUv + vec2(x, y) * texel);
        if (v.z > best.z) best = v;
      }
    }
  } else {
    for (int i = 0; i < 4; ++i) {
      vec2 offset = (vec2(i & 1, i >> 1) - 0.5) * 0.5 * texel;
      vec4 v = Level(push.words[0], inUv + offset);
      if (v.z > best.z) best = v;
    }
  }
  outColour = best;
}
