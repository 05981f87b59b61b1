#version 450
// Depth-of-field resampling of the image in word 0 into the target, alpha
// included: the post image (with its blur code), dof_a or dof_b down to half
// their size, or dof_d (the blurred near layer) up into dof_c. One linear
// tap at the target pixel's centre averages the 2 x 2 source pixels under it.
#include "scene_common.glsl"
#include "dof_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

void main() {
  uint slot = push.words[0];
  if (slot == HV_SLOT_DOF_A) {
    outColour = HvSlotSampleLod(HV_SLOT_DOF_A, HV_LINEAR_CLAMP, inUv, 0.0);
  } else if (slot == HV_SLOT_DOF_B) {
    outColour = HvSlotSampleLod(HV_SLOT_DOF_B, HV_LINEAR_CLAMP, inUv, 0.0);
  } else if (slot == HV_SLOT_DOF_D) {
    outColour = HvSlotSampleLod(HV_SLOT_DOF_D, HV_LINEAR_CLAMP, inUv, 0.0);
  } else {
    outColour = HvPostImageSample(slot, inUv);
  }
}
