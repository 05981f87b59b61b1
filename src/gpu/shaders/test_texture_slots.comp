#version 450
// Reads the centre texel of the pushed slot of a texture array through the
// slot switch and stores it at that slot's place in the buffer.
layout(local_size_x = 1) in;
layout(constant_id = 0) const uint kSlotCount = 1;
layout(set = 0, binding = 0) uniform texture2D slotTextures[kSlotCount];
layout(set = 0, binding = 1) uniform sampler slotSampler;
layout(set = 0, binding = 2) buffer Results { vec4 values[]; } results;
layout(push_constant) uniform Push { uint slot; } push;

#define HV_SLOT_TEXTURES slotTextures
#define HV_SLOT_COUNT kSlotCount
#include "texture_slots.glsl"

void main() { results.values[push.slot] = HvSlotSampleLod(push.slot, slotSampler, vec2(0.5), 0.0); }
