// The UI fonts of UiAssets: slots and files by id and language, the atlas
// settings, the Turkish letters, the Unicode faces of the added languages,
// failures and the retry after a shortage of video memory, covering fonts
// and hand fonts. The FFNT files are the synthetic game folder's four fonts
// (or damaged copies) as in-memory replacements; the Unicode faces come from
// the real fonts folder beside the test program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "game/ui_assets/ui_assets.h"
#include "platform/env.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/formats/ftex_writer.h"
#include "support/gpu/fake_device.h"
#include "support/ui/synthetic_fonts.h"
#include "support/ui/text_writers.h"
#include "support/vfs/archive_writers.h"
#include "text/text_tables.h"
#include "ui/subtitles/subtitle_table.h"
#include "ui/unicode/unicode_font.h"
#include "vfs/vfs.h"
#include "ui_assets_world.h"

namespace hv::game {
namespace {

using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

constexpr std::string_view kLtn = "/Assets/qorv/font/font_def_ltn.ffnt";
constexpr std::string_view kJp = "/Assets/qorv/font/font_def_jp.ffnt";
constexpr std::string_view kLatin = "/Assets/qorv/font/LatinFont.ffnt";
constexpr std::string_view kKanji = "/Assets/qorv/font/KanjiFont.ffnt";
constexpr std::string_view kPaths[4] = {kLtn, kJp, kLatin, kKanji};
constexpr std::uint32_t kTurkish[6] = {0x011E, 0x011F, 0x0130, 0x0131, 0x015E, 0x015F};

// The UI assets over in-memory font files on the fake device, with a clock
// the test moves.
class UiFontsTest : public UiAssetsWorld {
 protected:
  void SetUp() override {
    UiAssetsWorld::SetUp();
    ui::RegisterFontFiles();
  }

  // The four fonts, except those whose path is replaced by `replaced` (the
  // replacement bytes) or left out (an empty replacement).
  void PutFonts(const std::vector<std::pair<std::string_view, std::vector<std::uint8_t>>>& replaced = {}) {
    for (auto& [path, bytes] : test::ui::SyntheticFontFiles()) {
      const auto it = std::find_if(replaced.begin(), replaced.end(), [&](const auto& r) { return r.first == path; });
      if (it == replaced.end()) {
        overrides->Put(path, std::move(bytes));
      } else if (!it->second.empty()) {
        overrides->Put(path, it->second);
      }
    }
  }

  std::unique_ptr<UiAssets> MakeAssets() {
    auto assets = std::make_unique<UiAssets>();
    assets->SetSteadyClock([this] { return now; });
    assets->Init(&vfs, &textures);
    return assets;
  }

  // Whether the texture manager holds a texture under `name` with this
  // index (Create of a held name returns it without uploading).
  bool TextureNamed(const std::string& name, std::uint32_t index) {
    const std::size_t images = device.imageDescs.size();
    const std::uint8_t texel = 0;
    const TextureLevel level{1, 1, &texel, 1};
    const std::uint32_t found = textures.Create(name, gpu::Format::R8_UNORM, std::span(&level, 1));
    return found == index && device.imageDescs.size() == images;
  }

  std::vector<int> Reads() const {
    std::vector<int> reads;
    for (const std::string_view p : kPaths) reads.push_back(overrides->Lookups(p));
    return reads;
  }

