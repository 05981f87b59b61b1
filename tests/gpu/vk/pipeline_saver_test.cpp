#include "gpu/vk/pipeline_saver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "support/gpu/log_capture.h"

namespace hv::vk {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::uint64_t kSecond = 1'000'000'000ull;

TEST(HashCacheData, FnvOneAXoredWithTheLength) {
  EXPECT_EQ(HashCacheData({}), 14695981039346656037ull);
  // FNV-1a of "a" is 0xaf63dc4c8601ec8c; XOR 1.
  const std::uint8_t a[] = {'a'};
  EXPECT_EQ(HashCacheData(a), 0xaf63dc4c8601ec8cull ^ 1);
  const std::uint8_t foobar[] = {'f', 'o', 'o', 'b', 'a', 'r'};
  EXPECT_EQ(HashCacheData(foobar), 0x85944171f73967e8ull ^ 6);
}

// The policy alone, step by step on a clock in seconds.
TEST(PipelineSavePolicy, QuietPeriodThenIntervalBetweenSaves) {
  PipelineSavePolicy p;
  EXPECT_FALSE(p.ShouldSave(0, 1 * kSecond));   // nothing made yet
  EXPECT_FALSE(p.ShouldSave(10, 5 * kSecond));  // 10 made at once at t=5
  EXPECT_FALSE(p.ShouldSave(10, 7 * kSecond));
  EXPECT_FALSE(p.ShouldSave(10, 8 * kSecond - 1));
  ASSERT_TRUE(p.ShouldSave(10, 8 * kSecond));  // 3 s of quiet
  p.MarkAttempt(10, 8 * kSecond);
  EXPECT_FALSE(p.ShouldSave(10, 9 * kSecond));   // nothing new
  EXPECT_FALSE(p.ShouldSave(15, 18 * kSecond));  // 5 more, 10 s after the save
  EXPECT_FALSE(p.ShouldSave(15, 21 * kSecond));  // quiet, but within 30 s of the attempt
  EXPECT_FALSE(p.ShouldSave(15, 38 * kSecond - 1));
  EXPECT_TRUE(p.ShouldSave(15, 38 * kSecond));
}

TEST(PipelineSavePolicy, NewPipelinesRestartTheQuietPeriod) {
  PipelineSavePolicy p;
  EXPECT_FALSE(p.ShouldSave(1, 0));
  EXPECT_FALSE(p.ShouldSave(2, 2 * kSecond));
  EXPECT_FALSE(p.ShouldSave(3, 4 * kSecond));
  EXPECT_FALSE(p.ShouldSave(3, 6 * kSecond));
  EXPECT_TRUE(p.ShouldSave(3, 7 * kSecond));
}

TEST(PipelineSavePolicy, AnAttemptAtTimeZeroStillCounts) {
  PipelineSavePolicy p;
  p.quietNs = 0;
  ASSERT_TRUE(p.ShouldSave(4, 0));
  p.MarkAttempt(4, 0);
  EXPECT_FALSE(p.ShouldSave(5, 1 * kSecond));  // the interval runs from t=0
  EXPECT_TRUE(p.ShouldSave(5, 30 * kSecond));
}

TEST(PipelineSavePolicy, RequestSkipsQuietAndIntervalOnlyWhenSomethingIsNew) {
  PipelineSavePolicy p;
  ASSERT_FALSE(p.ShouldSave(10, 0));
  ASSERT_TRUE(p.ShouldSave(10, 3 * kSecond));
  p.MarkAttempt(10, 3 * kSecond);

  p.saveSoon = true;
  EXPECT_TRUE(p.ShouldSave(12, 4 * kSecond));  // new pipelines, within 3 s and 30 s
  p.MarkAttempt(12, 4 * kSecond);
  EXPECT_FALSE(p.saveSoon);

  p.saveSoon = true;
  EXPECT_FALSE(p.ShouldSave(12, 5 * kSecond));  // same count as the attempt: dropped
  EXPECT_FALSE(p.saveSoon);
  EXPECT_FALSE(p.ShouldSave(13, 6 * kSecond));  // later pipelines wait again
  EXPECT_FALSE(p.ShouldSave(13, 9 * kSecond));  // quiet, but within 30 s
  EXPECT_TRUE(p.ShouldSave(13, 34 * kSecond));
}

// A saver on injected hooks: a clock the test moves, a pipeline count it sets,
// cache data it chooses, and a recording file writer.
class SaverTest : public ::testing::Test {
 protected:
  SaverTest() : saver_(Hooks()) {}

