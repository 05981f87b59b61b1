// The PC pages inside the console game's option menu: the view and the
// controller over a PC settings source. The menu keeps a copy of the source's
// current pages, places their items as rows in one or two columns, and owns a
// fixed element tree of nodes cloned into the option menu's UI model (titles,
// 40 row slots, 6 section headers, 10 tabs, the focus bar, the scroll bar,
// hints). It never changes a setting itself: every change goes through the
// source, and the pages are rebuilt whole from it on every reload, never
// patched in place. The focus survives reloads by item id, not by index.
//
// Units: the menu works in canvas units of 10 pixels on the 1280 x 720 UI
// canvas, x to the right and y upward, relative to the root node, which sits
// 7.5 units left of the canvas centre: a point (x, y) is at pixel
// ((x - 7.5) x 10 + 640, 360 - 10 y). Pointer positions arrive relative to
// the canvas centre, (u, v) at pixel (u x 10 + 640, 360 - 10 v); hit tests
// add 7.5 to u. Rectangles in pixels say so.
//
// Focus: -1 the tab strip (only with tabs), 0..rows-1 a placed row, rows the
// back row.
//
// Pages come in three kinds, decided by the source: settings pages (rows of
// measured height, continuous scrolling), picture pages (one-line rows two
// units apart in a window of 18) and Museum pages (the hall grid and the
// exhibit shelf, whose rows are cards with fixed pixel geometry).
//
// The source and the UI instance the menu measures with are borrowed; the
// option menu attaches the source while the PC pages show. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "ui/pc_settings_source/pc_settings_source.h"

namespace hv::ui {
class UiaAnimation;
class UifInstance;
class UifModel;
struct TextChoices;
}  // namespace hv::ui

namespace hv::game {

class GameAudio;
struct UiInput;

class PcMenu {
 public:
  using Item = PcSettingsSource::Item;
  using Page = PcSettingsSource::Page;

  static constexpr int kRowSlots = 40;
  static constexpr int kSectionSlots = 6;
  static constexpr int kTabSlots = 10;
  static constexpr int kPictureWindow = 18;
  static constexpr int kDropdownShown = 8;
  static constexpr std::uint16_t kNoNode = 0xFFFF;
  // The right-to-left language: its tab strip runs right to left.
  static constexpr int kRightToLeftLanguage = 9;

  // One placed row.
  struct VisibleRow {
    std::int32_t page = 0;  // index into the pages
    std::int32_t item = 0;  // index into that page's items
    float labelX = 0.0f;
    float y = 0.0f;  // top of the row before scrolling
    float valueX = 0.0f;
    float valueY = 0.0f;  // equal to y
    std::int32_t lines = 1;
    std::int32_t column = 0;  // 0 left, 1 right
    bool firstOfSection = false;
  };

  // The nodes of one row slot.
  struct RowSlot {
    std::uint16_t label = kNoNode;
    std::uint16_t group = kNoNode;  // the value group; the value sits in it
    std::uint16_t value = kNoNode;
    std::uint16_t decrease = kNoNode;
    std::uint16_t increase = kNoNode;
  };
  struct SectionSlot {
    std::uint16_t header = kNoNode;
    std::uint16_t rule = kNoNode;
  };

  // The element tree's node ids (kNoNode for an element whose template the
  // model lacks).
  struct Elements {
    std::uint16_t root = kNoNode, title = kNoNode, help = kNoNode;
    std::uint16_t backIcon = kNoNode, backGlow = kNoNode, backText = kNoNode, quitText = kNoNode;
    std::uint16_t navigationText = kNoNode;
    std::array<std::uint16_t, kTabSlots> tabs{};
    std::uint16_t tabRule = kNoNode, tabBarGroup = kNoNode, tabBar = kNoNode;
    std::uint16_t tabPrev = kNoNode, tabNext = kNoNode, support = kNoNode, updateButton = kNoNode;
    std::uint16_t barGroup = kNoNode, bar = kNoNode;
    std::uint16_t arrowUp = kNoNode, arrowDown = kNoNode, track = kNoNode, thumb = kNoNode;
    std::array<RowSlot, kRowSlots> rows{};
    std::array<SectionSlot, kSectionSlots> sections{};
  };

