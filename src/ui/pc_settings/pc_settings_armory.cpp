// The armory (page 23): the selection the armory page drives through slots
// 51 to 58, the owned checks, buying and equipping skins, reload styles and
// flashlight colours, and the older row path (ApplyChoice 89, 90, 95 to 97
// and 101; ActivateRow 98 to 100 and 102) that reaches the same state.
//
// The progress record is the game's: each operation reads a copy through the
// seam, changes it and, after a purchase or an equip, writes it back whole
// (WriteSurvivalProgress). Equipped ids are read only through the owned
// checks, never used as indexes. A purchase needs a price above 0 that the
// credits cover, on every path: an item that cannot be priced is never given
// away, and a negative price can never add credits. Too few credits change
// nothing and log nothing.
//
// Main thread only.
#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <vector>

#include "core/log.h"
#include "settings/settings.h"
#include "ui/pc_settings/pc_settings.h"

namespace hv {
namespace {

// Skin ids run 0 to 63, so an owned skin fits one bit of the 64-bit mask; a higher last id would
// fall outside what Has can test.
constexpr std::int32_t kLastSkin = 63;
constexpr std::int32_t kLastTorch = 4;
constexpr std::int32_t kLastReloadChoice = 4;
// A value of armory.weapon, one past weapons 1 to 5. It equals kOwnedFilter only by number: that
// one is a value of armory.filter.
constexpr std::int32_t kFlashlightTab = 6;
constexpr std::int32_t kOwnedFilter = 6;
// The price of reload style 0..3.
constexpr std::array<std::int32_t, 4> kStylePrices = {0, 900, 1800, 4000};
constexpr float kTiltLimit = 0.85f;
constexpr float kTurnHoldSeconds = 2.5f;

// The range test comes first because shifting by a negative count or by 64 or more is undefined;
// such ids simply read as not owned.
bool Has(std::uint64_t bits, std::int32_t id) { return id >= 0 && id < 64 && ((bits >> id) & 1u) != 0; }

// The slot path's preview length of a reload style, and the row path's.
float PreviewSeconds(std::int32_t style) { return style == 3 ? 2.1f : style == 2 ? 1.8f : 1.5f; }
// The two paths differ for each style: style 2 previews for 1.6 seconds here and for 1.8 from
// PreviewSeconds.
float RowPreviewSeconds(std::int32_t style) { return style == 3 ? 1.8f : style == 2 ? 1.6f : 1.4f; }

}  // namespace

// ---------------------------------------------------------------- owned checks

std::int32_t PcSettings::OwnedSkin(std::int32_t stored, const PcSurvivalProgress& progress) {
  // Skin 0 needs no bit and is the fallback for whatever fails the check. A stored 70 is cut to 63
  // and kept only if bit 63 is set; a stored -3 gives 0.
  if (stored < 1) return 0;
  const std::int32_t skin = std::min(stored, kLastSkin);
  return Has(progress.skins, skin) ? skin : 0;
}

// A style counts as owned through its own bit or through an owned skin that carries it, so a
// skin's style can be used without having been bought separately.
bool PcSettings::ReloadStyleOwned(std::int32_t style, const PcSurvivalProgress& progress) {
  if (style < 0 || style > 3) return false;
  if (Has(progress.reloads, style)) return true;
  if (game_.ArmorySkin(0).reloadStyle == style) return true;
  // Starts at 1 because skin 0 was tested above without an ownership bit.
  for (std::int32_t skin = 1; skin <= kLastSkin; ++skin)
    if (Has(progress.skins, skin) && game_.ArmorySkin(skin).reloadStyle == style) return true;
  return false;
}

// A reload choice is not a style: 0 follows the equipped skin's style and n from 1 up means style
// n - 1. Choices 0 and 1 pass without a check; a stored 3 needs style 2 and becomes 0 when that is
// not owned.
std::int32_t PcSettings::OwnedReloadChoice(std::int32_t stored, const PcSurvivalProgress& progress) {
  if (stored <= 1) return std::max(stored, 0);
  const std::int32_t choice = std::min(stored, kLastReloadChoice);
  return ReloadStyleOwned(choice - 1, progress) ? choice : 0;
}

std::int32_t PcSettings::OwnedTorch(std::int32_t stored, const PcSurvivalProgress& progress) {
  const std::int32_t torch = std::clamp(stored, 0, kLastTorch);
  return torch == 0 || Has(progress.torches, torch) ? torch : 0;
}

// Filter 0 lists every id, 1 to 5 list rarity 0 to 4, and 6 lists the owned skins together with
// skin 0. Ids come out in ascending order, which row 97 relies on when it turns an index into a
// skin.
std::vector<std::int32_t> PcSettings::FilteredSkins(std::int32_t filter, const PcSurvivalProgress& progress) {
  filter = std::clamp(filter, 0, kOwnedFilter);
  std::vector<std::int32_t> skins;
  for (std::int32_t id = 0; id <= kLastSkin; ++id) {
    bool listed = true;
    if (filter == kOwnedFilter) {
      listed = id == 0 || Has(progress.skins, id);
    } else if (filter > 0) {
      listed = game_.ArmorySkin(id).rarity == filter - 1;
    }
    if (listed) skins.push_back(id);
  }
  return skins;
}

std::vector<std::int32_t> PcSettings::ArmoryFilteredSkins() {
  return FilteredSkins(armory.filter, game_.SurvivalProgress());
}

void PcSettings::KeepSkinInFilter(const PcSurvivalProgress& progress) {
  const std::vector<std::int32_t> skins = FilteredSkins(armory.filter, progress);
  // A selection that is still listed stays; otherwise the first listed skin takes its place. With
  // an empty list the old selection remains, so the selected skin can lie outside the filter.
  if (!skins.empty() && std::find(skins.begin(), skins.end(), armory.skin) == skins.end()) armory.skin = skins.front();
}

// ---------------------------------------------------------------- the preview

std::int32_t PcSettings::ShownReloadStyle(const PcSurvivalProgress& progress) {
  // The clamp keeps the index into wskins within 1 to 5 even while the flashlight, 6, is selected.
  const std::int32_t weapon = std::clamp(armory.weapon, 1, 5);
  if (armory.tab == 1 && armory.weapon < kFlashlightTab) {
    const std::int32_t choice = std::clamp(armory.reload, 0, kLastReloadChoice);
    // A chosen style is shown whether or not it is owned, so it can be previewed before it is
    // bought. Only choice 0 looks up the skin equipped on the weapon.
    if (choice >= 1) return choice - 1;
    return game_.ArmorySkin(OwnedSkin(progress.wskins[static_cast<std::size_t>(weapon)], progress)).reloadStyle;
  }
  return game_.ArmorySkin(std::clamp(armory.skin, 0, kLastSkin)).reloadStyle;
}

void PcSettings::StartReloadPreview(const PcSurvivalProgress& progress) {
  if (armory.weapon >= kFlashlightTab) return;
  // Length and remaining time start out equal; ArmoryState reports the preview as playing while
  // the remaining time is above 0.
  armory.previewLength = armory.previewRemaining = PreviewSeconds(ShownReloadStyle(progress));
}

// ---------------------------------------------------------------- the view record

game::PcSettingsSource::ArmoryView PcSettings::ArmoryState() {
  // One copy serves the whole view, so credits, equipped items and owned masks all describe the
  // same moment.
  const PcSurvivalProgress progress = game_.SurvivalProgress();
  ArmoryView view;
  view.weapon = std::clamp(armory.weapon, 1, kFlashlightTab);
  view.reloadTab = armory.tab == 1 && view.weapon < kFlashlightTab;
  view.filter = std::clamp(armory.filter, 0, kOwnedFilter);
  view.selectedSkin = std::clamp(armory.skin, 0, kLastSkin);
  view.selectedReload = std::clamp(armory.reload, 0, kLastReloadChoice);
  view.selectedTorch = std::clamp(armory.torch, 0, kLastTorch);
  view.credits = progress.credits;
  view.bestWave = app_.AppSettings().game.survival_best_wave;
  view.daysCleared = progress.daysCleared;
  // With the flashlight selected this clamps to 5, so the equipped skin and reload in the view are
  // then those of weapon 5.
  const std::size_t slot = static_cast<std::size_t>(std::clamp(armory.weapon, 1, 5));
  view.equippedSkin = OwnedSkin(progress.wskins[slot], progress);
  view.equippedReload = OwnedReloadChoice(progress.wreloads[slot], progress);
  view.equippedTorch = OwnedTorch(progress.torch, progress);
  view.previewPlaying = armory.previewRemaining > 0.0f;
  view.styleShown = ShownReloadStyle(progress);
  // Bit 0 is forced on in each of the three masks because item 0 is usable without a purchase,
  // whatever the record holds.
  view.ownedSkins = progress.skins | 1u;
  view.ownedReloadStyles = 1u;
  // Built through ReloadStyleOwned instead of copying progress.reloads, so styles that come with
  // owned skins are included.
  for (std::int32_t style = 1; style <= 3; ++style)
    if (ReloadStyleOwned(style, progress)) view.ownedReloadStyles |= 1u << style;
  view.ownedTorches = progress.torches | 1u;
  view.skins = FilteredSkins(view.filter, progress);
  return view;
}

// ---------------------------------------------------------------- slots 52 to 58

void PcSettings::SelectArmoryWeapon(std::int32_t weapon) {
  const PcSurvivalProgress progress = game_.SurvivalProgress();
  armory.weapon = std::clamp(weapon, 1, kFlashlightTab);
  if (armory.weapon == kFlashlightTab) {
    armory.torch = OwnedTorch(progress.torch, progress);
    armory.previewRemaining = 0.0f;
    return;
  }
  const std::size_t slot = static_cast<std::size_t>(armory.weapon);
  // Changing weapon drops an unbought selection and starts again from what that weapon has
  // equipped.
  armory.skin = OwnedSkin(progress.wskins[slot], progress);
  armory.reload = OwnedReloadChoice(progress.wreloads[slot], progress);
  // Has to follow the assignment of the skin: under a rarity filter the equipped skin may not be
  // listed, and the selection then moves to the first one that is.
  KeepSkinInFilter(progress);
  if (armory.tab == 1) {
    StartReloadPreview(progress);
  } else {
    armory.previewRemaining = 0.0f;
  }
}

void PcSettings::SelectArmoryTab(std::int32_t tab) {
  // The tab is stored even while the flashlight is selected, so it takes effect once a weapon is
  // chosen again.
  armory.tab = tab > 0 ? 1 : 0;
  if (armory.weapon >= kFlashlightTab) return;
  const PcSurvivalProgress progress = game_.SurvivalProgress();
  const std::size_t slot = static_cast<std::size_t>(std::clamp(armory.weapon, 1, 5));
  // Switching tabs returns the reload selection to the equipped choice, while the selected skin is
  // left alone.
  armory.reload = OwnedReloadChoice(progress.wreloads[slot], progress);
  if (armory.tab == 1) {
    StartReloadPreview(progress);
  } else {
    armory.previewRemaining = 0.0f;
  }
}

void PcSettings::SetArmoryFilter(std::int32_t filter) {
  armory.filter = std::clamp(filter, 0, kOwnedFilter);
  KeepSkinInFilter(game_.SurvivalProgress());
}

void PcSettings::SelectArmoryItem(std::int32_t item) {
  // What the number means depends on the current weapon and tab: a torch, a skin or a reload
  // choice. It is cut to that kind's range, and only a reload choice starts a preview.
  item = std::max(item, 0);
  if (armory.weapon >= kFlashlightTab) {
    armory.torch = std::min(item, kLastTorch);
  } else if (armory.tab == 0) {
    armory.skin = std::min(item, kLastSkin);
  } else {
    armory.reload = std::min(item, kLastReloadChoice);
    StartReloadPreview(game_.SurvivalProgress());
  }
}

// Changes only the caller's copy, so credits are not really spent until that copy is written back.
// With 900 credits a price of 900 passes and leaves 0; a price of 901 returns false and leaves the
// copy as it was.
bool PcSettings::Pay(PcSurvivalProgress& progress, std::int32_t price) {
  if (price <= 0 || progress.credits < price) return false;
  progress.credits -= price;
  return true;
}

// Works on a local copy in each branch; an early return after a failed payment throws that copy
// away. A successful purchase is equipped by the same press, and both changes go out in one write.
void PcSettings::BuyOrEquip(bool allWeapons) {
  PcSurvivalProgress progress = game_.SurvivalProgress();
  if (armory.weapon >= kFlashlightTab) {  // "all weapons" means nothing to the flashlight
    const PcArmoryTorch torch = game_.ArmoryTorch(std::clamp(armory.torch, 0, kLastTorch));
    if (torch.id > 0 && !Has(progress.torches, torch.id)) {
      if (!Pay(progress, torch.price)) return;
      progress.torches |= 1u << torch.id;
      LogInfo("armory: bought torch {} (${}, remaining ${})", torch.id, torch.price, progress.credits);
    }
    progress.torch = torch.id;
    WriteSurvivalProgress(progress);
    return;
  }
  const std::int32_t weapon = std::clamp(armory.weapon, 1, 5);
  if (armory.tab == 1) {
    const std::int32_t choice = std::clamp(armory.reload, 0, kLastReloadChoice);
    // Choices 0 and 1 are never charged. Choice 3 means style 2 and costs 1800, so the price index
    // here is 1 to 3.
    if (choice >= 2 && !ReloadStyleOwned(choice - 1, progress)) {
      const std::int32_t style = choice - 1;
      const std::int32_t price = kStylePrices[static_cast<std::size_t>(style)];
      if (!Pay(progress, price)) return;
      progress.reloads |= 1u << style;
      LogInfo("armory: bought reload style {} (${}, remaining ${})", style, price, progress.credits);
    }
    if (allWeapons) {
      // Slot 0 is skipped because weapons are numbered from 1.
      std::fill(progress.wreloads.begin() + 1, progress.wreloads.end(), choice);
      LogInfo("armory: applied reload choice {} to all 5 weapons", choice);
    } else {
      progress.wreloads[static_cast<std::size_t>(weapon)] = choice;
      LogInfo("armory: equipped reload choice {} on weapon {}", choice, weapon);
    }
    WriteSurvivalProgress(progress);
    // Passes the updated copy, so that choice 0 shows the style of the weapon's equipped skin.
    StartReloadPreview(progress);
    return;
  }
  const PcArmorySkin skin = game_.ArmorySkin(std::clamp(armory.skin, 0, kLastSkin));
  const bool owned = skin.id == 0 || Has(progress.skins, skin.id);
  if (allWeapons) {
    // Unlike a reload choice, a skin is never bought by the all-weapons press; it must be owned
    // already.
    if (!owned) return;
    std::fill(progress.wskins.begin() + 1, progress.wskins.end(), skin.id);
    WriteSurvivalProgress(progress);
    LogInfo("armory: applied '{}' to all 5 weapons", skin.name);
    return;
  }
  if (!owned) {
    if (!Pay(progress, skin.price)) return;
    // The one must be 64 bits wide, since skin ids reach 63 and shifting a 32-bit value that far
    // is undefined.
    progress.skins |= std::uint64_t{1} << skin.id;
    // The skin's reload style is unlocked with it at no extra price; the clamp keeps the shift
    // within the four styles.
    progress.reloads |= 1u << std::clamp(skin.reloadStyle, 0, 3);
    LogInfo("armory: bought '{}' (${}, remaining ${})", skin.name, skin.price, progress.credits);
  }
  progress.wskins[static_cast<std::size_t>(weapon)] = skin.id;
  WriteSurvivalProgress(progress);
  LogInfo("armory: equipped '{}' on weapon {}", skin.name, weapon);
}

void PcSettings::PreviewReload() { StartReloadPreview(game_.SurvivalProgress()); }

void PcSettings::RotateArmoryView(float turn, float tilt) {
  armory.turn += turn;
  // Only tilt is limited: 0.8 plus 0.2 stops at 0.85, while turn adds up without bound. Each call
  // also sets the hold time back to its full length.
  armory.tilt = std::clamp(armory.tilt + tilt, -kTiltLimit, kTiltLimit);
  armory.holdTime = kTurnHoldSeconds;
}

// ---------------------------------------------------------------- writing the progress

void PcSettings::WriteSurvivalProgress(const PcSurvivalProgress& progress) {
  // The order matters: the profile line is asked for without passing the record, so the game must
  // hold the new one first, and the line must be in the settings before they are saved.
  game_.StoreSurvivalProgress(progress);
  game_.MarkSurvivalProgressChanged();
  app_.AppSettings().game.survival_profile = game_.SurvivalProfileLine();
  SaveSettingsFile();
  if (game_.EnsureSurvivalNight() && game_.NightShowsLooks()) game_.ApplyNightLooks();
}

// ---------------------------------------------------------------- the older row path

void PcSettings::ChooseArmorySelection(std::int32_t rowId, std::int32_t value) {
  PcSurvivalProgress progress = game_.SurvivalProgress();
  switch (rowId) {
    case 95:
      // The row's values 0 to 4 become weapons 1 to 5, so this path cannot select the flashlight.
      armory.weapon = std::clamp(value, 0, 4) + 1;
      // With a filter on, the selected skin survives the weapon change if it is listed; without
      // one, the selection jumps to the weapon's equipped skin.
      if (armory.filter != 0) {
        KeepSkinInFilter(progress);
      } else {
        armory.skin = OwnedSkin(progress.wskins[static_cast<std::size_t>(armory.weapon)], progress);
      }
      armory.previewRemaining = 0.0f;
      return;
    case 96: SetArmoryFilter(value); return;
    case 97: {
      const std::vector<std::int32_t> skins = FilteredSkins(armory.filter, progress);
      // The value is a position in the filtered list, not a skin id: for the list 0, 5, 9 a value
      // of 2 or 7 selects skin 9. An empty list must be excluded, because clamp needs its upper
      // bound not to be below its lower one.
      if (!skins.empty()) armory.skin = skins[static_cast<std::size_t>(std::clamp<std::int64_t>(value, 0, std::ssize(skins) - 1))];
      return;
    }
    case 101: armory.torch = std::clamp(value, 0, kLastTorch); return;
    case 89:
    case 90: {
      // The night page's options in order, each with the unlock bits it needs.
      struct Option {
        std::int32_t id;
        std::uint32_t bits;
      };
      static constexpr std::array<Option, 4> kFinishes = {{{0, 0}, {1, 1u << 0}, {2, 1u << 2}, {3, 1u << 3}}};
      static constexpr std::array<Option, 3> kColours = {{{0, 0}, {1, 1u << 1}, {2, 1u << 4}}};
      const Option* first = rowId == 89 ? kFinishes.data() : kColours.data();
      const std::size_t count = rowId == 89 ? kFinishes.size() : kColours.size();
      std::int32_t index = 0;  // among the unlocked options
      // Locked options are skipped without being counted, so the value matches the list of
      // unlocked ones. With unlocks 4, row 89 offers finishes 0 and 2, and value 1 stores finish
      // 2. A value that matches none ends the loop with nothing changed.
      for (const Option* option = first; option != first + count; ++option) {
        if ((progress.unlocks & option->bits) != option->bits) continue;
        if (index++ != value) continue;
        (rowId == 89 ? progress.finish : progress.torch) = option->id;
        game_.StoreSurvivalProgress(progress);
        game_.MarkSurvivalProgressChanged();
        return;
      }
      return;
    }
    default: return;
  }
}

// True means the row belongs here, even when the press changed nothing, and stops ActivateRow from
// trying its later handlers.
bool PcSettings::ActivateArmoryRow(std::int32_t rowId) {
  if (rowId != 98 && rowId != 99 && rowId != 100 && rowId != 102) return false;
  keepFocus = true;
  PcSurvivalProgress progress = game_.SurvivalProgress();
  if (rowId == 100) {
    // Takes the style of the selected skin directly, whatever the tab or the selected reload
    // choice.
    const std::int32_t style = game_.ArmorySkin(std::clamp(armory.skin, 0, kLastSkin)).reloadStyle;
    armory.previewLength = armory.previewRemaining = RowPreviewSeconds(style);
    return true;
  }
  if (rowId == 102) {
    const PcArmoryTorch torch = game_.ArmoryTorch(std::clamp(armory.torch, 0, kLastTorch));
    if (torch.id == 0 || Has(progress.torches, torch.id)) {
      progress.torch = torch.id;
      WriteSurvivalProgress(progress);
      LogInfo("armory: equipped torch {}", torch.id);
    } else if (Pay(progress, torch.price)) {
      progress.torches |= 1u << torch.id;
      progress.torch = torch.id;
      WriteSurvivalProgress(progress);
      LogInfo("armory: bought & equipped torch {} (${}, remaining ${})", torch.id, torch.price, progress.credits);
    }
    return true;
  }
  const PcArmorySkin skin = game_.ArmorySkin(std::clamp(armory.skin, 0, kLastSkin));
  const bool owned = skin.id == 0 || Has(progress.skins, skin.id);
  // Handled before the flashlight test below, so this row also works while the flashlight is
  // selected.
  if (rowId == 99) {
    if (!owned) return true;
    std::fill(progress.wskins.begin() + 1, progress.wskins.end(), skin.id);
    WriteSurvivalProgress(progress);
    LogInfo("armory: applied '{}' to all 5 weapons", skin.name);
    return true;
  }
  // Row 98: the equipped skins exist for weapons 1 to 5 only; on the
  // flashlight tab the press changes nothing.
  if (armory.weapon >= kFlashlightTab) return true;
  const std::int32_t weapon = std::clamp(armory.weapon, 1, 5);
  if (owned) {
    progress.wskins[static_cast<std::size_t>(weapon)] = skin.id;
    WriteSurvivalProgress(progress);
    LogInfo("armory: equipped '{}' on weapon {}", skin.name, weapon);
  } else if (Pay(progress, skin.price)) {
    progress.skins |= std::uint64_t{1} << skin.id;
    progress.reloads |= 1u << std::clamp(skin.reloadStyle, 0, 3);
    progress.wskins[static_cast<std::size_t>(weapon)] = skin.id;
    WriteSurvivalProgress(progress);
    LogInfo("armory: bought & equipped '{}' (${}, remaining ${}) on weapon {}", skin.name, skin.price,
            progress.credits, weapon);
  }
  return true;
}

}  // namespace hv
