/*
 * Reduces a list of polygons to a few volumes bounded by planes, then tests boxes against those
 * volumes or against the view frustum. SelectOccluders runs each polygon through a row of tests,
 * where the first failure writes the outcome and ends that polygon's turn. Survivors become
 * candidates, which are ranked by class, checked against one another and cut to the budget before
 * they reach the output. The box tests read the finished selection and change nothing. Settings
 * come from the environment once, while the working lists of the selection are kept per thread and
 * emptied before each use.
 */
#include "render/scene/occluders.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <tuple>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

namespace hv {
namespace {

constexpr std::size_t kMaxCandidates = 128;
constexpr std::uint32_t kMaxVertices = 256;
constexpr std::uint32_t kMaxPlanes = 255;
constexpr std::uint32_t kMaxTaken = 32;
constexpr std::uint32_t kPolygonVertexCap = 7;
// Compared with OccluderVolume::area, the true NDC area, whereas minimumArea is compared with the
// fan sum, which is twice that. The whole view covers 4 units, so a hider has to fill at least a
// tenth of it.
constexpr float kMutualHidingArea = 0.4f;
// One bit for each side of the clip volume, as ClipOutcode sets them; bits 0 and 4 are not used.
constexpr std::uint32_t kOutcodeMask = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 5) | (1u << 6) | (1u << 7);
constexpr std::uint32_t kBeyondDepthBit = 1u << 5;
// A candidate stores its own plane and one per edge: n + 1 planes.
static_assert(std::tuple_size_v<decltype(OccluderVolume::planes)> >= kPolygonVertexCap + 1,
              "an occluder volume holds the polygon's plane and one plane per edge");
// Clipping against z = w adds at most one point per crossing pair of edges.
constexpr std::uint32_t kClipScratch = 2 * kPolygonVertexCap;
// Each of the n steps of the clip loop writes at most two points, so 2 x 7 = 14 entries suffice
// for an outline of any shape.
static_assert(kClipScratch >= kPolygonVertexCap + 1, "a clipped polygon has at most n + 1 points");

// A polygon that passed the tests on its own. The world vertices are kept beside the volume
// because the mutual hiding test checks them against the planes of other candidates.
struct Candidate {
  OccluderVolume volume;
  std::uint8_t polygonClass = 0;
  // Set by the first selection, then only ever cleared, by the mutual hiding test or the budget.
  bool taken = false;
  std::uint32_t vertexCount = 0;
  std::array<glm::vec3, kPolygonVertexCap> vertices{};
};

float PlaneSide(const glm::vec4& plane, const glm::vec3& p) { return glm::dot(glm::vec3(plane), p) + plane.w; }

// Clips the clip-space polygon against z = w, keeping the side without the
// beyond-depth bit. Intersections are written with w = z.
std::uint32_t ClipAgainstDepth(const glm::vec4* in, const std::uint32_t* codes, std::uint32_t n, glm::vec4* out) {
  std::uint32_t m = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    // The previous vertex, wrapping from the first to the last; adding n before subtracting 1
    // keeps the unsigned index from going below zero.
    const std::uint32_t ia = (i + n - 1) % n;
    const glm::vec4& a = in[ia];
    const glm::vec4& b = in[i];
    const bool aOut = (codes[ia] & kBeyondDepthBit) != 0;
    const bool bOut = (codes[i] & kBeyondDepthBit) != 0;
    if (aOut != bOut) {
      // Signed distances to the plane z = w; the crossing is where they meet.
      const float da = a.w - a.z;
      const float db = b.w - b.z;
      // One end is at or above 0 and the other below it, so the difference is never 0 here. With
      // da = 1 and db = -3 the result is (b + 3a) / 4, a quarter of the way from a to b.
      const float denom = da - db;
      glm::vec3 p = (glm::vec3(b) * da - glm::vec3(a) * db) / denom;
      out[m++] = glm::vec4(p, p.z);
    }
    // The crossing is written before the vertex it leads to, which keeps the outline's winding
    // order.
    if (!bOut) out[m++] = b;
  }
  return m;
}

}  // namespace