  // Four floats: left, bottom, right, top, canvas units.
  struct Box {
    float left = 0.0f, bottom = 0.0f, right = 0.0f, top = 0.0f;
  };
  struct ScrollBar {
    bool shown = false;
    bool canScrollUp = false;
    bool canScrollDown = false;
    Box up, down, track, thumb;
  };

  // The open drop-down list, in pixels.
  struct DropdownList {
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
    std::int32_t hovered = 0;
    std::int32_t current = 0;
    std::int32_t firstShown = 0;
    std::int32_t shownCount = 0;
    float entryHeight = 34.0f;
    float clock = 0.0f;  // 0..1000
    std::vector<std::string> choices;
  };

  // ---- Element tree ------------------------------------------------------

  // Once, when the option menu's model is built: clones the element tree
  // into `model` (names "pc_settings_{element}"). `backIcon` and `backGlow`
  // are texture path indices of the model; the back icon and its glow show
  // the right half of those images when both are 0 or more.
  void BuildElements(ui::UifModel& model, std::int32_t backIcon, std::int32_t backGlow);
  const Elements& Nodes() const { return nodes_; }
  // The text nodes whose texts may carry prompt tokens, which the option
  // menu turns into inline icons: the tab arrows, the support entry, the
  // update button, the navigation hint and the help box; -1 for a node the
  // model could not make.
  std::array<std::int32_t, 6> PromptTextNodes() const;

  // ---- Source, reloads and the tick --------------------------------------

  // When the PC pages are switched to (or opened on): stores the source (may
  // be null), tells it the pages were entered, resets the page state and
  // reloads.
  void Attach(PcSettingsSource* source);
  PcSettingsSource* Source() const { return source_; }
  // Rebuilds the pages from the source; with `keepFocus` the focus follows
  // the focused item by id (or stays on the back row).
  void Reload(bool keepFocus);
  // After the source changed page: focus and scroll start over, then the
  // source's focus request (if any) is taken.
  void ReloadAfterPageChange();
  // 30 times a second while the option menu runs; `active` while the PC
  // page is the one shown and no page switch runs.
  void Tick(bool active);
  // When the measuring instance or the language changes, measures and lays
  // out again. Without an instance texts are not measured: rows get the
  // default line height and tabs a width of 8.
  void SetTextContext(const ui::UifInstance* instance, int language);

  // ---- What is shown ------------------------------------------------------

  const std::vector<Page>& Pages() const { return pages_; }
  const std::vector<VisibleRow>& Rows() const { return rows_; }
  std::int32_t RowCount() const { return static_cast<std::int32_t>(rows_.size()); }
  const std::vector<glm::vec2>& Headers() const { return headers_; }
  const std::vector<std::int32_t>& HeaderFirstRows() const { return headerFirstRow_; }
  const std::vector<std::pair<float, float>>& TabSpans() const { return tabSpans_; }
  const std::vector<std::int32_t>& TabOrder() const { return tabOrder_; }
  float TabScroll() const { return tabScroll_; }
  float TabStripStart() const { return titleX_ + 6.0f; }
  float RowStep() const { return rowStep_; }
  float LineHeight() const { return lineHeight_; }
  float SectionGap() const { return sectionGap_; }
  bool Wide() const { return wide_; }
  float LowestRowBottom() const { return lowest_; }
  float Scroll() const { return scroll_; }
  float MaxScroll() const;
  bool Overflows() const;
  float BottomEdge() const;
  float SupportWidth() const { return supportWidth_; }
  std::int32_t Focus() const { return focus_; }
  std::int32_t FirstShownRow() const { return firstShown_; }
  float AnimationClock() const { return clock_; }
  int Language() const { return language_; }
  const std::optional<Item>& UpdateItem() const { return update_; }
  glm::vec2 TitlePosition() const { return {titleX_, titleY_}; }

