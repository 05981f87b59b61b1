// The scene's mirrors and the hand-held light's beam reflected by the
// nearest one.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include "core/log.h"
#include "game/stages/stage.h"
#include "game/stages/stage_manager.h"
#include "render/models/model_cache.h"
#include "render/scene/gpu_mesh.h"
#include "game/scene_build/game_lights.h"
#include "game/scene_build/render_scene_builder.h"
#include "game/scene_build/stage_lights.h"

namespace hv::game {
namespace {

constexpr float kPi = 3.14159265358979323846f;

glm::vec3 Point(const glm::mat4& m, const glm::vec3& p) { return glm::vec3(m * glm::vec4(p, 1.0f)); }

// The mirror's light area: the locator's position and rotation scaled by its
// size. The rotation is taken relative to the content's relative-stage
// locator when the content has one.
glm::mat4 LightAreaMatrix(const zelk2::DataSetFile& set, const zelk2::Entity& locator, const glm::mat4& stageTransform) {
  const float size = set.GetFloat(locator, "size", 0, 1.0f);
  const glm::mat4 world = set.WorldTransform(locator);
  const glm::vec3 position = Point(stageTransform, glm::vec3(world[3]));
  glm::mat3 rotation(world);
  for (const zelk2::Entity& e : set.entities) {
    if (e.className == "QorvRelativeStageLocator") {
      // Only the 3x3 part of the product is kept, so the locator's own offset plays no part: an
      // area turned exactly as the locator is comes out unrotated. The first such entity decides.
      rotation = glm::mat3(glm::inverse(set.WorldTransform(e)) * world);
      break;
    }
  }
  glm::mat4 out(rotation);
  // Scaling the axis columns turns the local cube from -0.5 to 0.5, which RayBoxEntry tests
  // against, into a box with edges size times as long: with size 2 a face lies 1 unit from the
  // centre.
  out[0] *= size;
  out[1] *= size;
  out[2] *= size;
  out[3] = glm::vec4(position, 1.0f);
  return out;
}

}  // namespace

// Adds one record per model instance of the entity that a Mirror points at, unless a switch record
// hides it; having no record counts as visible. A mirror without a locator is still listed, but
// without an area. The mesh pointer is borrowed from the instance's model.
void RenderSceneBuilder::AddMirrors(StageManager& stages, SceneLighting& lighting) const {
  stages.ForEachStage(
      [&](Stage& stage) {
        for (const auto& content : stage.contents) {
          if (content == nullptr || content->dataSet == nullptr) continue;
          const zelk2::DataSetFile& set = *content->dataSet;
          for (const zelk2::Entity& mirror : set.entities) {
            if (mirror.className != "Mirror") continue;
            const zelk2::Entity* model = set.GetEntityRef(mirror, "staticModelHandle", 0);
            if (model == nullptr) continue;
            const zelk2::Entity* locator = set.GetEntityRef(mirror, "lightAreaLocatorHandle", 0);
            for (const Stage::ModelInstance& instance : stage.models) {
              if (instance.entity != model || instance.model == nullptr) continue;
              if (const EntitySwitchRecord* record = stage.FindEntitySwitches(model)) {
                if (!record->visible) continue;
              }
              SceneMirror out;
              out.mesh = instance.model->mesh.get();
              out.world = stage.placement * instance.transform;
              if (locator != nullptr) {
                out.lightArea = LightAreaMatrix(set, *locator, stage.placement);
                out.hasLightArea = 1;
              }
              lighting.mirrors.push_back(out);
            }
          }
        }
      },
      false);
}

// Slab test in the box's own space, where it spans -0.5 to 0.5 on each axis. The direction is
// transformed with w = 0 and not normalised there, so the entry parameter found locally holds for
// the world ray too. An origin inside the box gives entry 0, the origin itself. On a miss out is
// left alone.
bool RayBoxEntry(const glm::mat4& box, const glm::vec3& origin, const glm::vec3& direction, glm::vec3& out) {
  const glm::mat4 toBox = glm::inverse(box);
  const glm::vec3 o = Point(toBox, origin);
  const glm::vec3 d = glm::vec3(toBox * glm::vec4(direction, 0.0f));
  // A flat box (a light area of size 0) has no inside to enter.
  for (int axis = 0; axis < 3; ++axis) {
    if (!std::isfinite(o[axis]) || !std::isfinite(d[axis])) return false;
  }
  float entry = 0.0f;
  float exit = FLT_MAX;
  for (int axis = 0; axis < 3; ++axis) {
    // A ray parallel to these two faces would divide by almost zero: it either starts outside them
    // and misses, or the axis sets no limit.
    if (std::fabs(d[axis]) < 1e-8f) {
      if (o[axis] < -0.5f || o[axis] > 0.5f) return false;
      continue;
    }
    float t1 = (-0.5f - o[axis]) / d[axis];
    float t2 = (0.5f - o[axis]) / d[axis];
    if (t1 > t2) std::swap(t1, t2);
    entry = std::max(entry, t1);
    exit = std::min(exit, t2);
  }
  // This also rejects a box wholly behind the origin, whose exit is negative while entry starts at
  // 0.
  if (entry > exit) return false;
  out = origin + entry * direction;
  return true;
}

// Builds a projection from the light point through the mirror's rectangle. After the divide by w,
// x and y run from -0.5 to 0.5 across the rectangle, while z is 0.5 on the mirror plane, 0 at
// twice its depth and nears -0.5 far away. A degenerate mirror, or a plane that is not ahead of
// the light along the normal, gives false and leaves out alone.
bool MirrorClipMatrix(const SceneMirror& mirror, const glm::vec3& light, const glm::vec3& normal, glm::mat4& out) {
  if (mirror.mesh == nullptr) return false;
  const glm::vec3 e = mirror.mesh->boundsMax - mirror.mesh->boundsMin;
  // The thin axis and the rectangle's two axes.
  int thin = 0, axisU = 1, axisV = 2;
  // The smallest extent is the thickness: extents of 1, 2 and 0.02 make z the thin axis, 1, 0.02
  // and 2 make it y.
  if (std::min(e.x, e.y) > e.z) {
    thin = 2, axisU = 0, axisV = 1;
  } else if (e.x > e.y) {
    thin = 1, axisU = 2, axisV = 0;
  }
  if (e[thin] < 0.0f || !(e[axisU] > 1e-5f) || !(e[axisV] > 1e-5f)) return false;

  const glm::mat4& w = mirror.world;
  glm::vec3 along(w[thin]);
  const float alongLength = glm::length(along);
  if (!(alongLength > 0.0f)) return false;
  along /= alongLength;
  if (glm::dot(along, normal) < 0.0f) along = -along;
  const glm::vec3 centre = Point(w, 0.5f * (mirror.mesh->boundsMin + mirror.mesh->boundsMax));
  const float depth = glm::dot(centre - light, along);
  if (!(depth > 1e-5f)) return false;

  const glm::vec3 columnU(w[axisU]);
  const glm::vec3 columnV(w[axisV]);
  const float lengthU = glm::length(columnU);
  const float lengthV = glm::length(columnV);
  const float su = e[axisU] * lengthU;
  const float sv = e[axisV] * lengthV;
  if (!(su > 1e-5f) || !(sv > 1e-5f)) return false;
  const glm::vec3 u = columnU / lengthU;
  const glm::vec3 v = columnV / lengthV;
  const float pu = glm::dot(u, light - centre);
  const float pv = glm::dot(v, light - centre);

  // Rows over Q - S (the light point S): x = (pu d + W u.(Q-S)) / su,
  // y = (pv d + W v.(Q-S)) / sv, z = W - d/2, w = d, with d = D.(Q-S).
  const glm::vec3 rowX = (pu * along + depth * u) / su;
  const glm::vec3 rowY = (pv * along + depth * v) / sv;
  const glm::vec3 rowZ = -0.5f * along;
  const glm::vec3 rowW = along;
  glm::mat4 m(0.0f);
  const glm::vec3 rows[4] = {rowX, rowY, rowZ, rowW};
  // The rows apply to Q - S; taking off each row's product with the light point lets the matrix
  // accept world positions. The z row also adds the constant W, which is depth.
  const float offsets[4] = {-glm::dot(rowX, light), -glm::dot(rowY, light), depth - glm::dot(rowZ, light),
                            -glm::dot(rowW, light)};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) m[c][r] = rows[r][c];
    m[3][r] = offsets[r];
  }
  out = m;
  return true;
}

