// Capturing the tick blend record of a frame, 2,000 draws of which some are
// skinned with 50,000 bone matrices in all, against a memcpy of the same
// bytes (the draws and the matrices) as the reference. Read BM_CaptureDraws
// as a ratio to BM_MemcpySameBytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "game/blend/tick_blend.h"

namespace {

constexpr int kDraws = 2000;
constexpr int kBones = 50000;
constexpr int kSkinned = 500;  // 100 matrices each

struct Frame {
  std::vector<glm::mat4> bones;
  std::vector<hv::DrawItem> draws;

  Frame() : bones(kBones, glm::mat4(1.5f)), draws(kDraws) {
    for (int i = 0; i < kDraws; ++i) {
      hv::DrawItem& d = draws[i];
      d.modelKey = 1 + static_cast<std::uint64_t>(i % 700);  // repeated models
      d.secondKey = static_cast<std::uint64_t>(i % 3);
      if (i < kSkinned) {
        d.bones = bones.data() + static_cast<std::size_t>(i) * (kBones / kSkinned);
        d.boneCount = kBones / kSkinned;
      }
    }
  }
};

void BM_MemcpySameBytes(benchmark::State& state) {
  const Frame frame;
  std::vector<hv::DrawItem> draws(kDraws);
  std::vector<glm::mat4> bones(kBones);
  for (auto _ : state) {
    std::memcpy(static_cast<void*>(draws.data()), frame.draws.data(), sizeof(hv::DrawItem) * kDraws);
    std::memcpy(static_cast<void*>(bones.data()), frame.bones.data(), sizeof(glm::mat4) * kBones);
    benchmark::ClobberMemory();
    if (bones[kBones - 1][0][0] != 1.5f || draws[kDraws - 1].modelKey == 0) {
      state.SkipWithError("the copy differs");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(sizeof(hv::DrawItem) * kDraws +
                                                                          sizeof(glm::mat4) * kBones));
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMicrosecond);

void BM_CaptureDraws(benchmark::State& state) {
  const Frame frame;
  hv::game::TickBlend blend;
  for (auto _ : state) {
    blend.CaptureDraws(frame.draws);
    benchmark::ClobberMemory();
    if (blend.bones.size() != kBones || blend.keyIndex.size() != kDraws || blend.draws[1].bones[0][0][0] != 1.5f) {
      state.SkipWithError("the capture is incomplete");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(sizeof(hv::DrawItem) * kDraws +
                                                                          sizeof(glm::mat4) * kBones));
}
BENCHMARK(BM_CaptureDraws)->Unit(benchmark::kMicrosecond);

}  // namespace
