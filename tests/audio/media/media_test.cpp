// RIFF/WAVE reading and the making of Media: images from our writer, chunk by
// chunk, and what ParseWave and MakeMedia make of them.
#include "audio/media/media.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/audio/riff_writer.h"

namespace hv::audio {
namespace {

using test::Bytes;
using test::RiffChunk;

test::WaveFormat Pcm(std::uint16_t channels, std::size_t bodySize = 16) {
  test::WaveFormat f;
  f.channels = channels;
  f.blockAlign = static_cast<std::uint16_t>(2 * channels);
  f.bytesPerSecond = f.sampleRate * f.blockAlign;
  f.bodySize = bodySize;
  return f;
}

test::WaveFormat Ima(std::uint16_t channels) {
  test::WaveFormat f;
  f.codecTag = 2;
  f.channels = channels;
  f.blockAlign = static_cast<std::uint16_t>(36 * channels);
  f.bitsPerSample = 4;
  return f;
}

// A mono 16-bit PCM image of `frames` zero frames with the extra chunks after
// the data.
Bytes MonoImage(std::uint32_t frames, std::vector<RiffChunk> extra = {}) {
  std::vector<RiffChunk> chunks = {test::FmtChunk(Pcm(1)), test::DataChunk(Bytes(2 * frames, 0))};
  chunks.insert(chunks.end(), extra.begin(), extra.end());
  return test::WriteRiffWave(chunks);
}

std::shared_ptr<const Media> Make(const Bytes& image, std::string* error) {
  return MakeMedia(7, std::make_shared<const Bytes>(image), 0, image.size(), error);
}

// ---- An image written out by hand ------------------------------------------

// Bytes laid out by hand from the format, not by our writer, so a field that
// writer and reader both misplace is caught. Neighbouring fields hold values
// of their own.
TEST(Media, ReadsAnImageWrittenByHand) {
  // clang-format off
  const Bytes image = {
      'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E',
      // fmt: PCM, 1 channel, 22050 Hz, 44100 bytes/s, align 2, 16 bits
      'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0, 0x22, 0x56, 0, 0, 0x44, 0xAC, 0, 0, 2, 0, 16, 0,
      // data: 20 frames
      'd', 'a', 't', 'a', 40, 0, 0, 0,
      1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 9, 0, 10, 0,
      11, 0, 12, 0, 13, 0, 14, 0, 15, 0, 16, 0, 17, 0, 18, 0, 19, 0, 0x00, 0x80,
      // smpl: 9 header words (loop count 1 at 28), then one loop: cue id 7,
      // type 0, start 3, inclusive end 12, fraction 5, play count 9
      's', 'm', 'p', 'l', 60, 0, 0, 0,
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
      7, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 12, 0, 0, 0, 5, 0, 0, 0, 9, 0, 0, 0,
      // cue: 2 points of id, play position, chunk "data", chunk start, block
      // start, sample offset
      'c', 'u', 'e', ' ', 52, 0, 0, 0, 2, 0, 0, 0,
      11, 0, 0, 0, 99, 0, 0, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0,
      12, 0, 0, 0, 98, 0, 0, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0,
      // LIST adtl with labl for cue 11: "go", its zero and a pad byte
      'L', 'I', 'S', 'T', 20, 0, 0, 0, 'a', 'd', 't', 'l',
      'l', 'a', 'b', 'l', 7, 0, 0, 0, 11, 0, 0, 0, 'g', 'o', 0, 0,
  };
  // clang-format on
  std::string error;
  auto media = Make(image, &error);
  ASSERT_NE(media, nullptr) << error;
  const WaveInfo& w = media->Wave();
  EXPECT_EQ(w.codecTag, 1);
  EXPECT_EQ(w.channels, 1);
  EXPECT_EQ(w.sampleRate, 22050u);
  EXPECT_EQ(w.averageBytesPerSecond, 44100u);
  EXPECT_EQ(w.blockAlign, 2);
  EXPECT_EQ(w.channelMask, 0x4u);
  EXPECT_EQ(w.dataOffset, 44u);
  EXPECT_EQ(w.dataSize, 40u);
  EXPECT_EQ(media->FrameCount(), 20u);
  EXPECT_TRUE(w.hasLoop);
  EXPECT_EQ(w.loopStart, 3u);
  EXPECT_EQ(w.loopEnd, 13u);
  ASSERT_EQ(w.markers.size(), 2u);
  EXPECT_EQ(w.markers[0].cueId, 12u);
  EXPECT_EQ(w.markers[0].position, 2u);
  EXPECT_EQ(w.markers[0].label, "");
  EXPECT_EQ(w.markers[1].cueId, 11u);
  EXPECT_EQ(w.markers[1].position, 4u);
  EXPECT_EQ(w.markers[1].label, "go");
  const std::vector<float> frames = media->DecodeAll();
  ASSERT_EQ(frames.size(), 20u);
  EXPECT_EQ(frames[0], 1.0f / 32768);
  EXPECT_EQ(frames[19], -1.0f);
}

// ---- Refused images -------------------------------------------------------

struct RefusedCase {
  const char* name;
  Bytes image;
  const char* error;
};

Bytes WithFormat(const test::WaveFormat& f, std::size_t dataBytes = 64) {
  return test::WriteRiffWave({test::FmtChunk(f), test::DataChunk(Bytes(dataBytes, 0))});
}

Bytes Patched(Bytes b, std::size_t at, std::uint8_t value) {
  b.at(at) = value;
  return b;
}

Bytes Cut(Bytes b, std::size_t size) {
  b.resize(size);
  return b;
}

const RefusedCase kRefused[] = {
    {"ElevenBytes", Cut(MonoImage(4), 11), "not a RIFF/WAVE file"},
    {"NoRiff", Patched(MonoImage(4), 3, 'X'), "not a RIFF/WAVE file"},
    {"NoWave", Patched(MonoImage(4), 8, 'w'), "not a RIFF/WAVE file"},
    {"FmtOf14Bytes", WithFormat({.bodySize = 14}), "missing fmt or data chunk"},
    {"ZeroChannels", WithFormat({.channels = 0}), "missing fmt or data chunk"},
    {"NoData", test::WriteRiffWave({test::FmtChunk({})}), "missing fmt or data chunk"},
    {"NoFmt", test::WriteRiffWave({test::DataChunk(Bytes(8, 0))}), "missing fmt or data chunk"},
    // A chunk that claims more than remains ends the walk: the fmt behind it is never seen.
    {"FmtBehindLongChunk",
     test::WriteRiffWave({test::DataChunk(Bytes(8, 0)), RiffChunk{"junk", Bytes(4, 0), 1000}, test::FmtChunk({})}),
     "missing fmt or data chunk"},
    {"Pcm24Bit", WithFormat({.channels = 2, .bitsPerSample = 24}), "unsupported PCM bit depth 24"},
    {"Extensible8Bit", WithFormat({.codecTag = 0xFFFE, .channels = 2, .bitsPerSample = 8, .bodySize = 40}),
     "unsupported PCM bit depth 8"},
    {"CodecTag3", WithFormat({.codecTag = 3}), "unsupported codec tag 0x0003"},
    // The banks' packed Vorbis is set up when made: its failures stand (this
    // one's offsets are 0, so no setup packet precedes the audio).
    {"PackedVorbis", WithFormat({.codecTag = 0xFFFF, .bodySize = 66}),
     "first audio packet does not follow the setup packet"},
    {"RateZero", WithFormat({.sampleRate = 0}), "unsupported sample rate 0"},
    {"RateAbove384k", WithFormat({.sampleRate = 384001}), "unsupported sample rate 384001"},
    {"RateHuge", WithFormat({.codecTag = 2, .sampleRate = 0xFFFFFFFF, .bitsPerSample = 4}),
     "unsupported sample rate 4294967295"},
};

class RefusedImage : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedImage, GivesItsReason) {
  const Bytes& image = GetParam().image;
  std::string error;
  EXPECT_EQ(Make(image, &error), nullptr);
  EXPECT_EQ(error, GetParam().error);
  EXPECT_EQ(Make(image, nullptr), nullptr);  // no error text wanted
}

INSTANTIATE_TEST_SUITE_P(Media, RefusedImage, testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Media, ParseWaveFailsOnTheWaveErrorsOnly) {
  WaveInfo info;
  info.channels = 9;
  std::string error;
  EXPECT_FALSE(ParseWave(Bytes(11, 0), info, &error));
  EXPECT_EQ(error, "not a RIFF/WAVE file");
  EXPECT_EQ(info.channels, 0);
  // ParseWave itself does not judge codecs or rates.
  test::WaveFormat f = Pcm(2);
  f.codecTag = 3;
  f.sampleRate = 0;
  EXPECT_TRUE(ParseWave(WithFormat(f), info, nullptr));
  EXPECT_EQ(info.codecTag, 3);
}

TEST(Media, RangeOutsideStorageIsRefusedBeforeParsing) {
  auto garbage = std::make_shared<const Bytes>(100, 0xAB);
  std::string error;
  EXPECT_EQ(MakeMedia(1, garbage, 90, 20, &error), nullptr);
  EXPECT_EQ(error, "media range outside its storage");
  error.clear();
  EXPECT_EQ(MakeMedia(1, garbage, 101, 0, &error), nullptr);
  EXPECT_EQ(error, "media range outside its storage");
  error.clear();
  EXPECT_EQ(MakeMedia(1, garbage, ~std::uint64_t{0}, 2, &error), nullptr);  // offset + size wraps
  EXPECT_EQ(error, "media range outside its storage");
  error.clear();
  EXPECT_EQ(MakeMedia(1, nullptr, 0, 0, &error), nullptr);
  EXPECT_EQ(error, "media range outside its storage");
  // In range, the bytes are parsed and found wanting.
  EXPECT_EQ(MakeMedia(1, garbage, 0, 100, &error), nullptr);
  EXPECT_EQ(error, "not a RIFF/WAVE file");
}

TEST(Media, KeepsItsStorageOnlyOnSuccess) {
  const Bytes image = MonoImage(10);
  Bytes buffer(5, 0xEE);
  buffer.insert(buffer.end(), image.begin(), image.end());
  buffer.push_back(0xEE);
  auto storage = std::make_shared<const Bytes>(buffer);
  std::weak_ptr<const Bytes> watch = storage;
  std::string error;
  auto media = MakeMedia(42, std::move(storage), 5, image.size(), &error);
  ASSERT_NE(media, nullptr) << error;
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(media->Id(), 42u);
  EXPECT_EQ(media->Bytes().data(), watch.lock()->data() + 5);
  EXPECT_EQ(media->Bytes().size(), image.size());
  EXPECT_EQ(media->FrameCount(), 10u);
  media.reset();
  EXPECT_TRUE(watch.expired());

  auto bad = std::make_shared<const Bytes>(Bytes(30, 0));
  watch = bad;
  EXPECT_EQ(MakeMedia(1, std::move(bad), 0, 30, &error), nullptr);
  EXPECT_TRUE(watch.expired());
}

// ---- Chunk walk --------------------------------------------------------------

TEST(Media, DataClaimingMoreThanRemainsIsClippedAndEndsTheWalk) {
  // The smpl chunk lies inside the clipped data and is not read as a chunk.
  const Bytes smpl = test::ChunkBytes(test::SmplChunk(1, 0, 3));
  Bytes body(40, 0);
  body.insert(body.end(), smpl.begin(), smpl.end());
  RiffChunk data = test::DataChunk(body);
  data.statedLength = 1000;
  const Bytes image = test::WriteRiffWave({test::FmtChunk(Pcm(1)), data});
  std::string error;
  auto media = Make(image, &error);
  ASSERT_NE(media, nullptr) << error;
  EXPECT_EQ(media->Wave().dataOffset, 12u + 8 + 16 + 8);
  EXPECT_EQ(media->Wave().dataSize, body.size());
  EXPECT_EQ(media->FrameCount(), body.size() / 2);
  EXPECT_FALSE(media->Wave().hasLoop);
}

TEST(Media, OddChunksAreFollowedByAPadByte) {
  // Stereo PCM with 1001 data bytes: 250 frames, then a pad byte, then cues.
  const Bytes image = test::WriteRiffWave({RiffChunk{"junk", Bytes{1, 2, 3}}, test::FmtChunk(Pcm(2)),
                                           test::DataChunk(Bytes(1001, 0)), test::CueChunk({{5, 17}})});
  std::string error;
  auto media = Make(image, &error);
  ASSERT_NE(media, nullptr) << error;
  EXPECT_EQ(media->Wave().fmtOffset, 12u + 8 + 3 + 1 + 8);
  EXPECT_EQ(media->Wave().dataSize, 1001u);
  EXPECT_EQ(media->FrameCount(), 250u);
  ASSERT_EQ(media->Wave().markers.size(), 1u);
  EXPECT_EQ(media->Wave().markers[0].position, 17u);

  // Without the pad byte the walk reads the next header one byte early.
  RiffChunk unpadded{"junk", Bytes{1, 2, 3}};
  unpadded.pad = false;
  EXPECT_EQ(Make(test::WriteRiffWave({unpadded, test::FmtChunk(Pcm(2)), test::DataChunk(Bytes(4, 0))}), nullptr),
            nullptr);
}

TEST(Media, ReadsTheFormatFields) {
  test::WaveFormat f = Pcm(2, 18);
  f.sampleRate = 22050;
  f.bytesPerSecond = 12345;
  f.blockAlign = 4;
  WaveInfo info;
  ASSERT_TRUE(ParseWave(test::WriteRiffWave({test::FmtChunk(f), test::DataChunk(Bytes(8, 0))}), info, nullptr));
  EXPECT_EQ(info.codecTag, 1);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.sampleRate, 22050u);
  EXPECT_EQ(info.averageBytesPerSecond, 12345u);
  EXPECT_EQ(info.blockAlign, 4);
  EXPECT_EQ(info.bitsPerSample, 16);
  EXPECT_EQ(info.fmtOffset, 20u);
  EXPECT_EQ(info.fmtSize, 18u);
  EXPECT_EQ(info.dataOffset, 12u + 8 + 18 + 8);
  EXPECT_EQ(info.dataSize, 8u);

