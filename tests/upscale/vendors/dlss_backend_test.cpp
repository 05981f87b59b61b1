// The DLSS backend over the fake NGX table: its checks (a GPU of another
// vendor refused before any file or NGX call, on lavapipe too), Init's
// failures in their order, the Ray Reconstruction probe, the creation values
// of both features, the evaluation values, and the waits before a feature
// or NGX goes.
#include "upscale/vendors/dlss_backend.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fake_ngx.h"
#include "program_folder.h"
#include "support/common/log_capture.h"
#include "support/vulkan/vulkan_context.h"
#include "upscale/host/upscale_host.h"
#include "upscale/vendors/ngx.h"

namespace hv {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// The order counts: TheRuntimeFileThenTheFourExtensionsInOrder enables these one at a time and
// expects each refusal to name the first one still absent. A reordered list fails there unless the
// backend asks in the same new order.
constexpr const char* kFourExtensions[] = {"VK_NVX_binary_import", "VK_NVX_image_view_handle",
                                           "VK_KHR_buffer_device_address", "VK_KHR_push_descriptor"};

// Handles are plain numbers with no Vulkan object behind them. The view is the handle plus 1000,
// so image 1 has view 1001 and a mix-up of image and view shows in the checks. The default format
// 97 is the value the evaluation test reads back as VK_FORMAT_R16G16B16A16_SFLOAT.
UpscaleImage Image(std::uint64_t handle, std::uint32_t w, std::uint32_t h, std::uint32_t format = 97) {
  UpscaleImage i;
  i.image = handle;
  i.view = handle + 1000;
  i.format = format;
  i.width = w;
  i.height = h;
  return i;
}

// The sizes match those of Frame(), and the expected log lines quote them as "1280x720 ->
// 1920x1080", so a change here has to be carried into both.
UpscaleConfig Config(UpscaleQuality quality = UpscaleQuality::Quality, DlssModel model = DlssModel::Auto,
                     bool rayReconstruction = false) {
  UpscaleConfig c;
  c.renderWidth = 1280;
  c.renderHeight = 720;
  c.outputWidth = 1920;
  c.outputHeight = 1080;
  c.quality = quality;
  c.model = model;
  c.rayReconstruction = rayReconstruction;
  c.commandBuffer = 0xC0FFEE;
  return c;
}

// A complete super resolution frame. Each image has its own handle, 1 to 5, so a test can tell
// from the number which image arrived under which NGX name. The reactive mask is left at its
// default, which stands for a frame without one.
UpscaleFrame Frame() {
  UpscaleFrame f;
  f.commandBuffer = 0xC0FFEE;
  f.renderWidth = 1280;
  f.renderHeight = 720;
  f.outputWidth = 1920;
  f.outputHeight = 1080;
  f.colour = Image(1, 1280, 720);
  f.depth = Image(2, 1280, 720, 126);
  f.motionVectors = Image(3, 1280, 720, 83);
  f.exposure = Image(4, 1, 1, 100);
  f.output = Image(5, 1920, 1080);
  // The two scales differ in size and sign, so swapped axes or a lost sign would be noticed. These
  // floats, like the exposure, jitter and frame time below, are exact in binary, which lets the
  // tests compare them with doubles by plain equality.
  f.motionScaleX = 1280.0f;
  f.motionScaleY = -720.0f;
  f.preExposure = 0.5f;
  f.jitterX = 0.25f;
  f.jitterY = -0.125f;
  f.frameTimeMs = 16.5f;
  return f;
}

// Adds the three guide images, handles 6 to 8, and both matrices to the plain frame. The specular
// hit distance stays absent, so a test that wants it sets it itself.
UpscaleFrame RayReconstructionFrame() {
  UpscaleFrame f = Frame();
  f.diffuseAlbedo = Image(6, 1280, 720);
  f.specularAlbedo = Image(7, 1280, 720);
  f.normalsRoughness = Image(8, 1280, 720);
  // No two elements share a value across the matrices: one holds 0 to 15, the other 100 to 115.
  // Swapped, shifted or shortened matrices therefore show up, as in element 15 of viewToClip,
  // which must read 115.
  for (int i = 0; i < 16; ++i) {
    f.worldToView[i] = static_cast<float>(i);
    f.viewToClip[i] = static_cast<float>(100 + i);
  }
  return f;
}

// An NVIDIA context without a device (the calls go to the fake), the fake
// table, the runtime files and a record of which extensions are enabled.
class DlssBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A driver fault is remembered outside the backend object, so it would outlast the test that
    // caused it and keep DLSS off in every later test of the same process. It is cleared here and
    // again in TearDown.
    ForgetDlssDriverFaultForTests();
    ::unsetenv("HV_DLSS_AUTO_EXPOSURE");
    ::unsetenv("HV_DLSS_TRACE");
    ::unsetenv("HV_UPSCALE_CHECK");
    // Set by hand because the context is never created. Without this vendor the backend would
    // refuse before reaching anything the other tests look at.
    context_.properties.vendorID = 0x10DE;
    ngx_.Install();
    // The favourable answers are the starting point. A test that wants a refusal changes them
    // before Init, which is when they are read.
    ngx_.answers["SuperSampling.Available"] = 1;
    ngx_.answers["SuperSamplingDenoising.Available"] = 1;
    // Only the device list is filled. The instance list stays empty, which passes Init as long as
    // the fake names no instance extension.
    for (const char* name : kFourExtensions) enabledDevice_.push_back(name);
    test::PlaceRuntime("nvngx_dlss.dll", HV_FAKE_RUNTIME_FILE);
    test::PlaceRuntime("nvngx_dlssd.dll", HV_FAKE_RUNTIME_FILE);
  }
  void TearDown() override {
    // The backend goes first, while the fake table and the wait callback still work, because its
    // destruction can call both.
    backend_.reset();
    ForgetDlssDriverFaultForTests();
    test::RemoveRuntime("nvngx_dlss.dll");
    test::RemoveRuntime("nvngx_dlssd.dll");
    ::unsetenv("HV_DLSS_AUTO_EXPOSURE");
    ::unsetenv("HV_DLSS_TRACE");
  }

  // Made on first use, so a test can change the context, files or environment beforehand, and made
  // anew after backend_.reset(). The callbacks hold this and read the extension lists when asked,
  // so a test may also change those lists while a backend exists.
  UpscaleBackend& Backend() {
    if (!backend_) {
      backend_ = CreateDlssBackend(
          context_,
          [this](std::string_view name, bool device) {
            // Counted so that a test can show a check was refused before any extension was asked
            // about.
            ++extensionQuestions_;
            const std::vector<std::string>& list = device ? enabledDevice_ : enabledInstance_;
            return std::find(list.begin(), list.end(), name) != list.end();
          },
          [this] { ngx_.calls.push_back("wait"); });
    }
    return *backend_;
  }
  // Init that must succeed, then a clean record.
  void Start() {
    // A failed ASSERT leaves only this helper, not the test that called it, and the record is then
    // not cleared. After success the calls made by Init are dropped, so a test lists just what
    // follows.
    std::string reason;
    ASSERT_TRUE(Backend().Init(reason)) << reason;
    ngx_.Clear();
  }
  // For an Init that must fail. The EXPECT does not stop the test, so the reason is returned even
  // when Init unexpectedly succeeded.
  std::string InitReason() {
    std::string reason;
    EXPECT_FALSE(Backend().Init(reason));
    return reason;
  }
  // Gives -999 for a name that was never set. This separates "not handed to NGX" from "set to 0",
  // a difference several tests rely on, such as DLSS.Denoise.Mode for super resolution.
  double Value(const std::string& name) const {
    auto it = ngx_.values.find(name);
    return it != ngx_.values.end() ? it->second : -999.0;
  }

  // Declared before the backend: the backend's destructor still calls it.
  test::FakeNgx ngx_;
  vk::Context context_;
  std::vector<std::string> enabledDevice_;
  std::vector<std::string> enabledInstance_;
  int extensionQuestions_ = 0;
  std::unique_ptr<UpscaleBackend> backend_;
};

