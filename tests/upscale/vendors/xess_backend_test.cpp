// The XeSS backend and XeSS's device requirements over the fake runtime of
// tests/support/vendor_libraries copied into the scratch program folder as
// libxess.dll, on the tests' lavapipe: the quality rule, the requirement
// merge and the fixed set, device creation through the upscale host, Init's
// failures in order, Configure's and Evaluate's records and the message sink.
#include "upscale/vendors/xess_backend.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/module_loader.h"
#include "platform/signed_module.h"
#include "program_folder.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/vulkan/vulkan_context.h"
#include "upscale/host/upscale_host.h"
#include "upscale/vendors/xess_api.h"

namespace hv {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// ------------------------------------------------------------------ quality

TEST(XessQualitySetting, ModesAndTheNearestRatio) {
  // The three named modes below Native and UltraPerformance share one pair of widths and still get
  // different settings, so for a named mode the widths play no part. Custom goes by output width
  // divided by render width.
  struct Case {
    UpscaleQuality quality;
    std::uint32_t render;
    std::uint32_t output;
    std::int32_t setting;
  };
  using Q = UpscaleQuality;
  // For Custom the nearest ratio wins and a tie goes to the lower one. 1000 -> 1150 is 1.15, as
  // far from 1.0 as from 1.3, and gives 106; 1000 -> 1160 is 1.16, nearer to 1.3, and gives 105. A
  // render width of 0 counts as 1, so 0 -> 1920 is the ratio 1920, whose nearest entry is 3.0 and
  // setting 100.
  for (const Case& c : {
           Case{Q::Native, 1920, 1920, 106},
           Case{Q::Quality, 1280, 1920, 104},
           Case{Q::Balanced, 1280, 1920, 103},
           Case{Q::Performance, 1280, 1920, 102},
           Case{Q::UltraPerformance, 1280, 1920, 100},
           Case{Q::Custom, 1280, 1920, 104},  // 1.5
           Case{Q::Custom, 1000, 2500, 101},  // 2.5: 2.3 is nearer than 3.0
           Case{Q::Custom, 0, 1920, 100},     // a width of 0 divides by 1
           Case{Q::Custom, 1, 2, 102},        // and so does 1
           Case{Q::Custom, 1000, 1150, 106},  // halfway 1.0 / 1.3: the lower
           Case{Q::Custom, 1000, 1850, 103},  // halfway 1.7 / 2.0: the lower
           Case{Q::Custom, 1000, 1160, 105},
           Case{Q::Custom, 1000, 500, 106},   // below 1.0
           Case{Q::Custom, 1000, 2650, 101},  // halfway 2.3 / 3.0: the lower
           Case{Q::Custom, 1000, 2651, 100},
       }) {
    EXPECT_EQ(XessQualitySetting(c.quality, c.render, c.output), c.setting)
        << static_cast<int>(c.quality) << " " << c.render << " -> " << c.output;
  }
  // A quality value outside the table must still end in a usable setting. 104 is what Quality
  // gives, and also what Custom gives for these widths.
  EXPECT_EQ(XessQualitySetting(static_cast<UpscaleQuality>(9), 1280, 1920), 104);
}

// ------------------------------------------------------------------ the fake

constexpr const char* kLibrary = "libxess.dll";

// The fake's controls, resolved in the loaded copy.
struct FakeXess {
  // The pointers are null until Place has resolved them, so a test that uses a control has to call
  // Place first.
  void (*reset)() = nullptr;
  // Scripts the fake by key: "create" with -1 makes context creation return -1. A value holds
  // until it is set again or reset() is called.
  void (*set)(const char*, std::int64_t) = nullptr;
  // Adds a name to the extensions the fake reports as required. It has to be called before the
  // query that should see it.
  void (*addExtension)(const char*) = nullptr;
  // Sends a message through the logging callback the backend registered, and returns false if
  // there is none.
  bool (*emit)(std::int32_t, const char*) = nullptr;
  // The calls made to the fake in order, one per line, with handles reduced to "set" or "null" so
  // that whole lines can be compared.
  const char* (*log)() = nullptr;
  const XessVkInitParams* (*lastInit)() = nullptr;
  // The parameters of the latest xessVKExecute. The tests read them straight after the Evaluate
  // that produced them.
  const XessVkExecuteParams* (*lastExecute)() = nullptr;
};

// RTLD_NOLOAD yields a handle only if the library is already in the process, so asking does not
// load it.
bool LoadedNow(const std::filesystem::path& path) {
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  // A successful dlopen adds a reference even with RTLD_NOLOAD. Without this dlclose the check
  // itself would keep the library loaded.
  if (h != nullptr) dlclose(h);
  return h != nullptr;
}

// Places a fake as libxess.dll with its controls, and takes it away again.
class XessFixture : public ::testing::Test {
 protected:
  // Each test starts with no library file and no remembered library. A test that wants one places
  // it itself.
  void SetUp() override {
    ForgetXessLibraryForTests();
    test::RemoveRuntime(kLibrary);
  }
  // The order matters: the backend goes first, while the library code it may call on destruction
  // is still mapped. Then the references to the library are given up, and the file is removed
  // last.
  void TearDown() override {
    backend_.reset();
    ForgetXessLibraryForTests();
    own_.Reset();
    test::RemoveRuntime(kLibrary);
  }

