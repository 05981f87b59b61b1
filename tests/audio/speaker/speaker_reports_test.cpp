#include "audio/speaker/speaker_reports.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "support/sbc/sbc_reference.h"

namespace hv::game {
namespace {

std::uint32_t ZlibReportCrc(std::span<const std::uint8_t> report) {
  const std::uint8_t seed = 0xA2;
  return static_cast<std::uint32_t>(crc32(crc32(0L, &seed, 1), report.data(), static_cast<uInt>(report.size() - 4)));
}

std::uint32_t StoredCrc(std::span<const std::uint8_t> report) {
  const std::size_t at = report.size() - 4;
  return report[at] | report[at + 1] << 8 | report[at + 2] << 16 | static_cast<std::uint32_t>(report[at + 3]) << 24;
}

TEST(AppendReportCrcTest, MatchesZlibOverTheSeededReport) {
  std::vector<std::uint8_t> four(4, 0x55);
  AppendReportCrc(four);
  EXPECT_EQ(StoredCrc(four), 0xEADA2D49u);  // the CRC-32 of the single byte 0xA2

  std::mt19937 rng(11);
  std::vector<std::uint8_t> report(462);
  for (auto& b : report) b = static_cast<std::uint8_t>(rng());
  AppendReportCrc(report);
  EXPECT_EQ(StoredCrc(report), ZlibReportCrc(report));

  std::vector<std::uint8_t> shortReport = {1, 2, 3};
  AppendReportCrc(shortReport);
  EXPECT_EQ(shortReport, (std::vector<std::uint8_t>{1, 2, 3}));
}

std::vector<float> Sine(std::size_t frames, double hz, float amplitude) {
  std::vector<float> s(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    const float v = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / 48000));
    s[2 * i] = v;
    s[2 * i + 1] = v;
  }
  return s;
}

// A sender that keeps a copy of every report.
SpeakerEncoder::Sender Collector(std::vector<std::vector<std::uint8_t>>& reports) {
  return [&reports](std::span<const std::uint8_t> r) {
    reports.emplace_back(r.begin(), r.end());
    return true;
  };
}

TEST(SpeakerEncoderTest, RefusesBadInput) {
  SpeakerEncoder encoder;
  ASSERT_TRUE(encoder.IsReady());
  const auto sender = [](std::span<const std::uint8_t>) { return true; };
  std::vector<float> samples(6, 0.0f);
  EXPECT_FALSE(encoder.EncodeAndSend({}, sender));
  EXPECT_FALSE(encoder.EncodeAndSend(std::span<const float>(samples).first(5), sender));
  EXPECT_FALSE(encoder.EncodeAndSend(samples, nullptr));
  EXPECT_TRUE(encoder.EncodeAndSend(samples, sender));
}

// The 32 kHz frames that the converter delivers for the same sound, counted
// through a second converter of the same kind. SDL3's converter holds back a
// few frames for its filter; SDL2's, behind the Linux wrapper, holds back
// about 768 frames at 48 kHz, so the counts come from the converter rather
// than from the length alone.
class ConvertedCount {
 public:
  ConvertedCount() : stream_(sdl::CreateAudioConverter({sdl::kAudioF32, 2, 48000}, {sdl::kAudioS16, 2, 32000})) {}
  ~ConvertedCount() { sdl::DestroyAudioConverter(stream_); }
  std::size_t Add(std::span<const float> samples) {
    EXPECT_TRUE(sdl::PutAudioConverterData(stream_, samples.data(), static_cast<int>(samples.size_bytes())));
    std::vector<std::uint8_t> out(static_cast<std::size_t>(sdl::GetAudioConverterAvailable(stream_)));
    if (!out.empty()) frames_ += static_cast<std::size_t>(sdl::GetAudioConverterData(stream_, out.data(), static_cast<int>(out.size()))) / 4;
    return frames_;
  }

 private:
  sdl::AudioConverter* stream_;
  std::size_t frames_ = 0;
};

// Fed in blocks of 256 frames as the frame loop does: every 128 converted
// frames are one SBC frame, and a report goes out after every fourth.
TEST(SpeakerEncoderTest, FourFramesMakeAReport) {
  SpeakerEncoder encoder;
  ConvertedCount converted;
  std::size_t reports = 0;
  const auto sender = [&](std::span<const std::uint8_t>) {
    ++reports;
    return true;
  };
  const auto sine = Sine(256 * 24, 440, 0.5f);
  for (std::size_t at = 0; at < sine.size(); at += 512) {
    const auto block = std::span<const float>(sine).subspan(at, 512);
    ASSERT_TRUE(encoder.EncodeAndSend(block, sender));
    EXPECT_EQ(reports, converted.Add(block) / 128 / 4) << at;
  }
  EXPECT_GE(reports, 5u);
}

