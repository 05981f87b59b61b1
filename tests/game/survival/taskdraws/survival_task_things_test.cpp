// The task things on the test street's night: the studio's set-up for each
// kind (and the street house's door), each kind's draws with the game's
// models and with the built-in meshes, the house doorway's darkness, and the
// lights of the things, the doorway and the studio. The models here are
// stand-in entries with meshes of their own, so that each draw names the
// model it placed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "game/session/street_house.h"
#include "game/stages/player_controller.h"
#include "game/survival/survival_night.h"
#include "game/survival/taskdraws/survival_task_things.h"
#include "render/models/model_cache.h"
#include "render/scene/camera.h"
#include "render/scene/scene_lighting.h"
#include "support/common/log_capture.h"
#include "support/survival/night_street.h"

namespace hv::game {
namespace {

constexpr float kPi = 3.14159265358979f;
// Shifting by 32 leaves the low half zero for a light's own index, which the tests OR in: kTask |
// 0x20 is the light with index 0x20. The ull suffix matters, since the shift needs a 64-bit
// operand.
constexpr std::uint64_t kTask = 0x5441534Bull << 32;  // the lights' tags
// The low 28 bits are zero and hold the draw's index. Draws() checks the upper 36 bits against
// this value and ByIndex() keys on the lower 28, so 0x53555256A0000013 is index 0x13.
constexpr std::uint64_t kTaskDraws = 0x53555256A0000000ull;  // the draws': the night's task group

// In the products below the rightmost factor acts first, so Shift(a) * Turn(b, kX) turns a mesh
// about its own origin and then moves it. Swapping the two would swing the offset round as well.
glm::mat4 Shift(const glm::vec3& v) { return glm::translate(glm::mat4(1.0f), v); }
glm::mat4 Turn(float angle, const glm::vec3& axis) { return glm::rotate(glm::mat4(1.0f), angle, axis); }
const glm::vec3 kX{1.0f, 0.0f, 0.0f}, kY{0.0f, 1.0f, 0.0f}, kZ{0.0f, 0.0f, 1.0f};

// Compares element by element, since the products here are built in another order than the code
// under test may use and can differ in the last bits. glm indexes the column first, so a mismatch
// at [3][r] is in the translation.
void ExpectMatrix(const glm::mat4& got, const glm::mat4& want, const std::string& what) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(got[c][r], want[c][r], 1e-4f) << what << " [" << c << "][" << r << "]";
}

// Holds a fresh street and night for each test, with the player away from the things and the
// models chosen by hand. A test picks a model set with NoModels() or WithModels(), puts a task
// down with Place(), changes its fields and the night's clock, and then reads the result through
// Draws() or Lights().
class TaskThingsTest : public ::testing::Test {
 protected:
  TaskThingsTest() {
    night.Start(0, 1, NightStart::FirstWave);
    // At zero the house doorway adds neither its darkness nor its light, so the counts of draws in
    // the other tests are those of the task alone.
    night.lateNight = 0.0f;
    // A fixed time makes the blinking and flickering values repeatable. At 10.2 the running fuse's
    // lamp is in the lit part of its blink.
    night.clock = 10.2f;
    House(false);
    game.player->Warp({0.0f, 0.0f, 100.0f}, 0.0f);
    // The built-in meshes of the prop set.
    ArmoryModels& a = night.armory;
    // The meshes stay empty because the tests compare addresses and never look at geometry. Every
    // slot gets an object of its own, so a draw that picked the wrong built-in mesh has a
    // different pointer.
    for (std::unique_ptr<GpuMesh>* mesh : {&a.fuse_box_mesh, &a.fuse_lever_mesh, &a.fuse_lamp_out_mesh,
                                           &a.fuse_lamp_on_mesh, &a.radio_mesh, &a.photo_piece_mesh, &a.door_frame_mesh,
                                           &a.door_leaf_mesh, &a.door_dark_mesh, &a.lantern_mesh[0], &a.lantern_mesh[1]})
      *mesh = std::make_unique<GpuMesh>();
    a.props_built = 1;
    // Differs from the lantern's 41 and the door's 12 set in WithModels(), so an override in a
    // draw tells which material it came from.
    a.red_lamp_material = 77;
  }
  void House(bool stands) { game.streetHouse->built = stands; }
  // None of the game's models (and no studio).
  void NoModels() {
    // Also switches the studio off, but leaves the current task, the clock and the hold's progress
    // as they are. A test can therefore place a task once and draw it again with other models.
    SurvivalTaskThings& t = things;
    t.meterBoxModel = t.radioModel = t.cartonModel = t.lanternModel = t.lampModel = t.doorModel = nullptr;
    t.labelModels.fill(nullptr);
    t.lanternGlassSubset = SurvivalTaskThings::kNoSubset;
    t.lanternGlowMaterial = t.doorWoodMaterial = -1;
    t.studioOn = false;
    // The tasks keep pointers of their own to these three models. They have to be cleared and set
    // together with those of the things, or the two would disagree about which model is there.
    night.tasks.radioModel = night.tasks.cartonModel = night.tasks.lanternModel = nullptr;
  }
  // The game's models, each a stand-in entry of its own.
  void WithModels() {
    // Every call makes new entries, so pointers read from the things must be taken after the call.
    // Older entries stay alive in the fixture's list until the test ends.
    SurvivalTaskThings& t = things;
    t.meterBoxModel = Entry("meter box");
    t.radioModel = night.tasks.radioModel = Entry("radio");
    t.cartonModel = night.tasks.cartonModel = Entry("carton");
    // The names count from 1 and the array from 0: labelModels[1] is "label 2".
    for (std::size_t n = 0; n < t.labelModels.size(); ++n) t.labelModels[n] = Entry(fmt::format("label {}", n + 1));
    t.lanternModel = night.tasks.lanternModel = Entry("lantern");
    t.lampModel = Entry("lamp");
    // 70 = 64 + 6, so the glass is bit 6 of word 1. An index below 64 would not show whether the
    // word is chosen rightly.
    t.lanternGlassSubset = 70;  // in the second word of the mask
    t.lanternGlowMaterial = 41;
    t.doorModel = Entry("door");
    t.doorWoodMaterial = 12;
  }
  // The fixture owns the entry and the caller gets a plain pointer. The list holds unique_ptrs, so
  // the entry itself stays where it is when the list grows. The mesh's name is what lets a test
  // tell one label from another.
  const ModelEntry* Entry(const std::string& name) {
    auto entry = std::make_unique<ModelEntry>();
    entry->mesh = std::make_unique<GpuMesh>();
    entry->mesh->name = name;
    entries.push_back(std::move(entry));
    return entries.back().get();
  }
  // The entry must not be null, which is why callers ask for it only in the cases that have
  // models.
  const GpuMesh* Mesh(const ModelEntry* entry) const { return entry->mesh.get(); }
  // Starts from a default task, so nothing such as done, taken or doorOpening carries over from an
  // earlier case. The returned reference is to the night's one current task: it serves for setting
  // further fields, and the next Place() overwrites what it refers to. The hold's progress lives
  // outside the task and is not reset.
  SurvivalTask& Place(TaskKind kind, std::vector<glm::vec3> points, glm::vec3 facing = {0.0f, 0.0f, 1.0f}) {
    SurvivalTask& t = night.tasks.task;
    t = SurvivalTask{};
    t.kind = kind;
    t.things = std::move(points);
    // Sized from t.things, because points has been moved from by now. The flags have to match the
    // things one for one, as the tests index both with the same number.
    t.taken.assign(t.things.size(), false);
    t.facing = facing;
    return t;
  }
  // This frame's draws, kept until the next call.
  const std::vector<DrawItem>& Draws() {
    // The list is reused, so the returned reference and the pointers ByIndex() makes from it end
    // with the next call. Tests that need the draws longer copy the vector.
    drawn.clear();
    night.taskThings.AddDraws(drawn);
    // The mask drops the 28 index bits and leaves the group. A draw whose index ran past
    // 0x0fffffff would spill into the group and be caught here.
    for (const DrawItem& d : drawn) EXPECT_EQ(d.tag & 0xfffffffff0000000ull, kTaskDraws) << std::hex << d.tag;
    return drawn;
  }
  // The draws by their tag's index, in order.
  static std::map<std::uint32_t, std::vector<const DrawItem*>> ByIndex(const std::vector<DrawItem>& draws) {
    // The pointers refer to the items of the vector passed in, which must outlive the map. Calling
    // count(i) on the result says whether index i was drawn at all; at(i)[0] is the first draw
    // under it.
    std::map<std::uint32_t, std::vector<const DrawItem*>> out;
    for (const DrawItem& d : draws) out[static_cast<std::uint32_t>(d.tag & 0x0fffffffu)].push_back(&d);
    return out;
  }
  // Collects into an empty SceneLighting on each call, so the lights of one case cannot mix with
  // those of another. The order is the order in which they were added, and some tests rely on it.
  std::vector<SceneLight> Lights() {
    SceneLighting lighting;
    night.taskThings.AddLights(lighting);
    return lighting.lights;
  }
  // The frame of a thing facing +x at p: x = up × facing = -z.
  static glm::mat4 FacingX(const glm::vec3& p) {
    // The columns are where the thing's own x, y and z axes go: to -z, +y and +x. A local offset
    // of (0.03, 0.01, 0.178) thus lands at p + (0.178, 0.01, -0.03).
    return glm::mat4(glm::vec4(0, 0, -1, 0), glm::vec4(0, 1, 0, 0), glm::vec4(1, 0, 0, 0), glm::vec4(p, 1));
  }

