// What the ray-regeneration pass computes without a device: the projection it
// hands the denoiser, when and where the input check samples, the decoding of
// a read-back pixel, the statistics of a sample and the composed estimate,
// and the switch that keeps the denoiser in the input check.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "render/scene/ray_regeneration.h"
#include "support/common/log_capture.h"

namespace hv {
namespace {

// Feeds hand-made bytes and pixels through the analysis of read-back samples and compares the
// results with values worked out independently. The path is the one a real sample takes: raw bytes
// are decoded to four floats a pixel, the statistics run over those floats, and AnalyseSamples
// joins both steps, logs, and adds the composed estimate. The decoder and the statistics are each
// checked alone before the joined path is. The last test works on an environment variable and on
// state that outlives a call, so it resets both before it ends.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The Rec. 709 luma weights, in double so that the expected detail carries no float rounding of
// its own.
double Luma(float r, float g, float b) { return 0.2126 * r + 0.7152 * g + 0.0722 * b; }

// Copies the halves in the host's byte order, while the decoder takes the low byte first, so the
// two agree on a little-endian host.
std::vector<std::uint8_t> HalfBytes(std::initializer_list<std::uint16_t> halves) {
  std::vector<std::uint8_t> out(halves.size() * 2);
  std::size_t at = 0;
  for (std::uint16_t h : halves) {
    std::memcpy(&out[at], &h, 2);
    at += 2;
  }
  return out;
}

// f is 1 / tan(fov / 2): 1 for a right angle and 1.7320508 for 60 degrees. Element 11 makes w the
// distance in front of the eye and element 14 makes z the near distance, so the depth is near /
// distance: 1 at the near plane, falling to 0 at infinity. Element 10 has to stay 0 for that.
TEST(RayRegenerationProjection, IsTheInfiniteReversedPerspective) {
  struct Case {
    float fov, aspect, nearPlane, f;
  };
  for (const Case& c : {Case{1.5707963f, 16.0f / 9.0f, 0.1f, 1.0f}, Case{1.0471976f, 1.0f, 0.05f, 1.7320508f}}) {
    const std::array<float, 16> m = RayRegenerationProjection(c.fov, c.aspect, c.nearPlane);
    for (int i = 0; i < 16; ++i) {
      float want = 0.0f;
      if (i == 0) want = c.f / c.aspect;
      if (i == 5) want = c.f;
      if (i == 11) want = -1.0f;
      if (i == 14) want = c.nearPlane;
      EXPECT_NEAR(m[static_cast<std::size_t>(i)], want, 1e-5f) << "element " << i << " at fov " << c.fov;
    }
  }
}

// The count must match exactly. A capture still pending at 240 makes that sample drop out, since
// 241 is not due, and nothing repeats after 18000.
TEST(RayRegenerationSampling, CapturesOnlyAtThreeDispatchesWithNonePending) {
  struct Case {
    std::uint32_t dispatches;
    bool pending, due;
  };
  for (const Case& c : {Case{240, false, true}, Case{3600, false, true}, Case{18000, false, true},
                        Case{240, true, false}, Case{18000, true, false}, Case{0, false, false},
                        Case{239, false, false}, Case{241, false, false}, Case{36000, false, false}}) {
    EXPECT_EQ(SampleCaptureDue(c.dispatches, c.pending), c.due) << c.dispatches << " pending " << c.pending;
  }
}

// Each axis is cut and centred by itself, and an odd remainder rounds down: (1001 - 480) / 2 =
// 260. An axis shorter than the limit is taken whole from 0.
TEST(RayRegenerationSampling, TheRegionIsTheCentreAtMost480By270) {
  struct Case {
    gpu::Extent2D render, size;
    std::int32_t x, y;
  };
  for (const Case& c : {Case{{320, 200}, {320, 200}, 0, 0}, Case{{1920, 1080}, {480, 270}, 720, 405},
                        Case{{480, 270}, {480, 270}, 0, 0}, Case{{1001, 100}, {480, 100}, 260, 0}}) {
    const RrSampleRegion r = CentredSampleRegion(c.render);
    EXPECT_EQ(r.size, c.size) << c.render.width << "x" << c.render.height;
    EXPECT_EQ(r.x, c.x);
    EXPECT_EQ(r.y, c.y);
  }
}

TEST(RayRegenerationSampling, TheSixteenLabelsInOrder) {
  // Spelled out here so that a renamed or moved label fails. The labels also appear in the log
  // lines, and the composed estimate depends on three of them.
  const std::vector<std::string> want{
      "direct diffuse in",   "direct specular in",    "indirect diffuse in", "indirect specular in",
      "direct diffuse out",  "direct specular out",   "indirect diffuse out", "indirect specular out",
      "linear depth",        "motion",                "normal roughness",    "diffuse albedo guide",
      "specular albedo guide", "G-buffer albedo",     "diffuse target",      "specular target"};
  ASSERT_EQ(kSampleLabels.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(kSampleLabels[i], want[i]) << i;
}

// Every half widens to the value its fields give: (-1)^s 2^(e-15) (1 + m/1024),
// the subnormals 2^-14 m/1024, infinities, and NaNs keeping their payload.
TEST(DecodeSamplePixel, EveryHalfWidensToItsValue) {
  std::vector<std::uint8_t> bytes(65536 * 2);
  for (std::uint32_t h = 0; h < 65536; ++h) {
    // Low byte first, so that the half at index h has the value h.
    bytes[2 * h] = static_cast<std::uint8_t>(h);
    bytes[2 * h + 1] = static_cast<std::uint8_t>(h >> 8);
  }
  // The bulk decode (four channels a register) and the one-pixel form.
  std::vector<float> bulk;
  ASSERT_TRUE(DecodeSamplePixels(bytes, 97, 65536 / 4, bulk));
  for (std::uint32_t h = 0; h < 65536; h += 4) {
    float one[4];
    ASSERT_TRUE(DecodeSamplePixel(bytes, h / 4, 97, one));
    for (std::uint32_t k = 0; k < 4; ++k) {
      const std::uint32_t half = h + k;
      const std::uint32_t e = (half >> 10) & 31u, m = half & 0x3FFu;
      const float sign = (half & 0x8000u) != 0 ? -1.0f : 1.0f;
      std::uint32_t bits, oneBits;
      std::memcpy(&bits, &bulk[half], 4);
      std::memcpy(&oneBits, &one[k], 4);
      // Compared as bits, because a NaN is not equal to itself.
      ASSERT_EQ(bits, oneBits) << std::hex << half;
      if (e == 31) {
        // The ten mantissa bits move up by 13 to the top of the float's 23. The quiet bit must not
        // be set on the way: 0x7C01 has to give 0x7F802000, which a conversion that quiets NaNs
        // would not.
        EXPECT_EQ(bits & 0x7FFFFFFFu, 0x7F800000u | (m << 13)) << std::hex << half;
      } else {
        // A subnormal is m / 1024 * 2^-14, which is m * 2^-24 and exact in a float.
        const float want = e == 0 ? sign * std::ldexp(static_cast<float>(m), -24)
                                  : sign * std::ldexp(1.0f + static_cast<float>(m) / 1024.0f, static_cast<int>(e) - 15);
        ASSERT_EQ(bulk[half], want) << std::hex << half;
      }
      // The value comparison takes -0 and 0 as equal, so the sign of a zero half is caught just
      // here.
      EXPECT_EQ(bits >> 31, half >> 15) << std::hex << half;
    }
  }
}

TEST(DecodeSamplePixel, EachReadFormatAndTheOthers) {
  const std::uint8_t rgba8[] = {0, 51, 255, 128, 10, 20, 30, 40};
  float r32[] = {3.5f, -7.25f};
  std::vector<std::uint8_t> r32Bytes(sizeof r32);
  std::memcpy(r32Bytes.data(), r32, sizeof r32);
  // 1, -2, the smallest subnormal, infinity.
  const std::vector<std::uint8_t> halves = HalfBytes({0x3C00, 0xC000, 0x0001, 0x7C00});
  // `pixel` counts pixels, not bytes: pixel 1 of r32f starts at byte 4, and pixel 2 of the eight
  // rgba8 bytes would start at byte 8, past the end.
  struct Case {
    const char* name;
    std::span<const std::uint8_t> bytes;
    std::size_t pixel;
    std::uint32_t format;
    bool read;
    std::array<float, 4> want;
  };
  const Case cases[] = {
      {"rgba8", rgba8, 0, 37, true, {0.0f, 0.2f, 1.0f, 128.0f / 255.0f}},
      {"rgba8 second pixel", rgba8, 1, 37, true, {10 / 255.0f, 20 / 255.0f, 30 / 255.0f, 40 / 255.0f}},
      {"r32f", r32Bytes, 1, 100, true, {-7.25f, 0.0f, 0.0f, 0.0f}},
      {"rgba16f", halves, 0, 97, true, {1.0f, -2.0f, 5.9604645e-8f, kInf}},
      {"another format", rgba8, 0, 44, false, {}},
      {"past the end", rgba8, 2, 37, false, {}},
      {"no bytes", {}, 0, 37, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled with 9 so that a channel the decoder leaves alone shows: a single-channel format must
    // write 0 to the other three.
    float out[4] = {9, 9, 9, 9};
    ASSERT_EQ(DecodeSamplePixel(c.bytes, c.pixel, c.format, out), c.read);
    if (!c.read) continue;
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(out[k], c.want[static_cast<std::size_t>(k)]) << k;
  }
  // The bulk decode gives exactly the one-pixel form's values, for every
  // byte of RGBA8 and for halves of every kind.
  std::vector<std::uint8_t> everyByte(256);
  for (std::size_t b = 0; b < everyByte.size(); ++b) everyByte[b] = static_cast<std::uint8_t>(b);
  const std::vector<std::uint8_t> someHalves =
      HalfBytes({0x0000, 0x8000, 0x0001, 0x03FF, 0x0400, 0x3555, 0x7BFF, 0x7C00, 0xFC00, 0x7E00, 0xC000, 0x1234});
  // `texel` is the bytes of one pixel in that format, giving 64, 3 and 2 pixels. The output has
  // four floats a pixel in each case, the single-channel format included.
  for (const auto& [bytes, format, texel] : {std::tuple{std::span<const std::uint8_t>(everyByte), 37u, 4u},
                                              std::tuple{std::span<const std::uint8_t>(someHalves), 97u, 8u},
                                              std::tuple{std::span<const std::uint8_t>(r32Bytes), 100u, 4u}}) {
    const std::size_t pixels = bytes.size() / texel;
    std::vector<float> bulk;
    ASSERT_TRUE(DecodeSamplePixels(bytes, format, pixels, bulk)) << format;
    ASSERT_EQ(bulk.size(), pixels * 4) << format;
    for (std::size_t i = 0; i < pixels; ++i) {
      float one[4];
      ASSERT_TRUE(DecodeSamplePixel(bytes, i, format, one));
      for (std::size_t k = 0; k < 4; ++k) {
        // A byte comparison, since the halves include a NaN and a negative zero.
        EXPECT_EQ(std::memcmp(&bulk[i * 4 + k], &one[k], 4), 0)
            << "format " << format << " pixel " << i << " channel " << k;
      }
    }
  }
  std::vector<float> all;
  ASSERT_TRUE(DecodeSamplePixels(rgba8, 37, 2, all));
  ASSERT_EQ(all.size(), 8u);
  EXPECT_FLOAT_EQ(all[5], 20 / 255.0f);
  // Three pixels need 12 bytes and there are 8. The call must refuse before it touches the output,
  // which keeps its size.
  EXPECT_FALSE(DecodeSamplePixels(rgba8, 37, 3, all)) << "more pixels than bytes";
  EXPECT_EQ(all.size(), 8u) << "left as it was";
}

TEST(SampleStatistics, NoFinitePixelKeepsTheStartingValues) {
  const std::vector<float> pixels(2 * 2 * 4, kNaN);
  test::LogCapture log;
  const SampleStatistics s = LogSampleStatistics("motion", pixels, 2, 2);
  // The divisor is at least 1, so an image without a finite pixel gives 0 here and not a NaN.
  for (double m : s.mean) EXPECT_EQ(m, 0.0);
  EXPECT_EQ(s.min, 1e30f);
  EXPECT_EQ(s.max, -1e30f);
  EXPECT_EQ(s.blackPercent, 0.0);
  // Counts pixels, not channels: four, although 16 floats are NaN.
  EXPECT_EQ(s.notFinite, 4u);
  EXPECT_EQ(s.detail, 0.0);
  EXPECT_TRUE(log.Contains("fsr rr sample: motion: mean 0 0 0 a 0, min 1e+30, max -1e+30, black 0.0%, not finite 4, "
                           "detail 0"))
      << log.Text();
}

TEST(SampleStatistics, ASmallKnownImage) {
  // Three by two: a b c over d e f, d not finite.
  const float a[4] = {0, 0, 0, 1}, b[4] = {1, 0.5f, 0.25f, 1}, c[4] = {0.2f, 0.4f, 0.6f, 0.5f};
  // One NaN channel takes the whole of d out of the statistics. g is the pixel that the comments
  // call f.
  const float d[4] = {kNaN, 0, 0, 0}, e[4] = {2, 1, 0, 0}, g[4] = {0, 0, 0, 0};
  std::vector<float> pixels;
  for (const float* p : {a, b, c, d, e, g}) pixels.insert(pixels.end(), p, p + 4);
  const SampleStatistics s = ComputeSampleStatistics(pixels, 3, 2);
  EXPECT_EQ(s.notFinite, 1u);
  EXPECT_NEAR(s.mean[0], (0 + 1 + 0.2 + 2 + 0) / 5.0, 1e-6);
  EXPECT_NEAR(s.mean[1], (0 + 0.5 + 0.4 + 1 + 0) / 5.0, 1e-6);
  EXPECT_NEAR(s.mean[2], (0 + 0.25 + 0.6 + 0 + 0) / 5.0, 1e-6);
  EXPECT_NEAR(s.mean[3], (1 + 1 + 0.5 + 0 + 0) / 5.0, 1e-6);
  // The minimum and maximum cover the three colour channels and leave out alpha.
  EXPECT_EQ(s.min, 0.0f);
  EXPECT_EQ(s.max, 2.0f);
  // The share is of the five finite pixels, not of all six, and alpha does not count: a is black
  // although its alpha is 1.
  EXPECT_NEAR(s.blackPercent, 100.0 * 2.0 / 5.0, 1e-9) << "a and f";
  // Only b has both neighbours finite among the pixels with a right and a
  // lower neighbour (a's lower one is d).
  const double yb = Luma(1, 0.5f, 0.25f), yc = Luma(0.2f, 0.4f, 0.6f), ye = Luma(2, 1, 0);
  // Each pixel gives two differences, hence the division by 2. The lumas are about 0.588 for b,
  // 0.372 for c and 1.140 for e, so the detail is (0.216 + 0.552) / 2, about 0.384.
  EXPECT_NEAR(s.detail, (std::fabs(yc - yb) + std::fabs(ye - yb)) / 2.0, 1e-6);
}

// The statistics as their definition reads, one pixel at a time in double.
SampleStatistics PlainStatistics(const std::vector<float>& px, std::size_t w, std::size_t h) {
  // Relies on the starting minimum and maximum of a fresh SampleStatistics, 1e30 and -1e30, which
  // any ordinary pixel replaces.
  SampleStatistics s;
  std::array<double, 4> sum{};
  std::uint64_t finite = 0, black = 0, detailPixels = 0;
  double detail = 0.0;
  // Alpha counts too: a pixel whose alpha alone is not finite is left out.
  const auto ok = [&](std::size_t x, std::size_t y) {
    const float* p = &px[4 * (y * w + x)];
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]) && std::isfinite(p[3]);
  };
  const auto luma = [&](std::size_t x, std::size_t y) {
    const float* p = &px[4 * (y * w + x)];
    return Luma(p[0], p[1], p[2]);
  };
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      const float* p = &px[4 * (y * w + x)];
      if (!ok(x, y)) {
        ++s.notFinite;
        continue;
      }
      ++finite;
      for (int c = 0; c < 4; ++c) sum[static_cast<std::size_t>(c)] += p[c];
      s.min = std::min({s.min, p[0], p[1], p[2]});
      s.max = std::max({s.max, p[0], p[1], p[2]});
      black += p[0] == 0 && p[1] == 0 && p[2] == 0;
      // The bounds are tested before the neighbours are read. Without them the last column would
      // take the next row's first pixel as its neighbour, and the last row would read past the
      // end.
      if (x + 1 < w && y + 1 < h && ok(x + 1, y) && ok(x, y + 1)) {
        detail += std::fabs(luma(x + 1, y) - luma(x, y)) + std::fabs(luma(x, y + 1) - luma(x, y));
        ++detailPixels;
      }
    }
  }
  // At least 1, so that an image without finite pixels divides 0 by 1.
  const double n = static_cast<double>(std::max<std::uint64_t>(finite, 1));
  for (std::size_t c = 0; c < 4; ++c) s.mean[c] = sum[c] / n;
  s.blackPercent = 100.0 * static_cast<double>(black) / n;
  s.detail = detail / (2.0 * static_cast<double>(std::max<std::uint64_t>(detailPixels, 1)));
  return s;
}

