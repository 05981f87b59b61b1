// The player's fight: the weapon table, the slot in hand and its swaps, the
// trigger, reloads, the shot and the gun's per-tick animation, the melee
// (the shove and the pipe), the flashlight's burst and the chest light, and
// the free hand's reach for the chest switch. It owns the weapons' state
// (NightWeaponsState, its base) and melee's hit seam; it reads and writes the
// rules (the random stream, the boons, the kills, the fall), the player (the
// sights, sprint, stamina and shake), the enemies, the street things a shot
// leaves, the game (its player, cameras, flashlight and walk collision), and
// plays through the media; it reads the held and the body pose, the armory's
// gun rigs and the HUD's pickup line. It calls the damage (NightDamage),
// the weapons' statistics (NightProgression), the pickup line
// (NightPickups) and the wave task's lanterns a shot breaks (SurvivalTasks).
// SurvivalNight inherits it: the player's tick, the night's tick, the acts,
// the pickups and the progression call it, the program and the game through
// the night.
//
// Threads: main thread only (the game's tick and frame); no locks.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "game/survival/enemies/night_enemies.h"
#include "game/survival/player/night_weapons.h"
#include "render/scene/camera.h"

namespace hv::game {

class Game;
class NightBodyPose;
class NightDamage;
class NightHeldPose;
class NightMedia;
class NightPickups;
class NightProgression;
class NightStageQueries;
class NightStreetThings;
class SurvivalTasks;
struct NightArmsState;
struct NightPlayerState;
struct NightRulesState;
struct SurvivalHud;

class NightCombat : public NightWeaponsState {
 public:
  // The part over what it reads and writes of the night and the parts it
  // calls; none of them is used while it is built.
  NightCombat(Game& game, NightRulesState& rules, NightPlayerState& player, NightEnemies& enemies,
              const NightStageQueries& stage, NightStreetThings& things, NightMedia& media,
              const NightArmsState& arms, const NightHeldPose& held, const NightBodyPose& body,
              const SurvivalHud& hud, std::vector<std::string_view>& tickSteps, NightDamage& damage,
              const NightProgression& progression, NightPickups& pickups, SurvivalTasks& tasks);
  NightCombat(const NightCombat&) = delete;
  NightCombat& operator=(const NightCombat&) = delete;

  // The weapon table's row of a slot clamped to 0..5.
  static const WeaponRow& WeaponInfo(std::uint8_t slot);
  // Switches the held weapon: animated (the gun lowered first) while the body
  // is seen from outside with a gun in hand, else at once.
  void SwitchWeapon(std::uint8_t slot, bool slow);

  // ---- Weapons (night_weapons_fire.cpp): the trigger, reloads, the shot and
  // the per-tick gun animation
  // The last step of UpdatePlayer: a running reload, a reload to start, the
  // fire press kept a moment, the magnum's hammer and the shot. Reads
  // heldMask and pressedMask (UpdatePlayer fills them first).
  void TriggerStep(float dt, const Camera& camera);
  // Puts `slot` (clamped to 0..5) in hand at once, the gun down and its
  // animation cleared.
  void SetWeapon(std::uint8_t slot);
  // The next owned slot `step` (+1 or -1) away from the slot in hand (or
  // of a pending swap), by SwitchWeapon; nothing when none is owned.
  void CycleWeapon(std::int32_t step);
  // Begins reloading the gun in hand.
  void StartReload();
  // Ends the running reload step; `stopToFire` stops a shell-by-shell load.
  void FinishReload(bool stopToFire);
  // The current shell's progress 0..1 while the shotgun or the rifle
  // reloads; -1 otherwise.
  float LoadFraction() const;
  // One shot of the gun in hand from `camera`'s view.
  void Fire(const Camera& camera);
  // The current spread in radians.
  float AimSpread() const;
  // A shove or a flare throw runs: neither reloads nor shots then.
  bool ShoveOrFlareRuns() const { return meleeTime >= 0.0f || flareTimer >= 0.0f; }
  // The slot is the shotgun or the rifle (loaded shell by shell, chambered by
  // a stroke).
  static bool LoadsByShell(std::uint8_t slot) { return slot == 2 || slot == 4; }
  // The held weapon's animation step of the tick: the slide, pump, lever,
  // cylinder and barrels, the reload pose, the casings and the kick springs.
  void UpdateWeaponAnimation(float dt);

