// The sample formats and the audio format record that every audio call of
// this layer shares (SDL's values; SDL3's SDL_AudioSpec).
#pragma once

#include <cstdint>

namespace hv::sdl {

inline constexpr std::uint16_t kAudioS16 = 0x8010;  // signed 16-bit, native order
inline constexpr std::uint16_t kAudioF32 = 0x8120;  // 32-bit float, native order

struct AudioSpec {
  std::uint16_t format = kAudioF32;
  int channels = 0;
  int freq = 0;
};

}  // namespace hv::sdl
