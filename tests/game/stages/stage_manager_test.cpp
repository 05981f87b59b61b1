/*
 * Runs a StageManager on archives built in memory and checks which stages it holds, where they
 * stand, what it logs and which work it leaves pending. StageFile writes an entity file, AddStage
 * wraps it into a pair of archives, and the fixtures serve those to the manager through a Vfs.
 * Stages are loaded directly, or requested with LoadStage and carried out by a later Update; a
 * connected stage needs its base stage loaded first. The load and unload callbacks append to one
 * shared list, which lets tests compare their order. The prefetch tests use overrides that count
 * per path, to tell a reused parse from a second one.
 */
#include "game/stages/stage_manager.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "support/common/log_capture.h"
#include "support/formats/zelk2_writer.h"
#include "support/vfs/archive_writers.h"
#include "support/vfs/fake_overrides.h"
#include "counting_overrides.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

using test::LogCapture;
using test::Zelk2Entity;
using test::Zelk2Writer;

// One more entity for StageFile, placed at the origin. The strings become dynamic properties while
// the flags become a static one.
struct Extra {
  std::string className;
  std::vector<std::pair<std::string, std::string>> dynamicStrings;
  std::int32_t flags = -1;  // "flags" when not -1
};

// An entity file: the placement locator at `origin` with connectors at the
// given points (of scale `connectorScale`), and the extra entities.
test::Bytes StageFile(std::array<float, 4> origin, const std::vector<std::pair<std::string, std::array<float, 4>>>& connectors,
                      const std::vector<Extra>& extras = {}, std::array<float, 4> connectorScale = {1, 1, 1, 0}) {
  Zelk2Writer w;
  std::uint64_t address = 0x100;
  // Adds an entity together with its transform, which takes the address one above it. Stepping by
  // 0x10 keeps the pairs apart: 0x100 with 0x101, then 0x110 with 0x111.
  const auto placed = [&](std::string_view cls, std::array<float, 4> at,
                          std::array<float, 4> scale = {1, 1, 1, 0}) -> Zelk2Entity& {
    Zelk2Entity& tr = w.AddEntity("TransformEntity", address + 1);
    tr.staticProperties.push_back(w.Vectors("transform_translation", {at}));
    tr.staticProperties.push_back(w.Vectors("transform_rotation_quat", {{0, 0, 0, 1}}));
    tr.staticProperties.push_back(w.Vectors("transform_scale", {scale}));
    Zelk2Entity& e = w.AddEntity(cls, address);
    e.staticProperties.push_back(w.Refs("transform", {address + 1}));
    address += 0x10;
    return e;
  };
  std::vector<std::string> keys;
  std::vector<std::uint8_t> targets;
  for (const auto& [key, at] : connectors) {
    // Must be read before placed(), which moves the address on to the next entity.
    const std::uint64_t a = address;
    placed("Locator", at, connectorScale).staticProperties.push_back(w.Strings("name", {key}));
    keys.push_back(key);
    // Grows by one 8-byte address per key, so the key at index i belongs to the bytes from 8 * i.
    targets.resize(targets.size() + 8);
    std::memcpy(&targets[targets.size() - 8], &a, 8);
  }
  Zelk2Entity& loc = placed("QorvRelativeStageLocator", origin);
  // Without connectors the property is left out altogether instead of being written empty.
  if (!keys.empty()) loc.staticProperties.push_back(w.Keyed("connectors", zelk2::kEntityPtr, keys, targets, 8));
  // The extras go last, and placed() adds the entity after its transform, so the final entity of
  // the file is the last extra. The switch test relies on that.
  for (const Extra& extra : extras) {
    Zelk2Entity& e = placed(extra.className, {0, 0, 0, 0});
    for (const auto& [name, value] : extra.dynamicStrings) e.dynamicProperties.push_back(w.Strings(name, {value}));
    // A 0 is still written; a negative value leaves the property out, which lets a test tell
    // absent flags from flags of 0.
    if (extra.flags >= 0) {
      e.staticProperties.push_back(w.Values<std::uint32_t>("flags", zelk2::kU32, {static_cast<std::uint32_t>(extra.flags)}));
    }
  }
  return w.Write().bytes;
}