  std::int64_t now = 1'000'000'000;
};

TEST(UiFontTables, SlotFileAndFaces) {
  struct Case {
    int id, language, slot;
    std::string_view file, face;
  };
  const Case cases[] = {
      {2, 0, 4, kLtn, ""},           {2, 3, 4, kLtn, ""},
      {2, 4, 5, kJp, ""},            {1, 0, 2, kLatin, ""},
      {1, 4, 3, kKanji, ""},         {0, 0, 0, kLtn, ""},
      {0, 4, 1, kJp, ""},            {0, 6, 0, kLtn, ""},
      {0, 7, 6, kLtn, "Noto Sans"},  {2, 7, 8, kLtn, "Noto Sans"},
      {1, 8, 10, kLatin, "Noto Sans SC"}, {0, 9, 12, kLtn, "Noto Kufi Arabic"},
      {1, 9, 13, kLatin, "Noto Naskh Arabic"}, {2, 9, 14, kLtn, "Noto Kufi Arabic"},
      {0, 10, 15, kLtn, "Noto Sans"}, {2, 13, 26, kLtn, "Noto Sans"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UiAssets::FontSlot(c.id, c.language), c.slot) << c.id << ", " << c.language;
    EXPECT_EQ(UiAssets::FontFile(c.id, c.language), c.file) << c.id << ", " << c.language;
    EXPECT_EQ(UiAssets::UnicodeFace(c.id, c.language), c.face) << c.id << ", " << c.language;
  }
  for (const auto& [id, language] : {std::pair{-1, 0}, {3, 0}, {0, -1}, {0, 14}}) {
    EXPECT_EQ(UiAssets::FontSlot(id, language), -1);
    EXPECT_EQ(UiAssets::FontFile(id, language), "");
  }
  // Covering and hand faces.
  EXPECT_EQ(UiAssets::CoveringFace(0, 0), "Noto Sans");
  EXPECT_EQ(UiAssets::CoveringFace(1, 4), "Noto Sans SC");
  EXPECT_EQ(UiAssets::CoveringFace(0, 8), "Noto Sans SC");
  EXPECT_EQ(UiAssets::CoveringFace(1, 9), "Noto Naskh Arabic");
  EXPECT_EQ(UiAssets::CoveringFace(2, 9), "Noto Kufi Arabic");
  EXPECT_EQ(UiAssets::CoveringFace(0, 12), "Noto Sans");
  for (int language = 0; language < 14; ++language) {
    const std::string_view expected =
        language == 4 ? "Yomogi" : language == 8 ? "Long Cang" : language == 9 ? "Aref Ruqaa" : "Marck Script";
    EXPECT_EQ(UiAssets::HandFace(language), expected) << language;
  }
}

// Each (id, language) reads its own file, builds from its face and names its
// texture by path and slot; id 2 of languages 0 and 3 is one font.
TEST_F(UiFontsTest, FontsByIdAndLanguageReadTheirFileAndFace) {
  PutFonts();
  struct Case {
    int id, language, slot, file;
    std::string_view face;
  };
  const Case cases[] = {{2, 4, 5, 1, ""},  {1, 0, 2, 2, ""},   {1, 4, 3, 3, ""},
                        {1, 8, 10, 2, "Noto Sans SC"},         {0, 9, 12, 0, "Noto Kufi Arabic"},
                        {1, 9, 13, 2, "Noto Naskh Arabic"},    {0, 10, 15, 0, "Noto Sans"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("id {}, language {}", c.id, c.language));
    std::vector<int> expected = Reads();
    UiAssets assets;
    assets.SetSteadyClock([this] { return now; });
    assets.Init(&vfs, &textures);  // fonts 0 and 1 of English: slots 0 and 2
    ++expected[0];
    ++expected[2];
    const ui::BitmapFont* font = assets.Font(c.id, c.language);
    ASSERT_NE(font, nullptr);
    if (c.slot != 0 && c.slot != 2) ++expected[static_cast<std::size_t>(c.file)];
    EXPECT_EQ(Reads(), expected);
    EXPECT_TRUE(font->ready);
    EXPECT_TRUE(TextureNamed(fmt::format("ui:font:{}:{}", kPaths[c.file], c.slot), font->atlasTexture));
    if (c.face.empty()) {
      EXPECT_EQ(font->unicode, nullptr);
    } else {
      ASSERT_NE(font->unicode, nullptr);
      EXPECT_EQ(font->unicode->face->FamilyName(), c.face);
      EXPECT_EQ(font->unicode->rightToLeft, c.language == 9);
      EXPECT_EQ(font->em, 48);
      EXPECT_EQ(font->padding, 0);
      // The whole right-to-left face fits one atlas.
      EXPECT_LE(font->atlasHeight, ui::kMaxAtlasHeight);
    }
    // Asked again: the same font, nothing read.
    EXPECT_EQ(assets.Font(c.id, c.language), font);
    EXPECT_EQ(Reads(), expected);
  }
  UiAssets assets;
  assets.Init(&vfs, &textures);
  EXPECT_EQ(assets.Font(2, 0), assets.Font(2, 3));
  EXPECT_NE(assets.Font(2, 0), nullptr);
  EXPECT_NE(assets.Font(2, 0), assets.Font(2, 4));
  EXPECT_EQ(assets.Font(0, 14), nullptr);
  EXPECT_EQ(assets.Font(3, 0), nullptr);
}

// The port's texts of every added language name the other added languages
// in their own scripts, which no one face holds: those characters are left
// out (with a line) and every font of the seven languages is made.
TEST_F(UiFontsTest, EveryAddedLanguageGetsItsFontsDespiteOtherScripts) {
  PutFonts();
  test::LogCapture log;
  std::unique_ptr<UiAssets> assets = MakeAssets();
  for (int language = 7; language < 14; ++language) {
    for (int id = 0; id < 3; ++id) {
      const ui::BitmapFont* font = assets->Font(id, language);
      ASSERT_NE(font, nullptr) << id << ", " << language;
      EXPECT_EQ(font->pixelExact, id == 2);
    }
  }
  EXPECT_THAT(log.LinesStartingWith("ui: Unicode font"),
              Not(Contains(::testing::HasSubstr("missing translated character"))));
  // Simplified Chinese holds its own name but not the Arabic one.
  const ui::BitmapFont* chinese = assets->Font(1, 8);
  EXPECT_NE(chinese->FindGlyph(0x7B80), nullptr);
  EXPECT_EQ(chinese->FindGlyph(0x0627), nullptr);
  EXPECT_THAT(log.LinesStartingWith("ui: Unicode font Noto Sans SC lacks "), Not(IsEmpty()));
  // Russian has the whole Cyrillic block and its two extra letters.
  const ui::BitmapFont* russian = assets->Font(0, 10);
  for (const std::uint32_t code : {0x0400u, 0x042Fu, 0x045Fu, 0x0490u, 0x0491u}) {
    EXPECT_NE(russian->FindGlyph(code), nullptr) << code;
  }
}

TEST_F(UiFontsTest, BuildSettingsTextureAndReadyLine) {
  PutFonts();
  test::LogCapture log;
  std::unique_ptr<UiAssets> assets = MakeAssets();
  struct Case {
    int id;
    std::uint32_t levels;
    bool pixelExact;
    std::uint16_t border;
  };
  for (const Case& c : {Case{0, 1, false, 2}, Case{1, 1, false, 2}, Case{2, 3, true, 4}}) {
    SCOPED_TRACE(c.id);
    const std::size_t images = device.imageDescs.size();
    const ui::BitmapFont* font = assets->Font(c.id, 0);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->pixelExact, c.pixelExact);
    EXPECT_EQ(font->atlasWidth, 1024u);
    // The first glyph's cell starts at the atlas corner.
    EXPECT_EQ(font->glyphs[0].atlasX, c.border);
    EXPECT_EQ(font->glyphs[0].atlasY, c.border);
    if (c.id != 2) {
      // Made by Init already.
      EXPECT_EQ(device.imageDescs.size(), images);
      continue;
    }
    ASSERT_EQ(device.imageDescs.size(), images + 1);
    const gpu::ImageDesc& desc = device.imageDescs.back();
    EXPECT_EQ(desc.format, 9u);
    EXPECT_EQ(desc.width, 1024u);
    EXPECT_EQ(desc.height, font->atlasHeight);
    EXPECT_EQ(desc.mipCount, c.levels);
  }
  // Fonts 0 and 1 of Init: one level each.
  for (std::size_t i = 0; i + 1 < device.imageDescs.size(); ++i) {
    if (device.imageDescs[i].format == 9u && device.imageDescs[i].width == 1024u) {
      EXPECT_EQ(device.imageDescs[i].mipCount, 1u);
    }
  }
  const ui::BitmapFont* ltn = assets->Font(0, 0);
  // 95 ASCII glyphs and the six Turkish letters.
  EXPECT_THAT(log.Lines("info"), Contains(fmt::format("ui: font {} (101 glyphs, em 10, pad 1, atlas 1024x{})", kLtn,
                                                      ltn->atlasHeight)));
  EXPECT_THAT(log.Lines("info"), Contains(fmt::format("ui: font {} (101 glyphs, em 20, pad 2, atlas 1024x{})", kLatin,
                                                      assets->Font(1, 0)->atlasHeight)));
}

// The smoothed atlas of id 0 holds partial coverage; the pixel-exact one of
// id 2 only none and full.
TEST_F(UiFontsTest, SmoothedAndUnsmoothedAtlasTexels) {
  PutFonts();
  std::unique_ptr<UiAssets> assets = MakeAssets();
  for (const int id : {0, 2}) {
    const ui::BitmapFont* font = assets->Font(id, 0);
    ASSERT_NE(font, nullptr);
    const gpu::ImageResource* image = textures.Image(font->atlasTexture);
    ASSERT_NE(image, nullptr);
    const std::vector<std::uint8_t>* texels = device.ImageMemory(image->image);
    ASSERT_NE(texels, nullptr);
    ASSERT_GE(texels->size(), std::size_t{1024} * font->atlasHeight);
    std::set<std::uint8_t> values(texels->begin(), texels->begin() + std::size_t{1024} * font->atlasHeight);
    if (id == 2) {
      EXPECT_EQ(values, (std::set<std::uint8_t>{0, 255}));
    } else {
      EXPECT_GT(values.size(), 2u);
    }
  }
}

TEST_F(UiFontsTest, TurkishLettersForTheConsoleLanguagesButJapanese) {
  PutFonts();
  std::unique_ptr<UiAssets> assets = MakeAssets();
  for (const int language : {0, 1, 2, 3, 5, 6}) {
    const ui::BitmapFont* font = assets->Font(0, language);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font, assets->Font(0, 0));
    for (const std::uint32_t code : kTurkish) EXPECT_NE(font->FindGlyph(code), nullptr) << language << " " << code;
  }
  for (const int id : {0, 1, 2}) {
    const ui::BitmapFont* japanese = assets->Font(id, 4);
    ASSERT_NE(japanese, nullptr);
    ui::BitmapFont file;
    ASSERT_TRUE(file.Load(ByteSpan(test::ui::WriteFfnt(test::ui::SyntheticFontSpec(id == 1 ? 3 : 1)).bytes)));
    EXPECT_EQ(japanese->glyphs.size(), file.glyphs.size());
    for (const std::uint32_t code : kTurkish) EXPECT_EQ(japanese->FindGlyph(code), nullptr);
    EXPECT_NE(japanese->FindGlyph(test::ui::kSyntheticKana[0]), nullptr);
  }
}

