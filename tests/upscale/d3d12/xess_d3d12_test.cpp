// XeSS on DirectX 12 over the recording fake Direct3D 12 runtime and the fake
// libxess of tests/support/vendor_libraries copied into the scratch program
// folder: the file-only check, Init's library and context outcomes (and the
// unload of a library without the DirectX 12 exports), Configure's order and
// its recreation after Release, and the execution with the native list and
// resources and the list's restore whatever the result.
#include "upscale/d3d12/xess_d3d12.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fsr_d3d12_fixture.h"
#include "platform/env.h"
#include "support/common/log_capture.h"
#include "support/gpu/fake_device.h"
#include "upscale/d3d12/xess_d3d12_api.h"

namespace hv::gpu::d3d12::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Scripts a fake XeSS library through its exported control functions and checks what the backend
// calls on it, in which order and with which arguments. A test makes a device, places the library,
// opens FakeXess on the loaded copy to set results, then drives the backend through Init,
// Configure, Evaluate and Release. Results are read from the fake's call log, the captured log
// lines and the counters of the fake device. The call log lives in the module and keeps growing,
// so tests that measure a single step call reset() just before it.
constexpr const char* kXess = "libxess.dll";
const std::string kMissing = std::string("libxess.dll is missing next to ") + kProgramFileName;

// The placed fake's controls, resolved in the loaded copy.
struct FakeXess {
  // A module reference of the test's own. It keeps the fake loaded, so its call log can still be
  // read after the backend is gone.
  LoadedModule own;
  void (*reset)() = nullptr;
  void (*set)(const char*, std::int64_t) = nullptr;
  bool (*emit)(std::int32_t, const char*) = nullptr;
  const char* (*log)() = nullptr;
  const XessD3d12InitParams* (*lastInit)() = nullptr;
  const XessD3d12ExecuteParams* (*lastExecute)() = nullptr;
  const void* (*lastDevice)() = nullptr;
  const void* (*lastList)() = nullptr;

  void Open() {
    std::string reason;
    own = LoadModuleByPath(hv::test::FakeProgramFolder() / kXess, reason);
    ASSERT_TRUE(own) << reason;
    // Each slot has a different function pointer type, so the cast target is deduced from the slot
    // itself, with the reference stripped. InitOutcomes opens the Vulkan-only library as well, so
    // both fakes have to export every name looked up here.
    const auto find = [&](auto& slot, const char* symbol) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(FindModuleExport(own.handle(), symbol));
      ASSERT_NE(slot, nullptr) << symbol;
    };
    find(reset, "HvFakeXessReset");
    find(set, "HvFakeXessSet");
    find(emit, "HvFakeXessEmit");
    find(log, "HvFakeXessLog");
    find(lastInit, "HvFakeXessLastD3d12Init");
    find(lastExecute, "HvFakeXessLastD3d12Execute");
    find(lastDevice, "HvFakeXessLastD3d12Device");
    find(lastList, "HvFakeXessLastD3d12List");
    // A copy that was already loaded may carry calls and results from earlier use, so opening
    // always starts it afresh.
    reset();
  }
  std::vector<std::string> Calls() const {
    // Before Open there is no log function, and the result is an empty list.
    return log != nullptr ? hv::test::SplitLines(log()) : std::vector<std::string>{};
  }
};

