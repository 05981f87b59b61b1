#version 450
// Screen-space ambient occlusion from the depth (no occlusion yet).
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outOcclusion;

void main() {
  float depth = HvSlotSampleLod(HV_SLOT_DEPTH, HV_NEAREST_CLAMP, inUv, 0.0).r;
  outOcclusion = vec4(depth >= 0.0 ? 1.0 : 0.0);
}
