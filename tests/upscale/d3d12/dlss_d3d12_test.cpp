// DLSS on DirectX 12 over the recording fake Direct3D 12 runtime and the
// fake NGX DirectX 12 table: the vendor and file checks, NGX's start with its
// fault, failure and success outcomes (once per object, a fault for the
// process), the Ray Reconstruction probe, feature creation and evaluation on
// the native list with the native resources and the list's restore, and the
// shutdown with and without Streamline on DirectX 12 (Streamline's fake
// runtime).
#include "upscale/d3d12/dlss_d3d12.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake_ngx_d3d12.h"
#include "fsr_d3d12_fixture.h"
#include "platform/env.h"
#include "support/common/log_capture.h"
#include "support/gpu/fake_device.h"
#include "upscale/streamline/fake_runtime.h"
#include "upscale/streamline/runtime_seams.h"
#include "upscale/streamline/streamline.h"

namespace hv::gpu::d3d12::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// Drives the backend from CreateDlssD3D12 through Init, Configure, Evaluate and Release, and
// judges it by what the fake NGX recorded (calls, values, resources), by the count of list
// restores and by the captured log. A device has to exist before the backend is made, and tests
// that loop over cases drop the backend before the device. The memory of a driver fault outlives
// both objects, so it is cleared around each test.
constexpr std::uint32_t kNvidia = 0x10DE;
constexpr const char* kDlss = "nvngx_dlss.dll";
constexpr const char* kDlssd = "nvngx_dlssd.dll";
// Expected both right after the fault and on later attempts. The code in it is the 0xC0000005 that
// the tests put into `ngx.fault`.
const std::string kFaultReason =
    "the NVIDIA driver faulted while DLSS started (0xc0000005); DLSS is off until the game starts again";

// Adds the fake NGX, the two DLSS files and a backend made on demand to the Direct3D 12 fixture,
// which supplies `device`, `list`, `fake`, `env` and `log`.
class DlssD3d12Test : public FsrD3d12Fixture {
 protected:
  void SetUp() override {
    FsrD3d12Fixture::SetUp();
    env.Unset("HV_DLSS_AUTO_EXPOSURE");
    env.Unset("HV_DLSS_TRACE");
    // The fault is remembered for the process; without this, a test that ran after a faulting one
    // would find DLSS off.
    ForgetDlssD3d12DriverFaultForTests();
    RemoveFiles();
    // Lets Init succeed by default; a test that wants a refusal replaces the answer.
    ngx.answers["SuperSampling.Available"] = 1;
    ngx.Install();
  }
  void TearDown() override {
    // The backend goes first, because its destructor still calls NGX and waits for the queue,
    // which need the fake and the base fixture in place.
    backend.reset();
    capture.reset();
    ForgetDlssD3d12DriverFaultForTests();
    RemoveFiles();
    FsrD3d12Fixture::TearDown();
  }
  // The files lie on disk beside the program and would outlast a test, turning a later "missing"
  // case into a pass.
  static void RemoveFiles() {
    for (const char* name : {kDlss, kDlssd}) hv::test::RemoveRuntime(name);
  }
  // Makes the backend at the first call after a reset. Whatever the backend reads while it is
  // made, such as HV_DLSS_AUTO_EXPOSURE, must therefore be set before that call.
  UpscaleBackend& Backend() {
    if (backend == nullptr) backend = CreateDlssD3D12(*device);
    return *backend;
  }
  // An NVIDIA device with nvngx_dlss.dll (and nvngx_dlssd.dll with
  // `denoiser`) next to the program.
  void Nvidia(bool denoiser = false) {
    // A fatal assertion leaves only the function it stands in, so the wrapper is what stops this
    // helper when the device could not be made.
    ASSERT_NO_FATAL_FAILURE(MakeDevice(kNvidia));
    hv::test::PlaceRuntime(kDlss, HV_FAKE_RUNTIME_FILE);
    if (denoiser) hv::test::PlaceRuntime(kDlssd, HV_FAKE_RUNTIME_FILE);
  }
  // A 1280x720 to 1920x1080 setup on the fixture's list. Quality and model keep their defaults
  // unless a test sets them.
  UpscaleConfig Config(bool rayReconstruction = false) const {
    UpscaleConfig c;
    c.renderWidth = 1280;
    c.renderHeight = 720;
    c.outputWidth = 1920;
    c.outputHeight = 1080;
    c.rayReconstruction = rayReconstruction;
    c.commandList = list;
    return c;
  }
  // Initialised (Ray Reconstruction available with `rayReconstruction`) and
  // configured for it.
  void Ready(bool rayReconstruction = false) {
    ASSERT_NO_FATAL_FAILURE(Nvidia(rayReconstruction));
    // Has to be set before Init, which is where the backend asks for Ray Reconstruction.
    if (rayReconstruction) ngx.answers["SuperSamplingDenoising.Available"] = 1;
    std::string reason;
    ASSERT_TRUE(Backend().Init(reason)) << reason;
    ASSERT_TRUE(Backend().Configure(Config(rayReconstruction)));
  }
  // Counts the queue's Signal calls as the trace of waiting for the GPU. Tests compare it before
  // and after a step and ask for growth, not for an exact number.
  int WaitIdles() const { return fake.Count("ID3D12CommandQueue::Signal"); }
  // Replaces any earlier capture with an empty one, so the lines checked are those logged since
  // this call.
  void Capture() { capture.emplace(); }

