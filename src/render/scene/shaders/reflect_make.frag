#version 450
// The screen-space reflection map: floor-facing pixels march the reflected
// view ray through the depth target and take the scene colour where it
// passes behind the surface. Alpha is the hit's weight (0: no hit).
// Words: 0 view; floats 4-6 floor normal (view space), 12-13 one texel of
// the map, 14-15 temporal jitter on and its frame (0..63).
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

float P(uint i) { return uintBitsToFloat(push.words[i]); }

void main() {
  outColour = vec4(0.0);
  float depth = HvSlotSampleLod(HV_SLOT_DEPTH, HV_NEAREST_CLAMP, inUv, 0.0).r;
  if (depth <= 0.0) return;
  vec3 normal = HvSlotSampleLod(HV_SLOT_NORMAL, HV_NEAREST_CLAMP, inUv, 0.0).xyz * 2.0 - 1.0;
  if (normal.y < 0.7) return;
  uint view = push.words[0];
  mat4 viewProjection = HvViewProjection(view);
  vec4 world = inverse(viewProjection) * vec4(inUv * 2.0 - 1.0, depth, 1.0);
  world /= world.w;
  vec3 eye = frameData[view * 21u + 15u].xyz;
  vec3 ray = reflect(normalize(world.xyz - eye), vec3(0.0, 1.0, 0.0));
  float jitter = P(14u) > 0.5 ? fract(P(15u) * 0.618034) : 0.5;
  float t = 0.05 * (0.5 + jitter);
  for (int i = 0; i < 16; ++i) {
    vec4 clip = viewProjection * vec4(world.xyz + ray * t, 1.0);
    if (clip.w <= 1e-5) break;
    vec3 ndc = clip.xyz / clip.w;
    vec2 uv = ndc.xy * 0.5 + 0.5;
    if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0)))) break;
    float scene = HvSlotSampleLod(HV_SLOT_DEPTH, HV_NEAREST_CLAMP, uv, 0.0).r;
    // Reversed depth: the scene is in front of the ray where its depth is larger.
    if (scene > ndc.z && scene - ndc.z < 0.02 * ndc.z + 1e-4) {
      vec2 edge = min(uv, 1.0 - uv) * 8.0;
      float weight = clamp(min(edge.x, edge.y), 0.0, 1.0);
      outColour = vec4(HvSlotSampleLod(HV_SLOT_HDR, HV_LINEAR_CLAMP, uv, 0.0).rgb, weight);
      return;
    }
    t *= 1.35;
  }
}
