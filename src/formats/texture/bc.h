// CPU codecs of the block-compressed pixel formats BC1, BC2 and BC3 (S3TC):
// block decoders and a BC1 colour-block and BC3 alpha-block encoder, for the
// few users that change texture pixels on the CPU.
//
// Blocks hold 4 x 4 pixels in row order (pixel k is column k % 4 of row
// k / 4). BC1: u16 colour0, u16 colour1 (RGB565), u32 of 2-bit indices.
// BC2: 8 bytes of 4-bit alphas, then a BC1 colour block. BC3: an alpha block
// (u8 alpha0, u8 alpha1, 48 bits of 3-bit indices), then a BC1 colour block.
// Decoding rounds down with integer arithmetic so the output is exact and
// repeatable; it may differ from hardware decoders by the rounding of the
// interpolated palette entries. All functions are pure.
#pragma once

#include <cstdint>
#include <span>

namespace hv {

struct Rgba8 {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Rgba8&, const Rgba8&) = default;
};

static_assert(sizeof(Rgba8) == 4, "pixels are stored as four bytes");

using BlockPixels = std::span<Rgba8, 16>;
using ConstBlockPixels = std::span<const Rgba8, 16>;

// floor(c5 x 255 / 31) and floor(c6 x 255 / 63), alpha 255.
Rgba8 UnpackRgb565(std::uint16_t color);
// Channels in 0..255, rounded half away from zero and limited to the field.
std::uint16_t PackRgb565(float r, float g, float b);

// Decodes a BC1 colour block. Four-colour mode when forced or when
// colour0 > colour1; otherwise three colours and transparent black.
void DecodeBc1ColorBlock(std::span<const std::uint8_t, 8> block, bool forceFourColor, BlockPixels out);
// Sets the alpha of each pixel from a BC3 alpha block.
void DecodeBc3AlphaBlock(std::span<const std::uint8_t, 8> block, BlockPixels pixels);

// Encodes the colours of 16 pixels (alpha ignored) as a four-colour BC1
// block: end points along the colours' principal axis, refined by least
// squares.
void EncodeBc1Block(ConstBlockPixels pixels, std::span<std::uint8_t, 8> out);
// Encodes the alphas of 16 pixels as the alpha half of a BC3 block.
void EncodeBc3AlphaBlock(ConstBlockPixels pixels, std::span<std::uint8_t, 8> out);

}  // namespace hv
