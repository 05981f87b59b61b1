// The option menu's model, animations, texts, prompts and highlights over
// the synthetic option model of tests/support (option_menu_files.h): the
// nodes Build adds and where, the PC button art, the layout's animations and
// their fall-backs, the texts of both sources, the HDR notes, the prompt
// art of each device family, the page and language-row states and the row
// highlights; and a model lacking the menu's nodes.
#include "game/ui/option_menu.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/name_hash.h"
#include "formats/text/utf8_text.h"
#include "game/ui_assets/ui_assets.h"
#include "game/ui_assets/ui_assets_world.h"
#include "support/common/log_capture.h"
#include "support/ui/button_sheets.h"
#include "support/ui/option_menu_files.h"
#include "support/ui/text_writers.h"
#include "text/localize.h"
#include "ui/pc_settings_source/pc_settings_source.h"
#include "ui/uif/uif_node_fields.h"
#include "ui/unicode/unicode_font.h"

namespace hv::game {
namespace {

namespace fx = test::ui;

// A PC settings source of plain pages whose HDR and armory answers a test sets.
class Source : public PcSettingsSource {
 public:
  void BuildSettingsUi(std::vector<Page>&) override {}
  void ApplyChoice(std::int32_t, std::int32_t) override {}
  void ActivateRow(std::int32_t) override {}
  bool HdrOverlayActive() override { return hdr; }
  bool IsArmoryPage() override { return armory; }
  bool hdr = false;
  bool armory = false;
};

class OptionMenuTest : public UiAssetsWorld {
 protected:
  void SetUp() override {
    UiAssetsWorld::SetUp();
    PutFiles(true);
  }

  // The fonts, the option menu's files (the layout only `withLayout`) and
  // the English OPTIONS table, in a file set of their own.
  void PutFiles(bool withLayout) {
    overrides = std::make_shared<test::MemoryOverrides>();
    vfs.SetOverrides(overrides);
    textures.SetOverrides(overrides);
    PutUiFonts();
    for (auto& [path, bytes] : fx::OptionMenuFiles()) {
      if (withLayout || path != fx::kOptionLayoutPath) overrides->Put(path, std::move(bytes));
    }
    PutOptions(0, {{"op_options", "Options"},
                   {"op_back", "Back"},
                   {"op_britness_tip", "Adjust the brightness"},
                   {"op_brightness_setting", "Brightness"},
                   {"op_sub_english", "English (console)"},
                   {"op_sub_portuguese", ""},
                   {"op_sub_chinese", "Chinese (console)"}});
  }

  void PutOptions(int language, const std::vector<fx::LangEntrySpec>& entries) {
    overrides->Put(std::string("/Assets/qorv/lang/ui/OPTIONS.lng#") + std::string(kLanguageCodes[language]),
                   fx::WriteLang(entries).bytes);
  }
  void PutArt() {
    overrides->PutTexture(UiAssets::kButtonIconSheet, fx::ButtonIconSheet());
    overrides->PutTexture(UiAssets::kButtonGlowSheet, fx::ButtonGlowSheet());
  }
  bool Build() {
    (void)assets.Init(&vfs, &textures);
    return menu.Build(assets, &vfs);
  }

  // The id of the node whose name is `name`; -1 when the model has none.
  std::int32_t Id(std::string_view name) const {
    const ui::UifModel* m = menu.Model();
    const std::uint64_t code = HashName48(name);
    for (std::size_t i = 0; m != nullptr && i < m->names.size(); ++i) {
      if (m->names[i] == code && m->FindNode(static_cast<std::uint32_t>(i)) != nullptr) return static_cast<std::int32_t>(i);
    }
    return -1;
  }
  const ui::UifNode& NodeOf(std::int32_t id) const { return *menu.Model()->FindNode(static_cast<std::uint32_t>(id)); }
  glm::vec2 PositionOf(std::int32_t id) const { return ui::UifNodePosition(NodeOf(id)); }
  std::uint32_t ParentIdOf(std::int32_t id) const {
    return menu.Model()->nodes[static_cast<std::size_t>(NodeOf(id).parent)].id;
  }
  ui::UifNodeState& State(std::int32_t id) { return menu.Instance().NodeState(static_cast<std::uint32_t>(id)); }

