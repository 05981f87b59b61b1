/*
 * Checks rig files from reading to posing: WriteRig turns a spec into bytes, Rig::Read decodes
 * them, MapBones ties rig bones to skeleton bones, Sample or a test fills RigValues, and Evaluate
 * turns those into a Pose. Body and BodyRigSpec supply one small skeleton and a rig that lists the
 * same bones in another order, so unit bone numbers must go through RigBone while pose lookups use
 * Bone directly. The Posed fixture holds the state for evaluation tests and has to be filled
 * before Evaluate is called. Further tests cover the two-bone solver, the rotation built from
 * direction pairs, parent-relative values and blending.
 */
#include "formats/anim/rig.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/gtc/quaternion.hpp>

#include "support/alloc/alloc_counter.h"
#include "core/name_hash.h"
#include "core/math/quat_math.h"
#include "support/anim/file_writers.h"

namespace {

using namespace hv::test::anim;
using hv::anim::BoneMap;
using hv::anim::Pose;
using hv::anim::PoseBuilder;
using hv::anim::Rig;
using hv::anim::RigValues;
using hv::anim::Skeleton;

void ExpectNear(const glm::vec3& a, const glm::vec3& b, float tolerance = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tolerance) << "x";
  EXPECT_NEAR(a.y, b.y, tolerance) << "y";
  EXPECT_NEAR(a.z, b.z, tolerance) << "z";
}

// q and -q are the same rotation, hence the absolute value of the dot product. Both inputs must
// have unit length. The dot is the cosine of half the angle between them, so a tolerance of 1e-5
// still admits a difference of about 0.5 degrees.
void ExpectSameRotation(const glm::quat& a, const glm::quat& b, float tolerance = 1e-5f) {
  EXPECT_NEAR(std::fabs(glm::dot(a, b)), 1.0f, tolerance)
      << "(" << a.x << " " << a.y << " " << a.z << " " << a.w << ") vs (" << b.x << " " << b.y << " " << b.z << " "
      << b.w << ")";
}

// Slots store x, y, z, w, whereas the glm::quat constructor takes w first: identity is vec4(0, 0,
// 0, 1) but quat(1, 0, 0, 0).
glm::vec4 V(const glm::quat& q) { return glm::vec4(q.x, q.y, q.z, q.w); }

// The values index the arrays in Body and the pose arrays, so a new bone must be added at the same
// position in each of them.
enum Bone { kRoot, kHip, kKnee, kAnkle, kToe, kShoulder, kUpperArm, kForearm, kHand, kSpine, kHead, kBoneCount };

// Names, parents, offsets and codes are parallel arrays. With no rotation the offsets add up along
// the parents: the hip is at (0, 1, 0), the knee at the origin, the ankle at (0, -1, 0) and the
// shoulder at (0, 2, 0). Both leg segments are 1 long and the arm segments are 0.8 and 0.6, which
// decides what the solve tests can reach.
Skeleton Body() {
  Skeleton s;
  s.names = {"root", "hip", "knee", "ankle", "toe", "shoulder", "upperarm", "forearm", "hand", "spine", "head"};
  s.parents = {-1, kRoot, kHip, kKnee, kAnkle, kRoot, kShoulder, kUpperArm, kForearm, kRoot, kSpine};
  s.bindOffsets = {{0, 0, 0},   {0, 1, 0},    {0, -1, 0},     {0, -1, 0}, {0, 0, 0.2f}, {0, 2, 0},
                   {0.2f, 0, 0}, {0, -0.8f, 0}, {0, -0.6f, 0}, {0, 1.5f, 0}, {0, 0.5f, 0}};
  for (const std::string& n : s.names) s.codes.push_back(hv::HashName32(n));
  return s;
}

// Rig bone i stands for skeleton bone kRigOrder[i]: a different order than
// the skeleton's, to show that the bone map is used.
constexpr Bone kRigOrder[] = {kHead, kSpine, kHip, kKnee, kAnkle, kShoulder, kUpperArm, kForearm, kHand, kRoot, kToe};
// Inverse of kRigOrder: kHip gives 2 and kRoot gives 9. A bone that is not listed gives -1.
constexpr std::int16_t RigBone(Bone b) {
  for (std::int16_t i = 0; i < 11; ++i)
    if (kRigOrder[i] == b) return i;
  return -1;
}

RigSpec BodyRigSpec(std::vector<RigUnitSpec> units, std::uint32_t slots) {
  RigSpec fixture;
  fixture.name = "body";
  fixture.slotCount = slots;
  fixture.units = std::move(units);
  const Skeleton s = Body();
  // Rig bones are matched to the skeleton by name hash, not by position. The 0x100 offset makes
  // the kept number recognisable when it is read back.
  for (Bone b : kRigOrder) fixture.bones.push_back({0x100u + b, s.codes[b]});
  return fixture;
}

Rig ReadRig(const RigSpec& fixture) {
  Rig rig;
  std::string error;
  // EXPECT and not ASSERT, because the fatal form cannot be used in a function that returns a
  // value.
  EXPECT_TRUE(rig.Read(WriteRig(fixture), &error)) << error;
  return rig;
}

// ---------------------------------------------------------------------------
// Reading

