// Where the Vulkan back end takes its shader files from: the working folder's
// "shaders", else the one beside the program, else the build's.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "gpu/vk/shaders.h"
#include "support/common/scratch.h"

namespace hv::vk {
namespace {

namespace fs = std::filesystem;

// What stands at <folder>/shaders.
enum class Entry { kNone, kFolder, kFile, kLinkToFolder };

// Makes the folder itself in every case, so kNone differs from the other entries only in having
// nothing at <folder>/shaders. The link target is used for kLinkToFolder alone.
void Make(const fs::path& folder, Entry entry, const fs::path& linkTarget) {
  fs::create_directories(folder);
  switch (entry) {
    case Entry::kNone: break;
    case Entry::kFolder: fs::create_directories(folder / "shaders"); break;
    case Entry::kFile: test::WriteFileText(folder / "shaders", "not a folder"); break;
    case Entry::kLinkToFolder: fs::create_directory_symlink(linkTarget, folder / "shaders"); break;
  }
}

TEST(ShaderFolderChoice, WorkingFolderThenProgramFolderThenTheBuilds) {
  enum class Answer { kWork, kProgram, kFallback };
  struct Case {
    const char* what;
    Entry work;
    Entry program;
    Answer answer;
  };
  // The answers are kept as an enum because the real paths depend on a scratch folder that each
  // row makes anew.
  const Case cases[] = {
      {"both have one: the working folder's wins", Entry::kFolder, Entry::kFolder, Answer::kWork},
      {"an installed game started from elsewhere", Entry::kNone, Entry::kFolder, Answer::kProgram},
      {"neither: the build's", Entry::kNone, Entry::kNone, Answer::kFallback},
      {"a file in the working folder is no folder", Entry::kFile, Entry::kFolder, Answer::kProgram},
      {"a link in the working folder does not count", Entry::kLinkToFolder, Entry::kFolder, Answer::kProgram},
      {"a link beside the program does not count", Entry::kNone, Entry::kLinkToFolder, Answer::kFallback},
      {"a file beside the program is no folder", Entry::kNone, Entry::kFile, Answer::kFallback},
  };
  for (const Case& c : cases) {
    test::ScratchDir dir;
    const fs::path elsewhere = dir / "elsewhere";
    // Made before the links that point to it, so a refused link is refused for being a link and
    // not for leading nowhere.
    fs::create_directories(elsewhere);
    const fs::path work = dir / "work";
    const fs::path program = dir / "program";
    Make(work, c.work, elsewhere);
    Make(program, c.program, elsewhere);
    // This path is never created, so the fallback rows also show that the last choice is returned
    // without having to exist.
    const fs::path fallback = dir / "build/bin/shaders";
    const fs::path expected = c.answer == Answer::kWork      ? work / "shaders"
                              : c.answer == Answer::kProgram ? program / "shaders"
                                                             : fallback;
    EXPECT_EQ(ResolveShaderFolderIn(work, program, fallback).string(), expected.string()) << c.what;
  }
}

// An empty path stands for a folder that could not be found out. The first call must move on to
// the program's folder; with both empty, the second must end at the fallback, not at a relative
// "shaders" under the test's own working folder.
TEST(ShaderFolderChoice, AWorkingFolderThatCouldNotBeAskedForIsSkipped) {
  test::ScratchDir dir;
  fs::create_directories(dir / "program/shaders");
  EXPECT_EQ(ResolveShaderFolderIn({}, dir / "program", dir / "fallback").string(),
            (dir / "program/shaders").string());
  EXPECT_EQ(ResolveShaderFolderIn({}, {}, dir / "fallback").string(), (dir / "fallback").string());
}

}  // namespace
}  // namespace hv::vk
