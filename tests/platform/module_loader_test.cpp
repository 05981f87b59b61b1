// Whether the process holds a module, by its file name.
#include "platform/module_loader.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

TEST(ProcessModules, AModuleIsFoundByItsFileNameInAnyLetterCase) {
  // Every program of this system runs on the C library.
  EXPECT_TRUE(ProcessHasModule("libc.so.6"));
  EXPECT_TRUE(ProcessHasModule("LIBC.SO.6"));
  // A folder is not part of the name; a part of a name is not the name.
  EXPECT_FALSE(ProcessHasModule("/lib/x86_64-linux-gnu/libc.so.6"));
  EXPECT_FALSE(ProcessHasModule("libc.so"));
  EXPECT_FALSE(ProcessHasModule("graphics-hook64.dll"));
  EXPECT_FALSE(ProcessHasModule(""));
  EXPECT_FALSE(ProcessHasModule(nullptr));
}

}  // namespace
}  // namespace hv
