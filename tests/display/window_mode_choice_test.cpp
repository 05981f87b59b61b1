// Window modes without a display: the mode of the run, the exclusive-mode
// choice, refresh-rate labels and the texts of the display lines.
#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>
#include <vector>

#include "display/window_modes.h"
#include "settings/settings.h"
#include "case_name.h"
#include "platform/files.h"
#include "platform/sdl.h"

namespace hv {
namespace {

// Checks the decisions and texts behind the window modes on plain values, with no window or
// display opened. Two tables drive the mode of the run and the choice of an exclusive mode; the
// tests between and after them fix the rate labels, the log texts, the window creation flags and
// the description of the foreground window. Mode builds the display modes used as input. Several
// tests chain the functions as a caller would: the index chosen by ChooseExclusiveMode picks the
// mode that ExclusiveModeLine describes, with the text of OfferedRatesText put in.
sdl::DisplayMode Mode(int w, int h, double rate) {
  sdl::DisplayMode m;
  m.w = w;
  m.h = h;
  m.refreshRate = rate;
  return m;
}

struct ModeCase {
  const char* what;
  int fullscreen;
  bool gamescope;
  // Whether the mode was picked rather than just read from the settings; in the table it matters
  // only for a window under gamescope.
  bool chosen;
  int mode;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.what; }

class WindowModeTable : public testing::TestWithParam<ModeCase> {};

TEST_P(WindowModeTable, ModeOfTheRun) {
  const ModeCase& c = GetParam();
  Settings s;
  s.display.fullscreen = c.fullscreen;
  EXPECT_EQ(WindowMode(s, c.gamescope, c.chosen), c.mode) << c.what;
}

// Stored values are clamped: 7 gives 2 and -3 gives 0. Under gamescope the answer is borderless,
// with one exception: a window that was picked stays a window, while a picked exclusive mode still
// becomes borderless.
INSTANTIATE_TEST_SUITE_P(Cases, WindowModeTable,
                         testing::Values(ModeCase{"window", 0, false, false, 0},
                                         ModeCase{"borderless", 1, false, false, 1},
                                         ModeCase{"exclusive", 2, false, false, 2},
                                         ModeCase{"above the range", 7, false, false, 2},
                                         ModeCase{"below the range", -3, false, false, 0},
                                         ModeCase{"gamescope, exclusive", 2, true, false, 1},
                                         ModeCase{"gamescope, exclusive picked", 2, true, true, 1},
                                         ModeCase{"gamescope, window", 0, true, false, 1},
                                         ModeCase{"gamescope, window picked", 0, true, true, 0},
                                         ModeCase{"gamescope, borderless", 1, true, false, 1}),
                         [](const testing::TestParamInfo<ModeCase>& info) { return test::CaseName(info.param.what); });

TEST(WindowMode, NamesAndTheApplicationForm) {
  EXPECT_STREQ(WindowModeName(2), "exclusive fullscreen");
  EXPECT_STREQ(WindowModeName(1), "borderless fullscreen");
  EXPECT_STREQ(WindowModeName(0), "window");
  // Names are not clamped the way WindowMode clamps: any value tried here other than 1 and 2 is
  // called "window", even 5.
  EXPECT_STREQ(WindowModeName(5), "window");
  EXPECT_STREQ(WindowModeName(-1), "window");

  // The one-argument WindowMode accepts any object with these three members, so an unnamed local
  // struct can stand in for the application. The same setting 0 gives 1 until windowModeChosen is
  // true.
  struct {
    Settings settings;
    bool gamescope = true;
    bool windowModeChosen = false;
  } app;
  app.settings.display.fullscreen = 0;
  EXPECT_EQ(WindowMode(app), 1);
  app.windowModeChosen = true;
  EXPECT_EQ(WindowMode(app), 0);
}

TEST(RefreshRateLabel, WholeRatesLoseTheirDecimals) {
  EXPECT_EQ(RefreshRateLabel(60.0), "60 Hz");
  EXPECT_EQ(RefreshRateLabel(60.001), "60 Hz");
  // 143.996 is 0.004 from a whole number and is rounded; 60.01 further down is 0.01 away and keeps
  // its decimals, so the limit lies between the two.
  EXPECT_EQ(RefreshRateLabel(143.996), "144 Hz");
  EXPECT_EQ(RefreshRateLabel(59.94), "59.94 Hz");
  EXPECT_EQ(RefreshRateLabel(119.88), "119.88 Hz");
  EXPECT_EQ(RefreshRateLabel(60.01), "60.01 Hz");
  EXPECT_EQ(RefreshRateLabel(0.0), "0 Hz");
}

struct ChoiceCase {
  const char* what;
  std::vector<sdl::DisplayMode> modes;
  int width;
  int height;
  // Zero or a negative rate asks for the highest one offered.
  double rate;
  // An index into `modes` as passed in, not into a sorted or filtered copy, because callers look
  // the mode up with it.
  int takenIndex;  // -1: none taken
  int chosenW;
  int chosenH;
  // Counts the different usable sizes of the whole list, whatever size is chosen.
  std::size_t distinctSizes;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.what; }

class ExclusiveChoiceTable : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ExclusiveChoiceTable, NearestSizeThenRate) {
  const ChoiceCase& c = GetParam();
  const ExclusiveModeChoice choice = ChooseExclusiveMode(c.modes, c.width, c.height, c.rate);
  if (c.takenIndex < 0) {
    EXPECT_FALSE(choice.taken) << c.what;
  } else {
    // Stops the test here when nothing was taken, since reading the empty optional on the next
    // line would be undefined.
    ASSERT_TRUE(choice.taken) << c.what;
    EXPECT_EQ(*choice.taken, static_cast<std::size_t>(c.takenIndex)) << c.what;
  }
  EXPECT_EQ(choice.width, c.chosenW) << c.what;
  EXPECT_EQ(choice.height, c.chosenH) << c.what;
  EXPECT_EQ(choice.distinctSizes, c.distinctSizes) << c.what;
}

// Size is settled before rate: 1920x1080 at 120 Hz wins over 1280x720 although only the latter has
// the 144 Hz asked for. At equal distance area decides: 1600 and 1400 are both 100 from 1500, and
// 1400x1000 is smaller. In the last case INT_MIN is 2^31 + 2^14 away from 16384, which no int
// holds, and the two squares add up to 2^63 + 2^47 + 2^29, past a signed 64-bit integer as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExclusiveChoiceTable,
    testing::Values(
        // 220^2 + 130^2 against 100^2 + 50^2.
        ChoiceCase{"nearest size", {Mode(1920, 1080, 60), Mode(1600, 900, 60)}, 1700, 950, 60, 1, 1600, 900, 2},
        ChoiceCase{"equal distance: the smaller area",
                   {Mode(1600, 1000, 60), Mode(1400, 1000, 60)}, 1500, 1000, 60, 1, 1400, 1000, 2},
        ChoiceCase{"equal distance and area: the narrower",
                   {Mode(1200, 1000, 60), Mode(1000, 1200, 60)}, 1100, 1100, 60, 1, 1000, 1200, 2},
        ChoiceCase{"rate not offered: the highest",
                   {Mode(1920, 1080, 60), Mode(1920, 1080, 120), Mode(1280, 720, 144)}, 1920, 1080, 144, 1, 1920,
                   1080, 2},
        ChoiceCase{"asked rate before a higher one listed first",
                   {Mode(1920, 1080, 60), Mode(1920, 1080, 59.94)}, 1920, 1080, 59.94, 1, 1920, 1080, 1},
        ChoiceCase{"within a hundredth of a hertz",
                   {Mode(1920, 1080, 75), Mode(1920, 1080, 60)}, 1920, 1080, 60.005, 1, 1920, 1080, 1},
        ChoiceCase{"automatic rate: the highest",
                   {Mode(1920, 1080, 60), Mode(1920, 1080, 165), Mode(1920, 1080, 144)}, 1920, 1080, 0, 1, 1920,
                   1080, 1},
        ChoiceCase{"equal highest rates: the first",
                   {Mode(1920, 1080, 60), Mode(1920, 1080, 60)}, 1920, 1080, -1, 0, 1920, 1080, 1},
        ChoiceCase{"repeated sizes count once",
                   {Mode(2560, 1440, 60), Mode(1920, 1080, 60), Mode(2560, 1440, 30)}, 2000, 1100, 0, 1, 1920, 1080,
                   2},
        ChoiceCase{"no modes: the asked size, nothing taken", {}, 1600, 900, 60, -1, 1600, 900, 0},
        ChoiceCase{"empty sizes do not count",
                   {Mode(0, 0, 60), Mode(1280, 0, 60)}, 1600, 900, 60, -1, 1600, 900, 0},
        ChoiceCase{"far-off sizes do not overflow",
                   {Mode(16384, 16384, 60), Mode(1, 1, 60)}, INT_MIN, INT_MIN, 0, 1, 1, 1, 2}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return test::CaseName(info.param.what); });

