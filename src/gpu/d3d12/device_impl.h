// The DirectX 12 device: creation with its requirement checks, the
// capability record, the test switches, device-loss reporting, buffer
// resources within the test video-memory budget, the runtime description
// and destruction. The five descriptor heaps, the global root signature,
// the frame fence and frame contexts and the pass markers are made by Init
// and released by the destructor; their use (sets, pipelines, command lists,
// submission, presentation) is the work of the files that implement those
// operations.
//
// CreateDevice (device.h) is how the program makes one; tests construct it
// directly to pass TestOptions (the vkd3d maker of tests/support/d3d12).
//
// Environment switches, read once by Init: HV_D3D12_TEST_LACK (comma-
// separated requirement tokens that count as missing: device2, sm66,
// binding, typeduav, rootsig), HV_D3D12_GPU_UPLOAD (beginning with "0": no
// GPU upload heaps), HV_VRAM_BUDGET_MB (a test budget of default-heap
// memory), HV_D3D12_TEST_UPLOAD_FAIL ("always": every staging buffer
// fails; any other value: every other one), HV_D3D12_TEST_REMOVE (remove
// the device at that frame), HV_D3D12_TEST_LATE_FENCE (a countdown taken
// each time a fence wait arms its event; the wait that takes it to 0 ends
// as one that ran out),
// HV_D3D12_MARKERS (beginning with "0": no pass markers),
// HV_D3D12_TEST_MARKERS (a frame stamp: when its marker list comes round
// again, the device logs what that frame's passes did).
//
// Threads: the thread that owns the renderer; the heaps' allocators may be
// used from any thread.
#pragma once

#include <array>
#include <functional>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <wrl/client.h>

#include "gpu/d3d12/context.h"
#include "gpu/d3d12/descriptor_sets.h"
#include "gpu/d3d12/descriptor_heap.h"
#include "gpu/d3d12/device.h"
#include "gpu/d3d12/frame_generation.h"
#include "gpu/d3d12/imgui_renderer.h"
#include "gpu/d3d12/memory_allocator.h"
#include "gpu/d3d12/resources.h"
#include "gpu/d3d12/swapchain_owner.h"

