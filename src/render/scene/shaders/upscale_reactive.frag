#version 450
// The reactive mask: how little a pixel should trust the upscaler's history.
// Word 0 is the mode (1: every pixel fully reactive); word 4 the scale and
// word 5 the ceiling (floats): the change that transparent surfaces made over
// the opaque colour, scaled. Words 6 and 7 weigh pixels the hand-held light
// reaches (its position and reach in words 8 to 11; a negative reach: none).
#include "scene_common.glsl"
#include "upscale_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out float outReactive;

void main() {
  if (push.words[0] == 1u) {
    outReactive = 1.0;
    return;
  }
  float scale = uintBitsToFloat(push.words[4]);
  float ceiling = uintBitsToFloat(push.words[5]);
  vec3 scene = HvSlotSampleLod(HV_SLOT_HDR, HV_LINEAR_CLAMP, inUv, 0.0).rgb;
  vec3 opaque = HvSlotSampleLod(HV_SLOT_OPAQUE, HV_LINEAR_CLAMP, inUv, 0.0).rgb;
  float change = abs(HvLuma(scene) - HvLuma(opaque)) / max(HvLuma(scene), 1e-3);
  float reactive = change * scale;
  if (uintBitsToFloat(push.words[11]) > 0.0) reactive *= uintBitsToFloat(push.words[6]);
  outReactive = clamp(reactive, 0.0, ceiling);
}
