#version 450
// Temporal resolve of the mirror capture: the size x size square of
// `mirror` (this frame's jittered capture) blended with `mirror_history`,
// the previous resolve, reprojected through the previous view-projection
// (the matrix) from the capture's depth. Word 0 = 1 when the history is
// usable; word 3 the mirror view. p0 = (size, size, 1 / render width,
// 1 / render height): the square sits in the top-left corner of the
// render-size images. p1 = (exposure ratio of now to the history's, history
// weight). The history is kept inside the current 3 x 3 neighbourhood, so
// that what moved or was uncovered does not trail.
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

float P(uint i) { return uintBitsToFloat(push.words[4u + i]); }

vec4 Capture(ivec2 p) { return texelFetch(sampler2D(frameTextures[HV_SLOT_MIRROR], HV_NEAREST_CLAMP), p, 0); }

void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  vec2 size = vec2(P(0u), P(1u));
  ivec2 last = ivec2(size) - 1;
  vec4 current = Capture(p);
  if (push.words[0] != 1u) {
    outColour = current;
    return;
  }
  uint view = push.words[3];
  float depth = texelFetch(sampler2D(frameTextures[HV_SLOT_DEPTH], HV_NEAREST_CLAMP), p, 0).r;
  // Where this texel's surface stood in the previous resolve; with no
  // surface (depth 0) the direction towards the far background.
  vec4 previous;
  if (depth > 0.0) {
    previous = push.matrix * vec4(HvWorldAt(view, gl_FragCoord.xy, depth), 1.0);
  } else {
    vec3 eye = frameData[view * 21u + 15u].xyz;
    previous = push.matrix * vec4(HvWorldAt(view, gl_FragCoord.xy, 1.0) - eye, 0.0);
  }
  vec2 at = previous.w > 0.0 ? (previous.xy / previous.w * 0.5 + 0.5) * size : vec2(-1.0);
  if (any(lessThan(at, vec2(0.0))) || any(greaterThan(at, size))) {
    outColour = current;
    return;
  }
  vec4 low = current;
  vec4 high = current;
  for (int y = -1; y <= 1; ++y) {
    for (int x = -1; x <= 1; ++x) {
      vec4 c = Capture(clamp(p + ivec2(x, y), ivec2(0), last));
      low = min(low, c);
      high = max(high, c);
    }
  }
  // Bilinear taps stay inside the square.
  vec2 uv = clamp(at, vec2(0.5), size - 0.5) * vec2(P(2u), P(3u));
  vec4 history = textureLod(sampler2D(frameTextures[HV_SLOT_MIRROR_HISTORY], HV_LINEAR_CLAMP), uv, 0.0);
  history.rgb *= P(4u);
  outColour = mix(current, clamp(history, low, high), P(5u));
}