class XessD3d12Test : public FsrD3d12Fixture {
 protected:
  void SetUp() override {
    FsrD3d12Fixture::SetUp();
    // The remembered library is dropped before its file is removed, so each test starts with
    // neither, and a test that places nothing sees the file as absent.
    ForgetXessD3d12LibraryForTests();
    hv::test::RemoveRuntime(kXess);
  }
  void TearDown() override {
    // The order matters: the backend's destructor calls xessDestroyContext in the library, so it
    // runs first. The remembered library and the test's own module reference follow, and only then
    // is the file removed and the fixture's device torn down.
    backend.reset();
    capture.reset();
    ForgetXessD3d12LibraryForTests();
    xess = FakeXess{};
    hv::test::RemoveRuntime(kXess);
    FsrD3d12Fixture::TearDown();
  }
  // The fake (or `library`) as libxess.dll, its controls open.
  void PlaceXess(const char* library = HV_FAKE_XESS) {
    hv::test::PlaceRuntime(kXess, library);
    ASSERT_NO_FATAL_FAILURE(xess.Open());
  }
  UpscaleBackend& Backend() {
    // Made on first use, so MakeDevice has to come before the first call. After backend.reset()
    // the next call makes a new backend on whatever device is current.
    if (backend == nullptr) backend = CreateXessD3D12(*device);
    return *backend;
  }
  static UpscaleConfig Config() {
    UpscaleConfig c;
    c.renderWidth = 1280;
    c.renderHeight = 720;
    c.outputWidth = 1920;
    c.outputHeight = 1080;
    return c;
  }
  // Initialised and configured on an Intel adapter.
  void Ready() {
    ASSERT_NO_FATAL_FAILURE(MakeDevice(0x8086));
    ASSERT_NO_FATAL_FAILURE(PlaceXess());
    std::string reason;
    ASSERT_TRUE(Backend().Init(reason)) << reason;
    ASSERT_TRUE(Backend().Configure(Config()));
  }
  // The queue signals a wait for the GPU makes.
  int WaitIdles() const { return fake.Count("ID3D12CommandQueue::Signal"); }
  // The position of the first call starting with `prefix` at or after `from`.
  std::size_t Find(const std::string& prefix, std::size_t from = 0) const {
    const std::vector<std::string> calls = xess.Calls();
    for (std::size_t i = from; i < calls.size(); ++i) {
      if (calls[i].rfind(prefix, 0) == 0) return i;
    }
    return calls.size();
  }

  // A fresh capture of the log from here on (one capture at a time).
  void Capture() { capture.emplace(); }

  FakeXess xess;
  std::unique_ptr<UpscaleBackend> backend;
  std::optional<hv::test::LogCapture> capture;
};

// ------------------------------------------------------------------ CheckSupported and Init

TEST_F(XessD3d12Test, CheckSupportedLooksAtTheFileOnly) {
  ASSERT_NO_FATAL_FAILURE(MakeDevice(0x1002));
  std::string reason;
  EXPECT_FALSE(Backend().CheckSupported(reason));
  EXPECT_EQ(reason, kMissing);
  // Not a library at all, on an AMD adapter: nothing but the file is asked.
  hv::test::WriteFileText(hv::test::FakeProgramFolder() / kXess, "not a library");
  EXPECT_TRUE(Backend().CheckSupported(reason));
  // The reason still held the text of the failed check above, so an empty string shows that
  // success clears it.
  EXPECT_EQ(reason, "");
  EXPECT_EQ(Backend().Kind(), UpscalerKind::Xess);
  // Init is the step that loads the file. A file that cannot be loaded gets the same reason as a
  // library without the needed exports.
  EXPECT_FALSE(Backend().Init(reason));
  EXPECT_EQ(reason, "libxess.dll has no XeSS DirectX 12 exports");
}

