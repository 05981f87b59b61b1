// A scriptable recording DirectX 12 device for tests of the renderer's
// DirectX 12 output, which no DirectX 12 pipeline on this system can run.
// The device interface's operations are those of the in-memory fake device
// (support/gpu/fake_device.h) it holds; the DirectX 12 extension records
// every call into the same call list, so the order of both can be checked,
// and answers as the public fields say.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gpu/d3d12/device.h"
#include "support/gpu/fake_device.h"

namespace hv::test::d3d12 {

class RecordingD3d12Device final : public gpu::d3d12::D3D12Device {
 public:
  using Kind = gpu::d3d12::FrameGenerationKind;

  // One AttachFrameGenerationSwapchain call.
  struct Attach {
    void* window = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t format = 0;
    bool vsync = false;
    float peakNits = 0.0f;
    Kind allowed = Kind::None;  // the kind allowed when it was made
  };
  // One EndFrame call: the frame and what it was handed.
  struct Present {
    std::uint32_t frame = 0;
    bool hasTarget = false;
    gpu::RenderTarget target;
    gpu::RenderTarget* hudless = nullptr;
    gpu::RenderTarget* ui = nullptr;
  };

  RecordingD3d12Device();
  ~RecordingD3d12Device() override;

  // --- script ---
  bool windowsHdr = false;      // FindWindowOutput's answer
  float displayPeak = 0.0f;     // the peak it reports
  int failAttaches = 0;         // the next N swapchains fail
  std::string attachError = "the window's swapchain was refused";
  std::vector<Kind> refusedKinds;  // the swapchain set-up starts no presenter for these
  std::map<Kind, std::string> unavailable;  // FrameGenerationAvailable's reasons
  bool imguiFails = false;
  bool noFrameList = false;      // BeginFrame answers null
  bool framesDropped = false;    // FrameExecuted answers false
  int failWraps = 0;             // the next N WrapImage calls fail
  int failSubmits = 0;           // the next N Submit calls record nothing and fail
  std::uint32_t debugErrors = 0;  // FrameIndex's answer
  std::string runtime = "D3D12Core.dll not loaded";
  // What the destructor leaves behind for the test, when given.
  struct Ended {
    bool destroyed = false;
    std::vector<std::string> calls;  // every call, as `calls()` had them
    std::size_t liveObjects = 0;     // the fake's objects not destroyed
  };
  Ended* ended = nullptr;

  // --- observation ---
  FakeDevice inner;              // the device interface's operations; its `calls` holds every call
  std::vector<Attach> attaches;
  std::vector<Kind> allowedCalls;
  std::vector<bool> generateCalls;  // SetGenerationPaused's arguments (true: generate)
  std::vector<Present> presents;
  std::vector<gpu::d3d12::FrameConstants> constants;
  std::vector<ID3D12Resource*> wrapped;  // WrapImage's resources, one per call
  std::vector<ImDrawData*> imguiDrawData;  // RenderImGui's draw data, one per call
  gpu::Format imguiFormat = gpu::Format::UNDEFINED;  // InitImGui's render-target format
  FakeCommandList frameList;
  Kind allowed = Kind::None;
  Kind active = Kind::None;
  std::vector<std::string>& calls() { return inner.calls; }
  // The calls named `name`.
  std::size_t Count(const std::string& name) const;

