// The four guides the upscaler's denoiser reads beside the noisy light,
// drawn full screen at the render size:
//   0 diffuse albedo: the G-buffer's albedo (alpha 1)
//   1 specular albedo: the surface's reflectance at normal incidence (at
//     least 0.04, raised by `reflectance`); with word 1 = 1 (DLSS) taken
//     through the split-sum estimate of the view angle and roughness
//   2 normal (world space, unit) with the roughness (1 - reflectivity)
//   3 the specular hit distance: the mirror ray's distance to the nearest
//     reflector or occluder, 0 where it meets nothing within reach
// Pixels without a surface get zeros. Words: 0 view, 1 DLSS.
//
// The includer includes scene_common.glsl and rt_common.glsl (with
// HV_RT_MATERIALS) first.
#ifndef HV_RR_GUIDES_COMMON_GLSL
#define HV_RR_GUIDES_COMMON_GLSL

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outDiffuseAlbedo;
layout(location = 1) out vec4 outSpecularAlbedo;
layout(location = 2) out vec4 outNormalRoughness;
layout(location = 3) out vec4 outHitDistance;

const float kHvGuideReach = 1000.0;
const uint kHvGuideMask = kHvRayShadowCamera | kHvRayReflect | kHvRayOccluder;

// An analytic fit of the split-sum environment term (scale, bias) for a
// view angle and roughness.
vec2 HvEnvironmentTerm(float nv, float roughness) {
  const vec4 c0 = vec4(-1.0, -0.0275, -0.572, 0.022);
  const vec4 c1 = vec4(1.0, 0.0425, 1.04, -0.04);
  vec4 r = roughness * c0 + c1;
  float a004 = min(r.x * r.x, exp2(-9.28 * nv)) * r.x + r.y;
  return vec2(-1.04, 1.04) * a004 + r.zw;
}

// Writes the four guides of pixel p; `reflectance` raises the specular
// albedo where another pass knows the surface reflects more.
void HvWriteGuides(ivec2 p, float reflectance) {
  outDiffuseAlbedo = vec4(0.0);
  outSpecularAlbedo = vec4(0.0);
  outNormalRoughness = vec4(0.0);
  outHitDistance = vec4(0.0);
  float depth = HvDepthAt(p);
  if (depth <= 0.0) return;
  uint view = push.words[0];
  vec4 albedo = texelFetch(sampler2D(frameTextures[HV_SLOT_ALBEDO], HV_NEAREST_CLAMP), p, 0);
  vec4 material = texelFetch(sampler2D(frameTextures[HV_SLOT_MATERIAL], HV_NEAREST_CLAMP), p, 0);
  vec3 normal = HvNormalAt(p);
  float reflectivity = HvReflectivity(material);
  float roughness = 1.0 - reflectivity;
  vec3 world = HvWorldAt(view, vec2(p) + 0.5, depth);
  vec3 toEye = normalize(HvEye(view) - world);
  vec3 f0 = vec3(clamp(max(max(0.04, reflectivity), reflectance), 0.0, 1.0));
  vec3 specular = f0;
  if (push.words[1] == 1u) {
    vec2 ab = HvEnvironmentTerm(clamp(dot(normal, toEye), 0.0, 1.0), roughness);
    specular = f0 * ab.x + ab.y;
  }
  outDiffuseAlbedo = vec4(albedo.rgb, 1.0);
  outSpecularAlbedo = vec4(clamp(specular, 0.0, 1.0), 1.0);
  outNormalRoughness = vec4(normal, roughness);
  // Lifted off the surface by its depth's precision; the distance is
  // measured from the surface itself.
  vec3 origin = world + normal * (0.004 + length(world - HvEye(view)) * 0.0015);
  HvHit h = HvTraceClosest(origin, reflect(-toEye, normal), 0.001, kHvGuideReach, kHvGuideMask);
  outHitDistance = vec4(h.hit ? length(h.position - world) : 0.0, 0.0, 0.0, 0.0);
}

#endif
