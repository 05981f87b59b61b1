// BlendDrawList over a frame of 2,000 draws (repeated models, 30 % of them
// skinned with 24 bone matrices each, each palette carrying its write stamp)
// against the reference of the same run: a lookup-only pass that matches
// every draw to the snapshot by its draw key and nothing more. Read
//   BM_BlendNothingChanged / BM_LookupOnly   (target <= 1.5): nothing was
//     written since the capture, so the stamps tell the bones unchanged
//   BM_BlendSkinnedMoved   / BM_LookupOnly   (target <= 4): the skinned
//     30 % moved rigidly since the snapshot, their bones copied to new
//     storage with their stamps (so known equal without reading them)
//   BM_BlendSkinnedMovedUnstamped (no target): the same from producers that
//     give no stamps, so the bones are compared byte by byte and equal
//   BM_BlendSkinnedAnimated / BM_LookupOnly  (no target): the same draws
//     with every bone changed too (each palette written again, so with a
//     new stamp), so the bones blend in world space.
// For reading the bone comparison's share: BM_BlendNothingChangedUnstamped
// is the unchanged frame from producers that give no stamps (every bone
// compared), beside BM_LookupAndCompareBones, the lookups plus that same
// comparison.
// The two moving cases restore the list from a copy each iteration (the
// blend rewrites it); BM_LookupOnlyAfterCopy is the reference with the same
// copy, for reading them with the copy taken out.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "game/blend/draw_blend.h"

namespace {

constexpr int kDraws = 2000;
constexpr int kBones = 24;

struct Frame {
  std::vector<glm::mat4> oldBones, sameBones, newBones;
  std::vector<hv::DrawItem> before, still, unstamped, moved, movedUnstamped, animated;
  hv::game::TickBlend snapshot;
  std::size_t skinned = 0;

