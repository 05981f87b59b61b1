// The game UI's asset object: the loader and cache of what the 2D layer draws
// with. It loads the console game's UI packages, reads the font styles and
// the subtitle generator's layout values from the console game's entity
// files, and hands out the OPTIONS and SYSTEM text tables, UI textures by
// path (with a flag word per texture), RGBA images made at run time and UIF
// models, and the UI fonts: the console game's FFNT fonts by font id and
// language (with glyphs of the program's own font faces for the languages
// the console game lacks), fonts that cover a given text, and a handwriting
// font per language, each with its 8-bit atlas texture. It also makes the
// PC page button icons and the prompt art from the console's button sheets,
// and the prompt glyphs painted through that art (prompt_art.h), and chooses
// the glyph a button prompt shows on the player's device family.
//
// Caching: textures and models are cached with their failures (texture index
// 0, a null model), so each failure is logged once; text tables are cached
// only when they load, so a missing one is read (and logged) at every call.
// Fonts are built on first request; a font whose file is missing or bad
// stays failed, one whose atlas found no video memory is tried again 2 s
// later (by the injectable steady clock). Nothing is unloaded before
// destruction: every pointer handed out stays valid for the object's life.
// A texture loaded by path is held by one reference of the assets' own until
// then, so its index keeps naming it whoever else loaded it and let it go.
//
// Preview pictures (PNG or JPEG files on disk, or "pack:" entries of the
// program's data pack) that a page announces are decoded by one background
// worker, started when there is work and ending when its queue is empty; the
// main thread turns the results into textures. A picture needed before the
// worker has it is decoded on the spot. Failures are logged once per path and
// error; one that ran out of memory is tried again a second later.
//
// Threads: main thread only, except the preview decoder, which touches only
// the preview queue, results, running flag and lost count, under their mutex.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "formats/text/ffnt.h"
#include "formats/text/lang.h"
#include "formats/ui/uif.h"
#include "ui/graphs/ui_graph_services.h"
#include "ui/prompt_text/prompt_glyph.h"
#include "ui/uif/uif_instance.h"

namespace hv {
class DataPack;
class TextureManager;
class Vfs;
}  // namespace hv

namespace hv::ui {

// The preview failure switch: true when HV_TEST_PREVIEW_FAIL is exactly
// "alloc", which makes every preview decode report running out of memory.
// Read once, on first use, and kept for the process.
bool PreviewFailureTest();

}  // namespace hv::ui

namespace hv::game {

struct GlyphPlan;
struct KeycapFont;
struct RgbaImage;

// The console-art glyph of a pad button (0..13) whose round face buttons
// are `faceSize` of the cell wide and high: the PC icons' cross and circle
// for 0 and 1, the console's icon sheet for the others; the empty glyph for
// other ids.
PromptGlyph ConsoleArtGlyph(std::uint8_t button, float faceSize);

// The generated glyph's token of a button on the Steam family ("steam:face:A",
// "steam:menu", "steam:bumper:L1", "view", ...); empty for other families, for
// the pairs 5 and 6 and for ids above 13.
std::string SteamPromptToken(PromptBinding binding, const PromptFamily& style);

class UiAssets : public ui::UiGraphResources, public ui::UifResources, public ui::PromptGlyphSource {
 public:
  // One entry of the console game's font palettes (its language a code of
  // kLanguageCodes, or empty for every language).
  using FontStyle = ui::UiFontStyle;

  // The subtitle layout read from the console game; the values below hold
  // until (and unless) its file is read.
  struct SubtitleGeneratorStyle {
    glm::vec4 color{1.0f, 1.0f, 1.0f, 1.0f};
    glm::vec2 offset{0.0f, -16.0f};
    glm::vec2 size{27.0f, 38.0f};
    float fontSpace = 0.0f;
    float lineSpace = 0.0f;
    int hAlign = 0;
    int vAlign = 2;
    int bAlign = 1;
    bool autoLineFeed = true;
  };

