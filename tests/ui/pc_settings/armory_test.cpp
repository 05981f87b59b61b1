// The armory over the fakes with the landed catalogue: the owned checks, the
// view record, the selection slots, buying and equipping skins, reload styles
// and flashlight colours, the writing of the progress, and the older row
// path. "Blued Steel" (skin 1) costs 300, "Damascus Steel" (26) 1500 with the
// gunslinger style; the torches cost 0, 800, 1500, 1000 and 1200.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "support/common/log_capture.h"
#include "ui/pc_settings/page_rig.h"

namespace hv::test {
namespace {

constexpr int kBluedSteel = 1;
constexpr int kDamascus = 26;  // gunslinger (style 2)

int Count(const std::vector<std::string>& list, const std::string& value) {
  return static_cast<int>(std::count(list.begin(), list.end(), value));
}

class Armory : public ::testing::Test, public PageRig {
 protected:
  Armory() { pc.currentPage = 23; }
  // The armory on weapon `weapon`, skins or reloads view, with `skin` or
  // reload choice `reload` selected.
  void OnSkin(int weapon, int skin) {
    pc.armory.weapon = weapon;
    pc.armory.tab = 0;
    pc.armory.skin = skin;
  }
  void OnReload(int weapon, int reload) {
    pc.armory.weapon = weapon;
    pc.armory.tab = 1;
    pc.armory.reload = reload;
  }
  bool Wrote() const { return Count(game.calls, "progress changed") > 0; }
};

// ---------------------------------------------------------------- owned checks

TEST_F(Armory, TheOwnedChecksReadStoredIdsAsWhatMayBeUsed) {
  const struct {
    const char* name;
    int skin;            // equipped on weapon 1, as stored
    std::uint64_t skins; // owned skins
    int reload;          // reload choice on weapon 1, as stored
    std::uint32_t reloads;
    int torch;
    std::uint32_t torches;
    int shownSkin, shownReload, shownTorch;
  } cases[] = {
      {"skin 70 with 63 owned", 70, 1ull << 63, 0, 1, 0, 1, 63, 0, 0},
      {"skin 70 without 63", 70, ~0ull >> 1, 0, 1, 0, 1, 0, 0, 0},
      {"skin -3", -3, ~0ull, 0, 1, 0, 1, 0, 0, 0},
      {"skin 5 owned", 5, 1ull << 5, 0, 1, 0, 1, 5, 0, 0},
      {"skin 5 not owned", 5, 1ull << 6, 0, 1, 0, 1, 0, 0, 0},
      {"reload 6 with style 3", 0, 1, 6, 1u | (1u << 3), 0, 1, 0, 4, 0},
      {"reload 6 without style 3", 0, 1, 6, 1u | (1u << 2), 0, 1, 0, 0, 0},
      {"reload 3 with style 2 bought", 0, 1, 3, 1u | (1u << 2), 0, 1, 0, 3, 0},
      {"reload 3 through a gunslinger skin", 0, 1ull << kDamascus, 3, 1, 0, 1, 0, 3, 0},
      {"reload 3 without style 2", 0, 1ull << kBluedSteel, 3, 1u | (1u << 1), 0, 1, 0, 0, 0},
      {"reload 1, the standard style", 0, 1, 1, 1, 0, 1, 0, 1, 0},
      {"reload -2", 0, 1, -2, ~0u, 0, 1, 0, 0, 0},
      {"torch 9 with 4 owned", 0, 1, 0, 1, 9, 1u | (1u << 4), 0, 0, 4},
      {"torch 9 without 4", 0, 1, 0, 1, 9, 0x0F, 0, 0, 0},
      {"torch 2 not owned", 0, 1, 0, 1, 2, 1u | (1u << 3), 0, 0, 0},
      {"torch -1", 0, 1, 0, 1, -1, ~0u, 0, 0, 0},
  };
  for (const auto& c : cases) {
    game.progress = {};
    game.progress.wskins[1] = c.skin;
    game.progress.skins = c.skins;
    game.progress.wreloads[1] = c.reload;
    game.progress.reloads = c.reloads;
    game.progress.torch = c.torch;
    game.progress.torches = c.torches;
    const auto view = pc.ArmoryState();
    EXPECT_EQ(view.equippedSkin, c.shownSkin) << c.name;
    EXPECT_EQ(view.equippedReload, c.shownReload) << c.name;
    EXPECT_EQ(view.equippedTorch, c.shownTorch) << c.name;
  }
}

// ---------------------------------------------------------------- the view record

TEST_F(Armory, TheViewRecordClampsTheSelectionAndListsTheFilteredSkins) {
  game.progress.credits = 777;
  game.progress.daysCleared = 4;
  game.progress.skins = (1ull << kDamascus) | (1ull << 40);  // bit 0 clear
  game.progress.torches = 1u << 2;
  game.progress.reloads = 1u << 1;
  app.settings.game.survival_best_wave = 33;
  const struct {
    int weapon, tab, filter, skin, reload, torch;
    int vWeapon;
    bool vReloadTab;
    int vFilter, vSkin, vReload, vTorch;
  } cases[] = {
      {9, 1, 12, 80, -2, 7, 6, false, 6, 63, 0, 4},
      {-3, 1, -1, -5, 9, -1, 1, true, 0, 0, 4, 0},
      {3, 0, 2, 12, 2, 2, 3, false, 2, 12, 2, 2},
  };
  for (const auto& c : cases) {
    pc.armory.weapon = c.weapon;
    pc.armory.tab = c.tab;
    pc.armory.filter = c.filter;
    pc.armory.skin = c.skin;
    pc.armory.reload = c.reload;
    pc.armory.torch = c.torch;
    const auto view = pc.ArmoryState();
    EXPECT_EQ(view.weapon, c.vWeapon);
    EXPECT_EQ(view.reloadTab, c.vReloadTab) << c.weapon;
    EXPECT_EQ(view.filter, c.vFilter);
    EXPECT_EQ(view.selectedSkin, c.vSkin);
    EXPECT_EQ(view.selectedReload, c.vReload);
    EXPECT_EQ(view.selectedTorch, c.vTorch);
  }
  pc.armory = {};
  auto view = pc.ArmoryState();
  EXPECT_EQ(view.credits, 777);
  EXPECT_EQ(view.bestWave, 33);
  EXPECT_EQ(view.daysCleared, 4);
  EXPECT_EQ(view.ownedSkins, (1ull << kDamascus) | (1ull << 40) | 1u);
  // Bit 0 always; 1 bought; 2 through the gunslinger skin, which is also
  // what skin 40 (tactical style) adds.
  EXPECT_EQ(view.ownedReloadStyles, 0b0111u);
  EXPECT_EQ(view.ownedTorches, (1u << 2) | 1u);
  EXPECT_FALSE(view.previewPlaying);
  EXPECT_EQ(view.skins.size(), 64u);
  // Filter 1..5: the skins of rarity filter - 1; 6: skin 0 and the owned ones.
  const struct {
    int filter;
    std::size_t count;
    int first, last;
  } filters[] = {{1, 12, 0, 11}, {2, 14, 12, 25}, {3, 14, 26, 39}, {4, 14, 40, 53}, {5, 10, 54, 63}, {6, 3, 0, 40}};
  for (const auto& f : filters) {
    pc.armory.filter = f.filter;
    view = pc.ArmoryState();
    ASSERT_EQ(view.skins.size(), f.count) << f.filter;
    EXPECT_EQ(view.skins.front(), f.first) << f.filter;
    EXPECT_EQ(view.skins.back(), f.last) << f.filter;
    EXPECT_TRUE(std::is_sorted(view.skins.begin(), view.skins.end()));
    EXPECT_EQ(pc.ArmoryFilteredSkins(), view.skins);
  }
}

TEST_F(Armory, TheStyleShownFollowsTheViewAndTheSelection) {
  game.progress.skins = 1ull << kDamascus;
  game.progress.wskins[2] = kDamascus;
  const struct {
    int tab, skin, reload, style;
  } cases[] = {
      {0, kBluedSteel, 4, 0},  // skins view: the selected skin's own
      {0, 55, 0, 3},
      {1, kBluedSteel, 4, 3},  // reload view: the choice's style
      {1, kBluedSteel, 2, 1},
      {1, kBluedSteel, 0, 2},  // choice 0: the equipped skin's own
  };
  for (const auto& c : cases) {
    pc.armory.weapon = 2;
    pc.armory.tab = c.tab;
    pc.armory.skin = c.skin;
    pc.armory.reload = c.reload;
    EXPECT_EQ(pc.ArmoryState().styleShown, c.style) << c.tab << " " << c.skin << " " << c.reload;
  }
}

// ---------------------------------------------------------------- the selection slots

TEST_F(Armory, SelectingAWeaponTakesItsEquippedChoicesInsideTheFilter) {
  game.progress.skins = (1ull << kBluedSteel) | (1ull << 13);
  game.progress.wskins = {0, kBluedSteel, 13, 0, 0, 0};
  game.progress.wreloads = {0, 3, 1, 0, 0, 0};  // style 2 not owned: reads as 0
  game.progress.torches = 1u | (1u << 4);
  game.progress.torch = 4;
  pc.armory.previewRemaining = 1.0f;
  pc.SelectArmoryWeapon(1);
  EXPECT_EQ(pc.armory.weapon, 1);
  EXPECT_EQ(pc.armory.skin, kBluedSteel);
  EXPECT_EQ(pc.armory.reload, 0);
  EXPECT_EQ(pc.armory.previewRemaining, 0.0f);
  // A tactical filter: weapon 1's factory skin is not listed, the first
  // tactical skin is; weapon 2's tactical skin stays.
  pc.SetArmoryFilter(2);
  EXPECT_EQ(pc.armory.skin, 12);
  pc.SelectArmoryWeapon(2);
  EXPECT_EQ(pc.armory.skin, 13);
  EXPECT_EQ(pc.armory.reload, 1);
  pc.SelectArmoryWeapon(1);
  EXPECT_EQ(pc.armory.skin, 12);
  // The flashlight tab, and the weapon clamped.
  pc.armory.previewRemaining = 1.0f;
  pc.SelectArmoryWeapon(9);
  EXPECT_EQ(pc.armory.weapon, 6);
  EXPECT_EQ(pc.armory.torch, 4);
  EXPECT_EQ(pc.armory.previewRemaining, 0.0f);
  pc.SelectArmoryWeapon(-4);
  EXPECT_EQ(pc.armory.weapon, 1);
  // The owned filter (40 clamped to 6) lists skins 0, 1 and 13: the
  // selected skin 12 is not among them, so the list's first is selected.
  pc.SetArmoryFilter(40);
  EXPECT_EQ(pc.armory.filter, 6);
  EXPECT_EQ(pc.armory.skin, 0);
}

TEST_F(Armory, ThePreviewLastsByTheReloadStyle) {
  game.progress.skins = 1ull << kDamascus;
  game.progress.wskins[1] = kDamascus;
  const struct {
    int reload;
    float seconds;
  } cases[] = {{4, 2.1f}, {3, 1.8f}, {2, 1.5f}, {1, 1.5f}, {0, 1.8f}};
  for (const auto& c : cases) {
    OnReload(1, 0);
    pc.armory.previewRemaining = pc.armory.previewLength = 0.0f;
    pc.SelectArmoryItem(c.reload);
    EXPECT_FLOAT_EQ(pc.armory.previewRemaining, c.seconds) << c.reload;
    EXPECT_FLOAT_EQ(pc.armory.previewLength, c.seconds) << c.reload;
    EXPECT_TRUE(pc.ArmoryState().previewPlaying);
  }
  // Switching to the reload view starts it for the weapon's own choice; back
  // to skins stops it; the preview button plays the selected skin's style.
  pc.armory.previewRemaining = 0.0f;
  pc.SelectArmoryTab(1);
  EXPECT_FLOAT_EQ(pc.armory.previewRemaining, 1.8f);
  pc.SelectArmoryTab(0);
  EXPECT_EQ(pc.armory.previewRemaining, 0.0f);
  pc.armory.skin = 60;
  pc.PreviewReload();
  EXPECT_FLOAT_EQ(pc.armory.previewRemaining, 2.1f);
  pc.armory.previewRemaining = 0.0f;
  pc.armory.weapon = 6;
  pc.PreviewReload();
  pc.SelectArmoryTab(1);
  EXPECT_EQ(pc.armory.previewRemaining, 0.0f) << "nothing on the flashlight tab";
  EXPECT_EQ(pc.armory.tab, 1);
}

TEST_F(Armory, SelectingAnItemClampsItByTheTab) {
  const struct {
    int weapon, tab, item;
    int skin, reload, torch;
  } cases[] = {
      {1, 0, 99, 63, 0, 0}, {1, 0, -5, 0, 0, 0}, {1, 1, 99, 0, 4, 0},
      {6, 0, 99, 0, 0, 4},  {6, 1, 3, 0, 0, 3},  {2, 0, 17, 17, 0, 0},
  };
  for (const auto& c : cases) {
    pc.armory = {};
    pc.armory.weapon = c.weapon;
    pc.armory.tab = c.tab;
    pc.SelectArmoryItem(c.item);
    EXPECT_EQ(pc.armory.skin, c.skin);
    EXPECT_EQ(pc.armory.reload, c.reload);
    EXPECT_EQ(pc.armory.torch, c.torch);
  }
}

TEST_F(Armory, TiltStopsAtItsLimitsWhileTurnAccumulates) {
  const float start = pc.armory.turn;
  for (int i = 0; i < 10; ++i) pc.RotateArmoryView(1.0f, 0.3f);
  EXPECT_FLOAT_EQ(pc.armory.turn, start + 10.0f);
  EXPECT_FLOAT_EQ(pc.armory.tilt, 0.85f);
  EXPECT_FLOAT_EQ(pc.armory.holdTime, 2.5f);
  pc.RotateArmoryView(-20.0f, -4.0f);
  EXPECT_FLOAT_EQ(pc.armory.turn, start - 10.0f);
  EXPECT_FLOAT_EQ(pc.armory.tilt, -0.85f);
}

// ---------------------------------------------------------------- buying and equipping

TEST_F(Armory, BuyingASkinNeedsItsPriceInCredits) {
  const struct {
    const char* name;
    int skin;
    int credits;
    int price;  // 0: the catalogue's
    std::vector<std::string> lines;
    int creditsAfter;
  } cases[] = {
      {"too few", kBluedSteel, 250, 0, {}, 250},
      {"enough",
       kBluedSteel,
       400,
       0,
       {"armory: bought 'Blued Steel' ($300, remaining $100)", "armory: equipped 'Blued Steel' on weapon 2"},
       100},
      {"exactly", kBluedSteel, 300, 0,
       {"armory: bought 'Blued Steel' ($300, remaining $0)", "armory: equipped 'Blued Steel' on weapon 2"}, 0},
      {"unpriced", 5, 10000, -1, {}, 10000},
  };
  for (const auto& c : cases) {
    PageRig rig;
    rig.game.progress.credits = c.credits;
    if (c.price < 0) rig.game.skinPrices[c.skin] = 0;
    rig.pc.armory.weapon = 2;
    rig.pc.armory.skin = c.skin;
    LogCapture log;
    rig.pc.BuyOrEquip(false);
    EXPECT_EQ(log.LinesStartingWith("armory: "), c.lines) << c.name;
    EXPECT_EQ(rig.game.progress.credits, c.creditsAfter) << c.name;
    const bool bought = !c.lines.empty();
    EXPECT_EQ((rig.game.progress.skins >> c.skin) & 1u, bought ? 1u : 0u) << c.name;
    EXPECT_EQ(rig.game.progress.wskins[2], bought ? c.skin : 0) << c.name;
    EXPECT_EQ(rig.app.saves, bought ? 1 : 0) << c.name;
    EXPECT_EQ(rig.game.progressChanged, bought) << c.name;
    if (!bought) {
      EXPECT_EQ(rig.game.calls, std::vector<std::string>{}) << c.name;
    }
  }
}

TEST_F(Armory, AGunslingerSkinBringsItsStyleAndAStyleIsBoughtOnce) {
  game.progress.credits = 1500 + 4000 + 100;
  OnSkin(1, kDamascus);
  pc.BuyOrEquip(false);
  EXPECT_EQ(game.progress.credits, 4100);
  EXPECT_NE(game.progress.reloads & (1u << 2), 0u);
  // The gunslinger reload now costs nothing.
  LogCapture log;
  OnReload(1, 3);
  pc.BuyOrEquip(false);
  EXPECT_EQ(game.progress.credits, 4100);
  EXPECT_EQ(game.progress.wreloads[1], 3);
  EXPECT_EQ(log.LinesStartingWith("armory: "),
            std::vector<std::string>{"armory: equipped reload choice 3 on weapon 1"});
  // Telekinetic costs 4000, once; then it is free on another weapon.
  OnReload(2, 4);
  pc.BuyOrEquip(false);
  EXPECT_EQ(game.progress.credits, 100);
  OnReload(3, 4);
  pc.BuyOrEquip(false);
  EXPECT_EQ(game.progress.credits, 100);
  EXPECT_EQ(game.progress.wreloads, (std::array<std::int32_t, 6>{0, 3, 4, 4, 0, 0}));
  EXPECT_EQ(log.LinesStartingWith("armory: bought reload style"),
            std::vector<std::string>{"armory: bought reload style 3 ($4000, remaining $100)"});
  EXPECT_FLOAT_EQ(pc.armory.previewRemaining, 2.1f) << "an equipped reload plays";
  // Tactical (900) with 100 credits: nothing, not even the equip.
  const int saves = app.saves;
  OnReload(4, 2);
  pc.BuyOrEquip(true);
  EXPECT_EQ(game.progress.wreloads[4], 0);
  EXPECT_EQ(app.saves, saves);
  // An owned choice on all five weapons.
  OnReload(4, 4);
  pc.BuyOrEquip(true);
  EXPECT_EQ(game.progress.wreloads, (std::array<std::int32_t, 6>{0, 4, 4, 4, 4, 4}));
  EXPECT_TRUE(log.Contains("armory: applied reload choice 4 to all 5 weapons"));
}

TEST_F(Armory, AllWeaponsTakesAnOwnedSkinOnlyAndTheFlashlightIgnoresIt) {
  game.progress.credits = 5000;
  OnSkin(3, kBluedSteel);
  pc.BuyOrEquip(true);  // not owned: all weapons buys nothing
  EXPECT_EQ(game.progress.credits, 5000);
  EXPECT_EQ(game.progress.wskins, (std::array<std::int32_t, 6>{}));
  EXPECT_EQ(app.saves, 0);
  game.progress.skins |= 1ull << kBluedSteel;
  LogCapture log;
  pc.BuyOrEquip(true);
  EXPECT_EQ(game.progress.wskins, (std::array<std::int32_t, 6>{0, 1, 1, 1, 1, 1}));
  EXPECT_EQ(log.LinesStartingWith("armory: "),
            std::vector<std::string>{"armory: applied 'Blued Steel' to all 5 weapons"});

  // The flashlight tab buys and equips the selected colour, whatever "all" says.
  pc.armory.weapon = 6;
  pc.armory.torch = 2;
  game.progress.credits = 1000;
  pc.BuyOrEquip(true);
  EXPECT_EQ(game.progress.torch, 0) << "1500 not covered";
  game.progress.credits = 2000;
  pc.BuyOrEquip(true);
  EXPECT_EQ(game.progress.torch, 2);
  EXPECT_EQ(game.progress.credits, 500);
  EXPECT_NE(game.progress.torches & (1u << 2), 0u);
  EXPECT_TRUE(log.Contains("armory: bought torch 2 ($1500, remaining $500)"));
  EXPECT_EQ(game.progress.wskins, (std::array<std::int32_t, 6>{0, 1, 1, 1, 1, 1}));
  // Owned colours and colour 0 equip for nothing.
  pc.armory.torch = 0;
  pc.BuyOrEquip(false);
  EXPECT_EQ(game.progress.torch, 0);
  EXPECT_EQ(game.progress.credits, 500);
}

TEST_F(Armory, EachPurchaseWritesTheProgressOnceAndDressesARunningNight) {
  game.progress.credits = 1000;
  OnSkin(4, kBluedSteel);
  pc.BuyOrEquip(false);
  EXPECT_EQ(game.calls, (std::vector<std::string>{"store progress", "progress changed", "ensure night"}));
  EXPECT_EQ(app.settings.game.survival_profile, game.SurvivalProfileLine());
  EXPECT_EQ(app.saves, 1);
  Settings reread;
  ASSERT_TRUE(LoadSettings(app.path, reread));
  EXPECT_EQ(reread.game.survival_profile, game.SurvivalProfileLine());

  // A night that shows its looks takes the new ones at once.
  game.calls.clear();
  game.showsLooks = true;
  pc.BuyOrEquip(false);  // owned now: equip only
  EXPECT_EQ(game.calls, (std::vector<std::string>{"store progress", "progress changed", "ensure night", "looks"}));
  EXPECT_EQ(app.saves, 2);
  // No night can be made: nothing to dress.
  game.calls.clear();
  game.canMakeNight = false;
  pc.BuyOrEquip(false);
  EXPECT_EQ(Count(game.calls, "looks"), 0);

  // Without a settings path the record still reaches survival_profile.
  PageRig unsaved;
  FakePcApp noPath(false);
  PcSettings pc2(noPath, unsaved.game, unsaved.pads);
  unsaved.game.progress.credits = 500;
  pc2.armory.skin = kBluedSteel;
  pc2.BuyOrEquip(false);
  EXPECT_EQ(noPath.saves, 0);
  EXPECT_EQ(noPath.settings.game.survival_profile, unsaved.game.SurvivalProfileLine());
}

// A night between two visits puts its own looks back on the rig materials
// the weapon view dressed: each opening leaves the view nothing applied, so
// its first frame applies the skin and torch colour again.
TEST_F(Armory, OpeningTheArmoryForgetsTheLooksTheViewApplied) {
  game.survivalAvailable = true;
  game.progress.skins = 1ull << kBluedSteel;
  game.progress.wskins = {0, kBluedSteel, 0, 0, 0, 0};
  pc.armory.appliedSlot = 1;
  pc.armory.appliedSkin = kBluedSteel;
  pc.armory.appliedTorchColour = 0;
  pc.currentPage = 20;
  pc.ActivateRow(91);
  ASSERT_EQ(pc.currentPage, 23);
  EXPECT_EQ(pc.armory.skin, kBluedSteel);
  EXPECT_EQ(pc.armory.appliedSlot, -1);
  EXPECT_EQ(pc.armory.appliedSkin, -1);
  EXPECT_EQ(pc.armory.appliedTorchColour, -1);
}

// ---------------------------------------------------------------- the older row path

TEST_F(Armory, TheValueRowsChangeOnlyTheSelection) {
  game.progress.skins = 1ull << 14;
  game.progress.wskins = {0, 0, 0, 14, 0, 0};
  pc.armory.previewRemaining = 1.0f;
  pc.ApplyChoice(95, 2);  // weapon 3
  EXPECT_EQ(pc.armory.weapon, 3);
  EXPECT_EQ(pc.armory.skin, 14);
  EXPECT_EQ(pc.armory.previewRemaining, 0.0f);
  pc.ApplyChoice(95, -3);
  EXPECT_EQ(pc.armory.weapon, 1);
  EXPECT_EQ(pc.armory.skin, 0);
  pc.ApplyChoice(95, 2147483647);
  EXPECT_EQ(pc.armory.weapon, 5);
  // With a filter, the selection stays inside it rather than following the weapon.
  pc.ApplyChoice(96, 2);
  EXPECT_EQ(pc.armory.filter, 2);
  EXPECT_EQ(pc.armory.skin, 12);
  pc.armory.skin = 20;
  pc.ApplyChoice(95, 2);
  EXPECT_EQ(pc.armory.skin, 20);
  // Skin by position in the filtered list, clamped.
  const struct {
    int value, skin;
  } positions[] = {{0, 12}, {3, 15}, {13, 25}, {99, 25}, {-4, 12}};
  for (const auto& p : positions) {
    pc.ApplyChoice(97, p.value);
    EXPECT_EQ(pc.armory.skin, p.skin) << p.value;
  }
  pc.ApplyChoice(101, 9);
  EXPECT_EQ(pc.armory.torch, 4);
  pc.ApplyChoice(101, -1);
  EXPECT_EQ(pc.armory.torch, 0);
  EXPECT_EQ(app.saves, 0);
  EXPECT_TRUE(game.calls.empty());
}

TEST_F(Armory, TheNightPageRowsPickAmongTheUnlockedOptions) {
  const struct {
    int row;
    std::uint32_t unlocks;
    int value;
    int finish, torch;
    bool stored;
  } cases[] = {
      {89, 0, 0, 0, 7, true},           {89, 0, 1, 7, 7, false},         {89, 1u << 2, 1, 2, 7, true},
      {89, 0b1101, 3, 3, 7, true},      {89, 0b1101, 4, 7, 7, false},    {89, ~0u, -1, 7, 7, false},
      {90, 1u << 4, 1, 7, 2, true},     {90, 0b10010, 2, 7, 2, true},    {90, 0b10, 1, 7, 1, true},
      {90, 0b10, 2, 7, 7, false},
  };
  for (const auto& c : cases) {
    PageRig rig;
    rig.game.progress.unlocks = c.unlocks;
    rig.game.progress.finish = rig.game.progress.torch = 7;
    rig.pc.ApplyChoice(c.row, c.value);
    EXPECT_EQ(rig.game.progress.finish, c.finish) << c.row << " " << c.unlocks << " " << c.value;
    EXPECT_EQ(rig.game.progress.torch, c.torch) << c.row << " " << c.unlocks << " " << c.value;
    EXPECT_EQ(rig.game.progressChanged, c.stored);
    EXPECT_EQ(rig.app.saves, 0) << "no hv.ini write";
    EXPECT_TRUE(rig.app.settings.game.survival_profile.empty());
  }
}

TEST_F(Armory, TheRowPathBuysOnlyWhatHasAPrice) {
  const struct {
    const char* name;
    int row;
    int item;      // the selected skin (row 98) or colour (row 102)
    int price;     // 0 keeps the catalogue's price
    bool override;
    int credits;
    std::vector<std::string> lines;
    int creditsAfter;
  } cases[] = {
      {"a skin bought", 98, kBluedSteel, 0, false, 400,
       {"armory: bought & equipped 'Blued Steel' ($300, remaining $100) on weapon 1"}, 100},
      {"a skin short", 98, kBluedSteel, 0, false, 299, {}, 299},
      {"a skin priced 0", 98, 5, 0, true, 1000, {}, 1000},
      {"a skin priced below 0", 98, 5, -50, true, 1000, {}, 1000},
      {"skin 0", 98, 0, 0, false, 0, {"armory: equipped 'Factory Standard' on weapon 1"}, 0},
      {"a colour bought", 102, 1, 0, false, 900, {"armory: bought & equipped torch 1 ($800, remaining $100)"}, 100},
      {"a colour short", 102, 1, 0, false, 799, {}, 799},
      {"a colour priced 0", 102, 3, 0, true, 1000, {}, 1000},
      {"a colour priced below 0", 102, 3, -200, true, 1000, {}, 1000},
      {"colour 0", 102, 0, 0, false, 0, {"armory: equipped torch 0"}, 0},
  };
  for (const auto& c : cases) {
    PageRig rig;
    rig.game.progress.credits = c.credits;
    if (c.override) (c.row == 98 ? rig.game.skinPrices : rig.game.torchPrices)[c.item] = c.price;
    (c.row == 98 ? rig.pc.armory.skin : rig.pc.armory.torch) = c.item;
    LogCapture log;
    rig.pc.ActivateRow(c.row);
    EXPECT_TRUE(rig.pc.keepFocus) << c.name;
    EXPECT_EQ(log.LinesStartingWith("armory: "), c.lines) << c.name;
    EXPECT_EQ(rig.game.progress.credits, c.creditsAfter) << c.name;
    const bool written = !c.lines.empty();
    EXPECT_EQ(rig.app.saves, written ? 1 : 0) << c.name;
    const int equipped = c.row == 98 ? rig.game.progress.wskins[1] : rig.game.progress.torch;
    EXPECT_EQ(equipped, written ? c.item : 0) << c.name;
  }
}

TEST_F(Armory, TheOtherRowActions) {
  game.progress.credits = 5000;
  // Row 98 on the flashlight tab: nothing for weapon 6, the focus kept.
  pc.armory.weapon = 6;
  pc.armory.skin = kBluedSteel;
  pc.ActivateRow(98);
  EXPECT_TRUE(pc.keepFocus);
  EXPECT_TRUE(game.calls.empty());
  EXPECT_EQ(game.progress.credits, 5000);
  // Row 99: an owned skin on all five weapons; an unowned one nothing.
  pc.keepFocus = false;
  pc.ActivateRow(99);
  EXPECT_TRUE(pc.keepFocus);
  EXPECT_EQ(app.saves, 0);
  game.progress.skins |= 1ull << kBluedSteel;
  pc.ActivateRow(99);
  EXPECT_EQ(game.progress.wskins, (std::array<std::int32_t, 6>{0, 1, 1, 1, 1, 1}));
  EXPECT_EQ(app.saves, 1);
  // Row 100: the row path's own preview lengths, by the selected skin's style.
  const struct {
    int skin;
    float seconds;
  } previews[] = {{55, 1.8f}, {kDamascus, 1.6f}, {12, 1.4f}, {kBluedSteel, 1.4f}};
  for (const auto& p : previews) {
    pc.keepFocus = false;
    pc.armory.skin = p.skin;
    pc.ActivateRow(100);
    EXPECT_FLOAT_EQ(pc.armory.previewRemaining, p.seconds) << p.skin;
    EXPECT_FLOAT_EQ(pc.armory.previewLength, p.seconds) << p.skin;
    EXPECT_TRUE(pc.keepFocus);
  }
}

}  // namespace
}  // namespace hv::test
