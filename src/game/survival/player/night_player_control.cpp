// The survival player: the per-tick update (input masks, the automatic
// player, look, gun sway, aim and sights, sprint and stamina, walking speed
// and step cadence, head bob, weapon choice, the radio cards and the dead
// state), the blows that reach the player with the last breath, the fall
// with its summary and the gun that drops from the hand, and the wake-up on
// the street.
#include "game/survival/player/night_player_control.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "core/log.h"
#include "game/animation/pose_math.h"
#include "game/session/game.h"
#include "game/stages/player_math.h"
#include "game/survival/acts/night_acts.h"
#include "game/survival/draws/night_street_things.h"
#include "game/survival/enemies/night_enemies.h"
#include "game/survival/flares/survival_flares.h"
#include "game/survival/hud/night_look.h"
#include "game/survival/media/night_media.h"
#include "game/survival/player/night_body_pose.h"
#include "game/survival/player/night_combat.h"
#include "game/survival/player/night_held_pose.h"
#include "game/survival/player/night_weapons.h"
#include "game/survival/rules/night_pickups.h"
#include "game/survival/rules/night_progression.h"
#include "game/survival/rules/night_rules.h"
#include "game/survival/rules/night_services.h"
#include "game/survival/street/night_stage_queries.h"
#include "game/survival/survival_hud.h"
#include "game/survival/tasks/survival_tasks.h"
#include "input/state/input_state.h"
#include "render/scene/camera.h"

