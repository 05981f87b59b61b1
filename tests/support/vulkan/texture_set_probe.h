// Reads textures back the way the renderer's shaders see them: a compute
// shader of src/gpu/shaders run over a texture set, its results written to a
// storage buffer that the host reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "gpu/device.h"

namespace hv::test {

// One dispatch of a probe: its push constants and its group counts.
struct ProbeDispatch {
  const void* push = nullptr;
  std::uint32_t x = 1;
  std::uint32_t y = 1;
};

// Runs `shader` with the texture set as set 0 (the set's capacity as its
// specialization constant 0) and a storage buffer of `resultCount` vec4s as
// set 1 binding 0, one dispatch per entry of `dispatches` in order, each with
// `pushSize` bytes of push constants; returns the buffer's floats (4 per
// result). The texture set's pending writes must be flushed before.
std::vector<float> ProbeTextureSet(gpu::Device& device, std::uint64_t textureSetLayout, std::uint64_t textureSet,
                                   std::uint32_t textureCapacity, const char* shader, std::uint32_t pushSize,
                                   std::span<const ProbeDispatch> dispatches, std::size_t resultCount);

}  // namespace hv::test
