// The radio's take one and its helpers, over PCM media made from RIFF images
// (a generated media decodes to nothing, so Make cannot stand in for the
// game's recordings).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/media/biquad.h"
#include "game/survival/sounds/synthesis.h"
#include "sound_folder.h"
#include "support/audio/riff_writer.h"
#include "support/audio/test_media.h"
#include "support/common/log_capture.h"
#include "vorbis_fixtures.h"

namespace hv::game::survival_sounds {
namespace {

using testing::ReadAll;

// The cut words' lengths at 48 kHz: floor(seconds x 48000) in single precision.
constexpr std::size_t kFirstWord = 202656 - 190800;                      // 3.975 .. 4.222 s
constexpr std::size_t kSpliced = (1070496 - 1067328) + (1210176 - 1203264) - 384;
constexpr std::size_t kLineFrom431 = 221280 - 206880;                    // 4.31 .. 4.61 s
constexpr std::size_t kLineFrom433 = 221280 - 207840;                    // 4.33 .. 4.61 s
constexpr std::size_t kGap = 3360;

// A 16-bit PCM media of `samples` (interleaved).
MediaPtr PcmMedia(const std::vector<std::int16_t>& samples, std::uint16_t channels = 1, std::uint32_t rate = 48000) {
  hv::test::WaveFormat format;
  format.channels = channels;
  format.sampleRate = rate;
  format.blockAlign = static_cast<std::uint16_t>(2 * channels);
  format.bytesPerSecond = rate * format.blockAlign;
  auto image = std::make_shared<std::vector<std::uint8_t>>(hv::test::WriteRiffWave(
      {hv::test::FmtChunk(format), hv::test::DataChunk(hv::test::Pcm16Bytes(samples))}));
  const std::uint64_t size = image->size();
  return hv::audio::MakeMedia(1, image, 0, size, nullptr);
}

MediaPtr Tone(double hz, std::uint32_t frames, std::uint32_t rate = 48000) {
  hv::test::audio::SineSpec sine;
  sine.frequency = hz;
  sine.amplitude = 0.5;
  sine.frames = frames;
  sine.sampleRate = rate;
  return hv::test::audio::SineMedia(sine);
}

constexpr std::uint32_t kRiddle = 1214400, kLine = 225599, kBed = 96000;

struct Recordings {
  MediaPtr riddle = Tone(700, kRiddle);
  MediaPtr line = Tone(1300, kLine);
  MediaPtr bed = Tone(2000, kBed);
};

const Recordings& Shared() {
  static const Recordings r;
  return r;
}

std::vector<float> Samples(const MediaPtr& media) { return ReadAll(*media, 4096); }

TEST(RadioTakeOne, NullMediaGiveNull) {
  const Recordings& r = Shared();
  hv::test::LogCapture log;
  EXPECT_EQ(RadioTakeOne(nullptr, r.line, r.bed, 1), nullptr);
  EXPECT_EQ(RadioTakeOne(r.riddle, nullptr, r.bed, 1), nullptr);
  EXPECT_EQ(RadioTakeOne(r.riddle, r.line, nullptr, 1), nullptr);
  EXPECT_TRUE(log.LevelLines().empty());
}

TEST(RadioTakeOne, RecordingsTooShortGiveNullSilently) {
  const Recordings& r = Shared();
  struct Case {
    const char* name;
    MediaPtr riddle, line, bed;
    bool made;
  };
  const Case cases[] = {
      {"riddle one short", Tone(700, kRiddle - 1), r.line, r.bed, false},
      {"line one short", r.riddle, Tone(1300, kLine - 1), r.bed, false},
      {"bed one short", r.riddle, r.line, Tone(2000, kBed - 1), false},
      {"each just long enough", r.riddle, r.line, r.bed, true},
      // A generated media decodes to nothing.
      {"generated riddle", hv::test::audio::ConstantMedia({0.5f}, kRiddle), r.line, r.bed, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hv::test::LogCapture log;
    const MediaPtr take = RadioTakeOne(c.riddle, c.line, c.bed, 1);
    EXPECT_EQ(take != nullptr, c.made);
    EXPECT_EQ(log.LevelLines().size(), c.made ? 1u : 0u);
  }
}

TEST(RadioTakeOne, LengthStartPeakAndLogLine) {
  const Recordings& r = Shared();
  hv::test::LogCapture log;
  const MediaPtr take = RadioTakeOne(r.riddle, r.line, r.bed, 1);
  ASSERT_NE(take, nullptr);
  EXPECT_EQ(take->Wave().channels, 1);
  EXPECT_EQ(take->Wave().sampleRate, 48000u);
  const std::size_t voice = kFirstWord + kGap + kSpliced;
  EXPECT_EQ(voice, 24912u);
  EXPECT_EQ(take->FrameCount(), voice + 50400);
  const std::vector<float> out = Samples(take);
  ASSERT_EQ(out.size(), voice + 50400);
  EXPECT_EQ(out[0], 0.0f);
  float peak = 0.0f;
  for (const float s : out) peak = std::max(peak, std::fabs(s));
  EXPECT_EQ(peak, 0.85f);
  EXPECT_EQ(log.LevelLines(), std::vector<std::string>{"info survival: the radio's take one made from the riddle and "
                                                       "Play_radio_voice_08 (variant 1, 1.57 s)"});
}

TEST(RadioTakeOne, TheVoiceEntersAtSample26400) {
  // Over a silent bed only the voice sounds: nothing before 0.55 s and
  // nothing in the last 0.5 s.
  const Recordings& r = Shared();
  const MediaPtr take = RadioTakeOne(r.riddle, r.line, PcmMedia(std::vector<std::int16_t>(kBed, 0)), 1);
  ASSERT_NE(take, nullptr);
  const std::vector<float> out = Samples(take);
  const std::size_t voice = kFirstWord + kGap + kSpliced;
  ASSERT_EQ(out.size(), voice + 50400);
  for (std::size_t k = 0; k < 26400; ++k) ASSERT_EQ(out[k], 0.0f) << k;
  for (std::size_t k = 26400 + voice; k < out.size(); ++k) ASSERT_EQ(out[k], 0.0f) << k;
  bool sounds = false;
  for (std::size_t k = 26400; k < 26400 + 400; ++k) sounds = sounds || out[k] != 0.0f;
  EXPECT_TRUE(sounds);
}

TEST(RadioTakeOne, VariantsChooseTheSecondWord) {
  const Recordings& r = Shared();
  hv::test::LogCapture log;
  const std::vector<float> spliced = Samples(RadioTakeOne(r.riddle, r.line, r.bed, 1));
  for (const int variant : {0, 4, 99, -5}) {
    SCOPED_TRACE(variant);
    const std::vector<float> other = Samples(RadioTakeOne(r.riddle, r.line, r.bed, variant));
    ASSERT_EQ(other.size(), spliced.size());
    EXPECT_EQ(std::memcmp(other.data(), spliced.data(), spliced.size() * sizeof(float)), 0);
  }
  EXPECT_EQ(RadioTakeOne(r.riddle, r.line, r.bed, 2)->FrameCount(), kFirstWord + kGap + kLineFrom431 + 50400);
  EXPECT_EQ(RadioTakeOne(r.riddle, r.line, r.bed, 3)->FrameCount(), kFirstWord + kGap + kLineFrom433 + 50400);
  EXPECT_TRUE(log.Contains("(variant 99, 1.57 s)"));
  EXPECT_TRUE(log.Contains("(variant 2, 1.67 s)"));

  // Variants 2 and 3 share the first word and the gap; their second words
  // are the radio line from 4.31 s and from 4.33 s, at the first word's peak.
  const std::vector<float> riddle = DecodeMono(*r.riddle), line = DecodeMono(*r.line);
  const std::vector<float> first = Cut(riddle, 3.975f, 4.222f);
  for (const auto& [variant, from] : {std::pair{2, 4.31f}, std::pair{3, 4.33f}}) {
    SCOPED_TRACE(variant);
    const std::vector<float> v = TakeOneVoice(riddle, line, variant);
    std::vector<float> second = Cut(line, from, 4.61f);
    const float scale = Peak(first) / Peak(second);
    std::vector<float> expected = first;
    expected.resize(first.size() + kGap, 0.0f);
    for (const float s : second) expected.push_back(s * scale);
    EXPECT_EQ(v, expected);
  }
}

TEST(RadioTakeOne, TheBedLoopsFromOneSecondIn) {
  // A silent riddle and line leave only the crackle in the voice; outside the
  // voice each output sample is the bed's sample (k + 48000) mod its size
  // under the envelope, soft-clipped. Undo the clip and compare.
  std::vector<std::int16_t> ramp(kBed);
  for (std::size_t j = 0; j < ramp.size(); ++j) ramp[j] = static_cast<std::int16_t>(100 + j / 4);
  const MediaPtr bedMedia = PcmMedia(ramp);
  const MediaPtr take = RadioTakeOne(PcmMedia(std::vector<std::int16_t>(kRiddle, 0)),
                                     PcmMedia(std::vector<std::int16_t>(kLine, 0)), bedMedia, 1);
  ASSERT_NE(take, nullptr);
  const std::vector<float> out = Samples(take);
  const std::vector<float> bed = DecodeMono(*bedMedia);
  const std::size_t n = out.size(), voice = n - 50400;
  const auto smooth = [](double x) {
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3 - 2 * x);
  };
  double ratio = 0.0;
  int compared = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (k >= 26400 && k < 26400 + voice) continue;
    const double t = k / 48000.0;
    const double env = smooth(t / 0.15) * (1 - smooth((t - n / 48000.0 + 0.25) * 4));
    const double weight = 0.5 * env + (t >= 0.37 && t < 0.55 ? 1.6 : 0.0);
    if (weight < 0.05) continue;
    const double unclipped = std::atanh(out[k] * std::tanh(1.4) / 0.85) / 1.4;
    const double r = unclipped / (weight * bed[(k + 48000) % bed.size()]);
    if (compared++ == 0) ratio = r;
    ASSERT_NEAR(r / ratio, 1.0, 2e-4) << k;
  }
  // Before the voice it read the bed's second half, after it the first.
  EXPECT_GT(compared, 40000);
}

TEST(DecodeMono, AveragesChannelsAndResamplesTo48k) {
  // Stereo at 44.1 kHz: a ramp on the left, its negative half on the right.
  const std::uint32_t frames = 4410;
  std::vector<std::int16_t> interleaved;
  for (std::uint32_t i = 0; i < frames; ++i) {
    interleaved.push_back(static_cast<std::int16_t>(i * 7));
    interleaved.push_back(static_cast<std::int16_t>(-static_cast<int>(i)));
  }
  const std::vector<float> mono = DecodeMono(*PcmMedia(interleaved, 2, 44100));
  const double d = 44100.0 / 48000.0;
  ASSERT_EQ(mono.size(), static_cast<std::size_t>(std::floor(frames / d)));
  ASSERT_EQ(mono.size(), 4800u);
  for (std::size_t i = 0; i < mono.size(); ++i) {
    const double pos = i * d;
    const double j = std::min(std::floor(pos), frames - 1.0), f = pos - j;
    const auto at = [](double x) { return (x * 7 - x) / 2.0 / 32768.0; };
    const double expected = (1 - f) * at(j) + f * at(std::min(j + 1, frames - 1.0));
    ASSERT_NEAR(mono[i], expected, 1e-6) << i;
  }

  // At 48 kHz only the average.
  EXPECT_EQ(DecodeMono(*PcmMedia({100, 300, -50, 50}, 2)), (std::vector<float>{200 / 32768.0f, 0.0f}));
  EXPECT_TRUE(DecodeMono(*hv::test::audio::ConstantMedia({0.5f}, 100)).empty());
}

TEST(DecodeMono, ALowRateStopsAtTenMinutes) {
  // 601 frames at 1 Hz would resample to 28848000 samples.
  std::vector<std::int16_t> frames(601);
  for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<std::int16_t>(i);
  const std::vector<float> mono = DecodeMono(*PcmMedia(frames, 1, 1));
  ASSERT_EQ(mono.size(), 600u * 48000);
  EXPECT_EQ(mono[48000 * 3], 3 / 32768.0f);
  EXPECT_FLOAT_EQ(mono[48000 * 3 + 24000], 3.5f / 32768.0f);
  // The last sample still reads frame 600 past the one before it.
  EXPECT_FLOAT_EQ(mono.back(), static_cast<float>((599 + 47999 / 48000.0) / 32768.0));
}

TEST(DecodeMono, A48kRecordingStopsAtTenMinutes) {
  // Packed Vorbis whose fmt body claims the most frames it can, with 28200
  // two-byte long-window packets of 1024 frames of silence each: 28875776
  // frames, more than ten minutes.
  const auto& fixture = hv::audio::testing::Fixture(1);
  const std::vector<std::vector<std::uint8_t>> packets(28200, std::vector<std::uint8_t>{0x01, 0x00});
  const MediaPtr media = hv::audio::testing::MakeImageMedia(
      hv::test::PackedVorbisImage(hv::test::FormatOf(fixture.sine.packed, 0xFFFFFFFF), fixture.sine.packed.setup,
                                  packets),
      nullptr);
  ASSERT_TRUE(media);
  ASSERT_EQ(media->FrameCount(), 28199u * 1024);
  const std::vector<float> mono = DecodeMono(*media);
  ASSERT_EQ(mono.size(), 600u * 48000);
  EXPECT_EQ(std::count(mono.begin(), mono.end(), 0.0f), static_cast<std::ptrdiff_t>(mono.size()));
}

TEST(RadioTakeOne, A44kRiddleIsResampledBeforeItIsCut) {
  const Recordings& r = Shared();
  // At 44.1 kHz 1115729 frames resample to 1214398 samples, too few, and
  // 1115731 frames to 1214401.
  const double d = 44100.0 / 48000.0;
  for (const std::uint32_t frames : {1115729u, 1115731u}) {
    SCOPED_TRACE(frames);
    const bool longEnough = std::floor(frames / d) >= kRiddle;
    const MediaPtr take = RadioTakeOne(Tone(700, frames, 44100), r.line, r.bed, 1);
    ASSERT_EQ(take != nullptr, longEnough);
    // The words are cut at the same seconds, so the take is as long.
    if (take) {
      EXPECT_EQ(take->FrameCount(), kFirstWord + kGap + kSpliced + 50400);
    }
  }
}

TEST(Cut, CopiesTheSpanAndFadesBothEnds) {
  std::vector<float> ramp(1000);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i);
  // 0.001 s is sample 48, 0.002 s sample 96.
  const std::vector<float> c = Cut(ramp, 0.001f, 0.002f);
  ASSERT_EQ(c.size(), 48u);
  for (std::size_t i = 0; i < 24; ++i) {
    EXPECT_FLOAT_EQ(c[i], (48.0f + i) * (i / 24.0f)) << i;
    EXPECT_FLOAT_EQ(c[47 - i], (95.0f - i) * (i / 24.0f)) << i;
  }