  // Must be declared before the references below, since members are initialised in order of
  // declaration and those are bound to parts of the street.
  test::NightStreet street;
  SurvivalNight& night = street.Night();
  Game& game = street.game;
  SurvivalTaskThings& things = night.taskThings;
  std::vector<std::unique_ptr<ModelEntry>> entries;
  std::vector<DrawItem> drawn;
};

// ---- the helpers

TEST_F(TaskThingsTest, AThingsFrameStandsOnItsPointAlongItsFacing) {
  const glm::vec3 p(1.0f, 2.0f, 3.0f);
  ExpectMatrix(SurvivalTaskThings::ThingFrame(p, kX), FacingX(p), "facing +x");
  // With +z as the facing, up × facing is +x, so the frame has no turn and is a plain shift.
  ExpectMatrix(SurvivalTaskThings::ThingFrame(p, kZ), Shift(p), "facing +z");
  // Straight up: no side from up × facing, +x instead (no NaN).
  const glm::mat4 up = SurvivalTaskThings::ThingFrame(p, kY);
  EXPECT_EQ(glm::vec3(up[0]), kX);
  // Input outside 0 to 1 is held to the ends. The value at 0.25 tells the curve from a straight
  // line: x²(3 - 2x) gives 0.0625 × 2.5 = 0.15625. These numbers are exact in binary, so plain
  // equality works.
  EXPECT_EQ(SurvivalTaskThings::SmoothStep(-1.0f), 0.0f);
  EXPECT_EQ(SurvivalTaskThings::SmoothStep(0.5f), 0.5f);
  EXPECT_EQ(SurvivalTaskThings::SmoothStep(0.25f), 0.15625f);
  EXPECT_EQ(SurvivalTaskThings::SmoothStep(3.0f), 1.0f);
  std::vector<DrawItem> out;
  // The cast picks the overload: a bare nullptr would fit both the mesh and the model version.
  EXPECT_EQ(SurvivalTaskThings::AddThingDraw(out, static_cast<const GpuMesh*>(nullptr), glm::mat4(1.0f), 0), nullptr);
  EXPECT_EQ(SurvivalTaskThings::AddThingDraw(out, static_cast<const ModelEntry*>(nullptr), glm::mat4(1.0f), 0), nullptr);
  ModelEntry empty;  // a model without geometry
  EXPECT_EQ(SurvivalTaskThings::AddThingDraw(out, &empty, glm::mat4(1.0f), 0), nullptr);
  EXPECT_TRUE(out.empty());
  GpuMesh mesh;
  const DrawItem* d = SurvivalTaskThings::AddThingDraw(out, &mesh, Shift(p), 0x13);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->tag, 0x53555256A0000013ull);
  // A new draw starts neutral: white tint, no material override (-1) and no submesh hidden. The
  // tests further down that find other values here are seeing what the kind's own code has set.
  EXPECT_EQ(d->tint, glm::vec4(1.0f));
  EXPECT_EQ(d->materialOverride, -1);
  EXPECT_EQ(d->hideMask, 0);
  EXPECT_EQ(d->flags, 0u);
  EXPECT_EQ(d->hiddenSubmeshes, (std::array<std::uint64_t, 4>{}));
}

// ---- the studio