namespace hv::gpu::d3d12 {

using Microsoft::WRL::ComPtr;

class CommandListImpl;

// One recording context: its allocator and direct list (closed when made),
// and the fence value of its last execution.
struct FrameContext {
  ComPtr<ID3D12CommandAllocator> allocator;
  ComPtr<ID3D12GraphicsCommandList> list;
  std::unique_ptr<CommandList> commandList;  // the command-list object over `list`, once that exists
  std::uint64_t fenceValue = 0;
};

// A submission that runs without a wait: its context lives, and its buffer
// stays, until the frame fence passes its value.
struct DeferredSubmission {
  std::uint64_t fenceValue = 0;
  FrameContext context;
  BufferResource buffer;
};

// The submission's part of the frame statistics.
struct SubmissionStats {
  std::uint64_t fenceWaits = 0;
  double fenceWaitMs = 0.0;
  std::uint64_t blockingSubmissions = 0;
  std::uint64_t listsExecuted = 0;
};

// The frame statistics' window: its frames and when it began.
struct FrameStatsWindow {
  std::uint64_t frames = 0;
  std::uint64_t startNs = 0;  // steady clock; 0: not started
};

// The longest the frame statistics gather before a pair of lines.
inline constexpr std::uint64_t kFrameStatsWindowNs = 10'000'000'000ull;

// The pass markers of one frame context: a block of 512 slots of 8 bytes.
struct MarkerList {
  std::uint32_t* cpu = nullptr;
  std::uint64_t gpu = 0;
  std::uint32_t stamp = 0;
  std::uint32_t count = 0;
  std::array<const char*, 512> names{};
};

inline constexpr std::uint32_t kMarkerLabels = 512;
inline constexpr std::size_t kMarkerBlockBytes = 4096;

// What the lack list names is missing whatever the device says: true when
// ",token," occurs in ",list," (letter case and spaces count).
bool TestLackListed(const std::string& list, const std::string& token);
// "a", "a and b", "a, b and c".
std::string JoinMissing(const std::vector<std::string>& texts);
// The description of a D3D12Core.dll path (empty: not loaded).
std::string DescribeRuntime(const std::wstring& modulePath);
// The marker memory for `lists` frame contexts: 4096 bytes each, rounded up
// to 64 KiB.
std::size_t MarkerMemoryBytes(std::uint32_t lists);

// Where CreateBuffer puts a buffer (the placement rules of
// device_buffers.cpp).
struct BufferPlacement {
  BufferHeap kind = BufferHeap::Default;
  D3D12_HEAP_TYPE heapType = D3D12_HEAP_TYPE_DEFAULT;
  D3D12_RESOURCE_STATES state = D3D12_RESOURCE_STATE_COMMON;
  D3D12_RESOURCE_FLAGS flags = D3D12_RESOURCE_FLAG_NONE;
  bool staged = false;  // a default-heap buffer with a CPU shadow copy
  bool mapped = false;
};
BufferPlacement PlaceBuffer(const BufferDesc& desc, bool gpuUploadHeaps);

// The description of a buffer resource of `size` bytes: one row-major
// element run of UNKNOWN format, one sample, the given flags.
D3D12_RESOURCE_DESC BufferResourceDesc(std::uint64_t size, D3D12_RESOURCE_FLAGS flags);

// The native sampler of a sampler description (also the default sampler of
// new descriptor sets).
D3D12_SAMPLER_DESC TranslateSampler(const SamplerDesc& desc);

// Copies `rows` rows of `rowBytes` each from `source`, whose rows lie
// `pitch` bytes apart, into tight rows at `out` (image read-back).
void CopyFootprintRows(const std::uint8_t* source, std::uint64_t pitch, std::uint32_t rows, std::size_t rowBytes,
                       std::uint8_t* out);

class DeviceImpl final : public D3D12Device {
 public:
  // What only tests change.
  struct TestOptions {
    // Report a failed requirement check in the log and go on (a runtime
    // that has less than the back end needs, for the calls it has).
    bool requirementsReportOnly = false;
    // Make no global root signature (a runtime that refuses it).
    bool skipRootSignature = false;
    // The feature level asked of the runtime (0: 12_0).
    std::uint32_t featureLevel = 0;
  };

  explicit DeviceImpl(const DeviceDesc& desc) : DeviceImpl(desc, TestOptions{}) {}
  DeviceImpl(const DeviceDesc& desc, const TestOptions& test);
  ~DeviceImpl() override;

  // Opens the environment and makes everything; false with one sentence.
  bool Init(std::string& error);

  // ---- device interface
  const DeviceInfo* Capabilities() const override { return &info_; }
  bool CreateImage(const ImageDesc& desc, ImageResource& out) override;
  void DestroyImage(ImageResource& image) override;
  bool CreateBuffer(const BufferDesc& desc, BufferResource& out) override;
  void DestroyBuffer(BufferResource& buffer) override;
  // Marks bytes of a staged buffer's shadow copy as written by the CPU.
  void FlushBuffer(const BufferResource& buffer, std::uint64_t offset, std::uint64_t size) override;
  std::uint64_t MemoryAllocated() const override;
  void MemoryBudget(std::uint64_t& used, std::uint64_t& budget) const override;
  void* MappedPointer(const ImageResource& image) override;
  std::uint64_t CreateSampler(const SamplerDesc& desc) override;
  void DestroySampler(std::uint64_t sampler) override;
  std::uint64_t CreateSetLayout(const SetLayoutDesc& desc) override;
  void DestroySetLayout(std::uint64_t layout) override;
  std::uint64_t CreateDescriptorPool(const DescriptorPoolDesc& desc) override;
  void DestroyDescriptorPool(std::uint64_t pool) override;
  std::uint64_t AllocateSet(std::uint64_t pool, std::uint64_t layout, std::uint32_t variableCount) override;
  void UpdateSets(std::span<const DescriptorWrite> writes) override;
  std::uint64_t CreatePipelineLayout(const PipelineLayoutDesc& desc) override;
  void DestroyPipelineLayout(std::uint64_t layout) override;
  std::uint64_t CreateGraphicsPipeline(const GraphicsPipelineDesc& desc) override;
  std::uint64_t CreateComputePipeline(const ComputePipelineDesc& desc) override;
  void DestroyPipeline(std::uint64_t pipeline) override;
  std::uint64_t CreateQueryPool(std::uint32_t count) override;
  void DestroyQueryPool(std::uint64_t pool) override;
  bool QueryResults(std::uint64_t pool, std::uint32_t first, std::uint32_t count, std::uint64_t* out) override;
  bool Submit(const RecordFunction& record) override;
  void SubmitDeferred(const RecordFunction& record, BufferResource keepAlive) override;
  void RetireDeferred(bool wait) override;
  void WaitIdle() override;
  CommandList* BeginFrame(std::uint32_t frameIndex) override;
  bool EndFrame(std::uint32_t frameIndex, RenderTarget* present, std::uint32_t flags) override;
  bool ReadImage(const RenderTarget& target, std::vector<std::uint8_t>& out) override;

