// The DualSense's Bluetooth haptics report 0x32 and the downsampler that
// fills it from the shaped haptics signal.
//
// Report 0x32, 142 bytes:
//     0  0x32            1  0x00            2  0x91            3  0x07
//     4  0xFE            5-8  0x00          9  0xFF
//    10  report counter (8 bits, wrapping)
//    11  0x92           12  0x40 (64, the sample byte count)
//    13  64 sample bytes: 32 pairs of signed 8-bit samples, left then right
//    77-137  0x00
//   138  checksum of the Bluetooth output reports (audio/speaker)
//
// The haptics run at 48 kHz / 16 = 3000 pairs per second: one report per
// 512 input frames.
//
// Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace hv {

inline constexpr std::size_t kHapticsReportSize = 142;

// Fills `destination` (at least 142 bytes; a smaller one is left untouched
// and false returned) with the report: cleared, the fixed bytes, `counter`,
// at most 64 bytes of `samples` and the checksum.
bool BuildDualSenseHapticsReport(std::uint8_t counter, std::span<const std::uint8_t> samples,
                                 std::span<std::uint8_t> destination);

// Hands a finished report on (to the report sender); false when it was
// refused.
using HapticsReportPush = std::function<bool(std::span<const std::uint8_t>)>;

// Averages the haptics signal over 16 frames into signed 8-bit pairs and
// sends a report 0x32 for every 32 pairs.
struct HapticsDownsampler {
  float sumLeft = 0;
  float sumRight = 0;
  std::uint32_t summedFrames = 0;  // 0 to 15
  std::array<std::uint8_t, 64> samples{};
  std::uint32_t filledPairs = 0;  // 0 to 31
  std::uint8_t counter = 0;

  // `frames` holds `count` interleaved stereo frames at 48 kHz. False without
  // samples or without `push`; true for a count of 0. A refused push ends
  // the call with false at once, the rest of the frames unprocessed.
  bool Write(const float* frames, std::size_t count, const HapticsReportPush& push);

  // Zeroes the sums and counts; the report counter goes on.
  void Close();
};

}  // namespace hv
