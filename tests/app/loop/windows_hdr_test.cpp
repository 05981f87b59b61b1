// Windows HDR ownership over an injected switch, query and clock: the crash
// recovery at start, the dry run, a failed turn-on and its retry, the test
// toggle frames, the re-queries after a switch and the exit.
#include "app/loop/windows_hdr.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "support/common/log_capture.h"

namespace hv {
namespace {

// Plays the system side for WindowsHdrOwner: a call is either recorded or answered from a field,
// so a test sets the answers before a Frame and reads the records after it. The owner keeps using
// this same object, which is why changes made between frames reach it. A state of 0 means off, 1
// on and -1 unreadable.
struct FakeHdr : WindowsHdrServices {
  bool switchWorks = true;
  // Holds attempts, not successes: Switch records the request before it returns switchWorks, so a
  // refused turn-on is counted too.
  std::vector<bool> switches;
  int restarts = 0;
  int state = -1;
  bool possible = false;
  int saves = 0;
  std::vector<bool> rendererHdr;
  int rebuilds = 0;
  // The clock stands still unless a test moves it, so running more frames does not by itself make
  // a timed re-query due.
  std::uint64_t now = 0;

  bool Switch(bool on) override {
    switches.push_back(on);
    return switchWorks;
  }
  void RestartQuery() override { ++restarts; }
  int QueryState() override { return state; }
  bool QueryPossible() override { return possible; }
  void SaveSettings() override { ++saves; }
  void SetRendererHdr(bool on) override { rendererHdr.push_back(on); }
  void RequestOutputRebuild() override { ++rebuilds; }
  std::uint64_t NowNs() override { return now; }
};

// held is the mark an earlier run left in the settings: true together with a fresh owner is what a
// start after a crash looks like.
Settings Wanting(bool hdr, bool allowSwitch, bool held = false) {
  Settings s;
  s.display.hdr = hdr;
  s.display.hdr_windows_switch = allowSwitch;
  s.display.hdr_windows_held = held;
  return s;
}

// The same leftover mark is started twice, and only the hdr wish differs. Unwanted, it leads to
// one Switch(false) and a saved, cleared mark; wanted, it makes this run the owner. The last two
// constructor arguments are the dry-run text and the toggle frame list, both absent here.
TEST(WindowsHdrTest, HdrLeftOnByACrashIsTurnedOffWhenNoLongerWanted) {
  test::LogCapture log;
  FakeHdr hdr;
  Settings settings = Wanting(false, true, true);
  WindowsHdrOwner owner(hdr, settings, true, nullptr, nullptr);
  owner.Start(true);
  EXPECT_EQ(hdr.switches, std::vector<bool>{false});
  EXPECT_FALSE(settings.display.hdr_windows_held);
  // The cleared mark has to be saved, or the next start would read it again and repeat the
  // recovery.
  EXPECT_EQ(hdr.saves, 1);
  EXPECT_FALSE(owner.owned());
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"display: recovered Windows HDR left on by an earlier crash: done"});

  // Still wanted: the ownership is taken over instead.
  test::LogCapture again;
  FakeHdr hdr2;
  Settings wanted = Wanting(true, true, true);
  WindowsHdrOwner owner2(hdr2, wanted, true, nullptr, nullptr);
  owner2.Start(true);
  EXPECT_TRUE(owner2.owned());
  // Taking over needs no switch because HDR is already on; the turn-off that the earlier run
  // missed then comes from Exit.
  EXPECT_TRUE(hdr2.switches.empty());
  owner2.Exit();
  EXPECT_EQ(hdr2.switches, std::vector<bool>{false});
  EXPECT_FALSE(wanted.display.hdr_windows_held);
  EXPECT_TRUE(again.Contains("display: the game closes, Windows HDR turned back off for this display: done"));
}

// The owner goes through the whole turn-on, with ownership, held mark and log line, while the
// system's Switch is not called. The query goes on reporting 0, and that must not make the owner
// give up or try again.
TEST(WindowsHdrTest, DryOffOwnsWithoutSwitching) {
  test::LogCapture log;
  FakeHdr hdr;
  hdr.state = 0;  // what the query reports under the dry-off switch
  hdr.possible = true;
  Settings settings = Wanting(true, true);
  WindowsHdrOwner owner(hdr, settings, true, "off", nullptr);
  EXPECT_TRUE(owner.dryOff());
  owner.Start(true);
  for (std::uint64_t f = 0; f < 5; ++f) owner.Frame(f, true, 1);
  EXPECT_TRUE(owner.owned());
  EXPECT_TRUE(hdr.switches.empty());
  EXPECT_EQ(owner.state(), 0);
  EXPECT_TRUE(settings.display.hdr_windows_held);
  EXPECT_TRUE(log.Contains("display: turning Windows HDR on for this display: done"));
}

