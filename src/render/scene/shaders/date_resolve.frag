#version 450
// Accumulation of the date view. Word 2 = 0: the running average of the
// image in word 0 into the previous result in word 1 with weight p0.x;
// word 2 = 1: the accumulated image in word 0 copied into the post chain.
// Word 0 names post_a, post_b, accum_a (41) or accum_b (42), word 1 one of
// the two accumulation images, each reached by constant index.
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

void main() {
  uint source = push.words[0];
  vec4 current = source == 41u   ? HvSlotSampleLod(41u, HV_LINEAR_CLAMP, inUv, 0.0)
                 : source == 42u ? HvSlotSampleLod(42u, HV_LINEAR_CLAMP, inUv, 0.0)
                                 : HvPostImageSample(source, inUv);
  if (push.words[2] == 1u) {
    outColour = current;
    return;
  }
  vec4 previous = push.words[1] == 42u ? HvSlotSampleLod(42u, HV_LINEAR_CLAMP, inUv, 0.0)
                                       : HvSlotSampleLod(41u, HV_LINEAR_CLAMP, inUv, 0.0);
  // A restart (weight 1) starts the average afresh from this image, and a
  // previous texel that is not finite is dropped the same way: a mix would
  // keep a NaN for good (NaN x 0 is NaN).
  float weight = clamp(uintBitsToFloat(push.words[4]), 0.0, 1.0);
  outColour = weight >= 1.0 || !HvFinite(previous) ? current : mix(previous, current, weight);
}
