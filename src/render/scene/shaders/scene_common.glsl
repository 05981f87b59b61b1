// What every scene shader shares: the push block, the frame set (set 1) and
// the view record reads. The texture table is reached only through the slot
// switch of texture_slots.glsl, with slot numbers that are constant for the
// whole draw.
//
// Push block (128 bytes) in one of two forms:
//   HV_PUSH_DRAW defined: a mesh draw's block: world matrix, view index,
//     material index, draw word, palette offset, tint, 32 extra bytes;
//   otherwise: a full-screen pass's block: sixteen words (word 0 the view
//     index), then a matrix.
// Frame data, skin matrices and luminance are read-only outside compute
// shaders (no fragment stores are asked of the device).
#ifndef HV_SCENE_COMMON_GLSL
#define HV_SCENE_COMMON_GLSL

#ifdef HV_PUSH_DRAW
layout(push_constant) uniform ScenePush {
  mat4 world;
  uint viewIndex;
  uint materialIndex;
  uint drawWord;
  int paletteOffset;
  vec4 tint;
  vec4 extra[2];
} push;
#define HV_VIEW_INDEX push.viewIndex
#else
layout(push_constant) uniform ScenePush {
  uint words[16];
  mat4 matrix;
} push;
#define HV_VIEW_INDEX push.words[0]
#endif

#ifdef HV_COMPUTE
#define HV_FRAME_ACCESS
#else
#define HV_FRAME_ACCESS readonly
#endif

// View records of 336 bytes (21 vec4) from the start of the frame data.
layout(set = 1, binding = 0, std430) readonly buffer FrameData { vec4 frameData[]; };
layout(set = 1, binding = 1, std430) readonly buffer SkinMatrices { mat4 skinMatrices[]; };
layout(set = 1, binding = 2) uniform texture2D frameTextures[64];
layout(set = 1, binding = 3) uniform sampler frameSamplers[5];
layout(set = 1, binding = 4) uniform texture3D lobeTable;
layout(set = 1, binding = 5, std430) HV_FRAME_ACCESS buffer Luminance { float luminance[]; };

#define HV_SLOT_TEXTURES frameTextures
#define HV_SLOT_COUNT 64u
#include "../../../gpu/shaders/texture_slots.glsl"

// Samplers of binding 3.
#define HV_NEAREST_CLAMP frameSamplers[0]
#define HV_LINEAR_CLAMP frameSamplers[1]
#define HV_NEAREST_REPEAT frameSamplers[2]
#define HV_LINEAR_REPEAT frameSamplers[3]

// Frame texture table slots of the render targets and lookup textures.
#define HV_SLOT_ALBEDO 0u
#define HV_SLOT_NORMAL 1u
#define HV_SLOT_MATERIAL 2u
#define HV_SLOT_DEPTH 3u
#define HV_SLOT_DIFFUSE 4u
#define HV_SLOT_SPECULAR 5u
#define HV_SLOT_HDR 6u
#define HV_SLOT_BLOOM_A 7u
#define HV_SLOT_BLOOM_B 8u
#define HV_SLOT_POST_A 9u
#define HV_SLOT_POST_B 10u
#define HV_SLOT_BLUR_HISTORY 11u
#define HV_SLOT_MIRROR 14u
#define HV_SLOT_OCCLUSION_RAW 16u
#define HV_SLOT_OCCLUSION 17u
#define HV_SLOT_BLOOM_SUM 18u
#define HV_SLOT_REFMAP 19u
#define HV_SLOT_SCENE_COPY 20u
#define HV_SLOT_FRESNEL 24u
#define HV_SLOT_DITHER 26u
#define HV_SLOT_LUT 27u
#define HV_SLOT_LUT_PREVIOUS 28u
#define HV_SLOT_SHADOW_ATLAS 15u
#define HV_SLOT_WHITE 31u
#define HV_SLOT_MOTION_A 32u
#define HV_SLOT_VELOCITY 33u
#define HV_SLOT_PARTICLES 46u
#define HV_SLOT_FLARE 47u
#define HV_SLOT_MIRROR_HISTORY 48u
#define HV_SLOT_REFLECTION 50u
#define HV_SLOT_REFLECTION_HISTORY_A 51u
#define HV_SLOT_PROBE_OCCLUSION 54u

