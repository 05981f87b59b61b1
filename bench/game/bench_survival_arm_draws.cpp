// One view's first-person arms (AddArmDraws: the rig, the animator's inputs,
// the pose, the rig's correction and the draws) beside the player animator's
// own Pose of the same skeleton and inputs; read
// t(arm draws)/t(animator pose), at most 1.5. The synthetic player body of
// the test writers is the skeleton and its motions; every timed call checks
// that it posed and what it drew.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "core/log.h"
#include "game/animation/player_animator.h"
#include "game/session/game.h"
#include "game/stages/player_controller.h"
#include "game/survival/survival_night.h"
#include "render/scene/gpu_mesh.h"
#include "render/scene/scene_lighting.h"
#include "support/anim/file_writers.h"
#include "support/anim/player_body.h"
#include "support/vfs/fake_overrides.h"
#include "vfs/vfs.h"

namespace {

struct Bench {
  Bench() {
    hv::SetLogSilenced(true);
    auto files = std::make_shared<hv::test::FakeOverrides>();
    files->Set(hv::anim::kPlayerRigPath, hv::test::anim::WriteRig(hv::test::player::HumanoidRig()));
    files->Set(hv::anim::kPlayerModelPath, hv::test::player::HumanoidFmdl());
    files->Set(hv::anim::kPlayerMotionArchive, hv::test::anim::WriteMotionArchive(hv::test::player::FullMotionSet()));
    hv::Vfs motionFiles;
    motionFiles.SetOverrides(files);
    loaded = hv::anim::PlayerAnimator::LoadMotionSet(motionFiles);
    night.rightArmModel = &arms[0];
    night.leftArmModel = &arms[1];
    night.weapon = 1;
    owner.player->Warp(glm::vec3(0.0f), 0.0f);
    owner.player->eye = glm::vec3(0.0f, 1.6f, 0.0f);
    camera.position = owner.player->eye;
    item = glm::translate(glm::mat4(1.0f), glm::vec3(-0.1f, 1.45f, -0.4f));
    actions.supportWeight = 0.6f;
  }
  hv::Vfs vfs;
  hv::game::Game owner{vfs, nullptr};
  hv::game::SurvivalNight night{owner};
  std::array<hv::GpuMesh, 2> arms;
  hv::Camera camera;
  glm::mat4 item{1.0f};
  hv::game::SurvivalNight::ArmActions actions;
  bool loaded = false;
};

Bench& Shared() {
  static const std::unique_ptr<Bench> b = std::make_unique<Bench>();
  return *b;
}

// The animator's pose with what the arms hand it: both poles, both hands'
// finger poses, a left-hand target and the right hand's target.
void BM_AnimatorPose(benchmark::State& state) {
  Bench& b = Shared();
  if (!b.loaded) {
    state.SkipWithError("the player body did not load");
    return;
  }
  hv::anim::PlayerAnimator& animator = b.owner.player->walkAnimator;
  animator.armPoleHints[0] = {glm::vec3(0.6f, -1.0f, 0.0f), true};
  animator.armPoleHints[1] = {glm::vec3(-0.6f, -1.0f, 0.0f), true};
  animator.rightPoleHintWeight = 1.0f;
  animator.handPoses[0].set = animator.handPoses[1].set = true;
  const glm::mat4 body = b.owner.player->BodyTransform();
  const glm::mat4 target = glm::inverse(b.night.ArmRig(b.camera, glm::vec3(0.0f, 1.6f, 0.0f))) * b.item;
  const hv::anim::LightProvider left = [](const glm::mat4&, glm::mat4&) { return false; };
  std::vector<glm::mat4> palette;
  for (auto _ : state) {
    if (!animator.Pose(nullptr, palette, false, nullptr, &body, left, &target, 1.0f, 1.0f) || palette.empty()) {
      state.SkipWithError("no pose");
      return;
    }
    benchmark::DoNotOptimize(palette.data());
  }
  animator.armPoleHints[0] = animator.armPoleHints[1] = {};
  animator.rightPoleHintWeight = 0.0f;
  animator.handPoses[0].set = animator.handPoses[1].set = false;
}
BENCHMARK(BM_AnimatorPose)->Unit(benchmark::kMicrosecond);

void BM_AddArmDraws(benchmark::State& state) {
  Bench& b = Shared();
  if (!b.loaded) {
    state.SkipWithError("the player body did not load");
    return;
  }
  std::vector<hv::DrawItem> out;
  for (auto _ : state) {
    out.clear();
    b.night.AddArmDraws(out, b.camera, b.item, b.actions);
    if (out.size() != 2 || out[0].boneCount == 0 || out[1].bones != b.night.armDrawPalette.data()) {
      state.SkipWithError("the arms were not drawn");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_AddArmDraws)->Unit(benchmark::kMicrosecond);

}  // namespace
