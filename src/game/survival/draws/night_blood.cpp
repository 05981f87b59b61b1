// A hit's blood and the kill's score: the entry and exit drops, the sprays
// and the stain a hit spills, then its wound; a gush of falling drops; the
// kill's points with its streak.
//
// Random draws come from the night stream in the order the code makes them;
// nothing here reads the clock. A hit appends to the bits and marks and to
// the enemy's wounds, never to the enemies, so the caller's enemy
// references hold.
#include "game/survival/draws/night_street_things.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <glm/geometric.hpp>

#include "game/session/game.h"
#include "game/survival/night_stream.h"
#include "game/survival/rules/night_rules.h"
#include "game/survival/street/night_stage_queries.h"

namespace hv::game {

namespace {

constexpr std::uint8_t kDrop = 3, kSpray = 5;
constexpr std::uint8_t kGroundStain = 0, kWallStain = 2;
constexpr std::array<std::int32_t, 6> kKillPoints = {100, 120, 300, 250, 2500, 800};

inline glm::vec3 Normalized(const glm::vec3& v) {
  const float length = glm::length(v);
  return length > 0.0f ? v / length : v;
}

}  // namespace

// ---- blood

void NightStreetThings::SpillBlood(NightEnemiesState::Enemy& e, const glm::vec3& h, const glm::vec3& d, bool head,
                                   float amount) {
  const float k = amount * (head ? 1.5f : 1.0f);
  const float floor = stage_.GroundHeight(h, h.y - 1.5f);
  const glm::vec3 exit = h + 0.22f * d;
  // A hit throws some forty to a hundred bits of five or six draws each:
  // they are drawn from a copy of the night stream, written back before the
  // wound draws from it again, and each bit is made in place.
  std::uint32_t stream = rules_.rngState;
  const auto draw = [&stream] { return StreamDraw(stream); };
  const auto add = [this](std::uint8_t kind, const glm::vec3& at, const glm::vec3& velocity, float ground,
                          float lifetime, float size) -> Bit& {
    Bit& bit = bits.emplace_back();
    bit.kind = kind;
    bit.id = rules_.nextId++;
    bit.position = at;
    bit.velocity = velocity;
    bit.floor = ground;
    bit.lifetime = lifetime;
    bit.size = size;
    return bit;
  };

  // Entry drops thrown back along the shot.
  const int entries = static_cast<int>(16.0f * k);
  const glm::vec3 entry = h - 0.015f * d;
  for (int i = 0; i < entries; ++i) {
    const float r1 = draw(), r2 = draw(), r3 = draw(), r4 = draw(), r5 = draw();
    const glm::vec3 v =
        Normalized(-d + glm::vec3((r3 - 0.5f) * 1.6f, (r2 - 0.3f) * 1.6f, (r1 - 0.5f) * 1.6f)) * (5.2f * r4 * r4 + 1.8f);
    add(kDrop, entry, v, floor, 1.4f, i % 4 == 0 ? 3.5f * r5 + 4.0f : 1.5f * r5 + 2.0f);
  }
  // Exit drops carried on along it.
  const int exits = static_cast<int>(22.0f * k);
  for (int i = 0; i < exits; ++i) {
    const float r1 = draw(), r2 = draw(), r3 = draw(), r4 = draw(), r5 = draw();
    const glm::vec3 v =
        Normalized(d + glm::vec3((r3 - 0.5f) * 0.55f, (r2 - 0.4f) * 0.55f, (r1 - 0.5f) * 0.55f)) * (8.0f * r5 + 4.5f);
    add(kDrop, exit, v, floor, 1.4f, i % 4 == 0 ? 3.5f * r4 + 4.0f : 1.5f * r4 + 2.0f);
  }
  // Sprays in a ring around the entry.
  const float root = std::sqrt(amount);
  const int ring = head ? 5 : 4;
  const glm::vec3 across = Normalized(glm::vec3(0.001f - d.z, 0.0f, d.x));
  const glm::vec3 other = glm::cross(across, d);
  for (int i = 0; i < ring; ++i) {
    const float angle = draw(), size = draw(), life = draw(), speed = draw();
    const float theta = (0.7f * angle + static_cast<float>(i)) * 6.283f / static_cast<float>(ring);
    const glm::vec3 unit = Normalized(-0.5f * d + std::cos(theta) * across + std::sin(theta) * other);
    add(kSpray, h - 0.02f * d, unit * (2.2f * speed + 2.0f), h.y - 3.0f, 0.14f * life + 0.2f,
        (0.5f * size + 0.8f) * (head ? 0.36f : 0.28f) * root)
        .spin = unit;
  }
  // Three out of the exit.
  for (int i = 0; i < 3; ++i) {
    const float r1 = draw(), r2 = draw(), r3 = draw(), r4 = draw(), r5 = draw(), r6 = draw();
    const glm::vec3 unit = Normalized(d + glm::vec3((r3 - 0.5f) * 0.6f, (r2 - 0.35f) * 0.6f, (r1 - 0.5f) * 0.6f));
    add(kSpray, exit, unit * (3.0f * r6 + 4.0f), h.y - 3.0f, 0.16f * r5 + 0.2f,
        (0.5f * r4 + 0.8f) * (head ? 0.5f : 0.4f) * root)
        .spin = unit;
  }

  // The splat: on what lies behind the hit, else on the floor ahead.
  Mark stain;
  stain.id = rules_.nextId++;
  RayHit behind;
  if (game_.walkCollision.Raycast(h + 0.3f * d, d, 3.0f, behind, false)) {
    stain.kind = std::abs(behind.normal.y) <= 0.6f ? kWallStain : kGroundStain;
    stain.position = behind.point + 0.004f * behind.normal;
    stain.normal = behind.normal;
    stain.angle = 6.28f * draw();
    stain.size = (1.0f - 0.15f * behind.distance) * (0.4f * draw() + 0.8f) * (head ? 0.75f : 0.5f);
    stain.fade = 0.6f;
  } else {
    const float r1 = draw(), r2 = draw();
    stain.kind = kGroundStain;
    stain.position = {h.x + (r2 + 0.8f) * d.x, floor + 0.004f, h.z + (r1 + 0.8f) * d.z};
    stain.normal = {0.0f, 1.0f, 0.0f};
    stain.angle = 6.28f * draw();
    stain.size = (0.25f * draw() + 0.3f) * k;
    stain.fade = 0.5f;
  }
  stain.age = 0.0f;
  stain.variant = static_cast<std::int32_t>(3.0f * draw()) % 3;
  rules_.rngState = stream;
  marks.push_back(stain);
  CapMarks();

  AddWound(e, h, d, head);
}

void NightStreetThings::BloodGush(const glm::vec3& p, const glm::vec3& u, std::int32_t count, float speed) {
  const float floor = stage_.GroundHeight(p, p.y - 1.5f);
  for (std::int32_t i = 0; i < count; ++i) {
    const float b = rules_.NextRandom(), c = rules_.NextRandom(), d = rules_.NextRandom(), e = rules_.NextRandom();
    Bit drop;
    drop.kind = kDrop;
    drop.id = rules_.nextId++;
    drop.position = p;
    drop.velocity = ((0.6f * e + 0.6f) * u + glm::vec3((d - 0.5f) * 1.4f, (c - 0.2f) * 1.4f, (b - 0.5f) * 1.4f)) * speed;
    drop.floor = floor;
    drop.lifetime = 1.2f;
    drop.size = 0.9f * rules_.NextRandom() + 0.6f;
    bits.push_back(drop);
  }
}

// ---- the kill's score

std::int32_t NightStreetThings::ScoreKill(const NightEnemiesState::Enemy& e, bool head) {
  rules_.killStreak = rules_.killStreakTime > 0.0f ? rules_.killStreak + 1 : 1;
  rules_.killStreakTime = 3.0f;
  rules_.bestKillStreak = std::max(rules_.bestKillStreak, rules_.killStreak);
  const float streak = 1.0f + 0.2f * static_cast<float>(std::min(rules_.killStreak, 21) - 1);
  const auto points = static_cast<std::int32_t>(
      std::round(streak * (head ? 1.5f : 1.0f) * static_cast<float>(kKillPoints[std::min<std::size_t>(e.kind, 5)])));
  rules_.AddScore(points);
  return points;
}

}  // namespace hv::game
