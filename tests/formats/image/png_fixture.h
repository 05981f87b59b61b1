// Small PNG files for the decoder tests, written from the PNG format's
// description: 8-bit grey, grey with alpha, RGB, RGBA or paletted pixels, no
// interlace, one IDAT chunk (or several), and an optional surplus of image
// data after the rows.
#pragma once

#include <cstdint>
#include <vector>

namespace hv::test {

struct PngFixture {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint8_t colourType = 6;        // 0 grey, 2 RGB, 3 paletted, 4 grey+alpha, 6 RGBA
  std::vector<std::uint8_t> pixels;   // rows of 8-bit samples (indices for paletted)
  std::vector<std::uint8_t> palette;  // RGB triples for colour type 3
  std::uint64_t surplusBytes = 0;     // zero bytes inflated after the rows
  std::size_t idatPieces = 1;         // the zlib stream split over this many IDAT chunks
  bool leadingEmptyIdat = false;      // an empty IDAT chunk before the first one with data
};

std::vector<std::uint8_t> WritePng(const PngFixture& fixture);

// An RGBA image of `w` x `h` whose pixel i is `rgba(i)`.
std::vector<std::uint8_t> WriteRgbaPng(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& rgba);

}  // namespace hv::test