TEST_F(TaskThingsTest, TheStudioPutsEachKindsThingBeforeTheCamera) {
  struct Case {
    std::int32_t asked;
    TaskKind kind;
    float distance, drop;
  };
  // Numbers below 1 give no task and numbers above 5 give the last kind, so -2 acts as 0 and 9 as
  // 5.
  const Case cases[] = {
      {0, TaskKind::None, 0.0f, 0.0f},        {-2, TaskKind::None, 0.0f, 0.0f},
      {1, TaskKind::Fuse, 1.3f, 0.0f},        {2, TaskKind::Radio, 0.62f, 0.17f},
      {3, TaskKind::Fragments, 1.0f, 0.0f},   {4, TaskKind::Lamps, 1.15f, 0.36f},
      {5, TaskKind::Door, 3.6f, 1.05f},       {9, TaskKind::Door, 3.6f, 1.05f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    // Looking down a little, turned away from the street's axis.
    game.player->Warp({1.0f, 0.0f, 60.0f}, 0.7f);
    // The pitch must not be zero beforehand, or the later check that the view was levelled would
    // hold without any levelling.
    game.player->SetView(game.player->viewYaw, -0.4f);
    // Gives the night an enemy to clear away; without one the check for an empty list would prove
    // nothing.
    night.SpawnWaveEnemy(0);
    hv::test::LogCapture log;
    // Goes through the night's text command, so the restart of the night is tested along with the
    // staging. The log capture is opened just before, and hence the "started" line belongs to this
    // command.
    night.Act(fmt::format("studio={}", c.asked));
    const SurvivalTask& task = night.tasks.task;
    EXPECT_TRUE(night.quiet);
    EXPECT_TRUE(night.enemies.empty());
    EXPECT_TRUE(things.studioOn);
    EXPECT_TRUE(log.Contains("survival: started")) << log.Text();
    EXPECT_EQ(task.kind, c.kind);
    // With no task the studio is still on, but nothing is placed and no studio line is logged, so
    // the checks of position and light below do not apply.
    if (c.kind == TaskKind::None) {
      EXPECT_TRUE(task.things.empty());
      EXPECT_EQ(log.LinesStartingWith("survival: studio").size(), 0u) << log.Text();
      continue;
    }
    // The view levelled, the thing ahead of the eye on its horizontal
    // forward, facing back at it.
    EXPECT_EQ(game.player->viewPitch, 0.0f);
    Camera camera;
    game.ViewCamera(camera, true);
    // Flattening the forward vector keeps the distance horizontal and lets the drop be taken
    // straight down. The radio, for one, stands 0.62 m ahead of the eye and 0.17 m below it.
    const glm::vec3 f = glm::normalize(glm::vec3(camera.Forward().x, 0.0f, camera.Forward().z));
    ASSERT_EQ(task.things.size(), 1u);
    EXPECT_EQ(task.taken, std::vector<bool>{false});
    const glm::vec3 want = camera.position + c.distance * f - glm::vec3(0.0f, c.drop, 0.0f);
    EXPECT_NEAR(glm::distance(task.things[0], want), 0.0f, 1e-4f);
    EXPECT_NEAR(glm::distance(task.facing, -f), 0.0f, 1e-5f);
    // The staged radio hangs near eye height, and onPerch is what keeps the carton and its 0.48 m
    // lift out of the draw.
    EXPECT_EQ(task.onPerch, c.kind == TaskKind::Radio);
    EXPECT_FALSE(task.houseDoor);
    // The camera's right: for f = (0, 0, -1) this gives (1, 0, 0). The studio's light is thus 22
    // cm to the right of the eye and 8 cm above it.
    const glm::vec3 side(-f.z, 0.0f, f.x);
    EXPECT_NEAR(glm::distance(things.studioPoint, camera.position + 0.22f * side + glm::vec3(0.0f, 0.08f, 0.0f)), 0.0f,
                1e-4f);
    EXPECT_EQ(things.studioDistance, c.distance);
    EXPECT_EQ(log.LinesStartingWith("survival: studio"),
              std::vector<std::string>{fmt::format("survival: studio, the task {}'s thing {:.2f} m ahead",
                                                   static_cast<int>(c.kind), c.distance)})
        << log.Text();
  }
}

TEST_F(TaskThingsTest, TheStudiosDoorWithTheHouseStandingFacesThePlayerToTheHousesDoor) {
  House(true);
  game.player->Warp({1.0f, 0.0f, 60.0f}, 0.7f);
  hv::test::LogCapture log;
  night.taskThings.Stage(5);
  const SurvivalTask& task = night.tasks.task;
  PlayerController& p = *game.player;
  // No ground under the door on the test street: the camera's height less
  // 1.6 m.
  const float g = p.body.position.y;
  EXPECT_NEAR(p.body.position.x, 0.1f, 1e-5f);
  EXPECT_NEAR(p.body.position.z, 24.8f, 1e-5f);
  // The body's yaw is half a turn from the view's: atan2(0.7, 3.3) = 0.20902, and 0.20902 -
  // 3.14159 = -2.93257.
  EXPECT_NEAR(p.bodyYaw, -2.93257f, 1e-5f);
  // From the eye, 1.6 m above the feet, to a point 1.05 m up the door: (-0.7, -0.55, -3.3). The
  // player therefore looks slightly down, by about 0.16 rad, and g cancels out.
  const glm::vec3 to = glm::vec3(-0.6f, g + 1.05f, 21.5f) - glm::vec3(0.1f, g + 1.6f, 24.8f);
  EXPECT_NEAR(p.viewYaw, std::atan2(-to.x, -to.z), 1e-5f);
  EXPECT_EQ(p.targetYaw, p.viewYaw);
  EXPECT_NEAR(p.viewPitch, std::asin(glm::normalize(to).y), 1e-5f);
  EXPECT_EQ(p.targetPitch, p.viewPitch);
  ASSERT_EQ(task.things.size(), 1u);
  EXPECT_EQ(task.kind, TaskKind::Door);
  EXPECT_TRUE(task.houseDoor);
  EXPECT_NEAR(glm::distance(task.things[0], glm::vec3(-0.6f, g, 21.5f)), 0.0f, 1e-5f);
  EXPECT_EQ(task.facing, kZ);
  // The eye at (0.1, g + 1.6, 24.8) plus 0.22 m along the street's +x and 0.08 m up. The offset
  // does not follow the small turn of the view, or z would differ from 24.8.
  EXPECT_NEAR(glm::distance(things.studioPoint, glm::vec3(0.32f, g + 1.68f, 24.8f)), 0.0f, 1e-5f);
  // Measured on the ground, without the difference in height: √(0.49 + 10.89) ≈ 3.37 m.
  const float d = std::hypot(0.7f, 3.3f);
  EXPECT_NEAR(things.studioDistance, d, 1e-5f);
  EXPECT_EQ(log.LinesStartingWith("survival: studio"),
            std::vector<std::string>{fmt::format("survival: studio, the house's door {:.2f} m ahead", d)})
      << log.Text();
  // The night's stop ends the studio.
  night.Stop();
  EXPECT_FALSE(things.studioOn);
}

// ---- the draws

TEST_F(TaskThingsTest, TheFusesLeverFollowsTheHoldAndItsLampBlinksUntilDone) {
  const glm::vec3 p(2.0f, 1.35f, 80.0f);
  const glm::mat4 m = FacingX(p);
  // The lever goes from 0 to half a turn backwards, with half the hold giving -π/2. A finished
  // fuse ignores the progress: 0.3 with done set still gives -π. The clocks 10.54 and 10.56 lie on
  // either side of the moment the lamp vanishes, while at 10.7 and 10.9 the finished fuse keeps
  // its lamp.
  struct Case {
    bool models;
    float progress;
    bool done;
    float clock;
    float lever;                  // radians
    std::optional<bool> lampOn;   // none: no lamp drawn
  };
  const Case cases[] = {
      {true, 0.5f, false, 10.2f, -kPi / 2.0f, false}, {true, 0.5f, false, 10.56f, -kPi / 2.0f, std::nullopt},
      {true, 0.0f, false, 10.54f, 0.0f, false},       {true, 0.3f, true, 10.9f, -kPi, true},
      {false, 0.5f, false, 10.2f, -kPi / 2.0f, false}, {false, 0.5f, false, 10.7f, -kPi / 2.0f, std::nullopt},
      {false, 1.0f, true, 10.7f, -kPi, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("models {} progress {} done {} clock {}", c.models, c.progress, c.done, c.clock));
    NoModels();
    if (c.models) WithModels();
    SurvivalTask& t = Place(TaskKind::Fuse, {p}, kX);
    t.done = c.done;
    // Belongs to the night's tasks and not to the task, so Place() has not touched it and each
    // case has to set it.
    night.tasks.progress = c.progress;
    night.clock = c.clock;
    const auto draws = ByIndex(Draws());
    ASSERT_EQ(draws.count(0), 1u);
    EXPECT_EQ(draws.at(0)[0]->mesh, c.models ? Mesh(things.meterBoxModel) : night.armory.fuse_box_mesh.get());
    ExpectMatrix(draws.at(0)[0]->world, m, "box");
    ASSERT_EQ(draws.count(1), 1u);
    EXPECT_EQ(draws.at(1)[0]->mesh, night.armory.fuse_lever_mesh.get());
    // The meter box and the built-in box carry the lever at different places. With the facing +x
    // the first hinge comes to p + (0.2, 0, -0.255). The lever turns about its own x axis before
    // it is moved there, so it swings about the hinge.
    const glm::vec3 hinge = c.models ? glm::vec3(0.255f, 0.0f, 0.2f) : glm::vec3(0.215f, 0.0f, 0.09f);
    ExpectMatrix(draws.at(1)[0]->world, m * Shift(hinge) * Turn(c.lever, kX), "lever");
    // Asks whether the case expects a lamp at all, not whether it is lit: an expected false is a
    // value too, and stands for the unlit lamp's mesh.
    if (!c.lampOn) {
      EXPECT_EQ(draws.count(2), 0u);
      continue;
    }
    ASSERT_EQ(draws.count(2), 1u);
    EXPECT_EQ(draws.at(2)[0]->mesh,
              *c.lampOn ? night.armory.fuse_lamp_on_mesh.get() : night.armory.fuse_lamp_out_mesh.get());
    // The meter box needs an offset for the lamp, whereas the built-in lamp shares the box's
    // origin and is drawn in the same frame.
    ExpectMatrix(draws.at(2)[0]->world, c.models ? m * Shift({0.03f, 0.01f, 0.178f}) : m, "lamp");
  }
}

TEST_F(TaskThingsTest, TheRadioStandsOnItsCartonTurnedOrIsTheBuiltInOne) {
  const glm::vec3 p(-3.0f, 0.0f, 90.0f);
  const glm::mat4 m = FacingX(p);
  // On the carton.
  WithModels();
  Place(TaskKind::Radio, {p}, kX);
  auto draws = ByIndex(Draws());
  ASSERT_EQ(draws.count(1), 1u);
  EXPECT_EQ(draws.at(1)[0]->mesh, Mesh(things.cartonModel));
  ExpectMatrix(draws.at(1)[0]->world, m, "carton");
  ASSERT_EQ(draws.count(0), 1u);
  EXPECT_EQ(draws.at(0)[0]->mesh, Mesh(things.radioModel));
  // The quarter turn brings the radio model's own +x onto the thing's facing. The 0.48 m lift is
  // along the world's y, which the frame leaves alone, so it could as well stand to the right of
  // m.
  ExpectMatrix(draws.at(0)[0]->world, Shift({0.0f, 0.48f, 0.0f}) * m * Turn(-kPi / 2.0f, kY), "radio on the carton");
  // On a perch: no carton, not raised.
  Place(TaskKind::Radio, {p}, kX).onPerch = true;
  draws = ByIndex(Draws());
  EXPECT_EQ(draws.count(1), 0u);
  ASSERT_EQ(draws.count(0), 1u);
  ExpectMatrix(draws.at(0)[0]->world, m * Turn(-kPi / 2.0f, kY), "radio on a perch");
  // Without the radio model.
  NoModels();
  night.tasks.radioModel = nullptr;
  Place(TaskKind::Radio, {p}, kX);
  const std::vector<DrawItem> plain = Draws();
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].mesh, night.armory.radio_mesh.get());
  EXPECT_EQ(plain[0].tag, kTaskDraws);
  ExpectMatrix(plain[0].world, m, "built-in radio");
}

