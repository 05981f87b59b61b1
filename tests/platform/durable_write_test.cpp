#include "platform/durable_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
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

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The name of a temporary with its process and write number ("-<pid>-<n>")
// cut to "-*", so that a sequence of calls reads the same in every run.
std::string Shown(const fs::path& path) {
  std::string name = path.filename().string();
  const std::string own = "-" + std::to_string(::getpid()) + "-";
  if (const std::size_t at = name.rfind(own); at != std::string::npos) name = name.substr(0, at) + "-*";
  return name;
}

// A process id that no process has: ids are given out below pid_max.
long UnusedProcessId() {
  long pidMax = 0;
  std::ifstream("/proc/sys/kernel/pid_max") >> pidMax;
  return pidMax > 0 ? pidMax : 4194304;  // the largest pid_max a 64-bit kernel takes
}

// The real calls, each noted as it is made: "open <name>", "fsync <name>"
// for the descriptor's file, "rename", "sync folder", with the temporary's
// process and number shown as "*".
class RecordingCalls : public FileCalls {
 public:
  int Open(const fs::path& path, int flags, mode_t mode) override {
    const int fd = FileCalls::Open(path, flags, mode);
    if (fd >= 0) names_[fd] = Shown(path);
    lastFlags = flags;
    opened.push_back(path);
    calls.push_back("open " + Shown(path));
    return fd;
  }
  int Fsync(int fd) override {
    calls.push_back("fsync " + names_[fd]);
    return FileCalls::Fsync(fd);
  }
  int Rename(const fs::path& from, const fs::path& to) override {
    calls.push_back("rename " + Shown(from) + " " + to.filename().string());
    return FileCalls::Rename(from, to);
  }
  int SyncFolder(const fs::path& folder) override {
    calls.push_back("sync folder " + folder.filename().string());
    return FileCalls::SyncFolder(folder);
  }
  int Unlink(const fs::path& path) override {
    calls.push_back("unlink " + Shown(path));
    return FileCalls::Unlink(path);
  }

  std::vector<std::string> calls;
  std::vector<fs::path> opened;
  int lastFlags = 0;

 private:
  std::map<int, std::string> names_;
};

// The order that makes the write survive a power loss: the new bytes are on
// disk before the rename makes them the target's, and the folder entry is
// on disk after it. Dropping either flush breaks this sequence. The
// temporary is named after the target, the process and the write.
TEST(DurableWrite, TheFileIsSyncedBeforeTheRenameAndTheFolderAfterIt) {
  test::ScratchDir dir;
  const fs::path folder = dir.path() / "d";
  fs::create_directories(folder);
  RecordingCalls calls;
  const DurableWriteResult result =
      WriteFileDurably(folder / "target", folder / "target.tmp", Bytes("new bytes"), {}, calls);
  ASSERT_TRUE(result.ok) << result.step;
  EXPECT_EQ(calls.calls, (std::vector<std::string>{"open target.tmp-*", "fsync target.tmp-*",
                                                    "rename target.tmp-* target", "sync folder d"}));
  EXPECT_EQ(calls.lastFlags & (O_EXCL | O_NOFOLLOW | O_CREAT), O_EXCL | O_NOFOLLOW | O_CREAT);
  ASSERT_EQ(calls.opened.size(), 1u);
  EXPECT_TRUE(calls.opened[0].filename().string().starts_with("target.tmp-" + std::to_string(::getpid()) + "-"));
  EXPECT_EQ(test::ReadFileText(folder / "target"), "new bytes");
  EXPECT_EQ(Names(folder), std::vector<std::string>{"target"});

  // The next write has a temporary of its own.
  ASSERT_TRUE(WriteFileDurably(folder / "target", folder / "target.tmp", Bytes("newer"), {}, calls).ok);
  ASSERT_EQ(calls.opened.size(), 2u);
  EXPECT_NE(calls.opened[0], calls.opened[1]);
}

// Whatever stands at the name every write's temporary had before it was
// named after its process is never written through, and it is removed once
// the write is done: a link to a file elsewhere (existing or not), a stale
// temporary of an earlier crash.
TEST(DurableWrite, ALinkOrAStaleFileAtTheOldTemporaryNameIsNotWrittenThrough) {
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

// The real calls; the first open finds its name already taken, as when
// another process's file or a planted link appears there between the choice
// of the name and the open.
class TakenNameCalls : public FileCalls {
 public:
  explicit TakenNameCalls(fs::path victim) : victim_(std::move(victim)) {}
  int Open(const fs::path& path, int flags, mode_t mode) override {
    if (taken.empty()) {
      taken = path;
      fs::create_symlink(victim_, path);
    }
    return FileCalls::Open(path, flags, mode);
  }
  fs::path taken;

 private:
  fs::path victim_;
};

// A temporary name found taken is passed over for another: the file there
// is neither written through nor removed, and the write still lands.
TEST(DurableWrite, ATakenTemporaryNameIsPassedOver) {
  test::ScratchDir dir;
  const fs::path target = dir.path() / "target";
  const fs::path victim = dir.path() / "victim.txt";
  test::WriteFileText(target, "old");
  test::WriteFileText(victim, "victim's own text");
  TakenNameCalls calls(victim);
  const DurableWriteResult result = WriteFileDurably(target, dir.path() / "target.tmp", Bytes("new"), {}, calls);
  ASSERT_TRUE(result.ok) << result.step << " " << result.error;
  EXPECT_EQ(test::ReadFileText(target), "new");
  EXPECT_TRUE(IsRegularFile(target));
  EXPECT_EQ(test::ReadFileText(victim), "victim's own text");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(calls.taken)));
  EXPECT_EQ(fs::read_symlink(calls.taken), victim);
}