  // ---- DirectX 12 extension
  bool AttachFrameGenerationSwapchain(void* window, std::uint32_t width, std::uint32_t height, std::uint32_t format,
                                      bool vsync, std::string& error, float peakNits) override;
  bool FindWindowOutput(void* window, float& peakNits) override;
  bool InitImGui(Format renderTargetFormat) override;
  void ImGuiNewFrame() override;
  void RenderImGui(CommandList& list, ImDrawData* drawData) override;
  void ShutdownImGui() override;
  void RestoreDxgiPresenter() override;
  bool FrameGenerationAvailable(FrameGenerationKind kind, std::string& reason) override;
  void SetFrameGenerationAllowed(FrameGenerationKind kind) override { selectedKind_ = kind; }
  FrameGenerationKind FrameGenerationActive() const override { return activeKind_; }
  // Stores the flag and hands it to a current frame-generation presenter.
  void SetGenerationPaused(bool generate) override;
  void SetFrameConstants(const FrameConstants& constants) override;
  bool FrameExecuted() const override { return frameExecuted_; }
  ID3D12Device* NativeDevice() const override { return context_.Device(); }
  ID3D12CommandQueue* NativeQueue() const override { return context_.Queue(); }
  bool WrapImage(ID3D12Resource* resource, Format format, Extent2D size, ImageResource& out) override;
  bool LoadShaderLibrary(const std::string& folder, std::string& report) override;
  std::uint32_t FrameIndex() override;
  std::string RuntimeDescription() const override;

  // ---- for the back end's other parts and the DirectX 12 ray tracing
  // Tests: whether the runtime records the device's own operations
  // (Runtime::BackendCall).
  bool RecordsBackendCalls() const { return context_.RuntimeInUse().RecordsBackendCalls(); }
  // Reports a loss when the code says the device is gone or it is removed.
  void CheckDeviceLost(HRESULT result, const char* place);
  // Logs the loss once (with DRED and the pass markers); after the first
  // frame it ends the program (exit code 3).
  void ReportDeviceLost(const char* place);
  // True (after a warning) when the test budget is set and `bytes` more in
  // video memory would pass it.
  bool OverTestBudget(std::uint64_t bytes, const char* name);
  // A buffer in the default heap; false after an error line.
  bool CreateBufferResource(std::uint64_t size, D3D12_RESOURCE_STATES state, bool unorderedAccess,
                            ID3D12Resource** resource, Allocation** allocation, const char* name);
  // Makes (or remakes) a frame context's allocator and list; false, nothing
  // logged, when either cannot be made.
  bool CreateFrameContext(FrameContext& context, const wchar_t* name);
  // The bytes of an image's allocation; 0 for an empty or wrapped image.
  std::uint64_t ImageMemorySize(const ImageResource& image) const;

