// The effect runtime: loads effect definitions by name through a file-reader
// callback and caches them with the model meshes they use, places effect
// instances under keys with deterministic seeds, and once per game tick
// advances each instance's time and loops, ages and drops particles, emits
// new ones from the instance's own random streams and sweeps stopped
// instances once they are empty.
//
// Failures: a missing effect file is logged once per name and not cached (a
// later load asks again); an unreadable one is logged and cached as null; a
// missing model is logged and cached as null. Operations on a key without an
// instance do nothing and answer false or 0. Nothing throws.
//
// Definitions come from outside files: every index taken from one (emit
// entries and their children, value programs and their inputs, value slots)
// is checked where it is used, and chains of entries or programs are followed
// to a fixed depth only.
//
// Threads: main thread only; callbacks are called synchronously.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "formats/effect/effect_def.h"
#include "formats/effect/lens_flare.h"
#include "render/effects/effect_instance.h"
#include "render/effects/effect_lights.h"
#include "render/effects/render_list.h"

namespace hv::vfx {

struct ValueContext;

// Most particles an emitter holds when its shape sets no lower cap.
inline constexpr std::uint32_t kMaxParticlesPerEmitter = 4096;

// True when the view moved more than 3 units or turned by about 45 degrees
// or more (forward vectors' dot product below 0.7071) since `previous`.
bool IsCameraCut(const EffectView& previous, const EffectView& current);

// HV_VFX_TRACE_LOG is set (with any value); read once.
bool TraceLogEnabled();

// floor(clamp(x, 0, 1) x 255) / 255.
float QuantizeUnorm8(float x);

// Per component: ((int32 of x x 255, truncated) AND 0xFF) / 255, so values
// past 0..1 wrap (1.5 gives 126/255); 0 when |x x 255| is 2e9 or more (or NaN).
glm::vec4 WrapUnorm8(const glm::vec4& x);

// Rz(z) Ry(y) Rx(x), radians.
glm::mat4 EulerMatrixZYX(const glm::vec3& angles);

// The rotation about axis 1 (X), 2 (Y) or 3 (Z) that turns a plane's local
// +Z (axes 1, 2) or -Y (axis 3) toward `toCamera` within the plane of the
// rotation; the identity for any other axis.
glm::mat3 AxisFacingMatrix(std::int32_t axis, const glm::vec3& toCamera);

class EffectRuntime {
 public:
  using FileReader = std::function<std::optional<std::vector<unsigned char>>(const std::string&)>;
  using ModelLookup = std::function<std::shared_ptr<const ModelMesh>(std::uint64_t)>;
  using LightBlockQuery = std::function<LightBlock(const glm::vec3& centre, const glm::vec3& halfExtent)>;
  using LightsHook = std::function<void(const std::vector<LightOut>&)>;
  using TextureCallback = std::function<void(const std::string&)>;
  // Texture slot of a file name (empty lookup: slot 0); reflection cube of a
  // name (kNoTexture when unknown).
  using TextureLookup = std::function<std::uint32_t(const std::string&)>;
  using CubeLookup = std::function<std::uint32_t(const std::string&)>;
  using LightingSampler = std::function<LightingSample(const glm::vec3& position, bool ambient)>;

  EffectRuntime();
  ~EffectRuntime();
  EffectRuntime(const EffectRuntime&) = delete;
  EffectRuntime& operator=(const EffectRuntime&) = delete;

  // The definition of `name` (a path the file reader understands), loaded
  // on first use; null when missing or unreadable. Names are compared byte
  // for byte.
  std::shared_ptr<const EffectDef> LoadEffect(const std::string& name);

  // Places a new instance of `name` under `key`, replacing any instance
  // there (with its particles). The low 32 bits of `seedOption` are the seed
  // when its bit 32 is set; otherwise the creation counter is. False when the
  // effect does not load (counter unchanged) or has neither shapes nor lens
  // flares (counter advanced).
  bool CreateInstance(const InstanceKey& key, const std::string& name, const glm::mat4& transform,
                      std::uint64_t seedOption);

