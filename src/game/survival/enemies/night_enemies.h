// The night's enemies: every enemy on the street with its wounds, the kind
// table's row type, the pose slots and their skinning, the point bodies and
// ragdolls, the poser and the motion players of the mother and Nerith, and
// the queries on them (the world matrix, the shot's ray test, a body's
// point, the flashlight test, the pose slots taken, the bodies forgotten).
// Reads the game (its models' skeletons, the gimmick motions, the stage's
// walk collision, the flashlight's beam), the rules' clock and the media's
// body capsules. SurvivalNight inherits it (one of its parts): the enemies'
// tick (NightEnemyTick), the waves' rises, the damage (NightDamage) and the
// draw list move and read it.
//
// Threads: main thread only (the game's tick and frame); no locks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "game/stages/collision_mesh.h"
#include "game/survival/poser/survival_poser.h"
#include "game/survival/ragdoll/survival_point_body.h"
#include "game/survival/ragdoll/survival_ragdoll.h"

namespace hv {
struct ModelEntry;
}  // namespace hv

namespace hv::game {

class Game;
struct NightMediaState;
struct NightRulesState;

struct NightEnemiesState {
  // The wounds an enemy has taken are numbered modulo this, the room each
  // enemy has in the wounds' draw tags.
  static constexpr std::uint32_t kWoundSerials = 16;

  // A bleeding wound on an enemy's body.
  struct Wound {
    std::int32_t bone = 0;       // index into the enemy's pose slot
    glm::vec3 offset{0.0f};      // the point in the bind pose
    std::array<float, 4> spread{};  // outward unit direction in the bind pose, then a size factor
    float age = 0.0f;
    float dripTime = 0.1f;  // seconds to the next drop
    // Its number among the enemy's wounds (modulo kWoundSerials): it names
    // the wound in its draw tag and stays when older wounds go.
    std::uint8_t serial = 0;
  };

  // The states an enemy passes through.
  enum class EnemyState : std::uint8_t { Rising = 0, Approaching = 1, Attacking = 2, Staggered = 3, Dead = 4 };

  // An enemy on the street. A value moved inside `enemies`: find one again
  // by its id, never by a reference held across a rise.
  struct Enemy {
    std::uint32_t id = 0;   // nextId + 21760 at the rise
    std::uint8_t kind = 0;  // 0 doll, 1 crawler, 2 stretched, 3 mother, 4 Nerith, 5 giant
    glm::vec3 position{0.0f};  // the feet
    float yaw = 0.0f;
    float hp = 0.0f, maxHp = 0.0f;
    float speed = 0.0f;   // m/s
    float damage = 0.0f;  // health one blow takes from the player
    std::uint8_t state = 0;  // EnemyState
    float stateTime = 0.0f;
    double motionFrame = 0.0;  // frames of 1/59.94 s
    float stridePhase = 0.0f;
    float flareBurn = 0.0f;  // s stood on burning flares since the last burn (SurvivalFlares)
    float hitFlash = 0.0f;
    float attackCooldown = 0.0f;
    float slowTime = 0.0f;
    float sink = 1.0f;  // 0..1 below the ground
    bool blowDone = false;
    std::uint64_t poseSlot = 0;  // 0..35
    std::string motionName;
    glm::vec2 sway{0.0f};
    float stunTime = 0.0f;
    float shoveTime = 0.0f;
    glm::vec3 knockback{0.0f};
    glm::vec2 glance{0.0f}, glanceTarget{0.0f};
    float glanceTimer = 0.0f;
    glm::vec2 fallDirection{0.0f, -1.0f};
    float fallAngle = 0.0f, fallSpeed = 0.0f;
    bool fallen = false;
    bool crumple = false;
    float hesitateTime = 0.0f, hesitateCheck = 3.0f;
    glm::vec3 lungeFrom{0.0f}, lungeTo{0.0f};
    float pitch = 0.0f;
    bool grabbed = false;
    std::uint8_t affix = 0;
    float screamTime = -1.0f;
    bool screamed = false;
    float rousedTime = 0.0f;
    bool perched = false;
    float speedScale = 1.0f;
    float lungeTime = 0.26f, lungeReach = 3.4f;
    float weavePhase = 0.0f;
    bool walled = false;
    float wallCheck = 0.0f;
    float climbTime = 0.0f;
    float detour = -1.0f;
    float blockedTime = 0.0f, sidestepCheck = 0.0f;
    float perchTime = 0.0f;
    glm::vec3 headPoint{0.0f};
    float headRadius = 0.0f;
    bool bloodPooled = false;
    float stepSoundTime = 0.0f, stalkSoundTime = 0.0f;
    double previousMotionFrame = 0.0;
    glm::vec3 lean{0.0f}, leanVelocity{0.0f};
    std::vector<Wound> wounds;
    std::uint8_t woundSerial = 0;  // the serial of the enemy's next wound
    bool physical = false;
    bool thudPlayed = false;
    glm::vec3 lastHitPoint{0.0f}, lastHitDirection{0.0f};
    float lastHitForce = 0.0f;
    bool lastHitHead = false;
    bool lastHitValid = false;
    bool boss = false;
    std::int32_t bossLevel = 0;  // 0..2: the boss's phase, which only rises
    float phaseTime = 0.0f;      // s since the boss's phase rose or it last called help
    float watchTime = 0.0f;      // s the torch has held Nerith as a boss
    bool thrownOff = false;  // a shove or the pipe threw this crawler off the player