// Gives each test its own files, Vfs and manager. The callbacks store the label as text at the
// time of the call, so an event stays readable after its stage is gone.
struct ManagerTest : ::testing::Test {
  ManagerTest() {
    vfs.SetOverrides(files);
    manager.onStageLoaded = [this](Stage& s) { events.push_back("loaded " + s.label); };
    manager.onStageUnloaded = [this](Stage& s) { events.push_back("unloaded " + s.label); };
  }

  // Stores two archives: `path` with a plain text file, and `path` plus "d" with the entity file.
  // The inner name, such as "/Assets/b.fpk/stage.zelk2", is also the path under which the prefetch
  // tests count parses.
  void AddStage(const std::string& path, test::Bytes entityFile) {
    test::FpkWriter fpk;
    fpk.Add(path + "/readme.txt", test::ToBytes("x"));
    files->Set(path, fpk.Build());
    test::FpkWriter fpkd("fpd");
    fpkd.Add(path + "/stage.zelk2", std::move(entityFile));
    files->Set(path + "d", fpkd.Build());
  }

  // "current" with a "door" connector at (0, 0, 10), and three stages to connect.
  void AddHallway() {
    AddStage("/Assets/a.fpk", StageFile({0, 0, 0, 0}, {{"door", {0, 0, 10, 0}}}));
    for (const char* p : {"/Assets/b.fpk", "/Assets/c.fpk", "/Assets/d.fpk"}) {
      AddStage(p, StageFile({0, 0, 0, 0}, {{"in", {0, 0, 0, 0}}, {"door", {0, 0, 10, 0}}}));
    }
  }

  // The fixture keeps its own pointer to the overrides given to the Vfs, so tests can add archives
  // after the constructor has run.
  std::shared_ptr<test::FakeOverrides> files = std::make_shared<test::FakeOverrides>();
  Vfs vfs;
  StageManager manager{vfs, nullptr};
  std::vector<std::string> events;
};

// Three slots hold the current stage and two connected ones. Each LoadStage is followed by an
// Update, because a second request would replace one that is still waiting.
TEST_F(ManagerTest, CurrentAndConnectedStagesAndTheSlotLimit) {
  AddHallway();
  LogCapture log;
  ASSERT_NE(manager.LoadCurrentStage("/Assets/a.fpk"), nullptr);
  EXPECT_TRUE(log.Contains("stage: /Assets/a.fpk set as current (id 1)"));
  EXPECT_TRUE(log.Contains("stage /Assets/a.fpk: 0 models, 0 lights, 0 traps, 1 locators, 0 game objects, 0 message "
                           "scripts, 0 sound sources, 1 connectors"));
  manager.LoadStage("/Assets/b.fpk", "b", "in", "current", "door");
  manager.Update();
  manager.LoadStage("/Assets/c.fpk", "c", "in", "current", "door");
  manager.Update();
  ASSERT_EQ(manager.stages.size(), 3u);
  // A connected stage starts inactive and stays so until it is activated.
  EXPECT_TRUE(manager.IsStageInactive("b"));
  EXPECT_TRUE(log.Contains("stage: /Assets/b.fpk loaded as b (id 2) at current:door (connector in)"));
  // The label is refused at once; a fourth stage at Update.
  manager.LoadStage("/Assets/d.fpk", "b", "in", "current", "door");
  EXPECT_TRUE(log.Contains("stage: LoadStage(/Assets/d.fpk) ignored, label b exists"));
  // A label in use is found out when the request is made, so nothing is left waiting for Update.
  EXPECT_FALSE(manager.loadRequest.has_value());
  manager.LoadStage("/Assets/d.fpk", "d", "in", "current", "door");
  manager.Update();
  EXPECT_TRUE(log.Contains("stage: load of /Assets/d.fpk as d dropped (3 slots used)"));
  EXPECT_EQ(manager.stages.size(), 3u);
  // Neither the refused label nor the dropped fourth stage reaches the callback.
  EXPECT_EQ(events, (std::vector<std::string>{"loaded current", "loaded b", "loaded c"}));
}

