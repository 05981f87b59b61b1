/*
 * Selects and reshapes vertices of two skinned models so that the arm side of one fits into an
 * opened body side of the other. The filters choose vertices by dominant bone and position, and
 * the edits then move, re-skin or retexture those that stay. SeamValue and OpenedRegionValue give
 * both sides a common measure of the opening, positive inside it, and expect points in Nerith's
 * frame; creature points go through ToNerithFrame first. The density functions sum texture and
 * surface area over the regions concerned.
 */
#include "game/extras/arm_geometry.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include <glm/geometric.hpp>

namespace hv::game::arm {
namespace {

bool StartsWith(std::string_view name, std::string_view prefix) {
  return name.size() >= prefix.size() && name.compare(0, prefix.size(), prefix) == 0;
}

template <std::size_t N>
bool AnyPrefix(std::string_view name, const std::array<std::string_view, N>& prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return StartsWith(name, p); });
}

constexpr std::array<std::string_view, 9> kLeftArm = {"LUARM", "LFARM", "LHAND", "LHMRS", "LUARL",
                                                      "LELBW", "LFARL", "LTNB",  "LTOW"};
constexpr std::array<std::string_view, 3> kUpperArm = {"LUARM", "LHMRS", "LUARL"};
constexpr std::array<std::string_view, 4> kForearm = {"LFARM", "LELBW", "LFARL", "LTNB"};
constexpr std::array<std::string_view, 5> kHead = {"NECK", "HEAD", "EYE", "FACE", "MOUTH"};
constexpr std::array<std::string_view, 19> kLegOrHead = {
    "LTHIGH", "RTHIGH", "LLEG", "RLEG", "LFOOT", "RFOOT", "LTOE", "RTOE", "LBUD", "RBUD",
    "LMRF",   "RMRF",   "LPTL", "RPTL", "NECK",  "HEAD",  "EYE",  "FACE", "MOUTH"};
// The left-side exceptions to kLegOrHead: CreatureSideFilter keeps vertices of these bones when
// they lie high enough.
constexpr std::array<std::string_view, 4> kHip = {"LTHIGH", "LBUD", "LMRF", "LPTL"};

}  // namespace

float Clamp01(float t) { return std::clamp(t, 0.0f, 1.0f); }

// Eases from 0 to 1 with no slope at either end, so blends built on it show no crease. An input of
// 0.25 gives 0.15625, and 0.5 gives 0.5.
float Smooth(float t) {
  const float c = Clamp01(t);
  return c * c * (3.0f - 2.0f * c);
}

// Drops everything up to the second underscore: "a_b_LUARM_x" becomes "LUARM_x". A name with fewer
// than two underscores is returned whole. The bone tests below match prefixes, so they need this
// short form.
std::string_view ShortBoneName(std::string_view name) {
  const std::size_t first = name.find('_');
  if (first == std::string_view::npos) return name;
  const std::size_t second = name.find('_', first + 1);
  if (second == std::string_view::npos) return name;
  return name.substr(second + 1);
}

std::vector<std::string> ShortBoneNames(std::span<const std::string> names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const std::string& n : names) out.emplace_back(ShortBoneName(n));
  return out;
}

std::uint8_t DominantBone(const Vertex& v) {
  int best = 0;
  for (int i = 1; i < 4; ++i) {
    // The strict comparison leaves a tie with the earlier slot.
    if (v.boneWeights[i] > v.boneWeights[best]) best = i;
  }
  return v.boneIndices[best];
}

std::string_view DominantShortName(const Vertex& v, std::span<const std::string> shortNames) {
  const std::uint8_t b = DominantBone(v);
  // A bone index beyond the name list yields an empty name, which matches no prefix and so counts
  // as neither arm, leg, head nor right side.
  return b < shortNames.size() ? std::string_view(shortNames[b]) : std::string_view();
}

