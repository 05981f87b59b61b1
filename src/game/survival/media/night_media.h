// The night's sounds: the media loaded once per night object, the sound
// sets, the gunshots' acoustic sources, the voice queue, the tolls and the
// looping sounds the night owns (NightMediaState), and the part that loads
// and plays them (NightMedia): variants of the numbered sets, plain sounds
// and events, the gunshot through the street's acoustics, the clock's
// tolls, the radio's voice, and the stop of the looping sounds.
// NightMedia reads the game's sound, view camera and walk collision, the
// rules' clock and cue counters and the house radio's clock, the enemies'
// sound stream and sound record, and the weapon in hand with its handling
// trace; it writes the tick's steps and sound sets. SurvivalNight inherits
// it: the night's load, tick and steps call it, the folder parts through
// the night.
//
// Sound choices draw from the sound stream only (NextSoundRandom), and only
// when the game sound exists, so that a night with and without sound keeps
// the same night and wave streams and the same ids.
//
// Threads: main thread only (the game's tick and frame); no locks.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "formats/anim/skeleton.h"
#include "formats/model/submesh_mask.h"
#include "game/audio_interface/game_audio.h"
#include "game/survival/sounds/shot_acoustics.h"
#include "game/survival/sounds/survival_sounds.h"
#include "game/survival/survival_media.h"

namespace hv::game {

class Game;
struct NightEnemiesState;
struct NightRulesState;
struct NightWeaponsState;

struct NightMediaState {
  // Looping sounds the night owns (0: none).
  PlayingId houseRadioLine = 0, houseRadioNoise = 0, radioNoise = 0;
  std::array<PlayingId, 2> radioVoice{};  // the radio's voice line and the noise under it
  PlayingId fallSound = 0, heartbeatHandle = 0, surgeSound = 0;
  // What HV_SURVIVAL_SOUND_LOG, HV_SHOT_DUMP and the running shot count say
  // for the whole process; tests set the first two of their own.
  bool soundLog = SoundLogFromEnvironment();
  std::string shotDumpFolder = ShotDumpFromEnvironment();

  bool mediaLoaded = false;
  std::string ghostBodyName, ghostBodyPath;
  SubmeshMask ghostMask{};
  std::vector<BodyCapsule> dollCapsules, ghostCapsules;
  float walkFrames = 0.0f, walkMetres = 0.0f;
  std::array<SoundSet, 6> gunshotSets;  // by weapon slot; slot 0 (the flashlight) stays empty
  std::array<std::vector<survival_acoustics::Source>, 6> shotSources;  // one per variant of the slot's set
  std::map<std::string, survival_sounds::MediaPtr, std::less<>> handlingSounds;
  survival_sounds::MediaPtr takeOne, sirenSound, tickSound;
  std::map<std::string, survival_sounds::MediaPtr, std::less<>> voices;
  struct VoiceLine {
    survival_sounds::MediaPtr media;
    std::string name;
    double due = 0.0;  // night clock
  };
  std::vector<VoiceLine> voiceQueue;  // oldest first, at most two
  float voiceSilence = 0.0f;          // seconds since the queue ran dry
  float soundGain = 0.0f;             // dB on every variant; down to -8 while the radio speaks
  std::int32_t tollCount = 0;
  float tollTimer = 0.0f;
  glm::vec3 tollPosition{0.0f};
  std::array<SoundSet, kSoundSetCount> soundSets;  // by number; 0 to 2 unused
  // Oriented boxes of the street's props that shots echo from besides the
  // stage's collision.
  std::vector<ObstacleBox> obstacleBoxes;
};

class NightMedia : public NightMediaState {
 public:
  // The part over what it reads and writes of the night: the game, the
  // rules, the enemies, the weapons, and the tick's records of its steps
  // and of the sound sets it played; none of them is used while it is built.
  NightMedia(Game& game, NightRulesState& rules, NightEnemiesState& enemies, NightWeaponsState& weapons,
             std::vector<std::string_view>& tickSteps, std::vector<std::uint8_t>& tickSoundSets)
      : game_(game),
        rules_(rules),
        enemies_(enemies),
        weapons_(weapons),
        tickSteps_(tickSteps),
        tickSoundSets_(tickSoundSets) {}
  NightMedia(const NightMedia&) = delete;
  NightMedia& operator=(const NightMedia&) = delete;

