// The date's selfie on a date with no ghost model, driven through its pose
// control with a fixed tick of 1/64 s: opening, the choices by pad and
// pointer, taking the photo, developing, the capture request and the frame
// loop's answer, against a recording game audio.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "date_sound_audio.h"
#include "game/date/nerith_date.h"
#include "ui/draw/ui_draw_list.h"
#include "ui/prompt_text/prompt_glyph.h"
#include "support/common/log_capture.h"
#include "support/vfs/archive_writers.h"
#include "vfs/data_pack.h"
#include "vfs/data_pack_writer.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

// A power of two, so ticks add up without rounding and times can be counted exactly: 1.5 s is 96
// ticks.
constexpr float kDt = 1.0f / 64.0f;
using Events = NerithDate::SelfieEvents;

class DateSelfieTest : public ::testing::Test {
 protected:
  // Builds a whole date and runs it to its first selfie, so a test starts at the posing stage.
  // Tests that loop over cases call it again for a fresh date; the audio and the log are fixture
  // members and keep what they recorded before.
  void SetUp() override {
    DataPackWriter writer;
    std::string error;
    const std::string texts =
        "ui_photo_saved = Saved as {file}!\n"
        "ui_photo_failed = Not saved\n"
        "after = After the photo\n";
    ASSERT_TRUE(writer.Add("text/eng.txt", test::ToBytes(texts), &error)) << error;
    // The date is given this member's address, so the pack has to be open before LoadTexts reads
    // the table through it.
    pack = DataPack::Open(ArchiveSource::FromMemory(writer.Build(), "date.hvdp"), nullptr);
    date = std::make_unique<NerithDate>(&vfs, nullptr, nullptr, &audio);
    date->SetDataPack(&pack);
    date->LoadTexts();
    // Each selfie has a line after it, so a test can see the script run on once the selfie is
    // over. The runner points into this script, which therefore has to be parsed first.
    ASSERT_TRUE(date->script.Parse("selfie\nsay nerith after\nselfie\nsay nerith after\n", &error)) << error;
    date->runner = std::make_unique<DateRunner>(&date->script);
    date->phase = NerithDatePhase::Running;
    date->Advance();
  }
  void Control(const Events& events, const InputState& input = {}) { date->SelfieControl(kDt, input, events); }
  // Scale 1 and origin 0 make canvas units equal window pixels, so rectangles and pointer
  // positions can be compared directly. The capture request also depends on this: without a layout
  // the saving stage asks for none.
  void Layout() {
    date->pointerEnabled = true;
    date->uiOrigin = {0.0f, 0.0f};
    date->uiScale = 1.0f;
    date->screenSize = {1280.0f, 720.0f};
  }
  // Ticks the selfie without input until `stage` (at most `limit` ticks).
  int TicksUntil(SelfieStage stage, int limit = 1000) {
    // Ticks first and checks afterwards, so a result of n means that the nth tick reached the
    // stage. -1 means the limit ran out, which is why callers assert a result above 0.
    for (int i = 1; i <= limit; ++i) {
      Control({});
      if (date->SelfieIs(stage)) return i;
    }
    return -1;
  }

  test::LogCapture log;
  Vfs vfs;
  test::DateSoundAudio audio;
  DataPack pack;
  // Declared last and so destroyed first: the date holds pointers to the vfs, the audio and the
  // pack above.
  std::unique_ptr<NerithDate> date;
};