  void SetInstanceTransform(const InstanceKey& key, const glm::mat4& transform);
  // previous transform = transform, for every instance; before each tick.
  void KeepPreviousTransforms();
  void SetInstanceInput(const InstanceKey& key, std::uint32_t id, const glm::vec4& value);
  void SetInstanceParameter(const InstanceKey& key, std::int32_t id, const glm::vec4& value);

  // True while the instance emits, or while a finished one still has particles.
  bool IsInstanceActive(const InstanceKey& key) const;
  bool IsInstanceStopped(const InstanceKey& key) const;
  // Ends emission and lens flares; endless particles go at once, the others
  // live out their life, and the sweep of a later tick removes the instance.
  void StopInstance(const InstanceKey& key);
  std::size_t RemoveInstance(const InstanceKey& key);
  void RemoveOwner(std::uint64_t owner);
  void RemoveAllInstances();
  // Removes every stopped instance without particles; Update calls it first.
  void SweepFinishedInstances();

  // One game tick of `dt` seconds seen from `view`, also of the lens-flare
  // states of every instance (stopped ones too).
  void Update(float dt, const EffectView& view);

  // The lens flare "/Assets/qorv/effect/vfx_data/lensflare/" + name +
  // ".vfxlf", loaded on first use; null when missing, without shapes or
  // without a file reader. Failures warn once: the name stays null until
  // ClearCaches. The pointer lives as long as the cache holds it.
  const LensFlareData* LoadLensFlare(const std::string& name);

  // Sends the texture names of `name`'s shapes and of its lens flares'
  // shapes to `textures`, and the cube maps of its liquid shapes to
  // `cubeMaps`. Nothing when it does not load.
  void PreloadTextures(const std::string& name, const TextureCallback& textures, const TextureCallback& cubeMaps);

  // The draw-time value of value program `node` for the particle (or shape
  // node) of `ctx` (value_graph.h); (0, 0, 0, 0) for a negative or unknown
  // index or an unsupported kind. Each program is computed once per call,
  // however many inputs name it. Allocates nothing for the definitions the
  // runtime loaded itself.
  void EvaluateValue(glm::vec4& out, const ValueContext& ctx, std::int32_t node) const;
  // The value of `shape`'s program slot `slot` (0..5) for `ctx`; `fallback`
  // when the slot has no program.
  glm::vec4 EvaluatePort(const ValueContext& ctx, const ShapeDef& shape, std::size_t slot,
                         const glm::vec4& fallback) const;

  // One view: the lights of every light shape (owner and id set, handed to
  // the lights hook once), then the quads and groups of the other shapes, of
  // every instance whose definition name holds the name filter, in key
  // order, and the lens flares of the instances not stopped. Appends to
  // `list` and `lights`; the caller clears them. `blend` places each
  // instance between its last two ticks.
  void PrepareInstances(const EffectView& view, const TextureLookup& textures, const CubeLookup& cubes,
                        const LightingSampler& sampler, RenderList& list, std::vector<LightOut>& lights,
                        float blend);

  // One shape node of `inst` placed at `blended`: a light per particle of a
  // light shape, else a quad per particle (a triangle per model triangle)
  // and one group, also with no quads. Nothing for an empty emitter, a model
  // that is missing or has no indices, or an opaque or HNM-liquid node
  // whose texture is still the clear stand-in (slot 6).
  void PrepareNode(const EffectInstance& inst, const glm::mat4& blended, const ShapeDef& shape,
                   const EmitterState& emitter, const EffectView& view, const TextureLookup& textures,
                   const CubeLookup& cubes, const LightingSampler& sampler, RenderList& list,
                   std::vector<LightOut>& lights);

  // The lighting query over the box of the corners of scratch quads
  // [first, end); needs lightBlockQuery.
  LightBlock RequestLightBlock(std::uint64_t first, std::uint64_t end) const;

  std::uint64_t ParticleCount() const;
  // Particles summed per definition name, most first.
  std::vector<std::pair<std::string, std::uint64_t>> ParticleCountsByEffect() const;
  // Empties the effect, lens-flare and model caches; instances keep their
  // definitions, and the missing-effects set stays.
  void ClearCaches();

