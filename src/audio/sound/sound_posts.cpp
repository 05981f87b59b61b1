// Posting events, dialogue events, external sources and donor events, the
// post observer, the notifications and the caption texts.
#include <utility>

#include "core/log.h"
#include "audio/banks/bank_set.h"
#include "audio/engine/sound_engine.h"
#include "audio/media/audio_names.h"
#include "audio/media/media.h"
#include "audio/sound/sound_system.h"

namespace hv::audio {

// insert tells whether the id is new, which limits the warning to the first failure of each id.
// The set outlives Shutdown, so a later Init does not bring the warnings back. Logging happens
// after the lock is released, to keep the locked part short.
void SoundSystem::ReportMissing(std::string_view name, std::uint32_t id) {
  bool first = false;
  {
    std::lock_guard lock(missingLock_);
    first = missingEvents_.insert(id).second;
  }
  if (first) LogWarn("audio: event {} ({:08X}) not found", name, id);
}

// The solo filter stands before the engine, so a filtered event is never posted and gives the same
// 0 as a failed post. The null media leaves the event with its own sounds, and the observer hears
// only of posts that gave a playing id.
std::uint32_t SoundSystem::PostEventId(std::uint32_t eventId, std::uint64_t gameObject) {
  if (soloEvent_ != 0 && eventId != soloEvent_) return 0;
  if (!engine_) return 0;
  const std::uint32_t playing = engine_->PostEvent(eventId, gameObject, nullptr);
  if (playing != 0) NotifyPost(eventId, gameObject);
  return playing;
}

void SoundSystem::NotifyPost(std::uint32_t eventId, std::uint64_t gameObject) {
  if (!postObserver_) return;
  std::optional<Vec3> position;
  if (gameObject != 0) {
    // The position is copied under the lock and the observer called after its release. The mutex
    // is not recursive, so an observer that called SetPosition while it was held would deadlock.
    std::lock_guard lock(positionsLock_);
    if (const auto it = positions_.find(gameObject); it != positions_.end()) position = it->second;
  }
  postObserver_(eventId, position);
}

std::uint32_t SoundSystem::PostEvent(std::string_view name, std::uint64_t gameObject) {
  const std::uint32_t id = HashName32(name);
  const std::uint32_t playing = PostEventId(id, gameObject);
  // Without an engine a 0 says nothing about the name, so it is not reported and the name keeps
  // its one warning for later.
  if (playing == 0 && engine_) ReportMissing(name, id);
  return playing;
}

std::uint32_t SoundSystem::PostEventWithMedia(std::string_view name, std::vector<std::uint32_t> mediaIds,
                                              std::uint64_t gameObject) {
  if (!engine_) return 0;
  // Events posted with their media (the laugh at the writing) have caption
  // rows too, so the observer hears them like any other post.
  const std::uint32_t eventId = HashName32(name);
  const std::uint32_t playing = engine_->PostEventWithMediaIds(eventId, gameObject, std::move(mediaIds));
  if (playing != 0) NotifyPost(eventId, gameObject);
  return playing;
}

std::uint32_t SoundSystem::PostDialogueEvent(std::string_view name, const std::vector<std::string>& arguments,
                                             std::uint64_t gameObject) {
  return PostDialogueEvent(HashName32(name), arguments, gameObject);
}

std::uint32_t SoundSystem::PostDialogueEvent(std::uint32_t dialogueEventId, const std::vector<std::string>& arguments,
                                             std::uint64_t gameObject) {
  if (!engine_) return 0;
  std::vector<std::uint32_t> ids;
  ids.reserve(arguments.size());
  // An empty argument still takes its place in the list as 0, so the later ones keep their
  // positions: three arguments with an empty second give hash, 0, hash.
  for (const std::string& argument : arguments) ids.push_back(argument.empty() ? 0 : HashName32(argument));
  return engine_->PostDialogueEvent(dialogueEventId, std::move(ids), gameObject);
}

std::shared_ptr<const Media> SoundSystem::MediaFromBytes(std::vector<std::uint8_t> bytes) const {
  // The size must be read before the move below, which leaves `bytes` empty; read afterwards it
  // would be 0 and the media would cover nothing.
  const std::uint64_t size = bytes.size();
  std::string reason;
  // The bytes move into a shared, constant buffer instead of being copied, and the range from 0 to
  // `size` covers all of it. On failure MakeMedia gives null and the reason is logged here, so
  // callers only need to test the pointer.
  auto media = MakeMedia(0, std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)), 0, size, &reason);
  if (!media) LogError("audio: stream rejected: {}", reason);
  return media;
}