  // Flag word bits that travel with a texture index to the UI shaders.
  static constexpr std::uint32_t kFlagBit30 = 1u << 30;
  static constexpr std::uint32_t kFlagBit31 = 1u << 31;

  static constexpr std::string_view kFontPalettePaths[2] = {
      "/Assets/qorv/ui/GraphAsset/Common/data/common_art.zelk2",
      "/Assets/qorv/ui/common_subtitle.zelk2",
  };
  static constexpr std::string_view kSubtitleBootPath = "/Assets/qorv/ui/Subtitles/boot/subtitle_boot.zelk2";
  static constexpr std::string_view kPackagePaths[4] = {
      "/Assets/qorv/ui/ui_default_data.fpk",
      "/Assets/qorv/ui/ui_default_data.fpkd",
      "/Assets/qorv/ui/ui_default_lang.fpkd",
      "/Assets/qorv/level/common/resident.fpkd",
  };

  // Font ids: 0 and 1 (smoothed, one atlas level), 2 (pixel-exact, three
  // levels). Slots: three per added language (7..13), and 2 x id + (1 for
  // Japanese) for the console game's languages.
  static constexpr int kFontIds = 3;
  static constexpr int kFontSlots = 27;
  static constexpr std::string_view kFontFiles[4] = {
      "/Assets/qorv/font/font_def_ltn.ffnt",
      "/Assets/qorv/font/font_def_jp.ffnt",
      "/Assets/qorv/font/LatinFont.ffnt",
      "/Assets/qorv/font/KanjiFont.ffnt",
  };
  // How long a font whose atlas found no video memory waits before it is
  // built again.
  static constexpr std::int64_t kFontRetryNanoseconds = 2'000'000'000;

  // The steady clock's time in nanoseconds; replaceable for tests.
  using SteadyClock = std::function<std::int64_t()>;

  // The slot of (id, language); -1 for an id outside 0..2 or a language
  // outside 0..13.
  static int FontSlot(int id, int language);
  // The font file (one of kFontFiles) of (id, language); empty when the
  // slot is -1.
  static std::string_view FontFile(int id, int language);
  // The program's font face whose glyphs replace the file's for an added
  // language (7..13); empty for the console game's languages.
  static std::string_view UnicodeFace(int id, int language);
  // The face a covering font draws the missing characters from.
  static std::string_view CoveringFace(int id, int language);
  // The handwriting face of a language.
  static std::string_view HandFace(int language);

  // One picture decoded by the preview worker.
  struct PreviewResult {
    std::string path;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> pixels;  // width x height 8-bit RGBA; empty on failure
    std::string error;
    bool retry_soon = false;  // the failure was running out of memory
  };

  // How long a picture that ran out of memory waits before it is tried again.
  static constexpr std::int64_t kPreviewRetryNanoseconds = 1'000'000'000;
  // How long a picture that could not be decoded waits: Preview runs every
  // frame while the page shows, and would otherwise read and decode the
  // whole file (up to 2 GiB) on the main thread each time.
  static constexpr std::int64_t kPreviewFailedRetryNanoseconds = 5'000'000'000;

  // Starts a thread running the function; throws std::system_error when it
  // cannot. A starter may also return an empty thread after handing the
  // function to something else that runs it.
  using ThreadStart = std::function<std::thread(std::function<void()>)>;

  // The console button art and the glyphs generated from it
  // (prompt_art.h).
  struct PromptArt;

  static constexpr std::string_view kButtonIconSheet = "/Assets/qorv/ui/texture/ButtonIcon/cmn_btn_icon_a_ps4_alp";
  static constexpr std::string_view kButtonGlowSheet =
      "/Assets/qorv/ui/ModelAsset/sys_option/Pictures/cmn_btn_icon_a_ps4_blr";
  static constexpr std::string_view kButtonIconsTexture = "ui:pc:button_icons";
  static constexpr std::string_view kButtonGlowTexture = "ui:pc:button_glow";

  UiAssets() = default;
  ~UiAssets() override;
  UiAssets(const UiAssets&) = delete;
  UiAssets& operator=(const UiAssets&) = delete;

