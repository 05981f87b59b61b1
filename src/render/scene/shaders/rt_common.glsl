// What the ray-traced passes share: the ray-tracing set (set 2), the
// surface of a pixel rebuilt from the G-buffer, the light records, ray
// queries against the frame's top-level structure and the shading of a hit.
//
// The includer includes scene_common.glsl first and defines, before this
// file, the set-2 images it touches (an image of the set that a shader
// declares must hold a view whenever it runs):
//   HV_RT_AO_IMAGES    bindings 3-7, the five ambient occlusion images
//   HV_RT_FULL_IMAGES  bindings 9 and 10, the Full tier's seventeen images
//   HV_RT_FULL_BUFFER  binding 8, the Full tier's per-light words
//   HV_RT_PATH_LIGHTS  the path tracer's lights: a light whose path factor
//                      (its record's shadow cone w) is below 0, excluded
//                      from the camera view or of a REFLECT tag, lights no
//                      hit, as it lights no surface of the direct light
//   HV_RT_MATERIALS    the material table of set 0 (binding 1)
//   HV_RT_TEXTURES     with HV_RT_MATERIALS: the texture array and sampler of
//                      set 0, so that traced hits take their base texture;
//                      the pipeline sets specialization constant 0 (the
//                      array's size)
//   HV_RT_CONSTANT_INDEX  with HV_RT_TEXTURES: the build's second compile of
//                      the shader, for devices without descriptor indexing;
//                      a hit reaches its texture through the constant-index
//                      slot switch, and the module declares no non-uniform
//                      indexing (which such a device refuses)
// Rays use the instance masks of the instance lists; every candidate of a
// non-opaque instance is taken as a hit but for the effects instance's.
// Storage images and buffers are read-only outside compute shaders.
#ifndef HV_RT_COMMON_GLSL
#define HV_RT_COMMON_GLSL

#extension GL_EXT_ray_query : require
#extension GL_EXT_buffer_reference : require
#extension GL_EXT_buffer_reference_uvec2 : require

#include "probe_blend.glsl"

layout(set = 2, binding = 0) uniform accelerationStructureEXT hvTlas;

// The 32-byte record beside each top-level instance (its custom index).
struct HvRtRecord {
  uvec2 vertices;  // device address of 88-byte vertices
  uvec2 indices;   // device address of 32-bit indices
  uint firstIndex;
  uint vertexOffset;
  uint material;  // the index (bits 0-23) and the draw's own light (24-31, level x 255)
  uint flags;
};
layout(set = 2, binding = 1, std430) readonly buffer HvRtRecords { HvRtRecord hvRtRecords[]; };

layout(buffer_reference, std430, buffer_reference_align = 4) readonly buffer HvRtWords { uint w[]; };

#ifdef HV_RT_AO_IMAGES
layout(set = 2, binding = 3, r32f) HV_FRAME_ACCESS uniform image2D hvAoRaw;
layout(set = 2, binding = 4, rgba16f) HV_FRAME_ACCESS uniform image2D hvAoHistoryA;
layout(set = 2, binding = 5, rgba16f) HV_FRAME_ACCESS uniform image2D hvAoHistoryB;
layout(set = 2, binding = 6, r32f) HV_FRAME_ACCESS uniform image2D hvAoBlur;
layout(set = 2, binding = 7, r32f) HV_FRAME_ACCESS uniform image2D hvAoFinal;
#endif

#ifdef HV_RT_FULL_IMAGES
// Images 0-3 and 6-16 of the Full tier (elements 0-3 and 4-14), and its
// images 4 and 5.
layout(set = 2, binding = 9, rgba16f) HV_FRAME_ACCESS uniform image2D hvFullImages[15];
layout(set = 2, binding = 10, r32f) HV_FRAME_ACCESS uniform image2D hvFullScalars[2];
// Image n of the seventeen, n not 4 or 5, as its element of binding 9.
#define HV_FULL(n) hvFullImages[(n) < 4 ? (n) : (n) - 2]
#endif

#ifdef HV_RT_FULL_BUFFER
layout(set = 2, binding = 8, std430) HV_FRAME_ACCESS buffer HvFullTierWords { uint hvFullWords[1024]; };
#endif

