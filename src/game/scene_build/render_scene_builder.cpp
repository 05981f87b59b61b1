/*
 * Turns the loaded stages and the frame's inputs into one SceneLighting record: lights, probes,
 * occluders, mirrors, exposure, grading, lens and fog. Build runs the passes in a fixed order,
 * because later ones overwrite or scale what earlier ones wrote: resident settings come before the
 * floor's values, then the look, a cutscene's camera and the atmosphere. Entity values and
 * finished probe and occluder records are cached per stage and content place, and the cache is
 * dropped when the set of loaded contents changes. Focus distance, the colour-table fade and the
 * resident settings carry over between builds as members of the builder.
 */
#include "game/scene_build/render_scene_builder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <utility>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include <fmt/format.h>

#include "core/log.h"
#include "core/name_hash.h"
#include "game/stages/collision_mesh.h"
#include "game/stages/stage.h"
#include "game/stages/stage_content.h"
#include "game/stages/stage_manager.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kTwoPi = 2.0f * kPi;

// The cutscene tracks that animate the fog (48-bit parameter codes).
constexpr std::uint64_t kTrackFogDensity = 0x899f4232248dull;
constexpr std::uint64_t kTrackFogNear = 0x5e28e698728cull;
constexpr std::uint64_t kTrackFogSelfLuminance = 0xbb4946a517ecull;
constexpr std::uint64_t kTrackFogFar = 0x232188f03793ull;
constexpr std::uint64_t kTrackFogSelfColour = 0x10363b1d0048ull;
constexpr std::uint64_t kTrackAreaFogEnable = 0x1c873769ca1full;
constexpr std::uint64_t kTrackAreaFogDensity = 0xd8c7dbee04f7ull;
constexpr std::uint64_t kTrackAreaFogColour = 0x66f326fa2ce2ull;

glm::vec3 Rgb(const glm::vec4& v) { return glm::vec3(v); }
glm::vec3 RgbTimesAlpha(const glm::vec4& v) { return glm::vec3(v) * v.a; }

// Runs `visit` on every loaded stage but the resident one, in the manager's
// order. The manager's own walk copies the stage list first so that its
// callbacks may load and unload; a build does neither, and walks the map
// itself without making that copy every frame.
template <class Visit>
void ForEachLoadedStage(StageManager& stages, Visit&& visit) {
  for (const auto& [label, stage] : stages.stages) {
    if (stage != nullptr) visit(*stage);
  }
}

// Runs `visit` (stage, content place, data set) for every content with a
// data set of every loaded stage, active or not (the resident stage not
// included), in stage and content order.
template <class Visit>
void ForEachContent(StageManager& stages, Visit&& visit) {
  ForEachLoadedStage(stages, [&](Stage& stage) {
    for (std::size_t c = 0; c < stage.contents.size(); ++c) {
      const StageContent* content = stage.contents[c].get();
      if (content == nullptr || content->dataSet == nullptr) continue;
      visit(stage, static_cast<std::uint32_t>(c), *content->dataSet);
    }
  });
}

// Runs `visit` (stage, content place, content, data set) for every content
// with a data set of every active loaded stage (the resident stage not
// included), in stage and content order.
template <class Visit>
void ForEachActiveContent(StageManager& stages, Visit&& visit) {
  ForEachLoadedStage(stages, [&](Stage& stage) {
    if (!stage.active) return;
    for (std::size_t c = 0; c < stage.contents.size(); ++c) {
      const StageContent* content = stage.contents[c].get();
      if (content == nullptr || content->dataSet == nullptr) continue;
      visit(stage, static_cast<std::uint32_t>(c), *content, *content->dataSet);
    }
  });
}

}  // namespace

// Cuts the extension, but only when the last dot comes after the last slash: "/a/b.tex" gives
// "/a/b", while "/a.b/c" keeps its dot because that belongs to a folder. A path without any slash
// is returned whole.
std::string LookupTexturePath(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  if (dot != std::string_view::npos && slash != std::string_view::npos && slash < dot) {
    return std::string(path.substr(0, dot));
  }
  return std::string(path);
}

Camera BlendViewCamera(const Camera& current, const TickBlend* blend) {
  if (blend == nullptr) return current;
  return BlendViewCamera(current, blend->eyeCamera, blend->alpha);
}

// Interpolates between two ticks' cameras. The remainder takes the short way round, so a yaw going
// from 3.1 to -3.1 turns by about 0.08 and not by -6.2. A move of more than 1 unit, or a yaw or
// pitch change above half a radian, counts as a cut and shows the current camera at once. The
// negated comparisons send NaN values the same way. Fields that are not blended come from the
// current camera.
Camera BlendViewCamera(const Camera& current, const Camera& previous, float alpha) {
  if (!(alpha < 1.0f)) return current;
  const float yawTurn = std::remainder(current.yaw - previous.yaw, kTwoPi);
  if (!(std::fabs(yawTurn) <= 0.5f) || !(glm::distance(current.position, previous.position) <= 1.0f) ||
      !(std::fabs(current.pitch - previous.pitch) <= 0.5f)) {
    return current;
  }
  Camera out = current;
  out.position = previous.position * (1.0f - alpha) + current.position * alpha;
  out.yaw = previous.yaw + alpha * yawTurn;
  out.pitch = previous.pitch * (1.0f - alpha) + current.pitch * alpha;
  out.roll = previous.roll + alpha * std::remainder(current.roll - previous.roll, kTwoPi);
  return out;
}

namespace {

// An environment switch's integer value; `unset` when it is not set.
int EnvInt(const char* name, int unset) {
  // atoi gives 0 for text that is not a number, so such a value switches a flag off just as "0"
  // does.
  const char* value = std::getenv(name);
  return value != nullptr ? std::atoi(value) : unset;
}

}  // namespace

