// The photo panel: the start values of an activation, the cursor and value
// steps with their sounds, key repeat, the confirm rows, the value texts and
// the view. The expected values are written out by hand from the row table
// (English texts), not taken from the panel's own tables.
#include "app/loop/photo_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "support/game/recording_audio.h"

namespace hv {
namespace {

// Each direction is a single bit, so a test can hold two at once with |, as in kUp | kLeft.
constexpr std::uint32_t kUp = 0x1000, kDown = 0x2000, kLeft = 0x4000, kRight = 0x8000;
// The recorded form of a posted sound event. This one goes with cursor moves and value steps, the
// one below with a confirmed action row, so a mix-up between the two shows in the recorded calls.
constexpr const char* kCursor = "PostEvent Play_sys_cursor_01";
constexpr const char* kChange = "PostEvent Play_sys_change_01";

// One frame with `directions` held and nothing else, then one with none.
void Tap(PhotoMode& panel, game::GameAudio* audio, std::uint32_t directions) {
  // Both frames pass zero time, so neither the highlight clock nor the repeat timer moves on. The
  // second frame lets the direction go; without it the next Tap would count as a held key and not
  // as a new press.
  panel.HandleInput(audio, {directions, false}, 0.0f);
  panel.HandleInput(audio, {0, false}, 0.0f);
}

// Walks down only and relies on the cursor wrapping after the last row: from row 1 to row 0 takes
// 19 taps. The row must be in 0..19, or the loop never ends. The taps pass no audio, so a test's
// recorded sounds stay its own.
void GoTo(PhotoMode& panel, int row) {
  while (panel.cursor() != row) Tap(panel, nullptr, kDown);
}

// One frame of zero length with only the confirm flag set. It returns the action code from
// HandleInput: kNone, or the action of the row under the cursor.
int Confirm(PhotoMode& panel, game::GameAudio* audio) { return panel.HandleInput(audio, {0, true}, 0.0f); }

// A start value outside what the panel offers and the check for what it becomes. The same check
// runs on the stored start values and on the live settings.
struct BeginCase {
  const char* what;
  std::function<void(PhotoSettings&)> set;
  std::function<void(const PhotoSettings&)> check;
};

TEST(PhotoModeBegin, StartValuesAreNormalised) {
  // A focal length goes to the nearest step and a tie goes down: 9 lies midway between 8 and 10
  // and gives 8, while 100 is past the end and gives 70. Roll is held to -90..90, and an index
  // past its last choice takes the last one, such as filter 9 becoming 4.
  const std::vector<BeginCase> cases = {
      {"focal 9 (a tie)", [](PhotoSettings& s) { s.focalLength = 9.0f; },
       [](const PhotoSettings& s) { EXPECT_FLOAT_EQ(s.focalLength, 8.0f); }},
      {"focal 11", [](PhotoSettings& s) { s.focalLength = 11.0f; },
       [](const PhotoSettings& s) { EXPECT_FLOAT_EQ(s.focalLength, 10.0f); }},
      {"focal 100", [](PhotoSettings& s) { s.focalLength = 100.0f; },
       [](const PhotoSettings& s) { EXPECT_FLOAT_EQ(s.focalLength, 70.0f); }},
      {"roll 95", [](PhotoSettings& s) { s.roll = 95; }, [](const PhotoSettings& s) { EXPECT_EQ(s.roll, 90); }},
      {"roll -95", [](PhotoSettings& s) { s.roll = -95; }, [](const PhotoSettings& s) { EXPECT_EQ(s.roll, -90); }},
      {"aspect 9", [](PhotoSettings& s) { s.aspect = 9; }, [](const PhotoSettings& s) { EXPECT_EQ(s.aspect, 5); }},
      {"grid 7", [](PhotoSettings& s) { s.grid = 7; }, [](const PhotoSettings& s) { EXPECT_EQ(s.grid, 3); }},
      {"resolution 2", [](PhotoSettings& s) { s.resolution = 2; },
       [](const PhotoSettings& s) { EXPECT_EQ(s.resolution, 1); }},
      {"filter 9", [](PhotoSettings& s) { s.filter = 9; }, [](const PhotoSettings& s) { EXPECT_EQ(s.filter, 4); }},
  };
  for (const BeginCase& c : cases) {
    SCOPED_TRACE(c.what);
    PhotoSettings start;
    c.set(start);
    // A fresh panel for each case, because only a panel's first Begin copies the start values into
    // the live settings. A shared one would keep the first case's values.
    PhotoMode panel;
    panel.Begin(start);
    c.check(panel.startSettings());
    c.check(panel.settings);
  }
}

TEST(PhotoModeBegin, OnlyTheFirstActivationAdoptsItsStartValues) {
  PhotoMode panel;
  EXPECT_FALSE(panel.initialised());
  EXPECT_EQ(panel.settings, PhotoSettings{});  // 12 mm, everything on, aspect off
  EXPECT_FLOAT_EQ(panel.settings.focalLength, 12.0f);
  PhotoSettings first;
  first.focalLength = 24.0f;
  first.bloom = false;
  panel.Begin(first);
  EXPECT_TRUE(panel.initialised());
  EXPECT_FLOAT_EQ(panel.settings.focalLength, 24.0f);
  // Changes in the first activation carry over into the second.
  GoTo(panel, 2);
  // Roll 0 is index 18, so one step right gives index 19, which is 5 * 19 - 90 = 5 degrees.
  Tap(panel, nullptr, kRight);
  EXPECT_EQ(panel.settings.roll, 5);
  PhotoSettings second;
  second.focalLength = 50.0f;
  second.roll = 95;  // normalised in the start values
  // A later Begin puts the cursor and the highlight clock back to zero and replaces the start
  // values, but leaves the live settings alone: 24 mm, roll 5 and bloom off all outlast it.
  panel.Begin(second);
  EXPECT_EQ(panel.cursor(), 0);
  EXPECT_FLOAT_EQ(panel.highlightClock(), 0.0f);
  EXPECT_FLOAT_EQ(panel.settings.focalLength, 24.0f);
  EXPECT_EQ(panel.settings.roll, 5);
  EXPECT_FALSE(panel.settings.bloom);
  EXPECT_FLOAT_EQ(panel.startSettings().focalLength, 50.0f);
  EXPECT_EQ(panel.startSettings().roll, 90);
  // "Reset settings" goes back to the second activation's start values.
  test::RecordingAudio audio;
  // The recorder is passed only to the confirm, so the single change sound expected below comes
  // from the reset itself and not from the walk to row 19.
  GoTo(panel, 19);
  EXPECT_EQ(Confirm(panel, &audio), PhotoMode::kSettingsReset);
  EXPECT_EQ(panel.settings, panel.startSettings());
  EXPECT_FLOAT_EQ(panel.settings.focalLength, 50.0f);
  EXPECT_TRUE(panel.settings.bloom);
  EXPECT_EQ(audio.calls, std::vector<std::string>{kChange});
}

TEST(PhotoModeInput, TheCursorWrapsAndPlaysTheCursorSound) {
  test::RecordingAudio audio;
  PhotoMode panel;
  panel.Begin(PhotoSettings{});
  panel.HandleInput(&audio, {0, false}, 0.5f);
  EXPECT_FLOAT_EQ(panel.highlightClock(), 30.0f);  // sixtieths of a second
  // Up from row 0 wraps to row 19. The move also restarts the highlight clock, which stood at 30
  // just before.
  Tap(panel, &audio, kUp);
  EXPECT_EQ(panel.cursor(), 19);
  EXPECT_FLOAT_EQ(panel.highlightClock(), 0.0f);
  Tap(panel, &audio, kDown);
  EXPECT_EQ(panel.cursor(), 0);
  EXPECT_EQ(audio.calls, (std::vector<std::string>{kCursor, kCursor}));
  // Up and left together: the cursor moves, the value stays.
  GoTo(panel, 3);
  // From the speed row, up takes the cursor to row 2. The left press is dropped for that frame, so
  // neither the row left behind nor the one reached changes its value.
  Tap(panel, &audio, kUp | kLeft);
  EXPECT_EQ(panel.cursor(), 2);
  EXPECT_EQ(panel.settings.speed, 1u);
  EXPECT_EQ(panel.settings.focalLength, 12.0f);
  // Down and up together: up wins.
  Tap(panel, &audio, kUp | kDown);
  // Up leads from row 2 to row 1; had down won, the cursor would be on row 3.
  EXPECT_EQ(panel.cursor(), 1);
  // Left and right together: lower wins.
  Tap(panel, &audio, kLeft | kRight);
  // The cursor is now on the focal length row, where left goes from 12 to 10 mm and right would
  // have gone to 14.
  EXPECT_FLOAT_EQ(panel.settings.focalLength, 10.0f);
}

// One value step: the row, a change made to the live settings beforehand, the direction, the
// expected result, and whether a sound is due. A sound is due just when the value really moves.
struct StepCase {
  const char* what;
  int row;
  std::function<void(PhotoSettings&)> set;
  int delta;
  std::function<void(const PhotoSettings&)> check;
  bool sound;
};

TEST(PhotoModeInput, StepValueClampsOrWrapsAsTheRowHasIt) {
  // Focal length, roll, focus, aperture and exposure stop at their ends, while speed, the
  // switches, aspect, grid, resolution and filter wrap. A roll between steps is first brought down
  // to an index: 3 degrees gives (3 + 90) / 5 = 18.6, so index 18, and one step left is index 17,
  // or -5 degrees.
  const std::vector<StepCase> cases = {
      {"focal length left at 8 mm", 1, [](PhotoSettings& s) { s.focalLength = 8.0f; }, -1,
       [](const PhotoSettings& s) { EXPECT_FLOAT_EQ(s.focalLength, 8.0f); }, false},
      {"focal length right at 70 mm", 1, [](PhotoSettings& s) { s.focalLength = 70.0f; }, 1,
       [](const PhotoSettings& s) { EXPECT_FLOAT_EQ(s.focalLength, 70.0f); }, false},
      {"focal length right at 12 mm", 1, [](PhotoSettings&) {}, 1,
       [](const PhotoSettings& s) { EXPECT_FLOAT_EQ(s.focalLength, 14.0f); }, true},
      {"roll right at index 20", 2, [](PhotoSettings& s) { s.roll = 10; }, 1,
       [](const PhotoSettings& s) { EXPECT_EQ(s.roll, 15); }, true},
      {"roll left at -90", 2, [](PhotoSettings& s) { s.roll = -90; }, -1,
       [](const PhotoSettings& s) { EXPECT_EQ(s.roll, -90); }, false},
      {"roll left from 3 (index 18)", 2, [](PhotoSettings& s) { s.roll = 3; }, -1,
       [](const PhotoSettings& s) { EXPECT_EQ(s.roll, -5); }, true},
      {"speed right from fast wraps", 3, [](PhotoSettings& s) { s.speed = 2; }, 1,
       [](const PhotoSettings& s) { EXPECT_EQ(s.speed, 0u); }, true},
      {"speed left from slow wraps", 3, [](PhotoSettings& s) { s.speed = 0; }, -1,
       [](const PhotoSettings& s) { EXPECT_EQ(s.speed, 2u); }, true},
      {"depth of field right from on wraps", 5, [](PhotoSettings&) {}, 1,
       [](const PhotoSettings& s) { EXPECT_FALSE(s.depthOfField); }, true},
      {"flashlight left from on wraps", 18, [](PhotoSettings&) {}, -1,
       [](const PhotoSettings& s) { EXPECT_FALSE(s.flashlight); }, true},
      {"body left from hidden wraps", 17, [](PhotoSettings& s) { s.bodyShown = false; }, -1,
       [](const PhotoSettings& s) { EXPECT_TRUE(s.bodyShown); }, true},
      {"focus left at auto", 6, [](PhotoSettings&) {}, -1,
       [](const PhotoSettings& s) { EXPECT_EQ(s.focus, 0u); }, false},
      {"aperture right at f/16", 7, [](PhotoSettings& s) { s.aperture = 8; }, 1,
       [](const PhotoSettings& s) { EXPECT_EQ(s.aperture, 8u); }, false},
      {"exposure right from 12 stays", 8, [](PhotoSettings& s) { s.exposure = 12; }, 1,
       [](const PhotoSettings& s) { EXPECT_EQ(s.exposure, 12); }, false},
      {"aspect left from off is 1:1", 13, [](PhotoSettings&) {}, -1,
       [](const PhotoSettings& s) { EXPECT_EQ(s.aspect, 5); }, true},
      {"grid right from centre wraps", 14, [](PhotoSettings& s) { s.grid = 3; }, 1,
       [](const PhotoSettings& s) { EXPECT_EQ(s.grid, 0); }, true},
      {"resolution right from 4K wraps", 15, [](PhotoSettings& s) { s.resolution = 1; }, 1,
       [](const PhotoSettings& s) { EXPECT_EQ(s.resolution, 0); }, true},
      {"filter left from off is muted", 16, [](PhotoSettings&) {}, -1,
       [](const PhotoSettings& s) { EXPECT_EQ(s.filter, 4); }, true},
      {"an action row has one value", 4, [](PhotoSettings&) {}, 1,
       [](const PhotoSettings& s) { EXPECT_EQ(s, PhotoSettings{}); }, false},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.what);
    PhotoMode panel;
    panel.Begin(PhotoSettings{});
    GoTo(panel, c.row);
    // Written straight into the live settings after Begin, so that a value such as roll 3 reaches
    // StepValue as it is.
    c.set(panel.settings);
    test::RecordingAudio audio;
    // StepValue acts on the cursor's row without any key state, so neither press detection nor key
    // repeat plays a part in these cases.
    panel.StepValue(&audio, c.delta);
    c.check(panel.settings);
    // A step held at an end and a step on a one-value action row both leave the value alone and
    // must stay silent.
    EXPECT_EQ(audio.calls.size(), c.sound ? 1u : 0u);
    // EXPECT_EQ carries on after a failure, so the empty check keeps calls[0] from being read when
    // no sound was recorded.
    if (c.sound && !audio.calls.empty()) {
      EXPECT_EQ(audio.calls[0], kCursor);
    }
  }
}

TEST(PhotoModeInput, EveryRollIndexStoresFiveDegreesASteps) {
  PhotoMode panel;
  PhotoSettings start;
  start.roll = -90;
  panel.Begin(start);
  GoTo(panel, 2);
  // From -90 to 90 in steps of 5 there are 37 values, index 0 to 36. The last pass checks index 36
  // (5 * 36 - 90 = 90) and then steps once more, which must leave the roll at 90.
  for (int i = 0; i < 37; ++i) {
    EXPECT_EQ(panel.RowValue(2), i);
    EXPECT_EQ(panel.settings.roll, 5 * i - 90);
    panel.StepValue(nullptr, 1);
  }
  EXPECT_EQ(panel.settings.roll, 90);  // held at the end
}

// Without an audio interface nothing is posted, and every step still acts.
TEST(PhotoModeInput, WithoutAudioEveryStepStillWorks) {
  PhotoMode panel;
  panel.Begin(PhotoSettings{});
  Tap(panel, nullptr, kUp);
  EXPECT_EQ(panel.cursor(), 19);
  Tap(panel, nullptr, kDown);
  // The first down wraps from row 19 to row 0 and this one reaches row 1, so the right press below
  // moves the focal length from 12 to 14 mm.
  Tap(panel, nullptr, kDown);
  Tap(panel, nullptr, kRight);
  EXPECT_FLOAT_EQ(panel.settings.focalLength, 14.0f);
  // Row 1 holds a value and no action, so confirming there returns kNone. GoTo then goes round
  // through row 19 to reach row 0.
  EXPECT_EQ(Confirm(panel, nullptr), PhotoMode::kNone);
  GoTo(panel, 0);
  EXPECT_EQ(Confirm(panel, nullptr), PhotoMode::kTakePhoto);
}

TEST(PhotoModeInput, ConfirmActsOnTheThreeActionRowsOnly) {
  struct Case {
    int row;
    int result;
  };
  // The rows with an action are 0, 4 and 19, with results 1, 2 and 3. Rows 1, 5 and 18 are value
  // rows next to them and must return 0.
  for (const Case& c : {Case{0, 1}, Case{4, 2}, Case{19, 3}, Case{1, 0}, Case{5, 0}, Case{18, 0}}) {
    SCOPED_TRACE(c.row);
    PhotoMode panel;
    panel.Begin(PhotoSettings{});
    GoTo(panel, c.row);
    // One second brings the highlight clock to 60. An action row must set it back to 0 and a value
    // row must leave it at 60, which could not be told apart if the clock still stood at 0.
    panel.HandleInput(nullptr, {0, false}, 1.0f);
    test::RecordingAudio audio;
    EXPECT_EQ(Confirm(panel, &audio), c.result);
    if (c.result != 0) {
      EXPECT_EQ(audio.calls, std::vector<std::string>{kChange});
      EXPECT_FLOAT_EQ(panel.highlightClock(), 0.0f);
    } else {
      EXPECT_TRUE(audio.calls.empty());
      EXPECT_FLOAT_EQ(panel.highlightClock(), 60.0f);
    }
  }
}

// A held direction acts at the press, again after 0.5 s (the repeat timer
// starts at -0.4 s and acts once it reaches 0.1 s) and then every 0.1 s.
TEST(PhotoModeInput, AHeldDirectionRepeats) {
  PhotoMode panel;
  PhotoSettings start;
  // Starting at the lowest roll leaves room for the whole test: six steps right reach -60, far
  // from the stop at 90, and the two steps left at the end only go back to -70.
  start.roll = -90;
  panel.Begin(start);
  GoTo(panel, 2);
  std::vector<float> acted;
  int last = panel.settings.roll;
  constexpr float kFrame = 0.01f;
  for (int frame = 0; frame <= 100; ++frame) {
    panel.HandleInput(nullptr, {kRight, false}, frame == 0 ? 0.0f : kFrame);
    // An action is noticed by the roll changing, and its time is worked out from the frame number.
    // Frame 0 passes no time, so the press itself is logged at 0.
    if (panel.settings.roll != last) acted.push_back(static_cast<float>(frame) * kFrame);
    last = panel.settings.roll;
  }
  // ASSERT and not EXPECT, because the lines below index into acted and must not run on a shorter
  // list.
  ASSERT_EQ(acted.size(), 6u);  // 0, 0.5, 0.6, 0.7, 0.8, 0.9 (and 1.0 on the edge)
  EXPECT_FLOAT_EQ(acted[0], 0.0f);
  // The panel's timer adds up many float steps of 0.01 s and may cross its limit a frame late, so
  // the check allows one and a half frames.
  EXPECT_NEAR(acted[1], 0.5f, kFrame * 1.5f);
  for (std::size_t i = 2; i < acted.size(); ++i) EXPECT_NEAR(acted[i] - acted[i - 1], 0.1f, kFrame * 1.5f);
  // A second direction pressed while one is held acts at once, on its own.
  const int before = panel.settings.roll;
  // Right is still held from the loop and left is new. The roll goes down by one step, so the held
  // right adds nothing in this frame.
  panel.HandleInput(nullptr, {kRight | kLeft, false}, kFrame);
  EXPECT_EQ(panel.settings.roll, before - 5);
  // Letting go of both and pressing again acts at once too.
  panel.HandleInput(nullptr, {0, false}, kFrame);
  panel.HandleInput(nullptr, {kLeft, false}, kFrame);
  EXPECT_EQ(panel.settings.roll, before - 10);
}

// A row, a change to the default settings, and the text the panel should show for that row.
struct TextCase {
  int row;
  std::function<void(PhotoSettings&)> set;
  std::string text;
};

TEST(PhotoModeText, ValueTexts) {
  const auto none = [](PhotoSettings&) {};
  // Exposure index 6 is 0 EV and each index is half a stop: 0 gives -3.0, 7 gives +0.5 and 12
  // gives +3.0. An index past the end falls back to a fixed text, such as speed 7 to Normal and
  // aperture 9 to Auto, and a row outside 0..19 gives an empty text.
  const std::vector<TextCase> cases = {
      {0, none, "Capture"},
      {1, none, "12 mm"},
      {1, [](PhotoSettings& s) { s.focalLength = 27.6f; }, "28 mm"},
      {2, [](PhotoSettings& s) { s.roll = -45; }, "-45"},
      {2, none, "0"},
      {2, [](PhotoSettings& s) { s.roll = 5; }, "+5"},
      {3, [](PhotoSettings& s) { s.speed = 0; }, "Slow"},
      {3, [](PhotoSettings& s) { s.speed = 7; }, "Normal"},
      {3, [](PhotoSettings& s) { s.speed = 2; }, "Fast"},
      {4, none, "Reset"},
      {5, none, "On"},
      {9, [](PhotoSettings& s) { s.bloom = false; }, "Off"},
      {6, none, "Auto"},
      {6, [](PhotoSettings& s) { s.focus = 1; }, "0.3 m"},
      {6, [](PhotoSettings& s) { s.focus = 3; }, "0.75 m"},
      {6, [](PhotoSettings& s) { s.focus = 4; }, "1 m"},
      {6, [](PhotoSettings& s) { s.focus = 14; }, "15 m"},
      {6, [](PhotoSettings& s) { s.focus = 15; }, "0 m"},
      {7, [](PhotoSettings& s) { s.aperture = 1; }, "f/1.4"},
      {7, [](PhotoSettings& s) { s.aperture = 8; }, "f/16"},
      {7, [](PhotoSettings& s) { s.aperture = 9; }, "Auto"},
      {8, [](PhotoSettings& s) { s.exposure = 0; }, "-3.0 EV"},
      {8, none, "0.0 EV"},
      {8, [](PhotoSettings& s) { s.exposure = 7; }, "+0.5 EV"},
      {8, [](PhotoSettings& s) { s.exposure = 12; }, "+3.0 EV"},
      {13, none, "Off"},
      {13, [](PhotoSettings& s) { s.aspect = 1; }, "2.39:1"},
      {13, [](PhotoSettings& s) { s.aspect = 4; }, "3:2"},
      {13, [](PhotoSettings& s) { s.aspect = 5; }, "1:1"},
      {14, [](PhotoSettings& s) { s.grid = 2; }, "Golden ratio"},
      {15, [](PhotoSettings& s) { s.resolution = 1; }, "4K"},
      {15, none, "Native"},
      {16, [](PhotoSettings& s) { s.filter = 1; }, "Black and white"},
      {16, [](PhotoSettings& s) { s.filter = 5; }, "Off"},
      {17, none, "Shown"},
      {17, [](PhotoSettings& s) { s.bodyShown = false; }, "Hidden"},
      {19, none, "Reset"},
      {20, none, ""},
      {-1, none, ""},
  };
  for (const TextCase& c : cases) {
    PhotoMode panel;
    // Begin is left out on purpose of the case: it would normalise values such as filter 5 before
    // the text is made.
    c.set(panel.settings);
    EXPECT_EQ(panel.RowValueText(c.row, 0), c.text) << "row " << c.row;
  }
}

TEST(PhotoModeText, FormatTrimmedDropsTrailingZerosAndTheBarePoint) {
  EXPECT_EQ(FormatTrimmed(0.3f), "0.3");
  EXPECT_EQ(FormatTrimmed(0.75f), "0.75");
  EXPECT_EQ(FormatTrimmed(1.0f), "1");
  EXPECT_EQ(FormatTrimmed(15.0f), "15");
  EXPECT_EQ(FormatTrimmed(10.0f), "10");  // the zero before the point stays
  EXPECT_EQ(FormatTrimmed(0.0f), "0");
}

TEST(PhotoModeView, TheViewHoldsTheLinesTheCropAndTheTexts) {
  PhotoMode panel;
  panel.Begin(PhotoSettings{});
  GoTo(panel, 2);
  PhotoPanelView view;
  view.visible = true;
  // The view starts out visible and with too many rows, so the checks below show that BuildView
  // sets both afresh and does not add to what a reused view holds.
  view.rows.resize(40);
  panel.BuildView(view, 0, "", 16.0f / 9.0f);
  EXPECT_FALSE(view.visible);
  ASSERT_EQ(view.rows.size(), 23u);
  for (std::size_t i = 0; i < view.rows.size(); ++i) EXPECT_EQ(view.rows[i].heading, i == 0 || i == 6 || i == 11) << i;
  EXPECT_EQ(view.rows[0].label, "Camera");
  EXPECT_EQ(view.rows[0].value, "");
  EXPECT_FALSE(view.rows[0].adjustable);
  EXPECT_EQ(view.rows[6].label, "Lens");
  EXPECT_EQ(view.rows[11].label, "Image");
  // Take photo: no arrows.
  EXPECT_EQ(view.rows[1].label, "Take photo");
  EXPECT_FALSE(view.rows[1].adjustable || view.rows[1].canDecrease || view.rows[1].canIncrease);
  // Focal length at 12 mm: both ways; roll (the cursor's row) at 0.
  EXPECT_TRUE(view.rows[2].canDecrease && view.rows[2].canIncrease);
  EXPECT_EQ(view.rows[3].label, "Camera roll");
  EXPECT_TRUE(view.rows[3].selected);
  EXPECT_EQ(std::count_if(view.rows.begin(), view.rows.end(), [](const PhotoPanelRow& r) { return r.selected; }),
            1);
  // Focus at auto: only up; a wrapping row: both ways.
  EXPECT_EQ(view.rows[8].label, "Focus distance");
  // Focus stops at its ends and auto is its first value, so there is nothing below it. Speed
  // wraps, so both of its arrows show at any value.
  EXPECT_FALSE(view.rows[8].canDecrease);
  EXPECT_TRUE(view.rows[8].canIncrease);
  EXPECT_EQ(view.rows[4].value, "Normal");
  EXPECT_TRUE(view.rows[4].canDecrease && view.rows[4].canIncrease);
  // With an empty status text the message is the note of the row under the cursor, here the roll.
  EXPECT_EQ(view.message, "Tilts the camera sideways for a Dutch angle.");
  EXPECT_EQ(view.hint, "{dpad}: choose and change. {photo}: photo. {hide}: hide panel. {kb}{look}: look. {/kb}{back}: leave.");
  EXPECT_EQ(view.crop, (std::array<float, 4>{0.0f, 0.0f, 1.0f, 1.0f}));
  // The status text stands in for the note; the language is carried.
  panel.BuildView(view, 3, "saved", 16.0f / 9.0f);
  EXPECT_EQ(view.message, "saved");
  EXPECT_EQ(view.language, 3);
}

TEST(PhotoModeView, TheCropIsCentredOnTheScreen) {
  PhotoMode panel;
  panel.settings.aspect = 1;  // 2.39:1 on 16:9: full width
  PhotoPanelView view;
  const float screen = 16.0f / 9.0f;
  panel.BuildView(view, 0, "", screen);
  // The crop is left, top, width and height as fractions of the screen. For 2.39:1 on 16:9 the
  // height is 1.7778 / 2.39 = 0.744, which leaves a band of 0.128 above and below.
  const float h = screen / 2.39f;
  EXPECT_NEAR(view.crop[0], 0.0f, 1e-6f);
  EXPECT_NEAR(view.crop[1], (1.0f - h) / 2.0f, 1e-5f);
  EXPECT_NEAR(view.crop[2], 1.0f, 1e-6f);
  EXPECT_NEAR(view.crop[3], 1.7778f / 2.39f, 1e-4f);
  panel.settings.aspect = 5;  // 1:1: full height
  panel.settings.grid = 9;
  panel.BuildView(view, 0, "", screen);
  // A square at full height takes 1 / 1.7778 = 0.5625 of the width, so it starts at (1 - 0.5625) /
  // 2 = 0.219.
  EXPECT_NEAR(view.crop[0], (1.0f - 0.5625f) / 2.0f, 1e-5f);
  EXPECT_NEAR(view.crop[1], 0.0f, 1e-6f);
  EXPECT_NEAR(view.crop[2], 0.5625f, 1e-5f);
  EXPECT_NEAR(view.crop[3], 1.0f, 1e-6f);
  EXPECT_EQ(view.grid, 3);  // clamped
  // No usable screen: the whole frame.
  panel.BuildView(view, 0, "", 0.0f);
  EXPECT_EQ(view.crop, (std::array<float, 4>{0.0f, 0.0f, 1.0f, 1.0f}));
}

TEST(PhotoModeView, SmallFunctions) {
  PhotoMode panel;
  // Speed 3 is past the last choice and gets the normal factor of 1, matching the text fallback to
  // Normal.
  const std::pair<std::uint32_t, float> speeds[] = {{0, 0.35f}, {1, 1.0f}, {2, 2.5f}, {3, 1.0f}};
  for (const auto& [speed, factor] : speeds) {
    panel.settings.speed = speed;
    EXPECT_FLOAT_EQ(panel.SpeedFactor(), factor) << speed;
  }
  panel.settings.aspect = 0x101;  // the low byte counts
  // 0x101 has the low byte 1, which is 2.39:1. The argument is the ratio used when the aspect is
  // off, as the case with aspect 0 below shows by giving 1.5 back.
  EXPECT_FLOAT_EQ(panel.AspectRatio(1.5f), 2.39f);
  panel.settings.aspect = 3;
  EXPECT_FLOAT_EQ(panel.AspectRatio(1.5f), 4.0f / 3.0f);
  panel.settings.aspect = 0;
  EXPECT_FLOAT_EQ(panel.AspectRatio(1.5f), 1.5f);
  panel.settings.focus = 3;
  EXPECT_FLOAT_EQ(panel.FocusDistance(), 0.75f);
  // Focus has 15 values, 0 to 14, so 15 is one past the end and gives 0, as aperture 0 (auto) does
  // below.
  panel.settings.focus = 15;
  EXPECT_FLOAT_EQ(panel.FocusDistance(), 0.0f);
  panel.settings.aperture = 3;
  EXPECT_FLOAT_EQ(panel.Aperture(), 2.8f);
  panel.settings.aperture = 0;
  EXPECT_FLOAT_EQ(panel.Aperture(), 0.0f);
  EXPECT_FLOAT_EQ(LetterboxAspect(1), 2.39f);
  EXPECT_FLOAT_EQ(LetterboxAspect(2), 1.85f);
  EXPECT_FLOAT_EQ(LetterboxAspect(0), 0.0f);
  // LetterboxAspect has its own numbering: 3 has no ratio here and gives 0, while the panel's
  // aspect 3 is 4:3. The two indexes must not be swapped.
  EXPECT_FLOAT_EQ(LetterboxAspect(3), 0.0f);
  const auto lines = [](std::int32_t grid) {
    const std::span<const float> s = PhotoGridLines(grid);
    // Copied into a vector because std::span has no comparison operator for EXPECT_EQ to use.
    return std::vector<float>(s.begin(), s.end());
  };
  EXPECT_EQ(lines(1), (std::vector<float>{1.0f / 3.0f, 2.0f / 3.0f}));
  // The two lines mirror each other about the centre: 0.381966 + 0.618034 = 1.
  EXPECT_EQ(lines(2), (std::vector<float>{0.381966f, 0.618034f}));
  EXPECT_EQ(lines(3), std::vector<float>{0.5f});
  EXPECT_TRUE(lines(0).empty());
  EXPECT_TRUE(lines(4).empty());
  // Values per row, 0 to 19. The action rows 0, 4 and 19 have one each, which is why a step there
  // changes nothing. A change to any row's choices must be matched here and in the end cases of
  // the step test.
  const int counts[] = {1, 12, 37, 3, 1, 2, 15, 9, 13, 2, 2, 2, 2, 6, 4, 2, 5, 2, 2, 1};
  for (int row = 0; row < 20; ++row) EXPECT_EQ(PhotoRowValueCount(row), counts[row]) << row;
}

}  // namespace
}  // namespace hv
