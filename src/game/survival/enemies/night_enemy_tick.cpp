// The survival enemies' tick: each enemy through its states (rising,
// approaching with its pauses, screams, detours and side-steps, attacking
// with the crawler's leap and grab, staggered, dead), the blows that reach
// the player and Nerith's catch, the spacing between enemies and around the
// player, the street's bounds, the posing, the crawlers that split enemies
// leave and the removal of corpses.
//
// Records move inside `enemies` whenever one is erased or a crawler rises,
// so nothing here keeps a reference into the vector past the step that took
// it: the loop goes by index and the rises wait until after it.
#include <algorithm>
#include <cmath>
#include <numbers>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "core/log.h"
#include "game/scripts/gimmick_anim.h"
#include "game/session/game.h"
#include "game/survival/draws/night_street_things.h"
#include "game/survival/enemies/night_enemy_tick.h"
#include "game/survival/flares/survival_flares.h"
#include "game/survival/lamps/street_lamps.h"
#include "game/survival/media/night_media.h"
#include "game/survival/player/night_player.h"
#include "game/survival/player/night_player_control.h"
#include "game/survival/player/night_weapons.h"
#include "game/survival/rules/night_rules.h"
#include "game/survival/rules/night_waves.h"
#include "game/survival/street/night_stage_queries.h"
#include "game/survival/street/night_ways.h"
#include "game/survival/survival_waves.h"
#include "game/survival/tasks/survival_tasks.h"
#include "render/models/model_cache.h"

