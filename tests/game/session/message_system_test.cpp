/*
 * Checks how posted messages find their scripts and when they are delivered. Storing a stage
 * registers those of its scripts that fit the current floor; a posted message then waits in a
 * queue until a tick's pump hands it to the registered scripts with the same name and demo id. The
 * fixture's script host records each delivery in onMessages and can run an onMessage hook, which
 * the tests use to change stages or the queue in the middle of a pump.
 */
#include <array>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "flow_fixture.h"

namespace hv::test {
namespace {

using ::testing::ElementsAre;
using Script = game::StageContent::MessageScript;

// Scripts point into `entities`, which lives as long as the test, so an entity's address serves as
// its identity. MakeScript takes indices 0 to 7.
class MessageTest : public FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    PutAt(15);
  }
  // A message script of entity `e` for `message`; a demo script when `demoId` is given.
  Script MakeScript(int e, std::string message, std::string demoId = "") {
    Script s;
    s.name = "box" + std::to_string(e);
    // The demo id alone decides the kind of script; without one the script listens to controller
    // messages.
    s.className = demoId.empty() ? "QorvGameControllerMessageScript" : "QorvDemoScript";
    s.entity = &entities[static_cast<std::size_t>(e)];
    s.demoId = std::move(demoId);
    s.messageName = std::move(message);
    s.scriptFile = "s" + std::to_string(e) + ".lua";
    return s;
  }
  game::Stage& StageWith(const std::string& label, std::vector<Script> scripts) {
    game::Stage stage;
    auto content = std::make_unique<game::StageContent>();
    content->dataSet = std::make_shared<zelk2::DataSetFile>();  // as every loaded content has one
    content->messageScripts = std::move(scripts);
    stage.contents.push_back(std::move(content));
    return Store(*session->stages, std::move(stage), label);
  }
  game::MessageSystem& messages() { return *session->messages; }

  std::array<zelk2::Entity, 8> entities{};
};

TEST_F(MessageTest, DeliveredOnTheSecondTickAfterInPostingOrder) {
  // The scripts stand in the opposite order to the posts, so the result shows that posting order
  // decides and not the order of registration.
  StageWith("current", {MakeScript(0, "SetupStartRoomDoor"), MakeScript(1, "SetupOpeningOcho")});
  Tick();
  messages().PostController("SetupOpeningOcho");
  messages().PostController("SetupStartRoomDoor");
  Tick();
  EXPECT_TRUE(scripts->onMessages.empty());
  LogCapture log;
  Tick();
  // Each record is file, demo id and message separated by spaces, so a controller message shows
  // two spaces in a row.
  EXPECT_THAT(scripts->onMessages, ElementsAre("s1.lua  SetupOpeningOcho", "s0.lua  SetupStartRoomDoor"));
  EXPECT_TRUE(log.Contains("message: controller SetupStartRoomDoor -> box0 (s0.lua)"));

  // At 30 Hz the next tick.
  scripts->onMessages.clear();
  messages().PostController("SetupOpeningOcho");
  // One step of 1/30 s covers the whole delay, which shows that the wait is measured in time and
  // not in ticks.
  Tick(1, 1.0f / 30.0f);
  EXPECT_EQ(scripts->onMessages.size(), 1u);
}

TEST_F(MessageTest, DemoMessagesReachOnlyTheirDemoScripts) {
  StageWith("current", {MakeScript(0, "Play", "gc_p01_100"), MakeScript(1, "Play", "gc_p01_200"),
                        MakeScript(2, "Play")});
  // All three scripts listen for "Play". The demo post reaches only the one with its id, and the
  // controller post only the one with no id.
  messages().PostDemo("gc_p01_100", "Play");
  messages().PostController("Play");
  Tick(2);
  EXPECT_THAT(scripts->onMessages, ElementsAre("s0.lua gc_p01_100 Play", "s2.lua  Play"));
}

