#version 450
// The neural pass's input: the scene colour times the scale of word 0 (a
// float), held within the strength of word 1.
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

void main() {
  float scale = uintBitsToFloat(push.words[0]);
  float ceiling = uintBitsToFloat(push.words[1]) * 64.0;
  vec4 c = HvSlotSampleLod(HV_SLOT_HDR, HV_NEAREST_CLAMP, inUv, 0.0);
  outColour = vec4(min(c.rgb * scale, vec3(ceiling)), c.a);
}
