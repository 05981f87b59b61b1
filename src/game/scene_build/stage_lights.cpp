/*
 * Turns the light and occluder entities of a stage's data set into records for the renderer. A
 * light takes two steps: its properties are read into a source that stays in the stage's own
 * space, then that source is put under a stage transform and appended to the scene's list, so one
 * read can serve many placements. Separate functions decide whether a light is on; neither reading
 * nor placing drops a disabled one.
 */
#include "game/scene_build/stage_lights.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/matrix.hpp>

#include "core/math/light_color.h"
#include "game/stages/stage.h"

namespace hv::game {
namespace {

constexpr float kPi = 3.14159265358979323846f;

std::string EnvText(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

glm::vec3 Translation(const glm::mat4& m) { return glm::vec3(m[3]); }

// The name or its part after the last '|'.
std::string_view ShortName(std::string_view name) {
  const std::size_t bar = name.rfind('|');
  return bar == std::string_view::npos ? name : name.substr(bar + 1);
}

bool IsStairsSpot(std::string_view name) {
  for (std::string_view candidate : {name, ShortName(name)}) {
    if (candidate == "8SL_stairs_down0000" || candidate == "8SL_stairs_down0002") return true;
  }
  return false;
}

}  // namespace

const StageLightOptions& StageLightOptionsFromEnv() {
  // The values follow the field order skip, noSpecular, spotAxis. All are strings, so reordering
  // the fields would still compile and swap the switches.
  static const StageLightOptions options{EnvText("HV_LIGHT_SKIP"), EnvText("HV_LIGHT_NOSPEC"), EnvText("HV_SPOT_AXIS")};
  return options;
}

const std::string& ForceLightsText() {
  static const std::string text = EnvText("HV_FORCE_LIGHTS");
  return text;
}

bool NameInList(std::string_view list, std::string_view name) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view item = list.substr(0, comma);
    // Empty items are passed over because an empty string is found in every name, so "a,,b" would
    // match all lights. Items are not trimmed: a space after a comma belongs to the fragment.
    if (!item.empty() && name.find(item) != std::string_view::npos) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// Takes the full cone angle; dividing by 360 instead of 180 halves it, so 90 gives cos 45°, about
// 0.707.
float HalfAngleCos(float degrees) { return std::cos(degrees * kPi / 360.0f); }

// Full angles of 40 (inner) and 60 (outer) give 1 / (0.940 - 0.866), about 13.6. Equal or swapped
// angles hit the floor and give 100000 instead of an infinite or negative scale.
float ConeScale(float innerCosine, float outerCosine) { return 1.0f / std::max(1e-5f, innerCosine - outerCosine); }

LightAxesResult LightReachAxes(const glm::vec3& reach) {
  glm::vec3 r = reach;
  if (glm::dot(r, r) < 1e-12f) r = glm::vec3(0.0f, -1.0f, 0.0f);
  const glm::vec3 g = glm::normalize(r);
  // Shortest turn from +Z onto g; the half turn about X when g is -Z.
  glm::quat q(1.0f + g.z, -g.y, g.x, 0.0f);
  // At exactly -Z the quaternion above is all zeros and has no normalised form, so directions
  // within about 0.003 of it take the fixed half turn.
  if (g.x * g.x + g.y * g.y + (g.z + 1.0f) * (g.z + 1.0f) < 1e-5f) {
    q = glm::quat(0.0f, 1.0f, 0.0f, 0.0f);
  } else {
    const float length = glm::length(q);
    q = length > 0.0f ? q / length : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  }
  LightAxesResult out;
  out.direction = g;
  // For a reach of (0, -1, 0) the turn is a quarter about X, which carries +Y to (0, 0, 1): the
  // defaults of LightAxesResult.
  out.up = q * glm::vec3(0.0f, 1.0f, 0.0f);
  return out;
}

LightAxesResult PlaceLightAxes(const glm::mat3& rotation, const LightAxesResult& local) {
  glm::mat3 axes = rotation;
  for (int c = 0; c < 3; ++c) {
    // Scale is removed per column so that a stretched entity does not bend the light's axis; a
    // zero column is left alone to avoid dividing by zero.
    const float length = glm::length(axes[c]);
    if (length > 0.0f) axes[c] /= length;
  }
  LightAxesResult out;
  out.direction = glm::normalize(axes * local.direction);
  out.up = glm::normalize(axes * local.up);
  return out;
}

LightAxesResult LightAxes(const glm::mat3& rotation, const glm::vec3& reach) {
  return PlaceLightAxes(rotation, LightReachAxes(reach));
}

glm::mat4 UnitBox(const glm::mat4& m) {
  glm::mat4 box = m;
  // The translation column is not scaled, so the centre stays put: a box 4 wide gets an X column
  // of length 2.
  box[0] *= 0.5f;
  box[1] *= 0.5f;
  box[2] *= 0.5f;
  return box;
}

bool IsLightEntityEnabled(Stage* stage, const zelk2::DataSetFile& set, const zelk2::Entity& entity,
                          std::string_view forceText) {
  if (!forceText.empty() && set.EntityName(entity).find(forceText) != std::string::npos) return true;
  if (stage != nullptr) {
    // A record wins in both directions: it can turn on an entity whose "enable" is false and turn
    // off one whose "enable" is true.
    if (const EntitySwitchRecord* record = stage->FindEntitySwitches(&entity)) {
      return record->enable;
    }
  }
  return set.GetBool(entity, "enable", 0, true);
}

StageLightSource ReadStageLightSource(const zelk2::DataSetFile& set, const zelk2::Entity& light) {
  StageLightSource source;
  // Held as a pointer for the later switch lookup, so the entity must outlive the source.
  source.entity = &light;
  source.enable = set.GetBool(light, "enable", 0, true);
  SceneLight& out = source.light;
  out.name = set.EntityName(light);
  out.spot = light.className == "SpotLight" ? 1 : 0;
  source.local = set.WorldTransform(light);
  if (const zelk2::Entity* target = set.GetEntityRef(light, "irradiationPoint", 0)) {
    source.hasTarget = true;
    source.targetLocal = Translation(set.WorldTransform(*target));
  }
  source.reach = glm::vec3(set.GetVector(light, "reachPoint", 0));
  source.reachAxes = LightReachAxes(source.reach);

  const glm::vec4 colour = set.GetVector(light, "color", 0);
  float lumen = set.GetFloat(light, "lumen", 0, 0.0f);
  // Runs after the name and spot flag are set and before the colour is computed, because the
  // replaced lumen feeds ColorFromTemperature.
  if (out.spot != 0 && IsStairsSpot(out.name)) {
    out.stairs = 1;
    lumen = 40.0f;
  }
  Rgb c{};
  ColorFromTemperature(c, set.GetFloat(light, "temperature", 0, 6500.0f), set.GetFloat(light, "colorDeflection", 0, 0.0f),
                       lumen, Rgb{colour.r, colour.g, colour.b});
  const glm::vec3 base(c[0], c[1], c[2]);

  out.innerRange = set.GetFloat(light, "innerRange", 0, 0.0f);
  out.outerRange = std::max(0.01f, set.GetFloat(light, "outerRange", 0, 0.0f));
  out.dimmer = set.GetFloat(light, "dimmer", 0, 0.0f);
  out.sourceSize = LightSizeSine(set.GetFloat(light, "lightSize", 0, 0.0f));
  out.castShadow = set.GetBool(light, "castShadow", 0, false) ? 1 : 0;
  out.shadowPriority = 0xC0;
  source.hasSpecular = set.GetBool(light, "hasSpecular", 0, true);
  out.shadowDrawRate = set.GetFloat(light, "LodShadowDrawRate", 0, 1.0f);
  out.lodFade = set.GetInt(light, "lodFadeType", 0, 0) == 1 ? 1.0f : 0.0f;
  // The radius doubles per level: 0 gives 0.5 and 3 gives 4. The mask holds the exponent to 0..31,
  // so level 32 wraps to 0.5.
  out.lodRadius = 0.5f * std::ldexp(1.0f, set.GetInt(light, "lodRadiusLevel", 0, 0) & 31);
  out.lodFarSize = set.GetFloat(light, "LodFarSize", 0, 0.0f);
  out.lodNearSize = set.GetFloat(light, "LodNearSize", 0, 0.0f);
  out.shadowBias = set.GetFloat(light, "shadowBias", 0, 0.0f) * 0.001f;

  if (out.spot != 0) {
    // Here umbra is the outer cone angle and penumbra the inner one, both full angles in degrees;
    // swapping them would push ConeScale onto its floor.
    const float umbra = set.GetFloat(light, "umbraAngle", 0, 0.0f);
    const float penumbra = set.GetFloat(light, "penumbraAngle", 0, 0.0f);
    const float exponent = set.GetFloat(light, "attenuationExponent", 0, 1.0f);
    const float power = set.GetFloat(light, "powerScale", 0, 1.0f);
    const float solidAngle = SpotSolidAngle(umbra, penumbra, exponent);
    out.colour = base / solidAngle * power / kPi;
    out.coneCosine = HalfAngleCos(umbra);
    out.coneScale = ConeScale(HalfAngleCos(penumbra), HalfAngleCos(umbra));
    out.attenuationExponent = exponent;
    const float shadowUmbra = set.GetFloat(light, "shadowUmbraAngle", 0, umbra);
    const float shadowPenumbra = set.GetFloat(light, "shadowPenumbraAngle", 0, penumbra);
    out.shadowConeCosine = HalfAngleCos(shadowUmbra);
    out.shadowConeScale = ConeScale(HalfAngleCos(shadowPenumbra), HalfAngleCos(shadowUmbra));
    // The full angle in radians, not halved as for the cosines: 90 gives about 1.571.
    out.shadowConeAngle = shadowUmbra * kPi / 180.0f;
    out.viewBias = set.GetFloat(light, "viewBias", 0, 0.0f) * 0.001f;
  } else {
    out.colour = base / (4.0f * kPi) / kPi;
  }
  // Set even without a target, since PlaceStageLight then uses the light's own position as the
  // point.
  out.irradiationPointSet = 1;

  if (const zelk2::Entity* area = set.GetEntityRef(light, "lightArea", 0)) {
    source.hasArea = true;
    source.areaLocal = set.WorldTransform(*area);
  }
  return source;
}

bool PlaceStageLight(const StageLightSource& source, const glm::mat4& stageTransform, std::uint64_t tag,
                     SceneLighting& lighting, const StageLightOptions& options) {
  if (NameInList(options.skip, source.light.name)) return false;
  lighting.lights.push_back(source.light);
  SceneLight& out = lighting.lights.back();
  out.tag = tag;
  const glm::mat4 world = stageTransform * source.local;
  out.position = Translation(world);

  const glm::vec3 targetPoint =
      source.hasTarget ? glm::vec3(stageTransform * glm::vec4(source.targetLocal, 1.0f)) : out.position;
  // The axis along the entity's reach vector, or, with HV_SPOT_AXIS, toward
  // its target.
  LightAxesResult local = source.reachAxes;
  if (!options.spotAxis.empty() && options.spotAxis != "reach" && source.hasTarget) {
    const glm::vec3 d = targetPoint - out.position;
    if (options.spotAxis == "target") {
      // PlaceLightAxes rotates its input by `world`, so the offset is first brought into the
      // light's frame by dotting it with the axis columns. With a rotation and uniform scale the
      // two cancel and the beam points at the target.
      local = LightReachAxes(glm::vec3(glm::dot(glm::vec3(world[0]), d), glm::dot(glm::vec3(world[1]), d),
                                       glm::dot(glm::vec3(world[2]), d)));
    } else {
      local = LightReachAxes(d);
    }
  }
  const LightAxesResult axes = PlaceLightAxes(glm::mat3(world), local);
  out.direction = axes.direction;
  out.up = axes.up;
  out.specular = source.hasSpecular && !NameInList(options.noSpecular, out.name) ? 1.0f : 0.0f;
  out.irradiationPoint = targetPoint;

  if (source.hasArea) {
    const glm::mat4 a = UnitBox(stageTransform * source.areaLocal);
    // A flattened box has no inverse. The limit applies after halving: a cube of side 0.01 gives
    // 1.25e-7 and passes, one of side 0.001 gives 1.25e-10 and does not. The absolute value admits
    // mirrored boxes.
    if (std::fabs(glm::determinant(glm::mat3(a))) > 1e-9f) {
      out.hasArea = 1;
      out.areaToWorld = a;
      out.worldToArea = glm::inverse(a);
    }
  }
  return true;
}

bool AddStageLight(const zelk2::DataSetFile& set, const zelk2::Entity& light, const glm::mat4& stageTransform,
                   std::uint64_t tag, SceneLighting& lighting, const StageLightOptions& options) {
  // The same test as in PlaceStageLight, made early to save reading every property of a skipped
  // light.
  if (NameInList(options.skip, set.EntityName(light))) return false;
  return PlaceStageLight(ReadStageLightSource(set, light), stageTransform, tag, lighting, options);
}

// Needs no data set, as "enable" was captured at read time. Keep the order of tests in step with
// IsLightEntityEnabled.
bool IsLightSourceEnabled(Stage* stage, const StageLightSource& source, std::string_view forceText) {
  if (!forceText.empty() && source.light.name.find(forceText) != std::string::npos) return true;
  if (stage != nullptr) {
    if (const EntitySwitchRecord* record = stage->FindEntitySwitches(source.entity)) return record->enable;
  }
  return source.enable;
}

bool ReadOccluderPolygon(const zelk2::DataSetFile& set, const zelk2::Entity& entity, const glm::mat4& stageTransform,
                         OccluderPolygon& out) {
  // Cleared first, so a false return leaves no vertices from an earlier entity in `out`.
  out = OccluderPolygon{};
  if (!set.GetBool(entity, "isEnable", 0, true)) return false;
  const int n = set.GetInt(entity, "numVertices", 0, 4);
  // Also rejects negative counts before the cast to unsigned. A count of 9 keeps the first 7
  // vertices.
  if (n <= 2) return false;
  out.count = static_cast<std::uint32_t>(std::min(n, 7));
  out.oneSided = set.GetBool(entity, "isOneSideMode", 0, false) ? 1 : 0;
  const glm::mat4 m = stageTransform * set.WorldTransform(entity);
  for (std::uint32_t i = 0; i < out.count; ++i) {
    out.vertices[i] = glm::vec3(m * glm::vec4(glm::vec3(set.GetVector(entity, "positions", i)), 1.0f));
  }
  return true;
}

}  // namespace hv::game
