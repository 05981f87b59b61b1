// The date's synthesised sounds: their lengths and layout, the thump against
// its formula, clipping instead of wrapping, the sad note's pitch as sox
// hears it, and the clip of a music's first notes.
#include "game/date/date_synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "game/date/date_wave.h"
#include "support/audio/sox_stat.h"
#include "support/common/scratch.h"

namespace hv::game {
namespace {

TEST(DateSynth, LengthsAndLayout) {
  struct Case {
    NerithDatePcm pcm;
    std::size_t samples;
  };
  const Case cases[] = {{SynthHeartbeat(1.0f), 24000}, {SynthSadNote(1.0f), 115200}, {SynthShutter(1.0f), 10560}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.pcm.channels, 1u);
    EXPECT_EQ(c.pcm.sampleRate, 48000u);
    EXPECT_EQ(c.pcm.samples.size(), c.samples);
    EXPECT_TRUE(std::any_of(c.pcm.samples.begin(), c.pcm.samples.end(), [](std::int16_t s) { return s != 0; }));
  }
  EXPECT_EQ(SynthShutter(0.8f).samples, SynthShutter(0.8f).samples) << "the shutter's noise has a fixed start";
  EXPECT_NE(SynthShutter(0.8f).samples, SynthShutter(0.7f).samples);
}

// One thump by its formula, written out here from the sound's description.
double ThumpAt(std::size_t i, double from, double to, double decay, double gain) {
  double phase = 0.0;
  double value = 0.0;
  for (std::size_t j = 0; j <= i; ++j) {
    const double t = j / 48000.0;
    phase += 2.0 * std::numbers::pi * ((from - to) * std::exp(-t / 0.04) + to) / 48000.0;
    value = (std::sin(phase) + 0.45 * std::sin(2.0 * phase)) * std::exp(-t / decay) * std::min(t / 0.006, 1.0) * gain;
  }
  return value;
}

TEST(DateSynth, AThumpFollowsItsFormulaAndStaysInsideTheBuffer) {
  std::vector<float> buffer(24000, 0.0f);
  AddThump(buffer, 0.1f, 85.0f, 52.0f, 0.045f, 0.7f);
  const std::size_t start = 4800;
  for (std::size_t i = 0; i < start; ++i) ASSERT_EQ(buffer[i], 0.0f);
  for (std::size_t i : {0u, 100u, 287u, 1000u, 5000u, 12959u})
    EXPECT_NEAR(buffer[start + i], ThumpAt(i, 85.0, 52.0, 0.045, 0.7), 1e-5) << i;
  const std::size_t n = static_cast<std::size_t>(6 * 0.045f * 48000);
  EXPECT_EQ(buffer[start + n], 0.0f) << "six decay times long";
  EXPECT_NE(buffer[start + n - 1], 0.0f);

  // Past the buffer: nothing; running past its end: cut there, the same
  // samples as in a longer buffer.
  std::vector<float> small(1000, 0.0f);
  AddThump(small, 1.0f, 85.0f, 52.0f, 0.045f, 0.7f);
  EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](float v) { return v == 0.0f; }));
  std::vector<float> longer(4000, 0.0f);
  AddThump(small, 900.0f / 48000.0f, 420.0f, 260.0f, 0.008f, 0.35f);
  AddThump(longer, 900.0f / 48000.0f, 420.0f, 260.0f, 0.008f, 0.35f);
  EXPECT_TRUE(std::equal(small.begin(), small.end(), longer.begin()));
  EXPECT_NE(longer[1500], 0.0f);
}

TEST(DateSynth, GainsAboveOneClipAndNeverWrap) {
  const NerithDatePcm unit = SynthHeartbeat(1.0f);
  const NerithDatePcm loud = SynthHeartbeat(3.0f);
  ASSERT_EQ(unit.samples.size(), loud.samples.size());
  bool top = false;
  bool bottom = false;
  for (std::size_t i = 0; i < unit.samples.size(); ++i) {
    const int a = unit.samples[i];
    const int b = loud.samples[i];
    top |= b == 32767;
    bottom |= b == -32768;
    ASSERT_TRUE((a > 0 && b >= a) || (a < 0 && b <= a) || (a == 0 && std::abs(b) <= 2)) << i << ": " << a << " " << b;
  }
  EXPECT_TRUE(top);
  EXPECT_TRUE(bottom);
  const float values[] = {2.0f, -2.0f, 0.5f, -0.5f};
  EXPECT_EQ(FloatToPcm16(values, 1.0f).samples, (std::vector<std::int16_t>{32767, -32768, 16383, -16383}));
}

