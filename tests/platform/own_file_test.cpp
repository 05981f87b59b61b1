// A file named to the second that another process may want too: the plain
// name when it is free, else a name of this process's own; another's file is
// never opened.
#include "platform/own_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/common/scratch.h"

namespace hv {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStem = "hv-gpu-fault-dev-20240309-070503";

std::string Write(const fs::path& folder, const std::string& text) {
  const OwnFile out = CreateOwnFile(folder, kStem, ".bin");
  EXPECT_NE(out.file, nullptr) << out.path;
  if (out.file == nullptr) return {};
  EXPECT_EQ(std::fwrite(text.data(), 1, text.size(), out.file), text.size());
  EXPECT_EQ(std::fclose(out.file), 0);
  return out.path.filename().string();
}

TEST(CreateOwnFile, ThePlainNameWhenFreeElseThisProcesssOwn) {
  const std::string own = std::string(kStem) + "-" + std::to_string(::getpid()) + ".bin";
  const std::string plain = std::string(kStem) + ".bin";
  struct Case {
    const char* name;
    bool otherStands;  // another process's file has the plain name
    std::string first, second;  // the names two writes of this process take
  };
  const Case cases[] = {
      {"nothing stands", false, plain, own},
      {"another process's file stands", true, own, own},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScratchDir dir;
    if (c.otherStands) test::WriteFileText(dir / plain, "other copy's fault data");
    EXPECT_EQ(Write(dir.path(), "first"), c.first);
    EXPECT_EQ(Write(dir.path(), "second"), c.second);
    EXPECT_EQ(test::ReadFileText(dir / plain), c.otherStands ? "other copy's fault data" : "first");
    EXPECT_EQ(test::ReadFileText(dir / own), "second");
  }
}

TEST(CreateOwnFile, NoFolderGivesNoFile) {
  test::ScratchDir dir;
  const OwnFile out = CreateOwnFile(dir / "missing", kStem, ".bin");
  EXPECT_EQ(out.file, nullptr);
}

}  // namespace
}  // namespace hv
