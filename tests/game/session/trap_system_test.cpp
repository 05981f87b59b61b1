/*
 * Runs the trap system on entity data written in memory: a TrapWriter builds the traps, StageOf
 * loads them into a stored stage, and each update of the trap system compares the player's
 * position with the boxes. Lua recorder modules append their calls to one global list, which Calls
 * reads and empties, so that order and number are checked as a single string. The demo tests skip
 * the update and hand ExecAll a context of their own. The last test plays the synthetic game up to
 * its hallway and uses the trap script found there.
 */
#include "game/session/trap_system.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "formats/params/lua_api.h"
#include "game/session/floor_progress.h"
#include "game/session/game_steps.h"
#include "game/stages/synthetic_folder.h"
#include "session_fixture.h"
#include "support/vfs/synthetic_stages.h"
#include "support/game/running_demos.h"

namespace hv::test {
namespace {

// Writes one entity file of traps: each trap a box around a centre, with
// callback sets whose elements the test describes.
class TrapWriter {
 public:
  using Fill = std::function<void(Zelk2Writer&, Zelk2Entity&)>;

  // Returns the address by which other entities refer to this one, as the other helpers do. A file
  // is therefore built from the inside out: transforms and elements first, then the sets that list
  // them, then the trap. The rotation is a quaternion in x, y, z, w order, no turn by default.
  std::uint64_t Transform(std::array<float, 4> at, std::array<float, 4> scale = {1, 1, 1, 0},
                          std::array<float, 4> rotation = {0, 0, 0, 1}) {
    const std::uint64_t address = next_++;
    Zelk2Entity& t = w.AddEntity("TransformEntity", address);
    t.staticProperties.push_back(w.Vectors("transform_translation", {at}));
    t.staticProperties.push_back(w.Vectors("transform_rotation_quat", {rotation}));
    t.staticProperties.push_back(w.Vectors("transform_scale", {scale}));
    return address;
  }
  // Without a fill the entity has only its class and address. The fill runs before this returns,
  // so it may capture the caller's locals by reference.
  std::uint64_t Element(std::string_view className, const Fill& fill = {}) {
    const std::uint64_t address = next_++;
    Zelk2Entity& e = w.AddEntity(className, address);
    if (fill) fill(w, e);
    return address;
  }
  // Capturing the string_view is enough, as the fill is called within Element, while the caller's
  // text still exists.
  std::uint64_t Script(std::string_view file) {
    return Element("GeoTrapScriptCallbackDataElement",
                   [file](Zelk2Writer& w, Zelk2Entity& e) { e.staticProperties.push_back(w.Strings("scriptFile", {file})); });
  }
  // With an empty checks list the player's being in the box is enough for the set to hold. With
  // checks the set also needs them to pass. The fill adds further properties such as isOnce.
  std::uint64_t Set(std::string_view name, std::vector<std::uint64_t> checks, std::vector<std::uint64_t> execs,
                    const Fill& fill = {}) {
    const std::uint64_t address = next_++;
    Zelk2Entity& e = w.AddEntity("GeoTrapCondition", address);
    e.staticProperties.push_back(w.Strings("name", {name}));
    e.staticProperties.push_back(RefList("checkCallbackDataElements", checks));
    e.staticProperties.push_back(RefList("execCallbackDataElements", execs));
    if (fill) fill(w, e);
    return address;
  }
  // A trap whose one box of edge `size` stands at `at`.
  std::uint64_t Trap(std::string_view name, std::array<float, 4> at, std::vector<std::uint64_t> sets,
                     float size = 2.0f) {
    // The box gets its edge length from its transform's scale and its centre from the translation.
    // The trap's own transform stays at the origin without turn or scaling, so the box stands just
    // where the test asked.
    const std::uint64_t boxTransform = Transform(at, {size, size, size, 0});
    const std::uint64_t box = next_++;
    w.AddEntity("BoxShape", box).staticProperties.push_back(w.Refs("transform", {boxTransform}));
    const std::uint64_t trapTransform = Transform({0, 0, 0, 0});
    const std::uint64_t address = next_++;
    Zelk2Entity& e = w.AddEntity("GeoTrap", address);
    e.staticProperties.push_back(w.Strings("name", {name}));
    e.staticProperties.push_back(w.Refs("transform", {trapTransform}));
    e.staticProperties.push_back(w.Refs("children", {box}));
    e.staticProperties.push_back(RefList("conditionArray", sets));
    return address;
  }
  // Packs the addresses as 8 bytes each and passes their number separately. An empty list gives no
  // bytes and a count of 0, which is how a set without checks is written.
  Zelk2Property RefList(std::string_view name, const std::vector<std::uint64_t>& addresses) {
    std::vector<std::uint8_t> bytes(addresses.size() * 8);
    for (std::size_t i = 0; i < addresses.size(); ++i) std::memcpy(bytes.data() + i * 8, &addresses[i], 8);
    return w.Plain(name, zelk2::kEntityPtr, bytes, static_cast<std::uint16_t>(addresses.size()));
  }

