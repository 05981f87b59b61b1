// The room reverb: set-up from its block (diffusers, lines, early reflection
// taps, EQ sections, gains), repeatability, and its decay measured on
// impulse responses.
#include "audio/effects/room_verb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/effects/param_block.h"

namespace {

using hv::audio::RoomVerb;
using hv::test::ParamBlock;
using Position = RoomVerb::EqPosition;

// A plausible room: 1.5 s, 8 units, pattern 10, three EQ sections (input,
// after the diffusers, on the reflections).
ParamBlock Room() {
  // Each setter writes at a byte offset, so a test can chain another call onto the returned block
  // to replace one field and keep the rest. Bytes 64 to 67 and 134 to 141 are not set here and
  // stay zero from the block's growth.
  ParamBlock b;
  b.F32(0, 1.5f).F32(4, 0.5f).F32(8, 80.0f).F32(12, 90.0f);
  b.F32(16, -3.0f).F32(20, 200.0f).F32(24, 0.7f);
  b.F32(28, 2.0f).F32(32, 3000.0f).F32(36, 1.0f);
  b.F32(40, -2.0f).F32(44, 8000.0f).F32(48, 0.7f);
  b.F32(52, 0.0f).F32(56, -3.0f).F32(60, -6.0f).F32(68, 0.0f).F32(72, -3.0f).F32(76, 0.0f);
  // The flag at 80 is a single byte, so the fields after it sit at unaligned offsets such as 81
  // and 85. They must be written byte by byte, as ParamBlock does.
  b.U8(80, 1).U32(81, 10).F32(85, 20.0f).F32(89, 0.0f).F32(93, 10.0f).F32(97, 50.0f).F32(101, 50.0f);
  // The three EQ positions are at 110, 118 and 126: 3 is the input, 2 after the diffusers, 1 the
  // reflections. The byte at 109 switches all three sections.
  b.U32(105, 8).U8(109, 1).U32(110, 3).U32(114, 0).U32(118, 2).U32(122, 1).U32(126, 1).U32(130, 2);
  b.F32(142, 20.0f).F32(146, 60.0f).F32(150, 20.0f).F32(154, 0.3f).F32(158, 0.6f);
  b.F32(162, 70.0f).F32(166, 8.0f).F32(170, 20.0f).F32(174, 10.0f).F32(178, 10.0f).F32(182, 30.0f);
  return b;
}

std::vector<float> Noise(std::size_t n, std::uint32_t seed) {
  std::vector<float> v(n);
  for (float& x : v) {
    // The unsigned multiply and add wrap modulo 2^32, so a seed gives the same sequence on each
    // run. Read as signed and scaled by 2^-31, the values lie between -1 and 1.
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<float>(static_cast<std::int32_t>(seed)) * 0x1p-31f;
  }
  return v;
}

struct Output {
  std::vector<float> left, right;
};

// The vectors come by value because Process works in place, which leaves the caller's input intact
// for the next reverb. The right one must be at least as long as the left, whose size sets the
// loop. The last piece may be short: 6000 frames are 23 pieces of 256 and one of 112.
Output Reverberated(RoomVerb& r, std::vector<float> left, std::vector<float> right) {
  for (std::size_t at = 0; at < left.size(); at += 256) {
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(256, left.size() - at));
    r.Process(left.data() + at, right.data() + at, n);
  }
  return {left, right};
}

TEST(RoomVerb, OneBlockGivesIdenticalReverbs) {
  auto a = RoomVerb::Create(Room().Bytes());
  auto b = RoomVerb::Create(Room().Bytes());
  const std::vector<float> l = Noise(6000, 1), r = Noise(6000, 2);
  const Output first = Reverberated(*a, l, r);
  const Output second = Reverberated(*b, l, r);
  // Exact equality, not a tolerance: two reverbs made from one block must agree in every length,
  // coefficient and rounding.
  EXPECT_EQ(first.left, second.left);
  EXPECT_EQ(first.right, second.right);
  // Calls of any length give the same output as 256-frame calls.
  for (const std::uint32_t chunk : {1u, 100u, 6000u}) {
    // A new reverb for each chunk size, since the state left by an earlier run would change the
    // output.
    auto c = RoomVerb::Create(Room().Bytes());
    std::vector<float> left = l, right = r;
    for (std::uint32_t at = 0; at < 6000; at += chunk) c->Process(&left[at], &right[at], std::min(chunk, 6000 - at));
    EXPECT_EQ(left, first.left) << chunk;
    EXPECT_EQ(right, first.right) << chunk;
  }
  // After Reset the same input gives the same output again.
  a->Reset();
  // This reverb has already run 6000 frames, so the match holds only if Reset clears all state
  // that can reach the output.
  const Output again = Reverberated(*a, l, r);
  EXPECT_EQ(again.left, first.left);
  EXPECT_EQ(again.right, first.right);
  EXPECT_TRUE(a->IsRoomVerb());
  EXPECT_FALSE(a->IsMatrixReverb());
  EXPECT_FALSE(a->WantsStereoSend());
}

