// The game-side owner of every running visual effect.
//
// Once per game tick the scene decides which effect instances must exist and
// where they stand: the effect locators of the loaded stages (scanned once
// per stage load), the effect records of the running cutscenes, the part
// effects of the animated gimmicks and the HV_VFX_TEST diagnostic effect.
// Then, unless the game is paused, it publishes the wind, advances the
// runtime with the rendered camera, lets the game sound follow emission and
// writes a statistics line every 600 ticks.
//
// Instance keys by source (owners never collide):
//   stage locator   (stage id, address of the locator entity)
//   cutscene effect (HashName48(demo name) ^ 0x00DE300000000000, record id)
//   gimmick part    (0x00061C0000000000 + gimmick slot, part x 16 + connection)
//   test effect     (0xDEB0, 1)
//
// A stage record remembers the serial of the stage object it scanned: a stage
// unloaded and loaded again (even between two ticks) is scanned afresh and
// its old instances go, so no locator is ever read through a freed data set.
//
// Threads: main thread only. Nothing throws; failures are logged and leave
// the scene usable.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "formats/anim/connect_points.h"
#include "formats/anim/skeleton.h"
#include "formats/effect/vfx_file.h"
#include "game/sound/game_sound.h"
#include "render/effects/effect_lights.h"
#include "render/effects/effect_runtime.h"
#include "render/effects/render_list.h"
#include "render/scene/camera.h"
#include "render/scene/scene_lighting.h"

namespace hv {
class Vfs;
class VfxPass;
namespace zelk2 {
struct Entity;
class DataSetFile;
}  // namespace zelk2
}  // namespace hv

namespace hv::game {

class Game;

inline constexpr std::uint64_t kDemoEffectOwnerBits = 0x00DE300000000000ull;
inline constexpr std::uint64_t kGimmickEffectOwnerBase = 0x00061C0000000000ull;
inline constexpr vfx::InstanceKey kTestEffectKey{0xDEB0, 1};
// A gimmick part's instances are keyed part x 16 + connection: a part holds
// at most this many connections.
inline constexpr std::size_t kMaxPartConnections = 16;
// Ticks between two statistics lines.
inline constexpr std::uint64_t kVfxStatsPeriod = 600;
// The functor kind of a cutscene's wind node, its direction quaternion and
// its strength.
inline constexpr std::uint64_t kDemoWindFunctor = 0x5B5B7F07E849ull;
inline constexpr std::uint32_t kDemoWindRotation = 0x4BAA6AFC;
inline constexpr std::uint32_t kDemoWindStrength = 0x39774475;

// Effects that only carry sound: their names contain "/vfx_data/sound/" or
// "fxsd_". The game sound plays them; the scene makes no instance.
bool IsSoundEffectName(std::string_view name);

// The camera as the effect runtime sees it: an infinite far plane with
// reversed depth (a point d units ahead has depth nearZ / d) and y pointing
// down in clip space. A width-to-height ratio of 0 or below becomes 16:9.
vfx::EffectView MakeEffectView(const Camera& camera, float widthOverHeight);

// The first ".fmdl" entry of the mounted packages, in load order, whose path
// hashes (HashName48) to `modelId`, decoded into positions, texture
// coordinates and indices; an index past the vertices becomes 0. Null when no
// entry matches or the first match does not decode.
std::shared_ptr<const vfx::ModelMesh> LookUpEffectModel(Vfs& vfs, std::uint64_t modelId);

// Where the HV_VFX_TEST effect goes: the text up to the first "|" names it;
// it stands 2 units in front of `camera`, or at the "x y z" after the "|"
// (components that do not parse keep that default).
struct TestEffectPlace {
  std::string name;
  glm::vec3 position{0.0f};
};
TestEffectPlace PlaceTestEffect(std::string_view setting, const Camera& camera);

// The process-wide switches of the frame preparation, each read once.
struct VfxPrepareSwitches {
  bool effectsOff = false;        // HV_VFX set and starting with "0"
  bool traceLog = false;          // HV_VFX_TRACE_LOG present
  bool litLegacy = false;         // HV_VFX_LIT_LEGACY set and starting with "1"
  std::size_t debugQuads = 8;     // HV_VFX_DEBUG_QUADS, a base-10 count
  float survivalSmoke = 0.6f;     // HV_SURVIVAL_SMOKE, during a survival night
  static const VfxPrepareSwitches& FromEnvironment();
};

// HV_VFX's value turns the effects off: set and starting with "0".
bool EffectsOffSetting(const char* value);
// HV_VFX_LIT_LEGACY's value asks for the lighting without light blocks.
bool LitLegacySetting(const char* value);

// The effects write HDR output: the enhanced pipeline (a pipeline mode other
// than 0), the output brightness free (not held at 1) and an HDR output mode
// (1 scRGB, 2 HDR10).
bool EffectsHdrOutput(std::int32_t pipelineMode, bool brightnessHeld, std::int32_t outputMode);

// The scene light of one effect light (without the scene's colour tint):
// a unit direction (straight down when there is none), an up axis square to
// it, the colour from the light's temperature and intensity per steradian and
// over pi, a spot's cone kept within 1..179 degrees with its inner angle at
// most the outer, shadows for spots only, and the light area when its
// transform can be inverted. The part effects of gimmick slot 2 are tagged
// as the chandelier lights (path flag 1, channel 3).
SceneLight EffectSceneLight(const vfx::LightOut& light);

// Multiplies the rgb of every world and lens-flare quad (groups of space 0
// and 1) by `tint` when it differs from (1, 1, 1) by more than 0.001; quads a
// group counts past the end of the list are skipped.
void TintEffectQuads(vfx::RenderList& list, const glm::vec3& tint);

class VfxScene final : public VfxEmission {
 public:
  struct EffectLocator {
    const zelk2::Entity* entity = nullptr;        // lives as long as the stage's data set
    const zelk2::DataSetFile* dataSet = nullptr;  // likewise
    std::string vfxFile;
    glm::mat4 transform{1.0f};  // within the data set
    std::optional<std::uint32_t> seed;
    bool nothingToDraw = false;  // the runtime refused the effect; not tried again this load
  };

