// The DirectX 12 rendering device as the rest of the program sees it: the
// start record, the extension of the device interface with the 18
// operations that the renderer, the DirectX 12 upscalers and ray tracer
// use, and the one way to make it.
//
// CreateDevice opens the DirectX 12 environment (context.h) and checks the
// requirements of this back end; on this system the environment has no
// runtime, so it fails with "DirectX 12 exists only on Windows" and the
// start-up goes on with Vulkan (tests make devices on the recording fake and
// on vkd3d through the runtime seam of runtime.h).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "gpu/device.h"

struct ID3D12Device;
struct ID3D12CommandQueue;
struct ID3D12Resource;
struct ImDrawData;

namespace hv::gpu::d3d12 {

// The start record (packed: the LUID bytes follow the flag directly).
#pragma pack(push, 1)
struct DeviceDesc {
  std::uint8_t forceDebugLayer = 0;       // as if HV_D3D12_DEBUG were set
  std::uint8_t forceDredBreadcrumbs = 0;  // as if HV_D3D12_DRED were set
  std::uint32_t viewHeapSize = 262144;    // shader-visible CBV/SRV/UAV descriptors
  std::uint32_t samplerHeapSize = 2048;   // shader-visible sampler descriptors
  std::uint32_t framesInFlight = 2;       // frame contexts; at least 1
  std::uint8_t hasAdapterLuid = 0;        // make the device on the adapter with this LUID
  std::array<std::uint8_t, 8> adapterLuid{};  // low part first
};
#pragma pack(pop)
static_assert(sizeof(DeviceDesc) == 23, "the start record is packed");

// The frame-generation presenters the device can run.
enum class FrameGenerationKind : std::uint8_t { None = 0, XessFg = 1, FsrFg = 2, DlssG = 3 };

// What SetFrameConstants hands the frame-generation presenters for the
// coming frame.
struct FrameConstants {
  RenderTarget* hudless = nullptr;
  RenderTarget* ui = nullptr;
  RenderTarget* depth = nullptr;
  RenderTarget* motionVectors = nullptr;
  std::uint32_t renderWidth = 0;
  std::uint32_t renderHeight = 0;
  float view[16] = {};
  float projection[16] = {};
  float jitterX = 0.0f;
  float jitterY = 0.0f;
  float motionScaleX = 1.0f;
  float motionScaleY = 1.0f;
  std::uint8_t reset = 0;
  float frameTimeMs = 16.6f;
  // The presenters' further values, in the order they read them.
  float presenter[14] = {0.05f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
};

// The DirectX 12 device: the device interface and what only DirectX 12 has.
class D3D12Device : public gpu::Device {
 public:
  // Makes the frame-generation presenter's swapchain for the window (three
  // buffers; colour space by format), or the plain DXGI one; false with the
  // reason in `error` when neither could be made.
  virtual bool AttachFrameGenerationSwapchain(void* window, std::uint32_t width, std::uint32_t height,
                                              std::uint32_t format, bool vsync, std::string& error,
                                              float peakNits) = 0;
  // Whether the output that shows the window most is in HDR10; its peak
  // luminance then goes to `peakNits` (0 otherwise).
  virtual bool FindWindowOutput(void* window, float& peakNits) = 0;
  // Dear ImGui's DirectX 12 renderer over the device.
  virtual bool InitImGui(Format renderTargetFormat) = 0;
  virtual void ImGuiNewFrame() = 0;
  virtual void RenderImGui(CommandList& list, ImDrawData* drawData) = 0;
  virtual void ShutdownImGui() = 0;
  // Destroys the current presenter and makes the plain DXGI one current
  // (frame generation off).
  virtual void RestoreDxgiPresenter() = 0;
  // Whether a frame-generation kind can run here; the reason when not.
  virtual bool FrameGenerationAvailable(FrameGenerationKind kind, std::string& reason) = 0;
  // The kind the next swapchain set-up may start.
  virtual void SetFrameGenerationAllowed(FrameGenerationKind kind) = 0;
  // The kind the current presenter runs (None without frame generation).
  virtual FrameGenerationKind FrameGenerationActive() const = 0;
  // True lets frame generation generate; false pauses it (a menu is open).
  virtual void SetGenerationPaused(bool generate) = 0;
  // The inputs of the frame-generation presenter for the coming frame.
  virtual void SetFrameConstants(const FrameConstants& constants) = 0;
  // Whether the last EndFrame's command list closed and was executed; false
  // when the frame's recorded work was dropped.
  virtual bool FrameExecuted() const = 0;
  // The native device and direct queue (not referenced again).
  virtual ID3D12Device* NativeDevice() const = 0;
  virtual ID3D12CommandQueue* NativeQueue() const = 0;
  // A device image record over a resource made outside the device, usable
  // as a render target; false with `out` empty for no resource.
  virtual bool WrapImage(ID3D12Resource* resource, Format format, Extent2D size, ImageResource& out) = 0;
  // Checks the reflection files of a shader folder against the root
  // signature; the findings are appended to `report`.
  virtual bool LoadShaderLibrary(const std::string& folder, std::string& report) = 0;
  // Drains the debug layer's messages and answers how many errors and
  // corruptions it reported since the device was made (0 without it).
  virtual std::uint32_t FrameIndex() = 0;
  // Which Direct3D 12 core the process loaded: "{kind} runtime, {path}", or
  // "D3D12Core.dll not loaded".
  virtual std::string RuntimeDescription() const = 0;
};

// A new, initialised device, or null with one sentence in `error`.
std::unique_ptr<D3D12Device> CreateDevice(const DeviceDesc& desc, std::string& error);

// UTF-16 text of 8-bit text, one code unit per byte; empty for null. Debug
// names of DirectX 12 objects are set with it.
std::wstring WidenName(const char* text);

}  // namespace hv::gpu::d3d12
