/*
 * Imitates a GPU in memory: a command list turns calls into named entries with integer arguments,
 * and a device hands out numbered handles and keeps byte vectors for buffers and images. A list
 * made with a device also carries out copies and fills at once, while it is being recorded, on
 * memory looked up by handle; a list without one only records. The submit functions run the
 * caller's function on a temporary list and append its commands to `submitted`. Creation functions
 * log their description before they decide on failure, so refused attempts can be counted too.
 */
#include "support/gpu/fake_device.h"

#include <algorithm>
#include <cstring>

namespace hv::test {

// ---------------------------------------------------------------- commands

void FakeCommandList::Record(std::string op, std::vector<std::uint64_t> args) {
  commands.push_back(FakeCommand{std::move(op), std::move(args)});
}

std::vector<FakeCommand> FakeCommandList::Find(const std::string& op) const {
  std::vector<FakeCommand> out;
  for (const FakeCommand& c : commands) {
    if (c.op == op) out.push_back(c);
  }
  return out;
}

// Replays the binds in order and keeps the commands recorded while `pipeline` was the latest one
// bound. Bind points are not told apart, so a compute bind also ends a graphics pipeline's
// stretch. Pipeline 0 selects what came before the first bind.
std::vector<FakeCommand> FakeCommandList::FindWhileBound(const std::string& op, std::uint64_t pipeline) const {
  std::vector<FakeCommand> out;
  std::uint64_t bound = 0;
  for (const FakeCommand& c : commands) {
    // BindPipeline records the bind point first, so the pipeline is argument 1.
    if (c.op == "BindPipeline") bound = c.args.at(1);
    if (c.op == op && bound == pipeline) out.push_back(c);
  }
  return out;
}

void FakeCommandList::TransitionImages(std::span<const gpu::ImageTransition> transitions) {
  // Keeps the size of the whole request, including entries that are skipped below.
  transitionSpans.push_back(transitions.size());
  std::size_t done = 0;
  for (const gpu::ImageTransition& t : transitions) {
    // Null and empty targets do not count towards the barrier limit. Targets past the limit keep
    // their old layout and get no entry.
    if (t.target == nullptr || t.target->Empty()) continue;
    if (done == gpu::kMaxTransitionBarriers) break;
    // Has to come before the assignment below, because the entry holds the old layout as well as
    // the new one.
    Record("Transition", {t.target->image, t.target->layout, t.newLayout});
    t.target->layout = t.newLayout;
    ++done;
  }
}

void FakeCommandList::ImageBarrier(const gpu::ImageBarrierDesc& b) {
  Record("ImageBarrier", {b.image, b.oldLayout, b.newLayout});
}

void FakeCommandList::BufferBarrier(std::uint64_t buffer, std::uint64_t srcStages, std::uint64_t srcAccess,
                                    std::uint64_t dstStages, std::uint64_t dstAccess) {
  Record("BufferBarrier", {buffer, srcStages, srcAccess, dstStages, dstAccess});
}

void FakeCommandList::MemoryBarrier(std::uint64_t srcStages, std::uint64_t srcAccess, std::uint64_t dstStages,
                                    std::uint64_t dstAccess) {
  Record("MemoryBarrier", {srcStages, srcAccess, dstStages, dstAccess});
}

void FakeCommandList::BeginPass(const gpu::Rect2D& area, std::span<const gpu::PassColorTarget> colors,
                                const gpu::ImageResource* depth, bool depthReadOnly, std::uint8_t depthLoadOp) {
  // A fixed array like a real back end's, filled only after the clamp.
  std::uint64_t views[gpu::kMaxPassColorTargets] = {};
  const auto used = gpu::ClampPassColorTargets(colors);
  // A missing colour target records view 0, so the later ones keep their index.
  for (std::size_t i = 0; i < used.size(); ++i) views[i] = used[i].target ? used[i].target->view : 0;
  std::vector<std::uint64_t> args(views, views + used.size());
  // The depth view, read-only flag and load operation follow the colours, so their index depends
  // on the colour count: with two colours they are arguments 2, 3 and 4.
  args.push_back(depth ? depth->view : 0);
  args.push_back(depthReadOnly ? 1 : 0);
  args.push_back(depthLoadOp);
  Record("BeginPass", std::move(args));
  // A pass sets its own viewport, cull mode and front face, so a BeginPass entry is followed by
  // three more that a test counting commands has to expect.
  SetViewport(area);
  SetCullMode(0);
  SetFrontFace(0);
}

void FakeCommandList::EndRendering() { Record("EndRendering"); }

void FakeCommandList::BeginRendering(const gpu::Rect2D&, std::span<const gpu::ColorAttachment> colors) {
  std::vector<std::uint64_t> args;
  // Colours past the limit are dropped, and the area is not recorded.
  for (std::size_t i = 0; i < colors.size() && i < gpu::kMaxPassColorTargets; ++i) args.push_back(colors[i].view);
  Record("BeginRendering", std::move(args));
}

void FakeCommandList::SetViewport(const gpu::Rect2D& r) {
  // The offsets are widened as signed numbers first, so -1 is recorded as the 64-bit pattern of -1
  // and can be cast back.
  Record("SetViewport", {static_cast<std::uint64_t>(static_cast<std::int64_t>(r.x)),
                         static_cast<std::uint64_t>(static_cast<std::int64_t>(r.y)), r.width, r.height});
}

void FakeCommandList::SetCullMode(std::uint32_t mode) { Record("SetCullMode", {mode}); }
void FakeCommandList::SetFrontFace(std::uint32_t face) { Record("SetFrontFace", {face}); }
// Arguments are integers, so the float values are left out here and in SetDepthBounds; a test sees
// that the call came, not its numbers.
void FakeCommandList::SetDepthBias(float, float, float) { Record("SetDepthBias"); }
void FakeCommandList::SetDepthBounds(float, float) { Record("SetDepthBounds"); }
void FakeCommandList::BindPipeline(std::uint32_t bindPoint, std::uint64_t pipeline) {
  Record("BindPipeline", {bindPoint, pipeline});
}

void FakeCommandList::BindSets(std::uint32_t bindPoint, std::uint64_t layout, std::uint32_t firstSet,
                               std::span<const std::uint64_t> sets) {
  std::vector<std::uint64_t> args{bindPoint, layout, firstSet};
  // Sets past kMaxBoundSets are left out; those kept begin at argument 3.
  for (std::size_t i = 0; i < sets.size() && i < gpu::kMaxBoundSets; ++i) args.push_back(sets[i]);
  Record("BindSets", std::move(args));
}

void FakeCommandList::PushConstants(std::uint64_t layout, std::uint32_t stages, std::uint32_t offset,
                                    std::uint32_t size, const void* data) {
  Record("PushConstants", {layout, stages, offset, size});
  if (data != nullptr) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Attaches the bytes to the entry just recorded, so no other Record may come between. The
    // arguments alone hold only the size, not the content.
    commands.back().data.assign(bytes, bytes + size);
  }
}

