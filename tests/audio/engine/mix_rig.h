// A sound engine for the mix tests: a master bus, sounds added by the test,
// media put into the bank set by id, offline renders of any length, and the
// voices and buses to look at between renders.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "audio/engine/sound_engine.h"
#include "engine_test_access.h"
#include "support/audio/bank_set_builder.h"

namespace hv::test::audio {

inline constexpr std::uint16_t kPlayAction = 0x0403;
inline constexpr std::uint32_t kMaster = hv::audio::kMasterBusId;

struct MixRig {
  BankSetBuilder b;
  std::vector<std::pair<std::uint32_t, std::shared_ptr<const hv::audio::Media>>> media;
  std::unique_ptr<hv::audio::SoundEngine> engine;

  MixRig() { b.Bus(kMaster); }

  // Event `event` plays node `node` through one Play action of id `action`.
  hv::audio::ActionObject& PlayEvent(std::uint32_t event, std::uint32_t action, std::uint32_t node) {
    b.Event(event, {action});
    return b.Action(action, kPlayAction, node);
  }
  hv::audio::SoundEngine& Build() {
    auto set = b.Build();
    for (auto& [id, m] : media) set->media[id] = m;
    engine = std::make_unique<hv::audio::SoundEngine>(std::move(set));
    return *engine;
  }
  // `frames` frames of `channels` interleaved samples, in one call.
  std::vector<float> Render(std::uint32_t frames, std::uint32_t channels = 2) {
    std::vector<float> out(static_cast<std::size_t>(frames) * channels, 7.0f);
    engine->Render(out.data(), frames, channels);
    return out;
  }
  hv::audio::Voice& VoiceAt(std::size_t i) const { return *hv::audio::SoundEngineTestAccess::Voices(*engine).at(i); }
  std::size_t VoiceCount() const { return hv::audio::SoundEngineTestAccess::Voices(*engine).size(); }
};

// 3D, spatialised, positioned by its game object.
inline void MakeSpatial(hv::audio::NodeBaseParams& node) {
  node.positioning.overrideParent = true;
  node.positioning.has3D = true;
  node.positioning.spatialized = true;
  node.positioning.positioningType = 1;
}

// Channel `c` of interleaved samples.
inline std::vector<float> Channel(const std::vector<float>& samples, std::uint32_t channels, std::uint32_t c) {
  std::vector<float> out;
  for (std::size_t i = c; i < samples.size(); i += channels) out.push_back(samples[i]);
  return out;
}

inline double Rms(const std::vector<float>& x, std::size_t from = 0) {
  double sum = 0.0;
  for (std::size_t i = from; i < x.size(); ++i) sum += static_cast<double>(x[i]) * x[i];
  return x.size() > from ? std::sqrt(sum / static_cast<double>(x.size() - from)) : 0.0;
}

}  // namespace hv::test::audio