TEST(ExclusiveChoice, OfferedRatesCountNearRepeatsOnceHighestFirst) {
  const std::vector<sdl::DisplayMode> modes = {Mode(1920, 1080, 59.94), Mode(1920, 1080, 60),
                                               Mode(1920, 1080, 60.004), Mode(1280, 720, 144),
                                               Mode(1920, 1080, 0)};
  // 60 and 60.004 are 0.004 apart and count as one rate, 59.94 stays separate, the mode with rate
  // 0 is left out, and 144 belongs to another size.
  EXPECT_EQ(OfferedRatesText(modes, 1920, 1080), "60 Hz, 59.94 Hz");
  EXPECT_EQ(OfferedRatesText(modes, 1280, 720), "144 Hz");
  EXPECT_EQ(OfferedRatesText(modes, 800, 600), "none");
  EXPECT_EQ(OfferedRatesText({Mode(1920, 1080, 0)}, 1920, 1080), "none");
}

TEST(ExclusiveChoice, LineNamesTheRateAskedAndWhatWasOffered) {
  const std::vector<sdl::DisplayMode> modes = {Mode(1920, 1080, 120), Mode(1920, 1080, 60), Mode(1280, 720, 60)};
  const ExclusiveModeChoice choice = ChooseExclusiveMode(modes, 1920, 1080, 144);
  ASSERT_TRUE(choice.taken);
  // Three modes but two sizes, hence "2 sizes". The mode's own rate has two decimals, 120.00,
  // while the rates asked for and offered use the short label.
  EXPECT_EQ(ExclusiveModeLine(modes[*choice.taken], choice.distinctSizes, 1920, 1080, 144,
                              OfferedRatesText(modes, 1920, 1080)),
            "display: exclusive mode 1920x1080 @ 120.00 Hz, the closest of 2 sizes to hv.ini's 1920x1080; refresh "
            "rate 144 Hz is not offered at this size, the highest instead (offered at this size: 120 Hz, 60 Hz)");
  // The mode's rate equals the one asked for, so the remark about a missing rate drops out; with 0
  // asked, as in the next check, the line says Auto.
  EXPECT_EQ(ExclusiveModeLine(Mode(1920, 1080, 59.94), 1, 1920, 1080, 59.94, "59.94 Hz"),
            "display: exclusive mode 1920x1080 @ 59.94 Hz, the closest of 1 sizes to hv.ini's 1920x1080; refresh "
            "rate 59.94 Hz (offered at this size: 59.94 Hz)");
  EXPECT_EQ(ExclusiveModeLine(Mode(1600, 900, 165), 3, 1700, 950, 0, "165 Hz"),
            "display: exclusive mode 1600x900 @ 165.00 Hz, the closest of 3 sizes to hv.ini's 1700x950; refresh "
            "rate Auto, the highest (offered at this size: 165 Hz)");
}

