/*
 * Checks the text file that records an installation's version, files and game source, and how it
 * is replaced on disk. WriteInstallRecord builds the text, writes it to a name ending in .new and
 * renames that over the old record, so a failure at any step leaves the old record whole and no
 * temporary behind. The tests compare the bytes, read them back with the game's own parser, and
 * pass in FailingCalls to break one system call at a time. The folder must exist already, as the
 * writer does not create it.
 */
#include "updater/setup/install_record.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/common/scratch.h"
#include "update/check/install_files.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

const std::string kDigestA = "3f1c7e0a9b2d4c6e8f0a1b3c5d7e9f1a2b4c6d8e0f1a3b5c7d9e1f2a4b6c8d0e";
const std::string kDigestB = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

std::string Record(const fs::path& folder) { return test::ReadFileText(folder / "hv-install-manifest.txt"); }

// The version line is written even when the version is empty, while the source line appears only
// for a source that is not empty.
TEST(InstallRecord, EmptyListGivesTwoLinesAndThreeWithASource) {
  test::ScratchDir dir;
  WriteInstallRecord(dir.path(), "", {}, "");
  EXPECT_EQ(Record(dir.path()), "hv-port-install 1\nversion=\n");
  WriteInstallRecord(dir.path(), "", {}, "/home/player/games/CUSA58203");
  EXPECT_EQ(Record(dir.path()), "hv-port-install 1\nversion=\nsource=/home/player/games/CUSA58203\n");
  EXPECT_TRUE(test::NamesStartingWith(dir.path(), "hv-install-manifest.txt.new").empty());
}

// A line break in the source would add a forged line; such a source is left out.
TEST(InstallRecord, SourceWithALineBreakIsLeftOut) {
  for (const std::string source : {"/games\nfile=0 hv", "/games\r", "\r\n", "a\rb\nc", "\n"}) {
    SCOPED_TRACE(source);
    test::ScratchDir dir;
    WriteInstallRecord(dir.path(), "1.1.3", {{"hv", kDigestA}}, source);
    EXPECT_EQ(Record(dir.path()), "hv-port-install 1\nversion=1.1.3\nfile=" + kDigestA + " hv\n");
  }
}

// The lines show the order in a readable failure, and the comparison of the whole text then also
// pins the line break at the end, which splitting hides.
TEST(InstallRecord, FilesFollowInListOrderWithTheDigestFirst) {
  test::ScratchDir dir;
  WriteInstallRecord(dir.path(), "0.2.0", {{"hv.exe", kDigestA}, {"shaders/a.spv", kDigestB}}, "");
  const std::vector<std::string> lines = test::SplitLines(Record(dir.path()));
  const std::vector<std::string> expected = {
      "hv-port-install 1",
      "version=0.2.0",
      "file=" + kDigestA + " hv.exe",
      "file=" + kDigestB + " shaders/a.spv",
  };
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(Record(dir.path()), "hv-port-install 1\nversion=0.2.0\nfile=" + kDigestA + " hv.exe\nfile=" + kDigestB +
                                    " shaders/a.spv\n");
}

// The first record has 50 file lines and a source. Writing the short one over it in place without
// cutting the file would leave the tail of the long one.
TEST(InstallRecord, WritingOverALongerRecordLeavesNoLineOfIt) {
  test::ScratchDir dir;
  std::vector<InstalledFile> many;
  for (int i = 0; i < 50; ++i) many.push_back({"old/file" + std::to_string(i) + ".bin", kDigestB});
  WriteInstallRecord(dir.path(), "0.0.9", many, "/old/source");
  WriteInstallRecord(dir.path(), "0.2.0", {{"hv", kDigestA}}, "");
  EXPECT_EQ(Record(dir.path()), "hv-port-install 1\nversion=0.2.0\nfile=" + kDigestA + " hv\n");
}

// The game's reader takes back every file with its digest, paths with
// blanks included.
TEST(InstallRecord, GameReaderReadsEveryFileBack) {
  test::ScratchDir dir;
  const std::vector<InstalledFile> files = {
      {"hv", kDigestA},
      {"shaders/a b.spv", kDigestB},
      {"voice/en-us/two  blanks ", kDigestA},
      {"fonts/NotoSans-Regular.ttf", kDigestB},
  };
  // The path is everything after the single blank behind the digest. The third path holds two
  // blanks in a row and one at its end, so a reader that splits at each blank or trims the line
  // would lose it.
  WriteInstallRecord(dir.path(), "1.1.3", files, "/games/with blank");
  update::InstalledFiles expected;
  for (const InstalledFile& file : files) expected[file.path] = file.sha256;
  EXPECT_EQ(update::ParseInstallRecord(Record(dir.path())), expected);
}

