/*
 * Runs the read-ahead worker over scratch files and checks its byte count, its closing log line
 * and its life cycle. Start hands a list to a background thread, Finished tells when that thread
 * has returned, and Stop must follow before another Start takes effect. A FIFO and a replaced
 * thread start bring about the cases that ordinary files cannot produce reliably: a stop in the
 * middle of a file and a thread that cannot start.
 */
#include "core/read_ahead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <regex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "support/common/log_capture.h"
#include "support/common/scratch.h"

namespace hv {
namespace {

// Waits (without a clock) until the worker has returned.
void WaitUntilFinished(const GameFileReadAhead& readAhead) {
  while (!readAhead.Finished()) std::this_thread::yield();
}

// Keeps the lines that carry the "game files: " tag, whatever their level, so a warning counts as
// well as the closing report.
std::vector<std::string> ReadAheadLines(const test::LogCapture& log) {
  std::vector<std::string> out;
  for (const auto& line : log.Texts()) {
    if (line.find("game files: ") != std::string::npos) out.push_back(line);
  }
  return out;
}

TEST(GameFileReadAhead, ReadsEveryFileAndSkipsMissingOnes) {
  test::ScratchDir dir;
  // The 5 MB in the expected line follows from kBlockSize plus this extra MiB, so another block
  // size would need another text.
  const std::size_t bigSize = GameFileReadAhead::kBlockSize + 1048576 + 3;  // more than one block
  test::WriteFileBytes(dir / "chunk1.psarc", std::vector<unsigned char>(bigSize, 0x5A));
  test::WriteFileText(dir / "small.bin", "abc");
  test::LogCapture log;
  {
    GameFileReadAhead readAhead;
    readAhead.Start({dir / "chunk1.psarc", dir / "missing.qar", dir / "small.bin"});
    WaitUntilFinished(readAhead);
    readAhead.Stop();
    // The missing file adds no bytes and does not end the run: the 3 bytes of small.bin, listed
    // after it, are counted.
    EXPECT_EQ(readAhead.BytesRead(), bigSize + 3);
  }
  const auto lines = ReadAheadLines(log);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(info  game files: 5 MB read ahead into the file cache in \d+\.\d s)")))
      << lines[0];
}

// The line's seconds are wall time on a worker of the lowest priority: on a
// loaded machine even an empty list can take a second or more to be told.
TEST(GameFileReadAhead, EmptyListLogsZeroAtOnce) {
  test::LogCapture log;
  GameFileReadAhead readAhead;
  readAhead.Start({});
  WaitUntilFinished(readAhead);
  readAhead.Stop();
  const auto lines = ReadAheadLines(log);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(info  game files: 0 MB read ahead into the file cache in \d+\.\d s)")))
      << lines[0];
}

TEST(GameFileReadAhead, StopDuringAFileEndsWithStopped) {
  test::ScratchDir dir;
  const auto fifo = dir / "chunk1.psarc";
  // A FIFO in place of a regular file lets the test hold the worker inside a read, because the
  // read blocks while the writing end is open and no data is left.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  test::WriteFileText(dir / "texture.qar", "never read");
  test::LogCapture log;
  GameFileReadAhead readAhead;
  readAhead.Start({fifo, dir / "texture.qar"});
  // Opening the writing end waits until the worker has opened the reading end.
  const int fd = ::open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const std::string part(1000, 'x');
  ASSERT_EQ(::write(fd, part.data(), part.size()), static_cast<ssize_t>(part.size()));
  while (readAhead.BytesRead() < part.size()) std::this_thread::yield();
  // The stop has to be requested before the close. In the other order the worker could see the end
  // of the FIFO first and go on to texture.qar.
  readAhead.RequestStop();
  ::close(fd);  // the blocked read returns; the worker then sees the stop
  readAhead.Stop();
  // Only the 1000 bytes from the FIFO count; the 10 bytes of texture.qar would show here.
  EXPECT_EQ(readAhead.BytesRead(), part.size());
  const auto lines = ReadAheadLines(log);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex(R"(info  game files: 0 MB read ahead into the file cache in \d+\.\d s \(stopped\))")))
      << lines[0];
}

