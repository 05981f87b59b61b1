// Reading rig simulation (.sim) files: the body, shape, constraint, unit and
// wind graph, the parent and order rules, the defaults and every error.
#include "formats/sim/sim_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "formats/entity/zelk2.h"
#include "support/formats/log_capture.h"
#include "support/formats/sim_writer.h"

namespace hv::anim {
namespace {

using test::SimBodyProps;
using test::SimConstraintProps;
using test::SimWriter;

// The first member is the motion type: 0 is keyframed, 2 is dynamic.
constexpr SimBodyProps kKeyframed{0};
constexpr SimBodyProps kDynamic{2};

// A waist (keyframed) with a two-body tail hanging from it, a hit body and a
// wind control on the tail's tip.
struct Tail {
  SimWriter w;
  // Addresses handed out by the writer. Units refer to bodies and constraints by address, whereas
  // AddConstraint takes body indexes in the order of adding: waist 0, tail1 1, tail2 2, hitBody 3.
  std::uint64_t waist, tail1, tail2, hitBody, c1, c2;
  Tail() {
    waist = w.AddBody(kKeyframed);
    // A shape belongs to the body added just before it, so the order of these calls matters. tail2
    // and hitBody get none.
    w.AddShape(5, {0.1f, 0.2f, 0, 0});
    tail1 = w.AddBody(kDynamic);
    w.AddShape(0, {0.05f, 0, 0, 0});
    tail2 = w.AddBody(kDynamic);
    hitBody = w.AddBody(kKeyframed);
    SimConstraintProps limited;
    limited.limited = true;
    limited.limit = 45.0f;
    // The first index is the child (A) and the second its parent (B), so body 1 hangs from 0 and
    // body 2 from 1.
    c1 = w.AddConstraint(1, 0, limited);
    c2 = w.AddConstraint(2, 1, SimConstraintProps{});
    w.AddUnit("simRootBones", "waist", waist, "SKL_000_WAIST");
    w.AddUnit("simBones", "t1", tail1, "SKL_600_TAIL1", c1);
    w.AddUnit("simBones", "t2", tail2, "SKL_601_TAIL2", c2);
    // The list a unit is in matters: this one makes its body a hit body.
    w.AddUnit("simHitBones", "leg", hitBody, "SKL_030_LTHIGH");
    // The keyframed waist is named on purpose, to show that it is left out of the wind.
    w.AddWind({"SKL_601_TAIL2", "SKL_000_WAIST"}, 0.5f);
  }
};

bool Read(SimRig& rig, SimWriter& w, std::string* error = nullptr) {
  // The path given here becomes the rig's name and appears in its log line.
  const std::vector<std::uint8_t> bytes = w.Bytes();
  return ReadSimRig(rig, "/Assets/test.sim", bytes, error);
}

TEST(SimRigTest, ReadsTheBodyGraph) {
  Tail tail;
  tail.w.SetMoveAsWind(true);
  SimRig rig;
  test::LogCapture log;
  std::string error;
  ASSERT_TRUE(Read(rig, tail.w, &error)) << error;
  EXPECT_EQ(rig.name, "/Assets/test.sim");
  ASSERT_EQ(rig.bodies.size(), 4u);
  ASSERT_EQ(rig.constraints.size(), 2u);
  EXPECT_EQ(rig.bodies[0].boneName, "SKL_000_WAIST");
  EXPECT_FALSE(rig.bodies[0].dynamic);
  EXPECT_FALSE(rig.bodies[0].wind);  // keyframed bodies never take wind
  EXPECT_EQ(rig.bodies[0].shapeType, 5);
  EXPECT_FLOAT_EQ(rig.bodies[0].shapeSize.y, 0.2f);
  EXPECT_EQ(rig.bodies[1].shapeType, 0);
  EXPECT_FLOAT_EQ(rig.bodies[1].shapeSize.x, 0.05f);
  EXPECT_EQ(rig.bodies[2].shapeSize, glm::vec3(0.0f));  // no shape: the defaults
  EXPECT_TRUE(rig.bodies[2].wind);
  EXPECT_TRUE(rig.bodies[3].hit);
  // Parents and constraints are indexes into rig.bodies and rig.constraints, not file addresses.
  EXPECT_EQ(rig.bodies[1].parent, 0);
  EXPECT_EQ(rig.bodies[1].constraint, 0);
  EXPECT_EQ(rig.bodies[2].parent, 1);
  EXPECT_EQ(rig.bodies[2].constraint, 1);
  // Holds only dynamic bodies that have a parent, with each parent before its children, so the
  // chain can be worked through from the root outwards.
  EXPECT_EQ(rig.order, (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(rig.keyframedHit, (std::vector<std::int32_t>{3}));
  EXPECT_FLOAT_EQ(rig.windCoefficient, 0.5f);
  EXPECT_TRUE(rig.convertMoveToWind);
  EXPECT_TRUE(rig.constraints[0].limited);
  EXPECT_FLOAT_EQ(rig.constraints[0].limit, 45.0f);
  EXPECT_EQ(rig.bodies[1].mass, 1.0f);
  EXPECT_EQ(rig.bodies[1].maxLinearSpeed, 100.0f);
  EXPECT_EQ(rig.bodies[1].maxAngularSpeed, 180.0f);
  // The text is compared whole, so a change of wording or number format breaks this test. It
  // counts one wind body although two bones were listed, because the waist doesn't qualify.
  EXPECT_EQ(log.Lines("info"),
            (std::vector<std::string>{"sim: /Assets/test.sim 4 bodies (4 units, 2 dynamic, 1 keyframed hit, 1 wind x "
                                      "0.5), 2 constraints (limits up to 180 degrees), motion as wind"}));
}

TEST(SimRigTest, EachErrorHasItsText) {
  SimRig rig;
  std::string error;
  const std::vector<std::uint8_t> junk(64, 0x5A);
  EXPECT_FALSE(ReadSimRig(rig, "junk.sim", junk, &error));
  EXPECT_EQ(error, "not a zelk2 file");

  // Each of the next two files lacks one of the two required entities; both cases share one error
  // text.
  SimWriter noRoot;
  noRoot.AddBody(kDynamic);
  noRoot.writeRoot = false;
  EXPECT_FALSE(Read(rig, noRoot, &error));
  EXPECT_EQ(error, "no SimOnPhysics or PhObjectDesc");
  SimWriter noDescription;
  noDescription.writeDescription = false;
  EXPECT_FALSE(Read(rig, noDescription, &error));
  EXPECT_EQ(error, "no SimOnPhysics or PhObjectDesc");

  SimWriter onlyShapes;
  onlyShapes.AddShape(5, {0.1f, 0.1f, 0, 0});
  // An entry of an unknown kind in the body list must not count as a body.
  onlyShapes.AddBodyListEntry("PhSomethingElse");
  EXPECT_FALSE(Read(rig, onlyShapes, &error));
  EXPECT_EQ(error, "no rigid bodies");

  // Dynamic bodies without a parent: the summary line, then the error.
  SimWriter loose;
  // With no constraint at all, the body can't get a parent. The failure is found only after the
  // bodies have been read, which is why the summary line is still logged.
  const std::uint64_t a = loose.AddBody(kDynamic);
  loose.AddUnit("simBones", "a", a, "SKL_A");
  test::LogCapture log;
  EXPECT_FALSE(Read(rig, loose, &error));
  EXPECT_EQ(error, "no dynamic body with a parent");
  EXPECT_EQ(log.LinesStartingWith("sim: ").size(), 1u);
  EXPECT_FALSE(ReadSimRig(rig, "junk.sim", junk));  // no error string: no crash
}

TEST(SimRigTest, ShapesBeforeTheFirstBodyOrSecondShapesAreIgnored) {
  SimWriter w;
  w.AddShape(2, {9, 9, 9, 0});  // before any body
  w.AddBody(kKeyframed);
  w.AddShape(5, {0.1f, 0.3f, 0, 0});
  w.AddShape(2, {7, 7, 7, 0});  // a second shape of the same body
  SimRig rig;
  // The result is not checked, because a rig without a dynamic body under a parent is refused. The
  // bodies read before that stay in the rig, and they are what this test looks at.
  Read(rig, w);
  ASSERT_EQ(rig.bodies.size(), 1u);
  EXPECT_EQ(rig.bodies[0].shapeType, 5);
  EXPECT_FLOAT_EQ(rig.bodies[0].shapeSize.y, 0.3f);
}

TEST(SimRigTest, AnEmptyBoneNameTakesTheMapKey) {
  Tail tail;
  // Tail already adds four bodies, so this one has index 4.
  const std::uint64_t extra = tail.w.AddBody(kKeyframed);
  tail.w.AddUnit("simTransBones", "SKL_KEY", extra, "");
  SimRig rig;
  ASSERT_TRUE(Read(rig, tail.w));
  EXPECT_EQ(rig.bodies[4].boneName, "SKL_KEY");
}

TEST(SimRigTest, ParentRules) {
  // 0 keyframed; 1 dynamic under 0; 2 dynamic named only as a parent (B);
  // 3 dynamic under 2, which has no parent; 4 and 5 each other's parent.
  SimWriter w;
  std::uint64_t b[6];
  b[0] = w.AddBody(kKeyframed);
  for (int i = 1; i < 6; ++i) b[i] = w.AddBody(kDynamic);
  // Constraints are numbered from 0 in the order of these calls, so the self-parent one is 5 and
  // the missing one 6.
  w.AddConstraint(1, 0, {});
  w.AddConstraint(0, 2, {});  // 2 only as B; 0 is keyframed and takes no parent
  w.AddConstraint(3, 2, {});
  w.AddConstraint(4, 5, {});
  w.AddConstraint(5, 4, {});
  w.AddConstraint(1, 1, {});  // a body is not its own parent
  // The entry keeps its place and still gives body 2 its parent, although its entity is not in the
  // file; its reference vectors take their defaults.
  w.AddMissingConstraint(2, 0);
  // These units name no constraint, so the parents come from the constraint list alone.
  for (int i = 0; i < 6; ++i) w.AddUnit("simBones", "k" + std::to_string(i), b[i], "B" + std::to_string(i));
  SimRig rig;
  ASSERT_TRUE(Read(rig, w));
  EXPECT_EQ(rig.bodies[0].parent, -1);
  EXPECT_EQ(rig.bodies[1].parent, 0);
  EXPECT_EQ(rig.bodies[2].parent, 0);  // from the constraint whose entity is missing
  EXPECT_EQ(rig.bodies[2].constraint, 6);
  EXPECT_EQ(rig.constraints[6].refA, glm::vec3(0.0f, -1.0f, 0.0f));
  // Bodies in a loop keep their parent fields, so a walk up the parents must not assume that it
  // ends; `order` is what leaves them out.
  EXPECT_EQ(rig.bodies[4].parent, 5);
  EXPECT_EQ(rig.bodies[5].parent, 4);
  // 1 and 2 hang from 0, 3 from 2; the loop of 4 and 5 has no depth.
  EXPECT_EQ(rig.order, (std::vector<std::int32_t>{1, 2, 3}));
}

TEST(SimRigTest, ALoopOfParentsEndsTheReaderWithoutOrder) {
  SimWriter w;
  const std::uint64_t a = w.AddBody(kDynamic), b = w.AddBody(kDynamic);
  w.AddConstraint(0, 1, {});
  w.AddConstraint(1, 0, {});
  w.AddUnit("simBones", "a", a, "A");
  w.AddUnit("simBones", "b", b, "B");
  SimRig rig;
  std::string error;
  // Both bodies have a parent, but neither can be placed after it, so `order` stays empty and the
  // error is the same as for no parent at all.
  EXPECT_FALSE(Read(rig, w, &error));
  EXPECT_EQ(error, "no dynamic body with a parent");
}

TEST(SimRigTest, AUnitsConstraintPicksTheJoint) {
  SimWriter w;
  // The declarations run from left to right, so k0, k1 and d have the indexes 0, 1 and 2.
  const std::uint64_t k0 = w.AddBody(kKeyframed), k1 = w.AddBody(kKeyframed), d = w.AddBody(kDynamic);
  w.AddConstraint(2, 0, {});
  // Both constraints have body 2 as the child. The unit below names this one, which decides
  // between parent 0 and parent 1.
  const std::uint64_t second = w.AddConstraint(2, 1, {});
  w.AddUnit("simRootBones", "k0", k0, "K0");
  w.AddUnit("simRootBones", "k1", k1, "K1");
  w.AddUnit("simBones", "d", d, "D", second);
  SimRig rig;
  ASSERT_TRUE(Read(rig, w));
  EXPECT_EQ(rig.bodies[2].parent, 1);
  EXPECT_EQ(rig.bodies[2].constraint, 1);
}

TEST(SimRigTest, QuaternionsAreNormalisedAndZeroReadsAsIdentity) {
  SimWriter w;
  SimBodyProps zero = kKeyframed;
  // A quaternion of length zero can't be normalised, so it has to be caught before the division.
  zero.rotation = {0, 0, 0, 0};
  SimBodyProps scaled = kKeyframed;
  scaled.rotation = {0, 0, 2, 0};
  SimBodyProps missing = kKeyframed;
  missing.writeRotation = false;
  w.AddBody(zero);
  w.AddBody(scaled);
  w.AddBody(missing);
  SimRig rig;
  Read(rig, w);
  ASSERT_EQ(rig.bodies.size(), 3u);
  EXPECT_EQ(rig.bodies[0].defaultRotation, glm::quat(1, 0, 0, 0));
  // The file order is x, y, z, w, while the glm constructor takes w first. So {0, 0, 2, 0} is
  // divided by its length 2 and becomes w 0, z 1.
  EXPECT_EQ(rig.bodies[1].defaultRotation, glm::quat(0, 0, 0, 1));
  EXPECT_EQ(rig.bodies[2].defaultRotation, glm::quat(1, 0, 0, 0));
}

TEST(SimRigTest, IntegerPropertiesFromFloatsAreTruncatedAndSaturated) {
  // "motionType" and "collisionId" as float elements: 2.7 is 2 (dynamic),
  // NaN is 0, a huge value saturates.
  SimWriter w;
  const std::uint64_t k = w.AddBody(kKeyframed);
  const std::uint64_t d = w.AddBody(kKeyframed);
  const std::uint64_t n = w.AddBody(kKeyframed);
  // 2.7 tells truncation from rounding, which would give 3. 1e20 is far above the int range, where
  // a plain cast is undefined, as it is for NaN.
  for (auto [address, motion, id] : {std::tuple{d, 2.7f, 1e20f},
                                     std::tuple{n, std::numeric_limits<float>::quiet_NaN(),
                                                std::numeric_limits<float>::quiet_NaN()}}) {
    auto& props = w.Entity(address).staticProperties;
    // Relies on the writer putting motionType first among the static properties. The integer has
    // to go, so that the float is the only motionType left.
    props.erase(props.begin());  // the integer motionType
    props.push_back(w.zelk2.Values<float>("motionType", zelk2::kF32, {motion}));
    props.push_back(w.zelk2.Values<float>("collisionId", zelk2::kF32, {id}));
  }
  // Only d gets a constraint; the one dynamic body with a parent is enough for the read to
  // succeed.
  w.AddConstraint(1, 0, {});
  w.AddUnit("simRootBones", "k", k, "K");
  w.AddUnit("simBones", "d", d, "D");
  w.AddUnit("simBones", "n", n, "N");
  SimRig rig;
  ASSERT_TRUE(Read(rig, w));
  EXPECT_TRUE(rig.bodies[1].dynamic);
  EXPECT_EQ(rig.bodies[1].collisionId, std::numeric_limits<int>::max());
  EXPECT_FALSE(rig.bodies[2].dynamic);
  EXPECT_EQ(rig.bodies[2].collisionId, 0);
}

// Puts a property on an entity in place of one of the same name.
void Replace(SimWriter& w, std::uint64_t address, test::Zelk2Property p) {
  auto& props = w.Entity(address).staticProperties;
  // The lambda reads `p` by reference, so `p` may be moved into the list only after the erase is
  // done.
  std::erase_if(props, [&](const test::Zelk2Property& q) { return q.nameCode == p.nameCode; });
  props.push_back(std::move(p));
}

TEST(SimRigTest, NaNAndInfiniteNumbersReadAsTheirDefaults) {
  for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()}) {
    SimWriter w;
    const std::uint64_t key = w.AddBody(kKeyframed);
    const std::uint64_t tip = w.AddBody(kDynamic);
    // Added right after the tip, so it is the tip's shape and its size shows up in bodies[1].
    const std::uint64_t shape = w.AddShape(0, {0.05f, 0, 0, 0});
    for (const char* name : {"mass", "linearVelocityDamp", "angularVelocityDamp", "maxLinearVelocity",
                             "maxAngularVelocity", "permittedDepth"})
      Replace(w, tip, w.zelk2.Values<float>(name, zelk2::kF32, {bad}));
    Replace(w, tip, w.zelk2.Vectors("defaultPosition", {{0, bad, 0, 0}}, zelk2::kVec4));
    Replace(w, tip, w.zelk2.Vectors("defaultRotation", {{0, 0, bad, 1}}, zelk2::kQuat));
    Replace(w, shape, w.zelk2.Vectors("size", {{bad, 0, 0, 0}}, zelk2::kVec4));
    SimConstraintProps limited;
    // The joint is marked as limited, so that the bad limit is a value the file really claims to
    // use.
    limited.limited = true;
    const std::uint64_t joint = w.AddConstraint(1, 0, limited);
    Replace(w, joint, w.zelk2.Values<float>("limit", zelk2::kF32, {bad}));
    w.AddUnit("simRootBones", "k", key, "K");
    w.AddUnit("simBones", "t", tip, "T", joint);
    w.AddWind({"T"}, bad);
    SimRig rig;
    std::string error;
    ASSERT_TRUE(Read(rig, w, &error)) << error;
    const SimBody& b = rig.bodies[1];
    // The fallback differs by property: 1 for the mass and the wind coefficient, 100 and 180 for
    // the speeds, 0 for damping, depth and limit. A general "bad number becomes zero" would be
    // wrong.
    EXPECT_EQ(b.mass, 1.0f) << bad;
    EXPECT_EQ(b.linearDamping, 0.0f) << bad;
    EXPECT_EQ(b.angularDamping, 0.0f) << bad;
    EXPECT_EQ(b.maxLinearSpeed, 100.0f) << bad;
    EXPECT_EQ(b.maxAngularSpeed, 180.0f) << bad;
    EXPECT_EQ(b.permittedDepth, 0.0f) << bad;
    EXPECT_EQ(b.defaultPosition, glm::vec3(0.0f)) << bad;
    EXPECT_EQ(b.defaultRotation, glm::quat(1, 0, 0, 0)) << bad;
    EXPECT_EQ(b.shapeSize, glm::vec3(0.0f)) << bad;
    EXPECT_EQ(rig.constraints[0].limit, 0.0f) << bad;
    EXPECT_EQ(rig.windCoefficient, 1.0f) << bad;
  }
}

TEST(SimRigTest, ASecondReadStartsFromEmpty) {
  Tail tail;
  SimRig rig;
  ASSERT_TRUE(Read(rig, tail.w));
  SimWriter small;
  small.AddBody(kKeyframed);
  // This read fails because the rig has no dynamic body, yet nothing of the tail is left: the rig
  // is emptied even when the new file is refused.
  EXPECT_FALSE(Read(rig, small));
  EXPECT_EQ(rig.bodies.size(), 1u);
  EXPECT_TRUE(rig.constraints.empty());
  // Tail had set 0.5, so 1 shows that the coefficient went back to its default.
  EXPECT_FLOAT_EQ(rig.windCoefficient, 1.0f);
}

TEST(SimRigTest, TheSwitchIsOffOnlyForItsThreeWords) {
  struct Case {
    const char* value;
    bool on;
  };
  // The comparison is exact: "OFF" differs by case and "0 " by a trailing space, so both leave the
  // switch on, as do null and the empty string.
  const Case cases[] = {{nullptr, true}, {"0", false}, {"false", false}, {"off", false}, {"OFF", true},
                        {"no", true},    {"", true},   {"1", true},      {"0 ", true}};
  // The message swaps null for a text, since a null char pointer must not be streamed.
  for (const Case& c : cases) EXPECT_EQ(ParseSimEnabled(c.value), c.on) << (c.value ? c.value : "(unset)");
}

}  // namespace
}  // namespace hv::anim
