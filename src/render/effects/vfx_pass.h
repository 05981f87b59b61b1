// The effects render pass: draws the frame's effect quads (vfx::RenderList)
// into the scene renderer's open passes with one shader pair and no vertex
// buffers. "vfx_particle.vert" reads the 304-byte quads from a storage
// buffer (group `firstQuad` in the push block, six vertices per quad);
// "vfx_particle.frag" writes premultiplied colour.
//
// GPU interface (binding):
//   set 0   the texture manager's texture set
//   set 1   binding 0 storage buffer (vertex): the view's quads, whole
//           binding 1 combined image sampler (fragment): depth, nearest
//           binding 2 combined image sampler (fragment): scene copy or the
//                     filter's colour image, linear repeat, shader read-only
//           binding 3 uniform buffer (fragment): 144 bytes
//   push    112 bytes, vertex and fragment (MakeVfxPushBlock)
// Blend modes: 0 premultiplied alpha, 1 additive, 2 subtractive, 3 multiply,
// 4 minimum, 5 opaque.
//
// Frame slots and views: the context's frame slot (bit 0) picks one of two
// slots. Each slot keeps a ring of view records, each with its own quad
// buffer, 768-byte uniform buffer (blocks at 0, 256 and 512) and four sets
// (0 world, 1 filter, 2 effects target, 3 liquid depth). Every list handed
// over by SetList that a slot records in one frame (the renderer's frame
// count) gets a record of its own, so a second eye or a mirror view never
// overwrites quads, uniform blocks or sets that earlier recorded work of the
// frame reads. The ring restarts when the slot's next frame begins: the
// renderer has then waited for the slot's previous frame. A quad buffer
// replaced by growth is kept until that point and then handed to the
// device's deferred retirement, whose fence follows every submission made
// before it.
//
// Threads: the main thread owns the pass (SetList, the record entry points,
// the texture lookups). GetPipeline is also called by the start-up warm-up's
// worker threads: `pipelineMutex_` guards the pipeline cache, a pipeline is
// created outside the lock and a racing duplicate is destroyed (the first
// stored stays).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "formats/texture/qar_texture_source.h"
#include "gpu/types.h"
#include "render/effects/render_list.h"

namespace hv {

class Renderer;
class TextureManager;
class Vfs;
struct SceneVfxContext;
struct SceneFilterContext;  // the scene renderer's (render/scene/view_pass.h)

namespace gpu {
class CommandList;
class Device;
}  // namespace gpu

namespace vk {
class PipelineWarmup;
}

inline constexpr std::uint32_t kVfxQuadBytes = 304;
inline constexpr std::uint32_t kVfxPushBytes = 112;
inline constexpr std::uint32_t kVfxUniformBytes = 768;
inline constexpr std::uint32_t kVfxUniformBlockBytes = 144;
inline constexpr std::uint32_t kVfxDefaultInitialQuads = 4096;

// HV_VFX_INITIAL_QUADS as the pass reads it: the leading decimal integer
// (C atoi rules) when above 0, else 4096; null is unset.
std::uint32_t VfxInitialQuadsFrom(const char* value);

// The 112-byte push block.
struct VfxPushValues {
  const float* viewProjection = nullptr;  // 16 floats, column-major; null: identity
  float cameraPosition[3] = {0.0f, 0.0f, 0.0f};
  float liquidScale = 0.0f;
  float exposure = 1.0f;
  float nearPlane = 0.0f;
  std::uint32_t width = 0;  // a side of 0 counts as 1
  std::uint32_t height = 0;
  std::uint32_t firstQuad = 0;
  std::uint32_t variant = 0;  // 0 world and liquid depth, 1 flares and screen, 2 effects target
  std::uint32_t blendMode = 0;
  std::uint32_t debug = 0;
};
std::array<std::uint8_t, kVfxPushBytes> MakeVfxPushBlock(const VfxPushValues& values);

// The 144-byte uniform block of a world view: the context's atmosphere
// bytes, then its atmosphere flag and its renderer flag as two words, then
// zeros.
std::array<std::uint8_t, kVfxUniformBlockBytes> MakeVfxUniformBlock(const SceneVfxContext& context);

class VfxPass {
 public:
  struct PipelineKey {
    std::uint32_t colourFormat = 0;  // gpu::Format; 0: no colour attachment
    std::uint32_t depthFormat = 0;   // 0: no depth attachment
    std::uint8_t blendMode = 0;      // 0..5
    std::uint8_t depthTest = 0;
    std::uint8_t cullFace = 0;
    std::uint8_t dualTarget = 0;  // two colour attachments, alpha written
    std::uint8_t depthWrite = 0;
    friend bool operator==(const PipelineKey&, const PipelineKey&) = default;
  };

