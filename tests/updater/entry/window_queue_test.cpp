// Window message queues: posts from several threads arrive complete and in
// each thread's order, and payloads are owned by whoever holds the message.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "updater/entry/window_queue.h"

namespace hv::setup {
namespace {

// Counts the payloads that still exist.
struct Counted {
  explicit Counted(std::atomic<int>* alive) : alive(alive) { ++*alive; }
  // Moving hands the pointer over and clears the source, whose destructor then counts nothing. A
  // payload is thus counted once, however often it is moved on its way through the queue.
  Counted(Counted&& other) noexcept : alive(other.alive) { other.alive = nullptr; }
  // Without a copy constructor, PostValue can take a Counted only by moving it into the message.
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  Counted& operator=(Counted&&) = delete;
  ~Counted() {
    if (alive != nullptr) --*alive;
  }
  std::atomic<int>* alive;
};

TEST(WindowQueue, PostsOfFourThreadsArriveInEachThreadsOrder) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 2000;
  WindowQueue queue;
  std::atomic<int> wakes{0};
  queue.SetWake([&] { ++wakes; });
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&queue, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // The thread's number travels in wParam and the running index in the payload, so the
        // receiver can check each thread's order separately.
        queue.PostValue(kAppMessage + 3, static_cast<std::uint64_t>(t), std::to_string(i));
      }
    });
  }
  // The window's thread takes messages while the others still post.
  std::vector<WindowMessage> received;
  while (received.size() < static_cast<std::size_t>(kThreads * kPerThread)) {
    for (WindowMessage& message : queue.Take()) received.push_back(std::move(message));
    std::this_thread::yield();
  }
  for (std::thread& poster : posters) poster.join();
  EXPECT_TRUE(queue.Take().empty());
  // One wake for each post, 4 * 2000 = 8000, also for posts made while earlier messages were still
  // waiting.
  EXPECT_EQ(wakes.load(), kThreads * kPerThread);

  // next[t] is the index due from thread t. Messages of different threads may mix in any way, but
  // within one thread a gap, a repeat or a swap fails at once.
  std::vector<int> next(kThreads, 0);
  for (const WindowMessage& message : received) {
    ASSERT_EQ(message.message, kAppMessage + 3);
    ASSERT_LT(message.wParam, static_cast<std::uint64_t>(kThreads));
    const std::string* text = message.PayloadAs<std::string>();
    ASSERT_NE(text, nullptr);
    int& expected = next[message.wParam];
    ASSERT_EQ(*text, std::to_string(expected)) << "thread " << message.wParam;
    ++expected;
  }
  EXPECT_EQ(next, std::vector<int>(kThreads, kPerThread));
}

TEST(WindowQueue, MessagesKeepTheirFieldsAndPayloads) {
  WindowQueue queue;
  queue.Post(kAppMessage + 1, 7, -9);
  queue.PostValue(kAppMessage + 13, 1, std::string("done"));
  std::vector<WindowMessage> taken = queue.Take();
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].message, kAppMessage + 1);
  EXPECT_EQ(taken[0].wParam, 7u);
  EXPECT_EQ(taken[0].lParam, -9);
  EXPECT_EQ(taken[0].payload, nullptr);
  EXPECT_EQ(taken[0].PayloadAs<std::string>(), nullptr);
  ASSERT_NE(taken[1].PayloadAs<std::string>(), nullptr);
  EXPECT_EQ(*taken[1].PayloadAs<std::string>(), "done");
  EXPECT_EQ(taken[1].PayloadAs<int>(), nullptr);  // another type: no payload of that kind
}

TEST(WindowQueue, PayloadsLeftInTheQueueAreFreedWithIt) {
  std::atomic<int> alive{0};
  {
    WindowQueue queue;
    for (int i = 0; i < 5; ++i) queue.PostValue(kAppMessage + 2, 0, Counted(&alive));
    EXPECT_EQ(alive.load(), 5);
    // The window handles two, then goes away with three still queued.
    std::vector<WindowMessage> taken = queue.Take();
    // Take has already emptied the queue, so this destroys three messages held by the vector and
    // their payloads with them: 5 falls to 2.
    taken.resize(2);
    EXPECT_EQ(alive.load(), 2);
    for (int i = 0; i < 3; ++i) queue.PostValue(kAppMessage + 2, 0, Counted(&alive));
    EXPECT_EQ(alive.load(), 5);
  }
  // At the end of the block taken goes first with its two payloads, then the queue with the three
  // posted last, so the count falls from 5 to 0.
  EXPECT_EQ(alive.load(), 0);
}

}  // namespace
}  // namespace hv::setup
