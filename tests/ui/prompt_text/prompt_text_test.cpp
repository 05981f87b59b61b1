// Texts with prompt markup on the CPU side: the token table, the expansion of
// tokens and sections, markup detection, icon advances, and DrawText's
// draws (glyphs, then each icon's glow and face) over a glyph source of the
// test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "formats/text/ffnt.h"
#include "text/text_tables.h"
#include "ui/canvas/ui_canvas.h"
#include "ui/draw/ui_draw_list.h"
#include "ui/prompt_text/prompt_text.h"
#include "ui/text/text_layout.h"
#include "ui/unicode/unicode_font.h"

namespace hv::ui {
namespace {

const std::string kIcon = "\xEE\x80\x80";

std::string Describe(std::span<const PromptBinding> bindings) {
  std::string out;
  for (const PromptBinding& b : bindings) {
    if (!out.empty()) out += ", ";
    out += fmt::format("{}/{}/{}", b.button, b.action, b.action2);
  }
  return out;
}

// ---- The token table ----

TEST(PromptTokenTable, RowsAsListed) {
  struct Row {
    const char* name;
    const char* keyboard;
    const char* pad;
  };
  const std::vector<Row> rows = {
      {"accept", "0/11/11", "0/11/11"},
      {"back", "1/10/10", "1/10/10"},
      {"pause", "4/10/10", "4/10/10"},
      {"columns", "8/14/14", "7/16/16, 8/14/14"},
      {"updown", "5/4/5", "5/4/5"},
      {"leftright", "6/6/7", "6/6/7"},
      {"dpad", "5/4/5, 6/6/7", "5/4/5, 6/6/7"},
      {"photo", "2/20/20", "2/20/20"},
      {"hide", "3/21/21", "3/21/21"},
      {"walk", "0/0/0, 0/2/2, 0/1/1, 0/3/3", ""},
      {"look", "0/8/8", ""},
      {"rise", "0/22/22", ""},
      {"sink", "0/23/23", ""},
      {"fast", "0/24/24", ""},
      {"seek", "0/25/25, 0/26/26", "7/25/25, 8/26/26"},
      {"restart", "0/27/27", "2/27/27"},
      {"loop", "0/28/28", "3/28/28"},
      {"tabprev", "0/29/29", "7/29/29"},
      {"tabnext", "0/30/30", "8/30/30"},
      {"donate", "0/31/31", "9/31/31"},
      {"update", "0/32/32", "3/32/32"},
      {"support", "0/31/31", "10/31/31"},
      {"swap", "0/38/38", "3/38/38"},
      {"melee", "8/39/39", "8/39/39"},
      {"flare", "7/40/40", "7/40/40"},
      {"fire", "13/35/35", "13/35/35"},
      {"aim", "12/8/8", "12/8/8"},
      {"reload", "2/36/36", "2/36/36"},
      {"sprint", "10/37/37", "10/37/37"},
      {"use", "0/41/41", "0/41/41"},
      {"picks", "0/42/42, 0/43/43, 0/44/44", "6/6/7, 5/4/5"},
      {"task", "9/45/45", "9/45/45"},
      {"survival", "0/34/34", "13/34/34"},
      {"armorytab", "0/14/14", "12/14/14, 13/14/14"},
      {"armoryall", "0/39/39", "3/39/39"},
      {"armoryorbit", "11/35/35", "11/35/35"},
  };
  const std::span<const PromptToken> tokens = PromptTokens();
  ASSERT_EQ(tokens.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(tokens[i].name, rows[i].name);
    EXPECT_EQ(Describe(tokens[i].Bindings(true)), rows[i].keyboard);
    EXPECT_EQ(Describe(tokens[i].Bindings(false)), rows[i].pad);
    EXPECT_EQ(FindPromptToken(rows[i].name), &tokens[i]);
  }
  EXPECT_EQ(FindPromptToken("Accept"), nullptr) << "names are case-sensitive";
  EXPECT_EQ(FindPromptToken("kb"), nullptr) << "section tags are not tokens";
  EXPECT_EQ(FindPromptToken(""), nullptr);
}

TEST(PromptTokenTable, EveryNameTheProgramsTextsUseIsATokenOrATag) {
  // A name in braces that is no token shows as text: a misspelt token in a
  // text table would reach the screen braces and all. "{1}"-style
  // placeholders, and the three named ones of the photo and microphone
  // texts, are filled before drawing.
  const std::vector<std::string_view> placeholders = {"input", "value", "file"};
  const auto check = [&](const text::Table& table, int language) {
    for (std::size_t r = 0; r < table.count; ++r) {
      const std::string_view t = table.rows[r].text;
      for (std::size_t open = t.find('{'); open != std::string_view::npos; open = t.find('{', open + 1)) {
        const std::size_t close = t.find('}', open);
        if (close == std::string_view::npos) break;
        const std::string_view name = t.substr(open + 1, close - open - 1);
        if (name.empty() || std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            std::find(placeholders.begin(), placeholders.end(), name) != placeholders.end()) {
          continue;
        }
        EXPECT_TRUE(FindPromptToken(name) != nullptr || name == "kb" || name == "pad" || name == "/kb" ||
                    name == "/pad")
            << "language " << language << ", " << table.rows[r].key << ": {" << name << "}";
      }
    }
  };
  check(text::kEnglish, 0);
  for (int language = 1; language < 14; ++language) check(text::kTranslations[language], language);
}

// ---- Expansion ----

TEST(ExpandPromptTokens, Cases) {
  struct Case {
    std::string text;
    bool keyboard;
    std::string shown;
    std::string bindings;
  };
  const std::string braces(1000, '{');
  const std::vector<Case> cases = {
      {"{accept} Go", true, kIcon + " Go", "0/11/11"},
      {"{accept} Go", false, kIcon + " Go", "0/11/11"},
      {"{walk}", true, kIcon + kIcon + kIcon + kIcon, "0/0/0, 0/2/2, 0/1/1, 0/3/3"},
      {"{walk}", false, "", ""},
      {"{kb}Click{/kb}{pad}Press{/pad}", true, "Click", ""},
      {"{kb}Click{/kb}{pad}Press{/pad}", false, "Press", ""},
      {"a {kb}b{/pad} c", false, "a  c", ""},  // either closing tag ends a section
      {"{nosuch}", true, "{nosuch}", ""},
      {"{Accept}", true, "{Accept}", ""},
      {"{}", true, "{}", ""},
      {"open { brace", true, "open { brace", ""},
      {"{accept", true, "{accept", ""},
      {"{pad}{accept}{/pad}x", true, "x", ""},
      {"{kb}{walk}{/kb}{pad}{accept}{/pad}", false, kIcon, "0/11/11"},
      {"{dpad}", false, kIcon + kIcon, "5/4/5, 6/6/7"},
      // A token inside braces of an unknown name: the outer name is text.
      {"{acc{accept}ept}", true, "{acc" + kIcon + "ept}", "0/11/11"},
      {"{{{{back}}}}", true, "{{{" + kIcon + "}}}", "1/10/10"},
      // A section without its end runs to the end of the text.
      {"see {kb}the keys", true, "see the keys", ""},
      {"see {kb}the keys", false, "see ", ""},
      {braces, true, braces, ""},
      {braces + "}", false, braces + "}", ""},
      {"", true, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40) + (c.keyboard ? " (keyboard)" : " (pad)"));
    const PromptText out = ExpandPromptTokens(c.text, c.keyboard);
    EXPECT_EQ(out.text, c.shown);
    EXPECT_EQ(Describe(out.bindings), c.bindings);
  }
}

TEST(ExpandPromptTokens, LongRunsOfBracesStayLinear) {
  // A quadratic scan would take minutes here; each case checks its result.
  const std::string open(200000, '{');
  EXPECT_EQ(ExpandPromptTokens(open + "}", true).text, open + "}");
  EXPECT_FALSE(HasPromptMarkup(open + "}"));
  std::string mixed;
  for (int i = 0; i < 20000; ++i) mixed += "{x{accept";
  mixed += "}";
  const PromptText out = ExpandPromptTokens(mixed, true);
  ASSERT_EQ(out.bindings.size(), 1u);
  EXPECT_TRUE(HasPromptMarkup(mixed));
}

TEST(HasPromptMarkup, TokensAndTagsInBraces) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"{accept}", true},       {"Press {back} now", true}, {"{kb}", true},       {"{pad}", true},
      {"{/kb}", true},          {"{/pad}", true},           {"{nosuch}", false},  {"{Accept}", false},
      {"{accept", false},       {"accept}", false},         {"", false},          {"no braces", false},
      {"}{accept}", true},      {"{x{accept}", true},       {"{x} {y} {walk}", true}, {"{x} {y", false},
      {"{ accept}", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(HasPromptMarkup(text), expected) << text;
}

