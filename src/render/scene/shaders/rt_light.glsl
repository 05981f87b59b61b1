// The light volumes of the ray-traced light pipelines: the pixel's surface
// and one light's unshadowed diffuse light, its traced shadow from the
// light record's shadow word, its atlas shadow as the plain light pass
// takes it, and the short contact rays.
//
// Push words: 0 view, 1 light record, 2 shadow flag, 4 contact reach
// (float, 0: none), 5 contact legacy (float), 6 contact ray count (float),
// 7 the Full tier's normal offset of shadow rays per metre of distance
// (float, 0: the default).
#ifndef HV_RT_LIGHT_GLSL
#define HV_RT_LIGHT_GLSL

struct HvLitPixel {
  bool valid;
  vec3 world;
  vec3 normal;
  vec3 diffuse;  // unshadowed
  vec3 toLight;
  float distance;
};

HvLitPixel HvLightPixel(uint view, uint record) {
  HvLitPixel p;
  p.valid = false;
  p.diffuse = vec3(0.0);
  ivec2 pixel = ivec2(gl_FragCoord.xy);
  float depth = HvDepthAt(pixel);
  if (depth <= 0.0) return p;
  p.valid = true;
  p.world = HvWorldAt(view, vec2(pixel) + 0.5, depth);
  p.normal = HvNormalAt(pixel);
  p.diffuse = HvLightDiffuse(record, p.world, p.normal, p.toLight, p.distance);
  return p;
}

// The shadow word of a light record: at least 0 when the light is traced.
int HvShadowWord(uint record) { return floatBitsToInt(HvLightField(record, 7u).x); }

// Where a surface's shadow rays start: off the surface along its normal,
// 4 mm and `slope` (0: 0.0015) per metre of the camera's distance, as the
// rebuilt position's error grows with the distance.
vec3 HvRayOrigin(HvLitPixel p, uint view, float slope) {
  float far = length(p.world - HvEye(view));
  return p.world + p.normal * (0.004 + far * (slope > 0.0 ? slope : 0.0015));
}

// The traced shadow of a light: 1 lit, 0 in shadow. The word's low byte is
// the ray mask; bits 17-19 ask for a soft shadow (4, 8 or 16 rays over the
// light's source disc, at least 0.25 units across).
float HvTracedShadow(HvLitPixel p, uint view, uint record, int word, float slope) {
  uint bits = uint(word);
  uint mask = bits & 0xFFu;
  if (mask == 0u) mask = kHvRayShadowCamera;
  uint soft = (bits >> 17u) & 7u;
  uint rays = (soft & 4u) != 0u ? 16u : (soft & 2u) != 0u ? 8u : soft != 0u ? 4u : 1u;
  float radius = soft != 0u ? max(HvLightField(record, 1u).w, 0.25) : 0.0;
  return HvTracedVisibility(HvRayOrigin(p, view, slope), HvLightField(record, 0u).xyz, radius, rays, mask,
                            uvec2(gl_FragCoord.xy), 0u);
}

// The contact shadow: rays of the contact reach towards the light (spread
// over a small cone when more than one), against the contact casters.
// Legacy contact rays start at the surface itself, without the offset.
float HvContactShadow(HvLitPixel p, uint view, float reach, float legacy, float rayCount) {
  if (reach <= 0.0) return 1.0;
  uint rays = uint(clamp(rayCount, 1.0, 8.0));
  vec3 origin = legacy > 0.5 ? p.world + p.normal * 0.001 : HvRayOrigin(p, view, 0.0);
  float length = min(reach, p.distance - 0.01);
  if (rays == 1u) return HvOccluded(origin, p.toLight, 0.0005, length, kHvRayContact) ? 0.0 : 1.0;
  vec3 t, b;
  HvBasis(p.toLight, t, b);
  float lit = 0.0;
  for (uint i = 0u; i < rays; ++i) {
    float phi = 6.2831853 * float(i) / float(rays);
    vec3 d = normalize(p.toLight + (t * cos(phi) + b * sin(phi)) * 0.05);
    lit += HvOccluded(origin, d, 0.0005, length, kHvRayContact) ? 0.0 : 1.0;
  }
  return lit / float(rays);
}

// A shadowed spot light's atlas tile, as the plain light pass reads it.
float HvAtlasShadow(uint record, vec3 world) {
  if (HvLightField(record, 0u).w <= 0.5) return 1.0;
  mat4 shadowMatrix = mat4(HvLightField(record, 13u), HvLightField(record, 14u), HvLightField(record, 15u),
                           HvLightField(record, 16u));
  vec4 clip = shadowMatrix * vec4(world, 1.0);
  if (clip.w <= 0.0) return 1.0;
  vec3 q = clip.xyz / clip.w;
  vec2 uv = q.xy * 0.5 + 0.5;
  if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0)))) return 1.0;
  vec4 rect = HvLightField(record, 8u);
  float stored =
      textureLod(sampler2D(frameTextures[HV_SLOT_SHADOW_ATLAS], HV_NEAREST_CLAMP), rect.xy + uv * rect.zw, 0.0).r;
  return q.z + 0.0005 >= stored ? 1.0 : 0.0;
}

#endif
