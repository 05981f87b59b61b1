// The messenger callbacks, the allocation label, a VR runtime creating the
// instance and device, and the companion released before the device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "gpu/allocation_scope.h"
#include "gpu/vk/address_trace.h"
#include "gpu/vulkan/context.h"
#include "support/gpu/log_capture.h"
#include "support/vulkan/vulkan_context.h"

namespace hv::vk {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Calls the callback directly with hand-made message data, so no validation layer is needed. With
// two labels open, the last in the array is the one named in the line: "shadow pass", not "frame".
// The VK_FALSE result tells Vulkan not to abort the call that raised the message.
TEST(ValidationCallback, ErrorsAndWarningsWithTheLastPassLabel) {
  test::LogCapture log;
  VkDebugUtilsLabelEXT labels[2] = {{VK_STRUCTURE_TYPE_DEBUG_UTILS_LABEL_EXT},
                                    {VK_STRUCTURE_TYPE_DEBUG_UTILS_LABEL_EXT}};
  labels[0].pLabelName = "frame";
  labels[1].pLabelName = "shadow pass";
  VkDebugUtilsMessengerCallbackDataEXT data{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CALLBACK_DATA_EXT};
  data.pMessage = "bad layout";
  data.cmdBufLabelCount = 2;
  data.pCmdBufLabels = labels;
  EXPECT_EQ(ValidationMessageCallback(VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT,
                                      VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT, &data, nullptr),
            VK_FALSE);
  // The label pointer is still set here; the zero count alone must keep the label out of the line.
  data.cmdBufLabelCount = 0;
  data.pMessage = "slow path";
  ValidationMessageCallback(VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT,
                            VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT, &data, nullptr);
  // An empty last label leaves the bracketed part out altogether, and the callback does not fall
  // back to "frame" from the entry before it.
  labels[1].pLabelName = "";
  data.cmdBufLabelCount = 2;
  data.pMessage = "empty label";
  ValidationMessageCallback(VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT,
                            VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT, &data, nullptr);
  // Information messages must leave no line, which the three expectations below check for each
  // level.
  data.pMessage = "chatter";
  ValidationMessageCallback(VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT, VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT,
                            &data, nullptr);
  EXPECT_THAT(log.Lines("error"), ElementsAre("vulkan: bad layout [pass shadow pass]", "vulkan: empty label"));
  EXPECT_THAT(log.Lines("warn"), ElementsAre("vulkan: slow path"));
  EXPECT_THAT(log.Lines("info"), IsEmpty());
}

TEST(AddressBindingCallback, FeedsEveryBindingRecordToTheTrace) {
  // The trace is one instance shared by the whole process. The test therefore compares counters
  // with a snapshot instead of with fixed numbers, and puts the enabled state back at the end so
  // that later tests find it as it was.
  AddressTrace& trace = AddressTrace::Instance();
  const bool wasEnabled = trace.Enabled();
  trace.SetEnabled(true);
  const AddressTraceCounters before = trace.Counters();
  VkDeviceAddressBindingCallbackDataEXT bind{VK_STRUCTURE_TYPE_DEVICE_ADDRESS_BINDING_CALLBACK_DATA_EXT};
  bind.baseAddress = 0x7700000;
  bind.size = 0x1000;
  bind.bindingType = VK_DEVICE_ADDRESS_BINDING_TYPE_BIND_EXT;
  VkDebugUtilsObjectNameInfoEXT object{VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT};
  object.objectType = VK_OBJECT_TYPE_BUFFER;
  object.objectHandle = 0xB0FF;
  VkDebugUtilsMessengerCallbackDataEXT data{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CALLBACK_DATA_EXT};
  // The address range travels in the pNext chain, while the object it belongs to comes from the
  // message's object list. The callback has to join the two, as the "in buffer 0xb0ff" text below
  // shows.
  data.pNext = &bind;
  data.objectCount = 1;
  data.pObjects = &object;
  // Other message types are not binding reports.
  AddressBindingCallback(VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT, VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT,
                         &data, nullptr);
  EXPECT_EQ(trace.Counters().binds, before.binds);
  AddressBindingCallback(VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT,
                         VK_DEBUG_UTILS_MESSAGE_TYPE_DEVICE_ADDRESS_BINDING_BIT_EXT, &data, nullptr);
  EXPECT_EQ(trace.Counters().binds, before.binds + 1);
  // 0x7700010 lies 0x10 bytes into the range from 0x7700000 to 0x7701000, so the lookup has to
  // match by range and not by base address.
  EXPECT_THAT(trace.DescribeAddress(0x7700010, 0), Contains(StartsWith("in buffer 0xb0ff: 0x7700000 + 0x1000")));
  bind.bindingType = VK_DEVICE_ADDRESS_BINDING_TYPE_UNBIND_EXT;
  AddressBindingCallback(VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT,
                         VK_DEBUG_UTILS_MESSAGE_TYPE_DEVICE_ADDRESS_BINDING_BIT_EXT, &data, nullptr);
  EXPECT_EQ(trace.Counters().unbinds, before.unbinds + 1);
  trace.SetEnabled(wasEnabled);
}

// Each scope puts back the label that was current before it, so leaving "shadow maps" gives
// "render targets" again, and leaving that gives "other".
TEST(AllocationLabel, ScopesNestPerThread) {
  EXPECT_STREQ(gpu::CurrentAllocationLabel(), "other");
  {
    gpu::AllocationScope outer("render targets");
    {
      gpu::AllocationScope inner("shadow maps");
      EXPECT_STREQ(gpu::CurrentAllocationLabel(), "shadow maps");
      const char* seen = nullptr;
      // Two scopes are open on the main thread at this point, yet the new thread must see the
      // default label. The join comes before the read of seen, so the two threads do not race on
      // it.
      std::thread([&] { seen = gpu::CurrentAllocationLabel(); }).join();
      EXPECT_STREQ(seen, "other");
    }
    EXPECT_STREQ(gpu::CurrentAllocationLabel(), "render targets");
  }
  EXPECT_STREQ(gpu::CurrentAllocationLabel(), "other");
}

// A VR runtime that creates the instance and device through the driver and
// asks for the first adapter.
class RuntimeCreator : public ContextCreator {
 public:
  std::vector<std::string> calls;
  VkResult CreateInstance(const VkInstanceCreateInfo& info, VkInstance& instance) override {
    calls.push_back("instance");
    return vkCreateInstance(&info, nullptr, &instance);
  }
  VkPhysicalDevice PickPhysicalDevice(VkInstance instance) override {
    calls.push_back("pick");
    // A count of one caps what the driver may write, so a machine with several adapters still
    // fills just this one handle. With no adapter the handle stays null.
    std::uint32_t count = 1;
    VkPhysicalDevice first = VK_NULL_HANDLE;
    vkEnumeratePhysicalDevices(instance, &count, &first);
    return first;
  }
  VkResult CreateDevice(VkPhysicalDevice physicalDevice, const VkDeviceCreateInfo& info, VkDevice& device) override {
    calls.push_back("device");
    return vkCreateDevice(physicalDevice, &info, nullptr, &device);
  }
};

TEST(ContextCreator, MakesTheInstanceAndDeviceAndTheCompanionGoesFirst) {
  test::TestContext t;
  RuntimeCreator creator;
  test::LogCapture log;
  // The creator and the release hook have to be in place before Create, which is where the calls
  // recorded in creator.calls are made.
  t.context.contextCreator = &creator;
  bool released = false;
  t.context.releaseBeforeDevice = [&] {
    released = true;
    EXPECT_NE(t.context.device, VK_NULL_HANDLE);  // the device still exists
  };
  ASSERT_TRUE(t.Create());
  EXPECT_THAT(creator.calls, ElementsAre("instance", "pick", "device"));
  EXPECT_THAT(log.Lines(), Contains(StartsWith("start: instance (vkCreateInstance through the VR runtime: ")));
  // Destroyed by hand so that the hook runs while released is still in scope and can be checked.
  t.Destroy();
  EXPECT_TRUE(released);
}

}  // namespace
}  // namespace hv::vk
