#version 460
// Path-traced indirect light at half size (second image 1): per texel two
// cosine-weighted paths of up to `bounces` bounces from its surface, each
// hit lit by the frame's lights with shadow rays (none with fill), each
// path's light held under the radiance clamp. Alpha: the nearest first
// hit, -1 for none.
// Words: 0 view, 1 lights, 2 frame, 4 reach, 5 bounces, 6 paths, 7 clamp,
// 8 fill.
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
  ivec2 grid = imageSize(hvPathSecond[1]);
  if (any(greaterThanEqual(q, grid))) return;
  imageStore(hvPathSecond[1], q, HvIndirectLight(q, grid, uint(clamp(HvPushFloat(6u), 1.0, 8.0))));
}
