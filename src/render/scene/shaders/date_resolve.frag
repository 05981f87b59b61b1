#version 450
// Resolves the date pass of the image in word 1.
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

void main() {
  outColour = HvSlotSampleLod(push.words[1], HV_LINEAR_CLAMP, inUv, 0.0);
}
