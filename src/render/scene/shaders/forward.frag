#version 450
// Forward-shaded surfaces, premultiplied by their alpha. Their colour is
// their lit colour; a draw's own light reaches it through the tint
// (ForwardTint, own_light.h). A mirror glass
// that shows the current capture (draw word bit 0) takes its colour from
// `mirror` where the mirror view projects the surface: the capture fills
// the top-left size x size square of that image (the mirror globals give
// the mirror view's record and the size).
#define HV_PUSH_DRAW
#include "scene_common.glsl"

layout(location = 0) in vec3 inNormal;
layout(location = 1) in vec2 inUv;
layout(location = 2) in vec4 inColour;
layout(location = 3) in vec3 inWorld;
layout(location = 0) out vec4 outColour;

// The mirror globals: the mirror view's record index and the capture's side.
const uint kMirrorGlobals = 230528u / 16u;

void main() {
  if ((push.drawWord & 1u) != 0u) {
    vec4 globals = frameData[kMirrorGlobals];
    vec4 clip = HvViewProjection(uint(globals.x)) * vec4(inWorld, 1.0);
    vec2 square = (clip.xy / max(clip.w, 1e-6)) * 0.5 + 0.5;
    vec2 uv = clamp(square, 0.0, 1.0) * globals.y / vec2(textureSize(sampler2D(frameTextures[HV_SLOT_MIRROR], HV_LINEAR_CLAMP), 0));
    outColour = vec4(HvSlotSampleLod(HV_SLOT_MIRROR, HV_LINEAR_CLAMP, uv, 0.0).rgb, 1.0);
    return;
  }
  outColour = vec4(inColour.rgb * inColour.a, inColour.a);
}
