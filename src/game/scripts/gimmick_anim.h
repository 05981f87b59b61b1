// The motions of the five gimmick records: each record's motion key names a
// motion through the object set's motion-path table, whose path is looked up
// in the gimmick motion archive. Update samples every record's root unit at
// its motion time (the ghost's root motion and the records' motion limits)
// and, for a record whose model has a skeleton, poses the skeleton from the
// motion's units, steps the model's rig simulation when it has one and keeps
// the skinning matrices its draw uses.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "formats/anim/motion.h"
#include "formats/anim/skeleton.h"
#include "formats/sim/sim_rig.h"
#include "game/sim/sim_rigid.h"

namespace hv {
class Vfs;
}

namespace hv::game {

class GameObjects;

class GimmickAnim {
 public:
  // The archive every gimmick motion is in unless a placed gimmick names
  // another one.
  static constexpr std::string_view kDefaultArchive = "/Assets/qorv/motion/mtar/gimmick/QorvGimmick_layers.mtar";

  explicit GimmickAnim(const GameObjects& objects) : objects_(objects) {}

  // Takes the gimmick motion archive; the slots and the id entries' motions
  // are reset.
  void SetArchive(anim::MotionArchive archive);
  // Reads the files the records need through `vfs`, which stays in use for
  // later archive changes: the default motion archive and each record's rig
  // simulation (when the simulation is switched on).
  void LoadFiles(Vfs& vfs);
  // Loads the archive at `path` unless it is the one loaded or last tried;
  // an unreadable one logs once and leaves no motions. False when the
  // archive at `path` is not loaded.
  bool UseArchive(Vfs& vfs, std::string_view path);
  // The record's rig simulation, or null for none.
  void SetSimulation(int index, std::shared_ptr<const anim::SimRig> rig);

  // Stops a playing slot sound (fade 0); the playing id is handed over.
  std::function<void(std::uint32_t playing)> stopSound;

  // Seconds: frame count over frame rate; 0 for an unknown motion.
  float MotionLength(std::string_view motion) const;
  // Whether the motion's root unit loops; true for a name the archive does
  // not know (so an unknown motion is never held at a last frame).
  bool IsLooping(std::string_view motion) const;

  // Samples every record's motion at its motion time and poses the records
  // that have a skeleton; dt steps their simulations.
  void Update(float dt);
  // The root unit's position and rotation of the record's posed motion;
  // false, outputs unchanged, when it has none.
  bool RootTransform(int index, glm::vec3& position, glm::quat& rotation) const;
  // The root at the last and at the first frame of the record's looping
  // motion; false when the record has no looping motion.
  bool LoopRootTransforms(int index, glm::vec3& endPosition, glm::quat& endRotation, glm::vec3& startPosition,
                          glm::quat& startRotation) const;
  // World position of the record's bone named `name` (posed, or at its bind
  // position before the first posing); false, position unchanged, when the
  // record's skeleton has no such bone.
  bool ConnectPointPosition(int index, std::string_view name, glm::vec3& position) const;

  // Remembers the sound a record's slot started, to be stopped by StopSound.
  void SetSlotSound(int index, std::uint32_t playing);
  // Stops the slot's sound and forgets it; nothing when none plays.
  void StopSound(int index);
  // Stops every slot's sound and clears the slots' state (loaded files stay).
  void ResetAll();
  // Removes every animation entry kept for the id (one per posed id; the
  // survival enemies pose by id); nothing when the id has none.
  void Release(std::uint32_t id) { idEntries_.erase(id); }
  // The number of ids with an animation entry.
  std::size_t IdEntryCount() const { return idEntries_.size(); }
  // Poses `skeleton` for the id (one entry kept per id) with the named
  // motion at `frame` (1/59.94 s units, looped by the motion's root unit or
  // held at its ends) and writes its skinning matrices into `out`. A change
  // of motion blends from the last pose over `blendFrames` frames of motion
  // time. False, `out` as it was, when the motion or the skeleton is absent.
  bool Pose(std::uint32_t id, const anim::Skeleton& skeleton, std::string_view motion, double frame,
            float blendFrames, std::vector<glm::mat4>& out);
  // The average horizontal speed (m/s) of the root motion of the motion last
  // posed for the id: the root's ground distance from the first to the last
  // frame over the motion's length; 0 for an id without one.
  float RootSpeed(std::uint32_t id) const;

  // The record's skinning matrices while its slot is posed; empty otherwise.
  std::span<const glm::mat4> BoneMatrices(int index) const;
  // The record's running simulation, or null before its first step.
  const anim::SimRigid* Simulation(int index) const;

 private:
  struct Slot {
    const anim::Gani* motion = nullptr;
    bool posed = false;
    glm::vec3 rootPosition{0.0f};
    glm::quat rootRotation{1.0f, 0.0f, 0.0f, 0.0f};
    std::uint32_t playingSound = 0;
    // Skeleton posing: the bone of each unit of `boundMotion` on
    // `boundSkeleton`, the local pose, the model-space bone matrices and the
    // skinning matrices the draw takes.
    const anim::Gani* boundMotion = nullptr;
    const anim::Skeleton* boundSkeleton = nullptr;
    std::vector<std::int32_t> unitBones;
    anim::Pose local;
    std::vector<glm::mat4> modelBones;
    std::vector<glm::mat4> bones;
    bool bonesPosed = false;
    std::unique_ptr<anim::SimRigid> sim;  // made on the first frame that has a rig
    // Pose by id: the pose a motion change blends from, and how far in.
    anim::Pose blendFrom;
    double blendStart = 0.0;
    float blendLength = 0.0f;
  };

  const anim::Gani* Find(std::string_view motion) const;
  const anim::Skeleton* SkeletonOf(int index) const;
  static void SampleRoot(const anim::Gani& motion, double frame, glm::vec3& position, glm::quat& rotation);
  void PoseBones(Slot& slot, const anim::Skeleton& skeleton, double frame) const;

  const GameObjects& objects_;
  anim::MotionArchive archive_;
  Vfs* vfs_ = nullptr;
  std::string archivePath_;  // the archive loaded or last tried; empty: set directly
  std::array<Slot, 5> slots_{};
  std::array<std::shared_ptr<const anim::SimRig>, 5> simRigs_{};
  std::map<std::uint32_t, Slot> idEntries_;
};

// The record's bone matrices when its slot holds a posed model, else empty.
std::span<const glm::mat4> SlotBoneMatrices(const GimmickAnim& slots, int index);

}  // namespace hv::game
