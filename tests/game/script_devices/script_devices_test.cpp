// The script's device commands and the pad bot on real SDL virtual pads: a
// script runs tick by tick over a game without files, and the test reads
// what SDL's joysticks and the gamepad manager received.
#include "game/script_devices/script_devices.h"

#include <SDL.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/session/game.h"
#include "input/pads/gamepad_list.h"
#include "input/pads/gamepad_manager.h"
#include "input/pads/virtual_pads.h"
#include "support/common/log_capture.h"
#include "support/game/recording_audio.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

// Runs script text against virtual pads, a gamepad manager and a game without files. Start builds
// new devices and a new script, Tick applies the script at one frame, and Joystick, Button and
// Axis read back what SDL received. Pads, manager and game last for the whole test, while counters
// and queued commands begin anew with each Start.
class ScriptDevicesTest : public testing::Test {
 protected:
  void SetUp() override {
    DisableRealJoysticks();
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    pads_ = std::make_unique<VirtualPads>();
    layer_ = MakeSdlPadLayer();
    // Keeps working through the layer, so the layer is made first and is not released in TearDown
    // but with the fixture itself.
    manager_ = std::make_unique<GamepadManager>(*layer_);
    game_ = std::make_unique<Game>(vfs_, nullptr);
  }
  // Users go before what they point to: the script was given the devices and the manager, and the
  // devices were given the pads and the manager. The pads go before SDL_Quit because they belong
  // to SDL's joystick system.
  void TearDown() override {
    script_.reset();
    devices_.reset();
    manager_.reset();
    pads_.reset();
    SDL_Quit();
  }
  // A script over devices with (or without) the virtual pads.
  void Start(const std::string& text, bool withPads = true) {
    // Passes null when the pads are left out, though the manager is still given, so key commands
    // work without pads.
    devices_ = std::make_unique<PadScriptDevices>(withPads ? pads_.get() : nullptr, manager_.get());
    script_ = std::make_unique<InputScript>();
    script_->SetDevices(devices_.get());
    script_->SetGamepadManager(manager_.get());
    script_->Parse(text);
  }
  // Starts from an empty input, so nothing carries over from the previous tick. Frames may be
  // skipped, and the tests jump straight to those they care about.
  void Tick(std::uint64_t frame) {
    input_ = InputState{};
    script_->Apply(frame, *game_, input_);
  }
  SDL_Joystick* Joystick(int slot) {
    // Polls SDL first, since the state read afterwards would otherwise be that of the last update.
    SDL_JoystickUpdate();
    // The pad's Id is SDL's instance id plus one, which leaves 0 free to mean that no pad is
    // attached.
    return SDL_JoystickFromInstanceID(static_cast<SDL_JoystickID>(pads_->Id(slot) - 1));
  }
  bool Button(int slot, int button) { return SDL_JoystickGetButton(Joystick(slot), button) != 0; }
  int Axis(int slot, int axis) { return SDL_JoystickGetAxis(Joystick(slot), axis); }

  Vfs vfs_;
  std::unique_ptr<VirtualPads> pads_;
  std::unique_ptr<PadLayer> layer_;
  std::unique_ptr<GamepadManager> manager_;
  std::unique_ptr<Game> game_;
  std::unique_ptr<PadScriptDevices> devices_;
  std::unique_ptr<InputScript> script_;
  InputState input_;
};

// Indices on the SDL joystick. Buttons and axes are numbered separately, so kCross and kLx can
// both be 0.
constexpr int kCross = 0, kR3 = 8, kLx = 0, kLy = 1;

// A tap at frame 100 with the default hold is down at 100 and 101 and up at 102. A hold of 0.5 is
// down at 200 and up at 201, so a tap never vanishes within its own frame.
TEST_F(ScriptDevicesTest, APadTapIsReleasedAtTheStartOfItsReleaseFrame) {
  Start("1 pattach 0 ps5\n100 ptap 0 cross\n200 ptap 0 cross 0.5\n300 ptap 0 touch\n");
  Tick(1);
  ASSERT_NE(pads_->Id(0), 0u);
  Tick(100);
  EXPECT_TRUE(Button(0, kCross));
  Tick(101);
  EXPECT_TRUE(Button(0, kCross));
  Tick(102);
  EXPECT_FALSE(Button(0, kCross)) << "the default tap holds two frames";
  Tick(200);
  EXPECT_TRUE(Button(0, kCross));
  Tick(201);
  EXPECT_FALSE(Button(0, kCross)) << "a hold of 0.5 becomes one frame";
  test::LogCapture log;
  Tick(300);
  EXPECT_TRUE(log.Contains("virtual pad 0: unknown button 'touch'"));
}

