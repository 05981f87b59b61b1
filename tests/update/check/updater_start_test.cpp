// The updater's start at exit: the recording program stands in for
// hv-updater in a scratch installation whose path holds blanks, the program
// folder of a child whose working folder is another one, and the arguments
// it received are compared whole.
#include "update/check/updater_start.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/log.h"
#include "platform/env.h"
#include "platform/files.h"
#include "record_pipe.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"

namespace hv::update {
namespace {

namespace fs = std::filesystem;

// Forks a child that calls StartUpdater with `options`, with `folder` as its
// program folder and the folder of `logFile` as its working folder; its pid.
pid_t StartUpdaterInChild(const fs::path& folder, const RestartOptions& options, const fs::path& pipe,
                          const fs::path& logFile) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    OverrideProgramFolderForTests(folder);
    if (::chdir(logFile.parent_path().c_str()) != 0) ::_exit(2);
    ::setenv("HV_TEST_RECORD_PIPE", pipe.c_str(), 1);
    OpenLog(logFile);
    StartUpdater(options, 3);
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return pid;
}

TEST(StartUpdater, ArgumentsAsOneListEach) {
  const std::vector<std::vector<std::string>> passOn = {
      {"--headless", "--game", "/games/the game", "--frames", "10"},
      {},
  };
  for (const std::vector<std::string>& args : passOn) {
    SCOPED_TRACE(args.size());
    test::ScratchDir scratch;
    const fs::path inst = fs::canonical(scratch.path()) / "Halvane PC with blanks";
    fs::create_directories(inst);
    testing::InstallRecorder(inst / "hv-updater");
    const testing::RecordPipe pipe(scratch.path());
    RestartOptions options;
    options.restartArgs = args;
    const pid_t pid = StartUpdaterInChild(inst, options, pipe.path(), scratch / "hv.log");
    const std::optional<std::vector<std::string>> recorded = pipe.Read();
    ASSERT_TRUE(recorded);
    std::vector<std::string> expected = {PathUtf8(inst), "--game-update", PathUtf8(inst), "--pid",
                                         std::to_string(pid), "--lang", "3", "--"};
    expected.insert(expected.end(), args.begin(), args.end());
    EXPECT_EQ(*recorded, expected);
    EXPECT_EQ(test::SplitLines(test::ReadFileText(scratch / "hv.log")).size(), 1u);
    EXPECT_NE(test::ReadFileText(scratch / "hv.log").find("info  update: " + PathUtf8(inst / "hv-updater") + " started"),
              std::string::npos);
  }
}

TEST(StartUpdater, MissingUpdaterIsLogged) {
  test::ScratchDir scratch;
  const fs::path inst = fs::canonical(scratch.path());
  StartUpdaterInChild(inst, RestartOptions(), inst / "unused.pipe", inst / "hv.log");
  const std::string log = test::ReadFileText(inst / "hv.log");
  EXPECT_NE(log.find("error update: " + PathUtf8(inst / "hv-updater") + " could not be started"), std::string::npos)
      << log;
}

}  // namespace
}  // namespace hv::update
