/*
 * Draws the effect quads of a view into the scene, a reduced effects target, a depth-only pass for
 * opaque liquids and the filter stage. SetList takes over a prepared list, sorts an index over its
 * groups and raises a serial number. Each Record call then acquires a view record from the current
 * frame slot, uploads the quads if that record lacks this serial, refreshes the descriptor set it
 * needs and draws group by group. Init must succeed before anything is recorded, and a set already
 * bound in a frame is replaced by one from another record when its contents would have to change.
 * Pipelines are made on demand or ahead by warm-up jobs and shared under a mutex.
 */
#include "render/effects/vfx_pass.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>

#include "core/log.h"
#include "gpu/allocation_scope.h"
#include "gpu/command_list.h"
#include "gpu/device.h"
#include "render/jobs/pipeline_warmup.h"
#include "render/output/renderer.h"
#include "render/scene/view_pass.h"
#include "render/textures/texture_manager.h"
#include "vfs/vfs.h"

namespace hv {
namespace {

// Vulkan values the pass hands through the device interface.
constexpr std::uint32_t kStorageBuffer = 7;
constexpr std::uint32_t kCombinedImageSampler = 1;
constexpr std::uint32_t kUniformBuffer = 6;
constexpr std::uint32_t kStageVertex = 0x1;
constexpr std::uint32_t kStageFragment = 0x10;
constexpr std::uint32_t kUsageUniform = 0x10;
constexpr std::uint32_t kUsageStorage = 0x20;
constexpr std::uint32_t kLayoutShaderRead = 5;
// The layout of a depth image that is sampled while it is also the read-only depth attachment.
constexpr std::uint32_t kLayoutDepthReadOnly = 1000241001;
constexpr std::uint32_t kFilterNearest = 0;
constexpr std::uint32_t kFilterLinear = 1;
constexpr std::uint32_t kAddressRepeat = 0;
constexpr std::uint32_t kAddressClampToEdge = 2;
// Depth is reversed: larger values are nearer, so a nearer or equal fragment passes.
constexpr std::uint32_t kCompareGreaterOrEqual = 6;
constexpr std::uint32_t kCullBack = 2;
constexpr std::uint32_t kBindGraphics = 0;
constexpr std::uint32_t kFactorZero = 0;
constexpr std::uint32_t kFactorOne = 1;
constexpr std::uint32_t kFactorDstColor = 4;
constexpr std::uint32_t kFactorOneMinusSrcAlpha = 7;
constexpr std::uint32_t kOpAdd = 0;
constexpr std::uint32_t kOpReverseSubtract = 2;
constexpr std::uint32_t kOpMin = 3;
constexpr std::uint32_t kWriteRgb = 0x7;
constexpr std::uint32_t kWriteRgba = 0xF;
// Constant ids of both shaders.
constexpr std::uint32_t kConstantSlotCount = 0;
constexpr std::uint32_t kConstantIndexOnly = 1;

// Offset of each set's block in the record's single uniform buffer; liquid depth shares the world
// block. Vulkan lets a device demand uniform offsets aligned to at most 256 bytes, so these steps
// suit every device.
constexpr std::uint32_t kUniformOffsets[4] = {0, 256, 512, 0};
constexpr std::uint32_t kSetsPerView = 4;
constexpr std::uint32_t kSetWorld = 0;
constexpr std::uint32_t kSetFilter = 1;
constexpr std::uint32_t kSetEffectsTarget = 2;
constexpr std::uint32_t kSetLiquidDepth = 3;

const std::string kShaderNames[2] = {"vfx_particle.vert", "vfx_particle.frag"};

std::uint32_t InitialQuads() {
  // The environment is read once, at the first call; later changes to it have no effect.
  static const std::uint32_t quads = VfxInitialQuadsFrom(std::getenv("HV_VFX_INITIAL_QUADS"));
  return quads;
}
bool LiquidScene() {
  // Only the variable's presence counts, so an empty value or "0" switches it on as well.
  static const bool on = std::getenv("HV_VFX_LIQUID_SCENE") != nullptr;
  return on;
}
bool VfxDebug() {
  static const bool on = std::getenv("HV_VFX_DEBUG") != nullptr;
  return on;
}

template <class T>
void Put(std::uint8_t* block, std::size_t offset, const T& value) {
  // Copies exactly the size of T, so the argument's type decides how many bytes of the block are
  // written.
  std::memcpy(block + offset, &value, sizeof value);
}

// Whether a group draws in the effects target rather than the main view:
// not a liquid that samples the scene, and a blend mode below multiply.
bool PlainGroup(const vfx::QuadGroup& g) {
  // Modes 3, 4 and 5 (multiply, minimum, opaque) need the real scene colour behind them, so they
  // stay in the main view, as does a liquid that samples the scene.
  const bool sceneLiquid = g.liquid == 1 && (g.liquidOpaque != 0 || LiquidScene());
  return !sceneLiquid && g.blendMode < 3;
}

bool OpaqueLiquid(const vfx::QuadGroup& g) {
  return g.space == vfx::kSpaceWorld && g.liquid == 1 && g.liquidOpaque == 1 && g.quadCount > 0;
}

// Where the frame's slot records stand; frames are the renderer's.
std::uint64_t FrameOf(const Renderer* renderer) { return renderer != nullptr ? renderer->frameCount : 0; }

}  // namespace

// Turns the text into a usable quad count: "12abc" gives 12, while null, empty text, "0", "-5" and
// numbers beyond int give the default.
std::uint32_t VfxInitialQuadsFrom(const char* value) {
  if (value == nullptr) return kVfxDefaultInitialQuads;
  // atoi: optional spaces and sign, then digits; anything else ends it.
  const char* p = value;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  std::uint64_t n = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    n = n * 10 + static_cast<std::uint64_t>(*p - '0');
    // Checked after each digit, so n is at most 0x7FFFFFFF before the next multiplication and
    // cannot overflow 64 bits.
    if (n > 0x7FFFFFFFu) return kVfxDefaultInitialQuads;  // beyond int: no sensible size
  }
  if (negative || n == 0) return kVfxDefaultInitialQuads;
  return static_cast<std::uint32_t>(n);
}

