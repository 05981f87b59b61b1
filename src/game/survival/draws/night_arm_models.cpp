// The survival night's arms and body, made once per night object from the
// player's model through the model cache's filtered loading: the two
// first-person arms, a copy of an arm per gun and hand with the fingers
// pressed onto the grip, the body without its shirt and the shirt alone, the
// hood's point lists the body fit reads, and under HV_SURVIVAL_HAND_DUMP CPU
// copies of the fitted arms.
#include "game/survival/draws/night_arm_models.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "core/log.h"
#include "formats/model/submesh_mask.h"
#include "game/session/game.h"
#include "game/survival/survival_arms.h"
#include "game/survival/rules/night_rules.h"
#include "render/models/model_cache.h"

namespace hv::game {
namespace {

// Reach on each axis within which a vertex still counts as the one a press key was written for;
// float positions that went through the sleeve fit need not match bit for bit.
constexpr float kPressTolerance = 3e-5f;

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// A submesh may carry a material index past the model's list. It then gets one shared default
// material, static so that the returned reference stays valid.
const FmdlMaterial& MaterialOf(const FmdlModel& model, const SubMesh& sub) {
  static const FmdlMaterial kDefault;
  return sub.material < model.materials.size() ? model.materials[sub.material] : kDefault;
}

// Calls `visit(vertex, submesh)` for every index entry of the submesh whose
// vertex lies inside the model's lists.
template <typename Visit>
void ForEachIndexed(const FmdlModel& model, const SubMesh& sub, Visit&& visit) {
  // The end is clamped to the index list and computed in size_t, so a large firstIndex plus
  // indexCount can't wrap around. A vertex used by several triangles is visited once per use, so
  // visitors must bear repeats.
  const std::size_t end = std::min<std::size_t>(std::size_t{sub.firstIndex} + sub.indexCount, model.indices.size());
  for (std::size_t i = sub.firstIndex; i < end; ++i) {
    const std::size_t v = std::size_t{sub.baseVertex} + model.indices[i];
    if (v < model.vertices.size()) visit(model.vertices[v]);
  }
}

// Builds the frame in which sleeve radii are measured: n along the bone, u and w across it, all
// perpendicular. The axis itself keeps its full length, so a projection onto it divided by its
// squared length gives 0 at `from` and 1 at `to`.
SleeveSegment MakeSegment(const glm::vec3& from, const glm::vec3& to, std::int32_t index) {
  SleeveSegment s;
  s.origin = from;
  s.axis = to - from;
  s.segment = index;
  const float length = glm::length(s.axis);
  // A zero segment (a chain without its bones) still gets a frame.
  const glm::vec3 n = length > 0.0f ? s.axis / length : glm::vec3(1.0f, 0.0f, 0.0f);
  // The reference must not run nearly parallel to n, or the subtraction below would leave almost
  // nothing to normalize. A bone within about 26 degrees of vertical therefore takes z instead of
  // y.
  const glm::vec3 ref = std::abs(n.y) > 0.9f ? glm::vec3(0.0f, 0.0f, 1.0f) : glm::vec3(0.0f, 1.0f, 0.0f);
  s.u = glm::normalize(ref - glm::dot(ref, n) * n);
  s.w = glm::cross(n, s.u);
  for (auto& slice : s.radius) slice.fill(kNoSleeve);
  return s;
}

// Files one jacket point under its place along the bone (slice) and its angle around it (sector).
// Points further than 0.1 from the bone's line, or outside the slices, are dropped, which also
// keeps one segment from taking points of a distant one.
void RecordJacketPoint(SleeveSegment& s, const glm::vec3& p) {
  constexpr float kPi = std::numbers::pi_v<float>;
  const float t = glm::dot(p - s.origin, s.axis) / std::max(1e-6f, glm::dot(s.axis, s.axis));
  const glm::vec3 r = p - (s.origin + t * s.axis);
  const float d = glm::length(r);
  // Written as a negated comparison so that a NaN distance is rejected too; the slice test below
  // does the same before its cast to an index.
  if (!(d < 0.1f)) return;
  // For example t = 0.52 gives (0.52 + 0.3) * 20 = 16.4, so slice 16. Starting at -0.3 also
  // records jacket that reaches back before the bone's first joint.
  const float slice = std::floor((t + 0.3f) * 20.0f);  // steps of 0.05 from -0.3
  if (!(slice >= 0.0f && slice < static_cast<float>(kSleeveSlices))) return;
  const float around = std::floor((std::atan2(glm::dot(r, s.w), glm::dot(r, s.u)) + kPi) / (2.0f * kPi) * kSleeveSectors);
  // An angle of exactly pi maps to kSleeveSectors, one past the last sector; the remainder wraps
  // it to sector 0, its neighbour around the arm.
  const int sector = ((static_cast<int>(around) % kSleeveSectors) + kSleeveSectors) % kSleeveSectors;
  float& cell = s.radius[static_cast<std::size_t>(slice)][static_cast<std::size_t>(sector)];
  // The smallest distance wins, so a cell describes the innermost jacket surface there. A cell
  // that no point reaches keeps kNoSleeve.
  cell = std::min(cell, d);
}

// The fitted arm's CPU copy: the whole triangles of the shown submeshes
// that the arm's test keeps, each vertex copied and fitted on its first use.
MeshData CutArmDump(const FmdlModel& model, const SubmeshMask& hidden, const ArmPieceTest& test, const ArmFitData& fit) {
  MeshData mesh;
  constexpr std::uint32_t kUnused = 0xFFFFFFFFu;
  // Maps a source vertex to its place in the cut mesh, so triangles that share a vertex go on
  // sharing it and it is fitted only once. If submeshes with different materials share one, the
  // first kept use decides the material it is fitted with.
  std::vector<std::uint32_t> remap(model.vertices.size(), kUnused);
  for (std::size_t s = 0; s < model.submeshes.size(); ++s) {
    // Submeshes beyond the mask's bits have no bit to test and count as shown.
    if (s < kSubmeshMaskBits && (hidden[s / 64] >> (s % 64) & 1u) != 0) continue;
    const SubMesh& sub = model.submeshes[s];
    const FmdlMaterial& material = MaterialOf(model, sub);
    const std::size_t end = std::min<std::size_t>(std::size_t{sub.firstIndex} + sub.indexCount, model.indices.size());
    for (std::size_t i = sub.firstIndex; i + 3 <= end; i += 3) {
      std::array<std::size_t, 3> corner{};
      bool keep = true;
      for (std::size_t j = 0; j < 3 && keep; ++j) {
        corner[j] = std::size_t{sub.baseVertex} + model.indices[i + j];
        // The bounds check has to come first, as the test reads the vertex. One rejected corner
        // drops the whole triangle, so the cut edge follows existing triangles.
        keep = corner[j] < model.vertices.size() && test(model.vertices[corner[j]], material);
      }
      if (!keep) continue;
      for (const std::size_t v : corner) {
        if (remap[v] == kUnused) {
          remap[v] = static_cast<std::uint32_t>(mesh.vertices.size());
          Vertex copy = model.vertices[v];
          FitArmVertex(fit, copy, material);
          mesh.vertices.push_back(copy);
        }
        mesh.indices.push_back(remap[v]);
      }
    }
  }
  return mesh;
}

}  // namespace

bool IsHandTexture(const FmdlMaterial& material) { return Contains(material.baseTexture, "plr_hand"); }
bool IsJacketTexture(const FmdlMaterial& material) { return Contains(material.baseTexture, "plr_jaket0"); }

// Marks the root bone and everything below it by walking up from each bone. With parents {-1, 0,
// 1, 0} and bone 1 as root, the result is {false, true, true, false}.
std::vector<bool> ArmBoneMask(std::span<const std::int16_t> parents, std::span<const std::string> names,
                              std::string_view root) {
  const std::size_t count = parents.size();
  std::vector<bool> mask(count, false);
  for (std::size_t j = 0; j < count; ++j) {
    std::int32_t b = static_cast<std::int32_t>(j);
    // The step limit ends the walk even if the parent links form a loop; a negative or
    // out-of-range parent ends it as well.
    for (std::size_t step = 0; step <= count && b >= 0 && static_cast<std::size_t>(b) < count; ++step) {
      if (static_cast<std::size_t>(b) < names.size() && names[static_cast<std::size_t>(b)] == root) {
        mask[j] = true;
        break;
      }
      b = parents[static_cast<std::size_t>(b)];
    }
  }
  return mask;
}

// All three bones must be found and have positions, else an empty chain comes back. Callers check
// `valid` before they trust the points.
ArmChain FindArmChain(std::span<const std::string> names, std::span<const glm::vec3> positions,
                      const std::array<std::string_view, 3>& bones) {
  std::array<std::size_t, 3> at{};
  for (std::size_t k = 0; k < 3; ++k) {
    const auto found = std::find(names.begin(), names.end(), bones[k]);
    if (found == names.end()) return {};
    at[k] = static_cast<std::size_t>(found - names.begin());
  }
  if (*std::max_element(at.begin(), at.end()) >= positions.size()) return {};
  return ArmChain{positions[at[0]], positions[at[1]], positions[at[2]], true};
}

// Segments lie as upper arm then forearm for each arm: 0 and 1 for the first chain, 2 and 3 for
// the second. Without a model or with either chain invalid the frames are still made, but every
// radius stays kNoSleeve.
SleeveProfile MeasureSleeves(const std::array<ArmChain, 2>& chains, const FmdlModel* model) {
  SleeveProfile profile;
  for (std::size_t arm = 0; arm < 2; ++arm) {
    const ArmChain& c = chains[arm];
    profile.segments[arm * 2] = MakeSegment(c.shoulder, c.elbow, 0);
    profile.segments[arm * 2 + 1] = MakeSegment(c.elbow, c.hand, 1);
  }
  if (model == nullptr || !chains[0].valid || !chains[1].valid) return profile;
  for (const SubMesh& sub : model->submeshes) {
    if (sub.material >= model->materials.size() || !IsJacketTexture(model->materials[sub.material])) continue;
    ForEachIndexed(*model, sub, [&](const Vertex& v) {
      // Each point is offered to all four segments, since the jacket's submeshes don't say which
      // arm a vertex belongs to; the distance and slice limits sort them out.
      for (SleeveSegment& s : profile.segments) RecordJacketPoint(s, v.position);
    });
  }
  return profile;
}

// Looks up the offset for a vertex by its position: values 0 to 2 of a key are the position, 3 to
// 5 the offset. The keys must be sorted by x, because the search jumps to the first x within
// tolerance and stops after the last. The first match wins, and a vertex without a key doesn't
// move.
glm::vec3 HandPressOffset(std::span<const HandPressKey> press, const glm::vec3& p) {
  auto it = std::lower_bound(press.begin(), press.end(), p.x - kPressTolerance,
                             [](const HandPressKey& key, float x) { return key.values[0] < x; });
  for (; it != press.end() && it->values[0] <= p.x + kPressTolerance; ++it) {
    if (std::abs(it->values[1] - p.y) <= kPressTolerance && std::abs(it->values[2] - p.z) <= kPressTolerance)
      return {it->values[3], it->values[4], it->values[5]};
  }
  return glm::vec3(0.0f);
}

bool DominantBoneTest::operator()(const Vertex& vertex) const {
  std::size_t slot = 0;
  // The strict comparison lets the lower slot win a tie. A bone index outside the mask counts as
  // not on the arm.
  for (std::size_t i = 1; i < 4; ++i)
    if (vertex.boneWeights[i] > vertex.boneWeights[slot]) slot = i;
  const std::size_t bone = vertex.boneIndices[slot];
  return bone < bones.size() && bones[bone];
}

// Keeps the arm's vertices but removes whatever isn't hand-textured around the wrist and beyond,
// so cloth there doesn't cover the hand. On a forearm 0.25 long the cut begins 0.2375 from the
// elbow and takes in only points within 0.1 of the bone's line.
bool ArmPieceTest::operator()(const Vertex& vertex, const FmdlMaterial& material) const {
  if (!inner(vertex)) return false;
  if (IsHandTexture(material)) return true;
  for (const Cut& cut : cuts) {
    if (!cut.present) continue;
    const glm::vec3 axis = cut.to - cut.from;
    const float t = glm::dot(vertex.position - cut.from, axis) / std::max(1e-6f, glm::dot(axis, axis));
    if (t > 0.95f && glm::length(vertex.position - (cut.from + t * axis)) < 0.1f) return false;
  }
  return true;
}

// Exact opposite of ShirtTest, on the same material name, so a vertex passes for either the body
// or the shirt model and never for both.
bool NotShirtTest::operator()(const Vertex& /*vertex*/, const FmdlMaterial& material) const {
  return material.name != "fabric_low_glossy5";
}

bool ShirtTest::operator()(const Vertex& /*vertex*/, const FmdlMaterial& material) const {
  return material.name == "fabric_low_glossy5";
}

void SleeveEdit::operator()(Vertex& vertex, const FmdlMaterial& material) const { FitArmVertex(fit, vertex, material); }

void SleeveEditWithOffset::operator()(Vertex& vertex, const FmdlMaterial& material) const {
  FitArmVertex(fit, vertex, material);
  // The lookup uses the position after the sleeve fit, so the press keys must hold fitted
  // positions. Swapping these two steps would make keys miss on every vertex that the fit moves.
  vertex.position += HandPressOffset(press, vertex.position);
}

void BodyEdit::operator()(Vertex& vertex, const FmdlMaterial& material) const {
  PullSkinIntoSleeves(sleeves, vertex, material);
  if (arms != nullptr) arms->FitBodyVertex(vertex, material);
}

NightArmModels::NightArmModels(const Game& game, const NightRulesState& rules) : game_(game), rules_(rules) {}

void NightArmModels::MakeArms() {
  if (armsMade) return;
  // Set before the attempt, so a build that fails is not tried again on later calls; the model
  // pointers then stay as they were.
  armsMade = true;
  BuildArms();
  LogInfo("survival: the first person arm {}",
          rightArmModel != nullptr ? "made from the player's model" : "could not be made");
}

// Null while the night is inactive. The first call during an active night builds the arms, body
// and shirt together, so it can take far longer than later ones.
const GpuMesh* NightArmModels::BodyModel() {
  if (!rules_.active) return nullptr;
  MakeArms();
  return bodyModel;
}

void NightArmModels::BuildArms() {
  if (models == nullptr || game_.demos == nullptr) return;
  const std::string path = game_.demos->PlayerModelFile();
  if (path.empty()) return;
  const ModelEntry* source = models->Get(path);
  if (source == nullptr || source->model == nullptr) return;
  // The entry's decoded model is the file as read (Get edits nothing): the
  // skeleton, the jacket and the hood are read from it, and every derived
  // model starts from a copy of it instead of reading the file again.
  const FmdlModel& model = *source->model;

  // Each mask is rooted at the first bone of its arm's chain, the same bone that FindArmChain
  // takes as the shoulder.
  const std::array<std::vector<bool>, 2> masks = {ArmBoneMask(model.boneParents, model.boneNames, kArmBones[0][0]),
                                                  ArmBoneMask(model.boneParents, model.boneNames, kArmBones[1][0])};
  ArmFitData fit;
  for (std::size_t arm = 0; arm < 2; ++arm) fit.chains[arm] = FindArmChain(model.boneNames, model.bonePositions, kArmBones[arm]);
  fit.sleeves = MeasureSleeves(fit.chains, &model);

  const auto armTest = [&](std::size_t arm) {
    ArmPieceTest test;
    test.inner.bones = masks[arm];
    // Both wrists' cuts go into either arm's test; a chain that wasn't found is marked absent and
    // cuts nothing.
    for (std::size_t c = 0; c < 2; ++c) test.cuts[c] = {fit.chains[c].elbow, fit.chains[c].hand, fit.chains[c].valid};
    return test;
  };
  // The night keeps the meshes for its whole life: each entry holds a stage
  // reference, so that releasing unused models at a stage change cannot
  // free them under the night.
  const auto build = [&](const std::string& key, const ModelCache::VertexFilter& filter,
                         const ModelCache::VertexEdit& edit) -> const GpuMesh* {
    // The key has to differ for each pairing of filter and edit, as it names the derived model in
    // the cache; hence the suffix after the path, with gun and hand numbers for the fitted copies.
    const ModelEntry* entry = models->GetSubset(path, key, filter, edit, source->model);
    if (entry == nullptr) return nullptr;
    models->AddRef(key);
    return entry->mesh.get();
  };
  rightArmModel = build(path + "#survival_right_arm", armTest(0), SleeveEdit{fit});
  leftArmModel = build(path + "#survival_left_arm", armTest(1), SleeveEdit{fit});
  for (std::size_t g = 1; g < gunArmModels.size(); ++g) {
    for (std::size_t h = 0; h < 2; ++h) {
      const std::vector<HandPressKey>& press = h == 0 ? armory.guns[g].right_press : armory.guns[g].left_press;
      // Without press keys the gun gets no arm of its own and its entry is left unset.
      if (press.empty()) continue;
      SleeveEditWithOffset edit{fit, press};
      // HandPressOffset searches by x and needs this order. The sort works on the edit's own copy,
      // leaving the armory's list alone, and being stable it keeps the listed order among keys
      // with equal x, where the first match wins.
      std::stable_sort(edit.press.begin(), edit.press.end(),
                       [](const HandPressKey& a, const HandPressKey& b) { return a.values[0] < b.values[0]; });
      gunArmModels[g][h] = build(fmt::format("{}#survival_arm_{}_{}", path, g, h), armTest(h), edit);
    }
  }

  // The hood's point lists, from the group of the last hood submesh.
  std::int32_t hoodGroup = -1;
  for (const SubMesh& sub : model.submeshes)
    if (sub.material < model.materials.size() && model.materials[sub.material].name == "fabric_no_glossy_hood_new")
      hoodGroup = sub.group;
  // The lists are filled before the body and shirt are built below, because their edit calls back
  // into this object to fit vertices.
  if (hoodGroup >= 0) {
    for (const SubMesh& sub : model.submeshes) {
      if (sub.group != hoodGroup || sub.material >= model.materials.size()) continue;
      const std::string& name = model.materials[sub.material].name;
      if (name == "fabric_hi_glossy_jaket") {
        ForEachIndexed(model, sub, [&](const Vertex& v) {
          hoodJacketPoints.push_back({v.position, v.boneIndices, v.boneWeights});
        });
      } else if (name == "fabric_low_glossy5" || name == "fabric_no_glossy_hood_new") {
        std::vector<glm::vec3>& into = name == "fabric_low_glossy5" ? hoodShirtPoints : hoodPoints;
        ForEachIndexed(model, sub, [&](const Vertex& v) {
          // Only hood and shirt points below y = -0.04 are kept, while the jacket's are all taken,
          // along with their bones and weights.
          if (v.position.y < -0.04f) into.push_back(v.position);
        });
      }
    }
  }

  bodyModel = build(path + "#survival_body", NotShirtTest{}, BodyEdit{this, fit.sleeves});
  shirtModel = build(path + "#survival_shirt", ShirtTest{}, BodyEdit{this, fit.sleeves});

  if (std::getenv("HV_SURVIVAL_HAND_DUMP") != nullptr) {
    const std::set<std::uint64_t>& hiddenCodes = game_.demos->PlayerInvisibleMeshes();
    const std::vector<std::uint64_t> codes(hiddenCodes.begin(), hiddenCodes.end());
    const SubmeshMask hidden = SubmeshMaskUnderBones(model, codes);
    // The copies get the sleeve fit but not the per-gun finger offsets, and leave out the
    // submeshes hidden on the player.
    for (std::size_t arm = 0; arm < 2; ++arm) armDumpMeshes[arm] = CutArmDump(model, hidden, armTest(arm), fit);
  }
}

}  // namespace hv::game
