/*
 * Turns the raw bytes of a captured frame into an opaque 8-bit RGBA picture, and for the two HDR
 * formats optionally into linear RGB nits too, then encodes and writes the files. WriteScreenshot
 * drives the path: ConvertScreenshot fills the picture, EncodeRgbaPng packs its bytes and
 * WritePngFile stores them, after which the nits may go to a second PNG and a float dump. Failure
 * travels as emptiness: an empty picture yields an empty PNG, which counts as not written. Only
 * the main PNG decides the result; the HDR outputs are extras.
 */
#include "render/output/screenshot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <fstream>
#include <system_error>

#include <glm/gtc/packing.hpp>

#include "core/log.h"
#include "formats/image/hdr_png.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace hv {
namespace {

constexpr std::uint32_t kScRgb = static_cast<std::uint32_t>(gpu::Format::R16G16B16A16_SFLOAT);
constexpr std::uint32_t kHdr10 = static_cast<std::uint32_t>(gpu::Format::A2B10G10R10_UNORM_PACK32);

// Any format other than these two takes the plain 8-bit path.
bool IsHdr(std::uint32_t format) { return format == kScRgb || format == kHdr10; }

// A linear value relative to white as an sRGB byte, rounded half away from zero.
std::uint8_t SrgbByte(float v) {
  if (v >= 1.0f) return 255;  // the curve's top, without the power
  // NaN would pass through the clamp and make the integer cast undefined, so callers must filter
  // it out. Example: 0.5 gives about 0.7354 on the curve, times 255 is 187.5, stored as 188.
  const float s = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
  return static_cast<std::uint8_t>(std::round(std::clamp(s, 0.0f, 1.0f) * 255.0f));
}

// ST 2084's inverse: a 10-bit code to nits.
float PqNits(std::uint32_t code) {
  const double e = static_cast<double>(code) / 1023.0;
  const double p = std::pow(e, 1.0 / 78.84375);
  // Low codes would make the difference negative, and a fractional power of that is NaN. Code 0
  // therefore yields 0 nits; code 1023 gives p = 1, equal numerator and denominator, and so 10000
  // nits.
  const double num = std::max(p - 0.8359375, 0.0);
  const double den = std::max(18.8515625 - 18.6875 * p, 0.000001);
  return static_cast<float>(10000.0 * std::pow(num / den, 1.0 / 0.1593017578125));
}

// 8-bit pixels to opaque RGBA: each pixel a little-endian word, red and blue
// exchanged when `bgr`, alpha set; four pixels per SSE2 step.
void CopyOpaque(const std::uint8_t* in, std::uint8_t* out, std::uint64_t count, bool bgr) {
  // Example with `bgr`: bytes 10 20 30 00 (hex) load as 0x00302010, become 0xFF102030 and are
  // stored as 30 20 10 FF.
  const auto one = [bgr](std::uint32_t w) {
    if (bgr) w = (w & 0x0000FF00u) | ((w >> 16) & 0xFFu) | ((w & 0xFFu) << 16);
    return w | 0xFF000000u;
  };
  std::uint64_t i = 0;
#if defined(__SSE2__)
  const __m128i green = _mm_set1_epi32(0x0000FF00);
  const __m128i low = _mm_set1_epi32(0x000000FF);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  // Stops while fewer than four pixels remain and leaves `i` at the first one not done, for the
  // scalar loop below: of 10 pixels, 8 go here and 2 there. Loads and stores are the unaligned
  // kind, so neither buffer needs 16-byte alignment.
  for (; i + 4 <= count; i += 4) {
    __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i * 4));
    if (bgr) {
      w = _mm_or_si128(_mm_and_si128(w, green),
                       _mm_or_si128(_mm_and_si128(_mm_srli_epi32(w, 16), low), _mm_slli_epi32(_mm_and_si128(w, low), 16)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4), _mm_or_si128(w, alpha));
  }
#endif
  for (; i < count; ++i) {
    std::uint32_t w;
    std::memcpy(&w, in + i * 4, 4);
    w = one(w);
    std::memcpy(out + i * 4, &w, 4);
  }
}

}  // namespace

// `crop` holds x, y, width and height as fractions of the picture. Edges round outward, so a
// partly covered pixel is kept: at width 100, x = 0.105 and w = 0.2 span columns 10 up to 31, 21
// pixels in all.
std::optional<gpu::Rect2D> CropPixels(const glm::vec4& crop, std::uint32_t width, std::uint32_t height) {
  // Must come before the clamps, which let NaN through to the integer casts.
  for (int i = 0; i < 4; ++i) {
    if (!std::isfinite(crop[i])) return std::nullopt;
  }
  if (width == 0 || height == 0) return std::nullopt;
  const double x = std::clamp(static_cast<double>(crop.x), 0.0, 1.0);
  const double y = std::clamp(static_cast<double>(crop.y), 0.0, 1.0);
  // Bounded by what is left after the origin, so an oversized crop is cut at the far edge rather
  // than shifted.
  const double w = std::clamp(static_cast<double>(crop.z), 0.0, 1.0 - x);
  const double h = std::clamp(static_cast<double>(crop.w), 0.0, 1.0 - y);
  const double W = width;
  const double H = height;
  const double x0 = std::floor(x * W);
  const double y0 = std::floor(y * H);
  const double x1 = std::min(std::ceil((x + w) * W), W);
  const double y1 = std::min(std::ceil((y + h) * H), H);
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  return gpu::Rect2D{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::uint32_t>(x1 - x0),
                    static_cast<std::uint32_t>(y1 - y0)};
}

