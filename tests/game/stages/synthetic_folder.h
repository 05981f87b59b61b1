// The synthetic game folder, written into a scratch folder and mounted.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/common/scratch.h"
#include "support/vfs/synthetic_game.h"
#include "vfs/vfs.h"

namespace hv::test {

struct SyntheticFolder {
  ScratchDir dir;
  Vfs vfs;
  // Call with ASSERT_NO_FATAL_FAILURE.
  void Mount() {
    std::string error;
    ASSERT_TRUE(WriteSyntheticGame(DefaultSyntheticGame(), dir.path(), &error)) << error;
    ASSERT_TRUE(vfs.MountGame(dir.path()));
  }
};

}  // namespace hv::test
