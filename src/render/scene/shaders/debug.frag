#version 450
// The debug view: the image of the debug view in word 0 read from the
// G-buffer and the lighting targets, shown as it is (word 1, the output
// view, picks nothing here). Views the frame keeps no image for (uv0,
// vertex colour; the albedo holds the vertex colour times the base
// texture) and unknown views draw black.
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

vec4 Fetch(uint slot) { return HvSlotSampleLod(slot, HV_NEAREST_CLAMP, inUv, 0.0); }

vec3 Shown(uint view) {
  switch (view) {
    case 1u: return Fetch(HV_SLOT_NORMAL).rgb;  // normals, already 0.5 + n / 2
    case 4u:
    case 15u: return Fetch(HV_SLOT_ALBEDO).rgb;
    case 5u: return vec3(Fetch(HV_SLOT_MATERIAL).r);  // roughness
    case 6u:  // no specular colour of the surface is kept: its specular light
    case 11u: return Fetch(HV_SLOT_SPECULAR).rgb;
    case 7u: {
      // The material index (blue, index / 255) as a colour of its own, so
      // that neighbouring indices stand apart.
      const float index = floor(Fetch(HV_SLOT_MATERIAL).b * 255.0 + 0.5);
      return index == 0.0 ? vec3(0.0) : fract(index * vec3(0.173, 0.391, 0.619)) * 0.8 + 0.2;
    }
    case 8u:
      // Reversed depth (1 at the near plane, 0 far); its fourth root keeps
      // the distance apart from the far plane.
      return vec3(sqrt(sqrt(max(Fetch(HV_SLOT_DEPTH).r, 0.0))));
    case 9u: return vec3(Fetch(HV_SLOT_ALBEDO).a);  // translucency: the surface's alpha
    case 10u: return Fetch(HV_SLOT_DIFFUSE).rgb;
    case 13u: return vec3(Fetch(HV_SLOT_MATERIAL).g);  // the share of the mirrored scene
    case 14u: return vec3(Fetch(HV_SLOT_OCCLUSION).r);
    case 16u: return Fetch(HV_SLOT_MIRROR).rgb;
    default: return vec3(0.0);
  }
}

void main() { outColour = vec4(Shown(push.words[0]), 1.0); }
