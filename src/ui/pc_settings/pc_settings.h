// The PC settings model: the program's hv::game::PcSettingsSource. It keeps
// the navigation of the PC pages (current page, the page to come back to,
// focus requests, one-shot requests), builds the current page as Page and
// Item records from the settings record and the game state, and answers the
// page-level questions of the menus (title, tabs, refresh rate, row search).
//
// The frame loop constructs one model once the game and the gamepad manager
// exist and destroys it when the loop ends. The model reaches the
// application, the game and the pads only through the seam of
// pc_settings_services.h and owns nothing it points to.
//
// Page ids: 0 (built like 17), 1 graphics, 2 microphone test, 3 lighting,
// 4 textures, 5 image effects, 6 loop browser, 7 mods, 8 extras, 9 the street
// or the speedrun results, 10 museum halls, 11 one hall, 12 VR, 13 sound,
// 14 accessibility, 15 display, 16 upscaling, 17 controls, 18 update
// question, 19 HDR, 20 survival choice, 21 crosshair, 22 key bindings,
// 23 armory, 24 survival promo; any other id behaves as page 0.
//
// Each page and each section of the tab pages has its own builder member.
// The builders are virtual so that a test can give a page the rows it needs
// to exercise the navigation over it.
//
// Main thread only; the model takes no lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/child_process.h"
#include "text/localize.h"
#include "ui/pc_settings/pc_settings_row_table.h"
#include "ui/pc_settings/pc_settings_services.h"
#include "ui/pc_settings_source/pc_settings_source.h"

namespace hv {

// The Museum's hall list: hall h (0 to kArchiveHalls - 1) has the row id
// kArchiveHallRows + h, on the page that lists them, in its choosing and
// previews, and for the focus when the player comes back from a hall.
inline constexpr std::int32_t kArchiveHallRows = 3000;
inline constexpr int kArchiveHalls = 10;

// The armory's selection: what the armory page has chosen, the weapon view's
// turn, tilt and reload preview, and the view's own bookkeeping. It lives as
// long as the PC settings and is not saved; the model's armory operations
// change the selection, the frame loop's weapon view (app/armory) reads it
// each frame while the armory page shows and advances its clocks.
struct ArmorySelection {
  std::int32_t weapon = 1;   // 1..5 a weapon, 6 the flashlight tab
  std::int32_t tab = 0;      // 0 skins, 1 reload animations
  std::int32_t filter = 0;   // 0 all, 1..5 rarity 0..4, 6 owned
  std::int32_t skin = 0;     // selected skin 0..63
  std::int32_t reload = 0;   // selected reload choice 0..4
  std::int32_t torch = 0;    // selected flashlight colour 0..4
  float turn = 0.55f;        // radians; the weapon view keeps it within 20 pi
  float tilt = 0.0f;         // radians, -0.85..0.85
  float holdTime = 0.0f;     // seconds; while above 0 the view stands still
  float previewRemaining = 0.0f;  // seconds; a reload preview plays while above 0
  float previewLength = 1.6f;     // seconds
  // The looks previewed on the night's own models (ended by going back or
  // closing the menu): previewed skin and reload style, and preview shown,
  // which the weapon view sets whenever it puts a skin or torch colour on
  // those models, so that the end puts the worn looks back once.
  std::int64_t previewSkin = -1;
  std::int32_t previewReload = -1;
  bool previewShown = false;
  // The weapon view's clock (a double: it is never reset, and the page may
  // be left open for days) and the textures it last applied (weapon slot
  // and skin, torch colour), and the change flag its reader clears.
  double runningTime = 0.0;
  int appliedSlot = -1;
  int appliedSkin = -1;
  int appliedTorchColour = -1;
  std::uint8_t texturesChanged = 0;
};

// "pc_off", "pc_on": value 0 off, 1 on.
void OffOnChoices(std::vector<std::string>& out);
// "0" to "10".
void ZeroToTenChoices(std::vector<std::string>& out);
// A backend's English reason as a note: a lower-case first letter a-z made
// upper case and "." appended; an empty text stays empty.
std::string SentenceForm(std::string_view text);

// HDR page: one row of page 19 from the settings record, for rows 6 to 9,
// 151 and 153 to 164 (the page and its overlays share it); false for any
// other row id.
bool BuildHdrRow(const Settings& settings, game::PcSettingsSource::Item& out, std::int32_t rowId);

// Museum pages: the counts over the exhibits of hall 0..9, or of every hall
// for a negative hall. An exhibit with the bonus flag adds 1 to `bonus` when
// it is open; every other one adds 1 to `total` and, when open, to `found`.
struct ArchiveCounts {
  std::int32_t found = 0;
  std::int32_t total = 0;
  std::int32_t bonus = 0;
  bool operator==(const ArchiveCounts&) const = default;
};
ArchiveCounts CountArchiveEntries(PcGameServices& game, std::int32_t hall);
// "pc_archive_found" with found and total when the total is not 0, else
// "pc_archive_bonus" with the bonus, localized in `language`.
std::string ArchiveCountText(const ArchiveCounts& counts, int language);

// Upscaling page: the short name of an upscaler kind ("FSR 3", "DLSS",
// "XeSS", "FSR 4", "MetalFX", else its display name); the frame-generation
// kinds row 20 offers, in choice order (0, 1, 2, 4: the frame loop's
// scripted switch looks its kind up here); and row 16's note: the render
// and output sizes while the scene renderer's upscaler runs, else its
// reason (possibly empty).
std::string UpscalerShortName(std::int32_t kind);
std::vector<std::int32_t> FrameGenerationKinds();
std::string RenderSizeNote(PcAppServices& app);

// The shipped loop previews in `folder`: its "loop-previews" folder when
// that holds a version.txt reading 5 and every entry's loop-N.png; empty
// otherwise.
std::filesystem::path ShippedLoopPreviewsIn(const std::filesystem::path& folder);
// Whether the text of a loop-previews version.txt begins, after any white
// space, with a number that reads 5 (what follows the number is not read).
bool IsLoopPreviewsVersionText(std::string_view text);

class PcSettings : public game::PcSettingsSource {
 public:
  using Page = game::PcSettingsSource::Page;
  using Item = game::PcSettingsSource::Item;

