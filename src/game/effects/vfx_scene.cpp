/*
 * Once per game tick the code here makes the runtime's set of effect instances match the game,
 * then advances it. The stage, cutscene, gimmick and test-effect passes run first, even while the
 * game is paused; wind, simulation, sound and statistics follow only when it is not. The passes
 * talk to the runtime through instance keys, so a source finds its instance again by rebuilding
 * the same key rather than holding a pointer. Stage records and last tick's cutscene keys are the
 * state that tells which instances have lost their source. The free functions supply the view
 * matrix, effect meshes and test placement.
 */
#include "game/effects/vfx_scene.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>

#include "core/log.h"
#include "core/name_hash.h"
#include "formats/demo/demo_stream.h"
#include "formats/entity/zelk2.h"
#include "formats/model/fmdl.h"
#include "game/cutscenes/demo_player.h"
#include "game/cutscenes/running_demo.h"
#include "game/session/game.h"
#include "game/sim/sim_rigid.h"
#include "game/sound/game_sound.h"
#include "game/stages/stage.h"
#include "game/stages/stage_content.h"
#include "game/stages/stage_manager.h"
#include "vfs/vfs.h"
#include "vfs/zelk_package.h"

namespace hv::game {
namespace {

constexpr float kWideScreenRatio = 1.7777778f;
constexpr float kDegrees = 0.017453292f;
// The statistics line's list of effects stops growing past this length.
constexpr std::size_t kStatsListLength = 199;

// The seed option of EffectRuntime::CreateInstance: bit 32 marks a given seed.
std::uint64_t SeedOption(std::optional<std::uint32_t> seed) {
  // A given seed of 0 stays distinct from no seed: seed 7 gives 0x100000007, seed 0 gives
  // 0x100000000, and an empty optional gives plain 0.
  return seed ? ((std::uint64_t{1} << 32) | *seed) : 0;
}

// The size test has to come first: with a longer tail the unsigned subtraction would wrap and
// substr would throw.
bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// HV_VFX_TEST, read once per process (missing: empty).
const std::string& TestEffectSetting() {
  static const std::string value = [] {
    const char* v = std::getenv("HV_VFX_TEST");
    return std::string(v != nullptr ? v : "");
  }();
  return value;
}

}  // namespace

bool IsSoundEffectName(std::string_view name) {
  return name.find("/vfx_data/sound/") != std::string_view::npos || name.find("fxsd_") != std::string_view::npos;
}

vfx::EffectView MakeEffectView(const Camera& camera, float widthOverHeight) {
  vfx::EffectView view;
  view.position = camera.position;
  // Yaw 0 and pitch 0 look along -Z; a positive pitch raises the view.
  view.forward = glm::normalize(glm::vec3(-std::sin(camera.yaw) * std::cos(camera.pitch), std::sin(camera.pitch),
                                          -std::cos(camera.yaw) * std::cos(camera.pitch)));
  view.up = camera.Up();
  view.right = glm::normalize(glm::cross(view.forward, view.up));
  view.aspect = widthOverHeight > 0.0f ? widthOverHeight : kWideScreenRatio;
  view.fovY = camera.fieldOfView;
  view.nearZ = camera.nearPlane;
  // The cotangent of half the vertical field of view: 90 degrees gives f = 1, and a narrower view
  // gives a larger f.
  const float f = 1.0f / std::tan(view.fovY * 0.5f);
  glm::mat4 projection(0.0f);
  projection[0][0] = f / view.aspect;
  projection[1][1] = -f;
  // glm indexes by column first, so this entry makes clip w the distance ahead (-z in view space),
  // while the next one makes clip z the constant nearZ. With nearZ 0.1, a point 10 units ahead
  // gets depth 0.01 and one on the near plane gets 1.
  projection[2][3] = -1.0f;
  projection[3][2] = view.nearZ;
  view.viewProjection = projection * camera.ViewMatrix();
  return view;
}

std::shared_ptr<const vfx::ModelMesh> LookUpEffectModel(Vfs& vfs, std::uint64_t modelId) {
  std::vector<std::shared_ptr<ZelkPackage>> packages;
  vfs.ListPackages(packages);
  for (const auto& package : packages) {
    if (package == nullptr) continue;
    for (const ZelkEntry& entry : package->Entries()) {
      // The hash comes last so that it is computed only for names that already have the model
      // suffix.
      if (entry.name.size() <= 4 || !EndsWith(entry.name, ".fmdl") || HashName48(entry.name) != modelId) continue;
      const std::vector<std::uint8_t> bytes = package->ReadEntry(entry);
      FmdlModel model;
      if (!FmdlReader::Read(bytes, entry.name, model)) return nullptr;
      auto mesh = std::make_shared<vfx::ModelMesh>();
      mesh->positions.reserve(model.vertices.size());
      mesh->uvs.reserve(model.vertices.size());
      // Positions and uvs grow in step, so one index addresses both arrays.
      for (const Vertex& v : model.vertices) {
        mesh->positions.push_back(v.position);
        mesh->uvs.push_back(v.uv0);
      }
      const std::size_t count = mesh->positions.size();
      for (const SubMesh& sub : model.submeshes) {
        for (std::uint32_t i = 0; i < sub.indexCount; ++i) {
          // Widened to 64 bits before adding, because firstIndex + i could wrap in 32 bits and
          // pass the range test below with a wrong position.
          const std::uint64_t at = std::uint64_t{sub.firstIndex} + i;
          // An index list shorter than a submesh claims reads as index 0.
          const std::uint64_t index =
              (at < model.indices.size() ? std::uint64_t{model.indices[at]} : 0) + std::uint64_t{sub.baseVertex};
          // The base vertex is already added here: a stored index 5 with baseVertex 100 becomes
          // 105, or 0 if the model has only 90 vertices. An entry missing from a short list
          // therefore refers to the submesh's base vertex, not to vertex 0.
          mesh->indices.push_back(index < count ? static_cast<std::uint32_t>(index) : 0u);
        }
      }
      LogDebug("vfx: model {:#x} is {}", modelId, entry.name);
      return mesh;
    }
  }
  return nullptr;
}

TestEffectPlace PlaceTestEffect(std::string_view setting, const Camera& camera) {
  TestEffectPlace place;
  const std::size_t bar = setting.find('|');
  // Without a bar, find returns npos and substr takes the whole setting as the name.
  place.name = std::string(setting.substr(0, bar));
  const glm::vec3 forward(-std::sin(camera.yaw) * std::cos(camera.pitch), std::sin(camera.pitch),
                          -std::cos(camera.yaw) * std::cos(camera.pitch));
  place.position = camera.position + 2.0f * glm::normalize(forward);
  if (bar != std::string_view::npos) {
    const std::string numbers(setting.substr(bar + 1));
    // The default position must be set before this, since sscanf writes only what it parses and
    // stops at the first failure: "4 x 6" changes x alone and leaves both y and z at the default.
    std::sscanf(numbers.c_str(), "%f %f %f", &place.position.x, &place.position.y, &place.position.z);
  }
  return place;
}

// A given setting replaces the environment even when it is empty, which turns the test effect off.
VfxScene::VfxScene(std::optional<std::string> testEffectSetting)
    : testEffect(testEffectSetting ? std::move(*testEffectSetting) : TestEffectSetting()) {}
VfxScene::~VfxScene() = default;

void VfxScene::Update(Game& game, float dt) {
  const auto start = std::chrono::steady_clock::now();
  UpdateSystems(game, dt);
  // Added after UpdateSystems returns, so the tick that writes a statistics line, and resets the
  // totals inside that call, is itself counted in the next line's average.
  tickSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ++tickCount;
}

bool VfxScene::IsEmitting(std::uint64_t stageId, const zelk2::Entity* entity) const {
  // The entity's address serves only as a number here and is not read through. The key must be
  // built exactly as SyncStages builds it, or the lookup finds nothing.
  const vfx::EffectInstance* inst =
      runtime.FindInstance({stageId, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(entity))});
  return inst != nullptr && inst->emittedThisTick;
}

