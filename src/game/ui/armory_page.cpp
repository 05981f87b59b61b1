// The armory page's tables, its main action and its input: buttons, the
// direction repeat, filters, moving the selection, the wheel, the pointer's
// drag and hit tests. The geometry is the one the drawing uses
// (armory_page_draw.cpp), in canvas pixels.
#include "game/ui/armory_page.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "game/audio_interface/game_audio.h"
#include "game/session/game.h"
#include "game/survival/armory/armory_catalogue.h"
#include "game/ui/armory_page_layout.h"
#include "game/ui/ui_input.h"
#include "text/localize.h"

namespace hv::game {
namespace {

namespace dir = ui_direction;
using View = PcSettingsSource::ArmoryView;

// The order is fixed by the source's weapon numbers: index i is the name of weapon i + 1, so the
// flashlight comes last.
constexpr std::array<std::string_view, 6> kTabNames = {"pc_survival_handgun", "pc_survival_shotgun",
                                                       "pc_survival_magnum",  "pc_survival_lever",
                                                       "pc_survival_double",  "pc_armory_torch"};
// The index is the filter number kept in the view. Left and right step through it modulo 7, so
// adding a filter means changing that count in Update, PointerOnRows and DrawSkins too.
constexpr std::array<std::string_view, 7> kFilterNames = {
    "pc_armory_filter_all",   "pc_skin_rarity_factory", "pc_skin_rarity_tactical", "pc_skin_rarity_artisan",
    "pc_skin_rarity_horror",  "pc_skin_rarity_mythic",  "pc_armory_filter_owned"};
// Entry 0 is the default, and entries 1 to 4 are the reload styles 0 to 3. An entry is therefore
// one higher than the number StyleName takes in the drawing.
constexpr std::array<std::string_view, 5> kEntryNames = {"pc_armory_anim_default", "pc_reload_standard",
                                                         "pc_reload_tactical", "pc_reload_gunslinger",
                                                         "pc_reload_telekinetic"};
// Runs parallel to kEntryNames: the same index gives the note drawn under that name.
constexpr std::array<std::string_view, 5> kEntryNotes = {
    "pc_note_armory_anim_default", "pc_note_armory_anim_standard", "pc_note_armory_anim_tactical",
    "pc_note_armory_anim_gunslinger", "pc_note_armory_anim_telekinetic"};

// An index outside the table yields the nearest end instead of reading past it: -1 gives the first
// key and N gives the last.
template <std::size_t N>
std::string_view Clamped(const std::array<std::string_view, N>& table, int index) {
  return table[static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(N) - 1))];
}

constexpr float kStickDeadZone = 0.12f;
constexpr float kRepeatDelay = 0.32f, kRepeatInterval = 0.11f;
// Turn and tilt per canvas pixel of drag, so a 10 pixel move to the right turns the preview by
// 0.085.
constexpr float kDragTurn = 0.0085f, kDragTilt = 0.0055f;

void Post(Game& game, std::string_view event) {
  if (GameAudio* audio = game.Audio(); audio != nullptr) audio->PostEvent(event, nullptr);
}
void Cursor(Game& game) { Post(game, "Play_sys_cursor_01"); }
void Change(Game& game) { Post(game, "Play_sys_change_01"); }

bool Flag(const UiInput& input, int flag) { return input.flags[static_cast<std::size_t>(flag)] != 0; }

// The directions pressed this tick: taps, d-pad presses and newly held ones.
std::uint32_t NewlyPressed(const UiInput& input, std::uint32_t previouslyHeld) {
  // A hold counts only if it was absent from previouslyHeld, while taps and the d-pad flags count
  // whenever they are set. With left held before and left and up held now, only up is new.
  std::uint32_t pressed = input.directionTap | (input.directionHold & ~previouslyHeld);
  if (Flag(input, ui_flag::kUp)) pressed |= dir::kUp;
  if (Flag(input, ui_flag::kDown)) pressed |= dir::kDown;
  if (Flag(input, ui_flag::kLeft)) pressed |= dir::kLeft;
  if (Flag(input, ui_flag::kRight)) pressed |= dir::kRight;
  return pressed & dir::kAll;
}

bool OnGunTab(const View& view) { return view.weapon < armory_layout::kFlashlightTab; }
bool SkinsView(const View& view) { return OnGunTab(view) && !view.reloadTab; }

// The index in the filtered list, or -1 when the filter hides the skin.
int PositionOf(const View& view, std::int32_t skin) {
  const auto it = std::find(view.skins.begin(), view.skins.end(), skin);
  return it == view.skins.end() ? -1 : static_cast<int>(it - view.skins.begin());
}

}  // namespace

