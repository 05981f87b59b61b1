#version 460
// FSR Ray Regeneration's compose: the four denoised signals, which the
// denoiser wrote into path images of the second list (direct diffuse 0,
// direct specular 7, indirect diffuse 8, indirect specular 9), summed into
// the diffuse (0) and specular (1) lighting targets, which they replace.
// The direct signals carry the targets' alpha (hv_fsr_prepare.frag).
#include "scene_common.glsl"
#define HV_RT_PATH_LIGHTS
#include "rt_common.glsl"
#include "hv_path_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outDiffuse;
layout(location = 1) out vec4 outSpecular;

void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  outDiffuse = vec4(0.0);
  outSpecular = vec4(0.0);
  if (any(greaterThanEqual(p, imageSize(hvPathSecond[7])))) return;
  vec4 directDiffuse = imageLoad(hvPathSecond[0], p);
  vec4 directSpecular = imageLoad(hvPathSecond[7], p);
  outDiffuse = vec4(directDiffuse.rgb + imageLoad(hvPathSecond[8], p).rgb, directDiffuse.a);
  outSpecular = vec4(directSpecular.rgb + imageLoad(hvPathSecond[9], p).rgb, directSpecular.a);
}
