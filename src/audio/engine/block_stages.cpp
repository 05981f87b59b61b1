// The stages of the engine that voices, container players, music players and
// the mix carry out, as the dispatch and the block loop call them. Voices,
// players, states and the bus mix are not part of the engine yet: a node
// starts nothing (its playing id then ends with its dispatch), no step finds
// its player, nothing plays on a game object, and every block is silence.
#include <algorithm>

#include "audio/engine/sound_engine.h"

namespace hv::audio {

std::uint64_t SoundEngine::PlaySoundNode(const NodeInfo& /*node*/, const PlayContext& /*context*/) { return 0; }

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

void SoundEngine::UpdateBuses() {}

void SoundEngine::RunVoicePass(std::uint32_t /*n*/) {}

void SoundEngine::MixOutput(float* out, std::uint32_t n, std::uint32_t channels) {
  std::fill_n(out, static_cast<std::size_t>(n) * channels, 0.0f);
  blockPeak_ = {0.0f, 0.0f};
}

void SoundEngine::RemoveEnded() {}

bool SoundEngine::PlaysOnGameObject(std::uint64_t /*gameObject*/) const { return false; }

}  // namespace hv::audio
