// The abstract rendering device every GPU-facing subsystem talks to.
//
// One device object creates images, buffers, samplers, descriptor objects,
// pipelines and query pools, and owns submission. Creation returns a null
// handle (0), an empty record or false after one log line with the reason;
// the caller decides whether to go on without the object. Destroy operations
// accept null handles and empty records. Nothing throws.
//
// Threads: the pipeline operations (CreateGraphicsPipeline(s),
// CreateComputePipeline, PreloadShaders, ReleaseShaders, DestroyPipeline) may
// be called from several threads at once; every other operation from one
// thread at a time.
//
// The base class gives bodies to the operations where a back end may do
// nothing (flush, invalidate, memory report, shader preloading) and builds the
// batch operations on the single ones.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/command_list.h"
#include "gpu/types.h"

namespace hv::gpu {

using RecordFunction = std::function<void(CommandList&)>;

class Device {
 public:
  virtual ~Device();

  // The adapter report; stable for the device's life.
  virtual const DeviceInfo* Capabilities() const = 0;

  // Creates the image, its memory and one view; the record stays empty on
  // failure. The name labels the allocation.
  virtual bool CreateImage(const ImageDesc& desc, ImageResource& out) = 0;
  // Destroys view, image and memory and resets the record to empty. Every
  // non-empty image destroyed adds one to DestroyedImageCount.
  virtual void DestroyImage(ImageResource& image) = 0;
  // How many non-empty images DestroyImage has destroyed so far. A holder of
  // an image's view in a descriptor set compares it with the count at its
  // last write: a new handle may reuse a destroyed one's value, so a changed
  // count is the sign that the view may be stale. Any thread.
  std::uint64_t DestroyedImageCount() const { return destroyedImages_.load(std::memory_order_relaxed); }
  // Creates the buffer and its memory, mapped when upload or readback is set.
  virtual bool CreateBuffer(const BufferDesc& desc, BufferResource& out) = 0;
  // Destroys buffer and memory when the handle is set and zeroes the record.
  virtual void DestroyBuffer(BufferResource& buffer) = 0;
  // Makes CPU writes of the range visible to the GPU. Base: nothing.
  virtual void FlushBuffer(const BufferResource& buffer, std::uint64_t offset, std::uint64_t size);
  // Makes GPU writes of the range visible to CPU reads. Base: nothing.
  virtual void InvalidateBuffer(const BufferResource& buffer, std::uint64_t offset, std::uint64_t size);
  // Bytes of GPU memory blocks allocated, all heaps. Base: 0.
  virtual std::uint64_t MemoryAllocated() const;
  // Bytes used and the budget over the device-local heaps. Base: both 0.
  virtual void MemoryBudget(std::uint64_t& used, std::uint64_t& budget) const;
  // CPU address of the image's memory when it is mapped, else null.
  virtual void* MappedPointer(const ImageResource& image) = 0;

  virtual std::uint64_t CreateSampler(const SamplerDesc& desc) = 0;
  virtual void DestroySampler(std::uint64_t sampler) = 0;
  virtual std::uint64_t CreateSetLayout(const SetLayoutDesc& desc) = 0;
  virtual void DestroySetLayout(std::uint64_t layout) = 0;
  virtual std::uint64_t CreateDescriptorPool(const DescriptorPoolDesc& desc) = 0;
  virtual void DestroyDescriptorPool(std::uint64_t pool) = 0;
  // variableCount 0: no variable-count binding.
  virtual std::uint64_t AllocateSet(std::uint64_t pool, std::uint64_t layout, std::uint32_t variableCount) = 0;
  // Fills min(layouts, outs) sets. Base: AllocateSet for each with variable
  // count 0; false at the first null set, later outs untouched.
  virtual bool AllocateSets(std::uint64_t pool, std::span<const std::uint64_t> layouts,
                            std::span<std::uint64_t> outSets);
  // Writes all descriptors in one call.
  virtual void UpdateSets(std::span<const DescriptorWrite> writes) = 0;
  virtual std::uint64_t CreatePipelineLayout(const PipelineLayoutDesc& desc) = 0;
  virtual void DestroyPipelineLayout(std::uint64_t layout) = 0;

