#version 460
// The reflection layer of the temporal path with ray-traced reflections:
// the map weighted by the reflectivity; the second output where the history
// of each pixel lies, as in reflect_layer.frag.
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
  outSecond = HvReflectionHistoryPlace(push.words[0], gl_FragCoord.xy, inUv, push.matrix);
}