// Writes the push constants byte by byte at fixed offsets. These must match the block both shaders
// declare, so a field can only move together with the shaders.
std::array<std::uint8_t, kVfxPushBytes> MakeVfxPushBlock(const VfxPushValues& v) {
  std::array<std::uint8_t, kVfxPushBytes> block{};
  static constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Without a matrix the identity is used, which leaves corners that are already in device
  // coordinates where they are.
  std::memcpy(block.data(), v.viewProjection != nullptr ? v.viewProjection : kIdentity, 64);
  std::memcpy(block.data() + 64, v.cameraPosition, 12);
  Put(block.data(), 76, v.liquidScale);
  Put(block.data(), 80, v.exposure);
  Put(block.data(), 84, v.nearPlane);
  // The shaders get the size of one pixel, 1/1920 for a width of 1920. A zero size counts as 1 to
  // avoid dividing by zero.
  Put(block.data(), 88, 1.0f / static_cast<float>(v.width == 0 ? 1u : v.width));
  Put(block.data(), 92, 1.0f / static_cast<float>(v.height == 0 ? 1u : v.height));
  Put(block.data(), 96, v.firstQuad);
  Put(block.data(), 100, v.variant);
  Put(block.data(), 104, v.blendMode);
  Put(block.data(), 108, v.debug);
  return block;
}

std::array<std::uint8_t, kVfxUniformBlockBytes> MakeVfxUniformBlock(const SceneVfxContext& c) {
  std::array<std::uint8_t, kVfxUniformBlockBytes> block{};
  // The atmosphere data owns the bytes below 128, where the next field starts; bytes that nothing
  // fills stay zero.
  std::memcpy(block.data(), c.atmosphere.data(), c.atmosphere.size());
  Put(block.data(), 128, c.atmosphereValid);
  Put(block.data(), 132, static_cast<std::uint32_t>(c.enhancedHdr));
  return block;
}

VfxPass::~VfxPass() {
  Release();
  if (textures_ != nullptr) {
    // One release for each reference taken in TextureId and ReflectionCube. The list can hold the
    // same index more than once, because each entry stands for its own reference.
    for (const std::uint32_t index : heldTextures_) textures_->Release(index);
  }
  // Decodes this pass started read its texture source: none may outlive it.
  if (textures_ != nullptr && !prefetched_.empty()) {
    textures_->ForgetDecodedTextures(std::vector<std::string>(prefetched_.begin(), prefetched_.end()));
  }
}

// Creates the objects in dependency order. After a failure the pass stays not ready and the
// handles made so far remain in the members, where Release finds them.
bool VfxPass::Init(Renderer* renderer, TextureManager* textures, Vfs* vfs) {
  renderer_ = renderer;
  textures_ = textures;
  vfs_ = vfs;
  source_ = QarTextureSource(vfs != nullptr ? vfs->TextureArchive() : nullptr);
  device_ = renderer != nullptr ? renderer->device() : nullptr;
  if (device_ == nullptr) return false;

  gpu::SetLayoutDesc layout;
  // Binding 0 holds the quads for the vertex stage, 1 a depth image, 2 the scene colour and 3 the
  // uniform block. WriteSetIfChanged writes the same numbers and types.
  layout.bindings = {{0, kStorageBuffer, 1, kStageVertex, 0},
                     {1, kCombinedImageSampler, 1, kStageFragment, 0},
                     {2, kCombinedImageSampler, 1, kStageFragment, 0},
                     {3, kUniformBuffer, 1, kStageFragment, 0}};
  setLayout_ = device_->CreateSetLayout(layout);
  if (setLayout_ == 0) {
    LogError("vfx: set layout failed");
    return false;
  }
  // Room for a full ring of view records in both slots.
  constexpr std::uint32_t kViews = 2 * kMaxViewsPerSlot;
  gpu::DescriptorPoolDesc pool;
  // The counts follow the set layout: every set takes one storage buffer, two sampled images and
  // one uniform buffer.
  pool.sizes = {{kStorageBuffer, kViews * kSetsPerView},
                {kCombinedImageSampler, kViews * kSetsPerView * 2},
                {kUniformBuffer, kViews * kSetsPerView}};
  pool.maxSets = kViews * kSetsPerView;
  descriptorPool_ = device_->CreateDescriptorPool(pool);
  if (descriptorPool_ == 0) {
    LogError("vfx: descriptor pool failed");
    return false;
  }
  // Without a texture manager, or with one that has no layout yet, no pipeline layout is made and
  // Init fails below. Code after that point can therefore use textures_ without a test.
  const std::uint64_t textureLayout = textures_ != nullptr ? textures_->SetLayout() : 0;
  if (textureLayout != 0) {
    gpu::PipelineLayoutDesc pipelineLayout;
    // The order fixes the set numbers: the texture array is set 0 and the pass's own set is set 1,
    // as BindSets passes them.
    pipelineLayout.setLayouts = {textureLayout, setLayout_};
    pipelineLayout.pushConstantSize = kVfxPushBytes;
    pipelineLayout.pushConstantStages = kStageVertex | kStageFragment;
    pipelineLayout_ = device_->CreatePipelineLayout(pipelineLayout);
  }
  if (pipelineLayout_ == 0) {
    LogError("vfx: pipeline layout failed");
    return false;
  }
  gpu::SamplerDesc sampler;
  // Nearest, because a blend of two depths across an edge would be a depth where nothing stands.
  sampler.magFilter = sampler.minFilter = kFilterNearest;
  sampler.addressU = sampler.addressV = sampler.addressW = kAddressClampToEdge;
  depthSampler_ = device_->CreateSampler(sampler);
  sampler.magFilter = sampler.minFilter = kFilterLinear;
  sampler.addressU = sampler.addressV = sampler.addressW = kAddressRepeat;
  sceneSampler_ = device_->CreateSampler(sampler);
  if (depthSampler_ == 0 || sceneSampler_ == 0) return false;

  shadersLoaded_ = device_->PreloadShaders(kShaderNames);
  if (!shadersLoaded_) {
    // Released here because shadersLoaded_ is false, so Release would skip the names.
    device_->ReleaseShaders(kShaderNames);
    return false;
  }
  const gpu::DeviceInfo* info = device_->Capabilities();
  // Passed to the shaders as a specialisation constant for devices without descriptor indexing.
  // With no device information at all the flag stays off.
  constantIndexOnly_ = info != nullptr && !info->descriptorIndexing;
  textureSlots_ = std::max(textures_->TextureCapacity(), 1u);

  // One record for each of the two frame slots to begin with; PrepareView adds more when a frame
  // needs them.
  for (std::uint32_t s = 0; s < 2; ++s) {
    if (!AddViewRecord(slots_[s], s)) return false;
  }
  // Set last, since recording and pipeline creation test it and need everything above.
  ready_ = true;
  return true;
}

