#version 450
// The renderer's composite, one full-screen triangle per draw.
//  - Scene composite (constant 2 at 0.5 or less): the scene colour into the
//    composite target with the debug exposure override (constant 0, a gain
//    when above 0) and the game's screen tint (4-6 the colour, 7 how much
//    of it covers the picture), then the photo mode's colour filter
//    (constant 31: 1 black and white, 2 warm, 3 cool, 4 muted, else none).
//    The game UI is drawn over it afterwards, so the filter never colours
//    the panel.
//  - Final composite (above 0.5): the composite target into the window's
//    image, the capture image or frame generation's hudless image, through
//    OutputColour (composite_common.glsl), with the UI layer added when
//    constant 19 says so.
// The composite flag (3), the output aspect (14) and the settings preview
// (0 of the final composite) are carried for the shaders' users; this
// picture does not depend on them.

layout(set = 0, binding = 0) uniform sampler2D picture;  // scene colour, or the composite target
layout(set = 0, binding = 1) uniform sampler2D noise;    // the scene renderer's view noise (repeats)
layout(set = 0, binding = 2) uniform sampler2D uiLayer;

#include "composite_common.glsl"

layout(location = 0) in vec2 inUv;

layout(location = 0) out vec4 outColour;

// The photo filters; the luma is Rec. 709 (composite_common.glsl).
vec3 ColourFilter(vec3 c, float filterIndex) {
  if (filterIndex < 0.5 || filterIndex > 4.5) return c;
  int f = int(filterIndex + 0.5);
  if (f == 1) return vec3(Luma(c));
  if (f == 2) return c * vec3(1.10, 1.0, 0.82);
  if (f == 3) return c * vec3(0.85, 0.97, 1.12);
  return mix(c, vec3(Luma(c)), 0.5) * 0.95;  // muted
}

void main() {
  vec3 c = texture(picture, inUv).rgb;
  if (K(2) <= 0.5) {
    if (K(0) > 0.0) c *= K(0);
    vec4 tint = vec4(K(4), K(5), K(6), clamp(K(7), 0.0, 1.0));
    outColour = vec4(ColourFilter(mix(c, tint.rgb, tint.a), K(31)), 1.0);
    return;
  }
  outColour = OutputColour(c, texture(uiLayer, inUv), K(19) > 0.5);
}