bool IsLeftArmBone(std::string_view n) {
  // The digit is required because "LF" alone would also take in LFOOT, which belongs to the legs.
  if (n.size() >= 3 && n[0] == 'L' && n[1] == 'F' && n[2] >= '0' && n[2] <= '9') return true;
  return AnyPrefix(n, kLeftArm);
}
bool IsUpperArmBone(std::string_view n) { return AnyPrefix(n, kUpperArm); }
bool IsHeadBone(std::string_view n) { return AnyPrefix(n, kHead); }
bool IsLegOrHeadBone(std::string_view n) { return AnyPrefix(n, kLegOrHead); }
bool IsHipException(std::string_view n) { return AnyPrefix(n, kHip); }
bool IsRightSideBone(std::string_view n) { return StartsWith(n, "R"); }

int ArmSegment(std::string_view n) {
  if (IsUpperArmBone(n)) return 1;
  if (AnyPrefix(n, kForearm)) return 2;
  // Everything that is neither upper arm nor forearm lands here, including bones outside the arm,
  // so callers should pass arm bones only.
  return 3;
}

glm::vec3 ToNerithFrame(glm::vec3 p, float s) {
  // The sideways shift grows with height and stops at y = 0.374; below y = 0 there is none. At y =
  // 0.187 and scale 1, x moves by 0.0655 and z by 0.0075. The height is measured before scaling.
  const float b = Clamp01(p.y / 0.374f);
  return {(p.x - 0.131f * b) * s, p.y * s, (p.z - 0.015f * b) * s};
}

// Signed measure of the seam: positive only where all three bounds hold, zero on the edge. The
// sines make the border ragged, and b shifts it gradually as z runs from -0.02 to 0.04.
float SeamValue(glm::vec3 p) {
  const float a = Clamp01((p.z + 0.02f) / 0.06f);
  const float b = Smooth(a);
  const float c = 1.7f * (1.0f - b);
  const float e = std::sin(17.0f * p.y + 1.0f + c);
  const float f = std::sin(43.0f * p.y + 2.0f + c);
  const float g = std::sin(97.0f * p.y);
  const float r = Smooth((0.2f - p.x) / 0.16f);
  const float t = 0.13f - 0.03f * b;
  const float u = std::sin(55.0f * p.x + 9.0f * p.z);
  const float w = std::sin(131.0f * p.x);
  // The three waves add up to at most 0.075 either way. With b = 0 the edge therefore stays
  // between x = -0.005 and 0.145.
  const float edgeX = p.x - (0.07f - 0.035f * b + 0.045f * e + 0.02f * f + 0.01f * g);
  const float edgeY = p.y - (0.02f - 0.08f * b + r * t + 0.025f * u + 0.012f * w);
  return std::min({0.47f - p.y, edgeX, edgeY});
}

float OpenedRegionValue(glm::vec3 p) {
  const float arm =
      std::min(p.y - 0.38f, p.x - (0.125f + 0.012f * std::sin(70.0f * p.z + 0.5f) + 0.008f * std::sin(110.0f * p.y)));
  // The larger value joins the two regions: a point is inside when it lies within the seam or on
  // the arm beyond the wavy line near x = 0.125.
  return std::max(SeamValue(p), arm);
}

void ForEachTriangle(const FmdlModel& model, const TriangleVisitor& visit) {
  const std::uint64_t vertexCount = model.vertices.size();
  for (const SubMesh& sm : model.submeshes) {
    // k is the last corner of each triangle, so leftover indices are ignored: 7 indices give the
    // triangles ending at 2 and 5.
    for (std::uint64_t k = 2; k < sm.indexCount; k += 3) {
      // Sums are made in 64 bits so that large offsets cannot wrap round and pass the range tests.
      // An index position past the end stops the submesh, as later ones lie further out still; a
      // bad vertex skips just its own triangle.
      const std::uint64_t at = std::uint64_t{sm.firstIndex} + k;
      if (at >= model.indices.size()) break;
      const std::uint64_t a = std::uint64_t{sm.baseVertex} + model.indices[at - 2];
      const std::uint64_t b = std::uint64_t{sm.baseVertex} + model.indices[at - 1];
      const std::uint64_t c = std::uint64_t{sm.baseVertex} + model.indices[at];
      if (a >= vertexCount || b >= vertexCount || c >= vertexCount) continue;
      visit(sm, model.vertices[a], model.vertices[b], model.vertices[c]);
    }
  }
}

