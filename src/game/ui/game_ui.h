// The game UI as the frame loop reaches it: its flags and per-tick values,
// the settings the overlay copies in before each recording, and the
// recording of the whole two-dimensional layer (and of the photo-mode
// screen).
//
// Record decides which of the layer's 23 pieces draw this frame, runs them
// in ascending sort value (equal values keep the table order of
// game_ui.cpp) and records the draw list, whole or split at sort value 200:
// a Lower call records what lies under the renderer's film grain and keeps
// the rest for the Upper call that follows it.
//
// One object lives for the frame loop's run: constructed before the game's
// first tick (no I/O, no GPU work), loaded once with Init, recorded after
// the scene, shut down before the renderer goes. It owns the UI pipeline and
// the UI resources; the pieces owned by other parts of the UI are members
// that record nothing yet. Active names the object whose Init succeeded, so
// that the input script and game code reach it without a reference. Main
// thread only.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "game/survival/survival_hud.h"
#include "game/ui/flash_timing.h"
#include "game/ui/menu_cursor.h"
#include "game/ui/notice_line.h"
#include "game/ui/option_menu.h"
#include "game/ui/photo_panel_view.h"
#include "game/ui/save_icon.h"
#include "game/ui/ui_input.h"
#include "game/ui_assets/ui_assets.h"
#include "gpu/command_list.h"
#include "gpu/types.h"
#include "input/state/input_state.h"
#include "ui/canvas/ui_canvas.h"
#include "ui/crosshair/crosshair.h"
#include "ui/draw/ui_draw_list.h"
#include "ui/graphs/ui_graph_store.h"
#include "ui/subtitles/subtitle_player.h"
#include "ui/text/text_layout.h"

namespace hv {
class Renderer;
class TextureManager;
class Vfs;
}  // namespace hv

namespace hv::ui {
class UiGraphGame;
class UiGraphStore;

// The absolute values of a node's two scale factors; (1, 1) for a node of kind 0.
glm::vec2 NodeScale(const UifNode& node);
// The font and the style record's four sizes (or 20, 20, 0, 0 without a
// record), each times sqrt(scale x x scale y).
TextStyle NodeTextStyle(const BitmapFont* font, const UiFontStyle* record, glm::vec2 scale);
}  // namespace hv::ui

