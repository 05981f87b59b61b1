#include "render/scene/ray_regeneration.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/log.h"

namespace hv {
namespace {

constexpr std::uint32_t kFormatRgba8 = 37;
constexpr std::uint32_t kFormatRgba16f = 97;
constexpr std::uint32_t kFormatR32f = 100;

// A half float widened; subnormals, infinities and NaNs keep their value.
inline float HalfToFloat(std::uint16_t h) {
  const std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000u) << 16;
  const std::uint32_t magnitude = h & 0x7FFFu;
  std::uint32_t bits;
  if (magnitude >= 0x7C00u) {
    bits = 0x7F800000u | ((magnitude & 0x3FFu) << 13);
  } else {
    // The half's exponent and mantissa placed into a float's, then scaled by
    // 2^112 (the difference of the two biases); subnormals come out right.
    bits = std::bit_cast<std::uint32_t>(std::bit_cast<float>(magnitude << 13) * 0x1p112f);
  }
  return std::bit_cast<float>(bits | sign);
}

std::uint32_t TexelBytes(std::uint32_t format) {
  switch (format) {
    case kFormatRgba8: return 4;
    case kFormatRgba16f: return 8;
    case kFormatR32f: return 4;
    default: return 0;
  }
}

constexpr double kNotFinite = std::numeric_limits<double>::quiet_NaN();

inline bool Finite4(const float* p) {
  return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]) && std::isfinite(p[3]);
}

inline double Luma(const float* p) { return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]; }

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
  const std::uint8_t* p = bytes.data() + pixel * texel;
  switch (format) {
    case kFormatRgba8:
      for (int c = 0; c < 4; ++c) out[c] = static_cast<float>(p[c]) / 255.0f;
      return true;
    case kFormatR32f:
      std::memcpy(&out[0], p, 4);
      out[1] = out[2] = out[3] = 0.0f;
      return true;
    default: {
      for (int c = 0; c < 4; ++c) {
        std::uint16_t h;
        std::memcpy(&h, p + 2 * c, 2);
        out[c] = HalfToFloat(h);
      }
      return true;
    }
  }
}

bool DecodeSamplePixels(std::span<const std::uint8_t> bytes, std::uint32_t format, std::size_t count,
                        std::vector<float>& out) {
  const std::uint32_t texel = TexelBytes(format);
  if (texel == 0 || bytes.data() == nullptr || count > bytes.size() / texel) return false;
  out.resize(count * 4);
  float* o = out.data();
  const std::uint8_t* p = bytes.data();
  switch (format) {
    case kFormatRgba8:
      for (std::size_t i = 0; i < count * 4; ++i) o[i] = static_cast<float>(p[i]) / 255.0f;
      break;
    case kFormatR32f:
      for (std::size_t i = 0; i < count; ++i, o += 4, p += 4) {
        std::memcpy(o, p, 4);
        o[1] = o[2] = o[3] = 0.0f;
      }
      break;
    default:
      for (std::size_t i = 0; i < count * 4; ++i, p += 2) {
        std::uint16_t h;
        std::memcpy(&h, p, 2);
        o[i] = HalfToFloat(h);
      }
      break;
  }
  return true;
}

