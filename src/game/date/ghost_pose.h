// The ghost's sitting pose and her idle motion on it.
//
// The sitting pose comes from the static fit of her skinned model onto the
// game's bathtub model of her (made once per process), set upright and
// straightened; without that fit, from fixed joint rotations of the bind
// pose. Every tick the idle motion rebuilds her bone matrices on it:
// breath, sway, shoulders, head turns, twitch jitter, mouth, cheeks,
// eyelids and a small rise of the whole body.
//
// All matrices are skinning matrices in the model's space (bind pose to
// pose); the renderer skins in world space, so a draw takes them through
// PlaceGhostBones first. Main thread only (the process-wide fit and the
// bone lookup are unguarded).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace hv {
class ModelCache;
class Vfs;
}  // namespace hv

namespace hv::game {

// The game's bathtub model of her and the package that holds it.
inline constexpr std::string_view kNerithBathtubPath =
    "/Assets/qorv/environ/object/qorvsb/bath/qorvsb_bath001/scenes/qorvsb_bath001_ocho001.fmdl";
inline constexpr std::string_view kNerithBathtubPackage = "/Assets/qorv/level/promotion/hv_2014/hallway/hv14_hallway.fpk";

inline constexpr std::string_view kBuiltInSittingPoseText = "the built-in sitting pose (no bathtub model loaded)";

// The skeleton the pose works on: names, parents (-1 for a root) and bind
// positions, one each per bone.
struct GhostSkeleton {
  std::span<const std::string> names;
  std::span<const std::int32_t> parents;
  std::span<const glm::vec3> bind;
};

// The process-wide bathtub fit: tried on the first call only (reading the
// model, loading and afterwards forgetting the hallway package when the
// model is not readable); every later call returns what that gave, empty
// when it failed. Null services give an empty fit without trying.
const std::vector<glm::mat4>& NerithBathtubFit(Vfs* vfs, ModelCache* models);
// Forgets the process-wide fit so that the next call tries again (tests).
void ResetNerithBathtubFit();

// The upright, straightened, 90 % sitting pose from a bathtub fit. False,
// leaving `pose` and `description` alone, when the waist, chest, neck or
// head bone is missing or the fit's matrix count is not the bone count.
bool SittingPoseFromFit(std::span<const glm::mat4> fit, const GhostSkeleton& skeleton, std::vector<glm::mat4>& pose,
                        std::string& description);
// The bind pose with fixed thigh, leg and upper-arm rotations.
std::vector<glm::mat4> BuiltInSittingPoseOf(const GhostSkeleton& skeleton);

// What one tick of the idle motion reads.
struct GhostMotion {
  double time = 0.0;               // the date's total time
  std::array<float, 8> pose{};     // V0..V7 (degrees for V0..V3)
  bool stare = false;              // the expression is "stare" or "creepy"
  float twitchTimer = 0.0f;        // seconds left
  float twitchStrength = 0.0f;
  float blinkTimer = 0.0f;         // seconds left
  bool talking = false;            // her own line is typing
  bool selfieOverride = false;     // the selfie's clock and values stand in
  double selfieTime = 0.0;
  std::array<float, 8> selfiePose{};
  bool selfieRunning = false;
};

// `out` becomes `sitting` with this tick's motion laid on it.
void AnimateGhostBones(std::span<const glm::mat4> sitting, const GhostSkeleton& skeleton, const GhostMotion& motion,
                       std::vector<glm::mat4>& out);

// `out[i]` = placement * bones[i]: the matrices a skinned draw takes.
void PlaceGhostBones(const glm::mat4& placement, std::span<const glm::mat4> bones, std::vector<glm::mat4>& out);

}  // namespace hv::game
