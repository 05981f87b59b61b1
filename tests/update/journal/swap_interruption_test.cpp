// A swap cut short at any point is undone completely: after RollBack every
// file of the installation has its old bytes (by SHA-256) and nothing extra
// is left, the staging folder holds the new files again and the backup holds
// nothing. The same holds when the rollback itself is cut short and run
// again after any of its renames, and when the swapping process is killed
// for real.
//
// The swapper here follows the updater's protocol: the journal "swapping"
// with every step first, then per step its operations ('a': staging to
// install; 'r': a file linked into backup, then staging renamed over it, a
// bundle renamed to backup, then staging to install; 'd': install to
// backup), making missing parent folders on the way. At every cut, of the
// swap and of the rollback, the game program "hv" is in the installation
// whole, old or new, unless the update deletes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "update/journal/journal.h"
#include "update/journal/rollback.h"
#include "update_fixture.h"

namespace hv::update {
namespace {

namespace fs = std::filesystem;
using testing::RunInChild;
using testing::Snapshot;
using testing::Tree;
using testing::UpdateFolders;
using testing::WriteTree;
using Files = std::map<std::string, std::string>;

struct Update {
  Files installed;  // the old version
  Files staged;     // the new files, for steps 'a' and 'r'
  std::vector<JournalStep> steps;
};

constexpr char kBundle[] = "Halvane PC Zeda.app";
constexpr char kNewBundle[] = "Halvane.app";

// An update of a fixed old version: each file replaced, deleted or kept at
// random, the bundle replaced or kept, new files in new nested folders and in
// existing ones, sometimes a new bundle; the steps in random order.
Update Generate(unsigned seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  Update u;
  const char* files[] = {"hv", "hv-updater", "data/base.pak", "data/sub/one.bin", "data/sub/two.bin",
                         "lib/libx.so", "docs/readme.txt"};
  for (const char* file : files) {
    const std::string name = file;
    u.installed[name] = "old " + name + " " + std::to_string(seed);
    switch (pick(5)) {
      case 0:
      case 1:
        u.steps.push_back({'r', name});
        u.staged[name] = "new " + name + " " + std::to_string(seed);
        break;
      case 2: u.steps.push_back({'d', name}); break;
      default: break;
    }
  }
  const std::string bundle = kBundle;
  u.installed[bundle + "/Contents/MacOS/hv"] = "old bundle program";
  u.installed[bundle + "/Contents/Info.plist"] = "old bundle info";
  if (pick(2) == 0) {
    u.steps.push_back({'r', bundle});
    u.staged[bundle + "/Contents/MacOS/hv"] = "new bundle program";
    u.staged[bundle + "/Contents/Resources/icon"] = "new bundle icon";
  }
  const int adds = 1 + pick(3);
  for (int i = 0; i < adds; ++i) {
    const std::string name = pick(2) == 0 ? "new" + std::to_string(pick(2)) + "/deep/f" + std::to_string(i) + ".bin"
                                          : "data/sub/added" + std::to_string(i) + ".bin";
    u.steps.push_back({'a', name});
    u.staged[name] = "added " + name;
  }
  if (pick(2) == 0) {
    u.steps.push_back({'a', kNewBundle});
    u.staged[std::string(kNewBundle) + "/Contents/MacOS/hv"] = "new second bundle";
  }
  std::shuffle(u.steps.begin(), u.steps.end(), rng);
  return u;
}

struct Stop {};

void MakeParents(const fs::path& path, const std::function<void()>& afterOp) {
  if (fs::create_directories(path.parent_path())) afterOp();
}

// The swap; `afterOp` runs after every file operation and may end it.
void Swap(const UpdateFolders& f, const Journal& journal, const std::function<void()>& afterOp) {
  if (!WriteJournal(f.journal, journal)) throw std::runtime_error("cannot write the journal");
  afterOp();
  for (const JournalStep& step : journal.steps) {
    const fs::path target = f.install / step.path;
    const fs::path saved = f.backup / step.path;
    const fs::path staged = f.staging / step.path;
    if (step.kind == 'r' || step.kind == 'd') {
      MakeParents(saved, afterOp);
      if (step.kind == 'r' && step.path != kBundle) {
        fs::create_hard_link(target, saved);
      } else {
        fs::rename(target, saved);
      }
      afterOp();
    }
    if (step.kind == 'a') MakeParents(target, afterOp);
    if (step.kind == 'a' || step.kind == 'r') {
      fs::rename(staged, target);
      afterOp();
    }
  }
}

struct Scene {
  UpdateFolders f;
  Journal journal;
  Tree install, staging;  // before the swap
  std::set<std::string> programs;  // "hv" as before and after the update; empty when it deletes it
};

// The game program is in place, whole, old or new.
void ExpectProgramInPlace(const Scene& s) {
  if (s.programs.empty()) return;
  std::error_code ec;
  const fs::path program = s.f.install / "hv";
  ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(program, ec))) << "no game program in the installation";
  EXPECT_EQ(s.programs.count(hv::test::ReadFileText(program)), 1u) << hv::test::ReadFileText(program);
}

void Prepare(Scene& s, const Update& u) {
  WriteTree(s.f.install, u.installed);
  WriteTree(s.f.staging, u.staged);
  s.journal = s.f.Record();
  s.journal.steps = u.steps;
  s.install = Snapshot(s.f.install);
  s.staging = Snapshot(s.f.staging);
  const bool deleted = std::any_of(u.steps.begin(), u.steps.end(),
                                   [](const JournalStep& step) { return step.kind == 'd' && step.path == "hv"; });
  if (!deleted) {
    s.programs.insert(u.installed.at("hv"));
    if (u.staged.count("hv") != 0) s.programs.insert(u.staged.at("hv"));
  }
}