TEST_F(ScriptDevicesTest, TurningThePadBotOffCentresItsPadFirst) {
  Start("1 pattach 0 ps5\n1 pbot 0\n");
  test::LogCapture log;
  Tick(1);
  EXPECT_TRUE(log.Contains("input script frame 1: pad bot drives virtual pad 0"));
  InputScript::BotOutput out;
  out.leftX = 0.5f;
  out.leftY = 1.0f;
  out.action = true;
  out.zoom = true;
  devices_->SendBotOutput(out);
  // Half of the axis range of 32767 is 16383.5, rounded to 16384.
  EXPECT_EQ(Axis(0, kLx), 16384);
  EXPECT_EQ(Axis(0, kLy), -32767) << "forward is stick up";
  EXPECT_TRUE(Button(0, kCross));
  EXPECT_TRUE(Button(0, kR3));
  // Parse adds to the running script and does not replace it, so the bot is still on when frame 2
  // turns it off. Had the stick and buttons not been reset at that point, the pad would keep its
  // last output with nobody left to change it.
  script_->Parse("2 pbot -1");
  Tick(2);
  EXPECT_TRUE(log.Contains("input script frame 2: pad bot off"));
  EXPECT_EQ(Axis(0, kLx), 0);
  EXPECT_EQ(Axis(0, kLy), 0);
  EXPECT_FALSE(Button(0, kCross));
  EXPECT_FALSE(Button(0, kR3));
  EXPECT_FALSE(devices_->PadBotRuns());
}

// Three of the four sounds use "#", which takes a decimal id. #4660 is posted as 0x1234, while
// #12x has a stray letter and #99999999999 exceeds 32 bits, so neither is posted. The commands
// after them still run.
TEST_F(ScriptDevicesTest, SoundsArePostedByIdOrNameAndBadInputEndsNothing) {
  test::RecordingAudio audio;
  game_->SetAudio(&audio);
  Start("1 sound #4660\n1 sound #12x\n1 sound #99999999999\n1 sound Play_door\n1 expect eventid zz\n");
  test::LogCapture log;
  Tick(1);
  EXPECT_EQ(audio.Starting("Post"), (std::vector<std::string>{"PostEventId 0x1234", "PostEvent Play_door"}));
  EXPECT_TRUE(log.Contains("input script frame 1: sound #4660 posted as 1"));
  EXPECT_TRUE(log.Contains("input script frame 1: sound #12x: not an event id"));
  EXPECT_EQ(devices_->ExpectationsCounted(), 1);
  EXPECT_EQ(devices_->ExpectationsFailed(), 1);
  // The audio is a local of the test and the game outlives it, so the game has to let go of it
  // here.
  game_->SetAudio(nullptr);
}

// "eventid" asks after the sound event, not after one of its playing
// instances: the id posted as #4660 plays as instance 1, which is no event.
TEST_F(ScriptDevicesTest, TheEventIdCheckAsksTheAudioAfterTheEvent) {
  test::RecordingAudio audio;
  audio.playingEventIds = {0x1234};
  game_->SetAudio(&audio);
  // "sound" reads its id as decimal and "eventid" as hexadecimal, so #4660 and 1234 name the same
  // event. The id 1 is the number the post returned, and it must read as not alive.
  Start("1 sound #4660\n1 expect eventid 1234 1\n1 expect eventid 1 0\n1 expect eventid 0x1235 0\n");
  test::LogCapture log;
  Tick(1);
  EXPECT_TRUE(log.Contains("input script frame 1: sound #4660 posted as 1"));
  EXPECT_TRUE(log.Contains("expect ok frame 1: event 0x1234 alive"));
  EXPECT_TRUE(log.Contains("expect ok frame 1: event 0x1 not alive"));
  EXPECT_EQ(devices_->ExpectationsCounted(), 3);
  EXPECT_EQ(devices_->ExpectationsFailed(), 0);
  audio.playingEventIds.clear();
  // A second Start brings new devices, so the failure counted below comes from this script alone.
  Start("2 expect eventid 1234 1\n");
  Tick(2);
  EXPECT_EQ(devices_->ExpectationsFailed(), 1) << "the event ended";
  game_->SetAudio(nullptr);
}