// ---- Icon advances and drawing ----

// Glyphs by (keyboard, button); textures by name.
class FakeGlyphs : public PromptGlyphSource {
 public:
  game::PromptGlyph PromptGlyphFor(PromptBinding binding, const PromptFamily& style) override {
    ++lookups;
    const auto it = glyphs.find({style.family == PromptFamily::kKeyboardMouse, binding.button});
    return it != glyphs.end() ? it->second : game::PromptGlyph{};
  }
  std::uint32_t PromptImage(std::string_view texture) override {
    const auto it = images.find(std::string(texture));
    return it != images.end() ? it->second : 0;
  }

  std::map<std::pair<bool, std::uint8_t>, game::PromptGlyph> glyphs;
  std::map<std::string, std::uint32_t> images;
  int lookups = 0;
};

game::PromptGlyph Glyph(std::string texture, float width, float height, float aspect = 1.0f,
                        std::string glow = "") {
  game::PromptGlyph g;
  g.texture = std::move(texture);
  g.glowTexture = std::move(glow);
  g.uv = {0.25f, 0.0f, 0.5f, 0.5f};
  g.width = width;
  g.height = height;
  g.aspect = aspect;
  return g;
}

constexpr PromptFamily kKeyboard{PromptFamily::kKeyboardMouse, {}};
constexpr PromptFamily kXbox{PromptFamily::kXbox, {'A', 'B', 'X', 'Y'}};

