// PullSkinIntoSleeves over 20,000 bare-skin vertices scattered around the four
// sleeves of a measured jacket, beside a bare loop that computes only the four
// clamped segment distances of every vertex; read t(pull)/t(distances), at
// most 3. Both rounds start from the same copied positions and check what
// they computed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <vector>

#include <glm/geometric.hpp>

#include "formats/model/mesh_data.h"
#include "game/survival/survival_arms.h"

namespace {

constexpr std::size_t kVertices = 20000;

struct Scene {
  hv::game::SleeveProfile sleeves;
  hv::FmdlMaterial skin;
  std::vector<hv::Vertex> vertices;
  std::size_t expectedMoved = 0;

  Scene() {
    // Two arms hanging down, each an upper arm and a forearm of 0.28 m, the
    // jacket's inner surface 5 cm off the axis with a narrower ring of cells.
    const glm::vec3 shoulders[2] = {{-0.2f, 1.45f, 0.0f}, {0.2f, 1.45f, 0.0f}};
    for (int arm = 0; arm < 2; ++arm) {
      for (int part = 0; part < 2; ++part) {
        hv::game::SleeveSegment& s = sleeves.segments[static_cast<std::size_t>(arm * 2 + part)];
        s.origin = shoulders[arm] - glm::vec3(0.0f, 0.28f * static_cast<float>(part), 0.0f);
        s.axis = glm::vec3(0.0f, -0.28f, 0.0f);
        s.u = glm::vec3(1.0f, 0.0f, 0.0f);
        s.w = glm::normalize(glm::cross(s.axis, s.u));
        s.segment = part;
        for (std::size_t i = 0; i < s.radius.size(); ++i)
          for (std::size_t j = 0; j < s.radius[i].size(); ++j) s.radius[i][j] = (i % 7 == 3) ? 0.042f : 0.05f;
      }
    }
    skin.baseTexture = "plr_hdam0_skin";
    std::mt19937 random(7);
    std::uniform_real_distribution<float> along(0.0f, 1.0f);
    std::uniform_real_distribution<float> off(-0.07f, 0.07f);
    vertices.resize(kVertices);
    for (std::size_t v = 0; v < kVertices; ++v) {
      const hv::game::SleeveSegment& s = sleeves.segments[v % 4];
      vertices[v].position = s.origin + along(random) * s.axis + off(random) * s.u + off(random) * s.w;
    }
    std::vector<hv::Vertex> work = vertices;
    for (hv::Vertex& vertex : work) hv::game::PullSkinIntoSleeves(sleeves, vertex, skin);
    for (std::size_t v = 0; v < kVertices; ++v) expectedMoved += work[v].position != vertices[v].position ? 1 : 0;
  }
};

const Scene& Shared() {
  static const Scene scene;
  return scene;
}

void BM_PullSkinIntoSleeves(benchmark::State& state) {
  const Scene& scene = Shared();
  std::vector<hv::Vertex> work;
  for (auto _ : state) {
    work = scene.vertices;
    for (hv::Vertex& vertex : work) hv::game::PullSkinIntoSleeves(scene.sleeves, vertex, scene.skin);
    std::size_t moved = 0;
    for (std::size_t v = 0; v < kVertices; ++v) moved += work[v].position != scene.vertices[v].position ? 1 : 0;
    if (moved != scene.expectedMoved || moved == 0) {
      state.SkipWithError("the pull moved other vertices than before");
      return;
    }
  }
}
BENCHMARK(BM_PullSkinIntoSleeves)->Unit(benchmark::kMicrosecond);

// The reference: the four clamped distances to the segments' axes per vertex,
// the nearest kept in the vertex so both loops write what they computed.
void BM_FourSegmentDistances(benchmark::State& state) {
  const Scene& scene = Shared();
  std::vector<hv::Vertex> work;
  for (auto _ : state) {
    work = scene.vertices;
    for (hv::Vertex& vertex : work) {
      float best = 1e9f;
      for (const hv::game::SleeveSegment& s : scene.sleeves.segments) {
        const glm::vec3 d = vertex.position - s.origin;
        const float t = std::clamp(glm::dot(d, s.axis) / std::max(glm::dot(s.axis, s.axis), 1e-6f), 0.0f, 1.0f);
        best = std::min(best, glm::length(d - t * s.axis));
      }
      vertex.uv0.x = best;
    }
    std::size_t near = 0;
    for (const hv::Vertex& vertex : work) near += vertex.uv0.x <= 0.1f ? 1 : 0;
    if (near != kVertices) {
      state.SkipWithError("a vertex lay farther than 0.1 m from every sleeve");
      return;
    }
  }
}
BENCHMARK(BM_FourSegmentDistances)->Unit(benchmark::kMicrosecond);

}  // namespace
