#include "game/ui_assets/ui_assets.h"

#include <optional>

#include <fmt/format.h>

#include "core/log.h"
#include "core/name_hash.h"
#include "text/localize.h"
#include "formats/entity/zelk2.h"
#include "formats/texture/ftex.h"
#include "formats/texture/qar_texture_source.h"
#include "render/textures/texture_manager.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

constexpr std::string_view kOptionsFile = "/Assets/qorv/lang/ui/OPTIONS.lng#";
constexpr std::string_view kSystemFile = "/Assets/qorv/lang/ui/SYSTEM.lng#";


// Reads and parses an entity file; false when it cannot be read or parsed.
bool LoadDataSet(const Vfs* vfs, std::string_view path, zelk2::DataSetFile& out) {
  if (vfs == nullptr) return false;
  const std::optional<std::vector<std::uint8_t>> bytes = vfs->Read(path);
  return bytes.has_value() && out.Load(path, *bytes);
}

// The flag word of a texture from byte 18 of its ftex file: bit 31 when the
// low four bits are clear, bit 30 when the byte is below 16.
std::uint32_t FlagsOfFtexByte(std::uint8_t b) {
  std::uint32_t flags = 0;
  if ((b & 0x0F) == 0) flags |= UiAssets::kFlagBit31;
  if (b < 16) flags |= UiAssets::kFlagBit30;
  return flags;
}

}  // namespace

UiAssets::~UiAssets() {
  // The preview decoder ends by itself once its queue is empty; waiting for
  // it first keeps everything it touches alive until then.
  if (previewDecoder_.joinable()) previewDecoder_.join();
  // Released in the reverse order of their dependence: models, texture maps,
  // tables, font styles, then the fonts.
  models_.clear();
  textureFlags_.clear();
  textureCache_.clear();
  // The references Texture took go back to the manager, which outlives the
  // assets (a manager released first holds no textures and ignores them).
  if (textures_ != nullptr) {
    for (const std::uint32_t index : heldTextures_) textures_->Release(index);
  }
  heldTextures_.clear();
  for (auto& t : systemTables_) t.reset();
  for (auto& t : optionsTables_) t.reset();
  fontStyles_.clear();
  for (auto& f : handFonts_) f.reset();
  coveringFonts_.clear();
  for (auto& f : fonts_) f.reset();
  // The font failures that came again after their line, in one line.
  std::string repeats;
  for (const auto& [line, times] : fontFailures_) {
    if (times < 2) continue;
    repeats += fmt::format("{}{} ({} more times)", repeats.empty() ? "" : "; ", line, times - 1);
  }
  if (!repeats.empty()) LogWarn("ui: font failures that came again during the run (not logged again): {}", repeats);
}

bool UiAssets::Init(Vfs* vfs, TextureManager* textures) {
  vfs_ = vfs;
  textures_ = textures;
  if (vfs_ != nullptr) {
    // The file system's package cache keeps them; their files are then found
    // by Read. A missing package only makes the reads that need it fail.
    for (std::string_view path : kPackagePaths) vfs_->LoadPackage(path);
  }
  LoadFontStyles();
  LoadSubtitleGenerator();
  // Without the Latin fonts the UI has nothing to write with.
  if (Font(0, kLanguageEnglish) == nullptr || Font(1, kLanguageEnglish) == nullptr) {
    LogError("ui: Latin fonts missing");
    return false;
  }
  return OptionsTable(kLanguageEnglish) != nullptr;
}

void UiAssets::LoadFontStyles() {
  for (std::string_view path : kFontPalettePaths) {
    zelk2::DataSetFile file;
    if (!LoadDataSet(vfs_, path, file)) {
      LogWarn("ui: font palette {} missing", path);
      continue;
    }
    for (const zelk2::Entity& e : file.entities) {
      if (e.className != "UiFontDataElement") continue;
      FontStyle style;
      style.fontName = file.GetString(e, "fontName", 0);
      if (style.fontName.empty()) continue;
      style.language = file.GetString(e, "language", 0);
      style.fontWidth = file.GetFloat(e, "fontWidth", 0, style.fontWidth);
      style.fontHeight = file.GetFloat(e, "fontHeight", 0, style.fontHeight);
      style.textSpace = file.GetFloat(e, "textSpace", 0, style.textSpace);
      style.lineSpace = file.GetFloat(e, "lineSpace", 0, style.lineSpace);
      style.fontEdge = file.GetVector(e, "fontEdge", 0);
      fontStyles_.push_back(std::move(style));
    }
  }
  LogInfo("ui: {} font styles", fontStyles_.size());
}

void UiAssets::LoadSubtitleGenerator() {
  zelk2::DataSetFile file;
  if (!LoadDataSet(vfs_, kSubtitleBootPath, file)) {
    LogWarn("ui: {} missing, subtitle generator defaults used", kSubtitleBootPath);
    return;
  }
  // A property missing from a generator entity takes the reader's default,
  // not the initial value.
  for (const zelk2::Entity& e : file.entities) {
    if (e.className != "SubtitlesGenerator") continue;
    SubtitleGeneratorStyle& s = subtitleGenerator_;
    s.color = file.GetVector(e, "color", 0);
    const glm::vec4 offset = file.GetVector(e, "offset", 0);
    s.offset = {offset.x, offset.y};
    const glm::vec4 size = file.GetVector(e, "size", 0);
    s.size = {size.x, size.y};
    s.fontSpace = file.GetFloat(e, "fontSpace", 0, 0.0f);
    s.lineSpace = file.GetFloat(e, "lineSpace", 0, 0.0f);
    s.hAlign = file.GetInt(e, "hAlign", 0, 0);
    s.vAlign = file.GetInt(e, "vAlign", 0, 0);
    s.bAlign = file.GetInt(e, "bAlign", 0, 0);
    s.autoLineFeed = file.GetBool(e, "autoLineFeed", 0, true);
  }
}

