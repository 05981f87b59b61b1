// The vertex fits of the survival player's model: the first-person arms
// (sleeves narrowed toward the wrist, cuffs shortened off the hands) and the
// body seen in mirrors and from outside (hands and head pulled in, the
// sleeves folded, the neck lowered, shirt and hood kept inside the jacket and
// blended onto its skin weights near it).
#include "game/survival/draws/night_arm_models.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

#include <xmmintrin.h>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

#include "game/survival/survival_arms.h"

namespace hv::game {
namespace {

float Clamp01(float c) { return std::min(1.0f, std::max(0.0f, c)); }
// Smoothstep of c clamped to [0, 1].
float Smooth(float c) {
  c = Clamp01(c);
  return c * c * (3.0f - 2.0f * c);
}

// The parameter of p along a -> b (not clamped).
float AlongSegment(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b) {
  const glm::vec3 ab = b - a;
  return glm::dot(p - a, ab) / std::max(1e-6f, glm::dot(ab, ab));
}

float SegmentDistance(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b) {
  const float t = Clamp01(AlongSegment(p, a, b));
  return glm::length(p - (a + t * (b - a)));
}

float ChainDistance(const ArmChain& chain, const glm::vec3& p) {
  return std::min(SegmentDistance(p, chain.shoulder, chain.elbow), SegmentDistance(p, chain.elbow, chain.hand));
}

// Moves p along q -> p so that its distance from q becomes `distance`.
void SetDistance(glm::vec3& p, const glm::vec3& q, float current, float distance) {
  p = q + (p - q) * (distance / current);
}

// ---- the body fit's radius: the distance from the line x = 0, z = 0.01

constexpr float kAxisZ = 0.01f;

float BodyRadius(const glm::vec3& p) { return glm::length(glm::vec2(p.x, p.z - kAxisZ)); }

void ScaleRadius(glm::vec3& p, float s) {
  p.x *= s;
  p.z = (p.z - kAxisZ) * s + kAxisZ;
}

// Keeps p's radius `margin` inside the nearest-radius point of `points` at
// the same height (within 0.02) and bearing (cosine above 0.985).
void ClampRadius(glm::vec3& p, std::span<const glm::vec3> points, float margin) {
  const float r = BodyRadius(p);
  if (r < 0.05f || points.empty()) return;
  const glm::vec2 dir = glm::vec2(p.x, p.z - kAxisZ) / r;
  float nearest = 0.0f;
  bool found = false;
  for (const glm::vec3& q : points) {
    if (std::abs(q.y - p.y) > 0.02f) continue;
    const glm::vec2 flat(q.x, q.z - kAxisZ);
    const float l = glm::length(flat);
    if (l <= 0.05f || glm::dot(dir, flat / l) <= 0.985f) continue;
    if (!found || l < nearest) nearest = l;
    found = true;
  }
  if (!found) return;
  const float limit = nearest - margin;
  if (r > limit) ScaleRadius(p, limit / r);
}

// The shoulder line the hands, the head and the sleeves turn about.
constexpr float kPivotY = 0.402f;
constexpr float kPivotZ = -0.031f;

// Turns (y, z) of the vector about the x axis by the angle of cosine c and
// sine s.
template <typename V>
void TurnYZ(V& v, float c, float s) {
  const float y = v.y * c - v.z * s;
  const float z = v.y * s + v.z * c;
  v.y = y;
  v.z = z;
}

// The jacket's and its zip's fold at the shoulders: within ±t of the
// direction `heading` (degrees) the angle about the pivot line folds onto it
// and the rest spreads over the circle.
void FoldSleeve(Vertex& vertex) {
  constexpr float kPi = std::numbers::pi_v<float>;
  const float ax = std::abs(vertex.position.x);
  const float m = std::min(0.755f, ax);
  float heading = 0.0f, start = 0.0f, rate = 0.0f;
  if (vertex.position.x > 0.0f) {
    heading = -53.5f, start = 0.667f, rate = 5.67232f;
  } else {
    heading = std::max(m - 0.67f, 0.0f) * 84.0f - 29.5f, start = 0.617f, rate = 5.934119f;
  }
  const float t = std::max(m - start, 0.0f) * rate * 1.1f;
  if (t <= 0.0f) return;
  const float dy = vertex.position.y - kPivotY;
  const float dz = vertex.position.z - kPivotZ;
  const float u = std::remainder(std::atan2(dz, dy) - heading * kPi / 180.0f, 2.0f * kPi);
  const float q = std::abs(u) < t ? 0.04f * u : std::copysign((std::abs(u) - t) * kPi / (kPi - t), u);
  const float turn = q - u;
  const float c = std::cos(turn), s = std::sin(turn);
  vertex.position.y = kPivotY + dy * c - dz * s;
  vertex.position.z = kPivotZ + dy * s + dz * c;
  TurnYZ(vertex.normal, c, s);
  TurnYZ(vertex.tangent, c, s);
}

// The shirt's or hood's skin weights blended toward a jacket point's by w:
// the four heaviest bones of the mix (ties: the lower bone), renormalised to
// 255.
void BlendWeights(Vertex& vertex, const HoodJacketPoint& jacket, float w) {
  std::array<float, 256> mix{};
  for (int i = 0; i < 4; ++i) {
    mix[vertex.boneIndices[i]] += static_cast<float>(vertex.boneWeights[i]) * (1.0f - w);
    mix[jacket.bones[i]] += static_cast<float>(jacket.weights[i]) * w;
  }
  std::array<int, 4> bones{};
  std::array<float, 4> values{};
  float sum = 0.0f;
  for (int k = 0; k < 4; ++k) {
    int best = 0;
    for (int b = 1; b < 256; ++b)
      if (mix[b] > mix[best]) best = b;
    bones[k] = best;
    values[k] = mix[best];
    sum += mix[best];
    mix[best] = -1.0f;  // taken
  }
  // No weight at all (a vertex weighted to nothing): nothing to renormalise.
  if (!(sum > 0.0f)) return;
  std::array<int, 4> k{};
  for (int i = 0; i < 4; ++i) k[i] = static_cast<int>(std::trunc(values[i] * 255.0f / sum + 0.5f));
  std::array<int, 4> out{};
  out[0] = std::clamp(k[0], 0, 255);
  int rest = 255 - out[0];
  out[1] = std::min(rest, std::max(k[1], 0));
  rest -= out[1];
  out[2] = std::min(rest, std::max(k[2], 0));
  rest -= out[2];
  out[3] = std::max(rest, 0);
  for (int i = 0; i < 4; ++i) {
    vertex.boneIndices[i] = static_cast<std::uint8_t>(bones[i]);
    vertex.boneWeights[i] = static_cast<std::uint8_t>(out[i]);
  }
}

// The sector (0 to kSleeveSectors - 1, or kSleeveSectors for the first
// again) of the angle of (x, y) about the axis, as floor((atan2(y, x) + pi)
// / 2pi x sectors) gives it. The sectors' edges lie on the axes, the
// diagonals and the lines at pi/8 from the axes, so the signs of x and y,
// which of them is larger and the smaller's ratio to tan(pi/8) of the
// larger tell the sector without atan2; a point within 1e-4 (relative) of
// an edge, or at the centre, takes the exact form.
int SleeveSector(float x, float y) {
  constexpr float kPi = std::numbers::pi_v<float>;
  constexpr float kTanEighth = 0.41421356f;  // tan(pi/8)
  constexpr float kEdge = 1e-4f;
  const float ax = std::abs(x), ay = std::abs(y);
  const float big = std::max(ax, ay), small = std::min(ax, ay);
  const float split = small - kTanEighth * big;
  const float margin = kEdge * big;
  // One jump, for the rare edge; the sector from the comparisons' bits.
  // Bitwise on purpose: all four tests, no branch between them.
  const int clear = static_cast<int>(big > 0.0f) & static_cast<int>(small > margin) &
                    static_cast<int>(std::abs(ax - ay) > margin) & static_cast<int>(std::abs(split) > margin);
  if (clear) {
    const int sub = split > 0.0f;         // past pi/8 from the nearer axis
    const int m = sub ^ (3 * (ay > ax));  // eighths of a turn from +x in the quadrant
    const int n = m ^ (7 * (x < 0.0f));   // from +x in the upper half
    const int below = y < 0.0f;
    return (n ^ (7 * below)) | (8 * (1 - below));
  }
  return static_cast<int>(std::floor((std::atan2(y, x) + kPi) / (2.0f * kPi) * kSleeveSectors));
}

// The four segments' parameters along their axes and clamped distances from
// p, one segment a lane, with the scalar form's operations in its order
// (glm's dot products and lengths, no fused multiply-adds), so each lane is
// bit-identical to
//   t = dot(p - origin, axis) / max(dot(axis, axis), 1e-6)
//   d = length(p - (origin + clamp(t, 0, 1) * axis)).
struct SegmentReach {
  alignas(16) std::array<float, 4> t;
  alignas(16) std::array<float, 4> d;
};
SegmentReach ReachSegments(const std::array<SleeveSegment, 4>& segments, const glm::vec3& p) {
  const auto lanes = [&](auto member) {
    return _mm_setr_ps(member(segments[0]), member(segments[1]), member(segments[2]), member(segments[3]));
  };
  const __m128 ox = lanes([](const SleeveSegment& s) { return s.origin.x; });
  const __m128 oy = lanes([](const SleeveSegment& s) { return s.origin.y; });
  const __m128 oz = lanes([](const SleeveSegment& s) { return s.origin.z; });
  const __m128 ax = lanes([](const SleeveSegment& s) { return s.axis.x; });
  const __m128 ay = lanes([](const SleeveSegment& s) { return s.axis.y; });
  const __m128 az = lanes([](const SleeveSegment& s) { return s.axis.z; });
  const __m128 px = _mm_set1_ps(p.x), py = _mm_set1_ps(p.y), pz = _mm_set1_ps(p.z);
  const __m128 dx = _mm_sub_ps(px, ox), dy = _mm_sub_ps(py, oy), dz = _mm_sub_ps(pz, oz);
  const __m128 along = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, ax), _mm_mul_ps(dy, ay)), _mm_mul_ps(dz, az));
  const __m128 square = _mm_add_ps(_mm_add_ps(_mm_mul_ps(ax, ax), _mm_mul_ps(ay, ay)), _mm_mul_ps(az, az));
  // max(square, 1e-6) as std::max gives it: a NaN square stays NaN.
  const __m128 t = _mm_div_ps(along, _mm_max_ps(_mm_set1_ps(1e-6f), square));
  const __m128 c = _mm_min_ps(_mm_max_ps(t, _mm_setzero_ps()), _mm_set1_ps(1.0f));
  const __m128 ex = _mm_sub_ps(px, _mm_add_ps(ox, _mm_mul_ps(c, ax)));
  const __m128 ey = _mm_sub_ps(py, _mm_add_ps(oy, _mm_mul_ps(c, ay)));
  const __m128 ez = _mm_sub_ps(pz, _mm_add_ps(oz, _mm_mul_ps(c, az)));
  SegmentReach out;
  _mm_store_ps(out.t.data(), t);
  _mm_store_ps(out.d.data(), _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(ex, ex), _mm_mul_ps(ey, ey)), _mm_mul_ps(ez, ez))));
  return out;
}

