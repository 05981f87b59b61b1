// The synthesised survival sounds: the kit, every recipe's determinism,
// level and length, sox reading the recipes back, and their pitches measured
// with Goertzel filters.
#include "game/survival/sounds/synthesis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sound_folder.h"
#include "support/audio/float_wav_writer.h"
#include "support/audio/sox_stat.h"
#include "support/common/scratch.h"

namespace hv::game::survival_sounds {
namespace {

using testing::ReadAll;

// floor(seconds x 48000) in single precision, as the recipes count.
std::size_t SamplesOf(float seconds) {
  // The volatile keeps the compiler from folding the product at build time, so the multiplication
  // happens in float at run time. It matters near whole numbers: one float step below 1.17 is
  // about 0.006 samples less, and truncation then gives 56159 instead of 56160.
  volatile float s = seconds;
  return static_cast<std::size_t>(s * 48000.0f);
}

std::vector<float> Samples(const MediaPtr& media) { return ReadAll(*media, 4096); }

// Gives 0 for an empty vector, and compares magnitudes, so a peak of -0.3 counts as 0.3.
float LargestMagnitude(const std::vector<float>& v) {
  float m = 0.0f;
  for (const float s : v) m = std::max(m, std::fabs(s));
  return m;
}

TEST(SurvivalNoise, SeedFortyOneGivesItsFirstTwoValues) {
  std::uint32_t state = 41;
  EXPECT_FLOAT_EQ(NextNoise(state), -0.49608481f);
  // The state moves on by one multiply and add, wrapping at 32 bits. From 41 it becomes
  // 1082149748; shifted right by 8 that is 4227147, and times 2^-23 less 1 it is the -0.496
  // expected above.
  EXPECT_EQ(state, 41u * 1664525u + 1013904223u);
  // The second draw goes on from the state the first one left.
  EXPECT_FLOAT_EQ(NextNoise(state), 0.99484253f);
  // The extremes: state >> 8 of 0 gives -1, of 2^24 - 1 just below 1.
  EXPECT_EQ(static_cast<float>(0u) * 0x1p-23f - 1.0f, -1.0f);
}

TEST(OnePole, HeldConstantsAreTheExponentialsOfTheirCutoffs) {
  // The values as the recipes hold them.
  const std::vector<std::pair<int, float>> held = {
      {130, 0.983127f},   {180, 0.9767135f},  {190, 0.9754358f},  {220, 0.97161275f},
      {260, 0.9665387f},  {280, 0.9640116f},  {320, 0.958977f},   {340, 0.95646995f},
      {360, 0.9539692f},  {520, 0.93419707f}, {680, 0.9148348f},  {900, 0.8888652f},
      {950, 0.88306653f}, {1100, std::exp(-0.143989667f)},        {1400, 0.832552f},
      {1450, 0.8271208f}, {1600, 0.8110387f}, {2100, 0.7596562f}, {2200, std::exp(-0.287979335f)},
      {2400, 0.7304027f}, {3600, 0.6242284f}, {6800, 0.4106073f}};
  // The loop below pairs the two lists by index, so a new cutoff has to be entered here at the
  // same place as in OnePoleCutoffs.
  ASSERT_EQ(OnePoleCutoffs().size(), held.size());
  for (std::size_t i = 0; i < held.size(); ++i) {
    const auto [fc, c] = held[i];
    SCOPED_TRACE(fc);
    EXPECT_EQ(OnePoleCutoffs()[i], fc);
    // Compared exactly, because a constant one bit off changes every sample filtered with it and
    // with that the recorded hashes.
    EXPECT_EQ(OnePoleConstant(fc), c);
    // The formula itself is only met to 1e-6: the held floats are what the recipes use, not a
    // fresh exponential. For 1100 Hz the exponent is -2 pi x 1100 / 48000 = -0.14399.
    EXPECT_NEAR(c, std::exp(-2.0 * M_PI * fc / 48000.0), 1e-6);
  }
  // A cutoff that is not in the table gives 0 rather than a computed constant, so a recipe with a
  // new cutoff needs a new entry.
  EXPECT_EQ(OnePoleConstant(1000), 0.0f);
}

// Tick written out from its recipe with the held constants: the recipe
// gives exactly these samples.
TEST(OnePole, TickUsesTheHeldConstants) {
  // 0.11 s makes 5280 samples.
  std::vector<float> b(SamplesOf(0.11f));
  std::uint32_t noise = 211;
  float a = 0, lo = 0, c = 0;
  for (std::size_t i = 0; i < b.size(); ++i) {
    const float t = static_cast<float>(i) / 48000.0f;
    // One draw per sample feeds all three filters. A draw for each filter would run through the
    // noise three times as fast and give other samples.
    const float n = NextNoise(noise);
    a = a * 0.7596562f + n * (1.0f - 0.7596562f);
    lo = lo * 0.9665387f + n * (1.0f - 0.9665387f);
    c = c * 0.6242284f + n * (1.0f - 0.6242284f);
    // The order of the factors and sums is part of the expected result, since float arithmetic
    // rounds after each step and the comparison below is bit for bit.
    b[i] = std::exp(-t / 0.0055f) * a + 1.4f * std::exp(-t / 0.018f) * lo +
           0.45f * std::min(t / 0.008f, 1.0f) * std::exp(-t / 0.028f) * c;
  }
  Normalize(b.data(), b.data() + b.size(), 0.24f);
  const std::vector<float> got = Samples(Tick());
  ASSERT_EQ(got.size(), b.size());
  // memcmp also tells 0 from -0, which == on floats would let pass.
  EXPECT_EQ(std::memcmp(got.data(), b.data(), b.size() * sizeof(float)), 0);
}

struct Recipe {
  std::string name;
  std::function<MediaPtr()> make;
  float level;
  float seconds;
};

// The order of this list is fixed by the table of hashes further down, which is matched by index.
// Each entry carries the peak level and the length in seconds that its sound must have.
std::vector<Recipe> Recipes() {
  // The weapons' shots with their parameters from the sound set.
  struct Shot {
    const char* name;
    float f0, thump, burst, fc, tail, level;
    std::uint32_t seed;
  };
  const Shot shots[] = {{"GunshotHandgun", 95, 0.06f, 0.035f, 3800, 0.24f, 0.8f, 21},
                        {"GunshotShotgun", 54, 0.13f, 0.075f, 2100, 0.45f, 0.97f, 22},
                        {"GunshotRevolver", 66, 0.11f, 0.06f, 3000, 0.55f, 0.97f, 23},
                        {"GunshotLever", 60, 0.12f, 0.07f, 2600, 0.5f, 0.97f, 24},
                        {"GunshotDouble", 52, 0.14f, 0.08f, 2000, 0.45f, 0.97f, 25}};
  std::vector<Recipe> r;
  for (const Shot& s : shots) {
    // Read back through volatile for the same reason as in SamplesOf: the length has to be summed
    // in single precision at run time. The handgun gives 6 x 0.035 + 4 x 0.24, just under 1.17 s.
    volatile float burst = s.burst, tail = s.tail;
    // The shot is captured by value because the array is local and gone when make is called.
    r.push_back({s.name, [s] { return Gunshot(s.f0, s.thump, s.burst, s.fc, s.tail, s.level, s.seed); }, s.level,
                 6.0f * burst + 4.0f * tail});
  }
  r.push_back({"ReloadFull", [] { return Reload(false); }, 0.42f, 1.1f});
  r.push_back({"ReloadEmpty", [] { return Reload(true); }, 0.42f, 1.35f});
  r.push_back({"BeepShort", [] { return Beep(false); }, 0.3f, 0.25f});
  r.push_back({"BeepLong", [] { return Beep(true); }, 0.4f, 0.7f});
  r.push_back({"DoubleTapHard", [] { return DoubleTap(false); }, 0.14f, 0.24f});
  r.push_back({"DoubleTapSoft", [] { return DoubleTap(true); }, 0.14f, 0.24f});
  r.push_back({"DryFire", DryFire, 0.3f, 0.12f});
  r.push_back({"Pump", Pump, 0.5f, 0.5f});
  r.push_back({"ShellIn", ShellIn, 0.35f, 0.18f});
  r.push_back({"RevolverReload", RevolverReload, 0.42f, 2.2f});
  r.push_back({"Swap", Swap, 0.28f, 0.35f});
  r.push_back({"Tick", Tick, 0.24f, 0.11f});
  r.push_back({"Thump", Thump, 0.26f, 0.18f});
  r.push_back({"Rattle", Rattle, 0.34f, 0.42f});
  r.push_back({"Thud", Thud, 0.46f, 0.32f});
  r.push_back({"Boom", Boom, 0.56f, 0.42f});
  r.push_back({"Knock", Knock, 0.3f, 0.18f});
  r.push_back({"Swish", Swish, 0.3f, 0.2f});
  r.push_back({"Chime", Chime, 0.32f, 0.55f});
  r.push_back({"Whoosh", Whoosh, 0.35f, 0.32f});
  r.push_back({"TwoKnocks", TwoKnocks, 0.3f, 0.6f});
  r.push_back({"Siren", Siren, 0.5f, 12.0f});
  return r;
}

TEST(SynthesisedSounds, DeterministicAtTheirLevelAndLength) {
  for (const Recipe& recipe : Recipes()) {
    SCOPED_TRACE(recipe.name);
    const MediaPtr first = recipe.make();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Wave().channels, 1);
    EXPECT_EQ(first->Wave().sampleRate, 48000u);
    // The length is checked twice, here as the media announces it and below as the number of
    // samples its reader delivers.
    EXPECT_EQ(first->FrameCount(), SamplesOf(recipe.seconds));
    const std::vector<float> a = Samples(first);
    // A second media made from scratch; noise state carried over from the first call would show up
    // as different samples.
    const std::vector<float> b = Samples(recipe.make());
    ASSERT_EQ(a.size(), SamplesOf(recipe.seconds));
    ASSERT_EQ(b.size(), a.size());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
    // Equality without a tolerance: the largest sample must land on the level itself, not just
    // near it.
    EXPECT_EQ(LargestMagnitude(a), recipe.level);
  }
  // Single precision truncates these, one sample short of 1.17 s for the
  // handgun; the siren is twelve whole seconds.
  EXPECT_EQ(Gunshot(95, 0.06f, 0.035f, 3800, 0.24f, 0.8f, 21)->FrameCount(), 56159u);
  EXPECT_EQ(Siren()->FrameCount(), 576000u);
}

// FNV-1a over the samples' bits.
std::uint64_t BitsHash(const std::vector<float>& samples) {
  // The FNV offset basis; each byte is xored in before the multiplication by the FNV prime, which
  // wraps at 64 bits.
  std::uint64_t h = 14695981039346656037ull;
  for (const float f : samples) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    // Taking the bytes by shifts, lowest first, makes the hash independent of the machine's byte
    // order.
    for (int k = 0; k < 4; ++k) h = (h ^ ((bits >> (8 * k)) & 0xffu)) * 1099511628211ull;
  }
  return h;
}

