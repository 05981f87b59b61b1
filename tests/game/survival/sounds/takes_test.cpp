// MakeTake's decoding and Varied's two readers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "game/survival/sounds/survival_sounds.h"
#include "sound_folder.h"
#include "support/audio/test_media.h"
#include "vorbis_fixtures.h"

namespace hv::game::survival_sounds {
namespace {

using testing::ReadAll;

// What the readers of a probe media were asked and how many were opened.
struct ProbeLog {
  // Counts the calls of the factory, so it stays 0 as long as a media is only passed around.
  int opened = 0;
  // The frames asked for, not those delivered, in the order of the calls.
  std::vector<std::uint32_t> asks;
};

// Frame i, channel c holds i + c / 8; it ends after `deliver` frames.
class ProbeReader final : public hv::audio::MediaReader {
 public:
  ProbeReader(std::shared_ptr<ProbeLog> log, std::uint32_t channels, std::uint64_t deliver)
      : log_(std::move(log)), channels_(channels), deliver_(deliver) {}
  std::uint32_t Read(float* out, std::uint32_t frames) override {
    log_->asks.push_back(frames);
    // The subtraction cannot wrap below zero: Read adds at most what is left and Seek stops at
    // deliver_.
    const std::uint64_t n = std::min<std::uint64_t>(frames, deliver_ - position_);
    for (std::uint64_t i = 0; i < n; ++i) {
      for (std::uint32_t c = 0; c < channels_; ++c) {
        // Frame 3 of channel 1 holds 3.125. Eighths are exact in a float at these sizes, so the
        // tests can compare with == and see a swapped channel or a shifted frame.
        out[i * channels_ + c] = static_cast<float>(position_ + i) + static_cast<float>(c) / 8.0f;
      }
    }
    position_ += n;
    return static_cast<std::uint32_t>(n);
  }
  bool Seek(std::uint64_t frame) override {
    position_ = std::min(frame, deliver_);
    return true;
  }
  std::uint64_t Position() const override { return position_; }

