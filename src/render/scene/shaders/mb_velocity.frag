#version 450
// Motion vectors for the blur: the drawn object velocity where there is
// one, else the camera's own motion reprojected through the matrix (the
// camera-motion matrix). Written in 1920 x 1080 pixels, clamped to the
// limit (p0.z) of 128 of them. The velocity target is cleared to 0 and the
// object velocity pass writes alpha 1: a drawn object that stands still in
// the picture (one the camera carries along) keeps its zero vector.
//
// The two pipelines' passes give the camera switch in p0.w with opposite
// senses. The original one scales the objects' vectors by p1.y, which it
// never sets below 1, and takes p0.w = 1 (or p1.x = 1, a camera cut) to
// leave the camera's motion out. The enhanced one leaves p1 at 0, keeps
// the objects' vectors as drawn and takes p0.w = 1 to put the camera's
// motion in.
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

float P(uint i) { return uintBitsToFloat(push.words[4u + i]); }

void main() {
  vec2 scale = vec2(P(0u), P(1u)) * 128.0;
  float limit = max(P(2u), 0.0) * 128.0;
  bool enhanced = P(5u) == 0.0;
  bool camera = enhanced ? P(3u) != 0.0 : P(3u) == 0.0 && P(4u) == 0.0;
  vec4 drawn = HvSlotSampleLod(HV_SLOT_VELOCITY, HV_NEAREST_CLAMP, inUv, 0.0);
  vec2 motion = drawn.xy * (enhanced ? 1.0 : P(5u));
  if (drawn.a == 0.0 && camera) {
    float depth = HvSlotSampleLod(HV_SLOT_DEPTH, HV_NEAREST_CLAMP, inUv, 0.0).r;
    vec4 clip = vec4(inUv * 2.0 - 1.0, max(depth, 1e-7), 1.0);
    vec4 world = inverse(HvViewProjection(push.words[3])) * clip;
    vec4 previous = push.matrix * world;
    if (previous.w > 1e-6) {
      vec2 previousUv = previous.xy / previous.w * 0.5 + 0.5;
      motion = inUv - previousUv;
    }
  }
  vec2 pixels = motion * scale;
  float length = length(pixels);
  if (length > limit && length > 0.0) pixels *= limit / length;
  outColour = vec4(pixels, length, 1.0);
}
