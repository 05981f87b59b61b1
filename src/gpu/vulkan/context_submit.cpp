// Work the context submits outside the renderer's frame (one-time, deferred
// and upload submissions), the device-lost report, and teardown.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fmt/format.h>

#include "core/log.h"
#include "gpu/device.h"
#include "gpu/vk/address_trace.h"
#include "gpu/vk/check.h"
#include "gpu/vk/pipeline_log.h"
#include "gpu/vulkan/context.h"
#include "gpu/vulkan/neighbours.h"
#include "platform/own_file.h"

namespace hv::vk {

// --------------------------------------------------------------- functions

void RetireFinished(std::vector<DeferredSubmission>& submissions,
                    const std::function<bool(const DeferredSubmission&)>& finished,
                    const std::function<void(DeferredSubmission&)>& retire) {
  // Compacts the vector in place. kept is the slot for the next survivor and never passes i, so a
  // retired entry's slot is only overwritten after its retire call. With A finished, B running and
  // C finished, B moves to slot 0, kept ends at 1 and the resize drops the rest. Survivors keep
  // their order, which SubmitDeferred needs because it waits on front() as the oldest.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < submissions.size(); ++i) {
    if (finished(submissions[i])) {
      retire(submissions[i]);
    } else {
      if (kept != i) submissions[kept] = std::move(submissions[i]);
      ++kept;
    }
  }
  submissions.resize(kept);
}

// Answers whether adding more bytes would take the staging in flight past kMaxInFlightStaging.
// With nothing pending the answer is no, whatever the size: there is no fence to wait on, and a
// single buffer larger than the limit must still get through.
bool MustWaitForStaging(std::uint64_t inFlight, std::uint64_t adding, std::size_t pending) {
  if (pending == 0) return false;
  // The first test keeps the unsigned subtraction from wrapping, and subtracting rather than
  // adding keeps a huge request from overflowing the sum. With 10 bytes left under the limit,
  // adding 10 goes ahead and adding 11 waits.
  return inFlight > kMaxInFlightStaging || adding > kMaxInFlightStaging - inFlight;
}

// The numbers follow VkDeviceFaultAddressTypeEXT. Taking a plain integer lets a value outside the
// enum, such as one from a newer driver, fall through to the default.
const char* FaultAddressTypeName(std::uint32_t type) {
  switch (type) {
    case 0: return "none";
    case 1: return "read of an invalid address";
    case 2: return "write to an invalid address";
    case 3: return "execution of an invalid address";
    case 4: return "instruction pointer (unknown)";
    case 5: return "instruction pointer (invalid)";
    case 6: return "instruction pointer at the fault";
    default: return "unknown kind";
  }
}

