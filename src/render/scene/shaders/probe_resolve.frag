#version 450
// Resolves the probes' ambient (the probe pass's target) into the diffuse light.
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outDiffuse;
layout(location = 1) out vec4 outUnused;

void main() {
  outDiffuse = HvSlotSampleLod(HV_SLOT_PROBE_OCCLUSION, HV_LINEAR_CLAMP, inUv, 0.0);
  outUnused = vec4(0.0);
}
