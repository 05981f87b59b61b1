// The Museum pages as the draw list records them: preview fitting and
// drawing modes, cards, the hall grid, the shelf and its arrows, the
// focused exhibit, the music player, transcripts, the side preview and the
// full-screen view. The canvas is 1280 x 720 pixels at scale 1 unless a test
// says otherwise, so pixels are canvas units.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "formats/text/ffnt.h"
#include "game/ui/archive_previews.h"
#include "ui/canvas/ui_canvas.h"
#include "ui/draw/ui_draw_list.h"
#include "ui/pc_menu/pc_menu.h"

namespace hv::game {
namespace {

using Row = PcSettingsSource::Row;
// The value differs from the picture handles 3, 5 and 8 used below, so TextsIn can tell a text
// draw from a mask picture, which has the same effect, by its image alone.
constexpr std::uint32_t kFontAtlas = 77;

// All glyphs are 6 x 10 with an advance of 6 at em 10, so text widths can be worked out by hand: n
// characters at size s take n * 6 * s / 10 units. Codes 32 to 126 are covered.
ui::BitmapFont AsciiFont() {
  ui::BitmapFont font;
  font.em = 10;
  for (std::uint32_t c = 32; c < 127; ++c) {
    ui::BitmapGlyph g;
    g.code = c;
    g.width = 6;
    g.height = 10;
    g.advance = 6;
    // Atlas cells are 8 x 12, 32 to a row, which leaves a gap of 2 round the 6 x 10 glyph. 'A'
    // (65) sits at column 1, row 2, so at (8, 24); the last row ends at 46, inside the height of
    // 64.
    g.atlasX = static_cast<std::uint16_t>((c % 32) * 8);
    g.atlasY = static_cast<std::uint16_t>((c / 32) * 12);
    font.glyphs.push_back(g);
  }
  font.atlasWidth = 256;
  font.atlasHeight = 64;
  font.atlasTexture = kFontAtlas;
  font.ready = true;
  return font;
}

// Stands in for the program's resources. A path missing from the maps gives handle 0, the answer
// for a picture that is not ready, and a test can add the path later to make it ready. Files() is
// null, so no model or texture header can be read here and sizes must come from the row or from a
// default.
class Resources : public PreviewResources {
 public:
  Vfs* Files() override { return nullptr; }
  std::uint32_t Texture(std::string_view path) override {
    const auto it = textures.find(std::string(path));
    return it != textures.end() ? it->second : 0;
  }
  std::uint32_t Preview(std::string_view path) override {
    const auto it = previews.find(std::string(path));
    return it != previews.end() ? it->second : 0;
  }
  const ui::BitmapFont* Font(int) override { return withFont ? &font : nullptr; }
  ui::PromptGlyphSource* Glyphs() override { return nullptr; }
  const PromptFamily* GlyphStyle() override { return nullptr; }

