// The PC settings source: the one interface through which the option menu,
// the PC menu, the armory and survival pages, the game UI, the input script
// and the frame loop get anything PC-specific. They never touch settings or
// rows themselves: they ask the source for the current page as titled
// sections of rows, hand it a row id and a value when the player steps a row,
// and the row id when the player presses one.
//
// The slot order of the virtual operations is fixed: callers are compiled
// against it. Three operations are pure (BuildSettingsUi, ApplyChoice,
// ActivateRow); every other one has a default body here, so that a source
// that offers only plain pages works. The program's source is hv::PcSettings
// (ui/pc_settings).
//
// The records (Page, Item, Row and the armory, survival and HDR records) are
// plain values that own their strings and lists; a built page belongs to the
// caller and points back into nothing.
//
// Texts come back as views of static text or of a buffer of the source; a
// view of a buffer stays valid until the next call of the same operation.
// Every operation runs on the main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/crosshair/crosshair.h"

namespace hv::game {

class PcSettingsSource {
 public:
  // One row of a section. Texts are text keys, packed texts (a key, then
  // each argument preceded by 0x1F) or plain texts the menu shows as they are.
  struct Item {
    Item() = default;
    // Label, choices and note are moved in; every flag and the other fields
    // keep their defaults.
    Item(std::int32_t id, std::string label, std::vector<std::string> choices, std::int32_t value, std::string note)
        : id(id), label(std::move(label)), choices(std::move(choices)), value(value), note(std::move(note)) {}

    std::int32_t id = 0;
    std::string label;                 // label key
    std::vector<std::string> choices;  // in value order; empty for action rows
    std::int32_t value = 0;            // index of the current choice; the menu clamps it
    bool enabled = true;               // false: dimmed, and no input changes or runs it
    bool showsGameBehind = false;
    bool wraps = true;            // stepping past an end wraps around
    bool confirms = false;        // pressing asks a two-button confirmation, then ActivateRow
    bool isAction = false;        // no value arrows; pressing runs ActivateRow (before `confirms`)
    bool listPicker = false;      // pressing opens a list of the choices
    std::int32_t reserved = 1;    // not used by the pages
    std::string note;             // description key while the row has the focus
    std::string confirmText;      // question key of a `confirms` row
    bool confirmDefaultYes = false;
    // One entry per choice (missing entries count as empty). A non-empty
    // blocked note marks the choice as not available now: stepping onto it
    // only shows it, and the entry replaces the note. A non-empty choice note
    // replaces the note while that choice is shown.
    std::vector<std::string> blockedNotes;
    std::vector<std::string> choiceNotes;
  };

  // One titled section of rows.
  struct Page {
    std::string title;         // title key; may be empty
    std::int32_t column = 0;   // 0 the left column, above 0 the right one
    std::vector<Item> items;   // in display order
  };

  // The detail record behind the preview panel of a row.
  struct Row {
    std::string texture;  // a game texture path
    bool alphaText = false;
    float aspect = 0.0f;  // width over height; 0 the texture's own
    std::string model;
    std::string picture;  // a picture file on disk
    std::vector<std::string> lines;
    std::int32_t currentLine = -1;
    std::string title;
    std::string exhibitPicture;  // a picture file on disk or a data-pack path
    std::string source;
    bool locked = false;
    bool isVoice = false;
    bool isMusic = false;
    float position = 0.0f;  // seconds
    float length = 0.0f;    // seconds
    bool playing = false;
    bool looping = false;
    float scale = 1.0f;
    ui::CrosshairStyle crosshairStyle{};
    bool showsCrosshair = false;
  };

  // One step of the HDR calibration or look preview. With no overlay the
  // texts are empty, the pattern 0 and both arrows possible.
  struct HdrStep {
    std::string stepText;  // packed "{key}\x1F{step}\x1F{steps}"
    std::string label;
    std::string valueText;
    std::string title;
    std::string hint;
    bool preview = false;
    std::int32_t pattern = 0;  // 0 none, 1 peak, 2 paper white, 3 menus, 4 shadows
    bool leftPossible = true;
    bool rightPossible = true;
  };

  // What the armory page draws.
  struct ArmoryView {
    std::int32_t weapon = 1;  // 1..5 a weapon, 6 the flashlight
    bool reloadTab = false;
    std::int32_t filter = 0;
    std::int32_t selectedSkin = 0;
    std::int32_t selectedReload = 0;
    std::int32_t selectedTorch = 0;
    std::int32_t credits = 0;
    std::int32_t bestWave = 0;
    std::int32_t daysCleared = 0;
    std::int32_t equippedSkin = 0;
    std::int32_t equippedReload = 0;
    std::int32_t equippedTorch = 0;
    bool previewPlaying = false;
    std::int32_t styleShown = 0;
    std::uint64_t ownedSkins = 1;
    std::uint32_t ownedReloadStyles = 1;
    std::uint32_t ownedTorches = 1;
    std::vector<std::int32_t> skins;  // the filtered skin list
  };

  // The survival page's card menu.
  struct SurvivalCardLine {
    std::string label;
    std::string value;
    bool valueIsKey = false;
  };
  struct SurvivalCard {
    std::int32_t id = 0;  // pressing the card activates this row id
    std::string title;
    std::string value;
    bool valueIsKey = false;
    std::string note;
    std::string detail;
    std::vector<SurvivalCardLine> lines;
  };
  struct SurvivalSection {
    std::string title;
    std::vector<SurvivalCard> cards;
  };
  struct SurvivalMenuModel {
    std::int32_t credits = 0;
    std::int32_t bestWave = 0;
    std::int32_t streak = 0;
    std::vector<SurvivalSection> sections;
  };

