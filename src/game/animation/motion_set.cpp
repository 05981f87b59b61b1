// Loading the shared motion set: the finger rig, the player skeleton, the
// motion archive and the classification of its motions into the 13 clip
// slots, with each clip's root travel and foot event tables.
#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "core/log.h"
#include "core/name_hash.h"
#include "formats/anim/fmdl_skeleton.h"
#include "core/math/quat_math.h"
#include "game/animation/player_animator.h"
#include "vfs/vfs.h"

namespace hv::anim {
namespace {

// Indexed by clip slot; within the walk, start and stop groups the order is that of
// MotionDirection, which the 5 + dir and 9 + dir in FillClips rely on.
constexpr const char* kSlotNames[kClipSlotCount] = {"front",      "right",     "back",       "left",
                                                    "stand",      "start front", "start right", "start back",
                                                    "start left", "stop front",  "stop right",  "stop back",
                                                    "stop left"};

// The name code an event carries: its first 48-bit code, 0 without one.
std::uint64_t EventCode(const DemoEvent& e) { return e.strings.empty() ? 0 : e.strings.front(); }

}  // namespace

const char* ClipSlotName(int slot) { return slot >= 0 && slot < kClipSlotCount ? kSlotNames[slot] : ""; }

// Whole cycles count with the table's last entry and the rest is interpolated between frames: with
// 30 frames, t = 45.5 gives c = 1 and r = 15.5, so halfway between entries 15 and 16 plus
// rootTravel[30]. At t = 30 the result is the full cycle's travel, not 0, which lets Advance
// subtract two times across a wrap.
float MotionClip::DistanceAt(float t) const {
  const std::size_t n = rootTravel.size();
  if (n < 2 || !(frames > 0.0f) || !std::isfinite(t)) return 0.0f;
  const float c = std::floor(t / frames);
  const float r = std::clamp(t - c * frames, 0.0f, frames);
  // r can reach `frames` by rounding; the cap at n - 2 keeps i + 1 inside the table.
  const std::size_t i = std::min(static_cast<std::size_t>(r), n - 2);
  return rootTravel[i] + (rootTravel[i + 1] - rootTravel[i]) * (r - static_cast<float>(i)) + c * rootTravel[n - 1];
}

glm::vec2 MotionClip::OffsetAt(float t) const {
  const std::size_t n = rootOffset.size();
  if (n < 2 || !(frames > 0.0f) || !std::isfinite(t)) return glm::vec2(0.0f);
  const float c = std::floor(t / frames);
  const float r = std::clamp(t - c * frames, 0.0f, frames);
  const std::size_t i = std::min(static_cast<std::size_t>(r), n - 2);
  return rootOffset[i] + (rootOffset[i + 1] - rootOffset[i]) * (r - static_cast<float>(i)) + c * rootOffset[n - 1];
}

float FirstRightFootContact(const MotionClip& clip) {
  for (const FootGroundEvent& e : clip.footGround)
    if (!e.left) return e.frame;
  return 0.0f;
}

float MotionClip::TimeAtPhase(float phase) const {
  if (!(frames > 0.0f)) return 0.0f;
  // The inverse of GaitPhase: phase 0.9 in a clip of 40 frames with the contact at 10 gives 46,
  // wrapped to 6. fmod keeps the sign, so a negative result needs the added cycle.
  float t = std::fmod(FirstRightFootContact(*this) + phase * frames, frames);
  if (t < 0.0f) t += frames;
  return t;
}

void BuildRootTravel(const Gani& motion, MotionClip& clip) {
  const GaniUnit* root = motion.FindUnit(kRootUnitId);
  // A frame count beyond any real clip would make tables of gigabytes (and
  // never end the loop at 2^32 - 1): such a clip gets none and stays invalid.
  if (!root || root->tracks.empty() || motion.frameCount > kMaxClipFrames) return;
  glm::vec2 first(0.0f), previous(0.0f);
  float travel = 0.0f;
  // The end frame is included, giving frameCount + 1 entries, so the last one holds the whole
  // cycle that DistanceAt adds per loop.
  for (std::uint32_t i = 0; i <= motion.frameCount; ++i) {
    const glm::vec4 v = Gani::SampleTrack(*root, 0, static_cast<double>(i));
    const glm::vec2 r(v.x, v.z);
    if (i == 0) first = previous = r;
    // Travel sums path length while the offset is net: one metre out and back gives travel 2 and
    // offset 0.
    travel += glm::length(r - previous);
    previous = r;
    clip.rootTravel.push_back(travel);
    clip.rootOffset.push_back(r - first);
  }
}

void CollectFootEvents(std::vector<FootSoundEvent>& out, const Gani& motion) {
  out.clear();
  static const std::uint64_t codes[3] = {HashName48("FOOT_LEAVE_L"), HashName48("FOOT_LEAVE_R"),
                                         HashName48("FOOT_CREAK")};
  for (const GaniEvent& ge : motion.events) {
    const std::uint64_t code = EventCode(ge.event);
    if (code == 0 || std::find(std::begin(codes), std::end(codes), code) == std::end(codes)) continue;
    // Each section of an event makes its own entry; a start that is negative or past the last
    // frame is dropped because it lies outside the clip.
    for (const DemoEventSection& s : ge.event.sections)
      if (s.start >= 0 && static_cast<std::uint32_t>(s.start) <= motion.frameCount)
        out.push_back({static_cast<float>(s.start), code});
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.frame < b.frame; });
}

