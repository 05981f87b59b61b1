// The survival player's first-person arms and clothed body, cut once from the
// player's model: the arm chains and bone masks read from its skeleton, the
// sleeve profile measured from its jacket, the vertex fits that narrow the
// sleeves and shorten the cuffs, and the small function objects the model
// cache's filtered loading calls for every vertex.
//
// All positions are in the player model's own space (bind pose). The fits
// change only the vertex they are given and read nothing that changes after
// the arms are made, so the cache may call the objects at any time.
//
// Threads: pure functions and values; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "formats/model/mesh_data.h"
#include "game/survival/models/armory_models.h"

namespace hv::game {

class NightArmModels;

// A jacket vertex of the hood's mesh group with its skin weights.
struct HoodJacketPoint {
  glm::vec3 position{0.0f};
  std::array<std::uint8_t, 4> bones{};
  std::array<std::uint8_t, 4> weights{};
};

// One arm's upper-arm ("shoulder"), forearm ("elbow") and hand bind
// positions; all zero when a bone is missing.
struct ArmChain {
  glm::vec3 shoulder{0.0f};
  glm::vec3 elbow{0.0f};
  glm::vec3 hand{0.0f};
  bool valid = false;
};

inline constexpr int kSleeveSlices = 36;   // along the axis: t from -0.3 to 1.5 in steps of 0.05
inline constexpr int kSleeveSectors = 16;  // around the axis
inline constexpr float kNoSleeve = 1e9f;   // no jacket found in a cell

// One bone segment of an arm with the jacket's inner surface around it.
struct SleeveSegment {
  glm::vec3 origin{0.0f};
  glm::vec3 axis{0.0f};  // end minus origin, not normalised
  glm::vec3 u{0.0f};     // unit, across the axis
  glm::vec3 w{0.0f};     // unit, axis x u
  std::int32_t segment = 0;  // 0 the upper arm, 1 the forearm
  // The smallest distance from the axis at which jacket cloth lies, by slice
  // and sector; kNoSleeve where none lies within 0.1 m.
  std::array<std::array<float, kSleeveSectors>, kSleeveSlices> radius{};
};

// Right upper arm, right forearm, left upper arm, left forearm.
struct SleeveProfile {
  std::array<SleeveSegment, 4> segments{};
};

// What the arm fit reads: the chains (right first) and the sleeves.
struct ArmFitData {
  std::array<ArmChain, 2> chains{};
  SleeveProfile sleeves;
};

// The arm bones by name: upper arm, forearm, hand; right first.
inline constexpr std::array<std::array<std::string_view, 3>, 2> kArmBones = {{
    {"SKL_021_RUARM", "SKL_022_RFARM", "SKL_023_RHAND"},
    {"SKL_011_LUARM", "SKL_012_LFARM", "SKL_013_LHAND"},
}};

// Bit j set for every bone j whose chain of parents (itself included)
// reaches a bone named `root`. The walk stops at a negative parent, one past
// the list, or after as many steps as there are bones (a loop in the file's
// parents).
std::vector<bool> ArmBoneMask(std::span<const std::int16_t> parents, std::span<const std::string> names,
                              std::string_view root);

// The chain of three bones named `bones` (first match each); valid only when
// all three exist and have bind positions.
ArmChain FindArmChain(std::span<const std::string> names, std::span<const glm::vec3> positions,
                      const std::array<std::string_view, 3>& bones);

// The four segments of the two chains (an invalid chain gives zero
// segments) with every cell at kNoSleeve; then, when both chains are valid
// and `model` is given, the jacket's vertices (base-colour texture naming
// "plr_jaket0") within 0.1 m of a segment's axis recorded in its cells.
SleeveProfile MeasureSleeves(const std::array<ArmChain, 2>& chains, const FmdlModel* model);

// The sleeve shrink and cuff limit of the first-person arms; changes the
// position only.
void FitArmVertex(const ArmFitData& fit, Vertex& vertex, const FmdlMaterial& material);

// Pulls bare arm skin (base-colour texture naming "plr_hdam0") that pokes
// through the nearest sleeve (within 0.1 m of its axis segment) back to 9 mm
// inside the sleeve's measured inner surface (at least 3 cm from the axis),
// along the line from the axis; on a forearm the pull fades out between 85 %
// and 95 % of the way to the hand. Anything else is left as it is.
void PullSkinIntoSleeves(const SleeveProfile& sleeves, Vertex& vertex, const FmdlMaterial& material);

// The offset of the press entry at `p` in a hand press list sorted by its
// position's x (values 0-2 the position, 3-5 the offset): the first entry
// within 3e-5 of p on every axis; zero when none.
glm::vec3 HandPressOffset(std::span<const HandPressKey> press, const glm::vec3& p);

// ---- the function objects handed to the model cache

// Passes a vertex whose heaviest bone slot (ties: the earlier slot) names a
// bone of the set.
struct DominantBoneTest {
  std::vector<bool> bones;
  bool operator()(const Vertex& vertex) const;
};

// A bone test with the wrist cut: hands (base-colour texture naming
// "plr_hand") always pass; other cloth past 95 % of a present forearm and
// within 0.1 m of its axis is refused.
struct ArmPieceTest {
  struct Cut {
    glm::vec3 from{0.0f};  // the elbow
    glm::vec3 to{0.0f};    // the hand
    bool present = false;
  };
  DominantBoneTest inner;
  std::array<Cut, 2> cuts{};
  bool operator()(const Vertex& vertex, const FmdlMaterial& material) const;
};

// The body without the shirt ("fabric_low_glossy5"), and the shirt alone.
struct NotShirtTest {
  bool operator()(const Vertex& vertex, const FmdlMaterial& material) const;
};
struct ShirtTest {
  bool operator()(const Vertex& vertex, const FmdlMaterial& material) const;
};

// The arm fit (skin into the sleeves first).
struct SleeveEdit {
  ArmFitData fit;
  void operator()(Vertex& vertex, const FmdlMaterial& material) const;
};

// The arm fit, then the hand press offset of the fitted position.
struct SleeveEditWithOffset {
  ArmFitData fit;
  std::vector<HandPressKey> press;  // sorted by position x
  void operator()(Vertex& vertex, const FmdlMaterial& material) const;
};

// Skin into the sleeves, then the arms' body fit. The arms (the night's part)
// outlive the cache's build, which calls this while MakeArms runs.
struct BodyEdit {
  const NightArmModels* arms = nullptr;
  SleeveProfile sleeves;
  void operator()(Vertex& vertex, const FmdlMaterial& material) const;
};

// Whether the base-colour texture names the hands or the jacket.
bool IsHandTexture(const FmdlMaterial& material);
bool IsJacketTexture(const FmdlMaterial& material);

}  // namespace hv::game