  PcSettings(PcAppServices& app, PcGameServices& game, PcPadServices& pads);
  ~PcSettings() override;
  PcSettings(const PcSettings&) = delete;
  PcSettings& operator=(const PcSettings&) = delete;

  void BuildSettingsUi(std::vector<Page>& out) override;
  std::vector<std::string> AllDescriptionKeys() override;
  void ApplyChoice(std::int32_t rowId, std::int32_t value) override;
  void ActivateRow(std::int32_t rowId) override;
  void OnMenuOpened() override;
  void OnMenuClosed() override;
  std::string_view PageTitle() override;
  std::int32_t RefreshInterval() override;
  bool GoBack() override;
  bool ShowsGameBehind() override { return false; }
  bool IsLoopBrowserPage() override { return currentPage == 6; }
  bool UsesSmallRows() override;
  bool HasPreviewPanel() override { return currentPage == 21 || currentPage == 6; }
  // ----- the loop browser and the preview panel (pc_settings_previews.cpp)
  // Page 6: the picture path of entry row 1000 + n (row 79 is entry 17)
  // when the entry is open; empty otherwise and on any other page.
  std::string LoopPreviewPath(std::int32_t rowId) override;
  // Pages 6, 10 and 11: the pictures to load ahead, each once.
  std::vector<std::string> PreviewPictures(std::int32_t rowId) override;
  std::int32_t ArchiveMode() override;
  bool IsViewingArchiveEntry() override { return currentPage == 11 && archiveViewing; }
  std::string_view ArchiveViewHint() override { return "pc_archive_view_hint"; }
  void StopPreviewSound() override;
  // The music controls of an exhibit row of page 11 (pc_settings_archive.cpp):
  // 0 play or pause, 1 seek by `value` seconds, 2 seek to `value` of the
  // track, 3 restart, 4 switch looping; only for an open music exhibit while
  // the game sound is up.
  void ArchiveMusicControl(std::int32_t rowId, std::int32_t command, float value) override;
  std::int32_t TakeFocusRequest() override;
  bool KeepsFocusAfterAction() override { return keepFocus; }
  bool FindRowByLabel(std::string_view label, Item& out) override;
  std::int32_t TabCount() override;
  std::int32_t TabIndex() override;
  std::string_view TabLabel(std::int32_t tab) override;
  std::string_view TabDescription(std::int32_t tab) override;
  void SelectTab(std::int32_t tab) override;
  void OpenSupportPage() override { ActivateRow(148); }
  bool SupportPromptsEnabled() override;
  void ResetReturnPage() override;
  bool OpenPageOfRow(std::string_view label) override;
  bool RequestCrosshairPage() override;
  bool RequestSurvivalPage() override;
  bool RequestSurvivalPageFromGame() override;
  bool RequestSurvivalPromo() override;
  bool TakeLeaveRequest() override;
  bool TakeCloseRequest() override;
  bool SurvivalPromoDue() override;
  bool SurvivalAvailable() override;
  void DismissSurvivalPromo() override;
  // The update offer below the tab pages, the line under the pages and the
  // question above pages 9, 18 and 24 (pc_settings_update.cpp).
  std::optional<Item> UpdateRow() override;
  std::string_view CreditLine() override;
  std::string_view StartQuestion() override;
  bool IsArmoryPage() override { return currentPage == 23; }
  bool IsSurvivalPage() override { return currentPage == 20; }
  // ----- the survival pages and the armory (pc_settings_survival.cpp,
  // pc_settings_armory.cpp)
  // Page 20's content as the survival page's card menu.
  SurvivalMenuModel SurvivalMenu() override;
  ArmoryView ArmoryState() override;
  void SelectArmoryWeapon(std::int32_t weapon) override;
  void SelectArmoryTab(std::int32_t tab) override;
  void SetArmoryFilter(std::int32_t filter) override;
  void SelectArmoryItem(std::int32_t item) override;
  void BuyOrEquip(bool allWeapons) override;
  void PreviewReload() override;
  void RotateArmoryView(float turn, float tilt) override;
  // The skin ids that pass the armory's filter, in id order: the list the
  // armory page and the weapon view browse.
  std::vector<std::int32_t> ArmoryFilteredSkins();
  // HDR page: the game behind the page, and the calibration and look-preview
  // overlays (pc_settings_hdr.cpp).
  bool PageSeeThrough() override;
  bool HdrOverlayActive() override;
  HdrStep HdrCalibration() override;
  void HdrCalibrationInput(std::int32_t stepDirection, std::int32_t previewMove, std::int32_t accept,
                           std::int32_t back) override;

