/*
 * Checks what UiAssets reads, caches and hands out: font styles, subtitle values, language tables,
 * textures with their flag words, images made from pixels, and models. Each test gives Init a file
 * system and a texture manager and then asks for assets by name, index or language. One fixture
 * mounts a game folder written to disk, another serves in-memory files on a fake device, and a
 * third draws with the real renderer. Init can return false and still leave the object usable,
 * which several tests rely on. Failed lookups differ: a missing texture or model is remembered,
 * while a missing language file is looked for again at the next call.
 */
#include "game/ui_assets/ui_assets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/name_hash.h"
#include "formats/texture/qar_texture_source.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/formats/ftex_writer.h"
#include "support/formats/zelk2_writer.h"
#include "support/gpu/fake_device.h"
#include "support/ui_shot/ui_shot.h"
#include "support/ui/synthetic_fonts.h"
#include "support/ui/text_writers.h"
#include "support/vfs/synthetic_game.h"
#include "support/vfs/synthetic_ui.h"
#include "ui/draw/ui_draw_list.h"
#include "ui/uif/uif_instance.h"
#include "vfs/vfs.h"
#include "ui_assets_world.h"

namespace hv::game {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// The tests store replacement files under these names and also expect them word for word in the
// log lines, so they must match the paths that Init reads.
constexpr std::string_view kCommonArt = "/Assets/qorv/ui/GraphAsset/Common/data/common_art.zelk2";
constexpr std::string_view kCommonSubtitle = "/Assets/qorv/ui/common_subtitle.zelk2";
constexpr std::string_view kSubtitleBoot = "/Assets/qorv/ui/Subtitles/boot/subtitle_boot.zelk2";
constexpr std::string_view kOptionsEng = "/Assets/qorv/lang/ui/OPTIONS.lng#eng";

// A table with the single key op_options, which the tests read back to tell which language's file
// they were given.
std::vector<std::uint8_t> LangBytes(const std::string& options) {
  return test::ui::WriteLang({{"op_options", options}}).bytes;
}

// The UI assets over a file system whose only files are in-memory mod
// replacements (the four UI fonts among them), and a texture manager on the
// fake device.
class UiAssetsTest : public UiAssetsWorld {
 protected:
  void SetUp() override {
    UiAssetsWorld::SetUp();
    PutUiFonts();
  }
};

// ---- Init and the synthetic game folder ----

class SyntheticUiAssets : public ::testing::Test {
 protected:
  // Takes the game as a parameter so that a test can remove files from it before the folder is
  // written. Every test of this fixture calls it before making its assets.
  void Mount(const test::SyntheticGame& game) {
    std::string error;
    ASSERT_TRUE(test::WriteSyntheticGame(game, dir.path(), &error)) << error;
    ASSERT_TRUE(vfs.MountGame(dir.path()));
    // The limits are raised before the texture manager is given the device, so that it starts with
    // room for many textures.
    device.info.maxStageSamplers = 1u << 20;
    device.info.maxStageSampledImages = 1u << 20;
    ASSERT_TRUE(textures.Init(&device));
  }