namespace hv::game {

class Game;
class GameAudio;
class NerithDate;
struct HudTextRecord;
struct SurvivalHudFrame;

// The letterbox bar height in pixels of a window of w x h showing a picture
// whose width / height is `ratio`: floor((h - w / ratio) / 2) when the
// picture is wider than the window, else 0 (also for a ratio or height of 0
// or less).
float LetterboxHeight(float w, float h, float ratio);

// The subtitle generator's alignment value as a layout alignment: 0 and 2
// stay, every other value is 1 (centre).
int SubtitleAlign(int value);

// The box subtitles and captions are placed in, in canvas pixels, with the
// colour and style code of the subtitle model's text node.
struct SubtitleBox {
  float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
  glm::vec4 colour{1.0f};
  std::uint64_t styleCode = 0;  // 0: none
};
// The box of the subtitle model's node 2 (size, anchor, edge factors times
// the size) moved by the generator's offset; without the node the console
// game's defaults (1024 x 100 at the centre, edges -0.05..0.05 and 0..-0.1).
SubtitleBox SubtitleBoxOf(const ui::UifNode* node, glm::vec2 generatorOffset);

// A text written into width x height RGBA pixels in `font` at glyph size
// `fontSize` (inline icons a sixth of it), wrapped at 0.86 x width and
// centred both ways (mirrored for right-to-left text): white everywhere,
// the alpha of a pixel the largest over the glyphs meeting it of the
// average of four bilinear coverage samples at its quarter points.
std::vector<std::uint8_t> DrawNoticePixels(const ui::BitmapFont& font, std::string_view text, std::uint32_t width,
                                           std::uint32_t height, float fontSize);

// The photo panel's row step in model units: (50.9 - 0.4 (headings - 1)) /
// rows with at least one heading counted, at most 2.4 (2.4 without rows).
float PhotoPanelRowStep(int headings, int rows);

// The flash picture handed to the scene renderer each frame.
struct FlashOverlay {
  std::uint32_t image = 0;  // 0: none
  glm::vec2 offset{0.0f};   // the flash's place, 0..1 of the screen
  float opacity = 0.0f;
  float sizeFactor = 0.1f;  // of the screen's height
};

// The renderer's output values the flash noise's shader reads: the HDR flag,
// the output setting (0..2) and the level (HDR: peak / min(peak, paper
// white); SDR: the output brightness clamped to 0.1..4). The original
// pipeline, and no renderer, give (0, 1, 1).
struct FlashOutputValues {
  float hdr = 0.0f;
  float setting = 1.0f;
  float level = 1.0f;
};
FlashOutputValues FlashOutputOf(Renderer* renderer);

// The hint tint vignette over the window: four rings of 64 segments between
// 0.52 and 1.6 of the half-diagonal in one draw of 1536 vertices, pink,
// rising to 0.85 x strength at the window's corners (alphas clamped to 1).
void DrawHintVignette(ui::UiDrawList& list, glm::vec2 windowSize, float strength);

// The text of `key` in the language with its first "{}" replaced by the
// number; a text without "{}" (or shorter than two characters) as it is.
std::string LocalizeCount(int language, std::string_view key, std::int64_t number);

// The heads-up text style of the language: `font` at the size and letter
// spacing of the style "sbt-sys-M" (20 x 20 without spacing when the
// language has none), at reading size 1.
ui::TextStyle SysTextStyle(const UiAssets& assets, const ui::BitmapFont* font, int language);

// Whether the survival HUD is shown: HV_SURVIVAL_HUD, read once per run, by
// SurvivalHudSwitch.
bool SurvivalHudOn();
// The switch's rule: on when unset (null), else when the value's integer
// (as atoi reads it) is not 0.
bool SurvivalHudSwitch(const char* value);

// The notice that announces an update of the support button; while it is
// the notice line's current text, the button shows under it.
inline constexpr std::string_view kSupportNoticeKey = "pc_notice_updated_support";

// What the game and the option menu say about the screen for one notice
// tick; the UI's own flags (photo mode, the notice hold, the date, the fade,
// the shader-preparation and save-dialog texts) come from the UI itself.
struct NoticeGate {
  static constexpr int kPlayingStep = 15;
  int flowStep = 0;            // the game flow's step
  bool demoPlaying = false;    // a cutscene plays
  bool firstBootMenu = false;  // the open option menu is the first-boot menu
  bool pcPage = false;         // the open option menu shows its PC page
  bool pcSlot18 = false;       // the PC settings source's slot-18 answer
};

// The game's subliminal frame option as the UI reads it each tick.
struct SubliminalOption {
  std::int32_t index = -1;  // below 0: none
  bool flag = false;        // a second short flash follows the first
  bool noString = false;    // the flash alone, without the picture
  float time = 0.0f;        // seconds since the option was set
};

// One piece of the frame-rate counter.
struct FrameRateItem {
  std::string text;
  glm::vec4 colour{1.0f};
  bool fixedWidth = false;  // a number: a whole count of digit widths wide
};

// The counter's pieces in placing order (right to left on screen): " FPS",
// the larger rate, and while the output rate is above the rendered one "/"
// and the rendered rate.
std::vector<FrameRateItem> FrameRateItems(std::int32_t rendered, std::int32_t output);

// The canvas y 12 units below a letterbox bar of the window (`ratio` 0:
// none), and at least `least`. The canvas scale must be above 0.
float TopBelowLetterbox(const ui::UiCanvas& canvas, glm::vec2 windowSize, float ratio, float least);

// The speedrun panel's texts of one frame.
struct SpeedrunPanelTexts {
  float alpha = 1.0f;  // of the total time
  std::string total;
  std::string segmentName;
  std::string segmentTime;
  std::string comparison;
  bool ahead = false;  // the comparison is green, else red
};

// Lays out a one-line text whose digits 0-9 (one byte per glyph) each take
// the advance of "0" and sit centred in it, so that a counting time keeps
// its width and its other digits in place; other characters keep their own
// advances. The layout's origin is (0, 0) and its width the advances' sum.
ui::TextLayout LayoutTabularDigits(std::string_view text, const ui::TextStyle& style);

// One row of the speedrun panel: its texts, its scale of the panel's text
// size and its colour.
struct SpeedrunRow {
  std::string label, value;
  float scale = 1.0f;
  glm::vec4 colour{1.0f};
};
// The rows to draw, top first: the total, the segment and the comparison,
// leaving out a row whose texts are both empty.
std::vector<SpeedrunRow> SpeedrunRowsOf(const SpeedrunPanelTexts& texts);

// Draws the speedrun panel's rows from canvas y `top` down at x 34: the
// total (0.9 x the style), the segment's label and value (0.62, the value
// 12 x 0.62 right of the label) and the comparison (0.62, green when ahead,
// else red). A row with both texts empty leaves no gap. Values use tabular
// digits. Returns the canvas y below the last row.
float DrawSpeedrunRows(ui::UiDrawList& list, const ui::UiCanvas& canvas, const ui::BitmapFont& font,
                       const ui::TextStyle& style, float top, const SpeedrunPanelTexts& texts);

// Places the counter's items from canvas x 1246 leftwards (never left of
// 1100.8; they overlap instead) with their tops at `top`: numbers are
// max(2, digits) widths of "0" wide so that the counter does not jitter.
void DrawFrameRateItems(ui::UiDrawList& list, const ui::UiCanvas& canvas, const ui::BitmapFont& font,
                        const ui::TextStyle& style, float top, std::int32_t rendered, std::int32_t output);

// The fills beside the canvas in a bug screen's backdrop colour: left of it
// when the canvas begins more than 0.5 px into the window, right of it when
// the window reaches more than 0.5 px past it; nothing at alpha 0 or less.
void DrawBackdropSides(ui::UiDrawList& list, const ui::UiCanvas& canvas, glm::vec4 colour);

// A sound caption on screen.
struct CaptionEntry {
  std::string text;
  std::uint8_t direction = 0;
  float opacity = 0.0f;
};

// Something holds the game's pause block ("S_DISABLE_GAME_PAUSE" has a
// holder): the pause menu may not open, neither from the pause button nor
// from a lost headset focus.
bool PauseBlocked(const Game& game);

class GameUi {
 public:
  // The share of the layer one Record call draws.
  enum class Part : int {
    Whole = 0,  // every piece, in one pass
    Lower = 1,  // the pieces below sort value 200; the rest waits
    Upper = 2,  // the rest left by the frame's Lower call
  };
  static constexpr std::int32_t kSplitSortValue = 200;
  // The fade's sort values: in play (above the subtitles, under the option
  // menu, the notices and the HUDs) and in the logo and ending phases (the
  // first of the upper layer, so under the subtitles at 210).
  static constexpr std::int32_t kFadeSortInPlay = 160;
  static constexpr std::int32_t kFadeSortOverUi = 200;
  static constexpr int kStepCount = 23;
  static constexpr std::string_view kSubtitleModelPath =
      "/Assets/qorv/ui/ModelAsset/sys_subtitle/Scenes/UI_sys_subtitle.uif";
  static constexpr std::string_view kNoisePath = "/Assets/qorv/effect/vfx_pic/noise/Noise_00007.ftex";
  static constexpr std::string_view kNoiseNormalPath = "/Assets/qorv/effect/vfx_pic/noise/Noise_00007_nrm.ftex";
  // The path of subliminal text picture n (1..10).
  static std::string TextSubPath(int n);

