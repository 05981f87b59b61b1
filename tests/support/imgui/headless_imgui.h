// A Dear ImGui context without a renderer or platform backend, for tests of
// panels: the display size is set and the font atlas built, so frames run
// (NewFrame, the panel, Render) and produce draw data nobody draws.
// Widgets are clicked the way keyboard and gamepad navigation activate
// them: by their ID, processed in the next frame.
//
// One per test; it is the current context while it lives.
#pragma once

#include <functional>
#include <string>

struct ImGuiContext;

namespace hv::test {

// `text` without its white space.
std::string Squeezed(const std::string& text);

class HeadlessImGui {
 public:
  explicit HeadlessImGui(float width = 1280.0f, float height = 720.0f);
  ~HeadlessImGui();
  HeadlessImGui(const HeadlessImGui&) = delete;
  HeadlessImGui& operator=(const HeadlessImGui&) = delete;

  // One frame: NewFrame, `draw`, Render.
  void Frame(const std::function<void()>& draw);
  // One frame like Frame, returning the characters it drew, read back from
  // the draw data's glyph quads in drawing order, without white space (so
  // compare with Squeezed). A window's first frame draws nothing when it
  // fits its size to its content: run a frame before.
  std::string FrameText(const std::function<void()>& draw);
  // Activates the widget `label` of the window `window` (a window that has
  // been drawn) in the next frame, as a click would. False when there is no
  // such window.
  bool Activate(const char* window, const char* label);
  // Types `text` into the slider `label` of the window `window` (a window
  // that has been drawn) as Ctrl+click and the keyboard would: one frame of
  // `draw` opens the slider's text input, the next types the text, the one
  // after presses Enter. False when there is no such window.
  bool TypeInto(const char* window, const char* label, const std::string& text, const std::function<void()>& draw);
  // The window of that name exists and was drawn in the last frame.
  bool WindowShown(const char* window) const;

 private:
  ImGuiContext* context_ = nullptr;
};

}  // namespace hv::test