TEST_F(TaskThingsTest, ThePhotosPiecesAreLabelsLyingFlatAndTakenOnesAreGone) {
  const std::vector<glm::vec3> points{{1, 0, 80}, {2, 0, 82}, {3, 0, 84}, {4, 0, 86}};
  for (const bool models : {true, false}) {
    SCOPED_TRACE(models);
    NoModels();
    if (models) WithModels();
    Place(TaskKind::Fragments, points).taken[1] = true;
    const auto draws = ByIndex(Draws());
    // A taken piece leaves a gap: the others keep their own indices, and with them their label and
    // their angle, so nothing left on the ground changes when one is picked up.
    EXPECT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws.count(1), 0u);
    // Pieces 0, 2 and 3 show the labels 2, 8 and 3.
    const std::map<std::uint32_t, int> labels{{0, 2}, {2, 8}, {3, 3}};
    for (const auto& [i, label] : labels) {
      ASSERT_EQ(draws.count(i), 1u) << i;
      const DrawItem& d = *draws.at(i)[0];
      // The angle grows by 1.9 rad from piece to piece, starting at 0.4: piece 2 is turned by 4.2
      // rad and piece 3 by 6.1.
      const glm::mat4 n = Shift(points[i]) * Turn(1.9f * static_cast<float>(i) + 0.4f, kY);
      if (models) {
        EXPECT_EQ(d.mesh->name, fmt::format("label {}", label)) << i;
        // The label model is tipped by a quarter turn about x and lies 4 mm above the piece's
        // point. The built-in piece needs neither.
        ExpectMatrix(d.world, n * Shift({0.0f, 0.004f, 0.0f}) * Turn(kPi / 2.0f, kX), fmt::format("piece {}", i));
      } else {
        EXPECT_EQ(d.mesh, night.armory.photo_piece_mesh.get());
        ExpectMatrix(d.world, n, fmt::format("piece {}", i));
      }
    }
  }
}