  // A later format replaces an earlier one; a short one is ignored.
  test::WaveFormat later = Pcm(1);
  later.sampleRate = 8000;
  ASSERT_TRUE(ParseWave(test::WriteRiffWave({test::FmtChunk(f), test::FmtChunk(later), test::FmtChunk(Pcm(6, 14)),
                                             test::DataChunk(Bytes(8, 0))}),
                        info, nullptr));
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.sampleRate, 8000u);
  EXPECT_EQ(info.fmtOffset, 12u + 8 + 18 + 8);
}

struct MaskCase {
  std::uint16_t channels;
  std::size_t fmtBytes;
  std::uint32_t fileMask;
  std::uint32_t mask;
};

TEST(Media, ChannelMaskFromTheFileOrTheDefault) {
  const MaskCase cases[] = {
      {1, 16, 0, 0x4},   {2, 16, 0, 0x3}, {6, 16, 0, 0x3F},      {8, 16, 0, 0x63F}, {9, 16, 0, 0}, {2, 24, 0x4, 0x4},
      {2, 23, 0x4, 0x3}, {2, 40, 0, 0x3}, {6, 40, 0x60F, 0x60F}, {2, 16, 0x4, 0x3},  // a 16-byte body holds no mask
  };
  for (const MaskCase& c : cases) {
    test::WaveFormat f = Pcm(c.channels, c.fmtBytes);
    f.channelMask = c.fileMask;
    WaveInfo info;
    ASSERT_TRUE(ParseWave(WithFormat(f), info, nullptr));
    EXPECT_EQ(info.channelMask, c.mask) << c.channels << " channels, fmt of " << c.fmtBytes << " bytes";
  }
}

