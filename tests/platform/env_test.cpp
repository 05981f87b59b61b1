/*
 * Checks which folder the local lookup picks: a real folder of the given name under the working
 * folder, or else the caller's fallback. The first test passes the working folder as an argument;
 * the second changes the process's own and puts it back.
 */
#include "platform/env.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "support/common/log_capture.h"
#include "support/common/scratch.h"

namespace hv {
namespace {

TEST(ResolveLocalDir, OnlyARealFolderIsTaken) {
  test::ScratchDir dir;
  std::filesystem::create_directories(dir / "real" / "shaders");
  std::filesystem::create_directories(dir / "linked");
  std::filesystem::create_directories(dir / "elsewhere");
  std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "linked" / "shaders");
  test::WriteFileText(dir / "file" / "shaders", "x");
  const std::filesystem::path fallback = "/fallback";
  struct Case {
    const char* what;
    std::filesystem::path workDir;
    const char* name;
    std::filesystem::path expected;
  };
  test::LogCapture log;
  for (const Case& c : {
           Case{"a real folder", dir / "real", "shaders", dir / "real" / "shaders"},
           Case{"missing", dir / "none", "shaders", fallback},
           Case{"a plain file", dir / "file", "shaders", fallback},
           Case{"a symbolic link to a folder", dir / "linked", "shaders", fallback},
           Case{"a mount point", "/", "proc", fallback},
       }) {
    EXPECT_EQ(ResolveLocalDirIn(c.workDir, c.name, fallback), c.expected) << c.what;
  }
  // Falling back is an ordinary outcome, so none of the rows may log anything.
  EXPECT_EQ(log.Text(), "");
}

// The plain form looks in the working folder, not the program's.
TEST(ResolveLocalDir, LooksInTheWorkingFolder) {
  test::ScratchDir dir;
  std::filesystem::create_directories(dir / "voice");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const std::filesystem::path found = ResolveLocalDir("voice", "/fallback");
  const std::filesystem::path missing = ResolveLocalDir("shaders", "/fallback");
  // Restored before the checks, because the working folder belongs to the whole process and later
  // tests would inherit it.
  std::filesystem::current_path(before);
  // The system reports the working folder with links resolved, so the scratch path is resolved too
  // before comparing.
  EXPECT_EQ(found, std::filesystem::canonical(dir.path()) / "voice");
  EXPECT_EQ(missing, "/fallback");
}

}  // namespace
}  // namespace hv
