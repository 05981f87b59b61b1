// The side-step cycle of survival/body_clips.json and its posing stage: the
// body follows the clip's waist and nine lower-body bones blend toward it.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/json.h"
#include "core/log.h"
#include "game/animation/player_animator.h"
#include "mods/modset/override_file.h"

namespace hv::anim {
namespace {

// Accepts the null that a failed lookup yields.
bool IsNumber(const json::Value* v) { return v && v->kind == json::Kind::Number; }

// One side's entries: exactly `frames` arrays of 9 arrays of 7 numbers.
bool ReadSide(const json::Value* side, std::int32_t frames, std::vector<glm::vec3>& positions,
              std::vector<glm::quat>& rotations) {
  // The exact sizes matter: SampleSideStepBone computes frame * 9 + slot and does not check it
  // against the vectors. On failure the output vectors may be partly filled, so the caller must
  // discard them.
  if (!side || side->kind != json::Kind::Array || side->array.size() != static_cast<std::size_t>(frames)) return false;
  for (const json::Value& frame : side->array) {
    if (frame.kind != json::Kind::Array || frame.array.size() != 9) return false;
    for (const json::Value& bone : frame.array) {
      if (bone.kind != json::Kind::Array || bone.array.size() != 7) return false;
      float v[7];
      for (int i = 0; i < 7; ++i) {
        if (bone.array[static_cast<std::size_t>(i)].kind != json::Kind::Number) return false;
        v[i] = static_cast<float>(bone.array[static_cast<std::size_t>(i)].number);
      }
      positions.emplace_back(v[0], v[1], v[2]);
      // The file stores w first, followed by x, y and z, matching the constructor's order.
      rotations.emplace_back(v[3], v[4], v[5], v[6]);
    }
  }
  return true;
}

}  // namespace

// The shared clip is emptied first and replaced only after the bones and both sides have been
// read. A failure at any step therefore leaves it empty, never half loaded, and a second call
// drops the clip loaded before.
void PlayerAnimator::LoadSideStepClip(const std::filesystem::path& file) {
  SideStepClip& shared = PlayerMotionSet::Shared().sideStep;
  shared = SideStepClip{};
  const auto bytes = mods::ReadOverrideFile(file);
  if (!bytes) {
    LogWarn("player anim: survival/body_clips.json {}, the side walk stays the original's", "missing");
    return;
  }
  json::Value root;
  std::string error;
  if (!json::Parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), root, &error)) {
    LogWarn("player anim: survival/body_clips.json {}, the side walk stays the original's", error);
    return;
  }
  const json::Value* strafe = root.Find("strafe");
  if (!strafe || strafe->kind != json::Kind::Object) return;
  const json::Value* names = strafe->Find("bones");
  if (!names || names->kind != json::Kind::Array || names->array.size() != 9) return;
  SideStepClip clip;
  // A frame count that is not a number in the int32 range leaves the clip
  // empty rather than converting out of range.
  const json::Value* frames = strafe->Find("frames");
  const double frameNumber = IsNumber(frames) ? frames->number : 0.0;
  // The limits are those of truncation toward zero, so -2147483648.5 would still convert. A
  // fraction is cut off: 24.9 becomes 24 frames, and the sides must then hold exactly 24.
  if (!std::isfinite(frameNumber) || frameNumber >= 2147483648.0 || frameNumber <= -2147483649.0) return;
  clip.frames = static_cast<std::int32_t>(frameNumber);
  clip.distance = static_cast<float>(strafe->Number("distance", 0.0));
  for (std::size_t j = 0; j < 9; ++j) {
    const json::Value& name = names->array[j];
    // The order of names is the slot order of the samples. Slot 0 moves the whole body in
    // PoseSideStep, so reordering the names changes the result. One unknown bone rejects the clip.
    const std::int32_t bone = name.kind == json::Kind::String ? FindPlayerBone(name.string) : -1;
    if (bone < 0) return;
    clip.bones[j] = bone;
  }
  // The negated comparison also refuses a NaN distance.
  if (clip.frames < 2 || !(clip.distance > 0.0f)) return;
  if (!ReadSide(strafe->Find("right"), clip.frames, clip.positions[0], clip.rotations[0]) ||
      !ReadSide(strafe->Find("left"), clip.frames, clip.positions[1], clip.rotations[1]))
    return;
  shared = std::move(clip);
  LogInfo("player anim: the side step from survival/body_clips.json: {} frames, {:.2f} m a cycle", shared.frames,
          shared.distance);
}

