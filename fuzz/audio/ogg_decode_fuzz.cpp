// Fuzz target: Ogg Vorbis decoding from memory. The first call, with a tiny
// limit, learns the rate; the second caps the frames so that a small input
// cannot ask for gigabytes of samples.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "audio/media/ogg_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  std::vector<std::int16_t> samples;
  std::uint32_t channels = 0, rate = 0;
  if (!hv::audio::DecodeOggToPcm16(bytes, samples, channels, rate, 1e-6f)) {
    if (!samples.empty() || channels != 0 || rate != 0) __builtin_trap();
    return 0;
  }
  if (channels < 1 || channels > 16 || rate == 0 || samples.size() % channels != 0) __builtin_trap();
  const float seconds = 200000.0f / static_cast<float>(rate);
  (void)hv::audio::DecodeOggToPcm16(bytes, samples, channels, rate, seconds);
  if (samples.size() % (channels == 0 ? 1 : channels) != 0) __builtin_trap();
  return 0;
}
