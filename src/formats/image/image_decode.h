// Decoding of PNG and JPEG images held in memory into 8-bit RGBA with a
// complete mip chain, under fixed size limits.
//
// Input: a PNG or JPEG file's bytes (other image formats are refused). Grey
// and colour JPEG files, baseline or progressive, are read. Output: levels
// of tightly packed RGBA rows, top row first, level 0 first; level n+1 is
// max(1, w/2) x max(1, h/2) of level n, down to 1 x 1. Grey-scale, paletted
// and 16-bit files come out as 8-bit RGBA (alpha 255 where the file has none,
// which is every JPEG).
// Images wider or taller than 8192 pixels are refused from their header,
// before any pixel memory is allocated, and the decoder's own allocations are
// bounded by what the header's size needs.
//
// The box filter averages in linear light for sRGB images: the four samples
// go through a 256-entry decoding table, their mean is encoded again. Alpha is
// always averaged as stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hv {

// The largest width or height a decoded image may have.
inline constexpr std::uint32_t kMaxImageDimension = 8192;

using MipLevels = std::vector<std::vector<std::uint8_t>>;

// A read-only view of an encoded image's bytes.
struct EncodedImage {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;

  // Decodes into `levels` (cleared and refilled). While level 0 is larger than
  // `maxSize` on either side it is halved first. With `mipChain` false only
  // level 0 is made, for a caller that builds its own chain or needs none. On
  // success `width` and `height` describe level 0. On failure `levels` is left
  // as it was, `error` says why, and the result is false.
  bool Decode(bool srgb, std::uint32_t maxSize, MipLevels& levels, std::uint32_t& width, std::uint32_t& height,
              std::string& error, bool mipChain = true) const;
};

// The 256-entry table from a stored 8-bit value to linear light (sRGB) or to
// value / 255 (linear data).
void BuildConversionTable(bool srgb, float table[256]);

// Writes the next level of `src` (w x h RGBA) into `dst` (max(1, w/2) x
// max(1, h/2)). An odd last column or row is sampled twice. `src` and `dst`
// may be the same buffer.
void DownsampleRgba8(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width, std::uint32_t height,
                     const float table[256], bool srgb);

}  // namespace hv