// Blends one slot between two frames, rotation along the arc and position in a straight line. Side
// 0 is right and 1 is left. The caller keeps frames and slot in range.
glm::mat4 PlayerAnimator::SampleSideStepBone(int frameA, int frameB, int side, float t, int slot) const {
  const SideStepClip& clip = PlayerMotionSet::Shared().sideStep;
  const std::size_t a = static_cast<std::size_t>(frameA) * 9 + static_cast<std::size_t>(slot);
  const std::size_t b = static_cast<std::size_t>(frameB) * 9 + static_cast<std::size_t>(slot);
  const glm::quat qa = clip.rotations[side][a];
  glm::quat qb = clip.rotations[side][b];
  float d = glm::dot(qa, qb);
  // q and -q are the same rotation; flipping one makes the blend take the shorter arc.
  if (d < 0.0f) {
    qb = -qb;
    d = -d;
  }
  glm::quat q;
  // For nearly equal rotations sin(theta) approaches 0 and the division below would break down, so
  // a plain mix is used.
  if (d > 0.9999999f) {
    q = qa * (1.0f - t) + qb * t;
  } else {
    const float theta = std::acos(d);
    q = (qa * std::sin((1.0f - t) * theta) + qb * std::sin(t * theta)) / std::sin(theta);
  }
  glm::mat4 m = glm::mat4_cast(q);
  m[3] = glm::vec4((1.0f - t) * clip.positions[side][a] + t * clip.positions[side][b], 1.0f);
  return m;
}

// First shifts the whole body, then blends slots 1 to 8 one by one. The order matters because the
// blend starts from the shifted positions. An empty clip leaves the pose alone.
void PlayerAnimator::PoseSideStep() {
  const SideStepClip& clip = PlayerMotionSet::Shared().sideStep;
  if (clip.frames <= 0) return;
  const float w = std::clamp(sideStepAmount, 0.0f, 1.0f);
  const int side = sideStepLeft ? 1 : 0;
  const float phase = sideStepPhase - std::floor(sideStepPhase);
  const float f = static_cast<float>(clip.frames) * phase;
  // With 30 frames, phase 0.99 gives 29.7: frame 29 blends 0.7 of the way into frame 0. The modulo
  // also covers a product that rounds up to the frame count.
  const int i0 = static_cast<int>(f) % clip.frames;
  const int i1 = (i0 + 1) % clip.frames;
  const float t = f - std::floor(f);
  const std::size_t n = bones_.size();
  if (clip.bones[0] >= 0 && static_cast<std::size_t>(clip.bones[0]) < n) {
    const glm::vec3 target(SampleSideStepBone(i0, i1, side, t, 0)[3]);
    // Only the position of slot 0 is used; its rotation never reaches the pose.
    const glm::vec3 delta = (target - BonePosition(clip.bones[0])) * w;
    for (glm::mat4& m : bones_) m[3] += glm::vec4(delta, 0.0f);
  }
  for (int j = 1; j < 9; ++j) {
    const std::int32_t b = clip.bones[j];
    if (b < 0 || static_cast<std::size_t>(b) >= n) continue;
    const glm::mat4 c = SampleSideStepBone(i0, i1, side, t, j);
    // Each matrix is replaced on its own and no children are carried along, so bones outside the
    // clip get only the body shift.
    glm::mat4& m = bones_[static_cast<std::size_t>(b)];
    const glm::quat current = glm::normalize(glm::quat_cast(glm::mat3(m)));
    const glm::quat wanted = glm::normalize(glm::quat_cast(glm::mat3(c)));
    const glm::vec3 position = glm::mix(glm::vec3(m[3]), glm::vec3(c[3]), w);
    m = glm::mat4_cast(glm::slerp(current, wanted, w));
    // Has to follow the assignment above, which resets the translation column.
    m[3] = glm::vec4(position, 1.0f);
  }
}

}  // namespace hv::anim
