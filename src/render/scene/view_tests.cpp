/*
 * Decides whether a light's box or a gathered draw can be seen, and words the reason when a light
 * cannot. The light tests check the view's planes or light grid first and look for an occluder
 * only when the box passes; an empty reason means visible. The legacy path does the same with the
 * raw polygons, building the hiding volume from the eye on each call. OccludeDraws uses the
 * selected occluder volumes to mark draws instead of wording a reason.
 */
#include "render/scene/view_tests.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include <fmt/format.h>
#include <glm/geometric.hpp>

namespace hv {
namespace {

constexpr std::uint8_t kSubmeshKindNoSphereOcclusion = 4;

// Tests only the corner lowest along n: if that one is on the positive side, the other seven are
// too. Only the sign counts, so n need not be unit length.
bool BoxOnPositiveSide(const glm::vec3& lo, const glm::vec3& hi, const glm::vec3& n, float offset) {
  glm::vec3 corner;
  for (int a = 0; a < 3; ++a) corner[a] = n[a] >= 0.0f ? lo[a] : hi[a];
  return glm::dot(n, corner) + offset >= 0.0f;
}

}  // namespace

// Volumes are searched first because they hold the kept occluders with their measures; the outcome
// name is the answer for the rest.
std::string OccluderText(const OccluderSelection& set, std::uint32_t occluderIndex) {
  for (const OccluderVolume& v : set.volumes) {
    if (v.occluderIndex == occluderIndex) {
      return fmt::format("kept (area {:.3f} distance {:.2f} planes {})", v.area, v.distance, v.planeCount);
    }
  }
  if (occluderIndex >= set.outcomes.size()) return "?";
  return std::string(OccluderOutcomeName(set.outcomes[occluderIndex]));
}

bool BoxInFrustum(const glm::vec3& c, const glm::vec3& h, const Frustum& frustum) {
  for (int i = 0; i < 4; ++i) {
    const glm::vec4& p = frustum.planes[static_cast<std::size_t>(i)];
    // The box's reach along the plane normal. For the plane (1, 0, 0, 0) and half extent 1, a
    // centre at x = -2 gives -2 < -1 and is outside, while x = -0.5 still straddles the plane and
    // passes.
    const float r = std::fabs(p.x) * h.x + std::fabs(p.y) * h.y + std::fabs(p.z) * h.z;
    if (glm::dot(glm::vec3(p), c) + p.w < -r) return false;
  }
  return true;
}

bool BoxInView(const ViewSetup& view, const LightBounds& box, const LightGridSettings& grid,
               const glm::mat4& viewProjection) {
  if (grid.enabled) return LightGridBoxVisible(box.min, box.max, viewProjection, grid);
  return BoxInFrustum(0.5f * (box.min + box.max), 0.5f * (box.max - box.min), view.frustum);
}

bool OccluderHidesBoxLegacy(const glm::vec3& lo, const glm::vec3& hi, const glm::vec3& eye,
                            const OccluderPolygon& occluder) {
  // The stored count is capped by the vertex array's size, so a larger count cannot read past it.
  const std::uint32_t k = std::min<std::uint32_t>(occluder.count, static_cast<std::uint32_t>(occluder.vertices.size()));
  if (k < 3) return false;
  const auto& v = occluder.vertices;
  const glm::vec3 normal = glm::cross(v[1] - v[0], v[2] - v[0]);
  const float o = glm::dot(normal, eye - v[0]);
  // The eye lies almost in the polygon's plane, where it hides nothing. The normal is not
  // normalised, so this limit scales with the size of the polygon as well as the eye's distance.
  if (std::fabs(o) < 1e-6f) return false;
  if (o < 0.0f && occluder.oneSided != 0) return false;
  // Turned to point away from the eye, so the positive side is the space behind the polygon; the
  // box has to be there entirely.
  const glm::vec3 p = o > 0.0f ? -normal : normal;
  if (!BoxOnPositiveSide(lo, hi, p, -glm::dot(p, v[0]))) return false;
  glm::vec3 mean(0.0f);
  for (std::uint32_t i = 0; i < k; ++i) mean += v[i];
  // Points from the eye to the polygon's mean vertex, which lies inside a convex polygon. Each
  // side plane through the eye and an edge is flipped to face it, so the cross product's winding
  // does not matter.
  const glm::vec3 t = mean / static_cast<float>(k) - eye;
  for (std::uint32_t i = 0; i < k; ++i) {
    glm::vec3 n = glm::cross(v[i] - eye, v[(i + 1) % k] - eye);
    if (glm::dot(n, t) < 0.0f) n = -n;
    if (!BoxOnPositiveSide(lo, hi, n, -glm::dot(n, eye))) return false;
  }
  return true;
}

void LightViewTest(const LightBounds& box, bool trace, const SceneLight& light, const ViewTestContext& ctx,
                   std::string& reason) {
  // Cleared first, since the early returns for a visible box rely on the text being empty.
  reason.clear();
  const LightGridSettings off;
  const LightGridSettings& grid = ctx.grid != nullptr ? *ctx.grid : off;
  const ViewSetup fallback;
  const ViewSetup& view = ctx.view != nullptr ? *ctx.view : fallback;
  const auto out = std::back_inserter(reason);
  if (BoxInView(view, box, grid, ctx.viewProjection)) {
    if (ctx.occluders == nullptr) return;
    const std::uint32_t k = FindOccluderHidingBox(box.min, box.max, *ctx.occluders);
    if (k == 0xFFFFFFFFu) return;
    if (!trace) {
      reason = "an occluder hides its box";
      return;
    }
    // Two index spaces meet here: k counts the selected volumes, occluderIndex the polygons of the
    // lighting. The latter is checked before use, and the position stays at zero without lighting.
    const OccluderVolume& v = ctx.occluders->volumes[k];
    glm::vec3 at(0.0f);
    if (ctx.lighting != nullptr && v.occluderIndex < ctx.lighting->occluders.size())
      at = ctx.lighting->occluders[v.occluderIndex].vertices[0];
    fmt::format_to(out,
                   "{} view occluder {} at ({:.2f} {:.2f} {:.2f}) (area {:.3f} distance {:.2f}) hides box ({:.2f} "
                   "{:.2f} {:.2f})-({:.2f} {:.2f} {:.2f})",
                   ctx.viewName, v.occluderIndex, at.x, at.y, at.z, v.area, v.distance, box.min.x, box.min.y,
                   box.min.z, box.max.x, box.max.y, box.max.z);
    return;
  }
  const char* word = grid.enabled ? "grid box" : "box";
  if (!trace) {
    fmt::format_to(out, "{} outside the {} view", word, ctx.viewName);
    return;
  }
  fmt::format_to(
      out,
      "{} ({:.2f} {:.2f} {:.2f})-({:.2f} {:.2f} {:.2f}) outside the {} view (type {} range {:.2f} dimmer {:.2f} cos "
      "{:.3f} dir ({:.2f} {:.2f} {:.2f}) up ({:.2f} {:.2f} {:.2f}) area {})",
      word, box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z, ctx.viewName, light.spot,
      light.outerRange, light.dimmer, light.coneCosine, light.direction.x, light.direction.y, light.direction.z,
      light.up.x, light.up.y, light.up.z, light.hasArea);
}

std::string LightViewTest(const LightBounds& box, bool trace, const SceneLight& light, const ViewTestContext& ctx) {
  std::string reason;
  LightViewTest(box, trace, light, ctx, reason);
  return reason;
}

void LegacyLightTest(const LightBounds& box, bool detailed, const SceneLighting& lighting,
                     const Frustum& cameraFrustum, const glm::vec3& eye, bool mirrorCaptured, std::string& reason) {
  reason.clear();
  // The camera's planes and occluders say nothing about what a mirror shows, so the light is kept
  // without a test.
  if (mirrorCaptured) return;
  if (!BoxInFrustum(0.5f * (box.min + box.max), 0.5f * (box.max - box.min), cameraFrustum)) {
    reason = "box outside the view planes";
    return;
  }
  // The first polygon that hides the box by itself ends the search; polygons that only cover it
  // together do not count.
  for (std::size_t i = 0; i < lighting.occluders.size(); ++i) {
    const OccluderPolygon& occ = lighting.occluders[i];
    if (!OccluderHidesBoxLegacy(box.min, box.max, eye, occ)) continue;
    if (!detailed) {
      reason = "an occluder hides its box";
      return;
    }
    const glm::vec3& at = occ.vertices[0];
    fmt::format_to(std::back_inserter(reason),
                   "occluder {} at ({:.2f} {:.2f} {:.2f}) hides box ({:.2f} {:.2f} {:.2f})-({:.2f} {:.2f} {:.2f})", i,
                   at.x, at.y, at.z, box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z);
    return;
  }
}

std::string LegacyLightTest(const LightBounds& box, bool detailed, const SceneLighting& lighting,
                            const Frustum& cameraFrustum, const glm::vec3& eye, bool mirrorCaptured) {
  std::string reason;
  LegacyLightTest(box, detailed, lighting, cameraFrustum, eye, mirrorCaptured, reason);
  return reason;
}

std::uint32_t OccludeDraws(std::vector<GatheredDraw>& draws, const OccluderSelection& cameraSet, bool sphereBoxes,
                           bool meshBoxes) {
  if (cameraSet.volumes.empty() || (!sphereBoxes && !meshBoxes)) return 0;
  std::uint32_t count = 0;
  for (GatheredDraw& d : draws) {
    // Draws already hidden from the camera view are neither tested nor counted.
    if ((d.hideMask & 1u) != 0) continue;
    bool hidden = false;
    // A draw takes one of the two tests, not both. Submeshes of the excluded kind fall through to
    // the mesh box, and a draw without a submesh still gets the sphere box.
    if (sphereBoxes && (d.submesh == nullptr || d.submesh->kind != kSubmeshKindNoSphereOcclusion)) {
      const glm::vec3 r(d.radius);
      hidden = FindOccluderHidingBox(d.centre - r, d.centre + r, cameraSet) != 0xFFFFFFFFu;
    } else if (meshBoxes && d.mesh != nullptr) {
      glm::vec3 lo(INFINITY), hi(-INFINITY);
      for (int c = 0; c < 8; ++c) {
        // The bits of c choose max or min for each axis: c = 5 takes max x, min y, max z. Boxing
        // the transformed corners again encloses a rotated mesh, so the box can be too large but
        // not too small.
        const glm::vec3 local((c & 1) ? d.mesh->boundsMax.x : d.mesh->boundsMin.x,
                              (c & 2) ? d.mesh->boundsMax.y : d.mesh->boundsMin.y,
                              (c & 4) ? d.mesh->boundsMax.z : d.mesh->boundsMin.z);
        const glm::vec3 w(d.world * glm::vec4(local, 1.0f));
        lo = glm::min(lo, w);
        hi = glm::max(hi, w);
      }
      hidden = FindOccluderHidingBox(lo, hi, cameraSet) != 0xFFFFFFFFu;
    }
    if (hidden) {
      d.occludedMask |= 1u;
      ++count;
    }
  }
  return count;
}

// The defaults differ by switch: legacy needs exactly "1", draw occlusion stays on unless exactly
// "0", and a trace text other than "every", even "0", gives mode 1.
ViewTestSettings ReadViewTestSettings(const char* legacy, const char* drawOcclusion, const char* trace) {
  ViewTestSettings s;
  s.legacy = legacy != nullptr && std::strcmp(legacy, "1") == 0;
  s.drawOcclusion = !(drawOcclusion != nullptr && std::strcmp(drawOcclusion, "0") == 0);
  if (trace != nullptr) s.traceMode = std::strcmp(trace, "every") == 0 ? 2 : 1;
  return s;
}

const ViewTestSettings& GetViewTestSettings() {
  // Read once on the first call; later changes to the environment have no effect.
  static const ViewTestSettings settings = ReadViewTestSettings(
      std::getenv("HV_LIGHT_CULL_LEGACY"), std::getenv("HV_DRAW_OCCLUSION"), std::getenv("HV_LIGHT_CULL_TRACE"));
  return settings;
}

}  // namespace hv
