// The warm-up job pool: thread counts, each job exactly once on a marked
// worker, the counters, the run's time on an injected clock, and the one-shot
// rules (second start, late jobs, join, destruction).
#include "render/jobs/pipeline_warmup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "gpu/vk/pipeline_log.h"
#include "support/common/log_capture.h"

namespace hv::vk {
namespace {

// A clock the test moves by hand; safe to read from the workers.
struct FakeClock {
  std::shared_ptr<std::atomic<std::int64_t>> ns = std::make_shared<std::atomic<std::int64_t>>(1'000'000'000);
  PipelineWarmup::Clock Fn() const {
    auto p = ns;
    return [p] { return p->load(); };
  }
  void Advance(std::int64_t d) const { ns->fetch_add(d); }
};

// Jobs that wait until the test opens the gate.
struct Gate {
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
};

TEST(PipelineWarmup, ThreadCountIsTheSmallerOfJobsAndRequestWithZeroAsOne) {
  struct Case {
    unsigned jobs, requested, threads;
  };
  for (const Case c : {Case{5, 0, 1}, Case{3, 8, 3}, Case{10, 2, 2}, Case{1, 1, 1}, Case{4, 4, 4}}) {
    Gate gate;
    PipelineWarmup pool;
    for (unsigned i = 0; i < c.jobs; ++i) {
      pool.Add([f = gate.opened] {
        f.wait();
        return 1u;
      });
    }
    pool.Start(c.requested);
    EXPECT_EQ(pool.threads.size(), c.threads) << c.jobs << " jobs, " << c.requested << " wanted";
    gate.open.set_value();
    pool.Join();
    EXPECT_TRUE(pool.threads.empty());
    EXPECT_EQ(pool.done.load(), c.jobs);
    EXPECT_EQ(pool.made.load(), c.jobs);
  }
}

TEST(PipelineWarmup, EveryJobRunsExactlyOnceOnAMarkedWorker) {
  constexpr unsigned kJobs = 500;
  std::vector<std::atomic<int>> runs(kJobs);
  std::atomic<unsigned> unmarked{0};
  std::mutex idsMutex;
  std::set<std::thread::id> ids;
  PipelineWarmup pool;
  for (unsigned i = 0; i < kJobs; ++i) {
    pool.Add([&, i] {
      runs[i].fetch_add(1);
      if (!IsWarmupThread()) unmarked.fetch_add(1);
      std::lock_guard lock(idsMutex);
      ids.insert(std::this_thread::get_id());
      return i % 7;  // pipelines "made" by this job
    });
  }
  pool.Start(4);
  pool.Join();
  unsigned expectedMade = 0;
  for (unsigned i = 0; i < kJobs; ++i) {
    EXPECT_EQ(runs[i].load(), 1) << "job " << i;
    expectedMade += i % 7;
  }
  EXPECT_EQ(pool.made.load(), expectedMade);
  EXPECT_EQ(pool.done.load(), kJobs);
  EXPECT_EQ(unmarked.load(), 0u);
  EXPECT_LE(ids.size(), 4u);
  EXPECT_EQ(ids.count(std::this_thread::get_id()), 0u);
  EXPECT_FALSE(IsWarmupThread());  // the owner's thread is not marked
}

TEST(PipelineWarmup, JobsAreHandedOutInTheOrderAdded) {
  std::vector<int> order;
  PipelineWarmup pool;
  for (int i = 0; i < 20; ++i) {
    pool.Add([&order, i] {
      order.push_back(i);  // one worker: no other thread touches the list
      return 0u;
    });
  }
  pool.Start(1);
  pool.Join();
  std::vector<int> expected(20);
  for (int i = 0; i < 20; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
}

TEST(PipelineWarmup, StartWithoutJobsStartsNoThreadAndTakesNoTime) {
  FakeClock clock;
  PipelineWarmup pool(clock.Fn());
  EXPECT_EQ(pool.ElapsedSeconds(), 0.0);
  pool.Start(4);
  EXPECT_TRUE(pool.running);
  EXPECT_TRUE(pool.threads.empty());
  EXPECT_EQ(pool.done.load(), pool.jobs.size());
  EXPECT_EQ(pool.start_ns.load(), pool.finish_ns.load());
  clock.Advance(5'000'000'000);
  EXPECT_EQ(pool.ElapsedSeconds(), 0.0);
}

TEST(PipelineWarmup, ElapsedGrowsWhileJobsRemainAndStaysAtTheFinish) {
  FakeClock clock;
  Gate gate;
  PipelineWarmup pool(clock.Fn());
  pool.Add([f = gate.opened] {
    f.wait();
    return 3u;
  });
  pool.Add([] { return 2u; });
  EXPECT_EQ(pool.ElapsedSeconds(), 0.0);  // before the start
  pool.Start(2);
  EXPECT_EQ(pool.finish_ns.load(), 0);
  clock.Advance(250'000'000);
  EXPECT_DOUBLE_EQ(pool.ElapsedSeconds(), 0.25);
  clock.Advance(250'000'000);
  EXPECT_DOUBLE_EQ(pool.ElapsedSeconds(), 0.5);
  gate.open.set_value();
  pool.Join();
  EXPECT_EQ(pool.done.load(), 2u);
  EXPECT_EQ(pool.made.load(), 5u);
  EXPECT_DOUBLE_EQ(pool.ElapsedSeconds(), 0.5);
  clock.Advance(10'000'000'000);
  EXPECT_DOUBLE_EQ(pool.ElapsedSeconds(), 0.5);
}

TEST(PipelineWarmup, SecondStartAndLateJobsChangeNothing) {
  std::atomic<int> late{0};
  PipelineWarmup pool;
  for (int i = 0; i < 3; ++i) pool.Add([] { return 1u; });
  pool.Start(1);
  pool.Add([&late] {
    late.fetch_add(1);
    return 100u;
  });
  pool.Start(4);
  EXPECT_LE(pool.threads.size(), 1u);
  pool.Join();
  pool.Start(4);  // joined stays finished
  EXPECT_TRUE(pool.threads.empty());
  EXPECT_EQ(pool.jobs.size(), 3u);
  EXPECT_EQ(pool.done.load(), 3u);
  EXPECT_EQ(pool.made.load(), 3u);
  EXPECT_EQ(late.load(), 0);
}

TEST(PipelineWarmup, JoinRightAfterTheStartWaitsForEveryJob) {
  constexpr unsigned kJobs = 64;
  std::atomic<unsigned> finished{0};
  PipelineWarmup pool;
  for (unsigned i = 0; i < kJobs; ++i) {
    pool.Add([&finished] {
      unsigned spin = 0;
      for (int k = 0; k < 2000; ++k) spin += static_cast<unsigned>(k);
      finished.fetch_add(1);
      return spin > 0 ? 1u : 0u;
    });
  }
  pool.Start(3);
  pool.Join();
  EXPECT_EQ(finished.load(), kJobs);
  EXPECT_EQ(pool.done.load(), kJobs);
  EXPECT_NE(pool.finish_ns.load(), 0);
}

TEST(PipelineWarmup, JoinFromAWorkerRaisesTheDeadlockError) {
  Gate gate;
  Gate tried;  // the worker's own Join has returned
  std::atomic<bool> deadlock{false};
  PipelineWarmup pool;
  pool.Add([&] {
    gate.opened.wait();  // the owner has finished starting the threads
    try {
      pool.Join();
    } catch (const std::system_error& e) {
      deadlock = e.code() == std::errc::resource_deadlock_would_occur;
    }
    tried.open.set_value();
    return 1u;
  });
  pool.Start(1);
  gate.open.set_value();
  // The owner joins only after the worker's attempt: two threads joining the
  // same thread object at once is a race of the test, not of the pool.
  tried.opened.wait();
  pool.Join();
  EXPECT_TRUE(deadlock.load());
  EXPECT_EQ(pool.done.load(), 1u);
}

TEST(PipelineWarmup, DestroyingAPoolThatNeverStartedOnlyFreesTheJobs) {
  auto token = std::make_shared<int>(7);
  bool ran = false;
  {
    PipelineWarmup pool;
    pool.Add([token, &ran] {
      ran = true;
      return 1u;
    });
    EXPECT_EQ(token.use_count(), 2);
  }
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_FALSE(ran);
}

TEST(PipelineWarmup, DestructorJoinsARunningPool) {
  std::atomic<unsigned> finished{0};
  {
    PipelineWarmup pool;
    for (int i = 0; i < 32; ++i) {
      pool.Add([&finished] {
        finished.fetch_add(1);
        return 1u;
      });
    }
    pool.Start(4);
  }
  EXPECT_EQ(finished.load(), 32u);
}

// A start-up whose workers cannot all start goes on: the workers that did
// start make every job, and with none the run is finished at once with no
// jobs left, as an empty list is.
TEST(PipelineWarmup, TheStartUpGoesOnWhenAWorkerCannotStart) {
  struct Case {
    unsigned failingStart;  // the first start that fails
    std::size_t threads;
    std::size_t jobs;  // left in the list, all of them made
  };
  for (const Case c : {Case{0, 0, 0}, Case{1, 1, 5}, Case{2, 2, 5}}) {
    FakeClock clock;
    PipelineWarmup pool(clock.Fn());
    for (unsigned i = 0; i < 5; ++i) pool.Add([] { return 1u; });
    unsigned starts = 0;
    pool.SetThreadStartForTesting([&starts, &c](std::function<void()> body) {
      if (starts++ == c.failingStart) throw std::system_error(EAGAIN, std::generic_category(), "thread start");
      return std::thread(std::move(body));
    });
    test::LogCapture log;
    ASSERT_NO_THROW(StartPipelineWarmup(pool, 3)) << c.failingStart;
    EXPECT_EQ(pool.threads.size(), c.threads) << c.failingStart;
    EXPECT_EQ(log.Lines("warn"), std::vector<std::string>{"pipelines: warm-up thread cannot start (thread start: "
                                                          "Resource temporarily unavailable)"})
        << c.failingStart;
    pool.Join();
    EXPECT_EQ(pool.jobs.size(), c.jobs) << c.failingStart;
    EXPECT_EQ(pool.done.load(), c.jobs) << c.failingStart;
    EXPECT_EQ(pool.made.load(), c.jobs) << c.failingStart;
    clock.Advance(5'000'000'000);
    if (c.threads == 0) {
      EXPECT_EQ(pool.ElapsedSeconds(), 0.0) << "finished at the start";
    }
  }
}

TEST(PipelineWarmupThreads, AQuarterOfTheHardwareThreadsFromOneToFour) {
  struct Case {
    unsigned hardware, threads;
  };
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{3, 1}, Case{4, 1}, Case{7, 1}, Case{8, 2}, Case{15, 3},
                       Case{16, 4}, Case{19, 4}, Case{20, 4}, Case{128, 4}}) {
    EXPECT_EQ(PipelineWarmupThreads(c.hardware), c.threads) << c.hardware;
  }
}

}  // namespace
}  // namespace hv::vk

namespace hv::vk {
namespace {

TEST(PipelineWarmup, ACancelHandsOutNoFurtherJobAndTheJobUnderWayFinishes) {
  PipelineWarmup pool;
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> ran{0};
  pool.Add([&] {
    started.set_value();
    released.wait();
    ++ran;
    return 1u;
  });
  for (int i = 0; i < 5; ++i) pool.Add([&] {
    ++ran;
    return 1u;
  });
  pool.Start(1);
  started.get_future().wait();
  pool.CancelRemaining();
  release.set_value();
  pool.Join();
  EXPECT_EQ(ran.load(), 1);
  EXPECT_EQ(pool.done.load(), 1u);
  EXPECT_EQ(pool.made.load(), 1u);
  EXPECT_EQ(pool.finish_ns.load(), 0) << "the run did not finish its list";
}

}  // namespace
}  // namespace hv::vk