// Images wide enough for the four-pixel steps, with a width that leaves a
// remainder, black pixels and pixels that are not finite inside the steps:
// the statistics agree with the plain definition, and an image read back as
// halves gives those of its decoded floats.
TEST(SampleStatistics, WideImagesAgreeWithThePlainDefinition) {
  // 37 is nine steps of four and one pixel over, so each row ends in a remainder.
  const std::uint32_t width = 37, height = 9;
  std::vector<std::uint16_t> halves(std::size_t{width} * height * 4);
  // A fixed seed and unsigned arithmetic, which wraps by definition, make the same image on each
  // run.
  std::uint32_t state = 257;
  for (std::size_t i = 0; i < halves.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    // Values in [0, 4) with any mantissa, some exactly zero.
    halves[i] = static_cast<std::uint16_t>((((state >> 8) % 17u) << 10) | ((state >> 16) & 0x3FFu));
    if ((state >> 28) == 0) halves[i] = 0;
  }
  // A few black pixels, a NaN, an infinity and a negative infinity.
  for (std::size_t pixel : {3u, 4u, 40u, 41u, 42u}) {
    for (std::size_t c = 0; c < 3; ++c) halves[4 * pixel + c] = 0;
  }
  // Four different pixels, each spoiled in a different channel, so that a test which skips one
  // channel miscounts.
  halves[4 * 5 + 1] = 0x7E00;
  halves[4 * 77 + 3] = 0x7C00;
  halves[4 * 120 + 0] = 0xFC00;
  // The last pixel of the image, in the remainder column of the last row.
  halves[4 * (width * height - 1) + 2] = 0x7E00;
  std::vector<std::uint8_t> bytes(halves.size() * 2);
  std::memcpy(bytes.data(), halves.data(), bytes.size());
  std::vector<float> pixels;
  ASSERT_TRUE(DecodeSamplePixels(bytes, 97, std::size_t{width} * height, pixels));

  const SampleStatistics want = PlainStatistics(pixels, width, height);
  const SampleStatistics got = ComputeSampleStatistics(pixels, width, height);
  EXPECT_EQ(got.notFinite, 4u);
  EXPECT_EQ(got.notFinite, want.notFinite);
  // A tolerance, because adding in another order rounds differently. The minimum and maximum do
  // not depend on order and must match exactly.
  for (std::size_t c = 0; c < 4; ++c) EXPECT_NEAR(got.mean[c], want.mean[c], 1e-9) << c;
  EXPECT_EQ(got.min, want.min);
  EXPECT_EQ(got.max, want.max);
  EXPECT_NEAR(got.blackPercent, want.blackPercent, 1e-9);
  // Guards the test itself: without black pixels the comparison above would prove nothing.
  EXPECT_GT(want.blackPercent, 0.0);
  EXPECT_NEAR(got.detail, want.detail, 1e-6 * want.detail);

  // The same image as read-back bytes, through the analysis.
  const std::vector<SampleBytes> samples{{"motion", bytes.data(), bytes.size(), 97}};
  SampleWorkspace work;
  std::vector<SampleReport> reports;
  test::LogCapture log;
  AnalyseSamples(samples, width, height, work, reports);
  ASSERT_EQ(reports.size(), 1u);
  const SampleStatistics& read = reports[0].statistics;
  // Exact equality, unlike the comparison with the plain definition: the same floats go through
  // the same sums.
  EXPECT_EQ(read.mean, got.mean);
  EXPECT_EQ(read.min, got.min);
  EXPECT_EQ(read.max, got.max);
  EXPECT_EQ(read.notFinite, got.notFinite);
  EXPECT_EQ(read.detail, got.detail);
}

