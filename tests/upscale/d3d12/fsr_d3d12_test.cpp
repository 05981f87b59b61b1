// The DirectX 12 FSR backend on the recording fake runtime and the fake
// FidelityFX loader: the file checks and provider choice of CheckSupported
// and Init, Configure's order with the ray-regeneration context and its
// create chain, the dispatch with the native list, its resources and the
// list's restore, and the denoising slots.
#include "upscale/d3d12/fsr_d3d12.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fsr_d3d12_fixture.h"
#include "platform/env.h"
#include "support/common/log_capture.h"
#include "support/d3d12/fake_objects.h"
#include "support/gpu/fake_device.h"
#include "upscale/backend/fsr_provider.h"

namespace hv::gpu::d3d12::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

const std::string kMissingLoader = std::string(kLoader) + " is missing next to " + kProgramFileName;
const std::string kMissingUpscaler = std::string(kUpscaler) + " is missing next to " + kProgramFileName;

class FsrD3d12Test : public FsrD3d12Fixture {
 protected:
  // The backend is made on first use, and `major` counts only then: while one exists, a call with
  // another number still returns it. A test that switches between FSR 3 and FSR 4 must reset
  // `backend` first.
  UpscaleBackend& Backend(int major) {
    if (backend == nullptr) backend = CreateFsrD3D12(*device, major);
    return *backend;
  }
  void TearDown() override {
    // The backend was made on the fixture's device, so it goes before the base class tears the
    // rest down.
    backend.reset();
    FsrD3d12Fixture::TearDown();
  }
  // These sizes come back as text in the create call and the log line, so changing them here
  // changes the strings that other tests compare.
  static UpscaleConfig Config(bool denoise = false) {
    UpscaleConfig c;
    c.renderWidth = 1280;
    c.renderHeight = 720;
    c.outputWidth = 1920;
    c.outputHeight = 1080;
    c.rayReconstruction = denoise;
    return c;
  }
  // FSR 3 initialised with 3.1.5 and configured.
  void Ready() {
    // An ASSERT leaves only the function it stands in. Callers therefore wrap Ready in
    // ASSERT_NO_FATAL_FAILURE, as Ready does with its own helpers, so that a failed setup also
    // stops the test.
    ASSERT_NO_FATAL_FAILURE(MakeDevice(kAmd));
    ASSERT_NO_FATAL_FAILURE(Place({"3.1.5"}));
    // The created context will report 3.1.5, the same version the provider list offers.
    // FourIsProvenAfterCreation makes the two differ.
    ffx.setCreate(0, "3.1.5", 0);
    std::string reason;
    ASSERT_TRUE(Backend(3).Init(reason)) << reason;
    ASSERT_TRUE(Backend(3).Configure(Config()));
  }
  // The queue signals a wait for the GPU makes.
  int WaitIdles() const { return fake.Count("ID3D12CommandQueue::Signal"); }

  std::unique_ptr<UpscaleBackend> backend;
};

// ------------------------------------------------------------------ CheckSupported and Init

