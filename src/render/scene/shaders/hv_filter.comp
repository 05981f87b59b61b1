#version 460
// The indirect light's filter at half size, seven passes (word 2):
//   0  temporal: the raw light (second image 1) blended into the history
//      that word 3's bit 0 names (image 2 + bit) as reprojected through the
//      previous view-projection, written to the other one; bit 1 of word 3
//      starts the history again. Word 4 caps the frames held.
//   1-6  spatial: edge-keeping 3 x 3 taps at spacing 1, 2, 4, 8, 16, 32
//      from the new history to images 5, 6, 5, 6, 5 and finally 4; word 6
//      (sigma) widens the luminance weight.
// Words 8-9 are the view floats; 16-31 the previous view-projection.
#define HV_COMPUTE
#include "scene_common.glsl"
#define HV_RT_PATH_LIGHTS
#include "rt_common.glsl"
#include "rt_full_common.glsl"
#include "hv_path_common.glsl"

layout(local_size_x = 8, local_size_y = 8) in;

vec4 LoadHalf(uint image, ivec2 q) {
  switch (image) {
    case 1u: return imageLoad(hvPathSecond[1], q);
    case 2u: return imageLoad(hvPathSecond[2], q);
    case 3u: return imageLoad(hvPathSecond[3], q);
    case 4u: return imageLoad(hvPathSecond[4], q);
    case 5u: return imageLoad(hvPathSecond[5], q);
    default: return imageLoad(hvPathSecond[6], q);
  }
}
void StoreHalf(uint image, ivec2 q, vec4 v) {
  switch (image) {
    case 2u: imageStore(hvPathSecond[2], q, v); break;
    case 3u: imageStore(hvPathSecond[3], q, v); break;
    case 4u: imageStore(hvPathSecond[4], q, v); break;
    case 5u: imageStore(hvPathSecond[5], q, v); break;
    default: imageStore(hvPathSecond[6], q, v); break;
  }
}

void main() {
  ivec2 q = ivec2(gl_GlobalInvocationID.xy);
  ivec2 grid = imageSize(hvPathSecond[1]);
  if (any(greaterThanEqual(q, grid))) return;
  uint view = push.words[0];
  uint pass = push.words[2];
  uint history = push.words[3];
  uint current = 2u + (history & 1u);
  uint next = 2u + ((history & 1u) ^ 1u);
  ivec2 render = HvRenderSize();
  HvSurface centre = HvSurfaceAt(view, HvRenderPixelOf(q, grid, render));
  if (pass == 0u) {
    vec4 raw = LoadHalf(1u, q);
    vec3 light = raw.rgb;
    float frames = 1.0;
    ivec2 previous;
    if ((history & 2u) == 0u && centre.valid && HvPreviousTexel(centre.world, grid, previous)) {
      vec4 held = LoadHalf(current, previous);
      frames = min(held.a + 1.0, max(HvPushFloat(4u), 1.0));
      light = mix(held.rgb, raw.rgb, 1.0 / frames);
    }
    StoreHalf(next, q, vec4(light, frames));
    return;
  }
  uint source = pass == 1u ? next : (pass % 2u == 0u ? 5u : 6u);
  uint target = pass == 6u ? 4u : (pass % 2u == 1u ? 5u : 6u);
  vec4 own = LoadHalf(source, q);
  if (!centre.valid) {
    StoreHalf(target, q, own);
    return;
  }
  int spacing = 1 << int(pass - 1u);
  float sigma = max(HvPushFloat(6u), 0.1);
  float ownLuma = dot(own.rgb, kHvPathLuma);
  vec3 sum = own.rgb;
  float weight = 1.0;
  for (int y = -1; y <= 1; ++y) {
    for (int x = -1; x <= 1; ++x) {
      if (x == 0 && y == 0) continue;
      ivec2 o = q + ivec2(x, y) * spacing;
      if (any(lessThan(o, ivec2(0))) || any(greaterThanEqual(o, grid))) continue;
      vec4 other = LoadHalf(source, o);
      float w = HvEdgeWeight(centre, HvSurfaceAt(view, HvRenderPixelOf(o, grid, render)));
      w *= exp(-abs(dot(other.rgb, kHvPathLuma) - ownLuma) / (sigma * (ownLuma + 0.05)));
      sum += other.rgb * w;
      weight += w;
    }
  }
  StoreHalf(target, q, vec4(sum / weight, own.a));
}