  // Sets up the UI pipeline a new Init makes (tests replace it). The default
  // is the draw list's own GPU set-up.
  using PipelineSetup = std::function<bool(ui::UiDrawList&, Renderer*, TextureManager*)>;
  // Loads the UI resources (tests replace it). The default is UiAssets::Init.
  using ResourceLoad = std::function<bool(UiAssets&, Vfs*, TextureManager*)>;

  GameUi() = default;
  // Clears Active when it names this object; the pipeline goes last.
  ~GameUi();
  GameUi(const GameUi&) = delete;
  GameUi& operator=(const GameUi&) = delete;

  // Loads the UI: a new pipeline (replacing any earlier one) set up with the
  // renderer and the texture manager, the UI resources, the option menu's
  // model, the subtitle model, the subliminal pictures and the noise. False
  // after "ui: 2D pipeline setup failed" (the pipeline is deleted) or "ui: UI
  // data missing" (the pipeline stays until Shutdown). A missing option menu
  // model is a warning; a missing picture leaves image 0.
  bool Init(Renderer* renderer, TextureManager* textures, Vfs* vfs);
  // Releases the pipeline's GPU objects and deletes it, clears `ready` and
  // Active when it names this object. Harmless when repeated.
  void Shutdown();
  // The game UI whose Init succeeded last; null before, after its Shutdown
  // and after its destruction.
  static GameUi* Active();

  // Merges a record into the input of the next tick: flags and masks ORed,
  // the pointer taken only from a record that has one, wheels summed, each
  // axis keeping the larger magnitude (the pending one on a tie).
  void AddInput(const UiInput& record);
  // The next tick opens the pause menu (on its PC page).
  void RequestMenu() { menuRequest = true; }