TEST_F(XessD3d12Test, InitOutcomes) {
  struct Case {
    const char* name;
    const char* library;
    std::int64_t create;  // xessD3D12CreateContext's result
    bool nullContext;
    std::string reason;  // empty: true
    std::vector<std::string> warn;
  };
  // Only -2 has a reason of its own; -1, -7 and a zero result with a null context all count as an
  // unsupported GPU. The warning still carries the raw code, so the last of these is logged as
  // failed (0).
  for (const Case& c : std::vector<Case>{
           {"no DirectX 12 exports", HV_FAKE_XESS_VULKAN_ONLY, 0, false, "libxess.dll has no XeSS DirectX 12 exports",
            {}},
           {"an old driver", HV_FAKE_XESS, -2, false, "the driver is too old for XeSS",
            {"xess d3d12: xessD3D12CreateContext failed (-2)"}},
           {"an unsupported GPU", HV_FAKE_XESS, -1, false, "XeSS does not support this GPU",
            {"xess d3d12: xessD3D12CreateContext failed (-1)"}},
           {"another failure", HV_FAKE_XESS, -7, false, "XeSS does not support this GPU",
            {"xess d3d12: xessD3D12CreateContext failed (-7)"}},
           {"success without a context", HV_FAKE_XESS, 0, true, "XeSS does not support this GPU",
            {"xess d3d12: xessD3D12CreateContext failed (0)"}},
           {"success", HV_FAKE_XESS, 0, false, "", {}},
       }) {
    SCOPED_TRACE(c.name);
    // Each case starts from nothing. The backend goes before the library it calls into and before
    // the device it was made on.
    backend.reset();
    ForgetXessD3d12LibraryForTests();
    xess = FakeXess{};
    device.reset();
    ASSERT_NO_FATAL_FAILURE(MakeDevice(0x8086));
    ASSERT_NO_FATAL_FAILURE(PlaceXess(c.library));
    xess.set("create", c.create);
    xess.set("null context", c.nullContext ? 1 : 0);
    // Expected back as 2.1.3: 20103 splits into 2, 01 and 03, with two decimal digits each for the
    // last two parts.
    xess.set("version", 20103);
    Capture();
    // The placeholder shows that Init writes the reason on success too, where it has to end up
    // empty.
    std::string reason = "unset";
    EXPECT_EQ(Backend().Init(reason), c.reason.empty());
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(capture->Lines("warn"), c.warn);
    // Converting one side to std::string compares the text; two const char pointers would compare
    // addresses.
    if (c.library == std::string(HV_FAKE_XESS_VULKAN_ONLY)) {
      EXPECT_THAT(xess.Calls(), IsEmpty());
      continue;
    }
    EXPECT_EQ(xess.lastDevice(), device->NativeDevice()) << "the context is made on the native device";
    if (c.reason.empty()) {
      // The callback can be set only once there is a context to set it on, so the creation comes
      // first.
      EXPECT_THAT(xess.Calls(), ElementsAre("xessD3D12CreateContext device=set",
                                            "xessSetLoggingCallback context=set level=2 callback=set",
                                            "xessGetVersion"));
      EXPECT_EQ(capture->Lines("info"), std::vector<std::string>{"xess d3d12: XeSS 2.1.3"});
      // XeSS's own messages reach the log by level.
      ASSERT_TRUE(xess.emit(3, "bad input"));
      ASSERT_TRUE(xess.emit(2, "slow path"));
      // The level 1 message is emitted as well, but the exact matches below leave no room for it
      // among the errors or warnings.
      ASSERT_TRUE(xess.emit(1, "chatter"));
      EXPECT_THAT(capture->Lines("error"), ElementsAre("xess d3d12: bad input"));
      EXPECT_THAT(capture->Lines("warn"), ElementsAre("xess d3d12: slow path"));
    } else {
      // A failed creation ends Init at once: no callback is set and no version is asked for.
      EXPECT_THAT(xess.Calls(), ElementsAre("xessD3D12CreateContext device=set"));
    }
  }
}

TEST_F(XessD3d12Test, ALibraryWithoutTheDirectX12ExportsIsUnloadedSoTheNextInitLoadsAgain) {
  ASSERT_NO_FATAL_FAILURE(MakeDevice(0x8086));
  // Placed without opening the controls: FakeXess would hold a module reference of its own, and
  // the library would then stay loaded whatever the backend did.
  hv::test::PlaceRuntime(kXess, HV_FAKE_XESS_VULKAN_ONLY);
  std::string reason;
  EXPECT_FALSE(Backend().Init(reason));
  EXPECT_EQ(reason, "libxess.dll has no XeSS DirectX 12 exports");
  // A full library now lies under the same name: had the first one stayed
  // loaded, the same module would answer again.
  hv::test::PlaceRuntime(kXess, HV_FAKE_XESS);
  ASSERT_NO_FATAL_FAILURE(xess.Open());
  // The same backend object is used again, so an earlier failure must not be remembered.
  EXPECT_TRUE(Backend().Init(reason)) << reason;
  EXPECT_EQ(reason, "");
  EXPECT_THAT(xess.Calls(), Contains("xessD3D12CreateContext device=set"));
}