std::uint32_t CaptureBytesPerPixel(std::uint32_t format) { return format == kScRgb ? 8 : 4; }

// Expects tightly packed rows. Too few bytes give an empty picture; surplus bytes are ignored.
// `whiteNits` matters only for HDR formats, where it is the level that becomes 255.
ScreenshotPicture ConvertScreenshot(std::span<const std::uint8_t> bytes, std::uint32_t format, std::uint32_t width,
                                    std::uint32_t height, float whiteNits, bool keepHdr) {
  ScreenshotPicture out;
  const std::uint64_t count = std::uint64_t{width} * height;
  const std::uint32_t stride = CaptureBytesPerPixel(format);
  if (bytes.size() < count * stride) return out;
  out.rgba.assign(count * 4, 0);
  const bool hdr = IsHdr(format);
  if (hdr && keepHdr && count > 0) out.hdr.assign(count * 3, 0.0f);
  const std::uint8_t* in = bytes.data();
  std::uint8_t* o = out.rgba.data();
  if (!hdr) {
    // 8-bit formats: the bytes as they are, red and blue swapped for BGR.
    const bool bgr = format == static_cast<std::uint32_t>(gpu::Format::B8G8R8A8_UNORM) ||
                     format == static_cast<std::uint32_t>(gpu::Format::B8G8R8A8_SRGB);
    CopyOpaque(in, o, count, bgr);
    return out;
  }
  const float white = whiteNits;
  // With white at 200 nits, 100 nits becomes 0.5 and then byte 188; 200 nits and above clip to
  // 255.
  const auto sdrByte = [white](float nits) {
    const float v = nits / white;
    return SrgbByte(v > 0.0f ? v : 0.0f);  // NaN and negatives are black
  };
  float* h = out.hdr.empty() ? nullptr : out.hdr.data();
  if (format == kScRgb) {
    // Every half float's byte and nits, once: the pixels only look them up.
    std::vector<std::uint8_t> byteOf(65536);
    std::vector<float> nitsOf(65536);
    for (std::uint32_t bits = 0; bits < 65536; ++bits) {
      // In scRGB 1.0 stands for 80 nits, so the half float 0x3C00 (1.0) gives 80. Negative and
      // non-finite values stay in this table and reach the HDR output unchanged.
      nitsOf[bits] = glm::unpackHalf1x16(static_cast<std::uint16_t>(bits)) * 80.0f;
      byteOf[bits] = sdrByte(nitsOf[bits]);
    }
    for (std::uint64_t i = 0; i < count; ++i, in += 8, o += 4) {
      for (int c = 0; c < 3; ++c) {
        const std::uint16_t bits = static_cast<std::uint16_t>(in[2 * c] | (in[2 * c + 1] << 8));
        o[c] = byteOf[bits];
        if (h != nullptr) *h++ = nitsOf[bits];
      }
      o[3] = 255;
    }
    return out;
  }
  std::array<float, 1024> pq{};
  for (std::uint32_t code = 0; code < 1024; ++code) pq[code] = PqNits(code);
  for (std::uint64_t i = 0; i < count; ++i, in += 4, o += 4) {
    std::uint32_t word = 0;
    std::memcpy(&word, in, 4);
    // Red sits in the lowest ten bits; the two alpha bits at the top are dropped.
    const float r = pq[word & 1023u];
    const float g = pq[(word >> 10) & 1023u];
    const float b = pq[(word >> 20) & 1023u];
    // BT.2020 to BT.709 primaries, valid only on linear light, hence after the table lookup. Each
    // row sums to about 1, so greys keep their level. Saturated colours can turn negative: black
    // in the bytes, but kept in the HDR floats.
    const float nits[3] = {1.660491f * r - 0.587641f * g - 0.072850f * b,
                           -0.124550f * r + 1.132900f * g - 0.008349f * b,
                           -0.018151f * r - 0.100579f * g + 1.118730f * b};
    for (int c = 0; c < 3; ++c) {
      o[c] = sdrByte(nits[c]);
      if (h != nullptr) *h++ = nits[c];
    }
    o[3] = 255;
  }
  return out;
}