  // The focused item: the update item while a confirmation opened from the
  // update button is open; else the focused row's item; null on the tab
  // strip, the back row or without rows.
  const Item* FocusedRow() const;
  const Item* RowItem(std::int32_t row) const;
  // The help text key of an item for its shown choice: the choice's blocked
  // note, else its choice note, else the item's note.
  std::string_view HelpTextKey(const Item& item) const;
  // The source's detail record of a row's item; an empty record without one.
  PcSettingsSource::Row RowDetails(std::int32_t row) const;

  bool HasQuestionList() const;
  bool IsPicturePage() const;
  bool IsListPage() const;
  std::int32_t ListKind() const;
  bool SupportEntryShown() const;

  // ---- Lookups by label key (scripted input) ------------------------------

  // The update item, else the first page item, else the source's item
  // outside the pages with this label key; null when none has it. Valid
  // until the next reload or lookup.
  const Item* FindItem(std::string_view key);
  // True when the key is on the shown pages, or the source switched to the
  // page that holds it (the menu then reloads after the page change).
  bool OpenPageForKey(std::string_view key);
  // Opens the key's page and applies `value` to its item through the source.
  bool ApplyByKey(std::string_view key, std::int32_t value);
  // Opens the key's page and focuses its row; true at once, without moving
  // the focus, for a key only the update item has.
  bool FocusByKey(std::string_view key);

  // ---- Dialog and preview state (set by the input side) -------------------

  // Opens the yes/no confirmation on the focused item (or the update item).
  void OpenConfirmation(bool fromUpdateButton);
  void CloseConfirmation();
  bool ConfirmationOpen() const { return confirmOpen_; }
  bool ConfirmationFromButton() const { return confirmFromButton_; }
  // Opens the drop-down list on the focused row when its item is an enabled
  // list item with at least two choices; the hovered entry is its choice.
  bool OpenList();
  void CloseList() { listOpen_ = false; }
  bool ListOpen() const { return listOpen_; }
  void SetPreview(std::int32_t itemId, std::int32_t choice);
  std::int32_t PreviewItem() const { return previewItem_; }
  std::int32_t PreviewChoice() const { return previewChoice_; }
  // Moves the focus (clamped as a reload clamps it) and keeps it in view.
  void SetFocus(std::int32_t focus);
  // The window width over the UI scale, for the shelf's cards per row.
  void SetCanvasWidth(float width) { canvasWidth_ = width; }

  // ---- Layout --------------------------------------------------------------

  void Measure();
  void PlaceRows(float sectionGap, float gapAfterSection);
  void LayoutTabs();
  void KeepFocusVisible();

  glm::vec2 RowOrigin(std::int32_t row) const;
  bool IsRowVisible(float top, float bottom) const;
  float RowBottom(const VisibleRow& row) const { return row.y - static_cast<float>(row.lines - 1) * lineHeight_; }
  float LabelX(std::int32_t column) const;
  float ValueX(std::int32_t column) const;
  float LabelRoomEnd(const VisibleRow& row, const Item& item) const;
  bool HasNoValueText(const Item& item) const;
  // The choice an item shows: the preview choice for the previewed item,
  // else its current one, clamped to its choices (0 without choices).
  std::int32_t ShownChoice(const Item& item) const;

  std::int32_t WindowCapacity() const;
  std::int32_t WindowCount() const;
  std::int32_t CardsPerRow() const;
  std::int32_t CardCount() const;

  ScrollBar ScrollBarGeometry() const;
  // Scrolls a settings page that overflows; when the focused row leaves the
  // view the focus moves to the first fully shown row (from the top when
  // scrolling down the page, from the bottom otherwise), the confirmation
  // closes, the preview is dropped and the source is told. True when the
  // focus moved (the caller plays the cursor sound).
  bool ScrollBy(float amount);

