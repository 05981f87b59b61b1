#version 460
// One light with contact shadows and no traced shadow: the plain light
// (its atlas shadow included) times short rays towards the light against
// the contact casters, which darken where objects meet the surface.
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
  if (max(diffuse.r, max(diffuse.g, diffuse.b)) > 0.0) {
    if (push.words[2] != 0u) diffuse *= HvAtlasShadow(record, p.world);
    diffuse *= HvContactShadow(p, view, HvPushFloat(4u), HvPushFloat(5u), HvPushFloat(6u));
  }
  outDiffuse = vec4(diffuse, 0.0);
  outSpecular = vec4(0.0);
}