// The new stage is turned half round about y, so that its connector faces the one it is joined to.
TEST_F(ManagerTest, ConnectedStageFacesTheBaseConnector) {
  AddStage("/Assets/a.fpk", StageFile({0, 0, 0, 0}, {{"door", {0, 0, 10, 0}}}));
  AddStage("/Assets/b.fpk", StageFile({0, 0, 0, 0}, {{"in", {0, 0, 0, 0}}}));
  ASSERT_NE(manager.LoadCurrentStage("/Assets/a.fpk"), nullptr);
  Stage* b = manager.LoadConnectedStage("/Assets/b.fpk", "b", "in", "current", "door");
  ASSERT_NE(b, nullptr);
  // b's connector is at its origin and the base connector is at (0, 0, 10). The half turn takes
  // (1, 0, 0) to (-1, 0, 0), and the base connector then moves it to (-1, 0, 10). Without the turn
  // x would be +1.
  const glm::vec4 p = b->placement * glm::vec4(1, 0, 0, 1);
  // Compared with a tolerance because a half turn computed in floats need not give exact zeros.
  EXPECT_NEAR(p.x, -1.0f, 1e-5f);
  EXPECT_NEAR(p.y, 0.0f, 1e-5f);
  EXPECT_NEAR(p.z, 10.0f, 1e-5f);
  // A connected load also leaves its path here, for a later Update to prefetch.
  EXPECT_EQ(manager.deferredPrefetchPath, "/Assets/b.fpk");
}

// The two failures come at different points: a missing base is found before anything is loaded,
// while a missing connector can be known only once the new stage's content has been read.
TEST_F(ManagerTest, MissingBaseOrConnectorLoadsNothing) {
  AddStage("/Assets/a.fpk", StageFile({0, 0, 0, 0}, {{"door", {0, 0, 10, 0}}}));
  AddStage("/Assets/b.fpk", StageFile({0, 0, 0, 0}, {{"in", {0, 0, 0, 0}}}));
  LogCapture log;
  EXPECT_EQ(manager.LoadConnectedStage("/Assets/b.fpk", "b", "in", "current", "door"), nullptr);
  EXPECT_TRUE(log.Contains("stage: base current:door not found for /Assets/b.fpk"));
  // Still zero, so the base lookup comes before the load is counted.
  EXPECT_EQ(manager.loadCount, 0);
  ASSERT_NE(manager.LoadCurrentStage("/Assets/a.fpk"), nullptr);
  EXPECT_EQ(manager.LoadConnectedStage("/Assets/b.fpk", "b", "other", "current", "door"), nullptr);
  EXPECT_TRUE(log.Contains("stage: /Assets/b.fpk has no connector other"));
  // The stage whose connector was missing is not kept, and the event list below shows that no
  // callback ran for it.
  EXPECT_EQ(manager.FindStage("b"), nullptr);
  EXPECT_EQ(events, (std::vector<std::string>{"loaded current"}));
}

// A connector of zero scale has no inverse: the stage is refused and nothing
// placed at NaN is stored.
TEST_F(ManagerTest, FlatConnectorLoadsNothing) {
  AddStage("/Assets/a.fpk", StageFile({0, 0, 0, 0}, {{"door", {0, 0, 10, 0}}}));
  // The scale is zero in y alone. The determinant is 1 * 0 * 1 = 0, so one flat axis is enough to
  // have the stage refused.
  AddStage("/Assets/b.fpk", StageFile({0, 0, 0, 0}, {{"in", {0, 0, 0, 0}}}, {}, {1, 0, 1, 0}));
  ASSERT_NE(manager.LoadCurrentStage("/Assets/a.fpk"), nullptr);
  LogCapture log;
  EXPECT_EQ(manager.LoadConnectedStage("/Assets/b.fpk", "b", "in", "current", "door"), nullptr);
  EXPECT_TRUE(log.Contains("stage: /Assets/b.fpk connector in cannot be placed"));
  EXPECT_EQ(manager.FindStage("b"), nullptr);
  EXPECT_EQ(manager.stages.size(), 1u);
  EXPECT_EQ(events, (std::vector<std::string>{"loaded current"}));
}

