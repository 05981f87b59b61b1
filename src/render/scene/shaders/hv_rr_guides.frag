#version 460
// The ray-reconstruction guides of the path-traced mode (see
// rr_guides_common.glsl); the specular albedo is raised to the weight of
// the traced reflection layers (second images 7 and 8).
#include "scene_common.glsl"
#define HV_RT_MATERIALS
#define HV_RT_PATH_LIGHTS
#include "rt_common.glsl"
#include "hv_path_common.glsl"
#include "rr_guides_common.glsl"

void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  float layers = 0.0;
  if (all(lessThan(p, imageSize(hvPathSecond[7])))) {
    layers = clamp(imageLoad(hvPathSecond[7], p).a + imageLoad(hvPathSecond[8], p).a, 0.0, 1.0);
  }
  HvWriteGuides(p, layers);
}