void FakeCommandList::BindVertexBuffers(std::uint64_t buffer, std::uint64_t offset) {
  Record("BindVertexBuffers", {buffer, offset});
}

void FakeCommandList::BindIndexBuffer(std::uint64_t buffer, std::uint64_t offset, std::uint32_t indexType) {
  Record("BindIndexBuffer", {buffer, offset, indexType});
}

void FakeCommandList::Draw(std::uint32_t vertexCount, std::uint32_t instanceCount, std::uint32_t firstVertex,
                           std::uint32_t firstInstance) {
  Record("Draw", {vertexCount, instanceCount, firstVertex, firstInstance});
}

void FakeCommandList::DrawIndexed(std::uint32_t indexCount, std::uint32_t instanceCount, std::uint32_t firstIndex,
                                  std::int32_t vertexOffset, std::uint32_t firstInstance) {
  Record("DrawIndexed", {indexCount, instanceCount, firstIndex,
                         static_cast<std::uint64_t>(static_cast<std::int64_t>(vertexOffset)), firstInstance});
}

void FakeCommandList::Dispatch(std::uint32_t x, std::uint32_t y, std::uint32_t z) { Record("Dispatch", {x, y, z}); }

namespace {

// Whether the rectangle at (x, y) of `width` x `height` lies inside an image
// of `imageWidth` x `imageHeight`.
bool RegionFits(std::int32_t x, std::int32_t y, std::uint64_t width, std::uint64_t height, std::uint64_t imageWidth,
                std::uint64_t imageHeight) {
  // The sign tests come first, since a negative offset cast to unsigned would become huge.
  // Touching the far edge is allowed: x 4 with width 4 fits an image 8 wide, x 6 does not.
  return x >= 0 && y >= 0 && static_cast<std::uint64_t>(x) + width <= imageWidth &&
         static_cast<std::uint64_t>(y) + height <= imageHeight;
}

}  // namespace

