#version 460
// Path-traced direct light at full size: every light of the frame (at most
// 32) with `samples` shadow rays over its source disc against the light
// occluders of its record's word; pass 1 (reuse) blends each pixel's light
// with its like neighbours. Lights whose path factor is below 0 are left
// out. Written to first image 0, or to image 1 for the reuse pass to read.
// Words: 0 view, 1 lights, 2 frame, 3 pass, 4 pixel scale, 5 history word,
// 6 reuse (above 0: on), 7 fill (1: unshadowed), 8-9 view floats,
// 12 samples, 13 foliage transmission (not read yet: neither the material
// table nor the G-buffer marks a surface as foliage, so there is no leaf to
// let light through from behind). The shadow rays pass the clear texels of
// a base texture, which the G-buffer cuts away, so that a wall seen
// through a label's clear texels is lit.
#define HV_COMPUTE
#include "scene_common.glsl"
#define HV_RT_MATERIALS
#define HV_RT_TEXTURES
#define HV_RT_PATH_LIGHTS
#include "rt_common.glsl"
#include "rt_full_common.glsl"
#include "hv_path_common.glsl"

layout(local_size_x = 8, local_size_y = 8) in;

void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(hvPathFirst[0]);
  if (any(greaterThanEqual(p, size))) return;
  uint view = push.words[0];
  bool reuse = HvPushFloat(6u) > 0.0;
  if (push.words[3] == 1u) {
    HvSurface centre = HvSurfaceAt(view, p);
    vec4 own = imageLoad(hvPathFirst[1], p);
    if (!centre.valid) {
      imageStore(hvPathFirst[0], p, own);
      return;
    }
    int radius = max(1, int(HvPushFloat(4u) * 0.125 + 0.5));
    vec3 sum = own.rgb;
    float weight = 1.0;
    for (int y = -1; y <= 1; ++y) {
      for (int x = -1; x <= 1; ++x) {
        if (x == 0 && y == 0) continue;
        ivec2 q = clamp(p + ivec2(x, y) * radius, ivec2(0), size - 1);
        float w = HvEdgeWeight(centre, HvSurfaceAt(view, q));
        sum += imageLoad(hvPathFirst[1], q).rgb * w;
        weight += w;
      }
    }
    imageStore(hvPathFirst[0], p, vec4(sum / weight, 1.0));
    return;
  }
  vec4 result = vec4(-1.0, 0.0, 0.0, 0.0);
  HvSurface s = HvSurfaceAt(view, p);
  if (s.valid) {
    vec3 origin = s.world + s.normal * (0.004 + length(s.world - HvEye(view)) * 0.0015);
    uint samples = uint(clamp(HvPushFloat(12u), 1.0, 16.0));
    bool fill = HvPushFloat(7u) > 0.5;
    vec3 light = vec3(0.0);
    for (uint i = 0u; i < min(push.words[1], 32u); ++i) {
      if (HvLightField(i, 5u).w < 0.0) continue;
      vec3 l;
      float distance;
      vec3 d = HvLightDiffuse(i, s.world, s.normal, l, distance);
      if (max(d.r, max(d.g, d.b)) <= 0.0) continue;
      float lit = 1.0;
      if (!fill) {
        uint mask = floatBitsToUint(HvLightField(i, 7u).x) & 0xFFu;
        if (mask == 0u) mask = kHvRayOccluder;
        lit = HvTracedVisibility(origin, HvLightField(i, 0u).xyz, HvLightField(i, 1u).w, samples, mask, uvec2(p),
                                 push.words[2]);
      }
      light += d * lit;
    }
    result = vec4(light, 1.0);
  }
  if (reuse) {
    imageStore(hvPathFirst[1], p, result);
  } else {
    imageStore(hvPathFirst[0], p, result);
  }
}
