/*
 * Tests reading FRDV tables and evaluating the help bones they describe. The files come from
 * WriteFrdv and are partly damaged by hand. For evaluation, Arrays holds a small set of bones,
 * Entry fills in a plain table entry, and Run passes both through HelpBones, which writes the
 * target's rotation and position back into the arrays. The expected values are worked out
 * separately with glm.
 */
#include "formats/anim/help_bones.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/anim/file_writers.h"

namespace {

using hv::anim::HelpBones;
using hv::test::anim::HelpBoneSpec;
using hv::test::anim::WriteFrdv;

void ExpectNear(const glm::vec3& a, const glm::vec3& b, float tolerance = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tolerance) << "x";
  EXPECT_NEAR(a.y, b.y, tolerance) << "y";
  EXPECT_NEAR(a.z, b.z, tolerance) << "z";
}

// q and -q are the same rotation, so the absolute value of the dot product is compared with 1.
// That value is the cosine of half the angle between them, so a tolerance of 1e-5 allows about
// half a degree.
void ExpectSameRotation(const glm::quat& a, const glm::quat& b, float tolerance = 1e-5f) {
  EXPECT_NEAR(std::fabs(glm::dot(a, b)), 1.0f, tolerance)
      << "(" << a.x << " " << a.y << " " << a.z << " " << a.w << ") vs (" << b.x << " " << b.y << " " << b.z << " "
      << b.w << ")";
}

// ---------------------------------------------------------------------------
// Reading

TEST(FrdvTable, ErrorsLeaveTheTableEmpty) {
  hv::FrdvTable t;
  std::string error;
  std::vector<std::uint8_t> full = WriteFrdv({HelpBoneSpec{2}});
  // One byte less than the 16 that come before the offset table.
  EXPECT_FALSE(t.Read(std::span(full).first(15), &error));
  EXPECT_EQ(error, "not an FRDV file");
  std::vector<std::uint8_t> wrong = full;
  wrong[3] = 'X';
  EXPECT_FALSE(t.Read(wrong, &error));
  EXPECT_EQ(error, "not an FRDV file");

  std::vector<std::uint8_t> ten(40, 0);
  std::memcpy(ten.data(), "FRDV", 4);
  // The entry count is at byte 8. Ten offsets of 4 bytes after the 16 byte header would need 56
  // bytes, and the file has 40.
  ten[8] = 10;
  // Fills the table first, so that the failed read after it has entries to clear.
  ASSERT_TRUE(t.Read(full));
  EXPECT_FALSE(t.Read(ten, &error));
  EXPECT_EQ(error, "10 entries do not fit in 40 bytes");
  EXPECT_TRUE(t.entries.empty());

  // An entry that starts within 127 bytes of the end.
  std::vector<std::uint8_t> cut = WriteFrdv({HelpBoneSpec{2}, HelpBoneSpec{7}});
  cut.resize(cut.size() - 1);
  std::uint32_t second;
  // The offset table starts at 16 with 4 bytes per entry, so entry 1 has its offset at 20.
  std::memcpy(&second, cut.data() + 20, 4);
  EXPECT_FALSE(t.Read(cut, &error));
  EXPECT_EQ(error, fmt::format("entry 1 at {:#x} is out of the file", second));
  EXPECT_TRUE(t.entries.empty());

  // An empty table is valid; the error text is optional.
  EXPECT_TRUE(t.Read(WriteFrdv({})));
  // A failing read without an error string must not try to write one.
  EXPECT_FALSE(t.Read(ten));
}