std::filesystem::path HdrCopyPath(const std::filesystem::path& path) {
  std::filesystem::path name = path.stem();
  name += "_HDR";
  name += path.extension();
  return path.parent_path() / name;
}

// Appends instead of replacing the extension: shot.png becomes shot.png.pfm.
std::filesystem::path HdrDumpPath(const std::filesystem::path& path) {
  std::filesystem::path out = path;
  out += ".pfm";
  return out;
}

std::vector<std::uint8_t> EncodeRgbaPng(std::uint32_t width, std::uint32_t height,
                                        std::span<const std::uint8_t> rgba) {
  // Keeps the dimensions and the row stride `width * 4` within the int parameters of the stb call.
  if (width == 0 || height == 0 || width > 0x7FFFFFFFu / 4 || height > 0x7FFFFFFFu) return {};
  if (rgba.size() != std::uint64_t{width} * height * 4) return {};
  std::vector<std::uint8_t> png;
  const auto append = [](void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
  };
  if (stbi_write_png_to_func(append, &png, static_cast<int>(width), static_cast<int>(height), 4, rgba.data(),
                             static_cast<int>(width * 4)) == 0) {
    return {};
  }
  return png;
}

bool WritePfm(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
              std::span<const float> rgb) {
  if (rgb.size() != std::uint64_t{width} * height * 3) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out << "PF\n" << width << ' ' << height << "\n-1.0\n";
  // PFM stores rows from bottom to top, and the negative scale in the header marks little-endian
  // floats. Testing before the decrement lets the unsigned counter finish row 0 and handle a zero
  // height.
  for (std::uint32_t row = height; row-- > 0;) {
    out.write(reinterpret_cast<const char*>(rgb.data() + std::uint64_t{row} * width * 3),
              static_cast<std::streamsize>(std::uint64_t{width} * 3 * sizeof(float)));
  }
  // Closing flushes the buffer, so a write error that surfaces only then is still seen by the
  // check.
  out.close();
  return !out.fail();
}

// `error` is assigned only on failure, so a caller's preset text survives success.
bool WritePngFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, std::string& error,
                  FileCalls& calls) {
  std::filesystem::path temporary = path;
  temporary += ".part";
  // 0666 before the umask, as any new file of the player's.
  const DurableWriteResult written = WriteFileDurably(path, temporary, bytes, {0666, false}, calls);
  if (written.ok) return true;
  const std::string reason = std::generic_category().message(written.error);
  if (written.step == "open") {
    error = "the file cannot be made (" + reason + ")";
  } else if (written.step == "rename") {
    error = reason;
  } else {
    error = "the file could not be written whole (" + reason + ")";
  }
  return false;
}

bool WriteScreenshot(const std::filesystem::path& path, const std::uint8_t* bytes, std::uint32_t format,
                     std::uint32_t width, std::uint32_t height, float whiteNits, bool hdrCopy, bool hdrDump,
                     FileCalls& calls) {
  const bool hdr = IsHdr(format);
  const bool dump = hdr && hdrDump;
  // The pointer carries no length: a non-null `bytes` must have this many readable bytes.
  const std::uint64_t size = std::uint64_t{width} * height * CaptureBytesPerPixel(format);
  const ScreenshotPicture picture =
      bytes != nullptr ? ConvertScreenshot(std::span(bytes, size), format, width, height, whiteNits,
                                           hdr && (hdrCopy || dump))
                       : ScreenshotPicture{};
  const std::vector<std::uint8_t> png = EncodeRgbaPng(width, height, picture.rgba);
  // Stays in place when encoding fails, since WritePngFile is then never called to replace it.
  std::string error = "the picture could not be encoded";
  const bool written = !png.empty() && WritePngFile(path, png, error, calls);
  // The copy is tried only once the main picture is stored, and its failure is just a warning.
  if (written && hdrCopy && !picture.hdr.empty()) {
    const std::filesystem::path copy = HdrCopyPath(path);
    const HdrStats stats = HdrImageStats(picture.hdr);
    const std::vector<std::uint8_t> hdrPng = EncodeHdrPng(width, height, picture.hdr);
    std::string copyError = "the picture could not be encoded";
    if (!hdrPng.empty() && WritePngFile(copy, hdrPng, copyError, calls)) {
      LogInfo("screenshot: HDR copy {} (brightest {:.0f} nits, mean {:.0f})", copy.string(), stats.peak, stats.mean);
    } else {
      LogWarn("screenshot: the HDR copy {} could not be written: {}", copy.string(), copyError);
    }
  }
  // Does not depend on the PNG having been written, and its own result is ignored.
  if (dump && !picture.hdr.empty()) (void)WritePfm(HdrDumpPath(path), width, height, picture.hdr);
  if (written) {
    LogInfo("screenshot written to {}", path.string());
  } else {
    LogError("screenshot {} write failed: {}", path.string(), error);
  }
  return written;
}

}  // namespace hv
