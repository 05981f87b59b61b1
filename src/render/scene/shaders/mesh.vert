#version 450
// Mesh vertices for the G-buffer and forward pipelines.
#define HV_PUSH_DRAW
#include "scene_common.glsl"

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec4 inTangent;
layout(location = 3) in vec2 inUv0;
layout(location = 4) in vec2 inUv1;
layout(location = 5) in vec4 inColour;
layout(location = 6) in uvec4 inBones;
layout(location = 7) in vec4 inWeights;
layout(location = 8) in vec2 inExtra;

// The vertex's world matrix: the palette's matrices blended by the bone
// weights when the draw is skinned (the palette holds world times bone),
// else the draw's world matrix.
mat4 HvVertexWorld() {
  if (push.paletteOffset < 0) return push.world;
  uint base = uint(push.paletteOffset);
  return skinMatrices[base + inBones.x] * inWeights.x + skinMatrices[base + inBones.y] * inWeights.y +
         skinMatrices[base + inBones.z] * inWeights.z + skinMatrices[base + inBones.w] * inWeights.w;
}

layout(location = 0) out vec3 outNormal;
layout(location = 1) out vec2 outUv;
layout(location = 2) out vec4 outColour;
layout(location = 3) out vec3 outWorld;

void main() {
  mat4 m = HvVertexWorld();
  vec4 world = m * vec4(inPosition, 1.0);
  // A skinned normal turns with its bones, as the position does; the
  // blend of two rotations is shorter than either.
  outNormal = push.paletteOffset < 0 ? mat3(push.world) * inNormal : normalize(mat3(m) * inNormal);
  outUv = inUv0;
  outColour = inColour * push.tint;
  outWorld = world.xyz / world.w;
  gl_Position = HvViewProjection(push.viewIndex) * world;
}
