// The banks' packed Vorbis media: set-up, packet index and rebuild, decoding
// and seeking, checked against libvorbisfile's decode of the encoder's
// original Ogg file.
#include "audio/media/packed_vorbis.h"

#include <gtest/gtest.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "audio/media/media.h"
#include "audio/media/vorbis_codebooks.h"
#include "support/audio/packed_vorbis_writer.h"
#include "vorbis_fixtures.h"

namespace hv::audio {
namespace {

using testing::Fixture;
using testing::MakeImageMedia;
using testing::ReadFrames;
using testing::VorbisFixture;
using Bytes = std::vector<std::uint8_t>;

// The index of the first differing float, or -1.
long FirstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return static_cast<long>(i);
  }
  return a.size() == b.size() ? -1 : static_cast<long>(n);
}

std::shared_ptr<const Media> FixtureMedia(const VorbisFixture& f) {
  std::string error;
  auto media = MakeImageMedia(f.sine.image, &error);
  EXPECT_TRUE(media) << error;
  return media;
}

class PackedVorbisChannels : public ::testing::TestWithParam<int> {};

TEST_P(PackedVorbisChannels, DecodesExactlyAsLibvorbisfile) {
  const VorbisFixture& f = Fixture(GetParam());
  const auto media = FixtureMedia(f);
  ASSERT_TRUE(media);
  const VorbisStream* stream = media->Vorbis();
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->shortExponent, 8);
  EXPECT_EQ(stream->longExponent, 11);
  EXPECT_TRUE(stream->packedPackets);
  EXPECT_EQ(media->FrameCount(), f.frames);
  ASSERT_EQ(f.reference.size(), f.frames * f.channels);

  // The onsets must have brought both block sizes, so that all four window
  // transitions are decoded.
  const auto longs = std::count_if(stream->packets.begin(), stream->packets.end(),
                                   [](const VorbisPacket& p) { return p.size != 0 && p.longWindow; });
  EXPECT_GT(longs, 0);
  EXPECT_LT(static_cast<std::size_t>(longs) + 2, stream->packets.size());

  for (const std::uint32_t chunk : {256u, 1u + 4096u, 77u}) {
    auto reader = media->OpenReader();
    ASSERT_TRUE(reader);
    const std::vector<float> ours = ReadFrames(*reader, f.frames + 1000, chunk, f.channels);
    EXPECT_EQ(FirstDifference(ours, f.reference), -1) << "chunk " << chunk;
    EXPECT_EQ(reader->Position(), f.frames);
    float spare[6 * 4];
    EXPECT_EQ(reader->Read(spare, 4), 0u);
  }
}

