// A file's version where no version library exists: every file, present or
// not, answers "no version".
#include "platform/file_version.h"

#include <gtest/gtest.h>

#include "support/common/scratch.h"

namespace hv {
namespace {

TEST(FileVersion, NoVersionForAnyFileHere) {
  test::ScratchDir dir;
  test::WriteFileText(dir.path() / "amd_fidelityfx_loader_dx12.dll", "MZ not really");
  EXPECT_EQ(FileVersionString(dir.path() / "amd_fidelityfx_loader_dx12.dll"), "no version");
  EXPECT_EQ(FileVersionString(dir.path() / "absent.dll"), "no version");
  EXPECT_EQ(FileVersionString({}), "no version");
}

}  // namespace
}  // namespace hv
