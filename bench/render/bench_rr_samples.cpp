// The input check's sample analysis beside its reference:
//   BM_AnalyseSixteenSamples / BM_Reference_MemcpySampleBytes: the decoding
//     and statistics of sixteen 480 x 270 read-back samples in the formats the
//     pass copies (thirteen RGBA16F, the R32F linear depth, two RGBA8 albedo
//     images) with the composed estimate, against a memcpy of the same bytes.
//     The analysis is meant to stay within thirty times the reference.
// Every call's result is checked: seventeen readable reports whose statistics
// equal those of the first analysis, and the copied bytes.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/log.h"
#include "render/scene/ray_regeneration.h"

namespace {

constexpr std::uint32_t kWidth = 480;
constexpr std::uint32_t kHeight = 270;
constexpr std::uint32_t kRgba8 = 37;
constexpr std::uint32_t kRgba16f = 97;
constexpr std::uint32_t kR32f = 100;

std::uint32_t FormatOf(std::uint32_t image) {
  if (image == 8) return kR32f;                                  // linear depth
  if (image == 11 || image == 12 || image == 13) return kRgba8;  // the albedo images
  return kRgba16f;
}

std::uint32_t TexelBytes(std::uint32_t format) { return format == kRgba16f ? 8 : 4; }

// A half in [0, 4): exponent 0..16 and any mantissa, some exactly zero.
std::uint16_t RandomHalf(std::mt19937& rng) {
  const std::uint32_t r = rng();
  if ((r & 31u) == 0) return 0;
  return static_cast<std::uint16_t>((((r >> 5) % 17u) << 10) | ((r >> 12) & 0x3FFu));
}

struct Samples {
  std::array<std::vector<std::uint8_t>, hv::kSampleImages> bytes;
  std::vector<hv::SampleBytes> views;
  std::size_t total = 0;

  Samples() {
    hv::OpenLog("/dev/null");
    std::mt19937 rng(244);
    for (std::uint32_t i = 0; i < hv::kSampleImages; ++i) {
      const std::uint32_t format = FormatOf(i);
      std::vector<std::uint8_t>& b = bytes[i];
      b.resize(std::size_t{kWidth} * kHeight * TexelBytes(format));
      if (format == kRgba16f) {
        for (std::size_t k = 0; k < b.size(); k += 2) {
          const std::uint16_t h = RandomHalf(rng);
          std::memcpy(&b[k], &h, 2);
        }
      } else if (format == kR32f) {
        std::uniform_real_distribution<float> depth(0.1f, 80.0f);
        for (std::size_t k = 0; k < b.size(); k += 4) {
          const float v = depth(rng);
          std::memcpy(&b[k], &v, 4);
        }
      } else {
        for (std::uint8_t& v : b) v = static_cast<std::uint8_t>(rng());
      }
      views.push_back({hv::kSampleLabels[i], b.data(), b.size(), format});
      total += b.size();
    }
  }
};

bool SameStatistics(const hv::SampleStatistics& a, const hv::SampleStatistics& b) {
  return a.mean == b.mean && a.min == b.min && a.max == b.max && a.blackPercent == b.blackPercent &&
         a.notFinite == b.notFinite && a.detail == b.detail;
}

void BM_AnalyseSixteenSamples(benchmark::State& state) {
  Samples samples;
  hv::SampleWorkspace work;
  std::vector<hv::SampleReport> expected, reports;
  hv::AnalyseSamples(samples.views, kWidth, kHeight, work, expected);
  bool valid = expected.size() == hv::kSampleImages + 1;
  for (const hv::SampleReport& r : expected) valid = valid && r.readable;
  if (!valid) {
    state.SkipWithError("the analysis did not read every sample and the composed estimate");
    return;
  }
  for (auto _ : state) {
    hv::AnalyseSamples(samples.views, kWidth, kHeight, work, reports);
    bool same = reports.size() == expected.size();
    for (std::size_t i = 0; same && i < reports.size(); ++i) {
      same = reports[i].readable && SameStatistics(reports[i].statistics, expected[i].statistics);
    }
    if (!same) {
      state.SkipWithError("an analysis gave other statistics");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * samples.total));
}
BENCHMARK(BM_AnalyseSixteenSamples)->Unit(benchmark::kMillisecond);

void BM_Reference_MemcpySampleBytes(benchmark::State& state) {
  Samples samples;
  std::vector<std::uint8_t> copy(samples.total);
  for (auto _ : state) {
    std::size_t at = 0;
    for (const std::vector<std::uint8_t>& b : samples.bytes) {
      std::memcpy(copy.data() + at, b.data(), b.size());
      at += b.size();
    }
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
    if (at != samples.total || copy.back() != samples.bytes.back().back() || copy.front() != samples.bytes[0][0]) {
      state.SkipWithError("the copy lost bytes");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * samples.total));
}
BENCHMARK(BM_Reference_MemcpySampleBytes)->Unit(benchmark::kMillisecond);

}  // namespace
