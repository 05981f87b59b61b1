// The date music as data: decoding from data packs made here (Ogg files from
// libvorbisenc, WAVE files from our writer and by hand), the WAVE reader and
// writer, the slowed copy, the loop's musical points and the frames left to
// the end.
#include "game/date/date_music.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audio/media/ogg_decode.h"
#include "game/date/date_wave.h"
#include "support/audio/ogg_writer.h"
#include "support/common/log_capture.h"
#include "vfs/data_pack.h"
#include "vfs/data_pack_writer.h"

namespace hv::game {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Files = std::vector<std::pair<std::string, Bytes>>;

// Builds the image with the pack writer and opens it from memory, so a test needs no file on disk.
// The function returns a value, where the ASSERT macros can't be used, so a failed Add is only
// recorded and the pack is still built from the entries that went in.
DataPack MakePack(const Files& files) {
  DataPackWriter writer;
  for (const auto& [name, data] : files) {
    std::string error;
    EXPECT_TRUE(writer.Add(name, data, &error)) << error;
  }
  return DataPack::Open(ArchiveSource::FromMemory(writer.Build(), "music.hvdp"), nullptr);
}

// `frames` frames whose channel 0 holds the frame index's low 15 bits and
// channel 1 (when there is one) the bits above.
NerithDatePcm IndexPcm(std::uint64_t frames, std::uint32_t channels = 2, std::uint32_t rate = 48000) {
  NerithDatePcm pcm{channels, rate, {}};
  pcm.samples.resize(frames * channels);
  for (std::uint64_t i = 0; i < frames; ++i) {
    pcm.samples[i * channels] = static_cast<std::int16_t>(i & 0x7FFF);
    if (channels > 1) pcm.samples[i * channels + 1] = static_cast<std::int16_t>(i >> 15);
  }
  return pcm;
}

// The frame count is cut to a whole number: 0.5 s gives 24000 frames at the fixed 48000 Hz.
Bytes OggOf(double seconds, int channels = 1) {
  return test::EncodeOggSine(
      {.channels = channels, .sampleRate = 48000, .frames = static_cast<std::uint64_t>(seconds * 48000)});
}

// ---------------------------------------------------------------------------
// DecodeDateMusic

TEST(DecodeDateMusic, OggFirstWithItsLimitThenTheWholeFile) {
  const Bytes ogg = OggOf(5.0, 2);
  // The wave file differs from the Ogg file in channels, rate and length, so the checks on pcm
  // below tell which of the two was decoded.
  const NerithDatePcm wavPcm = IndexPcm(1000, 1, 22050);
  const DataPack pack = MakePack({{"music.ogg", ogg}, {"music.wav", WriteWave(wavPcm)}});
  NerithDatePcm pcm;
  test::LogCapture log;
  ASSERT_TRUE(DecodeDateMusic(pack, "music", pcm, 2.17f));
  EXPECT_EQ(pcm.channels, 2u);
  EXPECT_EQ(pcm.sampleRate, 48000u);
  // The product is taken in float, the type the limit is passed in. There it rounds to exactly
  // 104160, while 2.17f carried in double would give about 104160.004, which ceil turns into
  // 104161.
  const auto limit = static_cast<std::uint64_t>(std::ceil(48000.0f * 2.17f));
  EXPECT_EQ(PcmFrameCount(pcm), limit);
  EXPECT_EQ(log.Lines("info").back(), "nerith date: music music.ogg, its first 2.17 s");

  // The limited decode is the start of the whole one, as libvorbisfile gives it.
  std::vector<std::int16_t> reference;
  std::uint32_t channels = 0;
  std::uint32_t rate = 0;
  ASSERT_TRUE(audio::DecodeOggToPcm16(ogg, reference, channels, rate, 0.0f));
  // std::equal reads as many samples from the reference as pcm holds, so the reference has to be
  // at least that long before the comparison may run.
  ASSERT_GE(reference.size(), pcm.samples.size());
  EXPECT_TRUE(std::equal(pcm.samples.begin(), pcm.samples.end(), reference.begin()));

  // The same pcm is used again with its shorter content still in it. Equality with the reference
  // shows that the decode replaces the old samples and doesn't add to them.
  ASSERT_TRUE(DecodeDateMusic(pack, "music", pcm, 0.0f));
  EXPECT_EQ(pcm.samples, reference);
  EXPECT_EQ(log.Lines("info").back(), "nerith date: music music.ogg, 48000 Hz, 2 channels, 5.0 s");
  EXPECT_TRUE(log.Lines("warn").empty());
}

TEST(DecodeDateMusic, WaveIsReadWholeAndABadOggFallsBackToIt) {
  // Three seconds is longer than the 2.17 s limit passed below, so a limit applied to wave files
  // would show as missing samples.
  const NerithDatePcm wavPcm = IndexPcm(48000 * 3, 1, 48000);
  struct Case {
    Files files;
    std::vector<std::string> warnings;
  };
  // A damaged Ogg file costs one warning before the wave file is taken. An Ogg entry of zero bytes
  // counts as no file at all and is passed over without a warning.
  const Case cases[] = {
      {{{"music.wav", WriteWave(wavPcm)}}, {}},
      {{{"music.ogg", Bytes(300, 0x4F)}, {"music.wav", WriteWave(wavPcm)}}, {"nerith date: music.ogg did not decode"}},
      {{{"music.ogg", {}}, {"music.wav", WriteWave(wavPcm)}}, {}},
  };
  for (const Case& c : cases) {
    // Two cases begin with music.ogg, so the size is added to tell them apart: 300 for the damaged
    // one and 0 for the empty one.
    SCOPED_TRACE(c.files.front().first + " " + std::to_string(c.files.front().second.size()));
    const DataPack pack = MakePack(c.files);
    NerithDatePcm pcm;
    test::LogCapture log;
    ASSERT_TRUE(DecodeDateMusic(pack, "music", pcm, 2.17f)) << "the seconds limit is for Ogg only";
    EXPECT_EQ(pcm.samples, wavPcm.samples);
    // The whole list is compared, not its last line, so a decode that falls back still reports
    // just the one file it used.
    EXPECT_EQ(log.Lines("info"), std::vector<std::string>{"nerith date: music music.wav, 48000 Hz, 1 channels, 3.0 s"});
    EXPECT_EQ(log.Lines("warn"), c.warnings);
  }
}

TEST(DecodeDateMusic, NeitherFileGivesFalseAndAnEmptyPcm) {
  // No entries at all, two entries that are both unreadable, and a good Ogg file under another
  // name. The last one shows that the base name is honoured.
  for (const Files& files : {Files{}, Files{{"music.ogg", Bytes(100, 1)}, {"music.wav", Bytes(100, 2)}},
                             Files{{"other.ogg", OggOf(0.5)}}}) {
    const DataPack pack = MakePack(files);
    // Ten frames are put in first, so the checks below prove that a failed decode clears the
    // caller's pcm.
    NerithDatePcm pcm = IndexPcm(10);
    test::LogCapture log;
    EXPECT_FALSE(DecodeDateMusic(pack, "music", pcm, 0.0f));
    EXPECT_EQ(pcm.channels, 0u);
    EXPECT_EQ(pcm.sampleRate, 0u);
    EXPECT_TRUE(pcm.samples.empty());
    // Only the last warning is compared, since files that fail to decode may bring warnings of
    // their own before it.
    EXPECT_EQ(log.Lines("warn").back(), "nerith date: no music.ogg or music.wav in the data pack");
  }
}

// The program's own music, as the build packs it: it decodes through the
// program's data pack and has its loop both as it is and slowed.
TEST(DecodeDateMusic, TheShippedMusicLoopsAsItIsAndSlowed) {
  ASSERT_TRUE(DataPack::Get().IsOpen()) << DataPack::DefaultPath() << " is not there: the build makes it";
  NerithDatePcm pcm;
  test::LogCapture log;
  ASSERT_TRUE(DecodeDateMusic("music", pcm, 0.0f));
  EXPECT_TRUE(log.Lines("info").back().starts_with("nerith date: music music.ogg, 48000 Hz, ")) << log.Text();
  // At 48000 Hz the points are 33.553 s * 48000 = 1610544, 86.583 s * 48000 = 4155984 and 1.5 s *
  // 48000 = 72000 frames. Music cut or exported anew has to keep these times.
  EXPECT_EQ(FindDateMusicLoop(pcm, 1.0), (NerithMusicLoop{1'610'544, 4'155'984, 72'000}));
  const NerithMusicLoop slowed = FindDateMusicLoop(SlowDatePcm(pcm, 0.82), 0.82);
  // The frame count divided by the speed and cut to a whole number is the length of the slowed
  // copy, which the loop must fit into.
  EXPECT_TRUE(IsUsableMusicLoop(slowed, static_cast<std::uint64_t>(PcmFrameCount(pcm) / 0.82)));
  // 72000 / 0.82 = 87804.88, which rounds to 87805 frames.
  EXPECT_EQ(slowed.crossfade, static_cast<std::uint64_t>(std::llround(1.5 * 48000 / 0.82)));
}

// ---------------------------------------------------------------------------
// WriteWave and ReadWave

std::uint32_t Le32(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

TEST(Wave, MonoAndStereoRoundTrips) {
  for (std::uint32_t channels : {1u, 2u}) {
    // 40001 frames go past 32768, so the mono values wrap and the second stereo channel changes
    // from 0 to 1. The mono image has 80002 bytes of samples and 80046 bytes in all.
    const NerithDatePcm pcm = IndexPcm(40001, channels, channels == 1 ? 22050 : 48000);
    const Bytes wav = WriteWave(pcm);
    const std::uint32_t d = static_cast<std::uint32_t>(pcm.samples.size() * 2);
    // This has to hold before the header fields are read, as Le32 would otherwise read beyond a
    // short image.
    ASSERT_EQ(wav.size(), 44u + d);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    // The RIFF size leaves out its own eight bytes, the id and the size field, so it is 44 - 8 =
    // 36 more than the sample bytes.
    EXPECT_EQ(Le32(wav, 4), d + 36);
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Le32(wav, 16), 16u);
    // Two 16-bit fields read as one number: the format tag 1 for PCM in the low half, the channel
    // count in the high half. Stereo gives 0x00020001.
    EXPECT_EQ(Le32(wav, 20), 1u | (channels << 16));
    EXPECT_EQ(Le32(wav, 24), pcm.sampleRate);
    EXPECT_EQ(Le32(wav, 28), pcm.sampleRate * channels * 2);
    // Again two 16-bit fields: bytes per frame in the low half and bits per sample in the high
    // half.
    EXPECT_EQ(Le32(wav, 32), (channels * 2) | (16u << 16));
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    EXPECT_EQ(Le32(wav, 40), d);
    NerithDatePcm back;
    ASSERT_TRUE(ReadWave(wav, back));
    EXPECT_EQ(back.channels, channels);
    EXPECT_EQ(back.sampleRate, pcm.sampleRate);
    EXPECT_EQ(back.samples, pcm.samples);
  }
}

// A pcm without samples or without channels gives no bytes at all, not a header with an empty data
// chunk.
TEST(Wave, NothingToWriteGivesNoBytes) {
  EXPECT_TRUE(WriteWave({}).empty());
  EXPECT_TRUE(WriteWave({2, 48000, {}}).empty());
  EXPECT_TRUE(WriteWave({0, 48000, {1, 2}}).empty());
}

// A hand-made image: "RIFF", a size, "WAVE", then the chunks as given.
struct Chunk {
  std::string id;
  Bytes payload;
  // This value stands for unset, so a chunk that really declares 0xFFFFFFFF can't be made with
  // this helper.
  std::uint32_t declared = 0xFFFFFFFF;  // the payload's size unless set
  bool pad = true;                      // a pad byte after an odd payload
};

Bytes Riff(const std::vector<Chunk>& chunks, std::string riff = "RIFF", std::string wave = "WAVE") {
  Bytes out(riff.begin(), riff.end());
  // The RIFF size stays zero in each image made here. The cases that succeed therefore show that
  // ReadWave goes by the bytes it is given and not by this field.
  out.insert(out.end(), {0, 0, 0, 0});
  out.insert(out.end(), wave.begin(), wave.end());
  for (const Chunk& c : chunks) {
    out.insert(out.end(), c.id.begin(), c.id.end());
    const std::uint32_t size = c.declared == 0xFFFFFFFF ? static_cast<std::uint32_t>(c.payload.size()) : c.declared;
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    out.insert(out.end(), c.payload.begin(), c.payload.end());
    // The pad follows the real payload length, not the declared one. It isn't zero, so a reader
    // that fails to skip it sees a wrong id for the next chunk.
    if (c.pad && c.payload.size() % 2 == 1) out.push_back(0xEE);
  }
  return out;
}

Bytes Fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, std::size_t size = 16) {
  Bytes b = {static_cast<std::uint8_t>(tag), static_cast<std::uint8_t>(tag >> 8),
             static_cast<std::uint8_t>(channels), static_cast<std::uint8_t>(channels >> 8)};
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(rate >> (8 * i)));
  const std::uint32_t byteRate = rate * channels * bits / 8;
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(byteRate >> (8 * i)));
  const std::uint16_t align = static_cast<std::uint16_t>(channels * bits / 8);
  b.insert(b.end(), {static_cast<std::uint8_t>(align), static_cast<std::uint8_t>(align >> 8),
                     static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8)});
  // Cuts or lengthens the 16 bytes built above. A size of 14 loses the bits per sample, 17 makes
  // an odd payload that needs a pad byte, and 40 adds zeros as room for the extensible form.
  b.resize(size, 0);
  return b;
}

