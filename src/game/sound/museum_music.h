// The museum's music player: an Archive music entry (a media of the loaded
// banks, "media:{id}", or a streamed music file, "stream:{path}") played
// from any second, paused, resumed, sought, looped and stopped, with its
// position shown by the PC settings pages.
//
// A track plays through the game sound as an endless generated media whose
// reader (TrackReader) cuts the media at the entry's playable end, loops back
// to its loop start while looping is on, and publishes its position. Every
// start makes a new generated media, a new state and a new playing id; a
// paused track has no sound in the sound system.
//
// The player runs on the main thread; the reader runs on the mixer thread.
// They share only State, whose three fields are atomic; the media and the
// state are held by shared pointers, so a reader keeps them alive after the
// player moved on.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "audio/media/media.h"
#include "game/audio_interface/game_audio.h"
#include "game/extras/archive_keys.h"

namespace hv {
class Vfs;
}

namespace hv::game {

class GameSound;

class MuseumMusic {
 public:
  struct State {
    std::atomic<std::uint64_t> position{0};  // absolute frame in the media
    std::atomic<bool> loop{false};
    std::atomic<bool> ended{false};
  };

  // Plays `entry` (which must outlive the track) from `startSeconds`; the
  // track held before stops. False, idle, when it has no media or the sound
  // system refuses it.
  bool Play(const Vfs& vfs, GameSound& sound, const ArchiveEntry& entry, double startSeconds);
  // Stops what plays (through `sound` when there is one) and forgets the
  // track; the loop setting stays.
  void Stop(GameSound* sound);
  void Pause(GameSound& sound);
  bool Resume(GameSound& sound);
  void Seek(GameSound& sound, double seconds);
  void SetLoop(bool on);
  // Once per frame; true in the call in which the track ended.
  bool Update(GameSound& sound);
  // Seconds of the playable part, and seconds played; 0 when idle.
  double Duration() const;
  double Position() const;
  // A track is held, has a playing id and is not paused.
  bool Playing() const { return entry != nullptr && playingId != 0 && !paused; }

  // The media of a sound source, possibly empty.
  static SharedMedia ResolveTrackMedia(const Vfs& vfs, GameSound& sound, std::string_view source);

  const ArchiveEntry* entry = nullptr;
  SharedMedia media;
  std::shared_ptr<State> state;
  PlayingId playingId = 0;
  bool paused = false;
  bool loop = false;
  std::uint32_t sampleRate = 0;
  std::uint64_t endFrame = 0;
  std::uint64_t loopStartFrame = 0;
  std::uint64_t pausedFrame = 0;
  double lastPosition = 0.0;

 private:
  bool Start(GameSound& sound, std::uint64_t startFrame);
};

// Reads a media from `origin` up to `end`, then goes back to `loopStart`
// while the state's loop flag is on (and the loop start lies before the
// end), else sets the state's ended flag and delivers no more. A media that
// runs dry early lowers the end to where it stopped. Mixer thread.
class TrackReader final : public audio::MediaReader {
 public:
  TrackReader(std::unique_ptr<audio::MediaReader> inner, std::uint32_t channels, std::uint64_t origin,
              std::uint64_t end, std::uint64_t loopStart, std::shared_ptr<MuseumMusic::State> state);
  std::uint32_t Read(float* out, std::uint32_t frames) override;
  // `frame` counts from the origin; a target at or past the end wraps into
  // the loop while looping, and is limited to the end.
  bool Seek(std::uint64_t frame) override;
  // Frames since the origin (0 before it).
  std::uint64_t Position() const override;

  std::uint64_t EndFrame() const { return end_; }
  std::uint64_t CurrentFrame() const { return current_; }

 private:
  std::unique_ptr<audio::MediaReader> inner_;
  std::uint32_t channels_;
  std::uint64_t origin_;
  std::uint64_t end_;
  std::uint64_t loopStart_;
  std::uint64_t current_;
  std::shared_ptr<MuseumMusic::State> state_;
};

}  // namespace hv::game