  // ----- accessibility, VR and crosshair pages (pc_settings_access.cpp)
  // On page 21 the crosshair preview of the [crosshair] block for any row;
  // elsewhere the source's default.
  Row RowPreview(std::int32_t rowId) override;

  // Loop browser entry 0..17 is open: the release locks are off, or the
  // game was finished once and the entry's loop bit is set.
  bool LoopEntryOpen(int entry);
  // The loop previews' folder: the shipped one when in use, else
  // data/loop-previews-v5; the museum thumbnails' folder: --museum-previews
  // when given, else data/museum-previews-v3.
  std::filesystem::path LoopPreviewsDir();
  std::filesystem::path MuseumPreviewsDir();
  // Removes the previews of earlier versions and starts the headless
  // capture of the missing loop previews, at most twice a run, never in a
  // headless run or while the shipped previews are in use.
  void StartLoopPreviewCapture();
  // Row 113: starts the capture of missing museum thumbnails once a run.
  void CheckMuseumThumbnails();
  // The picture fields (texture, alphaText, aspect, model, exhibitPicture,
  // scale) of one exhibit, by its kind.
  Row ExhibitPreview(int index);
  // The panel of a hall row (page 10) or an exhibit row (page 11); a
  // default Row for any other row.
  Row MuseumRowPreview(std::int32_t rowId);
  // Seconds the previewing voice has played; 0 without the game sound.
  float PlayingVoicePosition();
  // The subtitle id of a voice exhibit's transcript.
  std::string VoiceTranscriptId(int index);

  // The pages of the tab strip, in order: 15, 16, 1, 13, 17, 14, 8, then 7
  // when mods are installed.
  std::vector<int> Tabs();

  // What the model reaches; the live effects of the row table use them.
  PcAppServices& AppServices() { return app_; }
  PcGameServices& GameServices() { return game_; }
  PcPadServices& PadServices() { return pads_; }

