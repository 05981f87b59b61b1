#version 460
// The ray-traced reflection map: every reflecting pixel traces the mirrored
// view ray against the reflection casters and shades the nearest hit with
// the lights of the block's mask (each with a shadow ray) and the visible
// probes' blend at the hit. Outputs: the map (colour, weight 1 on a hit, 0 on a
// miss) and the traced reflection image (colour, hit distance).
// Words: 0 view, 1 culled lights, 2 visible probes, 3 debug mode (1 hits
// white, 2 hit distance / 10), 16-23 the lights' mask.
#include "scene_common.glsl"
#define HV_RT_MATERIALS
#define HV_RT_TEXTURES
#include "rt_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;
layout(location = 1) out vec4 outTraced;

void main() {
  outColour = vec4(0.0);
  outTraced = vec4(0.0);
  ivec2 size = HvRenderSize();
  ivec2 p = clamp(ivec2(inUv * vec2(size)), ivec2(0), size - 1);
  float depth = HvDepthAt(p);
  if (depth <= 0.0) return;
  vec4 material = texelFetch(sampler2D(frameTextures[HV_SLOT_MATERIAL], HV_NEAREST_CLAMP), p, 0);
  if (HvReflectivity(material) <= 0.0) return;
  uint view = push.words[0];
  vec3 world = HvWorldAt(view, vec2(p) + 0.5, depth);
  vec3 normal = HvNormalAt(p);
  vec3 eye = HvEye(view);
  vec3 ray = reflect(normalize(world - eye), normal);
  vec3 origin = world + normal * (0.004 + length(world - eye) * 0.0015);
  HvHit h = HvTraceClosest(origin, ray, 0.001, 1000.0, kHvRayReflect | kHvRayReflectLayer);
  if (!h.hit) return;
  vec3 light = vec3(0.0);
  vec3 from = h.position + h.normal * 0.002;
  uint lights = min(push.words[1], 256u);
  for (uint i = 0u; i < lights; ++i) {
    // Words 16-23 lie in the block's matrix part.
    uint maskWord = floatBitsToUint(push.matrix[(i / 32u) / 4u][(i / 32u) % 4u]);
    if ((maskWord & (1u << (i % 32u))) == 0u) continue;
    vec3 l;
    float distance;
    vec3 d = HvLightDiffuse(i, h.position, h.normal, l, distance);
    if (max(d.r, max(d.g, d.b)) <= 0.0) continue;
    if (!HvOccluded(from, l, 0.001, distance - 0.01, kHvRayShadowCamera)) light += d;
  }
  light += HvProbeBlendAt(h.position, h.normal, push.words[2]);
  vec3 colour = h.albedo * light;
  uint debug = push.words[3];
  if (debug == 1u) colour = vec3(1.0);
  if (debug == 2u) colour = vec3(h.t / 10.0);
  outColour = vec4(colour, 1.0);
  outTraced = vec4(colour, h.t);
}
