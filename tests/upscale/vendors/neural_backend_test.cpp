// The DLSS 5 neural backend over the fake NGX table: the refusal of another
// vendor (lavapipe too), the runtime lookup and its log line (the digest
// checked against sha256sum), each way the start fails, availability and the
// driver reasons, the stored status of a repeated request, the creation and
// evaluation values, the failure logged once per feature, and the waits
// before a feature or NGX goes.
#include "upscale/vendors/neural_backend_vk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "fake_ngx.h"
#include "platform/files.h"
#include "program_folder.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/vulkan/vulkan_context.h"
#include "upscale/vendors/ngx.h"

namespace hv {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// sha256sum's digest of a file: the independent reference for the log line.
std::string Sha256sum(const std::filesystem::path& file) {
  // The single quotes keep a path with spaces as one shell word, so the path itself must hold no
  // single quote.
  const std::string command = "sha256sum '" + PathUtf8(file) + "'";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  char digest[65] = {};
  // sha256sum prints 64 hex digits before the file name, so reading 64 bytes leaves the name out.
  // If the tool can't run, the result is shorter, which the size check in the log test catches.
  const std::size_t got = std::fread(digest, 1, 64, pipe);
  ::pclose(pipe);
  return std::string(digest, got);
}

// The view handle is derived from the image handle: image 1 gets view 1001. A mix-up of the two
// therefore shows when EvaluateHandsTheImagesAndValues checks both.
NeuralImage Image(std::uint64_t handle, std::uint32_t format, std::uint32_t w = 1280, std::uint32_t h = 720) {
  return NeuralImage{handle, handle + 1000, format, w, h};
}

// Style 2 and intensity 0.75 differ on purpose from what the fixture's Configure passes (Natural,
// which is 1, and 0.5), so a test can tell the values of an evaluation from those left over from
// the creation.
NeuralInputs Inputs() {
  NeuralInputs in;
  in.commandBuffer = 0xC0FFEE;
  in.colour = Image(1, 97);
  in.output = Image(2, 97);
  in.depth = Image(3, 126);
  in.motionVectors = Image(4, 83);
  in.depthInverted = true;
  in.motionScaleX = 1280.0f;
  in.motionScaleY = 720.0f;
  in.scalingRatio = 1.0f;
  in.style = 2;
  in.intensity = 0.75f;
  return in;
}

// An NVIDIA context without a device (the calls go to the fake), the fake
// table and the runtime beside the program.
class NeuralBackendTest : public ::testing::Test {
 protected:
  // No backend is made here. Backend() makes it on first use, so a test can still change the
  // vendor, the answers or the runtime file before anything reads them.
  void SetUp() override {
    ::unsetenv("HV_UPSCALE_CHECK");
    context_.properties.vendorID = 0x10DE;
    ngx_.Install();
    ngx_.answers["DLSSNR.Available"] = 1;
    test::PlaceRuntime(kNeuralRuntimeFile, HV_FAKE_RUNTIME_FILE);
  }
  void TearDown() override {
    // The backend goes while ngx_ is alive and the runtime is still in place, because its
    // destruction waits, releases and shuts down through the fake.
    backend_.reset();
    test::RemoveRuntime(kNeuralRuntimeFile);
  }
  // After backend_.reset() the next call makes a new backend with no stored status, which is how
  // the loops below ask for the same request again. The wait callback writes into the same list as
  // the NGX calls, so one ElementsAre can check the order of waits and calls together.
  NeuralBackend& Backend() {
    if (!backend_) backend_ = CreateNeuralBackendVk(context_, [this] { ngx_.calls.push_back("wait"); });
    return *backend_;
  }
  // An Init that must find DLSS 5 available, then a clean record.
  void Start() {
    ASSERT_TRUE(Backend().Init("").available);
    ngx_.Clear();
    // Drops "init" and "capability", so that the call lists checked after Start begin with the
    // first creation.
    ngx_.calls.clear();
  }
  bool Configure(float intensity = 0.5f, bool small = false) {
    return Backend().Configure(0xC0FFEE, 1280, 720, NeuralStyle::Natural, intensity, 1.0f, small);
  }
  // A name that was never written gives -999, which no test expects. A missing write can't pass
  // for a value of 0.
  double Value(const std::string& name) const {
    auto it = ngx_.values.find(name);
    return it != ngx_.values.end() ? it->second : -999.0;
  }

