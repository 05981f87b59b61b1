// The museum's music and voice player, held for the museum pages of the PC
// settings: the exhibit it holds, its playing id and whether it is paused.
// Least form until the museum's music lands: nothing starts a track, so the
// player only ever stops; Stop fades out what plays and forgets the exhibit.
// Main thread only.
#pragma once

#include "core/log.h"
#include "game/audio_interface/game_audio.h"
#include "game/extras/archive_keys.h"

namespace hv::game {

class MuseumMusic {
 public:
  explicit MuseumMusic(int sampleRate = 48000) : sampleRate(sampleRate) {}

  // Stops what plays with a 0.05 s fade (through `sound` when there is one)
  // and forgets the exhibit; logs "museum: {} stops" when it held one.
  void Stop(GameAudio* sound) {
    if (sound != nullptr && playing != 0) sound->StopPlaying(playing, 0.05f);
    if (entry != nullptr) LogInfo("museum: {} stops", entry->id);
    entry = nullptr;
    playing = 0;
    paused = false;
  }
  // A track is loaded, has a playing id and is not paused.
  bool Playing() const { return entry != nullptr && playing != 0 && !paused; }

  const ArchiveEntry* entry = nullptr;
  PlayingId playing = 0;
  bool paused = false;
  bool loop = false;
  int sampleRate;
};

}  // namespace hv::game