  // Members are destroyed in reverse order: the file system and the texture manager go before the
  // device and the folder they use. Assets made inside a test body go earlier still.
  test::ScratchDir dir;
  test::FakeDevice device;
  TextureManager textures;
  Vfs vfs;
};

TEST_F(SyntheticUiAssets, InitLoadsPackagesStylesSubtitleValuesAndTheEnglishTable) {
  Mount(test::DefaultSyntheticGame());
  test::LogCapture log;
  UiAssets assets;
  ASSERT_TRUE(assets.Init(&vfs, &textures));

  // The empty name and the other class are left out; file order is kept.
  const auto& styles = assets.FontStyles();
  // Stops the test on a wrong count, since the lines below index the list.
  ASSERT_EQ(styles.size(), 3u);
  EXPECT_EQ(styles[0].fontName, test::kSyntheticUiFontName);
  EXPECT_EQ(styles[0].language, "fra");
  EXPECT_EQ(styles[0].fontWidth, 24.0f);
  EXPECT_EQ(styles[0].fontHeight, 26.0f);
  EXPECT_EQ(styles[0].textSpace, 1.5f);
  EXPECT_EQ(styles[0].lineSpace, 2.5f);
  EXPECT_EQ(styles[0].fontEdge, glm::vec4(0.1f, 0.2f, 0.3f, 1.0f));
  EXPECT_EQ(styles[1].language, "");
  // A style with only its name has the defaults.
  EXPECT_EQ(styles[2].fontName, "synthetic_subtitle");
  EXPECT_EQ(styles[2].language, "");
  EXPECT_EQ(styles[2].fontWidth, 20.0f);
  EXPECT_EQ(styles[2].fontHeight, 20.0f);
  EXPECT_EQ(styles[2].textSpace, 0.0f);
  EXPECT_EQ(styles[2].lineSpace, 0.0f);
  EXPECT_EQ(styles[2].fontEdge, glm::vec4(0.0f));
  EXPECT_THAT(log.Lines("info"), Contains("ui: 3 font styles"));

  // Apart from vAlign, each value differs from the one used when the file is missing (bAlign 0
  // against 1, autoLineFeed false against true), so a file that was not read would show here.
  const UiAssets::SubtitleGeneratorStyle& s = assets.SubtitleGenerator();
  EXPECT_EQ(s.color, glm::vec4(0.9f, 0.8f, 0.7f, 0.6f));
  EXPECT_EQ(s.offset, glm::vec2(4.0f, -40.0f));
  EXPECT_EQ(s.size, glm::vec2(30.0f, 42.0f));
  EXPECT_EQ(s.fontSpace, 1.0f);
  EXPECT_EQ(s.lineSpace, 3.0f);
  EXPECT_EQ(s.hAlign, 1);
  EXPECT_EQ(s.vAlign, 2);
  EXPECT_EQ(s.bAlign, 0);
  EXPECT_FALSE(s.autoLineFeed);

  // Files of the lang package are readable through the tables.
  const LangTable* french = assets.OptionsTable(1);
  // Language 1 is French. The text carries its language as a prefix, so an English fallback could
  // not pass for it.
  ASSERT_NE(french, nullptr);
  EXPECT_EQ(french->Text("op_options"), "fra: Options");
  ASSERT_NE(assets.SystemTable(0), nullptr);
  EXPECT_EQ(assets.SystemTable(0)->Text("op_options"), "System");
  // The capture began before Init, so this covers the loading as well as the table lookups above.
  EXPECT_THAT(log.Lines("warn"), IsEmpty());
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

TEST_F(SyntheticUiAssets, MissingPackageIsNoError) {
  test::SyntheticGame game = test::DefaultSyntheticGame();
  // The package leaves the list before Mount writes the folder. Init still succeeds because the
  // English OPTIONS table is there.
  std::erase_if(game.archiveFiles, [](const auto& f) { return f.path == "/Assets/qorv/level/common/resident.fpkd"; });
  Mount(game);
  UiAssets assets;
  EXPECT_TRUE(assets.Init(&vfs, &textures));
}

TEST_F(SyntheticUiAssets, TextureFlagWordsFromHeaderByte18) {
  Mount(test::DefaultSyntheticGame());
  UiAssets assets;
  ASSERT_TRUE(assets.Init(&vfs, &textures));
  const std::uint32_t both = UiAssets::kFlagBit30 | UiAssets::kFlagBit31;
  // In the order of kSyntheticUiFlagTextures: the loop picks the texture and its expected flags
  // with the same index.
  const std::uint32_t expected[] = {both, UiAssets::kFlagBit31, UiAssets::kFlagBit30, 0};
  for (std::size_t i = 0; i < std::size(test::kSyntheticUiFlagTextures); ++i) {
    const auto& t = test::kSyntheticUiFlagTextures[i];
    SCOPED_TRACE(t.path);
    const int index = assets.Texture(t.path);
    // 0 stands for a texture that could not be loaded, so a valid index is above it.
    ASSERT_GT(index, 0);
    EXPECT_EQ(assets.TextureFlags(static_cast<std::uint32_t>(index)), expected[i]);
    // A second request gives the same index, so the texture is not loaded into another slot.
    EXPECT_EQ(assets.Texture(t.path), index);
  }
}

TEST_F(SyntheticUiAssets, ModelOfThePackageLoadsOnce) {
  Mount(test::DefaultSyntheticGame());
  UiAssets assets;
  ASSERT_TRUE(assets.Init(&vfs, &textures));
  const ui::UifModel* model = assets.Model(test::kSyntheticUiModelPath);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->nodes.size(), 2u);
  ASSERT_EQ(model->texturePaths.size(), 1u);
  EXPECT_EQ(model->texturePaths[0], test::kSyntheticUiTexturePath);
  // The same pointer, not just an equal model: callers can hold on to it and compare by address.
  EXPECT_EQ(assets.Model(test::kSyntheticUiModelPath), model);
  // Through the graph store's interface too.
  ui::UiGraphResources& resources = assets;
  EXPECT_EQ(resources.Model(test::kSyntheticUiModelPath), model);
}

TEST_F(SyntheticUiAssets, InstancesDrawTheirModelWithTheAssetsTextures) {
  Mount(test::DefaultSyntheticGame());
  UiAssets assets;
  ASSERT_TRUE(assets.Init(&vfs, &textures));
  const ui::UifModel* model = assets.Model(test::kSyntheticUiModelPath);
  ASSERT_NE(model, nullptr);
  std::unique_ptr<ui::UiGraphInstance> made = assets.CreateInstance(*model);
  // CreateInstance returns the graph's general interface; the cast shows that the object behind it
  // is a UifInstance, whose nodes can be set.
  auto* instance = dynamic_cast<ui::UifInstance*>(made.get());
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->Model(), model);
  ASSERT_EQ(instance->NodeStates().size(), 2u);
  // The quad takes the model's only texture as its base image.
  instance->NodeState(1).baseImage = 0;
  // baseImage is an index into the model's texturePaths, which has one entry here, so 0 is its
  // only valid value.
  instance->NodeState(1).baseImageSet = true;
  ui::UiDrawList list;
  list.BeginFrame({1280, 720});
  instance->Draw(list, FitUiCanvas(1280, 720), 0, 1.0f, {});
  // The model has two nodes but only the quad draws, so one command is expected.
  ASSERT_EQ(list.Commands().size(), 1u);
  // The assets return the index they already gave the instance, so it can be compared with the
  // drawn state. The constant 0xC0000000 below is bits 30 and 31 set over that index.
  const int texture = assets.Texture(test::kSyntheticUiTexturePath);
  ASSERT_GT(texture, 0);
  // Header byte 18 is 0: both flag bits.
  EXPECT_EQ(list.States()[0].images[0], static_cast<std::uint32_t>(texture) | 0xC0000000u);
  // One quad is two triangles of three vertices each.
  EXPECT_EQ(list.Commands()[0].vertexCount, 6u);
}

