// SceneRenderer start-up and shutdown: formats, samplers, frame sets and
// slots, the scene pipeline layout, the main pipeline table, the subsurface
// pass and the default lighting.
#include <algorithm>
#include <cstdlib>
#include <charconv>
#include <cstring>
#include <initializer_list>

#include "core/log.h"
#include "gpu/device.h"
#include "platform/env.h"
#include "render/output/renderer.h"
#include "render/rt/ray_tracing.h"
#include "render/scene/bloom.h"
#include "render/scene/frame_constants.h"
#include "render/scene/frame_set_layout.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"

namespace hv {
namespace {

using gpu::Format;

// Vulkan values the descriptions carry.
constexpr std::uint32_t kDescSampler = 0;
// The four descriptor kinds go unchanged into the set layouts, the pool sizes and the descriptor
// writes. A binding must use the same kind in all three, or its write does not fit its layout.
constexpr std::uint32_t kDescSampledImage = 2;
constexpr std::uint32_t kDescUniformBuffer = 6;
constexpr std::uint32_t kDescStorageBuffer = 7;
constexpr std::uint32_t kStageAll = 0x7FFFFFFF;
constexpr std::uint32_t kStageCompute = 0x20;
constexpr std::uint32_t kBindingPartiallyBound = 0x4;
constexpr std::uint32_t kBufferUniform = 0x10;
constexpr std::uint32_t kBufferStorage = 0x20;
constexpr std::uint32_t kBufferTransferDst = 0x2;
constexpr std::uint32_t kLayoutShaderRead = 5;
// Depth images in the table are sampled in this layout, colour images in the one above;
// FillRenderTable picks between them by format.
constexpr std::uint32_t kLayoutDepthReadOnly = 1000241001;
constexpr std::uint32_t kCompareLessOrEqual = 3;
constexpr std::uint32_t kCompareGreaterOrEqual = 6;
constexpr std::uint32_t kCompareAlways = 7;
constexpr std::uint32_t kCompareLess = 1;

// Blend modes of the descriptions.
constexpr std::uint8_t kAlpha = 1;
constexpr std::uint8_t kPremultiplied = 2;
constexpr std::uint8_t kAdditive = 3;
constexpr std::uint8_t kAddTransmitAlpha = 5;

// One bit per channel: 1 red, 2 green, 4 blue, 8 alpha. So 0x7 leaves the alpha in the target
// untouched, and 0x3 leaves blue and alpha.
constexpr std::uint32_t kMaskRgb = 0x7;
constexpr std::uint32_t kMaskRg = 0x3;
constexpr std::uint32_t kMaskAlpha = 0x8;
constexpr std::uint32_t kMaskAll = 0xF;

constexpr Format kRgba16f = Format::R16G16B16A16_SFLOAT;
constexpr std::uint32_t kD32f = static_cast<std::uint32_t>(Format::D32_SFLOAT);

}  // namespace

// Device support comes first: no switch value can turn the flag on without it. After that the flag
// is on unless the value starts with '0'. Null, "" and "1" give true, while "0" and "01" give
// false, as one character is looked at.
bool LightDepthBoundsFlag(bool deviceSupports, const char* switchValue) {
  if (!deviceSupports) return false;
  return switchValue == nullptr || switchValue[0] != '0';
}

// Returns a row count from 16 to 270. Text that is not entirely a number falls back to the
// default, as do values of 15 and less; larger values are capped. So "120" gives 120, "15" gives
// 270, "1000" gives 270 and "120p" gives 270.
int BloomRowsFrom(const char* value) {
  constexpr int kDefault = 270;
  if (value == nullptr || value[0] == '\0') return kDefault;
  const std::size_t length = std::strlen(value);
  int rows = 0;
  // from_chars skips no blanks and takes no plus sign, so " 120" and "+120" end in the default. A
  // number too large for int sets ec and ends there too. The test of end rejects trailing
  // characters.
  const auto [end, ec] = std::from_chars(value, value + length, rows);
  if (ec != std::errc() || end != value + length || rows <= 15) return kDefault;
  return std::min(rows, kDefault);
}

int BloomRows() {
  // The variable is read on the first call and the result kept for the life of the process, so a
  // later change of the environment has no effect.
  static const int rows = [] {
    const std::string value = GetEnv("HV_BLOOM_ROWS");
    // Null stands for an unset variable. A variable that is set but empty arrives as "" and gives
    // the same default.
    return BloomRowsFrom(EnvIsSet("HV_BLOOM_ROWS") ? value.c_str() : nullptr);
  }();
  return rows;
}

SceneRenderer::SceneRenderer() = default;

// The destructor does not call Shutdown. The owner has to call it while the device still exists,
// since Shutdown waits on the device and destroys the objects through it.
SceneRenderer::~SceneRenderer() = default;

// The format of the renderer's scene colour, which the screen effects and
// the debug view draw into: half float for the enhanced pipeline and for an
// HDR output. It follows the output mode, not the post chain: a VR frame runs
// the SDR post chain into an HDR output's half-float scene colour.
// SetHdrOutput makes the pipelines again when it changes, as the scene
// colour is made again when HDR is switched while running.
gpu::Format SceneRenderer::ScreenFormat() const {
  // Any one of the three conditions is enough. With hdrPostChain_ and enhanced_ both false, an
  // output hdrMode other than 0 still gives half float. Before Init sets output_, the two flags
  // alone decide.
  return hdrPostChain_ || enhanced_ || (output_ != nullptr && output_->hdrMode != 0) ? kRgba16f
                                                                                    : Format::R8G8B8A8_UNORM;
}

// ------------------------------------------------------------------ Init

bool SceneRenderer::Init(Renderer& renderer, TextureManager& textures) {
  // The steps below build on each other: samplers and set layouts before the pipeline layout, that
  // layout before the pipelines, and the format members before the pipeline table that reads them.
  // A failing step returns at once and leaves what was made so far to Shutdown.
  gpu::Device* device = renderer.device();
  if (device == nullptr) {
    LogError("scene renderer: scene pipeline layout failed");
    return false;
  }
  // Step 1: the output side, the formats, the texture manager and device.
  output_ = &renderer;
  // A frame that never went in built none of the structures it recorded;
  // only a Build of that very frame is undone (the slot's older one ran).
  renderer.frameDropped = [this](std::uint32_t slot) {
    // buildFrame holds the frame number of the slot's last recorded build. If it differs from the
    // current frameCount, the build belongs to an earlier frame and stays.
    if (rayTracing_ != nullptr && output_ != nullptr && rt_.buildFrame[slot & 1u] == output_->frameCount) {
      rayTracing_->ForgetUnsubmitted(slot % kFrameSlots);
    }
  };
  // The enhanced pipeline excludes the HDR post chain, but both lead to half-float post targets.
  // With pipelineMode 1 and hdrMode 1, hdrPostChain_ is false and postFormat_ is still kRgba16f
  // through enhanced_.
  enhanced_ = renderer.pipelineMode == 1;
  hdrPostChain_ = !enhanced_ && renderer.hdrMode != 0;
  postFormat_ = hdrPostChain_ || enhanced_ ? kRgba16f : Format::R8G8B8A8_UNORM;
  gbufferFormat_ = enhanced_ ? kRgba16f : Format::R8G8B8A8_UNORM;
  sdrBloomFormat_ = enhanced_ ? kRgba16f : Format::R8G8B8A8_SRGB;
  textures_ = &textures;
  device_ = device;
  const gpu::DeviceInfo* info = device->Capabilities();
  // This has to be known before the frame sets are made, because the sampler bindings differ on
  // D3D12. Missing device info counts as not D3D12.
  d3d12_ = info != nullptr && info->backend == gpu::Backend::D3D12;

  // Steps 2-4.
  if (!CreateSamplers()) {
    // The device logged the failing sampler; a frame set without its
    // samplers cannot be written.
    LogError("scene renderer: frame set layout failed");
    return false;
  }
  if (!CreateFrameSets()) return false;
  gpu::PipelineLayoutDesc layout;
  // The position in this list is the set number the shaders use: the texture set is set 0, the
  // frame set is set 1. Every pipeline of the main table shares this layout, so swapping the two
  // breaks all of their shaders.
  layout.setLayouts = {textures.SetLayout(), frameSetLayout_};
  layout.pushConstantSize = kScenePushBytes;
  layout.pushConstantStages = kScenePushStages;
  sceneLayout_ = device->CreatePipelineLayout(layout);
  if (sceneLayout_ == 0) {
    LogError("scene renderer: scene pipeline layout failed");
    return false;
  }
  // Step 5.
  if (d3d12_ && !CreateDispatchInfoSets()) {
    LogError("scene renderer: DispatchInfo set failed");
    return false;
  }
  // Steps 6-7.
  if (!CreateFrameSlots()) return false;
  // The block is sized and zeroed first, then ResetFrameConstants fills in its starting values.
  // Shutdown empties it again.
  frameConstants_.assign(kFrameConstantsBytes, 0);
  ResetFrameConstants(frameConstants_);
  // Steps 8-9.
  CreateBuiltinTextures();
  // The frame sets have no placeholder for the lobe table (binding 4), and
  // the white image stands in for every empty table entry: without either a
  // set would name an image that does not exist.
  if (builtins_[kLobe].Empty() || builtins_[kWhite].Empty()) {
    LogError("scene renderer: built-in texture {} could not be made", builtins_[kLobe].Empty() ? "lobe table" : "white");
    return false;
  }
  if (!EnsureShadowTarget()) return false;
  // Step 10.
  LogInfo("startup: scene pipelines");
  if (!CreatePipelines()) return false;
  // Step 11.
  LogInfo("startup: subsurface scattering pass");
  // The result is kept as a flag and does not stop Init, so the scene can run without this pass.
  // It receives the two set layouts in the same order as the scene layout, and the nearest clamp
  // sampler.
  subsurfaceAvailable_ = subsurface_.Init(*device, textures.SetLayout(), frameSetLayout_, kRgba16f, samplers_[0]);
  // Step 12: the ray tracer, when the device can trace rays.
  StartRayTracing(textures);
  // Step 13: one probe over the whole world.
  SceneProbe probe;
  probe.worldToBox = glm::mat4(1.0f);
  probe.box = glm::mat4(1.0f);
  // Only the three scale entries change and the fourth diagonal entry stays 1. World positions
  // from -10000 to 10000 map to -1 to 1, so x = 5000 gives 0.5; box is the inverse and takes 0.5
  // back to 5000.
  for (int i = 0; i < 3; ++i) {
    probe.worldToBox[i][i] = 0.0001f;
    probe.box[i][i] = 10000.0f;
  }
  probe.fades.fill(10000.0f);
  probe.weight = 1.0f;
  probe.sh[0] = glm::vec3(0.35f);
  defaultLighting_.probes.push_back(probe);
  return true;
}

// Gives constant 0, the size of the shader's texture array. It is at least 1, also without a
// texture manager, because a shader array cannot have length zero. MainPipelineTable derives its
// slots value in the same way, so the two have to stay equal.
std::vector<gpu::SpecializationConstant> SceneRenderer::TextureSetConstants() const {
  const std::uint32_t slots = textures_ != nullptr ? std::max(textures_->TextureCapacity(), 1u) : 1u;
  return {{0, slots}};
}

// On a device without descriptor indexing, "_ci" goes in before the last dot: "hit.rgen" becomes
// "hit_ci.rgen", and a name without a dot gets it at the end. A shader of that second name must
// therefore exist for each name passed in. Without device info the name stays as it is.
std::string SceneRenderer::TexturedHitsShader(std::string_view name) const {
  const gpu::DeviceInfo* info = device_ != nullptr ? device_->Capabilities() : nullptr;
  std::string shader(name);
  if (info == nullptr || info->descriptorIndexing) return shader;
  const std::size_t dot = shader.rfind('.');
  shader.insert(dot == std::string::npos ? shader.size() : dot, "_ci");
  return shader;
}

// The order of the rows is part of the interface. Index 0 goes to the subsurface pass, the whole
// run is written to the sampler binding, and index 4 is the comparison sampler that D3D12 binds on
// its own. A row put in between would shift what the shaders sample with.
bool SceneRenderer::CreateSamplers() {
  struct Row {
    std::uint32_t filter;
    std::uint32_t address;
    bool compare;
  };
  // nearest clamp, linear clamp, nearest repeat, linear repeat, shadow compare
  constexpr Row kRows[5] = {{0, 2, false}, {1, 2, false}, {0, 0, false}, {1, 0, false}, {1, 2, true}};
  for (std::size_t i = 0; i < 5; ++i) {
    gpu::SamplerDesc desc;
    desc.magFilter = desc.minFilter = desc.mipmapMode = kRows[i].filter;
    desc.addressU = desc.addressV = desc.addressW = kRows[i].address;
    desc.maxAnisotropy = 1.0f;
    desc.compareEnable = kRows[i].compare;
    // A comparison lookup yields 1 where the reference depth is less than the stored depth. The
    // linear filter then blends the results of neighbouring texels, not their depths.
    desc.compareOp = kRows[i].compare ? kCompareLess : 0;
    desc.minLod = 0.0f;
    // High enough to leave every mip level of a texture reachable.
    desc.maxLod = 1000.0f;
    desc.borderColor = 0;
    samplers_[i] = device_->CreateSampler(desc);
    if (samplers_[i] == 0) return false;
  }
  return true;
}

// Makes one layout and, for each frame slot, a render set, an output set and the pass sets, all of
// that one layout. The sets are still unwritten afterwards; WriteFrameSets fills them.
bool SceneRenderer::CreateFrameSets() {
  const gpu::DeviceInfo* info = device_->Capabilities();
  const bool indexing = info == nullptr || info->descriptorIndexing;
  gpu::SetLayoutDesc layout;
  layout.bindings = {
      {frameset::kFrameData, kDescStorageBuffer, 1, kStageAll, 0},
      {frameset::kSkinMatrices, kDescStorageBuffer, 1, kStageAll, 0},
      // Without descriptor indexing every entry is always written, so the
      // binding needs no partial binding (which such devices lack).
      {frameset::kTextureTable, kDescSampledImage, frameset::kTableSize, kStageAll,
       indexing ? kBindingPartiallyBound : 0},
      {frameset::kSamplers, kDescSampler, d3d12_ ? 4u : frameset::kSamplerCount, kStageAll, 0},
      {frameset::kLobeTable, kDescSampledImage, 1, kStageAll, 0},
      {frameset::kLuminance, kDescStorageBuffer, 1, kStageAll, 0},
  };
  // On D3D12 the sampler array above has four entries and the comparison sampler gets a binding of
  // its own. WriteFrameSets splits the samplers in the same way, and the two places must agree.
  if (d3d12_) layout.bindings.push_back({frameset::kShadowSamplerD3D12, kDescSampler, 1, kStageAll, 0});
  frameSetLayout_ = device_->CreateSetLayout(layout);
  if (frameSetLayout_ == 0) {
    LogError("scene renderer: frame set layout failed");
    return false;
  }
  gpu::DescriptorPoolDesc pool;
  // Per frame slot: render resolution, output resolution, and one set per
  // pass that draws into a target of the table (render resolution without
  // that target).
  constexpr std::uint32_t kSets = kFrameSlots * (2 + kPassSetCount);
  // The counts per set follow the bindings above: three storage buffers, 64 table images plus the
  // lobe table, and five samplers. On D3D12 the samplers split into 4 + 1 and the sum stays the
  // same. A new binding has to be added here too, or the pool can run out during the allocations
  // below.
  pool.sizes = {{kDescStorageBuffer, 3 * kSets}, {kDescSampledImage, 65 * kSets}, {kDescSampler, 5 * kSets}};
  pool.maxSets = kSets;
  framePool_ = device_->CreateDescriptorPool(pool);
  if (framePool_ == 0) {
    LogError("scene renderer: frame descriptor pool failed");
    return false;
  }
  for (FrameSlot& slot : slots_) {
    slot.renderSet = device_->AllocateSet(framePool_, frameSetLayout_, 0);
    if (slot.renderSet == 0) return false;
    slot.outputSet = device_->AllocateSet(framePool_, frameSetLayout_, 0);
    if (slot.outputSet == 0) return false;
    for (std::uint64_t& set : slot.passSets) {
      set = device_->AllocateSet(framePool_, frameSetLayout_, 0);
      if (set == 0) return false;
    }
  }
  return true;
}

// Gives each frame slot a small uniform buffer and a compute set that points at it. The set is
// written once here and keeps its buffer, so WriteFrameSets has nothing to do for it.
bool SceneRenderer::CreateDispatchInfoSets() {
  gpu::SetLayoutDesc layout;
  layout.bindings = {{0, kDescUniformBuffer, 1, kStageCompute, 0}};
  dispatchLayout_ = device_->CreateSetLayout(layout);
  if (dispatchLayout_ == 0) return false;
  gpu::DescriptorPoolDesc pool;
  // One set per frame slot is taken from this pool, so a larger slot count needs a larger pool.
  pool.sizes = {{kDescUniformBuffer, 2}};
  pool.maxSets = 2;
  dispatchPool_ = device_->CreateDescriptorPool(pool);
  if (dispatchPool_ == 0) return false;
  for (FrameSlot& slot : slots_) {
    slot.dispatchSet = device_->AllocateSet(dispatchPool_, dispatchLayout_, 0);
    gpu::BufferDesc desc;
    desc.size = 256;
    desc.usage = kBufferUniform;
    desc.upload = true;
    if (slot.dispatchSet == 0 || !device_->CreateBuffer(desc, slot.dispatchInfo)) return false;
    // The set exposes the first 16 bytes of the 256-byte buffer; a shader cannot read past them
    // through this binding.
    const gpu::DescriptorBufferInfo buffer{slot.dispatchInfo.handle, 0, 16};
    gpu::DescriptorWrite write;
    write.set = slot.dispatchSet;
    write.binding = 0;
    write.descriptorType = kDescUniformBuffer;
    write.buffers = std::span(&buffer, 1);
    // The write holds only spans to the two locals above, so both have to live until this call
    // returns.
    device_->UpdateSets(std::span(&write, 1));
  }
  return true;
}

bool SceneRenderer::CreateFrameSlots() {
  // The query pools for light timing exist only while this variable is set. It is read once per
  // call, so all slots agree.
  const bool lightTiming = EnvIsSet("HV_LIGHT_TIMING");
  for (FrameSlot& slot : slots_) {
    gpu::BufferDesc frame;
    frame.size = kFrameDataBytes;
    frame.usage = kBufferStorage;
    frame.upload = true;
    frame.name = "frame data";
    // Copied from the frame description, so the skin buffer takes over its storage usage and
    // upload memory. Changes made to frame above this line reach both buffers.
    gpu::BufferDesc skin = frame;
    skin.size = kSkinMatrixBytes;
    skin.name = "skin matrices";
    gpu::BufferDesc luminance;
    luminance.size = kLuminanceBytes;
    luminance.usage = kBufferStorage;
    luminance.readback = true;
    // These three buffers are required, since each frame set binds them. The query pools below are
    // optional and a failure there does not stop start-up.
    if (!device_->CreateBuffer(frame, slot.frameData) || !device_->CreateBuffer(skin, slot.skinMatrices) ||
        !device_->CreateBuffer(luminance, slot.luminance)) {
      return false;
    }
    slot.timestamps = device_->CreateQueryPool(kTimestamps);
    // Without it the timings are read from the pool, which waits.
    gpu::BufferDesc copy;
    // A timestamp result is 64 bits wide, hence 8 bytes per query.
    copy.size = static_cast<std::uint64_t>(kTimestamps) * 8;
    copy.usage = kBufferTransferDst;
    copy.readback = true;
    copy.name = "frame timestamps";
    // A failed creation leaves an empty resource behind, so later code can test the handle to see
    // whether the copy exists.
    if (slot.timestamps != 0 && !device_->CreateBuffer(copy, slot.timestampCopy)) slot.timestampCopy = {};
    slot.upscaleTimestamps = device_->CreateQueryPool(kUpscaleTimestamps);
    if (lightTiming) slot.lightTimestamps = device_->CreateQueryPool(kLightTimestamps);
  }
  return true;
}

// Also takes the DispatchInfo buffers that CreateDispatchInfoSets made. The descriptor sets are
// not freed one by one: they go with their pools, which Shutdown destroys afterwards. The GPU must
// be idle by then.
void SceneRenderer::DestroyFrameSlots() {
  for (FrameSlot& slot : slots_) {
    device_->DestroyBuffer(slot.frameData);
    device_->DestroyBuffer(slot.skinMatrices);
    device_->DestroyBuffer(slot.luminance);
    device_->DestroyBuffer(slot.timestampCopy);
    device_->DestroyBuffer(slot.dispatchInfo);
    device_->DestroyQueryPool(slot.timestamps);
    device_->DestroyQueryPool(slot.upscaleTimestamps);
    device_->DestroyQueryPool(slot.lightTimestamps);
    slot = FrameSlot{};
  }
}

// ------------------------------------------------------------------ frame sets

void SceneRenderer::FillRenderTable(FrameTable& table) const {
  const gpu::RenderTarget& white = builtins_[kWhite];
  // White goes in first so that each entry names an existing image, and the calls below replace
  // only what is there. A target that is switched off is therefore read as white, and devices
  // without partial binding get a fully written table.
  table.fill(TableEntry{white.view, kLayoutShaderRead});
  auto put = [&](int slot, const gpu::RenderTarget& image) {
    // A negative slot marks a target that has no place in the table. An empty image keeps the
    // white entry.
    if (slot < 0 || image.Empty()) return;
    const bool depth = gpu::FormatIsDepth(gpu::FormatInfo(image.format));
    table[static_cast<std::size_t>(slot)] = {image.view, depth ? kLayoutDepthReadOnly : kLayoutShaderRead};
  };
  // The index into targets_ is also the row of the target description, so both must keep the same
  // order. The fixed slots below are written after this loop and win if a target had the same
  // number.
  for (std::size_t row = 0; row < kTargetCount; ++row) put(TargetInfo(row).slot, targets_[row]);
  put(15, shadowAtlas_);
  put(24, builtins_[kFresnel]);
  put(25, builtins_[kMaterialTable]);
  put(26, builtins_[kDither]);
  put(27, builtins_[kLutCurrent]);
  put(28, builtins_[kLutPrevious]);
  put(29, builtins_[kNoisePlaceholder]);
  put(30, builtins_[kFlarePlaceholder]);
  put(31, white);
}

// Rewrites the sets of all frame slots at once, not just those of the current frame. Vulkan
// forbids updating such a set while submitted work still uses it, so the caller must make sure
// that no frame is in flight. It has to run again whenever an image in the table is made anew,
// since the sets hold views.
void SceneRenderer::WriteFrameSets() {
  if (device_ == nullptr || frameSetLayout_ == 0) return;
  FillRenderTable(renderTable_);
  // Step 3: the output side samples the view-filter noise.
  if (output_ != nullptr) output_->SetSceneView(renderTable_[29].view);
  // The order matters: the output table starts as a copy of the render table with its upscale
  // entries already bound, and the second call then changes that copy alone.
  BindUpscaleTargets(renderTable_, false);
  outputTable_ = renderTable_;
  BindUpscaleTargets(outputTable_, true);

  std::array<gpu::DescriptorImageInfo, 64> renderImages{};
  std::array<gpu::DescriptorImageInfo, 64> outputImages{};
  for (std::size_t i = 0; i < 64; ++i) {
    renderImages[i] = {renderTable_[i].view, renderTable_[i].layout, 0};
    outputImages[i] = {outputTable_[i].view, outputTable_[i].layout, 0};
  }
  // A pass that draws into targets of the table sees white there, so no
  // bound descriptor names an image in attachment layout.
  std::array<std::array<gpu::DescriptorImageInfo, 64>, kPassSetCount> passImages{};
  // The post chain's passes read the frame through the second variant (the
  // resolved images while upscaling; the same table otherwise).
  const auto passTable = [&](PassSet pass, std::initializer_list<TargetId> drawn) {
    // The last test covers a range and so depends on the order of the PassSet enum: a set inserted
    // between kDofAPassSet and kMotionEPassSet is treated as a post pass without being named here.
    const bool post = pass == kPostAPassSet || pass == kPostBPassSet || pass == kAccumAPassSet ||
                      pass == kAccumBPassSet || pass == kFlarePassSet || pass == kBloomAPassSet ||
                      pass == kBloomBPassSet || pass == kBloomSumOnlyPassSet || pass == kBloomSumPassSet ||
                      (pass >= kDofAPassSet && pass <= kMotionEPassSet);
    // The whole table is copied first and the drawn targets are then overwritten. For
    // kGbufferPassSet this gives the render table with Albedo, Normal and Material shown as white.
    // In the other order the copy would bring the real views back.
    passImages[pass] = post ? outputImages : renderImages;
    for (const TargetId id : drawn) {
      const int slot = TargetInfo(id).slot;
      if (slot >= 0) passImages[pass][static_cast<std::size_t>(slot)] = {builtins_[kWhite].view, kLayoutShaderRead, 0};
    }
  };
  // Takes slot numbers instead of targets and starts from the render table, whatever the pass. The
  // numbers are used directly as indices, so they have to lie from 0 to 63.
  const auto hideSlots = [&](PassSet pass, std::initializer_list<int> slots) {
    passImages[pass] = renderImages;
    for (const int slot : slots) passImages[pass][static_cast<std::size_t>(slot)] = {builtins_[kWhite].view, kLayoutShaderRead, 0};
  };
  hideSlots(kUpscaleMotionPassSet, {kSlotMotionVectors});
  hideSlots(kUpscaleDemodPassSet, {kSlotOpaque, kSlotHandLight});
  hideSlots(kNeuralInputPassSet, {TargetInfo(TargetId::NeuralInput).slot});
  passTable(kGbufferPassSet, {TargetId::Albedo, TargetId::Normal, TargetId::Material});
  passTable(kOcclusionRawPassSet, {TargetId::OcclusionRaw});
  passTable(kOcclusionPassSet, {TargetId::Occlusion});
  passTable(kProbePassSet, {TargetId::ProbeOcclusion});
  passTable(kLightPassSet, {TargetId::Diffuse, TargetId::Specular});
  passTable(kColourPassSet, {TargetId::Hdr});
  passTable(kPostAPassSet, {TargetId::PostA});
  passTable(kPostBPassSet, {TargetId::PostB});
  passTable(kSceneCopyPassSet, {TargetId::SceneCopy});
  passTable(kAccumAPassSet, {TargetId::AccumA});
  passTable(kAccumBPassSet, {TargetId::AccumB});
  passTable(kFlarePassSet, {TargetId::Flare});
  passTable(kBloomAPassSet, {TargetId::BloomA});
  passTable(kBloomBPassSet, {TargetId::BloomB});
  // BloomSum alone is hidden here, so BloomA can still be read. The next set is for drawing both
  // at once, as the two outputs of kawase_sum.frag need.
  passTable(kBloomSumOnlyPassSet, {TargetId::BloomSum});
  passTable(kBloomSumPassSet, {TargetId::BloomA, TargetId::BloomSum});
  passTable(kEffectsDepthPassSet, {TargetId::Hdr, TargetId::NearFarDepth});
  passTable(kEffectsPassSet, {TargetId::Hdr, TargetId::ParticlesNear, TargetId::ParticlesFar});
  passTable(kMirrorPassSet, {TargetId::Mirror});
  passTable(kMirrorResolvePassSet, {TargetId::MirrorResolve});
  passTable(kMirrorLayerPassSet, {TargetId::Particles, TargetId::Hdr, TargetId::Depth});
  passTable(kDofAPassSet, {TargetId::DofA});
  passTable(kDofBPassSet, {TargetId::DofB});
  passTable(kDofCPassSet, {TargetId::DofC});
  passTable(kDofDPassSet, {TargetId::DofD});
  passTable(kDofEPassSet, {TargetId::DofE});
  // For passes that draw two images together. The single sets above hide one of the pair and leave
  // the other readable, so they cannot stand in for these.
  passTable(kDofBCPassSet, {TargetId::DofB, TargetId::DofC});
  passTable(kDofDEPassSet, {TargetId::DofD, TargetId::DofE});
  passTable(kMotionAPassSet, {TargetId::MotionA});
  passTable(kMotionTile0PassSet, {TargetId::MotionTile0});
  passTable(kMotionTile1PassSet, {TargetId::MotionTile1});
  passTable(kMotionTile2PassSet, {TargetId::MotionTile2});
  passTable(kMotionTile3PassSet, {TargetId::MotionTile3});
  passTable(kMotionTile4PassSet, {TargetId::MotionTile4});
  passTable(kMotionTileMaxPassSet, {TargetId::MotionTileMax});
  passTable(kMotionBPassSet, {TargetId::MotionB});
  passTable(kMotionCPassSet, {TargetId::MotionC});
  passTable(kMotionDPassSet, {TargetId::MotionD});
  passTable(kMotionEPassSet, {TargetId::MotionE});
  passTable(kRefmapPassSet, {TargetId::Refmap});
  passTable(kReflectionLayerPassSet, {TargetId::Reflection, TargetId::ReflectionHistoryA});
  passTable(kReflectionHistoryBPassSet, {TargetId::ReflectionHistoryB, TargetId::Hdr});
  passTable(kReflectionSparePassSet, {TargetId::ReflectionSpare, TargetId::Hdr});
  passTable(kMirrorSurfacesPassSet, {TargetId::Mirror, TargetId::Depth});
  const std::uint32_t samplerCount = d3d12_ ? 4u : frameset::kSamplerCount;
  const gpu::DescriptorImageInfo lobe{builtins_[kLobe].view, kLayoutShaderRead, 0};
  // The writes collected below hold spans into these arrays, the image arrays and the lobe entry.
  // All of them have a fixed size and outlive the UpdateSets call; a vector that grew in the loop
  // would leave earlier spans pointing at freed memory.
  std::array<std::array<gpu::DescriptorBufferInfo, 3>, kFrameSlots> buffers{};
  std::vector<gpu::DescriptorWrite> writes;
  constexpr std::uint32_t kKinds = 2 + kPassSetCount;
  // One counter runs over all sets of all slots. With K kinds, n = K + 2 gives slot 1 and kind 2,
  // which is passSets[0] of the second slot.
  for (std::uint32_t n = 0; n < kKinds * kFrameSlots; ++n) {
    const FrameSlot& slot = slots_[n / kKinds];
    const std::uint32_t kind = n % kKinds;  // 0 render, 1 output, then the pass sets
    const std::uint64_t set = kind == 0 ? slot.renderSet : kind == 1 ? slot.outputSet : slot.passSets[kind - 2];
    if (set == 0) continue;
    auto& b = buffers[n / kKinds];
    b[0] = {slot.frameData.handle, 0, slot.frameData.size};
    b[1] = {slot.skinMatrices.handle, 0, slot.skinMatrices.size};
    b[2] = {slot.luminance.handle, 0, slot.luminance.size};
    gpu::DescriptorWrite w;
    w.set = set;
    w.descriptorType = kDescStorageBuffer;
    w.binding = frameset::kFrameData;
    w.buffers = std::span(&b[0], 1);
    writes.push_back(w);
    w.binding = frameset::kSkinMatrices;
    w.buffers = std::span(&b[1], 1);
    writes.push_back(w);
    w.binding = frameset::kLuminance;
    w.buffers = std::span(&b[2], 1);
    writes.push_back(w);
    // Cleared before the kind of descriptor changes, so that the buffer span of the last write
    // does not travel along with an image or sampler write.
    w = {};
    w.set = set;
    w.binding = frameset::kTextureTable;
    w.descriptorType = kDescSampledImage;
    w.images = kind == 0   ? std::span<const gpu::DescriptorImageInfo>(renderImages)
               : kind == 1 ? std::span<const gpu::DescriptorImageInfo>(outputImages)
                           : std::span<const gpu::DescriptorImageInfo>(passImages[kind - 2]);
    writes.push_back(w);
    w = {};
    w.set = set;
    w.binding = frameset::kSamplers;
    w.descriptorType = kDescSampler;
    w.samplers = std::span(samplers_.data(), samplerCount);
    writes.push_back(w);
    w = {};
    w.set = set;
    w.binding = frameset::kLobeTable;
    w.descriptorType = kDescSampledImage;
    w.images = std::span(&lobe, 1);
    if (lobe.view != 0) writes.push_back(w);
    if (d3d12_) {
      w = {};
      w.set = set;
      w.binding = frameset::kShadowSamplerD3D12;
      w.descriptorType = kDescSampler;
      // Index 4 is the comparison sampler, which the four-entry array above leaves out on D3D12.
      w.samplers = std::span(&samplers_[4], 1);
      writes.push_back(w);
    }
  }
  device_->UpdateSets(writes);
}

// ------------------------------------------------------------------ pipelines

std::vector<SceneRenderer::PipelineRow> SceneRenderer::MainPipelineTable() const {
  // Describes the pipelines without creating any. The place of a row is its index in pipelines_,
  // while the numbers at the line ends count from 1: bright.frag, number 14, lands in
  // pipelines_[13]. Inserting or removing a row shifts all later ones, so the pipeline indices
  // must change with it.
  const Format bloom = BloomFormat();
  const Format post = postFormat_;
  const Format screen = ScreenFormat();
  const Format g = gbufferFormat_;
  std::vector<PipelineRow> rows;
  // The helpers return pointers into rows. Each is used before the next row is added, because a
  // push beyond the reserved size would move the rows and leave the pointer dangling.
  rows.reserve(kPipelineCount);
  auto base = [&](const char* vs, const char* fs, std::vector<Format> colours) {
    PipelineRow row;
    gpu::GraphicsPipelineDesc& d = row.graphics;
    d.vertexShader = vs;
    d.fragmentShader = fs;
    d.layout = sceneLayout_;
    d.colorFormats = std::move(colours);
    // Larger depth values are nearer here, so a draw passes when its depth is greater than or
    // equal to the stored one. This has no effect until a row turns the depth test on.
    d.depthCompareOp = kCompareGreaterOrEqual;
    d.defaultWriteMask = kMaskAll;
    return row;
  };
  auto full = [&](const char* fs, std::vector<Format> colours) {
    rows.push_back(base("fullscreen.vert", fs, std::move(colours)));
    return &rows.back().graphics;
  };
  auto mesh = [&](const char* vs, const char* fs, std::vector<Format> colours, bool write) {
    PipelineRow row = base(vs, fs, std::move(colours));
    row.graphics.vertexKind = gpu::kVertexStandard;
    row.graphics.depthFormat = kD32f;
    row.graphics.depthTest = true;
    row.graphics.depthWrite = write;
    rows.push_back(std::move(row));
    return &rows.back().graphics;
  };
  auto compute = [&](const char* shader) {
    PipelineRow row;
    row.compute = true;
    row.computeDesc.layout = sceneLayout_;
    row.computeDesc.shader = shader;
    rows.push_back(std::move(row));
  };

  // The G-buffer shader reads the materials' base textures through the
  // texture set: its array size, whether only constant indices reach it,
  // and (constant 2) whether texels of low alpha are cut away, as for
  // opaque draws; decals blend by that alpha instead.
  const gpu::DeviceInfo* info = device_ != nullptr ? device_->Capabilities() : nullptr;
  const std::uint32_t slots = textures_ != nullptr ? std::max(textures_->TextureCapacity(), 1u) : 1u;
  // Without descriptor indexing, or without device info, the shaders are told to use constant
  // indices only.
  const std::uint32_t constantIndexOnly = info == nullptr || !info->descriptorIndexing ? 1u : 0u;
  gpu::GraphicsPipelineDesc* d = mesh("mesh.vert", "gbuffer.frag", {g, kRgba16f, g}, true);  // 1
  d->specialization = {{0, slots}, {1, constantIndexOnly}, {2, 1}};
  d = mesh("mesh.vert", "gbuffer.frag", {g, kRgba16f, g}, false);  // 2
  d->specialization = {{0, slots}, {1, constantIndexOnly}, {2, 0}};
  // Decals lie on surfaces that are already drawn: they test depth with a bias but do not write
  // it. The masks keep the stored alpha of the first two targets, and blue and alpha of the third,
  // out of the blending.
  d->depthBias = true;
  d->defaultBlendMode = kAlpha;
  d->writeMasks = {kMaskRgb, kMaskRgb, kMaskRg};
  d = mesh("shadow.vert", "shadow.frag", {}, true);  // 3
  d->depthBias = true;
  rows.push_back(base("volume.vert", "probe.frag", {kRgba16f}));  // 4
  rows.back().graphics.defaultBlendMode = kAddTransmitAlpha;
  d = full("probe_resolve.frag", {kRgba16f, kRgba16f});  // 5
  // Names a depth format although the depth test stays off. A pipeline has to match the
  // attachments of the pass it is used in, also those it does not touch. The second colour target
  // is declared for the same reason, and its mask of 0 keeps it unchanged.
  d->depthFormat = kD32f;
  d->writeMasks = {kMaskAll, 0};
  rows.push_back(base("volume.vert", "light.frag", {kRgba16f, kRgba16f}));  // 6
  d = &rows.back().graphics;
  d->depthFormat = kD32f;
  d->depthTest = true;
  // Reversed against the default: the light volume shades where its own surface lies at or behind
  // the stored depth, so scene points in front of that surface are lit.
  d->depthCompareOp = kCompareLessOrEqual;
  // CreatePipelines sets this flag before it asks for the table; a table built earlier would carry
  // the old value.
  d->depthBounds = lightDepthBounds_;
  d->defaultBlendMode = kAdditive;
  d->writeMasks = {kMaskAll, 0};
  full("compose.frag", {kRgba16f})->depthFormat = kD32f;  // 7
  // The first two forward rows have the same description, and the third differs in not writing
  // depth. Each still holds an index of its own, so merging two of them would shift the rest of
  // the table.
  mesh("mesh.vert", "forward.frag", {kRgba16f}, true)->defaultBlendMode = kPremultiplied;   // 8
  mesh("mesh.vert", "forward.frag", {kRgba16f}, true)->defaultBlendMode = kPremultiplied;   // 9
  mesh("mesh.vert", "forward.frag", {kRgba16f}, false)->defaultBlendMode = kPremultiplied;  // 10
  compute("luminance.comp");       // 11
  compute("reflect_colour.comp");  // 12
  mesh("velocity.vert", "velocity.frag", {kRgba16f}, false);  // 13
  full("bright.frag", {bloom});                        // 14
  // The Kawase steps read bloom_a alone, but for the steps of the separate
  // add that read bloom_b (kawase.frag's constant 0).
  full("kawase.frag", {bloom})->specialization = {{0, BloomSeparateAdd() ? 0u : 7u}};  // 15
  // Adds onto what the target already holds, where the row before replaces it. Its constant is 7
  // in either bloom mode; only the row before switches to 0 for the separate add.
  d = full("kawase.frag", {bloom});  // 16
  d->defaultBlendMode = kAdditive;
  d->specialization = {{0, 7u}};
  // The first output replaces its target and the second adds to its own, so a single draw both
  // makes the next blur step and sums it up.
  full("kawase_sum.frag", {bloom, bloom})->blendModes = {0, kAdditive};  // 17
  full("gaussian.frag", {bloom});                      // 18
  full("tonemap.frag", {post});                        // 19
  full("fxaa.frag", {post});                           // 20
  // The same shader appears twice because the colour format is fixed in a pipeline: one row is for
  // post targets, one for half-float targets. The two mb_composite.frag rows are split likewise
  // and also differ in blending.
  full("date_resolve.frag", {post});                   // 21
  full("date_resolve.frag", {kRgba16f});               // 22
  full("mirror_temporal.frag", {kRgba16f});            // 23
  full("dof_blend.frag", {post});                      // 24
  full("dof_merge.frag", {post});                      // 25
  full("dof_layers.frag", {kRgba16f, kRgba16f});       // 26
  full("dof_gather.frag", {kRgba16f, kRgba16f});       // 27
  // Writes the alpha channel alone, so the colour already in the target survives this draw.
  full("dof_ratio.frag", {post})->defaultWriteMask = kMaskAlpha;  // 28
  full("mb_composite.frag", {post})->defaultBlendMode = kAlpha;   // 29
  full("mb_composite.frag", {kRgba16f});               // 30
  full("dof_down.frag", {kRgba16f});                   // 31
  full("dof_blur.frag", {kRgba16f});                   // 32
  full("mb_velocity.frag", {kRgba16f});                // 33
  full("mb_tile.frag", {kRgba16f});                    // 34
  full("mb_bake.frag", {kRgba16f});                    // 35
  full("mb_mcguire.frag", {kRgba16f});                 // 36
  full("fsblur.frag", {post});                         // 37
  full("banding.frag", {post});                        // 38
  // The screen effects dither only what lands in 8 bits.
  full("screen_fx.frag", {screen})->specialization = {{0, screen == Format::R8G8B8A8_UNORM ? 1u : 0u}};  // 39
  full("debug.frag", {screen});                        // 40
  // The subliminal string and the backdrop read their pictures through the
  // texture set, as the G-buffer shader reads the materials' textures.
  full("subliminal_string.frag", {post})->specialization = {{0, slots}, {1, constantIndexOnly}};  // 41
  full("backdrop.frag", {post})->specialization = {{0, slots}, {1, constantIndexOnly}};  // 42
  full("ssao.frag", {Format::R8_UNORM});               // 43
  full("ssao_blur.frag", {Format::R8_UNORM});          // 44
  full("reflect_make.frag", {kRgba16f});               // 45
  full("reflect_blend.frag", {kRgba16f});              // 46
  full("reflect_layer.frag", {kRgba16f, kRgba16f});    // 47
  full("reflect_temporal.frag", {kRgba16f, kRgba16f}); // 48
  full("vfx_composite.frag", {kRgba16f});              // 49
  d = full("vfx_depth_down.frag", {Format::R32G32_SFLOAT});  // 50
  d->depthFormat = kD32f;
  // Depth is written only while the depth test is on. The test is therefore enabled with a
  // comparison that passes for every pixel, which lets the fullscreen draw fill the whole depth
  // target.
  d->depthTest = true;
  d->depthWrite = true;
  d->depthCompareOp = kCompareAlways;
  return rows;
}

bool SceneRenderer::CreatePipelines() {
  // Remembers which screen format the pipelines were made for, so that a later change of
  // ScreenFormat() can be noticed.
  screenFormatMade_ = ScreenFormat();
  const gpu::DeviceInfo* info = device_->Capabilities();
  // Both values are static, so pipelines made again later in the run see the same switch as the
  // first time, and the c_str() pointer below stays valid.
  static const std::string depthBoundsSwitch = GetEnv("HV_LIGHT_DEPTH_BOUNDS");
  static const bool depthBoundsSet = EnvIsSet("HV_LIGHT_DEPTH_BOUNDS");
  lightDepthBounds_ = LightDepthBoundsFlag(info != nullptr && info->depthBounds,
                                           depthBoundsSet ? depthBoundsSwitch.c_str() : nullptr);
  const std::vector<PipelineRow> rows = MainPipelineTable();
  bool all = true;
  // The loop goes on after a failure, so one run tries every pipeline instead of stopping at the
  // first bad one. Failed entries hold 0, which DestroyPipelines skips.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    pipelines_[i] = rows[i].compute ? device_->CreateComputePipeline(rows[i].computeDesc)
                                    : device_->CreateGraphicsPipeline(rows[i].graphics);
    all = all && pipelines_[i] != 0;
    if (i == kKawaseSum) LogInfo("scene renderer: bloom chain on {}", "render passes");
  }
  if (!all) {
    LogError("scene renderer: pipeline creation failed");
    return false;
  }
  LogInfo("startup: upscaler input passes");
  // Without its pipelines upscaling is unavailable; the scene still renders.
  (void)CreateUpscalePipelines();
  return true;
}

