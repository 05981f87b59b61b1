/*
 * Drives Dear ImGui frames by hand and inspects the results without a GPU. Input is simulated by
 * writing the context's navigation and key state, which a later widget call consumes, so a window
 * must have been drawn once before its widgets can be addressed. Text is recovered by matching
 * vertex UVs in the draw data against the font's glyph table.
 */
#include "support/imgui/headless_imgui.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <map>
#include <utility>

namespace hv::test {

HeadlessImGui::HeadlessImGui(float width, float height) {
  IMGUI_CHECKVERSION();
  context_ = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // no layout file
  io.LogFilename = nullptr;
  io.DisplaySize = ImVec2(width, height);
  io.DeltaTime = 1.0f / 60.0f;
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  // The pixels are not used; the call is made because it builds the atlas, without which NewFrame
  // asserts.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
}

HeadlessImGui::~HeadlessImGui() { ImGui::DestroyContext(context_); }

void HeadlessImGui::Frame(const std::function<void()>& draw) {
  ImGui::NewFrame();
  draw();
  ImGui::Render();
}

std::string HeadlessImGui::FrameText(const std::function<void()>& draw) {
  Frame(draw);
  // Each drawn glyph is a quad whose first vertex has the glyph's (U0, V0)
  // and whose third has its (U1, V1).
  const ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
  // Keyed by the top-left UV, compared exactly, since ImGui copies glyph UVs into the vertices.
  // Only the first font's printable ASCII is entered, so each codepoint fits a char.
  std::map<std::pair<float, float>, const ImFontGlyph*> glyphs;
  for (const ImFontGlyph& g : font->Glyphs) {
    if (g.Visible && g.Codepoint > 0x20 && g.Codepoint < 0x7f) glyphs[{g.U0, g.V0}] = &g;
  }
  std::string text;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; data != nullptr && l < data->CmdListsCount; ++l) {
    const ImVector<ImDrawVert>& v = data->CmdLists[l]->VtxBuffer;
    for (int i = 0; i + 3 < v.Size;) {
      const auto found = glyphs.find({v[i].uv.x, v[i].uv.y});
      if (found != glyphs.end() && v[i + 2].uv.x == found->second->U1 && v[i + 2].uv.y == found->second->V1) {
        text += static_cast<char>(found->second->Codepoint);
        i += 4;
      } else {
        // Lines, frames and fills share the vertex buffer and need not use four vertices each, so
        // after a miss the search moves on by one vertex, not by a quad.
        ++i;
      }
    }
  }
  return text;
}

std::string Squeezed(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != ' ' && c != '\n' && c != '\t') out += c;
  }
  return out;
}

bool HeadlessImGui::Activate(const char* window, const char* label) {
  ImGuiWindow* w = ImGui::FindWindowByName(window);
  if (w == nullptr) return false;
  // The hash is seeded with the window's own ID, so it matches only widgets submitted outside any
  // PushID or tree scope.
  ImGui::ActivateItem(ImHashStr(label, 0, w->ID));
  return true;
}

bool HeadlessImGui::TypeInto(const char* window, const char* label, const std::string& text,
                             const std::function<void()>& draw) {
  ImGuiWindow* w = ImGui::FindWindowByName(window);
  if (w == nullptr) return false;
  ImGuiContext& g = *GImGui;
  // The keyboard's text-input request reaches the widget after NewFrame has
  // run navigation, as a Ctrl+click's would.
  ImGui::NewFrame();
  g.NavActivateInputId = ImHashStr(label, 0, w->ID);
  draw();
  ImGui::Render();
  ImGuiIO& io = ImGui::GetIO();
  // Queued only after the opening frame, because ImGui empties the character queue at the end of
  // each frame.
  io.AddInputCharactersUTF8(text.c_str());
  Frame(draw);
  // Enter ends the input; any free key slot stands for it.
  constexpr int kEnter = 13;
  // Without a platform backend the key map holds -1, which cannot index KeysDown.
  if (io.KeyMap[ImGuiKey_Enter] < 0) io.KeyMap[ImGuiKey_Enter] = kEnter;
  io.KeysDown[io.KeyMap[ImGuiKey_Enter]] = true;
  Frame(draw);
  // The release needs a frame of its own, so that a later Enter counts as a new press.
  io.KeysDown[io.KeyMap[ImGuiKey_Enter]] = false;
  Frame(draw);
  return true;
}

bool HeadlessImGui::WindowShown(const char* window) const {
  const ImGuiWindow* w = ImGui::FindWindowByName(window);
  // ImGui keeps a window's record after the window stops being drawn, so finding it by name is not
  // enough.
  return w != nullptr && w->Active;
}

}  // namespace hv::test