// ---- Loops -------------------------------------------------------------------

struct LoopCase {
  const char* name;
  RiffChunk smpl;
  bool hasLoop;
  std::uint32_t start, end;
};

TEST(Media, LoopsFromTheSamplerChunk) {
  const LoopCase cases[] = {
      {"plain", test::SmplChunk(1, 100, 199), true, 100, 200},
      {"count 0", test::SmplChunk(0, 100, 199), false, 0, 0},
      {"body of 48 bytes", test::SmplChunk(1, 100, 199, 48), false, 0, 0},
      {"body of 36 bytes", test::SmplChunk(1, 100, 199, 36), false, 0, 0},
      {"end past the sound", test::SmplChunk(2, 100, 5000), true, 100, 1000},
      {"start at the clipped end", test::SmplChunk(1, 1000, 1500), false, 1000, 1000},
      {"start past the end", test::SmplChunk(1, 300, 199), false, 300, 200},
      {"end at the top of the range", test::SmplChunk(1, 10, 0xFFFFFFFF), true, 10, 1000},
  };
  for (const LoopCase& c : cases) {
    std::string error;
    auto media = Make(MonoImage(1000, {c.smpl}), &error);
    ASSERT_NE(media, nullptr) << c.name << ": " << error;
    EXPECT_EQ(media->Wave().hasLoop, c.hasLoop) << c.name;
    if (c.hasLoop) {
      EXPECT_EQ(media->Wave().loopStart, c.start) << c.name;
      EXPECT_EQ(media->Wave().loopEnd, c.end) << c.name;
    }
  }
}