TEST_F(DateSelfieTest, OpeningPutsThePanelUpAndASecondSelfieKeepsTheChoices) {
  EXPECT_TRUE(date->SelfieIs(SelfieStage::Posing));
  EXPECT_EQ(date->wait, NerithDateWait::Selfie);
  EXPECT_EQ(date->selfieFocus, 0);
  EXPECT_TRUE(date->selfieRunning);
  EXPECT_TRUE(log.Contains("nerith date: selfie panel up (no player model, her alone)")) << log.Text();
  date->Advance();  // the selfie ends its own wait
  EXPECT_EQ(date->wait, NerithDateWait::Selfie);
  // A canonical WAV header takes 44 bytes, so more than that means there are samples behind it.
  ASSERT_GT(date->shutterWave.size(), 44u);
  EXPECT_EQ(std::string(date->shutterWave.begin(), date->shutterWave.begin() + 4), "RIFF");
  // Kept to compare addresses after the second selfie: an equal pointer shows that the buffer was
  // not replaced, which equal contents would not.
  const std::uint8_t* shutter = date->shutterWave.data();

  // The order is that of the panel's rows: her expression, her tilt, your expression, your tilt.
  // The last argument says whether to take the photo at once.
  date->SetSelfie(1, -2, 2, 1, false);
  // Auto and the focus are moved off their starting values so that the reset at the second selfie
  // can be seen.
  date->autoOn = true;
  date->selfieFocus = 3;
  date->TakeSelfie();
  Layout();
  ASSERT_GT(TicksUntil(SelfieStage::Saving), 0);
  date->PolaroidSaved("hv_1.png", true);
  // The answer itself does not move the script; this tick sees the finished selfie and runs on to
  // the line.
  Control({});
  ASSERT_EQ(date->wait, NerithDateWait::Line);
  EXPECT_EQ(date->lineKey, "after");

  // The second selfie: the same shutter bytes, the earlier choices, focus
  // back on the first row and auto off.
  date->wait = NerithDateWait::None;
  // With the line's wait cleared by hand, the script goes on to its second selfie.
  date->Advance();
  ASSERT_TRUE(date->SelfieIs(SelfieStage::Posing));
  EXPECT_EQ(date->shutterWave.data(), shutter);
  EXPECT_EQ(date->selfie, (std::array<int, 4>{1, -2, 2, 1}));
  EXPECT_EQ(date->selfieShown, (std::array<float, 4>{1.0f, -2.0f, 2.0f, 1.0f}));
  EXPECT_EQ(date->selfieFocus, 0);
  EXPECT_FALSE(date->autoOn);
  EXPECT_TRUE(date->selfiePoseOverride);  // on from the first photo on
}

TEST_F(DateSelfieTest, LeftAndRightStepTheFocusedChoiceWithinItsRange) {
  struct Case {
    int focus, start;
    bool right;
    int expected;
    const char* line;  // empty: nothing logged
  };
  // Values run from -2 to 2 and stop at the ends without wrapping. A step that changes nothing
  // logs nothing: row 0 at -2 stays there on left, while row 0 at 1 goes to 2 on right and logs
  // "+2".
  const Case cases[] = {
      {0, -2, false, -2, ""},
      {0, 1, true, 2, "nerith date: selfie Nerith expression +2"},
      {1, 0, false, -1, "nerith date: selfie Nerith tilt -1"},
      {2, 2, true, 2, ""},
      {3, -1, true, 0, "nerith date: selfie you tilt +0"},
      {4, 0, true, 0, ""},  // the take row has no value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.focus << " from " << c.start);
    // A capture for each case, so a line logged by an earlier step cannot satisfy or spoil this
    // one.
    test::LogCapture lines;
    date->selfie = {0, 0, 0, 0};
    // The array has four values and the take row is number 4, so indexing it would run past the
    // end.
    if (c.focus < 4) date->selfie[static_cast<std::size_t>(c.focus)] = c.start;
    date->selfieFocus = c.focus;
    Events e;
    (c.right ? e.right : e.left) = true;
    Control(e);
    if (c.focus < 4) {
      EXPECT_EQ(date->selfie[static_cast<std::size_t>(c.focus)], c.expected);
    }
    EXPECT_EQ(lines.Contains("nerith date: selfie "), std::string(c.line) != "") << lines.Text();
    if (std::string(c.line) != "") {
      EXPECT_TRUE(lines.Contains(c.line)) << lines.Text();
    }
    // Right on the take row must not take the photo either.
    EXPECT_TRUE(date->SelfieIs(SelfieStage::Posing));
  }
}