TEST_F(UiAssetsTest, InitFailsWithoutTheEnglishOptionsTable) {
  test::LogCapture log;
  UiAssets assets;
  // Only the missing OPTIONS table makes Init fail. The missing palettes are warnings and leave an
  // empty list of styles, and Init goes on to the table after them.
  EXPECT_FALSE(assets.Init(&vfs, &textures));
  EXPECT_THAT(log.Lines("warn"), Contains("ui: font palette " + std::string(kCommonArt) + " missing"));
  EXPECT_THAT(log.Lines("warn"), Contains("ui: font palette " + std::string(kCommonSubtitle) + " missing"));
  EXPECT_THAT(log.Lines("info"), Contains("ui: 0 font styles"));
  EXPECT_THAT(log.Lines("error"), Contains("ui: " + std::string(kOptionsEng) + ": not found"));
}

TEST_F(UiAssetsTest, UnparsablePaletteIsReportedAndTheOtherStillRead) {
  // A file that is there but cannot be parsed is logged with the same "missing" warning as one
  // that is absent.
  overrides->Put(kCommonArt, test::ToBytes("not an entity file"));
  test::Zelk2Writer w;
  w.AddEntity("UiFontDataElement", 1).staticProperties = {w.Strings("fontName", {"only"})};
  overrides->Put(kCommonSubtitle, w.Write().bytes);
  // Without this table Init would return false whatever became of the palettes.
  overrides->Put(kOptionsEng, LangBytes("Options"));
  test::LogCapture log;
  UiAssets assets;
  EXPECT_TRUE(assets.Init(&vfs, &textures));
  EXPECT_THAT(log.Lines("warn"), Contains("ui: font palette " + std::string(kCommonArt) + " missing"));
  ASSERT_EQ(assets.FontStyles().size(), 1u);
  EXPECT_EQ(assets.FontStyles()[0].fontName, "only");
  EXPECT_THAT(log.Lines("info"), Contains("ui: 1 font styles"));
}