  // Places `source` (a fake with controls) and resets its script.
  void Place(const char* source = HV_FAKE_XESS) {
    // Both references to an earlier copy go before the file is swapped. A module that is still
    // mapped could otherwise be handed out again in place of the new file.
    ForgetXessLibraryForTests();
    own_.Reset();
    test::RemoveRuntime(kLibrary);
    test::PlaceRuntime(kLibrary, source);
    std::string reason;
    // Loaded from the same path the backend uses, so both work on one module and its one set of
    // statics: a script set here is seen by the backend, and the backend's calls show up in the
    // log here.
    own_ = LoadModuleByPath(Path(), reason);
    ASSERT_TRUE(own_) << reason;
    // The slot's own type decides the cast, so one lambda serves all the signatures.
    // remove_reference_t is needed because `slot` is a reference and the cast must produce the
    // plain function pointer.
    const auto find = [&](auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(FindModuleExport(own_.handle(), name));
      ASSERT_NE(slot, nullptr) << name;
    };
    find(fake_.reset, "HvFakeXessReset");
    find(fake_.set, "HvFakeXessSet");
    find(fake_.addExtension, "HvFakeXessAddExtension");
    find(fake_.emit, "HvFakeXessEmit");
    find(fake_.log, "HvFakeXessLog");
    find(fake_.lastInit, "HvFakeXessLastInit");
    find(fake_.lastExecute, "HvFakeXessLastExecute");
    // Clears any script left in the module's statics, in case the module was not newly mapped.
    fake_.reset();
  }
  static std::filesystem::path Path() { return test::FakeProgramFolder() / kLibrary; }
  // Reads the log through the fake's own export, so it needs a placed fake that is still loaded.
  std::vector<std::string> Calls() const { return test::SplitLines(fake_.log()); }
  // Marks the calls so far as seen; the script stays.
  void ClearCalls() { calls_ = Calls().size(); }
  // The mark is clamped to the length of the log. With a mark of 2 and a log that is empty after a
  // reset, the range is empty instead of starting past the end.
  std::vector<std::string> NewCalls() const {
    std::vector<std::string> all = Calls();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(calls_, all.size())), all.end()};
  }

  // Keeps the module mapped, and with it the pointers in fake_. This is also why the log can still
  // be read after a host or backend has let go of the library.
  LoadedModule own_;
  FakeXess fake_;
  // How many log lines ClearCalls has marked as seen; NewCalls starts after them.
  std::size_t calls_ = 0;
  // Owned by the fixture so that TearDown can destroy it before the library goes, even when a test
  // stops at a failed assertion.
  std::unique_ptr<UpscaleBackend> backend_;
};

// ------------------------------------------------------------------ requirements

using XessRequirements = XessFixture;

// XeSS is passed as chosen, so it is the missing file alone that leaves `out` as it came, with the
// values filled in beforehand neither cleared nor added to.
TEST_F(XessRequirements, WithoutTheFileNothingIsWritten) {
  vk::DeviceRequirements out;
  out.extensions = {"kept"};
  out.vulkan12.shaderInt8 = VK_TRUE;
  XessDeviceRequirements(true, VK_NULL_HANDLE, VK_NULL_HANDLE, out);
  EXPECT_THAT(out.extensions, ElementsAre("kept"));
  EXPECT_EQ(out.vulkan12.shaderInt8, VK_TRUE);
  EXPECT_EQ(out.core.shaderStorageImageWriteWithoutFormat, VK_FALSE);
}

// ElementsAre is exact, so an extension left from an earlier answer fails here. shaderInt64 is
// checked as a feature that must stay off.
void ExpectFixedSet(const vk::DeviceRequirements& out) {
  EXPECT_THAT(out.extensions, ElementsAre("VK_EXT_mutable_descriptor_type"));
  EXPECT_EQ(out.core.shaderStorageImageWriteWithoutFormat, VK_TRUE);
  EXPECT_EQ(out.vulkan12.shaderInt8, VK_TRUE);
  EXPECT_EQ(out.vulkan12.scalarBlockLayout, VK_TRUE);
  EXPECT_EQ(out.vulkan13.shaderIntegerDotProduct, VK_TRUE);
  EXPECT_EQ(out.mutableDescriptor.mutableDescriptorType, VK_TRUE);
  EXPECT_EQ(out.core.shaderInt64, VK_FALSE);
  EXPECT_FALSE(out.needsUnknownStructure);
}