OccluderLimits ParseOccluderLimits(const char* text) {
  OccluderLimits limits;
  if (text != nullptr) {
    // sscanf stores each field as it converts, so a field that fails keeps
    // its default together with everything after it.
    (void)std::sscanf(text, "%f %f %f %u %u", &limits.minimumArea, &limits.distanceLimitClass0,
                      &limits.distanceLimitClass1, &limits.totalBudget, &limits.class1Budget);
  }
  // Only the total is capped here; SelectOccluders bounds the class-1 budget by kMaxTaken.
  limits.totalBudget = std::min(limits.totalBudget, kMaxOccludersPerView);
  return limits;
}

LightGridSettings ParseLightGridSettings(const char* text) {
  LightGridSettings grid;
  if (text == nullptr) return grid;
  float x = 0.0f, y = 0.0f, z = 0.0f, cell = 0.0f;
  // Parsing goes into locals, so a text with three numbers leaves the grid untouched instead of
  // half filled. The finite test is there for "inf", which %f accepts and which is above 0.
  if (std::sscanf(text, "%f %f %f %f", &x, &y, &z, &cell) == 4 && cell > 0.0f && std::isfinite(cell)) {
    grid.origin = glm::vec3(x, y, z);
    grid.cellSize = cell;
    grid.enabled = true;
  }
  return grid;
}

const OccluderLimits& GetOccluderLimits() {
  static const OccluderLimits limits = ParseOccluderLimits(std::getenv("HV_OCCLUDER_LIMITS"));
  return limits;
}

const LightGridSettings& GetLightGridSettings() {
  static const LightGridSettings grid = ParseLightGridSettings(std::getenv("HV_LIGHT_GRID"));
  return grid;
}

// The comparisons are strict, so a point exactly on a side counts as inside. The point (2, 0, 0.5,
// 1) gets only bit 7, since w = 1 is below x = 2.
std::uint32_t ClipOutcode(const glm::vec4& c) {
  std::uint32_t code = 0;
  if (c.w < -c.z) code |= 1u << 1;
  if (c.w < -c.y) code |= 1u << 2;
  if (c.w < -c.x) code |= 1u << 3;
  if (c.w < c.z) code |= 1u << 5;
  if (c.w < c.y) code |= 1u << 6;
  if (c.w < c.x) code |= 1u << 7;
  return code;
}

float PointSegmentDistanceSq(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b) {
  const glm::vec3 ab = b - a;
  const float len2 = glm::dot(ab, ab);
  float t = 0.0f;
  // Projects p on the line through a and b and clamps to the segment. For p = (3, 4, 0), a at the
  // origin and b = (1, 0, 0), t is 3 clamped to 1, and the result is 4 + 16 = 20.
  if (len2 > 0.0f) t = std::clamp(glm::dot(p - a, ab) / len2, 0.0f, 1.0f);
  const glm::vec3 d = a + t * ab - p;
  return glm::dot(d, d);
}

std::string_view OccluderOutcomeName(std::uint8_t outcome) {
  switch (outcome) {
    case kOccluderKept: return "kept";
    case kOccluderFewPoints: return "fewer than 3 points";
    case kOccluderOverBuffers: return "over the buffers";
    case kOccluderOutsideView: return "outside the view";
    case kOccluderAreaTooSmall: return "projected area too small";
    case kOccluderBackFacing: return "one sided, seen from the back";
    case kOccluderTooFar: return "too far from the eye";
    case kOccluderInsideLarger: return "inside a larger occluder's volume";
    case kOccluderOverLimit: return "over the view's occluder limit";
    default: return "?";
  }
}

