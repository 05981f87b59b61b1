/*
 * Checks the helpers that turn Vulkan results and driver versions into names, log lines and
 * yes-or-no answers. The result tests call ResultName and Check directly and read what Check
 * logged through a LogCapture that is alive during the calls. The driver tests pack four parts
 * with Version, which has SplitDriverVersion take them apart again, and hand the result to
 * IsOldIntelDriver.
 */
#include "gpu/vk/check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gpu/vk/adapters.h"
#include "support/gpu/log_capture.h"

namespace hv::vk {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The fallback name does not depend on the sign: 5 is a status and not an error in Vulkan, yet it
// gets VK_ERROR_OTHER as well.
TEST(ResultName, NamesEveryListedResultAndOtherForTheRest) {
  const std::pair<int, const char*> table[] = {
      {0, "VK_SUCCESS"},
      {1, "VK_NOT_READY"},
      {2, "VK_TIMEOUT"},
      {1000001003, "VK_SUBOPTIMAL_KHR"},
      {-1, "VK_ERROR_OUT_OF_HOST_MEMORY"},
      {-2, "VK_ERROR_OUT_OF_DEVICE_MEMORY"},
      {-3, "VK_ERROR_INITIALIZATION_FAILED"},
      {-4, "VK_ERROR_DEVICE_LOST"},
      {-6, "VK_ERROR_LAYER_NOT_PRESENT"},
      {-7, "VK_ERROR_EXTENSION_NOT_PRESENT"},
      {-8, "VK_ERROR_FEATURE_NOT_PRESENT"},
      {-9, "VK_ERROR_INCOMPATIBLE_DRIVER"},
      {-1000000000, "VK_ERROR_SURFACE_LOST_KHR"},
      {-1000001004, "VK_ERROR_OUT_OF_DATE_KHR"},
      {-5, "VK_ERROR_OTHER"},  // memory map failed has no name here
      {5, "VK_ERROR_OTHER"},   // VK_INCOMPLETE neither
      {-13, "VK_ERROR_OTHER"},
  };
  for (const auto& [value, name] : table) {
    EXPECT_STREQ(ResultName(static_cast<VkResult>(value)), name) << value;
  }
}

TEST(Check, LogsTheOperationTheNameAndTheNumber) {
  test::LogCapture log;
  EXPECT_FALSE(Check(VK_ERROR_DEVICE_LOST, "vkCreateSampler"));
  // The second argument is free text, here a shader name. The number in the message keeps results
  // without a name apart.
  EXPECT_FALSE(Check(static_cast<VkResult>(-5), "composite.frag"));
  EXPECT_TRUE(Check(VK_SUCCESS, "vkCreateSampler"));
  EXPECT_THAT(log.Lines("error"), ElementsAre("vulkan: vkCreateSampler failed: VK_ERROR_DEVICE_LOST (-4)",
                                              "vulkan: composite.frag failed: VK_ERROR_OTHER (-5)"));
}

TEST(Check, SuccessLogsNothingButOtherPositiveResultsAreFailures) {
  test::LogCapture log;
  EXPECT_TRUE(Check(VK_SUCCESS, "vkCreateBuffer"));
  EXPECT_THAT(log.Lines(), IsEmpty());
  // Vulkan counts VK_TIMEOUT among its success codes, but Check returns false and logs an error
  // for it. A caller that expects timeouts has to look at the result before passing it on.
  EXPECT_FALSE(Check(VK_TIMEOUT, "vkWaitForFences"));
  EXPECT_THAT(log.Lines("error"), ElementsAre("vulkan: vkWaitForFences failed: VK_TIMEOUT (2)"));
}

// ---------------------------------------------------------------- adapters

TEST(AdapterLookup, NoSystemAdapterListHere) {
  EXPECT_THAT(ListDxgiAdapters(), IsEmpty());
  const DxgiDriverVersion v = FindDxgiDriverVersion(0x0000000100000002ull);
  // The found flag tells "no version known" from a version whose parts happen to be 0.
  EXPECT_FALSE(v.found);
  EXPECT_EQ(v.product, 0);
  EXPECT_EQ(v.version, 0);
  EXPECT_EQ(v.subversion, 0);
  EXPECT_EQ(v.build, 0);
}

// Packs four 16-bit parts, the first one highest: 31, 0, 101, 2144 becomes 0x001F000000650860. The
// casts come before the shifts because shifting a 32-bit int by 32 or 48 is undefined.
DxgiDriverVersion Version(int a, int b, int c, int d) {
  return SplitDriverVersion(static_cast<std::uint64_t>(a) << 48 | static_cast<std::uint64_t>(b) << 32 |
                            static_cast<std::uint64_t>(c) << 16 | static_cast<std::uint64_t>(d));
}

TEST(AdapterLookup, SplitsAPackedVersionIntoItsFourParts) {
  const DxgiDriverVersion v = Version(31, 0, 101, 2144);
  EXPECT_TRUE(v.found);
  EXPECT_EQ(v.product, 31);
  EXPECT_EQ(v.version, 0);
  EXPECT_EQ(v.subversion, 101);
  EXPECT_EQ(v.build, 2144);
}

TEST(IsOldIntelDriver, BySystemVersion) {
  struct Case {
    DxgiDriverVersion version;
    bool old;
  };
  const Case cases[] = {
      {Version(31, 0, 101, 2144), true},  {Version(31, 0, 101, 2145), false}, {Version(31, 0, 100, 9999), true},
      {Version(30, 0, 100, 9999), true},  {Version(27, 20, 100, 9999), true}, {Version(31, 0, 102, 1), false},
      {Version(32, 0, 101, 1000), false}, {Version(31, 1, 101, 1000), false}, {Version(26, 0, 99, 1), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsOldIntelDriver(0x8086, 0, c.version), c.old)
        << c.version.product << "." << c.version.version << "." << c.version.subversion << "." << c.version.build;
  }
}

TEST(IsOldIntelDriver, ByVulkanVersionWhenTheSystemHasNone) {
  // A default version has found unset, so the Vulkan number decides. It carries the build in its
  // low 14 bits, so (99 << 14) | 16383 is the value right before 100 << 14, where the old range
  // starts.
  const DxgiDriverVersion none;
  EXPECT_TRUE(IsOldIntelDriver(0x8086, (101u << 14) | 2144u, none));
  EXPECT_FALSE(IsOldIntelDriver(0x8086, (101u << 14) | 2145u, none));
  EXPECT_TRUE(IsOldIntelDriver(0x8086, 100u << 14, none));
  EXPECT_FALSE(IsOldIntelDriver(0x8086, (99u << 14) | 16383u, none));
}

TEST(IsOldIntelDriver, OtherVendorsAreNeverOld) {
  for (std::uint32_t vendor : {0x10DEu, 0x1002u, 0x10005u, 0u}) {
    // With vendor 0x8086 this same Vulkan version counts as old, as the test above shows, so here
    // the vendor alone makes the difference.
    EXPECT_FALSE(IsOldIntelDriver(vendor, 100u << 14, DxgiDriverVersion{}));
    EXPECT_FALSE(IsOldIntelDriver(vendor, 0, Version(30, 0, 100, 1)));
  }
}

}  // namespace
}  // namespace hv::vk