// Runs through the three sources of the answer on one placed library: its own reply, the fixed set
// when XeSS is not chosen, and the fixed set when either query fails.
TEST_F(XessRequirements, ChosenTheLibrarysAnswerOtherwiseTheFixedSet) {
  Place();
  fake_.addExtension("VK_KHR_shader_integer_dot_product");
  vk::DeviceRequirements out;
  out.extensions = {"stale"};
  XessDeviceRequirements(true, VK_NULL_HANDLE, VK_NULL_HANDLE, out);
  // The library's list replaces what was there: "stale" is gone, not kept in front.
  EXPECT_THAT(out.extensions, ElementsAre("VK_KHR_shader_integer_dot_product"));
  EXPECT_EQ(out.core.shaderStorageImageWriteWithoutFormat, VK_TRUE);
  EXPECT_EQ(out.vulkan12.shaderInt8, VK_TRUE);
  EXPECT_EQ(out.vulkan12.scalarBlockLayout, VK_FALSE);  // the fake does not ask for it
  EXPECT_EQ(out.vulkan13.shaderIntegerDotProduct, VK_TRUE);
  EXPECT_EQ(out.mutableDescriptor.mutableDescriptorType, VK_TRUE);
  // The null handles reach the library as null, and the extensions are asked for before the
  // features.
  EXPECT_THAT(Calls(), ElementsAre("xessVKGetRequiredDeviceExtensions instance=null physical=null",
                                   "xessVKGetRequiredDeviceFeatures instance=null physical=null"));

  // Not chosen: the library is not asked.
  ClearCalls();
  // `out` still holds the library's answer from above, so this also shows the fixed set
  // overwriting it: the extension changes and scalarBlockLayout goes from false to true.
  XessDeviceRequirements(false, VK_NULL_HANDLE, VK_NULL_HANDLE, out);
  ExpectFixedSet(out);
  EXPECT_THAT(NewCalls(), IsEmpty());

  // Chosen, but a query fails: the fixed set.
  for (const char* failing : {"extensions", "features"}) {
    // Clears the failure of the previous round, so that in the second one only the features query
    // fails.
    fake_.reset();
    fake_.set(failing, -1);
    vk::DeviceRequirements failed;
    XessDeviceRequirements(true, VK_NULL_HANDLE, VK_NULL_HANDLE, failed);
    ExpectFixedSet(failed);
  }
}

// The file's presence is enough for the fixed set, even when it cannot be used as XeSS.
TEST_F(XessRequirements, AFileThatIsNoXessLibraryGivesTheFixedSet) {
  test::PlaceRuntime(kLibrary, HV_FAKE_RUNTIME_FILE);
  vk::DeviceRequirements out;
  XessDeviceRequirements(true, VK_NULL_HANDLE, VK_NULL_HANDLE, out);
  ExpectFixedSet(out);
  // Having found no use for the file, the query must not leave it loaded.
  EXPECT_FALSE(LoadedNow(Path()));
}

TEST(XessMergeFeatures, CopiesTheCoreBooleansAndTheFourStructuresUnlinked) {
  VkPhysicalDeviceFeatures2 f2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  // VkPhysicalDeviceFeatures consists of VkBool32 members only, so it can be walked as an array.
  auto* core = reinterpret_cast<VkBool32*>(&f2.features);
  constexpr std::size_t kCore = sizeof(VkPhysicalDeviceFeatures) / sizeof(VkBool32);
  // Pins the number of members the array walk covers; a Vulkan header with a different count stops
  // the build here.
  static_assert(kCore == 55);
  for (std::size_t i = 0; i < kCore; ++i) core[i] = VK_TRUE;
  VkPhysicalDeviceVulkan11Features v11{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES};
  v11.storageBuffer16BitAccess = VK_TRUE;
  VkPhysicalDeviceVulkan12Features v12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
  v12.scalarBlockLayout = VK_TRUE;
  VkPhysicalDeviceVulkan13Features v13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
  v13.synchronization2 = VK_TRUE;
  VkPhysicalDeviceMutableDescriptorTypeFeaturesEXT mutableType{
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MUTABLE_DESCRIPTOR_TYPE_FEATURES_EXT};
  mutableType.mutableDescriptorType = VK_TRUE;
  // The chain runs from the core features through 1.1, 1.2 and 1.3 to the mutable descriptor
  // structure, so the last check passes only if every link was followed.
  f2.pNext = &v11;
  v11.pNext = &v12;
  v12.pNext = &v13;
  v13.pNext = &mutableType;

  test::LogCapture log;
  vk::DeviceRequirements out;
  XessMergeFeatures(&f2, out);
  const auto* copied = reinterpret_cast<const VkBool32*>(&out.core);
  // All the members were set, so a single one missed by the copy shows up with its index.
  for (std::size_t i = 0; i < kCore; ++i) EXPECT_EQ(copied[i], VK_TRUE) << i;
  EXPECT_EQ(out.vulkan11.storageBuffer16BitAccess, VK_TRUE);
  EXPECT_EQ(out.vulkan12.scalarBlockLayout, VK_TRUE);
  EXPECT_EQ(out.vulkan13.synchronization2, VK_TRUE);
  EXPECT_EQ(out.mutableDescriptor.mutableDescriptorType, VK_TRUE);
  // The source's links point at structures that belong to the caller. Copied along, they would
  // dangle once those are gone, so each copy must stand unlinked while keeping its sType.
  EXPECT_EQ(out.vulkan11.pNext, nullptr);
  EXPECT_EQ(out.vulkan12.pNext, nullptr);
  EXPECT_EQ(out.vulkan13.pNext, nullptr);
  EXPECT_EQ(out.mutableDescriptor.pNext, nullptr);
  EXPECT_EQ(out.vulkan12.sType, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES);
  EXPECT_FALSE(out.needsUnknownStructure);
  EXPECT_THAT(log.Lines("warn"), IsEmpty());
}