  // Read access for the view preparation and for tests.
  const EffectInstance* FindInstance(const InstanceKey& key) const;
  const std::map<InstanceKey, EffectInstance>& Instances() const { return instances_; }
  const std::unordered_map<std::uint64_t, std::shared_ptr<const ModelMesh>>& ModelCache() const { return models_; }
  std::uint32_t CreationCounter() const { return creationCounter_; }

  // The members below are declared in the order they are built (and torn
  // down in reverse): the scene's settings and callbacks are public, the
  // caches and the instance table private.

  // Written by the scene each frame: a survival night runs, and its smoke scale.
  bool survival = false;
  float smokeScale = 1.0f;
  // The definition whose lens flares are being evaluated.
  const EffectDef* currentDef = nullptr;
  FileReader fileReader;
  ModelLookup modelLookup;

 private:
  EffectInstance* Find(const InstanceKey& key);
  // `bank` 0 evaluates in the view of `ctx`, 1 in the particle's spawn camera
  // frame (the only other view an input is ever evaluated in).
  void EvaluateValueAt(glm::vec4& out, const ValueContext& ctx, std::int32_t node, std::size_t depth,
                       std::size_t bank) const;
  void EvaluateProgram(glm::vec4& out, const ValueContext& ctx, const VectorProgram& p, std::size_t depth,
                       std::size_t bank) const;
  [[gnu::noinline]] void EvaluateViewValue(glm::vec4& out, const ValueContext& ctx, const VectorProgram& p,
                                           std::size_t depth, std::size_t bank) const;
  // Starts one draw-time evaluation over `programs` programs: forgets every
  // value computed before.
  void BeginEvaluation(std::size_t programs) const;
  // Room for the values of a definition of `programs` programs.
  void ReserveEvaluation(std::size_t programs) const;
  void SpawnParticles(EffectInstance& inst, std::size_t emitter, std::int64_t count, const EffectView& view);
  void PrepareLights(const EffectInstance& inst, const glm::mat4& blended, const ShapeDef& shape,
                     const EmitterState& em, const EffectView& view, const TextureLookup& textures,
                     std::vector<LightOut>& lights) const;
  void PrepareQuads(const EffectInstance& inst, const glm::mat4& blended, const ShapeDef& shape,
                    const EmitterState& em, const EffectView& view, const TextureLookup& textures,
                    const CubeLookup& cubes, const LightingSampler& sampler, RenderList& list);

  std::unordered_map<std::string, std::shared_ptr<const EffectDef>> effects_;  // null: unreadable
  std::unordered_map<std::uint64_t, std::shared_ptr<const ModelMesh>> models_;  // null: not found
  std::unordered_map<std::string, std::unique_ptr<LensFlareData>> lensFlares_;  // null: unusable
  std::set<std::string> missingEffects_;

  // The values computed in the running draw-time evaluation, two banks of a
  // slot per program: the walk is pure for one context, so a program that
  // several inputs name (a chain of nodes each taking both inputs from the
  // next) is computed once, not once per path to it.
  struct ComputedValue {
    glm::vec4 value{0.0f};
    std::uint32_t stamp = 0;  // the evaluation that computed it
  };
  mutable std::vector<ComputedValue> computed_;
  mutable std::uint32_t evaluationStamp_ = 0;

 public:
  // When not empty, the view preparation skips instances whose definition
  // name does not contain it.
  std::string nameFilter;

 private:
  std::map<InstanceKey, EffectInstance> instances_;
  std::uint32_t creationCounter_ = 0;
  EffectView previousView_;
  bool hasPreviousView_ = false;

 public:
  glm::vec3 wind{0.0f};  // written by the scene before each tick
  // The lights around a box, for lit quads; empty with the legacy lighting.
  LightBlockQuery lightBlockQuery;
  // Receives the lights of each view's light shapes.
  LightsHook lightsHook;

 private:
  // Visited marks of the spawn-time evaluation, one per value program.
  std::vector<std::uint8_t> visited_;
  // Scratch of the draw preparation, capacity kept from view to view: the
  // node's quads with their depths, its lit particles' clusters and the
  // (depth, index) keys the sort orders.
  std::vector<SortableQuad> scratchQuads_;
  std::vector<LightCluster> scratchClusters_;
  std::vector<std::pair<float, std::uint32_t>> sortKeys_;
};

}  // namespace hv::vfx
