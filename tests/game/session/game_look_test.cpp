/*
 * Sets floor, stage, demo or player state on the session that the flow fixture provides, calls a
 * session method and reads the result back from the session or its log. The LookTest cases cover
 * screen settings, the handy light, mirror bits, view tests, the speedrun start, the loop origin
 * and captions. The ReflectTest cases write trap entities to a data set in memory, load it through
 * the normal loader, hang it on a stage and ask whether a point lies in a trap's box.
 */
#include <array>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <glm/gtc/matrix_transform.hpp>

#include "core/name_hash.h"
#include "flow_fixture.h"
#include "formats/demo/event_block.h"
#include "game/cutscenes/demo_player.h"
#include "support/game/running_demos.h"
#include "support/formats/zelk2_writer.h"

namespace hv::test {
namespace {

using Rgb = game::ScreenLook::Rgb;

class LookTest : public FlowTest {};

// Demo functors write the session's screen settings: blur switch and
// values, grain, the banding canceller and the handy light; they keep their
// values after the demo.
TEST_F(LookTest, DemoFunctorsWriteTheScreenSettings) {
  EXPECT_EQ(session->fade.blurValues, (std::array<float, 2>{0.85f, 2.5f}));
  game::RunningDemo& demo = AddRunningDemo(*session->demos, StartedDemo("d"));
  // Builds a demo event with one functor and one parameter and runs it at once on the running
  // demo. Only a float parameter goes into the node's floats; bool and int values are cut to whole
  // numbers, so 1.0 is passed as the int 1.
  const auto run = [&](std::uint64_t kind, std::uint32_t key, std::uint8_t type, float value) {
    DemoEvent node;
    node.type = kEventExecCommand;
    node.functor = true;
    node.functorCode = kind;
    DemoEventParam p;
    p.code = key;
    p.paramType = type;
    if (type == kParamFloat) {
      node.floats.push_back(value);
    } else {
      node.ints.push_back(static_cast<std::int32_t>(value));
      node.rawIntCount = 1;
    }
    node.params.push_back(p);
    session->demos->RunFunctor(demo, node, 1.0f, true);
  };
  run(0x5200186357d4ull, HashName32("enable"), kParamBool, 1.0f);
  run(0xc47b4c2312d7ull, 0x6e577f36, kParamFloat, 0.5f);
  run(0x80f81ac653dcull, 0x7eb7d23a, kParamFloat, 4.0f);
  run(0x92ee88a8cdddull, 0x88a8cddd, kParamFloat, 0.3f);
  // This call and the next carry key 0 and value 0, so they hold nothing that says "on"; bandingOn
  // and demoHandyLightOn are still expected to be true at the end.
  run(0x7985ab60c5d8ull, 0, kParamInt, 0.0f);
  run(0x36a45bc5da0bull, 0, kParamInt, 0.0f);
  run(0x94e41e1ee297ull, 0x1234, kParamFloat, 80.0f);
  // Removing the demo before the checks shows that the settings outlive it. The reference held by
  // run is dangling from here on, so run must not be called again.
  session->demos->demos.clear();
  EXPECT_TRUE(session->fade.fullScreenBlur);
  EXPECT_EQ(session->fade.blurValues, (std::array<float, 2>{0.5f, 4.0f}));
  EXPECT_FLOAT_EQ(session->fade.grainAmount, 0.3f);
  EXPECT_TRUE(session->fade.bandingOn);
  EXPECT_TRUE(session->fade.demoHandyLightOn);
  EXPECT_FLOAT_EQ(session->fade.demoHandyLumen, 80.0f);
}

TEST_F(LookTest, TheF160HandyLightRoll) {
  struct Case {
    int option;  // --f160-light as the configuration holds it
    Rgb colour;
  };
  // The cases sit at the edges of the bands: 5 is still red and 6 green, 20 is still yellow and 21
  // white. White therefore takes 21 to 100, the widest band.
  const Case cases[] = {{1, {1, 0, 0}},  {5, {1, 0, 0}},  {6, {0, 1, 0}},  {11, {0, 0, 1}},
                        {16, {1, 1, 0}}, {20, {1, 1, 0}}, {21, {1, 1, 1}}, {100, {1, 1, 1}}};
  session->floors->SetFloorLevel("f160");
  for (const Case& c : cases) {
    session->handyLightRoll = c.option;
    session->SetupFloorHandyLight();
    EXPECT_EQ(session->fade.handyColour, c.colour) << c.option;
    EXPECT_TRUE(session->fade.handyColourSet);
  }
  // Without the option the game's generator rolls 1 to 100.
  session->handyLightRoll = 0;
  // The seed is the generator's state. Drawing once and putting the state back foretells the roll
  // that SetupFloorHandyLight makes, provided that it is the method's first draw. The upper bound
  // comes first and is not included.
  session->seed = 0x1234567u;
  const int roll = session->NextRandom(101, 1);
  session->seed = 0x1234567u;
  LogCapture log;
  session->SetupFloorHandyLight();
  EXPECT_EQ(log.LinesStartingWith("floor: f160 handy light roll").size(), 1u);
  EXPECT_TRUE(log.Contains("floor: f160 handy light roll " + std::to_string(roll) + " -> "));

  // Elsewhere the light is white and not chosen by the floor.
  session->handyLightRoll = 1;
  session->floors->SetFloorLevel("f110");
  session->SetupFloorHandyLight();
  EXPECT_EQ(session->fade.handyColour, (Rgb{1, 1, 1}));
  EXPECT_FALSE(session->fade.handyColourSet);
  EXPECT_TRUE(session->fade.mazeOn);
  EXPECT_EQ(session->fade.grainAmount, 1.0f);
  EXPECT_TRUE(session->fade.distortionOn);

  // The f110 setup above left the maze, grain and distortion on, so this proves that the setup
  // also switches them off and does not only add to them.
  session->floors->SetFloorLevel("ending");
  session->SetupFloorHandyLight();
  EXPECT_FALSE(session->fade.mazeOn);
  EXPECT_EQ(session->fade.grainAmount, 0.0f);
  EXPECT_EQ(session->fade.endingLook, (std::array<float, 2>{3.0f, 0.05f}));
  EXPECT_EQ(session->fade.endingSwitches, (std::array<bool, 2>{true, true}));
  EXPECT_FALSE(session->fade.distortionOn);
}

TEST_F(LookTest, MirrorViewportBitsLogOnChange) {
  LogCapture log;
  // Traced: bit 1 on gives 0x2, the repeat changes nothing and logs nothing, 33 wraps to 33 mod 32
  // = 1 and clears that bit to 0x0, and bit 0 gives 0x1. The line for 33 reads "Low off", not
  // "High off".
  session->SetMirrorViewportBit(1, true);
  session->SetMirrorViewportBit(1, true);
  session->SetMirrorViewportBit(33, false);  // bit 1 again
  session->SetMirrorViewportBit(0, true);
  EXPECT_THAT(log.LinesStartingWith("mirror: "),
              ::testing::ElementsAre("mirror: viewport bits 0x2 (High on)", "mirror: viewport bits 0x0 (Low off)",
                                     "mirror: viewport bits 0x1 (Low on)"));
  EXPECT_EQ(session->mirrorViewportBits, 1u);
}

TEST_F(LookTest, PointsInView) {
  session->player->Spawn(glm::mat4(1.0f));
  const Camera camera = session->player->MakeCamera();
  const glm::vec3 f = camera.Forward();
  const glm::vec3 up = camera.Up();
  const glm::vec3 right = glm::normalize(glm::cross(f, up));
  const float halfHeight = std::tan(camera.fieldOfView * 0.5f);  // at depth 1
  struct Case {
    glm::vec3 point;
    float limit;
    bool inView;
  };
  // The limit is a share of the way from the centre of the picture to its edge. At depth 2 the
  // half height is 2 * halfHeight, so with limit 0.5 an offset of 0.4 of it is in view and 0.6 is
  // not; sideways the same holds after scaling by 16/9. Points behind the camera or at the far
  // distance fail even with limit 1000.
  const Case cases[] = {
      {camera.position + f * 5.0f, 0.5f, true},
      {camera.position + f * camera.farPlane, 1000.0f, false},  // at the far distance
      {camera.position + f * (camera.farPlane - 0.5f), 0.5f, true},
      {camera.position - f * 2.0f, 1000.0f, false},  // behind
      {camera.position + f * 2.0f + up * (2.0f * halfHeight * 0.4f), 0.5f, true},
      {camera.position + f * 2.0f + up * (2.0f * halfHeight * 0.6f), 0.5f, false},
      {camera.position + f * 2.0f + right * (2.0f * halfHeight * 16.0f / 9.0f * 0.45f), 0.5f, true},
      {camera.position + f * 2.0f + right * (2.0f * halfHeight * 16.0f / 9.0f * 0.55f), 0.5f, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(session->IsInView(cases[i].point, cases[i].limit), cases[i].inView) << "case " << i;
  }
}

TEST_F(LookTest, SpeedrunStartsFromTheStartOnlyOnTheFirstPassOfF000) {
  struct Case {
    const char* floor;
    int loop;
    bool marked;
    bool fromStart;
  };
  // fromStart needs three things together: floor f000, loop 1 and cleared[2] not set. Each later
  // case breaks one of them, and the run still starts, only without fromStart.
  const Case cases[] = {{"f000", 1, false, true}, {"f000", 2, false, false}, {"f000", 1, true, false},
                        {"f010", 1, false, false}};
  for (const Case& c : cases) {
    session->speedrun = {};
    session->speedrun.SetMode(1);
    session->floors->SetFloorLevel(c.floor);
    session->floors->loop = c.loop;
    session->puzzles->cleared[2] = c.marked;
    session->StartSpeedrun();
    EXPECT_EQ(session->speedrun.runState, game::SpeedrunRunState::Running);
    EXPECT_EQ(session->speedrun.fromStart, c.fromStart) << c.floor << " " << c.loop;
  }
  // Off, already running, or while a loop-browser pick waits: nothing.
  session->speedrun = {};
  session->StartSpeedrun();
  EXPECT_EQ(session->speedrun.runState, game::SpeedrunRunState::Idle);
  session->speedrun.SetMode(1);
  session->entryPending = true;
  session->StartSpeedrun();
  EXPECT_EQ(session->speedrun.runState, game::SpeedrunRunState::Idle);
}

TEST_F(LookTest, TheLoopOriginIsTakenFromNextElseCurrent) {
  const glm::mat4 before = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3));
  session->floors->loopOrigin = before;
  // With neither a current nor a next stage stored, the old origin stays. It is not the identity,
  // so a reset would show.
  session->TakeLoopOrigin();
  EXPECT_EQ(session->floors->loopOrigin, before);
  game::Stage& current = StoreStage("current");
  current.placement = glm::translate(glm::mat4(1.0f), glm::vec3(4, 0, 0));
  session->TakeLoopOrigin();
  EXPECT_EQ(session->floors->loopOrigin, current.placement);
  game::Stage& next = StoreStage("next");
  next.placement = glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 9));
  session->TakeLoopOrigin();
  EXPECT_EQ(session->floors->loopOrigin, next.placement);
}

