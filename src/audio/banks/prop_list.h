// Look-ups in the property lists of the banks' objects: the value of a
// property by its 8-bit id, and the randomisation range of one. The lists keep
// the bank's order and may hold an id twice; the first entry counts.
#pragma once

#include <cstdint>
#include <span>

#include "audio/banks/node_params.h"

namespace hv::audio {

// A view of a property list (node parameters, actions, buses).
struct PropList {
  std::span<const PropValue> entries;

  // The value of the first entry of that id, or null.
  const float* Find(std::uint8_t id) const;
  // That value, or `fallback` without one.
  float Get(std::uint8_t id, float fallback) const;
};

// A view of a list of randomisation ranges.
struct RangedPropList {
  std::span<const PropRange> entries;

  // The first entry of that id, or null.
  const PropRange* Find(std::uint8_t id) const;
};

}  // namespace hv::audio
