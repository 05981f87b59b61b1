// The 16-bit PCM and IMA ADPCM readers that Media::OpenReader makes.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "audio/media/media.h"
#include "support/audio/riff_writer.h"

namespace hv::audio {
namespace {

using test::Bytes;
using test::ImaChannelBlock;

// A power of two, so a 16-bit sample times this is exact in float, and the tests can compare with
// EXPECT_EQ instead of a tolerance.
constexpr float kScale = 1.0f / 32768.0f;

// Wraps the data in a RIFF image and opens it as media 1. Codec tag 2 gets 4 bits a sample, other
// tags 16. The check is an EXPECT because ASSERT cannot be used in a function that returns a
// value, so a failed MakeMedia is reported here and the null goes back to the caller.
std::shared_ptr<const Media> MakeFrom(std::uint16_t codecTag, std::uint16_t channels, Bytes data) {
  test::WaveFormat f;
  f.codecTag = codecTag;
  f.channels = channels;
  f.bitsPerSample = codecTag == 2 ? 4 : 16;
  const Bytes image = test::WriteRiffWave({test::FmtChunk(f), test::DataChunk(std::move(data))});
  std::string error;
  auto media = MakeMedia(1, std::make_shared<const Bytes>(image), 0, image.size(), &error);
  EXPECT_NE(media, nullptr) << error;
  return media;
}

std::shared_ptr<const Media> PcmMedia(std::uint16_t channels, const std::vector<std::int16_t>& samples) {
  return MakeFrom(1, channels, test::Pcm16Bytes(samples));
}

// The extra bytes are zeros after the last whole block and so form a short block of their own.
// Tests that need real codes in a short block build the bytes themselves and call MakeFrom.
std::shared_ptr<const Media> ImaMedia(std::uint16_t channels, const std::vector<std::vector<ImaChannelBlock>>& blocks,
                                      std::size_t extraBytes = 0) {
  Bytes data = test::ImaBankData(blocks);
  data.resize(data.size() + extraBytes, 0);
  return MakeFrom(2, channels, std::move(data));
}

ImaChannelBlock RandomChannelBlock(std::mt19937& rng) {
  ImaChannelBlock b;
  b.first = static_cast<std::int16_t>(rng());
  // Keeps the index within 0 to 88, the range of the IMA step table, so the clamp on larger header
  // values plays no part in random blocks.
  b.stepIndex = static_cast<std::uint8_t>(rng() % 89);
  // 64 codes of 4 bits are 32 bytes; with the 4 header bytes a whole block takes 36 bytes a
  // channel.
  b.codes.resize(64);
  for (auto& c : b.codes) c = static_cast<std::uint8_t>(rng() & 0xF);
  return b;
}

// The outer index is the block, the inner one the channel. The standard fixes the output of
// mt19937, so a seed gives the same blocks on every run and a failure can be repeated.
std::vector<std::vector<ImaChannelBlock>> RandomBlocks(std::size_t count, std::size_t channels, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::vector<ImaChannelBlock>> blocks(count);
  for (auto& block : blocks) {
    for (std::size_t c = 0; c < channels; ++c) block.push_back(RandomChannelBlock(rng));
  }
  return blocks;
}

// Frames read one at a time, each after a seek: no reliance on the block cache.
std::vector<float> ReadFrameByFrame(const Media& media) {
  auto reader = media.OpenReader();
  const std::size_t channels = media.Wave().channels;
  std::vector<float> out(media.FrameCount() * channels);
  // Runs from the last frame down to 0; the test before the decrement keeps the unsigned counter
  // from wrapping inside the body. Going backwards, no read starts where the one before it ended.
  for (std::uint64_t f = media.FrameCount(); f-- > 0;) {
    EXPECT_TRUE(reader->Seek(f));
    EXPECT_EQ(reader->Read(out.data() + f * channels, 1), 1u);
  }
  return out;
}

// ---- Both readers ------------------------------------------------------------

std::shared_ptr<const Media> FiveHundredFrames(bool ima) {
  if (!ima) return PcmMedia(1, std::vector<std::int16_t>(500, 3));
  // 7 whole blocks (448 frames) and a short block of 30 bytes: 52 frames.
  return ImaMedia(1, RandomBlocks(7, 1, 3), 30);
}

class BothReaders : public testing::TestWithParam<bool> {};

TEST_P(BothReaders, ReadOfNoFramesKeepsThePosition) {
  auto media = FiveHundredFrames(GetParam());
  ASSERT_EQ(media->FrameCount(), 500u);
  auto reader = media->OpenReader();
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->Position(), 0u);
  // For IMA this is frame 6 of block 1, so the position kept is one inside a block and not on its
  // edge.
  ASSERT_TRUE(reader->Seek(70));
  float out[2] = {9.0f, 9.0f};
  EXPECT_EQ(reader->Read(out, 0), 0u);
  EXPECT_EQ(reader->Position(), 70u);
  EXPECT_EQ(out[0], 9.0f);
}

// A seek past the end succeeds and is clamped to the frame count. The reader stays usable there:
// reads give 0 frames until a seek goes back.
TEST_P(BothReaders, SeekPastTheEndStandsAtTheEnd) {
  auto media = FiveHundredFrames(GetParam());
  auto reader = media->OpenReader();
  EXPECT_TRUE(reader->Seek(1000));
  EXPECT_EQ(reader->Position(), 500u);
  float out[16];
  EXPECT_EQ(reader->Read(out, 16), 0u);
  EXPECT_EQ(reader->Position(), 500u);
  // And back again.
  EXPECT_TRUE(reader->Seek(495));
  // Only frames 495 to 499 are left, so the read is cut to 5. For IMA they lie in the short block,
  // which starts at frame 448.
  EXPECT_EQ(reader->Read(out, 16), 5u);
  EXPECT_EQ(reader->Position(), 500u);
}

TEST_P(BothReaders, ReadsOfAnySizeGiveTheSameFrames) {
  auto media = FiveHundredFrames(GetParam());
  const std::vector<float> single = ReadFrameByFrame(*media);
  const std::vector<float> all = media->DecodeAll();
  ASSERT_EQ(all.size(), 500u);
  EXPECT_EQ(all, single);
  auto reader = media->OpenReader();
  std::vector<float> pieces(500);
  std::uint64_t at = 0;
  // The sizes end at 1, 64, 164, 171 and 371: once exactly on an IMA block edge, then at points
  // inside blocks. The last asks for 1000 and gets the 129 left, so the buffer of 500 relies on
  // the reader stopping at the end.
  for (const std::uint32_t n : {1u, 63u, 100u, 7u, 200u, 1000u}) {
    at += reader->Read(pieces.data() + at, n);
    EXPECT_EQ(reader->Position(), at);
  }
  EXPECT_EQ(at, 500u);
  EXPECT_EQ(pieces, single);
}

// The flag selects the codec, false for PCM and true for IMA; the lambda turns it into the suffix
// of the test name.
INSTANTIATE_TEST_SUITE_P(Media, BothReaders, testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Ima" : "Pcm"); });

// ---- PCM -------------------------------------------------------------------

TEST(PcmReader, ReadsSignedSamplesScaledBy32768) {
  std::vector<std::int16_t> samples(20);
  // The subtraction wraps in size_t for small i, and the cast brings it back modulo 65536: i = 0
  // gives -32768, i = 1 gives -29768, i = 18 gives 21232. The last sample is then set to the
  // positive limit, so both ends of the range are covered.
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(i * 3000 - 32768);
  samples[19] = 32767;
  auto media = PcmMedia(2, samples);
  ASSERT_EQ(media->FrameCount(), 10u);
  auto reader = media->OpenReader();
  std::vector<float> out(32, 5.0f);
  // 20 samples in 2 channels are 10 frames, so a request for 16 comes back short while the buffer
  // has room for all 16.
  EXPECT_EQ(reader->Read(out.data(), 16), 10u);
  for (std::size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(out[i], samples[i] * kScale) << i;
  EXPECT_EQ(out[20], 5.0f);  // nothing written past the frames read
  EXPECT_EQ(out[0], -1.0f);
  EXPECT_EQ(reader->Read(out.data(), 16), 0u);
}

TEST(PcmReader, ReadersOfOneMediaAreIndependent) {
  auto media = PcmMedia(1, {1, 2, 3, 4});
  auto a = media->OpenReader();
  auto b = media->OpenReader();
  float x = 0;
  ASSERT_TRUE(a->Seek(3));
  // The seek on a must not move b, which still reads frame 0; the read on b must in turn leave a
  // at frame 3.
  EXPECT_EQ(b->Read(&x, 1), 1u);
  EXPECT_EQ(x, 1 * kScale);
  EXPECT_EQ(a->Read(&x, 1), 1u);
  EXPECT_EQ(x, 4 * kScale);
}

// ---- IMA ADPCM ---------------------------------------------------------------

std::vector<float> MonoBlockFrames(const ImaChannelBlock& block) {
  // One block of one channel gives 64 frames: the header sample, then one frame for each of codes
  // 0 to 62. Callers may list fewer codes and still get a whole block.
  auto media = ImaMedia(1, {{block}});
  return media->DecodeAll();
}

TEST(ImaReader, DecodesCodesByTheMultiplyForm) {
  // From predictor 0 at step index 0 (step 7): code 7 gives (15 x 7) >> 3 =
  // 13 (the shift-and-add form gives 11) and index 8; code 15 from there
  // (step 16) gives 13 - (15 x 16 >> 3) = -17 and index 16; code 1 (step 34)
  // adds 3 x 34 >> 3 = 12 and leaves index 15; code 0 (step 31) adds 3.
  const std::vector<float> f = MonoBlockFrames({0, 0, 0, {7, 15, 1, 0}});
  ASSERT_EQ(f.size(), 64u);
  // Frame 0 is the header sample itself, so code k shows up in frame k + 1.
  EXPECT_EQ(f[0], 0.0f);
  EXPECT_EQ(f[1], 13 * kScale);
  EXPECT_EQ(f[2], -17 * kScale);
  EXPECT_EQ(f[3], -5 * kScale);
  EXPECT_EQ(f[4], -2 * kScale);
}

TEST(ImaReader, HeaderSampleAndStepIndex) {
  const std::vector<float> f = MonoBlockFrames({-1234, 200, 0, {0}});
  EXPECT_EQ(f[0], -1234 * kScale);
  // Code 0 adds an eighth of the step: 32767 >> 3 = 4095, so the frame is -1234 + 4095 = 2861
  // before scaling.
  EXPECT_EQ(f[1], (-1234 + (32767 >> 3)) * kScale);  // index 200 is read as 88
  EXPECT_EQ(f, MonoBlockFrames({-1234, 88, 0, {0}}));
  // Neither the reserved byte nor the last code (63) is read.
  std::mt19937 rng(5);
  ImaChannelBlock b = RandomChannelBlock(rng);
  ImaChannelBlock other = b;
  other.reserved = 0xFF;
  // Flipping all four bits makes the code differ whatever the random value was.
  other.codes[63] ^= 0xF;
  EXPECT_EQ(MonoBlockFrames(b), MonoBlockFrames(other));
}

TEST(ImaReader, PredictorStaysInsideSixteenBits) {
  // Code 7 at step 32767 adds (15 x 32767) >> 3 = 61438, far past the limit, so the predictor is
  // held at 32767. Code 1 would add 12287 more and must still stay there. Codes 15 and 9 do the
  // same downwards to -32768, which scales to exactly -1.
  const std::vector<float> up = MonoBlockFrames({32000, 88, 0, {7, 7, 1}});
  EXPECT_EQ(up[1], 32767 * kScale);
  EXPECT_EQ(up[2], 32767 * kScale);
  EXPECT_EQ(up[3], 32767 * kScale);
  const std::vector<float> down = MonoBlockFrames({-32000, 88, 0, {15, 15, 9}});
  EXPECT_EQ(down[1], -1.0f);
  EXPECT_EQ(down[2], -1.0f);
  EXPECT_EQ(down[3], -1.0f);
}

TEST(ImaReader, SeekLandsInsideItsBlock) {
  const auto blocks = RandomBlocks(3, 1, 11);
  auto media = ImaMedia(1, blocks);
  auto reader = media->OpenReader();
  // Frame 100 is frame 36 of block 1. Each code builds on the predictor and index left by the one
  // before, so the reader has to decode the block from its header to get there.
  ASSERT_TRUE(reader->Seek(100));
  float out[4];
  ASSERT_EQ(reader->Read(out, 4), 4u);
  EXPECT_EQ(reader->Position(), 104u);
  // A block's header holds its own predictor and step index, so block 1 decoded alone gives the
  // same frames as inside the media.
  const std::vector<float> block1 = MonoBlockFrames(blocks[1][0]);
  EXPECT_EQ(std::vector<float>(out, out + 4), std::vector<float>(block1.begin() + 36, block1.begin() + 40));
}

TEST(ImaReader, OneReadCrossesBlocks) {
  auto media = ImaMedia(2, RandomBlocks(2, 2, 17));
  ASSERT_EQ(media->FrameCount(), 128u);
  auto reader = media->OpenReader();
  std::vector<float> out(200);
  // Takes the 64 frames of block 0 and the first 36 of block 1, at two floats a frame.
  ASSERT_EQ(reader->Read(out.data(), 100), 100u);
  const std::vector<float> single = ReadFrameByFrame(*media);
  EXPECT_EQ(out, std::vector<float>(single.begin(), single.begin() + 200));
  // Channel 1 of frame 64 is block 1's second header sample.
  EXPECT_EQ(out[2 * 64 + 1], media->DecodeAll()[2 * 64 + 1]);
}

TEST(ImaReader, ShortLastBlock) {
  // Stereo, 90 bytes: block 0 whole, then 9 bytes a channel that give the
  // header sample and codes 0 to 8, as the same block written whole does.
  auto blocks = RandomBlocks(2, 2, 23);
  auto whole = ImaMedia(2, blocks);
  Bytes data = test::ImaBankData({blocks[0]});
  for (const ImaChannelBlock& channel : blocks[1]) {
    const Bytes b = test::ImaChannelBytes(channel);
    // The short block holds channel 0's 9 bytes, then channel 1's. Each share is 4 header bytes
    // and 10 codes, of which the last goes unread as in a whole block: 10 frames, so 64 + 10 = 74.
    data.insert(data.end(), b.begin(), b.begin() + 9);
  }
  ASSERT_EQ(data.size(), 90u);
  auto shortMedia = MakeFrom(2, 2, data);
  ASSERT_EQ(shortMedia->FrameCount(), 74u);
  const std::vector<float> full = whole->DecodeAll();
  const std::vector<float> cut = shortMedia->DecodeAll();
  ASSERT_EQ(cut.size(), 2u * 74);
  EXPECT_EQ(cut, std::vector<float>(full.begin(), full.begin() + 2 * 74));
  EXPECT_EQ(ReadFrameByFrame(*shortMedia), cut);

  // Three channels with 14 bytes left: 4 a channel, the header samples only.
  auto three = RandomBlocks(2, 3, 29);
  Bytes headers = test::ImaBankData({three[0]});
  for (const ImaChannelBlock& channel : three[1]) {
    const Bytes b = test::ImaChannelBytes(channel);
    headers.insert(headers.end(), b.begin(), b.begin() + 4);
  }
  // Two bytes cannot be shared among three channels and must add no frame. They are nonzero,
  // unlike padding.
  headers.resize(headers.size() + 2, 0x77);
  auto headerOnly = MakeFrom(2, 3, headers);
  ASSERT_EQ(headerOnly->FrameCount(), 65u);
  const std::vector<float> h = headerOnly->DecodeAll();
  for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(h[3 * 64 + c], three[1][c].first * kScale) << c;
}
TEST(ImaReader, FrameCountIsWhatTheReaderDecodes) {
  // A whole block, then a short one: its bytes split evenly between the
  // channels (g each, the rest left over), and under 4 a channel give
  // nothing, 4 the header sample, more the header sample and codes to
  // 2g - 8 frames, as the same block written whole decodes.
  struct Case {
    std::uint16_t channels;
    std::size_t perChannel;  // g
    std::size_t leftOver;
    std::uint64_t frames;
  };
  // With g = 20 the short block gives 2 x 20 - 8 = 32 frames, 96 in all. With g = 4 that formula
  // would give 0, yet the header sample still counts, hence 65. The largest g is 35, since 36
  // would be a whole block.
  const Case cases[] = {
      {1, 3, 0, 64}, {1, 4, 0, 65},  {1, 5, 0, 66},  {1, 35, 0, 126}, {2, 3, 1, 64},  {2, 4, 1, 65},
      {2, 5, 1, 66}, {2, 9, 0, 74},  {3, 4, 1, 65},  {3, 5, 0, 66},   {3, 5, 2, 66},  {6, 4, 5, 65},
      {6, 0, 5, 64}, {6, 20, 3, 96}, {6, 35, 5, 126}, {3, 35, 2, 126},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.perChannel << " + " << c.leftOver);
    // The seed leaves out leftOver, so the two cases with 3 channels and g = 5 decode the same
    // blocks and differ only in the spare bytes.
    const auto blocks = RandomBlocks(2, c.channels, static_cast<unsigned>(c.perChannel * 10 + c.channels));
    Bytes data = test::ImaBankData({blocks[0]});
    for (const ImaChannelBlock& channel : blocks[1]) {
      const Bytes b = test::ImaChannelBytes(channel);
      data.insert(data.end(), b.begin(), b.begin() + static_cast<std::ptrdiff_t>(c.perChannel));
    }
    data.resize(data.size() + c.leftOver, 0x77);
    auto media = MakeFrom(2, c.channels, data);
    // MakeFrom has already recorded the failure; going on lets the other cases run.
    if (!media) continue;
    EXPECT_EQ(media->FrameCount(), c.frames);
    const std::vector<float> cut = media->DecodeAll();
    const std::vector<float> full = ImaMedia(c.channels, blocks)->DecodeAll();
    EXPECT_EQ(cut, std::vector<float>(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(c.frames * c.channels)));
  }
}

}  // namespace
}  // namespace hv::audio