TEST(Rig, HeaderErrors) {
  Rig rig;
  std::string error;
  // One byte short of the 32-byte header.
  EXPECT_FALSE(rig.Read(std::vector<std::uint8_t>(31, 0), &error));
  EXPECT_EQ(error, "not a rig file");
  std::vector<std::uint8_t> wrong = WriteRig(RigSpec{});
  // Flipping one bit of the first byte is enough to break the magic.
  wrong[0] ^= 1;
  EXPECT_FALSE(rig.Read(wrong, &error));
  EXPECT_EQ(error, "not a rig file");

  RigSpec tooMany;
  tooMany.unitCountOverride = 1025;
  EXPECT_FALSE(rig.Read(WriteRig(tooMany), &error));
  EXPECT_EQ(error, "bad unit count 1025");

  // Ten units claimed in a file that holds 32 + 4 x 10 bytes only in part.
  std::vector<std::uint8_t> shortFile = WriteRig(RigSpec{});
  shortFile.resize(48);
  const std::uint32_t ten = 10;
  // The unit count is at byte 12. Ten units need 32 + 4 x 10 = 72 bytes for the header and offset
  // table, and the file has 48, so the count is refused before the table is read.
  std::memcpy(shortFile.data() + 12, &ten, 4);
  EXPECT_FALSE(rig.Read(shortFile, &error));
  EXPECT_EQ(error, "bad unit count 10");
  // A failed read must not leave a rig that looks populated or usable.
  EXPECT_TRUE(rig.units.empty());
  EXPECT_FALSE(rig.usable);

  // The unit limit itself is fine.
  RigSpec most;
  most.slotCount = 1;
  most.units.assign(1024, RigBoneUnit(2, 0, 0));
  ASSERT_TRUE(rig.Read(WriteRig(most), &error)) << error;
  EXPECT_EQ(rig.units.size(), 1024u);
}