// Each handle is set to 0 and the map is cleared, so this can be called twice, or followed by
// CreatePipelines. The GPU must have finished with the pipelines first; Shutdown waits for that.
void SceneRenderer::DestroyPipelines() {
  for (std::uint64_t& p : pipelines_) {
    if (p != 0) device_->DestroyPipeline(p);
    p = 0;
  }
  if (fxaaHalfFloat_ != 0) device_->DestroyPipeline(fxaaHalfFloat_);
  fxaaHalfFloat_ = 0;
  DestroyPostCopyReference();
  for (const auto& [slot, pipeline] : motionGathers_) device_->DestroyPipeline(pipeline);
  motionGathers_.clear();
  DestroyUpscalePipelines();
}

// ------------------------------------------------------------------ Shutdown

void SceneRenderer::Shutdown() {
  // output_ marks a started renderer. Init sets it before it creates anything, so a start that
  // failed halfway is still cleaned up here, and a second call returns at once.
  if (output_ == nullptr) return;
  // Everything below destroys objects that submitted frames may still use, so this wait has to
  // come first.
  device_->WaitIdle();
  LogTimingReports();
  WriteTimingReports(std::getenv("HV_TIMING_CSV"), std::getenv("HV_FRAME_CSV"));
  ReleaseRetiredBuffers(true);
  for (gpu::BufferResource* b : {&composeDump_, &forwardDump_, &sceneDump_, &mirrorDump_}) {
    if (b->handle != 0) device_->DestroyBuffer(*b);
    *b = {};
  }
  for (gpu::BufferResource& b : mirrorProbeBuffers_) {
    if (b.handle != 0) device_->DestroyBuffer(b);
    b = {};
  }
  // Runs while the upscale query pools still exist and before upscale_ is reset; DestroyFrameSlots
  // takes the pools further down.
  for (std::uint32_t i = 0; i < kFrameSlots; ++i) ReadUpscaleTimes(i);
  // The configured upscaler feature goes with the scene renderer (the host
  // keeps the backend itself).
  ReleaseUpscaleFeature();
  upscale_ = UpscaleState{};
  // This pass was set up with the frame set layout and a sampler of this class, so it goes before
  // they are destroyed.
  subsurface_.Release();
  subsurfaceAvailable_ = false;
  // The statistics belong to the ray tracer and have to be read before StopRayTracing. Bytes are
  // divided by 1048576, so 3145728 bytes are logged as 3.0 MB.
  if (rayTracing_ != nullptr) {
    const RtStats& rt = *rayTracing_->Stats();
    LogInfo("ray tracing: {} static BLAS ({} triangles, {:.1f} MB), last frame {} instances, {} skinned ({} vertices)",
            rt.staticStructures, rt.staticTriangles, static_cast<double>(rt.staticBytes) / 1048576.0, rt.instances,
            rt.skinnedStructures, rt.skinnedVertices);
  }
  StopRayTracing();
  DestroyPipelines();
  DestroyTargets();
  device_->DestroyImage(shadowAtlas_);
  shadowAtlas_ = gpu::RenderTarget{};
  for (gpu::RenderTarget& image : builtins_) {
    device_->DestroyImage(image);
    image = gpu::RenderTarget{};
  }
  DestroyFrameSlots();
  device_->DestroyPipelineLayout(sceneLayout_);
  // Destroying a pool frees the sets allocated from it. DestroyFrameSlots has already cleared the
  // set handles in the slots, so none is left pointing into the pool.
  device_->DestroyDescriptorPool(framePool_);
  device_->DestroySetLayout(frameSetLayout_);
  device_->DestroyDescriptorPool(dispatchPool_);
  device_->DestroySetLayout(dispatchLayout_);
  for (std::uint64_t& s : samplers_) {
    device_->DestroySampler(s);
    s = 0;
  }
  // With frameSetLayout_ at 0, a late call of WriteFrameSets returns early. That check is needed
  // because device_ keeps its value after Shutdown.
  sceneLayout_ = framePool_ = frameSetLayout_ = dispatchPool_ = dispatchLayout_ = 0;
  frameConstants_.clear();
  frameConstants_.shrink_to_fit();
  // Init appends its world probe to this list, so without the reset a second Init would leave two
  // of them.
  defaultLighting_ = SceneLighting{};
  lutKey_.clear();
  previousLutKey_.clear();
  // The callback captured this object. The renderer must not keep it once the scene renderer has
  // shut down, and it has to be cleared while output_ still points there.
  output_->frameDropped = nullptr;
  output_ = nullptr;
}

}  // namespace hv