// ---- Markers -----------------------------------------------------------------

TEST(Media, MarkersAreSortedWithTheirLabels) {
  const Bytes image =
      MonoImage(1000, {test::CueChunk({{1, 900}, {2, 100}, {3, 500}}),
                       test::AdtlList({test::LablChunk(1, "end"), test::LablChunk(3, "first"),
                                       RiffChunk{"note", Bytes{9, 9, 9, 9, 'x'}}, test::LablChunk(3, "middle")})});
  std::string error;
  auto media = Make(image, &error);
  ASSERT_NE(media, nullptr) << error;
  const auto& m = media->Wave().markers;
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].position, 100u);
  EXPECT_EQ(m[0].cueId, 2u);
  EXPECT_EQ(m[0].label, "");  // no labl for cue 2
  EXPECT_EQ(m[1].position, 500u);
  EXPECT_EQ(m[1].label, "middle");  // the later of two
  EXPECT_EQ(m[2].position, 900u);
  EXPECT_EQ(m[2].label, "end");
}

TEST(Media, LabelsEndAtTheirZeroOrTheirSubChunk) {
  // Text of even length without a zero byte: nothing pads it, the next
  // sub-chunk follows at once, and the label stops at its own sub-chunk.
  const Bytes image = MonoImage(10, {test::CueChunk({{1, 0}, {2, 1}, {3, 2}}),
                                     test::AdtlList({test::LablChunk(1, "abcd", false), test::LablChunk(2, "ef"),
                                                     test::LablChunk(3, std::string("gh\0ij", 5))})});
  auto media = Make(image, nullptr);
  ASSERT_NE(media, nullptr);
  const auto& m = media->Wave().markers;
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].label, "abcd");
  EXPECT_EQ(m[1].label, "ef");
  EXPECT_EQ(m[2].label, "gh");
}