std::string_view ArmoryTabName(int index) { return Clamped(kTabNames, index); }
std::string_view ArmoryFilterName(int index) { return Clamped(kFilterNames, index); }
std::string_view ArmoryReloadEntryName(int index) { return Clamped(kEntryNames, index); }
std::string_view ArmoryReloadEntryNote(int index) { return Clamped(kEntryNotes, index); }

// The tests run from strongest to weakest: equipped, owned, locked, for sale. Each tab only fills
// in the same four facts, so the label logic stays in one place.
ArmoryAction ArmoryMainAction(const View& view, int language) {
  bool equipped = false, owned = false, locked = false;
  std::int32_t price = 0;
  if (!OnGunTab(view)) {
    const std::int32_t torch = view.selectedTorch;
    equipped = torch == view.equippedTorch;
    // Torch 0 is owned without a bit; any other torch uses the bit of its own number.
    owned = torch == 0 || ((view.ownedTorches >> torch) & 1u) != 0;
    price = survival_armory::TorchById(torch).price;
  } else if (view.reloadTab) {
    const std::int32_t entry = view.selectedReload;
    equipped = entry == view.equippedReload;
    // The ownership bits start at entry 1, so entry 3 tests bit 2. Entry 0 has no bit and counts
    // as owned, which also keeps the shift from going negative.
    owned = entry == 0 || ((view.ownedReloadStyles >> (entry - 1)) & 1u) != 0;
    price = armory_layout::ReloadEntryPrice(entry);
  } else {
    const survival_armory::WeaponSkin& skin = survival_armory::SkinById(view.selectedSkin);
    equipped = skin.id == view.equippedSkin;
    // Skin 0 is owned without a bit. The id has to stay below the bit width of ownedSkins, because
    // a larger shift is undefined.
    owned = skin.id == 0 || ((view.ownedSkins >> skin.id) & 1u) != 0;
    price = skin.price;
    // Only skins can be locked: an unowned skin without a positive price cannot be bought here.
    // Torches and reload entries leave this false and fall through to the buy label.
    locked = !owned && price < 1;
  }
  if (equipped) return {std::string(Localize("pc_armory_equipped", language)), false};
  if (owned) return {std::string(Localize("pc_armory_equip", language)), true};
  if (locked) return {std::string(Localize("pc_armory_locked", language)), false};
  // Credits equal to the price are enough: at a price of 500 the label ends in " ($500)" and is
  // enabled from 500 credits on.
  return {std::string(Localize("pc_armory_buy", language)) + " ($" + std::to_string(price) + ")",
          view.credits >= price};
}

// Forgetting the last pointer makes the next one count as moved, and revealSelection makes the
// next skin list scroll to its selection.
void ArmoryPage::Reset() {
  firstRow = 0;
  revealSelection = true;
  dragging = 0;
  dragAnchor = glm::vec2(0.0f);
  repeat.Reset();
  clock = 0.0f;
  hoveredTab = hoveredView = hoveredFilter = hoveredRow = hoveredButton = -1;
  lastPointer.reset();
}

void ArmoryPage::KeepRowVisible(int count, int position) {
  // This clamp also runs when no position is given, which is how callers pull the scroll back
  // after a wheel step or a shorter list. The inner max keeps the upper bound at 0 when the whole
  // list fits.
  firstRow = std::clamp(firstRow, 0, std::max(0, count - armory_layout::kShownSkins));
  if (position < 0) return;
  // The scroll moves by the least amount needed: a row above the window becomes the top row, a row
  // below it becomes the bottom one.
  if (position < firstRow) firstRow = position;
  if (position >= firstRow + armory_layout::kShownSkins) firstRow = position - (armory_layout::kShownSkins - 1);
}