// A setting value, a shown text or a note that reads as a number is the text
// the check compares, as written in the script.
TEST_F(ScriptDevicesTest, SettingChecksCompareNumbersAsTheirText) {
  struct World : ExpectWorld {
    std::optional<UiView> ui;
    std::optional<UiView> Ui() override { return ui; }
  } world;
  PcRowView fps;
  fps.key = "pc_fps_limit";
  fps.valueKeys = {"30", "60"};
  fps.valueIndex = 1;
  fps.shownText = "60";
  // The number sits between two words, so the check passes only if the 2 keeps its place in the
  // text. "Needs 3 GB" must fail.
  fps.note = "Needs 2 GB";
  world.ui.emplace();
  world.ui->pc.rows = {fps};
  struct Case {
    std::string line;
    bool pass;
  };
  // The "sexpect" row sends the same check through the script's queue. For "pcshown" the first
  // number is the shown index and the rest is the text, so "1 60" passes, while "1 30" has the
  // wrong text and "0 60" the wrong index.
  for (const Case& c : {
           Case{"expect pcabsentvalue pc_fps_limit 60", false},
           Case{"expect pcabsentvalue pc_fps_limit 120", true},
           Case{"expect pcvaluekey pc_fps_limit 60", true},
           Case{"expect pcvaluekey pc_fps_limit 30", false},
           Case{"sexpect pcvaluekey pc_fps_limit 60", true},
           Case{"expect pcnote pc_fps_limit Needs 2 GB", true},
           Case{"expect pcnote pc_fps_limit Needs 3 GB", false},
           Case{"expect pcshown pc_fps_limit 1 60", true},
           Case{"expect pcshown pc_fps_limit 1 30", false},
           Case{"expect pcshown pc_fps_limit 0 60", false},
       }) {
    SCOPED_TRACE(c.line);
    Start("1 " + c.line + "\n", false);
    // Start has just built new devices, so the world is set again in each round, and before the
    // tick that runs the check.
    devices_->SetWorld(&world);
    Tick(1);
    EXPECT_EQ(devices_->ExpectationsCounted(), 1);
    EXPECT_EQ(devices_->ExpectationsFailed(), c.pass ? 0 : 1);
  }
}

// FocusAt works out the answer for a given frame from the focus commands, with no tick needed.
// Before the first command, at frame 5, there is no answer, which is not the same as unfocused.
TEST_F(ScriptDevicesTest, FocusFollowsTheLastFocusCommandAndTheOverride) {
  Start("10 focus 1\n50 focus 0\n");
  EXPECT_EQ(devices_->FocusAt(*script_, 5), std::nullopt);
  EXPECT_EQ(devices_->FocusAt(*script_, 49), std::optional<bool>(true));
  EXPECT_EQ(devices_->FocusAt(*script_, 50), std::optional<bool>(false));

  // An override set at 60 for 30 frames: its value to 89, focused from 90.
  Start("60 sfocus 0 30\n");
  // Unlike a focus command, the queued override exists only once a tick has run it, so the frames
  // up to 60 are really played.
  for (std::uint64_t f = 55; f <= 60; ++f) Tick(f);
  EXPECT_EQ(devices_->FocusAt(*script_, 60), std::optional<bool>(false));
  EXPECT_EQ(devices_->FocusAt(*script_, 89), std::optional<bool>(false));
  EXPECT_EQ(devices_->FocusAt(*script_, 90), std::optional<bool>(true));
  // A focus command stamped after the override replaces it from its frame on.
  script_->Parse("70 focus 0\n");
  EXPECT_EQ(devices_->FocusAt(*script_, 69), std::optional<bool>(false));
  // The override alone would give focus from frame 90 on. The command at 70 is later than the
  // override's start at 60, so it decides here.
  EXPECT_EQ(devices_->FocusAt(*script_, 95), std::optional<bool>(false));
  // Added after FocusAt has already been asked, and it must still be found.
  script_->Parse("80 focus 1\n");
  EXPECT_EQ(devices_->FocusAt(*script_, 85), std::optional<bool>(true)) << "the index follows added commands";
}

