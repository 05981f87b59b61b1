/*
 * Turns the motion name and time held in each gimmick record into bone matrices, root motion and
 * attachment positions. A motion name is looked up as a registered path, the path's code finds the
 * motion in the loaded archive, and its tracks are sampled into a slot. Update fills the slots
 * that belong to the records, while Pose fills separate entries chosen by a caller's id; both
 * share the archive and the bone sampling. Slots keep raw pointers into the archive, so it may be
 * replaced only through SetArchive, which drops them first. LoadFiles must run before Update can
 * follow a change of archive file.
 */
#include "game/scripts/gimmick_anim.h"

#include <cmath>
#include <utility>

#include <glm/gtc/quaternion.hpp>

#include "core/log.h"
#include "formats/pathcode/path_code.h"
#include "game/scripts/game_objects.h"
#include "render/models/model_cache.h"
#include "vfs/vfs.h"

namespace hv::game {

void GimmickAnim::SetArchive(anim::MotionArchive archive) {
  ResetAll();
  // The id entries point into the old archive's motions: each keeps its id
  // and binds again at its next posing.
  for (auto& [id, entry] : idEntries_) entry = Slot{};
  // Must come after both resets above: no slot may still point at a motion when the old archive is
  // destroyed.
  archive_ = std::move(archive);
  archivePath_.clear();
}

// Reads each record's simPath once, so the paths must be set before this call. The file system is
// kept by pointer for Update and has to outlive this object.
void GimmickAnim::LoadFiles(Vfs& vfs) {
  vfs_ = &vfs;
  UseArchive(vfs, kDefaultArchive);
  for (std::size_t i = 0; i < simRigs_.size(); ++i) {
    // Cleared first, so a record whose file is missing or unreadable ends up without a rig instead
    // of keeping an earlier one.
    simRigs_[i].reset();
    const std::string& path = objects_.records[i].simPath;
    if (path.empty() || !anim::SimEnabled()) continue;
    const auto bytes = vfs.Read(path);
    if (!bytes) continue;  // most props have no simulation
    auto rig = std::make_shared<anim::SimRig>();
    std::string error;
    if (!anim::ReadSimRig(*rig, path, *bytes, &error)) {
      LogWarn("gimmick anim: simulation {} unusable ({})", path, error);
      continue;
    }
    simRigs_[i] = std::move(rig);
  }
}

bool GimmickAnim::UseArchive(Vfs& vfs, std::string_view path) {
  // Makes the call cheap enough for every tick. A path that failed is remembered too, with an
  // empty archive, so it returns false here without another read or warning.
  if (path == archivePath_) return !archive_.motions.empty() || !archive_.bytes.empty();
  anim::MotionArchive archive;
  std::string error = "not found";
  auto bytes = vfs.Read(path);
  // Load runs only if the read gave bytes; otherwise the error text stays "not found".
  const bool loaded = bytes && archive.Load(std::move(*bytes), &error);
  if (!loaded) {
    LogWarn("gimmick anim: motion archive {} unreadable {}", path, error);
    archive = {};
  }
  SetArchive(std::move(archive));
  // Set after SetArchive, which clears the path; the other order would reload the archive on the
  // next tick.
  archivePath_ = std::string(path);
  return loaded;
}

// A null rig turns the simulation off. The running state is dropped because it was built for the
// old rig; Update creates a new one at the next posing.
void GimmickAnim::SetSimulation(int index, std::shared_ptr<const anim::SimRig> rig) {
  if (index < 0 || index >= static_cast<int>(simRigs_.size())) return;
  simRigs_[static_cast<std::size_t>(index)] = std::move(rig);
  slots_[static_cast<std::size_t>(index)].sim.reset();
}

const anim::Skeleton* GimmickAnim::SkeletonOf(int index) const {
  if (index < 0 || index >= static_cast<int>(objects_.records.size())) return nullptr;
  const ModelEntry* model = objects_.records[static_cast<std::size_t>(index)].model;
  return model != nullptr && model->skeleton.BoneCount() > 0 ? &model->skeleton : nullptr;
}

// Null when the name has no registered path or the archive lacks that path. The result is valid
// only until the archive is replaced.
const anim::Gani* GimmickAnim::Find(std::string_view motion) const {
  const std::string* path = objects_.MotionPath(motion);
  return path == nullptr ? nullptr : archive_.Find(PathCode64(*path));
}

// Length in seconds: 60 frames at 30 per second give 2.0. An unknown motion gives 0.
float GimmickAnim::MotionLength(std::string_view motion) const {
  const anim::Gani* gani = Find(motion);
  if (gani == nullptr) return 0.0f;
  return static_cast<float>(static_cast<double>(gani->frameCount) / gani->FrameRate());
}

bool GimmickAnim::IsLooping(std::string_view motion) const {
  const anim::Gani* gani = Find(motion);
  // An unknown motion counts as looping, but a known one without a root unit does not.
  if (gani == nullptr) return true;
  const anim::GaniUnit* root = gani->FindUnit(anim::kRootUnitId);
  return root != nullptr && (root->flags & anim::kUnitLoop) != 0;
}

void GimmickAnim::SampleRoot(const anim::Gani& motion, double frame, glm::vec3& position, glm::quat& rotation) {
  const anim::GaniUnit* root = motion.FindUnit(anim::kRootUnitId);
  position = glm::vec3(0.0f);
  rotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  if (root == nullptr) return;
  if (root->firstOtherTrack >= 0) position = glm::vec3(anim::Gani::SampleTrack(*root, root->firstOtherTrack, frame));
  if (root->firstRotationTrack >= 0) {
    const glm::vec4 q = anim::Gani::SampleTrack(*root, root->firstRotationTrack, frame);
    // The track stores x, y, z, w, while this glm constructor takes w first.
    rotation = glm::quat(q.w, q.x, q.y, q.z);
  }
}

// Plays the motion's units straight onto the skeleton's bones: a unit's id
// is the name code of its bone, its rotation track the bone's local rotation
// and its position track the bone's local position (the pose keeps it as the
// change from the bind offset). Bones no unit drives keep the bind pose.
void GimmickAnim::PoseBones(Slot& slot, const anim::Skeleton& skeleton, double frame) const {
  const anim::Gani& motion = *slot.motion;
  // Matching ids to bones is done once per pair of motion and skeleton, recognised by their
  // addresses. The root unit stays at -1, since its movement is sampled by SampleRoot and must not
  // also move a bone.
  if (slot.boundMotion != &motion || slot.boundSkeleton != &skeleton) {
    slot.unitBones.assign(motion.units.size(), -1);
    for (std::size_t u = 0; u < motion.units.size(); ++u) {
      if (motion.units[u].id != anim::kRootUnitId) slot.unitBones[u] = skeleton.FindBoneByCode(motion.units[u].id);
    }
    slot.boundMotion = &motion;
    slot.boundSkeleton = &skeleton;
  }
  // Without this, a bone the new motion does not drive would keep its pose from the previous one.
  slot.local.Reset(skeleton.BoneCount());
  for (std::size_t u = 0; u < motion.units.size(); ++u) {
    const std::int32_t b = slot.unitBones[u];
    if (b < 0) continue;
    const anim::GaniUnit& unit = motion.units[u];
    const std::size_t bone = static_cast<std::size_t>(b);
    if (unit.firstRotationTrack >= 0) {
      const glm::vec4 q = anim::Gani::SampleTrack(unit, unit.firstRotationTrack, frame);
      const glm::quat r(q.w, q.x, q.y, q.z);
      const float length = glm::length(r);
      // A rotation of almost zero length cannot be normalised; the bone then keeps its reset
      // rotation.
      if (length > 1e-6f) slot.local.rotations[bone] = r / length;
    }
    if (unit.firstOtherTrack >= 0 && bone < skeleton.bindOffsets.size()) {
      slot.local.translations[bone] =
          glm::vec3(anim::Gani::SampleTrack(unit, unit.firstOtherTrack, frame)) - skeleton.bindOffsets[bone];
    }
  }
  skeleton.ComputeBoneMatrices(slot.local, slot.modelBones);
}

void GimmickAnim::Update(float dt) {
  if (vfs_ != nullptr) {
    // Done before the loop, because a change of archive wipes every slot.
    UseArchive(*vfs_, objects_.motionArchiveFile.empty() ? kDefaultArchive
                                                         : std::string_view(objects_.motionArchiveFile));
  }
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    const GimmickRecord& record = objects_.records[i];
    Slot& slot = slots_[i];
    slot.motion = record.motionKey.empty() ? nullptr : Find(record.motionKey);
    slot.posed = slot.motion != nullptr;
    const anim::Skeleton* skeleton = SkeletonOf(static_cast<int>(i));
    // A motion without a skeleton still goes on to sample its root, so RootTransform works for a
    // record that has no bones.
    if (!slot.posed || skeleton == nullptr) {
      // Nothing to pose: the simulation starts over at the next posing.
      slot.bonesPosed = false;
      slot.bones.clear();
      if (slot.sim) slot.sim->resetPending = true;
      if (!slot.posed) continue;
    }
    const bool loop = IsLooping(record.motionKey);
    // Seconds become the motion's own frames first: 0.5 s at 30 frames per second is frame 15.
    const double frame = slot.motion->TimeToFrame(record.motionTime * slot.motion->FrameRate(), loop);
    SampleRoot(*slot.motion, frame, slot.rootPosition, slot.rootRotation);
    if (skeleton == nullptr) continue;

    PoseBones(slot, *skeleton, frame);
    // Stepped between posing and skinning, so that whatever it changes in the model-space bones
    // reaches the draw matrices and the connect points.
    if (const auto& rig = simRigs_[i]) {
      if (!slot.sim) {
        slot.sim = std::make_unique<anim::SimRigid>();
        slot.sim->delay = anim::GimmickSimDelay();
      }
      // Props swing in still air: no wind.
      slot.sim->Step(*rig, *skeleton, slot.modelBones, record.world, dt, glm::vec3(0.0f));
    }
    skeleton->SkinMatrices(slot.modelBones, slot.bones);
    slot.bonesPosed = true;
  }
}

