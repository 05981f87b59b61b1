// Prompt glyph lookup over the synthetic game fonts and the button sheets of
// tests/support (edge disc 25.5): the glyph of every button id for every
// device family, with and without the prompt art, the Steam tokens and the
// cache of generated glyphs. Keyboard prompts read the binding table's
// defaults, rebound where a case needs it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "game/ui_assets/prompt_art.h"
#include "input/bindings/bindings.h"
#include "support/common/log_capture.h"
#include "support/ui/button_sheets.h"
#include "ui/unicode/unicode_font.h"
#include "ui_assets_world.h"

namespace hv::game {
namespace {

// The letters stand in button id order, so on kNintendo id 0 draws B and id 1 draws A. A family
// with an empty list falls back to A, B, X, Y where it draws letters.
constexpr PromptFamily kKeyboard{PromptFamily::kKeyboardMouse, {}};
constexpr PromptFamily kPlayStation{PromptFamily::kPlayStation, {}};
constexpr PromptFamily kXbox{PromptFamily::kXbox, {'A', 'B', 'X', 'Y'}};
constexpr PromptFamily kNintendo{PromptFamily::kNintendo, {'B', 'A', 'Y', 'X'}};
constexpr PromptFamily kSteam{PromptFamily::kSteam, {}};
// The order is shared with Row::family and with the names in the first test: the same index f
// picks from all three, so a new family has to be added at the same place in each.
const PromptFamily kFamilies[5] = {kKeyboard, kPlayStation, kXbox, kNintendo, kSteam};

// A glyph in a few words: "gen:" and its token for a generated glyph (its
// glow beside it), "pc" or "atlas" and the uv rectangle for console art,
// "empty" for nothing to draw.
std::string Describe(const PromptGlyph& g) {
  // The texture name alone decides this; the sizes and the glow are not looked at.
  if (g.texture.empty()) return "empty";
  const std::string prefix = "ui:prompt:";
  if (g.texture.starts_with(prefix)) {
    const std::string token = g.texture.substr(prefix.size());
    // A generated glyph with a wrong glow or mark comes back as different words, so the comparison
    // fails and prints the reason. For example "ui:prompt:key:W" with the glow
    // "ui:prompt:key:W:glow" gives "gen:key:W".
    if (g.glowTexture != g.texture + ":glow") return "gen without its glow: " + token;
    if (g.consoleArt) return "gen marked as console art: " + token;
    return "gen:" + token;
  }
  std::string kind;
  // Icon and glow must come from the same pair. The PC icon beside the sheet's glow matches
  // neither branch and ends as an unknown texture.
  if (g.texture == UiAssets::kButtonIconsTexture && g.glowTexture == UiAssets::kButtonGlowTexture) {
    kind = "pc";
  } else if (g.texture == std::string(UiAssets::kButtonIconSheet) + ".ftex" &&
             g.glowTexture == std::string(UiAssets::kButtonGlowSheet) + ".ftex") {
    kind = "atlas";
  } else {
    return "unknown texture " + g.texture;
  }
  if (!g.consoleArt || g.aspect != 1.0f) return kind + " without the console-art marks";
  // The uv edges used here are multiples of 1/8, which floats hold exactly, so {:g} prints them
  // without rounding noise and the strings can be compared for equality.
  return fmt::format("{} {:g},{:g},{:g},{:g}", kind, g.uv.x, g.uv.y, g.uv.z, g.uv.w);
}

// The PC texture holds two icons side by side, each half its width. The atlas is cut into cells
// 1/8 wide and 1/4 high: kStart at 0.625, 0.5 is column 5, row 2, counted from 0.
const std::string kCross = "pc 0,0,0.5,1";
const std::string kCircle = "pc 0.5,0,1,1";
const std::string kWest = "atlas 0,0.25,0.125,0.5";
const std::string kNorth = "atlas 0,0,0.125,0.25";
const std::string kStart = "atlas 0.625,0.5,0.75,0.75";
const std::string kUpDown = "atlas 0.5,0.5,0.625,0.75";
const std::string kLeftRight = "atlas 0.5,0.25,0.625,0.5";

// One button id: the binding asked for (its actions matter on keyboard and
// mouse only) and the glyph of each family.
struct Row {
  // The button id, then the two actions of a pair. A prompt for a single action names it twice, as
  // in {0, 11, 11}.
  PromptBinding binding;
  std::string family[5];  // keyboard, PlayStation, Xbox, Nintendo (B A Y X), Steam
};

// The keyboard column follows the actions and the other columns follow the button id: ids 7 and 12
// both show gen:mouse:1 on the keyboard but L1 and L2 on PlayStation. An action without a binding,
// such as 60 or 61, shows the console icon of its button id on the keyboard.
const std::vector<Row>& ResultTable() {
  static const std::vector<Row> rows = {
      {{0, 11, 11}, {"gen:key:Enter", kCross, "gen:letter:A", "gen:letter:B", "gen:steam:face:A"}},
      {{1, 8, 8}, {"gen:mouse:3", kCircle, "gen:letter:B", "gen:letter:A", "gen:steam:face:B"}},
      {{2, 0, 0}, {"gen:key:W", kWest, "gen:letter:X", "gen:letter:Y", "gen:steam:face:X"}},
      {{3, 60, 60}, {kNorth, kNorth, "gen:letter:Y", "gen:letter:X", "gen:steam:face:Y"}},  // 60: unbound
      {{4, 10, 10}, {"gen:key:Esc", kStart, "gen:menu", "gen:plus", "gen:steam:menu"}},
      {{5, 4, 5}, {"gen:arrows:3", kUpDown, kUpDown, kUpDown, kUpDown}},
      {{6, 0, 1}, {"gen:key:W S", kLeftRight, kLeftRight, kLeftRight, kLeftRight}},
      {{7, 9, 9}, {"gen:mouse:1", "gen:bumper:L1", "gen:bumper:LB", "gen:bumper:L", "gen:steam:bumper:L1"}},
      {{8, 2, 2}, {"gen:key:A", "gen:bumper:R1", "gen:bumper:RB", "gen:bumper:R", "gen:steam:bumper:R1"}},
      {{9, 12, 12}, {"gen:key:Backspace", "gen:bumper:TOUCHPAD", "gen:view", "gen:minus", "gen:view"}},
      {{10, 17, 17}, {"gen:key:Shift", "gen:bumper:L3", "gen:bumper:LS", "gen:bumper:LS", "gen:steam:bumper:L3"}},
      {{11, 13, 13}, {"gen:key:F10", "gen:bumper:R3", "gen:bumper:RS", "gen:bumper:RS", "gen:steam:bumper:R3"}},
      {{12, 35, 35}, {"gen:mouse:1", "gen:bumper:L2", "gen:bumper:LT", "gen:bumper:ZL", "gen:steam:bumper:L2"}},
      {{13, 61, 61}, {kStart, "gen:bumper:R2", "gen:bumper:RT", "gen:bumper:ZR", "gen:steam:bumper:R2"}},
  };
  return rows;
}

class PromptGlyphLookup : public UiAssetsWorld {
 protected:
  void SetUp() override {
    UiAssetsWorld::SetUp();
    // Comes before Start puts the font files in place and the assets read them.
    ui::RegisterFontFiles();
    ResetBindings();
  }
  // The bindings are changed through free functions and outlive the fixture, so a rebinding left
  // in place would change the keyboard glyphs of later tests. They are reset on both sides of each
  // test.
  void TearDown() override { ResetBindings(); }