  std::optional<DropdownList> DropdownGeometry() const;

  // ---- Hit tests (pointer in canvas units from the canvas centre) ----------

  // A placed row, or -1; on Museum pages the Museum hit test.
  std::int32_t HitRow(glm::vec2 pointer) const;
  std::int32_t HitMuseum(glm::vec2 pointer) const;
  // A tab's source index, -2 the previous arrow, -3 the next one, or -1.
  std::int32_t HitTabStrip(glm::vec2 pointer) const;
  bool HitBackIcon(glm::vec2 pointer) const;
  bool HitUpdateButton(glm::vec2 pointer) const;
  bool HitSupportEntry(glm::vec2 pointer) const;

  // The last drawn pixel rectangles (left, top, right, bottom) of the update
  // button and the support entry; the drawing stores them each frame.
  void SetUpdateButtonRect(std::optional<glm::vec4> rect) { updateRect_ = rect; }
  void SetSupportRect(std::optional<glm::vec4> rect) { supportRect_ = rect; }

  // ---- Node states of every frame ------------------------------------------

  // What the pointer is over, as the input side found it this frame.
  struct PointerHover {
    bool support = false;
    bool updateButton = false;
    bool scrollUp = false;
    bool scrollDown = false;
  };
  void SetPointerHover(const PointerHover& hover) { hover_ = hover; }
  // The option menu's cursor animation, whose colour track's alpha is the
  // focus pulse (borrowed; null: the pulse is 1).
  void SetPulseAnimation(const ui::UiaAnimation* animation) { pulse_ = animation; }
  const ui::UiaAnimation* PulseAnimation() const { return pulse_; }
  // The pulse at the menu's animation clock.
  float FocusPulse() const;

  // Writes the state of every node of the element tree for this frame:
  // visibility, text, position, opacity, scale and text box. Also stores the
  // language, and takes the support entry's and the update button's hit
  // rectangles from the instance's last drawing.
  void UpdateNodes(ui::UifInstance& instance, int language);
  // Sets a node's text to the localised key (placeholders filled) with the
  // alignment pair (2, 1).
  void SetNodeText(ui::UifInstance& instance, std::uint16_t node, std::string_view key) const;
  // The key the help box shows this frame; the navigation hint's key.
  std::string HelpBoxKey() const;
  std::string NavigationHintKey() const;

  // ---- Dialogs -----------------------------------------------------------

  // Fills the question list or the yes/no confirmation the option menu draws
  // this frame; false when neither is open.
  bool DialogChoices(ui::TextChoices& out, int language) const;
  // The confirmation's entry (0 yes, 1 no).
  std::int32_t ConfirmationChoice() const { return confirmChoice_; }
  void SetConfirmationChoice(std::int32_t choice) { confirmChoice_ = choice; }

  // ---- Input ---------------------------------------------------------------
  //
  // The input side reads the game UI's input record and posts the menu
  // sounds through the game's sound interface, both of the game layer, so it
  // is built there (game/ui), beside its one caller, the option menu.
  // `audio` may be null: nothing is posted and everything else
  // runs. `seconds` is the frame time.

  static constexpr std::string_view kCursorSound = "Play_sys_cursor_01";
  static constexpr std::string_view kChangeSound = "Play_sys_change_01";
  // Key repeat: a new press sets the timer to kRepeatDelay; each time it
  // reaches kRepeatInterval the held directions act again.
  static constexpr float kRepeatDelay = -0.4f;
  static constexpr float kRepeatInterval = 0.1f;
  // The time on the PC pages before the support shortcut counts.
  static constexpr float kSupportShortcutDelay = 0.5f;

  // One frame of menu input: 0 stay, 1 leave the PC pages.
  std::int32_t HandleInput(GameAudio* audio, const UiInput& input, float seconds);