TEST(Wave, ReadWaveCases) {
  const Bytes samples = {0x01, 0x00, 0xFF, 0x7F, 0x00, 0x80, 0xFE, 0xFF};  // 1, 32767, -32768, -2
  const std::vector<std::int16_t> all = {1, 32767, -32768, -2};
  struct Case {
    std::string name;
    Bytes bytes;
    bool ok;
    std::vector<std::int16_t> expect;
    std::uint32_t channels = 1;
  };
  // The image has 12 bytes of header, 8 of chunk header, 7 of payload and 1 of pad, 28 in all. Cut
  // to 19, it ends one byte before the first chunk header is complete.
  Bytes short19 = Riff({{"data", Bytes(7, 0)}});
  short19.resize(19);
  // Data counts only after a usable fmt chunk, and a declared size is cut to the bytes that are
  // there. In the odd case 99 is declared but 5 bytes exist, which makes two whole samples, 1 and
  // 2, and the last byte is dropped. A fmt chunk of 14 bytes is passed over, so the data after it
  // has no format and the read fails.
  const Case cases[] = {
      {"plain", Riff({{"fmt ", Fmt(1, 1, 8000, 16)}, {"data", samples}}), true, all},
      {"stereo", Riff({{"fmt ", Fmt(1, 2, 8000, 16)}, {"data", samples}}), true, all, 2},
      {"shorter than 20 bytes", short19, false, {}},
      {"no RIFF", Riff({{"fmt ", Fmt(1, 1, 8000, 16)}, {"data", samples}}, "RIFX"), false, {}},
      {"no WAVE", Riff({{"fmt ", Fmt(1, 1, 8000, 16)}, {"data", samples}}, "RIFF", "AVI "), false, {}},
      {"8-bit samples", Riff({{"fmt ", Fmt(1, 1, 8000, 8)}, {"data", samples}}), false, {}},
      {"float samples", Riff({{"fmt ", Fmt(3, 1, 8000, 32)}, {"data", samples}}), false, {}},
      {"no channels", Riff({{"fmt ", Fmt(1, 0, 8000, 16)}, {"data", samples}}), false, {}},
      {"extensible", Riff({{"fmt ", Fmt(0xFFFE, 2, 8000, 16, 40)}, {"data", samples}}), true, all, 2},
      {"data before fmt", Riff({{"data", samples}, {"fmt ", Fmt(1, 1, 8000, 16)}}), false, {}},
      {"data before and after fmt", Riff({{"data", {9, 9}}, {"fmt ", Fmt(1, 1, 8000, 16)}, {"data", samples}}), true,
       all},
      {"no data", Riff({{"fmt ", Fmt(1, 1, 8000, 16)}}), false, {}},
      {"empty data", Riff({{"fmt ", Fmt(1, 1, 8000, 16)}, {"data", {}}}), false, {}},
      {"fmt too short is skipped", Riff({{"fmt ", Fmt(1, 1, 8000, 16, 14)}, {"data", samples}}), false, {}},
      {"data size past the end", Riff({{"fmt ", Fmt(1, 1, 8000, 16)}, {"data", samples, 100000}}), true, all},
      {"odd data size past the end", Riff({{"fmt ", Fmt(1, 1, 8000, 16)}, {"data", {1, 0, 2, 0, 3}, 99, false}}), true,
       {1, 2}},
      {"odd chunk skips its pad byte",
       Riff({{"fmt ", Fmt(1, 1, 8000, 16)}, {"LIST", {1, 2, 3}}, {"data", samples}}), true, all},
      {"odd fmt payload skips its pad byte",
       Riff({{"fmt ", Fmt(1, 1, 8000, 16, 17)}, {"data", samples}}), true, all},
      {"other chunk past the end", Riff({{"fmt ", Fmt(1, 1, 8000, 16)}, {"junk", {1, 2}, 50}}), false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled with fives beforehand, so a failing read has to clear the samples to match the empty
    // list it is compared with.
    NerithDatePcm pcm{5, 5, {5}};
    EXPECT_EQ(ReadWave(c.bytes, pcm), c.ok);
    EXPECT_EQ(pcm.samples, c.expect);
    if (c.ok) {
      EXPECT_EQ(pcm.channels, c.channels);
      EXPECT_EQ(pcm.sampleRate, 8000u);
    }
  }
}

// ---------------------------------------------------------------------------
// SlowDatePcm

TEST(SlowDatePcm, InterpolatesAtTheSlowedPositions) {
  NerithDatePcm pcm{2, 48000, {}};
  // The first channel is a slow ramp that shows the position, the second jumps between the two
  // ends of the 16-bit range at each frame, the widest step interpolation can meet.
  for (int i = 0; i < 1000; ++i) {
    pcm.samples.push_back(static_cast<std::int16_t>(i * 30 - 15000));
    pcm.samples.push_back(static_cast<std::int16_t>((i % 2) ? 32767 : -32768));
  }
  const NerithDatePcm slow = SlowDatePcm(pcm, 0.82);
  EXPECT_EQ(slow.channels, 2u);
  EXPECT_EQ(slow.sampleRate, 48000u);
  // 1000 / 0.82 = 1219.5, so the copy has 1219 frames.
  const auto count = static_cast<std::uint64_t>(std::floor(1000 / 0.82));
  ASSERT_EQ(PcmFrameCount(slow), count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const double e = static_cast<double>(i) * 0.82;
    // Frame 1 reads position 0.82, between frames 0 and 1. On the ramp that is -14970 * 0.82 -
    // 15000 * 0.18 = -14975.4, stored as -14975. Both indices stop at 999, the last source frame.
    const std::uint64_t j = std::min<std::uint64_t>(static_cast<std::uint64_t>(e), 999);
    const std::uint64_t k = std::min<std::uint64_t>(j + 1, 999);
    const double f = e - static_cast<double>(j);
    for (int ch = 0; ch < 2; ++ch) {
      const double v = pcm.samples[k * 2 + ch] * f + pcm.samples[j * 2 + ch] * (1.0 - f);
      // The comparison is exact, so changing the order of the floating-point steps here or in
      // SlowDatePcm can move a value across a whole number and fail it.
      ASSERT_EQ(slow.samples[i * 2 + ch], static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0)))
          << "frame " << i << " channel " << ch;
    }
  }
  // Truncated towards zero, on both sides.
  const NerithDatePcm half = SlowDatePcm({1, 8000, {0, 3, 0, -3}}, 0.5);
  EXPECT_EQ(half.samples, (std::vector<std::int16_t>{0, 1, 3, 1, 0, -1, -3, -3}));
}

