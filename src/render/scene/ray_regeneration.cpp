#include "render/scene/ray_regeneration.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <emmintrin.h>
#include <xmmintrin.h>

#include "core/log.h"

namespace hv {
namespace {

constexpr std::uint32_t kFormatRgba8 = 37;
constexpr std::uint32_t kFormatRgba16f = 97;
constexpr std::uint32_t kFormatR32f = 100;

std::uint32_t TexelBytes(std::uint32_t format) {
  switch (format) {
    case kFormatRgba8: return 4;
    case kFormatRgba16f: return 8;
    case kFormatR32f: return 4;
    default: return 0;
  }
}

// Four halves (the low 16 bits of each lane) widened; subnormals,
// infinities and NaNs keep their value. The half's exponent and mantissa are
// placed into a float's and the exponent rebased (127 - 15). No arithmetic
// on subnormal floats, which would cost a microcode assist a lane: a half
// subnormal (exponent 0) is built as 2^-14 x (1 + m / 1024) and 2^-14 taken
// off, both normal.
inline __m128 HalvesToFloats(__m128i h) {
  const __m128i sign = _mm_slli_epi32(_mm_and_si128(h, _mm_set1_epi32(0x8000)), 16);
  const __m128i shifted = _mm_slli_epi32(_mm_and_si128(h, _mm_set1_epi32(0x7FFF)), 13);
  const __m128i exponent = _mm_and_si128(shifted, _mm_set1_epi32(0x0F800000));
  const __m128i rebased = _mm_add_epi32(shifted, _mm_set1_epi32(112 << 23));
  const __m128 subnormal =
      _mm_sub_ps(_mm_castsi128_ps(_mm_add_epi32(rebased, _mm_set1_epi32(1 << 23))), _mm_set1_ps(0x1p-14f));
  const __m128i isSubnormal = _mm_cmpeq_epi32(exponent, _mm_setzero_si128());
  __m128i bits = _mm_or_si128(_mm_and_si128(isSubnormal, _mm_castps_si128(subnormal)),
                              _mm_andnot_si128(isSubnormal, rebased));
  // Infinity and NaN keep their payload.
  const __m128i isSpecial = _mm_cmpeq_epi32(exponent, _mm_set1_epi32(0x0F800000));
  const __m128i special =
      _mm_or_si128(_mm_set1_epi32(0x7F800000), _mm_and_si128(shifted, _mm_set1_epi32(0x007FE000)));
  bits = _mm_or_si128(_mm_and_si128(isSpecial, special), _mm_andnot_si128(isSpecial, bits));
  return _mm_castsi128_ps(_mm_or_si128(bits, sign));
}

// The pixel decoders of the one-pixel and bulk decodes and the statistics:
// `count` pixels from pixel `first` of the read-back bytes as four floats
// each into `out`. RGBA16F and RGBA8 decode four channels a register (SSE2,
// which every x86-64 processor has).
struct Rgba8Pixels {
  const std::uint8_t* p;
  void operator()(std::size_t first, std::size_t count, float* out) const {
    const std::uint8_t* q = p + 4 * first;
    const __m128 divisor = _mm_set1_ps(255.0f);
    const __m128i zero = _mm_setzero_si128();
    std::size_t i = 0;
    // Four pixels (sixteen bytes) a step; divided, not multiplied by a
    // reciprocal, to give the remainder's values to the bit.
    for (; i + 4 <= count; i += 4, q += 16, out += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      const __m128i lo = _mm_unpacklo_epi8(bytes, zero), hi = _mm_unpackhi_epi8(bytes, zero);
      const __m128i words[4] = {_mm_unpacklo_epi16(lo, zero), _mm_unpackhi_epi16(lo, zero),
                                _mm_unpacklo_epi16(hi, zero), _mm_unpackhi_epi16(hi, zero)};
      for (int k = 0; k < 4; ++k) _mm_storeu_ps(out + 4 * k, _mm_div_ps(_mm_cvtepi32_ps(words[k]), divisor));
    }
    for (; i < count; ++i, q += 4, out += 4) {
      for (int c = 0; c < 4; ++c) out[c] = static_cast<float>(q[c]) / 255.0f;
    }
  }
};
struct R32fPixels {
  const std::uint8_t* p;
  void operator()(std::size_t first, std::size_t count, float* out) const {
    const std::uint8_t* q = p + 4 * first;
    for (std::size_t i = 0; i < count; ++i, q += 4, out += 4) {
      std::memcpy(&out[0], q, 4);
      out[1] = out[2] = out[3] = 0.0f;
    }
  }
};
struct Rgba16fPixels {
  const std::uint8_t* p;
  void operator()(std::size_t first, std::size_t count, float* out) const {
    // The halves are little-endian, as the device wrote them.
    const std::uint8_t* q = p + 8 * first;
    const __m128i zero = _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2, q += 16, out += 8) {
      const __m128i halves = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      _mm_storeu_ps(out, HalvesToFloats(_mm_unpacklo_epi16(halves, zero)));
      _mm_storeu_ps(out + 4, HalvesToFloats(_mm_unpackhi_epi16(halves, zero)));
    }
    if (i < count) {
      const __m128i halves = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q));
      _mm_storeu_ps(out, HalvesToFloats(_mm_unpacklo_epi16(halves, zero)));
    }
  }
};

