#version 450
// Depth-of-field gather of the premultiplied layers dof_b (far, word 0) and
// dof_c (near, word 1), the only images this pass reads, over discs of p0.x
// and p0.y texels: the blurred far layer into the first target, the blurred
// near layer into the second. Both come out as plain colour; the far
// layer's alpha is its mean weight, the near layer's its cover, the mean
// near blur over the disc times p0.w (the near cap over 8 pixels), so that
// a foreground blurred by 8 pixels or more covers what lies behind it
// fully. p0.y 0: no near blur, and the near layer is empty.
#include "scene_common.glsl"
#include "dof_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outFar;
layout(location = 1) out vec4 outNear;

const int kTaps = 12;

void main() {
  vec4 p0 = HvDofParams(0u);
  vec2 texel = vec2(abs(dFdx(inUv).x), abs(dFdy(inUv).y));
  vec4 far = HvSlotSampleLod(HV_SLOT_DOF_B, HV_LINEAR_CLAMP, inUv, 0.0);
  for (int i = 0; i < kTaps; ++i) {
    far += HvSlotSampleLod(HV_SLOT_DOF_B, HV_LINEAR_CLAMP, inUv + HvDofDiscTap(i, kTaps) * p0.x * texel, 0.0);
  }
  outFar = vec4(far.a > 0.0 ? far.rgb / far.a : vec3(0.0), far.a / float(kTaps + 1));

  outNear = vec4(0.0);
  if (p0.y > 0.0) {
    vec4 near = HvSlotSampleLod(HV_SLOT_DOF_C, HV_LINEAR_CLAMP, inUv, 0.0);
    for (int i = 0; i < kTaps; ++i) {
      near += HvSlotSampleLod(HV_SLOT_DOF_C, HV_LINEAR_CLAMP, inUv + HvDofDiscTap(i, kTaps) * p0.y * texel, 0.0);
    }
    float cover = clamp(near.a / float(kTaps + 1) * p0.w, 0.0, 1.0);
    outNear = vec4(near.a > 0.0 ? near.rgb / near.a : vec3(0.0), cover);
  }
}