bool VfxPass::AddViewRecord(FrameSlot& slot, std::uint32_t slotIndex) {
  ViewRecord view;
  view.slot = slotIndex;
  const std::array<std::uint64_t, kSetsPerView> layouts{setLayout_, setLayout_, setLayout_, setLayout_};
  if (!device_->AllocateSets(descriptorPool_, layouts, view.sets)) {
    LogError("vfx: descriptor sets failed");
    return false;
  }
  // From here on the sets belong to the pool, so the record is kept even
  // when a buffer fails: Release finds what it holds.
  slot.views.push_back(view);
  // Taken after the push, because push_back may move the records; the buffers must land in the
  // stored copy.
  ViewRecord& kept = slot.views.back();
  gpu::AllocationScope label("effects");
  gpu::BufferDesc quads;
  quads.size = std::uint64_t{InitialQuads()} * kVfxQuadBytes;
  quads.usage = kUsageStorage;
  quads.upload = true;
  quads.name = "effects quads";
  if (!device_->CreateBuffer(quads, kept.quadBuffer)) return false;
  return EnsureUniforms(kept);
}

// Makes the uniform buffer if the record has none, so a record whose creation failed earlier can
// recover on a later frame.
bool VfxPass::EnsureUniforms(ViewRecord& view) {
  if (view.uniformBuffer.handle != 0) return true;
  gpu::AllocationScope label("effects");
  gpu::BufferDesc uniforms;
  uniforms.size = kVfxUniformBytes;
  uniforms.usage = kUsageUniform;
  uniforms.upload = true;
  uniforms.name = "effects uniforms";
  if (!device_->CreateBuffer(uniforms, view.uniformBuffer)) {
    view.uniformBuffer = {};
    return false;
  }
  // Zeroed because the filter block is bound but never filled by this pass, and the liquid depth
  // pass may read the world block before anything was written to it.
  if (view.uniformBuffer.mapped != nullptr) std::memset(view.uniformBuffer.mapped, 0, kVfxUniformBytes);
  device_->FlushBuffer(view.uniformBuffer, 0, kVfxUniformBytes);
  // The cached sets name the previous buffer, so all of them must be written again.
  for (SetCache& c : view.cache) c = SetCache{};
  return true;
}

// Destroys everything made since Init and clears the handles. A second call returns at once
// because device_ is null by then; texture references are left to the destructor.
void VfxPass::Release() {
  if (device_ == nullptr) return;
  {
    // Warm-up jobs reach the same list through GetPipeline, so it is emptied under the lock.
    std::lock_guard lock(pipelineMutex_);
    for (PipelineEntry& e : pipelines_) {
      if (e.pipeline != 0) device_->DestroyPipeline(e.pipeline);
    }
    pipelines_.clear();
  }
  for (FrameSlot& slot : slots_) {
    for (ViewRecord& view : slot.views) {
      device_->DestroyBuffer(view.quadBuffer);
      device_->DestroyBuffer(view.uniformBuffer);
    }
    for (gpu::BufferResource& b : slot.retired) device_->DestroyBuffer(b);
    // Drops the records together with their set handles, which are about to go with the pool.
    slot = FrameSlot{};
  }
  if (shadersLoaded_) {
    device_->ReleaseShaders(kShaderNames);
    shadersLoaded_ = false;
  }
  device_->DestroySampler(depthSampler_);
  device_->DestroySampler(sceneSampler_);
  device_->DestroyPipelineLayout(pipelineLayout_);
  device_->DestroyDescriptorPool(descriptorPool_);  // frees the sets
  device_->DestroySetLayout(setLayout_);
  depthSampler_ = sceneSampler_ = pipelineLayout_ = descriptorPool_ = setLayout_ = 0;
  device_ = nullptr;
  ready_ = false;
}

// ------------------------------------------------------------ textures

std::uint32_t VfxPass::TextureId(const std::string& name) {
  if (name.empty() || textures_ == nullptr || vfs_ == nullptr) return 0;
  // Failed lookups are cached too, so a missing texture is searched for and logged only once.
  if (const auto it = textureIds_.find(name); it != textureIds_.end()) return it->second;
  // Not cached: while a decode is under way the caller gets the clear texture, and a later call
  // asks again.
  if (textures_->IsDecoding(name)) return TextureManager::kClear;
  const auto start = std::chrono::steady_clock::now();
  std::uint8_t found = 0;
  const std::uint32_t index = textures_->Load(source_, name, found, 0);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (found == 0) LogWarn("vfx: texture {} not found", name);
  if (ms > 5.0) LogInfo("vfx: texture {} loaded in {:.1f} ms", name, ms);
  // Only a texture that was found is held; the index for a missing one is cached without a
  // reference.
  if (found != 0) heldTextures_.push_back(textures_->AddRef(index));
  textureIds_.emplace(name, index);
  return index;
}

