/*
 * Fills a SceneLighting for the frame from the loaded stages' entities, the game's own lights and
 * settings read once from the resident stage. Build starts from a fresh lighting and runs its
 * steps in a fixed order, as later steps use or overwrite what earlier ones left. Probes and
 * occluders are cached per entity and rebuilt when their stage moves; a change in the set of
 * loaded contents empties those caches. Focus distance and colour grading carry over between
 * frames and move by the elapsed seconds, so Build is meant to run once a frame.
 * BuildContentLighting is a separate path for a single content without a stage.
 */
#include "render/scene_build/render_scene_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include "app/core/log.h"
#include "game/stages/collision_mesh.h"
#include "game/stages/stage.h"
#include "game/stages/stage_content.h"
#include "game/stages/stage_manager.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kTwoPi = 2.0f * kPi;

glm::vec3 Rgb(const glm::vec4& v) { return glm::vec3(v); }
glm::vec3 RgbTimesAlpha(const glm::vec4& v) { return glm::vec3(v) * v.a; }

// Runs `visit` for every entity of every content of every loaded stage (the
// resident stage not included), in stage, content and entity order.
template <class Visit>
void ForEachStageEntity(StageManager& stages, Visit&& visit) {
  // Inactive stages are visited too, unlike in ForEachActiveContent; the atmosphere is gathered
  // this way.
  stages.ForEachStage(
      [&](Stage& stage) {
        for (const auto& content : stage.contents) {
          if (content == nullptr || content->dataSet == nullptr) continue;
          const zelk2::DataSetFile& set = *content->dataSet;
          for (const zelk2::Entity& entity : set.entities) visit(stage, set, entity);
        }
      },
      false);
}

// Runs `visit` (stage, content place, content, data set) for every content
// with a data set of every active loaded stage (the resident stage not
// included), in stage and content order.
template <class Visit>
void ForEachActiveContent(StageManager& stages, Visit&& visit) {
  stages.ForEachStage(
      [&](Stage& stage) {
        if (!stage.active) return;
        // The place counts skipped contents as well, so a content keeps its number, and with it
        // its light tags and cache keys, when a neighbour has no data set.
        for (std::size_t c = 0; c < stage.contents.size(); ++c) {
          const StageContent* content = stage.contents[c].get();
          if (content == nullptr || content->dataSet == nullptr) continue;
          visit(stage, static_cast<std::uint32_t>(c), *content, *content->dataSet);
        }
      },
      false);
}

}  // namespace

std::string LookupTexturePath(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  // Strips an extension only when the last dot follows the last slash: "lut/a.b.dds" becomes
  // "lut/a.b", while "dir.x/name" and a bare "name.dds" stay as they are.
  if (dot != std::string_view::npos && slash != std::string_view::npos && slash < dot) {
    return std::string(path.substr(0, dot));
  }
  return std::string(path);
}

Camera BlendViewCamera(const Camera& current, const TickBlend* blend) {
  if (blend == nullptr) return current;
  return BlendViewCamera(current, blend->eyeCamera, blend->alpha);
}

Camera BlendViewCamera(const Camera& current, const Camera& previous, float alpha) {
  // Written as a negation so that a NaN alpha also returns the current camera; at 1 or more there
  // is nothing to blend.
  if (!(alpha < 1.0f)) return current;
  // The remainder takes the short way round: from -3.1 to 3.1 the raw difference is 6.2, but the
  // turn is about -0.083. Without it the view would spin almost a full circle between two ticks.
  const float yawTurn = std::remainder(current.yaw - previous.yaw, kTwoPi);
  // A jump of more than 0.5 radians in yaw or pitch, or of more than one unit in position, counts
  // as a cut and is shown at once instead of swept through. The negated comparisons send NaN the
  // same way.
  if (!(std::fabs(yawTurn) <= 0.5f) || !(glm::distance(current.position, previous.position) <= 1.0f) ||
      !(std::fabs(current.pitch - previous.pitch) <= 0.5f)) {
    return current;
  }
  // Starts from the current camera, so fields that are not blended below keep their current
  // values.
  Camera out = current;
  out.position = previous.position * (1.0f - alpha) + current.position * alpha;
  out.yaw = previous.yaw + alpha * yawTurn;
  out.pitch = previous.pitch * (1.0f - alpha) + current.pitch * alpha;
  // Roll also takes the short way round but has no cut limit of its own.
  out.roll = previous.roll + alpha * std::remainder(current.roll - previous.roll, kTwoPi);
  return out;
}