// ---- Font styles ----

TEST_F(UiAssetsTest, FindFontStyleByLanguageAndByHash) {
  // Three cases in file order: body for French, body for no particular language, and title for
  // German only.
  test::Zelk2Writer w;
  w.AddEntity("UiFontDataElement", 1).staticProperties = {w.Strings("fontName", {"body"}),
                                                          w.Strings("language", {"fra"})};
  w.AddEntity("UiFontDataElement", 2).staticProperties = {w.Strings("fontName", {"body"})};
  w.AddEntity("UiFontDataElement", 3).staticProperties = {w.Strings("fontName", {"title"}),
                                                          w.Strings("language", {"deu"})};
  overrides->Put(kCommonArt, w.Write().bytes);
  UiAssets assets;
  // Returns false, as there is no OPTIONS table, but the styles have been read by then.
  assets.Init(&vfs, &textures);
  const auto& styles = assets.FontStyles();
  ASSERT_EQ(styles.size(), 3u);

  // The expected results are addresses inside the assets' own list, so a lookup returns the stored
  // style and not a copy.
  EXPECT_EQ(assets.FindFontStyle("body", 1), &styles[0]);
  // There is no German body, so the one without a language is used. English (0) and the numbers
  // outside the languages (14 and -1) take the same way.
  EXPECT_EQ(assets.FindFontStyle("body", 2), &styles[1]);
  EXPECT_EQ(assets.FindFontStyle("body", 0), &styles[1]);
  EXPECT_EQ(assets.FindFontStyle("body", 14), &styles[1]);
  EXPECT_EQ(assets.FindFontStyle("body", -1), &styles[1]);
  // Only a German style: nothing for other languages, nor for no language.
  EXPECT_EQ(assets.FindFontStyle("title", 2), &styles[2]);
  EXPECT_EQ(assets.FindFontStyle("title", 1), nullptr);
  EXPECT_EQ(assets.FindFontStyle("title", 14), nullptr);
  EXPECT_EQ(assets.FindFontStyle("missing", 1), nullptr);

  // The lookup by hash follows the same language rules: French finds its own style, and Spanish
  // (3) falls back to the one without a language.
  EXPECT_EQ(assets.FindFontStyleByHash(HashName48("body"), 1), &styles[0]);
  EXPECT_EQ(assets.FindFontStyleByHash(HashName48("body"), 3), &styles[1]);
  EXPECT_EQ(assets.FindFontStyleByHash(HashName48("title"), 2), &styles[2]);
  EXPECT_EQ(assets.FindFontStyleByHash(HashName48("missing"), 1), nullptr);
}

// ---- Subtitle generator ----

TEST_F(UiAssetsTest, SubtitleGeneratorInitialValuesWhenTheFileIsMissing) {
  test::LogCapture log;
  UiAssets assets;
  assets.Init(&vfs, &textures);
  // These are the values used when there is no file at all. A file whose entity lacks properties
  // gives other ones, as the next test shows.
  const UiAssets::SubtitleGeneratorStyle& s = assets.SubtitleGenerator();
  EXPECT_EQ(s.color, glm::vec4(1.0f, 1.0f, 1.0f, 1.0f));
  EXPECT_EQ(s.offset, glm::vec2(0.0f, -16.0f));
  EXPECT_EQ(s.size, glm::vec2(27.0f, 38.0f));
  EXPECT_EQ(s.fontSpace, 0.0f);
  EXPECT_EQ(s.lineSpace, 0.0f);
  EXPECT_EQ(s.hAlign, 0);
  EXPECT_EQ(s.vAlign, 2);
  EXPECT_EQ(s.bAlign, 1);
  EXPECT_TRUE(s.autoLineFeed);
  EXPECT_THAT(log.Lines("warn"),
              Contains("ui: " + std::string(kSubtitleBoot) + " missing, subtitle generator defaults used"));
}