// Every recipe's samples bit for bit as they were before the filter,
// normalising and peak passes were restructured for speed (the hashes were
// taken from the plain sample-by-sample loops).
TEST(SynthesisedSounds, SamplesAreBitForBitTheRecordedOnes) {
  const std::vector<std::pair<std::string, std::uint64_t>> known = {
      {"GunshotHandgun", 0x3438d20655b3ead2ull},
      {"GunshotShotgun", 0x9cdecd13b21eed99ull},
      {"GunshotRevolver", 0xff9de1dbd449620aull},
      {"GunshotLever", 0x317556b393341f78ull},
      {"GunshotDouble", 0x454eba41843b2a5eull},
      {"ReloadFull", 0x99be8121d3e49eb7ull},
      {"ReloadEmpty", 0x8070ca4f0260d2a6ull},
      {"BeepShort", 0x947c91cd7358c360ull},
      {"BeepLong", 0x155b68076e77037bull},
      {"DoubleTapHard", 0xde8121c7e41dd708ull},
      {"DoubleTapSoft", 0xe4f5355aea4e5bb3ull},
      {"DryFire", 0xd678a5691da6aa29ull},
      {"Pump", 0xb4a83646af2bac54ull},
      {"ShellIn", 0x60789c5865d86b24ull},
      {"RevolverReload", 0x9b022b01bfdcd12dull},
      {"Swap", 0x72de4a976aed3676ull},
      {"Tick", 0x7ddd07b42bc16f08ull},
      {"Thump", 0x06a1120b17ab0388ull},
      {"Rattle", 0xc4f3dab9f5f3d3d9ull},
      {"Thud", 0x4ceb64094421f887ull},
      {"Boom", 0x77f5f20daf17b8f6ull},
      {"Knock", 0x2fd5a548474cf2f7ull},
      {"Swish", 0xd0f9dfd0e68d42f7ull},
      {"Chime", 0xf5252432f5a3374eull},
      {"Whoosh", 0x12782724ef051811ull},
      {"TwoKnocks", 0x30d85086b3147d61ull},
      {"Siren", 0x1e61a373be4f01c2ull},
  };
  const std::vector<Recipe> recipes = Recipes();
  ASSERT_EQ(recipes.size(), known.size());
  for (std::size_t i = 0; i < recipes.size(); ++i) {
    // Catches a recipe added or moved in one list only, which would otherwise look like a changed
    // sound.
    EXPECT_EQ(recipes[i].name, known[i].first);
    // A failure here means that at least one bit of one sample differs, even if nobody could hear
    // it. The plain hash does not tell where.
    EXPECT_EQ(BitsHash(Samples(recipes[i].make())), known[i].second) << recipes[i].name;
  }
}

