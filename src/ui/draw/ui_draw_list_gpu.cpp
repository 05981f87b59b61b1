// The GPU half of the UI draw list: its device objects, the six pipelines,
// the per-frame upload and the recording of the draw commands.
#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "gpu/command_list.h"
#include "gpu/device.h"
#include "render/output/renderer.h"
#include "render/textures/texture_manager.h"
#include "ui/draw/ui_draw_list.h"

namespace hv::ui {
namespace {

// Vulkan values passed through the device layer.
constexpr std::uint32_t kFilterLinear = 1;
constexpr std::uint32_t kMipmapNearest = 0;
constexpr std::uint32_t kAddressClampToEdge = 2;
constexpr std::uint32_t kCombinedImageSampler = 1;
constexpr std::uint32_t kStorageBuffer = 7;
constexpr std::uint32_t kStageVertex = 0x1;
constexpr std::uint32_t kStageFragment = 0x10;
constexpr std::uint32_t kBufferStorage = 0x20;
constexpr std::uint32_t kBufferVertex = 0x80;
constexpr std::uint32_t kLayoutShaderReadOnly = 5;
constexpr std::uint32_t kBindGraphics = 0;
constexpr std::uint64_t kWholeSize = ~std::uint64_t{0};
constexpr std::uint32_t kBlendZero = 0;
constexpr std::uint32_t kBlendOne = 1;
constexpr std::uint32_t kBlendSrcAlpha = 6;
constexpr std::uint32_t kBlendOneMinusSrcAlpha = 7;
constexpr std::uint32_t kBlendOpAdd = 0;

// Each frame slot has its own vertex buffer, state buffer and set, so the CPU can fill one slot
// while the GPU may still read the other. The descriptor pool is sized from this count too.
constexpr std::uint32_t kFrameCount = 2;
constexpr std::uint32_t kPushBytes = 12;

// Specialization constants of ui_sprite.frag.
constexpr std::uint32_t kConstantSlotCount = 0;
constexpr std::uint32_t kConstantIndexOnly = 1;

// Colour source and destination, alpha source and destination, by pipeline:
// direct, layer mode and HDR output, each plain then additive.
constexpr std::uint32_t kBlendFactors[UiDrawList::kPipelineCount][4] = {
    {kBlendSrcAlpha, kBlendOneMinusSrcAlpha, kBlendZero, kBlendOne},
    {kBlendSrcAlpha, kBlendOne, kBlendZero, kBlendOne},
    {kBlendSrcAlpha, kBlendOneMinusSrcAlpha, kBlendOne, kBlendOneMinusSrcAlpha},
    {kBlendSrcAlpha, kBlendOne, kBlendZero, kBlendOne},
    {kBlendSrcAlpha, kBlendOneMinusSrcAlpha, kBlendZero, kBlendOneMinusSrcAlpha},
    {kBlendSrcAlpha, kBlendOne, kBlendZero, kBlendOneMinusSrcAlpha},
};

// Three 4-byte fields without padding. The two reciprocals hold for a whole RecordRange call;
// drawIndex alone changes from draw to draw.
struct PushConstants {
  float reciprocalWidth;
  float reciprocalHeight;
  std::uint32_t drawIndex;
};
// kPushBytes sizes both the range in the pipeline layout and the copy made for each draw, so a new
// field must raise it as well.
static_assert(sizeof(PushConstants) == kPushBytes);

// A side of 1920 gives about 0.00052. A zero side gives 1, as if it were one pixel, which matches
// the viewport's clamp in RecordRange and avoids a division by zero.
float Reciprocal(std::uint32_t side) { return side == 0 ? 1.0f : 1.0f / static_cast<float>(side); }

}  // namespace

// ------------------------------------------------------------ start and end

bool UiDrawList::Init(Renderer* renderer, TextureManager* textures) {
  // Releases what an earlier Init made, including one that stopped halfway: device_ is set before
  // the first object is created, so Shutdown can find the leftovers.
  Shutdown();
  renderer_ = renderer;
  textures_ = textures;
  device_ = renderer != nullptr ? renderer->device() : nullptr;
  if (device_ == nullptr || textures == nullptr) return false;

  gpu::SamplerDesc sampler;
  sampler.magFilter = sampler.minFilter = kFilterLinear;
  sampler.mipmapMode = kMipmapNearest;
  sampler.addressU = sampler.addressV = sampler.addressW = kAddressClampToEdge;
  sampler.maxAnisotropy = 1.0f;
  sampler.minLod = sampler.maxLod = 0.0f;
  sampler_ = device_->CreateSampler(sampler);
  if (sampler_ == 0) return false;

  gpu::SetLayoutDesc layout;
  // Binding 0 is the frame's draw states, written once in InitFrame; binding 1 is the output
  // image, kept current by BindOutputImage. Both writers use these numbers and types, so a change
  // here must be made there too.
  layout.bindings = {{0, kStorageBuffer, 1, kStageFragment, 0}, {1, kCombinedImageSampler, 1, kStageFragment, 0}};
  setLayout_ = device_->CreateSetLayout(layout);
  if (setLayout_ == 0) {
    LogError("ui: set layout failed");
    return false;
  }

  gpu::DescriptorPoolDesc pool;
  // Exactly enough for one set per frame slot, each with one buffer and one image. Any further set
  // needs a larger pool.
  pool.sizes = {{kStorageBuffer, kFrameCount}, {kCombinedImageSampler, kFrameCount}};
  pool.maxSets = kFrameCount;
  pool_ = device_->CreateDescriptorPool(pool);
  if (pool_ == 0) {
    LogError("ui: pool failed");
    return false;
  }

  frames_.resize(kFrameCount);
  for (UiFrameBuffers& frame : frames_) {
    if (!InitFrame(frame)) return false;
  }

  // Without the texture manager's set layout the layout cannot be made.
  if (textures->SetLayout() != 0) {
    gpu::PipelineLayoutDesc pipelineLayout;
    // The position in this list is the set number: the texture array is set 0 and the frame's own
    // set is set 1. RecordRange binds them in the same order.
    pipelineLayout.setLayouts = {textures->SetLayout(), setLayout_};
    pipelineLayout.pushConstantSize = kPushBytes;
    pipelineLayout.pushConstantStages = kStageVertex | kStageFragment;
    pipelineLayout_ = device_->CreatePipelineLayout(pipelineLayout);
  }
  // One test covers both a failed creation and a creation skipped for want of the texture set
  // layout.
  if (pipelineLayout_ == 0) {
    LogError("ui: pipeline layout failed");
    return false;
  }
  return CreatePipelines(TargetFormat());
}

// On failure, what was already created stays in the frame, which is an element of frames_, so the
// next Shutdown releases it.
bool UiDrawList::InitFrame(UiFrameBuffers& frame) {
  gpu::BufferDesc vertices;
  // Sized for the largest frame allowed, so Upload never has to grow a buffer. The count is
  // widened first to keep the product in 64 bits.
  vertices.size = std::uint64_t{kMaxVertices} * sizeof(UiVertex);
  vertices.usage = kBufferVertex;
  vertices.upload = true;
  vertices.name = "ui vertices";
  // The buffers are written through their mapping: an unmapped one is as
  // good as none.
  if (!device_->CreateBuffer(vertices, frame.vertexBuffer) || frame.vertexBuffer.mapped == nullptr) return false;
  gpu::BufferDesc states;
  states.size = std::uint64_t{kMaxDraws} * sizeof(UiDrawState);
  states.usage = kBufferStorage;
  states.upload = true;
  states.name = "ui draw states";
  if (!device_->CreateBuffer(states, frame.stateBuffer) || frame.stateBuffer.mapped == nullptr) return false;
  frame.set = device_->AllocateSet(pool_, setLayout_, 0);
  if (frame.set == 0) {
    LogError("ui: set failed");
    return false;
  }
  const gpu::DescriptorBufferInfo info{frame.stateBuffer.handle, 0, kWholeSize};
  gpu::DescriptorWrite write;
  write.set = frame.set;
  write.binding = 0;
  write.descriptorType = kStorageBuffer;
  // The write only refers to info through a span, so info has to live until UpdateSets returns.
  write.buffers = std::span(&info, 1);
  device_->UpdateSets(std::span(&write, 1));
  return true;
}

// Replaces all pipelines with ones for the given format. The old ones are destroyed at once, so no
// submitted frame may still use them. The format is stored before anything can fail; RecordRange
// compares against it and therefore doesn't repeat a failed build in every frame.
bool UiDrawList::CreatePipelines(std::uint32_t format) {
  DestroyPipelines();
  pipelineFormat_ = format;
  if (device_ == nullptr || pipelineLayout_ == 0) return false;

  // Devices without descriptor indexing reach the texture array only by
  // constant indices (the slot switch); the others index it directly.
  const gpu::DeviceInfo* info = device_->Capabilities();
  // A device that reports no capabilities is taken to support indexing.
  const bool indexing = info == nullptr || info->descriptorIndexing;
  const std::uint32_t slots = textures_ != nullptr ? textures_->TextureCapacity() : 1;

  gpu::GraphicsPipelineDesc descs[kPipelineCount];
  for (std::uint32_t i = 0; i < kPipelineCount; ++i) {
    gpu::GraphicsPipelineDesc& d = descs[i];
    d.vertexShader = "ui_sprite.vert";
    d.fragmentShader = "ui_sprite.frag";
    d.layout = pipelineLayout_;
    d.colorFormats = {static_cast<gpu::Format>(format)};
    // The offsets follow UiVertex: position at byte 0, texture coordinates at 8, colour at 16 to
    // 31. Reordering the vertex fields means changing these.
    d.attributes = {{static_cast<std::uint32_t>(gpu::Format::R32G32_SFLOAT), 0},
                    {static_cast<std::uint32_t>(gpu::Format::R32G32_SFLOAT), 8},
                    {static_cast<std::uint32_t>(gpu::Format::R32G32B32A32_SFLOAT), 16}};
    d.vertexStride = sizeof(UiVertex);
    d.cullMode = 0;
    d.explicitBlending = true;
    gpu::BlendState blend;
    blend.enable = true;
    blend.srcColor = kBlendFactors[i][0];
    blend.dstColor = kBlendFactors[i][1];
    blend.colorOp = kBlendOpAdd;
    // Alpha differs by target. Direct drawing leaves the stored alpha alone. A plain draw in layer
    // mode adds up coverage: two draws of alpha 0.5 over an empty layer give 0.5, then 0.5 + 0.5 *
    // 0.5 = 0.75. HDR output instead keeps what remains uncovered: from 1, the same draws leave
    // 0.5, then 0.25.
    blend.srcAlpha = kBlendFactors[i][2];
    blend.dstAlpha = kBlendFactors[i][3];
    blend.alphaOp = kBlendOpAdd;
    blend.writeMask = 0xF;
    d.blendStates = {blend};
    d.specialization = {{kConstantSlotCount, std::max(slots, 1u)}, {kConstantIndexOnly, indexing ? 0u : 1u}};
  }
  return device_->CreateGraphicsPipelines(descs, pipelines_);
}

// Zeroing each handle makes a second call harmless and turns PipelinesReady false until a new
// build succeeds.
void UiDrawList::DestroyPipelines() {
  for (std::uint64_t& pipeline : pipelines_) {
    if (pipeline != 0 && device_ != nullptr) device_->DestroyPipeline(pipeline);
    pipeline = 0;
  }
}

bool UiDrawList::PipelinesReady() const {
  return std::all_of(std::begin(pipelines_), std::end(pipelines_), [](std::uint64_t p) { return p != 0; });
}

// Does nothing without a device, so Init can call it the first time. It doesn't wait for the GPU:
// the caller must make sure that submitted frames are finished with these objects.
void UiDrawList::Shutdown() {
  if (device_ == nullptr) return;
  DestroyPipelines();
  for (UiFrameBuffers& frame : frames_) {
    device_->DestroyBuffer(frame.vertexBuffer);
    device_->DestroyBuffer(frame.stateBuffer);
  }
  frames_.clear();
  device_->DestroyPipelineLayout(pipelineLayout_);
  device_->DestroyDescriptorPool(pool_);  // frees the sets
  device_->DestroySetLayout(setLayout_);
  device_->DestroySampler(sampler_);
  pipelineLayout_ = pool_ = setLayout_ = sampler_ = 0;
  // The next Init makes new, empty buffers, so the first recording after it has to upload again.
  uploaded_ = false;
  device_ = nullptr;
}

std::uint32_t UiDrawList::TargetFormat() const { return renderer_ != nullptr ? static_cast<std::uint32_t>(renderer_->layerFormat) : 0; }

// ------------------------------------------------------------ recording

void UiDrawList::RecordAll(gpu::CommandList& list, gpu::Extent2D extent) {
  RecordRange(list, extent, 0, static_cast<std::uint32_t>(commands_.size()), layerMode);
}

// With RecordRest this splits the commands at splitIndex: for 10 commands and a split at 4, this
// records 0 to 3 and RecordRest 4 to 9. A split at or past the end leaves everything here and
// nothing for RecordRest.
void UiDrawList::RecordFirst(gpu::CommandList& list, gpu::Extent2D extent) {
  const std::uint32_t count = static_cast<std::uint32_t>(commands_.size());
  RecordRange(list, extent, 0, std::min(splitIndex, count), layerMode);
}

void UiDrawList::RecordRest(gpu::CommandList& list, gpu::Extent2D extent) {
  // The fixed 1 selects the layer mode pipelines whatever layerMode and hdrMode say.
  RecordRange(list, extent, splitIndex, static_cast<std::uint32_t>(commands_.size()), 1);
}

void UiDrawList::Upload(UiFrameBuffers& frame) {
  // The caps keep both arrays inside their buffers.
  std::memcpy(frame.vertexBuffer.mapped, vertices_.data(), vertices_.size() * sizeof(UiVertex));
  std::memcpy(frame.stateBuffer.mapped, states_.data(), states_.size() * sizeof(UiDrawState));
  device_->FlushBuffer(frame.vertexBuffer, 0, kWholeSize);
  device_->FlushBuffer(frame.stateBuffer, 0, kWholeSize);
  // A later range of the same frame, such as RecordRest after RecordFirst, then reuses this copy.
  uploaded_ = true;
}

// Rewrites binding 1 only when needed. The view handle alone can't prove that the image is still
// the same, because a new image may get the handle of a destroyed one; the count of destroyed
// images catches that case. The check is kept per frame slot, since each slot has its own set.
void UiDrawList::BindOutputImage(UiFrameBuffers& frame) {
  const std::uint64_t generation = device_->DestroyedImageCount();
  const std::uint64_t output = renderer_->sceneColour.view;
  if (frame.imageWritten && frame.boundImage == output && frame.imageGeneration == generation) return;
  // Without an output image the binding still needs an image: the texture
  // manager's white texture stands in.
  std::uint64_t view = output;
  if (view == 0) {
    const gpu::ImageResource* white = textures_->Image(TextureManager::kWhite);
    view = white != nullptr ? white->view : 0;
  }
  if (view == 0) return;
  const gpu::DescriptorImageInfo info{view, kLayoutShaderReadOnly, sampler_};
  gpu::DescriptorWrite write;
  write.set = frame.set;
  write.binding = 1;
  write.descriptorType = kCombinedImageSampler;
  write.images = std::span(&info, 1);
  device_->UpdateSets(std::span(&write, 1));
  frame.boundImage = output;
  frame.imageGeneration = generation;
  frame.imageWritten = true;
}

// Common path of the three Record methods: rebuild the pipelines if the target format changed,
// upload once, refresh the image binding, then record commands first to last - 1. An empty range
// returns before any of this.
void UiDrawList::RecordRange(gpu::CommandList& list, gpu::Extent2D extent, std::uint32_t first, std::uint32_t last,
                             std::uint8_t layer) {
  const std::uint32_t count = static_cast<std::uint32_t>(commands_.size());
  last = std::min(last, count);
  if (count == 0 || device_ == nullptr || last <= first) return;
  if (TargetFormat() != pipelineFormat_) {
    // No pipeline may be destroyed while a submitted frame still uses it.
    device_->WaitIdle();
    CreatePipelines(TargetFormat());
  }
  // After a failed build some pipelines are missing: no UI until the format
  // changes and a rebuild succeeds.
  if (!PipelinesReady()) return;

  UiFrameBuffers& frame = frames_[renderer_->slotIndex % kFrameCount];
  if (!uploaded_) Upload(frame);
  BindOutputImage(frame);

  list.BeginLabel("ui");
  // A zero side would make an invalid viewport; nothing is visible then anyway.
  list.SetViewport(gpu::Rect2D{0, 0, std::max(extent.width, 1u), std::max(extent.height, 1u)});
  const std::uint64_t sets[2] = {textures_->Set(), frame.set};
  list.BindSets(kBindGraphics, pipelineLayout_, 0, sets);
  list.BindVertexBuffers(frame.vertexBuffer.handle, 0);

  // Everything the loop reads is held in locals: the calls into the list
  // are opaque, so members would be read again after each of them.
  const std::uint32_t base = layer != 0 ? 2 : renderer_->hdrMode != 0 ? 4 : 0;
  // Plain first, additive second. Layer mode takes precedence over HDR: layer drawing uses
  // pipelines 2 and 3 even when HDR is on, and HDR without a layer uses 4 and 5.
  const std::uint64_t choice[2] = {pipelines_[base], pipelines_[base + 1]};
  const std::uint64_t pipelineLayout = pipelineLayout_;
  const UiDrawCommand* command = commands_.data() + first;
  const UiDrawCommand* const end = commands_.data() + last;
  PushConstants push{Reciprocal(extent.width), Reciprocal(extent.height), 0};
  // PipelinesReady has ruled out zero handles, so the first command is sure to bind its pipeline.
  std::uint64_t bound = 0;
  for (; command != end; ++command) {
    const std::uint64_t pipeline = choice[command->additive != 0 ? 1 : 0];
    // Commands keep their order, and neighbours with the same blending share one bind: plain,
    // plain, additive, plain takes three binds.
    if (pipeline != bound) {
      list.BindPipeline(kBindGraphics, pipeline);
      bound = pipeline;
    }
    push.drawIndex = command->drawIndex;
    list.PushConstants(pipelineLayout, kStageVertex | kStageFragment, 0, kPushBytes, &push);
    list.Draw(command->vertexCount, 1, command->firstVertex, 0);
  }
  list.EndLabel();
}

}  // namespace hv::ui
