#version 450
// Anti-aliasing of the post image in word 0 (word 1: 0 one step, 1 and 2
// the two steps of the early order). Edges are softened by blending with
// the neighbours where the luma contrast is high.
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

float Luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

void main() {
  uint src = push.words[0];
  vec2 texel = abs(vec2(dFdx(inUv.x), dFdy(inUv.y)));  // one pixel of the target
  vec4 centre = HvPostSceneOrCopySample(src, inUv);
  vec3 n = HvPostSceneOrCopySample(src, inUv + vec2(0.0, -texel.y)).rgb;
  vec3 s = HvPostSceneOrCopySample(src, inUv + vec2(0.0, texel.y)).rgb;
  vec3 e = HvPostSceneOrCopySample(src, inUv + vec2(texel.x, 0.0)).rgb;
  vec3 w = HvPostSceneOrCopySample(src, inUv + vec2(-texel.x, 0.0)).rgb;
  float lc = Luma(centre.rgb);
  float lo = min(lc, min(min(Luma(n), Luma(s)), min(Luma(e), Luma(w))));
  float hi = max(lc, max(max(Luma(n), Luma(s)), max(Luma(e), Luma(w))));
  float edge = clamp((hi - lo) / max(hi, 1e-4) - 0.125, 0.0, 1.0);
  vec3 blurred = (n + s + e + w + centre.rgb) * 0.2;
  outColour = vec4(mix(centre.rgb, blurred, edge * 0.5), centre.a);
}
