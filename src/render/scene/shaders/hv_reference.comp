#version 460
// The path-traced reference at full size: `spp` camera rays per pixel,
// jittered over the pixel, each followed over up to `bounces` diffuse
// bounces with every hit lit by the frame's lights and shadow rays and
// glowing with its own light (the first hit's is the shown surface's); the
// samples are summed into first image 2 (alpha: samples), started again
// when word 3 is 1. Debug view (word 7): 1 the first hit's albedo, 2 its
// normal, 3 its distance over the reach.
// Words: 0 view, 1 lights, 2 frame, 3 reset, 4 spp, 5 bounces, 6 reach,
// 7 debug, 11 layer condition, 12-13 layer value.
#define HV_COMPUTE
#include "scene_common.glsl"
#define HV_RT_MATERIALS
#define HV_RT_TEXTURES
#define HV_RT_PATH_LIGHTS
#include "rt_common.glsl"
#include "hv_path_common.glsl"

layout(local_size_x = 8, local_size_y = 8) in;

void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(hvPathFirst[2]);
  if (any(greaterThanEqual(p, size))) return;
  uint view = push.words[0];
  uint frame = push.words[2];
  uint spp = uint(clamp(HvPushFloat(4u), 1.0, 64.0));
  uint bounces = uint(clamp(HvPushFloat(5u), 0.0, 16.0));
  float reach = max(HvPushFloat(6u), 0.01);
  uint debugView = uint(HvPushFloat(7u));
  vec3 eye = HvEye(view);
  vec3 sum = vec3(0.0);
  for (uint i = 0u; i < spp; ++i) {
    vec2 jitter = HvRandom2(uvec2(p), frame, 60u + i);
    vec3 dir = normalize(HvWorldAt(view, vec2(p) + jitter, 1.0) - eye);
    HvHit h = HvTraceClosest(eye, dir, 0.0, reach, kHvPathMask | kHvRayShadowCamera);
    if (!h.hit) continue;
    if (debugView == 1u) {
      sum += h.albedo;
    } else if (debugView == 2u) {
      sum += h.normal * 0.5 + 0.5;
    } else if (debugView == 3u) {
      sum += vec3(h.t / reach);
    } else {
      sum += HvPathFrom(h, bounces, reach, push.words[1], kHvRayOccluder, uvec2(p), frame, 4u + i * 3u);
    }
  }
  vec4 held = push.words[3] == 1u ? vec4(0.0) : imageLoad(hvPathFirst[2], p);
  imageStore(hvPathFirst[2], p, vec4(held.rgb + sum, held.a + float(spp)));
}
