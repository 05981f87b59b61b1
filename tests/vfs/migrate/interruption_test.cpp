// A crash after any single file operation of the move, followed by a normal
// start, never loses a file: right after the crash every file the player had
// exists, complete, under a name that a later start looks at; after the next
// start everything sits in the data folder and the old folder is gone.
#include <gtest/gtest.h>

#include <set>

#include "move_fixture.h"
#include "vfs/migrate/user_data_migration.h"

namespace hv::platform {
namespace {

namespace fs = std::filesystem;
using testing::FileSpec;
using testing::MoveFolders;
using testing::Snapshot;
using Tree = std::map<std::string, std::string>;

struct MoveSetup {
  const char* name;
  std::vector<FileSpec> old;
  std::vector<FileSpec> data;
};

// Every file holds different bytes, so finding the bytes finds the file.
const MoveSetup kSetups[] = {
    {"FirstMove",
     {{"HV_Save_Data0", "slot zero", 100},
      {"HV_Save_Data1", "slot one, newer than the data folder's", 300},
      {"hv.ini", "old settings", 50},
      {"hv.log", "old log", 60},
      {"reports/a/r1.txt", "report one", 70},
      {"reports/r2.txt", "report two", 80}},
     {{"HV_Save_Data1", "slot one as the new version left it", 200},
      {"hv.ini", "new settings", 500},
      {"hv.log", "this run's log", 1000}}},
    {"EarlierCopy",
     {{"HV_Save_Data0", "slot zero", 100},
      {"HV_Save_Data1", "slot one, played on in the old version", 300},
      {"hv.ini", "old settings", 50},
      {"reports/r3.txt", "a report made after the copy", 310}},
     {{"HV_Save_Data0", "slot zero", 100},
      {"HV_Save_Data1", "slot one as copied", 110},
      {"hv.ini", "new settings", 500},
      {"HV_Save_Data1.bak", "a bak kept long ago", 20}}},
};

bool IsTemp(const std::string& rel) {
  const std::string suffix = ".hv-move-tmp";
  return rel.size() >= suffix.size() && rel.compare(rel.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The bytes of every file, under names a later start looks at: the old
// folder, the data folder, its .bak names. Temporary copies do not count.
std::multiset<std::string> Kept(const fs::path& old, const fs::path& data) {
  std::multiset<std::string> kept;
  for (const auto& [rel, bytes] : Snapshot(old)) {
    if (rel != ".hv-move.lock") kept.insert(bytes);
  }
  for (const auto& [rel, bytes] : Snapshot(data)) {
    if (!IsTemp(rel)) kept.insert(bytes);
  }
  return kept;
}

void ExpectAllKept(const MoveSetup& s, const MoveFolders& f, const char* when) {
  const std::multiset<std::string> kept = Kept(f.old, f.data);
  for (const FileSpec& file : s.old) {
    EXPECT_TRUE(kept.count(file.bytes)) << when << ": lost the old " << file.rel;
  }
  for (const FileSpec& file : s.data) {
    EXPECT_TRUE(kept.count(file.bytes)) << when << ": lost the data folder's " << file.rel;
  }
}

class Interruption : public ::testing::TestWithParam<MoveSetup> {};

TEST_P(Interruption, AfterEveryFileOperationThenASecondStart) {
  const MoveSetup& s = GetParam();
  std::uint64_t crashAt = 1;
  for (;; ++crashAt) {
    SCOPED_TRACE("crash after file operation " + std::to_string(crashAt));
    MoveFolders f;
    testing::WriteFiles(f.old, s.old);
    testing::WriteFiles(f.data, s.data);
    const LegacyMoveQuestion yes = [](LegacyQuestion, const fs::path&) { return std::optional<bool>(true); };

    bool crashed = false;
    MigrationHooks first;
    first.crashAfterFileOp = [&](std::uint64_t n) {
      crashed = n == crashAt;
      return crashed;
    };
    MigrationOutcome out;
    MigrateLegacyUserData(out, f.data, f.old, true, yes, first);
    ExpectAllKept(s, f, "after the crash");

    MigrateLegacyUserData(out, f.data, f.old, true, yes, MigrationHooks{});
    ExpectAllKept(s, f, "after the next start");
    EXPECT_TRUE(out.usable);
    EXPECT_FALSE(out.savesMoveFailed);
    EXPECT_FALSE(out.savesNotMoved);
    EXPECT_FALSE(fs::exists(f.old)) << "the next start finishes the move";
    const Tree data = Snapshot(f.data);
    for (const auto& [rel, bytes] : data) EXPECT_FALSE(IsTemp(rel)) << "left behind: " << rel;
    // Each old file sits at its own name or one of that name's .bak names.
    for (const FileSpec& file : s.old) {
      bool found = false;
      for (const auto& [rel, bytes] : data) {
        found |= bytes == file.bytes && rel.rfind(file.rel, 0) == 0 &&
                 (rel == file.rel || (rel.size() >= 4 && rel.compare(rel.size() - 4, 4, ".bak") == 0));
      }
      EXPECT_TRUE(found) << file.rel << " is not in the data folder";
    }
    if (::testing::Test::HasFailure() || !crashed) break;
  }
  EXPECT_GT(crashAt, 10u) << "the move should take many file operations";
}

INSTANTIATE_TEST_SUITE_P(Setups, Interruption, ::testing::ValuesIn(kSetups),
                         [](const ::testing::TestParamInfo<MoveSetup>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hv::platform