  PipelineSaverHooks Hooks() {
    PipelineSaverHooks h;
    h.now = [this] { return now_.load(); };
    h.pipelineCount = [this] { return count_.load(); };
    h.readCache = [this](std::vector<std::uint8_t>& data, std::size_t& size) {
      std::lock_guard lock(mutex_);
      if (readResult_ != VK_SUCCESS) {
        size = 0;
        return readResult_;
      }
      size = reportedSize_ ? reportedSize_ : cacheData_.size();
      if (size <= kPipelineCacheMaxData) data = cacheData_;
      return VK_SUCCESS;
    };
    h.save = [this](const std::filesystem::path& path, const PipelineCacheIdentity&, std::span<const std::uint8_t> d,
                    std::string& status) {
      {
        std::lock_guard lock(mutex_);
        saved_.emplace_back(d.begin(), d.end());
        savedPaths_.push_back(path);
      }
      if (onSave_) onSave_();
      status = saveResult_ ? "saved" : "cannot write temporary cache file";
      return saveResult_;
    };
    h.startThread = [this](std::function<void()> body) -> std::thread {
      if (threadFails_) throw std::system_error(EAGAIN, std::generic_category(), "thread start");
      return std::thread(std::move(body));
    };
    return h;
  }

  void Start(std::span<const std::uint8_t> loaded = {}) {
    saver_.Start(reinterpret_cast<VkDevice>(std::uintptr_t{0x10}), reinterpret_cast<VkPipelineCache>(std::uintptr_t{0x20}),
                 "/cache/file.bin", PipelineCacheIdentity{}, loaded);
  }

  // One tick at time t, then waits for any save it started.
  void TickAt(std::uint64_t t) {
    now_ = t;
    saver_.Tick();
    saver_.Stop();
  }

  std::size_t Saves() {
    std::lock_guard lock(mutex_);
    return saved_.size();
  }

