/*
 * Picks the nearest mirror, builds a reflected eye and an off-the-glass projection for it, and
 * appends that view to the frame constants. Gather drives this: it copies the slot's stored
 * capture, lets ChooseMirrorCapture replace the copy, and writes it back only when a mirror is
 * accepted. Without a new capture the stored one is written again as this frame's view record.
 * HideMirrorSurfaces works on the gathered draws separately, and its mask bit must match the view
 * mask that Gather sets.
 */
#include "render/scene/mirror_view.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include "core/log.h"
#include "render/scene/draw_list.h"
#include "render/scene/frame_constants.h"

namespace hv {
namespace {

constexpr float kMaxMirrorDistance = 12.0f;
constexpr std::uint32_t kMirrorGlobalsOffsetBytes = 230528;

// A block shorter than 230544 bytes (offset plus one vec4) is left untouched. Both integers are
// stored as floats.
void WriteMirrorGlobals(std::span<std::uint8_t> block, std::uint32_t viewIndex, std::uint32_t size) {
  if (block.size() < kMirrorGlobalsOffsetBytes + 16) return;
  const glm::vec4 globals(static_cast<float>(viewIndex), static_cast<float>(size), 0.0f, 0.0f);
  std::memcpy(block.data() + kMirrorGlobalsOffsetBytes, &globals, sizeof globals);
}

void SetRecordSize(std::span<std::uint8_t> block, std::uint32_t index, std::uint32_t size, float nearPlane) {
  const float s = static_cast<float>(size);
  WriteViewVec4(block, index, kViewRecordExtent, glm::vec4(s, s, 1.0f / s, 1.0f / s));
  // Read, change, write: only z is replaced, so the record must already be written when this runs.
  WriteViewVec4(block, index, kViewRecordProjectionScale, [&] {
    glm::vec4 v = ReadViewVec4(block, index, kViewRecordProjectionScale);
    v.z = nearPlane;  // the near field follows the two projection scales
    return v;
  }());
}

}  // namespace

void HideMirrorSurfaces(std::vector<GatheredDraw>& draws, const SceneLighting& lighting) {
  if (lighting.mirrorCapture != 1) return;
  for (GatheredDraw& d : draws) {
    for (const SceneMirror& m : lighting.mirrors) {
      // The mesh alone is not enough, since several instances can share it. The comparison is
      // bitwise, so a recomputed matrix with a tiny rounding difference would not match.
      if (m.mesh != nullptr && d.mesh == m.mesh && std::memcmp(&d.world, &m.world, sizeof(glm::mat4)) == 0) {
        d.hideMask |= 2u;
        break;
      }
    }
  }
}

bool ChooseMirrorCapture(const SceneLighting& lighting, const glm::vec3& camera, const Frustum& frustum,
                         std::uint32_t renderWidth, std::uint32_t renderHeight, MirrorCapture& out, bool trace,
                         float* cornerOut) {
  const SceneMirror* nearest = nullptr;
  float best = std::numeric_limits<float>::infinity();
  // Nearness is measured to each matrix's translation, while the tests below use the centre of the
  // bounds. Only the winner is tested: if it is rejected, no farther mirror is tried. Ties keep
  // the earlier entry.
  for (const SceneMirror& m : lighting.mirrors) {
    if (m.mesh == nullptr) continue;
    const float d = glm::length(glm::vec3(m.world[3]) - camera);
    if (nearest == nullptr || d < best) {
      nearest = &m;
      best = d;
    }
  }
  if (nearest == nullptr) return false;
  const GpuMesh& mesh = *nearest->mesh;
  const glm::mat4& world = nearest->world;
  const glm::vec3 ext = mesh.boundsMax - mesh.boundsMin;
  // The thinnest local axis is taken as the glass normal. Extents (1, 2, 0.02) give axis 2, (1,
  // 0.02, 2) give axis 1 and (0.02, 1, 2) give axis 0.
  int thin = 0;
  if (std::min(ext.x, ext.y) > ext.z) {
    thin = 2;
  } else if (ext.x > ext.y) {
    thin = 1;
  }
  glm::vec3 localNormal(0.0f);
  localNormal[thin] = 1.0f;
  const glm::vec3 localCentre = 0.5f * (mesh.boundsMin + mesh.boundsMax);
  const glm::vec3 centre(world * glm::vec4(localCentre, 1.0f));
  // The inverse transpose keeps the normal perpendicular to the glass under non-uniform scale.
  glm::vec3 normal = glm::normalize(glm::vec3(glm::transpose(glm::inverse(world)) * glm::vec4(localNormal, 0.0f)));
  const glm::vec3 g = camera - centre;
  float facing = glm::dot(normal, g);
  // The normal is turned to the camera's side, so either side of the glass counts as its front.
  // `facing` is then the camera's distance from the plane, not a cosine.
  if (facing < 0.0f) {
    normal = -normal;
    facing = -facing;
  }
  const float distance = glm::length(g);
  const float radius = 0.5f * glm::length(ext);
  const bool inPlanes = SphereInFrustum(centre, radius, frustum);
  const bool accepted = distance <= kMaxMirrorDistance && inPlanes && facing >= 0.01f;
  if (trace) {
    LogInfo("mirror trace: candidate at ({:.3f} {:.3f} {:.3f}) normal ({:.3f} {:.3f} {:.3f}) distance {:.3f} radius "
            "{:.3f} facing {:.4f} in_planes {} capture {}",
            centre.x, centre.y, centre.z, normal.x, normal.y, normal.z, distance, radius, facing, inPlanes, accepted);
  }
  if (!accepted) return false;

  const std::uint8_t slot = lighting.secondMirror != 0 ? 1 : 0;
  glm::vec3 eye = camera - 2.0f * glm::dot(normal, camera - centre) * normal;
  float d = glm::length(eye - centre);
  const float limit = slot == 1 ? 5.5f : 0.5f;
  // Pulling the eye in keeps its direction from the centre. A camera 3 m straight ahead reflects
  // to 3 m behind the glass and ends at 0.5 m in slot 0.
  if (d > limit) {
    eye = centre + (eye - centre) * (limit / d);
    d = limit;
  }
  float corner = 0.0f;
  const int a1 = (thin + 1) % 3;
  const int a2 = (thin + 2) % 3;
  for (int c = 0; c < 4; ++c) {
    glm::vec3 p = localCentre;
    p[a1] = (c & 1) ? mesh.boundsMax[a1] : mesh.boundsMin[a1];
    p[a2] = (c & 2) ? mesh.boundsMax[a2] : mesh.boundsMin[a2];
    corner = std::max(corner, glm::length(glm::vec3(world * glm::vec4(p, 1.0f)) - eye));
  }
  const glm::vec3 look = glm::normalize(centre - eye);
  // With a nearly vertical look direction, the y axis would be almost parallel to it and lookAt
  // would degenerate, so z serves as up.
  const glm::vec3 up = std::fabs(look.y) >= 0.99f ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0);
  const glm::mat4 view = glm::lookAtRH(eye, centre, up);
  // With d 0.5 and a farthest corner at 1.0, f is 0.5, and the view reaches 1.0 to each side at
  // the depth of the glass centre.
  const float f = d / std::max(0.001f, corner);
  glm::mat4 projection(0.0f);
  projection[0][0] = f;
  projection[1][1] = -f;
  projection[2][3] = -1.0f;
  // Depth becomes d / distance along the view: 1 at the mirror's centre, falling towards 0 far
  // away. What lies between the eye and that plane is out of range, so objects behind the glass do
  // not block the reflection.
  projection[3][2] = d;

