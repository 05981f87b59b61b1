// The session's extras over the program's game: the PC page's free camera
// and photo mode requests reach the game's own free-camera flag, by which
// the game poses the body seen from outside under the free camera.
#include "app/photo_upkeep.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace hv
