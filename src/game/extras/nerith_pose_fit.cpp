/*
 * Finds the bone matrices that bend a skinned model into the shape of a static one. Vertices of
 * the two are matched by material and texture coordinates, since those agree where positions do
 * not. The trunk is then fitted as one rigid piece, the other bones are refined from parent to
 * child, and the skinned result is measured against the matches. FitNerithStaticPose loads the
 * models for FitPoseToStatic, which uses FitRigid for each single motion. Matrices are handed back
 * only when the fit passes both limits.
 */
#include "game/extras/nerith_pose_fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "core/log.h"
#include "game/extras/arm_geometry.h"
#include "render/models/model_cache.h"

namespace hv::game {
namespace {

// A cell is 1/1024, about 0.00098, wide, and kTextureReach is below that. Two coordinates within
// reach therefore lie at most one cell apart on each axis, which the search over neighbouring
// cells relies on; a reach above one cell would lose matches.
constexpr double kCellsPerUnit = 1024.0;
constexpr float kTextureReach = 0.0006f;
constexpr std::size_t kMinTrunkPairs = 20;
constexpr std::size_t kMinRefineVertices = 6;
constexpr int kRefinePasses = 4;

struct CellEntry {
  std::int64_t u = 0;
  std::int64_t v = 0;
  std::uint32_t vertex = 0;
};

bool CellLess(const CellEntry& a, const CellEntry& b) { return a.u != b.u ? a.u < b.u : a.v < b.v; }

// Rounds to the nearest cell, so 0.25 falls in cell 256, which spans roughly 0.2495 to 0.2505.
std::int64_t CellOf(float t) { return std::llround(static_cast<double>(t) * kCellsPerUnit); }

// Static vertices per material name, ordered by cell u then cell v (equal
// cells in the order entered).
using StaticIndex = std::map<std::string, std::vector<CellEntry>, std::less<>>;

std::string_view MaterialName(std::span<const FmdlMaterial> materials, std::uint32_t index) {
  return index < materials.size() ? std::string_view(materials[index].name) : std::string_view();
}

// Vertex at index position k of a submesh, or nullopt-like all-ones when it
// lies past the index or vertex list.
constexpr std::uint64_t kNoVertex = std::numeric_limits<std::uint64_t>::max();
std::uint64_t VertexAt(const FmdlModel& m, const SubMesh& sm, std::uint64_t k) {
  // Both sums are made in 64 bits, so a large offset fails the range test instead of wrapping
  // round to a valid position.
  const std::uint64_t at = std::uint64_t{sm.firstIndex} + k;
  if (at >= m.indices.size()) return kNoVertex;
  const std::uint64_t v = std::uint64_t{sm.baseVertex} + m.indices[at];
  return v < m.vertices.size() ? v : kNoVertex;
}

StaticIndex BuildStaticIndex(const PoseFitModel& still) {
  StaticIndex index;
  const FmdlModel& m = *still.model;
  // Holds the last submesh that entered each vertex, so a vertex shared by several triangles is
  // listed once per submesh; 0 means not entered yet.
  std::vector<std::uint32_t> enteredIn(m.vertices.size(), 0);  // submesh number + 1
  for (std::size_t s = 0; s < m.submeshes.size(); ++s) {
    const SubMesh& sm = m.submeshes[s];
    std::vector<CellEntry>& cells = index[std::string(MaterialName(still.materials, sm.material))];
    for (std::uint64_t k = 0; k < sm.indexCount; ++k) {
      const std::uint64_t v = VertexAt(m, sm, k);
      if (v == kNoVertex || enteredIn[v] == s + 1) continue;
      enteredIn[v] = static_cast<std::uint32_t>(s + 1);
      const glm::vec2 uv = m.vertices[v].uv0;
      cells.push_back({CellOf(uv.x), CellOf(uv.y), static_cast<std::uint32_t>(v)});
    }
  }
  // The equal_range lookup needs exactly this order. The stable sort also fixes the order of
  // candidates, and with it which of two equally near ones is taken.
  for (auto& [name, cells] : index) std::stable_sort(cells.begin(), cells.end(), CellLess);
  return index;
}

// Visits the vertices of one cell until `visit` returns true; a visitor that wants them all
// returns false.
template <typename Visit>
void ForEachInCell(const std::vector<CellEntry>& cells, std::int64_t u, std::int64_t v, Visit&& visit) {
  const CellEntry key{u, v, 0};
  const auto [first, last] = std::equal_range(cells.begin(), cells.end(), key, CellLess);
  for (auto it = first; it != last; ++it) {
    if (visit(it->vertex)) return;
  }
}

bool Near(glm::vec2 a, glm::vec2 b) { return glm::length(a - b) < kTextureReach; }

// The pairings already logged on this thread, whole: a pairing whose text
// begins another's (a partner "body" beside "body_2") is still its own.
std::set<std::string>& PairingRegistry() {
  thread_local std::set<std::string> registry;
  return registry;
}

// The static material whose exact cells hold the most of the submesh's
// triangle corners; none when no corner finds one.
bool AutoPartner(const FmdlModel& her, const SubMesh& sm, const StaticIndex& index, const FmdlModel& still,
                 std::string_view& partner) {
  std::size_t best = 0;
  for (const auto& [name, cells] : index) {
    std::size_t count = 0;
    // One corner per triangle is enough for a vote. Only the exact cell is looked at, so a match
    // just across a cell border is not counted here, though the full matching later finds it.
    for (std::uint64_t k = 0; k < sm.indexCount; k += 3) {
      const std::uint64_t v = VertexAt(her, sm, k);
      if (v == kNoVertex) continue;
      const glm::vec2 uv = her.vertices[v].uv0;
      bool found = false;
      ForEachInCell(cells, CellOf(uv.x), CellOf(uv.y), [&](std::uint32_t s) {
        found = Near(still.vertices[s].uv0, uv);
        return found;
      });
      if (found) ++count;
    }
    // The strict comparison leaves a tie with the name that sorts first. `partner` views a key of
    // `index`, so it must not outlive the index, and it is left alone when nothing matches.
    if (count > best) {
      best = count;
      partner = name;
    }
  }
  return best > 0;
}

glm::vec3 Apply(const glm::mat4& m, glm::vec3 p) { return glm::vec3(m * glm::vec4(p, 1.0f)); }

// Index of the candidate nearest to p; the first of equal distances.
std::size_t Nearest(const std::vector<glm::vec3>& candidates, glm::vec3 p, float* distance) {
  // An empty list would give index 0 and an infinite distance, so callers that use the index must
  // pass at least one candidate.
  std::size_t best = 0;
  float bestD2 = std::numeric_limits<float>::infinity();
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const glm::vec3 d = candidates[i] - p;
    const float d2 = glm::dot(d, d);
    if (d2 < bestD2) {
      bestD2 = d2;
      best = i;
    }
  }
  if (distance) *distance = std::sqrt(bestD2);
  return best;
}

}  // namespace