  // Keeps the two pointers (not owned; either may be null; the texture
  // manager must outlive the assets, which give their texture references
  // back to it on destruction), loads the UI packages into the file
  // system's package cache (a missing one is not an error), reads the font
  // styles and the subtitle generator's values.
  // Then requests fonts 0 and 1 for English: false after "ui: Latin fonts
  // missing" when either is not made. True when the English OPTIONS table
  // loads.
  bool Init(Vfs* vfs, TextureManager* textures);
  // The file system the assets read (null before Init).
  Vfs* FileSystem() const { return vfs_; }

  // Replaces the steady clock that the fonts' retry times are read from.
  void SetSteadyClock(SteadyClock clock) { clock_ = std::move(clock); }

  // Reads the font palettes; logs "ui: font palette {} missing" per file that
  // cannot be read or parsed and "ui: {} font styles" at the end.
  void LoadFontStyles();
  // Reads the subtitle generator's values; the initial ones stay, after a
  // warning, when the file cannot be read or parsed.
  void LoadSubtitleGenerator();

  // The style named `name` for `language` (index into kLanguageCodes): the
  // first of that language, else the first without a language; null when
  // neither exists. A language outside 0..13 seeks only the latter.
  const FontStyle* FindFontStyle(std::string_view name, int language) const;
  // FindFontStyle of the name of the first style whose HashName48 is `hash`.
  const FontStyle* FindFontStyleByHash(std::uint64_t hash, int language) const override;
  const std::vector<FontStyle>& FontStyles() const { return fontStyles_; }
  const SubtitleGeneratorStyle& SubtitleGenerator() const { return subtitleGenerator_; }

  // The console game's OPTIONS or SYSTEM table of a language: languages 1 to
  // 6 have their own file, every other one uses English. A language whose
  // file fails gives the English table (after "ui: {}: {}", at every call);
  // null when English fails too.
  const LangTable* OptionsTable(int language);
  const LangTable* SystemTable(int language);

  // The texture index of a UI texture path, 0 when it is missing (logged
  // once: "ui: texture {} missing"). Loaded textures get their flag word.
  int Texture(std::string_view path) override;
  // The flag word of a texture index, 0 when it has none.
  std::uint32_t TextureFlags(std::uint32_t index) const override;
  // Creates a texture of 8-bit RGBA (not sRGB) pixels, one level, under
  // `name`; 0 without a texture manager, when `rgba` does not hold exactly
  // width x height x 4 bytes, or when the manager cannot create it.
  std::uint32_t CreateImage(std::string_view name, std::uint32_t width, std::uint32_t height,
                            std::span<const std::uint8_t> rgba);

  // Creates a texture of width x height RGBA8 pixels with its whole mip
  // chain under `name` (sRGB or UNORM) and enters it in the texture cache
  // with the flag word 0xC0000000, so Texture(name) finds it and reads no
  // file. 0 without a texture manager or when `pixels` does not hold
  // width x height x 4 bytes; otherwise whatever the manager returned.
  int AddRgbaImage(std::string_view name, int width, int height, bool srgb, std::vector<std::uint8_t> pixels);

  // Announces the pictures a page is about to show: those neither cached,
  // in flight, delayed nor missing go to the preview worker, which is
  // started when none runs.
  void QueuePreviews(const std::vector<std::string>& paths);
  // The texture index of a preview picture; 0 while it is not (yet)
  // available. A picture neither cached nor in flight is decoded now.
  int Preview(std::string_view path);

  // Seams for tests: the data pack "pack:" paths read (null: the program's),
  // how the worker thread starts (empty: a std::thread), the failure switch
  // (-1: PreviewFailureTest, 0 off, 1 on), and a function the worker calls
  // with each path before decoding it (an exception there drops the
  // picture). Set the pack, starter and hook while no worker runs.
  void SetPreviewPack(const DataPack* pack) { previewPack_ = pack; }
  void SetPreviewThreadStart(ThreadStart start) { previewThreadStart_ = std::move(start); }
  void SetPreviewFailureSwitch(int value) { previewFailSwitch_.store(value); }
  void SetPreviewWorkerHook(std::function<void(const std::string&)> hook) { previewWorkerHook_ = std::move(hook); }

