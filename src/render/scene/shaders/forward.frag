#version 450
// Forward-shaded surfaces, premultiplied by their alpha.
#define HV_PUSH_DRAW
#include "scene_common.glsl"

layout(location = 0) in vec3 inNormal;
layout(location = 1) in vec2 inUv;
layout(location = 2) in vec4 inColour;
layout(location = 0) out vec4 outColour;

void main() { outColour = vec4(inColour.rgb * inColour.a, inColour.a); }