TEST(Media, CuesThatDoNotFitAreLeftOut) {
  // The count says 5, the body holds 2 records.
  RiffChunk cue = test::CueChunk({{1, 10}, {2, 20}});
  cue.body[0] = 5;
  auto media = Make(MonoImage(100, {cue}), nullptr);
  ASSERT_NE(media, nullptr);
  EXPECT_EQ(media->Wave().markers.size(), 2u);
}

TEST(Media, AnAdtlSubChunkPastTheListEndsItsWalk) {
  for (const std::uint32_t length : {27u, 28u, 0x7FFFFFFFu, 0xFFFFFFF8u, 0xFFFFFFFFu}) {
    RiffChunk huge{"labl", Bytes{2, 0, 0, 0, 'b', 'a', 'd', 0}, length};
    // The claimed sub-chunk hides the labl for cue 3 inside itself; the cue
    // chunk after the list is still read.
    RiffChunk list = test::AdtlList({test::LablChunk(1, "one"), huge, test::LablChunk(3, "three")});
    auto media = Make(MonoImage(100, {list, test::CueChunk({{1, 5}, {2, 6}, {3, 7}})}), nullptr);
    ASSERT_NE(media, nullptr) << length;
    const auto& m = media->Wave().markers;
    ASSERT_EQ(m.size(), 3u) << length;
    EXPECT_EQ(m[0].label, "one") << length;
    EXPECT_EQ(m[1].label, "") << length;
    EXPECT_EQ(m[2].label, "") << length;
  }
  // A sub-chunk shorter than a cue id is skipped and the walk goes on.
  RiffChunk tiny{"labl", Bytes{1, 0}};
  auto media =
      Make(MonoImage(100, {test::AdtlList({tiny, test::LablChunk(1, "one")}), test::CueChunk({{1, 5}})}), nullptr);
  ASSERT_NE(media, nullptr);
  EXPECT_EQ(media->Wave().markers[0].label, "one");
}

