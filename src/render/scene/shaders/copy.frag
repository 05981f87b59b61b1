#version 450
// A plain copy of the scene colour: one tap by constant index. The post
// chain's benchmark draws it over the chain's own images as the reference
// its passes are measured against.
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

void main() { outColour = HvSlotSampleLod(HV_SLOT_HDR, HV_LINEAR_CLAMP, inUv, 0.0); }
