#version 460
// The path-traced light into the diffuse (0) and specular (1) lighting
// targets; the pipeline's blend (variant A multiplies, B adds) and word 2
// say what lands where:
//   0  direct light (first image 0) added to diffuse
//   1  the filtered indirect light (second image 4, half size, bilinear)
//      added to diffuse
//   2  variant A: specular kept where no layer replaces it (1 - the
//      layers' weights); word 3 is the history ping-pong word
//   3  the layers added: reflections (7, 8) to specular, sky light (9)
//      to diffuse
// Modes 2 and 3 weigh the two reflection layers by the player's floor or
// glass strength and softness (HvReflectionLayerWeights).
#include "scene_common.glsl"
#define HV_RT_PATH_LIGHTS
#include "rt_common.glsl"
#include "hv_path_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outDiffuse;
layout(location = 1) out vec4 outSpecular;

vec3 Indirect(vec2 pixel, ivec2 render) {
  ivec2 grid = imageSize(hvPathSecond[4]);
  vec2 at = pixel * vec2(grid) / vec2(render) - 0.5;
  ivec2 base = ivec2(floor(at));
  vec2 f = at - vec2(base);
  ivec2 hi = grid - 1;
  vec3 a = imageLoad(hvPathSecond[4], clamp(base, ivec2(0), hi)).rgb;
  vec3 b = imageLoad(hvPathSecond[4], clamp(base + ivec2(1, 0), ivec2(0), hi)).rgb;
  vec3 c = imageLoad(hvPathSecond[4], clamp(base + ivec2(0, 1), ivec2(0), hi)).rgb;
  vec3 d = imageLoad(hvPathSecond[4], clamp(base + ivec2(1, 1), ivec2(0), hi)).rgb;
  return mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
}

void main() {
  uint mode = push.words[2];
  bool multiply = mode == 2u;
  outDiffuse = multiply ? vec4(1.0) : vec4(0.0);
  outSpecular = outDiffuse;
  ivec2 p = ivec2(gl_FragCoord.xy);
  if (any(greaterThanEqual(p, imageSize(hvPathFirst[0])))) return;
  if (HvDepthAt(p) <= 0.0) return;
  if (mode == 0u) {
    vec4 direct = imageLoad(hvPathFirst[0], p);
    if (direct.x >= 0.0) outDiffuse = vec4(direct.rgb, 0.0);
  } else if (mode == 1u) {
    outDiffuse = vec4(max(Indirect(vec2(p) + 0.5, HvRenderSize()), vec3(0.0)), 0.0);
  } else if (mode == 2u) {
    vec2 w = HvReflectionLayerWeights(HvNormalAt(p));
    float replaced = imageLoad(hvPathSecond[7], p).a * w.x + imageLoad(hvPathSecond[8], p).a * w.y;
    float kept = clamp(1.0 - replaced, 0.0, 1.0);
    outSpecular = vec4(vec3(kept), 1.0);
  } else {
    outDiffuse = vec4(imageLoad(hvPathSecond[9], p).rgb, 0.0);
    vec2 w = HvReflectionLayerWeights(HvNormalAt(p));
    outSpecular = vec4(imageLoad(hvPathSecond[7], p).rgb * w.x + imageLoad(hvPathSecond[8], p).rgb * w.y, 0.0);
  }
}
