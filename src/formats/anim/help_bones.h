// Help-bone tables ("FRDV" files): rules that derive extra bones (twists,
// correctives) from a posed skeleton, and their evaluation.
//
// File, little-endian:
//   0  "FRDV"      8  u32 entry count n      16  n u32 absolute entry offsets
// Entry at E (128 bytes must be available):
//   +0 u16 kind (1, 2, 7, 11, 12, 13 evaluated; others ignored)
//   +2 i16 target   +4 i16 driver   +8 i16 parent   +10 i16 reference (-1 none)
//   +16 f32 weight  +24 f32 minimum +28 f32 maximum +32 u32 axis selector
//   +36 f32 second scale  +44 f32 second minimum  +48 f32 second maximum
//   +52 u32 second axis selector  +64 3 f32 vector A  +80 3 f32 vector B
// An axis selector picks a translation component: 0 x, 1 y, 2 z, 3 none.
//
// Evaluation works in place on three per-bone arrays (local translations,
// model rotations, model positions), entry by entry in table order, and
// allocates nothing. Entries with bones outside the arrays are skipped.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "formats/pathcode/span_read.h"

namespace hv::anim {

struct HelpBoneEntry {
  std::uint16_t kind = 0;
  std::int16_t target = -1;
  std::int16_t driver = -1;
  std::int16_t parent = -1;
  std::int16_t reference = -1;
  float weight = 0.0f;
  float minimum = 0.0f;
  float maximum = 0.0f;
  std::uint32_t axis = 0;
  float secondScale = 0.0f;
  float secondMinimum = 0.0f;
  float secondMaximum = 0.0f;
  std::uint32_t secondAxis = 0;
  glm::vec3 a{0.0f};
  glm::vec3 b{0.0f};
};

class HelpBones {
 public:
  std::vector<HelpBoneEntry> entries;

  // Reads a table, replacing the entries. Errors: "not an FRDV file",
  // "{} entries do not fit in {} bytes", "entry {} at {:#x} is out of the
  // file"; the entry list is then empty.
  bool Read(ByteSpan file, std::string* error = nullptr);

  // Entries whose kind is not evaluated.
  std::size_t CountUnsupported() const;

  // Applies every entry in order over the smallest of the three lengths.
  void Evaluate(std::span<const glm::vec3> localTranslations, std::span<glm::quat> modelRotations,
                std::span<glm::vec3> modelPositions) const;
};

}  // namespace hv::anim

namespace hv {
using FrdvTable = anim::HelpBones;
}  // namespace hv