  ui::BitmapFont font = AsciiFont();
  bool withFont = true;
  std::map<std::string, std::uint32_t> textures;
  std::map<std::string, std::uint32_t> previews;
};

// One draw command reduced to what the tests compare. The bounds start inverted so that the first
// vertex sets both corners; a command without vertices keeps lo above hi.
struct Draw {
  std::uint32_t effect = 0;
  std::uint32_t image = 0;
  glm::vec2 lo{1e9f}, hi{-1e9f};
  glm::vec4 colour{0.0f};
  std::uint32_t vertices = 0;
};

// Reads the list back in drawing order, which is why tests may take d[0] as the background and
// look for later draws after it. Shapes batched into one command come out as one Draw whose box is
// the union of them all.
std::vector<Draw> Draws(const ui::UiDrawList& list) {
  std::vector<Draw> out;
  for (const ui::UiDrawCommand& c : list.Commands()) {
    const ui::UiDrawState& s = list.States()[c.drawIndex];
    Draw d;
    d.effect = static_cast<std::uint32_t>(s.effect);
    d.image = s.images[0];
    d.vertices = c.vertexCount;
    for (std::uint32_t i = 0; i < c.vertexCount; ++i) {
      const ui::UiVertex& v = list.Vertices()[c.firstVertex + i];
      d.lo = glm::min(d.lo, v.position);
      d.hi = glm::max(d.hi, v.position);
      // Just the first vertex's colour is kept, so a colour check says nothing about the other
      // vertices of the same draw.
      if (i == 0) d.colour = v.colour;
    }
    out.push_back(d);
  }
  return out;
}

// The tolerance holds for each axis separately, and a NaN coordinate compares as not near.
bool Near(glm::vec2 a, glm::vec2 b, float e = 0.01f) { return std::abs(a.x - b.x) <= e && std::abs(a.y - b.y) <= e; }

// The fills covering exactly this rectangle.
std::vector<Draw> FillsAt(const std::vector<Draw>& draws, glm::vec2 lo, glm::vec2 hi) {
  std::vector<Draw> out;
  for (const Draw& d : draws) {
    // Both corners must match, so a rectangle batched with others is not found here: its Draw has
    // the larger joint box.
    if (d.effect == ui::kUiEffectFill && Near(d.lo, lo) && Near(d.hi, hi)) out.push_back(d);
  }
  return out;
}

// Text draws (font atlas) whose glyphs lie inside the box.
std::vector<Draw> TextsIn(const std::vector<Draw>& draws, glm::vec2 lo, glm::vec2 hi) {
  std::vector<Draw> out;
  for (const Draw& d : draws) {
    // The whole draw has to lie inside the box, with half a pixel to spare on each side. A count
    // of 1 therefore proves that the text is there and also that it does not run over its box.
    if (d.effect == ui::kUiEffectText && d.image == kFontAtlas && d.lo.x >= lo.x - 0.5f && d.lo.y >= lo.y - 0.5f &&
        d.hi.x <= hi.x + 0.5f && d.hi.y <= hi.y + 0.5f) {
      out.push_back(d);
    }
  }
  return out;
}

// The pixel size grows with the scale, so the canvas stays 1280 x 720 units: scale 1.5 gives 1920
// x 1080 pixels.
ui::UiCanvas Canvas(float scale = 1.0f) {
  ui::UiCanvas c;
  c.scale = scale;
  c.size = glm::vec2(1280.0f, 720.0f) * scale;
  return c;
}

// Each case gets a fresh list with its frame already begun and an empty preview cache, so no draw
// or cached model carries over from the case before.
struct Fixture {
  Fixture() { list.BeginFrame({1280, 720}); }
  ui::UiDrawList list;
  Resources r;
  ArchivePreviews previews;
};

TEST(ArchivePages, FitInBoxCentres) {
  glm::vec2 size, origin;
  // The scales are 160 / 4 = 40 and 90 / 3 = 30. The smaller one wins, giving 120 x 90, and the 40
  // units left over are split into 20 on each side.
  FitInBox({4, 3}, {0, 0}, {160, 90}, size, origin);
  EXPECT_TRUE(Near(size, {120, 90}));
  EXPECT_TRUE(Near(origin, {20, 0}));
  // Here the width limits: 160 / 10 = 16 against 90 / 2 = 45, so the size is 160 x 32 and the top
  // margin (90 - 32) / 2 = 29.
  FitInBox({10, 2}, {0, 0}, {160, 90}, size, origin);
  EXPECT_TRUE(Near(size, {160, 32}));
  EXPECT_TRUE(Near(origin, {0, 29}));
  FitInBox({0, 3}, {10, 10}, {20, 20}, size, origin);  // no size: scale 1
  EXPECT_TRUE(Near(size, {0, 3}));
}

// The row's mask flag selects the text effect with the colour 10, 10, 10, whatever the brightness.
// For an ordinary picture the brightness counts only when the row also names a second preview
// file; without one it is drawn in plain white.
TEST(ArchivePages, DrawPreviewModes) {
  const struct {
    const char* name;
    bool mask;
    std::string second;
    float brightness;
    std::uint32_t effect;
    glm::vec4 colour;
  } cases[] = {
      {"plain picture", false, "", 0.4f, ui::kUiEffectImage, {1, 1, 1, 1}},
      {"with a second preview file", false, "/p/second.png", 0.4f, ui::kUiEffectImage, {0.4f, 0.4f, 0.4f, 1}},
      {"mask", false, "", 0.4f, ui::kUiEffectText, {10, 10, 10, 1}},
      {"mask with a second file", true, "/p/second.png", 0.4f, ui::kUiEffectText, {10, 10, 10, 1}},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.r.textures["/t/pic"] = 5;
    Row row;
    row.texture = "/t/pic";
    row.aspect = 4.0f / 3.0f;
    // The case called "mask" has false in its table column and gets the flag from its name, so
    // renaming that case would turn it into an ordinary picture.
    row.alphaText = c.mask || std::string(c.name) == "mask";
    row.exhibitPicture = c.second;
    // The assertion has to hold before d[0] is read below, since a refused preview adds no
    // command.
    ASSERT_TRUE(f.previews.DrawPreview(f.list, f.r, row, {0, 0}, {160, 90}, c.brightness)) << c.name;
    const std::vector<Draw> d = Draws(f.list);
    ASSERT_EQ(d.size(), 1u) << c.name;
    EXPECT_EQ(d[0].effect, c.effect) << c.name;
    EXPECT_EQ(d[0].image, 5u) << c.name;
    EXPECT_EQ(d[0].colour, c.colour) << c.name;
    // A 4:3 picture in a 16:9 box fills the height, centred.
    EXPECT_TRUE(Near(d[0].lo, {20, 0})) << c.name;
    EXPECT_TRUE(Near(d[0].hi, {140, 90})) << c.name;
  }
}

// The place of a picture is known before its handle is: PreviewRect answers from the default 16:9
// shape, while DrawPreview returns false and adds nothing until the handle is there. A caller can
// thus lay out the page without waiting.
TEST(ArchivePages, APreviewPictureStillDecodingDrawsNothing) {
  Fixture f;
  Row row;
  row.picture = "/p/cut.png";
  glm::vec2 a, b;
  // 16 x 9 fits the 32 x 9 box at scale min(2, 1) = 1, which leaves 8 units on either side.
  EXPECT_TRUE(f.previews.PreviewRect(f.r, row, {0, 0}, {32, 9}, a, b));
  EXPECT_TRUE(Near(a, {8, 0}) && Near(b, {24, 9}));
  EXPECT_FALSE(f.previews.DrawPreview(f.list, f.r, row, {0, 0}, {32, 9}, 1.0f));
  EXPECT_TRUE(f.list.Commands().empty());
  // Once the handle exists the same call succeeds, which shows that the earlier miss was not
  // remembered.
  f.r.previews["/p/cut.png"] = 8;
  EXPECT_TRUE(f.previews.DrawPreview(f.list, f.r, row, {0, 0}, {32, 9}, 1.0f));
  // The frame was not begun again, so the count covers the calls before this one too: the refused
  // draw left nothing behind.
  ASSERT_EQ(Draws(f.list).size(), 1u);
  EXPECT_EQ(Draws(f.list)[0].image, 8u);
  // Nothing to show at all.
  EXPECT_FALSE(f.previews.DrawPreview(f.list, f.r, Row{}, {0, 0}, {32, 9}, 1.0f));
  EXPECT_FALSE(f.previews.PreviewRect(f.r, Row{}, {0, 0}, {32, 9}, a, b));
}

// Seconds are cut off, not rounded (59.99 gives 0:59), and minutes run on past the hour: 3700 = 61
// * 60 + 40. Negative times and NaN read as zero. The huge value is capped, since 16666666666666 *
// 60 + 40 is 1e15 seconds; converting 1e30 straight to an integer would be undefined.
TEST(FormatMinutesSeconds, Table) {
  const struct {
    float s;
    const char* text;
  } cases[] = {{187.0f, "3:07"}, {0.0f, "0:00"}, {3700.0f, "61:40"}, {-5.0f, "0:00"}, {59.99f, "0:59"},
               {1e30f, "16666666666666:40"}, {std::numeric_limits<float>::quiet_NaN(), "0:00"}};
  for (const auto& c : cases) EXPECT_EQ(FormatMinutesSeconds(c.s), c.text) << c.s;
}

// Three properties of a card: its border in whole pixels, what a dim card leaves out, and how the
// frame shrinks to the picture. Draw order matters throughout: d[0] is the background and d[1] the
// top bar of the border.
TEST(ArchivePages, CardBorderLabelAndDimCards) {
  // The border is 1 unit, or 2 when focused, times the scale and brought to a whole pixel. At 0.4
  // it still has 1 pixel and does not vanish; at 1.5 it has 2 unfocused and 3 focused.
  const struct {
    float scale;
    bool focused;
    float border;
  } widths[] = {{1.0f, false, 1.0f}, {1.0f, true, 2.0f}, {0.4f, false, 1.0f}, {1.5f, true, 3.0f}, {1.5f, false, 2.0f}};
  for (const auto& w : widths) {
    Fixture f;
    DrawExhibitCard(f.previews, f.list, Canvas(w.scale), f.r, Row{}, "", {100, 100}, {200, 150}, 4.0f, w.focused, false,
                    0);
    const std::vector<Draw> d = Draws(f.list);
    ASSERT_GE(d.size(), 2u);
    // The top bar of the border.
    EXPECT_NEAR(d[1].hi.y - d[1].lo.y, w.border, 1e-4f) << w.scale;
    EXPECT_NEAR(d[1].colour.a, w.focused ? 0.95f : 0.38f, 1e-6f);
  }
  // A locked "???" shows its label on the dim card; any other label none.
  for (const std::string label : {"???", "Locked thing"}) {
    Fixture f;
    Row row;
    row.locked = true;
    row.texture = "/t/pic";
    f.r.textures["/t/pic"] = 5;
    // Dimming comes from the flag after the focus flag. The picture's handle is registered on
    // purpose, so its absence from the draws is due to the dimming and not to a missing texture.
    DrawExhibitCard(f.previews, f.list, Canvas(), f.r, row, label, {100, 100}, {300, 200}, 4.0f, false, true, 0);
    const std::vector<Draw> d = Draws(f.list);
    const auto texts = TextsIn(d, {0, 0}, {1280, 720});
    EXPECT_EQ(texts.size(), label == "???" ? 1u : 0u) << label;
    if (!texts.empty()) {
      EXPECT_NEAR(texts[0].colour.a, 0.3f, 1e-6f);
    }
    for (const Draw& x : d) EXPECT_NE(x.image, 5u) << "no picture on a dim card";
    // The border fades as well: 0.16 here against 0.38 for an ordinary unfocused card.
    EXPECT_NEAR(d[1].colour.a, 0.16f, 1e-6f);
  }
  // A card hugs its picture: a 2:1 picture in an inner box of 192 x 92.
  Fixture f;
  Row row;
  row.texture = "/t/pic";
  row.aspect = 2.0f;
  f.r.textures["/t/pic"] = 5;
  // The corners are 200 x 100 apart, and the padding of 4 on each side leaves the inner box of 192
  // x 92. At 2:1 the height limits, so the picture is 184 wide and starts at 104 + 4 = 108.
  DrawExhibitCard(f.previews, f.list, Canvas(), f.r, row, "x", {100, 100}, {300, 200}, 4.0f, true, false, 0);
  const std::vector<Draw> d = Draws(f.list);
  // The background: the picture (184 x 92 at 108, 104) grown by 4.
  EXPECT_TRUE(Near(d[0].lo, {104, 100}));
  EXPECT_TRUE(Near(d[0].hi, {296, 200}));
  EXPECT_NEAR(d[0].colour.a, 0.9f, 1e-6f);
  const auto picture = std::find_if(d.begin(), d.end(), [](const Draw& x) { return x.image == 5u; });
  ASSERT_NE(picture, d.end());
  EXPECT_TRUE(Near(picture->lo, {108, 104}) && Near(picture->hi, {292, 196}));
  // Focused: no veil after the picture.
  EXPECT_EQ(picture + 1, d.end());
}

// A menu source with fixed content. The mode picks the layout, 1 for the hall grid and 2 for the
// shelf, and the rows map supplies the exhibit's details by item id. An id without an entry gives
// an empty Row. Choices and activations are ignored because these tests only draw.
class MuseumSource : public PcSettingsSource {
 public:
  void BuildSettingsUi(std::vector<Page>& out) override { out = pages; }
  void ApplyChoice(std::int32_t, std::int32_t) override {}
  void ActivateRow(std::int32_t) override {}
  std::int32_t ArchiveMode() override { return mode; }
  Row RowPreview(std::int32_t id) override {
    const auto it = rows.find(id);
    return it != rows.end() ? it->second : Row{};
  }

