#version 460
// FSR Ray Regeneration's inputs, drawn full screen at the render size: the
// path-traced light that the resolves put into the lighting targets, split
// into four radiance signals, and two geometry guides.
//   0 direct diffuse: the diffuse target less the indirect diffuse
//   1 direct specular: the specular target less the traced reflections
//   2 indirect diffuse: the full-size indirect light (second image 0, only
//     when word 1 says the bounces ran this frame) and the sky light
//     layer (9)
//   3 indirect specular: the two reflection layers (7, 8)
//   4 linear depth: the surface's distance along the view axis (the push
//     block's matrix is the world-to-view matrix), 0 without a surface
//   5 normal (world space, unit) with the roughness (1 - reflectivity)
// The two direct signals carry the targets' alpha, so that the compose
// pass (hv_fsr_resolve.frag) gives back the targets from unchanged signals.
// Pixels without a surface keep their light in the direct signals.
// Words: 0 view, 1 bounces ran (0 or 1).
#include "scene_common.glsl"
#define HV_RT_MATERIALS
#define HV_RT_PATH_LIGHTS
#include "rt_common.glsl"
#include "hv_path_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outDirectDiffuse;
layout(location = 1) out vec4 outDirectSpecular;
layout(location = 2) out vec4 outIndirectDiffuse;
layout(location = 3) out vec4 outIndirectSpecular;
layout(location = 4) out float outLinearDepth;
layout(location = 5) out vec4 outNormalRoughness;

void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  vec4 diffuse = texelFetch(sampler2D(frameTextures[HV_SLOT_DIFFUSE], HV_NEAREST_CLAMP), p, 0);
  vec4 specular = texelFetch(sampler2D(frameTextures[HV_SLOT_SPECULAR], HV_NEAREST_CLAMP), p, 0);
  vec3 indirectDiffuse = vec3(0.0);
  vec3 indirectSpecular = vec3(0.0);
  outLinearDepth = 0.0;
  outNormalRoughness = vec4(0.0);
  float depth = HvDepthAt(p);
  if (depth > 0.0 && all(lessThan(p, imageSize(hvPathSecond[7])))) {
    uint view = push.words[0];
    if (push.words[1] != 0u) indirectDiffuse += max(imageLoad(hvPathSecond[0], p).rgb, vec3(0.0));
    indirectDiffuse += max(imageLoad(hvPathSecond[9], p).rgb, vec3(0.0));
    indirectSpecular = max(imageLoad(hvPathSecond[7], p).rgb + imageLoad(hvPathSecond[8], p).rgb, vec3(0.0));
    vec3 world = HvWorldAt(view, vec2(p) + 0.5, depth);
    outLinearDepth = -(push.matrix * vec4(world, 1.0)).z;
    vec4 material = texelFetch(sampler2D(frameTextures[HV_SLOT_MATERIAL], HV_NEAREST_CLAMP), p, 0);
    outNormalRoughness = vec4(HvNormalAt(p), 1.0 - HvReflectivity(material));
  }
  // The targets hold at least what the layers added; what they hold beyond
  // it is the direct light.
  indirectDiffuse = min(indirectDiffuse, max(diffuse.rgb, vec3(0.0)));
  indirectSpecular = min(indirectSpecular, max(specular.rgb, vec3(0.0)));
  outDirectDiffuse = vec4(diffuse.rgb - indirectDiffuse, diffuse.a);
  outDirectSpecular = vec4(specular.rgb - indirectSpecular, specular.a);
  outIndirectDiffuse = vec4(indirectDiffuse, 0.0);
  outIndirectSpecular = vec4(indirectSpecular, 0.0);
}