// The writer of another copy of the game, saving the same file: its calls
// are the real ones; `stall` stops it after half its bytes, as if it were
// still writing when the other write finishes (its write fails there, and it
// does not get as far as removing its temporary).
class OtherCopyCalls : public FileCalls {
 public:
  explicit OtherCopyCalls(bool stall) : stall_(stall) {}
  int Open(const fs::path& path, int flags, mode_t mode) override {
    const int fd = FileCalls::Open(path, flags, mode);
    if (fd >= 0) temporary = path;
    return fd;
  }
  ssize_t Write(int fd, const std::uint8_t* bytes, std::size_t size) override {
    if (!stall_) return FileCalls::Write(fd, bytes, size);
    if (halfWritten_) {
      errno = EIO;
      return -1;
    }
    halfWritten_ = true;
    return FileCalls::Write(fd, bytes, size / 2);
  }
  int Unlink(const fs::path& path) override { return halfWritten_ ? 0 : FileCalls::Unlink(path); }

  fs::path temporary;

 private:
  bool stall_;
  bool halfWritten_ = false;
};

// The real calls of this copy's write; while its bytes are being flushed,
// the other copy writes the same target with `other`'s calls.
class FlushWithOtherWrite : public FileCalls {
 public:
  FlushWithOtherWrite(fs::path target, fs::path temp, std::string bytes, OtherCopyCalls& other)
      : target_(std::move(target)), temp_(std::move(temp)), bytes_(std::move(bytes)), other_(other) {}
  int Fsync(int fd) override {
    if (!otherDone_) {
      otherDone_ = true;
      otherResult = WriteFileDurably(target_, temp_, Bytes(bytes_), {}, other_);
    }
    return FileCalls::Fsync(fd);
  }
  DurableWriteResult otherResult;

 private:
  fs::path target_, temp_;
  std::string bytes_;
  OtherCopyCalls& other_;
  bool otherDone_ = false;
};

// Two copies of the game save the same file at once: the second starts
// while the first flushes its bytes. Neither removes the other's temporary
// or renames it into place, so the target ends up holding one write's bytes
// whole, and a write reported done has its own bytes in the target.
TEST(DurableWrite, AnotherWriteOfTheSameFileDuringTheFlushIsNotTakenForThisOne) {
  struct Case {
    const char* name;
    bool stall;
  };
  for (const Case c : {Case{"the other write runs to its end", false}, Case{"the other write is under way", true}}) {
    SCOPED_TRACE(c.name);
    test::ScratchDir dir;
    const fs::path target = dir.path() / "hv.ini";
    const fs::path temp = dir.path() / "hv.ini.tmp";
    test::WriteFileText(target, "old");
    const std::string mine = "this copy's record, whole";
    const std::string theirs = "the other copy's record, a longer one";
    OtherCopyCalls other(c.stall);
    FlushWithOtherWrite calls(target, temp, theirs, other);
    const DurableWriteResult result = WriteFileDurably(target, temp, Bytes(mine), {}, calls);

    EXPECT_EQ(calls.otherResult.ok, !c.stall) << calls.otherResult.step;
    EXPECT_TRUE(result.ok) << result.step << " " << result.error;
    // This write renamed last: its bytes are the target's.
    EXPECT_EQ(test::ReadFileText(target), mine);
    if (c.stall) {
      // The other copy's temporary stays as it is until that copy is done.
      ASSERT_FALSE(other.temporary.empty());
      EXPECT_NE(other.temporary.filename(), "hv.ini");
      EXPECT_EQ(test::ReadFileText(other.temporary), theirs.substr(0, theirs.size() / 2));
      EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"hv.ini", other.temporary.filename().string()}));
    } else {
      EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"hv.ini"});
    }
  }
}