// Records the call in any case, then copies row by row if both images have memory and equal texel
// sizes; the formats themselves may differ.
void FakeCommandList::CopyImage(const gpu::ImageResource& src, std::uint32_t srcLayout, const gpu::ImageResource& dst,
                                std::uint32_t dstLayout, std::span<const gpu::ImageCopy> regions) {
  Record("CopyImage", {src.image, srcLayout, dst.image, dstLayout, regions.size()});
  if (device_ == nullptr) return;
  auto* from = device_->ImageMemory(src.image);
  auto* to = device_->ImageMemory(dst.image);
  const std::uint64_t texel = gpu::FormatBytes(gpu::FormatInfo(src.format));
  if (from == nullptr || to == nullptr || texel == 0 || texel != gpu::FormatBytes(gpu::FormatInfo(dst.format))) return;
  for (const gpu::ImageCopy& r : regions) {
    // An image's memory starts out with room for one level of one layer, so regions on other mips
    // or layers are recorded but not carried out.
    if (r.srcSubresource.mip != 0 || r.dstSubresource.mip != 0 || r.srcSubresource.baseLayer != 0 ||
        r.dstSubresource.baseLayer != 0) {
      continue;
    }
    if (!RegionFits(r.srcOffset.x, r.srcOffset.y, r.extent.width, r.extent.height, src.width, src.height) ||
        !RegionFits(r.dstOffset.x, r.dstOffset.y, r.extent.width, r.extent.height, dst.width, dst.height)) {
      continue;
    }
    for (std::uint64_t row = 0; row < r.extent.height; ++row) {
      // Rows lie packed at the image's full width: offset (2, 1) in an image 8 wide with 4-byte
      // texels starts at (1 * 8 + 2) * 4 = 40.
      const std::uint64_t a = ((r.srcOffset.y + row) * src.width + static_cast<std::uint64_t>(r.srcOffset.x)) * texel;
      const std::uint64_t b = ((r.dstOffset.y + row) * dst.width + static_cast<std::uint64_t>(r.dstOffset.x)) * texel;
      // Source and destination may be the same image, so the row ranges can overlap; memcpy does
      // not allow that.
      std::memmove(to->data() + b, from->data() + a, static_cast<std::size_t>(r.extent.width * texel));
    }
  }
}

void FakeCommandList::CopyImageToBuffer(const gpu::ImageResource& src, std::uint32_t srcLayout,
                                        const gpu::BufferResource& dst, std::span<const gpu::BufferImageCopy> regions) {
  Record("CopyImageToBuffer", {src.image, srcLayout, dst.handle, regions.size()});
  if (device_ == nullptr) return;
  auto* from = device_->ImageMemory(src.image);
  auto* to = device_->BufferMemory(dst.handle);
  const std::uint64_t texel = gpu::FormatBytes(gpu::FormatInfo(src.format));
  if (from == nullptr || to == nullptr || texel == 0) return;
  for (const gpu::BufferImageCopy& r : regions) {
    if (r.subresource.mip != 0 || r.subresource.baseLayer != 0) continue;
    const std::uint64_t width = r.imageExtent.width;
    const std::uint64_t height = r.imageExtent.height;
    if (!RegionFits(r.imageOffset.x, r.imageOffset.y, width, height, src.width, src.height)) continue;
    // A row length of 0 means tightly packed rows. Otherwise it is the distance between rows in
    // texels and may exceed the copied width.
    const std::uint64_t pitch = (r.rowLength != 0 ? r.rowLength : width) * texel;
    // The last row needs only its own width, not a full pitch: 4 x 2 texels of 4 bytes with row
    // length 8 need 32 + 16 = 48 bytes. A height of 0 copies nothing, and skipping the test for it
    // avoids height - 1 wrapping round.
    if (height != 0 && r.bufferOffset + (height - 1) * pitch + width * texel > to->size()) continue;
    for (std::uint64_t row = 0; row < height; ++row) {
      const std::uint64_t a = ((r.imageOffset.y + row) * src.width + static_cast<std::uint64_t>(r.imageOffset.x)) * texel;
      std::memcpy(to->data() + r.bufferOffset + row * pitch, from->data() + a, static_cast<std::size_t>(width * texel));
    }
  }
}