  // One game tick of the UI, after the game's tick and the effects: the
  // game's state carried into the UI (language, subtitles and captions, the
  // option menu and pause, the save dialog and icon, flashes, demo graphs,
  // speedrun texts, notices, the subtitle area, fade and overlay) and the
  // tick's input, merged with what came in between ticks, handed to the
  // element with the focus. Nothing while the UI is not ready.
  void Update(Game& game, const InputState& input, float dt);
  // Opens the closed option menu and, once it is open, posts "Pause_All"
  // and pauses a running game (remembering that the UI paused it).
  void OpenMenu(Game& game, bool firstBoot, bool pcPage);
  // Ends every subtitle on screen and the script's waiting ones, and
  // forgets the caption line.
  void ClearSubtitles();
  // The image of a short texture name: the first file of the mounted
  // packages (in load order) ending in "/" + name + ".ftex", else the name
  // under the hall pictures' folder; 0 when missing. Cached by name.
  std::uint32_t OverlayTexture(const std::string& name);
  // The support button's step of the tick: where it shows, its hover, and
  // a use by click (consumed), key or script, handed to the frame loop in
  // `supportRequest`. The tick's support shortcut is the button's key.
  void UpdateSupportButton(UiInput& tickInput);
  // The survival offer cards' pointer step: the card under the pointer, and
  // a click on it (consumed) taken by the night.
  void UpdateOfferPointer(Game& game, UiInput& tickInput);
  // The speedrun timer's texts of the tick.
  void UpdateSpeedrunTexts(const Game& game);
  // A subtitle request of the input script, shown by name at `value`
  // seconds by the next tick.
  void AddScriptSubtitle(std::string_view name, float value) { scriptSubtitles.push_back({std::string(name), value}); }

  // ---- the archive theater ----
  // The theater's title and hint lines (moved in); empty texts hide them.
  void SetTheaterTexts(std::string title, std::string hint) {
    theaterTitle = std::move(title);
    theaterHint = std::move(hint);
  }
  // Exchanges the live per-game state (subtitles, demo UI graphs, script
  // subtitles, the save icon's state, the caption and frame-option markers)
  // with the stored copy.
  void SwapTheaterState();
  // The theater opens: the interrupted game's state is stored, the live one
  // starts empty, and the markers come from the theater's game so that its
  // present caption, frame option and save state start nothing.
  void EnterTheater(const Game& theaterGame);
  // The theater ended: its lines and graphs go, the interrupted game's
  // state comes back, and the save icon takes the game's save state. A
  // menu opened on the theater's game (gone by now) goes on over `game`,
  // which it pauses until it closes, as an opening would.
  void LeaveTheater(Game& game);
  // The title picture over the canvas for `seconds`, fading out over the
  // last 0.6 s as the ticks count the time down.
  void ShowTitlePicture(std::uint32_t image, float seconds) {
    titleImage = image;
    titleTime = seconds;
  }
  // The boot screen's text line on black (a packed message: a key, then its
  // argument after 0x1F, shown localised); an empty text clears it. Notices
  // wait while it shows.
  void SetBootText(std::string text) {
    shaderPreparationText = text;
    bootMessage = std::move(text);
  }
  // A message of `kind` shown for `seconds` after start-up.
  void ShowStartMessage(std::int32_t kind, float seconds) {
    startMessageKind = kind;
    startMessageSeconds = seconds;
  }

  // One piece of the layer for one call: its sort value, its number in the
  // table (1..23) and what it appends. The callable captures the UI and the
  // call's frame context only, so it fits the function's own storage.
  struct RecordStep {
    std::int32_t sortValue = 0;
    int step = 0;
    std::function<void()> draw;
  };

  // What a test sees of one recording: the steps in the order they ran and
  // the support line the menu step asked for.
  struct RecordTrace {
    std::vector<Part> parts;                          // of every call
    std::vector<std::pair<std::int32_t, int>> steps;  // (sort value, step)
    std::string supportText;
    glm::vec2 supportAnchor{0.0f};
    int supportMode = -1;
    float supportOpacity = -1.0f;
  };

  // Records the layer (or the part of it) into `list`, whose rendering into
  // the target has begun; the target handle itself is not used. Nothing,
  // and no split pending, while the UI is not ready or has no draw list.
  void Record(gpu::CommandList& list, gpu::ImageViewHandle target, gpu::Extent2D extent, Part part);
  // The photo-mode screen in place of the layer: black masks outside the
  // view's frame, its grid lines and, while the panel shows, the panel.
  // Writes the canvas transform as Record does; nothing while the UI is not
  // ready or has no draw list.
  void RecordPhotoMode(gpu::CommandList& list, gpu::Extent2D extent, const PhotoPanelView& view);
  // The photo mode's options panel at the left edge, in the text styles,
  // colours and meshes of the option menu model's nodes; nothing without
  // that model or its node 39.
  void DrawPhotoPanel(ui::UiDrawList& list, const ui::UiCanvas& canvas, const PhotoPanelView& view);

  // The is-playing callback of the UI's tick: the playing id goes to the
  // game audio's query; false without an audio front end.
  static std::function<bool(std::uint32_t)> IsPlayingCallback(GameAudio* audio);

