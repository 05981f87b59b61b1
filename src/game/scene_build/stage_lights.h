// Scene lights and occluder polygons from the entities of a stage's data set:
// the conversion of a point or spot light entity into a `SceneLight`, the
// enable rule shared by lights and probes, and the occluder reader. Pure
// apart from the environment switches, which callers read once and pass in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "formats/entity/zelk2.h"
#include "render/scene/scene_lighting.h"

namespace hv::game {

class Stage;

// The light switches of the environment: HV_LIGHT_SKIP and HV_LIGHT_NOSPEC
// (comma-separated name fragments) and HV_SPOT_AXIS ("reach", "target" or
// any other value).
struct StageLightOptions {
  std::string skip;
  std::string noSpecular;
  std::string spotAxis;
};

// Read once per process on first use.
const StageLightOptions& StageLightOptionsFromEnv();
// HV_FORCE_LIGHTS, read once per process on first use.
const std::string& ForceLightsText();

// True when a non-empty comma-separated item of `list` occurs in `name`.
bool NameInList(std::string_view list, std::string_view name);

float HalfAngleCos(float degrees);
float ConeScale(float innerCosine, float outerCosine);

struct LightAxesResult {
  glm::vec3 direction{0.0f, -1.0f, 0.0f};
  glm::vec3 up{0.0f, 0.0f, 1.0f};
};
// The light's axis and the vector across it from its rotation (columns are
// normalised first) and its local reach vector.
LightAxesResult LightAxes(const glm::mat3& rotation, const glm::vec3& reach);
// The same in two halves: the local axis and cross vector of a reach vector
// (a zero one reaches down), then those turned by the rotation.
LightAxesResult LightReachAxes(const glm::vec3& reach);
LightAxesResult PlaceLightAxes(const glm::mat3& rotation, const LightAxesResult& local);

// `m` x diag(0.5, 0.5, 0.5, 1): maps the cube [-1, 1]^3 onto the unit box of
// an area, probe or fog entity placed by `m`.
glm::mat4 UnitBox(const glm::mat4& m);

// The forced-on text, else the stage's switch record (when a stage is given),
// else the entity's "enable" (default true).
bool IsLightEntityEnabled(Stage* stage, const zelk2::DataSetFile& set, const zelk2::Entity& entity,
                          std::string_view forceText);

// What a light entity's own properties make of its scene light, before it is
// placed in a stage: read once per loaded content, since the data set does
// not change while it is loaded.
struct StageLightSource {
  const zelk2::Entity* entity = nullptr;
  bool enable = true;       // the entity's "enable"
  bool hasSpecular = true;  // the entity's "hasSpecular"
  glm::mat4 local{1.0f};    // the entity's world transform within its stage
  bool hasTarget = false;   // an "irradiationPoint" entity, at targetLocal
  glm::vec3 targetLocal{0.0f};
  glm::vec3 reach{0.0f};
  LightAxesResult reachAxes;  // LightReachAxes(reach)
  bool hasArea = false;  // a "lightArea" entity, placed by areaLocal
  glm::mat4 areaLocal{1.0f};
  SceneLight light;  // the values that do not depend on the placement, with the name
};
StageLightSource ReadStageLightSource(const zelk2::DataSetFile& set, const zelk2::Entity& light);
// The light of `source` under the stage transform, appended to
// `lighting.lights`; false when it is skipped by name.
bool PlaceStageLight(const StageLightSource& source, const glm::mat4& stageTransform, std::uint64_t tag,
                     SceneLighting& lighting, const StageLightOptions& options);
// The enable rule of IsLightEntityEnabled over a read light.
bool IsLightSourceEnabled(Stage* stage, const StageLightSource& source, std::string_view forceText);

// Converts one light entity and appends it to `lighting.lights`; false when
// the light is skipped by name.
bool AddStageLight(const zelk2::DataSetFile& set, const zelk2::Entity& light, const glm::mat4& stageTransform,
                   std::uint64_t tag, SceneLighting& lighting, const StageLightOptions& options);

// An "OccluderEx" entity as a polygon of up to 7 world-space vertices; false
// when it is disabled or has fewer than 3 vertices.
bool ReadOccluderPolygon(const zelk2::DataSetFile& set, const zelk2::Entity& entity, const glm::mat4& stageTransform,
                         OccluderPolygon& out);

}  // namespace hv::game