TEST_F(UiAssetsTest, SubtitleGeneratorMissingPropertiesTakeTheReadersDefaultsAndTheLastEntityWins) {
  test::Zelk2Writer w;
  // Nothing of this entity survives: its color and hAlign are not kept for the later one, which
  // ends with 0 in both.
  w.AddEntity("SubtitlesGenerator", 1).staticProperties = {
      w.Vectors("color", {{0.5f, 0.5f, 0.5f, 0.5f}}, 24), w.Values<std::int32_t>("hAlign", 4, {2})};
  // The later one lacks everything but its size.
  w.AddEntity("SubtitlesGenerator", 2).staticProperties = {w.Vectors("size", {{10.0f, 11.0f, 12.0f, 13.0f}}, 19)};
  // Stands last in the file but is of another class, so its size of 99 must not replace the 10 by
  // 11 above.
  w.AddEntity("OtherGenerator", 3).staticProperties = {w.Vectors("size", {{99.0f, 99.0f, 0.0f, 0.0f}}, 19)};
  overrides->Put(kSubtitleBoot, w.Write().bytes);
  UiAssets assets;
  assets.Init(&vfs, &textures);
  const UiAssets::SubtitleGeneratorStyle& s = assets.SubtitleGenerator();
  // Zero, not the white used when the file is missing. vAlign and bAlign also differ between the
  // two cases: 0 and 0 here, 2 and 1 without a file.
  EXPECT_EQ(s.color, glm::vec4(0.0f));
  EXPECT_EQ(s.offset, glm::vec2(0.0f));
  // The property holds four numbers and only the first two are taken.
  EXPECT_EQ(s.size, glm::vec2(10.0f, 11.0f));
  EXPECT_EQ(s.hAlign, 0);
  EXPECT_EQ(s.vAlign, 0);
  EXPECT_EQ(s.bAlign, 0);
  // The one value here that is not zero when its property is absent.
  EXPECT_TRUE(s.autoLineFeed);
}

// ---- Text tables ----

TEST_F(UiAssetsTest, TablesOfTheAddedLanguagesAreTheEnglishOne) {
  overrides->Put(kOptionsEng, LangBytes("Options"));
  UiAssets assets;
  ASSERT_TRUE(assets.Init(&vfs, &textures));
  const LangTable* english = assets.OptionsTable(0);
  ASSERT_NE(english, nullptr);
  // Compares addresses: these languages share the English table and get no copy of their own. 14
  // and -1 are outside the languages and get it too.
  for (int language : {7, 9, 13, 14, -1}) EXPECT_EQ(assets.OptionsTable(language), english) << language;
}

TEST_F(UiAssetsTest, MissingLanguageFileGivesEnglishAndIsReadAgainAtEveryCall) {
  overrides->Put(kOptionsEng, LangBytes("Options"));
  const std::string spanish = "/Assets/qorv/lang/ui/OPTIONS.lng#spa";
  test::LogCapture log;
  UiAssets assets;
  ASSERT_TRUE(assets.Init(&vfs, &textures));
  const LangTable* english = assets.OptionsTable(0);
  // Language 3 is Spanish. The caller gets the English table, but this fallback is not stored as
  // the Spanish one.
  EXPECT_EQ(assets.OptionsTable(3), english);
  EXPECT_EQ(assets.OptionsTable(3), english);
  EXPECT_EQ(log.LinesStartingWith("ui: " + spanish + ": not found").size(), 2u);
  // Two calls, two lookups and two log lines. Caching the failure would hide a file that appears
  // later, which the rest of the test puts in.
  EXPECT_EQ(overrides->Lookups(spanish), 2);

  // Once the file is there, the next call takes it.
  overrides->Put(spanish, LangBytes("spa: Options"));
  const LangTable* table = assets.OptionsTable(3);
  ASSERT_NE(table, nullptr);
  // Shows that the Spanish file now has a table of its own instead of the English one.
  EXPECT_NE(table, english);
  EXPECT_EQ(table->Text("op_options"), "spa: Options");
}