bool NoBodyFit() {
  static const bool off = std::getenv("HV_BODY_NOFIT") != nullptr;
  return off;
}

}  // namespace

void PullSkinIntoSleeves(const SleeveProfile& sleeves, Vertex& vertex, const FmdlMaterial& material) {
  if (material.baseTexture.find("plr_hdam0") == std::string::npos) return;
  const glm::vec3 p = vertex.position;

  // The nearest sleeve by its axis segment; on a tie the earlier one. Its
  // unclamped parameter is kept for the cell's row. Picked by selects, not
  // jumps: which segment is nearest changes from vertex to vertex.
  const SegmentReach reach = ReachSegments(sleeves.segments, p);
  std::size_t nearest = 0;
  float best = reach.d[0], along = reach.t[0];
  for (std::size_t i = 1; i < reach.d.size(); ++i) {
    const bool nearer = reach.d[i] < best;
    best = nearer ? reach.d[i] : best;
    along = nearer ? reach.t[i] : along;
    nearest = nearer ? i : nearest;
  }
  if (!(best <= 0.1f)) return;
  const SleeveSegment& s = sleeves.segments[nearest];

  const float t = along;
  const glm::vec3 onAxis = s.origin + t * s.axis;
  const glm::vec3 q = p - onAxis;
  const float l = glm::length(q);
  // The forearms' pull fades out over the cuff, so the wrist stays whole.
  const float w = s.segment == 1 ? 1.0f - Smooth((t - 0.85f) / 0.1f) : 1.0f;
  // The row, floor((t + 0.3) / 0.05), runs from 0 to 35. A vertex off the
  // rows, at the end of a forearm's fade, on the axis or nearer it than
  // 3 cm (no pull goes nearer) stays.
  const float rowAt = (t + 0.3f) / 0.05f;
  if ((l <= 0.03f) | (w <= 0.0f) | !(rowAt >= 0.0f) | !(rowAt < static_cast<float>(kSleeveSlices))) return;

  const int column = SleeveSector(glm::dot(q, s.u), glm::dot(q, s.w));
  const int k = static_cast<int>(rowAt);
  const std::size_t left = static_cast<std::size_t>((column - 1) & (kSleeveSectors - 1));
  const std::size_t middle = static_cast<std::size_t>(column & (kSleeveSectors - 1));
  const std::size_t right = static_cast<std::size_t>((column + 1) & (kSleeveSectors - 1));
  // The row's cells and its neighbours' (rows 0 and 35 have one neighbour).
  const auto& lower = s.radius[static_cast<std::size_t>(std::max(k - 1, 0))];
  const auto& here = s.radius[static_cast<std::size_t>(k)];
  const auto& upper = s.radius[static_cast<std::size_t>(std::min(k + 1, kSleeveSlices - 1))];
  float r = kNoSleeve;
  for (const auto* cells : {&lower, &here, &upper}) {
    r = std::min(r, (*cells)[left]);
    r = std::min(r, (*cells)[middle]);
    r = std::min(r, (*cells)[right]);
  }
  if (r > 1.0f) return;
  // 9 mm inside the sleeve's inner surface, never nearer the axis than 3 cm.
  const float inside = std::max(r - 0.009f, 0.03f);
  if (inside >= l) return;
  vertex.position = onAxis + q * ((l + (inside - l) * w) / l);
}