void SelectOccluders(OccluderSelection& out, const OccluderPolygon* polygons, std::size_t count,
                     const glm::mat4& viewProjection, const glm::vec3& eye, const OccluderLimits& limits) {
  out.volumes.clear();
  // Every polygon starts as kept and loses that value at the step that refuses it, so the last
  // loop can tell which ones still need a reason.
  out.outcomes.assign(count, kOccluderKept);
  if (count == 0 || polygons == nullptr) return;

  // A homogeneous point used to drop edge planes that lie outside the view.
  const glm::vec4 probe = glm::inverse(viewProjection) * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);

  // The working lists keep their storage from call to call (main thread
  // only), so a warm selection takes nothing from the heap.
  static thread_local std::vector<Candidate> candidates;
  static thread_local std::vector<std::uint32_t> class1;
  static thread_local std::vector<std::uint32_t> class0;
  static thread_local std::vector<std::uint32_t> kept0;
  candidates.clear();
  class1.clear();
  class0.clear();
  kept0.clear();
  std::uint32_t vertexTotal = 0;
  std::uint32_t planeTotal = 0;

  for (std::size_t index = 0; index < count; ++index) {
    const OccluderPolygon& poly = polygons[index];
    // Vertices past the seventh are ignored rather than making the polygon fail.
    const std::uint32_t n = std::min<std::uint32_t>(poly.count, kPolygonVertexCap);
    std::uint8_t& outcome = out.outcomes[index];
    if (n < 3) {
      outcome = kOccluderFewPoints;
      continue;
    }
    // The candidate adds up to n + 1 planes (its own and one per edge).
    if (candidates.size() >= kMaxCandidates || vertexTotal + n > kMaxVertices || planeTotal + n + 1 > kMaxPlanes) {
      outcome = kOccluderOverBuffers;
      continue;
    }

    std::array<glm::vec4, kPolygonVertexCap> clip{};
    std::array<std::uint32_t, kPolygonVertexCap> codes{};
    std::uint32_t shared = kOutcodeMask;
    std::uint32_t any = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
      clip[i] = viewProjection * glm::vec4(poly.vertices[i], 1.0f);
      codes[i] = ClipOutcode(clip[i]);
      shared &= codes[i];
      any |= codes[i];
    }
    // A bit left in the intersection means that all vertices lie beyond the same side, so nothing
    // can be on screen. Vertices beyond different sides pass on, because the polygon may still
    // cross the view.
    if (shared != 0) {
      outcome = kOccluderOutsideView;
      continue;
    }

    // The clipped outline serves only the area; the planes further down are built from the uncut
    // world vertices.
    std::array<glm::vec4, kClipScratch> points{};
    std::uint32_t m = n;
    if (any & kBeyondDepthBit) {
      m = ClipAgainstDepth(clip.data(), codes.data(), n, points.data());
    } else {
      std::copy_n(clip.begin(), n, points.begin());
    }
    if (m < 3) {
      outcome = kOccluderAreaTooSmall;
      continue;
    }
    float fanSum = 0.0f;
    const glm::vec2 p0 = glm::vec2(points[0]) / points[0].w;
    glm::vec2 prev = glm::vec2(points[1]) / points[1].w - p0;
    for (std::uint32_t i = 2; i < m; ++i) {
      const glm::vec2 cur = glm::vec2(points[i]) / points[i].w - p0;
      // Twice the signed area of the triangle p0, previous point, current point. A quad filling
      // the view gives 4 + 4 = 8, which vol.area halves to 4.
      const float cross = cur.x * prev.y - cur.y * prev.x;
      // Terms whose square is not above this bound, NaN included, add nothing to the sum.
      if (cross * cross > 1.1754944e-38f) fanSum += std::fabs(cross);
      prev = cur;
    }
    // Written as a negated comparison so that a NaN on either side refuses the polygon.
    if (!(fanSum >= limits.minimumArea)) {
      outcome = kOccluderAreaTooSmall;
      continue;
    }

    const glm::vec3* v = poly.vertices.data();
    const glm::vec3 a = v[0];
    // The plane comes from the first three vertices alone, so the polygon is taken to be flat.
    // Vertices (0,0,0), (1,0,0), (1,1,0) give (0,0,1), and a one-sided polygon is then refused for
    // an eye at z = 5 and passes for one at z = -5.
    const glm::vec3 normal = glm::cross(v[1] - v[0], v[2] - v[1]);
    if (poly.oneSided != 0 && glm::dot(eye - a, normal) > 0.0f) {
      outcome = kOccluderBackFacing;
      continue;
    }

    const float normalLength = glm::length(normal);
    const float distanceLimit = poly.polygonClass == 0 ? limits.distanceLimitClass0 : limits.distanceLimitClass1;
    // Three vertices in one line give no plane to measure from; this case shares the outcome of
    // polygons that are too far.
    if (!(normalLength > 0.0f)) {
      outcome = kOccluderTooFar;
      continue;
    }
    const glm::vec3 u = normal / normalLength;
    const float s = glm::dot(a - eye, -u);
    // The eye's foot point on the polygon's plane. If it falls inside the outline, the
    // perpendicular distance is the true one, otherwise the nearest edge decides. The edge loop
    // expects a convex outline.
    const glm::vec3 q = eye - u * s;
    bool inside = true;
    for (std::uint32_t i = 0; i < n && inside; ++i) {
      const glm::vec3& e0 = v[(i + n - 1) % n];
      const glm::vec3& e1 = v[i];
      if (glm::dot(glm::cross(q - e0, e1 - e0), -u) < 0.0f) inside = false;
    }
    float distance = std::fabs(s);
    if (!inside) {
      float best = PointSegmentDistanceSq(eye, v[n - 1], v[0]);
      // Squared distances are enough to find the nearest edge, so one root at the end will do.
      for (std::uint32_t i = 1; i < n; ++i) best = std::min(best, PointSegmentDistanceSq(eye, v[i - 1], v[i]));
      distance = std::sqrt(best);
    }
    if (distance > distanceLimit) {
      outcome = kOccluderTooFar;
      continue;
    }

    Candidate c;
    c.polygonClass = poly.polygonClass;
    c.vertexCount = n;
    std::copy_n(v, n, c.vertices.begin());
    // Turns the planes so that the hidden side is positive. One sign fits them all: moving the eye
    // across the polygon flips the edge cross products as well as the side of the polygon's own
    // plane.
    const float sign = glm::dot(u, a) >= glm::dot(u, eye) ? 1.0f : -1.0f;
    OccluderVolume& vol = c.volume;
    vol.planes[0] = sign * glm::vec4(u, -glm::dot(u, a));
    vol.planeCount = 1;
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t i0 = (i + n - 1) % n;
      // This normal is perpendicular to both the edge and the line to the eye, so the plane passes
      // through the eye and follows the outline's shadow.
      glm::vec3 edgeNormal = glm::cross(v[i] - v[i0], eye - v[i]);
      const float len = glm::length(edgeNormal);
      // A zero normal, from a repeated vertex or an edge in line with the eye, is left undivided
      // to avoid NaN. Its plane is all zeros, and as 0 is not above 0, the volume then hides no
      // box.
      if (len > 0.0f) edgeNormal /= len;
      const glm::vec4 plane = sign * glm::vec4(edgeNormal, -glm::dot(edgeNormal, v[i]));
      const bool offscreenEdge = (codes[i0] & codes[i] & kOutcodeMask) != 0;
      // Leaving out the plane of an off-screen edge opens the volume beyond the view's border, so
      // a box that sticks out of the view there can still be hidden.
      if (offscreenEdge && glm::dot(plane, probe) > 0.0f) continue;
      vol.planes[vol.planeCount++] = plane;
    }
    vol.occluderIndex = static_cast<std::uint32_t>(index);
    vol.area = 0.5f * fanSum;
    vol.distance = distance;
    // Only survivors use up the buffers, and only with the planes they stored. Quads with all
    // edges take 5 planes each, so 51 of them fill the 255 exactly.
    vertexTotal += n;
    planeTotal += vol.planeCount;
    candidates.push_back(c);
  }

  // First selection: the nearest class-1 polygons and the largest class-0 ones.
  for (std::uint32_t i = 0; i < candidates.size(); ++i) (candidates[i].polygonClass != 0 ? class1 : class0).push_back(i);
  // Ties keep the input order (the index decides).
  std::sort(class1.begin(), class1.end(), [&](std::uint32_t x, std::uint32_t y) {
    // A NaN (from broken vertices) sorts last, keeping the order strict.
    const float a = std::isnan(candidates[x].volume.distance) ? INFINITY : candidates[x].volume.distance;
    const float b = std::isnan(candidates[y].volume.distance) ? INFINITY : candidates[y].volume.distance;
    return a != b ? a < b : x < y;
  });
  // Serves both class-0 sorts, the first selection and the budget, so the two agree on which
  // polygon counts as larger.
  const auto largerFirst = [&](std::uint32_t x, std::uint32_t y) {
    const float a = std::isnan(candidates[x].volume.area) ? -INFINITY : candidates[x].volume.area;
    const float b = std::isnan(candidates[y].volume.area) ? -INFINITY : candidates[y].volume.area;
    return a != b ? a > b : x < y;
  };
  std::sort(class0.begin(), class0.end(), largerFirst);
  const std::size_t take1 = std::min<std::size_t>({class1.size(), limits.class1Budget, kMaxTaken});
  // Class 0 takes what class 1 leaves of the 32 places. With a class-1 budget of 4, six class-1
  // and forty class-0 candidates, 4 and 28 are taken.
  const std::size_t take0 = std::min<std::size_t>(class0.size(), kMaxTaken - take1);
  for (std::size_t i = 0; i < class1.size(); ++i) candidates[class1[i]].taken = i < take1;
  for (std::size_t i = 0; i < class0.size(); ++i) candidates[class0[i]].taken = i < take0;

  // A large occluder hides the candidates wholly inside its volume.
  for (Candidate& hider : candidates) {
    // A candidate that was itself hidden no longer hides others, so two candidates can't remove
    // each other. Hiders act in input order.
    if (!hider.taken || !(hider.volume.area >= kMutualHidingArea)) continue;
    for (Candidate& other : candidates) {
      if (&other == &hider || !other.taken) continue;
      float smallest = INFINITY;
      for (std::uint32_t p = 0; p < hider.volume.planeCount; ++p) {
        for (std::uint32_t k = 0; k < other.vertexCount; ++k) {
          smallest = std::min(smallest, PlaneSide(hider.volume.planes[p], other.vertices[k]));
        }
      }
      // All vertices must be strictly inside all planes; one that touches a plane keeps its
      // polygon in the selection.
      if (smallest > 0.0f) {
        other.taken = false;
        out.outcomes[other.volume.occluderIndex] = kOccluderInsideLarger;
      }
    }
  }

  // Budget: class-1 polygons stay; the largest class-0 ones fill the rest.
  std::uint32_t class1Kept = 0;
  for (std::uint32_t i = 0; i < candidates.size(); ++i) {
    if (!candidates[i].taken) continue;
    if (candidates[i].polygonClass == 1) ++class1Kept;
    if (candidates[i].polygonClass == 0) kept0.push_back(i);
  }
  std::sort(kept0.begin(), kept0.end(), largerFirst);
  // Capped again because the limits may come from a caller that did not use the parser.
  const std::uint32_t budget = std::min(limits.totalBudget, kMaxOccludersPerView);
  // Tested before subtracting because the values are unsigned. A budget of 6 with 4 class-1
  // polygons kept leaves room for 2 of class 0.
  const std::size_t room = class1Kept >= budget ? 0 : budget - class1Kept;
  for (std::size_t i = room; i < kept0.size(); ++i) candidates[kept0[i]].taken = false;

  // Class-1 polygons stay whatever the total budget, so a class-1 budget
  // above 16 (or class bytes above 1, which the budget does not count) could
  // keep more than a view holds; the later ones go over the limit.
  for (const Candidate& c : candidates) {
    if (c.taken && out.volumes.size() < kMaxOccludersPerView) {
      out.volumes.push_back(c.volume);
    } else if (out.outcomes[c.volume.occluderIndex] == kOccluderKept) {
      out.outcomes[c.volume.occluderIndex] = kOccluderOverLimit;
    }
  }
}

