// The SDL2 platform backend of the renderer's Dear ImGui on SDL's dummy video
// driver: text input (and with it an input method) is on only in the frames
// after a text field took the keyboard, and off again once it let go.
#include "render/output/imgui_context.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "platform/sdl.h"
#include "support/imgui/headless_imgui.h"

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace hv {
namespace {

// SDL's video keeps a D-Bus read buffer it never frees; not ours to report.
bool InitVideo() {
#ifdef __SANITIZE_ADDRESS__
  __lsan_disable();
#endif
  const bool ok = sdl::Init(sdl::kInitVideo);
#ifdef __SANITIZE_ADDRESS__
  __lsan_enable();
#endif
  return ok;
}

TEST(ImGuiContextHost, TextInputIsOnOnlyWhileATextFieldHasTheKeyboard) {
  // Over SDL_VIDEODRIVER of the environment, whatever it names.
  ASSERT_TRUE(SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE));
  ASSERT_TRUE(InitVideo()) << sdl::GetError();
  SDL_Window* window = sdl::CreateWindow("hv text input test", 320, 200, 0);
  ASSERT_NE(window, nullptr) << sdl::GetError();
  {
    test::HeadlessImGui imgui(320.0f, 200.0f);
    ImGuiContextHost host;
    host.SetGamepads(false);
    ASSERT_TRUE(host.Start(window, ImGuiGraphicsApi::Vulkan));

    char text[16] = "";
    bool field = true;
    bool typeInto = false;
    const auto frame = [&] {
      host.PlatformNewFrame();
      const bool on = SDL_IsTextInputActive() == SDL_TRUE;
      ImGui::NewFrame();
      ImGui::Begin("Probe");
      // The keyboard's request to type into the field, as a Ctrl+click's.
      if (typeInto) GImGui->NavActivateInputId = ImGui::GetID("name");
      typeInto = false;
      if (field) ImGui::InputText("name", text, sizeof text);
      ImGui::End();
      ImGui::Render();
      return on;
    };
    EXPECT_FALSE(frame());
    EXPECT_FALSE(frame());
    // Dear ImGui tells a frame's field at the next frame's start: text input
    // follows in the frame after that.
    typeInto = true;
    EXPECT_FALSE(frame());
    EXPECT_FALSE(frame());
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    EXPECT_TRUE(frame());
    EXPECT_TRUE(frame());
    field = false;
    EXPECT_TRUE(frame());
    EXPECT_TRUE(frame());
    ASSERT_FALSE(ImGui::GetIO().WantTextInput);
    EXPECT_FALSE(frame());
    // The backend shut down with a field typed into leaves text input off.
    field = typeInto = true;
    for (int i = 0; i < 3; ++i) frame();
    ASSERT_TRUE(frame());
    host.Stop();
    EXPECT_FALSE(SDL_IsTextInputActive());
  }
  sdl::DestroyWindow(window);
  sdl::Quit();
}

}  // namespace
}  // namespace hv