TEST_F(FsrD3d12Test, CheckSupportedAndInitOutcomes) {
  // An expected reason doubles as the expected answer: an empty string means true, and other text
  // means false with exactly that text. `check` and `reason` differ where only Init can find the
  // problem, such as a loader file that exists but does not load.
  struct Case {
    const char* name;
    int major;
    std::uint32_t vendor;
    std::vector<const char*> names;
    std::uint64_t count;     // nonzero: the count the query answers instead
    std::uint32_t queryCode;  // the first query's code
    const char* loader;      // null: no loader file
    bool upscaler;           // the upscaler file is there
    std::string check;       // CheckSupported's reason before Init (empty: true)
    std::string reason;      // Init's (empty: available)
    std::vector<std::string> info;
  };
  // The AMD rows append the listed versions, "none" or "query failed" to this prefix. The row for
  // vendor 0x10de spells out its own line.
  const std::string offered = "fsr d3d12: amd_fidelityfx_upscaler_dx12.dll upscalers for this GPU (vendor 0x1002): ";
  // A missing file is reported by both calls and leaves no info line. A wrong vendor is also known
  // before Init, yet Init still asks for the list and logs it. Load, export and provider problems
  // show only in Init. FSR 3 is available when a 3.x stands beside 4.0.2 in the list, and refused
  // when 4.0.2 stands alone.
  for (const Case& c : std::vector<Case>{
           {"FSR 4 on another vendor", 4, 0x10de, {"4.0.2"}, 0, 0, HV_FAKE_FFX, true,
            std::string(kFsr4NeedsAmd), std::string(kFsr4NeedsAmd),
            {"fsr d3d12: amd_fidelityfx_upscaler_dx12.dll upscalers for this GPU (vendor 0x10de): 4.0.2",
             "fsr d3d12: FSR 4 not offered: FSR 4 needs an AMD Radeon GPU"}},
           {"no loader", 3, kAmd, {}, 0, 0, nullptr, true, kMissingLoader, kMissingLoader, {}},
           {"no upscaler file", 4, kAmd, {"4.0.2"}, 0, 0, HV_FAKE_FFX, false, kMissingUpscaler, kMissingUpscaler, {}},
           {"an unloadable loader", 3, kAmd, {}, 0, 0, "text", true, "",
            std::string(kLoader) + " cannot be loaded (error 0)", {}},
           {"missing exports", 3, kAmd, {}, 0, 0, HV_FAKE_FFX_NO_DISPATCH, true, "",
            std::string(kLoader) + " has no FidelityFX API exports", {}},
           {"FSR 3 picks the newest 3.x", 3, kAmd, {"3.1.4", "3.1.5", "4.0.2"}, 0, 0, HV_FAKE_FFX, true, "", "",
            {offered + "3.1.4, 3.1.5, 4.0.2"}},
           {"FSR 3 with only 4.x", 3, kAmd, {"4.0.2"}, 0, 0, HV_FAKE_FFX, true, "",
            "the AMD FSR API lists no FSR 3 upscaler for this GPU", {offered + "4.0.2"}},
           {"an empty list", 3, kAmd, {}, 0, 0, HV_FAKE_FFX, true, "", "the AMD FSR API lists no upscaler for this GPU",
            {offered + "none"}},
           {"a failed list", 3, kAmd, {"3.1.5"}, 0, 7, HV_FAKE_FFX, true, "",
            "the AMD FSR API lists no upscaler for this GPU", {offered + "query failed"}},
           {"FSR 4 without a 4.x", 4, kAmd, {"3.1.5"}, 0, 0, HV_FAKE_FFX, true, "", std::string(kFsr4NoDriverOffer),
            {offered + "3.1.5", "fsr d3d12: FSR 4 not offered: " + std::string(kFsr4NoDriverOffer)}},
           {"FSR 4 on AMD", 4, kAmd, {"3.1.5", "4.0.2"}, 0, 0, HV_FAKE_FFX, true, "", "",
            {offered + "3.1.5, 4.0.2", "fsr d3d12: FSR 4 offered with upscaler provider 4.0.2"}},
       }) {
    SCOPED_TRACE(c.name);
    // Each row starts from nothing. The backend goes before the device it was made on, and the new
    // device is made only after the fake's state is replaced.
    backend.reset();
    ffx = FakeFfx{};
    device.reset();
    Clear();
    ASSERT_NO_FATAL_FAILURE(MakeDevice(c.vendor));
    // The null test has to come first, because comparing a null pointer with a std::string is
    // undefined. Going through std::string compares the characters, not the addresses of two
    // literals.
    if (c.loader != nullptr && c.loader == std::string("text")) {
      // The file exists, so the presence check passes and the row fails only when Init tries to
      // load it.
      hv::test::WriteFileText(hv::test::FakeProgramFolder() / kLoader, "not a library");
      if (c.upscaler) hv::test::PlaceRuntime(kUpscaler, HV_FAKE_RUNTIME_FILE);
    } else if (c.loader != nullptr) {
      ASSERT_NO_FATAL_FAILURE(Place(c.names, c.upscaler, true, c.loader));
      if (c.count != 0) ffx.reset(c.count, 0, 0);
      if (c.queryCode != 0) {
        ffx.reset(0, c.queryCode, 0);
        // The names are given after the reset, so the failing row still has 3.1.5 on offer and its
        // refusal comes from the query's code 7.
        ffx.Names(c.names);
      }
    } else if (c.upscaler) {
      hv::test::PlaceRuntime(kUpscaler, HV_FAKE_RUNTIME_FILE);
    }
    // No outcome expects this text. Success has to write an empty reason, so a call that leaves
    // the string alone fails the comparison.
    std::string reason = "unset";
    EXPECT_EQ(Backend(c.major).CheckSupported(reason), c.check.empty());
    EXPECT_EQ(reason, c.check);
    EXPECT_THAT(ffx.Calls(), IsEmpty()) << "nothing is asked before Init";
    hv::test::LogCapture initLog;
    reason = "unset";
    EXPECT_EQ(Backend(c.major).Init(reason), c.reason.empty());
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(initLog.Lines("info"), c.info);
    // Both answer the outcome from now on without a call.
    const std::size_t calls = ffx.Calls().size();
    // CheckSupported now gives Init's result instead of the file check's. For "FSR 3 with only
    // 4.x" it answered true above and answers false with Init's reason here.
    reason = "unset";
    EXPECT_EQ(Backend(c.major).CheckSupported(reason), c.reason.empty());
    EXPECT_EQ(reason, c.reason);
    reason = "unset";
    EXPECT_EQ(Backend(c.major).Init(reason), c.reason.empty());
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(ffx.Calls().size(), calls);
    // The kind follows the requested major version even in the rows where Init failed.
    EXPECT_EQ(Backend(c.major).Kind(), c.major == 4 ? UpscalerKind::Fsr4 : UpscalerKind::Fsr3);
  }
}

