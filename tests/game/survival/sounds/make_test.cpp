// Make and its reader: float samples shared by every reader of the media.
#include <gtest/gtest.h>

#include <vector>

#include "game/survival/sounds/survival_sounds.h"
#include "support/alloc/alloc_counter.h"

namespace hv::game::survival_sounds {
namespace {

// Float samples are handed to Make and read back through readers that count in frames, not
// samples. The tests fix the media's fields, what happens at and past the last frame, and that
// readers share the samples while each keeps its own position.
TEST(Make, MediaFields) {
  const MediaPtr stereo = Make({1, 2, 3, 4, 5, 6, 7}, 2);
  ASSERT_NE(stereo, nullptr);
  EXPECT_TRUE(stereo->IsGenerated());
  EXPECT_EQ(stereo->Wave().channels, 2);
  EXPECT_EQ(stereo->Wave().sampleRate, 48000u);
  // 7 samples / 2 channels = 3 frames.
  EXPECT_EQ(stereo->FrameCount(), 3u);          // the seventh sample is no whole frame
  EXPECT_EQ(stereo->Wave().channelMask, 0x3u);  // front left and right: the default of two
  const MediaPtr mono = Make({1, 2, 3}, 1);
  ASSERT_NE(mono, nullptr);
  EXPECT_EQ(mono->Wave().channelMask, 0x4u);  // front centre
  EXPECT_EQ(mono->FrameCount(), 3u);

  const MediaPtr empty = Make({}, 1);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->FrameCount(), 0u);
  float out[2];
  EXPECT_EQ(empty->OpenReader()->Read(out, 2), 0u);

  // Zero channels give null, while no samples at all still give a media.
  EXPECT_EQ(Make({1, 2}, 0), nullptr);
}

TEST(Make, ReaderReadsTheRestThenNothing) {
  const MediaPtr media = Make({1, 2, 3, 4, 5, 6}, 2);
  auto reader = media->OpenReader();
  ASSERT_NE(reader, nullptr);
  // The -1 filling shows any write beyond the frames that a read reports.
  std::vector<float> out(20, -1.0f);
  EXPECT_EQ(reader->Read(out.data(), 2), 2u);
  EXPECT_EQ(reader->Position(), 2u);
  // Five frames are asked for at frame 2 of 3, so one is delivered and the buffer behind it stays
  // untouched.
  EXPECT_EQ(reader->Read(out.data() + 4, 5), 1u);  // only the rest
  EXPECT_EQ(out, (std::vector<float>{1, 2, 3, 4, 5, 6, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}));
  EXPECT_EQ(reader->Read(out.data(), 5), 0u);
  EXPECT_EQ(reader->Read(out.data(), 0), 0u);
  EXPECT_EQ(reader->Position(), 3u);
}

TEST(Make, SeekStandsAtTheEndAtMost) {
  const MediaPtr media = Make({1, 2, 3, 4, 5, 6}, 2);
  auto reader = media->OpenReader();
  float out[6];
  EXPECT_TRUE(reader->Seek(1));
  EXPECT_EQ(reader->Position(), 1u);
  // Frame 1 of a stereo media starts at sample 2, hence the values 3 and 4.
  ASSERT_EQ(reader->Read(out, 1), 1u);
  EXPECT_EQ(out[0], 3.0f);
  EXPECT_EQ(out[1], 4.0f);
  EXPECT_TRUE(reader->Seek(1000));
  EXPECT_EQ(reader->Position(), 3u);
  EXPECT_EQ(reader->Read(out, 3), 0u);
  // The largest 64-bit frame must be held to the end before it is multiplied by the channels, or
  // the product would wrap.
  EXPECT_TRUE(reader->Seek(~0ull));
  EXPECT_EQ(reader->Position(), 3u);
  EXPECT_TRUE(reader->Seek(0));
  EXPECT_EQ(reader->Read(out, 3), 3u);
  EXPECT_EQ(out[5], 6.0f);
}

TEST(Make, EveryReaderStartsAtZeroOverTheOneSampleVector) {
  std::vector<float> samples(1 << 20);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i);
  const MediaPtr media = Make(std::move(samples), 1);
  auto first = media->OpenReader();
  float out[4];
  // The first reader moves on to frame 4, so a position shared with the second would show.
  ASSERT_EQ(first->Read(out, 4), 4u);

  // Opening a reader makes the reader and nothing else: no copy of the
  // four megabytes of samples.
  hv::test::StartCountingAllocations();
  auto second = media->OpenReader();
  // Counting stops before the checks, whose own allocations would otherwise be able to count.
  const long allocations = hv::test::StopCountingAllocations();
  EXPECT_EQ(allocations, 1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Position(), 0u);
  ASSERT_EQ(second->Read(out, 2), 2u);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 1.0f);
  // The second reader's two frames have not moved the first.
  ASSERT_EQ(first->Read(out, 1), 1u);
  EXPECT_EQ(out[0], 4.0f);
}

}  // namespace
}  // namespace hv::game::survival_sounds
