// The night's sounds: the media loaded once per night object, the sound
// sets, the gunshots' acoustic sources, the voice queue, the tolls and the
// looping sounds the night owns. Owned by SurvivalNight (one of its parts);
// survival_media.cpp loads and plays it, the tick's steps ask it to play.
//
// Threads: main thread only (the game's tick and frame); no locks.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "formats/model/submesh_mask.h"
#include "game/audio_interface/game_audio.h"
#include "game/survival/sounds/shot_acoustics.h"
#include "game/survival/sounds/survival_sounds.h"
#include "game/survival/survival_media.h"

namespace hv::game {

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
    float due = 0.0f;  // night clock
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

}  // namespace hv::game
