#version 460
// The path-traced light into the diffuse (0) lighting target while the
// upscaler's denoiser takes the noisy light; the pipeline adds. Word 2:
//   0  direct light (first image 0)
//   1  the unfiltered full-size indirect light (second image 0)
// The specular target gets nothing here.
#include "scene_common.glsl"
#define HV_RT_PATH_LIGHTS
#include "rt_common.glsl"
#include "hv_path_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outDiffuse;
layout(location = 1) out vec4 outSpecular;

void main() {
  outDiffuse = vec4(0.0);
  outSpecular = vec4(0.0);
  ivec2 p = ivec2(gl_FragCoord.xy);
  if (any(greaterThanEqual(p, imageSize(hvPathFirst[0])))) return;
  if (HvDepthAt(p) <= 0.0) return;
  if (push.words[2] == 0u) {
    vec4 direct = imageLoad(hvPathFirst[0], p);
    if (direct.x >= 0.0) outDiffuse = vec4(direct.rgb, 0.0);
  } else {
    outDiffuse = vec4(max(imageLoad(hvPathSecond[0], p).rgb, vec3(0.0)), 0.0);
  }
}
