// Writes interleaved 32-bit float samples as a WAVE file (format tag 3), so
// offline renders of the sound engine can be measured by outside tools such
// as sox (see sox_stat.h).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace hv::test::audio {

std::vector<std::uint8_t> FloatWave(std::span<const float> samples, std::uint16_t channels, std::uint32_t sampleRate);

}  // namespace hv::test::audio
