// The graphics start guard on a fake clock: steps and their marker file, the
// watchdog's once-per-step hang report and the player's answer, the end of
// the guard, the foreign-exit note, the test faults and the watchdog limit.
#include "app/start_guard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <system_error>
#include <thread>

#include "app/graphics_start_report.h"
#include "guard_test_support.h"

namespace hv {
namespace {

using test::GuardLog;
using test::ReadFileText;
using test::ScratchDir;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// The guard's clock counts nanoseconds, so all times here are whole numbers and a test can stop
// exactly one nanosecond short of a limit.
constexpr std::int64_t kSecond = 1'000'000'000;

// A guard whose clock, dump writer, question and process end are fakes.
struct FakeWorld {
  // Moves only when a test adds to it, which makes the durations in the expected log lines exact.
  // No test sleeps.
  std::int64_t now = 5 * kSecond;
  std::vector<std::string> dumps;
  std::vector<std::pair<std::string, std::string>> asked;
  // Looked up when the question is asked, not when Services() is called. A test can therefore
  // replace it after the guard was built, and the replacement may itself call the guard.
  std::function<HangAnswer()> answer = [] { return HangAnswer::KeepWaiting; };
  std::vector<std::pair<int, std::string>> exits;
  // The fake records the code and returns, unlike a real process end, so whatever follows the call
  // in the guard still runs in these tests.
  std::vector<int> terminated;
  std::string faults;

