/*
 * Turns linear BT.709 floats into a complete PNG in memory and optionally writes it to disk.
 * EncodeHdrPng checks the sizes, converts the pixels row by row into big-endian PQ samples,
 * compresses them as a single zlib stream and then assembles the chunks, taking the light levels
 * from HdrImageStats. An empty vector is its only failure signal, and WriteHdrPng relies on that.
 * No state is kept between calls.
 */
#include "formats/image/hdr_png.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <fstream>

namespace hv {
namespace {

void AppendBigEndian16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// Converts nits to the cLLi unit of 0.0001 nit, so 203 nits gives 2030000. The cap at 10000 nits
// limits the result to 100000000, which fits 32 bits.
std::uint32_t LightLevel(float nits) {
  return static_cast<std::uint32_t>(std::lround(10000.0 * std::min(static_cast<double>(nits), 10000.0)));
}

}  // namespace

void AppendBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// The array of five holds the four letters and the terminating zero, which is not written. `data`
// must not view `out`, since growing `out` may move its storage.
void AppendPngChunk(std::vector<std::uint8_t>& out, const char (&type)[5], std::span<const std::uint8_t> data) {
  AppendBigEndian32(out, static_cast<std::uint32_t>(data.size()));
  // Kept as an offset because the inserts below may reallocate. The CRC starts here, leaving out
  // the length field.
  const std::size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0L, Z_NULL, 0);
  // crc32 takes 32-bit lengths; the chunk is fed in pieces when it is larger.
  const std::uint8_t* p = out.data() + typeAt;
  std::size_t left = out.size() - typeAt;
  while (left > 0) {
    const uInt n = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
    crc = crc32(crc, p, n);
    p += n;
    left -= n;
  }
  AppendBigEndian32(out, static_cast<std::uint32_t>(crc));
}

std::uint16_t PqSample(double nits) {
  constexpr double m1 = 0.15930176;
  constexpr double m2 = 78.84375;
  constexpr double c1 = 0.8359375;
  constexpr double c2 = 18.8515625;
  constexpr double c3 = 18.6875;
  // Clamping comes before pow, since a negative base with a fractional exponent gives NaN. At
  // 10000 nits l is 1, the quotient is 19.6875 / 19.6875 and the sample is 65535; at 0 it rounds
  // to 0.
  const double l = std::clamp(nits / 10000.0, 0.0, 1.0);
  const double lm = std::pow(l, m1);
  const double e = std::clamp(std::pow((c1 + c2 * lm) / (1.0 + c3 * lm), m2), 0.0, 1.0);
  return static_cast<std::uint16_t>(std::lround(e * 65535.0));
}

HdrStats HdrImageStats(std::span<const float> rgb) {
  const std::size_t n = rgb.size() / 3;
  if (n == 0) return {};
  float peak = 0.0f;
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const float m = std::max({rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], 0.0f});
    // Skipped pixels still count in n: maxima of 3 and infinity give peak 3 and mean 1.5.
    if (!std::isfinite(m)) continue;
    peak = std::max(peak, m);
    sum += m;
  }
  return {peak, static_cast<float>(sum / static_cast<double>(n))};
}

std::vector<std::uint8_t> EncodeHdrPng(std::uint32_t width, std::uint32_t height, std::span<const float> rgb) {
  if (width == 0 || height == 0) return {};
  // width x height x 3 in 64 bits cannot overflow for 32-bit sides unless the
  // span is impossibly large; compare by division to be exact.
  const std::uint64_t pixels = std::uint64_t{width} * height;
  // The remainder test matters because 7 / 3 is 2, so seven floats would otherwise pass for a 2 x
  // 1 image.
  if (rgb.size() % 3 != 0 || rgb.size() / 3 != pixels) return {};

  // A filter byte plus three 2-byte samples per pixel: 13 bytes for width 2.
  const std::size_t rowBytes = 1 + std::size_t{width} * 6;
  std::vector<std::uint8_t> raw;
  raw.reserve(rowBytes * height);
  // NaN would pass through the clamps in PqSample and reach lround, so it becomes 0 here, as do
  // infinities and negatives.
  const auto clean = [](float v) { return (std::isfinite(v) && v > 0.0f) ? static_cast<double>(v) : 0.0; };
  for (std::uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);  // no filter
    const float* row = rgb.data() + std::size_t{y} * width * 3;
    for (std::uint32_t x = 0; x < width; ++x) {
      const double r = clean(row[3 * x]);
      const double g = clean(row[3 * x + 1]);
      const double b = clean(row[3 * x + 2]);
      // BT.709 to BT.2020 primaries (ITU-R BT.2087).
      AppendBigEndian16(raw, PqSample(0.627404 * r + 0.329283 * g + 0.0433136 * b));
      AppendBigEndian16(raw, PqSample(0.069097 * r + 0.91954 * g + 0.0113612 * b));
      AppendBigEndian16(raw, PqSample(0.0163916 * r + 0.0880132 * g + 0.895595 * b));
    }
  }

  // Capacity on the way in; compress2 replaces it with the bytes actually written, hence the
  // resize.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) return {};
  packed.resize(packedSize);
  // One IDAT chunk holds at most 2^31 - 1 bytes.
  if (packed.size() > 0x7FFFFFFFu) return {};

  const HdrStats stats = HdrImageStats(rgb);
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<std::uint8_t> ihdr;
  AppendBigEndian32(ihdr, width);
  AppendBigEndian32(ihdr, height);
  ihdr.insert(ihdr.end(), {16, 2, 0, 0, 0});
  AppendPngChunk(png, "IHDR", ihdr);
  // cICP and cLLi have to precede IDAT in a PNG.
  const std::uint8_t cicp[4] = {9, 16, 0, 1};
  AppendPngChunk(png, "cICP", cicp);
  std::vector<std::uint8_t> clli;
  AppendBigEndian32(clli, LightLevel(stats.peak));
  AppendBigEndian32(clli, LightLevel(stats.mean));
  AppendPngChunk(png, "cLLi", clli);
  AppendPngChunk(png, "IDAT", packed);
  AppendPngChunk(png, "IEND", {});
  return png;
}

bool WriteHdrPng(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                 std::span<const float> rgb) {
  const std::vector<std::uint8_t> png = EncodeHdrPng(width, height, rgb);
  // Checked before the file is opened, so a failed encoding leaves an existing file untouched.
  if (png.empty()) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  // Closing flushes the buffered bytes, so a late write error shows in the state tested next.
  out.close();
  return !out.fail() && !out.bad();
}

}  // namespace hv
