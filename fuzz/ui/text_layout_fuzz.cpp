// Fuzz target: text layout of arbitrary bytes (malformed UTF-8, line feeds,
// icons, long words) with wrapping, alignment and fitting; the first byte
// picks the wrap width.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ui/text/text_layout.h"

namespace {

// Builds one ASCII font on the first run and lays out the bytes after the first with it: once at a
// chosen wrap width and then aligned, and once shortened and fitted into a box. The first byte
// also picks letter spacing, icon width and alignment.
hv::ui::BitmapFont MakeFont() {
  hv::ui::BitmapFont font;
  font.em = 10;
  font.padding = 1;
  for (std::uint32_t code = 0x20; code < 0x80; ++code) {
    hv::ui::BitmapGlyph g;
    g.code = code;
    g.width = static_cast<std::uint16_t>(code % 9);
    g.height = 8;
    // Remainders bring in zero sizes: code 36 has width 0 but advance 10, code 39 has width 3 but
    // advance 0.
    g.advance = static_cast<std::uint16_t>(code % 13);
    g.bearingX = static_cast<std::int16_t>(code % 3);
    g.bearingY = static_cast<std::int16_t>(static_cast<int>(code % 5) - 2);
    font.glyphs.push_back(g);
  }
  return font;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const hv::ui::BitmapFont font = MakeFont();
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  hv::ui::TextStyle style;
  style.font = &font;
  style.sizeX = style.sizeY = 20.0f;
  style.letterSpacing = static_cast<float>(data[0] % 4) - 1.0f;
  style.iconWidth = (data[0] & 0x80) ? 12.0f : 0.0f;
  style.iconWidths = {5.0f};
  // Byte 0x85 (133) gives spacing 0, icon width 12, wrap width 5 * 4 = 20 and alignment values 1,
  // 2, 2.
  hv::ui::TextLayout layout = hv::ui::LayoutText(text, style, static_cast<float>(data[0] & 0x3F) * 4.0f);
  if (layout.lines.empty()) __builtin_trap();
  layout.Align({0, 0}, {1280, 720}, data[0] % 3, (data[0] / 3) % 3, (data[0] / 9) % 3, true);
  const hv::ui::TextLayout fitted = hv::ui::LayoutTextToFit(text.substr(0, 512), style, {10, 10}, {200, 60}, false);
  volatile std::size_t keep = layout.lines.size() + fitted.lines.size();
  (void)keep;
  return 0;
}