TEST(WindowsHdrTest, FailedTurnOnIsRetriedOnlyAfterTheSettingToggles) {
  test::LogCapture log;
  FakeHdr hdr;
  hdr.switchWorks = false;
  hdr.state = 0;
  hdr.possible = true;
  Settings settings = Wanting(true, true);
  WindowsHdrOwner owner(hdr, settings, true, nullptr, nullptr);
  owner.Start(true);
  // Ten frames want HDR and find it off, yet one attempt is recorded: a failure blocks further
  // tries, which would otherwise repeat on every frame.
  for (std::uint64_t f = 0; f < 10; ++f) owner.Frame(f, true, 1);
  EXPECT_EQ(hdr.switches, std::vector<bool>{true});
  // The mark stays clear after a failed turn-on; if it were set, a later start would recover an
  // HDR that this run did not turn on.
  EXPECT_FALSE(settings.display.hdr_windows_held);
  settings.display.hdr = false;
  // The owner sees the setting when Frame runs, so this frame in between is needed. With both
  // writes made between two frames, the wish would look unchanged and the retry would stay
  // blocked.
  owner.Frame(10, true, 1);
  settings.display.hdr = true;
  hdr.switchWorks = true;
  owner.Frame(11, true, 1);
  EXPECT_EQ(hdr.switches, (std::vector<bool>{true, true}));
  EXPECT_TRUE(owner.owned());
  EXPECT_EQ(log.LinesStartingWith("display: turning Windows HDR on for this display: "),
            (std::vector<std::string>{"display: turning Windows HDR on for this display: failed",
                                      "display: turning Windows HDR on for this display: done"}));
  // Turned back off when no longer wanted; then six re-queries a second apart.
  const int before = hdr.restarts;
  // hdr stays true here: withdrawing the permission to switch is enough to end the ownership and
  // turn HDR off.
  settings.display.hdr_windows_switch = false;
  owner.Frame(12, true, 1);
  EXPECT_FALSE(owner.owned());
  EXPECT_EQ(hdr.switches.back(), false);
  // Eight seconds pass for six expected restarts, so the last steps also show that the re-queries
  // come to an end. The count was taken before frame 12, so a restart made by the switch itself
  // would be included.
  for (int second = 1; second <= 8; ++second) {
    hdr.now += 1'000'000'000u;
    owner.Frame(12 + static_cast<std::uint64_t>(second), true, 1);
  }
  EXPECT_EQ(hdr.restarts - before, 6);
}

TEST(WindowsHdrTest, TestToggleFlipsTheSettingAtItsFrames) {
  EXPECT_EQ(ParseHdrToggleFrames("10,10,20"), (std::vector<std::uint64_t>{10, 10, 20}));
  EXPECT_EQ(ParseHdrToggleFrames(nullptr), std::vector<std::uint64_t>{});
  // An entry that is not a number is dropped and the ones after it are still read.
  EXPECT_EQ(ParseHdrToggleFrames("5,x,7"), (std::vector<std::uint64_t>{5, 7}));
  FakeHdr hdr;
  Settings settings = Wanting(false, false);
  WindowsHdrOwner owner(hdr, settings, false, nullptr, "10,10,20");
  owner.Start(false);
  std::vector<std::uint64_t> flips;
  // At most one flip happens per frame. Both tens are due at frame 10: the first turns the setting
  // on there, the second waits and turns it off at 11, and 20 turns it on again. The renderer is
  // told of each flip, hence true, false, true.
  for (std::uint64_t f = 0; f < 30; ++f) {
    const bool before = settings.display.hdr;
    owner.Frame(f, false, 0);
    if (settings.display.hdr != before) flips.push_back(f);
  }
  EXPECT_EQ(flips, (std::vector<std::uint64_t>{10, 11, 20}));
  EXPECT_EQ(hdr.rendererHdr, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(hdr.saves, 0) << "the toggle does not write hv.ini";
}

// The arguments of Frame are the frame number, the focus and the display. A restart follows the
// start, a gained focus and a changed display, while a frame that repeats the last values causes
// none.
TEST(WindowsHdrTest, QueryFollowsFocusAndDisplayAndOnlyLaterReportsAreLogged) {
  test::LogCapture log;
  FakeHdr hdr;
  Settings settings;
  WindowsHdrOwner owner(hdr, settings, true, nullptr, nullptr);
  owner.Start(false);
  EXPECT_EQ(hdr.restarts, 1);
  owner.Frame(0, false, 0);
  EXPECT_EQ(hdr.restarts, 1);
  owner.Frame(1, true, 0);  // focus gained
  EXPECT_EQ(hdr.restarts, 2);
  owner.Frame(2, true, 0);
  EXPECT_EQ(hdr.restarts, 2);
  // Focus is lost and the display changes in the same frame, and this adds a single restart.
  owner.Frame(3, false, 2);  // moved to another display
  EXPECT_EQ(hdr.restarts, 3);
  // The first readable answer after -1 is the starting point and is not logged. The step from 0 to
  // 1 in the next frame is a change, so it gives the one log line and the one output rebuild.
  hdr.state = 0;
  owner.Frame(4, false, 2);
  hdr.state = 1;
  owner.Frame(5, false, 2);
  hdr.state = -1;  // an unreadable state changes nothing
  owner.Frame(6, false, 2);
  EXPECT_EQ(owner.state(), 1);
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"display: Windows HDR turned on for this display"});
  EXPECT_EQ(hdr.rebuilds, 1);
}

