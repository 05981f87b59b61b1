// A large compressed entry read while no worker thread can be started: the
// blocks the pool would share are inflated on the reading thread instead, and
// the read neither fails nor throws. This program must be the pool's first
// user.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <system_error>
#include <thread>

#include "core/worker_pool.h"
#include "support/common/log_capture.h"
#include "support/vfs/archive_writers.h"
#include "vfs/psarc_archive.h"

namespace hv {
namespace {

std::atomic<int> gAttempts{0};

std::thread FailingStart(std::function<void()>) {
  ++gAttempts;
  throw std::system_error(EAGAIN, std::generic_category(), "thread start");
}

TEST(PsarcWithoutPool, LargeEntryIsInflatedOnTheReadingThread) {
  test::LogCapture log;
  detail::WorkerPool::SetThreadStartForTesting(FailingStart);
  // 64 compressed blocks: enough for the read to hand them to the pool.
  test::PsarcOptions options;
  options.blockSize = 1024;
  test::PsarcWriter writer(options);
  const test::Bytes big = test::PatternBytes(64 * 1024 - 5, 31);
  writer.Add("as/qorv/big.bin", big);
  std::string error;
  auto archive = PsarcArchive::Open(ArchiveSource::FromMemory(writer.Build(), "test.psarc"), &error);
  ASSERT_TRUE(archive) << error;
  ASSERT_LT(archive->Entries()[1].stored, big.size());  // really compressed

  // Twice: the pool tries again on each read, and fails again.
  for (int i = 0; i < 2; ++i) {
    std::optional<test::Bytes> read;
    EXPECT_NO_THROW(read = archive->Read("as/qorv/big.bin"));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, big);
  }
  EXPECT_GE(gAttempts.load(), 2);
  EXPECT_TRUE(log.Contains("worker threads cannot be started"));
  detail::WorkerPool::SetThreadStartForTesting(nullptr);
}

}  // namespace
}  // namespace hv