  struct Case {
    std::size_t size;
    float from, to;
    std::size_t copied;
    std::size_t fade;
  };
  const Case cases[] = {
      {48000, 0.0f, 0.5f, 24000, 288},  // a long cut fades 288 samples each end
      {1000, 0.0f, 1.0f, 1000, 288},    // held to the input's end
      {100, 0.0f, 1.0f, 100, 50},       // a short one fades half its length each end
      {3, 0.0f, 1.0f, 3, 1},
      {2, 0.0f, 1.0f, 2, 1},
      {1, 0.0f, 1.0f, 1, 0},            // one sample stays as it is
      {1000, 0.5f, 1.0f, 0, 0},         // starts past the end
      {48000, 0.5f, 0.25f, 0, 0},       // ends before it starts
      {100, -1.0f, 1e30f, 100, 50},     // times outside any recording are held to it
      {100, std::nanf(""), 0.001f, 48, 24},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::PrintToString(k.size) + " " + ::testing::PrintToString(k.from));
    const std::vector<float> out = Cut(std::vector<float>(k.size, 1.0f), k.from, k.to);
    ASSERT_EQ(out.size(), k.copied);
    for (std::size_t i = 0; i < out.size(); ++i) {
      const std::size_t edge = std::min(i, out.size() - 1 - i);
      const float expected = edge < k.fade ? static_cast<float>(edge) / static_cast<float>(k.fade) : 1.0f;
      ASSERT_EQ(out[i], expected) << i;
    }
  }
}

