#version 450
// The upscale resolve into the three output-size images the post chain reads.
// Word 0 the mode: 0 the spatial upscale (a filtered fetch of the render-size
// colour, its jitter taken out), 1 the upscaler's output, 2 the spatial warp
// (the render-size colour blended with last frame's, carried by the motion
// vectors). Word 2, when not 0, names the floor reflections' history (52 or
// 53) that the reflections wrote this frame for adding after the upscale:
// a render-size image like the scene colour, fetched at the same jitter-free
// position and added to the upscaled colour. Words 4 to 7 (floats): jitter
// over the render size and one over the output size; word 10 re-modulates
// the hand-held light's demodulation (the reflections were never
// demodulated, so they are added after it). Word 11 (ray-traced
// reflections on an HDR output) asks for nothing different: the temporal
// result is in the scene colour's units either way, as the blend before the
// upscale adds it.
// The second image is the depth, the third the normals, both at output size.
#include "scene_common.glsl"
#include "upscale_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;
layout(location = 1) out float outDepth;
layout(location = 2) out vec4 outExtra;

void main() {
  uint mode = push.words[0];
  vec2 jitter = vec2(uintBitsToFloat(push.words[4]), uintBitsToFloat(push.words[5]));
  vec2 source = inUv - jitter;
  vec4 colour;
  if (mode == 1u) {
    colour = HvSlotSampleLod(HV_SLOT_UPSCALED, HV_LINEAR_CLAMP, inUv, 0.0);
  } else {
    colour = HvSlotSampleLod(HV_SLOT_HDR, HV_LINEAR_CLAMP, source, 0.0);
    if (mode == 2u) {
      vec2 motion = HvSlotSampleLod(HV_SLOT_MOTION_VECTORS, HV_NEAREST_CLAMP, inUv, 0.0).xy;
      vec4 history = HvSlotSampleLod(HV_SLOT_UPSCALED, HV_LINEAR_CLAMP, inUv + motion, 0.0);
      colour = mix(colour, history, 0.5);
    }
  }
  if (uintBitsToFloat(push.words[10]) > 0.5) {
    colour.rgb *= HvSlotSampleLod(HV_SLOT_HAND_LIGHT, HV_LINEAR_CLAMP, source, 0.0).r;
  }
  // Each history by constant index: a slot from the push block would make
  // the fetch a switch over the whole table.
  uint reflections = push.words[2];
  if (reflections == 52u) {
    colour.rgb += HvSlotSampleLod(52u, HV_LINEAR_CLAMP, source, 0.0).rgb;
  } else if (reflections == 53u) {
    colour.rgb += HvSlotSampleLod(53u, HV_LINEAR_CLAMP, source, 0.0).rgb;
  }
  outColour = colour;
  outDepth = HvSlotSampleLod(HV_SLOT_DEPTH, HV_NEAREST_CLAMP, source, 0.0).r;
  outExtra = HvSlotSampleLod(HV_SLOT_NORMAL, HV_NEAREST_CLAMP, source, 0.0);
}