std::int32_t VfxPass::ReflectionCube(const std::string& name) {
  if (name.empty() || textures_ == nullptr || vfs_ == nullptr) return -1;
  if (const auto it = cubeIds_.find(name); it != cubeIds_.end()) return it->second;
  std::uint8_t found = 0;
  const std::uint32_t index = textures_->Load(source_, name, found, 1);
  if (found != 0) {
    // Loading can succeed for an image that is not a cube map. This lookup then gives -1, and the
    // name is cached as a failure below.
    const std::int32_t cube = textures_->FindById(index);
    if (cube != -1) {
      heldTextures_.push_back(textures_->AddRef(index));
      cubeIds_.emplace(name, cube);
      return cube;
    }
  }
  LogWarn("vfx: reflection cube {} {}", name, found != 0 ? "is not a cube map" : "not found");
  // Remembers the failure, so the load is not repeated and the warning appears once per name.
  cubeIds_.emplace(name, -1);
  return -1;
}

void VfxPass::PrefetchTextures(const std::vector<std::string>& names) {
  if (textures_ == nullptr || vfs_ == nullptr) return;
  std::vector<std::string> wanted;
  for (const std::string& name : names) {
    // Names already resolved are dropped. Repeats within the request are passed on as they come.
    if (!name.empty() && !textureIds_.contains(name)) wanted.push_back(name);
  }
  if (wanted.empty()) return;
  textures_->DecodeAhead(source_, wanted);
  // The names are moved out only after DecodeAhead has read them. They are kept so that the
  // destructor can drop decodes that still refer to source_.
  for (std::string& name : wanted) prefetched_.insert(std::move(name));
}

// ------------------------------------------------------------ the list

void VfxPass::SetList(vfx::RenderList& list) {
  if (textures_ != nullptr && vfs_ != nullptr) textures_->FinishDecoded(source_, 4);
  // The swap gives the caller the old vectors, which are then cleared but keep their capacity, so
  // a steady scene stops allocating.
  std::swap(list_, list);
  list.quads.clear();
  list.groups.clear();
  list.flares.Clear();
  order_.resize(list_.groups.size());
  // Indices are sorted and the groups stay put, so each group's index and quad range remain valid.
  for (std::uint32_t i = 0; i < order_.size(); ++i) order_[i] = i;
  const std::vector<vfx::QuadGroup>& groups = list_.groups;
  // A stable sort, so groups that compare equal keep the order in which they were prepared and do
  // not flicker between frames.
  std::stable_sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
    const vfx::QuadGroup& ga = groups[a];
    const vfx::QuadGroup& gb = groups[b];
    // World, flare and screen groups form separate runs; only groups of one space are compared
    // further.
    if (ga.space != gb.space) return ga.space < gb.space;
    // Screen groups draw in ascending priority, so the highest ends on top. The other spaces draw
    // farthest first: depth 9 before depth 5, as blending requires.
    if (ga.space == vfx::kSpaceScreen) return ga.priority < gb.priority;
    // A NaN depth (a NaN sort offset, or a position at infinity) compares
    // false with every depth and would break the order of the other groups;
    // such groups count as nearer than any other and draw last.
    const bool nanA = std::isnan(ga.depth);
    const bool nanB = std::isnan(gb.depth);
    // The first group goes before the second only when the second alone is NaN. Two NaN groups
    // count as equal, which keeps the ordering consistent for the sort.
    if (nanA || nanB) return nanB && !nanA;
    return ga.depth > gb.depth;
  });
  // Marks the quads in every record as out of date; UploadQuads compares against this number.
  ++listSerial_;
}

// Bit 1 of the mask asks for flare groups and bit 2 for screen groups, as in the phase of
// RecordFilter.
bool VfxPass::HasGroups(unsigned spaces) const {
  if (list_.groups.empty()) return false;
  const bool flares = (spaces & 1u) != 0;
  const bool screen = (spaces & 2u) != 0;
  for (const vfx::QuadGroup& g : list_.groups) {
    if ((flares && g.space == vfx::kSpaceFlare) || (screen && g.space == vfx::kSpaceScreen)) return true;
  }
  return false;
}

// ------------------------------------------------------------ pipelines

std::vector<VfxPass::PipelineKey> VfxPass::WarmupKeys(gpu::Format sceneColour, gpu::Format depth,
                                                      gpu::Format filterColour) {
  const auto scene = static_cast<std::uint32_t>(sceneColour);
  const auto depthFormat = static_cast<std::uint32_t>(depth);
  const auto filter = static_cast<std::uint32_t>(filterColour);
  std::vector<PipelineKey> keys;
  // Covers every mode with both cull settings: 12 combinations with three keys each, plus 6 for
  // the effects target, 42 keys in all.
  for (std::uint8_t mode = 0; mode < 6; ++mode) {
    for (std::uint8_t cull = 0; cull < 2; ++cull) {
      keys.push_back({scene, depthFormat, mode, 1, cull, 0, 0});
      // Two targets only for modes 0 to 2, because PlainGroup sends no other mode to the effects
      // target.
      if (mode <= 2) keys.push_back({scene, depthFormat, mode, 1, cull, 1, 0});
      // Depth only, with writing on: the key RecordLiquidDepth asks for.
      keys.push_back({0, depthFormat, mode, 1, cull, 0, 1});
      keys.push_back({filter, 0, mode, 0, cull, 0, 0});
    }
  }
  return keys;
}

void VfxPass::AddPipelineWarmup(vk::PipelineWarmup& warmup, gpu::Format sceneColour, gpu::Format depth,
                                gpu::Format filterColour) {
  if (!ready_) return;
  for (const PipelineKey& key : WarmupKeys(sceneColour, depth, filterColour)) {
    // The key is captured by value but the pass by pointer, so the pass must outlive the jobs. A
    // failed pipeline counts as 0.
    warmup.Add([this, key]() -> unsigned int { return GetPipeline(key) != 0 ? 1u : 0u; });
  }
}

