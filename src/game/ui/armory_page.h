// The armory page: the PC page on which the player spends the credits of the
// night on looks for the five survival guns and the flashlight. Six weapon
// tabs, the Skins and Animations views, seven filters, the skin list with its
// scroll bar, the reload and torch rows, three action buttons, the selection
// summary, the reload preview text and the prompt line, drawn in canvas
// pixels over the game's weapon preview (app/armory), which the left panel
// and the bars leave clear on the right.
//
// A view and controller only: each tick and frame it reads the settings
// source's armory view record, and every change (tab, view, filter,
// selection, buying or equipping, the preview, turning the preview) goes
// back through the source's armory operations. The page keeps only its own
// scroll, drag, repeat, clock, hover and last pointer state, which the option
// menu resets when the page is left. Without a sound interface the page is
// silent; without the UI font it draws nothing, and its input still works.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "game/survival/armory/armory_catalogue.h"
#include "game/ui/pc_screen_draw.h"

namespace hv::ui {
class UiDrawList;
struct UiCanvas;
}  // namespace hv::ui

namespace hv::game {

class Game;
struct UiInput;

// The main action button's text and whether it may run, for the current
// selection of the view: "pc_armory_equipped" (disabled) for what is
// equipped, "pc_armory_equip" for what is owned, "pc_armory_locked"
// (disabled) for a skin without a price, else the buy text with the price,
// enabled while the credits cover it. Localised in `language`.
struct ArmoryAction {
  std::string label;
  bool enabled = false;
};
ArmoryAction ArmoryMainAction(const PcSettingsSource::ArmoryView& view, int language);

// The status at the right end of a skin row: "pc_armory_equipped" for the
// skin equipped on the tab's gun, "pc_armory_status_owned" for an owned one,
// the price of a priced one (in the warning colour while the credits are
// short, also when the skin names a wave or days), else "{}d" while the days
// cleared are short of its days, else "W{}" while the best wave is short of
// its wave; an empty text shows nothing. Localised in `language`.
struct ArmoryStatus {
  std::string text;
  glm::vec4 colour{0.0f};
  bool equipped = false;
};
ArmoryStatus ArmorySkinStatus(const survival_armory::WeaponSkin& skin, const PcSettingsSource::ArmoryView& view,
                              int language);

// The text keys of the page's tables, by index clamped into the table.
std::string_view ArmoryTabName(int index);          // tab - 1
std::string_view ArmoryFilterName(int index);       // filter
std::string_view ArmoryReloadEntryName(int index);  // reload entry 0..4
std::string_view ArmoryReloadEntryNote(int index);

class ArmoryPage {
 public:
  virtual ~ArmoryPage() = default;
  virtual void Reset();
  // One tick of the page's input: 1 when the player left it, else 0.
  virtual int Update(Game& game, PcSettingsSource* source, const UiInput& input, float dt);
  virtual void Record(ui::UiDrawList& list, const ui::UiCanvas& canvas, const PcScreenContext& context);

  // The page state, in its order.
  std::int32_t firstRow = 0;  // the listed skin shown in the top row
  bool revealSelection = true;  // the next draw scrolls the selected skin into view (a new list)
  std::int32_t dragging = 0;  // 1 while a pointer drag turns the preview
  glm::vec2 dragAnchor{0.0f};
  DirectionRepeat repeat;  // the held directions' key repeat
  float clock = 0.0f;
  std::int32_t hoveredTab = -1;
  std::int32_t hoveredView = -1;
  std::int32_t hoveredFilter = -1;
  std::int32_t hoveredRow = -1;  // in the skin list: the index among the listed skins
  std::int32_t hoveredButton = -1;
  // The pointer of the last tick that handled one (menu input units), none
  // after Reset: a pointer resting over a row keeps it hovered but selects it
  // only once it moves (or presses), so the keys and the wheel keep their
  // selection under a still pointer.
  std::optional<glm::vec2> lastPointer;

 private:
  // Moves the selection by d (-1 or +1) within the tab or view.
  void MoveSelection(Game& game, PcSettingsSource& source, PcSettingsSource::ArmoryView& view, int d);
  // The pointer's hits in canvas pixels: presses on the page's parts and the
  // preview's drag.
  void HandlePointer(Game& game, PcSettingsSource& source, const PcSettingsSource::ArmoryView& view,
                     const UiInput& input);
  bool PointerOnRows(Game& game, PcSettingsSource& source, const PcSettingsSource::ArmoryView& view, glm::vec2 p,
                     bool press, bool moved);
  void PointerOnButtons(Game& game, PcSettingsSource& source, const PcSettingsSource::ArmoryView& view, glm::vec2 p,
                        bool press);
  // The first shown row clamped to the list and moved so that position c
  // (-1: none) is visible.
  void KeepRowVisible(int count, int position);

  void DrawFrame(PcScreenPainter& paint, const PcSettingsSource::ArmoryView& view);
  void DrawSkins(PcScreenPainter& paint, const PcSettingsSource::ArmoryView& view);
  void DrawReloads(PcScreenPainter& paint, const PcSettingsSource::ArmoryView& view);
  void DrawTorches(PcScreenPainter& paint, const PcSettingsSource::ArmoryView& view);
  void DrawButtons(PcScreenPainter& paint, const PcSettingsSource::ArmoryView& view);
  void DrawFooter(PcScreenPainter& paint, const PcSettingsSource::ArmoryView& view, const PcScreenContext& context);
};

}  // namespace hv::game
