// The vertex stage of the object velocity passes (velocity.vert for the
// motion blur and the upscaler, upscale_velocity.vert for FSR Ray
// Regeneration): this frame's clip position and last frame's. The extra
// block holds the index of last frame's world matrix in the skin-matrix
// buffer and last frame's bone offset (-1: the matrix alone); the draw word
// names the view record of last frame's view-projection.
//
// The includer defines HV_PUSH_DRAW and includes scene_common.glsl first.
#ifndef HV_VELOCITY_VERTEX_GLSL
#define HV_VELOCITY_VERTEX_GLSL

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec4 inTangent;
layout(location = 3) in vec2 inUv0;
layout(location = 4) in vec2 inUv1;
layout(location = 5) in vec4 inColour;
layout(location = 6) in uvec4 inBones;
layout(location = 7) in vec4 inWeights;
layout(location = 8) in vec2 inExtra;

// The world position of the vertex through the palette at `base`.
vec4 HvSkinned(uint base) {
  mat4 skin = skinMatrices[base + inBones.x] * inWeights.x + skinMatrices[base + inBones.y] * inWeights.y +
              skinMatrices[base + inBones.z] * inWeights.z + skinMatrices[base + inBones.w] * inWeights.w;
  return skin * vec4(inPosition, 1.0);
}

// This frame's world position: skinned through the palette when the draw
// has one, else the draw's world matrix.
vec4 HvWorldPosition() {
  if (push.paletteOffset < 0) return push.world * vec4(inPosition, 1.0);
  return HvSkinned(uint(push.paletteOffset));
}

// Last frame's world position.
vec4 HvPreviousWorldPosition() {
  int previousBones = floatBitsToInt(push.extra[0].y);
  if (previousBones >= 0) return HvSkinned(uint(previousBones));
  int previousMatrix = floatBitsToInt(push.extra[0].x);
  return skinMatrices[uint(max(previousMatrix, 0))] * vec4(inPosition, 1.0);
}

layout(location = 0) out vec4 outClip;
layout(location = 1) out vec4 outPreviousClip;

void main() {
  vec4 clip = HvViewProjection(push.viewIndex) * HvWorldPosition();
  outClip = clip;
  outPreviousClip = HvViewProjection(push.drawWord) * HvPreviousWorldPosition();
  gl_Position = clip;
}

#endif
