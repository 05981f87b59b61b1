// Skinned models of ours at Nerith's and the creature hsh0's paths, for the
// Game+ arm: small rigs with the neck, arm, hand and finger bones the arm
// reads, each vertex bound wholly to one bone, and an unskinned copy of her
// posed by one rigid motion (the house's static Nerith). Written with our
// fmdl writer; no GoogleTest calls (the synthetic game tool links this).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "support/anim/file_writers.h"

namespace hv::test {

inline constexpr char kSyntheticNerithPath[] = "/Assets/qorv/chara/och/Scenes/och0_main0_def.fmdl";
inline constexpr char kSyntheticCreaturePath[] = "/Assets/qorv/chara/hsh/Scenes/hsh0_main0_def.fmdl";
// The survival ghost's body, the model the "Ocho" gimmick's parts name.
inline constexpr char kSyntheticGhostPath[] = "/Assets/qorv/chara/och/Scenes/och0_survival_def.fmdl";
inline constexpr char kSyntheticStaticNerithPath[] =
    "/Assets/qorv/environ/object/qorvsb/house/qorvsb_hous001/scenes/qorvsb_hous001_ocho001.fmdl";

struct RigBone {
  std::string name;
  std::int16_t parent = -1;
  glm::vec3 position{0.0f};  // model space
};

struct RigVertex {
  glm::vec3 position{0.0f};
  glm::vec3 normal{0.0f, 0.0f, 1.0f};
  glm::vec2 uv{0.0f};
  std::uint8_t bone = 0;  // weight 255
};

struct RigMesh {
  std::uint32_t material = 0;
  std::vector<RigVertex> vertices;
  std::vector<std::uint16_t> indices;  // into this mesh's vertices
};

struct SkinRig {
  std::vector<RigBone> bones;  // the first 32 form the bone group the vertices use
  std::vector<std::string> materials;
  std::vector<RigMesh> meshes;
  bool skinned = true;  // false: written without weights and bones
  // Every vertex's colour (8 bits a channel) when set; without it the
  // vertices carry none.
  std::optional<glm::vec4> colour;
};

std::vector<std::uint8_t> WriteSkinRig(const SkinRig& rig);

// The ghost's three survival motions in the gimmick motion archive, by the
// motion keys the gimmick set-up script gives them: "Ocho" walks 1.2 m in
// 60 frames (1.20 m/s) with the spine swaying, "OchoStop" stands with the
// spine bowed, "OchoDash" runs 3 m in 60 frames leaning in; all loop.
struct GhostMotion {
  const char* key;
  const char* path;
};
inline constexpr GhostMotion kGhostMotions[] = {{"Ocho", "/Assets/qorv/motion/gimmick/synthetic/ocho_walk.gani"},
                                                {"OchoStop", "/Assets/qorv/motion/gimmick/synthetic/ocho_stop.gani"},
                                                {"OchoDash", "/Assets/qorv/motion/gimmick/synthetic/ocho_dash.gani"}};
// The motions' files, in kGhostMotions' order.
std::vector<anim::MotionSpec> GhostMotionSpecs();

// Nerith: root, spine, neck (0.56 m), left upper arm at x 0.15, forearm,
// hand and the finger that ends it, and the head. Material "ocho_body":
// a 4 x 5 grid of her left flank on the spine (front, z 0.1, texture
// coordinates (x, y)), a strip along her left arm (two triangles on the
// upper arm below its limit, one past it, two on the forearm and the hand)
// and one head triangle. Every vertex has texture coordinates of its own.
SkinRig SyntheticNerithRig();
// hsh0: the same named bones in its own proportions (neck 0.8 m, upper arm
// at x 0.35, arm segments 0.40, 0.35 and 0.15 m long), plus a tail under the
// root, a second root of no counterpart and a right upper arm. Materials
// "hsh_eye" (one right-arm triangle) and "hsh_skin": its flank grid, a
// triangle reaching behind the flank line and the arm strip, all with
// texture coordinates twice the position's x and y (2 per metre).
SkinRig SyntheticCreatureRig();
// The survival ghost: a body 1.7 m tall with the hit capsules' bones
// ("SKL_000_WAIST" at 1 m up to "SKL_004_HEAD" at 1.6 m, both arms held out
// at 1.45 m, both legs down to the toes), one triangle on each bone.
SkinRig SyntheticGhostRig();
// One mesh of material 0: a triangle 0.1 m across at each bone, z in front
// of it, wholly bound to that bone.
void AddBoneTriangles(SkinRig& rig, float z);
// Her rig posed by `pose`, unskinned, with her materials renamed as the
// house's static model names them.
SkinRig StaticNerithRig(const SkinRig& her, const glm::mat4& pose);

}  // namespace hv::test
