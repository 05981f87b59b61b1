#version 460
// The Full tier's filter steps (word 2), each over the grid of the images
// it writes; history index i = bit 0 of word 3, bit 1 restarts every
// history. Histories hold a value and, in alpha, the frames it averages.
//   0  the lights' visibility: the ratio of the shadowed (image 0) to the
//      unshadowed light (image 1), averaged with history image 4 + i where
//      the surface lay in the previous frame (up to 4 frames), into
//      image 6 (visibility, frames)
//   1  the new history: image 4 + (1 - i) the visibility, image 2 + (1 - i)
//      the unshadowed light times it, which the light resolve adds
//   2  no shadow pass this frame: the new history is lit (1) and dark
//   3  bounce: image 7 averaged with history image 11 over up to word 4
//      frames, into image 8
//   4  bounce: image 8 blurred (5 x 5, keeping to its surface) into image 9
//   5  bounce: image 9 blurred again with a step of 2 into image 10, which
//      the bounce resolve reads
//   6  bounce: image 8 kept as the next frame's history (image 11)
//   7  glossy: image 12 averaged with history image 15 over up to word 5
//      frames, into image 13
//   8  glossy: image 13 blurred (3 x 3) into image 14
//   9  glossy: image 13 kept as history (image 15), image 14 as the
//      reflection the glossy resolve reads (image 16)
// Word 6 above 0 (a debug switch) leaves out the blurs.
#define HV_COMPUTE
#define HV_RT_FULL_IMAGES
#include "scene_common.glsl"
#include "rt_common.glsl"
#include "rt_full_common.glsl"

layout(local_size_x = 8, local_size_y = 8) in;

// The history of image `image` for the surface under render pixel p of a
// grid of `grid` texels: its value and frames (0 for none).
vec4 History(int image, HvSurface s, ivec2 grid, bool reset) {
  ivec2 q;
  if (reset || !s.valid || !HvPreviousTexel(s.world, grid, q)) return vec4(0.0);
  if (image == 11) return imageLoad(HV_FULL(11), q);
  if (image == 15) return imageLoad(HV_FULL(15), q);
  return vec4(0.0);
}

vec4 Accumulate(vec4 current, vec4 history, float limit) {
  float frames = min(history.a, max(limit, 1.0) - 1.0);
  return vec4(mix(history.rgb, current.rgb, 1.0 / (frames + 1.0)), frames + 1.0);
}

// An edge-keeping blur of image `image` (8, 9 or 13) on a grid of `grid`
// texels around q, `radius` taps each way with the given step.
vec4 Blur(int image, ivec2 q, ivec2 grid, int radius, int stride, uint view) {
  ivec2 render = HvRenderSize();
  HvSurface centre = HvSurfaceAt(view, HvRenderPixelOf(q, grid, render));
  vec3 sum = vec3(0.0);
  float weights = 0.0;
  for (int y = -radius; y <= radius; ++y) {
    for (int x = -radius; x <= radius; ++x) {
      ivec2 o = clamp(q + ivec2(x, y) * stride, ivec2(0), grid - 1);
      float w = exp(-float(x * x + y * y) / float(radius * radius + 1)) *
                HvEdgeWeight(centre, HvSurfaceAt(view, HvRenderPixelOf(o, grid, render)));
      vec4 v = image == 8 ? imageLoad(HV_FULL(8), o) : image == 9 ? imageLoad(HV_FULL(9), o) : imageLoad(HV_FULL(13), o);
      sum += v.rgb * w;
      weights += w;
    }
  }
  vec4 own = image == 8 ? imageLoad(HV_FULL(8), q) : image == 9 ? imageLoad(HV_FULL(9), q) : imageLoad(HV_FULL(13), q);
  return weights > 0.0 ? vec4(sum / weights, own.a) : own;
}

void main() {
  uint step = push.words[2];
  uint view = push.words[0];
  uint index = push.words[3] & 1u;
  bool reset = (push.words[3] & 2u) != 0u;
  bool plain = HvPushFloat(6u) > 0.0;
  ivec2 g = ivec2(gl_GlobalInvocationID.xy);
  ivec2 render = HvRenderSize();
  if (step <= 2u) {
    if (any(greaterThanEqual(g, imageSize(HV_FULL(0))))) return;
    if (step == 2u) {
      if (index == 0u) {
        imageStore(HV_FULL(3), g, vec4(0.0));
        imageStore(hvFullScalars[1], g, vec4(1.0));
      } else {
        imageStore(HV_FULL(2), g, vec4(0.0));
        imageStore(hvFullScalars[0], g, vec4(1.0));
      }
      return;
    }
    if (step == 0u) {
      vec4 shadowed = imageLoad(HV_FULL(0), g);
      vec4 unshadowed = imageLoad(HV_FULL(1), g);
      float visibility = unshadowed.a > 1e-6 ? clamp(shadowed.a / unshadowed.a, 0.0, 1.0) : 1.0;
      HvSurface s = HvSurfaceAt(view, g);
      float frames = 0.0;
      float history = visibility;
      ivec2 q;
      if (!reset && s.valid && HvPreviousTexel(s.world, render, q)) {
        history = index == 0u ? imageLoad(hvFullScalars[0], q).r : imageLoad(hvFullScalars[1], q).r;
        frames = index == 0u ? imageLoad(HV_FULL(2), q).a : imageLoad(HV_FULL(3), q).a;
      }
      frames = min(frames, 3.0);
      imageStore(HV_FULL(6), g, vec4(mix(history, visibility, 1.0 / (frames + 1.0)), frames + 1.0, 0.0, 0.0));
      return;
    }
    vec4 filtered = imageLoad(HV_FULL(6), g);
    vec3 light = imageLoad(HV_FULL(1), g).rgb * filtered.x;
    if (index == 0u) {
      imageStore(hvFullScalars[1], g, vec4(filtered.x));
      imageStore(HV_FULL(3), g, vec4(light, filtered.y));
    } else {
      imageStore(hvFullScalars[0], g, vec4(filtered.x));
      imageStore(HV_FULL(2), g, vec4(light, filtered.y));
    }
    return;
  }
  ivec2 grid = imageSize(HV_FULL(7));
  if (any(greaterThanEqual(g, grid))) return;
  if (step == 3u || step == 7u) {
    HvSurface s = HvSurfaceAt(view, HvRenderPixelOf(g, grid, render));
    if (step == 3u) {
      imageStore(HV_FULL(8), g, Accumulate(imageLoad(HV_FULL(7), g), History(11, s, grid, reset), HvPushFloat(4u)));
    } else {
      imageStore(HV_FULL(13), g, Accumulate(imageLoad(HV_FULL(12), g), History(15, s, grid, reset), HvPushFloat(5u)));
    }
  } else if (step == 4u) {
    imageStore(HV_FULL(9), g, plain ? imageLoad(HV_FULL(8), g) : Blur(8, g, grid, 2, 1, view));
  } else if (step == 5u) {
    imageStore(HV_FULL(10), g, plain ? imageLoad(HV_FULL(9), g) : Blur(9, g, grid, 2, 2, view));
  } else if (step == 6u) {
    imageStore(HV_FULL(11), g, imageLoad(HV_FULL(8), g));
  } else if (step == 8u) {
    imageStore(HV_FULL(14), g, plain ? imageLoad(HV_FULL(13), g) : Blur(13, g, grid, 1, 1, view));
  } else if (step == 9u) {
    imageStore(HV_FULL(15), g, imageLoad(HV_FULL(13), g));
    imageStore(HV_FULL(16), g, imageLoad(HV_FULL(14), g));
  }
}
