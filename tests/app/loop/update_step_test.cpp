// The frame loop's update step over recorded update calls: the check's
// result taken once with its log lines and notice, the detection only for a
// packaged release, "--update-now" firing once and only for a release this
// installation can install, the notice handed to the game UI once unless the
// start asks, and the first-frame mark from frame 1 on.
#include "app/loop/update_step.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/ui/game_ui.h"
#include "support/common/log_capture.h"

namespace hv {
namespace {

// Drives UpdateStep one frame at a time against a fake set of services that counts calls and
// returns preset answers. A test sets whether the check has ended and which release it found,
// calls Frame, and then reads the counters, the captured log and the Record fields the step writes
// through. TakeStartQuestion and ShowNotice come after Frame in the same frame, because both
// depend on the result Frame has taken.
struct FakeUpdate : UpdateStepServices {
  bool done = false;
  std::optional<update::Release> release;
  bool installable = false;  // the installation may update itself
  int releaseTakes = 0;
  int detections = 0;
  std::vector<std::uint64_t> marks;
  std::uint64_t frame = 0;

  bool CheckDone() override { return done; }
  std::optional<update::Release> NewRelease() override {
    ++releaseTakes;
    return release;
  }
  void DetectInGameUpdate() override { ++detections; }
  // Both halves are needed, so the case tables can fail the package and the installation
  // separately.
  bool CanUpdateAutomatically(bool packaged) override { return packaged && installable; }
  std::string AvailableMessage(const update::Release& r) override { return "notice " + r.version; }
  // The call carries no frame number, so the mark is stamped with the value the test last put in
  // frame.
  void MarkFirstFrame() override { marks.push_back(frame); }
};

// A byte count of 0 means the download size is unknown, and the step then logs no size line.
update::Release Newer(bool packaged, std::uint64_t bytes, std::string notes = "") {
  update::Release r;
  r.version = "9.9";
  r.url = "https://example.org/r/9.9";
  r.notes = std::move(notes);
  r.packaged = packaged;
  r.downloadBytes = bytes;
  return r;
}

// Holds the storage the step writes its results to. Refs hands out access to these very fields, so
// a Record has to be declared before its step and outlive it.
struct Record {
  bool taken = false;
  bool atExit = false;
  int language = 0;
  std::string notice;
  bool question = false;
  UpdateRecord Refs() { return {taken, atExit, language, notice, &question}; }
};

TEST(UpdateStep, ResultIsTakenOnceTheCheckEnds) {
  struct Case {
    const char* name;
    std::optional<update::Release> release;
    std::vector<std::string> lines;
    int detections;
    std::string notice;
  };
  // Detection depends on the package alone, so the row of unknown size still expects one; the size
  // only decides whether the second log line appears. The raw escape byte in the note must come
  // out as the visible text \x1b, so a logged note cannot send a control sequence to a terminal.
  const std::vector<Case> cases = {
      {"no newer release", std::nullopt, {}, 0, ""},
      {"release page only",
       Newer(false, 0),
       {"update: version 9.9 available at https://example.org/r/9.9"},
       0,
       "notice 9.9"},
      {"with a note",
       Newer(false, 0, "Fixes the\x1b[2J lift"),
       {"update: version 9.9 available at https://example.org/r/9.9: Fixes the\\x1b[2J lift"},
       0,
       "notice 9.9"},
      {"packaged, size unknown",
       Newer(true, 0),
       {"update: version 9.9 available at https://example.org/r/9.9"},
       1,
       "notice 9.9"},
      {"packaged with a size",
       Newer(true, 12345678),
       {"update: version 9.9 available at https://example.org/r/9.9",
        "update: the in-game update downloads about 12345678 bytes"},
       1,
       "notice 9.9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture log;
    FakeUpdate fake;
    fake.release = c.release;
    Record record;
    UpdateStep step(fake, false, record.Refs());

    // While the check runs nothing is taken.
    EXPECT_FALSE(step.Frame(0, 0));
    // The fake already holds a release at this point, so these checks show that the step waits for
    // CheckDone and does not look at the release early.
    EXPECT_FALSE(record.taken);
    EXPECT_EQ(fake.releaseTakes, 0);

    fake.done = true;
    // Three frames run after the check has ended, so a result taken or logged once per frame would
    // show up as a count of 3.
    for (std::uint64_t frame = 1; frame < 4; ++frame) EXPECT_FALSE(step.Frame(frame, 0));
    // The flag says that the check's result was collected, not that a release exists: it is also
    // set in the row with no newer release.
    EXPECT_TRUE(record.taken);
    EXPECT_EQ(fake.releaseTakes, 1);
    EXPECT_EQ(log.Lines(), c.lines);
    EXPECT_EQ(fake.detections, c.detections);
    EXPECT_EQ(record.notice, c.notice);
    EXPECT_EQ(step.release().has_value(), c.release.has_value());
    EXPECT_FALSE(record.atExit);
  }
}

TEST(UpdateStep, UpdateNowFiresOnceForAnInstallableRelease) {
  test::LogCapture log;
  FakeUpdate fake;
  fake.done = true;
  fake.release = Newer(true, 0);
  fake.installable = true;
  Record record;
  UpdateStep step(fake, true, record.Refs());
  // The check ended before the first frame, so the update fires in frame 0. Frame returns true
  // only in the frame that starts the update.
  EXPECT_TRUE(step.Frame(0, 3));
  EXPECT_TRUE(step.started());
  EXPECT_TRUE(record.atExit);
  EXPECT_EQ(record.language, 3);
  // The second frame passes language 5, but the record must keep 3, the language of the frame that
  // fired.
  EXPECT_FALSE(step.Frame(1, 5));
  EXPECT_EQ(record.language, 3);
  EXPECT_EQ(log.LinesStartingWith("update: --update-now"),
            std::vector<std::string>{"update: --update-now, updating to 9.9"});
}

TEST(UpdateStep, UpdateNowWaitsForAReleaseItCanInstall) {
  struct Case {
    const char* name;
    bool updateNow;
    std::optional<update::Release> release;
    bool installable;
  };
  // Each row takes away one of the four conditions (option, release, package, capable
  // installation) and leaves the others met, so a row that fires points at the condition being
  // ignored.
  const std::vector<Case> cases = {
      {"option not given", false, Newer(true, 0), true},
      {"no release", true, std::nullopt, true},
      {"not packaged", true, Newer(false, 0), true},
      {"installation cannot update itself", true, Newer(true, 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture log;
    FakeUpdate fake;
    fake.done = true;
    fake.release = c.release;
    fake.installable = c.installable;
    Record record;
    UpdateStep step(fake, c.updateNow, record.Refs());
    for (std::uint64_t frame = 0; frame < 5; ++frame) EXPECT_FALSE(step.Frame(frame, 2));
    EXPECT_FALSE(step.started());
    EXPECT_FALSE(record.atExit);
    // The frames pass language 2, so the untouched 0 shows that the language is written only when
    // the update starts.
    EXPECT_EQ(record.language, 0);
    EXPECT_TRUE(log.LinesStartingWith("update: --update-now").empty());
  }
}

TEST(UpdateStep, FirstFrameIsMarkedFromFrameOneOn) {
  FakeUpdate fake;
  Record record;
  UpdateStep step(fake, false, record.Refs());
  for (std::uint64_t frame = 0; frame < 4; ++frame) {
    // Must be set before Frame, since the fake stamps its marks with this value during the call.
    fake.frame = frame;
    step.Frame(frame, 0);
  }
  // Frame 0 is not marked, and the step does not filter repeats: each later frame marks again,
  // even though the check never ends here.
  EXPECT_EQ(fake.marks, (std::vector<std::uint64_t>{1, 2, 3}));
}

TEST(UpdateStep, TheStartAsksOnceForAReleaseThatInstallsHere) {
  struct Case {
    const char* name;
    std::optional<update::Release> release;
    bool installable, ui, updateNow;
    bool asked;
  };
  // The first row meets all the conditions and each other row breaks one. With --update-now there
  // is no question, as the option has already chosen the update.
  const Case cases[] = {
      {"installable, with the game UI", Newer(true, 0), true, true, false, true},
      {"no release", std::nullopt, true, true, false, false},
      {"not installable here", Newer(true, 0), false, true, false, false},
      {"no package", Newer(false, 0), true, true, false, false},
      {"no game UI", Newer(true, 0), true, false, false, false},
      {"--update-now", Newer(true, 0), true, true, true, false},
  };
  for (const Case& c : cases) {
    test::LogCapture log;
    FakeUpdate fake;
    fake.release = c.release;
    fake.installable = c.installable;
    Record record;
    UpdateStep step(fake, c.updateNow, record.Refs());
    step.Frame(0, 2);
    EXPECT_FALSE(step.TakeStartQuestion(c.ui)) << c.name << ": the check has not ended";
    fake.done = true;
    step.Frame(1, 2);
    EXPECT_EQ(step.TakeStartQuestion(c.ui), c.asked) << c.name;
    EXPECT_EQ(record.question, c.asked) << c.name;
    // A second call answers false in all rows: the question is used up where it was asked, and it
    // does not turn up late where it was not.
    EXPECT_FALSE(step.TakeStartQuestion(c.ui)) << c.name << ": asked once";
    EXPECT_EQ(log.LinesStartingWith("update: asking at the start").size(), c.asked ? 1u : 0u) << c.name;
    if (c.asked) { EXPECT_TRUE(log.Contains("update: asking at the start to update to 9.9")); }
  }
}


// The update-available notice reaches the game UI once, in the frame loop's
// order (the step, the start question, the notice), unless the start asks
// to update instead; without the game UI it waits until the UI is up.
TEST(UpdateStep, TheNoticeIsShownOnceUnlessTheStartAsks) {
  struct Case {
    const char* name;
    std::optional<update::Release> release;
    bool installable, updateNow;
    std::uint64_t uiFrom;  // the first frame with the game UI up
    bool asked;
    std::vector<std::string> notices;
  };
  // In the row where the UI comes up at frame 2, the question is tried at frame 0 without a UI and
  // is lost for good. The notice stays pending instead and is queued at frame 2.
  const Case cases[] = {
      {"no package, with the game UI", Newer(false, 0), true, false, 0, false, {"notice 9.9"}},
      {"not installable here", Newer(true, 0), false, false, 0, false, {"notice 9.9"}},
      {"installable: the start asks", Newer(true, 0), true, false, 0, true, {}},
      {"installable with --update-now", Newer(true, 0), true, true, 0, false, {"notice 9.9"}},
      {"the game UI comes up later", Newer(true, 0), true, false, 2, false, {"notice 9.9"}},
      {"no release", std::nullopt, true, false, 0, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeUpdate fake;
    fake.done = true;
    fake.release = c.release;
    fake.installable = c.installable;
    Record record;
    UpdateStep step(fake, c.updateNow, record.Refs());
    game::GameUi ui;
    bool asked = false;
    for (std::uint64_t frame = 0; frame < 4; ++frame) {
      ui.ready = frame >= c.uiFrom;
      step.Frame(frame, 0);
      // The call stands left of || so that it runs in every frame. With the operands swapped, it
      // would be skipped once asked is true.
      asked = step.TakeStartQuestion(ui.ready) || asked;
      // Comes after the question, because in the asking row both are due in frame 0 and the
      // question has to be settled first for the queue to stay empty.
      step.ShowNotice(ui);
    }
    EXPECT_EQ(asked, c.asked);
    // Nothing here takes notices off the queue, so one shown again in a later frame would appear
    // as a second entry.
    const std::vector<std::string> queued(ui.notices.queue().begin(), ui.notices.queue().end());
    EXPECT_EQ(queued, c.notices);
  }
}

}  // namespace
}  // namespace hv