TEST(Splice, OverlapsAtMost384Samples) {
  struct Case {
    std::size_t a, b, overlap;
  };
  for (const Case& c : {Case{1000, 1000, 384}, Case{100, 1000, 100}, Case{1000, 50, 50}, Case{0, 10, 0},
                        Case{10, 0, 0}}) {
    SCOPED_TRACE(::testing::PrintToString(c.a) + " " + ::testing::PrintToString(c.b));
    std::vector<float> first(c.a), second(c.b);
    for (std::size_t i = 0; i < c.a; ++i) first[i] = 1.0f + i;
    for (std::size_t i = 0; i < c.b; ++i) second[i] = 10000.0f + i;
    const std::vector<float> out = Splice(first, second);
    ASSERT_EQ(out.size(), c.a + c.b - c.overlap);
    for (std::size_t i = 0; i < out.size(); ++i) {
      float expected = 0.0f;
      if (i < c.a) expected += first[i];
      if (i + c.overlap >= c.a) expected += second[i + c.overlap - c.a];
      ASSERT_EQ(out[i], expected) << i;
    }
  }
}

// FNV-1a over the samples' bits.
std::uint64_t BitsHash(const std::vector<float>& samples) {
  std::uint64_t h = 14695981039346656037ull;
  for (const float f : samples) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    for (int k = 0; k < 4; ++k) h = (h ^ ((bits >> (8 * k)) & 0xffu)) * 1099511628211ull;
  }
  return h;
}