  // The operations HandleInput uses, each usable on its own.
  // Moves the focus cyclically over the tab strip (with tabs), the rows and
  // the back row.
  void MoveFocus(GameAudio* audio, std::int32_t delta);
  // Steps, opens or runs the focused row's item by its kind.
  void ChangeValue(GameAudio* audio, std::int32_t direction, bool activate);
  // Museum grid and shelf moves for ui_direction bits; true when handled.
  bool MoveInGrid(GameAudio* audio, std::uint32_t buttons);
  void SwitchColumn(GameAudio* audio);
  void StepTab(GameAudio* audio, std::int32_t delta);
  void SelectTab(GameAudio* audio, std::int32_t tab);
  void OpenStandaloneConfirm(GameAudio* audio);
  void ActivateSupport(GameAudio* audio);
  // Shelf commands 0..7 (previous, back 10 s, play/pause, forward 10 s,
  // next, restart, loop, seek to `fraction`); true when handled.
  bool ShelfCommand(GameAudio* audio, std::int32_t command, float fraction);
  // Input of a page that takes its own (the HDR calibration).
  void ForwardPageInput(GameAudio* audio, const UiInput& input, float seconds);
  // The question list's frame: 1 when a cancel leaves the PC pages.
  std::int32_t HandleQuestionList(GameAudio* audio, const UiInput& input);
  void HandleConfirm(GameAudio* audio, const UiInput& input);
  void HandleDropdown(GameAudio* audio, const UiInput& input, float seconds);
  void ApplyDropdownChoice(GameAudio* audio, std::int32_t choice);
  // Post the two menu sounds; the cursor sound is counted.
  void PlayCursorSound(GameAudio* audio);
  void PlayChangeSound(GameAudio* audio);

  std::int32_t CursorSounds() const { return cursorSounds_; }
  std::int32_t SupportActivations() const { return supportActivations_; }
  float TimeOnPage() const { return timeOnPage_; }
  const PointerHover& Hover() const { return hover_; }
  std::int32_t ListHover() const { return listHover_; }
  std::int32_t ListFirstShown() const { return listFirst_; }

  // ---- Layout report -----------------------------------------------------

  // With HV_PC_LAYOUT_LOG set (read once per run): on settings pages with a
  // source and no question list, logs the layout with the instance's last
  // drawn rectangles when it differs from the one logged last.
  void LogLayout(const ui::UifInstance& instance);
  // The report as it would be written now.
  std::string LayoutReport(const ui::UifInstance& instance) const;

 private:
  struct Measured {
    float width = 0.0f;
    float height = 0.0f;
    float top = 0.0f;
    float bottom = 0.0f;
    bool range = false;  // the glyph range is valid
  };
  // Canvas units (pixels / 10) of a text measured with a node's font. Live
  // pages reload every tick with mostly unchanged texts, so measurements are
  // kept until the instance or the language changes (failures are not kept:
  // a font may still be loading).
  std::optional<Measured> MeasureText(std::uint16_t node, std::string_view text) const;
  // The localised text of a key, a packed message or a plain text; a packed
  // message is filled into `buffer`.
  std::string_view Localized(std::string_view key, std::string& buffer) const;
  std::string Localized(std::string_view key) const;
  std::int32_t ClampFocus(std::int32_t focus) const;
  // Input helpers (game/ui/pc_menu_input.cpp).
  // The directions of `mask` that count as new this frame, with key repeat.
  // HandleInput's steps in order, before the frame's held directions and
  // pointer are remembered.
  std::int32_t RunInputSteps(GameAudio* audio, const UiInput& input, float seconds);
  std::uint32_t RepeatedDirections(const UiInput& input, float seconds, std::uint32_t mask);
  // Back or cancel: the source goes back a page (reload after the page
  // change, the cursor sound with `sound`) or the result is 1.
  std::int32_t GoBackOrLeave(GameAudio* audio, bool sound);
  // The focus moved to `row` by the pointer or a dialog cursor: the
  // confirmation closes, the preview drops, the clock restarts, the source
  // is told and the cursor sound plays.
  void TakeFocus(GameAudio* audio, std::int32_t row);
  std::int32_t HandleViewing(GameAudio* audio, const UiInput& input, std::uint32_t pressed);
  bool HandleScrollBar(GameAudio* audio, const UiInput& input);
  bool HandleShelfClick(GameAudio* audio, glm::vec2 pointer);
  std::int32_t HandlePointerOnRows(GameAudio* audio, const UiInput& input);
  std::int32_t HandleKeys(GameAudio* audio, const UiInput& input, float seconds);
  bool RowFullyShown(std::int32_t row, float scroll) const;
  float RoomAbove(const VisibleRow& row) const;