TEST(SampleStatistics, TheComposedEstimateDecodesTheAlbedo) {
  // One pixel each: diffuse (0.5, 1, 2), specular 0.25, albedo bytes
  // (128, 10, 255).
  const std::vector<std::uint8_t> diffuse = HalfBytes({0x3800, 0x3C00, 0x4000, 0x3C00});
  const std::vector<std::uint8_t> specular = HalfBytes({0x3400, 0x3400, 0x3400, 0});
  const std::uint8_t albedo[] = {128, 10, 255, 255};
  const std::uint8_t other[] = {1, 2, 3, 4};
  // The three images of the estimate stand at 0, 2 and 3 here, not where kSampleLabels has them,
  // so they have to be found by label.
  const std::vector<SampleBytes> samples{{"diffuse target", diffuse.data(), diffuse.size(), 97},
                                         {"motion", other, sizeof other, 44},
                                         {"G-buffer albedo", albedo, sizeof albedo, 37},
                                         {"specular target", specular.data(), specular.size(), 97}};
  SampleWorkspace work;
  std::vector<SampleReport> reports;
  test::LogCapture log;
  AnalyseSamples(samples, 1, 1, work, reports);
  EXPECT_TRUE(log.Contains("fsr rr sample: motion: format 44 not read"));
  // Four samples and the estimate, which comes last. A sample in a format that is not read keeps
  // its place in the reports, marked as not readable.
  ASSERT_EQ(reports.size(), 5u);
  EXPECT_FALSE(reports[1].readable);
  EXPECT_EQ(std::string(reports[4].label), "composed estimate");
  // The sRGB decoding curve. Byte 128 gives about 0.216, so red is 0.5 * 0.216 + 0.25, about
  // 0.358; byte 10 is 0.039, under the threshold, and is divided by 12.92.
  const auto srgb = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  const SampleStatistics& s = reports[4].statistics;
  EXPECT_NEAR(s.mean[0], 0.5 * srgb(128 / 255.0) + 0.25, 1e-5);
  EXPECT_NEAR(s.mean[1], 1.0 * srgb(10 / 255.0) + 0.25, 1e-5) << "the linear part of the curve";
  EXPECT_NEAR(s.mean[2], 2.0 + 0.25, 1e-5);
  // The estimate has no alpha of its own, whatever the alphas of its inputs.
  EXPECT_EQ(s.mean[3], 0.0);
  // Without the specular target there is no estimate.
  AnalyseSamples(std::span(samples).first(3), 1, 1, work, reports);
  // Three also shows that the reports are replaced and not added to the five of the earlier call.
  EXPECT_EQ(reports.size(), 3u);
}

