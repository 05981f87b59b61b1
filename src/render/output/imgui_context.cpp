/*
 * Keeps one Dear ImGui context and the window backend that feeds it. Start sets up the context
 * before the backend, events and PlatformNewFrame feed input each frame, and DrawData hands out
 * the laid-out result. Stop undoes this in reverse order. ImGui works on one global current
 * context, so most methods select context_ before touching it.
 */
#include "render/output/imgui_context.h"

#include <imgui.h>
#include <imgui_impl_sdl.h>

#include "core/log.h"
#include "platform/sdl_keyboard.h"

namespace hv {

ImGuiPlatformBackend SdlImGuiPlatformBackend() {
  ImGuiPlatformBackend backend;
  backend.init = [](SDL_Window* window, ImGuiGraphicsApi api) {
    return api == ImGuiGraphicsApi::D3d12 ? ImGui_ImplSDL2_InitForD3D(window) : ImGui_ImplSDL2_InitForVulkan(window);
  };
  backend.shutdown = [] {
    sdl::SetTextInput(false);
    ImGui_ImplSDL2_Shutdown();
  };
  // Text input is on only while a text field has the keyboard: an input
  // method on would take the game's letter keys.
  backend.newFrame = [] {
    // WantTextInput still holds the previous frame's answer here, so the switch trails a focus
    // change slightly.
    sdl::SetTextInput(ImGui::GetIO().WantTextInput);
    ImGui_ImplSDL2_NewFrame();
  };
  backend.processEvent = [](const SDL_Event& event) { return ImGui_ImplSDL2_ProcessEvent(&event); };
  return backend;
}

ImGuiContextHost::ImGuiContextHost() : platform_(SdlImGuiPlatformBackend()) {}

ImGuiContextHost::~ImGuiContextHost() { Stop(); }

// A context that is already current is borrowed: its layout file, style and navigation flags stay
// as they are, and Stop leaves it alive.
bool ImGuiContextHost::Start(SDL_Window* window, ImGuiGraphicsApi api) {
  Stop();
  IMGUI_CHECKVERSION();
  context_ = ImGui::GetCurrentContext();
  ownsContext_ = context_ == nullptr;
  if (ownsContext_) {
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = layoutFile_.empty() ? nullptr : layoutFile_.c_str();
    io.LogFilename = nullptr;
    ImGui::StyleColorsDark();
  }
  if (window != nullptr) {
    if (!platform_.init || !platform_.init(window, api)) {
      LogError("imgui: the SDL2 platform backend did not start");
      // platformStarted_ is still false, so this skips the backend's shutdown and only lets go of
      // the context.
      Stop();
      return false;
    }
    platformStarted_ = true;
    // The keys navigate the overlay; the platform backend maps them.
    if (ownsContext_) ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  }
  return true;
}

void ImGuiContextHost::Stop() {
  if (context_ == nullptr) return;
  ImGui::SetCurrentContext(context_);
  // The backend keeps its data in the context, so it must shut down before the context is
  // destroyed.
  if (platformStarted_ && platform_.shutdown) platform_.shutdown();
  platformStarted_ = false;
  if (ownsContext_) ImGui::DestroyContext(context_);
  context_ = nullptr;
  ownsContext_ = false;
}

bool ImGuiContextHost::MakeCurrent() const {
  if (context_ == nullptr) return false;
  ImGui::SetCurrentContext(context_);
  return true;
}

void ImGuiContextHost::PlatformNewFrame() {
  if (!platformStarted_ || !platform_.newFrame) return;
  ImGui::SetCurrentContext(context_);
  // Without gamepads the backend is not let near them: SDL2's opens pad 0
  // on its own whenever gamepad navigation is on.
  ImGuiIO& io = ImGui::GetIO();
  const ImGuiConfigFlags flags = io.ConfigFlags;
  if (!gamepads_) io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
  platform_.newFrame();
  // Restores every flag, so a ConfigFlags change made inside newFrame is lost too.
  io.ConfigFlags = flags;
}

bool ImGuiContextHost::ProcessEvent(const SDL_Event& event) {
  return platformStarted_ && platform_.processEvent && platform_.processEvent(event);
}

void ImGuiContextHost::SetLayoutFile(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  layoutFile_.assign(text.begin(), text.end());
  if (context_ != nullptr && ownsContext_) {
    ImGui::SetCurrentContext(context_);
    // ImGui stores only the pointer, and the assign above may have moved the buffer, so it is set
    // again.
    ImGui::GetIO().IniFilename = layoutFile_.empty() ? nullptr : layoutFile_.c_str();
  }
}

bool ImGuiContextHost::HasDrawData() const { return DrawData() != nullptr; }

// Null before the first rendered frame, and also when there are no vertices or either display side
// is 0, as with 1280 x 0.
ImDrawData* ImGuiContextHost::DrawData() const {
  if (context_ == nullptr) return nullptr;
  ImGui::SetCurrentContext(context_);
  ImDrawData* data = ImGui::GetDrawData();
  const bool drawn =
      data != nullptr && data->TotalVtxCount > 0 && data->DisplaySize.x > 0.0f && data->DisplaySize.y > 0.0f;
  return drawn ? data : nullptr;
}

}  // namespace hv