  hv::test::FakeNgxD3d12 ngx;
  std::unique_ptr<UpscaleBackend> backend;
  std::optional<hv::test::LogCapture> capture;
};

// ------------------------------------------------------------------ CheckSupported

TEST_F(DlssD3d12Test, CheckSupportedAsksTheVendorThenTheFile) {
  struct Case {
    const char* name;
    std::uint32_t vendor;
    bool file;
    std::string reason;  // empty: true
  };
  // The AMD row has the file in place, so its refusal can come only from the vendor.
  for (const Case& c : {Case{"AMD with the file", 0x1002, true, "needs an NVIDIA RTX GPU"},
                        Case{"NVIDIA without the file", kNvidia, false,
                             std::string("nvngx_dlss.dll is missing next to ") + kProgramFileName},
                        Case{"NVIDIA with the file", kNvidia, true, ""}}) {
    SCOPED_TRACE(c.name);
    backend.reset();
    device.reset();
    RemoveFiles();
    ASSERT_NO_FATAL_FAILURE(MakeDevice(c.vendor));
    if (c.file) hv::test::PlaceRuntime(kDlss, HV_FAKE_RUNTIME_FILE);
    // The text must be overwritten in each case: by the reason on refusal, by an empty string on
    // success.
    std::string reason = "unset";
    EXPECT_EQ(Backend().CheckSupported(reason), c.reason.empty());
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(Backend().Kind(), UpscalerKind::Dlss);
    // Init has not run yet, so the Ray Reconstruction probe has no result to report.
    EXPECT_FALSE(Backend().DenoiserSupported(reason));
    EXPECT_EQ(reason, "not checked");
  }
  // Checking support must not start NGX; it is asked before anyone has chosen DLSS.
  EXPECT_THAT(ngx.calls, IsEmpty());
}

// ------------------------------------------------------------------ Init

