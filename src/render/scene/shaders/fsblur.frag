#version 450
// Persistence blur: the image in word 0 blended towards the blur history
// (word 1 names it, and it is always that one image) by p0.y (the
// persistence raised to the frame's exponent).
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

void main() {
  vec4 current = HvPostImageSample(push.words[0], inUv);
  vec4 history = HvSlotSampleLod(HV_SLOT_BLUR_HISTORY, HV_LINEAR_CLAMP, inUv, 0.0);
  // A history texel that is not finite takes this image, or it would stay
  // for as long as the blur lasts (the result becomes the next history).
  if (!HvFinite(history)) history = current;
  outColour = mix(current, history, clamp(uintBitsToFloat(push.words[5]), 0.0, 0.999));
}