TEST(PromptIconWidths, SizeTimesWidthOverHeightPlusHalfASize) {
  FakeGlyphs glyphs;
  glyphs.glyphs[{true, 0}] = Glyph("key", 0.9f, 0.4f, 1.5f);
  glyphs.glyphs[{false, 0}] = Glyph("pad", 0.4f, 0.4f);
  glyphs.glyphs[{false, 4}] = Glyph("start", 0.72f, 0.5f);
  glyphs.glyphs[{false, 7}] = Glyph("flat", 0.2f, 0.01f);  // height taken as 0.05
  PromptText text;
  text.bindings = {{0, 11, 11}, {4, 10, 10}, {7, 16, 16}, {9, 1, 1}};
  const std::vector<float> pad = PromptIconWidths(glyphs, text, kXbox, 20.0f);
  ASSERT_EQ(pad.size(), 4u);
  EXPECT_FLOAT_EQ(pad[0], 20.0f + 10.0f);
  EXPECT_FLOAT_EQ(pad[1], 20.0f * 0.72f / 0.5f + 10.0f);
  EXPECT_FLOAT_EQ(pad[2], 20.0f * 0.2f / 0.05f + 10.0f);
  EXPECT_FLOAT_EQ(pad[3], 20.0f * 0.4f / 0.4f + 10.0f) << "the default glyph's measures";
  const std::vector<float> keys = PromptIconWidths(glyphs, text, kKeyboard, 20.0f);
  EXPECT_FLOAT_EQ(keys[0], 20.0f * 0.9f / 0.4f + 10.0f) << "another glyph, the same rule";
}

// A 5 x 7 face with advance 6 for the letters and a space, em 10, padding
// 1, in a 64 x 64 atlas.
BitmapFont TestFont() {
  BitmapFont font;
  font.em = 10;
  font.padding = 1;
  for (std::uint32_t code : std::string(" .,?!ACGHPacdeghiklnoprstuwvy")) {
    BitmapGlyph g;
    g.code = code;
    g.width = code == ' ' ? 0 : 5;
    g.height = code == ' ' ? 0 : 7;
    g.advance = 6;
    g.bearingY = 1;
    font.glyphs.push_back(g);
  }
  std::sort(font.glyphs.begin(), font.glyphs.end(),
            [](const BitmapGlyph& a, const BitmapGlyph& b) { return a.code < b.code; });
  font.atlasWidth = font.atlasHeight = 64;
  font.atlasTexture = 3;
  font.ready = true;
  return font;
}

