// The stages of the engine that the mix carries out, as the block loop calls
// them. The bus mix is not part of the engine yet: every block is silence.
#include <algorithm>

#include "audio/engine/sound_engine.h"

namespace hv::audio {

void SoundEngine::MixOutput(float* out, std::uint32_t n, std::uint32_t channels) {
  std::fill_n(out, static_cast<std::size_t>(n) * channels, 0.0f);
  blockPeak_ = {0.0f, 0.0f};
}


}  // namespace hv::audio
