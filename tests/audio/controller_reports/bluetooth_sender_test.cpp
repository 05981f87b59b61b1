/*
 * Runs BluetoothReportSender against a fake clock and a fake device, so pacing, backlog, failure
 * and stopping can be checked without real time or hardware. The test thread pushes reports, the
 * sender's worker hands them to FakeDevice::Write, and the device notes the clock's time and the
 * bytes. The tests steer the worker by holding writes or by blocking its pacing wait, and use the
 * Await methods to know where it stands before they go on. Clock and device are declared before
 * the sender, since it refers to both until it is destroyed.
 */
#include "audio/controller_reports/bluetooth_sender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "support/common/log_capture.h"

namespace hv {
namespace {

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kStart = 5'000 * kMs;

// A clock that moves only when told: a pacing wait either jumps to its
// deadline, or (blocking) waits for a real wake-up and reports that it waits.
class FakeClock final : public SenderClock {
 public:
  explicit FakeClock(bool jump) : jump_(jump) {}
  std::int64_t NowNs() override { return now_.load(); }
  void Advance(std::int64_t ns) { now_ += ns; }
  // Called with the sender's lock held. In jump mode it returns at once with the time moved to the
  // deadline. Otherwise it ignores the deadline, so a notification of cv has to end the wait.
  void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, std::int64_t deadlineNs) override {
    if (jump_) {
      std::int64_t now = now_.load();
      // Raises the time to the deadline but never lowers it. A failed exchange reloads now, so an
      // Advance from another thread that already passed the deadline ends the loop.
      while (now < deadlineNs && !now_.compare_exchange_weak(now, deadlineNs)) {
      }
      return;
    }
    {
      std::lock_guard g(mutex_);
      ++waits_;
    }
    waiting_.notify_all();
    cv.wait(lock);
  }
  // Blocks until a pacing wait has begun.
  void AwaitWait() {
    // waits_ is not reset, so this returns at once if a pacing wait has begun at any time since
    // the clock was made.
    std::unique_lock g(mutex_);
    waiting_.wait(g, [this] { return waits_ > 0; });
  }

 private:
  const bool jump_;
  std::atomic<std::int64_t> now_{kStart};
  std::mutex mutex_;
  std::condition_variable waiting_;
  int waits_ = 0;
};

// Records every write with the clock's time. A write may take time on the
// clock, be held until released, or accept fewer bytes than given.
class FakeDevice final : public HidReportDevice {
 public:
  explicit FakeDevice(FakeClock& clock) : clock_(clock) {}

  // Counts the entry before it waits on held_, which lets a test tell a stalled write from one not
  // yet begun. Waiting releases mutex_, so Release and the Await methods can still get in.
  int Write(std::span<const std::uint8_t> report) override {
    std::unique_lock g(mutex_);
    ++entered_;
    changed_.notify_all();
    changed_.wait(g, [this] { return !held_; });
    writes_.push_back({clock_.NowNs(), std::vector<std::uint8_t>(report.begin(), report.end())});
    // The record above already holds the start time, so the delay shows in the time of the second
    // write and not in the first.
    if (writes_.size() == 1) clock_.Advance(firstWriteTakes_);
    changed_.notify_all();
    // A short write reports one byte less than given, for example 141 of 142, though the whole
    // report has been recorded.
    return shortWrites_ ? static_cast<int>(report.size()) - 1 : static_cast<int>(report.size());
  }
  std::string LastError() override { return "link lost"; }

  void Hold() {
    std::lock_guard g(mutex_);
    held_ = true;
  }
  void Release() {
    {
      std::lock_guard g(mutex_);
      held_ = false;
    }
    changed_.notify_all();
  }
  void FailWrites() {
    std::lock_guard g(mutex_);
    shortWrites_ = true;
  }
  void FirstWriteTakes(std::int64_t ns) {
    // Takes effect on the first write alone, so set it before the sender can write.
    std::lock_guard g(mutex_);
    firstWriteTakes_ = ns;
  }
  // Blocks until `n` writes have been entered (held or not).
  void AwaitEntered(int n) {
    std::unique_lock g(mutex_);
    changed_.wait(g, [&] { return entered_ >= n; });
  }
  // Blocks until `n` writes are done.
  void AwaitWrites(std::size_t n) {
    std::unique_lock g(mutex_);
    changed_.wait(g, [&] { return writes_.size() >= n; });
  }
  std::vector<std::int64_t> Times() {
    std::lock_guard g(mutex_);
    std::vector<std::int64_t> t;
    for (const auto& w : writes_) t.push_back(w.time);
    return t;
  }
  std::vector<std::uint8_t> FirstBytes() {
    std::lock_guard g(mutex_);
    std::vector<std::uint8_t> b;
    for (const auto& w : writes_) b.push_back(w.bytes.at(0));
    return b;
  }

