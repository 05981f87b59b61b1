// Fuzz target: shaped lines of outside texts (translations, subtitles) in
// Unicode fonts of the program's fonts folder: malformed UTF-8, mixed
// directions, icons, CJK punctuation and long lines, with wrapping,
// alignment and fitting. The first byte picks the face, the wrap width, the
// letter spacing and whether U+E000 is an icon. Without the three faces in
// the fonts folder there is nothing to shape: the run ends at the first input
// with a line naming the missing face and exit status 1.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "ui/text/text_layout.h"
#include "ui/unicode/unicode_font.h"

namespace {

struct Fonts {
  std::array<hv::ui::BitmapFont, 3> fonts;
  std::array<bool, 3> loaded{};
};

const Fonts& TheFonts() {
  static const Fonts fonts = [] {
    Fonts f;
    std::string ascii;
    for (char c = 32; c < 127; ++c) ascii += c;
    // 中文，「」。
    const std::string cjk = ascii + "\xE4\xB8\xAD\xE6\x96\x87\xEF\xBC\x8C\xE3\x80\x8C\xE3\x80\x8D\xE3\x80\x82";
    f.loaded[0] = f.fonts[0].LoadUnicode("Noto Sans", ascii, false);
    f.loaded[1] = f.fonts[1].LoadUnicode("Noto Naskh Arabic", ascii, true);
    f.loaded[2] = f.fonts[2].LoadUnicode("Noto Sans SC", cjk, false);
    static constexpr const char* kFaces[] = {"Noto Sans", "Noto Naskh Arabic", "Noto Sans SC"};
    for (std::size_t i = 0; i < f.loaded.size(); ++i) {
      if (!f.loaded[i]) {
        hv::fuzz::FixtureMissing("shaped_text_fuzz",
                                 std::string("the face \"") + kFaces[i] + "\" of the fonts folder beside the program");
      }
    }
    return f;
  }();
  return fonts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Wrapping costs the square of a line's length over the wrap width: a few
  // kilobytes already cover every path.
  const Fonts& fonts = TheFonts();
  if (size == 0 || size > 4096) return 0;
  const std::size_t which = data[0] % 3;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  hv::ui::TextStyle style;
  style.font = &fonts.fonts[which];
  style.sizeX = style.sizeY = 20.0f;
  style.letterSpacing = static_cast<float>((data[0] >> 2) % 4) - 1.0f;
  style.iconWidth = (data[0] & 0x80) ? 12.0f : 0.0f;
  style.iconWidths = {5.0f, 40.0f};
  const float wrap = static_cast<float>((data[0] >> 4) & 0x7) * 60.0f;
  hv::ui::TextLayout layout = hv::ui::LayoutText(text, style, wrap);
  if (layout.lines.empty()) __builtin_trap();
  layout.Align({0, 0}, {1280, 720}, data[0] % 3, (data[0] / 3) % 3, (data[0] / 9) % 3, true);
  const hv::ui::TextLayout fitted = hv::ui::LayoutTextToFit(text.substr(0, 256), style, {10, 10}, {300, 80}, true);
  volatile std::size_t keep = layout.lines.size() + fitted.lines.size();
  (void)keep;
  return 0;
}
