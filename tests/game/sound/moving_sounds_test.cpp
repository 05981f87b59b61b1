// Footsteps with the floor's material switch, motion-event sounds on their
// own emitters and gimmick dialogue that follows its gimmick, over the real
// sound system offline; the floor comes from the game's material surfaces.
#include <gtest/gtest.h>

#include <string>

#include <glm/gtc/matrix_transform.hpp>

#include "audio/media/audio_names.h"
#include "core/name_hash.h"
#include "stage_sounds_fixture.h"
#include "support/common/log_capture.h"

namespace hv::game {
namespace {

using test_support::StageSoundTest;

// The table test below maps this code to "tile". Floor stores it in its triangles, and the
// footstep and motion-event logs print it back in hex.
constexpr std::uint32_t kTile = 0x59D11AF1;
constexpr std::uint32_t kWood = 0x12345678;  // any other code is wood

// Four codes have a material of their own; 0 and an unlisted code both fall back to wood. The 0
// row matters for steps that hit no floor, which report surface 0x0.
TEST(FloorMaterials, MaterialForSurface) {
  struct Case {
    std::uint32_t surface;
    const char* name;
    std::uint32_t value;
  };
  const Case cases[] = {{0x2D2AEFA4, "BLOOD", 0xEA8341EB}, {0x4FB17187, "2780720025", 0xA5BE6B99},
                        {0x59D11AF1, "tile", 0x9D366849},  {0x5F263606, "conc", 0xDDC5A09E},
                        {0, "wood", 0x7AAB588A},           {0x12345678, "wood", 0x7AAB588A}};
  for (const Case& c : cases) {
    const FloorMaterial m = MaterialForSurface(c.surface);
    EXPECT_EQ(m.name, c.name) << c.surface;
    EXPECT_EQ(m.switchValue, c.value) << c.surface;
  }
  // Every switch value is the name id of its material's name (the second
  // one's name being its own id in decimal), the group the id of "material".
  for (const Case& c : cases) {
    if (c.surface == 0x4FB17187) {
      // 0xA5BE6B99 is 2780720025 in decimal, so this name is the value itself written out and is
      // compared as text, not hashed.
      EXPECT_EQ(std::to_string(c.value), c.name);
    } else {
      EXPECT_EQ(audio::HashName32(c.name), c.value) << c.name;
    }
  }
  EXPECT_EQ(audio::HashName32("material"), kMaterialSwitchGroup);
}

// Starts the sound system and lays two flat squares side by side. The tests choose a material by
// the sign of x alone, as long as z lies between 0 and 10. A place beyond the squares, such as x =
// 50, has no floor.
class MovingSoundTest : public StageSoundTest {
 protected:
  void SetUp() override {
    StageSoundTest::SetUp();
    Start();
    // Tile for x < 0, wood for x > 0 (a 10 x 10 square each, at height 0).
    Floor({-10, 0}, kTile);
    Floor({0, 0}, kWood);
  }
  // The corner is given in the ground plane, so its second component is world z. The square grows
  // 10 units towards +x and +z from it.
  void Floor(glm::vec2 corner, std::uint32_t material) {
    const glm::vec3 a(corner.x, 0, corner.y), b(corner.x + 10, 0, corner.y), c(corner.x + 10, 0, corner.y + 10),
        d(corner.x, 0, corner.y + 10);
    // Splits the square along the diagonal from a to c. Steps at (-5, 5) and (5, 5) lie exactly on
    // that shared edge, and both halves carry the same material, so either hit gives the same
    // answer.
    for (const auto& [p0, p1, p2] : {std::array{a, b, c}, std::array{a, c, d}}) {
      MaterialTriangle t;
      t.p0 = p0;
      t.p1 = p1;
      t.p2 = p2;
      // The triangle holds its material as a signed number; the cast keeps the 32 bits of the
      // code.
      t.material = static_cast<std::int32_t>(material);
      game->materialSurfaces.push_back(t);
    }
  }
};

TEST_F(MovingSoundTest, FootstepsLogTheirMaterialOnChangeAndSwitchBeforeThePost) {
  hv::test::LogCapture log;
  const Vec3 tile1{-5, 0.1f, 5}, tile2{-4, 0.1f, 5}, wood{5, 0.1f, 5};
  sound->Footstep(0, &tile1);
  // The first step on tile plays the tile sound (silence): the switch was set
  // before the post, else the container's default (wood) would sound.
  EXPECT_TRUE(sound->IsEventPlaying("Play_plr_footstep_wk_l"));
  // Exact silence also shows that no wood tone is mixed in, since the wood step further down must
  // peak above 0.2.
  EXPECT_EQ(Peak(Render(2400)), 0.0f);
  sound->Footstep(1, &tile2);
  EXPECT_TRUE(sound->IsEventPlaying("Play_plr_footstep_wk_r"));
  sound->Footstep(0, &wood);
  EXPECT_GT(Peak(Render(2400)), 0.2f);
  const std::vector<std::string> lines = log.LinesStartingWith("sound: footstep");
  // Three steps give two lines: the second tile step, at x = -4, repeats the material of the first
  // and is not logged.
  EXPECT_EQ(lines, (std::vector<std::string>{"sound: footstep material tile (surface 0x59d11af1 at -5.00 0.10 5.00)",
                                             "sound: footstep material wood (surface 0x12345678 at 5.00 0.10 5.00)"}));
  // The player object is placed at the step, facing the player's way.
  EXPECT_EQ(Object(kPlayerSoundObject)->position, (audio::Vec3{5, 0.1f, 5}));
  const Vec3 flat = game->player->FlatForward();
  EXPECT_EQ(Object(kPlayerSoundObject)->front, (audio::Vec3{flat.x, flat.y, flat.z}));
}

TEST_F(MovingSoundTest, AStepWithoutFloorIsOnWood) {
  hv::test::LogCapture log;
  const Vec3 nowhere{50, 0, 50};
  sound->Footstep(1, &nowhere);
  // No triangle lies under x = 50, so the surface is 0 and the material falls back to wood.
  EXPECT_EQ(log.LinesStartingWith("sound: footstep"),
            std::vector<std::string>{"sound: footstep material wood (surface 0x0 at 50.00 0.00 50.00)"});
  EXPECT_GT(Peak(Render(2400)), 0.2f);
}

TEST_F(MovingSoundTest, CreaksSoundOnlyOnWood) {
  // The emitters are kept by this key, apart from the event name that is posted.
  const std::uint64_t creak = HashName48("FOOT_CREAK");
  hv::test::LogCapture log;
  const Vec3 tile{-5, 0, 5}, wood{5, 0, 5};
  sound->AnimEvent("Play_creak", creak, &tile);
  sound->AnimEvent("Play_creak", creak, &tile);
  EXPECT_FALSE(sound->IsEventPlaying("Play_creak"));
  // A creak held back on tile still leaves an entry under its key, with nothing playing; at()
  // would throw if there were none.
  EXPECT_TRUE(sound->AnimEventEmitters().at(creak).playing.empty());
  sound->AnimEvent("Play_creak", creak, &wood);
  EXPECT_TRUE(sound->IsEventPlaying("Play_creak"));
  // Two creaks on tile log one line, since the material did not change between them. The step onto
  // wood logs the second.
  EXPECT_EQ(log.LinesStartingWith("sound: motion event"),
            (std::vector<std::string>{
                "sound: motion event Play_creak on material tile (surface 0x59d11af1 at -5.00 0.00 5.00), not posted",
                "sound: motion event Play_creak on material wood (surface 0x12345678 at 5.00 0.00 5.00)"}));
  // Another key sounds on tile.
  sound->AnimEvent("Play_blip", 0x1234, &tile);
  EXPECT_TRUE(sound->IsEventPlaying("Play_blip"));
}

TEST_F(MovingSoundTest, AnEndedMotionSoundFreesItsObject) {
  const Vec3 at{5, 0, 5};
  sound->AnimEvent("Play_blip", 0x77, &at);
  const AnimEventEmitter& emitter = sound->AnimEventEmitters().at(0x77);
  // Takes a copy of the id, because the update after the sound's end sets the emitter's object to
  // 0.
  const std::uint64_t first = emitter.object;
  EXPECT_EQ(first, kFirstMotionEventObject);
  ASSERT_NE(Object(first), nullptr);
  EXPECT_EQ(Object(first)->name, "AnimEvent");
  EXPECT_EQ(Object(first)->position, (audio::Vec3{5, 0, 5}));
  sound->Update(1.0 / 60.0);
  EXPECT_NE(Object(first), nullptr);  // still playing
  // Rendering is what moves the sound on. The update before it found the sound still playing, and
  // the one after it finds it ended and unregisters the object.
  Render(960);
  sound->Update(1.0 / 60.0);
  EXPECT_EQ(Object(first), nullptr);
  EXPECT_EQ(sound->AnimEventEmitters().at(0x77).object, 0u);
  sound->AnimEvent("Play_blip", 0x77, &at);
  // The emitter entry is reused but gets a new, higher object id; the freed one is not handed out
  // again here.
  EXPECT_GT(sound->AnimEventEmitters().at(0x77).object, first);
  EXPECT_NE(Object(sound->AnimEventEmitters().at(0x77).object), nullptr);
}

class GimmickDialogueTest : public MovingSoundTest {
 protected:
  // Translates first and then rotates, so the gimmick turns about its own place. A yaw of 90
  // degrees turns its front from +z to +x.
  void Place(std::uint8_t index, Vec3 at, float yawDegrees) {
    glm::mat4 world = glm::translate(glm::mat4(1.0f), at);
    world = glm::rotate(world, glm::radians(yawDegrees), glm::vec3(0, 1, 0));
    game->objects->records[index].world = world;
  }
  const std::uint32_t talk = audio::HashName32("gimmick_talk");
};

TEST_F(GimmickDialogueTest, ASecondLineCutsTheFirst) {
  Place(1, {1, 2, 3}, 0);
  hv::test::LogCapture log;
  const PlayingId first = sound->PlayGimmickDialogue(talk, {}, 1);
  ASSERT_NE(first, 0u);
  ASSERT_EQ(sound->GimmickDialogues().size(), 1u);
  const std::uint64_t object = sound->GimmickDialogues()[0].object;
  EXPECT_EQ(object, kFirstGimmickDialogueObject);
  EXPECT_EQ(Object(object)->name, "Gimmick");
  EXPECT_EQ(Object(object)->position, (audio::Vec3{1, 2, 3}));
  EXPECT_EQ(Object(object)->front, (audio::Vec3{0, 0, 1}));
  const PlayingId second = sound->PlayGimmickDialogue(talk, {}, 1);
  ASSERT_NE(second, 0u);
  // The first line's object is gone as soon as the second call returns, while its playing id is
  // checked only after a short render.
  EXPECT_EQ(Object(object), nullptr);
  ASSERT_EQ(sound->GimmickDialogues().size(), 1u);
  EXPECT_EQ(sound->GimmickDialogues()[0].playing, second);
  Render(512);
  EXPECT_FALSE(sound->IsPlaying(first));
  EXPECT_TRUE(sound->IsPlaying(second));
  // Unlike footsteps, dialogue logs a line for each call, even when the place is unchanged.
  EXPECT_EQ(log.LinesStartingWith("sound: gimmick dialogue").size(), 2u);
}

TEST_F(GimmickDialogueTest, ARejectedLineLeavesNoObjectButLogs) {
  Place(2, {3, 0, 0}, 0);
  StageSoundArea hall;
  hall.name = "hall";
  // A unit box scaled by 10 reaches 5 units from its centre, so the gimmick at x = 3 is inside the
  // hall and the one at x = 30 is outside.
  hall.shapes = {glm::scale(glm::mat4(1.0f), glm::vec3(10.0f))};
  sound->Areas().push_back(hall);
  const std::size_t objects = sound->System().GameObjects().size();
  hv::test::LogCapture log;
  EXPECT_EQ(sound->PlayGimmickDialogue(audio::HashName32("no_such_line"), {}, 2), 0u);
  // The count is the same as before the call, so a refused post leaves no registered object
  // behind.
  EXPECT_EQ(sound->System().GameObjects().size(), objects);
  EXPECT_TRUE(sound->GimmickDialogues().empty());
  EXPECT_EQ(log.LinesStartingWith("sound: gimmick dialogue"),
            std::vector<std::string>{"sound: gimmick dialogue at (3.00 0.00 0.00), area hall"});
  // Outside every area.
  Place(2, {30, 0, 0}, 0);
  sound->PlayGimmickDialogue(audio::HashName32("no_such_line"), {}, 2);
  EXPECT_EQ(log.LinesStartingWith("sound: gimmick dialogue").back(),
            "sound: gimmick dialogue at (30.00 0.00 0.00), area none");
}

TEST_F(GimmickDialogueTest, APlayingLineFollowsItsGimmick) {
  Place(0, {0, 0, 0}, 0);
  ASSERT_NE(sound->PlayGimmickDialogue(talk, {}, 0), 0u);
  const std::uint64_t object = sound->GimmickDialogues()[0].object;
  Place(0, {4, 0, -2}, 90);
  sound->Update(1.0 / 60.0);
  EXPECT_EQ(Object(object)->position, (audio::Vec3{4, 0, -2}));
  // The sine and cosine of 90 degrees are not exact in floats, hence the tolerance.
  EXPECT_NEAR(Object(object)->front[0], 1.0f, 1e-6f);
  EXPECT_NEAR(Object(object)->front[2], 0.0f, 1e-6f);
  // Ended, it goes with its object.
  Render(96000 + 1024);
  sound->Update(1.0 / 60.0);
  EXPECT_TRUE(sound->GimmickDialogues().empty());
  EXPECT_EQ(Object(object), nullptr);
}

TEST_F(GimmickDialogueTest, ADialogueLineAtAPositionTakesAOneShotObject) {
  const Vec3 at{2, 0, 2};
  const PlayingId playing = sound->PostDialogueEvent(talk, {}, at);
  ASSERT_NE(playing, 0u);
  EXPECT_EQ(sound->OneShotLists()[0], std::vector<PlayingId>{playing});
  EXPECT_EQ(Object(kOneShotObjectBase)->position, (audio::Vec3{2, 0, 2}));
}

// The museum's voice by id: the event with its argument names, at a place
// on a one-shot object, or without a place on object 0.
TEST_F(GimmickDialogueTest, AnEventWithArgumentsPlaysAtThePlaceOrWithoutOne) {
  const Vec3 at{1, 0, -3};
  const std::string_view names[] = {"pab", "TRIA1000_111010_0_mib"};
  const PlayingId placed = sound->PostEventWithArguments(talk, names, &at);
  ASSERT_NE(placed, 0u);
  EXPECT_EQ(sound->OneShotLists()[0], std::vector<PlayingId>{placed});
  EXPECT_EQ(Object(kOneShotObjectBase)->position, (audio::Vec3{1, 0, -3}));
  const PlayingId unplaced = sound->PostEventWithArguments(talk, names, nullptr);
  ASSERT_NE(unplaced, 0u);
  // List 1 is the next in turn after the placed post took list 0, so a one-shot post would have
  // shown up here.
  EXPECT_EQ(sound->OneShotLists()[1], std::vector<PlayingId>{}) << "no one-shot object";
  EXPECT_TRUE(sound->IsPlaying(unplaced));
  EXPECT_EQ(sound->PostEventWithArguments(audio::HashName32("no_such_line"), names, &at), 0u);
  sound->Shutdown();
  EXPECT_EQ(sound->PostEventWithArguments(talk, names, &at), 0u) << "not ready";
}

}  // namespace
}  // namespace hv::game
