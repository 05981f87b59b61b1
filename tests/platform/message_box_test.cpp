// Message boxes through the message box program: its arguments and answer
// lines, no fork of the calling process, and a box that a player answers on a
// virtual X display.
#include <pthread.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/message_box_process.h"
#include "platform/sdl.h"
#include "support/vulkan/xvfb.h"
#include "x11_player.h"

namespace hv::sdl {
namespace {

std::atomic<int> forks{0};

// Sets or unsets an environment variable for one scope.
class EnvOverride {
 public:
  EnvOverride(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvOverride() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  EnvOverride(const EnvOverride&) = delete;
  EnvOverride& operator=(const EnvOverride&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(MessageBoxProgram, ArgumentsCarryTheBoxUnchanged) {
  const std::vector<MessageBoxRequest> requests = {
      {true, kMessageBoxError, "Halvane could not start", "line one\nline two \"quoted\" $(id) \xC3\xA9", {}},
      {true, kMessageBoxWarning, "", "", {}},
      {false, kMessageBoxInformation | kMessageBoxButtonsLeftToRight, "Rendering API", "Which one?",
       {{0, 1, "DirectX 12"}, {kButtonReturnDefault, 2, "Vulkan"}}},
      {false, kMessageBoxWarning, "t", "m", {{kButtonEscapeDefault, -1, ""}, {kButtonReturnDefault, 2147483647, " "}}},
      {false, kMessageBoxWarning, "no buttons", "m", {}},
  };
  for (const MessageBoxRequest& request : requests) {
    SCOPED_TRACE(request.title);
    const auto parsed = ParseMessageBoxProgramArguments(MessageBoxProgramArguments(request));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->simple, request.simple);
    EXPECT_EQ(parsed->flags, request.flags);
    EXPECT_EQ(parsed->title, request.title);
    EXPECT_EQ(parsed->message, request.message);
    ASSERT_EQ(parsed->buttons.size(), request.buttons.size());
    for (std::size_t i = 0; i < request.buttons.size(); ++i) {
      EXPECT_EQ(parsed->buttons[i].flags, request.buttons[i].flags);
      EXPECT_EQ(parsed->buttons[i].id, request.buttons[i].id);
      EXPECT_EQ(parsed->buttons[i].text, request.buttons[i].text);
    }
  }
}

TEST(MessageBoxProgram, ArgumentsOutsideTheLayoutAreRefused) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"simple", "16", "title"},
      {"simple", "16", "title", "message", "extra"},
      {"other", "16", "title", "message"},
      {"simple", "16x", "title", "message"},
      {"simple", "-16", "title", "message"},
      {"simple", "", "title", "message"},
      {"buttons", "16", "title", "message", "0", "1"},
      {"buttons", "16", "title", "message", "0", "one", "OK"},
      {"buttons", "16", "title", "message", "0", "99999999999", "OK"},
  };
  for (const auto& arguments : cases) {
    EXPECT_FALSE(ParseMessageBoxProgramArguments(arguments).has_value()) << testing::PrintToString(arguments);
  }
}

TEST(MessageBoxProgram, TheLastAnswerOrErrorLineCounts) {
  struct Case {
    std::string output;
    std::optional<int> pressed;
    std::optional<std::string> error;  // nullopt with no pressed: no answer at all
  };
  const std::vector<Case> cases = {
      {"answer 2\n", 2, std::nullopt},
      {"answer -1\n", -1, std::nullopt},
      {"Xlib: extension missing\nanswer 0\nLeakSanitizer: nothing\n", 0, std::nullopt},
      {"error Couldn't open X11 display\n", std::nullopt, "Couldn't open X11 display"},
      {"answer 1\nerror later\n", std::nullopt, "later"},
      {"answer x\n", std::nullopt, std::nullopt},
      {"answers 3\n", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"answer 5", 5, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const auto answer = FindMessageBoxAnswer(c.output);
    if (!c.pressed && !c.error) {
      EXPECT_FALSE(answer.has_value());
      continue;
    }
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->pressed, c.pressed);
    if (c.error) {
      EXPECT_EQ(answer->error, *c.error);
    }
  }
  // An error text keeps to its one line.
  const std::string line = MessageBoxAnswerLine({std::nullopt, "two\nlines\r"});
  EXPECT_EQ(line, "error two lines \n");
  EXPECT_EQ(FindMessageBoxAnswer(line)->error, "two lines ");
  EXPECT_EQ(FindMessageBoxAnswer(MessageBoxAnswerLine({-7, {}}))->pressed, -7);
}

TEST(MessageBoxProgram, LongLinesAreWrappedToTheWidthGiven) {
  // Every byte but a UTF-8 continuation byte is one pixel wide here.
  const auto width = [](std::string_view text) {
    int w = 0;
    for (const char c : text) w += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return w;
  };
  struct Case {
    std::string text;
    int maxWidth;
    std::string wrapped;
  };
  const std::vector<Case> cases = {
      {"short line", 20, "short line"},
      {"one two three four", 9, "one two\nthree\nfour"},
      {"one two  three", 7, "one two\nthree"},           // the break takes every space there
      {"first\n\nsecond line here", 8, "first\n\nsecond\nline\nhere"},  // own breaks stay
      {"/a/very/long/path/without/spaces", 10, "/a/very/lo\nng/path/wi\nthout/spac\nes"},
      {"ab \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 2, "ab\n\xC3\xA9\xC3\xA9\n\xC3\xA9\xC3\xA9"},  // never inside a character
      {"x", 0, "x"},
      {"", 5, ""},
      {"wide", 1, "w\ni\nd\ne"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string wrapped = WrapMessageText(c.text, c.maxWidth, width);
    EXPECT_EQ(wrapped, c.wrapped);
    if (c.maxWidth < 1) continue;
    std::size_t start = 0;
    while (start <= wrapped.size()) {
      const std::size_t lf = std::min(wrapped.find('\n', start), wrapped.size());
      EXPECT_LE(width(std::string_view(wrapped).substr(start, lf - start)), c.maxWidth);
      start = lf + 1;
    }
  }
}

TEST(MessageBox, WithoutADisplayNoBoxIsShownAndThisProcessIsNotForked) {
  // SDL2 forks for an X11 box, even before it finds that there is no
  // display; a fork of a process with other threads can block for ever.
  static const bool registered = [] { return ::pthread_atfork([] { ++forks; }, nullptr, nullptr) == 0; }();
  ASSERT_TRUE(registered);
  EnvOverride display("DISPLAY", nullptr);
  EnvOverride wayland("WAYLAND_DISPLAY", nullptr);
  // Another thread runs meanwhile, as the controller and audio threads do.
  std::atomic<bool> done{false};
  std::thread busy([&] {
    while (!done.load()) std::this_thread::yield();
  });
  const int before = forks.load();
  EXPECT_FALSE(ShowSimpleMessageBox(kMessageBoxError, "Halvane", "no display here"));
  EXPECT_FALSE(GetError().empty());
  EXPECT_FALSE(ShowMessageBox(kMessageBoxWarning, "Halvane", "no display here", {{kButtonReturnDefault, 1, "OK"}}));
  EXPECT_FALSE(GetError().empty());
  done.store(true);
  busy.join();
  EXPECT_EQ(forks.load(), before);
}

// A player on a virtual display of its own: once `Answer` is called it
// waits in a thread of its own for the box titled `title` and presses `key`
// there. A box that never appears or is never answered ends the server, so
// the box call returns and the test fails instead of hanging.
class PlayerAtADisplay {
 public:
  bool Start(std::string* why, const std::string& screen = "640x480x24") {
    return server_.emplace().Start(why, screen);
  }

  // The player connects before Answer returns: it sees only windows mapped
  // after it connected, and the box may be mapped before its thread runs.
  void Answer(std::string title, const char* key) {
    auto connected = std::make_unique<test::X11Player>(server_->Name());
    player_ = std::async(std::launch::async, [this, player = std::move(connected), title = std::move(title), key]() mutable {
      bool pressed = player->Connected() && player->WaitForWindow(title, 60000);
      if (pressed && !player->WindowSize(width_, height_)) width_ = height_ = -1;
      pressed = pressed && player->PressKey(key);
      player.reset();
      if (!pressed) server_.reset();
      return pressed;
    });
  }
  // Whether the box appeared and the key was pressed in it.
  bool Pressed() { return player_.get(); }
  // The box's size as it appeared (after Pressed).
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  int width_ = 0;
  int height_ = 0;
  std::optional<test::XvfbDisplay> server_;
  std::future<bool> player_;
};

struct KeyCase {
  const char* key;
  int expected;
};

class MessageBoxOnADisplay : public testing::TestWithParam<KeyCase> {};

TEST_P(MessageBoxOnADisplay, TheBoxAppearsAndGivesThePlayersAnswer) {
  PlayerAtADisplay player;
  std::string why;
  if (!player.Start(&why)) GTEST_SKIP() << why;
  const std::string title = std::string("Box answered with ") + GetParam().key;
  player.Answer(title, GetParam().key);
  const std::optional<int> answer =
      ShowMessageBox(kMessageBoxInformation | kMessageBoxButtonsLeftToRight, title, "Which one?",
                     {{kButtonEscapeDefault, -5, "No"}, {0, 3, "Maybe"}, {kButtonReturnDefault, 9, "Yes"}});
  const std::string error = GetError();
  ASSERT_TRUE(player.Pressed()) << "no window titled '" << title << "' appeared; the box call said: " << error;
  ASSERT_TRUE(answer.has_value()) << error;
  EXPECT_EQ(*answer, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Keys, MessageBoxOnADisplay, testing::Values(KeyCase{"Return", 9}, KeyCase{"Escape", -5}),
                         [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.key); });

TEST(MessageBox, SimpleBoxOnADisplayIsShownUntilClosed) {
  PlayerAtADisplay player;
  std::string why;
  if (!player.Start(&why)) GTEST_SKIP() << why;
  player.Answer("Halvane data folder", "Return");
  const bool shown = ShowSimpleMessageBox(kMessageBoxError, "Halvane data folder", "Cannot write here.");
  const std::string error = GetError();
  ASSERT_TRUE(player.Pressed()) << "no box appeared; the box call said: " << error;
  EXPECT_TRUE(shown) << error;
}

TEST(MessageBox, ALongMessageIsWrappedToFitTheScreen) {
  PlayerAtADisplay player;
  std::string why;
  if (!player.Start(&why, "1280x720x24")) GTEST_SKIP() << why;
  // The start-up's message for missing game files, with a long folder.
  const std::string message =
      "The Halvane game files were not found in\n/home/player/Downloads/games/console dumps/Halvane/"
      "extracted/CUSA58203-app0-patch-1.02-and-more-folders/game\n\nStart Halvane again and pick your extracted "
      "Halvane game folder (it contains chunk1.psarc and texture.qar; its name does not matter), put that folder "
      "next to hv, or start hv with --game <folder>.";
  player.Answer("Halvane could not start", "Return");
  const bool shown = ShowSimpleMessageBox(kMessageBoxError, "Halvane could not start", message);
  const std::string error = GetError();
  ASSERT_TRUE(player.Pressed()) << "no box appeared; the box call said: " << error;
  EXPECT_TRUE(shown) << error;
  EXPECT_GT(player.Width(), 0);
  EXPECT_LE(player.Width(), 1280);
  EXPECT_LE(player.Height(), 720);
}

}  // namespace
}  // namespace hv::sdl