  // Open to the fixture, which takes the finished bytes from it.
  Zelk2Writer w;

 private:
  // One counter serves every kind of entity, so no two entities of a writer share an address.
  std::uint64_t next_ = 0x100;
};

// Put in front of each recorder script. "calls or {}" keeps the list when a second script or stage
// runs the same lines, so calls from several modules land in one list in the order they happened.
// Exec hands back the result the test chose, which decides whether a once set ends.
constexpr const char* kRecorder = R"(
calls = calls or {}
local function Recorder(name, result)
  local m = {}
  m.result = result
  function m.Exec(args)
    table.insert(calls, name .. ":" .. args.trapFlagString)
    return m.result
  end
  return m
end
)";

// With the usual edge of 2 the box spans 0 to 2 in y and -1 to 1 in x and z, so feet at the origin
// are inside and feet at x = 5 are well outside.
constexpr std::array<float, 4> kOrigin{0, 1, 0, 0};  // the test point of feet at the origin is (0, 0.8, 0)

class TrapTest : public SessionTest {
 protected:
  // Tests with a table of cases call this again for each case, to start from a new session in
  // which no trap has been entered and no set has ended.
  void SetUp() override {
    Mount();
    session = Started();
    session->player->body.position = glm::vec3(0.0f);
  }
  // A stage of the writer's entities and Lua `scripts` (file name, text).
  game::Stage& StageOf(TrapWriter& t, const std::string& label,
                       std::vector<std::pair<std::string, std::string>> scripts = {}) {
    auto set = std::make_shared<zelk2::DataSetFile>();
    EXPECT_TRUE(set->Load("traps.zelk2", t.w.Write().bytes));
    game::Stage stage;
    stage.contents.push_back(game::BuildStageContent(set, "/Assets/" + label + ".fpk"));
    for (auto& [name, text] : scripts) stage.scripts.push_back({name, std::vector<std::uint8_t>(text.begin(), text.end())});
    game::Stage& stored = Store(*session->stages, std::move(stage), label);
    // Must follow Store, which places the stage itself. The identity makes the writer's
    // coordinates world coordinates; a test that wants another placement sets it after StageOf.
    stored.placement = glm::mat4(1.0f);
    return stored;
  }
  // A script module named `module` that records its calls and returns `result`.
  static std::pair<std::string, std::string> Recorder(const std::string& module, int result = 0) {
    // The module's global has the name of its file: Recorder("a") gives a.lua, whose last line is
    // a = Recorder("a", 0), and a set reaches it through "/Assets/a.lua".
    return {module + ".lua",
            std::string(kRecorder) + module + " = Recorder(\"" + module + "\", " + std::to_string(result) + ")\n"};
  }
  // The recorded calls since the last look, space separated.
  std::string Calls() {
    lua_State* L = session->scripts->Lua().L();
    // Joins and empties the list in one chunk, so each look returns only what came after the one
    // before. If no recorder has been loaded, the result is an empty string.
    EXPECT_EQ(luaL_dostring(L, "local t = table.concat(calls or {}, ' ') calls = {} return t"), 0);
    // The characters belong to Lua, so they are copied before the pop takes the value off the
    // stack.
    std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    return text;
  }
  // Only moves the body. The traps notice at the next Update, so a test can jump from one box to
  // another in a single step.
  void At(glm::vec3 feet) { session->player->body.position = feet; }
  void Update(float seconds = 1.0f / 30.0f) { session->traps->Update(seconds); }