gpu::GraphicsPipelineDesc VfxPass::PipelineDesc(const PipelineKey& key) {
  gpu::GraphicsPipelineDesc d;
  d.vertexShader = kShaderNames[0];
  d.fragmentShader = kShaderNames[1];
  const bool dual = key.dualTarget != 0;
  // Tells the main scene view from the filter stage, which has no depth test; the two treat alpha
  // differently below.
  const bool singleDepthTested = key.depthTest != 0 && !dual;
  gpu::BlendState blend;
  blend.enable = true;
  blend.alphaOp = kOpAdd;
  // By default the target's alpha is kept as it is: source factor 0, destination factor 1.
  blend.srcAlpha = kFactorZero;
  blend.dstAlpha = kFactorOne;
  blend.writeMask = dual ? kWriteRgba : kWriteRgb;
  switch (key.blendMode) {
    case 0:
      blend.srcColor = kFactorOne;
      // Colours are premultiplied: a source of 0.3 with alpha 0.5 over 0.8 gives 0.3 + 0.4 = 0.7.
      blend.dstColor = kFactorOneMinusSrcAlpha;
      blend.colorOp = kOpAdd;
      if (dual) {
        // The effects target's alpha holds what still shows through: a value of 1 under two quads
        // of alpha 0.5 becomes 0.25.
        blend.dstAlpha = kFactorOneMinusSrcAlpha;
      } else if (singleDepthTested) {
        // The main view's alpha gathers coverage instead: two quads of alpha 0.5 over 0 give 0.5,
        // then 0.75.
        blend.srcAlpha = kFactorOne;
        blend.dstAlpha = kFactorOneMinusSrcAlpha;
      }
      blend.writeMask = dual || singleDepthTested ? kWriteRgba : kWriteRgb;
      break;
    case 1:
      blend.srcColor = kFactorOne;
      blend.dstColor = kFactorOne;
      blend.colorOp = kOpAdd;
      break;
    case 2:
      blend.srcColor = kFactorOne;
      blend.dstColor = kFactorOne;
      // Reverse subtract is destination minus source, so the quad darkens what is behind it.
      blend.colorOp = kOpReverseSubtract;
      break;
    case 3:
      // The source is multiplied by the target colour and nothing else is added, which is a plain
      // multiply.
      blend.srcColor = kFactorDstColor;
      blend.dstColor = kFactorZero;
      blend.colorOp = kOpAdd;
      break;
    case 4:
      blend.srcColor = kFactorOne;
      blend.dstColor = kFactorOne;
      // Vulkan ignores the blend factors for a minimum; the darker value of each channel stays.
      blend.colorOp = kOpMin;
      break;
    default:  // 5 opaque
      // Starts from a fresh state, since the alpha settings made above have no meaning without
      // blending.
      blend = gpu::BlendState{};
      blend.enable = false;
      blend.writeMask = dual || singleDepthTested ? kWriteRgba : kWriteRgb;
      break;
  }
  d.explicitBlending = true;
  // Colour format 0 means a depth-only pipeline, which gets no colour attachments and no blend
  // states.
  if (key.colourFormat != 0) {
    const std::size_t count = dual ? 2 : 1;
    // The effects target has two colour attachments of the same format, and Vulkan expects one
    // blend state for each.
    d.colorFormats.assign(count, static_cast<gpu::Format>(key.colourFormat));
    d.blendStates.assign(count, blend);
  }
  d.depthFormat = key.depthFormat;
  d.depthTest = key.depthTest != 0;
  d.depthWrite = key.depthWrite != 0;
  d.depthCompareOp = kCompareGreaterOrEqual;
  d.cullMode = key.cullFace != 0 ? kCullBack : 0;
  return d;
}

std::uint64_t VfxPass::CreatePipeline(const PipelineKey& key) {
  gpu::GraphicsPipelineDesc d = PipelineDesc(key);
  d.layout = pipelineLayout_;
  // Texture count and indexing mode are fixed by Init, so they are compiled into the pipeline and
  // need no place in the key.
  d.specialization = {{kConstantSlotCount, textureSlots_}, {kConstantIndexOnly, constantIndexOnly_ ? 1u : 0u}};
  return device_->CreateGraphicsPipeline(d);
}

std::uint64_t VfxPass::GetPipeline(const PipelineKey& key) {
  if (!ready_) return 0;
  {
    // The lock covers only the search. Creation can take long, and holding the lock through it
    // would stall a thread that wants another pipeline.
    std::lock_guard lock(pipelineMutex_);
    for (const PipelineEntry& e : pipelines_) {
      // A stored 0 is returned as well, so a failed creation is remembered and not tried again at
      // every draw.
      if (e.key == key) return e.pipeline;
    }
  }
  const std::uint64_t made = CreatePipeline(key);
  std::lock_guard lock(pipelineMutex_);
  for (PipelineEntry& e : pipelines_) {
    if (e.key == key) {
      // Another thread stored the key meanwhile: its pipeline is kept, but a
      // failed creation of its gives way to the one made here.
      if (e.pipeline == 0) {
        e.pipeline = made;
      } else if (made != 0) {
        // The pipeline made here was never handed out, so it can be destroyed straight away.
        device_->DestroyPipeline(made);
      }
      return e.pipeline;
    }
  }
  pipelines_.push_back({key, made});
  return made;
}

// ------------------------------------------------------------ frame slots

void VfxPass::RetireBuffers(FrameSlot& slot) {
  for (gpu::BufferResource& b : slot.retired) device_->SubmitDeferred([](gpu::CommandList&) {}, b);
  slot.retired.clear();
}

