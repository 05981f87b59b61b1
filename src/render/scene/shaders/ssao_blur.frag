#version 450
// Filters the raw occlusion.
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outOcclusion;

void main() {
  outOcclusion = HvSlotSampleLod(HV_SLOT_OCCLUSION_RAW, HV_LINEAR_CLAMP, inUv, 0.0);
}
