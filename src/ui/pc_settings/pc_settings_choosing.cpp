// Choosing and activating rows: ApplyChoice (a row id and the index of the
// newly chosen value) and ActivateRow (a pressed action row, or a confirming
// row whose question was answered yes) dispatch on the row id to the handler
// of that row, in a fixed order of id families; the order matters where a
// family changes shared state (keepFocus, the current page).
//
// Every value change of a plain row ends the same way: the HDR page's value
// rows first regrade, then the live HDR values and the graphics block reach
// the renderer, then hv.ini is written (only with a settings path; a skipped
// or failed write is not shown to the player). A value already stored stays
// when a later step fails. Unknown ids and values outside a row's range
// change nothing and write nothing.
#include <algorithm>

#include "core/log.h"
#include "settings/settings.h"
#include "ui/pc_settings/pc_settings.h"

namespace hv {
namespace {

constexpr std::int32_t kLastValueRow = 621;
constexpr std::int32_t kModRows = 2000;
constexpr std::int32_t kLoopRows = 1000;
constexpr std::int32_t kBindingRows = 5000;
constexpr std::int32_t kBindableActions = 14;

bool RegradesHdr(std::int32_t rowId) { return rowId == 151 || (rowId >= 153 && rowId <= 163); }

}  // namespace

// ---------------------------------------------------------------- ApplyChoice

void PcSettings::ApplyChoice(std::int32_t rowId, std::int32_t value) {
  Settings& settings = app_.AppSettings();
  // Crosshair preset: Custom and anything outside the seven presets is ignored.
  if (rowId == 171) {
    if (value < 0 || value > 6) return;
    settings.crosshair = CrosshairPresets()[static_cast<std::size_t>(value)];
    CrosshairStep();
    return;
  }
  if (rowId >= 172 && rowId <= 182) {
    if (const RowEntry* entry = FindRowEntry(rowId)) ApplyEntry(*entry, value);
    return;
  }
  if (rowId >= kModRows) {
    const std::size_t index = static_cast<std::size_t>(rowId - kModRows);
    if (index >= app_.InstalledModCount()) return;
    settings.mods[app_.ModFolderName(index)] = value == 1;
    SaveSettingsFile();
    return;
  }
  if (rowId == 95 || rowId == 96 || rowId == 97 || rowId == 101 || rowId == 89 || rowId == 90) {
    ChooseArmorySelection(rowId, value);
    return;
  }
  if (rowId < 0 || rowId > kLastValueRow) return;
  if (const RowEntry* entry = FindRowEntry(rowId)) {
    ApplyEntry(*entry, value);
    return;
  }
  EndValueChange(rowId, ApplyValueRow(rowId, value));
}

void PcSettings::ApplyEntry(const RowEntry& entry, std::int32_t value) {
  StoreRowChoice(entry, app_.AppSettings(), value);
  if (entry.effect != nullptr) entry.effect(*this);
  switch (entry.end) {
    case RowEnd::Common: EndValueChange(entry.id, ValueChange::Common); break;
    case RowEnd::Crosshair: CrosshairStep(); break;
    case RowEnd::SaveOnly: EndValueChange(entry.id, ValueChange::SaveOnly); break;
    case RowEnd::None: break;
  }
}

// The value rows that need more than a table entry land here with their pages.
PcSettings::ValueChange PcSettings::ApplyValueRow(std::int32_t rowId, std::int32_t value) {
  if (auto r = ApplyDisplayValueRow(rowId, value)) return *r;
  if (auto r = ApplyHdrValueRow(rowId, value)) return *r;
  if (auto r = ApplyGraphicsValueRow(rowId, value)) return *r;
  if (auto r = ApplySoundValueRow(rowId, value)) return *r;
  if (auto r = ApplyUpscalingValueRow(rowId, value)) return *r;
  if (auto r = ApplyExtrasValueRow(rowId, value)) return *r;
  return ValueChange::NoHandler;
}

void PcSettings::EndValueChange(std::int32_t rowId, ValueChange change) {
  if (change == ValueChange::NoHandler || change == ValueChange::Early) return;
  if (change == ValueChange::Common) {
    if (RegradesHdr(rowId)) app_.RecomputeHdrGrade();
    app_.HandOverGraphics();
  }
  SaveSettingsFile();
}

void PcSettings::CrosshairStep() {
  game_.SetCrosshair(app_.AppSettings());
  SaveSettingsFile();
}

// ---------------------------------------------------------------- ActivateRow

void PcSettings::ActivateRow(std::int32_t rowId) {
  keepFocus = false;
  // The split rows of the speedrun results share their ids with the museum's
  // halls; they only show a time.
  if (currentPage == 9 && rowId >= kArchiveHallRows && rowId < kArchiveHallRows + 1000) return;
  if (ActivateMuseumRow(rowId)) return;
  if (ActivateExhibitRow(rowId)) return;
  if (ActivateExtrasRow(rowId)) return;
  if (ActivateSurvivalRow(rowId)) return;
  if (ActivateArmoryRow(rowId)) return;
  // A loop browser entry jumps there when it is open.
  if (rowId >= kLoopRows && rowId < kLoopRows + 18) {
    if (LoopEntryOpen(rowId - kLoopRows)) game_.PickLoop(rowId - kLoopRows);
    return;
  }
  if (ActivateControlsRow(rowId)) return;
  if (ActivateAccessibilityRow(rowId)) return;
  if (ActivateDisplayRow(rowId)) return;
  if (ActivateSoundRow(rowId)) return;
  if (ActivateUpdateRow(rowId)) return;
  ActivatePageRow(rowId);
}

bool PcSettings::ActivateMuseumRow(std::int32_t rowId) {
  if (rowId >= kArchiveHallRows && rowId < kArchiveHallRows + kArchiveHalls) {
    archiveEntry = rowId - kArchiveHallRows;
    currentPage = 11;
    return true;
  }
  if (rowId == 113) {
    currentPage = 10;
    CheckMuseumThumbnails();
    return true;
  }
  if (rowId == 114) {
    LockArchive();
    return true;
  }
  return false;
}

bool PcSettings::ActivateControlsRow(std::int32_t rowId) {
  if (rowId == 169 || rowId == 170) {
    crosshairReturn = currentPage;
    currentPage = 21;
    return true;
  }
  if (rowId == 184) {
    keyCapture = -1;
    pads_.CancelKeyCapture();
    currentPage = 22;
    return true;
  }
  if (rowId == 183) {
    app_.AppSettings().crosshair = Settings::Crosshair{};
    CrosshairStep();
    LogInfo("crosshair: reset to the default");
    return true;
  }
  if (rowId >= kBindingRows && rowId < kBindingRows + kBindableActions) {
    keyCapture = rowId - kBindingRows;
    pads_.ArmKeyCapture();
    keepFocus = true;
    return true;
  }
  if (rowId == 185) {
    keyCapture = -1;
    pads_.CancelKeyCapture();
    pads_.ResetBindings();
    app_.AppSettings().keys.clear();
    SaveSettingsFile();
    keepFocus = true;
    LogInfo("input: key bindings reset to defaults");
    return true;
  }
  return false;
}

void PcSettings::ActivatePageRow(std::int32_t rowId) {
  switch (rowId) {
    case 28: currentPage = 13; break;
    case 43: currentPage = 1; break;
    case 122: currentPage = 14; break;
    case 148: {
      keepFocus = true;
      std::string_view from = "pc settings";
      if (currentPage == 6) from = "loop browser";
      if (currentPage == 10 || currentPage == 11) from = "museum";
      app_.OpenSupportPage(from);
      break;
    }
    default: break;
  }
}

}  // namespace hv