  // The UI assets with the game fonts, and with the button sheets unless
  // the art is to be missing.
  void Start(bool art = true) {
    PutUiFonts();
    if (art) {
      overrides->PutTexture(UiAssets::kButtonIconSheet, test::ui::ButtonIconSheet());
      overrides->PutTexture(UiAssets::kButtonGlowSheet, test::ui::ButtonGlowSheet());
    }
    // The result is left unread: without an English OPTIONS table Init returns false, and the
    // prompts do not need that table.
    assets.Init(&vfs, &textures);
    // The icons are cut from the two sheets, so loading must succeed exactly when the sheets were
    // put in above.
    ASSERT_EQ(assets.LoadPcButtonIcons(), art);
  }

  // A member of the derived fixture, so it is destroyed before the inherited file system and
  // texture manager it was given pointers to.
  UiAssets assets;
};

TEST_F(PromptGlyphLookup, EveryFamilyAndButtonWithTheArt) {
  Start();
  const char* names[5] = {"keyboard", "PlayStation", "Xbox", "Nintendo", "Steam"};
  for (const Row& row : ResultTable()) {
    for (int f = 0; f < 5; ++f) {
      // int{} makes the button id print as a number; an 8-bit value would be streamed as a
      // character.
      EXPECT_EQ(Describe(assets.PromptGlyphFor(row.binding, kFamilies[f])), row.family[f])
          << "button " << int{row.binding.button} << ", " << names[f];
    }
  }
}

TEST_F(PromptGlyphLookup, FaceLettersComeFromTheStyleOrDefaultToABXY) {
  Start();
  const PromptFamily unlettered{PromptFamily::kXbox, {}};
  // A zero letter takes the default of its own position, not the next free letter: id 1 defaults
  // to B and id 3 to Y, so B and Y each appear twice.
  const PromptFamily mixed{PromptFamily::kNintendo, {'B', 0, 'Y', 0}};
  // Steam takes the style's letters too, but keeps them under its own token.
  const PromptFamily steamLettered{PromptFamily::kSteam, {'B', 'A', 'Y', 'X'}};
  const char* expectedUnlettered[4] = {"gen:letter:A", "gen:letter:B", "gen:letter:X", "gen:letter:Y"};
  const char* expectedMixed[4] = {"gen:letter:B", "gen:letter:B", "gen:letter:Y", "gen:letter:Y"};
  const char* expectedSteam[4] = {"gen:steam:face:B", "gen:steam:face:A", "gen:steam:face:Y", "gen:steam:face:X"};
  for (std::uint8_t b = 0; b < 4; ++b) {
    EXPECT_EQ(Describe(assets.PromptGlyphFor({b, 11, 11}, unlettered)), expectedUnlettered[b]);
    EXPECT_EQ(Describe(assets.PromptGlyphFor({b, 11, 11}, mixed)), expectedMixed[b]);
    EXPECT_EQ(Describe(assets.PromptGlyphFor({b, 11, 11}, steamLettered)), expectedSteam[b]);
  }
  // Families past Steam draw as Xbox pads do.
  EXPECT_EQ(Describe(assets.PromptGlyphFor({9, 0, 0}, PromptFamily{7, {}})), "gen:view");
  EXPECT_EQ(Describe(assets.PromptGlyphFor({12, 0, 0}, PromptFamily{7, {}})), "gen:bumper:LT");
}

TEST_F(PromptGlyphLookup, KeyboardPairsAndBindings) {
  Start();
  // A pair whose second action has no key (zoom is on the right mouse
  // button): the console's pair icon.
  EXPECT_EQ(Describe(assets.PromptGlyphFor({5, 4, 8}, kKeyboard)), kUpDown);
  // The same fallback when the first action of the pair is the one without a key.
  EXPECT_EQ(Describe(assets.PromptGlyphFor({6, 60, 7}, kKeyboard)), kLeftRight);
  // The four arrows (actions 4..7 on up, down, left, right): their mask.
  EXPECT_EQ(Describe(assets.PromptGlyphFor({6, 6, 7}, kKeyboard)), "gen:arrows:12");
  // Each arrow sets the bit of its action number less 4: action 4 gives 1 and action 7 gives 8,
  // together 9. Actions 6 and 7 give 4 + 8 = 12.
  EXPECT_EQ(Describe(assets.PromptGlyphFor({6, 4, 7}, kKeyboard)), "gen:arrows:9");
  // One arrow and a letter: two keycap names.
  EXPECT_EQ(Describe(assets.PromptGlyphFor({5, 4, 0}, kKeyboard)), "gen:key:Up W");

  // A rebinding shows at the next call.
  ASSERT_TRUE(Rebind(action::kZoom, 20, 0));  // Q
  EXPECT_EQ(Describe(assets.PromptGlyphFor({1, 8, 8}, kKeyboard)), "gen:key:Q");
  // Rebind takes the key first and the mouse button second, with 0 for none. The key Q set above
  // is gone after this call, so the prompt turns back to a mouse glyph.
  ASSERT_TRUE(Rebind(action::kZoom, 0, 2));
  EXPECT_EQ(Describe(assets.PromptGlyphFor({1, 8, 8}, kKeyboard)), "gen:mouse:2");
  // The pads do not read the bindings.
  EXPECT_EQ(Describe(assets.PromptGlyphFor({1, 8, 8}, kXbox)), "gen:letter:B");
}

TEST_F(PromptGlyphLookup, FaceButtonsMeasureTheArtsEdgeDisc) {
  Start();
  // With the edge disc of 25.5 this is 51 / 128 = 0.3984.
  const float s = 2.0f * assets.Art()->edgeDisc / 128.0f;
  // Pins the number itself, so that a wrong edge disc cannot pass by being wrong on both sides of
  // the comparisons below.
  EXPECT_NEAR(s, 0.3984f, 0.001f);
  for (std::uint8_t b = 0; b < 4; ++b) {
    // On PlayStation all four face buttons are console art, the first two from the PC texture and
    // the others from the atlas, so both sources are measured.
    const PromptGlyph g = assets.PromptGlyphFor({b, 60, 60}, kPlayStation);
    EXPECT_FLOAT_EQ(g.width, s) << int{b};
    EXPECT_FLOAT_EQ(g.height, s) << int{b};
  }
  // Only the face buttons follow the measured disc; the start and pair icons have fixed sizes.
  const PromptGlyph start = assets.PromptGlyphFor({4, 10, 10}, kPlayStation);
  EXPECT_FLOAT_EQ(start.width, 0.72f);
  EXPECT_FLOAT_EQ(start.height, 0.5f);
  const PromptGlyph pair = assets.PromptGlyphFor({5, 4, 5}, kPlayStation);
  EXPECT_FLOAT_EQ(pair.width, 0.45f);
  EXPECT_FLOAT_EQ(pair.height, 0.45f);
}

TEST_F(PromptGlyphLookup, WithoutTheArtEveryFamilyGetsTheConsoleTable) {
  Start(false);
  // Indexed by button id. Ids 7 to 13 have no icon of their own in the console table and share the
  // start icon.
  const std::string expected[14] = {kCross,  kCircle, kWest,  kNorth, kStart, kUpDown, kLeftRight,
                                    kStart,  kStart,  kStart, kStart, kStart, kStart,  kStart};
  for (const Row& row : ResultTable()) {
    const std::uint8_t b = row.binding.button;
    for (const PromptFamily& family : kFamilies) {
      const PromptGlyph g = assets.PromptGlyphFor(row.binding, family);
      EXPECT_EQ(Describe(g), expected[b]) << int{b} << ", family " << int{family.family};
      // Without the art there is no disc to measure, so the face buttons take the fixed 0.4
      // instead of 0.3984.
      const float w = b <= 3 ? 0.4f : b == 5 || b == 6 ? 0.45f : 0.72f;
      const float h = b <= 3 ? 0.4f : b == 5 || b == 6 ? 0.45f : 0.5f;
      EXPECT_FLOAT_EQ(g.width, w) << int{b};
      EXPECT_FLOAT_EQ(g.height, h) << int{b};
    }
  }
  // The PC icons were never made: their names draw nothing.
  EXPECT_EQ(assets.PromptImage(UiAssets::kButtonIconsTexture), 0u);
}

TEST_F(PromptGlyphLookup, IdsPastThirteenAreEmpty) {
  for (bool art : {true, false}) {
    SCOPED_TRACE(art);
    UiAssets fresh;
    if (art) {
      PutUiFonts();
      overrides->PutTexture(UiAssets::kButtonIconSheet, test::ui::ButtonIconSheet());
      overrides->PutTexture(UiAssets::kButtonGlowSheet, test::ui::ButtonGlowSheet());
    }
    fresh.Init(&vfs, &textures);
    for (const PromptFamily& family : kFamilies) {
      // 14 is the first id past the table and 255 the largest an 8-bit id can hold.
      for (int b : {14, 20, 255}) {
        EXPECT_EQ(Describe(fresh.PromptGlyphFor({static_cast<std::uint8_t>(b), 0, 0}, family)), "empty");
        EXPECT_EQ(SteamPromptToken({static_cast<std::uint8_t>(b), 0, 0}, family), "");
      }
    }
  }
}

TEST_F(PromptGlyphLookup, ConsoleArtGlyphsAreSquareCells) {
  // ConsoleArtGlyph works from the id and the size alone, so this test does not call Start.
  for (std::uint8_t b = 0; b <= 13; ++b) {
    const PromptGlyph g = ConsoleArtGlyph(b, 0.3f);
    EXPECT_TRUE(g.consoleArt) << int{b};
    EXPECT_EQ(g.aspect, 1.0f) << int{b};
    EXPECT_FALSE(g.texture.empty()) << int{b};
    EXPECT_FALSE(g.glowTexture.empty()) << int{b};
  }
  EXPECT_TRUE(ConsoleArtGlyph(14, 0.3f).texture.empty());
}

TEST_F(PromptGlyphLookup, AfterTheFirstUseALookupPaintsNothing) {
  Start();
  for (const Row& row : ResultTable()) {
    // The first round paints every glyph the table needs; the results are dropped.
    for (const PromptFamily& family : kFamilies) assets.PromptGlyphFor(row.binding, family);
  }
  const std::size_t glyphs = assets.Art()->glyphs.size();
  // Capturing starts after the first round, so the lines logged while painting do not count.
  test::LogCapture log;
  for (int pass = 0; pass < 2; ++pass) {
    for (const Row& row : ResultTable()) {
      for (const PromptFamily& family : kFamilies) {
        const PromptGlyph g = assets.PromptGlyphFor(row.binding, family);
        // A lookup that gave up would add no glyph and log nothing either, so the result itself is
        // checked as well.
        EXPECT_NE(Describe(g), "empty");
      }
    }
  }
  EXPECT_EQ(assets.Art()->glyphs.size(), glyphs);
  EXPECT_TRUE(log.LinesStartingWith("ui: button prompt").empty()) << log.Text();
  // Each glyph's textures exist, so the text drawing finds them.
  const PromptGlyph bumper = assets.PromptGlyphFor({7, 0, 0}, kXbox);
  // PromptImage gives 0 for a name it cannot draw, so each name in a glyph has to resolve, the
  // glow as well as the face.
  EXPECT_NE(assets.PromptImage(bumper.texture), 0u);
  EXPECT_NE(assets.PromptImage(bumper.glowTexture), 0u);
  const PromptGlyph west = assets.PromptGlyphFor({2, 0, 0}, kPlayStation);
  EXPECT_NE(assets.PromptImage(west.texture), 0u) << "the console's icon sheet by its file name";
  EXPECT_NE(assets.PromptImage(west.glowTexture), 0u);
  const std::uint32_t cross = assets.PromptImage(UiAssets::kButtonIconsTexture);
  EXPECT_NE(cross, 0u);
  EXPECT_EQ(cross & (UiAssets::kFlagBit30 | UiAssets::kFlagBit31), UiAssets::kFlagBit30 | UiAssets::kFlagBit31)
      << "images made from RGBA pixels carry both flag bits";
}

TEST(SteamPromptToken, TheTokenOfEachButton) {
  // Indexed by button id. Ids 5 and 6 have no token because Steam draws the atlas pair icons for
  // them, and id 9 uses the plain "view" glyph that Xbox also shows.
  const std::vector<std::string> tokens = {
      "steam:face:A", "steam:face:B", "steam:face:X", "steam:face:Y", "steam:menu",      "",
      "",             "steam:bumper:L1", "steam:bumper:R1", "view", "steam:bumper:L3", "steam:bumper:R3",
      "steam:bumper:L2", "steam:bumper:R2"};
  for (std::uint8_t b = 0; b < tokens.size(); ++b) {
    EXPECT_EQ(SteamPromptToken({b, 0, 0}, kSteam), tokens[b]) << int{b};
    for (const PromptFamily& other : {kKeyboard, kPlayStation, kXbox, kNintendo}) {
      // The other families never get a Steam token, even for ids where Steam has one.
      EXPECT_EQ(SteamPromptToken({b, 0, 0}, other), "") << int{b} << ", family " << int{other.family};
    }
  }
  // The zero at id 2 falls back to X, while id 0 takes the letter given.
  const PromptFamily lettered{PromptFamily::kSteam, {'B', 'A', 0, 'X'}};
  EXPECT_EQ(SteamPromptToken({0, 0, 0}, lettered), "steam:face:B");
  EXPECT_EQ(SteamPromptToken({2, 0, 0}, lettered), "steam:face:X");
}

}  // namespace
}  // namespace hv::game
