// The game sound front end (see game_sound.h).
#include "game/sound/game_sound.h"

#include <cstddef>
#include <unordered_map>

#include "audio/media/audio_names.h"
#include "core/log.h"
#include "game/extras/archive_keys.h"
#include "game/session/game.h"
#include "game/stages/player_controller.h"
#include "platform/env.h"
#include "ui/subtitles/subtitle_table.h"

namespace hv::game {
namespace {

audio::Vec3 ToSound(const Vec3& v) { return {v.x, v.y, v.z}; }
// The fixed front for emitters that are given a place but no direction: one-shots and channels.
const audio::Vec3 kFacingZ = {0.0f, 0.0f, 1.0f};

// The event names that Archive entries are reached by ("event:" keys), by
// the sound name id of the name.
const std::unordered_map<std::uint32_t, std::string>& ArchiveEventNames() {
  // Built at the first call and kept for the rest of the run. It is the reverse of hashing: a post
  // by id carries no name, and the Archive mark needs one.
  static const std::unordered_map<std::uint32_t, std::string> names = [] {
    std::unordered_map<std::uint32_t, std::string> out;
    constexpr std::string_view kPrefix = "event:";
    for (const ArchiveEntry& entry : ArchiveEntries()) {
      const std::string key = ArchiveEntryKey(entry);
      // The "<=" also drops a key that is only the prefix, so the name cut out below is never
      // empty.
      if (key.size() <= kPrefix.size() || key.compare(0, kPrefix.size(), kPrefix) != 0) continue;
      std::string name = key.substr(kPrefix.size());
      // std::move is only a cast, so the hash is taken from the intact name; the string is moved
      // inside emplace, after both arguments are evaluated. If two names share an id, the first
      // one stays.
      out.emplace(audio::HashName32(name), std::move(name));
    }
    return out;
  }();
  return names;
}

// Changes only the bytes A to Z, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through unchanged.
std::string AsciiLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

std::optional<std::string> PlayEventMark(std::string_view eventName) {
  // The bare prefix is accepted: "Play_" gives "event:Play_", while "play_door" and "Stop_door"
  // give none.
  if (eventName.size() < 5 || eventName.substr(0, 5) != "Play_") return std::nullopt;
  return "event:" + std::string(eventName);
}

GameSound::GameSound(Game& game) : game_(game) {}

GameSound::GameSound(Game& game, audio::DeviceLayer& layer) : game_(game), sound_(layer) {}

GameSound::~GameSound() = default;

bool GameSound::Init(bool openDevice, std::string_view language, bool surround) {
  // Read before the sound system starts, so a repeated Init refreshes the value even when it then
  // fails.
  mutedEvent_ = EnvIsSet("HV_MUTE_EVENT") ? std::optional<std::string>(GetEnv("HV_MUTE_EVENT")) : std::nullopt;
  ready_ = sound_.Init(game_.vfs, openDevice, surround);
  if (!ready_) {
    LogError("sound: init failed");
    return false;
  }
  sound_.RegisterGameObject(kGlobalSoundObject, "Global");
  sound_.RegisterGameObject(kPlayerSoundObject, "Player");
  sound_.RegisterGameObject(kGimmickSoundObject, "Gimmick");
  // The channel emitters take the ids 0x310 to 0x317, and the one-shots below 0x10000 to 0x1002F,
  // one for each list that oneShots_ starts with.
  for (std::uint32_t c = 0; c < kSoundChannels; ++c) sound_.RegisterGameObject(kChannelSoundObjectBase + c, "Gimmick");
  for (std::uint32_t i = 0; i < kOneShotPoolSize; ++i) sound_.RegisterGameObject(kOneShotObjectBase + i, "OneShot");
  (void)sound_.LoadSubtitles(language);  // a missing table is logged by the sound system
  sound_.SetMarkerCallback([this](std::uint32_t playingId, std::string_view label, std::uint64_t gameObject) {
    OnMarker(playingId, label, gameObject);
  });
  LogInfo("sound: ready (device {})", sound_.HasOutputDevice());
  return true;
}

void GameSound::Shutdown() {
  if (ready_) {
    sound_.Shutdown();
    ready_ = false;
  }
  // Runs even when the system was not ready. The lists hold ids handed out by the system just
  // closed, which would mean nothing to one started later.
  dialogues_.clear();
  ResetOneShots();
}

// ---- one-shot pool and areas ---------------------------------------------------

std::uint64_t GameSound::AcquireOneShot(const Vec3& position) {
  // The search goes round the pool from nextOneShot_, and `taken` equal to `count` means no free
  // slot was found. With 48 slots and nextOneShot_ 47 it tries 47, 0, 1 and so on. If all are
  // busy, slot 48 is added as object 0x10030 and nextOneShot_ becomes 49; the next search starts
  // at 49 % 49 = 0.
  const auto count = static_cast<std::uint32_t>(oneShots_.size());
  std::uint32_t taken = count;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t index = (nextOneShot_ + i) % count;
    std::vector<PlayingId>& list = oneShots_[index];
    // Ended sounds leave a list only here, when the search reaches it, so a list may hold finished
    // ids until then.
    std::erase_if(list, [this](PlayingId id) { return !sound_.IsPlaying(id); });
    if (list.empty()) {
      taken = index;
      break;
    }
  }
  if (taken == count) {
    oneShots_.emplace_back();
    sound_.RegisterGameObject(kOneShotObjectBase + taken, "OneShot");
  }
  // Taking a slot does not reserve it: its list stays empty until RecordOneShot adds an id. Moving
  // the start past it makes the next search try the other slots first.
  nextOneShot_ = taken + 1;
  const std::uint64_t object = kOneShotObjectBase + taken;
  // A reused object still has the place and sends of its previous sound, so both are set before
  // the caller posts on it.
  sound_.SetPosition(object, ToSound(position), kFacingZ);
  ApplyAreaAuxSends(object, position);
  return object;
}

void GameSound::RecordOneShot(std::uint64_t object, PlayingId playing) {
  // Skips posts that played nothing, whose slot thus stays free, and sounds on the global object.
  // The second test also keeps the subtraction below from wrapping round, since the ids are
  // unsigned.
  if (playing == 0 || object < kOneShotObjectBase) return;
  const std::uint64_t index = object - kOneShotObjectBase;
  if (index < oneShots_.size()) oneShots_[index].push_back(playing);
}

void GameSound::ResetOneShots() {
  // Cuts a grown pool back to its starting size; slots added again later are registered anew by
  // AcquireOneShot.
  oneShots_.resize(kOneShotPoolSize);
  for (std::vector<PlayingId>& list : oneShots_) list.clear();
  nextOneShot_ = 0;
}

void GameSound::ApplyAreaAuxSends(std::uint64_t object, const Vec3& position) {
  std::vector<std::pair<std::string, float>> sends;
  if (const StageSoundArea* area = FindArea(areas_, position)) {
    for (const AuxSend& send : area->auxSends) sends.emplace_back(send.bus, send.level);
  }
  // Called with an empty list too when no area is found, so that an object moved out of an area
  // does not keep that area's sends.
  sound_.SetAuxSends(object, sends);
}

std::uint64_t GameSound::ObjectFor(GameObject object) {
  return object != nullptr ? AcquireOneShot(*object) : kGlobalSoundObject;
}

// ---- marks and markers -------------------------------------------------------

void GameSound::MarkPlayEvent(std::string_view eventName) {
  if (const std::optional<std::string> mark = PlayEventMark(eventName)) game_.MarkArchiveReached(*mark);
}

void GameSound::OnMarker(std::uint32_t playingId, std::string_view label, std::uint64_t gameObject) {
  std::string key;
  // The label itself is the subtitle key. A label without a subtitle is logged and then dropped,
  // with neither a queued line nor an Archive mark.
  if (sound_.Subtitles().FindByName(label) != nullptr) key = std::string(label);
  LogInfo("sound: marker {} -> subtitle {}", label, key.empty() ? std::string_view("none") : std::string_view(key));
  if (key.empty()) return;
  // Only the game UI's tick takes the queue; when it does not run the queue
  // keeps the newest lines and drops the oldest.
  if (game_.speechQueue.size() >= kSpeechQueueLimit)
    game_.speechQueue.erase(game_.speechQueue.begin(),
                            game_.speechQueue.end() - static_cast<std::ptrdiff_t>(kSpeechQueueLimit - 1));
  // A line with a distance limit shows only near its voice: the voice's place
  // goes with it. The global object plays at the listener and an object never
  // positioned has no place; their lines have none.
  SoundPlace place;
  if (gameObject != kGlobalSoundObject) {
    if (const audio::SoundSystem::GameObjectRecord* record = sound_.FindGameObject(gameObject);
        record != nullptr && record->positioned)
      place = {record->position[0], record->position[1], record->position[2], true};
  }
  // The trim above leaves at most 63 lines, so the queue holds at most 64 after this. With 64
  // waiting, one is erased; with 70, seven are. The queued key keeps its case, unlike the one in
  // the mark.
  game_.speechQueue.push_back({key, 0.0f, playingId, place});
  game_.MarkArchiveReached("voice:" + AsciiLower(key));
}

PlayingId GameSound::PostUnlessMuted(std::string_view eventName, std::uint64_t gameObject) {
  // Tested before the mark, so a muted event does not count as heard. The other posting methods do
  // not look at mutedEvent_.
  if (mutedEvent_ && *mutedEvent_ == eventName) return 0;
  if (!ready_) return 0;
  MarkPlayEvent(eventName);
  return sound_.PostEvent(eventName, gameObject);
}

// ---- posts -------------------------------------------------------------------

PlayingId GameSound::PostEvent(std::string_view eventName, GameObject object) {
  if (!ready_) return 0;
  // The mark is set before the post and does not depend on its result: an event that gives playing
  // id 0 is marked all the same.
  MarkPlayEvent(eventName);
  const std::uint64_t target = ObjectFor(object);
  const PlayingId playing = sound_.PostEvent(eventName, target);
  // Without this record the slot would still look free, and a later positioned post could take the
  // object and move it while this sound plays. Each method that posts through ObjectFor needs the
  // same three steps: get the object, post, record.
  RecordOneShot(target, playing);
  return playing;
}

PlayingId GameSound::PostEventId(std::uint32_t eventId, GameObject object) {
  if (!ready_) return 0;
  const auto& names = ArchiveEventNames();
  // Only names listed in the Archive can be found from an id; other events play without a mark.
  if (const auto it = names.find(eventId); it != names.end()) MarkPlayEvent(it->second);
  const std::uint64_t target = ObjectFor(object);
  const PlayingId playing = sound_.PostEventId(eventId, target);
  RecordOneShot(target, playing);
  return playing;
}

bool GameSound::IsEventPlaying(std::string_view eventName) { return ready_ && sound_.IsEventPlaying(eventName); }

bool GameSound::IsPlaying(PlayingId playing) { return ready_ && sound_.IsPlaying(playing); }

bool GameSound::IsEventIdPlaying(std::uint32_t eventId) { return ready_ && sound_.IsEventPlaying(eventId); }

void GameSound::SetListener(const Vec3& position, const Vec3& front, const Vec3& up) {
  listener_ = position;
  if (!ready_) return;
  sound_.SetListener(ToSound(position), ToSound(front), ToSound(up));
  if (game_.player) {
    sound_.SetPosition(kPlayerSoundObject, ToSound(game_.player->body.position),
                       ToSound(game_.player->FlatForward()));
  }
}

void GameSound::Update(double elapsedSeconds) {
  if (!ready_) return;
  UpdateAmbience(static_cast<float>(elapsedSeconds));
  UpdateSources();
  UpdateVfxLocators(nullptr);
  PruneAnimEvents();
  UpdateGimmickDialogues();
  // Comes last, so OnMarker reads the object positions as the steps above left them in this
  // update.
  sound_.DispatchCallbacks();
}

void GameSound::StopAll() {
  if (!ready_) return;
  sound_.StopAll(0.0f);
  // Only the playing id is cleared. The source records stay, as they belong to the loaded stages.
  for (StageSoundSource& source : sources_) source.playing = 0;
  // Their sounds are gone: switched-on locators post again at the next update.
  for (StageVfxSound& record : vfxSounds_) {
    record.playing = 0;
    record.on = false;
  }
  // The layer records hold the object ids, so the objects are unregistered before the list is
  // cleared; the same goes for the dialogues below.
  for (const AmbienceLayer& layer : layers_) sound_.UnregisterGameObject(layer.object);
  layers_.clear();
  for (const GimmickDialogue& dialogue : dialogues_) sound_.UnregisterGameObject(dialogue.object);
  dialogues_.clear();
  areaStage_ = 0;
  areaName_.clear();
}

void GameSound::Reset() {
  // Both StopAll and ResetSession are skipped when the front end is not ready, but the one-shot
  // pool is reset in either case.
  StopAll();
  if (ready_) sound_.ResetSession();
  ResetOneShots();
}

std::optional<std::uint64_t> GameSound::OutputFramesPlayed() {
  // No value means that no sound system is running, which a caller can tell apart from zero frames
  // played.
  if (!ready_) return std::nullopt;
  return sound_.FramesPlayed();
}

PlayingId GameSound::PlayWav(std::vector<std::uint8_t> soundFile, GameObject object) {
  if (!ready_) return 0;
  const std::uint64_t target = ObjectFor(object);
  // Sounds given as data, here and in the methods below, set no Archive mark, even when a donor
  // event is named.
  const PlayingId playing = sound_.PostWav(std::move(soundFile), target);
  RecordOneShot(target, playing);
  return playing;
}

PlayingId GameSound::PlayWavAs(std::vector<std::uint8_t> soundFile, std::string_view donorEvent, GameObject object) {
  if (!ready_) return 0;
  const std::uint64_t target = ObjectFor(object);
  const PlayingId playing = sound_.PostWavAsDonor(std::move(soundFile), donorEvent, target);
  RecordOneShot(target, playing);
  return playing;
}

PlayingId GameSound::PlayMedia(SharedMedia media, GameObject object) {
  if (!ready_) return 0;
  const std::uint64_t target = ObjectFor(object);
  const PlayingId playing = sound_.PostMedia(std::move(media), target);
  RecordOneShot(target, playing);
  return playing;
}

PlayingId GameSound::PlayMediaAs(SharedMedia media, std::uint32_t donorEventId, GameObject object) {
  if (!ready_) return 0;
  const std::uint64_t target = ObjectFor(object);
  const PlayingId playing = sound_.PostMediaAsDonor(std::move(media), donorEventId, target);
  RecordOneShot(target, playing);
  return playing;
}

SharedMedia GameSound::FindMedia(std::uint32_t mediaId) { return ready_ ? sound_.FindMedia(mediaId) : SharedMedia(); }

PlayingId GameSound::PostEventWithMedia(std::string_view eventName, std::vector<std::uint32_t> mediaIds,
                                        GameObject object) {
  if (!ready_) return 0;
  const std::uint64_t target = ObjectFor(object);
  const PlayingId playing = sound_.PostEventWithMedia(eventName, std::move(mediaIds), target);
  RecordOneShot(target, playing);
  return playing;
}

PlayingId GameSound::PostEventWithArguments(std::uint32_t eventId, std::span<const std::string_view> arguments,
                                            GameObject object) {
  if (!ready_) return 0;
  const std::uint64_t target = ObjectFor(object);
  // The arguments are copied into strings of their own, so the caller's views need to stay valid
  // only during this call.
  const PlayingId playing =
      sound_.PostDialogueEvent(eventId, std::vector<std::string>(arguments.begin(), arguments.end()), target);
  RecordOneShot(target, playing);
  return playing;
}

void GameSound::SeekPlaying(PlayingId playing, float seconds) {
  // 0 is what a failed post returns, so callers can pass such a result on without testing it.
  if (ready_ && playing != 0) sound_.SeekPlayingId(playing, seconds);
}

void GameSound::StopPlaying(PlayingId playing, float fadeSeconds) {
  if (ready_ && playing != 0) sound_.StopPlayingId(playing, fadeSeconds, 4);
}

void GameSound::SetState(std::string_view stateGroup, std::string_view state) {
  if (ready_) sound_.SetState(stateGroup, state);  // "None" and "none" are state 0 there
}

void GameSound::SetRtpc(std::string_view parameter, float value) {
  if (ready_) sound_.SetRtpc(parameter, value, kGlobalSoundObject);
}

PlayingId GameSound::PostEventOnChannel(std::uint32_t channel, std::string_view eventName, GameObject object) {
  // An id past the last channel emitter would be an object Init did not register, so these posts
  // go to the one-shot pool or the global object, and they do set the mark.
  if (channel >= kSoundChannels) return PostEvent(eventName, object);
  if (!ready_) return 0;
  // With a null place this changes nothing: the sound plays where the channel was last put, with
  // the sends it had there. No one-shot slot is used, so there is nothing to record.
  SetChannelPosition(channel, object);
  return sound_.PostEvent(eventName, kChannelSoundObjectBase + channel);
}

PlayingId GameSound::PostEventIdOnChannel(std::uint32_t channel, std::uint32_t eventId, GameObject object) {
  if (channel >= kSoundChannels) return PostEventId(eventId, object);
  if (!ready_) return 0;
  SetChannelPosition(channel, object);
  return sound_.PostEventId(eventId, kChannelSoundObjectBase + channel);
}

// Sounds posted on one channel share its emitter, so a new place applies to those still playing
// there as well as to the next post. The sends are chosen again for each new place.
void GameSound::SetChannelPosition(std::uint32_t channel, GameObject object) {
  if (!ready_ || channel >= kSoundChannels || object == nullptr) return;
  const std::uint64_t emitter = kChannelSoundObjectBase + channel;
  sound_.SetPosition(emitter, ToSound(*object), kFacingZ);
  ApplyAreaAuxSends(emitter, *object);
}

void GameSound::SetCaptionCallback(CaptionCallback callback) {
  // An empty callback removes the observer. Wrapped in the lambda below it would become an
  // observer that is set but has nothing to call.
  if (!callback) {
    sound_.SetPostObserver({});
    return;
  }
  sound_.SetPostObserver(
      [callback = std::move(callback)](std::uint32_t eventId, std::optional<audio::Vec3> position) {
        // Stays empty for a post without a position, so the callback can tell that case from a
        // sound at the origin.
        std::optional<Vec3> place;
        if (position) place = Vec3((*position)[0], (*position)[1], (*position)[2]);
        callback(eventId, place);
      });
}

}  // namespace hv::game
