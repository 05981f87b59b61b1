// The console game's in-game option menu, shown over the game on pause and
// once at the first start, drawn with the console's own option model and
// layout from the player's data. The menu keeps a deep copy of the model and
// adds the PC port's rows to it once, at Build: the entry to the PC settings
// pages, quit, return from the street (or leave the date), crosshair, the
// Vudodede Devev promotion, and fifteen subtitle-language rows in place of
// the console's nine. Every frame it only writes the node states of its
// instance: texts, fonts, colours, visibility, the highlight bars and the
// button art of the player's device.
//
// Model units: x to the right, y up, positions relative to the parent node;
// a model point (x, y) is the canvas point (640 + 10 x, 360 - 10 y).
//
// The console model is the player's file: every node the menu relies on may
// be missing. A missing template adds nothing (its id stays -1), a missing
// parent puts the clone at the root, and every later use of a missing node
// is skipped; nothing indexes past the node list.
//
// Main thread only. The UI assets must outlive the menu; the menu must not
// move once built (its instance points into its own model).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "formats/ui/uia.h"
#include "formats/ui/uia_player.h"
#include "formats/ui/uif.h"
#include "game/ui/menu_cursor.h"
#include "game/ui/pc_menu.h"
#include "ui/pc_menu/pc_menu.h"
#include "input/state/input_state.h"
#include "ui/choice/choice_dialog.h"
#include "ui/crosshair/crosshair.h"
#include "ui/prompt_text/prompt_glyph.h"
#include "ui/uif/uif_instance.h"

namespace hv {
class Vfs;
}  // namespace hv

namespace hv::ui {
class UiDrawList;
struct UiCanvas;
}  // namespace hv::ui

namespace hv::game {

class Game;
class PcSettingsSource;
class UiAssets;
struct UiInput;

class OptionMenu {
 public:
  static constexpr std::string_view kModelPath = "/Assets/qorv/ui/ModelAsset/sys_option/Scenes/UI_sys_option.uif";
  static constexpr std::string_view kLayoutPath = "/Assets/qorv/ui/LayoutAsset/sys_option/UI_sys_option.uilb";
  static constexpr int kLanguageRows = 15;
  static constexpr int kSelectorOff = 4;  // the selector of "off"; 5 + language when on
  static constexpr std::uint32_t kColourTrack = ui::kUiaColour;
  // The values of `state`.
  static constexpr int kClosed = 0, kOpening = 1, kOpen = 2, kClosing = 3;

  // Nodes of the console model the menu relies on.
  struct ConsoleNode {
    static constexpr std::uint32_t kLegend[4] = {2, 37, 155, 158};
    static constexpr std::uint32_t kPage = 39;  // root of the console page, parent of the added rows
    static constexpr std::uint32_t kBrightnessGauge = 40;
    static constexpr std::uint32_t kBrightnessTitle = 41;
    static constexpr std::uint32_t kBrightnessTip = 48;
    static constexpr std::uint32_t kPanel = 61;
    static constexpr std::uint32_t kPanelAlternative = 69;
    static constexpr std::uint32_t kShade = 72;
    static constexpr std::uint32_t kPromoLine = 74;
    static constexpr std::uint32_t kCameraTitle = 78;
    static constexpr std::uint32_t kBar = 80;
    static constexpr std::uint32_t kBarImage = 81;
    static constexpr std::uint32_t kCameraRowB = 94;  // template of the PC entry row
    static constexpr std::uint32_t kEntryIcon = 104;
    static constexpr std::uint32_t kEntryGlow = 106;
    static constexpr std::uint32_t kCameraXLabel = 108;  // template of the PC entry label
    static constexpr std::uint32_t kRowIcon = 113;
    static constexpr std::uint32_t kBack = 115;
    static constexpr std::uint32_t kRowGlow = 116;
    static constexpr std::uint32_t kSubtitlesTitle = 119;
    static constexpr std::uint32_t kLanguageRow = 120;
    static constexpr std::uint32_t kLanguageText = 121;
    static constexpr std::uint32_t kOptionsTitle = 150;
  };

