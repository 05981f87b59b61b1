/*
 * Builds one game object from the base content, which comes first, and hands that same object to
 * each adder in turn.
 */
#include "support/vfs/synthetic_folder.h"

#include "support/vfs/synthetic_anim_test.h"
#include "support/vfs/synthetic_player.h"
#include "support/vfs/synthetic_task_things.h"
#include "support/vfs/synthetic_title.h"

namespace hv::test {

SyntheticGame SyntheticGameOfTheFolder() {
  SyntheticGame game = DefaultSyntheticGame();
  AddPlayerBody(game);
  AddAnimTestData(game);
  AddSyntheticTaskThings(game);
  AddSyntheticTitle(game);
  return game;
}

}  // namespace hv::test