const UiAssets::FontStyle* UiAssets::FindFontStyle(std::string_view name, int language) const {
  const std::string_view code =
      language >= 0 && language < kLanguageCount ? kLanguageCodes[static_cast<std::size_t>(language)] : "";
  if (!code.empty()) {
    for (const FontStyle& s : fontStyles_) {
      if (s.fontName == name && s.language == code) return &s;
    }
  }
  for (const FontStyle& s : fontStyles_) {
    if (s.fontName == name && s.language.empty()) return &s;
  }
  return nullptr;
}

const UiAssets::FontStyle* UiAssets::FindFontStyleByHash(std::uint64_t hash, int language) const {
  for (const FontStyle& s : fontStyles_) {
    if (HashName48(s.fontName) == hash) return FindFontStyle(s.fontName, language);
  }
  return nullptr;
}

const LangTable* UiAssets::OptionsTable(int language) { return Table(optionsTables_, kOptionsFile, language); }

const LangTable* UiAssets::SystemTable(int language) { return Table(systemTables_, kSystemFile, language); }

const LangTable* UiAssets::Table(std::array<std::unique_ptr<LangTable>, 14>& slots, std::string_view file,
                                 int language) {
  // Only the console game's own languages (1 to 6) have files of their own.
  const int slot = language >= 1 && language <= 6 ? language : kLanguageEnglish;
  if (const LangTable* table = LoadTableSlot(slots, file, slot)) return table;
  return slot == kLanguageEnglish ? nullptr : LoadTableSlot(slots, file, kLanguageEnglish);
}

const LangTable* UiAssets::LoadTableSlot(std::array<std::unique_ptr<LangTable>, 14>& slots, std::string_view file,
                                         int slot) {
  std::unique_ptr<LangTable>& held = slots[static_cast<std::size_t>(slot)];
  if (held != nullptr) return held.get();
  const std::string path = std::string(file) + std::string(kLanguageCodes[static_cast<std::size_t>(slot)]);
  const std::optional<std::vector<std::uint8_t>> bytes = vfs_ != nullptr ? vfs_->Read(path) : std::nullopt;
  if (!bytes.has_value()) {
    LogError("ui: {}: {}", path, "not found");
    return nullptr;
  }
  auto table = std::make_unique<LangTable>();
  std::string error;
  if (!table->Load(*bytes, &error)) {
    LogError("ui: {}: {}", path, error);
    return nullptr;
  }
  held = std::move(table);
  return held.get();
}

int UiAssets::Texture(std::string_view path) {
  const std::string key(path);
  if (const auto it = textureCache_.find(key); it != textureCache_.end()) return it->second;

  const QarTextureSource source(vfs_ != nullptr ? vfs_->TextureArchive() : nullptr);
  const AssetOverrides* overrides = vfs_ != nullptr ? vfs_->Overrides().get() : nullptr;

  std::uint8_t found = 0;
  const std::uint32_t index = textures_ != nullptr ? textures_->Load(source, path, found, 0) : 0;
  if (found != 0) {
    // A model may have loaded the same texture first and be its only
    // holder: the UI's own reference keeps the slot from being freed and
    // given to another texture while the cache hands out its index.
    heldTextures_.push_back(textures_->AddRef(index));
    // The flag word comes from the texture file's own header.
    const std::optional<std::vector<std::uint8_t>> file =
        ReadArchiveFile(source, overrides, StripExtension(path) + ".ftex");
    if (file.has_value() && file->size() >= 20) textureFlags_[index] = FlagsOfFtexByte((*file)[18]);
  } else {
    LogWarn("ui: texture {} missing", path);
  }
  const int result = found != 0 ? static_cast<int>(index) : 0;
  textureCache_.emplace(key, result);
  return result;
}

std::uint32_t UiAssets::TextureFlags(std::uint32_t index) const {
  const auto it = textureFlags_.find(index);
  return it != textureFlags_.end() ? it->second : 0;
}

std::uint32_t UiAssets::CreateImage(std::string_view name, std::uint32_t width, std::uint32_t height,
                                    std::span<const std::uint8_t> rgba) {
  if (textures_ == nullptr) return 0;
  if (std::uint64_t{width} * height * 4 != rgba.size()) return 0;
  const TextureLevel level{width, height, rgba.data(), rgba.size()};
  return textures_->Create(name, gpu::Format::R8G8B8A8_UNORM, std::span(&level, 1), 1, false);
}

const ui::UifModel* UiAssets::Model(std::string_view path) {
  if (const auto it = models_.find(path); it != models_.end()) return it->second.get();
  std::unique_ptr<ui::UifModel> model;
  const std::optional<std::vector<std::uint8_t>> bytes = vfs_ != nullptr ? vfs_->Read(path) : std::nullopt;
  if (!bytes.has_value()) {
    LogWarn("ui: model {} not found", path);
  } else {
    model = std::make_unique<ui::UifModel>();
    std::string error;
    if (!model->Load(*bytes, &error)) {
      LogError("ui: {}: {}", path, error);
      model.reset();
    }
  }
  return models_.emplace(std::string(path), std::move(model)).first->second.get();
}

std::unique_ptr<ui::UiGraphInstance> UiAssets::CreateInstance(const ui::UifModel& model) {
  return std::make_unique<ui::UifInstance>(model, this);
}

}  // namespace hv::game