Tree FilesOnly(const Tree& tree) {
  Tree files;
  for (const auto& [rel, what] : tree) {
    if (what != "<dir>") files[rel] = what;
  }
  return files;
}

// The state a finished rollback must leave.
void ExpectRolledBack(const Scene& s) {
  Tree install = Snapshot(s.f.install);
  install.erase("data/update-journal.txt");
  EXPECT_EQ(install, s.install) << "every old file with its old bytes, nothing extra";
  EXPECT_EQ(FilesOnly(Snapshot(s.f.staging)), FilesOnly(s.staging)) << "the new files back in staging";
  EXPECT_EQ(FilesOnly(Snapshot(s.f.backup)), Tree{}) << "every saved file restored";
}

// Reads the journal the swap left and rolls back; false when there was none.
bool ReadAndRollBack(const Scene& s, const RollbackHooks& hooks, bool& finished) {
  const std::optional<Journal> journal = ReadJournal(s.f.journal);
  if (!journal) return false;
  EXPECT_EQ(*journal, s.journal);
  std::string error;
  finished = RollBack(*journal, &error, hooks);
  if (finished) {
    EXPECT_EQ(error, "");
  }
  return true;
}

class SwapInterruption : public ::testing::TestWithParam<unsigned> {};

TEST_P(SwapInterruption, CutAfterEveryOperationThenRolledBack) {
  const Update u = Generate(GetParam());
  for (std::uint64_t cutAt = 0;; ++cutAt) {
    SCOPED_TRACE("swap cut after operation " + std::to_string(cutAt));
    Scene s;
    Prepare(s, u);
    std::uint64_t ops = 0;
    bool cut = cutAt == 0;  // before the first operation: no swap at all
    try {
      if (!cut) {
        Swap(s.f, s.journal, [&] {
          if (++ops == cutAt) throw Stop{};
        });
      }
    } catch (const Stop&) {
      cut = true;
    }
    ExpectProgramInPlace(s);
    bool finished = false;
    const bool hadJournal = ReadAndRollBack(s, RollbackHooks{}, finished);
    EXPECT_EQ(hadJournal, cutAt > 0) << "the journal is the first thing written";
    if (hadJournal) {
      EXPECT_TRUE(finished);
    }
    ExpectRolledBack(s);
    if (::testing::Test::HasFailure() || !cut) break;
  }
}

TEST_P(SwapInterruption, RollbackCutAfterEveryRenameThenRunAgain) {
  const Update u = Generate(GetParam());
  for (std::uint64_t swapCut = 1;; ++swapCut) {
    bool swapCutShort = false;
    for (std::uint64_t rollbackCut = 1;; ++rollbackCut) {
      SCOPED_TRACE("swap cut after operation " + std::to_string(swapCut) + ", rollback after " +
                   std::to_string(rollbackCut));
      Scene s;
      Prepare(s, u);
      std::uint64_t ops = 0;
      try {
        Swap(s.f, s.journal, [&] {
          if (++ops == swapCut) throw Stop{};
        });
      } catch (const Stop&) {
        swapCutShort = true;
      }
      ExpectProgramInPlace(s);
      RollbackHooks cut;
      bool fired = false;
      cut.stopAfterRename = [&](std::uint64_t n) { return fired = n == rollbackCut; };
      bool finished = false;
      ASSERT_TRUE(ReadAndRollBack(s, cut, finished));
      EXPECT_EQ(finished, !fired);
      ExpectProgramInPlace(s);
      ASSERT_TRUE(ReadAndRollBack(s, RollbackHooks{}, finished));
      EXPECT_TRUE(finished);
      ExpectRolledBack(s);
      if (::testing::Test::HasFailure() || !fired) break;
    }
    if (::testing::Test::HasFailure() || !swapCutShort) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SwapInterruption, ::testing::Range(1u, 9u));

TEST(SwapKilled, RollbackInAFreshProcessRestoresEveryFile) {
  // A seed whose update has every kind of step, nested new folders and both bundles.
  Update u;
  bool found = false;
  for (unsigned seed = 1; seed < 1000 && !found; ++seed) {
    u = Generate(seed);
    bool kinds[3] = {}, bundle = false, newBundle = false, nested = false;
    for (const JournalStep& step : u.steps) {
      kinds[step.kind == 'a' ? 0 : step.kind == 'r' ? 1 : 2] = true;
      bundle |= step.path == kBundle;
      newBundle |= step.path == kNewBundle;
      nested |= step.path.rfind("new", 0) == 0;
    }
    found = kinds[0] && kinds[1] && kinds[2] && bundle && newBundle && nested;
  }
  ASSERT_TRUE(found);
  for (std::uint64_t k = 1;; ++k) {
    SCOPED_TRACE("killed after operation " + std::to_string(k));
    Scene s;
    Prepare(s, u);
    const int swapped = RunInChild([&] {
      std::uint64_t ops = 0;
      try {
        Swap(s.f, s.journal, [&] {
          if (++ops == k) std::raise(SIGKILL);
        });
      } catch (...) {
        return 3;
      }
      return 0;
    });
    ASSERT_TRUE(swapped == 0 || swapped == 128 + SIGKILL) << "swapper status " << swapped;
    ExpectProgramInPlace(s);
    const int rolledBack = RunInChild([&] {
      const std::optional<Journal> journal = ReadJournal(s.f.journal);
      if (!journal) return 1;
      return RollBack(*journal) ? 0 : 2;
    });
    EXPECT_EQ(rolledBack, 0);
    ExpectRolledBack(s);
    if (::testing::Test::HasFailure() || swapped == 0) break;
  }
}

}  // namespace
}  // namespace hv::update