  // ----- state, in the order of construction
  std::string questionText;  // the buffers behind the text views handed out
  std::string creditText;
  std::string textBuffer;
  std::int32_t archiveEntry = 0;  // the museum hall 0..9 that page 11 shows
  bool archiveViewing = false;    // an exhibit of page 11 is being viewed
  std::int32_t focusRequest = -1;  // visible row to focus after the next page change
  bool keepFocus = false;
  bool gyroCalibrationFailed = false;
  std::int32_t previewEntry = -1;  // the entry index whose voice previews; -1 none
  std::uint32_t previewPlayingId = 0;
  std::uint64_t previewStartFrames = 0;  // the sound system's render clock at its start
  // The museum counts last logged; -1 each before the first log.
  ArchiveCounts loggedArchiveCounts{-1, -1, -1};
  bool museumCaptureStarted = false;
  bool loopCaptureRunning = false;
  std::int32_t loopCaptureAttempts = 0;
  bool loopCaptureHeadlessLogged = false;
  ChildProcess loopCapture;
  ChildProcess museumCapture;
  // The armory's selection; the frame loop's weapon view reads it.
  ArmorySelection armory;
  bool promoOnOpen = false;
  bool survivalFromGame = false;
  bool survivalReturnsToGame = false;
  bool closeMenuRequest = false;
  bool leaveRequest = false;
  std::int32_t crosshairReturn = 17;  // -1: opened by a request, back leaves the PC pages
  bool crosshairOnOpen = false;
  bool survivalOnOpen = false;
  bool survivalClosesMenu = false;
  std::int32_t keyCapture = -1;  // the key-binding row 0..13 waiting for a key; -1 none
  std::int32_t currentPage = 15;
  std::int32_t returnPage = 15;
  std::int32_t hdrCalibrationMode = 0;  // 0 none, 1 calibration, 2 look preview
  std::int32_t hdrCalibrationStep = 0;

  // ----- display page (pc_settings_display.cpp)
  // The sizes row 1 offers for the window mode in force, as (width, height):
  // exclusive fullscreen lists the display's own sizes; otherwise the
  // standard sizes within the desktop plus the stored size. Row 1 and its
  // choosing share the list, so an index names the same size in both.
  std::vector<std::pair<std::int32_t, std::int32_t>> ResolutionChoices();
  // The rates exclusive fullscreen offers at the stored size, highest first,
  // repeats within 0.01 Hz once; empty without a window.
  std::vector<double> RefreshRateChoices();

  // ----- upscaling page (pc_settings_upscaling.cpp)
  // The upscaler kinds row 15 offers, in choice order (0, 1, 5, 2, 3); with
  // `blocked`, one blocking note per kind, empty for a kind that can be
  // chosen now.
  void ListUpscalers(std::vector<std::int32_t>& kinds, std::vector<std::string>* blocked = nullptr);
  // The running DLSS 5 state worked out afresh from the [upscaling] keys,
  // the environment and the DLSS 5 availability.
  void RefreshNeuralState();

 protected:
  // The page builders: each appends the sections of its page.
  virtual void BuildGraphicsPage(std::vector<Page>& out);
  virtual void BuildMicrophoneTestPage(std::vector<Page>& out);
  virtual void BuildLightingSection(std::vector<Page>& out);
  virtual void BuildTexturesSection(std::vector<Page>& out);
  virtual void BuildEffectsSections(std::vector<Page>& out);
  // Polls the loop-preview capture and may start it, except while
  // BuildingForAudit().
  virtual void BuildLoopBrowserPage(std::vector<Page>& out);
  virtual void BuildModsPage(std::vector<Page>& out);
  virtual void BuildExtrasPage(std::vector<Page>& out);
  virtual void BuildStreetPage(std::vector<Page>& out);
  virtual void BuildArchivePage(std::vector<Page>& out);  // pages 10 and 11
  virtual void BuildVrPage(std::vector<Page>& out);
  virtual void BuildAccessibilityPage(std::vector<Page>& out);
  virtual void BuildUpdatePage(std::vector<Page>& out);
  virtual void BuildHdrPage(std::vector<Page>& out);
  virtual void BuildSurvivalPage(std::vector<Page>& out);  // pages 20 and 24
  virtual void BuildCrosshairPage(std::vector<Page>& out);
  virtual void BuildKeyBindingsPage(std::vector<Page>& out);
  // The sections of the tab pages 15, 16, 13 and 17; each fills its rows
  // into a section whose title and column are already set.
  virtual void BuildDisplaySection(Page& section);
  virtual void BuildUpscalingSection(Page& section);
  virtual void BuildFrameGenerationSection(Page& section);
  virtual void BuildDlss5Section(Page& section);
  virtual void BuildSoundSection(Page& section);
  virtual void BuildControlsSection(Page& section);

