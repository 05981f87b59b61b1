#include "game/scripts/gimmick_anim.h"

#include "formats/pathcode/path_code.h"
#include "game/scripts/game_objects.h"

namespace hv::game {

void GimmickAnim::SetArchive(anim::MotionArchive archive) {
  ResetAll();
  archive_ = std::move(archive);
}

const anim::Gani* GimmickAnim::Find(std::string_view motion) const {
  const std::string* path = objects_.MotionPath(motion);
  return path == nullptr ? nullptr : archive_.Find(PathCode64(*path));
}

float GimmickAnim::MotionLength(std::string_view motion) const {
  const anim::Gani* gani = Find(motion);
  if (gani == nullptr) return 0.0f;
  return static_cast<float>(static_cast<double>(gani->frameCount) / gani->FrameRate());
}

bool GimmickAnim::IsLooping(std::string_view motion) const {
  const anim::Gani* gani = Find(motion);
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
    rotation = glm::quat(q.w, q.x, q.y, q.z);
  }
}

void GimmickAnim::Update(float) {
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    const GimmickRecord& record = objects_.records[i];
    Slot& slot = slots_[i];
    slot.motion = record.motionKey.empty() ? nullptr : Find(record.motionKey);
    slot.posed = slot.motion != nullptr;
    if (!slot.posed) continue;
    const bool loop = IsLooping(record.motionKey);
    const double frame = slot.motion->TimeToFrame(record.motionTime * slot.motion->FrameRate(), loop);
    SampleRoot(*slot.motion, frame, slot.rootPosition, slot.rootRotation);
  }
}

bool GimmickAnim::RootTransform(int index, glm::vec3& position, glm::quat& rotation) const {
  if (index < 0 || index >= static_cast<int>(slots_.size())) return false;
  const Slot& slot = slots_[static_cast<std::size_t>(index)];
  if (!slot.posed) return false;
  position = slot.rootPosition;
  rotation = slot.rootRotation;
  return true;
}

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

bool GimmickAnim::ConnectPointPosition(int, std::string_view, glm::vec3&) const { return false; }

void GimmickAnim::SetSlotSound(int index, std::uint32_t playing) {
  if (index < 0 || index >= static_cast<int>(slots_.size())) return;
  slots_[static_cast<std::size_t>(index)].playingSound = playing;
}

void GimmickAnim::StopSound(int index) {
  if (index < 0 || index >= static_cast<int>(slots_.size())) return;
  Slot& slot = slots_[static_cast<std::size_t>(index)];
  if (slot.playingSound == 0) return;
  if (stopSound) stopSound(slot.playingSound);
  slot.playingSound = 0;
}

void GimmickAnim::ResetAll() {
  for (int i = 0; i < static_cast<int>(slots_.size()); ++i) StopSound(i);
  slots_ = {};
}

std::span<const glm::mat4> GimmickAnim::BoneMatrices(int index) const {
  if (index < 0 || index >= static_cast<int>(slots_.size())) return {};
  const Slot& slot = slots_[static_cast<std::size_t>(index)];
  return slot.posed ? std::span<const glm::mat4>(slot.bones) : std::span<const glm::mat4>();
}

std::span<const glm::mat4> SlotBoneMatrices(const GimmickAnim& slots, int index) { return slots.BoneMatrices(index); }

}  // namespace hv::game
