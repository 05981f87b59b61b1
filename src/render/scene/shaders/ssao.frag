#version 450
// Screen-space ambient occlusion of the main view from the depth and the
// normal targets, written as openness (1 open, 0 closed) into occlusion_raw.
// Each pixel rebuilds its surface point, then looks at a few points of the
// surface around it, on a disc of the world radius projected to the screen:
// a neighbour above the pixel's tangent plane and within the radius hides
// part of the sky in proportion to the cosine of its angle over the plane.
// The sample pattern turns with the pixel over a 4 x 4 tile, which
// ssao_blur.frag averages away.
//
// Words (floats; word 0 the view index):
//   4 strength: the average hidden fraction is scaled by it;
//   5 radius in metres;
//   8 the smallest projected radius in pixels worth sampling;
//   9 directions per pixel; 10 samples along each direction;
//   11 the weight of one direction (1 / directions);
//   12 the cosine bias: a neighbour must rise more than this over the
//      tangent plane to occlude (a flat floor stays open);
//   13 the most occlusion a pixel may take;
//   14 the distance beyond which nothing is occluded;
//   15 1 / the width of the fade before that distance.
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outOcclusion;

// The targets this pass reads, by constant index (see light.frag).
float FetchDepth(ivec2 p) { return texelFetch(sampler2D(frameTextures[HV_SLOT_DEPTH], HV_NEAREST_CLAMP), p, 0).r; }
vec3 FetchNormal(ivec2 p) {
  return texelFetch(sampler2D(frameTextures[HV_SLOT_NORMAL], HV_NEAREST_CLAMP), p, 0).xyz * 2.0 - 1.0;
}
float Word(uint i) { return uintBitsToFloat(push.words[i]); }

void main() {
  uint view = push.words[0];
  ivec2 pixel = ivec2(gl_FragCoord.xy);
  float depth = FetchDepth(pixel);
  outOcclusion = vec4(1.0);
  if (depth <= 0.0) return;  // no surface: the background stays open
  vec4 extent = frameData[view * 21u + 14u];
  vec4 scaleNear = frameData[view * 21u + 12u];
  float distance = scaleNear.z / depth;
  float cutOff = Word(14u);
  if (distance >= cutOff) return;
  float radius = Word(5u);
  // The world radius in pixels at this distance (half the extent spans
  // distance / |P11| metres; P11 is negative when the projection flips y).
  float radiusPixels = radius / (distance * abs(scaleNear.y)) * 0.5 * extent.y;
  if (radiusPixels < Word(8u)) return;
  radiusPixels = min(radiusPixels, 0.25 * extent.y);

  vec3 normal = FetchNormal(pixel);
  if (dot(normal, normal) < 0.01) return;
  normal = normalize(normal);
  vec3 centre = HvWorldAt(view, vec2(pixel) + 0.5, depth);

  // The tile's turn of the pattern and a step offset, from a 4 x 4 order.
  const float kOrder[16] = float[16](0.0, 8.0, 2.0, 10.0, 12.0, 4.0, 14.0, 6.0,
                                     3.0, 11.0, 1.0, 9.0, 15.0, 7.0, 13.0, 5.0);
  float turn = (kOrder[(pixel.y & 3) * 4 + (pixel.x & 3)] + 0.5) / 16.0;
  uint directions = uint(clamp(Word(9u), 1.0, 16.0));
  uint steps = uint(clamp(Word(10u), 1.0, 8.0));
  float bias = Word(12u);
  float hidden = 0.0;
  for (uint d = 0u; d < directions; ++d) {
    float angle = 6.2831853 * (float(d) + turn) / float(directions);
    vec2 dir = vec2(cos(angle), sin(angle));
    float direction = 0.0;
    for (uint s = 0u; s < steps; ++s) {
      // Steps spread over the radius, shifted per pixel so that the tile
      // covers the distances between them.
      float along = (float(s) + fract(turn * 7.0 + 0.5 * float(d))) / float(steps);
      vec2 at = floor(gl_FragCoord.xy + dir * max(1.0, along * radiusPixels)) + 0.5;
      if (any(lessThan(at, vec2(0.0))) || any(greaterThanEqual(at, extent.xy))) continue;
      float sampleDepth = FetchDepth(ivec2(at));
      if (sampleDepth <= 0.0) continue;
      vec3 v = HvWorldAt(view, at, sampleDepth) - centre;
      float length2 = dot(v, v);
      if (length2 < 1e-8) continue;
      float rise = dot(v, normal) * inversesqrt(length2);
      float falloff = max(0.0, 1.0 - length2 / (radius * radius));
      direction = max(direction, max(0.0, rise - bias) * falloff);
    }
    hidden += direction * Word(11u);
  }
  float occlusion = min(Word(13u), Word(4u) * hidden);
  // Fade out towards the cut-off so that no edge shows where it stops.
  occlusion *= clamp((cutOff - distance) * Word(15u), 0.0, 1.0);
  outOcclusion = vec4(1.0 - occlusion);
}