TEST(Rig, ReadsUnitsTablesAndParameters) {
  // The helper arguments are bones first, then slots. A chain is given as first bone, bone count,
  // first slot, slot count, so (1, 2, 11, 2) expands to bones 1 and 2 with slots 11 and 12. The
  // highest slot used is 12, which fits the count of 13.
  RigSpec fixture = BodyRigSpec({RigRoot(0, 1), RigBoneUnit(2, 1, 2), RigTwoBone(2, 3, 4, 3, 4, glm::vec3(1, 0, 0)),
                              RigBoneUnit(4, 0, 5), RigType7(9, 6, 7),
                              RigThreeBone(5, 6, 7, 8, 8, 9, 10, glm::vec3(0, 0, 1)), RigChain(1, 2, 11, 2)},
                             13);
  fixture.units[1].extra[0] = -3;
  fixture.units[1].extra[1] = 77;
  fixture.name = std::string(80, 'r');
  fixture.paramValueCount = 3;
  fixture.params = {{7, "weights_long_name", {1.0f, 2.0f, 3.0f}}, {8, "mask", {4.0f}}};
  const Rig rig = ReadRig(fixture);
  EXPECT_TRUE(rig.usable);
  // The name is cut to 64 characters.
  EXPECT_EQ(rig.name, std::string(64, 'r'));
  EXPECT_EQ(rig.slotCount, 13u);
  ASSERT_EQ(rig.units.size(), 7u);
  EXPECT_EQ(rig.units[0].slots, (std::vector<std::int32_t>{0, 1}));
  EXPECT_TRUE(rig.units[0].bones.empty());
  EXPECT_EQ(rig.units[1].bones, std::vector<std::int32_t>{1});
  EXPECT_EQ(rig.units[1].extra[0], -3);
  EXPECT_EQ(rig.units[1].extra[1], 77);
  EXPECT_EQ(rig.units[2].bones, (std::vector<std::int32_t>{2, 3}));
  EXPECT_EQ(rig.units[2].slots, (std::vector<std::int32_t>{3, 4}));
  // The end bone is kept apart from the bones list, since the solve aims it at the target without
  // a rotation slot of its own. Units without one report -1, as unit 0 shows.
  EXPECT_EQ(rig.units[2].endBone, 4);
  EXPECT_EQ(rig.units[2].referenceAxis, glm::vec3(1, 0, 0));
  EXPECT_EQ(rig.units[4].slots, (std::vector<std::int32_t>{6, 7}));
  EXPECT_EQ(rig.units[5].bones, (std::vector<std::int32_t>{5, 6, 7}));
  EXPECT_EQ(rig.units[5].slots, (std::vector<std::int32_t>{8, 9, 10}));
  EXPECT_EQ(rig.units[5].endBone, 8);
  EXPECT_EQ(rig.units[6].bones, (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(rig.units[6].slots, (std::vector<std::int32_t>{11, 12}));
  EXPECT_EQ(rig.units[0].endBone, -1);

  ASSERT_EQ(rig.bones.size(), 11u);
  EXPECT_EQ(rig.bones[0].kept, 0x100u + kHead);
  EXPECT_EQ(rig.bones[0].code, hv::HashName32("head"));
  ASSERT_EQ(rig.parameters.size(), 2u);
  EXPECT_EQ(rig.parameters[0].id, 7u);
  EXPECT_EQ(rig.parameters[0].name, "weights_long");  // cut at 12 characters
  EXPECT_EQ(rig.parameters[0].values, (std::vector<float>{1, 2, 3}));
  // Each parameter has as many values as the rig-wide count of 3, so a shorter list reads back
  // padded with zeros.
  EXPECT_EQ(rig.parameters[1].values, (std::vector<float>{4, 0, 0}));
}

// Being unusable is not a read error: each row must load, and the usable flag alone tells whether
// the rig may be evaluated. One bad unit is enough to clear it. A slot is valid from 0 up to the
// count minus 1, and the chain row fails because it needs slots 0 to 2 with a count of 2.
TEST(Rig, UsableOnlyWithSupportedUnitsAndSlotsInRange) {
  struct Row {
    const char* name;
    std::vector<RigUnitSpec> units;
    std::uint32_t slots;
    bool usable;
  };
  RigUnitSpec five;
  five.type = 5;
  const Row rows[] = {
      {"supported", {RigBoneUnit(2, 0, 0)}, 1, true},
      {"type 5", {RigBoneUnit(2, 0, 0), five}, 1, false},
      {"slot at the count", {RigBoneUnit(2, 0, 1)}, 1, false},
      {"negative slot", {RigBoneUnit(4, 0, -1)}, 1, false},
      {"chain past the count", {RigChain(0, 3, 0, 3)}, 2, false},
      {"slot count past 16 bits", {RigBoneUnit(2, 0, 0)}, 70000, false},
  };
  for (const Row& r : rows) {
    Rig rig;
    ASSERT_TRUE(rig.Read(WriteRig(BodyRigSpec(r.units, r.slots)))) << r.name;
    EXPECT_EQ(rig.usable, r.usable) << r.name;
  }
}

TEST(Rig, HugeChainsAreRefusedWithoutAllocatingThem) {
  RigSpec fixture;
  fixture.slotCount = 65536;
  // Fully expanded, each chain has 65535 bones and 65535 slots, so 1024 of them would make about
  // 134 million entries from a small file.
  fixture.units.assign(1024, RigChain(0, 65535, 0, 65535));
  Rig rig;
  ASSERT_TRUE(rig.Read(WriteRig(fixture)));
  EXPECT_FALSE(rig.usable);
  std::size_t entries = 0;
  for (const hv::anim::RigUnit& u : rig.units) entries += u.bones.size() + u.slots.size();
  // The budget is 1048576 entries for the whole rig, not for one unit. Eight full chains take
  // 1048560, so a ninth cannot fit.
  EXPECT_LE(entries, std::size_t{1} << 20);
  EXPECT_GT(entries, 0u);
}

TEST(Rig, MapBonesAndLookups) {
  Rig rig = ReadRig(BodyRigSpec({}, 0));
  const Skeleton s = Body();
  BoneMap map;
  // True means that each rig bone found its skeleton bone.
  EXPECT_TRUE(rig.MapBones(map, s));
  ASSERT_EQ(map.size(), 11u);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(map[i], kRigOrder[i]);
  EXPECT_EQ(hv::anim::MapBone(map, RigBone(kKnee)), kKnee);
  // Indexes outside the map give -1 as well, so callers can test for one value.
  EXPECT_EQ(hv::anim::MapBone(map, -1), -1);
  EXPECT_EQ(hv::anim::MapBone(map, 11), -1);

  Skeleton missing = Body();
  missing.codes[kToe] = 1;
  // A missing bone makes the result false but does not stop the mapping: its entry becomes -1 and
  // the others are still filled in.
  EXPECT_FALSE(rig.MapBones(map, missing));
  EXPECT_EQ(map[RigBone(kToe)], -1);
  EXPECT_EQ(map[RigBone(kHip)], kHip);
}

TEST(Rig, RotationInputsByUnitType) {
  RigSpec fixture;
  fixture.slotCount = 1;
  // Types are added in ascending order, so the unit index passed to IsRotationInput equals the
  // type.
  for (std::uint32_t type = 0; type <= 12; ++type) {
    RigUnitSpec u;
    u.type = type;
    fixture.units.push_back(u);
  }
  const Rig rig = ReadRig(fixture);
  // For inputs 0, 1, 2 of each type.
  const bool expected[13][3] = {
      {true, true, true},   {true, false, false}, {true, true, true},  {false, true, true}, {true, true, true},
      {true, false, false}, {false, true, true},  {true, false, false}, {true, false, true}, {true, false, false},
      {true, false, true},  {true, true, true},   {true, true, true}};
  for (int t = 0; t <= 12; ++t)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(rig.IsRotationInput(t, j), expected[t][j]) << "type " << t << " input " << j;
  // An index outside the unit list is answered with false.
  EXPECT_FALSE(rig.IsRotationInput(-1, 0));
  EXPECT_FALSE(rig.IsRotationInput(13, 0));
}

// ---------------------------------------------------------------------------
// Sampling

hv::anim::Gani MotionOf(std::uint32_t flags, std::vector<std::pair<std::uint16_t, std::vector<hv::DemoKey>>> tracks,
                        std::uint8_t kind = 3) {
  hv::anim::Gani g;
  g.frameCount = 20;
  g.flags = flags;
  hv::anim::GaniUnit unit;
  for (auto& [slot, keys] : tracks) {
    hv::anim::KeyTrack t;
    t.slot = slot;
    t.kind = kind;
    t.keys = std::move(keys);
    unit.tracks.push_back(std::move(t));
  }
  g.units.push_back(std::move(unit));
  return g;
}

TEST(Rig, SamplingWithoutTheRigDrivenFlag) {
  const Rig rig = ReadRig(BodyRigSpec({RigRoot(0, 1), RigTwoBone(2, 3, 4, 2, 3, glm::vec3(1, 0, 0))}, 5));
  // The motion has a key for slot 1, but without the rig-driven flag it must not reach the values.
  const hv::anim::Gani motion = MotionOf(0, {{1, {{0, glm::vec4(5.0f)}}}});
  RigValues values;
  values.parentRelative = true;
  // Stale contents of the wrong length: Sample has to replace them and shrink the list from 9 to
  // the rig's 5 slots.
  values.values.assign(9, glm::vec4(7.0f));
  // The result is false, yet the values are still filled with usable defaults: identity for
  // rotation slots and zero for the others, including slots that no unit names.
  EXPECT_FALSE(rig.Sample(motion, 3.0, values, false));
  EXPECT_FALSE(values.parentRelative);
  ASSERT_EQ(values.values.size(), 5u);
  EXPECT_EQ(values.values[0], glm::vec4(0, 0, 0, 1));  // root rotation
  EXPECT_EQ(values.values[1], glm::vec4(0.0f));        // root translation
  EXPECT_EQ(values.values[2], glm::vec4(0.0f));        // two-bone target
  EXPECT_EQ(values.values[3], glm::vec4(0, 0, 0, 1));  // pole rotation
  EXPECT_EQ(values.values[4], glm::vec4(0.0f));        // named by no unit
}

TEST(Rig, SamplingPutsSolveTargetsIntoTheRootFrame) {
  const Rig rig = ReadRig(BodyRigSpec({RigRoot(0, 1), RigTwoBone(2, 3, 4, 2, 3, glm::vec3(1, 0, 0)),
                                       RigThreeBone(5, 6, 7, 8, 4, 5, 6, glm::vec3(0, 0, 1))},
                                      7));
  const glm::quat rootTurn = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0));
  const hv::anim::Gani motion =
      MotionOf(hv::anim::kGaniRigDriven, {{0, {{0, V(rootTurn)}}},
                                          {1, {{0, glm::vec4(10, 0, 0, 0)}, {20, glm::vec4(20, 0, 0, 0)}}},
                                          {2, {{0, glm::vec4(11, 0, 3, 9)}}},
                                          {5, {{0, glm::vec4(10, 1, 0, 9)}}},
                                          {40, {{0, glm::vec4(1.0f)}}}},  // a slot the rig lacks
               4);
  RigValues values;
  // With 20 frames, 30 wraps to 10, halfway between x = 10 and x = 20, so the root is at x = 15.
  ASSERT_TRUE(rig.Sample(motion, 30.0, values, true));  // 30 wraps to 10
  ExpectSameRotation(rig.RootRotation(values), rootTurn);
  ExpectNear(rig.RootTranslation(values), glm::vec3(15, 0, 0));
  // conj(R) applied to (v - T), fourth float 0.
  ExpectNear(glm::vec3(values.values[2]), glm::inverse(rootTurn) * glm::vec3(-4, 0, 3));
  EXPECT_EQ(values.values[2].w, 0.0f);
  ExpectNear(glm::vec3(values.values[5]), glm::inverse(rootTurn) * glm::vec3(-5, 1, 0));
  EXPECT_EQ(values.values[5].w, 0.0f);
  // Without loop the time clamps to the last frame.
  ASSERT_TRUE(rig.Sample(motion, 30.0, values, false));
  ExpectNear(rig.RootTranslation(values), glm::vec3(20, 0, 0));
}

