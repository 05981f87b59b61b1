// Sound captions, an accessibility feature: while the caption setting is on,
// every posted sound event reaches SoundCaptions::Post with the place it
// plays at; the events of the caption table show a short bracketed caption
// (its text key's text, looked up with hv::Localize by the game UI), at most
// three at a time, each with a side hint from its place, a fade over its last
// half second and a short controller rumble.
//
// Rows sharing a key refresh the caption on screen instead of adding one.
// With three shown, a new caption replaces the first one of the lowest
// priority when its own priority is at least as high, and is dropped
// otherwise.
//
// Threads: owned by the game session; one thread posts, updates and reads.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <glm/vec3.hpp>

// Where a sound plays (SoundPlace), shared with the subtitles.
#include "ui/subtitles/sound_place.h"

namespace hv::game {

// Direction of a caption's side hint.
inline constexpr std::uint8_t kCaptionNoSide = 0;
inline constexpr std::uint8_t kCaptionAhead = 1;
inline constexpr std::uint8_t kCaptionLeft = 2;
inline constexpr std::uint8_t kCaptionRight = 3;
inline constexpr std::uint8_t kCaptionBehind = 4;

class SoundCaptions {
 public:
  // One row of the constant caption table (one per event).
  struct Caption {
    std::uint32_t eventId;  // named events: hv::audio::HashName32 of the name
    const char* eventName;  // null for events posted by a fixed id; log only
    const char* key;        // text key of the caption
    bool hasPlace;          // shows a side hint from the sound's place
    float duration;         // seconds on screen
    std::uint8_t rumble;    // 0 none, 1 light, 2 strong
    std::uint8_t priority;  // 0..2; higher keeps its place
  };

  // One caption on screen.
  struct Shown {
    const Caption* caption = nullptr;
    SoundPlace place;
    std::uint8_t direction = kCaptionNoSide;
    float elapsed = 0.0f;
  };

  static constexpr std::size_t kMaxShown = 3;

  // Switching on reads HV_LOG_SOUND_POSTS (any value turns on a log line per
  // post); switching off clears the captions and the rumble. Nothing when the
  // value does not change.
  void SetEnabled(bool on);
  bool Enabled() const { return enabled_; }
  // Empties the shown captions and stops the rumble.
  void Clear();
  // A posted sound event: shows, refreshes or ignores its caption.
  void Post(std::uint32_t eventId, SoundPlace place);
  // Ages the captions by `seconds`, drops those past their duration and sets
  // each one's side from the listener.
  void Update(float seconds, glm::vec3 listener, glm::vec3 forward);
  // The caption's opacity: 1 until half a second before its end, then down
  // to 0.
  static float Opacity(const Shown& shown);
  // The two motor strengths (first, second) of this frame's rumble pulse;
  // the pulse runs down by `seconds`.
  std::array<std::uint8_t, 2> Rumble(float seconds);

  // The next post of this id is swallowed (also while off), then it clears.
  std::uint32_t skipOnceId = 0;

  const std::vector<Shown>& ShownCaptions() const { return shown_; }
  bool Trace() const { return trace_; }

 private:
  bool enabled_ = false;
  bool trace_ = false;
  std::vector<Shown> shown_;  // oldest first
  float rumbleTimer_ = 0.0f;
  float rumbleStrength_ = 0.0f;
};

// The whole caption table, 59 rows.
std::span<const SoundCaptions::Caption> CaptionTable();
// The row of an event id, or null.
const SoundCaptions::Caption* CaptionFor(std::uint32_t eventId);
// The side of `place` seen from the listener in the horizontal plane (x, z):
// none under 1 m or without a horizontal forward; ahead or behind within
// about 45 degrees (cosine 0.7071 and beyond); else right or left.
std::uint8_t CaptionDirection(glm::vec3 listener, glm::vec3 forward, SoundPlace place);

}  // namespace hv::game
