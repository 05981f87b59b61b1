// The player on the night's street: health, stamina, sights, the sway and
// bob of the body, the catch, the wake-up and the fall with its dropped gun.
// Owned by SurvivalNight (one of its parts); the player's tick, the catch and
// the wake-up write it, the view camera, the held pose, the arms and the HUD
// read it.
//
// Threads: main thread only (the game's tick and frame); no locks.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace hv::game {

// The demos the night plays: the ghost's catch and the wake-up on the street.
inline constexpr const char* kCatchDemo = "gc_p07_030";
inline constexpr const char* kWakeDemo = "gc_p00_020";

struct NightPlayerState {
  // The ghost's catch and the wake-up on the street.
  bool inDemo = false;
  bool caught = false, catchLethal = true;
  float catchDamage = 0.0f;
  std::int32_t catcherId = 0;
  glm::vec3 catchPos{0.0f};
  float catchYaw = 0.0f;
  bool catchDemoReady = false, wakeDemoReady = false;
  bool waking = false, wakeLightOn = false, wakeThirdPerson = false;
  glm::vec3 wakePos{0.0f};
  float wakeYaw = 0.0f;
  std::string wakeNotice;
  std::int32_t wakeNoticeArg = 0;
  bool wakeLock = false, deadLock = false, offerLock = false;
  std::int32_t catchCause = 0;  // the fall's cause of a lethal catch
  // The body.
  float hp = 100.0f, maxHp = 100.0f;
  float stamina = 1.0f;
  bool winded = false, sprinting = false, sightsUp = false;
  float sightsBlend = 0.0f;
  float aimHoldTime = -1.0f;
  float moveSpeed = 1.0f;
  // clamp((moveSpeed - 1.5) / 1.15, 0, 1), whatever the state.
  float SprintLevel() const { return std::clamp((moveSpeed - 1.5f) / 1.15f, 0.0f, 1.0f); }
  float runBlend = 0.0f;
  float fovOffset = 0.0f;
  float shake = 0.0f, recoil = 0.0f;
  float deathFall = 0.0f;
  std::array<bool, 3> hitFlags{};

  // The player's tick (player/night_player_control.cpp): stamina, sway,
  // look, bob, the acts' presses, the fall.
  // The gun that fell from the hand.
  struct DroppedGun {
    bool active = false;
    std::uint8_t slot = 0;
    glm::vec3 position{0.0f};
    glm::vec3 velocity{0.0f};
    glm::quat orientation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 spin{0.0f};  // rad/s
    float floor = 0.0f;    // the height used where no ground is found
    std::int32_t landings = 0;
  };
  float staminaDelay = 0.0f;  // s before stamina refills
  float sprintGrace = 0.0f;   // s of sprint left after the key is let go
  bool fireHeld = false;
  bool clickLatch = false;  // swallows the click that took a radio card until it is let go
  float gunRaised = 0.0f;
  float tuck = 0.0f, tuckDistance = 0.0f;  // the gun pulled back for a body close in front
  float sprintSway = 0.0f;                 // the game copies it into the controller's sway
  glm::vec2 sway{0.0f}, swayVelocity{0.0f};  // yaw, pitch
  float roll = 0.0f, rollVelocity = 0.0f;
  glm::vec2 lookRate{0.0f}, lastLook{0.0f};  // rad/s; the last view yaw and pitch
  bool lastLookValid = false;
  float shoulder = 0.0f, shoulderVelocity = 0.0f;
  float recoilLift = 0.0f, recoilLiftVelocity = 0.0f;
  float reloadLevel = 0.0f, reloadLevelVelocity = 0.0f;
  float walkLevel = 0.0f;
  float bobPhase = 0.0f;  // 0..4 pi
  std::int32_t stepCount = 0;
  std::uint32_t actHeld = 0;         // held bits the scripted acts add
  std::uint32_t pendingPresses = 0;  // act presses for the next tick
  bool aimAt = false;                // the view snaps onto the nearest living head
  glm::vec3 lastHitFrom{0.0f};
  bool lastHitValid = false;
  bool lastBreathUsed = false;  // re-armed by each wave's start
  float deadTime = 0.0f;
  bool retry = false;  // the fall is old enough for a retry
  bool outOfCatch = false;
  float deathFallSpeed = 0.0f;
  glm::vec3 deathEye{0.0f};
  float deathGround = 0.0f;
  DroppedGun droppedGun;
  bool bodyThudPlayed = false;
};

}  // namespace hv::game
