// The jacket hem's secondary motion: 64 simulation bones moved as 16
// strands of four particles. The top particle of each strand follows the
// body; the three below are Verlet-integrated towards where the body would
// carry them, kept within 16 % of their rest spacing and outside a tapered
// capsule around the torso. Each bone is then placed on its particle and
// turned so that its segment points at the next particle.
//
// The strand table (bone indices and rest positions) is the player model's;
// any other skeleton leaves the step idle. Fixed size and allocation-free
// after the first build. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "formats/anim/skeleton.h"

namespace hv::anim {

// HV_SIM_BONES_OFF, read once: "1" or "true" keeps the motion's pose on the
// jacket bones; anything else, or unset, simulates them.
bool SimBonesEnabled();
// The same rule over a given value (null: unset).
bool ParseSimBonesEnabled(const char* value);

class JacketSim {
 public:
  struct Strand {
    std::array<std::int32_t, 4> bones{-1, -1, -1, -1};
    std::array<glm::vec3, 4> rest{};        // bind pose, model space
    std::array<glm::vec3, 4> restChest{};   // rest minus the chest's bind position
    std::array<glm::vec3, 4> restWaist{};   // rest minus the waist's bind position
    std::array<float, 4> waistWeight{};     // 0 follows the chest, 1 the waist
    std::array<float, 3> restLength{};
    std::array<glm::vec3, 4> current{};     // model space of the bone matrices
    std::array<glm::vec3, 4> previous{};
  };

  // Forgets the build and puts every particle back on its rest position;
  // the next step starts without motion.
  void Reset();
  // Fills the strands for a skeleton: ready only with "SKL_002_CHEST",
  // "SKL_000_WAIST", "SKL_600_JAKET_SIM" and at least 176 bones.
  void Build(const Skeleton& skeleton);
  // Advances the strands by `dt` seconds (integrated as at least 1/120 and
  // at most 1/30; nothing moves at or below 0.00001) and writes the jacket
  // bones' matrices.
  void Step(const Skeleton& skeleton, std::vector<glm::mat4>& bones, float dt);

  bool built = false;
  bool ready = false;
  bool resetRequest = true;
  std::vector<Strand> strands;
  std::int32_t chest = -1;
  std::int32_t waist = -1;
  bool enabled = SimBonesEnabled();  // the process switch, taken at construction
};

}  // namespace hv::anim
