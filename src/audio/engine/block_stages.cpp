// The stages of the engine that voices, container players, music players and
// the mix carry out, as the dispatch and the block loop call them. Players
// and states are not part of the engine yet: a container starts nothing and
// no step finds its player.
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


}  // namespace hv::audio
