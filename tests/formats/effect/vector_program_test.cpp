/*
 * Writes small node graphs with VfxWriter, reads them back and compiles single nodes through
 * EffectBuilder, then checks the resulting VectorProgram: opcode, operand vectors, option bits,
 * mode and state slot. The programs of one Compiler land in a single EffectDef, where a node's
 * inputs are placed before the node and are referred to by index. State slots are numbered, and
 * the last pool vector is remembered, across calls, so the order of Compile calls within a test is
 * part of what it checks. Curve evaluation is tested directly, without a file.
 */
#include "formats/effect/vector_program.h"

#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "formats/effect/effect_builder.h"
#include "support/effect/vfx_writer.h"

namespace hv::vfx {
namespace {

using test::VfxWriter;

// Degrees to radians, pi / 180.
constexpr float kDeg = 0.017453292f;

// Compiles the nodes of a written file one after another, as a shape pass
// would, and keeps the definition they land in.
class Compiler {
 public:
  // The file has to be read before the builder is created from it. The check is non-fatal because
  // GoogleTest's ASSERT macros cannot be used in a constructor, so after a failed read the test
  // carries on and reports more errors.
  explicit Compiler(const VfxWriter& w) {
    std::string error;
    EXPECT_TRUE(ReadVfxFile(w.Build(), file_, &error)) << error;
    builder_ = std::make_unique<detail::EffectBuilder>(file_, def_);
  }
  // Returns a reference into def_.programs, a list that a later call can grow. The tests therefore
  // copy the result or use it within the same expression. If the index were -1, the cast would
  // turn it into a huge number and at() would throw instead of reading out of bounds.
  const VectorProgram& Compile(std::uint32_t node) {
    const std::int32_t index = builder_->CompileVectorNode(file_.nodes.at(node));
    EXPECT_GE(index, 0);
    return def_.programs.at(static_cast<std::size_t>(index));
  }
  // Gives the bare index, so that compiling a node twice can be compared by position.
  std::int32_t Index(std::uint32_t node) { return builder_->CompileVectorNode(file_.nodes.at(node)); }
  const EffectDef& def() const { return def_; }

 private:
  VfxFile file_;
  EffectDef def_;
  // The builder writes its programs into def_, so it is declared after the members it works on:
  // they are constructed before it and destroyed after it.
  std::unique_ptr<detail::EffectBuilder> builder_;
};

// Compares with a tolerance, since angles and scaled values are computed in float, and names the
// component that differs.
void ExpectVec(const glm::vec4& got, const glm::vec4& want, const std::string& what) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-5) << what << " component " << i;
}