  UiAssets assets;
  OptionMenu menu;
};

void ExpectNear(glm::vec2 actual, glm::vec2 expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-4f);
  EXPECT_NEAR(actual.y, expected.y, 1e-4f);
}

TEST_F(OptionMenuTest, WithoutTheModelBuildFailsAndNothingIsMade) {
  overrides->Put(fx::kOptionModelPath, {});
  EXPECT_FALSE(Build());
  EXPECT_FALSE(menu.Built());
  EXPECT_EQ(menu.Model(), nullptr);
  EXPECT_TRUE(menu.PromptIcons().empty());
  // Every writer is harmless without a model.
  menu.RefreshTexts();
  menu.ApplyPageState();
  menu.ApplyLanguageRows();
  menu.ApplyRowHighlights(true);
  menu.UpdatePrompts();
  EXPECT_TRUE(menu.Instance().NodeStates().empty());
}

TEST_F(OptionMenuTest, BuildAddsTheRowsUnderTheirNamesAndPlaces) {
  ASSERT_TRUE(Build());
  struct Added {
    const char* name;
    std::uint32_t parent;
    glm::vec2 position;
  };
  // Node 115 sits at (-22, -30); 113 and 116 at (-24, -30): icons 2 left of their texts.
  const Added added[] = {
      {"option_quit_bar", 39, {-19, -27}},       {"option_street_bar", 39, {-19, -24}},
      {"option_crosshair_bar", 39, {-19, -21}},  {"option_quit", 39, {-22, -27}},
      {"option_street_return", 39, {-22, -24}},  {"option_crosshair", 39, {-22, -21}},
      {"option_quit_icon", 39, {-24, -27}},      {"option_quit_glow", 39, {-24, -27}},
      {"option_street_icon", 39, {-24, -24}},    {"option_crosshair_glow", 39, {-24, -21}},
      {"pc_settings_entry_row", 39, {32, -26}},  {"option_back_bar", 39, {-19, -30}},
      {"option_language_bar", 39, {-10, 10}},
  };
  for (const Added& a : added) {
    SCOPED_TRACE(a.name);
    const std::int32_t id = Id(a.name);
    ASSERT_GE(id, 0);
    EXPECT_EQ(ParentIdOf(id), a.parent);
    ExpectNear(PositionOf(id), a.position);
  }
  // The PC entry's parts keep their templates' places under the row; its bar
  // sits 15.5 left of the label (node 108 at (-4, 0)).
  const std::int32_t row = Id("pc_settings_entry_row");
  for (const auto& [name, at] : {std::pair{"pc_settings_entry_icon", glm::vec2(-2, 0)},
                                 std::pair{"pc_settings_entry_glow", glm::vec2(-2, 0)},
                                 std::pair{"pc_settings_entry_label", glm::vec2(-4, 0)},
                                 std::pair{"option_entry_bar", glm::vec2(-19.5f, 0)}}) {
    SCOPED_TRACE(name);
    ASSERT_GE(Id(name), 0);
    EXPECT_EQ(static_cast<std::int32_t>(ParentIdOf(Id(name))), row);
    ExpectNear(PositionOf(Id(name)), at);
  }
  // Every bar has its image at its own origin.
  for (const char* bar : {"quit", "street", "crosshair", "promo", "entry", "back", "language"}) {
    const std::int32_t image = Id(std::string("option_") + bar + "_bar_image");
    ASSERT_GE(image, 0) << bar;
    EXPECT_EQ(static_cast<std::int32_t>(ParentIdOf(image)), Id(std::string("option_") + bar + "_bar"));
    ExpectNear(PositionOf(image), {0, 0});
  }
  EXPECT_FLOAT_EQ(menu.BarHalfWidth(), 4.0f);  // node 81 is 8 wide
}

TEST_F(OptionMenuTest, LanguageRowsFillTwoColumnsAndTheirTextsAre210Wide) {
  ASSERT_TRUE(Build());
  ASSERT_EQ(menu.languageRows.size(), 15u);
  for (int i = 0; i < 15; ++i) {
    SCOPED_TRACE(i);
    const std::int32_t row = Id("option_language_row_" + std::to_string(i));
    const std::int32_t text = Id("option_language_text_" + std::to_string(i));
    ASSERT_GE(row, 0);
    ASSERT_GE(text, 0);
    EXPECT_EQ(menu.languageRows[static_cast<std::size_t>(i)], row);
    EXPECT_EQ(menu.languageTexts[static_cast<std::size_t>(i)], text);
    const glm::vec2 expected = i < 7 ? glm::vec2(-10 - 11, 10 - 2.5f * i) : glm::vec2(-10 + 11, 10 - 2.5f * (i - 7));
    ExpectNear(PositionOf(row), expected);
    EXPECT_EQ(ParentIdOf(row), 39u);
    EXPECT_EQ(static_cast<std::int32_t>(ParentIdOf(text)), row);
    EXPECT_FLOAT_EQ(NodeOf(text).size.x, 210.0f);
  }
}

TEST_F(OptionMenuTest, ThePromotionFollowsNodes119And150WhereverTheyAre) {
  for (const auto& [x, y] : {std::pair{24.0f, -40.0f}, std::pair{-7.5f, 12.0f}}) {
    SCOPED_TRACE(x);
    overrides->Put(fx::kOptionModelPath, fx::OptionMenuModel({.positions = {{119, {x, 14}}, {150, {-40, y}}}}));
    OptionMenu fresh;
    UiAssets own;  // the assets keep the first model they load
    (void)own.Init(&vfs, &textures);
    ASSERT_TRUE(fresh.Build(own, &vfs));
    const ui::UifModel& m = *fresh.Model();
    const auto at = [&](std::int32_t id) { return ui::UifNodePosition(*m.FindNode(static_cast<std::uint32_t>(id))); };
    const float title = y + 3.2f;
    ExpectNear(at(fresh.promoTitle), {x, title});
    ExpectNear(at(fresh.promoLine), {x + 16, title - 1});
    ExpectNear(at(fresh.promoAction), {x, title - 2.7f});
    ExpectNear(at(fresh.promoBar), {x + 3, title - 2.7f});
    EXPECT_GE(m.FindNode(static_cast<std::uint32_t>(fresh.promoTitle))->size.x, 420.0f);
    EXPECT_GE(m.FindNode(static_cast<std::uint32_t>(fresh.promoAction))->size.x, 360.0f);
  }
}

TEST_F(OptionMenuTest, ThePcEntryTakesThePcButtonArtWhenItExists) {
  PutArt();
  ASSERT_TRUE(Build());
  const ui::UifModel& m = *menu.Model();
  const ui::UifNode& icon = NodeOf(menu.pcEntryIcon);
  const ui::UifNode& glow = NodeOf(menu.pcEntryGlow);
  EXPECT_EQ(m.texturePaths[static_cast<std::size_t>(icon.textures[0])], "ui:pc:button_icons");
  EXPECT_EQ(m.texturePaths[static_cast<std::size_t>(glow.textures[0])], "ui:pc:button_glow");
  const std::vector<glm::vec2> half = {{0, 0}, {0, 1}, {0.5f, 1}, {0.5f, 0}};
  EXPECT_EQ(icon.uvs, half);
  EXPECT_EQ(glow.uvs, half);
}

TEST_F(OptionMenuTest, WithoutThePcButtonArtTheEntryKeepsTheTemplatesTextures) {
  ASSERT_TRUE(Build());
  EXPECT_EQ(NodeOf(menu.pcEntryIcon).textures, NodeOf(104).textures);
  EXPECT_EQ(NodeOf(menu.pcEntryIcon).uvs, NodeOf(104).uvs);
  EXPECT_EQ(NodeOf(menu.pcEntryGlow).textures, NodeOf(106).textures);
}

TEST_F(OptionMenuTest, LayoutProblemsAreWarnedAndTheSamplesFallBack) {
  const std::string layout = fx::kOptionLayoutPath;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> layoutBytes;  // empty: no layout file
    std::vector<std::string> warnings;
  };
  const std::string missing = "/Assets/qorv/ui/LayoutAsset/sys_option/none.uia";
  const Case cases[] = {
      {"no layout", {}, {"ui: option layout " + layout + ": not found"}},
      {"bad layout", {1, 2, 3}, {"ui: option layout " + layout + ": not a UILB file"}},
      {"missing UIA", fx::OptionMenuLayout({{"UI_sys_opt_setin", missing}}),
       {"ui: option animation " + missing + ": not found"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PutFiles(!c.layoutBytes.empty());
    if (!c.layoutBytes.empty()) overrides->Put(layout, c.layoutBytes);
    test::LogCapture log;
    OptionMenu fresh;
    (void)assets.Init(&vfs, &textures);
    ASSERT_TRUE(fresh.Build(assets, &vfs));
    std::vector<std::string> warnings;
    for (const std::string& line : log.Lines("warn")) {
      if (line.starts_with("ui: option")) warnings.push_back(line);
    }
    EXPECT_EQ(warnings, c.warnings);
    EXPECT_EQ(fresh.SampleColour("UI_sys_opt_setin", 3), glm::vec4(1, 0, 0, 0));
    EXPECT_FLOAT_EQ(fresh.SelectionPulse(3), 1.0f);
    EXPECT_FALSE(fresh.IsAnimationPlaying("UI_sys_opt_setin"));
    test::LogCapture play;
    fresh.PlayAnimation("UI_sys_opt_setout", false);
    EXPECT_TRUE(play.Contains("ui: option animation UI_sys_opt_setout missing"));
  }
}

TEST_F(OptionMenuTest, TheLayoutsAnimationsPlayAndSample) {
  ASSERT_TRUE(Build());
  // Set-in: the colour's first component from 0 to 1 over its frames.
  EXPECT_FLOAT_EQ(menu.SampleColour("UI_sys_opt_setin", fx::kOptionSetInFrames / 2.0f).x, 0.5f);
  EXPECT_FLOAT_EQ(menu.SampleColour("UI_sys_opt_setout", 0).x, 1.0f);
  EXPECT_EQ(menu.SampleColour("UI_sys_opt_nothing", 1), glm::vec4(1, 0, 0, 0));
  // The pulse's alpha from 0.2 to 0.8 in the group of node 136.
  EXPECT_NEAR(menu.SelectionPulse(fx::kOptionPulseFrames / 2.0f), 0.5f, 1e-5f);
  EXPECT_EQ(menu.pcMenu.PulseAnimation(), menu.FindAnimation("UI_sys_opt_subttl_sel_1")->first);

  menu.PlayAnimation("UI_sys_opt_setin", false);
  EXPECT_TRUE(menu.IsAnimationPlaying("UI_sys_opt_setin"));
  menu.state = 1;
  menu.player.Advance(5.0f / 60.0f);
  EXPECT_NEAR(menu.OpenProgress().x, 0.5f, 1e-4f);
  menu.player.Advance(1.0f);
  EXPECT_FALSE(menu.IsAnimationPlaying("UI_sys_opt_setin"));
  EXPECT_EQ(menu.OpenProgress(), glm::vec4(1, 0, 0, 0));
  menu.state = 3;
  EXPECT_EQ(menu.OpenProgress(), glm::vec4(0.0f));

  // The gauge is held at frame count x brightness x 0.1.
  menu.brightness = 7;
  menu.ApplyBrightnessScale();
  const ui::UiaAnimation* gauge = menu.FindAnimation("UI_sys_option_bgrh_scle")->first;
  bool held = false;
  for (const ui::UiaPlayer::Entry& e : menu.player.Entries()) {
    if (e.animation == gauge) {
      held = e.held;
      EXPECT_NEAR(e.holdFrame, fx::kOptionGaugeFrames * 0.7f, 1e-3f);
    }
  }
  EXPECT_TRUE(held);
}

TEST_F(OptionMenuTest, ARepeatedLayoutKeyTakesTheLaterEntry) {
  std::vector<fx::OptionLayoutEntry> entries = fx::OptionLayoutEntries();
  entries.push_back({"UI_sys_opt_setin", entries[1].path});  // set-in again, with the set-out's file
  overrides->Put(fx::kOptionLayoutPath, fx::OptionMenuLayout(entries));
  ASSERT_TRUE(Build());
  // The set-in now plays the set-out's file: from 1 down to 0.
  EXPECT_FLOAT_EQ(menu.SampleColour("UI_sys_opt_setin", 0).x, 1.0f);
  EXPECT_FLOAT_EQ(menu.SampleColour("UI_sys_opt_setin", fx::kOptionSetOutFrames).x, 0.0f);
}

TEST_F(OptionMenuTest, ThePulseNeedsEntry136OfTheNameList) {
  overrides->Put(fx::kOptionModelPath, fx::OptionMenuModel({.nameCount = 130}));
  ASSERT_TRUE(Build());
  // The clones' names follow the console's 130: entry 136 is one of them,
  // never the name the animation's track group targets.
  ASSERT_GE(menu.Model()->names.size(), 137u);
  EXPECT_NE(menu.Model()->names[136], fx::OptionNodeCode(136));
  EXPECT_FLOAT_EQ(menu.SelectionPulse(6), 1.0f);
}

TEST_F(OptionMenuTest, PrepareNodeStatesSetsTheFixedFontAndShades) {
  ASSERT_TRUE(Build());
  State(115).font = 2;
  State(61).colourMultiplier = glm::vec4(1.0f);
  State(41).text = "stale";
  menu.PrepareNodeStates();
  EXPECT_TRUE(State(115).fontSet);
  EXPECT_EQ(State(115).font, 0);
  EXPECT_EQ(State(61).colourMultiplier, glm::vec4(0.09f, 0.09f, 0.09f, 1.0f));
  EXPECT_EQ(State(72).colourMultiplier, glm::vec4(0.01f, 0.01f, 0.01f, 1.0f));
  EXPECT_FALSE(State(41).textSet);
  // The disabled gauge stays dimmed through fresh states.
  menu.SetHdrActive(true);
  menu.PrepareNodeStates();
  EXPECT_FLOAT_EQ(State(40).colourMultiplier.w, 0.45f);
}

TEST_F(OptionMenuTest, TextsComeFromThePortsTableThenTheConsoleOnes) {
  PutOptions(1, {{"op_back", "Retour"}, {"op_sub_chinese", "Chinois (console)"}});
  ASSERT_TRUE(Build());
  menu.RefreshTexts();
  EXPECT_EQ(State(150).text, "Options");
  EXPECT_EQ(State(115).text, "Back");
  EXPECT_EQ(State(48).text, "Adjust the brightness");  // read under "op_britness_tip"
  EXPECT_TRUE(State(48).mirror);
  EXPECT_EQ(State(119).text, "");  // the console table lacks it
  EXPECT_TRUE(State(119).textSet);
  const auto language = [&](int row) { return State(menu.languageTexts[static_cast<std::size_t>(row)]).text; };
  EXPECT_EQ(language(1), "English (console)");
  EXPECT_EQ(language(7), "");          // rows 1-7 never fall back
  EXPECT_EQ(language(8), "Türkçe");    // the console file lacks "op_sub_turkish"
  EXPECT_EQ(language(9), "Chinese (console)");
  EXPECT_EQ(language(14), "Polish");
  EXPECT_EQ(State(menu.quitText).text, Localize("pc_quit", 0));
  EXPECT_EQ(State(menu.quitText).font, 2);
  EXPECT_EQ(State(menu.streetText).text, Localize("pc_street_return", 0));
  EXPECT_EQ(State(menu.promoTitle).text,
            std::string(Localize("pc_survival_promo_tag", 0)) + ": " + std::string(Localize("pc_survival", 0)));

  // French: the port's own name beats the console's; languages past 6 read English.
  menu.menuLanguage = 1;
  menu.RefreshTexts();
  EXPECT_EQ(State(115).text, "Retour");
  EXPECT_EQ(language(9), std::string(TranslatedText("op_sub_chinese", 1)));
  menu.menuLanguage = 10;
  menu.dateRunning = true;
  menu.RefreshTexts();
  EXPECT_EQ(State(115).text, "Back");
  EXPECT_EQ(State(menu.streetText).text, Localize("pc_nerith_date_leave", 10));

  // Quit and street texts are lit while their confirmation is open.
  menu.quitConfirmOpen = true;
  menu.RefreshTexts();
  EXPECT_EQ(State(menu.quitText).colourReplacement, glm::vec4(1, 1, 1, 1));
  EXPECT_EQ(State(menu.streetText).colourReplacement, glm::vec4(1, 1, 1, 0.65f));
}

TEST_F(OptionMenuTest, HdrDimsTheGaugeAndExplainsTheBrightnessRow) {
  ASSERT_TRUE(Build());
  menu.RefreshTexts();
  menu.SetHdrActive(true);
  EXPECT_FLOAT_EQ(State(40).colourMultiplier.w, 0.45f);
  menu.ApplyPageState();
  EXPECT_EQ(State(41).text, Localize("pc_hdr_sdr_brightness_disabled", 0));
  EXPECT_EQ(State(48).text, Localize("pc_note_hdr_sdr_brightness_disabled", 0));
  menu.SetHdrActive(false);
  EXPECT_FLOAT_EQ(State(40).colourMultiplier.w, 1.0f);
  menu.ApplyPageState();
  EXPECT_EQ(State(41).text, "Brightness");
}

TEST_F(OptionMenuTest, AChangeOfDeviceFamilyRefreshesTheTextsOnce) {
  ASSERT_TRUE(Build());
  menu.state = 2;
  test::LogCapture log;
  menu.UpdatePrompts();
  menu.UpdatePrompts();
  menu.promptStyle = PromptFamily{PromptFamily::kXbox, {'A', 'B', 'X', 'Y'}};
  State(150).text = "overwritten";
  menu.UpdatePrompts();
  EXPECT_EQ(State(150).text, "Options");
  menu.UpdatePrompts();
  EXPECT_EQ(log.LinesStartingWith("ui: option menu prompts show"),
            (std::vector<std::string>{"ui: option menu prompts show keyboard buttons",
                                      "ui: option menu prompts show Xbox buttons"}));
  // A closed menu changes its texts without a word.
  menu.state = 0;
  menu.promptStyle = PromptFamily{PromptFamily::kPlayStation, {}};
  menu.UpdatePrompts();
  EXPECT_EQ(log.LinesStartingWith("ui: option menu prompts show").size(), 2u);
}

TEST_F(OptionMenuTest, GeneratedGlyphsReshapeTheIconsAndConsoleArtShowsTheLayouts) {
  ui::RegisterFontFiles();
  PutArt();
  ASSERT_TRUE(Build());
  // Keyboard and mouse: the quit row's bumper (action 15) is a generated keycap.
  menu.promptStyle = PromptFamily{PromptFamily::kKeyboardMouse, {}};
  menu.UpdatePrompts();
  const PromptGlyph glyph = assets.PromptGlyphFor({8, 15, 15}, menu.promptStyle);
  ASSERT_FALSE(glyph.consoleArt);
  ASSERT_FALSE(glyph.texture.empty());
  const ui::UifNodeState& icon = State(menu.quitIcon);
  ASSERT_TRUE(icon.positionsSet);
  ASSERT_TRUE(icon.uvsSet);
  ASSERT_TRUE(icon.baseImageSet);
  EXPECT_EQ(menu.Model()->texturePaths[static_cast<std::size_t>(icon.baseImage)], glyph.texture);
  const ui::UifNodeState& glow = State(menu.quitGlow);
  EXPECT_EQ(menu.Model()->texturePaths[static_cast<std::size_t>(glow.baseImage)], glyph.glowTexture);
  // The node's quad runs from -1 to 1: the right edge stays, the left takes the aspect.
  const std::vector<glm::vec2>& model = NodeOf(menu.quitIcon).positions;
  ASSERT_EQ(icon.positions.size(), model.size());
  for (std::size_t i = 0; i < model.size(); ++i) {
    const bool left = model[i].x < 0.0f;
    EXPECT_FLOAT_EQ(icon.positions[i].x, left ? 1.0f - 2.0f * glyph.aspect : model[i].x);
    EXPECT_FLOAT_EQ(icon.positions[i].y, model[i].y);
    EXPECT_FLOAT_EQ(icon.uvs[i].x, left ? glyph.uv.x : glyph.uv.z);
    EXPECT_FLOAT_EQ(icon.uvs[i].y, model[i].y >= 1.0f - 1e-6f ? glyph.uv.y : glyph.uv.w);
  }

  // PlayStation's north face (entry 2, nodes 89 and 91) is console art: the overrides go.
  menu.promptStyle = PromptFamily{PromptFamily::kPlayStation, {}};
  State(89).positionsSet = State(89).uvsSet = State(89).baseImageSet = true;
  menu.UpdatePrompts();
  EXPECT_TRUE(assets.PromptGlyphFor({3, 11, 11}, menu.promptStyle).consoleArt);
  EXPECT_FALSE(State(89).positionsSet);
  EXPECT_FALSE(State(89).uvsSet);
  EXPECT_FALSE(State(89).baseImageSet);
  EXPECT_FALSE(State(91).baseImageSet);
}

TEST_F(OptionMenuTest, ThePcMenusTextsGetTheirTokensAsInlineIcons) {
  PutArt();
  ASSERT_TRUE(Build());
  // Two of the PC menu's six prompt-text nodes (the tab arrows); nothing
  // writes them while the PC page is not shown.
  const std::array<std::int32_t, 6> nodes = menu.pcMenu.PromptTextNodes();
  ASSERT_GE(nodes[0], 0);
  ASSERT_GE(nodes[1], 0);
  const std::int32_t tokens = nodes[0];
  const std::int32_t plain = nodes[1];
  State(tokens).text = "Press {accept} or {back}";
  State(tokens).textSet = true;
  State(plain).text = "No tokens {here}";
  State(plain).textSet = true;
  State(plain).inlineIcons.resize(2);
  menu.promptStyle = PromptFamily{PromptFamily::kPlayStation, {}};
  menu.UpdatePrompts();
  EXPECT_EQ(State(tokens).text, "Press \xEE\x80\x80 or \xEE\x80\x80");
  ASSERT_EQ(State(tokens).inlineIcons.size(), 2u);
  const PromptGlyph cross = assets.PromptGlyphFor({0, 11, 11}, menu.promptStyle);
  const ui::UifInlineIcon& icon = State(tokens).inlineIcons[0];
  EXPECT_EQ(menu.Model()->texturePaths[static_cast<std::size_t>(icon.image)], cross.texture);
  EXPECT_EQ(menu.Model()->texturePaths[static_cast<std::size_t>(icon.glow)], cross.glowTexture);
  EXPECT_EQ(icon.uv0, glm::vec2(cross.uv.x, cross.uv.y));
  EXPECT_EQ(icon.uv1, glm::vec2(cross.uv.z, cross.uv.w));
  EXPECT_EQ(icon.width, cross.aspect);
  EXPECT_EQ(icon.advance, cross.width);
  EXPECT_EQ(icon.referenceHeight, cross.height);
  EXPECT_EQ(State(plain).text, "No tokens {here}");
  EXPECT_TRUE(State(plain).inlineIcons.empty());
}

TEST_F(OptionMenuTest, PageStateFadesThePagesAndHidesThePromotionsNodes) {
  ASSERT_TRUE(Build());
  Source source;
  menu.source = &source;
  menu.streetShown = true;
  menu.ApplyPageState();
  EXPECT_TRUE(State(39).VisibilitySet());
  EXPECT_EQ(State(39).visibility & 1, 1);
  EXPECT_FLOAT_EQ(State(39).colourMultiplier.w, 1.0f);
  EXPECT_EQ(State(menu.pcEntryRow).visibility & 1, 1);
  EXPECT_EQ(State(menu.pcEntryLabel).text, Localize("pc_entry", 0));
  EXPECT_EQ(State(menu.streetText).visibility & 1, 1);
  EXPECT_EQ(State(menu.crosshairIcon).visibility & 1, 0);
  for (std::int32_t id : {menu.promoTitle, menu.promoLine, menu.promoAction, menu.promoIcon, menu.promoGlow}) {
    EXPECT_TRUE(State(id).VisibilitySet());
    EXPECT_EQ(State(id).visibility & 1, 0);
  }

  // A switch from the console page: the set-out below frame 9, the set-in from 9.
  menu.pageTimer = 4.0f;  // set-out 1 -> 0 over 8 frames
  menu.ApplyPageState();
  EXPECT_FLOAT_EQ(State(39).colourMultiplier.w, 0.5f);
  menu.page = 1;
  menu.targetPage = 1;
  menu.pageTimer = 14.0f;  // set-in frame 5 of 10
  menu.ApplyPageState();
  EXPECT_FLOAT_EQ(State(39).colourMultiplier.w, 0.0f);
  EXPECT_EQ(State(39).visibility & 1, 0);

  // The legend hides on the PC page while the source asks it to.
  menu.pageTimer = -1.0f;
  source.armory = true;
  menu.ApplyPageState();
  for (std::uint32_t id : OptionMenu::ConsoleNode::kLegend) EXPECT_FLOAT_EQ(State(id).colourMultiplier.w, 0.0f);
  EXPECT_TRUE(menu.legendHidden);
  source.armory = false;
  menu.ApplyPageState();
  for (std::uint32_t id : OptionMenu::ConsoleNode::kLegend) EXPECT_FLOAT_EQ(State(id).colourMultiplier.w, 1.0f);

  // While the PC page has the focus the legend is hidden; afterwards shown again.
  menu.state = 2;
  source.hdr = true;
  EXPECT_TRUE(menu.PcPageHasFocus());
  menu.ApplyPageState();
  EXPECT_EQ(State(2).visibility & 1, 0);
  source.hdr = false;
  EXPECT_FALSE(menu.PcPageHasFocus());
  menu.ApplyPageState();
  EXPECT_EQ(State(2).visibility & 1, 1);
  menu.firstBoot = true;
  source.hdr = true;
  EXPECT_FALSE(menu.PcPageHasFocus());

  // Without a source the PC entry row is hidden.
  menu.source = nullptr;
  menu.ApplyPageState();
  EXPECT_EQ(State(menu.pcEntryRow).visibility & 1, 0);
}

TEST_F(OptionMenuTest, LanguageRowsLightTheSelectedOneAndCarryTheBar) {
  ASSERT_TRUE(Build());
  menu.selector = 5 + 8;  // language 8, row 9
  menu.ApplyLanguageRows();
  for (std::uint32_t id = 120; id <= 136; id += 2) EXPECT_EQ(State(id).visibility, 0x100) << id;
  for (int i = 0; i < 15; ++i) {
    EXPECT_EQ(State(menu.languageRows[static_cast<std::size_t>(i)]).colourReplacement,
              glm::vec4(1, 1, 1, i == 9 ? 1.0f : 0.55f));
    EXPECT_EQ(State(menu.languageTexts[static_cast<std::size_t>(i)]).font, 2);
  }
  ExpectNear(State(menu.languageBar).positionOffset, PositionOf(menu.languageRows[9]) - PositionOf(menu.languageBar));
  menu.selector = OptionMenu::kSelectorOff;
  menu.ApplyLanguageRows();
  ExpectNear(State(menu.languageBar).positionOffset, {-11, 0});
}

// Every language row renders in each console menu language whose font 2 is
// the console's Latin font: here a stand-in holding printable ASCII and
// Latin-1 only. A row that font draws keeps it; the names the port added
// in their own scripts (Chinese, Arabic, Cyrillic, Czech) come from fonts
// that hold them.
TEST_F(OptionMenuTest, EveryLanguageRowHasItsGlyphsInTheFontItIsDrawnWith) {
  ui::RegisterFontFiles();
  ASSERT_EQ(ui::RegisteredFontFileCount(), ui::kUnicodeFontFiles.size());
  fx::FfntSpec latin = fx::SyntheticFontSpec(0);
  latin.log2Height = 7;
  const fx::FfntGlyphSpec o = latin.glyphs['o' - ' '];
  for (std::uint32_t code = 0xA0; code <= 0xFF; ++code) {
    fx::FfntGlyphSpec g = o;
    g.code = code;
    latin.glyphs.push_back(g);
  }
  overrides->Put("/Assets/qorv/font/font_def_ltn.ffnt", fx::WriteFfnt(latin).bytes);
  PutOptions(1, {{"op_sub_english", "Anglais"},
                 {"op_sub_french", "Fran\xC3\xA7" "ais"},
                 {"op_sub_german", "Allemand"},
                 {"op_sub_spanish", "Espagnol"},
                 {"op_sub_japanese", "Japonais"},
                 {"op_sub_itlian", "Italien"},
                 {"op_sub_portuguese", "Portugais"}});
  ASSERT_TRUE(Build());

  for (const int language : {1, 2, 3, 5, 6}) {
    SCOPED_TRACE(language);
    menu.menuLanguage = language;
    menu.RefreshTexts();
    menu.ApplyLanguageRows();
    const ui::BitmapFont* menuFont = assets.Font(2, language);
    ASSERT_NE(menuFont, nullptr);
    ASSERT_EQ(menuFont->FindGlyph(0x7B80), nullptr);  // the stand-in lacks 简
    // A console name outside ASCII: it stays in the Latin font.
    if (language == 1) {
      ASSERT_EQ(State(menu.languageTexts[2]).text, "Fran\xC3\xA7" "ais");
    }
    for (int row = 1; row < OptionMenu::kLanguageRows; ++row) {
      SCOPED_TRACE(row);
      const std::int32_t id = menu.languageTexts[static_cast<std::size_t>(row)];
      const std::string& text = State(id).text;
      const ui::BitmapFont* font = menu.Instance().TextFont(menu.Model()->NodeIndex(static_cast<std::uint32_t>(id)),
                                                            language);
      ASSERT_NE(font, nullptr);
      bool drawable = true;
      for (const std::uint32_t code : ui::DecodeUtf8(text)) {
        if (code <= 0x20) continue;
        drawable = drawable && menuFont->FindGlyph(code) != nullptr;
        EXPECT_NE(font->FindGlyph(code), nullptr) << text << fmt::format(": U+{:04X}", code);
      }
      if (drawable) {
        EXPECT_EQ(font, menuFont) << text;
      }
    }
  }
}

TEST_F(OptionMenuTest, SelectionAnimationsFollowTheSelector) {
  ASSERT_TRUE(Build());
  struct Case {
    int selector;
    int pose;
  };
  for (const Case c : {Case{4, 1}, Case{5, 2}, Case{11, 8}, Case{12, 8}, Case{18, 8}}) {
    menu.selector = c.selector;
    test::LogCapture log;
    menu.PlaySelectionAnimations();
    // Only the first pose exists in the fixture: the others are named missing.
    const std::string line = "ui: option animation UI_sys_opt_subttl_sel_" + std::to_string(c.pose) + " missing";
    EXPECT_EQ(log.Contains(line), c.pose != 1) << c.selector;
    EXPECT_TRUE(log.Contains("UI_sys_opt_camera_a_sel_1 missing"));
  }
  menu.invertY = true;
  test::LogCapture log;
  menu.PlaySelectionAnimations();
  EXPECT_TRUE(log.Contains("UI_sys_opt_camera_a_sel_2 missing"));
  EXPECT_TRUE(log.Contains("UI_sys_opt_camera_b_sel_1 missing"));
}

TEST_F(OptionMenuTest, HighlightsRiseWithTheHoverAndFitTheLabel) {
  ASSERT_TRUE(Build());
  Source source;
  menu.source = &source;
  menu.RefreshTexts();
  menu.ApplyPageState();
  menu.hoveredItem = 3;  // quit
  menu.hoverTimer = 3.0f;  // s = 0.5: u = 0.5; the pulse at frame 3 is 0.35
  menu.ApplyRowHighlights(true);
  const ui::UifNodeState& bar = State(menu.quitBar);
  EXPECT_EQ(bar.visibility & 1, 1);
  EXPECT_NEAR(bar.colourReplacement.w, 0.5f, 1e-5f);
  EXPECT_EQ(State(menu.backBar).visibility & 1, 0);
  EXPECT_EQ(State(menu.quitText).colourReplacement, glm::vec4(1, 1, 1, 1));
  // The quit text is measured in font 2 (no draw yet): its width w in canvas units.
  const auto m = menu.Instance().MeasureNodeText(static_cast<std::uint32_t>(menu.quitText),
                                                 State(menu.quitText).text, 0, 2, 1.0f);
  ASSERT_TRUE(m.has_value());
  const float left = -22.0f - 3.2f;
  const float right = -22.0f + m->width / 10.0f;
  EXPECT_NEAR(bar.positionOffset.x, (left + right) / 2 - (-19.0f), 1e-4f);
  EXPECT_EQ(bar.positionOffset.y, 0.0f);
  EXPECT_NEAR(bar.scaleMultiplier.x, std::max((right - left) / 2 + 5.5f, 0.85f * 4.0f) / 4.0f, 1e-4f);

  // The PC entry's label grows to the left: 3.0 more on that side.
  menu.hoveredItem = 1;
  menu.hoverTimer = 12.0f;  // u = 1
  menu.ApplyRowHighlights(true);
  const ui::UifNodeState& entry = State(menu.entryBar);
  EXPECT_EQ(entry.visibility & 1, 1);
  EXPECT_FLOAT_EQ(entry.colourReplacement.w, 1.0f);
  const auto e = menu.Instance().MeasureNodeText(static_cast<std::uint32_t>(menu.pcEntryLabel),
                                                 State(menu.pcEntryLabel).text, 0, 2, 1.0f);
  ASSERT_TRUE(e.has_value());
  const float entryLeft = -4.0f - e->width / 10.0f - 3.0f;
  EXPECT_NEAR(entry.positionOffset.x, (entryLeft + -4.0f) / 2 - (-19.5f), 1e-4f);
  EXPECT_EQ(State(menu.quitText).colourReplacement, glm::vec4(1, 1, 1, 0.65f));

  // Not interactive: nothing lit; the promotion's action rests at 0.88.
  menu.ApplyRowHighlights(false);
  EXPECT_EQ(State(menu.entryBar).visibility & 1, 0);
  EXPECT_EQ(State(menu.promoAction).colourReplacement, glm::vec4(1, 1, 1, 0.88f));
  // Hovered promotion: it has no bar to light, its text shows hovered.
  menu.hoveredItem = 6;
  menu.ApplyRowHighlights(true);
  EXPECT_EQ(State(menu.promoBar).visibility & 1, 0);
  EXPECT_EQ(State(menu.promoAction).colourReplacement, glm::vec4(1, 1, 1, 1));
}

// A model without the menu's nodes builds, writes and draws nothing outside
// its node list (the address sanitizer watches).
TEST_F(OptionMenuTest, AModelLackingTheMenusNodesBuildsAndRuns) {
  struct Case {
    const char* name;
    fx::OptionModelOptions options;
  };
  const Case cases[] = {
      {"no page root", {.without = {39}}},
      {"no templates", {.without = {80, 81, 94, 104, 106, 108, 113, 115, 116, 120, 121}}},
      {"no texts", {.without = {41, 48, 74, 78, 86, 88, 93, 101, 103, 119, 150}}},
      {"short name list", {.nameCount = 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    overrides->Put(fx::kOptionModelPath, fx::OptionMenuModel(c.options));
    OptionMenu fresh;
    UiAssets own;
    (void)own.Init(&vfs, &textures);
    ASSERT_TRUE(fresh.Build(own, &vfs));
    Source source;
    fresh.source = &source;
    fresh.state = 2;
    fresh.streetShown = fresh.crosshairShown = true;
    for (int item = 0; item <= 7; ++item) {
      fresh.hoveredItem = item;
      fresh.selector = 4 + item * 2;
      fresh.RefreshTexts();
      fresh.SetHdrActive(item % 2 == 1);
      fresh.ApplyPageState();
      fresh.ApplyLanguageRows();
      fresh.PlaySelectionAnimations();
      fresh.ApplyBrightnessScale();
      fresh.ApplyRowHighlights(true);
      fresh.promptStyle = PromptFamily{static_cast<std::uint8_t>(item % 5), {}};
      fresh.UpdatePrompts();
    }
    EXPECT_EQ(fresh.Instance().NodeStates().size(), fresh.Model()->nodes.size());
  }
}

}  // namespace
}  // namespace hv::game