TEST_F(TaskThingsTest, TheLanternsBurnWithTheirGlassAglowAndLieOnTheirSideBroken) {
  const std::vector<glm::vec3> points{{1, 0, 80}, {2, 0, 82}, {3, 0, 84}};
  const auto lantern = [&](std::size_t i) { return Shift(points[i]) * Turn(0.7f * static_cast<float>(i), kY); };
  // Read from the right: tip the lantern by a quarter turn about z, raise it by 0.1 m, then give
  // it the same place and heading as when it stood.
  const auto fallen = [&](std::size_t i) { return lantern(i) * Shift({0.0f, 0.1f, 0.0f}) * Turn(kPi / 2.0f, kZ); };
  const std::uint64_t glassBit = std::uint64_t{1} << (70 - 64);

  // The models with the glass found: a burning lantern twice, the broken
  // one once without its glass.
  WithModels();
  Place(TaskKind::Lamps, points).taken[1] = true;
  auto draws = ByIndex(Draws());
  // Two burning lanterns at two draws each and the broken one at a single draw: 2 × 2 + 1 = 5. For
  // lanterns, taken means broken.
  EXPECT_EQ(draws.size(), 5u);
  for (const std::uint32_t i : {0u, 2u}) {
    ASSERT_EQ(draws.count(i), 1u) << i;
    const DrawItem& body = *draws.at(i)[0];
    EXPECT_EQ(body.mesh, Mesh(things.lanternModel));
    ExpectMatrix(body.world, lantern(i), "burning");
    EXPECT_EQ(body.hiddenSubmeshes, (std::array<std::uint64_t, 4>{0, glassBit, 0, 0}));
    EXPECT_EQ(body.materialOverride, -1);
    ASSERT_EQ(draws.count(0x10 + i), 1u) << i;
    const DrawItem& glass = *draws.at(0x10 + i)[0];
    EXPECT_EQ(glass.mesh, Mesh(things.lanternModel));
    ExpectMatrix(glass.world, lantern(i), "glass");
    // The exact complement of the body's mask. The body hides the glass alone and this draw hides
    // everything else, so together they show each submesh once, with the glowing material on the
    // glass only.
    EXPECT_EQ(glass.hiddenSubmeshes, (std::array<std::uint64_t, 4>{~0ull, ~glassBit, ~0ull, ~0ull}));
    EXPECT_EQ(glass.materialOverride, 41);
  }
  ASSERT_EQ(draws.count(1), 1u);
  EXPECT_EQ(draws.at(1)[0]->mesh, Mesh(things.lanternModel));
  ExpectMatrix(draws.at(1)[0]->world, fallen(1), "broken");
  EXPECT_EQ(draws.at(1)[0]->hiddenSubmeshes, (std::array<std::uint64_t, 4>{0, glassBit, 0, 0}));
  EXPECT_EQ(draws.count(0x11), 0u);

  // Without a glowing copy: the night's red lamp glow.
  things.lanternGlowMaterial = -1;
  draws = ByIndex(Draws());
  ASSERT_EQ(draws.count(0x10), 1u);
  EXPECT_EQ(draws.at(0x10)[0]->materialOverride, 77);

  // No glass found: a burning lantern once, whole; a broken one is the
  // plain lamp on its side.
  things.lanternGlassSubset = SurvivalTaskThings::kNoSubset;
  // The task placed at the start is still there with its second lantern broken; just the models
  // have changed.
  draws = ByIndex(Draws());
  EXPECT_EQ(draws.size(), 3u);
  EXPECT_EQ(draws.at(0)[0]->mesh, Mesh(things.lanternModel));
  EXPECT_EQ(draws.at(0)[0]->hiddenSubmeshes, (std::array<std::uint64_t, 4>{}));
  EXPECT_EQ(draws.at(1)[0]->mesh, Mesh(things.lampModel));
  ExpectMatrix(draws.at(1)[0]->world, fallen(1), "the plain lamp fallen");

  // Without the plain lamp (or without any model): the built-in lanterns.
  for (const bool lamp : {false, true}) {
    NoModels();
    if (lamp) things.lampModel = Entry("lamp");
    const std::vector<DrawItem> plain = Draws();
    ASSERT_EQ(plain.size(), 3u);
    for (std::size_t i = 0; i < plain.size(); ++i) {
      EXPECT_EQ(plain[i].tag, kTaskDraws | i);
      EXPECT_EQ(plain[i].mesh, night.armory.lantern_mesh[i == 1 ? 1 : 0].get()) << i;
      // The built-in broken lantern is a mesh of its own, so it keeps the standing lantern's frame
      // and is not tipped over.
      ExpectMatrix(plain[i].world, lantern(i), fmt::format("built-in {}", i));
    }
  }
}

