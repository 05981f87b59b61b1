// A WAV file as HV_VOICE_INPUT's test sound is read: SDL's WAV reader, then
// the conversion to 16-bit mono samples at 16 kHz.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/sdl_audio_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hv::sdl::AudioSpec sound;
  std::vector<std::uint8_t> bytes;
  if (!hv::sdl::LoadWavBytes(data, size, sound, bytes)) return 0;
  std::vector<std::uint8_t> out;
  if (hv::sdl::ConvertAudioSamples(sound, bytes, {hv::sdl::kAudioS16, 1, 16000}, out) && out.size() % 2 != 0)
    __builtin_trap();  // whole 16-bit samples
  return 0;
}