TEST(SynthesisKit, SilenceAndSmoothStep) {
  // 0.12 s x 48000 = 5760 samples.
  EXPECT_EQ(Silence(0.12f).size(), 5760u);
  EXPECT_TRUE(Silence(0.0f).empty());
  EXPECT_EQ(SmoothStep(-1.0f), 0.0f);
  EXPECT_EQ(SmoothStep(0.0f), 0.0f);
  EXPECT_EQ(SmoothStep(0.5f), 0.5f);
  // Agrees with x^2 (3 - 2x): 0.0625 x 2.5 = 0.15625. Inputs outside 0 to 1 are held at the ends,
  // as the lines around show.
  EXPECT_FLOAT_EQ(SmoothStep(0.25f), 0.15625f);
  EXPECT_EQ(SmoothStep(1.0f), 1.0f);
  EXPECT_EQ(SmoothStep(3.0f), 1.0f);
}

TEST(SynthesisKit, PingStopsAtTheBufferEnd) {
  std::vector<float> b(100, 0.0f);
  std::uint32_t noise = 5;
  AddPing(b, 0.001f, 1000.0f, 0.01f, 1.0f, noise);  // from sample 48
  for (std::size_t i = 0; i < 48; ++i) ASSERT_EQ(b[i], 0.0f) << i;
  EXPECT_NE(b[48], 0.0f);
  EXPECT_NE(b[99], 0.0f);
  // One draw per sample written, 52 of them.
  std::uint32_t expected = 5;
  // Replays the draws on a second state. Equal states at the end prove the number of draws, which
  // matters because later parts of a recipe go on with the same state.
  for (int i = 0; i < 52; ++i) NextNoise(expected);
  EXPECT_EQ(noise, expected);

  // A start beyond the end writes and draws nothing.
  std::uint32_t untouched = 5;
  // 1 s is sample 48000, far beyond the 100 samples here.
  AddPing(b, 1.0f, 1000.0f, 0.01f, 1.0f, untouched);
  EXPECT_EQ(untouched, 5u);
}