void FakeCommandList::CopyBufferToImage(const gpu::BufferResource& src, const gpu::ImageResource& dst,
                                        std::uint32_t dstLayout, std::span<const gpu::BufferImageCopy> regions) {
  // Then per region: buffer offset, mip, width, height, depth.
  std::vector<std::uint64_t> args = {src.handle, dst.image, dstLayout, regions.size()};
  // Each region adds five arguments after the first four, so region n starts at argument 4 + 5n:
  // the second region's mip is argument 10.
  for (const gpu::BufferImageCopy& r : regions) {
    args.insert(args.end(), {r.bufferOffset, r.subresource.mip, r.imageExtent.width, r.imageExtent.height,
                             r.imageExtent.depth});
  }
  Record("CopyBufferToImage", std::move(args));
  if (device_ == nullptr || regions.empty()) return;
  // The image's memory becomes the buffer's bytes from the first region on,
  // so a test can read back what was uploaded, levels back to back.
  auto* from = device_->BufferMemory(src.handle);
  auto* to = device_->ImageMemory(dst.image);
  if (from == nullptr || to == nullptr || regions[0].bufferOffset > from->size()) return;
  to->assign(from->begin() + static_cast<std::ptrdiff_t>(regions[0].bufferOffset), from->end());
}

void FakeCommandList::CopyBuffer(const gpu::BufferResource& src, std::uint64_t srcOffset,
                                 const gpu::BufferResource& dst, std::uint64_t dstOffset, std::uint64_t size) {
  Record("CopyBuffer", {src.handle, srcOffset, dst.handle, dstOffset, size});
  if (device_ == nullptr) return;
  auto* from = device_->BufferMemory(src.handle);
  auto* to = device_->BufferMemory(dst.handle);
  if (from == nullptr || to == nullptr) return;
  // Compares against the remaining space instead of adding offset and size, because the sum of two
  // large 64-bit numbers could wrap and pass. The destination is tested the same way.
  if (srcOffset > from->size() || size > from->size() - srcOffset) return;
  if (dstOffset > to->size() || size > to->size() - dstOffset) return;
  std::memmove(to->data() + dstOffset, from->data() + srcOffset, static_cast<std::size_t>(size));
}

void FakeCommandList::ClearColorImage(const gpu::ImageResource& image, std::uint32_t layout,
                                      const gpu::ClearColorValue&, std::uint32_t mipCount, std::uint32_t layerCount) {
  // The colour is not recorded and the image's memory stays as it was, so a test can check only
  // that the clear was asked for.
  Record("ClearColorImage", {image.image, layout, mipCount, layerCount});
}

void FakeCommandList::FillBuffer(const gpu::BufferResource& buffer, std::uint64_t offset, std::uint64_t size,
                                 std::uint32_t value) {
  Record("FillBuffer", {buffer.handle, offset, size, value});
  if (device_ == nullptr) return;
  auto* mem = device_->BufferMemory(buffer.handle);
  if (mem == nullptr || offset > mem->size()) return;
  // A size beyond the end is cut to what is left, then rounded down to whole 4-byte words: 10
  // bytes fill two words and leave the last two bytes alone.
  const std::uint64_t n = std::min<std::uint64_t>(size, mem->size() - offset) / 4;
  for (std::uint64_t i = 0; i < n; ++i) std::memcpy(mem->data() + offset + i * 4, &value, 4);
}

void FakeCommandList::ResetQueries(std::uint64_t pool, std::uint32_t first, std::uint32_t count) {
  Record("ResetQueries", {pool, first, count});
}

void FakeCommandList::WriteTimestamp(std::uint64_t pool, std::uint32_t query) {
  Record("WriteTimestamp", {pool, query});
}