TEST_F(DateSelfieTest, ConfirmMovesDownUntilTheTakeRowAndEachTakeInputTakes) {
  // Confirm on a value row acts as a step down; from row 3 it lands on the take row, number 4,
  // still without a photo.
  for (int row = 0; row < 4; ++row) {
    date->selfieFocus = row;
    Events e;
    e.confirm = true;
    Control(e);
    EXPECT_EQ(date->selfieFocus, row + 1);
    EXPECT_TRUE(date->SelfieIs(SelfieStage::Posing));
  }
  Events up;
  up.up = true;
  date->selfieFocus = 0;
  Control(up);
  // Up on the first row stays there and does not wrap to the take row.
  EXPECT_EQ(date->selfieFocus, 0);

  struct Take {
    const char* name;
    int focus;
    Events events;
    InputState input;
  };
  Events confirm;
  confirm.confirm = true;
  InputState square;
  square.raw_pressed = raw_button::kSquare;
  InputState skipKey;
  skipKey.skip_pressed = 1;
  // Square and the skip key come in through the raw input, not the events, and are tried from rows
  // 1 and 2 to show that they take the photo without the focus on the take row.
  const Take takes[] = {{"confirm on the take row", 4, confirm, {}},
                        {"square", 1, {}, square},
                        {"the skip key", 2, {}, skipKey}};
  for (const Take& t : takes) {
    SCOPED_TRACE(t.name);
    // Taking the photo leaves the posing stage, so the next case needs a new date.
    SetUp();
    date->selfieFocus = t.focus;
    Control(t.events, t.input);
    EXPECT_TRUE(date->SelfieIs(SelfieStage::Developing));
  }
}

TEST_F(DateSelfieTest, ThePanelsRectanglesTakeClicksAndTheHigherRowWinsTheHover) {
  Layout();
  ui::UiDrawList list;
  const ui::UiCanvas canvas{{1280.0f, 720.0f}, {0.0f, 0.0f}, 1.0f};
  // The hit rectangles are set by drawing the panel, so there are none before the first draw.
  EXPECT_FALSE(date->selfieHitsReady);
  date->DrawSelfiePanel(list, canvas, {1280.0f, 720.0f});
  ASSERT_TRUE(date->selfieHitsReady);
  const float tops[] = {196.0f, 250.0f, 340.0f, 394.0f};
  for (std::size_t r = 0; r < 4; ++r) {
    // The rows come in two pairs, hers and yours: 54 units between the rows of a pair and 144 from
    // one pair to the next. The minus and plus boxes lie inside their row.
    EXPECT_EQ(date->selfieRowRects[r], glm::vec4(50.0f, tops[r], 414.0f, tops[r] + 46.0f));
    EXPECT_EQ(date->selfieMinusRects[r], glm::vec4(218.0f, tops[r], 252.0f, tops[r] + 46.0f));
    EXPECT_EQ(date->selfiePlusRects[r], glm::vec4(374.0f, tops[r], 408.0f, tops[r] + 46.0f));
  }
  EXPECT_EQ(date->selfieRowRects[4], glm::vec4(66.0f, 474.0f, 398.0f, 534.0f));

  // A click on row 2's plus: your expression up one, the focus there.
  date->pointerInUse = true;
  // Inside row 2's plus box, which spans 374 to 408 across and 340 to 386 down.
  date->pointer = {390.0f, 360.0f};
  Events click;
  click.click = true;
  Control(click);
  EXPECT_EQ(date->selfie[2], 1);
  EXPECT_EQ(date->selfieFocus, 2);
  EXPECT_TRUE(log.Contains("nerith date: selfie you expression +1")) << log.Text();

  // Overlapping rows under the pointer: the higher-numbered row wins.
  date->selfieRowRects[1] = {0.0f, 0.0f, 1280.0f, 720.0f};
  date->selfieRowRects[3] = {0.0f, 0.0f, 1280.0f, 720.0f};
  date->pointer = {10.0f, 10.0f};
  Events moved;
  moved.mouseMoved = true;
  Control(moved);
  EXPECT_EQ(date->selfieFocus, 3);

  // A click on the take button takes the photo.
  date->selfieRowRects = {};
  date->selfieRowRects[4] = {66.0f, 474.0f, 398.0f, 534.0f};
  date->pointer = {200.0f, 500.0f};
  Control(click);
  EXPECT_TRUE(date->SelfieIs(SelfieStage::Developing));
}