  struct StageEffects {
    std::uint64_t serial = 0;  // of the stage object scanned
    std::vector<EffectLocator> locators;
    bool hasWind = false;
    glm::vec3 wind{0.0f};
    bool loggedActive = false;
  };

  // Where one instance of a gimmick part's effect hangs.
  struct PartConnection {
    std::uint8_t kind = 0;  // 0 skeleton bone, 1 connect point
    std::string destination;  // the bone or connect point's name
    glm::vec3 offset{0.0f};
    glm::vec4 generalParameters{0.0f};
    std::int32_t effectKind = 0;  // 1 moves by the parameters' xyz, 2 turns by them as a quaternion
  };

  struct GimmickPartEffect {
    std::string name;
    std::string effectFile;  // empty: no effect
    std::uint32_t seed = 0;  // 0: none given
    std::vector<PartConnection> connections;  // at most kMaxPartConnections
    bool wasOn = false;
    std::optional<vfx::SoundCall> soundEvents;
    std::uint32_t soundPlayingId = 0;
    glm::vec3 soundPosition{0.0f};
  };

  // Part-effect state of one gimmick slot, built from its entity file.
  struct GimmickEffects {
    std::string entityFile;  // the path the parts were built from
    anim::Skeleton skeleton;
    std::vector<anim::ConnectPoint> connectPoints;
    std::vector<GimmickPartEffect> parts;
    bool finishesParts = false;  // a part goes off once its effect has played out
    float lastMotionTime = 0.0f;
  };

  // `testEffect` stands in for HV_VFX_TEST (read once per process) when given.
  explicit VfxScene(std::optional<std::string> testEffect = std::nullopt);
  ~VfxScene() override;
  VfxScene(const VfxScene&) = delete;
  VfxScene& operator=(const VfxScene&) = delete;

  // One game tick of `dt` seconds on `game`.
  void Update(Game& game, float dt);

