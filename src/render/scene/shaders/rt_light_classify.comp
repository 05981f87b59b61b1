#version 460
// The Full tier's light classification, one group per culled light (word
// 1 of them): whether the light's shadow is traced and how strongly, and
// how much it lights the bounce light, into the slot's Full tier words,
// which the light pass and the bounce light read:
//   word i        the shadow word's mask and softness bits (0-23) and bit
//                 24 when traced: a shadow index of at least 0 with the
//                 cast-shadow bit (24) set and a shadow strength above 0
//   word 256 + i  the shadow strength (float, 0 to 1; the record's shadow
//                 cone z)
//   word 512 + i  the bounce strength (float, at least 0; its shadow cone
//                 w, -1 for a light hidden from the camera)
#define HV_COMPUTE
#define HV_RT_FULL_BUFFER
#include "scene_common.glsl"
#include "rt_common.glsl"

layout(local_size_x = 1) in;

void main() {
  uint i = gl_WorkGroupID.x;
  if (i >= min(push.words[1], 256u)) return;
  int word = floatBitsToInt(HvLightField(i, 7u).x);
  vec4 cone = HvLightField(i, 5u);
  float strength = clamp(cone.z, 0.0, 1.0);
  bool traced = word >= 0 && (uint(word) & 0x01000000u) != 0u && strength > 0.0;
  hvFullWords[i] = traced ? (uint(word) & 0x00FFFFFFu) | 0x01000000u : 0u;
  hvFullWords[256u + i] = floatBitsToUint(traced ? strength : 0.0);
  hvFullWords[512u + i] = floatBitsToUint(max(cone.w, 0.0));
}
