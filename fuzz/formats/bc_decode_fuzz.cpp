// Fuzz target: CPU decoding of block-compressed and BGRA mips of any size,
// and the block encoders on the decoded pixels.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/texture/bc.h"
#include "formats/texture/ftex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  hv::FtexTexture t;
  t.format = data[0] % 8;
  t.width = static_cast<std::uint32_t>(data[1] | (data[2] << 8));
  t.height = static_cast<std::uint32_t>(data[3] | (data[4] << 8));
  t.mipCount = data[5] % 4 + 1;
  t.mips.assign(t.mipCount, std::vector<std::uint8_t>(data + 6, data + size));
  std::vector<std::uint8_t> pixels;
  for (std::size_t i = 0; i < t.mips.size(); ++i) {
    if (!t.DecodeMipRgba8(i, pixels)) continue;
    // Re-encode the first rows of pixels block by block.
    for (std::size_t at = 0; at + 64 <= pixels.size() && at < 4096; at += 64) {
      std::array<hv::Rgba8, 16> px;
      for (int k = 0; k < 16; ++k) px[k] = {pixels[at + 4 * k], pixels[at + 4 * k + 1], pixels[at + 4 * k + 2], pixels[at + 4 * k + 3]};
      std::array<std::uint8_t, 16> block;
      hv::EncodeBc3AlphaBlock(px, std::span<std::uint8_t, 8>(block.data(), 8));
      hv::EncodeBc1Block(px, std::span<std::uint8_t, 8>(block.data() + 8, 8));
      std::array<hv::Rgba8, 16> back;
      hv::DecodeBc1ColorBlock(std::span<const std::uint8_t, 8>(block.data() + 8, 8), true, back);
      hv::DecodeBc3AlphaBlock(std::span<const std::uint8_t, 8>(block.data(), 8), back);
    }
  }
  return 0;
}
