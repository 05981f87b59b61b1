// The console game's option menu as the game UI opens, ticks and closes it.
// Least form until the option menu lands: no model is drawn and nothing
// animates, so opening is done within the first tick and closing within the
// tick that asks for it. It keeps the states, the pages and the one-shot
// flags that the game UI reads, and logs its opening and closing.
//
// One-shot flags (closed, quit, resumeSound) are cleared by their reader.
// Main thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include <glm/vec2.hpp>

#include "game/ui/ui_input.h"
#include "game/ui_assets/ui_assets.h"
#include "input/state/input_state.h"
#include "ui/canvas/ui_canvas.h"
#include "ui/draw/ui_draw_list.h"

namespace hv::game {

class Game;
class PcSettingsSource;

class OptionMenu {
 public:
  static constexpr std::string_view kModelPath = "/Assets/qorv/ui/ModelAsset/sys_option/Scenes/UI_sys_option.uif";
  static constexpr int kClosed = 0, kOpening = 1, kOpen = 2, kClosing = 3;

  // Finds the menu's model in the UI resources; false when it is missing.
  bool Load(UiAssets& resources) { return resources.Model(kModelPath) != nullptr; }
  // Opens the closed menu on its first page, or on the PC page when asked
  // and a PC settings source exists: "ui: option menu opened ({}{}),
  // selector {}, brightness {}".
  void Open(Game& game, bool firstBoot, bool pcPage);
  // Switches the open menu to its PC page (with a source).
  void OpenPcPage(Game& game);
  // Asks the opening or open menu to close: 0 when a close began, else 1.
  int Close();
  // One tick: the opening ends, the page's input runs (back leaves the PC
  // page, or closes the menu from its first page; close closes it; pc opens
  // the PC page), and a closing menu closes.
  void Update(Game& game, const UiInput& input, float dt);
  void SetHdrActive(bool on) { hdrActive = on; }
  // The confirmation open in the menu: "none" (the least form has none).
  std::string_view DialogName() const { return "none"; }
  glm::vec2 OpenProgress() const { return openProgress; }
  void Record(ui::UiDrawList&, const ui::UiCanvas&) {}

  int state = kClosed;
  bool firstBoot = false;  // opened as the first-boot menu
  bool pcPage = false;     // on its PC settings page
  PcSettingsSource* source = nullptr;  // not owned; null: no PC page
  PromptFamily prompts;                // the prompts it shows
  bool hdrActive = false;
  // The subtitle choice (4 off, 5 + n language n) and brightness it showed.
  std::int32_t selector = 4;
  std::int32_t brightness = 5;
  glm::vec2 openProgress{0.0f};
  // One-shots of the game UI.
  bool closed = false;       // the menu closed in this tick
  bool quit = false;         // the player chose to quit
  bool resumeSound = false;  // the sound paused for the menu may resume
};

}  // namespace hv::game
