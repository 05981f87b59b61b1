// The Full tier's compute side: the bounce grid and its surface, and the
// reprojection of a surface into the previous frame.
//
// Block: word 0 view, 1 culled lights, 2 frame counter or step, 3 visible
// probes or the history word (bit 0 the index, bit 1 a restart), 4-7 the
// step's floats, 16-31 the previous view-projection.
#ifndef HV_RT_FULL_COMMON_GLSL
#define HV_RT_FULL_COMMON_GLSL

const vec3 kHvLuma = vec3(0.2126, 0.7152, 0.0722);

// The render pixel under a texel of a grid of `grid` texels.
ivec2 HvRenderPixelOf(ivec2 q, ivec2 grid, ivec2 render) {
  return clamp(ivec2((vec2(q) + 0.5) * vec2(render) / vec2(grid)), ivec2(0), render - 1);
}

// Where a world position lay in the previous frame, as a texel of a grid
// of `grid` texels; false when outside it or behind the camera.
bool HvPreviousTexel(vec3 world, ivec2 grid, out ivec2 q) {
  vec4 clip = push.matrix * vec4(world, 1.0);
  q = ivec2(0);
  if (clip.w <= 1e-5) return false;
  q = ivec2(floor((clip.xy / clip.w * 0.5 + 0.5) * vec2(grid)));
  return all(greaterThanEqual(q, ivec2(0))) && all(lessThan(q, grid));
}

// A surface of the render grid: its depth, world position and normal.
struct HvSurface {
  bool valid;
  float depth;
  vec3 world;
  vec3 normal;
};
HvSurface HvSurfaceAt(uint view, ivec2 p) {
  HvSurface s;
  s.depth = HvDepthAt(p);
  s.valid = s.depth > 0.0;
  s.world = s.valid ? HvWorldAt(view, vec2(p) + 0.5, s.depth) : vec3(0.0);
  s.normal = HvNormalAt(p);
  return s;
}

// The weight of a neighbour in the edge-keeping blurs: near the same
// distance and facing as the centre.
float HvEdgeWeight(HvSurface centre, HvSurface other) {
  if (!other.valid) return 0.0;
  float relative = abs(centre.depth / other.depth - 1.0);
  return max(0.0, 1.0 - relative * 20.0) * pow(max(dot(centre.normal, other.normal), 0.0), 8.0);
}

#endif