TEST_F(DlssD3d12Test, InitOutcomes) {
  struct Case {
    const char* name;
    std::uint32_t fault;
    NgxResult init;
    bool capabilityNull;
    NgxResult capability;
    std::map<std::string, std::uint32_t> answers;
    std::string reason;  // empty: true
    // The calls show how far Init got: a failed start ends before the capability query, and a
    // fault leaves no recorded call at all.
    std::vector<std::string> calls;
    std::vector<std::string> lines;  // level and text
  };
  const std::string faultLine =
      "error dlss d3d12: the NVIDIA driver faulted inside NVSDK_NGX_D3D12_Init_with_ProjectID (exception "
      "0xc0000005); DLSS stays off for this session, the other upscalers work";
  // "NGX initialised" is logged even where DLSS is then refused, since starting NGX and offering
  // DLSS are separate answers. The old driver row takes precedence over the plain refusal and
  // joins its two numbers, 555 and 85, into "555.85".
  for (const Case& c : std::vector<Case>{
           {"a driver fault", 0xC0000005u, kNgxResultSuccess, false, kNgxResultSuccess, {}, kFaultReason, {},
            {faultLine}},
           {"init fails", 0, kNgxResultFail, false, kNgxResultSuccess, {},
            "NGX did not initialise (driver without DLSS support?)", {"init"},
            {"warn dlss d3d12: NVSDK_NGX_D3D12_Init_with_ProjectID failed (0xbad00000)"}},
           {"no parameters", 0, kNgxResultSuccess, true, kNgxResultSuccess, {}, "NGX capability query failed",
            {"init", "capability"}, {}},
           {"a failed capability query", 0, kNgxResultSuccess, false, kNgxResultFail, {},
            "NGX capability query failed", {"init", "capability"}, {}},
           {"DLSS not offered", 0, kNgxResultSuccess, false, kNgxResultSuccess, {{"SuperSampling.Available", 0}},
            "DLSS is not supported on this GPU", {"init", "capability"}, {"info dlss d3d12: NGX initialised"}},
           {"an old driver", 0, kNgxResultSuccess, false, kNgxResultSuccess,
            {{"SuperSampling.Available", 0},
             {"SuperSampling.NeedsUpdatedDriver", 1},
             {"SuperSampling.MinDriverVersionMajor", 555},
             {"SuperSampling.MinDriverVersionMinor", 85}},
            "driver too old, DLSS needs 555.85 or newer", {"init", "capability"},
            {"info dlss d3d12: NGX initialised"}},
           {"success", 0, kNgxResultSuccess, false, kNgxResultSuccess, {{"SuperSampling.Available", 1}}, "",
            {"init", "capability"}, {"info dlss d3d12: NGX initialised"}},
       }) {
    SCOPED_TRACE(c.name);
    backend.reset();
    device.reset();
    RemoveFiles();
    // The first row faults; without this, each row after it would get the fault's reason instead
    // of its own.
    ForgetDlssD3d12DriverFaultForTests();
    // Cleared after the backend is gone, because destroying the previous row's backend records
    // calls too.
    ngx.calls.clear();
    ngx.fault = c.fault;
    ngx.initResult = c.init;
    ngx.capabilityNull = c.capabilityNull;
    ngx.capabilityResult = c.capability;
    ngx.answers = c.answers;
    ASSERT_NO_FATAL_FAILURE(Nvidia());
    // Started after the device is made, which keeps that step's log lines out of the comparison.
    Capture();
    std::string reason = "unset";
    EXPECT_EQ(Backend().Init(reason), c.reason.empty());
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(ngx.calls, c.calls);
    EXPECT_EQ(capture->LevelLines(), c.lines);
  }
}

TEST_F(DlssD3d12Test, NgxStartsWithTheNativeDeviceAndTheProgramFolder) {
  ASSERT_NO_FATAL_FAILURE(Nvidia());
  std::string reason;
  ASSERT_TRUE(Backend().Init(reason)) << reason;
  // NGX must get the Direct3D device itself, not the renderer's object around it.
  EXPECT_EQ(ngx.initDevice, device->NativeDevice());
  EXPECT_EQ(ngx.projectId, kNgxProjectId);
  EXPECT_EQ(ngx.engineVersion, "1.0");
  EXPECT_EQ(ngx.sdkVersion, 0x15u);
  EXPECT_EQ(ngx.dataPath, NgxDataFolder().string());
  EXPECT_THAT(ngx.searchPaths, ElementsAre(ProgramFolder().string()));
}

TEST_F(DlssD3d12Test, NgxStartsOnceHoweverOftenInitRuns) {
  ASSERT_NO_FATAL_FAILURE(Nvidia());
  std::string reason;
  // The second and third call must succeed from what the first one kept, without another start,
  // query or log line.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Backend().Init(reason)) << reason;
  EXPECT_EQ(ngx.Count("init"), 1);
  EXPECT_EQ(ngx.Count("capability"), 1);
  EXPECT_THAT(log.LinesStartingWith("dlss d3d12: "), ElementsAre("dlss d3d12: NGX initialised"));
}