    // Ends a hop down (the arc of an enemy dropping off a ledge, `detour`
    // 0..1); the caller puts the enemy on the ground or leaves that to the
    // tick's end.
    void EndHop() {
      detour = -1.0f;
      climbTime = 0.0f;
    }
  };

  // One row of the enemy kind table.
  struct EnemyKind {
    float hp, speed, damage, attackRange, windUp, recover, rise, stagger, mass;
    glm::vec3 boxCentre, boxHalf;
    float headRadius;
    const char* name;
  };
  // The kind table's row of a kind clamped to 0..5 (survival_waves.cpp).
  static const EnemyKind& KindRow(std::uint8_t kind);
  // The size factor of an enemy kind: 1.9 for the giant (kind 5), else 1.
  static float ScaleOf(std::uint8_t kind) { return kind == 5 ? 1.9f : 1.0f; }
  // The doll, the stretched and the giant (kinds 0, 2 and 5).
  static bool IsHumanoidKind(std::uint8_t kind) { return kind == 0 || kind == 2 || kind == 5; }
  // The mother (3) and Nerith (4).
  static bool IsSpecialKind(std::uint8_t kind) { return kind == 3 || kind == 4; }
  // An enemy body's colour: the hit flash, the wounded darkening, the
  // kind's and the traits' tints, the dying fade (draws/night_draws.cpp).
  static glm::vec3 EnemyBodyColour(const Enemy& enemy);

  // One play of a numbered sound set this tick (PlayRandomVariant's and the
  // giant's steps, kGiantStepsSet), recorded in enemySounds.
  struct EnemySound {
    std::uint8_t soundSet = 0;
    glm::vec3 at{0.0f};
    float gain = 0.0f;  // dB
    float scale = 1.0f;
  };
  static constexpr std::uint8_t kGiantStepsSet = 0xFF;
  std::vector<EnemySound> enemySounds;
  // The skinning matrices of each pose slot.
  std::array<std::vector<glm::mat4>, 36> poseSlots;
  // Each slot's matrices under its enemy's placement, as the renderer skins
  // with them; written by the draw list, read until the frame is drawn.
  std::array<std::vector<glm::mat4>, 36> enemyDrawPalettes;
  // Walking speed (m/s) of each motion of the game's character, measured once.
  std::map<std::string, float, std::less<>> motionSpeeds;
  // By enemy id, never by a place in `enemies`.
  std::map<std::uint32_t, SurvivalPointBody> bodies;
  std::map<std::uint32_t, SurvivalRagdoll> ragdolls;
  // The poser of the posed kinds, built over the doll model's skeleton.
  std::unique_ptr<SurvivalPoser> poser;
  float strideLength = 1.4f;     // m the walk clip covers in one cycle
  double walkCycleFrames = 60.0;  // the walk clip's cycle, frames of 1/59.94 s
  // The motion player of the mother and Nerith: the game's gimmick store
  // unless replaced (tests).
  std::function<bool(std::uint32_t id, const anim::Skeleton& skeleton, std::string_view motion, double frame,
                     std::vector<glm::mat4>& out)>
      poseMotion;
  std::function<float(std::uint32_t id)> motionRootSpeed;
  // Times the poser followed a body back (until the poser's follow lands).
  std::int32_t bodyFollows = 0;
  // The attack and arm weights the poser was last given.
  float lastArmRaise = 0.0f, lastReach = 0.0f, lastSwing = 0.0f;
  // The pose slots in use and when a released one may be reused.
  std::array<std::uint8_t, 36> poseSlotUsed{};
  std::array<double, 36> poseSlotFreeAt{};  // night clock before which a released slot is not reused
  // The street's height and the bodies the kinds are drawn with.
  std::optional<float> streetHeight;  // the street's ground height once known
  const ModelEntry* ghostBody = nullptr;
  const ModelEntry* dollModel = nullptr;
  // The material the bodies of the mothers and Nerith (kinds 3 and 4) are
  // drawn with in place of the ghost body's own: a material-table index, -1
  // for the body's own materials.
  std::int32_t ghostBodyMaterial = -1;
  bool dollPoserReady = false;
  // The sound stream (NextSoundRandom) and the scripted switches.
  std::uint32_t soundRng = 0x50D5EEDu;
  bool frozen = false;  // enemies stand still (scripted)
  bool unhurt = false;  // nothing harms the player (scripted)
  // The cause the next catch hands on: Nerith's kind.
  std::int32_t nextCatchCause = 4;
  // The enemies on the street, and where split enemies leave crawlers to rise.
  std::vector<Enemy> enemies;
  std::vector<glm::vec3> splitPoints;
};

// The enemies' part: their state and the queries and upkeep that touch
// nothing but it and what it reads. Posing an enemy and the scream, which
// play sounds and shake the view, are the enemies' tick's
// (enemies/night_enemy_tick.h); the hits, the damage's (enemies/night_damage.h).
class NightEnemies : public NightEnemiesState {
 public:
  // Keeps the references; reads none of them until a call.
  NightEnemies(Game& game, const NightRulesState& rules, const NightMediaState& media)
      : game_(game), rules_(rules), media_(media) {}

