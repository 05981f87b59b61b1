// The archive theater's placement and cameras: the level data's placement of
// a cutscene and its viewer, the placed cutscene, the model view with its
// orbit and museum lights, the free and follow cameras, and what the frame
// loop takes. Stages are built from zelk2 sets of our own writer; the
// session is a scripted one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "formats/entity/zelk2.h"
#include "game/extras/archive_theater.h"
#include "game/stages/stage_content.h"
#include "render/models/model_cache.h"
#include "scripted_theater.h"
#include "support/common/log_capture.h"
#include "support/formats/zelk2_writer.h"

namespace hv::game {
namespace {

using test::Zelk2Entity;
using test::Zelk2Writer;

constexpr std::string_view kDemoElement = "QorvTrapExecRelativeStageDemoPlayCallbackDataElement";
constexpr float kPi = 3.14159265358979f;

// One entity file of traps, their demo elements and message scripts.
class LevelWriter {
 public:
  // Writes a transform of scale one and returns its address for others to link to. Every helper
  // here is done with the reference from AddEntity before it adds another entity, so none relies
  // on that reference staying valid.
  std::uint64_t Transform(std::array<float, 4> at, std::array<float, 4> rotation = {0, 0, 0, 1}) {
    const std::uint64_t address = next_++;
    Zelk2Entity& t = w.AddEntity("TransformEntity", address);
    t.staticProperties.push_back(w.Vectors("transform_translation", {at}));
    t.staticProperties.push_back(w.Vectors("transform_rotation_quat", {rotation}));
    t.staticProperties.push_back(w.Vectors("transform_scale", {{1, 1, 1, 0}}));
    return address;
  }
  // A plain located entity (a demo centre) at `at`.
  std::uint64_t Locator(std::array<float, 4> at) {
    const std::uint64_t transform = Transform(at);
    const std::uint64_t address = next_++;
    Zelk2Entity& e = w.AddEntity("Locator", address);
    e.staticProperties.push_back(w.Refs("transform", {transform}));
    return address;
  }
  // The tests fill this by position, as in {"gc_a", true, {{"f999"}}}, so a new field belongs at
  // the end.
  struct DemoElement {
    std::string demo;
    std::optional<bool> orderFloor;              // unset: no "orderFloorDemo"
    std::optional<std::vector<std::string>> floors;  // unset: no "floorNameArray"
    bool orderCentre = false;
    std::uint64_t centre = 0;  // 0: no link
  };
  std::uint64_t Element(const DemoElement& d) {
    const std::uint64_t address = next_++;
    Zelk2Entity& e = w.AddEntity(kDemoElement, address);
    e.staticProperties.push_back(w.Strings("demoId", {d.demo}));
    // An unset option writes no property at all, which lets a test tell a missing property from
    // one that is false.
    if (d.orderFloor)
      e.staticProperties.push_back(w.Values<std::uint8_t>("orderFloorDemo", zelk2::kBool, {*d.orderFloor ? std::uint8_t{1} : std::uint8_t{0}}));
    if (d.floors) {
      // Floor names are stored as the 8-byte codes that Text returns, laid end to end in host byte
      // order, with their number passed beside the bytes.
      std::vector<std::uint8_t> codes;
      for (const std::string& f : *d.floors) {
        const std::uint64_t code = w.Text(f);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&code);
        codes.insert(codes.end(), bytes, bytes + 8);
      }
      e.staticProperties.push_back(w.Plain("floorNameArray", 11, codes, static_cast<std::uint16_t>(d.floors->size())));
    }
    // False is written as no property, unlike orderFloorDemo, which can be written as 0.
    if (d.orderCentre) e.staticProperties.push_back(w.Values<std::uint8_t>("orderDemoCenter", zelk2::kBool, {1}));
    if (d.centre != 0) e.staticProperties.push_back(w.Refs("demoCenterLink", {d.centre}));
    return address;
  }
  // A trap owned at `at` (turned by `rotation`) with one box at `box` and
  // one condition of `elements`.
  void Trap(std::array<float, 4> at, std::array<float, 4> box, const std::vector<std::uint64_t>& elements,
            std::array<float, 4> rotation = {0, 0, 0, 1}) {
    // Entities are written leaf first, since a link needs the address of its target: box
    // transform, box, condition, trap transform, trap. The box stands in the stage's coordinates,
    // not the trap's: a trap at (1, 0, 1) with a box at (2, 0, 2) has its viewer at (2, 0, 2)
    // before the stage's shift.
    const std::uint64_t boxTransform = Transform(box);
    const std::uint64_t boxAddress = next_++;
    w.AddEntity("BoxShape", boxAddress).staticProperties.push_back(w.Refs("transform", {boxTransform}));
    const std::uint64_t set = next_++;
    Zelk2Entity& c = w.AddEntity("GeoTrapCondition", set);
    c.staticProperties.push_back(w.Strings("name", {"set"}));
    c.staticProperties.push_back(RefList("checkCallbackDataElements", {}));
    c.staticProperties.push_back(RefList("execCallbackDataElements", elements));
    const std::uint64_t trapTransform = Transform(at, rotation);
    const std::uint64_t address = next_++;
    Zelk2Entity& e = w.AddEntity("GeoTrap", address);
    e.staticProperties.push_back(w.Strings("name", {"trap"}));
    e.staticProperties.push_back(w.Refs("transform", {trapTransform}));
    e.staticProperties.push_back(w.Refs("children", {boxAddress}));
    e.staticProperties.push_back(RefList("conditionArray", {set}));
  }
  // A message script; `centre` and `parametersCentre` 0 for no link.
  void Script(std::string_view className, std::string_view demo, std::string_view next, std::uint64_t centre,
              std::uint64_t parametersCentre = 0) {
    // A centre can hang on the script itself or on a parameters entity it links to. Each property
    // is left out when its argument is 0 or empty, so a test chooses exactly one way, or none.
    std::uint64_t parameters = 0;
    if (parametersCentre != 0) {
      parameters = next_++;
      w.AddEntity("QorvScriptParameter", parameters).staticProperties.push_back(w.Refs("demoCenterLink", {parametersCentre}));
    }
    const std::uint64_t address = next_++;
    Zelk2Entity& e = w.AddEntity(className, address);
    e.staticProperties.push_back(w.Strings("name", {"script"}));
    e.staticProperties.push_back(w.Strings("demoId", {demo}));
    if (!next.empty()) e.staticProperties.push_back(w.Strings("demoIdNext", {next}));
    if (centre != 0) e.staticProperties.push_back(w.Refs("demoCenterLink", {centre}));
    if (parameters != 0) e.staticProperties.push_back(w.Refs("parameters", {parameters}));
  }
  // An empty list is still written, as a property of count 0, which is what the trap conditions
  // have for their checks.
  test::Zelk2Property RefList(std::string_view name, const std::vector<std::uint64_t>& addresses) {
    std::vector<std::uint8_t> bytes(addresses.size() * 8);
    for (std::size_t i = 0; i < addresses.size(); ++i) std::memcpy(bytes.data() + i * 8, &addresses[i], 8);
    return w.Plain(name, zelk2::kEntityPtr, bytes, static_cast<std::uint16_t>(addresses.size()));
  }
  // The stage of these entities, its file coordinates moved by `shift`.
  std::unique_ptr<Stage> Build(glm::vec3 shift = glm::vec3(0.0f)) {
    // The entities go through the real writer and loader, so the tests see what a level file would
    // give. Call it after the last helper, as it writes what w holds at that moment.
    auto set = std::make_shared<zelk2::DataSetFile>();
    EXPECT_TRUE(set->Load("level.zelk2", w.Write().bytes));
    auto stage = std::make_unique<Stage>();
    stage->contents.push_back(BuildStageContent(set, "/Assets/level.fpk"));
    // Both matrices get the shift, so a placement read from the file must come out moved by it.
    stage->world = stage->placement = glm::translate(glm::mat4(1.0f), shift);
    return stage;
  }