std::uint32_t SoundSystem::PostWav(std::vector<std::uint8_t> bytes, std::uint64_t gameObject) {
  // Tested before the bytes are parsed, so that without an engine no work is done and no rejection
  // is logged.
  if (!engine_) return 0;
  std::shared_ptr<const Media> media = MediaFromBytes(std::move(bytes));
  if (!media) return 0;
  return PostMedia(std::move(media), gameObject);
}

std::uint32_t SoundSystem::PostMedia(std::shared_ptr<const Media> media, std::uint64_t gameObject) {
  if (!engine_ || !media) return 0;
  // Looking the event up first lets the log name the real cause when the banks lack it. A 0 from
  // the post further down then has another reason and is returned without a message.
  if (engine_->FindEvent(kExternalSourceEventId) == nullptr) {
    LogError("audio: external source event {:08X} not loaded", kExternalSourceEventId);
    return 0;
  }
  return engine_->PostEvent(kExternalSourceEventId, gameObject, std::move(media));
}

// The sound is checked before the event: rejected bytes end here with MediaFromBytes' message, and
// only a failed donor post logs the event's name. PostMediaAsDonor does the same for a finished
// media and logs the id, as it has no name.
std::uint32_t SoundSystem::PostWavAsDonor(std::vector<std::uint8_t> bytes, std::string_view eventName,
                                          std::uint64_t gameObject) {
  if (!engine_) return 0;
  std::shared_ptr<const Media> media = MediaFromBytes(std::move(bytes));
  if (!media) return 0;
  const std::uint32_t playing = engine_->PostDonorEvent(HashName32(eventName), gameObject, std::move(media));
  if (playing == 0) LogError("audio: donor event {} not loaded", eventName);
  return playing;
}

std::uint32_t SoundSystem::PostMediaAsDonor(std::shared_ptr<const Media> media, std::uint32_t eventId,
                                            std::uint64_t gameObject) {
  if (!engine_ || !media) return 0;
  const std::uint32_t playing = engine_->PostDonorEvent(eventId, gameObject, std::move(media));
  if (playing == 0) LogError("audio: donor event {:08X} not loaded", eventId);
  return playing;
}

void SoundSystem::SetPostObserver(PostObserver observer) {
  // The observer shares the lock of the positions, which HasPostObserver takes as well.
  std::lock_guard lock(positionsLock_);
  postObserver_ = std::move(observer);
}

bool SoundSystem::HasPostObserver() const {
  std::lock_guard lock(positionsLock_);
  return static_cast<bool>(postObserver_);
}

void SoundSystem::SetMarkerCallback(MarkerCallback callback) { markerCallback_ = std::move(callback); }

void SoundSystem::SetEndCallback(EndCallback callback) { endCallback_ = std::move(callback); }

void SoundSystem::DispatchCallbacks() {
  if (!engine_) return;
  // The engine hands over its whole batch before the first callback runs. A notification that is
  // not a marker counts as an end, and one without a callback set is dropped, not kept for later.
  for (const EngineNotification& n : engine_->TakeNotifications()) {
    if (n.kind == EngineNotification::kMarker) {
      if (markerCallback_) markerCallback_(n.playingId, n.label, n.gameObject);
    } else if (endCallback_) {
      endCallback_(n.playingId);
    }
  }
}

bool SoundSystem::LoadSubtitles(std::string_view language) {
  // vfs_ alone would not be enough: it keeps its value after Shutdown or a failed load, so the
  // engine is tested too before its banks are asked for caption tables.
  if (!vfs_ || !engine_) return false;
  std::string error;
  const bool ok = subtitles_.Load(*vfs_, language, engine_->Banks().CaptionTables(), &error);
  if (!ok) LogError("audio: {}", error);
  return ok;
}

std::vector<std::vector<std::uint8_t>> SoundSystem::CaptionTables() const {
  if (!engine_) return {};
  return engine_->Banks().CaptionTables();
}

}  // namespace hv::audio
