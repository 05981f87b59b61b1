// GPU memory from several threads at once: loaders make and release buffers
// and images under their own labels while the main thread reports video
// memory and switches the failure injection. The bookkeeping must end empty
// and every live allocation must stay the allocator's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "gpu/allocation_scope.h"
#include "gpu/vulkan/context.h"
#include "support/gpu/log_capture.h"
#include "support/vulkan/vulkan_context.h"

namespace hv::vk {
namespace {

class AllocationThreads : public test::VulkanContextTest {};

TEST_F(AllocationThreads, ConcurrentCreationKeepsTheBookkeepingWhole) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 60;
  static const char* const kLabels[kThreads] = {"loader 0", "loader 1", "loader 2",
                                                "loader 3", "loader 4", "loader 5"};
  test::LogCapture log;  // the injected failures warn
  std::atomic<int> made{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      gpu::AllocationScope scope(kLabels[t]);
      std::vector<Buffer> buffers;
      for (int i = 0; i < kRounds; ++i) {
        Buffer b;
        const bool host = (i + t) % 3 == 0;
        if (ctx->CreateBuffer(b, 256 + 64 * static_cast<std::uint64_t>(i), VK_BUFFER_USAGE_TRANSFER_DST_BIT, host)) {
          if (host) static_cast<std::uint8_t*>(b.mapped)[0] = static_cast<std::uint8_t>(i);
          buffers.push_back(b);
          ++made;
        }
        if (i % 10 == 0) {
          Image image;
          if (ctx->CreateImage(image, VK_FORMAT_R8G8B8A8_UNORM, {8, 8, 1}, VK_IMAGE_USAGE_SAMPLED_BIT, 1, 1,
                               VK_IMAGE_ASPECT_COLOR_BIT, false)) {
            ctx->DestroyImage(image);
          }
        }
        if (buffers.size() > 8) {
          ctx->DestroyBuffer(buffers.front());
          buffers.erase(buffers.begin());
        }
      }
      for (Buffer& b : buffers) ctx->DestroyBuffer(b);
    });
  }
  std::thread reporter([&] {
    int n = 0;
    while (!stop.load()) {
      ctx->LogVideoMemory("threads");
      if (++n % 4 == 0) ctx->SetAllocationFailureInjection(n % 8 == 0 ? "0" : "0.1");
    }
  });
  for (std::thread& t : threads) t.join();
  stop = true;
  reporter.join();
  ctx->SetAllocationFailureInjection("0");

  EXPECT_GT(made.load(), kThreads * kRounds / 2);
  std::lock_guard lock(ctx->allocationMutex);
  EXPECT_TRUE(ctx->allocationMap.empty());
  EXPECT_EQ(ctx->allocator->LiveAllocations(), 0u);
}

}  // namespace
}  // namespace hv::vk