  Frame() : oldBones(kDraws * kBones), sameBones(kDraws * kBones), newBones(kDraws * kBones), before(kDraws) {
    for (int i = 0; i < kDraws * kBones; ++i) {
      oldBones[i] = glm::rotate(glm::mat4(1.0f), 0.001f * i, glm::vec3(0, 1, 0));
      sameBones[i] = oldBones[i];
      newBones[i] = glm::rotate(glm::mat4(1.0f), 0.001f * i + 0.02f, glm::vec3(0, 1, 0));
    }
    for (int i = 0; i < kDraws; ++i) {
      hv::DrawItem& d = before[i];
      d.modelKey = 1 + static_cast<std::uint64_t>(i % 700);
      d.secondKey = static_cast<std::uint64_t>(i % 3);
      d.world = glm::translate(glm::rotate(glm::mat4(1.0f), 0.01f * i, glm::vec3(0, 1, 0)), glm::vec3(i * 0.1f, 0, 0));
      if (i % 10 < 3) {
        d.bones = oldBones.data() + static_cast<std::size_t>(i) * kBones;
        d.boneCount = kBones;
        d.boneStamp = hv::NewBoneStamp();
        ++skinned;
      }
    }
    snapshot.CaptureDraws(before);
    still = before;
    unstamped = before;
    for (hv::DrawItem& d : unstamped) d.boneStamp = 0;
    moved = before;
    movedUnstamped = before;
    animated = before;
    for (int i = 0; i < kDraws; ++i) {
      if (before[i].bones == nullptr) continue;
      moved[i].world = glm::translate(glm::rotate(before[i].world, 0.05f, glm::vec3(0, 1, 0)), glm::vec3(0.02f, 0, 0));
      moved[i].bones = sameBones.data() + static_cast<std::size_t>(i) * kBones;
      movedUnstamped[i] = moved[i];
      movedUnstamped[i].boneStamp = 0;
      animated[i].world = moved[i].world;
      animated[i].bones = newBones.data() + static_cast<std::size_t>(i) * kBones;
      // A palette written since the capture takes a new stamp, as the
      // producers' writes do; the capture's stamp would name the old bones.
      animated[i].boneStamp = hv::NewBoneStamp();
    }
  }
};

int LookUp(const Frame& f, const std::vector<hv::DrawItem>& list) {
  int found = 0;
  f.snapshot.keyCounter.Reset(list.size());
  for (const hv::DrawItem& d : list) {
    if (d.modelKey == 0) continue;
    if (f.snapshot.keyIndex.Find(f.snapshot.keyCounter.Next(d.modelKey, d.secondKey)) != nullptr) ++found;
  }
  return found;
}

void BM_LookupOnly(benchmark::State& state) {
  const Frame f;
  for (auto _ : state) {
    const int found = LookUp(f, f.still);
    benchmark::DoNotOptimize(found);
    if (found != kDraws) {
      state.SkipWithError("a draw found no match");
      return;
    }
  }
}
BENCHMARK(BM_LookupOnly)->Unit(benchmark::kMicrosecond);

// The lookups plus the one read that an unchanged frame cannot skip: each
// skinned draw's bones compared with its snapshot's (same bytes as the blend
// reads when nothing changed).
void BM_LookupAndCompareBones(benchmark::State& state) {
  const Frame f;
  for (auto _ : state) {
    int same = 0;
    f.snapshot.keyCounter.Reset(f.still.size());
    for (const hv::DrawItem& d : f.still) {
      const std::uint32_t* at = f.snapshot.keyIndex.Find(f.snapshot.keyCounter.Next(d.modelKey, d.secondKey));
      if (at == nullptr) continue;
      const hv::DrawItem& p = f.snapshot.draws[*at];
      if (d.bones == nullptr || std::memcmp(p.bones, d.bones, sizeof(glm::mat4) * d.boneCount) == 0) ++same;
    }
    benchmark::DoNotOptimize(same);
    if (same != kDraws) {
      state.SkipWithError("a draw found no match");
      return;
    }
  }
}
BENCHMARK(BM_LookupAndCompareBones)->Unit(benchmark::kMicrosecond);

void BM_LookupOnlyAfterCopy(benchmark::State& state) {
  const Frame f;
  std::vector<hv::DrawItem> list;
  list.reserve(kDraws);
  for (auto _ : state) {
    list.assign(f.moved.begin(), f.moved.end());
    const int found = LookUp(f, list);
    benchmark::DoNotOptimize(found);
    if (found != kDraws) {
      state.SkipWithError("a draw found no match");
      return;
    }
  }
}
BENCHMARK(BM_LookupOnlyAfterCopy)->Unit(benchmark::kMicrosecond);

void BM_BlendNothingChanged(benchmark::State& state) {
  Frame f;
  std::vector<glm::mat4> store;
  for (auto _ : state) {
    hv::BlendDrawList(f.snapshot, f.still, 0.5f, store);
    benchmark::DoNotOptimize(f.still.data());
    if (!store.empty() || f.still[1].world != f.before[1].world) {
      state.SkipWithError("an unchanged draw was blended");
      return;
    }
  }
}
BENCHMARK(BM_BlendNothingChanged)->Unit(benchmark::kMicrosecond);

void BM_BlendNothingChangedUnstamped(benchmark::State& state) {
  Frame f;
  std::vector<glm::mat4> store;
  for (auto _ : state) {
    hv::BlendDrawList(f.snapshot, f.unstamped, 0.5f, store);
    benchmark::DoNotOptimize(f.unstamped.data());
    if (!store.empty() || f.unstamped[1].world != f.before[1].world) {
      state.SkipWithError("an unchanged draw was blended");
      return;
    }
  }
}
BENCHMARK(BM_BlendNothingChangedUnstamped)->Unit(benchmark::kMicrosecond);

// Blends `source` (one of f's lists) against f's own snapshot, whose stamps
// are the ones the list was made from.
void BlendMoved(benchmark::State& state, const Frame& f, const std::vector<hv::DrawItem>& source,
                std::size_t expectedBones) {
  std::vector<glm::mat4> store;
  std::vector<hv::DrawItem> list;
  list.reserve(kDraws);
  for (auto _ : state) {
    list.assign(source.begin(), source.end());
    hv::BlendDrawList(f.snapshot, list, 0.5f, store);
    benchmark::DoNotOptimize(list.data());
    if (store.size() != expectedBones || list[0].world == source[0].world) {
      state.SkipWithError("the moved draws were not blended");
      return;
    }
  }
}

void BM_BlendSkinnedMoved(benchmark::State& state) {
  const Frame f;
  BlendMoved(state, f, f.moved, 0);
}
BENCHMARK(BM_BlendSkinnedMoved)->Unit(benchmark::kMicrosecond);

void BM_BlendSkinnedMovedUnstamped(benchmark::State& state) {
  const Frame f;
  BlendMoved(state, f, f.movedUnstamped, 0);
}
BENCHMARK(BM_BlendSkinnedMovedUnstamped)->Unit(benchmark::kMicrosecond);

void BM_BlendSkinnedAnimated(benchmark::State& state) {
  const Frame f;
  BlendMoved(state, f, f.animated, f.skinned * kBones);
}
BENCHMARK(BM_BlendSkinnedAnimated)->Unit(benchmark::kMicrosecond);

}  // namespace