  // The two UIAs and the speed a layout entry names; either UIA may be null.
  struct Animation {
    const ui::UiaAnimation* first = nullptr;
    const ui::UiaAnimation* second = nullptr;
    float speed = 1.0f;
  };

  // An icon and glow node of the model and the prompt they show.
  struct PromptIcon {
    std::int32_t icon = -1;
    std::int32_t glow = -1;
    PromptBinding binding;
  };

  // A subtitle-language row: its text key and the name shown when the
  // console's language file lacks the key (rows 8 to 14 only).
  struct LanguageName {
    std::string_view key;
    std::string_view builtIn;
  };
  static const std::array<LanguageName, kLanguageRows>& LanguageNames();

  OptionMenu() = default;
  OptionMenu(const OptionMenu&) = delete;
  OptionMenu& operator=(const OptionMenu&) = delete;

  // ---- the model and layout ----

  // Copies the model and adds the PC rows, reads the layout's animations
  // (files through `vfs`; none without it) and binds the instance. False,
  // with nothing made, when the model is missing: Open then does nothing.
  // A missing or bad layout or animation file is a warning; the menu then
  // runs without those animations.
  bool Build(UiAssets& resources, const Vfs* vfs);
  bool Built() const { return model != nullptr; }

  // Clones node 80 as "option_{name}_bar" under `parent` at `position`, and
  // node 81 as "option_{name}_bar_image" under it at (0, 0). The bar's id.
  std::int32_t AddBar(std::int32_t parent, glm::vec2 position, std::string_view name);
  // Clones the template as "pc_settings_entry_{name}" under `parent` at the
  // template's position.
  std::int32_t AddPcEntryNode(std::int32_t templateId, std::int32_t parent, std::string_view name);
  // Clones the template as `name` under node 39 at `position` plus the
  // template's offset from node 115, so that an icon keeps its place beside
  // a text set at `position`.
  std::int32_t AddIcon(std::int32_t templateId, glm::vec2 position, std::string_view name);
  // The PC entry row with its icon, glow and label; with both art slots the
  // icon and glow show the left half of the PC button art.
  void AddPcEntry(std::int32_t iconSlot, std::int32_t glowSlot);

  // ---- animations ----

  // The UIA at a path, kept by the menu; null for an empty path (silently)
  // or after "ui: option animation {}: {}".
  const ui::UiaAnimation* LoadAnimation(std::string_view path);
  // The layout entry of that name; null when the layout has none.
  const Animation* FindAnimation(std::string_view name) const;
  // Plays both UIAs of the entry; warns "ui: option animation {} missing"
  // for an unknown name.
  void PlayAnimation(std::string_view name, bool loop);
  bool IsAnimationPlaying(std::string_view name) const;
  // The colour track of the entry's first UIA in the menu's target group at
  // `frame`; (1, 0, 0, 0) when any of them is missing.
  glm::vec4 SampleColour(std::string_view name, float frame) const;
  // The alpha of the selection pulse at `frame`; 1 when it is missing.
  float SelectionPulse(float frame) const;
  void StopZoom();
  // Fresh node states, with the console's fixed font and shades.
  void PrepareNodeStates();

  // ---- texts, prompts and highlights (written every frame) ----

  // The text of a console key in the menu language: the port's own table
  // first, then the console's OPTIONS table, else empty.
  void SetNodeTextKey(std::int32_t node, std::string_view key);
  void RefreshTexts();
  // Whether the output is HDR (the brightness row is then disabled).
  void SetHdrActive(bool on);
  void ApplyPageState();
  bool PcPageHasFocus() const;
  void UpdatePrompts();
  void ApplyLanguageRows();
  void PlaySelectionAnimations();
  void ApplyBrightnessScale();
  // The row highlight bars and row text colours of one update; `interactive`
  // while the console page's rows take input.
  void ApplyRowHighlights(bool interactive);