  Zelk2Writer w;

 private:
  // Counts up from here, so each entity has an address of its own and 0 is never given out. That
  // leaves 0 free to mean no link.
  std::uint64_t next_ = 0x100;
};

ArchiveEntry DemoEntry(std::string_view asset, std::string_view floor = "f030", std::string_view variant = "") {
  ArchiveEntry e;
  e.id = "made";
  e.kind = ArchiveKind::Demo;
  e.asset = asset;
  e.variant = variant;
  e.floor = floor;
  return e;
}

// Positions are compared as text with two decimals, which hides float noise. Note that a tiny
// negative number prints as -0.00 and does not equal 0.00.
std::string Text(const glm::vec3& v) { return fmt::format("{:.2f} {:.2f} {:.2f}", v.x, v.y, v.z); }

// ---- FindPlacement ---------------------------------------------------------

struct PlacementCase {
  const char* name;
  std::function<void(LevelWriter&)> level;
  bool found;
  glm::vec3 at;                  // the placement's translation
  std::optional<glm::vec3> viewer;  // none: left NaN
};

// Each row writes a level and asks for the placement of gc_a, for an entry on floor f030. Expected
// positions have the stage's shift of 10 m along x added: a trap at (1, 0, 1) gives (11, 0, 1).
TEST(TheaterPlacement, FindPlacementFromTheLevelData) {
  const glm::vec3 shift(10.0f, 0.0f, 0.0f);  // the stage's world matrix
  const PlacementCase cases[] = {
      {"an element off its floor is used when nothing matches",
       [](LevelWriter& l) { l.Trap({1, 0, 1, 0}, {2, 0, 2, 0}, {l.Element({"gc_a", true, {{"f999"}}})}); }, true,
       {11, 0, 1}, glm::vec3(12, 0, 2)},
      {"a later matching element replaces it and ends the search",
       [](LevelWriter& l) {
         // The f999 trap is off the floor and is kept only as a fallback. The second lists f030
         // and wins. The third would match any floor but is not reached, so the answer is (13, 0,
         // 3).
         l.Trap({1, 0, 1, 0}, {2, 0, 2, 0}, {l.Element({"gc_a", true, {{"f999"}}})});
         l.Trap({3, 0, 3, 0}, {4, 0, 4, 0}, {l.Element({"gc_a", true, {{"f020", "f030"}}})});
         l.Trap({5, 0, 5, 0}, {6, 0, 6, 0}, {l.Element({"gc_a", false, {}})});
       },
       true, {13, 0, 3}, glm::vec3(14, 0, 4)},
      {"orderFloorDemo false always matches",
       [](LevelWriter& l) {
         l.Trap({1, 0, 1, 0}, {2, 0, 2, 0}, {l.Element({"gc_a", false, {{"f999"}}})});
         l.Trap({3, 0, 3, 0}, {4, 0, 4, 0}, {l.Element({"gc_a", true, {{"f030"}}})});
       },
       true, {11, 0, 1}, glm::vec3(12, 0, 2)},
      {"a missing floor list never matches",
       [](LevelWriter& l) {
         // Neither trap matches, and the first one is used: a later element that does not match
         // never replaces the fallback.
         l.Trap({1, 0, 1, 0}, {2, 0, 2, 0}, {l.Element({"gc_a", true, std::nullopt})});
         l.Trap({3, 0, 3, 0}, {4, 0, 4, 0}, {l.Element({"gc_a", true, std::nullopt})});
       },
       true, {11, 0, 1}, glm::vec3(12, 0, 2)},
      {"another cutscene's element is not this one's",
       [](LevelWriter& l) { l.Trap({1, 0, 1, 0}, {2, 0, 2, 0}, {l.Element({"gc_b"})}); }, false, {0, 0, 0},
       std::nullopt},
      {"orderDemoCenter places at the linked entity",
       [](LevelWriter& l) {
         // Only the cutscene moves to the linked centre. The viewer still comes from the trap's
         // box at (2, 0, 2).
         const std::uint64_t centre = l.Locator({7, 1, 7, 0});
         l.Trap({1, 0, 1, 0}, {2, 0, 2, 0}, {l.Element({"gc_a", std::nullopt, std::nullopt, true, centre})});
       },
       true, {17, 1, 7}, glm::vec3(12, 0, 2)},
      {"orderDemoCenter without a link places at the trap",
       [](LevelWriter& l) {
         l.Trap({1, 0, 1, 0}, {2, 0, 2, 0}, {l.Element({"gc_a", std::nullopt, std::nullopt, true, 0})});
       },
       true, {11, 0, 1}, glm::vec3(12, 0, 2)},
      {"a link without orderDemoCenter is not the centre",
       [](LevelWriter& l) {
         const std::uint64_t centre = l.Locator({7, 1, 7, 0});
         l.Trap({1, 0, 1, 0}, {2, 0, 2, 0}, {l.Element({"gc_a", std::nullopt, std::nullopt, false, centre})});
       },
       true, {11, 0, 1}, glm::vec3(12, 0, 2)},
      {"a controller script that plays it places at its centre; no viewer",
       [](LevelWriter& l) {
         l.Script("QorvGameControllerMessageScript", "gc_a", "", l.Locator({5, 0, 5, 0}));
       },
       true, {15, 0, 5}, std::nullopt},
      {"a demo script that plays it is not a placement",
       [](LevelWriter& l) { l.Script("QorvDemoScript", "gc_a", "", l.Locator({5, 0, 5, 0})); }, false, {0, 0, 0},
       std::nullopt},
      {"found as next: at its centre, viewed from its own cutscene's trap",
       [](LevelWriter& l) {
         // gc_a has no trap here. It is found as the cutscene that follows gc_prev, so it plays at
         // that script's centre, and the viewer stands in the box of gc_prev's trap.
         l.Script("QorvDemoScript", "gc_prev", "gc_a", l.Locator({5, 0, 5, 0}));
         l.Trap({1, 0, 1, 0}, {2, 0, 3, 0}, {l.Element({"gc_prev"})});
       },
       true, {15, 0, 5}, glm::vec3(12, 0, 3)},
      {"found as next through its parameters' centre",
       [](LevelWriter& l) {
         l.Script("QorvDemoScript", "gc_prev", "gc_a", 0, l.Locator({6, 0, 6, 0}));
       },
       true, {16, 0, 6}, std::nullopt},
      {"a script without a centre is skipped",
       [](LevelWriter& l) {
         // The first script names gc_a but has neither centre, so the search goes on to the
         // controller script at (8, 0, 8).
         l.Script("QorvDemoScript", "gc_prev", "gc_a", 0);
         l.Script("QorvGameControllerMessageScript", "gc_a", "", l.Locator({8, 0, 8, 0}));
       },
       true, {18, 0, 8}, std::nullopt},
      // Cutscenes that name each other in a ring: each name is searched once.
      {"a ring of next cutscenes ends without a viewer",
       [](LevelWriter& l) {
         // The viewer is looked for at gc_b, which has no trap, then at what leads to gc_b, which
         // is gc_a again. Without a record of the names already searched this would not end.
         l.Script("QorvDemoScript", "gc_b", "gc_a", l.Locator({5, 0, 5, 0}));
         l.Script("QorvDemoScript", "gc_a", "gc_b", l.Locator({6, 0, 6, 0}));
       },
       true, {15, 0, 5}, std::nullopt},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.name);
    LevelWriter level;
    c.level(level);
    ScriptedParts parts;
    const ArchiveEntry entry = DemoEntry("gc_a");
    ArchiveTheater theater(parts, entry, TheaterOptions{});
    ASSERT_TRUE(theater.Start());
    // The session exists only once Start has run, so the stage is added after it.
    parts.session->stages.push_back(level.Build(shift));
    glm::mat4 m(1.0f);
    // NaN marks a viewer that was not written. FindPlacement must leave it alone when it finds a
    // placement but no place to stand.
    const float nan = std::nanf("");
    glm::vec3 viewer(nan, nan, nan);
    EXPECT_EQ(theater.FindPlacement("gc_a", m, &viewer), c.found);
    if (c.found) {
      EXPECT_EQ(Text(glm::vec3(m[3])), Text(c.at));
    }
    if (c.viewer) {
      EXPECT_EQ(Text(viewer), Text(*c.viewer));
    } else {
      EXPECT_TRUE(std::isnan(viewer.x)) << Text(viewer);
    }
  }
}

