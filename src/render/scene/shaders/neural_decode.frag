#version 450
// The neural pass's output back into the scene colour: divided by the
// encoding's scale (word 0, a float).
#include "scene_common.glsl"
#include "upscale_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

void main() {
  float scale = max(uintBitsToFloat(push.words[0]), 1e-4);
  vec4 c = HvSlotSampleLod(HV_SLOT_NEURAL_OUTPUT, HV_NEAREST_CLAMP, inUv, 0.0);
  outColour = vec4(c.rgb / scale, c.a);
}