void CollectFootGround(std::vector<FootGroundEvent>& out, const Gani& motion) {
  out.clear();
  static const std::uint64_t left = HashName48("FOOT_GROUND_L");
  static const std::uint64_t right = HashName48("FOOT_GROUND_R");
  for (const GaniEvent& ge : motion.events) {
    const std::uint64_t code = EventCode(ge.event);
    if (code == 0 || (code != left && code != right)) continue;
    for (const DemoEventSection& s : ge.event.sections)
      if (s.start >= 0 && static_cast<std::uint32_t>(s.start) <= motion.frameCount)
        out.push_back({static_cast<float>(s.start), code == left});
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.frame < b.frame; });
}

int MotionDirection(float dx, float dz) {
  // Ties go to the front/back axis, and a zero displacement comes out as 2.
  if (std::fabs(dz) >= std::fabs(dx)) return dz > 0.0f ? 0 : 2;
  return dx < 0.0f ? 1 : 3;
}

int WalkSlotOfAngle(float angle) {
  constexpr float kPi = 3.14159265f;
  if (!std::isfinite(angle)) return 0;
  // The angle is wrapped to one turn around 0, then cut into quarter turns centred on the four
  // directions. Angle 0 gives sector 2 and slot 0; a quarter turn left gives 1 and slot 3; a
  // quarter turn right gives 3 and slot 1; a half turn gives 4, masked to 0, and slot 2.
  float c = std::fmod(angle + kPi, 2.0f * kPi);
  if (c < 0.0f) c += 2.0f * kPi;
  c -= kPi;
  const int sector = static_cast<int>((kPi - c + 0.7853982f) * 0.6366197f);
  return (sector & 3) ^ 2;
}

PlayerMotionSet& PlayerMotionSet::Shared() {
  static PlayerMotionSet set;
  return set;
}

void PlayerMotionSet::Clear() {
  usable = false;
  // Clips point into the archive, so both are emptied together; a clip kept past the archive would
  // hold a dangling motion pointer.
  for (MotionClip& c : clips) c = MotionClip{};
  archive = MotionArchive{};
  skeleton = Skeleton{};
  binding.clear();
  lightArmValues = RigValues{};
  lightArmMask.clear();
  sideStep = SideStepClip{};
  skeletonLoaded = false;
  lastGroundedFootIsLeft = false;
  rig = Rig{};
  headBone = -1;
  torsoBones[0] = torsoBones[1] = torsoBones[2] = -1;
  footTargetUnits[0] = footTargetUnits[1] = -1;
  footUnits[0] = footUnits[1] = -1;
  footUnitsSearched = false;
}