namespace {

// Pixel readers for the statistics: pixel i as four floats, each giving
// exactly what DecodeSamplePixels would write for it.
struct FloatPixels {
  const float* p;
  void operator()(std::size_t i, float out[4]) const { std::memcpy(out, p + 4 * i, 16); }
};
struct Rgba8Pixels {
  const std::uint8_t* p;
  void operator()(std::size_t i, float out[4]) const {
    const std::uint8_t* q = p + 4 * i;
    for (int c = 0; c < 4; ++c) out[c] = static_cast<float>(q[c]) / 255.0f;
  }
};
struct R32fPixels {
  const std::uint8_t* p;
  void operator()(std::size_t i, float out[4]) const {
    std::memcpy(&out[0], p + 4 * i, 4);
    out[1] = out[2] = out[3] = 0.0f;
  }
};
struct Rgba16fPixels {
  const std::uint8_t* p;
  void operator()(std::size_t i, float out[4]) const {
    // One load for the four halves (little-endian, as the device wrote them).
    std::uint64_t v;
    std::memcpy(&v, p + 8 * i, 8);
    for (int c = 0; c < 4; ++c) out[c] = HalfToFloat(static_cast<std::uint16_t>(v >> (16 * c)));
  }
};

// The statistics of `rows` whole rows of `width` pixels read by `read`, in
// one pass; with `keep` each pixel's four floats are written there too. The
// sums are taken in the order of a pass over the decoded pixels (row by row,
// the detail of a row once the row below is read), so the results do not
// depend on how the pixels are read.
template <typename Read>
SampleStatistics PixelStatistics(const Read& read, std::size_t width, std::size_t rows, float* keep) {
  SampleStatistics s;
  std::array<double, 4> sum{};
  std::uint64_t finite = 0, black = 0, detailPixels = 0;
  double detail = 0.0;
  float lo = s.min, hi = s.max;
  // The luma of the row above, replaced pixel by pixel by this row's; NaN
  // for a pixel that is not finite.
  std::vector<double> row(width);
  std::size_t i = 0;
  for (std::size_t y = 0; y < rows; ++y) {
    // Left of the pixel: the luma of this row's and of the row above's.
    double left = kNotFinite, aboveLeft = kNotFinite;
    for (std::size_t x = 0; x < width; ++x, ++i) {
      float p[4];
      read(i, p);
      if (keep != nullptr) std::memcpy(keep + 4 * i, p, 16);
      double luma = kNotFinite;
      if (Finite4(p)) {
        ++finite;
        sum[0] += p[0];
        sum[1] += p[1];
        sum[2] += p[2];
        sum[3] += p[3];
        lo = std::min(lo, std::min(p[0], std::min(p[1], p[2])));
        hi = std::max(hi, std::max(p[0], std::max(p[1], p[2])));
        black += p[0] == 0.0f && p[1] == 0.0f && p[2] == 0.0f ? 1 : 0;
        luma = Luma(p);
      } else {
        ++s.notFinite;
      }
      if (y > 0) {
        const double above = row[x];
        if (x > 0) {
          // The pixel above-left is complete: its right neighbour is above
          // this one, its lower one left of it. NaN fails every comparison:
          // the three are finite exactly when this holds.
          const double a = aboveLeft, right = above, below = left;
          if (a == a && right == right && below == below) {
            detail += std::fabs(right - a) + std::fabs(below - a);
            ++detailPixels;
          }
        }
        aboveLeft = above;
      }
      row[x] = luma;
      left = luma;
    }
  }
  const double n = static_cast<double>(std::max<std::uint64_t>(finite, 1));
  for (int c = 0; c < 4; ++c) s.mean[c] = sum[c] / n;
  s.min = lo;
  s.max = hi;
  s.blackPercent = 100.0 * static_cast<double>(black) / n;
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
  return PixelStatistics(FloatPixels{pixels.data()}, w, rows, nullptr);
}

SampleStatistics LogSampleStatistics(std::string_view label, std::span<const float> pixels, std::uint32_t width,
                                     std::uint32_t height) {
  const SampleStatistics s = ComputeSampleStatistics(pixels, width, height);
  LogStatistics(label, s);
  return s;
}

float DecodeSrgbChannel(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

void ComposeSampleEstimate(std::span<const float> diffuse, std::span<const float> specular,
                           std::span<const float> albedo, std::vector<float>& out) {
  const std::size_t n = std::min({diffuse.size(), specular.size(), albedo.size()}) / 4 * 4;
  out.resize(n);
  for (std::size_t i = 0; i < n; i += 4) {
    for (std::size_t c = 0; c < 3; ++c) out[i + c] = diffuse[i + c] * DecodeSrgbChannel(albedo[i + c]) + specular[i + c];
    out[i + 3] = 0.0f;
  }
}

void AnalyseSamples(std::span<const SampleBytes> samples, std::uint32_t width, std::uint32_t height,
                    SampleWorkspace& work, std::vector<SampleReport>& reports) {
  reports.clear();
  const std::size_t count = std::size_t{width} * height;
  bool haveDiffuse = false, haveSpecular = false, haveAlbedo = false;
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
    // The pixels are decoded as they are counted; only the three kept are
    // written out.
    const std::uint32_t texel = TexelBytes(sample.format);
    if (texel == 0 || sample.bytes == nullptr || count > sample.size / texel) {
      LogInfo("fsr rr sample: {}: format {} not read", label, sample.format);
      reports.push_back(report);
      continue;
    }
    float* keep = nullptr;
    if (into != nullptr) {
      into->resize(count * 4);
      keep = into->data();
    }
    const std::uint8_t* p = sample.bytes;
    switch (sample.format) {
      case kFormatRgba8: report.statistics = PixelStatistics(Rgba8Pixels{p}, width, height, keep); break;
      case kFormatR32f: report.statistics = PixelStatistics(R32fPixels{p}, width, height, keep); break;
      default: report.statistics = PixelStatistics(Rgba16fPixels{p}, width, height, keep); break;
    }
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

// -1 unread, else 0 or 1.
std::atomic<int> gAmdInference{-1};
std::atomic<bool> gPassThroughAnnounced{false};
std::atomic<bool> gMissingLightReported{false};

}  // namespace

bool AmdInferenceSwitch() {
  int v = gAmdInference.load();
  if (v < 0) {
    const char* text = std::getenv("HV_FSR_RR_INPUT_CHECK");
    v = text != nullptr && text[0] == '2' ? 1 : 0;
    gAmdInference.store(v);
  }
  return v == 1;
}

bool FirstPassThroughAnnouncement() { return !gPassThroughAnnounced.exchange(true); }

bool FirstMissingLightReport() { return !gMissingLightReported.exchange(true); }

void ResetRayRegenerationOnceState() {
  gAmdInference.store(-1);
  gPassThroughAnnounced.store(false);
  gMissingLightReported.store(false);
}

}  // namespace hv
