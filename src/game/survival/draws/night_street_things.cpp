// What shots leave behind: wall impacts (chunks, a sound, a bullet hole),
// thrown casings, shells and magazines, wounds on the posed enemies, and the
// once-per-tick update that moves the night's bits and retires them with its
// tracers, marks and delayed sounds. Every list is a contiguous array
// compacted in place, so the survivors keep their order.
#include "game/survival/draws/night_street_things.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include "game/session/game.h"
#include "game/survival/media/night_media.h"
#include "game/survival/player/night_weapons.h"
#include "game/survival/rules/night_rules.h"
#include "game/survival/street/night_stage_queries.h"
#include "render/models/model_cache.h"

namespace hv::game {

namespace {

// Casings (0) and shells (1) have no name here because they take the fallback branches of
// EjectCasing and UpdateBits.
constexpr std::uint8_t kMagazine = 2, kDrop = 3, kChunk = 4, kSpray = 5, kPipeHead = 6, kPipeTail = 7,
                       kSpark = 8;
// The wall stain, kind 2, is matched nowhere by name: whatever is not a bullet hole shares the
// stains' life and cap.
constexpr std::uint8_t kGroundStain = 0, kBulletHole = 1;
constexpr std::uint8_t kImpactSet = 4, kGunDropSet = 5, kMagazineDropSet = 3;
constexpr std::size_t kMostHoles = 48, kMostStains = 24;
constexpr float kHoleLife = 40.0f, kStainLife = 70.0f;
// It must exceed both lives above, since the marks' erase compares the age with them.
constexpr float kRetired = 1e9f;  // an age the next update retires
constexpr float kGravity = 9.8f;
constexpr float kWoundReach = 0.35f;  // the farthest a bone may lie from the shot's ray
constexpr std::size_t kMostWounds = 10;
// An enemy keeps only its newest wounds, whose serials run on one by one:
// while they fit in the serials' room no two of them share one.
static_assert(kMostWounds <= NightEnemiesState::kWoundSerials);

float MarkLife(const Mark& m) { return m.kind == kBulletHole ? kHoleLife : kStainLife; }

// The fallback is returned as it is, so callers pass one that is already of unit length.
glm::vec3 UnitOr(const glm::vec3& v, const glm::vec3& fallback) {
  const float length = glm::length(v);
  return length > 1e-6f ? v / length : fallback;
}

// The turn whose Euler angles (x, then y, then z) are `angles`.
glm::quat EulerTurn(const glm::vec3& angles) { return glm::quat(angles); }

// A pipe half at rest: its long axis (the bit's own z) laid flat along the
// heading it had, turned about the vertical only.
glm::quat LyingFlat(const glm::quat& orientation) {
  glm::vec3 axis = orientation * glm::vec3(0.0f, 0.0f, 1.0f);
  // A pipe standing upright has no heading along z; its x axis is then level and gives one.
  if (std::hypot(axis.x, axis.z) < 1e-4f) axis = orientation * glm::vec3(1.0f, 0.0f, 0.0f);
  const float heading = std::atan2(axis.x, axis.z);
  return glm::angleAxis(heading, glm::vec3(0.0f, 1.0f, 0.0f));
}

// The wound's size by the bone's name.
float WoundSize(std::string_view bone, bool head) {
  const auto has = [bone](std::string_view part) { return bone.find(part) != std::string_view::npos; };
  if (head || has("HEAD")) return 0.1f;
  if (has("CHEST") || has("SPINE") || has("WAIST")) return 0.13f;
  if (has("THIGH")) return 0.08f;
  return 0.055f;
}

}  // namespace

void NightStreetThings::WallImpact(const glm::vec3& point, const glm::vec3& normal) {
  // The absolute value puts ceilings with floors: a surface is a wall once it tilts more than
  // about 49 degrees from level.
  const bool wall = std::abs(normal.y) < 0.65f;
  const int chunks = wall ? 9 : 6;
  for (int i = 0; i < chunks; ++i) {
    // Separate declarators fix the order in which the five numbers leave the night stream; as
    // constructor arguments their order would be unspecified.
    const float r1 = rules_.NextRandom(), r2 = rules_.NextRandom(), r3 = rules_.NextRandom(),
                r4 = rules_.NextRandom(), r5 = rules_.NextRandom();
    const glm::vec3 d = UnitOr(
        normal + glm::vec3(1.8f * (r3 - 0.5f), 1.8f * (r2 - 0.35f), 1.8f * (r1 - 0.5f)), normal);
    Bit chunk;
    chunk.kind = kChunk;
    chunk.id = rules_.nextId++;
    chunk.position = point + 0.012f * d;
    chunk.velocity = d * (3.2f + 5.2f * r4);
    // This floor is a plane 2 m under the hit, not the ground. A chunk normally expires first,
    // after 0.14 to 0.30 s.
    chunk.floor = point.y - 2.0f;
    chunk.lifetime = 0.14f + 0.16f * r5;
    chunk.size = 1.0f;
    bits.push_back(chunk);
  }
  // The stream advances by a varying count here: no draw on a floor, one on a wall that stays
  // silent, two when the sound plays.
  if (wall && rules_.NextRandom() < 0.55f)
    media_.PlayRandomVariant(kImpactSet, &point, -2.0f, 0.9f + 0.25f * rules_.NextRandom());

  Mark hole;
  hole.kind = kBulletHole;
  hole.id = rules_.nextId++;
  hole.position = point + 0.003f * normal;
  hole.normal = normal;
  hole.angle = 6.28f * rules_.NextRandom();
  hole.size = 0.8f + 0.5f * rules_.NextRandom();
  // Starting at full fade shows the hole at once; UpdateBits' fade-in only affects marks that
  // start lower.
  hole.fade = 1.0f;
  hole.age = 0.0f;
  marks.push_back(hole);
  CapMarks();
}

// Walks from the back because new marks are appended, so position stands for recency and
// reordering the list would retire the wrong ones. With 50 holes, the two nearest the front get
// the retired age and stay in the list until UpdateBits erases them.
void NightStreetThings::CapMarks() {
  std::size_t holes = 0, stains = 0;
  for (auto m = marks.rbegin(); m != marks.rend(); ++m) {
    const bool over = m->kind == kBulletHole ? ++holes > kMostHoles : ++stains > kMostStains;
    if (over) m->age = std::max(m->age, kRetired);
  }
}

void NightStreetThings::EjectCasing(std::uint8_t kind, const glm::mat4& hand, const glm::vec3& localPoint) {
  // Scale is taken out of the hand's axes, because the quaternion cast below needs a pure rotation
  // and the speeds are meant along unit axes.
  const glm::vec3 first = UnitOr(glm::vec3(hand[0]), {1.0f, 0.0f, 0.0f});
  const glm::vec3 second = UnitOr(glm::vec3(hand[1]), {0.0f, 1.0f, 0.0f});
  const glm::vec3 third = UnitOr(glm::vec3(hand[2]), {0.0f, 0.0f, 1.0f});

  Bit b;
  b.kind = kind;
  b.id = rules_.nextId++;
  b.position = glm::vec3(hand * glm::vec4(localPoint, 1.0f));
  b.orientation = glm::normalize(glm::quat_cast(glm::mat3(first, second, third)));
  // The landing height is looked up once, under the throwing point, and holds wherever the bit
  // flies. The lookup reads the player's body, so a player must exist.
  b.floor = stage_.GroundHeight(b.position, game_.player->body.position.y);
  if (kind == kMagazine) {
    b.velocity = -1.2f * second - 0.2f * third;
    // One draw feeds both spin components, so they always share a sign.
    const float r = rules_.NextRandom();
    b.spin = {1.5f * (r - 0.5f), 0.0f, 2.0f * (r - 0.5f)};
    b.lifetime = 8.0f;
  } else {
    const float a = rules_.NextRandom(), up = rules_.NextRandom(), side = rules_.NextRandom();
    b.velocity = (-2.0f - a) * first + (1.6f + 0.8f * up) * second + (0.3f * side - 0.4f) * third;
    const float s1 = rules_.NextRandom(), s2 = rules_.NextRandom(), s3 = rules_.NextRandom();
    b.spin = {8.0f + 10.0f * s1, (s2 - 0.5f) * 15.0f, (s3 - 0.5f) * 6.0f};
    b.lifetime = 7.0f;
  }
  b.size = 1.0f;
  b.landings = 0;
  b.age = 0.0f;
  bits.push_back(b);
}

void NightStreetThings::AddWound(NightEnemiesState::Enemy& enemy, const glm::vec3& point, const glm::vec3& direction,
                                 bool head) {
  if (NightEnemies::IsSpecialKind(enemy.kind)) return;
  if (enemies_.dollModel == nullptr || enemy.poseSlot >= enemies_.poseSlots.size()) return;
  const anim::Skeleton& rig = enemies_.dollModel->skeleton;
  const std::vector<glm::mat4>& slot = enemies_.poseSlots[enemy.poseSlot];
  // The shortest of the three lists bounds the loop, so each index is valid in all of them.
  const std::size_t bones = std::min({rig.names.size(), slot.size(), rig.bindPositions.size()});
  if (bones == 0) return;

  // The shot's ray in the enemy's model frame, from 0.4 m before the hit.
  const glm::mat4 toModel = glm::inverse(enemies_.EnemyMatrix(enemy, true));
  // The ray is clamped at its origin, so starting behind the hit lets joints slightly nearer the
  // shooter still be measured at right angles to it.
  const glm::vec3 origin(toModel * glm::vec4(point - 0.4f * direction, 1.0f));
  const glm::vec3 d = UnitOr(glm::mat3(toModel) * direction, {0.0f, 0.0f, 1.0f});

  // An index equal to the bone count means that no bone has been found yet.
  std::size_t best = bones;
  float bestDistance = 0.0f;
  glm::vec3 joint(0.0f), nearest(0.0f);
  for (std::size_t b = 0; b < bones; ++b) {
    const std::string& name = rig.names[b];
    if (name.size() < 8 || !name.starts_with("SKL_0")) continue;
    // The pose slot maps bind-pose points to posed ones, so the joint is its bind position carried
    // through the slot.
    const glm::vec3 j(slot[b] * glm::vec4(rig.bindPositions[b], 1.0f));
    const glm::vec3 p = origin + std::max(glm::dot(j - origin, d), 0.0f) * d;
    const float distance = glm::distance(j, p);
    if (best == bones || distance < bestDistance) {
      best = b;
      bestDistance = distance;
      joint = j;
      nearest = p;
    }
  }
  if (best == bones || bestDistance > kWoundReach) return;

  const float size = WoundSize(rig.names[best], head);
  // Steps back from the ray's nearest point toward the shooter, so the wound faces the side the
  // shot came from. A ray through the joint gives exactly -d; one passing 0.1 m beside it with
  // size 0.13 gives about 0.61 sideways and 0.79 back. The length can only vanish when the ray was
  // clamped at its origin.
  const glm::vec3 out = nearest - size * d - joint;
  const float outLength = glm::length(out);
  const glm::vec3 w = outLength < 1e-4f ? -d : out / outLength;
  // The wound is stored in bind space, so the bone's matrix in any later pose carries it along
  // with the body.
  const glm::mat4 unskin = glm::inverse(slot[best]);
  const glm::vec3 spread = UnitOr(glm::mat3(unskin) * w, -d);

  NightEnemiesState::Wound wound;
  wound.bone = static_cast<std::int32_t>(best);
  wound.offset = glm::vec3(unskin * glm::vec4(joint + 0.92f * size * w, 1.0f));
  wound.spread = {spread.x, spread.y, spread.z, (0.8f + 0.4f * rules_.NextRandom()) * (head ? 1.3f : 1.0f)};
  wound.age = 0.0f;
  wound.dripTime = 0.1f;
  wound.serial = enemy.woundSerial;
  enemy.woundSerial = static_cast<std::uint8_t>((enemy.woundSerial + 1u) % NightEnemiesState::kWoundSerials);
  enemy.wounds.push_back(wound);
  // Wounds are appended one at a time, so dropping the front one removes the oldest and restores
  // the limit.
  if (enemy.wounds.size() > kMostWounds) enemy.wounds.erase(enemy.wounds.begin());
}

void NightStreetThings::UpdateBits(float dt) {
  // Tracers: a long one lingers (its length + 3 m) / 400 m/s, a short one
  // at least 0.05 s.
  for (Tracer& t : tracers) t.age += dt;
  // A 40 m tracer lasts 43 / 400, about 0.11 s; up to 17 m the 0.05 s minimum holds.
  std::erase_if(tracers, [](const Tracer& t) {
    return t.age > std::max(0.05f, (glm::distance(t.from, t.to) + 3.0f) / 400.0f);
  });

  CapMarks();

  // Exponential factors make the drag independent of the frame rate: two half steps multiply to
  // the same loss as one whole step.
  const float sparkDrag = std::exp(-0.55f * dt), sprayDrag = std::exp(-6.0f * dt);
  for (Bit& b : bits) {
    if (b.kind == kSpark) {
      // The spin's first component is the heading, its third the turning speed.
      b.spin.x += b.spin.z * dt;
      // Sparks use only the vertical part of their velocity; sideways they drift at 0.18 m/s along
      // the heading, without gravity or landing.
      b.position.y += b.velocity.y * dt;
      b.position.x += std::cos(b.spin.x) * 0.18f * dt;
      b.position.z += std::sin(b.spin.x) * 0.18f * dt;
      b.velocity.y *= sparkDrag;
    } else if (b.kind == kSpray) {
      b.velocity *= sprayDrag;
      b.velocity.y -= 4.5f * dt;
      b.position += b.velocity * dt;
    } else if (b.kind == kDrop || b.landings <= 2) {
      // Bits that have landed three times no longer enter this branch; they lie still and only
      // age.
      b.velocity.y -= kGravity * dt;
      b.position += b.velocity * dt;
      // Multiplying on the right turns the bit about its own axes, and normalizing stops rounding
      // from building up over many ticks.
      if (b.spin != glm::vec3(0.0f)) b.orientation = glm::normalize(b.orientation * EulerTurn(b.spin * dt));
      if (b.position.y <= b.floor) {
        b.position.y = b.floor;
        if (b.kind == kChunk) {
          // Setting the age to the lifetime lets the erase after this loop remove the bit in the
          // same update, without disturbing the iteration.
          b.age = b.lifetime;
        } else if (b.kind == kDrop) {
          if (b.age < b.lifetime && rules_.NextRandom() < 0.35f) {
            Mark stain;
            stain.kind = kGroundStain;
            stain.id = rules_.nextId++;
            stain.position = b.position + glm::vec3(0.0f, 0.004f, 0.0f);
            stain.normal = {0.0f, 1.0f, 0.0f};
            stain.angle = 6.28f * rules_.NextRandom();
            stain.size = (0.1f + 0.12f * rules_.NextRandom()) * (0.8f + 0.06f * b.size);
            stain.fade = 1.0f;
            stain.age = 0.0f;
            // The remainder maps a draw of exactly 1 back to variant 0.
            stain.variant = static_cast<std::int32_t>(3.0f * rules_.NextRandom()) % 3;
            marks.push_back(stain);
          }
          b.age = b.lifetime;
        } else {
          const bool pipe = b.kind == kPipeHead || b.kind == kPipeTail;
          if (b.landings == 0 && pipe) media_.PlayRandomVariant(kGunDropSet, &b.position, -2.0f, 0.85f);
          if (b.landings == 0 && b.kind == kMagazine)
            media_.PlayRandomVariant(kMagazineDropSet, &b.position, 0.0f, 1.0f);
          // A casing landing at 4 m/s rebounds at 1.4, then at about 0.5, and its third landing
          // stops it for good.
          ++b.landings;
          b.velocity.x *= 0.45f;
          b.velocity.z *= 0.45f;
          b.velocity.y *= -0.35f;
          b.spin *= 0.5f;
          if (b.landings > 2) {
            b.velocity = glm::vec3(0.0f);
            b.spin = glm::vec3(0.0f);
            if (pipe) {
              b.orientation = LyingFlat(b.orientation);
              b.position.y = b.floor + 0.02f;
            }
          }
        }
      }
    }
    b.age += dt;
  }
  std::erase_if(bits, [](const Bit& b) { return b.age >= b.lifetime; });

  for (Mark& m : marks) {
    m.age += dt;
    // A mark created with fade 0 reaches full strength after 2.2 s.
    m.fade = std::min(1.0f, m.fade + dt / 2.2f);
  }
  std::erase_if(marks, [](const Mark& m) { return m.age > MarkLife(m); });

  // Delayed sounds: each plays once, when its delay runs out.
  for (DelayedSound& s : delayedSounds) {
    s.delay -= dt;
    // This test and the erase below must stay the same, or a sound would play again on the next
    // update or be dropped unheard.
    if (s.delay <= 0.0f) media_.PlayRandomVariant(s.soundSet, nullptr, s.gain, s.scale);
  }
  std::erase_if(delayedSounds, [](const DelayedSound& s) { return s.delay <= 0.0f; });

  // A marker set to 1 fades in 0.45 s after a kill and in 0.26 s after a plain hit.
  weapons_.hitMarker = std::max(0.0f, weapons_.hitMarker - dt / (weapons_.hitKilled ? 0.45f : 0.26f));
}

}  // namespace hv::game
