// The radio's offer cards from snapshot fixtures: where the cards lie (where
// the offer pointer looks for them), their fades once a card is taken, the
// device glyphs, the level numerals, the handwritten or plain names and the
// notes, and the aim marks and banners they keep off the screen.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "game/survival/survival_boons.h"
#include "game/ui/survival_hud_draw.h"
#include "survival_hud_fixture.h"

namespace hv::game {
namespace {

using test_survival_hud::Bounds;
using test_survival_hud::SurvivalHudTest;
using test_survival_hud::VertexOf;

std::string L(std::string_view key, std::int64_t n = 0) { return LocalizeCount(0, key, n); }

constexpr glm::vec4 kCardColour{0.03f, 0.03f, 0.03f, 0.8f};

class SurvivalOfferCards : public SurvivalHudTest {
 protected:
  // An offer of n cards, fully faded in, none taken.
  void Offer(int n) {
    SurvivalHud& hud = ui.survivalHud;
    hud.offerShown = n;
    hud.offerTime = 1.0f;
    hud.offerTaken = -1;
    hud.offerBoons = {0, 1, 2};
    hud.offerRanks = {1, 1, 1};
  }
  struct Card {
    std::size_t draw;
    glm::vec4 bounds;
    float alpha;
  };
  // The cards' backgrounds, left to right.
  std::vector<Card> Cards() const {
    std::vector<Card> out;
    for (std::size_t i = 0; i < list.Commands().size(); ++i) {
      const glm::vec4 b = Bounds(list, i);
      const glm::vec4 c = VertexOf(list, i, 0).colour;
      if (list.Commands()[i].vertexCount == 6 && glm::vec3(c) == glm::vec3(kCardColour) &&
          std::abs(b.z - b.x - 300.0f) < 1e-3f) {
        out.push_back({i, b, c.a});
      }
    }
    return out;
  }
};

TEST_F(SurvivalOfferCards, TheCardsLieWhereThePointerLooksForThem) {
  struct Case {
    int n;
    std::vector<float> lefts;
  };
  for (const Case& c : {Case{1, {490.0f}}, Case{2, {327.0f, 653.0f}}, Case{3, {164.0f, 490.0f, 816.0f}}}) {
    SCOPED_TRACE(c.n);
    Offer(c.n);
    Draw();
    const std::vector<Card> cards = Cards();
    ASSERT_EQ(cards.size(), c.lefts.size());
    for (std::size_t k = 0; k < cards.size(); ++k) {
      EXPECT_EQ(cards[k].bounds, glm::vec4(c.lefts[k], 290.0f, c.lefts[k] + 300.0f, 486.0f)) << k;
      EXPECT_FLOAT_EQ(cards[k].alpha, 0.8f);
    }
  }
  // The shade over the whole window and the title above the cards.
  Draw(2560, 1080);
  const HudTextRecord* title = Text(L("pc_survival_offer_title"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->point, glm::vec2(640.0f, 234.0f));
  ASSERT_GE(title->draw, 1u);
  EXPECT_EQ(Bounds(list, title->draw - 1), glm::vec4(0.0f, 0.0f, 2560.0f, 1080.0f));
  EXPECT_EQ(VertexOf(list, title->draw - 1, 0).colour, glm::vec4(0.0f, 0.0f, 0.0f, 0.5f));
  // Fading in they rise 12 units; no cards, no offer.
  ui.survivalHud.offerTime = 0.15f;
  Draw();
  ASSERT_FALSE(Cards().empty());
  EXPECT_FLOAT_EQ(Cards()[0].bounds.y, 290.0f + 12.0f * 0.5f);
  EXPECT_FLOAT_EQ(Cards()[0].alpha, 0.8f * 0.5f);
  ui.survivalHud.offerShown = 0;
  Draw();
  EXPECT_TRUE(Cards().empty());
  EXPECT_EQ(Text(L("pc_survival_offer_title")), nullptr);
}

// Once a card is taken its siblings are gone after 0.3 s and it fades
// between 0.7 s and 1.2 s; the shade and title go within 0.5 s.
TEST_F(SurvivalOfferCards, ATakenCardLingersAndItsSiblingsGo) {
  const auto s = [](float x) {
    x = std::clamp(x, 0.0f, 1.0f);
    return x * x * (3.0f - 2.0f * x);
  };
  struct Case {
    float time;
    std::vector<float> alphas;  // of the drawn cards' backgrounds, left to right
  };
  const float sibling = 0.8f * (1.0f - s(0.5f));
  for (const Case& c : {Case{0.0f, {0.8f, 0.8f, 0.8f}}, Case{0.15f, {sibling, 0.8f, sibling}},
                        Case{0.3f, {0.8f}}, Case{0.7f, {0.8f}}, Case{0.95f, {0.8f * (1.0f - s(0.5f))}},
                        Case{1.2f, {}}}) {
    SCOPED_TRACE(c.time);
    Offer(3);
    ui.survivalHud.offerTaken = 1;
    ui.survivalHud.takenTime = c.time;
    Draw();
    const std::vector<Card> cards = Cards();
    ASSERT_EQ(cards.size(), c.alphas.size());
    for (std::size_t k = 0; k < cards.size(); ++k) EXPECT_NEAR(cards[k].alpha, c.alphas[k], 1e-5f) << k;
    if (c.alphas.size() == 1) {
      EXPECT_FLOAT_EQ(cards[0].bounds.x, 490.0f);
    }
    const float p = 1.0f - s(2.0f * c.time);
    const HudTextRecord* title = Text(L("pc_survival_offer_title"));
    if (p > 0.0f) {
      ASSERT_NE(title, nullptr);
      EXPECT_NEAR(title->colour.a, 0.95f * p, 1e-5f);
    } else {
      EXPECT_EQ(title, nullptr);
    }
  }
  // The taken card's wash and border in its warm colour.
  Offer(3);
  ui.survivalHud.offerTaken = 1;
  ui.survivalHud.takenTime = 0.4f;
  Draw();
  const std::vector<Card> cards = Cards();
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(VertexOf(list, cards[0].draw + 1, 0).colour, glm::vec4(1.0f, 0.8f, 0.45f, 0.14f));
  EXPECT_EQ(VertexOf(list, cards[0].draw + 2, 0).colour, glm::vec4(1.0f, 0.82f, 0.45f, 0.95f));
}

// The card under the pointer gets a wash and a bright border while none is
// taken; the others a dim one.
TEST_F(SurvivalOfferCards, TheCardUnderThePointer) {
  Offer(3);
  ui.offerHovered = 2;
  Draw();
  const std::vector<Card> cards = Cards();
  ASSERT_EQ(cards.size(), 3u);
  // Card 0: its border follows at once; card 2: a wash first.
  EXPECT_EQ(VertexOf(list, cards[0].draw + 1, 0).colour, glm::vec4(1.0f, 1.0f, 1.0f, 0.5f));
  EXPECT_EQ(VertexOf(list, cards[2].draw + 1, 0).colour, glm::vec4(1.0f, 1.0f, 1.0f, 0.09f));
  EXPECT_EQ(VertexOf(list, cards[2].draw + 2, 0).colour, glm::vec4(1.0f, 1.0f, 1.0f, 0.95f));
  // Four border bands 1.5 thick on the card's edges.
  for (std::size_t e = 0; e < 4; ++e) {
    const glm::vec4 b = Bounds(list, cards[0].draw + 1 + e);
    const float thin = std::min(b.z - b.x, b.w - b.y);
    EXPECT_NEAR(thin, 1.5f, 1e-3f) << e;
  }
  const glm::vec4 top = Bounds(list, cards[0].draw + 1);
  EXPECT_NEAR(top.y, 290.0f - 0.75f, 1e-3f);
}

TEST_F(SurvivalOfferCards, TheDeviceGlyphsArrowsOnAPadDigitsOnTheKeyboard) {
  Offer(3);
  Draw();
  for (int k = 0; k < 3; ++k) {
    const HudTextRecord* digit = Text(std::to_string(k + 1));
    ASSERT_NE(digit, nullptr) << k;
    const float sx = 164.0f + 326.0f * static_cast<float>(k) + 150.0f;
    EXPECT_FLOAT_EQ(digit->point.x, sx);
    EXPECT_NEAR(digit->point.y, 290.0f + 28.0f - 0.44f * digit->height, 1e-4f);
    EXPECT_EQ(digit->colour, glm::vec4(0.02f, 0.02f, 0.02f, 1.0f));
    // The key cap right before it.
    EXPECT_EQ(Bounds(list, digit->draw - 1), glm::vec4(sx - 17.0f, 301.0f, sx + 17.0f, 335.0f));
  }
  // A pad: triangles pointing left, up and right, no digits.
  ui.promptStyle.family = PromptFamily::kPlayStation;
  Draw();
  EXPECT_EQ(Text("1"), nullptr);
  const std::vector<Card> cards = Cards();
  ASSERT_EQ(cards.size(), 3u);
  const glm::vec4 expected[3] = {
      {314.0f - 14.0f, 318.0f - 12.0f, 314.0f + 10.0f, 318.0f + 12.0f},
      {640.0f - 12.0f, 318.0f - 14.0f, 640.0f + 12.0f, 318.0f + 10.0f},
      {966.0f - 10.0f, 318.0f - 12.0f, 966.0f + 14.0f, 318.0f + 12.0f},
  };
  for (std::size_t k = 0; k < 3; ++k) {
    // Background, four border bands, then the arrow.
    const std::size_t arrow = cards[k].draw + 5;
    const glm::vec4 b = Bounds(list, arrow);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(b[i], expected[k][i], 1e-3f) << k << " " << i;
    EXPECT_EQ(VertexOf(list, arrow, 0).colour, glm::vec4(1.0f, 1.0f, 1.0f, 0.92f));
  }
  // The right arrow's tip is its first corner.
  EXPECT_EQ(VertexOf(list, cards[2].draw + 5, 0).position, glm::vec2(980.0f, 318.0f));
}

TEST_F(SurvivalOfferCards, LevelNumeralsOnlyForBoonsWithLevels) {
  struct Case {
    const char* name;
    std::uint8_t boon, level;
    std::string numeral;  // empty: none
  };
  // Boon 0 goes to level 3; boon 13 has one level only.
  ASSERT_EQ(survival_boons::BoonById(0).highestLevel, 3);
  ASSERT_EQ(survival_boons::BoonById(13).highestLevel, 1);
  const Case cases[] = {
      {"level 1", 0, 1, ""},        {"level 2", 0, 2, "II"}, {"level 3", 0, 3, "III"},
      {"level 4", 0, 4, "IV"},      {"level 0", 0, 0, ""},   {"level 5", 0, 5, ""},
      {"a one-level boon", 13, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Offer(1);
    ui.survivalHud.offerBoons[0] = c.boon;
    ui.survivalHud.offerRanks[0] = c.level;
    Draw();
    const HudTextRecord* numeral = nullptr;
    for (const HudTextRecord& t : texts) {
      if (t.scale == 0.55f) numeral = &t;
    }
    if (c.numeral.empty()) {
      EXPECT_EQ(numeral, nullptr);
      continue;
    }
    ASSERT_NE(numeral, nullptr);
    EXPECT_EQ(numeral->text, c.numeral);
    EXPECT_EQ(numeral->point, glm::vec2(670.0f, 306.0f));
    EXPECT_EQ(numeral->alignment, 0);
    EXPECT_EQ(numeral->colour, glm::vec4(1.0f, 0.82f, 0.5f, 0.85f));
  }
}

TEST(SurvivalOfferName, TheHandwrittenNamesWidth) {
  // Three-byte characters count 1.0, others 0.55, at 40 pixels each; the
  // estimate is put 276 units wide, at most 560.
  std::string kana;
  for (int i = 0; i < 20; ++i) kana += "\xE3\x81\x82";
  EXPECT_FLOAT_EQ(OfferNameQuadWidth(kana), 282624.0f / 800.0f);
  EXPECT_FLOAT_EQ(OfferNameQuadWidth(std::string(40, 'a')), 282624.0f / (40.0f * 0.55f * 40.0f));
  EXPECT_FLOAT_EQ(OfferNameQuadWidth(""), 560.0f);
  EXPECT_FLOAT_EQ(OfferNameQuadWidth("Short"), 560.0f);
}

// The name in handwriting when the hand font writes it, else in the HUD
// font; the note under it in the card.
TEST_F(SurvivalOfferCards, TheNameHandwrittenOrPlainAndTheNote) {
  const std::string name = L(survival_boons::BoonById(0).key);
  const std::string note = L(std::string(survival_boons::BoonById(0).key) + "_note");
  // No handwriting font: no texture, the HUD font.
  ui.handFontSource = [](int, std::string_view) -> const ui::BitmapFont* { return nullptr; };
  Offer(1);
  Draw();
  const HudTextRecord* plain = Text(name);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->point, glm::vec2(640.0f, 348.0f));
  EXPECT_EQ(plain->scale, 0.7f);
  EXPECT_EQ(plain->colour, glm::vec4(1.0f, 0.97f, 0.93f, 1.0f));
  const HudTextRecord* noteText = Text(note);
  ASSERT_NE(noteText, nullptr);
  EXPECT_FLOAT_EQ(noteText->point.y, 340.0f + plain->height + 14.0f);
  EXPECT_EQ(noteText->colour, glm::vec4(0.9f, 0.9f, 0.88f, 0.92f));

  // Handwritten: a 1024 x 128 texture drawn at the estimated width.
  ui.handFontSource = [this](int, std::string_view) { return ui.assets->Font(1, 0); };
  Draw();
  EXPECT_EQ(Text(name), nullptr);
  const float wq = OfferNameQuadWidth(name);
  const float hq = wq * 128.0f / 1024.0f;
  bool quad = false;
  for (std::size_t i = 0; i < list.Commands().size(); ++i) {
    const glm::vec4 b = Bounds(list, i);
    if (std::abs(b.x - (640.0f - wq / 2.0f)) < 1e-3f && std::abs(b.y - 340.0f) < 1e-3f &&
        std::abs(b.w - (340.0f + hq)) < 1e-3f) {
      quad = true;
      EXPECT_NE(test_survival_hud::ImageOf(list, i), 0u);
      EXPECT_EQ(VertexOf(list, i, 0).colour, glm::vec4(1.0f, 0.97f, 0.93f, 1.0f));
    }
  }
  EXPECT_TRUE(quad);
  noteText = Text(note);
  ASSERT_NE(noteText, nullptr);
  EXPECT_FLOAT_EQ(noteText->point.y, 340.0f + 0.78f * hq);
}

}  // namespace
}  // namespace hv::game