// A colour read from a half-float target, held finite: a channel that
// overflowed to +inf (a light brighter than the largest half float) at that
// largest value, 65504, and a NaN channel at 0. A finite half-float texel
// comes back unchanged, so only non-finite texels change the picture.
vec3 HvFiniteHalf(vec3 c) { return mix(clamp(c, vec3(-65504.0), vec3(65504.0)), vec3(0.0), isnan(c)); }

// Whether every channel is finite (neither NaN nor infinite).
bool HvFinite(vec4 c) { return !any(isnan(c)) && !any(isinf(c)); }

// The lit colour of a G-buffer texel: albedo times the diffuse light, plus
// the specular light, plus the surface's own light. The G-buffer keeps that
// level in the normal target's alpha, 1 plus the level (gbuffer.frag); its
// full level lights the albedo by kHvOwnLightStrength, in the lights' units
// (a lamp's colour carries its intensity), so that a glowing screen stands
// out at the exposure the scene meters. Compose writes this colour and the
// luminance measurement meters it. Forward-shaded draws take the same term
// through their tint (kOwnLightStrength, ForwardTint in own_light.h).
const float kHvOwnLightStrength = 90.0;
vec3 HvLitColour(vec4 albedo, vec4 normal, vec3 diffuse, vec3 specular) {
  return albedo.rgb * (diffuse + max(normal.a - 1.0, 0.0) * kHvOwnLightStrength) + specular;
}

// A linear sample of the bloom chain's source in word 0: bloom_b for its
// slot, bloom_a otherwise (the chain reads no other image). Naming the two
// images by constant index keeps a tap at two samples at most; a tap through
// HvSlotSampleLod with the slot from the push block becomes a switch over
// the whole table, which software rasterisers run case by case.
vec4 HvBloomSample(uint slot, vec2 uv) {
  return slot == HV_SLOT_BLOOM_B ? HvSlotSampleLod(HV_SLOT_BLOOM_B, HV_LINEAR_CLAMP, uv, 0.0)
                                 : HvSlotSampleLod(HV_SLOT_BLOOM_A, HV_LINEAR_CLAMP, uv, 0.0);
}

// Linear samples at level 0 of a post pass's source slot from the push
// block, for the passes whose source can only be the post chain's current
// image (post_a, or post_b for its slot), or that or the scene colour
// (tone map), or that, the scene colour or scene_copy (FXAA). As in
// HvBloomSample, each image the slot may name is reached by constant index.
vec4 HvPostImageSample(uint slot, vec2 uv) {
  return slot == HV_SLOT_POST_B ? HvSlotSampleLod(HV_SLOT_POST_B, HV_LINEAR_CLAMP, uv, 0.0)
                                : HvSlotSampleLod(HV_SLOT_POST_A, HV_LINEAR_CLAMP, uv, 0.0);
}
vec4 HvPostOrSceneSample(uint slot, vec2 uv) {
  return slot == HV_SLOT_HDR ? HvSlotSampleLod(HV_SLOT_HDR, HV_LINEAR_CLAMP, uv, 0.0) : HvPostImageSample(slot, uv);
}
vec4 HvPostSceneOrCopySample(uint slot, vec2 uv) {
  return slot == HV_SLOT_SCENE_COPY ? HvSlotSampleLod(HV_SLOT_SCENE_COPY, HV_LINEAR_CLAMP, uv, 0.0)
                                    : HvPostOrSceneSample(slot, uv);
}

// The measure of the ambient light that the probe resolve keeps in the
// diffuse target's alpha (the lights add colour only), so that compose can
// tell which share of a pixel's diffuse light is ambient and darken just
// that share by the screen-space occlusion.
float HvAmbientMeasure(vec3 light) { return dot(max(light, vec3(0.0)), vec3(0.2126, 0.7152, 0.0722)); }
vec3 HvOccludeAmbient(vec4 diffuse, float openness) {
  float share = clamp(diffuse.a / max(HvAmbientMeasure(diffuse.rgb), 1e-6), 0.0, 1.0);
  return diffuse.rgb * (1.0 - share * (1.0 - clamp(openness, 0.0, 1.0)));
}