// A 48 kHz sine of 4096 stereo frames: 2730 frames at 32 kHz less what the
// converter holds back, four SBC frames (192 input frames each) per report.
// libsbc decodes every frame back to the sine.
TEST(SpeakerEncoderTest, SineBecomesReportsThatLibsbcDecodes) {
  SpeakerEncoder encoder;
  ConvertedCount converted;
  std::vector<std::vector<std::uint8_t>> reports;
  const auto sender = Collector(reports);
  const auto sine = Sine(4096, 1000, 0.5f);
  ASSERT_TRUE(encoder.EncodeAndSend(sine, sender));
  const std::size_t expected = converted.Add(sine) / 128 / 4;
  EXPECT_GE(expected, 4u);
  EXPECT_LE(expected, 5u);
  ASSERT_EQ(reports.size(), expected);
  std::vector<std::uint8_t> frames;
  for (std::size_t i = 0; i < reports.size(); ++i) {
    const auto& r = reports[i];
    ASSERT_EQ(r.size(), kSpeakerReportSize);
    EXPECT_EQ(r[0], 0x17);
    EXPECT_EQ(r[1], 0x40);
    EXPECT_EQ(r[2], 0xA0);
    EXPECT_EQ(r[3] | r[4] << 8, static_cast<int>(4 * i));
    EXPECT_EQ(r[5], 0x02);
    for (std::size_t b = 454; b < 458; ++b) EXPECT_EQ(r[b], 0) << b;
    EXPECT_EQ(StoredCrc(r), ZlibReportCrc(r));
    frames.insert(frames.end(), r.begin() + 6, r.begin() + 6 + 4 * kSpeakerFrameSize);
  }
  const auto pcm = test::DecodeLibsbc(frames, false, kSpeakerFrameSize);
  ASSERT_TRUE(pcm.has_value());
  ASSERT_EQ(pcm->size(), expected * 4 * 128 * 2);
  // The converter's own start (silence while its filter fills) is skipped.
  for (int channel = 0; channel < 2; ++channel) {
    EXPECT_GT(test::SineFitSnrDb(std::span<const std::int16_t>(*pcm).subspan(2 * 600), 2, channel, 1000, 32000, 64),
              30.0)
        << channel;
  }
}

TEST(SpeakerEncoderTest, ResetEmptiesTheReportAndKeepsTheSequence) {
  SpeakerEncoder encoder;
  ConvertedCount converted;
  std::vector<std::vector<std::uint8_t>> reports;
  const auto sender = Collector(reports);
  // One large block leaves a part of a report waiting; the reset drops it.
  const auto first = Sine(1024, 440, 0.5f);
  ASSERT_TRUE(encoder.EncodeAndSend(first, sender));
  const std::size_t frames = converted.Add(first) / 128;
  ASSERT_NE(frames % 4, 0u);
  const std::size_t before = reports.size();
  encoder.Reset();
  ASSERT_TRUE(encoder.EncodeAndSend(Sine(4096, 440, 0.5f), sender));
  ASSERT_GT(reports.size(), before);
  // The next report starts afresh, and the dropped frames still count in the
  // sequence.
  EXPECT_EQ(reports[before][3] | reports[before][4] << 8, static_cast<int>(frames));

  EXPECT_FALSE(encoder.EncodeAndSend(Sine(4096, 440, 0.5f), [](std::span<const std::uint8_t>) { return false; }));
}

TEST(SpeakerSetupReportTest, OnAndOffByteForByte) {
  for (const bool on : {true, false}) {
    const auto report = MakeSpeakerSetupReport(on);
    std::vector<std::uint8_t> want(78, 0);
    want[0] = 0x11;
    want[1] = 0xC4;
    want[2] = on ? 0xA0 : 0x00;
    want[3] = 0x80;
    want[24] = on ? 0x4F : 0x00;
    const std::uint32_t crc = ZlibReportCrc(want);
    for (int b = 0; b < 4; ++b) want[74 + b] = static_cast<std::uint8_t>(crc >> (8 * b));
    EXPECT_EQ(std::vector<std::uint8_t>(report.begin(), report.end()), want) << on;
  }
}

TEST(SpeakerShaperTest, FiltersAndLimits) {
  // One step of the filters by hand: a 1.0 step into fresh state.
  SpeakerShaper shaper;
  std::vector<float> in = {1.0f, -1.0f}, out(2);
  ASSERT_TRUE(shaper.Process(in, out, 1));
  const float lp = 0.9973889f * 0.031687938f;
  EXPECT_FLOAT_EQ(out[0], std::tanh(lp * 7.5f) * 0.8f);
  EXPECT_FLOAT_EQ(out[1], -out[0]);

  // A loud square wave never passes the soft limit.
  SpeakerShaper loud;
  std::vector<float> square(2000), shaped(2000);
  for (std::size_t i = 0; i < square.size(); ++i) square[i] = (i / 40) % 2 ? 50.0f : -50.0f;
  ASSERT_TRUE(loud.Process(square, shaped, 1000));
  for (const float v : shaped) EXPECT_LE(std::fabs(v), 0.8f);
}

TEST(SpeakerShaperTest, ANonFiniteSampleShapesLikeZero) {
  SpeakerShaper a, b;
  const std::vector<float> lead = {0.3f, -0.2f, 0.5f, 0.1f};
  std::vector<float> outA(4), outB(4);
  ASSERT_TRUE(a.Process(lead, outA, 2));
  ASSERT_TRUE(b.Process(lead, outB, 2));
  const std::vector<float> bad = {std::nanf(""), INFINITY}, zero = {0.0f, 0.0f};
  std::vector<float> oneA(2), oneB(2);
  ASSERT_TRUE(a.Process(bad, oneA, 1));
  ASSERT_TRUE(b.Process(zero, oneB, 1));
  EXPECT_EQ(oneA, oneB);
}

TEST(SpeakerShaperTest, ShortBuffersWriteNothing) {
  SpeakerShaper shaper;
  const std::vector<float> in(8, 0.5f);
  std::vector<float> out(8, 7.0f), shortOut(7, 7.0f);
  EXPECT_FALSE(shaper.Process(std::span<const float>(in).first(7), out, 4));
  EXPECT_FALSE(shaper.Process(in, shortOut, 4));
  EXPECT_EQ(out, std::vector<float>(8, 7.0f));
  EXPECT_EQ(shortOut, std::vector<float>(7, 7.0f));
  EXPECT_TRUE(shaper.Process(in, out, 0));
}

}  // namespace
}  // namespace hv::game
