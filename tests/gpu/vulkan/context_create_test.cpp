// Creation of the Vulkan context on lavapipe: the log of the adapter choice
// and of what the device lacks, the start steps, hooks, the pipeline cache
// across two runs, the environment switches read at creation; and the pure
// decisions of creation (adapter choice, feature plan, switch parsing).
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "display/scoped_env.h"
#include "gpu/vk/start_steps.h"
#include "gpu/vk/shaders.h"
#include "gpu/vulkan/context.h"
#include "gpu/vulkan/neighbours.h"
#include "support/common/scratch.h"
#include "support/common/test_driver.h"
#include "support/gpu/log_capture.h"
#include "support/vulkan/vulkan_context.h"

namespace hv::vk {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

// Passing 0 as the start position lets rfind match at index 0 only, so this is a prefix test:
// "vulkan: x" has the prefix "vulkan: ", while the same text later in a line does not count. An
// empty list gives false.
bool HasLine(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const std::string& l : lines) {
    if (l.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// Each test makes its environment switches after its context object, whose
// construction may make the process's shared context, which must not see them.
using test::ScopedEnv;

// The start steps as the hooks see them.
struct StepLog {
  // Static, because Begin and End are handed over as plain function addresses and have no object
  // to write into. The state therefore outlives a test, and StepHooks has to reset it.
  static std::vector<std::string> events;
  static std::string refuse;  // a step whose begin answers false
  static bool Begin(std::string_view name, std::string_view detail) {
    // The views are copied into a string of their own, so an event stays readable after the
    // caller's text is gone. It is recorded before the answer is given, so a refused step also
    // appears in the list.
    events.push_back("begin " + std::string(name) + ": " + std::string(detail));
    return name != refuse;
  }
  static void End(std::string_view detail) { events.push_back("end: " + std::string(detail)); }
};
std::vector<std::string> StepLog::events;
std::string StepLog::refuse;

// Installs the StepLog functions for its own lifetime and puts the earlier hooks back at the end.
// It has to be constructed before Create(), or the steps go to whatever hooks were set before.
class StepHooks {
 public:
  explicit StepHooks(std::string refuse = {}) {
    // Emptied before the hooks go in, since the list still holds the steps of the previous test
    // that used it.
    StepLog::events.clear();
    StepLog::refuse = std::move(refuse);
    // The call returns the hooks it replaces. Keeping them lets the destructor restore a set that
    // was already there instead of just clearing it.
    previous_ = SetStartStepHooks({&StepLog::Begin, &StepLog::End});
  }
  ~StepHooks() { SetStartStepHooks(previous_); }

 private:
  StartStepHooks previous_;
};

// On the tests' lavapipe (a current Mesa): ray queries and descriptor
// indexing on, the memory budget taken; the "no_indexing:" run has the
// device hide descriptor indexing, which is then said with what it lacks
// and the limits the tables are sized from.
TEST(ContextCreation, LogsTheChoiceOfLlvmpipeAndWhatItLacks) {
  test::TestContext t;
  test::LogCapture log;
  StepHooks steps;
  // A wish that creation reads, so it must be set before Create(). The three ray-query extensions
  // counted in the device step below depend on it.
  t.context.rayQueriesWanted = true;
  ASSERT_TRUE(t.Create());
  const Context& c = t.context;
  // The same test runs in two set-ups. This flag picks which expectations hold, both for the log
  // lines and for c.descriptorIndexing further down.
  const bool hidden = test::DescriptorIndexingHidden();

  // Taken once after creation, so all the checks below look at the same set of lines.
  const std::vector<std::string> lines = log.Lines();
  // MatchesRegex has to match the whole line, so name, vendor, version and driver are all pinned.
  // The version part accepts 1.3 to 1.9 with any patch number, which lets Mesa be updated without
  // touching the test.
  EXPECT_THAT(lines, Contains(MatchesRegex(R"(vulkan: device 0: llvmpipe .*\(CPU, vendor 10005 device 0000, )"
                                           R"(Vulkan 1\.[3-9]\.[0-9]+, driver [0-9A-F]+\))")));
  EXPECT_THAT(lines, Contains(MatchesRegex(R"(vulkan: using llvmpipe .* \(driver [0-9A-F]+: llvmpipe Mesa .*, )"
                                           R"(Vulkan 1\.[3-9]\.[0-9]+\))")));
  EXPECT_THAT(lines, Contains(StartsWith("vulkan: ray queries enabled (scratch alignment ")));
  // Compared as a complete line: a diagnostic added to it, or the order of the four changed, makes
  // this fail.
  EXPECT_THAT(lines, Contains("vulkan: diagnostics: memory budget true, device fault false, checkpoints false, "
                              "address binding report false"));
  EXPECT_THAT(lines, Not(Contains(StartsWith("vulkan: memory budget unavailable"))));
  EXPECT_THAT(lines, Contains("vulkan: device fault reports unavailable: VK_EXT_device_fault missing"));
  if (hidden) {
    EXPECT_THAT(lines, Contains("vulkan: descriptor indexing hidden from the renderer (HV_VK_NO_DESCRIPTOR_INDEXING)"));
    // AllOf applies to one line: the first missing feature, the last one and the limits must stand
    // together in it. The numbers come from the device's own properties, so they are not tied to
    // one driver build.
    EXPECT_THAT(lines, Contains(AllOf(StartsWith("vulkan: descriptor indexing unavailable: descriptorIndexing, "),
                                      HasSubstr("runtimeDescriptorArray missing"),
                                      HasSubstr(fmt::format("({} sampled images, {} samplers, {} resources per stage)",
                                                            c.properties.limits.maxPerStageDescriptorSampledImages,
                                                            c.properties.limits.maxPerStageDescriptorSamplers,
                                                            c.properties.limits.maxPerStageResources)))));
  } else {
    // Nothing at all about descriptor indexing may be logged when it works, neither the hidden
    // line nor the unavailable one.
    EXPECT_THAT(lines, Not(Contains(HasSubstr("descriptor indexing"))));
  }
  EXPECT_THAT(lines, Contains(StartsWith("vulkan: layers the loader lists: ")));

  // Headless: no surface, and so no swapchain extension on the device; the
  // ray-query extensions (three) and the memory budget.
  EXPECT_EQ(c.surface, VK_NULL_HANDLE);
  // ElementsAre fixes the number and the order of the events: each step ends before the next
  // begins, in the order instance, devices, device. An extra step or one left open would shift the
  // list.
  EXPECT_THAT(StepLog::events,
              ElementsAre("begin instance: vkCreateInstance: VK_EXT_debug_utils, layer VK_LAYER_KHRONOS_validation",
                          "end: created", "begin devices: vkEnumeratePhysicalDevices", "end: 1 device",
                          MatchesRegex("begin device: vkCreateDevice on llvmpipe .*, 4 extensions"), "end: created"));

  EXPECT_TRUE(c.rayQueriesSupported);
  EXPECT_TRUE(c.rayQueriesEnabled);
  EXPECT_EQ(c.rayQueryMissing, "");
  // The context's flag has to agree with what the log said above: on when the device shows the
  // feature, off in the hidden run.
  EXPECT_EQ(c.descriptorIndexing, !hidden);
  EXPECT_FALSE(c.depthBoundsSupported);
  EXPECT_TRUE(c.independentBlendSupported);
  EXPECT_TRUE(c.storageImageWithoutFormat);
  EXPECT_FALSE(c.intelDriverTooOld);
  EXPECT_NE(c.queue, VK_NULL_HANDLE);
  EXPECT_NE(c.commandPool, VK_NULL_HANDLE);
  EXPECT_NE(c.pipelineCache, VK_NULL_HANDLE);
  EXPECT_FALSE(c.pipelineCacheCold);  // no folder, no file
  // 256ull << 20 is 268435456 bytes, or 256 MiB. It is a lower bound only, because the heap size
  // of a software device depends on the machine.
  EXPECT_GE(c.LargestDeviceLocalHeap(), 256ull << 20);
  EXPECT_THAT(t.recorder.Take(), IsEmpty());
}

// Begin answers false for the step named "device", so creation stops after the instance and the
// device listing. The test follows what is left in the half-built context and how it is released.
TEST(ContextCreation, DeviceStepRefusedByTheStartTestSkipsTheDevice) {
  test::TestContext t;
  test::LogCapture log;
  StepHooks steps("device");
  EXPECT_FALSE(t.Create());
  // The refusal comes before vkCreateDevice, so the device handle is still null while the instance
  // made earlier is still held. Destroy() must cope with exactly this mix.
  EXPECT_EQ(t.context.device, VK_NULL_HANDLE);
  EXPECT_NE(t.context.instance, VK_NULL_HANDLE);
  EXPECT_THAT(log.Lines("error"), Contains("vulkan: vkCreateDevice not called (HV_TEST_START_FAULT)"));
  // back() on an empty vector is undefined, so this check has to stop the test instead of only
  // noting the failure.
  ASSERT_FALSE(StepLog::events.empty());
  // A step that was refused is still closed with an end event, which keeps begins and ends in
  // pairs.
  EXPECT_EQ(StepLog::events.back(), "end: failed (test)");
  // The partial context is released cleanly.
  t.Destroy();
  EXPECT_EQ(t.context.instance, VK_NULL_HANDLE);
}

// No StepHooks object here: with no hooks put in by the test, the steps have to show up as
// "start:" lines in the log.
TEST(ContextCreation, StepsAreLoggedWithoutTheStartUpsHooks) {
  test::LogCapture log;
  test::TestContext t;
  ASSERT_TRUE(t.Create());
  const std::vector<std::string> lines = log.Lines();
  EXPECT_THAT(lines, Contains("start: devices (vkEnumeratePhysicalDevices)"));
  // The time differs from run to run, so only its form is matched. The count and its singular
  // "device" are fixed, as lavapipe offers one device.
  EXPECT_THAT(lines, Contains(MatchesRegex(R"(start: devices done in [0-9.]+ s \(1 device\))")));
}

// Records the hook calls in order.
class RecordingHooks : public ContextHooks {
 public:
  std::vector<std::string> calls;
  Context* created = nullptr;
  void AddInstanceExtensions(VkInstanceCreateInfo& info, std::vector<const char*>& extensions) override {
    // The count is the list's size at the moment of the call, so "instance 1 app" means one
    // extension was already in it and the application info was already filled in.
    calls.push_back("instance " + std::to_string(extensions.size()) + (info.pApplicationInfo ? " app" : ""));
  }
  void AddDeviceExtensions(VkInstance instance, VkPhysicalDevice physicalDevice, std::vector<const char*>&,
                           VkPhysicalDeviceFeatures2& features) override {
    // Each suffix stands for a state the hook may rely on: " handles" needs both the instance and
    // the physical device, " chained" needs a non-null features.pNext.
    calls.push_back(std::string("device") + (instance && physicalDevice ? " handles" : "") +
                    (features.pNext ? " chained" : ""));
  }
  void AddQueues(VkPhysicalDevice, VkSurfaceKHR surface, std::uint32_t, std::vector<VkDeviceQueueCreateInfo>& queues)
      override {
    // Notes how many queue requests exist before the hook could add its own. A context without a
    // window passes a null surface, and then " surface" is left out.
    calls.push_back("queues " + std::to_string(queues.size()) + (surface ? " surface" : ""));
  }
  void DeviceCreated(Context& context) override {
    calls.push_back("created");
    // Keeps the address and no copy, so the test can check that the hook was given the caller's
    // own context object.
    created = &context;
  }
};

TEST(ContextCreation, HooksTakePartInOrder) {
  // Declared before the context, so it is destroyed after it and the raw pointer in contextHooks
  // stays valid for the context's whole life.
  RecordingHooks hooks;
  test::TestContext t;
  t.context.contextHooks = &hooks;
  ASSERT_TRUE(t.Create());
  // The order matters to code that hooks in: extensions and queues can only be added before the
  // device exists, and "created" comes last, when the handles can be used.
  EXPECT_THAT(hooks.calls, ElementsAre("instance 1 app", "device handles chained", "queues 1", "created"));
  EXPECT_EQ(hooks.created, &t.context);
  EXPECT_NE(t.context.commandPool, VK_NULL_HANDLE);
}

TEST(ContextCreation, PipelineCacheIsColdFirstAndLoadedOnTheSecondRun) {
  // Lives outside the inner block, so the cache file written by the first context is still there
  // for the second.
  test::ScratchDir folder;
  {
    // Declared before the context, so it is still capturing when Destroy() logs the saving of the
    // cache.
    test::LogCapture log;
    test::TestContext t;
    // Has to be set before Create(), which looks for the cache file there. The folder is new and
    // empty, hence the cold start expected below.
    t.context.pipelineCacheFolder = folder.path();
    ASSERT_TRUE(t.Create());
    EXPECT_TRUE(t.context.pipelineCacheCold);
    EXPECT_THAT(log.Lines(), Contains("vulkan: pipeline cache cold start (cache file is absent)"));
    EXPECT_THAT(log.Lines(), Contains(MatchesRegex("vulkan: pipeline cache initialization [0-9]+ ms")));
    VkPipelineLayoutCreateInfo layoutInfo{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    // One storage buffer at binding 0, visible to the compute stage. Together with the 8 bytes of
    // push constants at offset 0 this is the interface the pipeline is created with.
    VkDescriptorSetLayoutBinding binding{0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT};
    VkDescriptorSetLayoutCreateInfo setInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    setInfo.bindingCount = 1;
    setInfo.pBindings = &binding;
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateDescriptorSetLayout(t.context.device, &setInfo, nullptr, &setLayout), VK_SUCCESS);
    VkPushConstantRange push{VK_SHADER_STAGE_COMPUTE_BIT, 0, 8};
    layoutInfo.setLayoutCount = 1;
    layoutInfo.pSetLayouts = &setLayout;
    layoutInfo.pushConstantRangeCount = 1;
    layoutInfo.pPushConstantRanges = &push;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreatePipelineLayout(t.context.device, &layoutInfo, nullptr, &layout), VK_SUCCESS);
    // Gives the first run one pipeline to build. It is the "1 compute" of the timing line checked
    // after Destroy().
    const VkPipeline pipeline = CreateComputePipelineFromFile(t.context.device, layout, "test_fill.comp");
    EXPECT_NE(pipeline, VK_NULL_HANDLE);
    // All three objects belong to the device and have to go before Destroy() releases it.
    vkDestroyPipeline(t.context.device, pipeline, nullptr);
    vkDestroyPipelineLayout(t.context.device, layout, nullptr);
    vkDestroyDescriptorSetLayout(t.context.device, setLayout, nullptr);
    // Called by hand instead of leaving it to the destructor, because the lines about saving and
    // pipeline time are checked while the log is still in scope.
    t.Destroy();
    EXPECT_THAT(log.Lines(), Contains(MatchesRegex("vulkan: pipeline cache saved [0-9]+ bytes")));
    EXPECT_THAT(log.Lines(), Contains(MatchesRegex(R"(vulkan: pipeline creation took [0-9.]+ s \(0 graphics, 1 compute\))")));
  }
  test::LogCapture log;
  test::TestContext t;
  t.context.pipelineCacheFolder = folder.path();
  ASSERT_TRUE(t.Create());
  // The second context finds the file the first one saved, so the flag is false here because of a
  // loaded cache, not for lack of a folder.
  EXPECT_FALSE(t.context.pipelineCacheCold);
  EXPECT_THAT(log.Lines(), Contains(MatchesRegex("vulkan: pipeline cache loaded [0-9]+ bytes")));
}

TEST(ContextCreation, AddressSelfTestEnablesDeviceAddressesOrSaysWhyNot) {
  test::TestContext t;
  ScopedEnv selfTest("HV_VK_ADDRESS_SELFTEST", "1");
  test::LogCapture log;
  ASSERT_TRUE(t.Create());
  // Lavapipe offers device addresses but no address binding report.
  EXPECT_TRUE(t.context.bufferDeviceAddressEnabled);
  EXPECT_THAT(log.Lines(), Contains("vulkan: address self-test skipped: the device has no address binding report"));
  // The feature is really on: a buffer with a device address is valid.
  Buffer buffer;
  // The buffer must carry the device-address usage bit, or Vulkan does not allow its address to be
  // asked for. That use also needs the bufferDeviceAddress feature enabled on the device.
  ASSERT_TRUE(t.context.CreateBuffer(buffer, 4096,
                                     VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
                                     false));
  VkBufferDeviceAddressInfo info{VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO};
  info.buffer = buffer.buffer;
  EXPECT_NE(vkGetBufferDeviceAddress(t.context.device, &info), 0u);
  // Released while the context is alive and before the recorder is read, so anything reported
  // about the release would be caught too.
  t.context.DestroyBuffer(buffer);
  EXPECT_THAT(t.recorder.Take(), IsEmpty());
}

TEST(ContextCreation, WithoutTheSelfTestDeviceAddressesStayOff) {
  test::TestContext t;
  // Sets the switch to "0" explicitly, so a value in the environment the tests are started from
  // cannot turn the feature on.
  ScopedEnv selfTest("HV_VK_ADDRESS_SELFTEST", "0");
  ASSERT_TRUE(t.Create());
  EXPECT_FALSE(t.context.bufferDeviceAddressEnabled);
}

// The text put into the environment variable and the budget in megabytes it must lead to, with 0
// for no limit.
struct BudgetCase {
  const char* value;
  std::int32_t budgetMb;
};

class VramBudgetSwitch : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(VramBudgetSwitch, LimitsDeviceLocalHeapsOnlyForAPositiveNumber) {
  test::TestContext t;
  ScopedEnv budget("HV_VRAM_BUDGET_MB", GetParam().value);
  test::LogCapture log;
  ASSERT_TRUE(t.Create());
  EXPECT_EQ(t.context.testVramBudgetMb, GetParam().budgetMb);
  // Only the start of the line is looked for, so the check for "no warning" holds whatever number
  // the warning would have named.
  const bool warned = HasLine(log.Lines("warn"), "vulkan: test video memory budget ");
  EXPECT_EQ(warned, GetParam().budgetMb > 0);
  if (GetParam().budgetMb > 0) {
    EXPECT_THAT(log.Lines("warn"), Contains("vulkan: test video memory budget 16 MB (HV_VRAM_BUDGET_MB): device "
                                            "local heaps limited"));
    // 16ull << 20 is 16777216 bytes: the limit shows in the heap size the context reports, not
    // only in the log.
    EXPECT_EQ(t.context.LargestDeviceLocalHeap(), 16ull << 20);
  } else {
    EXPECT_GT(t.context.LargestDeviceLocalHeap(), 16ull << 20);
  }
}

// Text that is no number and a negative number both end at 0, the same as "0" itself: creation
// succeeds and the heaps keep their size.
INSTANTIATE_TEST_SUITE_P(Values, VramBudgetSwitch,
                         ::testing::Values(BudgetCase{"16", 16}, BudgetCase{"0", 0}, BudgetCase{"abc", 0},
                                           BudgetCase{"-5", 0}));

// The inner block ends the first context and its variable before the second run, so the two
// settings do not meet.
TEST(ContextCreation, AllocationFailureSwitchIsReadAtCreation) {
  {
    test::TestContext t;
    ScopedEnv fail("HV_ALLOC_FAIL", "abc");
    test::LogCapture log;
    // A text that cannot be understood costs a warning, not the start: Create() still succeeds.
    ASSERT_TRUE(t.Create());
    EXPECT_THAT(log.Lines("warn"),
                Contains("vulkan: HV_ALLOC_FAIL=abc not understood (<n>, <n>+ or a probability)"));
  }
  test::TestContext t;
  ScopedEnv fail("HV_ALLOC_FAIL", "2");
  test::LogCapture log;
  ASSERT_TRUE(t.Create());
  // "call 2" for "allocation 2 from now" shows that the count stood at 0 when the switch was read.
  // The first buffer below is then call 1 and passes, the second is call 2 and fails.
  EXPECT_THAT(log.Lines("warn"), Contains("vulkan: allocation failure injection: allocation 2 from now (call 2) fails"));
  Buffer first;
  Buffer second;
  EXPECT_TRUE(t.context.CreateBuffer(first, 64, VK_BUFFER_USAGE_TRANSFER_DST_BIT, false));
  EXPECT_FALSE(t.context.CreateBuffer(second, 64, VK_BUFFER_USAGE_TRANSFER_DST_BIT, false));
  // Only the first buffer was made; the second creation failed and left nothing to release.
  t.context.DestroyBuffer(first);
}

// ------------------------------------------------------------ pure parts

TEST(AddressReportSwitch, UnsetOrANonZeroIntegerMeansYes) {
  // A null pointer stands for a variable that is not set, and the report is then wanted.
  EXPECT_TRUE(AddressReportWantedFrom(nullptr));
  EXPECT_TRUE(AddressReportWantedFrom("1"));
  // Leading blanks and a sign are accepted, and -3 counts as yes because only zero means no.
  EXPECT_TRUE(AddressReportWantedFrom("  -3"));
  // Reading stops at the first character that is no digit, so this is 7. Text that starts with no
  // number, such as "yes" below, counts as zero and means no.
  EXPECT_TRUE(AddressReportWantedFrom("7x"));
  EXPECT_FALSE(AddressReportWantedFrom("0"));
  EXPECT_FALSE(AddressReportWantedFrom("000"));
  EXPECT_FALSE(AddressReportWantedFrom(""));
  EXPECT_FALSE(AddressReportWantedFrom("yes"));
}

// Fills in just the fields the choice depends on. An adapter is usable unless a test says
// otherwise.
AdapterCandidate Adapter(const char* name, std::uint32_t version, VkPhysicalDeviceType type, bool usable = true) {
  AdapterCandidate c;
  c.name = name;
  c.apiVersion = version;
  c.type = type;
  c.usable = usable;
  return c;
}

TEST(AdapterChoice, FirstDiscreteElseFirstUsable) {
  constexpr auto kIntegrated = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
  constexpr auto kDiscrete = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
  constexpr std::uint32_t v13 = VK_API_VERSION_1_3;
  const std::vector<AdapterCandidate> integratedThenDiscrete = {Adapter("igpu", v13, kIntegrated),
                                                                Adapter("dgpu", v13, kDiscrete)};
  // The result is an index into the list: the discrete adapter at 1 wins although the integrated
  // one comes first.
  EXPECT_EQ(ChooseAdapter(integratedThenDiscrete), 1);
  const std::vector<AdapterCandidate> twoDiscrete = {Adapter("a", v13, kDiscrete), Adapter("b", v13, kDiscrete)};
  // Between equals the earlier one wins, so the choice follows the order of the list.
  EXPECT_EQ(ChooseAdapter(twoDiscrete), 0);
  const std::vector<AdapterCandidate> unusableDiscrete = {Adapter("igpu", v13, kIntegrated),
                                                          Adapter("dgpu", v13, kDiscrete, false)};
  // Usability outranks the type: the discrete adapter is marked unusable, and the integrated one
  // at index 0 is taken.
  EXPECT_EQ(ChooseAdapter(unusableDiscrete), 0);
  // -1 means no adapter, so a caller has to test for it before using the result as an index.
  EXPECT_EQ(ChooseAdapter({}), -1);
}

TEST(AdapterChoice, OldDriversArePassedOverWithTheirVersion) {
  test::LogCapture log;
  const std::vector<AdapterCandidate> only = {
      Adapter("Old GPU", VK_MAKE_API_VERSION(0, 1, 2, 198), VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU)};
  // The candidate is marked usable and is the only one, yet its version 1.2.198 is below 1.3. An
  // old driver is never taken as a last resort.
  EXPECT_EQ(ChooseAdapter(only), -1);
  EXPECT_THAT(log.Lines(),
              ElementsAre("vulkan: Old GPU is passed over: its driver offers Vulkan 1.2, the game needs 1.3"));
}

// Builds the offer of a device that has every feature. The plan tests start from it and clear
// single flags, so each shows the effect of just those.
FeatureOffer EverythingOffered() {
  FeatureOffer o;
  // Every VkBool32 after sType and pNext.
  auto fillAll = [](auto& record, std::size_t firstFlag) {
    auto* p = reinterpret_cast<VkBool32*>(reinterpret_cast<char*>(&record) + firstFlag);
    auto* end = reinterpret_cast<VkBool32*>(reinterpret_cast<char*>(&record) + sizeof(record));
    for (; p < end; ++p) *p = VK_TRUE;
  };
  // VkPhysicalDeviceFeatures has no sType or pNext and consists of VkBool32 members only, so it
  // can be filled from its first byte: 220 bytes / 4 = 55 flags.
  auto* core = reinterpret_cast<VkBool32*>(&o.core);
  for (std::size_t i = 0; i < sizeof(o.core) / sizeof(VkBool32); ++i) core[i] = VK_TRUE;
  // The offset is that of the first flag in each record, the member right after pNext.
  fillAll(o.v12, offsetof(VkPhysicalDeviceVulkan12Features, samplerMirrorClampToEdge));
  fillAll(o.v13, offsetof(VkPhysicalDeviceVulkan13Features, robustImageAccess));
  return o;
}

TEST(FeaturePlan, EverythingOfferedEnablesThePlannedSet) {
  // The second argument says whether device addresses are wanted. With false they stay off even
  // though the device offers them.
  const FeaturePlan plan = PlanDeviceFeatures(EverythingOffered(), false);
  EXPECT_THAT(plan.missingRequired, IsEmpty());
  EXPECT_THAT(plan.missingIndexing, IsEmpty());
  EXPECT_TRUE(plan.descriptorIndexing);
  EXPECT_TRUE(plan.v12.descriptorIndexing && plan.v12.runtimeDescriptorArray &&
              plan.v12.descriptorBindingVariableDescriptorCount && plan.v12.descriptorBindingPartiallyBound);
  EXPECT_TRUE(plan.v13.dynamicRendering && plan.v13.synchronization2 && plan.v13.shaderDemoteToHelperInvocation);
  EXPECT_TRUE(plan.core.textureCompressionBC && plan.core.samplerAnisotropy && plan.core.independentBlend);
  EXPECT_TRUE(plan.depthBounds && plan.storageImageWithoutFormat);
  // Only what the plan needs: device addresses were not asked for.
  EXPECT_FALSE(plan.v12.bufferDeviceAddress);
  // Offered but not part of the plan: an offered feature is not copied over just because it is
  // there.
  EXPECT_FALSE(plan.core.geometryShader);
  // The 1.2 record comes back with nothing chained behind it, while the 1.3 record already carries
  // its sType.
  EXPECT_EQ(plan.v12.pNext, nullptr);
  EXPECT_EQ(plan.v13.sType, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES);
}

TEST(FeaturePlan, OneMissingIndexingFeatureTurnsTheWholeSetOff) {
  FeatureOffer offer = EverythingOffered();
  // A single flag of the set is withdrawn; the other indexing features are still on offer.
  offer.v12.descriptorBindingPartiallyBound = VK_FALSE;
  const FeaturePlan plan = PlanDeviceFeatures(offer, true);
  EXPECT_FALSE(plan.descriptorIndexing);
  // Only the feature that is really absent is named, although the whole set is turned off because
  // of it.
  EXPECT_THAT(plan.missingIndexing, ElementsAre("descriptorBindingPartiallyBound"));
  EXPECT_FALSE(plan.v12.descriptorIndexing);
  EXPECT_FALSE(plan.v12.runtimeDescriptorArray);
  // Descriptor indexing is optional: lacking it must not enter the list of required features.
  EXPECT_THAT(plan.missingRequired, IsEmpty());
  // Device addresses are decided apart from indexing: wanted and offered, so they are on.
  EXPECT_TRUE(plan.bufferDeviceAddress);
}

TEST(FeaturePlan, MissingFeaturesAreNamedNeverEnabled) {
  FeatureOffer offer = EverythingOffered();
  offer.core.textureCompressionBC = VK_FALSE;
  offer.v13.dynamicRendering = VK_FALSE;
  offer.core.shaderStorageImageReadWithoutFormat = VK_FALSE;
  offer.core.depthBounds = VK_FALSE;
  offer.v12.bufferDeviceAddress = VK_FALSE;
  const FeaturePlan plan = PlanDeviceFeatures(offer, true);
  // The names come in the plan's order, not in the order the flags were cleared above. The other
  // three features taken away are optional and must not be listed here.
  EXPECT_THAT(plan.missingRequired, ElementsAre("dynamicRendering", "textureCompressionBC"));
  EXPECT_FALSE(plan.core.textureCompressionBC);
  EXPECT_FALSE(plan.v13.dynamicRendering);
  // Both storage-image flags or neither.
  EXPECT_FALSE(plan.storageImageWithoutFormat);
  // The write flag is still offered, but with the read flag gone it may not be enabled alone.
  EXPECT_FALSE(plan.core.shaderStorageImageWriteWithoutFormat);
  EXPECT_FALSE(plan.depthBounds);
  EXPECT_FALSE(plan.core.depthBounds);
  // Wanted this time but not offered: the wish alone must not turn the feature on.
  EXPECT_FALSE(plan.bufferDeviceAddress);
  EXPECT_FALSE(plan.v12.bufferDeviceAddress);
}

TEST(DeviceTypes, Names) {
  // The std::string on the right makes this a comparison of the text. Two char pointers would be
  // compared by address.
  EXPECT_EQ(DeviceTypeName(VK_PHYSICAL_DEVICE_TYPE_CPU), std::string("CPU"));
  // The cast makes a value outside the named device types, which must still give a name.
  EXPECT_EQ(DeviceTypeName(static_cast<VkPhysicalDeviceType>(42)), std::string("other"));
}

}  // namespace
}  // namespace hv::vk