namespace {

// An environment switch's integer value; `unset` when it is not set.
int EnvInt(const char* name, int unset) {
  // atoi gives 0 for text that is not a number, so such a value acts like "0", not like an unset
  // switch.
  const char* value = std::getenv(name);
  return value != nullptr ? std::atoi(value) : unset;
}

}  // namespace

RenderSceneBuilder::RenderSceneBuilder()
    : lightOptions(StageLightOptionsFromEnv()), forceLightsText(ForceLightsText()) {
  // These two switches are read once per process and shared by all builders, whereas the light
  // options and the forced-lights text are read for each builder.
  static const bool dark = EnvInt("HV_DARK_PROBES", 1) != 0;
  static const bool legacy = EnvInt("HV_SH_LEGACY", 0) != 0;
  darkProbes = dark;
  legacySh = legacy;
}

void RenderSceneBuilder::Build(StageManager& stages, const SceneBuildInputs& inputs, SceneLighting& lighting) {
  // Nothing of the previous frame survives in the output; whatever has to last is held in the
  // builder's members.
  lighting = SceneLighting{};
  lighting.valid = 1;
  ReadResidentSettings(stages);
  AddStageLights(stages, lighting);
  // Has to run before the probe step: the caches are keyed by stage id, place and entity index, so
  // after a content change they could return another content's records.
  UpdateStageSetKey(stages);
  AddProbesAndOccluders(stages, lighting);
  const Camera camera = inputs.camera != nullptr ? *inputs.camera : Camera{};
  // Uses the camera as given, not the blended one.
  const float focus = UpdateFocus(FocusRay(inputs.collision, camera), camera, inputs.seconds);
  AddGameLights(stages, inputs, camera, lighting);
  CopyResidentValues(lighting);
  UpdateGrading(inputs.lutName, inputs.seconds, lighting);
  lighting.focusDistance = focus;
  // Runs after the resident values and the focus are in place, so what it writes is not
  // overwritten by them. The atmosphere step still follows and sets the tonemap fields last.
  if (inputs.demo != nullptr) ApplyDemoCameraParameters(*inputs.demo, lighting);
  AddQuonAtmosphere(stages, lighting);
}

void RenderSceneBuilder::AddGameLights(StageManager& stages, const SceneBuildInputs& inputs, const Camera& camera,
                                       SceneLighting& lighting) {
  // Each light source is optional: a null pointer or an empty callback adds nothing.
  if (inputs.handy != nullptr) AddHandyLight(*inputs.handy, camera, inputs.seconds, lighting, inputs.blend);
  if (inputs.hintGlint != nullptr) AddHintGlintLight(*inputs.hintGlint, gameLightOptions.hintGlint, lighting);
  if (inputs.intercom != nullptr) AddIntercomLight(*inputs.intercom, gameLightOptions.intercom, lighting);
  if (inputs.porchLight) inputs.porchLight(lighting.lights);
  if (inputs.demo != nullptr) {
    for (const DemoLight& light : inputs.demo->lights) AddDemoLight(light, inputs.blend, lighting);
  }
  // Bit 1 of mirrorBits stands for the second mirror and is reported even when no capture is
  // requested; mirrorBits 3 sets it, 1 does not.
  lighting.secondMirror = (inputs.mirrorBits & 2u) != 0 ? 1 : 0;
  if (inputs.mirrorCaptureRequested && inputs.mirrorBits != 0) {
    lighting.mirrorCapture = gameLightOptions.mirrorCapture ? 1 : 0;
    if (gameLightOptions.mirrorCapture) {
      AddMirrors(stages, lighting);
      // Without a handy light the mirror light falls back to the default cone angles.
      const HandyLightParameters cone = inputs.handy != nullptr ? inputs.handy->parameters : HandyLightParameters{};
      AddMirrorLight(camera, cone.umbraAngle, cone.penumbraAngle, gameLightOptions, lighting);
    }
  }
}

