// The FSR frame-generation GPU gate: GCN-class AMD GPUs fail it unless a
// tester steps past, everything else passes; lavapipe through the real
// Vulkan query.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/common/log_capture.h"
#include "support/vulkan/vulkan_context.h"
#include "upscale/gates/fsr_frame_generation_gate.h"

namespace hv {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Checks the gate at three depths: the bare vendor and subgroup-size rule, the decision with sizes
// passed in by hand, and the call that takes a physical device. Made-up property structs stand in
// for GPUs, so only the last test needs a Vulkan device. The table cases share the process
// environment, so each one sets or clears the override variable before its call and clears it
// afterwards.
VkPhysicalDeviceProperties Gpu(std::uint32_t vendor, std::uint32_t device, const char* name) {
  VkPhysicalDeviceProperties p{};
  p.vendorID = vendor;
  p.deviceID = device;
  std::strncpy(p.deviceName, name, sizeof(p.deviceName) - 1);
  return p;
}

// Both ends of the subgroup range must be 64: with the same AMD vendor ID, 32 to 64 and 64 to 128
// are refused.
TEST(IsAmdGcn, OnlyAmdAtSixtyFourBothEnds) {
  EXPECT_TRUE(IsAmdGcn(0x1002, 64, 64));
  EXPECT_FALSE(IsAmdGcn(0x1002, 32, 64));
  EXPECT_FALSE(IsAmdGcn(0x1002, 64, 128));
  EXPECT_FALSE(IsAmdGcn(0x10DE, 64, 64));
  EXPECT_FALSE(IsAmdGcn(0x8086, 64, 64));
}

TEST(FsrFrameGenerationGate, Table) {
  const std::string gcn =
      "needs an AMD Radeon RX 5000 series or newer GPU (AMD Radeon RX 580 is GCN: subgroup size 64 to 64, PCI device "
      "0x67df)";
  struct Case {
    VkPhysicalDeviceProperties gpu;
    std::uint32_t minSize, maxSize;
    bool allow;
    bool passes;
    std::string reason;  // after the call; "keep" stays
    std::vector<std::string> warnings;
  };
  const std::vector<Case> cases = {
      {Gpu(0x10DE, 0x2684, "NVIDIA GeForce RTX 4090"), 64, 64, false, true, "keep", {}},
      {Gpu(0x10005, 0, "llvmpipe"), 8, 8, false, true, "keep", {}},
      {Gpu(0x1002, 0x73BF, "AMD Radeon RX 6900 XT"), 32, 64, false, true, "keep", {}},
      {Gpu(0x1002, 0x67DF, "AMD Radeon RX 580"), 64, 64, false, false, gcn, {}},
      {Gpu(0x1002, 0x67DF, "AMD Radeon RX 580"), 64, 64, true, true, "",
       {"frame generation: HV_FSR_FG_ALLOW_UNSUPPORTED set, skipping FSR 3 GPU check (" + gcn + ")"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gpu.deviceName);
    if (c.allow) {
      setenv("HV_FSR_FG_ALLOW_UNSUPPORTED", "", 1);
    } else {
      unsetenv("HV_FSR_FG_ALLOW_UNSUPPORTED");
    }
    test::LogCapture log;
    // The sentinel shows whether the call wrote to reason: an ordinary pass leaves it alone, while
    // a refusal replaces it with the full text.
    std::string reason = "keep";
    EXPECT_EQ(CheckFsrFrameGenerationGpuSizes(c.gpu, c.minSize, c.maxSize, reason), c.passes);
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(log.Lines("warn"), c.warnings);
    // The environment outlives the case, so an override left set would reach the tests that run
    // later in this process.
    unsetenv("HV_FSR_FG_ALLOW_UNSUPPORTED");
  }
}

TEST(FsrFrameGenerationGate, NonAmdPassesWithoutAsking) {
  // A null device would crash the Vulkan query: it is never made.
  std::string reason = "keep";
  EXPECT_TRUE(CheckFsrFrameGenerationGpu(VK_NULL_HANDLE, Gpu(0x10DE, 0x2504, "NVIDIA"), reason));
  EXPECT_EQ(reason, "keep");
}

TEST(FsrFrameGenerationGate, LavapipePasses) {
  test::TestContext t;
  ASSERT_TRUE(t.Create());
  std::string reason;
  // The sizes come from the device here instead of from the test.
  EXPECT_TRUE(CheckFsrFrameGenerationGpu(t.context.physicalDevice, t.context.properties, reason));
  EXPECT_EQ(reason, "");
  for (const std::string& e : t.recorder.Take()) ADD_FAILURE() << "validation: " << e;
}

}  // namespace
}  // namespace hv
