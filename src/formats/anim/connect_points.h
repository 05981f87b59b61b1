// Connect-point files: the named attachment frames of a model, each a
// position and a rotation relative to one bone of its skeleton.
//
// Layout (little-endian; offsets said to be "from R" count from the start of
// the record R; nothing is magic-checked):
//   header   +4  u32 offset of the first record from the file's start (0: none)
//   record R (read only when its 48 bytes lie inside the file)
//            +4  u32 name offset from R (0: no name)
//            +12 i32 transform offset from R (0: the default transform)
//            +32 i32 next record's offset from R (0: the last record)
//            +36 u32 bone block offset from R (0: no bone)
//   transform T  +0 3 x f32 position, +16 4 x f32 rotation x, y, z, w
//   bone block B +0 u16 count of bone references (the name is taken only
//                when it is 1), +16 u32 offset of the bone's name from B + 12
// Names end with a zero byte and are read up to 128 characters.
//
// Every read is bounded by the file image and every offset sum is taken in
// 64 bits: a malformed file yields fewer points, empty names or zero values,
// never a read outside the image. A chain that loops ends after 256 records.
// The rotations are kept as stored (not normalised). Pure function.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace hv::anim {

struct ConnectPoint {
  std::string name;
  std::string boneName;
  glm::vec3 position{0.0f};
  glm::vec4 rotation{0.0f, 0.0f, 0.0f, 1.0f};  // quaternion x, y, z, w
};

// The most records one file yields.
inline constexpr std::size_t kMaxConnectPoints = 256;

// Replaces `out` with the points of the file image; true when there is at
// least one.
bool ReadConnectPoints(std::span<const std::uint8_t> bytes, std::vector<ConnectPoint>& out);

}  // namespace hv::anim