// ------------------------------------------------------------------ Configure

TEST_F(XessD3d12Test, ConfigureWaitsThenInitialisesWithTheVulkanRule) {
  ASSERT_NO_FATAL_FAILURE(MakeDevice(0x8086));
  ASSERT_NO_FATAL_FAILURE(PlaceXess());
  std::string reason;
  ASSERT_TRUE(Backend().Init(reason)) << reason;
  struct Case {
    UpscaleQuality quality;
    std::uint32_t render;
    std::uint32_t output;
    std::int32_t setting;
  };
  // The two Custom rows differ only in their ratio: 2000 / 1000 is 2.0 and gives 102, 2650 / 1000
  // is 2.65 and gives 101, so a larger upscale gets a lower setting.
  for (const Case& c : {Case{UpscaleQuality::Quality, 1280, 1920, 104}, Case{UpscaleQuality::Native, 1920, 1920, 106},
                        Case{UpscaleQuality::Custom, 1000, 2000, 102}, Case{UpscaleQuality::Custom, 1000, 2650, 101}}) {
    SCOPED_TRACE(c.setting);
    xess.reset();
    Capture();
    const int waits = WaitIdles();
    UpscaleConfig config = Config();
    config.quality = c.quality;
    config.renderWidth = c.render;
    config.renderHeight = c.render / 2;
    config.outputWidth = c.output;
    config.outputHeight = c.output / 2;
    ASSERT_TRUE(Backend().Configure(config));
    EXPECT_GT(WaitIdles(), waits) << "the GPU is idle before XeSS is initialised";
    const std::string output = std::to_string(c.output) + "x" + std::to_string(c.output / 2);
    // The exact list also shows that the context from Init is kept: no row destroys it or creates
    // another. The velocity scale follows the render size, not the output size: the first row
    // expects 1280 and 640 for an output of 1920x960.
    EXPECT_THAT(xess.Calls(),
                ElementsAre("xessD3D12Init context=set output=" + output + " quality=" + std::to_string(c.setting) +
                                " flags=10 rest=zero",
                            "xessSetVelocityScale " + std::to_string(c.render) + " " + std::to_string(c.render / 2)));
    EXPECT_THAT(capture->Lines("info"),
                ElementsAre("xess d3d12: super resolution for " + std::to_string(c.render) + "x" +
                            std::to_string(c.render / 2) + " -> " + output + ", quality setting " +
                            std::to_string(c.setting)));
  }
  // The rows above left the backend configured, so this failure also has to undo an earlier
  // success.
  xess.set("init", -3);
  Capture();
  EXPECT_FALSE(Backend().Configure(Config()));
  EXPECT_THAT(capture->Lines("error"), ElementsAre("xess d3d12: xessD3D12Init failed (-3) for 1280x720 -> 1920x1080"));
  UpscaleFrame frame;
  frame.commandList = list;
  EXPECT_FALSE(Backend().Evaluate(frame)) << "a failed Configure leaves it unconfigured";
}