UiCanvas Canvas(float scale, glm::vec2 offset) {
  UiCanvas canvas;
  canvas.size = glm::vec2(1280.0f, 720.0f) * scale + 2.0f * offset;
  canvas.offset = offset;
  canvas.scale = scale;
  return canvas;
}

// The pixel rectangle of a draw's vertices: min x, min y, max x, max y.
glm::vec4 Bounds(const UiDrawList& list, const UiDrawCommand& command) {
  glm::vec4 r(1e9f, 1e9f, -1e9f, -1e9f);
  for (std::uint32_t i = 0; i < command.vertexCount; ++i) {
    const glm::vec2 p = list.Vertices()[command.firstVertex + i].position;
    r = {std::min(r.x, p.x), std::min(r.y, p.y), std::max(r.z, p.x), std::max(r.w, p.y)};
  }
  return r;
}

class DrawTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list.BeginFrame({2560, 1440});
    glyphs.glyphs[{true, 0}] = Glyph("key", 0.8f, 0.4f, 1.5f, "key:glow");
    glyphs.glyphs[{false, 0}] = Glyph("pad", 0.4f, 0.4f, 1.0f, "pad:glow");
    glyphs.images = {{"key", 11}, {"key:glow", 12}, {"pad", 21 | (1u << 31)}, {"pad:glow", 22}};
  }

  const UiDrawCommand& Command(std::size_t i) const { return list.Commands()[i]; }
  const UiDrawState& State(std::size_t i) const { return list.States()[Command(i).drawIndex]; }
  glm::vec4 Colour(std::size_t i) const { return list.Vertices()[Command(i).firstVertex].colour; }

  BitmapFont font = TestFont();
  UiDrawList list;
  FakeGlyphs glyphs;
  const UiCanvas canvas = Canvas(2.0f, {0.0f, 0.0f});
};

TEST_F(DrawTextTest, TextThenGlowThenFaceOverTheIconsPlace) {
  const glm::vec4 colour(1.0f, 0.9f, 0.8f, 0.5f);
  const std::string text = "Press {accept} to go";
  DrawText(list, canvas, glyphs, &font, text, kXbox, 20.0f, {100, 100}, {1100, 300}, 0, 0, colour, false, 0.0f);
  ASSERT_EQ(list.Commands().size(), 3u);
  EXPECT_EQ(State(0).images[0], font.atlasTexture);
  EXPECT_EQ(State(0).effect, static_cast<float>(kUiEffectText));
  EXPECT_EQ(Command(0).additive, 0);
  EXPECT_EQ(Colour(0), colour);

  // The glow: additive at 0.4 of the text's opacity; then the face.
  EXPECT_EQ(State(1).images[0], 22u);
  EXPECT_EQ(Command(1).additive, 1);
  EXPECT_EQ(State(1).effect, static_cast<float>(kUiEffectImage));
  EXPECT_FLOAT_EQ(Colour(1).a, 0.2f);
  EXPECT_EQ(State(2).images[0], 21u | (1u << 31)) << "the image word keeps its flag bits";
  EXPECT_EQ(Command(2).additive, 0);
  EXPECT_EQ(Colour(2), glm::vec4(1.0f, 1.0f, 1.0f, 0.5f));
  EXPECT_EQ(list.Vertices()[Command(2).firstVertex].texcoord, glm::vec2(0.25f, 0.0f));
  EXPECT_EQ(Bounds(list, Command(1)), Bounds(list, Command(2)));

  // The icon's place, from the layout of the expanded text.
  TextStyle style;
  style.font = &font;
  style.sizeX = style.sizeY = 20.0f;
  style.iconWidth = 20.0f + 10.0f;
  style.iconWidths = {style.iconWidth};
  TextLayout layout = LayoutText(ExpandPromptTokens(text, false).text, style, 1000.0f);
  layout.Align({100, 100}, {1100, 300}, 0, 0, 0, true);
  const PlacedGlyph* icon = nullptr;
  for (const PlacedGlyph& g : layout.lines[0].glyphs) {
    if (g.icon == 0) icon = &g;
  }
  ASSERT_NE(icon, nullptr);
  EXPECT_FLOAT_EQ(icon->w, 30.0f);
  // The cell: one em (20) / height 0.4 = 50 high and wide, centred on the
  // place and on the middle of a capital H: (3.5 + 1 + 1) / 10 em below
  // the line's top.
  const float cx = icon->x + icon->w / 2.0f;
  const float cy = icon->y + 5.5f / 10.0f * 20.0f;
  const glm::vec4 quad = Bounds(list, Command(2));
  EXPECT_NEAR(quad.x, 2.0f * (cx - 25.0f), 1e-3f);
  EXPECT_NEAR(quad.z, 2.0f * (cx + 25.0f), 1e-3f);
  EXPECT_NEAR(quad.y, 2.0f * (cy - 25.0f), 1e-3f);
  EXPECT_NEAR(quad.w, 2.0f * (cy + 25.0f), 1e-3f);

  // The same text on keyboard and mouse: another glyph (wider, the key's
  // aspect), the same rule.
  list.BeginFrame({2560, 1440});
  DrawText(list, canvas, glyphs, &font, text, kKeyboard, 20.0f, {100, 100}, {1100, 300}, 0, 0, colour, false, 0.0f);
  ASSERT_EQ(list.Commands().size(), 3u);
  EXPECT_EQ(State(2).images[0], 11u);
  const glm::vec4 key = Bounds(list, Command(2));
  EXPECT_NEAR(key.z - key.x, 2.0f * 50.0f * 1.5f, 1e-3f);
  EXPECT_NEAR(key.w - key.y, 2.0f * 50.0f, 1e-3f);
}

