// The night's notices on the test street's night with the recording game
// audio: the task codes of the keys, one timeline of queued notices shown in
// order with their chime, linger and published clock and window, the offer
// holding the queue, the task's progress and end told once, the notice line
// of the HUD, the accusations with their gates, choices and timer, the
// glitches, what the night's set-up keeps, and the same seed telling the
// same story twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "game/survival/notices/survival_notices.h"
#include "game/survival/survival_night.h"
#include "game/survival/sounds/synthesis.h"
#include "input/state/input_state.h"
#include "render/scene/camera.h"
#include "support/common/log_capture.h"
#include "support/survival/night_street.h"

namespace hv::game {
namespace {

// Drives a survival night by hand to check its notices: the queue, task announcements, HUD fields,
// accusations, glitches and what a restart keeps. Tests set fields of the night, its tasks and its
// notices directly, then step the notices alone through Frames, so the rest of the night stands
// still unless a test moves it. Outcomes are read from the notices' fields, the captured log, the
// recorded audio calls and the published HUD. Where a random choice is checked, the test seeds
// rngState, takes the same draws in the same order, and puts the state back before running the
// code.
constexpr float kFrame = 1.0f / 64.0f;  // exact in binary: clocks add up without rounding
constexpr std::uint8_t kPipeHitSet = 6;
constexpr const char* kChime = "PostEventId 0xe4b855b2";

class NoticesTest : public ::testing::Test {
 protected:
  NoticesTest() {
    // Start has to come first, because the lines after it replace what it set up. Wave 40 while
    // fighting lies beyond the first wave for accusations (20) and for glitches (30), so both
    // timers run in a test unless it stops them.
    night.Start(0, 1, NightStart::FirstWave);
    night.enemies.clear();
    night.pickups.clear();
    night.enemySounds.clear();
    night.wave = 40;
    night.waveState = WaveState::Fighting;
    night.fear = 0.0f;
    night.shake = 0.0f;
    notices.queue.clear();
    Stand({0.0f, 0.0f, 100.0f});
    // Cleared last, so that sounds made during the set-up are not counted as chimes.
    street.audio.calls.clear();
  }
  void Stand(const glm::vec3& feet) {
    game.player->Warp(feet, 0.0f);
    // The body is placed as well, so both positions agree at once without a physics step.
    game.player->body.position = feet;
  }
  void Frames(int count, float dt = kFrame) {
    for (int i = 0; i < count; ++i) night.notices.Update(dt);
  }
  std::size_t Chimes() const { return street.audio.Starting(kChime).size(); }
  // Runs `f` and puts the night's generator back where it was.
  template <class F>
  auto Peek(F f) {
    // The code under test then draws the same numbers that f has just seen.
    const std::uint32_t saved = night.rngState;
    auto result = f();
    night.rngState = saved;
    return result;
  }