TEST(VectorProgram, ConstantAndRandomVectors) {
  VfxWriter w;
  const auto plain = w.AddNode("FxConstVectorNode");
  // The force is folded into the constant at compile time and scales all four components, w
  // included: {1, 2, 3, 4} becomes {2, 4, 6, 8}.
  w.Vector(plain, "vector", {1, 2, 3, 4}).Float(plain, "force", 2.0f).Int(plain, "global", 1);
  const auto angles = w.AddNode("FxConstVectorNode");
  // vectorType 1 marks the vector as angles. x, y and z are converted to radians while w keeps its
  // 5, and option bit 8 records the type.
  w.Vector(angles, "vector", {90, 180, 0, 5}).Int(angles, "vectorType", 1);
  const auto color = w.AddNode("FxColorVectorNode");
  w.Vector(color, "color", {0.1f, 0.2f, 0.3f, 0.4f});
  const auto random = w.AddNode("FxRandomVectorNode");
  // Conversion and force both apply to the limits: -90 degrees times 3 is -270 degrees in radians,
  // and w goes from 1 to 3.
  w.Vector(random, "randomMin", {-90, 0, 0, 1}).Vector(random, "randomMax", {90, 0, 0, 2});
  w.Int(random, "vectorType", 1).Float(random, "force", 3.0f).Int(random, "xySquere", 1);
  w.Int(random, "randomGatherSeedValue", 11).Int(random, "randomGatherType", 4);
  const auto random2 = w.AddNode("FxRandomVectorNode");
  w.Int(random2, "global", 1);

  Compiler c(w);
  const VectorProgram p = c.Compile(plain);
  EXPECT_EQ(p.opcode, kOpConst);
  ExpectVec(p.a, {2, 4, 6, 8}, "const");
  EXPECT_EQ(p.optionBits, 1u);
  // A constant keeps nothing between evaluations, so it gets no state slot, which is written as
  // -1.
  EXPECT_EQ(p.stateSlot, -1);
  const VectorProgram q = c.Compile(angles);
  ExpectVec(q.a, {90 * kDeg, 180 * kDeg, 0, 5}, "angles");
  EXPECT_EQ(q.optionBits, 8u);
  const VectorProgram k = c.Compile(color);
  EXPECT_EQ(k.opcode, kOpConst);
  ExpectVec(k.a, {0.1f, 0.2f, 0.3f, 0.4f}, "color");
  const VectorProgram r = c.Compile(random);
  EXPECT_EQ(r.opcode, kOpRandom);
  ExpectVec(r.a, {-270 * kDeg, 0, 0, 3}, "randomMin");
  ExpectVec(r.b, {270 * kDeg, 0, 0, 6}, "randomMax");
  // Bit 8 comes from vectorType and bit 2 from xySquere. "global" was not set on this node, so bit
  // 1 is clear.
  EXPECT_EQ(r.optionBits, 8u | 2u);
  EXPECT_EQ(r.randomGatherSeedValue, 11u);
  EXPECT_EQ(r.randomGatherType, 4);
  EXPECT_EQ(r.stateSlot, 0);
  const VectorProgram r2 = c.Compile(random2);
  EXPECT_EQ(r2.optionBits, 1u);
  // Slots are handed out in compile order. The constants compiled earlier used none, so the two
  // random nodes get 0 and 1 and the count ends at 2.
  EXPECT_EQ(r2.stateSlot, 1);
  EXPECT_EQ(c.def().stateSlotCount, 2u);
}

TEST(VectorProgram, InputsAndMasks) {
  VfxWriter w;
  const auto mul = w.AddNode("FxMultiplyVectorNode");
  // A mask counts as on for a nonzero value: the 5 written for W must come out as 1, not 5. The
  // masks left unset come out as 0.
  w.Int(mul, "secondMaskX", 1).Int(mul, "secondMaskW", 5);
  const auto left = w.AddNode("FxColorVectorNode");
  const auto right = w.AddNode("WindFxVectorNode");
  w.Float(right, "airResistanceRate", 0.75f);
  const auto scale = w.AddNode("FxTimeScaleVectorNode");
  w.Int(scale, "maskY", 1).Float(scale, "startScale", 0.5f);
  const auto accel = w.AddNode("FxUniformAccelVectorNode");
  // Builds the chain left and right into mul, mul into scale, scale into accel. The last link uses
  // port 1, so port 0 of accel stays open and its inputA must be -1.
  w.Connect(left, mul, 0).Connect(right, mul, 1).Connect(mul, scale, 0).Connect(scale, accel, 1);

  Compiler c(w);
  // Compiling the end of the chain is enough to bring in the four nodes it depends on.
  const VectorProgram a = c.Compile(accel);
  EXPECT_EQ(a.opcode, kOpUniformAccel);
  EXPECT_EQ(a.inputA, -1);
  ASSERT_EQ(a.inputB, 3);  // inputs first: left, right, mul, scale, then accel
  const auto& programs = c.def().programs;
  ASSERT_EQ(programs.size(), 5u);
  EXPECT_EQ(programs[0].opcode, kOpConst);
  EXPECT_EQ(programs[1].opcode, kOpWind);
  ExpectVec(programs[1].a, {0.75f, 0, 0, 0}, "wind");
  EXPECT_EQ(programs[2].opcode, kOpMultiply);
  EXPECT_EQ(programs[2].inputA, 0);
  EXPECT_EQ(programs[2].inputB, 1);
  ExpectVec(programs[2].a, {1, 0, 0, 1}, "masks");
  ExpectVec(programs[2].b, {1, 1, 1, 1}, "maskValue default");
  EXPECT_EQ(programs[3].opcode, kOpTimeScale);
  EXPECT_EQ(programs[3].inputA, 2);
  ExpectVec(programs[3].a, {0, 1, 0, 0}, "time scale masks");
  // The start scale was written as 0.5. The 1 beside it was not written and is the default.
  ExpectVec(programs[3].b, {0.5f, 1, 0, 0}, "scales");
  // Compiling again returns the memoised program.
  EXPECT_EQ(c.Index(mul), 2);
  EXPECT_EQ(c.def().programs.size(), 5u);
}