// The take bit for bit as it was before its band, colour, mix and peaks were
// restructured for speed (the hashes were taken from the plain
// sample-by-sample loops), for each second word and over a noisy stereo
// riddle at 44.1 kHz.
TEST(RadioTakeOne, TheTakeIsBitForBitTheRecordedOne) {
  const Recordings& r = Shared();
  std::vector<std::int16_t> noisy(2 * 1330000);
  std::uint32_t x = 99;
  for (std::int16_t& s : noisy) {
    x = x * 1664525u + 1013904223u;
    s = static_cast<std::int16_t>(x >> 16);
  }
  const MediaPtr stereo = PcmMedia(noisy, 2, 44100);
  const struct {
    MediaPtr riddle;
    int variant;
    std::uint64_t hash;
  } cases[] = {{r.riddle, 1, 0xfceb252d690137f3ull},
               {r.riddle, 2, 0x093b34125cfa57bdull},
               {r.riddle, 3, 0xcc31364f572f8518ull},
               {r.riddle, 7, 0xfceb252d690137f3ull},
               {stereo, 1, 0xed0af597f4825400ull},
               {stereo, 3, 0xee612a0dc7f54c77ull}};
  for (const auto& c : cases) {
    const MediaPtr take = RadioTakeOne(c.riddle, r.line, r.bed, c.variant);
    ASSERT_NE(take, nullptr);
    EXPECT_EQ(BitsHash(Samples(take)), c.hash) << c.variant;
  }
}