TEST(FrdvTable, ReadsEveryField) {
  HelpBoneSpec s;
  s.kind = 12;
  s.target = 5;
  s.driver = 3;
  s.parent = 2;
  s.reference = -1;
  s.weight = 0.5f;
  s.minimum = -10;
  s.maximum = 20;
  s.axis = 1;
  s.secondScale = 3;
  s.secondMinimum = -1;
  s.secondMaximum = 2;
  s.secondAxis = 2;
  s.a = {1, 2, 3};
  s.b = {4, 5, 6};
  hv::FrdvTable t;
  // The two further entries are there for the count: of the kinds 12, 99 and 1 only 99 is
  // unsupported.
  ASSERT_TRUE(t.Read(WriteFrdv({s, HelpBoneSpec{99}, HelpBoneSpec{1}})));
  ASSERT_EQ(t.entries.size(), 3u);
  const hv::anim::HelpBoneEntry& e = t.entries[0];
  EXPECT_EQ(e.kind, 12);
  EXPECT_EQ(e.target, 5);
  EXPECT_EQ(e.driver, 3);
  EXPECT_EQ(e.parent, 2);
  EXPECT_EQ(e.reference, -1);
  EXPECT_EQ(e.weight, 0.5f);
  EXPECT_EQ(e.minimum, -10.0f);
  EXPECT_EQ(e.maximum, 20.0f);
  EXPECT_EQ(e.axis, 1u);
  EXPECT_EQ(e.secondScale, 3.0f);
  EXPECT_EQ(e.secondMinimum, -1.0f);
  EXPECT_EQ(e.secondMaximum, 2.0f);
  EXPECT_EQ(e.secondAxis, 2u);
  EXPECT_EQ(e.a, glm::vec3(1, 2, 3));
  EXPECT_EQ(e.b, glm::vec3(4, 5, 6));
  EXPECT_EQ(t.CountUnsupported(), 1u);
}

// ---------------------------------------------------------------------------
// Evaluation

// Bones: 0 parent, 1 driver, 2 target, 3 reference, 4 a second target.
struct Arrays {
  std::vector<glm::vec3> local{{0, 0, 0}, {0, 0, 0}, {0.5f, 1.0f, 0.25f}, {0, 0, 0}, {0, 2, 0}};
  std::vector<glm::quat> rotations;
  std::vector<glm::vec3> positions{{1, 2, 3}, {0, 0, 0}, {9, 9, 9}, {0, 0, 0}, {7, 7, 7}};
  Arrays() {
    // glm's constructor takes w first, so this is the identity.
    rotations.assign(5, glm::quat(1, 0, 0, 0));
    // The parent is turned, so that a result which leaves out the parent's rotation does not
    // match.
    rotations[0] = glm::angleAxis(0.3f, glm::vec3(0, 1, 0));
  }
  // Goes through the file format each time, so the reader is part of every evaluation tested this
  // way. The results are left in rotations and positions.
  void Run(const std::vector<HelpBoneSpec>& specs) {
    HelpBones h;
    ASSERT_TRUE(h.Read(WriteFrdv(specs)));
    h.Evaluate(local, rotations, positions);
  }
};

// Bone 1 drives bone 2, which hangs from bone 0. No reference bone is set, and tests that need
// limits, axes or a reference add them.
HelpBoneSpec Entry(std::uint16_t kind, float weight) {
  HelpBoneSpec s;
  s.kind = kind;
  s.target = 2;
  s.driver = 1;
  s.parent = 0;
  s.weight = weight;
  return s;
}

TEST(HelpBones, PartialRotationByWeight) {
  const glm::quat q = glm::angleAxis(1.2f, glm::normalize(glm::vec3(1, 2, 0)));
  for (float w : {0.0f, 0.25f, 1.0f}) {
    Arrays a;
    a.rotations[1] = q;
    const glm::quat parent = a.rotations[0];
    a.Run({Entry(2, w)});
    // A weight of 0 leaves the parent's rotation alone and 1 adds the driver's whole rotation. The
    // position does not depend on the weight.
    ExpectSameRotation(a.rotations[2], parent * glm::slerp(glm::quat(1, 0, 0, 0), q, w));
    ExpectNear(a.positions[2], glm::vec3(1, 2, 3) + parent * glm::vec3(0.5f, 1.0f, 0.25f));
  }
}

TEST(HelpBones, KindOneMovesTheTargetByTheDriversAngle) {
  // The driver's angle is 90 degrees about each of these axes, and the result must be the same:
  // only the size of the turn counts, not its direction.
  for (const glm::vec3 axis : {glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::normalize(glm::vec3(1, 1, 1))}) {
    Arrays a;
    a.rotations[1] = glm::angleAxis(glm::radians(90.0f), axis);
    HelpBoneSpec s = Entry(1, 1.0f);
    s.minimum = 0;
    s.maximum = 180;
    // Selects the component of the local translation that is replaced: 0 is x, 1 is y.
    s.axis = 1;
    a.Run({s});
    ExpectSameRotation(a.rotations[2], a.rotations[0]);  // the parent's rotation
    // The local y becomes 90 degrees x 0.1.
    ExpectNear(a.positions[2], glm::vec3(1, 2, 3) + a.rotations[0] * glm::vec3(0.5f, 9.0f, 0.25f), 1e-4f);
  }
  // The limits clamp, selector 3 leaves the translation alone.
  Arrays a;
  a.rotations[1] = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1));
  HelpBoneSpec s = Entry(1, 1.0f);
  s.minimum = 0;
  s.maximum = 30;
  s.axis = 0;
  a.Run({s});
  // 90 degrees is clamped to 30, and 30 x 0.1 = 3 replaces the local x of 0.5.
  ExpectNear(a.positions[2], glm::vec3(1, 2, 3) + a.rotations[0] * glm::vec3(3.0f, 1.0f, 0.25f), 1e-4f);
  Arrays none;
  none.rotations[1] = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1));
  s.axis = 3;
  none.Run({s});
  ExpectNear(none.positions[2], glm::vec3(1, 2, 3) + none.rotations[0] * glm::vec3(0.5f, 1.0f, 0.25f), 1e-4f);
}

