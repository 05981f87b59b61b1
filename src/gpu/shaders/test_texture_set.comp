#version 450
// Reads one texel of a material's texture through the texture set: the
// material record names the texture slot, the slot switch fetches from it.
// Stores the texel at the pushed place of the result buffer.
layout(local_size_x = 1) in;
layout(constant_id = 0) const uint kSlotCount = 1;
layout(set = 0, binding = 0) uniform texture2D slotTextures[kSlotCount];
layout(set = 0, binding = 3) uniform sampler slotSampler;
struct Material {
  uvec4 textures;  // base, normal, specular, flags
  uvec4 more;
  vec4 color;
  vec4 factors;
  vec4 parameterIndices;
  vec4 extra;
};
layout(std430, set = 0, binding = 1) readonly buffer Materials { Material materials[]; };
layout(std430, set = 1, binding = 0) buffer Results { vec4 values[]; } results;
layout(push_constant) uniform Push {
  uint material;
  uint field;  // 0 base, 1 normal, 2 specular
  ivec2 texel;
  uint place;
} push;

#define HV_SLOT_TEXTURES slotTextures
#define HV_SLOT_COUNT kSlotCount
#include "texture_slots.glsl"

void main() {
  const uint slot = materials[push.material].textures[push.field];
  results.values[push.place] = HvSlotFetch(slot, slotSampler, push.texel, 0);
}
