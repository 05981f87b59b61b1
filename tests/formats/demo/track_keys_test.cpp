/*
 * Checks the decoding of packed animation keys from the smallest piece upwards: 16-bit floats, bit
 * fields, rotations and plain components, then whole key runs, and last the sampling of keys and
 * curves at a frame. Packed input is made with the fixture writers, so many tests are round trips,
 * while others compare with values worked out by hand or with glm. Quaternions are held in a
 * glm::vec4 as x, y, z, w. Random input uses fixed seeds, so the engine repeats the same sequence
 * on each run.
 */
#include "formats/demo/track_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "support/anim/byte_writer.h"
#include "support/anim/key_run_writer.h"

namespace {

using hv::test::anim::BitWriter;
using hv::test::anim::PackFloat16;
using hv::test::anim::PackRotation;
using hv::test::anim::RunKey;
using hv::test::anim::WriteKeyRun;

// Used for lengths and to compare rotations. q and -q are the same rotation, so callers take the
// absolute value of the product and expect 1.
float Dot(const glm::vec4& a, const glm::vec4& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

// Four normal samples scaled to length 1 favour no direction, so the rotations are spread evenly.
glm::vec4 RandomUnitQuat(std::mt19937& rng) {
  std::normal_distribution<float> n(0.0f, 1.0f);
  glm::vec4 q(n(rng), n(rng), n(rng), n(rng));
  return q / std::sqrt(Dot(q, q));
}

// ---------------------------------------------------------------------------
// 16-bit key floats

struct HalfCase {
  std::uint16_t bits;
  float value;
};

class UnpackFloat16Test : public testing::TestWithParam<HalfCase> {};

// The format has a sign bit, 5 exponent bits e and 10 mantissa bits m, and a normal value is 2^(e
// - 8) * (1 + m / 1024). 0x2200 has e = 8 and m = 512, which gives 1.5; 0x0400 has e = 1 and gives
// 2^-7.
TEST_P(UnpackFloat16Test, DecodesWithBiasEight) {
  const HalfCase c = GetParam();
  const float got = hv::UnpackFloat16(c.bits);
  EXPECT_EQ(got, c.value) << std::hex << c.bits;
  // 0.0 and -0.0 compare equal, so only the sign bit tells 0x0000 from 0x8000.
  EXPECT_EQ(std::signbit(got), std::signbit(c.value)) << std::hex << c.bits;
}

INSTANTIATE_TEST_SUITE_P(
    Values, UnpackFloat16Test,
    testing::Values(HalfCase{0x3C00, 128.0f},                 // e = 15: 2^7, not 1.0 as in IEEE halves
                    HalfCase{0x0000, 0.0f}, HalfCase{0x8000, -0.0f},
                    HalfCase{0x2000, 1.0f},                   // e = 8
                    HalfCase{0x2200, 1.5f},                   // mantissa 512
                    HalfCase{0xA000, -1.0f},
                    HalfCase{0x0400, 1.0f / 128.0f},          // smallest normal exponent
                    HalfCase{0x7C00, 8388608.0f},             // e = 31 is finite: 2^23
                    HalfCase{0x7FFF, 8388608.0f * (1.0f + 1023.0f / 1024.0f)},
                    HalfCase{0x0001, std::ldexp(1.0f, -136)}  // e = 0: mantissa << 13 as a float's bits
                    ));

TEST(PackFloat16, RoundTripsRepresentableValues) {
  // Each value fits in the 10 mantissa bits, so the trip back must be exact.
  for (float v : {1.0f, -2.5f, 0.125f, 100.0f, -3.75f, 1000.0f, 0.0f})
    EXPECT_EQ(hv::UnpackFloat16(PackFloat16(v)), v) << v;
}

// ---------------------------------------------------------------------------
// Bit fields

TEST(ReadBits, LeastSignificantBitFirstAcrossBytes) {
  BitWriter w;
  w.Put(0x5, 3);
  w.Put(0x1ABC, 13);
  w.Put(0xDEADBEEF, 32);
  // The fields take 3 + 13 + 32 = 48 bits, or six bytes. The last byte, from bit 40, holds 0xDE,
  // the top byte of the third field.
  const std::vector<std::uint8_t>& b = w.Bytes();
  EXPECT_EQ(hv::ReadBits(b, 0, 3), 0x5u);
  EXPECT_EQ(hv::ReadBits(b, 3, 13), 0x1ABCu);
  EXPECT_EQ(hv::ReadBits(b, 16, 32), 0xDEADBEEFu);
  EXPECT_EQ(hv::ReadBits(b, 0, 0), 0u);
  // Bits past the end read as zero.
  EXPECT_EQ(hv::ReadBits(b, 40, 16), 0xDEu);
  EXPECT_EQ(hv::ReadBits(b, 1000, 8), 0u);
  // Width 64 gives the 64 bits read.
  const std::vector<std::uint8_t> eight = {1, 2, 3, 4, 5, 6, 7, 8};
  // The full width is a case of its own, since shifting a 64-bit value by 64 to build a mask is
  // undefined in C++. The first byte ends up lowest.
  EXPECT_EQ(hv::ReadBits(eight, 0, 64), 0x0807060504030201ull);
}

// ---------------------------------------------------------------------------
// Packed rotations

TEST(UnpackRotation, ZeroAngleIsIdentity) {
  BitWriter w;
  // The four fields are the angle, the x share, the y share and the sign bits. With the angle at
  // 0, the axis and signs given here must have no effect.
  hv::test::anim::PutRotation(w, {0, 100, 200, 7}, 12);
  const glm::vec4 q = hv::UnpackRotation(w.Bytes(), 0, 12);
  EXPECT_FLOAT_EQ(q.w, 1.0f);
  EXPECT_NEAR(q.x, 0.0f, 1e-7f);
  EXPECT_NEAR(q.y, 0.0f, 1e-7f);
  EXPECT_NEAR(q.z, 0.0f, 1e-7f);
}

TEST(UnpackRotation, FullAngleAboutXIsHalfTurn) {
  for (unsigned width : {4u, 12u, 16u, 32u}) {
    // The 1 has to be 64 bits wide, because at width 32 the shift would overflow a 32-bit type.
    const std::uint64_t max = (std::uint64_t{1} << width) - 1;
    BitWriter w;
    // A full angle field means half a turn, where w is 0, and a full x share leaves nothing for y
    // and z.
    hv::test::anim::PutRotation(w, {max, max, 0, 0}, width);
    const glm::vec4 q = hv::UnpackRotation(w.Bytes(), 0, width);
    EXPECT_NEAR(q.x, 1.0f, 1e-6f) << width;
    EXPECT_NEAR(q.y, 0.0f, 1e-6f) << width;
    EXPECT_NEAR(q.z, 0.0f, 1e-6f) << width;
    EXPECT_NEAR(q.w, 0.0f, 1e-6f) << width;
  }
}

TEST(UnpackRotation, SignBitsNegateComponents) {
  const std::uint64_t max = 4095;
  for (unsigned signs = 0; signs < 8; ++signs) {
    BitWriter w;
    // The x and y shares add up to 1023 + 2047 of 4095, which leaves a part for z. All three
    // components are therefore nonzero, and each sign bit has something to negate.
    hv::test::anim::PutRotation(w, {max / 3, max / 4, max / 2, signs}, 12);
    const glm::vec4 q = hv::UnpackRotation(w.Bytes(), 0, 12);
    EXPECT_EQ(q.x < 0, (signs & 1) != 0);
    EXPECT_EQ(q.y < 0, (signs & 2) != 0);
    EXPECT_EQ(q.z < 0, (signs & 4) != 0);
    EXPECT_NEAR(Dot(q, q), 1.0f, 1e-5f);
  }
}

TEST(UnpackRotation, InverseOfTheFixtureWriterWithinQuantisation) {
  std::mt19937 rng(7);
  for (unsigned width : {10u, 16u, 24u}) {
    // The axis shares and the angle are quantised to `width` bits.
    const float tolerance = width == 10 ? 5e-3f : 1e-4f;
    for (int i = 0; i < 200; ++i) {
      const glm::vec4 q = RandomUnitQuat(rng);
      BitWriter w;
      w.Put(0, 5);  // an unaligned start
      hv::test::anim::PutRotation(w, PackRotation(q, width), width);
      const glm::vec4 got = hv::UnpackRotation(w.Bytes(), 5, width);
      // Packing may return the negated quaternion, so only the size of the product is compared.
      EXPECT_NEAR(std::fabs(Dot(got, q)), 1.0f, tolerance) << width << " #" << i;
    }
  }
}

// ---------------------------------------------------------------------------
// Plain components

TEST(UnpackComponents, WidthsAndCounts) {
  BitWriter w;
  // Five values are written although at most four are read; the 9.0 must not show up even when
  // nine components are asked for.
  for (float v : {1.5f, -2.0f, 128.0f, 0.25f, 9.0f}) w.Put(PackFloat16(v), 16);
  const auto& b = w.Bytes();
  EXPECT_EQ(hv::UnpackComponents(b, 0, 16, 3), glm::vec4(1.5f, -2.0f, 128.0f, 0.0f));
  EXPECT_EQ(hv::UnpackComponents(b, 0, 16, 9), glm::vec4(1.5f, -2.0f, 128.0f, 0.25f));  // at most 4
  EXPECT_EQ(hv::UnpackComponents(b, 0, 16, 0), glm::vec4(0.0f));
  // The count is signed, and a negative one acts like zero. Components that are not read stay 0.
  EXPECT_EQ(hv::UnpackComponents(b, 0, 16, -3), glm::vec4(0.0f));

  BitWriter full;
  full.Put(0, 3);
  // At 32 bits a component is an ordinary float taken bit for bit, so exact equality is expected
  // even from a start at bit 3.
  full.Put(std::bit_cast<std::uint32_t>(3.14159f), 32);
  full.Put(std::bit_cast<std::uint32_t>(-1e-20f), 32);
  EXPECT_EQ(hv::UnpackComponents(full.Bytes(), 3, 32, 2), glm::vec4(3.14159f, -1e-20f, 0.0f, 0.0f));

  // Narrower than 16 bits: the field's low bits are a key float.
  BitWriter narrow;
  narrow.Put(PackFloat16(1.0f / 64.0f) & 0x3FF, 10);
  EXPECT_EQ(hv::UnpackComponents(narrow.Bytes(), 0, 10, 1).x, hv::UnpackFloat16(PackFloat16(1.0f / 64.0f) & 0x3FF));
}

TEST(KeyTypes, ComponentsStridesAndRotations) {
  struct Row {
    unsigned type;
    int components;
    bool rotation;
    // Stride of one value at 10 bits per field. A rotation stores three fields and three sign
    // bits, 3 * 10 + 3 = 33; other types take 10 bits for each component.
    std::uint64_t strideAt10;
  };
  const Row rows[] = {{0, 4, true, 33},  {1, 1, false, 10}, {2, 2, false, 20}, {3, 3, false, 30},
                      {4, 4, false, 40}, {5, 4, true, 33},  {6, 3, false, 30}, {7, 4, false, 40},
                      {15, 4, false, 40}};
  for (const Row& r : rows) {
    EXPECT_EQ(hv::KeyComponentCount(r.type), r.components) << r.type;
    EXPECT_EQ(hv::IsRotationKeyType(r.type), r.rotation) << r.type;
    EXPECT_EQ(hv::KeyStrideBits(r.type, 10), r.strideAt10) << r.type;
  }
}

// ---------------------------------------------------------------------------
// Key runs

std::vector<RunKey> Deltas(std::initializer_list<std::uint8_t> deltas) {
  std::vector<RunKey> out;
  // The first key of a run is written separately with value 0, so these start at 1 and key i of
  // the whole run holds the value i.
  float v = 1.0f;
  for (std::uint8_t d : deltas) out.push_back({d, glm::vec4(v++, 0, 0, 0)});
  return out;
}

// One run and the frames it should give. rest holds the keys after the first, each with its
// distance in frames from the key before.
struct RunCase {
  const char* name;
  std::vector<RunKey> rest;
  bool single;
  std::uint32_t frameCount;
  std::vector<std::uint32_t> frames;  // expected, start frame 100
};

class DecodeKeysTest : public testing::TestWithParam<RunCase> {};

TEST_P(DecodeKeysTest, FramesOfTheRun) {
  const RunCase& c = GetParam();
  const std::vector<std::uint8_t> run = WriteKeyRun(1, 16, glm::vec4(0.0f), c.rest);
  // The run starts at byte 3. (Made whole and then copied into: GCC 12's
  // optimiser warns wrongly, -Warray-bounds, about inserting into a 3-byte vector.)
  std::vector<std::uint8_t> span(3 + run.size(), 0xEE);
  std::copy(run.begin(), run.end(), span.begin() + 3);
  std::vector<hv::DemoKey> keys;
  // The bytes before offset 3 are filler, so a decoder that ignored the offset would give wrong
  // values. Frames count from 100, but the frame count is measured from the start of the run.
  ASSERT_TRUE(hv::DecodeKeys(span, 3, 1, 16, c.single, c.frameCount, 100, keys));
  std::vector<std::uint32_t> frames;
  for (const hv::DemoKey& k : keys) frames.push_back(k.frame);
  EXPECT_EQ(frames, c.frames);
  for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(keys[i].value.x, static_cast<float>(i)) << i;
}

// A run stops after the key that reaches or passes the frame count, and that key is kept. With
// steps of 4 and a count of 10, the distances are 0, 4, 8 and 12, so 112 is the last frame. With
// steps of 5 the distance hits 10 exactly and 110 ends the run.
INSTANTIATE_TEST_SUITE_P(
    Runs, DecodeKeysTest,
    testing::Values(RunCase{"SingleKeyFlag", Deltas({3, 3}), true, 10, {100}},
                    RunCase{"ZeroFrameCount", Deltas({3, 3}), false, 0, {100}},
                    RunCase{"FirstDeltaZero", {}, false, 10, {100}},
                    RunCase{"StopsAtFrameCount", Deltas({4, 4, 4, 4, 4}), false, 10, {100, 104, 108, 112}},
                    RunCase{"ExactFrameCount", Deltas({5, 5, 5}), false, 10, {100, 105, 110}},
                    RunCase{"ZeroDeltaEnds", Deltas({2, 2}), false, 50, {100, 102, 104}}),
    [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

TEST(DecodeKeys, RefusesWidthsAndOffsetsOutsideTheSpan) {
  const std::vector<std::uint8_t> run = WriteKeyRun(1, 16, glm::vec4(1.0f), {});
  std::vector<hv::DemoKey> keys;
  // Widths from 1 to 32 are allowed; 0 and 33 are the nearest values outside. A refused call must
  // leave the key list empty.
  EXPECT_FALSE(hv::DecodeKeys(run, 0, 1, 0, false, 10, 0, keys));
  EXPECT_FALSE(hv::DecodeKeys(run, 0, 1, 33, false, 10, 0, keys));
  EXPECT_FALSE(hv::DecodeKeys(run, run.size(), 1, 16, false, 10, 0, keys));
  EXPECT_TRUE(keys.empty());
  // The widest field is accepted. The run was written at 16 bits, so only the number of keys is
  // checked here, not the value.
  EXPECT_TRUE(hv::DecodeKeys(run, 0, 1, 32, false, 10, 0, keys));
  EXPECT_EQ(keys.size(), 1u);
}

TEST(DecodeKeys, EndOfSpanEndsTheRunAndFramesSaturate) {
  // No terminating zero delta: the run ends with the span.
  const std::vector<std::uint8_t> run = WriteKeyRun(3, 32, glm::vec4(1, 2, 3, 0), {{200, glm::vec4(4, 5, 6, 0)}}, false);
  std::vector<hv::DemoKey> keys;
  // 0xFFFFFFF0 + 200 does not fit in 32 bits and would wrap to frame 184, putting the second key
  // before the first. The frame is held at the largest value instead.
  ASSERT_TRUE(hv::DecodeKeys(run, 0, 3, 32, false, 1000, 0xFFFFFFF0u, keys));
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[1].value, glm::vec4(4, 5, 6, 0));
  EXPECT_EQ(keys[1].frame, std::numeric_limits<std::uint32_t>::max());
}

TEST(DecodeKeys, RotationRunsRoundTrip) {
  std::mt19937 rng(3);
  std::vector<RunKey> rest;
  for (int i = 0; i < 20; ++i) rest.push_back({3, RandomUnitQuat(rng)});
  const glm::vec4 first = RandomUnitQuat(rng);
  const std::vector<std::uint8_t> run = WriteKeyRun(5, 16, first, rest);
  std::vector<hv::DemoKey> keys;
  // The 20 steps of 3 end at frame 60, well below the count of 1000, so the terminating zero delta
  // ends this run and not the frame count.
  ASSERT_TRUE(hv::DecodeKeys(run, 0, 5, 16, false, 1000, 0, keys));
  ASSERT_EQ(keys.size(), 21u);
  EXPECT_NEAR(std::fabs(Dot(keys[0].value, first)), 1.0f, 1e-4f);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(keys[i + 1].frame, 3u * (i + 1));
    EXPECT_NEAR(std::fabs(Dot(keys[i + 1].value, rest[i].value)), 1.0f, 1e-4f) << i;
  }
}

TEST(DecodeKeys, BudgetLimitsTheKeysAppended) {
  const std::vector<std::uint8_t> run = WriteKeyRun(1, 16, glm::vec4(0.0f), Deltas({1, 1, 1, 1, 1}));
  std::vector<hv::DemoKey> keys;
  std::uint64_t budget = 3;
  // The run holds six keys, the first and five more. The budget is counted down through the
  // pointer, and running out fails the call but keeps the three keys already decoded.
  EXPECT_FALSE(hv::DecodeKeys(run, 0, 1, 16, false, 100, 0, keys, &budget));
  EXPECT_EQ(keys.size(), 3u);
  EXPECT_EQ(budget, 0u);
}

// ---------------------------------------------------------------------------
// Blends and sampling

TEST(Slerp, MatchesGlmWithinTolerance) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  for (int i = 0; i < 500; ++i) {
    const glm::vec4 a = RandomUnitQuat(rng);
    const glm::vec4 b = RandomUnitQuat(rng);
    const float t = u(rng);
    const glm::vec4 got = hv::Slerp(a, b, t);
    // glm's constructor takes w first, while the vec4 keeps it last. The components are compared
    // one by one, so Slerp must also choose the same sign as glm.
    const glm::quat ref = glm::slerp(glm::quat(a.w, a.x, a.y, a.z), glm::quat(b.w, b.x, b.y, b.z), t);
    EXPECT_NEAR(got.x, ref.x, 1e-5f) << i;
    EXPECT_NEAR(got.y, ref.y, 1e-5f) << i;
    EXPECT_NEAR(got.z, ref.z, 1e-5f) << i;
    EXPECT_NEAR(got.w, ref.w, 1e-5f) << i;
  }
}

TEST(Slerp, ShortestArcNearlyEqualAndEnds) {
  const glm::vec4 a(0, 0, 0, 1);
  const glm::vec4 b(0, 0, -0.7071068f, -0.7071068f);  // the same turn as (0, 0, 0.707, 0.707)
  // The product of a and b is about -0.707. A negative product means the long way round, so b has
  // to be negated before blending.
  const glm::vec4 mid = hv::Slerp(a, b, 0.5f);
  EXPECT_NEAR(mid.z, 0.3826834f, 1e-6f);  // 45 degrees about z, not the long way
  EXPECT_NEAR(mid.w, 0.9238795f, 1e-6f);
  // Nearly equal rotations blend linearly and stay normalised.
  const glm::vec4 c(0.0f, 0.01f, 0.0f, 0.99995f);
  // The usual slerp weights divide by the sine of the angle between the two, only about 0.01 here
  // and shrinking to 0 for equal rotations.
  const glm::vec4 m = hv::Slerp(a, c, 0.5f);
  EXPECT_NEAR(Dot(m, m), 1.0f, 1e-6f);
  EXPECT_NEAR(m.y, 0.005f, 1e-4f);
  // Ends.
  const glm::vec4 e = hv::Slerp(a, glm::vec4(1, 0, 0, 0), 1.0f);
  EXPECT_NEAR(e.x, 1.0f, 1e-6f);
  // A zero result is divided by 1, not by 0.
  EXPECT_EQ(hv::Slerp(glm::vec4(0.0f), glm::vec4(0.0f), 0.5f), glm::vec4(0.0f));
}

TEST(SampleKeys, BetweenBeforeAfterAndEmpty) {
  const std::vector<hv::DemoKey> keys = {{0, glm::vec4(0, 10, 0, 0)}, {10, glm::vec4(4, 20, 0, 0)},
                                         {20, glm::vec4(8, 0, 0, 0)}};
  EXPECT_EQ(hv::SampleKeys(keys, 3, 2.5), glm::vec4(1, 12.5f, 0, 0));  // t = 0.25
  // Frame 15 is halfway from 10 to 20, so x goes from 4 to 6 and y from 20 to 10.
  EXPECT_EQ(hv::SampleKeys(keys, 3, 15.0), glm::vec4(6, 10, 0, 0));
  EXPECT_EQ(hv::SampleKeys(keys, 3, -5.0), keys[0].value);
  EXPECT_EQ(hv::SampleKeys(keys, 3, 99.0), keys[2].value);
  // NaN is neither before nor after any frame, so this case needs a fixed answer: the first key.
  EXPECT_EQ(hv::SampleKeys(keys, 3, std::nan("")), keys[0].value);
  EXPECT_EQ(hv::SampleKeys(std::span(keys).first(1), 3, 7.0), keys[0].value);
  EXPECT_EQ(hv::SampleKeys({}, 3, 7.0), glm::vec4(0.0f));
  // Without keys the result depends on the type: type 0 is a rotation and gives the identity,
  // while type 3 gives zeros.
  EXPECT_EQ(hv::SampleKeys({}, 0, 7.0), glm::vec4(0, 0, 0, 1));
  // Equal frames blend with t = 0.
  const std::vector<hv::DemoKey> same = {{5, glm::vec4(1.0f)}, {5, glm::vec4(2.0f)}};
  // The distance between the keys is 0, so the usual fraction would be 0 / 0.
  EXPECT_EQ(hv::SampleKeys(same, 4, 5.0), glm::vec4(1.0f));
}

TEST(SampleKeys, RotationsBlendBySlerp) {
  const std::vector<hv::DemoKey> keys = {{0, glm::vec4(0, 0, 0, 1)}, {10, glm::vec4(0, 1, 0, 0)}};
  // Halfway to a half turn about y is a quarter turn, with y and w both 0.707. A plain linear
  // blend would give 0.5 for each.
  const glm::vec4 q = hv::SampleKeys(keys, 5, 5.0);
  EXPECT_NEAR(q.y, 0.7071068f, 1e-6f);
  EXPECT_NEAR(q.w, 0.7071068f, 1e-6f);
}

// Joins the keys of all segments into the one array a curve holds, so tests need only give each
// segment's start, length and keys.
hv::DemoCurve CurveOf(std::vector<std::pair<hv::DemoCurveSegment, std::vector<hv::DemoKey>>> parts) {
  hv::DemoCurve c;
  c.keyType = 1;
  for (auto& [seg, keys] : parts) {
    // Must be taken before the insert below, while the array's size is still the index of this
    // segment's first key. A segment without keys gets a count of 0.
    seg.firstKey = static_cast<std::uint32_t>(c.keys.size());
    seg.keyCount = static_cast<std::uint32_t>(keys.size());
    c.keys.insert(c.keys.end(), keys.begin(), keys.end());
    c.segments.push_back(seg);
  }
  return c;
}

TEST(DemoCurve, SegmentsWithAndWithoutKeys) {
  const hv::DemoCurve c = CurveOf({
      {{0, 10}, {{0, glm::vec4(0.0f)}, {10, glm::vec4(10.0f)}}},
      {{10, 10}, {}},  // no keys in this packet
      {{20, 10}, {{20, glm::vec4(20.0f)}, {30, glm::vec4(40.0f)}}},
  });
  glm::vec4 v;
  ASSERT_TRUE(c.Sample(5.0, v));
  EXPECT_EQ(v.x, 5.0f);
  // Nothing is blended across the gap: halfway between the neighbouring keys 10 and 20 would be
  // 15, but the curve stays at 10.
  ASSERT_TRUE(c.Sample(15.0, v));  // held: last key of the previous segment with keys
  EXPECT_EQ(v.x, 10.0f);
  ASSERT_TRUE(c.Sample(25.0, v));
  EXPECT_EQ(v.x, 30.0f);
  ASSERT_TRUE(c.Sample(500.0, v));  // past the end: the last segment
  EXPECT_EQ(v.x, 40.0f);
  ASSERT_TRUE(c.Sample(-3.0, v));
  EXPECT_EQ(v.x, 0.0f);

  // A curve without segments has no value to give and reports false.
  EXPECT_FALSE(hv::DemoCurve{}.Sample(1.0, v));
}

TEST(DemoCurve, EmptyLeadingSegmentUsesTheNextOnceReached) {
  const hv::DemoCurve c = CurveOf({
      {{0, 10}, {}},
      {{10, 10}, {{10, glm::vec4(1.0f)}, {20, glm::vec4(3.0f)}}},
  });
  glm::vec4 v(-1.0f);
  // There is no earlier key to hold, and the next segment starts only at frame 10, so the sample
  // fails instead of borrowing a later value.
  EXPECT_FALSE(c.Sample(5.0, v));  // before any key
  ASSERT_TRUE(c.Sample(10.0, v));  // the boundary belongs to the first segment, whose next has reached
  EXPECT_EQ(v.x, 1.0f);
  ASSERT_TRUE(c.Sample(15.0, v));
  EXPECT_EQ(v.x, 2.0f);
}

}  // namespace
