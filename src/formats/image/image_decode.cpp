#include "formats/image/image_decode.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

namespace hv {
namespace {

// The largest single allocation the decoder may make for the image being
// decoded on this thread; set from the image's header before decoding.
thread_local std::size_t tStbAllocationLimit = std::numeric_limits<std::size_t>::max();

void* StbMalloc(std::size_t size) { return size > tStbAllocationLimit ? nullptr : std::malloc(size); }
void* StbRealloc(void* p, std::size_t size) { return size > tStbAllocationLimit ? nullptr : std::realloc(p, size); }

}  // namespace
}  // namespace hv

// stb_image is compiled here for PNG and JPEG alone, with file-local
// functions and with its allocations going through the limit above.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MALLOC(size) ::hv::StbMalloc(size)
#define STBI_REALLOC(p, size) ::hv::StbRealloc(p, size)
#define STBI_FREE(p) std::free(p)
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace hv {
namespace {

struct AllocationLimitScope {
  explicit AllocationLimitScope(std::size_t limit) { tStbAllocationLimit = limit; }
  ~AllocationLimitScope() { tStbAllocationLimit = std::numeric_limits<std::size_t>::max(); }
};

struct StbPixels {
  stbi_uc* pixels = nullptr;
  ~StbPixels() { stbi_image_free(pixels); }
};

std::uint32_t ReadBigEndian32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Empty IDAT chunks are legal in a PNG, but stb_image copies an empty one
// ahead of any image data through a null buffer. When the file has such
// chunks, `copy` receives the file without them and the result is true.
// Chunks are walked as far as their lengths stay inside the data; whatever
// follows is left for the decoder to judge.
bool WithoutLeadingEmptyImageData(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& copy) {
  constexpr std::size_t kSignature = 8;
  if (size < kSignature) return false;
  std::vector<std::pair<std::size_t, std::size_t>> drop;  // offset and size of each dropped chunk
  std::size_t pos = kSignature;
  while (size - pos >= 8) {
    const std::uint64_t length = ReadBigEndian32(data + pos);
    const std::string_view type(reinterpret_cast<const char*>(data + pos + 4), 4);
    if (type == "IDAT" && length == 0) {
      // Its CRC may be cut off at the end of the data: the decoder copies first.
      const std::size_t n = std::min<std::size_t>(12, size - pos);
      drop.emplace_back(pos, n);
      pos += n;
      continue;
    }
    if (type == "IDAT" || type == "IEND" || length > size - pos - 8 || size - pos - 8 - length < 4) break;
    pos += 12 + static_cast<std::size_t>(length);
  }
  if (drop.empty()) return false;
  copy.clear();
  copy.reserve(size);
  std::size_t from = 0;
  for (const auto& [at, n] : drop) {
    copy.insert(copy.end(), data + from, data + at);
    from = at + n;
  }
  copy.insert(copy.end(), data + from, data + size);
  return true;
}

// The sides a PNG's IHDR or a JPEG's frame header claims, read without the
// decoder, which refuses images of more than 2^30 bytes as unknown files.
// False when the data starts with neither header.
bool HeaderSides(const std::uint8_t* data, std::size_t size, std::uint32_t& w, std::uint32_t& h) {
  static constexpr std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (size >= 24 && std::memcmp(data, kPng, 8) == 0 && std::memcmp(data + 12, "IHDR", 4) == 0) {
    w = ReadBigEndian32(data + 16);
    h = ReadBigEndian32(data + 20);
    return true;
  }
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
  std::size_t pos = 2;
  while (pos + 4 <= size) {
    if (data[pos] != 0xFF) return false;
    const std::uint8_t marker = data[pos + 1];
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    const std::size_t length = std::size_t{data[pos + 2]} << 8 | data[pos + 3];
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (pos + 9 > size) return false;
      h = std::uint32_t{data[pos + 5]} << 8 | data[pos + 6];
      w = std::uint32_t{data[pos + 7]} << 8 | data[pos + 8];
      return true;
    }
    if (marker == 0xDA || length < 2) return false;  // scan data before any frame
    pos += 2 + length;
  }
  return false;
}

// What in a JPEG's Huffman tables would take stb_image out of its arrays, or
// null. It builds a table into arrays of 256 codes without checking the sum
// of the table's 16 counts, and decodes with a table no DHT segment defined
// (its search for the code length then runs past the table's end). The walk
// follows the markers as the decoder does: segments by their lengths (bytes
// between them skipped, fill bytes before the start of the image taken),
// entropy-coded data after a scan up to the next marker, and bytes past the
// end read as 0. It stops at the end of the image; the decoder judges
// everything else. Null for data that is no JPEG.
const char* JpegTableProblem(const std::uint8_t* data, std::size_t size) {
  const auto byte = [&](std::size_t at) -> std::uint32_t { return at < size ? data[at] : 0u; };
  std::size_t pos = 0;
  if (size < 2 || data[0] != 0xFF) return nullptr;
  while (pos < size && data[pos] == 0xFF) ++pos;
  if (pos >= size || data[pos] != 0xD8) return nullptr;
  ++pos;
  bool defined[2][4] = {};  // [DC, AC][table]
  bool progressive = false;
  while (pos < size) {
    if (data[pos] != 0xFF) {
      ++pos;
      continue;
    }
    while (pos < size && data[pos] == 0xFF) ++pos;
    if (pos >= size) return nullptr;
    const std::uint8_t marker = data[pos++];
    if (marker == 0xD9) return nullptr;                                                    // end of image
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
    const std::size_t length = byte(pos) << 8 | byte(pos + 1);
    if (length < 2) return nullptr;
    if (marker == 0xC2) progressive = true;
    if (marker == 0xC4) {
      std::size_t at = pos + 2;
      std::size_t left = length - 2;
      while (left > 0) {
        const std::uint32_t tc = byte(at) >> 4, th = byte(at) & 15;
        if (tc > 1 || th > 3) return nullptr;  // refused by the decoder
        std::uint32_t codes = 0;
        for (std::size_t i = 1; i <= 16; ++i) codes += byte(at + i);
        if (codes > 256) return "a JPEG Huffman table declares more than 256 codes";
        if (left < 17 + codes) return nullptr;  // a segment the decoder refuses
        defined[tc][th] = true;
        left -= 17 + codes;
        at += 17 + codes;
      }
    }
    if (marker == 0xDA) {
      // The tables each component's scan decodes with: a baseline scan both,
      // a progressive one the DC table for its first DC pass (start 0, high
      // bit 0), none for a DC refinement, the AC table for the AC passes.
      const std::uint32_t components = byte(pos + 2);
      const std::uint32_t start = byte(pos + 3 + 2 * components);
      const std::uint32_t high = byte(pos + 5 + 2 * components) >> 4;
      for (std::uint32_t c = 0; c < components && c < 4; ++c) {
        const std::uint32_t tables = byte(pos + 4 + 2 * c);
        const std::uint32_t dc = tables >> 4, ac = tables & 15;
        if (dc > 3 || ac > 3) return nullptr;  // refused by the decoder
        const bool needDc = !progressive || (start == 0 && high == 0);
        const bool needAc = !progressive || start > 0;
        if ((needDc && !defined[0][dc]) || (needAc && !defined[1][ac])) {
          return "a JPEG scan decodes with a Huffman table the file does not define";
        }
      }
    }
    pos += length;
    if (marker == 0xDA) {
      // Entropy-coded data: 0xFF is followed by a stuffed 0 or a restart
      // marker, any other byte begins the next marker.
      while (pos + 1 < size && !(data[pos] == 0xFF && data[pos + 1] != 0x00 &&
                                 !(data[pos + 1] >= 0xD0 && data[pos + 1] <= 0xD7))) {
        ++pos;
      }
    }
  }
  return nullptr;
}

std::string StbReason(const char* fallback) {
  const char* reason = stbi_failure_reason();
  return (reason != nullptr && reason[0] != '\0') ? std::string(reason) : std::string(fallback);
}

float EncodeSrgb(float v) { return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 0.41666666f) - 0.055f; }