  std::int32_t mode = 1;
  std::vector<Page> pages;
  std::map<std::int32_t, Row> rows;
};

// A page of `cards` card items and `texts` text rows.
MuseumSource Hall(int cards, int texts) {
  MuseumSource s;
  PcSettingsSource::Page page;
  for (int i = 0; i < cards + texts; ++i) {
    PcSettingsSource::Item item(i, "Hall " + std::to_string(i), {}, 0, "");
    // isAction is what separates cards from text rows. Cards come first, so ids 0 to cards - 1 are
    // cards and the id `cards` is the first text row.
    item.isAction = i < cards;
    // Item 1 alone has a choice text, which the grid shows as the count line under that card.
    if (i == 1) item.choices = {"3/7"};
    page.items.push_back(item);
  }
  s.pages.push_back(page);
  return s;
}

// Eight cards give 4 columns of 280 with gaps of 26: 1198 units in all, so the left edge is at 41.
// Nine give 5 columns of 216 with gaps of 20: 1160 units, left edge 60, while the second row of 4
// is 924 wide and starts at 178. In both layouts a row starts 62 units below the bottom of the
// cards above it, the room for label and count.
TEST(ArchivePages, HallGridColumnsAndRows) {
  const struct {
    int cards;
    float width, height;
    std::vector<glm::vec2> corners;  // card tops-left
  } cases[] = {
      {8, 280, 140, {{(1280 - 4 * 280 - 3 * 26) / 2.0f, 158}, {(1280 - 4 * 280 - 3 * 26) / 2.0f, 158 + 202}}},
      // 9 cards: 5 columns, the second row of 4 centred.
      {9, 216, 120, {{(1280 - 5 * 216 - 4 * 20) / 2.0f, 158}, {(1280 - 4 * 216 - 3 * 20) / 2.0f, 158 + 182}}},
  };
  for (const auto& c : cases) {
    MuseumSource source = Hall(c.cards, 2);
    PcMenu menu;
    menu.Attach(&source);
    // With the focus on a text row every card is unfocused, so all of them must show the unfocused
    // alpha checked below.
    menu.SetFocus(c.cards);  // the first text row
    Fixture f;
    f.previews.DrawMuseumList(f.list, Canvas(), f.r, menu, 0);
    const std::vector<Draw> d = Draws(f.list);
    const int columns = c.cards >= 9 ? 5 : 4;
    for (std::size_t k = 0; k < c.corners.size(); ++k) {
      const glm::vec2 lo = c.corners[k];
      const auto bg = FillsAt(d, lo, lo + glm::vec2(c.width, c.height));
      ASSERT_FALSE(bg.empty()) << c.cards << " row " << k;
      EXPECT_NEAR(bg[0].colour.a, 0.55f, 1e-6f);
    }
    // Card 1's label and its count line at 0.55 of the label's alpha.
    const glm::vec2 card1 = c.corners[0] + glm::vec2(c.cards >= 9 ? 236.0f : 306.0f, 0.0f);
    const float bottom = card1.y + c.height;
    // The label has the band from 4 to 26 units below the card and the count the band from 26 to
    // 42. Text that strayed from one into the other would fail both counts.
    const auto label = TextsIn(d, {card1.x + 2, bottom + 4}, {card1.x + c.width - 2, bottom + 26});
    const auto count = TextsIn(d, {card1.x + 4, bottom + 26}, {card1.x + c.width - 4, bottom + 42});
    ASSERT_EQ(label.size(), 1u);
    ASSERT_EQ(count.size(), 1u);
    EXPECT_NEAR(label[0].colour.a, 0.55f, 1e-6f);
    EXPECT_NEAR(count[0].colour.a, 0.55f * 0.55f, 1e-6f);
    // Text rows centred on 564 + 22 (i - c): the focused one at alpha 1.
    for (int t = 0; t < 2; ++t) {
      const float centre = 564.0f + 22.0f * static_cast<float>(t);
      const auto row = TextsIn(d, {340, centre - 11}, {940, centre + 11});
      ASSERT_EQ(row.size(), 1u) << t;
      // Glyph boxes may be off the exact centre by a fraction of a line, hence the whole pixel of
      // tolerance.
      EXPECT_NEAR((row[0].lo.y + row[0].hi.y) * 0.5f, centre, 1.0f);
      EXPECT_NEAR(row[0].colour.a, t == 0 ? 1.0f : 0.7f, 1e-6f);
    }
    (void)columns;
  }
}

// A page in shelf mode where every item is a card. Item ids equal their positions, so
// source.rows[0] describes the first exhibit.
MuseumSource Shelf(int items) {
  MuseumSource s;
  s.mode = 2;
  PcSettingsSource::Page page;
  for (int i = 0; i < items; ++i) {
    PcSettingsSource::Item item(i, "Exhibit " + std::to_string(i), {}, 0, "");
    item.isAction = true;
    page.items.push_back(item);
  }
  s.pages.push_back(page);
  return s;
}

TEST(ArchivePages, ShelfCardsArrowsAndTheFocusedCard) {
  // The first and the last card are the two ends of the shelf, so each arrow is seen once with a
  // card to go to and once without.
  for (const int focus : {0, 2}) {
    MuseumSource source = Shelf(3);
    PcMenu menu;
    menu.Attach(&source);
    menu.SetFocus(focus);
    Fixture f;
    f.previews.DrawMuseumList(f.list, Canvas(), f.r, menu, 0);
    const std::vector<Draw> d = Draws(f.list);
    // Three cards of 128 with two gaps of 12 take 408 units, so the shelf starts at 640 - 204 =
    // 436 and the cards are 140 apart.
    const float left = 640.0f - (3 * 128.0f + 2 * 12.0f) / 2.0f;
    for (int j = 0; j < 3; ++j) {
      const float x = left + 140.0f * static_cast<float>(j);
      // The focused card grows by 3 units on every side and its neighbours keep their places.
      const float g = j == focus ? 3.0f : 0.0f;
      EXPECT_FALSE(FillsAt(d, {x - g, 503 - g}, {x + 128 + g, 575 + g}).empty()) << focus << " card " << j;
    }
    // The place where a fourth card would stand must stay empty.
    EXPECT_TRUE(FillsAt(d, {left + 140.0f * 3, 503}, {left + 140.0f * 3 + 128, 575}).empty());
    // The arrows stand 16 to 60 units outside the shelf. The last card ends at left + 408, which
    // makes the right arrow's box left + 424 to left + 468.
    const auto back = TextsIn(d, {left - 60, 503}, {left - 16, 575});
    const auto next = TextsIn(d, {left + 280 + 144, 503}, {left + 280 + 188, 575});
    ASSERT_EQ(back.size(), 1u);
    ASSERT_EQ(next.size(), 1u);
    // An arrow with nowhere to go is dimmed to 0.22 but still drawn, so the shelf does not change
    // shape at its ends.
    EXPECT_NEAR(back[0].colour.a, focus == 0 ? 0.22f : 0.95f, 1e-6f);
    EXPECT_NEAR(next[0].colour.a, focus == 2 ? 0.22f : 0.95f, 1e-6f);
  }
}

// Which panel shows the focused exhibit. A locked exhibit gets the large card even if it is music
// or has lines; otherwise music gets the player, no lines the large card, up to 8 lines one joined
// text, and 9 or more a list of separate lines.
TEST(ArchivePages, TheFocusedExhibit) {
  enum Shown { kPlayer, kLargeCard, kJoined, kList };
  const struct {
    const char* name;
    bool music, locked;
    int lines, current;
    Shown shown;
  } cases[] = {
      {"music", true, false, 0, -1, kPlayer},
      {"locked music", true, true, 0, -1, kLargeCard},
      {"dim transcript", false, true, 3, -1, kLargeCard},
      {"no lines", false, false, 0, -1, kLargeCard},
      {"8 lines", false, false, 8, -1, kJoined},
      {"9 lines", false, false, 9, -1, kList},
      {"current line", false, false, 20, 15, kList},
  };
  for (const auto& c : cases) {
    MuseumSource source = Shelf(1);
    Row row;
    row.isMusic = c.music;
    row.locked = c.locked;
    for (int i = 0; i < c.lines; ++i) row.lines.push_back("line " + std::to_string(i));
    row.currentLine = c.current;
    // Shelf(1) has a single item with id 0, so the row has to be stored under that key before the
    // menu is drawn.
    source.rows[0] = row;
    PcMenu menu;
    menu.Attach(&source);
    Fixture f;
    f.previews.DrawMuseumList(f.list, Canvas(), f.r, menu, 0);
    const std::vector<Draw> d = Draws(f.list);
    // The panels are told apart by width: 680 for the player, 498 for the large card and 860 for a
    // transcript. Comparing against a boolean also fails a case where a second panel is drawn with
    // the right one.
    EXPECT_EQ(!FillsAt(d, {300, 156}, {980, 436}).empty(), c.shown == kPlayer) << c.name;
    EXPECT_EQ(!FillsAt(d, {391, 156}, {889, 436}).empty(), c.shown == kLargeCard) << c.name;
    EXPECT_EQ(!FillsAt(d, {210, 156}, {1070, 436}).empty(), c.shown == kJoined || c.shown == kList) << c.name;
    // The transcript panel less its padding. The box is 422 - 174 = 248 high, the height given to
    // FirstTranscriptLine below.
    const auto texts = TextsIn(d, {232, 174}, {1048, 422});
    if (c.shown == kJoined) {
      EXPECT_EQ(texts.size(), 1u) << c.name;  // one fitted text
    } else if (c.shown == kList) {
      ASSERT_GE(texts.size(), 2u) << c.name;
      if (c.current < 0) {
        EXPECT_NEAR(texts[0].lo.y, 174.0f, 1.0f) << c.name;  // from the top
      } else {
        // The walk back keeps at most 0.6 of the box above the current line.
        const float pitch = texts[1].lo.y - texts[0].lo.y;
        const float h = pitch;
        // The expected start comes from the same function that the next test checks with plain
        // numbers; what is tested here is that the drawn list agrees with it.
        const int first = FirstTranscriptLine(std::vector<float>(20, h), 15, 248.0f);
        EXPECT_GT(first, 0);
        // The current line is recognised by its alpha, as the lines above it are dimmer. Its place
        // in the drawn list must be its own index less the first one shown.
        const auto bright = std::find_if(texts.begin(), texts.end(), [](const Draw& t) { return t.colour.a > 0.9f; });
        ASSERT_NE(bright, texts.end());
        EXPECT_EQ(bright - texts.begin(), 15 - first) << c.name;
        EXPECT_LE(bright->lo.y - 174.0f, 0.6f * 248.0f + 1.0f) << c.name;
      }
    }
    // The label under it.
    const auto label = TextsIn(d, {200, 446}, {1080, 472});
    ASSERT_EQ(label.size(), 1u) << c.name;
    EXPECT_NEAR(label[0].colour.a, c.locked ? 0.5f : 0.95f, 1e-6f) << c.name;
  }
}

TEST(ArchivePages, TranscriptWalkBack) {
  const std::vector<float> h = {30, 30, 30, 30, 30, 30, 30};
  // A 100-unit box: 0.6 of it is 60; from line 5, lines 5 and 4 make 60, line
  // 3 makes 90 > 60: the first shown is 4.
  EXPECT_EQ(FirstTranscriptLine(h, 5, 100.0f), 4);
  // A line taller than the limit alone: the current line itself.
  EXPECT_EQ(FirstTranscriptLine({200, 200}, 1, 100.0f), 1);
  EXPECT_EQ(FirstTranscriptLine(h, 1, 100.0f), 0);
  // -1 stands for no current line, and the transcript then starts at its top.
  EXPECT_EQ(FirstTranscriptLine(h, -1, 100.0f), 0);
  // An index past an empty list must not be used to read a height.
  EXPECT_EQ(FirstTranscriptLine({}, 3, 100.0f), 0);
}

TEST(ArchivePages, MusicPlayer) {
  const struct {
    float elapsed, duration;
    bool playing, repeat;
    float knob;  // the knob's centre x
    float fillEnd;
  } cases[] = {
      {61.0f, 185.9f, true, true, 360.0f + 560.0f * 61.0f / 185.9f, 360.0f + 560.0f * 61.0f / 185.9f},
      {61.0f, 0.0f, false, false, 360.0f, 360.0f},
      {500.0f, 185.9f, false, true, 920.0f, 920.0f},
  };
  for (const auto& c : cases) {
    Fixture f;
    Row row;
    row.isMusic = true;
    row.position = c.elapsed;
    row.length = c.duration;
    row.playing = c.playing;
    row.looping = c.repeat;
    f.previews.DrawMusicPlayer(f.list, Canvas(), f.r, row, 0);
    const std::vector<Draw> d = Draws(f.list);
    // The time text: "1:01 / 3:05" is 11 glyphs of 6 units at size 17 / 10.
    const auto time = TextsIn(d, {360, 288}, {920, 312});
    ASSERT_EQ(time.size(), 1u);
    // Without a known length the total is left out and the text is just "1:01", 4 glyphs.
    const float glyphs = c.duration > 0.0f ? 11.0f : 4.0f;
    // Each glyph is 10.2 wide at this size, so 11 glyphs take 112.2 units and 4 take 40.8.
    EXPECT_NEAR(time[0].hi.x - time[0].lo.x, (glyphs - 1.0f) * 6.0f * 1.7f + 6.0f * 1.7f, 2.0f);
    EXPECT_FALSE(FillsAt(d, {360, 334}, {920, 338}).empty());
    EXPECT_FALSE(FillsAt(d, {c.knob - 4, 329}, {c.knob + 4, 343}).empty()) << c.elapsed;
    // At length 0 this looks for a fill of zero width, which the player still records.
    EXPECT_FALSE(FillsAt(d, {360, 334}, {c.fillEnd, 338}).empty());
    // Button 2 and 6 outlines; button 6's icon alpha.
    EXPECT_NEAR(FillsAt(d, {546, 364}, {598, 365}).at(0).colour.a, 0.7f, 1e-6f);
    EXPECT_NEAR(FillsAt(d, {818, 364}, {870, 365}).at(0).colour.a, c.repeat ? 0.7f : 0.25f, 1e-6f);
    EXPECT_NEAR(FillsAt(d, {410, 364}, {462, 365}).at(0).colour.a, 0.25f, 1e-6f);
    int repeatIcons = 0, pauseBars = 0;
    for (const Draw& x : d) {
      // Only fills wholly between 370 and 400 count as icons, which leaves out the outlines, the
      // track and the panel behind them.
      if (x.effect != ui::kUiEffectFill || x.lo.y < 370 || x.hi.y > 400) continue;
      if (x.lo.x >= 818 && x.hi.x <= 870) {
        ++repeatIcons;
        EXPECT_NEAR(x.colour.a, c.repeat ? 0.92f : 0.35f, 1e-6f);
      }
      // A rectangle is two triangles, 6 vertices, so 12 vertices mark the two bars of the pause
      // icon.
      if (x.lo.x >= 546 && x.hi.x <= 598) pauseBars += x.vertices == 12 ? 1 : 0;
    }
    EXPECT_EQ(repeatIcons, 2);
    EXPECT_EQ(pauseBars, c.playing ? 1 : 0);  // two bars in one draw while playing
  }
}

// A preview without content adds nothing, but the full-screen view still draws its cover. A mask
// fills the whole screen over black; any other picture stands on dark grey and is kept clear of
// the caption above and the hint below.
TEST(ArchivePages, SidePreviewAndFullScreen) {
  {
    Fixture f;
    f.previews.DrawSidePreview(f.list, Canvas(), f.r, Row{}, {650, 170}, {1190, 474}, 0);
    f.previews.DrawFullScreen(f.list, Canvas(), f.r, Row{}, "", 0);
    // No content: nothing beside the full screen's cover.
    ASSERT_EQ(Draws(f.list).size(), 1u);
  }
  for (const bool mask : {true, false}) {
    Fixture f;
    f.r.textures["/t/pic"] = 5;
    Row row;
    row.texture = "/t/pic";
    row.aspect = 16.0f / 9.0f;
    row.alphaText = mask;
    row.title = "Caption";
    f.previews.DrawFullScreen(f.list, Canvas(), f.r, row, "Back", 0);
    const std::vector<Draw> d = Draws(f.list);
    ASSERT_GE(d.size(), 2u);
    EXPECT_TRUE(Near(d[0].lo, {0, 0}) && Near(d[0].hi, {1280, 720}));
    EXPECT_EQ(d[0].colour, mask ? glm::vec4(0, 0, 0, 1) : glm::vec4(0.08f, 0.08f, 0.08f, 1));
    EXPECT_EQ(d[1].image, 5u);
    if (mask) {
      EXPECT_TRUE(Near(d[1].lo, {0, 0}) && Near(d[1].hi, {1280, 720}));
    } else {
      const float h = 1200.0f * 9.0f / 16.0f;  // 675 > 590: fits the height
      (void)h;
      // The free area is 1200 x 590 starting at y = 60. The height limits a 16:9 picture, which
      // ends up about 1049 wide and centred on 640.
      EXPECT_NEAR(d[1].hi.y - d[1].lo.y, 590.0f, 0.01f);
      EXPECT_NEAR(d[1].lo.y, 60.0f, 0.01f);
      EXPECT_NEAR((d[1].lo.x + d[1].hi.x) * 0.5f, 640.0f, 0.01f);
    }
    EXPECT_EQ(TextsIn(d, {40, 18}, {1240, 50}).size(), 1u);
    // The caption and the hint appear in both modes, in bands above and below the picture area.
    ASSERT_EQ(TextsIn(d, {40, 670}, {1240, 704}).size(), 1u);
    EXPECT_NEAR(TextsIn(d, {40, 670}, {1240, 704})[0].colour.a, 0.6f, 1e-6f);
  }
  // The side preview's background and its inset picture.
  Fixture f;
  f.r.textures["/t/pic"] = 5;
  Row row;
  row.texture = "/t/pic";
  // The row has the same shape as the 540 x 304 box, so the picture touches its inset area on all
  // sides and the 3% margin, 16.2 across and 9.12 down, can be measured directly.
  row.aspect = 540.0f / 304.0f;
  f.previews.DrawSidePreview(f.list, Canvas(), f.r, row, {650, 170}, {1190, 474}, 0);
  const std::vector<Draw> d = Draws(f.list);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].colour, glm::vec4(0.16f, 0.16f, 0.16f, 0.9f));
  EXPECT_NEAR(d[1].lo.x, 650.0f + 0.03f * 540.0f, 0.05f);
  EXPECT_NEAR(d[1].hi.y, 474.0f - 0.03f * 304.0f, 0.05f);
}

