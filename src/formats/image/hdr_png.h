// The HDR copy of a screenshot: a 16-bit RGB PNG in BT.2020 with the PQ
// transfer (SMPTE ST 2084), marked with a cICP chunk and carrying its content
// light levels in a cLLi chunk.
//
// File layout (big-endian numbers; each chunk is length, type, data, CRC-32
// of type and data):
//   signature 89 50 4E 47 0D 0A 1A 0A
//   IHDR  width, height, depth 16, colour type 2, compression 0, filter 0, interlace 0
//   cICP  9 (BT.2020), 16 (PQ), 0 (RGB), 1 (full range)
//   cLLi  maximum content light level, maximum frame-average light level (units of 0.0001 cd/m2)
//   IDAT  one zlib stream (level 6) of the rows, each a filter byte 0 and R, G, B as 16-bit samples
//   IEND
// Input: linear light in nits with BT.709 primaries, three floats per pixel,
// rows top to bottom.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace hv {

struct HdrStats {
  float peak = 0.0f;  // brightest per-pixel maximum component, nits
  float mean = 0.0f;  // mean of the per-pixel maxima, nits
};

// Peak and mean of max(R, G, B, 0) per pixel. A pixel whose maximum is not
// finite counts in the mean's divisor only. Fewer than 3 floats give (0, 0).
HdrStats HdrImageStats(std::span<const float> rgb);

// The whole PNG file; empty when a side is 0, the float count is not
// width x height x 3, or compression fails.
std::vector<std::uint8_t> EncodeHdrPng(std::uint32_t width, std::uint32_t height, std::span<const float> rgb);

// Encodes and writes the file, replacing any file at `path`. False when the
// encoding is empty (nothing is written) or the file cannot be written whole.
bool WriteHdrPng(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                 std::span<const float> rgb);

// Appends a chunk: length, the four type letters, the data and the CRC-32 of
// type and data.
void AppendPngChunk(std::vector<std::uint8_t>& out, const char (&type)[5], std::span<const std::uint8_t> data);

void AppendBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t value);

// The 16-bit PQ sample of a BT.2020 component in nits (clamped to 0..10000).
std::uint16_t PqSample(double nits);

}  // namespace hv