RenderSceneBuilder::RenderSceneBuilder()
    : lightOptions(StageLightOptionsFromEnv()), forceLightsText(ForceLightsText()) {
  // The statics read the environment once per process, so every builder gets the same values. The
  // last two switches test for presence alone: even a value of "0" turns them on.
  static const bool dark = EnvInt("HV_DARK_PROBES", 1) != 0;
  static const bool legacy = EnvInt("HV_SH_LEGACY", 0) != 0;
  static const bool lens = std::getenv("HV_TRACE_LENS") != nullptr;
  static const bool profiling = std::getenv("HV_BUILD_PROFILE") != nullptr;
  darkProbes = dark;
  legacySh = legacy;
  traceLens = lens;
  profile = profiling;
}

// The order of the passes matters. The stage-set check has to precede all use of the per-content
// cache, the resident values have to be in place before the floor row and the look change them,
// and the lists must be handed back with Leave once the record is complete, so that the next Begin
// can recognise it.
void RenderSceneBuilder::Build(StageManager& stages, const SceneBuildInputs& inputs, SceneLighting& lighting) {
  // Profiling: seven time stamps between the stages of the build.
  using ProfileClock = std::chrono::steady_clock;
  std::array<ProfileClock::time_point, 7> stamps{};
  std::size_t taken = 0;
  const auto stamp = [&] {
    if (profile && taken < stamps.size()) stamps[taken++] = ProfileClock::now();
  };
  stamp();
  // A fresh record that keeps the storage of the last one's lists and texts:
  // rebuilt every frame at much the same size, they would otherwise be freed
  // and made again each time. The probes and occluder polygons keep their
  // entries too when this is the record the last build filled; the cached
  // lists then rewrite only what changed.
  {
    // The lists and texts are moved out first because assigning a fresh record would release their
    // storage. The probes and occluders are deliberately not cleared here, unlike the others:
    // their cached lists still need the old entries to compare with.
    std::vector<SceneLight> lights = std::move(lighting.lights);
    std::vector<SceneProbe> probes = std::move(lighting.probes);
    std::vector<SceneMirror> mirrors = std::move(lighting.mirrors);
    std::vector<OccluderPolygon> occluders = std::move(lighting.occluders);
    std::string reflectionTexture = std::move(lighting.reflectionTexture);
    std::string table = std::move(lighting.grading.table);
    std::string secondTable = std::move(lighting.grading.secondTable);
    lighting = SceneLighting{};
    lights.clear();
    probeList_.Begin(&lighting, probes);
    mirrors.clear();
    occluderList_.Begin(&lighting, occluders);
    reflectionTexture.clear();
    table.clear();
    secondTable.clear();
    lighting.lights = std::move(lights);
    lighting.probes = std::move(probes);
    lighting.mirrors = std::move(mirrors);
    lighting.occluders = std::move(occluders);
    lighting.reflectionTexture = std::move(reflectionTexture);
    lighting.grading.table = std::move(table);
    lighting.grading.secondTable = std::move(secondTable);
  }
  lighting.valid = 1;
  // Room for as many as last time: the lists rarely change size.
  lighting.lights.reserve(lastLights_);
  lighting.probes.reserve(lastProbes_);
  lighting.occluders.reserve(lastOccluders_);
  ReadResidentSettings(stages);
  stamp();
  // The stage-set check comes first: the light pass reads the per-content
  // cache too, and a content loaded since the last build must not find the
  // entries of the one it replaced.
  UpdateStageSetKey(stages);
  AddStageLights(stages, lighting);
  stamp();
  AddProbesAndOccluders(stages, lighting);
  stamp();
  const Camera camera = inputs.camera != nullptr ? *inputs.camera : Camera{};
  const float focus = UpdateFocus(FocusRay(inputs.collision, camera), camera, inputs.seconds);
  stamp();
  AddGameLights(stages, inputs, camera, lighting);
  CopyResidentValues(lighting);
  if (inputs.floorLighting != nullptr) {
    // Must follow CopyResidentValues, which writes the same exposure and bloom fields. The span
    // has a fixed size and is made from a bare pointer, so the floor's array must hold at least
    // kLightingFieldCount floats.
    ApplyFloorLighting(std::span<const float, kLightingFieldCount>(inputs.floorLighting, kLightingFieldCount), lighting);
  }
  UpdateGrading(inputs.lutName, inputs.seconds, lighting);
  // CopyLook multiplies the grading gains for a night, so it has to come after CopyResidentValues
  // has set them. It also sets focus and aperture, which the lines below read.
  CopyLook(inputs, focus, lighting);
  // The shutter: the floor's, else 1/120 s; the cutscene player keeps the
  // frame's lens values.
  lighting.shutter = inputs.floorLighting != nullptr ? inputs.floorLighting[kShutterSpeed] : 1.0f / 120.0f;
  // Copied out before the cutscene's camera parameters are applied, so the receiver sees the
  // frame's own lens and not the cutscene's.
  if (inputs.lensOut != nullptr) *inputs.lensOut = {lighting.focusDistance, lighting.aperture, lighting.shutter};
  if (inputs.demo != nullptr) ApplyDemoCameraParameters(*inputs.demo, lighting);
  if (lensLogRequest || (traceLens && inputs.frame % 30 == 0)) {
    lensLogRequest = false;
    LogInfo("{}", LensLine(inputs, focus, lighting));
  }
  stamp();
  const DemoSceneParameters* tracks =
      inputs.demo != nullptr && inputs.demo->sceneParameters ? &*inputs.demo->sceneParameters : nullptr;
  AddQuonAtmosphere(stages, lighting, tracks);
  // The night's grading hook runs on the otherwise finished record, after the fog and tone mapping
  // values are in, so it can change any of them.
  if (inputs.nightGrade) inputs.nightGrade(lighting);
  stamp();
  lastLights_ = lighting.lights.size();
  lastProbes_ = lighting.probes.size();
  lastOccluders_ = lighting.occluders.size();
  probeList_.Leave(&lighting, lighting.probes);
  occluderList_.Leave(&lighting, lighting.occluders);
  // Seven stamps give six durations. The sums are static and therefore shared by all builders in
  // the process.
  if (profile && taken == stamps.size()) {
    static BuildProfileSums sums;
    std::array<double, 6> ms{};
    for (std::size_t i = 0; i < ms.size(); ++i)
      ms[i] = std::chrono::duration<double, std::milli>(stamps[i + 1] - stamps[i]).count();
    if (const auto line = AddBuildProfile(sums, ms, lighting.lights.size(), lighting.probes.size()))
      LogInfo("{}", *line);
  }
}

