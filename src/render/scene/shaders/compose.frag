#version 450
// Composes albedo with the diffuse and specular light into the scene colour,
// then lays the frame's atmosphere over it (atmosphere.glsl: fog and sky by
// the bits of word 2).
// The G-buffer and the light targets are render-sized while a view may draw
// into a smaller area at their top left (the mirror capture): each pixel
// reads its own texel, not the whole image squeezed into the view. A surface
// with its own light adds it (HvLitColour). When the screen-space occlusion
// ran (word 1) it darkens the ambient share of the diffuse light.
#include "scene_common.glsl"
#include "atmosphere.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

void main() {
  vec2 size = vec2(textureSize(sampler2D(frameTextures[HV_SLOT_ALBEDO], HV_NEAREST_CLAMP), 0));
  vec2 uv = gl_FragCoord.xy / size;
  // The light targets held finite: a light that overflowed one to +inf
  // would make a black surface NaN (0 x inf), which every pass after this
  // one would carry on.
  vec4 diffuse = HvSlotSampleLod(HV_SLOT_DIFFUSE, HV_NEAREST_CLAMP, uv, 0.0);
  diffuse.rgb = HvFiniteHalf(diffuse.rgb);
  vec3 diffuseLight = diffuse.rgb;
  // Word 1: the screen-space occlusion ran for this view and the traced
  // occlusion did not already darken the probe ambient; it darkens the
  // ambient share of the diffuse light only, not the lights' direct light.
  if (push.words[1] != 0u) {
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    float openness = texelFetch(sampler2D(frameTextures[HV_SLOT_OCCLUSION], HV_NEAREST_CLAMP), pixel, 0).r;
    diffuseLight = HvOccludeAmbient(diffuse, openness);
  }
  vec3 lit = HvLitColour(HvSlotSampleLod(HV_SLOT_ALBEDO, HV_NEAREST_CLAMP, uv, 0.0),
                         HvSlotSampleLod(HV_SLOT_NORMAL, HV_NEAREST_CLAMP, uv, 0.0), diffuseLight,
                         HvFiniteHalf(HvSlotSampleLod(HV_SLOT_SPECULAR, HV_NEAREST_CLAMP, uv, 0.0).rgb));
  float depth = HvSlotSampleLod(HV_SLOT_DEPTH, HV_NEAREST_CLAMP, uv, 0.0).r;
  outColour = vec4(HvComposeAtmosphere(lit, HV_VIEW_INDEX, gl_FragCoord.xy, depth), 1.0);
}
