// The pass markers of the DirectX 12 device: a buffer over process memory
// that the command lists stamp when a labelled pass begins and ends, read
// after a device loss to tell which passes of the last frames finished;
// and the frame statistics, logged as per-frame averages every 10 s or so.
#include <algorithm>

#include <fmt/format.h>

#include "core/log.h"
#include "gpu/d3d12/command_list.h"
#include "gpu/d3d12/device_impl.h"
#include "platform/env.h"
#include "platform/memory.h"

namespace hv::gpu::d3d12 {
namespace {

// Keeps a block of begin and end slots for each frame list and logs what the GPU wrote there, next
// to a separate window of frame statistics. InitPassMarkers builds the buffer and fills
// markerLists_; StampPassMarkers then gives a frame's list a new stamp and attaches it to the
// command list. A slot counts only when it equals its list's current stamp, so values left by
// older frames need no clearing. LogPassMarkers compares the slots through the CPU pointers, which
// is why it still works after the device is lost.
bool StartsWithZero(const char* name) {
  const std::string value = GetEnv(name);
  return !value.empty() && value[0] == '0';
}

}  // namespace

// Markers are optional: each early return leaves markerLists_ empty, which makes StampPassMarkers
// return at once and LogPassMarkers print nothing.
void DeviceImpl::InitPassMarkers() {
  // Only the first character is looked at, so "0" and "01" both turn the markers off, while an
  // unset or empty variable leaves them on.
  if (StartsWithZero("HV_D3D12_MARKERS")) {
    LogInfo("d3d12 backend: pass markers off (HV_D3D12_MARKERS=0)");
    return;
  }
  ComPtr<ID3D12Device3> device3;
  if (FAILED(context_.Device()->QueryInterface(__uuidof(ID3D12Device3),
                                               reinterpret_cast<void**>(device3.GetAddressOf())))) {
    LogInfo("d3d12 backend: no pass markers: the device has no ID3D12Device3");
    return;
  }
  const auto lists = static_cast<std::uint32_t>(frames_.size());
  markerBytes_ = MarkerMemoryBytes(lists);
  markerMemory_ = ReservePages(markerBytes_);
  // One result runs through the reservation, the heap and the buffer, so a failure at any of them
  // skips the rest and ends in the single clean-up below.
  HRESULT hr = markerMemory_ != nullptr ? S_OK : E_OUTOFMEMORY;
  if (SUCCEEDED(hr)) {
    hr = device3->OpenExistingHeapFromAddress(markerMemory_, __uuidof(ID3D12Heap),
                                              reinterpret_cast<void**>(markerHeap_.GetAddressOf()));
  }
  if (SUCCEEDED(hr)) {
    // A heap opened over existing process memory is a cross-adapter heap, and a buffer placed in
    // it has to carry the matching flag.
    const D3D12_RESOURCE_DESC desc = BufferResourceDesc(markerBytes_, D3D12_RESOURCE_FLAG_ALLOW_CROSS_ADAPTER);
    hr = context_.Device()->CreatePlacedResource(markerHeap_.Get(), 0, &desc, D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
                                                 __uuidof(ID3D12Resource),
                                                 reinterpret_cast<void**>(markerBuffer_.GetAddressOf()));
  }
  if (FAILED(hr) || !markerBuffer_) {
    LogInfo("d3d12 backend: no pass markers: a heap over the process's memory could not be made ({})",
            hv::d3d12::HresultText(FAILED(hr) ? hr : E_FAIL));
    // The order matters: the buffer lies in the heap and the heap lies over the pages, so the
    // pages go last.
    markerBuffer_.Reset();
    markerHeap_.Reset();
    ReleasePages(markerMemory_, markerBytes_);
    markerMemory_ = nullptr;
    markerBytes_ = 0;
    return;
  }
  markerBuffer_->SetName(L"hv pass markers");
  const D3D12_GPU_VIRTUAL_ADDRESS base = markerBuffer_->GetGPUVirtualAddress();
  // Command lists are given pointers to these elements, so the vector must not be resized once
  // frames are being recorded.
  markerLists_.resize(lists);
  for (std::uint32_t i = 0; i < lists; ++i) {
    // Both pointers name the same bytes: list 2 starts 2 * kMarkerBlockBytes into the memory for
    // the CPU and for the GPU.
    markerLists_[i].cpu = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(markerMemory_) + i * kMarkerBlockBytes);
    markerLists_[i].gpu = base + std::uint64_t{i} * kMarkerBlockBytes;
  }
  LogInfo("d3d12 backend: pass markers on (up to {} labels in each of the {} frame lists; HV_D3D12_MARKERS=0 turns "
          "them off)",
          kMarkerLabels, lists);
}