TEST_F(DateSelfieTest, ShownValuesEaseWhilePosingAndSetSelfieClampsAtOnce) {
  date->selfie = {2, -2, 0, 1};
  date->selfieShown = {0.0f, 0.0f, 0.0f, 0.0f};
  Control({});
  // The share of the distance still left after one tick: exp(-0.1875), about 0.829. A value going
  // from 0 to 2 therefore shows about 0.34 after this tick.
  const float keep = std::exp(-12.0f * kDt);
  EXPECT_FLOAT_EQ(date->selfieShown[0], 2.0f - 2.0f * keep);
  EXPECT_FLOAT_EQ(date->selfieShown[1], -2.0f + 2.0f * keep);
  EXPECT_FLOAT_EQ(date->selfieShown[3], 1.0f - keep);
  // Her look targets follow the shown values.
  EXPECT_EQ(date->poseTarget, date->SelfieLook().pose);

  test::LogCapture lines;
  // Out-of-range values are clamped, 7 to 2 and -9 to -2. The shown values jump along with them,
  // as no tick runs here to ease them.
  date->SetSelfie(7, -9, 1, 2, false);
  EXPECT_EQ(date->selfie, (std::array<int, 4>{2, -2, 1, 2}));
  EXPECT_EQ(date->selfieShown, (std::array<float, 4>{2.0f, -2.0f, 1.0f, 2.0f}));
  // Setting the values this way does not log the lines that stepping a row does.
  EXPECT_FALSE(lines.Contains("nerith date: selfie ")) << lines.Text();
  EXPECT_TRUE(date->SelfieIs(SelfieStage::Posing));
  date->SetSelfie(0, 0, 0, 0, true);
  EXPECT_TRUE(date->SelfieIs(SelfieStage::Developing));
  date->SetSelfie(1, 1, 1, 1, false);  // only while posing
  EXPECT_EQ(date->selfie, (std::array<int, 4>{0, 0, 0, 0}));
}

TEST_F(DateSelfieTest, ThePhotoFreezesHerLookFlashesAndStoresTheExpressions) {
  // The clock and both timers get values other than 0, so that the recorded time and the two
  // resets can be told from untouched fields.
  date->totalTime = 12.5f;
  date->blinkTimer = 0.1f;
  date->twitchTimer = 0.3f;
  date->SetSelfie(2, 0, -1, -1, true);
  EXPECT_TRUE(log.Contains("nerith date: photo (selfie: Nerith big grin tilt +0, you frown tilt -1)")) << log.Text();
  // The script's values are the expressions, the first and third arguments.
  EXPECT_EQ(date->runner->selfieValues.at("selfie:nerith"), 2);
  EXPECT_EQ(date->runner->selfieValues.at("selfie:you"), -1);
  EXPECT_TRUE(date->selfiePoseOverride);
  EXPECT_FLOAT_EQ(date->selfiePoseTime, 12.5f);
  const SelfieLookValues look = date->SelfieLook();
  EXPECT_EQ(date->selfiePose, look.pose);
  // The pose and its target are set to the same look, so nothing is left to ease and the photo
  // shows the chosen pose at once.
  EXPECT_EQ(date->pose, look.pose);
  EXPECT_EQ(date->poseTarget, look.pose);
  EXPECT_EQ(date->selfieTint, look.tint);
  EXPECT_EQ(date->tint, look.tint);
  EXPECT_EQ(date->blinkTimer, 0.0f);
  EXPECT_EQ(date->twitchTimer, 0.0f);
  EXPECT_FLOAT_EQ(date->flashTimer, 0.5f);
  EXPECT_EQ(date->flashColor, glm::vec3(1.0f));
  EXPECT_TRUE(date->photo);
  ASSERT_EQ(audio.wavs.size(), 1u);
  EXPECT_EQ(audio.wavs[0], date->shutterWave);
  // A photo taken here would play the shutter again, so the unchanged count shows that the call
  // did nothing.
  date->TakeSelfie();  // only while posing
  EXPECT_EQ(audio.wavs.size(), 1u);
}

