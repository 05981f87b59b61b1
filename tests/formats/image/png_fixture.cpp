/*
 * Builds a complete PNG in memory from a PngFixture so that tests need no image files. Rows are
 * laid out raw, deflated as one zlib stream and then wrapped in chunks in the order the format
 * demands: header, palette, image data, end. WriteRgbaPng only fills a fixture for colour type 6
 * and passes it on.
 */
#include "png_fixture.h"

#include <zlib.h>

#include <stdexcept>

#include "formats/image/hdr_png.h"

namespace hv::test {
namespace {

std::size_t Channels(std::uint8_t colourType) {
  switch (colourType) {
    case 0:
    case 3:
      return 1;
    case 4:
      return 2;
    case 2:
      return 3;
    default:
      return 4;
  }
}

}  // namespace

std::vector<std::uint8_t> WritePng(const PngFixture& f) {
  const std::size_t rowBytes = std::size_t{f.width} * Channels(f.colourType);
  std::vector<std::uint8_t> raw;
  for (std::uint32_t y = 0; y < f.height; ++y) {
    // Each row starts with its filter byte; 0 means the samples follow unfiltered. Samples the
    // fixture leaves out become 0.
    raw.push_back(0);
    const std::size_t at = y * rowBytes;
    for (std::size_t i = 0; i < rowBytes; ++i) raw.push_back(at + i < f.pixels.size() ? f.pixels[at + i] : 0);
  }
  raw.resize(raw.size() + f.surplusBytes, 0);

  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) {
    throw std::runtime_error("compress2 failed");
  }
  packed.resize(packedSize);

  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<std::uint8_t> ihdr;
  AppendBigEndian32(ihdr, f.width);
  AppendBigEndian32(ihdr, f.height);
  ihdr.insert(ihdr.end(), {8, f.colourType, 0, 0, 0});
  AppendPngChunk(png, "IHDR", ihdr);
  if (f.colourType == 3) AppendPngChunk(png, "PLTE", f.palette);
  if (f.leadingEmptyIdat) AppendPngChunk(png, "IDAT", {});
  const std::size_t pieces = f.idatPieces == 0 ? 1 : f.idatPieces;
  // Rounded up so that no tail is lost: 10 bytes in 4 pieces give a step of 3 and chunks of 3, 3,
  // 3 and 1.
  const std::size_t step = (packed.size() + pieces - 1) / pieces;
  for (std::size_t at = 0; at < packed.size(); at += step) {
    const std::size_t n = std::min(step, packed.size() - at);
    AppendPngChunk(png, "IDAT", std::span<const std::uint8_t>(packed.data() + at, n));
  }
  AppendPngChunk(png, "IEND", {});
  return png;
}

std::vector<std::uint8_t> WriteRgbaPng(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& rgba) {
  PngFixture f;
  f.width = w;
  f.height = h;
  f.colourType = 6;
  f.pixels = rgba;
  return WritePng(f);
}

}  // namespace hv::test