// Looks up the mirrors and the hand-held light in the lists, so both must have been added before.
// The mirror nearest to the camera alone decides: if it has no light area, a farther one that has
// is not tried.
void AddMirrorLight(const Camera& camera, float umbra, float penumbra, const GameLightOptions& options,
                    SceneLighting& lighting) {
  const SceneMirror* mirror = nullptr;
  float nearest = FLT_MAX;
  for (const SceneMirror& m : lighting.mirrors) {
    const float distance = glm::distance(glm::vec3(m.world[3]), camera.position);
    if (mirror == nullptr || distance < nearest) {
      mirror = &m;
      nearest = distance;
    }
  }
  const SceneLight* handy = nullptr;
  for (const SceneLight& light : lighting.lights) {
    if (light.tag == kHandyLightTag) {
      handy = &light;
      break;
    }
  }
  const auto off = [&](const char* why) {
    if (options.mirrorTrace) {
      LogInfo("mirror trace: off ({}) handy {} mirror {} area {}", why, handy != nullptr, mirror != nullptr,
              mirror != nullptr && mirror->hasLightArea != 0);
    }
  };
  if (mirror == nullptr || mirror->hasLightArea == 0 || handy == nullptr) return off("missing");

  const glm::vec3 n = glm::normalize(-glm::vec3(mirror->world[2]));
  const glm::vec3 plane(mirror->world[3]);
  const glm::vec3 l = handy->position;
  const glm::vec3 a = glm::normalize(handy->direction);
  // The beam must run against the normal. This also keeps the division by dot(n, a) below away
  // from zero.
  if (!(glm::dot(n, a) < 0.0f)) return off("axis away from the plane");

  const glm::vec3 hit = l + a * (glm::dot(plane - l, n) / glm::dot(n, a));
  // The light's image behind the mirror. With the plane at z = 0, n along +z and the light at z =
  // 2, the image is at z = -2; fabs keeps it on the -n side for either side the light is on.
  const glm::vec3 mirrored = l - 2.0f * std::fabs(glm::dot(l - plane, n)) * n;
  glm::vec3 r = hit - mirrored;
  const float beam = glm::length(r);
  if (!(beam >= 1e-6f)) return off("no beam");
  r /= beam;

  glm::vec3 entry(0.0f);
  // The first ray runs from the image along the reflected beam. An area lying wholly behind the
  // image is missed by it, so the second runs back from the hit point. The entry point found
  // becomes the new light's position.
  const bool fromMirrored = RayBoxEntry(mirror->lightArea, mirrored, r, entry);
  if (!fromMirrored && !RayBoxEntry(mirror->lightArea, hit, -r, entry)) {
    if (options.mirrorTrace) {
      const glm::mat4 toBox = glm::inverse(mirror->lightArea);
      const glm::vec3 lm = Point(toBox, mirrored);
      const glm::vec3 lh = Point(toBox, hit);
      LogInfo(
          "mirror trace: off (beam misses the area) p ({:.3f} {:.3f} {:.3f}) a ({:.3f} {:.3f} {:.3f}) mirrored "
          "({:.3f} {:.3f} {:.3f}) hit ({:.3f} {:.3f} {:.3f}) local mirrored ({:.3f} {:.3f} {:.3f}) local hit ({:.3f} "
          "{:.3f} {:.3f})",
          l.x, l.y, l.z, a.x, a.y, a.z, mirrored.x, mirrored.y, mirrored.z, hit.x, hit.y, hit.z, lm.x, lm.y, lm.z,
          lh.x, lh.y, lh.z);
    }
    return;
  }

  SceneLight light = *handy;
  light.name = "MirrorLight";
  light.tag = kMirrorLightTag;
  light.position = entry;
  light.direction = glm::normalize(a - 2.0f * glm::dot(a, n) * n);
  light.up = glm::normalize(handy->up - 2.0f * glm::dot(handy->up, n) * n);
  light.colour = handy->colour * 4.0f;
  light.sourceSize = handy->sourceSize * 0.5f;
  light.outerRange = handy->outerRange + 2.0f;
  const float cone = 0.6f * umbra;
  light.coneCosine = HalfAngleCos(cone);
  light.coneScale = ConeScale(HalfAngleCos(penumbra), HalfAngleCos(cone));
  light.coneAngle = cone * kPi / 180.0f;
  if (!options.mirrorShadowConeHandy) {
    // Narrow the shadow cone's outer edge to the light's cone, keeping its
    // inner edge.
    const float inner = 1.0f / std::max(1e-6f, handy->shadowConeScale) + handy->shadowConeCosine;
    light.shadowConeCosine = HalfAngleCos(cone);
    // The handy light's inner edge is recovered from its scale: outer cosine 0.8 and scale 10 give
    // 0.9. With a new outer cosine of 0.85 the scale becomes 1 / 0.05 = 20. The lower bound keeps
    // a cone narrower than that inner edge from giving a zero or negative divisor.
    light.shadowConeScale = 1.0f / std::max(1e-6f, inner - HalfAngleCos(cone));
  }
  light.castShadow = options.mirrorLightShadow ? 1 : 0;
  light.shadowPriority = 0x40;
  light.viewExclusion = options.mirrorViewExclusion;

  if (options.mirrorLightClip) {
    light.hasArea = 1;
    const glm::vec3 h = std::fabs(n.y) >= 0.99f ? glm::vec3(1.0f, 0.0f, 0.0f) : glm::vec3(0.0f, 1.0f, 0.0f);
    const glm::vec3 t1 = glm::normalize(glm::cross(n, h));
    const glm::vec3 t2 = glm::cross(n, t1);
    glm::mat4 box(1.0f);
    // The box has half edges of 15 and is centred 15 in front of the plane, so it starts at the
    // mirror and reaches 30 units out.
    box[0] = glm::vec4(15.0f * n, 0.0f);
    box[1] = glm::vec4(15.0f * t1, 0.0f);
    box[2] = glm::vec4(15.0f * t2, 0.0f);
    box[3] = glm::vec4(plane + 15.0f * n, 1.0f);
    light.areaToWorld = box;
    light.worldToArea = glm::inverse(box);
    glm::mat4 clip(1.0f);
    // When the mirror's rectangle gives a usable projection it replaces the box's inverse, and
    // clipKind tells the two apart. Otherwise the plain box set above stays in force.
    if (MirrorClipMatrix(*mirror, entry, n, clip)) {
      light.worldToArea = clip;
      light.clipKind = 2;
    }
  }

  if (options.mirrorTrace) {
    LogInfo(
        "mirror trace: on at ({:.3f} {:.3f} {:.3f}) dir ({:.3f} {:.3f} {:.3f}) hit ({:.3f} {:.3f} {:.3f}) "
        "from_mirrored {} beam {:.3f} p ({:.3f} {:.3f} {:.3f}) camera view {}",
        entry.x, entry.y, entry.z, light.direction.x, light.direction.y, light.direction.z, hit.x, hit.y, hit.z,
        fromMirrored, beam, l.x, l.y, l.z, light.viewExclusion == 0);
    const glm::mat4& area = mirror->lightArea;
    const glm::vec3 cx(area[0] * 0.5f), cy(area[1] * 0.5f), cz(area[2] * 0.5f);
    LogInfo(
        "mirror trace: light area centre ({:.3f} {:.3f} {:.3f}) half axes x ({:.3f} {:.3f} {:.3f}) y ({:.3f} {:.3f} "
        "{:.3f}) z ({:.3f} {:.3f} {:.3f})",
        area[3].x, area[3].y, area[3].z, cx.x, cx.y, cx.z, cy.x, cy.y, cy.z, cz.x, cz.y, cz.z);
    LogInfo(
        "mirror trace: plane point ({:.3f} {:.3f} {:.3f}) normal ({:.3f} {:.3f} {:.3f}); handy dist {:.3f} dir "
        "({:.3f} {:.3f} {:.3f}); P' ({:.3f} {:.3f} {:.3f}) r ({:.3f} {:.3f} {:.3f}); light dist {:.3f} (negative: "
        "behind the plane), r.n {:.3f}",
        plane.x, plane.y, plane.z, n.x, n.y, n.z, glm::dot(l - plane, n), a.x, a.y, a.z, mirrored.x, mirrored.y,
        mirrored.z, light.direction.x, light.direction.y, light.direction.z, glm::dot(entry - plane, n),
        glm::dot(light.direction, n));
  }
  // Adding to the list may move its storage and leave handy dangling, so this comes after the last
  // use of handy. The off option skips just this step; the trace above is still written.
  if (!options.mirrorLightOff) lighting.lights.push_back(std::move(light));
}

}  // namespace hv::game