void RenderSceneBuilder::BuildContentLighting(const StageContent& content, Vfs& vfs, SceneLighting& lighting) {
  lighting = SceneLighting{};
  lighting.valid = 1;
  if (content.dataSet != nullptr) {
    const zelk2::DataSetFile& set = *content.dataSet;
    // There is no stage id to build tags from, so they simply count up from 1. The number advances
    // for each enabled record, even if AddStageLight then adds no light.
    std::uint64_t tag = 1;
    for (const StageContent::Light& record : content.lights) {
      if (record.entity == nullptr || !record.enable) continue;
      AddStageLight(set, *record.entity, glm::mat4(1.0f), tag++, lighting, lightOptions);
    }
    for (const zelk2::Entity& entity : set.entities) {
      // Null takes the place of the stage, and probes are built directly with an identity
      // transform, bypassing the per-entity cache. Parsed probe files are still shared with Build.
      if (entity.className != "QorvLightProbe" || !IsLightEntityEnabled(nullptr, set, entity, forceLightsText)) continue;
      if (std::optional<SceneProbe> probe = MakeProbe(vfs, set, entity, glm::mat4(1.0f))) {
        lighting.probes.push_back(std::move(*probe));
      }
    }
  }
  // Set explicitly, so these effects stay off whatever a fresh SceneLighting starts with.
  lighting.filmGrain = 0;
  lighting.distortion = 0;
  lighting.depthOfField = 0;
}

void RenderSceneBuilder::ReadResidentSettings(StageManager& stages) {
  // While there is no resident stage nothing is marked as read, so the next Build tries again.
  // Once read, the settings stay for the builder's lifetime.
  if (resident_.read || stages.residentStage == nullptr) return;
  resident_.read = true;
  ResidentRenderSettings& r = resident_;
  for (const auto& content : stages.residentStage->contents) {
    if (content == nullptr || content->dataSet == nullptr) continue;
    const zelk2::DataSetFile& set = *content->dataSet;
    for (const zelk2::Entity& e : set.entities) {
      const std::string_view cls = e.className;
      // When several entities of a class exist, the last one wins. Most getters pass the current
      // value as their fallback, so a missing property keeps what is there; enable and
      // tonemapSpeed fall back to fixed values instead.
      if (cls == "QuonTonemap") {
        r.tonemapEnable = set.GetBool(e, "enable", 0, true);
        r.tonemapThreshold = set.GetFloat(e, "threshold", 0, r.tonemapThreshold);
        r.tonemapRange = set.GetFloat(e, "range", 0, r.tonemapRange);
      } else if (cls == "QorvTextureLoader") {
        if (const zelk2::Property* textures = set.FindProperty(e, "textures")) {
          for (std::size_t i = 0; i < textures->Count(); ++i) {
            // Keyed by the map key that UpdateGrading later looks up as the LUT name; a repeated
            // key replaces the earlier path.
            r.lookupTextures[set.MapKey(*textures, i)] = LookupTexturePath(set.StringElement(*textures, i));
          }
        }
      } else if (cls == "GrPluginSettings") {
        r.tonemapSpeed = set.GetFloat(e, "tonemapSpeed", 0, 1.0f);
        r.minExposure = set.GetFloat(e, "minExposure", 0, r.minExposure);
        r.maxExposure = set.GetFloat(e, "maxExposure", 0, r.maxExposure);
        r.exposureCompensation = set.GetFloat(e, "exposureCompensation", 0, r.exposureCompensation);
        r.keyValue = set.GetFloat(e, "keyValue", 0, r.keyValue);
        r.bloomWeight = set.GetFloat(e, "bloomWeight", 0, r.bloomWeight);
        r.bloomBrightnessExtraction = set.GetFloat(e, "bloomBrightnessExtraction", 0, r.bloomBrightnessExtraction);
        r.bloomSize = set.GetFloat(e, "bloomSize", 0, r.bloomSize);
        r.pluginFlags = set.GetUInt(e, "flags", 0, r.pluginFlags);
      } else if (cls == "GrReflectionSetting") {
        const zelk2::Property* path = set.FindProperty(e, "reflectionTexturePath");
        if (path != nullptr && path->Count() >= 1) r.reflectionTexture = set.StringElement(*path, 0);
      } else if (cls == "ColorCorrectionData") {
        r.colorScale = glm::vec3(set.GetVector(e, "colorScale", 0));
        r.startSlope = set.GetFloat(e, "startSlope", 0, r.startSlope);
        r.endSlope = set.GetFloat(e, "endSlope", 0, r.endSlope);
      }
    }
  }
  // Copied after the walk, so it takes the final speed; CopyResidentValues hands out this working
  // value, not tonemapSpeed.
  r.workingTonemapSpeed = r.tonemapSpeed;
  LogInfo("render scene: resident settings, tonemap speed {}, color scale ({} {} {}), {} LUTs, plugin flags {:#x}, "
          "reflection texture {}",
          r.tonemapSpeed, r.colorScale.x, r.colorScale.y, r.colorScale.z, r.lookupTextures.size(), r.pluginFlags,
          r.reflectionTexture);
}