TEST(VectorProgram, SpreadForceRange) {
  struct Case {
    float force;
    float spread;
    std::uint32_t forceType;
    float lo, hi;
  };
  // With forceType 1 the range is force plus and minus spread, with the spread limited to the
  // force. For force 2 and spread 5 that is 2 - 2 = 0 to 2 + 2 = 4, not -3 to 7. A spread of 0.5
  // gives 1.5 to 2.5, and forceType 0 ignores the spread, so both ends are 2.
  const Case cases[] = {{2, 5, 1, 0, 4}, {2, 0.5f, 1, 1.5f, 2.5f}, {2, 5, 0, 2, 2}};
  for (const Case& k : cases) {
    VfxWriter w;
    const auto n = w.AddNode("FxSpreadVectorNode");
    w.Float(n, "force", k.force).Float(n, 0xEF65426Du, k.spread).Int(n, "forceType", k.forceType);
    w.Int(n, 0xD8F07EBDu, 1).Int(n, 0xE6B68466u, 1).Int(n, "global", 1);
    // A new compiler for each case starts the numbering again, which is why the state slot is 0 in
    // all of them.
    Compiler c(w);
    const VectorProgram p = c.Compile(n);
    EXPECT_EQ(p.opcode, kOpSpread);
    ExpectVec(p.a, {2.0f, 360 * kDeg, k.lo, k.hi}, "spread " + std::to_string(k.spread));
    ExpectVec(p.b, {0, 0, 0, 1}, "axis default");
    EXPECT_EQ(p.mode, 3u);
    EXPECT_EQ(p.optionBits, 1u);
    EXPECT_EQ(p.stateSlot, 0);
  }
}