TEST_F(FsrD3d12Test, TheQueryAsksForTheUpscalersOfTheNativeDevice) {
  ASSERT_NO_FATAL_FAILURE(MakeDevice(kAmd));
  ASSERT_NO_FATAL_FAILURE(Place({"3.1.5"}));
  std::string reason;
  ASSERT_TRUE(Backend(3).Init(reason)) << reason;
  EXPECT_EQ(ffx.lastQueryDevice(), device->NativeDevice());
  // The list is fetched in two steps: a call with null arrays learns the count, then a second call
  // passes arrays of that capacity, here 1 for the single name placed.
  EXPECT_THAT(ffx.Calls(), ElementsAre("ffxQuery context=0 chain=4 end=null count=set ids=null names=null capacity=0",
                                       "ffxQuery context=0 chain=4 end=null count=set ids=set names=set capacity=1"));
}

// ------------------------------------------------------------------ Configure

TEST_F(FsrD3d12Test, ConfigureChainsTheVersionAndTheDeviceAndReplacesTheContext) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  std::vector<std::string> calls = ffx.Calls();
  // Two calls are Init's pair of queries. Configure adds the creation at index 2 and a query on
  // the new context at index 3.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[2],
            "ffxCreateContext context=0 chain=65536,65547,2,5 end=null flags=25 render=1280x720 upscale=1920x1080 "
            "message=set version=0x1001001 d3d12=set override=100");
  EXPECT_EQ(ffx.lastD3d12Device(), device->NativeDevice());
  EXPECT_EQ(calls[3], "ffxQuery context=1 chain=6 end=null");
  EXPECT_THAT(log.Lines("info"), ::testing::Contains("fsr d3d12: upscaler 3.1.5 created for 1280x720 -> 1920x1080"));

  // Again: the old context goes first, after the GPU.
  const int waits = WaitIdles();
  ASSERT_TRUE(Backend(3).Configure(Config()));
  calls = ffx.Calls();
  // The second Configure adds three calls to the first four: destroy, create and the query on the
  // new context.
  ASSERT_EQ(calls.size(), 7u);
  EXPECT_EQ(calls[4], "ffxDestroyContext context=1 chain= end=null");
  EXPECT_THAT(calls[5], StartsWith("ffxCreateContext context=0 chain=65536,65547,2,5 "));
  EXPECT_GT(WaitIdles(), waits);

  Backend(3).Release();
  EXPECT_EQ(ffx.Calls().back(), "ffxDestroyContext context=1 chain= end=null");
  UpscaleFrame frame;
  // The frame has a valid list, so the refusal below can only come from the released context.
  frame.commandList = list;
  EXPECT_FALSE(Backend(3).Evaluate(frame)) << "no context after Release";
}

