#version 450
// Accumulation of the date view. Word 2 = 0: the running average of the
// image in word 0 into the previous result in word 1 with weight p0.x;
// word 2 = 1: the accumulated image in word 0 copied into the post chain.
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

void main() {
  vec4 current = HvSlotSampleLod(push.words[0], HV_LINEAR_CLAMP, inUv, 0.0);
  if (push.words[2] == 1u) {
    outColour = current;
    return;
  }
  vec4 previous = HvSlotSampleLod(push.words[1], HV_LINEAR_CLAMP, inUv, 0.0);
  outColour = mix(previous, current, clamp(uintBitsToFloat(push.words[4]), 0.0, 1.0));
}