void VfxScene::InstallCallbacks(Game& game) {
  // The callbacks stay in the runtime and keep this pointer, so the game's Vfs must outlive any
  // use of them.
  Vfs* vfs = &game.vfs;
  runtime.fileReader = [vfs](const std::string& path) -> std::optional<std::vector<unsigned char>> {
    auto bytes = vfs->Read(path);
    if (!bytes) return std::nullopt;
    return std::vector<unsigned char>(bytes->begin(), bytes->end());
  };
  runtime.modelLookup = [vfs](std::uint64_t id) { return LookUpEffectModel(*vfs, id); };
  if (const char* only = std::getenv("HV_VFX_ONLY")) runtime.nameFilter = only;
  callbacksInstalled = true;
}

void VfxScene::UpdateSystems(Game& game, float dt) {
  // Must precede the syncs, which create instances through the runtime.
  if (!callbacksInstalled) InstallCallbacks(game);
  SyncStages(game);
  SyncDemoEffects(game);
  SyncGimmickEffects(game);
  SpawnTestEffect(game);
  // Instances still appear, move and disappear during a pause; only time, wind, sound and
  // statistics stand still.
  if (game.paused) return;

  const glm::vec3 wind = ComputeWind(game);
  runtime.wind = wind;
  // Read first and written back whole, so that the fourth component keeps its value.
  std::array<float, 4> published = anim::SimWind();
  published[0] = wind.x;
  published[1] = wind.y;
  published[2] = wind.z;
  anim::SetSimWind(published);

  Camera camera;
  game.ViewCamera(camera, true);
  runtime.Update(dt, MakeEffectView(camera, kWideScreenRatio));

  // Runs after the runtime's update so that the sound sees this tick's emission. The cast yields
  // null for an absent or different audio object, and the step is then skipped.
  if (auto* sound = dynamic_cast<GameSound*>(game.Audio())) sound->UpdateVfxSounds(*this);
  WriteStatistics(game);
}

