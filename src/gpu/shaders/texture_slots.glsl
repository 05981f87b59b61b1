// Constant-index access to an array of sampled images.
//
// On devices without the descriptor-indexing features a shader may index an
// array of sampled images only with a constant (lavapipe, for one, has no
// dynamic indexing of sampled-image arrays either). This helper turns a slot
// number that is the same for the whole draw or dispatch (from the push
// constants, as a rule) into a switch whose every case reaches its element by
// a constant index.
//
// The includer declares the array, sized by a specialization constant that
// the pipeline sets from the device's limits, and names both before the
// include:
//   layout(constant_id = 0) const uint kSlotCount = 1;
//   layout(set = 0, binding = 0) uniform texture2D slotTextures[kSlotCount];
//   #define HV_SLOT_TEXTURES slotTextures
//   #define HV_SLOT_COUNT kSlotCount
//   #include "texture_slots.glsl"
// For an array of combined image samplers (uniform sampler2D name[count])
// define HV_SLOT_COMBINED as well: the functions then take no sampler.
// Every element must be written (a placeholder texture in unused slots).
// Slots at or above the count, or above HV_SLOT_MAX (128), read as zero.
//
// HvSlotSample (implicit level of detail) and HV_SLOT_SAMPLE_BIAS_EXPR (the
// same with a bias, hvSlotBias) are for fragment shaders only, in flow the
// compiler knows to be uniform; HvSlotSampleGrad takes derivatives
// taken where they are defined; HvSlotSampleLod and HvSlotFetch work in
// every stage.
#ifndef HV_TEXTURE_SLOTS_GLSL
#define HV_TEXTURE_SLOTS_GLSL

#if !defined(HV_SLOT_TEXTURES) || !defined(HV_SLOT_COUNT)
#error "define HV_SLOT_TEXTURES and HV_SLOT_COUNT before including texture_slots.glsl"
#endif

#define HV_SLOT_MAX 128u

// The element at constant index i; an index past the count (never reached)
// folds to element 0 so that it stays in bounds once specialised.
#define HV_SLOT_AT(i) HV_SLOT_TEXTURES[(i) < HV_SLOT_COUNT ? (i) : 0u]
#define HV_SLOT_CASE(i, EXPR) \
  case i:                     \
    if ((i) < HV_SLOT_COUNT) return EXPR(HV_SLOT_AT(i)); \
    break;
#define HV_SLOT_CASES8(b, EXPR)                                                                        \
  HV_SLOT_CASE((b) + 0u, EXPR) HV_SLOT_CASE((b) + 1u, EXPR) HV_SLOT_CASE((b) + 2u, EXPR)               \
  HV_SLOT_CASE((b) + 3u, EXPR) HV_SLOT_CASE((b) + 4u, EXPR) HV_SLOT_CASE((b) + 5u, EXPR)               \
  HV_SLOT_CASE((b) + 6u, EXPR) HV_SLOT_CASE((b) + 7u, EXPR)
// A switch over every slot; EXPR(texture) gives the value of one element.
#define HV_SLOT_SWITCH(slot, EXPR) \
  switch (slot) {                  \
    HV_SLOT_CASES8(0u, EXPR) \
    HV_SLOT_CASES8(8u, EXPR) \
    HV_SLOT_CASES8(16u, EXPR) \
    HV_SLOT_CASES8(24u, EXPR) \
    HV_SLOT_CASES8(32u, EXPR) \
    HV_SLOT_CASES8(40u, EXPR) \
    HV_SLOT_CASES8(48u, EXPR) \
    HV_SLOT_CASES8(56u, EXPR) \
    HV_SLOT_CASES8(64u, EXPR) \
    HV_SLOT_CASES8(72u, EXPR) \
    HV_SLOT_CASES8(80u, EXPR) \
    HV_SLOT_CASES8(88u, EXPR) \
    HV_SLOT_CASES8(96u, EXPR) \
    HV_SLOT_CASES8(104u, EXPR) \
    HV_SLOT_CASES8(112u, EXPR) \
    HV_SLOT_CASES8(120u, EXPR) \
  }                                \
  return vec4(0.0);

#ifdef HV_SLOT_COMBINED
#define HV_SLOT_SAMPLE_EXPR(t) texture(t, hvSlotUv)
#define HV_SLOT_SAMPLE_BIAS_EXPR(t) texture(t, hvSlotUv, hvSlotBias)
#define HV_SLOT_SAMPLE_LOD_EXPR(t) textureLod(t, hvSlotUv, hvSlotLod)
#define HV_SLOT_SAMPLE_GRAD_EXPR(t) textureGrad(t, hvSlotUv, hvSlotDx, hvSlotDy)
#define HV_SLOT_FETCH_EXPR(t) texelFetch(t, hvSlotTexel, hvSlotLevel)

vec4 HvSlotSample(uint slot, vec2 hvSlotUv) { HV_SLOT_SWITCH(slot, HV_SLOT_SAMPLE_EXPR) }

vec4 HvSlotSampleLod(uint slot, vec2 hvSlotUv, float hvSlotLod) { HV_SLOT_SWITCH(slot, HV_SLOT_SAMPLE_LOD_EXPR) }

vec4 HvSlotSampleGrad(uint slot, vec2 hvSlotUv, vec2 hvSlotDx, vec2 hvSlotDy) {
  HV_SLOT_SWITCH(slot, HV_SLOT_SAMPLE_GRAD_EXPR)
}

vec4 HvSlotFetch(uint slot, ivec2 hvSlotTexel, int hvSlotLevel) { HV_SLOT_SWITCH(slot, HV_SLOT_FETCH_EXPR) }
#else
#define HV_SLOT_SAMPLE_EXPR(t) texture(sampler2D(t, hvSlotSampler), hvSlotUv)
#define HV_SLOT_SAMPLE_BIAS_EXPR(t) texture(sampler2D(t, hvSlotSampler), hvSlotUv, hvSlotBias)
#define HV_SLOT_SAMPLE_LOD_EXPR(t) textureLod(sampler2D(t, hvSlotSampler), hvSlotUv, hvSlotLod)
#define HV_SLOT_SAMPLE_GRAD_EXPR(t) textureGrad(sampler2D(t, hvSlotSampler), hvSlotUv, hvSlotDx, hvSlotDy)
#define HV_SLOT_FETCH_EXPR(t) texelFetch(sampler2D(t, hvSlotSampler), hvSlotTexel, hvSlotLevel)

vec4 HvSlotSample(uint slot, sampler hvSlotSampler, vec2 hvSlotUv) { HV_SLOT_SWITCH(slot, HV_SLOT_SAMPLE_EXPR) }

vec4 HvSlotSampleLod(uint slot, sampler hvSlotSampler, vec2 hvSlotUv, float hvSlotLod) {
  HV_SLOT_SWITCH(slot, HV_SLOT_SAMPLE_LOD_EXPR)
}

vec4 HvSlotSampleGrad(uint slot, sampler hvSlotSampler, vec2 hvSlotUv, vec2 hvSlotDx, vec2 hvSlotDy) {
  HV_SLOT_SWITCH(slot, HV_SLOT_SAMPLE_GRAD_EXPR)
}

vec4 HvSlotFetch(uint slot, sampler hvSlotSampler, ivec2 hvSlotTexel, int hvSlotLevel) {
  HV_SLOT_SWITCH(slot, HV_SLOT_FETCH_EXPR)
}

#endif

#endif