TEST_F(DlssD3d12Test, NgxWithoutParametersIsAskedForThemAgainButNotStartedTwice) {
  ASSERT_NO_FATAL_FAILURE(Nvidia());
  ngx.capabilityNull = true;
  std::string reason;
  EXPECT_FALSE(Backend().Init(reason));
  // The first Init returned false although NGX had started. The backend must keep that fact, so
  // the second Init goes straight to the query: init, capability, capability.
  ngx.capabilityNull = false;
  EXPECT_TRUE(Backend().Init(reason)) << reason;
  EXPECT_THAT(ngx.calls, ElementsAre("init", "capability", "capability"));
}

TEST_F(DlssD3d12Test, ADriverFaultKeepsNgxFromStartingAgainForTheProcess) {
  ASSERT_NO_FATAL_FAILURE(Nvidia());
  ngx.fault = 0xC0000005u;
  std::string reason;
  EXPECT_FALSE(Backend().Init(reason));
  // From here NGX would start normally, so a further refusal can come only from the remembered
  // fault.
  ngx.fault = 0;
  EXPECT_FALSE(Backend().Init(reason));
  EXPECT_EQ(reason, kFaultReason);
  // A new object, as the host makes for a new device, stays off too.
  backend.reset();
  EXPECT_FALSE(Backend().Init(reason));
  EXPECT_EQ(reason, kFaultReason);
  backend.reset();
  EXPECT_THAT(ngx.calls, IsEmpty()) << "no NGX start and no shutdown of an NGX that never started";
}

TEST_F(DlssD3d12Test, TheRayReconstructionProbeReadsTheFileAndTheValueAndLogsNothing) {
  struct Case {
    const char* name;
    bool file;
    std::uint32_t available;
    bool supported;
    std::string reason;
  };
  for (const Case& c : {Case{"no file", false, 1, false, std::string("nvngx_dlssd.dll is missing next to ") + kProgramFileName},
                        Case{"the value 0", true, 0, false, "DLSS Ray Reconstruction is not supported on this GPU"},
                        Case{"available", true, 1, true, ""}}) {
    SCOPED_TRACE(c.name);
    backend.reset();
    device.reset();
    RemoveFiles();
    ASSERT_NO_FATAL_FAILURE(Nvidia(c.file));
    // The "no file" row sets this to 1, which shows that a missing file decides even when NGX
    // would offer the feature.
    ngx.answers["SuperSamplingDenoising.Available"] = c.available;
    Capture();
    std::string reason;
    // Init succeeds in each row: lacking Ray Reconstruction must not take super resolution away.
    ASSERT_TRUE(Backend().Init(reason)) << reason;
    EXPECT_EQ(Backend().DenoiserSupported(reason), c.supported);
    EXPECT_EQ(reason, c.reason);
    EXPECT_THAT(capture->LevelLines(), ElementsAre("info dlss d3d12: NGX initialised"));
  }
}

// ------------------------------------------------------------------ Configure

TEST_F(DlssD3d12Test, SuperResolutionIsCreatedOnTheNativeListWithTheVulkanValues) {
  ASSERT_NO_FATAL_FAILURE(Nvidia());
  std::string reason;
  ASSERT_TRUE(Backend().Init(reason)) << reason;
  // The counter keeps running across tests, so only the difference from this value means anything.
  const std::uint64_t restores = RestoreListStateCalls();
  UpscaleConfig config = Config();
  config.quality = UpscaleQuality::Performance;
  config.model = DlssModel::K;
  ASSERT_TRUE(Backend().Configure(config));
  // Creating a feature records on the list behind the renderer's back, so the renderer's own list
  // state has to be set again afterwards, once.
  EXPECT_EQ(RestoreListStateCalls(), restores + 1);
  EXPECT_EQ(ngx.calls.back(), "create 1");
  EXPECT_EQ(ngx.createList, list->Native());
  EXPECT_EQ(ngx.values["Width"], 1280);
  EXPECT_EQ(ngx.values["Height"], 720);
  EXPECT_EQ(ngx.values["OutWidth"], 1920);
  EXPECT_EQ(ngx.values["OutHeight"], 1080);
  // Performance maps to 0 and model K to hint 11; the log line below repeats both numbers.
  EXPECT_EQ(ngx.values["PerfQualityValue"], 0);
  // 75 is the 11 seen without auto exposure plus 64, the auto exposure bit.
  EXPECT_EQ(ngx.values["DLSS.Feature.Create.Flags"], 75) << "auto exposure while HV_DLSS_AUTO_EXPOSURE is unset";
  EXPECT_EQ(ngx.values["DLSS.Hint.Render.Preset.Quality"], 11);
  EXPECT_EQ(ngx.values["CreationNodeMask"], 1);
  EXPECT_THAT(log.Lines("info"),
              Contains("dlss d3d12: super resolution created for 1280x720 -> 1920x1080, quality value 0, model k "
                       "(render preset hint 11)"));
}

