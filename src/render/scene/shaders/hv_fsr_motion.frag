#version 450
// FSR Ray Regeneration's camera motion of every pixel, as the upscaler's
// (upscale_motion.frag): the pixel's clip position from its depth carried
// to last frame's clip space by the push block's matrix. Written to the
// "motion" input as (x, y, 0, 0): from this frame's position to last
// frame's, in texture units (x right, y down).
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outMotion;

void main() {
  float depth = HvSlotSampleLod(HV_SLOT_DEPTH, HV_NEAREST_CLAMP, inUv, 0.0).r;
  vec4 previous = push.matrix * vec4(inUv * 2.0 - 1.0, depth, 1.0);
  vec2 before = previous.xy / max(abs(previous.w), 1e-6) * sign(previous.w) * 0.5 + 0.5;
  outMotion = vec4(clamp(before - inUv, vec2(-1.0), vec2(1.0)), 0.0, 0.0);
}