TEST_F(TaskThingsTest, TheStreetsDoorSwingsOpenOnDarknessAndTheHousesDrawsOnlyItsDark) {
  const glm::vec3 p(0.0f, 0.0f, 95.0f);
  const glm::mat4 m = FacingX(p);
  // The dark mesh is first widened by 2.2 and heightened by 1.2, then set 1.5 m back against the
  // facing. With the facing +x it ends up at x = -1.5, inside the house.
  const glm::mat4 dark = m * Shift({0.0f, 0.0f, -1.5f}) * glm::scale(glm::mat4(1.0f), {2.2f, 1.2f, 1.0f});
  struct Case {
    bool models;
    float opening;
  };
  for (const Case& c : {Case{true, 0.6f}, Case{true, 0.01f}, Case{false, 0.6f}, Case{false, 0.0f}}) {
    SCOPED_TRACE(fmt::format("models {} opening {}", c.models, c.opening));
    NoModels();
    if (c.models) WithModels();
    Place(TaskKind::Door, {p}, kX).doorOpening = c.opening;
    const auto draws = ByIndex(Draws());
    ASSERT_EQ(draws.count(0), 1u);
    EXPECT_EQ(draws.at(0)[0]->mesh, night.armory.door_frame_mesh.get());
    ExpectMatrix(draws.at(0)[0]->world, m, "frame");
    // The frame is the built-in mesh even with the door model loaded, and takes the model's wood
    // so that the two match.
    EXPECT_EQ(draws.at(0)[0]->materialOverride, c.models ? 12 : -1);
    // The darkness waits until the opening passes 0.02, so a door at 0.01 still counts as shut
    // here even though its leaf has begun to turn.
    EXPECT_EQ(draws.count(1), c.opening > 0.02f ? 1u : 0u);
    if (draws.count(1) != 0) {
      EXPECT_EQ(draws.at(1)[0]->mesh, night.armory.door_dark_mesh.get());
      ExpectMatrix(draws.at(1)[0]->world, m, "darkness");
    }
    ASSERT_EQ(draws.count(2), 1u);
    if (c.models) {
      EXPECT_EQ(draws.at(2)[0]->mesh, Mesh(things.doorModel));
      // The model's leaf hangs at +0.4 m and turns the positive way; the built-in one is its
      // mirror image, at -0.4 m and turning the negative way. An opening of 0.6 gives 0.63 rad,
      // and a full one 1.05 rad, about 60 degrees.
      ExpectMatrix(draws.at(2)[0]->world, m * Shift({0.4f, 0.0f, 0.0f}) * Turn(1.05f * c.opening, kY), "leaf");
    } else {
      EXPECT_EQ(draws.at(2)[0]->mesh, night.armory.door_leaf_mesh.get());
      ExpectMatrix(draws.at(2)[0]->world, m * Shift({-0.4f, 0.0f, 0.0f}) * Turn(-1.05f * c.opening, kY), "leaf");
    }
  }
  // The wood override needs the door model and its wood.
  WithModels();
  things.doorWoodMaterial = -1;
  Place(TaskKind::Door, {p}, kX);
  EXPECT_EQ(ByIndex(Draws()).at(0)[0]->materialOverride, -1);

  // The house's door: its darkness only, while it stands open.
  for (const float opening : {0.5f, 0.0f}) {
    SurvivalTask& t = Place(TaskKind::Door, {p}, kX);
    t.houseDoor = true;
    t.doorOpening = opening;
    const std::vector<DrawItem> house = Draws();
    ASSERT_EQ(house.size(), opening > 0.02f ? 1u : 0u) << opening;
    if (house.empty()) continue;
    EXPECT_EQ(house[0].mesh, night.armory.door_dark_mesh.get());
    EXPECT_EQ(house[0].tag, kTaskDraws | 1);
    ExpectMatrix(house[0].world, dark, "the house's darkness");
  }
}

TEST_F(TaskThingsTest, TheHouseDoorwayIsDarkInTheLateNightUnlessItsOwnTaskRuns) {
  // The threshold itself is excluded: 0.02 shows nothing and 0.03 does. The door task's own
  // opening is left at zero, so it adds no draw and no light, and an empty result there means that
  // the doorway has stepped aside.
  struct Case {
    const char* name;
    float lateNight;
    bool house;
    bool houseDoorTask;
    bool shown;
  };
  const Case cases[] = {
      {"late night, no task", 0.5f, true, false, true},
      {"just above the threshold", 0.03f, true, false, true},
      {"at the threshold", 0.02f, true, false, false},
      {"no house", 0.5f, false, false, false},
      {"the house's door task", 0.5f, true, true, false},
  };
  const float g = game.player->body.position.y;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    night.lateNight = c.lateNight;
    House(c.house);
    // Removes the task left by the case before, which would otherwise add to the counts.
    night.tasks.Clear();
    if (c.houseDoorTask) {
      SurvivalTask& t = Place(TaskKind::Door, {{-0.6f, g, 21.5f}});
      t.houseDoor = true;
      t.doorOpening = 0.0f;
    }
    const std::vector<DrawItem> draws = Draws();
    const std::vector<SceneLight> lights = Lights();
    ASSERT_EQ(draws.size(), c.shown ? 1u : 0u);
    ASSERT_EQ(lights.size(), c.shown ? 1u : 0u);
    if (!c.shown) continue;
    EXPECT_EQ(draws[0].tag, kTaskDraws | 0x3c);
    EXPECT_EQ(draws[0].mesh, night.armory.door_dark_mesh.get());
    ExpectMatrix(draws[0].world,
                 Shift({-0.6f, g, 21.5f}) * Shift({0.0f, 0.0f, -1.5f}) * glm::scale(glm::mat4(1.0f), {2.2f, 1.2f, 1.0f}),
                 "doorway");
    EXPECT_EQ(lights[0].tag, kTask | 0x27);
    // The light is 1.1 m up and 0.35 m behind the door's plane: 21.5 - 0.35 = 21.15.
    EXPECT_NEAR(glm::distance(lights[0].position, glm::vec3(-0.6f, g + 1.1f, 21.15f)), 0.0f, 1e-5f);
    // The strength follows the lateness of the night: 260 × 0.5 = 130 in red, and 260 × 0.03 = 7.8
    // just above the threshold, so the doorway fades in instead of jumping to full.
    EXPECT_NEAR(glm::distance(lights[0].colour, 260.0f * c.lateNight * glm::vec3(1.0f, 0.08f, 0.05f)), 0.0f, 1e-3f);
    EXPECT_EQ(lights[0].outerRange, 6.0f);
  }
}