TEST_F(UiAssetsTest, RejectedTableNamesTheReadersErrorAndEnglishMissingGivesNull) {
  // Long enough that the reader rejects it for its content and not for being too short.
  overrides->Put("/Assets/qorv/lang/ui/SYSTEM.lng#fra", test::ToBytes("not a table at all, but long enough"));
  UiAssets assets;
  assets.Init(&vfs, &textures);
  // Started after Init, whose own error about the missing OPTIONS table would otherwise break the
  // exact list below.
  test::LogCapture log;
  EXPECT_EQ(assets.SystemTable(1), nullptr);
  // The order of the lines is the order of the attempts: French is rejected first, then English is
  // tried in its place and not found.
  EXPECT_THAT(log.Lines("error"), ElementsAre("ui: /Assets/qorv/lang/ui/SYSTEM.lng#fra: not a LANG file",
                                              "ui: /Assets/qorv/lang/ui/SYSTEM.lng#eng: not found"));
  EXPECT_EQ(assets.SystemTable(0), nullptr);
}

// ---- Textures and images ----

TEST_F(UiAssetsTest, MissingTextureIsLoggedOnceAndCached) {
  test::LogCapture log;
  UiAssets assets;
  assets.Init(&vfs, &textures);
  const std::string path = "/Assets/qorv/ui/nowhere.ftex";
  EXPECT_EQ(assets.Texture(path), 0);
  // The count is taken after the first call instead of being fixed, so the test does not depend on
  // how many lookups one load makes. What matters is that the second call adds none.
  const int lookups = overrides->Lookups(path);
  EXPECT_EQ(assets.Texture(path), 0);
  EXPECT_EQ(overrides->Lookups(path), lookups);
  EXPECT_EQ(log.LinesStartingWith("ui: texture " + path + " missing").size(), 1u);
}

// The flag word needs at least 20 bytes of the texture file. A texture that
// the manager already holds under the name loads without its file.
TEST_F(UiAssetsTest, FlagWordNeedsTwentyBytesOfTheFile) {
  UiAssets assets;
  assets.Init(&vfs, &textures);
  const std::vector<std::uint8_t> rgba(16, 255);
  struct Case {
    std::string stem;
    std::size_t fileSize;  // 0: no file
    std::uint32_t flags;
  };
  const Case cases[] = {
      {"/Assets/qorv/ui/no_file", 0, 0},
      {"/Assets/qorv/ui/short_file", 19, 0},
      {"/Assets/qorv/ui/twenty_bytes", 20, UiAssets::kFlagBit30 | UiAssets::kFlagBit31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stem);
    // Puts a texture into the manager under the bare stem. The request below adds ".ftex" and
    // still gets this index, so the extension plays no part in the manager's name.
    const std::uint32_t made = assets.CreateImage(c.stem, 2, 2, rgba);
    ASSERT_NE(made, 0u);
    // The bytes are all zero, and a header byte 18 of 0 means both flag bits. The 19-byte file
    // already contains that byte, yet it gets no flags: the limit is the length of 20.
    if (c.fileSize != 0) overrides->Put(c.stem + ".ftex", std::vector<std::uint8_t>(c.fileSize, 0));
    EXPECT_EQ(assets.Texture(c.stem + ".ftex"), static_cast<int>(made));
    EXPECT_EQ(assets.TextureFlags(made), c.flags);
  }
}

