// The effects scene's work for one rendered view: the effect list, the
// effect lights added to the frame, texture preloading, the colour tint and
// the frame statistics and quad dumps.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include "core/log.h"
#include "core/math/light_color.h"
#include "game/effects/effect_light_sampling.h"
#include "game/effects/vfx_scene.h"
#include "game/session/game.h"
#include "game/survival/quads/survival_quads.h"
#include "game/survival/survival_frame_parts.h"
#include "platform/cpu_time.h"
#include "render/effects/vfx_pass.h"
#include "render/output/renderer.h"

namespace hv::game {
namespace {

constexpr float kPi = 3.1415927f;
constexpr float kFourPi = 12.566371f;
constexpr std::uint64_t kStatsEvery = 300;
constexpr double kSlowPrepareSeconds = 0.02;
// The part effects of gimmick slot 2 light like the chandelier lights.
constexpr std::uint64_t kChandelierEffectOwner = kGimmickEffectOwnerBase + 2;

// Takes the full opening angle, hence 360: 90 degrees gives cos(45 degrees), about 0.707.
float HalfAngleCosine(float degrees) { return std::cos(degrees * kPi / 360.0f); }

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

bool DebugDumpAsked() { return std::getenv("HV_VFX_DEBUG") != nullptr; }

}  // namespace

// Looks at the first character only, so "0" and "01" both switch effects off; an unset or empty
// variable leaves them on.
bool EffectsOffSetting(const char* value) { return value != nullptr && value[0] == '0'; }

bool LitLegacySetting(const char* value) { return value != nullptr && value[0] == '1'; }

const VfxPrepareSwitches& VfxPrepareSwitches::FromEnvironment() {
  // The environment is read on the first call and kept for the life of the process; later changes
  // to these variables have no effect.
  static const VfxPrepareSwitches switches = [] {
    VfxPrepareSwitches s;
    s.effectsOff = EffectsOffSetting(std::getenv("HV_VFX"));
    s.traceLog = vfx::TraceLogEnabled();
    s.litLegacy = LitLegacySetting(std::getenv("HV_VFX_LIT_LEGACY"));
    if (const char* quads = std::getenv("HV_VFX_DEBUG_QUADS")) {
      char* end = nullptr;
      const unsigned long long n = std::strtoull(quads, &end, 10);
      // `end` stays at the start when no number was found, and the default is kept. Trailing text
      // is tolerated: "12abc" gives 12.
      if (end != quads) s.debugQuads = static_cast<std::size_t>(n);
    }
    if (const char* smoke = std::getenv("HV_SURVIVAL_SMOKE")) {
      char* end = nullptr;
      const float v = std::strtof(smoke, &end);
      if (end != smoke) s.survivalSmoke = v;
    }
    return s;
  }();
  return switches;
}

bool EffectsHdrOutput(std::int32_t pipelineMode, bool brightnessHeld, std::int32_t outputMode) {
  return pipelineMode != 0 && !brightnessHeld && (outputMode == 1 || outputMode == 2);
}

// Converts an effect's light to the scene's record: a unit direction with a perpendicular up,
// colour scaled by the light's spread, and cone angles turned into the cosine and scale that
// LightBlockAt evaluates.
SceneLight EffectSceneLight(const vfx::LightOut& l) {
  SceneLight s;
  if (l.owner == kChandelierEffectOwner) {
    s.lightClass = 1;
    s.channelMask = 3;
  }
  s.spot = l.spot ? 1 : 0;
  s.tag = l.id;
  s.position = l.position;

  const float length = glm::length(l.direction);
  // Written as a negated comparison so that a NaN length also counts as degenerate and points the
  // light straight down.
  const bool degenerate = !(length > 1e-5f);
  const glm::vec3 d = degenerate ? glm::vec3(0.0f, -1.0f, 0.0f) : l.direction / length;
  s.direction = d;
  // Removes the part of `up` that lies along the direction; what is left is perpendicular to it,
  // or nearly zero when the two are parallel.
  const glm::vec3 rest = l.up - d * glm::dot(d, l.up);
  if (glm::dot(rest, rest) > 1e-8f) {
    s.up = glm::normalize(rest);
  } else {
    // The helper axis must not be parallel to d, so a near-vertical light uses x. For d = (0, -1,
    // 0) the double cross product gives up = (1, 0, 0).
    const glm::vec3 h = degenerate || std::fabs(d.y) > 0.99f ? glm::vec3(1.0f, 0.0f, 0.0f) : glm::vec3(0.0f, 1.0f, 0.0f);
    s.up = glm::normalize(glm::cross(glm::cross(d, h), d));
  }

  Rgb c{};
  ColorFromTemperature(c, l.temperature, 0.0f, l.intensity, Rgb{l.colour.x, l.colour.y, l.colour.z});
  const glm::vec3 colour(c[0], c[1], c[2]);
  s.innerRange = l.innerRange;
  // Kept above zero because LightBlockAt and PointLightSum drop lights without a positive outer
  // range.
  s.outerRange = std::max(l.outerRange, 0.01f);
  s.shadowBias = l.shadowBias;
  s.specular = l.hasSpecular ? 1.0f : 0.0f;
  if (l.spot) {
    const float outer = std::clamp(l.outerAngle, 1.0f, 179.0f);
    // The inner cone may not exceed the outer: with outer 60 and inner 80, inner becomes 60.
    const float inner = l.innerAngle > outer ? outer : std::max(l.innerAngle, 0.0f);
    s.colour = colour / SpotSolidAngle(outer, inner, l.attenuationExponent) / kPi;
    s.coneCosine = HalfAngleCosine(outer);
    // Makes (s - coneCosine) x coneScale reach 1 at the inner cone. Outer 90 and inner 60 give 1 /
    // (0.866 - 0.707), about 6.3. Equal angles would divide by zero; the floor turns them into a
    // hard edge with scale 10000.
    s.coneScale = 1.0f / std::max(HalfAngleCosine(inner) - s.coneCosine, 1e-4f);
    s.attenuationExponent = l.attenuationExponent;
    s.shadowConeCosine = HalfAngleCosine(l.umbraAngle);
    s.shadowConeScale = 1.0f / std::max(HalfAngleCosine(l.penumbraAngle) - s.shadowConeCosine, 1e-4f);
    // The full angle in radians, unlike the cosines above, which use half of it.
    s.shadowConeAngle = l.umbraAngle * kPi / 180.0f;
    s.viewBias = l.viewBias;
    s.castShadow = l.castShadow ? 1 : 0;
    s.held = l.textureIndex >= 0 ? 1 : 0;
    s.coneAngle = outer * kPi / 180.0f;
    s.index = l.textureIndex;
  } else {
    s.colour = colour / kFourPi / kPi;
  }
  // A matrix flattened along an axis has determinant 0 and no inverse, so such an area is ignored
  // and the light is kept without one.
  if (l.hasLightArea && std::fabs(glm::determinant(glm::mat3(l.lightArea))) > 1e-9f) {
    s.hasArea = 1;
    s.worldToArea = glm::inverse(l.lightArea);
    s.areaToWorld = l.lightArea;
  }
  return s;
}

void TintEffectQuads(vfx::RenderList& list, const glm::vec3& tint) {
  // A tint within 0.001 of white changes nothing visible, so the walk over the quads is skipped.
  if (!(glm::length(glm::vec3(1.0f) - tint) > 0.001f)) return;
  const std::size_t count = list.quads.size();
  for (const vfx::QuadGroup& group : list.groups) {
    if (group.space == vfx::kSpaceScreen) continue;
    const std::size_t first = group.firstQuad;
    // Cut to the list's size, so a group reaching past the end cannot index outside it. Groups
    // must cover separate ranges, as a quad in two groups would be tinted twice.
    const std::size_t end = std::min<std::size_t>(count, first + group.quadCount);
    for (std::size_t i = first; i < end; ++i) {
      glm::vec4& c = list.quads[i].colour;
      c = glm::vec4(glm::vec3(c) * tint, c.w);
    }
  }
}

// Times PrepareList and reads the CPU counters around it, so that a slow view can be logged with
// its causes.
void VfxScene::Prepare(Game& game, const Camera& camera, float aspect, SceneLighting& lighting, VfxPass& pass,
                       float blend) {
  const auto start = std::chrono::steady_clock::now();
  CpuCounters before;
  ReadCpuCounters(before);
  // Cleared first because PrepareList can return early or skip preloading; the log would otherwise
  // show an earlier view's times.
  preloadMs = 0.0;
  buildMs = 0.0;
  PrepareList(game, camera, aspect, lighting, pass, blend);
  CpuCounters after;
  ReadCpuCounters(after);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  prepareSeconds += seconds;
  if (seconds > kSlowPrepareSeconds) {
    LogInfo("vfx: prepare took {:.1f} ms at frame {} ({} instances; preload {:.1f}, build {:.1f}, {} quads; "
            "{:.1f} Mcycles, {} page faults)",
            seconds * 1000.0, game.tickCount, runtime.Instances().size(), preloadMs, buildMs, pass.List().quads.size(),
            static_cast<double>(after.cycles - before.cycles) * 1e-6, after.pageFaults - before.pageFaults);
  }
  ++renderedFrames;
}

// Drains the list of effect files queued since the last call. Sorting brings duplicates together
// for unique, since several parts may queue the same file. Texture names are gathered and handed
// over in one batch, while cubes are requested one by one.
void VfxScene::PreloadTextures(VfxPass& pass) {
  std::sort(preloadList.begin(), preloadList.end());
  preloadList.erase(std::unique(preloadList.begin(), preloadList.end()), preloadList.end());
  textureNames.clear();
  const vfx::EffectRuntime::TextureCallback collect = [this](const std::string& name) {
    textureNames.push_back(name);
  };
  const vfx::EffectRuntime::TextureCallback cubes = [&pass](const std::string& name) { pass.ReflectionCube(name); };
  for (const std::string& name : preloadList) runtime.PreloadTextures(name, collect, cubes);
  preloadList.clear();
  pass.PrefetchTextures(textureNames);
}

// Builds the view's quads and lights. The order matters: preloading precedes the texture lookups,
// the callbacks are set before PrepareInstances, and tinting follows once the effects' quads
// exist.
void VfxScene::PrepareList(Game& game, const Camera& camera, float aspect, SceneLighting& lighting, VfxPass& pass,
                           float blend) {
  renderList.quads.clear();
  renderList.groups.clear();
  frameLights.clear();
  renderList.flares.Clear();
  if (prepareSwitches.effectsOff) {
    // Loading gimmicks keeps queueing files even with effects off, so the queue is emptied here or
    // it would go on growing.
    preloadList.clear();
    pass.SetList(renderList);
    return;
  }

  vfx::EffectView view = MakeEffectView(camera, aspect);
  if (const Renderer* renderer = pass.renderer()) {
    view.hdrOutput = EffectsHdrOutput(renderer->pipelineMode, renderer->brightnessOff != 0, renderer->hdrMode);
  }
  const vfx::EffectRuntime::TextureLookup textures = [&pass](const std::string& name) { return pass.TextureId(name); };
  const vfx::EffectRuntime::CubeLookup cubes = [&pass](const std::string& name) {
    return static_cast<std::uint32_t>(pass.ReflectionCube(name));
  };

  const bool night = game.night != nullptr && game.night->active;
  if (prepareSwitches.litLegacy) {
    runtime.lightBlockQuery = nullptr;
  } else {
    // Stays installed until the next view replaces it; `lighting` is the
    // frame loop's record, which outlives the view.
    const bool outdoor = game.streetMode || night;
    runtime.lightBlockQuery = [&lighting, outdoor](const glm::vec3& centre, const glm::vec3& halfExtent) {
      return vfx::LightBlockAt(lighting, outdoor, centre, halfExtent);
    };
  }

  if (!preloadList.empty()) {
    const auto preloadStart = std::chrono::steady_clock::now();
    PreloadTextures(pass);
    preloadMs = MillisecondsSince(preloadStart);
  }

  // Appends the effects' lights to the frame's own list, which may reallocate it: no pointer or
  // reference into lighting.lights may be held across this hook.
  runtime.lightsHook = [&lighting](const std::vector<vfx::LightOut>& lights) {
    for (const vfx::LightOut& light : lights) {
      SceneLight& added = lighting.lights.emplace_back(EffectSceneLight(light));
      // Lights take the same tint as the quads, so an effect and the light it casts stay matched
      // in colour.
      added.colour *= lighting.effectTint;
    }
  };

  const auto buildStart = std::chrono::steady_clock::now();
  runtime.survival = night;
  runtime.smokeScale = night ? prepareSwitches.survivalSmoke : 1.0f;
  const vfx::EffectRuntime::LightingSampler sampler = [&lighting](const glm::vec3& position, bool ambientOnly) {
    return vfx::SampleLighting(lighting, position, ambientOnly);
  };
  runtime.PrepareInstances(view, textures, cubes, sampler, renderList, frameLights, blend);
  // Removed at once so that a later run of the runtime cannot add lights to this view's record.
  runtime.lightsHook = nullptr;
  TintEffectQuads(renderList, lighting.effectTint);
  // A running survival night's own quads (its shadows, smoke, mist and
  // glows) come after the effects and are not tinted with them.
  if (night) SurvivalQuads(QuadsPartsOf(*game.night)).AddEffectQuads(renderList, camera);
  buildMs = MillisecondsSince(buildStart);

  // Counted before the statistics, so the first view has count 1 and is logged, then 301, 601 and
  // so on. Views with effects off are not counted.
  ++prepareCount;
  WriteFrameStatistics();
  pass.SetList(renderList);
}

void VfxScene::WriteFrameStatistics() const {
  const bool trace = prepareSwitches.traceLog;
  if (!trace && prepareCount % kStatsEvery != 1) return;
  std::uint64_t counts[3] = {0, 0, 0};
  for (const vfx::QuadGroup& group : renderList.groups) {
    // The space is used as an array index, so the bound keeps other values out of counts.
    if (group.space <= vfx::kSpaceScreen) counts[group.space] += group.quadCount;
  }
  LogDebug("vfx: frame quads world {} flare {} screen {}, {} lights", counts[0], counts[1], counts[2],
           frameLights.size());
  // Without tracing this is reached only on the views picked above, so the debug variable dumps
  // quads once in 300 views, while tracing dumps them for each one.
  if (!trace && !DebugDumpAsked()) return;
  const std::size_t dumped = std::min(prepareSwitches.debugQuads, renderList.quads.size());
  for (std::size_t i = 0; i < dumped; ++i) {
    const vfx::Quad& q = renderList.quads[i];
    const glm::vec4* k = q.corners;
    // Corners 0 and 3 are printed first and 1 and 2 after the flags, so the values do not appear
    // in corner order.
    LogDebug("vfx: quad {} ({:.6f} {:.6f} {:.6f}) ({:.6f} {:.6f} {:.6f}) color ({:.3f} {:.3f} {:.3f} {:.3f}) tex {} "
             "flags {:#x} corners 1 2 ({:.6f} {:.6f} {:.6f}) ({:.6f} {:.6f} {:.6f}) uv ({:.4f} {:.4f} {:.4f} {:.4f}) "
             "params ({:.3f} {:.3f} {:.3f} {:.3f})",
             i, k[0].x, k[0].y, k[0].z, k[3].x, k[3].y, k[3].z, q.colour.x, q.colour.y, q.colour.z, q.colour.w,
             q.texture, q.flags, k[1].x, k[1].y, k[1].z, k[2].x, k[2].y, k[2].z, q.uv[0].x, q.uv[0].y, q.uv[1].x,
             q.uv[1].y, q.softFactor, q.fadeNear, q.fadeFar, q.imageBlend);
  }
}

}  // namespace hv::game