// A missing, foreign or truncated file: its reason, once; the font stays
// failed and is not read again; the other fonts load.
TEST_F(UiFontsTest, BadFontFilesFailForGood) {
  const std::vector<std::uint8_t> good = test::ui::WriteFfnt(test::ui::SyntheticFontSpec(0)).bytes;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;  // empty: no file
  };
  const Case cases[] = {
      {"missing", {}},
      {"foreign", test::ToBytes("PNG, not a font at all")},
      {"truncated", std::vector<std::uint8_t>(good.begin(), good.begin() + 40)},
      {"sheet cut", std::vector<std::uint8_t>(good.begin(), good.end() - 100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The reader's own reason.
    std::string reason = "not found";
    if (!c.bytes.empty()) {
      ui::BitmapFont reader;
      ASSERT_FALSE(reader.Load(ByteSpan(c.bytes), &reason));
    }
    overrides = std::make_shared<test::MemoryOverrides>();
    vfs.SetOverrides(overrides);
    PutFonts({{kLtn, c.bytes}});
    test::LogCapture log;
    std::unique_ptr<UiAssets> assets = MakeAssets();
    EXPECT_EQ(assets->Font(0, 0), nullptr);
    const std::vector<std::string> lines = log.LinesStartingWith(fmt::format("ui: font {}: ", kLtn));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], fmt::format("ui: font {}: {}", kLtn, reason));
    EXPECT_THAT(log.Lines("error"), Contains("ui: Latin fonts missing"));
    const int reads = overrides->Lookups(kLtn);
    EXPECT_EQ(assets->Font(0, 0), nullptr);
    EXPECT_EQ(assets->Font(0, 3), nullptr);  // the same slot
    EXPECT_EQ(overrides->Lookups(kLtn), reads);
    EXPECT_EQ(log.LinesStartingWith(fmt::format("ui: font {}: ", kLtn)).size(), 1u);
    // The others load.
    EXPECT_NE(assets->Font(1, 0), nullptr);
    EXPECT_NE(assets->Font(0, 4), nullptr);
  }
}