TEST(GameFileReadAhead, SecondStartBeforeStopDoesNothingAfterStopRunsAgain) {
  test::ScratchDir dir;
  // The sizes 100 and 10 differ so that the byte count tells which file was read.
  test::WriteFileText(dir / "a", std::string(100, 'a'));
  test::WriteFileText(dir / "b", std::string(10, 'b'));
  test::LogCapture log;
  GameFileReadAhead readAhead;
  readAhead.Start({dir / "a"});
  readAhead.Start({dir / "b"});  // running: dropped
  WaitUntilFinished(readAhead);
  readAhead.Start({dir / "b"});  // finished but not stopped: dropped
  readAhead.Stop();
  EXPECT_EQ(readAhead.BytesRead(), 100u);
  readAhead.Start({dir / "b"});
  WaitUntilFinished(readAhead);
  readAhead.Stop();
  // The count carries on over runs: 100 from the first plus 10 from the second.
  EXPECT_EQ(readAhead.BytesRead(), 110u);
  EXPECT_EQ(ReadAheadLines(log).size(), 2u);
  readAhead.Stop();  // a second stop is harmless
}

TEST(GameFileReadAhead, AThreadThatCannotStartIsLoggedAndLeftOut) {
  test::ScratchDir dir;
  test::WriteFileText(dir / "a", std::string(100, 'a'));
  test::LogCapture log;
  GameFileReadAhead readAhead;
  int attempts = 0;
  // Replaces the thread start with one that fails as the system does when it has no threads to
  // spare.
  readAhead.SetThreadStartForTesting([&attempts](std::function<void()>) -> std::thread {
    ++attempts;
    throw std::system_error(EAGAIN, std::generic_category(), "thread start");
  });
  // Starts as true, so the false checked below must come from Start.
  bool started = true;
  ASSERT_NO_THROW(started = readAhead.Start({dir / "a"}));
  EXPECT_FALSE(started);
  EXPECT_EQ(attempts, 1);
  // Compares the whole log: the warning is the only line, with no closing report.
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"warn  game files: no read-ahead: its thread cannot start (thread "
                                                   "start: Resource temporarily unavailable)"}));
  // No worker ran, so Finished stays false and WaitUntilFinished would spin forever here.
  EXPECT_FALSE(readAhead.Finished());
  readAhead.Stop();  // nothing to wait for
  EXPECT_EQ(readAhead.BytesRead(), 0u);

  // Left idle: a later start with threads to spare reads as usual.
  readAhead.SetThreadStartForTesting(nullptr);
  EXPECT_TRUE(readAhead.Start({dir / "a"}));
  WaitUntilFinished(readAhead);
  readAhead.Stop();
  EXPECT_EQ(readAhead.BytesRead(), 100u);
  // Two lines: the earlier warning, which carries the same tag, and the report of this run.
  EXPECT_EQ(ReadAheadLines(log).size(), 2u);
}

TEST(GameFileReadAhead, OnlyTheExactValueZeroTurnsItOff) {
  struct Case {
    const char* value;
    bool wanted;
  };
  // The value is compared as text: "00" and " 0" are zero as numbers yet leave the read-ahead on,
  // as do an unset and an empty value.
  for (const Case& c : {Case{nullptr, true}, Case{"0", false}, Case{"00", true}, Case{"", true}, Case{"1", true},
                        Case{" 0", true}}) {
    EXPECT_EQ(ReadAheadWanted(c.value), c.wanted) << (c.value ? c.value : "(unset)");
  }
}

TEST(GameFileReadAhead, ListHoldsTheTwoArchivesInOrder) {
  const auto list = GameFileReadAheadList("/games/x");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], std::filesystem::path("/games/x/chunk1.psarc"));
  EXPECT_EQ(list[1], std::filesystem::path("/games/x/texture.qar"));
}

}  // namespace
}  // namespace hv
