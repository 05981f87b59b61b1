// The models the night draws the player with and the first-person arms'
// per-view state: the armory builds, the arm and body meshes made from the
// player's model, the arm pose's seam and palettes, the arm diagnostics'
// records. Owned by SurvivalNight (one of its parts); the arms, arm draws,
// held draws and body-hands files write and read it.
//
// Threads: main thread only (the game's tick and frame); no locks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "formats/model/mesh_data.h"
#include "formats/model/submesh_mask.h"
#include "game/animation/player_animator.h"
#include "game/survival/models/armory_models.h"
#include "game/survival/models/survival_files.h"
#include "game/survival/survival_arms.h"
#include "render/scene/camera.h"

namespace hv {
class ModelCache;
struct GpuMesh;
struct ModelEntry;
}  // namespace hv

namespace hv::game {

struct NightArmsState {
  // The armory and the looks the program reads.
  ModelCache* models = nullptr;  // the game's, for the armory models
  // Where survival/guns.json is, asked at each read (tests give a scratch folder).
  std::function<survival_files::SurvivalFolder()> survivalFolder = survival_files::DefaultSurvivalFolder;
  ArmoryModels armory;
  bool modelsPresent = false;  // the night's weapon and torch models are loaded
  // The armory build state, never cleared: bit n of armorySlotsReady for slot n.
  bool armoryAllReady = false;
  std::uint32_t armorySlotsReady = 0;
  std::int32_t ownModelsBegin = 0, ownModelsEnd = 0;  // model-cache entries that are the night's own
  // The armory builds made, in order (a slot, 0 for all of them).
  std::vector<int> armoryBuilds;
  bool looksApplied = false;   // the night wears the equipped looks
  bool backdropHidden = false;
  // The first-person body and arm models the night makes from the player's
  // model; none until the arms are made.
  const ModelEntry* firstPersonBody = nullptr;
  const ModelEntry* firstPersonArms = nullptr;

  // The arms and body MakeArms made (draws/night_arm_models.h), once per
  // night object.
  bool armsMade = false;
  // GPU meshes of model cache entries (the cache owns them); null when the
  // cache built nothing.
  const GpuMesh* rightArmModel = nullptr;
  const GpuMesh* leftArmModel = nullptr;
  std::array<std::array<const GpuMesh*, 2>, 6> gunArmModels{};  // [gun kind][hand: 0 right, 1 left]; row 0 unused
  const GpuMesh* bodyModel = nullptr;
  const GpuMesh* shirtModel = nullptr;
  std::vector<HoodJacketPoint> hoodJacketPoints;  // the hood group's jacket vertices, once per use
  std::vector<glm::vec3> hoodPoints;              // its hood vertices below y -0.04
  std::vector<glm::vec3> hoodShirtPoints;         // its shirt vertices below y -0.04
  std::array<MeshData, 2> armDumpMeshes;          // right, left; vertices and indices only

  // The body and hands each frame (player/night_body_pose.h), in the body's
  // model space.
  // A hand's direction in the body's frame and whether it is given.
  struct HandDirection {
    glm::vec3 direction{0.0f};
    bool set = false;
  };
  // A held long gun in body space: the butt point, the grip point, the
  // gun's up direction (0.055 m long, a direction), the rear and the front
  // end of the fore-end line.
  struct LongGunOutline {
    std::array<glm::vec3, 5> points{};
    bool set = false;
  };

  // The first-person arms each frame (draws/arm_draws.cpp, NightDraws).
  // What the arms take of the night's actions for one view: the held gun's
  // reload style, the pipe strike, and the left hand's flare throw, reach
  // for the chest flashlight and support grip with their weights and frames
  // (the left hand's only when a left arm was made, the reach only while no
  // flare is thrown).
  struct ArmActions {
    int reloadStyle = 0;
    float strikeWeight = 0.0f;
    bool strikeHandFound = false;
    glm::mat4 strikeHand{1.0f};
    float flareWeight = 0.0f;
    glm::mat4 flareHand{1.0f};
    float reachWeight = 0.0f;
    glm::mat4 reachHand{1.0f};
    float supportWeight = 0.0f;
    glm::mat4 supportFrame{1.0f};
  };
  // What the pose of the first-person body is handed.
  struct ArmPoseCall {
    const anim::HelpBones* helpBones = nullptr;
    glm::mat4 body{1.0f};
    const anim::LightProvider* leftTarget = nullptr;  // null: no left-hand action runs
    const glm::mat4* rightTarget = nullptr;
    float rightWeight = 0.0f;
    float leftAction = 0.0f;
  };
  // The pose: the animator's own unless replaced (tests record what it is given).
  std::function<bool(anim::PlayerAnimator&, const ArmPoseCall&, std::vector<glm::mat4>&)> armPoser;
  glm::vec3 armShift{0.0f};  // along the camera's side, up and forward, each within +-0.15
  float armTwist = 0.0f;     // radians about the vertical through the neck, within +-0.8
  std::vector<glm::mat4> armPalette;  // the animator's, in the body model's space
  // The arm draws' bone matrices: armPalette under the rig, in the world as
  // the renderer skins with them.
  std::vector<glm::mat4> armDrawPalette;
  std::uint64_t armPaletteStamp = 0;
  glm::vec3 flareHandLight{0.0f};
  bool flareHandLightOn = false;
  // The player model's submeshes that demos hide, once the arms are made.
  SubmeshMask armHiddenSubmeshes{};
  bool armHiddenSubmeshesRead = false;

  // The arm diagnostics (draws/arm_log.cpp, NightDraws).
  // What AddArmDraws hands its diagnostics once the skeleton is posed and
  // the rig corrected: the view, the held item's world matrix, the rig the
  // pose was made under, the eye in the body model's space, the animator
  // that posed, the right hand's target in the world, the left-hand target
  // (null while no left-hand action runs) and the gun support weight.
  struct ArmView {
    const Camera& camera;
    const glm::mat4& item;
    const glm::mat4& rig;
    glm::vec3 eyeInBody{0.0f};
    const anim::PlayerAnimator& animator;
    glm::mat4 rightTarget{1.0f};
    const anim::LightProvider* leftTarget = nullptr;
    float supportWeight = 0.0f;
  };
  // The wrist's bend between the forearm and hand bone matrices (any one
  // frame): `bend` the angle between the forearm's line and the hand's -x,
  // `palm` and `side` the line's turn in the hand's x-y and x-z planes, all
  // in degrees. The right wrist measures from the hand's -x, the left from
  // its +x (its bend is the right's formula too).
  struct WristAngles {
    float bend = 0.0f, palm = 0.0f, side = 0.0f;
  };
  // The left-hand target functions made (LeftHandTargetFunction's count).
  mutable std::int32_t leftHandTargetsMade = 0;
  // Where the flare in the left hand burns (its tip), valid for this frame.
  glm::vec3 flareTipPoint{0.0f};
  bool flareTipValid = false;
};

}  // namespace hv::game
