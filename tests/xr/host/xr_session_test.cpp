// The host's session on the tests' runtime: the start with each failing
// step, the actions and bindings the runtime received, the runtime's
// events, the controllers' input and vibration, and the shutdown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "xr/host/xr_session_fixture.h"

namespace hv::xr {
namespace {

using test_session::FakeRuntime;
using test_session::FakeRuntimeScript;
using test_session::SessionRig;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Takes a started host through the life of a session: its creation, the runtime's events, the
// controllers' input and vibration, and the shutdown. Each test owns a SessionRig, scripts the
// runtime's answers, queues events and calls the host, then compares the host's state with the log
// and with what the runtime recorded. A queued event has no effect until PollEvents is called, and
// input and vibration work only once the session is focused. When the SessionRig goes, it shuts
// the host down again and fails the test if either validation layer has reported something.
constexpr const char* kFailure = "XR_ERROR_RUNTIME_FAILURE (the OpenXR runtime failed)";

// The key is the call's name, with a detail after it where one call among several must fail:
// "xrCreateSwapchain #1" refuses the second swapchain only. The refusal stays until the key is
// erased.
void Refuse(FakeRuntimeScript& s, const std::string& key) { s.results[key] = XR_ERROR_RUNTIME_FAILURE; }

// The two texts are independent. A step the session can do without leaves error empty and still
// names the line that records the failure. An empty line means that no particular line is checked,
// not that none is written.
struct StartCase {
  const char* name;
  std::function<void(FakeRuntimeScript&)> script;
  std::string error;  // empty: the start succeeds
  std::string line;   // a log line the start writes
};

// The rows show which steps are required. LOCAL, VIEW, the action set, the actions, attaching them
// and the four swapchains stop the start; STAGE, a single controller profile and the hand spaces
// may fail, and the start goes on. Swapchains are numbered in the order of their creation: 0 and 1
// are the eyes, 2 the HUD and 3 the screen.
std::vector<StartCase> StartCases() {
  const std::string f = kFailure;
  return {
      {"CreateSession", [](auto& s) { Refuse(s, "xrCreateSession"); }, "xrCreateSession: " + f,
       "vr: xrCreateSession failed: " + f},
      {"Local", [](auto& s) { Refuse(s, "xrCreateReferenceSpace LOCAL"); }, "xrCreateReferenceSpace LOCAL: " + f, ""},
      {"View", [](auto& s) { Refuse(s, "xrCreateReferenceSpace VIEW"); }, "xrCreateReferenceSpace VIEW: " + f, ""},
      {"NoStage",
       [](auto& s) { s.referenceSpaces = {XR_REFERENCE_SPACE_TYPE_VIEW, XR_REFERENCE_SPACE_TYPE_LOCAL}; }, "",
       "vr: no STAGE space: the world stays at real size"},
      {"StageRefused", [](auto& s) { Refuse(s, "xrCreateReferenceSpace STAGE"); }, "",
       "vr: xrCreateReferenceSpace STAGE failed: " + f},
      {"SpaceListRefused", [](auto& s) { Refuse(s, "xrEnumerateReferenceSpaces"); }, "",
       "vr: no STAGE space: the world stays at real size"},
      {"ActionSet", [](auto& s) { Refuse(s, "xrCreateActionSet"); }, "xrCreateActionSet: " + f, ""},
      {"ActionMove", [](auto& s) { Refuse(s, "xrCreateAction move"); }, "move: " + f, ""},
      {"ActionAim", [](auto& s) { Refuse(s, "xrCreateAction aim"); }, "aim: " + f, ""},
      {"ActionHaptic", [](auto& s) { Refuse(s, "xrCreateAction haptic"); }, "haptic: " + f, ""},
      {"OneProfileRefused",
       [](auto& s) { Refuse(s, "xrSuggestInteractionProfileBindings /interaction_profiles/valve/index_controller"); },
       "", "vr: /interaction_profiles/valve/index_controller failed: " + f},
      {"Attach", [](auto& s) { Refuse(s, "xrAttachSessionActionSets"); }, "xrAttachSessionActionSets: " + f, ""},
      {"HandSpaces", [](auto& s) { Refuse(s, "xrCreateActionSpace"); }, "", "vr: xrCreateActionSpace failed: " + f},
      {"LeftEyeSwapchain", [](auto& s) { Refuse(s, "xrCreateSwapchain #0"); }, "cannot create the eye swapchains",
       "vr: xrCreateSwapchain failed: " + f},
      {"RightEyeSwapchain", [](auto& s) { Refuse(s, "xrCreateSwapchain #1"); }, "cannot create the eye swapchains",
       ""},
      {"HudSwapchain", [](auto& s) { Refuse(s, "xrCreateSwapchain #2"); }, "cannot create the screen swapchains", ""},
      {"ScreenSwapchain", [](auto& s) { Refuse(s, "xrCreateSwapchain #3"); }, "cannot create the screen swapchains",
       ""},
      {"SwapchainImages", [](auto& s) { Refuse(s, "xrEnumerateSwapchainImages"); },
       "cannot create the eye swapchains", "vr: xrEnumerateSwapchainImages failed: " + f},
      {"NoFormat", [](auto& s) { s.swapchainFormats = {1, 2, 3}; }, "cannot create the eye swapchains",
       "vr: no supported swapchain colour format"},
      {"Success", {}, "", "vr: session created"},
  };
}

class SessionStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(SessionStart, StopsAtTheFailingStepWithItsText) {
  const StartCase& c = GetParam();
  SessionRig s;
  // Start also returns false when Init or the Vulkan context fails, but then it records a test
  // failure itself. A row that expects an error cannot pass because of such an earlier problem.
  const bool started = s.Start(c.script);
  EXPECT_EQ(started, c.error.empty()) << s.host.ErrorText();
  if (!c.error.empty()) {
    EXPECT_EQ(s.host.ErrorText(), c.error);
    // This line marks a finished start, so a start that stopped half-way must not have written it.
    EXPECT_THAT(s.log.Lines(), Not(Contains("vr: session created")));
  } else {
    EXPECT_THAT(s.log.Lines(), Contains("vr: session created"));
  }
  if (!c.line.empty()) {
    EXPECT_THAT(s.log.Lines(), Contains(c.line));
  }
  // Whatever was made, Shutdown destroys it.
  s.host.Shutdown();
  const auto& r = s.runtime().record;
  // Both hold counts by kind of object, so this compares each kind separately. In row
  // RightEyeSwapchain, for example, the left eye's swapchain already exists when the start stops
  // and must still be destroyed.
  EXPECT_EQ(r.created, r.destroyed);
}

// The prefix Table gives the rows a suite name of their own, Table/SessionStart, so the plain test
// below can use SessionStart without clashing with the parameterised class.
INSTANTIATE_TEST_SUITE_P(Table, SessionStart, ::testing::ValuesIn(StartCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SessionStart, StageExistsIsLogged) {
  SessionRig s;
  ASSERT_TRUE(s.Start());
  EXPECT_THAT(s.log.Lines(), Contains("vr: STAGE space for the floor"));
  // The order counts too: the two required spaces come first, and the optional one is last.
  EXPECT_THAT(s.runtime().record.referenceSpaces, ElementsAre("LOCAL", "VIEW", "STAGE"));
}

// The actions and bindings as the runtime recorded them, written out from
// the design's lists by hand.
TEST(SessionActions, TheRuntimeReceivesTheActionsAndTheFiveProfiles) {
  SessionRig s;
  ASSERT_TRUE(s.Start());
  const auto& r = s.runtime().record;
  EXPECT_EQ(r.actionSetName, "gameplay");
  EXPECT_EQ(r.actionSetLocalizedName, "Gameplay");
  EXPECT_EQ(r.actionSetPriority, 0u);
  struct Expected {
    const char* name;
    const char* localized;
    XrActionType type;
    // True for an action that serves both hands and tells them apart by subaction path. The others
    // are read without regard to the hand.
    bool hands;
  };
  // The order is part of the expectation. The trace of bound sources lists the actions in this
  // same order, and its test picks lines by their index.
  const std::vector<Expected> actions{
      {"move", "Walk", XR_ACTION_TYPE_VECTOR2F_INPUT, false},
      {"turn", "Turn", XR_ACTION_TYPE_VECTOR2F_INPUT, false},
      {"interact", "Interact and confirm", XR_ACTION_TYPE_BOOLEAN_INPUT, false},
      {"back", "Back", XR_ACTION_TYPE_BOOLEAN_INPUT, false},
      {"menu", "Pause menu", XR_ACTION_TYPE_BOOLEAN_INPUT, false},
      {"zoom", "Zoom", XR_ACTION_TYPE_BOOLEAN_INPUT, false},
      {"gouge", "Scratch", XR_ACTION_TYPE_BOOLEAN_INPUT, false},
      {"triangle", "Triangle", XR_ACTION_TYPE_BOOLEAN_INPUT, false},
      {"settings", "PC settings", XR_ACTION_TYPE_BOOLEAN_INPUT, false},
      {"aim", "Hand", XR_ACTION_TYPE_POSE_INPUT, true},
      {"haptic", "Rumble", XR_ACTION_TYPE_VIBRATION_OUTPUT, true},
  };
  // Ends the test on a different count, because the loop below indexes both lists with the same i.
  ASSERT_EQ(r.actions.size(), actions.size());
  for (std::size_t i = 0; i < actions.size(); ++i) {
    EXPECT_EQ(r.actions[i].name, actions[i].name) << i;
    EXPECT_EQ(r.actions[i].localizedName, actions[i].localized) << i;
    EXPECT_EQ(r.actions[i].type, actions[i].type) << i;
    if (actions[i].hands) {
      EXPECT_THAT(r.actions[i].subactionPaths, ElementsAre("/user/hand/left", "/user/hand/right")) << i;
    } else {
      EXPECT_THAT(r.actions[i].subactionPaths, IsEmpty()) << i;
    }
  }

  using B = std::pair<std::string, std::string>;
  // These four bindings close the list of every profile, so they are written once and appended to
  // each.
  const std::vector<B> hands{{"aim", "/user/hand/left/input/aim/pose"},
                             {"aim", "/user/hand/right/input/aim/pose"},
                             {"haptic", "/user/hand/left/output/haptic"},
                             {"haptic", "/user/hand/right/output/haptic"}};
  // Takes its list by value and returns the longer copy, so the shared list of hand bindings stays
  // as it is.
  const auto with = [&](std::vector<B> b) {
    b.insert(b.end(), hands.begin(), hands.end());
    return b;
  };
  // An action may appear several times in one profile: with touch controllers either trigger or
  // either squeeze zooms, and OpenXR treats the boolean action as held while one of its sources
  // is. Paths ending in /value are analogue, and the runtime turns them into on and off. The
  // simple controller has no stick, so move and turn are absent there.
  const std::vector<std::pair<std::string, std::vector<B>>> profiles{
      {"/interaction_profiles/khr/simple_controller",
       with({{"zoom", "/user/hand/right/input/select/click"},
             {"interact", "/user/hand/left/input/select/click"},
             {"menu", "/user/hand/left/input/menu/click"},
             {"back", "/user/hand/right/input/menu/click"}})},
      {"/interaction_profiles/oculus/touch_controller",
       with({{"move", "/user/hand/left/input/thumbstick"},
             {"turn", "/user/hand/right/input/thumbstick"},
             {"interact", "/user/hand/right/input/a/click"},
             {"back", "/user/hand/right/input/b/click"},
             {"gouge", "/user/hand/left/input/x/click"},
             {"triangle", "/user/hand/left/input/y/click"},
             {"menu", "/user/hand/left/input/menu/click"},
             {"zoom", "/user/hand/right/input/trigger/value"},
             {"zoom", "/user/hand/left/input/trigger/value"},
             {"zoom", "/user/hand/right/input/squeeze/value"},
             {"zoom", "/user/hand/left/input/squeeze/value"}})},
      {"/interaction_profiles/valve/index_controller",
       with({{"move", "/user/hand/left/input/thumbstick"},
             {"turn", "/user/hand/right/input/thumbstick"},
             {"interact", "/user/hand/right/input/a/click"},
             {"back", "/user/hand/right/input/b/click"},
             {"gouge", "/user/hand/left/input/a/click"},
             {"triangle", "/user/hand/left/input/b/click"},
             {"menu", "/user/hand/left/input/thumbstick/click"},
             {"zoom", "/user/hand/right/input/trigger/click"},
             {"zoom", "/user/hand/left/input/trigger/click"}})},
      {"/interaction_profiles/htc/vive_controller",
       with({{"move", "/user/hand/left/input/trackpad"},
             {"turn", "/user/hand/right/input/trackpad"},
             {"interact", "/user/hand/right/input/trackpad/click"},
             {"back", "/user/hand/right/input/squeeze/click"},
             {"gouge", "/user/hand/left/input/trackpad/click"},
             {"triangle", "/user/hand/left/input/squeeze/click"},
             {"menu", "/user/hand/left/input/menu/click"},
             {"zoom", "/user/hand/right/input/trigger/click"},
             {"zoom", "/user/hand/left/input/trigger/click"},
             {"settings", "/user/hand/right/input/menu/click"}})},
      {"/interaction_profiles/microsoft/motion_controller",
       with({{"move", "/user/hand/left/input/thumbstick"},
             {"turn", "/user/hand/right/input/thumbstick"},
             {"interact", "/user/hand/right/input/trackpad/click"},
             {"back", "/user/hand/right/input/squeeze/click"},
             {"gouge", "/user/hand/left/input/trackpad/click"},
             {"triangle", "/user/hand/left/input/squeeze/click"},
             {"menu", "/user/hand/left/input/menu/click"},
             {"zoom", "/user/hand/right/input/trigger/value"},
             {"zoom", "/user/hand/left/input/trigger/value"},
             {"settings", "/user/hand/right/input/menu/click"}})},
  };
  ASSERT_EQ(r.suggested.size(), profiles.size());
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    EXPECT_EQ(r.suggested[i].first, profiles[i].first);
    // The order of the bindings is compared as well, so moving an entry in the host's lists means
    // moving it here.
    EXPECT_THAT(r.suggested[i].second, ElementsAreArray(profiles[i].second)) << profiles[i].first;
  }
}

TEST(SessionEvents, StatesBeginEndAndPause) {
  SessionRig s;
  ASSERT_TRUE(s.Start());
  FakeRuntime& rt = s.runtime();
  EXPECT_FALSE(s.host.IsSessionRunning());
  rt.QueueState(XR_SESSION_STATE_READY);
  s.host.PollEvents();
  EXPECT_TRUE(s.host.IsSessionRunning());
  // The log prints the state as OpenXR's number, and READY is 2.
  EXPECT_THAT(s.log.Lines(), Contains("vr: session state 2"));
  // VISIBLE before any focus is no pause.
  rt.QueueState(XR_SESSION_STATE_SYNCHRONIZED);
  rt.QueueState(XR_SESSION_STATE_VISIBLE);
  s.host.PollEvents();
  EXPECT_FALSE(s.host.IsPausedByRuntime());
  EXPECT_FALSE(s.host.IsFocused());
  rt.QueueState(XR_SESSION_STATE_FOCUSED);
  s.host.PollEvents();
  EXPECT_TRUE(s.host.IsFocused());
  EXPECT_FALSE(s.host.IsPausedByRuntime());
  rt.QueueState(XR_SESSION_STATE_VISIBLE);
  s.host.PollEvents();
  // The same VISIBLE was no pause further up; it is one now because the session had been focused
  // in between.
  EXPECT_TRUE(s.host.IsPausedByRuntime());
  rt.QueueState(XR_SESSION_STATE_SYNCHRONIZED);
  s.host.PollEvents();
  EXPECT_TRUE(s.host.IsPausedByRuntime());
  // STOPPING ends the session and closes an open frame.
  ASSERT_TRUE(s.host.WaitFrame());
  ASSERT_TRUE(s.host.BeginFrame());
  // Makes sure that a frame really is open when STOPPING arrives; otherwise the check after it
  // would prove nothing.
  ASSERT_TRUE(s.host.frameOpen);
  rt.QueueState(XR_SESSION_STATE_STOPPING);
  s.host.PollEvents();
  EXPECT_FALSE(s.host.IsSessionRunning());
  EXPECT_FALSE(s.host.frameOpen);
  // The runtime's side of the same fact: it has received the end of the session, so the host did
  // more than change its own flag.
  EXPECT_FALSE(rt.begun);
  // STOPPING alone does not end VR, because the runtime may send READY again, as the loop below
  // does.
  EXPECT_FALSE(s.host.ExitRequested());
  // A session the runtime stopped keeps the game paused until it is focused
  // again: nothing is drawn meanwhile, neither in the headset nor the window.
  for (const XrSessionState state : {XR_SESSION_STATE_IDLE, XR_SESSION_STATE_READY, XR_SESSION_STATE_SYNCHRONIZED,
                                     XR_SESSION_STATE_VISIBLE}) {
    rt.QueueState(state);
    // Polling after each state checks them one by one; queued together, only the last would be
    // seen.
    s.host.PollEvents();
    EXPECT_TRUE(s.host.IsPausedByRuntime()) << state;
  }
  // The READY inside the loop began the session again. Running and paused are therefore separate:
  // the session runs here although the pause lasted until now.
  EXPECT_TRUE(s.host.IsSessionRunning());
  rt.QueueState(XR_SESSION_STATE_FOCUSED);
  s.host.PollEvents();
  EXPECT_FALSE(s.host.IsPausedByRuntime());
  // An exit is no pause: the run ends as it does.
  rt.QueueState(XR_SESSION_STATE_VISIBLE);
  // Both states are handled in one poll. VISIBLE after a focus would mean a pause, and EXITING
  // behind it has to take that back.
  rt.QueueState(XR_SESSION_STATE_EXITING);
  s.host.PollEvents();
  EXPECT_TRUE(s.host.ExitRequested());
  EXPECT_FALSE(s.host.IsPausedByRuntime());
}

// The session the headset shows without the focus: synchronized or visible
// while running, before the first focus too; a stopped session is not.
TEST(SessionEvents, VisibleUnfocusedWhileSynchronizedOrVisible) {
  SessionRig s;
  ASSERT_TRUE(s.Start());
  FakeRuntime& rt = s.runtime();
  // Each step is a state and the answer expected after it. READY starts the session but gives
  // false, since nothing is shown yet. FOCUSED gives false because the focus is there, and
  // STOPPING because the session has ended.
  const std::pair<XrSessionState, bool> steps[] = {
      {XR_SESSION_STATE_READY, false},   {XR_SESSION_STATE_SYNCHRONIZED, true}, {XR_SESSION_STATE_VISIBLE, true},
      {XR_SESSION_STATE_FOCUSED, false}, {XR_SESSION_STATE_VISIBLE, true},      {XR_SESSION_STATE_SYNCHRONIZED, true},
      {XR_SESSION_STATE_STOPPING, false}, {XR_SESSION_STATE_IDLE, false},
  };
  EXPECT_FALSE(s.host.IsVisibleUnfocused());
  for (const auto& [state, unfocused] : steps) {
    rt.QueueState(state);
    s.host.PollEvents();
    EXPECT_EQ(s.host.IsVisibleUnfocused(), unfocused) << state;
  }
}

TEST(SessionEvents, ABeginRefusedLeavesTheSessionStopped) {
  SessionRig s;
  // Start still succeeds, because the host begins the session only when READY arrives and not
  // while creating it.
  ASSERT_TRUE(s.Start([](auto& sc) { Refuse(sc, "xrBeginSession"); }));
  s.runtime().QueueState(XR_SESSION_STATE_READY);
  s.host.PollEvents();
  EXPECT_FALSE(s.host.IsSessionRunning());
  EXPECT_THAT(s.log.Lines(), Contains(std::string("vr: xrBeginSession failed: ") + kFailure));
  // READY does not come again: the run ends instead of going on unseen.
  EXPECT_TRUE(s.host.ExitRequested());
  EXPECT_THAT(s.log.Lines("warn"),
              Contains(std::string("vr: the session could not begin: ") + kFailure + ": VR ends"));
}

// A begin the runtime answers with a loss ends VR as any other loss does.
TEST(SessionEvents, ABeginAnsweredWithALossEndsVr) {
  SessionRig s;
  // Unlike the plain failure in the test above, this code means that the session no longer exists,
  // so another warning is expected.
  ASSERT_TRUE(s.Start([](auto& sc) { sc.results["xrBeginSession"] = XR_ERROR_SESSION_LOST; }));
  s.runtime().QueueState(XR_SESSION_STATE_READY);
  s.host.PollEvents();
  EXPECT_FALSE(s.host.IsSessionRunning());
  EXPECT_TRUE(s.host.ExitRequested());
  EXPECT_THAT(s.log.Lines("warn"),
              Contains("vr: xrBeginSession answered that the runtime lost the session: VR ends"));
  // Only one of the two warnings may appear. A loss must not also be reported as an ordinary
  // failure to begin.
  EXPECT_THAT(s.log.LinesStartingWith("vr: the session could not begin"), IsEmpty());
}

struct ExitCase {
  const char* name;
  // True sends sessionState as a state event. False sends the event for a coming loss of the
  // instance instead, and sessionState is then not used.
  bool state;
  XrSessionState sessionState;
};

class SessionExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(SessionExit, RequestsTheExit) {
  SessionRig s;
  ASSERT_TRUE(s.Start());
  if (GetParam().state) {
    s.runtime().QueueState(GetParam().sessionState);
  } else {
    s.runtime().QueueEvent(XR_TYPE_EVENT_DATA_INSTANCE_LOSS_PENDING);
  }
  // The event is already queued at this point, which shows that the request comes from polling it.
  EXPECT_FALSE(s.host.ExitRequested());
  s.host.PollEvents();
  EXPECT_TRUE(s.host.ExitRequested());
  if (!GetParam().state) {
    EXPECT_THAT(s.log.Lines("warn"), Contains("vr: instance loss pending"));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SessionExit,
                         ::testing::Values(ExitCase{"LossPending", true, XR_SESSION_STATE_LOSS_PENDING},
                                           ExitCase{"Exiting", true, XR_SESSION_STATE_EXITING},
                                           ExitCase{"InstanceLoss", false, XR_SESSION_STATE_UNKNOWN}),
                         [](const auto& info) { return std::string(info.param.name); });

// A runtime that crashed or was killed answers that the instance or the
// session is lost and queues no event for it: the call that first meets the
// loss ends VR, and the frames after it ask the runtime nothing.
struct LossCase {
  const char* name;
  // Serves as the key of the scripted result and as the name expected in the log lines.
  const char* call;
  XrResult result;
};

class SessionLoss : public ::testing::TestWithParam<LossCase> {};

TEST_P(SessionLoss, EndsTheSessionAndRequestsTheExit) {
  const LossCase& c = GetParam();
  SessionRig s;
  ASSERT_TRUE(s.StartFocused());
  // Set only once the session is focused: a loss scripted earlier would already meet the polling
  // inside StartFocused for the xrPollEvent row.
  s.runtime().script.results[c.call] = c.result;
  // One frame as the VR view runs it.
  const auto frame = [&s] {
    s.host.PollEvents();
    // The order matters: when waiting meets the loss, && skips the beginning, and without a begun
    // frame there is nothing to end.
    if (s.host.WaitFrame() && s.host.BeginFrame()) {
      FrameLayers layers;
      layers.hud = true;
      s.host.EndFrame(layers);
    }
  };
  frame();
  EXPECT_TRUE(s.host.ExitRequested());
  EXPECT_FALSE(s.host.IsSessionRunning());
  // In row EndSession the loss comes from ending the frame itself. The frame must count as closed
  // all the same, or the shutdown would try to close it again.
  EXPECT_FALSE(s.host.frameOpen);
  const std::string kind = c.result == XR_ERROR_INSTANCE_LOST ? "instance" : "session";
  // For row WaitSession this gives "vr: xrWaitFrame answered that the runtime lost the session: VR
  // ends".
  const std::string line = std::string("vr: ") + c.call + " answered that the runtime lost the " + kind + ": VR ends";
  const auto& r = s.runtime().record;
  // Copies the number, while r stays a view of the growing record. Two more frames must leave the
  // number unchanged, so not even a poll may reach the runtime.
  const std::size_t calls = r.calls.size();
  frame();
  frame();
  EXPECT_EQ(r.calls.size(), calls) << "a frame after the loss called the runtime again";
  // The failure and the loss are each written once, not once a frame.
  EXPECT_EQ(s.log.LinesStartingWith(std::string("vr: ") + c.call + " failed:").size(), 1u);
  EXPECT_EQ(s.log.LinesStartingWith(line).size(), 1u);
  // The session is gone: the shutdown asks it for no exit and waits for no
  // frame.
  const std::uint32_t waits = r.waits;
  s.host.Shutdown();
  EXPECT_THAT(r.calls, Not(Contains("xrRequestExitSession")));
  EXPECT_EQ(r.waits, waits);
  // The loss already marked the session as not running, so the shutdown has no reason to warn
  // about it.
  EXPECT_THAT(s.log.Lines("warn"), Not(Contains("vr: session destroyed while still running")));
}

// xrWaitFrame appears with both codes, because the word in the warning, instance or session,
// depends on the code and not on the call.
INSTANTIATE_TEST_SUITE_P(Table, SessionLoss,
                         ::testing::Values(LossCase{"PollInstance", "xrPollEvent", XR_ERROR_INSTANCE_LOST},
                                           LossCase{"WaitInstance", "xrWaitFrame", XR_ERROR_INSTANCE_LOST},
                                           LossCase{"WaitSession", "xrWaitFrame", XR_ERROR_SESSION_LOST},
                                           LossCase{"EndSession", "xrEndFrame", XR_ERROR_SESSION_LOST}),
                         [](const auto& info) { return std::string(info.param.name); });

// Any other failed poll is logged and only ends this poll: the events
// still queued come with the next one.
TEST(SessionEvents, AFailedPollIsLoggedAndTheQueueWaitsForTheNextPoll) {
  SessionRig s;
  ASSERT_TRUE(s.Start());
  s.runtime().QueueState(XR_SESSION_STATE_READY);
  // READY is already queued when polling begins to fail, so the event is still waiting and must
  // not be lost.
  Refuse(s.runtime().script, "xrPollEvent");
  s.host.PollEvents();
  // ElementsAre allows this single warning only. The failure ends neither the session nor VR, as
  // the two checks below confirm.
  EXPECT_THAT(s.log.Lines("warn"), ElementsAre(std::string("vr: xrPollEvent failed: ") + kFailure));
  EXPECT_FALSE(s.host.IsSessionRunning());
  EXPECT_FALSE(s.host.ExitRequested());
  // Without its key the call gives its normal answer again, and the next poll finds the READY
  // queued earlier.
  s.runtime().script.results.erase("xrPollEvent");
  s.host.PollEvents();
  EXPECT_TRUE(s.host.IsSessionRunning());
}

TEST(SessionEvents, TwoRecentresCountTwo) {
  SessionRig s;
  ASSERT_TRUE(s.Start());
  // The count is compared with its earlier value, so the test does not depend on where it starts.
  const std::uint32_t before = s.host.recentreCount;
  s.runtime().QueueEvent(XR_TYPE_EVENT_DATA_REFERENCE_SPACE_CHANGE_PENDING);
  s.runtime().QueueEvent(XR_TYPE_EVENT_DATA_REFERENCE_SPACE_CHANGE_PENDING);
  // One poll takes both events from the queue, and each is counted; two in a row are not merged
  // into one.
  s.host.PollEvents();
  EXPECT_EQ(s.host.recentreCount, before + 2);
  EXPECT_EQ(s.log.LinesStartingWith("vr: reference space recentred").size(), 2u);
}

// Every space's change is counted (the floor is measured again); the views
// are located in LOCAL, so only its change is counted for them, with the
// time it takes effect at.
TEST(SessionEvents, ARecentreOfLocalKeepsItsChangeTimeAndOtherSpacesMoveNoView) {
  struct Case {
    const char* name;
    XrReferenceSpaceType space;
    // Whether the change concerns the space the views are located in, and so whether the count and
    // the time kept for LOCAL must follow.
    bool local;
  };
  const Case cases[] = {{"LOCAL", XR_REFERENCE_SPACE_TYPE_LOCAL, true},
                        {"STAGE", XR_REFERENCE_SPACE_TYPE_STAGE, false},
                        {"VIEW", XR_REFERENCE_SPACE_TYPE_VIEW, false}};
  for (const Case& c : cases) {
    SessionRig s;
    ASSERT_TRUE(s.Start());
    // This first change gives every case a known starting point, count 1 and time 1000. A later
    // change of another space that cleared the time would then show up, which it would not if the
    // time were still 0.
    s.runtime().QueueSpaceChange(XR_REFERENCE_SPACE_TYPE_LOCAL, 1000);
    s.host.PollEvents();
    ASSERT_EQ(s.host.localRecentreCount, 1u) << c.name;
    ASSERT_EQ(s.host.localRecentreTime, 1000) << c.name;
    s.runtime().QueueSpaceChange(c.space, 2000033333);
    s.host.PollEvents();
    EXPECT_EQ(s.host.recentreCount, 2u) << c.name;
    // For STAGE the total goes from 1 to 2, while the count for LOCAL stays 1 and its time stays
    // 1000. For LOCAL both counts become 2 and the time becomes 2000033333.
    EXPECT_EQ(s.host.localRecentreCount, c.local ? 2u : 1u) << c.name;
    EXPECT_EQ(s.host.localRecentreTime, c.local ? 2000033333 : 1000) << c.name;
    EXPECT_EQ(s.log.LinesStartingWith("vr: reference space recentred").size(), 2u) << c.name;
  }
}

TEST(SessionEvents, AProfileChangeNamesEachHandsProfile) {
  SessionRig s;
  ASSERT_TRUE(s.Start([](auto& sc) {
    sc.currentProfiles["/user/hand/left"] = "/interaction_profiles/oculus/touch_controller";
  }));
  s.runtime().QueueEvent(XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED);
  s.host.PollEvents();
  EXPECT_THAT(s.log.Lines("info"), Contains("vr: left hand: /interaction_profiles/oculus/touch_controller"));
  // The right hand has no entry in the script. A hand without a profile is named all the same,
  // with "none".
  EXPECT_THAT(s.log.Lines("info"), Contains("vr: right hand: none"));
  // Without the trace switch no bound source is listed.
  EXPECT_THAT(s.log.LinesStartingWith("vr: action "), IsEmpty());
}


TEST(SessionEvents, BoundSourcesAreTracedUpTo128Lines) {
  SessionRig s;
  // The switch is off unless it is set; the test above shows that no source is listed then.
  s.host.inputTrace = true;
  ASSERT_TRUE(s.Start([](auto& sc) {
    sc.boundSources["move"] = {"/user/hand/left/input/thumbstick"};
    std::vector<std::string> many;
    for (int i = 0; i < 100; ++i) many.push_back("/user/hand/right/input/b" + std::to_string(i) + "/click");
    sc.boundSources["zoom"] = many;
  }));
  s.runtime().QueueEvent(XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED);
  s.host.PollEvents();
  const auto lines = s.log.LinesStartingWith("vr: action ");
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "vr: action move: /user/hand/left/input/thumbstick");
  // An action without sources still takes a line and so counts towards the limit.
  EXPECT_EQ(lines[1], "vr: action turn: no bound sources");
  EXPECT_EQ(lines[5], "vr: action zoom: /user/hand/right/input/b0/click");
  // 1 + 4 + 100 + gouge, triangle, settings = 108; a second change adds
  // up to 128 only.
  EXPECT_EQ(lines.size(), 108u);
  s.runtime().QueueEvent(XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED);
  s.host.PollEvents();
  // After 108 lines only 20 are left for the second round: one for move, four for the actions
  // without sources and 15 of the 100 for zoom. The limit holds for the host's whole run and does
  // not start again with each change.
  EXPECT_EQ(s.log.LinesStartingWith("vr: action ").size(), 128u);
}

TEST(SessionInput, NothingWhileVisibleButNotFocused) {
  SessionRig s;
  ASSERT_TRUE(s.StartFocused([](auto& sc) {
    // The first value says whether the action is active, the second whether it is held, and the
    // next two are the stick's x and y.
    sc.actionStates["interact"] = {true, true};
    sc.actionStates["move"] = {true, false, 0.5f, -0.5f};
  }));
  s.runtime().QueueState(XR_SESSION_STATE_VISIBLE);
  s.host.PollEvents();
  // No input has been read before this call, so the zeros and false values below show that the
  // scripted state was not taken over.
  s.host.SyncInput();
  EXPECT_FALSE(s.host.anyInputActive);
  EXPECT_FALSE(s.host.buttons[kInteract]);
  EXPECT_EQ(s.host.move, (std::array<float, 2>{0.0f, 0.0f}));
  // Asked for without the focus, the vibration must be dropped and not kept for later.
  s.host.Vibrate(0, 1.0f, 1.0f);
  EXPECT_THAT(s.runtime().record.haptics, IsEmpty());
  // Focused again, the same state reads.
  s.runtime().QueueState(XR_SESSION_STATE_FOCUSED);
  s.host.PollEvents();
  s.host.SyncInput();
  EXPECT_TRUE(s.host.anyInputActive);
  EXPECT_TRUE(s.host.buttons[kInteract]);
  EXPECT_EQ(s.host.move, (std::array<float, 2>{0.5f, -0.5f}));
}

TEST(SessionInput, ButtonsReadOnlyWhenActiveAndAFailureIsLoggedOnce) {
  SessionRig s;
  ASSERT_TRUE(s.StartFocused([](auto& sc) {
    sc.actionStates["back"] = {false, true};  // held but inactive
    sc.actionStates["zoom"] = {true, true};
    sc.actionStates["settings"] = {true, false};
    // The failure is tied to the one action menu, so the other buttons are still read in the same
    // round.
    sc.results["xrGetActionStateBoolean menu"] = XR_ERROR_RUNTIME_FAILURE;
  }));
  // The runtime would report the button as held. That it still reads as false below shows that a
  // failed read counts as not pressed.
  s.runtime().script.actionStates["menu"] = {true, true};
  for (int i = 0; i < 3; ++i) s.host.SyncInput();
  EXPECT_FALSE(s.host.buttons[kBack]);
  EXPECT_TRUE(s.host.buttons[kZoom]);
  EXPECT_FALSE(s.host.buttons[kSettings]);
  EXPECT_FALSE(s.host.buttons[kMenu]);
  // zoom and settings are active, and that is enough; an action need not be held to count.
  EXPECT_TRUE(s.host.anyInputActive);
  // Three rounds met the same failure. It is written once, so a lasting fault does not fill the
  // log on every frame.
  EXPECT_EQ(s.log.LinesStartingWith("vr: menu failed: ").size(), 1u);
}

TEST(SessionInput, TheTraceWritesEachButtonOnceAndAfterChangesUpTo256Lines) {
  SessionRig s;
  s.host.inputTrace = true;
  ASSERT_TRUE(s.StartFocused([](auto& sc) { sc.actionStates["interact"] = {true, false}; }));
  s.host.SyncInput();
  s.host.SyncInput();
  auto lines = s.log.LinesStartingWith("vr input: ");
  // There are seven boolean actions. The first round writes each of them, and the second adds
  // nothing because no state changed.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "vr input: interact active true held false");
  EXPECT_EQ(lines[1], "vr input: back active false held false");
  // Each change writes one line.
  auto& interact = s.runtime().script.actionStates["interact"];
  for (int i = 0; i < 300; ++i) {
    interact.held = !interact.held;
    s.host.SyncInput();
  }
  lines = s.log.LinesStartingWith("vr input: ");
  ASSERT_EQ(lines.size(), 257u);
  EXPECT_EQ(lines[7], "vr input: interact active true held true");
  EXPECT_EQ(lines[256], "vr input: trace limit reached (256 action states)");
}

TEST(SessionInput, AProfileChangeTracesEveryButtonOnceMore) {
  SessionRig s;
  s.host.inputTrace = true;
  ASSERT_TRUE(s.StartFocused());
  s.host.SyncInput();
  s.host.SyncInput();
  // The second round wrote nothing new, so the seven lines added later come from the profile
  // change alone.
  EXPECT_EQ(s.log.LinesStartingWith("vr input: ").size(), 7u);
  s.runtime().QueueEvent(XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED);
  s.host.PollEvents();
  s.host.SyncInput();
  // No button changed its state. The profile change makes the host forget what it has written, so
  // all seven appear again.
  EXPECT_EQ(s.log.LinesStartingWith("vr input: ").size(), 14u);
}

// orientation is what the runtime reports, expected is what the host must hold afterwards. For an
// invalid pose that is the identity rotation, whatever was reported.
struct HandCase {
  const char* name;
  XrSpaceLocationFlags flags;
  XrQuaternionf orientation;
  bool valid;
  std::array<float, 4> expected;
};

class SessionHands : public ::testing::TestWithParam<HandCase> {};

TEST_P(SessionHands, APoseNeedsBothValidityBits) {
  const HandCase& c = GetParam();
  SessionRig s;
  ASSERT_TRUE(s.StartFocused([&](auto& sc) {
    // A pose action has no held state that matters here. Being active is what lets the host ask
    // for the position of this hand.
    sc.actionStates["aim left"] = {true, false};
    sc.locations["left in LOCAL"] = {c.flags, {c.orientation, {0.1f, 1.2f, -0.3f}}};
  }));
  s.host.SyncInput();
  EXPECT_EQ(s.host.hands[0].valid, c.valid);
  EXPECT_FALSE(s.host.hands[1].valid);  // the right hand's pose is inactive
  // Checked for invalid poses too. The tolerance leaves room for the rounding when the quaternion
  // is scaled to length 1.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(s.host.hands[0].orientation[i], c.expected[i], 1e-6f) << i;
  if (c.valid) {
    // The position is taken over without any calculation, so it can be compared exactly.
    EXPECT_EQ(s.host.hands[0].position, (std::array<float, 3>{0.1f, 1.2f, -0.3f}));
  }
}

constexpr XrSpaceLocationFlags kOrientationValid = XR_SPACE_LOCATION_ORIENTATION_VALID_BIT;
constexpr XrSpaceLocationFlags kPositionValid = XR_SPACE_LOCATION_POSITION_VALID_BIT;

// Scaled has (0, 3, 0, 4) of length 5, which gives (0, 0.6, 0, 0.8). ZeroQuaternion cannot be
// divided by its length and becomes the identity, yet the pose stays valid. NoPosition has a
// usable rotation, but a pose with one bit missing is refused as a whole.
INSTANTIATE_TEST_SUITE_P(
    Table, SessionHands,
    ::testing::Values(HandCase{"Both", kOrientationValid | kPositionValid, {0, 0, 0, 2}, true, {0, 0, 0, 1}},
                      HandCase{"Scaled", kOrientationValid | kPositionValid, {0, 3, 0, 4}, true, {0, 0.6f, 0, 0.8f}},
                      HandCase{"ZeroQuaternion", kOrientationValid | kPositionValid, {0, 0, 0, 0}, true, {0, 0, 0, 1}},
                      HandCase{"NoPosition", kOrientationValid, {0, 1, 0, 0}, false, {0, 0, 0, 1}},
                      HandCase{"NoOrientation", kPositionValid, {0, 1, 0, 0}, false, {0, 0, 0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SessionVibrate, ClampsAndConvertsAndChecksTheHand) {
  SessionRig s;
  ASSERT_TRUE(s.StartFocused());
  // Hand 1 is the right one and 0 the left. The strength is limited to the range 0 to 1, so 1.7
  // becomes 1 and the -0.5 of the next call becomes 0, which is still sent.
  s.host.Vibrate(1, 1.7f, 0.05f);
  s.host.Vibrate(0, -0.5f, 0.25f);
  s.host.Vibrate(2, 1.0f, 1.0f);
  s.host.Vibrate(-1, 1.0f, 1.0f);
  const auto& h = s.runtime().record.haptics;
  // Four calls leave two records: hands 2 and -1 do not exist, and nothing is sent for them.
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0].action, "haptic");
  EXPECT_EQ(h[0].subactionPath, "/user/hand/right");
  EXPECT_EQ(h[0].amplitude, 1.0f);
  // Seconds become nanoseconds. 0.05f is really about 0.0500000007, so a product in double
  // precision rounded to the nearest would give 50000001; changing the conversion can break this
  // exact comparison.
  EXPECT_EQ(h[0].duration, 50000000);
  EXPECT_EQ(h[0].frequency, XR_FREQUENCY_UNSPECIFIED);
  EXPECT_EQ(h[1].subactionPath, "/user/hand/left");
  EXPECT_EQ(h[1].amplitude, 0.0f);
  EXPECT_EQ(h[1].duration, 250000000);
}

TEST(SessionShutdown, NeverReadySkipsTheExitLoopAndDestroysEverything) {
  SessionRig s;
  ASSERT_TRUE(s.Start());
  s.host.Shutdown();
  const auto& r = s.runtime().record;
  // A session that was never begun cannot be asked to stop, and it would send no STOPPING to wait
  // for.
  EXPECT_THAT(r.calls, Not(Contains("xrRequestExitSession")));
  EXPECT_THAT(r.calls, Not(Contains("xrWaitFrame")));
  EXPECT_EQ(r.created, r.destroyed);
  // Two eyes, the HUD and the screen.
  EXPECT_EQ(r.created.at("swapchain"), 4);
  // LOCAL, VIEW and STAGE, and one space for each hand.
  EXPECT_EQ(r.created.at("space"), 5);
  EXPECT_THAT(s.log.Lines("info"), Contains("vr: 0 frames submitted"));
  // A second call finds nothing to do.
  s.host.Shutdown();
  EXPECT_EQ(r.created, r.destroyed);
}

TEST(SessionShutdown, ARunningSessionIsAskedToStop) {
  SessionRig s;
  ASSERT_TRUE(s.StartFocused());
  for (int i = 0; i < 12; ++i) {
    ASSERT_TRUE(s.host.WaitFrame());
    ASSERT_TRUE(s.host.BeginFrame());
    FrameLayers layers;
    layers.hud = true;
    s.host.EndFrame(layers);
  }
  // A thirteenth frame is begun and not ended, so the shutdown itself has to close it before the
  // session can stop.
  ASSERT_TRUE(s.host.WaitFrame());
  ASSERT_TRUE(s.host.BeginFrame());  // left open
  s.host.Shutdown();
  const auto& r = s.runtime().record;
  EXPECT_THAT(r.calls, Contains("xrRequestExitSession"));
  EXPECT_THAT(r.calls, Contains("xrEndSession"));
  // The twelve frames of the loop and the one the shutdown closed. That last one carries no layers
  // and is left out of the count in the log, which says 12.
  EXPECT_EQ(r.frames.size(), 13u);
  EXPECT_THAT(r.frames.back().layers, IsEmpty());
  EXPECT_EQ(r.created, r.destroyed);
  EXPECT_THAT(s.log.Lines("info"), Contains("vr: 12 frames submitted"));
  EXPECT_THAT(s.log.Lines("warn"), Not(Contains("vr: session destroyed while still running")));
}

TEST(SessionShutdown, ASessionThatNeverStopsIsDestroyedAfter90Rounds) {
  SessionRig s;
  // The runtime accepts the request to exit but never sends STOPPING, so only the host's own limit
  // can end the wait.
  ASSERT_TRUE(s.StartFocused([](auto& sc) { sc.stopOnExitRequest = false; }));
  s.host.Shutdown();
  const auto& r = s.runtime().record;
  // Each round waits for one frame and submits one, because a running session goes on expecting
  // frames. The limit keeps a runtime that never answers from holding up the program's end for
  // good.
  EXPECT_EQ(r.waits, 90u);
  EXPECT_EQ(r.frames.size(), 90u);
  EXPECT_THAT(s.log.Lines("warn"), Contains("vr: session destroyed while still running"));
  EXPECT_EQ(r.created, r.destroyed);
  // The runtime never sent an end, so it is the shutdown that has to clear this state.
  EXPECT_FALSE(s.host.IsSessionRunning());
}

}  // namespace
}  // namespace hv::xr