bool PlayerMotionSet::BindRigAndSkeleton(Rig rigIn, Skeleton skeletonIn) {
  rig = std::move(rigIn);
  skeleton = std::move(skeletonIn);
  // The binding and the bone indices belong to this pair of rig and skeleton, so they are rebuilt
  // after the moves. Only the head is required: the torso indices may be -1.
  rig.MapBones(binding, skeleton);
  headBone = skeleton.FindBone("SKL_004_HEAD");
  torsoBones[0] = skeleton.FindBone("SKL_000_WAIST");
  torsoBones[1] = skeleton.FindBone("SKL_002_CHEST");
  torsoBones[2] = skeleton.FindBone("SKL_003_NECK");
  skeletonLoaded = headBone >= 0;
  footUnitsSearched = false;
  return skeletonLoaded;
}

namespace {

void BuildClip(const Gani& motion, MotionClip& clip) {
  // Starts from an empty clip because BuildRootTravel appends; a second motion for the same slot
  // would otherwise extend the first one's tables.
  clip = MotionClip{};
  clip.motionId = motion.pathCode;
  clip.frames = static_cast<float>(motion.frameCount);
  clip.motion = &motion;
  BuildRootTravel(motion, clip);
  CollectFootGround(clip.footGround, motion);
  CollectFootEvents(clip.footSounds, motion);
}

}  // namespace

bool PlayerMotionSet::FillClips(std::string_view archivePath) {
  lightArmValues = RigValues{};
  lightArmMask.clear();
  for (const Gani& motion : archive.motions) {
    // This motion is kept as a single arm pose, not a clip: its frame 0 is evaluated once here,
    // which needs the rig and skeleton bound first.
    if (motion.pathCode == kLightArmMotionId) {
      if (!skeletonLoaded) continue;
      Pose pose;
      rig.Sample(motion, 0.0, lightArmValues, false);
      rig.Evaluate(binding, skeleton, lightArmValues, pose, builder);
      rig.RelativeToParentPose(binding, skeleton, pose, lightArmValues);
      for (const RigParameter& p : rig.parameters)
        if (p.name == "LArm") {
          lightArmMask = p.values;
          break;
        }
      LogInfo("player anim: light arm = motion {:#x}, LArm mask {}", motion.pathCode,
              lightArmMask.empty() ? "missing" : "found");
      continue;
    }
    const GaniUnit* root = motion.FindUnit(kRootUnitId);
    if (!root || root->tracks.empty() || root->tracks.front().keys.empty() || motion.frameCount < 2) continue;
    const std::vector<Key>& keys = root->tracks.front().keys;
    const glm::vec3 d = glm::vec3(keys.back().value) - glm::vec3(keys.front().value);
    const float length = glm::length(d);
    const bool loop = (root->flags & kUnitLoop) != 0;
    const int dir = MotionDirection(d.x, d.z);
    int slot;
    // The root's net displacement decides the slot. A loop under 0.05 is the stand, from 0.5 on a
    // walk, and between them it is skipped. A motion without the loop flag is a start from 0.5 on
    // and a stop below: moving 0.8 along -x gives dir 1 and slot 6.
    if (loop) {
      if (length < 0.05f) {
        slot = kStandSlot;
      } else if (length >= 0.5f) {
        slot = dir;
      } else {
        continue;
      }
    } else {
      slot = length >= 0.5f ? 5 + dir : 9 + dir;
    }
    // When several motions map to one slot, the last in the archive wins.
    MotionClip& clip = clips[static_cast<std::size_t>(slot)];
    BuildClip(motion, clip);
    std::string steps;
    for (const FootGroundEvent& e : clip.footGround) steps += fmt::format(" {}@{}", e.left ? "L" : "R", e.frame);
    if (steps.empty()) steps = " none";
    LogInfo("player anim: {} = motion {:#x}: {} frames, root {:.3f} m, footsteps{}", ClipSlotName(slot),
            motion.pathCode, motion.frameCount, length, steps);
  }
  // All 13 slots must be valid, so one missing clip, or one too long to get root tables, makes the
  // whole set unusable.
  usable = skeletonLoaded;
  for (const int slot : {4, 0, 5, 9, 1, 6, 10, 2, 7, 11, 3, 8, 12})
    if (!clips[static_cast<std::size_t>(slot)].Valid()) usable = false;
  if (!usable)
    LogWarn("player anim: {} lacks walk loops, start/stop clips, stand idle or the HumanFinger rig", archivePath);
  return usable;
}

