/*
 * Turns stereo float frames into complete DualSense haptics reports. HapticsDownsampler::Write
 * sums 16 frames per pair, stores each pair through ToSample and, once 32 pairs are full, has
 * BuildDualSenseHapticsReport wrap them for `push`. Partial sums and pairs stay in the struct
 * between calls, so a block need not be a multiple of 16 or 512 frames.
 */
#include "audio/controller_reports/haptics_report.h"

#include <algorithm>
#include <cmath>

#include "audio/speaker/speaker_reports.h"

namespace hv {
namespace {

// A channel's average as a signed byte: above 1 gives 127, below -1 gives
// -127, otherwise x 127 rounded half away from zero.
std::uint8_t ToSample(float sum) {
  // The sum covers 16 frames and 0.0625 is 1/16: a sum of 8 averages 0.5, scales to 63.5 and is
  // stored as 64.
  const float average = sum * 0.0625f;
  const float scaled = average > 1.0f ? 127.0f : std::max(average, -1.0f) * 127.0f;
  return static_cast<std::uint8_t>(static_cast<std::int8_t>(std::lround(scaled)));
}

}  // namespace

bool BuildDualSenseHapticsReport(std::uint8_t counter, std::span<const std::uint8_t> samples,
                                 std::span<std::uint8_t> destination) {
  if (destination.size() < kHapticsReportSize) return false;
  const auto report = destination.first(kHapticsReportSize);
  std::fill(report.begin(), report.end(), std::uint8_t{0});
  report[0] = 0x32;
  report[2] = 0x91;
  report[3] = 0x07;
  report[4] = 0xFE;
  report[9] = 0xFF;
  report[10] = counter;
  report[11] = 0x92;
  report[12] = 0x40;
  const std::size_t n = std::min<std::size_t>(samples.size(), 64);
  std::copy_n(samples.begin(), n, report.begin() + 13);
  game::AppendReportCrc(report);
  return true;
}

bool HapticsDownsampler::Write(const float* frames, std::size_t count, const HapticsReportPush& push) {
  if (!frames || !push) return false;
  for (std::size_t i = 0; i < count; ++i) {
    sumLeft += frames[2 * i];
    sumRight += frames[2 * i + 1];
    if (++summedFrames < 16) continue;
    samples[2 * filledPairs] = ToSample(sumLeft);
    samples[2 * filledPairs + 1] = ToSample(sumRight);
    sumLeft = 0;
    sumRight = 0;
    summedFrames = 0;
    if (++filledPairs < 32) continue;
    std::array<std::uint8_t, kHapticsReportSize> report;
    BuildDualSenseHapticsReport(counter, samples, report);
    // The counter and the pair count move on before the push, so a refused report is dropped and
    // the next call starts with empty pairs.
    ++counter;
    filledPairs = 0;
    if (!push(report)) return false;
  }
  return true;
}

void HapticsDownsampler::Close() {
  sumLeft = 0;
  sumRight = 0;
  summedFrames = 0;
  filledPairs = 0;
}

}  // namespace hv
