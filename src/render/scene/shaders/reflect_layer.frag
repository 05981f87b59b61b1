#version 450
// Reflection layer and its weight from the image in word 1.
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;
layout(location = 1) out vec4 outSecond;

void main() {
  vec4 c = HvSlotSampleLod(push.words[1], HV_LINEAR_CLAMP, inUv, 0.0);
  outColour = c;
  outSecond = c;
}