void RenderSceneBuilder::AddStageLights(StageManager& stages, SceneLighting& lighting) {
  ForEachActiveContent(stages, [&](Stage& stage, std::uint32_t place, const StageContent& content,
                                   const zelk2::DataSetFile& set) {
    for (const StageContent::Light& record : content.lights) {
      if (record.entity == nullptr || record.off) continue;
      if (!IsLightEntityEnabled(&stage, set, *record.entity, forceLightsText)) continue;
      // The tag tells the renderer's per-light state apart across frames:
      // stage id, content place and entity index, no addresses.
      const auto index = static_cast<std::uint64_t>(record.entity - set.entities.data());
      // The stage id starts at bit 40, the place at bit 32 and the index fills the low bits: stage
      // 2, place 1, entity 5 gives 0x20100000005. The parts stay apart while the place is below
      // 256 and the index below 2^32.
      const std::uint64_t tag = (std::uint64_t{stage.id} << 40) ^ (std::uint64_t{place} << 32) ^ index;
      // When no light was added, back() below would be some other light, or the list would be
      // empty, so the tint must be skipped.
      if (!AddStageLight(set, *record.entity, stage.placement, tag, lighting, lightOptions)) continue;
      // Tint and brightness multiply the finished colour: tint (1, 0.5, 0.5) with brightness 2
      // scales it by (2, 1, 1).
      if (record.tint != glm::vec3(1.0f) || record.brightness != 1.0f) {
        lighting.lights.back().colour *= record.tint * record.brightness;
      }
    }
  });
}

// The key lists stage ids and content pointers in visiting order, null contents and inactive
// stages included. Switching a stage's active flag therefore leaves the caches alone, while
// loading, unloading or reordering empties them.
void RenderSceneBuilder::UpdateStageSetKey(StageManager& stages) {
  std::vector<SetKeyEntry> key;
  stages.ForEachStage(
      [&](Stage& stage) {
        for (const auto& content : stage.contents) key.push_back({stage.id, content.get()});
      },
      false);
  // Any load bumps the manager's load count, so a content that reuses a freed
  // one's address still changes the key.
  if (key == setKey_ && stages.loadCount == setGeneration_) return;
  setKey_ = std::move(key);
  setGeneration_ = stages.loadCount;
  // The entity lists hold indices into the data sets, so they have to go together with the records
  // built from them. Parsed probe files are kept, as they are keyed by path and not by stage.
  contentEntities_.clear();
  probeCache_.clear();
  occluderCache_.clear();
  ++cacheClears_;
}

