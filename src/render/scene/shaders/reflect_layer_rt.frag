#version 460
// The reflection layer of the temporal path with ray-traced reflections,
// and its copy for the history: the map weighted by the reflectivity.
#include "scene_common.glsl"
#define HV_RT_MATERIALS
#include "rt_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;
layout(location = 1) out vec4 outSecond;

void main() {
  vec4 reflection = HvSlotSampleLod(HV_SLOT_REFMAP, HV_LINEAR_CLAMP, inUv, 0.0);
  // Held finite before the weighting, as in reflect_layer.frag.
  reflection.rgb = HvFiniteHalf(reflection.rgb);
  float reflectivity = HvReflectivity(HvSlotSampleLod(HV_SLOT_MATERIAL, HV_NEAREST_CLAMP, inUv, 0.0));
  vec4 layer = vec4(reflection.rgb * reflection.a * reflectivity, reflection.a);
  outColour = layer;
  outSecond = layer;
}
