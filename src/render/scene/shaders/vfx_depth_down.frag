#version 450
// Reduces the depth for the effects: nearest and farthest depth, and the depth itself.
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outNearFar;

void main() {
  float depth = HvSlotSampleLod(HV_SLOT_DEPTH, HV_NEAREST_CLAMP, inUv, 0.0).r;
  outNearFar = vec4(depth, depth, 0.0, 0.0);
  gl_FragDepth = depth;
}
