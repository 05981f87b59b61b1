#version 450
// Screen effects over the image in word 0. Word 4 (as a float) 1 draws the
// lens distortion: the picture at the displayed position s is the image at
// D(s) (render/scene/lens_distortion.h), with the constants in the matrix's
// columns 0 and 1 (zoom, offset, radius, exponent; amplitude, wide aspect,
// aspect).
// p1.x (word 8) is the clarity: an unsharp mask of that strength over the
// four neighbouring texels of the (distorted) picture. p1.y (word 9) 1
// debands: where four taps a few texels away, turned per pixel by the
// dither pattern, all lie within a step or two of the texel, it takes their
// mean. Into an 8-bit output (constant 0) the result is dithered by the 8 x 8
// ordered pattern (slot 26, red = (4 m + 2) / 255 for the pattern's m), less
// than half a step either way, so that levels between two steps come out as
// a mix of both instead of a band.
#include "scene_common.glsl"

layout(constant_id = 0) const bool kEightBitOutput = false;

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

float P(uint i) { return uintBitsToFloat(push.words[4u + i]); }

vec2 LensSceneSource(vec2 s) {
  vec4 k0 = push.matrix[0];
  vec4 k1 = push.matrix[1];
  float aspect = k1.z > 0.0 ? k1.z : 1.0;
  float ey = 2.0 * s.y - 1.0;
  float ex = (2.0 * s.x - 1.0) * aspect / k1.y;
  float r2 = ex * ex + ey * ey;
  float rho = min(sqrt(r2) * k0.z, 1.0);
  float bend = 1.0 - sin(rho * 3.14159265 * 0.5);
  float denominator = sqrt(bend * bend + r2);
  float a = denominator > 0.0 ? pow(rho, k0.w) * k1.x / denominator : 0.0;
  return vec2(k0.x * s.x + k0.y + a * ex / aspect, k0.x * s.y + k0.y + a * ey);
}

vec2 SourceAt(vec2 s) { return P(0u) == 1.0 ? LensSceneSource(s) : s; }

vec4 Picture(vec2 s) { return HvPostImageSample(push.words[0], SourceAt(s)); }

// The pattern's threshold at this pixel, in 0..1.
float Threshold() {
  vec4 t = texelFetch(sampler2D(frameTextures[HV_SLOT_DITHER], HV_NEAREST_REPEAT), ivec2(gl_FragCoord.xy) & 7, 0);
  return t.r * (255.0 / 256.0);
}

void main() {
  vec2 texel = 1.0 / vec2(textureSize(sampler2D(frameTextures[HV_SLOT_POST_A], HV_LINEAR_CLAMP), 0));
  vec4 colour = Picture(inUv);
  if (P(5u) == 1.0) {
    float angle = Threshold() * 6.2831853;
    vec2 d = vec2(cos(angle), sin(angle)) * 6.0 * texel;
    vec2 e = vec2(-d.y, d.x) * 0.5;
    vec3 a = Picture(inUv + d).rgb;
    vec3 b = Picture(inUv - d).rgb;
    vec3 c = Picture(inUv + e).rgb;
    vec3 f = Picture(inUv - e).rgb;
    // Two 8-bit steps of the picture's level (scaled above 1 for HDR).
    float limit = 2.0 / 255.0 * max(1.0, max(colour.r, max(colour.g, colour.b)));
    vec3 spread = max(max(abs(a - colour.rgb), abs(b - colour.rgb)), max(abs(c - colour.rgb), abs(f - colour.rgb)));
    if (max(spread.r, max(spread.g, spread.b)) < limit) colour.rgb = (a + b + c + f) * 0.25;
  }
  float clarity = P(4u);
  if (clarity > 0.0) {
    vec3 around = (Picture(inUv + vec2(texel.x, 0.0)).rgb + Picture(inUv - vec2(texel.x, 0.0)).rgb +
                   Picture(inUv + vec2(0.0, texel.y)).rgb + Picture(inUv - vec2(0.0, texel.y)).rgb) *
                  0.25;
    colour.rgb = max(colour.rgb + clarity * (colour.rgb - around), vec3(0.0));
  }
  if (kEightBitOutput) colour.rgb += (Threshold() - 0.5) / 255.0;
  outColour = colour;
}
