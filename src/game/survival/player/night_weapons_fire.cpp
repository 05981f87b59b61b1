// The survival weapons: the weapon table, the slot in hand, its swap and
// the cycle through the owned slots, the trigger step that ends the player's
// update (reloads, the fire press, the magnum's hammer), reloads whole or
// shell by shell, the shot (spread, the traced pellets, what they hit,
// falloff, head factors, piercing, the shotgun's push, tracers, the hit and
// kill cues, recoil) and the per-tick gun animation with the view and gun
// kick springs.
#include "game/survival/player/night_combat.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>

#include <glm/geometric.hpp>

#include "core/log.h"
#include "game/animation/pose_math.h"
#include "game/session/game.h"
#include "game/survival/armory/armory_catalogue.h"
#include "game/survival/draws/night_arms.h"
#include "game/survival/draws/night_street_things.h"
#include "game/survival/enemies/night_damage.h"
#include "game/survival/media/night_media.h"
#include "game/survival/player/night_held_pose.h"
#include "game/survival/player/night_player.h"
#include "game/survival/rules/night_pickups.h"
#include "game/survival/rules/night_progression.h"
#include "game/survival/rules/night_rules.h"
#include "game/survival/tasks/survival_tasks.h"

namespace hv::game {

namespace {

using Enemy = NightEnemiesState::Enemy;
using EnemyState = NightEnemiesState::EnemyState;

// Rows are indexed by weapon slot and follow WeaponRow's field order. Damage counts per pellet, so
// the shotgun's 9 pellets of 24 add up to 216 at close range. For the shotgun and the lever gun
// the reload time is that of a single shell, for the other guns that of the whole reload.
constexpr std::array<WeaponRow, 6> kWeapons{{
    {"pc_survival_flashlight", 0, 8.0f, 1, 0.0f, 7.0f, 0.0f, 12.0f, 0.0f, 0, 0, 0, 0.0f},
    {"pc_survival_handgun", 15, 22.0f, 1, 0.012f, 0.26f, 1.35f, 70.0f, 0.03f, 45, 12, 84, 0.18f},
    {"pc_survival_shotgun", 6, 24.0f, 9, 0.045f, 0.75f, 0.5f, 34.0f, 0.08f, 10, 4, 26, 0.15f},
    {"pc_survival_magnum", 6, 135.0f, 1, 0.006f, 0.55f, 2.2f, 100.0f, 0.11f, 8, 4, 24, 0.6f},
    {"pc_survival_lever", 7, 100.0f, 1, 0.004f, 0.58f, 0.42f, 110.0f, 0.10f, 10, 5, 30, 0.55f},
    {"pc_survival_double", 2, 26.0f, 12, 0.07f, 0.22f, 1.7f, 26.0f, 0.10f, 8, 4, 26, 0.2f},
}};

constexpr float kPi = 3.14159265f;
constexpr std::uint32_t kFireBit = 0x1, kReloadBit = 0x4;
// Reload steps run at 1/1.4 of real time: a step lasts 1.4 times its length.
constexpr float kReloadPace = 1.4f;
constexpr std::uint8_t kHeavyRoundsBoon = 5, kHeadhunterBoon = 12;
// Sound sets of the hit cues.
constexpr std::uint8_t kFleshHitSet = 14, kHeadHitSet = 15, kBodyMarkerSet = 24, kHeadMarkerSet = 25,
                       kKillMarkerSet = 26;

bool Spreads(std::uint8_t slot) { return slot == 2 || slot == 5; }  // the shotgun and the double
bool Pierces(std::uint8_t slot) { return slot == 3 || slot == 4; }  // the magnum and the rifle

// The heaviness of a gun's kick: the springs soften for the long guns.
float Heaviness(std::uint8_t slot) {
  switch (slot) {
    case 2:
    case 5: return 1.0f;
    case 3: return 0.8f;
    case 4: return 0.9f;
    default: return 0.0f;
  }
}

glm::vec3 Axis(const glm::mat4& m, int k) { return glm::vec3(m[k]); }

// The environment is read once, on the first call; setting the variable later in the run has no
// effect.
bool AimLogOn() {
  static const bool on = std::getenv("HV_SURVIVAL_AIM_LOG") != nullptr;
  return on;
}

}  // namespace

NightCombat::NightCombat(Game& game, NightRulesState& rules, NightPlayerState& player, NightEnemies& enemies,
                         const NightStageQueries& stage, NightStreetThings& things, NightMedia& media,
                         const NightArmsState& arms, const NightHeldPose& held, const NightBodyPose& body,
                         const SurvivalHud& hud, std::vector<std::string_view>& tickSteps, NightDamage& damage,
                         const NightProgression& progression, NightPickups& pickups, SurvivalTasks& tasks)
    : game_(game),
      rules_(rules),
      player_(player),
      enemies_(enemies),
      stage_(stage),
      things_(things),
      media_(media),
      arms_(arms),
      held_(held),
      body_(body),
      hud_(hud),
      tickSteps_(tickSteps),
      damage_(damage),
      progression_(progression),
      pickups_(pickups),
      tasks_(tasks) {}

// A slot above 5 gets the last row instead of reading past the table.
const WeaponRow& NightCombat::WeaponInfo(std::uint8_t slot) { return kWeapons[std::min<std::size_t>(slot, 5)]; }

void NightCombat::SwitchWeapon(std::uint8_t slot, bool slow) {
  // While a swap waits, the request is compared with its target, not with the gun in hand. With
  // slot 1 in hand and 2 pending, asking for 2 does nothing, while asking for 1 turns the swap
  // back to 1.
  if (swapPending ? swapTarget == slot : weapon == slot) return;
  swapSlow = slow ? 1 : 0;
  // When the body is seen from outside, a gun is not exchanged at once: the target slot is noted
  // and `weapon` stays as it is. The flashlight in hand, a dead player or the running catch demo
  // take the immediate path below.
  if (held_.BodySeenFromOutside() && weapon != 0 && !rules_.dead && !game_.demos->IsPlaying(kCatchDemo)) {
    // A swap that changes its target while pending makes no second sound.
    if (!swapPending) media_.PlaySwapSound();
    swapPending = true;
    swapTarget = slot;
    CancelReload();
    player_.sightsUp = false;
    return;
  }
  swapPending = false;
  SetWeapon(slot);
  media_.PlaySwapSound();
}

// Puts the slot in hand without asking whether it is owned; CycleWeapon checks that for its own
// calls. The moving parts' values are shared by all the guns, so each must return to rest here or
// the new gun would show the old one's stroke, hammer or open cylinder.
void NightCombat::SetWeapon(std::uint8_t slot) {
  weapon = std::min<std::uint8_t>(slot, 5);
  if (weapon == 0) player_.sightsUp = false;
  labelTime = 0.0f;
  reloadTimer = 0.0f;
  // The larger wait wins, so changing guns cannot shorten the pause after a shot: 0.75 s left from
  // the shotgun stays 0.75 s.
  shotTimer = std::max(shotTimer, 0.35f);
  // The gun starts down. TriggerStep refuses a reload until this falls below 0.3 and a shot until
  // it falls below 0.25.
  swapTimer = 1.0f;
  actionStroke = hammer = cylinder = cylinderTarget = cylinderOpen = magazineOut = 0.0f;
  reloadPoseWeight = loadFraction = reloadPoseTime = 0.0f;
  leverStroke = leverCycle = breakOpen = 0.0f;
  reloadStop = magazineDropped = pumpPending = ejectPending = emptiesDropped = false;
  pumpTime = hammerTime = -1.0f;
  sinceShot = 10.0f;
  const std::int32_t clip = weapons[weapon].clip;
  // These two follow from the rounds left: an empty handgun comes up with its slide back, and any
  // gun with a round in it counts as chambered.
  slideLocked = weapon == 1 && clip <= 0;
  chambered = clip > 0;
}

// Counts on from the pending target, so quick repeated steps move past it instead of choosing it
// again. When no other slot is owned, the sixth step comes back to the start and SwitchWeapon
// returns at once.
void NightCombat::CycleWeapon(std::int32_t step) {
  const std::int32_t from = swapPending ? swapTarget : weapon;
  for (std::int32_t k = 1; k <= 6; ++k) {
    // The second modulo keeps the slot in 0 to 5 for negative steps: from 0 with step -1, -1 % 6
    // is -1, plus 6 is 5.
    const std::int32_t slot = ((from + k * step) % 6 + 6) % 6;
    if (weapons[static_cast<std::size_t>(slot)].owned) {
      SwitchWeapon(static_cast<std::uint8_t>(slot), false);
      return;
    }
  }
}

// The result is a radius at one metre along the aim. A base of 0.012 fully aimed gives 0.28 *
// 0.012 = 0.00336, and 0.0045 when moving. Bloom is added after the factors, so aiming does not
// reduce it.
float NightCombat::AimSpread() const {
  const bool moving = game_.player != nullptr && game_.player->stickMagnitude > 0.1f;
  return (1.0f - 0.72f * aim) * progression_.WeaponStats(weapon).spread * (moving ? 1.35f : 1.0f) *
             (player_.sprinting ? 2.0f : 1.0f) +
         bloom;
}

// The order of the blocks decides what a press does: a running reload comes first, then a new
// reload, then the magnum's pull, and last the shot. Each may return early. The shot and swap
// timers are read here but not counted down.
void NightCombat::TriggerStep(float dt, const Camera& camera) {
  ++triggerSteps;
  const bool firePressed = (pressedMask & kFireBit) != 0;
  const WeaponRow stats = progression_.WeaponStats(weapon);
  WeaponSlot& held = weapons[weapon];

  // A running reload: the shell-by-shell guns stop it to fire.
  if (reloadTimer > 0.0f) {
    // Dropping the pull here keeps a half-drawn hammer from firing once the reload ends.
    hammerTime = -1.0f;
    if (LoadsByShell(weapon) && firePressed && held.clip > 0) {
      // FinishReload must run while the reload clock still runs, because it asks LoadFraction how
      // far the shell in hand has come.
      FinishReload(true);
      shotTimer = std::max(shotTimer, 0.1f);
      // The press has to outlast the wait before the shot: 0.1 s, or 0.35 s when FinishReload had
      // to work the action. At 0.6 s it fires without a second press.
      triggerBuffer = 0.6f;
      LogInfo("survival: the shotgun's loading stopped to fire ({} in it)", held.clip);
      return;
    }
    // A table time of 1.35 therefore takes 1.89 s of play.
    reloadTimer -= dt / kReloadPace;
    if (reloadTimer <= 0.0f) FinishReload(false);
    // Checked again because FinishReload may have set the clock for the next shell. When the
    // loading is over, this same tick can go on to fire.
    if (reloadTimer > 0.0f) return;
  }

  // A reload asked for, or an empty gun fired with rounds left.
  if (weapon != 0 && held.clip < stats.capacity && held.reserve > 0 && swapTimer < 0.3f && !ShoveOrFlareRuns() &&
      ((pressedMask & kReloadBit) != 0 || (held.clip == 0 && firePressed))) {
    // An empty gun without reserve does not come here; its press goes on to Fire, which clicks.
    StartReload();
    return;
  }

  // A press stays wanted for 0.12 s, so one made just before the gun is ready still fires. The
  // larger value is kept so that a new press does not cut the 0.6 s of a stopped reload.
  triggerBuffer = firePressed ? std::max(triggerBuffer, 0.12f) : std::max(triggerBuffer - dt, 0.0f);

  // The magnum's hammer: the shot leaves 0.07 s into the pull.
  if (weapon == 3 && hammerTime >= 0.0f) {
    // A shove, a flare throw or a swap gives up the pull before the round is spent.
    if (ShoveOrFlareRuns() || swapTimer >= 0.25f) {
      hammerTime = -1.0f;
      return;
    }
    hammerTime += dt;
    // At 60 ticks a second the shot leaves on the fifth tick after the press, at 0.083 s. Fire
    // sets hammerTime back to -1; otherwise the pull would fire again on the next tick.
    if (hammerTime >= 0.07f) Fire(camera);
    return;
  }

  if (triggerBuffer > 0.0f && reloadTimer <= 0.0f && shotTimer <= 0.0f && player_.SprintLevel() < 0.4f &&
      swapTimer < 0.25f && !ShoveOrFlareRuns()) {
    // The press is used up here, so one press gives one shot.
    triggerBuffer = 0.0f;
    if (weapon == 3 && held.clip > 0)
      hammerTime = 0.0f;
    else if (weapon == 0)
      FlashlightBurst(camera);
    else
      Fire(camera);
  }
}

// Sets the clocks and plays the sounds but moves no rounds; FinishReload does that at the end, so
// a reload cut short loses none. The caller has already checked for room in the gun and rounds in
// reserve.
void NightCombat::StartReload() {
  const WeaponRow stats = progression_.WeaponStats(weapon);
  const WeaponSlot& held = weapons[weapon];
  // Kept for the whole reload, since the handgun's animation lets the slide go at 1.1 s only after
  // an empty start.
  reloadFromEmpty = held.clip == 0;
  player_.sprinting = false;
  switch (weapon) {
    case 1:
      // The handgun's magazine change keeps its own pace, whatever the boons.
      reloadTotal = reloadFromEmpty ? 1.35f : 1.1f;
      media_.PlayHandlingSound(reloadFromEmpty ? "reload_handgun_empty" : "reload_handgun");
      break;
    case 2:
    case 4: reloadTotal = stats.reload + 0.25f; break;  // the first shell takes longer
    default:
      reloadTotal = stats.reload;
      media_.PlayHandlingSound(weapon == 3 ? "reload_revolver" : "reload_double");
      break;
  }
  reloadTimer = reloadTotal;
  magazineDropped = emptiesDropped = false;
  LogInfo("survival: reload {} ({} in the gun, {} left)", stats.name, held.clip, held.reserve);
}

float NightCombat::LoadFraction() const {
  if (!LoadsByShell(weapon) || reloadTimer <= 0.0f) return -1.0f;
  const float b = progression_.WeaponStats(weapon).reload, c = reloadTotal;
  if (b <= 0.0f) return 1.0f;
  return std::clamp((c - reloadTimer - (c > b + 0.01f ? c - b : 0.0f)) / b, 0.0f, 1.0f);
}

void NightCombat::FinishReload(bool stopToFire) {
  const WeaponRow stats = progression_.WeaponStats(weapon);
  WeaponSlot& held = weapons[weapon];
  if (!LoadsByShell(weapon)) {
    // A short reserve fills the gun partly: 4 of 15 in the gun and 7 left gives 11 and 0. The
    // outer max keeps a gun holding more than its capacity from giving rounds back.
    const std::int32_t n = std::max(std::min(held.reserve, stats.capacity - held.clip), 0);
    held.clip += n;
    held.reserve -= n;
    reloadTimer = 0.0f;
    slideLocked = false;
    return;
  }
  // Makes the animation lower the reload pose at twice the usual speed.
  reloadStop = stopToFire;
  // A stop keeps the shell in hand only when it is nearly in.
  if ((!stopToFire || LoadFraction() >= 0.75f) && held.reserve > 0 && held.clip < stats.capacity) {
    ++held.clip;
    --held.reserve;
    media_.PlayHandlingSound(weapon == 2 ? "shell_in" : "lever_round");
  }
  // The next shell starts without the first one's extra time. Holding fire ends the loading after
  // the current shell, even with room and reserve left.
  if (!stopToFire && held.clip < stats.capacity && held.reserve > 0 && (heldMask & kFireBit) == 0) {
    reloadTotal = reloadTimer = stats.reload;
    return;
  }
  if (!chambered) {
    // The clock starts at 0, not below it, so the animation's crossing test will not play the
    // stroke's sound; it is played here instead. No casing is marked for ejection, as nothing was
    // fired.
    pumpPending = true;
    pumpTime = 0.0f;
    // Without this Fire would only click, however many shells went in. The round counts as
    // chambered at once, and the 0.35 s wait covers the shotgun's 0.32 s pump.
    chambered = true;
    shotTimer = std::max(shotTimer, 0.35f);
    media_.PlayHandlingSound(weapon == 2 ? "pump" : "lever");
  }
  reloadTimer = 0.0f;
}

void NightCombat::Fire(const Camera& camera) {
  const WeaponRow stats = progression_.WeaponStats(weapon);
  WeaponSlot& held = weapons[weapon];
  // A loaded shotgun or lever gun still clicks when nothing is chambered.
  if (held.clip <= 0 || (LoadsByShell(weapon) && !chambered)) {
    media_.PlayHandlingSound("dry_fire");
    shotTimer = 0.25f;
    return;
  }
  // Taken off first, so the per-gun code at the end sees the rounds that remain.
  --held.clip;
  LogInfo("survival: round fired, {} in the gun", held.clip);
  shotTimer = stats.interval;
  sinceShot = 0.0f;

  // The view and the gun.
  const bool thirdPerson = !game_.freeCamera && game_.third.on && game_.third.shown && game_.third.drawPose;
  const glm::vec3 forward = camera.Forward();
  const glm::vec3 right(std::cos(camera.yaw), 0.0f, -std::sin(camera.yaw));
  const glm::vec3 up = glm::cross(right, forward);
  const glm::vec3 origin = camera.position;
  // Read before this shot adds its own bloom, which thus widens only later shots.
  const float spread = AimSpread();
  glm::mat4 hand;
  held_.PoseArms(hand, camera);
  const GunRig& rig = arms_.armory.guns[weapon];
  const glm::vec3 muzzle(hand * glm::vec4(rig.muzzle, 1.0f));
  muzzleFlashTime = 0.05f;
  muzzleTurn = 6.28f * rules_.NextRandom();
  muzzleScale = 0.8f + 0.45f * rules_.NextRandom();
  muzzlePoint = muzzle;

  const float moveAmount = game_.player != nullptr ? game_.player->stickMagnitude : 0.0f;
  // A still first shot of a one-pellet gun goes nearly where it is aimed.
  const float accuracy = stats.pellets == 1 && bloom < 0.002f && moveAmount <= 0.1f ? 0.2f : 1.0f;
  const glm::vec3 eye = game_.player != nullptr ? game_.player->eye : origin;
  // A handgun's head hit is worth 3 times the damage, 4.5 times at boon rank 2; a spread gun's 1.5
  // times before the boon.
  const float headFactor =
      (Spreads(weapon) ? 1.5f : 3.0f) * (1.0f + 0.25f * static_cast<float>(rules_.boonRanks[kHeadhunterBoon])) *
      (rules_.daily ? survival_armory::DailyMutatorById(rules_.dailyMutator).headshot_damage : 1.0f);
  // Compared after the pellets to learn whether this shot killed.
  const std::int32_t killsBefore = rules_.kills;
  // Each enemy's damage of this shot, for the push.
  struct Sum {
    std::uint32_t id;
    float amount;
  };
  std::vector<Sum> sums;
  bool anyHit = false, anyHead = false;
  float firstHitDistance = 0.0f;

  for (std::int32_t i = 0; i < stats.pellets; ++i) {
    const float a = 2.0f * kPi * rules_.NextRandom();
    const float r2 = rules_.NextRandom();
    // The square root spreads many pellets evenly over the disc, while a single pellet gathers
    // near the centre: a draw of 0.25 lands at half the radius for the shotgun and at a quarter
    // for the handgun.
    const float radius = stats.pellets == 1 ? r2 * spread * accuracy : std::sqrt(r2) * spread;
    glm::vec3 dir = glm::normalize(forward + (std::cos(a) * right + std::sin(a) * up) * radius);
    // From the camera behind the player, the start is moved forward to the eye's depth, so nothing
    // between the two takes the pellet. The max keeps it from moving backwards.
    glm::vec3 from = origin;
    // Seen from behind, the pellet starts level with the player's eye.
    if (thirdPerson) from += dir * std::max(glm::dot(eye - from, dir), 0.0f);

    RayHit wall;
    bool wallHit = game_.walkCollision.Raycast(from, dir, stats.range, wall, false);
    // The enemy ray ends at the wall, so a body behind it is not hit.
    float length = wallHit ? wall.distance : stats.range;

    Enemy* target = nullptr;
    float distance = 0.0f;
    bool head = false;
    bool enemyHit = enemies_.RayHitEnemy(from, dir, length, nullptr, target, distance, head);
    if (thirdPerson) {
      // A wall between the muzzle and where the eye's ray lands takes the pellet.
      const glm::vec3 aimed = from + dir * (enemyHit ? distance : length);
      const glm::vec3 toAimed = aimed - muzzle;
      const float span = glm::length(toAimed);
      RayHit blocked;
      // Stopping 0.3 m short keeps the surface aimed at from counting as its own obstacle. The 0.4
      // m minimum keeps the ray's length positive and the division away from zero.
      if (span > 0.4f && game_.walkCollision.Raycast(muzzle, toAimed / span, span - 0.3f, blocked, false)) {
        from = muzzle;
        dir = toAimed / span;
        wall = blocked;
        wallHit = true;
        length = blocked.distance;
        // The path has changed, so the earlier target no longer counts; an enemy between the
        // muzzle and the obstacle can still be hit.
        enemyHit = enemies_.RayHitEnemy(from, dir, length, nullptr, target, distance, head);
      }
    }
    const float landing = enemyHit ? distance : length;

    if (i == 0 && (AimLogOn() || player_.aimAt)) {
      const glm::vec3 point = from + dir * landing;
      const glm::vec3 toPoint = point - origin;
      const float far = glm::length(toPoint);
      const float degrees =
          far > 1e-6f ? std::acos(std::clamp(glm::dot(forward, toPoint / far), -1.0f, 1.0f)) * 180.0f / kPi : 0.0f;
      const glm::vec3 fromEye = point - eye;
      const float off = glm::length(fromEye - forward * glm::dot(fromEye, forward));
      LogInfo("survival: {} shot lands {:.2f} deg off the crosshair ({}, {:.1f} m); the eye's ray passes it {:.2f} m off",
              thirdPerson ? "third person" : "first person", degrees,
              enemyHit ? (head ? "the head" : "the body") : wallHit ? "a wall" : "nothing", far, off);
    }

    if (!enemyHit) {
      if (wallHit) things_.WallImpact(wall.point, wall.normal);
    } else {
      // Full damage at 7 m, 0.575 of it at 16 m and 0.15 at 25 m.
      const float falloff = Spreads(weapon) ? 1.0f - 0.85f * anim::Smoothstep((distance - 7.0f) / 18.0f) : 1.0f;
      const float amount = falloff * stats.damage * (head ? headFactor : 1.0f);
      const glm::vec3 point = from + dir * distance;
      // Noted before the damage, which may kill: a body that was already dead takes no part in the
      // push, one killed by this pellet is still summed.
      const bool wasDead = target->state == static_cast<std::uint8_t>(EnemyState::Dead);
      const std::uint32_t id = target->id;
      damage_.Damage(*target, amount, from, point, dir, head, true);
      if (!wasDead) {
        auto sum = std::find_if(sums.begin(), sums.end(), [id](const Sum& s) { return s.id == id; });
        if (sum == sums.end())
          sums.push_back({id, amount});
        else
          sum->amount += amount;
      }
      // The first hit sounds without a draw, the later pellets on about three in ten, so a full
      // load does not play nine sounds at once.
      if (!anyHit || rules_.NextRandom() < 0.3f) {
        media_.PlayRandomVariant(kFleshHitSet, &point, head ? 2.0f : 0.0f, 1.0f);
        if (head) media_.PlayRandomVariant(kHeadHitSet, &point, -6.0f, 1.1f);
      }
      if (!anyHit) firstHitDistance = distance;
      anyHit = true;
      anyHead = anyHead || head;

      // The magnum and the rifle go on through 1 + heavy rounds more bodies.
      if (Pierces(weapon)) {
        // A hit adds to the night's lists, never to `enemies`: the pointers hold.
        const Enemy* ignore = target;
        // The 0.25 m step carries the next ray on past the body just hit.
        float travelled = distance + 0.25f;
        for (std::int32_t more = 1 + rules_.boonRanks[kHeavyRoundsBoon]; more > 0 && travelled < length; --more) {
          Enemy* next = nullptr;
          float d = 0.0f;
          bool nextHead = false;
          const glm::vec3 start = from + dir * travelled;
          if (!enemies_.RayHitEnemy(start, dir, length - travelled, ignore, next, d, nextHead)) break;
          ignore = next;
          // Bodies behind the first take 60% damage, doubled for a head: 60 or 120 for a base of
          // 100. The boons' head factor does not apply to them.
          damage_.Damage(*next, stats.damage * 0.6f * (nextHead ? 2.0f : 1.0f), from, start + dir * d, dir, nextHead,
                        true);
          travelled += d + 0.25f;
        }
      }
    }

    tasks_.BreakLantern(from, dir, landing + 0.3f);
    // At most three tracers a shot, none for a landing within 1.5 m.
    if (i < 3 && landing > 1.5f) things_.tracers.push_back({muzzle, from + dir * std::min(landing, 60.0f), 0.0f});
  }

  // The shotgun's push on the bodies that took enough of it.
  if (Spreads(weapon) && game_.player != nullptr) {
    const glm::vec3 player = game_.player->body.position;
    for (const Sum& sum : sums) {
      for (Enemy& e : enemies_.enemies) {
        if (e.id != sum.id) continue;
        const bool attacking = e.state == static_cast<std::uint8_t>(EnemyState::Attacking);
        // This also passes over an enemy that the shot has just killed.
        if (!attacking && e.state != static_cast<std::uint8_t>(EnemyState::Approaching)) break;
        const float mass = NightEnemiesState::KindRow(e.kind).mass;
        // The push needs 60 damage per unit of mass, summed over the pellets. At mass 1, 100
        // damage pushes by 2.7 and the shotgun's full 216 would give 5.8, held to 4.2.
        if (sum.amount / mass < 60.0f) break;
        glm::vec3 away(e.position.x - player.x, 0.0f, e.position.z - player.z);
        const float flat = glm::length(away);
        if (flat > 1e-4f) e.knockback += away / flat * std::min(4.2f, sum.amount * 7.0f / 260.0f / mass);
        e.stunTime = std::max(e.stunTime, 0.6f);
        // The blow is broken off and delayed, except for kind 5, which is pushed and stunned but
        // keeps attacking.
        if (attacking && e.kind != 5) {
          e.state = static_cast<std::uint8_t>(EnemyState::Approaching);
          e.stateTime = 0.0f;
          e.attackCooldown = std::max(e.attackCooldown, 0.6f);
        }
        break;
      }
    }
  }

  media_.PlayShot(camera.position, forward, right);
  ++shotsFired;
  if (anyHit) {
    ++shotsHit;
    hitWasHead = rules_.lastShotHead = anyHead;
    hitMarker = 1.0f;
    hitKilled = rules_.kills > killsBefore;
    // The cue arrives at the speed of sound, 0.1 s for 34.3 m, but never sooner than 0.06 s, which
    // covers hits nearer than about 20 m.
    const float delay = std::max(0.06f, firstHitDistance / 343.0f);
    things_.delayedSounds.push_back({delay, anyHead ? kHeadMarkerSet : kBodyMarkerSet, 0.0f, 1.0f});
    if (hitKilled) things_.delayedSounds.push_back({delay + 0.05f, kKillMarkerSet, 0.0f, 1.0f});
  }

  // Recoil.
  const float k = (0.85f + 0.3f * rules_.NextRandom()) * (1.0f - 0.35f * aim) * stats.recoil;
  // This kick swings back through the springs in UpdateWeaponAnimation. The pitch change below
  // does not, so the aim itself climbs with each shot.
  viewKickVelocity += glm::vec2(36.0f * k, (rules_.NextRandom() - 0.5f) * 0.6f * 36.0f * k);
  if (game_.player != nullptr) {
    PlayerController& player = *game_.player;
    player.viewPitch = std::clamp(player.viewPitch + 0.3f * k, PlayerController::kPitchMin, PlayerController::kPitchMax);
    player.targetPitch =
        std::clamp(player.targetPitch + 0.3f * k, PlayerController::kPitchMin, PlayerController::kPitchMax);
  }
  const float back = weapon == 1 ? 0.05f : weapon == 3 ? 0.05f * (1.0f - 0.3f * aim) : 0.044f * (1.0f - 0.3f * aim);
  const float lift = Spreads(weapon) || weapon == 4 ? 2.4f : 4.0f;
  gunKickVelocity += glm::vec2(30.0f * back, 30.0f * lift * k);
  // One handgun shot at a base spread of 0.012 adds 0.0054, above the 0.002 limit for the accurate
  // first shot, so a quick second one gets the full spread.
  bloom = std::min(0.06f, bloom + 0.45f * stats.spread);
  player_.shake = std::min(1.0f, player_.shake + 3.5f * k);
  player_.sprinting = false;

  switch (weapon) {
    case 1:
      actionStroke = 1.0f;
      things_.EjectCasing(0, hand, rig.ejection);
      if (held.clip == 0) slideLocked = true;
      break;
    case 2:
      pumpPending = ejectPending = true;
      // The negative start delays the pump by 0.18 s after the shot.
      pumpTime = -0.18f;
      // After the last round nothing is chambered, which makes the next reload end with a pump.
      chambered = held.clip > 0;
      break;
    case 3:
      hammer = 0.0f;
      hammerTime = -1.0f;
      // A sixth of a turn, one chamber; the animation turns the cylinder towards it.
      cylinderTarget += kPi / 3.0f;
      break;
    case 4:
      leverCycle = 1.0f;
      pumpPending = ejectPending = true;
      pumpTime = -0.14f;
      chambered = held.clip > 0;
      break;
    default: break;
  }
}

void NightCombat::UpdateWeaponAnimation(float dt) {
  sinceShot += dt;
  Camera view;
  game_.ViewCamera(view, true);
  glm::mat4 hand;
  held_.PoseArms(hand, view);
  const GunRig& rig = arms_.armory.guns[weapon];
  const bool reloading = reloadTimer > 0.0f;
  // Runs on the reload's clock, which is slower than real time, so 1.1 here is 1.54 s of play.
  const float elapsed = reloadTotal - reloadTimer;
  const std::int32_t clip = weapons[weapon].clip;
  ReloadPose pose;
  const bool posed = held_.SampleReloadKeys(pose);
  // The keyed guns' reload progress and pose weight.
  auto keyedReload = [&] {
    if (reloading) {
      reloadPoseTime = reloadTotal > 0.0f ? elapsed / reloadTotal : 0.0f;
      reloadPoseWeight = 1.0f;
    } else {
      reloadPoseWeight = std::max(reloadPoseWeight - 4.0f * dt, 0.0f);
    }
  };
  // The shell-by-shell guns' reload pose follows the shell in hand.
  auto shellReload = [&] {
    if (reloading) {
      reloadPoseWeight = std::min(reloadPoseWeight + 3.5f * dt, 1.0f);
      reloadStop = false;
      loadFraction = LoadFraction();
      reloadPoseTime = std::max(0.0f, loadFraction);
    } else {
      reloadPoseWeight = std::max(reloadPoseWeight - (reloadStop ? 7.0f : 3.5f) * dt, 0.0f);
      loadFraction = LoadFraction();
    }
  };
  // The pump's or the lever's clock; true on the tick it crosses 0.
  auto strokeClock = [&] {
    // True once per stroke, so the sound plays once however long the ticks are.
    const float before = pumpTime;
    pumpTime += dt;
    return before < 0.0f && pumpTime >= 0.0f;
  };

  switch (weapon) {
    case 2:
      if (pumpPending) {
        if (strokeClock()) media_.PlayHandlingSound("pump");
        const float t = pumpTime;
        if (t >= 0.0f) {
          // The pump goes back in 0.12 s, rests until 0.2 s and is forward again at 0.3 s. The
          // casing leaves when it is fully back.
          actionStroke = t < 0.12f ? anim::Smoothstep(t / 0.12f) : 1.0f - anim::Smoothstep((t - 0.2f) / 0.1f);
          if (t >= 0.12f && ejectPending) {
            things_.EjectCasing(1, hand, rig.ejection);
            ejectPending = false;
          }
          if (t > 0.32f) {
            actionStroke = 0.0f;
            pumpPending = false;
          }
        }
      }
      shellReload();
      break;
    case 4:
      if (pumpPending) {
        if (strokeClock()) media_.PlayHandlingSound("lever");
        const float t = pumpTime;
        if (t >= 0.0f) {
          leverStroke = t < 0.16f ? anim::Smoothstep(t / 0.16f) : 1.0f - anim::Smoothstep((t - 0.24f) / 0.14f);
          if (leverStroke > 0.6f) leverCycle = 0.0f;
          if (t >= 0.16f && ejectPending) {
            const std::size_t before = things_.bits.size();
            things_.EjectCasing(0, hand, rig.ejection);
            // EjectCasing may add nothing; without the size check the last bit would be some older
            // one, or there would be none at all.
            if (things_.bits.size() > before)
              things_.bits.back().velocity = -0.6f * Axis(hand, 2) + (2.6f + rules_.NextRandom()) * Axis(hand, 1) +
                                             (rules_.NextRandom() - 0.5f) * 0.4f * Axis(hand, 0);
            ejectPending = false;
          }
          if (t > 0.4f) {
            leverStroke = 0.0f;
            pumpPending = false;
          }
        }
      }
      shellReload();
      break;
    case 3:
      // Limiting the factor to 1 keeps a long tick from turning the cylinder past its target.
      cylinder += (cylinderTarget - cylinder) * std::min(22.0f * dt, 1.0f);
      hammer = hammerTime >= 0.0f ? anim::Smoothstep(hammerTime / 0.07f) : std::max(hammer - dt / 0.02f, 0.0f);
      keyedReload();
      if (reloading && !emptiesDropped && reloadPoseTime > rig.eject) {
        emptiesDropped = true;
        // The clip does not change until the reload ends, so 6 minus it is the number of spent
        // rounds: 2 left drops 4 casings.
        for (std::int32_t k = 0; k < 6 - clip; ++k) {
          const float angle = static_cast<float>(k) * 2.0f * kPi / 6.0f;
          // Uses the previous tick's opening, since cylinderOpen is set after this block.
          const glm::vec3 chamber = rig.cylinder_axis + cylinderOpen * rig.cylinder_swing +
                                    0.0122f * glm::vec3(std::cos(angle), std::sin(angle), 0.0f) -
                                    glm::vec3(0.0f, 0.0f, 0.016f);
          const std::size_t before = things_.bits.size();
          things_.EjectCasing(0, hand, chamber);
          if (things_.bits.size() > before) {
            Bit& bit = things_.bits.back();
            bit.velocity = (-0.35f - 0.3f * rules_.NextRandom()) * Axis(hand, 2) +
                           (rules_.NextRandom() - 0.5f) * 0.15f * Axis(hand, 1) +
                           (0.25f + 0.2f * rules_.NextRandom()) * Axis(hand, 0);
            bit.spin *= 0.25f;
          }
        }
      }
      cylinderOpen = posed ? pose.open : 0.0f;
      break;
    case 5:
      keyedReload();
      if (reloading && !emptiesDropped && reloadPoseTime > rig.eject) {
        emptiesDropped = true;
        glm::mat4 opening;
        held_.BreakActionMatrix(opening);
        const glm::mat4 frame = hand * opening;
        for (std::int32_t k = 0; k < 2 - clip; ++k) {
          const float side = k == 0 ? rig.barrel_side : -rig.barrel_side;
          const std::size_t before = things_.bits.size();
          things_.EjectCasing(1, frame, rig.ejection + glm::vec3(side, 0.0f, 0.01f));
          if (things_.bits.size() > before)
            things_.bits.back().velocity = (-2.2f - rules_.NextRandom()) * Axis(frame, 2) +
                                           (1.4f + 0.6f * rules_.NextRandom()) * Axis(frame, 1) +
                                           (rules_.NextRandom() - 0.5f) * 0.3f * Axis(frame, 0);
        }
      }
      breakOpen = posed ? pose.open : 0.0f;
      break;
    case 1:
      if (!slideLocked) actionStroke = std::max(actionStroke - dt / 0.06f, 0.0f);
      // Holds the slide back for the first 0.025 s after a shot, so that it is seen even when a
      // tick would already have started its return.
      if (sinceShot < 0.025f) actionStroke = 1.0f;
      keyedReload();
      if (reloading) {
        // A seated magazine comes first in the test; before that it slides out between 0.02 and
        // 0.14 s and stays out.
        magazineOut = posed && pose.seat > 0.98f ? 0.0f
                      : elapsed < 0.18f          ? anim::Smoothstep((elapsed - 0.02f) / 0.12f)
                                                 : 1.0f;
        if (elapsed > 0.1f && !magazineDropped) {
          magazineDropped = true;
          things_.EjectCasing(2, hand, glm::vec3(0.0f, -0.05f, -0.03f));
        }
        // The slide runs forward from 1.1 to 1.125 s, ahead of the reload's end at 1.35 s, when
        // FinishReload adds the rounds.
        if (reloadFromEmpty && elapsed >= 1.1f) {
          slideLocked = false;
          actionStroke = std::max(0.0f, 1.0f - (elapsed - 1.1f) / 0.025f);
        }
      } else {
        magazineOut = 0.0f;
      }
      break;
    default: break;
  }

  // The kick springs, softer for the heavier guns.
  const float w = Heaviness(weapon);
  // Stiffness and damping are blended by the heaviness: 170 and 21 for the handgun, 110 and 16.6
  // for the magnum at 0.8, 95 and 15.5 for the shotgun.
  NightEnemies::SpringStep(viewKick, viewKickVelocity, 170.0f * (1.0f - w) + 95.0f * w, 21.0f * (1.0f - w) + 15.5f * w,
                           dt);
  NightEnemies::SpringStep(gunKick, gunKickVelocity, 300.0f * (1.0f - w) + 120.0f * w, 29.0f * (1.0f - w) + 18.0f * w,
                           dt);
}

}  // namespace hv::game
