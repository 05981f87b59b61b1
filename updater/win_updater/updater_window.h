// The update window on the display: a fixed 460 x 130 window (layout units
// at the display's scale, its DPI / 96, 1 when unknown) titled with the
// updater's title in the State's language, showing its controls as the
// drawing paints them (mirrored for the right-to-left language). What the
// display reports becomes the window procedure's messages: Esc the Cancel
// button's command, the close box the close request.
// The window's thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/sdl_picture_window.h"
#include "updater/win_updater/progress_window.h"
#include "updater/win_updater/window_drawing.h"

namespace hv::setup::win_updater {

class UpdaterWindow {
 public:
  // Opens the window for `language` with the faces of the fonts folder at
  // `scale` (none: the display's); false with the reason (no display, or
  // SDL's error).
  bool Open(int language, const std::filesystem::path& fontsFolder, std::string& error,
            std::optional<double> scale = std::nullopt);
  void Close() { window_.Close(); }
  bool IsOpen() const { return window_.IsOpen(); }

  // The title the window was opened with.
  const std::string& Title() const { return title_; }
  // The scale it was opened at.
  double Scale() const { return scale_; }

  // Paints the controls into the window (nothing once they are destroyed or
  // hidden). False when the window could not show the picture.
  bool Show(const UpdaterControls& controls);

  // Takes the display's waiting events (waiting up to `waitMs` for the
  // first): Esc and the close box go to WindowProc with the current State.
  // Returns how many messages were handed on.
  int PumpEvents(UpdaterControls& controls, int waitMs = 0);

  // The marquee's step, advanced by the window run's timer.
  void StepMarquee() { ++marqueeTick_; }

  SDL_Window* Window() const { return window_.Window(); }

 private:
  sdl::PictureWindow window_;
  WindowFonts fonts_;
  std::string title_;
  std::string cancelText_;
  bool rightToLeft_ = false;
  double scale_ = 1.0;
  std::uint32_t marqueeTick_ = 0;
};

}  // namespace hv::setup::win_updater
