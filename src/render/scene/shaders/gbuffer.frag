#version 450
// G-buffer: albedo, normal and material of the surface.
#define HV_PUSH_DRAW
#include "scene_common.glsl"

layout(location = 0) in vec3 inNormal;
layout(location = 1) in vec2 inUv;
layout(location = 2) in vec4 inColour;
layout(location = 0) out vec4 outAlbedo;
layout(location = 1) out vec4 outNormal;
layout(location = 2) out vec4 outMaterial;

void main() {
  outAlbedo = inColour;
  outNormal = vec4(normalize(inNormal) * 0.5 + 0.5, 1.0);
  outMaterial = vec4(0.5, 0.0, float(push.materialIndex & 255u) / 255.0, inColour.a);
}
