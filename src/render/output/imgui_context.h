// The renderer's Dear ImGui context and the window's platform backend, the
// part both graphics backends share: the version check, the context (made
// and owned, or taken from a tool or test that made one current), the layout
// file, the dark style, keyboard navigation, and SDL2's platform backend
// started for the graphics API that draws (Vulkan or DirectX 12). What draws
// the laid-out frame is the graphics side's: ImGuiOverlay on Vulkan, the
// DirectX 12 device's renderer on DirectX 12.
//
// The platform backend sits behind a small table of functions, SDL2's by
// default, so that a run whose window is no SDL window (the tests') can put
// a recording one in its place.
//
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

struct ImGuiContext;
struct ImDrawData;
struct SDL_Window;
union SDL_Event;

namespace hv {

// The graphics API the platform backend is started for.
enum class ImGuiGraphicsApi : std::uint8_t { Vulkan, D3d12 };

// The window's platform backend: start for a window and API, shut down, the
// per-frame part (display size, mouse, keys, gamepads) and event intake.
struct ImGuiPlatformBackend {
  std::function<bool(SDL_Window*, ImGuiGraphicsApi)> init;
  std::function<void()> shutdown;
  std::function<void()> newFrame;
  std::function<bool(const SDL_Event&)> processEvent;
};

// SDL2's platform backend of Dear ImGui.
ImGuiPlatformBackend SdlImGuiPlatformBackend();

class ImGuiContextHost {
 public:
  ImGuiContextHost();
  ~ImGuiContextHost();
  ImGuiContextHost(const ImGuiContextHost&) = delete;
  ImGuiContextHost& operator=(const ImGuiContextHost&) = delete;

  // Makes (or takes) the context and starts the platform backend for `api`
  // when `window` is given. False, after an error line, when the platform
  // backend did not start; the context made is destroyed again.
  bool Start(SDL_Window* window, ImGuiGraphicsApi api);
  // Shuts the platform backend down, then destroys the context when it is
  // the host's own. Safe to call again.
  void Stop();
  bool ready() const { return context_ != nullptr; }
  ImGuiContext* context() const { return context_; }
  bool ownsContext() const { return ownsContext_; }
  // Makes the host's context current; false when not started.
  bool MakeCurrent() const;

  // The platform backend's part of a new frame; nothing without a window.
  void PlatformNewFrame();
  // Hands one event to the platform backend; false without a window or
  // when the backend took no interest.
  bool ProcessEvent(const SDL_Event& event);
  // Replaces the platform backend; for set-up, before Start.
  void SetPlatformBackend(ImGuiPlatformBackend backend) { platform_ = std::move(backend); }

  // Whether the platform backend may open and read gamepads.
  void SetGamepads(bool on) { gamepads_ = on; }
  bool gamepads() const { return gamepads_; }

  // The layout file: the name is kept here and, when started with a context
  // of the host's own, Dear ImGui's IniFilename points at it. Empty: none.
  void SetLayoutFile(const std::filesystem::path& path);
  const std::string& layoutFile() const { return layoutFile_; }

  // Whether the last laid-out frame has anything to draw.
  bool HasDrawData() const;
  // The last laid-out frame (ImGui::Render's draw data) when it has anything
  // to draw; else null.
  ImDrawData* DrawData() const;

 private:
  ImGuiPlatformBackend platform_;
  ImGuiContext* context_ = nullptr;
  bool ownsContext_ = false;
  bool platformStarted_ = false;
  bool gamepads_ = true;
  std::string layoutFile_ = "hv_imgui.ini";
};

}  // namespace hv
