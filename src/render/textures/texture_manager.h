// The texture manager: every texture the renderer, the UI and the game draw
// with, and the material table the shaders read.
//
// Textures are addressed by a u32 index into the texture table; the index is
// also the texture's slot in the texture set's image array, so shaders and
// material records use it as it is. Index 0 means "none" to every caller;
// indices 0 to 6 are the built-ins (0 "builtin:white", 6 "builtin:clear")
// made by Init, never freed.
//
// The texture set (set 0 of the scene, effects and UI layouts):
//   binding 0  sampled images, one per texture slot
//   binding 1  the material table: a storage buffer of 96-byte records
//   binding 2  combined image samplers of the registered reflection cubes
//   binding 3  the sampler of every texture slot (linear, repeat)
// The two arrays hold 8192 and 64 entries where the device's per-stage
// limits allow; otherwise they are sized from what the frame set leaves of
// those limits (the texture slots from the sampled images alone, so a
// device with few samplers still holds many textures), and a texture past
// the smaller table is refused like one past a full table. Every element is written (the white
// or a cube placeholder in unused slots). Descriptor changes are collected
// and written by FlushMaterialTable, before the frame records: without
// descriptor indexing only after the GPU has gone idle, so a set that a
// submitted frame reads is never written. With descriptor indexing a new
// texture's slot is written when it is made, so a texture made while a
// frame records (the UI's fonts, built on first use) draws in that frame.
//
// Decode-ahead: DecodeAhead reads and decodes textures on the worker pool;
// FinishDecoded uploads the finished ones in queue order, and a Load of a
// texture whose decode is queued or running takes that decode (running it
// itself when no worker has begun it), so a texture is decoded once.
//
// Video memory: a texture whose image cannot be made is retried without its
// largest levels while its top level is larger than 512 texels; when nothing
// fits it is not loaded ("texture: {} not loaded: out of video memory").
//
// Threads: main thread only; the decode jobs run on the worker pool and
// touch only their own state and the texture source they were given, which
// must outlive them (Release and the destructor wait for running jobs).
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <glm/vec4.hpp>

#include "formats/texture/ftex.h"
#include "gpu/types.h"
#include "vfs/asset_overrides.h"

namespace hv {

namespace gpu {
class Device;
}

// One material as the shaders read it: 96 bytes. Records built in code leave
// every field their user does not name at zero.
struct MaterialRecord {
  std::uint32_t baseTexture = 0;      // 0 = none
  std::uint32_t normalTexture = 0;    // 1 = the flat default normal
  std::uint32_t specularTexture = 0;  // the "_srm" texture
  std::uint32_t flags = 0;            // see the kMaterial* bits
  std::uint32_t texture4 = 0;
  std::uint32_t texture5 = 0;
  std::uint32_t shadingKind = 0;  // 0 lit, 1 self-lit
  std::uint32_t texture7 = 0;
  glm::vec4 color{0.0f};   // base or self-lit colour
  float flag0Unit = 0.0f;  // 1.0 together with flag bit 0
  float selfIntensity = 0.0f;
  float incidenceRoughness = 0.0f;
  float selfExtra = 0.0f;
  glm::vec4 parameterIndices{0.0f};  // material-parameter indices / 255
  glm::vec4 extra{0.0f};
};
static_assert(sizeof(MaterialRecord) == 96, "the shaders read 96-byte material records");

inline constexpr std::uint32_t kMaterialNormalTexture = 0x02;
inline constexpr std::uint32_t kMaterialIncidenceColor = 0x08;
inline constexpr std::uint32_t kMaterialTemporaryBaseColor = 0x80;

// One mip level handed to Create: its extent and its bytes, all layers of
// the level back to back.
struct TextureLevel {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  const void* data = nullptr;
  std::uint64_t size = 0;
};

class TextureManager {
 public:
  static constexpr std::uint32_t kMaxTextures = 8192;
  // The slots the shaders' constant-index switch reaches (HV_SLOT_MAX of
  // texture_slots.glsl): the most textures a device without descriptor
  // indexing holds.
  static constexpr std::uint32_t kSlotSwitchTextures = 128;
  static constexpr std::uint32_t kMaxCubes = 64;
  static constexpr std::uint32_t kMaxMaterials = 16384;
  static constexpr std::uint32_t kBuiltinCount = 7;
  static constexpr std::uint32_t kWhite = 0;
  static constexpr std::uint32_t kFlatNormal = 1;
  static constexpr std::uint32_t kClear = 6;
  // A texture larger than this on either side may lose its largest levels
  // when video memory is short; one of this size or less never does.
  static constexpr std::uint32_t kSmallestCut = 512;