// A trap without an owner entity places at the identity.
TEST(TheaterPlacement, ATrapWithoutAnOwnerPlacesAtTheIdentity) {
  LevelWriter level;
  level.Trap({1, 0, 1, 0}, {2, 0, 2, 0}, {level.Element({"gc_a"})});
  ScriptedParts parts;
  const ArchiveEntry entry = DemoEntry("gc_a");
  ArchiveTheater theater(parts, entry, TheaterOptions{});
  ASSERT_TRUE(theater.Start());
  parts.session->stages.push_back(level.Build(glm::vec3(10.0f, 0.0f, 0.0f)));
  // The writer gives every trap an owner, so it is taken away after loading.
  parts.session->stages[0]->contents[0]->traps[0].entity = nullptr;
  // Starts as something other than the identity, to prove that the matrix is written. The stage's
  // shift of 10 m must not show up in it either. The null viewer says that none is wanted.
  glm::mat4 m(2.0f);
  EXPECT_TRUE(theater.FindPlacement("gc_a", m, nullptr));
  EXPECT_EQ(m, glm::mat4(1.0f));
}

// ---- PlaceDemo -------------------------------------------------------------

// Drives a Demo or Kill session to its 30th ready tick, or a Room one to its 10th.
void RunToPlacement(ScriptedParts& parts, ArchiveTheater& theater) {
  ScriptedSession& s = *parts.session;
  s.step = s.controllerStep = 15;
  s.settled = true;
  s.scriptFinished = true;
  // The loop ends with the tick that leaves Waiting, so no tick of the playing phase has run yet.
  // The limit of 40 lets a theater that never gets there fail the caller's check instead of
  // hanging.
  for (int i = 0; i < 40 && theater.phase() == TheaterPhase::Waiting; ++i) theater.Tick(1.0f / 60.0f);
  // The loop entry of the first tick is the session's part, not the placement's.
  std::erase_if(parts.events, [](const std::string& e) { return e.starts_with("enter loop"); });
}

TEST(TheaterPlacement, PlaceDemoPutsTheCutsceneAndTheViewerWhereTheLevelPlaysIt) {
  test::LogCapture log;
  LevelWriter level;
  // The trap's owner, half a radian about y, places the cutscene; its box is
  // where the viewer stands.
  level.Trap({3, 0, 4, 0}, {3, 0, 0, 0}, {level.Element({"gc_a"})}, {0, std::sin(0.25f), 0, std::cos(0.25f)});
  ScriptedParts parts;
  const ArchiveEntry entry = DemoEntry("gc_a");
  ArchiveTheater theater(parts, entry, TheaterOptions{});
  ASSERT_TRUE(theater.Start());
  ScriptedSession& s = *parts.session;
  s.stages.push_back(level.Build());
  // The box gives the viewer's x and z, the player the height: (3, 0, 0) becomes (3, 0.5, 0). The
  // heading of 1 is replaced by 0, since the cutscene at (3, 0, 4) lies straight along +z.
  s.playerPosition = glm::vec3(0.0f, 0.5f, 0.0f);
  s.playerHeading = 1.0f;
  // Drops what Start recorded, because the whole event list is compared, order included: place the
  // cutscene, warp the viewer, then play. The quaternion there is that of the trap's owner, sin
  // 0.25 = 0.247 and cos 0.25 = 0.969.
  parts.events.clear();
  RunToPlacement(parts, theater);
  ASSERT_EQ(theater.phase(), TheaterPhase::Playing);
  EXPECT_EQ(theater.elapsed(), 0.0);
  EXPECT_TRUE(theater.follow());
  // The viewer stands at the box at the player's height, facing the cutscene (+z).
  const Events want = {"replay switches cleared", "place gc_a q 0.000 0.247 0.000 0.969 at 3.000 0.000 4.000",
                       "warp 3.000 0.500 0.000 0.000", "play gc_a 0"};
  EXPECT_EQ(parts.events, want);
  EXPECT_TRUE(log.Contains("theater: gc_a placed at (3.00 0.00 4.00)"));
  EXPECT_TRUE(log.Contains("theater: viewer at (3.00 0.50 0.00)"));
}