// Gives the record that holds the current list in this frame slot, or null if one cannot be made.
// The first call for a new frame resets the slot; with fresh set, the next record is taken even if
// one is assigned already.
VfxPass::ViewRecord* VfxPass::PrepareView(std::uint32_t slotIndex, bool fresh) {
  FrameSlot& slot = slots_[slotIndex];
  const std::uint64_t frame = FrameOf(renderer_);
  if (slot.frame != frame) {
    // The renderer waited for this slot's previous frame before beginning
    // this one: every record is free again, and so is what growth replaced.
    slot.frame = frame;
    slot.used = 0;
    slot.currentSerial = 0;
    // Only the marks are cleared. The set caches stay, so sets that still match need no rewriting
    // in the new frame.
    for (ViewRecord& v : slot.views) v.bound = {};
    RetireBuffers(slot);
  }
  // The passes of one view share a record as long as the list is the same; a new serial means a
  // new view.
  const bool assigned = slot.used > 0 && slot.current < slot.views.size() && slot.currentSerial == listSerial_;
  if (!assigned || fresh) {
    // Records left from earlier frames are used up before another one is allocated.
    if (slot.used >= slot.views.size() && slot.views.size() < kMaxViewsPerSlot) {
      if (!AddViewRecord(slot, slotIndex)) return nullptr;
    }
    if (slot.views.empty()) return nullptr;
    slot.current = slot.used % slot.views.size();
    ++slot.used;
    slot.currentSerial = listSerial_;
    // A record taken afresh holds nothing of this frame: its quads go up
    // again even when it held this list before.
    ViewRecord& taken = slot.views[slot.current];
    taken.bound = {};
    if (fresh) taken.uploadedSerial = 0;
  }
  ViewRecord& view = slot.views[slot.current];
  // A record whose buffers could not be made at first tries again here.
  if (!EnsureUniforms(view) || !UploadQuads(view, slotIndex, slot)) return nullptr;
  return &view;
}

bool VfxPass::UploadQuads(ViewRecord& view, std::uint32_t slotIndex, FrameSlot& slot) {
  // Several passes draw the same list, but its quads are copied into a record only once.
  if (view.uploadedSerial == listSerial_ && view.quadBuffer.handle != 0) return true;
  gpu::AllocationScope label("effects");
  const std::uint64_t bytes = std::uint64_t{list_.quads.size()} * kVfxQuadBytes;
  if (bytes > view.quadBuffer.size || view.quadBuffer.handle == 0) {
    // Every cached set names the buffer that is about to be replaced, so all must be written
    // again.
    for (SetCache& c : view.cache) c = SetCache{};
    // Not destroyed here, because work recorded earlier in this frame may still read it; it waits
    // until the slot comes round again.
    if (view.quadBuffer.handle != 0) slot.retired.push_back(view.quadBuffer);
    view.quadBuffer = {};
    gpu::BufferDesc desc;
    // Half as much again is added so that a growing scene does not reallocate every frame: 5000
    // quads get room for 7500, and never less than the initial size.
    desc.size = std::max(bytes + bytes / 2, std::uint64_t{InitialQuads()} * kVfxQuadBytes);
    desc.usage = kUsageStorage;
    desc.upload = true;
    desc.name = "effects quads";
    if (!device_->CreateBuffer(desc, view.quadBuffer)) {
      view.quadBuffer = {};
      // With no buffer the record holds no list, so the next use tries again.
      view.uploadedSerial = 0;
      return false;
    }
    LogDebug("vfx: quad buffer of frame slot {} grown to {} quads for {}", slotIndex,
             view.quadBuffer.size / kVfxQuadBytes, list_.quads.size());
  }
  if (bytes > 0 && view.quadBuffer.mapped != nullptr) {
    std::memcpy(view.quadBuffer.mapped, list_.quads.data(), static_cast<std::size_t>(bytes));
    // Flushed so that the GPU sees the copy even in memory that is not coherent; only the written
    // bytes are named.
    device_->FlushBuffer(view.quadBuffer, 0, bytes);
  }
  view.uploadedSerial = listSerial_;
  return true;
}

bool VfxPass::SetStale(const ViewRecord& view, std::uint32_t set, std::uint64_t view1, std::uint64_t view2) const {
  const SetCache& cache = view.cache[set];
  return !cache.valid || cache.view1 != view1 || cache.view2 != view2 ||
         cache.imageGeneration != device_->DestroyedImageCount();
}

// Gives a record whose given set may be written now. Callers must follow with WriteSetIfChanged
// and bind the set, as it is marked bound on return.
VfxPass::ViewRecord* VfxPass::AcquireView(std::uint32_t slotIndex, std::uint32_t set, std::uint64_t view1,
                                          std::uint64_t view2, bool writesUniforms) {
  ViewRecord* view = PrepareView(slotIndex, false);
  if (view == nullptr) return nullptr;
  // A set that recorded work of this frame binds is never written again:
  // the view takes a record of its own instead.
  if (view->bound[set] && (writesUniforms || SetStale(*view, set, view1, view2))) {
    view = PrepareView(slotIndex, true);
    if (view == nullptr) return nullptr;
  }
  view->bound[set] = true;
  return view;
}

void VfxPass::WriteSetIfChanged(ViewRecord& view, std::uint32_t set, std::uint64_t view1, std::uint32_t layout1,
                                std::uint64_t view2, std::uint32_t uniformOffset) {
  // Vulkan forbids updating a set that pending work uses, so an unchanged set is left alone;
  // AcquireView has already moved a bound one to another record.
  if (!SetStale(view, set, view1, view2)) return;
  const std::uint64_t generation = device_->DestroyedImageCount();
  SetCache& cache = view.cache[set];
  // A missing image reads as the white texture rather than as no descriptor.
  const gpu::ImageResource* white = textures_ != nullptr ? textures_->Image(TextureManager::kWhite) : nullptr;
  const std::uint64_t fallback = white != nullptr ? white->view : 0;
  // The all-ones size covers the whole buffer, so the set stays valid when the number of quads
  // changes.
  const gpu::DescriptorBufferInfo quads{view.quadBuffer.handle, 0, ~std::uint64_t{0}};
  // The layout has to follow the image: the white fallback is a plain texture, so it must not be
  // bound with the depth layout.
  const gpu::DescriptorImageInfo image1{view1 != 0 ? view1 : fallback, view1 != 0 ? layout1 : kLayoutShaderRead,
                                        depthSampler_};
  const gpu::DescriptorImageInfo image2{view2 != 0 ? view2 : fallback, kLayoutShaderRead, sceneSampler_};
  const gpu::DescriptorBufferInfo uniforms{view.uniformBuffer.handle, uniformOffset, kVfxUniformBlockBytes};
  const std::uint64_t handle = view.sets[set];
  const gpu::DescriptorWrite writes[4] = {
      {handle, 0, 0, kStorageBuffer, {}, std::span(&quads, 1), {}, 0},
      {handle, 1, 0, kCombinedImageSampler, std::span(&image1, 1), {}, {}, 0},
      {handle, 2, 0, kCombinedImageSampler, std::span(&image2, 1), {}, {}, 0},
      {handle, 3, 0, kUniformBuffer, {}, std::span(&uniforms, 1), {}, 0},
  };
  device_->UpdateSets(writes);
  // Stores what was just written, including the image generation, for the next SetStale test.
  cache = SetCache{true, view1, view2, generation};
}