  // Must stay ahead of the references below: they bind to objects that it owns, and members are
  // initialised in the order of their declaration.
  test::NightStreet street;
  SurvivalNight& night = street.Night();
  Game& game = street.game;
  SurvivalNotices& notices = night.notices;
  SurvivalTasks& tasks = night.tasks;
};

// ---- keys

TEST_F(NoticesTest, TheTenKeysHaveTheirTaskCodesAndEveryOtherKeyNone) {
  struct Case {
    const char* key;
    std::uint8_t code;
  };
  const Case cases[] = {
      {"pc_survival_task_fuse", 1},        {"pc_survival_omen_blackout", 1},   {"pc_survival_task_radio", 2},
      {"pc_survival_omen_hunt", 3},        {"pc_survival_task_fragments", 3},  {"pc_survival_theme_boss_dark", 3},
      {"pc_survival_theme_boss_final", 3}, {"pc_survival_omen_hell", 4},       {"pc_survival_task_lamps", 4},
      {"pc_survival_task_door", 5},        {"PC_SURVIVAL_TASK_FUSE", 0},       {"pc_survival_task_fuse ", 0},
      {"pc_survival_task_fus", 0},         {" pc_survival_task_fuse", 0},      {"", 0},
      {"pc_survival_omen_fog", 0},         {"pc_survival_supply", 0},          {"pc_survival_task_done", 0},
  };
  // The match is exact: capitals, a space at either end or a missing last letter all give 0. Codes
  // are shared, so a code does not lead back to one key.
  for (const Case& c : cases) {
    EXPECT_EQ(SurvivalNotices::TaskCode(c.key), c.code) << '"' << c.key << '"';
  }
}

// Indices count from 0 and the keys from 1, with two digits. An index outside 0 to 19 is clamped,
// so -3 gives 01 and 25 gives 20.
TEST_F(NoticesTest, TheAccusationKeysAreCountedFromOne) {
  struct Case {
    std::int32_t index;
    const char* key;
  };
  for (const Case c : {Case{0, "pc_survival_accuse_01"}, Case{8, "pc_survival_accuse_09"},
                       Case{9, "pc_survival_accuse_10"}, Case{19, "pc_survival_accuse_20"},
                       Case{-3, "pc_survival_accuse_01"}, Case{25, "pc_survival_accuse_20"}}) {
    EXPECT_EQ(SurvivalNotices::AccusationKey(c.index), c.key) << c.index;
  }
}

// ---- the queue

TEST_F(NoticesTest, NoticesComeUpInOrderOneAtATimeEachForItsSecondsAndALinger) {
  struct Pushed {
    const char* key;
    const char* text;
    float seconds;
    std::int32_t code;
  };
  // The first notice outlasts the whole 3 to 5 s window, and the last has a code but ends before 3
  // s. The third is pushed with code 0 although its key has task code 4, so the window must follow
  // the pushed code and not the key.
  const Pushed pushed[] = {{"pc_survival_task_radio", "", 6.0f, 2},
                           {"pc_survival_supply", "", 4.5f, 0},
                           {"pc_survival_task_lamps", "2 / 3", 3.5f, 0},
                           {"pc_survival_omen_hell", "", 1.0f, 4}};
  for (const Pushed& p : pushed) night.notices.Push(p.key, p.text, p.seconds, p.code);
  ASSERT_EQ(notices.queue.size(), 4u);
  // Push only queues. The clock stays at -1, which means that nothing shows, until an update
  // brings a notice up.
  EXPECT_EQ(notices.noticeClock, -1.0f);

  struct Seen {
    std::int32_t shown;
    std::string key, text;
    float seconds, clock, window;
  };
  test::LogCapture log;
  std::vector<Seen> frames;
  // The four notices last 394, 298, 234 and 74 frames, 1000 in all, which leaves 400 frames to
  // look at the empty state.
  for (int i = 0; i < 1400; ++i) {
    Frames(1);
    frames.push_back({notices.noticesShown, notices.shownNoticeKey, notices.shownNoticeText,
                      notices.shownNoticeSeconds, notices.noticeClock, notices.noticeWindow});
  }

  std::size_t at = 0;  // the frame a notice came up in
  for (std::size_t j = 0; j < std::size(pushed); ++j) {
    const Pushed& p = pushed[j];
    SCOPED_TRACE(p.key);
    // Up until the frame whose clock reaches its seconds and 0.15 s.
    int lasts = 0;
    while (static_cast<float>(lasts) * kFrame < p.seconds + 0.15f) ++lasts;
    // For 6 s the limit of 6.15 s is 393.6 frames, so the notice shows in frames 0 to 393 and the
    // next comes up in frame 394, with no empty frame between.
    for (int k = 0; k < lasts; ++k) {
      const Seen& s = frames[at + static_cast<std::size_t>(k)];
      ASSERT_EQ(s.shown, static_cast<std::int32_t>(j + 1)) << "frame " << k;
      ASSERT_EQ(s.key, p.key);
      EXPECT_EQ(s.text, p.text);
      EXPECT_EQ(s.seconds, p.seconds);
      EXPECT_EQ(s.clock, static_cast<float>(k) * kFrame);
      // The window runs from 0 at 3 s up to just under 1, 0.5 at 4 s for example, and is back at
      // -1 from 5 s on.
      const bool windowed = p.code != 0 && s.clock >= 3.0f && s.clock < 5.0f;
      EXPECT_EQ(s.window, windowed ? (s.clock - 3.0f) * 0.5f : -1.0f) << "at " << s.clock << " s";
    }
    at += static_cast<std::size_t>(lasts);
  }
  // The last one ended: nothing shows, the counter stands.
  ASSERT_LT(at, frames.size());
  for (std::size_t f = at; f < frames.size(); ++f) {
    EXPECT_EQ(frames[f].shown, 4);
    EXPECT_EQ(frames[f].clock, -1.0f);
    EXPECT_EQ(frames[f].window, -1.0f);
  }
  EXPECT_EQ(Chimes(), 4u);
  // A text follows the key after a space; without a text the line ends at the key.
  EXPECT_EQ(log.LinesStartingWith("survival: notice"),
            (std::vector<std::string>{"survival: notice pc_survival_task_radio", "survival: notice pc_survival_supply",
                                      "survival: notice pc_survival_task_lamps 2 / 3",
                                      "survival: notice pc_survival_omen_hell"}));
}

TEST_F(NoticesTest, NoNoticeComesUpWhileTheOffersCardsAreOpen) {
  night.notices.Push("pc_survival_supply", "", 1.0f, 0);
  night.notices.Push("pc_survival_omen_fog", "", 1.0f, 0);
  night.offerCards = 2;
  // Two seconds, longer than the 1.15 s that one of these notices stays up, so the queue would
  // have moved if the offer did not hold it.
  Frames(128);
  EXPECT_EQ(notices.noticesShown, 0);
  EXPECT_EQ(notices.noticeClock, -1.0f);
  EXPECT_EQ(Chimes(), 0u);

  // Closed: the first comes up in that frame.
  night.offerCards = 0;
  Frames(1);
  EXPECT_EQ(notices.shownNoticeKey, "pc_survival_supply");
  EXPECT_EQ(notices.noticeClock, 0.0f);

  // Opened while it shows: it runs out, the next waits for the close.
  night.offerCards = 1;
  // The notice needs 74 frames to run out, so it ends while the offer is open. An offer stops new
  // notices from coming up but not the clock of the one showing.
  Frames(128);
  EXPECT_EQ(notices.noticesShown, 1);
  EXPECT_EQ(notices.noticeClock, -1.0f);
  EXPECT_EQ(notices.queue.size(), 1u);
  night.offerCards = 0;
  Frames(1);
  EXPECT_EQ(notices.shownNoticeKey, "pc_survival_omen_fog");
  EXPECT_EQ(notices.noticesShown, 2);
  EXPECT_EQ(Chimes(), 2u);
}

// ---- the task's progress

TEST_F(NoticesTest, TwoProgressStepsInOneFrameGiveOneNoticeOfTheLatestCount) {
  night.offerCards = 1;  // the open offer holds the queue: every pushed notice stays in it
  tasks.key = "pc_survival_task_fragments";
  // Progress is told only for the announced key, so a task has to be announced before its counts
  // matter.
  notices.AnnounceTask(tasks.key);
  tasks.shownCount = {0, 4};
  Frames(1);
  // A count of 0 right after the announcement is no step.
  EXPECT_TRUE(notices.queue.empty());
  // Going from 0 to 2 between two updates is two steps, yet only the count found at the update is
  // told.
  tasks.shownCount = {2, 4};
  Frames(1);
  ASSERT_EQ(notices.queue.size(), 1u);
  EXPECT_EQ(notices.queue[0].key, "pc_survival_task_fragments");
  EXPECT_EQ(notices.queue[0].text, "2 / 4");
  EXPECT_EQ(notices.queue[0].seconds, 3.5f);
  // The key has task code 3, but a progress notice is queued with code 0, so it opens no window
  // and does not hold the accusations.
  EXPECT_EQ(notices.queue[0].code, 0);
  // No change, no notice; the next step its own.
  Frames(3);
  EXPECT_EQ(notices.queue.size(), 1u);
  tasks.shownCount = {3, 4};
  Frames(1);
  ASSERT_EQ(notices.queue.size(), 2u);
  EXPECT_EQ(notices.queue[1].text, "3 / 4");
  EXPECT_EQ(notices.lastProgress, 3);
}

TEST_F(NoticesTest, ATotalOutside1To99GivesNoProgressButTheEndStillComes) {
  struct Case {
    std::int32_t total;
    bool told;
  };
  for (const Case c : {Case{1, true}, Case{99, true}, Case{0, false}, Case{100, false}, Case{-4, false}}) {
    SCOPED_TRACE(c.total);
    night.offerCards = 1;
    notices.queue.clear();
    tasks.key = "pc_survival_task_radio";
    // The case before left lostNotice set, and it would end this task in its first frame.
    tasks.doneNotice = tasks.lostNotice = false;
    notices.AnnounceTask(tasks.key);
    tasks.shownCount = {1, c.total};
    Frames(1);
    std::vector<std::string> texts;
    for (const Notice& n : notices.queue) texts.push_back(n.key + "|" + n.text);
    EXPECT_EQ(texts, c.told ? std::vector<std::string>{fmt::format("pc_survival_task_radio|1 / {}", c.total)}
                            : std::vector<std::string>{});
    // The end does not depend on the total, so it comes for 0, 100 and -4 too.
    tasks.lostNotice = true;
    Frames(1);
    ASSERT_FALSE(notices.queue.empty());
    EXPECT_EQ(notices.queue.back().key, "pc_survival_task_lost");
    EXPECT_EQ(notices.queue.back().text, "");
    EXPECT_EQ(notices.queue.back().seconds, 3.5f);
  }
}

TEST_F(NoticesTest, TheTasksEndIsToldOnceAndDoneWinsOverLost) {
  struct Case {
    const char* name;
    bool done, lost;
    const char* key;
  };
  for (const Case c : {Case{"done", true, false, "pc_survival_task_done"},
                       Case{"lost", false, true, "pc_survival_task_lost"},
                       Case{"done and lost in one frame", true, true, "pc_survival_task_done"}}) {
    SCOPED_TRACE(c.name);
    night.offerCards = 1;
    notices.queue.clear();
    tasks.key = "pc_survival_task_lamps";
    tasks.doneNotice = tasks.lostNotice = false;
    notices.AnnounceTask(tasks.key);
    tasks.shownCount = {1, 3};
    Frames(1);
    ASSERT_EQ(notices.queue.size(), 1u);
    // The end comes with a last step: the step is not told.
    tasks.shownCount = {3, 3};
    tasks.doneNotice = c.done;
    tasks.lostNotice = c.lost;
    // The flag stays set through all five frames, and still only one end is queued.
    Frames(5);
    ASSERT_EQ(notices.queue.size(), 2u);
    EXPECT_EQ(notices.queue[1].key, c.key);
    EXPECT_TRUE(notices.endAnnounced);
    // A new task tells its own end again.
    notices.AnnounceTask(tasks.key);
    // The flags are still set from above, so announcing the task again is enough to bring a third
    // notice.
    Frames(1);
    EXPECT_EQ(notices.queue.size(), 3u);
  }
}

TEST_F(NoticesTest, ProgressStopsOnceTheTasksKeyIsNotTheAnnouncedOne) {
  night.offerCards = 1;
  notices.AnnounceTask("pc_survival_task_fragments");
  tasks.key = "pc_survival_task_lamps";
  tasks.shownCount = {2, 4};
  tasks.doneNotice = true;
  // The end flag belongs to a key that was not announced, so neither the step nor the end is told,
  // and the end is not used up.
  Frames(2);
  EXPECT_TRUE(notices.queue.empty());
  EXPECT_FALSE(notices.endAnnounced);
  tasks.key.clear();
  // Both keys are now equal but empty, which does not count as an announced task.
  notices.AnnounceTask("");
  Frames(2);
  EXPECT_TRUE(notices.queue.empty());
  // The count seen goes on meanwhile: back on the announced key, the 2 seen
  // is not told again.
  EXPECT_EQ(notices.lastProgress, 2);
  tasks.doneNotice = false;
  tasks.key = "pc_survival_task_fragments";
  // Set directly instead of through AnnounceTask, so that the count already seen is left as it is.
  notices.announcedTaskKey = tasks.key;
  Frames(1);
  EXPECT_TRUE(notices.queue.empty());
  tasks.shownCount = {3, 4};
  Frames(1);
  ASSERT_EQ(notices.queue.size(), 1u);
  EXPECT_EQ(notices.queue[0].text, "3 / 4");
}

// ---- what the HUD reads

TEST_F(NoticesTest, TheNoticeLineShowsTheNoticeOnScreenWithItsCount) {
  struct Case {
    const char* key;
    const char* text;
    int frames;  // after it came up
    std::int32_t count, goal;
    bool done, lost;
    float alpha;
  };
  // 3.5 s + 0.15 s up: the line fades out over its last 0.35 s.
  const Case cases[] = {
      {"pc_survival_task_fragments", "2 / 4", 64, 2, 4, false, false, 1.0f},
      {"pc_survival_task_lamps", "12 / 99", 0, 12, 99, false, false, 1.0f},
      {"pc_survival_task_done", "", 216, 0, 0, true, false, 0.275f / 0.35f},
      {"pc_survival_task_lost", "", 224, 0, 0, false, true, 0.15f / 0.35f},
      {"pc_survival_task_lost", "", 211, 0, 0, false, true, 1.0f},
      {"pc_survival_supply", "", 10, 0, 0, false, false, 1.0f},
      {"pc_survival_omen_fog", "two / 4", 10, 0, 0, false, false, 1.0f},
      {"pc_survival_omen_fog", "2 / 4 more", 10, 0, 0, false, false, 1.0f},
  };
  // With 3.65 s in all, 211 frames (3.297 s) leave 0.353 s and full alpha; 216 frames (3.375 s)
  // leave 0.275 s, about 0.79; 224 frames (3.5 s) leave 0.15 s, about 0.43. Count and goal are
  // filled only when the whole text is two numbers round a slash: "2 / 4 more" gives 0 and 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // The previous case may still have a notice up or fading, which would hold this one back.
    notices.Reset();
    night.notices.Push(c.key, c.text, 3.5f, 0);
    // The extra frame brings the notice up at clock 0, and the others then advance it.
    Frames(1 + c.frames);
    SurvivalHud hud;
    notices.Publish(hud);
    EXPECT_EQ(hud.notice, c.key);
    EXPECT_EQ(hud.noticeTime, static_cast<float>(c.frames) * kFrame);
    EXPECT_NEAR(hud.noticeAlpha, c.alpha, 1e-5f);
    EXPECT_EQ(hud.noticeCount, c.count);
    EXPECT_EQ(hud.noticeGoal, c.goal);
    EXPECT_EQ(hud.taskDone, c.done);
    EXPECT_EQ(hud.taskLost, c.lost);
    EXPECT_EQ(hud.shownNoticeKey, c.key);
    EXPECT_EQ(hud.shownNoticeText, c.text);
    EXPECT_EQ(hud.shownNoticeSeconds, 3.5f);
    EXPECT_EQ(hud.noticeClock, hud.noticeTime);
  }
  // A warning has its own line: the notice line stays empty for it.
  notices.Reset();
  night.Warn("pc_survival_omen_fog", 4.0f);
  // The warning goes through the same queue and clock, so the shown key and the clock are
  // published while the notice line stays empty.
  Frames(1);
  {
    SurvivalHud hud;
    notices.Publish(hud);
    EXPECT_EQ(hud.shownNoticeKey, "pc_survival_omen_fog");
    EXPECT_EQ(hud.noticeClock, 0.0f);
    EXPECT_EQ(hud.notice, "");
    EXPECT_EQ(hud.noticeTime, -1.0f);
  }
  // None up: an empty line; what was shown last stays published.
  Frames(400);
  SurvivalHud hud;
  // Old values are planted so that the test fails if Publish merely leaves the fields alone when
  // nothing shows.
  hud.notice = "stale";
  hud.noticeGoal = 4;
  notices.Publish(hud);
  EXPECT_EQ(hud.notice, "");
  EXPECT_EQ(hud.noticeTime, -1.0f);
  EXPECT_EQ(hud.noticeAlpha, 0.0f);
  EXPECT_EQ(hud.noticeGoal, 0);
  EXPECT_EQ(hud.noticeClock, -1.0f);
  EXPECT_EQ(hud.noticeWindow, -1.0f);
  EXPECT_EQ(hud.shownNoticeKey, "pc_survival_omen_fog");
}

TEST_F(NoticesTest, TheTickPublishesTheNoticesCountersAndGlitches) {
  night.enemiesLeft = 5;  // the wave goes on
  night.quiet = true;
  notices.glitches = 6;
  night.notices.Accuse(3);
  night.notices.Push("pc_survival_supply", "", 4.5f, 0);
  InputState input;
  Camera camera;
  // Runs the whole night's tick instead of the notices alone: the queued notice must come up and
  // reach the HUD within the same tick, at time 0.
  night.Update(kFrame, input, camera);
  EXPECT_EQ(night.hud.noticesShown, notices.noticesShown);
  EXPECT_EQ(night.hud.shownNoticeKey, "pc_survival_supply");
  EXPECT_EQ(night.hud.notice, "pc_survival_supply");
  EXPECT_EQ(night.hud.noticeTime, 0.0f);
  EXPECT_EQ(night.hud.accusationKey, "pc_survival_accuse_04");
  EXPECT_EQ(night.hud.accusations, notices.accusations);
  EXPECT_EQ(night.hud.glitches, 6);
  EXPECT_EQ(night.hud.requests.shakeCounter, 7u);  // one past the glitches: never 0 while a night runs
}

// ---- accusations

TEST_F(NoticesTest, NoAccusationOutsideItsTimesAndTheTimerStandsThen) {
  struct Case {
    const char* name;
    std::int32_t wave;
    WaveState state;
    bool dead, inDemo, caught, waking;
    float window;
    bool accuses;
  };
  // The first row sits on the lowest wave that accuses. Each row after it breaks one condition
  // only, so a failure names the condition that was missed.
  const Case cases[] = {
      {"wave 20, fighting", 20, WaveState::Fighting, false, false, false, false, -1.0f, true},
      {"wave 19", 19, WaveState::Fighting, false, false, false, false, -1.0f, false},
      {"between waves", 40, WaveState::Break, false, false, false, false, -1.0f, false},
      {"counting down", 40, WaveState::Countdown, false, false, false, false, -1.0f, false},
      {"after a fall", 40, WaveState::Fighting, true, false, false, false, -1.0f, false},
      {"in the night's demo", 40, WaveState::Fighting, false, true, false, false, -1.0f, false},
      {"in the ghost's catch", 40, WaveState::Fighting, false, false, true, false, -1.0f, false},
      {"waking on the street", 40, WaveState::Fighting, false, false, false, true, -1.0f, false},
      {"a task's notice at 3 s", 40, WaveState::Fighting, false, false, false, false, 0.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    night.wave = c.wave;
    night.waveState = c.state;
    night.dead = c.dead;
    night.inDemo = c.inDemo;
    night.caught = c.caught;
    night.waking = c.waking;
    // Set by hand, since no notice is up: 0 is the very start of the window, and -1 means no
    // window.
    notices.noticeWindow = c.window;
    // Without fear the timer loses one second per second. The first 0.25 s leave 0.25 s, and the
    // second 0.25 s use it up and bring the accusation; these numbers are exact in binary.
    notices.accusationTimer = 0.5f;
    const std::int32_t before = notices.accusations;
    test::LogCapture log;
    night.notices.UpdateAccusations(0.25f);
    if (c.accuses) {
      EXPECT_EQ(notices.accusationTimer, 0.25f) << "0.25 s off the timer";
      night.notices.UpdateAccusations(0.25f);
      EXPECT_EQ(notices.accusations, before + 1);
      EXPECT_EQ(log.LinesStartingWith("survival: accusation").size(), 1u);
    } else {
      // Ten times what is left on the timer, so a timer that still ran would accuse here.
      night.notices.UpdateAccusations(5.0f);
      EXPECT_EQ(notices.accusationTimer, 0.5f);
      EXPECT_EQ(notices.accusations, before);
      EXPECT_TRUE(log.LinesStartingWith("survival: accusation").empty());
    }
  }
  night.dead = night.inDemo = night.caught = night.waking = false;
}

TEST_F(NoticesTest, ACodedNoticeBetween3And5sHoldsTheAccusationsAndTheirTimer) {
  night.notices.Push("pc_survival_task_fuse", "", 6.0f, 1);
  // Long enough not to run out. Of the 7 s, 2 s are held, and the other 5 s take 7.5 off, leaving
  // 2.5.
  notices.accusationTimer = 10.0f;
  // The timer runs at 1 + fear, here 1.5 per second.
  night.fear = 0.5f;
  std::vector<float> timer;
  for (int i = 0; i < 7 * 64; ++i) {
    Frames(1);
    // Entry i is taken with the notice's clock at i / 64 s, so entry 192 belongs to 3 s and entry
    // 320 to 5 s.
    timer.push_back(notices.accusationTimer);
  }
  // Frames 0..191 (0 s to 2.98 s up) run it down at 1.5 per second; 192..319
  // (3 s to 4.98 s) hold it; from 320 (5 s) it runs again.
  EXPECT_NEAR(timer[191], 10.0f - 192.0f * kFrame * 1.5f, 1e-3f);
  EXPECT_EQ(timer[192], timer[191]);
  EXPECT_EQ(timer[319], timer[191]);
  EXPECT_NEAR(timer[320], timer[191] - kFrame * 1.5f, 1e-5f);
  EXPECT_EQ(notices.accusations, 0);

  // An uncoded notice holds nothing.
  notices.Reset();
  night.notices.Push("pc_survival_supply", "", 6.0f, 0);
  notices.accusationTimer = 10.0f;
  // Four seconds up take in the stretch from 3 s on, where a coded notice would have held the
  // timer. It goes on down to 4.
  Frames(4 * 64);
  EXPECT_NEAR(notices.accusationTimer, 10.0f - 4.0f * 1.5f, 1e-3f);
}

// A generator state whose first draw picks a different accusation for each
// of the three choice counts (5, 12, 20).
std::uint32_t StateSeparatingTheCounts(SurvivalNight& night) {
  // A draw of 0.5 separates the counts, giving 2, 6 and 10, while 0.04 gives 0 three times and is
  // passed over. The search leaves the night's generator moved on, so the caller has to set it
  // again.
  for (std::uint32_t state = 1;; ++state) {
    night.rngState = state;
    const float r = night.NextRandom();
    const int a = static_cast<int>(5.0f * r) % 5, b = static_cast<int>(12.0f * r) % 12,
              c = static_cast<int>(20.0f * r) % 20;
    if (a != b && b != c && a != c) return state;
  }
}

TEST_F(NoticesTest, AnAccusationIsOneOf5Below50Of12To100AndOf20Above) {
  const std::uint32_t state = StateSeparatingTheCounts(night);
  struct Case {
    std::int32_t wave;
    int count;
    float h;  // the next one comes (0.7 + 0.6 r) times this later
  };
  // Between waves 20 and 100 the factor falls in a straight line from 150 to 50: 113.75 at wave 49
  // and 112.5 at wave 50. Above wave 100 it is 32, with no slope, so 101 and 400 agree. The pairs
  // 49 and 50, 100 and 101 stand on either side of the changes.
  for (const Case c : {Case{20, 5, 150.0f}, Case{49, 5, 150.0f - 100.0f * 29.0f / 80.0f}, Case{50, 12, 150.0f - 100.0f * 30.0f / 80.0f},
                       Case{100, 12, 50.0f}, Case{101, 20, 32.0f}, Case{400, 20, 32.0f}}) {
    SCOPED_TRACE(c.wave);
    night.wave = c.wave;
    // With no accusation before it there is no repeat to step round, so the first draw makes the
    // choice and the second goes to the delay.
    notices.lastAccusation = -1;
    notices.accusationTimer = 0.0f;
    night.rngState = state;
    const float r = night.NextRandom(), r3 = night.NextRandom();
    // The two draws above moved the generator on; it goes back so that the update takes the same
    // two.
    night.rngState = state;
    night.notices.UpdateAccusations(kFrame);
    const int expected = static_cast<int>(static_cast<float>(c.count) * r) % c.count;
    EXPECT_EQ(notices.lastAccusation, expected);
    EXPECT_EQ(notices.accusationKey, fmt::format("pc_survival_accuse_{:02}", expected + 1));
    EXPECT_NEAR(notices.accusationTimer, (0.7f + 0.6f * r3) * c.h, 1e-3f);
  }
}

TEST_F(NoticesTest, TheNextAccusationComes105To195sOnAtWave20And22point4To41point6AboveWave100) {
  struct Case {
    std::int32_t wave;
    float low, high;
  };
  // The delay is (0.7 + 0.6 r) times the factor: 0.7 * 150 = 105 and 1.3 * 150 = 195 at wave 20,
  // 0.7 * 32 = 22.4 and 1.3 * 32 = 41.6 above wave 100.
  for (const Case c : {Case{20, 105.0f, 195.0f}, Case{101, 22.4f, 41.6f}}) {
    night.wave = c.wave;
    float lowest = 1e9f, highest = -1e9f;
    for (std::uint32_t state = 1; state < 400; ++state) {
      // The product spreads neighbouring small states over the 32-bit range; unsigned overflow
      // wraps, so this is well defined.
      night.rngState = state * 2654435761u;
      notices.accusationTimer = 0.0f;
      night.notices.UpdateAccusations(kFrame);
      lowest = std::min(lowest, notices.accusationTimer);
      highest = std::max(highest, notices.accusationTimer);
    }
    EXPECT_GE(lowest, c.low) << c.wave;
    // Strictly below, because a draw stays under 1.
    EXPECT_LT(highest, c.high) << c.wave;
    EXPECT_LT(lowest, c.low + 2.0f) << "the draws span the range";
    EXPECT_GT(highest, c.high - 2.0f) << "the draws span the range";
  }
}

TEST_F(NoticesTest, TheSameAccusationNeverComesTwiceInARow) {
  // Below wave 50 (five to choose from), after the fifth: a first draw of 4
  // moves on by 1 + k for a second draw giving k of 0..3.
  night.wave = 30;
  std::vector<bool> seen(4, false);
  // Ends as soon as the four values of k have been met. The upper limit keeps the search finite,
  // and the check after the loop fails if a value is still missing.
  for (std::uint32_t state = 1; state < 20000 && std::count(seen.begin(), seen.end(), true) < 4; ++state) {
    night.rngState = state;
    // Only states whose first draw would repeat the fifth accusation are of use here.
    if (static_cast<int>(5.0f * night.NextRandom()) % 5 != 4) continue;
    const int k = static_cast<int>(4.0f * night.NextRandom());
    // Set again on each pass, because the update replaces it with its own choice.
    notices.lastAccusation = 4;
    notices.accusationTimer = 0.0f;
    night.rngState = state;
    night.notices.UpdateAccusations(kFrame);
    // k = 0 gives 5 % 5 = 0 and k = 3 gives 8 % 5 = 3. The step is 1 to 4 out of five, so it can
    // never come back to 4.
    EXPECT_EQ(notices.lastAccusation, (4 + k + 1) % 5) << "k " << k;
    EXPECT_NE(notices.lastAccusation, 4);
    seen[static_cast<std::size_t>(k)] = true;
  }
  EXPECT_EQ(seen, std::vector<bool>(4, true)) << "every k was drawn";
}

TEST_F(NoticesTest, AnAccusationSpeaksChimesHitsShakesAndFrightens) {
  struct Case {
    std::int32_t index;
    std::int32_t made;
    float shakeBefore, shakeAfter;
  };
  // The shake grows by 0.35 and stops at 1: 0.1 becomes 0.45, while 0.8 would reach 1.15 and is
  // cut. The first two indices lie outside the range and are clamped to 0 and 19.
  for (const Case c : {Case{-3, 0, 0.1f, 0.45f}, Case{25, 19, 0.8f, 1.0f}, Case{7, 7, 0.0f, 0.35f}}) {
    SCOPED_TRACE(c.index);
    const std::string key = fmt::format("pc_survival_accuse_{:02}", c.made + 1);
    // A generated beep is filed under the key that the queued voice is expected to name.
    night.voices[key] = survival_sounds::Beep(false);
    night.voiceQueue.clear();
    night.enemySounds.clear();
    street.audio.calls.clear();
    night.shake = c.shakeBefore;
    night.fear = 0.2f;
    night.clock = 12.5f;
    const std::int32_t before = notices.accusations;
    test::LogCapture log;
    night.notices.Accuse(c.index);
    EXPECT_EQ(notices.lastAccusation, c.made);
    EXPECT_EQ(notices.accusationKey, key);
    EXPECT_EQ(notices.accusations, before + 1);
    EXPECT_EQ(Chimes(), 1u);
    ASSERT_EQ(night.voiceQueue.size(), 1u);
    EXPECT_EQ(night.voiceQueue[0].name, key);
    // 1.3 s after the night's clock of 12.5 s, so the voice follows the chime and the hit.
    EXPECT_FLOAT_EQ(night.voiceQueue[0].due, 13.8f);
    const auto hits = test::SoundsOfSet(night, kPipeHitSet);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].gain, 6.0f);
    EXPECT_EQ(hits[0].scale, 0.55f);
    EXPECT_FLOAT_EQ(night.shake, c.shakeAfter);
    EXPECT_FLOAT_EQ(night.fear, 0.32f);  // wave 40: the whole of it
    EXPECT_EQ(log.LinesStartingWith("survival:"), std::vector<std::string>{"survival: accusation " + key});
  }
}

