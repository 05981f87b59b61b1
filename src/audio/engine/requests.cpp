// The request side of the sound engine: posts with their playing ids, the
// queued requests, and the answers game threads read back.
#include <utility>

#include "audio/banks/structure_objects.h"
#include "audio/engine/sound_engine.h"

namespace hv::audio {
namespace {

constexpr std::uint8_t kSound = 2;

// Leaves playingId unset: QueuePost fills it in. The id given here is also the one Register counts
// under, so it must be the id that IsEventPlaying will be asked about.
EngineCommand PostCommand(CommandKind kind, std::uint32_t id, std::uint64_t gameObject) {
  EngineCommand command;
  command.kind = kind;
  command.id = id;
  command.gameObject = gameObject;
  return command;
}

}  // namespace

// Render swaps the whole vector out under this mutex, so commands are applied in the order they
// were pushed. One pushed after that swap waits for the next Render call, and while the engine is
// muted the swap does not happen at all.
void SoundEngine::Enqueue(EngineCommand command) {
  std::lock_guard lock(commandMutex_);
  pendingCommands_.push_back(std::move(command));
}

// Relaxed order is enough because only the uniqueness of the number matters; the registry and the
// queue are ordered by their own mutexes.
std::uint32_t SoundEngine::TakePlayingId() {
  // 0 means "not posted": after the counter wraps it is skipped.
  std::uint32_t id = nextPlayingId_.fetch_add(1, std::memory_order_relaxed);
  // With the counter at 4294967295 that id is handed out and the counter wraps to 0; the next call
  // draws 0, draws again and returns 1.
  if (id == 0) id = nextPlayingId_.fetch_add(1, std::memory_order_relaxed);
  return id;
}

// Registered before the command is queued, so the render side never sees a
// command of a playing id that IsPlaying does not know yet.
void SoundEngine::Register(std::uint32_t playingId, std::uint32_t eventId) {
  // Both maps change under one lock, so IsPlaying and IsEventPlaying cannot disagree. Two posts of
  // one event give a count of 2; HandOver takes one off per ended playing id and erases the entry
  // at 0.
  std::lock_guard lock(playingMutex_);
  playingEvents_[playingId] = eventId;
  ++eventCounts_[eventId];
}

std::uint32_t SoundEngine::QueuePost(EngineCommand command) {
  const std::uint32_t playingId = TakePlayingId();
  command.playingId = playingId;
  Register(playingId, command.id);
  Enqueue(std::move(command));
  return playingId;
}

// The event table is read without a lock, so an unknown event is answered at once and uses up no
// playing id.
std::uint32_t SoundEngine::PostEvent(std::uint32_t eventId, std::uint64_t gameObject,
                                     std::shared_ptr<const Media> media) {
  if (!FindEvent(eventId)) return 0;
  EngineCommand command = PostCommand(CommandKind::PostEvent, eventId, gameObject);
  command.media = std::move(media);
  return QueuePost(std::move(command));
}

// idList holds media ids here and the arguments in a dialogue post; the command's kind tells
// which.
std::uint32_t SoundEngine::PostEventWithMediaIds(std::uint32_t eventId, std::uint64_t gameObject,
                                                 std::vector<std::uint32_t> mediaIds) {
  if (!FindEvent(eventId)) return 0;
  EngineCommand command = PostCommand(CommandKind::PostEvent, eventId, gameObject);
  command.idList = std::move(mediaIds);
  return QueuePost(std::move(command));
}

// Differs from PostEvent's command only in secondId. Without media there is nothing to put in
// place of the sounds' own, so the post is refused before it takes an id.
std::uint32_t SoundEngine::PostDonorEvent(std::uint32_t eventId, std::uint64_t gameObject,
                                          std::shared_ptr<const Media> media) {
  if (!FindEvent(eventId) || !media) return 0;
  EngineCommand command = PostCommand(CommandKind::PostEvent, eventId, gameObject);
  command.secondId = 1;  // the media replaces the sounds' own
  command.media = std::move(media);
  return QueuePost(std::move(command));
}

// Registered under the dialogue event's id in the same count table as plain events, so
// IsEventPlaying answers for both.
std::uint32_t SoundEngine::PostDialogueEvent(std::uint32_t dialogueEventId, std::vector<std::uint32_t> arguments,
                                             std::uint64_t gameObject) {
  if (!FindDialogueEvent(dialogueEventId)) return 0;
  EngineCommand command = PostCommand(CommandKind::PostDialogueEvent, dialogueEventId, gameObject);
  command.idList = std::move(arguments);
  return QueuePost(std::move(command));
}

// The curve travels in the id field, since the playing id has a field of its own. A fade of 0.5 s
// is queued as 500.
void SoundEngine::QueueStopPlayingId(std::uint32_t playingId, float fadeSeconds, std::uint32_t fadeCurve) {
  EngineCommand command;
  command.kind = CommandKind::StopPlayingId;
  command.playingId = playingId;
  command.id = fadeCurve;
  command.value = fadeSeconds * 1000.0f;
  Enqueue(std::move(command));
}

// Here value is in seconds while the stop commands carry milliseconds, so code that reads value
// must look at the kind first.
void SoundEngine::QueueSeekPlayingId(std::uint32_t playingId, float seconds) {
  EngineCommand command;
  command.kind = CommandKind::SeekPlayingId;
  command.playingId = playingId;
  command.value = seconds;
  Enqueue(std::move(command));
}

// Takes its place in the queue like any post: posts queued earlier are applied before it, later
// ones after it.
void SoundEngine::QueueStopAll(float fadeSeconds) {
  EngineCommand command;
  command.kind = CommandKind::StopAll;
  command.value = fadeSeconds * 1000.0f;
  Enqueue(std::move(command));
}

void SoundEngine::QueueResetSession() {
  EngineCommand command;
  command.kind = CommandKind::ResetSession;
  Enqueue(std::move(command));
}

void SoundEngine::QueueRegisterGameObject(std::uint64_t gameObject, std::string name) {
  EngineCommand command;
  command.kind = CommandKind::RegisterGameObject;
  command.gameObject = gameObject;
  command.name = std::move(name);
  Enqueue(std::move(command));
}

// The object can outlive the request: MixBlock erases an entry of pendingRemovals_ only at the end
// of a block in which nothing plays on it any more.
void SoundEngine::QueueUnregisterGameObject(std::uint64_t gameObject) {
  EngineCommand command;
  command.kind = CommandKind::UnregisterGameObject;
  command.gameObject = gameObject;
  Enqueue(std::move(command));
}

void SoundEngine::QueueSetPosition(std::uint64_t gameObject, const Vec3& position, const Vec3& front) {
  EngineCommand command;
  command.kind = CommandKind::SetPosition;
  command.gameObject = gameObject;
  command.position = position;
  command.front = front;
  Enqueue(std::move(command));
}

void SoundEngine::QueueSetAuxSends(std::uint64_t gameObject, std::vector<AuxSend> sends) {
  EngineCommand command;
  command.kind = CommandKind::SetAuxSends;
  command.gameObject = gameObject;
  command.sends = std::move(sends);
  Enqueue(std::move(command));
}

// Both levels are plain floats, so nothing but this pairing tells them apart: value is
// obstruction, secondValue is occlusion.
void SoundEngine::QueueSetObstructionOcclusion(std::uint64_t gameObject, float obstruction, float occlusion) {
  EngineCommand command;
  command.kind = CommandKind::SetObstructionOcclusion;
  command.gameObject = gameObject;
  command.value = obstruction;
  command.secondValue = occlusion;
  Enqueue(std::move(command));
}

void SoundEngine::QueueSetListener(const Vec3& position, const Vec3& front, const Vec3& top) {
  EngineCommand command;
  command.kind = CommandKind::SetListener;
  command.position = position;
  command.front = front;
  command.top = top;
  Enqueue(std::move(command));
}

// Group in id and choice in secondId, as for a switch; a state is not tied to a game object, so
// none is set.
void SoundEngine::QueueSetState(std::uint32_t stateGroup, std::uint32_t state) {
  EngineCommand command;
  command.kind = CommandKind::SetState;
  command.id = stateGroup;
  command.secondId = state;
  Enqueue(std::move(command));
}

void SoundEngine::QueueSetSwitch(std::uint32_t switchGroup, std::uint32_t switchState, std::uint64_t gameObject) {
  EngineCommand command;
  command.kind = CommandKind::SetSwitch;
  command.gameObject = gameObject;
  command.id = switchGroup;
  command.secondId = switchState;
  Enqueue(std::move(command));
}

void SoundEngine::QueueSetGameParameter(std::uint32_t gameParameter, float value, std::uint64_t gameObject,
                                        bool reset) {
  EngineCommand command;
  // The flag does not travel with the command: it is settled here by the kind.
  command.kind = reset ? CommandKind::ResetGameParameter : CommandKind::SetGameParameter;
  command.gameObject = gameObject;
  command.id = gameParameter;
  command.value = value;
  Enqueue(std::move(command));
}

// The generator is render state without a lock; seeding it from a game thread would race with
// Random01.
void SoundEngine::QueueSeedRandom(std::uint32_t seed) {
  EngineCommand command;
  command.kind = CommandKind::SeedRandom;
  command.id = seed;
  Enqueue(std::move(command));
}

// Has to stay a queued command: RenderWithObjects scales a whole buffer of objects by one factor,
// which holds only while the volume cannot change between blocks.
void SoundEngine::QueueSetMasterVolume(float volume) {
  EngineCommand command;
  command.kind = CommandKind::SetMasterVolume;
  command.value = volume;
  Enqueue(std::move(command));
}

// Id 0 is never registered, so the result of a refused post can be passed in and gives false.
bool SoundEngine::IsPlaying(std::uint32_t playingId) const {
  std::lock_guard lock(playingMutex_);
  return playingEvents_.contains(playingId);
}

bool SoundEngine::IsEventPlaying(std::uint32_t eventId) const {
  std::lock_guard lock(playingMutex_);
  const auto it = eventCounts_.find(eventId);
  return it != eventCounts_.end() && it->second != 0;
}

std::vector<EngineNotification> SoundEngine::TakeNotifications() {
  std::vector<EngineNotification> taken;
  std::lock_guard lock(notificationMutex_);
  // A swap keeps the lock short whatever the number of entries; HandOver pushes under the same
  // mutex on the render thread.
  taken.swap(notifications_);
  return taken;
}

// Peaks are written after each block and the counts once at the end of a Render call, so a copy
// taken in between pairs new peaks with the previous call's counts.
EngineStatistics SoundEngine::CopyStatistics() const {
  std::lock_guard lock(statisticsMutex_);
  return statistics_;
}

// With items whose media are 10, 20 and 30, the posted ids 30, 10, 30 give the indices 2, 0, 2:
// the order of the ids decides, and a repeated id is picked again. The id lists are read without a
// lock.
std::vector<std::uint32_t> SoundEngine::ChildrenWithMediaIds(std::uint32_t playingId,
                                                             std::span<const PlaylistEntry> items) const {
  std::vector<std::uint32_t> picked;
  const auto it = mediaIdLists_.find(playingId);
  if (it == mediaIdLists_.end()) return picked;
  for (const std::uint32_t mediaId : it->second) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      const HircObject* child = banks_->FindObject(items[i].nodeId);
      // An item may name a missing object or a container. It is passed over but still counted, so
      // the result indexes the playlist itself and not just its sounds.
      if (!child || child->type != kSound) continue;
      const auto* sound = dynamic_cast<const SoundObject*>(child);
      if (sound && sound->source.sourceId == mediaId) {
        picked.push_back(static_cast<std::uint32_t>(i));
        break;
      }
    }
  }
  return picked;
}

}  // namespace hv::audio