// Stores the second material in fields the vertex already has: the index as a float in color.x,
// the blend in color.w. A float holds whole numbers exactly up to 16777216, so the index survives
// the way back.
void SetSecondMaterial(Vertex& v, std::uint32_t material, glm::vec2 uv, float blend) {
  v.color.x = static_cast<float>(material);
  v.uv2 = uv;
  v.color.w = blend;
}
std::uint32_t SecondMaterialIndex(const Vertex& v) { return static_cast<std::uint32_t>(v.color.x); }
glm::vec2 SecondUv(const Vertex& v) { return v.uv2; }
float SecondBlend(const Vertex& v) { return v.color.w; }

bool CreatureSideFilter::operator()(const Vertex& v) const {
  const std::string_view n = DominantShortName(v, shortNames);
  // The cut plane leans outward with height: x must exceed -0.06 at y = 0, 0.0055 at y = 0.187 and
  // 0.071 from y = 0.374 up.
  const float t = -0.06f + 0.131f * Clamp01(v.position.y / 0.374f);
  if (!(v.position.x > t)) return false;
  if (!(v.position.y > -0.3f)) return false;
  if (!IsLeftArmBone(n) && !(v.position.y < 0.9f)) return false;
  // Leg and head bones are dropped, except for the hip exceptions above y = -0.25, which keep the
  // flank next to the opening.
  if (IsLegOrHeadBone(n) && !(IsHipException(n) && v.position.y > -0.25f)) return false;
  return !IsRightSideBone(n);
}

// Reduces the 256 summed bone weights to the four largest, as bytes that add up to exactly 255.
// Zero entries never get a slot, so with all sums at zero the vertex hangs on bone 0 with weight
// 255.
void PickWeights(const std::array<float, 256>& acc, Vertex& v) {
  std::array<float, 4> value{};
  std::array<int, 4> bone{};
  for (int i = 0; i < 256; ++i) {
    int smallest = 0;
    for (int k = 1; k < 4; ++k) {
      // Of equal kept values the later slot goes first, so the lower index stays.
      if (value[k] <= value[smallest]) smallest = k;
    }
    if (acc[i] > value[smallest]) {
      value[smallest] = acc[i];
      bone[smallest] = i;
    }
  }
  // Largest first; of equal values the lower bone index first.
  std::array<int, 4> order = {0, 1, 2, 3};
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    if (value[a] != value[b]) return value[a] > value[b];
    return bone[a] < bone[b];
  });
  const float sum = value[0] + value[1] + value[2] + value[3];
  std::array<std::uint8_t, 4> weights = {255, 0, 0, 0};
  if (sum > 0.0f) {
    int rest = 0;
    for (int k = 1; k < 4; ++k) {
      // Rounds down and leaves the remainder to the strongest bone. Sums of 2, 1, 1 and 0 give 63,
      // 63 and 0 here, and the first weight becomes 129.
      weights[k] = static_cast<std::uint8_t>(std::trunc(value[order[k]] * 255.0f / sum));
      rest += weights[k];
    }
    weights[0] = static_cast<std::uint8_t>(255 - rest);
  }
  for (int k = 0; k < 4; ++k) {
    v.boneIndices[k] = static_cast<std::uint8_t>(bone[order[k]]);
    v.boneWeights[k] = weights[k];
  }
}