// A texture a model loaded first is releasable and held only by the model.
// The UI holds a reference of its own on each texture it caches: when the
// model lets the texture go, its slot is not given to the next texture
// created, and the UI's index keeps naming it until the assets go.
TEST_F(UiAssetsTest, CachedTextureStaysWhenTheModelThatLoadedItFirstLetsItGo) {
  const std::string stem = "/Assets/qorv/ui/shared_piece";
  test::FtexDesc desc;
  // One mip level of 4 x 4 texels with 4 bytes each, 64 bytes in all.
  desc.mips.push_back({std::vector<std::uint8_t>(4 * 4 * 4, 9), 0});
  overrides->PutTexture(stem, test::WriteFtex(desc));
  const std::vector<std::uint8_t> rgba(2 * 2 * 4, 7);
  const TextureLevel level{2, 2, rgba.data(), rgba.size()};
  {
    UiAssets assets;
    assets.Init(&vfs, &textures);
    // Loaded as a model entry loads its material textures.
    const QarTextureSource source(vfs.TextureArchive());
    std::uint8_t found = 0;
    // The counter is raised only around this load, so that the texture is made releasable. AddRef
    // then stands for the reference the model holds.
    ++textures.releasableCreations;
    const std::uint32_t loaded = textures.AddRef(textures.Load(source, stem, found));
    --textures.releasableCreations;
    ASSERT_NE(loaded, 0u);
    // The manager already has the texture under its stem, so the UI gets the same index and adds
    // its own reference to it.
    EXPECT_EQ(assets.Texture(stem + ".ftex"), static_cast<int>(loaded));

    textures.Release(loaded);  // the model entry goes
    // A new texture would take over a slot that had just been freed. Getting another index shows
    // that the slot is still held.
    const std::uint32_t other = textures.Create("other", gpu::Format::R8G8B8A8_UNORM, std::span(&level, 1));
    ASSERT_NE(other, 0u);
    EXPECT_NE(other, loaded);
    // Checked after the other texture was created, which is when a reused slot would make the name
    // point to the wrong image.
    EXPECT_EQ(textures.Find(stem), loaded);
    EXPECT_EQ(assets.Texture(stem + ".ftex"), static_cast<int>(loaded));
  }
  // The assets gave their reference back: the texture was the last holder's.
  EXPECT_EQ(textures.Find(stem), 0u);
}

TEST_F(UiAssetsTest, CreateImageChecksTheByteCount) {
  UiAssets assets;
  assets.Init(&vfs, &textures);
  // Counted here because Init may have created images of its own; only the difference matters.
  const std::size_t images = device.imageDescs.size();
  // 2 x 2 texels with 4 bytes each need exactly 16 bytes. One byte less and one byte more are both
  // refused, before the device or the manager's names are touched.
  EXPECT_EQ(assets.CreateImage("bad", 2, 2, std::vector<std::uint8_t>(15, 0)), 0u);
  EXPECT_EQ(assets.CreateImage("bad", 2, 2, std::vector<std::uint8_t>(17, 0)), 0u);
  EXPECT_EQ(device.imageDescs.size(), images);
  EXPECT_EQ(textures.Find("bad"), 0u);

  const std::uint32_t index = assets.CreateImage("good", 2, 2, std::vector<std::uint8_t>(16, 7));
  EXPECT_NE(index, 0u);
  ASSERT_EQ(device.imageDescs.size(), images + 1);
  EXPECT_EQ(device.imageDescs.back().format, static_cast<std::uint32_t>(gpu::Format::R8G8B8A8_UNORM));
  EXPECT_EQ(device.imageDescs.back().width, 2u);
  EXPECT_EQ(device.imageDescs.back().height, 2u);
  // A single level: no smaller mips are made for such an image.
  EXPECT_EQ(device.imageDescs.back().mipCount, 1u);

  UiAssets withoutManager;
  // The assets accept a null texture manager. The byte count below is right, so the 0 comes from
  // the missing manager alone.
  withoutManager.Init(&vfs, nullptr);
  EXPECT_EQ(withoutManager.CreateImage("other", 2, 2, std::vector<std::uint8_t>(16, 7)), 0u);
}

// On lavapipe with the real texture manager: the 2 x 2 texture of the
// synthetic game folder (red, green / blue, white) and a 2 x 2 image made at
// run time, side by side, each texel on its own pixel.
class UiAssetsOnScreen : public test::UiShotTest {};