  // The update item (the source's standalone item) and its button.
  std::optional<Item> update_;
  bool confirmFromButton_ = false;
  std::optional<glm::vec4> updateRect_;

  PcSettingsSource* source_ = nullptr;
  std::vector<Page> pages_;
  std::vector<VisibleRow> rows_;
  std::vector<glm::vec2> headers_;
  std::vector<std::int32_t> headerFirstRow_;
  float rowStep_ = 3.0f;
  float lineHeight_ = 2.4f;
  bool wide_ = false;
  float lowest_ = 23.0f;
  float scroll_ = 0.0f;
  std::vector<std::pair<float, float>> tabSpans_;
  std::vector<std::int32_t> tabOrder_;
  float tabScroll_ = 0.0f;
  float titleY_ = 0.0f;
  float titleX_ = 0.0f;
  float tabRuleHalfWidth_ = 0.5f;
  float tabRuleCentre_ = 0.0f;
  float timeOnPage_ = 0.0f;
  std::optional<glm::vec4> supportRect_;
  float supportWidth_ = 0.0f;
  float sectionGap_ = 5.0f;

  const ui::UifInstance* text_ = nullptr;
  int language_ = 0;
  mutable std::unordered_map<std::string, Measured> measured_;  // node id (2 bytes) + text
  mutable std::string measureKey_;
  mutable std::string localized_;
  Item scratch_;
  std::string lastReport_;

  std::int32_t focus_ = 0;
  std::int32_t firstShown_ = 0;
  bool confirmOpen_ = false;
  bool listOpen_ = false;
  std::int32_t listHover_ = 0;
  std::int32_t listFirst_ = 0;
  float listClock_ = 0.0f;
  std::int32_t previewItem_ = -1;
  std::int32_t previewChoice_ = 0;
  float clock_ = 0.0f;
  std::uint32_t heldButtons_ = 0;  // the directions held last frame
  bool seedHeldButtons_ = false;   // set at Attach: the next frame's held directions are no presses
  std::uint32_t heldAtOpening_ = 0;  // directions held since the menu opened: no repeat until released
  float repeatTimer_ = 0.0f;
  glm::vec2 lastPointer_{-1.0f, -1.0f};
  // The dialog cursor's pointer state between frames (the confirmation and
  // the question list); reset when a confirmation opens, the menu opens or
  // the page changes (ForgetDialogPointer), so that a pointer resting where
  // an earlier dialog left it is never taken for a move.
  glm::vec2 dialogPointer_{-1.0f, -1.0f};
  bool dialogFirstUpdate_ = true;
  void ForgetDialogPointer();
  std::int32_t cursorSounds_ = 0;
  std::int32_t supportActivations_ = 0;
  std::int32_t reloadCounter_ = 0;
  float canvasWidth_ = 1280.0f;

  Elements nodes_;
  float tabBarHalfWidth_ = 0.5f;

  // Per-frame drawing state.
  std::vector<std::int32_t> headerPage_;  // the page of each header
  PointerHover hover_;
  const ui::UiaAnimation* pulse_ = nullptr;
  std::int32_t confirmChoice_ = 1;
  std::string supportText_;  // the text set last frame, and its language
  int supportTextLanguage_ = -1;
  std::string updateText_;
  float updateWidth_ = 0.0f;
  bool updateWidthDrawn_ = false;
};

}  // namespace hv::game
