// The update offer on the fakes: row 39 below the tab pages, the update
// question (page 18, rows 40 and 41), the credit line and the question texts
// above pages 9, 18 and 24, with a fake update check.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/common/log_capture.h"
#include "support/pc_settings/pc_settings_fakes.h"
#include "ui/pc_settings/pc_settings.h"

namespace hv::test {
namespace {

using Item = game::PcSettingsSource::Item;
using Page = game::PcSettingsSource::Page;

// The one release the fake check reports here. With packaged false the version is the same, but
// the tests expect no offer from it: row 39 stays hidden and row 40 disabled.
update::Release Release120(bool packaged = true) {
  update::Release r;
  r.version = "1.2.0";
  r.packaged = packaged;
  return r;
}

// The model works on the fakes themselves, so a test changes app or game after construction and
// the next call sees it. Members are constructed in declaration order, so the fakes must stay
// above pc.
class UpdateOffer : public ::testing::Test {
 protected:
  std::vector<Page> Build() {
    std::vector<Page> out;
    pc.BuildSettingsUi(out);
    return out;
  }

  FakePcApp app;
  FakePcGame game;
  FakePcPads pads;
  PcSettings pc{app, game, pads};
};

TEST_F(UpdateOffer, TheUpdateRowBelowTheTabPages) {
  struct Case {
    const char* what;
    std::optional<update::Release> release;
    int page;
    bool canUpdate, readOnly, chosen;
    bool shown;
    bool enabled = false;
    std::string choice, note;
  };
  // The byte 0x1f separates a text key from its argument. The literal is split because a hex
  // escape takes all hex digits that follow: "\x1f1.2.0" would read 1f1 as one escape.
  const std::string now = std::string("pc_note_update_now\x1f") + "1.2.0";
  const std::string readOnly = std::string("pc_note_update_readonly\x1f") + "1.2.0";
  const Case cases[] = {
      {"no release or the check not ended", std::nullopt, 15, true, false, false, false},
      {"not a tab page", Release120(), 2, true, false, false, false},
      {"a portable copy that cannot write its folder", Release120(), 16, false, true, false, true, false, "1.2.0",
       readOnly},
      {"installable", Release120(), 13, true, false, false, true, true, "1.2.0 (label)", now},
      {"installable, the update chosen", Release120(), 8, true, false, true, true, false, "1.2.0 (label)", now},
      {"no packaged update", Release120(false), 15, true, false, false, false},
      {"no install record", Release120(), 15, false, false, false, false},
  };
  // The cases share one model, so each sets every input again; a value left from the case before
  // would decide the wrong row.
  for (const Case& c : cases) {
    app.release = c.release;
    app.canUpdate = c.canUpdate;
    app.readOnlyCopy = c.readOnly;
    app.updateChosen = c.chosen;
    pc.currentPage = c.page;
    const std::optional<Item> row = pc.UpdateRow();
    ASSERT_EQ(row.has_value(), c.shown) << c.what;
    if (!row) continue;
    EXPECT_EQ(row->id, 39);
    EXPECT_EQ(row->label, "pc_update_now");
    EXPECT_EQ(row->choices, std::vector<std::string>{c.choice}) << c.what;
    EXPECT_EQ(row->note, c.note) << c.what;
    EXPECT_EQ(row->enabled, c.enabled) << c.what;
    EXPECT_TRUE(row->confirms);
    // A copy that cannot write its folder gets a disabled row with the bare version, so its
    // confirm text is left open here.
    if (c.readOnly) continue;
    EXPECT_EQ(row->confirmText, "pc_dlg_update");
    EXPECT_TRUE(row->confirmDefaultYes);
  }
}

TEST_F(UpdateOffer, ChoosingToUpdateQuitsOnce) {
  // Rows 39 and 40 lead to the same action. Each gets fresh fakes, since updateChosen and the save
  // count would carry over.
  for (int row : {39, 40}) {
    FakePcApp a;
    FakePcGame g;
    PcSettings model(a, g, pads);
    LogCapture log;
    a.release = Release120();
    g.language = 4;
    model.ActivateRow(row);
    EXPECT_TRUE(a.updateChosen) << row;
    EXPECT_EQ(a.updaterLanguage, 4);
    EXPECT_EQ(a.saves, 1);
    EXPECT_TRUE(g.quitRequest);
    EXPECT_EQ(log.LinesStartingWith("update: "),
              std::vector<std::string>{"update: the player chose to update to 1.2.0"});
    model.ActivateRow(row);
    // The other row must be inert too: the first press through either one ends the choice for
    // both.
    model.ActivateRow(row == 39 ? 40 : 39);
    EXPECT_EQ(a.saves, 1) << "a second press does nothing";
    EXPECT_EQ(g.calls, std::vector<std::string>{"quit"});
    EXPECT_EQ(log.LinesStartingWith("update: ").size(), 1u);
  }
}

TEST_F(UpdateOffer, YesWithoutAnInstallableReleaseDoesNothing) {
  LogCapture log;
  pc.currentPage = 18;
  // First no release at all, then a release without a package.
  for (const std::optional<update::Release>& release : {std::optional<update::Release>{}, std::optional(Release120(false))}) {
    app.release = release;
    const std::vector<Page> pages = Build();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_FALSE(pages[0].items[0].enabled);
    // ActivateRow is called although the row is disabled, so the action has to check the release
    // itself and not rely on the enabled flag.
    pc.ActivateRow(40);
    EXPECT_FALSE(app.updateChosen);
    EXPECT_FALSE(game.quitRequest);
  }
  EXPECT_EQ(app.saves, 0);
  EXPECT_TRUE(log.LinesStartingWith("update: ").empty());
}

TEST_F(UpdateOffer, TheUpdatePage) {
  pc.currentPage = 18;
  std::vector<Page> pages = Build();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].title, "pc_update_title");
  ASSERT_EQ(pages[0].items.size(), 2u);
  const Item& yes = pages[0].items[0];
  const Item& no = pages[0].items[1];
  EXPECT_EQ(yes.id, 40);
  EXPECT_EQ(yes.label, "pc_update_yes");
  EXPECT_EQ(yes.choices, std::vector<std::string>{""});
  EXPECT_EQ(yes.note, "pc_note_update_later");
  EXPECT_TRUE(yes.isAction);
  EXPECT_EQ(no.id, 41);
  EXPECT_EQ(no.label, "pc_update_no");
  EXPECT_EQ(no.note, "pc_note_update_later");
  EXPECT_TRUE(no.isAction);
  EXPECT_TRUE(no.enabled);

