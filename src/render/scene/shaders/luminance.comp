#version 450
// Luminance measurement: the lit scene (HvLitColour, as compose writes it;
// the measurement runs before compose) seen at the view's current exposure,
// sampled on a 32 x 32 grid over the view of word 0 (2 x 2 groups of 16 x
// 16), written as (luminance, weight) pairs in grid order, row by row; a
// non-finite sample gets weight 0. The readers divide the exposure out again
// where they need the scene's own luminance; the eye adaptation of the SDR
// chain compares the exposed value itself.
#define HV_COMPUTE
#include "scene_common.glsl"

layout(local_size_x = 16, local_size_y = 16) in;

void main() {
  uvec2 cell = gl_GlobalInvocationID.xy;
  vec4 extent = frameData[HV_VIEW_INDEX * 21u + 14u];
  ivec2 p = ivec2((vec2(cell) + 0.5) / 32.0 * extent.xy);
  vec3 c = HvLitColour(HvSlotFetch(HV_SLOT_ALBEDO, HV_NEAREST_CLAMP, p, 0), HvSlotFetch(HV_SLOT_NORMAL, HV_NEAREST_CLAMP, p, 0),
                       HvSlotFetch(HV_SLOT_DIFFUSE, HV_NEAREST_CLAMP, p, 0).rgb,
                       HvSlotFetch(HV_SLOT_SPECULAR, HV_NEAREST_CLAMP, p, 0).rgb);
  float l = dot(c, vec3(0.2126, 0.7152, 0.0722)) * HvViewExposure(HV_VIEW_INDEX).x;
  bool usable = !isnan(l) && !isinf(l);
  uint i = cell.y * 32u + cell.x;
  luminance[2u * i] = usable ? l : 0.0;
  luminance[2u * i + 1u] = usable ? 1.0 : 0.0;
}