// Pad commands need the virtual pads, whereas the key command needs just the manager and goes
// through. Unknown key and mouse names are reported and do not stop the script.
TEST_F(ScriptDevicesTest, WithoutVirtualPadsDeviceCommandsAreRefused) {
  Start("5 pattach 0 ps5\n5 ptap 0 cross\n5 key Space 1\n5 ktap Nonsense_Key\n5 mtap wheel\n", false);
  test::LogCapture log;
  Tick(5);
  EXPECT_TRUE(log.Contains("input script frame 5: pattach needs virtual pads (--virtual-pads)"));
  EXPECT_TRUE(log.Contains("input script frame 5: ptap needs virtual pads (--virtual-pads)"));
  EXPECT_TRUE(log.Contains("input script frame 5: key Space down"));
  EXPECT_TRUE(log.Contains("input script frame 5: ktap 'Nonsense_Key': unknown name"));
  EXPECT_TRUE(log.Contains("input script frame 5: mtap 'wheel': unknown name"));

  devices_ = std::make_unique<PadScriptDevices>(nullptr, nullptr);
  // Called on the new devices directly and not through Tick, because script_ was given the earlier
  // ones.
  EXPECT_FALSE(devices_->RunKeyMouseCommand(*script_, "key", {"Space"}, {1}, 6));
  EXPECT_TRUE(log.Contains("input script frame 6: key 'Space': no input device (--virtual-pads)"));
}

// The tapped key is seen in the samples of frames 1 and 2 and gone at frame 3, the same two-frame
// hold as a pad tap.
TEST_F(ScriptDevicesTest, KeyTapsReachTheSampleAndAreReleased) {
  Start("1 ktap Space\n1 mquick left\n");
  test::LogCapture log;
  Tick(1);
  EXPECT_TRUE(log.Contains("input script frame 1: key Space tapped"));
  EXPECT_TRUE(log.Contains("input script frame 1: mouse button left down and up in one frame"));
  InputState s;
  manager_->Sample(s, true, 1, true);
  EXPECT_NE(s.held & game_button::kAction, 0u) << "Space acts";
  Tick(2);
  manager_->Sample(s, true, 1, true);
  EXPECT_NE(s.held & game_button::kAction, 0u);
  Tick(3);
  manager_->Sample(s, true, 1, true);
  EXPECT_EQ(s.held & game_button::kAction, 0u);
}

// As the frame loop does: the pads' events, the sample, then the script on
// the sampled input.
TEST_F(ScriptDevicesTest, ExpectationsSeeThePadThroughTheSample) {
  Start("1 pattach 0 ps5\n2 pbutton 0 cross 1\n3 expect raw cross 1\n3 expect held cross 1\n3 expect pads 1\n"
        "4 pbutton 0 cross\n5 expect raw cross 1\n");
  // The script runs after the sample, so a button it changes shows one frame later. Cross pressed
  // at 2 is seen at 3, and released at 4 it is up at 5. Of the four checks, "held cross" at 3 and
  // "raw cross" at 5 fail.
  for (std::uint64_t frame = 1; frame <= 5; ++frame) {
    sdl::PumpInputEvents([&](const sdl::InputEvent& e) { manager_->HandleEvent(e); });
    InputState sampled;
    manager_->Sample(sampled, false, 1, true);
    // Applied directly, since Tick would replace the sampled input with an empty one.
    script_->Apply(frame, *game_, sampled);
  }
  EXPECT_EQ(devices_->ExpectationsCounted(), 4);
  EXPECT_EQ(devices_->ExpectationsFailed(), 2) << "held names game actions only; cross was up at frame 5";
}