  // ---- states and input ----

  static constexpr float kTick = 1.0f / 30.0f;

  // Opens on pause or at the first start (the console page, or the PC page
  // when asked and a source exists). Nothing without a model.
  void Open(Game& game, bool firstBoot, bool startOnPcPage);
  // The rows' values (subtitles and language, the inverts, brightness) and
  // the offers (date, street, crosshair) from `game`: at an opening, and when
  // an open menu goes on over another game, whose options its close stores.
  void ReadGame(Game& game);
  // One frame: the fade, the 1/30 s ticks, the page switch, the page's
  // input, the highlights and the close's end.
  void Update(Game& game, const UiInput& input, float dt);
  // 0 when a close began; non-zero when closed or already closing.
  int Close();
  // Begins the switch from the console page to the PC page, as the page's
  // own PC button does: while the menu opens or is open, not during another
  // page switch, with a source. False when no switch began.
  bool OpenPcPage(Game& game);
  // The menu's choices into the game's options.
  void StoreOptions(Game& game);
  void SwitchPage(Game& game, int page);
  // Every frame: the animations advance and apply, then the page state and
  // the language rows.
  void Advance(float dt);
  // ("quit" or "street", the cursor row) while that confirmation is open on
  // the console page; the PC menu's question or confirmation on its page;
  // else ("none", 0).
  std::pair<std::string_view, std::int32_t> PendingQuestion() const;
  // The item kind under a pointer in model units (0 none .. 7 the promotion's close mark).
  int HitTest(glm::vec2 pointer) const;
  // A click at the pointer: may set fields of the frame's input copy.
  void Click(Game& game, glm::vec2 pointer, UiInput& input);

  // ---- dialogs and the promotion ----
  void OpenConfirm(Game& game, bool quit, std::uint32_t heldButtons);
  void UpdateDialog(Game& game, const UiInput& input, float dt);
  void SelectCrosshair(Game& game);
  void SelectPromo(Game& game);
  void DismissPromo(Game& game);
  // The promotion box at the top right, sliding in with its fade: only on
  // the console page with the promotion shown, no dialog open and no page
  // switch running. `accent` is the slow pulse of its accents (0..1).
  void RecordPromo(ui::UiDrawList& list, const ui::UiCanvas& canvas);
  // The record of the dialog that shows while the menu is opening or open
  // and no page switch runs (the NG+4 notice, or the open confirmation);
  // false when none shows.
  bool FillDialogRecord(ui::TextChoices& record) const;
  // The accent pulse: 0.5 + 0.5 sin(2.4 t) of the time Advance has run.
  float AccentPulse() const;

  // Opening (1, 0, 0, 0) or the set-in's colour at its frame while it plays;
  // closed or closing all 0.
  glm::vec4 OpenProgress() const;

  // ---- recording (canvas pixels of the 1280 x 720 canvas, y down) ----

  // One frame of the menu into the draw list: a full-screen PC page (the
  // HDR calibration, the archive viewer, the armory or survival page) in
  // place of the menu, or the menu's model with its overlays (side bars,
  // the promotion, the PC page's description and preview, the crosshair
  // preview, an open choice list, the dialog and the hint line). Nothing
  // while closed or without a model.
  void Record(ui::UiDrawList& list, const ui::UiCanvas& canvas);
  // The HDR calibration's screen from the source's step record.
  void RecordCalibration(ui::UiDrawList& list, const ui::UiCanvas& canvas);
  // Node 61's mesh at a canvas centre, scaled to `width`, with node 69's picture.
  void DrawPanel(ui::UiDrawList& list, const ui::UiCanvas& canvas, glm::vec2 centre, float width);
  // The crosshair page's preview: two backdrops and four crosshairs with the
  // hit marker in turn; advances the preview time by 1/60 s.
  void RecordCrosshairPreview(ui::UiDrawList& list, const ui::UiCanvas& canvas, const ui::CrosshairStyle& style);
  // The PC menu's open drop-down list of choices.
  void RecordChoiceList(ui::UiDrawList& list, const ui::UiCanvas& canvas, const PcMenu::DropdownList& record);
  // The drop-down list's prompt line: "{accept} " and the text of "pc_ok",
  // three blanks, "{back} " and the text of "pc_back".
  static std::string ChoiceListPrompt(int language);
  // A packed message (0x1F inside) through LocalizeFormatted, any other
  // text through Localize, in the menu language.
  std::string LocalizeLine(std::string_view text) const;
  // Font 2 at `size`, wrapped at 1040 and centred in (120, top)-(1160, bottom).
  void RecordLine(ui::UiDrawList& list, const ui::UiCanvas& canvas, std::string_view text, float size, float top,
                  float bottom, glm::vec4 colour);