// Least-squares rotation and translation taking source[i] to target[i], without scale or
// mirroring; surplus points of the longer list are ignored. No pairs give the identity, and a
// single pair gives a plain shift.
glm::mat4 FitRigid(std::span<const glm::vec3> source, std::span<const glm::vec3> target) {
  const std::size_t n = std::min(source.size(), target.size());
  glm::dvec3 sc(0.0), tc(0.0);
  for (std::size_t i = 0; i < n; ++i) {
    sc += glm::dvec3(source[i]);
    tc += glm::dvec3(target[i]);
  }
  if (n > 0) {
    sc /= static_cast<double>(n);
    tc /= static_cast<double>(n);
  }
  double s[3][3] = {};
  for (std::size_t i = 0; i < n; ++i) {
    const glm::dvec3 a = glm::dvec3(source[i]) - sc;
    const glm::dvec3 b = glm::dvec3(target[i]) - tc;
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) s[r][c] += a[r] * b[c];
    }
  }
  const double xx = s[0][0], xy = s[0][1], xz = s[0][2];
  const double yx = s[1][0], yy = s[1][1], yz = s[1][2];
  const double zx = s[2][0], zy = s[2][1], zz = s[2][2];
  // The best rotation, as a quaternion in the order w, x, y, z, is the eigenvector of this
  // symmetric matrix with the largest eigenvalue. If target equals source, the differences in the
  // first row cancel and the trace wins, giving (1, 0, 0, 0), no rotation.
  double a[4][4] = {{xx + yy + zz, yz - zy, zx - xz, xy - yx},
                    {yz - zy, xx - yy - zz, xy + yx, zx + xz},
                    {zx - xz, xy + yx, -xx + yy - zz, yz + zy},
                    {xy - yx, zx + xz, yz + zy, -xx - yy + zz}};
  double v[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

  // Cyclic Jacobi rotations over the six pairs above the diagonal.
  for (int sweep = 0; sweep < 32; ++sweep) {
    double off = 0.0;
    for (int p = 0; p < 4; ++p) {
      for (int q = p + 1; q < 4; ++q) off += a[p][q] * a[p][q];
    }
    if (off < 1e-20) break;
    for (int p = 0; p < 4; ++p) {
      for (int q = p + 1; q < 4; ++q) {
        // An entry this small is already zero for the purpose, and dividing by it below could
        // overflow.
        if (std::fabs(a[p][q]) < 1e-30) continue;
        const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
        // Takes the smaller of the two possible tangents, so a step turns by 45 degrees at most
        // and the sweeps converge. Equal diagonal entries give theta 0, t 1, and c and sn both
        // about 0.707.
        const double t = (theta >= 0.0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0);
        const double sn = t * c;
        for (int k = 0; k < 4; ++k) {  // columns p and q
          const double akp = a[k][p], akq = a[k][q];
          a[k][p] = c * akp - sn * akq;
          a[k][q] = sn * akp + c * akq;
        }
        for (int k = 0; k < 4; ++k) {  // rows p and q
          const double apk = a[p][k], aqk = a[q][k];
          a[p][k] = c * apk - sn * aqk;
          a[q][k] = sn * apk + c * aqk;
        }
        // Gathers the same rotations in v, whose column i thus becomes the eigenvector for the
        // value left in a[i][i].
        for (int k = 0; k < 4; ++k) {
          const double vkp = v[k][p], vkq = v[k][q];
          v[k][p] = c * vkp - sn * vkq;
          v[k][q] = sn * vkp + c * vkq;
        }
      }
    }
  }
  int best = 0;
  for (int i = 1; i < 4; ++i) {
    if (a[i][i] > a[best][best]) best = i;
  }
  glm::dquat q(v[0][best], v[1][best], v[2][best], v[3][best]);
  const double len = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
  q = len > 0.0 ? glm::dquat(q.w / len, q.x / len, q.y / len, q.z / len) : glm::dquat(1.0, 0.0, 0.0, 0.0);
  const glm::dmat3 r = glm::mat3_cast(q);
  // Makes the source centroid land exactly on the target centroid, since the rotation was found
  // about the centroids.
  const glm::dvec3 translation = tc - r * sc;
  glm::dmat4 m(r);
  m[3] = glm::dvec4(translation, 1.0);
  return glm::mat4(m);
}