  // ---- the bodies (night_enemies.cpp)
  // The enemy's world matrix: its feet, the sinking (with `withSink`), a
  // corpse's crumple and topple, the yaw, a crawler's pitch, the hit sway
  // and the kind's scale.
  glm::mat4 EnemyMatrix(const Enemy& enemy, bool withSink) const;
  // Plays a motion of the game's character on a mother or Nerith; a
  // negative rate matches the enemy's walking speed. False when the motion
  // cannot be sampled (the pose slot is left as it was).
  bool PlayEnemyMotion(Enemy& enemy, std::string_view name, float rate, float dt);
  // Whether the player's flashlight beam reaches the enemy.
  bool LitByFlashlight(const Enemy& enemy) const;
  // The game's character skeleton (the ghost's model), null without one.
  const anim::Skeleton* GhostSkeleton() const;
  // A point on the enemy's body: the ragdoll's chest, else the waist.
  glm::vec3 EnemyBodyPoint(const Enemy& enemy) const;
  // Enemies that are not dead.
  std::int32_t LivingEnemies() const;
  // The lowest free pose slot whose reuse time has come, marked in use; 36 when none.
  std::uint32_t TakePoseSlot();
  // Erase the enemy's physical body or ragdoll; how many entries went.
  std::size_t ForgetBody(const Enemy& enemy);
  std::size_t ForgetRagdoll(const Enemy& enemy);
  // A damped spring of a two-component position and velocity, in sub-steps
  // of at most 4 ms.
  static void SpringStep(glm::vec2& x, glm::vec2& v, float k, float c, float dt);
  // The remainder of an angle by 2 pi, in [-pi, pi].
  static float WrapAngle(float angle);

  // ---- the shot test
  // The distance along the ray (unit or not, in its multiples) to the
  // capsule of `radius` about the segment a..b: 0 from inside, -1 on a miss.
  static float RayCapsule(const glm::vec3& origin, const glm::vec3& direction, const glm::vec3& a,
                          const glm::vec3& b, float radius);
  // The nearest living enemy along the unit ray within `maxDistance` other
  // than `ignore`: its distance and whether the head was hit; the head
  // first, then the posed body's capsules or the kind's box.
  bool RayHitEnemy(const glm::vec3& origin, const glm::vec3& direction, float maxDistance, const Enemy* ignore,
                   Enemy*& hit, float& distance, bool& head);
  // The enemy's point body takes `impulse` at `point`; nothing without one.
  void PushBody(Enemy& enemy, const glm::vec3& point, const glm::vec3& impulse, float strength);

  // ---- the world as a ragdoll or a point body asks for it: the street's
  // ground under a body wherever it is (`fallback` where there is none) and
  // the walk mesh's segment cast.
  SurvivalRagdoll::GroundHeightFn RagdollGround(float fallback) const;
  SurvivalRagdoll::SegmentCastFn RagdollSegmentCast() const;
  // The nearest steep surface (a wall, a car's side) within reach of a
  // body's centre, facing it, for the ragdoll's wall plane.
  SurvivalRagdoll::NearestWallFn RagdollNearestWall();
  std::vector<Contact> ragdollWallContacts;  // scratch of RagdollNearestWall

  // Every enemy let go (the gimmick motions of the mothers and Nerith
  // released) and the list emptied.
  void ReleaseEnemies();

 protected:
  // The night set-up's part of the enemies: the bodies and ragdolls dropped,
  // the poser built over the doll model's skeleton when it is new.
  void ResetPoser();

 private:
  Game& game_;
  const NightRulesState& rules_;
  const NightMediaState& media_;
};

}  // namespace hv::game