// Copies the look as it is, then applies the night on top; without an active night the function
// ends halfway. The aperture is a fixed 1 here, which a cutscene may replace later in the build.
void RenderSceneBuilder::CopyLook(const SceneBuildInputs& inputs, float focus, SceneLighting& lighting) const {
  const SceneLook& look = inputs.look;
  lighting.filmGrain = look.filmGrain ? 1 : 0;
  lighting.grainStrength = look.grainStrength;
  lighting.grainValues = look.grainValues;
  lighting.endingFloor = look.endingFloor ? 1 : 0;
  lighting.distortion = look.distortion ? 1 : 0;
  lighting.blur = look.blur ? 1 : 0;
  lighting.banding = look.banding ? 1 : 0;
  lighting.blurBlend = look.blurBlend;
  lighting.blurBand = look.blurBand;
  lighting.peephole = look.peephole ? 1 : 0;
  lighting.zoom = look.zoom;
  lighting.lookFlag = look.lookFlag;
  lighting.lookByte = look.lookByte;
  lighting.lookValue = look.lookValue;
  lighting.endingLookValues = look.endingLookValues;
  lighting.endingLookBytes = look.endingLookBytes;
  lighting.streetMode = look.streetMode ? 1 : 0;
  lighting.focusDistance = focus;
  lighting.focalLength = look.focalLength;
  lighting.aperture = 1.0f;
  // A survival night darkens green and blue and strengthens the grain with
  // its intensity, its pulse and the player's hit flash.
  if (inputs.night == nullptr || !inputs.night->active) return;
  const NightLook& night = *inputs.night;
  if (!night.thirdPersonView) lighting.survivalFlags |= 1u;
  // The pulse starts at full strength and decays by exp(-7t): 0.1 s after its start k is about
  // 0.5. The intensity is never scaled below three quarters: at intensity 1, h goes from 1 at the
  // pulse's start down to 0.75.
  const float k = night.pulseStrength > 0.0f ? std::exp(-7.0f * std::max(0.0f, night.time - night.pulseStart)) : 0.0f;
  const float h = (0.25f * k + 0.75f) * night.intensity;
  const float j = std::clamp(0.5f * night.hitFlash + h, 0.0f, 1.0f);
  // At the full effect, j = 1, green drops to 0.62 and blue to 0.58 of its gain while red is left
  // alone, so the picture shifts towards red.
  lighting.grading.gains[1] *= 1.0f - 0.38f * j;
  lighting.grading.gains[2] *= 1.0f - 0.42f * j;
  lighting.grainStrength *= 1.0f + 2.2f * h;
  // A night strong enough, h above 0.05, turns the grain on even when the look has it off; a
  // weaker one leaves the look's choice.
  lighting.filmGrain = lighting.filmGrain != 0 || h > 0.05f ? 1 : 0;
}

// Called after the cutscene's parameters are in, so the automatic focus distance and the applied
// one differ when a cutscene has set its own.
std::string LensLine(const SceneBuildInputs& inputs, float autoFocus, const SceneLighting& l) {
  const bool demoCamera = inputs.demo != nullptr && inputs.demo->cameraSettings.has_value();
  return fmt::format(
      "lens: frame {} floor {} auto {:.3f} applied {:.3f} focal {:.3f} aperture {:.3f} blur {} blend {:.3f} band "
      "{:.2f} dof {} motion blur {} shutter {:.4f} zoom {:.2f} distortion {} demo camera {}",
      inputs.frame, inputs.floorName, autoFocus, l.focusDistance, l.focalLength, l.aperture, int{l.blur}, l.blurBlend,
      l.blurBand, int{l.depthOfField}, int{l.motionBlur}, l.shutter, l.zoom, int{l.distortion}, demoCamera ? 1 : 0);
}

// Adds one build's six times and returns nothing until the 120th sample; then it returns the mean
// of those 120 and starts over from zero. The light and probe counts in the text are those of the
// latest build, not means.
std::optional<std::string> AddBuildProfile(BuildProfileSums& sums, const std::array<double, 6>& ms,
                                           std::size_t lights, std::size_t probes) {
  for (std::size_t i = 0; i < ms.size(); ++i) sums.ms[i] += ms[i];
  if (++sums.samples < 120) return std::nullopt;
  std::array<double, 6> mean{};
  for (std::size_t i = 0; i < mean.size(); ++i) mean[i] = sums.ms[i] / 120.0;
  sums = BuildProfileSums{};
  return fmt::format(
      "build profile: resident {:.3f} lights {:.3f} probes {:.3f} focus {:.3f} rest {:.3f} atmosphere {:.3f} ms ({} "
      "lights, {} probes)",
      mean[0], mean[1], mean[2], mean[3], mean[4], mean[5], lights, probes);
}