TEST(Rig, SamplingARigWithAnAbsurdSlotCountGivesNoValues) {
  // At 16 bytes a slot this count would ask for some 64 GiB, so Sample must check before sizing
  // the list. It reports failure and clears the old contents.
  const Rig rig = ReadRig(BodyRigSpec({RigBoneUnit(2, 0, 0)}, 0xFFFFFFFFu));
  EXPECT_FALSE(rig.usable);
  RigValues values;
  values.values.resize(3);
  EXPECT_FALSE(rig.Sample(MotionOf(1, {}), 0.0, values, false));
  EXPECT_TRUE(values.values.empty());
}

// ---------------------------------------------------------------------------
// Evaluation

struct Posed {
  Rig rig;
  Skeleton skeleton = Body();
  BoneMap map;
  RigValues values;
  Pose pose;
  PoseBuilder builder;

  Posed(std::vector<RigUnitSpec> units, std::uint32_t slots) : rig(ReadRig(BodyRigSpec(std::move(units), slots))) {
    rig.MapBones(map, skeleton);
    values.values.assign(slots, glm::vec4(0, 0, 0, 1));
  }
  void Evaluate() { rig.Evaluate(map, skeleton, values, pose, builder); }
  glm::vec3 At(Bone b) const { return pose.translations[b]; }
  glm::quat Rot(Bone b) const { return pose.rotations[b]; }
};

