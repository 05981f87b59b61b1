// Motion generator parameters: the block layout, truncated curve lists, the
// envelope and duration modes, curve positions and the motor byte.
#include "audio/media/motion_generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using hv::audio::MotionGeneratorParams;
using hv::audio::MotorByte;
using hv::audio::ParseMotionGeneratorParams;

struct Block {
  std::vector<std::uint8_t> bytes;
  template <class T>
  Block& Put(T v) {
    const auto at = bytes.size();
    bytes.resize(at + sizeof v);
    std::memcpy(bytes.data() + at, &v, sizeof v);
    return *this;
  }
};

// The 36-byte head: the seven times, the sustain level in dB, mode and count.
Block Head(std::uint16_t mode, std::uint16_t curves, float a = 0, float d = 0, float s = 0, float r = 0,
           float sustainDb = 0) {
  Block b;
  b.Put(2.0f).Put(0.5f).Put(3.0f).Put(a).Put(d).Put(s).Put(r).Put(sustainDb).Put(mode).Put(curves);
  return b;
}

void PutCurve(Block& b, const std::vector<hv::audio::GraphPoint>& points) {
  b.Put(static_cast<std::uint16_t>(points.size()));
  for (const auto& p : points) b.Put(p.x).Put(p.y).Put(p.interpolation);
}

TEST(MotionGenerator, ShortBlockFailsAndAnEmptyCurveListSucceeds) {
  MotionGeneratorParams p;
  Block b = Head(0, 0);
  ASSERT_EQ(b.bytes.size(), 36u);
  EXPECT_FALSE(ParseMotionGeneratorParams(p, std::span(b.bytes).first(35)));
  ASSERT_TRUE(ParseMotionGeneratorParams(p, b.bytes));
  EXPECT_TRUE(p.curves.empty());
  for (std::uint64_t i : {0u, 1u, 7u}) EXPECT_EQ(p.Value(i, 0.25), 0.0f);
  EXPECT_FLOAT_EQ(p.Duration(), 1.0f);  // mode 0: 2 cycles x 0.5 s
}

TEST(MotionGenerator, CurvesAreReadInOrderAndATruncatedListFails) {
  Block b = Head(1, 2);
  PutCurve(b, {{0.0f, 0.0f, 4}, {1.0f, 1.0f, 12}});
  MotionGeneratorParams p;
  EXPECT_FALSE(ParseMotionGeneratorParams(p, b.bytes));  // two announced, one present

  Block cut = b;
  cut.Put(std::uint16_t{1});  // a count without its point
  EXPECT_FALSE(ParseMotionGeneratorParams(p, cut.bytes));

  PutCurve(b, {{0.0f, 0.25f, 4}});
  b.Put(std::uint32_t{0xDEADBEEF});  // trailing bytes are ignored
  ASSERT_TRUE(ParseMotionGeneratorParams(p, b.bytes));
  ASSERT_EQ(p.curves.size(), 2u);
  EXPECT_EQ(p.curves[0][1].interpolation, 9u);  // 12 is stored as hold
  EXPECT_FLOAT_EQ(p.Duration(), 3.0f);          // fixed
  EXPECT_FLOAT_EQ(p.Value(1, 0.3), 0.25f);

  // A second parse replaces the curves.
  Block none = Head(1, 0);
  ASSERT_TRUE(ParseMotionGeneratorParams(p, none.bytes));
  EXPECT_TRUE(p.curves.empty());
}

TEST(MotionGenerator, EnvelopeStages) {
  Block b = Head(2, 0, 0.1f, 0.2f, 0.3f, 0.4f, -6.0f);
  MotionGeneratorParams p;
  ASSERT_TRUE(ParseMotionGeneratorParams(p, b.bytes));
  const float level = std::pow(10.0f, -0.3f);
  EXPECT_NEAR(p.sustainLevel, level, 1e-6);
  EXPECT_NEAR(p.Duration(), 1.0f, 1e-6);
  EXPECT_NEAR(p.Envelope(0.05), 0.5f, 1e-6);
  EXPECT_NEAR(p.Envelope(0.2), 1.0 - 0.1 * (1.0 - level) / 0.2, 1e-6);
  EXPECT_FLOAT_EQ(p.Envelope(0.45), p.sustainLevel);
  EXPECT_NEAR(p.Envelope(0.8), 0.5f * level, 1e-6);
  EXPECT_EQ(p.Envelope(1.5), 0.0f);

  // Stages of length 0 are skipped; other modes have no envelope.
  Block sustainOnly = Head(2, 0, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f);
  ASSERT_TRUE(ParseMotionGeneratorParams(p, sustainOnly.bytes));
  EXPECT_EQ(p.Envelope(0.0), 1.0f);
  EXPECT_EQ(p.Envelope(0.5), 0.0f);
  Block fixed = Head(1, 0, 0.1f, 0.2f, 0.3f, 0.4f);
  ASSERT_TRUE(ParseMotionGeneratorParams(p, fixed.bytes));
  EXPECT_EQ(p.Envelope(0.05), 1.0f);
  p.durationMode = 7;
  EXPECT_EQ(p.Duration(), 0.0f);
}

TEST(MotionGenerator, CurvePositionWrapsAtTheCycleCount) {
  MotionGeneratorParams p;
  p.cycles = 2.0f;
  p.cycleSeconds = 0.5f;
  EXPECT_FLOAT_EQ(p.CurvePosition(0.75), 1.5f);
  EXPECT_FLOAT_EQ(p.CurvePosition(1.25), 0.5f);
  p.cycleSeconds = 0.0f;  // divides by a microsecond instead
  p.cycles = 0.0f;        // no wrap
  EXPECT_FLOAT_EQ(p.CurvePosition(0.5), 500000.0f);

  p.cycles = 1.0f;
  p.cycleSeconds = 1.0f;
  p.curves.push_back({{0.0f, 0.0f, 4}, {1.0f, 1.0f, 4}});
  EXPECT_FLOAT_EQ(p.Value(0, 0.25), 0.25f);
  EXPECT_FLOAT_EQ(p.Value(0, 1.25), 0.25f);
}

TEST(MotionGenerator, MotorByte) {
  struct Case {
    float level;
    std::uint8_t byte;
  };
  for (const Case c : {Case{1.5f, 255}, Case{1.0f, 255}, Case{0.5f, 127}, Case{0.0f, 0}, Case{-0.2f, 0},
                       Case{std::nanf(""), 0}})
    EXPECT_EQ(MotorByte(c.level), c.byte) << c.level;
}

}  // namespace
