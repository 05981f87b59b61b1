#version 460
// Path-traced indirect light at half size (second image 1): per texel two
// cosine-weighted paths of up to `bounces` bounces from its surface, each
// hit lit by the frame's lights with shadow rays (none with fill), each
// path's light held under the radiance clamp. Alpha: the nearest first
// hit, -1 for none.
// Words: 0 view, 1 lights, 2 frame, 4 reach, 5 bounces, 6 paths, 7 clamp,
// 8 fill.
#define HV_COMPUTE
#include "scene_common.glsl"
#include "rt_common.glsl"
#include "rt_full_common.glsl"
#include "hv_path_common.glsl"

layout(local_size_x = 8, local_size_y = 8) in;

void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 grid = imageSize(hvPathSecond[1]);
  if (any(greaterThanEqual(q, grid))) return;
  uint view = push.words[0];
  HvSurface s = HvSurfaceAt(view, HvRenderPixelOf(q, grid, HvRenderSize()));
  if (!s.valid) {
    imageStore(hvPathSecond[1], q, vec4(0.0, 0.0, 0.0, -1.0));
    return;
  }
  float reach = max(HvPushFloat(4u), 0.01);
  uint bounces = uint(clamp(HvPushFloat(5u), 1.0, 8.0));
  uint paths = uint(clamp(HvPushFloat(6u), 1.0, 8.0));
  float clampLuma = max(HvPushFloat(7u), 1e-3);
  uint shadowMask = HvPushFloat(8u) > 0.5 ? 0u : kHvRayOccluder;
  vec3 origin = s.world + s.normal * (0.004 + length(s.world - HvEye(view)) * 0.0015);
  vec3 sum = vec3(0.0);
  float nearest = -1.0;
  for (uint i = 0u; i < paths; ++i) {
    vec3 dir = HvCosineDirection(s.normal, HvRandom2(uvec2(q), push.words[2], i * 16u));
    HvHit h = HvTraceClosest(origin, dir, 0.001, reach, kHvPathMask);
    if (!h.hit) continue;
    nearest = nearest < 0.0 ? h.t : min(nearest, h.t);
    sum += HvClampRadiance(HvPathFrom(h, bounces - 1u, reach, push.words[1], shadowMask, uvec2(q), push.words[2], i),
                           clampLuma);
  }
  imageStore(hvPathSecond[1], q, vec4(sum / float(paths), nearest));
}
