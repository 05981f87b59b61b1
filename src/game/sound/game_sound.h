// The game's sound front end: the one implementation of the game audio
// interface. It owns the sound system and adds what belongs to the game:
// the fixed game objects ("Global" 0, "Player" 512, "Gimmick" 768 and the
// eight channel emitters 0x310 + channel), a pool of positioned one-shot
// emitters from 0x10000, auxiliary sends chosen by the sound area around a
// position, the Archive's marks of heard events and voice lines, and the
// voice markers that queue subtitles for the game UI.
//
// Until Init succeeds (and after Shutdown) the front end is silent but
// usable: posts give 0, queries false or empty, and only the caption
// callback still reaches the sound system.
//
// Archive marks: a posted event whose name begins with "Play_" marks
// "event:" + name; a voice marker with a subtitle marks "voice:" + its key
// in lower case. Channel posts (channels 0 to 7) mark nothing.
//
// HV_MUTE_EVENT (read once, by Init): the effect sound of that exact
// event name never plays (PostUnlessMuted).
//
// Beside the one-shot posts the front end keeps the sounds of the loaded
// stages (stage_sounds.h), brought up to date by Update each tick: sources
// switch on within their play range and off beyond 1.05 times it, the
// ambience of the listener's area fades against the previous one, effect
// locators sound while their entities are switched on. Footsteps take the
// floor's material switch, motion events sound from emitters of their own
// (freed when their sounds end), and gimmick dialogue follows its gimmick.
// Object ids are never reused: sources and effect locators from 0x20000,
// ambience layers from 0x7C000000, gimmick dialogue from 0x7B000000, motion
// events from 0x7E000000.
//
// Main thread only. The marker callback runs inside Update, the caption
// callback on the posting thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>

#include "audio/sound/sound_system.h"
#include "game/audio_interface/game_audio.h"
#include "game/sound/stage_sounds.h"

namespace hv::audio {
class DeviceLayer;
}  // namespace hv::audio

namespace hv::game {

class Game;

// The effect emitters of the effects scene, as the effect-locator sounds
// that follow emission read them.
class VfxEmission {
 public:
  virtual ~VfxEmission() = default;
  // Whether the scene has an emitter for the entity of that stage and it
  // emits in this tick; false without one.
  virtual bool IsEmitting(std::uint64_t stageId, const zelk2::Entity* entity) const = 0;
};

// Fixed game objects of the front end.
inline constexpr std::uint64_t kGlobalSoundObject = 0;
inline constexpr std::uint64_t kPlayerSoundObject = 0x200;
inline constexpr std::uint64_t kGimmickSoundObject = 0x300;
inline constexpr std::uint64_t kChannelSoundObjectBase = 0x310;
inline constexpr std::uint32_t kSoundChannels = 8;
inline constexpr std::uint64_t kOneShotObjectBase = 0x10000;
inline constexpr std::uint32_t kOneShotPoolSize = 48;
inline constexpr std::uint64_t kFirstSourceObject = 0x20000;
inline constexpr std::uint64_t kFirstGimmickDialogueObject = 0x7B000000;
inline constexpr std::uint64_t kFirstAmbientObject = 0x7C000000;
inline constexpr std::uint64_t kFirstMotionEventObject = 0x7E000000;

// The sound of a motion key, with its own game object while a sound plays.
struct AnimEventEmitter {
  std::uint64_t object = 0;  // 0: none
  std::vector<PlayingId> playing;
  std::int64_t lastSurface = -1;  // surface code of the last logged event
};

// A gimmick's dialogue line, following the gimmick while it plays.
struct GimmickDialogue {
  std::uint64_t object = 0;
  PlayingId playing = 0;
  std::uint8_t gimmick = 0;
};

// The Archive mark of a posted event: "event:" + name for a name of at least
// five characters that begins with "Play_" (case as written); else none.
std::optional<std::string> PlayEventMark(std::string_view eventName);

class GameSound final : public GameAudio {
 public:
  // The most voice-marker subtitles waiting in the game's speech queue.
  static constexpr std::size_t kSpeechQueueLimit = 64;

  // Devices open through the process's SDL layer.
  explicit GameSound(Game& game);
  // Devices open through `layer`, which must outlive the object.
  GameSound(Game& game, audio::DeviceLayer& layer);
  ~GameSound() override;
  GameSound(const GameSound&) = delete;
  GameSound& operator=(const GameSound&) = delete;

