/*
 * Shows the updater's controls record in a display window and turns display events into messages
 * for WindowProc. Open settles the texts, direction, scale and fonts that later Show calls draw
 * with, so it comes first. PumpEvents and Show share one controls record: WindowProc acts on it,
 * and the next Show paints it.
 */
#include "updater/win_updater/updater_window.h"

#include "updater/win_updater/updater_text.h"

namespace hv::setup::win_updater {

bool UpdaterWindow::Open(int language, const std::filesystem::path& fontsFolder, std::string& error,
                         std::optional<double> scale) {
  title_ = LookupUpdaterText(language, UpdaterText::Title, "");
  cancelText_ = LookupUpdaterText(language, UpdaterText::Cancel, "");
  rightToLeft_ = language == kArabicLanguage;
  marqueeTick_ = 0;
  // A caller that passes a scale skips StartVideo here and goes straight to window_.Open.
  if (!scale) {
    // The display's scale is known once the video runs.
    if (!window_.StartVideo(error)) return false;
    scale = sdl::PictureWindow::DisplayScale();
  }
  scale_ = *scale;
  fonts_ = OpenWindowFonts(fontsFolder, scale_);
  return window_.Open(title_, ScaledUnits(kWindowWidth, scale_), ScaledUnits(kWindowHeight, scale_), error);
}

bool UpdaterWindow::Show(const UpdaterControls& controls) {
  if (!window_.IsOpen() || controls.destroyed || !controls.shown) return false;
  const WindowPicture picture = DrawUpdaterWindow(controls, cancelText_, rightToLeft_, fonts_, marqueeTick_, scale_);
  return window_.Present(picture.rgb, picture.width, picture.height);
}

int UpdaterWindow::PumpEvents(UpdaterControls& controls, int waitMs) {
  int handed = 0;
  // The wait applies to the first event; after it the loop drains what is queued until None comes
  // back.
  for (sdl::PictureWindowEvent event = window_.NextEvent(waitMs); event != sdl::PictureWindowEvent::None;
       event = window_.NextEvent()) {
    WindowMessage message;
    if (event == sdl::PictureWindowEvent::EscapePressed) {
      message.message = kCommandMessage;
      message.wParam = kCancelId;
    } else if (event == sdl::PictureWindowEvent::CloseRequested || event == sdl::PictureWindowEvent::Quit) {
      message.message = kCloseMessage;
    } else {
      // An event without a message is not counted, so a result of 0 does not mean the whole wait
      // has passed.
      continue;
    }
    WindowProc(controls, message);
    ++handed;
  }
  return handed;
}

}  // namespace hv::setup::win_updater