TEST_F(DrawTextTest, CanvasOffsetAndScaleMapTheIcon) {
  const UiCanvas placed = Canvas(0.5f, {40.0f, 10.0f});
  DrawText(list, placed, glyphs, &font, "{accept}", kXbox, 20.0f, {0, 0}, {1280, 720}, 0, 0, glm::vec4(1.0f), false,
           0.0f);
  ASSERT_EQ(list.Commands().size(), 2u) << "no glyphs: only the icon's glow and face";
  const glm::vec4 quad = Bounds(list, Command(1));
  // The place is 30 wide at x 0: centre 15; the cell 50 high centred 11 below the top.
  EXPECT_NEAR(quad.x, 40.0f + 0.5f * (15.0f - 25.0f), 1e-3f);
  EXPECT_NEAR(quad.y, 10.0f + 0.5f * (11.0f - 25.0f), 1e-3f);
}

TEST_F(DrawTextTest, NothingForAnEmptyExpansionOrWithoutAFont) {
  DrawText(list, canvas, glyphs, &font, "{walk}", kXbox, 20.0f, {0, 0}, {1280, 720}, 0, 0, glm::vec4(1.0f), false,
           0.0f);
  DrawText(list, canvas, glyphs, &font, "", kKeyboard, 20.0f, {0, 0}, {1280, 720}, 0, 0, glm::vec4(1.0f), true, 0.0f);
  DrawText(list, canvas, glyphs, nullptr, "Go {accept}", kXbox, 20.0f, {0, 0}, {1280, 720}, 0, 0, glm::vec4(1.0f),
           false, 0.0f);
  EXPECT_TRUE(list.Commands().empty());
  EXPECT_EQ(glyphs.lookups, 0);
}

TEST_F(DrawTextTest, AGlyphWithoutATextureLeavesItsGap) {
  glyphs.glyphs[{false, 1}] = Glyph("", 0.4f, 0.4f);             // painting failed: no texture
  glyphs.glyphs[{false, 2}] = Glyph("missing", 0.4f, 0.4f);      // a texture that did not load
  glyphs.glyphs[{false, 3}] = Glyph("pad", 0.4f, 0.4f, 1.0f);    // no glow
  DrawText(list, canvas, glyphs, &font, "a{back}b{photo}c{hide}d", kXbox, 20.0f, {0, 0}, {1280, 720}, 0, 0,
           glm::vec4(1.0f), false, 0.0f);
  ASSERT_EQ(list.Commands().size(), 2u) << "the glyphs, and the face of the one drawable icon";
  EXPECT_EQ(State(1).images[0], 21u | (1u << 31));
  // The letters keep the icons' advances: a, b, c and d each a letter's
  // advance (8 font pixels, 16 canvas units) and an icon's 30 apart.
  const glm::vec4 glyphsBox = Bounds(list, Command(0));
  const float pitch = 16.0f + 30.0f;
  EXPECT_NEAR(glyphsBox.z - glyphsBox.x, 2.0f * (3.0f * pitch + 10.0f), 1e-3f);
}

