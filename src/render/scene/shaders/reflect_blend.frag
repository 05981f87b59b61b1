#version 450
// The direct reflection blend: the scene copy with the reflection map added
// where the surface reflects (the material's second channel).
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

void main() {
  vec4 scene = HvSlotSampleLod(HV_SLOT_SCENE_COPY, HV_NEAREST_CLAMP, inUv, 0.0);
  vec4 reflection = HvSlotSampleLod(HV_SLOT_REFMAP, HV_LINEAR_CLAMP, inUv, 0.0);
  float reflectivity = HvSlotSampleLod(HV_SLOT_MATERIAL, HV_NEAREST_CLAMP, inUv, 0.0).g;
  outColour = vec4(scene.rgb + reflection.rgb * reflection.a * reflectivity, scene.a);
}