// Here the unknown structure is the head of the chain, with no VkPhysicalDeviceFeatures2 in front,
// and a known one follows it.
TEST(XessMergeFeatures, AnUnknownStructureIsNamedAndCannotBeMet) {
  VkPhysicalDeviceRobustness2FeaturesEXT robustness{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT};
  VkPhysicalDeviceVulkan12Features v12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
  v12.shaderInt8 = VK_TRUE;
  robustness.pNext = &v12;
  test::LogCapture log;
  vk::DeviceRequirements out;
  XessMergeFeatures(&robustness, out);
  EXPECT_TRUE(out.needsUnknownStructure);
  EXPECT_EQ(out.vulkan12.shaderInt8, VK_TRUE);  // the walk goes on past it
  // The number is the sType of the robustness2 structure; the log names an unhandled structure by
  // that value.
  EXPECT_THAT(log.Lines("warn"), ElementsAre("xess: unhandled required feature struct 1000286000"));
  UpscaleHost host;
  // The flag alone makes the host report the needs as unmet, since a structure nobody copied
  // cannot be enabled on the device.
  EXPECT_EQ(host.MissingRequirement(out), "a Vulkan feature this build does not enable");
}

// ------------------------------------------------------------------ device creation on lavapipe

class XessOnLavapipe : public XessFixture {
 protected:
  // Makes a headless context through `host` and returns whether it stood.
  bool Create(UpscaleHost& host, test::TestContext& t) {
    // The hooks have to be in place before Create, because the host adds its extensions and
    // features while the device is being made.
    t.context.contextHooks = &host;
    return t.Create();
  }
};

TEST_F(XessOnLavapipe, TheFixedSetEnablesTheMutableDescriptorExtension) {
  Place();
  UpscaleHost host;
  host.upscalerKind = UpscalerKind::Fsr3;  // XeSS not chosen: the fixed set
  test::LogCapture log;
  test::TestContext t;
  ASSERT_TRUE(Create(host, t));
  EXPECT_TRUE(host.ExtensionEnabled("VK_EXT_mutable_descriptor_type", true));
  EXPECT_EQ(host.EnabledFeatures().mutableDescriptor.mutableDescriptorType, VK_TRUE);
  // The device was made with the fixed set without a single call into the library.
  EXPECT_THAT(Calls(), IsEmpty());
  // Makes the backend directly through the host's maker, without EnsureBackend, so that
  // CheckSupported can be tried on its own.
  backend_ = host.makers.xess(t.context);
  ASSERT_NE(backend_, nullptr);
  EXPECT_EQ(backend_->Kind(), UpscalerKind::Xess);
  // Starts with text in it to show that success clears the reason.
  std::string reason = "stale";
  EXPECT_TRUE(backend_->CheckSupported(reason));
  EXPECT_EQ(reason, "");
  EXPECT_THAT(log.Lines(), Not(Contains("upscale: device extension VK_EXT_mutable_descriptor_type (XeSS) unavailable")));
  // The backend goes before the recorder is read, so that validation messages from its destruction
  // count too. The host is shut down while the context still exists.
  backend_.reset();
  for (const std::string& e : t.recorder.Take()) ADD_FAILURE() << "validation: " << e;
  host.Shutdown();
}

TEST_F(XessOnLavapipe, WithTheExtensionMaskedTheDeviceLacksItAndXessSaysSo) {
  Place();
  UpscaleHost host;
  host.upscalerKind = UpscalerKind::Xess;
  // The capture copies the existing function before the assignment replaces it, so the wrapper
  // calls the real one and not itself. It then drops one extension from the real list.
  host.makers.offeredDeviceExtensions = [real = host.makers.offeredDeviceExtensions](VkPhysicalDevice p) {
    std::vector<VkExtensionProperties> offered = real(p);
    std::erase_if(offered, [](const VkExtensionProperties& e) {
      return std::string(e.extensionName) == "VK_EXT_mutable_descriptor_type";
    });
    return offered;
  };
  // Set before Create, because with XeSS chosen the library is asked during device creation.
  fake_.addExtension("VK_EXT_mutable_descriptor_type");
  test::LogCapture log;
  test::TestContext t;
  // A wanted extension that is not offered does not stop the device from being made; it is logged
  // as unavailable, and the refusal is left to the backend.
  ASSERT_TRUE(Create(host, t));
  EXPECT_FALSE(host.ExtensionEnabled("VK_EXT_mutable_descriptor_type", true));
  EXPECT_THAT(log.Lines("info"), Contains("upscale: device extension VK_EXT_mutable_descriptor_type (XeSS) unavailable"));
  backend_ = host.makers.xess(t.context);
  std::string reason;
  EXPECT_FALSE(backend_->CheckSupported(reason));
  EXPECT_EQ(reason, "the driver has no VK_EXT_mutable_descriptor_type");
  // Init repeats the check on its own, so a caller that skips CheckSupported gets the same reason.
  EXPECT_FALSE(backend_->Init(reason));
  EXPECT_EQ(reason, "the driver has no VK_EXT_mutable_descriptor_type");
  backend_.reset();
  for (const std::string& e : t.recorder.Take()) ADD_FAILURE() << "validation: " << e;
  host.Shutdown();
}

TEST_F(XessOnLavapipe, WithoutTheFileTheDeviceGetsNothingForXess) {
  UpscaleHost host;
  host.upscalerKind = UpscalerKind::Xess;
  test::LogCapture log;
  test::TestContext t;
  ASSERT_TRUE(Create(host, t));
  // With no file there is nothing to ask for, so not even a line about an unavailable XeSS
  // extension may appear.
  EXPECT_THAT(log.Lines(), Not(Contains(::testing::HasSubstr("(XeSS)"))));
  backend_ = host.makers.xess(t.context);
  std::string reason;
  EXPECT_FALSE(backend_->CheckSupported(reason));
  EXPECT_EQ(reason, std::string("libxess.dll is missing next to ") + kProgramFileName);
  std::string viaHost;
  // The directly made backend is dropped before the host makes its own. The host must then pass on
  // the same reason and log it.
  backend_.reset();
  EXPECT_FALSE(host.EnsureBackend(UpscalerKind::Xess, viaHost, true));
  EXPECT_EQ(viaHost, reason);
  EXPECT_THAT(log.Lines("info"), Contains("upscale: Intel XeSS unavailable: " + reason));
  host.Shutdown();
}

