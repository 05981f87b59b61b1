// The updater's message boxes as the message box program receives them, the
// standard-error fallback, and the notice.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/sdl.h"
#include "updater/entry/entry.h"
#include "updater/entry/message_box.h"

namespace hv::setup {
namespace {

// Answers every box with `answer` and keeps what it was asked.
class SeamAnswers {
 public:
  // The installed function holds a pointer to this object, so the object must stay where it is
  // until the destructor takes the function out again; that is why copying is deleted. An answer
  // of nullopt stands for a box that could not be shown.
  explicit SeamAnswers(std::optional<int> answer) {
    SetMessageBoxSeam([this, answer](const sdl::MessageBoxRequest& request) {
      asked.push_back(request);
      return answer;
    });
  }
  // Without this, later boxes would still go to the destroyed object, and the test of the real
  // program would never reach it.
  ~SeamAnswers() { SetMessageBoxSeam(nullptr); }
  SeamAnswers(const SeamAnswers&) = delete;
  SeamAnswers& operator=(const SeamAnswers&) = delete;

  // One entry for each box, so its size also tells how many boxes were asked for.
  std::vector<sdl::MessageBoxRequest> asked;
};

TEST(UpdaterBox, ButtonsDefaultOrderAndIconReachTheProgram) {
  const Box box{"Halvane PC Zeda", "Open the release page?", BoxIcon::Error,
                {{7, "Open the release page"}, {8, "Close"}}, 7, false};
  const sdl::MessageBoxRequest request = BoxRequest(box);
  EXPECT_FALSE(request.simple);
  EXPECT_EQ(request.flags, sdl::kMessageBoxError | sdl::kMessageBoxButtonsLeftToRight);
  EXPECT_EQ(request.title, "Halvane PC Zeda");
  EXPECT_EQ(request.message, "Open the release page?");
  ASSERT_EQ(request.buttons.size(), 2u);
  EXPECT_EQ(request.buttons[0].id, 7);
  EXPECT_EQ(request.buttons[0].text, "Open the release page");
  // Return presses the button whose id equals the box's default, here 7; the other button gets no
  // flags.
  EXPECT_EQ(request.buttons[0].flags, sdl::kButtonReturnDefault);
  EXPECT_EQ(request.buttons[1].id, 8);
  EXPECT_EQ(request.buttons[1].flags, 0u);
}

TEST(UpdaterBox, RightToLeftTextsReverseTheButtons) {
  Box box{"t", "m", BoxIcon::Warning, {{1, "a"}, {2, "b"}}, 2, true};
  EXPECT_EQ(BoxRequest(box).flags, sdl::kMessageBoxWarning | sdl::kMessageBoxButtonsRightToLeft);
  box.icon = BoxIcon::Question;  // SDL has no question icon
  EXPECT_EQ(BoxRequest(box).flags, sdl::kMessageBoxInformation | sdl::kMessageBoxButtonsRightToLeft);
  // The ids are 1 and 2, so a default of 5 matches neither and no button gets the Return flag.
  box.defaultId = 5;  // no such button: Return presses none
  for (const sdl::MessageBoxButton& button : BoxRequest(box).buttons) EXPECT_EQ(button.flags, 0u);
}

TEST(UpdaterBox, ShownTextsAreValidUtf8) {
  // Three kinds of broken UTF-8: a lead byte with nothing after it, a byte that never occurs in
  // UTF-8, and a continuation byte without a lead. Each becomes one replacement character, EF BF
  // BD, and the text around it stays.
  const sdl::MessageBoxRequest request =
      BoxRequest({"bad \xC3", "path /games/\xFF/hv", BoxIcon::Information, {{1, "\x80OK"}}, 1, false});
  EXPECT_EQ(request.title, "bad \xEF\xBF\xBD");
  EXPECT_EQ(request.message, "path /games/\xEF\xBF\xBD/hv");
  EXPECT_EQ(request.buttons[0].text, "\xEF\xBF\xBDOK");
}

TEST(UpdaterBox, TheAnswerIsThePressedButton) {
  // The answer 8 differs from the default 7, so the result cannot come from the default button.
  SeamAnswers seam(8);
  EXPECT_EQ(ShowBox({"t", "m", BoxIcon::Error, {{7, "a"}, {8, "b"}}, 7, false}), 8);
  ASSERT_EQ(seam.asked.size(), 1u);
  EXPECT_EQ(seam.asked[0].buttons.size(), 2u);
}

TEST(UpdaterBox, WithoutADisplayTheTextGoesToStandardError) {
  SeamAnswers seam(std::nullopt);
  testing::internal::CaptureStderr();
  const int answer = ShowBox({"Halvane PC Zeda", "The update failed.", BoxIcon::Error, {{1, "Close"}}, 1, false});
  const std::string err = testing::internal::GetCapturedStderr();
  // A box that was not shown must not look like a press of its only button, whose id is 1.
  EXPECT_EQ(answer, kBoxClosed);
  EXPECT_EQ(err, "Halvane PC Zeda: The update failed.\n");
}

TEST(UpdaterBox, TheMessageBoxProgramWithoutADisplay) {
  // The real program, next to this test: it finds no display and says so.
  const std::optional<std::string> display = [] {
    // The value is copied into a string because the pointer from getenv may no longer be valid
    // once the variable is removed.
    const char* value = std::getenv("DISPLAY");
    return value ? std::optional<std::string>(value) : std::nullopt;
  }();
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  testing::internal::CaptureStderr();
  // No seam is set in this test, so the call goes on to the real message box program.
  const int answer = ShowBox({"Halvane PC Zeda Setup", "no display here", BoxIcon::Information, {}, 0, false});
  const std::string err = testing::internal::GetCapturedStderr();
  if (display) ::setenv("DISPLAY", display->c_str(), 1);
  EXPECT_EQ(answer, kBoxClosed);
  // Only a part is compared, since the program adds its own message about the display to the same
  // stream.
  EXPECT_THAT(err, testing::HasSubstr("Halvane PC Zeda Setup: no display here\n"));
}

TEST(UpdaterNotice, ShowsWhatTheUpdaterIs) {
  SeamAnswers seam(kBoxOk);
  ShowUpdaterNotice();
  ASSERT_EQ(seam.asked.size(), 1u);
  const sdl::MessageBoxRequest& request = seam.asked[0];
  // The notice is a simple box: its flags hold the icon alone, without the button order that the
  // requests above carry.
  EXPECT_TRUE(request.simple);
  EXPECT_EQ(request.flags, sdl::kMessageBoxInformation);
  EXPECT_EQ(request.title, "Halvane PC Zeda Setup");
  EXPECT_EQ(request.message,
            "This is the updater of Halvane PC Zeda. The game starts it when you choose Update the game in the PC "
            "settings.");
}

}  // namespace
}  // namespace hv::setup
