// FitPoseToStatic of a posed 20,000-vertex pair against the same model's
// 10,000-vertex half: texture lookups go through the ordered cell index (one
// equal-range search per cell), so the cost grows about linearly (read
// t(20000)/t(10000); at most 2.5). Every timed fit checks that it matched all
// vertices.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "game/extras/nerith_pose_fit.h"

namespace {

struct Pair {
  hv::FmdlModel her, still;
};

// Four bones (two trunk bones, an arm, a hand), each vertex firmly on one,
// with its own texture coordinates on a 150 by 150 grid; the static model is
// the same vertices posed rigidly per bone.
Pair MakePair(std::size_t vertices) {
  Pair p;
  const glm::mat4 trunk = glm::translate(glm::rotate(glm::mat4(1.0f), 0.3f, {0, 1, 0}), {1, 0, 2});
  const glm::mat4 poses[] = {trunk, trunk, trunk * glm::rotate(glm::mat4(1.0f), 0.4f, {1, 0, 0}),
                             trunk * glm::rotate(glm::mat4(1.0f), -0.5f, {0, 0, 1})};
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> coord(-0.3f, 0.3f);
  for (std::size_t i = 0; i < vertices; ++i) {
    const auto bone = static_cast<std::uint8_t>(i % 4);
    hv::Vertex v;
    v.position = {coord(rng), coord(rng), coord(rng)};
    v.uv0 = {static_cast<float>(i % 150) / 150.0f, static_cast<float>(i / 150) / 150.0f};
    v.boneIndices = {bone, 0, 0, 0};
    v.boneWeights = {255, 0, 0, 0};
    p.her.vertices.push_back(v);
    v.position = glm::vec3(poses[bone] * glm::vec4(v.position, 1.0f));
    p.still.vertices.push_back(v);
  }
  for (hv::FmdlModel* m : {&p.her, &p.still}) {
    for (std::size_t i = 0; i < vertices; ++i) {
      for (int j = 0; j < 3; ++j) m->indices.push_back(static_cast<std::uint32_t>(i));
    }
    hv::SubMesh sm;
    sm.indexCount = static_cast<std::uint32_t>(m->indices.size());
    m->submeshes.push_back(sm);
  }
  return p;
}

void BM_FitPose(benchmark::State& state) {
  const auto vertices = static_cast<std::size_t>(state.range(0));
  const Pair full = MakePair(20000);
  Pair pair = full;
  pair.her.vertices.resize(vertices);
  pair.still.vertices.resize(vertices);
  for (hv::FmdlModel* m : {&pair.her, &pair.still}) {
    m->indices.resize(3 * vertices);
    m->submeshes[0].indexCount = static_cast<std::uint32_t>(3 * vertices);
  }
  const std::vector<hv::FmdlMaterial> materials(1, hv::FmdlMaterial{"skin"});
  const std::vector<std::int16_t> parents = {-1, 0, 1, 2};
  const hv::game::PoseFitModel her{&pair.her, materials, 4, parents};
  const hv::game::PoseFitModel still{&pair.still, materials, 0, {}};
  const std::vector<hv::game::MaterialPair> pairs = {{"skin", "skin"}};
  for (auto _ : state) {
    const hv::game::NerithPoseFit fit = hv::game::FitPoseToStatic(her, still, pairs, 1.0, 0.001, "bench");
    if (!fit.fitted || fit.matchedVertices != vertices) state.SkipWithError("the fit did not match every vertex");
    benchmark::DoNotOptimize(fit.boneMatrices.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(vertices));
}
BENCHMARK(BM_FitPose)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