// ---- Frame counts ------------------------------------------------------------

TEST(Media, ImaFrameCounts) {
  struct Case {
    std::uint16_t channels;
    std::size_t bytes;
    std::uint64_t frames;
  };
  const Case cases[] = {
      {2, 144, 128},  // two whole blocks
      {2, 90, 74},    // a block, then 9 bytes a channel: the header and codes 0 to 8
      {2, 80, 65},    // 4 bytes a channel left: the header samples alone
      {2, 88, 72},    // 8 bytes a channel: the header and codes 0 to 6
      {1, 36, 64},   {1, 0, 0}, {1, 5, 2}, {3, 36 * 3 * 2 + 3 * 30, 128 + 52},
  };
  for (const Case& c : cases) {
    auto media = Make(WithFormat(Ima(c.channels), c.bytes), nullptr);
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->FrameCount(), c.frames) << c.channels << " channels, " << c.bytes << " bytes";
  }
}

// ---- Generated media ---------------------------------------------------------

class CountingReader final : public MediaReader {
 public:
  std::uint32_t Read(float*, std::uint32_t) override { return 0; }
  bool Seek(std::uint64_t) override { return true; }
  std::uint64_t Position() const override { return 0; }
};

TEST(Media, GeneratedMediaOpenThroughTheirFactoryEveryTime) {
  int opened = 0;
  auto media = MakeGeneratedMedia(
      2, 48000, std::uint64_t{1} << 40,
      [&opened] {
        ++opened;
        return std::make_unique<CountingReader>();
      },
      0);
  ASSERT_NE(media, nullptr);
  EXPECT_TRUE(media->IsGenerated());
  EXPECT_NE(media->OpenReader(), nullptr);
  EXPECT_NE(media->OpenReader(), nullptr);
  EXPECT_EQ(opened, 2);
  EXPECT_TRUE(media->DecodeAll().empty());
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(media->Id(), 0u);
  EXPECT_TRUE(media->Bytes().empty());
  EXPECT_EQ(media->FrameCount(), std::uint64_t{1} << 40);
  const WaveInfo& w = media->Wave();
  EXPECT_EQ(w.codecTag, 1);
  EXPECT_EQ(w.channels, 2);
  EXPECT_EQ(w.sampleRate, 48000u);
  EXPECT_EQ(w.bitsPerSample, 16);
  EXPECT_EQ(w.channelMask, 0x3u);
  EXPECT_FALSE(w.hasLoop);
  EXPECT_TRUE(w.markers.empty());

  auto centre = MakeGeneratedMedia(
      2, 44100, 0, [] { return std::make_unique<CountingReader>(); }, 0x4);
  ASSERT_NE(centre, nullptr);
  EXPECT_EQ(centre->Wave().channelMask, 0x4u);
}

TEST(Media, GeneratedMediaRefuseWhatCannotPlay) {
  auto factory = [] { return std::make_unique<CountingReader>(); };
  EXPECT_EQ(MakeGeneratedMedia(0, 48000, 10, factory, 0), nullptr);
  EXPECT_EQ(MakeGeneratedMedia(65536, 48000, 10, factory, 0), nullptr);
  EXPECT_EQ(MakeGeneratedMedia(2, 0, 10, factory, 0), nullptr);
  EXPECT_EQ(MakeGeneratedMedia(2, 384001, 10, factory, 0), nullptr);
  EXPECT_EQ(MakeGeneratedMedia(2, 48000, 10, MediaReaderFactory(), 0), nullptr);
  EXPECT_NE(MakeGeneratedMedia(2, 384000, 10, factory, 0), nullptr);

  // A refused factory is destroyed, with what it holds.
  auto held = std::make_shared<int>(1);
  std::weak_ptr<int> watch = held;
  EXPECT_EQ(MakeGeneratedMedia(
                0, 48000, 10, [held = std::move(held)] { return std::make_unique<CountingReader>(); }, 0),
            nullptr);
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace hv::audio