// Both model pointers must be set. With `pairs` empty each submesh picks its own partner material;
// otherwise only the materials listed there are matched. Too few trunk points end the fit early
// with a default result.
NerithPoseFit FitPoseToStatic(const PoseFitModel& nerith, const PoseFitModel& still,
                              std::span<const MaterialPair> pairs, double minMatchedFraction,
                              double maxMeanError, std::string_view name) {
  NerithPoseFit result;
  const FmdlModel& her = *nerith.model;
  const FmdlModel& other = *still.model;
  const StaticIndex index = BuildStaticIndex(still);

  // For each of her vertices, the static positions it may correspond to; empty means unmatched.
  // Reused texture areas can give several, which only a pose can tell apart.
  std::vector<std::vector<glm::vec3>> candidates(her.vertices.size());
  for (const SubMesh& sm : her.submeshes) {
    const std::string_view material = MaterialName(nerith.materials, sm.material);
    std::string_view partner;
    bool hasPartner = false;
    if (!pairs.empty()) {
      // The loop runs to the end, so the last pair naming a material wins.
      for (const MaterialPair& pair : pairs) {
        if (pair.first == material) {
          partner = pair.second;
          hasPartner = true;
        }
      }
    } else {
      hasPartner = AutoPartner(her, sm, index, other, partner);
      if (hasPartner) {
        if (PairingRegistry().insert(fmt::format("{}/{}/{}", name, material, partner)).second) {
          LogInfo("game+: {}'s pose: her material {} pairs with {}", name, material, partner);
        }
      }
    }
    if (!hasPartner) continue;
    const auto cellsIt = index.find(partner);
    if (cellsIt == index.end()) continue;
    const std::vector<CellEntry>& cells = cellsIt->second;
    for (std::uint64_t k = 0; k < sm.indexCount; ++k) {
      const std::uint64_t v = VertexAt(her, sm, k);
      // Indices repeat vertices, and without this test a vertex shared by six triangles would
      // collect each position six times and fail the single-candidate test of the trunk fit.
      if (v == kNoVertex || !candidates[v].empty()) continue;
      const glm::vec2 uv = her.vertices[v].uv0;
      const std::int64_t cu = CellOf(uv.x), cv = CellOf(uv.y);
      // Close coordinates can straddle a border: 0.50048 falls in cell 512 and 0.50050 in 513, so
      // the eight neighbours are searched too.
      for (std::int64_t du = -1; du <= 1; ++du) {
        for (std::int64_t dv = -1; dv <= 1; ++dv) {
          ForEachInCell(cells, cu + du, cv + dv, [&](std::uint32_t s) {
            if (Near(other.vertices[s].uv0, uv)) candidates[v].push_back(other.vertices[s].position);
            return false;
          });
        }
      }
    }
  }

  const std::size_t boneCount = nerith.boneCount;
  std::vector<std::vector<std::uint32_t>> boneVertices(boneCount);
  for (std::size_t i = 0; i < her.vertices.size(); ++i) {
    const Vertex& vx = her.vertices[i];
    const std::uint8_t largest = *std::max_element(vx.boneWeights.begin(), vx.boneWeights.end());
    const std::uint8_t bone = arm::DominantBone(vx);
    // A weight of 128 out of 255 is just over half, so the vertex moves mostly with one bone and
    // can stand for that bone's rigid motion.
    if (largest >= 128 && !candidates[i].empty() && bone < boneCount) {
      boneVertices[bone].push_back(static_cast<std::uint32_t>(i));
    }
  }

  std::vector<glm::mat4> matrices(boneCount, glm::mat4(1.0f));
  std::vector<bool> solved(boneCount, false);

  std::vector<glm::vec3> source, target;
  // Bones 0 and 1 are solved together as one piece. No pose exists yet to choose between
  // candidates, so only vertices with exactly one are used.
  for (std::size_t b = 0; b < std::min<std::size_t>(2, boneCount); ++b) {
    for (std::uint32_t i : boneVertices[b]) {
      if (candidates[i].size() != 1) continue;
      source.push_back(her.vertices[i].position);
      target.push_back(candidates[i][0]);
    }
  }
  // The bone count test also guards the writes to matrices[0] and matrices[1] below.
  if (source.size() < kMinTrunkPairs || boneCount < 2) {
    LogWarn("game+: {}'s pose: {} trunk points", name, source.size());
    return result;
  }
  const glm::mat4 trunk = FitRigid(source, target);
  matrices[0] = matrices[1] = trunk;
  solved[0] = solved[1] = true;

  // Each bone starts from its parent's pose (parents first) and, with enough
  // firmly bound vertices, moves towards their nearest candidates.
  auto parentOf = [&](std::size_t b) -> std::int64_t {
    if (b >= nerith.parents.size()) return -1;
    const std::int64_t p = nerith.parents[b];
    return p >= 0 && static_cast<std::size_t>(p) < boneCount ? p : -1;
  };
  std::vector<std::size_t> chain;
  for (std::size_t b = 0; b < boneCount; ++b) {
    if (solved[b]) continue;
    chain.clear();
    solved[b] = true;
    chain.push_back(b);
    // Climbs to the nearest solved ancestor, so bones may be stored in any order: with 5 under 3
    // under 2 under a solved 1, the chain is 5, 3, 2 and is worked through backwards. Marking
    // bones solved while climbing also ends the walk if the parents form a loop.
    for (std::int64_t p = parentOf(b); p >= 0 && !solved[static_cast<std::size_t>(p)]; p = parentOf(chain.back())) {
      solved[static_cast<std::size_t>(p)] = true;
      chain.push_back(static_cast<std::size_t>(p));
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      const std::size_t bone = *it;
      const std::int64_t parent = parentOf(bone);
      // A further root has no parent to follow and starts from the trunk's pose.
      glm::mat4 m = parent >= 0 ? matrices[static_cast<std::size_t>(parent)] : matrices[0];
      const std::vector<std::uint32_t>& listed = boneVertices[bone];
      // With fewer vertices than this the bone keeps its parent's motion, as so few points could
      // settle on a wrong turn.
      if (listed.size() >= kMinRefineVertices) {
        // Each pass picks the candidates nearest under the current matrix, then refits. The fit
        // starts from bind positions every time, so m is replaced rather than multiplied up, and
        // better picks in one pass sharpen the next.
        for (int pass = 0; pass < kRefinePasses; ++pass) {
          source.clear();
          target.clear();
          for (std::uint32_t i : listed) {
            const glm::vec3 bind = her.vertices[i].position;
            source.push_back(bind);
            target.push_back(candidates[i][Nearest(candidates[i], Apply(m, bind), nullptr)]);
          }
          m = FitRigid(source, target);
        }
      }
      matrices[bone] = m;
    }
  }

  // Scores the whole pose with ordinary four-weight skinning over every matched vertex, including
  // those bound too loosely to have taken part in the fitting.
  std::size_t matched = 0;
  double errorSum = 0.0;
  for (std::size_t i = 0; i < her.vertices.size(); ++i) {
    if (candidates[i].empty()) continue;
    const Vertex& vx = her.vertices[i];
    glm::vec3 skinned(0.0f);
    for (int s = 0; s < 4; ++s) {
      // The share of a bone outside the skeleton is dropped without rescaling the rest, which
      // pulls the point towards the origin and shows up as error.
      if (vx.boneIndices[s] >= boneCount) continue;
      skinned += (static_cast<float>(vx.boneWeights[s]) / 255.0f) * Apply(matrices[vx.boneIndices[s]], vx.position);
    }
    float error = 0.0f;
    Nearest(candidates[i], skinned, &error);
    errorSum += error;
    ++matched;
  }
  // Without matches the mean is set to 1.0, logged as 1000 mm, rather than dividing by zero.
  const double mean = matched > 0 ? errorSum / static_cast<double>(matched) : 1.0;
  LogInfo("game+: {}'s pose fitted: {} of {} vertices matched, {:.1f} mm mean", name, matched, her.vertices.size(),
          mean * 1000.0);
  result.matchedVertices = matched;
  result.totalVertices = her.vertices.size();
  result.meanError = mean;
  // Both limits must hold: with 1000 vertices and a fraction of 0.5, at least 500 must match, and
  // their mean error may not exceed maxMeanError.
  result.fitted = static_cast<double>(matched) >= static_cast<double>(her.vertices.size()) * minMatchedFraction &&
                  mean <= maxMeanError;
  // The matrices take bind positions straight to posed ones, so no inverse bind matrix is to be
  // applied again. The counts and the error are filled in even when the fit is rejected.
  if (result.fitted) result.boneMatrices = std::move(matrices);
  return result;
}

NerithPoseFit FitNerithStaticPose(ModelCache& cache, std::string_view staticPath,
                                  std::span<const MaterialPair> pairs, double minMatchedFraction,
                                  double maxMeanError, std::string_view name) {
  const ModelEntry* herEntry = cache.Get(kNerithModelPath);
  const ModelEntry* stillEntry = cache.Get(staticPath);
  FmdlModel her, still;
  // The cache entries supply materials and skeleton, while ReadModel fills the vertices and
  // indices that the matching needs. Any failure gives a default result, which counts as not
  // fitted.
  if (!herEntry || !stillEntry || !stillEntry->mesh || !cache.ReadModel(kNerithModelPath, her) ||
      !cache.ReadModel(staticPath, still)) {
    LogWarn("game+: {}'s pose: {} not readable", name, staticPath);
    return {};
  }
  const PoseFitModel herModel{&her, herEntry->materials, herEntry->skeleton.BoneCount(),
                              herEntry->skeleton.parents};
  // The static model takes part only as a target, so it needs no bones or parents.
  const PoseFitModel stillModel{&still, stillEntry->materials, 0, {}};
  return FitPoseToStatic(herModel, stillModel, pairs, minMatchedFraction, maxMeanError, name);
}

}  // namespace hv::game
