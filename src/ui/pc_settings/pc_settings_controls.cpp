// The controls section (page 17, and the last section of the tab pages'
// build) and the key bindings page (22).
//
// The controls rows are row-table entries whose live effects reach the
// input devices and the game (pc_settings_row_table.cpp); this file places
// them, picks the sensitivity row of the device used last and adds the two
// links. The key bindings page shows the fourteen bindable actions: pressing
// a row arms the input devices' key capture, and the next build of the page
// commits what they captured to the binding table, stores the differences
// from the defaults in [keys] and writes hv.ini. The activation of these
// rows is in pc_settings_choosing.cpp (ActivateControlsRow).
#include <array>
#include <string_view>

#include "settings/settings.h"
#include "ui/pc_settings/pc_settings.h"

namespace hv {
namespace {

struct BindableAction {
  std::uint8_t action;  // the binding table's action id
  std::string_view label;
};
// In row order: row 5000 + index.
constexpr std::array<BindableAction, 14> kBindable = {{
    {0, "pc_key_walk_forward"},
    {1, "pc_key_walk_back"},
    {2, "pc_key_walk_left"},
    {3, "pc_key_walk_right"},
    {8, "pc_key_zoom"},
    {9, "pc_key_act"},
    {35, "pc_key_surv_fire"},
    {36, "pc_key_surv_reload"},
    {37, "pc_key_surv_sprint"},
    {38, "pc_key_surv_swap"},
    {39, "pc_key_surv_melee"},
    {40, "pc_key_surv_flare"},
    {41, "pc_key_surv_use"},
    {45, "pc_key_surv_info"},
}};
constexpr std::int32_t kBindingRows = 5000;

PcSettings::Item ActionRow(std::int32_t id, std::string_view label, std::string choice, std::string_view note) {
  PcSettings::Item item(id, std::string(label), {std::move(choice)}, 0, std::string(note));
  item.isAction = true;
  return item;
}

}  // namespace

void PcSettings::BuildControlsSection(Page& section) {
  const Settings& settings = app_.AppSettings();
  const auto add = [&](std::int32_t rowId) {
    if (const RowEntry* entry = FindRowEntry(rowId)) section.items.push_back(RowItem(*entry, settings));
  };
  // The pad's row after pad input, the mouse's after keyboard or mouse input
  // (a forced prompt style still gives family 0 then).
  add(pads_.PromptFamily() != 0 ? 33 : 32);
  for (const std::int32_t rowId : {34, 35, 14, 13, 36}) add(rowId);
  if (game_.SurvivalAvailable())
    section.items.push_back(ActionRow(169, "pc_crosshair", "pc_graphics_value", "pc_note_crosshair"));
  section.items.push_back(ActionRow(184, "pc_key_bindings", "pc_graphics_value", "pc_note_key_bindings"));
}

void PcSettings::BuildKeyBindingsPage(std::vector<Page>& out) {
  if (!BuildingForAudit()) CommitKeyCapture();
  Page page;
  page.title = "pc_key_bindings";
  for (std::size_t index = 0; index < kBindable.size(); ++index) {
    const std::int32_t rowId = kBindingRows + static_cast<std::int32_t>(index);
    const bool armed = keyCapture == static_cast<std::int32_t>(index);
    page.items.push_back(ActionRow(rowId, kBindable[index].label,
                                   armed ? std::string("pc_key_press_any") : pads_.BindingName(kBindable[index].action),
                                   "pc_note_key_bind_row"));
  }
  Item reset(185, "pc_key_reset", {std::string()}, 0, "pc_note_key_reset");
  reset.confirms = true;
  reset.confirmText = "pc_dlg_key_reset";
  page.items.push_back(std::move(reset));
  out.push_back(std::move(page));
}

// A capture that the input devices finished (or that Escape cancelled) ends
// here: its input stays away from the game until released, a binding is
// changed and stored, and the capture is over whether or not the binding
// table took the input.
void PcSettings::CommitKeyCapture() {
  if (keyCapture < 0 || keyCapture >= static_cast<std::int32_t>(kBindable.size())) return;
  const PcPadServices::KeyCaptureResult capture = pads_.KeyCapture();
  if (!capture.captured) return;
  pads_.TakeKeyCapture();
  const std::uint8_t action = kBindable[static_cast<std::size_t>(keyCapture)].action;
  keyCapture = -1;
  if (capture.cancelled || !pads_.Rebind(action, capture.scancode, capture.mouseButton)) return;
  app_.AppSettings().keys = pads_.CustomBindings();
  SaveSettingsFile();
}

}  // namespace hv