TEST(TheaterPlacement, PlaceDemoByKind) {
  // The variant picks the kind of placement. Room and kill move no viewer; kill also ignores the
  // trap and plays at the player, turned by the heading of 1 rad, which is sin 0.5 = 0.479 and cos
  // 0.5 = 0.878.
  const struct {
    const char* name;
    std::string variant;
    bool level;         // the level data places the cutscene
    bool nextActive;    // Room: the stage "next" is active
    // At (3.1, 4.1) the viewer is about 0.14 m from the placement at (3, 4), too close to give a
    // direction, so the heading stays 1.
    glm::vec3 box;      // the trap's box
    Events want;
  } cases[] = {
      {"room queues next and asks for no viewer", "room", true, false, {1, 0, 1},
       {"replay switches cleared", "activate next", "place gc_a q 0.000 0.000 0.000 1.000 at 3.000 0.000 4.000",
        "play gc_a 0"}},
      {"room with next active", "room", true, true, {1, 0, 1},
       {"replay switches cleared", "place gc_a q 0.000 0.000 0.000 1.000 at 3.000 0.000 4.000", "play gc_a 0"}},
      {"lit switches the flashlight on", "lit", false, false, {1, 0, 1},
       {"replay switches cleared", "flashlight on", "play gc_a 0"}},
      // A viewer within 0.2 m of the placement keeps the player's heading.
      {"a viewer on the placement keeps the heading", "", true, false, {3.1f, 0, 4.1f},
       {"replay switches cleared", "place gc_a q 0.000 0.000 0.000 1.000 at 3.000 0.000 4.000",
        "warp 3.100 0.500 4.100 1.000", "play gc_a 0"}},
      {"kill plays at the player turned by the heading", "kill", true, false, {1, 0, 1},
       {"replay switches cleared", "place gc_a q 0.000 0.479 0.000 0.878 at 0.000 0.500 0.000", "play gc_a 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture log;
    LevelWriter level;
    if (c.level) level.Trap({3, 0, 4, 0}, {c.box.x, c.box.y, c.box.z, 0}, {level.Element({"gc_a"})});
    ScriptedParts parts;
    const ArchiveEntry entry = DemoEntry("gc_a", c.variant == "room" ? "f010" : "f040", c.variant);
    ArchiveTheater theater(parts, entry, TheaterOptions{});
    ASSERT_TRUE(theater.Start());
    ScriptedSession& s = *parts.session;
    // A row without a trap still gets a stage, so the search runs over real but empty level data.
    s.stages.push_back(level.Build());
    if (c.nextActive) s.activeStages.push_back("next");
    s.playerPosition = glm::vec3(0.0f, 0.5f, 0.0f);
    s.playerHeading = 1.0f;
    parts.events.clear();
    RunToPlacement(parts, theater);
    ASSERT_EQ(theater.phase(), TheaterPhase::Playing);
    EXPECT_EQ(parts.events, c.want);
    // The follow camera belongs to the variants that leave the viewer standing in the level, the
    // plain one and lit.
    EXPECT_EQ(theater.follow(), c.variant.empty() || c.variant == "lit");
    // Of these rows just lit has no trap, so it alone logs the fallback to the origin.
    EXPECT_EQ(log.Contains("theater: gc_a has no placement in the level data, playing at origin"),
              !c.level && c.variant != "kill");
  }
}

// ---- PlaceModel and the model view -------------------------------------------

ModelEntry BoxModel(glm::vec3 lo, glm::vec3 hi) {
  ModelEntry m;
  // An empty mesh that serves by its address: the tests compare draw items with it by pointer.
  m.mesh = std::make_unique<GpuMesh>();
  m.boundsMin = lo;
  m.boundsMax = hi;
  return m;
}

ArchiveEntry ModelEntryOf(std::string_view id, std::string_view asset, std::string_view variant = "") {
  ArchiveEntry e;
  e.id = id;
  e.kind = ArchiveKind::Model;
  e.asset = asset;
  e.variant = variant;
  e.floor = "f010";
  return e;
}

// Starts a model theater and runs it to its 10th still tick.
void RunToModelView(ScriptedParts& parts, ArchiveTheater& theater) {
  ScriptedSession& s = *parts.session;
  s.step = s.controllerStep = 15;
  // Two ticks more than the tenth that should be enough, so a theater stuck in Waiting ends the
  // loop and fails the caller's check.
  for (int i = 0; i < 12 && theater.phase() == TheaterPhase::Waiting; ++i) theater.Tick(1.0f / 60.0f);
}

TEST(TheaterPlacement, PlaceModelStandsTheModelBeforeThePlayerForTheOrbit) {
  const struct {
    const char* name;
    std::string id;
    glm::vec3 lo, hi;
    bool missing;
    float lift;      // of the draw
    float targetUp;  // orbit target above the placement
    float distance;
    float yaw;       // from the heading
  } cases[] = {
      {"a 0.3 m model is lifted 0.85 m", "made", {-0.1f, 0.2f, -0.1f}, {0.1f, 0.5f, 0.1f}, false, 0.85f, 1.0f,
       1.9f * 0.3f + 0.05f, 0.0f},
      {"a 1.8 m model is not", "made", {-0.3f, 0.0f, -0.2f}, {0.3f, 1.8f, 0.2f}, false, 0.0f, 0.9f,
       1.9f * 1.8f + 0.05f, 0.0f},
      {"a 10 m model is seen from 6 m at most", "made", {-5.0f, 0.0f, -5.0f}, {5.0f, 10.0f, 5.0f}, false, 0.0f, 5.0f,
       6.0f, 0.0f},
      {"a tiny model from 0.1 m at least", "made", {0.0f, 0.0f, 0.0f}, {0.01f, 0.01f, 0.01f}, false, 0.85f, 0.86f,
       0.1f, 0.0f},
      {"the radio is seen from its side", "radio", {-0.1f, 0.0f, -0.1f}, {0.1f, 1.0f, 0.1f}, false, 0.0f, 0.5f,
       1.9f + 0.05f, kPi / 2.0f},
      {"a missing model frames a one-metre box", "made", {}, {}, true, 0.0f, 0.5f, 1.95f, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture log;
    // Declared before the parts and the theater, which hold only its address and so must go first.
    ModelEntry model = BoxModel(c.lo, c.hi);
    ScriptedParts parts;
    if (!c.missing) parts.models["/m.fmdl"] = &model;
    TheaterOptions options;
    options.exposure = 1.5f;
    const ArchiveEntry entry = ModelEntryOf(c.id, "/m.fmdl");
    ArchiveTheater theater(parts, entry, options);
    ASSERT_TRUE(theater.Start());
    ScriptedSession& s = *parts.session;
    const float h = 0.5f;
    s.playerPosition = glm::vec3(1.0f, 2.0f, 3.0f);
    s.playerHeading = h;
    RunToModelView(parts, theater);
    ASSERT_EQ(theater.phase(), TheaterPhase::ModelView);
    ASSERT_TRUE(theater.modelView());
    EXPECT_TRUE(theater.ShowsPicture());
    EXPECT_TRUE(parts.Has("replay switches cleared"));
    // One metre ahead of the player along the heading, where 0 looks along +z. For 0.5 rad that is
    // (1.48, 2.00, 3.88).
    const glm::vec3 placed = s.playerPosition + glm::vec3(std::sin(h), 0.0f, std::cos(h));
    EXPECT_EQ(Text(theater.placement()), Text(placed));
    EXPECT_EQ(Text(theater.orbitTarget()), Text(placed + glm::vec3(0.0f, c.targetUp, 0.0f)));
    EXPECT_NEAR(theater.orbitDistance(), c.distance, 1e-5f);
    EXPECT_NEAR(theater.orbitYaw(), h + c.yaw, 1e-5f);
    EXPECT_FLOAT_EQ(theater.orbitPitch(), -0.12f);
    const Camera& camera = theater.modelCamera();
    EXPECT_NEAR(camera.fieldOfView, 40.0f * kPi / 180.0f, 1e-5f);
    // The camera starts exactly where the orbit puts it. That start is kept, as the leash is
    // measured from it.
    EXPECT_EQ(camera.position, theater.modelCameraStart());
    // The camera looks at the target from the orbit distance.
    EXPECT_NEAR(glm::length(theater.orbitTarget() - camera.position), c.distance, 1e-4f);
    const glm::vec3 towards = glm::normalize(theater.orbitTarget() - camera.position);
    EXPECT_NEAR(glm::dot(towards, camera.Forward()), 1.0f, 1e-5f);
    EXPECT_EQ(s.exposure, std::optional<float>(1.5f));
    Camera view;
    theater.ViewCamera(view);
    EXPECT_EQ(view.position, camera.position);
    std::vector<DrawItem> draws;
    s.draws.resize(3);  // the session's draws never show in the model view
    theater.CollectDraws(draws);
    if (c.missing) {
      EXPECT_TRUE(draws.empty());
      // A missing model still reaches the model view, with lights and camera around a one-metre
      // box, but it draws nothing and has no viewed model.
      EXPECT_EQ(theater.viewedModel(), nullptr);
      EXPECT_TRUE(log.Contains("theater: model /m.fmdl not found"));
    } else {
      ASSERT_EQ(draws.size(), 1u);
      EXPECT_EQ(draws[0].mesh, model.mesh.get());
      // The model's bottom centre stands on the placement (lifted when small).
      const glm::vec3 bottom((c.lo.x + c.hi.x) / 2.0f, c.lo.y, (c.lo.z + c.hi.z) / 2.0f);
      // Takes the model's own bottom centre through the draw's matrix. The first row's bottom is
      // at y 0.2, and it must land 0.85 m above the placement, so the matrix has to take off the
      // 0.2 as well as add the lift.
      EXPECT_EQ(Text(glm::vec3(draws[0].world * glm::vec4(bottom, 1.0f))),
                Text(placed + glm::vec3(0.0f, c.lift, 0.0f)));
      EXPECT_TRUE(log.Contains(fmt::format("theater: model /m.fmdl at ({}), {:.2f} m high",
                                           fmt::format("{:.2f} {:.2f} {:.2f}", placed.x, placed.y, placed.z),
                                           c.hi.y - c.lo.y)));
    }
  }
}

// The shown model is the parts' to hold: the theater lets go of it once,
// when it ends, and not while it shows it.
TEST(TheaterPlacement, TheTheaterLetsGoOfItsModelsWhenItEnds) {
  ModelEntry model = BoxModel({-0.1f, 0.0f, -0.1f}, {0.1f, 1.0f, 0.1f});
  ScriptedParts parts;
  parts.models["/m.fmdl"] = &model;
  const ArchiveEntry entry = ModelEntryOf("made", "/m.fmdl");
  {
    ArchiveTheater theater(parts, entry, TheaterOptions{});
    ASSERT_TRUE(theater.Start());
    RunToModelView(parts, theater);
    ASSERT_EQ(theater.viewedModel(), &model);
    // Leaving does not release the model, as a frame may still show it. The release comes with the
    // destructor at the end of this block.
    theater.Leave();
    EXPECT_EQ(parts.modelReleases, 0);
  }
  EXPECT_EQ(parts.modelReleases, 1);
}

TEST(TheaterPlacement, AGimmickIsCentredAndPlaysTheEntrysMotionInALoop) {
  for (const std::string name : {"Ocho", "Bag"}) {
    SCOPED_TRACE(name);
    test::LogCapture log;
    ModelEntry model = BoxModel({-0.5f, 0.2f, -0.5f}, {0.5f, 1.9f, 0.5f});
    ModelEntry other = BoxModel({0, 0, 0}, {1, 1, 1});
    ScriptedParts parts;
    const ArchiveEntry entry = ModelEntryOf("made", name, "Walk");
    ArchiveTheater theater(parts, entry, TheaterOptions{});
    ASSERT_TRUE(theater.Start());
    ScriptedSession& s = *parts.session;
    // The index of the gimmick's record in the session. The theater has to find the same one from
    // the name alone.
    const int index = name == "Ocho" ? 1 : 4;
    GimmickRecord& slot = s.objects.records[static_cast<std::size_t>(index)];
    slot.model = &model;
    slot.hasModel = true;
    // Leftovers from play: a view already counted and mesh 8 hidden on top of the base set.
    // Placing the gimmick must set views to 0 and bring the hidden meshes back to the base set
    // {7}.
    slot.views = 1;
    slot.baseHiddenMeshes = {7};
    slot.hiddenMeshes = {7, 8};
    // Another gimmick that draws but is not the one viewed.
    GimmickRecord& baby = s.objects.records[0];
    baby.model = &other;
    baby.hasModel = baby.enabled = baby.shown = baby.placed = true;
    s.playerHeading = 0.0f;
    RunToModelView(parts, theater);
    ASSERT_EQ(theater.phase(), TheaterPhase::ModelView);
    EXPECT_TRUE(theater.gimmickMode());
    EXPECT_EQ(theater.gimmickIndex(), index);
    EXPECT_EQ(theater.viewedModel(), &model);
    EXPECT_TRUE(slot.enabled && slot.shown && slot.placed && slot.active);
    EXPECT_EQ(slot.views, 0);
    EXPECT_EQ(slot.hiddenMeshes, std::set<std::uint64_t>{7});
    EXPECT_EQ(slot.motionKey, "Walk");
    // The motion must not fall back to idle at its end, since the theater repeats it.
    EXPECT_FALSE(slot.returnToIdle);
    const glm::vec3 placed(0.0f, 0.0f, 1.0f);
    if (name == "Ocho") {
      // The ghost keeps her own origin, and her root follows the slot.
      EXPECT_EQ(theater.centring(), glm::mat4(1.0f));
      EXPECT_EQ(Text(glm::vec3(slot.world[3])), Text(placed));
      ASSERT_TRUE(s.ghostRoot.has_value());
      EXPECT_EQ(*s.ghostRoot, slot.world);
      // Her origin at the placement: the target is her bottom (0.2 m) plus half her height.
      EXPECT_EQ(Text(theater.orbitTarget()), Text(placed + glm::vec3(0.0f, 0.2f + 1.7f / 2.0f, 0.0f)));
    } else {
      // The bag is centred, so its bottom at y 0.2 lands on the placement, and the target is just
      // half its height of 1.7 m above that. For the ghost the 0.2 is added, which gives 1.05 and
      // not 0.85.
      EXPECT_EQ(Text(glm::vec3(slot.world * glm::vec4(0.0f, 0.2f, 0.0f, 1.0f))), Text(placed));
      EXPECT_FALSE(s.ghostRoot.has_value());
      EXPECT_EQ(Text(theater.orbitTarget()), Text(placed + glm::vec3(0.0f, 1.7f / 2.0f, 0.0f)));
    }
    EXPECT_TRUE(log.Contains(fmt::format("theater: gimmick {} in motion Walk at (0.00 0.00 1.00)", name)));
    // Only the viewed gimmick's draws.
    std::vector<DrawItem> draws;
    theater.CollectDraws(draws);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].mesh, model.mesh.get());

    // The motion starts again once its clock passes its length, and the
    // slot is put back at the placement every tick.
    s.lengthOf = "Walk";
    s.motionLength = 2.0f;
    // Short of the length of 2.0, so the tick must leave the clock as it is. The theater does not
    // advance it either, it only resets it.
    slot.motionTime = 1.5f;
    // A wrong matrix, which the next tick must overwrite with the placement and the centring.
    slot.world = glm::mat4(3.0f);
    theater.Tick(1.0f / 60.0f);
    EXPECT_EQ(slot.motionTime, 1.5f);
    EXPECT_EQ(Text(glm::vec3(slot.world[3])), Text(glm::vec3(theater.centring()[3]) + placed));
    // Reaching the length is enough: at exactly 2.0 the motion starts again from 0 under the same
    // key.
    slot.motionTime = 2.0f;
    theater.Tick(1.0f / 60.0f);
    EXPECT_EQ(slot.motionTime, 0.0f);
    EXPECT_EQ(slot.motionKey, "Walk");
  }
}

// A small gimmick is lifted with its centring.
TEST(TheaterPlacement, ASmallGimmickIsLiftedWithItsCentring) {
  ModelEntry model = BoxModel({-0.2f, 0.0f, -0.2f}, {0.2f, 0.4f, 0.2f});
  ScriptedParts parts;
  const ArchiveEntry entry = ModelEntryOf("made", "Baby", "Cry");
  ArchiveTheater theater(parts, entry, TheaterOptions{});
  ASSERT_TRUE(theater.Start());
  ScriptedSession& s = *parts.session;
  s.objects.records[0].model = &model;
  RunToModelView(parts, theater);
  ASSERT_EQ(theater.phase(), TheaterPhase::ModelView);
  // The model's bottom is at 0 and its middle at x and z 0, so the lift of 0.85 m is all that is
  // left in the centring. The target is half the height of 0.4 m higher, at 1.05.
  EXPECT_EQ(Text(glm::vec3(theater.centring()[3])), Text(glm::vec3(0.0f, 0.85f, 0.0f)));
  EXPECT_EQ(Text(glm::vec3(s.objects.records[0].world[3])), Text(glm::vec3(0.0f, 0.85f, 1.0f)));
  EXPECT_EQ(Text(theater.orbitTarget()), Text(glm::vec3(0.0f, 1.05f, 1.0f)));
}

// ---- The museum lights -------------------------------------------------------

TEST(TheaterPlacement, TheModelViewIsLitByThreeMuseumLights) {
  ModelEntry model = BoxModel({-0.5f, 0.0f, -0.5f}, {0.5f, 1.0f, 0.5f});  // J 1: size 0.5, R 2
  ScriptedParts parts;
  parts.models["/m.fmdl"] = &model;
  TheaterOptions options;
  options.exposure = -2.0f;
  const ArchiveEntry entry = ModelEntryOf("made", "/m.fmdl");
  ArchiveTheater theater(parts, entry, options);
  ASSERT_TRUE(theater.Start());
  SceneLighting lighting;
  // More lights than the museum has, so the later count of three shows that they are replaced and
  // not added to.
  lighting.lights.resize(5);  // the stage's lights
  theater.ApplyModelLighting(lighting);
  EXPECT_EQ(lighting.lights.size(), 5u);  // not yet in the model view
  RunToModelView(parts, theater);
  ASSERT_EQ(theater.phase(), TheaterPhase::ModelView);
  EXPECT_FLOAT_EQ(theater.lightSize(), 0.5f);
  theater.ApplyModelLighting(lighting);
  ASSERT_EQ(lighting.lights.size(), 3u);
  // The lights' distance from the target is four times the light size: 4 * 0.5 = 2. Positions,
  // ranges and intensities all scale from it.
  const float r = 2.0f;
  Camera camera;
  theater.ViewCamera(camera);
  // The directions are built from the camera's axes, so the light comes from the same side of the
  // picture wherever the camera stands.
  const glm::vec3 f = camera.Forward(), u = camera.Up(), right = glm::normalize(glm::cross(f, u));
  const glm::vec3 target = theater.lightTarget();
  const struct {
    glm::vec3 direction;
    // The factor r squared offsets an inverse-square falloff over the distance r, so large and
    // small models look equally bright. The first light has 0.65 * 4 = 2.6.
    float intensity;
  } want[] = {{-f - 0.65f * right + 0.8f * u, 0.65f * r * r},
              {-f + 0.9f * right + 0.15f * u, 0.3f * r * r},
              {f + 0.8f * u, 0.25f * r * r}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const SceneLight& light = lighting.lights[i];
    EXPECT_EQ(light.name, "Museum");
    // One fixed base plus the index, so the three lights keep distinct tags from frame to frame.
    EXPECT_EQ(light.tag, 0x4D555345554D0000ull + i);
    EXPECT_EQ(Text(light.position), Text(target + r * glm::normalize(want[i].direction)));
    EXPECT_EQ(light.colour, glm::vec3(want[i].intensity));
    EXPECT_FLOAT_EQ(light.sourceSize, 0.15f * r);
    EXPECT_FLOAT_EQ(light.innerRange, 0.1f * r);
    EXPECT_FLOAT_EQ(light.outerRange, 4.0f * r);
    EXPECT_EQ(light.spot, 0);
  }
  EXPECT_EQ(lighting.fixedExposure, 1);
  EXPECT_EQ(lighting.fixedEv, -2.0f);
  EXPECT_EQ(lighting.depthOfField, 0);
  EXPECT_EQ(lighting.motionBlur, 0);
}

// A model of no size is lit as one of 0.05 m.
TEST(TheaterPlacement, TheMuseumLightsOfATinyModelKeepTheirLeastReach) {
  ModelEntry model = BoxModel({0, 0, 0}, {0.01f, 0.01f, 0.01f});  // J 0.02: size 0.01
  ScriptedParts parts;
  parts.models["/m.fmdl"] = &model;
  const ArchiveEntry entry = ModelEntryOf("made", "/m.fmdl");
  ArchiveTheater theater(parts, entry, TheaterOptions{});
  ASSERT_TRUE(theater.Start());
  RunToModelView(parts, theater);
  SceneLighting lighting;
  theater.ApplyModelLighting(lighting);
  ASSERT_EQ(lighting.lights.size(), 3u);
  // The size of 0.01 is raised to 0.05, which puts the lights at 4 * 0.05 = 0.2 m and their outer
  // range at 0.8 m. Unraised, the distance would be 0.04 m.
  EXPECT_FLOAT_EQ(lighting.lights[0].outerRange, 4.0f * 0.2f);
  EXPECT_NEAR(glm::length(lighting.lights[2].position - theater.lightTarget()), 0.2f, 1e-5f);
}

// ---- The free camera -----------------------------------------------------------

ArchiveEntry FreeEntry(std::array<float, 3> offset) {
  ArchiveEntry e = DemoEntry("gc_free", "f030");
  e.freeCamera = true;
  e.cameraOffset = offset;
  return e;
}

// Places the free-camera entry's cutscene and runs one tick of it.
void RunFreeCamera(ScriptedParts& parts, ArchiveTheater& theater) {
  // The cutscene has to be placed first: the free camera starts on a tick of the playing phase,
  // when the session runs and its models can be asked for. Frame 321 comes back in the log line.
  RunToPlacement(parts, theater);
  parts.session->running = true;
  parts.session->frame = 321.0;
  theater.Tick(1.0f / 60.0f);
}

TEST(TheaterPlacement, TheFreeCameraLooksAtTheGhost) {
  // The ghost stands at (1, 0, 2), turned by 0.3 rad, so a camera that ignored her turn in the
  // default offset would end up elsewhere.
  const glm::mat4 turned =
      glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 0.0f, 2.0f)) * glm::rotate(glm::mat4(1.0f), 0.3f, glm::vec3(0, 1, 0));
  const glm::vec3 waist(1.0f, 1.1f, 2.0f);
  const glm::vec3 z(std::sin(0.3f), 0.0f, std::cos(0.3f));
  // Her facing direction turned by a further 0.6 rad about y, which makes 0.9 in all: 2.6 * (sin
  // 0.9, 0, cos 0.9) is about (2.04, 0, 1.62). With 0.25 m of height the camera stands near (3.04,
  // 1.35, 3.62).
  const glm::vec3 defaultOffset = 2.6f * glm::vec3(z.x * std::cos(0.6f) + z.z * std::sin(0.6f), 0.0f,
                                                   -z.x * std::sin(0.6f) + z.z * std::cos(0.6f)) +
                                  glm::vec3(0.0f, 0.25f, 0.0f);
  const struct {
    const char* name;
    // An offset other than zero is added along the world's axes and does not turn with the ghost.
    std::array<float, 3> offset;
    std::vector<TheaterDemoModel> models;
    std::optional<glm::vec3> camera;  // none: no free camera
    glm::vec3 target;
  } cases[] = {
      {"nerith_catch's offset from her waist", {2.2f, 0.3f, -1.2f},
       {{"sna0_body", true, glm::mat4(1.0f), std::nullopt}, {"och0_body", true, turned, waist}},
       waist + glm::vec3(2.2f, 0.3f, -1.2f), waist},
      {"a zero offset: 2.6 m before her, turned 0.6 rad, 0.25 m up", {0.0f, 0.0f, 0.0f},
       {{"och0_body", true, turned, waist}}, waist + defaultOffset, waist},
      {"without the waist bone: her position raised by 1 m", {2.2f, 0.3f, -1.2f},
       {{"och0_body", true, turned, std::nullopt}}, glm::vec3(1.0f, 1.0f, 2.0f) + glm::vec3(2.2f, 0.3f, -1.2f),
       glm::vec3(1.0f, 1.0f, 2.0f)},
      {"a hidden ghost starts no free camera", {2.2f, 0.3f, -1.2f}, {{"och0_body", false, turned, waist}},
       std::nullopt, {}},
      {"no ghost model starts none", {2.2f, 0.3f, -1.2f}, {{"sna0_body", true, turned, waist}}, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture log;
    ScriptedParts parts;
    const ArchiveEntry entry = FreeEntry(c.offset);
    ArchiveTheater theater(parts, entry, TheaterOptions{});
    ASSERT_TRUE(theater.Start());
    ScriptedSession& s = *parts.session;
    s.demoModels = c.models;
    // Odd lens values on the session's camera, to show that the free camera takes them over and
    // not defaults of its own.
    s.current.fieldOfView = 0.9f;
    s.current.farPlane = 77.0f;
    RunFreeCamera(parts, theater);
    ASSERT_EQ(theater.phase(), TheaterPhase::Playing);
    if (!c.camera) {
      EXPECT_FALSE(theater.freeCameraOn());
      // Without a free camera the input must stay with the session, or the player could steer
      // nothing.
      EXPECT_FALSE(s.freeInput);
      continue;
    }
    ASSERT_TRUE(theater.freeCameraOn());
    const Camera& camera = theater.freeCamera();
    EXPECT_EQ(Text(camera.position), Text(*c.camera));
    EXPECT_EQ(camera.position, theater.freeCameraStart());
    EXPECT_NEAR(glm::dot(camera.Forward(), glm::normalize(c.target - camera.position)), 1.0f, 1e-5f);
    EXPECT_EQ(camera.roll, 0.0f);
    EXPECT_EQ(camera.fieldOfView, 0.9f);  // the session camera's lens
    EXPECT_EQ(camera.farPlane, 77.0f);
    EXPECT_TRUE(s.freeInput);
    EXPECT_TRUE(s.fixedOn);
    EXPECT_EQ(s.fixedCamera.position, camera.position);
    EXPECT_TRUE(log.Contains(fmt::format("theater: made free camera at ({}) looking at Nerith ({}), demo frame 321",
                                         Text(*c.camera), Text(c.target))));
    Camera view;
    theater.ViewCamera(view);
    EXPECT_EQ(view.position, camera.position);
    // The frame loses its depth of field and motion blur under it.
    SceneLighting lighting;
    lighting.lights.resize(2);
    theater.ApplyModelLighting(lighting);
    EXPECT_EQ(lighting.lights.size(), 2u);
    EXPECT_EQ(lighting.depthOfField, 0);
    EXPECT_EQ(lighting.motionBlur, 0);
    // Later ticks put it back as the fixed camera; the end tells how far it went.
    s.fixedOn = false;
    theater.Tick(1.0f / 60.0f);
    EXPECT_TRUE(s.fixedOn);
    theater.Leave();
    EXPECT_TRUE(log.Contains("theater: made free camera moved 0.00 m from where it started"));
  }
}