#ifdef HV_RT_MATERIALS
// The 96-byte record of the material table: words 0-3 textures and flags;
// floats 14 (roughness of the incidence response) and on.
struct HvRtMaterial {
  uvec4 textures;  // base, normal, specular, flags
  uvec4 more;
  vec4 colour;
  vec4 factors;  // flag-0 unit, self intensity, incidence roughness, self extra
  vec4 parameterIndices;
  vec4 extra;
};
layout(std430, set = 0, binding = 1) readonly buffer HvRtMaterials { HvRtMaterial hvRtMaterials[]; };

// How much of the mirrored scene a G-buffer pixel shows: the material
// target's second channel, which the G-buffer pass fills from the draw's
// whole material record (one minus the incidence roughness of a material
// with an incidence colour). The third channel holds only the low eight
// bits of the material index, too few to name a record.
float HvReflectivity(vec4 gbufferMaterial) { return clamp(gbufferMaterial.g, 0.0, 1.0); }

#ifdef HV_RT_TEXTURES
#ifndef HV_RT_CONSTANT_INDEX
#extension GL_EXT_nonuniform_qualifier : require
#endif
layout(constant_id = 0) const uint kHvRtTextureCount = 1;
layout(set = 0, binding = 0) uniform texture2D hvRtTextures[kHvRtTextureCount];
layout(set = 0, binding = 3) uniform sampler hvRtSampler;

#ifdef HV_RT_CONSTANT_INDEX
// The slot switch of texture_slots.glsl over this array: every case reaches
// its element by a constant index, so divergent slots are fine.
#undef HV_SLOT_TEXTURES
#undef HV_SLOT_COUNT
#define HV_SLOT_TEXTURES hvRtTextures
#define HV_SLOT_COUNT kHvRtTextureCount
vec4 HvRtSlotSampleLod(uint slot, sampler hvSlotSampler, vec2 hvSlotUv, float hvSlotLod) {
  HV_SLOT_SWITCH(slot, HV_SLOT_SAMPLE_LOD_EXPR)
}
#endif

// The base texture of `material` at `uv`, opaque white when it has none
// (or, on a device without descriptor indexing, one past the slot switch's
// reach). Its finest level: a ray has no screen-space derivatives.
vec4 HvHitBaseTexel(uint material, vec2 uv) {
  if (material >= uint(hvRtMaterials.length())) return vec4(1.0);
  uint slot = hvRtMaterials[material].textures.x;
  if (slot == 0u || slot >= kHvRtTextureCount) return vec4(1.0);
#ifdef HV_RT_CONSTANT_INDEX
  if (slot >= HV_SLOT_MAX) return vec4(1.0);
  return HvRtSlotSampleLod(slot, hvRtSampler, uv, 0.0);
#else
  return textureLod(sampler2D(hvRtTextures[nonuniformEXT(slot)], hvRtSampler), uv, 0.0);
#endif
}
vec3 HvHitBase(uint material, vec2 uv) { return HvHitBaseTexel(material, uv).rgb; }
#endif
#endif

const uint kHvRayShadowCamera = 0x01u;
const uint kHvRayReflect = 0x04u;
const uint kHvRayOcclusion = 0x08u;
const uint kHvRayContact = 0x10u;
const uint kHvRayReflectLayer = 0x40u;
const uint kHvRayOccluder = 0x80u;
const uint kHvEffectsFlags = 2048u;

const uint kHvLightRecords = 21504u / 16u;

vec4 HvLightField(uint record, uint field) { return frameData[kHvLightRecords + record * 21u + field]; }
float HvPushFloat(uint i) { return uintBitsToFloat(push.words[i]); }

// ------------------------------------------------------------ the surface

float HvDepthAt(ivec2 p) { return texelFetch(sampler2D(frameTextures[HV_SLOT_DEPTH], HV_NEAREST_CLAMP), p, 0).r; }
vec3 HvNormalAt(ivec2 p) {
  vec3 n = texelFetch(sampler2D(frameTextures[HV_SLOT_NORMAL], HV_NEAREST_CLAMP), p, 0).xyz * 2.0 - 1.0;
  float len = length(n);
  return len > 1e-4 ? n / len : vec3(0.0, 1.0, 0.0);
}
ivec2 HvRenderSize() { return textureSize(sampler2D(frameTextures[HV_SLOT_DEPTH], HV_NEAREST_CLAMP), 0); }

vec3 HvEye(uint view) { return frameData[view * 21u + 15u].xyz; }

// ---------------------------------------------------------------- noise