TEST_F(XessD3d12Test, ReleaseDestroysAfterTheGpuAndConfigureMakesANewContext) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  xess.reset();
  const int waits = WaitIdles();
  Backend().Release();
  // Compared with greater-than, because how many signals one wait makes is not fixed here.
  EXPECT_GT(WaitIdles(), waits);
  EXPECT_THAT(xess.Calls(), ElementsAre("xessDestroyContext context=set"));
  UpscaleFrame frame;
  frame.commandList = list;
  EXPECT_FALSE(Backend().Evaluate(frame)) << "nothing after Release";

  // No second Init is needed: Configure makes the context again by itself and sets the logging
  // callback on it, since the old callback went with the old context.
  ASSERT_TRUE(Backend().Configure(Config()));
  std::vector<std::string> calls = xess.Calls();
  // Guards the indexing below. Entry 0 is the xessDestroyContext left by Release, so the new
  // context starts at entry 1.
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[1], "xessD3D12CreateContext device=set");
  EXPECT_EQ(calls[2], "xessSetLoggingCallback context=set level=2 callback=set");
  EXPECT_EQ(calls[3].rfind("xessD3D12Init context=set", 0), 0u);

  // A recreation XeSS refuses: the warning, then the reason as an error.
  Backend().Release();
  // Clears the destruction made by this second Release, so that the log shows just the refused
  // creation.
  xess.reset();
  xess.set("create", -2);
  Capture();
  EXPECT_FALSE(Backend().Configure(Config()));
  EXPECT_THAT(capture->Lines("warn"), ElementsAre("xess d3d12: xessD3D12CreateContext failed (-2)"));
  EXPECT_THAT(capture->Lines("error"), ElementsAre("xess d3d12: the driver is too old for XeSS"));
  // With no context, xessD3D12Init is not reached.
  EXPECT_THAT(xess.Calls(), ElementsAre("xessD3D12CreateContext device=set"));
  EXPECT_FALSE(Backend().Evaluate(frame));
  // The destructor has nothing left to destroy.
  backend.reset();
  EXPECT_THAT(xess.Calls(), ElementsAre("xessD3D12CreateContext device=set"));
}

TEST_F(XessD3d12Test, AContextHandedOutWithAFailedCreationIsDestroyed) {
  ASSERT_NO_FATAL_FAILURE(MakeDevice(0x8086));
  ASSERT_NO_FATAL_FAILURE(PlaceXess());
  xess.set("create", -1);
  // Makes the fake hand out a context even though its result is a failure; unless the backend
  // destroys it, that context would leak.
  xess.set("context on failure", 1);
  std::string reason;
  EXPECT_FALSE(Backend().Init(reason));
  EXPECT_EQ(reason, "XeSS does not support this GPU");
  EXPECT_THAT(xess.Calls(), ElementsAre("xessD3D12CreateContext device=set", "xessDestroyContext context=set"));
  // Destroyed once: the destructor has nothing left.
  backend.reset();
  EXPECT_THAT(xess.Calls(), ElementsAre("xessD3D12CreateContext device=set", "xessDestroyContext context=set"));
}

TEST_F(XessD3d12Test, TheDestructorDestroysTheContext) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  xess.reset();
  backend.reset();
  // Without a Release beforehand, the destructor itself has to give the context back.
  EXPECT_THAT(xess.Calls(), ElementsAre("xessDestroyContext context=set"));
}

// ------------------------------------------------------------------ Evaluate

TEST_F(XessD3d12Test, EvaluateNeedsANativeListAndAConfiguration) {
  ASSERT_NO_FATAL_FAILURE(MakeDevice(0x8086));
  ASSERT_NO_FATAL_FAILURE(PlaceXess());
  std::string reason;
  ASSERT_TRUE(Backend().Init(reason)) << reason;
  xess.reset();
  Capture();
  const std::uint64_t restores = RestoreListStateCalls();
  UpscaleFrame frame;
  frame.commandList = list;
  // The list is valid here, so the refusal can only come from the configuration; after Configure
  // the roles change and the list is what gets refused.
  EXPECT_FALSE(Backend().Evaluate(frame)) << "not configured";
  ASSERT_TRUE(Backend().Configure(Config()));
  // Configure's own calls and log lines are dropped, so the empty checks below cover just the two
  // refused lists.
  xess.reset();
  Capture();
  frame.commandList = nullptr;
  EXPECT_FALSE(Backend().Evaluate(frame)) << "no list";
  hv::test::FakeCommandList other;
  // The flag claims Direct3D 12 although the object is not the native implementation, so the flag
  // alone must not be enough: there is no native list in it to hand to XeSS.
  other.d3d12 = true;
  frame.commandList = &other;
  EXPECT_FALSE(Backend().Evaluate(frame)) << "a list of another kind";
  EXPECT_THAT(xess.Calls(), IsEmpty());
  EXPECT_THAT(capture->Lines(), IsEmpty());
  // The count was taken before the first Evaluate, so it covers all three refusals: a list that
  // XeSS never touched is left alone.
  EXPECT_EQ(RestoreListStateCalls(), restores);
}