TEST(RigEvaluate, UnposedBonesFollowTheirParentsRigidly) {
  Posed p({RigBoneUnit(2, RigBone(kSpine), 0)}, 1);
  const glm::quat turn = glm::angleAxis(glm::radians(90.0f), glm::vec3(1, 0, 0));
  // Scaled by 3 so that an evaluation without normalising would give a wrong rotation and
  // stretched offsets.
  p.values.values[0] = V(turn) * 3.0f;  // slots are normalised
  p.Evaluate();
  ASSERT_EQ(p.pose.rotations.size(), std::size_t{kBoneCount});
  ExpectSameRotation(p.Rot(kSpine), turn);
  ExpectNear(p.At(kSpine), glm::vec3(0, 1.5f, 0));
  // The head is posed by no unit: its parent's translation plus the parent's
  // rotation applied to its bind offset, with the parent's rotation.
  ExpectNear(p.At(kHead), glm::vec3(0, 1.5f, 0) + turn * glm::vec3(0, 0.5f, 0));
  ExpectSameRotation(p.Rot(kHead), turn);
  // No unit poses the leg, so its offsets simply add up: 1 - 1 - 1 = -1 in y, and 0.2 in z from
  // the toe.
  ExpectNear(p.At(kToe), glm::vec3(0, -1.0f, 0.2f));
  ExpectSameRotation(p.Rot(kRoot), glm::quat(1, 0, 0, 0));
}

TEST(RigEvaluate, AbsoluteRelativeAndPlacedUnits) {
  const glm::quat a = glm::angleAxis(0.5f, glm::normalize(glm::vec3(1, 1, 0)));
  const glm::quat b = glm::angleAxis(-0.8f, glm::vec3(0, 0, 1));
  const glm::quat c = glm::angleAxis(1.1f, glm::vec3(0, 1, 0));
  Posed p({RigType7(RigBone(kRoot), 0, 1), RigBoneUnit(2, RigBone(kSpine), 2), RigBoneUnit(4, RigBone(kHead), 3),
           RigBoneUnit(4, RigBone(kShoulder), 4)},
          5);
  // The last two slots share a rotation, so the head and shoulder results differ through their
  // parents alone.
  p.values.values = {V(a), glm::vec4(1, 2, 3, 0), V(b), V(c), V(c)};
  p.Evaluate();
  // Type 7: rotation and translation as given.
  ExpectSameRotation(p.Rot(kRoot), a);
  ExpectNear(p.At(kRoot), glm::vec3(1, 2, 3));
  // Type 2: absolute rotation, translation from the parent.
  ExpectSameRotation(p.Rot(kSpine), b);
  ExpectNear(p.At(kSpine), glm::vec3(1, 2, 3) + a * glm::vec3(0, 1.5f, 0));
  // Type 4: relative to the parent.
  ExpectSameRotation(p.Rot(kHead), b * c);
  ExpectSameRotation(p.Rot(kShoulder), a * c);
  // A bone's place depends on its parent's rotation b, not on its own rotation b * c.
  ExpectNear(p.At(kHead), p.At(kSpine) + b * glm::vec3(0, 0.5f, 0));
}

TEST(RigEvaluate, ChainsSkipUnmappedBonesAndGoOn) {
  // A chain over rig bones 0..2 (head, spine, hip) with slots 0..2.
  Posed p({RigChain(0, 3, 0, 3)}, 3);
  p.map[RigBone(kSpine)] = -1;
  const glm::quat t0 = glm::angleAxis(0.3f, glm::vec3(1, 0, 0));
  const glm::quat t2 = glm::angleAxis(0.6f, glm::vec3(0, 0, 1));
  p.values.values = {V(t0), V(t0), V(t2)};
  p.Evaluate();
  ExpectSameRotation(p.Rot(kHead), t0);  // the spine stays unposed when the head is set
  // The hip still takes slot 2. Skipping the spine must not shift the pairing of bones and slots,
  // or the hip would receive t0 from slot 1.
  ExpectSameRotation(p.Rot(kHip), t2);
  ExpectSameRotation(p.Rot(kSpine), glm::quat(1, 0, 0, 0));
}

TEST(RigEvaluate, TwoBoneSolveReachesTheTargetOnThePoleSide) {
  Posed p({RigTwoBone(RigBone(kHip), RigBone(kKnee), RigBone(kAnkle), 0, 1, glm::vec3(1, 0, 0))}, 2);
  // About 1.37 from the hip, inside the reach of 2, so the ankle can land on the target exactly
  // with a bent knee.
  const glm::vec3 target(0.3f, -0.2f, 0.6f);
  p.values.values[0] = glm::vec4(target, 0);
  // The first slot of the unit is the target position, and the second is a rotation that turns the
  // unit's reference axis into the pole: (1, 0, 0) turned by 90 degrees about y is (0, 0, -1).
  p.values.values[1] = V(glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0)));  // pole towards -z
  p.Evaluate();
  const glm::vec3 hip = p.At(kHip);
  ExpectNear(hip, glm::vec3(0, 1, 0));
  ExpectNear(p.At(kAnkle), target);
  EXPECT_NEAR(glm::length(p.At(kKnee) - hip), 1.0f, 1e-4f);
  EXPECT_NEAR(glm::length(p.At(kAnkle) - p.At(kKnee)), 1.0f, 1e-4f);
  // The knee bends away from the hip-ankle line towards the pole (-z).
  const glm::vec3 d = glm::normalize(target - hip);
  const glm::vec3 k = p.At(kKnee) - hip;
  const glm::vec3 off = k - d * glm::dot(k, d);
  const glm::vec3 pole(0, 0, -1);
  // Both vectors have their part along the reach removed, so a positive product means the knee is
  // on the pole's side. The margin of 0.1 also rules out a straight leg.
  EXPECT_GT(glm::dot(off, pole - d * glm::dot(pole, d)), 0.1f);
  // The ankle has no slot and inherits the knee's rotation, which in turn carries the toe.
  ExpectNear(p.At(kToe), p.At(kAnkle) + p.Rot(kKnee) * glm::vec3(0, 0, 0.2f));
}