std::uint8_t ToByte(float v) {
  const long n = std::lround(v * 255.0f);
  return static_cast<std::uint8_t>(std::clamp(n, 0L, 255L));
}

}  // namespace

void BuildConversionTable(bool srgb, float table[256]) {
  for (int i = 0; i < 256; ++i) {
    const float c = static_cast<float>(i) / 255.0f;
    table[i] = !srgb ? c : c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
  }
}

void DownsampleRgba8(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t w, std::uint32_t h,
                     const float table[256], bool srgb) {
  const std::uint32_t dw = std::max(1u, w / 2);
  const std::uint32_t dh = std::max(1u, h / 2);
  // Row-major order keeps an in-place reduction safe: every source pixel of a
  // destination pixel lies at or after it in the buffer.
  for (std::uint32_t y = 0; y < dh; ++y) {
    const std::size_t row0 = std::size_t{std::min(2 * y, h - 1)} * w;
    const std::size_t row1 = std::size_t{std::min(2 * y + 1, h - 1)} * w;
    for (std::uint32_t x = 0; x < dw; ++x) {
      const std::size_t x0 = std::min(2 * x, w - 1);
      const std::size_t x1 = std::min(2 * x + 1, w - 1);
      const std::uint8_t* s[4] = {src + (row0 + x0) * 4, src + (row0 + x1) * 4, src + (row1 + x0) * 4,
                                  src + (row1 + x1) * 4};
      std::uint8_t out[4];
      for (int c = 0; c < 3; ++c) {
        float v = (table[s[0][c]] + table[s[1][c]] + table[s[2][c]] + table[s[3][c]]) * 0.25f;
        if (srgb) v = EncodeSrgb(v);
        out[c] = ToByte(v);
      }
      const float alpha = static_cast<float>(s[0][3] + s[1][3] + s[2][3] + s[3][3]) * 0.25f / 255.0f;
      out[3] = ToByte(alpha);
      std::memcpy(dst + (std::size_t{y} * dw + x) * 4, out, 4);
    }
  }
}