TEST_F(TaskThingsTest, NoTaskOrATaskWithoutThingsAddsNothing) {
  WithModels();
  // Even the studio's light depends on there being a thing to light, so switching it on must
  // change nothing here.
  things.studioOn = true;
  night.tasks.Clear();
  EXPECT_TRUE(Draws().empty());
  EXPECT_TRUE(Lights().empty());
  for (const TaskKind kind : {TaskKind::Fuse, TaskKind::Radio, TaskKind::Fragments, TaskKind::Lamps, TaskKind::Door}) {
    Place(kind, {});
    EXPECT_TRUE(Draws().empty()) << static_cast<int>(kind);
    EXPECT_TRUE(Lights().empty()) << static_cast<int>(kind);
  }
}

// ---- the lights

TEST_F(TaskThingsTest, EveryTaskLightIsTheDefaultPointLight) {
  // An untuned radio suits this test since it gives exactly one light, whatever the clock says of
  // blinks and flicker.
  Place(TaskKind::Radio, {{0.0f, 0.0f, 90.0f}});
  const std::vector<SceneLight> lights = Lights();
  ASSERT_EQ(lights.size(), 1u);
  const SceneLight& l = lights[0];
  EXPECT_EQ(l.spot, 0);
  EXPECT_EQ(l.dimmer, 0.05f);
  EXPECT_EQ(l.coneCosine, -1.0f);
  EXPECT_EQ(l.coneScale, 1.0f);
  EXPECT_EQ(l.attenuationExponent, 1.0f);
  EXPECT_EQ(l.shadowConeCosine, -1.0f);
  EXPECT_EQ(l.shadowConeScale, 1.0f);
  EXPECT_EQ(l.shadowConeAngle, 0.0f);
  EXPECT_EQ(l.direction, glm::vec3(0.0f, -1.0f, 0.0f));
  EXPECT_EQ(l.up, glm::vec3(0.0f));
  EXPECT_EQ(l.innerRange, 0.0f);
  EXPECT_EQ(l.sourceSize, 0.0f);
  EXPECT_EQ(l.specular, 1.0f);
  EXPECT_EQ(l.diffuse, 1.0f);
  EXPECT_EQ(l.castShadow, 0);
  EXPECT_EQ(l.shadowPriority, 64);
  EXPECT_TRUE(l.name.empty());
}