TEST(SlowDatePcm, NoSpeedOrNoChannelsGivesAnEmptyPcm) {
  const NerithDatePcm pcm = IndexPcm(100);
  // NaN compares false with everything, so a guard written as speed <= 0 would let it through. The
  // guard has to ask for a speed above zero.
  for (double speed : {0.0, -1.0, std::nan("")}) {
    const NerithDatePcm slow = SlowDatePcm(pcm, speed);
    EXPECT_EQ(slow.channels, 0u);
    EXPECT_EQ(slow.sampleRate, 0u);
    EXPECT_TRUE(slow.samples.empty());
  }
  EXPECT_TRUE(SlowDatePcm({0, 48000, {1, 2, 3}}, 0.82).samples.empty());
  EXPECT_TRUE(SlowDatePcm({2, 48000, {}}, 0.82).samples.empty());
}

// ---------------------------------------------------------------------------
// FindDateMusicLoop and FramesToMusicEnd

TEST(FindDateMusicLoop, TheFixedMusicalPoints) {
  // Ninety seconds is 4320000 frames, enough for B at 4155984, while eighty seconds is 3840000 and
  // gives the empty loop. The cases after it try the exact limit, one frame less, no speed and no
  // rate.
  const NerithDatePcm ninety = IndexPcm(90 * 48000, 1);
  EXPECT_EQ(FindDateMusicLoop(ninety, 1.0), (NerithMusicLoop{1'610'544, 4'155'984, 72'000}));
  EXPECT_EQ(FindDateMusicLoop(IndexPcm(80 * 48000, 1), 1.0), NerithMusicLoop{});
  EXPECT_EQ(FindDateMusicLoop(IndexPcm(4'155'984, 1), 1.0), (NerithMusicLoop{1'610'544, 4'155'984, 72'000}))
      << "B may be the last frame's end";
  EXPECT_EQ(FindDateMusicLoop(IndexPcm(4'155'983, 1), 1.0), NerithMusicLoop{});
  EXPECT_EQ(FindDateMusicLoop(ninety, 0.0), NerithMusicLoop{});
  EXPECT_EQ(FindDateMusicLoop({1, 0, {1}}, 1.0), NerithMusicLoop{});

  // The slowed copy: the same points at rate / 0.82 frames per second.
  const NerithDatePcm slow = SlowDatePcm(ninety, 0.82);
  // About 58536.59 frames for each second of the unslowed music.
  const double d = 48000.0 / 0.82;
  const NerithMusicLoop loop = FindDateMusicLoop(slow, 0.82);
  EXPECT_EQ(loop, (NerithMusicLoop{static_cast<std::uint64_t>(std::llround(33.553 * d)),
                                   static_cast<std::uint64_t>(std::llround(86.583 * d)),
                                   static_cast<std::uint64_t>(std::llround(1.5 * d))}));
  EXPECT_EQ(loop.start, 1'964'078u);
  // The slowed copy's frame at A holds the unslowed frame at 33.553 s.
  EXPECT_NEAR(slow.samples[loop.start], static_cast<std::int16_t>(1'610'544 & 0x7FFF), 1);
}

TEST(FramesToMusicEnd, Cases) {
  // A is 1000, B is 5000, and the crossfade covers the last 200 frames before B, from 4800 on.
  const NerithMusicLoop loop{1000, 5000, 200};
  const std::uint64_t n = 8000;
  struct Case {
    NerithMusicLoop loop;
    std::uint64_t position;
    bool crossfade;
    std::uint64_t frames;
  };
  // With the crossfade on, the way runs to B and then from A to the end: from 4900 that is 100 +
  // 7000 = 7100 frames. Without it, 8000 - 4900 = 3100 are left. A position at or past the end
  // gives 0, and n + 10 shows that the unsigned subtraction doesn't wrap.
  const Case cases[] = {
      {loop, n, false, 0},
      {loop, n + 10, true, 0},
      {loop, 4900, true, n + 5000 - 4900 - 1000},
      {loop, 4800, true, (5000 - 4800) + (n - 1000)},
      {loop, 4900, false, n - 4900},
      {loop, 300, false, n - 300},
      {loop, 6000, true, n - 6000},           // past B
      {{0, 0, 0}, 4900, true, n - 4900},      // no loop
      {{1000, 5000, 0}, 4900, true, n - 4900},  // no crossfade
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("P {} crossfade {}", c.position, c.crossfade));
    EXPECT_EQ(FramesToMusicEnd(c.loop, n, c.position, c.crossfade), c.frames);
  }
}

}  // namespace
}  // namespace hv::game