TEST(DisplayModesText, LongListsEndWithTheCountLeftOut) {
  EXPECT_EQ(FullscreenModesText({}), "none");
  // Rates are rounded to whole numbers in this list, unlike in the labels: 59.94 shows as 60.
  EXPECT_EQ(FullscreenModesText({Mode(1920, 1080, 59.94), Mode(1600, 900, 60)}), "1920x1080@60 1600x900@60");

  std::vector<sdl::DisplayMode> modes;
  // Widths fall by 10, so each entry can be told from the others: the 64th is 4000 - 630 = 3370
  // and the 65th 3360. The text stops after 64 and counts the other 6.
  for (int i = 0; i < 70; ++i) modes.push_back(Mode(4000 - i * 10, 2000, 60));
  const std::string text = FullscreenModesText(modes);
  EXPECT_NE(text.find("3370x2000@60 (and 6 more)"), std::string::npos) << text;
  EXPECT_EQ(text.find("3360x2000"), std::string::npos);
  // rfind with position 0 matches only at the very start, which makes it a prefix check.
  EXPECT_EQ(text.rfind("4000x2000@60 ", 0), 0u);

  // Exactly at the limit nothing is left out, so no count may follow.
  modes.resize(64);
  EXPECT_EQ(FullscreenModesText(modes).find("more"), std::string::npos);
  // The last 12 characters are the length of "3370x2000@60", so a separator left at the end would
  // fail.
  EXPECT_EQ(FullscreenModesText(modes).substr(FullscreenModesText(modes).size() - 12), "3370x2000@60");
}

