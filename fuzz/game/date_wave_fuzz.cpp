// Fuzz target: a RIFF/WAVE file as the date reads its music; what it accepts
// writes and reads back unchanged.
#include <cstddef>
#include <cstdint>
#include <span>

#include "game/date/date_wave.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hv::game::NerithDatePcm pcm;
  if (!hv::game::ReadWave(std::span<const std::uint8_t>(data, size), pcm)) {
    if (!pcm.samples.empty()) __builtin_trap();
    return 0;
  }
  if (pcm.channels == 0 || pcm.samples.empty() || pcm.samples.size() * 2 > size) __builtin_trap();
  hv::game::NerithDatePcm back;
  if (!hv::game::ReadWave(hv::game::WriteWave(pcm), back)) __builtin_trap();
  if (back.channels != pcm.channels || back.sampleRate != pcm.sampleRate || back.samples != pcm.samples)
    __builtin_trap();
  return 0;
}
