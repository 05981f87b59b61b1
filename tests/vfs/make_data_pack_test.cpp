// The packing tool: a folder becomes a data pack whose entries are the
// folder's files by relative path, and a file whose name would leave its
// folder stops it.
#include <gtest/gtest.h>

#include "support/common/scratch.h"
#include "vfs/data_pack.h"

namespace hv {
namespace {

std::filesystem::path PackTool() { return std::filesystem::path(HV_BINARY_DIR) / "bin" / "make_data_pack"; }

test::RunResult Pack(const test::ScratchDir& dir, const std::filesystem::path& folder,
                     const std::filesystem::path& output) {
  test::RunOptions options;
  options.workDir = dir.path();
  options.program = PackTool();
  return test::RunProgram({folder.string(), output.string()}, options);
}

TEST(MakeDataPack, PacksAFolderByRelativePath) {
  test::ScratchDir dir;
  test::WriteFileText(dir / "in" / "script.txt", "step\n");
  test::WriteFileText(dir / "in" / "text" / "eng.txt", "hello");
  test::WriteFileText(dir / "in" / "pictures" / "logo.png", std::string("\x89PNG\0\1", 6));
  const auto run = Pack(dir, dir / "in", dir / "out.hvdp");
  ASSERT_EQ(run.exitCode, 0) << run.err;

  DataPack pack = DataPack::OpenFile(dir / "out.hvdp");
  ASSERT_TRUE(pack.IsOpen());
  ASSERT_EQ(pack.Entries().size(), 3u);
  EXPECT_EQ(pack.Entries()[0].name, "pictures/logo.png");
  EXPECT_EQ(pack.Entries()[1].name, "script.txt");
  EXPECT_EQ(pack.Entries()[2].name, "text/eng.txt");
  const auto logo = pack.Read("pictures/logo.png");
  ASSERT_TRUE(logo);
  EXPECT_EQ(std::string(logo->begin(), logo->end()), std::string("\x89PNG\0\1", 6));

  // Packing again into the same folder leaves the older pack out.
  const auto again = Pack(dir, dir / "in", dir / "in" / "self.hvdp");
  ASSERT_EQ(again.exitCode, 0) << again.err;
  const auto twice = Pack(dir, dir / "in", dir / "in" / "self.hvdp");
  ASSERT_EQ(twice.exitCode, 0) << twice.err;
  EXPECT_FALSE(DataPack::OpenFile(dir / "in" / "self.hvdp").Contains("self.hvdp"));
}

TEST(MakeDataPack, RefusesANameThatLeavesItsFolder) {
  test::ScratchDir dir;
  test::WriteFileText(dir / "in" / "ok.txt", "fine");
  // On Windows this name climbs out of the folder.
  test::WriteFileText(dir / "in" / "..\\outside.txt", "no");
  const auto run = Pack(dir, dir / "in", dir / "out.hvdp");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("..\\outside.txt"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "out.hvdp"));
}

TEST(MakeDataPack, RefusesAMissingFolderAndABadCommandLine) {
  test::ScratchDir dir;
  EXPECT_EQ(Pack(dir, dir / "none", dir / "out.hvdp").exitCode, 1);
  test::RunOptions options;
  options.workDir = dir.path();
  options.program = PackTool();
  EXPECT_EQ(test::RunProgram({"only-one"}, options).exitCode, 2);
}

}  // namespace
}  // namespace hv