bool EncodedImage::Decode(bool srgb, std::uint32_t maxSize, MipLevels& levels, std::uint32_t& width,
                          std::uint32_t& height, std::string& error, bool mipChain) const {
  if (maxSize == 0 || size == 0 || data == nullptr || size >= 2147483648u) {
    error = "invalid image size or mip limit";
    return false;
  }
  std::vector<std::uint8_t> cleaned;
  const std::uint8_t* bytes = data;
  int length = static_cast<int>(size);
  if (WithoutLeadingEmptyImageData(data, size, cleaned)) {
    bytes = cleaned.data();
    length = static_cast<int>(cleaned.size());
  }
  std::uint32_t claimedW = 0, claimedH = 0;
  if (HeaderSides(bytes, static_cast<std::size_t>(length), claimedW, claimedH) &&
      (claimedW < 1 || claimedH < 1 || claimedW > kMaxImageDimension || claimedH > kMaxImageDimension)) {
    error = fmt::format("{} x {} is outside 1 to {} px", claimedW, claimedH, kMaxImageDimension);
    return false;
  }
  if (const char* problem = JpegTableProblem(bytes, static_cast<std::size_t>(length))) {
    error = problem;
    return false;
  }
  int x = 0, y = 0, comp = 0;
  if (!stbi_info_from_memory(bytes, length, &x, &y, &comp)) {
    error = StbReason("unrecognized image");
    return false;
  }
  if (x < 1 || y < 1 || static_cast<std::uint32_t>(x) > kMaxImageDimension ||
      static_cast<std::uint32_t>(y) > kMaxImageDimension) {
    error = fmt::format("{} x {} is outside 1 to {} px", x, y, kMaxImageDimension);
    return false;
  }

  StbPixels decoded;
  {
    // The largest buffer a valid file of this size needs is its inflated data
    // at 16-bit RGBA plus a filter byte per row; the inflater may double it
    // once (interlaced files slightly exceed the first guess). A stream that
    // inflates to more than that is refused instead of filling memory. A
    // JPEG's largest buffers (a plane padded to whole blocks, 16-bit
    // coefficients of a progressive file, the RGBA result) stay below it,
    // and its decoder state fits the fixed allowance.
    const std::size_t rawBytes = std::size_t(y) * (1 + std::size_t(x) * 8);
    const AllocationLimitScope limit(2 * rawBytes + (1u << 16));
    int channels = 0;
    decoded.pixels = stbi_load_from_memory(bytes, length, &x, &y, &channels, 4);
  }
  if (decoded.pixels == nullptr) {
    error = StbReason("image decode failed");
    return false;
  }

  float table[256];
  BuildConversionTable(srgb, table);
  std::uint32_t w = static_cast<std::uint32_t>(x);
  std::uint32_t h = static_cast<std::uint32_t>(y);
  width = w;
  height = h;
  levels.clear();
  while (std::max(w, h) > maxSize) {
    DownsampleRgba8(decoded.pixels, decoded.pixels, w, h, table, srgb);
    w = std::max(1u, w / 2);
    h = std::max(1u, h / 2);
    width = w;
    height = h;
  }
  levels.emplace_back(decoded.pixels, decoded.pixels + std::size_t{w} * h * 4);
  stbi_image_free(decoded.pixels);
  decoded.pixels = nullptr;

  while (mipChain && (w > 1 || h > 1)) {
    const std::uint32_t nw = std::max(1u, w / 2);
    const std::uint32_t nh = std::max(1u, h / 2);
    std::vector<std::uint8_t> next(std::size_t{nw} * nh * 4);
    DownsampleRgba8(levels.back().data(), next.data(), w, h, table, srgb);
    levels.push_back(std::move(next));
    w = nw;
    h = nh;
  }
  return true;
}

}  // namespace hv
