// Fuzz target: survival/body_clips.json read as the side-step clip. The input
// is written to a scratch file, loaded, and the file removed again at once
// (libFuzzer's ends skip exit handlers); a clip that loads holds frames x 9
// positions and rotations per side, and frames 0 and 1 of each side and bone
// sample within them. The clip reader looks its bones up in the shared motion
// set's skeleton, so a bare skeleton with those bones is bound once first.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "game/animation/player_animator.h"
#include "support/anim/side_step_skeleton.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool bound = hv::test::anim::BindSideStepSkeleton();
  if (!bound) __builtin_trap();
  static const fs::path file = fs::temp_directory_path() / ("hv-side-step-fuzz-" + std::to_string(getpid()) + ".json");
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) __builtin_trap();
  }
  hv::anim::PlayerAnimator::LoadSideStepClip(file);
  std::error_code removeError;
  fs::remove(file, removeError);
  const hv::anim::SideStepClip& clip = hv::anim::PlayerMotionSet::Shared().sideStep;
  if (clip.frames > 0) {
    if (clip.frames < 2 || !(clip.distance > 0.0f)) __builtin_trap();
    const std::size_t entries = static_cast<std::size_t>(clip.frames) * 9;
    for (int side = 0; side < 2; ++side) {
      if (clip.positions[side].size() != entries || clip.rotations[side].size() != entries) __builtin_trap();
    }
    for (int j = 0; j < 9; ++j) {
      if (clip.bones[j] < 0) __builtin_trap();
    }
    const hv::anim::PlayerAnimator animator;
    float sink = 0.0f;
    for (int side = 0; side < 2; ++side)
      for (int slot = 0; slot < 9; ++slot)
        for (const float t : {0.0f, 0.5f, 1.0f}) sink += animator.SampleSideStepBone(0, 1, side, t, slot)[3][0];
    static volatile float keep;
    keep = sink;
  }
  return 0;
}
