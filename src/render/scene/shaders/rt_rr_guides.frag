#version 460
// The ray-reconstruction guides of the ray-traced mode (see
// rr_guides_common.glsl), from the G-buffer and the traced scene alone.
#include "scene_common.glsl"
#define HV_RT_MATERIALS
#include "rt_common.glsl"
#include "rr_guides_common.glsl"

void main() { HvWriteGuides(ivec2(gl_FragCoord.xy), 0.0); }