  // The flash picture of this frame for the scene renderer: the current
  // picture (0..9 the text pictures, 10 the rendered notice picture) while
  // its envelope is above 0 and its image exists; else no image.
  hv::game::FlashOverlay FlashOverlay() const;
  // The VR eye views' flash picture (step 128): drawn by the scene renderer
  // in every view, so nothing here.
  void RecordFlashPicture(ui::UiDrawList&) {}
  // The flash's full-screen noise while its noise or blip envelope is above
  // 0: one quad with the noise and its normal map in the flash noise effect,
  // the envelopes and the renderer's output values as its effect values.
  void RecordFlashNoise(ui::UiDrawList& list, glm::vec2 windowSize);
  // The subtitle line of the subtitle display in the subtitle model's box
  // and the generator's look; logs each change of the line on screen.
  // Leaves `subtitleTop` at the line's top (1e30 without one).
  void RecordSubtitle(ui::UiDrawList& list, const ui::UiCanvas& canvas);
  // The sound captions stacked upwards above the subtitle, last entry
  // lowest, each with its direction word.
  void RecordCaptions(ui::UiDrawList& list, const ui::UiCanvas& canvas, glm::vec2 windowSize);
  // The ending's "hold to skip" prompt and its hold bar at the bottom right.
  void RecordEndingSkip(ui::UiDrawList& list, const ui::UiCanvas& canvas);
  // The port's credits page: the light background, the thanks and support
  // lines at support place 3, and the current page's lines.
  void RecordCredits(ui::UiDrawList& list, const ui::UiCanvas& canvas, glm::vec2 windowSize);
  // The support line: "{support} " + text in a box snapped to whole canvas
  // pixels around the anchor (mode 2: the anchor is the right edge, else the
  // centre), filled and framed when boxed; stores the box in `supportRect`.
  // Returns whether the line was drawn (not when hidden or without a font).
  bool RecordSupportLine(ui::UiDrawList& list, const ui::UiCanvas& canvas, const std::string& text, glm::vec2 anchor,
                         int anchorMode, glm::vec3 textColour, glm::vec3 boxColour, float opacity, bool boxed);
  // The save message with its one "pc_ok" choice in the dialog style.
  void RecordSaveDialog(ui::UiDrawList& list, const ui::UiCanvas& canvas);
  // The page the input script sees: "save" and 0 while the save dialog is
  // up, else the option menu's page ("none" while it is closed).
  void MenuPageName(std::string& name, int& value) const;
  // The speedrun timer's rows at the top left, 12 canvas units below a
  // letterbox bar (at least at y 22), in the "sbt-sys-M" size (20 without
  // it); leaves `speedrunPanelBottom` below the last row. Nothing without
  // font 1 or a canvas.
  void RecordSpeedrunPanel(ui::UiDrawList& list, const ui::UiCanvas& canvas, glm::vec2 windowSize);
  // The theater's title at the top and hint at the bottom, font 2 at size
  // 18 in white at 0.55, with the prompt family's inline icons.
  void RecordTheaterLines(ui::UiDrawList& list, const ui::UiCanvas& canvas);
  // The survival HUD over the UI's copy of the night's snapshot: nothing
  // without font 1 or a canvas; else the static bars and the task vision,
  // one more `hudFrame`, the danger, heal and dark vignettes, then the
  // results of a fallen night or the running HUD.
  void DrawSurvivalHud(ui::UiDrawList& list, const ui::UiCanvas& canvas, glm::vec2 windowSize);
  // The omen word's flash over the HUD while `omenFlashTime` is 0 or more.
  void RecordOmenFlash(ui::UiDrawList& list, const ui::UiCanvas& canvas, glm::vec2 windowSize);
  // The bars of static of a shake while `shakeTime` is above 0.
  void RecordGlitchBars(ui::UiDrawList& list, const ui::UiCanvas& canvas, glm::vec2 windowSize);
  // The task item's vision (its ring, its picture flashes) while the
  // snapshot shows one.
  void RecordSurvivalVision(ui::UiDrawList& list, const ui::UiCanvas& canvas, glm::vec2 windowSize);
  // The static texture "ui:static" and the vision's ring "ui:vision_ring",
  // made on their first use; 0 when they cannot be made (not tried again).
  std::uint32_t StaticImage();
  std::uint32_t VisionRingImage();
  // The picture of a vision's item (1 fuse, 2 radio, 4 lantern, 5 door) from
  // the visions folder, asked for once per item; 0 for other items and
  // pictures that are missing or do not load.
  std::uint32_t VisionPicture(std::int32_t item);
  // The running survival HUD in its order: markers, wave header, notice,
  // use prompt, vitals, weapons, aim marks, banner and omen lines, the
  // radio's offer cards, the night-kept and hint lines.
  void DrawRunningHud(const SurvivalHudFrame& frame);
  // The radio's offer: the dimmed screen, its title and up to three cards
  // where the offer pointer looks for them, the taken card lingering.
  void DrawOfferCards(const SurvivalHudFrame& frame);
  // The survival part of the tick: the night's snapshot copied (or the
  // default one), the crosshair settings, and the flashes the night's
  // banner, dark count, shake, omen and accusation counters start.
  void UpdateSurvivalFeed(Game& game, float dt);
  // The frame-rate counter at the top right, below a letterbox bar: the
  // rate and " FPS", or the rendered rate, "/" and the output rate while the
  // output runs faster. Nothing without font 1, a canvas or a rendered rate.
  void DrawFrameRate(ui::UiDrawList& list, const ui::UiCanvas& canvas, glm::vec2 windowSize);
  // The support notice's line at the top (below the letterbox bar and the
  // speedrun timer) and, for the support message while the support button
  // belongs to the notice, the button under it.
  void DrawSupportNotice(ui::UiDrawList& list, const ui::UiCanvas& canvas, glm::vec2 windowSize);