// Here the number is the key's own: accuse=3 is index 2. 0 becomes -1 and 99 becomes 98, and the
// clamp takes them to the first and the last key.
TEST_F(NoticesTest, TheActAccuseCountsFromOne) {
  struct Case {
    const char* act;
    const char* key;
  };
  for (const Case c : {Case{"accuse=1", "pc_survival_accuse_01"}, Case{"accuse=3", "pc_survival_accuse_03"},
                       Case{"accuse=20", "pc_survival_accuse_20"}, Case{"accuse=0", "pc_survival_accuse_01"},
                       Case{"accuse=99", "pc_survival_accuse_20"}}) {
    night.Act(c.act);
    EXPECT_EQ(notices.accusationKey, c.key) << c.act;
  }
}

// ---- glitches

TEST_F(NoticesTest, GlitchesComeFromWave30WhileFightingAndFasterWithFear) {
  struct Gate {
    const char* name;
    std::int32_t wave;
    WaveState state;
    bool dead;
    bool glitches;
  };
  for (const Gate g : {Gate{"wave 30", 30, WaveState::Fighting, false, true},
                       Gate{"wave 29", 29, WaveState::Fighting, false, false},
                       Gate{"between waves", 40, WaveState::Break, false, false},
                       Gate{"after a fall", 40, WaveState::Fighting, true, false}}) {
    SCOPED_TRACE(g.name);
    notices.Reset();
    // Keeps an accusation from coming during the measurement, as it would raise the fear that sets
    // the glitch rate.
    notices.accusationTimer = 1e9f;
    night.wave = g.wave;
    night.waveState = g.state;
    night.dead = g.dead;
    night.fear = 0.4f;
    notices.glitchTimer = 10.0f;
    // Compared with the value before, since Reset keeps the counter going from case to case.
    const std::int32_t before = notices.glitches;
    // Sixty-four frames are one second. At fear 0.4 the rate is 1 + 1.5 * 0.4 = 1.6, which takes
    // the timer from 10 to 8.4.
    Frames(64);
    if (g.glitches) {
      EXPECT_NEAR(notices.glitchTimer, 10.0f - 1.6f, 1e-4f) << "a second at 1 + 1.5 fear";
    } else {
      EXPECT_EQ(notices.glitchTimer, 10.0f);
    }
    // Less than one frame of 1/64 s, so the next update must use it up if the gate is open.
    notices.glitchTimer = 0.001f;
    Frames(1);
    EXPECT_EQ(notices.glitches, before + (g.glitches ? 1 : 0));
  }
  night.dead = false;
}

