#version 450
// Mesh vertices for the upscaler's object motion: this frame's clip position
// and last frame's (the extra block holds last frame's matrix index and bone
// offset, -1 without bones; the draw word names the view record of last
// frame's view-projection).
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

vec4 HvSkinned(uint base) {
  mat4 skin = skinMatrices[base + inBones.x] * inWeights.x + skinMatrices[base + inBones.y] * inWeights.y +
              skinMatrices[base + inBones.z] * inWeights.z + skinMatrices[base + inBones.w] * inWeights.w;
  return skin * vec4(inPosition, 1.0);
}

layout(location = 0) out vec4 outClip;
layout(location = 1) out vec4 outPreviousClip;

void main() {
  vec4 world = push.paletteOffset < 0 ? push.world * vec4(inPosition, 1.0) : HvSkinned(uint(push.paletteOffset));
  int previousBones = floatBitsToInt(push.extra[0].y);
  int previousMatrix = floatBitsToInt(push.extra[0].x);
  vec4 previousWorld = previousBones >= 0 ? HvSkinned(uint(previousBones))
                                          : skinMatrices[uint(max(previousMatrix, 0))] * vec4(inPosition, 1.0);
  vec4 clip = HvViewProjection(push.viewIndex) * world;
  outClip = clip;
  outPreviousClip = HvViewProjection(push.drawWord) * previousWorld;
  gl_Position = clip;
}
