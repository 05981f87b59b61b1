#version 450
// The backdrop: the picture in word 1 (a texture index of the texture set,
// as the UI's pictures have) shown where the scene drew nothing (the
// view in word 3 has depth 0 there) over the picture in word 0 (post_a or
// post_b). p0 = (strength, scale, offset x, offset y); p1 = tint (rgb) and
// its intensity; p2.x the output width over height, p2.y set for an HDR picture; the
// matrix's first column (a, b, c, d) a horizontal drift a + b x c, weighted
// by d.
#include "scene_common.glsl"
#include "material_textures.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

// The picture at `uv`, black for an index the texture set (or, on a device
// that reaches it only by constant index, the slot switch) does not hold.
vec3 BackdropPicture(uint index, vec2 uv) {
  if (index == 0u || index >= kMaterialSlotCount) return vec3(0.0);
  if (kMaterialConstantIndexOnly) {
    if (index >= HV_SLOT_MAX) return vec3(0.0);
    return HvMaterialSlotSample(index, materialSampler, uv).rgb;
  }
  return texture(sampler2D(materialTextures[index], materialSampler), uv).rgb;
}

void main() {
  vec4 source = push.words[0] == HV_SLOT_POST_B ? HvSlotSampleLod(HV_SLOT_POST_B, HV_LINEAR_CLAMP, inUv, 0.0)
                                                : HvSlotSampleLod(HV_SLOT_POST_A, HV_LINEAR_CLAMP, inUv, 0.0);
  float depth = HvSlotSampleLod(HV_SLOT_DEPTH, HV_NEAREST_CLAMP, inUv, 0.0).r;
  float strength = clamp(uintBitsToFloat(push.words[4]), 0.0, 1.0);
  if (depth > 0.0 || strength <= 0.0) {
    outColour = source;
    return;
  }
  float scale = uintBitsToFloat(push.words[5]);
  vec2 offset = vec2(uintBitsToFloat(push.words[6]), uintBitsToFloat(push.words[7]));
  vec4 tint = vec4(uintBitsToFloat(push.words[8]), uintBitsToFloat(push.words[9]), uintBitsToFloat(push.words[10]),
                   uintBitsToFloat(push.words[11]));
  float shape = max(uintBitsToFloat(push.words[12]), 0.01);
  bool hdr = uintBitsToFloat(push.words[13]) > 0.5;
  vec4 drift = push.matrix[0];
  vec2 uv = (inUv - 0.5) * vec2(shape / 1.7777778, 1.0) * (scale > 0.0 ? scale : 1.0) + 0.5 + offset;
  uv.x += (drift.x + drift.y * drift.z) * drift.w;
  vec3 backdrop = BackdropPicture(push.words[1], uv);
  vec3 tinted = backdrop * (dot(tint.rgb, vec3(1.0)) > 0.0 ? tint.rgb : vec3(1.0)) * (tint.a > 0.0 ? tint.a : 1.0);
  if (!hdr) tinted = min(tinted, vec3(1.0));
  outColour = vec4(mix(source.rgb, tinted, strength), source.a);
}