namespace hv::game {
namespace {

using State = NightEnemiesState::EnemyState;
using Enemy = NightEnemiesState::Enemy;
using EnemyKind = NightEnemiesState::EnemyKind;
using Wound = NightEnemiesState::Wound;

constexpr float kPi = std::numbers::pi_v<float>;
constexpr std::uint8_t kDoll = 0, kCrawler = 1, kStretched = 2, kNerith = 4, kGiant = 5;

// Sound sets.
constexpr std::uint8_t kCrawlerStepSet = 10, kThudSet = 9, kBodyFallSet = 13, kGrabSet = 15, kNerithNearSet = 19,
                       kNerithStalkSet = 20, kLeapSet = 21;

// The street's bounds in x and its near end in z.
constexpr float kStreetWest = -18.5f, kStreetEast = 12.5f, kStreetSouth = 23.0f;

constexpr std::uint8_t Code(State s) { return static_cast<std::uint8_t>(s); }
bool Is(const Enemy& e, State s) { return e.state == Code(s); }
// Restarts stateTime, so the marks tested in the steps are seconds since entry. A caller that
// wants to start partway in must set stateTime after this call, as the perched leap does.
void Enter(Enemy& e, State s) {
  e.state = Code(s);
  e.stateTime = 0.0f;
}

// Eases from 0 to 1 with no slope at either end, and input outside that range is held to it. For
// example 0.25 gives 0.0625 * 2.5, about 0.16.
float Smooth(float x) {
  x = std::clamp(x, 0.0f, 1.0f);
  return x * x * (3.0f - 2.0f * x);
}
// Stops at exactly zero, which is what lets other steps test a timer with == 0.0f.
void RunDown(float& value, float dt) { value = std::max(value - dt, 0.0f); }
float Flat(const glm::vec3& a, const glm::vec3& b) {
  const float dx = a.x - b.x, dz = a.z - b.z;
  return std::sqrt(dx * dx + dz * dz);
}
glm::vec3 Facing(float yaw) { return {std::sin(yaw), 0.0f, std::cos(yaw)}; }
// The x difference goes first, so yaw 0 looks along +z and the result fits Facing above.
float HeadingTo(const glm::vec3& from, const glm::vec3& to) { return std::atan2(to.x - from.x, to.z - from.z); }
// Crossed `mark` during this tick, which took stateTime from before to now.
bool Passed(float before, float now, float mark) { return before < mark && now >= mark; }

// The difference is wrapped before it is clamped, so a turn across the seam of the circle takes
// the short way instead of nearly a full round.
void TurnTo(Enemy& e, float heading, float rate, float dt) {
  const float step = std::clamp(NightEnemies::WrapAngle(heading - e.yaw), -rate * dt, rate * dt);
  e.yaw = NightEnemies::WrapAngle(e.yaw + step);
}
// d is the caller's flat distance. Under a millimetre there is no meaningful heading, so the yaw
// is kept.
void TurnToPlayer(Enemy& e, const glm::vec3& player, float d, float rate, float dt) {
  if (d >= 0.001f) TurnTo(e, HeadingTo(e.position, player), rate, dt);
}
// Moves horizontally away from `from` by `by`; nothing when on top of it.
void MoveAway(Enemy& e, const glm::vec3& from, float by) {
  const glm::vec2 off(e.position.x - from.x, e.position.z - from.z);
  const float h = glm::length(off);
  // The negated comparison also turns away a NaN length, which would otherwise spread into the
  // position.
  if (!(h > 0.0001f)) return;
  e.position.x += off.x / h * by;
  e.position.z += off.y / h * by;
}

}  // namespace

// The ways and their distances are refreshed first because the approach asks them for its next
// step and for hop cells. The player's position is copied once, so enemies later in the loop still
// steer by the old spot if a catch warps the player partway through.
void NightEnemyTick::UpdateEnemies(float dt) {
  ways_.BuildStreetWays();
  ways_.UpdateWayDistances();
  const glm::vec3 player = game_.player->body.position;
  Camera view;
  game_.ViewCamera(view, true);

  // By index: the size is read again after every enemy.
  for (std::size_t i = 0; i < enemies_.enemies.size(); ++i) {
    Enemy& e = enemies_.enemies[i];
    UpdateEnemy(e, dt, player, view);
    PoseEnemy(e, dt);
  }
  // The new crawlers are appended after the loop, so their first step through the states comes on
  // the next tick.
  RaiseSplitCrawlers();
  PushFromPlayerBody(dt, player);
  RemoveCorpses();
}

// The order matters: timers and knockback come first, then the state's own step, and last the
// corrections for neighbours, player, stage and street. Whatever a state step does to the position
// of a living enemy is therefore still corrected before the enemy is posed.
void NightEnemyTick::UpdateEnemy(Enemy& e, float dt, const glm::vec3& player, const Camera& view) {
  const bool corpse = Is(e, State::Dead);

  // A hop down is part of the approach. Whatever took the enemy out of it
  // (the burst's stagger, a death) ends the hop and lands it where it is:
  // it would otherwise hang at the arc's height, a corpse until removed,
  // and resume the hop later from where it began.
  if (e.detour >= 0.0f && !Is(e, State::Approaching)) {
    e.EndHop();
    e.position.y = stage_.GroundHeight(e.position, e.position.y);
  }

  // Timers and the speed scale.
  e.stateTime += dt;
  // Four units a second, so a flash of 1 is gone after a quarter of a second.
  RunDown(e.hitFlash, 4.0f * dt);
  for (float* timer :
       {&e.attackCooldown, &e.slowTime, &e.stunTime, &e.shoveTime, &e.rousedTime, &e.stepSoundTime, &e.stalkSoundTime})
    RunDown(*timer, dt);
  // Computed afresh each tick, so the factors never pile up. With half burning, a roused boss of
  // level 2 gets 1.125 * 1.45 * 1.3, about 2.12.
  e.speedScale = (1.0f + 0.25f * tasks_.BurningFraction()) * (e.rousedTime > 0.0f ? 1.45f : 1.0f) *
                 (e.boss ? 1.0f + 0.15f * static_cast<float>(e.bossLevel) : 1.0f);
  // Applied on top of the scale just set: light from the flashlight or a near flare leaves 8% of
  // it, and otherwise the enemy is faster than normal, most of all when the street light is under
  // 0.5.
  if ((e.affix & enemy_affix::kShy) != 0 && !corpse) {
    if (enemies_.LitByFlashlight(e) || flares_.BurningNear(e.position) != nullptr)
      e.speedScale *= 0.08f;
    else
      e.speedScale *= lamps_.StreetLightLevel() < 0.5f ? 1.8f : 1.25f;
  }

  // Knockback, dropped rather than carried through a wall.
  if (!corpse && !enemies_.frozen) {
    const glm::vec3 v = e.knockback * dt;
    // The length test comes before the division, so a knockback that has died out is never
    // normalised. The probe looks 0.3 m past the step to stop the body short of the wall.
    const float length = glm::length(v);
    if (length > 0.00001f && stage_.WallAhead(e.position, v / length, length + 0.3f))
      e.knockback = glm::vec3(0.0f);
    else
      e.position += v;
  }
  // Exponential decay gives the same result whatever the tick length. At a rate of 7 the knockback
  // halves about every 0.1 s.
  e.knockback *= std::exp(-7.0f * dt);
  e.sway *= std::exp(-9.0f * dt);

  // The body's recoil: a tilt kept within 0.95 and a twist within 0.8.
  glm::vec2 tilt(e.lean.x, e.lean.y), tiltVelocity(e.leanVelocity.x, e.leanVelocity.y);
  NightEnemies::SpringStep(tilt, tiltVelocity, 95.0f, 11.0f, dt);
  // The tilt is shortened as one vector, which keeps its direction; clamping x and y separately
  // would bend it towards a diagonal.
  const float tiltLength = glm::length(tilt);
  if (tiltLength > 0.95f) tilt *= 0.95f / tiltLength;
  // The twist has one axis, so it goes through the two-axis spring with the second component left
  // at zero.
  glm::vec2 twist(e.lean.z, 0.0f), twistVelocity(e.leanVelocity.z, 0.0f);
  NightEnemies::SpringStep(twist, twistVelocity, 80.0f, 10.0f, dt);
  e.lean = {tilt.x, tilt.y, std::clamp(twist.x, -0.8f, 0.8f)};
  e.leanVelocity = {tiltVelocity.x, tiltVelocity.y, twistVelocity.x};

  DripWounds(e, dt);

  const float d = Flat(e.position, player);
  switch (static_cast<State>(e.state)) {
    case State::Rising: {
      TurnToPlayer(e, player, d, 3.0f, dt);
      const float rise = NightEnemies::KindRow(e.kind).rise;
      // A kind with no rise time counts as fully risen at once, which also avoids dividing by
      // zero. A sink of 1 is the start of the rise and 0 its end.
      e.sink = 1.0f - Smooth(rise > 0.0f ? e.stateTime / rise : 1.0f);
      if (e.stateTime >= rise) {
        Enter(e, State::Approaching);
        e.sink = 0.0f;
      }
      break;
    }
    case State::Approaching:
      StepApproaching(e, dt, player, view);
      break;
    case State::Attacking:
      if (e.kind == kCrawler)
        StepCrawlerLeap(e, dt, player);
      else
        StepAttack(e, dt, player);
      break;
    case State::Staggered:
      // In this state stateTime holds what is left of the stagger, not the time since entry.
      // Whoever starts one has to load its length after entering; left at zero, it would be over
      // almost at once.
      if (e.stateTime <= 0.0f) {
        Enter(e, State::Approaching);
        e.sink = 0.0f;
      }
      // With the +dt above, a stagger runs down one second per second.
      e.stateTime -= 2.0f * dt;
      break;
    // A corpse returns here and skips the spacing, the bounds and the ground height below.
    case State::Dead:
      StepCorpse(e, dt, player);
      return;
  }

  // Spacing between the living.
  const float beforeSpacing = Flat(e.position, player);
  const float scale = NightEnemies::ScaleOf(e.kind);
  // Squared distances against the widest gap first: most pairs are far apart.
  const float widest = (scale + NightEnemies::ScaleOf(kGiant)) * 0.4f - 0.05f;
  // Each enemy moves only itself, and its neighbour does the same on its own turn, so a pair parts
  // from both sides. Two bodies of scale 1 keep 2 * 0.4 - 0.05 = 0.75 m. The early test relies on
  // no kind having a larger scale than the giant; a larger one would need its scale in the widest
  // gap.
  for (const Enemy& other : enemies_.enemies) {
    const float dx = e.position.x - other.position.x, dz = e.position.z - other.position.z;
    const float h2 = dx * dx + dz * dz;
    if (!(h2 < widest * widest) || &other == &e || Is(other, State::Dead)) continue;
    const float g = (scale + NightEnemies::ScaleOf(other.kind)) * 0.4f - 0.05f;
    // Two enemies on the same spot have no direction to part in, so the pair is passed over.
    if (!(h2 < g * g) || !(h2 > 1e-8f)) continue;
    const float h = std::sqrt(h2);
    if (h > 0.0001f) MoveAway(e, other.position, std::min(2.0f * dt, g - h));
  }

  // The player's own space, and a leaping crawler goes where it leaps.
  const bool leaping = e.kind == kCrawler && Is(e, State::Attacking);
  if (!rules_.dead && !leaping) {
    const float room = e.kind == kGiant ? 1.5f : e.kind == kCrawler ? 1.0f : 0.7f;
    // Beyond its own 4 m/s it takes back what the spacing pushed it in by
    // this tick: pushed by several neighbours at 2 m/s each, it would
    // otherwise end inside the room.
    const float dp = Flat(e.position, player);
    const float pushedIn = std::max(beforeSpacing - dp, 0.0f);
    // With a tick of 0.02 s and three neighbours pushing 0.04 m each towards the player, the enemy
    // may take back 0.08 + 0.12 = 0.2 m, but never goes past the edge of the room.
    if (dp > 0.0001f && dp < room) MoveAway(e, player, std::min(4.0f * dt + pushedIn, room - dp));
  }

  stage_.KeepOutOfStage(e);
  e.position.x = std::clamp(e.position.x, kStreetWest, kStreetEast);
  // The upper bound is raised to at least the south end because std::clamp is undefined when its
  // bounds are reversed.
  e.position.z = std::clamp(e.position.z, kStreetSouth, std::max(rules_.north, kStreetSouth));
  // A leaping crawler and a hopping enemy set their own height along an arc, and snapping them to
  // the ground would flatten it.
  if (!leaping && e.detour < 0.0f) e.position.y = stage_.GroundHeight(e.position, e.position.y);
}

// Drops come from the bone matrices in the enemy's pose slot, so a wound follows the moving limb.
// The slot and the bone are both checked, and a wound without a valid one simply lets no drop
// fall.
void NightEnemyTick::DripWounds(Enemy& e, float dt) {
  const bool corpse = Is(e, State::Dead);
  for (Wound& w : e.wounds) {
    w.age += dt;
    w.dripTime -= dt;
    if (w.dripTime > 0.0f || w.age > 4.0f || corpse) continue;
    if (e.poseSlot >= enemies_.poseSlots.size()) continue;
    const std::vector<glm::mat4>& slot = enemies_.poseSlots[e.poseSlot];
    if (w.bone < 0 || static_cast<std::size_t>(w.bone) >= slot.size()) continue;
    // The gap grows with the wound's age. With random values from 0 to 1, a fresh wound waits 0.25
    // to 0.7 s and one two seconds old 0.65 to 1.1 s; after four seconds it stops.
    w.dripTime = 0.2f * w.age + 0.45f * rules_.NextRandom() + 0.25f;
    Bit drop;
    drop.kind = 3;
    drop.id = rules_.nextId++;
    drop.position =
        glm::vec3(enemies_.EnemyMatrix(e, true) * slot[static_cast<std::size_t>(w.bone)] * glm::vec4(w.offset, 1.0f));
    const float a = rules_.NextRandom();
    const float b = rules_.NextRandom();
    drop.velocity = {(b - 0.5f) * 0.4f, -0.08f, (a - 0.5f) * 0.4f};
    drop.floor = stage_.GroundHeight(drop.position, drop.position.y);
    drop.lifetime = 1.5f;
    drop.size = 0.4f * rules_.NextRandom() + 0.5f;
    things_.bits.push_back(drop);
  }
}

// A chain of holds, each returning before the walk: gathered or stunned, perched, hopping,
// screaming, pausing. Only an enemy held by none of them picks a heading, walks and may start an
// attack. Their order is their priority, so a stun suspends a scream or a perch and its clock goes
// on afterwards.
void NightEnemyTick::StepApproaching(Enemy& e, float dt, const glm::vec3& player, const Camera& view) {
  const EnemyKind& row = NightEnemies::KindRow(e.kind);
  const float d = Flat(e.position, player);

  // Around a fallen player the enemies gather at a distance of their own,
  // and a stun (a hit, a shove, a boss rising to a new phase) stops the
  // enemy where it is. Either stop also ends a hop down there, as any
  // other break does: held at the arc's height, the enemy would then go on
  // along the hop from where it began, undoing the stun's knockback. The
  // ground is found at the end of the tick.
  const bool gathered = rules_.dead && d < 1.6f + 0.4f * static_cast<float>(e.id % 3);
  // The id spreads the crowd over three distances: ids 3, 4 and 5 stop at 1.6, 2.0 and 2.4 m.
  if (gathered || e.stunTime > 0.0f) {
    if (e.detour >= 0.0f) e.EndHop();
    return;
  }

  if (e.perched) {
    TurnToPlayer(e, player, d, 6.0f, dt);
    e.perchTime += dt;
    // It leaps once the player is within 9 m, or from any distance after 20 s on the perch when
    // enemiesLeft has run out, so a last perched enemy does not hold out forever.
    if (!rules_.dead && e.attackCooldown == 0.0f && (d < 9.0f || (e.perchTime > 20.0f && rules_.enemiesLeft < 1))) {
      e.perched = false;
      Enter(e, State::Attacking);
      // Set after Enter, which would zero it. The wind-up begins 40% done: one of 0.5 s has 0.3 s
      // left.
      e.stateTime = 0.4f * row.windUp;
      e.blowDone = false;
      e.lungeFrom = e.position;
      e.lungeTime = 0.5f;
      e.lungeReach = 9.5f;
    }
    return;
  }

  // A hop down from where it was stranded.
  if (e.detour >= 0.0f) {
    // detour is both flag and progress: negative means no hop, 0 to 1 is the way along it. The hop
    // takes 0.7 s and peaks half a metre above the straight line at 0.5.
    e.detour = std::min(e.detour + dt / 0.7f, 1.0f);
    e.position = glm::mix(e.lungeFrom, e.lungeTo, e.detour);
    e.position.y += 0.5f * std::sin(kPi * e.detour);
    if (e.detour >= 1.0f) e.EndHop();
    return;
  }
  // Counts only unbroken time spent more than 1.6 m above the player; one tick lower starts it
  // over. The clock is also reset before the search, so when no cell is found the next try comes
  // 1.5 s later.
  e.climbTime = e.position.y - player.y > 1.6f ? e.climbTime + dt : 0.0f;
  if (e.climbTime > 1.5f) {
    e.climbTime = 0.0f;
    glm::vec3 down;
    if (ways_.FindHopCell(e.position, down)) {
      e.lungeFrom = e.position;
      e.lungeTo = down;
      e.detour = 0.0f;
    }
  }

  // The screamer stands and screams once.
  if ((e.affix & enemy_affix::kScreamer) != 0 && !e.screamed && d < 11.0f && !rules_.dead && e.screamTime < 0.0f) {
    e.screamTime = 0.0f;
    e.leanVelocity += glm::vec3(0.0f, -7.0f, 0.0f);
    e.glanceTarget = glm::vec2(0.0f);
  }
  // A negative screamTime means no scream is running. The sound and its effect come once, as the
  // clock crosses 0.45 s, and at 1.5 s the enemy is marked as done and walks on.
  if (e.screamTime >= 0.0f) {
    const float before = e.screamTime;
    e.screamTime += dt;
    TurnToPlayer(e, player, d, 3.0f, dt);
    if (Passed(before, e.screamTime, 0.45f)) Scream(e);
    if (e.screamTime >= 1.5f) {
      e.screamTime = -1.0f;
      e.screamed = true;
    }
    return;
  }

  // A doll far off pauses now and then.
  if (e.kind == kDoll && !rules_.dead) {
    RunDown(e.hesitateTime, dt);
    e.hesitateCheck -= dt;
    // The check comes every 3 to 7 s and succeeds 35% of the time beyond 7 m, so a distant doll
    // pauses about once in 14 s, for 0.7 to 1.7 s.
    if (e.hesitateCheck <= 0.0f) {
      e.hesitateCheck = 4.0f * rules_.NextRandom() + 3.0f;
      if (d > 7.0f && rules_.NextRandom() < 0.35f) {
        e.hesitateTime = rules_.NextRandom() + 0.7f;
        e.glanceTimer = 0.0f;
      }
    }
    if (e.hesitateTime > 0.0f) {
      TurnToPlayer(e, player, d, 1.5f, dt);
      e.glanceTimer = std::min(e.glanceTimer, 0.25f);
      return;
    }
  }

  // The heading: around a wall by the way graph, else straight at the player.
  const float turnRate = e.kind == kNerith ? 9.0f : e.kind == kCrawler ? 7.0f : 4.0f;
  RunDown(e.wallCheck, dt);
  // The wall test is kept for a quarter of a second rather than cast every tick. It is skipped
  // within 1.5 m of the player or at a height difference of 1.2 m or more, and the enemy then
  // heads straight in.
  if (e.wallCheck == 0.0f) {
    e.wallCheck = 0.25f;
    glm::vec3 toward(player.x - e.position.x, 0.0f, player.z - e.position.z);
    e.walled = d > 1.5f && std::abs(player.y - e.position.y) < 1.2f &&
               stage_.WallAhead(e.position, toward / std::max(d, 1e-6f), std::min(d, 10.0f));
  }
  glm::vec3 walk;
  // walk has no value yet. Either the way graph fills it, or this branch sets it from the yaw,
  // including when the enemy is walled but the graph has no step to offer.
  if (!(e.walled && ways_.NextWayStep(e.position, walk))) {
    TurnToPlayer(e, player, d, turnRate, dt);
    walk = Facing(e.yaw);
    // The weave swings along the axis at right angles to the facing. It is nothing at 3 m, 0.4 at
    // 6 m and 0.8 from 9 m on, so the crawler comes in straight at the end.
    if (e.kind == kCrawler && d > 3.0f) {
      const float w = std::min((d - 3.0f) / 6.0f, 1.0f) * 0.8f * std::sin(2.3f * rules_.clock + e.weavePhase);
      walk = glm::normalize(walk + w * glm::vec3(std::cos(e.yaw), 0.0f, -std::sin(e.yaw)));
    }
  } else {
    // Here the feet follow the way at once while the body turns after them at its own rate.
    TurnTo(e, std::atan2(walk.x, walk.z), turnRate, dt);
  }

  float s = e.speed * e.speedScale * (e.slowTime > 0.0f ? 0.35f : 1.0f) * (rules_.dead ? 0.4f : 1.0f);

  // Nerith slows while looked at and hunts while unseen.
  if (e.kind == kNerith && !rules_.dead) {
    const glm::vec3 chest = e.position + glm::vec3(0.0f, 1.2f, 0.0f);
    const glm::vec3 to = chest - view.position;
    const float apart = glm::length(to);
    bool seen = false;
    // Seen means within about 35.5 degrees of the view's direction, whose cosine is 0.814, and
    // with no wall between. The ray ends 0.3 m short of the chest.
    if (apart > 1e-6f && glm::dot(view.Forward(), to / apart) >= 0.8138785f) {
      RayHit hit;
      seen = !game_.walkCollision.Raycast(view.position, to / apart, apart - 0.3f, hit, false);
    }
    const bool strong = e.boss && e.bossLevel > 1;
    // An ordinary Nerith beyond 6 m moves at 0.48 while seen and 1.75 while unseen, more than
    // three times as fast.
    const float factor = seen ? (strong ? 0.72f : d < 6.0f ? 0.65f : 0.48f) : (strong ? 2.0f : 1.75f);
    if (d < 10.0f && e.stepSoundTime == 0.0f) {
      media_.PlayRandomVariant(kNerithNearSet, &e.position, 0.0f, 1.0f);
      e.stepSoundTime = 4.5f;
    }
    if (!seen && d < 32.0f && e.stalkSoundTime == 0.0f) {
      media_.PlayRandomVariant(kNerithStalkSet, &e.position, 0.0f, 1.0f);
      e.stalkSoundTime = 0.2f * media_.NextSoundRandom() + 1.15f;
    }
    s *= factor;
  }
  if (e.kind == kDoll && d < 5.0f) s *= 1.25f;
  float step = s * dt;

  // Side-steps around what blocks the way; a long block rests the probes.
  RunDown(e.blockedTime, 0.5f * dt);
  RunDown(e.sidestepCheck, dt);
  if (e.sidestepCheck == 0.0f && stage_.WallAhead(e.position, walk, step + 0.55f)) {
    bool found = false;
    // The smaller turns are tried first, about 34 degrees to either side and then 69. They are
    // measured from the yaw, and only the walking direction changes, not the facing.
    for (const float turn : {0.6f, -0.6f, 1.2f, -1.2f}) {
      const glm::vec3 probe = Facing(e.yaw + turn);
      if (!stage_.WallAhead(e.position, probe, step + 0.55f)) {
        walk = probe;
        found = true;
        break;
      }
    }
    if (!found) {
      // With the 0.5 a second run down above, this nets one second per second blocked. After 1.5 s
      // the probes rest for 1.2 s, and the walk is then left to the stage's own blocking.
      e.blockedTime += 1.5f * dt;
      step = 0.0f;
      if (e.blockedTime > 1.5f) {
        e.blockedTime = 0.0f;
        e.sidestepCheck = 1.2f;
      }
    }
  }

  if (!enemies_.frozen) stage_.WalkKeptOutOfStage(e, walk * step);
  // The stride advances with distance, one unit per 1.2 m, so an enemy with every probe blocked
  // stops its legs as well.
  e.stridePhase += step / 1.2f;

  if (e.kind == kCrawler && e.stepSoundTime == 0.0f && step > 0.0f && d < 24.0f) {
    media_.PlayRandomVariant(kCrawlerStepSet, &e.position, 0.0f, 1.0f);
    e.stepSoundTime = 0.16f * media_.NextSoundRandom() + 0.24f;
  }

  const float reach = e.kind == kCrawler ? 2.8f : row.attackRange;
  // The lunge fields set here serve the crawler's leap, which reads its start, duration and reach.
  // d still holds the distance from before this tick's walk.
  if (!rules_.dead && d < reach && e.attackCooldown == 0.0f) {
    Enter(e, State::Attacking);
    e.blowDone = false;
    e.lungeFrom = e.position;
    const glm::vec3 toward =
        d > 0.001f ? glm::vec3(player.x - e.position.x, 0.0f, player.z - e.position.z) / d : Facing(e.yaw);
    e.lungeTo = e.position + toward * std::max(d - 1.2f, 0.0f);
    e.lungeTime = 0.26f;
    e.lungeReach = 3.4f;
  }
}

// One clock runs through four phases: wind-up, flight, hold and drop. With a wind-up of 0.5 s, a
// leap from the ground flies until 0.76 s, a grab holds until 1.18 s, and the state ends at 1.43 s
// plus the kind's recovery.
void NightEnemyTick::StepCrawlerLeap(Enemy& e, float dt, const glm::vec3& player) {
  const EnemyKind& row = NightEnemies::KindRow(e.kind);
  const float windUp = row.windUp;
  // UpdateEnemy has already added dt, so this is the clock as the last tick left it, for finding
  // marks crossed in between.
  const float before = e.stateTime - dt;
  const float d = Flat(e.position, player);

  // The target: just in front of the player's eye, taken afresh each tick.
  const Camera eyeCamera = game_.player->MakeCamera();
  glm::vec2 back(e.lungeFrom.x - player.x, e.lungeFrom.z - player.z);
  const float backLength = glm::length(back);
  // The target lies on the side the leap came from. If it began on top of the player, the
  // direction opposite to the crawler's facing stands in.
  back = backLength >= 0.001f ? back / backLength : glm::vec2(-std::sin(e.yaw), -std::cos(e.yaw));
  glm::vec3 target = eyeCamera.position + 0.62f * glm::vec3(back.x, 0.0f, back.y);
  target.y = eyeCamera.position.y - 0.9f;
  e.pitch = 0.0f;

  const float flightEnd = windUp + e.lungeTime;
  if (e.stateTime < windUp) {
    TurnToPlayer(e, player, d, 14.0f, dt);
    e.glanceTimer = 0.0f;
    if (Passed(before, e.stateTime, windUp - 0.12f)) media_.PlayRandomVariant(kLeapSet, &e.position, 0.0f, 1.0f);
    return;
  }
  if (e.stateTime < flightEnd) {
    const float p = (e.stateTime - windUp) / e.lungeTime;
    const float span = Flat(e.lungeFrom, target);
    if (span > e.lungeReach) {
      // A target out of reach is pulled back along the line and put on the ground, so the crawler
      // lands short. With a reach of 3.4 m and a span of 4 m, k is 0.85.
      const float k = e.lungeReach / span;
      target.x = e.lungeFrom.x + (target.x - e.lungeFrom.x) * k;
      target.z = e.lungeFrom.z + (target.z - e.lungeFrom.z) * k;
      target.y = stage_.GroundHeight(target, target.y);
    }
    e.lungeTo = target;
    const glm::vec3 from = e.position;
    e.position = glm::mix(e.lungeFrom, target, p);
    e.position.y += 0.3f * std::sin(kPi * p);
    if (stage_.StopLeapAtStage(e, from)) {
      // The rest of the flight stays where the wall stopped it.
      e.lungeFrom = e.lungeTo = e.position;
      e.lungeFrom.y = e.lungeTo.y = stage_.GroundHeight(e.position, e.position.y);
      // A reach of zero makes k zero on the following ticks, which puts the target back on the
      // stopping place whatever the player does.
      e.lungeReach = 0.0f;
    }
    // The pitch follows the slope of the arc, up at first and down at the end. On a level 3 m leap
    // it starts at atan(0.94 / 3), about 0.3 rad. The floor of 0.3 m keeps a very short leap from
    // pitching almost upright.
    e.pitch = std::atan2(0.3f * kPi * std::cos(kPi * p) + (target.y - e.lungeFrom.y),
                         std::max(Flat(e.lungeFrom, target), 0.3f));
    TurnToPlayer(e, player, d, 20.0f, dt);
    return;
  }

  // Decided once, on the first tick after the flight. The flag is set whether or not the grab
  // succeeds, so a miss is not tried again.
  if (!e.blowDone) {
    e.blowDone = true;
    e.grabbed = !rules_.dead && Flat(e.position, player) <= 1.2f && stage_.EnemySees(e, player);
    if (e.grabbed) {
      player_.HitPlayer(e.damage, e.position, e.kind);
      player_.shake = std::min(player_.shake + 0.6f, 1.0f);
      media_.PlayRandomVariant(kGrabSet, &eyeCamera.position, 0.0f, 1.2f);
    } else {
      media_.PlayRandomVariant(kCrawlerStepSet, &e.position, 4.0f, 0.9f);
    }
  }

  const float hold = flightEnd + (e.grabbed ? 0.42f : 0.0f);
  // The target was rebuilt from the eye this tick, so a holding crawler stays in front of the
  // player's view as it moves, trembling by under 2 cm. After a miss the hold has no length and
  // the drop starts at once.
  if (e.stateTime < hold) {
    e.position =
        target + glm::vec3(0.018f * std::sin(47.0f * e.stateTime), 0.012f * std::cos(39.0f * e.stateTime), 0.0f);
    e.pitch = 1.05f;
    TurnToPlayer(e, player, d, 30.0f, dt);
    return;
  }

  // Drop off and back away.
  if (before < hold) e.lungeTo = e.position;
  // The fall from the height recorded in lungeTo takes a quarter of a second and is half done
  // after 0.125 s.
  const float k = Smooth((e.stateTime - hold) * 4.0f);
  e.position.y = glm::mix(e.lungeTo.y, stage_.GroundHeight(e.position, e.lungeTo.y), k);
  e.pitch = (1.0f - k) * (e.grabbed ? 1.05f : 0.0f);
  if (d > 0.001f && e.stateTime < hold + 0.6f) MoveAway(e, player, 2.0f * dt);

  // Clearing grabbed matters beyond this state: while it is set, PushFromPlayerBody leaves the
  // crawler alone.
  if (e.stateTime >= hold + 0.25f + row.recover) {
    Enter(e, State::Approaching);
    e.attackCooldown = 0.8f;
    e.grabbed = false;
    e.pitch = 0.0f;
  }
}

void NightEnemyTick::StepAttack(Enemy& e, float dt, const glm::vec3& player) {
  const EnemyKind& row = NightEnemies::KindRow(e.kind);
  const bool heavy = e.kind == kGiant || e.kind == kStretched;
  const float d = Flat(e.position, player);
  TurnToPlayer(e, player, d, heavy ? 2.0f : 6.0f, dt);

  if (e.stateTime < row.windUp && d > 0.5f && !enemies_.frozen) {
    const float creep = (heavy ? 0.4f : 1.2f) * dt;
    e.position.x += (player.x - e.position.x) / d * creep;
    e.position.z += (player.z - e.position.z) / d * creep;
  }

  // The blow never comes before the wind-up ends, so creeping forward and striking cannot share a
  // tick and d is still exact when the blow is judged.
  const float blowAt = row.windUp + (e.kind == kStretched ? 0.16f : e.kind == kGiant ? 0.2f : 0.0f);
  if (e.stateTime >= blowAt && !e.blowDone) {
    e.blowDone = true;
    // The blow reaches further than the distance that starts an attack, so stepping back a little
    // during the wind-up is not enough to escape it.
    if (!rules_.dead && d < row.attackRange + (e.kind == kGiant ? 0.7f : 0.45f) && stage_.EnemySees(e, player)) {
      if (e.kind == kNerith)
        CatchPlayer(e);
      else
        player_.HitPlayer(e.damage, e.position, e.kind);
    }
    // The giant's impact is heard and felt even when the blow misses. The shake fades with
    // distance: 0.7 close by, 0.35 at 6 m and nothing from 12 m.
    if (e.kind == kGiant) {
      media_.PlayGiantSteps(e.position, 3.0f);
      player_.shake = std::min(player_.shake + std::max(0.0f, 1.0f - d / 12.0f) * 0.7f, 1.0f);
    }
  }
  // The state lasts half the recovery after the blow, and the cooldown then adds a full one. With
  // a recovery of 1 s the next attack can start 1.5 s after the blow.
  if (e.stateTime >= blowAt + 0.5f * row.recover) {
    Enter(e, State::Approaching);
    e.attackCooldown = row.recover;
  }
}

void NightEnemyTick::StepCorpse(Enemy& e, float dt, const glm::vec3& player) {
  const float scale = NightEnemies::ScaleOf(e.kind);
  // Crawlers, physical bodies and those already down do not topple here, and a crumpling one waits
  // 0.32 s first.
  const bool topples = e.kind != kCrawler && !e.physical && !e.fallen && !(e.crumple && e.stateTime < 0.32f);
  if (topples) {
    // The constant 5.5 gets an upright body moving, since the sine is zero there; the sine then
    // speeds the fall as it leans. Larger bodies fall more slowly.
    e.fallSpeed += (9.0f * std::sin(std::max(e.fallAngle, 0.0f)) + 5.5f) * dt / std::sqrt(scale);
    e.fallAngle += e.fallSpeed * dt;
    if (e.fallAngle >= 0.5f * kPi) {
      e.fallAngle = 0.5f * kPi;
      // Only a hard landing makes a sound, so the small bounces that follow stay quiet.
      if (e.fallSpeed > 2.0f) {
        if (e.kind == kGiant) {
          media_.PlayGiantSteps(e.position, 4.0f);
          player_.shake =
              std::min(player_.shake + std::max(0.0f, 1.0f - glm::distance(e.position, player) / 20.0f) * 0.8f, 1.0f);
        } else {
          media_.PlayRandomVariant(kBodyFallSet, &e.position, 0.0f, 1.0f);
          media_.PlayRandomVariant(kThudSet, &e.position, 2.0f, 0.8f);
        }
      }
      // The body bounces back at 18% of its speed until that is under 0.4. Landing at 5 gives a
      // bounce of 0.9, while landing at 2 gives 0.36 and the body settles.
      e.fallSpeed *= -0.18f;
      if (std::abs(e.fallSpeed) < 0.4f) {
        e.fallSpeed = 0.0f;
        e.fallen = true;
      }
    }
  }

  // The blood pool under the body, once.
  if ((e.fallen || e.kind == kCrawler) && !e.bloodPooled && e.stateTime > 0.4f) {
    e.bloodPooled = true;
    // An ordinary corpse lies out from its feet along the fall, so the pool moves that way with
    // its size. The branches below replace this guess where a better point is known; a physical
    // body with no usable points keeps it.
    glm::vec3 centre = e.position + 0.75f * scale * glm::vec3(e.fallDirection.x, 0.0f, e.fallDirection.y);
    if (e.kind == kCrawler) {
      centre = e.position;
    } else if (e.physical) {
      const auto ragdoll = enemies_.ragdolls.find(e.id);
      const auto body = enemies_.bodies.find(e.id);
      if (ragdoll != enemies_.ragdolls.end() && ragdoll->second.active != 0) {
        centre = 0.4f * ragdoll->second.Point(0) + 0.6f * ragdoll->second.Point(1);
      } else if (body != enemies_.bodies.end() && body->second.rootNode >= 0 &&
                 static_cast<std::size_t>(body->second.rootNode) < body->second.nodes.size()) {
        const SurvivalPointBody& b = body->second;
        centre = b.nodes[static_cast<std::size_t>(b.rootNode)].position;
        const std::int32_t chest =
            enemies_.dollModel != nullptr ? enemies_.dollModel->skeleton.FindBone("SKL_002_CHEST") : -1;
        if (chest >= 0 && static_cast<std::size_t>(chest) < b.nodeOfBone.size()) {
          const std::int32_t node = b.nodeOfBone[static_cast<std::size_t>(chest)];
          if (node >= 0 && static_cast<std::size_t>(node) < b.nodes.size())
            centre = 0.4f * centre + 0.6f * b.nodes[static_cast<std::size_t>(node)].position;
        }
      }
    }
    Mark pool;
    pool.kind = 0;
    pool.id = rules_.nextId++;
    pool.angle = 6.28f * rules_.NextRandom();
    pool.size = e.kind == kGiant ? 2.2f : e.kind == kStretched ? 1.4f : 1.0f;
    pool.fade = 0.0f;
    // The remainder covers a random value of exactly 1, which would otherwise give a fourth
    // variant.
    pool.variant = static_cast<std::int32_t>(3.0f * rules_.NextRandom()) % 3;
    pool.position = centre;
    // Lifted 6 mm so that the mark does not share a plane with the ground.
    pool.position.y = stage_.GroundHeight(centre, centre.y) + 0.006f;
    things_.marks.push_back(pool);
  }

  // The sinking ends at 9 + 1.6 = 10.6 s, the age at which RemoveCorpses takes the record; change
  // either and the other has to follow, or the body vanishes while still in sight.
  if (e.stateTime > 9.0f) e.sink = Smooth((e.stateTime - 9.0f) / 1.6f);
}

void NightEnemyTick::RaiseSplitCrawlers() {
  // By index: a rise appends to `enemies`, never to the points.
  for (std::size_t i = 0; i < enemies_.splitPoints.size(); ++i) {
    const glm::vec3 point = enemies_.splitPoints[i];
    // The pointer is good only until the next rise, which may reallocate the vector. When no
    // crawler comes back the point is dropped, as the list is cleared either way.
    if (Enemy* crawler = waves_.RiseEnemy(kCrawler, point, 1.0f, 0, false)) {
      // The right-hand assignment runs first, so a crawler made with 100 ends with both hp and
      // maxHp at 60.
      crawler->hp = crawler->maxHp = 0.6f * crawler->maxHp;
      media_.PlayRandomVariant(kCrawlerStepSet, &point, 4.0f, 1.1f);
    }
  }
  enemies_.splitPoints.clear();
}

// Runs once every enemy has moved. Special kinds, holding crawlers and leaping ones are left out,
// since they are meant to come this close.
void NightEnemyTick::PushFromPlayerBody(float dt, const glm::vec3& player) {
  const glm::vec3 head = game_.player->MakeCamera().position;
  for (Enemy& e : enemies_.enemies) {
    if (Is(e, State::Dead) || NightEnemies::IsSpecialKind(e.kind) || e.grabbed) continue;
    if (e.kind == kCrawler && Is(e, State::Attacking)) continue;
    const float h = Flat(e.position, player);
    if (h < 0.001f) continue;
    float u = (e.kind == kGiant ? 0.95f : 0.62f) - h;
    // A head leaning in can overlap while the feet are clear. With the body at 0.7 m the first
    // overlap is -0.08, but heads 0.4 m apart raise it to 0.22, and the enemy is pushed back.
    if (std::abs(e.headPoint.y - head.y) <= 0.8f) u = std::max(u, 0.62f - Flat(e.headPoint, head));
    if (!(u > 0.0f)) continue;
    const glm::vec3 away = glm::vec3(e.position.x - player.x, 0.0f, e.position.z - player.z) / h;
    // The probe covers the whole overlap, not just this tick's share, so an enemy with its back to
    // a wall stays put.
    if (!stage_.WallAhead(e.position, away, u)) {
      e.position += away * std::min(3.0f * dt, u);
      stage_.KeepOutOfStage(e);
    }
  }
}

void NightEnemyTick::RemoveCorpses() {
  // The predicate also releases what the enemy holds. That works because std::remove_if calls it
  // exactly once per element, and it must happen before the record is overwritten, while the id
  // and pose slot can still be read.
  const auto gone = [this](const Enemy& e) {
    if (!Is(e, State::Dead) || !(e.stateTime > 10.6f)) return false;
    if (NightEnemies::IsSpecialKind(e.kind) && game_.gimmickAnim != nullptr) game_.gimmickAnim->Release(e.id);
    if (e.poseSlot < enemies_.poseSlotUsed.size()) {
      enemies_.poseSlotUsed[e.poseSlot] = 0;
      enemies_.poseSlotFreeAt[e.poseSlot] = rules_.clock + 1.0f;
    }
    enemies_.ForgetBody(e);
    enemies_.ForgetRagdoll(e);
    return true;
  };
  enemies_.enemies.erase(std::remove_if(enemies_.enemies.begin(), enemies_.enemies.end(), gone),
                         enemies_.enemies.end());
}

// Ends in one of two ways: the catch demo starts and its outcome is stored in the player's state,
// or a plain blow lands. A catch in progress, a dead player or the unhurt setting ends it before
// either.
void NightEnemyTick::CatchPlayer(const Enemy& enemy) {
  if (rules_.dead || player_.caught || enemies_.unhurt) return;
  const glm::vec3 player = game_.player->body.position;
  const glm::vec3 stand = stage_.FindStandingPlace(player, 0.85f, 0.07f);
  const float apart = Flat(enemy.position, stand);

  if (player_.catchDemoReady && apart >= 0.001f) {
    const float heading = std::atan2(enemy.position.x - stand.x, enemy.position.z - stand.z);
    game_.player->Warp(stand, heading);
    // A rotation about the vertical by the heading, in w, x, y, z order with half angles, so the
    // demo faces the same way as the player was just warped.
    game_.demos->SetTransform(kCatchDemo, glm::quat(std::cos(0.5f * heading), 0.0f, std::sin(0.5f * heading), 0.0f),
                              stand);
    // The caught state is set only once the demo really plays; if it refuses, control falls
    // through to the blow at the end.
    if (game_.demos->Play(kCatchDemo)) {
      player_.caught = true;
      // On difficulty 0, with a cause other than 6, only health decides. With a maximum of 100, a
      // player at 40 is taken and one at 41 is spared.
      const bool lethal =
          rules_.difficulty != 0 || enemies_.nextCatchCause == 6 || !(player_.hp > 0.4f * player_.maxHp);
      player_.catchDamage = lethal ? 0.0f : 0.65f * player_.maxHp;
      player_.catchLethal = lethal;
      player_.catchCause = enemies_.nextCatchCause;
      // The id is kept rather than a pointer, since records move when others are erased.
      player_.catcherId = static_cast<std::int32_t>(enemy.id);
      player_.catchPos = stand;
      player_.catchYaw = heading;
      player_.inDemo = true;
      player_.sprinting = player_.sightsUp = false;
      weapons_.CancelReload();
      media_.StopSound(media_.heartbeatHandle, 0.2f);
      LogInfo("survival: Nerith caught the player on wave {} ({}, {:.2f} m off, {})", rules_.wave,
              NightEnemies::KindRow(enemy.kind).name, apart, lethal ? "lethal" : "survivable");
      return;
    }
  }
  // One more than the health left, for when the demo is not ready or refuses, or Nerith stands on
  // the very spot and gives no heading.
  player_.HitPlayer(player_.hp + 1.0f, enemy.position, enemies_.nextCatchCause);
}

}  // namespace hv::game