TEST_F(FsrD3d12Test, FourIsProvenAfterCreation) {
  ASSERT_NO_FATAL_FAILURE(MakeDevice(kAmd));
  ASSERT_NO_FATAL_FAILURE(Place({"4.0.2"}));
  // The list offers 4.0.2 but the created context reports 3.1.5. Init sees only the list and
  // succeeds, so the mismatch can be found only after creation, in Configure.
  ffx.setCreate(0, "3.1.5", 0);
  std::string reason;
  ASSERT_TRUE(Backend(4).Init(reason)) << reason;
  EXPECT_FALSE(Backend(4).Configure(Config()));
  EXPECT_THAT(log.Lines("warn"),
              ElementsAre("fsr d3d12: the FSR 4.0.2 context runs upscaler 3.1.5, not FSR 4",
                          "fsr d3d12: FSR 4 not offered: " + std::string(kFsr4NoDriverOffer)));
  EXPECT_EQ(ffx.Calls().back(), "ffxDestroyContext context=1 chain= end=null");
  // Init answered true before Configure. The withdrawal replaces that stored answer, and
  // CheckSupported, Init and Withdrawn share the reason from then on.
  EXPECT_FALSE(Backend(4).Init(reason));
  EXPECT_EQ(reason, std::string(kFsr4NoDriverOffer));
  reason.clear();
  EXPECT_TRUE(Backend(4).Withdrawn(reason));
  EXPECT_EQ(reason, std::string(kFsr4NoDriverOffer));
}

TEST_F(FsrD3d12Test, AFailingCreateIsLoggedAndFourWithdrawn) {
  ASSERT_NO_FATAL_FAILURE(MakeDevice(kAmd));
  ASSERT_NO_FATAL_FAILURE(Place({"4.0.2"}));
  // The code is logged as an unsigned number, so 0xFFFFFFFF appears as 4294967295 and not as -1.
  ffx.setCreate(0xFFFFFFFFu, nullptr, 0);
  std::string reason;
  ASSERT_TRUE(Backend(4).Init(reason)) << reason;
  // Nothing is withdrawn after a good Init, which shows that the failing create is what changes
  // the answer below.
  EXPECT_FALSE(Backend(4).Withdrawn(reason));
  EXPECT_FALSE(Backend(4).Configure(Config()));
  EXPECT_THAT(log.Lines("error"), ElementsAre("fsr d3d12: ffxCreateContext failed (4294967295) for FSR 4.0.2"));
  std::string check;
  EXPECT_FALSE(Backend(4).CheckSupported(check));
  EXPECT_EQ(check, std::string(kFsr4NoDriverOffer));
  check.clear();
  EXPECT_TRUE(Backend(4).Withdrawn(check));
  EXPECT_EQ(check, std::string(kFsr4NoDriverOffer));
}

