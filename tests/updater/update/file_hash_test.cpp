#include "updater/update/file_hash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/common/openssl_exit_probe.h"
#include "support/common/scratch.h"
#include "support/common/unprivileged.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = 1048576;
constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();
const std::string kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Bytes without a short period, so a block read twice or skipped changes the digest.
std::string PatternBytes(std::uint64_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::uint64_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    bytes[i] = static_cast<char>(x >> 24);
  }
  return bytes;
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Python's hashlib over the first `limit` bytes of a file, one digest per
// (file, limit) pair; empty when python3 is missing.
struct HashCase {
  fs::path file;
  std::uint64_t size;
  std::uint64_t limit;
};
std::vector<std::string> HashlibDigests(const fs::path& workDir, const std::vector<HashCase>& cases) {
  if (!fs::exists("/usr/bin/python3")) return {};
  std::vector<std::string> args = {"-c",
                                   "import hashlib, sys\n"
                                   "pairs = sys.argv[1:]\n"
                                   "for name, limit in zip(pairs[0::2], pairs[1::2]):\n"
                                   "    data = open(name, 'rb').read()\n"
                                   "    print(hashlib.sha256(data[:int(limit)]).hexdigest())\n"};
  for (const HashCase& c : cases) {
    args.push_back(c.file.string());
    args.push_back(std::to_string(c.limit));
  }
  test::RunOptions options;
  options.workDir = workDir;
  options.program = "/usr/bin/python3";
  const test::RunResult run = test::RunProgram(args, options);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return test::SplitLines(run.out);
}