  // Declared before the backend: the backend's destructor still calls it.
  test::FakeNgx ngx_;
  vk::Context context_;
  std::unique_ptr<NeuralBackend> backend_;
};

// ------------------------------------------------------------------ Init

TEST_F(NeuralBackendTest, AnotherVendorIsRefusedBeforeAnyFileOrNgxCall) {
  // 0x10005 is the id Vulkan assigns to Mesa, and 0 matches no vendor. SetUp has put a runtime
  // beside the program, so the refusal can't come from a missing file. The empty runtime and the
  // silent log show that the lookup never began.
  for (const std::uint32_t vendor : {0x10005u, 0x1002u, 0x8086u, 0u}) {
    context_.properties.vendorID = vendor;
    backend_.reset();
    test::LogCapture log;
    const NeuralStatus& status = Backend().Init("");
    EXPECT_FALSE(status.available);
    EXPECT_EQ(status.reason, "needs an NVIDIA GeForce RTX GPU");
    EXPECT_EQ(status.noteKey, "pc_note_nr_gpu");
    EXPECT_FALSE(status.runtime.has_value());
    EXPECT_THAT(log.Lines(), IsEmpty());
  }
  // The list runs over all four rounds, including the destruction of the first three backends. A
  // backend that never started NGX must neither wait nor shut down when it goes.
  EXPECT_THAT(ngx_.calls, IsEmpty());
}

TEST_F(NeuralBackendTest, WithoutARuntimeTheReasonNamesTheFileAndWhereToPutIt) {
  test::RemoveRuntime(kNeuralRuntimeFile);
  test::ScratchDir elsewhere;
  // An empty request, a folder without the file, and a file that isn't there. The runtime beside
  // the program has been removed too, so no place that could be searched holds one, and all three
  // must give the same reason and note.
  for (const std::string& request : {std::string(), PathUtf8(elsewhere.path()), PathUtf8(elsewhere / "missing.dll")}) {
    backend_.reset();
    const NeuralStatus& status = Backend().Init(request);
    EXPECT_FALSE(status.available) << request;
    EXPECT_THAT(status.reason, HasSubstr("nvngx_dlssnr.dll"));
    EXPECT_THAT(status.reason, HasSubstr("upscaling.neural_runtime"));
    EXPECT_EQ(status.noteKey, "pc_note_nr_runtime");
  }
  EXPECT_THAT(ngx_.calls, IsEmpty());
}

TEST_F(NeuralBackendTest, ARuntimeBesideTheProgramIsTheOneSearchPathAndItsDigestIsLogged) {
  test::LogCapture log;
  const NeuralStatus& status = Backend().Init("");
  ASSERT_TRUE(status.available) << status.reason;
  EXPECT_TRUE(status.reason.empty());
  EXPECT_TRUE(status.noteKey.empty());
  ASSERT_TRUE(status.runtime.has_value());
  const std::filesystem::path file = test::FakeProgramFolder() / kNeuralRuntimeFile;
  const std::string digest = Sha256sum(file);
  // Without this check an empty digest on both sides would compare equal, and the test would pass
  // without having hashed anything.
  ASSERT_EQ(digest.size(), 64u);
  EXPECT_EQ(status.runtime->sha256, digest);
  EXPECT_EQ(status.runtime->size, std::filesystem::file_size(file));
  EXPECT_EQ(status.runtime->where, "the program's folder");
  EXPECT_THAT(ngx_.calls, ElementsAre("init", "capability"));
  EXPECT_THAT(ngx_.searchPaths, ElementsAre(PathUtf8(test::FakeProgramFolder())));
  EXPECT_EQ(ngx_.sdkVersion, 0x15u);
  // The order matters: the runtime is reported before NGX is asked, so the log names the file even
  // when the start then fails.
  EXPECT_THAT(log.Lines("info"),
              ElementsAre(fmt::format("neural rendering: runtime {} ({} bytes, sha256 {}, from the program's folder)",
                                      PathUtf8(file), status.runtime->size, digest),
                          fmt::format("neural rendering: DLSS 5 available (runtime {})", PathUtf8(file))));
}

TEST_F(NeuralBackendTest, ARequestedRuntimeElsewhereAddsItsFolderFirst) {
  test::ScratchDir elsewhere;
  const std::filesystem::path file = elsewhere / kNeuralRuntimeFile;
  std::filesystem::copy_file(HV_FAKE_RUNTIME_FILE, file);
  // The file itself and its folder name the same runtime.
  for (const std::filesystem::path& request : {file, elsewhere.path()}) {
    backend_.reset();
    ngx_.calls.clear();
    const NeuralStatus& status = Backend().Init(PathUtf8(request));
    ASSERT_TRUE(status.available) << status.reason;
    EXPECT_EQ(status.runtime->path, file);
    EXPECT_EQ(status.runtime->where, "upscaling.neural_runtime");
    EXPECT_EQ(status.runtime->sha256, Sha256sum(file));
    // The runtime placed by SetUp is still beside the program, so this also shows that the
    // requested one wins. The program's folder stays in the list, but second.
    EXPECT_THAT(ngx_.searchPaths, ElementsAre(PathUtf8(elsewhere.path()), PathUtf8(test::FakeProgramFolder())));
    EXPECT_EQ(ngx_.searchPathCount, 2u);
  }
}

TEST_F(NeuralBackendTest, ARuntimeInANonAsciiFolderIsSearchedThere) {
  test::ScratchDir scratch;
  // The two bytes C3 A9 are one character in UTF-8. NGX takes its search paths as wide text, so
  // the name has to become a single wide character on the way; widening byte by byte would name a
  // folder that doesn't exist.
  const std::filesystem::path folder = scratch / "Laufzeit-\xc3\xa9";
  std::filesystem::create_directory(folder);
  const std::filesystem::path file = folder / kNeuralRuntimeFile;
  std::filesystem::copy_file(HV_FAKE_RUNTIME_FILE, file);
  const NeuralStatus& status = Backend().Init(PathUtf8(folder));
  ASSERT_TRUE(status.available) << status.reason;
  EXPECT_EQ(status.runtime->path, file);
  EXPECT_THAT(ngx_.searchPaths, ElementsAre(PathUtf8(folder), PathUtf8(test::FakeProgramFolder())));
}

TEST_F(NeuralBackendTest, EachWayTheStartFails) {
  struct Case {
    const char* name;
    NgxResult initResult;
    NgxResult capabilityResult;
    bool capabilityNull;
    // The code to expect in the status. A failed init passes on its own result, but either
    // capability failure gives a plain 1, even in the second case, where the query itself returned
    // 0xBAD00001.
    std::uint32_t code;
    const char* warning;
  };
  const Case cases[] = {
      {"init fails", 0xBAD00002u, kNgxResultSuccess, false, 0xBAD00002u,
       "neural rendering: NVSDK_NGX_VULKAN_Init_with_ProjectID failed (0xbad00002)"},
      {"capability fails", kNgxResultSuccess, 0xBAD00001u, false, 1, "neural rendering: NGX capability query failed"},
      {"no parameters", kNgxResultSuccess, kNgxResultSuccess, true, 1, "neural rendering: NGX capability query failed"},
  };
  for (const Case& c : cases) {
    // A new backend for each case: the request is "" every time, and an existing backend would
    // answer it from its stored status without reaching the changed results.
    backend_.reset();
    ngx_.initResult = c.initResult;
    ngx_.capabilityResult = c.capabilityResult;
    ngx_.capabilityNull = c.capabilityNull;
    test::LogCapture log;
    const NeuralStatus& status = Backend().Init("");
    EXPECT_FALSE(status.available) << c.name;
    EXPECT_EQ(status.reason, fmt::format("NGX did not initialise with this runtime (code {:#x})", c.code)) << c.name;
    EXPECT_EQ(status.noteKey, "pc_note_nr_create") << c.name;
    EXPECT_EQ(status.code, c.code) << c.name;
    // The lookup had already succeeded, so the runtime stays in the status although NGX failed.
    EXPECT_TRUE(status.runtime.has_value()) << c.name;
    EXPECT_THAT(log.Lines("warn"), ElementsAre(c.warning)) << c.name;
  }
}

TEST_F(NeuralBackendTest, NgxIsTriedAgainUntilItIsUpAndThenKeptWithItsSearchPaths) {
  ngx_.initResult = 0xBAD00002u;
  EXPECT_FALSE(Backend().Init("").available);
  ngx_.initResult = kNgxResultSuccess;
  test::ScratchDir elsewhere;
  std::filesystem::copy_file(HV_FAKE_RUNTIME_FILE, elsewhere / kNeuralRuntimeFile);
  // This request differs from the first, so the stored failure doesn't answer it, and NGX is
  // started a second time, now with success.
  EXPECT_TRUE(Backend().Init(PathUtf8(elsewhere.path())).available);
  EXPECT_EQ(ngx_.Count("init"), 2);
  // Up: another request reports its runtime but keeps NGX as it started.
  const NeuralStatus& status = Backend().Init("");
  EXPECT_TRUE(status.available);
  EXPECT_EQ(status.runtime->where, "the program's folder");
  EXPECT_EQ(ngx_.Count("init"), 2);
  // Although the newest request found its runtime in the program's folder, NGX still has the paths
  // of the start that succeeded. Changing the runtime takes a new backend.
  EXPECT_EQ(ngx_.searchPaths.front(), PathUtf8(elsewhere.path()));

  // Up without parameters: no availability is read, code 1 as before.
  backend_.reset();
  // The init succeeds but hands out no parameters, so NGX counts as up while availability can't be
  // read.
  ngx_.capabilityNull = true;
  EXPECT_EQ(Backend().Init("").code, 1u);
  ngx_.answers.clear();
  const NeuralStatus& again = Backend().Init(PathUtf8(elsewhere.path()));
  EXPECT_EQ(again.reason, "NGX did not initialise with this runtime (code 0x1)");
  EXPECT_EQ(again.code, 1u);
  // Two starts from the first backend and one from the second. The last request differs from the
  // one before it, yet it must not start NGX again; it reports code 1 once more.
  EXPECT_EQ(ngx_.Count("init"), 3);
}

TEST_F(NeuralBackendTest, AvailabilityAndTheDriverReasons) {
  struct Case {
    std::uint32_t needsDriver, major, minor;
    const char* reason;
    const char* note;
  };
  // The driver is blamed only when the flag is set and a version is given. 525.0 and 0.3 both
  // count as versions, so one part that isn't zero is enough. With 0.0, or with 525 but no flag,
  // the general reason is used.
  const Case cases[] = {
      {1, 525, 0, "the NVIDIA driver is too old for DLSS 5 (needs 525.0 or newer)", "pc_note_nr_driver"},
      {1, 0, 3, "the NVIDIA driver is too old for DLSS 5 (needs 0.3 or newer)", "pc_note_nr_driver"},
      {1, 0, 0,
       "NVIDIA's NGX core will not run DLSS 5 here (this GPU or driver, or a runtime its signature and architecture "
       "checks reject). The port does not bypass those checks",
       "pc_note_nr_create"},
      {0, 525, 0,
       "NVIDIA's NGX core will not run DLSS 5 here (this GPU or driver, or a runtime its signature and architecture "
       "checks reject). The port does not bypass those checks",
       "pc_note_nr_create"},
  };
  for (const Case& c : cases) {
    backend_.reset();
    // Replaces the whole map, including the 1 that SetUp stored for DLSSNR.Available.
    ngx_.answers = {{"DLSSNR.Available", 0},
                    {"DLSSNR.NeedsUpdatedDriver", c.needsDriver},
                    {"DLSSNR.MinDriverVersionMajor", c.major},
                    {"DLSSNR.MinDriverVersionMinor", c.minor}};
    test::LogCapture log;
    const NeuralStatus& status = Backend().Init("");
    EXPECT_FALSE(status.available);
    EXPECT_EQ(status.reason, c.reason);
    EXPECT_EQ(status.noteKey, c.note);
    // Init and the capability query both succeeded, so there is no failure code to report, unlike
    // in EachWayTheStartFails.
    EXPECT_EQ(status.code, 0u);
    // The runtime's own line comes before this one, hence back().
    EXPECT_EQ(log.Lines("info").back(), fmt::format("neural rendering: DLSSNR.Available 0 (needs_driver {}, min {}.{})",
                                                    c.needsDriver, c.major, c.minor));
  }
}

TEST_F(NeuralBackendTest, TheSameRequestTwiceAnswersTheStoredStatusWithoutALookupOrCall) {
  const NeuralStatus& first = Backend().Init("");
  ASSERT_TRUE(first.available);
  // A copy, because the fake goes on adding to its own list.
  const std::vector<std::string> calls = ngx_.calls;
  test::RemoveRuntime(kNeuralRuntimeFile);  // a lookup would now fail
  test::LogCapture log;
  const NeuralStatus& second = Backend().Init("");
  // The addresses are compared: the second answer is the stored object itself, not an equal one
  // built anew.
  EXPECT_EQ(&second, &first);
  EXPECT_TRUE(second.available);
  EXPECT_EQ(ngx_.calls, calls);
  EXPECT_THAT(log.Lines(), IsEmpty());
  // Another request looks again.
  EXPECT_EQ(Backend().Init("elsewhere").noteKey, "pc_note_nr_runtime");
}

TEST(NeuralBackendOnLavapipe, TheSoftwareGpuNeedsAnNvidiaGeForceRtxGpu) {
  test::FakeNgx ngx;
  ngx.Install();
  test::TestContext t;
  ASSERT_TRUE(t.Create());
  // Makes sure the test runs on a GPU that must be refused. On an NVIDIA device the checks below
  // would mean nothing.
  ASSERT_NE(t.context.properties.vendorID, 0x10DEu);
  {
    // The scope ends the backend before the calls are checked and before the context is destroyed,
    // so its destructor is covered by the check and still has a live context.
    std::unique_ptr<NeuralBackend> backend = CreateNeuralBackendVk(t.context);
    const NeuralStatus& status = backend->Init("");
    EXPECT_FALSE(status.available);
    EXPECT_EQ(status.reason, "needs an NVIDIA GeForce RTX GPU");
    EXPECT_EQ(status.noteKey, "pc_note_nr_gpu");
    // Zero stands in for the command buffer, which is enough because the refusal has to come
    // before any use of it.
    EXPECT_FALSE(backend->Configure(0, 64, 64, NeuralStyle::Default, 1.0f, 1.0f, false));
    EXPECT_FALSE(backend->IsReady());
    EXPECT_FALSE(backend->Evaluate(Inputs()));
  }
  EXPECT_THAT(ngx.calls, IsEmpty());
  t.Destroy();
}

// ------------------------------------------------------------------ Configure and Evaluate

TEST_F(NeuralBackendTest, ConfigureWritesTheCreationValuesAndMakesTheFeatureOnTheCommandBuffer) {
  Start();
  test::LogCapture log;
  ASSERT_TRUE(Configure(2.5f, true));
  EXPECT_TRUE(Backend().IsReady());
  EXPECT_THAT(ngx_.calls, ElementsAre("create 18"));  // never the form with the device
  EXPECT_EQ(Value("DLSSNR.Width"), 1280);
  EXPECT_EQ(Value("DLSSNR.Height"), 720);
  EXPECT_EQ(Value("DLSSNR.ScalingRatio"), 1.0);
  // The flag for the small network selects the preset: 2147483648, or 2 to the power 31, when it
  // is set, and 1 when it isn't, as the second creation shows. The fake keeps values as doubles,
  // which hold this number exactly.
  EXPECT_EQ(Value("DLSSNR.Hint.Render.Preset"), 2147483648.0);
  EXPECT_EQ(Value("DLSSNR.Style"), 1);
  EXPECT_EQ(Value("DLSSNR.Intensity"), 1.0);  // clamped
  EXPECT_EQ(Value("DLSSNR.UseAutoMask"), 0);
  EXPECT_EQ(Value("DLSSNR.DepthInverted"), 1);
  // The log gives the intensity as it was asked for, 2.50, while NGX got the clamped 1.0.
  EXPECT_THAT(log.Lines("info"),
              ElementsAre("neural rendering: feature 18 created for 1280x720, style 1, intensity 2.50, scaling ratio "
                          "1.000, small network"));
  // Again: the old feature goes first, after the GPU is idle.
  ASSERT_TRUE(Configure(0.25f, false));
  // The first "create 18" is still in the list from above; the second Configure adds the other
  // three. Releasing without the wait could pull the feature away from work the GPU has yet to
  // finish.
  EXPECT_THAT(ngx_.calls, ElementsAre("create 18", "wait", "release", "create 18"));
  EXPECT_EQ(Value("DLSSNR.Hint.Render.Preset"), 1);
  EXPECT_EQ(Value("DLSSNR.Intensity"), 0.25);
  EXPECT_EQ(Backend().ScalingRatio(), 0.0f);
}

TEST_F(NeuralBackendTest, AFailedCreationLeavesNoFeatureAndKeepsTheCode) {
  Start();
  ngx_.createResult = 0xBAD00005u;
  test::LogCapture log;
  EXPECT_FALSE(Configure());
  EXPECT_FALSE(Backend().IsReady());
  // The same request returns the stored status without a new lookup, and the failed creation has
  // put its code there.
  EXPECT_EQ(Backend().Init("").code, 0xBAD00005u);
  EXPECT_THAT(log.Lines("error"), ElementsAre("neural rendering: feature 18 create failed (0xbad00005) for 1280x720"));
  EXPECT_FALSE(Backend().Evaluate(Inputs()));
  EXPECT_EQ(ngx_.Count("evaluate"), 0);
}

TEST_F(NeuralBackendTest, NotAvailableMeansNoCreationAndNoEvaluation) {
  ngx_.answers["DLSSNR.Available"] = 0;
  EXPECT_FALSE(Backend().Init("").available);
  // Takes out the calls of Init, so that the empty list at the end speaks only for Configure and
  // Evaluate.
  ngx_.calls.clear();
  EXPECT_FALSE(Configure());
  EXPECT_FALSE(Backend().Evaluate(Inputs()));
  EXPECT_THAT(ngx_.calls, IsEmpty());
}

TEST_F(NeuralBackendTest, EvaluateHandsTheImagesAndValues) {
  Start();
  ASSERT_TRUE(Configure());
  NeuralInputs in = Inputs();
  // Above the range on purpose: Evaluate clamps it to 1, separately from the clamp at creation,
  // which here saw only 0.5.
  in.intensity = 4.0f;
  in.reset = true;
  ASSERT_TRUE(Backend().Evaluate(in));
  const NgxVkResource& colour = ngx_.evaluated.at("DLSSNR.Color");
  EXPECT_EQ(colour.imageView.image, reinterpret_cast<VkImage>(1));
  EXPECT_EQ(colour.imageView.view, reinterpret_cast<VkImageView>(1001));
  EXPECT_EQ(colour.imageView.format, VK_FORMAT_R16G16B16A16_SFLOAT);
  EXPECT_EQ(colour.imageView.range.aspectMask, VK_IMAGE_ASPECT_COLOR_BIT);
  EXPECT_FALSE(colour.readWrite);
  // The output is the image NGX writes to, so it is marked for reading and writing, while the
  // colour input is not.
  EXPECT_TRUE(ngx_.evaluated.at("DLSSNR.Output").readWrite);
  EXPECT_EQ(ngx_.evaluated.at("DLSSNR.Depth").imageView.range.aspectMask, VK_IMAGE_ASPECT_DEPTH_BIT);
  EXPECT_EQ(ngx_.evaluated.at("DLSSNR.MVec").imageView.image, reinterpret_cast<VkImage>(4));
  EXPECT_EQ(ngx_.evaluated.count("DLSSNR.ControlMask"), 0u);
  // Without a mask the parameter is still written, as 0. Parameters outlive a single evaluation,
  // so leaving it out would let an earlier mask stay in force.
  EXPECT_EQ(Value("DLSSNR.ControlMask"), 0);
  EXPECT_EQ(Value("DLSSNR.Width"), 1280);
  EXPECT_EQ(Value("DLSSNR.Height"), 720);
  EXPECT_EQ(Value("DLSSNR.DepthInverted"), 1);
  EXPECT_EQ(Value("DLSSNR.MVecScaleX"), 1280);
  EXPECT_EQ(Value("DLSSNR.MVecScaleY"), 720);
  EXPECT_EQ(Value("DLSSNR.ScalingRatio"), 1);
  EXPECT_EQ(Value("DLSSNR.Reset"), 1);
  // The feature was created with style 1; the style of the inputs takes its place for this
  // evaluation.
  EXPECT_EQ(Value("DLSSNR.Style"), 2);
  EXPECT_EQ(Value("DLSSNR.Intensity"), 1);

  // The control mask goes only with its flag and its image.
  struct Case {
    bool flag;
    std::uint64_t image;
    double set;
  };
  // In the second case Image(0, ...) has image 0 but view 1000, so it is the image handle that
  // decides. The two cases without a mask come after the one with it, so a mask left over from the
  // first round would show.
  for (const Case c : {Case{true, 9, 1}, Case{true, 0, 0}, Case{false, 9, 0}}) {
    in.controlMaskPresent = c.flag;
    in.controlMask = Image(c.image, 9, 1280, 720);
    ASSERT_TRUE(Backend().Evaluate(in));
    EXPECT_EQ(Value("DLSSNR.ControlMask"), c.set) << c.flag << " " << c.image;
    EXPECT_EQ(ngx_.evaluated.count("DLSSNR.ControlMask"), c.set == 1 ? 1u : 0u);
  }
}

TEST_F(NeuralBackendTest, AFailedEvaluationIsLoggedOncePerFeature) {
  Start();
  ASSERT_TRUE(Configure());
  ngx_.evaluateResult = 0xBAD00004u;
  test::LogCapture log;
  EXPECT_FALSE(Backend().Evaluate(Inputs()));
  EXPECT_FALSE(Backend().Evaluate(Inputs()));
  EXPECT_THAT(log.Lines("error"), ElementsAre("neural rendering: evaluate failed (0xbad00004)"));
  // The failure is remembered with the feature. Releasing it and creating another lets the next
  // failure be logged again, so the capture, which spans both features, ends with two lines after
  // three failed evaluations.
  Backend().Release();
  ASSERT_TRUE(Configure());
  EXPECT_FALSE(Backend().Evaluate(Inputs()));
  EXPECT_THAT(log.Lines("error"), ElementsAre("neural rendering: evaluate failed (0xbad00004)",
                                              "neural rendering: evaluate failed (0xbad00004)"));
}

TEST_F(NeuralBackendTest, ReleaseAndDestructionWaitForTheGpuFirst) {
  Start();
  ASSERT_TRUE(Configure());
  Backend().Release();
  Backend().Release();  // nothing left: no second wait
  EXPECT_FALSE(Backend().IsReady());
  EXPECT_THAT(ngx_.calls, ElementsAre("create 18", "wait", "release"));
  ASSERT_TRUE(Configure());
  ngx_.calls.clear();
  backend_.reset();
  // There are two waits: one before the feature is released and one before NGX shuts down.
  // "destroy" has to come between them, while NGX is still up.
  EXPECT_THAT(ngx_.calls, ElementsAre("wait", "release", "destroy", "wait", "shutdown"));
}

}  // namespace
}  // namespace hv