TEST_F(UiFontsTest, InitNeedsBothLatinFontsAndAsksForFontOneOnlyAfterFontZero) {
  {
    PutFonts({{kLtn, {}}});
    test::LogCapture log;
    UiAssets assets;
    overrides->Put("/Assets/qorv/lang/ui/OPTIONS.lng#eng", test::ui::WriteLang({{"op_options", "Options"}}).bytes);
    EXPECT_FALSE(assets.Init(&vfs, &textures));
    EXPECT_THAT(log.Lines("error"), Contains("ui: Latin fonts missing"));
    EXPECT_EQ(overrides->Lookups(kLatin), 0);
  }
  {
    overrides = std::make_shared<test::MemoryOverrides>();
    vfs.SetOverrides(overrides);
    PutFonts({{kLatin, {}}});
    overrides->Put("/Assets/qorv/lang/ui/OPTIONS.lng#eng", test::ui::WriteLang({{"op_options", "Options"}}).bytes);
    test::LogCapture log;
    UiAssets assets;
    EXPECT_FALSE(assets.Init(&vfs, &textures));
    EXPECT_THAT(log.Lines("error"), Contains("ui: Latin fonts missing"));
  }
  {
    overrides = std::make_shared<test::MemoryOverrides>();
    vfs.SetOverrides(overrides);
    PutFonts();
    overrides->Put("/Assets/qorv/lang/ui/OPTIONS.lng#eng", test::ui::WriteLang({{"op_options", "Options"}}).bytes);
    UiAssets assets;
    EXPECT_TRUE(assets.Init(&vfs, &textures));
  }
}

