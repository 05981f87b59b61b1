// The motions of the five gimmick records: each record's motion key names a
// motion through the object set's motion-path table, whose path is looked up
// in the gimmick motion archive. Update samples every record's root unit at
// its motion time, which is what the ghost's root motion and the records'
// motion limits need.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "formats/anim/motion.h"

namespace hv::game {

class GameObjects;

class GimmickAnim {
 public:
  explicit GimmickAnim(const GameObjects& objects) : objects_(objects) {}

  // Takes the gimmick motion archive; the slots are reset.
  void SetArchive(anim::MotionArchive archive);
  // Stops a playing slot sound (fade 0); the playing id is handed over.
  std::function<void(std::uint32_t playing)> stopSound;

  // Seconds: frame count over frame rate; 0 for an unknown motion.
  float MotionLength(std::string_view motion) const;
  // Whether the motion's root unit loops; true for a name the archive does
  // not know (so an unknown motion is never held at a last frame).
  bool IsLooping(std::string_view motion) const;

  // Samples every record's motion at its motion time.
  void Update(float dt);
  // The root unit's position and rotation of the record's posed motion;
  // false, outputs unchanged, when it has none.
  bool RootTransform(int index, glm::vec3& position, glm::quat& rotation) const;
  // The root at the last and at the first frame of the record's looping
  // motion; false when the record has no looping motion.
  bool LoopRootTransforms(int index, glm::vec3& endPosition, glm::quat& endRotation, glm::vec3& startPosition,
                          glm::quat& startRotation) const;
  // The gimmicks carry no connect points yet: false, position unchanged.
  bool ConnectPointPosition(int index, std::string_view name, glm::vec3& position) const;

  // Remembers the sound a record's slot started, to be stopped by StopSound.
  void SetSlotSound(int index, std::uint32_t playing);
  // Stops the slot's sound and forgets it; nothing when none plays.
  void StopSound(int index);
  // Stops every slot's sound and clears the slots' state.
  void ResetAll();

  // The record's bone matrices while its slot is posed; empty otherwise.
  std::span<const glm::mat4> BoneMatrices(int index) const;

 private:
  struct Slot {
    const anim::Gani* motion = nullptr;
    bool posed = false;
    glm::vec3 rootPosition{0.0f};
    glm::quat rootRotation{1.0f, 0.0f, 0.0f, 0.0f};
    std::uint32_t playingSound = 0;
    std::vector<glm::mat4> bones;  // empty until the gimmicks are skinned
  };

  const anim::Gani* Find(std::string_view motion) const;
  static void SampleRoot(const anim::Gani& motion, double frame, glm::vec3& position, glm::quat& rotation);

  const GameObjects& objects_;
  anim::MotionArchive archive_;
  std::array<Slot, 5> slots_{};
};

// The record's bone matrices when its slot holds a posed model, else empty.
std::span<const glm::mat4> SlotBoneMatrices(const GimmickAnim& slots, int index);

}  // namespace hv::game