TEST(RayRegenerationOnce, TheInputCheckSwitchAndTheOnceOnlyLines) {
  struct Case {
    const char* value;
    bool amd;
  };
  // A number is read from the start of the text, so "2x" counts as 2, while an empty value acts
  // like an unset one.
  for (const Case& c : {Case{nullptr, false}, Case{"1", false}, Case{"2", true}, Case{"2x", true}, Case{"", false}}) {
    if (c.value != nullptr) {
      setenv("HV_FSR_RR_INPUT_CHECK", c.value, 1);
    } else {
      unsetenv("HV_FSR_RR_INPUT_CHECK");
    }
    // The reset has to come after the variable is set and before the question, because the first
    // answer is kept.
    ResetRayRegenerationOnceState();
    EXPECT_EQ(AmdInferenceSwitch(), c.amd) << (c.value != nullptr ? c.value : "unset");
    // Turns the variable to the opposite answer; the switch must hold to the first.
    setenv("HV_FSR_RR_INPUT_CHECK", c.amd ? "1" : "2", 1);
    EXPECT_EQ(AmdInferenceSwitch(), c.amd) << "read once";
  }
  unsetenv("HV_FSR_RR_INPUT_CHECK");
  ResetRayRegenerationOnceState();
  EXPECT_TRUE(FirstPassThroughAnnouncement());
  EXPECT_FALSE(FirstPassThroughAnnouncement());
  EXPECT_TRUE(FirstMissingLightReport());
  EXPECT_FALSE(FirstMissingLightReport());
  // Leaves nothing announced or remembered for a test that runs later in the same process.
  ResetRayRegenerationOnceState();
}

}  // namespace
}  // namespace hv
