#version 460
// The path-traced layers at full size (second images 7-9, word 2 the
// layer): 0 the mirror reflection of a reflective surface, 1 its glossy
// reflection (four rays spread by its roughness), 2 the sky light that
// reaches the surface (the frame's probe blend at the surface times the
// open share of two rays). Layers 0 and 1 need the layer condition (flag 1) and weigh
// the reflected light by the surface's reflectivity, kept in alpha.
// Layer 0 also writes the diagnostic view (image 10): with flag 16 the
// reflection's hit distance, with flag 32 the reflectivity, else zero.
// Words: 0 view, 1 lights, 2 layer, 3 history word, 4 reach, 5 bounces,
// 6 frame (uint), 7 clamp, 11 flags (float), 12-13 layer value,
// 14-15 view floats.
#define HV_COMPUTE
#define HV_RT_MATERIALS
#include "scene_common.glsl"
#define HV_RT_TEXTURES
#define HV_RT_PATH_LIGHTS
#include "rt_common.glsl"
#include "rt_full_common.glsl"
#include "hv_path_common.glsl"

layout(local_size_x = 8, local_size_y = 8) in;

void Store(uint layer, ivec2 p, vec4 v) {
  if (layer == 0u) {
    imageStore(hvPathSecond[7], p, v);
  } else if (layer == 1u) {
    imageStore(hvPathSecond[8], p, v);
  } else {
    imageStore(hvPathSecond[9], p, v);
  }
}

void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(hvPathSecond[7]);
  if (any(greaterThanEqual(p, size))) return;
  uint view = push.words[0];
  uint layer = push.words[2];
  uint frame = push.words[6];
  uint flags = uint(HvPushFloat(11u));
  float reach = max(HvPushFloat(4u), 0.01);
  uint bounces = uint(clamp(HvPushFloat(5u), 1.0, 8.0));
  float clampLuma = max(HvPushFloat(7u), 1e-3);
  HvSurface s = HvSurfaceAt(view, p);
  vec4 result = vec4(0.0);
  float distanceSeen = 0.0;
  float reflectivity = 0.0;
  if (s.valid) {
    vec3 origin = s.world + s.normal * (0.004 + length(s.world - HvEye(view)) * 0.0015);
    vec4 material = texelFetch(sampler2D(frameTextures[HV_SLOT_MATERIAL], HV_NEAREST_CLAMP), p, 0);
    reflectivity = HvReflectivity(material);
    vec3 incoming = normalize(s.world - HvEye(view));
    vec3 mirror = reflect(incoming, s.normal);
    if (layer == 2u) {
      float open = 0.0;
      for (uint i = 0u; i < 2u; ++i) {
        vec3 dir = HvCosineDirection(s.normal, HvRandom2(uvec2(p), frame, 40u + i));
        open += HvOccluded(origin, dir, 0.001, reach, kHvPathMask) ? 0.0 : 0.5;
      }
      // The push carries no probe count: the records' end record stops the blend.
      result = vec4(HvProbeBlendAt(s.world, s.normal, kHvMaxProbes) * open, 0.0);
    } else if ((flags & 1u) != 0u && reflectivity > 0.0) {
      uint rays = layer == 0u ? 1u : 4u;
      float roughness = HvGlossySpread(reflectivity);
      vec3 sum = vec3(0.0);
      for (uint i = 0u; i < rays; ++i) {
        vec3 dir = mirror;
        if (layer == 1u) {
          vec3 spread = HvCosineDirection(mirror, HvRandom2(uvec2(p), frame, 48u + i));
          dir = normalize(mix(mirror, spread, roughness));
        }
        HvHit h = HvTraceClosest(origin, dir, 0.001, reach, kHvRayReflectLayer | kHvRayReflect);
        if (!h.hit) continue;
        if (i == 0u) distanceSeen = h.t;
        sum += HvClampRadiance(HvPathFrom(h, bounces - 1u, reach, push.words[1], kHvRayOccluder, uvec2(p), frame,
                                          8u + i),
                               clampLuma);
      }
      result = vec4(sum / float(rays) * reflectivity * 0.5, reflectivity * 0.5);
    }
  }
  Store(layer, p, result);
  if (layer == 0u) {
    vec4 diagnostic = vec4(0.0);
    if ((flags & 16u) != 0u) diagnostic = vec4(vec3(distanceSeen / reach), 0.0);
    if ((flags & 32u) != 0u) diagnostic = vec4(vec3(reflectivity), 0.0);
    imageStore(hvPathSecond[10], p, diagnostic);
  }
}