 private:
  std::shared_ptr<ProbeLog> log_;
  std::uint32_t channels_;
  std::uint64_t deliver_;
  std::uint64_t position_ = 0;
};

// `frames` is the length the media announces and `deliver` what its readers really give; setting
// them apart plays a sound that ends early or claims too much.
MediaPtr Probe(std::shared_ptr<ProbeLog> log, std::uint32_t channels, std::uint64_t frames, std::uint64_t deliver,
               std::uint32_t rate = 48000) {
  return hv::audio::MakeGeneratedMedia(
      channels, rate, frames,
      [log, channels, deliver] {
        // The log is shared by the test, the factory and each reader, so the counts outlive the
        // readers.
        ++log->opened;
        return std::make_unique<ProbeReader>(log, channels, deliver);
      },
      0);
}

// The same formula as in ProbeReader::Read; the two have to change together.
float ProbeValue(std::uint64_t frame, std::uint32_t channel) {
  return static_cast<float>(frame) + static_cast<float>(channel) / 8.0f;
}

TEST(MakeTake, DecodesInReadsOfAtMost4096Frames) {
  auto log = std::make_shared<ProbeLog>();
  const Take take = MakeTake(Probe(log, 2, 10000, 10000), true);
  EXPECT_EQ(take.channels, 2u);
  ASSERT_NE(take.samples, nullptr);
  EXPECT_EQ(log->opened, 1);
  // The last ask is cut to the remainder, 10000 - 2 x 4096 = 1808, and no further read follows
  // once the announced length is reached.
  EXPECT_EQ(log->asks, (std::vector<std::uint32_t>{4096, 4096, 1808}));
  ASSERT_EQ(take.samples->size(), 20000u);
  // Steps of 997 touch all three reads without falling on their borders each time.
  for (std::uint64_t i = 0; i < 10000; i += 997) {
    EXPECT_EQ((*take.samples)[i * 2], ProbeValue(i, 0));
    EXPECT_EQ((*take.samples)[i * 2 + 1], ProbeValue(i, 1));
  }
}

TEST(MakeTake, CutToTheFramesReadWhenTheReaderEndsEarly) {
  auto log = std::make_shared<ProbeLog>();
  const Take take = MakeTake(Probe(log, 1, 10000, 5000), true);
  ASSERT_NE(take.samples, nullptr);
  EXPECT_EQ(take.samples->size(), 5000u);
  // The last value is that of frame 4999, so no zeros are left behind the frames read.
  EXPECT_EQ(take.samples->back(), 4999.0f);
  // The second read gives 904 frames, the third nothing and ends it.
  EXPECT_EQ(log->asks, (std::vector<std::uint32_t>{4096, 4096, 4096}));
}

TEST(MakeTake, DecodesOnlyWhenAskedAndAt48kHz) {
  auto log = std::make_shared<ProbeLog>();
  const Take undecoded = MakeTake(Probe(log, 2, 100, 100), false);
  EXPECT_EQ(undecoded.samples, nullptr);
  EXPECT_NE(undecoded.media, nullptr);
  EXPECT_EQ(undecoded.channels, 2u);
  // 47999 is there to show that the rate is compared exactly and not by nearness.
  for (const std::uint32_t rate : {44100u, 47999u, 96000u}) {
    const Take other = MakeTake(Probe(log, 1, 100, 100, rate), true);
    EXPECT_EQ(other.samples, nullptr) << rate;
  }
  // One log served all the probes above, so none of them opened a reader, neither the undecoded
  // one nor those at other rates.
  EXPECT_EQ(log->opened, 0);

  // No media is allowed and gives a take without samples, which still counts one channel.
  const Take none = MakeTake(nullptr, true);
  EXPECT_EQ(none.media, nullptr);
  EXPECT_EQ(none.samples, nullptr);
  EXPECT_EQ(none.channels, 1u);
}

TEST(MakeTake, NoReaderGivesEmptySamples) {
  const MediaPtr media = hv::audio::MakeGeneratedMedia(
      1, 48000, 100, [] { return std::unique_ptr<hv::audio::MediaReader>(); }, 0);
  const Take take = MakeTake(media, true);
  // Decoding was asked for and tried, so samples is an empty vector and not null; null stands for
  // a take that was not decoded.
  ASSERT_NE(take.samples, nullptr);
  EXPECT_TRUE(take.samples->empty());
  // Nothing to vary: the media itself goes on.
  EXPECT_EQ(Varied(take, 1.0f, 2.0f), media);
}

TEST(MakeTake, FrameCountBeyondTheSoundAllocatesOnlyWhatIsRead) {
  // A media that claims 2^40 frames and ends after 3: no terabyte vector.
  auto log = std::make_shared<ProbeLog>();
  const Take take = MakeTake(Probe(log, 2, std::uint64_t{1} << 40, 3), true);
  ASSERT_NE(take.samples, nullptr);
  // 3 frames of 2 channels. The announced length may limit the reading but must not set the size
  // of the memory.
  EXPECT_EQ(take.samples->size(), 6u);
}

TEST(MakeTake, PackedVorbisDecodesAsLibvorbisfile) {
  const auto& fixture = hv::audio::testing::Fixture(2);
  std::string error;
  const MediaPtr media = hv::audio::testing::MakeImageMedia(fixture.sine.image, &error);
  ASSERT_NE(media, nullptr) << error;
  const Take take = MakeTake(media, true);
  ASSERT_NE(take.samples, nullptr);
  EXPECT_EQ(take.channels, 2u);
  // Stops the test on a different length, since the loop indexes both vectors by the reference's
  // size.
  ASSERT_EQ(take.samples->size(), fixture.reference.size());
  for (std::size_t i = 0; i < fixture.reference.size(); ++i) {
    ASSERT_EQ(std::memcmp(&(*take.samples)[i], &fixture.reference[i], sizeof(float)), 0) << "sample " << i;
  }
}

// A decoded take of `frames` frames of a seeded ramble.
Take Decoded(std::uint32_t channels, std::uint64_t frames) {
  std::vector<float> s(frames * channels);
  std::uint32_t x = 7;
  for (float& v : s) {
    // A fixed seed and the step of the recipes' noise give the same values in [-1, 1) on each run.
    x = x * 1664525u + 1013904223u;
    v = static_cast<float>(x >> 8) * (1.0f / 8388608.0f) - 1.0f;
  }
  return MakeTake(Make(std::move(s), channels), true);
}

// The interpolation in double precision, the whole varied sound.
std::vector<double> Expected(const Take& take, double gain, double rate, std::uint64_t fromFrame = 0) {
  const std::vector<float>& s = *take.samples;
  const std::uint64_t channels = take.channels;
  const std::uint64_t frames = s.size() / channels;
  std::vector<double> out;
  for (std::uint64_t i = fromFrame;; ++i) {
    // The position is multiplied out afresh for each frame instead of summed up, so rounding
    // errors do not pile up over a long sound.
    const double d = static_cast<double>(i) * rate;
    const auto e = static_cast<std::uint64_t>(d);
    // Each output frame needs a source frame and the one after it. With 101 frames at rate 4,
    // frame 24 stands at 96 and is kept, frame 25 stands at 100 without a follower and ends the
    // sound. A single frame gives nothing.
    if (e + 1 >= frames) break;
    const double f = d - static_cast<double>(e);
    for (std::uint64_t c = 0; c < channels; ++c) {
      // f is the share of the following frame: at rate 0.25, output frame 1 is 0.75 of source
      // frame 0 and 0.25 of frame 1. The gain comes last.
      out.push_back(
          (static_cast<double>(s[e * channels + c]) * (1 - f) + static_cast<double>(s[(e + 1) * channels + c]) * f) *
          gain);
    }
  }
  return out;
}

// `rate` is what is passed to Varied, `playedRate` what it must come to after being held between
// 0.25 and 4, and `length` the frame count the media must announce.
struct VariedCase {
  const char* label;
  std::uint32_t channels;
  std::uint64_t frames;
  float gain;
  float rate;
  double playedRate;
  std::uint64_t length;
};

TEST(Varied, DecodedTable) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<VariedCase> cases = {
      {"rate 1 keeps F - 1 frames", 2, 101, 1.0f, 1.0f, 1.0, 100},
      {"rate 8 plays at 4", 2, 101, 1.0f, 8.0f, 4.0, 25},
      {"rate 4", 1, 101, 0.5f, 4.0f, 4.0, 25},
      {"rate 0.1 plays at 0.25", 1, 101, 1.0f, 0.1f, 0.25, 400},
      {"rate 1.37", 2, 1001, 0.7f, 1.37f, static_cast<double>(1.37f), 729},
      {"rate 0.5 stereo, gain 2", 2, 11, 2.0f, 0.5f, 0.5, 20},
      {"a NaN rate plays at 0.25", 1, 9, 1.0f, nan, 0.25, 32},
      {"three channels", 3, 50, 0.25f, 1.5f, 1.5, 32},
      {"one frame gives nothing", 2, 1, 1.0f, 1.0f, 1.0, 0},
      {"two frames at rate 0.25", 1, 2, 1.0f, 0.25f, 0.25, 4},
  };
  for (const VariedCase& c : cases) {
    SCOPED_TRACE(c.label);
    const Take take = Decoded(c.channels, c.frames);
    ASSERT_NE(take.samples, nullptr);
    const MediaPtr media = Varied(take, c.gain, c.rate);
    ASSERT_NE(media, nullptr);
    // Even gain 1 at rate 1 makes a new media once there are samples.
    EXPECT_NE(media, take.media);
    EXPECT_EQ(media->Wave().channels, c.channels);
    EXPECT_EQ(media->Wave().sampleRate, 48000u);
    // The lengths are (frames - 1) / playedRate cut to a whole number: 1000 / 1.37 gives 729. The
    // readers are measured against Expected instead, which goes on while a following frame exists;
    // frame 729 stands at 998.73 and still counts, so there they deliver 730.
    EXPECT_EQ(media->FrameCount(), c.length);
    const std::vector<double> expected = Expected(take, c.gain, c.playedRate);
    // Single frames, a size that does not divide the lengths, and one read larger than the whole
    // sound: the result must not depend on how it is cut up.
    for (const std::uint32_t chunk : {1u, 7u, 4096u}) {
      const std::vector<float> got = ReadAll(*media, chunk);
      ASSERT_EQ(got.size(), expected.size()) << "chunk " << chunk;
      for (std::size_t i = 0; i < got.size(); ++i) {
        // Expected works in double precision, so the float samples are held to a small tolerance
        // and not to equality.
        ASSERT_NEAR(got[i], expected[i], 1e-6) << "value " << i << ", chunk " << chunk;
      }
    }
  }
}

TEST(Varied, SeekSetsThePositionUnclamped) {
  const Take take = Decoded(2, 101);
  const MediaPtr media = Varied(take, 0.5f, 1.37f);
  auto reader = media->OpenReader();
  std::vector<float> out(64);
  // Seek counts frames of the varied sound, not of the source: frame 10 at rate 1.37 reads from
  // source position 13.7.
  EXPECT_TRUE(reader->Seek(10));
  EXPECT_EQ(reader->Position(), 10u);
  ASSERT_EQ(reader->Read(out.data(), 4), 4u);
  const std::vector<double> expected = Expected(take, 0.5, static_cast<double>(1.37f), 10);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_NEAR(out[i], expected[i], 1e-6) << i;
  EXPECT_EQ(reader->Position(), 14u);

  // The varied sound has only some 73 frames, yet the position asked for is kept as it is, and
  // reading there gives nothing.
  EXPECT_TRUE(reader->Seek(1000));
  EXPECT_EQ(reader->Position(), 1000u);
  EXPECT_EQ(reader->Read(out.data(), 4), 0u);
  // The largest position there is: adding to it or scaling it must not wrap round to a frame
  // inside the sound.
  EXPECT_TRUE(reader->Seek(~0ull));
  EXPECT_EQ(reader->Read(out.data(), 4), 0u);
  EXPECT_EQ(reader->Position(), ~0ull);
  EXPECT_TRUE(reader->Seek(0));
  // A read of 0 frames returns 0 in the middle of the sound too, so only for a larger ask does 0
  // mean the end.
  EXPECT_EQ(reader->Read(out.data(), 0), 0u);
  EXPECT_EQ(reader->Read(out.data(), 1), 1u);
}

TEST(Varied, UndecodedTakeWithGainOneIsTheSameMedia) {
  const MediaPtr media = Make({1, 2, 3}, 1);
  const Take take = MakeTake(media, false);
  EXPECT_EQ(Varied(take, 1.0f, 1.0f), media);
  EXPECT_EQ(Varied(take, 1.0f, 2.5f), media);  // the rate needs decoded samples
  // A take without media gives null whatever gain and rate are asked for.
  EXPECT_EQ(Varied(Take{}, 1.0f, 1.0f), nullptr);
  EXPECT_EQ(Varied(Take{}, 0.5f, 2.0f), nullptr);
}

TEST(Varied, GainOnlyAtTheMediasOwnRateAndLength) {
  // A 44.1 kHz media is never decoded, so only its gain can change.
  hv::test::audio::SineSpec sine;
  sine.sampleRate = 44100;
  sine.frames = 3000;
  sine.channels = 2;
  const MediaPtr media = hv::test::audio::SineMedia(sine);
  ASSERT_NE(media, nullptr);
  const Take take = MakeTake(media, true);
  EXPECT_EQ(take.samples, nullptr);
  // The rate of 3 has no effect without decoded samples, as the unchanged length of 3000 below
  // shows.
  const MediaPtr quiet = Varied(take, 0.25f, 3.0f);
  ASSERT_NE(quiet, nullptr);
  EXPECT_NE(quiet, media);
  EXPECT_EQ(quiet->Wave().sampleRate, 44100u);
  EXPECT_EQ(quiet->Wave().channels, 2);
  EXPECT_EQ(quiet->FrameCount(), 3000u);
  const std::vector<float> plain = ReadAll(*media, 512);
  // Read in other portions than the plain media, so the gain must not depend on the borders
  // between reads.
  const std::vector<float> scaled = ReadAll(*quiet, 333);
  ASSERT_EQ(plain.size(), 6000u);
  ASSERT_EQ(scaled.size(), plain.size());
  // Exact equality holds because the reader has to do the same single float multiplication.
  for (std::size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(scaled[i], plain[i] * 0.25f) << i;

  const float nan = std::numeric_limits<float>::quiet_NaN();
  // NaN is not equal to 1, so this must not take the path that hands back the media itself. The
  // NaN then reaches the samples.
  const MediaPtr odd = Varied(take, nan, 1.0f);
  ASSERT_NE(odd, nullptr);
  EXPECT_NE(odd, media);
  EXPECT_EQ(odd->Wave().sampleRate, 44100u);
  EXPECT_EQ(odd->FrameCount(), 3000u);
  const std::vector<float> nans = ReadAll(*odd, 1000);
  ASSERT_EQ(nans.size(), 6000u);
  EXPECT_TRUE(std::isnan(nans[100]));
}

TEST(Varied, GainReaderForwardsSeekAndPosition) {
  const MediaPtr media = Make({1, 2, 3, 4, 5}, 1);
  const MediaPtr loud = Varied(MakeTake(media, false), 2.0f, 1.0f);
  auto reader = loud->OpenReader();
  ASSERT_NE(reader, nullptr);
  float out[8];
  EXPECT_TRUE(reader->Seek(3));
  EXPECT_EQ(reader->Position(), 3u);
  // Asks for 8 frames with 2 left; frames 3 and 4 hold 4 and 5, doubled by the gain.
  ASSERT_EQ(reader->Read(out, 8), 2u);
  EXPECT_EQ(out[0], 8.0f);
  EXPECT_EQ(out[1], 10.0f);
  EXPECT_EQ(reader->Position(), 5u);
  EXPECT_TRUE(reader->Seek(99));  // the inner reader's answer: it stands at its end
  EXPECT_EQ(reader->Position(), 5u);
  EXPECT_EQ(reader->Read(out, 8), 0u);

  // An inner reader that cannot be opened: nothing to read, seek fails.
  const MediaPtr broken = hv::audio::MakeGeneratedMedia(
      1, 48000, 10, [] { return std::unique_ptr<hv::audio::MediaReader>(); }, 0);
  // Taken undecoded, so nothing has tried to open the broken media yet.
  const MediaPtr wrapped = Varied(MakeTake(broken, false), 0.5f, 1.0f);
  auto empty = wrapped->OpenReader();
  // The wrapper hands out a reader even when there is none inside, and that reader has to answer
  // each call without one.
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->Read(out, 4), 0u);
  EXPECT_FALSE(empty->Seek(2));
  EXPECT_EQ(empty->Position(), 0u);
}

TEST(Varied, DecodedTakeKeepsItsSamplesShared) {
  const Take take = Decoded(1, 1000);
  const MediaPtr a = Varied(take, 1.0f, 1.0f);
  const MediaPtr b = Varied(take, 0.5f, 2.0f);
  // Each varied media holds the shared vector instead of a copy, so it can outlive the take and
  // many variations cost no more sample memory.
  EXPECT_EQ(take.samples.use_count(), 3);  // the take and the two factories
  EXPECT_NE(a, take.media);                // rate 1 with samples still resamples (F - 1 frames)
  EXPECT_EQ(a->FrameCount(), 999u);
  // 999 / 2 = 499.5, cut to 499.
  EXPECT_EQ(b->FrameCount(), 499u);
}

}  // namespace
}  // namespace hv::game::survival_sounds