TEST_F(DlssD3d12Test, RayReconstructionIsCreatedWithItsOwnValues) {
  ASSERT_NO_FATAL_FAILURE(Ready(true));
  // Feature 13 where super resolution creates feature 1.
  EXPECT_EQ(ngx.calls.back(), "create 13");
  EXPECT_EQ(ngx.createList, list->Native());
  EXPECT_EQ(ngx.values["DLSS.Feature.Create.Flags"], 11) << "no auto exposure for Ray Reconstruction";
  EXPECT_EQ(ngx.values["DLSS.Denoise.Mode"], 1);
  EXPECT_EQ(ngx.values["DLSS.Roughness.Mode"], 1);
  EXPECT_EQ(ngx.values["DLSS.Use.HW.Depth"], 1);
  EXPECT_EQ(ngx.values["RayReconstruction.Hint.Render.Preset.Quality"], 0);
  // The config leaves the quality at its default, which arrives as 2.
  EXPECT_EQ(ngx.values["PerfQualityValue"], 2);
  // Asked with count, because reading the missing key with [] would add it and look like a set
  // value of 0.
  EXPECT_EQ(ngx.values.count("DLSS.Hint.Render.Preset.Quality"), 0u);
}

TEST_F(DlssD3d12Test, TheAutoExposureSwitchIsReadByTheBackend) {
  struct Case {
    const char* value;  // null: unset
    double flags;
  };
  for (const Case& c : {Case{nullptr, 75}, Case{"0", 11}, Case{"1", 75}}) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "unset");
    backend.reset();
    device.reset();
    RemoveFiles();
    // Done before Backend() is first called in this round, since the value is taken when the
    // object is made.
    if (c.value != nullptr) {
      env.Set("HV_DLSS_AUTO_EXPOSURE", c.value);
    } else {
      env.Unset("HV_DLSS_AUTO_EXPOSURE");
    }
    ASSERT_NO_FATAL_FAILURE(Nvidia());
    std::string reason;
    ASSERT_TRUE(Backend().Init(reason)) << reason;
    // Read when the backend is made, not at each creation.
    env.Set("HV_DLSS_AUTO_EXPOSURE", c.value != nullptr && c.value == std::string("0") ? "1" : "0");
    // The variable now holds the opposite setting. In the "0" row it has become "1", yet the flags
    // must stay 11; a backend that read it here would give 75.
    ASSERT_TRUE(Backend().Configure(Config()));
    EXPECT_EQ(ngx.values["DLSS.Feature.Create.Flags"], c.flags);
  }
}