// ------------------------------------------------------------------ checks

TEST_F(DlssBackendTest, AnotherVendorIsRefusedBeforeAnyFileOrNgxCall) {
  // With the file gone, a check in the wrong order would give the missing file as its reason
  // instead of the vendor.
  test::RemoveRuntime("nvngx_dlss.dll");
  // A vendor of 0, as in a context whose properties were never filled, is refused like any foreign
  // one. Init repeats the check itself and does not depend on CheckSupported having been called.
  for (const std::uint32_t vendor : {0x10005u, 0x1002u, 0x8086u, 0u}) {
    context_.properties.vendorID = vendor;
    std::string reason;
    EXPECT_FALSE(Backend().CheckSupported(reason));
    EXPECT_EQ(reason, "needs an NVIDIA RTX GPU");
    EXPECT_FALSE(Backend().Init(reason));
    EXPECT_EQ(reason, "needs an NVIDIA RTX GPU");
  }
  EXPECT_THAT(ngx_.calls, IsEmpty());
  EXPECT_EQ(extensionQuestions_, 0);
}

TEST_F(DlssBackendTest, TheRuntimeFileThenTheFourExtensionsInOrder) {
  std::string reason;
  test::RemoveRuntime("nvngx_dlss.dll");
  EXPECT_FALSE(Backend().CheckSupported(reason));
  EXPECT_EQ(reason, "nvngx_dlss.dll is missing next to hv");
  // No question yet: the file check comes before the first extension query.
  EXPECT_EQ(extensionQuestions_, 0);
  test::PlaceRuntime("nvngx_dlss.dll", HV_FAKE_RUNTIME_FILE);

  enabledDevice_.clear();
  // With an empty list the reason names VK_NVX_binary_import; once that is enabled it names
  // VK_NVX_image_view_handle, and so on. After the fourth push nothing is left to refuse.
  for (const char* name : kFourExtensions) {
    EXPECT_FALSE(Backend().CheckSupported(reason));
    EXPECT_EQ(reason, std::string("the driver has no ") + name);
    enabledDevice_.push_back(name);
  }
  // Filled beforehand to show that success empties the reason rather than leaving the caller's old
  // text in it.
  reason = "stale";
  EXPECT_TRUE(Backend().CheckSupported(reason));
  EXPECT_EQ(reason, "");
  EXPECT_THAT(ngx_.calls, IsEmpty());
  // CheckSupported makes no NGX call, so it cannot know about the denoiser. The answer stays "not
  // checked" until Init has probed it.
  std::string rr;
  EXPECT_FALSE(Backend().DenoiserSupported(rr));
  EXPECT_EQ(rr, "not checked");
}

// ------------------------------------------------------------------ Init