TEST(GameWindow, CreationFlags) {
  const std::uint64_t base = sdl::kWindowHidden | sdl::kWindowResizable | sdl::kWindowHighPixelDensity;
  EXPECT_EQ(GameWindowFlags(false, 0), base | sdl::kWindowVulkan);
  EXPECT_EQ(GameWindowFlags(false, 1), base | sdl::kWindowVulkan | sdl::kWindowFullscreen);
  // Modes 1 and 2 give the same flags, so exclusive and borderless cannot be told apart by the
  // creation flags.
  EXPECT_EQ(GameWindowFlags(false, 2), base | sdl::kWindowVulkan | sdl::kWindowFullscreen);
  EXPECT_EQ(GameWindowFlags(true, 0), base);
  EXPECT_EQ(GameWindowFlags(true, 2), base | sdl::kWindowFullscreen);
}

TEST(ForegroundWindow, Description) {
  EXPECT_EQ(DescribeForegroundWindow({}), "no foreground window");
  ForegroundWindowInfo own;
  // No window exists at this address; the value is there only to be printed.
  own.window = reinterpret_cast<SDL_Window*>(std::uintptr_t{0x5a10});
  own.processId = CurrentProcessId();
  own.title = "Halvane";
  own.executableName = "hv";
  // The class name is still empty, which leaves two spaces after "class". The matching process id
  // adds "this game".
  EXPECT_EQ(DescribeForegroundWindow(own),
            "foreground window 0x5a10 \"Halvane\" class  of hv (pid " + std::to_string(own.processId) +
                ", this game)");
  ForegroundWindowInfo other = own;
  // Any other process id drops the "this game" remark; the emptied executable name turns into "?".
  other.processId = own.processId + 1;
  other.executableName.clear();
  other.className = "Dialog";
  EXPECT_EQ(DescribeForegroundWindow(other), "foreground window 0x5a10 \"Halvane\" class Dialog of ? (pid " +
                                                 std::to_string(other.processId) + ")");
}

}  // namespace
}  // namespace hv