// Decodes `count` pixels from `first` of bytes of a readable format.
void DecodePixels(const std::uint8_t* bytes, std::uint32_t format, std::size_t first, std::size_t count, float* out) {
  switch (format) {
    case kFormatRgba8: Rgba8Pixels{bytes}(first, count, out); break;
    case kFormatR32f: R32fPixels{bytes}(first, count, out); break;
    default: Rgba16fPixels{bytes}(first, count, out); break;
  }
}

}  // namespace

gpu::Format RayRegenerationInputFormat(std::uint32_t input) {
  return input == kRrLinearDepth ? gpu::Format::R32_SFLOAT : gpu::Format::R16G16B16A16_SFLOAT;
}

std::array<float, 16> RayRegenerationProjection(float verticalFov, float aspect, float nearPlane) {
  const float f = 1.0f / std::tan(verticalFov * 0.5f);
  std::array<float, 16> m{};
  m[0] = f / aspect;
  m[5] = f;
  m[10] = 0.0f;
  m[11] = -1.0f;
  m[14] = nearPlane;
  m[15] = 0.0f;
  return m;
}

const std::array<const char*, kSampleImages> kSampleLabels{
    "direct diffuse in",   "direct specular in",    "indirect diffuse in",  "indirect specular in",
    "direct diffuse out",  "direct specular out",   "indirect diffuse out", "indirect specular out",
    "linear depth",        "motion",                "normal roughness",     "diffuse albedo guide",
    "specular albedo guide", "G-buffer albedo",     "diffuse target",       "specular target"};

bool SampleCaptureDue(std::uint32_t dispatches, bool pending) {
  return !pending && (dispatches == 240 || dispatches == 3600 || dispatches == 18000);
}

RrSampleRegion CentredSampleRegion(gpu::Extent2D render) {
  RrSampleRegion r;
  r.size = {std::min(render.width, 480u), std::min(render.height, 270u)};
  r.x = static_cast<std::int32_t>((render.width - r.size.width) / 2);
  r.y = static_cast<std::int32_t>((render.height - r.size.height) / 2);
  return r;
}

bool DecodeSamplePixel(std::span<const std::uint8_t> bytes, std::size_t pixel, std::uint32_t format, float out[4]) {
  const std::uint32_t texel = TexelBytes(format);
  if (texel == 0 || bytes.data() == nullptr || pixel >= bytes.size() / texel) return false;
  DecodePixels(bytes.data(), format, pixel, 1, out);
  return true;
}