// The system calls of the durable writer, one of them failing.
class FailingCalls : public FileCalls {
 public:
  FailingCalls(std::string step, int error) : step_(std::move(step)), error_(error) {}
  int Open(const fs::path& path, int flags, mode_t mode) override {
    return Fail("open") ? -1 : FileCalls::Open(path, flags, mode);
  }
  ssize_t Write(int fd, const std::uint8_t* bytes, std::size_t size) override {
    // A first short write, then the failure: a partial temporary on disk.
    if (step_ == "write" && !wroteOnce_) {
      // Only 10 bytes are taken the first time. The record's first line alone is longer, so the
      // writer has to call again for the rest and then meets the failure.
      wroteOnce_ = true;
      return FileCalls::Write(fd, bytes, size > 10 ? 10 : size);
    }
    return Fail("write") ? -1 : FileCalls::Write(fd, bytes, size);
  }
  int Fsync(int fd) override { return Fail("flush") ? -1 : FileCalls::Fsync(fd); }
  int Close(int fd) override {
    // The descriptor is really closed before the failure is reported, so that the test does not
    // leak it.
    if (Fail("close")) {
      FileCalls::Close(fd);
      return -1;
    }
    return FileCalls::Close(fd);
  }
  int Rename(const fs::path& from, const fs::path& to) override {
    return Fail("rename") ? -1 : FileCalls::Rename(from, to);
  }

 private:
  // Sets errno as a failed system call does, since the writer reads the cause from there: the
  // rename case expects EXDEV in the exception's code.
  bool Fail(const char* step) {
    if (step_ != step) return false;
    errno = error_;
    return true;
  }
  std::string step_;
  int error_;
  bool wroteOnce_ = false;
};

TEST(InstallRecord, FailedWriteKeepsTheOldRecord) {
  struct Case {
    std::string step;
    int error;
  };
  const Case cases[] = {{"open", EACCES}, {"write", ENOSPC}, {"flush", EIO}, {"close", EIO}, {"rename", EXDEV}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    test::ScratchDir dir;
    WriteInstallRecord(dir.path(), "0.0.9", {{"hv", kDigestB}, {"old.bin", kDigestB}}, "/old");
    const std::string old = Record(dir.path());
    FailingCalls calls(c.step, c.error);
    try {
      WriteInstallRecord(dir.path(), "0.2.0", {{"hv", kDigestA}}, "", calls);
      ADD_FAILURE() << "no error";
    } catch (const fs::filesystem_error& e) {
      EXPECT_EQ(c.step, "rename") << e.what();
      EXPECT_NE(std::string(e.what()).find("rename"), std::string::npos) << e.what();
      EXPECT_EQ(e.path1(), dir / "hv-install-manifest.txt.new");
      EXPECT_EQ(e.path2(), dir / "hv-install-manifest.txt");
      EXPECT_EQ(e.code(), std::error_code(EXDEV, std::generic_category()));
    } catch (const std::runtime_error& e) {
      EXPECT_NE(c.step, "rename");
      EXPECT_EQ(std::string(e.what()), "Could not write the install manifest.");
    }
    EXPECT_EQ(Record(dir.path()), old);
    EXPECT_TRUE(test::NamesStartingWith(dir.path(), "hv-install-manifest.txt.new").empty());
  }
}

// A file cannot be renamed over a folder, so the failure comes from the real system call here. The
// folder keeps its content and the temporary is removed.
TEST(InstallRecord, FolderInTheRecordsPlaceFailsTheRename) {
  test::ScratchDir dir;
  fs::create_directory(dir / "hv-install-manifest.txt");
  test::WriteFileText(dir / "hv-install-manifest.txt" / "inside", "kept");
  try {
    WriteInstallRecord(dir.path(), "0.2.0", {{"hv", kDigestA}}, "");
    ADD_FAILURE() << "no error";
  } catch (const fs::filesystem_error& e) {
    EXPECT_NE(std::string(e.what()).find("rename"), std::string::npos) << e.what();
    EXPECT_EQ(e.path1(), dir / "hv-install-manifest.txt.new");
    EXPECT_EQ(e.path2(), dir / "hv-install-manifest.txt");
  }
  EXPECT_TRUE(fs::is_directory(dir / "hv-install-manifest.txt"));
  EXPECT_EQ(test::ReadFileText(dir / "hv-install-manifest.txt" / "inside"), "kept");
  EXPECT_TRUE(test::NamesStartingWith(dir.path(), "hv-install-manifest.txt.new").empty());
}

TEST(InstallRecord, MissingFolderFailsTheWrite) {
  test::ScratchDir dir;
  try {
    WriteInstallRecord(dir / "missing", "0.2.0", {}, "");
    ADD_FAILURE() << "no error";
  } catch (const fs::filesystem_error& e) {
    ADD_FAILURE() << e.what();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Could not write the install manifest.");
  }
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

}  // namespace
}  // namespace hv::setup