TEST_F(DlssD3d12Test, ConfigureOutcomesAndTheListRestore) {
  struct Case {
    const char* name;
    bool init;            // Init ran
    bool withList;        // the config has the DirectX 12 list
    bool rayReconstruction;
    bool denoiserAvailable;
    NgxResult create;
    bool ok;
    // A Configure that is turned away before Init or without a list leaves the list alone. From
    // then on the list is restored on each path, even when Ray Reconstruction is unavailable and
    // nothing was created.
    bool restored;
    std::vector<std::string> creates;
    std::vector<std::string> lines;
  };
  for (const Case& c : std::vector<Case>{
           {"before Init", false, true, false, false, kNgxResultSuccess, false, false, {}, {}},
           {"without a list", true, false, false, false, kNgxResultSuccess, false, false, {}, {}},
           {"Ray Reconstruction unavailable", true, true, true, false, kNgxResultSuccess, false, true, {}, {}},
           {"Ray Reconstruction", true, true, true, true, kNgxResultSuccess, true, true, {"create 13"},
            {"info dlss d3d12: ray reconstruction created for 1280x720 -> 1920x1080"}},
           {"Ray Reconstruction refused", true, true, true, true, 0xBAD00001u, false, true, {"create 13"},
            {"error dlss d3d12: ray reconstruction creation failed (0xbad00001)"}},
           {"super resolution refused", true, true, false, false, 0xBAD00002u, false, true, {"create 1"},
            {"error dlss d3d12: feature creation failed (0xbad00002) for 1280x720 -> 1920x1080"}},
       }) {
    SCOPED_TRACE(c.name);
    backend.reset();
    device.reset();
    RemoveFiles();
    ngx.createResult = c.create;
    // Written in each row, because the fake keeps its answers from one row to the next.
    ngx.answers["SuperSamplingDenoising.Available"] = c.denoiserAvailable ? 1 : 0;
    // Both files are present in each row, so only NGX's answer decides whether Ray Reconstruction
    // is available.
    ASSERT_NO_FATAL_FAILURE(Nvidia(true));
    std::string reason;
    if (c.init) {
      ASSERT_TRUE(Backend().Init(reason)) << reason;
    }
    // Drops the calls of Init, leaving just what Configure does.
    ngx.calls.clear();
    Capture();
    UpscaleConfig config = Config(c.rayReconstruction);
    if (!c.withList) config.commandList = nullptr;
    const std::uint64_t restores = RestoreListStateCalls();
    EXPECT_EQ(Backend().Configure(config), c.ok);
    EXPECT_EQ(RestoreListStateCalls(), restores + (c.restored ? 1 : 0));
    EXPECT_EQ(ngx.calls, c.creates);
    EXPECT_EQ(capture->LevelLines(), c.lines);
    UpscaleFrame frame;
    frame.commandList = list;
    // The frame carries no images. Super resolution still evaluates with it once its feature
    // exists, while Ray Reconstruction refuses it for lack of guide buffers, hence the second
    // condition.
    EXPECT_EQ(Backend().Evaluate(frame), c.ok && !c.rayReconstruction) << "a feature exists exactly after success";
  }
}

TEST_F(DlssD3d12Test, AnotherConfigureAndReleaseFreeTheFeatureAfterTheGpu) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  ngx.calls.clear();
  int waits = WaitIdles();
  ASSERT_TRUE(Backend().Configure(Config()));
  // The old feature is released before the new one is created, and the growing wait count shows
  // that the GPU was waited for, as earlier lists may still use the feature.
  EXPECT_THAT(ngx.calls, ElementsAre("release", "create 1"));
  EXPECT_GT(WaitIdles(), waits);
  ngx.calls.clear();
  waits = WaitIdles();
  Backend().Release();
  EXPECT_THAT(ngx.calls, ElementsAre("release"));
  EXPECT_GT(WaitIdles(), waits);
  // Release may be called again with no feature left, and must then not call NGX.
  Backend().Release();
  EXPECT_THAT(ngx.calls, ElementsAre("release")) << "nothing left to release";
}

// ------------------------------------------------------------------ Evaluate

