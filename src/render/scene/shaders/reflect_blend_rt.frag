#version 460
// The direct blend of the ray-traced reflections: the scene copy with the
// reflection map added by the surface's reflectivity.
#include "scene_common.glsl"
#define HV_RT_MATERIALS
#include "rt_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

void main() {
  vec4 scene = HvSlotSampleLod(HV_SLOT_SCENE_COPY, HV_NEAREST_CLAMP, inUv, 0.0);
  vec4 reflection = HvSlotSampleLod(HV_SLOT_REFMAP, HV_LINEAR_CLAMP, inUv, 0.0);
  float reflectivity = HvReflectivity(HvSlotSampleLod(HV_SLOT_MATERIAL, HV_NEAREST_CLAMP, inUv, 0.0));
  outColour = vec4(scene.rgb + reflection.rgb * reflection.a * reflectivity, scene.a);
}