TEST(SynthesisKit, PingLastsAtMostTwoTenthsOfASecond) {
  std::vector<float> b(48000, 0.0f);
  std::uint32_t noise = 9;
  AddPing(b, 0.1f, 440.0f, 1000.0f, 1.0f, noise);  // a decay far longer than the ping
  // 0.2 s x 48000 = 9600, and one more because the sample at exactly 0.2 s still belongs to the
  // ping.
  const std::size_t s0 = 4800, count = 9601;       // t = 0 .. 0.2 s inclusive
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Only the samples outside the ping are asserted here; inside it a sample may happen to be
    // zero.
    if (i < s0 || i >= s0 + count) {
      ASSERT_EQ(b[i], 0.0f) << i;
    }
  }
  // The last sample of the ping is still sounding, so it is the time limit that ends it and not
  // the decay.
  EXPECT_NE(b[s0 + count - 1], 0.0f);
  std::uint32_t expected = 9;
  for (std::size_t i = 0; i < count; ++i) NextNoise(expected);
  EXPECT_EQ(noise, expected);
}

TEST(SynthesisKit, SwellBeyondTheBufferDrawsNoNoise) {
  std::vector<float> b(1000, 0.0f);
  std::uint32_t noise = 7;
  AddNoiseSwell(b, 1.0f, 0.1f, 1000.0f, 1.0f, noise);
  EXPECT_EQ(noise, 7u);
  for (const float s : b) ASSERT_EQ(s, 0.0f);

  // DryFire with an extra swell after its end is DryFire.
  std::vector<float> dry = Silence(0.12f);
  std::uint32_t state = 41;
  // 0.5 s is sample 24000 of a buffer of 5760. The swell must leave state at 41, or the ping after
  // it would draw other noise and the comparison with DryFire would fail.
  AddNoiseSwell(dry, 0.5f, 0.2f, 2000.0f, 1.0f, state);
  AddPing(dry, 0.0f, 3100.0f, 0.006f, 1.0f, state);
  Normalize(dry.data(), dry.data() + dry.size(), 0.3f);
  const std::vector<float> recipe = Samples(DryFire());
  ASSERT_EQ(recipe.size(), dry.size());
  EXPECT_EQ(std::memcmp(recipe.data(), dry.data(), dry.size() * sizeof(float)), 0);

  // A swell cut at the end draws one value per sample inside the buffer.
  std::vector<float> c(100, 0.0f);
  std::uint32_t cut = 7;
  // Starts at sample 48 and would last 48000 samples, but only 52 fit.
  AddNoiseSwell(c, 0.001f, 1.0f, 1000.0f, 1.0f, cut);
  std::uint32_t expected = 7;
  for (int i = 0; i < 52; ++i) NextNoise(expected);
  EXPECT_EQ(cut, expected);
  EXPECT_EQ(c[47], 0.0f);
  EXPECT_EQ(c[48], 0.0f);  // sin 0 at the swell's start
  EXPECT_NE(c[99], 0.0f);
}