  // The most views one slot records in a frame before its ring wraps (only
  // when frames are not counted, as with a device of someone else's).
  static constexpr std::size_t kMaxViewsPerSlot = 8;

  VfxPass() = default;
  ~VfxPass();
  VfxPass(const VfxPass&) = delete;
  VfxPass& operator=(const VfxPass&) = delete;

  // Creates the set layout, the pool, the pipeline layout, both samplers,
  // loads the two shaders and makes the first view record of both slots.
  // False after "vfx: set layout failed", "vfx: descriptor pool failed",
  // "vfx: pipeline layout failed" or "vfx: descriptor sets failed", or
  // silently when a sampler, a shader or a buffer cannot be made; what was
  // made stays until Release.
  bool Init(Renderer* renderer, TextureManager* textures, Vfs* vfs);
  // Destroys everything Init and the frames made; nothing without a device.
  void Release();
  gpu::Device* device() const { return device_; }
  // The renderer Init was given (null before Init): the effects read its
  // pipeline kind, brightness switch and output mode.
  Renderer* renderer() const { return renderer_; }

  // Texture-manager index of an effect texture: 0 for an empty name; 6 (the
  // clear texture, not cached) while it still decodes; else loaded and
  // cached, also when missing (0, "vfx: texture {} not found"). The pass
  // holds a reference on each texture it caches, so a model that loaded the
  // same texture first cannot free the slot under the effect's cached index.
  std::uint32_t TextureId(const std::string& name);
  // Reflection-cube index of a texture, -1 when there is none (cached,
  // "vfx: reflection cube {} not found" / "... is not a cube map").
  std::int32_t ReflectionCube(const std::string& name);
  // Starts background decodes of the names not resolved yet.
  void PrefetchTextures(const std::vector<std::string>& names);
  // Takes the view's list by swapping; the caller's list comes back empty
  // with the previous list's storage. Finishes at most 4 decoded textures
  // first and sorts the groups into drawing order.
  void SetList(vfx::RenderList& list);
  // The current list (the list hook) and the drawing order of its groups.
  const vfx::RenderList& List() const { return list_; }
  const std::vector<std::uint32_t>& Order() const { return order_; }
  std::uint64_t ListSerial() const { return listSerial_; }
  // The group query: false for an empty group list; bit 0 asks for lens
  // flares (space 1), bit 1 for screen groups (space 2).
  bool HasGroups(unsigned spaces) const;

  // Queues the creation of the 42 pipelines the pass can use, in
  // WarmupKeys order; nothing without a device or the shaders.
  void AddPipelineWarmup(vk::PipelineWarmup& warmup, gpu::Format sceneColour, gpu::Format depth,
                         gpu::Format filterColour);
  static std::vector<PipelineKey> WarmupKeys(gpu::Format sceneColour, gpu::Format depth, gpu::Format filterColour);
  // The cached pipeline of the key, made on first use (null when it failed;
  // a failure is cached and never retried). Any thread.
  std::uint64_t GetPipeline(const PipelineKey& key);
  // The description GetPipeline creates for a key (without the pass's
  // layout and texture-slot constants).
  static gpu::GraphicsPipelineDesc PipelineDesc(const PipelineKey& key);

  // The world hook: world groups (space 0) into the scene renderer's open
  // pass; phase 1 skips the groups the effects target draws, phase 2 draws
  // only those.
  void RecordWorld(const SceneVfxContext& context);
  // The liquid hook: the depth of opaque liquid groups, without colour.
  void RecordLiquidDepth(const SceneVfxContext& context);
  // The filter hook: lens flares (phase bit 0), then screen groups (bit 1).
  void RecordFilter(const SceneFilterContext& context);

  // What the tests read of a slot: its view records.
  struct ViewRecord;
  std::size_t ViewCount(std::uint32_t slot) const { return slots_[slot & 1u].views.size(); }
  const gpu::BufferResource& QuadBuffer(std::uint32_t slot, std::size_t view) const {
    return slots_[slot & 1u].views[view].quadBuffer;
  }
  const gpu::BufferResource& UniformBuffer(std::uint32_t slot, std::size_t view) const {
    return slots_[slot & 1u].views[view].uniformBuffer;
  }
  std::uint64_t Set(std::uint32_t slot, std::size_t view, std::uint32_t index) const {
    return slots_[slot & 1u].views[view].sets[index];
  }

