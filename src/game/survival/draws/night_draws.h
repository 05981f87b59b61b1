// The night's draw list each frame: the street's city shell, the enemies and
// their wounds, the phantoms, the task's things, props, debris, decals,
// tracers, the chest flashlight, the first-person arms with the held item and
// what the hands carry, the gun a fallen player dropped and the thrown flares;
// and the arms' diagnostics. It owns no state of its own; it writes the arms'
// per-view state (the pose, the rig's shift and twist, the palettes, the
// flare in the hand) and the enemies' draw palettes, makes the first-person
// arms through the arm models (NightArmModels), and reads the held and body
// pose, the enemies, the street things, the rules', player's and weapons'
// state, the game (its player, camera mode, demos and profile), the street's
// city, the phantoms, the task's things and the thrown flares.
// SurvivalNight inherits it: the game's draw collection, the ground shadows
// and the tests call it through the night.
//
// Threads: main thread only (the game's tick and frame); no locks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "game/animation/player_animator.h"
#include "game/survival/draws/night_arm_models.h"
#include "game/survival/survival_draw_tags.h"
#include "render/scene/camera.h"

namespace hv {
struct DrawItem;
struct GpuMesh;
}  // namespace hv

namespace hv::game {

class Game;
class NightBodyPose;
class NightEnemies;
class NightHeldPose;
class SurvivalFear;
class SurvivalFlares;
class SurvivalStreet;
class SurvivalTaskThings;
struct NightPlayerState;
struct NightRulesState;
struct NightStreetThingsState;
struct NightWeaponsState;

class NightDraws {
 public:
  // Reads `game` (its player, camera mode, demos, flashlight and profile)
  // and the other parts, none of which need be built yet when this is;
  // writes `arms`' per-view state and `enemies`' draw palettes, makes the
  // first-person arms through `arms`, and draws `fear`'s phantoms.
  NightDraws(Game& game, const NightRulesState& rules, NightEnemies& enemies, const NightPlayerState& player,
             const NightWeaponsState& weapons, const NightStreetThingsState& things, NightArmModels& arms,
             const NightHeldPose& held, const NightBodyPose& body, const SurvivalStreet& street, SurvivalFear& fear,
             const SurvivalTaskThings& taskThings, const SurvivalFlares& flares);
  NightDraws(const NightDraws&) = delete;
  NightDraws& operator=(const NightDraws&) = delete;

  // ---- the night's draw list (night_draws.cpp)
  // The upper half of every tag the night's draws carry: "SURV". The lower
  // half is a group and an index inside it (survival_draw_tags.h), naming
  // one thing from frame to frame.
  static constexpr std::uint64_t kDrawTag = kNightDrawTag;
  // Appends the night's draws for the frame's main camera (only its position
  // and angles are read): the street's city shell, the enemies and their
  // wounds, the phantoms, the task's things, props, debris, decals, tracers,
  // the chest flashlight, the arms, the gun a fallen player dropped, the
  // thrown flares. Nothing while idle.
  void AddNightDraws(std::vector<DrawItem>& out, const Camera& camera);
  // The thrown flares (`litFlares`) in throw order, each with its burning
  // tip until its last second; none without the flare model.
  void AddFlareDraws(std::vector<DrawItem>& out) const;
  // The view hide mask of the player's own items: that of the body they
  // hang on (0 shown, 1 hidden from the main view).
  std::uint8_t FirstPersonHideMask() const;