  // An empty manager: no tables, no device.
  TextureManager();
  ~TextureManager();
  TextureManager(const TextureManager&) = delete;
  TextureManager& operator=(const TextureManager&) = delete;

  // Creates the samplers, the texture set layout, the set, the material
  // buffer and the built-in textures on the device. False after "textures:
  // texture set layout failed" or "textures: texture set failed"; the manager
  // is empty again then.
  bool Init(gpu::Device* device);
  // Releases every GPU object (waiting for running decodes first); the
  // manager is empty and may be started again.
  void Release();
  gpu::Device* device() const { return device_; }

  // The mods' replacement files that Load asks for "<name>.png" images and
  // that ftex reads consult; null for none.
  void SetOverrides(std::shared_ptr<const AssetOverrides> overrides) { overrides_ = std::move(overrides); }

  // Rebuilds the samplers with anisotropic filtering at `level` (below 2:
  // off; clamped to the device's maximum) and logs "textures: anisotropic
  // filtering {}".
  void SetAnisotropy(int level);
  int Anisotropy() const { return anisotropy_; }

  // --- textures ---

  // The texture named `name` (any path of it; the extension is dropped): the
  // loaded one, else a mod's "<name>.png", a finished decode-ahead, or the
  // ftex read from `archive` now. Mode 0 is the ordinary load; mode 1 loads
  // the same file without sRGB decoding, kept under its own key. A six-layer
  // texture is registered as a reflection cube while there is room. `found`
  // is 1 exactly when the result is not 0.
  std::uint32_t Load(const TextureSource& archive, std::string_view name, std::uint8_t& found, int mode = 0);
  // The texture loaded under `name` (marking it used); 0 when none.
  std::uint32_t Find(std::string_view name);
  // The reflection-cube slot of a texture, -1 when it has none.
  std::int32_t FindById(std::uint32_t index) const;
  // Uploads the levels (largest first) as a texture named `name`. A held name
  // returns its index and uploads nothing. 0 for no levels, an unknown
  // format, no level holding all its bytes, a full table, or when video
  // memory runs out. Levels are checked against their extent and format
  // before anything is copied; the chain starts at the first level holding
  // all its bytes. The level bytes are read only during the call. `flag` is
  // taken as the callers pass it and changes nothing here.
  std::uint32_t Create(std::string_view name, gpu::Format format, std::span<const TextureLevel> levels,
                       std::uint32_t layerCount = 1, bool flag = false);
  // Reads an image file (PNG) from disk and creates its texture with a full
  // mip chain under `name`; 0 when the file cannot be read or decoded.
  std::uint32_t LoadImageFile(const std::string& path, std::string_view name);
  // Adds one reference (ignored out of range); returns the index.
  std::uint32_t AddRef(std::uint32_t index);
  // Drops one reference (nothing out of range or at 0). When the count
  // reaches 0 and the texture is releasable and above index 5, it is freed
  // and the remap of its slot removed; its image is destroyed once the GPU
  // is idle (FlushMaterialTable or DestroyRetired). Returns the bytes freed,
  // 0 when nothing was.
  std::uint64_t Release(std::uint32_t index);
  // Textures created while this count is above 0 are releasable.
  int releasableCreations = 0;
  // Makes material records that name `from` use `to` from the next flush on;
  // `from` == `to` removes the remap of `from`.
  void Remap(std::uint32_t from, std::uint32_t to);
  // Names (without extension) of every texture loaded from game or mod
  // files; the built-ins are not listed.
  std::set<std::string> LoadedTextureNames() const;
  // Destroys the images of freed textures and writes the pending descriptor
  // changes. The caller has waited for the GPU to be idle.
  void DestroyRetired();

  // --- decode-ahead ---

  // Starts background decodes of the paths that are neither loaded nor being
  // decoded; nothing while mods are loaded.
  void DecodeAhead(const TextureSource& archive, const std::vector<std::string>& paths);
  // True while a decode of the path is queued or running.
  bool IsDecoding(std::string_view path) const;
  // Uploads up to `count` textures whose decode has finished, in queue
  // order; returns how many were taken.
  int FinishDecoded(const TextureSource& archive, int count);
  // Enters a texture decoded elsewhere as a finished decode. False while mods
  // are loaded, for an empty name, or when the texture is loaded or decoding.
  bool AddDecodedTexture(std::string_view path, std::shared_ptr<FtexTexture> texture);
  // Drops these names from the decode-ahead table and the queue.
  void ForgetDecodedTextures(const std::vector<std::string>& paths);