  // Per set of a view record: what its binding 1 and 2 last held, and the
  // device's destroyed-image count then.
  struct SetCache {
    bool valid = false;
    std::uint64_t view1 = 0;
    std::uint64_t view2 = 0;
    std::uint64_t imageGeneration = 0;
  };
  struct ViewRecord {
    gpu::BufferResource quadBuffer;     // storage, host visible, capacity x 304 bytes
    gpu::BufferResource uniformBuffer;  // 768 bytes, host visible
    std::array<std::uint64_t, 4> sets{};
    std::array<SetCache, 4> cache{};
    std::uint64_t uploadedSerial = 0;  // the list whose quads the buffer holds (0: none)
    std::array<bool, 4> bound{};       // the set is bound by recorded work of this frame
    std::uint32_t slot = 0;
  };

 private:
  struct FrameSlot {
    std::vector<ViewRecord> views;
    std::size_t used = 0;                       // records taken in the current frame
    std::size_t current = 0;                    // the record of the current list
    std::uint64_t currentSerial = 0;            // the list `current` was taken for
    std::uint64_t frame = ~std::uint64_t{0};    // the renderer's frame count when last used
    std::vector<gpu::BufferResource> retired;   // replaced quad buffers, read by earlier work
  };
  struct PipelineEntry {
    PipelineKey key;
    std::uint64_t pipeline = 0;
  };

  bool AddViewRecord(FrameSlot& slot, std::uint32_t slotIndex);
  // The record's 768-byte uniform buffer, made zeroed when it has none.
  bool EnsureUniforms(ViewRecord& view);
  // The slot's record for the current list, with the quads uploaded; null
  // when none can be had (the entry point draws nothing).
  // `fresh` takes a new record even when the list has one.
  ViewRecord* PrepareView(std::uint32_t slotIndex, bool fresh);
  // The record an entry point draws with through `set`.
  ViewRecord* AcquireView(std::uint32_t slotIndex, std::uint32_t set, std::uint64_t view1, std::uint64_t view2,
                          bool writesUniforms);
  bool SetStale(const ViewRecord& view, std::uint32_t set, std::uint64_t view1, std::uint64_t view2) const;
  bool UploadQuads(ViewRecord& view, std::uint32_t slotIndex, FrameSlot& slot);
  void WriteSetIfChanged(ViewRecord& view, std::uint32_t set, std::uint64_t view1, std::uint32_t layout1,
                         std::uint64_t view2, std::uint32_t uniformOffset);
  struct Batches {
    gpu::CommandList* commands = nullptr;
    std::uint64_t set = 0;
    std::uint8_t space = 0;
    std::uint32_t colourFormat = 0;
    std::uint32_t depthFormat = 0;
    std::uint8_t depthTest = 0;
    std::uint32_t variant = 0;
    const float* viewProjection = nullptr;
    float cameraPosition[3] = {0.0f, 0.0f, 0.0f};
    float exposure = 1.0f;
    float nearPlane = 0.0f;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const std::function<void()>* copy = nullptr;  // null: no scene copies
    std::uint32_t mode = 0;
    std::uint8_t* drawn = nullptr;
  };
  int RecordBatches(const Batches& b);
  std::uint64_t CreatePipeline(const PipelineKey& key);
  void RetireBuffers(FrameSlot& slot);
  std::uint64_t TextureSet() const;

  Renderer* renderer_ = nullptr;
  TextureManager* textures_ = nullptr;
  Vfs* vfs_ = nullptr;
  gpu::Device* device_ = nullptr;
  QarTextureSource source_{static_cast<const QarArchive*>(nullptr)};  // outlives the decodes it starts
  std::uint64_t setLayout_ = 0;
  std::uint64_t descriptorPool_ = 0;
  std::uint64_t pipelineLayout_ = 0;
  std::uint64_t depthSampler_ = 0;
  std::uint64_t sceneSampler_ = 0;
  bool shadersLoaded_ = false;
  bool ready_ = false;  // Init succeeded: the entry points draw (a failed Init binds no hooks)
  std::uint32_t textureSlots_ = 1;  // the texture set's array size, for the shaders
  bool constantIndexOnly_ = false;
  std::vector<PipelineEntry> pipelines_;
  std::mutex pipelineMutex_;
  std::array<FrameSlot, 2> slots_{};
  std::unordered_map<std::string, std::uint32_t> textureIds_;
  std::unordered_map<std::string, std::int32_t> cubeIds_;
  std::unordered_set<std::string> prefetched_;  // names handed to the decode-ahead
  std::vector<std::uint32_t> heldTextures_;     // one reference each, dropped with the pass
  vfx::RenderList list_;
  std::vector<std::uint32_t> order_;
  std::uint64_t listSerial_ = 0;
};

}  // namespace hv
