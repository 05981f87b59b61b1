// The survival page drawn on lavapipe with the synthetic fonts: a menu of
// three sections (the night's difficulties, a kept checkpoint and tonight's
// night, the loadout) with the cursor on an entry that has a description and
// facts, written as a picture to look at. The probes read the backdrop over
// the colour behind it, the cursor row's highlight, and the letters of the
// title and of the details.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "game/ui/survival_page.h"
#include "game/ui_assets/ui_assets.h"
#include "support/formats/ftex_writer.h"
#include "support/ui/synthetic_fonts.h"
#include "support/ui_shot/ui_shot.h"
#include "text/localize.h"
#include "ui/canvas/ui_canvas.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

using Card = PcSettingsSource::SurvivalCard;

// What shows through the backdrop's 4 % of transparency.
constexpr glm::vec4 kBehind{0.5f, 0.3f, 0.2f, 1.0f};

using test::BrightPixels;
using test::Over;
using test::RgbNear;

class SurvivalMenuSource : public PcSettingsSource {
 public:
  void BuildSettingsUi(std::vector<Page>& out) override { out.clear(); }
  void ApplyChoice(std::int32_t, std::int32_t) override {}
  void ActivateRow(std::int32_t) override {}
  bool IsSurvivalPage() override { return true; }
  SurvivalMenuModel SurvivalMenu() override { return menu; }
  SurvivalMenuModel menu;
};

Card Entry(int id, std::string title, std::string value, std::string note) {
  Card card;
  card.id = id;
  card.title = std::move(title);
  card.value = std::move(value);
  card.note = std::move(note);
  return card;
}

class SurvivalPageOnScreen : public test::UiShotTest {
 protected:
  void SetUp() override {
    test::UiShotTest::SetUp();
    if (IsSkipped()) return;
    files = std::make_shared<test::MemoryOverrides>();
    for (auto& [path, bytes] : test::ui::SyntheticFontFiles()) files->Put(path, std::move(bytes));
    vfs.SetOverrides(files);
    (void)assets.Init(&vfs, &textures);

    SurvivalMenuSource::SurvivalMenuModel& menu = source.menu;
    menu.credits = 1250;
    menu.bestWave = 7;
    PcSettingsSource::SurvivalSection choose{"pc_survival_choose", {}};
    choose.cards.push_back(Entry(80, "pc_survival_normal", "x1.0", "pc_note_survival_pick_normal"));
    Card hard = Entry(81, "pc_survival_hard", "x1.4", "pc_note_survival_pick_hard");
    hard.lines = {{"pc_armory_credits", "x1.4", false}, {"pc_survival_difficulty", "3400", false}};
    choose.cards.push_back(std::move(hard));
    PcSettingsSource::SurvivalSection runs{"pc_survival_runs", {}};
    runs.cards.push_back(Entry(86, "pc_survival_continue_hard", "#40",
                               PackedMessage("pc_note_survival_continue", {"40", "3400"})));
    Card daily = Entry(84, "pc_survival_daily", "Blackout", "A second paragraph of tonight's rules.");
    daily.detail = "Clear wave 10 for the bonus.";
    daily.lines = {{"pc_survival_daily", "Blackout", false}, {"pc_armory_credits", "x1.5", false}};
    runs.cards.push_back(std::move(daily));
    PcSettingsSource::SurvivalSection gear{"pc_survival_gear", {}};
    gear.cards.push_back(Entry(91, "pc_armory_title", "$1250", "pc_note_armory_open"));
    gear.cards.push_back(Entry(170, "pc_crosshair", "", "pc_note_survival_pick_crosshair"));
    menu.sections = {choose, runs, gear};
  }
  test::UiShotImage Shoot(const std::string& name) {
    Begin(1280, 720);
    page.Record(list, FitUiCanvas(1280, 720), {&assets, &source, &style, 0});
    return UiShotTest::Shoot(kBehind, name);
  }

  std::shared_ptr<test::MemoryOverrides> files;
  Vfs vfs;
  UiAssets assets;
  SurvivalMenuSource source;
  SurvivalPage page;
  PromptFamily style;
};

TEST_F(SurvivalPageOnScreen, AThreeSectionMenuWithACheckpointAndFacts) {
  page.cursor = 3;        // tonight's night: descriptions and facts
  page.pulseClock = 6.0f;  // the highlight has settled
  const test::UiShotImage shot = Shoot("menu");
  const glm::vec3 backdrop = Over(glm::vec3(kBehind), {0.008f, 0.009f, 0.012f}, 0.96f);
  EXPECT_TRUE(RgbNear(shot, 20, 400, backdrop)) << "the backdrop";
  EXPECT_TRUE(RgbNear(shot, 1260, 700, backdrop)) << "the backdrop";
  // Six entries: the roomy layout. From y 112 the first header (38), two
  // rows (88), the gap (22), the second header (38), the checkpoint row
  // (44): the cursor's row spans 342..382, its bar 344..380 at 0.18 in the
  // middle fifths.
  EXPECT_TRUE(RgbNear(shot, 300, 346, Over(backdrop, glm::vec3(1.0f), 0.18f))) << "the cursor's row";
  // The row above it has no bar.
  EXPECT_TRUE(RgbNear(shot, 300, 302, backdrop)) << "the checkpoint row";
  EXPECT_GT(BrightPixels(shot, {76.0f, 32.0f, 620.0f, 78.0f}, 0.8f), 40) << "the title's letters";
  EXPECT_GT(BrightPixels(shot, {626.0f, 148.0f, 1044.0f, 186.0f}, 0.8f), 40) << "the details' title";
  // The facts from y 340: their values in the right column.
  EXPECT_GT(BrightPixels(shot, {912.0f, 346.0f, 1204.0f, 424.0f}, 0.8f), 20) << "the facts' values";
}

}  // namespace
}  // namespace hv::game
