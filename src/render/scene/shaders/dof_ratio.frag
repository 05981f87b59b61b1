#version 450
// Depth-of-field blur code (dof_common.glsl) into the alpha of the current
// post image (the pipeline writes alpha only), from the scene depth of the
// view in word 3. p0 = (focus distance F, near cap R, ratio of the far blur
// at infinity to R, 1). A point at view distance z has a far blur of
// 1 - F / z of the blur at infinity and a near blur of ratio x (F / z - 1)
// of R, capped there. The depth is reversed with an infinite far plane:
// z = near / depth, and the far plane (0) is at infinity.
#include "scene_common.glsl"
#include "dof_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

void main() {
  vec4 p0 = HvDofParams(0u);
  float depth = HvSlotSampleLod(HV_SLOT_DEPTH, HV_NEAREST_CLAMP, inUv, 0.0).r;
  float nearPlane = frameData[push.words[3] * 21u + 12u].z;
  float focusOverZ = max(depth, 0.0) * p0.x / max(nearPlane, 1e-6);  // F / z
  float far = clamp(1.0 - focusOverZ, 0.0, 1.0);
  float near = clamp(p0.z * (focusOverZ - 1.0), 0.0, 1.0);
  outColour = vec4(0.0, 0.0, 0.0, HvDofCode(far, near));
}
