#version 450
// Depth-of-field merge of the sharp post image in word 0 (its alpha the
// blur code) with the gathered far layer dof_d and near layer dof_e (words 1
// and 2, the only layers this pass reads), into the other post image. Each
// pixel takes the far layer by its own far blur, min(1, far x p0.x) x p0.y:
// full once the pixel's blur reaches 4 pixels, and only in part when the
// lens's far blur at infinity is narrower than that. The near
// layer lies over it by the layer's cover times p0.z (0: no near blur). In
// the plane of focus both weights are 0 and the picture stays as it is.
#include "scene_common.glsl"
#include "dof_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

void main() {
  vec4 p0 = HvDofParams(0u);
  vec4 sharp = HvPostImageSample(push.words[0], inUv);
  vec3 colour = sharp.rgb;
  float farWeight = clamp(HvDofFar(sharp.a) * p0.x, 0.0, 1.0) * p0.y;
  if (farWeight > 0.0) {
    colour = mix(colour, HvSlotSampleLod(HV_SLOT_DOF_D, HV_LINEAR_CLAMP, inUv, 0.0).rgb, farWeight);
  }
  if (p0.z > 0.0) {
    vec4 near = HvSlotSampleLod(HV_SLOT_DOF_E, HV_LINEAR_CLAMP, inUv, 0.0);
    colour = mix(colour, near.rgb, clamp(near.a, 0.0, 1.0) * p0.z);
  }
  outColour = vec4(colour, 1.0);
}