// Each kind of request has its own slot, and an Update serves one slot in the order next path,
// load, activation, unload. The requests are queued in nearly the opposite order to show that the
// time of queueing does not matter.
TEST_F(ManagerTest, RequestsOfDifferentKindsRunOnePerTickInPriority) {
  AddHallway();
  ASSERT_NE(manager.LoadCurrentStage("/Assets/a.fpk"), nullptr);
  manager.LoadStage("/Assets/b.fpk", "b", "in", "current", "door");
  manager.Update();
  // Drops the events of the setup, so that the list below holds just those of the next Update.
  events.clear();
  manager.QueueUnload("b");
  manager.QueueActivation("b");
  manager.LoadStage("/Assets/c.fpk", "c", "in", "current", "door");
  manager.LoadStage("/Assets/d.fpk", "d", "in", "current", "door");  // replaces the request for c
  manager.SetNextStageByPath("/Assets/a.fpk");
  manager.Update();  // next path: everything unloaded, a new current
  // The connected stage goes before the current one, and both go before the new current stage is
  // loaded.
  EXPECT_EQ(events, (std::vector<std::string>{"unloaded b", "unloaded current", "loaded current"}));
  // The load can still find its base: the request names the label "current", which now belongs to
  // the stage loaded one tick earlier.
  manager.Update();  // the load, of d
  EXPECT_NE(manager.FindStage("d"), nullptr);
  EXPECT_EQ(manager.FindStage("c"), nullptr);
  manager.Update();  // the activation of b: b is gone
  manager.Update();  // the unload of b: nothing
  // Requests for a stage that is gone are used up too; they are not kept for another try.
  EXPECT_FALSE(manager.nextPath || manager.loadRequest || manager.activation || manager.unloadRequest);
}

// The resident stage is loaded first and so has id 1, the current stage id 2 and b id 3.
TEST_F(ManagerTest, ActivationRelabelAndUnloadAll) {
  AddHallway();
  files->Set("/Assets/r.fpk", test::FpkWriter().Build());
  AddStage("/Assets/r.fpk", StageFile({0, 0, 0, 0}, {}));
  ASSERT_NE(manager.LoadResidentStage("/Assets/r.fpk"), nullptr);
  ASSERT_NE(manager.LoadCurrentStage("/Assets/a.fpk"), nullptr);
  ASSERT_NE(manager.LoadConnectedStage("/Assets/b.fpk", "b", "in", "current", "door"), nullptr);
  LogCapture log;
  // Remembered to show that a refused activation leaves the revision alone.
  const std::uint64_t switches = manager.switchRevision;
  EXPECT_FALSE(manager.ActivateStage("none"));
  EXPECT_TRUE(log.Contains("stage: ActivateStage(none) without such stage"));
  EXPECT_EQ(manager.switchRevision, switches);
  EXPECT_TRUE(manager.ActivateStage("b"));
  EXPECT_TRUE(log.Contains("stage: b (id 3) activated"));
  // A label counts as in use even when the stage to be renamed is the one that holds it.
  EXPECT_FALSE(manager.ChangeStageId("b", "b"));
  EXPECT_TRUE(log.Contains("stage: ChangeStageId(b, b) refused, label in use"));
  // A rename counts as a change of layout and raises the revision by exactly one.
  const std::uint64_t layout = manager.layoutRevision;
  EXPECT_TRUE(manager.ChangeStageId("b", "next"));
  EXPECT_EQ(manager.layoutRevision, layout + 1);
  EXPECT_EQ(manager.FindStage("next")->label, "next");
  manager.UnloadAll();
  EXPECT_TRUE(manager.stages.empty());
  // The resident stage is not kept in `stages`, so UnloadAll empties that list and the stage can
  // still be found by its id.
  ASSERT_NE(manager.FindStageById(1), nullptr);
  EXPECT_TRUE(manager.FindStageById(1)->resident);
  int visited = 0;
  // With true as the second argument the visit includes the resident stage, the one stage left.
  manager.ForEachStage([&](Stage&) { ++visited; }, true);
  EXPECT_EQ(visited, 1);
}