  // Decodes a preview picture from the data pack (`pack`, or the program's
  // when null) or from disk into 8-bit RGBA; empty with `error` set on
  // failure. Throws std::bad_alloc when memory runs out.
  static std::vector<std::uint8_t> DecodePreview(const DataPack* pack, std::string_view path, std::int32_t& width,
                                                 std::int32_t& height, std::string& error);
  // Whether the data pack has the entry, or the file system reports a
  // status for the path.
  static bool PreviewFileExists(const DataPack* pack, std::string_view path);

  // Reads the console's button icon and glow sheets once, makes the PC page
  // button icons ("ui:pc:button_icons", "ui:pc:button_glow") and measures
  // the prompt art. The first call's answer holds for the run; later calls
  // read nothing and log nothing.
  bool LoadPcButtonIcons();
  // The prompt art, null until LoadPcButtonIcons succeeded.
  const PromptArt* Art() const { return promptArt_.get(); }

  // The glyph painted for a prompt token, made and uploaded on its first
  // request (the empty glyph for a token without a painter). For the prompt
  // lookup, and only once LoadPcButtonIcons returned true; the reference
  // lives as long as the art.
  const PromptGlyph& GeneratedGlyph(std::string_view token);
  // The glyph to draw for a prompt on the player's device: the console
  // game's icon where one fits, the PC cross and circle for PlayStation's
  // south and east, else a generated glyph (the bound key or mouse button
  // on keyboard and mouse, lettered faces and labelled shoulders on pads).
  // Without the prompt art every family gets the console-art table. Ids
  // above 13 give the empty glyph. After a token's first use this is a flag
  // test, the binding lookup on keyboard and mouse, a map lookup and a copy.
  PromptGlyph PromptGlyphFor(PromptBinding binding, const PromptFamily& style) final;
  // Texture(name) ORed with its flag word; 0 for a missing texture.
  std::uint32_t PromptImage(std::string_view texture) final;
  // The painter, canvas width and visible size of a token; false (painting
  // nothing) for a token without a painter or before the art exists. Makes
  // the token's keycap font and glyph fields when they are missing.
  bool PlanGlyph(std::string_view token, GlyphPlan& plan);

  // The font of an id (0..2) and a language (0..13), built on first
  // request: null while it cannot be had. A bad or missing file ("ui: font
  // {}: {}") leaves the font failed for good; a failed Unicode face ("ui:
  // Unicode font {}: {}") is tried again at the next request, its line
  // written once per face and reason in the run (the repeats are counted in
  // one line when the assets go); an atlas without video memory 2 s later.
  const ui::BitmapFont* Font(int id, int language) override;
  // Builds the fonts of every id of a language that no request has built
  // yet, before a frame records: a device that writes new texture slots
  // only when a frame starts would otherwise show an atlas made during the
  // recording as boxes for that one frame.
  void PrepareFonts(int language);
  // A font holding every character of the UTF-8 text: Font of the id and
  // language when it does, else one font per (id, language) built from
  // CoveringText and the first text that needed it; Font when that fails.
  const ui::BitmapFont* CoveringFont(int id, int language, std::string_view text) override;
  // The handwriting font of a language with the glyphs of the text of its
  // first request; null for a language outside 0..13, without a file
  // system, or when it failed (never tried again).
  const ui::BitmapFont* HandFont(int language, std::string_view text);
  // The text whose characters the fonts of a language hold: printable
  // ASCII, and for the added languages every text of the program's own
  // table and subtitles of that language (and Cyrillic for Russian and
  // Ukrainian).
  static std::string CoveringText(int language);

  // The UIF model at a path, loaded once; null (logged once) when it cannot
  // be read or does not load.
  const ui::UifModel* Model(std::string_view path) override;
  // A new instance of the model drawing with these assets (which must
  // outlive it), one fresh node state per node.
  std::unique_ptr<ui::UiGraphInstance> CreateInstance(const ui::UifModel& model) override;