  ui::UifInstance& Instance() { return instance; }
  const ui::UifModel* Model() const { return model; }
  const std::vector<PromptIcon>& PromptIcons() const { return promptIcons; }
  float BarHalfWidth() const { return barHalfWidth; }

  // ---- the menu's data ----
  bool hdrActive = false;
  bool pcPageHadFocus = false;
  UiAssets* resources = nullptr;
  const ui::UifModel* model = nullptr;  // the own copy once built
  ui::UifModel ownModel;
  PcMenu pcMenu;
  PcPageDrawer pcPageDrawer;
  PcSettingsSource* source = nullptr;
  int page = 0;          // 0 console page, 1 PC settings page
  int targetPage = 0;
  float pageTimer = -1.0f;  // frames since a page switch began; -1: none runs
  std::int32_t pcEntryRow = -1, pcEntryIcon = -1, pcEntryGlow = -1, pcEntryLabel = -1;
  std::vector<std::int32_t> languageRows, languageTexts;
  std::int32_t languageBar = -1, languageBarImage = -1;
  std::int32_t quitText = -1;
  bool quitConfirmOpen = false, quitConfirmMirror = false;
  ui::MenuCursor dialogCursor;  // of the open confirmation or notice
  float dialogTimer = 0.0f;
  std::int32_t streetText = -1, streetIcon = -1, streetGlow = -1;
  std::int32_t crosshairText = -1, crosshairIcon = -1, crosshairGlow = -1;
  bool crosshairShown = false;
  std::int32_t quitIcon = -1, quitGlow = -1;
  bool streetShown = false;
  bool streetConfirmOpen = false;
  bool streetChosen = false;
  bool dateRunning = false;
  std::int32_t entryBar = -1, backBar = -1, quitBar = -1, streetBar = -1, crosshairBar = -1;
  std::int32_t promoTitle = -1, promoLine = -1, promoAction = -1;
  std::int32_t promoIcon = -1, promoGlow = -1, promoBar = -1;
  float barHalfWidth = 0.5f;
  bool promoShown = false;
  bool promoSeenOpen = false;
  bool ng4NoticeOpen = false;
  float promoFade = 0.0f;
  int hoveredItem = 0;  // 0 none, 1 PC entry, 2 back, 3 quit, 4 street, 5 crosshair, 6 promotion, 7 its close mark
  float hoverTimer = 0.0f;  // frames since the hovered item changed
  std::vector<PromptIcon> promptIcons;
  PromptFamily promptStyle;  // written by the game UI every frame
  std::uint8_t lastPromptFamily = 0;
  bool lastFamilyValid = false;
  std::uint32_t animationTargetKey = 0;
  ui::UifInstance instance;
  ui::UiaPlayer player;
  std::unordered_map<std::uint64_t, Animation> animations;  // by 48-bit name code
  std::vector<std::unique_ptr<ui::UiaAnimation>> loadedAnimations;
  int state = 0;  // 0 closed, 1 opening, 2 open, 3 closing
  bool firstBoot = false;
  bool closedThisFrame = false;
  int selector = kSelectorOff;
  bool invertY = false, invertX = false;
  int brightness = 5;
  int menuLanguage = 0;
  bool languageChangePending = false;
  float pendingTimer = 0.0f;
  bool zoomReleased = false, zoomed = false;
  float zoomTimer = 0.0f;
  std::array<std::int32_t, ui::kUifTextureSlotCount> savedColourA{-1, -1, -1, -1};  // node 61's texture slots
  std::array<std::int32_t, ui::kUifTextureSlotCount> savedColourB{-1, -1, -1, -1};  // node 69's
  bool closeEvent = false, closeSeen = false;
  float tickAccumulator = 0.0f;
  float visibility = 0.0f;
  ArmoryPage armoryPage;
  SurvivalPage survivalPage;
  // The hosted screens the recording asks: the embedded ones unless lent.
  PcPageDrawer* pageDrawer = &pcPageDrawer;
  ArmoryPage* armory = &armoryPage;
  SurvivalPage* survival = &survivalPage;
  bool legendHidden = false;
  // Seconds of the crosshair preview, never reset: a double, so that the
  // preview keeps its pace in a menu left open for days.
  double previewTime = 0.0;
  // Seconds Advance has run while the menu was not closed, within one
  // period of the accent pulse.
  float accentTime = 0.0f;

