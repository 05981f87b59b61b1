// Gunshot media on the mixing threads: two readers of one rendered shot on
// two threads at once give the frames of one reader alone, and two threads
// asking for the tail's noise at once get the one set of tables; clean under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "game/survival/sounds/shot_acoustics.h"
#include "platform/threads.h"

namespace hv::game::survival_acoustics {
namespace {

std::vector<float> ReadAll(const hv::audio::Media& media, std::uint32_t chunk) {
  std::vector<float> out;
  auto reader = media.OpenReader();
  std::vector<float> block(chunk * 2u);
  while (const std::uint32_t n = reader->Read(block.data(), chunk))
    out.insert(out.end(), block.begin(), block.begin() + n * 2);
  return out;
}

TEST(ShotThreads, TwoThreadsAskForTheNoiseAtOnce) {
  std::atomic<bool> go{false};
  const std::array<std::vector<float>, 6>* seen[2] = {nullptr, nullptr};
  std::thread a = StartThread([&] {
    while (!go.load()) std::this_thread::yield();
    seen[0] = &detail::LateNoise();
  });
  std::thread b = StartThread([&] {
    while (!go.load()) std::this_thread::yield();
    seen[1] = &detail::LateNoise();
  });
  go.store(true);
  a.join();
  b.join();
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_TRUE(detail::LateNoiseBuilt());
}

TEST(ShotThreads, TwoReadersOfOneShotAtOnce) {
  survival_sounds::Take take;
  std::vector<float> stereo(2 * 24000);
  for (std::size_t i = 0; i < stereo.size(); ++i) stereo[i] = std::sin(0.003f * static_cast<float>(i));
  take.samples = std::make_shared<const std::vector<float>>(std::move(stereo));
  take.channels = 2;
  Space space;
  for (int i = 0; i < 40; ++i) space.echoes.push_back({0.002f * static_cast<float>(i), 0.05f, 0.5f, 1});
  space.rt60 = 1.0f;
  space.lateLevel = 0.4f;
  space.lateOnset = 0.02f;
  space.freePath = 6.0f;
  const auto media = Render(MakeSource(take), space, 0.9f, 1.0f, 11);
  ASSERT_NE(media, nullptr);
  const std::vector<float> alone = ReadAll(*media, 256);
  std::vector<float> results[2];
  std::thread x = StartThread([&] { results[0] = ReadAll(*media, 256); });
  std::thread y = StartThread([&] { results[1] = ReadAll(*media, 97); });
  x.join();
  y.join();
  EXPECT_EQ(results[0], alone);
  EXPECT_EQ(results[1], alone);
}

}  // namespace
}  // namespace hv::game::survival_acoustics