  // ---- submission
  // Closes and executes the context's list, signals the frame fence with the
  // next value (stored in the context) and stamps the list's staging buffers
  // with it on the deferred-release list; returns the value. A list that
  // does not close is not executed (the fence is still signalled);
  // `executed`, when given, says whether the list ran.
  std::uint64_t ExecuteAndSignal(FrameContext& context, bool* executed = nullptr);
  // Waits (at most 10 s, then up to 100 polls of 100 ms) for the frame fence
  // to reach the value; a fence that does not get there is a device loss,
  // and so is one that a removal signalled.
  void WaitForFence(std::uint64_t value);
  // Whether a completed fence value is the UINT64_MAX a device removal
  // signals every fence to, on a device that is removed.
  bool SignalledByRemoval(std::uint64_t completed);
  const SubmissionStats& Stats() const { return stats_; }
  std::size_t OneTimePoolSize() const { return oneTime_.size(); }
  const std::vector<DeferredSubmission>& DeferredSubmissions() const { return deferred_; }

  // ---- presenters
  // The cached frame-generation presenter of kind 1, 2 or 3, for the
  // factory to make on first use; the device owns it until it is destroyed.
  // Null for any other kind.
  std::unique_ptr<hv::d3d12::SwapchainOwner>* FrameGenerationSlot(FrameGenerationKind kind);
  hv::d3d12::SwapchainOwner* CachedFrameGenerationPresenter(FrameGenerationKind kind) const;
  // The generate flag of SetGenerationPaused (true until its first call).
  bool GenerateFrames() const { return generate_; }
  bool ImGuiInitialised() const { return imguiInitialised_; }
  // The embedded DXGI presenter (current from the start); the device owns it.
  void SetEmbeddedPresenter(std::unique_ptr<hv::d3d12::SwapchainOwner> presenter);
  hv::d3d12::SwapchainOwner* EmbeddedPresenter() const { return dxgiPresenter_.get(); }
  // Makes a presenter current (not owned unless it is the embedded one).
  void MakePresenterCurrent(hv::d3d12::SwapchainOwner* presenter, FrameGenerationKind kind);
  hv::d3d12::SwapchainOwner* CurrentPresenter() const { return presenter_; }
  FrameGenerationKind SelectedFrameGeneration() const { return selectedKind_; }
  const FrameConstants& Constants() const { return constants_; }
  bool ConstantsSet() const { return constantsSet_; }
  std::uint32_t SwapchainFormat() const { return swapchainFormat_; }
  Extent2D SwapchainSize() const { return swapchainSize_; }
  std::uint32_t LatencyFrameNumber() const { return latencyFrame_; }

  // ---- the deferred-release list
  // Signals the frame fence on the queue with the next value and returns it.
  std::uint64_t SignalFrameFence();
  std::uint64_t LastSignalledValue() const { return frameFenceValue_; }
  // Tests: counts one more signalled value without signalling it, as work
  // submitted and not finished yet leaves the fence; returns it.
  std::uint64_t AdvanceSignalledValueForTests() { return ++frameFenceValue_; }
  ID3D12Fence* FrameFence() const { return frameFence_.Get(); }
  // Takes over `resource` and `allocation` (both emptied) and a descriptor
  // run, released once the frame fence passes its last signalled value.
  void ReleaseAfterGpu(ComPtr<ID3D12Resource>& resource, Allocation*& allocation, DescriptorHeap* heap,
                       std::uint32_t first, std::uint32_t count);
  // A descriptor run alone; nothing for first kNoDescriptor.
  void ReleaseDescriptorsAfterGpu(DescriptorHeap* heap, std::uint32_t first, std::uint32_t count);
  // Releases the entries the frame fence has passed; the others stay in order.
  void RetireFinished();
  const std::vector<PendingRelease>& PendingReleases() const { return pending_; }

