// The presenters of the DirectX 12 device: what shows the device's frames
// in the window. The device holds the embedded DXGI presenter and may put a
// frame-generation presenter in its place; either way it drives the current
// one through this interface, on its one direct queue, every frame:
// LatencySleep and LatencyMarker 0 and 1 when a frame begins, LatencyMarker 2
// and Present when it ends.
//
// Threads: the thread that renders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <wrl/client.h>

#include "gpu/d3d12/native.h"

namespace hv::d3d12 {

// What Configure makes the swapchain for.
struct SwapchainConfig {
  void* window = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t format = 87;  // DXGI_FORMAT of the back buffers
  std::uint32_t bufferCount = 3;
  bool vsync = true;
  // Frame-generation presenters lay the UI image over generated frames.
  bool separateUi = false;
  // DXGI_COLOR_SPACE_TYPE: 0 standard range, 1 scRGB, 12 HDR10.
  std::uint32_t colourSpace = 0;
  float hdrPeakNits = 0.0f;
  float hdrFrameAverageNits = 0.0f;
};

// One frame handed to Present.
struct PresentRequest {
  ID3D12Resource* frameImage = nullptr;  // required
  // Only frame-generation presenters read these; any may be absent.
  ID3D12Resource* hudless = nullptr;
  ID3D12Resource* ui = nullptr;
  ID3D12Resource* depth = nullptr;
  ID3D12Resource* motionVectors = nullptr;
  std::uint32_t renderWidth = 0;
  std::uint32_t renderHeight = 0;
  float view[16] = {};
  float projection[16] = {};
  float jitterX = 0.0f;
  float jitterY = 0.0f;
  float motionScaleX = 1.0f;
  float motionScaleY = 1.0f;
  std::uint32_t reset = 0;
  float frameTimeMs = 0.0f;
  // Near plane, vertical field of view (radians), then the camera's
  // position, up, right and forward vectors.
  float camera[14] = {0.05f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  // The presenter's queue waits for this fence to reach the value first.
  ID3D12Fence* waitFence = nullptr;
  std::uint64_t waitValue = 0;
  // The device's count of frames handed to presenters.
  std::uint32_t frameNumber = 0;
};

enum class PresentResult : std::uint32_t { Presented = 0, Occluded = 1, DeviceLost = 2, Failed = 3 };

// One entry of a presenter's copy ring: a direct allocator and list, and the
// present-fence value of the list's last use (0: never used).
struct PresentSlot {
  Microsoft::WRL::ComPtr<ID3D12CommandAllocator> allocator;
  Microsoft::WRL::ComPtr<ID3D12GraphicsCommandList> list;
  std::uint64_t fenceValue = 0;
};

// Gives every slot a direct allocator and a closed list (named `name` when
// not null), keeping what a slot has: a slot whose list could not be made
// last time gets one now. False at the first slot left without a list.
bool MakePresentLists(ID3D12Device* device, std::vector<PresentSlot>& slots, const wchar_t* name);

// Makes `fence` (a present fence at 0) when it is empty; false, with `fence`
// empty, when the device cannot.
bool MakePresentFence(ID3D12Device* device, Microsoft::WRL::ComPtr<ID3D12Fence>& fence);

class SwapchainOwner {
 public:
  virtual ~SwapchainOwner() = default;
  // Makes the swapchain for the config's window, or resizes the one that
  // exists for it; false with one sentence in `error`, no swapchain left.
  virtual bool Configure(const SwapchainConfig& config, std::string& error) = 0;
  // Releases the swapchain once the queue is idle; Configure may follow.
  virtual void Destroy() = 0;
  virtual bool HasSwapchain() const = 0;
  // At frame begin, before any recording.
  virtual void LatencySleep(std::uint32_t frameId) = 0;
  // Kind 0 simulation end, 1 render submit start, 2 render submit end.
  virtual void LatencyMarker(std::uint32_t kind, std::uint32_t frameId) = 0;
  virtual std::uint32_t CurrentBackBufferIndex() const = 0;
  virtual PresentResult Present(const PresentRequest& request, std::uint64_t& presentFenceValue) = 0;
  virtual ID3D12Fence* PresentFence() const = 0;
  // The state every image of a request must be in when Present is called.
  virtual D3D12_RESOURCE_STATES SourceImageState() const = 0;
  virtual void SetGenerationPaused(bool generate) = 0;
  virtual void LogStats(const char* label) = 0;
};

}  // namespace hv::d3d12