TEST_F(DlssBackendTest, InitStartsNgxWithTheContextAndTheCommonInfo) {
  ::setenv("HV_UPSCALE_CHECK", "1", 1);
  std::string reason = "stale";
  ASSERT_TRUE(Backend().Init(reason)) << reason;
  ::unsetenv("HV_UPSCALE_CHECK");
  EXPECT_EQ(reason, "");
  // ElementsAre fixes both the order and the absence of further calls. Reading the availability
  // answers leaves no entry in the record.
  EXPECT_THAT(ngx_.calls,
              ElementsAre("init", "instance extensions 1", "device extensions 1", "capability"));
  EXPECT_EQ(ngx_.projectId, kNgxProjectId);
  EXPECT_EQ(ngx_.sdkVersion, 0x15u);
  EXPECT_EQ(ngx_.dataPath, NgxDataFolder().string());
  // There is exactly one search path, the program's own folder, which is also where the file
  // check's reason says the runtime belongs.
  EXPECT_EQ(ngx_.searchPathCount, 1u);
  EXPECT_EQ(ngx_.searchPath, test::FakeProgramFolder().string());
  EXPECT_EQ(ngx_.loggingLevel, 1);
  EXPECT_FALSE(ngx_.logCallback);
}

TEST_F(DlssBackendTest, WithoutATableNgxDidNotInitialise) {
  // Takes away the table that SetUp installed. The start then fails with the code 0xbad00000,
  // which only the warning shows; the reason for the user stays general.
  UseNgxVulkan(nullptr);  // as this build runs
  test::LogCapture log;
  EXPECT_EQ(InitReason(), "NGX did not initialise (driver without DLSS support?)");
  EXPECT_THAT(log.Lines("warn"), ElementsAre("dlss: NVSDK_NGX_VULKAN_Init_with_ProjectID failed (0xbad00000)"));
  // The wait callback writes to the record without going through the table. An empty record
  // therefore also shows that destruction did not wait for a device when NGX was never up.
  backend_.reset();
  EXPECT_THAT(ngx_.calls, IsEmpty());
}

TEST_F(DlssBackendTest, AFailedInitGivesTheReasonWithTheCodesWarning) {
  ngx_.initResult = 0xBAD00005u;
  test::LogCapture log;
  EXPECT_EQ(InitReason(), "NGX did not initialise (driver without DLSS support?)");
  EXPECT_THAT(log.Lines("warn"), ElementsAre("dlss: NVSDK_NGX_VULKAN_Init_with_ProjectID failed (0xbad00005)"));
  backend_.reset();
  // NGX never came up: no shutdown.
  EXPECT_THAT(ngx_.calls, ElementsAre("init"));
}

TEST_F(DlssBackendTest, ADriverFaultKeepsDlssOffWithoutAnotherNgxCall) {
  // Makes the fake's init call fault instead of returning a result. Such a call leaves no entry in
  // the record, which is why the record is still empty at the end.
  ngx_.fault = 0xC0000005u;
  test::LogCapture log;
  const std::string expected =
      "the NVIDIA driver faulted while DLSS started (0xc0000005); DLSS is off until the game starts again";
  EXPECT_EQ(InitReason(), expected);
  EXPECT_THAT(log.Lines("error"),
              ElementsAre("dlss: the NVIDIA driver faulted inside NVSDK_NGX_VULKAN_Init_with_ProjectID (exception "
                          "0xc0000005); DLSS stays off for this session, the other upscalers work"));
  // NGX would answer normally from here on, so the unchanged reason comes from the remembered
  // fault and not from a second attempt.
  ngx_.fault = 0;
  EXPECT_EQ(InitReason(), expected);
  // The host makes a new backend for a new device: the fault still holds.
  backend_.reset();
  EXPECT_EQ(InitReason(), expected);
  EXPECT_THAT(ngx_.calls, IsEmpty());
  // One line for three failed Inits: the later ones give the reason without logging the fault
  // again.
  EXPECT_EQ(log.Lines("error").size(), 1u);
}

TEST_F(DlssBackendTest, AnExtensionNgxNeedsThatIsNotEnabledTakesARestart) {
  // VK_NVX_binary_import is already enabled by SetUp, so one instance and one device extension are
  // lacking. The instance list is asked first and its missing name ends Init, so the device query
  // is not in the record below.
  ngx_.instanceExtensions = {"VK_KHR_get_physical_device_properties2"};
  ngx_.deviceExtensions = {"VK_NVX_binary_import", "VK_KHR_maintenance4"};
  EXPECT_EQ(InitReason(), "restart the game to use DLSS (needs VK_KHR_get_physical_device_properties2)");
  backend_.reset();
  // NGX was already up when Init refused, so destruction has to wait and shut it down. There is no
  // "destroy", because the capability parameters had not been fetched yet.
  EXPECT_THAT(ngx_.calls, ElementsAre("init", "instance extensions 1", "wait", "shutdown"));

  enabledInstance_.push_back("VK_KHR_get_physical_device_properties2");
  ngx_.Clear();
  EXPECT_EQ(InitReason(), "restart the game to use DLSS (needs VK_KHR_maintenance4)");
  backend_.reset();
  enabledDevice_.push_back("VK_KHR_maintenance4");
  std::string reason;
  EXPECT_TRUE(Backend().Init(reason)) << reason;

  // A failed query or an empty list passes.
  backend_.reset();
  // With the instance list emptied, the extension the fake asks for is missing again. Init
  // succeeds only because the failed query is ignored.
  enabledInstance_.clear();
  ngx_.extensionResult = kNgxResultFail;
  EXPECT_TRUE(Backend().Init(reason)) << reason;
}

TEST_F(DlssBackendTest, NoParametersIsAFailedCapabilityQuery) {
  // Two separate failures with one reason: a call that gives no parameters, and further down a
  // call that returns an error code.
  ngx_.capabilityNull = true;
  EXPECT_EQ(InitReason(), "NGX capability query failed");
  backend_.reset();
  ngx_.capabilityNull = false;
  ngx_.capabilityResult = 0xBAD00001u;
  EXPECT_EQ(InitReason(), "NGX capability query failed");
}