TEST_F(NoticesTest, GlitchesCome21point6To50point4sApartAtWave30And6To14FromWave100) {
  struct Case {
    std::int32_t wave;
    float span;  // (0.6 + 0.8 r) times this
  };
  // The span falls in a straight line from 36 at wave 30 to 10 at wave 100, 23 at the midpoint 65,
  // and stays at 10 after that. At wave 30 the limits are 0.6 * 36 = 21.6 s and 1.4 * 36 = 50.4 s.
  for (const Case c : {Case{30, 36.0f}, Case{65, 23.0f}, Case{100, 10.0f}, Case{250, 10.0f}}) {
    SCOPED_TRACE(c.wave);
    night.wave = c.wave;
    night.fear = 0.0f;
    notices.accusationTimer = 1e9f;
    notices.noticeWindow = -1.0f;
    night.rngState = 777u;
    // The queue is empty and the accusation timer far off, so the glitch's delay takes the first
    // number drawn in the update.
    const float r = Peek([&] { return night.NextRandom(); });
    notices.glitchTimer = 0.0f;
    const std::int32_t before = notices.glitches;
    night.notices.Update(kFrame);
    EXPECT_EQ(notices.glitches, before + 1);
    EXPECT_NEAR(notices.glitchTimer, (0.6f + 0.8f * r) * c.span, 1e-4f);
    EXPECT_GE(notices.glitchTimer, 0.6f * c.span);
    EXPECT_LE(notices.glitchTimer, 1.4f * c.span);
  }
}

