/*
 * Checks what the player is told after an update that did not go through: the dialog's texts and
 * buttons for an outcome, and whether the pressed button opens the release page. The first two
 * tests go through Show, which puts recorders in place of both the dialog and the page opener. The
 * last test leaves the dialog seam empty and catches the request one level lower, at the message
 * box, then compares it with the dialog built from the same state and outcome. Seams stay set
 * between calls, so they are cleared as soon as the dialog has returned.
 */
#include "updater/win_updater/failure_dialog.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/sdl.h"
#include "updater/entry/message_box.h"
#include "updater/win_updater/updater_text.h"

namespace hv::setup::win_updater {
namespace {

// Lists rather than single values, so a test can tell a dialog or page that came once from one
// that came twice or not at all.
struct Shown {
  std::vector<FailureDialog> dialogs;
  std::vector<std::string> opened;
};

// Shows the dialog with the shower answering `pressed`.
Shown Show(int language, const Outcome& outcome, int pressed) {
  Shown shown;
  // Both recorders hold references to the local `shown`, so they must be withdrawn before this
  // function returns.
  SetFailureDialogSeams(
      [&](const FailureDialog& dialog) {
        shown.dialogs.push_back(dialog);
        return pressed;
      },
      [&](const std::string& page) { shown.opened.push_back(page); });
  State state;
  state.language = language;
  ShowFailureDialog(state, outcome);
  SetFailureDialogSeams(nullptr, nullptr);
  return shown;
}

Outcome MakeOutcome(int code, std::string page, std::string detail) {
  Outcome outcome;
  outcome.code = code;
  outcome.page = std::move(page);
  outcome.detail = std::move(detail);
  return outcome;
}

// The top-level domain .invalid is reserved and never resolves, so the address cannot lead to a
// real page.
const std::string kPage = "https://example.invalid/releases/v1.1.0";

TEST(FailureDialogTest, RolledBackWithAPage) {
  // Close is pressed although the release page is the default button: the answer decides what
  // opens, not the default.
  const Shown shown = Show(0, MakeOutcome(Outcome::kRolledBack, kPage, "exit code 3"), kCloseButton);
  ASSERT_EQ(shown.dialogs.size(), 1u);
  const FailureDialog& d = shown.dialogs[0];
  EXPECT_EQ(d.title, "Halvane PC Zeda update");
  EXPECT_EQ(d.instruction, "The new version did not start, so the previous version was restored.");
  EXPECT_EQ(d.content, "You can download the new version from the release page instead.\n" + kPage +
                           "\n\nDetails: exit code 3");
  ASSERT_EQ(d.buttons.size(), 2u);
  EXPECT_EQ(d.buttons[0].id, kOpenPageButton);
  EXPECT_EQ(d.buttons[0].text, "Open the release page");
  EXPECT_EQ(d.buttons[1].id, kCloseButton);
  EXPECT_EQ(d.buttons[1].text, "Close");
  EXPECT_EQ(d.defaultButton, kOpenPageButton);
  EXPECT_FALSE(d.rightToLeft);
  EXPECT_TRUE(shown.opened.empty()) << "Close opens nothing";
}

TEST(FailureDialogTest, KindsLanguagesAndPages) {
  struct Case {
    const char* name;
    int language;
    Outcome outcome;
    int pressed;
    std::string instruction;
    std::size_t buttons;
    bool rightToLeft;
    std::vector<std::string> opened;
  };
  const std::string failed = "The update could not be installed. Your game was not changed.";
  const std::vector<Case> cases = {
      {"failed, no page", 0, MakeOutcome(Outcome::kFailed, "", "x"), kOpenPageButton, failed, 1, false, {}},
      {"broken", 0, MakeOutcome(Outcome::kBroken, kPage, "x"), kOpenPageButton,
       "The update could not be completed or undone. Run the setup from the release page to repair the game.", 2,
       false, {kPage}},
      {"language 14 is English", 14, MakeOutcome(Outcome::kFailed, kPage, "x"), kCloseButton, failed, 2, false, {}},
      {"http page shown, never opened", 0, MakeOutcome(Outcome::kFailed, "http://example.invalid/r", "x"),
       kOpenPageButton, failed, 2, false, {}},
      {"short page", 0, MakeOutcome(Outcome::kFailed, "https:/", "x"), kOpenPageButton, failed, 2, false, {}},
      {"dialog closed without a button", 0, MakeOutcome(Outcome::kFailed, kPage, "x"), kBoxClosed, failed, 2, false,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Shown shown = Show(c.language, c.outcome, c.pressed);
    ASSERT_EQ(shown.dialogs.size(), 1u);
    EXPECT_EQ(shown.dialogs[0].instruction, c.instruction);
    EXPECT_EQ(shown.dialogs[0].buttons.size(), c.buttons);
    EXPECT_EQ(shown.dialogs[0].rightToLeft, c.rightToLeft);
    // For the row without a page this finds the empty string at position 0 and passes; the exact
    // content of that case is compared below.
    EXPECT_NE(shown.dialogs[0].content.find(c.outcome.page), std::string::npos);
    EXPECT_EQ(shown.opened, c.opened);
  }
  // Without a page its whole line goes, newline included, while an empty detail still leaves the
  // "Details: " label.
  const Shown withoutPage = Show(0, MakeOutcome(Outcome::kFailed, "", ""), kCloseButton);
  EXPECT_EQ(withoutPage.dialogs[0].defaultButton, kCloseButton);
  EXPECT_EQ(withoutPage.dialogs[0].buttons[0].text, "Close");
  EXPECT_EQ(withoutPage.dialogs[0].content,
            "You can download the new version from the release page instead.\n\nDetails: ");
}

TEST(FailureDialogTest, ArabicIsRightToLeftThroughTheMessageBox) {
  std::vector<sdl::MessageBoxRequest> requests;
  SetMessageBoxSeam([&](const sdl::MessageBoxRequest& request) -> std::optional<int> {
    requests.push_back(request);
    return kOpenPageButton;
  });
  std::vector<std::string> opened;
  // With no dialog seam the call goes on to the message box seam above; the opener stays replaced
  // so that no browser starts.
  SetFailureDialogSeams(nullptr, [&](const std::string& page) { opened.push_back(page); });
  State state;
  state.language = kArabicLanguage;
  ShowFailureDialog(state, MakeOutcome(Outcome::kRolledBack, kPage, "d"));
  // Cleared before the first ASSERT, which could leave the test early with seams that refer to its
  // dead locals.
  SetFailureDialogSeams(nullptr, nullptr);
  SetMessageBoxSeam(nullptr);

  ASSERT_EQ(requests.size(), 1u);
  const sdl::MessageBoxRequest& r = requests[0];
  EXPECT_FALSE(r.simple);
  EXPECT_NE(r.flags & sdl::kMessageBoxButtonsRightToLeft, 0u);
  EXPECT_NE(r.flags & sdl::kMessageBoxError, 0u);
  const FailureDialog dialog = BuildFailureDialog(state, MakeOutcome(Outcome::kRolledBack, kPage, "d"));
  EXPECT_TRUE(dialog.rightToLeft);
  EXPECT_EQ(r.title, dialog.title);
  EXPECT_EQ(r.message, dialog.instruction + "\n\n" + dialog.content) << "the instruction above the content";
  ASSERT_EQ(r.buttons.size(), 2u);
  EXPECT_EQ(r.buttons[0].id, kOpenPageButton);
  // The Return key belongs to the first button alone; the second carries no flags.
  EXPECT_EQ(r.buttons[0].flags, sdl::kButtonReturnDefault);
  EXPECT_EQ(r.buttons[1].flags, 0u);
  // The id answered by the message box came back through the dialog code and opened the page.
  EXPECT_EQ(opened, std::vector<std::string>{kPage});
}

}  // namespace
}  // namespace hv::setup::win_updater