TEST(RigEvaluate, TwoBoneParentRelativeValues) {
  // The root unit comes first so that the hip's parent is already posed when the solve needs it.
  Posed p({RigType7(RigBone(kRoot), 2, 3), RigTwoBone(RigBone(kHip), RigBone(kKnee), RigBone(kAnkle), 0, 1,
                                                        glm::vec3(1, 0, 0))},
          4);
  const glm::quat rootTurn = glm::angleAxis(glm::radians(30.0f), glm::vec3(0, 0, 1));
  p.values.values = {glm::vec4(0.2f, -0.5f, 0.4f, 0), glm::vec4(0, 0, 0, 1), V(rootTurn), glm::vec4(5, 0, 0, 0)};
  p.values.parentRelative = true;
  p.Evaluate();
  // The target gains the parent's translation (not rotated).
  ExpectNear(p.At(kAnkle), glm::vec3(5.2f, -0.5f, 0.4f));
  ExpectNear(p.At(kHip), glm::vec3(5, 0, 0) + rootTurn * glm::vec3(0, 1, 0));
}

TEST(RigEvaluate, ThreeBoneSolve) {
  Posed p({RigThreeBone(RigBone(kShoulder), RigBone(kUpperArm), RigBone(kForearm), RigBone(kHand), 0, 1, 2,
                        glm::vec3(0, 0, 1))},
          3);
  const glm::quat shoulder = glm::angleAxis(glm::radians(20.0f), glm::vec3(0, 0, 1));
  const glm::vec3 target(0.9f, 1.2f, 0.3f);
  // Slot order is shoulder rotation, target, pole rotation.
  p.values.values = {V(shoulder), glm::vec4(target, 0), glm::vec4(0, 0, 0, 1)};
  p.Evaluate();
  ExpectSameRotation(p.Rot(kShoulder), shoulder);
  // The shoulder is posed before the solve, so the arm starts from its turned offset. The target
  // is about 1.16 away, within the arm's reach of 0.8 + 0.6.
  const glm::vec3 chainRoot = glm::vec3(0, 2, 0) + shoulder * glm::vec3(0.2f, 0, 0);
  ExpectNear(p.At(kUpperArm), chainRoot);
  ExpectNear(p.At(kHand), target);
  EXPECT_NEAR(glm::length(p.At(kForearm) - chainRoot), 0.8f, 1e-4f);
}

TEST(RigEvaluate, UnitsWithUnmappedBonesAreSkipped) {
  Posed p({RigTwoBone(RigBone(kHip), RigBone(kKnee), RigBone(kAnkle), 0, 1, glm::vec3(1, 0, 0)),
           RigBoneUnit(2, 40, 0)},
          2);
  p.values.values[0] = glm::vec4(0.5f, 0, 0, 0);
  p.map[RigBone(kAnkle)] = -1;  // the end bone is missing
  p.Evaluate();
  // A missing end bone cancels the whole unit, so the leg is not solved halfway.
  ExpectNear(p.At(kAnkle), glm::vec3(0, -1, 0));  // bind pose
}

TEST(RigEvaluate, ParentChainsLongerThan256StopTheRecursion) {
  // 300 bones, each the child of the next: the root is the last bone.
  Skeleton s;
  for (int i = 0; i < 300; ++i) {
    s.names.push_back("b" + std::to_string(i));
    s.parents.push_back(i + 1 < 300 ? static_cast<std::int16_t>(i + 1) : -1);
    s.bindOffsets.push_back(glm::vec3(0, 1, 0));
  }
  Rig rig;
  BoneMap map;
  RigValues values;
  Pose pose;
  PoseBuilder builder;
  // The empty rig has no units, so this exercises just the pass that poses bones from their
  // parents.
  rig.Evaluate(map, s, values, pose, builder);
  ASSERT_EQ(pose.translations.size(), 300u);
  // Bone 256 was reached at the depth limit before its parent was posed: it
  // sits at its bind offset from the origin.
  ExpectNear(pose.translations[256], glm::vec3(0, 1, 0));
  // Bones 257 to 299 are resolved later with their full ancestry: 43 bones, each adding 1.
  ExpectNear(pose.translations[257], glm::vec3(0, 43, 0));
  for (int b = 0; b < 300; ++b) EXPECT_TRUE(builder.Done(b)) << b;

  // A cycle of parents ends as well.
  s.parents[299] = 0;
  rig.Evaluate(map, s, values, pose, builder);
  EXPECT_TRUE(builder.Done(299));
}