// ---- the night's set-up

TEST_F(NoticesTest, ANewNightClearsTheQueueAndTimersButKeepsTheCounters) {
  night.notices.Push("pc_survival_supply", "", 4.5f, 0);
  night.notices.Push("pc_survival_omen_fog", "", 4.5f, 0);
  // The first notice comes up and the second stays queued, so the restart meets both a showing
  // notice and a waiting one, and noticesShown is 1.
  Frames(2);
  night.notices.Accuse(4);
  notices.glitches = 9;
  notices.accusationTimer = 3.0f;
  notices.glitchTimer = 2.0f;
  notices.AnnounceTask("pc_survival_task_door");
  notices.lastProgress = 2;
  night.Stop();
  // The HUD is given the same counts that the notices hold by now, so that the checks after Start
  // can tell whether they were carried across the HUD's reset.
  night.hud.noticesShown = 1;
  night.hud.accusations = 1;
  night.hud.glitches = 9;
  night.Start(0, 1, NightStart::FirstWave);
  EXPECT_TRUE(notices.queue.empty());
  EXPECT_FALSE(notices.showing);
  EXPECT_EQ(notices.noticeClock, -1.0f);
  EXPECT_EQ(notices.noticeWindow, -1.0f);
  // The first accusation and the first glitch of a night have fixed delays of 25 s and 30 s, not
  // drawn ones.
  EXPECT_EQ(notices.accusationTimer, 25.0f);
  EXPECT_EQ(notices.glitchTimer, 30.0f);
  // No accusation counts as the last one, so the new night may open with the one that ended the
  // old.
  EXPECT_EQ(notices.lastAccusation, -1);
  EXPECT_EQ(notices.announcedTaskKey, "");
  EXPECT_EQ(notices.lastProgress, 0);
  // The counters go on, in the night and in the HUD across its reset.
  EXPECT_EQ(notices.noticesShown, 1);
  EXPECT_EQ(notices.accusations, 1);
  EXPECT_EQ(notices.glitches, 9);
  EXPECT_EQ(night.hud.noticesShown, 1);
  EXPECT_EQ(night.hud.accusations, 1);
  EXPECT_EQ(night.hud.glitches, 9);
}

