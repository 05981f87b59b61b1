// Model files (fmdl): the console game's meshes with their materials, bones,
// bone groups and named mesh groups, decoded into an FmdlModel.
//
// File layout (little-endian, unaligned; offsets absolute unless noted):
//   header   +0 "FMDL", +8 u64 feature table offset, +32 u32 feature count F,
//            +36 u32 buffer count B, +40 u32 feature data base,
//            +48 u32 buffer data base; at least 64 bytes
//   features F x 8 bytes: u8 type, u8 count bits 16-23, u16 count bits 0-15,
//            u32 record offset from the feature data base
//   buffers  B x 12 bytes after the features: u32 type, u32 offset from the
//            buffer data base, u32 size
// Feature records: 0 bones (48), 1 mesh groups (8), 2 group assignments (32),
// 3 meshes (48), 4 materials (16), 5 bone groups (68), 6 textures (4),
// 7 material references (4), 8 shaders (4), 9 stream sets (8), 10 vertex
// streams (8), 11 vertex elements (4), 12 strings (8), 13 bounds, 14 buffer
// regions (16). Buffers: 0 parameter values, 2 vertex and index data,
// 3 string bytes. A later table entry of the same type replaces an earlier.
//
// The reader refuses only images shorter than the header or without the
// magic. Everything else is bounded by the image: record counts are limited
// to the records that fit, index lists to their region, vertex totals to what
// the file's size can describe, and fields past the end read as 0.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <glm/vec4.hpp>

#include "formats/model/mesh_data.h"

namespace hv {

inline constexpr std::uint32_t kFmdlMagic = 0x4C444D46;  // "FMDL"
inline constexpr std::uint32_t kFmdlHeaderSize = 64;

class FmdlReader {
 public:
  // Decodes a whole file image into `model`, appending to its lists; `path`
  // becomes the model's name. False only when the header check fails (logged;
  // the model is then untouched).
  static bool Read(std::span<const std::uint8_t> bytes, std::string_view path, FmdlModel& model);
};

// Vertex element formats.
enum FmdlElementFormat : std::uint8_t {
  kFmdlFloat3 = 1,
  kFmdlHalf4 = 6,
  kFmdlHalf2 = 7,
  kFmdlUnorm4 = 8,
  kFmdlUint4 = 9,
};

// One vertex element at `offset` as four floats; zeros for unknown formats
// and for elements that do not fit in `bytes`.
glm::vec4 FmdlDecodeElement(std::span<const std::uint8_t> bytes, std::uint64_t offset, std::uint8_t format);

// IEEE 754 half to single precision, exactly (subnormals, signed zeros,
// infinities and NaN payloads included).
float HalfToFloat(std::uint16_t half);

// The text before its last '.', or the whole text without one.
std::string DropLastExtension(std::string_view text);

}  // namespace hv
