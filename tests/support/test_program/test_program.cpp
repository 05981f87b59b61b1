// What every test program does for the children of its death tests:
//
// - A "threadsafe" death test starts the program again for its child. gtest
//   starts it by the path the program was started with, which a build of the
//   same tree may be relinking at that moment: the child then fails to start
//   ("execv ... failed: Permission denied", "Text file busy") or runs another
//   program whose death tests do not match. The child runs the program that
//   is running instead, through /proc/self/exe.
// - A child ends without running destructors, so the scratch folders it made
//   are removed by the test's own process when the test ends
//   (support/common/scratch.h).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/common/scratch.h"

namespace {

class DeathTestChildren : public testing::EmptyTestEventListener {
 public:
  void OnTestProgramStart(const testing::UnitTest&) override {
    std::vector<std::string> args = testing::internal::GetArgvs();
    if (args.empty()) return;
    args[0] = "/proc/self/exe";
    testing::internal::SetInjectableArgvs(args);
  }
  void OnTestEnd(const testing::TestInfo&) override { hv::test::RemoveChildScratchFolders(); }
};

[[maybe_unused]] const bool kDeathTestChildren =
    (testing::UnitTest::GetInstance()->listeners().Append(new DeathTestChildren), true);

}  // namespace
