#version 460
// The path-traced reference in place of the composed image: the running
// sum of first image 2 over its samples, plus the own light of the surface
// the pixel shows, as compose adds it (HvLitColour) and which the traced
// paths do not carry. Word 7: the reference's debug view (0 for none;
// its views show the surface alone).
#include "scene_common.glsl"
#include "rt_common.glsl"
#include "hv_path_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  if (any(greaterThanEqual(p, imageSize(hvPathFirst[2])))) {
    outColour = vec4(0.0, 0.0, 0.0, 1.0);
    return;
  }
  vec4 held = imageLoad(hvPathFirst[2], p);
  vec3 colour = held.a > 0.0 ? held.rgb / held.a : vec3(0.0);
  if (HvPushFloat(7u) == 0.0 && HvDepthAt(p) > 0.0) {
    vec4 albedo = texelFetch(sampler2D(frameTextures[HV_SLOT_ALBEDO], HV_NEAREST_CLAMP), p, 0);
    vec4 normal = texelFetch(sampler2D(frameTextures[HV_SLOT_NORMAL], HV_NEAREST_CLAMP), p, 0);
    colour += HvLitColour(albedo, normal, vec3(0.0), vec3(0.0));
  }
  outColour = vec4(colour, 1.0);
}