TEST_F(DlssD3d12Test, SuperResolutionEvaluatesTheNativeResourcesOnTheNativeList) {
  ASSERT_NO_FATAL_FAILURE(Ready());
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
  frame.output = Upscale(output);
  frame.reactiveMask = Upscale(mask);
  // Smaller than the configured 1280x720, so the subrect width of 64 checked below must come from
  // the frame and not from the config.
  frame.renderWidth = 64;
  frame.renderHeight = 32;
  frame.jitterX = 0.25f;
  frame.reset = 1;

  const std::uint64_t restores = RestoreListStateCalls();
  ASSERT_TRUE(Backend().Evaluate(frame));
  EXPECT_EQ(RestoreListStateCalls(), restores + 1);
  EXPECT_EQ(ngx.evaluateList, list->Native());
  // The parameters must hold the Direct3D resources behind the image handles, since NGX knows
  // nothing of the renderer's handles.
  EXPECT_EQ(ngx.resources["Color"], NativeResourceOf(colour.image));
  EXPECT_EQ(ngx.resources["Depth"], NativeResourceOf(depth.image));
  EXPECT_EQ(ngx.resources["MotionVectors"], NativeResourceOf(motion.image));
  EXPECT_EQ(ngx.resources["Output"], NativeResourceOf(output.image));
  EXPECT_EQ(ngx.resources["DLSS.Input.Bias.Current.Color.Mask"], NativeResourceOf(mask.image));
  EXPECT_EQ(ngx.resources["ExposureTexture"], nullptr);
  EXPECT_EQ(ngx.resources["GBuffer.Normals"], nullptr) << "inputs this renderer does not make are cleared";
  EXPECT_EQ(ngx.values["Jitter.Offset.X"], 0.25);
  EXPECT_EQ(ngx.values["Reset"], 1);
  EXPECT_EQ(ngx.values["MV.Scale.X"], 1) << "a zero scale is handed as 1";
  EXPECT_EQ(ngx.values["DLSS.Render.Subrect.Dimensions.Width"], 64);

  // Without a mask its slot is null; without a native list nothing is called.
  frame.reactiveMask = UpscaleImage{};
  // The parameters live on between evaluations. Unless the slot is written as null, NGX would go
  // on using the previous frame's mask.
  ASSERT_TRUE(Backend().Evaluate(frame));
  EXPECT_EQ(ngx.resources["DLSS.Input.Bias.Current.Color.Mask"], nullptr);
  ngx.calls.clear();
  hv::test::FakeCommandList other;
  // The flag claims DirectX 12, but the object is not a list of this backend's own kind. Evaluate
  // must tell the two apart instead of going by the flag.
  other.d3d12 = true;
  frame.commandList = &other;
  EXPECT_FALSE(Backend().Evaluate(frame));
  frame.commandList = nullptr;
  EXPECT_FALSE(Backend().Evaluate(frame));
  EXPECT_THAT(ngx.calls, IsEmpty());

  // A refused evaluation: false, the list restored, logged once.
  frame.commandList = list;
  ngx.evaluateResult = 0xBAD00003u;
  Capture();
  // Two refusals in a row: each restores the list, but the log gets one line, so a lasting failure
  // does not fill it frame after frame.
  for (int i = 0; i < 2; ++i) {
    const std::uint64_t before = RestoreListStateCalls();
    EXPECT_FALSE(Backend().Evaluate(frame));
    EXPECT_EQ(RestoreListStateCalls(), before + 1);
  }
  EXPECT_THAT(capture->LevelLines(), ElementsAre("error dlss d3d12: evaluate failed (0xbad00003)"));
}

TEST_F(DlssD3d12Test, RayReconstructionWithoutGuidesRestoresTheListAndLogsOnlyTheFirstMessage) {
  ASSERT_NO_FATAL_FAILURE(Ready(true));
  ImageResource& colour = MakeImage(97, kUsageSampled);
  ImageResource& albedo = MakeImage(97, kUsageSampled);
  UpscaleFrame frame;
  frame.commandList = list;
  // Both albedos are there and the normals are missing; one absent guide is enough to refuse the
  // frame.
  frame.colour = Upscale(colour);
  frame.diffuseAlbedo = Upscale(albedo);
  frame.specularAlbedo = Upscale(albedo);
  Capture();
  ngx.calls.clear();
  for (int i = 0; i < 2; ++i) {
    const std::uint64_t before = RestoreListStateCalls();
    EXPECT_FALSE(Backend().Evaluate(frame));
    EXPECT_EQ(RestoreListStateCalls(), before + 1);
  }
  // The refusal comes before NGX is reached, yet the list was restored both times.
  EXPECT_THAT(ngx.calls, IsEmpty());

  // With every guide but a refused evaluation: the object logged already.
  ImageResource& normals = MakeImage(97, kUsageSampled);
  frame.normalsRoughness = Upscale(normals);
  frame.worldToView[12] = 3.0f;
  frame.viewToClip[0] = 2.0f;
  ngx.evaluateResult = 0xBAD00004u;
  EXPECT_FALSE(Backend().Evaluate(frame));
  // The missing guides have used up this object's one error line, so the later refusal with
  // 0xbad00004 adds nothing.
  EXPECT_THAT(capture->LevelLines(),
              ElementsAre("error dlss d3d12: ray reconstruction has no guide buffers this frame"));
  EXPECT_EQ(ngx.resources["GBuffer.Normals"], NativeResourceOf(normals.image));
  EXPECT_EQ(ngx.resources["DLSS.Input.DiffuseAlbedo"], NativeResourceOf(albedo.image));
  // Inputs that the frame does not carry are handed as null.
  EXPECT_EQ(ngx.resources["DLSSD.SpecularHitDistance"], nullptr);
  EXPECT_EQ(ngx.resources["DLSS.Input.Bias.Current.Color.Mask"], nullptr);
  // Element 12 arriving at 12 shows that the matrix is passed in its own order; a transposed copy
  // would have it at element 3.
  EXPECT_EQ(ngx.matrices["WorldToViewMatrix"][12], 3.0f);
  EXPECT_EQ(ngx.matrices["ViewToClipMatrix"][0], 2.0f);
  // The feature survives refused frames: the same object evaluates again with no new Configure.
  ngx.evaluateResult = kNgxResultSuccess;
  EXPECT_TRUE(Backend().Evaluate(frame));
}

