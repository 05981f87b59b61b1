// Writes connect-point files for tests: one 48-byte record per point,
// chained by next offsets, each followed by its transform block (32 bytes),
// its bone block (20 bytes, the bone's name right after it) and its name.
// Offsets and counts can be changed afterwards through the returned
// record positions to make malformed files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace hv::test {

struct ConnectPointDesc {
  std::string name;
  std::string bone;
  glm::vec3 position{0.0f};
  glm::vec4 rotation{0.0f, 0.0f, 0.0f, 1.0f};
  std::uint16_t boneCount = 1;
};

struct ConnectPointFile {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> records;  // where each record starts
};

ConnectPointFile WriteConnectPoints(const std::vector<ConnectPointDesc>& points);

// Little-endian stores into a file image (which must be large enough).
void StoreU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v);
void StoreU16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t v);

}  // namespace hv::test