bool OccluderHidesBox(const glm::vec3& boxMin, const glm::vec3& boxMax, const OccluderVolume& volume) {
  if (volume.planeCount == 0) return false;
  const std::uint32_t planes = std::min<std::uint32_t>(volume.planeCount, static_cast<std::uint32_t>(volume.planes.size()));
  for (std::uint32_t i = 0; i < planes; ++i) {
    const glm::vec4& plane = volume.planes[i];
    glm::vec3 corner;
    // Picks the corner that lies least far inside the plane; if it is inside, the whole box is.
    // For the plane x > 5, a box from x = 6 to 8 is tested at 6 and passes, one from 4 to 8 is
    // tested at 4 and fails.
    for (int axis = 0; axis < 3; ++axis) corner[axis] = plane[axis] > 0.0f ? boxMin[axis] : boxMax[axis];
    if (!(PlaneSide(plane, corner) > 0.0f)) return false;
  }
  return true;
}

std::uint32_t FindOccluderHidingBox(const glm::vec3& boxMin, const glm::vec3& boxMax,
                                    const OccluderSelection& selection) {
  for (std::size_t i = 0; i < selection.volumes.size(); ++i) {
    // The result indexes the selection's volumes; the input polygon is found through that volume's
    // occluderIndex.
    if (OccluderHidesBox(boxMin, boxMax, selection.volumes[i])) return static_cast<std::uint32_t>(i);
  }
  return 0xFFFFFFFFu;
}