void FitArmVertex(const ArmFitData& fit, Vertex& vertex, const FmdlMaterial& material) {
  PullSkinIntoSleeves(fit.sleeves, vertex, material);
  glm::vec3 p = vertex.position;

  // The sleeve shrink on the nearest valid chain.
  const ArmChain* chain = nullptr;
  float nearest = 0.0f;
  for (const ArmChain& c : fit.chains) {
    if (!c.valid) continue;
    const float d = ChainDistance(c, p);
    if (chain == nullptr || d < nearest) chain = &c, nearest = d;
  }
  if (chain != nullptr) {
    const glm::vec3& a = chain->shoulder;
    const glm::vec3& e = chain->elbow;
    const glm::vec3& h = chain->hand;
    const float t = AlongSegment(p, e, h);
    if (t >= 0.0f && t < 1.12f) {
      // The forearm to 80 % of its excess over 28 mm, 45 % near the wrist,
      // back to whole at 1.12.
      const glm::vec3 q = e + t * (h - e);
      const float d = glm::length(p - q);
      if (d > 0.028f) {
        const float sa = Smooth((t - 0.6f) / 0.35f);
        const float sb = Smooth((t - 1.0f) / 0.12f);
        const float f = (1.0f - sb) * (0.8f - 0.35f * sa) + sb;
        SetDistance(p, q, d, 0.028f + (d - 0.028f) * f);
      }
    } else {
      const float tu = AlongSegment(p, a, e);
      if (tu >= 0.1f && tu <= 1.0f) {
        const glm::vec3 q = a + tu * (e - a);
        const float d = glm::length(p - q);
        if (d > 0.04f) SetDistance(p, q, d, 0.04f + (d - 0.04f) * 0.82f);
      }
    }
  }

  // Cuffs end at 84 % (jacket) or 89 % (other cloth) of the forearm; the
  // hands keep their shape.
  if (!IsHandTexture(material)) {
    const float limit = IsJacketTexture(material) ? 0.84f : 0.89f;
    for (const ArmChain& c : fit.chains) {
      if (!c.valid) continue;
      const glm::vec3 forearm = c.hand - c.elbow;
      const float t = AlongSegment(p, c.elbow, c.hand);
      if (t > limit && t < 1.2f && glm::length(p - (c.elbow + t * forearm)) < 0.1f) p -= forearm * (t - limit);
    }
  }
  vertex.position = p;
}