bool FakeCommandList::CopyTimestamps(std::uint64_t pool, std::uint32_t first, std::uint32_t count,
                                     const gpu::BufferResource& dst, std::uint64_t offset) {
  Record("CopyTimestamps", {pool, first, count, dst.handle, offset});
  std::vector<std::uint8_t>* memory = device_ != nullptr ? device_->BufferMemory(dst.handle) : nullptr;
  // False when the list has no device or the values would not fit; the command is recorded all the
  // same.
  if (memory == nullptr || offset + static_cast<std::uint64_t>(count) * 8 > memory->size()) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Each timestamp is its own query index, so first 3 and count 2 store 3 and 4 as 8-byte
    // values, and a test can tell which query landed where.
    const std::uint64_t value = first + i;
    std::memcpy(memory->data() + offset + static_cast<std::uint64_t>(i) * 8, &value, 8);
  }
  return true;
}

void FakeCommandList::BeginLabel(const char* text) {
  // The text goes to `labels` only; the BeginLabel entry carries no arguments.
  labels.push_back(text);
  Record("BeginLabel");
}

void FakeCommandList::EndLabel() { Record("EndLabel"); }

// ---------------------------------------------------------------- device

FakeDevice::FakeDevice() { info.adapterName = "fake adapter"; }

FakeDevice::~FakeDevice() = default;

// Handles go up in steps of 16, which leaves room for numbers derived from one, such as an image's
// view. The kind is remembered so that Destroy can check it.
std::uint64_t FakeDevice::NewHandle(const char* kind) {
  std::lock_guard lock(mutex_);
  const std::uint64_t h = next_;
  next_ += 0x10;
  objects_[h] = kind;
  return h;
}

bool FakeDevice::Destroy(std::uint64_t handle, const char* kind) {
  // Destroying handle 0 is allowed and leaves no trace. An unknown handle, a second destroy or a
  // handle of another kind is noted in `misuse`, for a test to check.
  if (handle == 0) return false;
  std::lock_guard lock(mutex_);
  auto it = objects_.find(handle);
  if (it == objects_.end() || it->second != kind) {
    misuse.push_back(std::string("destroy of unknown ") + kind);
    return false;
  }
  objects_.erase(it);
  return true;
}

// Null for an unknown or destroyed handle. The pointer leads to the stored bytes themselves, so
// writes through it are seen by later copies; it ends with DestroyBuffer.
std::vector<std::uint8_t>* FakeDevice::BufferMemory(std::uint64_t handle) {
  auto it = buffers_.find(handle);
  return it == buffers_.end() ? nullptr : &it->second;
}

std::vector<std::uint8_t>* FakeDevice::ImageMemory(std::uint64_t handle) {
  auto it = images_.find(handle);
  return it == images_.end() ? nullptr : &it->second;
}

bool FakeDevice::CreateImage(const gpu::ImageDesc& desc, gpu::ImageResource& out) {
  calls.push_back("CreateImage");
  imageDescs.push_back(desc);
  if (desc.width == 0 || desc.height == 0) return false;
  // The call number counts from 1 and includes zero-sized requests, as the description is already
  // in the list. 0 never matches.
  if (imageDescs.size() == failImageCall) return false;
  if (failImageCreates > 0) {
    --failImageCreates;
    return false;
  }
  if (imageTexelBudget != 0) {
    // Texels of every mip and layer, counted against what live images hold.
    std::uint64_t texels = 0;
    // A 4 x 4 image with three mips counts 16 + 4 + 1 = 21 texels, and 42 with two layers. A side
    // never shrinks below 1.
    for (std::uint32_t m = 0; m < std::max(desc.mipCount, 1u); ++m) {
      texels += std::uint64_t{std::max(1u, desc.width >> m)} * std::max(1u, desc.height >> m);
    }
    texels *= std::max(desc.layerCount, 1u);
    // The inner min keeps the subtraction from wrapping when the budget was lowered below what is
    // already in use; the remainder is then 0 and the image is refused.
    if (texels > imageTexelBudget - std::min(imageTexelBudget, texelsInUse_)) return false;
    texelsInUse_ += texels;
    // `next_` is the handle NewHandle is about to give this image, and DestroyImage looks the
    // texels up by it. Nothing that takes a handle may come between.
    imageTexels_[next_] = texels;
  }
  out = gpu::ImageResource{};
  out.image = NewHandle("image");
  // The view is a number of its own, distinct from the image, so a test can tell which of the two
  // a command received.
  out.view = out.image + 1;
  out.format = static_cast<gpu::Format>(desc.format);
  out.width = desc.width;
  out.height = desc.height;
  out.depth = desc.depth == 0 ? 1 : desc.depth;
  out.mipCount = desc.mipCount == 0 ? 1 : desc.mipCount;
  out.layerCount = desc.layerCount == 0 ? 1 : desc.layerCount;
  out.usage = desc.usage;
  const std::uint64_t bytes = gpu::FormatBytes(gpu::FormatInfo(desc.format));
  images_[out.image].assign(static_cast<std::size_t>(bytes * out.width * out.height), 0);
  return true;
}