bool DecodeSamplePixels(std::span<const std::uint8_t> bytes, std::uint32_t format, std::size_t count,
                        std::vector<float>& out) {
  const std::uint32_t texel = TexelBytes(format);
  if (texel == 0 || bytes.data() == nullptr || count > bytes.size() / texel) return false;
  out.resize(count * 4);
  DecodePixels(bytes.data(), format, 0, count, out.data());
  return true;
}

namespace {

// The set bits of a four-lane mask (a table: without the popcount
// instruction in the baseline instruction set, std::popcount is a call).
constexpr std::uint8_t kMaskBits[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

// Pixels as the statistics take them: sums in double, per lane; min and max
// over red, green and blue; the black and finite counts.
struct PixelSums {
  __m128d r[2], g[2], b[2], a[2];  // four pixels' lanes, two a register
  __m128 lo, hi;                   // per pixel lane
  double tail[4] = {};             // the pixels taken one at a time
  float tailLo = 1e30f, tailHi = -1e30f;
  std::uint64_t finite = 0, notFinite = 0, black = 0;

  PixelSums() : lo(_mm_set1_ps(1e30f)), hi(_mm_set1_ps(-1e30f)) {
    for (int k = 0; k < 2; ++k) r[k] = g[k] = b[k] = a[k] = _mm_setzero_pd();
  }

  static double Total(const __m128d (&from)[2]) {
    double lanes[4];
    _mm_storeu_pd(lanes, from[0]);
    _mm_storeu_pd(lanes + 2, from[1]);
    return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
  }

  // One pixel; its luma (Rec. 709, in float), NaN when it is not finite.
  float TakeOne(const float* p) {
    if (!(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]) && std::isfinite(p[3]))) {
      ++notFinite;
      return std::numeric_limits<float>::quiet_NaN();
    }
    ++finite;
    for (int c = 0; c < 4; ++c) tail[c] += p[c];
    tailLo = std::min(tailLo, std::min(p[0], std::min(p[1], p[2])));
    tailHi = std::max(tailHi, std::max(p[0], std::max(p[1], p[2])));
    black += p[0] == 0.0f && p[1] == 0.0f && p[2] == 0.0f ? 1 : 0;
    return (0.2126f * p[0] + 0.7152f * p[1]) + 0.0722f * p[2];
  }