// ---- The follow camera ---------------------------------------------------------

TEST(TheaterPlacement, TheFollowCameraTurnsTheEyeAtTheCutscenesModels) {
  ScriptedParts parts;
  const ArchiveEntry entry = DemoEntry("gc_a");
  ArchiveTheater theater(parts, entry, TheaterOptions{});
  ASSERT_TRUE(theater.Start());
  ScriptedSession& s = *parts.session;
  s.eye.position = glm::vec3(0.0f, 1.6f, 0.0f);
  s.eye.fieldOfView = 0.8f;
  RunToPlacement(parts, theater);
  ASSERT_EQ(theater.phase(), TheaterPhase::Playing);
  // Set after the placement, so that the first follow tick below is also the first one the theater
  // sees running.
  s.running = true;

  // No model seen yet: the cutscene's placement.
  s.demoPlacement = glm::vec3(0.0f, 1.6f, -4.0f);
  theater.Tick(0.1f);
  EXPECT_EQ(Text(theater.followTarget()), Text(glm::vec3(0.0f, 1.6f, -4.0f)));
  EXPECT_TRUE(s.fixedOn);
  EXPECT_NEAR(s.fixedCamera.yaw, 0.0f, 1e-6f);  // looking along -z
  EXPECT_EQ(s.fixedCamera.fieldOfView, 0.8f);

  // The first models seen: their average (hidden ones do not count).
  s.demoModels = {{"a", true, glm::translate(glm::mat4(1.0f), glm::vec3(2.0f, 1.6f, 0.0f)), std::nullopt},
                  {"b", true, glm::translate(glm::mat4(1.0f), glm::vec3(4.0f, 1.6f, 0.0f)), std::nullopt},
                  {"c", false, glm::translate(glm::mat4(1.0f), glm::vec3(40.0f, 0.0f, 0.0f)), std::nullopt}};
  // The first sight of models jumps straight to their average, (2 + 4) / 2 = 3, with no easing
  // from the placement at z -4. Counting the hidden model at 40 would give about 15.3.
  theater.Tick(0.1f);
  EXPECT_EQ(Text(theater.followTarget()), Text(glm::vec3(3.0f, 1.6f, 0.0f)));
  EXPECT_NEAR(s.fixedCamera.yaw, -kPi / 2.0f, 1e-5f);  // looking along +x
  EXPECT_NEAR(s.fixedCamera.pitch, 0.0f, 1e-5f);

  // Then approached by min(3 dt, 1) per axis.
  s.demoModels = {{"a", true, glm::translate(glm::mat4(1.0f), glm::vec3(3.0f, 2.6f, 10.0f)), std::nullopt}};
  // The factor is 3 * 0.1 = 0.3: y goes from 1.6 to 1.9 and z from 0 to 3.
  theater.Tick(0.1f);
  EXPECT_EQ(Text(theater.followTarget()), Text(glm::vec3(3.0f, 1.9f, 3.0f)));
  // 3 * 0.5 = 1.5 is capped at 1, so a long tick lands on the target. Uncapped, z would overshoot
  // from 3 to 13.5.
  theater.Tick(0.5f);  // factor 1
  EXPECT_EQ(Text(theater.followTarget()), Text(glm::vec3(3.0f, 2.6f, 10.0f)));

  // A target on the eye leaves the eye's own direction.
  s.eye.position = glm::vec3(3.0f, 2.6f, 10.05f);
  s.eye.yaw = 0.7f;
  theater.Tick(0.1f);
  EXPECT_EQ(s.fixedCamera.yaw, 0.7f);

  // While the cutscene drives the camera, the fixed camera is off.
  s.demoCamera = true;
  theater.Tick(0.1f);
  EXPECT_FALSE(s.fixedOn);
}

