#version 460
// Ray-traced ambient occlusion, one pixel per invocation: cosine-weighted
// rays of the reach from the surface against the occlusion casters; a hit
// at distance t occludes by 1 - t / reach. Writes the frame's raw
// openness (1: open) into occlusion image 0.
// Words: 0 view, 1 frame counter, 2 rays, 4 reach (float).
#define HV_COMPUTE
#define HV_RT_AO_IMAGES
#include "scene_common.glsl"
#include "rt_common.glsl"

layout(local_size_x = 8, local_size_y = 8) in;

void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(hvAoRaw);
  if (any(greaterThanEqual(p, size))) return;
  float depth = HvDepthAt(p);
  if (depth <= 0.0) {
    imageStore(hvAoRaw, p, vec4(1.0));
    return;
  }
  uint view = push.words[0];
  uint frame = push.words[1];
  uint rays = clamp(push.words[2], 1u, 64u);
  float reach = max(HvPushFloat(4u), 0.01);
  vec3 world = HvWorldAt(view, vec2(p) + 0.5, depth);
  vec3 normal = HvNormalAt(p);
  vec3 origin = world + normal * (0.004 + length(world - HvEye(view)) * 0.0015);
  float occlusion = 0.0;
  for (uint i = 0u; i < rays; ++i) {
    vec3 dir = HvCosineDirection(normal, HvRandom2(uvec2(p), frame, i));
    HvHit h = HvTraceClosest(origin, dir, 0.001, reach, kHvRayOcclusion);
    if (h.hit) occlusion += 1.0 - h.t / reach;
  }
  imageStore(hvAoRaw, p, vec4(1.0 - occlusion / float(rays)));
}