TEST(RigEvaluate, SecondCallAllocatesNothing) {
  Posed p({RigType7(RigBone(kRoot), 0, 1), RigChain(0, 3, 2, 3),
           RigTwoBone(RigBone(kHip), RigBone(kKnee), RigBone(kAnkle), 5, 6, glm::vec3(1, 0, 0))},
          7);
  p.values.values[5] = glm::vec4(0.3f, -0.2f, 0.4f, 0);
  // The first call may grow the pose and builder buffers. Later calls for the same skeleton must
  // reuse them.
  p.Evaluate();
  hv::test::StartCountingAllocations();
  p.Evaluate();
  p.Evaluate();
  EXPECT_EQ(hv::test::StopCountingAllocations(), 0);
}

// ---------------------------------------------------------------------------
// Two-bone solve and the pair rotation

TEST(SolveTwoBone, ZeroSegmentsGiveIdentities) {
  // Starts as half turns about x, so the identity checks pass only if the solver writes both
  // outputs.
  glm::quat u(0, 1, 0, 0), l(0, 1, 0, 0);
  hv::anim::SolveTwoBone(glm::vec3(0), glm::vec3(1, 0, 0), glm::vec3(0, 0, 1), glm::vec3(1, 0, 0), glm::vec3(0),
                         glm::vec3(0, -1, 0), u, l);
  EXPECT_EQ(u, glm::quat(1, 0, 0, 0));
  EXPECT_EQ(l, glm::quat(1, 0, 0, 0));
  hv::anim::SolveTwoBone(glm::vec3(0), glm::vec3(1, 0, 0), glm::vec3(0, 0, 1), glm::vec3(1, 0, 0), glm::vec3(0, -1, 0),
                         glm::vec3(0), u, l);
  EXPECT_EQ(u, glm::quat(1, 0, 0, 0));
  EXPECT_EQ(l, glm::quat(1, 0, 0, 0));
}

TEST(SolveTwoBone, TargetOutOfReachStretchesTheChainStraight) {
  const glm::vec3 upper(0, -1, 0), lower(0, -1.5f, 0);
  const glm::vec3 root(1, 2, 3), target(6, 2, 3);  // 5 away, reach 2.5
  glm::quat u, l;
  hv::anim::SolveTwoBone(root, target, glm::vec3(0, 0, 1), glm::vec3(0, 0, 1), upper, lower, u, l);
  // Both segments point along +x at the target. They keep their lengths, so the chain ends 2.5
  // from the root instead of stretching to 5.
  ExpectNear(u * glm::normalize(upper), glm::vec3(1, 0, 0));
  ExpectNear(l * glm::normalize(lower), glm::vec3(1, 0, 0));
}

TEST(SolveTwoBone, DegenerateDirectionsUseTheFallbacks) {
  const glm::vec3 upper(0, -1, 0), lower(0, -1, 0);
  glm::quat u, l;
  // Target at the root: the direction falls back to the upper offset; pole
  // along the line: any perpendicular bends the chain.
  hv::anim::SolveTwoBone(glm::vec3(0), glm::vec3(0), glm::vec3(0, 1, 0), glm::vec3(1, 0, 0), upper, lower, u, l);
  EXPECT_NEAR(glm::length(u), 1.0f, 1e-5f);
  EXPECT_NEAR(glm::length(l), 1.0f, 1e-5f);
  const glm::vec3 knee = u * upper;
  const glm::vec3 end = knee + l * lower;
  // Two equal segments can fold to a distance of 0, so even this target is met, within a looser
  // tolerance.
  ExpectNear(end, glm::vec3(0), 1e-3f);  // folded back onto the root
  // Pole parallel to the reach: still a bend of the right lengths.
  hv::anim::SolveTwoBone(glm::vec3(0), glm::vec3(0, -1.5f, 0), glm::vec3(0, -1, 0), glm::vec3(1, 0, 0), upper, lower, u,
                         l);
  ExpectNear((u * upper) + (l * lower), glm::vec3(0, -1.5f, 0));
}

TEST(RotationFromPairs, MatchesGlmQuatCastOfTheSameRotation) {
  std::mt19937 rng(9);
  std::normal_distribution<float> n(0.0f, 1.0f);
  for (int i = 0; i < 300; ++i) {
    const glm::quat r = glm::normalize(glm::quat(n(rng), n(rng), n(rng), n(rng)));
    const glm::vec3 h = glm::normalize(glm::vec3(n(rng), n(rng), n(rng)));
    // The cross product makes k perpendicular to h. Two perpendicular directions and their images
    // fix a rotation completely, so the result must equal r up to sign.
    const glm::vec3 k = glm::normalize(glm::cross(h, glm::vec3(n(rng), n(rng), n(rng))));
    const glm::quat got = hv::anim::RotationFromPairs(h, r * h, k, r * k);
    ExpectSameRotation(got, glm::quat_cast(glm::mat3_cast(r)), 1e-5f);
    ExpectSameRotation(got, r, 1e-5f);
  }
}

// ---------------------------------------------------------------------------
// Relative values and blending