// Without video memory: a warning, the slot emptied with a retry time; a
// request 1 s later returns null without reading, one 2 s later builds.
TEST_F(UiFontsTest, OutOfVideoMemoryRetriesAfterTwoSeconds) {
  PutFonts();
  std::unique_ptr<UiAssets> assets = MakeAssets();
  test::LogCapture log;
  device.failImageCreates = 1000;
  EXPECT_EQ(assets->Font(2, 0), nullptr);
  EXPECT_THAT(log.Lines("warn"),
              Contains(fmt::format("ui: font {} atlas not made (out of video memory), tried again in 2 s", kLtn)));
  const int reads = overrides->Lookups(kLtn);
  device.failImageCreates = 0;
  now += 1'000'000'000;
  EXPECT_EQ(assets->Font(2, 0), nullptr);
  now += 999'999'999;
  EXPECT_EQ(assets->Font(2, 0), nullptr);
  EXPECT_EQ(overrides->Lookups(kLtn), reads);
  now += 1;
  const ui::BitmapFont* font = assets->Font(2, 0);
  ASSERT_NE(font, nullptr);
  EXPECT_TRUE(font->ready);
  EXPECT_EQ(overrides->Lookups(kLtn), reads + 1);
  EXPECT_EQ(log.LinesStartingWith(fmt::format("ui: font {} atlas not made", kLtn)).size(), 1u);
}