// The steps run in order of precedence. Those that change the tab, view or filter return at once,
// because the local view record no longer matches the source and later steps would act on the old
// list.
int ArmoryPage::Update(Game& game, PcSettingsSource* source, const UiInput& input, float dt) {
  clock += dt;
  // Leaving is handled before the null check, so the page can be closed even without a source.
  if (Flag(input, ui_flag::kBack) || Flag(input, ui_flag::kClose)) {
    Cursor(game);
    dragging = 0;
    return 1;
  }
  if (source == nullptr) return 0;
  // Hover is rebuilt on each tick by the pointer step at the end, so a tick that returns earlier
  // shows none.
  hoveredTab = hoveredView = hoveredFilter = hoveredRow = hoveredButton = -1;
  View view = source->ArmoryState();
  const bool gunTab = OnGunTab(view);

  // Scaled by dt, so the turning speed does not depend on the tick rate: full deflection on x
  // turns 2.6 per unit of time. Once either axis leaves the dead zone, both are passed on.
  if (std::fabs(input.axisX) > kStickDeadZone || std::fabs(input.axisY) > kStickDeadZone)
    source->RotateArmoryView(input.axisX * dt * 2.6f, input.axisY * dt * -1.6f);

  if (input.armory[ui_armory::kTab] != 0 && gunTab) {
    Cursor(game);
    source->SelectArmoryTab(view.reloadTab ? 0 : 1);
    firstRow = 0;
    revealSelection = true;
    return 0;
  }
  if (Flag(input, ui_flag::kTabPrev) || Flag(input, ui_flag::kTabNext)) {
    Cursor(game);
    const int tab = view.weapon;
    // Weapons are numbered 1 to 6 and wrap at both ends: previous from 1 gives 6, next from 6
    // gives 1. Previous wins if both are pressed.
    source->SelectArmoryWeapon(Flag(input, ui_flag::kTabPrev) ? (tab <= 1 ? 6 : tab - 1) : (tab >= 6 ? 1 : tab + 1));
    firstRow = 0;
    revealSelection = true;
    return 0;
  }
  if (gunTab && input.armory[ui_armory::kReplay] != 0) {
    Change(game);
    source->PreviewReload();
    return 0;
  }
  if (gunTab && input.armory[ui_armory::kAll] != 0) {
    Change(game);
    source->BuyOrEquip(true);
    return 0;
  }

  // repeat.held is read before Step receives this tick's directions, so new holds are judged
  // against the earlier state.
  std::uint32_t pressed = NewlyPressed(input, repeat.held);
  pressed |= repeat.Step(input.directionHold & dir::kAll, dt, kRepeatDelay, kRepeatInterval);

  const bool left = (pressed & dir::kLeft) != 0, right = (pressed & dir::kRight) != 0;
  if (SkinsView(view) && (left || right)) {
    Cursor(game);
    // Adding 6 modulo 7 steps back without going negative: filter 0 goes to 6 and filter 3 goes to
    // 2. Right wins if both are pressed.
    source->SetArmoryFilter(right ? (view.filter + 1) % 7 : (view.filter + 6) % 7);
    firstRow = 0;
    revealSelection = true;
    return 0;
  }
  if ((pressed & dir::kUp) != 0) MoveSelection(game, *source, view, -1);
  if ((pressed & dir::kDown) != 0) MoveSelection(game, *source, view, +1);
  // One row per tick whatever the size of the wheel value. Position -1 only clamps the scroll, so
  // the selection may leave the window.
  if (SkinsView(view) && std::fabs(input.wheel) > 0.01f) {
    firstRow += input.wheel > 0.0f ? -1 : 1;
    KeepRowVisible(static_cast<int>(view.skins.size()), -1);
  }
  // Comes after the moves, so it acts on the row just selected, and returns before the pointer, so
  // a click in the same tick cannot run the action a second time.
  if (Flag(input, ui_flag::kAccept)) {
    Change(game);
    source->BuyOrEquip(false);
    return 0;
  }
  if (input.hasPointer != 0) HandlePointer(game, *source, view, input);
  return 0;
}

// The new selection is written to the caller's view as well as to the source, because the pointer
// step later in the tick compares rows against that record.
void ArmoryPage::MoveSelection(Game& game, PcSettingsSource& source, View& view, int d) {
  if (!OnGunTab(view) || view.reloadTab) {
    std::int32_t& entry = OnGunTab(view) ? view.selectedReload : view.selectedTorch;
    // Adding 5 keeps the sum from going negative: up from entry 0 gives 4, down from entry 4 gives
    // 0.
    const std::int32_t next = (entry + d + 5) % 5;
    if (next == entry) return;
    Cursor(game);
    source.SelectArmoryItem(next);
    entry = next;
    return;
  }
  const int n = static_cast<int>(view.skins.size());
  if (n == 0) return;
  // A selection hidden by the filter counts as position 0, so down goes to the second listed skin
  // and up to the last.
  const int c = std::max(PositionOf(view, view.selectedSkin), 0);
  const int p = (d + n + c) % n;
  Cursor(game);
  view.selectedSkin = view.skins[static_cast<std::size_t>(p)];
  source.SelectArmoryItem(view.selectedSkin);
  // Brings the new row back even if the wheel had scrolled the old one out of sight.
  if (p < firstRow || p >= firstRow + armory_layout::kShownSkins)
    firstRow = p < firstRow ? p : p - (armory_layout::kShownSkins - 1);
}