  struct DemoExec {
    std::string demo;
    bool nextFloor = false, needSave = false, loop = false;
  };
  // Enters a trap whose one exec plays `exec`'s demo, on a stage placed at
  // `placement`; the value of the execs.
  int EnterDemoTrap(const DemoExec& exec, const glm::mat4& placement = glm::mat4(1.0f)) {
    TrapWriter t;
    const std::uint64_t element =
        t.Element("QorvTrapExecRelativeStageDemoPlayCallbackDataElement", [&exec](Zelk2Writer& w, Zelk2Entity& e) {
          e.staticProperties.push_back(w.Strings("demoId", {exec.demo}));
          const auto flag = [&](std::string_view name, bool on) {
            e.staticProperties.push_back(w.Values<std::uint8_t>(name, zelk2::kBool, {static_cast<std::uint8_t>(on)}));
          };
          flag("nextFloorDemo", exec.nextFloor);
          flag("needSave", exec.needSave);
          flag("loopDemo", exec.loop);
        });
    t.Trap("trap", kOrigin, {t.Set("set", {}, {element})});
    game::Stage& stage = StageOf(t, "current");
    // StageOf has just set the identity, so the wanted placement goes in here, before the exec
    // uses it to place the demo.
    stage.placement = placement;
    const game::StageContent& content = *stage.contents[0];
    // The context names the first trap and its first set directly, so no box test and no checks
    // come into it; ExecAll runs the set's exec and its value is returned to the test.
    const game::TrapContext context{&stage, &content, &content.traps[0], &content.traps[0].conditions[0], 1, 0.0f};
    return session->traps->ExecAll(context);
  }
  // A loop browser pick at play with its fade run down and the restart's
  // entry made: the player stands in the start room of the entry's floor.
  void PickedInStartRoom(int entry) {
    session->steps->currentStep = session->steps->requestedStep = 15;
    // Entry 1 is the night and has a pick call of its own; the other entries go through PickLoop.
    // A failed ASSERT here leaves only this helper, and the test itself goes on.
    ASSERT_TRUE(entry == 1 ? session->PickSurvivalNight() : session->PickLoop(entry));
    // No game update runs in these tests to carry the fade to its end, so the flag is cleared by
    // hand before the entry is made.
    session->pickFading = false;
    session->EnterPickedLoop();
  }
  const game::RunningDemo* Demo(std::string_view name) { return session->demos->FindRecord(name); }