TEST(DateSynth, TheSadNoteFallsASemitoneAndStartsAndEndsSilent) {
  ASSERT_TRUE(std::filesystem::exists(test::audio::kSoxProgram)) << "sox is missing: run scripts/install-deps.sh";
  const NerithDatePcm note = SynthSadNote(1.0f);
  EXPECT_EQ(note.samples.front(), 0);
  EXPECT_EQ(note.samples.back(), 0);
  // The 40 ms attack and the 0.2 s release: quiet near both ends.
  for (std::size_t i = 0; i < 48; ++i) EXPECT_LT(std::abs(note.samples[i]), 1000) << i;
  for (std::size_t i = note.samples.size() - 48; i < note.samples.size(); ++i)
    EXPECT_LT(std::abs(note.samples[i]), 50) << i;
  // sox's zero-crossing estimate counts the overtones too: a low-pass
  // leaves the fundamental.
  test::ScratchDir dir;
  test::WriteFileBytes(dir / "sad.wav", WriteWave(note));
  const test::audio::SoxStats early =
      test::audio::SoxStat(dir / "sad.wav", {}, {"trim", "0.05", "0.2", "sinc", "-250"});
  ASSERT_TRUE(early.ok) << early.error;
  EXPECT_NEAR(early.roughFrequency, 196.0, 4.0);
  const test::audio::SoxStats late = test::audio::SoxStat(dir / "sad.wav", {}, {"trim", "1.8", "0.4", "sinc", "-250"});
  ASSERT_TRUE(late.ok) << late.error;
  EXPECT_NEAR(late.roughFrequency, 185.0, 4.0);
}

TEST(ClipDateSound, CutsFadesAndReleases) {
  NerithDatePcm music{2, 1000, std::vector<std::int16_t>(2 * 3000, 20000)};
  // A clip longer than its PCM is cut to it.
  EXPECT_EQ(ClipDateSound(music, 10.0f, 1.0f, 0.1f).samples.size(), 2u * 3000);
  const float gain = 1.2f;
  const NerithDatePcm clip = ClipDateSound(music, 1.5f, gain, 0.25f);
  EXPECT_EQ(clip.channels, 2u);
  EXPECT_EQ(clip.sampleRate, 1000u);
  ASSERT_EQ(clip.samples.size(), 2u * 1500);
  const double m = 20.0;  // 20 ms at 1000 Hz
  const double r = 250.0;
  for (std::size_t i = 0; i < 1500; ++i) {
    const double q = 1500.0 - i;
    const double u = std::min(i / m, 1.0) * gain;
    const double v = q < r ? (q / r) * (q / r) * u : u;
    const auto want = static_cast<std::int16_t>(std::clamp(20000.0 * v, -32768.0, 32767.0));
    ASSERT_EQ(clip.samples[2 * i], want) << i;
    ASSERT_EQ(clip.samples[2 * i + 1], want) << i;
  }
  EXPECT_EQ(clip.samples[0], 0);
  EXPECT_EQ(clip.samples[2 * 500], static_cast<std::int16_t>(20000.0 * gain));
  // Without rate or channels: nothing.
  EXPECT_TRUE(ClipDateSound({2, 0, {1, 2}}, 1.0f, 1.0f, 0.1f).samples.empty());
  EXPECT_EQ(ClipDateSound({2, 0, {1, 2}}, 1.0f, 1.0f, 0.1f).channels, 0u);
  EXPECT_TRUE(ClipDateSound({0, 1000, {1, 2}}, 1.0f, 1.0f, 0.1f).samples.empty());
  // A release of 0 is one frame.
  const NerithDatePcm sharp = ClipDateSound(music, 1.0f, 1.0f, 0.0f);
  EXPECT_EQ(sharp.samples[2 * 999], 20000);
}

}  // namespace
}  // namespace hv::game
