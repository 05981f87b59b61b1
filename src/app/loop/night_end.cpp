#include "app/loop/night_end.h"

#include "core/log.h"
#include "game/session/game.h"

namespace hv {

bool EndRunningNight(game::Game& game, ProgressWriteBack& back, ProgressGame& progress) {
  // A fallen night was paid at the fall, and the last frame's write-back
  // took its best wave: it is left as it stands.
  if (!game.night || !game.night->active || game.night->dead) return false;
  LogInfo("survival: the program ends during the night; the night is stopped and written back");
  game.StopSurvivalNight();
  back.Frame(progress);
  return true;
}

}  // namespace hv
