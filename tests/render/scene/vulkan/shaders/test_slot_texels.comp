#version 450
// Test shader: reads chosen texels of one entry of the frame texture table
// into the luminance buffer, four floats a texel, for the targets that are
// made without the copy-out use. Word 0: the slot; word 1: the number of texels (up to 14); words 2
// on: each texel's x in the low 16 bits and its y in the high 16.
#define HV_COMPUTE
#include "scene_common.glsl"

layout(local_size_x = 1) in;

void main() {
  uint count = min(push.words[1], 14u);
  for (uint i = 0u; i < count; ++i) {
    uint at = push.words[2u + i];
    vec4 texel = HvSlotFetch(push.words[0], HV_NEAREST_CLAMP, ivec2(at & 0xffffu, at >> 16), 0);
    for (uint c = 0u; c < 4u; ++c) luminance[i * 4u + c] = texel[c];
  }
}
