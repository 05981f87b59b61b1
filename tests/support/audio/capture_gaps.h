// Gaps in a captured sound: the game's `--audio-capture` file (a WAVE of
// 32-bit float samples, format tag 3) read back, and the first stretch in
// which a sound that should hold on falls silent. sox's "stat" gives figures
// over a whole stretch, where a 10 ms dropout every two seconds hides.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace hv::test::audio {

struct FloatCapture {
  std::uint32_t sampleRate = 0;
  std::uint16_t channels = 0;
  std::vector<float> samples;  // interleaved
};

// The capture at `path`; none, with the reason in `error`, when the file is
// missing or is no float WAVE.
std::optional<FloatCapture> ReadFloatCapture(const std::filesystem::path& path, std::string* error);

// Where channel 0 of `capture` first holds `windowFrames` frames in a row
// whose peak is below `floor`, looking only at frames [from, to): the first
// frame of that window, or none when every window in the stretch is louder.
// Windows are taken at every multiple of half `windowFrames` from `from`, so
// any silence of 1.5 windows or more is found.
std::optional<std::uint64_t> FirstQuietWindow(const FloatCapture& capture, std::uint64_t from, std::uint64_t to,
                                              std::uint32_t windowFrames, float floor);

}  // namespace hv::test::audio
