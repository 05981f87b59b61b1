// Light-probe files: a table of named probes, each with nine RGB
// spherical-harmonic coefficients stored as half floats. The reader keeps
// every read inside the file: entry count and table offset come from the
// file, so offsets are computed in 64 bits and no entry is read past the end.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include <glm/vec3.hpp>

namespace hv::game {

using ProbeCoefficients = std::array<glm::vec3, 9>;
using ProbeMap = std::map<std::string, ProbeCoefficients, std::less<>>;

inline constexpr std::uint32_t kProbeFileVersion = 3;
inline constexpr std::uint64_t kProbeHeaderSize = 176;

// Fills `out` from a whole probe file; false (and `out` empty) when the file
// is not longer than the header or its version is not 3. Entries whose name
// or coefficients lie outside the file are skipped; a repeated name keeps the
// later entry.
bool ParseProbeFile(std::span<const std::uint8_t> bytes, ProbeMap& out);

// The part of a probe entity's name after its last '|', or the whole name.
std::string_view ProbeKey(std::string_view name);

}  // namespace hv::game