bool PlayerAnimator::LoadMotionSet(Vfs& vfs) {
  PlayerMotionSet& set = PlayerMotionSet::Shared();
  set.Clear();

  // A rig or skeleton failure is only logged and loading goes on: the clips and their tables can
  // still be filled, but with skeletonLoaded false the set ends up unusable.
  const auto rigBytes = vfs.Read(kPlayerRigPath);
  Rig rig;
  std::string error = rigBytes ? "" : "(not found)";
  if (!rigBytes || !rig.Read(ByteSpan(rigBytes->data(), rigBytes->size()), &error) || !rig.usable) {
    if (error.empty()) error = "(unsupported units)";
    LogWarn("player anim: rig {} unusable {}", kPlayerRigPath, error);
  } else {
    const auto modelBytes = vfs.Read(kPlayerModelPath);
    Skeleton skeleton;
    if (!modelBytes || !ReadFmdlSkeleton(skeleton, *modelBytes) || skeleton.BoneCount() == 0) {
      LogWarn("player anim: {} has no skeleton", kPlayerModelPath);
    } else {
      set.BindRigAndSkeleton(std::move(rig), std::move(skeleton));
    }
  }

  vfs.LoadPackage(kPlayerMotionPackage);  // kept by the file system for the read below

  const auto archiveBytes = vfs.Read(kPlayerMotionArchive);
  error = archiveBytes ? "" : "(not found)";
  // Loaded into the shared set itself because FillClips stores pointers into it.
  if (!archiveBytes || !set.archive.Load(*archiveBytes, &error)) {
    set.archive = MotionArchive{};
    LogWarn("player anim: {} unreadable {}", kPlayerMotionArchive, error);
    return false;
  }
  set.FillClips(kPlayerMotionArchive);
  if (set.skeletonLoaded) LoadSideStepClip();
  return set.usable;
}

bool PlayerAnimator::LastGroundedFootIsLeft(bool fallback) {
  const PlayerMotionSet& set = PlayerMotionSet::Shared();
  return set.usable ? set.lastGroundedFootIsLeft : fallback;
}

// Points at kClipSlotCount entries, some of which may be invalid after a failed load.
const MotionClip* PlayerAnimator::ClipTable() { return PlayerMotionSet::Shared().clips.data(); }

float PlayerAnimator::SideStepDistance() {
  const SideStepClip& s = PlayerMotionSet::Shared().sideStep;
  return s.frames > 0 ? s.distance : 0.0f;
}

std::int32_t FindPlayerBone(std::string_view name) {
  const PlayerMotionSet& set = PlayerMotionSet::Shared();
  return set.skeletonLoaded ? set.skeleton.FindBone(name) : -1;
}

const Skeleton* PlayerSkeleton() {
  const PlayerMotionSet& set = PlayerMotionSet::Shared();
  // Points into the shared set, so a later LoadMotionSet changes the skeleton behind it.
  return set.skeletonLoaded && set.skeleton.BoneCount() > 0 ? &set.skeleton : nullptr;
}

}  // namespace hv::anim
