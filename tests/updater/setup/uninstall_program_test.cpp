// The built hv-updater uninstalling as the player starts it: from outside the
// installation (a downloaded setup program) and from the installation's own
// updater, which hands the work to its private copy. The installations are
// laid out as a wizard install leaves them: program files named by the
// install record, the player's data/ and mods/, the desktop shortcut and the
// uninstall entry.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "display/scoped_env.h"
#include "platform/child_process.h"
#include "support/common/scratch.h"
#include "support/updater/update_scratch.h"
#include "updater/setup/desktop_shortcut.h"
#include "updater/setup/install_record.h"
#include "updater/setup/uninstall.h"

namespace hv::test {
namespace {

namespace fs = std::filesystem;

const fs::path kUpdater = HV_UPDATER_EXE;

// The processes whose parent is this one, ended ones included.
std::vector<int> ChildrenOfThisProcess() {
  std::vector<int> children;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return children;
  while (const dirent* entry = ::readdir(proc)) {
    const int pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    std::ifstream in("/proc/" + std::string(entry->d_name) + "/stat");
    std::string stat;
    std::getline(in, stat);
    // pid (name) state ppid ...: the name may hold blanks and parentheses.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == ::getpid()) {
      children.push_back(pid);
    }
  }
  ::closedir(proc);
  return children;
}

// The names of the folders created in a folder while the watch was on.
class FolderWatch {
 public:
  explicit FolderWatch(const fs::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_ONLYDIR);
  }
  ~FolderWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  std::vector<std::string> CreatedFolders() {
    std::vector<std::string> names;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if ((event->mask & IN_ISDIR) != 0 && event->len > 0) names.emplace_back(event->name);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return names;
  }

 private:
  int fd_;
};

class UninstallProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // The copy outlives the first run; as this process's orphan it can be
    // waited for.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    env_.Set("HOME", (dir_ / "home").string());
    env_.Unset("XDG_CONFIG_HOME");
    env_.Set("XDG_DATA_HOME", (dir_ / "share").string());
    fs::create_directories(dir_ / "home/Desktop");
    fs::create_directories(dir_ / "run");
    ::chmod((dir_ / "run").c_str(), 0700);
  }

  RunOptions Options() const {
    RunOptions options;
    options.workDir = dir_.path();
    options.program = kUpdater;
    options.timeLimitMs = 120000;
    options.env["HOME"] = (dir_ / "home").string();
    options.env["XDG_CONFIG_HOME"] = std::nullopt;
    options.env["XDG_DATA_HOME"] = (dir_ / "share").string();
    options.env["XDG_RUNTIME_DIR"] = (dir_ / "run").string();
    options.env["DISPLAY"] = std::nullopt;
    options.env["WAYLAND_DISPLAY"] = std::nullopt;
    return options;
  }

  // The layout a wizard install leaves, its record, shortcut and entry
  // written by the install's own writers.
  void MakeInstallation(const fs::path& folder) {
    WriteTree(folder, {{"hv", "game program"},
                       {"hv-updater", "updater program"},
                       {"shaders/a.spv", "shader"},
                       {"CUSA58203/chunk1.psarc", "archive"},
                       {"install-notes.txt", "note"},
                       {"data/hv.ini", "[settings]"},
                       {"data/saves/progress.dat", "progress"},
                       {"mods/mine/init.lua", "print(1)"}});
    const std::string digest(64, '0');
    setup::WriteInstallRecord(folder, "1.1.3",
                              {{"hv", digest}, {"hv-updater", digest}, {"shaders/a.spv", digest},
                               {"CUSA58203/chunk1.psarc", digest}},
                              "package");
    setup::CreateDesktopShortcut(folder);
    setup::RegisterUninstallEntry(folder);
    ASSERT_TRUE(fs::exists(Shortcut()));
    ASSERT_TRUE(fs::exists(Entry()));
  }
  fs::path Shortcut() const { return dir_ / "home/Desktop/Halvane PC Zeda.desktop"; }
  fs::path Entry() const { return dir_ / "share/hv-updater/uninstall/HV_PC_Zeda.ini"; }
  static FileTree PlayerFiles() {
    return {{"data/hv.ini", "[settings]"},
            {"data/saves/progress.dat", "progress"},
            {"mods/mine/init.lua", "print(1)"}};
  }

  // Waits for the copies the first run left running (bounded: one that
  // hangs is ended and fails the test).
  static void WaitForCopies() {
    for (const int pid : ChildrenOfThisProcess()) {
      int status = 0;
      EXPECT_TRUE(WaitForChild(pid, nullptr, 120000, &status)) << "the copy " << pid << " did not end";
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    }
  }

  void ExpectRemoved(const fs::path& folder, bool removeData) {
    if (removeData) {
      EXPECT_FALSE(fs::exists(folder));
    } else {
      EXPECT_EQ(ReadTree(folder), PlayerFiles()) << "data/ and mods/ keep every byte";
    }
    EXPECT_FALSE(fs::exists(Shortcut()));
    EXPECT_FALSE(fs::exists(Entry()));
  }

  ScopedEnv env_;
  ScratchDir dir_;
};

