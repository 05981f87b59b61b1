// The bytes of a device-local buffer (made with transfer-source usage),
// copied out through a readback buffer in one waited submission, for tests
// and benchmarks that check what an upload left on the GPU. Empty when the
// readback buffer cannot be made. Header-only: the benchmarks use it
// without the test helpers' library.
#pragma once

#include <cstdint>
#include <vector>

#include "gpu/device.h"

namespace hv::test {

inline std::vector<std::uint8_t> ReadBackBuffer(gpu::Device& device, const gpu::BufferResource& buffer) {
  gpu::BufferDesc desc;
  desc.size = buffer.size;
  desc.usage = 0x2;  // transfer destination
  desc.readback = true;
  gpu::BufferResource readback;
  if (!device.CreateBuffer(desc, readback)) return {};
  device.Submit([&](gpu::CommandList& list) {
    list.CopyBuffer(buffer, 0, readback, 0, buffer.size);
    list.MemoryBarrier(0x1000, 0x1000, 0x4000, 0x2000);  // transfer write -> host read
  });
  device.InvalidateBuffer(readback, 0, buffer.size);
  const auto* bytes = static_cast<const std::uint8_t*>(readback.mapped);
  std::vector<std::uint8_t> out(bytes, bytes + buffer.size);
  device.DestroyBuffer(readback);
  return out;
}

}  // namespace hv::test
