#version 450
// The VR copy: one full-screen triangle that writes the whole of a VR
// runtime's image from the renderer's picture (a view copy: the composite
// target with the frame's UI as the frame put it there) or from the VR HUD
// image (the HUD copy: the game UI alone on transparent black).
//
// The 16 constants (64 bytes, fragment stage):
//   0-3 the part of the picture to copy (x, y, width, height as fractions)
//   4 1 for the HUD copy   5 brightness   6-7 0   8-13 film grain (8 is 0
//   when the copy leaves the grain out; 9 grain mode, 10 amount, 11 grain type
//   or, from the enhanced chain, its clarity (grain.glsl), 12 and 13 the noise
//   shifts)   14 the target's aspect over 16:9   15 0
// Brightness and grain shape the picture as the window's final composite
// does in SDR (composite_common.glsl); the aspect is carried for the
// shader's users and does not change this picture. A view copy is opaque;
// the HUD copy keeps the UI's premultiplied alpha, which the runtime's HUD
// layer blends with.
//
// The runtime takes every image of a format that is not an sRGB one as
// linear light, so the copy always writes linear light: the display-encoded
// picture decoded through the sRGB curve. An sRGB image encodes it again on
// write (with brightness 1, no grain and the rectangle (0, 0, 1, 1) its
// bytes are the picture's own); a linear one (8-bit UNORM, half float)
// holds it as the runtime reads it. The HUD's colour is premultiplied while
// encoded: it is decoded apart from its cover and multiplied by it after.

layout(set = 0, binding = 0) uniform sampler2D picture;  // the composite target, or the VR HUD image
layout(set = 0, binding = 1) uniform sampler2D noise;    // the view noise (repeats); the HUD image for the HUD copy

layout(push_constant) uniform XrCopyBlock {
  vec4 v[4];
} block;

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

float K(int i) { return block.v[i >> 2][i & 3]; }

vec3 ApplyBrightness(vec3 c) { return pow(max(c, vec3(0.0)), vec3(1.0 / max(K(5), 0.1))); }

#include "grain.glsl"

// The exact inverse of the sRGB encoding an sRGB image applies on write.
vec3 DecodeSrgb(vec3 c) {
  c = clamp(c, 0.0, 1.0);
  return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(vec3(0.04045), c));
}

void main() {
  vec2 uv = vec2(K(0), K(1)) + inUv * vec2(K(2), K(3));
  vec4 s = texture(picture, uv);
  vec3 c = ApplyGrain(ApplyBrightness(s.rgb));
  if (K(4) > 0.5) {
    outColour = vec4(s.a > 0.0 ? DecodeSrgb(c / s.a) * s.a : vec3(0.0), s.a);
    return;
  }
  outColour = vec4(DecodeSrgb(c), 1.0);
}