  // The text in a width x height texture in the handwriting font of the
  // UI's language (DrawNoticePixels), kept for the run under
  // "ui:notice:{language}:{text}" at 1024 x 512, else under
  // "ui:notice:{w}x{h}:{language}:{text}"; 0 for an empty text or while the
  // font is not ready.
  std::uint32_t NoticeTexture(const std::string& text, std::uint32_t width, std::uint32_t height, float fontSize);
  // The characters the survival texts need in the UI's language: "0123456789
  // /", the survival texts and the boons' names; rebuilt when the language
  // changes.
  const std::string& SurvivalGlyphs();

  // Queues a notice ("notice: queued {}"); refused texts (empty, or already
  // showing or waiting) are dropped.
  void QueueNotice(std::string text);
  // Whether notices may show this tick: the game plays (step 15, no demo),
  // no photo mode, notice hold or date, the fade below half, no
  // shader-preparation or save-dialog text, and the option menu closed or
  // open but neither a first-boot menu nor its PC page while slot 18 says so.
  bool NoticesAllowed(const NoticeGate& gate) const;
  // One notice tick of `seconds`, logging when a notice shows, is taken away
  // to start again, is cut or ends.
  void UpdateNotice(const NoticeGate& gate, float seconds);
  // Starts a flash for a frame option that is new (or set again: its time
  // went back) at a random place, held 3 s, marking "noise" and, with the
  // picture, "sub:{index + 1}" through `mark`; then steps the flash unless
  // paused. The place's random source is seeded from the game's seed source
  // on the run's first flash.
  void UpdateSubliminal(const SubliminalOption& option, float seconds, bool paused,
                        const std::function<void(std::string_view)>& mark);
  // Queues `text` as a notice the first time it is called with a text that
  // is not empty, never again; leaves `text` empty in every case.
  void PostNoticeOnce(std::string& text);
  // "menu", "notice", "credits" for support places 1, 2, 3; "none" else.
  std::string_view SupportPlaceName() const;

  // Pieces of the recording itself.
  void RecordLetterbox(ui::UiDrawList& list, glm::vec2 windowSize, float ratio);
  void RecordOverlayPicture(ui::UiDrawList& list, const ui::UiCanvas& canvas);
  void RecordFade(ui::UiDrawList& list, glm::vec2 windowSize);
  void RecordMenuSupportButton(ui::UiDrawList& list, const ui::UiCanvas& canvas);
  void RecordDemoGraphs(ui::UiDrawList& list, const ui::UiCanvas& canvas);
  void RecordTitlePicture(ui::UiDrawList& list, const ui::UiCanvas& canvas);
  void RecordBootMessage(ui::UiDrawList& list, const ui::UiCanvas& canvas);
  void RecordDateUi(ui::UiDrawList& list, const ui::UiCanvas& canvas, glm::vec2 windowSize);

  // --- the object's own ---
  Renderer* renderer = nullptr;              // set by Init, not owned
  std::unique_ptr<ui::UiDrawList> pipeline;  // made by Init, released by Shutdown
  UiAssets resources;
  PipelineSetup pipelineSetup;  // empty: the draw list's GPU set-up
  ResourceLoad resourceLoad;    // empty: UiAssets::Init
  std::array<std::uint32_t, 10> textSubImages{};
  std::int32_t startMessageKind = 0;  // 0: none
  float startMessageSeconds = 0.0f;
  std::string shaderPreparationText;  // non-empty while that screen shows
  UiInput pendingInput;               // merged in between ticks
  bool menuRequest = false;           // one-shot
  bool pcPageRequest = false;         // one-shot
  std::mt19937 random;                // default seed until the first flash seeds it
  bool randomSeeded = false;
  SubliminalFlash flash;
  std::int32_t lastFrameOption = -1;
  float lastFrameOptionTime = 0.0f;

