#version 460
// Skins the positions of one (mesh, skin) region for its acceleration
// structure: one invocation per vertex, the same four-bone blend as the
// scene's vertex shader, written as three floats per vertex.
#extension GL_EXT_buffer_reference : require

layout(local_size_x = 64) in;

// 88-byte vertices as words: position at word 0, bone indices (four bytes)
// at word 18, bone weights (four unsigned-normalised bytes) at word 19.
layout(buffer_reference, std430, buffer_reference_align = 4) readonly buffer Vertices { uint words[]; };
layout(buffer_reference, std430, buffer_reference_align = 4) writeonly buffer Positions { float values[]; };

layout(set = 1, binding = 1, std430) readonly buffer SkinMatrices { mat4 skinMatrices[]; };

layout(push_constant) uniform Push {
  Vertices source;
  Positions destination;
  uint vertexCount;
  uint skin;
} push;

const uint kStrideWords = 22u;

void main() {
  uint v = gl_GlobalInvocationID.x;
  if (v >= push.vertexCount) return;
  uint base = v * kStrideWords;
  vec4 position = vec4(uintBitsToFloat(push.source.words[base]), uintBitsToFloat(push.source.words[base + 1u]),
                       uintBitsToFloat(push.source.words[base + 2u]), 1.0);
  uvec4 bones = (uvec4(push.source.words[base + 18u]) >> uvec4(0u, 8u, 16u, 24u)) & 0xFFu;
  vec4 weights = unpackUnorm4x8(push.source.words[base + 19u]);
  mat4 skin = skinMatrices[push.skin + bones.x] * weights.x + skinMatrices[push.skin + bones.y] * weights.y +
              skinMatrices[push.skin + bones.z] * weights.z + skinMatrices[push.skin + bones.w] * weights.w;
  vec4 world = skin * position;
  uint out3 = v * 3u;
  push.destination.values[out3] = world.x;
  push.destination.values[out3 + 1u] = world.y;
  push.destination.values[out3 + 2u] = world.z;
}
