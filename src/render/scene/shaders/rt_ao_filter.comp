#version 460
// The ambient occlusion's three filter passes (word 2):
//   0  temporal: the raw openness blended into the history, read from
//      history image 1 + ping-pong (bit 0 of word 3) where the pixel lay in
//      the previous frame (the block's matrix) and written into the other;
//      bit 1 of word 3 restarts the history. Each pixel averages up to the
//      history frames (word 5) of its past.
//   1  horizontal, 2 vertical: a 9-tap blur that keeps to surfaces of the
//      same distance and facing, into image 3 and then into image 4, the
//      openness the probe pass reads.
// History texels: openness, frames held.
#define HV_COMPUTE
#define HV_RT_AO_IMAGES
#include "scene_common.glsl"
#include "rt_common.glsl"

layout(local_size_x = 8, local_size_y = 8) in;

float LoadHistory(bool fromB, ivec2 p, out float frames) {
  vec4 h = fromB ? imageLoad(hvAoHistoryB, p) : imageLoad(hvAoHistoryA, p);
  frames = h.y;
  return h.x;
}

float Blur(ivec2 p, ivec2 step, ivec2 size, bool fromHistory, bool historyB) {
  float centreDepth = HvDepthAt(p);
  vec3 centreNormal = HvNormalAt(p);
  float sum = 0.0;
  float weights = 0.0;
  for (int k = -4; k <= 4; ++k) {
    ivec2 q = clamp(p + step * k, ivec2(0), size - 1);
    float d = HvDepthAt(q);
    if (d <= 0.0) continue;
    // Reversed depth: near / distance; compare distances.
    float relative = abs(centreDepth / d - 1.0);
    float w = exp(-float(k * k) / 8.0) * max(0.0, 1.0 - relative * 20.0) *
              pow(max(dot(HvNormalAt(q), centreNormal), 0.0), 8.0);
    float frames;
    float v = fromHistory ? LoadHistory(historyB, q, frames) : imageLoad(hvAoBlur, q).r;
    sum += v * w;
    weights += w;
  }
  return weights > 0.0 ? sum / weights : 1.0;
}

void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(hvAoRaw);
  if (any(greaterThanEqual(p, size))) return;
  uint pass = push.words[2];
  bool pingPong = (push.words[3] & 1u) != 0u;
  bool reset = (push.words[3] & 2u) != 0u;
  float depth = HvDepthAt(p);
  if (pass == 0u) {
    float current = imageLoad(hvAoRaw, p).r;
    float frames = 0.0;
    float history = current;
    if (!reset && depth > 0.0) {
      vec3 world = HvWorldAt(push.words[0], vec2(p) + 0.5, depth);
      vec4 clip = push.matrix * vec4(world, 1.0);
      if (clip.w > 1e-5) {
        ivec2 q = ivec2(floor((clip.xy / clip.w * 0.5 + 0.5) * vec2(size)));
        if (all(greaterThanEqual(q, ivec2(0))) && all(lessThan(q, size))) {
          history = LoadHistory(pingPong, q, frames);
        }
      }
    }
    float limit = max(HvPushFloat(5u), 1.0);
    frames = min(frames, limit - 1.0);
    float value = mix(history, current, 1.0 / (frames + 1.0));
    vec4 texel = vec4(value, frames + 1.0, 0.0, 1.0);
    if (pingPong) {
      imageStore(hvAoHistoryA, p, texel);
    } else {
      imageStore(hvAoHistoryB, p, texel);
    }
    return;
  }
  if (depth <= 0.0) {
    if (pass == 1u) imageStore(hvAoBlur, p, vec4(1.0));
    else imageStore(hvAoFinal, p, vec4(1.0));
    return;
  }
  if (pass == 1u) {
    imageStore(hvAoBlur, p, vec4(Blur(p, ivec2(1, 0), size, true, !pingPong)));
  } else {
    imageStore(hvAoFinal, p, vec4(Blur(p, ivec2(0, 1), size, false, false)));
  }
}
