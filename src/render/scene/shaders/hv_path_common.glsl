// What the path-traced passes share: their fifteen images (bindings 11 and
// 12 of the ray-tracing set) and a path of diffuse bounces.
//
// First list (RGBA32F, full size): 0 direct light (x -1: not yet traced),
// 1 direct light before the reuse pass, 2 the reference's running sum
// (alpha: its samples), 3 spare. Second list (RGBA16F): 0 the full-size
// indirect light left for the upscaler's denoiser, 1 the raw
// indirect light (half size; alpha the nearest hit, -1 none), 2 and 3 its
// two histories (alpha: frames held), 4 the filtered indirect light, 5 and
// 6 the filter's ping-pong (1-6 half size), 7-9 the three layers (alpha:
// the weight the layer replaces), 10 the layer diagnostic view.
//
// The includer defines HV_RT_PATH_LIGHTS and includes scene_common.glsl and
// rt_common.glsl first.
#ifndef HV_PATH_COMMON_GLSL
#define HV_PATH_COMMON_GLSL

#ifndef HV_RT_PATH_LIGHTS
#error "the path tracer's shaders define HV_RT_PATH_LIGHTS before rt_common.glsl"
#endif

layout(set = 2, binding = 11, rgba32f) HV_FRAME_ACCESS uniform image2D hvPathFirst[4];
layout(set = 2, binding = 12, rgba16f) HV_FRAME_ACCESS uniform image2D hvPathSecond[11];

const vec3 kHvPathLuma = vec3(0.2126, 0.7152, 0.0722);
const uint kHvPathMask = 0x84u;  // light occluders and reflection rays

// The light leaving a hit towards the ray, as a sum over the path that
// starts there: up to `bounces` further diffuse bounces, each hit shaded by
// its direct light (shadow rays of `shadowMask`; 0 leaves them unshadowed)
// plus its own light (a glowing screen lights what faces it).
vec3 HvPathFrom(HvHit h, uint bounces, float reach, uint lights, uint shadowMask, uvec2 pixel, uint frame,
                uint stream) {
  vec3 radiance = HvShadeHit(h, lights, 0u, shadowMask) + HvHitOwnLight(h);
  vec3 throughput = h.albedo;
  for (uint b = 0u; b < bounces; ++b) {
    if (max(throughput.r, max(throughput.g, throughput.b)) < 1e-3) break;
    vec3 dir = HvCosineDirection(h.normal, HvRandom2(pixel, frame, stream * 16u + b + 1u));
    h = HvTraceClosest(h.position + h.normal * 0.002, dir, 0.001, reach, kHvPathMask);
    if (!h.hit) break;
    radiance += throughput * (HvShadeHit(h, lights, 0u, shadowMask) + HvHitOwnLight(h));
    throughput *= h.albedo;
  }
  return radiance;
}

// The player's reflection settings. A reflecting surface that faces up (a
// floor) takes the floor strength, any other (an upright pane, a glazed
// front) the glass strength. The softness moves the reflection from the
// sharp layer (0) to the glossy one (1) and widens the glossy layer's
// spread; at one half both layers weigh as first tuned.
float HvReflectionStrength(vec3 normal) {
  vec4 c = HvPathReflectionConstants();
  return max(normal.y >= 0.7 ? c.x : c.z, 0.0);
}
float HvReflectionSoftness() { return clamp(HvPathReflectionConstants().w, 0.0, 1.0); }
// The glossy layer's spread towards the cosine lobe for a surface of
// `reflectivity`: its roughness times twice the softness.
float HvGlossySpread(float reflectivity) {
  return clamp(clamp(1.0 - reflectivity, 0.05, 1.0) * 2.0 * HvReflectionSoftness(), 0.0, 1.0);
}
// The resolve's weights of the sharp and the glossy reflection layer of a
// surface facing `normal`.
vec2 HvReflectionLayerWeights(vec3 normal) {
  float soft = HvReflectionSoftness();
  return vec2(1.0 - soft, soft) * 2.0 * HvReflectionStrength(normal);
}

vec3 HvClampRadiance(vec3 radiance, float clampLuma) {
  float luma = dot(radiance, kHvPathLuma);
  return luma > clampLuma ? radiance * (clampLuma / luma) : radiance;
}

#ifdef HV_RT_FULL_COMMON_GLSL
// The indirect light of texel q of a grid of `grid` texels over the render
// size: `paths` cosine-weighted paths from its surface, each of up to
// `bounces` bounces with its light held under the clamp, averaged. Alpha:
// the nearest first hit, -1 for none (also for a texel without a surface).
// Words: 0 view, 1 lights, 2 frame, 4 reach, 5 bounces, 7 clamp, 8 fill.
vec4 HvIndirectLight(ivec2 q, ivec2 grid, uint paths) {
  uint view = push.words[0];
  HvSurface s = HvSurfaceAt(view, HvRenderPixelOf(q, grid, HvRenderSize()));
  if (!s.valid) return vec4(0.0, 0.0, 0.0, -1.0);
  float reach = max(HvPushFloat(4u), 0.01);
  uint bounces = uint(clamp(HvPushFloat(5u), 1.0, 8.0));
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
  return vec4(sum / float(paths), nearest);
}
#endif

#endif
