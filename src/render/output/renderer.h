// The renderer as the start-up creates it and the shutdown releases it: the
// rendering device on the chosen graphics API, the Vulkan context inside it,
// and the window's output.
//
// The frame output is not built yet. This form opens the real Vulkan device
// (with the window's swapchain when there is a window) and can present a
// frame cleared to one colour, which is all the frame loop's stand-in asks of
// it. On DirectX 12 it only makes the device through the configuration's
// factory. Replaced whole when the frame output lands.
//
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/graphics/graphics_settings_apply.h"
#include "app/jobs/pipeline_warmup.h"
#include "gpu/d3d12/d3d12_device.h"
#include "gpu/device.h"
#include "gpu/vulkan/context.h"

struct SDL_Window;

namespace hv {

using D3D12DeviceFactory = std::function<std::unique_ptr<gpu::d3d12::D3D12Device>(std::string& error)>;

// The creation parameters the start-up fills.
struct RendererConfig {
  bool d3d12 = false;
  D3D12DeviceFactory deviceFactory;  // DirectX 12 only; empty for Vulkan
  bool validation = false;
  bool vsync = true;
  bool headless = false;
  // hv.ini's [display] values.
  bool hdr = false;
  bool enhanced = false;     // the enhanced graphics pipeline
  int menuBrightness = 200;  // nits of the menus in HDR
  int sdrOutputCurve = 1;
  int hdrPaperWhite = 200;  // nits
  int hdrPeak = 0;          // nits; 0 or less: the display's
  int hdrUiWhite = 0;
  int hdrReach = 100;
  HdrGrade hdrGrade;
  std::filesystem::path pipelineCachePath;  // the cache folder; empty: no cache file
  int width = 1600;
  int height = 900;
};

class Renderer {
 public:
  Renderer();
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Creates the rendering device and the window's output; null window in a
  // headless run. False after its own log lines; whatever was made is
  // released again.
  bool Create(SDL_Window* window, const RendererConfig& config);
  // Releases the device objects (the window stays). Safe to call again.
  void Release();

  // Marks the output to be made again at the next frame when either side is
  // 0 or differs from the current output size.
  void MarkResizeIfChanged(int width, int height);

  // Adds the jobs that build the output's pipelines ahead of need. The
  // cleared frame needs no pipeline: nothing is added.
  void AddPipelineWarmup(vk::PipelineWarmup& warmup) { (void)warmup; }

  // Presents one frame cleared to one colour on the window's swapchain,
  // making the swapchain again first when the window changed size. True
  // when the frame was presented or had to be skipped (a window of no size,
  // a swapchain out of date); false without a swapchain or on a device error.
  bool PresentClearedFrame();

  // The rendering device; null before Create and on DirectX 12. A device
  // lent with BorrowDevice stands in while the renderer has none of its own.
  gpu::Device* device() const { return device_ ? device_.get() : borrowedDevice_; }
  // Lends the renderer a device it does not own (tests draw on theirs); null
  // takes it back.
  void BorrowDevice(gpu::Device* device) { borrowedDevice_ = device; }
  // The DirectX 12 device, non-null exactly when the renderer runs on it.
  gpu::d3d12::D3D12Device* d3d12Device() const { return d3d12Device_.get(); }
  vk::Context& VulkanContext() { return context_; }
  bool enhanced() const { return enhanced_; }
  int outputWidth() const { return outputWidth_; }
  int outputHeight() const { return outputHeight_; }
  bool resizePending() const { return resizePending_; }
  std::uint64_t framesPresented() const { return framesPresented_; }

  // What the UI draw list reads each frame.
  std::uint32_t uiTargetFormat = 37;  // VkFormat of the target the UI draws into (R8G8B8A8_UNORM)
  bool hdrOutput = false;             // the output is HDR
  std::uint32_t frameIndex = 0;       // frame-in-flight counter
  gpu::ImageResource outputColour;    // the output colour image the UI samples; empty: none

 private:
  bool CreateFrameObjects();
  void DestroyFrameObjects();
  bool RemakeSwapchain();

  vk::Context context_;
  std::unique_ptr<gpu::Device> device_;
  gpu::Device* borrowedDevice_ = nullptr;
  std::unique_ptr<gpu::d3d12::D3D12Device> d3d12Device_;
  SDL_Window* window_ = nullptr;
  bool vsync_ = true;
  bool hdr_ = false;
  bool enhanced_ = false;
  int outputWidth_ = 1600;
  int outputHeight_ = 900;
  bool resizePending_ = false;
  std::uint64_t framesPresented_ = 0;
  // One frame in flight.
  VkCommandPool framePool_ = VK_NULL_HANDLE;
  VkCommandBuffer frameCommands_ = VK_NULL_HANDLE;
  VkSemaphore imageAcquired_ = VK_NULL_HANDLE;
  VkFence frameDone_ = VK_NULL_HANDLE;
};

}  // namespace hv
