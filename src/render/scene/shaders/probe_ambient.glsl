// A light probe's share of a pixel's ambient, for the probe pass. The pass
// draws each probe's box volume in the probe list's order into a target
// cleared to (0, 0, 0, 1), blending colour = source + target x source alpha:
// a probe writes (w x E, 1 - w), its irradiance E for the surface's normal
// weighted by w, and keeps 1 - w of what the probes before it left, so a
// later probe lies over the earlier ones instead of adding to them.
//
// w is the probe's weight times the fades of the box's faces at the
// surface's position in box coordinates; a surface outside the box (seen
// through the box's volume, in front of it or behind it) has w = 0 and
// keeps what it had. Pixels where nothing was drawn have no surface to
// light: they take the probe's constant term at its weight, so that the
// filtered resolve of the half-resolution pass does not darken the edges of
// surfaces drawn against them.
//
// The includer includes scene_common.glsl first.
#ifndef HV_PROBE_AMBIENT_GLSL
#define HV_PROBE_AMBIENT_GLSL

#include "probe_blend.glsl"

// The probe record's output at this fragment for view `view`. At half
// resolution (`halfResolution`) a fragment stands for the render pixel at
// twice its coordinates.
vec4 HvProbeAmbient(uint view, uint record, bool halfResolution) {
  uint base = kHvProbeRecords + record * 15u;
  vec4 plusFadesWeight = frameData[base + 4u];
  ivec2 size = textureSize(sampler2D(frameTextures[HV_SLOT_DEPTH], HV_NEAREST_CLAMP), 0);
  ivec2 pixel = min(ivec2(gl_FragCoord.xy) * (halfResolution ? 2 : 1), size - 1);
  float depth = texelFetch(sampler2D(frameTextures[HV_SLOT_DEPTH], HV_NEAREST_CLAMP), pixel, 0).r;
  if (depth <= 0.0) {
    float weight = max(plusFadesWeight.w, 0.0);
    return vec4(max(weight * frameData[base + 6u].rgb, vec3(0.0)), max(1.0 - weight, 0.0));
  }
  vec3 world = HvWorldAt(view, vec2(pixel) + 0.5, depth);
  float w = HvProbeWeightAt(base, world);
  if (!(w > 0.0)) return vec4(0.0, 0.0, 0.0, 1.0);

  vec3 n = texelFetch(sampler2D(frameTextures[HV_SLOT_NORMAL], HV_NEAREST_CLAMP), pixel, 0).xyz * 2.0 - 1.0;
  float len = length(n);
  n = len > 1e-4 ? n / len : vec3(0.0, 1.0, 0.0);
  return vec4(max(w * HvProbeIrradiance(base, n), vec3(0.0)), max(1.0 - w, 0.0));
}

#endif