  // The capsule segments of `rig` (pairs whose bones it lacks are skipped).
  static std::vector<BodyCapsule> BodyCapsules(const anim::Skeleton& rig);
  // The sounds of the night's media load (LoadMedia's last step): the
  // gunshots with their acoustic sources, the handling sounds, the take
  // one, the voices, the siren, the countdown tick and the sound sets 3 to 32.
  void LoadSounds();

  // A variant of the numbered set (3 to 34) at `position` (none: unpositioned)
  // with `gainDb` more and its pitch scaled by `scale`; the playing id, 0
  // without game sound, for an empty set or an unknown number.
  PlayingId PlayRandomVariant(std::uint8_t soundSet, const glm::vec3* position, float gainDb, float scale);
  // A variant of `set` as above, without the record of the set's number.
  PlayingId PlayVariant(SoundSet& set, const glm::vec3* position, float gainDb, float scale);
  // The giant's steps (sets 11 and 12 at `at`), recorded in `enemySounds`
  // as set 0xFF; the numbered sets of PlayRandomVariant are recorded there
  // too.
  void PlayGiantSteps(const glm::vec3& at, float gainDb);
  // One media unpositioned (with `object` when given); the playing id, also
  // written to `outId`. Without an id asked for, the radio's ducking applies.
  PlayingId PlaySound2D(const survival_sounds::MediaPtr& media, GameObject object = nullptr,
                        PlayingId* outId = nullptr);
  // Plays the handling sound `name` of `handlingSounds` unpositioned
  // (PlaySound2D) and keeps the name in `handlingSoundsPlayed`, the trace of
  // what the weapons played last (cleared by the night's set-up, the oldest
  // dropped past its length); the hit marker the shot sets.
  void PlayHandlingSound(std::string_view name);
  // The weapons' swap sound: the handling sound "swap", counted.
  void PlaySwapSound();
  // A sound event of the game's banks, at `position` when given; 0 without
  // game sound or when it did not start.
  PlayingId PlayEvent(std::string_view eventName, const glm::vec3* position);
  // The held weapon's gunshot heard from `position` facing `forward` with
  // `right` to the right, rendered through the street's acoustics.
  void PlayShot(const glm::vec3& position, const glm::vec3& forward, const glm::vec3& right);
  // The siren, the clock's tolls (`count` strokes 18 m ahead of the view)
  // and a rise's sound, each counted among the cues.
  void PlaySiren();
  void ScheduleTolls(std::int32_t count);
  void PlayRiseSound(std::uint8_t kind, const glm::vec3& point);
  // The voice line `name` queued to start `delay` seconds from now; at most
  // two lines wait (the oldest goes). A name without a voice does nothing.
  void SayVoice(std::string_view name, float delay);
  // The tick's steps of the radio's voice queue and of the tolls; both
  // record their names in the tick's steps.
  void UpdateRadioVoice(float dt);
  void UpdateTolls(float dt);
  // The sound stream, apart from the night's so that sounds never change
  // the waves.
  float NextSoundRandom();
  // Stops a looping sound with a fade and clears its id (the director and
  // the progression stop theirs).
  void StopSound(PlayingId& playing, float fadeSeconds);
  // The house radio's line and noise stopped, its midnight clock ended.
  void StopHouseRadio();

 protected:
  // The voice queue emptied, the radio's voice stopped, the ducking ended
  // and the tolls still due dropped (the night's set-up and its stop).
  void SilenceRadio();

 private:
  Game& game_;
  NightRulesState& rules_;
  NightEnemiesState& enemies_;
  NightWeaponsState& weapons_;
  std::vector<std::string_view>& tickSteps_;
  std::vector<std::uint8_t>& tickSoundSets_;
};

}  // namespace hv::game
