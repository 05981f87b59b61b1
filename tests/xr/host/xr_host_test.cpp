// The VR host's start against the tests' OpenXR runtime: Debian's loader
// with the core validation layer on (any validation error fails a test),
// or, for what that loader hides, a loader of our own; the failures with
// their texts, what the runtime receives, the DirectX 12 branch, the result
// texts, and the Vulkan instance and device made by the runtime on lavapipe.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/common/log_capture.h"
#include "support/vulkan/vulkan_context.h"
#include "support/xr/xr_test_rig.h"
#include "xr/host/xr_entry_points.h"
#include "xr/host/xr_host.h"

namespace hv::xr {
namespace {

using test::LogCapture;
using test::xr::FakeRuntimeScript;
using test::xr::RigLoader;
using test::xr::XrRig;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Runs the VR host's Init against a runtime whose answers each test scripts, and compares the
// error text, the log lines and what the runtime recorded. Most tests follow one order: build the
// rig, change its script, make the host, call Init, then read the host, the log and the record. A
// table covers the failing starts; single tests cover the successful start, the DirectX 12 choice
// and the wording of result codes. The last group passes the started host to a Vulkan context as
// its creator, or calls the host's creation functions directly. Nearly every test with a rig ends
// by asking that the OpenXR validation layer reported nothing.
constexpr const char* kApp = "Halvane (hv-port)";
// Stands before the result text in each row where instance creation itself fails. The rows wrap it
// in std::string first, because two C strings cannot be joined with +.
constexpr const char* kCreatePrefix = "xrCreateInstance (is an OpenXR runtime installed and active?): ";

// The rig's own check: an error the layer reports reaches ValidationErrors.
// Without it a quiet layer would pass every test here.
TEST(XrRigTest, ValidationErrorsReachTheTest) {
  // No Host takes part here: the test talks to the loader directly, so it can make a call that the
  // host would not make.
  XrRig rig;
  void* loader = ::dlopen((rig.folder() / kLoaderFileName).c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(loader, nullptr) << ::dlerror();
  const auto getProcAddr = reinterpret_cast<PFN_xrGetInstanceProcAddr>(::dlsym(loader, "xrGetInstanceProcAddr"));
  ASSERT_NE(getProcAddr, nullptr);
  PFN_xrVoidFunction function = nullptr;
  // With a null instance the loader hands out only a few functions, xrCreateInstance among them.
  // The later lookups therefore pass the created instance.
  ASSERT_EQ(getProcAddr(XR_NULL_HANDLE, "xrCreateInstance", &function), XR_SUCCESS);
  XrInstanceCreateInfo create{XR_TYPE_INSTANCE_CREATE_INFO};
  std::strcpy(create.applicationInfo.applicationName, "rig");
  create.applicationInfo.apiVersion = XR_CURRENT_API_VERSION;
  XrInstance instance = XR_NULL_HANDLE;
  ASSERT_EQ(reinterpret_cast<PFN_xrCreateInstance>(function)(&create, &instance), XR_SUCCESS);
  // Taken before the deliberate mistake, so the report expected further down can only come from
  // that mistake and not from the instance creation.
  EXPECT_THAT(rig.ValidationErrors(), IsEmpty());
  // A properties record of the wrong type.
  ASSERT_EQ(getProcAddr(instance, "xrGetInstanceProperties", &function), XR_SUCCESS);
  // Valid would be XR_TYPE_INSTANCE_PROPERTIES. The result of the call is ignored, because only
  // the layer's report matters and the runtime may answer as it likes.
  XrInstanceProperties properties{XR_TYPE_UNKNOWN};
  reinterpret_cast<PFN_xrGetInstanceProperties>(function)(instance, &properties);
  // The same variable holds one function after another, so each lookup has to stand after the last
  // use of the function before it.
  ASSERT_EQ(getProcAddr(instance, "xrDestroyInstance", &function), XR_SUCCESS);
  EXPECT_EQ(reinterpret_cast<PFN_xrDestroyInstance>(function)(instance), XR_SUCCESS);
  EXPECT_THAT(rig.ValidationErrors(), Contains(::testing::HasSubstr("VUID-XrInstanceProperties-type-type")))
      << rig.ValidationText();
  // The loader stays loaded, as the host leaves it, so that the leak check
  // still knows its allocations by the library's name.
}

// One failing start: the first fields set up the rig and the call to Init, error and loggedAsError
// are what must come out. The name becomes part of the test's name, so it must be unique and made
// of letters, digits and underscores.
struct InitFailure {
  const char* name;
  RigLoader loader;
  bool runtime;  // a manifest names the runtime
  bool layer;    // the core validation layer is on
  bool d3d12;
  std::function<void(FakeRuntimeScript&)> script;
  std::string error;
  // False also makes a demand: the line must then be absent. A failed call is logged as "call
  // failed: result" while ErrorText says "call: result", so for such a row the error never appears
  // in the log word for word.
  bool loggedAsError;  // "vr: {error}" is a line of its own
};

// Adds to the names already listed instead of replacing them. The runtime then acts as if it did
// not have these functions.
void Missing(FakeRuntimeScript& s, std::initializer_list<const char*> names) {
  for (const char* n : names) s.missing.insert(n);
}

// The loader of a row decides what can be seen. Debian's loader answers lookups of the core
// functions itself, so a function missing in the runtime would go unnoticed there, and such rows
// use kOwn. xrGetD3D12GraphicsRequirementsKHR is the exception: its row finds the gap through
// kReal.
std::vector<InitFailure> InitFailures() {
  // The test calls the script of every row without checking it, and calling an empty std::function
  // throws. Rows that change nothing therefore need this function instead of {}.
  const auto none = [](FakeRuntimeScript&) {};
  return {
      {"NoLoader", RigLoader::kNone, true, true, false, none, "libopenxr_loader.so.1 was not found next to hv", true},
      {"LoaderWithoutEntry", RigLoader::kWithoutEntry, true, true, false, none,
       "the OpenXR loader has no xrGetInstanceProcAddr", true},
      {"LoaderWithoutCreateInstance", RigLoader::kOwn, true, true, false,
       [](FakeRuntimeScript& s) { Missing(s, {"xrCreateInstance"}); }, "the OpenXR loader has no xrCreateInstance",
       true},
      // What Debian's loader answers when no runtime is named (recorded).
      {"NoRuntime", RigLoader::kReal, false, true, false, none,
       std::string(kCreatePrefix) + "XR_ERROR_RUNTIME_UNAVAILABLE (no OpenXR runtime is installed or active)", false},
      // The layer of this release turns every failed instance creation into
      // XR_ERROR_INITIALIZATION_FAILED; the runtime's own code shows without it.
      {"RuntimeUnavailable", RigLoader::kReal, true, false, false,
       [](FakeRuntimeScript& s) { s.results["xrCreateInstance"] = XR_ERROR_RUNTIME_UNAVAILABLE; },
       std::string(kCreatePrefix) + "XR_ERROR_RUNTIME_UNAVAILABLE (no OpenXR runtime is installed or active)", false},
      {"UnknownCodeBeforeTheInstance", RigLoader::kReal, true, false, false,
       [](FakeRuntimeScript& s) { s.results["xrCreateInstance"] = static_cast<XrResult>(-77); },
       std::string(kCreatePrefix) + "-77", false},
      {"NoVulkanExtension", RigLoader::kReal, true, true, false,
       [](FakeRuntimeScript& s) { s.extensions = {"XR_KHR_D3D12_enable"}; },
       std::string(kCreatePrefix) + "XR_ERROR_EXTENSION_NOT_PRESENT (the runtime has no XR_KHR_vulkan_enable2)",
       false},
      {"NoD3D12Extension", RigLoader::kReal, true, true, true,
       [](FakeRuntimeScript& s) { s.extensions = {"XR_KHR_vulkan_enable2"}; },
       std::string(kCreatePrefix) + "XR_ERROR_EXTENSION_NOT_PRESENT (the runtime has no XR_KHR_D3D12_enable)", false},
      {"NoHaptics", RigLoader::kOwn, true, true, false,
       [](FakeRuntimeScript& s) { Missing(s, {"xrApplyHapticFeedback"}); },
       "the runtime has no xrApplyHapticFeedback", true},
      {"TwoMissingNameTheFirstInTableOrder", RigLoader::kOwn, true, true, false,
       [](FakeRuntimeScript& s) { Missing(s, {"xrApplyHapticFeedback", "xrPollEvent"}); },
       "the runtime has no xrPollEvent", true},
      // Debian's loader answers the extension's functions itself too.
      {"NoVulkanDeviceFunction", RigLoader::kOwn, true, true, false,
       [](FakeRuntimeScript& s) { Missing(s, {"xrGetVulkanGraphicsDevice2KHR"}); },
       "the runtime has no xrGetVulkanGraphicsDevice2KHR", true},
      {"NoD3D12Function", RigLoader::kReal, true, true, true,
       [](FakeRuntimeScript& s) { Missing(s, {"xrGetD3D12GraphicsRequirementsKHR"}); },
       "the runtime has no xrGetD3D12GraphicsRequirementsKHR", true},
      {"NoHeadset", RigLoader::kReal, true, true, false,
       [](FakeRuntimeScript& s) { s.results["xrGetSystem"] = XR_ERROR_FORM_FACTOR_UNAVAILABLE; },
       "xrGetSystem (is the headset connected?): XR_ERROR_FORM_FACTOR_UNAVAILABLE (no headset is connected)", false},
      {"OneView", RigLoader::kReal, true, true, false, [](FakeRuntimeScript& s) { s.viewCount = 1; },
       "the headset has no stereo view configuration", false},
      {"ThreeViews", RigLoader::kReal, true, true, false, [](FakeRuntimeScript& s) { s.viewCount = 3; },
       "the headset has no stereo view configuration", false},
      {"NoOpaqueMode", RigLoader::kReal, true, true, false,
       [](FakeRuntimeScript& s) {
         // Two modes are offered, only not the opaque one, so the host has to look for its mode in
         // the list; taking the first entry or testing for an empty list would not give this
         // error.
         s.blendModes = {XR_ENVIRONMENT_BLEND_MODE_ADDITIVE, XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND};
       },
       "the headset has no opaque blend mode", true},
      // After the instance exists the runtime names the codes OpenXR has;
      // others are not asked about (the layer counts them as invalid).
      {"RuntimeNamesACodeAfterTheInstance", RigLoader::kReal, true, true, false,
       [](FakeRuntimeScript& s) { s.results["xrGetVulkanGraphicsRequirements2KHR"] = XR_ERROR_SYSTEM_INVALID; },
       "xrGetVulkanGraphicsRequirements2KHR: XR_ERROR_SYSTEM_INVALID", false},
      {"UnknownCodeAfterTheInstance", RigLoader::kReal, true, true, false,
       [](FakeRuntimeScript& s) { s.results["xrGetVulkanGraphicsRequirements2KHR"] = static_cast<XrResult>(-77); },
       "xrGetVulkanGraphicsRequirements2KHR: -77", false},
      {"D3D12RequirementsFail", RigLoader::kReal, true, true, true,
       [](FakeRuntimeScript& s) { s.results["xrGetD3D12GraphicsRequirementsKHR"] = XR_ERROR_RUNTIME_FAILURE; },
       "xrGetD3D12GraphicsRequirementsKHR: XR_ERROR_RUNTIME_FAILURE (the OpenXR runtime failed)", false},
  };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// InitFailure. Without it a failing row would be printed as the raw bytes of the struct.
void PrintTo(const InitFailure& c, std::ostream* os) { *os << c.name; }

class HostInitFailure : public ::testing::TestWithParam<InitFailure> {};

// Each row gets its own rig, script and host, so nothing carries over from one row to the next.
TEST_P(HostInitFailure, GivesItsText) {
  const InitFailure& c = GetParam();
  XrRig rig(c.loader, c.runtime);
  // The OpenXR loader takes its list of extra layers from this variable, so it must be gone before
  // Init loads the loader and creates the instance.
  if (!c.layer) ::unsetenv("XR_ENABLE_API_LAYERS");
  c.script(rig.runtime().script);
  LogCapture log;
  {
    // The inner block ends the host before the log is read, so the lines its shutdown writes are
    // checked as well.
    Host host;
    EXPECT_FALSE(host.Init(kApp, c.d3d12));
    EXPECT_EQ(host.ErrorText(), c.error);
    // The choice of graphics API is kept even when Init fails. ResultText needs it to name the
    // right extension for a missing-extension error.
    EXPECT_EQ(host.UsesD3D12(), c.d3d12);
  }
  // In row NoHaptics the error is itself the logged line, so Contains gives true. In row NoHeadset
  // the log has "failed:" between the call and the result, so Contains gives false, as the row
  // expects.
  EXPECT_EQ(log.Contains("vr: " + c.error), c.loggedAsError) << log.Text();
  // Only the shutdown's count of a host whose instance was made.
  for (const std::string& line : log.Lines("info")) EXPECT_EQ(line, "vr: 0 frames submitted");
  // A row with the layer switched off has nothing that could report, so this holds there by
  // itself.
  EXPECT_THAT(rig.ValidationErrors(), IsEmpty());
}

// The last argument turns the row's name into the test's name, for example
// Table/HostInitFailure.GivesItsText/NoLoader, which can be used as a filter to run one row.
INSTANTIATE_TEST_SUITE_P(Table, HostInitFailure, ::testing::ValuesIn(InitFailures()),
                         [](const auto& info) { return std::string(info.param.name); });

// A loader file that is no library says what the system loader said.
TEST(HostInit, ALoaderFileThatIsNoLibraryGivesTheSystemsReason) {
  // kNone leaves the loader's place in the folder free for the file written next. Since a file
  // then exists, the error is no longer "was not found" but the failure to load it.
  XrRig rig(RigLoader::kNone);
  const std::filesystem::path file = rig.folder() / kLoaderFileName;
  test::WriteFileText(file, "not a library\n");
  LogCapture log;
  Host host;
  EXPECT_FALSE(host.Init(kApp, false));
  // What follows the prefix is the system loader's own wording, which differs between systems, so
  // only the host's part is compared.
  EXPECT_THAT(host.ErrorText(), ::testing::StartsWith(file.string() + " cannot be loaded: "));
  // ElementsAre asks for exactly one error line, and here that line is the error text with "vr: "
  // before it.
  EXPECT_THAT(log.Lines("error"), ElementsAre("vr: " + host.ErrorText()));
}

// A failed call is logged with the call and the text, once.
TEST(HostInit, AFailedCallIsLoggedWithItsText) {
  XrRig rig;
  rig.runtime().script.results["xrGetSystem"] = XR_ERROR_FORM_FACTOR_UNAVAILABLE;
  LogCapture log;
  Host host;
  EXPECT_FALSE(host.Init(kApp, false));
  // The log puts "failed:" where ErrorText has only a colon. Compare row NoHeadset of the table,
  // which has the same failure as ErrorText gives it.
  EXPECT_THAT(log.Lines("error"), ElementsAre("vr: xrGetSystem (is the headset connected?) failed: "
                                              "XR_ERROR_FORM_FACTOR_UNAVAILABLE (no headset is connected)"));
}

TEST(HostInit, ThroughTheRealLoaderTheRuntimeReceivesTheInstanceRequest) {
  XrRig rig;
  // OpenXR keeps the application name in 128 bytes including the closing zero, so 127 of these 200
  // characters can arrive.
  const std::string longName(200, 'n');
  LogCapture log;
  Host host;
  ASSERT_TRUE(host.Init(longName, false)) << host.ErrorText();
  // A reference, not a copy: the check after Shutdown reads calls that were added to the record
  // later.
  const auto& record = rig.runtime().record;
  EXPECT_EQ(record.applicationName, std::string(127, 'n'));
  EXPECT_EQ(record.applicationVersion, 1u);
  EXPECT_EQ(record.engineName, "hv-port");
  EXPECT_EQ(record.engineVersion, 1u);
  // Written as numbers rather than XR_CURRENT_API_VERSION, because an expectation taken from the
  // headers would move whenever they are updated.
  EXPECT_EQ(record.apiVersion, XR_MAKE_VERSION(1, 0, 63));
  EXPECT_THAT(record.enabledExtensions, ElementsAre("XR_KHR_vulkan_enable2"));
  EXPECT_EQ(host.RuntimeText(), "Fake 1.2.3");
  EXPECT_TRUE(host.HasSystem());
  EXPECT_FALSE(host.UsesD3D12());
  // This matches the whole log, so a normal start writes just this one line. A new message
  // anywhere in Init, at any level, has to be added here.
  EXPECT_THAT(log.Lines(), ElementsAre("vr: runtime Fake 1.2.3, system 'Fake Headset' (vendor 0x2a), views 1440x1600 "
                                       "(max 2880x3200), tracking orientation true position false"));
  // The instance goes with the host's end.
  host.Shutdown();
  EXPECT_FALSE(host.HasSystem());
  // Destroying the instance must come last, because every other OpenXR object belongs to it.
  EXPECT_EQ(record.calls.back(), "xrDestroyInstance");
  EXPECT_THAT(rig.ValidationErrors(), IsEmpty());
}

// A name cut inside a character keeps whole characters.
TEST(HostInit, TheApplicationNameIsCutAtACharacter) {
  XrRig rig;
  Host host;
  // The letters c3 a9 are one character in UTF-8. The text has 126 + 2 + 1 = 129 bytes, and a
  // plain cut at 127 would keep c3 without a9. The host has to drop c3 too, which leaves the 126
  // letters.
  ASSERT_TRUE(host.Init(std::string(126, 'a') + "\xc3\xa9" + "b", false)) << host.ErrorText();
  EXPECT_EQ(rig.runtime().record.applicationName, std::string(126, 'a'));
  ASSERT_TRUE(rig.runtime().record.applicationName.size() <= 127);
}

TEST(HostInit, ARuntimeBelowVulkan13IsWarnedOfAndStillStarts) {
  XrRig rig;
  // Runtimes state their Vulkan limits in OpenXR's version packing, not in Vulkan's, hence
  // XR_MAKE_VERSION. The warning shows major and minor only, so the patch number 198 does not
  // appear in it.
  rig.runtime().script.vulkanMax = XR_MAKE_VERSION(1, 2, 198);
  LogCapture log;
  Host host;
  EXPECT_TRUE(host.Init(kApp, false)) << host.ErrorText();
  EXPECT_THAT(log.Lines("warn"), ElementsAre("vr: runtime max Vulkan 1.2, port needs 1.3"));
  EXPECT_THAT(rig.ValidationErrors(), IsEmpty());
}

TEST(HostInit, OnlyTheD3D12FunctionMissingStartsOnVulkan) {
  for (const RigLoader loader : {RigLoader::kReal, RigLoader::kOwn}) {
    XrRig rig(loader);
    // The same gap makes row NoD3D12Function of the table fail, where Init is asked for DirectX
    // 12. Here Vulkan is asked for, so the lookup of this function must not count.
    rig.runtime().script.missing = {"xrGetD3D12GraphicsRequirementsKHR"};
    Host host;
    EXPECT_TRUE(host.Init(kApp, false)) << host.ErrorText();
    EXPECT_THAT(rig.ValidationErrors(), IsEmpty());
  }
}

TEST(HostInit, TheDirectX12BranchNamesTheRuntimesAdapter) {
  XrRig rig;
  // Different values in the two halves show whether they get swapped: the log must print the high
  // half first, as 00000001:00000002.
  rig.runtime().script.luidHigh = 1;
  rig.runtime().script.luidLow = 2;
  LogCapture log;
  Host host;
  ASSERT_TRUE(host.Init(kApp, true)) << host.ErrorText();
  EXPECT_THAT(rig.runtime().record.enabledExtensions, ElementsAre("XR_KHR_D3D12_enable"));
  EXPECT_THAT(log.Lines(), Contains("vr: DirectX 12, the runtime renders on adapter 00000001:00000002, feature level "
                                    "0xb000 or higher"));
  // Both start as zeros, so the values checked below must have been written by D3D12Requirements.
  std::array<std::uint8_t, 8> luid{};
  std::int32_t level = 0;
  host.D3D12Requirements(luid, level);
  // The bytes follow the layout of a Windows LUID in memory: the low half first, each half with
  // its lowest byte first. Low 2 and high 1 thus give 2, 0, 0, 0, 1, 0, 0, 0, the reverse of the
  // order in the log.
  EXPECT_EQ(luid, (std::array<std::uint8_t, 8>{2, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(level, 0xb000);
  EXPECT_TRUE(host.UsesD3D12());
  EXPECT_THAT(rig.runtime().record.calls, Contains("xrGetD3D12GraphicsRequirementsKHR"));
  // Only the chosen API's requirements are asked for. The instance enabled just that one
  // extension, so the other API's function would not be usable.
  EXPECT_THAT(rig.runtime().record.calls, ::testing::Not(Contains("xrGetVulkanGraphicsRequirements2KHR")));
  EXPECT_THAT(rig.ValidationErrors(), IsEmpty());
}

// The host's own texts, before any instance exists.
TEST(HostResultText, WithoutAnInstanceComesFromTheTable) {
  // Never initialised, so the texts come from the host alone, and the extension named for -9 is
  // Vulkan's. A code the table lacks is given as its number, even one that OpenXR defines, such as
  // -3.
  Host vulkan;
  const std::vector<std::pair<int, std::string>> cases{
      {-51, "XR_ERROR_RUNTIME_UNAVAILABLE (no OpenXR runtime is installed or active)"},
      {-35, "XR_ERROR_FORM_FACTOR_UNAVAILABLE (no headset is connected)"},
      {-34, "XR_ERROR_FORM_FACTOR_UNSUPPORTED (the runtime has no headset)"},
      {-9, "XR_ERROR_EXTENSION_NOT_PRESENT (the runtime has no XR_KHR_vulkan_enable2)"},
      {-6, "XR_ERROR_INITIALIZATION_FAILED"},
      {-4, "XR_ERROR_API_VERSION_UNSUPPORTED"},
      {-2, "XR_ERROR_RUNTIME_FAILURE (the OpenXR runtime failed)"},
      {-3, "-3"},
      {-77, "-77"},
      {-1000001, "-1000001"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(vulkan.ResultText(code), text) << code;
  // The extension's text follows the API Init was given.
  XrRig rig(RigLoader::kNone);
  // With no loader Init fails before an instance exists, so the table still answers. The wish for
  // DirectX 12 has been noted by then and changes the text for -9.
  Host d3d12;
  EXPECT_FALSE(d3d12.Init(kApp, true));
  EXPECT_EQ(d3d12.ResultText(-9), "XR_ERROR_EXTENSION_NOT_PRESENT (the runtime has no XR_KHR_D3D12_enable)");
}

TEST(HostResultText, CheckResultPassesSuccessCodes) {
  Host host;
  std::string error = "kept";
  LogCapture log;
  EXPECT_TRUE(host.CheckResult(XR_SUCCESS, "xrA", &error));
  // XR_SESSION_LOSS_PENDING is a positive code. OpenXR counts only negative codes as failures, so
  // comparing with XR_SUCCESS alone would be wrong.
  EXPECT_TRUE(host.CheckResult(XR_SESSION_LOSS_PENDING, "xrB", &error));
  EXPECT_FALSE(host.CheckResult(XR_ERROR_RUNTIME_FAILURE, "xrC", &error));
  EXPECT_EQ(error, "xrC: XR_ERROR_RUNTIME_FAILURE (the OpenXR runtime failed)");
  // The error pointer may be null; the failure is then still logged and returned.
  EXPECT_FALSE(host.CheckResult(-77, "xrD", nullptr));
  // Four calls give two lines: the two that succeeded write nothing.
  EXPECT_THAT(log.Lines(), ElementsAre("vr: xrC failed: XR_ERROR_RUNTIME_FAILURE (the OpenXR runtime failed)",
                                       "vr: xrD failed: -77"));
}

// The Vulkan context made with the host as its creator: the runtime makes
// the instance, names the adapter and makes the device, and the device
// works.
TEST(HostHandOver, TheRuntimeMakesTheContextsInstanceAndDevice) {
  test::PinLavapipe();
  XrRig rig;
  LogCapture log;
  Host host;
  ASSERT_TRUE(host.Init(kApp, false)) << host.ErrorText();
  test::TestContext t;
  // Must be set before Create, which then leaves the making of instance and device to the host.
  // The host is declared before the context holder and so outlives it.
  t.context.contextCreator = &host;
  ASSERT_TRUE(t.Create()) << log.Text();
  vk::Context& c = t.context;
  EXPECT_THAT(log.Lines(), Contains(::testing::StartsWith("start: instance (vkCreateInstance through the VR runtime: ")));

  const auto& calls = rig.runtime().record.vulkan;
  // The assertion guards the indexing below. The order is forced by Vulkan: the adapter is looked
  // up in the instance, and the device is made on the adapter.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].function, "xrCreateVulkanInstanceKHR");
  EXPECT_EQ(calls[1].function, "xrGetVulkanGraphicsDevice2KHR");
  EXPECT_EQ(calls[2].function, "xrCreateVulkanDeviceKHR");
  for (const auto& call : calls) EXPECT_EQ(call.systemId, 0x5157u) << call.function;
  // The runtime reaches Vulkan through the function pointer the host passes, so that both sides
  // use the same Vulkan loader.
  EXPECT_TRUE(calls[0].getInstanceProcAddr);
  EXPECT_FALSE(calls[0].allocator);
  EXPECT_EQ(calls[0].createFlags, 0u);
  EXPECT_EQ(calls[0].apiVersion, VK_API_VERSION_1_3);
  EXPECT_THAT(calls[0].extensions, Contains("VK_EXT_debug_utils"));
  // The handles the runtime made must be the very ones the context works with. A context that made
  // its own instance would differ here.
  EXPECT_EQ(calls[0].vulkanInstance, c.instance);
  EXPECT_EQ(calls[1].vulkanInstance, c.instance);
  EXPECT_EQ(calls[1].physicalDevice, c.physicalDevice);
  EXPECT_EQ(calls[2].physicalDevice, c.physicalDevice);
  EXPECT_TRUE(calls[2].getInstanceProcAddr);
  EXPECT_FALSE(calls[2].allocator);
  EXPECT_EQ(calls[2].createFlags, 0u);
  EXPECT_GE(calls[2].queueCreateInfos, 1u);
  EXPECT_FALSE(calls[2].extensions.empty());

  // A clear of an image, read back.
  vk::Image image;
  ASSERT_TRUE(c.CreateImage(image, VK_FORMAT_R8G8B8A8_UNORM, {4, 4, 1},
                            VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, 1, 1,
                            VK_IMAGE_ASPECT_COLOR_BIT, false));
  vk::Buffer readback;
  // Sixteen pixels of four bytes each make 64 bytes. The buffer has to be readable by the CPU,
  // since its mapped pointer is used below.
  ASSERT_TRUE(c.CreateBuffer(readback, 4 * 4 * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true));
  ASSERT_TRUE(c.SubmitOneTime([&](VkCommandBuffer cmd) {
    VkImageMemoryBarrier toDst{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    toDst.srcAccessMask = 0;
    toDst.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    // The new image has no contents worth keeping and no earlier access to wait for, so the old
    // layout is undefined and the source access mask is 0.
    toDst.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    toDst.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    toDst.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toDst.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toDst.image = image.image;
    toDst.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &toDst);
    const VkClearColorValue colour{{1.0f, 0.5f, 0.0f, 1.0f}};
    vkCmdClearColorImage(cmd, image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &colour, 1,
                         &toDst.subresourceRange);
    // The copy keeps the image, the range and the queue families; only accesses and layouts
    // change. The barrier makes the copy wait for the clear and see its result.
    VkImageMemoryBarrier toSrc = toDst;
    toSrc.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    toSrc.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    toSrc.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    toSrc.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &toSrc);
    // Row length and image height stay 0, which in Vulkan means tightly packed rows. Pixel i
    // therefore starts at byte i * 4 of the buffer.
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {4, 4, 1};
    vkCmdCopyImageToBuffer(cmd, image.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback.buffer, 1, &region);
    // Makes the copied bytes visible to the CPU. Waiting for the GPU to finish does not by itself
    // guarantee that in Vulkan.
    VkBufferMemoryBarrier toHost{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
    toHost.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    toHost.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toHost.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toHost.buffer = readback.buffer;
    toHost.size = VK_WHOLE_SIZE;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1, &toHost, 0,
                         nullptr);
  }));
  // Nothing waits here, so the test relies on SubmitOneTime coming back only after the GPU is
  // done.
  const auto* bytes = static_cast<const std::uint8_t*>(readback.mapped);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(bytes[i * 4 + 0], 255) << i;
    // 0.5 * 255 is 127.5, which is expected to be stored as 128. The other channels are exactly 0
    // or 255.
    EXPECT_EQ(bytes[i * 4 + 1], 128) << i;
    EXPECT_EQ(bytes[i * 4 + 2], 0) << i;
    EXPECT_EQ(bytes[i * 4 + 3], 255) << i;
  }
  // Vulkan requires everything made from a device to be destroyed before the device, so the buffer
  // and the image go before the context.
  c.DestroyBuffer(readback);
  c.DestroyImage(image);
  EXPECT_THAT(t.recorder.Take(), IsEmpty());
  t.Destroy();
  EXPECT_THAT(rig.ValidationErrors(), IsEmpty());
}

// The three operations when the runtime's call fails: -3 whatever the
// result slot held, no adapter, nothing written to the caller's handle.
TEST(HostHandOver, RuntimeFailuresGiveInitializationFailed) {
  test::PinLavapipe();
  // No context is created in this test to load Vulkan, so the test loads its entry points itself
  // before the host needs them.
  ASSERT_EQ(volkInitialize(), VK_SUCCESS);
  XrRig rig;
  auto& results = rig.runtime().script.results;
  // Init calls none of these three functions, so it still succeeds although their failures are
  // already scripted.
  results["xrCreateVulkanInstanceKHR"] = XR_ERROR_RUNTIME_FAILURE;
  results["xrGetVulkanGraphicsDevice2KHR"] = XR_ERROR_RUNTIME_FAILURE;
  results["xrCreateVulkanDeviceKHR"] = XR_ERROR_RUNTIME_FAILURE;
  Host host;
  ASSERT_TRUE(host.Init(kApp, false)) << host.ErrorText();
  // Capturing starts after Init, so the error lines compared below belong to the three hand-over
  // calls alone.
  LogCapture log;
  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.apiVersion = VK_API_VERSION_1_3;
  VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  info.pApplicationInfo = &app;
  VkInstance instance = VK_NULL_HANDLE;
  EXPECT_EQ(host.CreateInstance(info, instance), VK_ERROR_INITIALIZATION_FAILED);
  EXPECT_EQ(instance, VK_NULL_HANDLE);
  // Null handles are enough for this call and the next, since the runtime is scripted to refuse
  // both.
  EXPECT_EQ(host.PickPhysicalDevice(VK_NULL_HANDLE), VK_NULL_HANDLE);
  VkDeviceCreateInfo deviceInfo{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  VkDevice device = VK_NULL_HANDLE;
  EXPECT_EQ(host.CreateDevice(VK_NULL_HANDLE, deviceInfo, device), VK_ERROR_INITIALIZATION_FAILED);
  EXPECT_EQ(device, VK_NULL_HANDLE);
  EXPECT_THAT(log.Lines("error"),
              ElementsAre("vr: xrCreateVulkanInstanceKHR failed: XR_ERROR_RUNTIME_FAILURE (the OpenXR runtime failed)",
                          "vr: xrGetVulkanGraphicsDevice2KHR failed: XR_ERROR_RUNTIME_FAILURE (the OpenXR runtime "
                          "failed)",
                          "vr: xrCreateVulkanDeviceKHR failed: XR_ERROR_RUNTIME_FAILURE (the OpenXR runtime failed)"));
  EXPECT_THAT(rig.ValidationErrors(), IsEmpty());
}

// A Vulkan failure inside the runtime's call comes back as Vulkan said it.
TEST(HostHandOver, TheRuntimesVulkanResultIsReturned) {
  test::PinLavapipe();
  ASSERT_EQ(volkInitialize(), VK_SUCCESS);
  XrRig rig;
  Host host;
  ASSERT_TRUE(host.Init(kApp, false)) << host.ErrorText();
  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.apiVersion = VK_API_VERSION_1_3;
  const char* unknown = "VK_HV_no_such_extension";
  VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  info.pApplicationInfo = &app;
  info.enabledExtensionCount = 1;
  info.ppEnabledExtensionNames = &unknown;
  VkInstance instance = VK_NULL_HANDLE;
  // The runtime's function reports two results, its own and Vulkan's. The host must pass on
  // Vulkan's here and not fold it into VK_ERROR_INITIALIZATION_FAILED, as it does when the
  // runtime's own call fails.
  EXPECT_EQ(host.CreateInstance(info, instance), VK_ERROR_EXTENSION_NOT_PRESENT);
  EXPECT_EQ(instance, VK_NULL_HANDLE);
  EXPECT_THAT(rig.ValidationErrors(), IsEmpty());
}

// Without an instance the host refuses the hand-over without asking anyone.
TEST(HostHandOver, WithoutASystemNothingIsAsked) {
  // There is no rig, no Init and no loaded Vulkan in this test, so the host has to answer from its
  // own state.
  Host host;
  VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  VkInstance instance = VK_NULL_HANDLE;
  EXPECT_EQ(host.CreateInstance(info, instance), VK_ERROR_INITIALIZATION_FAILED);
  EXPECT_EQ(host.PickPhysicalDevice(VK_NULL_HANDLE), VK_NULL_HANDLE);
}

}  // namespace
}  // namespace hv::xr