TEST_F(DrawTextTest, FitShrinksTheTextAndItsIconsTogether) {
  const std::string text = "Press {accept} to leave the house and the hallway for good?";
  const glm::vec2 boxMin{200, 200};
  const glm::vec2 boxMax{400, 260};
  DrawText(list, canvas, glyphs, &font, text, kXbox, 40.0f, boxMin, boxMax, 0, 0, glm::vec4(1.0f), true, 0.0f);
  ASSERT_EQ(list.Commands().size(), 3u);
  // Every glyph quad is 5 font pixels wide: its width gives the fitted size.
  const UiDrawCommand& glyphDraw = Command(0);
  const UiVertex* v = &list.Vertices()[glyphDraw.firstVertex];
  const float fittedSize = (v[1].position.x - v[0].position.x) / 2.0f / 0.5f;
  ASSERT_LT(fittedSize, 40.0f);
  const float steps = std::log(fittedSize / 40.0f) / std::log(0.95f);
  EXPECT_NEAR(steps, std::round(steps), 1e-3f) << "a whole number of 5 % steps";
  // The icon's cell: the fitted em / 0.4.
  const glm::vec4 quad = Bounds(list, Command(2));
  EXPECT_NEAR(quad.w - quad.y, 2.0f * fittedSize / 0.4f, 1e-2f);
  // Everything placed lies in the box.
  const glm::vec4 all = Bounds(list, glyphDraw);
  EXPECT_GE(all.x, 2.0f * boxMin.x - 1e-3f);
  EXPECT_LE(all.z, 2.0f * boxMax.x + 1e-3f);
  EXPECT_LE(all.w, 2.0f * boxMax.y + 1e-3f);
}

TEST_F(DrawTextTest, AlignmentsPlaceTheText) {
  // Right alignment (2) puts the end at the box's right edge.
  DrawText(list, canvas, glyphs, &font, "Go {accept}", kXbox, 20.0f, {100, 100}, {1100, 300}, 2, 2, glm::vec4(1.0f),
           false, 0.0f);
  ASSERT_EQ(list.Commands().size(), 3u);
  const glm::vec4 quad = Bounds(list, Command(2));
  // The icon's place ends at 1100; its cell (50 wide) is centred on it: 1085.
  EXPECT_NEAR((quad.x + quad.z) / 4.0f, 1100.0f - 15.0f, 1e-3f);
  // Bottom: the line (24 high: 12 font pixels of em 10) ends at 300.
  EXPECT_NEAR((quad.y + quad.w) / 4.0f, 300.0f - 24.0f + 5.5f / 10.0f * 20.0f, 1e-3f);
}

TEST(DrawTextRightToLeft, AskedForLeftItEndsRightAligned) {
  RegisterFontFiles();
  const std::string arabic = "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7";  // مرحبا
  BitmapFont font;
  std::string error;
  ASSERT_TRUE(font.LoadUnicode("Noto Naskh Arabic", arabic, true, &error)) << error;
  std::vector<AtlasImage> levels;
  ASSERT_TRUE(font.BuildAtlas(levels, 1, true));
  font.atlasTexture = 4;
  ASSERT_GT(font.atlasWidth, 0u);
  FakeGlyphs glyphs;
  UiDrawList list;
  list.BeginFrame({1280, 720});
  const UiCanvas canvas = Canvas(1.0f, {0.0f, 0.0f});
  DrawText(list, canvas, glyphs, &font, arabic, kKeyboard, 30.0f, {100, 100}, {1100, 300}, 0, 0, glm::vec4(1.0f),
           false, 0.0f);
  ASSERT_EQ(list.Commands().size(), 1u);
  const glm::vec4 box = Bounds(list, list.Commands()[0]);
  EXPECT_GT(box.x, 900.0f) << "right-aligned, not at the left edge";
  EXPECT_NEAR(box.z, 1100.0f, 12.0f);
}

}  // namespace
}  // namespace hv::ui
