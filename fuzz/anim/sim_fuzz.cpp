// Fuzz target: rig simulation (.sim) files, and what a model does with one:
// set-up against a small skeleton whose bone names the rig's bodies use,
// and steps of several lengths with a moving model, a reset and wind.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "formats/sim/sim_rig.h"
#include "game/sim/sim_rigid.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hv::anim::SimRig rig;
  std::string error;
  if (!hv::anim::ReadSimRig(rig, "fuzz.sim", std::span<const std::uint8_t>(data, size), &error)) return 0;

  // One bone per body name, chained in body order, plus a loose one.
  hv::anim::Skeleton skeleton;
  for (const hv::anim::SimBody& b : rig.bodies) {
    if (b.boneName.empty() || skeleton.FindBone(b.boneName) >= 0 || skeleton.names.size() >= 256) continue;
    skeleton.parents.push_back(static_cast<std::int16_t>(skeleton.names.size()) - 1);
    skeleton.names.push_back(b.boneName);
  }
  skeleton.names.push_back("LOOSE");
  skeleton.parents.push_back(-1);
  std::vector<glm::mat4> bones;
  for (std::size_t i = 0; i < skeleton.names.size(); ++i) {
    skeleton.bindPositions.push_back(glm::vec3(0.0f, -0.1f * static_cast<float>(i), 0.0f));
    skeleton.bindOffsets.push_back(glm::vec3(0.0f, i == 0 ? 0.0f : -0.1f, 0.0f));
    bones.push_back(glm::translate(glm::mat4(1.0f), skeleton.bindPositions.back()));
  }

  hv::anim::SimRigid sim;
  sim.delay = hv::anim::kSimTwoFrameDelay;
  const float steps[] = {1.0f / 60, 1.0f / 30, 0.025f, 0.1f, 1e-7f, -1.0f, 1.0f / 60};
  float sink = 0.0f;
  for (int i = 0; i < 7; ++i) {
    const glm::mat4 model = glm::translate(glm::mat4(1.0f), glm::vec3(0.02f * static_cast<float>(i), 0.0f, 0.0f));
    sim.Step(rig, skeleton, bones, model, steps[i], glm::vec3(0.5f, 0.0f, -0.3f));
    for (const glm::mat4& m : bones) sink += m[3][1];
  }
  volatile float keep = sink;
  (void)keep;
  return 0;
}