// The hand-held light has to be added before AddMirrorLight, which finds it in the list by its
// tag. The blend is passed on to the hand-held and cutscene lights so that they can follow the
// interpolated view.
void RenderSceneBuilder::AddGameLights(StageManager& stages, const SceneBuildInputs& inputs, const Camera& camera,
                                       SceneLighting& lighting) {
  if (inputs.handy != nullptr) AddHandyLight(*inputs.handy, camera, inputs.seconds, lighting, inputs.blend);
  if (inputs.hintGlint != nullptr) AddHintGlintLight(*inputs.hintGlint, gameLightOptions.hintGlint, lighting);
  if (inputs.intercom != nullptr) AddIntercomLight(*inputs.intercom, gameLightOptions.intercom, lighting);
  if (inputs.porchLight) inputs.porchLight(lighting.lights);
  if (inputs.nightLights) inputs.nightLights(lighting);
  if (inputs.demo != nullptr) {
    for (const DemoSceneLight& light : inputs.demo->lights) AddDemoLight(light, inputs.blend, lighting);
  }
  // Bit 1 of the mirror bits is recorded whether or not a capture is asked for. The mirrors
  // themselves are gathered only when a capture is requested, some mirror bit is set and the
  // option allows it, so in other frames the mirror list stays empty.
  lighting.secondMirror = (inputs.mirrorBits & 2u) != 0 ? 1 : 0;
  if (inputs.mirrorCaptureRequested && inputs.mirrorBits != 0) {
    lighting.mirrorCapture = gameLightOptions.mirrorCapture ? 1 : 0;
    if (gameLightOptions.mirrorCapture) {
      AddMirrors(stages, lighting);
      const HandyLightParameters cone = inputs.handy != nullptr ? inputs.handy->parameters : HandyLightParameters{};
      AddMirrorLight(camera, cone.umbraAngle, cone.penumbraAngle, gameLightOptions, lighting);
    }
  }
}

// Lights a single content by itself, outside any stage: entities are placed with the identity
// transform, and no stage switches are consulted. It bypasses the per-content cache but still
// shares the loaded probe files. Tags count up from 1, so they are unique within this record but
// not against those of AddStageLights. The effects switched off at the end stay off even if a
// default has them on.
void RenderSceneBuilder::BuildContentLighting(const StageContent& content, Vfs& vfs, SceneLighting& lighting) {
  lighting = SceneLighting{};
  lighting.valid = 1;
  if (content.dataSet != nullptr) {
    const zelk2::DataSetFile& set = *content.dataSet;
    std::uint64_t tag = 1;
    for (const StageContent::Light& record : content.lights) {
      if (record.entity == nullptr || !record.enable) continue;
      AddStageLight(set, *record.entity, glm::mat4(1.0f), tag++, lighting, lightOptions);
    }
    for (const zelk2::Entity& entity : set.entities) {
      if (entity.className != "QorvLightProbe" || !IsLightEntityEnabled(nullptr, set, entity, forceLightsText)) continue;
      if (std::optional<SceneProbe> probe = MakeProbe(vfs, set, entity, glm::mat4(1.0f))) {
        lighting.probes.push_back(std::move(*probe));
      }
    }
  }
  lighting.filmGrain = 0;
  lighting.distortion = 0;
  lighting.depthOfField = 0;
}