TEST(RoomVerb, DiffusionCoefficients) {
  struct Case {
    float diffusion;
    float coefficients[4];
  };
  // The diffusion is a percentage that fills the four coefficients from the last to the first: 25
  // sets only the fourth, 50 the third and fourth, 100 all four. A negative value acts like 0.
  const Case cases[] = {{0.0f, {0, 0, 0, 0}},
                        {25.0f, {0, 0, 0, 0.61803f}},
                        {50.0f, {0, 0, 0.61803f, 0.618034f}},
                        {100.0f, {0.618034f, 0.618034f, 0.618034f, 0.618034f}},
                        {-40.0f, {0, 0, 0, 0}}};
  for (const Case& c : cases) {
    auto r = RoomVerb::Create(Room().F32(8, c.diffusion).Bytes());
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(r->DiffuserCoefficient(j), c.coefficients[j], 1e-5f) << c.diffusion;
  }
}

TEST(RoomVerb, ReverbDelayLine) {
  struct Case {
    float ms;
    std::uint32_t frames;
  };
  // At 48 frames per ms, 20 ms is 960 frames. 0.05 ms is 2.4 frames and becomes 4, a huge time is
  // held to 10 s or 480000 frames, and a negative time or NaN counts as 0.
  const Case cases[] = {{0.0f, 0}, {20.0f, 960}, {0.05f, 4}, {-5.0f, 0}, {1e9f, 480000}, {NAN, 0}};
  for (const Case& c : cases) {
    auto r = RoomVerb::Create(Room().F32(85, c.ms).Bytes());
    EXPECT_EQ(r->ReverbDelayFrames(), c.frames) << c.ms;
  }
}

// With the reverb and the dry signal silent, only the reflections sound: a
// second-group delay of 0 makes the second group equal the first, so with
// both groups at the same level the output is twice that of group 1 alone.
TEST(RoomVerb, SecondGroupWithoutDelayEqualsTheFirst) {
  auto reflectionsOnly = [](float group2Db, float delayMs) {
    ParamBlock b = Room();
    // -300 dB is a factor of 1e-15, not a true zero, but far below the 1e-5 tolerance used here.
    b.F32(76, -300.0f).F32(68, -300.0f).F32(52, 0.0f).F32(56, group2Db).F32(93, delayMs);
    return RoomVerb::Create(b.Bytes());
  };
  auto single = reflectionsOnly(-300.0f, 0.0f);
  // In this block the second group matches the first at -3.0103 dB, a factor of about 0.7071, and
  // not at 0 dB. The doubling checked below rests on this value.
  auto both = reflectionsOnly(-3.0103f, 0.0f);
  auto delayed = reflectionsOnly(-3.0103f, 10.0f);
  EXPECT_EQ(both->SecondGroupFrames(), 0u);
  EXPECT_EQ(delayed->SecondGroupFrames(), 480u);
  const std::vector<float> l = Noise(4000, 3), r = Noise(4000, 4);
  const Output one = Reverberated(*single, l, r);
  const Output two = Reverberated(*both, l, r);
  const Output later = Reverberated(*delayed, l, r);
  double difference = 0.0;
  for (std::size_t i = 0; i < 4000; ++i) {
    ASSERT_NEAR(two.left[i], 2.0f * one.left[i], 1e-5f) << i;
    ASSERT_NEAR(two.right[i], 2.0f * one.right[i], 1e-5f) << i;
    difference += std::fabs(later.left[i] - two.left[i]);
    // The second group starts 10 ms or 480 frames late, so until then the output is that of the
    // first group alone.
    if (i < 480) {
      ASSERT_NEAR(later.left[i], one.left[i], 1e-5f) << i;
    }
  }
  // Without this sum, a delay that is reported but never applied could go unnoticed.
  EXPECT_GT(difference, 1.0);
}