  // Starts the sound system over the game's file system (a device opens now
  // only with `openDevice`), registers the fixed objects and the one-shot
  // pool, loads the subtitle table of `language` and installs the marker
  // callback; "sound: ready (device {})". False with "sound: init failed".
  bool Init(bool openDevice, std::string_view language, bool surround);
  // Closes the sound system and resets the one-shot pool.
  void Shutdown();
  bool Ready() const { return ready_; }

  // ---- GameAudio
  PlayingId PostEvent(std::string_view eventName, GameObject object) override;
  PlayingId PostEventId(std::uint32_t eventId, GameObject object) override;
  bool IsEventPlaying(std::string_view eventName) override;
  bool IsPlaying(PlayingId playing) override;
  bool IsEventIdPlaying(std::uint32_t eventId) override;
  // Keeps the position also when not ready; places "Player" at the player
  // controller's feet, facing its flat forward.
  void SetListener(const Vec3& position, const Vec3& front, const Vec3& up) override;
  // Once per tick: the ambience, the stage sources, the effect locators that
  // do not follow emission, the motion-event emitters, the gimmick dialogue,
  // then the markers reached since the last call to the marker callback.
  void Update(double elapsedSeconds) override;
  // Reads the stage's sound entities into records (appended: a stage loaded
  // twice has two sets); objects are registered when ready.
  void LoadStageSounds(const Stage& stage) override;
  // Stops and unregisters the stage's sources and effect-locator sounds and
  // drops its areas and edges; the other stages' records keep their order.
  void UnloadStageSounds(const Stage& stage) override;
  // `foot` 0 is the left foot. A null place is the player's position.
  void Footstep(int foot, GameObject object) override;
  void AnimEvent(std::string_view eventName, std::uint64_t motionKey, GameObject object) override;
  // Everything stops; sources start again at the next update when in range,
  // switched-on effect locators at the next update too.
  // Ambience layers and gimmick dialogue go, the current area is cleared.
  void StopAll() override;
  // StopAll, the session's states and game parameters cleared, the one-shot
  // pool reset.
  void Reset() override;
  PlayingId PlayWav(std::vector<std::uint8_t> soundFile, GameObject object) override;
  PlayingId PlayWavAs(std::vector<std::uint8_t> soundFile, std::string_view donorEvent, GameObject object) override;
  PlayingId PlayMedia(SharedMedia media, GameObject object) override;
  PlayingId PlayMediaAs(SharedMedia media, std::uint32_t donorEventId, GameObject object) override;
  SharedMedia FindMedia(std::uint32_t mediaId) override;
  PlayingId PostEventWithMedia(std::string_view eventName, std::vector<std::uint32_t> mediaIds,
                               GameObject object) override;
  // A sound event by id with its arguments, each name hashed by the sound
  // engine (the museum's bag voice: the voice's name and its clip), at the
  // position or without one. 0 when not ready or when nothing plays.
  PlayingId PostEventWithArguments(std::uint32_t eventId, std::span<const std::string_view> arguments,
                                   GameObject object);
  void SeekPlaying(PlayingId playing, float seconds) override;
  void StopPlaying(PlayingId playing, float fadeSeconds) override;
  void SetState(std::string_view stateGroup, std::string_view state) override;
  void SetRtpc(std::string_view parameter, float value) override;
  // Channels 0 to 7 post on their own emitter, placed at the position with
  // its area's sends, without an Archive mark; other channels post as
  // PostEvent / PostEventId.
  PlayingId PostEventOnChannel(std::uint32_t channel, std::string_view eventName, GameObject object) override;
  PlayingId PostEventIdOnChannel(std::uint32_t channel, std::uint32_t eventId, GameObject object) override;
  void SetChannelPosition(std::uint32_t channel, GameObject object) override;
  void SetCaptionCallback(CaptionCallback callback) override;
  // The sound system's FramesPlayed while it runs.
  std::optional<std::uint64_t> OutputFramesPlayed() override;

  // ---- Beyond the interface
  // An effect sound: nothing (0) when HV_MUTE_EVENT names it, else marked and
  // posted on `gameObject`.
  PlayingId PostUnlessMuted(std::string_view eventName, std::uint64_t gameObject);
  // The effect-locator sounds that follow emission, after the effects scene
  // updated its emitters.
  void UpdateVfxSounds(const VfxEmission& scene);
  // A gimmick's dialogue line on an object of its own at the gimmick, which
  // it follows while it plays; the dialogue already playing stops at once.
  // 0 when nothing plays.
  PlayingId PlayGimmickDialogue(std::uint32_t dialogueEventId, std::span<const std::string_view> arguments,
                                std::uint8_t gimmick);
  // A dialogue line at a position (required) on a one-shot object.
  PlayingId PostDialogueEvent(std::uint32_t dialogueEventId, std::span<const std::string_view> arguments,
                              const Vec3& position);