TEST_F(XessOnLavapipe, ChosenTheDeviceMeetsTheLibrarysNeedsAndXessStarts) {
  Place();
  fake_.addExtension("VK_EXT_mutable_descriptor_type");
  UpscaleHost host;
  host.upscalerKind = UpscalerKind::Xess;
  test::LogCapture log;
  test::TestContext t;
  ASSERT_TRUE(Create(host, t));
  EXPECT_TRUE(host.ExtensionEnabled("VK_EXT_mutable_descriptor_type", true));
  EXPECT_EQ(host.EnabledFeatures().vulkan13.shaderIntegerDotProduct, VK_TRUE);
  std::string reason;
  ASSERT_TRUE(host.EnsureBackend(UpscalerKind::Xess, reason, true)) << reason;
  EXPECT_THAT(log.Lines("info"), Contains("upscale: Intel XeSS available"));
  EXPECT_THAT(log.Lines("info"), Contains("xess: XeSS 1.3.0"));
  // Shutdown has to destroy the XeSS context. The log remains readable afterwards because the
  // fixture holds its own reference to the library.
  host.Shutdown();
  EXPECT_THAT(Calls(), Contains("xessDestroyContext context=set"));
  for (const std::string& e : t.recorder.Take()) ADD_FAILURE() << "validation: " << e;
}

TEST_F(XessOnLavapipe, ADeviceMadeWithoutXessChosenTakesARestart) {
  Place();
  UpscaleHost host;
  // With upscaling off the device still gets the fixed set, as the file is there.
  host.upscalerKind = UpscalerKind::Off;
  test::TestContext t;
  ASSERT_TRUE(Create(host, t));
  // The library asks for more than the fixed set gave the device.
  fake_.addExtension("VK_EXT_mutable_descriptor_type");
  // Added after the device was made, so the device cannot have been asked for it. The mutable
  // descriptor extension is part of the fixed set, which is why the reason names only this one.
  fake_.addExtension("VK_KHR_present_wait");
  backend_ = host.makers.xess(t.context);
  std::string reason;
  EXPECT_FALSE(backend_->Init(reason));
  EXPECT_EQ(reason, "restart the game to use XeSS (needs VK_KHR_present_wait)");
  // The needs are checked before any context is created on the device.
  EXPECT_THAT(Calls(), Not(Contains(::testing::StartsWith("xessVKCreateContext"))));
  backend_.reset();
  host.Shutdown();
}

// ------------------------------------------------------------------ Init, Configure, Evaluate

class XessBackendTest : public XessFixture {
 protected:
  void SetUp() override {
    XessFixture::SetUp();
    std::string why;
    shared_ = test::SharedVulkanContext(&why);
    ASSERT_NE(shared_, nullptr) << why;
  }
  // Made on first use, so a test can place its library and set missing_ beforehand. The lambdas
  // read the fixture's members when called, so later changes to these take effect without a new
  // backend.
  UpscaleBackend& Backend() {
    if (backend_ == nullptr) {
      XessHostQueries host;
      host.deviceExtensionEnabled = [this](std::string_view name) {
        return extensionEnabled_ && name == "VK_EXT_mutable_descriptor_type";
      };
      // Keeps the needs for inspection and answers with missing_. An empty answer means the device
      // meets them all.
      host.missingRequirement = [this](const vk::DeviceRequirements& needs) {
        asked_ = needs;
        return missing_;
      };
      // The last argument is the backend's wait callback; here it only leaves a "wait" entry that
      // a test can look for.
      backend_ = CreateXessBackend(shared_->context, std::move(host), [this] { calls_log_.push_back("wait"); });
    }
    return *backend_;
  }
  // Expects Init to fail. The initial "unset" shows up in the comparison if it fails without
  // giving a reason.
  std::string InitReason() {
    std::string reason = "unset";
    EXPECT_FALSE(Backend().Init(reason));
    return reason;
  }
  // The default sizes have the ratio 1.5 in both directions.
  UpscaleConfig Config(std::uint32_t rw = 1280, std::uint32_t rh = 720, std::uint32_t ow = 1920,
                       std::uint32_t oh = 1080) {
    UpscaleConfig c;
    c.renderWidth = rw;
    c.renderHeight = rh;
    c.outputWidth = ow;
    c.outputHeight = oh;
    c.quality = UpscaleQuality::Quality;
    return c;
  }

  test::SharedVulkan* shared_ = nullptr;
  bool extensionEnabled_ = true;
  std::string missing_;
  // The needs as Init last passed them to missingRequirement.
  vk::DeviceRequirements asked_;
  std::vector<std::string> calls_log_;
};

