#version 450
// Reflection colour: the mean colour of the reflection map, into the
// luminance buffer's last four floats.
#define HV_COMPUTE
#include "scene_common.glsl"

layout(local_size_x = 1) in;

void main() {
  vec4 c = HvSlotSampleLod(HV_SLOT_REFMAP, HV_LINEAR_CLAMP, vec2(0.5), 16.0);
  uint last = uint(luminance.length());
  if (last >= 4u) {
    luminance[last - 4u] = c.r;
    luminance[last - 3u] = c.g;
    luminance[last - 2u] = c.b;
    luminance[last - 1u] = c.a;
  }
}
