// CPU decoding of one mip of a texture to 8-bit RGBA.
#include <algorithm>
#include <array>
#include <cstring>

#include "formats/texture/bc.h"
#include "formats/texture/ftex.h"

namespace hv {

namespace {

std::uint32_t MipExtent(std::uint32_t full, std::uint32_t level) {
  return level >= 32 ? 1 : std::max<std::uint32_t>(1, full >> level);
}

}  // namespace

bool FtexTexture::DecodeMipRgba8(std::size_t entry, std::vector<std::uint8_t>& out) const {
  out.clear();
  if (entry >= mips.size() || mips[entry].empty()) return false;
  const std::vector<std::uint8_t>& data = mips[entry];
  // Entries run face after face, so the level is the position in the face.
  const std::uint32_t level = mipCount ? static_cast<std::uint32_t>(entry % mipCount) : 0;
  const std::uint64_t w = MipExtent(width, level);
  const std::uint64_t h = MipExtent(height, level);

  if (format == kFtexBgra8) {
    // The entry must hold the whole mip before its pixels are allocated.
    if (data.size() < w * h * 4) return false;
    out.resize(static_cast<std::size_t>(w * h * 4));
    for (std::uint64_t p = 0; p < w * h * 4; p += 4) {
      out[p] = data[p + 2];
      out[p + 1] = data[p + 1];
      out[p + 2] = data[p];
      out[p + 3] = data[p + 3];
    }
    return true;
  }
  if (format != kFtexBc1 && format != kFtexBc2 && format != kFtexBc3) return false;

  const std::uint64_t blockBytes = format == kFtexBc1 ? 8 : 16;
  const std::uint64_t bw = (w + 3) / 4;
  const std::uint64_t bh = (h + 3) / 4;
  if (data.size() < bw * bh * blockBytes) return false;
  out.assign(static_cast<std::size_t>(w * h * 4), 0);
  std::array<Rgba8, 16> px;
  for (std::uint64_t by = 0; by < bh; ++by) {
    for (std::uint64_t bx = 0; bx < bw; ++bx) {
      const std::uint8_t* block = data.data() + (by * bw + bx) * blockBytes;
      if (format == kFtexBc1) {
        DecodeBc1ColorBlock(std::span<const std::uint8_t, 8>(block, 8), false, px);
      } else {
        DecodeBc1ColorBlock(std::span<const std::uint8_t, 8>(block + 8, 8), true, px);
        if (format == kFtexBc2) {
          for (int k = 0; k < 16; ++k) {
            const std::uint8_t nibble = (block[k / 2] >> (4 * (k & 1))) & 0xF;
            px[k].a = static_cast<std::uint8_t>(nibble * 17);
          }
        } else {
          DecodeBc3AlphaBlock(std::span<const std::uint8_t, 8>(block, 8), px);
        }
      }
      const std::uint64_t rows = std::min<std::uint64_t>(4, h - by * 4);
      const std::uint64_t cols = std::min<std::uint64_t>(4, w - bx * 4);
      for (std::uint64_t r = 0; r < rows; ++r) {
        std::uint8_t* dst = out.data() + ((by * 4 + r) * w + bx * 4) * 4;
        std::memcpy(dst, &px[r * 4], cols * 4);
      }
    }
  }
  return true;
}

}  // namespace hv
