// PCM sound data as the date mini-game and the intercom hand it to the game
// sound: interleaved signed 16-bit samples with their layout. Once made, a
// record is shared as a constant (std::shared_ptr<const NerithDatePcm>), so
// the mixing thread may read it while the game thread holds it.
#pragma once

#include <cstdint>
#include <vector>

namespace hv::game {

struct NerithDatePcm {
  std::uint32_t channels = 0;
  std::uint32_t sampleRate = 0;       // Hz
  std::vector<std::int16_t> samples;  // interleaved by channel
};

// Frames of `pcm`: one sample per channel each; 0 without channels.
inline std::uint64_t PcmFrameCount(const NerithDatePcm& pcm) {
  return pcm.channels == 0 ? 0 : pcm.samples.size() / pcm.channels;
}

}  // namespace hv::game