  std::unique_ptr<game::Game> session;
};

TEST_F(TrapTest, ASetWithoutChecksEntersStaysAndLeavesOnce) {
  TrapWriter t;
  t.Trap("hall|trap", kOrigin, {t.Set("hall|set", {}, {t.Script("/Assets/a.lua")})});
  StageOf(t, "current", {Recorder("a")});
  LogCapture log;
  session->traps->trace = true;
  Update();
  // The two further updates find the player still inside and must not call the script again.
  Update();
  Update();
  EXPECT_EQ(Calls(), "a:GEO_TRAP_S_ENTER");  // no script runs for inside events
  EXPECT_TRUE(log.Contains("trap: enter hall|trap"));
  EXPECT_TRUE(log.Contains("trap: hall|set GEO_TRAP_S_ENTER"));
  EXPECT_FALSE(log.Contains("GEO_TRAP_S_INSIDE"));
  At({5, 0, 0});
  Update();
  Update();
  EXPECT_EQ(Calls(), "a:GEO_TRAP_S_OUT");
  EXPECT_TRUE(log.Contains("trap: leave hall|trap"));
  EXPECT_TRUE(log.Contains("trap: hall|set GEO_TRAP_S_OUT"));
}

TEST_F(TrapTest, OutsRunBeforeEntersAcrossStages) {
  // Stage "current" holds a trap at the origin, stage "next" one at x = 3;
  // the player steps from the first into the second in one update.
  TrapWriter first;
  first.Trap("first", kOrigin, {first.Set("first|set", {}, {first.Script("/Assets/first.lua")})});
  TrapWriter second;
  // This box spans 2 to 4 in x and the first -1 to 1. They do not overlap, so the step to x = 3 is
  // an out of one and an enter of the other in the same update.
  second.Trap("second", {3, 1, 0, 0}, {second.Set("second|set", {}, {second.Script("/Assets/second.lua")})});
  StageOf(first, "current", {Recorder("first")});
  StageOf(second, "next", {Recorder("second")});
  Update();
  EXPECT_EQ(Calls(), "first:GEO_TRAP_S_ENTER");
  At({3, 0, 0});
  Update();
  EXPECT_EQ(Calls(), "first:GEO_TRAP_S_OUT second:GEO_TRAP_S_ENTER");
  // Back again: "current" is walked first, yet the out of "next" runs first.
  At({0, 0, 0});
  Update();
  EXPECT_EQ(Calls(), "second:GEO_TRAP_S_OUT first:GEO_TRAP_S_ENTER");
}

TEST_F(TrapTest, OnceSetsEndAfterAnExecThatReportsOne) {
  struct Case {
    int result;
    std::string firstStay, reentry;
  };
  // Only a result of exactly 1 ends the set. It then gives its out on the next update, with the
  // player still inside, and stays silent when the player returns. After 0 or 2 the set lives on:
  // the out waits until the player leaves and coming back enters again.
  const Case cases[] = {
      {1, "a:GEO_TRAP_S_ENTER a:GEO_TRAP_S_OUT", ""},
      {0, "a:GEO_TRAP_S_ENTER", "a:GEO_TRAP_S_OUT a:GEO_TRAP_S_ENTER"},
      {2, "a:GEO_TRAP_S_ENTER", "a:GEO_TRAP_S_OUT a:GEO_TRAP_S_ENTER"},
  };
  for (const Case& c : cases) {
    SetUp();
    TrapWriter t;
    t.Trap("trap", kOrigin, {t.Set("set", {}, {t.Script("/Assets/a.lua")}, [](Zelk2Writer& w, Zelk2Entity& e) {
             e.staticProperties.push_back(w.Values<std::uint8_t>("isOnce", zelk2::kBool, {1}));
           })});
    StageOf(t, "current", {Recorder("a", c.result)});
    // Three updates in the box: the enter, the out of a set that has ended, and one more to show
    // that nothing follows.
    Update();
    Update();
    Update();
    EXPECT_EQ(Calls(), c.firstStay) << c.result;
    At({5, 0, 0});
    Update();
    At({0, 0, 0});
    Update();
    EXPECT_EQ(Calls(), c.reentry) << c.result;
  }
}

TEST_F(TrapTest, SwitchingTheTrapOffInsideGivesAnOut) {
  TrapWriter t;
  t.Trap("trap", kOrigin, {t.Set("set", {}, {t.Script("/Assets/a.lua")})});
  game::Stage& stage = StageOf(t, "current", {Recorder("a")});
  Update();
  // The switch is looked up by the trap's entity. The player does not move, so the out comes from
  // the trap being switched off, and the second update shows that it comes once.
  stage.EntitySwitches(stage.contents[0]->traps[0].entity).enable = false;
  Update();
  Update();
  EXPECT_EQ(Calls(), "a:GEO_TRAP_S_ENTER a:GEO_TRAP_S_OUT");
}

TEST_F(TrapTest, MirrorSwitchSetsItsBitOnEnterAndClearsItOnOut) {
  TrapWriter t;
  const std::uint64_t mirror = t.Element("QorvTrapExecMirrorSwitchCallbackDataElement", [](Zelk2Writer& w, Zelk2Entity& e) {
    e.staticProperties.push_back(w.Values<std::int32_t>("viewportFlag", zelk2::kI32, {2}));
  });
  t.Trap("trap", kOrigin, {t.Set("set", {}, {mirror})});
  StageOf(t, "current");
  // Cleared first, so that the value below holds only what the trap sets. viewportFlag is a bit
  // number, not a mask: 2 gives 1 << 2 = 0x4.
  session->mirrorViewportBits = 0;
  Update();
  EXPECT_EQ(session->mirrorViewportBits, 0x4u);
  Update();
  EXPECT_EQ(session->mirrorViewportBits, 0x4u);
  At({5, 0, 0});
  Update();
  EXPECT_EQ(session->mirrorViewportBits, 0u);
}

TEST_F(TrapTest, TheBoxHoldsItsFacesExactly) {
  // A unit box at (0, 0.8, 0): the test point is the feet raised by 0.8.
  TrapWriter t;
  // The trap has no sets, as PlayerInBox is asked directly and no update is needed.
  t.Trap("trap", {0, 0.8f, 0, 0}, {}, 1.0f);
  game::Stage& stage = StageOf(t, "current");
  const game::StageContent::Trap& trap = stage.contents[0]->traps[0];
  // The edge of 1 reaches 0.5 each way from the centre. Raising the feet by 0.8 matches the
  // centre's height, so the feet's offsets are the offsets from the centre: 0.5 lies on a face and
  // counts as inside, 0.5001 and 0.51 do not.
  const struct {
    glm::vec3 feet;
    bool inside;
  } cases[] = {{{0.5f, 0, 0}, true},   {{-0.5f, 0, 0}, true},  {{0, 0, 0.5f}, true},   {{0, 0.5f, 0}, true},
               {{0, -0.5f, 0}, true},  {{0.5001f, 0, 0}, false}, {{0, 0, -0.5001f}, false}, {{0, 0.51f, 0}, false}};
  for (const auto& c : cases) {
    At(c.feet);
    EXPECT_EQ(session->traps->PlayerInBox(stage, trap), c.inside) << c.feet.x << " " << c.feet.y << " " << c.feet.z;
  }
}

TEST_F(TrapTest, ADoorSoundPlaysOncePerEntryAfterTheStickHeldTowardIt) {
  TrapWriter t;
  const std::uint64_t door = t.Element("QorvTrapExecDoorCallbackDataElement", [](Zelk2Writer& w, Zelk2Entity& e) {
    e.staticProperties.push_back(w.Values<std::uint8_t>("isSound", zelk2::kBool, {1}));
    e.staticProperties.push_back(w.Values<std::uint8_t>("isNoTarget", zelk2::kBool, {1}));
    e.staticProperties.push_back(w.Strings("soundId", {"Play_door_knob"}));
  });
  t.Trap("door", kOrigin, {t.Set("set", {}, {door})});
  StageOf(t, "current");
  game::PlayerController& player = *session->player;
  player.stickMagnitude = 1.0f;
  player.moveDirection = 0.0f;  // the trap's heading
  LogCapture log;
  // The update that enters the box adds no time. The next three make 0.15 s, short of the 0.2 s
  // the sound needs.
  Update(0.05f);  // enter
  Update(0.05f);
  Update(0.05f);
  Update(0.05f);  // 0.15 s: not yet
  EXPECT_FALSE(log.Contains("sound: Play_door_knob"));
  player.moveDirection = 1.0f;  // turned away: the time starts again
  Update(0.05f);
  // 0.3 rad off the trap's heading still counts as toward it, 1.0 rad does not. After the reset
  // the count begins at zero, so three updates again reach only 0.15 s and the fourth plays the
  // sound.
  player.moveDirection = 0.3f;
  for (int i = 0; i < 3; ++i) Update(0.05f);
  EXPECT_FALSE(log.Contains("sound: Play_door_knob"));
  Update(0.05f);  // 0.2 s
  EXPECT_TRUE(log.Contains("sound: Play_door_knob"));
  // 0.25 s more with the stick still held would be enough for a second sound if the entry allowed
  // one.
  for (int i = 0; i < 5; ++i) Update(0.05f);
  At({5, 0, 0});
  Update(0.05f);
  At({0, 0, 0});
  // A new entry: one update to enter and four of 0.05 s to reach 0.2 s, which gives the second
  // sound counted below.
  for (int i = 0; i < 5; ++i) Update(0.05f);
  std::size_t played = 0;
  const std::string text = log.Text();
  for (std::size_t at = text.find("sound: Play_door_knob"); at != std::string::npos;
       at = text.find("sound: Play_door_knob", at + 1))
    ++played;
  EXPECT_EQ(played, 2u);  // once per entry
}

TEST_F(TrapTest, AnInViewCheckOutOfViewAfterPassesOnceWhenTheLocatorLeaves) {
  game::PlayerController& player = *session->player;
  const Camera camera = player.MakeCamera();
  // Three units straight ahead of the camera, so the locator is in the middle of the view. The
  // camera is taken at the position SetUp gave the player, who must stay there for this to hold.
  const glm::vec3 target = camera.position + camera.Forward() * 3.0f;
  TrapWriter t;
  const std::uint64_t where = t.Transform({target.x, target.y, target.z, 0});
  const std::uint64_t locator = t.Element("Locator", [where](Zelk2Writer& w, Zelk2Entity& e) {
    e.staticProperties.push_back(w.Refs("transform", {where}));
  });
  const std::uint64_t check = t.Element("QorvTrapCheckIsInViewCallbackDataElement", [locator](Zelk2Writer& w, Zelk2Entity& e) {
    e.staticProperties.push_back(w.Refs("checkLocator", {locator}));
    e.staticProperties.push_back(w.Strings("button", {"Zoom"}));
    e.staticProperties.push_back(w.Values<std::uint8_t>("isOutOfViewAfter", zelk2::kBool, {1}));
  });
  t.Trap("trap", kOrigin, {t.Set("set", {check}, {t.Script("/Assets/a.lua")})});
  StageOf(t, "current", {Recorder("a")});

  // The player is in the box from the start, so whatever the set does in this test comes from its
  // check.
  Update();  // in view, button up
  player.heldButtons = 0x1;
  Update();  // looked at with the button held: seen, still false
  EXPECT_EQ(Calls(), "");
  // A turn of 1.5 rad, about 86 degrees, puts the locator far to the side while the button stays
  // held. The check passes because the locator was seen with the button down before.
  player.viewYaw += 1.5f;  // the locator leaves the screen
  Update();
  EXPECT_EQ(Calls(), "a:GEO_TRAP_S_ENTER");
  // The check passes for one update only. The set then gives its out though the player has not
  // left the box, and does not start again.
  Update();
  EXPECT_EQ(Calls(), "a:GEO_TRAP_S_OUT");
  Update();
  EXPECT_EQ(Calls(), "");
}

TEST_F(TrapTest, DemoExecsKeepToTheirFloorsAndTheIntroSkipsRunningDemos) {
  const auto demoElement = [](std::string demo, bool orderFloor) {
    return [demo, orderFloor](Zelk2Writer& w, Zelk2Entity& e) {
      e.staticProperties.push_back(w.Strings("demoId", {demo}));
      if (orderFloor) {
        e.staticProperties.push_back(w.Values<std::uint8_t>("orderFloorDemo", zelk2::kBool, {1}));
        // A floor the session is not on, so the exec with orderFloorDemo set must refuse to play.
        e.staticProperties.push_back(w.Strings("floorNameArray", {"f999"}));
      }
    };
  };
  TrapWriter t;
  const std::uint64_t offFloor = t.Element("QorvTrapExecRelativeStageDemoPlayCallbackDataElement", demoElement("gc_p01_001", true));
  const std::uint64_t intro = t.Element("QorvTrapExecRelativeStageDemoPlayCallbackDataElement", demoElement("gc_p00_010", false));
  const std::uint64_t offSet = t.Set("off", {}, {offFloor});
  const std::uint64_t introSet = t.Set("intro", {}, {intro});
  t.Trap("trap", kOrigin, {offSet, introSet});
  game::Stage& stage = StageOf(t, "current");
  // Indexed so that the demo could play: the floor alone is then the reason that it does not. The
  // intro demo is left out on purpose, to be unknown.
  IndexBareDemo(*session->demos, "gc_p01_001");
  AddRunningDemo(*session->demos, StartedDemo("running"));
  const game::StageContent& content = *stage.contents[0];
  game::TrapContext context{&stage, &content, &content.traps[0], &content.traps[0].conditions[0], 1, 0.0f};
  EXPECT_EQ(session->traps->ExecAll(context), 0);
  EXPECT_FALSE(session->demos->IsPlaying("gc_p01_001"));
  // An exec refused for its floor leaves the running demo alone. The intro's exec, by contrast,
  // marks it as skipping even though its own demo cannot be found and the value is still 0.
  EXPECT_FALSE(Demo("running")->skipping);
  context.set = &content.traps[0].conditions[1];
  EXPECT_EQ(session->traps->ExecAll(context), 0);  // unknown demo
  EXPECT_TRUE(Demo("running")->skipping);
}

// A floor demo moves on to the next floor. One that saves is where a picked
// loop's suspended saving resumes (once the pick's loop is reached), so its
// own save is written.
TEST_F(TrapTest, ASavingFloorDemoResumesAPicksSuspendedSavingAndSaves) {
  // None has no pick. InStartRoom has picked a loop but still stands in the room before it.
  // Entered has gone through to the picked loop's floor.
  enum class Pick { None, Entered, InStartRoom };
  struct Case {
    Pick pick;
    bool needSave;
    bool saved, suspendedAfter;
  };
  // Without a pick needSave alone decides. After the pick's loop is entered, a saving demo lifts
  // the suspension and writes its save, while one that does not save leaves it in force. In the
  // start room even a saving demo writes nothing and the suspension stays.
  const Case cases[] = {{Pick::None, true, true, false},        {Pick::None, false, false, false},
                        {Pick::Entered, true, true, false},     {Pick::Entered, false, false, true},
                        {Pick::InStartRoom, true, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.pick) << " save " << c.needSave);
    SetUp();
    IndexBareDemo(*session->demos, "door_demo");
    if (c.pick != Pick::None) PickedInStartRoom(8);
    if (c.pick == Pick::Entered) {
      // GoNextFloor only queues the move and ProcessPending carries it out; the floor name below
      // shows that the picked loop has been reached.
      session->floors->GoNextFloor(false);
      session->floors->ProcessPending();
      ASSERT_EQ(session->floors->CurrentFloorName(), "f050");
    }
    const std::string floor = session->floors->CurrentFloorName();
    // Compared as a difference, so that saves made while setting up do not count.
    const int saves = session->saveCount;
    LogCapture log;
    EXPECT_EQ(EnterDemoTrap({.demo = "door_demo", .nextFloor = true, .needSave = c.needSave}), 1);
    EXPECT_TRUE(session->demos->IsPlaying("door_demo"));
    // The move is queued but not yet made, which is why the save below still names the floor the
    // player was on.
    EXPECT_EQ(session->floors->pending, 1u);
    EXPECT_EQ(session->saveCount - saves, c.saved ? 1 : 0);
    if (c.saved) {
      EXPECT_EQ(session->lastSaved->floor, floor);
    }
    EXPECT_EQ(session->savesSuspended, c.suspendedAfter);
    EXPECT_EQ(log.Contains("loop browser: basement progression; normal saving resumed"),
              c.pick == Pick::Entered && c.needSave);
  }
}

