#version 460
// The path-traced reference in place of the composed image: the running
// sum of first image 2 over its samples.
#include "scene_common.glsl"
#define HV_RT_PATH_LIGHTS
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
  outColour = vec4(held.a > 0.0 ? held.rgb / held.a : vec3(0.0), 1.0);
}