// ---- The cameras' flight -------------------------------------------------------

TEST(TheaterPlacement, TheFlyingCamerasStayOnTheirLeash) {
  FreeCameraInput forward;
  forward.moveForward = 1.0f;
  forward.fast = true;  // 6 m/s
  {
    ScriptedParts parts;
    const ArchiveEntry entry = FreeEntry({2.2f, 0.3f, -1.2f});
    ArchiveTheater theater(parts, entry, TheaterOptions{});
    ASSERT_TRUE(theater.Start());
    parts.session->demoModels = {{"och0_body", true, glm::mat4(1.0f), glm::vec3(0.0f, 1.0f, 0.0f)}};
    RunFreeCamera(parts, theater);
    ASSERT_TRUE(theater.freeCameraOn());
    const glm::vec3 start = theater.freeCameraStart();
    theater.MoveCamera(1.0f, forward);
    EXPECT_NEAR(glm::length(theater.freeCamera().position - start), 6.0f, 1e-4f);
    // Six seconds at 6 m/s would make 36 m, but the free camera is held 20 m from its start.
    for (int i = 0; i < 5; ++i) theater.MoveCamera(1.0f, forward);
    EXPECT_NEAR(glm::length(theater.freeCamera().position - start), 20.0f, 1e-4f);
    // A move must reach the session at once, without waiting for the next tick.
    EXPECT_EQ(parts.session->fixedCamera.position, theater.freeCamera().position);
  }
  {
    ModelEntry model = BoxModel({-0.5f, 0.0f, -0.5f}, {0.5f, 1.0f, 0.5f});
    ScriptedParts parts;
    parts.models["/m.fmdl"] = &model;
    TheaterOptions options;
    options.invertVertical = true;
    const ArchiveEntry entry = ModelEntryOf("made", "/m.fmdl");
    ArchiveTheater theater(parts, entry, options);
    ASSERT_TRUE(theater.Start());
    // Nothing flies before the model view.
    const Camera before = theater.modelCamera();
    theater.MoveCamera(1.0f, forward);
    EXPECT_EQ(theater.modelCamera().position, before.position);
    RunToModelView(parts, theater);
    const glm::vec3 start = theater.modelCameraStart();
    // Five seconds would make 30 m, but the model camera's leash is 15 m.
    for (int i = 0; i < 5; ++i) theater.MoveCamera(1.0f, forward);
    EXPECT_NEAR(glm::length(theater.modelCamera().position - start), 15.0f, 1e-4f);
    // The look inversion is the options'.
    FreeCameraInput up;
    up.stickY = 0.1f;
    const float pitch = theater.modelCamera().pitch;
    // The leash holds the position only: a camera at its end can still turn. With the inversion
    // on, a stick at 0.1 for one second raises the pitch by 0.25 rad.
    theater.MoveCamera(1.0f, up);
    EXPECT_NEAR(theater.modelCamera().pitch, pitch + 0.25f, 1e-5f);
  }
}