// The Unicode face failing (here: the font files unregistered): tried again
// at every request, the file read again each time, and the font made once
// the files are back. Its line comes once in the run; the repeats are
// counted in one line when the assets go.
TEST_F(UiFontsTest, UnicodeFailureIsTriedAgainAtTheNextRequestAndLoggedOnce) {
  PutFonts();
  std::unique_ptr<UiAssets> assets = MakeAssets();
  // Puts the program's eight files back whatever happens below.
  struct Restore {
    ~Restore() {
      ui::UnregisterFontFiles();
      ui::RegisterFontFilesFrom(ProgramFolder() / "fonts");
    }
  } restore;
  ui::UnregisterFontFiles();
  test::LogCapture log;
  EXPECT_EQ(assets->Font(0, 12), nullptr);
  const int reads = overrides->Lookups(kLtn);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(assets->Font(0, 12), nullptr);
  EXPECT_EQ(overrides->Lookups(kLtn), reads + 10);
  EXPECT_EQ(assets->Font(1, 12), nullptr);  // another font of the same face and reason
  EXPECT_EQ(log.LinesStartingWith("ui: Unicode font Noto Sans: bundled fonts missing").size(), 1u) << log.Text();
  ui::RegisterFontFilesFrom(ProgramFolder() / "fonts");
  ASSERT_EQ(ui::RegisteredFontFileCount(), ui::kUnicodeFontFiles.size());
  const ui::BitmapFont* font = assets->Font(0, 12);
  ASSERT_NE(font, nullptr);
  EXPECT_NE(font->FindGlyph(0x010C), nullptr);  // Č of the Czech texts
  assets.reset();
  EXPECT_THAT(log.LinesStartingWith("ui: font failures that came again during the run (not logged again): "
                                    "Unicode font Noto Sans: bundled fonts missing (11 more times)"),
              SizeIs(1))
      << log.Text();
}

TEST(UiFontCoveringText, AsciiThenTheLanguagesOwnTexts) {
  std::string ascii;
  for (int c = 32; c <= 126; ++c) ascii += static_cast<char>(c);
  for (const int language : {0, 1, 4, 6, 14}) EXPECT_EQ(UiAssets::CoveringText(language), ascii) << language;

  std::string cyrillic;
  for (std::uint32_t c = 0x0400; c <= 0x045F; ++c) {
    cyrillic += static_cast<char>(0xC0 | (c >> 6));
    cyrillic += static_cast<char>(0x80 | (c & 0x3F));
  }
  cyrillic += "\xD2\x90\xD2\x91";
  const std::string codes[7] = {"Tur", "Zhs", "Ara", "Rus", "Ukr", "Ces", "Pol"};
  for (int language = 7; language < 14; ++language) {
    SCOPED_TRACE(language);
    std::string expected = ascii;
    const text::Table& table = text::kTranslations[language];
    ASSERT_GT(table.count, 0u);
    for (std::size_t row = 0; row < table.count; ++row) expected += table.rows[row].text;
    for (const SubtitleTranslationSet& set : SubtitleTranslations()) {
      if (set.code != codes[language - 7]) continue;
      for (const SubtitleTranslation& record : set.records) {
        for (const std::string_view line : record.lines) expected += line;
      }
    }
    if (language == 10 || language == 11) expected += cyrillic;
    EXPECT_EQ(UiAssets::CoveringText(language), expected);
  }
}