// A hash of three words: the same pixel, frame and sample give the same
// number on every run and every thread count.
uint HvHash(uvec3 v) {
  v = v * 1664525u + 1013904223u;
  v.x += v.y * v.z;
  v.y += v.z * v.x;
  v.z += v.x * v.y;
  v ^= v >> 16u;
  v.x += v.y * v.z;
  v.y += v.z * v.x;
  v.z += v.x * v.y;
  return v.x ^ v.y ^ v.z;
}
vec2 HvRandom2(uvec2 pixel, uint frame, uint i) {
  uint a = HvHash(uvec3(pixel, frame * 64u + i));
  uint b = HvHash(uvec3(a, pixel.y ^ 0x9e3779b9u, i));
  return vec2(a >> 8u, b >> 8u) * (1.0 / 16777216.0);
}

// Two unit vectors that complete n to a basis.
void HvBasis(vec3 n, out vec3 t, out vec3 b) {
  vec3 a = abs(n.y) < 0.95 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);
  t = normalize(cross(a, n));
  b = cross(n, t);
}
// A cosine-weighted direction of the hemisphere around n.
vec3 HvCosineDirection(vec3 n, vec2 u) {
  vec3 t, b;
  HvBasis(n, t, b);
  float r = sqrt(u.x);
  float phi = 6.2831853 * u.y;
  return normalize(t * (r * cos(phi)) + b * (r * sin(phi)) + n * sqrt(max(0.0, 1.0 - u.x)));
}

// ---------------------------------------------------------------- rays

// A candidate of a non-opaque instance counts unless it is the effects
// instance's.
#define HV_CANDIDATE_COUNTS(q) \
  (hvRtRecords[uint(rayQueryGetIntersectionInstanceCustomIndexEXT(q, false))].flags != kHvEffectsFlags)

vec3 HvVertexVec3(HvRtWords words, uint vertex, uint word) {
  uint base = vertex * 22u + word;
  return vec3(uintBitsToFloat(words.w[base]), uintBitsToFloat(words.w[base + 1u]), uintBitsToFloat(words.w[base + 2u]));
}

#ifdef HV_RT_TEXTURES
// Whether a candidate triangle hit blocks a shadow ray: not where its base
// texture is clear (alpha below one half), which the G-buffer cuts away
// too, so that the wall seen through a label's clear texels is lit.
bool HvCandidateSolid(rayQueryEXT q) {
  HvRtRecord r = hvRtRecords[uint(rayQueryGetIntersectionInstanceCustomIndexEXT(q, false))];
  if (r.flags == kHvEffectsFlags) return false;
  uint material = r.material & 0xFFFFFFu;
  if (material >= uint(hvRtMaterials.length()) || hvRtMaterials[material].textures.x == 0u) return true;
  uint primitive = uint(rayQueryGetIntersectionPrimitiveIndexEXT(q, false));
  vec2 bary = rayQueryGetIntersectionBarycentricsEXT(q, false);
  vec3 weights = vec3(1.0 - bary.x - bary.y, bary.x, bary.y);
  HvRtWords indices = HvRtWords(r.indices);
  HvRtWords vertices = HvRtWords(r.vertices);
  vec2 uv = vec2(0.0);
  for (uint j = 0u; j < 3u; ++j) {
    uint v = indices.w[r.firstIndex + primitive * 3u + j] + r.vertexOffset;
    uv += vec2(uintBitsToFloat(vertices.w[v * 22u + 10u]), uintBitsToFloat(vertices.w[v * 22u + 11u])) * weights[j];
  }
  return HvHitBaseTexel(material, uv).a >= 0.5;
}
#endif

// Whether anything of `mask` lies on the segment origin + t dir, t in
// (tMin, tMax). With the base textures at hand every triangle is tested as
// a candidate, and a texel that the G-buffer cuts away lets the ray through.
bool HvOccluded(vec3 origin, vec3 dir, float tMin, float tMax, uint mask) {
  if (tMax <= tMin) return false;
  rayQueryEXT q;
#ifdef HV_RT_TEXTURES
  rayQueryInitializeEXT(q, hvTlas, gl_RayFlagsTerminateOnFirstHitEXT | gl_RayFlagsNoOpaqueEXT, mask & 0xFFu, origin,
                        tMin, dir, tMax);
  while (rayQueryProceedEXT(q)) {
    if (rayQueryGetIntersectionTypeEXT(q, false) == gl_RayQueryCandidateIntersectionTriangleEXT &&
        HvCandidateSolid(q)) {
      rayQueryConfirmIntersectionEXT(q);
    }
  }
#else
  rayQueryInitializeEXT(q, hvTlas, gl_RayFlagsTerminateOnFirstHitEXT, mask & 0xFFu, origin, tMin, dir, tMax);
  while (rayQueryProceedEXT(q)) {
    if (rayQueryGetIntersectionTypeEXT(q, false) == gl_RayQueryCandidateIntersectionTriangleEXT &&
        HV_CANDIDATE_COUNTS(q)) {
      rayQueryConfirmIntersectionEXT(q);
    }
  }
#endif
  return rayQueryGetIntersectionTypeEXT(q, true) != gl_RayQueryCommittedIntersectionNoneEXT;
}

