// Fuzz target: a recording of the game's as a RIFF/WAVE image (any codec,
// rate and channel count the media reader takes), decoded to 48 kHz mono and
// cut into the radio take's words, with cut times taken from the input.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/media/media.h"
#include "game/survival/sounds/synthesis.h"

namespace ss = hv::game::survival_sounds;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto storage = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
  const std::shared_ptr<const hv::audio::Media> media = hv::audio::MakeMedia(1, storage, 0, size, nullptr);
  if (!media) return 0;
  const std::vector<float> mono = ss::DecodeMono(*media);
  if (mono.size() > 600u * 48000) __builtin_trap();

  float from = 0.0f, to = 1.0f;
  if (size >= 16) {
    std::memcpy(&from, data + size - 8, sizeof from);
    std::memcpy(&to, data + size - 4, sizeof to);
  }
  const std::vector<float> cut = ss::Cut(mono, from, to);
  if (cut.size() > mono.size()) __builtin_trap();
  if (cut.size() >= 2 && (cut.front() != 0.0f || cut.back() != 0.0f)) {
    // Both ends fade to exactly 0 unless the samples are not finite.
    if (std::isfinite(cut.front()) && std::isfinite(cut.back())) __builtin_trap();
  }
  const std::vector<float> spliced = ss::Splice(cut, mono);
  if (spliced.size() + std::min<std::size_t>({cut.size(), mono.size(), 384}) != cut.size() + mono.size())
    __builtin_trap();
  for (const int variant : {1, 2, 3}) {
    const std::vector<float> voice = ss::TakeOneVoice(mono, mono, variant);
    if (voice.size() < 3360) __builtin_trap();
  }
  return 0;
}
