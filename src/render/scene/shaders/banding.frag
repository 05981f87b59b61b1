#version 450
// The banding look: the picture in word 0 (post_a or post_b) quantised into
// visible steps, coarser with distance (the scene depth of the view in word
// 3, reversed: 0 at the far plane). p1.z set: the picture is HDR, quantised
// in a square-root space so that bright values keep their steps.
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

void main() {
  vec4 source = push.words[0] == HV_SLOT_POST_B ? HvSlotSampleLod(HV_SLOT_POST_B, HV_NEAREST_CLAMP, inUv, 0.0)
                                                : HvSlotSampleLod(HV_SLOT_POST_A, HV_NEAREST_CLAMP, inUv, 0.0);
  float depth = HvSlotSampleLod(HV_SLOT_DEPTH, HV_NEAREST_CLAMP, inUv, 0.0).r;
  // Reversed depth: near surfaces keep finer steps than the distance.
  float steps = mix(10.0, 32.0, clamp(depth * 8.0, 0.0, 1.0));
  bool hdr = uintBitsToFloat(push.words[10]) > 0.5;
  vec3 c = max(source.rgb, vec3(0.0));
  vec3 v = hdr ? sqrt(c) : c;
  v = floor(v * steps + 0.5) / steps;
  outColour = vec4(hdr ? v * v : v, source.a);
}
