#version 450
// The colour banding canceller over the picture in word 0 (post_a or
// post_b): eight taps around each texel, two rings of four 8 and 16 texels
// away turned per pixel by the dither pattern (slot 26), are weighed by how
// close their level is to the texel's (full weight within four 8-bit
// steps, none beyond eight) and kept only on the same surface (the scene
// depth of the view in word 3, reversed, within a tenth of the texel's).
// The texel takes the weighted mean of itself and its taps: the steps of a
// slow gradient melt into a slope, while taps across an edge, in colour or
// in depth, fall out and the edge stays sharp. The mean is dithered by
// less than half a step either way, so that an 8-bit picture shows levels
// between two steps as a mix of both. For an HDR picture (the frame's HDR
// post-chain flag, or the enhanced chain's HDR word p1.z) levels are
// compared in a square-root space so that bright values keep the same
// reach, and the half-float picture is not dithered.
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

float Depth(vec2 uv) { return HvSlotSampleLod(HV_SLOT_DEPTH, HV_NEAREST_CLAMP, uv, 0.0).r; }

void main() {
  // One output texel in uv: the full-screen triangle's uv is linear in
  // the pixel position.
  vec2 texel = vec2(dFdx(inUv.x), dFdy(inUv.y));
  bool hdr = HvHdrPicture(uintBitsToFloat(push.words[10]));
  vec4 source = HvPostImageSample(push.words[0], inUv);
  vec3 c = max(source.rgb, vec3(0.0));
  vec3 level = hdr ? sqrt(c) : c;
  float depth = Depth(inUv);
  ivec2 cell = ivec2(gl_FragCoord.xy) & 7;
  float pattern = texelFetch(sampler2D(frameTextures[HV_SLOT_DITHER], HV_NEAREST_REPEAT), cell, 0).r * (255.0 / 256.0);
  float angle = pattern * 6.2831853;
  vec2 d = vec2(cos(angle), sin(angle));
  vec3 sum = level;
  float weight = 1.0;
  for (int i = 0; i < 8; ++i) {
    // Four directions a quarter turn apart, the outer ring turned by an eighth.
    float turn = float(i & 3) * 1.5707963 + (i >= 4 ? 0.7853982 : 0.0);
    vec2 offset = vec2(d.x * cos(turn) - d.y * sin(turn), d.x * sin(turn) + d.y * cos(turn)) *
                  (i >= 4 ? 16.0 : 8.0) * texel;
    vec3 tap = max(HvPostImageSample(push.words[0], inUv + offset).rgb, vec3(0.0));
    tap = hdr ? sqrt(tap) : tap;
    vec3 apart = abs(tap - level);
    float w = 1.0 - smoothstep(4.0 / 255.0, 8.0 / 255.0, max(apart.r, max(apart.g, apart.b)));
    float tapDepth = Depth(inUv + offset);
    if (abs(tapDepth - depth) > 0.1 * max(tapDepth, depth)) w = 0.0;
    sum += tap * w;
    weight += w;
  }
  vec3 v = sum / weight;
  if (!hdr) v = max(v + (pattern - 0.5) / 255.0, vec3(0.0));
  outColour = vec4(hdr ? v * v : v, source.a);
}