void VfxScene::WriteStatistics(Game& game) {
  // With lastStatsTick starting at 0, the first line is due at tick 600. A line that falls due
  // during a pause is written on the first tick after it.
  if (game.tickCount < lastStatsTick + kVfxStatsPeriod) return;
  lastStatsTick = game.tickCount;
  std::string list;
  for (const auto& [name, count] : runtime.ParticleCountsByEffect()) {
    // Tested before appending, so the last entry may overrun the limit: a list of 199 characters
    // still takes one more effect, one of 200 does not.
    if (list.size() > kStatsListLength) break;
    list += fmt::format(" {} {}", name, count);
  }
  // An average in milliseconds: 0.3 seconds over 600 ticks prints 0.500. Zero counts print 0
  // instead of dividing by zero.
  const double perTick = tickCount != 0 ? tickSeconds * 1000.0 / static_cast<double>(tickCount) : 0.0;
  const double perFrame =
      renderedFrames != 0 ? prepareSeconds * 1000.0 / static_cast<double>(renderedFrames) : 0.0;
  LogDebug("vfx: frame {}, {} instances, {} particles, cpu {:.3f} ms per tick, {:.3f} ms per rendered frame:{}",
           game.tickCount, runtime.Instances().size(), runtime.ParticleCount(), perTick, perFrame, list);
  // Each line covers only the time since the previous one.
  tickCount = 0;
  renderedFrames = 0;
  tickSeconds = 0.0;
  prepareSeconds = 0.0;
}

