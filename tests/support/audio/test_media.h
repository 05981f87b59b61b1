// Media for the sound engine's tests and benchmarks, made in memory: a
// generated media whose reader plays silence (a stand-in for any long sound
// whose samples do not matter), and a 16-bit PCM image of a sine (one
// channel, or several carrying the same tone at channel c scaled by c + 1).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/media/media.h"

namespace hv::test::audio {

// `frames` frames of zeros through a real reader (reads, seeks, ends).
std::shared_ptr<const hv::audio::Media> SilentMedia(std::uint32_t channels, std::uint64_t frames,
                                                    std::uint32_t channelMask = 0, std::uint32_t sampleRate = 48000);
// `frames` frames that all hold `frame` (one value per channel).
std::shared_ptr<const hv::audio::Media> ConstantMedia(std::vector<float> frame, std::uint64_t frames,
                                                      std::uint32_t channelMask = 0, std::uint32_t sampleRate = 48000);

struct SineSpec {
  double frequency = 1000.0;
  double amplitude = 0.5;  // of full scale
  std::uint32_t frames = 48000;
  std::uint32_t sampleRate = 48000;
  std::uint16_t channels = 1;
  std::uint32_t channelMask = 0;  // written in an extensible "fmt " when not 0
  std::uint32_t mediaId = 1;
  // Rises from 0 and falls back to 0 as a Hann window over its frames, so a
  // short burst keeps its energy near `frequency` (a square edge spreads it).
  bool hannWindow = false;
};
// The RIFF/WAVE image of a 16-bit PCM sine from phase 0; channel c holds
// amplitude / (c + 1).
std::vector<std::uint8_t> SineWave(const SineSpec& sine);
// A PCM media of that image.
std::shared_ptr<const hv::audio::Media> SineMedia(const SineSpec& sine);

}  // namespace hv::test::audio
