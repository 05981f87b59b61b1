/*
 * Runs the platform's file helpers against real files in scratch folders: link detection, the
 * choice of a per-user folder, opening, seeking and reading whole files, and facts about the
 * process. Several tests are tables whose rows pair an input with its expected answer, refusals
 * included. Two lean on state outside the scratch folder: one sets environment variables, and one
 * must start as root to own a folder that it then offers to an unprivileged user.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "display/scoped_env.h"
#include "support/common/scratch.h"
#include "support/common/unprivileged.h"

namespace hv {
namespace {

TEST(PlatformFiles, IsLinkOrJunction) {
  test::ScratchDir dir;
  std::filesystem::create_directory(dir / "real");
  std::filesystem::create_directory_symlink(dir / "real", dir / "link");
  test::WriteFileText(dir / "file", "x");
  // The target is never created, so a check that followed the link would find nothing and answer
  // false; the link itself has to be examined.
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

TEST(PlatformFiles, UserTemporaryFolderIsTheRuntimeFolderWhenAbsolute) {
  test::ScratchDir runtime;
  test::ScratchDir temporary;
  // The two scratch folders differ, so the answer shows which variable it came from.
  test::ScopedEnv env("TMPDIR", temporary.path().string());
  env.Unset("XDG_RUNTIME_DIR");
  struct Case {
    std::optional<std::string> runtime;
    std::filesystem::path folder;
  };
  for (const Case& c : {
           Case{runtime.path().string(), runtime.path()},
           Case{"relative/run", temporary.path()},  // not absolute: not taken
           Case{"", temporary.path()},
           Case{std::nullopt, temporary.path()},
       }) {
    const test::ScopedEnv runtimeFolder("XDG_RUNTIME_DIR", c.runtime);
    EXPECT_EQ(UserTemporaryFolder(), c.folder) << "'" << c.runtime.value_or("(unset)") << "'";
  }
}

// When the name is refused and no fresh folder can be made beside it, no
// path is given at all rather than the folder someone else controls.
TEST(PlatformFiles, MakePrivateFolderNeverGivesAnotherUsersFolder) {
  namespace fs = std::filesystem;
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to set up another user's folder";
  test::ScratchDir scratch;
  // This is mode 0755: 0777 without the write bits of group and others (0022).
  const fs::perms open = fs::perms::all & ~(fs::perms::group_write | fs::perms::others_write);
  fs::permissions(scratch.path(), open);
  fs::create_directory(scratch / "base");
  fs::permissions(scratch / "base", open);  // others cannot make names here
  fs::create_directory(scratch / "base" / "name");
  // With mode 0777 the unprivileged caller could write here, but root owns the folder, and the
  // refusal checked below must name that owner.
  fs::permissions(scratch / "base" / "name", fs::perms::all);
  test::RunUnprivileged([&] {
    const PrivateFolder folder = MakePrivateFolder(scratch / "base", "name");
    EXPECT_TRUE(folder.path.empty()) << folder.path;
    EXPECT_NE(folder.refused.find("belongs to user 0"), std::string::npos) << folder.refused;
  });
  // This user's own folder there is taken as it is.
  fs::permissions(scratch / "base" / "name", fs::perms::owner_all);
  // Back as root, who owns the folder, now with mode 0700, the same name is accepted and the
  // refusal text stays empty.
  const PrivateFolder own = MakePrivateFolder(scratch / "base", "name");
  EXPECT_EQ(own.path, scratch / "base" / "name");
  EXPECT_EQ(own.refused, "");
}

TEST(PlatformFiles, OpenAndSeekBeyondFourGigabytesOffsets) {
  test::ScratchDir dir;
  test::WriteFileText(dir / "f.bin", "0123456789");
  std::FILE* f = OpenCFile(dir / "f.bin", "rb");
  ASSERT_NE(f, nullptr);
  // Each byte equals its own offset, so the character read proves the position. Reading '4' leaves
  // the file at 5, two further is 7, and one back from the end of ten bytes is 9.
  EXPECT_EQ(SeekCFile(f, 4, SeekOrigin::Start), 0);
  EXPECT_EQ(std::fgetc(f), '4');
  EXPECT_EQ(SeekCFile(f, 2, SeekOrigin::Current), 0);
  EXPECT_EQ(std::fgetc(f), '7');
  EXPECT_EQ(SeekCFile(f, -1, SeekOrigin::End), 0);
  EXPECT_EQ(std::fgetc(f), '9');
  // A 64-bit offset is passed whole (sparse positions past 4 GiB are fine).
  EXPECT_EQ(SeekCFile(f, (std::int64_t{1} << 33) + 5, SeekOrigin::Start), 0);
  // The position is 8589934597; an offset cut to 32 bits would have landed on 5.
  EXPECT_EQ(::ftello(f), (off_t{1} << 33) + 5);
  // A position before the start of the file must be reported as a failure, and so must a null file
  // below.
  EXPECT_NE(SeekCFile(f, -100, SeekOrigin::Start), 0);
  std::fclose(f);
  EXPECT_EQ(OpenCFile(dir / "missing", "rb"), nullptr);
  EXPECT_NE(SeekCFile(nullptr, 0, SeekOrigin::Start), 0);
}

TEST(PlatformFiles, WholeFileReadsGiveNoValueForWhatCannotBeRead) {
  test::ScratchDir dir;
  // Sizes around the reader's 64 KiB chunk, with every byte value in them.
  std::string big;
  // This makes 131073 bytes, two full chunks and one byte over, so the last byte needs a read of
  // its own. As 7 is odd, i * 7 passes through all 256 byte values in every 256 steps.
  for (std::size_t i = 0; i < (std::size_t{64} << 10) * 2 + 1; ++i) big.push_back(static_cast<char>(i * 7));
  test::WriteFileText(dir / "empty", "");
  // The length is given because the text holds a zero byte, where a plain C string would end after
  // "a". The "\r\n" must come back unchanged.
  test::WriteFileText(dir / "nul", std::string("a\0b\r\n", 5));
  test::WriteFileText(dir / "chunk", big.substr(0, std::size_t{64} << 10));
  test::WriteFileText(dir / "big", big);
  std::filesystem::create_directory(dir / "folder.txt");
  std::filesystem::create_directory_symlink(dir / "folder.txt", dir / "link.txt");
  struct Case {
    const char* name;
    std::optional<std::string> text;
    FileReadError error;
  };
  for (const Case& c : {
           Case{"empty", std::string(), FileReadError::None},
           Case{"nul", std::string("a\0b\r\n", 5), FileReadError::None},
           Case{"chunk", big.substr(0, std::size_t{64} << 10), FileReadError::None},
           Case{"big", big, FileReadError::None},
           Case{"missing", std::nullopt, FileReadError::Open},
           Case{"folder.txt", std::nullopt, FileReadError::Read},  // opens, but its read fails
           Case{"link.txt", std::nullopt, FileReadError::Read},
       }) {
    SCOPED_TRACE(c.name);
    // Starts as an error, so the rows that expect None pass only if a successful read writes the
    // result.
    FileReadError error = FileReadError::Open;
    std::optional<std::string> text;
    ASSERT_NO_THROW(text = ReadWholeFileText(dir / c.name, &error));
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(error, c.error);
    const std::optional<std::vector<std::uint8_t>> bytes = ReadWholeFileBytes(dir / c.name);
    // Stops here on a mismatch, since the comparison below dereferences c.text whenever bytes were
    // read.
    ASSERT_EQ(bytes.has_value(), c.text.has_value());
    if (bytes) {
      EXPECT_EQ(std::string(bytes->begin(), bytes->end()), *c.text);
    }
  }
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
  // This is the name of the test program itself, so renaming that program means changing it here.
  EXPECT_EQ(exe.filename(), "hv_platform_tests");
  EXPECT_EQ(CurrentProcessId(), static_cast<std::uint32_t>(::getpid()));
}

TEST(PlatformFiles, LongPathsArePlainPaths) {
  // A name of 300 characters is over the usual Linux limit of 255, which does not matter here: the
  // paths are compared and no file is opened.
  const std::string longName = "/tmp/" + std::string(300, 'a');
  EXPECT_EQ(LongPath(longName), std::filesystem::path(longName));
  EXPECT_EQ(LongPath("rel/../x"), std::filesystem::path("rel/../x"));
}

}  // namespace
}  // namespace hv