TEST(VectorProgram, UvPrograms) {
  struct Case {
    bool set;
    float frames;
    float rate;
  };
  // The rate is 60 divided by the frame count: 2 frames give 30 and -4 give -15, so the sign is
  // kept. A count that is missing, zero or as small as 0.000001 gives 60 instead of a division by
  // almost nothing.
  const Case cases[] = {{false, 0, 60}, {true, 2, 30}, {true, 0, 60}, {true, 0.000001f, 60}, {true, -4, -15}};
  for (const Case& k : cases) {
    VfxWriter w;
    const auto n = w.AddNode("FxUVAnimeIntervalVectorNode");
    // Leaving the parameter out differs from writing 0, and both paths must end at the same rate.
    if (k.set) w.Float(n, 0xEBAF6352u, k.frames);
    w.Int(n, 0x1D121378u, 0).Int(n, 0x9EC5A541u, 4).Int(n, "clamp", 1).Int(n, 0x902AA0EBu, 1);
    Compiler c(w);
    const VectorProgram p = c.Compile(n);
    EXPECT_EQ(p.opcode, kOpUvAnimeInterval);
    ExpectVec(p.a, {k.rate, 1, 4, 0}, "rate for " + std::to_string(k.frames));
    EXPECT_EQ(p.optionBits, 1u | 32u);
    EXPECT_EQ(p.stateSlot, 0);
  }

  VfxWriter w;
  const auto map = w.AddNode("FxUVMapVectorNode");
  // Both flips are on. A flip moves the origin to the far edge and negates the size: u goes from
  // 0.25 to 0.25 + 0.25 = 0.5 with size -0.25, and v from 0.5 to 1 with size -0.5.
  w.Vector(map, 0x4296121Bu, {0.25f, 0.5f, 0.25f, 0.5f}).Int(map, 0xAEADF7F1u, 1).Int(map, 0x902AA0EBu, 1);
  const auto plainMap = w.AddNode("FxUVMapVectorNode");
  const auto grid = w.AddNode("FxUVMapRandomVectorNode");
  w.Int(grid, "randomDivisionWidthGrid", 4).Int(grid, "randomDivisionHeightGrid", 2).Int(grid, "randomFlipV", 1);
  Compiler c(w);
  ExpectVec(c.Compile(map).a, {0.5f, 1.0f, -0.25f, -0.5f}, "flipped map");
  ExpectVec(c.Compile(plainMap).a, {0, 0, 1, 1}, "default map");
  const VectorProgram g = c.Compile(grid);
  EXPECT_EQ(g.opcode, kOpUvMapRandom);
  ExpectVec(g.a, {4, 2, 0, 0}, "grid");
  EXPECT_EQ(g.optionBits, 2u);
  // Slot 0 is still free after two plain maps were compiled, so those take no state, whereas the
  // random grid does.
  EXPECT_EQ(g.stateSlot, 0);
}

TEST(VectorProgram, KeyframeChannels) {
  VfxWriter w;
  const auto n = w.AddNode("FxKeyframeVectorNode");
  // The lists differ in length on purpose. A channel is cut to the shorter one, so the time 8 is
  // dropped here and the value 4 is dropped from y below.
  w.Floats(n, "xTimes", {1.0f, 2.0f, 4.0f, 8.0f}).Floats(n, "xValues", {10, 20, 40});
  w.Floats(n, "yTimes", {0.5f}).Floats(n, "yValues", {3, 4});
  w.Int(n, "timeRatio", 7).Int(n, "operatorMethod", 2);
  const auto input = w.AddNode("FxColorVectorNode");
  w.Connect(input, n, 0);
  Compiler c(w);
  const VectorProgram p = c.Compile(n);
  EXPECT_EQ(p.opcode, kOpKeyframe);
  EXPECT_EQ(p.inputA, 0);
  EXPECT_EQ(p.mode, 2u);
  // The written ratio of 7 comes out as 3, whereas the loop at the end shows that 0, 1 and 2 pass
  // through unchanged.
  EXPECT_EQ(p.timeMode, 3);
  EXPECT_EQ(p.curves[0].times, (std::vector<float>{1, 2, 4}));
  EXPECT_EQ(p.curves[0].values, (std::vector<float>{10, 20, 40}));
  // From the second entry on this is 1 / (time - previous time): 1 / (2 - 1) = 1 and 1 / (4 - 2) =
  // 0.5. The first entry fits the span to the following key, again 1 / (2 - 1).
  EXPECT_EQ(p.curves[0].inverseSpans, (std::vector<float>{1.0f, 1.0f, 0.5f}));
  EXPECT_EQ(p.curves[1].times, (std::vector<float>{0.5f}));
  // With a single key the following time counts as 0, giving 1 / (0 - 0.5) = -2. Evaluation of a
  // one-key channel returns the key's value, so this number does not show in the result.
  EXPECT_EQ(p.curves[1].inverseSpans, (std::vector<float>{-2.0f}));
  EXPECT_TRUE(p.curves[2].times.empty());
  for (std::uint32_t ratio : {0u, 1u, 2u}) {
    VfxWriter r;
    const auto k = r.AddNode("FxKeyframeVectorNode");
    r.Int(k, "timeRatio", ratio);
    Compiler rc(r);
    EXPECT_EQ(rc.Compile(k).timeMode, ratio);
  }
}

