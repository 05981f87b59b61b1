// The interface's own default bodies and the value records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/pc_settings/pc_settings.h"
#include "ui/pc_settings_source/pc_settings_source.h"

namespace hv {
namespace {

using Source = game::PcSettingsSource;

// A source with only the three pure slots; its page has two noted rows, one
// without a note, and an update row.
class PlainSource final : public Source {
 public:
  void BuildSettingsUi(std::vector<Page>& out) override {
    // The count lets a test prove that a call left the page unbuilt: the defaults test ends by
    // expecting 0.
    ++builds;
    Page page;
    page.items.emplace_back(1, "a", std::vector<std::string>{}, 0, "note_a");
    // The empty note is the case the description keys have to skip, so three rows give two keys.
    page.items.emplace_back(2, "b", std::vector<std::string>{}, 0, "");
    // The second page shows that collecting keys goes on past the first page.
    Page second;
    second.items.emplace_back(3, "c", std::vector<std::string>{}, 0, "note_c");
    out.push_back(std::move(page));
    out.push_back(std::move(second));
  }
  void ApplyChoice(std::int32_t, std::int32_t) override {}
  void ActivateRow(std::int32_t) override {}
  int builds = 0;
};

TEST(PcSettingsSourceDefaults, EverySlotButThePureOnesHasItsDefault) {
  PlainSource s;
  // Calling through the base reference reaches the interface's slots, and every one but the three
  // overridden above runs its default body.
  Source& src = s;
  // FindRowByLabel takes this as its place for a found row; the default finds none.
  Source::Item item;
  EXPECT_FALSE(src.UpdateRow().has_value());
  EXPECT_EQ(src.PageTitle(), "pc_title");
  EXPECT_EQ(src.RefreshInterval(), 15);
  EXPECT_FALSE(src.GoBack());
  EXPECT_FALSE(src.ShowsGameBehind());
  EXPECT_FALSE(src.IsLoopBrowserPage());
  EXPECT_FALSE(src.UsesSmallRows());
  EXPECT_EQ(src.LoopPreviewPath(70), "");
  EXPECT_FALSE(src.HasPreviewPanel());
  EXPECT_EQ(src.ArchiveMode(), 0);
  EXPECT_FALSE(src.IsViewingArchiveEntry());
  EXPECT_EQ(src.ArchiveViewHint(), "");
  EXPECT_FALSE(src.HdrOverlayActive());
  EXPECT_FALSE(src.PageSeeThrough());
  // The default step has no text, pattern or preview, yet both directions count as possible.
  const Source::HdrStep step = src.HdrCalibration();
  EXPECT_EQ(step.stepText, "");
  EXPECT_EQ(step.pattern, 0);
  EXPECT_FALSE(step.preview);
  EXPECT_TRUE(step.leftPossible);
  EXPECT_TRUE(step.rightPossible);
  // No request is -1 here, not 0, so a caller must not test the result for zero.
  EXPECT_EQ(src.TakeFocusRequest(), -1);
  EXPECT_FALSE(src.KeepsFocusAfterAction());
  EXPECT_TRUE(src.PreviewPictures(70).empty());
  EXPECT_EQ(src.CreditLine(), "");
  EXPECT_EQ(src.StartQuestion(), "");
  // BuildSettingsUi would make a row labelled "a", but the default answers false without building
  // the page to look for it.
  EXPECT_FALSE(src.FindRowByLabel("a", item));
  EXPECT_EQ(src.TabCount(), 0);
  EXPECT_EQ(src.TabIndex(), 0);
  EXPECT_EQ(src.TabLabel(0), "");
  EXPECT_EQ(src.TabDescription(0), "");
  EXPECT_TRUE(src.SupportPromptsEnabled());
  EXPECT_FALSE(src.OpenPageOfRow("a"));
  EXPECT_FALSE(src.RequestCrosshairPage());
  EXPECT_FALSE(src.RequestSurvivalPage());
  EXPECT_FALSE(src.RequestSurvivalPageFromGame());
  EXPECT_FALSE(src.RequestSurvivalPromo());
  EXPECT_FALSE(src.TakeLeaveRequest());
  EXPECT_FALSE(src.TakeCloseRequest());
  EXPECT_FALSE(src.SurvivalPromoDue());
  EXPECT_FALSE(src.SurvivalAvailable());
  EXPECT_FALSE(src.IsArmoryPage());
  // The default armory state names weapon 1, not 0, and has no skins.
  EXPECT_EQ(src.ArmoryState().weapon, 1);
  EXPECT_TRUE(src.ArmoryState().skins.empty());
  EXPECT_FALSE(src.IsSurvivalPage());
  EXPECT_TRUE(src.SurvivalMenu().sections.empty());
  // The operations without a result do nothing and leave the defaults alone.
  src.OnMenuOpened();
  src.OnMenuClosed();
  src.HdrCalibrationInput(1, 0, 0, 0);
  src.StopPreviewSound();
  src.ArchiveMusicControl(1, 2, 3.0f);
  src.SelectTab(0);
  src.OpenSupportPage();
  src.ResetReturnPage();
  src.DismissSurvivalPromo();
  src.SelectArmoryWeapon(2);
  src.SelectArmoryTab(1);
  src.SetArmoryFilter(1);
  src.SelectArmoryItem(1);
  src.BuyOrEquip(true);
  src.PreviewReload();
  src.RotateArmoryView(1.0f, 1.0f);
  EXPECT_EQ(src.PageTitle(), "pc_title");
  // Still 0 after all the calls above: no default body builds the page behind the caller's back.
  EXPECT_EQ(s.builds, 0);
}

TEST(PcSettingsSourceDefaults, DescriptionKeysAreTheCurrentPagesNotesInOrder) {
  PlainSource s;
  // AllDescriptionKeys is not overridden, so it gets its keys from what BuildSettingsUi appends:
  // page by page, row by row, leaving out row 2 with its empty note.
  EXPECT_EQ(s.AllDescriptionKeys(), (std::vector<std::string>{"note_a", "note_c"}));
}

TEST(PcSettingsSourceDefaults, RowPreviewIsAnEmptyRow) {
  PlainSource s;
  // No row of PlainSource has the id 70, and the default still returns a usable record: no current
  // line (-1), scale 1 and no lines.
  const Source::Row row = s.RowPreview(70);
  EXPECT_EQ(row.picture, "");
  EXPECT_EQ(row.currentLine, -1);
  EXPECT_EQ(row.scale, 1.0f);
  EXPECT_EQ(row.aspect, 0.0f);
  EXPECT_FALSE(row.showsCrosshair);
  EXPECT_TRUE(row.lines.empty());
}

TEST(PcSettingsRecords, AConstructedItemHasTheDefaults) {
  // The arguments are id, label, choices, value and note; the value 1 is a valid index into the
  // two choices.
  Source::Item item(12, "pc_label", {"pc_off", "pc_on"}, 1, "pc_note");
  EXPECT_EQ(item.id, 12);
  EXPECT_EQ(item.label, "pc_label");
  EXPECT_EQ(item.choices, (std::vector<std::string>{"pc_off", "pc_on"}));
  EXPECT_EQ(item.value, 1);
  EXPECT_EQ(item.note, "pc_note");
  // Only enabled and wraps start as true; a row has to ask for any of the other flags below.
  EXPECT_TRUE(item.enabled);
  EXPECT_TRUE(item.wraps);
  EXPECT_FALSE(item.isAction);
  EXPECT_FALSE(item.confirms);
  EXPECT_FALSE(item.listPicker);
  EXPECT_FALSE(item.showsGameBehind);
  EXPECT_FALSE(item.confirmDefaultYes);
  EXPECT_EQ(item.reserved, 1);
  EXPECT_TRUE(item.confirmText.empty());
  EXPECT_TRUE(item.blockedNotes.empty());
  EXPECT_TRUE(item.choiceNotes.empty());
}

TEST(PcSettingsRecords, AMovedFromItemIsEmptyAndACopyIsWhole) {
  Source::Item item(3, "pc_vsync", {"pc_off", "pc_on"}, 0, "pc_note_vsync_off");
  // The first entry is empty on purpose: the check of index 1 below then shows that positions
  // survive a copy and a move.
  item.blockedNotes = {"", "pc_note_vsync_dlssg"};
  item.choiceNotes = {"x"};
  // The copy has to be taken before the move, which empties the source.
  const Source::Item copy = item;
  Source::Item moved = std::move(item);
  // The standard library leaves a moved-from string valid but unspecified, so an empty label is a
  // stronger promise than std::string makes and Item has to keep it.
  EXPECT_TRUE(item.label.empty());  // NOLINT(bugprone-use-after-move): the contract of a moved-from Item
  EXPECT_TRUE(item.choices.empty());
  EXPECT_TRUE(item.note.empty());
  EXPECT_TRUE(item.blockedNotes.empty());
  EXPECT_TRUE(item.choiceNotes.empty());
  // The list type is spelled out because &copy points to const and &moved does not, so the element
  // type could not be deduced.
  for (const Source::Item* i : std::initializer_list<const Source::Item*>{&copy, &moved}) {
    EXPECT_EQ(i->label, "pc_vsync");
    EXPECT_EQ(i->choices.size(), 2u);
    EXPECT_EQ(i->note, "pc_note_vsync_off");
    EXPECT_EQ(i->blockedNotes[1], "pc_note_vsync_dlssg");
  }
}

TEST(PcSettingsRecords, SentenceForm) {
  // The first letter is raised and a full stop added, while a leading digit or capital stays as it
  // is. Empty text stays empty and gets no full stop.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"no Vulkan device", "No Vulkan device."},
      {"", ""},
      {"Already upper", "Already upper."},
      {"3 frames", "3 frames."},
      {"x", "X."},
  };
  for (const auto& c : cases) EXPECT_EQ(SentenceForm(c.in), c.out) << c.in;
}

TEST(PcSettingsRecords, ChoiceHelpers) {
  // The old entry shows that the helper replaces the contents and does not append to them.
  std::vector<std::string> choices{"left over"};
  OffOnChoices(choices);
  EXPECT_EQ(choices, (std::vector<std::string>{"pc_off", "pc_on"}));
  ZeroToTenChoices(choices);
  // Both ends count, so 0 to 10 makes 11 entries and each index equals its number. The assertion
  // stops the test before a short list could be indexed at 7.
  ASSERT_EQ(choices.size(), 11u);
  EXPECT_EQ(choices.front(), "0");
  EXPECT_EQ(choices[7], "7");
  EXPECT_EQ(choices.back(), "10");
}

}  // namespace
}  // namespace hv