  // A row of `width` pixels at `row`, their lumas into `luma`: four pixels a
  // step, the sums held in registers through the row. A group with a pixel
  // that is not finite (rare) goes one pixel at a time, as do the last
  // width % 4.
  void TakeRow(const float* row, std::size_t width, float* luma) {
    const __m128 exponent = _mm_castsi128_ps(_mm_set1_epi32(0x7F800000));
    const __m128 zero = _mm_setzero_ps();
    const __m128 kr = _mm_set1_ps(0.2126f), kg = _mm_set1_ps(0.7152f), kb = _mm_set1_ps(0.0722f);
    __m128d sr0 = r[0], sr1 = r[1], sg0 = g[0], sg1 = g[1], sb0 = b[0], sb1 = b[1], sa0 = a[0], sa1 = a[1];
    __m128 l = lo, h = hi;
    std::uint64_t taken = 0, blacks = 0;
    std::size_t x = 0;
    for (; x + 4 <= width; x += 4) {
      const float* p = row + 4 * x;
      __m128 r4 = _mm_loadu_ps(p), g4 = _mm_loadu_ps(p + 4), b4 = _mm_loadu_ps(p + 8), a4 = _mm_loadu_ps(p + 12);
      _MM_TRANSPOSE4_PS(r4, g4, b4, a4);
      const __m128 special = _mm_or_ps(_mm_or_ps(_mm_cmpeq_ps(_mm_and_ps(r4, exponent), exponent),
                                                 _mm_cmpeq_ps(_mm_and_ps(g4, exponent), exponent)),
                                       _mm_or_ps(_mm_cmpeq_ps(_mm_and_ps(b4, exponent), exponent),
                                                 _mm_cmpeq_ps(_mm_and_ps(a4, exponent), exponent)));
      if (_mm_movemask_ps(special) != 0) {
        for (int k = 0; k < 4; ++k) luma[x + static_cast<std::size_t>(k)] = TakeOne(p + 4 * k);
        continue;
      }
      taken += 4;
      sr0 = _mm_add_pd(sr0, _mm_cvtps_pd(r4));
      sr1 = _mm_add_pd(sr1, _mm_cvtps_pd(_mm_movehl_ps(r4, r4)));
      sg0 = _mm_add_pd(sg0, _mm_cvtps_pd(g4));
      sg1 = _mm_add_pd(sg1, _mm_cvtps_pd(_mm_movehl_ps(g4, g4)));
      sb0 = _mm_add_pd(sb0, _mm_cvtps_pd(b4));
      sb1 = _mm_add_pd(sb1, _mm_cvtps_pd(_mm_movehl_ps(b4, b4)));
      sa0 = _mm_add_pd(sa0, _mm_cvtps_pd(a4));
      sa1 = _mm_add_pd(sa1, _mm_cvtps_pd(_mm_movehl_ps(a4, a4)));
      l = _mm_min_ps(l, _mm_min_ps(r4, _mm_min_ps(g4, b4)));
      h = _mm_max_ps(h, _mm_max_ps(r4, _mm_max_ps(g4, b4)));
      const __m128 isBlack =
          _mm_and_ps(_mm_cmpeq_ps(r4, zero), _mm_and_ps(_mm_cmpeq_ps(g4, zero), _mm_cmpeq_ps(b4, zero)));
      blacks += kMaskBits[_mm_movemask_ps(isBlack)];
      _mm_storeu_ps(luma + x, _mm_add_ps(_mm_add_ps(_mm_mul_ps(kr, r4), _mm_mul_ps(kg, g4)), _mm_mul_ps(kb, b4)));
    }
    for (; x < width; ++x) luma[x] = TakeOne(row + 4 * x);
    r[0] = sr0, r[1] = sr1, g[0] = sg0, g[1] = sg1, b[0] = sb0, b[1] = sb1, a[0] = sa0, a[1] = sa1;
    lo = l;
    hi = h;
    finite += taken;
    black += blacks;
  }
};

// The detail terms of one row: |Y(right) - Y| + |Y(below) - Y| for each
// pixel of `above` but the last whose luma and both neighbours' are finite
// (NaN marks a pixel that is not; a luma may also have overflowed), in
// double. Adds the row's sum to `detail` and the pixels to `counted`.
void RowDetail(const float* above, const float* below, std::size_t width, double& detail, std::uint64_t& counted) {
  const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  const __m128d infinity = _mm_set1_pd(std::numeric_limits<double>::infinity());
  __m128d sum = _mm_setzero_pd();
  std::size_t x = 0;
  // Two pixels a step; above[x + 2] is the last read.
  for (; x + 3 <= width; x += 2) {
    const __m128d a = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(above + x))));
    const __m128d r = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(above + x + 1))));
    const __m128d b = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(below + x))));
    // Finite: below infinity in size (NaN fails the comparison).
    const __m128d ok = _mm_and_pd(_mm_cmplt_pd(_mm_and_pd(a, absMask), infinity),
                                  _mm_and_pd(_mm_cmplt_pd(_mm_and_pd(r, absMask), infinity),
                                             _mm_cmplt_pd(_mm_and_pd(b, absMask), infinity)));
    const __m128d d = _mm_add_pd(_mm_and_pd(_mm_sub_pd(r, a), absMask), _mm_and_pd(_mm_sub_pd(b, a), absMask));
    sum = _mm_add_pd(sum, _mm_and_pd(d, ok));
    counted += kMaskBits[_mm_movemask_pd(ok)];
  }
  double lanes[2];
  _mm_storeu_pd(lanes, sum);
  double rest = lanes[0] + lanes[1];
  for (; x + 1 < width; ++x) {
    const double a = above[x], r = above[x + 1], b = below[x];
    if (std::isfinite(a) && std::isfinite(r) && std::isfinite(b)) {
      rest += std::fabs(r - a) + std::fabs(b - a);
      ++counted;
    }
  }
  detail += rest;
}