TEST_F(DlssBackendTest, UnavailableSuperResolutionSaysWhy) {
  ngx_.answers["SuperSampling.Available"] = 0;
  EXPECT_EQ(InitReason(), "DLSS is not supported on this GPU");
  backend_.reset();
  // The driver hint takes precedence over the general refusal. The two parts of the version are
  // joined with a dot, so 535 and 98 become "535.98".
  ngx_.answers["SuperSampling.NeedsUpdatedDriver"] = 1;
  ngx_.answers["SuperSampling.MinDriverVersionMajor"] = 535;
  ngx_.answers["SuperSampling.MinDriverVersionMinor"] = 98;
  EXPECT_EQ(InitReason(), "driver too old, DLSS needs 535.98 or newer");
  // The parameters go with the object, then NGX.
  ngx_.Clear();
  backend_.reset();
  EXPECT_THAT(ngx_.calls, ElementsAre("destroy", "wait", "shutdown"));
}

// ------------------------------------------------------------------ Ray Reconstruction

TEST_F(DlssBackendTest, WithoutTheDenoiserFileSuperResolutionStays) {
  // Only the denoiser's file goes. Start() must still succeed, because a missing Ray
  // Reconstruction must not take super resolution with it.
  test::RemoveRuntime("nvngx_dlssd.dll");
  test::LogCapture log;
  Start();
  std::string reason;
  EXPECT_FALSE(Backend().DenoiserSupported(reason));
  EXPECT_EQ(reason, "nvngx_dlssd.dll is missing next to hv");
  // The missing file is reported through the reason alone; the info lines of the next test belong
  // to an actual NGX answer.
  EXPECT_THAT(log.LinesStartingWith("dlss: ray reconstruction"), IsEmpty());
}

TEST_F(DlssBackendTest, TheDenoiserProbeSaysWhatNgxSaid) {
  {
    test::LogCapture log;
    Start();
    std::string reason = "stale";
    EXPECT_TRUE(Backend().DenoiserSupported(reason));
    EXPECT_EQ(reason, "");
    EXPECT_THAT(log.Lines("info"), Contains("dlss: ray reconstruction available"));
  }
  struct Case {
    std::uint32_t needsUpdate;
    const char* reason;
  };
  // The version is set in both cases but used only when NeedsUpdatedDriver is 1. The minor part is
  // not padded: 560 and 1 give "560.1".
  for (const Case c : {Case{0, "DLSS Ray Reconstruction is not supported on this GPU"},
                       Case{1, "driver too old, DLSS Ray Reconstruction needs 560.1 or newer"}}) {
    // The probe belongs to Init, so each case needs a new backend to have the changed answers
    // read.
    backend_.reset();
    ngx_.answers["SuperSamplingDenoising.Available"] = 0;
    ngx_.answers["SuperSamplingDenoising.NeedsUpdatedDriver"] = c.needsUpdate;
    ngx_.answers["SuperSamplingDenoising.MinDriverVersionMajor"] = 560;
    ngx_.answers["SuperSamplingDenoising.MinDriverVersionMinor"] = 1;
    test::LogCapture log;
    Start();
    std::string reason;
    EXPECT_FALSE(Backend().DenoiserSupported(reason));
    EXPECT_EQ(reason, c.reason);
    EXPECT_THAT(log.Lines("info"), Contains(std::string("dlss: ray reconstruction unavailable: ") + c.reason));
  }
}

// ------------------------------------------------------------------ Configure

TEST_F(DlssBackendTest, QualityModesMapToNgxsValues) {
  Start();
  // Indexed by the numeric value of UpscaleQuality: 0 gives 5, 3 gives 0, and both 5 and 6 give
  // the same 2 as index 1.
  const std::int32_t expected[] = {5, 2, 1, 0, 3, 2, 2};
  for (std::uint32_t q = 0; q < 7; ++q) {
    ASSERT_TRUE(Backend().Configure(Config(static_cast<UpscaleQuality>(q))));
    EXPECT_EQ(Value("PerfQualityValue"), expected[q]) << q;
    // The free function is checked beside the value that reached NGX, so the two cannot drift
    // apart.
    EXPECT_EQ(DlssPerfQualityValue(static_cast<UpscaleQuality>(q)), expected[q]) << q;
  }
}

TEST_F(DlssBackendTest, ModelsSetTheirPresetInAllSixHints) {
  Start();
  const char* hints[] = {"DLSS.Hint.Render.Preset.DLAA",        "DLSS.Hint.Render.Preset.Quality",
                         "DLSS.Hint.Render.Preset.Balanced",    "DLSS.Hint.Render.Preset.Performance",
                         "DLSS.Hint.Render.Preset.UltraPerformance", "DLSS.Hint.Render.Preset.UltraQuality"};
  // Indexed by the numeric value of DlssModel. Index 4 has the preset and the name of auto, so
  // that value behaves like index 0.
  const std::uint32_t presets[] = {0, 11, 12, 13, 0};
  const char* names[] = {"auto", "k", "l", "m", "auto"};
  for (std::uint32_t m = 0; m < 5; ++m) {
    test::LogCapture log;
    ASSERT_TRUE(Backend().Configure(Config(UpscaleQuality::Balanced, static_cast<DlssModel>(m))));
    // The chosen quality is Balanced throughout, yet all six hints must carry the preset, not just
    // the one for that mode.
    for (const char* hint : hints) EXPECT_EQ(Value(hint), presets[m]) << hint << " model " << m;
    // Exactly one info line for each Configure, although from the second pass on an older feature
    // is released as well.
    EXPECT_THAT(log.Lines("info"),
                ElementsAre("dlss: super resolution created for 1280x720 -> 1920x1080, quality value 1, model " +
                            std::string(names[m]) + " (render preset hint " + std::to_string(presets[m]) + ")"));
  }
  // Checked once after the loop, on the values left by the last Configure.
  EXPECT_EQ(Value("CreationNodeMask"), 1);
  EXPECT_EQ(Value("VisibilityNodeMask"), 1);
  EXPECT_EQ(Value("Width"), 1280);
  EXPECT_EQ(Value("Height"), 720);
  EXPECT_EQ(Value("OutWidth"), 1920);
  EXPECT_EQ(Value("OutHeight"), 1080);
  EXPECT_EQ(Value("DLSS.Enable.Output.Subrects"), 0);
  EXPECT_EQ(Value("DLSS.Denoise.Mode"), -999);  // ray reconstruction's only
}