TEST_F(DlssD3d12Test, ARefusedRayReconstructionEvaluationIsLogged) {
  ASSERT_NO_FATAL_FAILURE(Ready(true));
  ImageResource& image = MakeImage(97, kUsageSampled);
  UpscaleFrame frame;
  frame.commandList = list;
  // One image serves as all three guides, as the test needs them present, not different.
  frame.diffuseAlbedo = frame.specularAlbedo = frame.normalsRoughness = Upscale(image);
  ngx.evaluateResult = 0xBAD00005u;
  Capture();
  // On a fresh object the evaluation error is the first message, so here it does get logged.
  EXPECT_FALSE(Backend().Evaluate(frame));
  EXPECT_THAT(capture->LevelLines(), ElementsAre("error dlss d3d12: ray reconstruction evaluate failed (0xbad00005)"));
}

// ------------------------------------------------------------------ destruction

TEST_F(DlssD3d12Test, DestructionShutsNgxDownAfterTheGpuWithTheHeldDevice) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  // Taken beforehand to compare with the device that the shutdown is given.
  ID3D12Device* native = device->NativeDevice();
  ngx.calls.clear();
  const int waits = WaitIdles();
  backend.reset();
  EXPECT_THAT(ngx.calls, ElementsAre("release", "destroy", "shutdown"));
  // Two separate waits are needed: the feature and NGX itself may each still be in use by work on
  // the GPU.
  EXPECT_GE(WaitIdles(), waits + 2) << "before the release and before the shutdown";
  EXPECT_EQ(ngx.shutdownDevice, native);
}

TEST_F(DlssD3d12Test, StreamlineOnDirectX12KeepsNgxUp) {
  ::hv::test::FakeRuntime sl;
  ::hv::test::CurrentFake() = &sl;
  // The fake has to be in place before Load, which would otherwise go to the real runtime.
  streamline::UseRuntime(sl.Seams());
  std::string reason;
  ASSERT_TRUE(streamline::Load("/logs", reason, true)) << reason;
  // The destructor's choice depends on this state, so the test stops here if Streamline did not
  // load for DirectX 12.
  ASSERT_TRUE(streamline::LoadedForD3d12());
  ASSERT_NO_FATAL_FAILURE(Ready());
  ngx.calls.clear();
  Capture();
  backend.reset();
  // The backend still gives up what it made itself; just the shutdown is left out, because
  // Streamline goes on using NGX in the same process.
  EXPECT_THAT(ngx.calls, ElementsAre("release", "destroy"));
  EXPECT_THAT(capture->LevelLines(),
              ElementsAre("info dlss d3d12: NGX stays up for Streamline's DLSS Frame Generation (slShutdown ends it)"));
  // Shut down while the fake's functions are still installed, then put the default ones back, so
  // that no later test calls into the local `sl`.
  streamline::Shutdown();
  streamline::UseRuntime(streamline::RuntimeSeams{});
  ::hv::test::CurrentFake() = nullptr;
}

}  // namespace
}  // namespace hv::gpu::d3d12::test