  std::atomic<std::uint64_t> now_{0};
  std::atomic<std::uint64_t> count_{0};
  std::mutex mutex_;
  std::vector<std::uint8_t> cacheData_ = {1, 2, 3};
  std::size_t reportedSize_ = 0;
  VkResult readResult_ = VK_SUCCESS;
  bool saveResult_ = true;
  bool threadFails_ = false;
  std::function<void()> onSave_;
  std::vector<std::vector<std::uint8_t>> saved_;
  std::vector<std::filesystem::path> savedPaths_;
  PipelineCacheSaver saver_;
};

TEST_F(SaverTest, FirstSaveAfterTheQuietPeriodThenNotWithinTheInterval) {
  Start();
  count_ = 10;
  TickAt(100 * kSecond);
  TickAt(102 * kSecond);
  EXPECT_EQ(Saves(), 0u);
  test::LogCapture log;
  TickAt(103 * kSecond);
  ASSERT_EQ(Saves(), 1u);
  EXPECT_EQ(savedPaths_[0], "/cache/file.bin");
  EXPECT_THAT(log.Lines("info"),
              ElementsAre("vulkan: pipeline cache saved 3 bytes while running (10 pipelines made, 0 ms on a worker)"));

  cacheData_ = {4, 5, 6, 7};
  count_ = 15;
  TickAt(113 * kSecond);
  TickAt(120 * kSecond);
  TickAt(133 * kSecond - 1);
  EXPECT_EQ(Saves(), 1u);
  TickAt(133 * kSecond);
  ASSERT_EQ(Saves(), 2u);
  EXPECT_EQ(saved_[1], (std::vector<std::uint8_t>{4, 5, 6, 7}));
}

TEST_F(SaverTest, UnchangedDataWritesNoFileAndNoLine) {
  const std::uint8_t loaded[] = {1, 2, 3};
  Start(loaded);  // the file already holds these bytes
  count_ = 4;
  test::LogCapture log;
  TickAt(0);
  TickAt(10 * kSecond);
  EXPECT_EQ(saver_.Policy().attemptCount, 4u);  // a save was started ...
  EXPECT_EQ(Saves(), 0u);                       // ... and found nothing to write
  EXPECT_THAT(log.Lines(), IsEmpty());
}

TEST_F(SaverTest, FailedSaveIsLoggedAndRetriedOnlyAfterMorePipelines) {
  Start();
  saveResult_ = false;
  count_ = 2;
  test::LogCapture log;
  TickAt(0);
  TickAt(5 * kSecond);
  EXPECT_EQ(Saves(), 1u);
  EXPECT_THAT(log.Lines("warn"),
              ElementsAre("vulkan: pipeline cache not saved while running (cannot write temporary cache file)"));
  TickAt(100 * kSecond);
  EXPECT_EQ(Saves(), 1u);  // same count: not again
  saveResult_ = true;
  count_ = 3;
  TickAt(101 * kSecond);
  TickAt(104 * kSecond);
  EXPECT_EQ(Saves(), 2u);
}

TEST_F(SaverTest, AWorkerThatCannotStartIsLoggedAndALaterSaveStillRuns) {
  Start();
  threadFails_ = true;
  count_ = 2;
  test::LogCapture log;
  ASSERT_NO_THROW(TickAt(0));
  ASSERT_NO_THROW(TickAt(5 * kSecond));
  EXPECT_FALSE(saver_.Saving());
  EXPECT_EQ(Saves(), 0u);
  EXPECT_THAT(log.Lines("warn"), ElementsAre("vulkan: pipeline cache not saved while running (its thread cannot "
                                             "start: thread start: Resource temporarily unavailable)"));
  // Counted as a failed save: tried again once more pipelines are made.
  threadFails_ = false;
  count_ = 3;
  TickAt(40 * kSecond);
  TickAt(43 * kSecond);
  EXPECT_EQ(Saves(), 1u);
}

TEST_F(SaverTest, DriverFailuresAndOversizedDataAreReported) {
  Start();
  test::LogCapture log;
  readResult_ = VK_ERROR_OUT_OF_HOST_MEMORY;
  count_ = 1;
  TickAt(0);
  TickAt(3 * kSecond);
  readResult_ = VK_SUCCESS;
  reportedSize_ = kPipelineCacheMaxData + 1;
  count_ = 2;
  TickAt(40 * kSecond);
  TickAt(43 * kSecond);
  EXPECT_EQ(Saves(), 0u);
  EXPECT_THAT(log.Lines("warn"),
              ElementsAre("vulkan: pipeline cache not saved while running (VK_ERROR_OUT_OF_HOST_MEMORY, 0 bytes)",
                          "vulkan: pipeline cache not saved while running (VK_SUCCESS, 67108865 bytes)"));
}

TEST_F(SaverTest, NothingHappensBeforeStartOrWithoutAPath) {
  count_ = 10;
  TickAt(0);
  TickAt(100 * kSecond);
  EXPECT_EQ(Saves(), 0u);
  saver_.Start(reinterpret_cast<VkDevice>(std::uintptr_t{0x10}), reinterpret_cast<VkPipelineCache>(std::uintptr_t{0x20}),
               "", PipelineCacheIdentity{}, {});
  TickAt(200 * kSecond);
  TickAt(300 * kSecond);
  EXPECT_EQ(Saves(), 0u);
}

// Holds the writer inside a save until released.
class Gate {
 public:
  void Enter() {
    std::unique_lock lock(m_);
    inside_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return open_; });
  }
  void WaitInside() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return inside_; });
  }
  void Open() {
    std::lock_guard lock(m_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool inside_ = false;
  bool open_ = false;
};

TEST_F(SaverTest, TicksDuringASaveDoNothingAndARequestWaitsForItsEnd) {
  Gate gate;
  onSave_ = [&] { gate.Enter(); };
  Start();
  count_ = 5;
  now_ = 0;
  saver_.Tick();
  now_ = 3 * kSecond;
  saver_.Tick();  // starts a save, which waits at the gate
  gate.WaitInside();
  EXPECT_TRUE(saver_.Saving());

  count_ = 9;
  saver_.RequestSave();
  now_ = 4 * kSecond;
  saver_.Tick();  // a save is running: nothing, the request stays
  EXPECT_TRUE(saver_.Policy().saveSoon);
  EXPECT_EQ(saver_.Policy().attemptCount, 5u);

  gate.Open();  // this save ends; later ones pass the open gate
  saver_.Stop();
  EXPECT_FALSE(saver_.Saving());
  cacheData_ = {8};
  TickAt(5 * kSecond);  // within 3 s and 30 s, but requested
  EXPECT_EQ(saver_.Policy().attemptCount, 9u);
  EXPECT_FALSE(saver_.Policy().saveSoon);
  EXPECT_EQ(Saves(), 2u);
}

TEST_F(SaverTest, StopFromItsOwnWorkerDoesNotDeadlock) {
  std::atomic<int> stopResult{-1};
  onSave_ = [&] { stopResult = saver_.Stop() ? 1 : 0; };
  Start();
  count_ = 1;
  test::LogCapture log;
  TickAt(0);
  TickAt(3 * kSecond);  // the worker calls Stop on itself; the main thread's Stop joins it
  EXPECT_EQ(stopResult.load(), 0);
  EXPECT_EQ(Saves(), 1u);
  EXPECT_THAT(log.Lines("warn"),
              ElementsAre("vulkan: pipeline cache saver asked to stop from its own worker; not waiting for itself"));
  EXPECT_TRUE(saver_.Stop());
}

TEST_F(SaverTest, StartStopsARunningWorkerFirst) {
  Gate gate;
  onSave_ = [&] { gate.Enter(); };
  Start();
  count_ = 1;
  now_ = 0;
  saver_.Tick();
  now_ = 3 * kSecond;
  saver_.Tick();
  gate.WaitInside();
  std::thread opener([&] { gate.Open(); });
  Start();  // waits for the worker, then resets the policy
  opener.join();
  EXPECT_FALSE(saver_.Saving());
  EXPECT_EQ(saver_.Policy().attemptCount, 0u);
  EXPECT_FALSE(saver_.Policy().attempted);
}

}  // namespace
}  // namespace hv::vk