void VfxScene::SyncStages(Game& game) {
  if (game.stages == nullptr) return;
  std::set<std::uint32_t> seen;
  game.stages->ForEachStage(
      [&](Stage& stage) {
        seen.insert(stage.id);
        auto [found, inserted] = stages.try_emplace(stage.id);
        StageEffects& record = found->second;
        if (!inserted && record.serial != stage.serial) {
          // Another load of this stage id: the old locators point into a
          // data set that may be gone.
          runtime.RemoveOwner(stage.id);
          record = StageEffects{};
          // Sends the reloaded stage through the same scan as a new one.
          inserted = true;
        }
        if (inserted) {
          record.serial = stage.serial;
          for (const auto& content : stage.contents) {
            if (content == nullptr || content->dataSet == nullptr) continue;
            const zelk2::DataSetFile& set = *content->dataSet;
            for (const zelk2::Entity& entity : set.entities) {
              if (entity.className == "FxLocatorData") {
                std::string name = set.GetString(entity, "vfxFile", 0);
                if (name.empty() || IsSoundEffectName(name)) continue;
                EffectLocator locator;
                // The address is also half of the instance key, so the entities must not move in
                // memory while this record exists.
                locator.entity = &entity;
                locator.dataSet = &set;
                locator.transform = set.WorldTransform(entity);
                if (set.GetBool(entity, "enableUserRandomSeed", 0, false))
                  locator.seed = set.GetUInt(entity, "userRandomSeed", 0, 0);
                // The name is copied here before the next line moves it away; swapping the two
                // would list an empty string. Repeated names are kept.
                preloadList.push_back(name);
                locator.vfxFile = std::move(name);
                record.locators.push_back(std::move(locator));
              } else if (entity.className == "WindGlobal" && !record.hasWind) {
                const zelk2::Entity* parameter = set.GetEntityRef(entity, "parameter", 0);
                // A wind entity without parameters leaves hasWind unset, so a later one in the
                // same stage can still supply the wind.
                if (parameter == nullptr) continue;
                const glm::vec4 velocity = set.GetVector(*parameter, "velocity", 0);
                // The 3x3 part turns the velocity with the stage but drops its translation, which
                // has no meaning for a direction.
                record.wind = glm::mat3(stage.placement) * glm::vec3(velocity);
                record.hasWind = true;
              }
            }
          }
          if (!record.locators.empty())
            LogInfo("vfx: stage {} ({}) has {} effect locators", stage.name, stage.id, record.locators.size());
        }

        std::size_t on = 0;
        for (EffectLocator& locator : record.locators) {
          const vfx::InstanceKey key{stage.id,
                                     static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(locator.entity))};
          const EntitySwitchRecord& switches = stage.EntitySwitches(locator.entity);
          const bool wanted = stage.active && switches.visible && switches.enable;
          const glm::mat4 world = stage.placement * locator.transform;
          // Switching a locator off removes its instance outright, and switching it on again
          // creates a new one instead of resuming the old.
          if (runtime.FindInstance(key) != nullptr) {
            if (wanted) {
              runtime.SetInstanceTransform(key, world);
            } else {
              runtime.RemoveInstance(key);
            }
          } else if (wanted && !locator.nothingToDraw) {
            if (runtime.CreateInstance(key, locator.vfxFile, world, SeedOption(locator.seed))) {
              LogDebug("vfx: {} on at ({:.2f} {:.2f} {:.2f})", locator.vfxFile, world[3].x, world[3].y, world[3].z);
            } else {
              // Stops the creation from being attempted again every tick. The flag is cleared only
              // when the stage is loaded again and its record rebuilt.
              locator.nothingToDraw = true;
              LogDebug("vfx: {} has nothing to draw", locator.vfxFile);
            }
          }
          // Looked up anew because the branches above may just have created or removed the
          // instance.
          if (runtime.FindInstance(key) != nullptr) ++on;
        }
        // Logs changes only; as loggedActive starts false, a stage that loads inactive logs
        // nothing until it first becomes active.
        if (stage.active != record.loggedActive) {
          record.loggedActive = stage.active;
          LogInfo("vfx: stage {} ({}) {} at frame {}, {} of {} effect locators on", stage.name, stage.id,
                  stage.active ? "active" : "inactive", game.tickCount, on, record.locators.size());
        }
      },
      true);
  for (auto it = stages.begin(); it != stages.end();) {
    if (seen.contains(it->first)) {
      ++it;
      continue;
    }
    runtime.RemoveOwner(it->first);
    // erase returns the next valid iterator; incrementing the erased one would be undefined.
    it = stages.erase(it);
  }
}

void VfxScene::SyncDemoEffects(Game& game) {
  if (game.demos == nullptr) return;
  const DemoPlayer& player = *game.demos;
  std::set<vfx::InstanceKey> keys;
  std::map<vfx::InstanceKey, std::string> owners;
  for (const DemoEffect& effect : player.currentEffects) {
    const vfx::InstanceKey key{HashName48(effect.demoName) ^ kDemoEffectOwnerBits, effect.id};
    owners[key] = effect.demoName;
    if (effect.effectPath.empty() || IsSoundEffectName(effect.effectPath)) continue;
    glm::mat4 world = effect.world;
    const glm::vec3 r = effect.rotation;
    // A NaN compares unequal to 0 and so turns the matrix too.
    if (r.x != 0.0f || r.y != 0.0f || r.z != 0.0f) {
      // Angles are in degrees. The rightmost factor acts first, so a point turns about Z, then X,
      // then Y, before the record's own world matrix applies.
      world = world * glm::rotate(glm::mat4(1.0f), r.y * kDegrees, glm::vec3(0, 1, 0)) *
              glm::rotate(glm::mat4(1.0f), r.x * kDegrees, glm::vec3(1, 0, 0)) *
              glm::rotate(glm::mat4(1.0f), r.z * kDegrees, glm::vec3(0, 0, 1));
    }
    // A stopped instance whose record is listed again is dropped so that the code below starts it
    // afresh. The test on keys limits this to the key's first record in the tick.
    if (runtime.IsInstanceStopped(key) && !keys.contains(key)) runtime.RemoveInstance(key);
    if (runtime.FindInstance(key) != nullptr) {
      runtime.SetInstanceTransform(key, world);
    } else if (keys.contains(key)) {
      // An earlier record with this key found or made no instance that still exists, so a
      // duplicate does not try again within the tick.
      continue;
    } else {
      // The same start frame gives the same seed on every playback: frame 120 gives 120. Frames
      // below 1 give 0, which still counts as a given seed.
      const std::uint32_t seed = effect.startFrame >= 1 ? static_cast<std::uint32_t>(effect.startFrame) : 0u;
      if (runtime.CreateInstance(key, effect.effectPath, world, SeedOption(seed)))
        LogInfo("vfx: demo {} effect {} created", effect.demoName, effect.effectPath);
    }
    for (const auto& [id, value] : effect.paramOverrides)
      runtime.SetInstanceParameter(key, static_cast<std::int32_t>(id), value);
    keys.insert(key);
  }

  std::set<std::string> running;
  for (const auto& demo : player.demos)
    if (demo != nullptr) running.insert(demo->name);
  for (const vfx::InstanceKey& key : demoKeys) {
    if (keys.contains(key)) continue;
    // demoKeys and demoOwners both still describe the previous tick here, which is why they are
    // replaced only after this loop. A record that vanished while its cutscene runs is stopped; if
    // the cutscene is gone too, its instance is removed at once.
    const auto owner = demoOwners.find(key);
    if (owner != demoOwners.end() && running.contains(owner->second)) {
      runtime.StopInstance(key);
    } else {
      runtime.RemoveInstance(key);
    }
  }
  demoOwners = std::move(owners);
  demoKeys = std::move(keys);
}