TEST_F(XessD3d12Test, TheExecutionCarriesTheNativeResourcesAndTheListIsRestoredWhateverTheResult) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  // Every slot gets an image of its own, so that the pointer comparisons below would reveal two
  // swapped inputs.
  ImageResource& colour = MakeImage(97, kUsageSampled);
  ImageResource& depth = MakeImage(126, kUsageDepthAttachment | kUsageSampled);
  ImageResource& motion = MakeImage(83, kUsageSampled);
  ImageResource& mask = MakeImage(9, kUsageSampled);
  ImageResource& output = MakeImage(97, kUsageStorage | kUsageSampled, 128, 64);
  UpscaleFrame frame;
  frame.commandList = list;
  frame.colour = Upscale(colour);
  frame.depth = Upscale(depth);
  frame.motionVectors = Upscale(motion);
  frame.reactiveMask = Upscale(mask);
  frame.output = Upscale(output);
  frame.exposure = Upscale(colour);  // XeSS is handed no exposure texture
  // Smaller than the 1280x720 given to Configure, which shows that the input size handed to XeSS
  // is taken from the frame.
  frame.renderWidth = 64;
  frame.renderHeight = 32;
  frame.jitterX = 0.25f;
  frame.jitterY = -0.5f;
  frame.reset = 1;
  // Success, two different failures, then success again: a failed execution must not leave the
  // backend unusable.
  for (const std::int64_t code : {0, 3, 4, 0}) {
    SCOPED_TRACE(code);
    xess.set("execute", code);
    // Clears the recorded calls, so the heap count below belongs to this round alone.
    fake.calls.clear();
    const std::uint64_t restores = RestoreListStateCalls();
    EXPECT_EQ(Backend().Evaluate(frame), code == 0);
    EXPECT_EQ(RestoreListStateCalls(), restores + 1) << "restored whatever the result";
    EXPECT_EQ(fake.Count("ID3D12GraphicsCommandList::SetDescriptorHeaps"), 1) << "the list's own heaps again";
  }
  // Code 4 also failed but adds no line, so the error is logged for the first failure only, not
  // once for each code. This reads the fixture's log, as the test starts no capture of its own.
  EXPECT_THAT(log.Lines("error"), ElementsAre("xess d3d12: xessD3D12Execute failed (3)")) << "logged once";
  EXPECT_EQ(xess.lastList(), list->Native());
  // These are the parameters of the last round, which ended in success.
  const XessD3d12ExecuteParams& p = *xess.lastExecute();
  EXPECT_EQ(p.colorTexture, NativeResourceOf(colour.image));
  EXPECT_EQ(p.depthTexture, NativeResourceOf(depth.image));
  EXPECT_EQ(p.velocityTexture, NativeResourceOf(motion.image));
  EXPECT_EQ(p.responsivePixelMaskTexture, NativeResourceOf(mask.image));
  EXPECT_EQ(p.outputTexture, NativeResourceOf(output.image));
  EXPECT_EQ(p.exposureScaleTexture, nullptr);
  EXPECT_EQ(p.exposureScale, 1.0f);
  EXPECT_EQ(p.jitterOffsetX, 0.25f);
  EXPECT_EQ(p.jitterOffsetY, -0.5f);
  EXPECT_EQ(p.resetHistory, 1u);
  EXPECT_EQ(p.inputWidth, 64u);
  EXPECT_EQ(p.inputHeight, 32u);
  EXPECT_EQ(p.descriptorHeap, nullptr);

  // An image slot without an image is handed as null.
  frame.reactiveMask = UpscaleImage{};
  ASSERT_TRUE(Backend().Evaluate(frame));
  // The slot was filled in the rounds above, so null here also shows that no earlier mask is
  // carried over.
  EXPECT_EQ(xess.lastExecute()->responsivePixelMaskTexture, nullptr);
}

}  // namespace
}  // namespace hv::gpu::d3d12::test