void RenderSceneBuilder::AddProbesAndOccluders(StageManager& stages, SceneLighting& lighting) {
  ForEachActiveContent(stages, [&](Stage& stage, std::uint32_t place, const StageContent&,
                                   const zelk2::DataSetFile& set) {
    // The class names are compared only on the first visit to a content; later frames go straight
    // to the stored indices. The key's third part is a constant 0 here, since the entry covers the
    // whole content.
    auto [found, added] = contentEntities_.try_emplace(EntityKey{stage.id, place, 0});
    ContentEntities& lists = found->second;
    if (added) {
      for (std::size_t i = 0; i < set.entities.size(); ++i) {
        const std::string_view cls = set.entities[i].className;
        if (cls == "OccluderEx") lists.occluders.push_back(static_cast<std::uint32_t>(i));
        if (cls == "QorvLightProbe") lists.probes.push_back(static_cast<std::uint32_t>(i));
      }
    }
    // Exact comparison of the stage transform: a moved stage (or a NaN in
    // its transform) rebuilds its records.
    for (const std::uint32_t index : lists.probes) {
      const zelk2::Entity& entity = set.entities[index];
      // Asked every frame, outside the cache, so switching an entity on or off takes effect at
      // once and its cached record is still there when it returns.
      if (!IsLightEntityEnabled(&stage, set, entity, forceLightsText)) continue;
      CachedProbe& cached = probeCache_[EntityKey{stage.id, place, index}];
      if (!cached.built || !(cached.stageTransform == stage.placement)) {
        // Marked as built before the result is known: a probe that cannot be made is remembered as
        // empty and not tried again each frame until its stage moves or the caches are emptied.
        cached.built = true;
        cached.stageTransform = stage.placement;
        cached.probe = MakeProbe(stages.vfs, set, entity, stage.placement);
      }
      if (cached.probe) lighting.probes.push_back(*cached.probe);
    }
    for (const std::uint32_t index : lists.occluders) {
      const zelk2::Entity& entity = set.entities[index];
      if (!IsLightEntityEnabled(&stage, set, entity, forceLightsText)) continue;
      CachedOccluder& cached = occluderCache_[EntityKey{stage.id, place, index}];
      if (!cached.built || !(cached.stageTransform == stage.placement)) {
        cached.built = true;
        cached.stageTransform = stage.placement;
        // The result is stored with the polygon, so a rejected occluder is also read only once per
        // stage transform.
        cached.valid = ReadOccluderPolygon(set, entity, stage.placement, cached.polygon);
        ++occluderReads_;
      }
      if (cached.valid) lighting.occluders.push_back(cached.polygon);
    }
  });
}

const ProbeMap& RenderSceneBuilder::LoadProbeFile(const std::string& path, Vfs& vfs) {
  // The entry exists before the file is read, so a missing or invalid file is read and warned
  // about only once; later calls return the same entry.
  auto [entry, added] = probeFiles_.try_emplace(path);
  if (!added) return entry->second;
  const std::optional<std::vector<std::uint8_t>> bytes = vfs.Read(path);
  if (!bytes || !ParseProbeFile(*bytes, entry->second)) {
    LogWarn("render scene: probe file {} missing or invalid", path);
    return entry->second;
  }
  LogInfo("render scene: {} probes from {}", entry->second.size(), path);
  return entry->second;
}

