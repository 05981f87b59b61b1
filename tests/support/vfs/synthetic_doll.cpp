#include "support/vfs/synthetic_doll.h"

#include <string_view>

#include <glm/common.hpp>

#include "support/anim/box_faces.h"

namespace hv::test {
namespace {

// A box around the segment from `a` to `b` (its bounds grown by `half` on
// every side), every vertex bound to `bone`.
void AddBox(RigMesh& m, glm::vec3 a, glm::vec3 b, float half, std::uint8_t bone) {
  const auto first = static_cast<std::uint16_t>(m.vertices.size());
  BoxFaces(glm::min(a, b) - glm::vec3(half), glm::max(a, b) + glm::vec3(half), first,
           [&](const glm::vec3& p, const glm::vec3& normal, const glm::vec2& uv) {
             m.vertices.push_back({p, normal, uv, bone});
           },
           m.indices);
}

}  // namespace

SkinRig SyntheticDollRig() {
  SkinRig rig;
  rig.bones = {
      {"SKL_000_WAIST", -1, {0, 1.0f, 0}},       {"SKL_001_SPINE", 0, {0, 1.1f, 0}},
      {"SKL_002_CHEST", 1, {0, 1.3f, 0}},        {"SKL_003_NECK", 2, {0, 1.5f, 0}},
      {"SKL_004_HEAD", 3, {0, 1.6f, 0}},         {"SKL_010_LSHLD", 2, {0.05f, 1.45f, 0}},
      {"SKL_011_LUARM", 5, {0.18f, 1.45f, 0}},   {"SKL_012_LFARM", 6, {0.45f, 1.45f, 0}},
      {"SKL_013_LHAND", 7, {0.7f, 1.45f, 0}},    {"SKL_020_RSHLD", 2, {-0.05f, 1.45f, 0}},
      {"SKL_021_RUARM", 9, {-0.18f, 1.45f, 0}},  {"SKL_022_RFARM", 10, {-0.45f, 1.45f, 0}},
      {"SKL_023_RHAND", 11, {-0.7f, 1.45f, 0}},  {"SKL_030_LTHIGH", 0, {0.1f, 0.95f, 0}},
      {"SKL_031_LLEG", 13, {0.1f, 0.5f, 0.05f}}, {"SKL_032_LFOOT", 14, {0.1f, 0.08f, 0}},
      {"SKL_033_LTOE", 15, {0.1f, 0.02f, 0.12f}}, {"SKL_040_RTHIGH", 0, {-0.1f, 0.95f, 0}},
      {"SKL_041_RLEG", 17, {-0.1f, 0.5f, 0.05f}}, {"SKL_042_RFOOT", 18, {-0.1f, 0.08f, 0}},
      {"SKL_043_RTOE", 19, {-0.1f, 0.02f, 0.12f}},
      // Fingers 1 and 3 of each hand, segments 1 and 2.
      {"SKL_102_LF11", 8, {0.76f, 1.45f, 0.02f}}, {"SKL_103_LF12", 21, {0.8f, 1.45f, 0.02f}},
      {"SKL_106_LF31", 8, {0.76f, 1.45f, -0.02f}}, {"SKL_107_LF32", 23, {0.8f, 1.45f, -0.02f}},
      {"SKL_202_RF11", 12, {-0.76f, 1.45f, 0.02f}}, {"SKL_203_RF12", 25, {-0.8f, 1.45f, 0.02f}},
      {"SKL_206_RF31", 12, {-0.76f, 1.45f, -0.02f}}, {"SKL_207_RF32", 27, {-0.8f, 1.45f, -0.02f}}};
  rig.materials = {"doll_body"};
  // Dark as the street at night: a doll stands out against the flashlight's
  // pool, not as a light of its own.
  rig.colour = glm::vec4(0.1f, 0.09f, 0.08f, 1.0f);
  // A body that shows from any side: a box along each segment from a bone's
  // parent to the bone, bound to the parent (the torso and hips thick, the
  // limbs thin), a box for the head and a small one for each finger.
  RigMesh m;
  for (std::size_t b = 1; b < rig.bones.size(); ++b) {
    const RigBone& bone = rig.bones[b];
    const auto parent = static_cast<std::uint8_t>(bone.parent);
    const glm::vec3 from = rig.bones[parent].position;
    const std::string_view name = bone.name;
    const bool torso = name == "SKL_001_SPINE" || name == "SKL_002_CHEST" || name == "SKL_003_NECK";
    const bool finger = name.starts_with("SKL_1") || name.starts_with("SKL_2");
    AddBox(m, from, bone.position, torso ? 0.12f : finger ? 0.01f : 0.05f, parent);
  }
  const glm::vec3 head = rig.bones[4].position;
  AddBox(m, head + glm::vec3(0.0f, 0.04f, 0.0f), head + glm::vec3(0.0f, 0.12f, 0.0f), 0.1f, 4);
  rig.meshes.push_back(std::move(m));
  return rig;
}

}  // namespace hv::test