TEST_F(DlssBackendTest, AutoExposureAddsItsFlagUnlessTheSwitchSaysZero) {
  struct Case {
    const char* value;  // null: unset
    double flags;
  };
  // Unset, "1" and "2" all give 75, and "0" gives 11. The difference of 64 is the flag for auto
  // exposure, so it is on by default and goes only with "0".
  for (const Case c : {Case{nullptr, 75}, Case{"2", 75}, Case{"1", 75}, Case{"0", 11}}) {
    // A new backend for each case, with the variable settled before Start(), so the result does
    // not depend on whether it is read at Init or at Configure.
    backend_.reset();
    if (c.value != nullptr) {
      ::setenv("HV_DLSS_AUTO_EXPOSURE", c.value, 1);
    } else {
      ::unsetenv("HV_DLSS_AUTO_EXPOSURE");
    }
    Start();
    ASSERT_TRUE(Backend().Configure(Config()));
    EXPECT_EQ(Value("DLSS.Feature.Create.Flags"), c.flags) << (c.value ? c.value : "unset");
    EXPECT_THAT(ngx_.calls, ElementsAre("create 1")) << (c.value ? c.value : "unset");
  }
}

TEST_F(DlssBackendTest, RayReconstructionCreatesFeatureThirteenWithItsValues) {
  Start();
  test::LogCapture log;
  ASSERT_TRUE(Backend().Configure(Config(UpscaleQuality::Native, DlssModel::K, true)));
  EXPECT_THAT(ngx_.calls, ElementsAre("create 13"));
  // The auto exposure switch is unset here, which would give super resolution 75. Ray
  // Reconstruction gets 11, without that flag.
  EXPECT_EQ(Value("DLSS.Feature.Create.Flags"), 11);
  EXPECT_EQ(Value("DLSS.Denoise.Mode"), 1);
  EXPECT_EQ(Value("DLSS.Roughness.Mode"), 1);
  EXPECT_EQ(Value("DLSS.Use.HW.Depth"), 1);
  EXPECT_EQ(Value("PerfQualityValue"), 5);
  for (const char* hint : {"RayReconstruction.Hint.Render.Preset.DLAA", "RayReconstruction.Hint.Render.Preset.Quality",
                           "RayReconstruction.Hint.Render.Preset.Balanced",
                           "RayReconstruction.Hint.Render.Preset.Performance",
                           "RayReconstruction.Hint.Render.Preset.UltraPerformance",
                           "RayReconstruction.Hint.Render.Preset.UltraQuality"}) {
    // The model asked for is K, which means preset 11 for super resolution. Ray Reconstruction
    // ignores it and keeps 0 in its own hints, and the super resolution hints stay unset.
    EXPECT_EQ(Value(hint), 0) << hint;
  }
  EXPECT_EQ(Value("DLSS.Hint.Render.Preset.DLAA"), -999);
  EXPECT_THAT(log.Lines("info"),
              ElementsAre("dlss: ray reconstruction created for 1280x720 -> 1920x1080, quality value 5"));
}

TEST_F(DlssBackendTest, ANewConfigureReleasesTheOldFeatureFirst) {
  Start();
  ASSERT_TRUE(Backend().Configure(Config()));
  ASSERT_TRUE(Backend().Configure(Config(UpscaleQuality::Performance)));
  // The old feature is gone before the new one is made, so two never exist at once. The wait comes
  // first because submitted work may still use the old feature.
  EXPECT_THAT(ngx_.calls, ElementsAre("create 1", "wait", "release", "create 1"));
}

TEST_F(DlssBackendTest, RayReconstructionWantedWhileUnavailableReleasesAndMakesNone) {
  test::RemoveRuntime("nvngx_dlssd.dll");
  Start();
  ASSERT_TRUE(Backend().Configure(Config()));
  // The refusal comes after the release: a failed Configure does not keep the earlier feature, and
  // Evaluate then has nothing to run.
  EXPECT_FALSE(Backend().Configure(Config(UpscaleQuality::Quality, DlssModel::Auto, true)));
  EXPECT_THAT(ngx_.calls, ElementsAre("create 1", "wait", "release"));
  EXPECT_FALSE(Backend().Evaluate(Frame()));
}