// Moves a kept vertex into Nerith's frame, joins it to the torso surface and blends its skinning
// with that of the nearest torso points. e is the share of its own bones: 0 at the shoulder, 1
// further out on the arm.
void CreatureSideEdit::operator()(Vertex& v) const {
  const bool armVertex = IsLeftArmBone(DominantShortName(v, shortNames));
  glm::vec3 p = ToNerithFrame(v.position, torsoScale);
  float e = 0.0f;
  if (armVertex) {
    p += shoulderOffset;
    // At 0.1 past the shoulder in x, e is 0.5; from 0.2 on it is 1 and the vertex keeps its own
    // weights untouched.
    e = Smooth((p.x - nerithShoulder.x) / 0.2f);
    v.position = p;
    if (e >= 1.0f) return;
  } else {
    const float d = glm::length(p - creatureShoulder);
    // Body vertices follow the shoulder only near it: the full offset within 0.08, half at 0.15,
    // none from 0.22. Their e stays 0, so they take all their weights from the torso.
    p += (1.0f - Smooth((d - 0.08f) / 0.14f)) * shoulderOffset;
    v.position = p;
  }

  // The six nearest torso points, nearest first; a point enters only when
  // strictly nearer than the sixth kept.
  constexpr std::size_t kNear = 6;
  std::array<std::size_t, kNear> near{};
  std::array<float, kNear> nearD2{};
  std::size_t count = 0;
  for (std::size_t i = 0; i < torsoPoints.size(); ++i) {
    const glm::vec3 delta = torsoPoints[i].position - p;
    const float d2 = glm::dot(delta, delta);
    if (count == kNear && !(d2 < nearD2[kNear - 1])) continue;
    std::size_t at = count < kNear ? count : kNear - 1;
    while (at > 0 && d2 < nearD2[at - 1]) {
      if (at < kNear) {
        near[at] = near[at - 1];
        nearD2[at] = nearD2[at - 1];
      }
      --at;
    }
    near[at] = i;
    nearD2[at] = d2;
    if (count < kNear) ++count;
  }
  // Without torso points the vertex keeps the position found so far and its own weights.
  if (count == 0) return;

  const TorsoPoint& q = torsoPoints[near[0]];
  // sd is the depth below the nearest point's surface, positive underneath. With a unit normal and
  // e = 0, a vertex at depth 0.03 moves out by 0.018 and ends 0.012 deep. Outside the seam, one
  // that lies too high is pulled in to the same depth.
  const float sd = glm::dot(q.normal, q.position - p);
  if (SeamValue(p) < 0.0f || sd > 0.012f) {
    p += (1.0f - e) * (sd - 0.012f) * q.normal;
    v.position = p;
  }

  std::array<float, kNear> w{};
  float total = 0.0f;
  for (std::size_t k = 0; k < count; ++k) {
    // Uses the distances from before the push above. The floor of 0.004 avoids a division by zero
    // and keeps a coinciding point from drowning out the others completely.
    const float d = std::max(std::sqrt(nearD2[k]), 0.004f);
    w[k] = 1.0f / (d * d);
    total += w[k];
  }
  std::array<float, 256> acc{};
  for (std::size_t k = 0; k < count; ++k) {
    const TorsoPoint& t = torsoPoints[near[k]];
    for (int s = 0; s < 4; ++s) {
      // Torso bone indices are shifted by creatureBones so they do not collide with the vertex's
      // own. A slot of 256 or more has no entry and is left out; PickWeights scales by the sum
      // that remains.
      const std::uint32_t slot = creatureBones + t.bones[s];
      if (slot < acc.size()) acc[slot] += (w[k] / total) * (1.0f - e) * static_cast<float>(t.weights[s]);
    }
  }
  for (int s = 0; s < 4; ++s) acc[v.boneIndices[s]] += e * static_cast<float>(v.boneWeights[s]);
  PickWeights(acc, v);
}

std::uint64_t VertexKey(const Vertex& v) {
  const std::array<float, 5> words = {v.position.x, v.position.y, v.position.z, v.uv0.x, v.uv0.y};
  std::uint64_t h = 0x14650fb0739d0383ull;
  for (float f : words) {
    h = (h ^ std::bit_cast<std::uint32_t>(f)) * 0x100000001b3ull;
  }
  return h;
}