TEST_F(LookTest, CaptionsAndSubtitles) {
  EXPECT_EQ(session->ShowCaption(0x51u), 0x51u);
  session->fade.Update(0.5f);
  EXPECT_EQ(session->fade.captionTime, 0.5f);
  session->speechQueue.push_back({"line", 0.0f, 7});
  session->ClearCaptions();
  EXPECT_EQ(session->fade.captionId, 0u);
  EXPECT_TRUE(session->speechQueue.empty());
  EXPECT_TRUE(session->speechClearPending);
  session->SetSubtitleVisible("sub_01", true);
  EXPECT_EQ(session->fade.subtitleName, "sub_01");
  EXPECT_TRUE(session->fade.subtitleVisible);
  EXPECT_FALSE(session->IsSoundPlaying(1));  // no audio
}

// Reflection traps: boxes of half size `extent` in each trap's frame.
class ReflectTest : public FlowTest {
 protected:
  // Adds a trap translated to `at`, scaled by `scale`, with "trapKind" when kind >= 0.
  void AddTrap(Zelk2Writer& w, std::uint64_t address, std::string_view name, std::array<float, 4> at, int kind,
               float scale = 1.0f) {
    // The transform takes the address after the trap's own, so the addresses given to two traps
    // must lie at least 2 apart.
    Zelk2Entity& tr = w.AddEntity("TransformEntity", address + 1);
    tr.staticProperties.push_back(w.Vectors("transform_translation", {at}));
    tr.staticProperties.push_back(w.Vectors("transform_rotation_quat", {{0, 0, 0, 1}}));
    tr.staticProperties.push_back(w.Vectors("transform_scale", {{scale, scale, scale, 0}}));
    Zelk2Entity& e = w.AddEntity("QorvSpotLightReflectionTrap", address);
    e.staticProperties.push_back(w.Strings("name", {name}));
    e.staticProperties.push_back(w.Refs("transform", {address + 1}));
    // A negative kind leaves the property out, which tests the value assumed when it is absent.
    if (kind >= 0) e.staticProperties.push_back(w.Values<std::int32_t>("trapKind", zelk2::kI32, {kind}));
  }
  // Writes the entities out and loads them back, so the traps pass through the real reader. The
  // returned reference is to the stored stage, which lets a test change its placement or active
  // flag afterwards.
  game::Stage& StageOf(const Zelk2Writer& w, const std::string& label) {
    auto set = std::make_shared<zelk2::DataSetFile>();
    EXPECT_TRUE(set->Load("traps.zelk2", w.Write().bytes));
    game::Stage stage;
    auto content = std::make_unique<game::StageContent>();
    content->dataSet = set;
    stage.contents.push_back(std::move(content));
    return Store(*session->stages, std::move(stage), label);
  }
  std::pair<bool, bool> Pass(glm::vec3 point, float extent = 1.0f) {
    bool kind0 = false, other = false;
    session->RunReflectionTraps(point, extent, kind0, other);
    return {kind0, other};
  }
};