void FakeDevice::DestroyImage(gpu::ImageResource& image) {
  calls.push_back("DestroyImage");
  if (image.Empty()) return;
  Destroy(image.image, "image");
  images_.erase(image.image);
  // Gives the texels back to the budget. Images created while no budget was set have no entry
  // here.
  if (const auto it = imageTexels_.find(image.image); it != imageTexels_.end()) {
    texelsInUse_ -= it->second;
    imageTexels_.erase(it);
  }
  image = gpu::ImageResource{};
  CountDestroyedImage();
}

bool FakeDevice::CreateBuffer(const gpu::BufferDesc& desc, gpu::BufferResource& out) {
  calls.push_back("CreateBuffer");
  bufferDescs.push_back(desc);
  // Both failure switches come before the size test, so a zero-sized request also uses up one of
  // `failBufferCreates`.
  if (failBufferCall != 0 && bufferDescs.size() == failBufferCall) return false;
  if (failBufferCreates > 0) {
    --failBufferCreates;
    return false;
  }
  if (desc.size == 0) return false;
  out = gpu::BufferResource{};
  out.handle = NewHandle("buffer");
  out.allocation = reinterpret_cast<void*>(out.handle);
  out.size = desc.size;
  auto& mem = buffers_[out.handle];
  mem.assign(static_cast<std::size_t>(desc.size), 0);
  // The mapped pointer leads to the same bytes the copies use, so what a caller writes through it
  // can be copied without a flush. It holds as long as the vector is not resized. Turning
  // `mapUploadBuffers` off shows how callers cope with an unmapped buffer.
  if ((desc.upload || desc.readback) && mapUploadBuffers) out.mapped = mem.data();
  return true;
}

void FakeDevice::DestroyBuffer(gpu::BufferResource& buffer) {
  calls.push_back("DestroyBuffer");
  if (buffer.handle != 0) {
    Destroy(buffer.handle, "buffer");
    buffers_.erase(buffer.handle);
  }
  buffer = gpu::BufferResource{};
}

void FakeDevice::FlushBuffer(const gpu::BufferResource&, std::uint64_t offset, std::uint64_t size) {
  calls.push_back("FlushBuffer");
  // Only the range is noted, not the buffer; InvalidateBuffer keeps the handle as well.
  flushes.emplace_back(offset, size);
}

void FakeDevice::InvalidateBuffer(const gpu::BufferResource& buffer, std::uint64_t offset, std::uint64_t size) {
  calls.push_back("InvalidateBuffer");
  invalidations.emplace_back(buffer.handle, offset, size);
}

void* FakeDevice::MappedPointer(const gpu::ImageResource&) { return nullptr; }