  audio::SoundSystem& System() { return sound_; }
  const audio::SoundSystem& System() const { return sound_; }
  const Vec3& ListenerPosition() const { return listener_; }
  // The sound areas of the loaded stages, in load order.
  std::vector<StageSoundArea>& Areas() { return areas_; }
  // The one-shot pool: one list of playing ids per one-shot object, and the
  // index tried first by the next positioned post.
  const std::vector<std::vector<PlayingId>>& OneShotLists() const { return oneShots_; }
  std::uint32_t NextOneShot() const { return nextOneShot_; }
  const std::vector<StageSoundSource>& Sources() const { return sources_; }
  const std::vector<StageVfxSound>& VfxSounds() const { return vfxSounds_; }
  const std::vector<StageAreaEdge>& Edges() const { return edges_; }
  const std::vector<AmbienceLayer>& AmbienceLayers() const { return layers_; }
  const std::map<std::uint64_t, AnimEventEmitter>& AnimEventEmitters() const { return animEmitters_; }
  const std::vector<GimmickDialogue>& GimmickDialogues() const { return dialogues_; }
  // The cached sound of every effect file read so far (none: no sound).
  const std::map<std::string, std::optional<VfxSoundInfo>, std::less<>>& VfxSoundCache() const {
    return vfxInfo_;
  }
  const std::string& AreaVolumeParameter() const { return areaVolumeRtpc_; }
  const std::string& CurrentAreaName() const { return areaName_; }
  // Gives the object the sends of the highest-priority sound area around
  // the position; none outside every area.
  void ApplyAreaAuxSends(std::uint64_t object, const Vec3& position);

 private:
  // A free one-shot object (the pool grows when none is), placed at
  // `position` with its area's sends.
  std::uint64_t AcquireOneShot(const Vec3& position);
  void RecordOneShot(std::uint64_t object, PlayingId playing);
  void ResetOneShots();
  void MarkPlayEvent(std::string_view eventName);
  // Runs inside DispatchCallbacks, on the game thread: the voice's place is
  // its game object's last position as the game set it.
  void OnMarker(std::uint32_t playingId, std::string_view label, std::uint64_t gameObject);
  // Object 0 without a position, else a one-shot object placed there.
  std::uint64_t ObjectFor(GameObject object);

  // Stage sounds (stage_sound_load.cpp, stage_sound_tick.cpp).
  const std::optional<VfxSoundInfo>& VfxInfoFor(const std::string& path);
  void UpdateAmbience(float dt);
  void UpdateSources();
  // The effect-locator pass: without a scene the sounds that do not follow
  // emission, with one those that do.
  void UpdateVfxLocators(const VfxEmission* scene);
  void StopVfxSound(StageVfxSound& record);
  // Footsteps, motion events and gimmick dialogue (moving_sounds.cpp).
  void PruneAnimEvents();
  void UpdateGimmickDialogues();
  void StopGimmickDialogues();
  void PlaceAlongPlayer(std::uint64_t object, const Vec3& position);

  Game& game_;
  audio::SoundSystem sound_;
  bool ready_ = false;
  std::optional<std::string> mutedEvent_;  // HV_MUTE_EVENT as Init found it
  std::vector<std::vector<PlayingId>> oneShots_ = std::vector<std::vector<PlayingId>>(kOneShotPoolSize);
  std::uint32_t nextOneShot_ = 0;
  std::uint64_t nextSourceObject_ = kFirstSourceObject;
  std::uint64_t nextMotionObject_ = kFirstMotionEventObject;
  std::map<std::uint64_t, AnimEventEmitter> animEmitters_;
  std::uint64_t nextDialogueObject_ = kFirstGimmickDialogueObject;
  std::vector<GimmickDialogue> dialogues_;
  Vec3 listener_{0.0f};
  std::vector<StageSoundSource> sources_;
  std::vector<StageVfxSound> vfxSounds_;
  std::map<std::string, std::optional<VfxSoundInfo>, std::less<>> vfxInfo_;
  std::vector<StageSoundArea> areas_;
  std::vector<StageAreaEdge> edges_;
  std::vector<AmbienceLayer> layers_;
  std::uint64_t nextAmbientObject_ = kFirstAmbientObject;
  std::int32_t areaStage_ = 0;
  std::string areaName_;
  std::string areaVolumeRtpc_ = "volumeRtpc";
  std::string footstepMaterial_;
  std::int64_t footstepSurface_ = -1;
};

}  // namespace hv::game
