// The player's weapons: the slots with their rounds, the trigger, reload and
// action state of the gun in hand, the flare throw's and the melee's clocks.
// The fight's base (player/night_combat.h), which SurvivalNight inherits; the
// fight, flare and player steps of the tick write it, the held pose
// (player/night_held_pose.h), the arms and the draws read it.
//
// Threads: main thread only (the game's tick and frame); no locks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "game/survival/models/armory_models.h"

namespace hv::game {

// One row of the weapon table (slot 0 the flashlight, 1 to 5 the guns).
struct WeaponRow {
  const char* name;
  std::int32_t capacity;
  float damage;
  std::int32_t pellets;
  float spread, interval, reload, range, recoil;
  std::int32_t startRounds, pickupRounds, maxRounds;  // 0 for the flashlight
  float impact;
};

// A gun is in hand (slots 1 to 5; 0 is the flashlight).
inline bool HoldsGun(std::uint8_t weapon) { return weapon >= 1 && weapon <= 5; }
// The gun in hand is a hand gun (the handgun or the revolver), held in one
// hand.
inline bool HandGun(std::uint8_t weapon) { return weapon == 1 || weapon == 3; }

struct WeaponSlot {
  bool owned = false;
  std::int32_t clip = 0;
  std::int32_t reserve = 0;
};

// The held gun's reload motion sampled at this tick, blended between the
// two keys around the reload's clock: a key's fields (its time unused).
using ReloadPose = ReloadKey;
// One row of the held item's placement table, by weapon kind.
struct HeldPose {
  float sightDistance, hipRight, hipUp, hipForward, hipPoseWeight, hipPitch, hipYaw, hipRoll, rearSightLift;
};

struct NightWeaponsState {
  // The flashlight's burst and the chest light (night_burst.cpp).
  glm::vec3 burstFlashPosition{0.0f}, burstFlashDirection{0.0f, 0.0f, -1.0f};
  glm::vec3 chestLightMount{0.0f, 0.022f, 0.034f};  // the lamp in the chest bone's frame
  float viewRayLength = 0.0f;  // smoothed, metres; 0 until first set
  float beamStart = 0.0f;      // smoothed distance from the lamp to the beam's start
  // The handling sounds the weapons played this night, oldest first
  // (PlayHandlingSound's trace, cleared by the night's set-up; only the last
  // kHandlingSoundsKept are kept, since a long night plays thousands) and the
  // hit marker a shot sets.
  static constexpr std::size_t kHandlingSoundsKept = 64;
  std::vector<std::string_view> handlingSoundsPlayed;
  float hitMarker = 0.0f;
  bool hitKilled = false;
  // The trigger, reloads and the gun's moving parts (night_weapons_fire.cpp).
  // The input masks of this tick (fire 0x1, aim 0x2, reload 0x4, ...).
  std::uint32_t heldMask = 0, pressedMask = 0;
  float shotTimer = 0.0f;      // seconds until the next shot may leave
  float triggerBuffer = 0.0f;  // seconds a fire press stays wanted
  float hammerTime = -1.0f;    // magnum: seconds into the trigger pull, -1 idle
  float reloadTotal = 0.0f;    // the running reload step's full length
  bool reloadFromEmpty = false, reloadStop = false;
  bool chambered = false;    // shotgun and rifle: a round in the chamber
  bool slideLocked = false;  // handgun: slide held open on the last round
  float actionStroke = 0.0f;  // the handgun's slide or the shotgun's pump, 0..1
  bool pumpPending = false, ejectPending = false;
  float pumpTime = -1.0f;  // the pump or lever stroke's clock; starts negative
  float leverStroke = 0.0f, leverCycle = 0.0f;
  float hammer = 0.0f, cylinder = 0.0f, cylinderTarget = 0.0f, cylinderOpen = 0.0f;
  float breakOpen = 0.0f;
  float magazineOut = 0.0f;
  bool magazineDropped = false, emptiesDropped = false;
  float reloadPoseWeight = 0.0f, loadFraction = 0.0f, reloadPoseTime = 0.0f;
  glm::vec2 viewKick{0.0f}, viewKickVelocity{0.0f};  // (pitch, yaw)
  glm::vec2 gunKick{0.0f}, gunKickVelocity{0.0f};    // (back, up)
  float bloom = 0.0f;  // spread added by recent shots, at most 0.06
  float muzzleTurn = 0.0f, muzzleScale = 1.0f;
  glm::vec3 muzzlePoint{0.0f};
  bool hitWasHead = false;
  // The tick's own timers of the weapons.
  float idleTime = 0.0f;        // since the last weapon activity
  float labelTime = 0.0f;       // since the last weapon selection
  float beatClock = 0.0f, beatPhase = 0.0f;
  float hitStop = 0.0f;
  float muzzleFlashTime = 0.0f, burstFlash = 0.0f;
  float burstCooldown = 0.0f;
  float aim = 0.0f;
  float pipeCondition = 0.0f, pipeMaxCondition = 0.0f;
  std::int32_t pipeMaxUses = 0;
  // The weapons.
  std::array<WeaponSlot, 6> weapons{};
  std::uint8_t weapon = 1;
  float swapTimer = 0.0f;  // 1: the gun is down
  bool swapPending = false;
  std::uint8_t swapTarget = 0;
  std::uint8_t swapSlow = 0;
  float reloadTimer = 0.0f;
  // Cuts the running reload short (a swap, the ghost's catch, a fall): the
  // rounds already in stay, and the gun is left chambered when it holds any,
  // as putting it in hand leaves it. A shell-by-shell load from empty
  // chambers only at its end, so a load cut short would otherwise leave a
  // loaded gun that only clicks.
  void CancelReload() {
    reloadTimer = 0.0f;
    chambered = weapons[weapon].clip > 0;
  }
  float sinceShot = 10.0f;
  std::int32_t shotsFired = 0, shotsHit = 0;
  std::int32_t pipeUses = 0;
  // Swap sounds played (PlaySwapSound's count).
  std::int32_t swapSoundsPlayed = 0;
  // The flare throw's clock (-1 idle) and its flare out of the hand.
  float flareTimer = -1.0f;
  bool flareReleased = false;
  // The melee action (night_melee.cpp), timed by meleeTime below.
  float meleeWindup = 0.0f;       // s of the shove's wind-up left; 0 for the pipe
  bool meleeSoundPlayed = false;  // the action's swing sound was played
  bool meleePipe = false;         // the action is a pipe swing, not a shove
  bool meleeHitDone = false;      // the action has landed
  float meleeKick = 0.0f;         // 0..1 impact of the landing blows, falling in the tick
  bool windedWarned = false;      // "winded by a shove" logged since stamina came back
  bool shoveHintShown = false;    // the shove hint was shown this night
  std::vector<std::pair<float, std::size_t>> meleeCandidates;  // a landing's (flat distance, enemy index)
  // The trigger steps run (the player tick's order shows in it).
  std::int32_t triggerSteps = 0;
  // What the arm poses of the melee and the flare read (player/held_melee_poses.cpp).
  float weaponHeft = 0.0f;           // the held weapon's heft, scaling its lowering offset
  float pipeTwist = 0.0f;            // radians of the pipe about its own length
  std::array<float, 20> handPose{};  // the left hand's pose record, five groups of four
  // Read by the held pose; the player, weapons, reach and melee steps move them.
  float flashlightReachTime = -1.0f;  // seconds into the reach, -1 idle
  bool flashlightReachPressed = false;
  // The night's start switches the flashlight on; before the street's
  // scenery is ready the switch does nothing, so it is made once it is.
  bool flashlightOnPending = false;
  float meleeTime = -1.0f;  // seconds into a shove or pipe swing, -1 idle
};

}  // namespace hv::game
