#version 450
// The subliminal string: the picture in word 0 (a texture index of the
// texture set, as the UI's pictures have) placed over the picture in word 1
// (post_a or post_b), centred at p0.xy (0..1 of the screen), p2.x of the
// screen's height tall and as wide as the shape of the screen in p0.w allows,
// mixed in by the strength p0.z times the picture's alpha. Its light follows
// the picture: bloom amount p1.x adds a glow, the exposure p1.y scales it,
// p1.z set keeps HDR values.
#include "scene_common.glsl"
#include "material_textures.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

// The text picture at `uv`, clear for an index the texture set (or, on a
// device that reaches it only by constant index, the slot switch) does not
// hold.
vec4 TextPicture(uint index, vec2 uv) {
  if (index == 0u || index >= kMaterialSlotCount) return vec4(0.0);
  if (kMaterialConstantIndexOnly) {
    if (index >= HV_SLOT_MAX) return vec4(0.0);
    return HvMaterialSlotSample(index, materialSampler, uv);
  }
  return texture(sampler2D(materialTextures[index], materialSampler), uv);
}

void main() {
  vec4 source = push.words[1] == HV_SLOT_POST_B ? HvSlotSampleLod(HV_SLOT_POST_B, HV_LINEAR_CLAMP, inUv, 0.0)
                                                : HvSlotSampleLod(HV_SLOT_POST_A, HV_LINEAR_CLAMP, inUv, 0.0);
  vec2 centre = vec2(uintBitsToFloat(push.words[4]), uintBitsToFloat(push.words[5]));
  float strength = clamp(uintBitsToFloat(push.words[6]), 0.0, 1.0);
  float shape = max(uintBitsToFloat(push.words[7]), 0.01);
  float size = max(uintBitsToFloat(push.words[12]), 0.001);
  vec2 extent = vec2(size * 4.0 / shape, size);  // a line of text four times as wide as tall
  vec2 local = (inUv - centre) / extent + 0.5;
  if (any(lessThan(local, vec2(0.0))) || any(greaterThan(local, vec2(1.0))) || strength <= 0.0) {
    outColour = source;
    return;
  }
  vec4 text = TextPicture(push.words[0], local);
  float bloom = max(uintBitsToFloat(push.words[8]), 0.0);
  float exposure = uintBitsToFloat(push.words[9]);
  bool hdr = uintBitsToFloat(push.words[10]) > 0.5;
  vec3 light = text.rgb * (1.0 + 0.25 * bloom) * (exposure > 0.0 ? exposure : 1.0);
  if (!hdr) light = min(light, vec3(1.0));
  outColour = vec4(mix(source.rgb, light, strength * text.a), source.a);
}