 private:
  // A PC menu node as the menu's node ids count it: -1 for one it lacks.
  static std::int32_t PcNode(std::uint16_t id) { return id == PcMenu::kNoNode ? -1 : id; }
  // The node with this id in the own model; null for -1 or a missing one.
  const ui::UifNode* NodeOf(std::int32_t id) const;
  // Appends a copy of node `templateId` named `name` under the node `parent`
  // (the root when it is missing) at `position`; -1 when the template is
  // missing or the model is full.
  std::int32_t Clone(std::int32_t templateId, std::int32_t parent, glm::vec2 position, std::string_view name);
  // The sum of the positions from the node up to (not including) `stop`.
  glm::vec2 PositionUpTo(std::uint32_t id, std::uint32_t stop) const;
  // The state of an existing node; null for -1 or a missing node.
  ui::UifNodeState* StateOf(std::int32_t id);
  void SetVisible(std::int32_t id, bool visible);
  void SetColour(std::int32_t id, glm::vec4 colour);
  void SetAlpha(std::int32_t id, float alpha);
  void SetFont(std::int32_t id, std::int32_t font);
  void SetText(std::int32_t id, std::string text);
  // The own model's texture slot of a name, appended when it has none.
  std::int32_t TextureSlot(std::string_view name);
  void ReadLayout(const Vfs* vfs);
  // Moves an icon or glow node onto a generated glyph, or back to the
  // layout's own art.
  void ApplyGlyph(std::int32_t node, const PromptGlyph& glyph, bool glow);
  // While HDR is active: the brightness title and tip explain why the row is off.
  void WriteHdrNotes();
  // The language text of row i as RefreshTexts writes it.
  std::string LanguageText(int row);

  void UpdateOriginalPage(Game& game, UiInput& input, float dt);
  // The PC page's frame: the armory or survival screen while the source
  // shows it, else the PC menu's input; then the menu's own leave and quit.
  void UpdatePcPage(Game& game, const UiInput& input, float dt);
  // The game's one-shot leave-menu flag (cleared) or the source's close
  // request (read once).
  bool TakeLeaveMenu(Game& game);
  // Posts a sound event through the game's audio front end, when it has one.
  static void Post(Game& game, std::string_view event);
  // Date running, street shown and crosshair shown from the game.
  void RefreshOffers(Game& game);
  // The language row of a selector's step: 4 wraps to 18 going up, 18 to 4 going down.
  void StepSubtitle(Game& game, bool up);

  const Vfs* vfs_ = nullptr;
};

}  // namespace hv::game
