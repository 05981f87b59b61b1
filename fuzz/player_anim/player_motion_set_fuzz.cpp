// Fuzz target: a motion archive classified into the player's clip slots,
// with each clip's root travel and foot event tables, then advanced through
// every slot and kind.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/animation/player_animator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hv::anim::PlayerMotionSet& set = hv::anim::PlayerMotionSet::Shared();
  set.Clear();
  if (!set.archive.Load(std::vector<std::uint8_t>(data, data + size))) return 0;
  set.FillClips("fuzz");
  // Without a skeleton the set is never usable; advance the clips anyway.
  set.usable = true;
  float sink = 0.0f;
  hv::anim::PlayerAnimator a;
  for (int slot = 0; slot < 5; ++slot)
    for (const auto kind : {hv::anim::ClipKind::kLoop, hv::anim::ClipKind::kStart, hv::anim::ClipKind::kStop}) {
      if (slot == 4 && kind != hv::anim::ClipKind::kLoop) continue;
      a.ResetMotion(slot);
      a.StartClip(kind, slot);
      hv::anim::MotionStep step;
      for (const float delta : {0.0f, 0.5f, 7.0f, 1000.0f}) {
        a.Advance(step, delta, 1.0f, false);
        sink += step.travel + static_cast<float>(step.footsteps + step.soundEvents.size()) + a.GaitPhase();
      }
      if (kind == hv::anim::ClipKind::kLoop && slot < 4) a.ChangeWalkSlot((slot + 1) & 3);
    }
  set.Clear();
  volatile float keep = sink;
  (void)keep;
  return 0;
}
