#version 450
// Depth-of-field blur of the image in word 0 into the target: the far layer
// when word 2 is 0, the near layer when it is 1. Taps of the far layer weigh
// by their far blur, so that sharp pixels in front do not bleed into the
// blurred background; taps of the near layer weigh by their near blur, and
// the layer's alpha (its cover) spreads with the blur, so that a blurred
// foreground reaches over what lies behind it. The alpha read is the blur
// code in a first pass over a downsampled post image, the blurred amount
// written by the pass before otherwise; the alpha written is the amount.
//
// p1.x set (the pipeline "original", without an HDR post chain): one step
// of a separable blur, five taps p1.x texels apart (p0.xy: one texel of the
// target): across from dof_b or dof_d (words 13, 22), down from dof_c or
// dof_e (words 21, 23).
// p1.x 0 (the pipeline "enhanced"): one pass over a disc of p0.x texels
// (p2.zw: one texel of the target) from dof_b or dof_d (words 13, 22).
#include "scene_common.glsl"
#include "dof_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

vec4 Tap(uint slot, vec2 uv) {
  if (slot == HV_SLOT_DOF_B) return HvSlotSampleLod(HV_SLOT_DOF_B, HV_LINEAR_CLAMP, uv, 0.0);
  if (slot == HV_SLOT_DOF_C) return HvSlotSampleLod(HV_SLOT_DOF_C, HV_LINEAR_CLAMP, uv, 0.0);
  if (slot == HV_SLOT_DOF_D) return HvSlotSampleLod(HV_SLOT_DOF_D, HV_LINEAR_CLAMP, uv, 0.0);
  return HvSlotSampleLod(HV_SLOT_DOF_E, HV_LINEAR_CLAMP, uv, 0.0);
}

void main() {
  uint slot = push.words[0];
  bool near = push.words[2] == 1u;
  vec4 p0 = HvDofParams(0u);
  vec4 p1 = HvDofParams(1u);
  vec4 p2 = HvDofParams(2u);
  bool separable = p1.x > 0.0;
  bool coded = !separable || slot == HV_SLOT_DOF_B || slot == HV_SLOT_DOF_D;

  vec3 colour = vec3(0.0);
  float weights = 0.0;
  float amount = 0.0;
  float kernel = 0.0;
  int taps = separable ? 5 : 13;
  for (int i = 0; i < taps; ++i) {
    vec2 at;
    float k;
    if (separable) {
      vec2 axis = coded ? vec2(p0.x, 0.0) : vec2(0.0, p0.y);
      at = inUv + axis * (p1.x * float(i - 2));
      k = 3.0 - abs(float(i - 2));
    } else {
      at = inUv + (i == 0 ? vec2(0.0) : HvDofDiscTap(i - 1, 12)) * p0.x * p2.zw;
      k = 1.0;
    }
    vec4 t = Tap(slot, at);
    float a = coded ? (near ? HvDofNear(t.a) : HvDofFar(t.a)) : t.a;
    float w = k * (near ? a : a + kHvDofFarFloor);
    colour += t.rgb * w;
    weights += w;
    amount += k * a;
    kernel += k;
  }
  outColour = vec4(weights > 0.0 ? colour / weights : vec3(0.0), amount / kernel);
}
