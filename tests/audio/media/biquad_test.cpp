// The three filter designers checked against the closed forms of the audio EQ
// cookbook by evaluating each section's magnitude response at 48000 Hz, each
// section run with its own designer's sign convention.
#include "audio/media/biquad.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <limits>

namespace {

using hv::audio::BiquadCoefficients;
using hv::audio::ButterworthLowPass;
using hv::audio::DesignBiquad;
using hv::audio::DesignEqFilter;

constexpr double kPi = 3.14159265358979323846;

// |H| in dB at `hz` of b0 + b1 z^-1 + b2 z^-2 over 1 + a1 z^-1 + a2 z^-2.
double ResponseDb(double b0, double b1, double b2, double a1, double a2, double hz) {
  const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * hz / 48000.0);
  const std::complex<double> z2 = z1 * z1;
  const std::complex<double> h = (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
  return 20.0 * std::log10(std::abs(h));
}

// DesignEqFilter stores the denominator negated: y = b.x + c1 y1 + c2 y2.
double EqDb(const BiquadCoefficients& c, double hz) { return ResponseDb(c.b0, c.b1, c.b2, -c.c1, -c.c2, hz); }
// DesignBiquad keeps its sign: y = b.x - c1 y1 - c2 y2.
double BiquadDb(const BiquadCoefficients& c, double hz) { return ResponseDb(c.b0, c.b1, c.b2, c.c1, c.c2, hz); }

BiquadCoefficients Eq(std::uint32_t kind, float hz, float gainDb, float q) {
  BiquadCoefficients c;
  DesignEqFilter(c, kind, hz, gainDb, q);
  return c;
}

BiquadCoefficients Biquad(std::uint32_t kind, float hz, float q, float gainDb) {
  BiquadCoefficients c;
  DesignBiquad(c, kind, hz, q, gainDb);
  return c;
}

bool Same(const BiquadCoefficients& a, const BiquadCoefficients& b) {
  return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.c1 == b.c1 && a.c2 == b.c2;
}

TEST(Biquad, PeakingReachesItsGainAtItsFrequency) {
  for (const float gain : {-12.0f, 6.0f, 9.5f}) {
    EXPECT_NEAR(EqDb(Eq(1, 1000.0f, gain, 1.4f), 1000.0), gain, 0.01) << gain;
    EXPECT_NEAR(BiquadDb(Biquad(4, 1000.0f, 1.4f, gain), 1000.0), gain, 0.01) << gain;
    // Far away the section is flat.
    EXPECT_NEAR(EqDb(Eq(1, 1000.0f, gain, 1.4f), 20.0), 0.0, 0.1) << gain;
  }
}

TEST(Biquad, ShelvesReachTheirGainOnTheirSide) {
  const float gain = 9.0f;
  EXPECT_NEAR(EqDb(Eq(0, 500.0f, gain, 1.0f), 1.0), gain, 0.01);       // low shelf at DC
  EXPECT_NEAR(EqDb(Eq(0, 500.0f, gain, 1.0f), 23999.0), 0.0, 0.01);    // and flat at the top
  EXPECT_NEAR(EqDb(Eq(2, 5000.0f, gain, 1.0f), 23999.0), gain, 0.01);  // high shelf at the top
  EXPECT_NEAR(EqDb(Eq(2, 5000.0f, gain, 1.0f), 1.0), 0.0, 0.01);
  EXPECT_NEAR(BiquadDb(Biquad(5, 500.0f, 0.7071f, gain), 1.0), gain, 0.01);
  EXPECT_NEAR(BiquadDb(Biquad(6, 5000.0f, 0.7071f, gain), 23999.0), gain, 0.01);
  // Half the gain at the shelf frequency, as for every cookbook shelf.
  EXPECT_NEAR(EqDb(Eq(0, 500.0f, gain, 1.0f), 500.0), gain / 2.0, 0.01);
  EXPECT_NEAR(BiquadDb(Biquad(6, 5000.0f, 0.7071f, gain), 5000.0), gain / 2.0, 0.01);
}

TEST(Biquad, ButterworthDesignsAreThreeDecibelsDownAtTheCutOff) {
  const double halfPower = -3.0103;
  for (const float fc : {200.0f, 1000.0f, 12000.0f}) {
    std::array<float, 5> lp{};
    ButterworthLowPass(fc, lp);
    EXPECT_NEAR(ResponseDb(lp[0], lp[1], lp[2], lp[3], lp[4], fc), halfPower, 0.01) << fc;
    EXPECT_NEAR(ResponseDb(lp[0], lp[1], lp[2], lp[3], lp[4], 0.0), 0.0, 0.001) << fc;
    EXPECT_NEAR(EqDb(Eq(3, fc, 0.0f, 1.0f), fc), halfPower, 0.01) << fc;
    EXPECT_NEAR(EqDb(Eq(4, fc, 0.0f, 1.0f), fc), halfPower, 0.01) << fc;
    EXPECT_NEAR(EqDb(Eq(4, fc, 0.0f, 1.0f), 23999.0), 0.0, 0.01) << fc;
    EXPECT_NEAR(BiquadDb(Biquad(0, fc, 0.70710678f, 0.0f), fc), halfPower, 0.01) << fc;
  }
}

TEST(Biquad, BandPassAndNotchCentreOnTheirFrequency) {
  EXPECT_NEAR(EqDb(Eq(5, 2000.0f, 0.0f, 2.0f), 2000.0), 0.0, 0.01);
  EXPECT_LT(EqDb(Eq(6, 2000.0f, 0.0f, 2.0f), 2000.0), -60.0);
  EXPECT_NEAR(BiquadDb(Biquad(2, 2000.0f, 2.0f, 0.0f), 2000.0), 0.0, 0.01);
  EXPECT_LT(BiquadDb(Biquad(3, 2000.0f, 2.0f, 0.0f), 2000.0), -60.0);
  EXPECT_NEAR(BiquadDb(Biquad(1, 2000.0f, 0.70710678f, 0.0f), 2000.0), -3.0103, 0.01);
}

TEST(Biquad, TheTwoDesignersStoreTheDenominatorWithOppositeSigns) {
  const BiquadCoefficients eq = Eq(6, 3000.0f, 0.0f, 1.5f);
  const BiquadCoefficients bq = Biquad(3, 3000.0f, 1.5f, 0.0f);
  EXPECT_FLOAT_EQ(eq.b1, bq.b1);
  EXPECT_FLOAT_EQ(eq.c1, -bq.c1);
  EXPECT_FLOAT_EQ(eq.c2, -bq.c2);
  EXPECT_GT(eq.c1, 0.0f);  // 2 cos w0 / a0 with w0 well below a quarter turn

  std::array<float, 5> lp{};
  ButterworthLowPass(3000.0f, lp);
  const BiquadCoefficients eqLp = Eq(3, 3000.0f, 0.0f, 1.0f);
  EXPECT_FLOAT_EQ(eqLp.b0, lp[0]);
  EXPECT_FLOAT_EQ(eqLp.c1, -lp[3]);
  EXPECT_FLOAT_EQ(eqLp.c2, -lp[4]);
}

// The runner of DesignEqFilter's sections adds c1 y1 + c2 y2: an impulse
// through b = (0.5, 0.25, 0.125), c = (0.5, -0.25) gives the recursion by hand.
TEST(Biquad, AnEqSectionRunsWithItsDenominatorAdded) {
  const BiquadCoefficients c{0.5f, 0.25f, 0.125f, 0.5f, -0.25f};
  hv::audio::BiquadState s;
  const float expected[] = {0.5f, 0.5f, 0.25f, 0.0f, -0.0625f};
  for (int n = 0; n < 5; ++n) EXPECT_FLOAT_EQ(hv::audio::RunEqSample(c, s, n == 0 ? 1.0f : 0.0f), expected[n]) << n;
  EXPECT_FLOAT_EQ(s.x1, 0.0f);
  EXPECT_FLOAT_EQ(s.y1, -0.0625f);
  EXPECT_FLOAT_EQ(s.y2, 0.0f);
}

TEST(Biquad, LimitsAndPassThroughKinds) {
  std::array<float, 5> high{};
  std::array<float, 5> limit{};
  ButterworthLowPass(30000.0f, high);
  ButterworthLowPass(21600.0f, limit);
  EXPECT_EQ(high, limit);
  EXPECT_TRUE(Same(Eq(3, 50000.0f, 0.0f, 1.0f), Eq(3, 21600.0f, 0.0f, 1.0f)));
  EXPECT_TRUE(Same(Biquad(0, 40000.0f, 1.0f, 0.0f), Biquad(0, 23520.5f, 1.0f, 0.0f)));

  BiquadCoefficients untouched{0.5f, 0.25f, 0.125f, 2.0f, 3.0f};
  DesignEqFilter(untouched, 7, 1000.0f, 6.0f, 1.0f);
  EXPECT_TRUE(Same(untouched, BiquadCoefficients{0.5f, 0.25f, 0.125f, 2.0f, 3.0f}));

  EXPECT_TRUE(Same(Biquad(9, 1000.0f, 1.0f, 6.0f), BiquadCoefficients{1.0f, 0.0f, 0.0f, 0.0f, 0.0f}));
  EXPECT_TRUE(Same(Biquad(4, 1000.0f, 0.0f, 6.0f), Biquad(4, 1000.0f, 0.01f, 6.0f)));
}

// A missing effect parameter reads as 0: a Q or a frequency of 0 must not
// give a section of NaNs that would silence the bus for good.
TEST(Biquad, EqFilterOfZeroQOrFrequencyStaysFinite) {
  for (const std::uint32_t kind : {1u, 5u, 6u}) {
    const BiquadCoefficients c = Eq(kind, 1000.0f, 6.0f, 0.0f);
    EXPECT_TRUE(std::isfinite(c.b0) && std::isfinite(c.c1) && std::isfinite(c.c2)) << kind;
    EXPECT_TRUE(Same(c, Eq(kind, 1000.0f, 6.0f, 0.01f))) << kind;
    EXPECT_TRUE(Same(Eq(kind, 1000.0f, 6.0f, std::numeric_limits<float>::quiet_NaN()), c)) << kind;
  }
  for (const std::uint32_t kind : {0u, 1u, 2u, 3u, 4u, 5u, 6u}) {
    const BiquadCoefficients c = Eq(kind, 0.0f, 6.0f, 1.0f);
    EXPECT_TRUE(std::isfinite(c.b0) && std::isfinite(c.b1) && std::isfinite(c.b2) && std::isfinite(c.c1) &&
                std::isfinite(c.c2))
        << kind;
    EXPECT_TRUE(Same(c, Eq(kind, 1.0f, 6.0f, 1.0f))) << kind;
  }
  // A gain far outside any use made A 0 or infinite and the section NaN.
  for (const std::uint32_t kind : {0u, 1u, 2u}) {
    for (const float gain : {-2e8f, 2e8f, -1e38f}) {
      const BiquadCoefficients c = Eq(kind, 1.0f, gain, 0.01f);
      EXPECT_TRUE(std::isfinite(c.b0) && std::isfinite(c.b1) && std::isfinite(c.b2) && std::isfinite(c.c1) &&
                  std::isfinite(c.c2))
          << kind << " " << gain;
      EXPECT_TRUE(Same(c, Eq(kind, 1.0f, gain < 0 ? -144.0f : 144.0f, 0.01f))) << kind;
    }
  }
}

TEST(Biquad, SynthFilterOfAnExtremeGainStaysFinite) {
  for (const std::uint32_t kind : {4u, 5u, 6u}) {
    for (const float gain : {-2e8f, 2e8f, -1e38f, std::numeric_limits<float>::quiet_NaN()}) {
      BiquadCoefficients c;
      DesignBiquad(c, kind, 1000.0f, 0.7f, gain);
      EXPECT_TRUE(std::isfinite(c.b0) && std::isfinite(c.b1) && std::isfinite(c.b2) && std::isfinite(c.c1) &&
                  std::isfinite(c.c2))
          << kind << " " << gain;
      BiquadCoefficients held;
      DesignBiquad(held, kind, 1000.0f, 0.7f, std::isnan(gain) ? 0.0f : gain < 0 ? -144.0f : 144.0f);
      EXPECT_TRUE(Same(c, held)) << kind << " " << gain;
    }
  }
}

}  // namespace
