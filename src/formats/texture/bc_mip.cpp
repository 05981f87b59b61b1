// Decoding of whole block-compressed mips to RGBA8: a portable path and an
// SSSE3 path (byte shuffles pick palette entries four pixels at a time),
// chosen at run time. Both give the same bytes as the block decoders.
#include <algorithm>
#include <array>
#include <cstring>

#include "formats/texture/bc_packed.h"
#include "formats/texture/ftex.h"

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#define HV_BC_SSSE3 1
#endif

namespace hv::bc {

namespace {

#ifdef HV_BC_SSSE3
// Shuffle masks: a row's four 2-bit colour indices pick four 32-bit palette
// entries.
struct ColorMasks {
  alignas(16) std::uint8_t bytes[256][16];
  ColorMasks() {
    for (int v = 0; v < 256; ++v) {
      for (int c = 0; c < 4; ++c) {
        const int index = (v >> (2 * c)) & 3;
        for (int j = 0; j < 4; ++j) bytes[v][4 * c + j] = static_cast<std::uint8_t>(4 * index + j);
      }
    }
  }
};

// Shuffle masks: two pixels' 3-bit alpha indices (six bits) pick alpha bytes
// into the top byte of pixels 0-1 (half 0) or 2-3 (half 1) of a row. The two
// halves are OR-ed: half 0 zeroes the colour bytes (0x80) and leaves the
// alpha bytes of pixels 2-3 at 0 for half 1 to fill.
struct AlphaMasks {
  alignas(16) std::uint8_t bytes[2][64][16];
  AlphaMasks() {
    std::memset(bytes[0], 0x80, sizeof bytes[0]);
    std::memset(bytes[1], 0x00, sizeof bytes[1]);
    for (int v = 0; v < 64; ++v) {
      for (int half = 0; half < 2; ++half) {
        bytes[half][v][8 * half + 3] = static_cast<std::uint8_t>(v & 7);
        bytes[half][v][8 * half + 7] = static_cast<std::uint8_t>(v >> 3);
      }
      bytes[0][v][11] = 0;
      bytes[0][v][15] = 0;
    }
  }
};

const ColorMasks& Colors() {
  static const ColorMasks masks;
  return masks;
}
const AlphaMasks& Alphas() {
  static const AlphaMasks masks;
  return masks;
}

#endif

// Writes a decoded block (16 packed pixels) to the mip, clipped at its edges.
inline void Store(const std::uint32_t* px, std::uint8_t* dst, std::uint64_t rowBytes, std::uint64_t rows,
                  std::uint64_t cols) {
  for (std::uint64_t r = 0; r < rows; ++r) std::memcpy(dst + r * rowBytes, px + 4 * r, cols * 4);
}

void DecodeScalar(std::uint16_t format, const std::uint8_t* data, std::uint64_t w, std::uint64_t h,
                  std::uint8_t* out) {
  const std::uint64_t blockBytes = format == kFtexBc1 ? 8 : 16;
  const std::uint64_t bw = (w + 3) / 4, bh = (h + 3) / 4, rowBytes = w * 4;
  for (std::uint64_t by = 0; by < bh; ++by) {
    const std::uint64_t rows = std::min<std::uint64_t>(4, h - by * 4);
    for (std::uint64_t bx = 0; bx < bw; ++bx) {
      const std::uint8_t* block = data + (by * bw + bx) * blockBytes;
      const std::uint8_t* colour = format == kFtexBc1 ? block : block + 8;
      // BC2 and BC3 colours always use four colours.
      std::uint32_t palette[4];
      ColorPalette(colour, format != kFtexBc1, palette);
      std::uint32_t indices;
      std::memcpy(&indices, colour + 4, 4);
      std::uint32_t px[16];
      const std::uint32_t keep = format == kFtexBc1 ? 0xFFFFFFFFu : 0x00FFFFFFu;
      for (int k = 0; k < 16; ++k, indices >>= 2) px[k] = palette[indices & 3] & keep;
      if (format == kFtexBc2) {
        for (int j = 0; j < 8; ++j) {
          px[2 * j] |= static_cast<std::uint32_t>((block[j] & 0xF) * 17) << 24;
          px[2 * j + 1] |= static_cast<std::uint32_t>((block[j] >> 4) * 17) << 24;
        }
      } else if (format == kFtexBc3) {
        std::uint8_t alphas[8];
        AlphaValues(block[0], block[1], alphas);
        std::uint64_t bits = 0;
        std::memcpy(&bits, block + 2, 6);
        for (int k = 0; k < 16; ++k, bits >>= 3) px[k] |= static_cast<std::uint32_t>(alphas[bits & 7]) << 24;
      }
      Store(px, out + by * 4 * rowBytes + bx * 16, rowBytes, rows, std::min<std::uint64_t>(4, w - bx * 4));
    }
  }
}

#ifdef HV_BC_SSSE3
__attribute__((target("ssse3"))) void DecodeSsse3(std::uint16_t format, const std::uint8_t* data, std::uint64_t w,
                                                  std::uint64_t h, std::uint8_t* out) {
  const ColorMasks& colorMasks = Colors();
  const AlphaMasks& alphaMasks = Alphas();
  const std::uint64_t blockBytes = format == kFtexBc1 ? 8 : 16;
  const std::uint64_t bw = (w + 3) / 4, bh = (h + 3) / 4, rowBytes = w * 4;
  const __m128i keep = format == kFtexBc1 ? _mm_set1_epi32(-1) : _mm_set1_epi32(0x00FFFFFF);
  for (std::uint64_t by = 0; by < bh; ++by) {
    const std::uint64_t rows = std::min<std::uint64_t>(4, h - by * 4);
    for (std::uint64_t bx = 0; bx < bw; ++bx) {
      const std::uint8_t* block = data + (by * bw + bx) * blockBytes;
      const std::uint8_t* colour = format == kFtexBc1 ? block : block + 8;
      // Tables are built in registers: going through memory would stall on
      // reading 16 bytes just written in pieces.
      std::uint32_t palette[4];
      ColorPalette(colour, format != kFtexBc1, palette);
      const __m128i pal = _mm_and_si128(_mm_set_epi32(static_cast<int>(palette[3]), static_cast<int>(palette[2]),
                                                      static_cast<int>(palette[1]), static_cast<int>(palette[0])),
                                        keep);
      __m128i alphaTable = _mm_setzero_si128();
      std::uint64_t alphaBits = 0;
      if (format == kFtexBc3) {
        alphaTable = _mm_cvtsi64_si128(static_cast<long long>(AlphaValuesPacked(block[0], block[1])));
        std::memcpy(&alphaBits, block + 2, 6);
      }
      __m128i rowPx[4];
      for (int r = 0; r < 4; ++r) {
        const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(colorMasks.bytes[colour[4 + r]]));
        __m128i px = _mm_shuffle_epi8(pal, mask);
        if (format == kFtexBc3) {
          const std::uint64_t rowBits = alphaBits >> (12 * r);
          const __m128i lo = _mm_load_si128(reinterpret_cast<const __m128i*>(alphaMasks.bytes[0][rowBits & 63]));
          const __m128i hi = _mm_load_si128(reinterpret_cast<const __m128i*>(alphaMasks.bytes[1][(rowBits >> 6) & 63]));
          px = _mm_or_si128(px, _mm_shuffle_epi8(alphaTable, _mm_or_si128(lo, hi)));
        } else if (format == kFtexBc2) {
          const std::uint8_t b0 = block[2 * r], b1 = block[2 * r + 1];
          px = _mm_or_si128(px, _mm_set_epi32(static_cast<int>(((b1 >> 4) * 17u) << 24),
                                              static_cast<int>(((b1 & 0xF) * 17u) << 24),
                                              static_cast<int>(((b0 >> 4) * 17u) << 24),
                                              static_cast<int>(((b0 & 0xF) * 17u) << 24)));
        }
        rowPx[r] = px;
      }
      std::uint8_t* dst = out + by * 4 * rowBytes + bx * 16;
      const std::uint64_t cols = std::min<std::uint64_t>(4, w - bx * 4);
      if (cols == 4) {
        for (std::uint64_t r = 0; r < rows; ++r) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + r * rowBytes), rowPx[r]);
      } else {
        alignas(16) std::uint32_t px[16];
        for (int r = 0; r < 4; ++r) _mm_store_si128(reinterpret_cast<__m128i*>(px + 4 * r), rowPx[r]);
        Store(px, dst, rowBytes, rows, cols);
      }
    }
  }
}

#endif

}  // namespace

bool SimdAvailable() {
#ifdef HV_BC_SSSE3
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  return ssse3;
#else
  return false;
#endif
}

void DecodeBlocks(std::uint16_t format, const std::uint8_t* data, std::uint64_t w, std::uint64_t h,
                  std::uint8_t* out, bool useSimd) {
#ifdef HV_BC_SSSE3
  if (useSimd && SimdAvailable()) {
    DecodeSsse3(format, data, w, h, out);
    return;
  }
#endif
  DecodeScalar(format, data, w, h, out);
}

}  // namespace hv::bc
