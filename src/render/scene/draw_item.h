// One model to draw: what the stage draw list fills in. Least form until the
// scene renderer defines the whole record; every field but the model, the
// world matrix and the tag keeps these defaults there.
#pragma once

#include <cstdint>

#include <glm/mat4x4.hpp>

namespace hv {

struct ModelEntry;

struct DrawItem {
  const ModelEntry* model = nullptr;
  glm::mat4 world{1.0f};
  float factors[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  std::int32_t index = -1;
  std::uint64_t tag = 0;  // differs for every drawn instance
};

}  // namespace hv
