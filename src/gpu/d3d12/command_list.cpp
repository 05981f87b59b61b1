// The DirectX 12 command list (command_list.h): state tracking, staged
// uploads, passes, bindings, the lazy pipeline state, re-pitched copies,
// clears, fills, timestamps and labels.
#include "gpu/d3d12/command_list.h"

#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "gpu/d3d12/descriptor_sets.h"
#include "gpu/d3d12/device_impl.h"
#include "gpu/d3d12/formats.h"

namespace hv::gpu::d3d12 {
namespace {

using hv::d3d12::Transition;

// Pushed on labels_ in place of a marker slot once the slots have run out, so that EndLabel still
// has one entry to pop for that BeginLabel.
constexpr std::uint32_t kNoLabelMarker = 0xFFFFFFFFu;
// TransitionBuffer tests the old and the new state together against this mask. A bit of it on
// either side forces a barrier, so a request is answered by a wider state only when both are pure
// reads.
constexpr D3D12_RESOURCE_STATES kWriteStates = static_cast<D3D12_RESOURCE_STATES>(0x51c);
constexpr D3D12_RESOURCE_STATES kShaderRead = static_cast<D3D12_RESOURCE_STATES>(
    D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE | D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
// A VkImageLayout, turned into a state by ToResourceState in BeginPass, so that a read-only depth
// target gets the same state as a TransitionImages call with this layout would give it.
constexpr std::uint32_t kDepthReadOnlyLayout = 4;
// Counted in 32-bit values: 32 of them make the 128 bytes that the message in PushConstants names.
constexpr std::uint32_t kRootConstantValues = 32;
// VkShaderStageFlags bits. Direct3D 12 keeps separate root arguments for compute and graphics, so
// PushConstants tests this mask and the next one independently, and a stage mask of 0x31 sets
// both.
constexpr std::uint32_t kStageCompute = 0x20;
constexpr std::uint32_t kStagesGraphics = 0x11;

// Orders unordered accesses without a state change. A null resource makes the barrier cover
// unordered access to any resource, which MemoryBarrier relies on.
D3D12_RESOURCE_BARRIER UnorderedAccess(ID3D12Resource* resource) {
  D3D12_RESOURCE_BARRIER b{};
  b.Type = D3D12_RESOURCE_BARRIER_TYPE_UAV;
  b.UAV.pResource = resource;
  return b;
}

D3D12_RECT Scissor(const Rect2D& area) {
  // The rectangle holds edges, not a size: x 10 with width 100 gives left 10 and right 110. The
  // sum is made in 64 bits because x is signed and the width is unsigned.
  return {area.x, area.y, static_cast<LONG>(area.x + static_cast<std::int64_t>(area.width)),
          static_cast<LONG>(area.y + static_cast<std::int64_t>(area.height))};
}

// The root parameter of an array range of a set: the ranges the global root
// signature gives a table of their own; 0 for the others.
UINT RangeParameter(std::uint32_t set, std::uint32_t binding) {
  struct Entry {
    std::uint32_t set, binding;
    UINT parameter;
  };
  // Must agree with the device's root signature. Parameter 0 holds the root constants, 1 to 4 the
  // view tables of sets 0 to 3, 5 to 8 their sampler tables, and the array ranges here take 9 to
  // 18. As 0 is no table, it can stand for "no entry".
  static constexpr Entry kTable[] = {{0, 0, 9},   {0, 2, 10},  {1, 2, 11},  {1, 3, 12},  {2, 2, 13},
                                     {2, 3, 14},  {2, 9, 15},  {2, 10, 16}, {2, 11, 17}, {2, 12, 18}};
  for (const Entry& e : kTable) {
    if (e.set == set && e.binding == binding) return e.parameter;
  }
  return 0;
}

std::uint32_t MipSize(std::uint32_t size, std::uint32_t mip) {
  // Shifting a 32-bit value by 32 or more is undefined, hence the test. A size of 5 gives 2 at mip
  // 1; at mip 3 the shift gives 0, which is raised to 1.
  return std::max<std::uint32_t>(1, mip < 32 ? size >> mip : 0);
}

D3D12_TEXTURE_COPY_LOCATION SubresourceLocation(ID3D12Resource* resource, UINT index) {
  D3D12_TEXTURE_COPY_LOCATION l{};
  l.pResource = resource;
  l.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  l.SubresourceIndex = index;
  return l;
}

}  // namespace

// Picks one state from a VkAccessFlags2 mask. The tests run in order and the first match wins:
// 0x1800 matches both copy tests and becomes COPY_DEST. Whatever matches none gets a combined read
// state that shares no bit with kWriteStates (0x2c3 & 0x51c is 0), so later reads it covers need
// no barrier.
D3D12_RESOURCE_STATES AccessToBufferState(std::uint64_t access) {
  if ((access & 0x10040) != 0) return D3D12_RESOURCE_STATE_UNORDERED_ACCESS;
  if ((access & 0x1000) != 0) return D3D12_RESOURCE_STATE_COPY_DEST;
  if ((access & 0x800) != 0) return D3D12_RESOURCE_STATE_COPY_SOURCE;
  return static_cast<D3D12_RESOURCE_STATES>(0x2c3);
}

CommandListImpl::CommandListImpl(DeviceImpl& device, ID3D12GraphicsCommandList* list) : device_(device), list_(list) {
  // The newer interfaces stay null on a runtime that lacks them, so each use has to test its
  // pointer first: list1_ for depth bounds, list2_ for label markers, list9_ for dynamic depth
  // bias.
  if (list_) {
    list_.As(&list1_);
    list_.As(&list9_);
    list_.As(&list2_);
  }
}

CommandListImpl::~CommandListImpl() {
  // The device is told first that this list no longer records, before its members go away.
  device_.ListRecording(this, false);
  for (RetainedStaging& s : retained_) {
    // The resource is released before the memory it lies in is handed back, so that the allocator
    // cannot give out memory that a live resource still occupies.
    s.resource.Reset();
    MemoryAllocator::Free(s.allocation);
  }
}

// Records the state that every draw, dispatch and descriptor table here builds on. Reset and
// RebindAfterForeignRecording both call it, so the native list must be open for recording.
void CommandListImpl::BindHeapsAndSignature() {
  ID3D12DescriptorHeap* heaps[2];
  UINT count = 0;
  if (device_.ViewHeap().Native() != nullptr) heaps[count++] = device_.ViewHeap().Native();
  if (device_.SamplerHeap().Native() != nullptr) heaps[count++] = device_.SamplerHeap().Native();
  // Both heaps go in with one call, because SetDescriptorHeaps replaces the whole set of bound
  // heaps; a second call for the samplers would unbind the views.
  if (count != 0) list_->SetDescriptorHeaps(count, heaps);
  if (ID3D12RootSignature* root = device_.RootSignature(); root != nullptr) {
    list_->SetGraphicsRootSignature(root);
    list_->SetComputeRootSignature(root);
  }
  list_->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
}

// Brings the cached state in line with a freshly opened native list, where nothing is bound. A
// cache entry that survived would make a later flush skip a call the new recording needs. The
// log-once records, pushOverrunLogged_ and missingStateLogged_, are not cleared here, so their
// messages do not repeat with each recording.
void CommandListImpl::Reset() {
  BindHeapsAndSignature();
  // Labels write no markers until markers_ is set again after this.
  markers_ = nullptr;
  graphics_ = nullptr;
  compute_ = nullptr;
  lastState_ = nullptr;
  graphicsState_ = nullptr;
  graphicsDirty_ = true;
  labels_.clear();
  vertexBuffer_ = nullptr;
  vertexOffset_ = 0;
  vertexChanged_ = false;
  // No vertex view has stride 0, so the first pipeline with vertex input marks the vertex buffer
  // as changed in BindPipeline.
  boundStride_ = 0;
  cullMode_ = 0;
  frontFace_ = 0;
  bias_ = {};
  biasChanged_ = false;
  waitedForStaging_ = false;
  // The largest possible value: AllocateUpload refuses no real size until an allocation has failed
  // in this recording.
  failedSize_ = ~std::uint64_t{0};
  recordingFailed_ = false;
  // Holds pointers to the state fields of images and buffers, as uploaded_ holds pointers to
  // buffers. Clearing both makes the states reached so far final: RollBackStates can only undo
  // what was noted since the last Reset.
  statesBefore_.clear();
  uploaded_.clear();
  device_.ListRecording(this, true);
}

// Undoes the CPU-side bookkeeping of this recording. Tracked states and dirty ranges change while
// commands are recorded, not when the GPU runs them, so without this the records would describe
// barriers and uploads that did not happen.
void CommandListImpl::RollBackStates() {
  for (const auto& [state, before] : statesBefore_) *state = before;
  statesBefore_.clear();
  for (const auto& [buffer, range] : uploaded_) {
    // An end of 0 means the buffer is clean, and then its start of 0 is no real position: merging
    // 64..128 with it would give 0..128. A buffer written again since the upload gets the union of
    // both ranges.
    buffer->dirtyStart = buffer->dirtyEnd == 0 ? range.first : std::min(buffer->dirtyStart, range.first);
    buffer->dirtyEnd = std::max(buffer->dirtyEnd, range.second);
  }
  uploaded_.clear();
}

// For use after other code has recorded into the same native list. Pipeline state, depth bias and
// vertex buffer are only marked stale and are set again by the next flush. Descriptor tables, root
// constants, index buffer, viewport and render targets are not remembered here, so nothing
// restores them.
void CommandListImpl::RebindAfterForeignRecording() {
  BindHeapsAndSignature();
  lastState_ = nullptr;
  graphicsDirty_ = true;
  biasChanged_ = true;
  if (vertexBuffer_ != nullptr) vertexChanged_ = true;
}

// ------------------------------------------------------------------ states

void CommandListImpl::Barriers(const D3D12_RESOURCE_BARRIER* barriers, std::uint32_t count) {
  // Lets callers pass an empty batch, as TransitionImages does when its last one came out even.
  if (count == 0) return;
  device_.CountBarriers(count);
  list_->ResourceBarrier(count, barriers);
}

void CommandListImpl::UavBarrier(ID3D12Resource* resource) {
  const D3D12_RESOURCE_BARRIER b = UnorderedAccess(resource);
  Barriers(&b, 1);
}

// Moves an image from its tracked state into `state`. The tracked state is the one at this point
// of the recording, so the lists that touch an image have to execute in the order in which they
// were recorded.
void CommandListImpl::TransitionImage(Image& image, D3D12_RESOURCE_STATES state) {
  if (image.state != state) {
    const D3D12_RESOURCE_BARRIER b = Transition(image.resource.Get(), image.state, state);
    // Noted before the assignment below, which overwrites the value that RollBackStates puts back.
    NoteStateBefore(image.state);
    image.state = state;
    Barriers(&b, 1);
  } else if (state == D3D12_RESOURCE_STATE_UNORDERED_ACCESS) {
    UavBarrier(image.resource.Get());
  }
}

// Does two jobs: it first copies CPU writes waiting in the buffer's shadow to the GPU buffer, then
// moves the buffer into `state`. Every use of a buffer on this list therefore has to come through
// here before the command that reads or writes it, even when the state looks right already.
void CommandListImpl::TransitionBuffer(Buffer& buffer, D3D12_RESOURCE_STATES state) {
  if (buffer.dirtyEnd != 0 && buffer.dirtyStart < buffer.dirtyEnd && !buffer.shadow.empty()) {
    const std::uint64_t start = buffer.dirtyStart;
    const std::uint64_t bytes = buffer.dirtyEnd - start;
    RetainedStaging staging;
    void* pointer = nullptr;
    // When no staging memory is to be had, the dirty range is left as it is and the next
    // transition of this buffer tries again.
    if (AllocateUpload(bytes, staging, pointer)) {
      std::memcpy(pointer, buffer.shadow.data() + start, bytes);
      staging.resource->Unmap(0, nullptr);
      // Remembers what was uploaded, so that a rollback can mark it dirty again. Several uploads
      // of one buffer are kept as one range: 0..64 and 128..256 become 0..256. The clean bytes in
      // between do no harm, since the shadow holds them too.
      const auto [entry, added] = uploaded_.try_emplace(&buffer, start, buffer.dirtyEnd);
      if (!added) {
        entry->second.first = std::min(entry->second.first, start);
        entry->second.second = std::max(entry->second.second, buffer.dirtyEnd);
      }
      // Cleared before the nested call, which would otherwise find the same range dirty and
      // recurse without end.
      buffer.dirtyStart = 0;
      buffer.dirtyEnd = 0;
      TransitionBuffer(buffer, D3D12_RESOURCE_STATE_COPY_DEST);
      list_->CopyBufferRegion(buffer.resource.Get(), start, staging.resource.Get(), 0, bytes);
      // The GPU reads the staging buffer only when the list executes, so the list keeps it alive
      // past this function.
      retained_.push_back(std::move(staging));
    }
  }
  // Direct3D 12 fixes the state of upload and readback heap buffers when they are created; a
  // transition on them is invalid.
  if (buffer.heap == BufferHeap::Upload || buffer.heap == BufferHeap::Readback) return;
  if (buffer.state == state) {
    if (state == D3D12_RESOURCE_STATE_UNORDERED_ACCESS) UavBarrier(buffer.resource.Get());
    return;
  }
  // A read state that already covers the request stays.
  const bool change = (state & ~buffer.state) != 0 || state == D3D12_RESOURCE_STATE_COMMON ||
                      ((state | buffer.state) & kWriteStates) != 0;
  if (!change) return;
  // The new state replaces the old one and is not merged with it. A buffer readable as vertex and
  // index data stays as it is for an index request; a COPY_SOURCE request moves it to COPY_SOURCE
  // alone, and the next draw has to move it back.
  const D3D12_RESOURCE_BARRIER b = Transition(buffer.resource.Get(), buffer.state, state);
  NoteStateBefore(buffer.state);
  buffer.state = state;
  Barriers(&b, 1);
}

// Puts both buffers into one state that covers vertex, index and shader reads. Binding them
// afterwards asks for a part of that state, which TransitionBuffer answers without a barrier. Null
// handles and records without a resource are skipped.
void CommandListImpl::TransitionMeshBuffers(const BufferResource& vertices, const BufferResource& indices) {
  constexpr auto kMeshRead = static_cast<D3D12_RESOURCE_STATES>(
      D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER | D3D12_RESOURCE_STATE_INDEX_BUFFER |
      D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE | D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  for (const BufferResource* b : {&vertices, &indices}) {
    Buffer* buffer = BufferOf(b->handle);
    if (buffer != nullptr && buffer->resource) TransitionBuffer(*buffer, kMeshRead);
  }
}

// Gets mapped upload memory, waiting for memory still in use at most once per recording. On
// success the buffer is left mapped: the caller writes through `pointer`, calls Unmap and moves
// `out` to retained_ once the copy is recorded.
bool CommandListImpl::AllocateUpload(std::uint64_t size, RetainedStaging& out, void*& pointer) {
  // A size that failed makes larger ones pointless for the rest of the recording. After a failure
  // at 1 MiB, a request for 2 MiB is refused at once, while 64 KiB is still tried.
  if (size >= failedSize_) {
    device_.LogStagingWait(size, false);
    return false;
  }
  ID3D12Resource* resource = nullptr;
  if (device_.CreateStagingBuffer(size, &resource, &out.allocation, &pointer)) {
    out.resource.Attach(resource);
    return true;
  }
  if (!waitedForStaging_) {
    waitedForStaging_ = true;
    if (!device_.WaitForStaging()) return false;
  }
  const bool found = device_.CreateStagingBuffer(size, &resource, &out.allocation, &pointer);
  device_.LogStagingWait(size, found);
  if (!found) {
    failedSize_ = std::min(failedSize_, size);
    return false;
  }
  out.resource.Attach(resource);
  return true;
}

void CommandListImpl::TransitionImages(std::span<const ImageTransition> transitions) {
  // Batches of kMaxTransitionBarriers, each one native call.
  D3D12_RESOURCE_BARRIER batch[kMaxTransitionBarriers];
  std::uint32_t n = 0;
  for (const ImageTransition& t : transitions) {
    if (t.target == nullptr) continue;
    Image* image = ImageOf(t.target->image);
    if (image == nullptr) continue;
    // The layout kept in the target and the state kept in the image record are separate. The
    // target's is written even for layout 0, which has no resource state to move into and records
    // no barrier.
    t.target->layout = t.newLayout;
    if (t.newLayout == 0) continue;
    const D3D12_RESOURCE_STATES state = ToResourceState(t.newLayout);
    if (image->state != state) {
      batch[n++] = Transition(image->resource.Get(), image->state, state);
      // The state is updated as the entry is queued, so a target listed twice in one call gets a
      // second barrier that starts from the first one's result.
      NoteStateBefore(image->state);
      image->state = state;
    } else if (state == D3D12_RESOURCE_STATE_UNORDERED_ACCESS) {
      batch[n++] = UnorderedAccess(image->resource.Get());
    }
    // An entry adds at most one barrier, so testing after each entry keeps n inside the array.
    if (n == kMaxTransitionBarriers) {
      Barriers(batch, n);
      n = 0;
    }
  }
  Barriers(batch, n);
}

// The old state comes from the image record, not from barrier.oldLayout. One state is tracked for
// the whole image, and stages and access masks have no counterpart in these barriers, so only
// newLayout decides.
void CommandListImpl::ImageBarrier(const ImageBarrierDesc& barrier) {
  Image* image = ImageOf(barrier.image);
  if (image == nullptr || barrier.newLayout == 0) return;
  TransitionImage(*image, ToResourceState(barrier.newLayout));
}

void CommandListImpl::BufferBarrier(std::uint64_t buffer, std::uint64_t, std::uint64_t, std::uint64_t,
                                    std::uint64_t dstAccess) {
  Buffer* record = BufferOf(buffer);
  if (record == nullptr) return;
  // Only the destination access is used: the record already knows the state the buffer comes from.
  TransitionBuffer(*record, AccessToBufferState(dstAccess));
}

void CommandListImpl::MemoryBarrier(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t) {
  UavBarrier(nullptr);
}

// ------------------------------------------------------------------ passes

void CommandListImpl::BeginPass(const Rect2D& area, std::span<const PassColorTarget> colors,
                                const ImageResource* depth, bool depthReadOnly, std::uint8_t depthLoadOp) {
  const D3D12_RECT scissor = Scissor(area);
  // views and owners run in parallel and hold only accepted targets. If the second of three
  // targets is skipped, the third takes slot 1, and owners still leads to its own load operation
  // and clear colour.
  D3D12_CPU_DESCRIPTOR_HANDLE views[kMaxPassColorTargets];
  const PassColorTarget* owners[kMaxPassColorTargets];
  UINT taken = 0;
  for (const PassColorTarget& c : colors) {
    Image* image = c.target != nullptr ? ImageOf(c.target->image) : nullptr;
    if (image == nullptr || image->rtv == kNoDescriptor || taken == kMaxPassColorTargets) {
      LogError("d3d12 backend: a pass draws into an image without colour attachment usage");
      continue;
    }
    // Direct3D 12 requires the render target state both for the clear below and for drawing.
    TransitionImage(*image, D3D12_RESOURCE_STATE_RENDER_TARGET);
    owners[taken] = &c;
    views[taken++] = device_.RtvHeap().Cpu(image->rtv);
  }
  D3D12_CPU_DESCRIPTOR_HANDLE depthView{};
  bool hasDepth = false;
  if (Image* d = depth != nullptr ? ImageOf(depth->image) : nullptr; d != nullptr) {
    if (depthReadOnly) {
      // Tested as a bit, not for equality: an image in a combined state of depth read and shader
      // read keeps it, so the pass can test against the depth and sample it.
      if ((d->state & D3D12_RESOURCE_STATE_DEPTH_READ) == 0) TransitionImage(*d, ToResourceState(kDepthReadOnlyLayout));
      // The image may lack this view; the pass then runs without a depth target.
      if (d->dsvReadOnly != kNoDescriptor) {
        depthView = device_.DsvHeap().Cpu(d->dsvReadOnly);
        hasDepth = true;
      }
    } else {
      TransitionImage(*d, D3D12_RESOURCE_STATE_DEPTH_WRITE);
      if (d->dsv != kNoDescriptor) {
        depthView = device_.DsvHeap().Cpu(d->dsv);
        hasDepth = true;
      }
    }
  }
  list_->OMSetRenderTargets(taken, taken != 0 ? views : nullptr, FALSE, hasDepth ? &depthView : nullptr);
  // Each view clears with its own element's operation and colour, also when
  // an element before it was skipped.
  for (UINT i = 0; i < taken; ++i) {
    // The scissor keeps the clear inside the pass area; pixels of the target outside it keep their
    // contents.
    if (owners[i]->loadOp == kLoadOpClear) list_->ClearRenderTargetView(views[i], owners[i]->clear.float32, 1, &scissor);
  }
  if (hasDepth && depthLoadOp == kLoadOpClear) {
    list_->ClearDepthStencilView(depthView, D3D12_CLEAR_FLAG_DEPTH, 0.0f, 0, 1, &scissor);
  }
  SetViewport(area);
  // BeginPass promises cull mode none and front face counter-clockwise, both 0 in Vulkan's
  // numbering. They are part of the pipeline state here, so the next draw has to look its variant
  // up again.
  cullMode_ = 0;
  frontFace_ = 0;
  graphicsDirty_ = true;
}

void CommandListImpl::BeginRendering(const Rect2D& area, std::span<const ColorAttachment> colors) {
  const D3D12_RECT scissor = Scissor(area);
  D3D12_CPU_DESCRIPTOR_HANDLE views[kMaxPassColorTargets];
  UINT taken = 0;
  for (const ColorAttachment& c : colors) {
    // The attachment's view handle is resolved as an image handle; the render target view then
    // comes from the image record.
    Image* image = ImageOf(c.view);
    if (image == nullptr || image->rtv == kNoDescriptor || taken == kMaxPassColorTargets) {
      LogError("d3d12 backend: BeginRendering into an image without colour attachment usage");
      continue;
    }
    TransitionImage(*image, D3D12_RESOURCE_STATE_RENDER_TARGET);
    views[taken] = device_.RtvHeap().Cpu(image->rtv);
    // Cleared at once, as no later step needs the attachment again; BeginPass keeps its owners
    // because it clears in a second loop.
    if (c.loadOp == kLoadOpClear) list_->ClearRenderTargetView(views[taken], c.clear.float32, 1, &scissor);
    ++taken;
  }
  list_->OMSetRenderTargets(taken, taken != 0 ? views : nullptr, FALSE, nullptr);
}

void CommandListImpl::SetViewport(const Rect2D& rect) {
  const D3D12_VIEWPORT viewport{static_cast<float>(rect.x), static_cast<float>(rect.y),
                                static_cast<float>(rect.width), static_cast<float>(rect.height), 0.0f, 1.0f};
  const D3D12_RECT scissor = Scissor(rect);
  list_->RSSetViewports(1, &viewport);
  list_->RSSetScissorRects(1, &scissor);
}

// Records nothing by itself. Cull mode and front face belong to the pipeline state object in
// Direct3D 12, so the value waits for FlushGraphics, which picks the matching variant at the next
// draw.
void CommandListImpl::SetCullMode(std::uint32_t mode) {
  cullMode_ = mode;
  graphicsDirty_ = true;
}

void CommandListImpl::SetFrontFace(std::uint32_t face) {
  frontFace_ = face;
  graphicsDirty_ = true;
}

void CommandListImpl::SetDepthBias(float constantFactor, float clamp, float slopeFactor) {
  bias_ = {constantFactor, clamp, slopeFactor};
  // Two flags, because the bias can reach the GPU in two ways: as an input of the pipeline variant
  // (graphicsDirty_) or through RSSetDepthBias (biasChanged_).
  biasChanged_ = true;
  graphicsDirty_ = true;
}

void CommandListImpl::SetDepthBounds(float minDepth, float maxDepth) {
  if (list1_) list1_->OMSetDepthBounds(minDepth, maxDepth);
}

// ---------------------------------------------------------------- bindings

void CommandListImpl::BindPipeline(std::uint32_t bindPoint, std::uint64_t pipeline) {
  Pipeline* p = PipelineOf(pipeline);
  // 1 is the compute value of VkPipelineBindPoint. Compute needs no dirty flag: FlushCompute
  // compares its state object with the last one set.
  if (bindPoint == 1) {
    compute_ = p;
    return;
  }
  graphics_ = p;
  graphicsDirty_ = true;
  // The stride is part of the vertex buffer view, so the same buffer needs a new view when the
  // pipeline reads it with another stride.
  if (p != nullptr && p->vertexStride != boundStride_) vertexChanged_ = true;
}

void CommandListImpl::BindSets(std::uint32_t bindPoint, std::uint64_t, std::uint32_t firstSet,
                               std::span<const std::uint64_t> sets) {
  const bool compute = bindPoint == 1;
  const auto table = [&](UINT parameter, D3D12_GPU_DESCRIPTOR_HANDLE handle) {
    if (compute) {
      list_->SetComputeRootDescriptorTable(parameter, handle);
    } else {
      list_->SetGraphicsRootDescriptorTable(parameter, handle);
    }
  };
  for (std::size_t i = 0; i < sets.size(); ++i) {
    // Summed in 64 bits, so that a large firstSet cannot wrap round to a small set number and pass
    // the test against 4 below.
    const std::uint64_t s = std::uint64_t{firstSet} + i;
    DescriptorSet* set = SetOf(sets[i]);
    if (s >= 4 || set == nullptr) continue;
    // CPU writes to the set's staged buffers reach the GPU here.
    ForEachStagedBuffer(*set, [&](std::uint64_t, Buffer& buffer) { TransitionBuffer(buffer, kShaderRead); });
    const auto index = static_cast<UINT>(s);
    // Set 2, for example, gets its views at parameter 3 and its samplers at parameter 7. A table
    // is just a position in the heap, so the heaps of BindHeapsAndSignature must be bound by now.
    table(index + 1, device_.ViewHeap().Gpu(set->viewBase));
    if (set->samplerBase != kNoDescriptor) table(index + 5, device_.SamplerHeap().Gpu(set->samplerBase));
    for (const SetRange& range : set->ranges) {
      const UINT parameter = RangeParameter(index, range.binding);
      // A range without a parameter of its own is reached through the set's view or sampler table,
      // already set above.
      if (parameter == 0) continue;
      table(parameter, range.sampler != 0 ? device_.SamplerHeap().Gpu(range.first) : device_.ViewHeap().Gpu(range.first));
    }
  }
}

void CommandListImpl::PushConstants(std::uint64_t, std::uint32_t stages, std::uint32_t offset, std::uint32_t size,
                                    const void* data) {
  if (data == nullptr) return;
  // Root constants are counted in 32-bit values, so byte offset and size are divided by 4; `data`
  // starts with the value for `offset`, not with value 0.
  const std::uint32_t first = offset / 4;
  std::uint32_t count = size / 4;
  // The root holds 32 values; what lies past them is dropped, not written
  // over the parameters that follow.
  if (first >= kRootConstantValues || count > kRootConstantValues - first) {
    // Offset 96 with size 64 gives first 24 and count 16, of which 8 fit; the message then reports
    // 32 bytes set. An offset of 128 or more leaves none.
    const std::uint32_t fits = first >= kRootConstantValues ? 0 : kRootConstantValues - first;
    if (!pushOverrunLogged_) {
      pushOverrunLogged_ = true;
      LogError("d3d12 backend: push constants of {} bytes at offset {} pass the 128 bytes of root constants; only {} "
               "bytes are set",
               size, offset, fits * 4);
    }
    count = fits;
  }
  if (count == 0) return;
  if ((stages & kStageCompute) != 0) list_->SetComputeRoot32BitConstants(0, count, data, first);
  if ((stages & kStagesGraphics) != 0) list_->SetGraphicsRoot32BitConstants(0, count, data, first);
}

// Only remembered here: the view needs a stride, which comes from the pipeline, and that may be
// bound after the buffer. FlushGraphics builds the view at the draw.
void CommandListImpl::BindVertexBuffers(std::uint64_t buffer, std::uint64_t offset) {
  vertexBuffer_ = BufferOf(buffer);
  vertexOffset_ = offset;
  vertexChanged_ = true;
}

void CommandListImpl::BindIndexBuffer(std::uint64_t buffer, std::uint64_t offset, std::uint32_t indexType) {
  Buffer* record = BufferOf(buffer);
  if (record == nullptr) return;
  TransitionBuffer(*record, D3D12_RESOURCE_STATE_INDEX_BUFFER);
  D3D12_INDEX_BUFFER_VIEW view{};
  view.BufferLocation = record->resource->GetGPUVirtualAddress() + offset;
  // The view ends at the end of the buffer: offset 256 in a buffer of 1024 bytes leaves 768. An
  // offset at or past the end gives an empty view, where the plain subtraction would wrap.
  view.SizeInBytes = static_cast<UINT>(offset < record->size ? record->size - offset : 0);
  view.Format = indexType == 1 ? DXGI_FORMAT_R32_UINT : DXGI_FORMAT_R16_UINT;
  list_->IASetIndexBuffer(&view);
}

// ------------------------------------------------------------------- draws

bool CommandListImpl::FlushGraphics() {
  if (graphics_ == nullptr) return true;
  Pipeline& p = *graphics_;
  ID3D12PipelineState* state = graphicsState_;
  if (graphicsDirty_ || state == nullptr) {
    const bool explicitState = p.desc.explicitBlending;
    // A pipeline with explicitBlending brings its own cull mode and ignores SetCullMode and
    // SetFrontFace; the others follow the values of the list.
    const std::uint32_t cull = explicitState ? p.desc.cullMode : cullMode_;
    const std::uint32_t face = explicitState ? 0 : frontFace_;
    state = BuildPipelineVariant(device_, p, cull, face, bias_);
    // A failed build leaves null here, and null counts as dirty, so the next draw tries the build
    // again.
    graphicsState_ = state;
    graphicsDirty_ = false;
    if (state == nullptr) {
      // Drawing with whatever state was set before would draw a wrong
      // picture or fault the GPU.
      if (missingStateLogged_.insert(&p).second) {
        LogError("d3d12 backend: draws with pipeline {} are skipped: it has no pipeline state for cull mode {}, "
                 "front face {}",
                 p.vertexShader, cull, face);
      }
      return false;
    }
  }
  // A native list has one slot for the pipeline state, shared by draws and dispatches. lastState_
  // is therefore shared with FlushCompute: a dispatch between two draws makes the second draw set
  // its state again.
  if (state != lastState_) {
    list_->SetPipelineState(state);
    lastState_ = state;
  }
  // biasChanged_ stays set while pipelines without dynamic bias draw, so the value still reaches
  // the next one that takes it.
  if (p.dynamicDepthBias != 0 && biasChanged_ && list9_) {
    list9_->RSSetDepthBias(bias_.constant, bias_.clamp, bias_.slope);
    biasChanged_ = false;
  }
  // A pipeline with stride 0 reads no vertex buffer; the change stays pending for the next one
  // that does.
  if (vertexChanged_ && vertexBuffer_ != nullptr && p.vertexStride != 0) {
    TransitionBuffer(*vertexBuffer_, D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER);
    D3D12_VERTEX_BUFFER_VIEW view{};
    view.BufferLocation = vertexBuffer_->resource->GetGPUVirtualAddress() + vertexOffset_;
    view.SizeInBytes = static_cast<UINT>(vertexOffset_ < vertexBuffer_->size ? vertexBuffer_->size - vertexOffset_ : 0);
    view.StrideInBytes = p.vertexStride;
    list_->IASetVertexBuffers(0, 1, &view);
    boundStride_ = p.vertexStride;
    vertexChanged_ = false;
  }
  return true;
}

// The counterpart of FlushGraphics for dispatches. A compute pipeline has a single state object,
// so there is no variant to choose.
bool CommandListImpl::FlushCompute() {
  if (compute_ == nullptr) return true;
  ID3D12PipelineState* state = compute_->computeState.Get();
  if (state == nullptr) {
    if (missingStateLogged_.insert(compute_).second) {
      LogError("d3d12 backend: dispatches with pipeline {} are skipped: it has no pipeline state",
               compute_->vertexShader);
    }
    return false;
  }
  if (state != lastState_) {
    list_->SetPipelineState(state);
    lastState_ = state;
  }
  return true;
}

void CommandListImpl::Draw(std::uint32_t vertexCount, std::uint32_t instanceCount, std::uint32_t firstVertex,
                           std::uint32_t firstInstance) {
  if (!FlushGraphics()) return;
  list_->DrawInstanced(vertexCount, instanceCount, firstVertex, firstInstance);
}

void CommandListImpl::DrawIndexed(std::uint32_t indexCount, std::uint32_t instanceCount, std::uint32_t firstIndex,
                                  std::int32_t vertexOffset, std::uint32_t firstInstance) {
  if (!FlushGraphics()) return;
  list_->DrawIndexedInstanced(indexCount, instanceCount, firstIndex, vertexOffset, firstInstance);
}

void CommandListImpl::Dispatch(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  if (!FlushCompute()) return;
  list_->Dispatch(x, y, z);
}

// ------------------------------------------------------------------ copies

void CommandListImpl::CopyImage(const ImageResource& src, std::uint32_t, const ImageResource& dst, std::uint32_t,
                                std::span<const ImageCopy> regions) {
  Image* s = ImageOf(src.image);
  Image* d = ImageOf(dst.image);
  if (s == nullptr || d == nullptr) return;
  // Both transitions come before the loop, since they hold for the whole image and serve all
  // regions.
  TransitionImage(*s, D3D12_RESOURCE_STATE_COPY_SOURCE);
  TransitionImage(*d, D3D12_RESOURCE_STATE_COPY_DEST);
  const std::uint32_t sMips = std::max<std::uint32_t>(1, s->desc.mipCount);
  const std::uint32_t dMips = std::max<std::uint32_t>(1, d->desc.mipCount);
  for (const ImageCopy& r : regions) {
    // An extent depth of 0 counts as one slice; otherwise the box would be empty and nothing would
    // be copied.
    const std::uint32_t depth = std::max<std::uint32_t>(1, r.extent.depth);
    const auto fullAt = [&](const Image& image, std::uint32_t mip) {
      return r.extent.width == MipSize(image.desc.width, mip) && r.extent.height == MipSize(image.desc.height, mip) &&
             depth == MipSize(std::max<std::uint32_t>(1, image.desc.depth), mip);
    };
    // True when the region covers a full mip on both sides. The copy then passes no box, which
    // Direct3D 12 demands for depth-stencil and multisampled images, where only whole subresources
    // can be copied.
    const bool whole = r.srcOffset.x == 0 && r.srcOffset.y == 0 && r.srcOffset.z == 0 && r.dstOffset.x == 0 &&
                       r.dstOffset.y == 0 && r.dstOffset.z == 0 && fullAt(*s, r.srcSubresource.mip) &&
                       fullAt(*d, r.dstSubresource.mip);
    const D3D12_BOX box{static_cast<UINT>(r.srcOffset.x),
                        static_cast<UINT>(r.srcOffset.y),
                        static_cast<UINT>(r.srcOffset.z),
                        static_cast<UINT>(r.srcOffset.x + static_cast<std::int64_t>(r.extent.width)),
                        static_cast<UINT>(r.srcOffset.y + static_cast<std::int64_t>(r.extent.height)),
                        static_cast<UINT>(r.srcOffset.z + static_cast<std::int64_t>(depth))};
    for (std::uint32_t l = 0; l < r.srcSubresource.layerCount; ++l) {
      const D3D12_TEXTURE_COPY_LOCATION from =
          SubresourceLocation(s->resource.Get(), r.srcSubresource.mip + (r.srcSubresource.baseLayer + l) * sMips);
      const D3D12_TEXTURE_COPY_LOCATION to =
          SubresourceLocation(d->resource.Get(), r.dstSubresource.mip + (r.dstSubresource.baseLayer + l) * dMips);
      list_->CopyTextureRegion(&to, static_cast<UINT>(r.dstOffset.x), static_cast<UINT>(r.dstOffset.y),
                               static_cast<UINT>(r.dstOffset.z), &from, whole ? nullptr : &box);
    }
  }
}

namespace {

// How one buffer-image region lies in the buffer and in a re-pitched staging
// buffer; blockBytes 0 for a format without a size.
struct CopyLayout {
  // Sizes here are in bytes per texel, or per 4x4 block when `blocks` is set; rows are counted in
  // the same unit.
  std::uint64_t blockBytes = 0;
  bool blocks = false;
  std::uint64_t rowTexels = 0;
  std::uint64_t bufferPitch = 0;
  // Rows between two depth slices in the caller's buffer, which can be more than the rows copied
  // (blockRows) when the region gives an image height.
  std::uint64_t rowsPerImage = 0;
  std::uint32_t d = 1;
  std::uint64_t bufferLayer = 0;
  // The bytes of a row that hold image data; bufferPitch and stagingPitch also count the padding
  // after it.
  std::uint64_t tightRow = 0;
  std::uint64_t stagingPitch = 0;
  std::uint64_t blockRows = 0;
  std::uint64_t stagingLayer = 0;
  bool pitchFits = false;

  // Texels to blocks, rounded up: 10 texels of a block format take (10 + 3) / 4 = 3 blocks. Other
  // formats count texels as they are.
  std::uint64_t Count(std::uint64_t n) const { return blocks ? (n + 3) / 4 : n; }
  std::uint64_t Position(const BufferImageCopy& r, std::uint32_t layer) const {
    return r.bufferOffset + layer * bufferLayer;
  }
  // A placed footprint needs its offset on 512 bytes and its pitch on 256;
  // each layer's offset is checked, since a layer whose size is an odd
  // multiple of 256 bytes puts the next one off that alignment.
  bool Direct(const BufferImageCopy& r, std::uint32_t layer) const {
    // With a pitch of 256 and 3 rows, a layer takes 768 bytes. From offset 0, layer 0 is direct,
    // layer 1 at 768 is not (768 % 512 is 256), and layer 2 at 1536 is direct again.
    return pitchFits && Position(r, layer) % 512 == 0;
  }
};

// Works out the numbers for both ways of copying a region. A tightly packed 100x50 region at 4
// bytes per texel has a bufferPitch of 400, which is no multiple of 256, so it goes through
// staging with a pitch of 512 and 50 * 512 = 25600 bytes per layer.
CopyLayout LayoutOf(const Image& image, const BufferImageCopy& r) {
  CopyLayout c;
  const std::uint64_t info = FormatInfo(image.desc.format);
  c.blockBytes = info & 0xFFFFFFFFu;
  if (c.blockBytes == 0) return c;
  c.blocks = (info & kFormatBlock) != 0;
  c.rowTexels = r.rowLength != 0 ? r.rowLength : r.imageExtent.width;
  c.bufferPitch = c.Count(c.rowTexels) * c.blockBytes;
  c.rowsPerImage = c.Count(r.imageHeight != 0 ? r.imageHeight : r.imageExtent.height);
  c.d = std::max<std::uint32_t>(1, r.imageExtent.depth);
  c.bufferLayer = c.rowsPerImage * c.d * c.bufferPitch;
  c.tightRow = c.Count(r.imageExtent.width) * c.blockBytes;
  c.stagingPitch = (c.tightRow + 255) / 256 * 256;
  c.blockRows = c.Count(r.imageExtent.height);
  c.stagingLayer = c.blockRows * c.d * c.stagingPitch;
  // A row length larger than the region's width also takes the staging path, even if its pitch is
  // a multiple of 256.
  c.pitchFits = c.bufferPitch % 256 == 0 && c.rowTexels == r.imageExtent.width;
  return c;
}

}  // namespace

// Makes every staging buffer a copy will need before anything of it is recorded, so that a failure
// leaves no half-recorded copy. The buffers carry no label: CopyBufferImageRegion takes them in
// this same order, so its loops and its two skip tests (no block size, direct layer) must stay the
// same as these.
bool CommandListImpl::MakeCopyStaging(const Image& image, std::span<const BufferImageCopy> regions,
                                      std::vector<RetainedStaging>& out) {
  for (const BufferImageCopy& r : regions) {
    const CopyLayout c = LayoutOf(image, r);
    if (c.blockBytes == 0) continue;
    for (std::uint32_t l = 0; l < r.subresource.layerCount; ++l) {
      if (c.Direct(r, l)) continue;
      RetainedStaging staging;
      ID3D12Resource* made = nullptr;
      if (!device_.CreateDefaultBuffer(c.stagingLayer, &made, &staging.allocation)) {
        // Nothing of the copy was recorded yet: the buffers made so far go
        // now.
        for (RetainedStaging& s : out) {
          s.resource.Reset();
          MemoryAllocator::Free(s.allocation);
        }
        out.clear();
        return false;
      }
      staging.resource.Attach(made);
      out.push_back(std::move(staging));
    }
  }
  return true;
}

// Records one region, layer by layer. A direct layer is copied between buffer and image in one
// command. Any other layer passes through a staging buffer whose pitch Direct3D 12 accepts, with
// row-by-row buffer copies on the caller's side. `next` runs on across the regions of one call.
void CommandListImpl::CopyBufferImageRegion(bool toImage, Buffer& buffer, Image& image, const BufferImageCopy& r,
                                            std::vector<RetainedStaging>& stagings, std::size_t& next) {
  const CopyLayout c = LayoutOf(image, r);
  if (c.blockBytes == 0) return;
  const DXGI_FORMAT format = image.resource->GetDesc().Format;
  const std::uint32_t mips = std::max<std::uint32_t>(1, image.desc.mipCount);

  for (std::uint32_t l = 0; l < r.subresource.layerCount; ++l) {
    const std::uint64_t position = c.Position(r, l);
    const bool direct = c.Direct(r, l);
    D3D12_TEXTURE_COPY_LOCATION footprint{};
    footprint.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    // A block-compressed footprint spans whole blocks: a mip under 4x4 (2x2,
    // 1x1) still takes one block, which the rows above already count.
    const std::uint64_t blockSide = c.blocks ? 4 : 1;
    // A 10x6 region of a block format is 3 by 2 blocks and gives a 12x8 footprint. The pitch stays
    // 0 until the path is chosen below.
    footprint.PlacedFootprint.Footprint = {format, static_cast<UINT>(c.Count(r.imageExtent.width) * blockSide),
                                           static_cast<UINT>(c.blockRows * blockSide), c.d, 0};
    RetainedStaging staging;
    // Copies rows between the caller's buffer and staging, converting one pitch into the other.
    // Only tightRow bytes of each row move, so on the way back the padding between rows in the
    // caller's buffer keeps its contents.
    const auto rowCopies = [&](bool intoStaging) {
      for (std::uint64_t z = 0; z < c.d; ++z) {
        for (std::uint64_t row = 0; row < c.blockRows; ++row) {
          const std::uint64_t at = position + (z * c.rowsPerImage + row) * c.bufferPitch;
          const std::uint64_t inStaging = (c.blockRows * z + row) * c.stagingPitch;
          if (intoStaging) {
            list_->CopyBufferRegion(staging.resource.Get(), inStaging, buffer.resource.Get(), at, c.tightRow);
          } else {
            list_->CopyBufferRegion(buffer.resource.Get(), at, staging.resource.Get(), inStaging, c.tightRow);
          }
        }
      }
    };
    if (direct) {
      footprint.pResource = buffer.resource.Get();
      footprint.PlacedFootprint.Offset = position;
      footprint.PlacedFootprint.Footprint.RowPitch = static_cast<UINT>(c.bufferPitch);
    } else {
      // Takes ownership out of the vector; the buffer moves on to retained_ at the end of this
      // layer's turn.
      staging = std::exchange(stagings[next++], {});
      ID3D12Resource* made = staging.resource.Get();
      footprint.pResource = made;
      footprint.PlacedFootprint.Offset = 0;
      footprint.PlacedFootprint.Footprint.RowPitch = static_cast<UINT>(c.stagingPitch);
      if (toImage) {
        rowCopies(true);
        // The rows must have arrived before the image copy reads them, and the barrier orders the
        // two. Staging buffers have no Buffer record, so their states are written out here instead
        // of tracked.
        const D3D12_RESOURCE_BARRIER b =
            Transition(made, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COPY_SOURCE);
        Barriers(&b, 1);
      }
    }
    const D3D12_TEXTURE_COPY_LOCATION sub =
        SubresourceLocation(image.resource.Get(), r.subresource.mip + (r.subresource.baseLayer + l) * mips);
    if (toImage) {
      // No box: the footprint describes just this region, so all of it goes to the image offset.
      list_->CopyTextureRegion(&sub, static_cast<UINT>(r.imageOffset.x), static_cast<UINT>(r.imageOffset.y),
                               static_cast<UINT>(r.imageOffset.z), &footprint, nullptr);
    } else {
      const D3D12_BOX box{static_cast<UINT>(r.imageOffset.x),
                          static_cast<UINT>(r.imageOffset.y),
                          static_cast<UINT>(r.imageOffset.z),
                          static_cast<UINT>(r.imageOffset.x + static_cast<std::int64_t>(r.imageExtent.width)),
                          static_cast<UINT>(r.imageOffset.y + static_cast<std::int64_t>(r.imageExtent.height)),
                          static_cast<UINT>(r.imageOffset.z + static_cast<std::int64_t>(c.d))};
      // Here the box selects the region inside the mip, and it lands at the origin of the
      // footprint.
      list_->CopyTextureRegion(&footprint, 0, 0, 0, &sub, &box);
      if (staging.resource) {
        const D3D12_RESOURCE_BARRIER b = Transition(staging.resource.Get(), D3D12_RESOURCE_STATE_COPY_DEST,
                                                    D3D12_RESOURCE_STATE_COPY_SOURCE);
        Barriers(&b, 1);
        // The rows go out only now: the image copy has to fill the staging buffer first.
        rowCopies(false);
      }
    }
    if (staging.resource) retained_.push_back(std::move(staging));
  }
}

void CommandListImpl::CopyImageToBuffer(const ImageResource& src, std::uint32_t, const BufferResource& dst,
                                        std::span<const BufferImageCopy> regions) {
  Image* image = ImageOf(src.image);
  Buffer* buffer = BufferOf(dst.handle);
  if (image == nullptr || buffer == nullptr) return;
  std::vector<RetainedStaging> staging;
  // Staging comes before the transitions, so a failure leaves the list and the tracked states as
  // they were and only sets recordingFailed_.
  if (!MakeCopyStaging(*image, regions, staging)) {
    LogError("d3d12 backend: no staging buffer for an unaligned image copy");
    recordingFailed_ = true;
    return;
  }
  TransitionImage(*image, D3D12_RESOURCE_STATE_COPY_SOURCE);
  // Pending CPU writes to the buffer are uploaded by this call, so they come before the image data
  // and do not overwrite it.
  TransitionBuffer(*buffer, D3D12_RESOURCE_STATE_COPY_DEST);
  std::size_t next = 0;
  for (const BufferImageCopy& r : regions) CopyBufferImageRegion(false, *buffer, *image, r, staging, next);
}

void CommandListImpl::CopyBufferToImage(const BufferResource& src, const ImageResource& dst, std::uint32_t,
                                        std::span<const BufferImageCopy> regions) {
  Buffer* buffer = BufferOf(src.handle);
  Image* image = ImageOf(dst.image);
  if (image == nullptr || buffer == nullptr) return;
  std::vector<RetainedStaging> staging;
  if (!MakeCopyStaging(*image, regions, staging)) {
    LogError("d3d12 backend: no staging buffer for an unaligned image copy");
    recordingFailed_ = true;
    return;
  }
  // With CPU writes pending, this first moves the buffer to COPY_DEST, uploads them and then moves
  // it to COPY_SOURCE, so the image receives the latest bytes.
  TransitionBuffer(*buffer, D3D12_RESOURCE_STATE_COPY_SOURCE);
  TransitionImage(*image, D3D12_RESOURCE_STATE_COPY_DEST);
  std::size_t next = 0;
  for (const BufferImageCopy& r : regions) CopyBufferImageRegion(true, *buffer, *image, r, staging, next);
}

void CommandListImpl::CopyBuffer(const BufferResource& src, std::uint64_t srcOffset, const BufferResource& dst,
                                 std::uint64_t dstOffset, std::uint64_t size) {
  Buffer* s = BufferOf(src.handle);
  Buffer* d = BufferOf(dst.handle);
  if (s == nullptr || d == nullptr) return;
  // Also uploads the source's pending CPU writes, so that the copy reads them.
  TransitionBuffer(*s, D3D12_RESOURCE_STATE_COPY_SOURCE);
  TransitionBuffer(*d, D3D12_RESOURCE_STATE_COPY_DEST);
  list_->CopyBufferRegion(d->resource.Get(), dstOffset, s->resource.Get(), srcOffset, size);
}

// -------------------------------------------------------- clears and fills

void CommandListImpl::ClearColorImage(const ImageResource& resource, std::uint32_t layout,
                                      const ClearColorValue& color, std::uint32_t, std::uint32_t) {
  Image* image = ImageOf(resource.image);
  if (image == nullptr) return;
  // A render target view is preferred; a storage image without one is cleared through its
  // unordered access view.
  if (image->rtv != kNoDescriptor) {
    TransitionImage(*image, D3D12_RESOURCE_STATE_RENDER_TARGET);
    list_->ClearRenderTargetView(device_.RtvHeap().Cpu(image->rtv), color.float32, 0, nullptr);
  } else if (image->visibleUav != kNoDescriptor && image->cpuUav != kNoDescriptor) {
    TransitionImage(*image, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    // Direct3D 12 wants two descriptors of the same view for this clear: a GPU handle in the bound
    // shader-visible heap and a CPU handle in a heap that shaders cannot see.
    list_->ClearUnorderedAccessViewFloat(device_.ViewHeap().Gpu(image->visibleUav),
                                         device_.CpuViewHeap().Cpu(image->cpuUav), image->resource.Get(),
                                         color.float32, 0, nullptr);
  } else {
    LogError("d3d12 backend: ClearColorImage on an image that is neither a colour attachment nor a storage image");
    return;
  }
  // A layout that maps to the common state leaves the image in the state the clear needed.
  if (const D3D12_RESOURCE_STATES after = ToResourceState(layout); after != D3D12_RESOURCE_STATE_COMMON) {
    TransitionImage(*image, after);
  }
}

void CommandListImpl::FillBuffer(const BufferResource& resource, std::uint64_t offset, std::uint64_t size,
                                 std::uint32_t value) {
  Buffer* buffer = BufferOf(resource.handle);
  if (buffer == nullptr || offset >= buffer->size) return;
  if (buffer->heap == BufferHeap::Upload) {
    // An upload-heap buffer stays in its read state: a copy cannot write it.
    LogError("d3d12 backend: FillBuffer on an upload-heap buffer, which the GPU cannot write");
    return;
  }
  // Whole words only, as a Vulkan fill: a size that is not a multiple of 4
  // leaves its last bytes as they were rather than copying unfilled ones.
  const std::uint64_t rest = buffer->size - offset;
  // Clamped to the end of the buffer, then rounded down to whole words: offset 1 with size 10 in a
  // buffer of 8 bytes leaves 7, so 4 bytes are filled. A size of all ones fills to the end.
  const std::uint64_t bytes = std::min(size, rest) / 4 * 4;
  RetainedStaging upload;
  void* pointer = nullptr;
  if (bytes == 0 || !AllocateUpload(bytes, upload, pointer)) {
    LogError("d3d12 backend: FillBuffer: no upload buffer");
    return;
  }
  auto* words = static_cast<std::uint32_t*>(pointer);
  std::fill(words, words + bytes / 4, value);
  upload.resource->Unmap(0, nullptr);
  // Pending CPU writes go in with this transition, ahead of the fill, so the filled range ends up
  // holding `value`.
  TransitionBuffer(*buffer, D3D12_RESOURCE_STATE_COPY_DEST);
  list_->CopyBufferRegion(buffer->resource.Get(), offset, upload.resource.Get(), 0, bytes);
  retained_.push_back(std::move(upload));
}

// ------------------------------------------------------ queries and labels

void CommandListImpl::WriteTimestamp(std::uint64_t pool, std::uint32_t query) {
  QueryPool* p = QueryPoolOf(pool);
  if (p == nullptr || query >= p->count) return;
  list_->EndQuery(p->heap.Get(), D3D12_QUERY_TYPE_TIMESTAMP, query);
  // Resolved straight after it is taken, so the result reaches the readback buffer with this list
  // and needs no later copy. A timestamp has 8 bytes: query 3 lies at byte 24.
  list_->ResolveQueryData(p->heap.Get(), D3D12_QUERY_TYPE_TIMESTAMP, query, 1, p->readback.Get(),
                          std::uint64_t{query} * 8);
}

void CommandListImpl::BeginLabel(const char* text) {
  const char* name = text != nullptr ? text : "";
  // The length includes the terminating zero: "sky" is passed as 4 bytes.
  list_->BeginEvent(1, name, static_cast<UINT>(std::strlen(name) + 1));
  if (markers_ == nullptr || !list2_) return;
  if (markers_->count >= kMarkerLabels) {
    // The region itself still opens; it only leaves no marker.
    labels_.push_back(kNoLabelMarker);
    return;
  }
  const std::uint32_t k = markers_->count++;
  markers_->names[k] = name;
  labels_.push_back(k);
  // Each marker slot has two 32-bit words, the first for the start and the second for the end:
  // label 5 writes at bytes 40 and 44. A slot whose first word holds the stamp and whose second
  // does not belongs to a region the GPU began but did not finish.
  const D3D12_WRITEBUFFERIMMEDIATE_PARAMETER write{markers_->gpu + std::uint64_t{k} * 8, markers_->stamp};
  const D3D12_WRITEBUFFERIMMEDIATE_MODE mode = D3D12_WRITEBUFFERIMMEDIATE_MODE_MARKER_IN;
  list2_->WriteBufferImmediate(1, &write, &mode);
}

void CommandListImpl::EndLabel() {
  list_->EndEvent();
  // Empty when the matching BeginLabel ran without markers; the event above is closed in any case.
  if (labels_.empty()) return;
  const std::uint32_t k = labels_.back();
  labels_.pop_back();
  if (k == kNoLabelMarker || markers_ == nullptr || !list2_) return;
  const D3D12_WRITEBUFFERIMMEDIATE_PARAMETER write{markers_->gpu + std::uint64_t{k} * 8 + 4, markers_->stamp};
  // MARKER_OUT holds the write back until the commands before it have completed, while MARKER_IN
  // in BeginLabel does not wait for them to finish.
  const D3D12_WRITEBUFFERIMMEDIATE_MODE mode = D3D12_WRITEBUFFERIMMEDIATE_MODE_MARKER_OUT;
  list2_->WriteBufferImmediate(1, &write, &mode);
}

}  // namespace hv::gpu::d3d12
