#version 450
// Composes albedo with the diffuse and specular light into the scene colour.
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

void main() {
  vec4 albedo = HvSlotSampleLod(HV_SLOT_ALBEDO, HV_LINEAR_CLAMP, inUv, 0.0);
  outColour = vec4(albedo.rgb * HvSlotSampleLod(HV_SLOT_DIFFUSE, HV_LINEAR_CLAMP, inUv, 0.0).rgb + HvSlotSampleLod(HV_SLOT_SPECULAR, HV_LINEAR_CLAMP, inUv, 0.0).rgb, 1.0);
}