// Flags of 6 on a static model turn off both visible and geom, while flags of 2 on the
// FxLocatorData entity turn off just visible. Absent flags leave all three switches on.
TEST_F(ManagerTest, StaticModelSwitchesFromItsFlags) {
  AddStage("/Assets/a.fpk", StageFile({0, 0, 0, 0}, {}, {{"StaticModel", {}, 6}, {"StaticModel", {}, -1}, {"FxLocatorData", {}, 2}}));
  Stage* stage = manager.LoadCurrentStage("/Assets/a.fpk");
  ASSERT_NE(stage, nullptr);
  const auto& models = stage->contents[0]->models;
  ASSERT_EQ(models.size(), 2u);
  // The Find form is used to show that the record exists already; the expectations below use
  // EntitySwitches, which returns a reference.
  const EntitySwitchRecord* six = stage->FindEntitySwitches(models[0].entity);
  ASSERT_NE(six, nullptr);  // created while loading
  EXPECT_TRUE(six->enable);
  EXPECT_FALSE(six->visible);
  EXPECT_FALSE(six->geom);
  const EntitySwitchRecord& plain = stage->EntitySwitches(models[1].entity);
  EXPECT_TRUE(plain.visible && plain.geom && plain.enable);
  // The FxLocatorData entity is the last extra, and StageFile writes the extras at the end.
  const zelk2::Entity& fx = stage->contents[0]->dataSet->entities.back();
  const EntitySwitchRecord& fxSwitch = stage->EntitySwitches(&fx);
  EXPECT_FALSE(fxSwitch.visible);
  EXPECT_TRUE(fxSwitch.geom);
  // Belongs to no data set of the stage. Asking for its switches still gives a usable record with
  // everything on.
  const zelk2::Entity stranger;
  const EntitySwitchRecord& none = stage->EntitySwitches(&stranger);
  EXPECT_TRUE(none.visible && none.geom && none.enable);
}

// The current stage has three models, one of them hidden, and b has one. That gives 2 draws while
// b is inactive and 3 once it is active.
TEST_F(ManagerTest, ModelDrawsSkipInactiveStagesAndHiddenModels) {
  AddHallway();
  Stage* current = manager.LoadCurrentStage("/Assets/a.fpk");
  Stage* b = manager.LoadConnectedStage("/Assets/b.fpk", "b", "in", "current", "door");
  ASSERT_TRUE(current && b);
  // A non-null address that stands in for a model. It points at a vector of strings, so code run
  // by this test must pass it on without reading through it.
  const ModelEntry* fake = reinterpret_cast<const ModelEntry*>(&events);
  const zelk2::Entity hidden, shown;
  current->models.push_back({nullptr, &hidden, fake, glm::mat4(1.0f), {}});
  current->models.push_back({nullptr, &shown, fake, glm::translate(glm::mat4(1.0f), glm::vec3(1, 0, 0)), {}});
  // A model without an entity has no switches to consult and is drawn.
  current->models.push_back({nullptr, nullptr, fake, glm::mat4(1.0f), {}});
  current->EntitySwitches(&hidden).visible = false;
  b->models.push_back({nullptr, nullptr, fake, glm::mat4(1.0f), {}});
  std::vector<DrawItem> draws;
  manager.CollectModelDraws(draws);
  ASSERT_EQ(draws.size(), 2u);
  // The hidden model came first in the list, so the first draw is the second model, at x = 1. The
  // current stage adds no offset of its own.
  EXPECT_EQ(draws[0].world[3], glm::vec4(1, 0, 0, 1));
  EXPECT_EQ(draws[0].materialOverride, -1);
  EXPECT_EQ(draws[0].tint, glm::vec4(1.0f));
  // Two draws of the same model entry still get different tags.
  EXPECT_NE(draws[0].tag, draws[1].tag);
  manager.ActivateStage("b");
  draws.clear();
  manager.CollectModelDraws(draws);
  EXPECT_EQ(draws.size(), 3u);
}