TEST(HelpBones, TwistAboutTheAxis) {
  const glm::vec3 axisA(0, 1, 0);
  const glm::quat twist = glm::angleAxis(glm::radians(60.0f), axisA);
  const glm::quat swing = glm::angleAxis(glm::radians(30.0f), glm::vec3(1, 0, 0));
  for (float w : {1.0f, 0.5f, -0.5f}) {
    Arrays a;
    // The twist is applied first, then the swing. The entry has to recover the 60 degrees about A
    // and drop the 30 degrees of swing.
    a.rotations[1] = swing * twist;
    HelpBoneSpec s = Entry(7, w);
    s.a = axisA;
    a.Run({s});
    // The weight scales the angle: 0.5 gives 30 degrees and -0.5 turns 30 degrees the other way.
    const glm::quat part = glm::angleAxis(glm::radians(60.0f) * w, axisA);
    ExpectSameRotation(a.rotations[2], a.rotations[0] * part, 1e-5f);
  }
}

TEST(HelpBones, KindTwelveAlsoMovesAlongTheSecondAxis) {
  Arrays a;
  a.rotations[1] = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1));  // A = x turns to y
  HelpBoneSpec s = Entry(12, 1.0f);
  s.a = {1, 0, 0};
  s.b = {0, 1, 0};
  s.secondScale = 5;
  s.secondMinimum = -100;
  s.secondMaximum = 100;
  // Component 2 is z, so the local z of 0.25 becomes 1 x 5 x 0.1 = 0.5. The limits of -100 and 100
  // do not come into play.
  s.secondAxis = 2;
  a.Run({s});
  // dot(rotate(q, A), B) = 1, times 5, times 0.1.
  ExpectNear(a.positions[2], glm::vec3(1, 2, 3) + a.rotations[0] * glm::vec3(0.5f, 1.0f, 0.5f), 1e-4f);
}

TEST(HelpBones, SwingAngleAboutAPrincipalAxis) {
  // A = x swung 60 degrees towards B = y about z.
  const float theta = glm::radians(60.0f);
  Arrays eleven;
  eleven.rotations[1] = glm::angleAxis(theta, glm::vec3(0, 0, 1));
  HelpBoneSpec s = Entry(11, 0.5f);
  s.a = {1, 0, 0};
  s.b = {0, 1, 0};
  s.minimum = -180;
  s.maximum = 180;
  s.axis = 2;
  eleven.Run({s});
  // 60 degrees times the weight of 0.5 is a turn of 30 degrees about z, the axis that selector 2
  // names.
  ExpectSameRotation(eleven.rotations[2], eleven.rotations[0] * glm::angleAxis(theta * 0.5f, glm::vec3(0, 0, 1)), 1e-4f);

  // The limits are in degrees.
  Arrays limited;
  limited.rotations[1] = eleven.rotations[1];
  // The limit applies after the weight: 60 x 0.5 = 30 is cut to 10. Clamping first would give 10 x
  // 0.5 = 5.
  s.maximum = 10;
  limited.Run({s});
  ExpectSameRotation(limited.rotations[2], limited.rotations[0] * glm::angleAxis(glm::radians(10.0f), glm::vec3(0, 0, 1)),
                     1e-4f);

  // Kind 13 measures from the other side: here it turns by nothing.
  Arrays thirteen;
  thirteen.rotations[1] = eleven.rotations[1];
  s.kind = 13;
  // Undoes the limit of the previous case, so that a clamp cannot influence this one.
  s.maximum = 180;
  thirteen.Run({s});
  ExpectSameRotation(thirteen.rotations[2], thirteen.rotations[0], 1e-4f);
}