  virtual std::uint64_t CreateGraphicsPipeline(const GraphicsPipelineDesc& desc) = 0;
  virtual std::uint64_t CreateComputePipeline(const ComputePipelineDesc& desc) = 0;
  // Creates min(descs, outs) pipelines; true when all were made. Base:
  // CreateGraphicsPipeline for each, going on past failures.
  virtual bool CreateGraphicsPipelines(std::span<const GraphicsPipelineDesc> descs,
                                       std::span<std::uint64_t> outPipelines);
  // Keeps the named shaders ready for later pipeline creation; true when all
  // are ready. Base: true, nothing kept.
  virtual bool PreloadShaders(std::span<const std::string> names);
  // Drops what PreloadShaders kept; unknown names are ignored. Base: nothing.
  virtual void ReleaseShaders(std::span<const std::string> names);
  virtual void DestroyPipeline(std::uint64_t pipeline) = 0;

  // A pool of `count` timestamp queries.
  virtual std::uint64_t CreateQueryPool(std::uint32_t count) = 0;
  virtual void DestroyQueryPool(std::uint64_t pool) = 0;
  // Reads `count` results into `out` without waiting; false while any is
  // pending or on error.
  virtual bool QueryResults(std::uint64_t pool, std::uint32_t first, std::uint32_t count, std::uint64_t* out) = 0;

  // Records the function's commands into a fresh command list, submits them
  // and returns when the GPU has finished them. False when no command list
  // could be had, the submission failed or its wait did not end in success:
  // then nothing is known to have run.
  virtual bool Submit(const RecordFunction& record) = 0;
  // Submit, telling work that never reached the GPU apart from work whose
  // end could not be waited for (Unknown): what the latter's commands read
  // or write must be kept, never freed. Base: Submit, its true taken as
  // Done and its false as NotSubmitted.
  virtual SubmitOutcome SubmitWithOutcome(const RecordFunction& record);
  // Like Submit but returns at once; `keepAlive` (as a rule the staging buffer
  // the commands read) is destroyed by the device once the GPU has finished.
  virtual void SubmitDeferred(const RecordFunction& record, BufferResource keepAlive) = 0;
  // Releases finished deferred submissions; with `wait`, waits for all first.
  virtual void RetireDeferred(bool wait) = 0;
  virtual void WaitIdle() = 0;
  // Frame loop of back ends whose device runs it: the command list the frame
  // records into; null on a back end without this frame loop.
  virtual CommandList* BeginFrame(std::uint32_t frameIndex) = 0;
  virtual bool EndFrame(std::uint32_t frameIndex, RenderTarget* present, std::uint32_t flags) = 0;
  // Copies mip 0, layer 0 into `out` (tightly packed rows) and leaves the
  // image in the layout it had. False, `out` untouched, when the target has no image or its
  // format has no size; false with `out` empty when the copy was not known to have run.
  virtual bool ReadImage(const RenderTarget& target, std::vector<std::uint8_t>& out) = 0;

 protected:
  // Back ends call this once for every non-empty image their DestroyImage
  // destroys.
  void CountDestroyedImage() { destroyedImages_.fetch_add(1, std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> destroyedImages_{0};
};

// Copies `size` CPU bytes into `dst` at offset 0 through a staging buffer and
// waits for the GPU. The copy is ordered after the reads of `dst` by work
// submitted before (vertex and index input, shader reads, copies, builds of
// acceleration structures) and before those of work submitted after, so a
// buffer that frames in flight read may be rewritten. False, after a log
// line, when the staging buffer cannot be made or `size` exceeds the
// buffer's, and when the copy is not known to have finished: a copy that may
// still run keeps its staging buffer for good (logged). Zero bytes copy
// nothing and succeed. Bulk uploads that must not wait use SubmitDeferred
// with the staging buffer instead.
bool UploadBuffer(Device& device, const BufferResource& dst, const void* data, std::uint64_t size);

// The fatal message of a lost graphics device, the same for every back end:
// "the graphics device was lost ({what}). The GPU driver stopped or reset the
// device: ...".
std::string DeviceLostMessage(std::string_view what);

}  // namespace hv::gpu