TEST_F(UiAssetsOnScreen, GameTextureAndCreatedImageShowTheirTexels) {
  test::ScratchDir dir;
  std::string error;
  ASSERT_TRUE(test::WriteSyntheticGame(test::DefaultSyntheticGame(), dir.path(), &error)) << error;
  Vfs vfs;
  ASSERT_TRUE(vfs.MountGame(dir.path()));
  UiAssets assets;
  ASSERT_TRUE(assets.Init(&vfs, &textures));

  const int texture = assets.Texture(test::kSyntheticUiTexturePath);
  ASSERT_GT(texture, 0);
  const std::uint32_t textureIndex = static_cast<std::uint32_t>(texture);
  // Four texels row by row, as red, green, blue and alpha. The channels of each texel differ, so a
  // swapped channel or row would show.
  const std::vector<std::uint8_t> rgba = {200, 40, 10, 255, 20, 180, 60, 255, 90, 30, 220, 255, 250, 130, 20, 255};
  const std::uint32_t image = assets.CreateImage("ui-assets:image", 2, 2, rgba);
  ASSERT_NE(image, 0u);

  // The quads cover columns 1 to 2 and 3 to 4 on rows 1 to 2, which leaves a border one pixel
  // wide. At 2 x 2 pixels for 2 x 2 texels, each texel fills one pixel.
  Begin(6, 4);
  // The texture goes with its flag word, as the UI passes it on.
  list.AddQuad({1, 1}, {3, 3}, {0, 0}, {1, 1}, glm::vec4(1),
               ui::UiDrawState(textureIndex | assets.TextureFlags(textureIndex)), ui::kUiEffectImage, 0);
  // The made image is passed as its bare index, without flag bits.
  list.AddQuad({3, 1}, {5, 3}, {0, 0}, {1, 1}, glm::vec4(1), ui::UiDrawState(image), ui::kUiEffectImage, 0);
  // Over opaque black the opaque texels land as they are.
  const test::UiShotImage shot = Shoot(glm::vec4(0, 0, 0, 1));
  const glm::vec4 gameTexels[4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}};
  for (std::uint32_t y = 0; y < 2; ++y) {
    for (std::uint32_t x = 0; x < 2; ++x) {
      // Texels are counted row by row: x = 1, y = 1 is texel 3, whose bytes start at 12 and hold
      // 250, 130, 20, 255.
      const std::size_t t = y * 2 + x;
      EXPECT_TRUE(test::PixelNear(shot, 1 + x, 1 + y, gameTexels[t])) << "game texel " << x << ", " << y;
      const glm::vec4 made(rgba[t * 4] / 255.0f, rgba[t * 4 + 1] / 255.0f, rgba[t * 4 + 2] / 255.0f, 1.0f);
      EXPECT_TRUE(test::PixelNear(shot, 3 + x, 1 + y, made)) << "image texel " << x << ", " << y;
    }
  }
  EXPECT_TRUE(test::PixelNear(shot, 0, 0, glm::vec4(0, 0, 0, 1)));
  // Two opposite corners outside both quads must keep the clear colour, so neither quad spills
  // over its edges.
  EXPECT_TRUE(test::PixelNear(shot, 5, 3, glm::vec4(0, 0, 0, 1)));
}

// ---- Models ----

TEST_F(UiAssetsTest, FailedModelsAreCachedAsNullAndNeverRetried) {
  const std::string missing = "/Assets/qorv/ui/missing.uif";
  const std::string damaged = "/Assets/qorv/ui/damaged.uif";
  // Two ways to fail: this file is found but is no model, while the other path has no file at all.
  // Both must end as a cached null.
  overrides->Put(damaged, test::ToBytes("not a model"));
  test::LogCapture log;
  UiAssets assets;
  assets.Init(&vfs, &textures);
  EXPECT_EQ(assets.Model(missing), nullptr);
  EXPECT_EQ(assets.Model(damaged), nullptr);
  // Taken after the first calls. Unlike the language tables, the second calls below must not go
  // back to the file system.
  const int missingLookups = overrides->Lookups(missing);
  const int damagedLookups = overrides->Lookups(damaged);
  EXPECT_EQ(assets.Model(missing), nullptr);
  EXPECT_EQ(assets.Model(damaged), nullptr);
  EXPECT_EQ(overrides->Lookups(missing), missingLookups);
  EXPECT_EQ(overrides->Lookups(damaged), damagedLookups);
  EXPECT_EQ(log.LinesStartingWith("ui: model " + missing + " not found").size(), 1u);
  EXPECT_THAT(log.Lines("error"), Contains("ui: " + damaged + ": not a UIF file"));
  // The parse error is logged by the first call only, since the second one answers from the cache.
  EXPECT_EQ(log.LinesStartingWith("ui: " + damaged).size(), 1u);
}

}  // namespace
}  // namespace hv::game
