// The survival player: the per-tick update (input masks, the automatic
// player, look, gun sway, aim and sights, sprint and stamina, walking speed
// and step cadence, head bob, weapon choice, the radio cards and the dead
// state), the blows that reach the player with the last breath, and the
// fall with its summary and the gun that drops from the hand.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "core/log.h"
#include "game/animation/pose_math.h"
#include "game/session/game.h"
#include "game/survival/survival_night.h"

namespace hv::game {

namespace {

namespace sb = survival_button;

// Each tick UpdatePlayer settles the button masks first, then runs its numbered steps in order,
// and later steps read what earlier ones have just written: the look rate drives the sway, the aim
// target decides the sprint, and the sprint sets the speed, cadence and bob. HitPlayer takes blows
// between or during ticks and, once health runs out, calls PlayerFell, which freezes the score
// summary, drops the gun and starts the ragdoll. From then on the dead flag makes UpdatePlayer
// hand the tick to UpdateFallen, which plays the fall out and offers the retry. AutoPlay can take
// the place of real input by rewriting the same masks, so its choices pass through the same steps.
constexpr float kPi = 3.14159265358979f;
// The pitch limits in radians: 55 degrees down and 70 degrees up.
constexpr float kPitchMin = -0.9599311f, kPitchMax = 1.2217305f;
constexpr std::uint8_t kLongLegsBoon = 8, kLastBreathBoon = 16;
constexpr std::uint8_t kHurtSet = 23, kFallSet = 27, kGunDropSet = 5, kBodyFallSet = 13;
// Fire, reload, shove and flare: any of them pressed ends a sprint's grace.
constexpr std::uint32_t kSprintBreakers = sb::kFire | sb::kReload | sb::kMelee | sb::kFlare;
constexpr float kTapSeconds = 0.22f;     // an aim press shorter than this toggles the sights
constexpr float kRetrySeconds = 2.5f;    // after the fall, before fire or reload act
constexpr float kCardDelay = 0.35f;      // an offer's age before its keys take cards
constexpr float kGunRest = 0.028f;       // a dropped gun's height over the ground

bool BobTrace() {
  // The static local reads the environment once, on the first call; a later change of the variable
  // has no effect.
  static const bool on = std::getenv("HV_SURVIVAL_BOB_TRACE") != nullptr;
  return on;
}

// x toward t at rate r.
void Approach(float& x, float t, float rate, float dt) { x += (t - x) * std::min(rate * dt, 1.0f); }

// Counts a value down and stops at zero, so timers and levels stepped with it do not go negative.
void FallBy(float& value, float amount) { value = std::max(value - amount, 0.0f); }

// A critically damped step of position p and velocity v toward t at
// frequency w.
void CriticalStep(float& p, float& v, float t, float w, float dt) {
  const float x = w * dt;
  const float k = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
  const float d = p - t;
  const float u = (v + w * d) * dt;
  v = (v - w * u) * k;
  p = t + (d + u) * k;
}

bool Down(const SurvivalNight::Enemy& e) { return e.state == static_cast<std::uint8_t>(SurvivalNight::EnemyState::Dead); }
bool Rising(const SurvivalNight::Enemy& e) {
  return e.state == static_cast<std::uint8_t>(SurvivalNight::EnemyState::Rising);
}

// The view yaw and pitch that look along the unit direction d.
glm::vec2 LookAlong(const glm::vec3& d) {
  // Yaw 0 looks along -z and grows toward -x: d = (-1, 0, 0) gives pi/2. The clamp matters because
  // rounding can leave d.y slightly above 1, where asin returns NaN.
  return {std::atan2(-d.x, -d.z), std::asin(std::clamp(d.y, -1.0f, 1.0f))};
}

void SetView(PlayerController& player, float yaw, float pitch) {
  // The current and the target angles are set together, so no gap is left between them to be
  // closed afterwards.
  player.viewYaw = player.targetYaw = yaw;
  player.viewPitch = player.targetPitch = std::clamp(pitch, kPitchMin, kPitchMax);
}

// The zoom of a held slot and the extra zoom of its sights.
glm::vec2 SlotZoom(std::uint8_t slot) {
  // The first number applies with the aim alone, the second is added as the sights blend in. Slot
  // 3 at full aim with sights up gives 0.1 + 0.2 = 0.3.
  switch (slot) {
    case 2:
    case 5:
      return {0.06f, 0.12f};
    case 3:
      return {0.1f, 0.2f};
    case 4:
      return {0.1f, 0.24f};
    default:
      return {0.07f, 0.16f};
  }
}

}  // namespace

void SurvivalNight::ResetPlayer() {
  staminaDelay = sprintGrace = 0.0f;
  fireHeld = clickLatch = false;
  gunRaised = tuck = tuckDistance = sprintSway = 0.0f;
  sway = swayVelocity = lookRate = lastLook = glm::vec2(0.0f);
  roll = rollVelocity = 0.0f;
  // Makes the next tick only record the look; otherwise the jump from the old view to the new one
  // would be read as a very fast turn and fling the gun.
  lastLookValid = false;
  shoulder = shoulderVelocity = recoilLift = recoilLiftVelocity = reloadLevel = reloadLevelVelocity = 0.0f;
  walkLevel = bobPhase = 0.0f;
  // Starts from the controller's running count, not zero, so steps taken earlier do not register
  // as a new footstep.
  stepCount = game.player->footsteps;
  heldMask = 0;
  aim = 0.0f;
  fovOffset = shake = 0.0f;
  lastHitValid = lastBreathUsed = false;
  deadTime = 0.0f;
  retry = outOfCatch = false;
  deathFallSpeed = 0.0f;
  droppedGun = {};
  bodyThudPlayed = false;
  shotTimer = bloom = 0.0f;
  gunKick = viewKick = viewKickVelocity = glm::vec2(0.0f);
  cause = -1;
}

void SurvivalNight::UpdatePlayer(float dt, const InputState& input, const Camera& camera) {
  tickSteps.push_back("UpdatePlayer");
  PlayerController& player = *game.player;

  // 1. The masks.
  std::uint32_t held = input.survival, pressed = input.survival_pressed;
  // The automatic player goes first because it zeroes both masks; script presses and actHeld are
  // added afterwards and so survive it.
  if (autoPlay) AutoPlay(held, pressed, camera);
  if (!script.empty() || pendingPresses != 0) RunScript(pressed);
  held |= actHeld;
  // While the latch is set, fire is stripped from both masks until the button is neither held nor
  // pressed, so one long click cannot both take a card and shoot. It has to run before fireHeld
  // and heldMask are taken, and before the dead branch, which reads pressed.
  if (clickLatch) {
    if (((held | pressed) & sb::kFire) == 0) {
      clickLatch = false;
      LogInfo("survival: the card's click let go");
    } else {
      held &= ~sb::kFire;
      pressed &= ~sb::kFire;
    }
  }
  fireHeld = (held & sb::kFire) != 0;
  heldMask = held;

  // 2-3.
  Approach(runBlend, RunLevel(), 5.0f, dt);
  if (dead) {
    UpdateFallen(dt, pressed);
    return;
  }

  // 4. The aim lock onto the nearest living head.
  if (aimAt && !enemies.empty()) {
    const Enemy* nearest = nullptr;
    float best = 0.0f;
    for (const Enemy& e : enemies) {
      if (Down(e)) continue;
      const float d = glm::length(e.headPoint - camera.position);
      if (nearest == nullptr || d < best) {
        nearest = &e;
        best = d;
      }
    }
    if (nearest != nullptr && best > 1e-6f) {
      const glm::vec2 want = LookAlong((nearest->headPoint - camera.position) / best);
      // The correction is the gap between the wanted direction and where the camera really looks,
      // added to the player's own angles. Any offset the camera carries on top of those angles is
      // thereby cancelled. WrapAngle makes the turn take the short way round.
      const glm::vec2 now = LookAlong(camera.Forward());
      SetView(player, player.viewYaw + WrapAngle(want.x - now.x), player.viewPitch + want.y - now.y);
    }
  }

  // 5. The look rate.
  const glm::vec2 look(player.viewYaw, player.viewPitch);
  // Needs a previous look and a non-zero dt to divide by. The filter has a time constant of 0.06
  // s: at dt = 1/60 it closes about 24 % of the gap to the raw rate, which smooths uneven input.
  if (dt > 0.0f && lastLookValid) {
    const glm::vec2 rate(WrapAngle(look.x - lastLook.x) / dt, (look.y - lastLook.y) / dt);
    lookRate += (1.0f - std::exp(-dt / 0.06f)) * (rate - lookRate);
  }
  lastLook = look;
  lastLookValid = true;

  const float amount = player.stickMagnitude;
  const float offHeading = WrapAngle(player.moveDirection - player.Heading());

  // 6. The gun's sway against the look, in steps of at most 1/120 s.
  if (dt > 0.0f) {
    // Full aim cuts the sway to 30 % and stiffens the spring from 11 to 16.
    const float f = 1.0f - 0.7f * aim;
    const float n = 16.0f * aim + 11.0f * (1.0f - aim);
    // tanh keeps the target within 0.3 sideways and 0.18 up or down however fast the look turns. A
    // rate of 2 rad/s unaimed gives tanh(0.6) * 0.3, about 0.16.
    const glm::vec2 target(f * std::tanh(lookRate.x * 0.09f / 0.3f) * 0.3f,
                           f * std::tanh(lookRate.y * 0.09f / 0.18f) * 0.18f);
    const float strafe = amount > 0.05f ? std::min(amount, 1.0f) * std::sin(offHeading) : 0.0f;
    const float rollTarget = 0.07f * strafe * f;
    // These springs are integrated explicitly, velocity first and then position, so long ticks are
    // cut up to keep them stable. A tick of 1/60 s takes two steps; a remainder below a
    // microsecond is dropped.
    for (float left = dt; left >= 1e-6f;) {
      const float h = std::min(left, 1.0f / 120.0f);
      left -= h;
      swayVelocity += ((target - sway) * (n * n) - 1.24f * n * swayVelocity) * h;
      sway += swayVelocity * h;
      rollVelocity += ((rollTarget - roll) * 100.0f - 16.0f * rollVelocity) * h;
      roll += rollVelocity * h;
    }
  }

  // 7. The sights and the aim.
  const bool aimHeld = (held & sb::kAim) != 0;
  // aimHoldTime is -1 while the button is up and counts seconds while it is down, so the release
  // can tell a tap from a hold: 0.1 s toggles the sights, 0.4 s only aimed for that long. Setting
  // it back to -1 makes the toggle happen once per release. Slot 0 has no toggle.
  if (aimHeld) {
    aimHoldTime = std::max(aimHoldTime, 0.0f) + dt;
  } else {
    if (aimHoldTime >= 0.0f && aimHoldTime < kTapSeconds && weapon != 0) {
      sightsUp = !sightsUp;
      LogInfo("survival: sights {}", sightsUp ? "in" : "out");
    }
    aimHoldTime = -1.0f;
  }
  // Stick past 0.45 and movement within 1 radian, about 57 degrees, of the heading; both the
  // sprint and the dropping of the sights depend on it.
  const bool forwardFast = amount > 0.45f && std::abs(offHeading) < 1.0f;
  if (sightsUp && forwardFast && (held & sb::kSprint) != 0) sightsUp = false;
  // Exactly 0 or 1, which is why later steps may compare it with ==. The sprinting flag read here
  // is still last tick's, since step 10 updates it further down.
  const float aimTarget =
      (aimHeld || sightsUp) && !sprinting && !(reloadTimer > 0.0f) && swapTimer < 0.5f ? 1.0f : 0.0f;
  Approach(aim, aimTarget, 8.0f, dt);

  // 8. The springs of the shoulder, the reload and the recoil.
  const float hold = sinceShot < 0.8f ? 1.0f - anim::Smoothstep((sinceShot - 0.5f) / 0.3f) : 0.0f;
  // The quick rate of 26 applies only while the shoulder is below the hold of a recent shot;
  // ordinary aiming and lowering use 11.
  CriticalStep(shoulder, shoulderVelocity, std::max(aimTarget, hold), shoulder < hold ? 26.0f : 11.0f, dt);
  shoulder = std::clamp(shoulder, 0.0f, 1.0f);
  CriticalStep(reloadLevel, reloadLevelVelocity, reloadTimer > 0.0f ? 1.0f : 0.0f, 9.5f, dt);
  reloadLevel = std::clamp(reloadLevel, 0.0f, 1.0f);
  CriticalStep(recoilLift, recoilLiftVelocity, std::max(0.0f, 5.2f * gunKick.x + 0.25f * gunKick.y), 42.0f, dt);

  // 9.
  Approach(sightsBlend, sightsUp ? 1.0f : 0.0f, 10.0f, dt);
  if (aim > 0.4f || fireHeld || shotTimer > 0.0f)
    Approach(gunRaised, 1.0f, 16.0f, dt);
  else
    Approach(gunRaised, 0.0f, 6.0f, dt);

  // 10. Sprint and stamina.
  if ((held & sb::kSprint) != 0) {
    sprintGrace = 0.45f;
  } else {
    FallBy(sprintGrace, dt);
    if (aimHeld || (pressed & kSprintBreakers) != 0) sprintGrace = 0.0f;
  }
  const float longLegs = boonRanks[kLongLegsBoon];
  if (sprintGrace > 0.0f && forwardFast && aimTarget == 0.0f && !winded) {
    const bool was = sprinting;
    sprinting = stamina > 0.0f;
    if (sprinting && !was) LogInfo("survival: sprint ({:.0f} % stamina)", stamina * 100.0f);
    if (sprinting) {
      // A full bar lasts about 6.5 s without the boon; at rank 2 the drain is divided by 1.6 and
      // it lasts about 10.3 s.
      stamina = std::max(stamina - 0.155f * dt / (1.0f + 0.3f * longLegs), 0.0f);
      staminaDelay = 1.1f;
      if (stamina <= 0.0f) {
        winded = true;
        LogInfo("survival: winded");
      }
    }
  } else {
    sprinting = false;
    // Recovery waits until 1.1 s have passed without sprinting, then fills an empty bar in about
    // 3.6 s.
    if (staminaDelay > 0.0f)
      FallBy(staminaDelay, dt);
    else
      stamina = std::min(stamina + 0.28f * dt, 1.0f);
  }
  // Winded clears at a quarter bar, not at the first drop of stamina, so an exhausted player
  // cannot stutter in and out of a sprint. From empty that takes about 2 s: 1.1 s of delay and 0.9
  // s of recovery.
  if (winded && stamina >= 0.25f) winded = false;
  if (stamina >= 0.25f) windedWarned = false;

  // 11. The walking speed and the step cadence.
  const float speedTarget = sprinting ? 2.65f * (1.0f + 0.04f * longLegs) : aimTarget == 1.0f ? 0.85f : 1.5f;
  Approach(moveSpeed, speedTarget, moveSpeed < speedTarget ? 3.0f : 5.0f, dt);
  const float v = std::max(0.05f, moveSpeed);
  // Speed is split into step rate and stride whose product is moveSpeed, so faster walking means
  // both quicker and longer steps. At 2.65 the cadence is about 1.76 and the stride about 1.51.
  // The floor of 0.05 on v keeps the division below away from zero.
  const float cadence = std::pow(v, v > 1.0f ? 0.58f : 0.75f);
  player.speedScale = cadence;
  player.moveScale = moveSpeed / cadence;

  // 12. The tuck in front of a close body.
  const glm::vec3 forward = camera.Forward();
  float nearest = 1e30f;
  for (const Enemy& e : enemies) {
    const glm::vec3 p = e.position + glm::vec3(0.0f, Down(e) ? 0.3f : 1.0f, 0.0f) - camera.position;
    const float depth = glm::dot(p, forward);
    // Splits the offset into depth along the view and distance from its axis; only bodies ahead
    // and close to that axis count, with a wider margin for kind 5. Downed bodies are measured
    // nearer the ground.
    if (!(depth > 0.1f && depth < nearest)) continue;
    if (glm::length(p - forward * depth) < (e.kind == 5 ? 1.2f : 0.75f)) nearest = depth;
  }
  // The tuck is full at 1.6, half at 2.6 and gone at 3.6. Beyond that tuckDistance keeps its last
  // value, so the gun does not shift while the tuck fades out.
  if (nearest < 3.6f) {
    Approach(tuck, 1.0f - anim::Smoothstep((nearest - 1.6f) * 0.5f), 8.0f, dt);
    Approach(tuckDistance, nearest, 10.0f, dt);
  } else {
    Approach(tuck, 0.0f, 8.0f, dt);
  }

  // 13. The field of view.
  const glm::vec2 zoom = SlotZoom(weapon);
  // Sprinting adds up to 0.1 and aiming subtracts the slot's zoom, which the tuck cancels when a
  // body is close. Each shot takes away a further 0.012 that fades within 0.08 s.
  fovOffset = 0.1f * SprintLevel() - (zoom.x + zoom.y * sightsBlend) * aim * (1.0f - tuck) -
              0.012f * std::max(0.0f, 1.0f - sinceShot / 0.08f);

  // 14.
  Approach(sprintSway, 0.015f * std::min(1.5f * amount, 1.0f) * SprintLevel(), 7.0f, dt);
  Approach(walkLevel, std::min(amount, 1.0f), 6.0f, dt);

  // 15. The head bob, pulled toward each new footstep.
  const float bobRate = amount > 0.1f ? std::clamp(0.6f * amount + 0.5f, 0.5f, 1.0f) * cadence : 0.0f;
  // At a bobRate of 1 the phase advances by pi, one step's worth, in about 0.6 s.
  bobPhase += dt * 59.94f * bobRate * kPi / 36.0f;
  // A count that went backwards means the counter was restarted: it is only taken over, without
  // pulling the bob.
  if (player.footsteps != stepCount) {
    if (player.footsteps > stepCount) {
      // e is the signed distance to the middle of the current half cycle, pi/2 plus a multiple of
      // pi. Only a third is applied per step, so the bob drifts into time with the feet without a
      // visible jump: phase 1.0 gives e = 0.57 and moves to 1.19.
      float e = std::floor(bobPhase / kPi) * kPi + kPi / 2.0f - bobPhase;
      if (e > kPi / 2.0f)
        e -= kPi;
      else if (e < -kPi / 2.0f)
        e += kPi;
      bobPhase += e / 3.0f;
      if (BobTrace())
        LogInfo("survival: step at bob error {:.2f} rad, cadence {:.2f}, stride {:.2f}", e, cadence,
                player.moveScale);
    }
    stepCount = player.footsteps;
  }
  // Wrapping at 4 pi keeps the phase small while both sin(phase) and sin(phase / 2) carry on
  // without a break.
  bobPhase = std::fmod(bobPhase, 4.0f * kPi);

  // 16. The decays.
  FallBy(shake, 2.8f * dt);
  FallBy(bloom, (0.08f + 0.1f * aim) * dt);
  FallBy(shotTimer, dt);
  FallBy(burstCooldown, dt);

  // 17. The swap: down, the new weapon, up again.
  if (swapPending) {
    swapTimer = std::min(swapTimer + dt / 0.16f, 1.0f);
    if (swapTimer >= 1.0f) {
      swapPending = false;
      SetWeapon(swapTarget);
    }
  } else {
    const bool longGun = weapon == 2 || weapon == 4 || weapon == 5;
    const float slow = swapSlow;
    // Seconds for the full raise: about 0.45 in the first person, longer when the body is seen
    // from outside, and longer still for long guns. Aiming is allowed again once swapTimer is
    // below 0.5, halfway up.
    const float raise = !BodySeenFromOutside() ? 1.0f / 2.2f : longGun ? 0.75f + 0.15f * slow : 0.5f + 0.1f * slow;
    FallBy(swapTimer, dt / raise);
  }

  // 18. The weapon keys, the shove and the flare.
  if (offerCards <= 0) {
    if (meleeTime < 0.0f) {  // no shove or swing runs
      struct Key {
        std::uint32_t bit;
        std::uint8_t slot;
      };
      // The order is the priority when several keys go down in one tick; a slot that is not owned
      // is passed over and the next key is tried.
      static constexpr Key kKeys[] = {{sb::kKey1, 1}, {sb::kKey2, 2}, {sb::kKey3, 3},
                                      {sb::kKey4, 4}, {sb::kKey5, 5}, {sb::kKey6, 0}};
      bool chosen = false;
      for (const Key& key : kKeys) {
        if ((pressed & key.bit) == 0 || !weapons[key.slot].owned) continue;
        SwitchWeapon(key.slot, false);
        chosen = true;
        break;
      }
      if (!chosen && (pressed & sb::kSwapBack) != 0)
        CycleWeapon(-1);
      else if (!chosen && (pressed & sb::kSwap) != 0)
        CycleWeapon(1);
    }
    if ((pressed & sb::kMelee) != 0) StartMelee();
    if ((pressed & sb::kFlare) != 0) litFlares.StartThrow();
  }

  // 19. The radio cards.
  if (offerCards > 0 && hud.offerTime >= kCardDelay) {
    static constexpr std::uint32_t kCards[] = {sb::kPick1, sb::kPick2, sb::kPick3};
    // offerCards is read again for each card because TakeCard can use up the offer; two keys
    // pressed together then cannot take from an offer that is gone.
    for (std::int32_t card = 0; card < 3; ++card)
      if ((pressed & kCards[card]) != 0 && offerCards > 0) TakeCard(card);
  }
  const bool offered = offerCards > 0;
  // The pad lock is touched only when the offer opens or closes, and offerLock remembers which
  // side it is on.
  if (offered != offerLock) {
    if (offered) {
      player.padLocks.Set('B', "SurvivalOffer", 3);
      offerLock = true;
    } else {
      ClearPadLock(offerLock, "SurvivalOffer");
    }
  }
  // While cards are still offered the trigger step is skipped, so the gun stays idle.
  if (offered) return;

  // 20.
  heldMask = held;
  pressedMask = pressed;
  TriggerStep(dt, camera);
}

// The dead player's tick: the camera's fall, the ragdoll and the dropped gun move on, the leftover
// effects fade, and once retry is set fire restarts while reload asks for the menu. Fire wins if
// both are pressed.
void SurvivalNight::UpdateFallen(float dt, std::uint32_t pressed) {
  PlayerController& player = *game.player;
  deadTime += dt;
  retry = deadTime > kRetrySeconds;
  hud.deadTime = deadTime;
  hud.retryReady = retry;
  // deathFall runs from 0 to 1 with growing speed, like something falling, and arrives after about
  // 0.8 s.
  if (deathFall < 1.0f) {
    deathFallSpeed += 3.2f * dt;
    deathFall = std::min(deathFall + deathFallSpeed * dt, 1.0f);
  }
  sprintSway = 0.0f;
  player.bobAmount = 0.0f;
  StepPlayerRagdoll(dt);

  if (droppedGun.active) {
    DroppedGun& gun = droppedGun;
    gun.velocity.y -= 9.81f * dt;
    gun.position += gun.velocity * dt;
    // The spin vector is an axis times a rate in radians per second; the test avoids dividing by a
    // zero length.
    const float spin = glm::length(gun.spin);
    if (spin > 1e-4f)
      gun.orientation = glm::normalize(glm::angleAxis(spin * dt, gun.spin / spin) * gun.orientation);
    const float floor = GroundHeight(gun.position, gun.floor) + kGunRest;
    // A resting gun comes through here nearly every tick, because gravity pushes it just under the
    // floor again. That repetition is what finishes turning it onto its side and stops its slide;
    // the landing count keeps the sound to the first contact.
    if (gun.position.y < floor) {
      gun.position.y = floor;
      if (gun.landings == 0) PlayRandomVariant(kGunDropSet, &gun.position, -3.0f, 0.8f);
      ++gun.landings;
      // A bounce returns 22 % of the speed, so a fall at 3 rises at 0.66; impacts of 0.35 or less
      // come to rest.
      gun.velocity.y = std::abs(gun.velocity.y) > 0.35f ? -0.22f * gun.velocity.y : 0.0f;
      gun.velocity.x *= 0.55f;
      gun.velocity.z *= 0.55f;
      // It settles on its side, keeping the way it points along the ground.
      const glm::vec3 along = gun.orientation * glm::vec3(0.0f, 0.0f, 1.0f);
      // A gun standing upright has no direction along the ground, so heading 0 is used.
      const float heading = std::abs(along.x) + std::abs(along.z) > 1e-6f ? std::atan2(along.x, along.z) : 0.0f;
      const glm::quat side = glm::angleAxis(heading, glm::vec3(0.0f, 1.0f, 0.0f)) *
                             glm::angleAxis(0.5f * kPi, glm::vec3(0.0f, 0.0f, 1.0f));
      gun.orientation = glm::normalize(glm::slerp(gun.orientation, side, std::min(12.0f * dt, 1.0f)));
      gun.spin *= 0.35f;
    }
  }

  FallBy(shake, 4.0f * dt);
  FallBy(aim, 4.0f * dt);
  FallBy(sightsBlend, 4.0f * dt);
  moveSpeed = 1.0f;
  player.speedScale = player.moveScale = 1.0f;
  fovOffset = 0.0f;
  if (!retry) return;
  if ((pressed & sb::kFire) != 0)
    Retry();
  else if ((pressed & sb::kReload) != 0)
    game.survivalUiPending = true;
}

// Records every blow in playerHits, even one that is then ignored because the player is dead,
// unhurt or caught. A blow that counts costs health and task progress, raises fear, shakes the
// view and slows the walk, and may end in PlayerFell.
void SurvivalNight::HitPlayer(float amount, const glm::vec3& from, std::int32_t hitCause) {
  tickSteps.push_back("HitPlayer");
  playerHits.push_back({amount, from, hitCause});
  if (dead || unhurt || caught) return;

  lastHitFrom = from;
  lastHitValid = true;
  // A blow shakes the player off the task's thing: a second of the hold is lost.
  tasks.task.holdTime = std::max(0.0f, tasks.task.holdTime - 1.0f);
  AddFear(0.3f * amount / std::max(maxHp, 1.0f));

  hp -= amount;
  damageTaken += amount;
  hurtFlash = std::min(1.0f, hurtFlash + 0.35f + amount / 100.0f);
  hitFlash = 1.0f;
  hud.hurtPulse = hud.hitIndicator = 1.0f;

  // The blow's side relative to the view: 0 ahead, pi/2 from the right.
  const Camera view = game.player->MakeCamera();
  const glm::vec3 forward = view.Forward();
  hud.hitDirection =
      WrapAngle(std::atan2(from.x - view.position.x, -(from.z - view.position.z)) - std::atan2(forward.x, -forward.z));

  shake = std::min(1.0f, shake + 0.5f + amount / 80.0f);
  // The strength of the view kick: 30 damage gives 0.9. It goes into the kick's velocity and not
  // its position, so the view swings away instead of jumping.
  const float h = amount / 60.0f + 0.4f;
  viewKickVelocity.x += -1.2f * h;
  viewKickVelocity.y += (-1.6f * std::sin(hud.hitDirection) + 0.6f * (NextRandom() - 0.5f)) * h;
  moveSpeed = std::min(moveSpeed, 0.55f);
  PlayRandomVariant(kHurtSet, nullptr, 0.0f, 1.0f);
  LogInfo("survival: player hit for {:.0f}, {:.0f} left", amount, std::max(hp, 0.0f));

  // Must come before the fall check below: it lifts hp back to 1, so that check fails and the
  // player lives. lastBreathUsed allows it once until ResetPlayer clears it.
  if (hp <= 0.0f && boonRanks[kLastBreathBoon] > 0 && !lastBreathUsed) {
    hp = 1.0f;
    lastBreathUsed = true;
    hud.hurtPulse = 1.0f;
    shake = 1.0f;
    ShowPickupLine("pc_survival_last_breath", 0, 2.5f);
    LogInfo("survival: the last breath");
  }
  if (hp <= 0.0f) PlayerFell(hitCause, false);
}

// Turns the living player into a fallen one. With fromCatch the state, summary and sounds are set
// as usual, but no ragdoll starts and no gun drops.
void SurvivalNight::PlayerFell(std::int32_t fallCause, bool fromCatch) {
  tickSteps.push_back("PlayerFell");
  PlayerController& player = *game.player;
  hp = 0.0f;
  dead = true;
  deadTime = 0.0f;
  retry = false;

  // The summary, against the difficulty's best or today's best of the day's night.
  const ProgressRecord& record = game.survivalProfile;
  // The daily record holds its day in entry 0 and its score in entry 2; a record from another day
  // counts as 0. The difficulty index is capped at 4.
  const std::int32_t toBeat = daily ? (record.daily[0] == today() ? record.daily[2] : 0)
                                    : record.score[std::min<std::size_t>(difficulty, 4)];
  cause = fallCause;
  outOfCatch = fromCatch;
  hud.dead = true;
  hud.deadTime = 0.0f;
  hud.retryReady = false;
  hud.cause = fallCause;
  hud.kills = kills;
  hud.headshots = headshots;
  hud.accuracy = shotsFired > 0 ? static_cast<std::int32_t>(std::lround(100.0 * shotsHit / shotsFired)) : 0;
  hud.score = score;
  hud.bestChain = bestKillStreak;
  hud.streetTime = aliveTime;
  // A score of 0 is not announced as a best, even when there is nothing to beat.
  hud.newBest = score > 0 && score > toBeat;

  shake = std::min(shake, 0.3f);
  waveState = WaveState::Fallen;
  sprinting = sightsUp = false;
  reloadTimer = 0.0f;
  deathFall = deathFallSpeed = 0.0f;
  const Camera view = player.MakeCamera();
  deathEye = view.position;
  deathGround = GroundHeight(player.body.position, player.body.position.y);
  sprintSway = 0.0f;
  player.bobAmount = 0.0f;
  bodyThudPlayed = false;
  droppedGun = {};
  // Clears any earlier ragdoll and detaches its poser; it has to come before StartPlayerRagdoll
  // below, which would otherwise be undone.
  ReleasePlayerRagdoll();

  // The body falls away from the last blow (or forward, facing it).
  const float psi = player.bodyYaw;
  glm::vec3 away = player.body.position - lastHitFrom;
  away.y = 0.0f;
  const float awayLength = glm::length(away);
  // A blow from almost the same spot gives no usable direction, so the body then falls the way it
  // faces.
  const glm::vec3 d = awayLength > 0.001f ? away / awayLength : glm::vec3(-std::sin(psi), 0.0f, -std::cos(psi));
  if (!fromCatch) StartPlayerRagdoll(d);

  // The gun in hand drops, unless the catch took the player away.
  if (!fromCatch && weapon != 0) {
    glm::mat4 held;
    PoseArms(held, view);
    // Normalising the columns strips any scale from the held gun's matrix, since quat_cast expects
    // a pure rotation.
    const glm::mat3 axes(glm::normalize(glm::vec3(held[0])), glm::normalize(glm::vec3(held[1])),
                         glm::normalize(glm::vec3(held[2])));
    const float a = 0.65f + 0.4f * NextRandom();
    const float b = 0.85f + 0.4f * NextRandom();
    const float r3 = NextRandom();
    const float r4 = NextRandom();
    droppedGun.active = true;
    droppedGun.slot = weapon;
    droppedGun.position = glm::vec3(held[3]);
    droppedGun.orientation = glm::normalize(glm::quat_cast(axes));
    // Relative to the body's facing, the gun flies to the left by b and backwards by a, with a
    // small hop: at psi = 0, facing -z, this is (-b, 0.7, a).
    droppedGun.velocity = {a * std::sin(psi) - b * std::cos(psi), 0.7f, a * std::cos(psi) + b * std::sin(psi)};
    droppedGun.spin = {(r4 - 0.5f) * 3.5f, (r3 - 0.5f) * 4.0f, 5.0f};
    droppedGun.floor = deathGround;
  }

  if (!deadLock) {
    player.padLocks.Set('B', "SurvivalDead", 3);
    deadLock = true;
  }
  PlayRandomVariant(kFallSet, nullptr, 0.0f, 1.0f);
  if (GameAudio* audio = game.Audio(); audio != nullptr) {
    if (heartbeatHandle == 0 || !audio->IsPlaying(heartbeatHandle))
      heartbeatHandle = PlayEvent("Play_sfx_heartbeat", nullptr);
  }
  LogInfo("survival: the player fell on wave {} ({} kills, best {}, cause {}{})", wave, kills, bestWave, fallCause,
          fromCatch ? ", out of the catch" : "");
  PayOut();
  LogNightLength();
}

// Builds the ragdoll from the body's current pose and pushes it along d, a unit vector on the
// ground plane. On false no poser is attached, and the animators keep posing the body themselves.
bool SurvivalNight::StartPlayerRagdoll(const glm::vec3& d) {
  PlayerController& player = *game.player;
  const anim::Skeleton* skeleton = anim::PlayerSkeleton();
  anim::PlayerAnimator& animator = player.bodyPoseEnabled != 0 ? player.bodyAnimator : player.walkAnimator;
  if (skeleton == nullptr) return false;
  // A body that was never posed (a headless run poses only the frames it
  // keeps) falls from its bind pose.
  std::vector<glm::mat4> bind;
  if (animator.BoneMatrices().size() < skeleton->BoneCount()) {
    bind.reserve(skeleton->BoneCount());
    for (std::size_t b = 0; b < skeleton->BoneCount(); ++b)
      bind.push_back(glm::translate(glm::mat4(1.0f), b < skeleton->bindPositions.size() ? skeleton->bindPositions[b]
                                                                                          : glm::vec3(0.0f)));
  }
  const std::vector<glm::mat4>& pose = bind.empty() ? animator.BoneMatrices() : bind;
  if (!playerRagdoll.Build(*skeleton, pose, player.BodyTransform(), 1.0f, 0.6f * d)) return false;
  playerRagdoll.SetFall(d, false);
  // Part 1 is pushed almost twice as hard as part 0, so the body topples along d instead of
  // sliding.
  playerRagdoll.ApplyImpulse(1, 2.1f * d + glm::vec3(0.0f, 0.35f, 0.0f), glm::vec3(-1.4f * d.z, 0.9f, 1.4f * d.x));
  playerRagdoll.ApplyImpulse(0, 1.1f * d, glm::vec3(0.0f));
  // Both animators: the body shows through whichever one the view uses.
  playerRagdollPoser.ragdoll = &playerRagdoll;
  playerRagdollPoser.active = true;
  // The animators hold a plain pointer to this object's poser, so ReleasePlayerRagdoll has to take
  // it back before the poser goes away.
  player.walkAnimator.externalPoser = &playerRagdollPoser;
  player.bodyAnimator.externalPoser = &playerRagdollPoser;
  return true;
}

void SurvivalNight::StepPlayerRagdoll(float dt) {
  if (playerRagdoll.active == 0) return;
  playerRagdoll.Step(dt, RagdollGround(deathGround), RagdollSegmentCast(), RagdollNearestWall());
  const float v = playerRagdoll.TakeImpact();
  // Only the first hard impact of a fall is heard. The level grows with its speed and is capped: 2
  // gives -0.4, and 5 or more gives 3.5.
  if (v > 1.2f && !bodyThudPlayed) {
    bodyThudPlayed = true;
    const glm::vec3 pelvis = playerRagdoll.Point(0);
    PlayRandomVariant(kBodyFallSet, &pelvis, std::min(1.3f * v - 3.0f, 3.5f), 1.0f);
  }
}

void SurvivalNight::ReleasePlayerRagdoll() {
  playerRagdoll.Reset();
  playerRagdollPoser.active = false;
  // Release can run without a player; the ragdoll itself is already reset by then.
  if (game.player == nullptr) return;
  // Only this night's own poser is detached; one that something else attached is left alone.
  for (anim::PlayerAnimator* animator : {&game.player->walkAnimator, &game.player->bodyAnimator})
    if (animator->externalPoser == &playerRagdollPoser) animator->externalPoser = nullptr;
}

// Reached through the animators' externalPoser: overwrites the bone matrices with the ragdoll's
// pose, or leaves them as they are when there is no ragdoll or skeleton.
void SurvivalNight::PlayerRagdollPoser::PoseBones(std::vector<glm::mat4>& boneMatrices, const glm::mat4& bodyWorld) {
  const anim::Skeleton* skeleton = anim::PlayerSkeleton();
  if (ragdoll == nullptr || skeleton == nullptr) return;
  ragdoll->WritePose(*skeleton, bodyWorld, boneMatrices);
}

// Replaces the real input for the tick: both masks start empty and are filled with what the
// automatic player wants. While dead it presses fire after 4 s, well past the 2.5 s retry wait.
void SurvivalNight::AutoPlay(std::uint32_t& held, std::uint32_t& pressed, const Camera& camera) {
  held = pressed = 0;
  if (dead) {
    if (deadTime > 4.0f) pressed |= sb::kFire;
    return;
  }
  if (passive) return;
  PlayerController& player = *game.player;

  // The nearest standing enemy, aimed at from the eye.
  const Enemy* target = nullptr;
  float best = 0.0f;
  for (const Enemy& e : enemies) {
    if (Down(e) || Rising(e)) continue;
    const float d = glm::length(e.position - player.body.position);
    if (target == nullptr || d < best) {
      target = &e;
      best = d;
    }
  }
  if (target != nullptr) {
    // Kind 1 is aimed at low, 0.42 above its position; the other kinds at 1.15 times their scale.
    const glm::vec3 point =
        target->position + glm::vec3(0.0f, target->kind == 1 ? 0.42f : 1.15f * ScaleOf(target->kind), 0.0f);
    const glm::vec3 offset = point - camera.position;
    const float length = glm::length(offset);
    if (length > 1e-6f) {
      const glm::vec3 d = offset / length;
      const glm::vec2 view = LookAlong(d);
      SetView(player, view.x, view.y);
      held |= sb::kAim;
      // A dot product of 0.99 is about 8 degrees, so after a large turn it holds fire until the
      // camera points at the target.
      if (!(shotTimer > 0.0f) && glm::dot(camera.Forward(), d) > 0.99f) pressed |= sb::kFire;
    }
    if (best < 4.5f && !(burstCooldown > 0.0f)) FlashlightBurst(camera);
  }

  // Between waves, onto the first pickup that has landed, twice a second.
  if (waveState == WaveState::Break && std::fmod(clock, 0.5f) < 1.0f / 60.0f && !pickups.empty() &&
      pickups.front().landed)
    player.Warp(pickups.front().position + glm::vec3(0.0f, 0.05f, 0.0f), player.bodyYaw);

  // An empty gun: reload it, or take the best gun that still has rounds.
  if (weapon == 0) return;
  const WeaponSlot& gun = weapons[std::min<std::size_t>(weapon, 5)];
  if (gun.clip > 0) return;
  if (gun.reserve > 0) {
    pressed |= sb::kReload;
  } else if (!(reloadTimer > 0.0f)) {
    // Goes from the highest slot down, so the highest owned one with rounds wins. Stopping at 1
    // leaves out slot 0 and keeps the unsigned counter from wrapping.
    for (std::uint8_t slot = 5; slot >= 1; --slot) {
      const WeaponSlot& other = weapons[slot];
      if (slot == weapon || !other.owned || other.clip + other.reserve <= 0) continue;
      SwitchWeapon(slot, false);
      break;
    }
  }
}

}  // namespace hv::game