std::uint64_t FakeDevice::CreateSampler(const gpu::SamplerDesc& desc) {
  samplerDescs.push_back(desc);
  if (failSamplers > 0) {
    --failSamplers;
    return 0;
  }
  return NewHandle("sampler");
}
void FakeDevice::DestroySampler(std::uint64_t sampler) { Destroy(sampler, "sampler"); }
std::uint64_t FakeDevice::CreateSetLayout(const gpu::SetLayoutDesc& desc) {
  setLayoutDescs.push_back(desc);
  if (failSetLayouts > 0) {
    --failSetLayouts;
    return 0;
  }
  // Only calls that `failSetLayouts` let through are counted here, whereas the description list
  // holds them all. Pools and pipeline layouts count the same way.
  if (++setLayoutCalls == failSetLayoutCall) return 0;
  return NewHandle("set layout");
}
void FakeDevice::DestroySetLayout(std::uint64_t layout) { Destroy(layout, "set layout"); }
std::uint64_t FakeDevice::CreateDescriptorPool(const gpu::DescriptorPoolDesc& desc) {
  poolDescs.push_back(desc);
  if (failPools > 0) {
    --failPools;
    return 0;
  }
  if (++poolCalls == failPoolCall) return 0;
  return NewHandle("pool");
}
void FakeDevice::DestroyDescriptorPool(std::uint64_t pool) { Destroy(pool, "pool"); }

std::uint64_t FakeDevice::AllocateSet(std::uint64_t pool, std::uint64_t layout, std::uint32_t) {
  calls.push_back("AllocateSet");
  ++allocateSetCalls;
  if (allocateSetCalls == failSetAllocationCall) return 0;
  // Both the pool and the layout must still be alive, so allocating from a destroyed one answers
  // 0.
  if (objects_.count(pool) == 0 || objects_.count(layout) == 0) return 0;
  // Sets belong to their pool; they are not tracked as objects of their own.
  return next_ += 0x10;
}

void FakeDevice::UpdateSets(std::span<const gpu::DescriptorWrite> list) {
  calls.push_back("UpdateSets");
  for (const gpu::DescriptorWrite& w : list) {
    writes.push_back(ResolvedWrite{w.set, w.binding, gpu::WriteList(w), gpu::WriteCount(w)});
    if (gpu::WriteList(w) == gpu::DescriptorList::Images) {
      for (std::size_t i = 0; i < w.images.size(); ++i) {
        // Remembers the latest view per set, binding and array element, so a later write replaces
        // an earlier one. First element 4 with two images fills elements 4 and 5.
        imageViews[{w.set, w.binding, w.firstArrayElement + static_cast<std::uint32_t>(i)}] = w.images[i].view;
      }
    }
  }
}

std::uint64_t FakeDevice::CreatePipelineLayout(const gpu::PipelineLayoutDesc& desc) {
  pipelineLayoutDescs.push_back(desc);
  if (failPipelineLayouts > 0) {
    --failPipelineLayouts;
    return 0;
  }
  if (++pipelineLayoutCalls == failPipelineLayoutCall) return 0;
  return NewHandle("pipeline layout");
}
void FakeDevice::DestroyPipelineLayout(std::uint64_t layout) { Destroy(layout, "pipeline layout"); }

std::uint64_t FakeDevice::CreateGraphicsPipeline(const gpu::GraphicsPipelineDesc& desc) {
  // The hook runs before the lock is taken, so it can wait for another thread that uses the device
  // without blocking it.
  if (beforeGraphicsPipeline) beforeGraphicsPipeline();
  // NewHandle locks the same mutex again further down, so it has to be one that a thread may lock
  // twice.
  std::lock_guard lock(mutex_);
  calls.push_back("CreateGraphicsPipeline");
  graphicsDescs.push_back(desc);
  // A pipeline fails if either of its shaders is named in `failingShaders`; its description has
  // been logged by then.
  if (failingShaders.count(desc.vertexShader) || failingShaders.count(desc.fragmentShader)) return 0;
  return NewHandle("pipeline");
}

std::uint64_t FakeDevice::CreateComputePipeline(const gpu::ComputePipelineDesc& desc) {
  std::lock_guard lock(mutex_);
  calls.push_back("CreateComputePipeline");
  computeDescs.push_back(desc);
  if (failingShaders.count(desc.shader)) return 0;
  return NewHandle("pipeline");
}

void FakeDevice::DestroyPipeline(std::uint64_t pipeline) { Destroy(pipeline, "pipeline"); }

bool FakeDevice::PreloadShaders(std::span<const std::string> names) {
  std::lock_guard lock(mutex_);
  calls.push_back("PreloadShaders");
  bool all = true;
  for (const std::string& name : names) {
    preloadedShaders.push_back(name);
    // The loop goes on after a missing shader, so `preloadedShaders` holds every name asked for,
    // missing ones included.
    if (missingShaders.count(name) != 0) all = false;
  }
  return all;
}