struct HvHit {
  bool hit;
  float t;
  vec3 position;
  vec3 normal;  // facing the ray's origin
  vec3 albedo;  // vertex colour times the instance's tint (and, with
                // HV_RT_TEXTURES, the material's base texture)
  float ownLight;  // the draw's own-light level, 0 to 1, as the G-buffer keeps it
};

float HvTintChannel(uint flags, uint shift) {
  int t = int((flags >> shift) & 63u);
  if (t >= 32) t -= 64;
  return float(t + 32) / 32.0;
}

// The nearest hit of `mask` on origin + t dir, t in (tMin, tMax).
HvHit HvTraceClosest(vec3 origin, vec3 dir, float tMin, float tMax, uint mask) {
  HvHit h;
  h.hit = false;
  h.t = tMax;
  h.position = origin + dir * tMax;
  h.normal = -dir;
  h.albedo = vec3(0.0);
  h.ownLight = 0.0;
  rayQueryEXT q;
  rayQueryInitializeEXT(q, hvTlas, gl_RayFlagsNoneEXT, mask & 0xFFu, origin, tMin, dir, tMax);
  while (rayQueryProceedEXT(q)) {
    if (rayQueryGetIntersectionTypeEXT(q, false) == gl_RayQueryCandidateIntersectionTriangleEXT &&
        HV_CANDIDATE_COUNTS(q)) {
      rayQueryConfirmIntersectionEXT(q);
    }
  }
  if (rayQueryGetIntersectionTypeEXT(q, true) == gl_RayQueryCommittedIntersectionNoneEXT) return h;
  h.hit = true;
  h.t = rayQueryGetIntersectionTEXT(q, true);
  h.position = origin + dir * h.t;
  HvRtRecord r = hvRtRecords[uint(rayQueryGetIntersectionInstanceCustomIndexEXT(q, true))];
  uint primitive = uint(rayQueryGetIntersectionPrimitiveIndexEXT(q, true));
  vec2 bary = rayQueryGetIntersectionBarycentricsEXT(q, true);
  vec3 weights = vec3(1.0 - bary.x - bary.y, bary.x, bary.y);
  HvRtWords indices = HvRtWords(r.indices);
  HvRtWords vertices = HvRtWords(r.vertices);
  vec3 normal = vec3(0.0);
  vec3 colour = vec3(0.0);
  vec2 uv = vec2(0.0);
  for (uint j = 0u; j < 3u; ++j) {
    uint v = indices.w[r.firstIndex + primitive * 3u + j] + r.vertexOffset;
    normal += HvVertexVec3(vertices, v, 3u) * weights[j];
    colour += HvVertexVec3(vertices, v, 14u) * weights[j];
    uv += vec2(uintBitsToFloat(vertices.w[v * 22u + 10u]), uintBitsToFloat(vertices.w[v * 22u + 11u])) * weights[j];
  }
  mat4x3 toWorld = rayQueryGetIntersectionObjectToWorldEXT(q, true);
  normal = mat3(toWorld) * normal;
  float len = length(normal);
  normal = len > 1e-6 ? normal / len : -dir;
  h.normal = dot(normal, dir) > 0.0 ? -normal : normal;
  vec3 tint = vec3(HvTintChannel(r.flags, 12u), HvTintChannel(r.flags, 18u), HvTintChannel(r.flags, 24u));
  h.albedo = r.flags == kHvEffectsFlags ? colour : clamp(colour, 0.0, 1.0) * tint;
#ifdef HV_RT_TEXTURES
  if (r.flags != kHvEffectsFlags) h.albedo *= HvHitBase(r.material & 0xFFFFFFu, uv);
#endif
  if (r.flags != kHvEffectsFlags) h.ownLight = float(r.material >> 24u) / 255.0;
  return h;
}

