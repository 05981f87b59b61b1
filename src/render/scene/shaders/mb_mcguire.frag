#version 450
// The blur's gather: the colour of word 0 taken along the pixel's baked
// motion (word 1), weighted towards the neighbourhood's longest vector.
// p0.z is the share of the path this pass covers (1, or 1/6 for the
// refining second pass); the vectors are in 1920 x 1080 pixels.
// Constant 0: 0 when word 0 may name any of the sources below, or the one
// source every draw of the pipeline reads, so that each tap takes one sample
// instead of one per source on a software rasteriser.
#include "scene_common.glsl"

layout(constant_id = 0) const uint kSource = 0u;

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

float P(uint i) { return uintBitsToFloat(push.words[4u + i]); }

vec4 Colour(uint word, vec2 uv) {
  uint slot = kSource != 0u ? kSource : word;
  if (slot == 9u) return HvSlotSampleLod(9u, HV_LINEAR_CLAMP, uv, 0.0);
  if (slot == 10u) return HvSlotSampleLod(10u, HV_LINEAR_CLAMP, uv, 0.0);
  if (slot == 41u) return HvSlotSampleLod(41u, HV_LINEAR_CLAMP, uv, 0.0);
  if (slot == 42u) return HvSlotSampleLod(42u, HV_LINEAR_CLAMP, uv, 0.0);
  if (slot == 60u) return HvSlotSampleLod(60u, HV_LINEAR_CLAMP, uv, 0.0);
  return HvSlotSampleLod(61u, HV_LINEAR_CLAMP, uv, 0.0);
}

void main() {
  vec4 baked = push.words[1] == 40u ? HvSlotSampleLod(40u, HV_NEAREST_CLAMP, inUv, 0.0)
                                    : HvSlotSampleLod(59u, HV_NEAREST_CLAMP, inUv, 0.0);
  vec2 own = baked.xy / vec2(1920.0, 1080.0);
  vec2 tile = baked.zw / vec2(1920.0, 1080.0);
  vec2 path = (dot(own, own) * 4.0 < dot(tile, tile) ? mix(own, tile, 0.5) : own) * P(2u);
  const int kTaps = 8;
  vec4 sum = Colour(push.words[0], inUv);
  float weight = 1.0;
  for (int i = 1; i <= kTaps; ++i) {
    float t = float(i) / float(kTaps) - 0.5;
    sum += Colour(push.words[0], inUv + path * t);
    weight += 1.0;
  }
  outColour = sum / weight;
}