TEST(ArchivePages, ModelPreviewFillsTheWidthAndSkipsIndicesOutsideThePositions) {
  // A model preview comes from the cache; build it through a model the
  // cache cannot read and fill its mesh by hand through the public cache.
  Fixture f;
  Row row;
  row.model = "/m/none.fmdl";
  // Files() is null, so loading fails and leaves an empty entry in the cache. Model returns a
  // reference to that entry, and DrawPreview finds it again by the same name, so what is filled in
  // here is what gets drawn.
  ModelPreview& preview = const_cast<ModelPreview&>(f.previews.Model(f.r, row.model));
  PreviewMesh mesh;
  mesh.image = 3;
  mesh.positions = {{0, 0}, {4, 0}, {4, 1}, {0, 1}};
  mesh.texcoords = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  // Three triangles; the second names index 9 with just 4 positions present. The first and third
  // together still make the whole quad.
  mesh.indices = {0, 1, 2, 0, 2, 9, 0, 2, 3};
  preview.meshes.push_back(mesh);
  // The preview is fitted by these bounds, so they have to be set along with the mesh: 160 / 4
  // gives a scale of 40, a height of 40 and a margin of 25 above and below.
  preview.boundsMin = {0, 0};
  preview.boundsMax = {4, 1};
  ASSERT_TRUE(f.previews.DrawPreview(f.list, f.r, row, {0, 0}, {160, 90}, 1.0f));
  const std::vector<Draw> d = Draws(f.list);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].vertices, 6u);  // the triangle naming index 9 is left out
  EXPECT_EQ(d[0].image, 3u);
  // Wider than tall: it fills the width, centred; model up is screen up.
  EXPECT_TRUE(Near(d[0].lo, {0, 25}) && Near(d[0].hi, {160, 65}));
  const ui::UiVertex& v0 = f.list.Vertices()[0];
  // The model's lowest left corner lands at the bottom of the fitted area. The flip touches the
  // position alone; the texture coordinate is passed on unchanged.
  EXPECT_TRUE(Near(v0.position, {0, 65}));
  EXPECT_EQ(v0.texcoord, glm::vec2(0, 1));
}

}  // namespace
}  // namespace hv::game
