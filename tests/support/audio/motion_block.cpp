/*
 * Packs the block by byte offset, a 36-byte head followed by 14 bytes per curve, copying values in
 * the host's byte order.
 */
#include "support/audio/motion_block.h"

#include <cstddef>
#include <cstring>

namespace hv::test::audio {

std::vector<std::uint8_t> MotionBlock(float seconds, const std::vector<float>& curveLevels) {
  std::vector<std::uint8_t> block(36, 0);
  const auto put = [&block](std::size_t at, const void* value, std::size_t size) {
    if (block.size() < at + size) block.resize(at + size);
    std::memcpy(block.data() + at, value, size);
  };
  const float one = 1.0f;
  put(0, &one, 4);
  put(4, &one, 4);
  put(8, &seconds, 4);
  const std::uint16_t mode = 1;
  const auto count = static_cast<std::uint16_t>(curveLevels.size());
  put(32, &mode, 2);
  put(34, &count, 2);
  for (const float level : curveLevels) {
    const std::uint16_t points = 1;
    const float x = 0.0f;
    const std::uint32_t shape = 4;
    // Fixed before the first put, since each put grows the block. The first curve starts at 36,
    // the second at 50, and two levels give 64 bytes.
    const std::size_t at = block.size();
    put(at, &points, 2);
    put(at + 2, &x, 4);
    put(at + 6, &level, 4);
    put(at + 10, &shape, 4);
  }
  return block;
}

}  // namespace hv::test::audio