TEST(SynthesisKit, NormalizeSoftClipsOntoTheLevel) {
  std::vector<float> none;
  // An empty vector may hand over null pointers, so the empty range has to be left before anything
  // is read.
  Normalize(none.data(), none.data(), 0.5f);
  std::vector<float> silent(8, 0.0f);
  // The peak is 0 here, and dividing by it would turn the silence into NaN.
  Normalize(silent.data(), silent.data() + silent.size(), 0.5f);
  for (const float s : silent) EXPECT_EQ(s, 0.0f);
  // An empty range inside a buffer leaves it alone.
  std::vector<float> kept = {3.0f, -2.0f};
  Normalize(kept.data() + 1, kept.data() + 1, 0.5f);
  EXPECT_EQ(kept, (std::vector<float>{3.0f, -2.0f}));

  const std::vector<float> in = {0.5f, -2.0f, 0.25f, 1.0f, 0.0f, -0.125f};
  std::vector<float> v = in;
  Normalize(v.data(), v.data() + v.size(), 0.3f);
  // The sample with the largest magnitude keeps its sign and lands exactly on the level, since its
  // tanh term divides out to 1.
  EXPECT_EQ(v[1], -0.3f);
  for (std::size_t i = 0; i < in.size(); ++i) {
    // Each sample is divided by the peak of 2, driven through tanh and scaled. 0.5 becomes
    // tanh(0.35) / tanh(1.4) x 0.3, about 0.114, where plain scaling would give 0.075: quiet
    // samples are lifted relative to the peak.
    EXPECT_NEAR(v[i], std::tanh(1.4 * in[i] / 2.0) / std::tanh(1.4) * 0.3, 1e-7) << i;
  }
}

TEST(Siren, StartsSilentAndEchoesAtItsDelays) {
  EXPECT_EQ(Samples(Siren())[0], 0.0f);

  std::vector<float> impulse(70000, 0.0f);
  // A single 1 turns the output into a list of the echoes' delays and gains. It also shows that
  // echoes are made from the dry sound only: an echo of the first echo would put 0.1225 at 10 + 2
  // x 14880, where 0 is expected.
  impulse[10] = 1.0f;
  impulse[69000] = 2.0f;  // its echoes fall beyond the buffer
  AddSirenEchoes(impulse);
  for (std::size_t i = 0; i < impulse.size(); ++i) {
    float expected = 0.0f;
    if (i == 10) expected = 1.0f;
    // 14880 samples are 0.31 s, and 35520 below are 0.74 s.
    if (i == 10 + 14880) expected = 0.35f;
    if (i == 10 + 35520) expected = 0.22f;
    if (i == 10 + 62399) expected = 0.12f;  // 1.3 s truncates to 62399
    if (i == 69000) expected = 2.0f;
    ASSERT_EQ(impulse[i], expected) << i;
  }
}

// ---- sox reads each recipe back -------------------------------------------------

std::string RunTool(const std::filesystem::path& dir, const char* program, const std::vector<std::string>& args) {
  hv::test::RunOptions options;
  options.workDir = dir;
  options.program = program;
  const hv::test::RunResult run = hv::test::RunProgram(args, options);
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this function
  // has to return the output.
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return run.out;
}