TEST(VectorProgram, CurveEvaluation) {
  // The two spans have different lengths, 1 and 2, so a wrong inverse span shows up: x = 2 lies
  // halfway through the second one, from 4 down to 0, and must give 2.
  const CurveChannel ch = MakeCurveChannel({0.0f, 1.0f, 3.0f}, {2.0f, 4.0f, 0.0f});
  struct Case {
    float x, want;
  };
  // Before the first key: its value; between keys: linear; from the last key on: its value.
  const Case cases[] = {{-1, 2}, {0, 2}, {0.5f, 3}, {1, 4}, {2, 2}, {3, 0}, {9, 0}};
  for (const Case& k : cases) EXPECT_NEAR(EvalCurveChannel(ch, k.x), k.want, 1e-6) << k.x;
  EXPECT_EQ(EvalCurveChannel(CurveChannel{}, 5.0f), 0.0f);
  EXPECT_EQ(EvalCurveChannel(MakeCurveChannel({3.0f}, {7.0f}), -5.0f), 7.0f);
  // Two keys at the same time have a span of zero. x is already at the last key, so the later
  // value is returned.
  EXPECT_EQ(EvalCurveChannel(MakeCurveChannel({2.0f, 2.0f}, {1.0f, 9.0f}), 2.0f), 9.0f);
}