  // The functions keep a pointer to this object, so it must outlive the guard and stay where it
  // is. The tests declare the world before the guard for that reason: locals are destroyed in
  // reverse order.
  StartGuardServices Services() {
    StartGuardServices s;
    s.nowNs = [this] { return now; };
    s.localTime = [] { return std::string("2024-05-06 07:08:09"); };
    s.processId = [] { return 4242L; };
    s.faultSetting = [this] { return faults; };
    s.writeHangDump = [this](const std::string& what) { dumps.push_back(what); };
    s.askHang = [this](const std::string& title, const std::string& text) {
      asked.emplace_back(title, text);
      return answer();
    };
    // The reason arrives as a view, so it is copied into a string here; the text behind the view
    // need not live longer than the call.
    s.logExit = [this](int code, std::string_view reason) { exits.emplace_back(code, std::string(reason)); };
    s.terminate = [this](int code) { terminated.push_back(code); };
    return s;
  }
};

// With messages false the title function stays empty, and that alone tells the guard not to ask
// the player. The text function is set either way.
StartWatchdogConfig Config(const std::filesystem::path& marker, bool messages = true) {
  StartWatchdogConfig c;
  c.markerPath = marker;
  c.api = "vulkan";
  c.layersOff = true;
  if (messages) c.hangTitle = [] { return std::string("Title"); };
  // Joins step and seconds in a fixed form, so step "device" after 2 whole seconds must reach the
  // question as "device 2".
  c.hangText = [](int seconds, const std::string& step) { return step + " " + std::to_string(seconds); };
  return c;
}

TEST(StartGuard, StepWritesTheMarkerAndEndRemovesIt) {
  ScratchDir dir;
  GuardLog log;
  FakeWorld world;
  StartGuard guard(world.Services());
  const auto marker = dir / "graphics-starting.txt";
  ASSERT_TRUE(guard.Start(Config(marker)));
  EXPECT_FALSE(guard.Start(Config(dir / "other.txt")));  // one guard per process

  EXPECT_TRUE(guard.BeginStep("window", "SDL_CreateWindow"));
  // The whole file is compared, so the key order and the closing remark are part of the format.
  // The pid and the time are the fixed values from FakeWorld, and layers_off=1 comes from
  // layersOff in Config.
  EXPECT_EQ(ReadFileText(marker),
            "api=vulkan\nstep=window\npid=4242\ntime=2024-05-06 07:08:09\nlayers_off=1\n; hv.exe is starting its "
            "graphics. If this file stays, the start ended in this step; the next start says so.\n");
  EXPECT_TRUE(guard.inStep());
  // A quarter of a second, which the done line below must show as 0.250 s.
  world.now += kSecond / 4;
  guard.EndStep("created");
  // The marker keeps the last step's name between steps.
  EXPECT_THAT(ReadFileText(marker), HasSubstr("step=window\n"));
  // True although no step is running: the state lasts from the first step to the end of the guard,
  // so it also covers the code between two steps.
  EXPECT_TRUE(guard.inStep());
  guard.BeginStep("instance", "");
  EXPECT_THAT(ReadFileText(marker), HasSubstr("step=instance\n"));
  // Each marker is written beside it and renamed into place, so an end at
  // any moment leaves a whole marker; nothing of the writing stays.
  EXPECT_FALSE(std::filesystem::exists(dir / "graphics-starting.txt.tmp"));
  guard.EndStep("");
  guard.EndStep("");  // no running step: nothing

  guard.End();
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_FALSE(guard.inStep());
  guard.End();  // logs nothing the second time
  // The list is exact, so it also shows what wrote nothing: the refused second Start, the EndStep
  // without a running step and the second End. An empty detail leaves out the parentheses.
  EXPECT_THAT(log.Texts("start: "),
              ElementsAre("start: window (SDL_CreateWindow)", "start: window done in 0.250 s (created)",
                          "start: instance", "start: instance done in 0.000 s",
                          "start: the graphics start is over (start marker removed, watchdog off)"));
}

TEST(StartGuard, MarkerThatCannotBeWrittenLeavesTheOneBefore) {
  // The file beside the marker leads to /dev/full, as on a full disk: it
  // opens, and every write to it fails.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  ScratchDir dir;
  GuardLog log;
  FakeWorld world;
  StartGuard guard(world.Services());
  const auto marker = dir / "graphics-starting.txt";
  const auto beside = dir / "graphics-starting.txt.tmp";
  guard.Start(Config(marker));
  guard.BeginStep("window", "");
  guard.EndStep("created");
  for (int write = 0; write < 2; ++write) {
    // Opening the temporary file follows the link, so the write reaches the full device. The link
    // must be made anew each round, and create_symlink would throw if the round before had left it
    // there.
    std::filesystem::create_symlink("/dev/full", beside);
    guard.BeginStep(write == 0 ? "instance" : "device", "");
    guard.EndStep("");
    // symlink_status looks at the link itself and not at its target. A failed write has to take
    // its temporary file away, or the next write would meet the leftover.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(beside))) << write;
  }
  // Both rounds fail, but the warning comes once, so a full disk does not repeat it for each step.
  EXPECT_EQ(log.Count("warn start: the start marker "), 1);  // once per process
  // The next start reads the last whole marker.
  const GraphicsStartMarker m = ReadGraphicsStartMarker(marker);
  EXPECT_TRUE(m.present);
  EXPECT_EQ(m.api, "vulkan");
  // The steps "instance" and "device" were begun after this one, but their markers never replaced
  // the file. The reader gets an older step name, not a torn or empty marker.
  EXPECT_EQ(m.step, "window");
  EXPECT_EQ(m.pid, 4242);
}

TEST(StartGuard, StepsOutsideTheGuardAreOnlyLoggedAndStillRunTheFaultTest) {
  ScratchDir dir;
  GuardLog log;
  FakeWorld world;
  // The fault is looked up in every BeginStep, with or without a running guard, so a step that
  // runs outside the guarded part can be made to fail too.
  world.faults = "device:fail";
  StartGuard guard(world.Services());
  EXPECT_FALSE(guard.BeginStep("device", ""));  // before the guard starts
  guard.EndStep("failed (test)");               // nothing was stored: nothing to end
  guard.Start(Config(dir / "m.txt"));
  guard.End();
  // True because the setting names "device" and this step is "devices": the names must match as a
  // whole.
  EXPECT_TRUE(guard.BeginStep("devices", "vkEnumeratePhysicalDevices"));  // after the end; another step
  EXPECT_FALSE(std::filesystem::exists(dir / "m.txt"));
  EXPECT_FALSE(guard.inStep());
  // The prefix has no colon, so it collects the "start: " lines and the "start test: " lines
  // together and checks their order.
  EXPECT_THAT(log.Texts("start"),
              ElementsAre("start: device", "start test: fail in 'device' (HV_TEST_START_FAULT)",
                          "start: the graphics start is over (start marker removed, watchdog off)",
                          "start: devices (vkEnumeratePhysicalDevices)"));
}

TEST(StartGuard, HangIsReportedOnceAtTheLimitWithStepAndWholeSeconds) {
  ScratchDir dir;
  GuardLog log;
  FakeWorld world;
  // The tests call Check themselves with the limit in seconds, so no thread runs and each look at
  // the clock happens at a known time.
  StartGuard guard(world.Services());
  guard.Start(Config(dir / "m.txt"));
  guard.BeginStep("device", "");
  // 1,999,999,999 ns after the step began, one nanosecond short of the 2 s limit.
  world.now += 2 * kSecond - 1;
  guard.Check(2);
  EXPECT_THAT(world.dumps, IsEmpty());  // just below the limit
  world.now += 1;
  guard.Check(2);  // exactly at the limit
  // The step has now lasted 12 s, yet the lists below still hold one entry each, with the 2 s from
  // the first report.
  world.now += 10 * kSecond;
  guard.Check(2);  // the same step is not reported again
  EXPECT_THAT(world.dumps, ElementsAre("the start has waited 2 s in 'device'"));
  EXPECT_THAT(world.asked, ElementsAre(std::pair<std::string, std::string>("Title", "device 2")));
  EXPECT_THAT(log.Texts("start: '"),
              ElementsAre("start: 'device' has not finished after 2 s (the watchdog; HV_START_WATCHDOG_SECONDS "
                          "sets the limit)"));
  EXPECT_EQ(log.Count("start: hang message shown"), 1);
  EXPECT_EQ(log.Count("start: the player keeps waiting"), 1);

  // A new step is watched afresh; its time is cut to whole seconds.
  guard.BeginStep("instance", "");
  // "device" was never ended; beginning "instance" replaced it and restarted the measured time.
  // 30.9 s is given as 30, and the 12 s spent in "device" are not added.
  world.now += 30 * kSecond + 9 * kSecond / 10;
  guard.Check(30);
  EXPECT_EQ(world.dumps.back(), "the start has waited 30 s in 'instance'");
  // The default answer is to keep waiting, so two reports have passed without a process end.
  EXPECT_TRUE(world.terminated.empty());
}

TEST(StartGuard, NothingIsReportedBetweenStepsOrAfterTheEnd) {
  ScratchDir dir;
  FakeWorld world;
  StartGuard guard(world.Services());
  guard.Start(Config(dir / "m.txt"));
  guard.BeginStep("window", "");
  guard.EndStep("");
  world.now += 100 * kSecond;
  // The time since the last step is far above the 1 s limit, but no step is running, so the time
  // between steps is not a hang.
  guard.Check(1);
  guard.BeginStep("device", "");
  // Ends the guard with "device" still open. The open step must not be reported afterwards,
  // however long the clock runs on.
  guard.End();
  world.now += 100 * kSecond;
  guard.Check(1);
  EXPECT_THAT(world.dumps, IsEmpty());
}

TEST(StartGuard, CancelEndsTheProcessWithItsExitLine) {
  ScratchDir dir;
  FakeWorld world;
  world.answer = [] { return HangAnswer::Close; };
  StartGuard guard(world.Services());
  guard.Start(Config(dir / "m.txt"));
  guard.BeginStep("window", "");
  world.now += 40 * kSecond;
  guard.Check(30);
  // The exit code is 1 both in the exit line and in the terminate call. The exit line matters to
  // the next start, which reads the log to tell an own exit from a crash.
  EXPECT_THAT(world.exits, ElementsAre(std::pair<int, std::string>(1, "closed by the player while the start hung")));
  EXPECT_THAT(world.terminated, ElementsAre(1));
}

TEST(StartGuard, CancelAfterTheStepMovedOnStillEndsTheProcess) {
  // Only the end of the whole guard counts as the step having finished.
  ScratchDir dir;
  FakeWorld world;
  StartGuard guard(world.Services());
  // This runs inside Check while the question is open, so Check must not hold a lock that EndStep
  // or BeginStep needs, or the test would hang here.
  world.answer = [&] {
    guard.EndStep("created");
    guard.BeginStep("instance", "");
    return HangAnswer::Close;
  };
  guard.Start(Config(dir / "m.txt"));
  guard.BeginStep("window", "");
  world.now += 31 * kSecond;
  guard.Check(30);
  // The step that hung is over and another one runs, yet the player's choice to close is still
  // carried out, because the start as a whole has not finished.
  EXPECT_THAT(world.terminated, ElementsAre(1));
}

TEST(StartGuard, GuardEndedWhileTheMessageWasOpenKeepsTheProcess) {
  ScratchDir dir;
  GuardLog log;
  FakeWorld world;
  StartGuard guard(world.Services());
  // The start finishes while the player still reads the message. Closing the game is then an
  // answer to a problem that no longer exists, so it is dropped and only logged.
  world.answer = [&] {
    guard.End();
    return HangAnswer::Close;
  };
  guard.Start(Config(dir / "m.txt"));
  guard.BeginStep("device", "");
  world.now += 31 * kSecond;
  guard.Check(30);
  EXPECT_TRUE(world.terminated.empty());
  // No exit line either: the log would otherwise claim an end that did not happen.
  EXPECT_TRUE(world.exits.empty());
  EXPECT_EQ(log.Count("start: hang message closed; the step had finished meanwhile"), 1);
}

TEST(StartGuard, WithoutTheTitleCallbackTheHangIsLoggedAndDumpedButNotAsked) {
  ScratchDir dir;
  GuardLog log;
  FakeWorld world;
  StartGuard guard(world.Services());
  guard.Start(Config(dir / "m.txt", /*messages=*/false));
  guard.BeginStep("window", "");
  world.now += 30 * kSecond;
  guard.Check(30);
  // The missing question does not hold back the dump, which is still written once.
  EXPECT_EQ(world.dumps.size(), 1u);
  EXPECT_THAT(world.asked, IsEmpty());
  EXPECT_EQ(log.Count("start: hang message shown"), 0);
}

TEST(StartGuard, ForeignExitInsideAStepIsNotedAndKeepsTheMarker) {
  ScratchDir dir;
  GuardLog log;
  FakeWorld world;
  StartGuard guard(world.Services());
  const auto marker = dir / "graphics-starting.txt";
  guard.Start(Config(marker));
  guard.BeginStep("a step name longer than the sixty-three bytes that the note keeps of it, cut", "");
  // True means that a note was written. That needs a step under the running guard and no exit line
  // from the game itself.
  EXPECT_TRUE(guard.NoteForeignExit(/*exitLogged=*/false));
  // After a noted foreign exit the marker stays, so that the next start can find the step; without
  // the note the same call removes it, as the next test shows.
  guard.StopAtExit();
  EXPECT_TRUE(std::filesystem::exists(marker));
  EXPECT_THAT(log.Texts("exit: "),
              ElementsAre("exit: the process ended inside start step 'a step name longer than the sixty-three "
                          "bytes that the note kee' without the game's own exit (exit() from a library or the "
                          "driver); no dump is possible"));
}

TEST(StartGuard, OwnExitWritesNoNoteAndRemovesTheMarker) {
  struct Case {
    bool inStep;
    bool exitLogged;
  };
  // Each case lacks one of the two conditions for the note: the first has logged its own exit
  // inside a step, the second has no exit line but its guard is already off.
  for (const Case c : {Case{true, true}, Case{false, false}}) {
    ScratchDir dir;
    GuardLog log;
    FakeWorld world;
    StartGuard guard(world.Services());
    const auto marker = dir / "graphics-starting.txt";
    guard.Start(Config(marker));
    guard.BeginStep("window", "");
    if (!c.inStep) {
      // Ended by a direct process end before: the guard is off.
      guard.End();
    }
    EXPECT_FALSE(guard.NoteForeignExit(c.exitLogged));
    guard.StopAtExit();
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_EQ(log.Count("exit: the process ended inside start step"), 0);
  }
}

TEST(StartGuard, WatchdogThreadEndsWhenTheGuardEnds) {
  ScratchDir dir;
  FakeWorld world;
  StartGuard guard(world.Services());
  guard.Start(Config(dir / "m.txt"));
  guard.BeginStep("window", "");
  // A real thread with the real wait. End may come before the thread reaches its loop or while it
  // waits there, and RunWatchdog has to return in both orders.
  std::thread watchdog([&] { guard.RunWatchdog(30); });
  guard.End();
  // Would block for good if End did not stop the loop. After the join no other thread uses the
  // world, so the dumps can be read without a lock.
  watchdog.join();
  EXPECT_TRUE(guard.stopped());
  EXPECT_THAT(world.dumps, IsEmpty());
}

TEST(StartGuard, AWatchdogThreadThatCannotStartLeavesTheGuardWithoutOne) {
  // The process-wide guard starts once a process: in a child of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // EXPECT_EXIT compares the pattern with the child's stderr, while GuardLog captures the log
  // lines, so the child prints them itself. It leaves through _Exit with 0 only if the guard
  // started, the step wrote its marker and the end removed it.
  EXPECT_EXIT(
      {
        ScratchDir dir;
        const std::filesystem::path marker = dir / "m.txt";
        GuardLog log;
        SetWatchdogThreadStartForTesting([](std::function<void()>) -> std::thread {
          // The same exception type that std::thread throws when the system gives it no thread.
          // Its what() joins the given text with the system's message for EAGAIN, which makes the
          // words in the expected warning.
          throw std::system_error(EAGAIN, std::generic_category(), "thread start");
        });
        StartWatchdog(Config(marker));
        for (const std::string& line : log.Lines()) std::fprintf(stderr, "%s\n", line.c_str());
        // The guard still runs: a step writes its marker and the end removes it.
        StartStep("window");
        const bool written = std::filesystem::exists(marker);
        EndGraphicsStart();
        std::_Exit(ProcessStartGuard().started() && written && !std::filesystem::exists(marker) ? 0 : 1);
      },
      testing::ExitedWithCode(0),
      "warn start: the watchdog's thread cannot start \\(thread start: Resource temporarily unavailable\\); the "
      "start goes on without one");
}

TEST(StartGuard, WatchdogLimit) {
  struct Case {
    const char* value;
    int seconds;
  };
  // Leading digits count and the rest is ignored, so "45s" gives 45. Unset, empty, zero, negative
  // and non-numeric values all fall back to 30, so the watchdog cannot be switched off this way.
  for (const Case c : {Case{nullptr, 30}, Case{"", 30}, Case{"0", 30}, Case{"-4", 30}, Case{"abc", 30},
                       Case{"2", 2}, Case{"45s", 45}}) {
    EXPECT_EQ(StartWatchdogSecondsFrom(c.value), c.seconds) << (c.value ? c.value : "unset");
  }
}

TEST(StartGuard, FaultSettingNamesOneStepExactly) {
  struct Case {
    const char* setting;
    const char* step;
    std::optional<std::string> fault;
  };
  // The text is split at the first colon, so "window:exit:7" gives "exit:7" for "window". Step
  // names are compared whole and with case, a setting without a colon names no fault, and ":fail"
  // belongs to the step with an empty name.
  const Case cases[] = {
      {"window:fail", "window", "fail"},
      {"devices:hang", "devices", "hang"},
      {"devices:hang", "device", std::nullopt},
      {"device:hang", "devices", std::nullopt},
      {"Window:fail", "window", std::nullopt},
      {"window", "window", std::nullopt},
      {"", "window", std::nullopt},
      {"window:exit:7", "window", "exit:7"},
      {":fail", "", "fail"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StartFaultFor(c.setting, c.step), c.fault) << c.setting << " / " << c.step;
  }
}

TEST(StartGuard, FaultFailMakesTheStepFailAndOtherWordsDoNothing) {
  GuardLog log;
  EXPECT_FALSE(CheckStartFault("window", "window:fail"));
  // An unknown word is still logged, since the step was named, but the step goes on. A setting for
  // another step, as in the next line, leaves no log line at all.
  EXPECT_TRUE(CheckStartFault("window", "window:nothing"));
  EXPECT_TRUE(CheckStartFault("pads", "window:fail"));
  EXPECT_THAT(log.Texts("start test: "), ElementsAre("start test: fail in 'window' (HV_TEST_START_FAULT)",
                                                      "start test: nothing in 'window' (HV_TEST_START_FAULT)"));
}

TEST(StartGuard, LocalTimeHasTheMarkerShape) {
  const std::string t = LocalTimeText();
  // Ends the test on a wrong length, so the index checks below cannot read past the text. Ten
  // characters of date, a space and eight of time make 19; the real clock is used, so only the
  // shape can be checked.
  ASSERT_EQ(t.size(), 19u) << t;
  EXPECT_EQ(t[4], '-');
  EXPECT_EQ(t[10], ' ');
  EXPECT_EQ(t[13], ':');
}

}  // namespace
}  // namespace hv