void NightArmModels::FitBodyVertex(Vertex& vertex, const FmdlMaterial& material) const {
  if (NoBodyFit()) return;
  enum class Kind { kOther, kShirt, kHood, kJacket };
  Kind kind = Kind::kOther;
  glm::vec3& p = vertex.position;
  const std::string& name = material.name;
  const bool hdam = name == "fabric_no_glossy_hdam_new";
  const bool jacket = name == "fabric_hi_glossy_jaket";
  const bool zip = name == "alminium_a";

  if (name == "new_hand") {
    const float ax = std::abs(p.x);
    if (ax < 0.74f) {
      const float k = 0.4f * Clamp01((0.74f - ax) / 0.05f);
      p.y += k * (kPivotY - p.y);
      p.z += k * (kPivotZ - p.z);
      return;
    }
  } else if (name == "skin_white_male1") {
    if (p.y < 0.455f) {
      const float k = 0.3f * Clamp01((0.455f - p.y) / 0.02f);
      p.x -= k * p.x;
      p.z += k * (-0.015f - p.z);
      return;
    }
  } else if (name == "fabric_low_glossy5") {
    if (p.y < -0.08f) ClampRadius(p, hoodPoints, 0.006f);
    kind = Kind::kShirt;
  } else if (name == "fabric_no_glossy_hood_new") {
    kind = Kind::kHood;
  } else if (hdam || jacket || zip) {
    const float ax = std::abs(p.x);
    if (hdam && ax > 0.44f && ax < 0.755f) {
      const float g0 = Clamp01((ax - 0.44f) / 0.04f);
      const float g1 = 1.0f - Clamp01((ax - 0.74f) / 0.015f);
      const float s = 1.0f - 0.2f * g0 * g1;
      p.y = kPivotY + (p.y - kPivotY) * s;
      p.z = kPivotZ + (p.z - kPivotZ) * s;
    }
    if (ax > 0.6f) {
      if (hdam) return;
      FoldSleeve(vertex);
      if (zip) return;
    }
    kind = hdam ? Kind::kHood : jacket ? Kind::kJacket : Kind::kOther;
  }

  if (name == "fabric_no_glossy" && p.y > -0.18f) ClampRadius(p, hoodShirtPoints, 0.012f);
  if (kind == Kind::kOther) return;

  // The back of the neck is lowered.
  if (p.y > 0.44f)
    p.y -= 0.55f * (p.y - 0.44f) * Smooth((0.16f - std::abs(p.x)) / 0.06f) * Smooth((-0.065f - p.z) / 0.02f);

  if (kind == Kind::kJacket) {
    const float r = BodyRadius(p);
    if (p.y < -0.03f && r > 0.05f) ScaleRadius(p, (r + 0.012f * Smooth((-0.03f - p.y) / 0.05f)) / r);
    return;
  }

  // Shirt and hood: blended toward the nearest jacket point of the hood.
  if (p.y > 0.34f) return;
  const HoodJacketPoint* nearest = nullptr;
  float best = 0.0025f;
  for (const HoodJacketPoint& q : hoodJacketPoints) {
    const glm::vec3 d = q.position - p;
    const float d2 = glm::dot(d, d);
    if (d2 < best) best = d2, nearest = &q;
  }
  if (nearest == nullptr) return;
  const float distance = std::sqrt(best);
  const bool shirt = kind == Kind::kShirt;
  const float near = Smooth((0.34f - p.y) / 0.06f) * Smooth((0.05f - distance) / 0.03f);
  const float w = Smooth((p.y + (shirt ? 0.16f : 0.15f)) / 0.06f) * near;
  BlendWeights(vertex, *nearest, w);
  const float r = BodyRadius(p);
  if (r >= 0.05f) {
    const float e = shirt ? 0.145f : 0.09f;
    const float f = shirt ? 0.03f : 0.04f;
    ScaleRadius(p, (r - 0.012f * near * Smooth((p.y + e) / f)) / r);
  }
}

}  // namespace hv::game
