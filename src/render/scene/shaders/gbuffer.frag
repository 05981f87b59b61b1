#version 450
// G-buffer: albedo, normal and material of the surface. The albedo is the
// vertex colour times the material's base texture. Opaque draws (constant
// 2 set) drop the texels whose base alpha is below one half: a printed
// label shows its drawing and the rest of its quad lets the wall behind
// it through. Decals take the base alpha as their blend weight. The normal
// target's alpha is 1 plus the draw's own light (push.extra[1].z), which
// HvLitColour adds to the lit colour. The material target's second
// channel is how much of the mirrored scene the surface shows (the
// reflection passes scale their map by it): one minus the incidence
// roughness for a material with an incidence colour (a polished floor),
// else none.
#define HV_PUSH_DRAW
#include "scene_common.glsl"
#include "material_textures.glsl"

layout(constant_id = 2) const bool kCutout = false;

layout(location = 0) in vec3 inNormal;
layout(location = 1) in vec2 inUv;
layout(location = 2) in vec4 inColour;
layout(location = 0) out vec4 outAlbedo;
layout(location = 1) out vec4 outNormal;
layout(location = 2) out vec4 outMaterial;

// Flag 0x08 of the record's flags word: the material has an incidence
// colour, its roughness in factors.z.
float HvMaterialReflectivity(uint material) {
  if (material >= uint(hvMaterials.length())) return 0.0;
  if ((hvMaterials[material].textures.w & 0x08u) == 0u) return 0.0;
  return 1.0 - clamp(hvMaterials[material].factors.z, 0.0, 1.0);
}

void main() {
  vec4 albedo = inColour;
  vec4 base;
  if (HvMaterialBase(push.materialIndex, inUv, base)) {
    if (kCutout && base.a < 0.5) discard;
    albedo.rgb *= base.rgb;
    if (!kCutout) albedo.a *= base.a;
  }
  outAlbedo = albedo;
  outNormal = vec4(normalize(inNormal) * 0.5 + 0.5, 1.0 + clamp(push.extra[1].z, 0.0, 1.0));
  outMaterial = vec4(0.5, HvMaterialReflectivity(push.materialIndex), float(push.materialIndex & 255u) / 255.0, albedo.a);
}