// ------------------------------------------------------------- lighting

// The light a hit gives off of itself: its albedo times its own-light
// level, at the strength compose gives a G-buffer surface's (HvLitColour).
vec3 HvHitOwnLight(HvHit h) { return h.albedo * h.ownLight * kHvOwnLightStrength; }

// The unshadowed diffuse light of light record `record` at a surface, as
// the plain light pass computes it; `toLight` and `distance` come back.
vec3 HvLightDiffuse(uint record, vec3 world, vec3 normal, out vec3 l, out float distance) {
  vec4 position = HvLightField(record, 0u);
  vec4 colour = HvLightField(record, 1u);
  vec4 range = HvLightField(record, 3u);
  vec4 cone = HvLightField(record, 4u);
  vec4 scales = HvLightField(record, 6u);
  vec3 toLight = position.xyz - world;
  float d2 = max(dot(toLight, toLight), 1e-8);
  distance = sqrt(d2);
  l = toLight / distance;
  float window = clamp(1.0 - d2 * d2 * range.z, 0.0, 1.0);
  float attenuation = window * window / (1.0 + d2);
  if (position.w > 0.5) {
    vec3 axis = HvLightField(record, 2u).xyz;
    float c = dot(-l, axis);
    attenuation *= pow(clamp((c - cone.x) * cone.y, 0.0, 1.0), max(cone.z, 1e-4));
  }
  return colour.rgb * max(dot(normal, l), 0.0) * attenuation * scales.y;
}

#if defined(HV_RT_FULL_BUFFER)
float HvLightWeight(uint i) { return i < 256u ? uintBitsToFloat(hvFullWords[512u + i]) : 1.0; }
#elif defined(HV_RT_PATH_LIGHTS)
float HvLightWeight(uint i) { return HvLightField(i, 5u).w < 0.0 ? 0.0 : 1.0; }
#else
float HvLightWeight(uint i) { return 1.0; }
#endif

// The light a hit sends back along the ray: its albedo times the direct
// light of the first `lights` records (each tested with one shadow ray of
// `shadowMask`; with the Full tier's words, weighted by each light's bounce
// strength; for the path tracer, without the lights it leaves out) and the blend of the first `probes` probe records at the hit,
// as the probe pass lights a surface there.
vec3 HvShadeHit(HvHit h, uint lights, uint probes, uint shadowMask) {
  vec3 light = vec3(0.0);
  vec3 origin = h.position + h.normal * 0.002;
  for (uint i = 0u; i < min(lights, 32u); ++i) {
    vec3 l;
    float distance;
    vec3 d = HvLightDiffuse(i, h.position, h.normal, l, distance) * HvLightWeight(i);
    if (max(d.r, max(d.g, d.b)) <= 0.0) continue;
    if (!HvOccluded(origin, l, 0.001, distance - 0.01, shadowMask)) light += d;
  }
  light += HvProbeBlendAt(h.position, h.normal, probes);
  return h.albedo * light;
}

// 1 lit, 0 in shadow: `rays` rays to points of a disc of `radius` around
// the light, across the direction to it (one ray to the centre for a
// radius of 0).
float HvTracedVisibility(vec3 origin, vec3 lightPosition, float radius, uint rays, uint mask, uvec2 pixel,
                         uint frame) {
  vec3 axis = lightPosition - origin;
  float len = length(axis);
  if (len < 1e-4) return 1.0;
  if (radius <= 0.0 || rays <= 1u) {
    return HvOccluded(origin, axis / len, 0.001, len - 0.01, mask) ? 0.0 : 1.0;
  }
  vec3 t, b;
  HvBasis(axis / len, t, b);
  float lit = 0.0;
  for (uint i = 0u; i < rays; ++i) {
    // Stratified over the disc: ring by sample, angle by the hash.
    vec2 u = HvRandom2(pixel, frame, i);
    float r = radius * sqrt((float(i) + u.x) / float(rays));
    float phi = 6.2831853 * (u.y + float(i) * 0.618034);
    vec3 target = lightPosition + (t * cos(phi) + b * sin(phi)) * r;
    vec3 d = target - origin;
    float dl = length(d);
    lit += HvOccluded(origin, d / dl, 0.001, dl - 0.01, mask) ? 0.0 : 1.0;
  }
  return lit / float(rays);
}

#endif
