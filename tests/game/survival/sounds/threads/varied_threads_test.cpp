// Two readers of one varied media, each on its own thread, over the one
// shared sample vector: the same frames as one reader alone, and clean under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "game/survival/sounds/survival_sounds.h"
#include "platform/threads.h"

namespace hv::game::survival_sounds {
namespace {

// Collects interleaved stereo floats until Read returns 0. A reader that fails to open gives an
// empty vector, which the size checks on the expected results turn into a failure. The chunk sets
// only how many frames are asked for per call, so equal results for different chunks also show
// that block edges leave no trace.
std::vector<float> ReadAll(const hv::audio::Media& media, std::uint32_t chunk) {
  std::vector<float> out;
  auto reader = media.OpenReader();
  if (!reader) return out;
  std::vector<float> block(chunk * 2u);
  while (const std::uint32_t n = reader->Read(block.data(), chunk))
    out.insert(out.end(), block.begin(), block.begin() + n * 2);
  return out;
}

TEST(VariedThreads, TwoReadersOfOneMediaAtOnce) {
  std::vector<float> samples(2 * 48000);
  // A sawtooth from -0.5 to just under 0.5 that repeats every 977 samples, so a lost or shifted
  // frame changes the values compared.
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i % 977) / 977.0f - 0.5f;
  const Take take = MakeTake(Make(std::move(samples), 2), true);
  ASSERT_NE(take.samples, nullptr);
  const MediaPtr varied = Varied(take, 0.8f, 1.37f);
  const MediaPtr gained = Varied(MakeTake(take.media, false), 0.5f, 1.0f);
  ASSERT_NE(varied, nullptr);
  ASSERT_NE(gained, nullptr);
  const std::vector<float> expectVaried = ReadAll(*varied, 256);
  const std::vector<float> expectGained = ReadAll(*gained, 256);
  ASSERT_FALSE(expectVaried.empty());
  ASSERT_EQ(expectGained.size(), 2u * 48000u);

  // Each thread writes only its own element, and the results are read after the joins, so the
  // vectors need no lock. Chunks of 97 and 61 make the paired readers stop at different frames
  // than those reading 256.
  std::vector<float> got[4];
  std::thread threads[4] = {
      hv::StartThread([&] { got[0] = ReadAll(*varied, 256); }),
      hv::StartThread([&] { got[1] = ReadAll(*varied, 97); }),
      hv::StartThread([&] { got[2] = ReadAll(*gained, 256); }),
      hv::StartThread([&] { got[3] = ReadAll(*gained, 61); }),
  };
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(got[0], expectVaried);
  EXPECT_EQ(got[1], expectVaried);
  EXPECT_EQ(got[2], expectGained);
  EXPECT_EQ(got[3], expectGained);
}

}  // namespace
}  // namespace hv::game::survival_sounds