  // --- the tick's own ---
  Vfs* vfs = nullptr;  // set by Init, not owned
  SubtitlePlayer subtitles;
  glm::vec3 cameraPosition{0.0f};
  std::uint32_t previousButtons = 0;     // the `held` word of the last tick's input
  std::uint32_t previousDirections = 0;  // the last tick's directionHold
  bool pausedGame = false;               // OpenMenu paused the game
  // The game the option menu was opened on (OpenMenu), until its close is
  // over; the open menu runs against it whatever game the tick shows.
  Game* menuGame = nullptr;
  bool inTheater = false;  // between EnterTheater and LeaveTheater
  struct ScriptSubtitle {
    std::string name;
    float value = 0.0f;
  };
  std::vector<ScriptSubtitle> scriptSubtitles;  // added by the input script
  std::uint32_t lastCaptionId = 0;
  float lastCaptionTime = 0.0f;
  bool subtitlesOn = false;
  std::string subtitleAreaControl;  // lower case; empty: no area hidden
  bool overlayOn = false;
  std::unordered_map<std::string, std::uint32_t> textureByName;  // OverlayTexture's cache
  int overlayPackageWalks = 0;  // how often OverlayTexture went through the packages
  ui::MenuCursor saveDialogCursor;
  bool saveDialogOpen = false;
  float saveDialogFrames = 0.0f;  // since the dialog appeared, 60 per second
  std::int32_t saveIconState = 0;
  float saveIconDelay = 0.0f;
  std::uint8_t saveIconArgument = 0;
  bool freeCamera = false;
  std::array<float, 8> hudValues{7.0f, 1.5f, 3.0f, 0.8f};
  // The demo graphs' view of the game; the graphs update only with both.
  ui::UiGraphGame* demoGame = nullptr;
  // The support button: whether the setting shows it, its rectangle in
  // canvas pixels (left, top, right, bottom; laid out by the recording),
  // the pointer over it, and a use: the place's name, taken by the frame loop.
  bool supportAllowed = true;
  glm::vec4 supportRect{0.0f};
  bool supportHover = false;
  // The offer cards under the pointer: whether they take the pointer, the
  // card under it (-1 none) and the pointer's last place in canvas pixels.
  bool offerHover = false;
  int offerHovered = -1;
  glm::vec2 offerPointer{-1.0f, -1.0f};
  std::string supportRequest;
  bool supportScriptUse = false;  // set by the input script
  // Speedrun texts.
  float speedrunAlpha = 1.0f;
  std::string speedrunTotal;
  std::string speedrunSegmentName;
  std::string speedrunSegmentTime;
  std::string speedrunComparison;
  bool speedrunAhead = false;

  // --- state the recording uses ---
  bool ready = false;
  ui::UiDrawList* drawList = nullptr;  // the pipeline once Init made it (tests may lend one)
  UiAssets* assets = nullptr;          // the resources once Init loaded them (tests may lend some)
  ui::UiGraphStore* demoUi = nullptr;  // the live demo UI graphs: ownDemoUi after Init (tests may lend one)
  ui::UiGraphStore* storedDemoUi = nullptr;  // the other set while the theater swaps them
  std::unique_ptr<ui::UiGraphStore> ownDemoUi;  // made by Init over the UI resources
  std::unique_ptr<ui::UiGraphStore> ownStoredDemoUi;
  // The stored copy of the per-game state the theater swaps (SwapTheaterState).
  SubtitlePlayer storedSubtitles;
  std::vector<ScriptSubtitle> storedScriptSubtitles;
  std::int32_t storedSaveIconState = 0;
  std::uint32_t storedLastCaptionId = 0;
  float storedLastCaptionTime = 0.0f;
  std::int32_t storedLastFrameOption = -1;
  float storedLastFrameOptionTime = 0.0f;
  bool upperPending = false;
  bool vrView = false;  // the eye views of a VR frame are being rendered
  ui::UiCanvas canvas;  // of the last recording that placed it
  bool canvasValid = false;
  int language = 0;
  // The language (and resources) whose fonts Update has asked for.
  int fontsPreparedFor = -1;
  const UiAssets* fontsPreparedAssets = nullptr;
  PromptFamily promptStyle;
  OptionMenu optionMenu;
  bool menuHold = false;  // the option menu is left alone
  SaveIcon saveIcon;

