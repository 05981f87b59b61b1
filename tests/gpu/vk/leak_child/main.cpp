// A test program with one test on the shared test device:
//   hv_gpu_leak_child leave     makes a buffer and a compute pipeline and
//                               leaves them on the device
//   hv_gpu_leak_child destroy   makes the same and destroys them
// Everything it writes goes to the error stream, where the test that runs it
// reads the test program's end: the validation layer's report at the device's
// end and LeakSanitizer's report at the process's.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "gpu/vk/shaders.h"
#include "support/gpu/vulkan_test_device.h"

namespace {

bool destroy = false;

struct Made {
  hv::test::VulkanTestDevice::HostBuffer buffer;
  VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  VkPipeline pipeline = VK_NULL_HANDLE;
};

// Kept out of line so that the leak report names it.
[[gnu::noinline]] Made MakeABufferAndAPipeline(hv::test::VulkanTestDevice& vk) {
  Made made;
  EXPECT_TRUE(vk.CreateHostBuffer(4096, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, made.buffer));
  // The fill shader's interface: one storage buffer and two words of push
  // constants.
  VkDescriptorSetLayoutBinding binding{0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT};
  VkDescriptorSetLayoutCreateInfo setInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  setInfo.bindingCount = 1;
  setInfo.pBindings = &binding;
  EXPECT_EQ(vkCreateDescriptorSetLayout(vk.device, &setInfo, nullptr, &made.setLayout), VK_SUCCESS);
  VkPushConstantRange range{VK_SHADER_STAGE_COMPUTE_BIT, 0, 8};
  VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  info.setLayoutCount = 1;
  info.pSetLayouts = &made.setLayout;
  info.pushConstantRangeCount = 1;
  info.pPushConstantRanges = &range;
  EXPECT_EQ(vkCreatePipelineLayout(vk.device, &info, nullptr, &made.layout), VK_SUCCESS);
  made.pipeline = hv::vk::CreateComputePipelineFromFile(vk.device, made.layout, "test_fill.comp");
  EXPECT_NE(made.pipeline, VK_NULL_HANDLE);
  return made;
}

class LeakChild : public hv::test::VulkanTest {};

TEST_F(LeakChild, MakesABufferAndAPipeline) {
  Made made = MakeABufferAndAPipeline(*vk);
  if (!destroy) return;
  vkDestroyPipeline(device, made.pipeline, nullptr);
  vkDestroyPipelineLayout(device, made.layout, nullptr);
  vkDestroyDescriptorSetLayout(device, made.setLayout, nullptr);
  vk->DestroyHostBuffer(made.buffer);
}

}  // namespace

int main(int argc, char** argv) {
  dup2(STDERR_FILENO, STDOUT_FILENO);
  ::testing::InitGoogleTest(&argc, argv);
  if (argc != 2 || (std::strcmp(argv[1], "leave") != 0 && std::strcmp(argv[1], "destroy") != 0)) {
    std::fprintf(stderr, "usage: hv_gpu_leak_child leave|destroy\n");
    return 2;
  }
  destroy = std::string(argv[1]) == "destroy";
  return RUN_ALL_TESTS();
}
