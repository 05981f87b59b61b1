// The file and folder dialogs over a stand-in for the desktop's zenity: a
// script on PATH that answers as the dialog would.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "display/scoped_env.h"
#include "platform/sdl.h"
#include "support/common/scratch.h"

namespace hv::sdl {
namespace {

// Someone else on the machine has made, in the temporary folder, links under
// the names this process's dialog output could be given, each to a file of
// theirs that they rewrite once the dialog has answered. The answer is still
// the one the dialog gave, and their files never get the dialog's output.
TEST(FileDialog, TheAnswerIsTheDialogsOwnNotWhatAFileMadeBeforehandHolds) {
  test::ScratchDir dir;
  std::filesystem::create_directories(dir / "bin");
  std::filesystem::create_directories(dir / "tmp");
  std::filesystem::create_directories(dir / "theirs");
  std::string rewrites;
  std::vector<std::filesystem::path> theirs;
  for (int n = 0; n < 64; ++n) {
    const std::string number = std::to_string(n);
    const std::filesystem::path file = dir / "theirs" / (number + ".txt");
    test::WriteFileText(file, "/planted/before\n");
    std::filesystem::create_symlink(
        file, dir / "tmp" / ("hv-dialog-" + std::to_string(::getpid()) + "-" + number + ".txt"));
    rewrites += "echo /planted/after >> '" + file.string() + "'\n";
    theirs.push_back(file);
  }
  const std::filesystem::path zenity = dir / "bin" / "zenity";
  test::WriteFileText(zenity, "#!/bin/sh\necho /chosen/by/the/player\n" + rewrites);
  ASSERT_EQ(::chmod(zenity.c_str(), 0755), 0);
  test::ScopedEnv env;
  env.Set("PATH", (dir / "bin").string()).Set("TMPDIR", (dir / "tmp").string());

  const DialogResult result = ShowOpenFolderDialog("Game folder");
  EXPECT_TRUE(result.available);
  ASSERT_TRUE(result.path);
  EXPECT_EQ(*result.path, std::filesystem::path("/chosen/by/the/player"));
  for (const std::filesystem::path& file : theirs) {
    EXPECT_EQ(test::ReadFileText(file), "/planted/before\n/planted/after\n") << file;
  }
  // The dialog's own output file is gone again: only the links remain.
  std::size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "tmp")) {
    EXPECT_TRUE(entry.is_symlink()) << entry.path();
    ++entries;
  }
  EXPECT_EQ(entries, theirs.size());
}

}  // namespace
}  // namespace hv::sdl