bool LightGridBoxVisible(const glm::vec3& boxMin, const glm::vec3& boxMax, const glm::mat4& viewProjection,
                         const LightGridSettings& grid) {
  // The cell size has to be above 0, which ParseLightGridSettings ensures for a grid it enables.
  const float inv = 1.0f / grid.cellSize;
  glm::vec3 low;
  glm::vec3 high;
  for (int axis = 0; axis < 3; ++axis) {
    const float lo = std::floor(std::clamp((boxMin[axis] - grid.origin[axis]) * inv, -32768.0f, 32767.0f));
    // The added 1 moves the upper face to the next border. With origin 0 and cells of 10, a box
    // from 12 to 27 becomes 10 to 30, and an upper face exactly at 20 also goes to 30.
    const float hi = std::floor(std::clamp((boxMax[axis] - grid.origin[axis]) * inv + 1.0f, -32768.0f, 32767.0f));
    low[axis] = grid.origin[axis] + lo * grid.cellSize;
    high[axis] = grid.origin[axis] + hi * grid.cellSize;
  }
  // glm stores matrices by column, so a row is gathered across the four columns.
  const auto row = [&](int i) {
    return glm::vec4(viewProjection[0][i], viewProjection[1][i], viewProjection[2][i], viewProjection[3][i]);
  };
  const glm::vec4 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
  // Sums and differences of the rows give the six sides of -w <= x, y, z <= w as world-space
  // planes, positive inside.
  const std::array<glm::vec4, 6> planes{r3 - r0, r3 + r0, r3 - r1, r3 + r1, r3 - r2, r3 + r2};
  for (const glm::vec4& plane : planes) {
    float sum = plane.w;
    // Takes the corner farthest inside the plane, the reverse of OccluderHidesBox: only if even
    // that one is outside is the box dropped. A box beside a frustum corner may therefore still
    // count as visible.
    for (int axis = 0; axis < 3; ++axis) sum += std::max(plane[axis] * low[axis], plane[axis] * high[axis]);
    if (!(sum > 0.0f)) return false;
  }
  return true;
}

}  // namespace hv