// The rows follow the order of Init's steps: the exports, the requirement queries, the device's
// answer, then context creation. Only a failed creation also writes a warning. A creation that
// returns 0 but hands out no context counts as failed too, which is why one warning carries the
// code 0.
TEST_F(XessBackendTest, InitFailsInOrderWithEachReason) {
  struct Case {
    const char* name;
    const char* source;
    const char* key;
    std::int64_t value;
    const char* missing;
    std::string reason;
    std::vector<std::string> warnings;
  };
  for (const Case& c : {
           Case{"no exports", HV_FAKE_RUNTIME_FILE, nullptr, 0, "", "libxess.dll has no XeSS Vulkan exports", {}},
           Case{"one required export missing", HV_FAKE_XESS_NO_VELOCITY, nullptr, 0, "",
                "libxess.dll has no XeSS Vulkan exports", {}},
           Case{"requirement query fails", HV_FAKE_XESS, "features", -1, "", "XeSS does not support this GPU", {}},
           Case{"the device lacks a need", HV_FAKE_XESS, nullptr, 0, "VK_KHR_present_wait",
                "restart the game to use XeSS (needs VK_KHR_present_wait)", {}},
           Case{"driver too old", HV_FAKE_XESS, "create", -2, "", "the driver is too old for XeSS",
                {"xess: xessVKCreateContext failed (-2)"}},
           Case{"device unsupported", HV_FAKE_XESS, "create", -1, "", "XeSS does not support this GPU",
                {"xess: xessVKCreateContext failed (-1)"}},
           Case{"null handle", HV_FAKE_XESS, "null context", 1, "", "XeSS does not support this GPU",
                {"xess: xessVKCreateContext failed (0)"}},
       }) {
    SCOPED_TRACE(c.name);
    // The previous row's backend has to be gone before its library is replaced.
    backend_.reset();
    // This file has none of the fake's controls, so Place would fail when resolving them; the same
    // swap is done here without that step.
    if (std::string(c.source) == HV_FAKE_RUNTIME_FILE) {
      ForgetXessLibraryForTests();
      own_.Reset();
      test::RemoveRuntime(kLibrary);
      test::PlaceRuntime(kLibrary, c.source);
    } else {
      Place(c.source);
      if (c.key != nullptr) fake_.set(c.key, c.value);
    }
    missing_ = c.missing;
    test::LogCapture log;
    EXPECT_EQ(InitReason(), c.reason);
    EXPECT_EQ(log.Lines("warn"), c.warnings);
    // Applies to the rows whose file lacks a required export. The fixture's own reference is given
    // up first, so that one still held by the backend would show.
    if (std::string(c.source) != HV_FAKE_XESS) {
      // The file was unloaded again: nothing of it stays in the process.
      own_.Reset();
      EXPECT_FALSE(LoadedNow(Path()));
    }
  }
}

TEST_F(XessBackendTest, InitAsksTheFreshNeedsAndCreatesTheContext) {
  Place();
  fake_.addExtension("VK_EXT_mutable_descriptor_type");
  // The version is read during Init, so it is set first; 20103 has to appear in the log as 2.1.3.
  fake_.set("version", 20103);
  test::LogCapture log;
  std::string reason = "stale";
  ASSERT_TRUE(Backend().Init(reason)) << reason;
  EXPECT_EQ(reason, "");
  // Init asks the library anew, this time with a real instance and physical device, and hands that
  // answer to the device check.
  EXPECT_THAT(asked_.extensions, ElementsAre("VK_EXT_mutable_descriptor_type"));
  EXPECT_EQ(asked_.vulkan13.shaderIntegerDotProduct, VK_TRUE);
  // The callback needs a context to be set on, so it comes after creation. The version is read
  // last.
  EXPECT_THAT(Calls(), ElementsAre("xessVKGetRequiredDeviceExtensions instance=set physical=set",
                                   "xessVKGetRequiredDeviceFeatures instance=set physical=set",
                                   "xessVKCreateContext device=set",
                                   "xessSetLoggingCallback context=set level=2 callback=set", "xessGetVersion"));
  EXPECT_THAT(log.Lines("info"), ElementsAre("xess: XeSS 2.1.3"));
}

TEST_F(XessBackendTest, WithoutTheOptionalLoggingEntryPointNoCallbackIsSet) {
  // Unlike the export missing in the table above, this one is optional: Init succeeds and skips
  // the call.
  Place(HV_FAKE_XESS_NO_LOGGING);
  std::string reason;
  ASSERT_TRUE(Backend().Init(reason)) << reason;
  EXPECT_THAT(Calls(), ElementsAre(::testing::StartsWith("xessVKGetRequiredDeviceExtensions"),
                                   ::testing::StartsWith("xessVKGetRequiredDeviceFeatures"),
                                   "xessVKCreateContext device=set", "xessGetVersion"));
  // False because no callback was registered, so the message reaches no one.
  EXPECT_FALSE(fake_.emit(3, "nobody hears"));
}

TEST_F(XessBackendTest, ConfigureInitialisesForTheSizeAndQuality) {
  Place();
  std::string reason;
  ASSERT_TRUE(Backend().Init(reason)) << reason;
  ClearCalls();
  test::LogCapture log;
  UpscaleConfig config = Config(1280, 720, 1920, 1080);
  config.quality = UpscaleQuality::Custom;
  ASSERT_TRUE(Backend().Configure(config));
  // Custom with 1920 / 1280 = 1.5 gives the setting 104. The velocity scale is the render size,
  // not the output size.
  EXPECT_THAT(NewCalls(), ElementsAre("xessVKInit context=set output=1920x1080 quality=104 flags=10 rest=zero",
                                      "xessSetVelocityScale 1280 720"));
  // One wait in total, made by Configure; Init did not wait.
  EXPECT_THAT(calls_log_, ElementsAre("wait"));
  EXPECT_THAT(log.Lines("info"), ElementsAre("xess: super resolution for 1280x720 -> 1920x1080, quality setting 104"));

  // A failing init is logged with the sizes and leaves the backend unconfigured.
  fake_.set("init", -3);
  EXPECT_FALSE(Backend().Configure(Config(960, 540, 1920, 1080)));
  EXPECT_THAT(log.Lines("error"), ElementsAre("xess: xessVKInit failed (-3) for 960x540 -> 1920x1080"));
  UpscaleFrame frame;
  ClearCalls();
  // The earlier success must not linger: after the failed reconfiguration Evaluate refuses without
  // calling the library.
  EXPECT_FALSE(Backend().Evaluate(frame));
  EXPECT_THAT(NewCalls(), IsEmpty());
}

