// CPU decoding of one mip of a texture to 8-bit RGBA.
#include <algorithm>
#include <array>
#include <cstring>

#include "formats/texture/bc_packed.h"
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
  out.resize(static_cast<std::size_t>(w * h * 4));
  const std::uint64_t rowBytes = w * 4;
  for (std::uint64_t by = 0; by < bh; ++by) {
    const std::uint64_t rows = std::min<std::uint64_t>(4, h - by * 4);
    for (std::uint64_t bx = 0; bx < bw; ++bx) {
      const std::uint8_t* block = data.data() + (by * bw + bx) * blockBytes;
      const std::uint8_t* colour = format == kFtexBc1 ? block : block + 8;
      // BC2 and BC3 colours always use four colours.
      std::uint32_t palette[4];
      bc::ColorPalette(colour, format != kFtexBc1, palette);
      std::uint32_t indices;
      std::memcpy(&indices, colour + 4, 4);
      // Colours with the alpha byte cleared for BC2 and BC3, then alpha.
      std::uint32_t px[16];
      const std::uint32_t keep = format == kFtexBc1 ? 0xFFFFFFFFu : 0x00FFFFFFu;
#pragma GCC unroll 16
      for (int k = 0; k < 16; ++k, indices >>= 2) px[k] = palette[indices & 3] & keep;
      if (format == kFtexBc2) {
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) {
          px[2 * j] |= static_cast<std::uint32_t>((block[j] & 0xF) * 17) << 24;
          px[2 * j + 1] |= static_cast<std::uint32_t>((block[j] >> 4) * 17) << 24;
        }
      } else if (format == kFtexBc3) {
        std::uint8_t alphas[8];
        bc::AlphaValues(block[0], block[1], alphas);
        std::uint64_t bits = 0;
        std::memcpy(&bits, block + 2, 6);
#pragma GCC unroll 16
        for (int k = 0; k < 16; ++k, bits >>= 3) px[k] |= static_cast<std::uint32_t>(alphas[bits & 7]) << 24;
      }
      // Only the block's pixels inside the mip are written.
      const std::uint64_t cols = std::min<std::uint64_t>(4, w - bx * 4);
      std::uint8_t* dst = out.data() + by * 4 * rowBytes + bx * 16;
      if (cols == 4) {
        for (std::uint64_t r = 0; r < rows; ++r) std::memcpy(dst + r * rowBytes, px + 4 * r, 16);
      } else {
        for (std::uint64_t r = 0; r < rows; ++r) std::memcpy(dst + r * rowBytes, px + 4 * r, cols * 4);
      }
    }
  }
  return true;
}

}  // namespace hv