mat4 HvViewMatrix(uint view, uint offsetVec4) {
  uint base = view * 21u + offsetVec4;
  return mat4(frameData[base], frameData[base + 1u], frameData[base + 2u], frameData[base + 3u]);
}
// Projection x view of a view record.
mat4 HvViewProjection(uint view) { return HvViewMatrix(view, 0u); }
// The texture mip bias of the scene's material sampling: the texture detail
// setting's plus, while upscaling, the upscaler's (the jitter vec4's z).
float HvViewMipBias(uint view) { return frameData[view * 21u + 18u].z; }
// Exposure multiplier, its inverse, EV and time.
vec4 HvViewExposure(uint view) { return frameData[view * 21u + 13u]; }

// World position of a pixel centre from its reversed depth (near / distance).
vec3 HvWorldAt(uint view, vec2 pixelCentre, float depth) {
  vec4 extent = frameData[view * 21u + 14u];
  vec4 scaleNear = frameData[view * 21u + 12u];  // 1/P00, 1/P11, near, 0
  vec2 ndc = pixelCentre * extent.zw * 2.0 - 1.0;
  float distance = scaleNear.z / depth;
  vec4 forwardSpace = vec4(ndc.x * distance * scaleNear.x, ndc.y * distance * scaleNear.y, distance, 1.0);
  return (HvViewMatrix(view, 8u) * forwardSpace).xyz;
}

// Where the surface at a pixel centre (texture position uv) stood on the
// previous frame, by that frame's view-projection `previous`: (the offset
// from uv to there in texture units, 1, 1), or (0, 0, 0, 1) where there is
// no surface (depth 0) or it was behind the camera or off the screen, so it
// has no history. The reflection layer passes write it for the temporal
// resolve.
vec4 HvReflectionHistoryPlace(uint view, vec2 pixelCentre, vec2 uv, mat4 previous) {
  float depth = HvSlotSampleLod(HV_SLOT_DEPTH, HV_NEAREST_CLAMP, uv, 0.0).r;
  if (!(depth > 0.0)) return vec4(0.0, 0.0, 0.0, 1.0);
  vec4 clip = previous * vec4(HvWorldAt(view, pixelCentre, depth), 1.0);
  if (!(clip.w > 0.0)) return vec4(0.0, 0.0, 0.0, 1.0);
  vec2 before = clip.xy / clip.w * 0.5 + 0.5;
  if (any(lessThan(before, vec2(0.0))) || any(greaterThan(before, vec2(1.0)))) return vec4(0.0, 0.0, 0.0, 1.0);
  return vec4(before - uv, 1.0, 1.0);
}

// Probe records of 240 bytes (15 vec4) in the frame data: the world-to-box
// matrix, the +x, +y, +z fades and the weight, the -x, -y, -z fades, then
// the nine spherical-harmonics colours.
const uint kHvProbeRecords = 107520u / 16u;

// The output constants' first vec4 (byte 230544 of the frame data): 1.0 when
// the post chain is HDR, the display's peak over paper white, the HDR
// brightness scale, 0.
vec4 HvOutputConstants() { return frameData[14409u]; }

// Whether a post pass's picture is HDR: the frame's HDR post-chain flag (the
// original chain with HDR output) or the enhanced chain's HDR word, which
// each pass takes in a push word of its own.
bool HvHdrPicture(float enhancedHdrWord) { return HvOutputConstants().x > 0.5 || enhancedHdrWord > 0.5; }

// The second vec4 (byte 230560): the path-traced reflection settings as
// fractions: the floor strength (0 to 2, 1 as first tuned), 1.0 when the
// glass reflection is taken as HDR, the glass strength (0 to 2) and the
// softness (0 to 1).
vec4 HvPathReflectionConstants() { return frameData[14410u]; }

#endif