TEST_F(XessBackendTest, AfterReleaseConfigureMakesTheContextAgain) {
  Place();
  std::string reason;
  ASSERT_TRUE(Backend().Init(reason)) << reason;
  ASSERT_TRUE(Backend().Configure(Config()));
  ClearCalls();
  // Release destroys the context but keeps the library, so the Configure below goes straight to
  // creation without repeating the requirement queries.
  Backend().Release();
  EXPECT_THAT(NewCalls(), ElementsAre("xessDestroyContext context=set"));
  UpscaleFrame frame;
  EXPECT_FALSE(Backend().Evaluate(frame));  // released: not configured
  ClearCalls();
  ASSERT_TRUE(Backend().Configure(Config()));
  EXPECT_THAT(NewCalls(), ElementsAre("xessVKCreateContext device=set",
                                      "xessSetLoggingCallback context=set level=2 callback=set",
                                      ::testing::StartsWith("xessVKInit context=set"),
                                      ::testing::StartsWith("xessSetVelocityScale")));
  // Recreation failing: logged, no context, false.
  Backend().Release();
  fake_.set("create", -1);
  test::LogCapture log;
  EXPECT_FALSE(Backend().Configure(Config()));
  // Creation returns 0 again, but now with no context. That has to be treated as a failure as
  // well, hence the (0) in the second line.
  fake_.set("create", 0);
  fake_.set("null context", 1);
  EXPECT_FALSE(Backend().Configure(Config()));
  EXPECT_THAT(log.Lines("error"),
              ElementsAre("xess: xessVKCreateContext failed (-1) while recreating super resolution",
                          "xess: xessVKCreateContext failed (0) while recreating super resolution"));
}

TEST_F(XessBackendTest, AContextHandedOutWithAFailedCreationIsDestroyed) {
  Place();
  fake_.set("create", -1);
  // Makes the fake hand out a context together with the error code, which the backend then has to
  // destroy itself.
  fake_.set("context on failure", 1);
  // At Init: the context is destroyed once and not kept.
  ClearCalls();
  EXPECT_EQ(InitReason(), "XeSS does not support this GPU");
  const std::vector<std::string> calls = NewCalls();
  // Guards the index of the second-to-last call below.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], "xessVKCreateContext device=set");
  EXPECT_EQ(calls.back(), "xessDestroyContext context=set");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "xessDestroyContext context=set"), 1);
  // At a recreation in Configure: the same.
  ClearCalls();
  // Although Init failed, Configure still tries to create a context, so the cleanup in that path
  // can be checked on the same backend.
  EXPECT_FALSE(Backend().Configure(Config()));
  EXPECT_THAT(NewCalls(), ElementsAre("xessVKCreateContext device=set", "xessDestroyContext context=set"));
  // Nothing is left for Release to destroy.
  ClearCalls();
  Backend().Release();
  EXPECT_THAT(NewCalls(), IsEmpty());
}

