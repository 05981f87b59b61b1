/*
 * Builds small effect files in memory with a Zelk2Writer, reads them back through ReadLensFlare,
 * and evaluates the radial fields and angle graphs on their own at chosen points. The helpers add
 * one entity apiece, and the addresses passed to them tie the graph together: root to shapes,
 * shape to material, field and graph. Reading goes through Read, which uses one fixed path. The
 * evaluation tests fill their structs by hand, so they depend on neither the writer nor the
 * reader.
 */
#include "formats/effect/lens_flare.h"

#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/formats/zelk2_writer.h"

namespace hv::vfx {
namespace {

using test::Zelk2LinkValue;
using test::Zelk2Writer;

// The address goes in the last of the four fields and the others stay zero. The reader has to find
// the target by this number, so it must equal the address given to AddEntity.
Zelk2LinkValue To(std::uint64_t address) { return {0, 0, 0, address}; }

// The type code is passed separately from T and nothing here ties the two together. The calls in
// these tests pair 5 with uint32, 8 with float and 10 with uint8.
template <class T>
test::Zelk2Property One(Zelk2Writer& w, const char* name, std::uint8_t type, T value) {
  return w.Values<T>(name, type, {value});
}

// A root at 0x100 with the given shape links, flags and values.
void AddRoot(Zelk2Writer& w, std::initializer_list<Zelk2LinkValue> shapes, std::uint32_t flags = 1) {
  // The whole property list is built before AddEntity is called, so no other writer call comes
  // between getting the new entity and filling it.
  auto props = std::vector<test::Zelk2Property>{
      One<std::uint32_t>(w, "flags", 5, flags), One<float>(w, "exposureBlend", 8, 0.75f),
      One<std::uint8_t>(w, "needCollisionCheck", 10, 1), w.Links("shapes", shapes)};
  w.AddEntity("QuonLensFlareRoot", 0x100).staticProperties = std::move(props);
}

void AddMaterial(Zelk2Writer& w, std::uint64_t address, const char* texture) {
  auto props = std::vector<test::Zelk2Property>{w.Strings("texture", {texture}, 12)};
  w.AddEntity("QuonLensFlareMaterial", address).staticProperties = std::move(props);
}

// A shape with flags 1 and a material link; `extra` properties added.
void AddShape(Zelk2Writer& w, std::uint64_t address, std::uint64_t material,
              std::vector<test::Zelk2Property> extra = {}, const char* className = "QuonLensFlareShape",
              std::uint32_t flags = 1) {
  // Flags and material come first and `extra` is appended, so a test lists just what it cares
  // about. Passing another className or flags value spoils exactly one condition of an otherwise
  // good shape.
  std::vector<test::Zelk2Property> props = {One<std::uint32_t>(w, "flags", 5, flags),
                                            w.Links("material", {To(material)})};
  for (auto& p : extra) props.push_back(std::move(p));
  w.AddEntity(className, address).staticProperties = std::move(props);
}

// The path given here is what the reader stores as the flare's name.
bool Read(const Zelk2Writer& w, LensFlareData& out) {
  return ReadLensFlare(w.Write().bytes, "/Assets/fx/flare.zelk2", out);
}

TEST(LensFlare, ReadsRootShapesFieldsAndGraphs) {
  Zelk2Writer w;
  AddRoot(w, {To(0x200)});
  AddMaterial(w, 0x300, "/Assets/fx/ghost.ftex");
  AddShape(w, 0x200, 0x300,
           {One<float>(w, "width", 8, 2.0f), w.Vectors("baseColor", {{0.5f, 0.25f, 1.0f, 0.75f}}),
            One<std::uint32_t>(w, "offsetType", 5, 0), One<float>(w, "offsetScale", 8, -1.5f),
            One<std::uint8_t>(w, "alphaFieldPickSunPositionFlag", 10, 1),
            One<float>(w, "shieldFadeInTime", 8, 0.5f), One<std::uint32_t>(w, "distanceScaling", 5, 2),
            w.Links("scaleFieldX", {To(0x400)}), w.Links("angleAlphaGraph", {To(0x500)})});
  {
    auto props = std::vector<test::Zelk2Property>{
        One<std::uint32_t>(w, "shapeType", 5, 1), One<std::uint32_t>(w, "interpType", 5, 2),
        One<float>(w, "innerScale", 8, 0.1f), One<float>(w, "outerValue", 8, 0.0f)};
    // Sets the inner scale and outer value but neither centre property, so the checks below can
    // tell written values from defaults.
    w.AddEntity("QuonLensFlareRadialField", 0x400).staticProperties = std::move(props);
  }
  {
    // Writes two of the eleven points. The digits in the names give the position: value0_3 is
    // point 3 and value1_0 is point 10.
    auto props = std::vector<test::Zelk2Property>{One<float>(w, "value0_3", 8, 0.25f),
                                                  One<float>(w, "value1_0", 8, 0.0f)};
    w.AddEntity("QuonLensFlareAngleGraph", 0x500).staticProperties = std::move(props);
  }

  LensFlareData out;
  ASSERT_TRUE(Read(w, out));
  EXPECT_EQ(out.name, "/Assets/fx/flare.zelk2");
  EXPECT_FLOAT_EQ(out.exposureBlend, 0.75f);
  EXPECT_TRUE(out.needCollisionCheck);
  ASSERT_EQ(out.shapes.size(), 1u);
  const LensFlareShape& s = out.shapes[0];
  EXPECT_EQ(s.texture, "/Assets/fx/ghost.ftex");
  EXPECT_FLOAT_EQ(s.width, 2.0f);
  // No "height" was written, so this is the default of 1. The same holds for the fade-out time of
  // 0.2 and the limit distance of 100 below.
  EXPECT_FLOAT_EQ(s.height, 1.0f);
  EXPECT_EQ(s.baseColor, glm::vec4(0.5f, 0.25f, 1.0f, 0.75f));
  EXPECT_EQ(s.offsetType, 0u);
  EXPECT_FLOAT_EQ(s.offsetScale, -1.5f);
  EXPECT_FALSE(s.scaleFieldPickSunPositionFlag);
  EXPECT_TRUE(s.alphaFieldPickSunPositionFlag);
  EXPECT_FLOAT_EQ(s.shieldFadeOutTime, 0.2f);
  EXPECT_FLOAT_EQ(s.shieldFadeInTime, 0.5f);
  EXPECT_EQ(s.distanceScaling, 2u);
  EXPECT_FLOAT_EQ(s.limitDistance, 100.0f);

  EXPECT_TRUE(s.scaleFieldX.present);
  EXPECT_EQ(s.scaleFieldX.shapeType, 1u);
  EXPECT_EQ(s.scaleFieldX.interpType, 2u);
  EXPECT_FLOAT_EQ(s.scaleFieldX.innerScale, 0.1f);
  EXPECT_FLOAT_EQ(s.scaleFieldX.centerScale, 0.5f);
  EXPECT_FLOAT_EQ(s.scaleFieldX.centerValue, 1.0f);
  EXPECT_FLOAT_EQ(s.scaleFieldX.outerValue, 0.0f);
  // A field without a link keeps present false but still carries its default scales, so callers
  // have to test present and not the numbers.
  EXPECT_FALSE(s.scaleFieldY.present);
  EXPECT_FLOAT_EQ(s.scaleFieldY.centerScale, 0.5f);

  EXPECT_TRUE(s.angleAlphaGraph.present);
  // In a linked graph the points that were not written are 1. Without a link, as in the last check
  // of this test, they stay 0.
  const std::array<float, 11> points = {1, 1, 1, 0.25f, 1, 1, 1, 1, 1, 1, 0};
  EXPECT_EQ(s.angleAlphaGraph.points, points);
  EXPECT_FALSE(s.angleScaleGraphX.present);
  EXPECT_EQ(s.angleScaleGraphX.points, (std::array<float, 11>{}));
}

TEST(LensFlare, ShapesThatAreLeftOut) {
  Zelk2Writer w;
  // Five of the six links must be dropped without failing the read. The good shape comes last,
  // which shows that a bad link does not end the loop over the rest.
  AddRoot(w, {To(0x200), To(0x210), To(0x220), To(0x230), To(0x999), To(0x240)});
  // 0x999 names no entity.
  AddMaterial(w, 0x300, "tex.ftex");
  AddMaterial(w, 0x310, "");
  AddShape(w, 0x200, 0x300, {}, "QuonLensFlareShapeOld");       // other class
  AddShape(w, 0x210, 0x300, {}, "QuonLensFlareShape", 2);       // flags bit 0 clear
  AddShape(w, 0x220, 0x310);                                      // empty texture
  AddShape(w, 0x230, 0x777);                                      // material not found
  AddShape(w, 0x240, 0x300, {One<float>(w, "height", 8, 3.0f)});  // kept
  LensFlareData out;
  ASSERT_TRUE(Read(w, out));
  ASSERT_EQ(out.shapes.size(), 1u);
  // Only the shape at 0x240 has a height of 3, so this identifies which one survived.
  EXPECT_FLOAT_EQ(out.shapes[0].height, 3.0f);
  EXPECT_EQ(out.shapes[0].baseColor, glm::vec4(1.0f));  // white without a "baseColor"
}

TEST(LensFlare, RootFailures) {
  struct Case {
    const char* what;
    std::function<void(Zelk2Writer&)> build;
  };
  const Case cases[] = {
      {"flags bit 0 clear",
       [](Zelk2Writer& w) {
         // Flags of 2 leave bit 0 clear while shape and material are valid, so the root's flags
         // alone cause the failure.
         AddRoot(w, {To(0x200)}, 2);
         AddMaterial(w, 0x300, "tex.ftex");
         AddShape(w, 0x200, 0x300);
       }},
      {"no root",
       [](Zelk2Writer& w) {
         AddMaterial(w, 0x300, "tex.ftex");
         AddShape(w, 0x200, 0x300);
       }},
      {"every shape left out",
       [](Zelk2Writer& w) {
         AddRoot(w, {To(0x200)});
         AddMaterial(w, 0x300, "");
         AddShape(w, 0x200, 0x300);
       }},
      {"shapes are pointers, not links",
       [](Zelk2Writer& w) {
         // The address 0x200 does exist and its shape is valid. The kind of property is the one
         // thing wrong, so plain references must not be accepted in place of links.
         auto props = std::vector<test::Zelk2Property>{One<std::uint32_t>(w, "flags", 5, 1),
                                                       w.Refs("shapes", {0x200})};
         w.AddEntity("QuonLensFlareRoot", 0x100).staticProperties = std::move(props);
         AddMaterial(w, 0x300, "tex.ftex");
         AddShape(w, 0x200, 0x300);
       }},
  };
  for (const Case& c : cases) {
    Zelk2Writer w;
    c.build(w);
    LensFlareData out;
    // Three stale shapes go in beforehand. Finding the list empty afterwards proves that a failed
    // read of a well-formed file clears it.
    out.shapes.resize(3);
    EXPECT_FALSE(Read(w, out)) << c.what;
    EXPECT_TRUE(out.shapes.empty()) << c.what;
  }
  // Bytes that are not a readable file behave differently: the read fails before it touches the
  // output, so the old name survives.
  LensFlareData untouched;
  untouched.name = "kept";
  const std::uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  EXPECT_FALSE(ReadLensFlare(junk, "junk", untouched));
  EXPECT_EQ(untouched.name, "kept");
}

TEST(LensFlare, RadialFieldAtSamplePoints) {
  RadialField f;
  f.present = true;
  // Inner and centre share one scale, which leaves no ramp between them. The value jumps from
  // innerValue to centerValue at 0.2 and then runs to outerValue at 1.
  f.innerScale = 0.2f;
  f.centerScale = 0.2f;
  f.outerScale = 1.0f;
  f.innerValue = 4.0f;
  f.centerValue = 2.0f;
  f.outerValue = 10.0f;
  const float t = 0.125f;  // (0.3 - 0.2) / (1 - 0.2)
  struct Case {
    std::uint32_t interp;
    float want;
  };
  // With t = 0.125 the four curves give 3 (linear), about 2.304 (cosine), 2.125 (starts slowly)
  // and 3.875 (starts fast). They are far enough apart that swapped interpolation types would
  // fail.
  const Case cases[] = {
      {0, 2.0f + 8.0f * t},
      {1, 2.0f + 8.0f / 2.0f * (1.0f - std::cos(3.14159265f * t))},
      {2, 2.0f + 8.0f * t * t},
      {3, 2.0f + 8.0f * (1.0f - (1.0f - t) * (1.0f - t))},
  };
  for (const Case& c : cases) {
    f.interpType = c.interp;
    EXPECT_NEAR(EvalRadialField(f, 0.3f, 0.0f, 1.0f), c.want, 1e-5) << c.interp;
    // The square distance is the larger of |x| and |y|, here 0.3 as in the line above. A round
    // distance would be about 0.316 and miss the tolerance.
    EXPECT_NEAR(EvalRadialField(f, 0.1f, -0.3f, 1.0f), c.want, 1e-5) << "square distance " << c.interp;
  }
  f.interpType = 0;
  EXPECT_FLOAT_EQ(EvalRadialField(f, 0.1f, 0.0f, 1.0f), 4.0f);   // inside inner
  EXPECT_FLOAT_EQ(EvalRadialField(f, 0.2f, 0.0f, 1.0f), 2.0f);   // at the centre: t = 0 towards outer
  EXPECT_FLOAT_EQ(EvalRadialField(f, 1.0f, 0.0f, 1.0f), 10.0f);  // outer and beyond
  EXPECT_FLOAT_EQ(EvalRadialField(f, -5.0f, 0.0f, 1.0f), 10.0f);

  // The copy keeps linear interpolation and the outer value of 10. Running from 0 at distance 0 to
  // 1 at distance 1 makes the result equal to the distance itself.
  RadialField round = f;
  round.shapeType = 1;
  round.innerScale = 0.0f;
  round.centerScale = 1.0f;
  round.outerScale = 2.0f;
  round.innerValue = 0.0f;
  round.centerValue = 1.0f;
  // d = sqrt(0.3^2 + (0.2 * 2)^2) = 0.5.
  EXPECT_NEAR(EvalRadialField(round, 0.3f, 0.2f, 2.0f), 0.5f, 1e-6);
  // Centre and outer closer than 0.0001: past the centre gives outerValue.
  round.outerScale = 1.00005f;
  // Interpolating across the tiny gap would give t = 0.2 and a result near 2.8. The expected 10
  // shows that the ramp is skipped.
  EXPECT_FLOAT_EQ(EvalRadialField(round, 1.00001f, 0.0f, 1.0f), 10.0f);
  round.innerScale = 0.99995f;
  EXPECT_FLOAT_EQ(EvalRadialField(round, 0.99999f, 0.0f, 1.0f), 1.0f);  // centreValue, no division
  // A field whose present flag was never set evaluates to 1 wherever it is sampled.
  EXPECT_FLOAT_EQ(EvalRadialField(RadialField{}, 0.3f, 0.3f, 1.0f), 1.0f);
}

TEST(LensFlare, AngleGraphAtSamplePoints) {
  AngleGraph g;
  g.present = true;
  // Squares make neighbouring segments rise by different amounts (1, 3, 5 up to 19), so picking
  // the wrong segment shows in the result.
  for (int i = 0; i < 11; ++i) g.points[i] = static_cast<float>(i * i);
  struct Case {
    float x, want;
  };
  // x from 0 to 1 spans ten segments. For 0.95 the position is 9.5, halfway between 81 and 100,
  // which gives 90.5. Inputs outside the range take the nearest end point, and NaN takes the first
  // point, so it must never reach the index calculation.
  const Case cases[] = {{-1, 0}, {0, 0}, {0.05f, 0.5f}, {0.5f, 25}, {0.95f, 90.5f}, {1, 100}, {2, 100},
                        {NAN, 0}};
  for (const Case& c : cases) EXPECT_NEAR(EvalAngleGraph(g, c.x), c.want, 1e-4) << c.x;
  EXPECT_FLOAT_EQ(EvalAngleGraph(AngleGraph{}, 0.5f), 1.0f);
}

}  // namespace
}  // namespace hv::vfx