// The statistics of `rows` whole rows of `width` pixels, row y's four floats
// a pixel at rowAt(y). Four pixels are taken a step, their sums kept per
// lane and added up at the end, the detail of a row once the row below is
// read; the results do not depend on how the pixels were stored. The luma
// (Rec. 709) is taken in float.
template <typename RowAt>
SampleStatistics PixelStatistics(const RowAt& rowAt, std::size_t width, std::size_t rows) {
  SampleStatistics s;
  PixelSums sums;
  std::uint64_t detailPixels = 0;
  double detail = 0.0;
  // The luma of the row above and of this row.
  std::vector<float> above(width), current(width);
  for (std::size_t y = 0; y < rows; ++y) {
    const float* row = rowAt(y);
    sums.TakeRow(row, width, current.data());
    if (y > 0) RowDetail(above.data(), current.data(), width, detail, detailPixels);
    above.swap(current);
  }
  float los[4], his[4];
  _mm_storeu_ps(los, sums.lo);
  _mm_storeu_ps(his, sums.hi);
  const double n = static_cast<double>(std::max<std::uint64_t>(sums.finite, 1));
  s.mean[0] = (PixelSums::Total(sums.r) + sums.tail[0]) / n;
  s.mean[1] = (PixelSums::Total(sums.g) + sums.tail[1]) / n;
  s.mean[2] = (PixelSums::Total(sums.b) + sums.tail[2]) / n;
  s.mean[3] = (PixelSums::Total(sums.a) + sums.tail[3]) / n;
  s.min = std::min({los[0], los[1], los[2], los[3], sums.tailLo});
  s.max = std::max({his[0], his[1], his[2], his[3], sums.tailHi});
  s.notFinite = sums.notFinite;
  s.blackPercent = 100.0 * static_cast<double>(sums.black) / n;
  s.detail = detail / (2.0 * static_cast<double>(std::max<std::uint64_t>(detailPixels, 1)));
  return s;
}

void LogStatistics(std::string_view label, const SampleStatistics& s) {
  LogInfo("fsr rr sample: {}: mean {:.5g} {:.5g} {:.5g} a {:.5g}, min {:.5g}, max {:.5g}, black {:.1f}%, not finite {}, "
          "detail {:.5g}",
          label, s.mean[0], s.mean[1], s.mean[2], s.mean[3], s.min, s.max, s.blackPercent, s.notFinite, s.detail);
}

}  // namespace

SampleStatistics ComputeSampleStatistics(std::span<const float> pixels, std::uint32_t width, std::uint32_t height) {
  const std::size_t w = width;
  // Whole rows only, when the pixels end early.
  const std::size_t rows = w == 0 ? 0 : std::min<std::size_t>(height, pixels.size() / 4 / w);
  return PixelStatistics([&](std::size_t y) { return pixels.data() + 4 * y * w; }, w, rows);
}

SampleStatistics LogSampleStatistics(std::string_view label, std::span<const float> pixels, std::uint32_t width,
                                     std::uint32_t height) {
  const SampleStatistics s = ComputeSampleStatistics(pixels, width, height);
  LogStatistics(label, s);
  return s;
}