// Of the three Swapper entities one swap remains: the second repeats the first, and the third
// names b as both target and hijacker.
TEST_F(ManagerTest, ActivatingAHijackerStartsOneSwapBuild) {
  AddStage("/Assets/a.fpk", StageFile({0, 0, 0, 0}, {{"door", {0, 0, 10, 0}}},
                                      {{"Swapper", {{"targetStageLabel", "b"}, {"hijackerStageLabel", "h"}}},
                                       {"Swapper", {{"targetStageLabel", "b"}, {"hijackerStageLabel", "h"}}},
                                       {"Swapper", {{"targetStageLabel", "b"}, {"hijackerStageLabel", "b"}}}}));
  AddStage("/Assets/b.fpk", StageFile({0, 0, 0, 0}, {{"in", {0, 0, 0, 0}}}));
  Stage* current = manager.LoadCurrentStage("/Assets/a.fpk");
  ASSERT_NE(current, nullptr);
  ASSERT_EQ(current->swaps.size(), 1u);
  ASSERT_NE(manager.LoadConnectedStage("/Assets/b.fpk", "b", "in", "current", "door"), nullptr);
  // The same archive is loaded a second time; stages are told apart by label, not by path.
  ASSERT_NE(manager.LoadConnectedStage("/Assets/b.fpk", "h", "in", "current", "door"), nullptr);
  // Set by hand because the test runs no collision build. With the revisions equal, the loads
  // above leave no layout change waiting to be built.
  manager.collisionLayoutRevision = manager.layoutRevision;  // the collision is current
  manager.CheckStageSwaps();
  EXPECT_EQ(manager.pendingCollision, nullptr);  // the hijacker is inactive
  // Activation starts the build itself, without another call to CheckStageSwaps.
  manager.ActivateStage("h");
  ASSERT_NE(manager.pendingCollision, nullptr);
  // The kind separates a swap build from a regular one, which is why IsRegularBuildPending is
  // false below although a build is pending.
  EXPECT_EQ(manager.pendingCollision->kind, 1);
  EXPECT_EQ(manager.pendingCollision->text, "h into b");
  EXPECT_TRUE(manager.IsStageActive("h"));
  EXPECT_FALSE(manager.IsRegularBuildPending());
}

}  // namespace
}  // namespace hv::game

namespace hv::game {
namespace {

// Replaces the overrides of ManagerTest with counting ones. AddHallway still writes to `files`, so
// the constructor copies both archives of each stage; a test that needs another stage has to put
// it into `counted` itself.
struct PrefetchTest : ManagerTest {
  PrefetchTest() {
    vfs.SetOverrides(counted);
    AddHallway();
    for (const auto& path : {"/Assets/a.fpk", "/Assets/b.fpk", "/Assets/c.fpk", "/Assets/d.fpk"}) {
      counted->Set(path, *files->FindOverride(path));
      counted->Set(std::string(path) + "d", *files->FindOverride(std::string(path) + "d"));
    }
  }
  // Counts on the inner entity file, so a stage parsed once gives 1 whether the prefetch or the
  // load did the work.
  int Parses(const std::string& path) { return counted->Count(path + "/stage.zelk2"); }

