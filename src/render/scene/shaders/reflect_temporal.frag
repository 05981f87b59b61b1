#version 450
// The reflection's temporal resolve: this frame's layer blended with the
// history (word 2: 52 or 53) when it is usable (word 1), scaled by the
// exposure ratio (p0.x), with p0.y of the history; the first output is the
// new history, the second the scene colour, which gets the result only when
// it is not added after upscaling (p0.w = 0). The history is read where the
// layer pass found the pixel's surface last frame (reflection_history_a)
// and kept inside the layer's 3 x 3 neighbourhood, widened by p0.z about its
// middle: a surface that was off screen, or one without reflectivity now,
// does not keep the reflection that lay there.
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
    if (HvFinite(history)) {
      ivec2 last = textureSize(sampler2D(frameTextures[HV_SLOT_REFLECTION], HV_NEAREST_CLAMP), 0) - 1;
      vec4 low = layer;
      vec4 high = layer;
      for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
          vec4 c = Layer(clamp(p + ivec2(x, y), ivec2(0), last));
          low = min(low, c);
          high = max(high, c);
        }
      }
      vec4 middle = (low + high) * 0.5;
      vec4 reach = (high - low) * 0.5 * P(2u);
      result = mix(layer, clamp(history, middle - reach, middle + reach), P(1u));
    }
  }
  outHistory = result;
  vec4 scene = HvSlotSampleLod(HV_SLOT_SCENE_COPY, HV_NEAREST_CLAMP, inUv, 0.0);
  outColour = vec4(scene.rgb + (P(3u) == 0.0 ? result.rgb : vec3(0.0)), scene.a);
}