bool OpenedSideFilter::operator()(const Vertex& v) const {
  const std::string_view n = DominantShortName(v, shortNames);
  // Keeps everything but the left arm, plus the stump of the upper arm short of upperArmLimit.
  return !IsLeftArmBone(n) || (IsUpperArmBone(n) && v.position.x < upperArmLimit);
}

void OpenedSideEdit::operator()(Vertex& v) const {
  float r = 1.0f;
  // The lookup comes before any change of position, since the position is part of the key. A
  // vertex without an entry uses the ratio 1.
  if (ratios) {
    if (const auto it = ratios->find(VertexKey(v)); it != ratios->end()) r = it->second;
  }
  SetSecondMaterial(v, creatureMaterial, {r * v.uv0.x / 0.46f, r * v.uv0.y / 0.48f}, 1.0f);
  const bool legOrHead = IsLegOrHeadBone(DominantShortName(v, shortNames));
  float h = SeamValue(v.position);
  if (!legOrHead && h > 0.0f) {
    const float len = glm::length(v.normal);
    // A vertex inside the seam sinks 0.025 below its surface and is marked with blend -1, a value
    // the clamped blend below cannot produce.
    if (len > 0.0f) v.position -= 0.025f * (v.normal / len);  // a zero normal gives no direction
    v.color.w = -1.0f;
    return;
  }
  if (!legOrHead) h = OpenedRegionValue(v.position);
  // The blend rises with the distance from the opening: 0 at its edge, 0.5 at h = -0.045 and 1
  // from -0.09 outward. Legs and head measure from the seam alone, not from the arm region.
  v.color.w = Clamp01(h / -0.09f);
}

// Twice the triangle's area in UV space. AreaTerm is also twice the area, so the factor cancels
// when one is divided by the other.
float TextureAreaTerm(const Vertex& a, const Vertex& b, const Vertex& c) {
  return std::fabs((b.uv0.x - a.uv0.x) * (c.uv0.y - a.uv0.y) - (c.uv0.x - a.uv0.x) * (b.uv0.y - a.uv0.y));
}

float AreaTerm(const Vertex& a, const Vertex& b, const Vertex& c) {
  return glm::length(glm::cross(b.position - a.position, c.position - a.position));
}

DensitySums CreatureDensity(const FmdlModel& model, const CreatureSideFilter& filter, float torsoScale) {
  DensitySums sums;
  ForEachTriangle(model, [&](const SubMesh&, const Vertex& a, const Vertex& b, const Vertex& c) {
    if (!filter(a) || !filter(b) || !filter(c)) return;
    sums.texture += TextureAreaTerm(a, b, c);
    // Areas grow with the square of a length scale, so the factor enters twice to match positions
    // scaled by ToNerithFrame.
    sums.area += AreaTerm(a, b, c) * torsoScale * torsoScale;
  });
  return sums;
}

std::vector<DensitySums> NerithDensity(const FmdlModel& model) {
  std::vector<DensitySums> sums;
  ForEachTriangle(model, [&](const SubMesh& sm, const Vertex& a, const Vertex& b, const Vertex& c) {
    const float top =
        std::max({OpenedRegionValue(a.position), OpenedRegionValue(b.position), OpenedRegionValue(c.position)});
    // One corner within reach of the opening is enough to count the triangle, unlike
    // CreatureDensity, where all three must pass.
    if (!(top > -0.15f)) return;
    // The list grows to the highest material index met, so it may be shorter than the model's
    // material list, and it is empty when no triangle counts.
    if (sm.material >= sums.size()) sums.resize(std::size_t{sm.material} + 1);
    sums[sm.material].texture += TextureAreaTerm(a, b, c);
    sums[sm.material].area += AreaTerm(a, b, c);
  });
  return sums;
}

}  // namespace hv::game::arm