TEST_F(TaskThingsTest, EachKindLightsItsThings) {
  const glm::vec3 p(2.0f, 1.0f, 80.0f);
  struct Light {
    std::uint32_t index;
    glm::vec3 at, colour;
    float outer;
  };
  struct Case {
    const char* name;
    std::function<void()> set;
    std::vector<Light> want;
  };
  const float t = 10.2f;
  // The two waves move the strength between 0.7 and 1.0 of 420, that is from 294 to 420. The
  // lantern's index shifts their phase, so neighbouring lanterns do not flicker in step.
  const auto flicker = [&](int i) {
    return 420.0f * (0.85f + 0.1f * std::sin(19.0f * t + 2.0f * static_cast<float>(i)) +
                     0.05f * std::sin(31.0f * t + static_cast<float>(i)));
  };
  // The index in a wanted light is 0x20 plus the thing's own. The offsets are in world axes, and
  // with the facing +x the first number is the distance in front of the thing.
  const Case cases[] = {
      {"fuse running, in the blink",
       [&] { Place(TaskKind::Fuse, {p}, kX); },
       {{0x20, p + glm::vec3(0.25f, 0.2f, 0.0f), {60.0f, 9.0f, 4.8f}, 3.0f}}},
      {"fuse running, between blinks",
       [&] {
         Place(TaskKind::Fuse, {p}, kX);
         night.clock = 10.6f;
       },
       {}},
      {"fuse done, with the meter box",
       [&] {
         WithModels();
         Place(TaskKind::Fuse, {p}, kX).done = true;
         night.clock = 10.6f;
       },
       {{0x20, p + glm::vec3(0.45f, 0.2f, 0.0f), {7.5f, 25.0f, 10.0f}, 2.0f}}},
      {"radio, not tuned in", [&] { Place(TaskKind::Radio, {p}, kX); },
       {{0x20, p + glm::vec3(0.3f, 0.25f, 0.0f), 35.0f * glm::vec3(1.0f, 0.55f, 0.2f), 3.0f}}},
      {"radio tuned in, on its carton",
       [&] {
         // The carton raises the light along with the radio: 0.25 + 0.48 = 0.73 m. Tuning in
         // doubles the strength from 35 to 70, and a finished radio falls back to 35, as the next
         // case shows.
         WithModels();
         Place(TaskKind::Radio, {p}, kX).tunedIn = true;
       },
       {{0x20, p + glm::vec3(0.3f, 0.73f, 0.0f), 70.0f * glm::vec3(1.0f, 0.55f, 0.2f), 3.0f}}},
      {"radio tuned in and done",
       [&] {
         SurvivalTask& r = Place(TaskKind::Radio, {p}, kX);
         r.tunedIn = r.done = true;
       },
       {{0x20, p + glm::vec3(0.3f, 0.25f, 0.0f), 35.0f * glm::vec3(1.0f, 0.55f, 0.2f), 3.0f}}},
      {"pieces, the second taken, the seventh unlit",
       [&] {
         // The limit of six goes by the piece's index and not by how many are lit: with the second
         // piece gone there are five lights, and the seventh does not move up into the free place.
         Place(TaskKind::Fragments, std::vector<glm::vec3>(7, p)).taken[1] = true;
       },
       {{0x20, p + glm::vec3(0.0f, 0.3f, 0.0f), {30.0f, 6.0f, 7.5f}, 2.2f},
        {0x22, p + glm::vec3(0.0f, 0.3f, 0.0f), {30.0f, 6.0f, 7.5f}, 2.2f},
        {0x23, p + glm::vec3(0.0f, 0.3f, 0.0f), {30.0f, 6.0f, 7.5f}, 2.2f},
        {0x24, p + glm::vec3(0.0f, 0.3f, 0.0f), {30.0f, 6.0f, 7.5f}, 2.2f},
        {0x25, p + glm::vec3(0.0f, 0.3f, 0.0f), {30.0f, 6.0f, 7.5f}, 2.2f}}},
      {"lanterns, the first broken",
       [&] {
         Place(TaskKind::Lamps, {p, p + kX, p + kZ}).taken[0] = true;
       },
       {{0x21, p + kX + glm::vec3(0.0f, 0.2f, 0.0f), flicker(1) * glm::vec3(1.0f, 0.06f, 0.04f), 8.0f},
        {0x22, p + kZ + glm::vec3(0.0f, 0.2f, 0.0f), flicker(2) * glm::vec3(1.0f, 0.06f, 0.04f), 8.0f}}},
      {"lanterns of the game's model glow higher",
       [&] {
         WithModels();
         Place(TaskKind::Lamps, {p});
       },
       {{0x20, p + glm::vec3(0.0f, 0.56f, 0.0f), flicker(0) * glm::vec3(1.0f, 0.06f, 0.04f), 8.0f}}},
      {"the street's door open", [&] { Place(TaskKind::Door, {p}, kX).doorOpening = 0.5f; },
       {{0x20, p + glm::vec3(0.5f, 1.1f, 0.0f), 130.0f * glm::vec3(1.0f, 0.08f, 0.05f), 5.0f}}},
      {"the street's door shut", [&] { Place(TaskKind::Door, {p}, kX).doorOpening = 0.02f; }, {}},
      {"the house's door open",
       [&] {
         // Strength is 260 times the opening for both doors: 65 at 0.25 here and 130 at 0.5 for
         // the street's. The house's light lies 0.35 m behind the door and reaches 6 m, while the
         // street's stands 0.5 m in front and reaches 5 m.
         SurvivalTask& d = Place(TaskKind::Door, {p}, kZ);
         d.houseDoor = true;
         d.doorOpening = 0.25f;
       },
       {{0x20, p + glm::vec3(0.0f, 1.1f, -0.35f), 65.0f * glm::vec3(1.0f, 0.08f, 0.05f), 6.0f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NoModels();
    night.tasks.radioModel = night.tasks.cartonModel = night.tasks.lanternModel = nullptr;
    // Reset before set() runs, because some cases move the clock to 10.6 to fall between two
    // blinks.
    night.clock = t;
    c.set();
    const std::vector<SceneLight> lights = Lights();
    ASSERT_EQ(lights.size(), c.want.size());
    for (std::size_t i = 0; i < lights.size(); ++i) {
      EXPECT_EQ(lights[i].tag, kTask | c.want[i].index) << i;
      EXPECT_NEAR(glm::distance(lights[i].position, c.want[i].at), 0.0f, 1e-4f) << i;
      EXPECT_NEAR(glm::distance(lights[i].colour, c.want[i].colour), 0.0f, 1e-3f) << i;
      EXPECT_EQ(lights[i].outerRange, c.want[i].outer) << i;
    }
  }
}

// The renderer follows a light from frame to frame by its tag: with the
// house doorway lit and the studio on, every kind's lights still carry a tag
// each.
TEST_F(TaskThingsTest, NoTwoLightsOfAFrameShareATag) {
  const glm::vec3 p(2.0f, 1.0f, 80.0f);
  // Eight things reach the edge of the index range: 0x20 + 7 would be 0x27, the doorway's own tag,
  // so a kind that lit its eighth thing under that index would clash with the doorway.
  const std::vector<glm::vec3> many(8, p);
  struct Case {
    const char* name;
    std::function<void()> set;
    bool doorway;  // the house doorway's light is among them
  };
  const Case cases[] = {
      {"fuse, in the blink", [&] { Place(TaskKind::Fuse, {p}, kX); }, true},
      {"radio", [&] { Place(TaskKind::Radio, {p}, kX); }, true},
      {"pieces, all there", [&] { Place(TaskKind::Fragments, many); }, true},
      {"pieces, the first taken", [&] { Place(TaskKind::Fragments, many).taken[0] = true; }, true},
      {"lanterns, all burning", [&] { Place(TaskKind::Lamps, many); }, true},
      {"lanterns, the first broken", [&] { Place(TaskKind::Lamps, many).taken[0] = true; }, true},
      {"the street's door open", [&] { Place(TaskKind::Door, {p}, kX).doorOpening = 0.5f; }, true},
      {"the house's door open",
       [&] {
         SurvivalTask& d = Place(TaskKind::Door, {p}, kZ);
         d.houseDoor = true;
         d.doorOpening = 0.5f;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NoModels();
    night.clock = 10.2f;
    night.lateNight = 0.5f;
    // Needed with the late night above to bring in the doorway's light. The case with the house's
    // own door leaves that light out, and expects just the task's and the studio's.
    House(true);
    c.set();
    things.studioOn = true;
    things.studioPoint = {1.0f, 2.0f, 3.0f};
    things.studioDistance = 1.5f;
    const std::vector<SceneLight> lights = Lights();
    // Keeps the test from passing on a list too short to hold a clash.
    ASSERT_GE(lights.size(), 2u);
    std::map<std::uint64_t, int> tags;
    for (const SceneLight& l : lights) ++tags[l.tag];
    for (const auto& [tag, count] : tags) EXPECT_EQ(count, 1) << std::hex << tag;
    EXPECT_EQ(tags.count(kTask | 0x27), c.doorway ? 1u : 0u);
    EXPECT_EQ(tags.count(kTask | 0x28), 1u);
  }
}

TEST_F(TaskThingsTest, TheStudioLightsItsThingFromBesideTheCamera) {
  for (const TaskKind kind : {TaskKind::Fragments, TaskKind::Door}) {
    things.studioOn = true;
    things.studioPoint = {1.0f, 2.0f, 3.0f};
    things.studioDistance = 1.5f;
    // A shut door gives no light of its own, so for that kind the studio's is the only one. For
    // the piece it comes first in the list, ahead of the piece's own light.
    Place(kind, {{0.0f, 0.0f, 90.0f}}).doorOpening = 0.0f;
    std::vector<SceneLight> lights = Lights();
    ASSERT_FALSE(lights.empty());
    const SceneLight& l = lights[0];
    EXPECT_EQ(l.tag, kTask | 0x28);
    EXPECT_EQ(l.position, glm::vec3(1.0f, 2.0f, 3.0f));
    // The strength grows with the square of the distance, which offsets the inverse-square falloff
    // and lights near and far things alike: at 1.5 m it is 37 × 2.25 = 83.25 for a piece and 80 ×
    // 2.25 = 180 for the door.
    const float c = (kind == TaskKind::Door ? 80.0f : 37.0f) * 1.5f * 1.5f;
    EXPECT_NEAR(glm::distance(l.colour, c * glm::vec3(1.0f, 0.86f, 0.68f)), 0.0f, 1e-3f);
    EXPECT_EQ(l.outerRange, 3.0f);
    // Off without the studio.
    things.studioOn = false;
    lights = Lights();
    for (const SceneLight& other : lights) EXPECT_NE(other.tag, kTask | 0x28);
  }
}

}  // namespace
}  // namespace hv::game