// In the night pick's start room the door's floor demo opens onto the street
// instead: no next floor and no save. Demos of other traps leave the door.
TEST_F(TrapTest, TheNightPicksDoorDemoOpensOntoTheStreetInsteadOfMovingOn) {
  IndexBareDemo(*session->demos, "door_demo");
  IndexBareDemo(*session->demos, "room_demo");
  PickedInStartRoom(1);
  // Taken before both demos, so the check below covers the room demo as well, whose needSave must
  // write nothing either while saving is suspended.
  const int saves = session->saveCount;
  LogCapture log;
  EXPECT_EQ(EnterDemoTrap({.demo = "room_demo", .needSave = true}), 1);
  // -1 means that the door has not been opened; a demo without nextFloor leaves it so.
  EXPECT_EQ(session->browserNightDoorTime, -1.0f);
  EXPECT_EQ(EnterDemoTrap({.demo = "door_demo", .nextFloor = true, .needSave = true}), 1);
  EXPECT_EQ(session->floors->pending, 0u);
  EXPECT_EQ(session->saveCount, saves);
  EXPECT_FLOAT_EQ(session->browserNightDoorTime, 1.1f);
  EXPECT_TRUE(session->fade.strong);
  EXPECT_EQ(log.LinesStartingWith("loop browser: the start room's door opens onto the street").size(), 1u);
}