  // How a handler of a value row ends: it has no handler, it returned early
  // (nothing more happens), or the change takes the common end (or only a
  // save).
  enum class ValueChange : std::uint8_t { NoHandler, Early, Common, SaveOnly };
  // The steps every value change of rows 0 to 621 ends with: the HDR page's
  // value rows (151, 153 to 163) regrade first; the live HDR values and the
  // graphics block reach the renderer (not for SaveOnly); hv.ini is written
  // once when there is a settings path.
  void EndValueChange(std::int32_t rowId, ValueChange change);
  // Stores through a row table entry, then runs its live effect and its end.
  void ApplyEntry(const RowEntry& entry, std::int32_t value);

  // True while AllDescriptionKeys builds pages for the layout audit: a build
  // then has no lasting effect (no capture is polled or started).
  bool BuildingForAudit() const { return buildingForAudit_; }

  PcAppServices& app_;
  PcGameServices& game_;
  PcPadServices& pads_;

 private:
  void BuildTabSections(std::vector<Page>& out);
  // Ends the armory preview: puts the night's worn looks back.
  void EndArmoryPreview();
  // Sets focusRequest to the index of the last row with `rowId` over the
  // current page's rows; unchanged when there is none.
  void FocusRow(std::int32_t rowId);
  // Walks the row search list for `label`; on a match leaves the page as
  // the current one, moves the row into `out` and gives its page id.
  std::optional<int> SearchRow(std::string_view label, Item* out);
  void SaveSettingsFile();

  // ----- choosing and activating rows (pc_settings_choosing.cpp)
  // The handlers of rows 0 to 621 that are not entries of the row table.
  ValueChange ApplyValueRow(std::int32_t rowId, std::int32_t value);
  // Display page: rows 0 to 5 and 136; none for any other row.
  std::optional<ValueChange> ApplyDisplayValueRow(std::int32_t rowId, std::int32_t value);
  void ChooseRenderingApi(std::int32_t value);
  // Display page: row 149 opens the HDR page, and the HDR page's buttons
  // (ActivateHdrRow); false for any other row.
  bool ActivateDisplayRow(std::int32_t rowId);
  // HDR page: rows 6 to 9, 154 to 163; none for any other row.
  std::optional<ValueChange> ApplyHdrValueRow(std::int32_t rowId, std::int32_t value);
  // Upscaling page: rows 15 to 18, 20, 21 and 137; none for any other row.
  std::optional<ValueChange> ApplyUpscalingValueRow(std::int32_t rowId, std::int32_t value);
  // Upscaling page: whether DLSS 5 can run now, from the renderer, the
  // neural backend and the runtime the settings name.
  NeuralStatus NeuralAvailability();
  // HDR page: rows 150 and 152 open the overlays, 163 resets the grading.
  bool ActivateHdrRow(std::int32_t rowId);
  // HDR page: the overlay is shown (page 19, an overlay open, HDR usable and on).
  bool HdrOverlayInForce();
  void CloseHdrOverlay();
  // The game takes the crosshair block and hv.ini is written.
  void CrosshairStep();
  // Rows 95, 96, 97, 101, 89 and 90: the armory and survival selections.
  void ChooseArmorySelection(std::int32_t rowId, std::int32_t value);
  // ----- the survival pages and the armory
  // Rows 80 to 88 and 91 to 93; true: done.
  bool ActivateSurvivalRow(std::int32_t rowId);
  // Rows 98 to 100 and 102, the armory's older row actions; true: done.
  bool ActivateArmoryRow(std::int32_t rowId);
  // Row `rowId` starts the night: on the street at once, elsewhere through
  // the loop browser's pick; the menu closes unless the pick is refused.
  void StartNightFromPage(std::int32_t rowId);
  // Row 91: the debug credits, the selection as the armory opens, page 23.
  void OpenArmory();
  // The owned checks over a progress record: the equipped skin, reload
  // choice and flashlight colour as stored, read as what may be used; a
  // reload style 0..3 the player may use.
  std::int32_t OwnedSkin(std::int32_t stored, const PcSurvivalProgress& progress);
  bool ReloadStyleOwned(std::int32_t style, const PcSurvivalProgress& progress);
  std::int32_t OwnedReloadChoice(std::int32_t stored, const PcSurvivalProgress& progress);
  static std::int32_t OwnedTorch(std::int32_t stored, const PcSurvivalProgress& progress);
  std::vector<std::int32_t> FilteredSkins(std::int32_t filter, const PcSurvivalProgress& progress);
  // Keeps the selected skin inside the filtered list (its first entry when
  // the list lacks it; nothing for an empty list).
  void KeepSkinInFilter(const PcSurvivalProgress& progress);
  // The reload style the armory shows for the selection, and the preview of
  // it started (nothing on the flashlight tab).
  std::int32_t ShownReloadStyle(const PcSurvivalProgress& progress);
  void StartReloadPreview(const PcSurvivalProgress& progress);
  // Takes `price` credits when it is above 0 and covered; false otherwise.
  static bool Pay(PcSurvivalProgress& progress, std::int32_t price);
  // Every purchase and equip ends here: the record and its changed flag,
  // survival_profile and hv.ini, and the looks of a running night.
  void WriteSurvivalProgress(const PcSurvivalProgress& progress);
  // The families of ActivateRow that can finish the dispatch; true: done.
  bool ActivateMuseumRow(std::int32_t rowId);

