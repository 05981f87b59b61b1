#include "platform/durable_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/common/scratch.h"

namespace hv {
namespace {

namespace fs = std::filesystem;

std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

bool IsRegularFile(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The real calls, each noted as it is made: "open <name>", "fsync <name>"
// for the descriptor's file, "rename", "sync folder".
class RecordingCalls : public FileCalls {
 public:
  int Open(const fs::path& path, int flags, mode_t mode) override {
    const int fd = FileCalls::Open(path, flags, mode);
    if (fd >= 0) names_[fd] = path.filename().string();
    lastFlags = flags;
    calls.push_back("open " + path.filename().string());
    return fd;
  }
  int Fsync(int fd) override {
    calls.push_back("fsync " + names_[fd]);
    return FileCalls::Fsync(fd);
  }
  int Rename(const fs::path& from, const fs::path& to) override {
    calls.push_back("rename " + from.filename().string() + " " + to.filename().string());
    return FileCalls::Rename(from, to);
  }
  int SyncFolder(const fs::path& folder) override {
    calls.push_back("sync folder " + folder.filename().string());
    return FileCalls::SyncFolder(folder);
  }
  int Unlink(const fs::path& path) override {
    calls.push_back("unlink " + path.filename().string());
    return FileCalls::Unlink(path);
  }

  std::vector<std::string> calls;
  int lastFlags = 0;

 private:
  std::map<int, std::string> names_;
};

// The order that makes the write survive a power loss: the new bytes are on
// disk before the rename makes them the target's, and the folder entry is
// on disk after it. Dropping either flush breaks this sequence.
TEST(DurableWrite, TheFileIsSyncedBeforeTheRenameAndTheFolderAfterIt) {
  test::ScratchDir dir;
  const fs::path folder = dir.path() / "d";
  fs::create_directories(folder);
  RecordingCalls calls;
  const DurableWriteResult result =
      WriteFileDurably(folder / "target", folder / "target.tmp", Bytes("new bytes"), {}, calls);
  ASSERT_TRUE(result.ok) << result.step;
  EXPECT_EQ(calls.calls, (std::vector<std::string>{"unlink target.tmp", "open target.tmp", "fsync target.tmp",
                                                    "rename target.tmp target", "sync folder d"}));
  EXPECT_EQ(calls.lastFlags & (O_EXCL | O_NOFOLLOW | O_CREAT), O_EXCL | O_NOFOLLOW | O_CREAT);
  EXPECT_EQ(test::ReadFileText(folder / "target"), "new bytes");
  EXPECT_FALSE(fs::exists(folder / "target.tmp"));
}

// Whatever stands at the temporary's name is replaced, never written
// through: a link to a file elsewhere (existing or not), a stale temporary
// of an earlier crash.
TEST(DurableWrite, ALinkOrAStaleFileAtTheTemporaryNameIsNotWrittenThrough) {
  struct Case {
    const char* name;
    bool link;
    bool victimExists;
  };
  for (const Case c : {Case{"link to a file", true, true}, Case{"dangling link", true, false},
                       Case{"stale temporary", false, false}}) {
    SCOPED_TRACE(c.name);
    test::ScratchDir dir;
    const fs::path target = dir.path() / "target";
    const fs::path temp = dir.path() / "target.tmp";
    const fs::path victim = dir.path() / "victim.txt";
    test::WriteFileText(target, "old");
    if (c.victimExists) test::WriteFileText(victim, "victim's own text");
    if (c.link) {
      fs::create_symlink(victim, temp);
    } else {
      test::WriteFileText(temp, "a much longer stale temporary");
    }
    const DurableWriteResult result = WriteFileDurably(target, temp, Bytes("new"));
    ASSERT_TRUE(result.ok) << result.step << " " << result.error;
    EXPECT_EQ(test::ReadFileText(target), "new");
    EXPECT_TRUE(IsRegularFile(target));
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
    if (c.victimExists) {
      EXPECT_EQ(test::ReadFileText(victim), "victim's own text");
    } else {
      EXPECT_FALSE(fs::exists(victim));
    }
  }
}

// A folder at the temporary's name cannot be removed: the write fails at its
// open and the target keeps its bytes.
TEST(DurableWrite, AnUnremovableTemporaryFailsTheOpenAndKeepsTheTarget) {
  test::ScratchDir dir;
  const fs::path target = dir.path() / "target";
  test::WriteFileText(target, "old");
  fs::create_directories(dir.path() / "target.tmp" / "inside");
  const DurableWriteResult result = WriteFileDurably(target, dir.path() / "target.tmp", Bytes("new"));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.step, "open");
  EXPECT_EQ(test::ReadFileText(target), "old");
}

}  // namespace
}  // namespace hv
