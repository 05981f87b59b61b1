#version 450
// Depth-of-field blend of the sharp post image in word 0 (its alpha the blur
// code) with the blurred near layer of word 1 and far layer of word 2, into
// the other post image. Each pixel takes the far layer by its own far blur;
// the near layer lies over it by the layer's cover, which the near blur has
// spread beyond the foreground's own pixels. In the plane of focus both
// weights are 0 and the picture stays as it is.
//
// p2.x set (the pipeline "original"; p2 the target's size): layers dof_c
// and dof_b at a quarter of the size. Far weight = min(1, far x p0.x) x p0.z:
// full once the pixel's blur reaches 4 pixels (the layer's pixel), and only
// in part when the lens's far blur at infinity is narrower than that. Near
// weight = min(1, cover x p0.y) x p0.w (p0.y 0: no near blur, and word 1
// holds no near layer).
// p2.x 0 (the pipeline "enhanced"): layers dof_e and dof_c at half size; far
// weight = min(1, far x p0.x), near weight = min(1, 2 x cover) x p0.y (the
// cover at a blurred foreground's rim is about half its inside).
#include "scene_common.glsl"
#include "dof_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

void main() {
  vec4 p0 = HvDofParams(0u);
  bool original = HvDofParams(2u).x > 0.0;
  vec4 sharp = HvPostImageSample(push.words[0], inUv);
  vec3 colour = sharp.rgb;

  float farWeight = clamp(HvDofFar(sharp.a) * p0.x, 0.0, 1.0) * (original ? p0.z : 1.0);
  if (farWeight > 0.0) {
    vec3 far = push.words[2] == HV_SLOT_DOF_B ? HvSlotSampleLod(HV_SLOT_DOF_B, HV_LINEAR_CLAMP, inUv, 0.0).rgb
                                              : HvSlotSampleLod(HV_SLOT_DOF_C, HV_LINEAR_CLAMP, inUv, 0.0).rgb;
    colour = mix(colour, far, farWeight);
  }
  if (p0.y > 0.0) {
    vec4 near = push.words[1] == HV_SLOT_DOF_C ? HvSlotSampleLod(HV_SLOT_DOF_C, HV_LINEAR_CLAMP, inUv, 0.0)
                                               : HvSlotSampleLod(HV_SLOT_DOF_E, HV_LINEAR_CLAMP, inUv, 0.0);
    float nearWeight = original ? clamp(near.a * p0.y, 0.0, 1.0) * p0.w : clamp(2.0 * near.a, 0.0, 1.0) * p0.y;
    colour = mix(colour, near.rgb, nearWeight);
  }
  outColour = vec4(colour, 1.0);
}