TEST_F(UiFontsTest, CoveringFontOnlyWhenTheBaseLacksACharacter) {
  PutFonts();
  test::LogCapture log;
  std::unique_ptr<UiAssets> assets = MakeAssets();
  const ui::BitmapFont* base = assets->Font(0, 0);
  ASSERT_NE(base, nullptr);
  // Spaces, the ideographic space and control characters need nothing.
  EXPECT_EQ(assets->CoveringFont(0, 0, "  \xE3\x80\x80 \n\t"), base);
  EXPECT_EQ(assets->CoveringFont(0, 0, "Ag?~ \xC4\x9E"), base);
  // Curly quotes are drawn as straight ones, which the base holds.
  ASSERT_EQ(base->FindGlyph(0x2018), nullptr);
  ASSERT_NE(base->FindGlyph('\''), nullptr);
  ASSERT_NE(base->FindGlyph('"'), nullptr);
  EXPECT_EQ(assets->CoveringFont(0, 0, "\xE2\x80\x98" "Ag\xE2\x80\x9D"), base);
  EXPECT_THAT(log.LinesStartingWith("ui: font Noto Sans covering"), IsEmpty());

  // "Żółw": the base lacks Ż, ó, ł.
  const ui::BitmapFont* covering = assets->CoveringFont(0, 0, "\xC5\xBB\xC3\xB3\xC5\x82w");
  ASSERT_NE(covering, nullptr);
  EXPECT_NE(covering, base);
  EXPECT_TRUE(covering->ready);
  EXPECT_FALSE(covering->pixelExact);
  EXPECT_NE(covering->FindGlyph(0x017B), nullptr);
  EXPECT_NE(covering->FindGlyph('~'), nullptr);  // CoveringText's ASCII
  EXPECT_TRUE(TextureNamed("ui:font:covering:0:0", covering->atlasTexture));
  EXPECT_THAT(log.Lines("info"), Contains(fmt::format("ui: font Noto Sans covering the port's text in language 0 ({} "
                                                      "glyphs, atlas 1024x{})",
                                                      covering->glyphs.size(), covering->atlasHeight)));
  // The first text decided: a later one gets the same font without its é.
  const int reads = overrides->Lookups(kLtn);
  EXPECT_EQ(assets->CoveringFont(0, 0, "\xC3\xA9"), covering);
  EXPECT_EQ(covering->FindGlyph(0x00E9), nullptr);
  EXPECT_EQ(overrides->Lookups(kLtn), reads);
  // Another language of the same slot has its own entry; id 2 is pixel-exact.
  const ui::BitmapFont* exact = assets->CoveringFont(2, 1, "\xC5\x82");
  ASSERT_NE(exact, nullptr);
  EXPECT_TRUE(exact->pixelExact);
  EXPECT_NE(exact, covering);
  // Japanese covers from Noto Sans SC.
  const ui::BitmapFont* japanese = assets->CoveringFont(1, 4, "\xE4\xB8\xAD");
  ASSERT_NE(japanese, nullptr);
  ASSERT_NE(japanese->unicode, nullptr);
  EXPECT_EQ(japanese->unicode->face->FamilyName(), "Noto Sans SC");
}

// A face without the character: one error line, then the base font without
// a word; a missing base gives null.
TEST_F(UiFontsTest, FailedCoveringFontIsRememberedAndNoVideoMemoryIsNot) {
  PutFonts();
  test::LogCapture log;
  std::unique_ptr<UiAssets> assets = MakeAssets();
  const ui::BitmapFont* base = assets->Font(1, 0);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(assets->CoveringFont(1, 0, "\xE4\xB8\xAD"), base);  // 中 is not in Noto Sans
  EXPECT_THAT(log.Lines("error"), Contains("ui: a font covering the text in language 0 (Noto Sans): missing "
                                           "translated character U+4E2D"));
  const int reads = overrides->Lookups(kLatin);
  EXPECT_EQ(assets->CoveringFont(1, 0, "\xC5\x82"), base);
  EXPECT_EQ(overrides->Lookups(kLatin), reads);
  EXPECT_EQ(log.LinesStartingWith("ui: a font covering").size(), 1u);

  // No video memory: no entry, built at the next request.
  device.failImageCreates = 1000;
  const ui::BitmapFont* ltn = assets->Font(0, 0);
  ASSERT_NE(ltn, nullptr);
  EXPECT_EQ(assets->CoveringFont(0, 0, "\xC5\x82"), ltn);
  EXPECT_THAT(log.Lines("warn"), Contains("ui: a font covering the text in language 0: no video memory for its atlas"));
  device.failImageCreates = 0;
  const ui::BitmapFont* covering = assets->CoveringFont(0, 0, "\xC5\x82");
  ASSERT_NE(covering, nullptr);
  EXPECT_NE(covering, ltn);
  EXPECT_NE(covering->FindGlyph(0x0142), nullptr);

  // No base font: null.
  overrides = std::make_shared<test::MemoryOverrides>();
  vfs.SetOverrides(overrides);
  UiAssets empty;
  empty.Init(&vfs, &textures);
  EXPECT_EQ(empty.CoveringFont(0, 0, "\xC5\x82"), nullptr);
}

