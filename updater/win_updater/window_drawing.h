// Drawing of the updater window's client area from its controls record: the
// status label, the progress bar and the Cancel button at their places of
// the 460 x 130 layout, white background. In the right-to-left language the
// layout is mirrored and the texts run right to left. The drawing only reads
// the record, so a picture of the window needs no display.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/fonts/font_faces.h"
#include "updater/win_updater/progress_window.h"

namespace hv::setup::win_updater {

inline constexpr int kWindowWidth = 460;
inline constexpr int kWindowHeight = 130;

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The controls' places in layout units (unmirrored).
inline constexpr Rect kStatusRect{20, 18, 420, 24};
inline constexpr Rect kBarRect{20, 50, 420, 15};
inline constexpr Rect kCancelRect{340, 84, 100, 30};

// A place mirrored for the right-to-left layout.
Rect Mirrored(const Rect& rect);

// The faces the window's texts are drawn with: a text takes the first face
// that has a glyph for each of its letters, else the first face.
struct WindowFonts {
  std::vector<std::unique_ptr<FontFace>> faces;
};

// Registers the faces of the fonts folder that the window needs (Latin and
// Cyrillic, Chinese and Japanese, Arabic) and opens them at 15 pixels; the
// faces found, none when the folder holds none of them.
WindowFonts OpenWindowFonts(const std::filesystem::path& fontsFolder);

// An 8-bit RGB picture, rows top down.
struct WindowPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

// The client area. `cancelText` is the button's label; `marqueeTick` counts
// marquee steps, placing the marquee's block.
WindowPicture DrawUpdaterWindow(const UpdaterControls& controls, std::string_view cancelText, bool rightToLeft,
                                const WindowFonts& fonts, std::uint32_t marqueeTick = 0);

}  // namespace hv::setup::win_updater