std::optional<SceneProbe> RenderSceneBuilder::MakeProbe(Vfs& vfs, const zelk2::DataSetFile& set,
                                                        const zelk2::Entity& probe, const glm::mat4& stageTransform) {
  ++probeBuilds_;
  const zelk2::Entity* area = set.GetEntityRef(probe, "lightArea", 0);
  const zelk2::Entity* data = set.GetEntityRef(probe, "shCoefficientsData", 0);
  // Both references are required: the area gives the probe its box, the data entity names the
  // coefficient file.
  if (area == nullptr || data == nullptr) return std::nullopt;
  std::string path = set.GetString(*data, "lpshFile", 0);
  // filePath is consulted only when lpshFile is missing or empty.
  if (path.empty()) path = set.GetString(*data, "filePath", 0);
  if (path.empty()) return std::nullopt;
  const ProbeMap& map = LoadProbeFile(path, vfs);
  const std::string name = set.EntityName(probe);
  const auto found = map.find(ProbeKey(name));
  // A dark probe carries no coefficients from the file, so it is accepted even when its name is
  // not in the map. With darkProbes off the flag is ignored and the probe needs its entry like the
  // others.
  const bool dark = darkProbes && (set.GetUInt(probe, "localFlags", 0, 0) & 0x10u) != 0;
  if (!dark && found == map.end()) return std::nullopt;

  const glm::mat4 box = UnitBox(stageTransform * set.WorldTransform(*area));
  // A flat box has no usable inverse for worldToBox. The negated comparison rejects a NaN
  // determinant as well.
  if (!(std::fabs(glm::determinant(glm::mat3(box))) >= 1e-12f)) return std::nullopt;
  SceneProbe out;
  out.box = box;
  out.worldToBox = glm::inverse(box);
  static constexpr const char* kInnerScales[6] = {"innerScaleXPositive", "innerScaleYPositive", "innerScaleZPositive",
                                                  "innerScaleXNegative", "innerScaleYNegative", "innerScaleZNegative"};
  for (std::size_t i = 0; i < 6; ++i) {
    const float s = set.GetFloat(probe, kInnerScales[i], 0, 1.0f);
    // The fade factor is the inverse of the margin between the inner box and the face: scale 0.75
    // gives 1 / 0.25 = 4. Near 1 the margin vanishes, so the factor is held at 10000, the value
    // the formula reaches at 0.9999, which avoids a division by zero.
    out.fades[i] = s >= 0.9999f ? 1e4f : 1.0f / (1.0f - s);
  }
  out.weight = 1.0f;
  out.priority = set.GetInt(probe, "priority", 0, 0);
  if (!dark) {
    static constexpr std::array<float, 9> kBasis = {0.2820948f, 0.4886025f, 0.4886025f, 0.4886025f, 1.0925484f,
                                                    1.0925484f, 0.3153916f, 1.0925484f, 0.5462742f};
    // Equals the other table with entries 1 to 3 times 2/3 and entries 4 to 8 times 1/4; entry 0
    // is the same in both.
    static constexpr std::array<float, 9> kLegacy = {0.2820948f, 0.325735f,  0.325735f,  0.325735f,  0.2731371f,
                                                     0.2731371f, 0.0788479f, 0.2731371f, 0.13656855f};
    const std::array<float, 9>& scale = legacySh ? kLegacy : kBasis;
    // The iterator is valid here because a probe that is not dark has already returned when its
    // name was not found.
    for (std::size_t k = 0; k < 9; ++k) out.sh[k] = found->second[k] * scale[k];
  }
  out.name = name;
  return out;
}

// The ray starts 0.1 ahead of the camera, and that offset is added back so the distance counts
// from the camera itself: a hit 4.9 along the ray returns 5.0. No mesh and no hit both return
// nothing, which UpdateFocus treats as the far limit.
std::optional<float> RenderSceneBuilder::FocusRay(CollisionMesh* collision, const Camera& camera) {
  if (collision == nullptr) return std::nullopt;
  const glm::vec3 forward = camera.Forward();
  RayHit hit;
  if (!collision->Raycast(camera.position + 0.1f * forward, forward, 1500.0f, hit, false)) return std::nullopt;
  return hit.distance + 0.1f;
}

float RenderSceneBuilder::UpdateFocus(std::optional<float> hitDistance, const Camera& camera, float seconds) {
  const float target = std::clamp(hitDistance.value_or(1500.0f), 0.5f, 1500.0f);
  const glm::vec3 forward = camera.Forward();
  // On the first call, after a move of more than 3 units or a turn of more than about 45 degrees
  // (cosine 0.7071), the focus jumps to its target instead of easing from an unrelated view.
  const bool cut = !hasPrevious_ || glm::distance(camera.position, previousEye_) > 3.0f ||
                   glm::dot(previousForward_, forward) < 0.7071f;
  hasPrevious_ = true;
  previousEye_ = camera.position;
  previousForward_ = forward;
  // Exponential easing makes the result independent of the frame rate for a steady target: at 1/60
  // s about 12.5 % of the gap closes per frame, and two half steps close as much as one whole
  // step.
  const float k = cut ? 1.0f : 1.0f - std::exp(-8.0f * seconds);
  focus_ += (target - focus_) * k;
  return focus_;
}