// From Game+ tier 4 a trap's demo brings its partner, placed where the demo
// plays and looping as the trap asks.
TEST_F(TrapTest, FromGamePlusTier4ATrapsDemoBringsItsPartner) {
  // An override fixes the tier whatever the number of finishes, so the cases below could not
  // choose it.
  if (game::Game::GamePlusTierOverride() >= 0) GTEST_SKIP() << "HV_GAMEPLUS_TIER is set";
  struct Case {
    std::uint32_t finishes;
    bool loop;
    bool partner;
  };
  // The turn is applied first and the shift second, so the matrix splits back into the position
  // (1, 2, 3) and a turn of 0.5 rad about y, the two values checked on the partner.
  const glm::mat4 placement =
      glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)) * glm::rotate(glm::mat4(1.0f), 0.5f, glm::vec3(0, 1, 0));
  for (const Case c : {Case{3, true, false}, Case{4, true, true}, Case{4, false, true}}) {
    SCOPED_TRACE(::testing::Message() << "finishes " << c.finishes << " loop " << c.loop);
    SetUp();
    session->gamePlusInForce = session->finished = true;
    session->finishes = c.finishes;
    // Both demos are indexed in each case, so with 3 finishes the partner stays away because of
    // the tier and not because it is unknown.
    IndexBareDemo(*session->demos, "gc_p04_120");
    IndexBareDemo(*session->demos, "gc_p04_200");
    EXPECT_EQ(EnterDemoTrap({.demo = "gc_p04_120", .loop = c.loop}, placement), 1);
    EXPECT_EQ(session->demos->IsPlaying("gc_p04_200"), c.partner);
    if (!c.partner) continue;
    const game::RunningDemo& partner = *Demo("gc_p04_200");
    EXPECT_EQ(partner.looping, c.loop);
    EXPECT_NEAR(glm::distance(partner.placement.position, glm::vec3(1, 2, 3)), 0.0f, 1e-5f);
    EXPECT_NEAR(glm::angle(partner.placement.rotation), 0.5f, 1e-5f);
  }
}