std::uint64_t VfxPass::TextureSet() const { return textures_ != nullptr ? textures_->Set() : 0; }

// ------------------------------------------------------------ recording

int VfxPass::RecordBatches(const Batches& b) {
  bool copyNeeded = true;
  bool bound = false;
  int copies = 0;
  // Liquid distortion is scaled from a height of 1080: 2160 lines give 2. Without a copy to sample
  // it is 0.
  const float scale = b.copy != nullptr ? static_cast<float>(b.height) / 1080.0f : 0.0f;
  for (const std::uint32_t index : order_) {
    const vfx::QuadGroup& g = list_.groups[index];
    if (g.space != b.space || g.quadCount == 0) continue;
    const bool plain = PlainGroup(g);
    if (b.mode == 1 && plain) continue;
    if (b.mode == 2 && !plain) continue;
    const PipelineKey key{b.colourFormat, b.depthFormat, g.blendMode, b.depthTest, g.cullFace,
                          static_cast<std::uint8_t>(b.mode == 2 ? 1 : 0), 0};
    const std::uint64_t pipeline = GetPipeline(key);
    // Checked before the copy, so no scene copy is spent on a group that cannot be drawn; the
    // other groups still draw.
    if (pipeline == 0) continue;
    if (b.copy != nullptr && g.liquid != 0) {
      // Neighbouring liquids share one copy, and any other drawn group makes the next liquid take
      // a new one. Liquid, liquid, smoke, liquid costs two copies.
      if (copyNeeded) {
        (*b.copy)();
        ++copies;
        copyNeeded = false;
        bound = false;  // the copy ended and reopened the pass
      }
    } else {
      copyNeeded = true;
    }
    if (!bound) {
      // Bound at the first draw rather than up front, so a run without a drawable group records
      // nothing.
      const std::uint64_t sets[2] = {TextureSet(), b.set};
      b.commands->BindSets(kBindGraphics, pipelineLayout_, 0, sets);
      b.commands->SetViewport({0, 0, b.width, b.height});
      bound = true;
    }
    b.commands->BindPipeline(kBindGraphics, pipeline);
    // Vulkan takes the cull mode from the command list, not the pipeline.
    b.commands->SetCullMode(g.cullFace != 0 ? kCullBack : 0);
    VfxPushValues push;
    push.viewProjection = b.viewProjection;
    std::memcpy(push.cameraPosition, b.cameraPosition, sizeof push.cameraPosition);
    push.liquidScale = g.liquid != 0 ? scale : 0.0f;
    push.exposure = b.exposure;
    push.nearPlane = b.nearPlane;
    push.width = b.width;
    push.height = b.height;
    push.firstQuad = g.firstQuad;
    // The effects target always uses variant 2, whatever the caller set.
    push.variant = b.mode == 2 ? 2u : b.variant;
    push.blendMode = g.blendMode;
    push.debug = VfxDebug() ? 1u : 0u;
    const auto block = MakeVfxPushBlock(push);
    b.commands->PushConstants(pipelineLayout_, kStageVertex | kStageFragment, 0, kVfxPushBytes, block.data());
    // Six vertices per quad and no vertex buffer: the vertex shader fetches corners from the
    // storage buffer. Vertex numbers start at 0, so the group's place in the list comes from
    // firstQuad in the push block.
    b.commands->Draw(g.quadCount * 6, 1, 0, 0);
    // The scene renderer composes its effects target only when the count
    // is not 0: it stops at 255 rather than wrap back to 0.
    if (b.drawn != nullptr && *b.drawn != 0xFF) ++*b.drawn;
  }
  return copies;
}

