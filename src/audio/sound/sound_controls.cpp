// Stops, seeks, game objects, states, switches, game parameters, the
// controller taps and the engine's answers, each queued for or asked of the
// engine.
#include <algorithm>

#include "audio/banks/bank_set.h"
#include "audio/engine/sound_engine.h"
#include "audio/media/audio_names.h"
#include "audio/sound/sound_system.h"

namespace hv::audio {

// The curve number is cast to unsigned without a range check, so it must not be negative: -1 would
// reach the engine as 4294967295.
void SoundSystem::StopPlayingId(std::uint32_t playingId, float fadeSeconds, int curve) {
  if (engine_) engine_->QueueStopPlayingId(playingId, fadeSeconds, static_cast<std::uint32_t>(curve));
}

// The time is clamped before it is queued: -2.5 becomes 0, while 3.0 stays 3.0. The upper end is
// not checked here, as this method does not know how long the sound is.
void SoundSystem::SeekPlayingId(std::uint32_t playingId, float seconds) {
  if (engine_) engine_->QueueSeekPlayingId(playingId, std::max(seconds, 0.0f));
}

void SoundSystem::StopAll(float fadeSeconds) {
  if (engine_) engine_->QueueStopAll(fadeSeconds);
}

void SoundSystem::ResetSession() {
  if (engine_) engine_->QueueResetSession();
}

bool SoundSystem::IsPlaying(std::uint32_t playingId) const { return engine_ && engine_->IsPlaying(playingId); }

bool SoundSystem::IsEventPlaying(std::string_view eventName) const { return IsEventPlaying(HashName32(eventName)); }

bool SoundSystem::IsEventPlaying(std::uint32_t eventId) const { return engine_ && engine_->IsEventPlaying(eventId); }

void SoundSystem::RegisterGameObject(std::uint64_t gameObject, std::string name) {
  if (!engine_) return;
  // try_emplace leaves an existing entry as it is, so a repeated registration keeps its number,
  // position and sends and changes only the name. With A as 0 and B as 1, registering A again
  // leaves it first; had it been unregistered in between, it would get 2 and come after B.
  auto [it, added] = objects_.try_emplace(gameObject);
  if (added) {
    it->second.first = registrations_++;
    it->second.second.id = gameObject;
  }
  // The record takes its copy first, because the queue call below moves the string away.
  it->second.second.name = name;
  engine_->QueueRegisterGameObject(gameObject, std::move(name));
}

void SoundSystem::UnregisterGameObject(std::uint64_t gameObject) {
  if (!engine_) return;
  {
    // The lock covers positions_ alone, which NotifyPost also reads under it. objects_ has no
    // lock, so everything that touches it must stay on one thread.
    std::lock_guard lock(positionsLock_);
    positions_.erase(gameObject);
  }
  objects_.erase(gameObject);
  engine_->QueueUnregisterGameObject(gameObject);
}

// Pointers to the map's entries are sorted and the records copied afterwards, so no names or send
// lists move about during the sort. Registration numbers are unique, which gives a definite order
// although the map itself has none.
std::vector<SoundSystem::GameObjectRecord> SoundSystem::GameObjects() const {
  std::vector<const std::pair<std::uint64_t, GameObjectRecord>*> sorted;
  sorted.reserve(objects_.size());
  for (const auto& entry : objects_) sorted.push_back(&entry.second);
  std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  std::vector<GameObjectRecord> out;
  out.reserve(sorted.size());
  for (const auto* entry : sorted) out.push_back(entry->second);
  return out;
}

// The pointer leads into objects_. It survives further registrations, since an unordered_map does
// not move its elements when it grows, but dangles once the object is unregistered or Shutdown
// clears the map. Later calls such as SetPosition change the record behind it.
const SoundSystem::GameObjectRecord* SoundSystem::FindGameObject(std::uint64_t gameObject) const {
  const auto it = objects_.find(gameObject);
  return it != objects_.end() ? &it->second.second : nullptr;
}

void SoundSystem::SetPosition(std::uint64_t gameObject, const Vec3& position, const Vec3& front) {
  if (!engine_) return;
  {
    // The place is kept for an unregistered object too, so that NotifyPost can still find it; the
    // record below is updated only if there is one.
    std::lock_guard lock(positionsLock_);
    positions_[gameObject] = position;
  }
  if (const auto it = objects_.find(gameObject); it != objects_.end()) {
    GameObjectRecord& record = it->second.second;
    record.positioned = true;
    record.position = position;
    record.front = front;
  }
  engine_->QueueSetPosition(gameObject, position, front);
}

// The record keeps the bus names as given, while the engine gets their hashes in the same order.
// The new list replaces the record's old one whole, so an empty list clears it.
void SoundSystem::SetAuxSends(std::uint64_t gameObject, const std::vector<std::pair<std::string, float>>& sends) {
  if (!engine_) return;
  if (const auto it = objects_.find(gameObject); it != objects_.end()) it->second.second.auxSends = sends;
  std::vector<AuxSend> hashed;
  hashed.reserve(sends.size());
  for (const auto& [bus, level] : sends) hashed.push_back({HashName32(bus), level});
  engine_->QueueSetAuxSends(gameObject, std::move(hashed));
}

void SoundSystem::SetObstructionOcclusion(std::uint64_t gameObject, float obstruction, float occlusion) {
  if (engine_) engine_->QueueSetObstructionOcclusion(gameObject, obstruction, occlusion);
}

void SoundSystem::SetListener(const Vec3& position, const Vec3& front, const Vec3& up) {
  if (engine_) engine_->QueueSetListener(position, front, up);
}

void SoundSystem::SetState(std::string_view group, std::string_view state) {
  // The comparison is exact: another spelling, such as "NONE", is hashed like a real state name.
  const bool none = state.empty() || state == "None" || state == "none";
  SetState(HashName32(group), none ? 0 : HashName32(state));
}

void SoundSystem::SetState(std::uint32_t groupId, std::uint32_t stateId) {
  if (engine_) engine_->QueueSetState(groupId, stateId);
}

// No value name is special here, unlike in SetState: "None" is hashed like any other.
void SoundSystem::SetSwitch(std::string_view group, std::string_view value, std::uint64_t gameObject) {
  SetSwitch(HashName32(group), HashName32(value), gameObject);
}

void SoundSystem::SetSwitch(std::uint32_t groupId, std::uint32_t valueId, std::uint64_t gameObject) {
  if (engine_) engine_->QueueSetSwitch(groupId, valueId, gameObject);
}

void SoundSystem::SetRtpc(std::string_view name, float value, std::uint64_t gameObject) {
  SetRtpc(HashName32(name), value, gameObject);
}

void SoundSystem::SetRtpc(std::uint32_t id, float value, std::uint64_t gameObject) {
  if (engine_) engine_->QueueSetGameParameter(id, value, gameObject, false);
}

void SoundSystem::ResetRtpc(std::string_view name, std::uint64_t gameObject) {
  // This is the queue call SetRtpc uses, with its last argument true to ask for a reset; the 0.0f
  // only fills the value's place and is not the level the parameter returns to.
  if (engine_) engine_->QueueSetGameParameter(HashName32(name), 0.0f, gameObject, true);
}

void SoundSystem::SetRandomSeed(std::uint32_t seed) {
  if (engine_) engine_->QueueSeedRandom(seed);
}

void SoundSystem::SetVolume(float volume) {
  if (engine_) engine_->QueueSetMasterVolume(volume);
}

std::shared_ptr<const Media> SoundSystem::FindMedia(std::uint32_t mediaId) const {
  return engine_ ? engine_->Banks().FindMedia(mediaId) : nullptr;
}

bool SoundSystem::HasEvent(std::uint32_t eventId) const { return engine_ && engine_->FindEvent(eventId) != nullptr; }

EngineStatistics SoundSystem::Statistics() const { return engine_ ? engine_->CopyStatistics() : EngineStatistics{}; }

std::array<std::uint8_t, 2> SoundSystem::GetRumble() const {
  if (!engine_ || frozen_) return {0, 0};
  // Both levels come from one read of a single word, so they belong to the same moment. The low
  // byte is the first level: 0x4080 gives {0x80, 0x40}.
  const std::uint16_t word = engine_->RumbleWord();
  return {static_cast<std::uint8_t>(word & 0xFF), static_cast<std::uint8_t>(word >> 8)};
}

void SoundSystem::SetControllerSpeakerEvents(std::span<const std::uint32_t> eventIds) {
  if (engine_) engine_->Capture().SetSpeakerEvents(eventIds);
}

void SoundSystem::SetControllerHapticsEvents(std::span<const std::uint32_t> eventIds) {
  if (engine_) engine_->Capture().SetHapticEvents(eventIds);
}

void SoundSystem::SetControllerSpeakerEvent(std::uint32_t eventId) {
  if (engine_) engine_->Capture().SetSpeakerEvent(eventId);
}

bool SoundSystem::PopControllerBlock(ControllerPcmBlock& out) {
  return engine_ && engine_->Capture().PopBlock(out);
}

std::uint32_t SoundSystem::ControllerBlocksDropped() const { return engine_ ? engine_->Capture().Overruns() : 0; }

}  // namespace hv::audio
