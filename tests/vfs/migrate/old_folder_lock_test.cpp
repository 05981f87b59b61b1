#include "vfs/migrate/old_folder_lock.h"

#include <gtest/gtest.h>

#include <optional>

#include "move_fixture.h"

namespace hv::platform::move {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using State = OldFolderLock::State;

TEST(OldFolderLock, MissingFolderIsUnavailableAndCreatesNothing) {
  test::ScratchDir dir;
  MigrationHooks hooks;
  testing::FakeClock clock;
  clock.Install(hooks);
  OldFolderLock lock = OldFolderLock::Take(dir / "absent", milliseconds(5000), hooks);
  EXPECT_EQ(lock.state(), State::Unavailable);
  EXPECT_TRUE(lock.folderMissing());
  EXPECT_FALSE(lock.error().empty());
  EXPECT_TRUE(clock.sleeps.empty());
  EXPECT_FALSE(fs::exists(dir / "absent"));
}

TEST(OldFolderLock, HeldUntilReleasedThenTheFileIsGone) {
  test::ScratchDir dir;
  MigrationHooks hooks;
  testing::FakeClock clock;
  clock.Install(hooks);
  OldFolderLock first = OldFolderLock::Take(dir.path(), milliseconds(0), hooks);
  ASSERT_EQ(first.state(), State::Held);
  EXPECT_TRUE(fs::exists(dir / kLockFileName));

  // A second open of the same file in this very process is another holder.
  OldFolderLock second = OldFolderLock::Take(dir.path(), milliseconds(0), hooks);
  EXPECT_EQ(second.state(), State::Busy);

  first.Release();
  EXPECT_FALSE(fs::exists(dir / kLockFileName));
  OldFolderLock third = OldFolderLock::Take(dir.path(), milliseconds(0), hooks);
  EXPECT_EQ(third.state(), State::Held);
  third.Release();
}

TEST(OldFolderLock, DestroyedWithoutReleaseKeepsTheFileButLetsGo) {
  test::ScratchDir dir;
  MigrationHooks hooks;
  {
    OldFolderLock crashed = OldFolderLock::Take(dir.path(), milliseconds(0), hooks);
    ASSERT_EQ(crashed.state(), State::Held);
  }
  EXPECT_TRUE(fs::exists(dir / kLockFileName));
  OldFolderLock next = OldFolderLock::Take(dir.path(), milliseconds(0), hooks);
  EXPECT_EQ(next.state(), State::Held);
}

struct WaitCase {
  std::int64_t waitMs;
  std::vector<std::int64_t> sleeps;
};

class OldFolderLockWait : public ::testing::TestWithParam<WaitCase> {};

TEST_P(OldFolderLockWait, BusyAfterExactlyTheWait) {
  test::ScratchDir dir;
  testing::LockHolder other(dir.path());
  MigrationHooks hooks;
  testing::FakeClock clock;
  clock.Install(hooks);
  OldFolderLock lock = OldFolderLock::Take(dir.path(), milliseconds(GetParam().waitMs), hooks);
  EXPECT_EQ(lock.state(), State::Busy);
  std::vector<std::int64_t> slept;
  for (auto d : clock.sleeps) slept.push_back(d.count());
  EXPECT_EQ(slept, GetParam().sleeps);
}

INSTANTIATE_TEST_SUITE_P(Waits, OldFolderLockWait,
                         ::testing::Values(WaitCase{0, {}}, WaitCase{-20, {}}, WaitCase{1, {1}},
                                           WaitCase{120, {50, 50, 20}}, WaitCase{150, {50, 50, 50}}));

TEST(OldFolderLock, TakenWhenTheOtherCopyLetsGoDuringTheWait) {
  test::ScratchDir dir;
  testing::LockHolder other(dir.path());
  MigrationHooks hooks;
  testing::FakeClock clock;
  clock.Install(hooks);
  clock.onSleep = [&] {
    if (clock.sleeps.size() == 3) other.Release();
  };
  OldFolderLock lock = OldFolderLock::Take(dir.path(), milliseconds(5000), hooks);
  EXPECT_EQ(lock.state(), State::Held);
  EXPECT_EQ(clock.sleeps.size(), 3u);
}

TEST(OldFolderLock, RetriesOnAFreshFileWhenTheHolderDeletedIt) {
  // The holder deletes the name and lets go, as a finished move does. The
  // waiter then holds a lock on a nameless file, which protects nothing: it
  // must start over and hold the file that now carries the name.
  test::ScratchDir dir;
  testing::LockHolder other(dir.path());
  MigrationHooks hooks;
  testing::FakeClock clock;
  clock.Install(hooks);
  clock.onSleep = [&] { other.Release(/*unlinkFirst=*/true); };
  OldFolderLock lock = OldFolderLock::Take(dir.path(), milliseconds(5000), hooks);
  ASSERT_EQ(lock.state(), State::Held);
  EXPECT_TRUE(fs::exists(dir / kLockFileName));
  // While we hold it, nobody else can take the named file.
  OldFolderLock rival = OldFolderLock::Take(dir.path(), milliseconds(0), hooks);
  EXPECT_EQ(rival.state(), State::Busy);
}

TEST(OldFolderLock, ANamelessFileNeverCountsEvenWhenTheNameIsBackAtOnce) {
  // The holder deletes the name and lets go, and a third copy creates and
  // locks a fresh file under that name before the waiter looks again. The
  // waiter's lock on the old, nameless file must not count: the third copy
  // holds the folder.
  test::ScratchDir dir;
  testing::LockHolder other(dir.path());
  std::optional<testing::LockHolder> third;
  MigrationHooks hooks;
  testing::FakeClock clock;
  clock.Install(hooks);
  clock.onSleep = [&] {
    if (third) return;
    other.Release(/*unlinkFirst=*/true);
    third.emplace(dir.path());
  };
  OldFolderLock lock = OldFolderLock::Take(dir.path(), milliseconds(200), hooks);
  EXPECT_EQ(lock.state(), State::Busy);
  EXPECT_EQ(clock.Slept(), milliseconds(200));
}

}  // namespace
}  // namespace hv::platform::move