void ArmoryPage::HandlePointer(Game& game, PcSettingsSource& source, const View& view, const UiInput& input) {
  const glm::vec2 p = PcScreenPointer(input.pointerX, input.pointerY);
  const bool press = input.clicks[ui_click::kClick] != 0;
  const bool held = input.clicks[1] != 0;
  // A pointer exists every tick while the window does; whether it moved
  // since the last tick decides if a row under it may take the selection.
  const glm::vec2 at(input.pointerX, input.pointerY);
  // Compared in raw input units. Ticks that return before this method leave lastPointer alone, so
  // movement during them counts on the next tick that gets here.
  const bool moved = !lastPointer.has_value() || *lastPointer != at;
  lastPointer = at;
  if (dragging != 0) {
    if (held) {
      // The anchor follows the pointer, so each tick passes on only the movement since the
      // previous one.
      source.RotateArmoryView((p.x - dragAnchor.x) * kDragTurn, (p.y - dragAnchor.y) * kDragTilt);
      dragAnchor = p;
    } else {
      dragging = 0;
    }
  } else if (press && InRect(p, armory_layout::kPreviewArea)) {
    dragging = 1;
    dragAnchor = p;
  }

  for (int i = 0; i < 6; ++i) {
    if (!InRect(p, armory_layout::WeaponTab(i))) continue;
    hoveredTab = i;
    if (press) {
      Change(game);
      source.SelectArmoryWeapon(i + 1);
      firstRow = 0;
      revealSelection = true;
      return;
    }
    break;
  }
  // True means a press was used up, so the same click does not also reach the buttons.
  if (PointerOnRows(game, source, view, p, press, moved)) return;
  PointerOnButtons(game, source, view, p, press);
}

bool ArmoryPage::PointerOnRows(Game& game, PcSettingsSource& source, const View& view, glm::vec2 p, bool press,
                               bool moved) {
  // The entry under a pointer that moved is selected; a press selects it and
  // runs the main action on it. A still pointer only hovers, so that a key
  // move or a wheel scroll under it keeps its selection.
  const auto point = [&](std::int32_t item, std::int32_t selected) {
    // The selection has to reach the source before BuyOrEquip, which is given no item.
    if (item != selected && (moved || press)) {
      Cursor(game);
      source.SelectArmoryItem(item);
    }
    if (!press) return false;
    Change(game);
    source.BuyOrEquip(false);
    return true;
  };
  // The torch rows and the reload rows.
  const auto entries = [&](bool torches, std::int32_t selected) {
    for (int i = 0; i < 5; ++i) {
      if (!InRect(p, torches ? armory_layout::TorchRow(i) : armory_layout::ReloadRow(i))) continue;
      hoveredRow = i;
      return point(i, selected);
    }
    return false;
  };
  if (!OnGunTab(view)) return entries(true, view.selectedTorch);

  for (int k = 0; k < 2; ++k) {
    if (!InRect(p, armory_layout::ViewTab(k))) continue;
    hoveredView = k;
    // A press on the view already shown changes nothing and goes on to the rows.
    if (press && k != (view.reloadTab ? 1 : 0)) {
      Change(game);
      source.SelectArmoryTab(k);
      firstRow = 0;
      revealSelection = true;
      return true;
    }
  }
  if (view.reloadTab) return entries(false, view.selectedReload);

  for (int k = 0; k < 7; ++k) {
    if (!InRect(p, armory_layout::FilterChip(k))) continue;
    hoveredFilter = k;
    if (press && k != view.filter) {
      Cursor(game);
      source.SetArmoryFilter(k);
      firstRow = 0;
      revealSelection = true;
      return true;
    }
  }
  const int n = static_cast<int>(view.skins.size());
  // The list may have become shorter since the last scroll, so firstRow is clamped before it is
  // used as an index.
  KeepRowVisible(n, -1);
  for (int j = 0; j < armory_layout::kShownSkins && firstRow + j < n; ++j) {
    if (!InRect(p, armory_layout::SkinRowHit(j))) continue;
    // Stored as an index into the whole list, which is what DrawSkins compares with.
    hoveredRow = firstRow + j;
    return point(view.skins[static_cast<std::size_t>(firstRow + j)], view.selectedSkin);
  }
  return false;
}

void ArmoryPage::PointerOnButtons(Game& game, PcSettingsSource& source, const View& view, glm::vec2 p, bool press) {
  // The flashlight tab has only the main button; apply to all and reload preview exist on gun
  // tabs.
  const int buttons = OnGunTab(view) ? 3 : 1;
  for (int b = 0; b < buttons; ++b) {
    if (!InRect(p, armory_layout::Button(b, OnGunTab(view)))) continue;
    hoveredButton = b;
    if (!press) return;
    Change(game);
    if (b == 0) source.BuyOrEquip(false);
    if (b == 1) source.BuyOrEquip(true);
    if (b == 2) source.PreviewReload();
    return;
  }
}

}  // namespace hv::game
