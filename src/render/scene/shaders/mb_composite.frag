#version 450
// The blur's composite and resolve: the image of word 0 as it stands. The
// brightness terms of p1 come in pairs (the resolve's and the composite's)
// that cancel, and the accumulation targets are half float, so the colour
// needs no curve on the way through.
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

vec4 Source(uint slot) {
  if (slot == 9u) return HvSlotSampleLod(9u, HV_LINEAR_CLAMP, inUv, 0.0);
  if (slot == 10u) return HvSlotSampleLod(10u, HV_LINEAR_CLAMP, inUv, 0.0);
  if (slot == 41u) return HvSlotSampleLod(41u, HV_LINEAR_CLAMP, inUv, 0.0);
  if (slot == 42u) return HvSlotSampleLod(42u, HV_LINEAR_CLAMP, inUv, 0.0);
  return HvSlotSampleLod(61u, HV_LINEAR_CLAMP, inUv, 0.0);
}

void main() { outColour = vec4(Source(push.words[0]).rgb, 1.0); }
