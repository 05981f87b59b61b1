// The static pose fit of Nerith: bone matrices that pose her skinned model
// like a static environment model of her, so that the game can draw the
// skinned model (with the Game+ arm) in the static model's place.
//
// Her vertices pair with the static model's vertices of the same texture
// coordinates (an ordered index of 1/1024 cells, one equal-range search per
// cell), her two trunk bones are fitted rigidly to those pairs, every other
// bone refines its parent's pose towards its own firmly bound vertices, and
// the skinned result is measured against the static model.
//
// Threads: main thread only (the model cache is). The automatic material
// pairings already logged are remembered per thread for its life.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "formats/model/mesh_data.h"

namespace hv {
class ModelCache;
}

namespace hv::game {

inline constexpr char kNerithModelPath[] = "/Assets/qorv/chara/och/Scenes/och0_main0_def.fmdl";

struct NerithPoseFit {
  // One skinning matrix per bone of her skeleton, bind pose to the static
  // model's space; empty unless fitted.
  std::vector<glm::mat4> boneMatrices;
  std::size_t matchedVertices = 0;
  std::size_t totalVertices = 0;
  double meanError = 0.0;  // metres; 1.0 when no vertex matched
  bool fitted = false;
};

// (her material name, the static model's material name)
using MaterialPair = std::pair<std::string_view, std::string_view>;

// The rigid transform (rotation and translation, no scale) taking `source`
// onto `target` with the least sum of squared distances. Equal lengths.
glm::mat4 FitRigid(std::span<const glm::vec3> source, std::span<const glm::vec3> target);

// What the fit reads of one model: its decoded geometry, its materials and,
// for Nerith, her skeleton's bone count and parents.
struct PoseFitModel {
  const FmdlModel* model = nullptr;
  std::span<const FmdlMaterial> materials;
  std::size_t boneCount = 0;
  std::span<const std::int16_t> parents;
};

// The fit on models already read. Without pairs the materials pair
// automatically. Fitted when at least `minMatchedFraction` of her vertices
// matched and the mean error is at most `maxMeanError`.
NerithPoseFit FitPoseToStatic(const PoseFitModel& nerith, const PoseFitModel& still,
                              std::span<const MaterialPair> pairs, double minMatchedFraction,
                              double maxMeanError, std::string_view name);

// Reads Nerith's model and the static model at `staticPath` (also its cache
// key) through the cache and fits. `name` only appears in log lines.
NerithPoseFit FitNerithStaticPose(ModelCache& cache, std::string_view staticPath,
                                  std::span<const MaterialPair> pairs, double minMatchedFraction,
                                  double maxMeanError, std::string_view name);

}  // namespace hv::game