namespace hv::game {

namespace {

namespace sb = survival_button;
using Enemy = NightEnemiesState::Enemy;
using EnemyState = NightEnemiesState::EnemyState;

constexpr float kPi = 3.14159265358979f;
// Radians: 55 degrees one way from level and 70 the other. SetView holds the pitch inside this
// range.
constexpr float kPitchMin = -0.9599311f, kPitchMax = 1.2217305f;
constexpr std::uint8_t kLongLegsBoon = 8, kLastBreathBoon = 16;
constexpr std::uint8_t kHurtSet = 23, kFallSet = 27, kGunDropSet = 5, kBodyFallSet = 13;
// Fire, reload, shove and flare: any of them pressed ends a sprint's grace.
constexpr std::uint32_t kSprintBreakers = sb::kFire | sb::kReload | sb::kMelee | sb::kFlare;
constexpr float kTapSeconds = 0.22f;     // an aim press shorter than this toggles the sights
constexpr float kRetrySeconds = 2.5f;    // after the fall, before fire or reload act
constexpr float kCardDelay = 0.35f;      // an offer's age before its keys take cards
constexpr float kGunRest = 0.028f;       // a dropped gun's height over the ground

// The environment is read at the first call and the answer kept, so setting the variable later in
// the run changes nothing.
bool BobTrace() {
  static const bool on = std::getenv("HV_SURVIVAL_BOB_TRACE") != nullptr;
  return on;
}

// x toward t at rate r.
void Approach(float& x, float t, float rate, float dt) { x += (t - x) * std::min(rate * dt, 1.0f); }

// A straight-line fall that stops at zero. The timers and decays below rely on that stop, since
// they are tested against zero.
void FallBy(float& value, float amount) { value = std::max(value - amount, 0.0f); }

bool Down(const Enemy& e) { return e.state == static_cast<std::uint8_t>(EnemyState::Dead); }
bool Rising(const Enemy& e) {
  return e.state == static_cast<std::uint8_t>(EnemyState::Rising);
}

// The view yaw and pitch that look along the unit direction d.
glm::vec2 LookAlong(const glm::vec3& d) {
  // Yaw 0 looks along -z, so d = (-1, 0, 0) gives atan2(1, 0), a yaw of pi/2. The clamp keeps a
  // rounding error such as 1.0000001 from turning asin into NaN.
  return {std::atan2(-d.x, -d.z), std::asin(std::clamp(d.y, -1.0f, 1.0f))};
}

// Writes the current and the target angles together, so no gap is left between them for the view
// to be eased across.
void SetView(PlayerController& player, float yaw, float pitch) {
  player.viewYaw = player.targetYaw = yaw;
  player.viewPitch = player.targetPitch = std::clamp(pitch, kPitchMin, kPitchMax);
}

// The zoom of a held slot and the extra zoom of its sights.
glm::vec2 SlotZoom(std::uint8_t slot) {
  // The first number applies at full aim and the second is added as the sights come in. Slot 4 at
  // full aim with the sights in takes 0.1 + 0.24 = 0.34 off the field of view.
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

NightPlayerControl::NightPlayerControl(Game& game, NightRulesState& rules, NightWeaponsState& weapons,
                                       NightLookState& look, NightEnemies& enemies, const NightStageQueries& stage,
                                       const NightStreetThingsState& things, NightMedia& media,
                                       const NightHeldPose& held, const NightBodyPose& body, SurvivalHud& hud,
                                       SurvivalTasks& tasks, SurvivalFlares& flares,
                                       std::vector<std::string_view>& tickSteps,
                                       NightCombat& combat,
                                       NightProgression& progression, NightPickups& pickups,
                                       NightServices& services, NightActs& acts, Calls calls)
    : game_(game),
      rules_(rules),
      weapons_(weapons),
      look_(look),
      enemies_(enemies),
      stage_(stage),
      things_(things),
      media_(media),
      held_(held),
      body_(body),
      hud_(hud),
      tasks_(tasks),
      flares_(flares),
      tickSteps_(tickSteps),
      combat_(combat),
      progression_(progression),
      pickups_(pickups),
      services_(services),
      acts_(acts),
      calls_(std::move(calls)) {}

// Needs a live game_.player. Health, stamina and the sights are not touched here, so a caller that
// wants them fresh has to set them itself.
void NightPlayerControl::ResetPlayer() {
  staminaDelay = sprintGrace = 0.0f;
  fireHeld = clickLatch = false;
  gunRaised = tuck = tuckDistance = sprintSway = 0.0f;
  sway = swayVelocity = lookRate = lastLook = glm::vec2(0.0f);
  roll = rollVelocity = 0.0f;
  // Makes the next tick only record the view. Without it, the jump from the zeroed lastLook to the
  // real view would read as a very fast turn and throw the gun sideways.
  lastLookValid = false;
  shoulder = shoulderVelocity = recoilLift = recoilLiftVelocity = reloadLevel = reloadLevelVelocity = 0.0f;
  walkLevel = bobPhase = 0.0f;
  // Starts level with the controller's counter, so steps taken earlier do not count as a new
  // footstep in the head bob.
  stepCount = game_.player->footsteps;
  weapons_.heldMask = 0;
  weapons_.aim = 0.0f;
  fovOffset = shake = 0.0f;
  lastHitValid = lastBreathUsed = false;
  deadTime = 0.0f;
  retry = outOfCatch = false;
  deathFallSpeed = 0.0f;
  droppedGun = {};
  bodyThudPlayed = false;
  weapons_.shotTimer = weapons_.bloom = 0.0f;
  weapons_.gunKick = weapons_.viewKick = weapons_.viewKickVelocity = glm::vec2(0.0f);
  rules_.cause = -1;
}

// The order of the steps matters. The masks are settled first, the aim target is chosen before the
// sprint that depends on it, and the trigger runs last on the tick's final aim, timers and weapon.
// Two cases end the tick early: a dead player goes to UpdateFallen, and an open card offer stops
// before the trigger.
void NightPlayerControl::UpdatePlayer(float dt, const InputState& input, const Camera& camera) {
  tickSteps_.push_back("UpdatePlayer");
  PlayerController& player = *game_.player;

  // 1. The masks.
  std::uint32_t held = input.survival, pressed = input.survival_pressed;
  // AutoPlay clears both masks before it fills them, so it has to run ahead of the script and of
  // actHeld, whose bits would otherwise be lost.
  if (rules_.autoPlay) AutoPlay(held, pressed, camera);
  if (!rules_.script.empty() || pendingPresses != 0) acts_.RunScript(pressed);
  held |= actHeld;
  // The latch opens on the first tick with fire neither held nor pressed. A click held for five
  // more ticks is stripped from all five, the sixth tick opens the latch, and the next click fires
  // as usual. The strip comes before fireHeld and heldMask are set, so neither sees the swallowed
  // click.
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
  // Set ahead of the early returns, so the held bits are current even on a tick that ends with a
  // dead player or an open offer.
  weapons_.heldMask = held;

  // 2-3.
  Approach(runBlend, body_.RunLevel(), 5.0f, dt);
  if (rules_.dead) {
    UpdateFallen(dt, pressed);
    return;
  }

  // 4. The aim lock onto the nearest living head.
  if (aimAt && !enemies_.enemies.empty()) {
    const Enemy* nearest = nullptr;
    float best = 0.0f;
    for (const Enemy& e : enemies_.enemies) {
      if (Down(e)) continue;
      const float d = glm::length(e.headPoint - camera.position);
      if (nearest == nullptr || d < best) {
        nearest = &e;
        best = d;
      }
    }
    // A head right at the camera gives no direction, and dividing by that distance would fail, so
    // the view is then left alone.
    if (nearest != nullptr && best > 1e-6f) {
      const glm::vec2 want = LookAlong((nearest->headPoint - camera.position) / best);
      const glm::vec2 now = LookAlong(camera.Forward());
      // The view is turned by the gap between the wanted direction and the camera's own, because
      // the camera can stand off the controller's angles. With a view pitch of 0.10, a camera at
      // 0.13 and a head at 0.20, the new pitch is 0.17, which brings the camera itself onto the
      // head.
      SetView(player, player.viewYaw + NightEnemies::WrapAngle(want.x - now.x), player.viewPitch + want.y - now.y);
    }
  }

  // 5. The look rate.
  const glm::vec2 look(player.viewYaw, player.viewPitch);
  if (dt > 0.0f && lastLookValid) {
    const glm::vec2 rate(NightEnemies::WrapAngle(look.x - lastLook.x) / dt, (look.y - lastLook.y) / dt);
    // Smoothing with a time constant of 0.06 s, written with exp so that it behaves alike at any
    // tick length. A tick of 1/60 s takes in about 24 % of the new rate. The yaw difference is
    // wrapped first, or crossing the seam at pi would look like a full turn.
    lookRate += (1.0f - std::exp(-dt / 0.06f)) * (rate - lookRate);
  }
  lastLook = look;
  lastLookValid = true;

  const float amount = player.stickMagnitude;
  // Zero when the player moves straight ahead and near pi when backing away. Its sine gives the
  // sideways part for the roll, its size the test for running forward.
  const float offHeading = NightEnemies::WrapAngle(player.moveDirection - player.Heading());

  // 6. The gun's sway against the look, in steps of at most 1/120 s.
  if (dt > 0.0f) {
    // Aiming cuts the sway to 30 % and stiffens its spring from 11 to 16 rad/s, so the gun follows
    // the view more tightly.
    const float f = 1.0f - 0.7f * weapons_.aim;
    const float n = 16.0f * weapons_.aim + 11.0f * (1.0f - weapons_.aim);
    // Nearly linear for slow looks and flat for fast ones, so a flick cannot throw the gun beyond
    // 0.3 in yaw or 0.18 in pitch. From the hip, a yaw rate of 1 rad/s gives about 0.087 and 10
    // rad/s about 0.299.
    const glm::vec2 target(f * std::tanh(lookRate.x * 0.09f / 0.3f) * 0.3f,
                           f * std::tanh(lookRate.y * 0.09f / 0.18f) * 0.18f);
    const float strafe = amount > 0.05f ? std::min(amount, 1.0f) * std::sin(offHeading) : 0.0f;
    const float rollTarget = 0.07f * strafe * f;
    // Short steps keep the stiff springs stable on a long tick: 1/30 s is split into four. The
    // velocity is updated before the position for the same reason. The sway is damped at 0.62 of
    // critical, so it swings slightly past its target before it settles.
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
  if (aimHeld) {
    aimHoldTime = std::max(aimHoldTime, 0.0f) + dt;
  } else {
    // Runs on the tick the key comes up, while aimHoldTime still holds the press length; -1 means
    // no press was under way. A press of 0.1 s toggles the sights, one of 0.5 s only aimed while
    // it lasted. Slot 0 has no sights to toggle.
    if (aimHoldTime >= 0.0f && aimHoldTime < kTapSeconds && weapons_.weapon != 0) {
      sightsUp = !sightsUp;
      LogInfo("survival: sights {}", sightsUp ? "in" : "out");
    }
    aimHoldTime = -1.0f;
  }
  const bool forwardFast = amount > 0.45f && std::abs(offHeading) < 1.0f;
  if (sightsUp && forwardFast && (pressed & sb::kSprint) != 0) sightsUp = false;
  // Here sprinting is still last tick's value, while the sprint below needs this target to be 0.
  // Whichever began first therefore wins: aim held during a sprint waits for the sprint to end,
  // and a sprint cannot start under a held aim. The target is exactly 0 or 1, which the equality
  // tests further down depend on.
  const float aimTarget =
      (aimHeld || sightsUp) && !sprinting && !(weapons_.reloadTimer > 0.0f) && weapons_.swapTimer < 0.5f ? 1.0f : 0.0f;
  Approach(weapons_.aim, aimTarget, 8.0f, dt);

  // 8. The springs of the shoulder, the reload and the recoil.
  const float hold = weapons_.sinceShot < 0.8f ? 1.0f - anim::Smoothstep((weapons_.sinceShot - 0.5f) / 0.3f) : 0.0f;
  Spring(shoulder, shoulderVelocity, std::max(aimTarget, hold), shoulder < hold ? 26.0f : 11.0f, dt);
  shoulder = std::clamp(shoulder, 0.0f, 1.0f);
  Spring(reloadLevel, reloadLevelVelocity, weapons_.reloadTimer > 0.0f ? 1.0f : 0.0f, 9.5f, dt);
  reloadLevel = std::clamp(reloadLevel, 0.0f, 1.0f);
  Spring(recoilLift, recoilLiftVelocity, std::max(0.0f, 5.2f * weapons_.gunKick.x + 0.25f * weapons_.gunKick.y),
               42.0f, dt);

  // 9.
  Approach(sightsBlend, sightsUp ? 1.0f : 0.0f, 10.0f, dt);
  if (weapons_.aim > 0.4f || fireHeld || weapons_.shotTimer > 0.0f)
    Approach(gunRaised, 1.0f, 16.0f, dt);
  else
    Approach(gunRaised, 0.0f, 6.0f, dt);

  // 10. Sprint and stamina.
  if ((held & sb::kSprint) != 0) {
    // Refilled each tick while the key is down, so a sprint outlives the key by up to 0.45 s.
    // Aiming or a breaker press cuts that short, but only once the key is up.
    sprintGrace = 0.45f;
  } else {
    FallBy(sprintGrace, dt);
    if (aimHeld || (pressed & kSprintBreakers) != 0) sprintGrace = 0.0f;
  }
  const float longLegs = rules_.boonRanks[kLongLegsBoon];
  if (sprintGrace > 0.0f && forwardFast && aimTarget == 0.0f && !winded) {
    const bool was = sprinting;
    sprinting = stamina > 0.0f;
    if (sprinting && !was) LogInfo("survival: sprint ({:.0f} % stamina)", stamina * 100.0f);
    if (sprinting) {
      // A full bar lasts about 6.5 s without the boon and 10.3 s at rank 2, where the drain is
      // divided by 1.6.
      stamina = std::max(stamina - 0.155f * dt / (1.0f + 0.3f * longLegs), 0.0f);
      staminaDelay = 1.1f;
      // The player still counts as sprinting for this tick. The next one finds winded set, takes
      // the other branch and starts the 1.1 s delay running down.
      if (stamina <= 0.0f) {
        winded = true;
        LogInfo("survival: winded");
      }
    }
  } else {
    sprinting = false;
    // The delay runs out before any refill, at 0.28 a second. StartMelee sets the same delay, so a
    // shove holds the refill back too.
    if (staminaDelay > 0.0f)
      FallBy(staminaDelay, dt);
    else
      stamina = std::min(stamina + 0.28f * dt, 1.0f);
  }
  // Winded begins at zero and ends only at a quarter, about 2 s later with the delay. Without that
  // gap, a held sprint key would flicker between running and walking on each sliver of stamina.
  if (winded && stamina >= 0.25f) winded = false;
  // Lets StartMelee warn again. It warns below 0.15, so the higher mark here prevents repeats
  // while stamina hovers around that level.
  if (stamina >= 0.25f) weapons_.windedWarned = false;

  // 11. The walking speed and the step cadence.
  const float speedTarget = sprinting ? 2.65f * (1.0f + 0.04f * longLegs) : aimTarget == 1.0f ? 0.85f : 1.5f;
  // Speed is gained more slowly than it is lost, so after HitPlayer drops it to 0.55 the player
  // needs a moment to get going again.
  Approach(moveSpeed, speedTarget, moveSpeed < speedTarget ? 3.0f : 5.0f, dt);
  const float v = std::max(0.05f, moveSpeed);
  // Splits the speed into step rate and stride length, whose product is the speed again. At 2.65
  // the cadence is about 1.76 and the stride 1.51, so a sprint both quickens and lengthens the
  // steps. The floor of 0.05 on v keeps the division below away from zero.
  const float cadence = std::pow(v, v > 1.0f ? 0.58f : 0.75f);
  player.speedScale = cadence;
  player.moveScale = moveSpeed / cadence;

  // 12. The tuck in front of a close body.
  const glm::vec3 forward = camera.Forward();
  float nearest = 1e30f;
  for (const Enemy& e : enemies_.enemies) {
    const glm::vec3 p = e.position + glm::vec3(0.0f, Down(e) ? 0.3f : 1.0f, 0.0f) - camera.position;
    const float depth = glm::dot(p, forward);
    if (!(depth > 0.1f && depth < nearest)) continue;
    // Distance from the view line, not from the camera: a body counts when the line passes within
    // 0.75 m of it, or 1.2 m for kind 5. Bodies on the ground count as well, measured at 0.3 m
    // above their position.
    if (glm::length(p - forward * depth) < (e.kind == 5 ? 1.2f : 0.75f)) nearest = depth;
  }
  if (nearest < 3.6f) {
    // Fully tucked at 1.6 m or nearer, half at 2.6 m and not at all at 3.6 m, which meets the
    // limit of the test above without a jump. Once nothing is near, tuckDistance keeps its last
    // value while the tuck fades out.
    Approach(tuck, 1.0f - anim::Smoothstep((nearest - 1.6f) * 0.5f), 8.0f, dt);
    Approach(tuckDistance, nearest, 10.0f, dt);
  } else {
    Approach(tuck, 0.0f, 8.0f, dt);
  }

  // 13. The field of view.
  const glm::vec2 zoom = SlotZoom(weapons_.weapon);
  // The tuck cancels the zoom, since a gun pulled back is not being aimed. The last term is a
  // brief punch after a shot that is gone in 0.08 s.
  fovOffset = 0.1f * SprintLevel() - (zoom.x + zoom.y * sightsBlend) * weapons_.aim * (1.0f - tuck) -
              0.012f * std::max(0.0f, 1.0f - weapons_.sinceShot / 0.08f);

  // 14.
  Approach(sprintSway, 0.015f * std::min(1.5f * amount, 1.0f) * SprintLevel(), 7.0f, dt);
  Approach(walkLevel, std::min(amount, 1.0f), 6.0f, dt);

  // 15. The head bob, pulled toward each new footstep.
  const float bobRate = amount > 0.1f ? std::clamp(0.6f * amount + 0.5f, 0.5f, 1.0f) * cadence : 0.0f;
  // One footstep spans pi of phase. At a rate of 1 that is 59.94 / 36, about 1.67 steps a second,
  // and the cadence scales it along with the legs.
  bobPhase += dt * 59.94f * bobRate * kPi / 36.0f;
  if (player.footsteps != stepCount) {
    if (player.footsteps > stepCount) {
      // Each step should fall in the middle of a half wave, so e is the way to the nearest middle
      // and a third of it is made up per step, too little to show as a jump. At phase 1.2 pi the
      // middle is 1.5 pi, e is 0.3 pi and the phase moves to 1.3 pi.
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
    // Also taken when the counter has gone down, in which case the bob only falls in line with it
    // and is not pulled.
    stepCount = player.footsteps;
  }
  // Wrapping at 4 pi rather than 2 pi keeps waves at half the phase's rate unbroken as well, and
  // the phase stays small enough to be precise.
  bobPhase = std::fmod(bobPhase, 4.0f * kPi);

  // 16. The decays.
  FallBy(shake, 2.8f * dt);
  FallBy(weapons_.bloom, (0.08f + 0.1f * weapons_.aim) * dt);
  FallBy(weapons_.shotTimer, dt);
  FallBy(weapons_.burstCooldown, dt);

  // 17. The swap: down, the new weapon, up again.
  if (weapons_.swapPending) {
    // The timer climbs to 1 in 0.16 s as the old gun goes down, the weapon changes at the top, and
    // the other branch brings it back to 0. Aiming waits until it is below 0.5, and StartMelee
    // refuses while it is above 0.3.
    weapons_.swapTimer = std::min(weapons_.swapTimer + dt / 0.16f, 1.0f);
    if (weapons_.swapTimer >= 1.0f) {
      weapons_.swapPending = false;
      combat_.SetWeapon(weapons_.swapTarget);
    }
  } else {
    const bool longGun = weapons_.weapon == 2 || weapons_.weapon == 4 || weapons_.weapon == 5;
    const float slow = weapons_.swapSlow;
    // Seconds for the whole rise. The first-person view uses a fixed 0.45 s; seen from outside,
    // long guns take longer and swapSlow adds to both kinds.
    const float raise = !held_.BodySeenFromOutside() ? 1.0f / 2.2f
                        : longGun                    ? 0.75f + 0.15f * slow
                                                     : 0.5f + 0.1f * slow;
    FallBy(weapons_.swapTimer, dt / raise);
  }

  // 18. The weapon keys, the shove and the flare.
  if (rules_.offerCards <= 0) {
    if (weapons_.meleeTime < 0.0f) {  // no shove or swing runs
      struct Key {
        std::uint32_t bit;
        std::uint8_t slot;
      };
      static constexpr Key kKeys[] = {{sb::kKey1, 1}, {sb::kKey2, 2}, {sb::kKey3, 3},
                                      {sb::kKey4, 4}, {sb::kKey5, 5}, {sb::kKey6, 0}};
      bool chosen = false;
      // The first pressed key whose weapon is owned wins, in table order, and keys of missing
      // weapons are passed over. A chosen slot also suppresses the cycle keys, so one tick makes
      // at most one switch.
      for (const Key& key : kKeys) {
        if ((pressed & key.bit) == 0 || !weapons_.weapons[key.slot].owned) continue;
        combat_.SwitchWeapon(key.slot, false);
        chosen = true;
        break;
      }
      if (!chosen && (pressed & sb::kSwapBack) != 0)
        combat_.CycleWeapon(-1);
      else if (!chosen && (pressed & sb::kSwap) != 0)
        combat_.CycleWeapon(1);
    }
    if ((pressed & sb::kMelee) != 0) combat_.StartMelee();
    if ((pressed & sb::kFlare) != 0) flares_.StartThrow();
  }

  // 19. The radio cards.
  if (rules_.offerCards > 0 && hud_.offerTime >= kCardDelay) {
    static constexpr std::uint32_t kCards[] = {sb::kPick1, sb::kPick2, sb::kPick3};
    // The offer is tested again for each card, because taking one can close it; two keys pressed
    // in the same tick must not take a second card from a closed offer.
    for (std::int32_t card = 0; card < 3; ++card)
      if ((pressed & kCards[card]) != 0 && rules_.offerCards > 0) progression_.TakeCard(card);
  }
  const bool offered = rules_.offerCards > 0;
  // The pad lock changes only when the offer opens or closes, and offerLock remembers which state
  // was last applied. The test comes after the cards, so a card taken this tick can release the
  // lock at once.
  if (offered != offerLock) {
    if (offered) {
      player.padLocks.Set('B', "SurvivalOffer", 3);
      offerLock = true;
    } else {
      calls_.clearPadLock(offerLock, "SurvivalOffer");
    }
  }
  if (offered) return;

  // 20.
  weapons_.heldMask = held;
  weapons_.pressedMask = pressed;
  combat_.TriggerStep(dt, camera);
}

// Stands in for the rest of UpdatePlayer while the player is dead, so no weapon, sprint or card
// logic runs. It moves the falling view, the body and the dropped gun, then listens for the retry.
void NightPlayerControl::UpdateFallen(float dt, std::uint32_t pressed) {
  PlayerController& player = *game_.player;
  deadTime += dt;
  retry = deadTime > kRetrySeconds;
  hud_.deadTime = deadTime;
  hud_.retryReady = retry;
  if (deathFall < 1.0f) {
    // The fall speeds up like a drop: its level is about 1.6 t squared, so it reaches 1 after
    // roughly 0.8 s.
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
    const float spin = glm::length(gun.spin);
    if (spin > 1e-4f)
      gun.orientation = glm::normalize(glm::angleAxis(spin * dt, gun.spin / spin) * gun.orientation);
    const float floor = stage_.GroundHeight(gun.position, gun.floor) + kGunRest;
    if (gun.position.y < floor) {
      gun.position.y = floor;
      if (gun.landings == 0) media_.PlayRandomVariant(kGunDropSet, &gun.position, -3.0f, 0.8f);
      ++gun.landings;
      // A landing at 2 m/s bounces back at 0.44. Below 0.35 the bounce is dropped, so the small
      // speed gravity adds each tick cannot keep a resting gun hopping. A gun at rest still counts
      // landings every tick, which is why the sound is tied to the first.
      gun.velocity.y = std::abs(gun.velocity.y) > 0.35f ? -0.22f * gun.velocity.y : 0.0f;
      gun.velocity.x *= 0.55f;
      gun.velocity.z *= 0.55f;
      // It settles on its side, keeping the way it points along the ground.
      const glm::vec3 along = gun.orientation * glm::vec3(0.0f, 0.0f, 1.0f);
      const float heading = std::abs(along.x) + std::abs(along.z) > 1e-6f ? std::atan2(along.x, along.z) : 0.0f;
      const glm::quat side = glm::angleAxis(heading, glm::vec3(0.0f, 1.0f, 0.0f)) *
                             glm::angleAxis(0.5f * kPi, glm::vec3(0.0f, 0.0f, 1.0f));
      gun.orientation = glm::normalize(glm::slerp(gun.orientation, side, std::min(12.0f * dt, 1.0f)));
      gun.spin *= 0.35f;
    }
  }

  FallBy(shake, 4.0f * dt);
  FallBy(weapons_.aim, 4.0f * dt);
  FallBy(sightsBlend, 4.0f * dt);
  moveSpeed = 1.0f;
  player.speedScale = player.moveScale = 1.0f;
  fovOffset = 0.0f;
  // Presses made in the first 2.5 s are ignored, so a player still firing at the moment of the
  // fall does not skip the summary. Fire comes before reload if both are pressed, and the retry is
  // the last thing the tick does.
  if (!retry) return;
  if ((pressed & sb::kFire) != 0)
    calls_.retry();
  else if ((pressed & sb::kReload) != 0)
    game_.pcSettingsRequest = true;  // the game UI opens the survival page
}

void NightPlayerControl::HitPlayer(float amount, const glm::vec3& from, std::int32_t hitCause) {
  tickSteps_.push_back("HitPlayer");
  // Recorded before the test below, so playerHits also holds blows that do no harm to a dead,
  // unhurt or caught player.
  playerHits.push_back({amount, from, hitCause});
  if (rules_.dead || enemies_.unhurt || caught) return;

  // Kept before any health is lost, because PlayerFell uses it to choose which way the body falls.
  lastHitFrom = from;
  lastHitValid = true;
  // A blow shakes the player off the task's thing: a second of the hold is lost.
  tasks_.task.holdTime = std::max(0.0f, tasks_.task.holdTime - 1.0f);
  calls_.addFear(0.3f * amount / std::max(maxHp, 1.0f));

  hp -= amount;
  rules_.damageTaken += amount;
  rules_.hurtFlash = std::min(1.0f, rules_.hurtFlash + 0.35f + amount / 100.0f);
  look_.hitFlash = 1.0f;
  hud_.hurtPulse = hud_.hitIndicator = 1.0f;

  // The blow's side relative to the view: 0 ahead, pi/2 from the right.
  const Camera view = game_.player->MakeCamera();
  const glm::vec3 forward = view.Forward();
  // Both angles are measured clockwise from -z. Looking along -z with the blow from +x gives pi/2
  // - 0, so it came from the right. The sideways view kick below reads this value and has to
  // follow it.
  hud_.hitDirection = NightEnemies::WrapAngle(std::atan2(from.x - view.position.x, -(from.z - view.position.z)) -
                                              std::atan2(forward.x, -forward.z));

  shake = std::min(1.0f, shake + 0.5f + amount / 80.0f);
  const float h = amount / 60.0f + 0.4f;
  weapons_.viewKickVelocity.x += -1.2f * h;
  weapons_.viewKickVelocity.y += (-1.6f * std::sin(hud_.hitDirection) + 0.6f * (rules_.NextRandom() - 0.5f)) * h;
  moveSpeed = std::min(moveSpeed, 0.55f);
  media_.PlayRandomVariant(kHurtSet, nullptr, 0.0f, 1.0f);
  LogInfo("survival: player hit for {:.0f}, {:.0f} left", amount, std::max(hp, 0.0f));

  // Any lethal blow, however large, leaves 1 health, once until lastBreathUsed is cleared. This
  // must come before the fall test below, which would otherwise already have ended the night.
  if (hp <= 0.0f && rules_.boonRanks[kLastBreathBoon] > 0 && !lastBreathUsed) {
    hp = 1.0f;
    lastBreathUsed = true;
    hud_.hurtPulse = 1.0f;
    shake = 1.0f;
    pickups_.ShowPickupLine("pc_survival_last_breath", 0, 2.5f);
    LogInfo("survival: the last breath");
  }
  if (hp <= 0.0f) PlayerFell(hitCause, false);
}

// Reached from HitPlayer when health runs out, or with fromCatch set when a catch kills. It
// freezes the summary into the HUD and sets rules_.dead, after which further blows are ignored and
// UpdatePlayer runs only the fallen tick. Out of a catch, no body or gun is dropped.
void NightPlayerControl::PlayerFell(std::int32_t fallCause, bool fromCatch) {
  tickSteps_.push_back("PlayerFell");
  PlayerController& player = *game_.player;
  hp = 0.0f;
  rules_.dead = true;
  deadTime = 0.0f;
  retry = false;

  // The summary, against the best as the night found it (SetUpNight).
  rules_.cause = fallCause;
  outOfCatch = fromCatch;
  hud_.dead = true;
  hud_.deadTime = 0.0f;
  hud_.retryReady = false;
  hud_.cause = fallCause;
  hud_.kills = rules_.kills;
  hud_.headshots = rules_.headshots;
  // The ratio is held to 0..1 before it is scaled and cast, so the summary
  // reads 0..100% whatever the counters hold.
  hud_.accuracy =
      weapons_.shotsFired > 0
          ? static_cast<std::int32_t>(std::lround(
                100.0 * std::clamp(static_cast<double>(weapons_.shotsHit) / weapons_.shotsFired, 0.0, 1.0)))
          : 0;
  hud_.score = rules_.score;
  hud_.bestChain = rules_.bestKillStreak;
  hud_.streetTime = rules_.aliveTime;
  // Matching the old best is not a new one, and neither is a score of zero on a first night.
  hud_.newBest = rules_.score > 0 && rules_.score > rules_.scoreToBeat;
  // The best wave as it now stands, this run's own too: it is what the game
  // stores the same frame.
  hud_.bestWave = rules_.bestWave;

  shake = std::min(shake, 0.3f);
  rules_.waveState = WaveState::Fallen;
  sprinting = sightsUp = false;
  weapons_.CancelReload();
  deathFall = deathFallSpeed = 0.0f;
  const Camera view = player.MakeCamera();
  // Eye and ground are taken once, at the moment of the fall. The ragdoll and the dropped gun both
  // use deathGround from here on.
  deathEye = view.position;
  deathGround = stage_.GroundHeight(player.body.position, player.body.position.y);
  sprintSway = 0.0f;
  player.bobAmount = 0.0f;
  bodyThudPlayed = false;
  droppedGun = {};
  // Clears any earlier ragdoll and takes it off the animators before StartPlayerRagdoll reads
  // their pose.
  ReleasePlayerRagdoll();

  // The body falls away from the last blow (or forward, facing it).
  const float psi = player.bodyYaw;
  glm::vec3 away = player.body.position - lastHitFrom;
  away.y = 0.0f;
  const float awayLength = glm::length(away);
  const glm::vec3 d = awayLength > 0.001f ? away / awayLength : glm::vec3(-std::sin(psi), 0.0f, -std::cos(psi));
  if (!fromCatch) StartPlayerRagdoll(d);

  // The gun in hand drops, unless the catch took the player away.
  if (!fromCatch && weapons_.weapon != 0) {
    glm::mat4 held;
    held_.PoseArms(held, view);
    // Normalizing the columns removes any scale, since quat_cast expects a pure rotation.
    const glm::mat3 axes(glm::normalize(glm::vec3(held[0])), glm::normalize(glm::vec3(held[1])),
                         glm::normalize(glm::vec3(held[2])));
    const float a = 0.65f + 0.4f * rules_.NextRandom();
    const float b = 0.85f + 0.4f * rules_.NextRandom();
    const float r3 = rules_.NextRandom();
    const float r4 = rules_.NextRandom();
    droppedGun.active = true;
    droppedGun.slot = weapons_.weapon;
    droppedGun.position = glm::vec3(held[3]);
    droppedGun.orientation = glm::normalize(glm::quat_cast(axes));
    // Thrown back and to the left of the body. At psi 0, where forward is -z, this is (-b, 0.7,
    // a): 0.85 to 1.25 m/s left and 0.65 to 1.05 back.
    droppedGun.velocity = {a * std::sin(psi) - b * std::cos(psi), 0.7f, a * std::cos(psi) + b * std::sin(psi)};
    droppedGun.spin = {(r4 - 0.5f) * 3.5f, (r3 - 0.5f) * 4.0f, 5.0f};
    droppedGun.floor = deathGround;
  }

  if (!deadLock) {
    player.padLocks.Set('B', "SurvivalDead", 3);
    deadLock = true;
  }
  media_.PlayRandomVariant(kFallSet, nullptr, 0.0f, 1.0f);
  if (GameAudio* audio = game_.Audio(); audio != nullptr) {
    // A heartbeat that is already playing is kept, so a second one does not start over it.
    if (media_.heartbeatHandle == 0 || !audio->IsPlaying(media_.heartbeatHandle))
      media_.heartbeatHandle = media_.PlayEvent("Play_sfx_heartbeat", nullptr);
  }
  LogInfo("survival: the player fell on wave {} ({} kills, best {}, cause {}{})", rules_.wave, rules_.kills,
          rules_.bestWave, fallCause, fromCatch ? ", out of the catch" : "");
  progression_.PayOut();
  calls_.logNightLength();
}

// Returns false with nothing attached when there is no skeleton or the ragdoll cannot be built;
// the body then stays with its animators. The direction d is expected flat and of unit length, as
// PlayerFell passes it.
bool NightPlayerControl::StartPlayerRagdoll(const glm::vec3& d) {
  PlayerController& player = *game_.player;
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
  playerRagdoll.ApplyImpulse(1, 2.1f * d + glm::vec3(0.0f, 0.35f, 0.0f), glm::vec3(-1.4f * d.z, 0.9f, 1.4f * d.x));
  playerRagdoll.ApplyImpulse(0, 1.1f * d, glm::vec3(0.0f));
  // Both animators: the body shows through whichever one the view uses.
  playerRagdollPoser.ragdoll = &playerRagdoll;
  playerRagdollPoser.active = true;
  // The animators hold plain pointers to a member of this object, so ReleasePlayerRagdoll has to
  // take them off before it goes away.
  player.walkAnimator.externalPoser = &playerRagdollPoser;
  player.bodyAnimator.externalPoser = &playerRagdollPoser;
  return true;
}

void NightPlayerControl::StepPlayerRagdoll(float dt) {
  if (playerRagdoll.active == 0) return;
  playerRagdoll.Step(dt, enemies_.RagdollGround(deathGround), enemies_.RagdollSegmentCast(),
                     enemies_.RagdollNearestWall());
  const float v = playerRagdoll.TakeImpact();
  // One thud per fall, and only for a real impact. Its gain grows with the speed: 2 gives -0.4 dB,
  // and from 5 upward it stays at 3.5 dB.
  if (v > 1.2f && !bodyThudPlayed) {
    bodyThudPlayed = true;
    const glm::vec3 pelvis = playerRagdoll.Point(0);
    media_.PlayRandomVariant(kBodyFallSet, &pelvis, std::min(1.3f * v - 3.0f, 3.5f), 1.0f);
  }
}

// Can be called with no ragdoll running and without a player. An animator is cleared only if it
// points at this poser, so one set by other code stays in place.
void NightPlayerControl::ReleasePlayerRagdoll() {
  playerRagdoll.Reset();
  playerRagdollPoser.active = false;
  if (game_.player == nullptr) return;
  for (anim::PlayerAnimator* animator : {&game_.player->walkAnimator, &game_.player->bodyAnimator})
    if (animator->externalPoser == &playerRagdollPoser) animator->externalPoser = nullptr;
}

// Overwrites the animator's bones with the ragdoll's. With no ragdoll or skeleton the animated
// pose passes through unchanged.
void NightPlayerControl::PlayerRagdollPoser::PoseBones(std::vector<glm::mat4>& boneMatrices,
                                                       const glm::mat4& bodyWorld) {
  const anim::Skeleton* skeleton = anim::PlayerSkeleton();
  if (ragdoll == nullptr || skeleton == nullptr) return;
  ragdoll->WritePose(*skeleton, bodyWorld, boneMatrices);
}

void NightPlayerControl::AutoPlay(std::uint32_t& held, std::uint32_t& pressed, const Camera& camera) {
  held = pressed = 0;
  if (rules_.dead) {
    // Later than the 2.5 s after which UpdateFallen accepts fire, so this press starts the retry.
    if (deadTime > 4.0f) pressed |= sb::kFire;
    return;
  }
  if (rules_.passive) return;
  PlayerController& player = *game_.player;

  // The nearest standing enemy, aimed at from the eye.
  const Enemy* target = nullptr;
  float best = 0.0f;
  for (const Enemy& e : enemies_.enemies) {
    if (Down(e) || Rising(e)) continue;
    const float d = glm::length(e.position - player.body.position);
    if (target == nullptr || d < best) {
      target = &e;
      best = d;
    }
  }
  if (target != nullptr) {
    const glm::vec3 point =
        target->position +
        glm::vec3(0.0f, target->kind == 1 ? 0.42f : 1.15f * NightEnemiesState::ScaleOf(target->kind), 0.0f);
    const glm::vec3 offset = point - camera.position;
    const float length = glm::length(offset);
    if (length > 1e-6f) {
      const glm::vec3 d = offset / length;
      const glm::vec2 view = LookAlong(d);
      SetView(player, view.x, view.y);
      held |= sb::kAim;
      // The camera was made before SetView turned the player, so the shot waits until the view
      // really points within about 8 degrees of the target.
      if (!(weapons_.shotTimer > 0.0f) && glm::dot(camera.Forward(), d) > 0.99f) pressed |= sb::kFire;
    }
    if (best < 4.5f && !(weapons_.burstCooldown > 0.0f)) combat_.FlashlightBurst(camera);
  }

  // Between waves, onto the first pickup that has landed, twice a second.
  if (rules_.waveState == WaveState::Break && std::fmod(rules_.clock, 0.5f) < 1.0f / 60.0f &&
      !things_.pickups.empty() && things_.pickups.front().landed)
    player.Warp(things_.pickups.front().position + glm::vec3(0.0f, 0.05f, 0.0f), player.bodyYaw);

  // An empty gun: reload it, or take the best gun that still has rounds.
  if (weapons_.weapon == 0) return;
  const WeaponSlot& gun = weapons_.weapons[std::min<std::size_t>(weapons_.weapon, 5)];
  if (gun.clip > 0) return;
  if (gun.reserve > 0) {
    pressed |= sb::kReload;
  } else if (!(weapons_.reloadTimer > 0.0f)) {
    // Tries the highest slot first and stops before 0, so the unsigned counter does not wrap. A
    // gun with no rounds in clip or reserve is skipped; if none is left, the empty gun stays in
    // hand.
    for (std::uint8_t slot = 5; slot >= 1; --slot) {
      const WeaponSlot& other = weapons_.weapons[slot];
      if (slot == weapons_.weapon || !other.owned || other.clip + other.reserve <= 0) continue;
      combat_.SwitchWeapon(slot, false);
      break;
    }
  }
}

// Moves the player to a free standing place, goes black and starts the wake-up demo. If the demo
// cannot play, light, picture and notice come back at once and the night goes on without it;
// otherwise the notice is stored for later.
void NightPlayerControl::WakeOnStreet(std::string_view noticeKey, std::int32_t noticeArgument) {
  PlayerController& player = *game_.player;
  wakePos = stage_.FindStandingPlace(player.body.position, 0.95f, 0.055f);
  wakeYaw = 0.0f;
  player.Warp(wakePos, 0.0f);
  player.handyLightEnabled = 0;
  wakeLightOn = false;
  game_.fade.SetColor(0, 0, 0, 255);
  game_.fade.FadeOut(0.01f);

  const glm::quat turn(std::cos(wakeYaw * 0.5f), 0.0f, std::sin(wakeYaw * 0.5f), 0.0f);
  game_.demos->SetTransform(kWakeDemo, turn, wakePos);
  if (!game_.demos->Play(kWakeDemo)) {
    player.handyLightEnabled = 1;
    game_.fade.FadeIn(0.6f);
    services_.ShowNotice(noticeKey, noticeArgument, 3.0f);
    return;
  }
  waking = true;
  wakeThirdPerson = false;
  // The demo draws the player in the demo's own body, not the night's.
  game_.demos->KeepPlayerMeshes(kWakeDemo, false);
  inDemo = true;
  hud_.bannerTime = 0.0f;
  // Copied into a string, because the key is only a view and may not live as long as the demo
  // runs.
  wakeNotice = std::string(noticeKey);
  wakeNoticeArg = noticeArgument;
  // Leaves the gun fully lowered, so step 17 of UpdatePlayer raises it once the player's tick runs
  // again.
  weapons_.swapTimer = 1.0f;
  if (!wakeLock) {
    player.padLocks.Set('B', "SurvivalWake", 3);
    wakeLock = true;
  }
  LogInfo("survival: waking on the street via {} at ({:.2f} {:.2f} {:.2f}), third person {}", kWakeDemo, wakePos.x,
          wakePos.y, wakePos.z, wakeThirdPerson);
}

}  // namespace hv::game
