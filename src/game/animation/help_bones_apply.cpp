// Help bones on a posed skeleton: model-space matrices to rotations and
// positions, the set's rules, and the driven bones written back.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/math/quat_math.h"
#include "game/animation/player_animator.h"

namespace hv::anim {

// The variable switches the feature off, so the test is inverted: unset or "0" keeps help bones
// on, any other value disables them.
bool HelpBonesEnabledFor(const char* value) { return value == nullptr || std::strcmp(value, "0") == 0; }

bool HelpBonesEnabled() {
  static const bool enabled = HelpBonesEnabledFor(std::getenv("HV_HELP_BONES_OFF"));
  return enabled;
}

void ApplyHelpBones(const HelpBones& set, const Skeleton& skeleton, std::vector<glm::mat4>& matrices,
                    HelpBoneScratch* scratch) {
  if (set.entries.empty() || !HelpBonesEnabled()) return;
  const std::size_t n = std::min(skeleton.BoneCount(), matrices.size());
  HelpBoneScratch local;
  // A caller's scratch keeps its capacity between calls and saves the two allocations.
  HelpBoneScratch& work = scratch ? *scratch : local;
  std::vector<glm::quat>& rotations = work.rotations;
  std::vector<glm::vec3>& positions = work.positions;
  rotations.resize(n);
  positions.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    rotations[k] = NormalizedOrIdentity(glm::quat_cast(glm::mat3(matrices[k])));
    positions[k] = glm::vec3(matrices[k][3]);
  }
  const std::size_t offsets = std::min(n, skeleton.bindOffsets.size());
  // The span is cut to the bones that have a matrix, so it may be shorter than the rotations.
  set.Evaluate(std::span<const glm::vec3>(skeleton.bindOffsets.data(), offsets), rotations, positions);
  // Just the driven targets are written back. Their matrices are rebuilt from rotation and
  // position, which drops any scale; the other bones keep their matrices untouched.
  for (const HelpBoneEntry& e : set.entries) {
    if (e.target < 0 || static_cast<std::size_t>(e.target) >= n) continue;
    const std::size_t t = static_cast<std::size_t>(e.target);
    glm::mat4 m = glm::mat4_cast(rotations[t]);
    m[3] = glm::vec4(positions[t], 1.0f);
    matrices[t] = m;
  }
}

}  // namespace hv::anim