// Draws the world-space groups, either into the main view or, in phase 2, into the reduced effects
// target with its own depth, set and uniform block.
void VfxPass::RecordWorld(const SceneVfxContext& c) {
  if (c.mirrored != 0 || list_.groups.empty() || !ready_ || c.commandList == nullptr) return;
  const bool target = c.phase == 2;
  const std::uint32_t set = target ? kSetEffectsTarget : kSetWorld;
  const std::uint64_t depth = target ? c.reducedDepthView : c.depthView;
  // The slot is masked to two values to match the two frame slots. Uniforms are written below, so
  // a second call in one frame gets a record of its own.
  ViewRecord* view = AcquireView(c.frameSlot & 1u, set, depth, c.sceneCopyView, true);
  if (view == nullptr) return;
  // The main view samples the depth it is also testing against, hence the read-only depth layout;
  // the reduced depth is an ordinary sampled image.
  WriteSetIfChanged(*view, set, depth, target ? kLayoutShaderRead : kLayoutDepthReadOnly, c.sceneCopyView,
                    kUniformOffsets[set]);
  const auto uniform = MakeVfxUniformBlock(c);
  if (view->uniformBuffer.mapped != nullptr) {
    // Must stay after AcquireView: only then is it certain that no earlier draw of this frame
    // reads this block.
    std::memcpy(static_cast<std::uint8_t*>(view->uniformBuffer.mapped) + kUniformOffsets[set], uniform.data(),
                uniform.size());
    device_->FlushBuffer(view->uniformBuffer, kUniformOffsets[set], kVfxUniformBlockBytes);
  }
  Batches b;
  b.commands = c.commandList;
  b.set = view->sets[set];
  b.space = vfx::kSpaceWorld;
  b.colourFormat = c.colourFormat;
  b.depthFormat = c.depthFormat;
  b.depthTest = 1;
  b.variant = 0;
  b.viewProjection = &c.viewProjection[0][0];
  b.cameraPosition[0] = c.eye.x;
  b.cameraPosition[1] = c.eye.y;
  b.cameraPosition[2] = c.eye.z;
  b.exposure = c.exposure;
  // With a reversed projection without a far plane, this matrix entry is the near distance.
  b.nearPlane = c.projection[3][2];
  b.width = c.width;
  b.height = c.height;
  // A copy is only possible with both a callback and an image to receive it. The pointer refers
  // into the context, so it is valid for this call only.
  b.copy = c.grabScene && c.sceneCopyView != 0 ? &c.grabScene : nullptr;
  b.mode = c.phase;
  b.drawn = c.effectsDrawn;
  const int copies = RecordBatches(b);
  if (VfxDebug() && listSerial_ % 120 == 0) {
    // The exposure is shown in stops: 0.25 prints as 2.00. The lower bound keeps the logarithm
    // finite at exposure 0.
    LogDebug("vfx: exposure {:.5f} ev {:.2f} near {:.3f}, {} scene copies for liquids", c.exposure,
             -std::log2(std::max(c.exposure, 1e-8f)), b.nearPlane, copies);
  }
}

// Writes the depth of opaque liquids with no colour target, using the list's order and set of
// quads.
void VfxPass::RecordLiquidDepth(const SceneVfxContext& c) {
  if (c.mirrored != 0 || !ready_ || c.commandList == nullptr || c.sceneCopyView == 0) return;
  // Tested before a record is acquired, so views without such liquids cost no upload.
  if (std::none_of(list_.groups.begin(), list_.groups.end(), OpaqueLiquid)) return;
  // The scene copy fills both image bindings, because the depth image is being written in this
  // pass and cannot be sampled at the same time.
  ViewRecord* view = AcquireView(c.frameSlot & 1u, kSetLiquidDepth, c.sceneCopyView, c.sceneCopyView, false);
  if (view == nullptr) return;
  WriteSetIfChanged(*view, kSetLiquidDepth, c.sceneCopyView, kLayoutShaderRead, c.sceneCopyView,
                    kUniformOffsets[kSetLiquidDepth]);
  bool bound = false;
  for (const std::uint32_t index : order_) {
    const vfx::QuadGroup& g = list_.groups[index];
    if (!OpaqueLiquid(g)) continue;
    // Colour format 0 with depth write on, matching the depth-only key made during warm-up.
    const std::uint64_t pipeline = GetPipeline({0, c.depthFormat, g.blendMode, 1, g.cullFace, 0, 1});
    if (pipeline == 0) continue;
    if (!bound) {
      const std::uint64_t sets[2] = {TextureSet(), view->sets[kSetLiquidDepth]};
      c.commandList->BindSets(kBindGraphics, pipelineLayout_, 0, sets);
      c.commandList->SetViewport({0, 0, c.width, c.height});
      bound = true;
    }
    c.commandList->BindPipeline(kBindGraphics, pipeline);
    c.commandList->SetCullMode(g.cullFace != 0 ? kCullBack : 0);
    VfxPushValues push;
    push.viewProjection = &c.viewProjection[0][0];
    push.cameraPosition[0] = c.eye.x;
    push.cameraPosition[1] = c.eye.y;
    push.cameraPosition[2] = c.eye.z;
    push.exposure = c.exposure;
    push.nearPlane = c.projection[3][2];
    push.width = c.width;
    push.height = c.height;
    push.firstQuad = g.firstQuad;
    push.blendMode = g.blendMode;
    const auto block = MakeVfxPushBlock(push);
    c.commandList->PushConstants(pipelineLayout_, kStageVertex | kStageFragment, 0, kVfxPushBytes, block.data());
    c.commandList->Draw(g.quadCount * 6, 1, 0, 0);
  }
}

// Draws the flares and screen quads over the finished image, without a depth attachment. Depth is
// only available as a sampled image, which is why a missing depth view ends the call.
void VfxPass::RecordFilter(const SceneFilterContext& c) {
  if (list_.groups.empty() || !ready_ || c.depthView == 0 || c.commandList == nullptr) return;
  const std::uint32_t spaces = c.phase;
  // Keeps a frame that has only world groups from uploading and binding for nothing.
  if (!HasGroups(spaces)) return;
  ViewRecord* view = AcquireView(c.frameSlot & 1u, kSetFilter, c.depthView, c.colourView, false);
  if (view == nullptr) return;
  WriteSetIfChanged(*view, kSetFilter, c.depthView, kLayoutDepthReadOnly, c.colourView, kUniformOffsets[kSetFilter]);
  Batches b;
  b.commands = c.commandList;
  b.set = view->sets[kSetFilter];
  b.colourFormat = c.colourFormat;
  b.depthFormat = 0;
  b.depthTest = 0;
  b.variant = 1;
  b.exposure = c.exposure;
  // The near distance comes from the list, which keeps the value of the view it was prepared for.
  b.nearPlane = list_.nearZ;
  b.width = c.width;
  b.height = c.height;
  // Flares are recorded before screen quads, so the latter end up on top. Both runs use the same
  // set, and each binds it again for itself.
  if ((spaces & 1u) != 0) {
    b.space = vfx::kSpaceFlare;
    RecordBatches(b);
  }
  if ((spaces & 2u) != 0) {
    b.space = vfx::kSpaceScreen;
    RecordBatches(b);
  }
}

}  // namespace hv
