// The font side of the UI assets: fonts by id and language, covering fonts
// and handwriting fonts, each with its atlas texture.
#include <chrono>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "core/log.h"
#include "formats/text/utf8_text.h"
#include "game/ui_assets/ui_assets.h"
#include "platform/fonts/font_faces.h"
#include "render/textures/texture_manager.h"
#include "text/localize.h"
#include "text/text_tables.h"
#include "ui/subtitles/subtitle_table.h"
#include "ui/text/text_layout.h"
#include "ui/unicode/unicode_font.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

constexpr int kLanguageJapanese = 4;
constexpr int kLanguageChinese = 8;
constexpr int kLanguageArabic = 9;
constexpr int kLanguageRussian = 10;
constexpr int kLanguageUkrainian = 11;
// Languages split here. Those from 7 up to kLanguageCount - 1 get their glyphs from a Unicode face
// through LoadUnicode and three font slots each, while 0 to 6 draw from the font files and share
// slots, with Japanese kept apart.
constexpr int kFirstAddedLanguage = 7;

bool ValidLanguage(int language) { return language >= 0 && language < kLanguageCount; }
bool IsAddedLanguage(int language) { return language >= kFirstAddedLanguage && language < kLanguageCount; }
bool RightToLeft(int language) { return language == kLanguageArabic; }

// Appends one code point as one, two or three bytes, so a caller must stay at or below 0xFFFF.
// 0x0416 takes the second branch: 0xC0 | 0x10 gives D0 and 0x80 | 0x16 gives 96.
void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The text without the characters that the face lacks, and how many (and
// which first) were left out. The port's texts of a language name the other
// added languages in their own scripts, which no single face holds all of;
// those names draw with the font's fallback glyph rather than costing the
// language its font. The text is returned unchanged when the face cannot be
// opened: LoadUnicode then reports why.
struct FaceText {
  std::string text;
  // Counts occurrences, not distinct characters: a character missing from the face that stands
  // five times in the text adds five.
  std::size_t dropped = 0;
  std::uint32_t first = 0;
};

FaceText KeepWhatTheFaceHolds(std::string_view faceName, std::string_view text) {
  FaceText out;
  ui::RegisterFontFiles();
  const std::unique_ptr<FontFace> face = FontFace::Create(faceName, ui::kUnicodeFontEm);
  // A face that opens under another family name is treated like one that did not open, so the text
  // is not filtered against the glyphs of a substitute.
  if (face == nullptr || face->FamilyName() != FontFamilyAlias(faceName)) {
    out.text = std::string(text);
    return out;
  }
  out.text.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // One code point as the layout decodes it (the lead byte decides the
    // length; curly quotes are read as straight ones).
    const std::size_t start = i;
    // E2 80 99 decodes as 0x2, then 0x80, then 0x2019, which becomes the straight quote below. A
    // sequence cut off by the end of the text stops the inner loop early, so no byte past the end
    // is read.
    const std::uint32_t lead = static_cast<unsigned char>(text[i++]);
    std::uint32_t code = lead;
    std::size_t more = 0;
    if (lead >= 0xF0) {
      code = lead & 0x07, more = 3;
    } else if (lead >= 0xE0) {
      code = lead & 0x0F, more = 2;
    } else if (lead >= 0xC0) {
      code = lead & 0x1F, more = 1;
    }
    for (; more > 0 && i < text.size(); --more) code = (code << 6) | (static_cast<unsigned char>(text[i++]) & 0x3Fu);
    if (code == 0x2018 || code == 0x2019) code = '\'';
    if (code == 0x201C || code == 0x201D) code = '"';
    // Only characters a glyph is looked up for can be dropped. Control characters, code points
    // above 0xFFFF and the inline icon mark skip the test and stay in the text.
    const bool asked = code >= 0x20 && code <= 0xFFFF && code != ui::kInlineIcon;
    if (asked && face->GlyphIndex(code) == 0) {
      if (out.dropped++ == 0) out.first = code;
      continue;
    }
    // The original bytes are copied, not the decoded code, so a curly quote stays curly in the
    // result even though the straight quote's glyph was tested.
    out.text.append(text.substr(start, i - start));
  }
  return out;
}

// The covering text of a language as far as the face holds it, with a line
// naming what it leaves out.
std::string CoveringTextInFace(std::string_view face, int language) {
  FaceText kept = KeepWhatTheFaceHolds(face, UiAssets::CoveringText(language));
  if (kept.dropped > 0) {
    LogInfo("ui: Unicode font {} lacks {} characters of the texts of language {} (first U+{:04X}); they draw as "
            "missing glyphs",
            face, kept.dropped, language, kept.first);
  }
  return std::move(kept.text);
}

}  // namespace