void DeviceImpl::StampPassMarkers(std::uint32_t frameIndex, CommandListImpl& list) {
  if (markerLists_.empty()) return;
  MarkerList& markers = markerLists_[frameIndex % markerLists_.size()];
  // The list's previous frame is done (its context's fence was waited for),
  // so what its slots hold now is what that frame's passes did.
  if (testMarkerFrame_ != 0 && markers.stamp == testMarkerFrame_) {
    // Clamped, so that no name or slot past the fixed number of labels is read. Label i owns two
    // slots: label 3 begins in slot 6 and ends in slot 7.
    const std::uint32_t count = std::min(markers.count, kMarkerLabels);
    std::string items;
    for (std::uint32_t i = 0; i < count; ++i) {
      items += fmt::format("{}{} {}/{}", i == 0 ? "" : ", ", markers.names[i] != nullptr ? markers.names[i] : "?",
                           markers.cpu[2 * i] == markers.stamp ? "begun" : "-",
                           markers.cpu[2 * i + 1] == markers.stamp ? "ended" : "-");
    }
    LogInfo("d3d12 backend: test pass markers of frame {} ({} labels): {}", markers.stamp, count, items);
    LogPassMarkers();
  }
  // Comes after the test report, which needs the old stamp and count. Counting up first makes the
  // first stamp 1, so 0 can mean a list that was never used.
  markers.stamp = ++markerFrames_;
  markers.count = 0;
  list.AttachMarkers(&markers);
}

void DeviceImpl::UpdateFrameStats() {
  ++statsWindow_.frames;
  const std::uint64_t now = context_.RuntimeInUse().SteadyNanoseconds();
  // A start of 0 means no window is open yet; the first call opens one and sees an elapsed time of
  // 0.
  if (statsWindow_.startNs == 0) statsWindow_.startNs = now;
  const std::uint64_t elapsed = now - statsWindow_.startNs;
  if (elapsed < kFrameStatsWindowNs) return;

  const auto frames = static_cast<double>(statsWindow_.frames);
  const auto perFrame = [frames](std::uint64_t count) { return static_cast<double>(count) / frames; };
  SubmissionStats submission;
  {
    // The submission counters are copied and cleared under their lock in one go, so no count falls
    // between two windows, and the logging below runs without the lock.
    std::lock_guard lock(submitMutex_);
    submission = stats_;
    stats_ = {};
  }
  // The exchange reads and clears the pipeline counter in one step, so a pipeline counted
  // meanwhile lands in the next window. 1200 barriers over 600 frames print as 2.0.
  LogInfo("d3d12 backend: {} frames in {:.1f} s, per frame: {:.2f} pipeline states made, {:.2f} fence waits ({:.2f} "
          "ms), {:.2f} blocking submissions, {:.2f} command lists executed, {:.1f} barriers",
          statsWindow_.frames, static_cast<double>(elapsed) / 1e9,
          perFrame(pipelineStatesMade_.exchange(0, std::memory_order_relaxed)), perFrame(submission.fenceWaits),
          submission.fenceWaitMs / frames, perFrame(submission.blockingSubmissions),
          perFrame(submission.listsExecuted), perFrame(frameBarriers_));
  if (allocator_) {
    const auto local = allocator_->Budget(true);
    const auto nonLocal = allocator_->Budget(false);
    LogInfo("d3d12 backend: video memory {} MB used of {} MB budget ({} MB allocated), system memory {} MB used ({} "
            "MB allocated)",
            local.usage >> 20, local.budget >> 20, local.blockBytes >> 20, nonLocal.usage >> 20,
            nonLocal.blockBytes >> 20);
  }
  frameBarriers_ = 0;
  statsWindow_.frames = 0;
  statsWindow_.startNs = now;
}

void DeviceImpl::LogPassMarkers() {
  std::vector<const MarkerList*> stamped;
  for (const MarkerList& list : markerLists_) {
    if (list.stamp != 0) stamped.push_back(&list);
  }
  // The lists are reused in turn, so their order is not that of the frames: stamps 7, 8, 6 are
  // printed as 6, 7, 8.
  std::sort(stamped.begin(), stamped.end(), [](const MarkerList* a, const MarkerList* b) { return a->stamp < b->stamp; });
  for (const MarkerList* list : stamped) {
    const std::uint32_t count = std::min(list->count, kMarkerLabels);
    std::uint32_t begun = 0;
    std::uint32_t finished = 0;
    const char* lastFinished = nullptr;
    bool anyFinished = false;
    std::string open;
    std::uint32_t openListed = 0;
    std::uint32_t openBeyond = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      const bool b = list->cpu[2 * i] == list->stamp;
      const bool f = list->cpu[2 * i + 1] == list->stamp;
      begun += b ? 1 : 0;
      finished += f ? 1 : 0;
      if (f) {
        anyFinished = true;
        // Last in label order, which is not necessarily the pass that finished latest on the GPU.
        lastFinished = list->names[i];
      }
      if (b && !f) {
        // At most eight open passes are named; with eleven open, the line ends in "and 3 more".
        if (openListed < 8) {
          if (openListed > 0) open += ", ";
          open += list->names[i] != nullptr ? list->names[i] : "?";
          ++openListed;
        } else {
          ++openBeyond;
        }
      }
    }
    // A frame without labels does not count as finished; it falls through to the line that says 0
    // of 0.
    if (count != 0 && finished == count) {
      LogError("d3d12 backend: pass markers of frame {}: all {} passes finished", list->stamp, count);
      continue;
    }
    LogError(
        "d3d12 backend: pass markers of frame {}: {} of {} passes begun, {} finished; begun and not finished: {}{}; "
        "the last finished: {}",
        list->stamp, begun, count, finished, open.empty() ? "none" : open,
        openBeyond > 0 ? fmt::format(" and {} more", openBeyond) : std::string(),
        // A finished label without a name is "?" as in the list before it:
        // "none" would say that no pass finished.
        !anyFinished ? "none" : lastFinished != nullptr ? lastFinished : "?");
  }
}

}  // namespace hv::gpu::d3d12
