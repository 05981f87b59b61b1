#version 460
// The Full tier's bounce light on its grid (image 7): from each texel's
// surface two cosine-weighted rays of the block's length (word 4) against
// the light occluders; a hit sends back its albedo times its direct light
// (the culled lights of word 1 by their bounce strength, with shadow rays, and the first probe's
// ambient when word 3 counts any). Each sample is clamped to the
// luminance of word 5. Alpha: the nearest hit's distance, -1 for none.
// Word 6 above 0 writes the first ray's hit albedo instead (a debug view).
#define HV_COMPUTE
#define HV_RT_FULL_IMAGES
#define HV_RT_FULL_BUFFER
#include "scene_common.glsl"
#define HV_RT_MATERIALS
#define HV_RT_TEXTURES
#include "rt_common.glsl"
#include "rt_full_common.glsl"

layout(local_size_x = 8, local_size_y = 8) in;

const uint kRays = 2u;

void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 grid = imageSize(HV_FULL(7));
  if (any(greaterThanEqual(q, grid))) return;
  uint view = push.words[0];
  HvSurface s = HvSurfaceAt(view, HvRenderPixelOf(q, grid, HvRenderSize()));
  if (!s.valid) {
    imageStore(HV_FULL(7), q, vec4(0.0, 0.0, 0.0, -1.0));
    return;
  }
  float reach = max(HvPushFloat(4u), 0.01);
  float clampLuma = HvPushFloat(5u) > 0.0 ? HvPushFloat(5u) : 1e9;
  vec3 origin = s.world + s.normal * (0.004 + length(s.world - HvEye(view)) * 0.0015);
  vec3 sum = vec3(0.0);
  float nearest = -1.0;
  for (uint i = 0u; i < kRays; ++i) {
    vec3 dir = HvCosineDirection(s.normal, HvRandom2(uvec2(q), push.words[2], i));
    HvHit h = HvTraceClosest(origin, dir, 0.001, reach, kHvRayOccluder | kHvRayReflect);
    if (!h.hit) continue;
    nearest = nearest < 0.0 ? h.t : min(nearest, h.t);
    vec3 radiance = HvShadeHit(h, push.words[1], push.words[3], kHvRayOccluder);
    if (HvPushFloat(6u) > 0.0 && i == 0u) radiance = h.albedo;
    float luma = dot(radiance, kHvLuma);
    if (luma > clampLuma) radiance *= clampLuma / luma;
    sum += radiance;
  }
  imageStore(HV_FULL(7), q, vec4(sum / float(kRays), nearest));
}
