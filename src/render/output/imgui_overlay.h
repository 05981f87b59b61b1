// The renderer's Dear ImGui: the context the renderer owns and the window's
// SDL2 platform backend (both in ImGuiContextHost, imgui_context.h, which
// the DirectX 12 output uses on its own), and the Vulkan backend that draws
// the laid-out overlay (ImGui::Render's draw data) over the image a frame
// ends in.
//
// Dear ImGui 1.86's Vulkan backend draws inside a render pass it was made
// for. The pass here has one colour attachment that is loaded and left in the
// colour-attachment layout, so the overlay lands on top of what the frame
// already holds and the image's layout does not change. The backend's
// pipeline fits one format: drawing onto an image of another format makes
// the backend again for that format (after waiting for the device).
//
// The context: Start makes one and owns it, unless a context is already
// current (a tool's or a test's), which it then draws from but leaves alone
// at Stop. The layout file name must outlive the context, which writes it
// when it is destroyed: the overlay keeps it.
//
// Gamepads: while the controllers start on their own thread the overlay
// opens none (SDL2's backend would open pad 0 itself whenever gamepad
// navigation is on); SetGamepads(true) lets it use them.
//
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <volk.h>

#include "render/output/imgui_context.h"

namespace hv::vk {
class Context;
}

namespace hv {

class ImGuiOverlay {
 public:
  ImGuiOverlay() = default;
  ~ImGuiOverlay();
  ImGuiOverlay(const ImGuiOverlay&) = delete;
  ImGuiOverlay& operator=(const ImGuiOverlay&) = delete;

  // Makes (or takes, see above) the context, starts the SDL2 backend when
  // `window` is given, and the Vulkan backend for images of `format` on
  // `context`'s device. `minImageCount` and `imageCount` are the
  // swapchain's (2 and 2 without one). False, after an error line, when a
  // backend did not start; everything made is released again.
  bool Start(vk::Context& context, SDL_Window* window, VkFormat format, std::uint32_t minImageCount,
             std::uint32_t imageCount);
  // Waits for the device, shuts both backends down and destroys the context
  // when it is the overlay's own. Safe to call again.
  void Stop();
  bool ready() const { return host_.ready(); }
  // The context Start made or took; null when not started.
  ImGuiContext* context() const { return host_.context(); }
  bool ownsContext() const { return host_.ownsContext(); }
  // The context and platform part. The DirectX 12 output starts it alone
  // (the Vulkan backend then stays off and Record draws nothing).
  ImGuiContextHost& host() { return host_; }
  const ImGuiContextHost& host() const { return host_; }

  // A swapchain made again with minimum image count `count` (at least 2 is
  // used): the Vulkan backend, when running, takes it and makes its buffers
  // again at their next use; a backend made later for a new format starts
  // with it. Waits for the device when the count changes.
  void SetMinImageCount(std::uint32_t count);

  // The Vulkan backend's part of a new overlay frame.
  void NewFrame();
  // The SDL2 backend's part (display size, mouse, keys, gamepads); nothing
  // without a window.
  void PlatformNewFrame() { host_.PlatformNewFrame(); }
  // Hands one SDL event to the SDL2 backend; false without a window or when
  // the backend took no interest.
  bool ProcessEvent(const SDL_Event& event) { return host_.ProcessEvent(event); }

  // Whether the SDL2 backend may open and read gamepads. Off while the
  // controllers are still starting.
  void SetGamepads(bool on) { host_.SetGamepads(on); }
  bool gamepads() const { return host_.gamepads(); }

  // The layout file: the name is kept here and, when started, Dear ImGui's
  // IniFilename points at it. An empty path means no layout file.
  void SetLayoutFile(const std::filesystem::path& path) { host_.SetLayoutFile(path); }
  const std::string& layoutFile() const { return host_.layoutFile(); }

  // Whether the last laid-out frame has anything to draw.
  bool HasDrawData() const { return host_.HasDrawData(); }
  // Records the last laid-out frame (ImGui::Render's draw data) over `view`,
  // an image of `format` and `extent` in the colour-attachment layout, into
  // `commands` of frame slot `slot` (0 or 1). The slot's previous frame
  // must have finished on the GPU (its framebuffer is destroyed now).
  // Nothing when not started or when the frame drew nothing. False, after
  // an error line, when the backend could not be made again for a new
  // format or a framebuffer failed.
  bool Record(VkCommandBuffer commands, VkImageView view, VkFormat format, VkExtent2D extent, std::uint32_t slot);
  // The format the Vulkan backend's pipeline is made for.
  VkFormat format() const { return format_; }

 private:
  bool StartVulkan(VkFormat format);
  void StopVulkan();

  ImGuiContextHost host_;
  vk::Context* vulkan_ = nullptr;
  SDL_Window* window_ = nullptr;
  bool vulkanBackend_ = false;
  std::uint32_t minImageCount_ = 2;
  std::uint32_t imageCount_ = 2;
  VkFormat format_ = VK_FORMAT_UNDEFINED;
  VkDescriptorPool pool_ = VK_NULL_HANDLE;
  VkRenderPass renderPass_ = VK_NULL_HANDLE;
  VkFramebuffer framebuffers_[2] = {VK_NULL_HANDLE, VK_NULL_HANDLE};  // of each slot's last frame
};

}  // namespace hv