void RenderSceneBuilder::ReadResidentSettings(StageManager& stages) {
  // Tried again in each build until a resident stage exists, then read once. The flag is set
  // before the walk, so contents that join the resident stage afterwards are not looked at.
  if (resident_.read || stages.residentStage == nullptr) return;
  resident_.read = true;
  ResidentRenderSettings& r = resident_;
  for (const auto& content : stages.residentStage->contents) {
    if (content == nullptr || content->dataSet == nullptr) continue;
    const zelk2::DataSetFile& set = *content->dataSet;
    for (const zelk2::Entity& e : set.entities) {
      const std::string_view cls = e.className;
      if (cls == "QuonTonemap") {
        r.tonemapEnable = set.GetBool(e, "enable", 0, true);
        // The value so far is passed as the default, so an entity without the property keeps what
        // an earlier one set. When several entities set it, the last one wins.
        r.tonemapThreshold = set.GetFloat(e, "threshold", 0, r.tonemapThreshold);
        r.tonemapRange = set.GetFloat(e, "range", 0, r.tonemapRange);
      } else if (cls == "QorvTextureLoader") {
        if (const zelk2::Property* textures = set.FindProperty(e, "textures")) {
          for (std::size_t i = 0; i < textures->Count(); ++i) {
            // Stored under the texture's map key, the name UpdateGrading looks up, with the
            // extension cut. A repeated key keeps the later path.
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
  r.workingTonemapSpeed = r.tonemapSpeed;
  LogInfo("render scene: resident settings, tonemap speed {}, color scale ({} {} {}), {} LUTs, plugin flags {:#x}, "
          "reflection texture {}",
          r.tonemapSpeed, r.colorScale.x, r.colorScale.y, r.colorScale.z, r.lookupTextures.size(), r.pluginFlags,
          r.reflectionTexture);
}

// Returns the cached index lists for one content, scanning its entities the first time. On later
// calls the data set is not looked at, so the cache must have been cleared if another content took
// this place; UpdateStageSetKey sees to that. The lists hold indices into set.entities and each
// entity's own "enable", and the records made from them are filled in later.
RenderSceneBuilder::ContentEntities& RenderSceneBuilder::EntitiesOf(std::uint32_t stageId, std::uint32_t place,
                                                                   const zelk2::DataSetFile& set) {
  auto [found, added] = contentEntities_.try_emplace(EntityKey{stageId, place, 0});
  ContentEntities& lists = found->second;
  if (added) {
    for (std::size_t i = 0; i < set.entities.size(); ++i) {
      const std::string_view cls = set.entities[i].className;
      const auto index = static_cast<std::uint32_t>(i);
      if (cls == "OccluderEx") lists.occluders.push_back({index, set.GetBool(set.entities[i], "enable", 0, true)});
      if (cls == "QorvLightProbe") lists.probes.push_back({index, set.GetBool(set.entities[i], "enable", 0, true)});
      if (cls == "QuonGlobalVolumetricFogParam" || cls == "QuonAreaVolumetricFog" || cls == "QuonAtmosphere" ||
          cls == "QuonSky")
        lists.atmosphere.push_back(index);
    }
    // The record lists run parallel to the index lists: entry i of one belongs to entry i of the
    // other, so neither may be reordered alone.
    lists.probeRecords.resize(lists.probes.size());
    lists.polygons.resize(lists.occluders.size());
  }
  return lists;
}

void RenderSceneBuilder::AddStageLights(StageManager& stages, SceneLighting& lighting) {
  ForEachActiveContent(stages, [&](Stage& stage, std::uint32_t place, const StageContent& content,
                                   const zelk2::DataSetFile& set) {
    // The light entities' own values are read once per loaded content; the
    // switches, the off byte, the tint and the stage's placement are taken
    // fresh in every build.
    std::vector<StageLightSource>& sources = EntitiesOf(stage.id, place, set).lights;
    if (sources.size() != content.lights.size()) sources.resize(content.lights.size());
    // A stage without switch records has none to look up.
    Stage* switches = stage.switches.empty() ? nullptr : &stage;
    for (std::size_t r = 0; r < content.lights.size(); ++r) {
      const StageContent::Light& record = content.lights[r];
      if (record.entity == nullptr || record.off) continue;
      StageLightSource& source = sources[r];
      // A new source does not name this record's entity yet, so it is read here on first use;
      // after that it is reused while the record points at the same entity.
      if (source.entity != record.entity) source = ReadStageLightSource(set, *record.entity);
      if (!IsLightSourceEnabled(switches, source, forceLightsText)) continue;
      // The tag tells the renderer's per-light state apart across frames:
      // stage id, content place and entity index, no addresses.
      const auto index = static_cast<std::uint64_t>(record.entity - set.entities.data());
      // Stage 2, place 1, entity 5 gives 0x20100000005. The fields do not overlap while the place
      // stays below 256 and the index below 2^32, so two lights cannot share a tag.
      const std::uint64_t tag = (std::uint64_t{stage.id} << 40) ^ (std::uint64_t{place} << 32) ^ index;
      if (!PlaceStageLight(source, stage.placement, tag, lighting, lightOptions)) continue;
      if (record.tint != glm::vec3(1.0f) || record.brightness != 1.0f) {
        // back() is the light just placed. This holds because a failed PlaceStageLight has already
        // skipped to the next record; without that the tint would fall on some other light.
        lighting.lights.back().colour *= record.tint * record.brightness;
      }
    }
  });
}

// Compares the loaded contents with those of the last build while walking them, so an unchanged
// set allocates nothing. Inactive stages are part of the key: switching a stage on or off keeps
// its cache, while loading or unloading anything clears the cache for all of them.
void RenderSceneBuilder::UpdateStageSetKey(StageManager& stages) {
  // Any load bumps the manager's load count, so a content that reuses a freed
  // one's address still changes the key.
  bool same = stages.loadCount == setGeneration_;
  std::size_t count = 0;
  ForEachLoadedStage(stages, [&](Stage& stage) {
    for (const auto& content : stage.contents) {
      // The size test comes before the index, so a set that has grown never reads past the end of
      // the key.
      same = same && count < setKey_.size() && setKey_[count] == SetKeyEntry{stage.id, content.get()};
      ++count;
    }
  });
  // The count catches a content removed at the end: with 3 stored entries and 2 walked ones that
  // match, same is still true, but 2 differs from 3.
  if (same && count == setKey_.size()) return;
  setKey_.clear();
  ForEachLoadedStage(stages, [&](Stage& stage) {
    for (const auto& content : stage.contents) setKey_.push_back({stage.id, content.get()});
  });
  setGeneration_ = stages.loadCount;
  contentEntities_.clear();
  ++cacheClears_;
}

// Appends the enabled probes and occluders of each active content, reusing finished records. A
// record is rebuilt when its stage has moved or the cache was cleared, not when it is merely
// switched off and on again.
void RenderSceneBuilder::AddProbesAndOccluders(StageManager& stages, SceneLighting& lighting) {
  ForEachActiveContent(stages, [&](Stage& stage, std::uint32_t place, const StageContent&,
                                   const zelk2::DataSetFile& set) {
    ContentEntities& lists = EntitiesOf(stage.id, place, set);
    // The enable rule with the entity's own "enable" read once; a stage
    // without switch records has none to look up.
    const bool anySwitches = !stage.switches.empty();
    const auto enabled = [&](const zelk2::Entity& entity, bool enable) {
      // A forced name beats everything. Next comes a switch record, which can turn the entity on
      // as well as off, and last the entity's own value.
      if (!forceLightsText.empty() && set.EntityName(entity).find(forceLightsText) != std::string::npos) return true;
      if (anySwitches) {
        if (const EntitySwitchRecord* record = stage.FindEntitySwitches(&entity)) return record->enable;
      }
      return enable;
    };
    // Exact comparison of the stage transform, once for the content: a moved
    // stage (or a NaN in its transform) rebuilds its records, each the next
    // time it is enabled.
    if (!lists.placed || !(lists.placement == stage.placement)) {
      lists.placed = true;
      lists.placement = stage.placement;
      for (CachedEntity& cached : lists.probes) cached.built = false;
      for (CachedEntity& cached : lists.occluders) cached.built = false;
      lists.listed = false;
    }
    // Without switches or forced names every entity's "enable" is its own,
    // so a content whose records are all built adds what it added last time.
    const bool plain = !anySwitches && forceLightsText.empty();
    const bool listed = plain && lists.listed;
    // Puts the enabled entries' valid records into `target` through `list`,
    // making each record (`make`) the first time it is asked for.
    const auto fill = [&](std::vector<CachedEntity>& entries, auto& records, auto& list,
                          std::vector<std::uint64_t>& numbers, auto& target, auto make) {
      // When nothing can have changed for this content and the list accepts last time's numbers,
      // its records are kept as a block and the loop over the entities is skipped.
      if (listed && list.Keep(numbers)) return;
      numbers.clear();
      for (std::size_t i = 0; i < entries.size(); ++i) {
        CachedEntity& cached = entries[i];
        const zelk2::Entity& entity = set.entities[cached.index];
        if (!enabled(entity, cached.enable)) continue;
        if (!cached.built) {
          // Marked as built even when making the record fails, so an entity with bad data is not
          // tried again every frame. It gets another chance when the stage moves or the cache is
          // cleared.
          cached.built = true;
          cached.valid = make(entity, records[i]);
          // The number grows with every record made and is never reused by this builder, so an
          // equal number means an unchanged record. Put gets it so that entries already in the
          // target need not be written again.
          cached.made = ++lastMade_;
        }
        if (!cached.valid) continue;
        list.Put(target, cached.made, records[i]);
        numbers.push_back(cached.made);
      }
    };
    fill(lists.probes, lists.probeRecords, probeList_, lists.listedProbes, lighting.probes,
         [&](const zelk2::Entity& entity, SceneProbe& record) {
           std::optional<SceneProbe> probe = MakeProbe(stages.vfs, set, entity, stage.placement);
           if (probe) record = std::move(*probe);
           return probe.has_value();
         });
    fill(lists.occluders, lists.polygons, occluderList_, lists.listedOccluders, lighting.occluders,
         [&](const zelk2::Entity& entity, OccluderPolygon& polygon) {
           ++occluderReads_;
           return ReadOccluderPolygon(set, entity, stage.placement, polygon);
         });
    // Set after both fills, since each of them relies on the value from the previous build. A
    // build with switches or a forced name leaves it false, so the next plain build walks the
    // entities again.
    lists.listed = plain;
  });
  probeList_.End(lighting.probes);
  occluderList_.End(lighting.occluders);
}

// Each path is read once. A missing or invalid file leaves an empty map in the cache, so the
// warning appears one time and later probes from that file simply find no coefficients.
const ProbeMap& RenderSceneBuilder::LoadProbeFile(const std::string& path, Vfs& vfs) {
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

// Makes a probe's record from its area and coefficient file, or nothing when a reference, the path
// or the coefficients are missing, or the area is flat. Files are found by "lpshFile" first, then
// "filePath".
std::optional<SceneProbe> RenderSceneBuilder::MakeProbe(Vfs& vfs, const zelk2::DataSetFile& set,
                                                        const zelk2::Entity& probe, const glm::mat4& stageTransform) {
  ++probeBuilds_;
  const zelk2::Entity* area = set.GetEntityRef(probe, "lightArea", 0);
  const zelk2::Entity* data = set.GetEntityRef(probe, "shCoefficientsData", 0);
  if (area == nullptr || data == nullptr) return std::nullopt;
  std::string path = set.GetString(*data, "lpshFile", 0);
  if (path.empty()) path = set.GetString(*data, "filePath", 0);
  if (path.empty()) return std::nullopt;
  const ProbeMap& map = LoadProbeFile(path, vfs);
  const std::string name = set.EntityName(probe);
  const auto found = map.find(ProbeKey(name));
  // A probe with bit 0x10 is kept even without coefficients in the file, and its own stay at their
  // defaults. found may then be the end of the map, which is why it is read below only when the
  // probe is not dark.
  const bool dark = darkProbes && (set.GetUInt(probe, "localFlags", 0, 0) & 0x10u) != 0;
  if (!dark && found == map.end()) return std::nullopt;

  const glm::mat4 box = UnitBox(stageTransform * set.WorldTransform(*area));
  // A box without volume cannot be inverted in the next lines. The negated comparison drops a NaN
  // determinant as well.
  if (!(std::fabs(glm::determinant(glm::mat3(box))) >= 1e-12f)) return std::nullopt;
  SceneProbe out;
  out.box = box;
  out.worldToBox = glm::inverse(box);
  static constexpr const char* kInnerScales[6] = {"innerScaleXPositive", "innerScaleYPositive", "innerScaleZPositive",
                                                  "innerScaleXNegative", "innerScaleYNegative", "innerScaleZNegative"};
  for (std::size_t i = 0; i < 6; ++i) {
    const float s = set.GetFloat(probe, kInnerScales[i], 0, 1.0f);
    // The fade is the inverse of the margin between the inner box and the outer one: an inner
    // scale of 0.75 gives 1 / 0.25 = 4. From 0.9999 on the value is held at 1e4, which the formula
    // itself reaches there, so a scale of 1 does not divide by zero.
    out.fades[i] = s >= 0.9999f ? 1e4f : 1.0f / (1.0f - s);
  }
  out.weight = 1.0f;
  out.priority = set.GetInt(probe, "priority", 0, 0);
  if (!dark) {
    static constexpr std::array<float, 9> kBasis = {0.2820948f, 0.4886025f, 0.4886025f, 0.4886025f, 1.0925484f,
                                                    1.0925484f, 0.3153916f, 1.0925484f, 0.5462742f};
    // The first table holds the constant factors of the real spherical harmonics, multiplied in
    // here once. The legacy table holds the same factors times 1, 2/3 and 1/4 for bands 0, 1 and
    // 2, the weights of a cosine lobe divided by pi: 0.4886025 * 2/3 = 0.325735.
    static constexpr std::array<float, 9> kLegacy = {0.2820948f, 0.325735f,  0.325735f,  0.325735f,  0.2731371f,
                                                     0.2731371f, 0.0788479f, 0.2731371f, 0.13656855f};
    const std::array<float, 9>& scale = legacySh ? kLegacy : kBasis;
    for (std::size_t k = 0; k < 9; ++k) out.sh[k] = found->second[k] * scale[k];
  }
  out.name = name;
  return out;
}

// The ray starts 0.1 ahead of the eye, and the 0.1 is added back at the end: a hit 2.0 along the
// ray is 2.1 from the camera. No collision mesh and no hit both give nothing, which UpdateFocus
// treats as the far limit.
std::optional<float> RenderSceneBuilder::FocusRay(CollisionMesh* collision, const Camera& camera) {
  if (collision == nullptr) return std::nullopt;
  const glm::vec3 forward = camera.Forward();
  RayHit hit;
  if (!collision->Raycast(camera.position + 0.1f * forward, forward, 1500.0f, hit, false)) return std::nullopt;
  return hit.distance + 0.1f;
}

float RenderSceneBuilder::UpdateFocus(std::optional<float> hitDistance, const Camera& camera, float seconds) {
  // A distance that is not a number counts as no hit: clamping NaN keeps it
  // NaN, and the focus would stay NaN for good.
  const float distance = hitDistance.value_or(1500.0f);
  const float target = std::isfinite(distance) ? std::clamp(distance, 0.5f, 1500.0f) : 1500.0f;
  const glm::vec3 forward = camera.Forward();
  // The focus snaps to the target on the first call, after a jump of more than 3 units or after a
  // turn of more than about 45 degrees, whose cosine is 0.7071. Otherwise a camera cut would show
  // a slow refocus.
  const bool cut = !hasPrevious_ || glm::distance(camera.position, previousEye_) > 3.0f ||
                   glm::dot(previousForward_, forward) < 0.7071f;
  hasPrevious_ = true;
  previousEye_ = camera.position;
  previousForward_ = forward;
  // The exponential makes the speed independent of the frame rate: two steps of half the time
  // bring the focus as far as one full step. At 1/60 s it covers about 12 percent of the remaining
  // distance.
  const float k = cut ? 1.0f : 1.0f - std::exp(-8.0f * seconds);
  focus_ += (target - focus_) * k;
  if (!std::isfinite(focus_)) focus_ = target;  // a bad frame time: start again at the target
  return focus_;
}

// Writes the resident stage's values as the base of the record. The gains are set afresh in every
// build, so the night's darkening in CopyLook does not pile up from frame to frame.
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
  static const bool noLocalReflections = std::getenv("HV_NO_LOCAL_REFLECTIONS") != nullptr;
  // The plugin flags are tested bit by bit: 0x2c, for example, turns on local reflections (0x20),
  // depth of field (0x8) and motion blur (0x4). The environment switch can take the reflections
  // away but not add them.
  lighting.localReflections = (r.pluginFlags & 0x20u) != 0 && !noLocalReflections ? 1 : 0;
  lighting.reflectionTexture.assign(r.reflectionTexture);
  lighting.depthOfField = (r.pluginFlags & 0x8u) != 0 ? 1 : 0;
  lighting.motionBlur = (r.pluginFlags & 0x4u) != 0 ? 1 : 0;
  lighting.pluginBit7 = (r.pluginFlags & 0x80u) != 0 ? 1 : 0;
}

// Replaces the exposure and bloom fields with the floor's row. The tonemap speed, grading and
// plugin switches are not in this list and keep the resident values.
void ApplyFloorLighting(std::span<const float, kLightingFieldCount> row, SceneLighting& lighting) {
  lighting.minExposure = row[kMinExposure];
  lighting.maxExposure = row[kMaxExposure];
  lighting.exposureCompensation = row[kExposureCompensation];
  lighting.keyValue = row[kKeyValue];
  lighting.addExpComp = {row[kAddExpComp0], row[kAddExpComp1], row[kAddExpComp2]};
  lighting.addExpCompEv = {row[kAddExpCompEv0], row[kAddExpCompEv1], row[kAddExpCompEv2]};
  lighting.bloomWeight = row[kBloomWeight];
  lighting.bloomBrightnessExtraction = row[kBloomBrightnessExtraction];
  lighting.bloomSize = row[kBloomSize];
}

// Looks up the colour table by name and fades from the last one over one second: 0.25 s after a
// change the blend is 0.25. An unknown name gives an empty path, which counts as a table of its
// own and is faded to like any other.
void RenderSceneBuilder::UpdateGrading(std::string_view lutName, float seconds, SceneLighting& lighting) {
  const auto found = resident_.lookupTextures.find(lutName);
  const std::string_view path = found != resident_.lookupTextures.end() ? std::string_view(found->second) : "";
  if (path != currentLut_) {
    // A change in the middle of a fade drops the older table and starts again from the one that
    // was fading in. With no previous table there is nothing to fade from, so the weight starts at
    // 1.
    previousLut_ = std::move(currentLut_);
    currentLut_ = std::string(path);
    lutWeight_ = previousLut_.empty() ? 1.0f : 0.0f;
  }
  lutWeight_ = std::min(lutWeight_ + seconds, 1.0f);
  lighting.grading.table.assign(currentLut_);
  lighting.grading.secondTable.assign(previousLut_);
  lighting.grading.tableBlend = lutWeight_;
}

// Gathers fog, moon and sky from all loaded stages, inactive ones included, unlike the lights and
// probes. The last global fog entity wins, while for area fog the first enabled volume is taken.
// Cutscene tracks then replace single values.
void RenderSceneBuilder::AddQuonAtmosphere(StageManager& stages, SceneLighting& lighting,
                                           const DemoSceneParameters* tracks) {
  glm::vec4 selfColor(0.0f, 0.0f, 0.0f, 1.0f);
  float selfLuminance = 0.0f;
  bool globalFog = false;
  // A cutscene track's values for a parameter: by the parameter code and the
  // entity's name code when that code is not 0, else by the parameter code.
  const auto track = [&](std::uint64_t parameter, std::uint64_t entityCode) -> const std::vector<float>* {
    if (tracks == nullptr) return nullptr;
    // With a name code only that entity's own track counts; a track for the parameter alone is not
    // used as a fallback.
    if (entityCode != 0) {
      const auto found = tracks->entityTracks.find({parameter, entityCode});
      return found != tracks->entityTracks.end() ? &found->second : nullptr;
    }
    const auto found = tracks->tracks.find(parameter);
    return found != tracks->tracks.end() ? &found->second : nullptr;
  };
  // Element 0 (and 1 and 2 for a colour) replace the value when the list has them.
  const auto overrideValue = [&](std::uint64_t parameter, std::uint64_t entityCode, float& value) {
    if (const std::vector<float>* values = track(parameter, entityCode); values != nullptr && !values->empty())
      value = (*values)[0];
  };
  const auto overrideColour = [&](std::uint64_t parameter, std::uint64_t entityCode, float* rgb) {
    if (const std::vector<float>* values = track(parameter, entityCode)) {
      for (std::size_t i = 0; i < 3 && i < values->size(); ++i) rgb[i] = (*values)[i];
    }
  };
  // Every entity of the fog, moon and sky classes of every loaded content, in
  // stage, content and entity order.
  auto forEachAtmosphereEntity = [&](auto&& visit) {
    ForEachContent(stages, [&](Stage& stage, std::uint32_t place, const zelk2::DataSetFile& set) {
      for (const std::uint32_t index : EntitiesOf(stage.id, place, set).atmosphere)
        visit(stage, set, set.entities[index]);
    });
  };
  forEachAtmosphereEntity([&](Stage& stage, const zelk2::DataSetFile& set, const zelk2::Entity& e) {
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
      // The usual fit of the Schlick phase function to the Henyey-Greenstein one: 0 stays 0 and 1
      // stays 1, while 0.5 becomes 0.775 - 0.069, about 0.706.
      lighting.mieAnisotropy = 1.55f * g - 0.55f * g * g * g;
      lighting.rayleighScattering = RgbTimesAlpha(set.GetVector(e, "rayleighScattering", 0));
      lighting.directionalLightGain = set.GetFloat(e, "dirLightGain", 0, 0.0f);
      for (int i = 0; i < 3; ++i) {
        lighting.exposureOffsetValues[i] = set.GetFloat(e, "exposureOffsetValues", static_cast<std::size_t>(i), 0.0f);
        lighting.exposureOffsetTargets[i] = set.GetFloat(e, "exposureOffsetTargets", static_cast<std::size_t>(i), 0.0f);
      }
    } else if (e.className == "QuonAreaVolumetricFog" && lighting.areaFog == 0) {
      const zelk2::Entity* param = set.GetEntityRef(e, "param", 0);
      if (param == nullptr) return;
      // The name is hashed only when a cutscene supplies tracks; without them the code is not
      // used, as the lookup ends before it.
      const std::uint64_t code = tracks != nullptr ? HashName48(set.EntityName(e)) : 0;
      float enable = set.GetBool(*param, "enable", 0, false) ? 1.0f : 0.0f;
      float density = set.GetFloat(*param, "density", 0, 0.0f);
      glm::vec3 colour = Rgb(set.GetVector(*param, "color", 0));
      overrideValue(kTrackAreaFogEnable, code, enable);
      overrideValue(kTrackAreaFogDensity, code, density);
      overrideColour(kTrackAreaFogColour, code, &colour.x);
      // Tested after the overrides, so a cutscene can switch on a volume that is disabled in the
      // data, or switch off an enabled one.
      if (enable == 0.0f) return;  // a later fog volume may still be taken
      const glm::mat4 m = UnitBox(stage.placement * set.WorldTransform(e));
      // The fog volume is stored as an axis-aligned box around the eight transformed corners, so a
      // turned volume grows: a square turned by 45 degrees reaches about 1.41 times as far along
      // each axis. The bounds start inverted so that the first corner sets both.
      glm::vec3 low(1e9f), high(-1e9f);
      for (int corner = 0; corner < 8; ++corner) {
        // The three bits of the corner number pick the signs: corner 5, binary 101, is +x, -y, +z.
        const glm::vec4 p(corner & 1 ? 1.0f : -1.0f, corner & 2 ? 1.0f : -1.0f, corner & 4 ? 1.0f : -1.0f, 1.0f);
        const glm::vec3 w(m * p);
        low = glm::min(low, w);
        high = glm::max(high, w);
      }
      lighting.areaFog = 1;
      lighting.areaFogMin = low;
      lighting.areaFogMax = high;
      lighting.areaFogColour = colour * set.GetFloat(*param, "luminance", 0, 0.0f);
      lighting.areaFogDensity = density;
      lighting.areaFogNear = set.GetFloat(*param, "nearDistance", 0, 0.0f);
      lighting.areaFogFalloff = set.GetFloat(*param, "falloff", 0, 0.0f);
      lighting.areaFogInverseFalloff = set.GetBool(*param, "inverseFalloff", 0, false) ? 1 : 0;
    }
  });
  lighting.globalFog = globalFog ? 1 : 0;
  // Applied after the walk, so the tracks replace the values of whichever fog entity came last.
  // Without a global fog entity the tracks have no effect.
  if (globalFog && tracks != nullptr) {
    overrideValue(kTrackFogDensity, 0, lighting.fogDensity);
    overrideValue(kTrackFogNear, 0, lighting.fogNear);
    overrideValue(kTrackFogFar, 0, lighting.fogFar);
    overrideValue(kTrackFogSelfLuminance, 0, selfLuminance);
    overrideColour(kTrackFogSelfColour, 0, &selfColor.x);
  }
  // Computed once the overrides are in, so it uses the cutscene's colour and luminance. Without
  // global fog the luminance is still 0 and so is the result.
  lighting.fogSelfIllumination = Rgb(selfColor) * selfColor.a * selfLuminance;
  // Moon and sky count only together with global fog. A second walk is needed because the fog
  // entity may come after them in the order of the first.
  if (globalFog) {
    forEachAtmosphereEntity([&](Stage&, const zelk2::DataSetFile& set, const zelk2::Entity& e) {
      if (e.className == "QuonAtmosphere") {
        lighting.moonRadiance = Rgb(set.GetVector(e, "moonColor", 0)) * set.GetFloat(e, "moonLux", 0, 0.0f) / kPi;
        // The direction is a fixed unit vector; the entity supplies just the moon's colour and
        // strength.
        lighting.moonDirection = glm::vec3(0.39491f, 0.85361f, 0.33969f);
      } else if (e.className == "QuonSky" && set.GetBool(e, "enable", 0, true)) {
        lighting.skyEnabled = 1;
      }
    });
  }
  lighting.tonemapEnable = resident_.tonemapEnable ? 1 : 0;
  lighting.tonemapThreshold = resident_.tonemapThreshold;
  lighting.tonemapRange = resident_.tonemapRange;
}

}  // namespace hv::game