TEST_F(XessBackendTest, EvaluateHandsTheFramesImagesAndLogsAFailureOnce) {
  Place();
  std::string reason;
  ASSERT_TRUE(Backend().Init(reason)) << reason;
  ClearCalls();
  UpscaleFrame frame;
  // An empty frame will do here, since the refusal comes before the library is called.
  EXPECT_FALSE(Backend().Evaluate(frame));  // not configured: no call
  EXPECT_THAT(NewCalls(), IsEmpty());
  ASSERT_TRUE(Backend().Configure(Config()));

  vk::Context& ctx = shared_->context;
  vk::Image colour = ctx.CreateImage(VK_FORMAT_R16G16B16A16_SFLOAT, {64, 32, 1},
                                     VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT, 1, 1,
                                     VK_IMAGE_ASPECT_COLOR_BIT, false);
  vk::Image depth = ctx.CreateImage(VK_FORMAT_D32_SFLOAT, {64, 32, 1}, VK_IMAGE_USAGE_SAMPLED_BIT, 1, 1,
                                    VK_IMAGE_ASPECT_DEPTH_BIT, false);
  // Twice the size of the inputs, so a mix-up of input and output would show in the sizes.
  vk::Image output = ctx.CreateImage(VK_FORMAT_R16G16B16A16_SFLOAT, {128, 64, 1},
                                     VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT, 1, 1,
                                     VK_IMAGE_ASPECT_COLOR_BIT, false);
  ASSERT_NE(colour.image, VK_NULL_HANDLE);
  ASSERT_NE(depth.image, VK_NULL_HANDLE);
  // UpscaleImage carries Vulkan handles as 64-bit integers and the format as a plain number, so
  // they are converted here and compared as Vulkan types again below.
  const auto image = [](const vk::Image& i, std::uint32_t w, std::uint32_t h) {
    UpscaleImage u;
    u.image = reinterpret_cast<std::uint64_t>(i.image);
    u.view = reinterpret_cast<std::uint64_t>(i.view);
    u.format = static_cast<std::uint32_t>(i.format);
    u.width = w;
    u.height = h;
    return u;
  };
  frame.commandBuffer = 0x1234;
  frame.colour = image(colour, 64, 32);
  frame.depth = image(depth, 64, 32);
  // The motion vectors and the reactive mask reuse the colour image, so their expected image and
  // aspect are those of the colour input.
  frame.motionVectors = image(colour, 64, 32);
  frame.reactiveMask = image(colour, 64, 32);
  frame.output = image(output, 128, 64);
  frame.jitterX = 0.25f;
  frame.jitterY = -0.5f;
  frame.reset = 1;
  frame.renderWidth = 64;
  frame.renderHeight = 32;
  ClearCalls();
  ASSERT_TRUE(Backend().Evaluate(frame));
  EXPECT_THAT(NewCalls(), ElementsAre("xessVKExecute command=set"));
  const XessVkExecuteParams& p = *fake_.lastExecute();
  EXPECT_EQ(p.colorTexture.image, colour.image);
  EXPECT_EQ(p.colorTexture.imageView, colour.view);
  // The frame names no aspect. The backend has to supply it: colour here, depth for the depth
  // image.
  EXPECT_EQ(p.colorTexture.subresourceRange.aspectMask, VK_IMAGE_ASPECT_COLOR_BIT);
  EXPECT_EQ(p.colorTexture.subresourceRange.levelCount, 1u);
  EXPECT_EQ(p.colorTexture.subresourceRange.layerCount, 1u);
  EXPECT_EQ(p.colorTexture.format, VK_FORMAT_R16G16B16A16_SFLOAT);
  EXPECT_EQ(p.colorTexture.width, 64u);
  EXPECT_EQ(p.depthTexture.image, depth.image);
  EXPECT_EQ(p.depthTexture.subresourceRange.aspectMask, VK_IMAGE_ASPECT_DEPTH_BIT);
  EXPECT_EQ(p.depthTexture.format, VK_FORMAT_D32_SFLOAT);
  EXPECT_EQ(p.velocityTexture.subresourceRange.aspectMask, VK_IMAGE_ASPECT_COLOR_BIT);
  EXPECT_EQ(p.responsivePixelMaskTexture.image, colour.image);
  EXPECT_EQ(p.outputTexture.image, output.image);
  EXPECT_EQ(p.outputTexture.height, 64u);
  // No exposure image is passed, so the whole entry stays zero, aspect included, and the exposure
  // scale is 1.
  EXPECT_EQ(p.exposureScaleTexture.image, VK_NULL_HANDLE);
  EXPECT_EQ(p.exposureScaleTexture.imageView, VK_NULL_HANDLE);
  EXPECT_EQ(p.exposureScaleTexture.subresourceRange.aspectMask, 0u);
  EXPECT_EQ(p.jitterOffsetX, 0.25f);
  EXPECT_EQ(p.jitterOffsetY, -0.5f);
  EXPECT_EQ(p.exposureScale, 1.0f);
  EXPECT_EQ(p.resetHistory, 1u);
  EXPECT_EQ(p.inputWidth, 64u);
  EXPECT_EQ(p.inputHeight, 32u);
  // All regions start at the top left corner of their images.
  for (const XessCoord& base : {p.inputColorBase, p.inputMotionVectorBase, p.inputDepthBase,
                                p.inputResponsiveMaskBase, p.outputColorBase}) {
    EXPECT_EQ(base.x, 0u);
    EXPECT_EQ(base.y, 0u);
  }

  fake_.set("execute", -7);
  test::LogCapture log;
  // Three failing frames give one error line, so a lasting failure does not flood the log.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(Backend().Evaluate(frame));
  EXPECT_THAT(log.Lines("error"), ElementsAre("xess: xessVKExecute failed (-7)"));
  fake_.set("execute", 0);
  // A failed Evaluate does not undo the configuration; the next one succeeds without another
  // Configure.
  EXPECT_TRUE(Backend().Evaluate(frame));
  // The backend goes before the images it was given are destroyed. The context is borrowed from
  // the shared one, so the test has to free its images itself.
  backend_.reset();
  ctx.DestroyImage(colour);
  ctx.DestroyImage(depth);
  ctx.DestroyImage(output);
}

TEST_F(XessBackendTest, TheMessageSinkKeepsWarningsAndErrors) {
  Place();
  std::string reason;
  ASSERT_TRUE(Backend().Init(reason)) << reason;
  test::LogCapture log;
  for (const auto& [level, text] : std::vector<std::pair<int, const char*>>{
           {0, "debug"}, {1, "info"}, {2, "careful"}, {3, "broken"}, {4, "worse"}}) {
    // emit returns true for the low levels too: the callback was reached, and the dropping happens
    // in the sink.
    ASSERT_TRUE(fake_.emit(level, text));
  }
  // Levels 0 and 1 are dropped, 2 becomes a warning, and 3 and the higher 4 both become errors.
  EXPECT_THAT(log.LevelLines(), ElementsAre("warn xess: careful", "error xess: broken", "error xess: worse"));
}

}  // namespace
}  // namespace hv
