// Occluder tests per view, beside plain references measured in the same run:
//   BM_OccluderHidesBox / BM_BoxFrustumTest: 10,000 boxes against one kept
//     occluder volume (its plane and four edge planes), and the same boxes
//     against the six planes of the view frustum by the same corner test.
//     The occluder test is expected at most 2x the frustum test.
//   BM_SelectOccluders/16 and /128: a selection over squares spread through
//     the view; the time per polygon (the "per_polygon" rate) should stay
//     within 1.3x from 16 to 128 polygons.
// Every call's result is checked against the count of a first run.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "render/scene/occluders.h"

namespace {

constexpr std::size_t kBoxes = 10000;

// The eye at the origin looking down -Z through a 90-degree square view.
glm::mat4 ViewProjection() { return glm::perspective(1.5707964f, 1.0f, 0.1f, 100.0f); }

struct Box {
  glm::vec3 min, max;
};

std::vector<Box> Boxes() {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> x(-12.0f, 12.0f);
  std::uniform_real_distribution<float> z(-30.0f, 2.0f);
  std::uniform_real_distribution<float> size(0.1f, 1.5f);
  std::vector<Box> boxes(kBoxes);
  for (Box& b : boxes) {
    b.min = glm::vec3(x(random), x(random), z(random));
    b.max = b.min + glm::vec3(size(random), size(random), size(random));
  }
  return boxes;
}

hv::OccluderPolygon Square(float x, float y, float z, float half) {
  hv::OccluderPolygon p;
  p.vertices[0] = {x - half, y - half, z};
  p.vertices[1] = {x - half, y + half, z};
  p.vertices[2] = {x + half, y + half, z};
  p.vertices[3] = {x + half, y - half, z};
  p.count = 4;
  return p;
}

bool OutsidePlane(const glm::vec4& plane, const Box& b) {
  glm::vec3 corner;
  for (int axis = 0; axis < 3; ++axis) corner[axis] = plane[axis] > 0.0f ? b.max[axis] : b.min[axis];
  return glm::dot(glm::vec3(plane), corner) + plane.w < 0.0f;
}

std::array<glm::vec4, 6> FrustumPlanes(const glm::mat4& m) {
  const auto row = [&](int i) { return glm::vec4(m[0][i], m[1][i], m[2][i], m[3][i]); };
  return {row(3) + row(0), row(3) - row(0), row(3) + row(1), row(3) - row(1), row(3) + row(2), row(3) - row(2)};
}

void BM_OccluderHidesBox(benchmark::State& state) {
  const std::vector<Box> boxes = Boxes();
  const hv::OccluderPolygon wall = Square(0.0f, 0.0f, -4.0f, 3.0f);
  hv::OccluderSelection selection;
  hv::SelectOccluders(selection, &wall, 1, ViewProjection(), glm::vec3(0.0f), hv::OccluderLimits{});
  if (selection.volumes.size() != 1) {
    state.SkipWithError("the wall was not kept");
    return;
  }
  const hv::OccluderVolume& volume = selection.volumes[0];
  std::size_t expected = 0;
  for (const Box& b : boxes) expected += hv::OccluderHidesBox(b.min, b.max, volume) ? 1 : 0;
  if (expected == 0 || expected == kBoxes) {
    state.SkipWithError("the boxes do not mix hidden and visible ones");
    return;
  }
  for (auto _ : state) {
    std::size_t hidden = 0;
    for (const Box& b : boxes) hidden += hv::OccluderHidesBox(b.min, b.max, volume) ? 1 : 0;
    benchmark::DoNotOptimize(hidden);
    if (hidden != expected) {
      state.SkipWithError("hidden count changed");
      return;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kBoxes));
}
BENCHMARK(BM_OccluderHidesBox);

void BM_BoxFrustumTest(benchmark::State& state) {
  const std::vector<Box> boxes = Boxes();
  const std::array<glm::vec4, 6> planes = FrustumPlanes(ViewProjection());
  const auto visible = [&](const Box& b) {
    for (const glm::vec4& plane : planes) {
      if (OutsidePlane(plane, b)) return false;
    }
    return true;
  };
  std::size_t expected = 0;
  for (const Box& b : boxes) expected += visible(b) ? 1 : 0;
  for (auto _ : state) {
    std::size_t count = 0;
    for (const Box& b : boxes) count += visible(b) ? 1 : 0;
    benchmark::DoNotOptimize(count);
    if (count != expected) {
      state.SkipWithError("visible count changed");
      return;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kBoxes));
}
BENCHMARK(BM_BoxFrustumTest);

void BM_SelectOccluders(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  std::mt19937 random(11);
  std::uniform_real_distribution<float> across(-0.8f, 0.8f);
  std::uniform_real_distribution<float> depth(-40.0f, -4.0f);
  std::uniform_real_distribution<float> half(0.05f, 0.3f);
  std::vector<hv::OccluderPolygon> polygons;
  for (std::size_t i = 0; i < count; ++i) {
    const float z = depth(random);
    polygons.push_back(Square(across(random) * -z, across(random) * -z, z, half(random) * -z));
  }
  const glm::mat4 viewProjection = ViewProjection();
  hv::OccluderSelection selection;
  hv::SelectOccluders(selection, polygons.data(), polygons.size(), viewProjection, glm::vec3(0.0f),
                      hv::OccluderLimits{});
  const std::size_t expected = selection.volumes.size();
  if (expected == 0) {
    state.SkipWithError("nothing was kept");
    return;
  }
  for (auto _ : state) {
    hv::SelectOccluders(selection, polygons.data(), polygons.size(), viewProjection, glm::vec3(0.0f),
                        hv::OccluderLimits{});
    if (selection.volumes.size() != expected || selection.outcomes.size() != count) {
      state.SkipWithError("the selection changed");
      return;
    }
  }
  state.counters["per_polygon"] = benchmark::Counter(static_cast<double>(state.iterations()) *
                                                         static_cast<double>(count),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SelectOccluders)->Arg(16)->Arg(128);

}  // namespace