bool GimmickAnim::Pose(std::uint32_t id, const anim::Skeleton& skeleton, std::string_view motion, double frame,
                       float blendFrames, std::vector<glm::mat4>& out) {
  const anim::Gani* gani = Find(motion);
  // Refused before the entry is looked up, so a failed call leaves both the entry and the output
  // as they were.
  if (gani == nullptr || skeleton.BoneCount() == 0 || !std::isfinite(frame)) return false;
  Slot& slot = idEntries_[id];
  // The caller counts frames at 59.94 per second: frame 119.88 is 2 s, which is frame 60 of a
  // motion at 30 per second.
  const double local = gani->TimeToFrame(frame / 59.94 * gani->FrameRate(), IsLooping(motion));
  // The snapshot has to be taken before PoseBones overwrites the local pose. That pose includes
  // any blend still running, so a change in the middle of a blend starts from what was last shown.
  if (slot.motion != gani && slot.motion != nullptr && slot.boundSkeleton == &skeleton && blendFrames > 0.0f) {
    slot.blendFrom = slot.local;
    slot.blendStart = frame;
    slot.blendLength = blendFrames;
  } else if (slot.motion != gani) {
    slot.blendLength = 0.0f;
  }
  slot.motion = gani;
  slot.posed = true;
  SampleRoot(*gani, local, slot.rootPosition, slot.rootRotation);
  PoseBones(slot, skeleton, local);
  // A fresh motion eases in from the last pose; the weight runs with the
  // motion's own frames so that a held motion holds the blend too.
  if (slot.blendLength > 0.0f) {
    // With a start at frame 100 and a length of 8, frame 102 gives 0.25, a quarter of the way to
    // the new motion. A frame before the start gives a negative weight and ends the blend.
    const double w = (frame - slot.blendStart) / static_cast<double>(slot.blendLength);
    if (w >= 1.0 || w < 0.0 || slot.blendFrom.rotations.size() != slot.local.rotations.size()) {
      slot.blendLength = 0.0f;
    } else {
      const float t = static_cast<float>(w);
      for (std::size_t b = 0; b < slot.local.rotations.size(); ++b) {
        slot.local.rotations[b] = glm::normalize(glm::slerp(slot.blendFrom.rotations[b], slot.local.rotations[b], t));
        slot.local.translations[b] = glm::mix(slot.blendFrom.translations[b], slot.local.translations[b], t);
      }
      // PoseBones built the matrices from the unblended pose, so they are computed again.
      skeleton.ComputeBoneMatrices(slot.local, slot.modelBones);
    }
  }
  skeleton.SkinMatrices(slot.modelBones, out);
  slot.bones = out;
  slot.bonesPosed = true;
  return true;
}

