#version 450
// Exposure and tone mapping of the image in word 0 plus bloom (p1.x its
// weight); word 3 the view whose exposure applies.
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

void main() {
  vec3 scene = HvSlotSampleLod(push.words[0], HV_LINEAR_CLAMP, inUv, 0.0).rgb;
  vec3 bloom = HvSlotSampleLod(HV_SLOT_BLOOM_SUM, HV_LINEAR_CLAMP, inUv, 0.0).rgb * uintBitsToFloat(push.words[8]);
  vec3 c = (scene + bloom) * HvViewExposure(push.words[3]).x;
  outColour = vec4(c / (1.0 + c), 1.0);
}
