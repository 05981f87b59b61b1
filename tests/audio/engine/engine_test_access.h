// Test access to the sound engine's render-side state: the clock, the delayed
// actions and scheduled steps, the game objects and the listener, and a few
// render-thread operations to call directly. Use it only between Render calls
// or on the thread that renders.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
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
  // Queues a command as it is, without the checks of the posts.
  static void Enqueue(SoundEngine& e, EngineCommand command) { e.Enqueue(std::move(command)); }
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

  static std::uint64_t Now(const SoundEngine& e) { return e.now_; }
  // The per-block bus update (voice counts, gains, ducking) on its own.
  static void UpdateBuses(SoundEngine& e) { e.UpdateBuses(); }
  static std::uint64_t BlockEnd(const SoundEngine& e) { return e.blockEnd_; }
  static std::uint32_t BlockOffset(const SoundEngine& e) { return e.blockOffset_; }
  static const std::vector<DelayedAction>& DelayedActions(const SoundEngine& e) { return e.delayedActions_; }
  static bool HasPlayingRecord(const SoundEngine& e, std::uint32_t playingId) {
    return e.playingRecords_.contains(playingId);
  }
  static std::uint64_t PlayTarget(SoundEngine& e, std::uint32_t target, PlayContext context) {
    return e.PlayTarget(target, std::move(context));
  }
  static void ScheduleStep(SoundEngine& e, std::uint64_t time, std::uint32_t playerId) {
    e.ScheduleStep(time, ScheduledStep::kContainer, playerId);
  }
  static std::size_t StepCount(const SoundEngine& e) { return e.steps_.size(); }
  // Due steps go to `runner` in place of the players.
  static void SetStepRunner(SoundEngine& e, SoundEngine::StepRunner runner) { e.stepRunner_ = std::move(runner); }

  // Voices.
  static const std::vector<std::unique_ptr<Voice>>& Voices(const SoundEngine& e) { return e.voices_; }
  static Voice* StartVoice(SoundEngine& e, std::uint32_t node, const PlayContext& context,
                           std::shared_ptr<const Media> media = nullptr, std::uint64_t start = 0,
                           std::uint64_t end = 0) {
    const NodeInfo* info = e.FindNode(node);
    return info ? e.StartVoice(*info, context, std::move(media), start, end) : nullptr;
  }
  static void StopVoice(SoundEngine& e, Voice& v, std::uint64_t time, float fadeMs) {
    e.StopVoice(v, time, fadeMs, 4);
  }
  static void FinishVoice(SoundEngine& e, Voice& v) { e.FinishVoice(v); }
  static std::uint32_t AdvanceMotionVoice(SoundEngine& e, Voice& v, std::uint32_t offset, std::uint32_t n) {
    return e.AdvanceMotionVoice(v, offset, n);
  }
  static const std::array<float, 2>& MotorSums(const SoundEngine& e) { return e.motorSums_; }
  static std::uint32_t NextInstanceId(const SoundEngine& e) { return e.nextInstanceId_; }

  // Look-ups.
  static bool ActionMatches(const SoundEngine& e, const ActionObject& action, std::uint64_t gameObject,
                            std::uint32_t node, std::uint32_t bus, std::uint64_t actionGameObject) {
    return e.ActionMatches(action, gameObject, e.FindNode(node), bus, actionGameObject);
  }
  static float GameParameterValue(const SoundEngine& e, std::uint32_t id, std::uint64_t gameObject) {
    return e.GameParameterValue(id, gameObject);
  }
  static Vec3 EmitterPosition(SoundEngine& e, const Voice& v, std::uint64_t gameObject) {
    return e.EmitterPosition(v, e.GetGameObject(gameObject));
  }
  static std::vector<ActionModifier>& ActionModifiers(SoundEngine& e, std::uint32_t target) {
    return e.actionModifiers_[target];
  }

  // Actions, states and players.
  static bool AllPaused(const SoundEngine& e) { return e.allPaused_; }
  // The volume, pitch, low-pass and bus-volume modifiers of `target` for `gameObject` now.
  static std::array<float, 4> ModifierSums(const SoundEngine& e, std::uint32_t target, std::uint64_t gameObject) {
    std::array<float, 4> sums{};
    e.AddActionModifiers(target, gameObject, sums[0], sums[1], sums[2], sums[3]);
    return sums;
  }
  static bool HasModifierList(const SoundEngine& e, std::uint32_t target) {
    return e.actionModifiers_.contains(target);
  }
  static const std::vector<std::unique_ptr<ContainerPlayer>>& ContainerPlayers(const SoundEngine& e) {
    return e.containerPlayers_;
  }
  static const std::vector<std::unique_ptr<MusicPlayer>>& MusicPlayers(const SoundEngine& e) {
    return e.musicPlayers_;
  }
  static std::int64_t PickItem(SoundEngine& e, const RanSeqObject& container, ContainerState& state) {
    return e.PickItem(container, state);
  }
  // The mix.
  static void SetVoiceTrace(SoundEngine& e, bool on) { e.voiceTrace_ = on; }
};

}  // namespace hv::audio