TEST_F(ReflectTest, PointsInTrapBoxes) {
  Zelk2Writer w;
  AddTrap(w, 0x100, "plain", {0, 0, 0, 0}, -1);   // no trapKind: kind 0
  AddTrap(w, 0x200, "other", {10, 0, 0, 0}, 2);
  AddTrap(w, 0x300, "scaled", {20, 0, 0, 0}, 3, 2.0f);
  game::Stage& stage = StageOf(w, "current");
  stage.placement = glm::mat4(1.0f);
  struct Case {
    glm::vec3 point;
    float extent;
    std::pair<bool, bool> flags;
  };
  // A box reaches extent times the trap's scale from its centre, faces included. The scaled trap
  // sits at 20 with scale 2, so with extent 1 it reaches to 22 and 21.9 is inside. Kinds 2 and 3
  // both raise the second flag; with extent 0.4 the point at 0.5 is outside.
  const Case cases[] = {
      {{0.5f, 0, 0}, 1.0f, {true, false}},
      {{1.0f, -1.0f, 1.0f}, 1.0f, {true, false}},  // on the faces
      {{1.01f, 0, 0}, 1.0f, {false, false}},
      {{10, 0.5f, 0}, 1.0f, {false, true}},
      {{21.9f, 0, 0}, 1.0f, {false, true}},  // the scaled frame scales its box
      {{0.5f, 0, 0}, 0.0f, {false, false}},  // no pass
      {{0.5f, 0, 0}, -1.0f, {false, false}},
      {{0.5f, 0, 0}, 0.4f, {false, false}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(Pass(cases[i].point, cases[i].extent), cases[i].flags) << i;

  // An inactive stage is not tested.
  stage.active = false;
  // The same point and extent gave a hit in the first case, so only the active flag can explain
  // the miss.
  EXPECT_EQ(Pass({0.5f, 0, 0}), (std::pair<bool, bool>{false, false}));
}

TEST_F(ReflectTest, TheResidentStageIsNeverTested) {
  Zelk2Writer w;
  AddTrap(w, 0x100, "resident", {0, 0, 0, 0}, 0);
  auto set = std::make_shared<zelk2::DataSetFile>();
  ASSERT_TRUE(set->Load("traps.zelk2", w.Write().bytes));
  auto content = std::make_unique<game::StageContent>();
  content->dataSet = set;
  ASSERT_NE(session->stages->residentStage, nullptr);
  // The trap sits at the origin, where the point is tested, so on an ordinary active stage it
  // would be hit.
  session->stages->residentStage->contents.push_back(std::move(content));
  EXPECT_EQ(Pass({0, 0, 0}), (std::pair<bool, bool>{false, false}));
}

TEST_F(ReflectTest, TheRandomSourceWithEqualBoundsGivesTheBound) {
  // Equal bounds leave a range of width zero, as the upper bound is normally excluded; the method
  // must return the bound and not divide by that width.
  EXPECT_EQ(session->NextRandom(7, 7), 7);
  for (int i = 0; i < 100; ++i) {
    const int r = session->NextRandom(101, 1);
    EXPECT_GE(r, 1);
    EXPECT_LE(r, 100);
  }
}

}  // namespace
}  // namespace hv::test
