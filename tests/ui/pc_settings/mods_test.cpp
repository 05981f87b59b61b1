// The mods page (7) on the fakes: a row per mod found at start (at most 20),
// its label, note and value, and the [mods] entry that choosing writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/settings.h"
#include "support/common/scratch.h"
#include "support/pc_settings/pc_settings_fakes.h"
#include "text/localize.h"
#include "ui/pc_settings/pc_settings.h"

namespace hv::test {
namespace {

using Item = game::PcSettingsSource::Item;
using Page = game::PcSettingsSource::Page;

// Only the folder has to be given. The other fields default to empty text and to a mod that is on,
// so each test names just what it checks.
InstalledMod Mod(std::string folder, std::string name = {}, std::string version = {}, std::string author = {},
                 std::string description = {}, bool defaultOn = true) {
  return {std::move(folder), std::move(name), std::move(version), std::move(author), std::move(description),
          defaultOn};
}

// pc is built from app, game and pads, so the three fakes must stay declared before it: members
// are constructed in declaration order and destroyed in reverse.
class ModsPage : public ::testing::Test {
 protected:
  void SetUp() override { pc.currentPage = 7; }
  std::vector<Page> Build() {
    std::vector<Page> out;
    pc.BuildSettingsUi(out);
    return out;
  }

  FakePcApp app;
  FakePcGame game;
  FakePcPads pads;
  PcSettings pc{app, game, pads};
  // Each row's note ends with this text; a mod's description and author come before it.
  const std::string localNote{Localize("pc_note_mods", 0)};
};

TEST_F(ModsPage, WithoutAModSetOneEmptySection) {
  app.modSetLoaded = false;
  const std::vector<Page> pages = Build();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].title, "pc_section_mods");
  EXPECT_TRUE(pages[0].items.empty());
  app.modSetLoaded = true;
  // A loaded set with an empty list still yields the one section, so indexing page 0 is valid
  // here.
  EXPECT_TRUE(Build()[0].items.empty()) << "a mod set without mods";
}

TEST_F(ModsPage, LabelsNotesAndValues) {
  // note holds just the mod's own part; the check below appends localNote to it.
  struct Case {
    const char* what;
    InstalledMod mod;
    std::string label, note;
    int value;
  };
  // 27 bytes of name, a space and 5 bytes of version make 33.
  const std::string name27(27, 'n');
  // "é" takes bytes 25 and 26 (from 0): byte 26 lies inside it.
  const std::string split = std::string(25, 'a') + "\xc3\xa9" + "bbbbbb";
  // A label of up to 28 bytes stays whole. A longer one keeps 26 bytes and gains three dots, so 29
  // bytes of x become 26 and the dots. The accented case has 33 bytes, and a cut at 26 would leave
  // half a character, so it falls back to 25.
  const Case cases[] = {
      {"33 bytes of name and version", Mod("f1", name27, "1.0.0"), std::string(26, 'n') + "...", "", 1},
      {"exactly 28 bytes", Mod("f2", std::string(28, 'x')), std::string(28, 'x'), "", 1},
      {"29 bytes", Mod("f3", std::string(29, 'x')), std::string(26, 'x') + "...", "", 1},
      {"a character across byte 26", Mod("f4", split), std::string(25, 'a') + "...", "", 1},
      {"no display name", Mod("lamps", "", "2"), "lamps 2", "", 1},
      {"name and version", Mod("f5", "Brighter Lamps", "1.4"), "Brighter Lamps 1.4", "", 1},
      {"author only", Mod("f6", "A", "", "Mira"), "A", "(Mira) ", 1},
      {"description and author", Mod("f7", "B", "", "Mira", "Warmer light."), "B", "Warmer light. (Mira) ", 1},
      {"description only", Mod("f8", "C", "", "", "Warmer light."), "C", "Warmer light. ", 1},
      {"off by default", Mod("f9", "D", "", "", "", false), "D", "", 0},
  };
  for (const Case& c : cases) app.modList.push_back(c.mod);
  const std::vector<Page> pages = Build();
  ASSERT_EQ(pages[0].items.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Item& row = pages[0].items[i];
    // The id is 2000 plus the mod's place in the list, and ApplyChoice takes the same number back.
    EXPECT_EQ(row.id, 2000 + static_cast<int>(i));
    EXPECT_EQ(row.label, cases[i].label) << cases[i].what;
    EXPECT_EQ(row.note, cases[i].note + localNote) << cases[i].what;
    EXPECT_EQ(row.value, cases[i].value) << cases[i].what;
    EXPECT_EQ(row.choices, (std::vector<std::string>{"pc_off", "pc_on"}));
    EXPECT_TRUE(row.enabled);
    EXPECT_FALSE(row.isAction);
  }
  // The stored switch wins over the mod's default.
  app.settings.mods["f9"] = true;
  app.settings.mods["f1"] = false;
  // The entries are keyed by folder and turn both defaults round: f9 goes from off to on, f1 from
  // on to off.
  EXPECT_EQ(Build()[0].items[9].value, 1);
  EXPECT_EQ(Build()[0].items[0].value, 0);
}

TEST_F(ModsPage, TwentyRowsAtMost) {
  // The folders run from m100 to m124. The surplus is dropped from the end, so the last row is
  // m119 with id 2019.
  for (int i = 0; i < 25; ++i) app.modList.push_back(Mod("m" + std::to_string(100 + i)));
  const std::vector<Item> rows = Build()[0].items;
  ASSERT_EQ(rows.size(), 20u);
  EXPECT_EQ(rows.front().id, 2000);
  EXPECT_EQ(rows.back().id, 2019);
  EXPECT_EQ(rows.back().label, "m119");
}

TEST_F(ModsPage, ChoosingWritesTheModsSectionOnce) {
  app.modList = {Mod("lamps", "Lamps"), Mod("doors", "Doors")};
  // 2001 - 2000 = 1 picks the second mod, doors. lamps was never chosen and therefore gets no
  // entry of its own.
  pc.ApplyChoice(2001, 0);
  EXPECT_EQ(app.saves, 1);
  EXPECT_EQ(app.settings.mods, (std::map<std::string, bool>{{"doors", false}}));
  const std::string ini = ReadFileText(app.path);
  const std::string section = "[mods]\n; a folder in mods/ = 1 on, 0 off; applies at the next start\ndoors = 0\n";
  // The search text spans three lines, so the heading, the explanation and the entry must follow
  // each other directly.
  EXPECT_NE(ini.find(section), std::string::npos) << ini;
  EXPECT_EQ(Build()[0].items[1].value, 0);

  pc.ApplyChoice(2002, 1);  // past the list
  // With two mods only 2000 and 2001 are valid. Any id beyond them must neither save again nor add
  // an entry.
  pc.ApplyChoice(2000 + 500, 1);
  EXPECT_EQ(app.saves, 1);
  EXPECT_EQ(app.settings.mods.size(), 1u);
}

TEST_F(ModsPage, RowSixtyNineOpensThePage) {
  pc.currentPage = 8;
  pc.ActivateRow(69);
  EXPECT_EQ(pc.currentPage, 7);
}

}  // namespace
}  // namespace hv::test
