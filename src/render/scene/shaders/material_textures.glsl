// The material side of the texture set (set 0) for mesh shaders: the
// material table and the base texture each record names.
//
// The includer sets the pipeline's specialization constants 0 (the texture
// array's size) and 1 (true on devices without descriptor indexing, where
// the array is reached only through the constant-index slot switch, which
// covers the first HV_SLOT_MAX slots). A texture the switch cannot reach
// counts as none, so such a device draws the surface untextured rather
// than black or cut away.
#ifndef HV_MATERIAL_TEXTURES_GLSL
#define HV_MATERIAL_TEXTURES_GLSL

layout(constant_id = 0) const uint kMaterialSlotCount = 1;
layout(constant_id = 1) const bool kMaterialConstantIndexOnly = true;

layout(set = 0, binding = 0) uniform texture2D materialTextures[kMaterialSlotCount];
layout(set = 0, binding = 3) uniform sampler materialSampler;

// The 96-byte record of the texture manager's material table.
struct HvMaterial {
  uvec4 textures;  // base, normal, specular, flags
  uvec4 more;
  vec4 colour;
  vec4 factors;
  vec4 parameterIndices;
  vec4 extra;
};
layout(std430, set = 0, binding = 1) readonly buffer HvMaterials { HvMaterial hvMaterials[]; };

// The slot switch of texture_slots.glsl over this array (its macros expand
// where they are used, so they reach whichever array is named here).
#undef HV_SLOT_TEXTURES
#undef HV_SLOT_COUNT
#define HV_SLOT_TEXTURES materialTextures
#define HV_SLOT_COUNT kMaterialSlotCount
vec4 HvMaterialSlotSample(uint slot, sampler hvSlotSampler, vec2 hvSlotUv) { HV_SLOT_SWITCH(slot, HV_SLOT_SAMPLE_EXPR) }
vec4 HvMaterialSlotSampleBias(uint slot, sampler hvSlotSampler, vec2 hvSlotUv, float hvSlotBias) {
  HV_SLOT_SWITCH(slot, HV_SLOT_SAMPLE_BIAS_EXPR)
}

// The base texture of `material` at `uv` in `base`; false (and `base`
// white) when the material has none, or none this device can reach. The
// material index is the draw's, so the flow stays uniform. The level of
// detail takes the mip bias of the draw's view record (scene_common.glsl,
// included first).
bool HvMaterialBase(uint material, vec2 uv, out vec4 base) {
  base = vec4(1.0);
  if (material >= uint(hvMaterials.length())) return false;
  const uint slot = hvMaterials[material].textures.x;
  if (slot == 0u || slot >= kMaterialSlotCount) return false;
  const float bias = HvViewMipBias(HV_VIEW_INDEX);
  if (kMaterialConstantIndexOnly) {
    if (slot >= HV_SLOT_MAX) return false;
    base = HvMaterialSlotSampleBias(slot, materialSampler, uv, bias);
  } else {
    base = texture(sampler2D(materialTextures[slot], materialSampler), uv, bias);
  }
  return true;
}

#endif