TEST_F(DlssBackendTest, AFailedCreationLogsAndLeavesNoFeature) {
  Start();
  // Set after Start(), so Init is untouched and only the two creations below fail. Each feature
  // has its own wording in the log.
  ngx_.createResult = 0xBAD00003u;
  test::LogCapture log;
  EXPECT_FALSE(Backend().Configure(Config()));
  EXPECT_FALSE(Backend().Configure(Config(UpscaleQuality::Quality, DlssModel::Auto, true)));
  EXPECT_THAT(log.Lines("error"),
              ElementsAre("dlss: feature creation failed (0xbad00003) for 1280x720 -> 1920x1080",
                          "dlss: ray reconstruction creation failed (0xbad00003) for 1280x720 -> 1920x1080"));
  EXPECT_FALSE(Backend().Evaluate(Frame()));
  EXPECT_THAT(ngx_.calls, Not(Contains("evaluate")));
}

TEST_F(DlssBackendTest, WithoutNgxNothingIsConfigured) {
  // Init was never called. Configure and Evaluate must return false by themselves, without a wait
  // or an NGX call.
  EXPECT_FALSE(Backend().Configure(Config()));
  EXPECT_FALSE(Backend().Evaluate(Frame()));
  EXPECT_THAT(ngx_.calls, IsEmpty());
}

// ------------------------------------------------------------------ Evaluate

TEST_F(DlssBackendTest, EvaluateHandsTheFramesImagesAndValues) {
  Start();
  ASSERT_TRUE(Backend().Configure(Config()));
  ASSERT_TRUE(Backend().Evaluate(Frame()));
  // The fake keeps each resource under its NGX parameter name as the evaluation received it.
  // Colour was Image(1, 1280, 720), hence image 1 and view 1001.
  const NgxVkResource& colour = ngx_.evaluated.at("Color");
  EXPECT_EQ(colour.imageView.image, reinterpret_cast<VkImage>(1));
  EXPECT_EQ(colour.imageView.view, reinterpret_cast<VkImageView>(1001));
  EXPECT_EQ(colour.imageView.range.aspectMask, VK_IMAGE_ASPECT_COLOR_BIT);
  EXPECT_EQ(colour.imageView.range.levelCount, 1u);
  EXPECT_EQ(colour.imageView.range.layerCount, 1u);
  EXPECT_EQ(colour.imageView.format, VK_FORMAT_R16G16B16A16_SFLOAT);
  EXPECT_EQ(colour.imageView.width, 1280u);
  EXPECT_FALSE(colour.readWrite);
  // Depth needs the depth aspect where colour has the colour aspect. Its format 126 arrives as
  // VK_FORMAT_D32_SFLOAT.
  EXPECT_EQ(ngx_.evaluated.at("Depth").imageView.range.aspectMask, VK_IMAGE_ASPECT_DEPTH_BIT);
  EXPECT_EQ(ngx_.evaluated.at("Depth").imageView.format, VK_FORMAT_D32_SFLOAT);
  // The output is the image NGX writes, so it is marked readWrite, while the colour input above is
  // not.
  EXPECT_TRUE(ngx_.evaluated.at("Output").readWrite);
  EXPECT_EQ(ngx_.evaluated.at("Output").imageView.width, 1920u);
  EXPECT_EQ(ngx_.evaluated.at("MotionVectors").imageView.image, reinterpret_cast<VkImage>(3));
  EXPECT_EQ(ngx_.evaluated.at("ExposureTexture").imageView.width, 1u);
  EXPECT_EQ(ngx_.evaluated.count("DLSS.Input.Bias.Current.Color.Mask"), 0u);  // no mask this frame
  // The absent mask is written as 0 rather than skipped; a skipped parameter would read -999 here.
  // The zeros further down are likewise values that were really set.
  EXPECT_EQ(Value("DLSS.Input.Bias.Current.Color.Mask"), 0);
  EXPECT_EQ(Value("MV.Scale.X"), 1280);
  EXPECT_EQ(Value("MV.Scale.Y"), -720);
  EXPECT_EQ(Value("DLSS.Pre.Exposure"), 0.5);
  EXPECT_EQ(Value("Jitter.Offset.X"), 0.25);
  EXPECT_EQ(Value("Jitter.Offset.Y"), -0.125);
  EXPECT_EQ(Value("FrameTimeDeltaInMsec"), 16.5);
  EXPECT_EQ(Value("Sharpness"), 0);
  EXPECT_EQ(Value("Reset"), 0);
  EXPECT_EQ(Value("DLSS.Render.Subrect.Dimensions.Width"), 1280);
  EXPECT_EQ(Value("DLSS.Render.Subrect.Dimensions.Height"), 720);
  EXPECT_EQ(Value("DLSS.Exposure.Scale"), 1);
  EXPECT_EQ(Value("TonemapperType"), 0);
  EXPECT_EQ(Value("DLSS.Indicator.Invert.X.Axis"), 0);
  EXPECT_EQ(Value("DLSS.Indicator.Invert.Y.Axis"), 0);
  EXPECT_EQ(Value("TransparencyMask"), 0);
  EXPECT_EQ(Value("Color.Subrect.Base.X"), 0);
}

TEST_F(DlssBackendTest, ZeroMotionScalesAndPreExposureReachNgxAsOne) {
  Start();
  ASSERT_TRUE(Backend().Configure(Config()));
  // A motion scale of 0 would cancel every motion vector, so a zero in these three fields is taken
  // as "not given" and becomes 1. A nonzero value passes unchanged, as -720 does in the test
  // above.
  UpscaleFrame f = Frame();
  f.motionScaleX = 0.0f;
  f.motionScaleY = 0.0f;
  f.preExposure = 0.0f;
  f.reset = 1;
  ASSERT_TRUE(Backend().Evaluate(f));
  EXPECT_EQ(Value("MV.Scale.X"), 1);
  EXPECT_EQ(Value("MV.Scale.Y"), 1);
  EXPECT_EQ(Value("DLSS.Pre.Exposure"), 1);
  EXPECT_EQ(Value("Reset"), 1);
}