  // The slots, in their fixed order.
  /* 0 */ virtual ~PcSettingsSource() = default;
  /* 1 */ virtual void BuildSettingsUi(std::vector<Page>& out) = 0;
  /* 2 */ virtual std::optional<Item> UpdateRow() { return std::nullopt; }
  // The note keys of the update row and of every Item of the current page,
  // empty ones skipped, in page order.
  /* 3 */ virtual std::vector<std::string> AllDescriptionKeys();
  /* 4 */ virtual void ApplyChoice(std::int32_t rowId, std::int32_t value) = 0;
  /* 5 */ virtual void ActivateRow(std::int32_t rowId) = 0;
  /* 6 */ virtual void OnMenuOpened() {}
  /* 7 */ virtual void OnMenuClosed() {}
  /* 8 */ virtual std::string_view PageTitle() { return "pc_title"; }
  /* 9 */ virtual std::int32_t RefreshInterval() { return 15; }
  // True: the PC pages stay open; false: leave them.
  /* 10 */ virtual bool GoBack() { return false; }
  /* 11 */ virtual bool ShowsGameBehind() { return false; }
  /* 12 */ virtual bool IsLoopBrowserPage() { return false; }
  /* 13 */ virtual bool UsesSmallRows() { return IsLoopBrowserPage(); }
  /* 14 */ virtual std::string LoopPreviewPath(std::int32_t /*rowId*/) { return {}; }
  /* 15 */ virtual bool HasPreviewPanel() { return IsLoopBrowserPage(); }
  /* 16 */ virtual std::int32_t ArchiveMode() { return 0; }
  // A default Row whose picture is LoopPreviewPath of the row.
  /* 17 */ virtual Row RowPreview(std::int32_t rowId);
  /* 18 */ virtual bool IsViewingArchiveEntry() { return false; }
  /* 19 */ virtual std::string_view ArchiveViewHint() { return {}; }
  /* 20 */ virtual bool HdrOverlayActive() { return false; }
  /* 21 */ virtual bool PageSeeThrough() { return false; }
  /* 22 */ virtual HdrStep HdrCalibration() { return {}; }
  /* 23 */ virtual void HdrCalibrationInput(std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}
  /* 24 */ virtual void StopPreviewSound() {}
  /* 25 */ virtual void ArchiveMusicControl(std::int32_t /*rowId*/, std::int32_t /*command*/, float /*value*/) {}
  // The visible row to focus after a page change, once; -1 none.
  /* 26 */ virtual std::int32_t TakeFocusRequest() { return -1; }
  /* 27 */ virtual bool KeepsFocusAfterAction() { return false; }
  /* 28 */ virtual std::vector<std::string> PreviewPictures(std::int32_t /*rowId*/) { return {}; }
  /* 29 */ virtual std::string_view CreditLine() { return {}; }
  /* 30 */ virtual std::string_view StartQuestion() { return {}; }
  // The first row whose label key equals `label`, moved into `out`.
  /* 31 */ virtual bool FindRowByLabel(std::string_view /*label*/, Item& /*out*/) { return false; }
  /* 32 */ virtual std::int32_t TabCount() { return 0; }
  /* 33 */ virtual std::int32_t TabIndex() { return 0; }
  /* 34 */ virtual std::string_view TabLabel(std::int32_t /*tab*/) { return {}; }
  /* 35 */ virtual std::string_view TabDescription(std::int32_t /*tab*/) { return {}; }
  /* 36 */ virtual void SelectTab(std::int32_t /*tab*/) {}
  /* 37 */ virtual void OpenSupportPage() {}
  /* 38 */ virtual bool SupportPromptsEnabled() { return true; }
  /* 39 */ virtual void ResetReturnPage() {}
  /* 40 */ virtual bool OpenPageOfRow(std::string_view /*label*/) { return false; }
  /* 41 */ virtual bool RequestCrosshairPage() { return false; }
  /* 42 */ virtual bool RequestSurvivalPage() { return false; }
  /* 43 */ virtual bool RequestSurvivalPageFromGame() { return false; }
  /* 44 */ virtual bool RequestSurvivalPromo() { return false; }
  /* 45 */ virtual bool TakeLeaveRequest() { return false; }
  /* 46 */ virtual bool TakeCloseRequest() { return false; }
  /* 47 */ virtual bool SurvivalPromoDue() { return false; }
  /* 48 */ virtual bool SurvivalAvailable() { return false; }
  /* 49 */ virtual void DismissSurvivalPromo() {}
  /* 50 */ virtual bool IsArmoryPage() { return false; }
  /* 51 */ virtual ArmoryView ArmoryState() { return {}; }
  /* 52 */ virtual void SelectArmoryWeapon(std::int32_t /*weapon*/) {}
  /* 53 */ virtual void SelectArmoryTab(std::int32_t /*tab*/) {}
  /* 54 */ virtual void SetArmoryFilter(std::int32_t /*filter*/) {}
  /* 55 */ virtual void SelectArmoryItem(std::int32_t /*item*/) {}
  /* 56 */ virtual void BuyOrEquip(bool /*allWeapons*/) {}
  /* 57 */ virtual void PreviewReload() {}
  /* 58 */ virtual void RotateArmoryView(float /*turn*/, float /*tilt*/) {}
  /* 59 */ virtual bool IsSurvivalPage() { return false; }
  /* 60 */ virtual SurvivalMenuModel SurvivalMenu() { return {}; }
};

}  // namespace hv::game
