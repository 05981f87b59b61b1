// The upscale host as a real context's hooks on lavapipe, headless, with
// validation on: the extensions it adds, the features it switches on and
// records, and no frame-generation queue without a surface.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/common/log_capture.h"
#include "support/vulkan/vulkan_context.h"
#include "upscale/host/upscale_host.h"

namespace hv {
namespace {

using ::testing::EndsWith;
using ::testing::IsEmpty;
using ::testing::Contains;
using ::testing::Not;

TEST(UpscaleHostOnLavapipe, HeadlessContextTakesTheHostsAdditions) {
  UpscaleHost host;
  host.upscalerKind = UpscalerKind::Fsr3;
  int fileQuestions = 0;
  host.makers.runtimeFileExists = [&fileQuestions, real = host.makers.runtimeFileExists](const std::string& file) {
    ++fileQuestions;
    return real(file);
  };
  test::LogCapture log;
  {
    test::TestContext t;
    t.context.contextHooks = &host;
    ASSERT_TRUE(t.Create());
    EXPECT_EQ(host.VulkanContext(), &t.context);
    EXPECT_TRUE(host.ExtensionEnabled("VK_KHR_get_physical_device_properties2", false));
    EXPECT_FALSE(host.ExtensionEnabled("VK_KHR_get_physical_device_properties2", true));
    EXPECT_TRUE(host.ExtensionEnabled("VK_KHR_get_memory_requirements2", true));
    EXPECT_TRUE(host.ExtensionEnabled("VK_KHR_dedicated_allocation", true));
    EXPECT_FALSE(host.ExtensionEnabled("VK_NVX_binary_import", true));  // lavapipe is no NVIDIA GPU
    EXPECT_FALSE(host.ExtensionEnabled("VK_KHR_present_id", true));

    // The fixed wishes are on where lavapipe has them, and the record says so.
    VkPhysicalDeviceVulkan13Features v13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    VkPhysicalDeviceVulkan12Features v12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
    v12.pNext = &v13;
    VkPhysicalDeviceFeatures2 query{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    query.pNext = &v12;
    vkGetPhysicalDeviceFeatures2(t.context.physicalDevice, &query);
    const vk::DeviceRequirements& enabled = host.EnabledFeatures();
    EXPECT_EQ(enabled.vulkan12.shaderFloat16, v12.shaderFloat16);
    EXPECT_EQ(enabled.vulkan13.subgroupSizeControl, v13.subgroupSizeControl);
    EXPECT_EQ(enabled.vulkan13.computeFullSubgroups, v13.computeFullSubgroups);
    vk::DeviceRequirements wished;
    wished.extensions = {"VK_KHR_dedicated_allocation"};
    wished.vulkan12.shaderFloat16 = v12.shaderFloat16;
    wished.vulkan13.subgroupSizeControl = v13.subgroupSizeControl;
    EXPECT_EQ(host.MissingRequirement(wished), "");

    // Headless: no surface, no frame-generation queue.
    EXPECT_EQ(host.PresentQueue().family, 0xFFFFFFFFu);
    EXPECT_EQ(host.ComputeQueue().family, 0xFFFFFFFFu);
    for (const std::string& e : t.recorder.Take()) ADD_FAILURE() << "validation: " << e;
    host.Shutdown();
  }
  const std::vector<std::string> lines = log.Lines();
  EXPECT_THAT(lines, Not(Contains(EndsWith("(DLSS) unavailable"))));
  // Lavapipe is no NVIDIA GPU: the gate says so and never looks for files.
  EXPECT_EQ(host.dlssgStatus.reason, "needs an NVIDIA GeForce RTX 40 series or newer GPU");
  EXPECT_EQ(host.dlssgStatus.noteKey, "pc_note_dlssg_gpu");
  EXPECT_FALSE(host.dlssgStatus.supported);
  EXPECT_FALSE(host.dlssgStatus.filesPresent);
  EXPECT_EQ(fileQuestions, 0);
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "frame generation: NVIDIA DLSS Frame Generation unavailable: needs an NVIDIA GeForce RTX 40 "
                       "series or newer GPU"),
            1);
  EXPECT_THAT(log.LinesStartingWith("frame generation queues"), IsEmpty());
  EXPECT_THAT(log.LinesStartingWith("upscale: instance extension"), IsEmpty());
}

}  // namespace
}  // namespace hv
