#version 460
// Path-traced indirect light at full size for the upscaler's denoiser
// (second image 0), left unfiltered: per pixel the paths of hv_indirect.comp,
// one path when word 9 is 1.0 (HV_RR_PATHS below 1.5), else word 6's count.
// Alpha: the nearest first hit, -1 for none.
// Words: 0 view, 1 lights, 2 frame, 4 reach, 5 bounces, 6 paths, 7 clamp,
// 8 fill, 9 one path.
#define HV_COMPUTE
#include "scene_common.glsl"
#define HV_RT_MATERIALS
#define HV_RT_TEXTURES
#define HV_RT_PATH_LIGHTS
#include "rt_common.glsl"
#include "rt_full_common.glsl"
#include "hv_path_common.glsl"

layout(local_size_x = 8, local_size_y = 8) in;

void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 grid = imageSize(hvPathSecond[0]);
  if (any(greaterThanEqual(q, grid))) return;
  uint paths = HvPushFloat(9u) > 0.5 ? 1u : uint(clamp(HvPushFloat(6u), 1.0, 8.0));
  imageStore(hvPathSecond[0], q, HvIndirectLight(q, grid, paths));
}