void VfxScene::SpawnTestEffect(Game& game) {
  if (testEffect.empty() || testEffectSpawned) return;
  Camera camera;
  game.CurrentCamera(camera);
  const TestEffectPlace place = PlaceTestEffect(testEffect, camera);
  const glm::vec3& at = place.position;
  // A refused creation leaves the flag false, so it is tried again next tick with the camera's
  // position at that time.
  testEffectSpawned =
      runtime.CreateInstance(kTestEffectKey, place.name, glm::translate(glm::mat4(1.0f), at), SeedOption(1u));
  if (testEffectSpawned) LogInfo("vfx: test effect {} at ({:.2f} {:.2f} {:.2f})", place.name, at.x, at.y, at.z);
}

glm::vec3 VfxScene::ComputeWind(Game& game) const {
  // A NaN or infinite wind from a stage or a cutscene is ignored: the rig
  // simulations take the wind every step and would turn every body to NaN.
  const auto finite = [](const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
  glm::vec3 wind(0.0f);
  for (const auto& [id, record] : stages) {
    if (!record.hasWind || !finite(record.wind)) continue;
    wind = record.wind;
    break;
  }
  if (game.demos == nullptr) return wind;
  for (const auto& demo : game.demos->demos) {
    if (demo == nullptr || demo->finished || demo->stream == nullptr) continue;
    for (const DemoEvent* event : demo->stream->orderedEvents) {
      if (event == nullptr) continue;
      const DemoEvent& node = *event;
      if (node.functorCode != kDemoWindFunctor || node.sections.empty()) continue;
      const DemoEventSection& range = node.sections.front();
      // Half-open range: a section from 30 to 60 applies at frame 30 and no longer at frame 60.
      // Only the node's first section is considered.
      if (!(static_cast<double>(range.start) <= demo->frame && demo->frame < static_cast<double>(range.end)))
        continue;
      // The vector holds the quaternion as x, y, z, w with identity as default, while glm::quat
      // takes w first; hence the reordering below.
      const glm::vec4 q = FunctorVector(node, kDemoWindRotation, glm::vec4(0, 0, 0, 1), 0.0f);
      const float strength = FunctorFloat(node, kDemoWindStrength, 0.0f, 0.0f);
      const float length = glm::length(wind);
      const glm::vec3 direction = length > 0.001f ? wind / length : glm::vec3(0, 0, 1);
      // The strength replaces the wind's speed and does not scale it: wind (3, 0, 4) has direction
      // (0.6, 0, 0.8), so strength 10 without rotation gives (6, 0, 8). Near-zero wind uses +Z as
      // its direction. Nodes in range build on one another, each turning the result of the one
      // before.
      const glm::vec3 turned = strength * (glm::quat(q.w, q.x, q.y, q.z) * direction);
      if (finite(turned)) wind = turned;
    }
  }
  return wind;
}

}  // namespace hv::game
