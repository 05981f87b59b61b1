#version 450
// Lighting probe: the lit scene colour at four screen points of the main
// view, written into the luminance buffer after its pairs.
//
// Block: word 0 the frame-table slot of the scene colour, word 1 the pair
// index of the output (two floats per pair); the four points' screen
// coordinates (0..1) in words 4-11. Output: mean luminance of the points on
// screen, their peak luminance, the share of the points on screen, and 1
// when at least one point was on screen (else 0).
#define HV_COMPUTE
#include "scene_common.glsl"

layout(local_size_x = 1) in;

void main() {
  const uint slot = push.words[0];
  const uint base = push.words[1] * 2u;
  float sum = 0.0;
  float peak = 0.0;
  float seen = 0.0;
  for (uint i = 0u; i < 4u; ++i) {
    vec2 uv = vec2(uintBitsToFloat(push.words[4u + 2u * i]), uintBitsToFloat(push.words[5u + 2u * i]));
    if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0)))) continue;
    vec3 c = HvSlotSampleLod(slot, HV_LINEAR_CLAMP, uv, 0.0).rgb;
    float y = max(0.0, dot(c, vec3(0.2126, 0.7152, 0.0722)));
    sum += y;
    peak = max(peak, y);
    seen += 1.0;
  }
  if (base + 3u < uint(luminance.length())) {
    luminance[base] = seen > 0.0 ? sum / seen : 0.0;
    luminance[base + 1u] = peak;
    luminance[base + 2u] = seen * 0.25;
    luminance[base + 3u] = seen > 0.0 ? 1.0 : 0.0;
  }
}
