#version 450
// FSR Ray Regeneration's motion of a moving object over the camera motion:
// from this frame's position to last frame's, in texture units (x right, y
// down), as (x, y, 0, 0). The pass has no depth attachment, so a fragment
// behind the surface of the depth image is dropped here (reversed depth:
// the nearer is the greater; the tolerance covers the G-buffer's own
// rounding of the same surface).
#define HV_PUSH_DRAW
#include "scene_common.glsl"

layout(location = 0) in vec4 inClip;
layout(location = 1) in vec4 inPreviousClip;
layout(location = 0) out vec4 outMotion;

void main() {
  float stored = texelFetch(sampler2D(frameTextures[HV_SLOT_DEPTH], HV_NEAREST_CLAMP), ivec2(gl_FragCoord.xy), 0).r;
  if (gl_FragCoord.z < stored * 0.999) discard;
  vec2 now = inClip.xy / max(abs(inClip.w), 1e-6) * sign(inClip.w);
  vec2 before = inPreviousClip.xy / max(abs(inPreviousClip.w), 1e-6) * sign(inPreviousClip.w);
  outMotion = vec4(clamp((before - now) * 0.5, vec2(-1.0), vec2(1.0)), 0.0, 0.0);
}