TEST(RoomVerb, EarlyReflectionsOffDropTheirGainsAndEq) {
  struct Case {
    const char* name;
    ParamBlock block;
    bool on;
  };
  // Each "off" case fails for a different reason. The pattern spans 3243 frames at a time setting
  // of 0, so it must stretch more than twentyfold to pass 65535. An 80-byte block ends at byte 79,
  // just before the flag, and a missing flag counts as cleared.
  const Case cases[] = {
      {"on", Room(), true},
      {"flag cleared", Room().U8(80, 0), false},
      {"unknown pattern", Room().U32(81, 11), false},
      {"span above 65535 frames", Room().F32(89, 500.0f), false},
      {"block ends before the flag", ParamBlock(80).F32(0, 1.0f), false},
  };
  for (const Case& c : cases) {
    auto r = RoomVerb::Create(c.block.Bytes());
    EXPECT_EQ(r->EarlyReflectionsOn(), c.on) << c.name;
    // Gains 2, 3, 6 and 7 belong to the reflections. When these are off the gains must be exactly
    // 0, although the block still asks for audible levels.
    for (const int g : {2, 3, 6, 7}) {
      if (c.on) {
        EXPECT_NE(r->Gain(g), 0.0f) << c.name << " g" << g;
      } else {
        EXPECT_EQ(r->Gain(g), 0.0f) << c.name << " g" << g;
      }
    }
    // Apart from the 80-byte block, the "off" cases still hold an enabled section at the
    // reflections, so it has to be dropped because of the reflections' own state.
    const std::vector<Position> positions = r->EqPositions();
    const bool hasReflectionEq =
        std::find(positions.begin(), positions.end(), Position::Reflections) != positions.end();
    EXPECT_EQ(hasReflectionEq, c.on) << c.name;
  }
  // The three sections in parameter order; an unknown position drops one.
  EXPECT_EQ(RoomVerb::Create(Room().Bytes())->EqPositions(),
            (std::vector<Position>{Position::Input, Position::AfterDiffusers, Position::Reflections}));
  EXPECT_EQ(RoomVerb::Create(Room().U32(118, 4).Bytes())->EqPositions(),
            (std::vector<Position>{Position::Input, Position::Reflections}));
  EXPECT_TRUE(RoomVerb::Create(Room().U8(109, 0).Bytes())->EqPositions().empty());
}

TEST(RoomVerb, Width) {
  auto wide = RoomVerb::Create(Room().F32(12, 180.0f).Bytes());
  // At 180 degrees the side part vanishes and the channels stay apart; at 0 degrees mid and side
  // are equal, about 0.7071. In both cases their squares add up to 1.
  EXPECT_NEAR(wide->Mid(), 1.0f, 1e-6f);
  EXPECT_NEAR(wide->Side(), 0.0f, 1e-3f);
  // Left takes A0 and C0 (g0, g4), right A1 and C1.
  EXPECT_NEAR(wide->Gain(1), 0.0f, 1e-3f);
  EXPECT_NEAR(wide->Gain(5), 0.0f, 1e-3f);
  auto narrow = RoomVerb::Create(Room().F32(12, 0.0f).Bytes());
  EXPECT_NEAR(narrow->Mid(), 0.707106f, 1e-6f);
  EXPECT_NEAR(narrow->Side(), 0.707108f, 1e-6f);
}

TEST(RoomVerb, ReflectionTaps) {
  auto r = RoomVerb::Create(Room().Bytes());
  ASSERT_TRUE(r->EarlyReflectionsOn());
  // The left side is the longer: its last tap at 67.5833 ms is frame 3244 and its first is frame
  // 1, which gives 3243, cut down to the multiple of 4 below.
  EXPECT_EQ(r->ReflectionBufferFrames(), 3240u);  // 3243 frames from first to last tap
  const std::vector<RoomVerb::Tap>& left = r->LeftTaps();
  // A fatal check, because the loop below indexes four taps.
  ASSERT_GE(left.size(), 4u);
  const RoomVerb::Tap head[] = {{0, -0.238924f}, {72, -0.222542f}, {144, 0.094006f}, {216, -0.033603f}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(left[i].delay, head[i].delay) << i;
    EXPECT_EQ(left[i].gain, head[i].gain) << i;
  }
  EXPECT_EQ(r->RightTaps()[1].gain, 0.337683f);

  // At 1/32 of the times, taps that fall on the same multiple of 4 merge into
  // the first of them.
  auto squeezed = RoomVerb::Create(Room().F32(89, -500.0f).Bytes());
  const std::vector<RoomVerb::Tap>& s = squeezed->LeftTaps();
  ASSERT_GE(s.size(), 2u);
  EXPECT_EQ(s[0].delay, 0u);
  EXPECT_EQ(s[0].gain, -0.238924f);  // 72 / 32 frames fell on 0
  EXPECT_EQ(s[1].delay, 4u);
  EXPECT_EQ(s[1].gain, 0.094006f);  // 216 / 32 frames fell on 4 too
  // Strictly rising delays also prove that no two taps share a delay after merging.
  for (auto* taps : {&left, &s, &r->RightTaps(), &squeezed->RightTaps()}) {
    for (std::size_t i = 1; i < taps->size(); ++i) ASSERT_LT((*taps)[i - 1].delay, (*taps)[i].delay) << i;
  }
  EXPECT_LT(s.size(), left.size());
}

