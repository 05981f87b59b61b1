/*
 * Reads rig files, samples motions into slot values and turns those values into a model pose. A
 * rig is a list of units, each tying bones to numbered slots; a bone map translates rig bones to
 * skeleton bones. The usual path is to read the rig, map its bones, sample a motion and evaluate
 * the values through a pose builder. Between the last two steps, values can be made relative to a
 * parent pose and blended. A flag in the values records which space limb targets are in, and
 * evaluation and blending both depend on it.
 */
#include "formats/anim/rig.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>

#include "core/math/quat_math.h"
#include "formats/demo/track_keys.h"

namespace hv::anim {

namespace {

// Chains list their bones and slots one by one; a damaged count could claim
// 65535 of each in every one of 1024 units. Real rigs stay far below this.
constexpr std::uint64_t kMaxChainEntries = std::uint64_t{1} << 20;
// Bounds the recursion of FinishBone, which a loop in the skeleton's parent indices would
// otherwise keep going without end.
constexpr int kFinishDepth = 256;

void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// Sign-extends, so a stored 0xFFFF becomes -1, which the index checks treat as no bone or no slot.
std::int32_t S16(ByteSpan s, std::uint64_t at) { return static_cast<std::int16_t>(ReadU16(s, at)); }

// Stops at a zero byte, at maxLength or at the end of the file, so a name needs no terminator.
std::string ReadName(ByteSpan s, std::uint64_t at, std::size_t maxLength) {
  std::string out;
  for (std::uint64_t i = 0; i < maxLength && at + i < s.size(); ++i) {
    const char c = static_cast<char>(s[at + i]);
    if (c == 0) break;
    out.push_back(c);
  }
  return out;
}

bool ValidSlot(const RigValues& v, std::int32_t slot) {
  return slot >= 0 && static_cast<std::size_t>(slot) < v.values.size();
}

// Slots are normalized on use, since sampled keys need not have unit length. A zero quaternion or
// a bad slot gives the identity.
[[gnu::always_inline]] inline glm::quat SlotRotation(const RigValues& v, std::int32_t slot) {
  return ValidSlot(v, slot) ? NormalizedOrIdentity(v.values[static_cast<std::size_t>(slot)]) : IdentityQuat();
}

glm::vec3 SlotTranslation(const RigValues& v, std::int32_t slot) {
  return ValidSlot(v, slot) ? glm::vec3(v.values[static_cast<std::size_t>(slot)]) : glm::vec3(0.0f);
}

// A unit with too few inputs yields -1, which ValidSlot rejects, so the caller ends up with an
// identity rotation or a zero translation.
std::int32_t SlotOf(const RigUnit& u, std::size_t input) {
  return input < u.slots.size() ? u.slots[input] : -1;
}

std::int32_t BoneOf(const RigUnit& u, std::size_t i) { return i < u.bones.size() ? u.bones[i] : -1; }

glm::vec3 BindOffset(const Skeleton& s, std::int32_t b) {
  return b >= 0 && static_cast<std::size_t>(b) < s.bindOffsets.size() ? s.bindOffsets[static_cast<std::size_t>(b)]
                                                                       : glm::vec3(0.0f);
}

// The model pose of `b`'s parent in `pose` (identity and zero without one).
void ParentOf(const Skeleton& s, const Pose& pose, std::int32_t b, glm::quat& p, glm::vec3& t) {
  // Set first, so every early return leaves defined outputs. The parent's pose is taken as it
  // stands, whether or not that bone has been placed yet.
  p = IdentityQuat();
  t = glm::vec3(0.0f);
  if (b < 0 || static_cast<std::size_t>(b) >= s.parents.size()) return;
  const std::int32_t parent = s.parents[static_cast<std::size_t>(b)];
  const std::size_t n = std::min({s.BoneCount(), pose.rotations.size(), pose.translations.size()});
  if (parent < 0 || static_cast<std::size_t>(parent) >= n) return;
  p = pose.rotations[static_cast<std::size_t>(parent)];
  t = pose.translations[static_cast<std::size_t>(parent)];
}

glm::vec3 NormalizedOr(const glm::vec3& v, const glm::vec3& fallback) {
  const float len2 = glm::dot(v, v);
  // The limit applies to the squared length, so vectors of up to about 1e-10 take the fallback
  // instead of being divided by almost nothing.
  return len2 > 1e-20f ? v / std::sqrt(len2) : fallback;
}

}  // namespace

std::int32_t MapBone(const BoneMap& map, std::int32_t rigBone) {
  if (rigBone < 0 || static_cast<std::size_t>(rigBone) >= map.size()) return -1;
  return map[static_cast<std::size_t>(rigBone)];
}

// ---------------------------------------------------------------------------
// Pose builder

void PoseBuilder::Begin(const Skeleton& skeleton, Pose& pose) {
  // Only the addresses are kept: skeleton and pose must stay alive and in place until Finish has
  // run.
  skeleton_ = &skeleton;
  pose_ = &pose;
  const std::size_t n = skeleton.BoneCount();
  pose.Reset(n);
  done_.assign(n, 0);
  // Tells once per pose whether every bone has a parent entry, so that FinishBone can skip its own
  // size check.
  parentsComplete_ = skeleton.parents.size() >= n;
  offsetsComplete_ = skeleton.bindOffsets.size() >= n;
}

// Writes a finished model-space rotation and position and marks the bone done. There is no range
// check, so `b` must be a valid skeleton index.
void PoseBuilder::Place(std::int32_t b, const glm::quat& q, const glm::vec3& t) {
  const std::size_t i = static_cast<std::size_t>(b);
  pose_->rotations[i] = q;
  pose_->translations[i] = t;
  done_[i] = 1;
}

void PoseBuilder::FinishBone(std::int32_t b, int depth) {
  if (done_[static_cast<std::size_t>(b)]) return;
  const std::int32_t parent = parentsComplete_ || skeleton_->parents.size() > static_cast<std::size_t>(b)
                                  ? skeleton_->parents[static_cast<std::size_t>(b)]
                                  : -1;
  // The parent goes first because the bone's pose builds on it. At the depth limit the bone is set
  // without waiting for its parent.
  if (parent >= 0 && static_cast<std::size_t>(parent) < done_.size() && !done_[static_cast<std::size_t>(parent)] &&
      depth < kFinishDepth)
    FinishBone(parent, depth + 1);
  SetBone(b, IdentityQuat(), true);
}

void PoseBuilder::Finish() {
  for (std::size_t b = 0; b < done_.size(); ++b)
    if (!done_[b]) FinishBone(static_cast<std::int32_t>(b), 0);
}

// ---------------------------------------------------------------------------
// Two-bone solve

glm::quat RotationFromPairs(const glm::vec3& h, const glm::vec3& s, const glm::vec3& k, const glm::vec3& m) {
  // Column-major: M[col][row].
  const glm::mat3 M = glm::outerProduct(s, h) + glm::outerProduct(m, k) +
                      glm::outerProduct(glm::cross(m, s), glm::cross(k, h));
  // M turns h into s, k into m and k x h into m x s. It is a pure rotation when h, k and s, m are
  // each perpendicular unit vectors. GLM indexes the column first, so M[1][0] is row 0, column 1.
  const float m00 = M[0][0], m01 = M[1][0], m02 = M[2][0];
  const float m10 = M[0][1], m11 = M[1][1], m12 = M[2][1];
  const float m20 = M[0][2], m21 = M[1][2], m22 = M[2][2];
  // For a rotation, each value is four times the square of w, x, y or z, less 1. Taking the
  // largest keeps the divisor v away from 0. A half turn about x has the diagonal 1, -1, -1, so
  // the values are -1, 3, -1, -1 and x comes out as 1.
  const float four[4] = {m00 + m11 + m22, m00 - m11 - m22, m11 - m00 - m22, m22 - m00 - m11};
  int big = 0;
  for (int i = 1; i < 4; ++i)
    if (four[i] > four[big]) big = i;
  const float v = std::sqrt(four[big] + 1.0f) * 0.5f;
  const float mult = 0.25f / v;
  glm::quat q;
  switch (big) {
    case 0: q = glm::quat(v, (m21 - m12) * mult, (m02 - m20) * mult, (m10 - m01) * mult); break;
    case 1: q = glm::quat((m21 - m12) * mult, v, (m10 + m01) * mult, (m02 + m20) * mult); break;
    case 2: q = glm::quat((m02 - m20) * mult, (m10 + m01) * mult, v, (m21 + m12) * mult); break;
    default: q = glm::quat((m10 - m01) * mult, (m02 + m20) * mult, (m21 + m12) * mult, v); break;
  }
  // Takes out rounding error and the stretch left by input pairs that are not quite perpendicular.
  return NormalizedOrIdentity(q);
}

// Finds the middle joint with the law of cosines, then turns both segments so that they share one
// hinge axis. The results are model rotations. `referenceAxis` should be a unit vector
// perpendicular to both offsets, as RotationFromPairs needs perpendicular pairs.
void SolveTwoBone(const glm::vec3& root, const glm::vec3& target, const glm::vec3& pole, const glm::vec3& referenceAxis,
                  const glm::vec3& upperOffset, const glm::vec3& lowerOffset, glm::quat& upperRotation,
                  glm::quat& lowerRotation) {
  const float a = glm::length(upperOffset);
  const float b = glm::length(lowerOffset);
  // Both lengths are divisors further down. The negated test also catches NaN.
  if (!(a > 0.0f) || !(b > 0.0f)) {
    upperRotation = IdentityQuat();
    lowerRotation = IdentityQuat();
    return;
  }
  const glm::vec3 d = target - root;
  const float dist = glm::length(d);
  // With the target on the root there is no direction to aim along, so the upper segment's bind
  // direction serves, or straight down as a last resort.
  const glm::vec3 dir = dist > 1e-8f ? d / dist : NormalizedOr(upperOffset, glm::vec3(0.0f, -1.0f, 0.0f));

  // Equals pole * (d.d) - d * (d.pole), the part of the pole perpendicular to d. For d = (0, -2,
  // 0) and pole = (1, 0, 0) it is (4, 0, 0).
  glm::vec3 bend = glm::cross(d, glm::cross(pole, d));
  if (glm::dot(bend, bend) > 1e-20f) {
    bend = glm::normalize(bend);
  } else {
    // The pole lies along d, or d is zero, so any perpendicular must do. The y axis replaces x
    // when dir is close to x, where the cross product would nearly vanish.
    const glm::vec3 axis = std::fabs(dir.x) < 0.9f ? glm::vec3(1.0f, 0.0f, 0.0f) : glm::vec3(0.0f, 1.0f, 0.0f);
    bend = NormalizedOr(glm::cross(dir, axis), glm::vec3(0.0f, 0.0f, 1.0f));
  }

  float along;
  if (dist < a + b) {
    // Distance from the root, along dir, to the foot of the middle joint. With a = b = 1 and dist
    // = 1.2 it is 1.44 / 2.4 = 0.6, and perp becomes 0.8. A negative result is raised to 0, which
    // keeps the joint from going behind the root.
    along = std::max(0.0f, (dist * dist + a * a - b * b) / (2.0f * std::max(dist, 1e-8f)));
  } else {
    // Target out of reach: perp becomes 0 and the limb is stretched straight towards it.
    along = a;
  }
  // `along` can exceed a when the target is too close: a = 3, b = 1, dist = 1 gives 4.5. The
  // maximum keeps the root from being taken of a negative number.
  const float perp = std::sqrt(std::max(0.0f, a * a - along * along));
  const glm::vec3 mid = dir * along + bend * perp;
  const glm::vec3 side = glm::cross(bend, dir);

  // Both calls map the reference axis to the same `side`, so the two segments bend in one plane.
  // `mid` is relative to the root, which makes d - mid the lower segment.
  upperRotation = RotationFromPairs(referenceAxis, side, upperOffset / a, NormalizedOr(mid, dir));
  lowerRotation = RotationFromPairs(referenceAxis, side, lowerOffset / b, NormalizedOr(d - mid, dir));
}

// ---------------------------------------------------------------------------
// Rig

bool Rig::Read(ByteSpan file, std::string* error) {
  *this = Rig{};
  if (file.size() < 32 || ReadU32(file, 0) != kRigMagic) {
    SetError(error, "not a rig file");
    return false;
  }
  const std::uint32_t nameOffset = ReadU32(file, 4);
  const std::uint32_t unitCount = ReadU32(file, 12);
  const std::uint32_t slots = ReadU32(file, 16);
  const std::uint32_t boneTable = ReadU32(file, 24);
  const std::uint32_t paramTable = ReadU32(file, 28);
  // Checked before the loop, which reads one 4-byte offset per unit from byte 32 on.
  if (unitCount > kRigMaxUnits || !SpanHas(file.size(), 32, 4ull * unitCount)) {
    SetError(error, fmt::format("bad unit count {}", unitCount));
    return false;
  }
  name = ReadName(file, nameOffset, 64);
  slotCount = slots;
  // Read can succeed with this cleared: an unknown unit type, too many chain entries or a bad slot
  // leaves the names and tables readable but marks the rig as not fit for posing.
  usable = true;

  // Summed over all chains, so the limit holds for the file as a whole and not for each unit.
  std::uint64_t chainEntries = 0;
  units.reserve(unitCount);
  for (std::uint32_t i = 0; i < unitCount; ++i) {
    const std::uint64_t o = ReadU32(file, 32 + 4ull * i);
    RigUnit u;
    u.type = ReadU32(file, o);
    u.extra[0] = S16(file, o + 8);
    u.extra[1] = S16(file, o + 10);
    auto axis = [&] { return glm::vec3(ReadF32(file, o + 32), ReadF32(file, o + 36), ReadF32(file, o + 40)); };
    switch (u.type) {
      case 1: u.slots = {S16(file, o + 16), S16(file, o + 18)}; break;
      case 2:
      case 4:
        u.bones = {S16(file, o + 16)};
        u.slots = {S16(file, o + 18)};
        break;
      // The first slot holds the limb's target position, the second the rotation that supplies its
      // pole. `endBone` only lends its bind offset as the lower segment; the unit does not place
      // it.
      case 3:
        u.bones = {S16(file, o + 48), S16(file, o + 50)};
        u.slots = {S16(file, o + 52), S16(file, o + 54)};
        u.referenceAxis = axis();
        u.endBone = S16(file, o + 56);
        break;
      case 7:
        u.bones = {S16(file, o + 16)};
        u.slots = {S16(file, o + 18), S16(file, o + 20)};
        break;
      case 8:
        u.bones = {S16(file, o + 48), S16(file, o + 50), S16(file, o + 52)};
        u.slots = {S16(file, o + 54), S16(file, o + 56), S16(file, o + 58)};
        u.referenceAxis = axis();
        u.endBone = S16(file, o + 60);
        break;
      case 11: {
        const std::uint32_t slotRun = ReadU16(file, o + 4);
        const std::uint32_t boneRun = ReadU16(file, o + 6);
        chainEntries += slotRun + boneRun;
        if (chainEntries > kMaxChainEntries) {
          usable = false;
          // Leaves only the switch. The unit is still added, with empty lists, and the sum stays
          // over the limit for any chain that follows.
          break;
        }
        const std::int32_t firstBone = S16(file, o + 16);
        const std::int32_t firstSlot = S16(file, o + 18);
        u.bones.resize(boneRun);
        // A chain stores only its first index and a count: first bone 5 with a count of 3 gives 5,
        // 6, 7.
        for (std::uint32_t k = 0; k < boneRun; ++k) u.bones[k] = firstBone + static_cast<std::int32_t>(k);
        u.slots.resize(slotRun);
        for (std::uint32_t k = 0; k < slotRun; ++k) u.slots[k] = firstSlot + static_cast<std::int32_t>(k);
        break;
      }
      default: usable = false; break;
    }
    units.push_back(std::move(u));
  }

  if (boneTable != 0 && SpanHas(file.size(), boneTable, 4)) {
    // The order of this table defines the rig bone indices used by the units, and MapBones keeps
    // it. The count is capped before memory is reserved for it.
    const std::uint32_t n = std::min<std::uint32_t>(ReadU32(file, boneTable), 4096);
    bones.resize(n);
    for (std::uint32_t j = 0; j < n; ++j) {
      bones[j].kept = ReadU32(file, boneTable + 4 + 8ull * j);
      bones[j].code = ReadU32(file, boneTable + 8 + 8ull * j);
    }
  }

  if (paramTable != 0 && SpanHas(file.size(), paramTable, 8)) {
    const std::uint32_t valueCount = ReadU32(file, paramTable);
    const std::uint32_t entryCount = ReadU32(file, paramTable + 4);
    // Together with the cap of 256 entries this limits the table to 262144 floats, whatever the
    // file claims.
    if (valueCount <= 1024 && entryCount != 0) {
      const std::uint32_t n = std::min<std::uint32_t>(entryCount, 256);
      parameters.resize(n);
      for (std::uint32_t j = 0; j < n; ++j) {
        // Entry offsets count from the start of the parameter table, not of the file.
        const std::uint64_t e = paramTable + std::uint64_t{ReadU32(file, paramTable + 8 + 4ull * j)};
        RigParameter& p = parameters[j];
        p.id = ReadU32(file, e);
        p.name = ReadName(file, e + 4, 12);
        p.values.resize(valueCount);
        for (std::uint32_t k = 0; k < valueCount; ++k) p.values[k] = ReadF32(file, e + 16 + 4ull * k);
      }
    }
  }

  // A motion's tracks address slots with 16 bits: a larger slot count is
  // damage, and sampling would allocate for it.
  if (slotCount > kRigMaxSlots) usable = false;
  for (const RigUnit& u : units)
    for (std::int32_t s : u.slots)
      if (s < 0 || static_cast<std::uint32_t>(s) >= slotCount) usable = false;

  // 0 marks a slot no unit uses, 1 a plain vector and 2 a rotation; Blend chooses its method by
  // this. If units share a slot, the last one decides.
  slotKinds.assign(std::min<std::uint32_t>(slotCount, kRigMaxSlots), 0);
  for (std::size_t ui = 0; ui < units.size(); ++ui) {
    const RigUnit& u = units[ui];
    for (std::size_t j = 0; j < u.slots.size(); ++j) {
      const std::int32_t s = u.slots[j];
      if (s < 0 || static_cast<std::size_t>(s) >= slotKinds.size()) continue;
      slotKinds[static_cast<std::size_t>(s)] =
          IsRotationInput(static_cast<std::int32_t>(ui), static_cast<std::int32_t>(j)) ? 2 : 1;
    }
  }
  return true;
}

// A missing bone is stored as -1 instead of being left out, so map indices stay equal to rig bone
// indices. After a false result the map still works for the bones that were found.
bool Rig::MapBones(BoneMap& map, const Skeleton& skeleton) const {
  map.clear();
  map.reserve(bones.size());
  bool all = true;
  for (const RigBone& b : bones) {
    const std::int32_t index = skeleton.FindBoneByCode(b.code);
    if (index < 0) all = false;
    map.push_back(index);
  }
  return all;
}

// Tells which inputs of a unit are rotations; the rest are positions. For type 8, inputs 0 and 2
// are rotations and input 1 is the target. Sample's defaults and slotKinds both rest on this, so
// it must agree with how Evaluate reads the slots.
bool Rig::IsRotationInput(std::int32_t unit, std::int32_t input) const {
  if (unit < 0 || static_cast<std::size_t>(unit) >= units.size()) return false;
  switch (units[static_cast<std::size_t>(unit)].type) {
    case 1:
    case 5:
    case 7:
    case 9: return input == 0;
    case 3:
    case 6: return input != 0;
    case 8:
    case 10: return input != 1;
    default: return true;
  }
}

glm::quat Rig::RootRotation(const RigValues& values) const {
  for (const RigUnit& u : units)
    if (u.type == 1 && !u.slots.empty()) return SlotRotation(values, u.slots[0]);
  return IdentityQuat();
}

glm::vec3 Rig::RootTranslation(const RigValues& values) const {
  for (const RigUnit& u : units)
    if (u.type == 1 && u.slots.size() >= 2) return SlotTranslation(values, u.slots[1]);
  return glm::vec3(0.0f);
}

bool Rig::Sample(const Gani& motion, double time, RigValues& values, bool loop) const {
  values.parentRelative = false;
  if (slotCount > kRigMaxSlots) {
    values.values.clear();
    return false;
  }
  // The order matters: zeros, then identities for the rotation slots, then the motion's keys. A
  // slot without a track so keeps a neutral value, and a motion that is not rig driven returns
  // false with only these defaults.
  values.values.assign(slotCount, glm::vec4(0.0f));
  for (std::size_t ui = 0; ui < units.size(); ++ui) {
    const RigUnit& u = units[ui];
    for (std::size_t j = 0; j < u.slots.size(); ++j)
      if (ValidSlot(values, u.slots[j]) && IsRotationInput(static_cast<std::int32_t>(ui), static_cast<std::int32_t>(j)))
        values.values[static_cast<std::size_t>(u.slots[j])] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
  }
  if (!motion.RigDriven()) return false;

  const double frame = motion.TimeToFrame(time, loop);
  // Tracks find their slot by number, not through the unit id, and a later track for the same slot
  // wins.
  for (const GaniUnit& unit : motion.units)
    for (const KeyTrack& track : unit.tracks)
      if (track.slot < values.values.size()) values.values[track.slot] = SampleKeys(track.keys, track.kind, frame);

  // Limb targets are sampled in the same space as the root, so the root's travel and turn are
  // taken out of them. With the root at (0, 1, 0), turned 90 degrees about y, a target at (1, 1,
  // 0) becomes (0, 0, 1). The conjugate is the inverse here because RootRotation returns a unit
  // quaternion.
  const glm::quat r = glm::conjugate(RootRotation(values));
  const glm::vec3 t = RootTranslation(values);
  for (const RigUnit& u : units) {
    std::int32_t slot = -1;
    if (u.type == 8) slot = SlotOf(u, 1);
    if (u.type == 3) slot = SlotOf(u, 0);
    if (!ValidSlot(values, slot)) continue;
    glm::vec4& v = values.values[static_cast<std::size_t>(slot)];
    v = glm::vec4(r * (glm::vec3(v) - t), 0.0f);
  }
  return true;
}

// Units run in file order and limbs read their parent's pose as it stands, so a unit that places a
// limb's parent has to come before the limb.
void Rig::Evaluate(const BoneMap& map, const Skeleton& skeleton, const RigValues& values, Pose& pose,
                   PoseBuilder& builder) const {
  builder.Begin(skeleton, pose);
  const std::int32_t boneCount = static_cast<std::int32_t>(skeleton.BoneCount());
  // Also checks against this skeleton's bone count, since Place and the pose arrays are indexed
  // without further tests.
  auto bone = [&](std::int32_t rigBone) {
    const std::int32_t b = MapBone(map, rigBone);
    return b >= 0 && b < boneCount ? b : -1;
  };
  const bool relative = values.parentRelative;

  for (const RigUnit& u : units) {
    switch (u.type) {
      case 2: {
        const std::int32_t b = bone(BoneOf(u, 0));
        if (b >= 0) builder.SetBone(b, SlotRotation(values, SlotOf(u, 0)), false);
        break;
      }
      case 4:
      case 11: {
        // The two counts of a chain are stored separately and may differ. With 5 bones and 4
        // slots, the fifth bone is left to Finish.
        const std::size_t n = std::min(u.bones.size(), u.slots.size());
        for (std::size_t i = 0; i < n; ++i) {
          const std::int32_t b = bone(u.bones[i]);
          if (b >= 0) builder.SetBone(b, SlotRotation(values, u.slots[i]), true);
        }
        break;
      }
      case 7: {
        const std::int32_t b = bone(BoneOf(u, 0));
        // Both values are used directly as the model pose; neither the parent nor the bind offset
        // enters.
        if (b >= 0) builder.Place(b, SlotRotation(values, SlotOf(u, 0)), SlotTranslation(values, SlotOf(u, 1)));
        break;
      }
      case 3: {
        const std::int32_t a = bone(BoneOf(u, 0));
        const std::int32_t c = bone(BoneOf(u, 1));
        const std::int32_t e = bone(u.endBone);
        // A limb is solved whole or not at all. If a bone is missing from the skeleton, the others
        // are left to Finish unless another unit sets them.
        if (a < 0 || c < 0 || e < 0) break;
        glm::quat p;
        glm::vec3 t;
        ParentOf(skeleton, pose, a, p, t);
        glm::vec3 target = SlotTranslation(values, SlotOf(u, 0));
        glm::quat r = SlotRotation(values, SlotOf(u, 1));
        // Undoes RelativeToParentPose with the parent's present pose. Only the position was
        // subtracted there, so the target is shifted and not rotated.
        if (relative) {
          target += t;
          r = p * r;
        }
        const glm::vec3 root = t + p * BindOffset(skeleton, a);
        const glm::vec3 pole = r * glm::vec3(1.0f, 0.0f, 0.0f);
        glm::quat qa, qc;
        // A bone's bind offset is the segment leading to it from its parent, so the upper segment
        // is c's offset and the lower one e's.
        SolveTwoBone(root, target, pole, u.referenceAxis, BindOffset(skeleton, c), BindOffset(skeleton, e), qa, qc);
        builder.Place(a, qa, root);
        builder.Place(c, qc, root + qa * BindOffset(skeleton, c));
        break;
      }
      case 8: {
        const std::int32_t n = bone(BoneOf(u, 0));
        const std::int32_t c = bone(BoneOf(u, 1));
        const std::int32_t d = bone(BoneOf(u, 2));
        const std::int32_t e = bone(u.endBone);
        if (n < 0 || c < 0 || d < 0 || e < 0) break;
        // Must come before chainRoot, which reads the pose this call gives to n.
        builder.SetBone(n, SlotRotation(values, SlotOf(u, 0)), false);
        const glm::vec3 chainRoot = pose.translations[static_cast<std::size_t>(n)] +
                                    pose.rotations[static_cast<std::size_t>(n)] * BindOffset(skeleton, c);
        glm::vec3 target = SlotTranslation(values, SlotOf(u, 1));
        if (relative) {
          glm::quat pp;
          glm::vec3 pt;
          // Taken from the parent of n, not from n itself, to match the bone that
          // RelativeToParentPose subtracts. The rotation slots of this type are not changed there,
          // so nothing is restored for them.
          ParentOf(skeleton, pose, n, pp, pt);
          target += pt;
        }
        const glm::vec3 pole = SlotRotation(values, SlotOf(u, 2)) * glm::vec3(1.0f, 0.0f, 0.0f);
        glm::quat qc, qd;
        SolveTwoBone(chainRoot, target, pole, u.referenceAxis, BindOffset(skeleton, d), BindOffset(skeleton, e), qc,
                     qd);
        builder.Place(c, qc, chainRoot);
        builder.Place(d, qd, chainRoot + qc * BindOffset(skeleton, d));
        break;
      }
      // Type 1 places no bone; its slots only serve the root functions and Sample.
      default: break;
    }
  }
  // Has to follow all units: it fills in every bone not marked done, and a bone filled earlier
  // could be built on a parent that was still to move.
  builder.Finish();
}

// Rewrites limb targets as offsets from the parent's position, so that they follow the parent when
// evaluated on another pose. `pose` should be the one these values produce.
void Rig::RelativeToParentPose(const BoneMap& map, const Skeleton& skeleton, const Pose& pose,
                               RigValues& values) const {
  // The flag keeps a second call from subtracting the parent again.
  if (values.parentRelative) return;
  values.parentRelative = true;
  const std::size_t n = std::min(skeleton.BoneCount(), pose.translations.size());
  for (const RigUnit& u : units) {
    if (u.type != 8 && u.type != 3) continue;
    const std::int32_t b = MapBone(map, BoneOf(u, 0));
    if (b < 0 || static_cast<std::size_t>(b) >= n) continue;
    glm::quat p;
    glm::vec3 t;
    ParentOf(skeleton, pose, b, p, t);
    const std::int32_t translationSlot = SlotOf(u, u.type == 8 ? 1 : 0);
    if (ValidSlot(values, translationSlot)) {
      glm::vec4& v = values.values[static_cast<std::size_t>(translationSlot)];
      // With the parent at (0, 1, 0), a target of (0.5, 1.2, 0) becomes (0.5, 0.2, 0), and
      // Evaluate adds the parent's position at that time.
      v = glm::vec4(glm::vec3(v) - t, 0.0f);
    }
    if (u.type == 3) {
      const std::int32_t rotationSlot = SlotOf(u, 1);
      if (ValidSlot(values, rotationSlot)) {
        glm::vec4& v = values.values[static_cast<std::size_t>(rotationSlot)];
        // Stores conjugate(p) * r, so that p * (conjugate(p) * r) gives r back in Evaluate when
        // the parent has not turned.
        v = ToVec4(NormalizedOrIdentity(glm::conjugate(p) * ToQuat(v)));
      }
    }
  }
}

void Rig::Blend(const RigValues& a, const RigValues& b, float weight, RigValues& out) const {
  // Values of different rigs or in different spaces cannot be mixed slot by slot, so b is taken
  // whole.
  if (a.values.size() != b.values.size() || a.parentRelative != b.parentRelative) {
    if (&out != &b) out = b;
    return;
  }
  float w = weight;
  // The negated test also turns a NaN weight into 0, which selects a.
  if (!(w > 0.0f)) w = 0.0f;
  if (w > 1.0f) w = 1.0f;
  const std::size_t n = b.values.size();
  out.values.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t kind = i < slotKinds.size() ? slotKinds[i] : 0;
    // Copied before the write, so `out` may be the same object as a or b.
    const glm::vec4 va = a.values[i];
    const glm::vec4 vb = b.values[i];
    if (kind == 2) {
      out.values[i] = Slerp(va, vb, w);
    } else if (kind == 1) {
      out.values[i] = va + (vb - va) * w;
    } else {
      // No unit uses this slot, so there is no telling how to mix it; b's value stands even at
      // weight 0.
      out.values[i] = vb;
    }
  }
  out.parentRelative = b.parentRelative;
}

}  // namespace hv::anim
