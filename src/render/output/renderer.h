// The renderer as the start-up creates it and the shutdown releases it: the
// rendering device on the chosen graphics API, the Vulkan context inside it,
// and the window's output.
//
// The frame output is not built yet. This form opens the real Vulkan device
// (with the window's swapchain when there is a window) and can present a
// frame cleared to one colour, which is all the frame loop's stand-in asks of
// it, with the developer overlay (Dear ImGui, imgui_overlay.h) drawn over it.
// On DirectX 12 it only makes the device through the configuration's
// factory. Replaced whole when the frame output lands.
//
// Threads: main thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec4.hpp>

#include "render/graphics/graphics_settings_apply.h"
#include "render/jobs/pipeline_warmup.h"
#include "render/d3d12/d3d12_device.h"
#include "gpu/device.h"
#include "gpu/vulkan/context.h"
#include "render/output/imgui_overlay.h"

struct SDL_Window;
union SDL_Event;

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

  // Presents one frame cleared to one colour on the window's swapchain, with
  // the last laid-out overlay frame drawn over it, making the swapchain
  // again first when the window changed size. True
  // when the frame was presented or had to be skipped (a window of no size,
  // a swapchain out of date); false without a swapchain or on a device error.
  bool PresentClearedFrame();

  // Runs the renderer's users on a device made elsewhere (tests, tools),
  // without a Vulkan context or window of its own. The device stays the
  // caller's and must outlive the renderer's use of it.
  void UseDevice(gpu::Device* device, bool enhanced, int hdrKind);

  // One frame of the scene into the output image (Vulkan only, with or
  // without a window): BeginFrame waits for the previous frame, makes the
  // output image at the output size when it has none of that size, opens the
  // frame's command list and leaves the image in the colour-attachment
  // layout. SubmitFrame closes and submits the list and flips the frame
  // index; presenting is not part of it. False, after a log line, without a
  // Vulkan device or when the GPU fails.
  bool BeginFrame();
  bool SubmitFrame();
  // The end of a frame the frame loop drives: without a window, the last
  // laid-out overlay frame is drawn over the output image (when Dear ImGui
  // was started); then the frame is submitted (SubmitFrame), and the output
  // image holds the last rendered frame that SaveScreenshot writes.
  // Presenting on a window's swapchain is not part of it yet: a window's
  // frames, and their overlay, go through PresentClearedFrame.
  bool EndFrame();

  // Dear ImGui. Create starts it with a window; a run without one (tools,
  // tests) may start it here, on a current context of its own or on one the
  // renderer makes. False, after an error line, without a Vulkan device or
  // when a backend failed; the renderer works on without the overlay.
  bool StartImGui();
  bool imguiReady() const { return imgui_.ready(); }
  // The Vulkan backend's part of an overlay frame (before the platform's and
  // Dear ImGui's NewFrame); nothing when Dear ImGui is not ready.
  void ImGuiNewFrame() { imgui_.NewFrame(); }
  // The SDL2 platform backend's part of an overlay frame; nothing without a window.
  void ImGuiPlatformNewFrame() { imgui_.PlatformNewFrame(); }
  // Hands a window event to the SDL2 platform backend.
  bool ImGuiProcessEvent(const SDL_Event& event) { return imgui_.ProcessEvent(event); }
  // Whether the overlay may read gamepads: off while the controllers start.
  void SetImGuiGamepads(bool on) { imgui_.SetGamepads(on); }
  bool imguiGamepads() const { return imgui_.gamepads(); }
  // The layout file Dear ImGui reads at its first frame and writes when the
  // renderer releases it; the renderer keeps the name. Empty: none.
  void SetImGuiLayoutFile(const std::filesystem::path& path) { imgui_.SetLayoutFile(path); }
  const std::string& imguiLayoutFile() const { return imgui_.layoutFile(); }

  // Writes the last rendered frame as a PNG at `path`: waits for the frame,
  // reads the output image back and cuts `crop` (x, y, width, height as
  // parts of the frame; (0, 0, 1, 1) the whole) out of it. With
  // `background` the encoding and the file run on a worker after the
  // read-back; WaitForScreenshots and Release wait for it. `hdrCopy` allows an HDR copy of an HDR output, which this
  // renderer does not write yet. False, after "screenshot {} not written:
  // {}" with the reason, when nothing could be written; a background write
  // that fails later logs the same line.
  bool SaveScreenshot(const std::filesystem::path& path, const glm::vec4& crop, bool background, bool hdrCopy);
  // Waits for the background screenshots; true when all of them were written.
  bool WaitForScreenshots();
  // A frame has been rendered into the output image since it was made.
  bool frameRendered() const { return frameRendered_; }
  // The frame's open command list; null outside BeginFrame..SubmitFrame
  // (unless a list of someone else's is in use, below).
  gpu::CommandList* commandList() const { return frameList_ != nullptr ? frameList_.get() : externalList_; }
  // Frames recorded by someone else (tests, tools on UseDevice): the list
  // that commandList() returns while no frame of the renderer's own is
  // open; null stops that. The caller submits it.
  void UseCommandList(gpu::CommandList* list) { externalList_ = list; }
  // Makes the output image at the output size and format unless one of
  // those is held; false after a log line.
  bool EnsureOutputImage();
  // Sets the output size, for frames recorded by someone else; a side of 0
  // stands for a minimised window.
  void SetOutputSize(int width, int height) {
    outputWidth_ = width;
    outputHeight_ = height;
  }
  // The image the scene's frame ends in, and its extent.
  gpu::RenderTarget& outputImage() { return outputImage_; }
  gpu::Extent2D outputExtent() const {
    return {static_cast<std::uint32_t>(std::max(outputWidth_, 1)), static_cast<std::uint32_t>(std::max(outputHeight_, 1))};
  }
  // The output image's format: half float for HDR or the enhanced pipeline.
  gpu::Format outputFormat() const {
    return hdrKind_ != 0 || enhanced_ ? gpu::Format::R16G16B16A16_SFLOAT : gpu::Format::R8G8B8A8_UNORM;
  }

  // The rendering device; null before Create and on DirectX 12.
  gpu::Device* device() const { return device_; }
  // The DirectX 12 device, non-null exactly when the renderer runs on it.
  gpu::d3d12::D3D12Device* d3d12Device() const { return d3d12Device_.get(); }
  vk::Context& VulkanContext() { return context_; }
  bool enhanced() const { return enhanced_; }
  // The rendering pipeline: 1 "enhanced", 0 "original".
  int pipelineMode() const { return enhanced_ ? 1 : 0; }
  // The HDR output kind: 0 SDR, 1 scRGB, 2 HDR10.
  int hdrKind() const { return hdrKind_; }
  // The frame slot in flight, 0 or 1.
  std::uint32_t frameIndex() const { return frameIndex_; }
  // Sets the frame slot, for frames recorded by someone else (tests, tools).
  void SetFrameIndex(std::uint32_t index) { frameIndex_ = index & 1u; }
  // The output is HDR (scRGB or HDR10).
  bool hdrOutput() const { return hdrKind_ != 0; }

  // Keeps the view that the output's composite samples as its noise; waits
  // for the device to be idle first when it differs from the one held.
  void SetNoiseTexture(std::uint64_t view);
  std::uint64_t noiseTexture() const { return noiseView_; }

  // Values the scene renderer reads and the post chain writes.
  float exposure = 1.0f;
  float outputBrightness = 1.0f;
  float outputBrightnessOverride = 0.0f;  // HV_OUTPUT_BRIGHTNESS, used when above 0
  std::uint8_t brightnessOff = 0;
  std::uint8_t passThrough = 0;  // set: the enhanced-HDR flag stays off
  float paperWhiteNits = 200.0f;  // 80..500
  float brightnessRatio = 1.0f;   // 1.0..3.0
  bool glassReflectionHdr = false;
  // Grain on, grain mode, grain amount, grain type and two grain parameters,
  // written by the post chain for the output composite.
  float postValues[6] = {};
  int outputWidth() const { return outputWidth_; }
  int outputHeight() const { return outputHeight_; }
  bool resizePending() const { return resizePending_; }
  std::uint64_t framesPresented() const { return framesPresented_; }

  // What the UI draw list reads each frame besides the frame slot and HDR kind.
  std::uint32_t uiTargetFormat = 37;  // VkFormat of the target the UI draws into (R8G8B8A8_UNORM)
  gpu::ImageResource outputColour;    // the output colour image the UI samples; empty: none

 private:
  bool CreateFrameObjects();
  void DestroyFrameObjects();
  bool RemakeSwapchain();

  // Draws the overlay over `image` (its view, format and size), which the
  // frame leaves in the colour-attachment layout.
  bool RecordImGui(VkImageView view, VkFormat format, VkExtent2D extent);

  vk::Context context_;
  ImGuiOverlay imgui_;  // released before the context
  std::unique_ptr<gpu::Device> ownedDevice_;
  gpu::Device* device_ = nullptr;
  int hdrKind_ = 0;
  std::uint32_t frameIndex_ = 0;
  std::uint64_t noiseView_ = 0;
  gpu::RenderTarget outputImage_;
  std::unique_ptr<gpu::CommandList> frameList_;
  gpu::CommandList* externalList_ = nullptr;
  std::unique_ptr<gpu::d3d12::D3D12Device> d3d12Device_;
  SDL_Window* window_ = nullptr;
  bool vsync_ = true;
  bool hdr_ = false;
  bool enhanced_ = false;
  int outputWidth_ = 1600;
  int outputHeight_ = 900;
  bool resizePending_ = false;
  std::uint64_t framesPresented_ = 0;
  bool frameRendered_ = false;
  std::vector<std::future<bool>> screenshotWrites_;
  // One frame in flight.
  VkCommandPool framePool_ = VK_NULL_HANDLE;
  VkCommandBuffer frameCommands_ = VK_NULL_HANDLE;
  VkSemaphore imageAcquired_ = VK_NULL_HANDLE;
  VkFence frameDone_ = VK_NULL_HANDLE;
};

}  // namespace hv