TEST_F(DlssBackendTest, TheMaskGoesOnlyWhenPresent) {
  Start();
  ASSERT_TRUE(Backend().Configure(Config()));
  UpscaleFrame f = Frame();
  f.reactiveMask = Image(9, 1280, 720, 9);
  ASSERT_TRUE(Backend().Evaluate(f));
  EXPECT_EQ(ngx_.evaluated.at("DLSS.Input.Bias.Current.Color.Mask").imageView.image, reinterpret_cast<VkImage>(9));
  // The same feature again, now without a mask. The earlier one must not linger in the parameters
  // and reach this frame.
  ASSERT_TRUE(Backend().Evaluate(Frame()));
  EXPECT_EQ(ngx_.evaluated.count("DLSS.Input.Bias.Current.Color.Mask"), 0u);
}

TEST_F(DlssBackendTest, TheTraceLogsEverySixtiethCallWhileSet) {
  Start();
  ASSERT_TRUE(Backend().Configure(Config()));
  test::LogCapture log;
  // The switch is off for these calls and turned on afterwards without a new backend, so it takes
  // effect while a feature is running.
  for (int i = 0; i < 120; ++i) ASSERT_TRUE(Backend().Evaluate(Frame()));
  EXPECT_THAT(log.LinesStartingWith("dlss eval:"), IsEmpty());
  ::setenv("HV_DLSS_TRACE", "1", 1);
  // Any 120 calls in a row hold exactly two sixtieths, wherever the
  // process's count stood.
  for (int i = 0; i < 120; ++i) ASSERT_TRUE(Backend().Evaluate(Frame()));
  EXPECT_THAT(log.LinesStartingWith("dlss eval:"),
              ElementsAre("dlss eval: reset false jitter (0.2500 -0.1250) frame_ms 16.5000 mask false",
                          "dlss eval: reset false jitter (0.2500 -0.1250) frame_ms 16.5000 mask false"));
}

TEST_F(DlssBackendTest, RayReconstructionHandsItsGuidesAndMatrices) {
  Start();
  ASSERT_TRUE(Backend().Configure(Config(UpscaleQuality::Quality, DlssModel::Auto, true)));
  UpscaleFrame f = RayReconstructionFrame();
  // Given on purpose, to show that Ray Reconstruction leaves the mask out even when the frame has
  // one.
  f.reactiveMask = Image(9, 1280, 720, 9);
  f.specularHitDistance = Image(10, 1280, 720, 100);
  ::setenv("HV_DLSS_TRACE", "1", 1);
  test::LogCapture log;
  // Sixty calls in a row contain one sixtieth call wherever the count stood, so a trace on this
  // path would have logged a line.
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(Backend().Evaluate(f));
  EXPECT_THAT(log.LinesStartingWith("dlss eval:"), IsEmpty());  // no trace here
  EXPECT_EQ(ngx_.evaluated.at("DLSS.Input.DiffuseAlbedo").imageView.image, reinterpret_cast<VkImage>(6));
  EXPECT_EQ(ngx_.evaluated.at("DLSS.Input.SpecularAlbedo").imageView.image, reinterpret_cast<VkImage>(7));
  EXPECT_EQ(ngx_.evaluated.at("GBuffer.Normals").imageView.image, reinterpret_cast<VkImage>(8));
  EXPECT_EQ(ngx_.evaluated.at("DLSSD.SpecularHitDistance").imageView.image, reinterpret_cast<VkImage>(10));
  // The hit distance was given and arrives; this optional input was not, and is left out of the
  // evaluation.
  EXPECT_EQ(ngx_.evaluated.count("DLSSD.ColorBeforeTransparency"), 0u);
  EXPECT_EQ(ngx_.evaluated.count("DLSS.Input.Bias.Current.Color.Mask"), 0u);  // never the mask
  EXPECT_EQ(Value("Sharpness"), -999);
  EXPECT_EQ(ngx_.matrices.at("WorldToViewMatrix")[5], 5.0f);
  EXPECT_EQ(ngx_.matrices.at("ViewToClipMatrix")[15], 115.0f);
}

TEST_F(DlssBackendTest, RayReconstructionWithoutGuidesLogsOnceThenFailsSilently) {
  Start();
  ASSERT_TRUE(Backend().Configure(Config(UpscaleQuality::Quality, DlssModel::Auto, true)));
  UpscaleFrame f = RayReconstructionFrame();
  // One empty guide is enough to refuse the frame, although both albedo images are still there.
  f.normalsRoughness = UpscaleImage{};
  test::LogCapture log;
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(Backend().Evaluate(f));
  // The next frame has all its guides but fails inside NGX. The log must still hold only the one
  // line from before.
  ngx_.evaluateResult = 0xBAD00004u;
  EXPECT_FALSE(Backend().Evaluate(RayReconstructionFrame()));
  EXPECT_THAT(log.Lines("error"), ElementsAre("dlss: ray reconstruction has no guide buffers this frame"));
  // Only the complete frame reached NGX; the three without guides were refused beforehand.
  EXPECT_EQ(ngx_.Count("evaluate"), 1);
}

