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

// The dialog program is the first regular executable file of an absolute
// PATH folder: a folder or a plain file of that name is passed over, and so
// is every empty or relative entry, which would name a folder below the
// working folder (here the scratch folder, which holds a zenity of its own
// and one in "rel").
TEST(FileDialog, FindInPathTakesTheFirstExecutableFileOfAnAbsoluteFolder) {
  test::ScratchDir dir;
  const std::string d = dir.path().string();
  const auto makeProgram = [](const std::filesystem::path& file, mode_t mode) {
    std::filesystem::create_directories(file.parent_path());
    test::WriteFileText(file, "#!/bin/sh\nexit 0\n");
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
  };
  makeProgram(dir / "good" / "zenity", 0755);
  makeProgram(dir / "later" / "zenity", 0755);
  makeProgram(dir / "plain" / "zenity", 0644);
  makeProgram(dir / "rel" / "zenity", 0755);
  makeProgram(dir / "zenity", 0755);
  std::filesystem::create_directories(dir / "folder" / "zenity");
  std::filesystem::create_directories(dir / "linked");
  std::filesystem::create_symlink(dir / "later" / "zenity", dir / "linked" / "zenity");

  struct Case {
    std::string path;
    std::string found;  // empty: none
  };
  const std::vector<Case> cases = {
      {d + "/good:" + d + "/later", d + "/good/zenity"},
      {d + "/folder:" + d + "/later", d + "/later/zenity"},
      {d + "/plain:" + d + "/later", d + "/later/zenity"},
      {"rel:" + d + "/later", d + "/later/zenity"},
      {".:" + d + "/later", d + "/later/zenity"},
      {"::" + d + "/later:", d + "/later/zenity"},
      {d + "/linked", d + "/linked/zenity"},
      {d + "/folder:" + d + "/plain:rel:.", ""},
      {"", ""},
  };
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE("PATH=" + c.path);
    test::ScopedEnv env("PATH", c.path.c_str());
    EXPECT_EQ(FindInPath("zenity"), std::filesystem::path(c.found));
  }
  std::filesystem::current_path(before);
}

}  // namespace
}  // namespace hv::sdl