TEST(RoomVerb, PatternsHaveTheirSizes) {
  struct Case {
    std::uint32_t id;
    std::size_t left, right;
    float lastLeft, lastRight;
  };
  const Case cases[] = {
      {10, 64, 64, 67.5833f, 58.6875f}, {13, 44, 49, 40.1458f, 42.6042f}, {24, 59, 57, 60.5833f, 55.7292f}};
  for (const Case& c : cases) {
    const auto p = hv::audio::EarlyReflectionPattern(c.id);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->left.size(), c.left);
    EXPECT_EQ(p->right.size(), c.right);
    EXPECT_EQ(p->left.back().ms, c.lastLeft);
    EXPECT_EQ(p->right.back().ms, c.lastRight);
    for (const auto side : {p->left, p->right}) {
      EXPECT_EQ(side.front().ms, 0.0208f);
      for (std::size_t i = 0; i < side.size(); ++i) {
        // The times are written to four decimals of a millisecond, so a whole frame can be off by
        // up to 0.00005 x 48 = 0.0024 frames, just inside the tolerance.
        const double frames = side[i].ms * 48.0;
        EXPECT_NEAR(frames, std::round(frames), 0.003) << c.id << " " << i;
        EXPECT_LE(std::fabs(side[i].gain), 0.406f);
        if (i > 0) {
          EXPECT_LT(side[i - 1].ms, side[i].ms);
        }
      }
    }
  }
  EXPECT_FALSE(hv::audio::EarlyReflectionPattern(0).has_value());
  EXPECT_FALSE(hv::audio::EarlyReflectionPattern(11).has_value());
}

TEST(RoomVerb, UnitsAndTheirLines) {
  struct Case {
    std::uint32_t asked, made;
  };
  // The unit count is held to 1 through 32, so a request for 0 still makes one unit.
  for (const Case c : {Case{0, 1}, Case{5, 5}, Case{32, 32}, Case{100, 32}}) {
    auto r = RoomVerb::Create(Room().U32(105, c.asked).Bytes());
    ASSERT_EQ(r->UnitCount(), c.made) << c.asked;
    // Odd lengths from the shortest line delay of the block (18 ms) to the
    // longest (62 ms, lengthened by up to 20 %).
    for (std::uint32_t u = 0; u < c.made; ++u) {
      for (int k = 0; k < 4; ++k) {
        const std::uint32_t length = r->UnitLineLength(u, k);
        EXPECT_EQ(length % 2, 1u);
        EXPECT_GE(length, 18u * 48u);
        // 62 ms x 1.2 x 48 is 3571 frames; the extra 100 leave room for the search upwards to an
        // accepted length.
        EXPECT_LE(length, 3571u + 100u);
      }
    }
  }
}

// A decay time short enough, with a damping ratio above 1, asks for a
// longest-line feedback above 1; it is limited to 1, then to 0.999.
TEST(RoomVerb, LongestLineDampingIsLimited) {
  auto r = RoomVerb::Create(Room().F32(0, 0.05f).F32(4, 2.0f).U32(105, 4).Bytes());
  for (std::uint32_t u = 0; u < 4; ++u) {
    EXPECT_EQ(r->UnitFeedback(u, 3), 0.999f) << u;
    // The gain per pass that loses 60 dB in 0.05 s, which is 2400 frames: a line of 2400 frames
    // would get 0.001.
    const double g = std::pow(10.0, -3.0 * r->UnitLineLength(u, 3) / (0.05 * 48000.0));
    // The factor 0.001 is 1 - 0.999, so the input gain follows the limited feedback. With a
    // feedback of exactly 1 it would be 0 and the line would get no input.
    EXPECT_NEAR(r->UnitInputGain(u, 3), 0.001 * g, 1e-9) << u;
    for (int k = 0; k < 3; ++k) {
      EXPECT_LT(r->UnitFeedback(u, k), 0.999f);
      EXPECT_GT(r->UnitFeedback(u, k), 0.0f);
    }
  }
}

