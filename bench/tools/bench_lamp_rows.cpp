// The rows of one lamp capture beside a plain loop over the same pixels,
// measured in the same run:
//   BM_WriteLampCaptureRows: the fifteen 48 x 48 half-float patches of one
//     output capture written as the recorder writes them (read, sum, peak,
//     pixels over paper, the change against the last patch, a tile for each
//     of the three fixture points, the row text) to a frames log.
//   BM_ConvertAndSumPatches: the same patches' half floats converted and
//     their luma summed, nothing else.
// The writer is expected at most 3x the plain loop. Every sum of the plain
// loop is checked against the first one; the writer's rows and tiles are
// counted after the run and its first region's mean compared with the plain
// loop's.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/packing.hpp>

#include "bench/support/scratch_folder.h"
#include "tools/diagnostics/lamp_diagnostics.h"

namespace {

constexpr std::uint32_t kRegions = hv::SampleSet::kMaxRegions;
constexpr std::uint32_t kSide = hv::kPatchMaxSide;
constexpr std::uint32_t kPixels = kSide * kSide;

// Fifteen patches of lamp-like light: mostly wall, a few pixels over paper.
std::vector<std::uint8_t> Patches() {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> wall(0.2f, 1.5f);
  std::uniform_real_distribution<float> chance(0.0f, 1.0f);
  std::vector<std::uint8_t> bytes(hv::kLampReadbackBytes);
  for (std::uint32_t n = 0; n < kRegions; ++n) {
    for (std::uint32_t p = 0; p < kPixels; ++p) {
      const float v = chance(random) < 0.05f ? 6.0f : wall(random);
      const std::uint16_t h[4] = {glm::packHalf1x16(v), glm::packHalf1x16(v * 0.9f), glm::packHalf1x16(v * 0.8f),
                                  glm::packHalf1x16(1.0f)};
      std::memcpy(&bytes[n * hv::kPatchStride + p * 8], h, 8);
    }
  }
  return bytes;
}

// The luma sums of the patches, in nits, by the plain loop.
void SumPatches(const std::vector<std::uint8_t>& bytes, double* sums) {
  for (std::uint32_t n = 0; n < kRegions; ++n) {
    const std::uint8_t* patch = bytes.data() + n * hv::kPatchStride;
    double sum = 0.0;
    for (std::uint32_t p = 0; p < kPixels; ++p) {
      std::uint16_t h[3];
      std::memcpy(h, patch + p * 8, sizeof(h));
      sum += 80.0f * (0.2126f * hv::HalfToFloat(h[0]) + 0.7152f * hv::HalfToFloat(h[1]) +
                      0.0722f * hv::HalfToFloat(h[2]));
    }
    sums[n] = sum;
  }
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void BM_ConvertAndSumPatches(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = Patches();
  double expected[kRegions];
  SumPatches(bytes, expected);
  double sums[kRegions];
  for (auto _ : state) {
    SumPatches(bytes, sums);
    benchmark::DoNotOptimize(sums);
    if (std::memcmp(sums, expected, sizeof(sums)) != 0) {
      state.SkipWithError("a sum differs from the first");
      return;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRegions);
}
BENCHMARK(BM_ConvertAndSumPatches);

void BM_WriteLampCaptureRows(benchmark::State& state) {
  const hv::bench::ScratchFolder scratch("hv-bench-lamp-rows");
  const std::filesystem::path& folder = scratch.path();
  std::vector<std::uint8_t> bytes = Patches();
  double sums[kRegions];
  SumPatches(bytes, sums);
  std::uint64_t rows = 0;
  {
    hv::vk::Context context;  // no device: the bytes are host memory already
    hv::LampDiagnostics recorder(folder, false);
    hv::OutputCapture capture;
    capture.buffer.mapped = bytes.data();
    capture.buffer.size = bytes.size();
    capture.width = 1920;
    capture.height = 1080;
    capture.side = kSide;
    capture.format = VK_FORMAT_R16G16B16A16_SFLOAT;
    hv::SampleSet& set = capture.samples;
    set.count = kRegions;
    set.sequence = 17;  // one sequence throughout: every patch continues the last
    set.paperNits = 100.0f;
    set.aspect = 16.0f / 9.0f;
    set.prefix = "12.3456,400,f030,1.0000,1.6000,-2.0000,90.000,-3.000,50.00,0.0000,1,12,31.25,1.0000,0.1000,"
                 "-0.1000,original,0,0,0.18";
    set.tail = "2.50000,35.0000,4.0000,0,0,1.0000,0.0000,1,1,1,4.5,4.5,0,0,0.00000,0.00000";
    const char* names[kRegions] = {"center",      "left-wall",    "right-wall",  "upper-wall", "door-tube",
                                   "door-halo",   "door-wall",    "flare0",      "flare0-left", "flare0-right",
                                   "flare0-below", "flare1",      "flare1-left", "flare1-right", "flare1-below"};
    for (std::uint32_t i = 0; i < kRegions; ++i) {
      hv::SampleRegion& r = set.regions[i];
      r.name = names[i];
      r.side = i >= 4 && i < 7 ? static_cast<std::int32_t>(i - 4) : -1;
      r.depth = 3.0f;
      r.lightId = 0x1234 + i;
      r.lightIntensity = 4.5f;
      VkBufferImageCopy& copy = capture.regions[i];
      copy.bufferOffset = i * hv::kPatchStride;
      copy.imageOffset = {static_cast<std::int32_t>(100 * i), 500, 0};
      copy.imageExtent = {kSide, kSide, 1};
    }
    for (auto _ : state) {
      capture.kind = "rendered";
      recorder.WriteCaptureRows(context, capture);
      if (capture.kind != nullptr || recorder.readbackDisabled()) {
        state.SkipWithError("the capture was not written");
        break;
      }
      rows += kRegions;
    }
    recorder.CloseLogs();
  }
  const std::string frames = ReadAll(folder / "frames-0.csv");
  const std::string tiles = ReadAll(folder / "tiles-0.pgm");
  std::uint64_t lines = 0;
  for (const char c : frames) lines += c == '\n' ? 1 : 0;
  const std::string tileHeader = "P5\n# 17 rendered door-tube nits=code/4\n24 24\n65535\n";
  if (lines != rows + 1 || tiles.size() != (rows / kRegions) * 3 * (tileHeader.size() + 24 * 24 * 2)) {
    state.SkipWithError("rows or tiles missing from the logs");
    return;
  }
  // The first row's mean: the twenty-first field after the prefix's twenty.
  const std::size_t firstRow = frames.find('\n') + 1;
  std::vector<std::string> fields;
  std::stringstream row(frames.substr(firstRow, frames.find('\n', firstRow) - firstRow));
  for (std::string field; std::getline(row, field, ',');) fields.push_back(field);
  if (fields.size() != 54 || std::fabs(std::stod(fields[32]) - sums[0] / kPixels) > 1e-3) {
    state.SkipWithError("the first region's mean differs from the plain loop's");
    return;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRegions);
}
BENCHMARK(BM_WriteLampCaptureRows);

}  // namespace