TEST_F(DateSelfieTest, DevelopingAsksForThePolaroidsSquareAndTheAnswerShowsTheNotice) {
  Layout();
  date->TakeSelfie();
  // 2.6 x 64 is 166.4, so 166 ticks fall just short.
  const int ticks = TicksUntil(SelfieStage::Saving);
  EXPECT_EQ(ticks, 167);  // 2.6 s at 1/64 s: the 167th tick reaches it
  ASSERT_TRUE(date->captureRequest);
  // The rectangle is given as fractions of the window: left and top, then width and height. The
  // square of 576 pixels becomes 0.45 of the width and 0.8 of the height, so the fractions differ
  // although the sides are equal.
  EXPECT_FLOAT_EQ(date->polaroidRect.x, 350.392334f / 1280.0f);
  EXPECT_FLOAT_EQ(date->polaroidRect.y, 4.432556f / 720.0f);
  EXPECT_NEAR(date->polaroidRect.z, 576.0f / 1280.0f, 1e-6f);
  EXPECT_NEAR(date->polaroidRect.w, 576.0f / 720.0f, 1e-6f);
  EXPECT_TRUE(log.Contains("nerith date: selfie developed, saving the polaroid"));

  // 90 ticks are about 1.41 s, so the stage is still saving when the answer comes.
  for (int i = 0; i < 90; ++i) Control({});  // within 1.5 s
  date->PolaroidSaved("hv_20270101_000000.png", true);
  EXPECT_EQ(date->noticeText, "Saved as hv_20270101_000000.png!");
  EXPECT_FLOAT_EQ(date->noticeTimer, 6.0f);
  EXPECT_TRUE(log.Contains("nerith date: polaroid saved as hv_20270101_000000.png"));
  EXPECT_TRUE(date->SelfieIs(SelfieStage::Done));
  // The answer ends the stage but leaves the wait to the next tick.
  EXPECT_EQ(date->wait, NerithDateWait::Selfie);
  date->PolaroidSaved("late.png", false);  // no longer saving: ignored
  EXPECT_EQ(date->noticeText, "Saved as hv_20270101_000000.png!");
  Control({});
  EXPECT_EQ(date->wait, NerithDateWait::Line);
  EXPECT_EQ(date->lineKey, "after");
}

TEST_F(DateSelfieTest, WithoutALayoutNoCaptureIsAskedAndTheSaveGivesUp) {
  date->TakeSelfie();
  ASSERT_GT(TicksUntil(SelfieStage::Saving), 0);
  EXPECT_FALSE(date->captureRequest);
  // Nobody answers, so the stage runs into its own time limit, logs it and shows no notice.
  const int ticks = TicksUntil(SelfieStage::Done);
  EXPECT_EQ(ticks, 96);  // 1.5 s
  EXPECT_TRUE(log.Contains("nerith date: the polaroid was not saved (no frame took it)"));
  EXPECT_TRUE(date->noticeText.empty());
  EXPECT_EQ(date->wait, NerithDateWait::Line);  // the tick that reached Done ran on
  date->PolaroidSaved("late.png", true);
  EXPECT_TRUE(date->noticeText.empty());
}