TEST(SynthesisedSounds, SoxReadsThemAsWritten) {
  hv::test::ScratchDir dir;
  for (const Recipe& recipe : Recipes()) {
    SCOPED_TRACE(recipe.name);
    const std::vector<float> samples = Samples(recipe.make());
    const std::filesystem::path file = dir / (recipe.name + ".wav");
    hv::test::WriteFileBytes(file, hv::test::audio::FloatWave(samples, 1, 48000));
    // stoul stops at the first character that is no digit, so the line end in the tool's output
    // does no harm.
    EXPECT_EQ(std::stoul(RunTool(dir.path(), "/usr/bin/soxi", {"-r", file.string()})), 48000u);
    EXPECT_EQ(std::stoul(RunTool(dir.path(), "/usr/bin/soxi", {"-c", file.string()})), 1u);
    EXPECT_EQ(std::stoul(RunTool(dir.path(), "/usr/bin/soxi", {"-s", file.string()})), SamplesOf(recipe.seconds));
    const hv::test::audio::SoxStats stats = hv::test::audio::SoxStat(file);
    ASSERT_TRUE(stats.ok) << stats.error;
    // The peak may be on either side of zero, so the minimum is negated and the larger of the two
    // is compared.
    EXPECT_NEAR(std::max(stats.maximum, -stats.minimum), recipe.level, 2e-6);
  }
}

// ---- pitches ------------------------------------------------------------------------

// Goertzel power of `v` [from, to) at `hz`.
double Power(const std::vector<float>& v, std::size_t from, std::size_t to, double hz) {
  // The filter's coefficient, twice the cosine of the phase step per sample at 48 kHz.
  const double k = 2.0 * std::cos(2.0 * M_PI * hz / 48000.0);
  double s1 = 0.0, s2 = 0.0;
  // Only the last two states are kept, so one frequency costs one pass and needs no buffer.
  for (std::size_t i = from; i < to; ++i) {
    const double s0 = v[i] + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  // The squared magnitude at hz, worked out from the last two states. It is not divided by the
  // length, so only powers over the same range can be compared.
  return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// The strongest frequency of [lo, hi] in steps of `step`, leaving out
// `excluded` +- `gap`.
double Strongest(const std::vector<float>& v, std::size_t from, std::size_t to, double lo, double hi, double step,
                 double excluded = -1.0, double gap = 0.0) {
  // bestPower starts at -1 so that the first frequency tried replaces it. If all are left out, the
  // result is lo.
  double best = lo, bestPower = -1.0;
  for (double f = lo; f <= hi; f += step) {
    // With the default of -1 nothing is left out. 330 with a gap of 40 skips 290 to 370 Hz, so the
    // flank of the strongest tone is not taken for the second one.
    if (excluded > 0 && std::fabs(f - excluded) <= gap) continue;
    const double p = Power(v, from, to, f);
    // On equal powers the lower frequency stays.
    if (p > bestPower) {
      bestPower = p;
      best = f;
    }
  }
  return best;
}

TEST(SynthesisedSounds, PitchesOfChimeBeepAndSiren) {
  const std::vector<float> chime = Samples(Chime());
  EXPECT_NEAR(Strongest(chime, 0, chime.size(), 100, 2000, 1), 330, 2);
  // The same search without the surroundings of 330 Hz finds the next partial, half as high again.
  EXPECT_NEAR(Strongest(chime, 0, chime.size(), 100, 2000, 1, 330, 40), 495, 2);

  const std::vector<float> beep = Samples(Beep(true));
  EXPECT_NEAR(Strongest(beep, 0, beep.size(), 100, 3000, 1), 880, 2);
  // With 820 to 940 Hz left out, the tone an octave below is the strongest.
  EXPECT_NEAR(Strongest(beep, 0, beep.size(), 100, 3000, 1, 880, 60), 440, 2);

  const std::vector<float> siren = Samples(Siren());
  // The first 50 ms rise from 140 Hz to about 158 Hz.
  EXPECT_NEAR(Strongest(siren, 0, 2400, 50, 1000, 1), 140, 20);
  // Held from 3.5 to 6 s at 140 + 420 x 0.958489895 = 542.6 Hz.
  EXPECT_NEAR(Strongest(siren, 168000, 288000, 300, 900, 0.5), 542.6, 3);
}

}  // namespace
}  // namespace hv::game::survival_sounds
