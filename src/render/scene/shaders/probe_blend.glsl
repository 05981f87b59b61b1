// The light probes' blend at a point: what the probe pass leaves for a
// surface, worked out in one go from the probe records for any position
// and normal, so that the traced hits of the ray-traced passes take the
// ambient the raster surface beside them gets. Reads only the frame data.
//
// Over the records 0 to count - 1 in the probe list's order, each probe
// lies over the ones before it: blend = max(w x E, 0) + max(1 - w, 0) x
// blend, with w the probe's weight times the fades of its box's faces at
// the position (0 outside the box: skipped) and E its irradiance for the
// normal. The frame's records end early at the end record (the fourth
// float of the -fades vector not 0), so a pass that is not told the count
// passes kHvMaxProbes and reads only this frame's records.
//
// The includer includes scene_common.glsl first.
#ifndef HV_PROBE_BLEND_GLSL
#define HV_PROBE_BLEND_GLSL

const uint kHvMaxProbes = 512u;

// Irradiance for the unit direction n: the sum of the record's nine
// spherical-harmonics colours times their basis functions.
vec3 HvProbeIrradiance(uint base, vec3 n) {
  float basis[9] = float[](1.0, -n.z, n.y, -n.x, n.x * n.z, -n.y * n.z, 3.0 * n.y * n.y - 1.0, -n.x * n.y,
                           n.x * n.x - n.z * n.z);
  vec3 e = vec3(0.0);
  for (uint k = 0u; k < 9u; ++k) e += frameData[base + 6u + k].rgb * basis[k];
  return e;
}

// The weight of the probe record at `base` for the world position: its
// weight times the fades of its box's faces there (0 or below outside the
// box).
float HvProbeWeightAt(uint base, vec3 world) {
  vec4 plusFadesWeight = frameData[base + 4u];
  mat4 worldToBox = mat4(frameData[base], frameData[base + 1u], frameData[base + 2u], frameData[base + 3u]);
  vec3 minusFades = frameData[base + 5u].xyz;
  vec3 q = (worldToBox * vec4(world, 1.0)).xyz;
  vec3 f = min(clamp(minusFades * (q + 1.0), 0.0, 1.0), clamp(plusFadesWeight.xyz * (1.0 - q), 0.0, 1.0));
  return f.x * plusFadesWeight.w * f.y * f.z;
}

// The blend of the first `count` probe records (fewer when the end record
// comes first) at the world position for the unit normal n.
vec3 HvProbeBlendAt(vec3 world, vec3 n, uint count) {
  vec3 blend = vec3(0.0);
  for (uint k = 0u; k < min(count, kHvMaxProbes); ++k) {
    uint base = kHvProbeRecords + k * 15u;
    if (frameData[base + 5u].w != 0.0) break;
    float w = HvProbeWeightAt(base, world);
    if (!(w > 0.0)) continue;
    blend = max(w * HvProbeIrradiance(base, n), vec3(0.0)) + max(1.0 - w, 0.0) * blend;
  }
  return blend;
}

#endif
