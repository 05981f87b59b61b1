// One tick of the script: the control hold, due commands, the sequence queue
// and the script's own stick and buttons.
#include <gtest/gtest.h>

#include "script_fixture.h"
#include "support/game/running_demos.h"

namespace hv::test {
namespace {

using namespace game_button;

// The hold takes effect only once control arrives: the pause starts in the call that first sees
// control and ends at the frame given to shold.
TEST_F(ScriptTest, AnEarlyControlHoldsTheGameUntilTheHoldFrame) {
  script.Parse("10 shold 300\n320 squit");
  // Step 14 does not count as control and step 15 does, so the hold armed at frame 10 leaves the
  // game running through frame 249.
  game->steps->currentStep = 14;
  Calls(10, 249);
  EXPECT_FALSE(game->paused);
  game->steps->currentStep = 15;
  Call(250);
  EXPECT_TRUE(game->paused);
  Calls(251, 299);
  EXPECT_TRUE(game->paused);
  // The hold frame itself is already unpaused: 299 is the last held call, 300 the first free one.
  Call(300);
  EXPECT_FALSE(game->paused);
  Calls(301, 319);
  EXPECT_FALSE(game->stopRequested);
  Call(320);
  EXPECT_TRUE(game->stopRequested);
  // The whole list is compared, so a message repeated on each held call would fail here too.
  EXPECT_EQ(log->LinesStartingWith("input script:"),
            (std::vector<std::string>{"input script: control at frame 250, game held until frame 300",
                                      "input script: the game resumes at frame 300"}));
}

// When control comes after the hold frame there is nothing left to hold, so the game is never
// paused and the delay is added to the pending stamps instead.
TEST_F(ScriptTest, ALateControlShiftsTheLinesNotYetRun) {
  script.Parse("10 shold 300\n350 squit");
  game->steps->currentStep = 14;
  Calls(10, 419);
  EXPECT_FALSE(game->stopRequested);  // stamped after the hold frame: waits for control
  game->steps->currentStep = 15;
  Call(420);
  EXPECT_FALSE(game->paused);
  // Control came 420 - 300 = 120 frames late, so the squit stamped 350 moves to 350 + 120 = 470.
  EXPECT_EQ(script.Commands().back().frame, 470u);
  Calls(421, 469);
  EXPECT_FALSE(game->stopRequested);
  Call(470);
  EXPECT_TRUE(game->stopRequested);
  EXPECT_TRUE(log->Contains("input script: control at frame 420, 120 frames after hold frame 300, later lines "
                           "shifted by 120"));
}

TEST_F(ScriptTest, TheShiftOfAHugeStampSaturates) {
  // This stamp is 15 below UINT64_MAX. Control at frame 1000 is 700 frames late, and a plain
  // addition would wrap to 684, which is already past, so squit would run at once. Clamping keeps
  // it out of reach.
  script.Parse("10 shold 300\n18446744073709551600 squit");
  game->steps->currentStep = 14;
  Calls(10, 11);
  game->steps->currentStep = 15;
  Call(1000);
  EXPECT_EQ(script.Commands().back().frame, UINT64_MAX);
  EXPECT_FALSE(game->stopRequested);
}

TEST_F(ScriptTest, ACommandGivenLateRunsOnTheNextCall) {
  Calls(1, 50);
  // The stamp 5 is already behind the 50 calls made, so a command must count as due when its frame
  // is at or before the current one; a test for equality would never run it.
  script.Parse("5 squit");
  Call(51);
  EXPECT_TRUE(game->stopRequested);
}

TEST_F(ScriptTest, QueuedStepsRunOneAfterAnother) {
  // A running demo that holds the player keeps the free step waiting until the demo is gone.
  AddRunningDemo(*game->demos, StartedDemo("d")).holdsPlayer = true;
  script.Parse("20 swait 5; 20 sfree; 20 goto 0 0 -50");
  // The wait of 5 counts the call that starts it: frames 20 to 23 stay in the wait and the fifth
  // call, 24, ends it.
  for (std::uint64_t f = 20; f <= 23; ++f) EXPECT_EQ(Call(f).stick_move, 0) << f;
  EXPECT_EQ(script.queue.front().kind, "wait");
  Call(24);  // the wait ends; the free check runs in the same call and waits
  EXPECT_EQ(script.queue.front().kind, "free");
  EXPECT_EQ(input.stick_move, 0);
  game->demos->demos.clear();
  Call(25);  // free, and the goto starts walking in the same call
  EXPECT_EQ(script.queue.front().kind, "goto");
  EXPECT_EQ(input.stick_move, 1);
  EXPECT_EQ(input.move, (std::array<float, 2>{0.0f, 1.0f}));
}

TEST_F(ScriptTest, FacingsAndActionsBeginInACallOfTheirOwn) {
  // The six steps need three calls: the facing at 20, then the action with the three checks behind
  // it at 21, then the last facing at 22. Checks that already hold use up no call.
  script.Parse("20 sface 0 0 -5; 20 saction; 20 sstep 15; 20 sfree; 20 sstep 15; 20 sface 1 0 0");
  Call(20);  // the facing; the action waits for the next call
  EXPECT_EQ(input.held & kAction, 0u);
  EXPECT_EQ(script.queue.front().kind, "action");
  Call(21);  // the action; both step checks and the free check; the facing waits
  EXPECT_EQ(input.held & kAction, kAction);
  ASSERT_EQ(script.queue.size(), 1u);
  EXPECT_EQ(script.queue.front().kind, "face");
  Call(22);
  EXPECT_TRUE(script.queue.empty());
}

TEST_F(ScriptTest, AnActionPulseHoldsForOneCall) {
  script.Parse("5 action");
  Call(5);
  EXPECT_EQ(input.held, kAction);
  // The press edge carries kXPressed as well, a bit that never shows up in held.
  EXPECT_EQ(input.pressed, kAction | kXPressed);
  // No release line is needed, as the pulse drops by itself on the next call.
  Call(6);
  EXPECT_EQ(input.held, 0u);
  EXPECT_EQ(input.pressed, 0u);
}

TEST_F(ScriptTest, ZoomAndMoveHoldUntilReleased) {
  script.Parse("5 zoom 1\n5 move 0 1\n9 zoom 0\n9 move 0 0");
  Call(5);
  EXPECT_EQ(input.held, kZoom);
  EXPECT_EQ(input.pressed, kZoom);
  for (std::uint64_t f = 6; f <= 8; ++f) {
    Call(f);
    EXPECT_EQ(input.held, kZoom) << f;
    // Pressed marks only the call in which the button goes down, while held and the stick stay set
    // until the lines at frame 9.
    EXPECT_EQ(input.pressed, 0u) << f;
    EXPECT_EQ(input.move, (std::array<float, 2>{0.0f, 1.0f})) << f;
    EXPECT_EQ(input.stick_move, 1) << f;
  }
  Call(9);
  EXPECT_EQ(input.held, 0u);
  EXPECT_EQ(input.stick_move, 0);
}

TEST_F(ScriptTest, UnknownNamesGoToTheUiAndAreIgnoredWhenRefused) {
  struct RecordingHooks : game::ScriptGameHooks {
    bool RunUiScriptOp(std::string_view op, std::string_view argument, const std::vector<float>&) override {
      calls.push_back(std::string(op) + "(" + std::string(argument) + ")");
      // True means the UI took the command. For flurb and log it answers false: flurb is dropped
      // without stopping the lines after it, and log falls back to the script's own handling.
      return op == "notice" || op == "shot";
    }
    std::vector<std::string> calls;
  } hooks;
  // The script calls through this pointer during Call, so the hooks must still be alive at that
  // point.
  script.SetGameHooks(&hooks);
  script.Parse("1 notice hello\n1 shot a.png\n1 flurb x\n1 log");
  Call(1);
  EXPECT_EQ(hooks.calls, (std::vector<std::string>{"notice(hello)", "shot(a.png)", "flurb(x)", "log()"}));
  EXPECT_TRUE(game->shotQueue.empty());  // the UI took the shot
  EXPECT_TRUE(log->Contains("input script frame 1: step 15 floor"));
}

TEST_F(ScriptTest, DeviceCommandsWithoutDevicesWarnAndTheScriptGoesOn) {
  script.Parse("1 ptap 0 cross\n1 key space 1\n1 sbutton 0 cross 1\n1 squit");
  Call(1);
  EXPECT_TRUE(game->stopRequested);
  // The queued sbutton warns under its device name, pbutton, and the key command has a wording of
  // its own.
  EXPECT_EQ(log->Lines("warn"),
            (std::vector<std::string>{"input script frame 1: ptap needs virtual pads (--virtual-pads)",
                                      "input script frame 1: key 'space': no input device (--virtual-pads)",
                                      "input script frame 1: pbutton needs virtual pads (--virtual-pads)"}));
}

// The device side receives its commands by name, the queued ones renamed.
TEST_F(ScriptTest, DeviceCommandsReachTheDeviceSide) {
  struct RecordingDevices : game::ScriptDevices {
    void BeginCall(game::InputScript&, std::uint64_t frame) override { calls.push_back("begin " + std::to_string(frame)); }
    void RunPadCommand(game::InputScript&, const std::string& name, const std::vector<std::string>& words,
                       const std::vector<float>&, std::uint64_t, game::Game&, InputState&) override {
      // The pad number is not among the words, so "pattach 0 ps5" is recorded with ps5 as its
      // first word.
      calls.push_back(name + " " + (words.empty() ? "" : words[0]));
    }
    bool RunKeyMouseCommand(game::InputScript&, const std::string& name, const std::vector<std::string>&,
                            const std::vector<float>&, std::uint64_t) override {
      calls.push_back(name);
      return true;
    }
    void CompareSessionState(game::InputScript&, game::Game&, const std::string& argument, std::uint64_t) override {
      calls.push_back("state " + argument);
    }
    bool PadBotRuns() const override { return false; }
    void RunPadBot(game::InputScript&, std::uint64_t, game::Game&, InputState&) override {}
    int ExpectationsCounted() const override { return 0; }
    int ExpectationsFailed() const override { return 0; }
    std::vector<std::string> calls;
  } devices;
  script.SetDevices(&devices);
  script.Parse("1 pattach 0 ps5; 1 expect held action; 1 sexpect raw cross; 1 ssound #4660; 1 smtap left; 1 sstate save");
  Call(1);
  // BeginCall comes before the commands of the call. The queued sexpect, ssound and smtap arrive
  // as pexpect, psound and mtap, the unqueued expect keeps its name, and sstate goes to
  // CompareSessionState with its argument.
  EXPECT_EQ(devices.calls, (std::vector<std::string>{"begin 1", "pattach ps5", "expect held", "pexpect raw",
                                                     "psound #4660", "mtap", "state save"}));
}

}  // namespace
}  // namespace hv::test
