#version 450
// Word 1 = 0: exposure and tone mapping of the image in word 0 plus bloom
// (p0.x its amount) and, when word 2 is 1, the lens-flare layer (drawn with
// the exposure divided out); word 3 the view whose exposure applies.
// Word 1 = 1: colour grading of the image in word 0 through the two colour
// LUTs, the previous one (slot 28) blended into the current one (slot 27) by
// p0.y. A LUT is a strip N x N wide and N high whatever its format (16 steps
// in 8 bits, 64 or 16 steps in floats): the texel of step (r, g, b) lies in
// row g, column b x N + r, and step k stands for the colour k / (N - 1).
// The lifts of the 8-bit strip are baked into it.
// For HDR output (the frame's HDR post-chain flag, or the enhanced chain's
// HDR word p1.y) both keep light above paper white (1.0), up to the
// display's peak over paper white, the further the higher the highlight
// reach; SDR output stays below 1.
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

// The strip's two neighbouring blue slices sampled bilinearly in red and
// green (the half-texel margins keep a tap inside its slice), then blended.
// Each strip is named by constant index; the two may differ in size for a
// frame after the step count changed.
vec3 GradeThrough(bool previous, vec3 colour) {
  float n = previous ? float(textureSize(sampler2D(frameTextures[HV_SLOT_LUT_PREVIOUS], HV_LINEAR_CLAMP), 0).y)
                     : float(textureSize(sampler2D(frameTextures[HV_SLOT_LUT], HV_LINEAR_CLAMP), 0).y);
  n = max(n, 2.0);
  vec3 s = clamp(colour, 0.0, 1.0) * (n - 1.0);
  float b0 = min(floor(s.b), n - 2.0);
  float fb = s.b - b0;
  float v = (s.g + 0.5) / n;
  float width = n * n;
  vec2 at0 = vec2((b0 * n + s.r + 0.5) / width, v);
  vec2 at1 = vec2(((b0 + 1.0) * n + s.r + 0.5) / width, v);
  vec3 lower, upper;
  if (previous) {
    lower = HvSlotSampleLod(HV_SLOT_LUT_PREVIOUS, HV_LINEAR_CLAMP, at0, 0.0).rgb;
    upper = HvSlotSampleLod(HV_SLOT_LUT_PREVIOUS, HV_LINEAR_CLAMP, at1, 0.0).rgb;
  } else {
    lower = HvSlotSampleLod(HV_SLOT_LUT, HV_LINEAR_CLAMP, at0, 0.0).rgb;
    upper = HvSlotSampleLod(HV_SLOT_LUT, HV_LINEAR_CLAMP, at1, 0.0).rgb;
  }
  return mix(lower, upper, fb);
}

bool HdrOutput() { return HvHdrPicture(uintBitsToFloat(push.words[9])); }

// The display's peak over paper white, from the output constants; a paper
// white set above the peak gives 1, the SDR curve.
float PeakToWhite() { return max(HvOutputConstants().y, 1.0); }

// The highlight reach (the HDR brightness scale, 1 to 3; 1 Natural and on
// SDR output), as the output constants hold it.
float Reach() { return HvOutputConstants().z; }

// The nearest texel of the image in word 0 (the scene colour or a post
// image), each reached by constant index.
vec4 NearestSource(uint slot, vec2 uv) {
  return slot == HV_SLOT_HDR      ? HvSlotSampleLod(HV_SLOT_HDR, HV_NEAREST_CLAMP, uv, 0.0)
         : slot == HV_SLOT_POST_B ? HvSlotSampleLod(HV_SLOT_POST_B, HV_NEAREST_CLAMP, uv, 0.0)
                                  : HvSlotSampleLod(HV_SLOT_POST_A, HV_NEAREST_CLAMP, uv, 0.0);
}

void main() {
  vec4 source = HvPostOrSceneSample(push.words[0], inUv);
  if (push.words[1] == 1u) {
    // The strips cover 0..1: an HDR colour above paper white is graded at
    // its brightest channel's level 1 and scaled back, keeping its light.
    vec3 colour = source.rgb;
    float level = HdrOutput() ? max(1.0, max(colour.r, max(colour.g, colour.b))) : 1.0;
    colour /= level;
    float blend = clamp(uintBitsToFloat(push.words[5]), 0.0, 1.0);
    vec3 current = GradeThrough(false, colour);
    vec3 graded = blend < 1.0 ? mix(GradeThrough(true, colour), current, blend) : current;
    outColour = vec4(graded * level, source.a);
    return;
  }
  // Each image held finite first: an overflowed texel then reaches the
  // curve's white (or the peak) instead of inf / inf, and a NaN is black.
  // Linear filtering beside an overflowed texel gives NaN (inf x 0), so a
  // NaN sample of the scene takes its nearest texel, which tells the two
  // apart.
  vec3 scene = source.rgb;
  if (any(isnan(scene))) scene = NearestSource(push.words[0], inUv).rgb;
  vec3 bloom = HvFiniteHalf(HvSlotSampleLod(HV_SLOT_BLOOM_SUM, HV_LINEAR_CLAMP, inUv, 0.0).rgb) *
               uintBitsToFloat(push.words[4]);
  if (push.words[2] == 1u) bloom += HvFiniteHalf(HvSlotSampleLod(HV_SLOT_FLARE, HV_LINEAR_CLAMP, inUv, 0.0).rgb);
  // Light below zero (what subtractive effects leave in the half floats) is
  // no light: the curves have their pole at -1 (-w), past which a darker
  // colour would turn bright.
  vec3 c = max((HvFiniteHalf(scene) + bloom) * HvViewExposure(push.words[3]).x, vec3(0.0));
  if (!HdrOutput()) {
    outColour = vec4(c / (1.0 + c), 1.0);
    return;
  }
  // The same curve reaching towards the peak w instead of 1: near c in the
  // dark, so lamps, the flashlight and their glow go past paper white and
  // towards the peak; w = 1 is the SDR curve.
  // A reach above 1 stretches what lies above paper white by it at paper
  // white, easing off so that the peak stays the peak.
  float w = PeakToWhite();
  vec3 toned = c / (1.0 + c / w);
  float reach = Reach();
  if (reach > 1.0 && w > 1.0) {
    vec3 over = max(toned - 1.0, vec3(0.0));
    toned += over * (reach - 1.0) * (1.0 - over / (w - 1.0)) / (1.0 + over * (reach - 1.0) / (w - 1.0));
  }
  outColour = vec4(toned, 1.0);
}
