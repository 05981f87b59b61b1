// The game's exposure reseeded from a scene renderer on the fake device:
// once per change of the renderer's output, with the renderer's current
// exposure, the reset flag raised and the timer at 0; the game's state is
// left alone while nothing changes.
#include "app/loop/exposure_reseed.h"

#include <gtest/gtest.h>

#include "game/session/game.h"
#include "render/scene/fake_frames.h"
#include "vfs/vfs.h"

namespace hv {
namespace {

struct Reseed : ::testing::Test {
  test::FakeFrames frames;
  Vfs vfs;
  game::Game game{vfs, nullptr};
  ExposureReseed reseed;

  void ExpectSeededFromTheRenderer(const char* what) {
    const SceneRenderer::CurrentExposure current = frames.scene.Exposure();
    const game::Game::ExposureState& state = game.exposureState;
    EXPECT_FLOAT_EQ(state.exposure, current.exposure) << what;
    EXPECT_FLOAT_EQ(state.inverse, current.inverse) << what;
    EXPECT_FLOAT_EQ(state.ev, current.ev) << what;
    EXPECT_TRUE(state.reset) << what;
    EXPECT_EQ(state.timer, 0.0f) << what;
  }
  // What the game's state holds after the game has gone on with it.
  void GameGoesOn() {
    game.exposureState.reset = false;
    game.exposureState.timer = 2.5f;
  }
};

TEST_F(Reseed, TheFirstRecordedFrameSeedsAndAnUnchangedOneDoesNot) {
  ASSERT_TRUE(frames.ok);
  EXPECT_FALSE(reseed(frames.scene, game)) << "nothing recorded yet: no output to follow";
  EXPECT_FALSE(game.exposureState.reset);
  frames.lighting.fixedExposure = 1;
  frames.lighting.fixedEv = -3.0f;
  frames.Render();
  EXPECT_TRUE(reseed(frames.scene, game));
  ExpectSeededFromTheRenderer("first frame");
  EXPECT_FLOAT_EQ(game.exposureState.ev, -3.0f);
  EXPECT_NE(game.exposureState.exposure, 1.0f) << "the state is the renderer's, not its defaults";

  GameGoesOn();
  frames.lighting.fixedEv = -1.0f;  // a new exposure, the same output
  frames.Render();
  EXPECT_FALSE(reseed(frames.scene, game));
  EXPECT_FALSE(game.exposureState.reset);
  EXPECT_EQ(game.exposureState.timer, 2.5f);
  EXPECT_FLOAT_EQ(game.exposureState.ev, -3.0f);
}

// Each change reseeds once, however many views look afterwards; the game
// handed in is the one seeded.
TEST_F(Reseed, EachChangeReseedsOnce) {
  ASSERT_TRUE(frames.ok);
  frames.Render();
  ASSERT_TRUE(reseed(frames.scene, game));
  struct Change {
    const char* name;
    int hdr, width, height;
  };
  const Change changes[] = {{"HDR on", 1, 320, 180}, {"HDR off", 0, 320, 180}, {"a new size", 0, 640, 360}};
  for (const Change& c : changes) {
    GameGoesOn();
    frames.renderer.hdrMode = c.hdr;
    frames.renderer.SetOutputSize(c.width, c.height);
    frames.Render();
    EXPECT_TRUE(reseed(frames.scene, game)) << c.name;
    ExpectSeededFromTheRenderer(c.name);
    GameGoesOn();
    frames.Render();
    EXPECT_FALSE(reseed(frames.scene, game)) << c.name << ": the next view";
    EXPECT_EQ(game.exposureState.timer, 2.5f) << c.name;
  }
  game::Game other{vfs, nullptr};
  frames.renderer.SetOutputSize(320, 180);
  frames.Render();
  EXPECT_TRUE(reseed(frames.scene, other));
  EXPECT_TRUE(other.exposureState.reset);
  EXPECT_FALSE(game.exposureState.reset) << "only the game handed in";
}

}  // namespace
}  // namespace hv