TEST_F(DateSelfieTest, TheSavedTextTakesTheNameOnlyWhenItHoldsThePlace) {
  struct Case {
    const char* text;
    bool ok;
    const char* notice;
  };
  // The name replaces the exact text "{file}"; "{fil}" stays as written. A failed save shows the
  // other text, whatever the saved one holds.
  const Case cases[] = {{"Saved as {file}!", true, "Saved as a.png!"},
                        {"{file}", true, "a.png"},
                        {"{fil}", true, "{fil}"},
                        {"Saved!", true, "Saved!"},
                        {"Saved as {file}!", false, "Not saved"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SetUp();
    // Starts from an empty table, so the texts loaded in SetUp play no part in the case.
    date->texts = DateText();
    DataPackWriter writer;
    std::string error;
    const std::string table = std::string("ui_photo_saved = ") + c.text + "\nui_photo_failed = Not saved\n";
    ASSERT_TRUE(writer.Add("text/eng.txt", test::ToBytes(table), &error)) << error;
    // Opening into the same member is enough: the date already has its address.
    pack = DataPack::Open(ArchiveSource::FromMemory(writer.Build(), "date.hvdp"), nullptr);
    date->LoadTexts();
    Layout();
    date->TakeSelfie();
    ASSERT_GT(TicksUntil(SelfieStage::Saving), 0);
    test::LogCapture lines;
    date->PolaroidSaved("a.png", c.ok);
    EXPECT_EQ(date->noticeText, c.notice);
    if (!c.ok) {
      EXPECT_TRUE(lines.Contains("nerith date: the polaroid could not be saved (a.png)")) << lines.Text();
    }
  }
}

// Prompt glyphs of our own: square with a shadow, triangle without and a
// tiny-height glyph on the circle; nothing for the other buttons.
class FakePrompts : public ui::PromptGlyphSource {
 public:
  PromptGlyph PromptGlyphFor(PromptBinding binding, const PromptFamily&) override {
    PromptGlyph g;
    if (binding.button == 2 || binding.button == 3 || binding.button == 1) {
      g.texture = "face";
      if (binding.button == 2) g.glowTexture = "glow";
      g.aspect = 1.5f;
      g.width = 0.5f;
      // Far below the 0.05 floor, to show that a tiny height cannot blow the quad up without
      // limit.
      g.height = binding.button == 1 ? 0.01f : 0.4f;
    }
    return g;
  }
  // Different image numbers for face and shadow let the tests tell which was drawn first.
  std::uint32_t PromptImage(std::string_view texture) override { return texture == "face" ? 11u : 12u; }
};

struct Drawn {
  glm::vec4 colour;
  glm::vec2 min, max;
  std::uint32_t image;
};
// Reduces each draw command to its first vertex's colour, the box around its vertices and its
// first image. The box starts inside out, so the first vertex sets both corners.
std::vector<Drawn> Commands(const ui::UiDrawList& list) {
  std::vector<Drawn> out;
  for (std::size_t c = 0; c < list.Commands().size(); ++c) {
    const ui::UiDrawCommand& command = list.Commands()[c];
    Drawn d{list.Vertices()[command.firstVertex].colour, glm::vec2(1e9f), glm::vec2(-1e9f),
            list.States()[command.drawIndex].images[0]};
    for (std::uint32_t v = 0; v < command.vertexCount; ++v) {
      d.min = glm::min(d.min, list.Vertices()[command.firstVertex + v].position);
      d.max = glm::max(d.max, list.Vertices()[command.firstVertex + v].position);
    }
    out.push_back(d);
  }
  return out;
}
bool Near(glm::vec2 a, glm::vec2 b) { return glm::distance(a, b) < 1e-3f; }

TEST_F(DateSelfieTest, PromptsScaleByTheGlyphsHeightWithTheShadowFirst) {
  FakePrompts prompts;
  date->SetPromptSource(&prompts);
  const ui::UiCanvas canvas{{1280.0f, 720.0f}, {0.0f, 0.0f}, 1.0f};
  ui::UiDrawList list;
  // The glyph's height of 0.4 is scaled to the asked 20, so the quad is 50 high and, with the
  // aspect of 1.5, 75 wide. The glyph fills half the quad's height in width, hence the 25
  // returned. The quad is centred on that width, at 112.5, so it reaches from 75 to 150.
  EXPECT_FLOAT_EQ(date->DrawPrompt(list, canvas, 2, {100.0f, 50.0f}, false, 20.0f, 0.5f), 25.0f);
  std::vector<Drawn> drawn = Commands(list);
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].image, 12u);
  EXPECT_FLOAT_EQ(drawn[0].colour.a, 0.2f);
  EXPECT_EQ(drawn[1].image, 11u);
  EXPECT_FLOAT_EQ(drawn[1].colour.a, 0.5f);
  EXPECT_TRUE(Near(drawn[1].min, {75.0f, 25.0f}));
  EXPECT_TRUE(Near(drawn[1].max, {150.0f, 75.0f}));

  struct Case {
    int button;
    bool right;
    float width;
    float left;  // the quad's left edge, when drawn
  };
  // For the circle, 20 / 0.05 gives a quad 400 high and 600 wide and a width of 200; centred at
  // 200, its left edge is at -100.
  const Case cases[] = {{3, true, 25.0f, 50.0f},       // right-aligned: its right edge at 100
                        {1, false, 200.0f, -100.0f},   // a height under 0.05 counts as 0.05
                        {0, false, 0.0f, 0.0f}};       // no glyph: nothing
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    ui::UiDrawList one;
    EXPECT_FLOAT_EQ(date->DrawPrompt(one, canvas, c.button, {100.0f, 50.0f}, c.right, 20.0f, 1.0f), c.width);
    drawn = Commands(one);
    ASSERT_EQ(drawn.size(), c.width > 0.0f ? 1u : 0u);
    if (!drawn.empty()) {
      EXPECT_NEAR(drawn[0].min.x, c.left, 1e-3f);
    }
  }

  // The hint without a font: 8 units a byte for the label.
  ui::UiDrawList hint;
  // The result is the x after the hint: a glyph drawn at size 21 (21 x 0.5 / 0.4 = 26.25), a gap
  // of 6, three bytes of label and 4 more.
  EXPECT_FLOAT_EQ(date->DrawPromptHint(hint, canvas, 2, "abc", {100.0f, 50.0f}, 1.0f),
                  100.0f + 26.25f + 6.0f + 24.0f + 4.0f);
  // Without a glyph its width is 0 but the gap of 6 stays: 100 + 6 + 24 + 4.
  EXPECT_FLOAT_EQ(date->DrawPromptHint(hint, canvas, 0, "abc", {100.0f, 50.0f}, 1.0f), 134.0f);
}

