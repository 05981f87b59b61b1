// The frame's probe list and probe records, the probe blend diagnostic at
// one point, the light-change trace and the atmosphere constants.
//
// Probe record (240 bytes from offset 107520, in priority order, highest
// first): world-to-box matrix; fades +x +y +z and the weight; fades -x -y -z
// and 0; the nine spherical-harmonics colours as (r, g, b, 0). Basis order:
// 1, -z, y, -x, xz, -yz, 3y^2 - 1, -xy, x^2 - z^2. After the last record,
// when there are fewer than 512, comes the end record: zero but for the
// fourth float of the -fades vector (byte 92), 1.0, which no probe record
// has. A pass that is not told the probe count (the path tracer's sky
// layer) reads the records up to it, never a record an earlier frame left.
//
// Atmosphere constants (128 bytes from offset 230400): density, falloff,
// near, max(10, far); colour x gain, 1; Mie (four floats); Rayleigh, |moon|
// x gain x directional gain; 48 zero bytes; moon direction, 0.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "render/scene/scene_lighting.h"

namespace hv {

// Rebuilds `list` (indices into the lighting's probes, the first 512 sorted
// by priority, highest first, stable) and writes one record per entry and
// the end record after them.
void BuildProbeRecords(const SceneLighting& lighting, std::span<std::uint8_t> frameConstants,
                       std::vector<std::uint32_t>& list);

// The irradiance of the probe's colours for a unit normal.
glm::vec3 ProbeIrradiance(const SceneProbe& probe, const glm::vec3& normal);

// HV_PROBE_AT: position and normal; `set` false when unset.
struct ProbeAtPoint {
  bool set = false;
  glm::vec3 position{0.0f};
  glm::vec3 normal{0.0f, 1.0f, 0.0f};
};
ProbeAtPoint ParseProbeAt(const char* text);
const ProbeAtPoint& GetProbeAt();

// Logs the blend of the listed probes at the point; returns the blend.
glm::vec3 TraceProbeAt(const SceneLighting& lighting, const std::vector<std::uint32_t>& list, const ProbeAtPoint& at);

// The light-change trace across frames.
class LightChangeTrace {
 public:
  struct State {
    int shadow = 0;
    float diffuse = 0.0f;
  };
  // `current`: each culled light's name with its shadow bit and diffuse.
  // `cullReasons` is emptied afterwards.
  void Trace(const std::vector<std::pair<std::string, State>>& current, std::uint64_t frame, const glm::vec3& eye,
             const std::map<std::string, std::string>& shadowReasons, std::map<std::string, std::string>& cullReasons);

 private:
  std::map<std::string, State> previous_;
};

// The atmosphere constants for the lighting at this exposure multiplier.
void WriteAtmosphereConstants(std::span<std::uint8_t> frameConstants, const SceneLighting& lighting, float exposure);

}  // namespace hv