TEST(VectorProgram, CameraAndPoolPrograms) {
  VfxWriter w;
  const auto follow = w.AddNode("FxCameraFollowVectorNode");
  w.Vector(follow, 0x73D22AD2u, {1, 2, 3, 4}).Int(follow, 0x1ACEBD89u, 1);
  const auto scroll = w.AddNode("FxCenterScrollVectorNode");
  w.Int(scroll, 0xAA90B6B2u, 1).Connect(follow, scroll, 0);
  const auto pool = w.AddNode("FxPoolVectorNode");
  // The pool is fed by the scroll node, which is fed by the follow node, so the follow vector has
  // to travel through two links to arrive here.
  w.Connect(scroll, pool, 0);
  const auto dist = w.AddNode("FxCenterDistRateVectorNode");
  // One vector is given for a scalar parameter. Its x of 0.25 is taken and the 9s must not appear
  // anywhere.
  w.Vectors(dist, "nearScale", {{0.25f, 9, 9, 9}});
  const auto corr = w.AddNode("FxCameraCorrectionVectorNode");
  w.Int(corr, 0xE210591Cu, 3).Float(corr, 0xBA7C713Eu, 0.5f);
  const auto angle = w.AddNode("FxCameraAngleVectorNode");
  const auto recv = w.AddNode("FxReceiveVectorNode");
  w.String(recv, "receiveName", "hit").Float(recv, "force", 2.0f).Int(recv, 0xFA4CEAA3u, 1);
  const auto line = w.AddNode("FxInterpolateLineVectorNode");
  w.Vector(line, "beginPosition", {1, 1, 1, 1}).Vector(line, "endPosition", {2, 2, 2, 2});
  const auto drag = w.AddNode("FxDragTimeVectorNode");
  w.Float(drag, "drag", 0.5f).Int(drag, "method", 2);
  const auto lonelyScroll = w.AddNode("FxCenterScrollVectorNode");

  Compiler c(w);
  const VectorProgram f = c.Compile(follow);
  EXPECT_EQ(f.opcode, kOpCameraFollow);
  // The written w of 4 is dropped. The line's begin and end positions below lose their w in the
  // same way.
  ExpectVec(f.a, {1, 2, 3, 0}, "follow");
  EXPECT_EQ(f.optionBits, 2u);
  EXPECT_EQ(f.followFlag, 1);
  const VectorProgram s = c.Compile(scroll);
  EXPECT_EQ(s.opcode, kOpCenterScroll);
  ExpectVec(s.a, {1, 1, 1, 1}, "range default");
  ExpectVec(s.b, {1, 2, 3, 0}, "follow vector");
  EXPECT_EQ(s.followFlag, 1);
  EXPECT_EQ(s.optionBits, 1u);
  const VectorProgram p = c.Compile(pool);
  EXPECT_EQ(p.opcode, kOpPool);
  ExpectVec(p.b, {1, 2, 3, 0}, "pool");
  EXPECT_EQ(p.followFlag, 1);
  const VectorProgram d = c.Compile(dist);
  EXPECT_EQ(d.opcode, kOpCenterDistRate);
  ExpectVec(d.a, {0, 0, 0, 0}, "near");
  ExpectVec(d.b, {1, 1, 1, 1}, "far");
  ExpectVec(d.c, {0.25f, 0, 0, 0}, "scales");
  // The dist node is not connected to anything. The vector comes from the pool compiled just
  // before it, so moving this Compile call ahead of the pool would change the result.
  ExpectVec(d.d, {1, 2, 3, 0}, "last pool");
  const VectorProgram k = c.Compile(corr);
  EXPECT_EQ(k.mode, 3u);
  ExpectVec(k.a, {0.5f, 0, 0, 0}, "correction");
  EXPECT_EQ(c.Compile(angle).mode, 2u);
  const VectorProgram r = c.Compile(recv);
  EXPECT_EQ(r.opcode, kOpReceive);
  ExpectVec(r.a, {1, 1, 1, 1}, "default vector");
  // The force is kept apart in b and a stays unscaled, unlike a constant, where the two are
  // multiplied into a.
  ExpectVec(r.b, {2, 2, 2, 2}, "force");
  EXPECT_EQ(r.receiveKey, ParamKey("hit"));
  EXPECT_EQ(r.optionBits, 1u);
  const VectorProgram l = c.Compile(line);
  ExpectVec(l.a, {1, 1, 1, 0}, "begin");
  ExpectVec(l.b, {2, 2, 2, 0}, "end");
  const VectorProgram g = c.Compile(drag);
  ExpectVec(g.a, {0.5f, 1, 0, 0}, "drag");
  EXPECT_EQ(g.mode, 2u);
  const VectorProgram ls = c.Compile(lonelyScroll);
  // Without an input the follow vector and flag are zero, even though a followed scroll and a pool
  // were compiled earlier with the same builder.
  EXPECT_EQ(ls.followFlag, 0);
  ExpectVec(ls.b, {0, 0, 0, 0}, "no input");
}

TEST(VectorProgram, UnsupportedClassesGiveOpcodeZero) {
  VfxWriter w;
  const auto sub = w.AddNode("FxSubtractionVectorNode");
  const auto osc = w.AddNode("FxOscillateVectorNode");
  const auto emit = w.AddNode("FxIntervalProbabilityEmitNode");
  w.Connect(osc, sub, 0);
  Compiler c(w);
  const VectorProgram p = c.Compile(sub);
  // An unsupported class still produces a program with a valid index, so nodes that refer to it
  // keep a usable input.
  EXPECT_EQ(p.opcode, kOpUnsupported);
  EXPECT_EQ(p.inputA, -1);  // no inputs are followed
  EXPECT_EQ(c.Compile(emit).opcode, kOpUnsupported);
  // Names are recorded in compile order. The oscillate node connected to the first one is absent,
  // which confirms that its input was never visited.
  EXPECT_EQ(c.def().unsupported, (std::vector<std::string>{"FxSubtractionVectorNode", "FxIntervalProbabilityEmitNode"}));
}

}  // namespace
}  // namespace hv::vfx