  // ---- First-person arms each frame (arm_draws.cpp)
  // Poses the player's arms for one drawn view under `camera`, holding the
  // item whose world matrix `item` is (PoseArms'), and appends the draws of
  // the reload item, a flare in the left hand and the two arms. Nothing is
  // drawn or changed when no right arm was made or the player has fallen.
  void AddArmDraws(std::vector<DrawItem>& out, const Camera& camera, const glm::mat4& item);
  NightArmsState::ArmActions GatherArmActions(const Camera& camera) const;
  // AddArmDraws with the actions given.
  void AddArmDraws(std::vector<DrawItem>& out, const Camera& camera, const glm::mat4& item,
                   const NightArmsState::ArmActions& actions);
  // The thing the feeding hand carries during a reload (magazine, shells,
  // rounds, a cartridge), from the hand frame `hand` toward its seat on the
  // gun at `item`; `mode` 1 for the first-person arms.
  void ReloadItemDraws(std::vector<DrawItem>& out, const Camera& camera, const glm::mat4& hand, const glm::mat4& item,
                       int mode);
  // The player's body model under the camera: its eye point `eyeInBody`
  // (body space) on the camera less armShift, facing the camera's yaw,
  // turned by armTwist about the neck point.
  glm::mat4 ArmRig(const Camera& camera, const glm::vec3& eyeInBody) const;
  // Turns and moves `item` by the flourish of reload style 2 (a flip late in
  // the reload) or 3 (a twirl through it); returns the flourish weight, 0
  // for other styles and when no reload of more than 0.05 s runs.
  static float ReloadFlourish(glm::mat4& item, int style, float timer, float total, bool longGun,
                              const glm::vec3& forward, const glm::vec3& up);
  // ---- Arm diagnostics (arm_log.cpp)
  // HV_SURVIVAL_ARM_LOG's wrist and arm lines and HV_SURVIVAL_HAND_DUMP's
  // files for one view; nothing without the switches. Changes neither the
  // pose nor the draws.
  void WriteArmDiagnostics(const NightArmsState::ArmView& view);
  static NightArmsState::WristAngles MeasureWrist(const glm::mat4& forearm, const glm::mat4& hand, bool left);
  // The hand dump's state name for this frame ("r…" during a reload or a
  // melee action, "sights", "ads" or "hip"), empty when nothing is dumped.
  std::string HandDumpState() const;
  // The hand dump's files under `base` (".parts", ".obj", ".bones", ".rig",
  // ".joints"); a file that cannot be opened is skipped.
  void WriteHandDump(const std::string& base, const NightArmsState::ArmView& view);
  // ---- The left hand's target (arm_draws.cpp): the arms' left-hand
  // function (game/survival/arms/left_hand_target.h) for the frame's camera,
  // held item and rig, counted in leftHandTargetsMade.
  anim::LightProvider LeftHandTargetFunction(const Camera& camera, const glm::mat4& item, const glm::mat4& rig,
                                             float flareWeight, const glm::mat4& flareHand, float reachWeight,
                                             const glm::mat4& reachHand, float supportWeight,
                                             const glm::mat4& supportFrame) const;

  // ---- Held item and hand draws (held_draws.cpp)
  // The held weapon at its world matrix `grip` with its moving parts as the
  // weapon's animation has them, the muzzle flash while it burns, and an
  // animated skin's next frame. `view` 0..2 is the items' view hide mask; 2
  // makes them first-person items. Missing models leave their items out.
  void AddHeldItemDraws(std::vector<DrawItem>& out, const glm::mat4& grip, std::uint8_t view);
  // What the hands carry: the pipe during its swing and, seen from outside
  // (`firstPerson` false), the reload item and the flare in the body's left
  // hand with its burning tip. Clears flareTipValid, and sets it with
  // flareTipPoint while the flare is drawn in the hand. Missing models and
  // bones leave their items out.
  void AddHandDraws(std::vector<DrawItem>& out, const Camera& camera, bool firstPerson);
  // A bone of the posed player body in the world (the body matrix times the
  // bone); false without a player or the bone.
  bool HandBoneInWorld(const char* bone, glm::mat4& out) const;

 private:
  // The draw list's steps, in the order AddNightDraws runs them.
  void AddEnemyDraws(std::vector<DrawItem>& out, const Camera& camera);
  void AddPropDraws(std::vector<DrawItem>& out) const;
  void AddDebrisDraws(std::vector<DrawItem>& out) const;
  void AddDecalDraws(std::vector<DrawItem>& out) const;
  void AddTracerDraws(std::vector<DrawItem>& out) const;
  void AddChestFlashlightDraws(std::vector<DrawItem>& out) const;
  void AddPlayerDraws(std::vector<DrawItem>& out, const Camera& camera);
  void AddDroppedGunDraws(std::vector<DrawItem>& out) const;

  Game& game_;
  const NightRulesState& rules_;
  NightEnemies& enemies_;
  const NightPlayerState& player_;
  const NightWeaponsState& weapons_;
  const NightStreetThingsState& things_;
  NightArmModels& arms_;
  const NightHeldPose& held_;
  const NightBodyPose& body_;
  const SurvivalStreet& city_;
  SurvivalFear& fear_;
  const SurvivalTaskThings& taskThings_;
  const SurvivalFlares& flares_;
};

// One reload item between the hand frame `hand` and its seat on the weapon
// `seat`: the rotation turned from the hand's toward the seat's by `weight`
// (the shorter way), the position moved linearly, the axes scaled by
// `scale`; tagged by `index` (0 or 1). A null model adds nothing.
void AddBlendedItemDraw(float weight, bool firstPerson, std::vector<DrawItem>& out, const GpuMesh* model,
                        const glm::mat4& hand, const glm::mat4& seat, const glm::vec3& scale, int index);

}  // namespace hv::game