  hv::d3d12::Context& Environment() { return context_; }
  DescriptorHeap& ViewHeap() { return views_; }
  DescriptorHeap& SamplerHeap() { return samplers_; }
  DescriptorHeap& RtvHeap() { return rtvs_; }
  DescriptorHeap& DsvHeap() { return dsvs_; }
  DescriptorHeap& CpuViewHeap() { return cpuViews_; }
  ID3D12RootSignature* RootSignature() const { return rootSignature_.Get(); }
  // The device's ID3D12Device2 (pipeline-state streams); null when it has none.
  ID3D12Device2* Device2() const { return device2_.Get(); }
  // The frame statistics' count of pipeline states made (any thread).
  void CountPipelineStateMade() { pipelineStatesMade_.fetch_add(1, std::memory_order_relaxed); }
  std::uint64_t PipelineStatesMade() const { return pipelineStatesMade_.load(std::memory_order_relaxed); }
  MemoryAllocator* Allocator() const { return allocator_.get(); }
  const std::vector<FrameContext>& FrameContexts() const { return frames_; }
  const std::vector<MarkerList>& MarkerLists() const { return markerLists_; }
  // The bytes of marker memory held (0 without pass markers).
  std::size_t MarkerMemoryHeld() const { return markerMemory_ != nullptr ? markerBytes_ : 0; }
  std::uint32_t MarkerFrameCounter() const { return markerFrames_; }
  // Tests: the lists as a frame's command list leaves them.
  std::vector<MarkerList>& MarkerListsForTests() { return markerLists_; }
  bool UsesGpuUploadHeaps() const { return gpuUpload_; }
  std::uint64_t TestBudgetBytes() const { return testBudget_; }
  int StagingFailureMode() const { return stagingFailureMode_; }
  std::uint32_t TestRemovalFrame() const { return testRemoveFrame_; }
  std::uint32_t TestLateFenceCountdown() const { return testLateFence_; }
  // Set by the frame loop; a loss after it ends the program.
  void MarkFrameBegun() { framesBegun_ = true; }
  void MarkSwapchainMade() { swapchainMade_ = true; }
  // The fence-timeout flag of the submission's waits.
  void SetFenceTimeout(bool timedOut) { fenceTimeout_ = timedOut; }

  // Drops a destroyed staged buffer from every set that holds it.
  void ForgetStagedBuffer(const Buffer* buffer);
  // The command lists recording now: one that does not close rolls back the
  // states it moved and the uploads it recorded, and a record destroyed
  // meanwhile is taken off them.
  void ListRecording(CommandListImpl* list, bool recording);
  void ForgetRecordedState(D3D12_RESOURCE_STATES* state);
  void ForgetRecordedUpload(Buffer* buffer);

  // ---- staging memory of the command lists' uploads
  // A mapped upload-heap buffer of `size` bytes; false (nothing made) when
  // the test staging-failure mode or the allocator refuses it.
  bool CreateStagingBuffer(std::uint64_t size, ID3D12Resource** resource, Allocation** allocation, void** pointer);
  // Waits for the GPU's submitted work and releases what it finished; false
  // (after the loss report) when the device is removed.
  bool WaitForStaging();
  // Reports the outcome of a staging try after waiting (rate-limited: after
  // 8 lines of an outcome, one per 10 s).
  void LogStagingWait(std::uint64_t size, bool found);
  // A plain default-heap buffer in the common state (the copies' re-pitching
  // buffer); false when none can be made.
  bool CreateDefaultBuffer(std::uint64_t size, ID3D12Resource** resource, Allocation** allocation);
  HRESULT LastStagingFailure() const { return lastStagingFailure_; }

  // ---- frame statistics
  void CountBarriers(std::uint32_t count) { frameBarriers_ += count; }
  std::uint64_t FrameBarriers() const { return frameBarriers_; }

 private:
  void ReturnSetRuns(const DescriptorSet& set);
  void WriteSetDefaults(const DescriptorSet& set);
  void WriteSet(const DescriptorWrite& write);
  void NoteStagedBuffer(DescriptorSet& set, std::uint64_t key, Buffer* buffer);
  void FreeImageDescriptorsNow(Image& image);
  void ReleaseEntry(PendingRelease& entry);
  void ReleaseAllPending();
  // At destruction, after the wait for the queue: deferred submissions with
  // their buffers, the one-time pool and the presenters.
  void ReleaseSubmissions();
  bool CheckRequirements(std::string& error);
  void ReadCapabilities();
  void ReadTestSwitches();
  bool CreateRootSignature(std::string& error);
  void InitPassMarkers();
  // Picks the frame's marker list (frame index mod the lists), logs it first
  // when it holds the test stamp, stamps it anew and attaches it to `list`.
  void StampPassMarkers(std::uint32_t frameIndex, CommandListImpl& list);
  void LogPassMarkers();
  // Counts a frame and, once 10 s have passed since the window began, logs
  // the per-frame averages and the memory figures and starts a new window.
  void UpdateFrameStats();
  void LogSummary();

