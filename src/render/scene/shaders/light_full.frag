#version 460
// One light of the Full tier's light pass: its unshadowed diffuse light
// into the second Full-tier light image and the same light times its
// traced visibility (as the classification decided, mixed in by the
// light's shadow strength) into the first; the filter and the light
// resolve turn the two into the shadowed light of the diffuse target.
// Alpha holds each one's luminance. No specular of its own. The shadow
// rays pass the clear texels of a base texture.
#include "scene_common.glsl"
#define HV_RT_FULL_BUFFER
#define HV_RT_MATERIALS
#define HV_RT_TEXTURES
#include "rt_common.glsl"
#include "rt_light.glsl"

layout(location = 0) in vec4 inClip;
layout(location = 0) out vec4 outShadowed;
layout(location = 1) out vec4 outSpecular;
layout(location = 2) out vec4 outUnshadowed;

void main() {
  uint view = push.words[0];
  uint record = push.words[1];
  HvLitPixel p = HvLightPixel(view, record);
  if (!p.valid) discard;
  float visibility = 1.0;
  uint word = record < 256u ? hvFullWords[record] : 0u;
  if (push.words[2] != 0u && (word & 0x01000000u) != 0u && max(p.diffuse.r, max(p.diffuse.g, p.diffuse.b)) > 0.0) {
    float traced = HvTracedShadow(p, view, record, int(word & 0x00FFFFFFu), HvPushFloat(7u));
    visibility = mix(1.0, traced, uintBitsToFloat(hvFullWords[256u + record]));
  }
  const vec3 weights = vec3(0.2126, 0.7152, 0.0722);
  outShadowed = vec4(p.diffuse * visibility, dot(p.diffuse * visibility, weights));
  outSpecular = vec4(0.0);
  outUnshadowed = vec4(p.diffuse, dot(p.diffuse, weights));
}
