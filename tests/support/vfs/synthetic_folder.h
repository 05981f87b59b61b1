// The content of the synthetic game folder that tools/make_synthetic_game
// writes: the base content (DefaultSyntheticGame), the player body with its
// walk motions, what the animation self-test reads, the survival tasks'
// things and the title. The tool and the tests that play its folder build it
// here, so that a test's run plays the same content as the tool's folder.
#pragma once

#include "support/vfs/synthetic_game.h"

namespace hv::test {

SyntheticGame SyntheticGameOfTheFolder();

}  // namespace hv::test