  // ---- Melee (night_melee.cpp): a shove with the free arm or, while an
  // iron pipe is carried (pipeUses above 0; pipeCondition its seconds left),
  // a swing of the pipe, timed by meleeTime (-1 idle). Both record their
  // call in tickSteps.
  // Starts an action when none runs, the player stands, the gun is raised
  // (swapTimer 0.3 or less) and no reload runs; sightsUp is cleared then.
  // The pipe swings for free; a shove needs a gun in hand and 0.3 stamina,
  // unless a crawler holds on to the player.
  void StartMelee();
  // One tick of the action: the shove hint, the pipe's life, the wind-up,
  // the swing sound, the clock at MeleeRate with its one landing, the end.
  void UpdateMelee(float dt, const Camera& camera);
  // The action's blow on the nearest enemies in reach, in sight and in its
  // cone (any direction within 0.3 m; a latched crawler always): pushed,
  // staggered, knocked out of an attack and hurt, a latched crawler thrown
  // off; a landing pipe wears by one use.
  void LandMelee(const Camera& camera);
  // The carried pipe breaks into its two halves (bits of kinds 6 and 7).
  void BreakPipe(const Camera& camera);
  // The rate at which meleeTime advances `t` s into a pipe swing or a shove.
  static float MeleeRate(bool pipe, float t);
  // A blow's hit on one enemy: Damage (not by a gun) unless replaced (tests
  // record what it is given).
  std::function<void(NightEnemiesState::Enemy& enemy, float amount, const glm::vec3& from, const glm::vec3& point,
                     const glm::vec3& direction, bool head)>
      meleeHit;

  // ---- The flashlight's burst and the chest light (night_burst.cpp)
  // One burst of the flashlight from `camera` (the game's own eye camera
  // while the body is shown in third person without the free camera): a
  // click while it cools down, else a flash that hurts and staggers the
  // enemies in its cone.
  void FlashlightBurst(const Camera& camera);
  // Places the game's flashlight at the lamp on the player body's chest,
  // aimed where the player looks; nothing while no chest matrix is given.
  void ChestLight(float dt);
  // ChestLight's work for a given chest matrix (the flashlight's world
  // matrix on the chest bone).
  void PlaceChestLight(const glm::mat4& chest, float dt);

  // ---- The chest flashlight's reach (night_flashlight_reach.cpp); its
  // pose is the held pose's (player/night_held_pose.h).
  // The flashlight input while a night runs: the free hand reaches for the
  // chest switch, which toggles the light 0.22 s in; at once when the hands
  // are busy or no reach can run. Each press toggles exactly once.
  void PressFlashlight();
  // A reload, shove, pipe swing, flare throw or pending swap has the free
  // hand: no reach to the chest switch runs then.
  bool HandsBusyForReach() const;
  // The reach's step of the tick: the start's pending light switch, the
  // reach's clock and its one toggle.
  void UpdateFlashlightReach(float dt);

 private:
  Game& game_;
  NightRulesState& rules_;
  NightPlayerState& player_;
  NightEnemies& enemies_;
  const NightStageQueries& stage_;
  NightStreetThings& things_;
  NightMedia& media_;
  const NightArmsState& arms_;
  const NightHeldPose& held_;
  const NightBodyPose& body_;
  const SurvivalHud& hud_;
  std::vector<std::string_view>& tickSteps_;
  NightDamage& damage_;
  const NightProgression& progression_;
  NightPickups& pickups_;
  SurvivalTasks& tasks_;
};

}  // namespace hv::game
