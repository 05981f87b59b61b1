// Temporary folders that killed runs left beside installations: removed by
// the next run unless a live run holds them, an update journal names them,
// or they are backups, downloads, links or the caller's own; a run's staging
// folder is held for as long as the run lasts, and a killed fresh install's
// folder is gone after the next install.
#include "updater/setup/stale_temporaries.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/common/hold_in_child.h"
#include "support/common/scratch.h"
#include "update/journal/journal.h"
#include "updater/setup/install_folder.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// A process that holds the lock of `folder` until it is killed.
pid_t HoldInChild(const fs::path& folder) {
  FolderLock lock;  // the child's, held while it waits
  return test::HoldInChild([&] { return lock.Lock(folder); });
}

TEST(StaleTemporaries, OnlyFoldersThatNoLiveRunOrJournalNeedsGo) {
  test::ScratchDir dir;
  const fs::path games = dir / "games";
  for (const char* name : {".hv-install-killed", ".hv-update-killed", ".hv-update-fix-killed", ".hv-install-held",
                           ".hv-update-journalled", ".hv-update-old-journalled", ".hv-update-old-orphan",
                           ".hv-update-dl-killed", ".hv-update-dl-held", ".hv-update-dl-journalled",
                           ".hv-install-MINE", "other", "HV/data"}) {
    fs::create_directories(games / name);
  }
  test::WriteFileText(games / ".hv-install-killed/CUSA58203/chunk1.psarc", "a copy of the game");
  test::WriteFileText(games / ".hv-install-file", "not a folder");
  fs::create_directories(dir / "elsewhere");
  fs::create_directory_symlink(dir / "elsewhere", games / ".hv-install-link");
  test::WriteFileText(games / ".hv-update-dl-killed/hv-setup.bin", "part of a package");
  // An interrupted update of HV, whose undo needs its staging and backup;
  // its download goes with the journal's clean-up.
  update::Journal journal;
  journal.install = games / "HV";
  journal.staging = games / ".hv-update-journalled";
  journal.backup = games / ".hv-update-old-journalled";
  journal.download = games / ".hv-update-dl-journalled";
  journal.steps = {{'r', "hv"}};
  ASSERT_TRUE(update::WriteJournal(UpdateJournalPath(games / "HV"), journal));

  const pid_t holder = HoldInChild(games / ".hv-install-held");
  ASSERT_GT(holder, 0);
  // A live run's package download, before its journal exists.
  const pid_t downloader = HoldInChild(games / ".hv-update-dl-held");
  ASSERT_GT(downloader, 0);
  std::vector<fs::path> removed = RemoveStaleTemporaries(games, "MINE");
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, (std::vector<fs::path>{games / ".hv-install-killed", games / ".hv-update-dl-killed",
                                            games / ".hv-update-fix-killed", games / ".hv-update-killed"}));
  EXPECT_EQ(Names(games),
            (std::set<std::string>{".hv-install-held", ".hv-update-journalled", ".hv-update-old-journalled",
                                   ".hv-update-old-orphan", ".hv-update-dl-held", ".hv-update-dl-journalled",
                                   ".hv-install-MINE", ".hv-install-file", ".hv-install-link", "other", "HV"}));
  EXPECT_TRUE(fs::exists(dir / "elsewhere"));

  // The holders' locks end with them, however they end.
  for (const pid_t child : {holder, downloader}) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  removed = RemoveStaleTemporaries(games, "MINE");
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, (std::vector<fs::path>{games / ".hv-install-held", games / ".hv-update-dl-held"}));

  // A journal that cannot be read may be someone's undo: nothing goes.
  fs::create_directories(games / ".hv-install-killed-again");
  test::WriteFileText(UpdateJournalPath(games / "HV"), "hv-update-journal 1\nstate=");
  EXPECT_TRUE(RemoveStaleTemporaries(games, "MINE").empty());
}

TEST(StaleTemporaries, ALockIsTheHoldersAlone) {
  test::ScratchDir dir;
  const fs::path folder = dir / ".hv-install-x";
  fs::create_directories(folder);
  FolderLock first;
  ASSERT_TRUE(first.Lock(folder));
  EXPECT_TRUE(first.Held());
  const pid_t child = ::fork();
  if (child == 0) {
    FolderLock second;
    ::_exit(second.Lock(folder) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a second process took a held lock";
  first.Release();
  EXPECT_FALSE(first.Held());
  FolderLock again;
  EXPECT_TRUE(again.Lock(folder));
  EXPECT_FALSE(again.Lock(dir / "missing"));
  EXPECT_FALSE(again.Held());
}

}  // namespace
}  // namespace hv::setup
