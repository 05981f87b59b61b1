#version 450
// Exposure and tone mapping of the scene colour plus bloom.
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

void main() {
  vec3 c = (HvSlotSampleLod(HV_SLOT_HDR, HV_LINEAR_CLAMP, inUv, 0.0).rgb + HvSlotSampleLod(HV_SLOT_BLOOM_SUM, HV_LINEAR_CLAMP, inUv, 0.0).rgb) * HvViewExposure(HV_VIEW_INDEX).x;
  outColour = vec4(c / (1.0 + c), 1.0);
}