  std::shared_ptr<CountingOverrides> counted = std::make_shared<CountingOverrides>();
};

// A count of 1 after both a prefetch and a load shows that the load took over the finished or
// running parse instead of starting its own.
TEST_F(PrefetchTest, LoadOfThePrefetchedPathTakesItsResult) {
  ASSERT_NE(manager.LoadCurrentStage("/Assets/a.fpk"), nullptr);
  manager.StartPrefetch("/Assets/b.fpk");
  EXPECT_EQ(manager.prefetchPath, "/Assets/b.fpk");
  Stage* b = manager.LoadConnectedStage("/Assets/b.fpk", "b", "in", "current", "door");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Parses("/Assets/b.fpk"), 1);
  EXPECT_EQ(manager.prefetch, nullptr);
  // The path is cleared along with the result, so the next prefetch starts from an empty state.
  EXPECT_TRUE(manager.prefetchPath.empty());
  EXPECT_EQ(b->contents.size(), 1u);
}

TEST_F(PrefetchTest, LoadOfAnotherPathCancelsIt) {
  ASSERT_NE(manager.LoadCurrentStage("/Assets/a.fpk"), nullptr);
  manager.StartPrefetch("/Assets/c.fpk");
  manager.StartPrefetch("/Assets/b.fpk");  // the first is discarded
  EXPECT_EQ(manager.prefetchPath, "/Assets/b.fpk");
  ASSERT_NE(manager.LoadConnectedStage("/Assets/d.fpk", "d", "in", "current", "door"), nullptr);
  EXPECT_EQ(manager.prefetch, nullptr);
  EXPECT_TRUE(manager.prefetchPath.empty());
  // The cancelled parse may or may not have reached the file before it was stopped, so both 0 and
  // 1 are accepted.
  EXPECT_LE(Parses("/Assets/b.fpk"), 1);
}

// A deferred prefetch waits while a collision build is pending and starts at the first Update
// without one.
TEST_F(PrefetchTest, DeferredPathStartsAtTheNextUpdate) {
  ASSERT_NE(manager.LoadCurrentStage("/Assets/a.fpk"), nullptr);
  ASSERT_NE(manager.LoadConnectedStage("/Assets/b.fpk", "b", "in", "current", "door"), nullptr);
  EXPECT_EQ(manager.deferredPrefetchPath, "/Assets/b.fpk");
  // A default PendingCollision counts as a regular build; it is put here by hand to hold the
  // prefetch back.
  manager.pendingCollision = std::make_unique<StageManager::PendingCollision>();  // a regular build
  manager.Update();
  EXPECT_EQ(manager.prefetch, nullptr);
  manager.pendingCollision.reset();
  manager.Update();
  EXPECT_TRUE(manager.deferredPrefetchPath.empty());
  EXPECT_EQ(manager.prefetchPath, "/Assets/b.fpk");
}

// The next stage is looked up in the entities of the loaded stage: the floor name selects a
// MazeNext entity, and that entity names the archive to parse ahead.
TEST_F(PrefetchTest, MazeFloorCheckFollowsTheLevelData) {
  const test::Bytes withNext = StageFile({0, 0, 0, 0}, {{"door", {0, 0, 10, 0}}},
                                         {{"MazeNext", {{"nextMazeFloor", "f010"}, {"targetMazeFpk", "/Assets/b.fpk"}}},
                                          {"MazeNext", {{"nextMazeFloor", "f020"}, {"targetMazeFpk", "/Assets/a.fpk"}}}});
  // Stored in `counted` directly, since that is what the Vfs reads in this fixture. The plain
  // archive is a copy of a's; the entity file is new.
  counted->Set("/Assets/n.fpk", *files->FindOverride("/Assets/a.fpk"));
  test::FpkWriter fpkd("fpd");
  fpkd.Add("/Assets/n.fpk/stage.zelk2", withNext);
  counted->Set("/Assets/n.fpkd", fpkd.Build());
  manager.PrefetchNextMazeFloor("f010");  // no stages: nothing
  EXPECT_EQ(manager.prefetch, nullptr);
  Stage* loaded = manager.LoadCurrentStage("/Assets/n.fpk");
  ASSERT_NE(loaded, nullptr);
  // A content whose data file did not read has no data set: it is passed over.
  loaded->contents.insert(loaded->contents.begin(), BuildStageContent(nullptr, "unreadable"));
  LogCapture log;
  // No MazeNext entity has this floor, so the call changes nothing.
  manager.PrefetchNextMazeFloor("f999");
  manager.PrefetchNextMazeFloor("f020");  // names a, which is not stored
  EXPECT_EQ(manager.prefetchPath, "/Assets/a.fpk");
  // Clears the prefetch of a, so the next result comes from the floor f010 alone.
  manager.CancelPrefetch();
  manager.PrefetchNextMazeFloor("f010");
  EXPECT_EQ(manager.prefetchPath, "/Assets/b.fpk");
  EXPECT_TRUE(log.Contains("stage: floor f010 loads /Assets/b.fpk next, parsed ahead"));
  const std::size_t lines = log.RawLines().size();
  manager.PrefetchNextMazeFloor("f010");  // already being prefetched: nothing, not even a line
  EXPECT_EQ(log.RawLines().size(), lines);
  // Takes the prefetched b and makes it a loaded stage, which is the case the last call needs.
  ASSERT_NE(manager.LoadConnectedStage("/Assets/b.fpk", "b", "in", "current", "door"), nullptr);
  manager.CancelPrefetch();
  // The floor still names b, but a stage that is already loaded is not parsed again.
  manager.PrefetchNextMazeFloor("f010");  // already loaded
  EXPECT_EQ(manager.prefetch, nullptr);
}


// While prefetching is not allowed (memory is low) neither the maze floor
// check nor a deferred path starts a parse; the deferred path waits for it.
TEST_F(PrefetchTest, NothingStartsWhilePrefetchIsNotAllowed) {
  const test::Bytes withNext = StageFile({0, 0, 0, 0}, {{"door", {0, 0, 10, 0}}},
                                         {{"MazeNext", {{"nextMazeFloor", "f010"}, {"targetMazeFpk", "/Assets/c.fpk"}}}});
  counted->Set("/Assets/n.fpk", *files->FindOverride("/Assets/a.fpk"));
  test::FpkWriter fpkd("fpd");
  fpkd.Add("/Assets/n.fpk/stage.zelk2", withNext);
  counted->Set("/Assets/n.fpkd", fpkd.Build());
  ASSERT_NE(manager.LoadCurrentStage("/Assets/n.fpk"), nullptr);
  ASSERT_NE(manager.LoadConnectedStage("/Assets/b.fpk", "b", "in", "current", "door"), nullptr);
  // Both sources of a prefetch are now ready: b waits as the deferred path, and the floor f010
  // would ask for c.
  ASSERT_EQ(manager.deferredPrefetchPath, "/Assets/b.fpk");

  manager.prefetchAllowed = false;
  LogCapture log;
  manager.PrefetchNextMazeFloor("f010");
  manager.Update();
  EXPECT_EQ(manager.prefetch, nullptr);
  EXPECT_TRUE(manager.prefetchPath.empty());
  // The Update leaves the path in place, so the prefetch is postponed and not lost.
  EXPECT_EQ(manager.deferredPrefetchPath, "/Assets/b.fpk");
  EXPECT_FALSE(log.Contains("parsed ahead"));
  EXPECT_EQ(Parses("/Assets/c.fpk"), 0);

  manager.prefetchAllowed = true;
  // No new request is needed: the path kept from before starts as soon as prefetching is allowed.
  manager.Update();
  EXPECT_EQ(manager.prefetchPath, "/Assets/b.fpk");
  manager.PrefetchNextMazeFloor("f010");
  // The floor check replaces the running prefetch of b with c, which is not loaded yet.
  EXPECT_EQ(manager.prefetchPath, "/Assets/c.fpk");
  EXPECT_TRUE(log.Contains("stage: floor f010 loads /Assets/c.fpk next, parsed ahead"));
}

}  // namespace
}  // namespace hv::game