TEST(Peak, LargestMagnitude) {
  EXPECT_EQ(Peak({}), 0.0f);
  const std::vector<float> v = {0.5f, -3.0f, 2.0f};
  EXPECT_EQ(Peak(v), 3.0f);
  // Wherever the largest lies in a longer range, and a NaN passed over.
  for (std::size_t at = 0; at < 19; ++at) {
    std::vector<float> w(19, 0.25f);
    w[at] = -4.0f;
    w[(at + 5) % w.size()] = std::nanf("");
    EXPECT_EQ(Peak(w), 4.0f) << at;
  }
}

// The radio band's sections, and their response at 1 kHz against the
// cookbook's closed form |H(e^jw)|.
TEST(RadioBand, SectionsAreTheCookbooksAtTheirCutoffs) {
  hv::audio::BiquadCoefficients high, low;
  hv::audio::DesignBiquad(high, 1, 380.0f, 0.7071f, 0.0f);
  hv::audio::DesignBiquad(low, 0, 3100.0f, 0.7071f, 0.0f);
  EXPECT_NEAR(high.b0, 0.96543807, 1e-6);
  EXPECT_NEAR(high.b1, -1.9308761, 1e-6);
  EXPECT_NEAR(high.b2, 0.96543807, 1e-6);
  EXPECT_NEAR(high.c1, -1.9296813, 1e-6);
  EXPECT_NEAR(high.c2, 0.93207103, 1e-6);
  EXPECT_NEAR(low.b0, 0.031743802, 1e-6);
  EXPECT_NEAR(low.b1, 0.063487604, 1e-6);
  EXPECT_NEAR(low.b2, 0.031743802, 1e-6);
  EXPECT_NEAR(low.c1, -1.436589, 1e-6);
  EXPECT_NEAR(low.c2, 0.56356424, 1e-6);

  const double w = 2.0 * M_PI * 1000.0 / 48000.0;
  const auto response = [w](const hv::audio::BiquadCoefficients& c) {
    const std::complex<double> z1 = std::polar(1.0, -w), z2 = std::polar(1.0, -2.0 * w);
    const double b0 = c.b0, b1 = c.b1, b2 = c.b2, a1 = c.c1, a2 = c.c2;
    return std::abs((b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2));
  };
  // The cookbook's second-order magnitudes with Q = 0.7071 at f0:
  // |H|^2 = r^4 / ((1 - r^2)^2 + (r / Q)^2) for the high-pass and
  // 1 / ((1 - r^2)^2 + (r / Q)^2) for the low-pass, r = the ratio of the
  // prewarped frequencies tan(w / 2) / tan(w0 / 2).
  const auto closed = [w](double f0, bool highPass) {
    const double r = std::tan(w / 2) / std::tan(M_PI * f0 / 48000.0), q = 0.7071;
    const double den = std::sqrt((1 - r * r) * (1 - r * r) + (r / q) * (r / q));
    return highPass ? r * r / den : 1.0 / den;
  };
  EXPECT_NEAR(response(high), closed(380, true), 1e-5);
  EXPECT_NEAR(response(low), closed(3100, false), 1e-5);
}

}  // namespace
}  // namespace hv::game::survival_sounds
