// Test access to the sound engine's render-side state, which the render entry
// and the command processing fill in the running engine.
#pragma once

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "audio/engine/sound_engine.h"

namespace hv::audio {

struct SoundEngineTestAccess {
  // The commands queued so far, taken out of the queue.
  static std::vector<EngineCommand> TakeQueued(SoundEngine& e) {
    std::lock_guard lock(e.commandMutex_);
    return std::exchange(e.pendingCommands_, {});
  }
  static void AddNotification(SoundEngine& e, EngineNotification n) {
    std::lock_guard lock(e.notificationMutex_);
    e.notifications_.push_back(std::move(n));
  }
  static void SetMediaIds(SoundEngine& e, std::uint32_t playingId, std::vector<std::uint32_t> ids) {
    e.mediaIdLists_[playingId] = std::move(ids);
  }
  static void SetNextPlayingId(SoundEngine& e, std::uint32_t id) { e.nextPlayingId_ = id; }
  static const std::mt19937& Generator(const SoundEngine& e) { return e.random_; }
  static std::size_t GameObjectCount(const SoundEngine& e) { return e.gameObjects_.size(); }
  static const GameObject* FindGameObject(const SoundEngine& e, std::uint64_t id) {
    const auto it = e.gameObjects_.find(id);
    return it == e.gameObjects_.end() ? nullptr : &it->second;
  }
  static const Ramp* GlobalGameParameter(const SoundEngine& e, std::uint32_t id) {
    const auto it = e.globalGameParameters_.find(id);
    return it == e.globalGameParameters_.end() ? nullptr : &it->second;
  }
  static const Listener& ListenerOf(const SoundEngine& e) { return e.listener_; }
};

}  // namespace hv::audio
