#version 450
// Composes albedo with the diffuse and specular light into the scene colour.
// The G-buffer and the light targets are render-sized while a view may draw
// into a smaller area at their top left (the mirror capture): each pixel
// reads its own texel, not the whole image squeezed into the view. A surface
// with its own light (the normal target's alpha above 1, see gbuffer.frag)
// adds its albedo times that level and kEmissiveStrength.
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

// The lit colour of a surface at its full own light, per unit of albedo: in
// the lights' units (a lamp's colour carries its intensity), so that a glowing
// screen stands out at the exposure the scene meters.
const float kEmissiveStrength = 90.0;

void main() {
  vec2 size = vec2(textureSize(sampler2D(frameTextures[HV_SLOT_ALBEDO], HV_NEAREST_CLAMP), 0));
  vec2 uv = gl_FragCoord.xy / size;
  vec4 albedo = HvSlotSampleLod(HV_SLOT_ALBEDO, HV_NEAREST_CLAMP, uv, 0.0);
  float emissive = max(HvSlotSampleLod(HV_SLOT_NORMAL, HV_NEAREST_CLAMP, uv, 0.0).a - 1.0, 0.0);
  outColour = vec4(albedo.rgb * (HvSlotSampleLod(HV_SLOT_DIFFUSE, HV_NEAREST_CLAMP, uv, 0.0).rgb +
                                 emissive * kEmissiveStrength) +
                       HvSlotSampleLod(HV_SLOT_SPECULAR, HV_NEAREST_CLAMP, uv, 0.0).rgb,
                   1.0);
}
