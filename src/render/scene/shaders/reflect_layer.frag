#version 450
// The reflection layer of the temporal path: the map weighted by the
// surface's reflectivity. The second output tells the resolve where each
// pixel's history lies: the surface reprojected through the previous
// frame's view-projection (the matrix; word 0 the view), as
// HvReflectionHistoryPlace gives it.
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;
layout(location = 1) out vec4 outSecond;

void main() {
  vec4 reflection = HvSlotSampleLod(HV_SLOT_REFMAP, HV_LINEAR_CLAMP, inUv, 0.0);
  // Held finite before the weighting: an overflowed light seen in a surface
  // without reflectivity would give 0 x inf.
  reflection.rgb = HvFiniteHalf(reflection.rgb);
  float reflectivity = HvSlotSampleLod(HV_SLOT_MATERIAL, HV_NEAREST_CLAMP, inUv, 0.0).g;
  vec4 layer = vec4(reflection.rgb * reflection.a * reflectivity, reflection.a);
  outColour = layer;
  outSecond = HvReflectionHistoryPlace(push.words[0], gl_FragCoord.xy, inUv, push.matrix);
}
