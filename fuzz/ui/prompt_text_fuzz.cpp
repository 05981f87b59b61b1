// Fuzz target: texts with prompt markup from outside (mods' and language
// tables' texts): expansion for both devices, markup detection, and
// DrawText's layout and icon draws over a small font and a glyph source of
// our own. The first byte picks the prompt family, fitting and alignment.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/text/ffnt.h"
#include "ui/canvas/ui_canvas.h"
#include "ui/draw/ui_draw_list.h"
#include "ui/prompt_text/prompt_text.h"

namespace {

hv::ui::BitmapFont MakeFont() {
  hv::ui::BitmapFont font;
  font.em = 10;
  font.padding = 1;
  for (std::uint32_t code = 0x20; code < 0x80; ++code) {
    hv::ui::BitmapGlyph g;
    g.code = code;
    g.width = static_cast<std::uint16_t>(code % 7);
    g.height = 7;
    g.advance = static_cast<std::uint16_t>(code % 9);
    g.bearingY = 1;
    font.glyphs.push_back(g);
  }
  font.atlasWidth = font.atlasHeight = 64;
  font.atlasTexture = 1;
  return font;
}

// Glyphs whose measures follow the button id, some without a texture.
class Glyphs : public hv::ui::PromptGlyphSource {
 public:
  hv::game::PromptGlyph PromptGlyphFor(hv::PromptBinding binding, const hv::PromptFamily& style) override {
    hv::game::PromptGlyph g;
    if (binding.button % 5 == 4) return g;
    g.texture = "face";
    g.glowTexture = binding.button % 2 != 0 ? "glow" : "";
    g.width = 0.1f * static_cast<float>(binding.button % 8);
    g.height = 0.07f * static_cast<float>((binding.button + style.family) % 7);
    g.aspect = 0.5f + 0.25f * static_cast<float>(binding.button % 4);
    return g;
  }
  std::uint32_t PromptImage(std::string_view texture) override { return texture == "face" ? 2u : 0u; }
};

std::size_t Icons(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t at = text.find("\xEE\x80\x80"); at != std::string_view::npos; at = text.find("\xEE\x80\x80", at + 3)) {
    ++n;
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const hv::ui::BitmapFont font = MakeFont();
  static hv::ui::UiDrawList list;
  if (size == 0) return 0;
  const std::uint8_t control = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  for (bool keyboard : {true, false}) {
    const hv::ui::PromptText expanded = hv::ui::ExpandPromptTokens(text, keyboard);
    // Every binding has its own inline icon in the text.
    if (expanded.bindings.size() > Icons(expanded.text)) __builtin_trap();
    if (text.find('{') == std::string_view::npos && expanded.text != text) __builtin_trap();
  }
  const bool markup = hv::ui::HasPromptMarkup(text);
  if (markup && text.find('}') == std::string_view::npos) __builtin_trap();

  const hv::PromptFamily style{static_cast<std::uint8_t>(control % 6), {}};
  hv::ui::UiCanvas canvas;
  canvas.size = {1280.0f, 720.0f};
  canvas.scale = 1.0f;
  list.BeginFrame({1280, 720});
  Glyphs glyphs;
  hv::ui::DrawText(list, canvas, glyphs, &font, text.substr(0, 2048), style, 8.0f + static_cast<float>(control % 32),
                   {20.0f, 20.0f}, {20.0f + 40.0f * static_cast<float>((control >> 3) % 8 + 1), 200.0f},
                   (control >> 1) % 3, (control >> 2) % 3, {1.0f, 1.0f, 1.0f, 1.0f}, (control & 0x80) != 0, 2.0f);
  return 0;
}
