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
// HV_MUTE_EVENT (read once, on first use): the effect sound of that exact
// event name never plays (PostUnlessMuted).
//
// Main thread only. The marker callback runs inside Update, the caption
// callback on the posting thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>

#include "audio/sound/sound_system.h"
#include "game/audio_interface/game_audio.h"

namespace hv::audio {
class DeviceLayer;
}  // namespace hv::audio

namespace hv::game {

class Game;

// Fixed game objects of the front end.
inline constexpr std::uint64_t kGlobalSoundObject = 0;
inline constexpr std::uint64_t kPlayerSoundObject = 0x200;
inline constexpr std::uint64_t kGimmickSoundObject = 0x300;
inline constexpr std::uint64_t kChannelSoundObjectBase = 0x310;
inline constexpr std::uint32_t kSoundChannels = 8;
inline constexpr std::uint64_t kOneShotObjectBase = 0x10000;
inline constexpr std::uint32_t kOneShotPoolSize = 48;

// One auxiliary send of a sound area: bus name and level.
struct AuxSend {
  std::string bus;
  float level = 0.0f;
};

// A sound area of a loaded stage. Its shapes are world matrices of the unit
// box -0.5..0.5; the smaller priority wins where areas overlap.
struct StageSoundArea {
  std::int32_t stageId = 0;
  std::string name;
  std::int32_t priority = 0;
  std::vector<glm::mat4> shapes;
  std::string ambientEvent;
  std::string ambientRtpcName;
  float ambientRtpcValue = 0.0f;
  std::vector<AuxSend> auxSends;
};

// Whether `position` lies in the unit box under `shape`.
bool InsideShape(const glm::mat4& shape, const Vec3& position);
// The area that contains `position`: among the areas (in load order) with a
// shape around it, the one of the smallest priority, the earlier on ties;
// areas without shapes never contain. Null when none does.
const StageSoundArea* FindArea(const std::vector<StageSoundArea>& areas, const Vec3& position);
// The Archive mark of a posted event: "event:" + name for a name of at least
// five characters that begins with "Play_" (case as written); else none.
std::optional<std::string> PlayEventMark(std::string_view eventName);

class GameSound final : public GameAudio {
 public:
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
  // Once per tick: hands the markers reached since the last call to the
  // marker callback.
  void Update(double elapsedSeconds) override;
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

  // ---- Beyond the interface
  // An effect sound: nothing (0) when HV_MUTE_EVENT names it, else marked and
  // posted on `gameObject`.
  PlayingId PostUnlessMuted(std::string_view eventName, std::uint64_t gameObject);

  audio::SoundSystem& System() { return sound_; }
  const audio::SoundSystem& System() const { return sound_; }
  const Vec3& ListenerPosition() const { return listener_; }
  // The sound areas of the loaded stages, in load order.
  std::vector<StageSoundArea>& Areas() { return areas_; }
  // The one-shot pool: one list of playing ids per one-shot object, and the
  // index tried first by the next positioned post.
  const std::vector<std::vector<PlayingId>>& OneShotLists() const { return oneShots_; }
  std::uint32_t NextOneShot() const { return nextOneShot_; }

 private:
  // A free one-shot object (the pool grows when none is), placed at
  // `position` with its area's sends.
  std::uint64_t AcquireOneShot(const Vec3& position);
  void RecordOneShot(std::uint64_t object, PlayingId playing);
  void ResetOneShots();
  void ApplyAreaAuxSends(std::uint64_t object, const Vec3& position);
  void MarkPlayEvent(std::string_view eventName);
  void OnMarker(std::uint32_t playingId, std::string_view label);
  // Object 0 without a position, else a one-shot object placed there.
  std::uint64_t ObjectFor(GameObject object);

  Game& game_;
  audio::SoundSystem sound_;
  bool ready_ = false;
  std::vector<std::vector<PlayingId>> oneShots_ = std::vector<std::vector<PlayingId>>(kOneShotPoolSize);
  std::uint32_t nextOneShot_ = 0;
  Vec3 listener_{0.0f};
  std::vector<StageSoundArea> areas_;
};

}  // namespace hv::game