// Outside the model view and the free camera the frame sees the session.
TEST(TheaterPlacement, TheFrameTakesTheSessionsCameraAndDrawsOtherwise) {
  ScriptedParts parts;
  const ArchiveEntry entry = DemoEntry("gc_a");
  ArchiveTheater theater(parts, entry, TheaterOptions{});
  Camera view;
  view.position = glm::vec3(9.0f);
  theater.ViewCamera(view);  // no session yet: left alone
  EXPECT_EQ(view.position, glm::vec3(9.0f));
  ASSERT_TRUE(theater.Start());
  ScriptedSession& s = *parts.session;
  s.current.position = glm::vec3(1.0f, 2.0f, 3.0f);
  s.draws.resize(4);
  theater.ViewCamera(view);
  EXPECT_EQ(view.position, s.current.position);
  // Holds one item beforehand, so the five afterwards show that the session's four draws are
  // appended and the list is not cleared.
  std::vector<DrawItem> draws(1);
  theater.CollectDraws(draws);
  EXPECT_EQ(draws.size(), 5u);
  SceneLighting lighting;
  lighting.lights.resize(2);
  theater.ApplyModelLighting(lighting);
  EXPECT_EQ(lighting.lights.size(), 2u);
  // Still the values that SceneLighting starts with, since the theater touches the lighting only
  // in the model view and under the free camera.
  EXPECT_EQ(lighting.depthOfField, 1);
  EXPECT_EQ(lighting.motionBlur, 1);
}

}  // namespace
}  // namespace hv::game