TEST(HelpBones, SkippedEntriesLeaveTheTargetUntouched) {
  struct Row {
    const char* name;
    HelpBoneSpec fixture;
  };
  // For kinds 11 and 13 a selector above 2 skips the whole entry. Kind 1 differs: with selector 3
  // it still places the target.
  HelpBoneSpec axis3 = Entry(11, 1.0f);
  axis3.axis = 3;
  HelpBoneSpec axis7 = Entry(13, 1.0f);
  axis7.axis = 7;
  HelpBoneSpec badTarget = Entry(2, 1.0f);
  // One past the last of the five bones.
  badTarget.target = 5;
  HelpBoneSpec badDriver = Entry(2, 1.0f);
  // A negative driver is out of range like one that is too large.
  badDriver.driver = -2;
  HelpBoneSpec badReference = Entry(2, 1.0f);
  // A reference may be absent, which is -1, but one that is given has to exist.
  badReference.reference = 9;
  HelpBoneSpec unknownKind = Entry(3, 1.0f);
  for (const Row& r : {Row{"kind 11, selector 3", axis3}, Row{"kind 13, selector 7", axis7},
                       Row{"target", badTarget}, Row{"driver", badDriver}, Row{"reference", badReference},
                       Row{"kind 3", unknownKind}}) {
    Arrays a;
    // The driver is turned, so an entry that ran by mistake would change the target.
    a.rotations[1] = glm::angleAxis(1.0f, glm::vec3(1, 0, 0));
    a.Run({r.fixture});
    // Compared exactly, since an untouched value has been through no arithmetic.
    EXPECT_EQ(a.rotations[2], glm::quat(1, 0, 0, 0)) << r.name;
    EXPECT_EQ(a.positions[2], glm::vec3(9, 9, 9)) << r.name;
  }
}

TEST(HelpBones, ReferenceBoneMakesTheDriverRelative) {
  const glm::quat driver = glm::angleAxis(0.9f, glm::vec3(0, 0, 1));
  const glm::quat reference = glm::angleAxis(0.4f, glm::vec3(0, 0, 1));
  Arrays without;
  without.rotations[1] = driver;
  without.rotations[3] = reference;
  without.Run({Entry(2, 1.0f)});  // reference -1 (0xFFFF): the driver as it is
  ExpectSameRotation(without.rotations[2], without.rotations[0] * driver);

  Arrays with;
  with.rotations[1] = driver;
  with.rotations[3] = reference;
  HelpBoneSpec s = Entry(2, 1.0f);
  s.reference = 3;
  with.Run({s});
  // Both turns are about z, so taking the reference out of the driver leaves 0.9 - 0.4 = 0.5.
  ExpectSameRotation(with.rotations[2], with.rotations[0] * glm::angleAxis(0.5f, glm::vec3(0, 0, 1)));
}

TEST(HelpBones, EntriesRunInTableOrder) {
  Arrays a;
  a.rotations[1] = glm::angleAxis(0.6f, glm::vec3(1, 0, 0));
  // With weight 0 the second target just follows its parent, which makes its expected rotation
  // that of bone 2.
  HelpBoneSpec second = Entry(2, 0.0f);
  second.target = 4;
  second.parent = 2;  // the first entry's target
  a.Run({Entry(2, 1.0f), second});
  const glm::vec3 first = glm::vec3(1, 2, 3) + a.rotations[0] * glm::vec3(0.5f, 1.0f, 0.25f);
  ExpectNear(a.positions[2], first);
  // Bone 4 is placed from the new position of bone 2. Were the entries run the other way round, it
  // would be placed from the old (9, 9, 9).
  ExpectNear(a.positions[4], first + a.rotations[2] * glm::vec3(0, 2, 0));
  ExpectSameRotation(a.rotations[4], a.rotations[2]);
}

TEST(HelpBones, ShortArraysBoundTheBones) {
  HelpBones h;
  ASSERT_TRUE(h.Read(WriteFrdv({Entry(2, 1.0f)})));
  // Only this array is too short; the other two have room for the target. An entry needs its bones
  // inside all the arrays, otherwise it is skipped.
  std::vector<glm::vec3> local(2);
  std::vector<glm::quat> rotations(5, glm::quat(1, 0, 0, 0));
  std::vector<glm::vec3> positions(5, glm::vec3(4.0f));
  h.Evaluate(local, rotations, positions);  // target 2 is outside the two local entries
  EXPECT_EQ(positions[2], glm::vec3(4.0f));
}

}  // namespace
