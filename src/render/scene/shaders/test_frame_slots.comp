#version 450
// Test shader: reads texel (0, 0) of every entry of the frame texture table
// through the slot switch and writes it into the luminance buffer, four
// floats per slot, so that a test can check what each slot shows.
#define HV_COMPUTE
#include "scene_common.glsl"

layout(local_size_x = 1) in;

void main() {
  for (uint slot = 0u; slot < 64u; ++slot) {
    vec4 texel = HvSlotFetch(slot, HV_NEAREST_CLAMP, ivec2(0), 0);
    for (uint c = 0u; c < 4u; ++c) luminance[slot * 4u + c] = texel[c];
  }
}
