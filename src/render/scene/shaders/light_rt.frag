#version 460
// One light with a ray-traced shadow: the plain light's diffuse, times the
// visibility of the light from the surface traced against the frame's
// structure (soft when the light record's shadow word asks for it), times
// the contact rays when the pass adds them.
#include "scene_common.glsl"
#include "rt_common.glsl"
#include "rt_light.glsl"

layout(location = 0) in vec4 inClip;
layout(location = 0) out vec4 outDiffuse;
layout(location = 1) out vec4 outSpecular;

void main() {
  uint view = push.words[0];
  uint record = push.words[1];
  HvLitPixel p = HvLightPixel(view, record);
  if (!p.valid) discard;
  vec3 diffuse = p.diffuse;
  int word = HvShadowWord(record);
  if (push.words[2] != 0u && word >= 0 && max(diffuse.r, max(diffuse.g, diffuse.b)) > 0.0) {
    diffuse *= HvTracedShadow(p, view, record, word, 0.0);
    diffuse *= HvContactShadow(p, view, HvPushFloat(4u), HvPushFloat(5u), HvPushFloat(6u));
  }
  outDiffuse = vec4(diffuse, 0.0);
  outSpecular = vec4(0.0);
}