// Temporaries that writes cut short left behind go once a write of the same
// file is done: the one at the old fixed name and those of processes that
// have ended. Those of running processes (this one's parent, saving now)
// stay, and so do folders, other files' temporaries and other names; none of
// them keeps the write from landing.
TEST(DurableWrite, AWriteRemovesTheTemporariesOfEndedWritersOnly) {
  const long unused = UnusedProcessId();
  ASSERT_TRUE(::kill(static_cast<pid_t>(unused), 0) != 0 && errno == ESRCH) << "process " << unused << " exists";
  test::ScratchDir dir;
  const fs::path target = dir.path() / "target";
  test::WriteFileText(target, "old");
  const std::string ended = "target.tmp-" + std::to_string(unused) + "-0";
  const std::string running = "target.tmp-" + std::to_string(::getppid()) + "-3";
  for (const std::string& name : {std::string("target.tmp"), ended, running, std::string("other.tmp-") +
                                  std::to_string(unused) + "-0", std::string("target.tmp-x-0"),
                                  std::string("target.tmp.old")}) {
    test::WriteFileText(dir.path() / name, "left");
  }
  fs::create_directories(dir.path() / ("target.tmp-" + std::to_string(unused) + "-1") / "inside");

  const DurableWriteResult result = WriteFileDurably(target, dir.path() / "target.tmp", Bytes("new"));
  ASSERT_TRUE(result.ok) << result.step << " " << result.error;
  EXPECT_EQ(test::ReadFileText(target), "new");
  std::vector<std::string> kept = {"other.tmp-" + std::to_string(unused) + "-0", "target", "target.tmp-x-0",
                                   "target.tmp.old", running, "target.tmp-" + std::to_string(unused) + "-1"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(Names(dir.path()), kept);

  // A folder at the old fixed name cannot be removed; it is no reason to fail.
  fs::create_directories(dir.path() / "target.tmp" / "inside");
  ASSERT_TRUE(WriteFileDurably(target, dir.path() / "target.tmp", Bytes("newer")).ok);
  EXPECT_EQ(test::ReadFileText(target), "newer");
  EXPECT_TRUE(fs::is_directory(dir.path() / "target.tmp"));
}

// The real calls, with the call named `step` failing as a full disk or a
// failing device makes it.
class FailingStep : public FileCalls {
 public:
  explicit FailingStep(std::string step) : step_(std::move(step)) {}
  ssize_t Write(int fd, const std::uint8_t* bytes, std::size_t size) override {
    return step_ == "write" ? Fail(ENOSPC) : FileCalls::Write(fd, bytes, size);
  }
  int Fsync(int fd) override { return step_ == "flush" ? Fail(EIO) : FileCalls::Fsync(fd); }
  int Close(int fd) override {
    const int result = FileCalls::Close(fd);
    return step_ == "close" ? Fail(EIO) : result;
  }
  int Rename(const fs::path& from, const fs::path& to) override {
    return step_ == "rename" ? Fail(EBUSY) : FileCalls::Rename(from, to);
  }

 private:
  static int Fail(int error) {
    errno = error;
    return -1;
  }
  std::string step_;
};

// A write that fails at any step says which, keeps the target's bytes and
// leaves no temporary behind; a folder that does not exist fails the open.
TEST(DurableWrite, AFailedWriteKeepsTheTargetAndLeavesNoTemporary) {
  struct Case {
    const char* step;
    int error;
  };
  for (const Case c : {Case{"write", ENOSPC}, Case{"flush", EIO}, Case{"close", EIO}, Case{"rename", EBUSY}}) {
    SCOPED_TRACE(c.step);
    test::ScratchDir dir;
    const fs::path target = dir.path() / "target";
    test::WriteFileText(target, "old");
    FailingStep calls(c.step);
    const DurableWriteResult result = WriteFileDurably(target, dir.path() / "target.tmp", Bytes("new"), {}, calls);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.step, c.step);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(test::ReadFileText(target), "old");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"target"});
  }
  test::ScratchDir dir;
  const DurableWriteResult result =
      WriteFileDurably(dir.path() / "missing" / "target", dir.path() / "missing" / "target.tmp", Bytes("new"));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.step, "open");
  EXPECT_EQ(result.error, ENOENT);
  EXPECT_TRUE(Names(dir.path()).empty());
}

// A target marked read-only (no write bit set) keeps its bytes and its mode,
// and no temporary is made for it; one with any write bit is replaced. The
// rule rests on the bits alone, so it holds for root too.
TEST(DurableWrite, ATargetMarkedReadOnlyIsNotReplaced) {
  struct Case {
    mode_t mode;
    bool replaced;
  };
  for (const Case c : {Case{0444, false}, Case{0400, false}, Case{0555, false}, Case{0000, false},
                       Case{0644, true}, Case{0600, true}, Case{0464, true}, Case{0200, true}}) {
    SCOPED_TRACE(testing::Message() << "mode 0" << std::oct << c.mode);
    test::ScratchDir dir;
    const fs::path target = dir.path() / "target";
    test::WriteFileText(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
    RecordingCalls calls;
    const DurableWriteResult result = WriteFileDurably(target, dir.path() / "target.tmp", Bytes("new"), {}, calls);
    EXPECT_EQ(result.ok, c.replaced) << result.step;
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    if (c.replaced) {
      EXPECT_EQ(test::ReadFileText(target), "new");
    } else {
      EXPECT_EQ(result.step, "rename");
      EXPECT_EQ(result.error, EACCES);
      EXPECT_TRUE(calls.calls.empty()) << calls.calls.front();
      EXPECT_EQ(st.st_mode & 07777, c.mode);
      ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
      EXPECT_EQ(test::ReadFileText(target), "old");
    }
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"target"});
  }
}

}  // namespace
}  // namespace hv