// std::tm counts years from 1900 and months from 0, so tm_year 100 and tm_mon 0 print as 200001.
// ReportDeviceLost cuts the ".bin" ending off again by its length, so the name must keep ending
// that way.
std::string FaultDataFileName(const std::string& build, const std::tm& t) {
  return fmt::format("hv-gpu-fault-{}-{:04d}{:02d}{:02d}-{:02d}{:02d}{:02d}.bin", build, t.tm_year + 1900,
                     t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

// -------------------------------------------------------------- submission

VkResult Context::RecordAndSubmit(const CommandRecorder& record, VkCommandBuffer& commandBuffer, VkFence& fence) {
  commandBuffer = VK_NULL_HANDLE;
  fence = VK_NULL_HANDLE;
  if (commandPool == VK_NULL_HANDLE) {
    LogError("vulkan: work submitted without a device");
    return VK_ERROR_INITIALIZATION_FAILED;
  }
  // Command buffers and fences are reused, never freed before the device
  // goes: allocating one per submission costs a driver call pair each time,
  // and the validation layer of Debian 12 (1.3.239) retires submissions on a
  // thread of its own that can drop its last hold on a freed command buffer
  // after vkWaitForFences returned, erasing that handle's debug-label record
  // while this thread labels the next command buffer, which the driver often
  // gives the same handle: a use after free inside the layer.
  VkResult result = VK_SUCCESS;
  // A spare command buffer is never still executing: Recycle gets it only after its work is known
  // finished, or when its submission failed. Beginning to record one that is still pending would
  // be invalid.
  if (!spareCommandBuffers.empty()) {
    commandBuffer = spareCommandBuffers.back();
    spareCommandBuffers.pop_back();
  } else {
    VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    alloc.commandPool = commandPool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    result = vkAllocateCommandBuffers(device, &alloc, &commandBuffer);
    if (!Check(result, "vkAllocateCommandBuffers")) {
      commandBuffer = VK_NULL_HANDLE;
      return result;
    }
  }
  // The pool resets a command buffer when recording begins again, so one
  // whose recording failed is handed back with no fence: the caller recycles
  // it as it does after a failed submission, and nothing is submitted.
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  result = vkBeginCommandBuffer(commandBuffer, &begin);
  if (!Check(result, "vkBeginCommandBuffer")) return result;
  record(commandBuffer);
  result = vkEndCommandBuffer(commandBuffer);
  if (!Check(result, "vkEndCommandBuffer")) return result;

  if (!spareFences.empty()) {
    fence = spareFences.back();
    spareFences.pop_back();
    // A fence recycled after its work finished is still signalled. Submitting it like that is
    // invalid, and a wait on it would return at once.
    result = vkResetFences(device, 1, &fence);
    if (!Check(result, "vkResetFences")) {
      // The caller recycles whatever handles it gets back, so a fence that could not be reset is
      // destroyed and nulled here to keep it off the spare list.
      vkDestroyFence(device, fence, nullptr);
      fence = VK_NULL_HANDLE;
      return result;
    }
  } else {
    VkFenceCreateInfo fenceInfo{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    result = vkCreateFence(device, &fenceInfo, nullptr, &fence);
    if (!Check(result, "vkCreateFence")) {
      fence = VK_NULL_HANDLE;
      return result;
    }
  }
  VkCommandBufferSubmitInfo commandInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO};
  commandInfo.commandBuffer = commandBuffer;
  VkSubmitInfo2 submit{VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
  submit.commandBufferInfoCount = 1;
  submit.pCommandBufferInfos = &commandInfo;
  // The result goes back unchecked. Callers pass it to ReportDeviceLost first and then log this
  // call's failure themselves, which they recognise by both handles being set.
  return vkQueueSubmit2(queue, 1, &submit, fence);
}

// Blocks until the work is finished and tells three cases apart. NotSubmitted means nothing will
// run, Done means the GPU has finished, and Unknown means the work may still be running, so
// whatever it uses must not be freed.
gpu::SubmitOutcome Context::SubmitOneTimeWithOutcome(const CommandRecorder& record) {
  VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
  VkFence fence = VK_NULL_HANDLE;
  const VkResult submitted = RecordAndSubmit(record, commandBuffer, fence);
  ReportDeviceLost(submitted, "one-time submit");
  // A fence whose submission failed never signals: no wait for it.
  if (submitted != VK_SUCCESS) {
    // Failures before the submit call were already checked inside RecordAndSubmit; the two handles
    // single out the one that was not.
    if (commandBuffer != VK_NULL_HANDLE && fence != VK_NULL_HANDLE) Check(submitted, "vkQueueSubmit2");
    Recycle(commandBuffer, fence);
    return gpu::SubmitOutcome::NotSubmitted;
  }
  const VkResult waited = vkWaitForFences(device, 1, &fence, VK_TRUE, UINT64_MAX);
  ReportDeviceLost(waited, "one-time submit wait");
  // The work may still run: its command buffer and fence stay as they are
  // unless the device is known idle.
  if (!Check(waited, "vkWaitForFences") && !WaitIdleAfterFailedWait("one-time submit wait")) {
    return gpu::SubmitOutcome::Unknown;
  }
  Recycle(commandBuffer, fence);
  return gpu::SubmitOutcome::Done;
}

// False covers both NotSubmitted and Unknown, so it does not prove that the recorded resources are
// free. A caller that must know uses SubmitOneTimeWithOutcome.
bool Context::SubmitOneTime(const CommandRecorder& record) {
  return SubmitOneTimeWithOutcome(record) == gpu::SubmitOutcome::Done;
}

// Returns true when the device went idle, which means every earlier submission has finished and
// the caller may recycle or free its objects. On false the caller must leave them alone.
bool Context::WaitIdleAfterFailedWait(std::string_view place) {
  // A lost device ended the process in ReportDeviceLost: the wait failed
  // for another reason (out of memory), and the work may still be running.
  const VkResult idle = vkDeviceWaitIdle(device);
  ReportDeviceLost(idle, place);
  if (idle == VK_SUCCESS) return true;
  LogError("vulkan: {}: the fence wait failed and the device wait too ({}); the work's command buffer, fence and "
           "staging are never freed",
           place, ResultName(idle));
  return false;
}

// Only for objects the GPU no longer uses. Null handles are skipped, so callers can pass on
// whatever RecordAndSubmit left them after a failure.
void Context::Recycle(VkCommandBuffer commandBuffer, VkFence fence) {
  if (commandBuffer != VK_NULL_HANDLE) spareCommandBuffers.push_back(commandBuffer);
  if (fence != VK_NULL_HANDLE) spareFences.push_back(fence);
}

// Submits without waiting for the new work and takes over the staging buffer, which is destroyed
// once the fence signals. The caller must not use or destroy the buffer afterwards, even if the
// submission fails.
void Context::SubmitDeferred(const CommandRecorder& record, Buffer staging) {
  // Each round retires what has finished, then waits for the oldest entry if the new buffer still
  // does not fit. A successful wait lets the next round retire at least that entry, so the loop
  // ends when the bytes fit or the list is empty.
  for (;;) {
    RetireDeferred(false);
    if (!MustWaitForStaging(inFlightStagingBytes, staging.size, deferredSubmissions.size())) break;
    const VkResult waited = vkWaitForFences(device, 1, &deferredSubmissions.front().fence, VK_TRUE, UINT64_MAX);
    ReportDeviceLost(waited, "deferred submit wait");
    // Without this exit a wait that keeps failing would loop forever. The submission goes ahead
    // over the limit instead.
    if (waited != VK_SUCCESS) break;
  }
  VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
  VkFence fence = VK_NULL_HANDLE;
  const VkResult submitted = RecordAndSubmit(record, commandBuffer, fence);
  ReportDeviceLost(submitted, "deferred submit");
  DeferredSubmission submission{fence, commandBuffer, staging};
  if (submitted != VK_SUCCESS) {
    // Nothing of this submission runs: its command buffer and fence go back
    // at once rather than wait on a fence that never signals. The staging
    // buffer may still be read by earlier work (an empty record is how a
    // buffer is released behind the frames that use it): it goes once the
    // device is idle, and is kept for good when that cannot be known.
    if (commandBuffer != VK_NULL_HANDLE && fence != VK_NULL_HANDLE) Check(submitted, "vkQueueSubmit2");
    Recycle(commandBuffer, fence);
    // With no staging buffer there is nothing to free, so the costly wait for the whole device is
    // skipped.
    if (submission.staging.buffer == VK_NULL_HANDLE && submission.staging.allocation == nullptr) return;
    const VkResult idle = vkDeviceWaitIdle(device);
    ReportDeviceLost(idle, "deferred submit");
    if (idle != VK_SUCCESS) {
      LogError("vulkan: deferred submit: the submission failed and the device wait too ({}); its staging buffer of {} "
               "bytes is never freed",
               ResultName(idle), submission.staging.size);
      return;
    }
    DestroyBuffer(submission.staging);
    return;
  }
  // Counted only after a successful submission, so that each size added here is matched by one
  // subtraction when the entry is retired.
  inFlightStagingBytes += staging.size;
  deferredSubmissions.push_back(submission);
}

// Call only once the submission's fence has signalled or the device is known idle, since this
// destroys the staging buffer and offers the command buffer and fence for reuse.
void Context::Retire(DeferredSubmission& submission) {
  Recycle(submission.commandBuffer, submission.fence);
  // The min stops the unsigned counter at zero. A wrap would make it enormous, and
  // MustWaitForStaging would then ask for a wait whenever anything was pending.
  inFlightStagingBytes -= std::min(inFlightStagingBytes, submission.staging.size);
  DestroyBuffer(submission.staging);
  submission.fence = VK_NULL_HANDLE;
  submission.commandBuffer = VK_NULL_HANDLE;
}

// With wait set, blocks on each entry in turn and empties the list. Without it, only polls the
// fences and retires those that have signalled, leaving the others in order.
void Context::RetireDeferred(bool wait) {
  if (deferredSubmissions.empty()) return;
  if (wait) {
    for (DeferredSubmission& s : deferredSubmissions) {
      const VkResult waited = vkWaitForFences(device, 1, &s.fence, VK_TRUE, UINT64_MAX);
      ReportDeviceLost(waited, "deferred submit wait");
      if (!Check(waited, "vkWaitForFences") && !WaitIdleAfterFailedWait("deferred submit wait")) {
        // Not known to be finished: its objects stay as they are.
        inFlightStagingBytes -= std::min(inFlightStagingBytes, s.staging.size);
        continue;
      }
      Retire(s);
    }
    // Forgets the entries skipped above as well: their handles are then held nowhere in this list,
    // and no later call retires them.
    deferredSubmissions.clear();
    return;
  }
  RetireFinished(
      deferredSubmissions,
      [this](const DeferredSubmission& s) {
        const VkResult status = vkGetFenceStatus(device, s.fence);
        // A lost device shows up here first when nothing waits on the queue.
        ReportDeviceLost(status, "deferred submit status");
        // VK_NOT_READY is the normal answer for running work, so the status is compared directly
        // rather than passed to Check.
        return status == VK_SUCCESS;
      },
      [this](DeferredSubmission& s) { Retire(s); });
}

// Copies data to the start of the destination and returns once the copies have finished. False can
// leave the destination partly written, because pieces submitted before a failure still run.
bool Context::Upload(const Buffer& destination, const void* data, std::uint64_t size) {
  // Comes before the argument checks, so an empty upload succeeds even with null data or no
  // destination buffer.
  if (size == 0) return true;
  if (destination.buffer == VK_NULL_HANDLE || data == nullptr || size > destination.size) {
    LogError("vulkan: upload of {} bytes into a buffer of {} bytes{} refused", size, destination.size,
             data == nullptr ? " without data" : "");
    return false;
  }
  Buffer staging;
  // The staging buffer holds the whole upload rather than one piece, so every piece has its own
  // range and no write lands on bytes the GPU is still reading.
  if (!CreateBuffer(staging, size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true)) return false;
  // Large uploads go in pieces, so that the GPU copies one piece while the
  // next is written into the staging buffer; all are waited for.
  constexpr std::uint64_t kPiece = 8ull << 20;
  // Up to 16 MiB goes as one submission, since splitting so little gains nothing much. An upload
  // of 20 MiB goes as 8, 8 and 4 MiB, the last one cut short by the min in the loop.
  const std::uint64_t piece = size <= 2 * kPiece ? size : kPiece;
  struct Submitted {
    VkCommandBuffer commandBuffer;
    VkFence fence;
  };
  std::vector<Submitted> submitted;
  bool ok = true;
  for (std::uint64_t offset = 0; offset < size && ok; offset += piece) {
    const std::uint64_t bytes = std::min(piece, size - offset);
    std::memcpy(static_cast<std::uint8_t*>(staging.mapped) + offset, static_cast<const std::uint8_t*>(data) + offset,
                static_cast<std::size_t>(bytes));
    // Must come before the submission: in memory that is not host coherent, the GPU could
    // otherwise copy stale bytes.
    allocator->Flush(staging.allocation, offset, bytes);
    Submitted s{VK_NULL_HANDLE, VK_NULL_HANDLE};
    const VkResult result = RecordAndSubmit(
        [&](VkCommandBuffer cmd) {
          // The fields are source offset, destination offset and size. Both offsets are the same
          // because the staging buffer mirrors the destination from its start.
          const VkBufferCopy region{offset, offset, bytes};
          vkCmdCopyBuffer(cmd, staging.buffer, destination.buffer, 1, &region);
        },
        s.commandBuffer, s.fence);
    ReportDeviceLost(result, "one-time submit");
    if (result == VK_SUCCESS) {
      submitted.push_back(s);
      continue;
    }
    if (s.commandBuffer != VK_NULL_HANDLE && s.fence != VK_NULL_HANDLE) Check(result, "vkQueueSubmit2");
    Recycle(s.commandBuffer, s.fence);
    // Ends the loop but not the function: the pieces already submitted still read the staging
    // buffer and have to be waited for below.
    ok = false;
  }
  bool finished = true;
  for (Submitted& s : submitted) {
    const VkResult waited = vkWaitForFences(device, 1, &s.fence, VK_TRUE, UINT64_MAX);
    ReportDeviceLost(waited, "one-time submit wait");
    // Either the fence signalled or the device went idle; both prove that this piece is no longer
    // being copied.
    if (Check(waited, "vkWaitForFences") || WaitIdleAfterFailedWait("upload wait")) {
      Recycle(s.commandBuffer, s.fence);
    } else {
      finished = false;  // still possibly copying: kept as it is
    }
  }
  // The staging buffer goes only once no copy can read it any more.
  if (!finished) return false;
  DestroyBuffer(staging);
  return ok;
}

// ------------------------------------------------------------- device loss

void Context::ReportDeviceLost(VkResult result, std::string_view place) {
  if (result != VK_ERROR_DEVICE_LOST) return;
  LogError("vulkan: device lost at {}", place);

  if (vkGetDeviceFaultInfoEXT != nullptr && deviceFaultExt && device != VK_NULL_HANDLE) {
    VkDeviceFaultCountsEXT counts{VK_STRUCTURE_TYPE_DEVICE_FAULT_COUNTS_EXT};
    // The first call, with no info structure, only fills in the counts, which size the arrays for
    // the second call.
    if (vkGetDeviceFaultInfoEXT(device, &counts, nullptr) == VK_SUCCESS) {
      // Kept apart because counts.vendorBinarySize is overwritten with the capped buffer size and
      // then by the driver, while the log should give the full size.
      const std::uint64_t reportedSize = counts.vendorBinarySize;
      std::vector<VkDeviceFaultAddressInfoEXT> addresses(counts.addressInfoCount);
      std::vector<VkDeviceFaultVendorInfoEXT> vendors(counts.vendorInfoCount);
      std::vector<std::uint8_t> vendorData(static_cast<std::size_t>(std::min(reportedSize, kMaxVendorFaultData)));
      // Tells the driver how much room there is. When the cap made the buffer smaller than the
      // data, the read returns VK_INCOMPLETE, which is accepted below so that the part that fits
      // is still saved.
      counts.vendorBinarySize = vendorData.size();
      VkDeviceFaultInfoEXT info{VK_STRUCTURE_TYPE_DEVICE_FAULT_INFO_EXT};
      info.pAddressInfos = addresses.empty() ? nullptr : addresses.data();
      info.pVendorInfos = vendors.empty() ? nullptr : vendors.data();
      info.pVendorBinaryData = vendorData.empty() ? nullptr : vendorData.data();
      const VkResult read = vkGetDeviceFaultInfoEXT(device, &counts, &info);
      // The second call writes back how many entries it filled. Trimming to that number keeps
      // untouched entries out of the log.
      addresses.resize(std::min<std::size_t>(addresses.size(), counts.addressInfoCount));
      vendors.resize(std::min<std::size_t>(vendors.size(), counts.vendorInfoCount));

      LogError("vulkan: device fault: {}", info.description);
      for (const VkDeviceFaultAddressInfoEXT& a : addresses) {
        const auto type = static_cast<std::uint32_t>(a.addressType);
        LogError("vulkan: device fault address type {} at {:#x} (precision {:#x}): {}", type, a.reportedAddress,
                 a.addressPrecision, FaultAddressTypeName(type));
        // Looks the address up in the trace of address ranges, using the precision as well because
        // the driver reports the address only to that granularity.
        for (const std::string& line : AddressTrace::Instance().DescribeAddress(a.reportedAddress, a.addressPrecision)) {
          LogError("vulkan: fault address {:#x} {}", a.reportedAddress, line);
        }
      }
      for (const VkDeviceFaultVendorInfoEXT& v : vendors) {
        LogError("vulkan: device fault vendor {:#x} data {:#x}: {}", v.vendorFaultCode, v.vendorFaultData,
                 v.description);
      }
      if (addressBindingReportExt) {
        const AddressTraceCounters c = AddressTrace::Instance().Counters();
        LogError("vulkan: address binding report: {} ranges live, {} unbound kept ({} binds, {} unbinds in this run)",
                 c.liveRanges, c.unboundKept, c.binds, c.unbinds);
      }
      if (!vendorData.empty() && (read == VK_SUCCESS || read == VK_INCOMPLETE)) {
        const std::size_t bytes = std::min<std::size_t>(vendorData.size(), counts.vendorBinarySize);
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        // Another copy of the game losing its device in the same second
        // keeps its file: this one then takes a name of its own beside it.
        const std::string name = FaultDataFileName(CrashBuild(), local);
        constexpr std::string_view kExtension = ".bin";
        const OwnFile out = CreateOwnFile(
            CrashDumpFolder(), std::string_view(name).substr(0, name.size() - kExtension.size()), kExtension);
        bool written = false;
        if (out.file != nullptr) {
          written = std::fwrite(vendorData.data(), 1, bytes, out.file) == bytes;
          // fclose stands on the left so that it runs even after a short write. Its result counts
          // because buffered bytes may only reach the disk, and fail, at the close.
          written = std::fclose(out.file) == 0 && written;
        }
        LogError("vulkan: device fault vendor data {} bytes{}{}", reportedSize,
                 written ? ", written to " : ", could not be written to ", out.path);
      } else if (reportedSize != 0) {
        LogError("vulkan: device fault vendor data {} bytes not read ({})", reportedSize, ResultName(read));
      }
    }
  }

  if (vkGetQueueCheckpointDataNV != nullptr && checkpointsExt && queue != VK_NULL_HANDLE) {
    std::uint32_t count = 0;
    vkGetQueueCheckpointDataNV(queue, &count, nullptr);
    // Every element needs its sType set before the driver fills the array, hence the prototype
    // value.
    std::vector<VkCheckpointDataNV> checkpoints(count, VkCheckpointDataNV{VK_STRUCTURE_TYPE_CHECKPOINT_DATA_NV});
    if (count > 0) vkGetQueueCheckpointDataNV(queue, &count, checkpoints.data());
    checkpoints.resize(std::min<std::size_t>(checkpoints.size(), count));
    for (const VkCheckpointDataNV& c : checkpoints) {
      // The driver returns the pointer it was given at recording, not a copy of the text. Whatever
      // is set as a checkpoint marker must therefore be a null-terminated string that still exists
      // at this point.
      const char* marker = static_cast<const char*>(c.pCheckpointMarker);
      LogError("vulkan: last checkpoint at stage {:#x}: {}", static_cast<std::uint32_t>(c.stage),
               marker ? marker : "(none)");
    }
  }

  Fatal(gpu::DeviceLostMessage(place), surface != VK_NULL_HANDLE, 3);
}

// ---------------------------------------------------------------- teardown

void Context::SavePipelineCacheAtShutdown() {
  std::vector<std::uint8_t> data;
  VkResult read = VK_SUCCESS;
  bool tooLarge = false;
  {
    std::lock_guard lock(PipelineRegistryMutex());
    std::size_t size = 0;
    read = vkGetPipelineCacheData(device, pipelineCache, &size, nullptr);
    if (read == VK_SUCCESS && size > kPipelineCacheMaxData) {
      tooLarge = true;
      // Borrows an error code so that an oversized cache takes the same early return as a failed
      // read, without ever allocating for it.
      read = VK_ERROR_OUT_OF_HOST_MEMORY;
    } else if (read == VK_SUCCESS) {
      data.resize(size);
      read = vkGetPipelineCacheData(device, pipelineCache, &size, data.data());
      // The second call may write less than the first one announced; the unused tail must not
      // reach the file.
      data.resize(std::min(size, data.size()));
    }
  }
  if (tooLarge) LogWarn("vulkan: pipeline cache is larger than 64 MiB; previous file kept");
  if (read != VK_SUCCESS) {
    LogWarn("vulkan: could not read pipeline cache ({})", ResultName(read));
    return;
  }
  std::string status;
  if (SavePipelineCacheFile(pipelineCachePath, pipelineCacheIdentity, data, status)) {
    LogInfo("vulkan: pipeline cache saved {} bytes", data.size());
  } else {
    LogWarn("vulkan: pipeline cache not saved ({})", status);
  }
}

// Tears everything down in dependency order: objects made from the device, the device, then the
// surface and messengers, and the instance last. Handles are nulled on the way, so a second call
// finds nothing to destroy.
void Context::Destroy() {
  if (device != VK_NULL_HANDLE) {
    // Nothing below may be destroyed while the GPU is still using it.
    vkDeviceWaitIdle(device);
    if (pipelineCache != VK_NULL_HANDLE) {
      // The saver has to stop before the final save and before the cache it works with is
      // destroyed.
      pipelineCacheSaver.Stop();
      if (!pipelineCacheFolder.empty()) SavePipelineCacheAtShutdown();
      // Read before UnregisterPipelineCache, as both look the device up in the same bookkeeping.
      const PipelineStats stats = GetPipelineStats(device);
      LogInfo("vulkan: pipeline creation took {:.2f} s ({} graphics, {} compute)",
              static_cast<double>(stats.totalNs) / 1e9, stats.graphicsPipelines, stats.computePipelines);
      UnregisterPipelineCache(device);
      vkDestroyPipelineCache(device, pipelineCache, nullptr);
      pipelineCache = VK_NULL_HANDLE;
    }
    DestroySwapchain();
    // Must come before the spare fences are destroyed, because retiring puts more fences on that
    // list, and before the allocator goes, because it destroys staging buffers.
    RetireDeferred(true);
    for (VkFence fence : spareFences) vkDestroyFence(device, fence, nullptr);
    spareFences.clear();
    // Destroying the pool frees its command buffers.
    spareCommandBuffers.clear();
    if (commandPool != VK_NULL_HANDLE) {
      vkDestroyCommandPool(device, commandPool, nullptr);
      commandPool = VK_NULL_HANDLE;
    }
    {
      std::lock_guard lock(allocationMutex);
      // Entries still listed here are buffers or images nobody destroyed. They are counted for the
      // log before the list is emptied.
      if (!allocationMap.empty()) {
        LogError("vulkan: {} buffers and images were not destroyed before the device", allocationMap.size());
      }
      allocationMap.clear();
    }
    allocator.reset();
    // This hook is for whatever must be released while the device still exists. It is cleared
    // after the call so that it runs once.
    if (releaseBeforeDevice) {
      releaseBeforeDevice();
      releaseBeforeDevice = nullptr;
    }
    vkDestroyDevice(device, nullptr);
  }
  // Covers the case where no device was created and the block above was skipped; otherwise the
  // allocator is already gone and this does nothing.
  allocator.reset();
  // The surface belongs to the instance and has to outlive the swapchain made from it, so it goes
  // after DestroySwapchain and before the instance.
  if (surface != VK_NULL_HANDLE) {
    vkDestroySurfaceKHR(instance, surface, nullptr);
    surface = VK_NULL_HANDLE;
  }
  // Both messengers stay until the device is gone, so messages raised while it is being destroyed
  // can still be delivered.
  if (validationMessenger != VK_NULL_HANDLE) {
    vkDestroyDebugUtilsMessengerEXT(instance, validationMessenger, nullptr);
    validationMessenger = VK_NULL_HANDLE;
  }
  if (addressMessenger != VK_NULL_HANDLE) {
    const AddressTraceCounters c = AddressTrace::Instance().Counters();
    LogInfo("vulkan: address binding report: {} binds, {} unbinds in this run", c.binds, c.unbinds);
    AddressTrace::Instance().SetEnabled(false);
    vkDestroyDebugUtilsMessengerEXT(instance, addressMessenger, nullptr);
    addressMessenger = VK_NULL_HANDLE;
  }
  if (instance != VK_NULL_HANDLE) vkDestroyInstance(instance, nullptr);
  device = VK_NULL_HANDLE;
  instance = VK_NULL_HANDLE;
  queue = VK_NULL_HANDLE;
  physicalDevice = VK_NULL_HANDLE;
}

}  // namespace hv::vk
