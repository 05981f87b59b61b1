// Once warm, the block loop allocates nothing: 100 render calls of 512
// frames with 256 busy voices playing (none starting or ending, the low-pass
// moving between calls).
#include <gtest/gtest.h>

#include <vector>

#include "support/alloc/alloc_counter.h"
#include "support/audio/mix_scene.h"

namespace {

TEST(MixAllocation, RenderingBusyVoicesAllocatesNothingOnceWarm) {
  using hv::test::audio::MixScene;
  const auto engine = hv::test::audio::StartMixScene(MixScene::Busy, 256);
  std::vector<float> out(512 * 2);
  for (std::uint64_t i = 0; i < 8; ++i) {  // warm-up: inputs grow to their size
    hv::test::audio::MoveLowPass(*engine, i);
    engine->Render(out.data(), 512, 2);
  }
  ASSERT_EQ(engine->CopyStatistics().activeVoices, 256u);
  long allocations = 0;
  for (std::uint64_t i = 0; i < 100; ++i) {
    hv::test::audio::MoveLowPass(*engine, 8 + i * 7);
    hv::test::StartCountingAllocations();
    engine->Render(out.data(), 512, 2);
    allocations += hv::test::StopCountingAllocations();
  }
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(engine->CopyStatistics().activeVoices, 256u);
  EXPECT_EQ(engine->CopyStatistics().playingIds, 256u);
}

}  // namespace