TEST_F(MessageTest, TheFloorTestIsDecidedAtRegistration) {
  session->floors->SetFloorLevel("f040");
  Script later = MakeScript(0, "Go");
  later.orderFloor = true;
  later.floorNames = {"f050"};
  Script here = MakeScript(1, "Go");
  here.orderFloor = true;
  here.floorNames = {"f030", "f040"};
  Script opening = MakeScript(2, "Go", "gc_p00_010");
  // This script orders a floor but lists none, and it registers all the same.
  opening.orderFloor = true;
  Script disabled = MakeScript(3, "Go");
  game::Stage& stage = StageWith("current", {later, here, opening, disabled});
  // Of four scripts only `later` is turned away, as f040 isn't in its list. Switching off the
  // entity of `disabled` then brings the next registration down to 2.
  EXPECT_EQ(messages().registered.size(), 3u);  // not the one for f050
  stage.EntitySwitches(&entities[3]).enable = false;
  messages().UnregisterStage(stage);
  LogCapture log;
  messages().RegisterStage(stage);
  EXPECT_EQ(messages().registered.size(), 2u);
  // Registering a stage again adds no duplicates, so a message isn't delivered twice.
  messages().RegisterStage(stage);
  EXPECT_THAT(log.LinesStartingWith("message: "),
              ElementsAre("message: 2 scripts of stage " + std::to_string(stage.id) + " (current) registered on floor f040",
                          "message: 0 scripts of stage " + std::to_string(stage.id) + " (current) registered on floor f040"));

  session->floors->SetFloorLevel("f050");
  // f050 isn't in the list of `here`, yet it still gets the message: the floor isn't tested again
  // on delivery.
  messages().PostController("Go");
  messages().PostDemo("gc_p00_010", "Go");
  Tick(2);
  EXPECT_THAT(scripts->onMessages, ElementsAre("s1.lua  Go", "s2.lua gc_p00_010 Go"));
}

TEST_F(MessageTest, SetupMessageBoxRegistersTheFirstScriptOfTheEntity) {
  session->floors->SetFloorLevel("f040");
  Script later = MakeScript(0, "Go");
  later.orderFloor = true;
  later.floorNames = {"f050"};
  game::Stage& stage = StageWith("current", {later});
  EXPECT_TRUE(messages().registered.empty());
  session->floors->SetFloorLevel("f050");
  LogCapture log;
  messages().RegisterByEntity(stage, &entities[0]);
  // The second call finds the script registered and adds nothing, hence the single log line.
  messages().RegisterByEntity(stage, &entities[0]);
  EXPECT_THAT(log.LinesStartingWith("message: "), ElementsAre("message: box0 registered by SetupMessageBox"));
}

TEST_F(MessageTest, AStageUnloadedByAnEarlierOnMessageIsSkipped) {
  StageWith("a", {MakeScript(0, "Leave")});
  StageWith("b", {MakeScript(1, "Leave")});
  scripts->onMessage = [this](const game::Stage& stage, std::string_view) {
    // Both stages are due the same message, and "b" goes away while it is being handed out. The
    // pump must notice this before it reaches the script of "b".
    if (stage.label == "a") session->stages->UnloadStage("b");
  };
  messages().PostController("Leave");
  Tick(2);
  EXPECT_THAT(scripts->onMessages, ElementsAre("s0.lua  Leave"));
  EXPECT_EQ(messages().registered.size(), 1u);
}

TEST_F(MessageTest, APumpStopsAfter64Rounds) {
  StageWith("current", {MakeScript(0, "Again")});
  // A script that keeps a due message in the queue at every delivery.
  scripts->onMessage = [this](const game::Stage&, std::string_view) {
    messages().queue.push_back({false, "", "Again", 0.0});
  };
  // Pushed straight into the queue with time 0.0, the message is due at once and skips the delay
  // of a normal post.
  messages().queue.push_back({false, "", "Again", 0.0});
  LogCapture log;
  messages().Pump();
  // Each round delivers one message and the hook queues the next, so the queue never empties. The
  // limit ends the pump after 64 deliveries with the last message still waiting.
  EXPECT_EQ(scripts->onMessages.size(), 64u);
  EXPECT_THAT(log.Lines("warn"), ElementsAre("message: 1 messages left after 64 rounds"));
  EXPECT_EQ(messages().queue.size(), 1u);
}

TEST_F(MessageTest, AMessageNobodyTakesIsDropped) {
  messages().PostController("Nobody");
  Tick(2);
  // A message without a taker isn't kept for scripts that register later.
  EXPECT_TRUE(messages().queue.empty());
  EXPECT_TRUE(scripts->onMessages.empty());
}

}  // namespace
}  // namespace hv::test