TEST_F(UiFontsTest, HandFontsPerLanguageMadeOnce) {
  PutFonts();
  test::LogCapture log;
  std::unique_ptr<UiAssets> assets = MakeAssets();
  const int latinReads = overrides->Lookups(kLatin);
  const ui::BitmapFont* hand = assets->HandFont(1, "ab");
  ASSERT_NE(hand, nullptr);
  EXPECT_EQ(overrides->Lookups(kLatin), latinReads + 1);
  ASSERT_NE(hand->unicode, nullptr);
  EXPECT_EQ(hand->unicode->face->FamilyName(), "Marck Script");
  EXPECT_TRUE(TextureNamed("ui:font:hand:1", hand->atlasTexture));
  EXPECT_THAT(log.Lines("info"), Contains(fmt::format("ui: hand font Marck Script for language 1 ({} glyphs, atlas "
                                                      "1024x{})",
                                                      hand->glyphs.size(), hand->atlasHeight)));
  // The glyphs of the first text only.
  EXPECT_EQ(assets->HandFont(1, "xyz"), hand);
  EXPECT_NE(hand->FindGlyph('a'), nullptr);
  EXPECT_EQ(hand->FindGlyph('x'), nullptr);
  // Language 8 draws from Long Cang.
  const ui::BitmapFont* chinese = assets->HandFont(8, "\xE4\xB8\xAD");
  ASSERT_NE(chinese, nullptr);
  EXPECT_NE(chinese->FindGlyph(0x4E2D), nullptr);

  // A language past 13: null, silently.
  const std::size_t lines = log.RawLines().size();
  EXPECT_EQ(assets->HandFont(14, "ab"), nullptr);
  EXPECT_EQ(log.RawLines().size(), lines);

  // A failure is never retried.
  EXPECT_EQ(assets->HandFont(0, "\xE4\xB8\xAD"), nullptr);
  EXPECT_THAT(log.Lines("error"),
              Contains("ui: the hand font Marck Script for language 0: missing translated character U+4E2D"));
  const int reads = overrides->Lookups(kLatin);
  EXPECT_EQ(assets->HandFont(0, "ab"), nullptr);
  EXPECT_EQ(overrides->Lookups(kLatin), reads);
  // Nor a shortage of video memory.
  device.failImageCreates = 1000;
  EXPECT_EQ(assets->HandFont(2, "ab"), nullptr);
  EXPECT_THAT(log.Lines("warn"), Contains("ui: the hand font for language 2: no video memory for its atlas"));
  device.failImageCreates = 0;
  const std::size_t images = device.imageDescs.size();
  EXPECT_EQ(assets->HandFont(2, "ab"), nullptr);
  EXPECT_EQ(device.imageDescs.size(), images);

  // Without a file system: null.
  UiAssets none;
  EXPECT_EQ(none.HandFont(0, "ab"), nullptr);
  // A missing LatinFont: the reason is empty.
  overrides = std::make_shared<test::MemoryOverrides>();
  vfs.SetOverrides(overrides);
  UiAssets noFile;
  noFile.Init(&vfs, &textures);
  EXPECT_EQ(noFile.HandFont(3, "ab"), nullptr);
  EXPECT_THAT(log.Lines("error"), Contains("ui: the hand font Marck Script for language 3: "));
}

}  // namespace
}  // namespace hv::game
