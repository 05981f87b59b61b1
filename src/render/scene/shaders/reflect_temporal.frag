#version 450
// The reflection's temporal resolve: this frame's layer blended with the
// history (word 2: 52 or 53) when it is usable (word 1), scaled by the
// exposure ratio (p0.x); the first output is the new history, the second
// the scene colour, which gets the result only when it is not added after
// upscaling (p0.w = 0).
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outHistory;
layout(location = 1) out vec4 outColour;

float P(uint i) { return uintBitsToFloat(push.words[4u + i]); }

void main() {
  // A texel that is not finite (an overflowed light in the reflection) is
  // dropped, or the blend would keep it in the history for good: such a
  // layer texel adds nothing, and such a history texel takes the layer.
  vec4 layer = HvSlotSampleLod(HV_SLOT_REFLECTION, HV_LINEAR_CLAMP, inUv, 0.0);
  if (!HvFinite(layer)) layer = vec4(0.0);
  vec4 result = layer;
  if (push.words[1] != 0u) {
    vec4 history = push.words[2] == 53u ? HvSlotSampleLod(53u, HV_LINEAR_CLAMP, inUv, 0.0)
                                        : HvSlotSampleLod(52u, HV_LINEAR_CLAMP, inUv, 0.0);
    history.rgb *= P(0u);
    if (HvFinite(history)) result = mix(layer, history, P(1u));
  }
  outHistory = result;
  vec4 scene = HvSlotSampleLod(HV_SLOT_SCENE_COPY, HV_NEAREST_CLAMP, inUv, 0.0);
  outColour = vec4(scene.rgb + (P(3u) == 0.0 ? result.rgb : vec3(0.0)), scene.a);
}
