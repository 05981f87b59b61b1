// The game UI's asset object: the loader and cache of what the 2D layer draws
// with. It loads the console game's UI packages, reads the font styles and
// the subtitle generator's layout values from the console game's entity
// files, and hands out the OPTIONS and SYSTEM text tables, UI textures by
// path (with a flag word per texture), RGBA images made at run time and UIF
// models.
//
// Caching: textures and models are cached with their failures (texture index
// 0, a null model), so each failure is logged once; text tables are cached
// only when they load, so a missing one is read (and logged) at every call.
// Nothing is unloaded before destruction: every pointer handed out stays
// valid for the object's life.
//
// Threads: main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "formats/text/lang.h"
#include "formats/ui/uif.h"
#include "ui/graphs/ui_graph_services.h"

namespace hv {
class TextureManager;
class Vfs;
}  // namespace hv

namespace hv::game {

class UiAssets : public ui::UiGraphResources {
 public:
  // One entry of the console game's font palettes.
  struct FontStyle {
    std::string fontName;
    std::string language;  // a code of kLanguageCodes, or empty for every language
    float fontWidth = 20.0f;
    float fontHeight = 20.0f;
    float textSpace = 0.0f;
    float lineSpace = 0.0f;
    glm::vec4 fontEdge{0.0f};
  };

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

  UiAssets() = default;
  ~UiAssets() override;
  UiAssets(const UiAssets&) = delete;
  UiAssets& operator=(const UiAssets&) = delete;

  // Keeps the two pointers (not owned; either may be null), loads the UI
  // packages into the file system's package cache (a missing one is not an
  // error), reads the font styles and the subtitle generator's values.
  // True when the English OPTIONS table loads.
  bool Init(Vfs* vfs, TextureManager* textures);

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
  const FontStyle* FindFontStyleByHash(std::uint64_t hash, int language) const;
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
  int Texture(std::string_view path);
  // The flag word of a texture index, 0 when it has none.
  std::uint32_t TextureFlags(std::uint32_t index) const;
  // Creates a texture of 8-bit RGBA (not sRGB) pixels, one level, under
  // `name`; 0 without a texture manager, when `rgba` does not hold exactly
  // width x height x 4 bytes, or when the manager cannot create it.
  std::uint32_t CreateImage(std::string_view name, std::uint32_t width, std::uint32_t height,
                            std::span<const std::uint8_t> rgba);

  // The UIF model at a path, loaded once; null (logged once) when it cannot
  // be read or does not load.
  const ui::UifModel* Model(std::string_view path) override;
  // UIF instances are made by the game UI's instance code, not here yet:
  // always null.
  std::unique_ptr<ui::UiGraphInstance> CreateInstance(const ui::UifModel& model) override;

 private:
  const LangTable* Table(std::array<std::unique_ptr<LangTable>, 14>& slots, std::string_view file, int language);
  const LangTable* LoadTableSlot(std::array<std::unique_ptr<LangTable>, 14>& slots, std::string_view file,
                                 int slot);

  Vfs* vfs_ = nullptr;
  TextureManager* textures_ = nullptr;
  std::vector<FontStyle> fontStyles_;
  std::array<std::unique_ptr<LangTable>, 14> optionsTables_;
  std::array<std::unique_ptr<LangTable>, 14> systemTables_;
  std::unordered_map<std::string, int> textureCache_;
  std::unordered_map<std::uint32_t, std::uint32_t> textureFlags_;
  std::map<std::string, std::unique_ptr<ui::UifModel>, std::less<>> models_;
  SubtitleGeneratorStyle subtitleGenerator_;
};

}  // namespace hv::game
