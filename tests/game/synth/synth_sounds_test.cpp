// The intercom's synthesised sounds: the seed mixing and streams, the level
// curves' shapes over many seeds, golden checksums of each generator, the
// hum's switch clicks, the measurements, and sox's view of the chime.
#include "game/synth/synth_sounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/audio/riff_writer.h"
#include "support/audio/sox_stat.h"
#include "support/common/scratch.h"

namespace hv::audio {
namespace {

using game::NerithDatePcm;

// Hashes the samples' little-endian bytes, for golden checks.
std::uint32_t Checksum(const NerithDatePcm& pcm) {
  std::string bytes;
  for (std::int16_t s : pcm.samples) {
    bytes.push_back(static_cast<char>(s & 0xFF));
    bytes.push_back(static_cast<char>((s >> 8) & 0xFF));
  }
  return Fnv1a32(bytes);
}

LinearCurve Curve(std::vector<std::pair<float, float>> points) { return LinearCurve{std::move(points)}; }

TEST(SynthSeeds, MixingHashingAndStreams) {
  EXPECT_EQ(MixSeed(0, 0), 0x01FCE552u);
  EXPECT_EQ(MixSeed(1, 2), 0xA7BD535Eu);
  EXPECT_EQ(Fnv1a32(""), 0x811C9DC5u);
  EXPECT_EQ(Fnv1a32("a"), 0xE40C292Cu);
  // This seed mixes with the ring's tag to 0: its stream starts as 0x9E3779B9 does.
  constexpr std::uint32_t kZeroRing = 1905439999;
  ASSERT_EQ(MixSeed(kZeroRing, kRingTag), 0u);
  SeedStream zero = SeedStream::For(kZeroRing, kRingTag);
  SeedStream golden(0x9E3779B9u);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(zero.Next(), golden.Next()) << "draw " << i;
  SeedStream one(1);  // xorshift32 13, 17, 5 from 1: 270369, then 67634689
  EXPECT_EQ(one.Next(), static_cast<float>(270369u >> 8) / 16777216.0f);
  EXPECT_EQ(one.State(), 270369u);
  one.Next();
  EXPECT_EQ(one.State(), 67634689u);
}

TEST(SynthSeeds, RollsAndFloorChances) {
  for (std::uint32_t seed = 0; seed < 200; ++seed) {
    EXPECT_FALSE(SeededRoll(seed, "intercom", static_cast<std::int32_t>(seed), 0.0f));
    EXPECT_TRUE(SeededRoll(seed, "intercom", static_cast<std::int32_t>(seed), 1.0f));
  }
  EXPECT_EQ(SeededRoll(7, "f050", 3, 0.5f), SeededRoll(7, "f050", 3, 0.5f));
  struct Case {
    const char* floor;
    float chance;
  };
  for (const Case& c : {Case{"f050", 0.2f}, Case{"f090", 0.2f}, Case{"f160", 0.2f}, Case{"f0500", 0.1f},
                        Case{"f05", 0.1f}, Case{"", 0.1f}, Case{"F050", 0.1f}})
    EXPECT_EQ(game::IntercomFloorChance(c.floor), c.chance) << c.floor;
}

TEST(SynthCurves, RingAndCrackleShapesOverManySeeds) {
  int dips = 0;
  for (std::uint32_t seed = 0; seed < 2000; ++seed) {
    SCOPED_TRACE(seed);
    float lit = 0.0f;
    const LinearCurve ring = MakeRingCurve(seed, &lit);
    EXPECT_GE(lit, 6.0f);
    EXPECT_LE(lit, 10.0f);
    for (std::size_t i = 1; i < ring.points.size(); ++i) ASSERT_GE(ring.points[i].first, ring.points[i - 1].first);
    // The lit phase ends at the one point of level 0.95; a dip is the only
    // place at 0.45 (its low point and the end of its hold).
    float end = -1.0f;
    std::vector<float> dipPoints;
    for (std::size_t i = 0; i < ring.points.size(); ++i) {
      const auto [t, v] = ring.points[i];
      if (v == 0.95f) end = t;
      if (v == 0.45f && ring.points[i - 1].second != 0.45f) dipPoints.push_back(t);
    }
    ASSERT_GT(end, 0.0f);
    ASSERT_LE(dipPoints.size(), 1u);
    if (!dipPoints.empty()) {
      ++dips;
      EXPECT_LE(dipPoints[0] - 0.08f + 0.38f, end - 0.3f + 1e-4f) << "room before the limit";
    }
    const LinearCurve crackle = MakeCrackleCurve(seed);
    EXPECT_GE(CurveEnd(crackle), 0.66f - 1e-5f);
    EXPECT_LE(CurveEnd(crackle), 0.74f + 1e-5f);
  }
  EXPECT_GT(dips, 1000) << "most rings dip";
  EXPECT_EQ(MakeRingCurve(5).points, MakeRingCurve(5).points);
  EXPECT_NE(MakeRingCurve(5).points, MakeRingCurve(6).points);
}

TEST(SynthSounds, GoldenChecksumsPerGeneratorAndSeed) {
  const NerithDatePcm chime = SynthesizeChime(0.8f);
  EXPECT_EQ(chime.samples.size(), 132000u);
  EXPECT_EQ(chime.channels, 1u);
  EXPECT_EQ(chime.sampleRate, 48000u);
  EXPECT_EQ(Checksum(chime), Checksum(SynthesizeChime(0.8f)));
  EXPECT_NEAR(PeakDbfs(chime), 20.0f * std::log10(0.8f), 0.01f);
  struct Case {
    const char* name;
    std::uint32_t seed;
    std::uint32_t checksum;
  };
  // Pinned from the generators as built: any change to a formula, a
  // constant or the order of draws shows here.
  EXPECT_EQ(Checksum(chime), 0x2BAB1C30u);
  const LinearCurve ring = MakeRingCurve(11);
  const LinearCurve crackle = MakeCrackleCurve(11);
  const Case cases[] = {{"hum", 1, 0x06F153BCu}, {"hum", 2, 0xECA61D0Bu}, {"static", 1, 0x3258E65Cu},
                        {"static", 2, 0x59BED237u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.seed));
    const bool hum = std::string(c.name) == "hum";
    const NerithDatePcm pcm = hum ? SynthesizeHum(ring, c.seed, 0.6f) : SynthesizeStatic(crackle, c.seed, 0.6f);
    EXPECT_EQ(Checksum(pcm), c.checksum);
    EXPECT_EQ(pcm.samples.size(),
              static_cast<std::size_t>((CurveEnd(hum ? ring : crackle) + (hum ? 0.1f : 0.25f)) * 48000));
    EXPECT_NEAR(PeakDbfs(pcm), 20.0f * std::log10(0.6f), 0.01f);
  }
}

TEST(SynthSounds, EmptyCurves) {
  const NerithDatePcm hum = SynthesizeHum(LinearCurve{}, 3, 0.7f);
  EXPECT_EQ(hum.samples, std::vector<std::int16_t>(4800, 0));
  const NerithDatePcm noise = SynthesizeStatic(LinearCurve{}, 3, 0.7f);
  ASSERT_EQ(noise.samples.size(), 12000u);
  // Past the thump (40 ms), the noise falls off from level 0.15 with 60 ms time constant.
  auto rms = [&](std::size_t from, std::size_t count) {
    double sum = 0.0;
    for (std::size_t i = from; i < from + count; ++i) sum += double(noise.samples[i]) * noise.samples[i];
    return std::sqrt(sum / double(count));
  };
  const double early = rms(2000, 960);  // around 50 ms
  const double late = rms(9600, 960);   // around 210 ms
  EXPECT_GT(early, 100.0);
  EXPECT_GT(late, 0.0) << "still noise";
  EXPECT_NEAR(late / early, std::exp(-0.16 / 0.06), 0.05);
}

TEST(SynthSounds, Pcm16AndNormalising) {
  const std::vector<float> in = {1.5f, -1.5f, 0.5f, -0.5f, 0.0f, 1.0f / 65534.0f};
  const NerithDatePcm pcm = ToPcm16(in);
  EXPECT_EQ(pcm.samples, (std::vector<std::int16_t>{32767, -32767, 16384, -16384, 0, 1}));
  std::vector<float> quiet = {1e-10f, -1e-10f};
  NormalizePeak(quiet, 0.5f);
  EXPECT_EQ(quiet, (std::vector<float>{0.0f, -0.0f}));
  std::vector<float> loud = {0.25f, -0.5f};
  NormalizePeak(loud, 0.8f);
  EXPECT_EQ(loud, (std::vector<float>{0.4f, -0.8f}));
}

TEST(SynthSounds, HumClicksAtTheSwitchLevel) {
  EXPECT_TRUE(HumClicks(Curve({{0.0f, 0.0f}, {0.5f, 0.19f}, {1.0f, 0.0f}})).empty());
  const LinearCurve through = Curve({{0.0f, 0.0f}, {0.2f, 0.8f}, {0.6f, 0.8f}, {0.8f, 0.0f}});
  const std::vector<HumClick> clicks = HumClicks(through);
  ASSERT_EQ(clicks.size(), 2u);
  EXPECT_EQ(clicks[0].strength, 1.0f);
  EXPECT_NEAR(static_cast<double>(clicks[0].sample), 0.05 * 48000, 2.0);
  EXPECT_EQ(clicks[1].strength, 0.55f);
  EXPECT_NEAR(static_cast<double>(clicks[1].sample), 0.75 * 48000, 2.0);
  // The clicks are heard: the high-passed snap stands out of the smooth hum at its start.
  const NerithDatePcm hum = SynthesizeHum(through, 4, 0.9f);
  int jump = 0;
  for (std::size_t i = clicks[0].sample; i < clicks[0].sample + 50; ++i)
    jump = std::max(jump, std::abs(hum.samples[i + 1] - hum.samples[i]));
  EXPECT_GT(jump, 3000);
}

TEST(SynthMeasures, LevelsAndFlashes) {
  EXPECT_EQ(PeakDbfs(NerithDatePcm{}), -120.0f);
  EXPECT_EQ(RmsDbfs(NerithDatePcm{}), -120.0f);
  NerithDatePcm silent{1, 48000, std::vector<std::int16_t>(100, 0)};
  EXPECT_EQ(PeakDbfs(silent), -120.0f);
  EXPECT_EQ(RmsDbfs(silent), -120.0f);
  NerithDatePcm full{1, 48000, {-32768, 32767}};
  EXPECT_NEAR(PeakDbfs(full), 20.0f * std::log10(32768.0f / 32767.0f), 1e-5f);
  NerithDatePcm half{1, 48000, {16384, -16384}};
  EXPECT_NEAR(RmsDbfs(half), -6.02f, 0.01f);

  EXPECT_EQ(CountFlashes(LinearCurve{}, 0.1f), 0);
  // One rise and fall: two transitions.
  EXPECT_EQ(CountFlashes(Curve({{0.0f, 0.0f}, {0.1f, 1.0f}, {0.3f, 1.0f}, {0.4f, 0.0f}}), 0.3f), 2);
  // Wobbles under the hysteresis count nothing.
  EXPECT_EQ(CountFlashes(Curve({{0.0f, 0.0f}, {0.1f, 0.2f}, {0.2f, 0.0f}, {0.3f, 0.2f}, {0.4f, 0.0f}}), 0.3f), 0);
  // Three flashes 0.3 s apart: six transitions inside one second; two more
  // flashes 2 s later make only four there.
  std::vector<std::pair<float, float>> points = {{0.0f, 0.0f}};
  for (float start : {0.1f, 0.4f, 0.7f, 2.7f, 3.0f}) {
    points.push_back({start, 0.0f});
    points.push_back({start + 0.05f, 1.0f});
    points.push_back({start + 0.1f, 1.0f});
    points.push_back({start + 0.15f, 0.0f});
  }
  EXPECT_EQ(CountFlashes(Curve(points), 0.5f), 6);
}

// sox: the start of the chime is note 1, around 659 Hz.
TEST(SynthSounds, SoxHearsTheChimesFirstNote) {
  ASSERT_TRUE(std::filesystem::exists(test::audio::kSoxProgram)) << "sox is missing: run scripts/install-deps.sh";
  const NerithDatePcm chime = SynthesizeChime(0.8f);
  test::ScratchDir dir;
  const std::filesystem::path path = dir / "chime.wav";
  const std::vector<std::uint8_t> wav =
      test::WriteRiffWave({test::FmtChunk({}), test::DataChunk(test::Pcm16Bytes(chime.samples))});
  std::FILE* f = std::fopen(path.string().c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(wav.data(), 1, wav.size(), f);
  std::fclose(f);
  const test::audio::SoxStats heard = test::audio::SoxStat(path, {}, {"trim", "0", "0.6"});
  ASSERT_TRUE(heard.ok) << heard.error;
  EXPECT_NEAR(heard.roughFrequency, 659.0, 40.0);
}

}  // namespace
}  // namespace hv::audio