void RenderSceneBuilder::CopyResidentValues(SceneLighting& lighting) const {
  const ResidentRenderSettings& r = resident_;
  lighting.minExposure = r.minExposure;
  lighting.maxExposure = r.maxExposure;
  lighting.exposureCompensation = r.exposureCompensation;
  lighting.keyValue = r.keyValue;
  lighting.addExpComp = r.addExpComp;
  lighting.addExpCompEv = r.addExpCompEv;
  lighting.tonemapSpeed = r.workingTonemapSpeed;
  lighting.bloomWeight = r.bloomWeight;
  lighting.bloomBrightnessExtraction = r.bloomBrightnessExtraction;
  lighting.bloomSize = r.bloomSize;
  lighting.residentBytes = r.bytes;
  lighting.grading.gains = {r.colorScale.x, r.colorScale.y, r.colorScale.z};
  lighting.grading.startSlope = r.startSlope;
  lighting.grading.endSlope = r.endSlope;
  // Only the variable's presence counts, so even "0" turns local reflections off; it is read once
  // per process.
  static const bool noLocalReflections = std::getenv("HV_NO_LOCAL_REFLECTIONS") != nullptr;
  // The plugin flags are tested bit by bit: 0x28 turns on local reflections (0x20) and depth of
  // field (0x8) and leaves motion blur (0x4) off.
  lighting.localReflections = (r.pluginFlags & 0x20u) != 0 && !noLocalReflections ? 1 : 0;
  lighting.reflectionTexture = r.reflectionTexture;
  lighting.depthOfField = (r.pluginFlags & 0x8u) != 0 ? 1 : 0;
  lighting.motionBlur = (r.pluginFlags & 0x4u) != 0 ? 1 : 0;
  lighting.pluginBit7 = (r.pluginFlags & 0x80u) != 0 ? 1 : 0;
  lighting.aperture = 1.0f;
  lighting.shutter = 1.0f / 120.0f;
}

void RenderSceneBuilder::UpdateGrading(std::string_view lutName, float seconds, SceneLighting& lighting) {
  const auto found = resident_.lookupTextures.find(std::string(lutName));
  // An unknown LUT name yields an empty path, which is treated as a change of table like any
  // other.
  std::string path = found != resident_.lookupTextures.end() ? found->second : std::string();
  if (path != currentLut_) {
    // The old table has to move to previousLut_ before the new one takes its place. With no old
    // table there is nothing to fade from, so the weight starts at 1; otherwise it starts at 0.
    previousLut_ = std::move(currentLut_);
    currentLut_ = std::move(path);
    lutWeight_ = previousLut_.empty() ? 1.0f : 0.0f;
  }
  // The fade lasts one second and already advances in the frame of the change: at 1/60 s the first
  // weight is about 0.017. The cap holds it at 1 afterwards.
  lutWeight_ = std::min(lutWeight_ + seconds, 1.0f);
  lighting.grading.table = currentLut_;
  lighting.grading.secondTable = previousLut_;
  lighting.grading.tableBlend = lutWeight_;
}