float DecodeSrgbChannel(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

namespace {

// The sRGB decode of each byte value b / 255: the albedo is read back as
// RGBA8, so its channels are these 256 values and the estimate takes them
// from here instead of a pow a channel.
struct SrgbBytes {
  std::array<float, 256> value{};  // b / 255, as the RGBA8 decode gives it
  std::array<float, 256> linear{};
  SrgbBytes() {
    for (int b = 0; b < 256; ++b) {
      value[static_cast<std::size_t>(b)] = static_cast<float>(b) / 255.0f;
      linear[static_cast<std::size_t>(b)] = DecodeSrgbChannel(value[static_cast<std::size_t>(b)]);
    }
  }
};

inline float DecodeSrgbFast(const SrgbBytes& table, float c) {
  // A channel that is exactly some b / 255 takes the table's value, which
  // is the decode's own; any other goes through the curve.
  const float scaled = c * 255.0f;
  if (scaled >= 0.0f && scaled <= 255.0f) {
    const auto b = static_cast<std::size_t>(scaled + 0.5f);
    if (table.value[b] == c) return table.linear[b];
  }
  return DecodeSrgbChannel(c);
}

}  // namespace

void ComposeSampleEstimate(std::span<const float> diffuse, std::span<const float> specular,
                           std::span<const float> albedo, std::vector<float>& out) {
  static const SrgbBytes table;
  const std::size_t n = std::min({diffuse.size(), specular.size(), albedo.size()}) / 4 * 4;
  out.resize(n);
  for (std::size_t i = 0; i < n; i += 4) {
    for (std::size_t c = 0; c < 3; ++c) {
      out[i + c] = diffuse[i + c] * DecodeSrgbFast(table, albedo[i + c]) + specular[i + c];
    }
    out[i + 3] = 0.0f;
  }
}

void AnalyseSamples(std::span<const SampleBytes> samples, std::uint32_t width, std::uint32_t height,
                    SampleWorkspace& work, std::vector<SampleReport>& reports) {
  reports.clear();
  const std::size_t count = std::size_t{width} * height;
  bool haveDiffuse = false, haveSpecular = false, haveAlbedo = false;
  // One row's room for the samples that are not kept.
  std::vector<float> scratch(std::size_t{4} * width);
  for (const SampleBytes& sample : samples) {
    const std::string_view label = sample.label;
    // The three images the estimate needs are decoded where they are kept.
    std::vector<float>* into = nullptr;
    bool* kept = nullptr;
    if (label == "diffuse target") {
      into = &work.diffuse;
      kept = &haveDiffuse;
    } else if (label == "specular target") {
      into = &work.specular;
      kept = &haveSpecular;
    } else if (label == "G-buffer albedo") {
      into = &work.albedo;
      kept = &haveAlbedo;
    }
    SampleReport report;
    report.label = sample.label;
    const std::uint32_t texel = TexelBytes(sample.format);
    if (texel == 0 || sample.bytes == nullptr || count > sample.size / texel) {
      LogInfo("fsr rr sample: {}: format {} not read", label, sample.format);
      reports.push_back(report);
      continue;
    }
    // The pixels are decoded a row at a time as they are counted, into the
    // kept image or else into the one row's room.
    float* keep = scratch.data();
    std::size_t step = 0;
    if (into != nullptr) {
      into->resize(count * 4);
      keep = into->data();
      step = std::size_t{4} * width;
    }
    const auto decoded = [&](std::size_t y) {
      float* row = keep + y * step;
      DecodePixels(sample.bytes, sample.format, y * width, width, row);
      return static_cast<const float*>(row);
    };
    report.statistics = PixelStatistics(decoded, width, height);
    report.readable = true;
    LogStatistics(label, report.statistics);
    reports.push_back(report);
    if (kept != nullptr) *kept = true;
  }
  if (!haveDiffuse || !haveSpecular || !haveAlbedo) return;
  ComposeSampleEstimate(work.diffuse, work.specular, work.albedo, work.composed);
  SampleReport report;
  report.label = "composed estimate";
  report.readable = true;
  report.statistics = LogSampleStatistics(report.label, work.composed, width, height);
  reports.push_back(report);
}

namespace {

std::atomic<bool> gPassThroughAnnounced{false};
std::atomic<bool> gMissingLightReported{false};

}  // namespace

bool FirstPassThroughAnnouncement() { return !gPassThroughAnnounced.exchange(true); }

bool FirstMissingLightReport() { return !gMissingLightReported.exchange(true); }

void ResetRayRegenerationOnceState() {
  ResetAmdInferenceSwitch();
  gPassThroughAnnounced.store(false);
  gMissingLightReported.store(false);
}

}  // namespace hv