TEST_F(UninstallProgram, FromOutsideTheRemovalRunsInThisProcess) {
  for (const bool removeData : {false, true}) {
    SCOPED_TRACE(removeData);
    const fs::path folder = dir_ / (removeData ? "with data" : "games/hv");
    MakeInstallation(folder);
    FolderWatch watch(dir_ / "run");
    std::vector<std::string> args = {"--uninstall", "--silent"};
    if (removeData) args.push_back("--remove-data");
    args.push_back(folder.string());
    const RunResult run = RunProgram(args, Options());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "") << "a silent run shows nothing";
    EXPECT_TRUE(ChildrenOfThisProcess().empty());
    ExpectRemoved(folder, removeData);
    EXPECT_TRUE(watch.CreatedFolders().empty()) << "no copy was made";
  }
}

TEST_F(UninstallProgram, FromInsideTheCopyRemovesTheInstallationAndItself) {
  struct Case {
    const char* folder;
    std::vector<std::string> options;  // the folder follows only with the data flag
    bool removeData;
  };
  const std::vector<Case> cases = {
      {"games/hv", {"--silent"}, false},  // no folder: the program's own
      {"my games/Halvane PC", {"--remove-data", "--silent"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const fs::path folder = dir_ / c.folder;
    MakeInstallation(folder);
    fs::copy_file(kUpdater, folder / "hv-updater", fs::copy_options::overwrite_existing);
    std::vector<std::string> args = {"--uninstall"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    if (c.removeData) args.push_back(folder.string());
    RunOptions options = Options();
    options.program = folder / "hv-updater";
    FolderWatch watch(dir_ / "run");
    const RunResult run = RunProgram(args, options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    WaitForCopies();
    const std::vector<std::string> made = watch.CreatedFolders();
    ASSERT_EQ(made.size(), 1u) << "the copy's private folder";
    EXPECT_EQ(made[0].rfind("hv-uninstall-", 0), 0u) << made[0];
    ExpectRemoved(folder, c.removeData);
    EXPECT_TRUE(fs::is_empty(dir_ / "run")) << "the copy's file and folder are gone";
  }
}

TEST_F(UninstallProgram, NoInstallationEndsWithOneAndAForeignFolderWithOne) {
  fs::create_directories(dir_ / "empty");
  WriteTree(dir_ / "photos", {{"holiday.jpg", "jpeg"}});
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  const std::vector<Case> cases = {
      {{"--uninstall", "--silent", (dir_ / "empty").string()}, ""},
      {{"--uninstall", (dir_ / "empty").string()},
       "Halvane PC Zeda Setup: No Halvane PC Zeda installation was found in:\n"},
      {{"--uninstall", "--silent", (dir_ / "photos").string()}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const RunResult run = RunProgram(c.args, Options());
    EXPECT_EQ(run.exitCode, 1);
    // Without a display the error box's text goes to standard error.
    EXPECT_EQ(run.err.substr(0, std::string(c.err).size()), c.err);
    if (std::string(c.err).empty()) {
      EXPECT_EQ(run.err, "");
    }
  }
  EXPECT_EQ(ReadTree(dir_ / "photos"), (FileTree{{"holiday.jpg", "jpeg"}}));
}

}  // namespace
}  // namespace hv::test
