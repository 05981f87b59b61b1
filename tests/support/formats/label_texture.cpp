/*
 * Draws a synthetic label image and turns it into a block-compressed texture. LabelPixels makes
 * the RGBA base level; LabelTextureFiles encodes each level and halves it for the next, then hands
 * the mips to WriteFtex. LabelTexture stores the result in a temporary archive and loads it from
 * there through LoadFtexTexture.
 */
#include "support/formats/label_texture.h"

#include <algorithm>
#include <cmath>

#include "support/formats/ftex_writer.h"

#include <cstring>

#define STB_DXT_STATIC
#define STB_DXT_IMPLEMENTATION
#include <stb_dxt.h>

namespace hv::test {

namespace {

std::vector<std::uint8_t> HalfSize(const std::vector<std::uint8_t>& src, std::uint32_t w, std::uint32_t h) {
  const std::uint32_t nw = std::max(1u, w / 2), nh = std::max(1u, h / 2);
  std::vector<std::uint8_t> out(std::size_t{nw} * nh * 4);
  for (std::uint32_t y = 0; y < nh; ++y) {
    for (std::uint32_t x = 0; x < nw; ++x) {
      for (int c = 0; c < 4; ++c) {
        int sum = 0, n = 0;
        for (std::uint32_t v = 0; v < 2; ++v) {
          for (std::uint32_t u = 0; u < 2; ++u) {
            // Clamping lets a side of length 1 count its only row or column twice. For larger odd
            // sides the last one is not sampled: width 5 gives 2 columns, taken from source
            // columns 0 to 3.
            const std::uint32_t sx = std::min(w - 1, 2 * x + u), sy = std::min(h - 1, 2 * y + v);
            sum += src[(std::size_t{sy} * w + sx) * 4 + static_cast<std::size_t>(c)];
            ++n;
          }
        }
        // Adding half of n rounds to nearest: 10, 11, 11, 11 sum to 43, and 45 / 4 gives 11.
        out[(std::size_t{y} * nw + x) * 4 + static_cast<std::size_t>(c)] = static_cast<std::uint8_t>((sum + n / 2) / n);
      }
    }
  }
  return out;
}

std::vector<std::uint8_t> Encode(const std::vector<std::uint8_t>& rgba, std::uint32_t w, std::uint32_t h, bool bc3) {
  // Rounds up to whole 4x4 blocks, so even a 1x1 level takes one block.
  const std::uint32_t bw = (w + 3) / 4, bh = (h + 3) / 4;
  const std::size_t blockBytes = bc3 ? 16 : 8;
  std::vector<std::uint8_t> out(std::size_t{bw} * bh * blockBytes);
  for (std::uint32_t by = 0; by < bh; ++by) {
    for (std::uint32_t bx = 0; bx < bw; ++bx) {
      unsigned char block[64];
      for (int k = 0; k < 16; ++k) {
        // Blocks over the edge repeat the last pixel: at width 6 the second block reads columns 4,
        // 5, 5, 5.
        const std::uint32_t x = std::min(w - 1, 4 * bx + static_cast<std::uint32_t>(k % 4));
        const std::uint32_t y = std::min(h - 1, 4 * by + static_cast<std::uint32_t>(k / 4));
        std::copy_n(&rgba[(std::size_t{y} * w + x) * 4], 4, &block[k * 4]);
      }
      // The alpha argument must agree with blockBytes: with 1 the encoder writes 16 bytes, with 0
      // only the 8 colour bytes, and alpha is dropped.
      stb_compress_dxt_block(&out[(std::size_t{by} * bw + bx) * blockBytes], block, bc3 ? 1 : 0, STB_DXT_NORMAL);
    }
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> LabelPixels(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> px(std::size_t{width} * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = &px[(std::size_t{y} * width + x) * 4];
      // Dark ink colours, so that the drawing shows on a lit wall.
      p[0] = static_cast<std::uint8_t>(x * 64 / std::max(1u, width - 1));
      p[1] = static_cast<std::uint8_t>(y * 64 / std::max(1u, height - 1));
      p[2] = 24;
      // A ring around (200, 420) and a bar from column 120 to 480.
      const float dx = static_cast<float>(x) - 200.0f, dy = static_cast<float>(y) - 420.0f;
      // Distance from a circle of radius 90. Alpha is full up to 10 pixels away and fades to 0 at
      // 13, so a pixel 101.5 from the centre gets 0.5, stored as 128. Positions are absolute
      // pixels, not scaled to the image: a 256x256 image is fully transparent.
      const float ring = std::abs(std::sqrt(dx * dx + dy * dy) - 90.0f);
      const bool bar = x >= 120 && x < 480 && y >= 540 && y < 560;
      float a = std::clamp(1.0f - (ring - 10.0f) / 3.0f, 0.0f, 1.0f);
      if (bar) a = 0.8f;
      p[3] = static_cast<std::uint8_t>(std::lround(255.0f * a));
    }
  }
  return px;
}

FtexFiles LabelTextureFiles(std::uint16_t format, std::uint32_t width, std::uint32_t height, std::uint32_t mipCount) {
  FtexDesc desc;
  desc.format = format;
  desc.width = static_cast<std::uint16_t>(width);
  desc.height = static_cast<std::uint16_t>(height);
  desc.mipCount = static_cast<std::uint8_t>(mipCount);
  std::vector<std::uint8_t> level = LabelPixels(width, height);
  std::uint32_t w = width, h = height;
  for (std::uint32_t i = 0; i < mipCount; ++i) {
    // Any format other than kFtexBc3 gets 8-byte blocks. Encoding comes before the halving, and
    // `level`, `w` and `h` must change together, since both helpers index the pixels by those
    // sizes. All mips go to file 0, unchunked because flags stays 0.
    desc.mips.push_back({Encode(level, w, h, format == kFtexBc3), 0});
    level = HalfSize(level, w, h);
    w = std::max(1u, w / 2);
    h = std::max(1u, h / 2);
  }
  return WriteFtex(desc);
}

FtexTexture LabelTexture(std::uint16_t format, std::uint32_t width, std::uint32_t height, std::uint32_t mipCount) {
  MemoryTextureArchive archive;
  archive.PutTexture("/Assets/qorv/synthetic/label", LabelTextureFiles(format, width, height, mipCount));
  FtexTexture texture;
  // The path must be the stem above plus ".ftex", the name under which PutTexture files the main
  // data.
  LoadFtexTexture(archive, nullptr, "/Assets/qorv/synthetic/label.ftex", texture);
  return texture;
}

}  // namespace hv::test