// Average ground speed from the straight x/z distance between first and last frame: 3 units in 2 s
// give 1.5. Height is ignored, and a motion that ends where it began gives 0.
float GimmickAnim::RootSpeed(std::uint32_t id) const {
  const auto it = idEntries_.find(id);
  if (it == idEntries_.end() || it->second.motion == nullptr) return 0.0f;
  const anim::Gani& motion = *it->second.motion;
  const double seconds = static_cast<double>(motion.frameCount) / motion.FrameRate();
  if (!(seconds > 0.0)) return 0.0f;
  glm::vec3 first(0.0f), last(0.0f);
  glm::quat r(1.0f, 0.0f, 0.0f, 0.0f);
  SampleRoot(motion, 0.0, first, r);
  SampleRoot(motion, static_cast<double>(motion.frameCount), last, r);
  const glm::vec2 ground(last.x - first.x, last.z - first.z);
  return static_cast<float>(static_cast<double>(glm::length(ground)) / seconds);
}

bool GimmickAnim::RootTransform(int index, glm::vec3& position, glm::quat& rotation) const {
  if (index < 0 || index >= static_cast<int>(slots_.size())) return false;
  const Slot& slot = slots_[static_cast<std::size_t>(index)];
  if (!slot.posed) return false;
  position = slot.rootPosition;
  rotation = slot.rootRotation;
  return true;
}

