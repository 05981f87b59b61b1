// The stages of the engine that voices, container players, music players and
// the mix carry out, as the dispatch and the block loop call them. Players,
// states and the bus mix are not part of the engine yet: a container starts
// nothing, no step finds its player, and every block is silence.
#include <algorithm>

#include "audio/engine/sound_engine.h"

namespace hv::audio {

std::uint64_t SoundEngine::PlayRanSeq(const NodeInfo& /*node*/, const RanSeqObject& /*container*/,
                                      const PlayContext& /*context*/) {
  return 0;
}

std::uint64_t SoundEngine::PlaySwitch(const SwitchObject& /*container*/, const PlayContext& /*context*/) { return 0; }

std::uint64_t SoundEngine::PlayLayer(const LayerObject& /*container*/, const PlayContext& /*context*/) { return 0; }

std::uint64_t SoundEngine::PlayMusic(const NodeInfo& /*node*/, const PlayContext& /*context*/) { return 0; }

void SoundEngine::SetState(std::uint32_t /*stateGroup*/, std::uint32_t /*state*/, std::uint64_t /*time*/) {}

void SoundEngine::ResetSession() {}

// A step whose player no longer exists is dropped.
void SoundEngine::RunScheduledStep(const ScheduledStep& /*step*/, std::uint64_t /*time*/) {}

void SoundEngine::MixOutput(float* out, std::uint32_t n, std::uint32_t channels) {
  std::fill_n(out, static_cast<std::size_t>(n) * channels, 0.0f);
  blockPeak_ = {0.0f, 0.0f};
}


}  // namespace hv::audio
