// The session's set-up readings (save progress, the archive list, the
// headless frame-rate limit) and the order of its shutdown over a recording
// double.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/loop/session_setup.h"
#include "app/loop/session_shutdown.h"
#include "support/common/log_capture.h"

namespace hv {
namespace {

// Calls the set-up helpers over small case tables, then runs ShutDownSession on a double that
// notes the name of each step it is asked for. The set-up cases share no state: where Settings or
// a LogCapture is needed, it is built inside the loop, so one case's flags and log lines cannot
// reach the next. The shutdown cases compare the whole recorded list, so a step that is moved,
// dropped or repeated fails them, and they check the returned code and the logged lines beside it.
TEST(SessionSetupTest, ArchiveListKeepsOnlyNonEmptyPieces) {
  // The extra parentheses keep the preprocessor from splitting the macro's arguments at the comma
  // inside the braces. The one-element sets below have no such comma and need none.
  EXPECT_EQ(SplitArchiveList("a,,b,"), (std::set<std::string>{"a", "b"}));
  EXPECT_EQ(SplitArchiveList(""), std::set<std::string>{});
  EXPECT_EQ(SplitArchiveList(",,,"), std::set<std::string>{});
  EXPECT_EQ(SplitArchiveList("f010_a"), std::set<std::string>{"f010_a"});
  // The result is a set, so a repeated name counts once and the order in the text is lost.
  EXPECT_EQ(SplitArchiveList("b,a,b"), (std::set<std::string>{"a", "b"}));
}

// Whether the save load may recover a Game+ finish whose save was missed
// (known), and whether the loop browser was locked since the finish was
// taken (locked), over the profile states hv.ini can hold.
TEST(SessionSetupTest, AFinishIsKnownAlsoAfterTheLoopBrowserWasLocked) {
  struct Case {
    const char* name;
    bool gameFinished, taken;
    bool known, locked;
  };
  // Either flag alone makes the finish known, while locked needs the taken flag without
  // game_finished. The third row has game_finished only and so is known but not locked; the fourth
  // has only the taken flag and is both.
  const Case cases[] = {
      {"a fresh profile", false, false, false, false},
      {"finished, its finish taken", true, true, true, false},
      {"finished, from an older hv.ini", true, false, true, false},
      // The lock clears game_finished and keeps the taken finish.
      {"finished, then the loop browser locked", false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s;
    s.progress.game_finished = c.gameFinished;
    s.progress.save_progress_taken = c.taken;
    EXPECT_EQ(FinishKnown(s), c.known);
    EXPECT_EQ(LockedSinceFinish(s), c.locked);
  }
}

TEST(SessionSetupTest, FinishedSaveUnlocksTheLoopBrowserOnce) {
  struct Case {
    const char* name;
    bool loaded, finished, alreadyFinished, alreadyTaken;
    bool changed;
  };
  // The third row is the one that guards the lock: loaded and finished are both true and
  // game_finished is clear, yet the taken flag alone stops a second unlock. The last row shows
  // that a finished flag counts for nothing when no save was loaded.
  const Case cases[] = {
      {"a finished save, first time", true, true, false, false, true},
      {"a finished save, taken before", true, true, true, true, false},
      // The loop browser was locked: game_finished is cleared, the save still says finished.
      {"a finished save after the lock", true, true, false, true, false},
      {"an unfinished save", true, false, false, false, false},
      {"no save", false, true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture log;
    Settings s;
    s.progress.game_finished = c.alreadyFinished;
    s.progress.save_progress_taken = c.alreadyTaken;
    // A seed that neither outcome can produce by accident: an unlock must replace it with 0x3FFFF,
    // the eighteen low bits, and a refusal must leave 0x5 as it was.
    s.progress.loops_reached = 0x5;
    EXPECT_EQ(TakeSaveProgress(s, c.loaded, c.finished), c.changed);
    const std::vector<std::string> line = {"loop browser: save has the finished flag, all entries unlocked"};
    if (c.changed) {
      EXPECT_TRUE(s.progress.game_finished);
      EXPECT_TRUE(s.progress.save_progress_taken);
      EXPECT_EQ(s.progress.loops_reached, 0x3FFFFu);
      EXPECT_EQ(log.Lines("info"), line);
    } else {
      EXPECT_EQ(s.progress.game_finished, c.alreadyFinished);
      EXPECT_EQ(s.progress.save_progress_taken, c.alreadyTaken);
      EXPECT_EQ(s.progress.loops_reached, 0x5u);
      EXPECT_TRUE(log.Lines().empty());
    }
  }
}

TEST(SessionSetupTest, GamePlusNoticeIsPackedWithItsTier) {
  // The literal is split because a hex escape takes in every hex digit that follows: written
  // together, the tier's 3 would become part of the escape instead of a character of its own.
  EXPECT_EQ(GamePlusNoticeMessage(3), std::string("pc_gameplus_notice\x1F" "3"));
  // The two extra characters are the separator byte and the single digit of the tier, 18 + 2 = 20
  // here.
  EXPECT_EQ(GamePlusNoticeMessage(4).size(), std::string("pc_gameplus_notice").size() + 2);
}

TEST(SessionSetupTest, HeadlessFrameRateLimit) {
  struct Case {
    const char* value;
    int limit;
  };
  // Values above 60 are cut to 60, and 1 to 60 pass unchanged. Zero, a negative number, text that
  // is no number and an unset variable (null) all give 0, and then nothing is logged.
  const Case cases[] = {{"500", 60}, {"61", 60}, {"60", 60}, {"30", 30}, {"1", 1},
                        {"0", 0},    {"-3", 0},  {"abc", 0}, {nullptr, 0}};
  for (const Case& c : cases) {
    test::LogCapture log;
    EXPECT_EQ(HeadlessFpsLimit(c.value), c.limit) << (c.value ? c.value : "(unset)");
    if (c.limit > 0) {
      EXPECT_EQ(log.Lines("info"), std::vector<std::string>{"headless: rendering limited to " +
                                                             std::to_string(c.limit) + " FPS (HV_HEADLESS_FPS_LIMIT)"});
    } else {
      EXPECT_TRUE(log.Lines().empty());
    }
  }
}

// It has no base class, so ShutDownSession finds these methods by name and signature; renaming one
// here breaks the build of this test.
struct ShutdownRecorder {
  std::vector<std::string> calls;
  // First the number of script checks, then how many of them failed: {4, 1} is four checks with
  // one failure.
  std::pair<int, int> expectations{0, 0};
  bool captureWritten = true;

  void EndNight() { calls.push_back("night"); }
  void WriteHeldSaves() { calls.push_back("held saves"); }
  void CloseMicrophone() { calls.push_back("microphone"); }
  void CloseControllerSpeaker() { calls.push_back("speaker"); }
  void ClosePads() { calls.push_back("pads"); }
  std::pair<int, int> ScriptExpectations() {
    calls.push_back("script");
    return expectations;
  }
  bool WriteAudioCapture() {
    calls.push_back("capture");
    return captureWritten;
  }
  void ShutDownSound() { calls.push_back("sound"); }
  void WaitGpuIdle() { calls.push_back("idle"); }
  void ClearEffectsHooks() { calls.push_back("effects hooks"); }
  void JoinWarmup() { calls.push_back("warmup"); }
  void ShutDownEffects() { calls.push_back("effects"); }
  void ClearUiHooks() { calls.push_back("ui hooks"); }
  void ShutDownUi() { calls.push_back("ui"); }
  void EndWindowsHdr() { calls.push_back("hdr"); }
};

TEST(SessionShutdownTest, ClosesInOrderAndGivesTheResult) {
  struct Case {
    std::pair<int, int> expectations;
    bool captureWritten;
    int result;
    const char* summary;  // empty: none
    const char* error;    // empty: none
  };
  // One failed check gives 3, otherwise an unwritten capture gives 1, otherwise 0. In the last row
  // both apply: the code is 3, but both the summary and the error are still logged. With no checks
  // at all the summary is left out.
  const Case cases[] = {
      {{0, 0}, true, 0, "", ""},
      {{4, 0}, true, 0, "input script: 4 expectations, 0 failed", ""},
      {{4, 1}, true, 3, "input script: 4 expectations, 1 failed", ""},
      // A capture asked for and not written fails the run; a failed script check still decides the code.
      {{0, 0}, false, 1, "", "audio capture: the capture asked for could not be written; the run ends with an error"},
      {{4, 1}, false, 3, "input script: 4 expectations, 1 failed",
       "audio capture: the capture asked for could not be written; the run ends with an error"},
  };
  for (const Case& c : cases) {
    test::LogCapture log;
    ShutdownRecorder r;
    r.expectations = c.expectations;
    r.captureWritten = c.captureWritten;
    EXPECT_EQ(ShutDownSession(r), c.result);
    // The same full list is expected in the failing cases too: a failed check or an unwritten
    // capture changes the result but does not cut the shutdown short. The GPU wait stands before
    // every effects and UI step.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"night", "held saves", "microphone", "speaker", "pads", "script", "capture",
                                                 "sound", "idle", "effects hooks", "warmup", "effects", "ui hooks", "ui",
                                                 "hdr"}));
    // Dereferencing reads the first character, which is the terminator for an empty string, so ""
    // means that no line is expected. The pointers must therefore not be null.
    EXPECT_EQ(log.Lines("info"), *c.summary ? std::vector<std::string>{c.summary} : std::vector<std::string>{});
    EXPECT_EQ(log.Lines("error"), *c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{});
    // Counting the lines of all levels together also catches one logged at a level the two checks
    // above do not look at.
    EXPECT_EQ(log.Lines().size(), (*c.summary ? 1u : 0u) + (*c.error ? 1u : 0u)) << log.Text();
  }
}

}  // namespace
}  // namespace hv