TEST_F(TrapTest, AnExecThatUnloadsEveryStageEndsTheWalk) {
  TrapWriter t;
  // The unloading script comes first. Neither the recorder after it in the same set nor the one in
  // the later set may run, because the stage that owns the trap and its sets is gone by then.
  t.Trap("trap", kOrigin,
         {t.Set("set", {}, {t.Script("/Assets/unload.lua"), t.Script("/Assets/a.lua")}),
          t.Set("later", {}, {t.Script("/Assets/a.lua")})});
  StageOf(t, "current",
          {Recorder("a"),
           {"unload.lua", "unload = {}\nfunction unload.Exec(args)\n  QorvGameMainControl.UnloadStageAll()\n  return 1\nend\n"}});
  Update();
  EXPECT_EQ(Calls(), "");
  EXPECT_TRUE(session->stages->stages.empty());
  // One more update, to show that the trap system also runs with no stage loaded.
  Update();
}

// The synthetic game with its own scripts: the flow loads the hallway, the
// player walks into the first stage's doorway and out again, and the doorway
// trap runs the stage's trap script.
TEST(TrapSyntheticTest, TheDoorwayTrapRunsTheStagesTrapScript) {
  SyntheticFolder folder;
  ASSERT_NO_FATAL_FAILURE(folder.Mount());
  game::Game session(folder.vfs, nullptr);
  game::GameConfig config;
  config.trapLog = true;
  LogCapture log;
  ASSERT_TRUE(session.Init(config));
  // At most 600 ticks of 1/60 s, which is 10 s of game time; the ASSERT after the loop reports a
  // flow that has not arrived by then.
  for (int tick = 0; tick < 600 && session.steps->currentStep != 15; ++tick) {
    session.Update(1.0f / 60.0f, {});
    const int step = session.steps->currentStep;
    // Steps 9 and 13 are left by hand. Testing the requested step as well means the change is
    // asked for once and not again while it is still under way.
    if (step == 9 && session.steps->requestedStep == 9) session.steps->ChangeGameStep("EndPreface");
    if (step == 13 && session.steps->requestedStep == 13) session.steps->ChangeGameStep("StartGame");
  }
  ASSERT_EQ(session.steps->currentStep, 15);
  EXPECT_TRUE(log.Contains("trap box: current hall_a|door_trap at (0.00 1.10 10.00) size (1.50 2.20 0.50) "));

  // The box logged above is 0.50 deep around z = 10, from 9.75 to 10.25, and 2.20 high around y =
  // 1.10, so the warp lands inside it and the one to z = 5 outside.
  session.player->Warp({0, 0, 10}, 0.0f);
  session.traps->Update(1.0f / 30.0f);
  session.traps->Update(1.0f / 30.0f);
  session.player->Warp({0, 0, 5}, 0.0f);
  session.traps->Update(1.0f / 30.0f);
  const std::string text = log.Text();
  const std::vector<std::string> inOrder = {"trap: enter hall_a|door_trap", "trap: hall_a|door_condition GEO_TRAP_S_ENTER",
                                            "hall_a_trap: GEO_TRAP_S_ENTER", "trap: leave hall_a|door_trap",
                                            "trap: hall_a|door_condition GEO_TRAP_S_OUT", "hall_a_trap: GEO_TRAP_S_OUT"};
  std::size_t at = 0;
  for (const std::string& line : inOrder) {
    // Each search starts where the last line was found, so the lines must appear in this order,
    // with other log lines allowed between them.
    at = text.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << "\n" << text;
  }
  EXPECT_EQ(text.find("failed or missing"), std::string::npos);
}

}  // namespace
}  // namespace hv::test