 private:
  const LangTable* Table(std::array<std::unique_ptr<LangTable>, 14>& slots, std::string_view file, int language);
  const LangTable* LoadTableSlot(std::array<std::unique_ptr<LangTable>, 14>& slots, std::string_view file,
                                 int slot);
  // Reads and parses the font file of (id, language) into `font`; false
  // with the reason in `error`.
  bool LoadFontFile(int id, int language, ui::BitmapFont& font, std::string& error) const;
  // Builds the font's atlas (as font id `id` wants it) and creates its
  // texture under `name`; the texture index (0: no video memory), or -1
  // when the glyphs do not fit an atlas.
  std::int64_t MakeAtlas(ui::BitmapFont& font, int id, const std::string& name);
  std::int64_t Now() const;

  // Loads a console sheet and decodes its first level; false when either
  // fails. `format` is the header's pixel format, 0 when none was read.
  bool LoadSheet(std::string_view path, std::uint16_t& format, RgbaImage& out) const;
  // The font a keycap is written in when the game font lacks one of its
  // letters (kept in the art), or null to write it in the game font.
  KeycapFont* KeycapFontFor(std::string_view text, const std::vector<std::uint32_t>& codes,
                            const ui::BitmapFont& gameFont);

  // Logs a font failure ("ui: " and `what`) the first time it comes in the
  // run; later ones are counted for the line the destructor writes.
  void NoteFontFailure(const std::string& what);

  void CollectPreviews();
  bool PreviewDelayed(std::string_view path) const;
  void NotePreviewFailure(std::string_view path, std::string_view error, bool retrySoon) noexcept;
  void PreviewWorker();
  bool PreviewFailing() const;
  // Uploads decoded pixels under the path; false when memory ran out.
  bool UploadPreview(const std::string& path, PreviewResult& result, int& index);

  Vfs* vfs_ = nullptr;
  TextureManager* textures_ = nullptr;
  std::array<std::unique_ptr<ui::BitmapFont>, kFontSlots> fonts_;
  std::array<std::int64_t, kFontSlots> fontRetryTimes_{};
  std::map<std::pair<int, int>, std::unique_ptr<ui::BitmapFont>> coveringFonts_;
  std::array<std::unique_ptr<ui::BitmapFont>, 14> handFonts_;
  std::map<std::string, std::uint64_t> fontFailures_;  // failure, times it came
  SteadyClock clock_;
  std::vector<FontStyle> fontStyles_;
  std::array<std::unique_ptr<LangTable>, 14> optionsTables_;
  std::array<std::unique_ptr<LangTable>, 14> systemTables_;
  std::unordered_map<std::string, int> textureCache_;
  // The textures Texture loaded, one reference each, given back on
  // destruction.
  std::vector<std::uint32_t> heldTextures_;
  std::unordered_map<std::uint32_t, std::uint32_t> textureFlags_;
  std::map<std::string, std::unique_ptr<ui::UifModel>, std::less<>> models_;
  SubtitleGeneratorStyle subtitleGenerator_;
  bool pcIconsTried_ = false;
  bool pcIconsReady_ = false;
  std::shared_ptr<PromptArt> promptArt_;

  // Preview state. The mutex guards the queue, results, running flag and
  // lost count; everything else is the main thread's.
  std::mutex previewMutex_;
  std::vector<std::string> previewQueue_;
  std::vector<PreviewResult> previewResults_;
  std::vector<std::string> previewInFlight_;
  std::thread previewDecoder_;
  bool previewDecoderRunning_ = false;
  std::uint64_t previewLost_ = 0;
  std::unordered_map<std::string, std::int64_t> previewRetryAfter_;
  std::unordered_set<std::string> previewReported_;
  const DataPack* previewPack_ = nullptr;
  ThreadStart previewThreadStart_;
  std::atomic<int> previewFailSwitch_{-1};
  std::function<void(const std::string&)> previewWorkerHook_;
};

}  // namespace hv::game