// The text of the runtime error that `hash` throws, or "no error: <digest>".
template <typename Hash>
std::string ErrorOf(Hash&& hash) {
  try {
    return "no error: " + hash();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
}

std::string Unreadable(const fs::path& file, int error, const std::string& reason = "") {
  return "Could not read or hash this file to verify its integrity: " + file.string() + " (error " +
         std::to_string(error) + ")" + reason;
}

const std::string kAccessDenied = " (access denied: an antivirus or the folder's permissions)";
const std::string kKeptOpen = " (another program, often an antivirus, kept it open)";

bool IsLowerHexDigest(const std::string& text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Every size around the 1 MiB block with every kind of limit, against hashlib.
TEST(FileHash, SizesAndLimitsMatchHashlib) {
  test::ScratchDir dir;
  const std::vector<std::uint64_t> sizes = {0, 1, kMiB - 1, kMiB, kMiB + 1, 3 * kMiB + 5};
  std::vector<HashCase> cases;
  for (std::uint64_t size : sizes) {
    const fs::path file = dir / ("f" + std::to_string(size));
    WriteBytes(file, PatternBytes(size, static_cast<std::uint32_t>(size)));
    for (std::uint64_t limit : {std::uint64_t{0}, std::uint64_t{1}, size, size + 1, kNoLimit}) {
      cases.push_back({file, size, limit});
    }
  }
  const std::vector<std::string> reference = HashlibDigests(dir.path(), cases);
  if (reference.empty()) GTEST_SKIP() << "python3 is not installed";
  ASSERT_EQ(reference.size(), cases.size());

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const HashCase& c = cases[i];
    SCOPED_TRACE("size " + std::to_string(c.size) + ", limit " + std::to_string(c.limit));
    const std::string digest = Sha256FileHex(c.file, c.limit);
    EXPECT_EQ(digest, reference[i]);
    EXPECT_TRUE(IsLowerHexDigest(digest)) << digest;
    if (c.limit == 0) {
      EXPECT_EQ(digest, kEmptyDigest);
    }
    if (c.limit == kNoLimit) {
      EXPECT_EQ(HashWholeFile(c.file), reference[i]);
      EXPECT_EQ(HashFileAtCurrentSize(c.file), reference[i]);
    }
  }
}

// The size is read before the file is opened: bytes added after that are not
// hashed, while the whole-file hash takes them.
TEST(FileHash, CurrentSizeIsTheSizeReadFirst) {
  test::ScratchDir dir;
  const fs::path file = dir / "growing.bin";
  const std::string first = PatternBytes(kMiB + 7, 1);
  const std::string added = PatternBytes(1000, 2);
  WriteBytes(file, first);
  WriteBytes(dir / "first.bin", first);
  WriteBytes(dir / "all.bin", first + added);

  FileHashHooks growing;
  growing.open = [&](const fs::path& path) {
    std::ofstream(path, std::ios::binary | std::ios::app).write(added.data(), static_cast<std::streamsize>(added.size()));
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  };
  EXPECT_EQ(HashFileAtCurrentSize(file, growing), HashWholeFile(dir / "first.bin"));
  EXPECT_EQ(HashWholeFile(file), HashWholeFile(dir / "all.bin"));
  EXPECT_NE(HashWholeFile(dir / "first.bin"), HashWholeFile(dir / "all.bin"));
}

TEST(FileHash, FilesThatCannotBeReadFailAtOnce) {
  test::ScratchDir dir;
  int waits = 0;
  FileHashHooks hooks;
  hooks.wait = [&](std::chrono::milliseconds) { ++waits; };

  const fs::path missing = dir / "missing.bin";
  EXPECT_EQ(ErrorOf([&] { return HashWholeFile(missing, hooks); }), Unreadable(missing, ENOENT));
  EXPECT_EQ(ErrorOf([&] { return HashFileAtCurrentSize(missing, hooks); }), Unreadable(missing, ENOENT));
  EXPECT_EQ(ErrorOf([&] { return Sha256FileHex(missing, 0, hooks); }), Unreadable(missing, ENOENT));

  fs::create_directory(dir / "folder");
  EXPECT_EQ(ErrorOf([&] { return HashWholeFile(dir / "folder", hooks); }), Unreadable(dir / "folder", EISDIR));
  EXPECT_EQ(ErrorOf([&] { return HashFileAtCurrentSize(dir / "folder", hooks); }),
            Unreadable(dir / "folder", EISDIR));
  EXPECT_EQ(waits, 0);
}

// Root reads every file, so the check runs as an unprivileged user.
TEST(FileHash, UnreadableFileFailsAtOnceWithTheAccessReason) {
  test::ScratchDir dir;
  const fs::path file = dir / "locked.bin";
  WriteBytes(file, "program bytes");
  test::RunUnprivileged(
      [&] {
        ASSERT_EQ(::chmod(file.c_str(), 0), 0);
        int waits = 0;
        FileHashHooks hooks;
        hooks.wait = [&](std::chrono::milliseconds) { ++waits; };
        EXPECT_EQ(ErrorOf([&] { return HashWholeFile(file, hooks); }), Unreadable(file, EACCES, kAccessDenied));
        EXPECT_EQ(waits, 0);
      },
      {dir.path()});
}

// A read that fails after a good opening reports the read's error.
TEST(FileHash, ReadErrorIsReported) {
  test::ScratchDir dir;
  const fs::path file = dir / "file.bin";
  WriteBytes(file, "bytes");
  int pipeEnds[2] = {-1, -1};
  ASSERT_EQ(::pipe(pipeEnds), 0);
  FileHashHooks hooks;
  // The write end of a pipe cannot be read: EBADF.
  hooks.open = [&](const fs::path&) { return pipeEnds[1]; };
  EXPECT_EQ(ErrorOf([&] { return HashWholeFile(file, hooks); }), Unreadable(file, EBADF));
  ::close(pipeEnds[0]);
}

// The cancel check is asked before the opening and before every read: the
// three blocks of a file of 2 MiB + 1 byte, and without a limit a fourth read
// that finds the end. A cancel at any of them stops the hash.
TEST(FileHash, CancelBeforeOpeningOrAnyBlock) {
  test::ScratchDir dir;
  const fs::path file = dir / "file.bin";
  const std::uint64_t size = 2 * kMiB + 1;
  WriteBytes(file, PatternBytes(size, 3));
  const std::string digest = HashWholeFile(file);

  for (const auto& [limit, reads] : {std::pair{size, 3}, std::pair{kNoLimit, 4}}) {
    const int asksInAll = 1 + reads;
    for (int cancelAt = 1; cancelAt <= asksInAll + 1; ++cancelAt) {
      SCOPED_TRACE("limit " + std::to_string(limit) + ", cancel at ask " + std::to_string(cancelAt));
      int asks = 0;
      int opens = 0;
      FileHashHooks hooks;
      hooks.cancelled = [&] { return ++asks == cancelAt; };
      hooks.open = [&](const fs::path& path) {
        ++opens;
        return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      };
      const std::string result = ErrorOf([&] { return Sha256FileHex(file, limit, hooks); });
      if (cancelAt <= asksInAll) {
        EXPECT_EQ(result, "Installation cancelled.");
        EXPECT_EQ(asks, cancelAt);
        EXPECT_EQ(opens, cancelAt == 1 ? 0 : 1);
      } else {
        EXPECT_EQ(result, "no error: " + digest);
        EXPECT_EQ(asks, asksInAll);
      }
    }
  }
}

// Opening fails `failures` times with `error`, then opens the file.
struct OpenCase {
  int error;
  int failures;
  bool hashed;
  int opens;
  int waits;
  std::string reason;
};

TEST(FileHash, OpeningIsRetriedWhileAnotherProgramHoldsTheFile) {
  test::ScratchDir dir;
  const fs::path file = dir / "held.bin";
  WriteBytes(file, PatternBytes(5000, 4));
  const std::string digest = HashWholeFile(file);

  const OpenCase cases[] = {
      {EBUSY, 99, true, 100, 99, ""},
      {EBUSY, 100, false, 100, 99, kKeptOpen},
      {ETXTBSY, 99, true, 100, 99, ""},
      {ETXTBSY, 100, false, 100, 99, kKeptOpen},
      {EACCES, 1, false, 1, 0, kAccessDenied},
      {EPERM, 1, false, 1, 0, kAccessDenied},
      {EIO, 1, false, 1, 0, ""},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE("errno " + std::to_string(c.error) + " " + std::to_string(c.failures) + " times");
    int opens = 0;
    int asks = 0;
    std::vector<std::chrono::milliseconds> waits;
    FileHashHooks hooks;
    hooks.cancelled = [&] {
      ++asks;
      return false;
    };
    hooks.wait = [&](std::chrono::milliseconds wait) { waits.push_back(wait); };
    hooks.open = [&](const fs::path& path) {
      if (opens++ < c.failures) {
        errno = c.error;
        return -1;
      }
      return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    };
    const std::string result = ErrorOf([&] { return HashWholeFile(file, hooks); });
    EXPECT_EQ(result, c.hashed ? "no error: " + digest : Unreadable(file, c.error, c.reason));
    EXPECT_EQ(opens, c.opens);
    EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>(c.waits, std::chrono::milliseconds(100)));
    // One ask before each opening, and before the file's only block and the
    // read that finds its end.
    EXPECT_EQ(asks, c.opens + (c.hashed ? 2 : 0));
  }
}

// The hash is the first use of OpenSSL in an update's steps; it must leave
// OpenSSL alive for the network threads that may outlast the process's end.
TEST(FileHashDeathTest, TheFirstHashRegistersNoOpenSslCleanUp) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  test::ScratchDir dir;
  const fs::path file = dir.path() / "empty.bin";
  WriteBytes(file, "");
  EXPECT_EXIT(
      {
        std::atexit(test::ExitWithOpenSslState);
        if (HashWholeFile(file, {}) != kEmptyDigest) _exit(2);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace hv::setup
