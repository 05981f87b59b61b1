// Fuzz target: a light-probe file through the reader, then a lookup of every
// name it kept.
#include <cstddef>
#include <cstdint>
#include <span>

#include "game/scene_build/probe_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hv::game::ProbeMap map;
  if (!hv::game::ParseProbeFile(std::span<const std::uint8_t>(data, size), map)) return 0;
  float sum = 0.0f;
  for (const auto& [name, coefficients] : map) {
    sum += coefficients[0].x + static_cast<float>(hv::game::ProbeKey(name).size());
  }
  static volatile float sink;
  sink = sum;
  return 0;
}
