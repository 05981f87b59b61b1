// AnimateGhostBones on a 200-bone skeleton with every bone the idle motion
// moves (a blink and talking on; with and without a twitch), beside copying
// the sitting pose into the current matrices (the motion's first step); read
// t(animate)/t(copy), at most 20. Every timed call checks its result.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "game/date/ghost_pose.h"

namespace {

struct Rig {
  std::vector<std::string> names;
  std::vector<std::int32_t> parents;
  std::vector<glm::vec3> bind;
  std::vector<glm::mat4> sitting;
  int head = -1;
};

Rig MakeRig() {
  Rig r;
  auto add = [&](std::string name, int parent, glm::vec3 at) {
    r.names.push_back(std::move(name));
    r.parents.push_back(parent);
    r.bind.push_back(at);
    return static_cast<int>(r.names.size()) - 1;
  };
  const int waist = add("SKL_000_WAIST", -1, {0, 1.0f, 0});
  const int spine = add("SKL_001_SPINE", waist, {0, 1.1f, 0});
  const int chest = add("SKL_002_CHEST", spine, {0, 1.3f, 0});
  const int neck = add("SKL_003_NECK", chest, {0, 1.5f, 0});
  r.head = add("SKL_004_HEAD", neck, {0, 1.6f, 0});
  const int left = add("SKL_010_LSHLD", chest, {0.1f, 1.45f, 0});
  const int right = add("SKL_020_RSHLD", chest, {-0.1f, 1.45f, 0});
  for (const char* face : {"SKL_405_EYE_TOP", "SKL_401_EYE_DOWN", "SKL_411_MOUTH_L", "SKL_410_MOUTH_R",
                           "SKL_408_MOUTH_DOWN_L", "SKL_409_MOUTH_DOWN_R", "SKL_407_MOUTH_TOP_L",
                           "SKL_406_MOUTH_TOP_R", "SKL_412_FACE", "SKL_413_FACE", "SKL_414_FACE", "SKL_415_FACE"}) {
    add(face, r.head, {0, 1.65f, 0.08f});
  }
  // The rest: arm and finger chains under the shoulders, leg chains under
  // the waist.
  int at = 0;
  while (r.names.size() < 200) {
    const int root = at % 3 == 0 ? left : at % 3 == 1 ? right : waist;
    int parent = root;
    for (int k = 0; k < 6 && r.names.size() < 200; ++k) {
      parent = add("SKL_" + std::to_string(500 + r.names.size()) + "_PART", parent,
                   r.bind[static_cast<std::size_t>(parent)] + glm::vec3(0.05f, -0.05f, 0.0f));
    }
    ++at;
  }
  r.sitting.assign(r.names.size(), glm::translate(glm::mat4(1.0f), {0.0f, -0.4f, 0.1f}));
  return r;
}

hv::game::GhostMotion Busy(float t, bool twitch) {
  hv::game::GhostMotion m;
  m.time = t;
  m.pose = {3.0f, 5.0f, -4.0f, 12.0f, 0.5f, 0.2f, 0.0f, 1.0f};
  // A twitch of 1.1 s counting down by the tick, again and again: its
  // jitter changes every 0.06 s.
  m.twitchTimer = twitch ? 1.1f - std::fmod(t, 1.1f) : 0.0f;
  m.twitchStrength = 0.9f;
  m.blinkTimer = 0.05f;
  m.talking = true;
  return m;
}

void BM_CopySittingPose(benchmark::State& state) {
  const Rig rig = MakeRig();
  std::vector<glm::mat4> out;
  for (auto _ : state) {
    out.assign(rig.sitting.begin(), rig.sitting.end());
    benchmark::DoNotOptimize(out.data());
    if (out.size() != 200 || out[199] != rig.sitting[199]) state.SkipWithError("the copy differs");
  }
}
BENCHMARK(BM_CopySittingPose);

void BM_AnimateGhost(benchmark::State& state) {
  const Rig rig = MakeRig();
  const hv::game::GhostSkeleton skeleton{rig.names, rig.parents, rig.bind};
  std::vector<glm::mat4> out;
  float t = 0.3f;
  const auto head = static_cast<std::size_t>(rig.head);
  for (auto _ : state) {
    hv::game::AnimateGhostBones(rig.sitting, skeleton, Busy(t, state.range(0) != 0), out);
    benchmark::DoNotOptimize(out.data());
    if (out.size() != 200 || out[head] == rig.sitting[head] || !std::isfinite(out[head][3].y)) {
      state.SkipWithError("the head did not move");
    }
    t += 0.016f;
  }
}
// 0: a tick with a blink and talking; 1: the same during a twitch.
BENCHMARK(BM_AnimateGhost)->Arg(0)->Arg(1);

}  // namespace
