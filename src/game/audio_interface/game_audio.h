// The interface through which the game session, the UI, the scripts and the
// extra modes trigger sound, and what it does itself for the operations an
// implementation leaves out.
//
// Six operations have no default and must be implemented: PostEvent,
// PostEventId, IsEventPlaying, IsPlaying, SetListener and Update. Every other
// operation has a well-defined default: one that returns a playing id returns
// 0 (nothing played), a yes/no answer is false, a media look-up is empty, a
// command does nothing. Arguments that own a resource (byte vectors, value
// lists, shared media, the caption callback) are released by the default
// before it returns, so a caller can hand them over without knowing which
// implementation it holds. The two channel posts fall back to the ordinary
// posts.
//
// A sound's place is given as a game object: a pointer to the position that
// the sound follows, or null for a sound without a position (game object 0).
#pragma once

#include <cstdint>
#include <functional>
#include <glm/vec3.hpp>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace hv::audio {
class Media;  // decoded sound data of the sound package
}  // namespace hv::audio

namespace hv::game {

class Stage;

using Vec3 = glm::vec3;

// Where a sound plays: null plays it without a position.
using GameObject = const Vec3*;

// Playing id of one playing instance of a sound event; 0 means nothing played.
using PlayingId = std::uint32_t;

// Called for every posted event with its id and, when it has one, its position.
using CaptionCallback = std::function<void(std::uint32_t eventId, std::optional<Vec3> position)>;

using SharedMedia = std::shared_ptr<const audio::Media>;

class GameAudio {
 public:
  virtual ~GameAudio() = default;

  virtual PlayingId PostEvent(std::string_view eventName, GameObject object) = 0;
  virtual PlayingId PostEventId(std::uint32_t eventId, GameObject object) = 0;
  virtual bool IsEventPlaying(std::string_view eventName) = 0;
  virtual bool IsPlaying(PlayingId playing) = 0;
  virtual bool IsEventIdPlaying(std::uint32_t eventId);
  virtual void SetListener(const Vec3& position, const Vec3& front, const Vec3& up) = 0;
  virtual void Update(double elapsedSeconds) = 0;
  virtual void LoadStageSounds(const Stage& stage);
  virtual void UnloadStageSounds(const Stage& stage);
  // `foot`: 0 the left foot, 1 the right one.
  virtual void Footstep(int foot, GameObject object);
  // A motion event's sound; `motionKey` names the motion event that sounds.
  virtual void AnimEvent(std::string_view eventName, std::uint64_t motionKey, GameObject object);
  virtual void StopAll();
  virtual void Reset();
  virtual PlayingId PlayWav(std::vector<std::uint8_t> soundFile, GameObject object);
  virtual PlayingId PlayWavAs(std::vector<std::uint8_t> soundFile, std::string_view donorEvent,
                                       GameObject object);
  virtual PlayingId PlayMedia(SharedMedia media, GameObject object);
  virtual PlayingId PlayMediaAs(SharedMedia media, std::uint32_t donorEventId, GameObject object);
  virtual SharedMedia FindMedia(std::uint32_t mediaId);
  virtual PlayingId PostEventWithMedia(std::string_view eventName, std::vector<std::uint32_t> values, GameObject object);
  virtual void SeekPlaying(PlayingId playing, float seconds);
  virtual void StopPlaying(PlayingId playing, float fadeSeconds);
  virtual void SetState(std::string_view stateGroup, std::string_view state);
  virtual void SetRtpc(std::string_view parameter, float value);
  // The eight emitter channels (0 to 7) of the gimmicks, each a game object
  // of its own; the game voices its ghost on channel 1. The default posts
  // ordinarily and places nothing.
  virtual PlayingId PostEventOnChannel(std::uint32_t channel, std::string_view eventName, GameObject object);
  virtual PlayingId PostEventIdOnChannel(std::uint32_t channel, std::uint32_t eventId, GameObject object);
  virtual void SetChannelPosition(std::uint32_t channel, GameObject object);
  virtual void SetCaptionCallback(CaptionCallback callback);
  // The sample frames (48000 per second) the audio output has rendered, or
  // none when no sound system runs; the cutscene player's audio clock.
  virtual std::optional<std::uint64_t> OutputFramesPlayed();
};

}  // namespace hv::game