  // Filled each tick by the UI's update.
  std::string overlayName;  // the overlay picture's texture name; empty: none
  std::uint32_t overlayImage = 0;
  bool subtitlesOnTop = false;  // the game's logo and ending phases
  std::vector<CaptionEntry> captions;
  float dateHintEdges = 0.0f;  // the hint tint strength
  glm::vec4 fadeColor{0.0f};   // alpha: the fade's strength
  std::int32_t fadeSort = 0;
  float creditsTime = -1.0f;
  float endingSkipVisibility = 0.0f;
  float endingSkipProgress = 0.0f;
  SurvivalHud survivalHud;  // the night's snapshot as the UI last took it
  // The survival HUD's own. `hudFrame` counts the frames it drew (its
  // pulses run with it); the crosshair settings are the game's, copied each
  // tick; the counters are the night's requests as last seen, each change
  // one flash.
  bool survivalHudOn = SurvivalHudOn();
  std::uint32_t hudFrame = 0;
  ui::CrosshairStyle crosshairStyle;
  std::uint8_t hitMarkers = 1;
  std::uint8_t crosshairWhileAiming = 0;
  std::uint8_t aimAidsHidden = 0;
  std::uint32_t bannerCounter = 0;
  std::uint32_t shakeCounter = 0;
  std::int32_t darkCount = 0;
  bool omenPrimed = false;
  std::uint32_t omenFlashId = 0;
  std::uint32_t omenFlashImage = 0;
  std::string omenFlashText;
  float omenFlashTime = -1.0f;  // seconds since the omen's flash began; -1: none
  // The night's accusation counter as last seen; the first running tick only
  // learns it. An accusation's text flashes as the omen word does.
  bool accusationsPrimed = false;
  std::int32_t accusationsSeen = 0;
  float shakeTime = 0.0f;       // seconds of static bars left
  std::uint32_t shakeSeed = 0;
  std::uint32_t staticImage = 0;
  std::uint32_t visionRingImage = 0;
  bool staticImageTried = false;
  bool visionRingTried = false;
  std::array<std::int32_t, 6> visionPictures{-1, -1, -1, -1, -1, -1};  // by item; -1: none yet
  std::vector<ui::UiVertex> survivalScratch;  // the HUD's gathered draws, reused each frame
  std::string saveDialogText;  // the message box
  std::string theaterTitle;    // the top text line
  std::string theaterHint;     // the bottom text line
  bool speedrunShown = false;
  float speedrunPanelBottom = 0.0f;  // canvas y below the speedrun panel's last row
  int supportPlace = 0;    // 1 menu, 2 notice, 3 credits
  int supportShownAt = 0;  // where the last recording drew it; 0: not drawn
  NoticeLine notices;
  bool noticePostedOnce = false;
  std::uint32_t noiseImage = 0;
  std::uint32_t noticeImage = 0;  // the flash's rendered text picture (picture 10); 0: none
  std::uint32_t noiseNormalImage = 0;
  std::uint32_t titleImage = 0;
  float titleTime = 0.0f;
  // NoticeTexture's cache (key to image) and the glyph text of the hand
  // fonts with the language it was built for.
  std::unordered_map<std::string, std::uint32_t> noticeTextures;
  std::string survivalGlyphText;
  int survivalGlyphLanguage = -1;
  // The hand font NoticeTexture writes with (tests replace it); empty: the
  // UI resources' handwriting font of the language.
  std::function<const ui::BitmapFont*(int language, std::string_view glyphText)> handFontSource;

  // Written by the frame loop.
  bool frameRateShown = false;
  std::int32_t renderedFps = 0;
  std::int32_t outputFps = 0;
  std::string bootMessage;  // packed message; empty: none
  NerithDate* date = nullptr;  // while the ghost date runs: holds notices back
  bool dateOverMenu = false;   // the running date was chosen in the Museum, over this menu
  bool noticeHold = false;      // the frame loop holds notices back
  bool photoMode = false;       // the photo-mode screen is up
  std::uint8_t archiveReplay = 0;
  std::uint8_t ownPause = 0;
  std::filesystem::path survivalVisionsDir;
  // Copied in by the overlay before each recording.
  float letterboxAspect = 0.0f;  // 0: none
  float subtitleScale = 1.0f;
  int subtitleSize = 0;
  int subtitleBackground = 0;
  // Written by the subtitle layer for the captions above it.
  float subtitleTop = 1e30f;      // canvas y of the line's top; 1e30: none
  std::string lastSubtitleText;   // the line last logged
  std::uint8_t reducedFlashing = 0;
  // The last Lower or Whole recording appended at least one draw.
  bool drewContent = false;
  int photoScreens = 0;

  RecordTrace* trace = nullptr;  // tests: filled while set
  std::vector<HudTextRecord>* hudTexts = nullptr;  // tests: the survival HUD's texts while set

 private:
  // What one call's steps draw on: the list, the canvas and the window size.
  struct StepContext;
  // The steps whose condition holds this frame, in table order.
  void AppendSteps(std::vector<RecordStep>& steps, const StepContext& context);
};

}  // namespace hv::game
