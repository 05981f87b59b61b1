// The part of the game's sound front end that answers without leaving its own
// object: whether an event id is playing, the look-up of a media id, and the
// caption callback. The rest of the front end (posting, stage sounds, the
// listener, the per-tick update) derives from this class.
//
// The game-side sound layer is reached through the three operations below;
// until the sound system has started, the queries answer false and empty,
// while a caption callback still reaches the layer.
#pragma once

#include "game/audio_interface/game_audio.h"

namespace hv::game {

// What the game sound asks of its game-side sound layer for these answers.
class GameSoundLayer {
 public:
  virtual ~GameSoundLayer() = default;
  // True while the engine counts at least one playing instance of the event.
  virtual bool IsEventIdPlaying(std::uint32_t eventId) = 0;
  // A new share of the media with that id in the loaded sound package, or empty.
  virtual SharedMedia FindMedia(std::uint32_t mediaId) = 0;
  // Replaces the stored caption callback under the layer's lock.
  virtual void SetCaptionCallback(CaptionCallback callback) = 0;
};

class GameSound : public GameAudio {
 public:
  // `layer` outlives the object.
  explicit GameSound(GameSoundLayer& layer) : layer_(layer) {}

  bool IsEventIdPlaying(std::uint32_t eventId) override { return started_ && layer_.IsEventIdPlaying(eventId); }
  SharedMedia FindMedia(std::uint32_t mediaId) override { return started_ ? layer_.FindMedia(mediaId) : SharedMedia(); }
  void SetCaptionCallback(CaptionCallback callback) override { layer_.SetCaptionCallback(std::move(callback)); }

  bool Started() const { return started_; }

 protected:
  // Set once the sound system runs; cleared when it is shut down.
  void SetStarted(bool started) { started_ = started; }
  GameSoundLayer& Layer() { return layer_; }

 private:
  GameSoundLayer& layer_;
  bool started_ = false;
};

}  // namespace hv::game
