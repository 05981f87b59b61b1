// PCM sound data as the date mini-game and the intercom hand it to the game
// sound: interleaved signed 16-bit samples with their layout.
#pragma once

#include <cstdint>
#include <vector>

namespace hv::game {

struct NerithDatePcm {
  std::int32_t channels = 0;
  std::int32_t sampleRate = 0;
  std::vector<std::int16_t> samples;  // interleaved by channel
};

}  // namespace hv::game