TEST_F(FsrD3d12Test, TheDenoiserContextComesFirstAndItsFailureFailsConfigure) {
  struct Case {
    const char* name;
    bool denoise;
    const char* inputCheck;
    std::uint32_t rrCode;
    bool rrMade;   // a denoiser create is called
    bool ok;       // Configure's answer
  };
  // The input check's "2" brings in the denoiser context although the configuration does not ask
  // for it, while "1" does not. In the refused row the denoiser's code 9 ends Configure before an
  // upscaler context is created.
  for (const Case& c : {Case{"asked for", true, nullptr, 0, true, true},
                        Case{"not asked for", false, nullptr, 0, false, true},
                        Case{"the input check's 2", false, "2", 0, true, true},
                        Case{"the input check's 1", false, "1", 0, false, true},
                        Case{"refused", true, nullptr, 9, true, false}}) {
    SCOPED_TRACE(c.name);
    backend.reset();
    ffx = FakeFfx{};
    device.reset();
    Clear();
    if (c.inputCheck != nullptr) {
      env.Set("HV_FSR_RR_INPUT_CHECK", c.inputCheck);
    } else {
      // Unsetting matters as much as setting: otherwise a row without a value would inherit the
      // previous row's or the one in the environment of the test run.
      env.Unset("HV_FSR_RR_INPUT_CHECK");
    }
    ResetAmdInferenceSwitch();
    ASSERT_NO_FATAL_FAILURE(MakeDevice(kAmd));
    ASSERT_NO_FATAL_FAILURE(Place({"4.0.2"}));
    ffx.setCreate(0, "4.0.2", 0);
    ffx.setDenoiserCreate(c.rrCode, false);
    std::string reason;
    ASSERT_TRUE(Backend(4).Init(reason)) << reason;
    EXPECT_EQ(Backend(4).Configure(Config(c.denoise)), c.ok);
    std::vector<std::string> creates;
    for (const std::string& call : ffx.Calls()) {
      // rfind with position 0 matches only at the start of the call. Cutting at " end=" keeps the
      // descriptor chain and drops the sizes and versions, which this test does not compare.
      if (call.rfind("ffxCreateContext", 0) == 0) creates.push_back(call.substr(0, call.find(" end=")));
    }
    std::vector<std::string> expected;
    if (c.rrMade) expected.push_back("ffxCreateContext context=0 chain=327681,2,5");
    if (c.ok) expected.push_back("ffxCreateContext context=0 chain=65536,65547,2,5");
    EXPECT_EQ(creates, expected);

    // A second Configure destroys the denoiser's context before the
    // upscaler's.
    if (c.ok && c.rrMade) {
      const std::size_t before = ffx.Calls().size();
      ASSERT_TRUE(Backend(4).Configure(Config(c.denoise)));
      const std::vector<std::string> calls = ffx.Calls();
      // The two destroy calls are read by index below, and at least one further call has to follow
      // them.
      ASSERT_GT(calls.size(), before + 2);
      // Both destroy calls print context=1, so only the "of=denoiser" ending tells them apart.
      EXPECT_EQ(calls[before], "ffxDestroyContext context=1 chain= end=null of=denoiser");
      EXPECT_EQ(calls[before + 1], "ffxDestroyContext context=1 chain= end=null");
    }
  }
}

// ------------------------------------------------------------------ Evaluate

TEST_F(FsrD3d12Test, EvaluateWithoutANativeListCallsNothing) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  const std::size_t calls = ffx.Calls().size();
  UpscaleFrame frame;
  EXPECT_FALSE(Backend(3).Evaluate(frame)) << "no list";
  hv::test::FakeCommandList other;
  // The flag alone must not be enough: this list says it is a D3D12 list but is not one the
  // backend can record on.
  other.d3d12 = true;
  frame.commandList = &other;
  EXPECT_FALSE(Backend(3).Evaluate(frame)) << "a list of another kind";
  EXPECT_EQ(ffx.Calls().size(), calls);
}

