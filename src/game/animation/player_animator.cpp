/*
 * Plays one clip at a time from a table of 3 modes by 5 clips and reports what each step covers.
 * The state shared by the methods is mode, clip and clipTime: ResetMotion and StartClip set them,
 * ChangeWalkSlot swaps the clip at the same relative time, and Advance moves clipTime and returns
 * distance, root movement, footsteps and events. Mode 0 loops; other modes stop at the clip's end.
 */
#include "game/animation/player_animator.h"

#include <algorithm>
#include <cmath>

namespace hv::anim {

namespace {
int Valid(int value, int count) { return value < 0 || value >= count ? 0 : value; }
}  // namespace

const MotionClip& PlayerAnimator::Clip() const { return motions.clips[Valid(mode, 3)][Valid(clip, 5)]; }

void PlayerAnimator::ResetMotion(int slot) {
  mode = 0;
  clip = slot;
  clipTime = 0.0f;
}

void PlayerAnimator::StartClip(int kind, int slot) {
  mode = kind;
  clip = slot;
  clipTime = 0.0f;
}

void PlayerAnimator::ChangeWalkSlot(int slot) {
  const float from = std::max(Clip().frames, 1e-6f);
  const float phase = clipTime / from;
  clip = slot;
  clipTime = phase * Clip().frames;
}

MotionStep PlayerAnimator::Advance(float frames, float clockFrames, bool withEvents) {
  MotionStep step;
  clock += clockFrames;
  if (!motions.loaded || !(frames > 0.0f)) return step;
  const MotionClip& c = Clip();
  const float length = std::max(c.frames, 1e-6f);
  const float begin = clipTime;
  float end = clipTime + frames;
  if (mode != 0) end = std::min(end, length);
  const float advanced = std::max(end - begin, 0.0f);
  step.distance = advanced * c.distancePerFrame;
  step.root = c.rootPerFrame * advanced;
  // Marks crossed in [begin, end), over every loop the advance wraps through.
  const auto crossed = [&](float frame) {
    // With length 30, a step from 25 to 72 meets a mark at 10 first at 40 and again at 70:
    // floor(32 / 30) + 1 = 2.
    const float first = frame >= begin ? frame : frame + length;
    return first < end ? static_cast<int>(std::floor((end - first) / length)) + 1 : 0;
  };
  for (const float frame : c.footstepFrames) step.footsteps += crossed(frame);
  if (withEvents)
    for (const auto& [frame, record] : c.events)
      for (int i = crossed(frame); i > 0; --i) step.events.push_back(record);
  clipTime = mode == 0 ? std::fmod(end, length) : end;
  return step;
}

}  // namespace hv::anim