 private:
  struct Record {
    std::int64_t time;
    std::vector<std::uint8_t> bytes;
  };
  FakeClock& clock_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Record> writes_;
  int entered_ = 0;
  bool held_ = false;
  bool shortWrites_ = false;
  std::int64_t firstWriteTakes_ = 0;
};

// The default of 462 bytes is the largest size Push accepts. The id goes into byte 0, where
// FirstBytes finds it again, so size must be at least 1.
std::vector<std::uint8_t> Report(std::uint8_t id, std::size_t size = 462) {
  std::vector<std::uint8_t> r(size, 0);
  r[0] = id;
  return r;
}

TEST(BluetoothSenderTest, DualShockModeWritesOneReportPer16Ms) {
  FakeClock clock(true);
  FakeDevice device(clock);
  test::LogCapture log;
  BluetoothReportSender sender(device, BluetoothSenderMode::DualShockSpeaker, &clock);
  for (std::uint8_t i = 1; i <= 4; ++i) ASSERT_TRUE(sender.Push(Report(i)));
  device.AwaitWrites(4);
  EXPECT_EQ(device.Times(), (std::vector<std::int64_t>{kStart, kStart + 16 * kMs, kStart + 32 * kMs, kStart + 48 * kMs}));
  EXPECT_EQ(device.FirstBytes(), (std::vector<std::uint8_t>{1, 2, 3, 4}));
  // AwaitWrites can return while the worker is still inside Write. Stopping first makes sure that
  // what it logs after the write is there to read.
  sender.Stop();
  EXPECT_EQ(log.Lines("info"),
            std::vector<std::string>{"input: DualShock 4 first speaker SBC report written (0x17, 462 bytes, 32 kHz, target 0x02)"});
  EXPECT_FALSE(sender.Failed());
}

TEST(BluetoothSenderTest, LateWriteDoesNotBurst) {
  FakeClock clock(true);
  FakeDevice device(clock);
  // The second report was due at 16 ms but can go only at 50. The next deadlines count from that
  // late write, giving 66 and 82. Counting from the original schedule would send the reports due
  // at 32 and 48 at once as well.
  device.FirstWriteTakes(50 * kMs);
  BluetoothReportSender sender(device, BluetoothSenderMode::DualShockSpeaker, &clock);
  for (std::uint8_t i = 1; i <= 4; ++i) ASSERT_TRUE(sender.Push(Report(i)));
  device.AwaitWrites(4);
  // After the 50 ms write the next one goes at once, then every 16 ms again.
  EXPECT_EQ(device.Times(), (std::vector<std::int64_t>{kStart, kStart + 50 * kMs, kStart + 66 * kMs, kStart + 82 * kMs}));
}

TEST(BluetoothSenderTest, DualSenseModeIsNotPaced) {
  FakeClock clock(false);  // a pacing wait would block for good
  FakeDevice device(clock);
  test::LogCapture log;
  BluetoothReportSender sender(device, BluetoothSenderMode::DualSenseHaptics, &clock);
  for (std::uint8_t i = 1; i <= 5; ++i) ASSERT_TRUE(sender.Push(Report(i, 142)));
  device.AwaitWrites(5);
  EXPECT_EQ(device.Times(), std::vector<std::int64_t>(5, kStart));
  sender.Stop();
  EXPECT_TRUE(log.Lines("info").empty());  // the first-report line is the DualShock 4's
}

TEST(BluetoothSenderTest, BacklogDropsTheOldestAndWarnsOnce) {
  for (const auto mode : {BluetoothSenderMode::DualShockSpeaker, BluetoothSenderMode::DualSenseHaptics}) {
    FakeClock clock(true);
    FakeDevice device(clock);
    // Held before the sender exists, so the first write is certain to stall.
    device.Hold();
    test::LogCapture log;
    BluetoothReportSender sender(device, mode, &clock);
    ASSERT_TRUE(sender.Push(Report(1)));
    // Report 1 must have left the queue before the others are pushed, or it would count towards
    // the backlog and be dropped as the oldest.
    device.AwaitEntered(1);  // the link stalls inside the first write
    for (std::uint8_t i = 2; i <= 12; ++i) ASSERT_TRUE(sender.Push(Report(i)));
    device.Release();
    device.AwaitWrites(9);
    sender.Stop();
    // 11 queued behind the stalled write: 2, 3 and 4 gave way.
    EXPECT_EQ(device.FirstBytes(), (std::vector<std::uint8_t>{1, 5, 6, 7, 8, 9, 10, 11, 12}));
    // Three reports were dropped, yet the speaker mode logs a single line and the haptics mode
    // none.
    const auto warnings = log.Lines("warn");
    if (mode == BluetoothSenderMode::DualShockSpeaker) {
      EXPECT_EQ(warnings, std::vector<std::string>{"input: DualShock 4 speaker link backlog; dropping old audio packets"});
    } else {
      EXPECT_TRUE(warnings.empty());
    }
  }
}

TEST(BluetoothSenderTest, ReportSizeLimit) {
  FakeClock clock(true);
  FakeDevice device(clock);
  BluetoothReportSender sender(device, BluetoothSenderMode::DualSenseHaptics, &clock);
  EXPECT_TRUE(sender.Push(Report(1, 462)));
  EXPECT_FALSE(sender.Push(Report(2, 463)));
  device.AwaitWrites(1);
  sender.Stop();
  EXPECT_EQ(device.FirstBytes(), (std::vector<std::uint8_t>{1}));
}

TEST(BluetoothSenderTest, ShortWriteFailsTheSenderButQueuedReportsAreWritten) {
  FakeClock clock(true);
  FakeDevice device(clock);
  device.FailWrites();
  device.Hold();
  test::LogCapture log;
  BluetoothReportSender sender(device, BluetoothSenderMode::DualSenseHaptics, &clock);
  ASSERT_TRUE(sender.Push(Report(1, 142)));
  device.AwaitEntered(1);
  // Reports 2 and 3 are pushed while the first write is still held, because Push refuses once a
  // write has failed.
  ASSERT_TRUE(sender.Push(Report(2, 142)));
  ASSERT_TRUE(sender.Push(Report(3, 142)));
  device.Release();
  device.AwaitWrites(3);
  sender.Stop();
  EXPECT_TRUE(sender.Failed());
  EXPECT_FALSE(sender.Push(Report(4, 142)));
  // One line for each of the three short writes: a failure does not keep the worker from trying
  // the reports still queued.
  EXPECT_EQ(log.Lines("info"), std::vector<std::string>(3, "input: DualSense haptics Bluetooth report failed (141/142 bytes): link lost"));
}

TEST(BluetoothSenderTest, StopDuringThePacingWaitWritesNothingMore) {
  FakeClock clock(false);
  FakeDevice device(clock);
  BluetoothReportSender sender(device, BluetoothSenderMode::DualShockSpeaker, &clock);
  ASSERT_TRUE(sender.Push(Report(1)));
  device.AwaitWrites(1);
  for (std::uint8_t i = 2; i <= 4; ++i) ASSERT_TRUE(sender.Push(Report(i)));
  // Makes sure the worker is inside the pacing wait with reports queued. This clock ignores
  // deadlines, so Stop has to wake the worker itself, and the second Stop must do no harm.
  clock.AwaitWait();
  sender.Stop();
  sender.Stop();
  EXPECT_EQ(device.FirstBytes(), (std::vector<std::uint8_t>{1}));
}

TEST(BluetoothSenderTest, ClearEmptiesTheQueue) {
  FakeClock clock(false);
  FakeDevice device(clock);
  BluetoothReportSender sender(device, BluetoothSenderMode::DualShockSpeaker, &clock);
  ASSERT_TRUE(sender.Push(Report(1)));
  device.AwaitWrites(1);
  ASSERT_TRUE(sender.Push(Report(2)));
  ASSERT_TRUE(sender.Push(Report(3)));
  clock.AwaitWait();
  sender.Clear();  // the worker wakes to an empty queue and waits again
  // Moves well past the 16 ms spacing before report 4 arrives. Without this, the report would have
  // to sit out a pacing wait that this clock does not end.
  clock.Advance(100 * kMs);
  ASSERT_TRUE(sender.Push(Report(4)));
  device.AwaitWrites(2);
  sender.Stop();
  EXPECT_EQ(device.FirstBytes(), (std::vector<std::uint8_t>{1, 4}));
}

}  // namespace
}  // namespace hv