void RenderSceneBuilder::AddQuonAtmosphere(StageManager& stages, SceneLighting& lighting) const {
  glm::vec4 selfColor(0.0f, 0.0f, 0.0f, 1.0f);
  float selfLuminance = 0.0f;
  bool globalFog = false;
  // The two fog kinds settle duplicates differently: the last global fog visited overwrites the
  // earlier ones, while the first enabled area fog is kept.
  ForEachStageEntity(stages, [&](Stage& stage, const zelk2::DataSetFile& set, const zelk2::Entity& e) {
    if (e.className == "QuonGlobalVolumetricFogParam") {
      globalFog = true;
      selfColor = set.GetVector(e, "selfColor", 0);
      selfLuminance = set.GetFloat(e, "selfLuminance", 0, 0.0f);
      lighting.fogDensity = set.GetFloat(e, "density", 0, 0.0f);
      lighting.fogFalloff = set.GetFloat(e, "falloff", 0, 0.0f);
      lighting.fogNear = set.GetFloat(e, "near", 0, 0.0f);
      lighting.fogFar = set.GetFloat(e, "far", 0, 70.0f);
      lighting.mieScattering = RgbTimesAlpha(set.GetVector(e, "mieScattering", 0));
      const float g = set.GetFloat(e, "mieAnisotropy", 0, 0.0f);
      // The usual cubic fit from an anisotropy g to the parameter of Schlick's phase function: g =
      // 0.5 gives 0.775 - 0.06875 = 0.70625.
      lighting.mieAnisotropy = 1.55f * g - 0.55f * g * g * g;
      lighting.rayleighScattering = RgbTimesAlpha(set.GetVector(e, "rayleighScattering", 0));
      lighting.directionalLightGain = set.GetFloat(e, "dirLightGain", 0, 0.0f);
      for (int i = 0; i < 3; ++i) {
        lighting.exposureOffsetValues[i] = set.GetFloat(e, "exposureOffsetValues", static_cast<std::size_t>(i), 0.0f);
        lighting.exposureOffsetTargets[i] = set.GetFloat(e, "exposureOffsetTargets", static_cast<std::size_t>(i), 0.0f);
      }
    } else if (e.className == "QuonAreaVolumetricFog" && lighting.areaFog == 0) {
      const zelk2::Entity* param = set.GetEntityRef(e, "param", 0);
      // Leaves only this entity's visit: areaFog is still 0, so a later area fog can be taken.
      if (param == nullptr || !set.GetBool(*param, "enable", 0, false)) return;
      const glm::mat4 m = UnitBox(stage.placement * set.WorldTransform(e));
      // The fog volume may be rotated, so its eight corners are transformed and enclosed in an
      // axis-aligned world box. The start values are inverted, so the first corner replaces both.
      glm::vec3 low(1e9f), high(-1e9f);
      for (int corner = 0; corner < 8; ++corner) {
        // The box spans -1 to 1 on each axis and the bits of corner choose the side: corner 5 is
        // (1, -1, 1).
        const glm::vec4 p(corner & 1 ? 1.0f : -1.0f, corner & 2 ? 1.0f : -1.0f, corner & 4 ? 1.0f : -1.0f, 1.0f);
        const glm::vec3 w(m * p);
        low = glm::min(low, w);
        high = glm::max(high, w);
      }
      lighting.areaFog = 1;
      lighting.areaFogMin = low;
      lighting.areaFogMax = high;
      lighting.areaFogColour = Rgb(set.GetVector(*param, "color", 0)) * set.GetFloat(*param, "luminance", 0, 0.0f);
      lighting.areaFogDensity = set.GetFloat(*param, "density", 0, 0.0f);
      lighting.areaFogNear = set.GetFloat(*param, "nearDistance", 0, 0.0f);
      lighting.areaFogFalloff = set.GetFloat(*param, "falloff", 0, 0.0f);
      lighting.areaFogInverseFalloff = set.GetBool(*param, "inverseFalloff", 0, false) ? 1 : 0;
    }
  });
  lighting.globalFog = globalFog ? 1 : 0;
  // Without a global fog the luminance is still 0, so this comes out black.
  lighting.fogSelfIllumination = Rgb(selfColor) * selfColor.a * selfLuminance;
  if (globalFog) {
    // A second walk is needed because the moon and sky count only with a global fog, and that
    // entity may be visited after them.
    ForEachStageEntity(stages, [&](Stage&, const zelk2::DataSetFile& set, const zelk2::Entity& e) {
      if (e.className == "QuonAtmosphere") {
        // Dividing by pi turns the moon's illuminance into the radiance of a white diffuse
        // surface: pi lux of white moonlight gives 1.
        lighting.moonRadiance = Rgb(set.GetVector(e, "moonColor", 0)) * set.GetFloat(e, "moonLux", 0, 0.0f) / kPi;
        // A fixed direction of unit length, not read from the entity.
        lighting.moonDirection = glm::vec3(0.39491f, 0.85361f, 0.33969f);
      } else if (e.className == "QuonSky" && set.GetBool(e, "enable", 0, true)) {
        lighting.skyEnabled = 1;
      }
    });
  }
  // Written with or without fog. The values come from the resident settings, which Build has to
  // read before this step.
  lighting.tonemapEnable = resident_.tonemapEnable ? 1 : 0;
  lighting.tonemapThreshold = resident_.tonemapThreshold;
  lighting.tonemapRange = resident_.tonemapRange;
}

}  // namespace hv::game