TEST(RoomVerb, PrimeDelayLengthsNeverRepeatThePrevious) {
  struct Case {
    std::vector<double> ms;
    std::vector<std::uint32_t> frames;
  };
  // A length is compared only with the one just before it, so 1 may return after 3. 17.52 ms is
  // about 841 frames, or 29 x 29; 843 to 851 all have factors too, which leaves 853.
  const Case cases[] = {
      {{10.0, 10.0}, {487, 491}},  // 481 = 13 x 37, 483, 485; then 489 = 3 x 163
      {{0.0, 0.0, 0.0}, {1, 3, 1}},
      {{17.52}, {853}},
      {{-4.0, 0.05}, {1, 3}},
  };
  for (const Case& c : cases) EXPECT_EQ(hv::audio::PrimeDelayLengths(c.ms), c.frames);
}

// The Schroeder-integrated response below 500 Hz falls 60 dB within the
// decay time +- 25 %.
TEST(RoomVerb, DecaysSixtyDecibelsInTheDecayTime) {
  for (const float t : {0.8f, 2.0f}) {
    ParamBlock b = Room();
    // Mutes the dry signal and turns off reflections, EQ and the reverb delay, so that the
    // measured energy is that of the decaying reverb alone.
    b.F32(0, t).F32(68, -300.0f).U8(80, 0).U8(109, 0).F32(85, 0.0f);
    auto r = RoomVerb::Create(b.Bytes());
    // Longer than the upper limit of 1.25 t, since a response cut off too early would make the
    // integrated energy fall too soon.
    const std::size_t n = static_cast<std::size_t>(48000 * (t * 1.6f + 0.3f));
    std::vector<float> impulse(n, 0.0f);
    impulse[0] = 1.0f;
    const Output out = Reverberated(*r, impulse, impulse);
    const double measured = hv::test::SchroederT60(hv::test::LowPassed(out.left, 500.0));
    EXPECT_NEAR(measured, t, 0.25 * t) << t;
  }
}

TEST(RoomVerb, MissingAndExtremeParametersStayFinite) {
  ParamBlock extreme = Room();
  extreme.F32(0, 0.0f).F32(4, 30.0f).F32(174, -5000.0f).F32(24, 0.0f).F32(36, 0.0f).F32(162, 1e30f).F32(166, 3e38f);
  extreme.F32(28, -2e8f).F32(32, 0.0f).F32(40, 1e9f);  // EQ gains far outside any use
  ParamBlock tiny = Room();
  tiny.F32(0, 1e-20f).F32(4, 0.0f).F32(142, 0.0f).F32(146, 0.0f).F32(178, -10.0f).F32(89, -1e30f);
  // 3.4e38 is just below the largest float. The tail time includes 1.2 times the decay time, which
  // would overflow to infinity if the value were not limited.
  const ParamBlock blocks[] = {ParamBlock(),  ParamBlock(40), extreme, tiny, Room().F32(0, NAN).F32(4, INFINITY),
                               Room().F32(0, 3.4e38f)};
  for (const ParamBlock& b : blocks) {
    auto r = RoomVerb::Create(b.Bytes());
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(std::isfinite(r->TailSeconds()));
    std::vector<float> l = Noise(2000, 5), rr = Noise(2000, 6);
    // After 2000 frames of noise the input is silent up to one second, which gives a feedback loop
    // with too much gain time to grow out of range.
    l.resize(48000, 0.0f);
    rr.resize(48000, 0.0f);
    const Output out = Reverberated(*r, l, rr);
    for (std::size_t i = 0; i < out.left.size(); ++i) {
      ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << i;
    }
  }
}

TEST(RoomVerb, TailTime) {
  auto r = RoomVerb::Create(Room().Bytes());
  // Starts from the 20 ms reverb delay of the block. The input delays of all units and the four
  // diffuser lengths are summed, not reduced to the longest, so a changed unit count changes the
  // tail.
  std::uint32_t frames = 960;
  for (std::uint32_t u = 0; u < r->UnitCount(); ++u) frames += r->UnitInputDelay(u);
  for (int j = 0; j < 4; ++j) frames += r->DiffuserLength(j);
  EXPECT_NEAR(r->TailSeconds(), 1.5 * 1.2 + frames / 48000.0 + 0.05, 1e-5);
}

}  // namespace
