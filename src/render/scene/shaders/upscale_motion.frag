#version 450
// Camera motion of every pixel for the upscaler: the pixel's clip position
// from its depth, carried to last frame's clip space by the reprojection
// matrix of the push block (last frame's world-to-clip times the inverse of
// this frame's). The motion points from this frame's position to last
// frame's, in texture units (x right, y down).
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec2 outMotion;

void main() {
  float depth = HvSlotSampleLod(HV_SLOT_DEPTH, HV_NEAREST_CLAMP, inUv, 0.0).r;
  vec4 previous = push.matrix * vec4(inUv * 2.0 - 1.0, depth, 1.0);
  vec2 before = previous.xy / max(abs(previous.w), 1e-6) * sign(previous.w) * 0.5 + 0.5;
  outMotion = clamp(before - inUv, vec2(-1.0), vec2(1.0));
}