// ---- the same seed

TEST_F(NoticesTest, TheSameSeedGivesTheSameNoticesAccusationsAndCountTwice) {
  const auto run = [&] {
    night.Start(0, 1, NightStart::FirstWave);
    // Seeded after Start, so that the state Start leaves behind has no part in the comparison.
    night.rngState = 0xC0FFEEu;
    night.wave = 120;
    night.waveState = WaveState::Fighting;
    night.unhurt = true;  // the count runs out again and again
    night.fear = 0.3f;
    Stand({-1.15f, 0.0f, 80.0f});  // out of the lamps' light
    test::LogCapture log;
    std::vector<std::int32_t> glitchesAt;
    // 1600 steps of 0.125 s make 200 s. A warning comes every 80 steps, which is 10 s, so each 4 s
    // notice has ended before the next is queued.
    for (int i = 0; i < 200 * 8; ++i) {
      if (i % 80 == 0) night.Warn(i % 160 == 0 ? "pc_survival_omen_hunt" : "pc_survival_omen_fog", 4.0f);
      // Both parts share one night and its generator, so they are stepped in a fixed order.
      night.dark.UpdateCount(0.125f);
      night.notices.Update(0.125f);
      glitchesAt.push_back(notices.glitches);
    }
    std::vector<std::string> lines = log.LinesStartingWith("survival:");
    // The counter survives Start, so the second run begins where the first ended. Taking off the
    // first value leaves only the glitches since the first step, which can be compared.
    const std::int32_t base = glitchesAt.front();
    for (std::int32_t& g : glitchesAt) g -= base;
    return std::make_pair(lines, glitchesAt);
  };
  const auto first = run();
  const auto second = run();
  EXPECT_EQ(first.first, second.first);
  EXPECT_EQ(first.second, second.second);
  // The story has all three in it.
  const auto count = [&](const std::string& part) {
    return std::count_if(first.first.begin(), first.first.end(),
                         [&](const std::string& l) { return l.find(part) != std::string::npos; });
  };
  // Two empty runs would be equal as well; these minimums make sure that the compared story holds
  // accusations, notices, run-out counts and glitches.
  EXPECT_GE(count("survival: accusation "), 3);
  EXPECT_GE(count("survival: notice "), 10);
  EXPECT_GE(count("survival: the dark's count ran out"), 2);
  EXPECT_GT(first.second.back(), 5);
}

}  // namespace
}  // namespace hv::game