  DeviceDesc desc_;
  TestOptions test_;
  hv::d3d12::Context context_;
  FrameGenerationKind activeKind_ = FrameGenerationKind::None;
  FrameGenerationKind selectedKind_ = FrameGenerationKind::None;
  FrameConstants constants_;
  bool constantsSet_ = false;
  bool frameExecuted_ = true;  // of the last EndFrame
  bool generate_ = true;
  std::unique_ptr<MemoryAllocator> allocator_;
  std::uint64_t testBudget_ = 0;
  int stagingFailureMode_ = 0;
  std::uint64_t stagingCalls_ = 0;  // of the every-other test failure mode
  HRESULT lastStagingFailure_ = S_OK;
  struct StagingOutcome {
    std::uint64_t count = 0;
    std::uint64_t lastLineMs = 0;
  };
  StagingOutcome stagingFound_;
  StagingOutcome stagingNotFound_;
  std::uint64_t frameBarriers_ = 0;
  bool framesBegun_ = false;
  bool swapchainMade_ = false;
  bool lossReported_ = false;
  bool fenceTimeout_ = false;
  std::uint32_t testRemoveFrame_ = 0;
  std::uint32_t testLateFence_ = 0;
  std::uint32_t testMarkerFrame_ = 0;
  ComPtr<ID3D12Device2> device2_;
  ComPtr<ID3D12RootSignature> rootSignature_;
  DescriptorHeap views_;
  DescriptorHeap samplers_;
  DescriptorHeap rtvs_;
  DescriptorHeap dsvs_;
  DescriptorHeap cpuViews_;
  DeviceInfo info_;
  ComPtr<ID3D12Fence> frameFence_;
  HANDLE frameEvent_ = nullptr;
  std::uint64_t frameFenceValue_ = 0;
  std::vector<CommandListImpl*> recording_;  // outlives every list
  std::vector<FrameContext> frames_;
  void* markerMemory_ = nullptr;
  std::size_t markerBytes_ = 0;
  ComPtr<ID3D12Heap> markerHeap_;
  ComPtr<ID3D12Resource> markerBuffer_;
  std::vector<MarkerList> markerLists_;
  std::uint32_t markerFrames_ = 0;  // the stamp of the latest frame
  FrameStatsWindow statsWindow_;
  std::vector<PendingRelease> pending_;
  std::set<DescriptorSet*> stagedSets_;  // the sets whose staged-buffer map is not empty
  std::mutex submitMutex_;
  std::vector<FrameContext> oneTime_;  // the one-time contexts of Submit
  std::vector<DeferredSubmission> deferred_;
  SubmissionStats stats_;
  std::uint32_t beginFrames_ = 0;  // of the test removal
  std::uint32_t latencyFrame_ = 0;
  std::unique_ptr<hv::d3d12::SwapchainOwner> dxgiPresenter_;
  hv::d3d12::SwapchainOwner* presenter_ = nullptr;
  FrameGenerationLink frameGenerationLink_;
  std::array<std::unique_ptr<hv::d3d12::SwapchainOwner>, 3> frameGenerationPresenters_;
  ImGuiRenderer* imgui_ = nullptr;
  bool imguiInitialised_ = false;
  std::uint32_t swapchainFormat_ = 0;
  Extent2D swapchainSize_{};
  // Pipelines are made on several threads at once.
  std::atomic<std::uint64_t> pipelineStatesMade_{0};
  bool gpuUpload_ = false;
  D3D12_RESOURCE_BINDING_TIER bindingTier_ = D3D12_RESOURCE_BINDING_TIER_1;
  D3D12_RAYTRACING_TIER raytracingTier_ = D3D12_RAYTRACING_TIER_NOT_SUPPORTED;
};

}  // namespace hv::gpu::d3d12