// Maps a font to its index in fonts_ and fontRetryTimes_, or -1 for an id or language out of
// range. Languages below 7 use slots 0 to 5, an even one and an odd Japanese one per id: id 1
// gives 2, or 3 in Japanese. Added languages follow with three each: language 7 starts at 21 + 0 -
// 15 = 6 and language 8 at 9. The two ranges must not overlap, or two languages would share one
// loaded font.
int UiAssets::FontSlot(int id, int language) {
  if (id < 0 || id >= kFontIds || !ValidLanguage(language)) return -1;
  if (IsAddedLanguage(language)) return 3 * language + id - 15;
  return 2 * id + (language == kLanguageJapanese ? 1 : 0);
}

// Several slots read the same file. The remainder by 4 sends id 2 back to the files of id 0 (4 % 4
// = 0, Japanese 5 % 4 = 1), and an added language uses the non-Japanese files, 2 for id 1 and 0
// otherwise.
std::string_view UiAssets::FontFile(int id, int language) {
  if (FontSlot(id, language) < 0) return {};
  const int file = IsAddedLanguage(language) ? (id == 1 ? 2 : 0)
                                             : (2 * id + (language == kLanguageJapanese ? 1 : 0)) % 4;
  return kFontFiles[file];
}

std::string_view UiAssets::UnicodeFace(int id, int language) {
  if (!IsAddedLanguage(language)) return {};
  if (language == kLanguageChinese) return "Noto Sans SC";
  if (language == kLanguageArabic) return id == 1 ? "Noto Naskh Arabic" : "Noto Kufi Arabic";
  return "Noto Sans";
}

// Unlike UnicodeFace, which is empty for languages below 7, this names a face for those too,
// because CoveringFont may need one for text their font files cannot draw.
std::string_view UiAssets::CoveringFace(int id, int language) {
  if (language == kLanguageJapanese) return "Noto Sans SC";
  if (IsAddedLanguage(language)) return UnicodeFace(id, language);
  return "Noto Sans";
}

std::string_view UiAssets::HandFace(int language) {
  switch (language) {
    case kLanguageJapanese: return "Yomogi";
    case kLanguageChinese: return "Long Cang";
    case kLanguageArabic: return "Aref Ruqaa";
    default: return "Marck Script";
  }
}

// Gathers the characters a language's font must be able to draw. Characters may repeat, as this is
// raw text and not a set. Below language 7 it is printable ASCII alone; an added language also
// brings its translation table and the subtitle lines recorded under its code.
std::string UiAssets::CoveringText(int language) {
  std::string text;
  for (char c = 32; c <= 126; ++c) text += c;
  if (!IsAddedLanguage(language)) return text;

  const text::Table& table = text::kTranslations[language];
  for (std::size_t row = 0; row < table.count; ++row) text += table.rows[row].text;
  const std::string code = NormalizeSubtitleLanguage(kLanguageCodes[static_cast<std::size_t>(language)]);
  for (const SubtitleTranslationSet& set : SubtitleTranslations()) {
    if (set.code != code) continue;
    for (const SubtitleTranslation& record : set.records) {
      for (const std::string_view line : record.lines) text += line;
    }
  }
  // The whole range goes in, with the two letters U+0490 and U+0491 that lie outside it, so
  // Cyrillic letters that happen not to occur in the tables are asked for as well.
  if (language == kLanguageRussian || language == kLanguageUkrainian) {
    for (std::uint32_t c = 0x0400; c <= 0x045F; ++c) AppendUtf8(text, c);
    AppendUtf8(text, 0x0490);
    AppendUtf8(text, 0x0491);
  }
  return text;
}

// The message itself is the key, so a failure repeated on each request is logged once, while a
// different face or reason is logged anew.
void UiAssets::NoteFontFailure(const std::string& what) {
  if (++fontFailures_[what] == 1) LogError("ui: {}", what);
}

