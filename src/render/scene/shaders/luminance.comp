#version 450
// Luminance measurement: the average luminance of the scene colour in
// 16 x 16 blocks, one value per workgroup into the luminance buffer. Words
// 1 and 2 hold the scene colour's width and height.
#define HV_COMPUTE
#include "scene_common.glsl"

layout(local_size_x = 16, local_size_y = 16) in;
shared float partial[256];

void main() {
  ivec2 size = ivec2(push.words[1], push.words[2]);
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  vec3 c = all(lessThan(p, size)) ? HvSlotFetch(HV_SLOT_HDR, HV_NEAREST_CLAMP, p, 0).rgb : vec3(0.0);
  partial[gl_LocalInvocationIndex] = dot(c, vec3(0.2126, 0.7152, 0.0722));
  barrier();
  if (gl_LocalInvocationIndex == 0u) {
    float sum = 0.0;
    for (int i = 0; i < 256; ++i) sum += partial[i];
    uint group = gl_WorkGroupID.y * gl_NumWorkGroups.x + gl_WorkGroupID.x;
    if (group < uint(luminance.length())) luminance[group] = sum / 256.0;
  }
}
