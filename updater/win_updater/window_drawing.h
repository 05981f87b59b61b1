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

// Layout units become pixels at the display's scale (its DPI / 96),
// truncated; at scale 1 they are pixels.
int ScaledUnits(int units, double scale);
Rect Scaled(const Rect& rect, double scale);

// The controls' places in layout units (unmirrored).
inline constexpr Rect kStatusRect{20, 18, 420, 24};
inline constexpr Rect kBarRect{20, 50, 420, 15};
inline constexpr Rect kCancelRect{340, 84, 100, 30};

// A place mirrored for the right-to-left layout, in a window `width` wide
// (layout units, or pixels for a scaled place).
Rect Mirrored(const Rect& rect, int width = kWindowWidth);

// The faces the window's texts are drawn with: a text takes the first face
// that has a glyph for each of its letters, else the first face.
struct WindowFonts {
  std::vector<std::unique_ptr<FontFace>> faces;
};

// Registers the faces of the fonts folder that the window needs (Latin and
// Cyrillic, Chinese and Japanese, Arabic) and opens them at 15 layout units
// at `scale`; the faces found, none when the folder holds none of them.
WindowFonts OpenWindowFonts(const std::filesystem::path& fontsFolder, double scale = 1.0);

// An 8-bit RGB picture, rows top down.
struct WindowPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

// The client area, 460 x 130 layout units at `scale` (the fonts opened at
// the same scale). `cancelText` is the button's label; `marqueeTick` counts
// marquee steps, placing the marquee's block.
WindowPicture DrawUpdaterWindow(const UpdaterControls& controls, std::string_view cancelText, bool rightToLeft,
                                const WindowFonts& fonts, std::uint32_t marqueeTick = 0, double scale = 1.0);

}  // namespace hv::setup::win_updater