  // --- materials ---

  // Appends a record; its index, consecutive from call to call. When the
  // table is full: 0 (the default material) and a warning once per process.
  std::uint32_t AddMaterial(const MaterialRecord& record);
  // Overwrites a record; an index at or past the end is ignored.
  void SetMaterial(std::uint32_t index, const MaterialRecord& record);
  const std::vector<MaterialRecord>& Materials() const { return materials_; }
  // When the table changed since the last flush: writes every record into
  // the GPU table with remapped texture slots. Also writes the texture set's
  // pending descriptor changes. Once per frame, before recording.
  void FlushMaterialTable();

  // --- what the set, the shaders and the logs read ---
  std::uint64_t SetLayout() const { return setLayout_; }
  std::uint64_t Set() const { return set_; }
  std::uint32_t TextureCapacity() const { return textureCapacity_; }  // binding 0's size
  std::uint32_t CubeCapacity() const { return cubeCapacity_; }        // binding 2's size
  std::uint32_t TexturesInUse() const;
  std::uint32_t MaterialsInUse() const { return static_cast<std::uint32_t>(materials_.size()); }
  double readMilliseconds = 0.0;    // accumulated ftex reading and decoding
  double uploadMilliseconds = 0.0;  // accumulated uploads
  // The texture's image (empty record when the slot holds none).
  const gpu::ImageResource* Image(std::uint32_t index) const;
  // The GPU material table (host-visible storage buffer).
  const gpu::BufferResource& MaterialBuffer() const { return materialBuffer_; }

 private:
  struct Texture {
    std::string name;
    gpu::ImageResource image;
    std::uint64_t bytes = 0;
    std::int32_t refs = 0;
    std::int32_t cube = -1;
    bool releasable = false;
    bool live = false;
  };
  struct DecodeJob;

  bool CreateSetObjects();
  bool CreateSamplers();
  void DestroySamplers();
  void CreateBuiltins();
  std::uint32_t FreeSlot();
  bool UploadLevels(std::string_view name, gpu::Format format, std::span<const TextureLevel> levels,
                    std::uint32_t layerCount, gpu::ImageResource& image, std::uint64_t& bytes);
  std::uint32_t CreateFromFtex(const std::string& key, const FtexTexture& texture, int mode);
  std::uint32_t LoadOverridePng(const std::string& key, std::string_view name, int mode);
  void ApplyDescriptorWrites();
  // Writes the descriptor of a slot made while a frame may be recording,
  // when the device takes updates after bind and no freed image waits for
  // the GPU; false when the slot must wait for the next flush.
  bool WriteNewSlot(std::uint32_t index);
  void CancelDecodes();
  bool ModsLoaded() const;

  gpu::Device* device_ = nullptr;
  std::shared_ptr<const AssetOverrides> overrides_;
  int anisotropy_ = 0;
  std::uint64_t sampler_ = 0;
  std::uint64_t cubeSampler_ = 0;
  std::uint64_t setLayout_ = 0;
  std::uint64_t pool_ = 0;
  std::uint64_t set_ = 0;
  gpu::BufferResource materialBuffer_;
  gpu::ImageResource cubePlaceholder_;
  std::uint32_t textureCapacity_ = 0;
  std::uint32_t cubeCapacity_ = 0;

  std::vector<Texture> textures_;
  std::vector<std::uint32_t> cubes_;  // texture index per cube slot
  std::vector<MaterialRecord> materials_;
  std::vector<MaterialRecord> flushScratch_;
  bool materialsChanged_ = false;

  // Names to indices and decodes by name; remaps as a table by texture
  // index (its own index where there is none), so that a flush reads one
  // entry per slot.
  std::unordered_map<std::string, std::uint32_t> byName_;
  std::vector<std::uint32_t> remapTo_;
  std::uint32_t remapCount_ = 0;
  std::unordered_map<std::string, std::shared_ptr<DecodeJob>> decodes_;
  std::vector<std::string> decodeQueue_;  // names in request order
  std::vector<std::uint32_t> pendingSlots_;
  bool rewriteAll_ = false;
  std::vector<gpu::ImageResource> retired_;
};

}  // namespace hv