TEST_F(DlssBackendTest, OnlyTheFirstEvaluationFailureIsLogged) {
  Start();
  ASSERT_TRUE(Backend().Configure(Config()));
  ngx_.evaluateResult = 0xBAD00004u;
  test::LogCapture log;
  EXPECT_FALSE(Backend().Evaluate(Frame()));
  // Evaluation runs once a frame, so a lasting failure would fill the log if each one were
  // written. Both calls still return false to the caller.
  EXPECT_FALSE(Backend().Evaluate(Frame()));
  EXPECT_THAT(log.Lines("error"), ElementsAre("dlss: evaluate failed (0xbad00004)"));
}

// ------------------------------------------------------------------ release

TEST_F(DlssBackendTest, ReleaseAndDestructionWaitIdleFirst) {
  Start();
  ASSERT_TRUE(Backend().Configure(Config()));
  Backend().Release();
  Backend().Release();  // nothing left: no second wait
  EXPECT_THAT(ngx_.calls, ElementsAre("create 1", "wait", "release"));
  // Release drops the feature but leaves NGX running: Configure works again without another Init.
  ASSERT_TRUE(Backend().Configure(Config()));
  ngx_.Clear();
  backend_.reset();
  // Teardown runs against the order of creation: the feature, then the parameters, then NGX. The
  // feature and NGX each have their own wait directly before they go.
  EXPECT_THAT(ngx_.calls, ElementsAre("wait", "release", "destroy", "wait", "shutdown"));
}

TEST_F(DlssBackendTest, WithADeviceTheFeatureIsMadeOnIt) {
  context_.device = reinterpret_cast<VkDevice>(0xD1CE);  // only handed on; the fake never uses it
  Start();
  EXPECT_EQ(ngx_.initDevice, reinterpret_cast<VkDevice>(0xD1CE));
  ASSERT_TRUE(Backend().Configure(Config()));
  ASSERT_TRUE(Backend().Configure(Config(UpscaleQuality::Quality, DlssModel::Auto, true)));
  // With a device in the context, creation goes through another entry, recorded as "create1"; the
  // tests without a device see "create". The number after it is the feature, 1 or 13.
  EXPECT_THAT(ngx_.calls, ElementsAre("create1 1", "wait", "release", "create1 13"));
  // The backend goes while the context still holds the handle it was started with; only then is
  // the made-up device cleared.
  backend_.reset();
  context_.device = VK_NULL_HANDLE;
}

// ------------------------------------------------------------------ lavapipe

class DlssOnLavapipe : public test::VulkanContextTest {};

TEST_F(DlssOnLavapipe, TheSoftwareGpuNeedsAnNvidiaRtxGpuBeforeAnyFileOrNgxCall) {
  test::FakeNgx ngx;
  ngx.Install();
  // Makes sure the test really runs on the software GPU. On any other vendor the refusals below
  // would prove something else or not occur.
  ASSERT_EQ(ctx->properties.vendorID, 0x10005u);
  int questions = 0;
  // Says yes to every extension, so an extension can never be the cause of the refusal. The count
  // shows that it was not even asked.
  std::unique_ptr<UpscaleBackend> backend = CreateDlssBackend(*ctx, [&](std::string_view, bool) {
    ++questions;
    return true;
  });
  std::string reason;
  EXPECT_FALSE(backend->CheckSupported(reason));
  EXPECT_EQ(reason, "needs an NVIDIA RTX GPU");
  EXPECT_FALSE(backend->Init(reason));
  EXPECT_EQ(reason, "needs an NVIDIA RTX GPU");
  backend.reset();
  EXPECT_THAT(ngx.calls, IsEmpty());
  EXPECT_EQ(questions, 0);

  // The device hook asks the physical device for its vendor: nothing here,
  // chosen or not.
  for (const bool chosen : {false, true}) {
    std::vector<std::string> list;
    DlssDeviceExtensions(chosen, ctx->instance, ctx->physicalDevice, list);
    EXPECT_THAT(list, IsEmpty()) << chosen;
  }
  EXPECT_THAT(ngx.calls, IsEmpty());
}

// The host's own maker on a context it hooked: what the host recorded as
// enabled is what lavapipe really has.
TEST(DlssOnLavapipeHost, AnNvidiaVendorMeetsTheFileCheckThenTheDriversExtensions) {
  // Declared before the context, which keeps a plain pointer to it as its hooks. The kind and the
  // hooks must both be set before Create(), since the host records the enabled extensions while
  // the context is being made.
  UpscaleHost host;
  host.upscalerKind = UpscalerKind::Dlss;
  test::TestContext t;
  t.context.contextHooks = &host;
  ASSERT_TRUE(t.Create());
  // Changed only after Create(), so the instance and device were made under lavapipe's real
  // vendor. The new value just lets the backend's check get past the vendor.
  t.context.properties.vendorID = 0x10DE;
  std::unique_ptr<UpscaleBackend> backend = host.makers.dlss(t.context);
  std::string reason;
  // This test has no fixture to arrange the runtime files, so it removes the file itself before
  // expecting it to be missing.
  test::RemoveRuntime("nvngx_dlss.dll");
  EXPECT_FALSE(backend->CheckSupported(reason));
  EXPECT_EQ(reason, "nvngx_dlss.dll is missing next to hv");
  {
    test::ScopedRuntime runtime("nvngx_dlss.dll", HV_FAKE_RUNTIME_FILE);
    EXPECT_FALSE(backend->CheckSupported(reason));
    // With the file in place the check goes on to the extensions. The host did not record this one
    // as enabled, and it is the first of the four, so it is the one named.
    EXPECT_EQ(reason, "the driver has no VK_NVX_binary_import");
  }
  // The backend goes before the context it was made on, and the context before the host that
  // serves as its hooks.
  backend.reset();
  t.Destroy();
  host.Shutdown();
}

}  // namespace
}  // namespace hv
