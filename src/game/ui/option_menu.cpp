/*
 * Moves the option menu between closed, opening, open and closing. Open leaves the closed state,
 * the next Update makes the menu open, and a close reached in Update runs through closing to
 * closed in that same call. Back leaves the PC page first and closes the menu from the original
 * page. The source hears of both the opening and the end of the close.
 */
#include "game/ui/option_menu.h"

#include <algorithm>

#include "core/log.h"
#include "game/session/game.h"
#include "ui/pc_settings_source/pc_settings_source.h"

namespace hv::game {

void OptionMenu::Open(Game& game, bool firstBootIn, bool pcPageIn) {
  if (state != kClosed) return;
  const GameOptions& options = game.options;
  // Off is 4 and a language is 5 plus its number: language 3 gives 8, and the clamp keeps the
  // result within 5 to 18.
  selector = options.subtitles ? 5 + std::clamp(options.language, 0, 13) : 4;
  brightness = std::clamp(options.brightness, 0, 10);
  if (source != nullptr) source->OnMenuOpened();
  quit = false;
  firstBoot = firstBootIn;
  pcPage = pcPageIn && source != nullptr;
  state = kOpening;
  openProgress = {1.0f, 0.0f};
  LogInfo("ui: option menu opened ({}{}), selector {}, brightness {}", firstBoot ? "first boot" : "pause",
          pcPage ? ", PC settings" : "", selector, brightness);
}

void OptionMenu::OpenPcPage(Game&) {
  if (state != kOpen || pcPage || source == nullptr) return;
  pcPage = true;
  LogInfo("ui: option menu page {}", "PC settings");
}

int OptionMenu::Close() {
  if (state != kOpening && state != kOpen) return 1;
  state = kClosing;
  return 0;
}

void OptionMenu::Update(Game& game, const UiInput& input, float) {
  if (state == kClosed) return;
  if (state == kOpening) state = kOpen;
  if (state == kOpen) {
    if (input.flags[ui_flag::kClose] != 0) {
      Close();
    } else if (input.flags[ui_flag::kBack] != 0) {
      if (pcPage) {
        pcPage = false;
        LogInfo("ui: option menu page {}", "original");
      } else {
        Close();
      }
    } else if (input.flags[ui_flag::kPc] != 0) {
      OpenPcPage(game);
    }
  }
  // A Close from the input above ends here at once; one made between two updates ends at the next
  // Update.
  if (state != kClosing) return;
  state = kClosed;
  pcPage = false;
  if (source != nullptr) source->OnMenuClosed();
  openProgress = {0.0f, 0.0f};
  closed = true;
  resumeSound = true;
  const GameOptions& o = game.options;
  LogInfo("ui: option menu closed: subtitles {} language {} invert x {} y {} brightness {}", o.subtitles, o.language,
          o.invertHorizontal, o.invertVertical, o.brightness);
}

}  // namespace hv::game