  // --- device interface (the fake's) ---
  const gpu::DeviceInfo* Capabilities() const override { return &inner.info; }
  bool CreateImage(const gpu::ImageDesc& desc, gpu::ImageResource& out) override { return inner.CreateImage(desc, out); }
  void DestroyImage(gpu::ImageResource& image) override { inner.DestroyImage(image); }
  bool CreateBuffer(const gpu::BufferDesc& desc, gpu::BufferResource& out) override {
    return inner.CreateBuffer(desc, out);
  }
  void DestroyBuffer(gpu::BufferResource& buffer) override { inner.DestroyBuffer(buffer); }
  void* MappedPointer(const gpu::ImageResource& image) override { return inner.MappedPointer(image); }
  std::uint64_t CreateSampler(const gpu::SamplerDesc& desc) override { return inner.CreateSampler(desc); }
  void DestroySampler(std::uint64_t sampler) override { inner.DestroySampler(sampler); }
  std::uint64_t CreateSetLayout(const gpu::SetLayoutDesc& desc) override { return inner.CreateSetLayout(desc); }
  void DestroySetLayout(std::uint64_t layout) override { inner.DestroySetLayout(layout); }
  std::uint64_t CreateDescriptorPool(const gpu::DescriptorPoolDesc& desc) override {
    return inner.CreateDescriptorPool(desc);
  }
  void DestroyDescriptorPool(std::uint64_t pool) override { inner.DestroyDescriptorPool(pool); }
  std::uint64_t AllocateSet(std::uint64_t pool, std::uint64_t layout, std::uint32_t variableCount) override {
    return inner.AllocateSet(pool, layout, variableCount);
  }
  void UpdateSets(std::span<const gpu::DescriptorWrite> writes) override { inner.UpdateSets(writes); }
  std::uint64_t CreatePipelineLayout(const gpu::PipelineLayoutDesc& desc) override {
    return inner.CreatePipelineLayout(desc);
  }
  void DestroyPipelineLayout(std::uint64_t layout) override { inner.DestroyPipelineLayout(layout); }
  std::uint64_t CreateGraphicsPipeline(const gpu::GraphicsPipelineDesc& desc) override {
    return inner.CreateGraphicsPipeline(desc);
  }
  std::uint64_t CreateComputePipeline(const gpu::ComputePipelineDesc& desc) override {
    return inner.CreateComputePipeline(desc);
  }
  void DestroyPipeline(std::uint64_t pipeline) override { inner.DestroyPipeline(pipeline); }
  std::uint64_t CreateQueryPool(std::uint32_t count) override { return inner.CreateQueryPool(count); }
  void DestroyQueryPool(std::uint64_t pool) override { inner.DestroyQueryPool(pool); }
  bool QueryResults(std::uint64_t pool, std::uint32_t first, std::uint32_t count, std::uint64_t* out) override {
    return inner.QueryResults(pool, first, count, out);
  }
  bool Submit(const gpu::RecordFunction& record) override {
    if (failSubmits > 0) {
      --failSubmits;
      return false;
    }
    return inner.Submit(record);
  }
  void SubmitDeferred(const gpu::RecordFunction& record, gpu::BufferResource keepAlive) override {
    inner.SubmitDeferred(record, keepAlive);
  }
  void RetireDeferred(bool wait) override { inner.RetireDeferred(wait); }
  void WaitIdle() override { inner.WaitIdle(); }
  gpu::CommandList* BeginFrame(std::uint32_t frameIndex) override;
  bool EndFrame(std::uint32_t frameIndex, gpu::RenderTarget* present, std::uint32_t flags) override;
  bool ReadImage(const gpu::RenderTarget& target, std::vector<std::uint8_t>& out) override {
    return inner.ReadImage(target, out);
  }

  // --- DirectX 12 extension ---
  bool AttachFrameGenerationSwapchain(void* window, std::uint32_t width, std::uint32_t height, std::uint32_t format,
                                      bool vsync, std::string& error, float peakNits) override;
  bool FindWindowOutput(void* window, float& peakNits) override;
  bool InitImGui(gpu::Format renderTargetFormat) override;
  void ImGuiNewFrame() override { inner.calls.push_back("ImGuiNewFrame"); }
  void RenderImGui(gpu::CommandList& list, ImDrawData* drawData) override;
  void ShutdownImGui() override { inner.calls.push_back("ShutdownImGui"); }
  void RestoreDxgiPresenter() override;
  bool FrameGenerationAvailable(Kind kind, std::string& reason) override;
  void SetFrameGenerationAllowed(Kind kind) override;
  Kind FrameGenerationActive() const override { return active; }
  void SetGenerationPaused(bool generate) override;
  void SetFrameConstants(const gpu::d3d12::FrameConstants& values) override;
  bool FrameExecuted() const override { return !framesDropped; }
  ID3D12Device* NativeDevice() const override;
  ID3D12CommandQueue* NativeQueue() const override;
  bool WrapImage(ID3D12Resource* resource, gpu::Format format, gpu::Extent2D size, gpu::ImageResource& out) override;
  bool LoadShaderLibrary(const std::string& folder, std::string& report) override;
  std::uint32_t FrameIndex() override;
  std::string RuntimeDescription() const override { return runtime; }

 private:
  int nativeDevice_ = 0;  // their addresses stand for the native objects
  int nativeQueue_ = 0;
};

}  // namespace hv::test::d3d12