  // ----- the museum pages (pc_settings_archive.cpp)
  void BuildHallList(std::vector<Page>& out);
  void BuildHall(std::vector<Page>& out);
  // Row 114: every unlock forgotten, in memory and in hv.ini.
  void LockArchive();
  // Rows 4000 + entry index; false for any other row.
  bool ActivateExhibitRow(std::int32_t rowId);
  // Plays or pauses an entry's music.
  void ToggleArchiveMusic(std::int32_t index);
  // The game's language clamped to 0..13.
  int ArchiveLanguage();
  // ----- the extras page and page 9 (pc_settings_extras.cpp)
  // Rows 37, 38, 70 to 79, 103, 109, 115 and 186; true: done.
  bool ActivateExtrasRow(std::int32_t rowId);
  // Row 104: the third-person view; none for any other row.
  std::optional<ValueChange> ApplyExtrasValueRow(std::int32_t rowId, std::int32_t value);
  // The New Game+ progress 0..4 that rows 79 and 106 show.
  std::int32_t NewGamePlusProgress();
  // The reset and send-log sections that close page 8.
  void BuildResetAndLogSections(std::vector<Page>& out);
  // Page 9 shows the results: the street offer is pending and the timer's
  // run has finished.
  bool ShowsSpeedrunResults();
  bool StreetSurvivalOffered();
  void BuildSpeedrunResults(std::vector<Page>& out);
  // The survival visions capture's step, when survival is open and the run
  // is not a VR one.
  void StepVisionsCapture();
  // Row 103: the loop browser's unlocks forgotten, in the game and hv.ini.
  void ClearLoopUnlocks();
  void ResetProgressRow();
  void SendLogRow();
  bool ActivateControlsRow(std::int32_t rowId);
  void ActivatePageRow(std::int32_t rowId);
  // Row 134: the gyro calibration; true when the row was it.
  bool ActivateAccessibilityRow(std::int32_t rowId);

  // ----- key bindings page (pc_settings_controls.cpp)
  // At the start of a build of page 22: a finished key capture is taken,
  // bound (unless cancelled) and stored in [keys]; keyCapture becomes -1.
  void CommitKeyCapture();

  // ----- graphics pages (pc_settings_graphics.cpp)
  // The handlers of the graphics rows that are not row-table entries; none
  // for any other row.
  std::optional<ValueChange> ApplyGraphicsValueRow(std::int32_t rowId, std::int32_t value);

  // ----- the sound page and the microphone test (pc_settings_sound.cpp)
  // The handlers of rows 10, 11, 24 to 27 and 29 to 31; none for other rows.
  std::optional<ValueChange> ApplySoundValueRow(std::int32_t rowId, std::int32_t value);
  // Row 26 opens the microphone test; true: done.
  bool ActivateSoundRow(std::int32_t rowId);

  // ----- the update row, the update question and the mods page
  // (pc_settings_update.cpp, pc_settings_mods.cpp)
  // Rows 39, 40, 41 and 69; true: done.
  bool ActivateUpdateRow(std::int32_t rowId);
  // A release is known that this installation can install itself.
  bool UpdateOffered();
  // Built once, on first use, then kept for the run.
  std::string updateMessage_;
  std::string versionLine_;

  bool buildingForAudit_ = false;
};

}  // namespace hv
