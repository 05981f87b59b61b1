#include "platform/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "support/common/scratch.h"

namespace hv {
namespace {

TEST(PlatformFiles, IsLinkOrJunction) {
  test::ScratchDir dir;
  std::filesystem::create_directory(dir / "real");
  std::filesystem::create_directory_symlink(dir / "real", dir / "link");
  test::WriteFileText(dir / "file", "x");
  std::filesystem::create_symlink(dir / "missing-target", dir / "dangling");
  struct Case {
    std::string path;
    bool link;
  };
  for (const Case& c : {
           Case{(dir / "link").string(), true},
           Case{(dir / "link").string() + "/", true},  // a trailing separator must not follow the link
           Case{(dir / "link").string() + "//", true},
           Case{(dir / "dangling").string(), true},
           Case{(dir / "real").string(), false},
           Case{(dir / "real").string() + "/", false},
           Case{(dir / "file").string(), false},
           Case{(dir / "nothing").string(), false},
           Case{"/", false},
           Case{"//", false},
           Case{"", false},
       }) {
    EXPECT_EQ(IsLinkOrJunction(c.path), c.link) << "'" << c.path << "'";
  }
}

TEST(PlatformFiles, OpenAndSeekBeyondFourGigabytesOffsets) {
  test::ScratchDir dir;
  test::WriteFileText(dir / "f.bin", "0123456789");
  std::FILE* f = OpenCFile(dir / "f.bin", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(SeekCFile(f, 4, SeekOrigin::Start), 0);
  EXPECT_EQ(std::fgetc(f), '4');
  EXPECT_EQ(SeekCFile(f, 2, SeekOrigin::Current), 0);
  EXPECT_EQ(std::fgetc(f), '7');
  EXPECT_EQ(SeekCFile(f, -1, SeekOrigin::End), 0);
  EXPECT_EQ(std::fgetc(f), '9');
  // A 64-bit offset is passed whole (sparse positions past 4 GiB are fine).
  EXPECT_EQ(SeekCFile(f, (std::int64_t{1} << 33) + 5, SeekOrigin::Start), 0);
  EXPECT_EQ(::ftello(f), (off_t{1} << 33) + 5);
  EXPECT_NE(SeekCFile(f, -100, SeekOrigin::Start), 0);
  std::fclose(f);
  EXPECT_EQ(OpenCFile(dir / "missing", "rb"), nullptr);
  EXPECT_NE(SeekCFile(nullptr, 0, SeekOrigin::Start), 0);
}

TEST(PlatformFiles, OpenedFilesAreCloseOnExec) {
  test::ScratchDir dir;
  std::FILE* f = OpenCFile(dir / "w.txt", "w");
  ASSERT_NE(f, nullptr);
  const int flags = ::fcntl(::fileno(f), F_GETFD);
  EXPECT_NE(flags & FD_CLOEXEC, 0);
  std::fclose(f);
}

TEST(PlatformFiles, ExecutablePathAndProcessId) {
  const auto exe = ExecutablePath();
  EXPECT_TRUE(exe.is_absolute());
  EXPECT_EQ(exe.filename(), "hv_platform_tests");
  EXPECT_EQ(CurrentProcessId(), static_cast<std::uint32_t>(::getpid()));
}

TEST(PlatformFiles, LongPathsArePlainPaths) {
  const std::string longName = "/tmp/" + std::string(300, 'a');
  EXPECT_EQ(LongPath(longName), std::filesystem::path(longName));
  EXPECT_EQ(LongPath("rel/../x"), std::filesystem::path("rel/../x"));
}

}  // namespace
}  // namespace hv
