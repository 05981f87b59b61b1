#version 450
// The reflection's temporal resolve: this frame's layer blended with the
// history (word 2: 52 or 53) when it is usable (word 1), scaled by the
// exposure ratio (p0.x), with p0.y of the history; the first output is the
// new history, the second the scene colour, which gets the result only when
// it is not added after upscaling (p0.w = 0). The history is read where the
// layer pass found the pixel's surface last frame (reflection_history_a);
// a pixel without a place there (off screen or no surface last frame) keeps
// no history.
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outHistory;
layout(location = 1) out vec4 outColour;

float P(uint i) { return uintBitsToFloat(push.words[4u + i]); }

// A texel that is not finite (an overflowed light in the reflection) is
// dropped, or the blend would keep it in the history for good: such a
// layer texel adds nothing, and such a history texel takes the layer.
vec4 Layer(ivec2 p) {
  vec4 v = texelFetch(sampler2D(frameTextures[HV_SLOT_REFLECTION], HV_NEAREST_CLAMP), p, 0);
  return HvFinite(v) ? v : vec4(0.0);
}

void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  vec4 layer = Layer(p);
  vec4 result = layer;
  vec4 place = texelFetch(sampler2D(frameTextures[HV_SLOT_REFLECTION_HISTORY_A], HV_NEAREST_CLAMP), p, 0);
  if (push.words[1] != 0u && place.z > 0.5 && HvFinite(place)) {
    vec2 at = inUv + place.xy;
    vec4 history = push.words[2] == 53u ? HvSlotSampleLod(53u, HV_LINEAR_CLAMP, at, 0.0)
                                        : HvSlotSampleLod(52u, HV_LINEAR_CLAMP, at, 0.0);
    history.rgb *= P(0u);
    if (HvFinite(history)) result = mix(layer, history, P(1u));
  }
  outHistory = result;
  vec4 scene = HvSlotSampleLod(HV_SLOT_SCENE_COPY, HV_NEAREST_CLAMP, inUv, 0.0);
  outColour = vec4(scene.rgb + (P(3u) == 0.0 ? result.rgb : vec3(0.0)), scene.a);
}
