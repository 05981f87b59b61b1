// The F9 hot-key thread over a double of the OS's hot keys: its stop returns
// and leaves the thread empty whatever state the thread is in, and a hot-key
// message is taken by the next sample.
#include "input/pads/capture_hot_key.h"

#include <cerrno>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/common/log_capture.h"

namespace hv {
namespace {

// Messages are a queue the test and PostQuit fill; CreateMessageQueue can be
// held back to catch a stop before the id is published.
class FakeHotKeys final : public HotKeyOs {
 public:
  // RegisterHotKey reads this without the lock, so a test sets it before Start().
  bool registerWorks = true;
  bool holdQueue = false;
  // Plain counters without atomics: the tests read them after Stop() has returned, when the
  // hot-key thread no longer changes them.
  int posts = 0, unregisters = 0;

  void ReleaseQueue() {
    std::lock_guard lock(mutex_);
    holdQueue = false;
    cv_.notify_all();
  }
  void SendHotKey(int id) {
    std::lock_guard lock(mutex_);
    hotKeys_.push_back(id);
    cv_.notify_all();
  }
  bool QueueReached() {
    std::lock_guard lock(mutex_);
    return queueReached_;
  }

  // Sets queueReached_ before it waits, so WaitQueueReached() can return while the thread is still
  // held here, before it has asked for its id. With holdQueue false the wait passes straight
  // through.
  void CreateMessageQueue() override {
    std::unique_lock lock(mutex_);
    queueReached_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return !holdQueue; });
  }
  std::uint32_t CurrentThreadId() override { return 4242; }
  bool RegisterHotKey(int, int, std::string& error) override {
    if (!registerWorks) error = "1409";
    return registerWorks;
  }
  void UnregisterHotKey(int) override { ++unregisters; }
  // Queued hot keys go before the quit: with two ids queued and quit_ set, two calls return 1 and
  // the third returns 0. quit_ is never cleared, so a quit posted before the thread waits here is
  // not lost.
  int GetMessage(int& hotKeyId) override {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return quit_ || !hotKeys_.empty(); });
    if (!hotKeys_.empty()) {
      hotKeyId = hotKeys_.front();
      hotKeys_.erase(hotKeys_.begin());
      ++delivered_;
      cv_.notify_all();
      return 1;
    }
    return 0;
  }
  void PostQuit(std::uint32_t threadId) override {
    std::lock_guard lock(mutex_);
    // The stop must post to the published id, not to an id still at its initial value.
    EXPECT_EQ(threadId, 4242u);
    ++posts;
    quit_ = true;
    cv_.notify_all();
  }
  // Waits until `count` hot-key messages were taken by the thread.
  void WaitDelivered(int count) {
    std::unique_lock lock(mutex_);
    // A message counts as delivered when it is handed over, before the thread has acted on it.
    // Only the fetch of message n + 1 shows that message n was dealt with.
    cv_.wait(lock, [&] { return delivered_ >= count; });
  }
  void WaitQueueReached() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return queueReached_; });
  }

 private:
  std::mutex mutex_;
  // One condition variable serves four different conditions, so each change wakes all waiters;
  // waking just one could pick a thread whose condition still does not hold.
  std::condition_variable cv_;
  bool queueReached_ = false;
  bool quit_ = false;
  int delivered_ = 0;
  std::vector<int> hotKeys_;
};

TEST(CaptureHotKeyTest, NeverStartedStopsAtOnce) {
  FakeHotKeys os;
  CaptureHotKey key(os);
  key.Stop();
  EXPECT_FALSE(key.thread.joinable());
  EXPECT_EQ(os.posts, 0);
}

TEST(CaptureHotKeyTest, AStopBeforeTheIdIsPublishedWaitsForItThenEndsTheLoop) {
  FakeHotKeys os;
  os.holdQueue = true;
  CaptureHotKey key(os);
  key.Start();
  os.WaitQueueReached();
  // Stop() blocks until the id is published, which needs ReleaseQueue(). Called on this thread it
  // would never get that far, so a second thread makes the call.
  std::thread stopper([&] { key.Stop(); });
  os.ReleaseQueue();
  stopper.join();
  EXPECT_FALSE(key.thread.joinable());
  EXPECT_EQ(os.posts, 1);
  EXPECT_EQ(os.unregisters, 1);
  EXPECT_EQ(key.threadId.load(), 4242u) << "the id stays after the stop";
}

TEST(CaptureHotKeyTest, InItsLoopAHotKeyIsTakenOnceAndTheStopEndsIt) {
  FakeHotKeys os;
  CaptureHotKey key(os);
  test::LogCapture log;
  key.Start();
  key.Start();  // a second start changes nothing
  os.SendHotKey(CaptureHotKey::kHotKeyId);
  os.SendHotKey(1);  // another hot key's id
  // Waiting for both messages makes the next check steady: the thread comes back for the second id
  // only once it has handled the first, so the F9 press is already recorded.
  os.WaitDelivered(2);
  EXPECT_TRUE(key.TakePressed());
  EXPECT_FALSE(key.TakePressed());
  key.Stop();
  EXPECT_FALSE(key.thread.joinable());
  EXPECT_EQ(os.posts, 1);
  EXPECT_EQ(os.unregisters, 1);
  EXPECT_TRUE(log.Contains("input: F9 writes the capture pose wherever the focus is (a Windows hot key)"));
}

TEST(CaptureHotKeyTest, ARegistrationThatFailsEndsTheThreadAtStart) {
  FakeHotKeys os;
  os.registerWorks = false;
  CaptureHotKey key(os);
  test::LogCapture log;
  key.Start();
  key.Stop();
  EXPECT_FALSE(key.thread.joinable());
  // A hot key that was never registered must not be given back.
  EXPECT_EQ(os.unregisters, 0);
  EXPECT_TRUE(log.Contains("input: F9 is not free as a Windows hot key (error 1409): the capture pose only with the "
                           "game window in front"));
}

TEST(CaptureHotKeyTest, AThreadThatCannotStartLeavesF9ToTheWindow) {
  FakeHotKeys os;
  CaptureHotKey key(os);
  key.SetThreadStartForTesting([](std::function<void()>) -> std::thread {
    // Stands in for a std::thread that cannot be created. The text of a std::system_error is the
    // given words, a colon and the message of the code, here EAGAIN, which gives the reason in the
    // warning expected below.
    throw std::system_error(EAGAIN, std::generic_category(), "thread start");
  });
  test::LogCapture log;
  ASSERT_NO_THROW(key.Start());
  EXPECT_FALSE(key.thread.joinable());
  // The thread's body did not run on the calling thread either.
  EXPECT_FALSE(os.QueueReached());
  EXPECT_EQ(log.LevelLines(), (std::vector<std::string>{"warn input: the F9 hot-key thread cannot start (thread start: "
                                                        "Resource temporarily unavailable): the capture pose only "
                                                        "with the game window in front"}));
  key.Stop();  // returns: there is no thread to wait for
  EXPECT_EQ(os.posts, 0);
}

TEST(CaptureHotKeyTest, ThisSystemHasNoHotKeys) {
  CaptureHotKey key;  // the system's
  test::LogCapture log;
  key.Start();
  key.Stop();
  EXPECT_FALSE(key.thread.joinable());
  // The failure text of the system's own implementation takes the place of an error number, in the
  // same line as a refused registration.
  EXPECT_TRUE(log.Contains("input: F9 is not free as a Windows hot key (error not available on this system)"));
}

}  // namespace
}  // namespace hv
