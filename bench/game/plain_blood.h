// The blood of one hit on an enemy written out plainly, for the survival
// benches to time beside the code's hits: its own copy of the night's random
// stream, the floor under the hit and the splat's cast on the walk collision,
// the drops and sprays and the stain kept in plain lists. It leaves out the
// wound on the posed body (the benches' enemies carry no skeleton).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include "game/stages/collision_mesh.h"

namespace hv::bench {

// The night's linear congruential stream: state x 1664525 + 1013904223, the
// value (state >> 8) / 2^24.
struct PlainStream {
  std::uint32_t state = 0;
  float Next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 16777216.0f;
  }
};

struct PlainBit {
  std::uint8_t kind = 0;  // 3 a drop, 5 a spray
  glm::vec3 position{0.0f}, velocity{0.0f}, spin{0.0f};
  float floor = 0.0f, lifetime = 0.0f, size = 0.0f;
};

struct PlainStain {
  std::uint8_t kind = 0;  // 0 on the ground, 2 on a wall
  glm::vec3 position{0.0f}, normal{0.0f};
  float angle = 0.0f, size = 0.0f, fade = 0.0f;
  std::int32_t variant = 0;
};

inline glm::vec3 PlainUnit(const glm::vec3& v) {
  const float length = glm::length(v);
  return length > 0.0f ? v / length : v;
}

// The height of the floor under `p`: a cast from 1.2 m above it 4 m
// straight down, back faces counted, kept when the surface faces up.
inline float PlainGround(game::CollisionMesh& walls, const glm::vec3& p, float fallback) {
  game::RayHit hit;
  if (walls.Raycast(p + glm::vec3(0.0f, 1.2f, 0.0f), glm::vec3(0.0f, -1.0f, 0.0f), 4.0f, hit, false) &&
      hit.normal.y > 0.5f)
    return hit.point.y;
  return fallback;
}

