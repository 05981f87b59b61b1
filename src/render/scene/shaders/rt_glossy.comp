#version 460
// The Full tier's glossy reflections on its grid (image 12): the view ray
// mirrored about each texel's surface, spread over a cone by the surface's
// roughness (the material target's first channel) scaled by word 6,
// traced up to the length of word 4 against the occluders and reflection
// casters and shaded as the bounce light shades its hits. Each sample is
// clamped to the luminance of word 5; word 7 (1: the local reflections are
// on) lets a reflecting surface (the ray-traced reflections' rule) keep its
// mirror direction. Alpha: the hit distance, -1 for none.
#define HV_COMPUTE
#define HV_RT_FULL_IMAGES
#define HV_RT_FULL_BUFFER
#define HV_RT_MATERIALS
#include "scene_common.glsl"
#define HV_RT_TEXTURES
#include "rt_common.glsl"
#include "rt_full_common.glsl"

layout(local_size_x = 8, local_size_y = 8) in;

void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 grid = imageSize(HV_FULL(12));
  if (any(greaterThanEqual(q, grid))) return;
  uint view = push.words[0];
  ivec2 p = HvRenderPixelOf(q, grid, HvRenderSize());
  HvSurface s = HvSurfaceAt(view, p);
  if (!s.valid) {
    imageStore(HV_FULL(12), q, vec4(0.0, 0.0, 0.0, -1.0));
    return;
  }
  vec4 material = texelFetch(sampler2D(frameTextures[HV_SLOT_MATERIAL], HV_NEAREST_CLAMP), p, 0);
  float roughness = clamp(material.r * HvPushFloat(6u), 0.0, 1.0);
  if (HvPushFloat(7u) > 0.5 && HvReflectivity(material) > 0.5) roughness = 0.0;
  vec3 eye = HvEye(view);
  vec3 mirror = reflect(normalize(s.world - eye), s.normal);
  vec3 dir = mirror;
  if (roughness > 0.0) {
    vec3 t, b;
    HvBasis(mirror, t, b);
    vec2 u = HvRandom2(uvec2(q), push.words[2], 7u);
    float r = roughness * roughness * sqrt(u.x);
    float phi = 6.2831853 * u.y;
    dir = normalize(mirror + (t * cos(phi) + b * sin(phi)) * r);
    if (dot(dir, s.normal) <= 0.0) dir = mirror;
  }
  vec3 origin = s.world + s.normal * (0.004 + length(s.world - eye) * 0.0015);
  HvHit h = HvTraceClosest(origin, dir, 0.001, max(HvPushFloat(4u), 0.01), kHvRayOccluder | kHvRayReflect);
  if (!h.hit) {
    imageStore(HV_FULL(12), q, vec4(0.0, 0.0, 0.0, -1.0));
    return;
  }
  vec3 radiance = HvShadeHit(h, push.words[1], push.words[3], kHvRayOccluder);
  float clampLuma = HvPushFloat(5u) > 0.0 ? HvPushFloat(5u) : 1e9;
  float luma = dot(radiance, kHvLuma);
  if (luma > clampLuma) radiance *= clampLuma / luma;
  imageStore(HV_FULL(12), q, vec4(radiance, h.t));
}