TEST_F(DateSelfieTest, TheViewfindersSurroundCoversTheSideBarsAndTheSheetFades) {
  // A 1440 x 720 window: side bars of 80 pixels.
  const ui::UiCanvas canvas{{1440.0f, 720.0f}, {80.0f, 0.0f}, 1.0f};
  const glm::vec4 surround{0.42f, 0.3f, 0.36f, 1.0f};
  ui::UiDrawList list;
  date->selfieStage = static_cast<std::int32_t>(SelfieStage::Saving);
  date->DrawSelfieView(list, canvas, {1440.0f, 720.0f});
  std::vector<Drawn> parts;
  for (const Drawn& d : Commands(list)) {
    // Picks the surround's own quads by their exact colour, which leaves out the washes over them.
    if (d.colour == surround) parts.push_back(d);
  }
  // Top, bottom, left and right around the opening. The top strip spans the full window, side bars
  // included; the left and right ones fill just the height between top and bottom, so the strips
  // do not overlap.
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_TRUE(Near(parts[0].min, {0.0f, 0.0f}));
  EXPECT_TRUE(Near(parts[0].max, {1440.0f, 104.56653f}));
  EXPECT_TRUE(Near(parts[1].min, {0.0f, 442.6335f}));
  EXPECT_TRUE(Near(parts[2].min, {0.0f, 104.56653f}));
  EXPECT_TRUE(Near(parts[2].max, {540.6316f, 442.6335f}));
  EXPECT_TRUE(Near(parts[3].min, {899.3684f, 104.56653f}));
  EXPECT_TRUE(Near(parts[3].max, {1440.0f, 442.6335f}));
  EXPECT_EQ(Commands(list).size(), 8u);  // each part and its wash; no sheet after developing

  struct Case {
    float timer, alpha;
  };
  // One time before the fade, one halfway and one after it. At half alpha the sheet has also
  // yellowed halfway, to green 0.96 and blue 0.9.
  for (const Case c : {Case{0.2f, 1.0f}, Case{1.35f, 0.5f}, Case{2.4f, 0.0f}}) {
    SCOPED_TRACE(c.timer);
    ui::UiDrawList one;
    date->selfieStage = static_cast<std::int32_t>(SelfieStage::Developing);
    date->developTimer = c.timer;
    date->DrawSelfieView(one, canvas, {1440.0f, 720.0f});
    const std::vector<Drawn> drawn = Commands(one);
    // A fully faded sheet adds no command at all, rather than an invisible one.
    ASSERT_EQ(drawn.size(), c.alpha > 0.0f ? 9u : 8u);
    if (c.alpha > 0.0f) {
      const float s = 1.0f - c.alpha;
      EXPECT_NEAR(glm::distance(drawn.back().colour, glm::vec4(1.0f, 0.985f - 0.05f * s, 0.96f - 0.12f * s, c.alpha)),
                  0.0f, 1e-5f);
      // The sheet is drawn last, on top, and starts at the corner of the opening found above.
      EXPECT_TRUE(Near(drawn.back().min, {540.6316f, 104.56653f}));
    }
  }
}

}  // namespace
}  // namespace hv::game
