// The session's extras over the program's game: the PC page's free camera
// and photo mode requests reach the game's own free-camera flag, by which
// the game poses the body seen from outside under the free camera.
#include "app/photo_upkeep.h"

#include <gtest/gtest.h>

#include <utility>

#include "game/session/game.h"
#include "vfs/vfs.h"

namespace hv {
namespace {

TEST(PhotoUpkeepGameFlag, ThePcPageRequestsSetAndClearTheGamesFreeCameraFlag) {
  App app;
  Vfs vfs;
  game::Game game{vfs, nullptr};
  PhotoUpkeep upkeep(app, game, nullptr);
  struct Step {
    const char* name;
    int request;  // 1 the free camera row, 2 the photo mode row
    bool flag;
  };
  const Step steps[] = {
      {"free camera on", 1, true},
      {"free camera off", 1, false},
      {"photo mode on", 2, true},
      {"photo mode off", 2, false},
      {"free camera on again", 1, true},
      {"photo mode over it", 2, true},
      {"photo mode left", 2, true},
      {"free camera off again", 1, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    app.extrasRequest = s.request;
    upkeep.Extras(true, nullptr);
    EXPECT_EQ(app.freeCameraOn, s.flag);
    EXPECT_EQ(game.freeCamera, s.flag);
  }
  // A date or the theater starting ends photo mode and the free camera.
  app.extrasRequest = 2;
  upkeep.Extras(true, nullptr);
  ASSERT_TRUE(game.freeCamera);
  upkeep.photo().LeaveForSession();
  EXPECT_FALSE(game.freeCamera);
}

// A 4K photo's frame leaves the renderer's targets at the photo's size
// (3840 x 1607 for 2.39:1 in a 16:9 window) until the next frame's follow
// the window again. The panel's masks on that next frame, like a photo taken
// on it, still frame the photo in the window's picture: measured in the
// photo's own size the crop would be the whole frame.
TEST(PhotoUpkeepMasks, TheMasksFrameThePhotoInTheWindowsPictureAfterAPhotoSizeFrame) {
  App app;
  Vfs vfs;
  game::Game game{vfs, nullptr};
  PhotoUpkeep upkeep(app, game, nullptr);
  app.extrasRequest = 2;
  upkeep.Extras(true, nullptr);
  ASSERT_TRUE(upkeep.photo().photoMode());
  upkeep.photo().panel.settings.aspect = 1;  // 2.39:1
  app.renderer.options.targetSize = {1920, 1080};
  const float height = (1920.0f / 1080.0f) / 2.39f;
  for (const auto& [width, targetHeight] : {std::pair{1920, 1080}, std::pair{3840, 1607}}) {
    SCOPED_TRACE(width);
    app.renderer.SetOutputSize(width, targetHeight);
    upkeep.Gather(1.0 / 60.0);
    EXPECT_NEAR(upkeep.panelView().crop[1], (1.0f - height) / 2.0f, 1e-4f);
    EXPECT_NEAR(upkeep.panelView().crop[3], height, 1e-4f);
  }
  EXPECT_EQ(app.renderer.FrameOutputSize().width, 1920u);
  EXPECT_EQ(app.renderer.FrameOutputSize().height, 1080u);
}

}  // namespace
}  // namespace hv
