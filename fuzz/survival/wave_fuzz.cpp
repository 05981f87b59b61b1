// Fuzz target: a survival sound file's bytes through the chunk walk and the
// conversion (every sample finite and within +-4); what is accepted is made
// into a media, decoded as a take and played varied at a rate and gain taken
// from the input.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "game/survival/sounds/sound_wave.h"
#include "game/survival/sounds/survival_sounds.h"

namespace ss = hv::game::survival_sounds;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<ss::WaveSamples> wave = ss::ReadSoundWave(std::span<const std::uint8_t>(data, size), "fuzz");
  if (!wave) return 0;
  const std::uint32_t channels = wave->channels;
  if (channels != 1 && channels != 2) __builtin_trap();
  if (wave->samples.size() % channels != 0 || wave->samples.size() * 2 > size) __builtin_trap();
  // Every sample is finite and within the float samples' bound of 4.
  for (const float x : wave->samples)
    if (!(std::abs(x) <= 4.0f)) __builtin_trap();

  const std::vector<float> samples = wave->samples;
  const ss::MediaPtr media = ss::Make(wave->samples, channels);
  if (!media || media->FrameCount() != samples.size() / channels) __builtin_trap();
  const ss::Take take = ss::MakeTake(media, true);
  if (!take.samples || take.samples->size() != samples.size() ||
      (!samples.empty() && std::memcmp(take.samples->data(), samples.data(), samples.size() * sizeof(float)) != 0))
    __builtin_trap();

  // The rate from the input's last four bytes (any float; Varied clamps it).
  float rate = 1.0f;
  if (size >= 16) std::memcpy(&rate, data + size - 4, sizeof rate);
  const ss::MediaPtr varied = ss::Varied(take, 0.5f, rate);
  if (!varied) return 0;
  auto reader = varied->OpenReader();
  if (!reader) __builtin_trap();
  std::vector<float> out(257 * channels);
  std::uint64_t frames = 0;
  while (const std::uint32_t n = reader->Read(out.data(), 257)) {
    if (n > 257) __builtin_trap();
    frames += n;
    if (frames > varied->FrameCount() + 1) __builtin_trap();
  }
  return 0;
}