  // Once per rendered view, after the scene build filled `lighting`: turns
  // the live instances into the view's effect list (handed to `pass`, which
  // takes it) and appends their lights to `lighting`. `aspect` is the view's
  // width / height, `blend` the part of the next tick already elapsed. With
  // the effects off the pass gets an empty list and the preload list goes.
  void Prepare(Game& game, const Camera& camera, float aspect, SceneLighting& lighting, VfxPass& pass, float blend);

  // The stage locator of that stage and entity has an instance that emitted
  // particles in this tick.
  bool IsEmitting(std::uint64_t stageId, const zelk2::Entity* entity) const override;

  // Read access for the frame preparation, the game sound and tests.
  const std::unordered_map<std::uint32_t, StageEffects>& Stages() const { return stages; }
  const std::set<vfx::InstanceKey>& DemoKeys() const { return demoKeys; }
  // Slots 0..4; the part effects of gimmick slot `slot`.
  const GimmickEffects& Gimmick(std::size_t slot) const { return gimmicks.at(slot); }

  // Rebuilds the parts of gimmick `slot` from the entity file at `path`,
  // removing every instance of its old parts first; a slot without part
  // table, a missing or unloadable file leaves it without parts (the path
  // is kept, so the file is not read again).
  void LoadGimmickPartEffects(Game& game, std::size_t slot, const std::string& path);
  // The world matrix of a connection of gimmick `slot` with the gimmick's
  // current bone matrices; none when its bone or connect point is missing.
  std::optional<glm::mat4> ConnectionMatrix(Game& game, std::size_t slot, const PartConnection& connection) const;
  bool TestEffectSpawned() const { return testEffectSpawned; }
  std::uint64_t LastStatsTick() const { return lastStatsTick; }
  const std::vector<std::string>& PreloadList() const { return preloadList; }
  std::uint64_t PrepareCount() const { return prepareCount; }
  // The texture names the last preload collected, in the order collected.
  const std::vector<std::string>& PreloadedTextures() const { return textureNames; }
  // The effect lights of the last prepared view.
  const std::vector<vfx::LightOut>& FrameLights() const { return frameLights; }

  vfx::EffectRuntime runtime;
  // Read from the environment at construction; tests set their own.
  VfxPrepareSwitches prepareSwitches = VfxPrepareSwitches::FromEnvironment();

 private:
  void PrepareList(Game& game, const Camera& camera, float aspect, SceneLighting& lighting, VfxPass& pass,
                   float blend);
  void PreloadTextures(VfxPass& pass);
  void WriteFrameStatistics() const;
  void UpdateSystems(Game& game, float dt);
  void InstallCallbacks(Game& game);
  void SyncStages(Game& game);
  void SyncDemoEffects(Game& game);
  void SyncGimmickEffects(Game& game);
  void SyncGimmickSlot(Game& game, std::size_t slot);
  void StopPartSound(Game& game, GimmickPartEffect& part) const;
  void SpawnTestEffect(Game& game);
  glm::vec3 ComputeWind(Game& game) const;
  void WriteStatistics(Game& game);

  std::unordered_map<std::uint32_t, StageEffects> stages;
  std::array<GimmickEffects, 5> gimmicks{};
  std::set<vfx::InstanceKey> demoKeys;
  std::map<vfx::InstanceKey, std::string> demoOwners;
  std::vector<std::string> preloadList;
  bool callbacksInstalled = false;
  bool testEffectSpawned = false;
  std::string testEffect;
  std::uint64_t lastStatsTick = 0;
  vfx::RenderList renderList;
  // Scratch of one prepared view, capacity kept.
  std::vector<vfx::LightOut> frameLights;
  std::vector<std::string> textureNames;
  double preloadMs = 0.0;
  double buildMs = 0.0;
  std::uint64_t prepareCount = 0;
  std::uint64_t tickCount = 0;
  std::uint64_t renderedFrames = 0;
  double tickSeconds = 0.0;
  double prepareSeconds = 0.0;
};

}  // namespace hv::game