TEST(Rig, RelativeToParentPoseChangesValuesOnce) {
  Posed p({RigType7(RigBone(kRoot), 3, 4), RigTwoBone(RigBone(kHip), RigBone(kKnee), RigBone(kAnkle), 0, 1,
                                                        glm::vec3(1, 0, 0)),
           RigThreeBone(RigBone(kUpperArm), RigBone(kUpperArm), RigBone(kForearm), RigBone(kHand), 5, 2, 6,
                        glm::vec3(0, 0, 1))},
          7);
  Pose model;
  // The parent pose is set by hand; nothing is evaluated here, and just the root and shoulder
  // differ from the reset state.
  model.Reset(kBoneCount);
  const glm::quat rootTurn = glm::angleAxis(0.4f, glm::vec3(0, 1, 0));
  const glm::quat shoulderTurn = glm::angleAxis(-0.7f, glm::vec3(1, 0, 0));
  model.rotations[kRoot] = rootTurn;
  model.translations[kRoot] = glm::vec3(1, 2, 3);
  model.rotations[kShoulder] = shoulderTurn;
  model.translations[kShoulder] = glm::vec3(0, 4, 0);
  const glm::quat pole = glm::angleAxis(0.9f, glm::vec3(0, 0, 1));
  p.values.values[0] = glm::vec4(3, 3, 3, 9);
  p.values.values[1] = V(pole);
  p.values.values[2] = glm::vec4(1, 5, 1, 9);
  p.rig.RelativeToParentPose(p.map, p.skeleton, model, p.values);
  EXPECT_TRUE(p.values.parentRelative);
  // (3, 3, 3) - (1, 2, 3) = (2, 1, 0), with the fourth float cleared.
  EXPECT_EQ(p.values.values[0], glm::vec4(2, 1, 0, 0));  // hip's parent is the root: minus its translation
  // Pole rotations have the parent's rotation removed, while targets lose the translation and are
  // not rotated.
  ExpectSameRotation(hv::anim::ToQuat(p.values.values[1]), glm::inverse(rootTurn) * pole);
  EXPECT_EQ(p.values.values[2], glm::vec4(1, 1, 1, 0));  // upper arm's parent is the shoulder

  const std::vector<glm::vec4> once = p.values.values;
  // The parentRelative flag guards the conversion: a second call must leave the values as they
  // are, or the parent would be subtracted twice.
  p.rig.RelativeToParentPose(p.map, p.skeleton, model, p.values);
  EXPECT_EQ(p.values.values, once);
}

TEST(Rig, BlendRotationsTranslationsAndOtherSlots) {
  const Rig rig = ReadRig(BodyRigSpec({RigType7(0, 0, 1)}, 3));
  // The unit names slot 0 as a rotation and slot 1 as a translation. Slot 2 belongs to no unit.
  const glm::quat qa = glm::angleAxis(0.2f, glm::vec3(1, 0, 0));
  const glm::quat qb = glm::angleAxis(1.4f, glm::normalize(glm::vec3(0, 1, 1)));
  RigValues a{{V(qa), glm::vec4(0, 0, 0, 0), glm::vec4(1.0f)}, false};
  RigValues b{{V(qb), glm::vec4(10, 20, 30, 4), glm::vec4(2.0f)}, false};
  RigValues out;

  rig.Blend(a, b, 0.25f, out);
  ExpectSameRotation(hv::anim::ToQuat(out.values[0]), glm::slerp(qa, qb, 0.25f), 1e-6f);
  EXPECT_EQ(out.values[1], glm::vec4(2.5f, 5, 7.5f, 1));  // all four floats
  EXPECT_EQ(out.values[2], glm::vec4(2.0f));              // named by no unit: b's value

  struct Row {
    float weight;
    const RigValues* expected;
  };
  // Weights outside 0 to 1 are clamped, so 1.5 gives b and -0.5 gives a. NaN gives a.
  for (const Row r : {Row{1.5f, &b}, Row{1.0f, &b}, Row{-0.5f, &a}, Row{std::nanf(""), &a}}) {
    rig.Blend(a, b, r.weight, out);
    ExpectSameRotation(hv::anim::ToQuat(out.values[0]), hv::anim::ToQuat(r.expected->values[0]), 1e-6f);
    EXPECT_EQ(out.values[1], r.expected->values[1]) << r.weight;
  }

  // In place, into either input.
  RigValues inA = a;
  // The output may be the same object as an input, so no slot of an input may be overwritten
  // before it has been read.
  rig.Blend(inA, b, 0.5f, inA);
  EXPECT_EQ(inA.values[1], glm::vec4(5, 10, 15, 2));
  RigValues inB = b;
  rig.Blend(a, inB, 0.5f, inB);
  EXPECT_EQ(inB.values[1], glm::vec4(5, 10, 15, 2));
  EXPECT_EQ(inB.values[2], glm::vec4(2.0f));
}

// Sets that differ in length or in the parentRelative flag cannot be mixed slot by slot, so b is
// taken whole, flag included, whatever the weight. The second pair has equal lengths and differs
// in the flag alone.
TEST(Rig, BlendOfMismatchedValueSetsCopiesB) {
  const Rig rig = ReadRig(BodyRigSpec({RigType7(0, 0, 1)}, 2));
  RigValues a{{glm::vec4(1.0f), glm::vec4(1.0f)}, false};
  RigValues longer{{glm::vec4(2.0f), glm::vec4(2.0f), glm::vec4(2.0f)}, true};
  RigValues relative{{glm::vec4(3.0f), glm::vec4(3.0f)}, true};
  RigValues out;
  rig.Blend(a, longer, 0.5f, out);
  EXPECT_EQ(out.values, longer.values);
  EXPECT_TRUE(out.parentRelative);
  rig.Blend(a, relative, 0.5f, out);
  EXPECT_EQ(out.values, relative.values);
  EXPECT_TRUE(out.parentRelative);
}

}  // namespace
