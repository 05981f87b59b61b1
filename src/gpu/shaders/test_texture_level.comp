#version 450
// Reads every texel of one mip level of a texture slot through the texture
// set: invocation (x, y) stores texel (x, y) of the pushed level at place +
// y x width + x of the result buffer.
layout(local_size_x = 1) in;
layout(constant_id = 0) const uint kSlotCount = 1;
layout(set = 0, binding = 0) uniform texture2D slotTextures[kSlotCount];
layout(set = 0, binding = 3) uniform sampler slotSampler;
layout(std430, set = 1, binding = 0) buffer Results { vec4 values[]; } results;
layout(push_constant) uniform Push {
  uint slot;
  int level;
  uint place;
  uint width;
} push;

#define HV_SLOT_TEXTURES slotTextures
#define HV_SLOT_COUNT kSlotCount
#include "texture_slots.glsl"

void main() {
  const uvec2 at = gl_GlobalInvocationID.xy;
  results.values[push.place + at.y * push.width + at.x] = HvSlotFetch(push.slot, slotSampler, ivec2(at), push.level);
}
