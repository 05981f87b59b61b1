// Plays UI animations on one placed UI model: keeps the playing animations
// with their elapsed time, speed, loop and hold state, and writes the values
// of the current frame into the node overrides of an instance.
//
// Starting an animation replaces every playing animation that it covers: one
// whose channels (group key, track key) all belong to the new animation too.
// Frames run at 60 per second times the entry's speed; a looping entry wraps
// at the animation's frame count, any other stops there (and stays in the
// list). The player does not own the animations; they must outlive their
// entries. One player is used from one thread.
#pragma once

#include <cstdint>
#include <vector>

#include <glm/vec4.hpp>

#include "formats/ui/uia.h"
#include "formats/ui/uif_instance.h"

namespace hv::ui {

class UiaPlayer {
 public:
  struct Entry {
    const UiaAnimation* animation = nullptr;
    float elapsed = 0.0f;  // seconds; a looping entry's stays within one period
    float speed = 1.0f;
    bool loop = false;
    bool held = false;
    float holdFrame = 0.0f;
  };

  // Starts `animation` from its beginning after removing its own entries and
  // those it covers. Nothing for null.
  void Play(const UiaAnimation* animation, float speed, bool loop);
  // Freezes the animation at `frame`: its first entry when it has one (speed
  // and elapsed time kept), else a new held entry replacing those it covers.
  // Nothing for null.
  void Hold(const UiaAnimation* animation, float frame);
  // Removes every entry of the animation.
  void Stop(const UiaAnimation* animation);
  // Removes every entry.
  void Clear() { entries_.clear(); }
  // Adds the seconds to every entry that is not held. A looping entry with a
  // positive speed then wraps its time by its period (frame count / (60 x
  // speed)), which keeps its frame and keeps its steps exact however long it
  // runs.
  void Advance(float seconds);

  // False without an entry or when the first entry is held; true when it
  // loops; otherwise while its frame has not reached the frame count.
  bool IsPlaying(const UiaAnimation* animation) const;
  bool AnyPlaying() const;
  // The frame of the animation's first entry while it plays, else -1.
  float CurrentFrame(const UiaAnimation* animation) const;

  // Writes every entry's values at its current frame into the instance's
  // overrides, entries in start order (the one started last wins). Nothing
  // when the instance has no model.
  void Apply(UifInstanceBase& instance);

  const std::vector<Entry>& Entries() const { return entries_; }

 private:
  static float FrameOf(const Entry& entry);
  const Entry* FirstEntry(const UiaAnimation* animation) const;
  // Removes the entries whose animation `by` covers (and those of `by`).
  void RemoveCovered(const UiaAnimation* by);

  std::vector<Entry> entries_;
  std::vector<glm::vec4> samples_;  // per-track values of one group, reused
};

}  // namespace hv::ui
