// The motion layer of a player body: one clip at a time, cross-faded from
// the values current when the clip changed, with the directional walk blend
// while walking, and the advance that reports root travel and foot events.
#include <algorithm>
#include <cmath>

#include "core/math/quat_math.h"
#include "game/animation/player_animator.h"

namespace hv::anim {
namespace {

// Calls `pass` for each time an event at frame e falls in the window
// (t0, t1]; frame 0 also passes when `zeroStart` (the step begins a clip
// started at 0, not a loop that wrapped to 0).
template <typename Pass>
void ScanWindow(float e, float t0, float t1, float frames, bool looping, bool zeroStart, Pass&& pass) {
  // Without a loop, or with a length that is zero or NaN, the event exists once; the repeating
  // scan below needs a positive step.
  if (!looping || !(frames > 0.0f)) {
    if ((t0 < e && e <= t1) || (zeroStart && e == 0.0f)) pass();
    return;
  }
  // The event repeats every `frames` on the unwrapped time line: with 30 frames, an event at 2 and
  // the window (28, 33], v = 2 fails, v = 32 passes and v = 62 ends the loop.
  for (float v = e; v <= t1; v += frames) {
    if (t0 < v || (zeroStart && v == 0.0f)) pass();
    if (v + frames <= v) break;  // beyond float precision the time no longer moves
  }
}

}  // namespace

// Start clips sit at 5..8 and stop clips at 9..12, so for those kinds slot_ holds a direction
// 0..3; for loops it is the table index itself. Null also covers a set that failed to load.
const MotionClip* PlayerAnimator::CurrentClip() const {
  const PlayerMotionSet& set = PlayerMotionSet::Shared();
  if (!set.usable) return nullptr;
  int index = slot_;
  if (kind_ == ClipKind::kStop) index = 9 + slot_;
  if (kind_ == ClipKind::kStart) index = 5 + slot_;
  if (index < 0 || index >= kClipSlotCount) return nullptr;
  return &set.clips[static_cast<std::size_t>(index)];
}

void PlayerAnimator::ResetMotion(int slot) {
  kind_ = ClipKind::kLoop;
  slot_ = slot;
  time_ = 0.0f;
  atClipStart_ = true;
  fadeWeight_ = 1.0f;
  evaluated_ = false;
  fadeSource_.values.clear();
  jacket_.Reset();  // the jacket and the simulation restart with it
  sim_.resetPending = true;
}

void PlayerAnimator::StartClip(ClipKind kind, int slot) {
  // The old clip is evaluated before kind_, slot_ and time_ change, so the fade starts from the
  // pose of its latest time. A fade still running is included, so interrupting one does not jump.
  EvaluateMotion();
  fadeSource_ = values_;
  kind_ = kind;
  slot_ = slot;
  time_ = 0.0f;
  atClipStart_ = true;
  fadeWeight_ = 0.0f;
  evaluated_ = false;
  previousWalkFrame_ = -1.0f;
}

float PlayerAnimator::GaitPhase() const {
  const MotionClip* clip = CurrentClip();
  if (!clip || !(clip->frames > 0.0f)) return 0.0f;
  // Phase 0 is the first right-foot contact, and floor brings negatives into range: time 3,
  // contact 6 and 30 frames give -0.1, hence 0.9.
  const float p = (time_ - FirstRightFootContact(*clip)) / clip->frames;
  return p - std::floor(p);
}

void PlayerAnimator::ChangeWalkSlot(int slot) {
  // The phase must be read while slot_ still names the old clip; the new clip then continues at
  // the same point of the step, without starting a fade.
  const float phase = GaitPhase();
  slot_ = slot;
  if (slot >= 0 && slot < kClipSlotCount) time_ = PlayerMotionSet::Shared().clips[static_cast<std::size_t>(slot)].TimeAtPhase(phase);
  evaluated_ = false;
}

void PlayerAnimator::Advance(MotionStep& out, float frames, float tickFrames, bool keepLastFoot) {
  elapsed_ += tickFrames / kTickRate;
  out.travel = 0.0f;
  out.offset = glm::vec2(0.0f);
  out.footsteps = 0;
  out.soundEvents.clear();
  const MotionClip* clip = CurrentClip();
  // A step that returns here leaves time, fade and a pending frame 0 event untouched, but the
  // outputs are already zeroed and the clock has moved on.
  if (!clip || !clip->Valid() || !(frames > 0.0f) || !std::isfinite(frames)) return;
  const float t0 = time_;
  float t1 = t0 + frames;
  // Start and stop clips hold at their last frame, where further steps have t0 == t1 and report no
  // travel or events.
  if (kind_ != ClipKind::kLoop) t1 = std::min(t1, clip->frames);
  out.travel = clip->DistanceAt(t1) - clip->DistanceAt(t0);
  out.offset = clip->OffsetAt(t1) - clip->OffsetAt(t0);
  const bool looping = kind_ == ClipKind::kLoop;
  // A loop step ending on a whole cycle passes frame 0 as frame F and wraps
  // to 0; only a clip's real start lets the next step pass frame 0 again.
  const bool zeroStart = atClipStart_ && t0 == 0.0f && t1 > 0.0f;
  PlayerMotionSet& set = PlayerMotionSet::Shared();
  for (const FootGroundEvent& e : clip->footGround)
    ScanWindow(e.frame, t0, t1, clip->frames, looping, zeroStart, [&] {
      ++out.footsteps;
      if (!keepLastFoot) set.lastGroundedFootIsLeft = e.left;
    });
  for (const FootSoundEvent& e : clip->footSounds)
    ScanWindow(e.frame, t0, t1, clip->frames, looping, zeroStart, [&] { out.soundEvents.push_back(e.code); });
  // Wrapped only after the travel and event scans, which need t1 to run past the clip's end.
  if (looping) t1 = std::fmod(t1, clip->frames);
  time_ = t1;
  atClipStart_ = false;
  // The fade lasts 8 ticks, or 16 while running, and counts tickFrames rather than the clip's own
  // step.
  fadeWeight_ = std::min(1.0f, fadeWeight_ + tickFrames / (runAmount > 0.0f ? 16.0f : 8.0f));
  evaluated_ = false;
}

void PlayerAnimator::SampleInto(const MotionClip& clip, float time, bool loop, RigValuesAndPose& out) {
  const PlayerMotionSet& set = PlayerMotionSet::Shared();
  set.rig.Sample(*clip.motion, time, out.values, loop);
  set.rig.Evaluate(set.binding, set.skeleton, out.values, out.pose, builder_);
  set.rig.RelativeToParentPose(set.binding, set.skeleton, out.pose, out.values);
}

void PlayerAnimator::EvaluateMotion() {
  if (evaluated_) return;
  // Set before the early return, so a missing clip leaves the previous values and pose in place
  // until something clears the flag.
  evaluated_ = true;
  const PlayerMotionSet& set = PlayerMotionSet::Shared();
  const MotionClip* clip = CurrentClip();
  if (!clip || !set.skeletonLoaded || !clip->motion) return;
  if (moving && kind_ == ClipKind::kLoop && slot_ != kStandSlot) {
    BlendWalkDirections();
  } else {
    set.rig.Sample(*clip->motion, time_, values_, kind_ == ClipKind::kLoop);
    set.rig.Evaluate(set.binding, set.skeleton, values_, pose_, builder_);
    set.rig.RelativeToParentPose(set.binding, set.skeleton, pose_, values_);
  }
  if (fadeWeight_ < 1.0f && !fadeSource_.values.empty()) {
    const float w = fadeWeight_;
    // While running the weight is eased, so 0.25 becomes 0.156; otherwise the fade is linear.
    const float f = runAmount > 0.0f ? (3.0f - 2.0f * w) * w * w : w;
    set.rig.Blend(fadeSource_, values_, f, values_);
    set.rig.Evaluate(set.binding, set.skeleton, values_, pose_, builder_);
  }
  const std::size_t head = static_cast<std::size_t>(set.headBone);
  if (set.headBone >= 0 && head < pose_.translations.size() && head < pose_.rotations.size()) {
    headPosition_ = pose_.translations[head];
    headRotation_ = pose_.rotations[head];
  }
}

void PlayerAnimator::BlendWalkDirections() {
  const PlayerMotionSet& set = PlayerMotionSet::Shared();
  const glm::vec2 m = moveInput;
  // The walk share a is split between the axes by their magnitudes and the stand pose gets the
  // rest: input (0.3, 0.4) gives a = 0.5, wx = 0.214, wz = 0.286 and ws = 0.5.
  const float a = std::min(1.0f, glm::length(m));
  const float s = std::fabs(m.x) + std::fabs(m.y);
  float wx = 0.0f, wz = 0.0f;
  if (s > 0.0001f) {
    wx = std::fabs(m.x) * a / s;
    wz = std::fabs(m.y) * a / s;
  }
  const float ws = 1.0f - a;
  const float phase = GaitPhase();
  float total = 0.0f;
  const auto add = [&](const MotionClip& clip, float time, float weight) {
    if (!clip.motion) return;
    SampleInto(clip, time, true, scratch_);
    if (total > 0.0f) {
      // Blending by weight / total keeps a running weighted average: after a first clip of 0.286,
      // a weight of 0.214 enters as 0.214 / 0.5 = 0.43 and the stand's 0.5 as 0.5 / 1.
      total += weight;
      set.rig.Blend(values_, scratch_.values, weight / total, values_);
    } else {
      values_ = scratch_.values;
      total = weight;
    }
  };
  if (wz >= 0.001f) {
    const MotionClip& c = set.clips[m.y >= 0.0f ? 0 : 2];
    add(c, c.TimeAtPhase(phase), wz);
  }
  if (wx >= 0.001f) {
    const MotionClip& c = set.clips[m.x >= 0.0f ? 3 : 1];
    add(c, c.TimeAtPhase(phase), wx);
  }
  if (ws >= 0.001f) add(set.clips[kStandSlot], 0.0f, ws);
  set.rig.Evaluate(set.binding, set.skeleton, values_, pose_, builder_);
}

void PlayerAnimator::HeadMotionPosition(glm::vec3& out) {
  EvaluateMotion();
  out = headPosition_;
}

void PlayerAnimator::HeadMotionRotation(glm::quat& out) {
  EvaluateMotion();
  out = headRotation_;
}

}  // namespace hv::anim