  app.release = Release120();
  // The assignment invalidates the references yes and no, which point into the old pages. The
  // checks from here on index the new vector.
  pages = Build();
  EXPECT_EQ(pages[0].items[0].note, std::string("pc_note_update_now\x1f") + "1.2.0");
  EXPECT_TRUE(pages[0].items[0].enabled);
  app.updateChosen = true;
  EXPECT_FALSE(Build()[0].items[0].enabled);
}

TEST_F(UpdateOffer, NotNowEndsTheQuestionAndTheOfferStays) {
  LogCapture log;
  app.release = Release120();
  app.updateQuestion = true;
  // Set before the menu opens: the question moves the menu to page 18, and Not now leads back to
  // this page.
  pc.returnPage = 16;
  pc.OnMenuOpened();
  ASSERT_EQ(pc.currentPage, 18);
  pc.ActivateRow(41);
  EXPECT_FALSE(app.updateQuestion);
  EXPECT_EQ(pc.currentPage, 16);
  EXPECT_TRUE(game.closeMenuRequest);
  EXPECT_EQ(log.LinesStartingWith("update: "),
            std::vector<std::string>{"update: the player chose Not now at the start's question"});
  EXPECT_TRUE(pc.UpdateRow().has_value());
  EXPECT_EQ(app.saves, 0);
}

TEST_F(UpdateOffer, ClosingTheQuestionKeepsRow39) {
  LogCapture log;
  app.release = Release120();
  app.updateQuestion = true;
  pc.OnMenuOpened();
  ASSERT_EQ(pc.currentPage, 18);
  pc.OnMenuClosed();
  // The second close finds the question already ended and must not log another line.
  pc.OnMenuClosed();
  EXPECT_EQ(log.LinesStartingWith("update: "),
            std::vector<std::string>{"update: the start's question closed without updating"});
  EXPECT_EQ(pc.currentPage, 15);
  const std::optional<Item> row = pc.UpdateRow();
  ASSERT_TRUE(row.has_value());
  EXPECT_TRUE(row->enabled);
}

TEST_F(UpdateOffer, TheCreditLine) {
  pc.currentPage = 8;
  // Set before the first check to show that page 8 keeps the engine's credit even while an update
  // is on offer.
  app.release = Release120();
  EXPECT_EQ(pc.CreditLine(), "Vantry Engine by Tavrel");
  pc.currentPage = 2;
  EXPECT_EQ(pc.CreditLine(), "");
  pc.currentPage = 15;
  const std::string message = std::string("pc_update_available\x1f") + "1.2.0 (label)\x1f" + "1.1.3";
  EXPECT_EQ(pc.CreditLine(), message);
  EXPECT_EQ(pc.CreditLine(), message);
  EXPECT_EQ(app.availableMessages, 1) << "built once";

  FakePcApp a;
  PcSettings model(a, game, pads);
  const std::string version = std::string("pc_credit_version\x1f") + "1.1.3";
  EXPECT_EQ(model.CreditLine(), version);
  // A view, not a copy: comparing data() compares addresses, so equal text built into a new buffer
  // would fail. It also relies on the model keeping that string alive.
  const std::string_view first = model.CreditLine();
  EXPECT_EQ(model.CreditLine().data(), first.data()) << "kept, not built again";
  EXPECT_EQ(model.CreditLine(), version);
}

TEST_F(UpdateOffer, TheQuestionsAboveThePages) {
  pc.currentPage = 9;
  EXPECT_EQ(pc.StartQuestion(), "pc_street_question");
  game.streetOffer = 1;
  game.speedrunFinished = true;
  // The finished run silences page 9 only; speedrunFinished stays set below, and pages 24 and 18
  // still show their texts.
  EXPECT_EQ(pc.StartQuestion(), "") << "the results show instead";
  pc.currentPage = 24;
  EXPECT_EQ(pc.StartQuestion(), "pc_survival_promo_question");
  pc.currentPage = 18;
  EXPECT_EQ(pc.StartQuestion(), "pc_update_title");
  // Until a release is known, page 18 falls back to its title; with one, the question names the
  // new version and then the running one.
  app.release = Release120();
  EXPECT_EQ(pc.StartQuestion(), std::string("pc_update_question\x1f") + "1.2.0 (label)\x1f" + "1.1.3");
  for (int page : {15, 2, 7, 20}) {
    pc.currentPage = page;
    EXPECT_EQ(pc.StartQuestion(), "") << page;
  }
}

}  // namespace
}  // namespace hv::test
