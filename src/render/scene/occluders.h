// Occluder selection for one view and the coarse light-grid frustum test.
//
// Stages carry hand-placed occluder polygons. For a view, SelectOccluders
// chooses a few good ones (large on screen, near, not hidden by a bigger
// one) and describes each as a set of planes bounding the space it hides;
// the renderer then drops draws and lights whose boxes lie wholly inside
// such a volume. The light grid snaps boxes to whole world cells before the
// frustum test so that a moving object's visibility only changes at cell
// borders.
//
// Work is bounded: at most 128 candidates, 256 vertices and 255 planes per
// view, polygons capped at 7 vertices, at most 32 taken before the mutual
// test and at most 16 kept. Polygons past the buffers are refused with an
// outcome, never written past anything.
//
// The limits and the grid are read once from HV_OCCLUDER_LIMITS and
// HV_LIGHT_GRID on first use (thread-safe) and never change afterwards; the
// functions themselves are pure.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "render/scene/scene_lighting.h"

namespace hv {

struct OccluderLimits {
  float minimumArea = 0.4f;          // twice the projected area in NDC (the fan sum)
  float distanceLimitClass0 = 100.0f;
  float distanceLimitClass1 = 32.0f;
  std::uint32_t totalBudget = 6;     // kept per view, at most 16
  std::uint32_t class1Budget = 4;    // class-1 polygons taken in the first selection
};

inline constexpr std::uint32_t kMaxOccludersPerView = 16;

// Per-polygon outcome of a selection.
enum OccluderOutcome : std::uint8_t {
  kOccluderKept = 0,
  kOccluderFewPoints = 1,
  kOccluderOverBuffers = 2,
  kOccluderOutsideView = 3,
  kOccluderAreaTooSmall = 4,
  kOccluderBackFacing = 5,
  kOccluderTooFar = 6,
  kOccluderInsideLarger = 7,
  kOccluderOverLimit = 8,
};

// One kept occluder. A point p is inside a plane when
// dot(plane.xyz, p) + plane.w > 0; the eye is on the negative side of every
// plane. Plane 0 is the polygon's own plane, the rest are edge planes.
struct OccluderVolume {
  std::array<glm::vec4, 8> planes{};
  std::uint32_t planeCount = 0;
  std::uint32_t occluderIndex = 0;  // index in the input list
  float area = 0.0f;                // projected area in NDC
  float distance = 0.0f;            // from the eye to the polygon
};

struct OccluderSelection {
  std::vector<OccluderVolume> volumes;  // kept, in input order
  std::vector<std::uint8_t> outcomes;   // one per input polygon
};

struct LightGridSettings {
  glm::vec3 origin{0.0f};
  float cellSize = 0.0f;
  bool enabled = false;
};

// Parses the "%f %f %f %u %u" text of HV_OCCLUDER_LIMITS over the defaults;
// fields that do not parse keep theirs; the total budget is capped at 16.
// A null text gives the defaults.
OccluderLimits ParseOccluderLimits(const char* text);
// Parses the "%f %f %f %f" text of HV_LIGHT_GRID (origin, cell size): on
// only when all four parse and the cell size is above 0, else all zero.
LightGridSettings ParseLightGridSettings(const char* text);

const OccluderLimits& GetOccluderLimits();
const LightGridSettings& GetLightGridSettings();

// Fills `out` (cleared first); every input polygon gets one outcome.
// viewProjection maps world to clip space (column vectors).
void SelectOccluders(OccluderSelection& out, const OccluderPolygon* polygons, std::size_t count,
                     const glm::mat4& viewProjection, const glm::vec3& eye, const OccluderLimits& limits);

// The outcome's log name; "?" for values outside the table.
std::string_view OccluderOutcomeName(std::uint8_t outcome);

// True when the box lies wholly inside every plane of the volume; false for
// a volume without planes.
bool OccluderHidesBox(const glm::vec3& boxMin, const glm::vec3& boxMax, const OccluderVolume& volume);

// Index of the first kept volume hiding the box, 0xFFFFFFFF when none.
std::uint32_t FindOccluderHidingBox(const glm::vec3& boxMin, const glm::vec3& boxMax,
                                    const OccluderSelection& selection);

// Frustum test of the box snapped outward to whole grid cells.
bool LightGridBoxVisible(const glm::vec3& boxMin, const glm::vec3& boxMax, const glm::mat4& viewProjection,
                         const LightGridSettings& grid);

// Outcode bits of a clip-space point: 1<<1 w < -z, 1<<2 w < -y, 1<<3 w < -x,
// 1<<5 w < z, 1<<6 w < y, 1<<7 w < x.
std::uint32_t ClipOutcode(const glm::vec4& clip);

// Squared distance from p to the segment a-b (a when the segment is a point).
float PointSegmentDistanceSq(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b);

}  // namespace hv