// The game clock's freeze is no input, nor are the UI's ops (the menus'
// own taps and the game's options): the bot runs them.
TEST_F(ScriptDevicesTest, PadBotWaitsHoldTheQueueAndSkipsWhatBypassesThePad) {
  Start("1 pattach 0 ps5\n1 pbot 0\n1 swait 5\n1 swait 1\n1 steleport 1 2 3\n1 swait 0\n1 sstate\n1 sfreeze 1\n"
        "1 scamera 4 5 6 0 0 1 60 0 1 0\n1 sui subs 1 3\n");
  test::LogCapture log;
  for (std::uint64_t f = 1; f <= 4; ++f) Tick(f);
  // The wait stays at the front until it is over, so the eight queued steps are still there after
  // four ticks.
  EXPECT_EQ(script_->queue.size(), 8u) << "a wait of 5 holds four frames";
  EXPECT_FALSE(game_->paused);
  // The wait of 5 ends here and the remaining steps run in this one frame. Teleport and state are
  // dropped with a warning, and freeze, camera and UI steps are run.
  Tick(5);
  EXPECT_TRUE(script_->queue.empty()) << "the wait of 1 and the wait of 0 end in the frame they are reached";
  EXPECT_TRUE(game_->paused) << "the clock frozen";
  EXPECT_TRUE(game_->overrideCameraOn) << "the fixed camera frames the picture";
  EXPECT_EQ(game_->overrideCamera.position, glm::vec3(4.0f, 5.0f, 6.0f));
  EXPECT_EQ(log.Lines("warn"), (std::vector<std::string>{
                                   "input script: pad bot skips teleport, would bypass the pad",
                                   "input script: pad bot skips state, would bypass the pad",
                                   // Run, as the script's own runner runs it: a game without a UI refuses it.
                                   "input script: sui subs is not a UI op",
                               }));
}

TEST_F(ScriptDevicesTest, PadBotActionHoldsCrossThreeFramesAndEndsTheFrame) {
  // The wait after the action shows where the frame ends: it is still queued after frame 1 and
  // used up in frame 2, while cross stays down through frame 3.
  Start("1 pattach 0 ps5\n1 pbot 0\n1 saction\n1 swait 1\n");
  Tick(1);
  EXPECT_TRUE(Button(0, kCross));
  EXPECT_EQ(script_->queue.size(), 1u) << "the next step waits a frame";
  Tick(2);
  EXPECT_TRUE(script_->queue.empty());
  EXPECT_TRUE(Button(0, kCross));
  Tick(3);
  EXPECT_TRUE(Button(0, kCross));
  Tick(4);
  EXPECT_FALSE(Button(0, kCross));
}

TEST_F(ScriptDevicesTest, PadBotStandingMoveAndStickSteps) {
  // The move at 0.5 forward lasts until something replaces it. The stick step has a count of 2, so
  // it covers frames 2 and 3, and at 4 the move's -16384 is back on the Y axis.
  Start("1 pattach 0 ps5\n1 pbot 0\n1 move 0 0.5\n2 sstick 1 0 2\n");
  Tick(1);
  EXPECT_EQ(Axis(0, kLy), -16384) << "half forward";
  EXPECT_EQ(Axis(0, kLx), 0);
  Tick(2);
  EXPECT_EQ(Axis(0, kLx), 32767) << "a stick step steers instead of the standing move";
  EXPECT_EQ(Axis(0, kLy), 0);
  Tick(3);
  EXPECT_EQ(Axis(0, kLx), 32767);
  Tick(4);
  EXPECT_EQ(Axis(0, kLx), 0) << "after its count the standing move is back";
  EXPECT_EQ(Axis(0, kLy), -16384);
}

TEST_F(ScriptDevicesTest, SessionStateComparesTheGamesStateText) {
  Start("1 sstate save\n2 sstate\n4 sstate\n", false);
  test::LogCapture log;
  Tick(1);
  Tick(2);
  const std::string text = game_->SessionStateText();
  // Counted from the game's own text and not written as a number, so a line added to the state
  // does not break the test.
  const auto lines = std::count(text.begin(), text.end(), '\n');
  EXPECT_TRUE(log.Contains(fmt::format("expect ok frame 2: session state as saved ({} lines)", lines)));
  // Alters one line of the state text, so the last comparison must report exactly one difference.
  game_->lightingRow = 2;
  Tick(4);
  EXPECT_TRUE(log.Contains("expect FAILED frame 4: session state, 1 lines differ"));
}

}  // namespace
}  // namespace hv::game
