#version 460
// The Full tier's resolves into the diffuse (0) and specular (1) targets;
// the pipeline's blend and write masks pick what lands where (word 2):
//   0  light resolve: diffuse + the filtered shadowed light of history
//      image 2 + i, specular x its visibility (image 4 + i), where
//      word 3 = 4 i
//   1  glossy resolve: specular + the glossy reflection (image 16) times
//      word 5 and the surface's reflectance: a grazing-angle rise over 4 %,
//      or the ray-traced reflections' reflectivity where it is larger
//   2  bounce resolve: diffuse + the bounce light (image 10) times word 4
// The grids of images 10 and 16 are read with a bilinear tap.
#include "scene_common.glsl"
#define HV_RT_FULL_IMAGES
#define HV_RT_MATERIALS
#include "rt_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outDiffuse;
layout(location = 1) out vec4 outSpecular;

vec3 GridTexel(bool glossy, ivec2 q) { return glossy ? imageLoad(HV_FULL(16), q).rgb : imageLoad(HV_FULL(10), q).rgb; }

vec3 GridSample(bool glossy, vec2 pixel, ivec2 render) {
  ivec2 grid = glossy ? imageSize(HV_FULL(16)) : imageSize(HV_FULL(10));
  vec2 at = pixel * vec2(grid) / vec2(render) - 0.5;
  ivec2 base = ivec2(floor(at));
  vec2 f = at - vec2(base);
  ivec2 hi = grid - 1;
  vec3 a = GridTexel(glossy, clamp(base, ivec2(0), hi));
  vec3 b = GridTexel(glossy, clamp(base + ivec2(1, 0), ivec2(0), hi));
  vec3 c = GridTexel(glossy, clamp(base + ivec2(0, 1), ivec2(0), hi));
  vec3 d = GridTexel(glossy, clamp(base + ivec2(1, 1), ivec2(0), hi));
  return mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
}

void main() {
  outDiffuse = vec4(0.0);
  outSpecular = vec4(0.0);
  ivec2 p = ivec2(gl_FragCoord.xy);
  ivec2 render = HvRenderSize();
  uint mode = push.words[2];
  if (mode == 0u) {
    outSpecular = vec4(1.0);
    if (any(greaterThanEqual(p, imageSize(HV_FULL(2))))) return;
    bool second = push.words[3] >= 4u;
    outDiffuse = vec4(second ? imageLoad(HV_FULL(3), p).rgb : imageLoad(HV_FULL(2), p).rgb, 0.0);
    float visibility = second ? imageLoad(hvFullScalars[1], p).r : imageLoad(hvFullScalars[0], p).r;
    outSpecular = vec4(vec3(clamp(visibility, 0.0, 1.0)), 1.0);
    return;
  }
  if (HvDepthAt(p) <= 0.0) return;
  if (mode == 2u) {
    outDiffuse = vec4(GridSample(false, vec2(p) + 0.5, render) * HvPushFloat(4u), 0.0);
    return;
  }
  uint view = push.words[0];
  vec3 world = HvWorldAt(view, vec2(p) + 0.5, HvDepthAt(p));
  vec3 normal = HvNormalAt(p);
  float cosine = clamp(dot(normal, normalize(HvEye(view) - world)), 0.0, 1.0);
  float reflectance = 0.04 + 0.96 * pow(1.0 - cosine, 5.0);
  vec4 material = texelFetch(sampler2D(frameTextures[HV_SLOT_MATERIAL], HV_NEAREST_CLAMP), p, 0);
  reflectance = max(reflectance, HvReflectivity(material));
  outSpecular = vec4(GridSample(true, vec2(p) + 0.5, render) * HvPushFloat(5u) * reflectance, 0.0);
}