TEST_P(PackedVorbisChannels, SeeksAreSampleExact) {
  const VorbisFixture& f = Fixture(GetParam());
  const auto media = FixtureMedia(f);
  ASSERT_TRUE(media);
  const auto& linear = f.reference;
  const int ch = f.channels;
  auto reader = media->OpenReader();

  std::vector<std::uint64_t> targets = {0, 1, 127, 128, 129, 575, 576, 1023, 1024, f.frames - 1, f.frames - 300};
  // Every packet boundary of the index, and frames beside them.
  for (const VorbisPacket& p : media->Vorbis()->packets) {
    if (p.firstFrame < f.frames) targets.push_back(p.firstFrame);
    if (p.firstFrame > 0 && p.firstFrame - 1 < f.frames) targets.push_back(p.firstFrame - 1);
  }
  std::mt19937_64 rng(GetParam());
  for (int i = 0; i < 60; ++i) targets.push_back(rng() % f.frames);

  for (const std::uint64_t t : targets) {
    ASSERT_TRUE(reader->Seek(t)) << t;
    EXPECT_EQ(reader->Position(), t);
    const std::uint64_t want = std::min<std::uint64_t>(1500, f.frames - t);
    const std::vector<float> got = ReadFrames(*reader, want, 256, ch);
    const std::vector<float> expected(linear.begin() + static_cast<std::ptrdiff_t>(t * ch),
                                      linear.begin() + static_cast<std::ptrdiff_t>((t + want) * ch));
    ASSERT_EQ(FirstDifference(got, expected), -1) << "after a seek to " << t;
  }

  // A seek to 0 gives the frames of a new decoder.
  ReadFrames(*reader, 5000, 256, ch);
  ASSERT_TRUE(reader->Seek(0));
  auto fresh = media->OpenReader();
  EXPECT_EQ(FirstDifference(ReadFrames(*reader, 3000, 100, ch), ReadFrames(*fresh, 3000, 100, ch)), -1);

  // At or past the end: position at the end, nothing to read.
  for (const std::uint64_t t : {f.frames, f.frames + 1, std::uint64_t{1} << 40}) {
    ASSERT_TRUE(reader->Seek(t));
    EXPECT_EQ(reader->Position(), f.frames);
    float out[6 * 8];
    EXPECT_EQ(reader->Read(out, 8), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Channels, PackedVorbisChannels, ::testing::Values(1, 2, 6),
                         [](const auto& info) { return std::to_string(info.param) + "ch"; });

TEST(PackedVorbis, ReadEdges) {
  const VorbisFixture& f = Fixture(2);
  const auto media = FixtureMedia(f);
  ASSERT_TRUE(media);
  auto reader = media->OpenReader();
  std::vector<float> out(2 * 1000, -7.0f);
  EXPECT_EQ(reader->Read(out.data(), 0), 0u);
  EXPECT_EQ(reader->Position(), 0u);
  // A read across the end gives only the frames up to the sample count.
  ASSERT_TRUE(reader->Seek(f.frames - 10));
  EXPECT_EQ(reader->Read(out.data(), 1000), 10u);
  EXPECT_EQ(out[20], -7.0f);
  EXPECT_EQ(reader->Read(out.data(), 1000), 0u);
  // DecodeAll is every frame.
  EXPECT_EQ(FirstDifference(media->DecodeAll(), f.reference), -1);
}

// --- Set-up -----------------------------------------------------------------

// An image of the mono fixture's setup with other packets and format fields.
Bytes MonoImage(const test::PackedVorbisFormat& format, const std::vector<Bytes>& packets) {
  return test::PackedVorbisImage(format, Fixture(1).sine.packed.setup, packets);
}

test::PackedVorbisFormat MonoFormat() { return test::FormatOf(Fixture(1).sine.packed, 1000000); }

std::string SetupError(const Bytes& image) {
  std::string error;
  const auto media = MakeImageMedia(image, &error);
  EXPECT_FALSE(media);
  return error;
}

TEST(PackedVorbisSetup, FmtBodySize) {
  test::PackedVorbisFormat f = MonoFormat();
  f.bodySize = 65;
  EXPECT_EQ(SetupError(MonoImage(f, Fixture(1).sine.packed.packets)), "unsupported packed Vorbis fmt size 65");
  f.bodySize = 72;
  std::string error;
  EXPECT_TRUE(MakeImageMedia(MonoImage(f, Fixture(1).sine.packed.packets), &error)) << error;

  // A 66-byte body that says 0 channels (the wave reader refuses it first,
  // so the stream's own set-up is called directly).
  f.bodySize = 66;
  const Bytes image = MonoImage(f, {});
  WaveInfo wave;
  ASSERT_TRUE(ParseWave(image, wave, nullptr));
  wave.channels = 0;
  VorbisStream stream;
  EXPECT_FALSE(stream.Setup(image, wave, &error));
  EXPECT_EQ(error, "unsupported packed Vorbis fmt size 66");
}

TEST(PackedVorbisSetup, Offsets) {
  const Bytes& setup = Fixture(1).sine.packed.setup;
  const std::vector<Bytes> packets = {{0x00, 0x11}};
  // The data body: setup packet (2 + S bytes), one packet of 4 bytes.
  const auto dataSize = static_cast<std::uint32_t>(2 + setup.size() + 4);
  test::PackedVorbisFormat f = MonoFormat();
  f.setupOffset = 0;
  f.audioOffset = 2 + static_cast<std::uint32_t>(setup.size());
  const Bytes good = test::PackedVorbisImage(f, setup, packets);
  ASSERT_TRUE(MakeImageMedia(good, nullptr));

  struct Case {
    const char* name;
    std::uint32_t setupOffset;
    std::uint32_t audioOffset;
    const char* error;
  };
  const Case cases[] = {
      {"length field one byte short of the end", dataSize - 1, dataSize, "packed Vorbis offsets outside data"},
      {"audio offset past the end", 0, dataSize + 1, "packed Vorbis offsets outside data"},
      {"audio offset one past the setup", 0, f.audioOffset.value() + 1,
       "first audio packet does not follow the setup packet"},
  };
  for (const Case& c : cases) {
    Bytes image = good;
    WaveInfo wave;
    ASSERT_TRUE(ParseWave(image, wave, nullptr));
    for (int i = 0; i < 4; ++i) {
      image[wave.fmtOffset + 40 + i] = static_cast<std::uint8_t>(c.setupOffset >> (8 * i));
      image[wave.fmtOffset + 44 + i] = static_cast<std::uint8_t>(c.audioOffset >> (8 * i));
    }
    EXPECT_EQ(SetupError(image), c.error) << c.name;
  }
}

TEST(PackedVorbisSetup, IdentificationAndCommentHeaders) {
  const VorbisFixture& f = Fixture(2);
  test::PackedVorbisFormat format = test::FormatOf(f.sine.packed, 1000);
  format.bytesPerSecond = 24000;
  const auto media =
      MakeImageMedia(test::PackedVorbisImage(format, f.sine.packed.setup, f.sine.packed.packets), nullptr);
  ASSERT_TRUE(media);
  const VorbisStream& s = *media->Vorbis();
  EXPECT_EQ(s.info->channels, 2);
  EXPECT_EQ(s.info->rate, 48000);
  EXPECT_EQ(s.info->bitrate_nominal, 192000);
  EXPECT_EQ(s.info->bitrate_upper, 0);
  EXPECT_EQ(s.info->bitrate_lower, 0);
  EXPECT_STREQ(s.comment->vendor, "hv-port");
  EXPECT_EQ(s.comment->comments, 0);
}

// 257 channels fit no 8-bit field: libvorbis would decode one channel while
// the reader copies 257 from its arrays.
TEST(PackedVorbisSetup, ChannelCountBeyondTheHeaderIsRefused) {
  test::PackedVorbisFormat f = MonoFormat();
  for (const std::uint16_t channels : {257, 513}) {
    f.channels = channels;
    EXPECT_EQ(SetupError(MonoImage(f, Fixture(1).sine.packed.packets)), "identification header rejected") << channels;
  }
  f.channels = 256;  // 0 in the header, which libvorbis refuses itself
  EXPECT_EQ(SetupError(MonoImage(f, Fixture(1).sine.packed.packets)), "identification header rejected");
}

// Block exponents above 15 fit no 4-bit field either: libvorbis would read
// other block sizes than the index counts frames by.
TEST(PackedVorbisSetup, BlockExponentBeyondTheHeaderIsRefused) {
  const std::pair<std::uint8_t, std::uint8_t> cases[] = {{8 + 16, 11}, {8, 11 + 128}, {136, 8}};
  for (const auto& [shortExponent, longExponent] : cases) {
    test::PackedVorbisFormat f = MonoFormat();
    f.shortExponent = shortExponent;
    f.longExponent = longExponent;
    EXPECT_EQ(SetupError(MonoImage(f, Fixture(1).sine.packed.packets)), "identification header rejected")
        << int{shortExponent} << " " << int{longExponent};
  }
}

TEST(PackedVorbisSetup, RebuildFailureStands) {
  Bytes setup = Fixture(1).sine.packed.setup;
  setup.push_back(0);
  EXPECT_EQ(SetupError(test::PackedVorbisImage(MonoFormat(), setup, {})), "setup packet not consumed exactly");
}

// --- Packet index -----------------------------------------------------------

// The mono fixture's modes: 0 short, 1 long, one mode bit.
constexpr std::uint8_t kShort = 0x00;
constexpr std::uint8_t kLong = 0x01;

TEST(PackedVorbisIndex, WindowTransitions) {
  ASSERT_EQ(Fixture(1).sine.packed.modeLong, (std::vector<bool>{false, true}));
  // short, short, long, long, short, empty, short
  const std::vector<Bytes> packets = {{kShort, 1}, {kShort, 2}, {kLong, 3}, {kLong, 4}, {kShort, 5}, {}, {kShort, 6}};
  const auto media = MakeImageMedia(MonoImage(MonoFormat(), packets), nullptr);
  ASSERT_TRUE(media);
  const auto& index = media->Vorbis()->packets;
  ASSERT_EQ(index.size(), packets.size());
  const std::uint32_t counts[] = {0, 128, 576, 1024, 576, 0, 128};
  const std::uint64_t firsts[] = {0, 0, 128, 704, 1728, 2304, 2304};
  const bool longs[] = {false, false, true, true, false, false, false};
  for (std::size_t i = 0; i < index.size(); ++i) {
    EXPECT_EQ(index[i].frameCount, counts[i]) << i;
    EXPECT_EQ(index[i].firstFrame, firsts[i]) << i;
    EXPECT_EQ(index[i].longWindow, longs[i]) << i;
    EXPECT_EQ(index[i].size, packets[i].size()) << i;
  }
  EXPECT_EQ(media->FrameCount(), 2432u);
}

TEST(PackedVorbisIndex, LeadingEmptyPacketsAndAPacketPastTheData) {
  // Empty packets before the first audio: the first non-empty one still
  // yields 0 frames. The last packet claims more bytes than the data holds.
  const std::vector<Bytes> packets = {{}, {}, {kLong, 1}, {kLong, 2}};
  Bytes image = MonoImage(MonoFormat(), packets);
  image.insert(image.end(), {0x40, 0x00, 0x01, 0x02});  // u16 64, 2 bytes
  // Grow the data chunk over the appended bytes.
  WaveInfo wave;
  ASSERT_TRUE(ParseWave(image, wave, nullptr));
  const auto grown = static_cast<std::uint32_t>(wave.dataSize + 4);
  for (int i = 0; i < 4; ++i) image[wave.dataOffset - 4 + i] = static_cast<std::uint8_t>(grown >> (8 * i));
  const auto media = MakeImageMedia(image, nullptr);
  ASSERT_TRUE(media);
  const auto& index = media->Vorbis()->packets;
  ASSERT_EQ(index.size(), 4u);
  EXPECT_EQ(index[2].frameCount, 0u);
  EXPECT_EQ(index[3].frameCount, 1024u);
  EXPECT_EQ(media->FrameCount(), 1024u);
}

TEST(PackedVorbisIndex, SampleCountIsTheSmallerOfFmtAndPackets) {
  // 100000 frames encoded: the packets yield a little more (the last
  // block), which the fmt body's count cuts.
  test::CodebookLibraryWriter library;
  test::OggSine sine;
  sine.sampleRate = 48000;
  sine.frames = 100000;
  const test::PackedSine s = test::MakePackedSine(sine, library);
  InstallCodebookLibrary(library.Library());
  const auto full = MakeImageMedia(s.image, nullptr);
  ASSERT_TRUE(full);
  const VorbisPacket& last = full->Vorbis()->packets.back();
  const std::uint64_t yield = last.firstFrame + last.frameCount;
  ASSERT_GT(yield, 100000u);
  EXPECT_EQ(full->FrameCount(), 100000u);
  EXPECT_EQ(full->DecodeAll().size(), 100000u);

  // A count above the yield: the sound is what the packets yield.
  test::PackedVorbisFormat f = test::FormatOf(s.packed, static_cast<std::uint32_t>(yield + 5000));
  auto longer = MakeImageMedia(test::PackedVorbisImage(f, s.packed.setup, s.packed.packets), nullptr);
  ASSERT_TRUE(longer);
  EXPECT_EQ(longer->FrameCount(), yield);
  // Fewer packets: the count drops to what they yield.
  std::vector<Bytes> part(s.packed.packets.begin(), s.packed.packets.begin() + 40);
  auto shorter =
      MakeImageMedia(test::PackedVorbisImage(test::FormatOf(s.packed, 100000), s.packed.setup, part), nullptr);
  ASSERT_TRUE(shorter);
  const VorbisPacket& end = shorter->Vorbis()->packets.back();
  EXPECT_EQ(shorter->FrameCount(), end.firstFrame + end.frameCount);
  auto reader = shorter->OpenReader();
  EXPECT_EQ(ReadFrames(*reader, 200000, 4096, 1).size(), shorter->FrameCount());
}

// --- Packet rebuild ---------------------------------------------------------

// Bit i of a byte vector, least significant first.
int Bit(const Bytes& b, std::size_t i) { return (b[i / 8] >> (i % 8)) & 1; }

TEST(PackedVorbisRebuild, WindowBits) {
  // long before long, long before empty, long at the end.
  const std::vector<Bytes> packets = {{kShort, 0xFF}, {0xFF, 0xAB}, {kLong | 0xA4, 0x5C}, {}, {kLong, 0x77}};
  const auto media = MakeImageMedia(MonoImage(MonoFormat(), packets), nullptr);
  ASSERT_TRUE(media);
  const VorbisStream& s = *media->Vorbis();
  Bytes out;
  // Packet 1: mode 1 (long), previous given as true, next is long: bits
  // 0 (type), 1 (mode), 1, 1, then the 7 other bits of the first byte.
  ASSERT_EQ(s.BuildAudioPacket(1, true, out), 3u);
  EXPECT_EQ(Bit(out, 0), 0);
  EXPECT_EQ(Bit(out, 1), 1);
  EXPECT_EQ(Bit(out, 2), 1);
  EXPECT_EQ(Bit(out, 3), 1);
  // Then 0xFF >> 1 in 7 bits and 0xAB in 8: 0xFF shifted, 0xAB shifted.
  EXPECT_EQ(out, (Bytes{0xFE, 0x5F, 0x05}));

  // Packet 2 is followed by an empty packet, packet 4 stands last: both get
  // next-window bit 0; the previous bit is what the caller gives.
  ASSERT_EQ(s.BuildAudioPacket(2, false, out), 3u);
  EXPECT_EQ(out, (Bytes{0x22, 0xE5, 0x02}));
  EXPECT_EQ(Bit(out, 3), 0);
  ASSERT_EQ(s.BuildAudioPacket(4, true, out), 3u);
  EXPECT_EQ(Bit(out, 2), 1);
  EXPECT_EQ(Bit(out, 3), 0);

  // A short packet gets no window bits: a 0 bit in front, nothing else.
  ASSERT_EQ(s.BuildAudioPacket(0, true, out), 3u);
  EXPECT_EQ(out, (Bytes{0x00, 0xFE, 0x01}));
}

TEST(PackedVorbisRebuild, EqualExponentsPassPacketsUnchanged) {
  // Standard packets: the mode number sits above the packet-type bit.
  test::PackedVorbisFormat f = MonoFormat();
  f.shortExponent = 8;
  f.longExponent = 8;
  const std::vector<Bytes> packets = {{0x02, 0x33}, {0x01, 0x44, 0x55}, {0x03}};
  const auto media = MakeImageMedia(MonoImage(f, packets), nullptr);
  ASSERT_TRUE(media);
  const VorbisStream& s = *media->Vorbis();
  EXPECT_FALSE(s.packedPackets);
  EXPECT_EQ(s.PacketMode(s.packets[0]), 1u);
  EXPECT_EQ(s.PacketMode(s.packets[1]), 0u);
  EXPECT_EQ(s.PacketMode(s.packets[2]), 1u);
  EXPECT_TRUE(s.packets[0].longWindow);
  EXPECT_FALSE(s.packets[1].longWindow);
  EXPECT_EQ(s.packets[1].frameCount, 128u);  // 64 + 64 at equal block sizes
  Bytes out;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    EXPECT_EQ(s.BuildAudioPacket(i, true, out), packets[i].size());
    EXPECT_EQ(out, packets[i]);
  }
}

TEST(PackedVorbisIndex, DecodeAllStopsAtItsCap) {
  // Two-byte long-window packets decode to 1024 frames of silence each, and
  // the fmt body claims the most frames it can: the count is what the packets
  // yield, and a capped decode holds only the frames asked for.
  const std::vector<Bytes> packets(400, Bytes{kLong, 0});
  const auto media = MakeImageMedia(MonoImage(test::FormatOf(Fixture(1).sine.packed, 0xFFFFFFFF), packets), nullptr);
  ASSERT_TRUE(media);
  ASSERT_EQ(media->FrameCount(), 399u * 1024);
  const std::vector<float> all = media->DecodeAll();
  EXPECT_EQ(all.size(), 399u * 1024);
  for (const std::uint64_t cap : {0ull, 1ull, 1000ull, 70000ull, 399ull * 1024, 500000ull}) {
    SCOPED_TRACE(cap);
    const std::vector<float> part = media->DecodeAll(cap);
    ASSERT_EQ(part.size(), std::min<std::uint64_t>(cap, all.size()));
    EXPECT_EQ(part, std::vector<float>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(part.size())));
  }
  // The fixture's sine: a cap cuts the same frames the whole decode gives.
  const VorbisFixture& f = Fixture(2);
  const auto sine = FixtureMedia(f);
  ASSERT_TRUE(sine);
  EXPECT_EQ(FirstDifference(sine->DecodeAll(), f.reference), -1);
  const std::vector<float> head = sine->DecodeAll(40001);
  ASSERT_EQ(head.size(), 2u * 40001);
  EXPECT_EQ(FirstDifference(head, std::vector<float>(f.reference.begin(), f.reference.begin() + 2 * 40001)), -1);
}

// --- Decoder ----------------------------------------------------------------

TEST(PackedVorbisDecoder, NotReadyWhenSynthesisCannotStart) {
  // A description without headers: libvorbis refuses to start a decoder.
  VorbisStream stream;
  stream.channels = 1;
  stream.sampleCount = 1000;
  stream.info.reset(new vorbis_info);
  vorbis_info_init(stream.info.get());
  stream.packets.push_back({});
  VorbisDecoder decoder(stream);
  EXPECT_FALSE(decoder.Ready());
  float out[16];
  EXPECT_EQ(decoder.Read(out, 16), 0u);
  EXPECT_FALSE(decoder.Seek(0));
  EXPECT_FALSE(decoder.Seek(10));
  EXPECT_EQ(decoder.Position(), 0u);

  // No description at all: the same.
  VorbisStream empty;
  VorbisDecoder none(empty);
  EXPECT_FALSE(none.Ready());
  EXPECT_EQ(none.Read(out, 16), 0u);
  EXPECT_FALSE(none.Seek(0));
}

}  // namespace
}  // namespace hv::audio