// The close guard in a dry run (HV_HDR_SWITCH_DRY set): an HDR this run
// turned on is reported turned back off without asking the system, and the
// held setting is cleared and saved; an HDR that was on before the start is
// left alone, without a close line.
TEST(WindowsHdrTest, CloseGuardInADryRun) {
  {
    test::LogCapture log;
    FakeHdr hdr;
    hdr.state = 0;
    hdr.possible = true;
    Settings settings = Wanting(true, true);
    WindowsHdrOwner owner(hdr, settings, true, "1", nullptr);
    owner.Start(true);
    owner.Frame(0, true, 1);
    ASSERT_TRUE(owner.owned());
    ASSERT_TRUE(settings.display.hdr_windows_held);
    // The turn-on may have saved already, so Exit is measured against the count reached by now.
    const int saves = hdr.saves;
    owner.Exit();
    EXPECT_FALSE(owner.owned());
    EXPECT_FALSE(settings.display.hdr_windows_held);
    EXPECT_EQ(hdr.saves, saves + 1);
    EXPECT_TRUE(hdr.switches.empty()) << "a dry run switches nothing";
    EXPECT_EQ(log.LinesStartingWith("display: the game closes"),
              std::vector<std::string>{"display: the game closes, Windows HDR turned back off for this display: done"});
    // The first Exit gave up the ownership, so a second one has nothing to turn off and logs no
    // further line.
    owner.Exit();  // once only
    EXPECT_EQ(log.LinesStartingWith("display: the game closes").size(), 1u);
  }
  {
    test::LogCapture log;
    FakeHdr hdr;
    hdr.state = 1;  // on before the game started
    hdr.possible = true;
    Settings settings = Wanting(true, true);
    WindowsHdrOwner owner(hdr, settings, true, "1", nullptr);
    owner.Start(true);
    // HDR is wanted and already on, so the owner has nothing to turn on and does not become owner.
    // Exit therefore leaves the system's state as it found it.
    for (std::uint64_t f = 0; f < 3; ++f) owner.Frame(f, true, 1);
    EXPECT_FALSE(owner.owned());
    owner.Exit();
    EXPECT_TRUE(log.LinesStartingWith("display: the game closes").empty()) << log.Text();
    EXPECT_TRUE(log.LinesStartingWith("display: turning Windows HDR on").empty()) << log.Text();
    EXPECT_EQ(hdr.saves, 0);
  }
  {
    // Without a window there is nothing to hand back.
    test::LogCapture log;
    FakeHdr hdr;
    // The held mark is set here as after a crash, yet neither the start nor the exit logs
    // anything.
    Settings settings = Wanting(true, true, true);
    WindowsHdrOwner owner(hdr, settings, false, "1", nullptr);
    owner.Start(false);
    owner.Exit();
    EXPECT_TRUE(log.Lines().empty()) << log.Text();
  }
}

// The answer's state is simply the call count, so 2 proves that both restarts ran the query. calls
// is a plain int shared with the query thread: this works because Restart joins the earlier thread
// first and Join comes before the answers are read.
TEST(WindowsHdrTest, QueryThreadStoresItsAnswer) {
  int calls = 0;
  WindowsHdrQuery query([&calls] {
    ++calls;
    return WindowsHdrQuery::Answer{calls, true};
  });
  EXPECT_EQ(query.state(), -1);
  query.Restart();
  query.Restart();  // joins the first one
  query.Join();
  EXPECT_EQ(query.state(), 2);
  EXPECT_TRUE(query.possible());
}

TEST(WindowsHdrTest, AQueryThreadThatCannotStartKeepsTheLastAnswers) {
  int calls = 0;
  WindowsHdrQuery query([&calls] {
    ++calls;
    return WindowsHdrQuery::Answer{calls, true};
  });
  query.Restart();
  query.Join();
  test::LogCapture log;
  // Replaces the thread start with one that throws std::system_error, as the std::thread
  // constructor does when the system has no thread to give. The text passed here becomes the start
  // of the logged reason, followed by the system's wording for EAGAIN.
  query.SetThreadStartForTesting([](std::function<void()>) -> std::thread {
    throw std::system_error(EAGAIN, std::generic_category(), "thread start");
  });
  ASSERT_NO_THROW(query.Restart());
  query.Join();
  EXPECT_EQ(query.state(), 1);
  EXPECT_TRUE(query.possible());
  EXPECT_EQ(log.LevelLines(), (std::vector<std::string>{"warn display: the Windows HDR query's thread cannot start "
                                                        "(thread start: Resource temporarily unavailable); the last "
                                                        "answers stay"}));
  // The next restart that can start a thread asks again.
  query.SetThreadStartForTesting({});
  query.Restart();
  query.Join();
  // 2 and not 3: the start that failed never ran the query function.
  EXPECT_EQ(query.state(), 2);
}

}  // namespace
}  // namespace hv
