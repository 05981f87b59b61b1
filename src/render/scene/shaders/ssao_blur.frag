#version 450
// Filters the raw occlusion into `occlusion`: the average over the 4 x 4
// tile around the pixel (the tile over which ssao.frag turns its pattern),
// taking only the neighbours at about the pixel's own distance, so that the
// darkness of a crease does not spread onto a surface in front of it or
// behind it. The background (no depth) stays open.
//
// Words (floats; word 0 the view index): 4 the distance tolerance in
// metres, 12 its growth with distance (the tolerance is word 4 times
// max(1, distance times word 12)), 14 the distance beyond which the
// occlusion pass left everything open.
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outOcclusion;

// The targets this pass reads, by constant index (see light.frag).
float FetchDepth(ivec2 p) { return texelFetch(sampler2D(frameTextures[HV_SLOT_DEPTH], HV_NEAREST_CLAMP), p, 0).r; }
float FetchRaw(ivec2 p) {
  return texelFetch(sampler2D(frameTextures[HV_SLOT_OCCLUSION_RAW], HV_NEAREST_CLAMP), p, 0).r;
}
float Word(uint i) { return uintBitsToFloat(push.words[i]); }

void main() {
  uint view = push.words[0];
  ivec2 pixel = ivec2(gl_FragCoord.xy);
  float depth = FetchDepth(pixel);
  outOcclusion = vec4(1.0);
  if (depth <= 0.0) return;
  float near = frameData[view * 21u + 12u].z;
  float distance = near / depth;
  if (distance >= Word(14u)) return;
  ivec2 size = ivec2(frameData[view * 21u + 14u].xy);
  float tolerance = Word(4u) * max(1.0, distance * Word(12u));
  float sum = 0.0;
  float weight = 0.0;
  for (int y = -2; y <= 1; ++y) {
    for (int x = -2; x <= 1; ++x) {
      ivec2 p = pixel + ivec2(x, y);
      if (any(lessThan(p, ivec2(0))) || any(greaterThanEqual(p, size))) continue;
      float d = FetchDepth(p);
      if (d <= 0.0) continue;
      float w = max(0.0, 1.0 - abs(near / d - distance) / tolerance);
      sum += FetchRaw(p) * w;
      weight += w;
    }
  }
  // The pixel itself always counts fully, so weight is at least 1.
  outOcclusion = vec4(sum / max(weight, 1e-4));
}
