#version 450
// The velocity the gathers read: each pixel's own motion (word 0) and the
// neighbourhood's longest (word 1), both times the blur scale (p0.w).
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

float P(uint i) { return uintBitsToFloat(push.words[4u + i]); }

void main() {
  float scale = P(3u);
  vec2 own = HvSlotSampleLod(HV_SLOT_MOTION_A, HV_NEAREST_CLAMP, inUv, 0.0).xy;
  vec2 tile = HvSlotSampleLod(39u, HV_NEAREST_CLAMP, inUv, 0.0).xy;
  outColour = vec4(own * scale, tile * scale);
}
