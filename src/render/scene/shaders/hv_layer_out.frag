#version 460
// The layer diagnostic view (second image 10), added to the composed
// image; zero unless a diagnostic variant asks for it.
#include "scene_common.glsl"
#define HV_RT_PATH_LIGHTS
#include "rt_common.glsl"
#include "hv_path_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  outColour = vec4(0.0);
  if (any(greaterThanEqual(p, imageSize(hvPathSecond[10])))) return;
  outColour = vec4(imageLoad(hvPathSecond[10], p).rgb, 0.0);
}