// One hit's blood at `h` along the unit `d` with the amount factor `j`.
inline void PlainBlood(game::CollisionMesh& walls, PlainStream& r, const glm::vec3& h, const glm::vec3& d,
                       bool head, float j, std::vector<PlainBit>& bits, std::vector<PlainStain>& stains) {
  const float k = j * (head ? 1.5f : 1.0f);
  const float f = PlainGround(walls, h, h.y - 1.5f);
  const glm::vec3 x = h + 0.22f * d;

  const int entries = static_cast<int>(16.0f * k);
  for (int i = 0; i < entries; ++i) {
    const float r1 = r.Next(), r2 = r.Next(), r3 = r.Next(), r4 = r.Next(), r5 = r.Next();
    PlainBit b;
    b.kind = 3;
    b.position = h - 0.015f * d;
    b.velocity =
        PlainUnit(-d + glm::vec3((r3 - 0.5f) * 1.6f, (r2 - 0.3f) * 1.6f, (r1 - 0.5f) * 1.6f)) * (5.2f * r4 * r4 + 1.8f);
    b.size = i % 4 == 0 ? 3.5f * r5 + 4.0f : 1.5f * r5 + 2.0f;
    b.floor = f;
    b.lifetime = 1.4f;
    bits.push_back(b);
  }
  const int exits = static_cast<int>(22.0f * k);
  for (int i = 0; i < exits; ++i) {
    const float r1 = r.Next(), r2 = r.Next(), r3 = r.Next(), r4 = r.Next(), r5 = r.Next();
    PlainBit b;
    b.kind = 3;
    b.position = x;
    b.velocity =
        PlainUnit(d + glm::vec3((r3 - 0.5f) * 0.55f, (r2 - 0.4f) * 0.55f, (r1 - 0.5f) * 0.55f)) * (8.0f * r5 + 4.5f);
    b.size = i % 4 == 0 ? 3.5f * r4 + 4.0f : 1.5f * r4 + 2.0f;
    b.floor = f;
    b.lifetime = 1.4f;
    bits.push_back(b);
  }
  const int n = head ? 5 : 4;
  const glm::vec3 a = PlainUnit(glm::vec3(0.001f - d.z, 0.0f, d.x));
  const glm::vec3 c = glm::cross(a, d);
  for (int i = 0; i < n; ++i) {
    const float angle = r.Next(), size = r.Next(), life = r.Next(), speed = r.Next();
    const float theta = (0.7f * angle + static_cast<float>(i)) * 6.283f / static_cast<float>(n);
    const glm::vec3 unit = PlainUnit(-0.5f * d + std::cos(theta) * a + std::sin(theta) * c);
    PlainBit b;
    b.kind = 5;
    b.position = h - 0.02f * d;
    b.velocity = unit * (2.2f * speed + 2.0f);
    b.spin = unit;
    b.floor = h.y - 3.0f;
    b.lifetime = 0.14f * life + 0.2f;
    b.size = (0.5f * size + 0.8f) * (head ? 0.36f : 0.28f) * std::sqrt(j);
    bits.push_back(b);
  }
  for (int i = 0; i < 3; ++i) {
    const float r1 = r.Next(), r2 = r.Next(), r3 = r.Next(), r4 = r.Next(), r5 = r.Next(), r6 = r.Next();
    const glm::vec3 unit = PlainUnit(d + glm::vec3((r3 - 0.5f) * 0.6f, (r2 - 0.35f) * 0.6f, (r1 - 0.5f) * 0.6f));
    PlainBit b;
    b.kind = 5;
    b.position = x;
    b.velocity = unit * (3.0f * r6 + 4.0f);
    b.spin = unit;
    b.floor = h.y - 3.0f;
    b.lifetime = 0.16f * r5 + 0.2f;
    b.size = (0.5f * r4 + 0.8f) * (head ? 0.5f : 0.4f) * std::sqrt(j);
    bits.push_back(b);
  }

  PlainStain s;
  game::RayHit behind;
  if (walls.Raycast(h + 0.3f * d, d, 3.0f, behind, false)) {
    s.kind = std::abs(behind.normal.y) <= 0.6f ? 2 : 0;
    s.position = behind.point + 0.004f * behind.normal;
    s.normal = behind.normal;
    s.angle = 6.28f * r.Next();
    s.size = (1.0f - 0.15f * behind.distance) * (0.4f * r.Next() + 0.8f) * (head ? 0.75f : 0.5f);
    s.fade = 0.6f;
  } else {
    const float r1 = r.Next(), r2 = r.Next();
    s.kind = 0;
    s.position = {h.x + (r2 + 0.8f) * d.x, f + 0.004f, h.z + (r1 + 0.8f) * d.z};
    s.normal = {0.0f, 1.0f, 0.0f};
    s.angle = 6.28f * r.Next();
    s.size = (0.25f * r.Next() + 0.3f) * k;
    s.fade = 0.5f;
  }
  s.variant = static_cast<std::int32_t>(3.0f * r.Next()) % 3;
  stains.push_back(s);
}

// The amount factor of a hit of `amount`: amount / 35 within 0.3 .. 1.8.
inline float PlainBloodFactor(float amount) {
  return amount / 35.0f > 1.8f ? 1.8f : std::max(amount / 35.0f, 0.3f);
}

// Whether the code's bits from `first` on and marks from `firstMark` on are
// the plain lists, each value within `tolerance`.
template <typename Bit, typename Mark>
bool SameBlood(const std::vector<PlainBit>& plain, const std::vector<PlainStain>& stains, const std::vector<Bit>& bits,
               const std::vector<Mark>& marks, float tolerance = 1e-5f) {
  const auto near = [tolerance](const glm::vec3& a, const glm::vec3& b) {
    return glm::length(a - b) <= tolerance * (1.0f + glm::length(b));
  };
  if (plain.size() != bits.size() || stains.size() != marks.size()) return false;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    const PlainBit& p = plain[i];
    const Bit& b = bits[i];
    if (p.kind != b.kind || !near(p.position, b.position) || !near(p.velocity, b.velocity) ||
        !near(p.spin, b.spin) || std::abs(p.floor - b.floor) > tolerance * (1.0f + std::abs(b.floor)) ||
        std::abs(p.lifetime - b.lifetime) > tolerance || std::abs(p.size - b.size) > tolerance * (1.0f + b.size))
      return false;
  }
  for (std::size_t i = 0; i < stains.size(); ++i) {
    const PlainStain& s = stains[i];
    const Mark& m = marks[i];
    if (s.kind != m.kind || !near(s.position, m.position) || !near(s.normal, m.normal) ||
        std::abs(s.angle - m.angle) > tolerance * 10.0f || std::abs(s.size - m.size) > tolerance ||
        s.variant != m.variant)
      return false;
  }
  return true;
}

}  // namespace hv::bench