TEST_F(FsrD3d12Test, TheDispatchCarriesTheNativeListAndResourcesAndRestoresTheList) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  ImageResource& colour = MakeImage(97, kUsageSampled | kUsageStorage);
  ImageResource& depth = MakeImage(126, kUsageDepthAttachment | kUsageSampled);
  ImageResource& output = MakeImage(97, kUsageStorage | kUsageSampled, 128, 64);
  // 0x8 is unordered access and 0xC0 is both shader resource states together. Mixing them tests
  // which one the single FidelityFX state reports.
  ImageOf(colour.image)->state = static_cast<D3D12_RESOURCE_STATES>(0x8 | 0xC0);
  ImageOf(depth.image)->state = D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE;
  ImageOf(output.image)->state = D3D12_RESOURCE_STATE_UNORDERED_ACCESS;
  UpscaleFrame frame;
  frame.commandList = list;
  frame.colour = Upscale(colour);
  frame.depth = Upscale(depth);
  frame.output = Upscale(output);
  frame.renderWidth = 64;
  frame.renderHeight = 32;
  frame.outputWidth = 128;
  frame.outputHeight = 64;
  // The variable is set after Init and Configure, and the debug flag still reaches the dispatch,
  // so Evaluate picks up the current value.
  env.Set("HV_UPSCALE_DEBUG", "1");
  // Code 5 is logged and code 6 is not, because only the first failure of a dispatch is reported.
  // Both still make Evaluate answer false.
  for (const std::uint32_t code : {0u, 5u, 6u}) {
    SCOPED_TRACE(code);
    ffx.setDispatchCode(code);
    // Clearing the record makes the descriptor heap count below belong to one Evaluate, not to the
    // sum of all three.
    fake.calls.clear();
    const std::uint64_t restores = RestoreListStateCalls();
    EXPECT_EQ(Backend(3).Evaluate(frame), code == 0);
    EXPECT_EQ(RestoreListStateCalls(), restores + 1) << "restored whatever the code";
    EXPECT_EQ(fake.Count("ID3D12GraphicsCommandList::SetDescriptorHeaps"), 1);
  }
  EXPECT_THAT(log.Lines("error"), ElementsAre("fsr d3d12: ffxDispatch failed (5)")) << "logged once";
  // This is the dispatch of the last round, the one answered with code 6. The descriptor is filled
  // in before the code is known, so it is as complete as a successful one.
  const FfxDispatchUpscaleDesc& d = *ffx.lastDispatch();
  EXPECT_EQ(d.commandList, list->Native());
  EXPECT_EQ(d.flags, kFfxUpscaleDrawDebugView);
  EXPECT_EQ(d.color.resource, NativeResourceOf(colour.image));
  EXPECT_EQ(d.color.state, 2u) << "unordered access wins over readable";
  EXPECT_EQ(d.color.description.format, 4u);
  EXPECT_EQ(d.color.description.usage, 2u);
  EXPECT_EQ(d.depth.state, 4u);
  // Only the depth bit is tested, so other usage bits may be set beside it.
  EXPECT_EQ(d.depth.description.usage & 4u, 4u) << "the depth image adds the depth usage";
  EXPECT_EQ(d.output.description.width, 128u);
  EXPECT_EQ(d.output.description.usage, 2u);
  EXPECT_EQ(d.output.state, 2u);
  EXPECT_EQ(d.motionVectors.resource, nullptr) << "an absent image is all zero";
  EXPECT_EQ(d.motionVectors.description.usage, 0u);
}

// ------------------------------------------------------------------ denoising slots

TEST_F(FsrD3d12Test, OnlyFourProbesTheDenoiser) {
  ASSERT_NO_FATAL_FAILURE(MakeDevice(0x10de));
  ASSERT_NO_FATAL_FAILURE(Place({"4.0.2"}));
  // The text shows who writes the reason: FSR 3 answers false and leaves it alone, while FSR 4
  // replaces it with the denoiser's own refusal.
  std::string reason = "the caller's";
  EXPECT_FALSE(Backend(3).DenoiserSupported(reason));
  EXPECT_EQ(reason, "the caller's");
  // Without this reset, Backend(4) would return the FSR 3 backend made above.
  backend.reset();
  EXPECT_FALSE(Backend(4).DenoiserSupported(reason));
  EXPECT_EQ(reason, "FSR Ray Regeneration needs an AMD Radeon GPU with DirectX 12");
  // The vendor is checked before the loader is asked for anything, although all the files are in
  // place.
  EXPECT_THAT(ffx.Calls(), IsEmpty());
}

}  // namespace
}  // namespace hv::gpu::d3d12::test