// Gives the root at both ends of the loop, so a step across the wrap can be joined from the part
// before the end and the part after the start.
bool GimmickAnim::LoopRootTransforms(int index, glm::vec3& endPosition, glm::quat& endRotation,
                                     glm::vec3& startPosition, glm::quat& startRotation) const {
  if (index < 0 || index >= static_cast<int>(slots_.size())) return false;
  const Slot& slot = slots_[static_cast<std::size_t>(index)];
  const GimmickRecord& record = objects_.records[static_cast<std::size_t>(index)];
  if (!slot.posed || !IsLooping(record.motionKey)) return false;
  SampleRoot(*slot.motion, static_cast<double>(slot.motion->frameCount), endPosition, endRotation);
  SampleRoot(*slot.motion, 0.0, startPosition, startRotation);
  return true;
}

bool GimmickAnim::ConnectPointPosition(int index, std::string_view name, glm::vec3& position) const {
  const anim::Skeleton* skeleton = SkeletonOf(index);
  if (skeleton == nullptr) return false;
  const std::int32_t b = skeleton->FindBone(name);
  if (b < 0) return false;
  const std::size_t bone = static_cast<std::size_t>(b);
  // SkeletonOf has already rejected an index out of range.
  const Slot& slot = slots_[static_cast<std::size_t>(index)];
  // Uses the posed bone if there is one, else its bind position, else the model's origin; the
  // record's world matrix then places it.
  glm::vec3 local(0.0f);
  if (slot.bonesPosed && bone < slot.modelBones.size()) {
    local = glm::vec3(slot.modelBones[bone][3]);
  } else if (bone < skeleton->bindPositions.size()) {
    local = skeleton->bindPositions[bone];
  }
  position = glm::vec3(objects_.records[static_cast<std::size_t>(index)].world * glm::vec4(local, 1.0f));
  return true;
}

void GimmickAnim::SetSlotSound(int index, std::uint32_t playing) {
  if (index < 0 || index >= static_cast<int>(slots_.size())) return;
  slots_[static_cast<std::size_t>(index)].playingSound = playing;
}

void GimmickAnim::StopSound(int index) {
  if (index < 0 || index >= static_cast<int>(slots_.size())) return;
  Slot& slot = slots_[static_cast<std::size_t>(index)];
  if (slot.playingSound == 0) return;
  if (stopSound) stopSound(slot.playingSound);
  // Cleared even without a stop callback, so one playing id is never stopped twice.
  slot.playingSound = 0;
}

void GimmickAnim::ResetAll() {
  // Sounds go first, because wiping a slot loses its playing id.
  for (int i = 0; i < static_cast<int>(slots_.size()); ++i) StopSound(i);
  for (Slot& slot : slots_) slot = Slot{};
}

// The span points into the slot, so it must not be kept past the next Update or reset. It is empty
// for a motion without a skeleton.
std::span<const glm::mat4> GimmickAnim::BoneMatrices(int index) const {
  if (index < 0 || index >= static_cast<int>(slots_.size())) return {};
  const Slot& slot = slots_[static_cast<std::size_t>(index)];
  return slot.posed && slot.bonesPosed ? std::span<const glm::mat4>(slot.bones) : std::span<const glm::mat4>();
}

// Null until the record has been posed with a rig; the slot owns the result.
const anim::SimRigid* GimmickAnim::Simulation(int index) const {
  if (index < 0 || index >= static_cast<int>(slots_.size())) return nullptr;
  return slots_[static_cast<std::size_t>(index)].sim.get();
}

std::span<const glm::mat4> SlotBoneMatrices(const GimmickAnim& slots, int index) { return slots.BoneMatrices(index); }

}  // namespace hv::game