void FakeDevice::ReleaseShaders(std::span<const std::string> names) {
  std::lock_guard lock(mutex_);
  calls.push_back("ReleaseShaders");
  releasedShaders.insert(releasedShaders.end(), names.begin(), names.end());
}

std::size_t FakeDevice::LivePipelines() const {
  std::lock_guard lock(mutex_);
  // Graphics and compute pipelines share the kind "pipeline" and are counted together; pipeline
  // layouts have their own kind and are not.
  return static_cast<std::size_t>(
      std::count_if(objects_.begin(), objects_.end(), [](const auto& o) { return o.second == "pipeline"; }));
}
std::uint64_t FakeDevice::CreateQueryPool(std::uint32_t count) {
  queryPoolSizes.push_back(count);
  return NewHandle("query pool");
}
void FakeDevice::DestroyQueryPool(std::uint64_t pool) { Destroy(pool, "query pool"); }

bool FakeDevice::QueryResults(std::uint64_t pool, std::uint32_t first, std::uint32_t count, std::uint64_t* out) {
  ++queryResultsCalls;
  if (objects_.count(pool) == 0 || queriesUnavailable) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t q = first + i;
    // A query without a set value answers with its index: values {50, 90}, first 1 and count 2
    // give 90 and 2. `out` must have room for `count` numbers.
    out[i] = q < queryValues.size() ? queryValues[q] : q;
  }
  return true;
}

bool FakeDevice::Submit(const gpu::RecordFunction& record) {
  calls.push_back("Submit");
  ++submits;
  FakeCommandList list(this);
  record(list);
  // A failed submission runs nothing: its commands are recorded but not kept.
  if (failSubmits || submits == failSubmitCall) return false;
  // Only the commands outlive the temporary list; its labels and transition sizes go with it.
  submitted.insert(submitted.end(), list.commands.begin(), list.commands.end());
  return true;
}

gpu::SubmitOutcome FakeDevice::SubmitWithOutcome(const gpu::RecordFunction& record) {
  // Without the switch the base class decides the outcome. With it, the settings that make Submit
  // fail are not consulted.
  if (!unknownSubmits) return gpu::Device::SubmitWithOutcome(record);
  calls.push_back("Submit");
  ++submits;
  FakeCommandList list(this);
  record(list);
  // The work went in, so its commands are kept; whether it finished is not known.
  submitted.insert(submitted.end(), list.commands.begin(), list.commands.end());
  return gpu::SubmitOutcome::Unknown;
}

void FakeDevice::SubmitDeferred(const gpu::RecordFunction& record, gpu::BufferResource keepAlive) {
  calls.push_back("SubmitDeferred");
  ++submits;
  FakeCommandList list(this);
  record(list);
  submitted.insert(submitted.end(), list.commands.begin(), list.commands.end());
  // The device takes the buffer over and holds it until RetireDeferred, so the caller must not
  // destroy it as well.
  deferred_.push_back(keepAlive);
}

void FakeDevice::RetireDeferred(bool) {
  calls.push_back("RetireDeferred");
  // Destroys every held buffer whatever the argument says, and each one adds a DestroyBuffer line
  // after RetireDeferred. A buffer with handle 0 adds the line but frees nothing.
  for (gpu::BufferResource& b : deferred_) DestroyBuffer(b);
  deferred_.clear();
}

void FakeDevice::WaitIdle() { calls.push_back("WaitIdle"); }
gpu::CommandList* FakeDevice::BeginFrame(std::uint32_t) { return nullptr; }
bool FakeDevice::EndFrame(std::uint32_t, gpu::RenderTarget*, std::uint32_t) { return false; }

bool FakeDevice::ReadImage(const gpu::RenderTarget& target, std::vector<std::uint8_t>& out) {
  if (target.Empty()) return false;
  const std::uint64_t info = gpu::FormatInfo(target.format);
  // Block-compressed formats and those without a texel size are refused, and `out` then keeps its
  // old content.
  if (gpu::FormatBytes(info) == 0 || gpu::FormatIsBlock(info)) return false;
  auto* mem = ImageMemory(target.image);
  if (mem == nullptr) return false;
  out = *mem;
  return true;
}

}  // namespace hv::test