// Nanoseconds from clock_ when one is set, otherwise from the steady clock, which does not jump
// when the system time is changed. Retry times are compared with this value, so they must come
// from it too.
std::int64_t UiAssets::Now() const {
  if (clock_) return clock_();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool UiAssets::LoadFontFile(int id, int language, ui::BitmapFont& font, std::string& error) const {
  const std::string_view path = FontFile(id, language);
  const std::optional<std::vector<std::uint8_t>> bytes = vfs_ != nullptr ? vfs_->Read(path) : std::nullopt;
  if (!bytes.has_value()) {
    // CoveringFont compares the error with this exact text, so the two must change together.
    error = "not found";
    return false;
  }
  return font.Load(ByteSpan(*bytes), &error);
}

// Returns -1 when the glyphs do not fit an atlas, 0 when no texture was made, and the texture
// index otherwise. Callers treat the first as final and the second as worth another try. It leaves
// font.ready alone: the caller sets that once the index is known to be good.
std::int64_t UiAssets::MakeAtlas(ui::BitmapFont& font, int id, const std::string& name) {
  const bool pixelExact = id == 2;
  font.pixelExact = pixelExact;
  std::vector<ui::AtlasImage> images;
  if (!font.BuildAtlas(images, pixelExact ? 3 : 1, !pixelExact)) return -1;
  std::vector<TextureLevel> levels;
  levels.reserve(images.size());
  for (const ui::AtlasImage& image : images) {
    // The levels only point into the pixels of `images`, which therefore has to live until Create
    // has returned.
    levels.push_back({image.width, image.height, image.pixels.data(), image.pixels.size()});
  }
  const std::uint32_t index =
      textures_ != nullptr ? textures_->Create(name, gpu::Format::R8_UNORM, levels, 1, false) : 0;
  font.atlasTexture = index;
  return index;
}

// A slot has three states: empty (not tried, or to be tried again), held but not ready (failed for
// good), and held and ready. Only the last yields a font, so callers must expect null.
const ui::BitmapFont* UiAssets::Font(int id, int language) {
  const int slot = FontSlot(id, language);
  if (slot < 0) return nullptr;
  std::unique_ptr<ui::BitmapFont>& held = fonts_[static_cast<std::size_t>(slot)];
  if (held != nullptr) return held->ready ? held.get() : nullptr;
  std::int64_t& retry = fontRetryTimes_[static_cast<std::size_t>(slot)];
  // Zero means no wait is set. The time is only looked at while the slot is empty, after an atlas
  // texture could not be made.
  if (retry != 0 && Now() < retry) return nullptr;

  // A font that fails here stays in its slot, so it is never read again.
  held = std::make_unique<ui::BitmapFont>();
  ui::BitmapFont& font = *held;
  const std::string_view path = FontFile(id, language);
  std::string error;
  if (!LoadFontFile(id, language, font, error)) {
    LogError("ui: font {}: {}", path, error);
    return nullptr;
  }
  if (IsAddedLanguage(language)) {
    const std::string_view face = UnicodeFace(id, language);
    if (!font.LoadUnicode(face, CoveringTextInFace(face, language), RightToLeft(language), &error)) {
      // Emptied without a retry time: the next request tries again (the
      // fonts folder may be put back), logged once.
      NoteFontFailure(fmt::format("Unicode font {}: {}", face, error));
      held.reset();
      return nullptr;
    }
  } else if (language != kLanguageJapanese) {
    font.SynthesizeGlyphs();
  }

  const std::int64_t index = MakeAtlas(font, id, fmt::format("ui:font:{}:{}", path, slot));
  if (index < 0) {
    LogError("ui: font {}: its glyphs do not fit an atlas", path);
    return nullptr;
  }
  if (index == 0) {
    LogWarn("ui: font {} atlas not made (out of video memory), tried again in 2 s", path);
    // The slot must be emptied here, or the check at the top would take the unready font for a
    // permanent failure and the retry time would never be read.
    held.reset();
    retry = Now() + kFontRetryNanoseconds;
    return nullptr;
  }
  retry = 0;
  font.ready = true;
  LogInfo("ui: font {} ({} glyphs, em {}, pad {}, atlas {}x{})", path, font.glyphs.size(), font.em, font.padding,
          font.atlasWidth, font.atlasHeight);
  return held.get();
}

void UiAssets::PrepareFonts(int language) {
  // The results can be ignored because Font keeps what it loads in its slot; a later request finds
  // it there.
  for (int id = 0; id < kFontIds; ++id) Font(id, language);
}

// Returns the ordinary font when it has every visible character of the text, and otherwise a
// second font built from a Unicode face. Any failure to build that one falls back to the ordinary
// font, so null comes back only when Font itself gives none.
const ui::BitmapFont* UiAssets::CoveringFont(int id, int language, std::string_view text) {
  const ui::BitmapFont* base = Font(id, language);
  if (base == nullptr) return nullptr;
  bool covered = true;
  // Decoded as the layout decodes it, so that only characters it draws count.
  for (const std::uint32_t code : ui::DecodeUtf8(text)) {
    // Spaces, control characters and the ideographic space U+3000 draw nothing, so a missing glyph
    // for them is no reason to build another font.
    if (code <= 0x20 || code == 0x3000) continue;
    if (base->FindGlyph(code) == nullptr) {
      covered = false;
      break;
    }
  }
  if (covered) return base;

  // The text is not part of the key. One font is made per id and language, for the first text that
  // needs it, and later texts of the same pair get that font or, after a recorded failure, the
  // base.
  const std::pair<int, int> key{id, language};
  if (const auto it = coveringFonts_.find(key); it != coveringFonts_.end()) {
    return it->second != nullptr && it->second->ready ? it->second.get() : base;
  }

  const std::string_view face = CoveringFace(id, language);
  auto font = std::make_unique<ui::BitmapFont>();
  std::string error;
  bool made = LoadFontFile(id, language, *font, error);
  if (!made && error == "not found") error.clear();
  if (made) {
    error.clear();
    // The requested text is added after the filtering, so its characters reach LoadUnicode even if
    // the language's own texts lack them.
    made = font->LoadUnicode(face, CoveringTextInFace(face, language) + std::string(text), RightToLeft(language),
                             &error);
  }
  std::int64_t index = 0;
  if (made) {
    index = MakeAtlas(*font, id, fmt::format("ui:font:covering:{}:{}", id, language));
    if (index < 0) {
      made = false;
      error = "its glyphs do not fit an atlas";
    }
  }
  if (!made) {
    // Remembered as failed: later texts get the base font without a word.
    LogError("ui: a font covering the text in language {} ({}): {}", language, face, error);
    coveringFonts_.emplace(key, nullptr);
    return base;
  }
  if (index == 0) {
    // No entry: the next request builds it again.
    LogWarn("ui: a font covering the text in language {}: no video memory for its atlas", language);
    return base;
  }
  font->ready = true;
  LogInfo("ui: font {} covering the port's text in language {} ({} glyphs, atlas {}x{})", face, language,
          font->glyphs.size(), font->atlasWidth, font->atlasHeight);
  return coveringFonts_.emplace(key, std::move(font)).first->second.get();
}

// Glyphs are made for the text of the first call only; later calls for the language return the
// same font whatever text they pass. Without a vfs the slot is left untouched, so a later call can
// still make the font.
const ui::BitmapFont* UiAssets::HandFont(int language, std::string_view text) {
  if (!ValidLanguage(language) || vfs_ == nullptr) return nullptr;
  std::unique_ptr<ui::BitmapFont>& held = handFonts_[static_cast<std::size_t>(language)];
  if (held != nullptr) return held->ready ? held.get() : nullptr;

  // Whatever happens below, the font stays in its slot: a hand font is made
  // once or never.
  held = std::make_unique<ui::BitmapFont>();
  ui::BitmapFont& font = *held;
  const std::string_view face = HandFace(language);
  std::string error;
  const std::optional<std::vector<std::uint8_t>> bytes = vfs_->Read(kFontFiles[2]);
  bool made = bytes.has_value() && font.Load(ByteSpan(*bytes), &error);
  if (made) made = font.LoadUnicode(face, text, RightToLeft(language), &error);
  if (!made) {
    LogError("ui: the hand font {} for language {}: {}", face, language, error);
    return nullptr;
  }
  font.pixelExact = false;
  std::vector<ui::AtlasImage> images;
  if (!font.BuildAtlas(images, 1, true)) {
    LogError("ui: the hand font {} for language {}: its glyphs do not fit an atlas", face, language);
    return nullptr;
  }
  // A single level is uploaded, taken from the first image. It points into `images`, which stays
  // alive through Create.
  const TextureLevel level{images[0].width, images[0].height, images[0].pixels.data(), images[0].pixels.size()};
  font.atlasTexture = textures_ != nullptr ? textures_->Create(fmt::format("ui:font:hand:{}", language),
                                                              gpu::Format::R8_UNORM, std::span(&level, 1), 1, false)
                                           : 0;
  if (font.atlasTexture == 0) {
    LogWarn("ui: the hand font for language {}: no video memory for its atlas", language);
    return nullptr;
  }
  font.ready = true;
  LogInfo("ui: hand font {} for language {} ({} glyphs, atlas {}x{})", face, language, font.glyphs.size(),
          font.atlasWidth, font.atlasHeight);
  return held.get();
}

}  // namespace hv::game
