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
  bc::DecodeBlocks(format, data.data(), w, h, out.data(), true);
  return true;
}

}  // namespace hv
