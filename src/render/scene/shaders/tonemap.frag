#version 450
// Word 1 = 0: exposure and tone mapping of the image in word 0 plus bloom
// (p0.x its amount) and, when word 2 is 1, the lens-flare layer (drawn with
// the exposure divided out); word 3 the view whose exposure applies.
// Word 1 = 1: colour grading of the image in word 0 (passed through until
// the LUT lookup is wired to the post chain).
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

void main() {
  vec4 source = HvPostOrSceneSample(push.words[0], inUv);
  if (push.words[1] == 1u) {
    outColour = source;
    return;
  }
  vec3 bloom = HvSlotSampleLod(HV_SLOT_BLOOM_SUM, HV_LINEAR_CLAMP, inUv, 0.0).rgb * uintBitsToFloat(push.words[4]);
  if (push.words[2] == 1u) bloom += HvSlotSampleLod(HV_SLOT_FLARE, HV_LINEAR_CLAMP, inUv, 0.0).rgb;
  vec3 c = (source.rgb + bloom) * HvViewExposure(push.words[3]).x;
  outColour = vec4(c / (1.0 + c), 1.0);
}