  out.valid = 1;
  out.mesh = nearest->mesh;
  out.world = world;
  out.projection = projection;
  out.view = view;
  out.eye = eye;
  out.distance = d;
  out.size = std::min({slot == 1 ? 512u : 128u, renderWidth, renderHeight});
  if (cornerOut != nullptr) *cornerOut = corner;
  return true;
}

void MirrorViews::Gather(const MirrorFrameInputs& in, std::span<std::uint8_t> block, std::uint32_t& viewCount) {
  captured_ = false;
  kept_ = false;
  capturedMirrors_.clear();
  if (in.lighting == nullptr) return;
  const std::uint32_t slot = in.lighting->secondMirror != 0 ? 1 : 0;
  // A copy, because ChooseMirrorCapture leaves it alone on rejection and the reuse path below then
  // finds the last capture in it.
  MirrorCapture current = records_[slot];

  if (in.trace) {
    // The pair logged last is process-wide, as the trace reads across renderers.
    static std::atomic<std::uint64_t> logged{0};
    const std::uint64_t pair =
        (static_cast<std::uint64_t>(in.lighting->mirrorCapture) << 32) | in.lighting->mirrors.size();
    if (logged.exchange(pair) != pair) {
      LogInfo("mirror trace: capture wanted {} mirrors {} toggles.mirrors {} cam ({:.3f} {:.3f} {:.3f})",
              in.lighting->mirrorCapture, in.lighting->mirrors.size(), in.mirrorsToggle, in.cameraPosition.x,
              in.cameraPosition.y, in.cameraPosition.z);
    }
  }

  float corner = 0.0f;
  // ChooseMirrorCapture must stay last: it dereferences the frustum checked before it, and it
  // overwrites `current`.
  if (in.mirrorsToggle && in.lighting->mirrorCapture == 1 && !in.pathTracing && in.cameraFrustum != nullptr &&
      viewCount < kMaxViews &&
      ChooseMirrorCapture(*in.lighting, in.cameraPosition, *in.cameraFrustum, in.renderWidth, in.renderHeight,
                          current, in.trace, &corner)) {
    records_[slot] = current;
    // Kept without jitter; the view record and setup_ get the jittered projection.
    viewProjection_ = current.projection * current.view;
    glm::vec2 jitter(0.0f);
    glm::mat4 jittered = current.projection;
    if (in.temporal && current.size > 0) {
      // Clip space spans 2 units across the image, so a quarter pixel at size 128 becomes 0.0039.
      jitter = 2.0f * in.upscalerPixelJitter / static_cast<float>(current.size);
      jittered[2][0] -= jitter.x;
      jittered[2][1] -= jitter.y;
    }
    setup_ = ViewSetup{};
    const std::uint32_t index = viewCount;
    ViewFrameValues frame = in.frame;
    frame.jitter = glm::vec4(jitter, 0.0f, 0.0f);
    if (WriteViewRecord(block, index, jittered, current.view, current.eye, glm::vec4(0.0f), frame)) ++viewCount;
    SetRecordSize(block, index, current.size, current.distance);
    if (in.temporal) WriteViewVec4(block, index, kViewRecordDither, in.mainDither);
    setup_.viewIndex = index;
    setup_.width = current.size;
    setup_.height = current.size;
    // The same bit that HideMirrorSurfaces puts into hideMask.
    setup_.viewMask = 2;
    setup_.view = current.view;
    setup_.projection = jittered;
    setup_.eye = current.eye;
    BuildFrustum(ReadViewMatrix(block, index, kViewRecordViewProjection), setup_.frustum);
    WriteMirrorGlobals(block, index, current.size);
    captured_ = true;
    if (in.trace) {
      LogInfo("mirror trace: capture on view {} eye ({:.3f} {:.3f} {:.3f}) distance {:.3f} corner {:.3f} size {}", index,
              current.eye.x, current.eye.y, current.eye.z, current.distance, corner, current.size);
    }
    for (const SceneMirror& m : in.lighting->mirrors) {
      if (m.mesh == current.mesh && std::memcmp(&m.world, &current.world, sizeof(glm::mat4)) == 0) {
        // Points into the lighting's own list, so it holds only while that list is alive and
        // unchanged.
        capturedMirrors_.push_back(&m);
        break;
      }
    }
    return;
  }

  // Reached also when the mirror was rejected or path tracing is on. setup_ and viewProjection_
  // are not refreshed here.
  if (in.mirrorsToggle && current.valid != 0 && viewCount < kMaxViews) {
    const std::uint32_t index = viewCount;
    ViewFrameValues frame = in.frame;
    frame.jitter = glm::vec4(0.0f);
    if (!WriteViewRecord(block, index, current.projection, current.view, current.eye, glm::vec4(0.0f), frame)) return;
    ++viewCount;
    SetRecordSize(block, index, current.size, current.distance);
    WriteMirrorGlobals(block, index, current.size);
    kept_ = true;
    static std::atomic<bool> keptLogged{false};
    if (in.trace && !keptLogged.exchange(true)) {
      LogInfo("mirror trace: no capture, the mirror keeps the last one (view {} size {})", index, current.size);
    }
  }
}

}  // namespace hv
