/*
 * Drives the Streamline wrapper through loading, device reports, the per-frame calls, constants,
 * Reflex limits, multipliers and the DirectX 12 services. The fixture puts a fake runtime behind
 * the wrapper's seams; a test scripts the fake's answers, calls the wrapper, then compares what
 * the fake recorded, what was logged and which texts come back. The wrapper's state outlives a
 * single call, so the order of steps inside a test matters. Whatever Load reads, such as files,
 * exports and the init result, must be scripted before it; the other answers can change between
 * calls.
 */
#include "upscale/streamline/streamline.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "platform/env.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "upscale/streamline/fake_runtime.h"
#include "upscale/streamline/runtime_seams.h"

namespace hv::streamline {
namespace {

using test::FakeRuntime;

// Owns the fake and connects it to the wrapper for the length of one test. Nothing is loaded after
// SetUp: a test calls LoadFake or Load itself, once its script is in place.
class StreamlineTest : public ::testing::Test {
 protected:
  // The verbose variable is removed before and after each test, so neither the caller's
  // environment nor an earlier test can change the log level.
  void SetUp() override {
    ::unsetenv("HV_SL_VERBOSE");
    // The exports answer from this pointer, so it is set before the wrapper gets the seams that
    // lead to them.
    test::CurrentFake() = &fake_;
    UseRuntime(fake_.Seams());
  }
  void TearDown() override {
    // The fake's seams hold a pointer to fake_, which dies with the fixture, so the wrapper is
    // given others first.
    UseRuntime(RuntimeSeams{});
    test::CurrentFake() = nullptr;
    ::unsetenv("HV_SL_VERBOSE");
  }
  // Loads over the fake and forgets the calls Load made.
  void LoadFake(bool d3d12 = false) {
    std::string reason;
    // A failing ASSERT_TRUE leaves this helper only; the calling test carries on.
    ASSERT_TRUE(Load("/logs", reason, d3d12)) << reason;
    // Just the list of calls is emptied. Counters such as moduleLoads and the recorded preferences
    // stay, and tests read them after this helper.
    fake_.calls.clear();
  }
  // Installing the seams again makes the next Load go through its steps anew, where it would
  // otherwise answer that the runtime is loaded already.
  void Reinstall() { UseRuntime(fake_.Seams()); }

  FakeRuntime fake_;
};

// ---------------------------------------------------------------- Load

struct LoadCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table must not capture anything.
  void (*arrange)(FakeRuntime&);
  bool d3d12;
  const char* reason;  // empty: loads
  // How often each seam was reached, which shows where Load stopped: 0, 0 at the probe, 1, 0 at
  // the signature, 1, 1 at the module load or later.
  int verifications, moduleLoads;
};

class LoadCases : public StreamlineTest, public ::testing::WithParamInterface<LoadCase> {};

// Each case breaks one step and expects that step's text, with the seam counts proving that the
// later ones were not tried.
TEST_P(LoadCases, AnswersWithTheFirstFailingStep) {
  const LoadCase& c = GetParam();
  c.arrange(fake_);
  test::LogCapture log;
  std::string reason;
  const bool loaded = Load("/logs", reason, c.d3d12);
  EXPECT_EQ(loaded, std::string(c.reason).empty());
  EXPECT_EQ(Loaded(), loaded);
  EXPECT_EQ(reason, c.reason);
  EXPECT_EQ(fake_.verifications, c.verifications);
  EXPECT_EQ(fake_.moduleLoads, c.moduleLoads);
  // A refused load must leave the wrapper as if it had not been called: no Vulkan entry point, and
  // thin calls that answer "not initialized" without reaching an export.
  if (!loaded) {
    EXPECT_EQ(InstanceProcAddr(), nullptr);
    EXPECT_EQ(Evaluate(kFeatureDlss, nullptr, nullptr, 0, nullptr), kResultNotInitialized);
  }
}

// The needed exports depend on the API: a missing slUpgradeInterface stops DirectX 12 but not
// Vulkan, and a missing vkGetInstanceProcAddr stops Vulkan. A code without a text of its own keeps
// its number, as 33 does in "error (33)".
INSTANTIATE_TEST_SUITE_P(
    Steps, LoadCases,
    ::testing::Values(
        LoadCase{"EmptyFolder", [](FakeRuntime& f) { f.files.clear(); }, false,
                 "sl.interposer.dll is missing next to hv", 0, 0},
        LoadCase{"Unsigned", [](FakeRuntime& f) { f.verifies = false; }, false,
                 "sl.interposer.dll does not carry NVIDIA's signature", 1, 0},
        LoadCase{"LoaderFails", [](FakeRuntime& f) { f.loads = false; }, false, "sl.interposer.dll could not be loaded",
                 1, 1},
        LoadCase{"NoUpgradeOnD3d12", [](FakeRuntime& f) { f.missingExports = {"slUpgradeInterface"}; }, true,
                 "sl.interposer.dll has not the Streamline exports", 1, 1},
        LoadCase{"NoUpgradeOnVulkan", [](FakeRuntime& f) { f.missingExports = {"slUpgradeInterface"}; }, false, "", 1,
                 1},
        LoadCase{"NoVulkanEntryOnVulkan", [](FakeRuntime& f) { f.missingExports = {"vkGetInstanceProcAddr"}; }, false,
                 "sl.interposer.dll has not the Streamline exports", 1, 1},
        LoadCase{"NoCoreExport", [](FakeRuntime& f) { f.missingExports = {"slFreeResources"}; }, true,
                 "sl.interposer.dll has not the Streamline exports", 1, 1},
        LoadCase{"InitNoPlugins", [](FakeRuntime& f) { f.initResult = 8; }, false, "slInit failed: no plugins (8)", 1,
                 1},
        LoadCase{"InitUnknownCode", [](FakeRuntime& f) { f.initResult = 33; }, true, "slInit failed: error (33)", 1, 1},
        LoadCase{"Loads", [](FakeRuntime&) {}, false, "", 1, 1}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

// Runs the default probe and signature check on a file that is there under the right name but is
// plain text. Only the module load is replaced, so a wrongly accepted file would raise the counter
// rather than be loaded.
TEST_F(StreamlineTest, APlantedUnsignedFileIsRefusedByTheRealCheckAndNeverLoaded) {
  test::ScratchDir dir;
  test::WriteFileText(dir / "sl.interposer.dll", "MZ not a signed module");
  RuntimeSeams seams;  // the platform's probe and signature check
  seams.programFolder = dir.path();
  int loads = 0;
  // The comma operator counts the call and then answers true.
  seams.loadModule = [&loads](const CheckedFile&) { return ++loads, true; };
  UseRuntime(seams);
  std::string reason;
  EXPECT_FALSE(Load(dir.path() / "streamline", reason, false));
  EXPECT_EQ(reason, "sl.interposer.dll does not carry NVIDIA's signature");
  EXPECT_EQ(loads, 0);
}

TEST_F(StreamlineTest, TheRealProbeFindsNothingInAnEmptyFolder) {
  test::ScratchDir dir;
  RuntimeSeams seams;
  seams.programFolder = dir.path();
  int checks = 0;
  // This check would accept anything, so the refusal can come from the probe alone, and checks
  // staying 0 shows that it came first.
  seams.verify = [&checks](const std::filesystem::path&, CheckedFile&) { return ++checks, true; };
  UseRuntime(seams);
  std::string reason;
  EXPECT_FALSE(Load(dir.path(), reason, false));
  EXPECT_EQ(reason, "sl.interposer.dll is missing next to hv");
  EXPECT_EQ(checks, 0);
}

// With no folder given, the interposer is looked for beside the program only:
// one planted in the working folder is never looked at, checked or loaded.
TEST_F(StreamlineTest, AnInterposerInTheWorkingFolderIsNeverConsidered) {
  test::ScratchDir dir;
  test::WriteFileText(dir / "sl.interposer.dll", "MZ planted");
  // The working folder belongs to the whole process, so the old one is kept to be put back.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  RuntimeSeams seams;  // no folder: the executable's own
  std::vector<std::filesystem::path> asked;
  // Notes every path asked for, then answers from the disk, so a probe of the working folder would
  // find the file there.
  seams.exists = [&asked](const std::filesystem::path& p) {
    asked.push_back(p);
    std::error_code ec;
    return std::filesystem::exists(p, ec);
  };
  int checks = 0, loads = 0;
  seams.verify = [&checks](const std::filesystem::path&, CheckedFile&) { return ++checks, true; };
  seams.loadModule = [&loads](const CheckedFile&) { return ++loads, true; };
  UseRuntime(seams);
  std::string reason;
  const bool loaded = Load(dir.path(), reason, false);
  // Restored before the first assertion, because a failing ASSERT returns at once and later tests
  // would inherit the scratch folder.
  std::filesystem::current_path(before);
  // The test's premise: with an interposer beside the test program, the probe would rightly
  // succeed and the checks below would say nothing.
  ASSERT_FALSE(std::filesystem::exists(ProgramFolder() / "sl.interposer.dll")) << "the test program's folder holds one";
  EXPECT_FALSE(loaded);
  EXPECT_EQ(reason, "sl.interposer.dll is missing next to hv");
  EXPECT_EQ(checks, 0);
  EXPECT_EQ(loads, 0);
  // The loop below passes on an empty list, so at least one probe is required first.
  ASSERT_FALSE(asked.empty());
  for (const std::filesystem::path& p : asked) {
    // A bare "sl.interposer.dll" has an empty parent path and would pass the comparison with dir,
    // although it resolves in the working folder. Asking for an absolute path rules that out.
    EXPECT_TRUE(p.is_absolute()) << p;
    EXPECT_NE(p.parent_path(), dir.path()) << p;
    EXPECT_EQ(p.parent_path(), ProgramFolder()) << p;
  }
}

// The first load fails at the exports, after the module is in memory and before slInit. The second
// checks the file again, hence two verifications, but reuses the module, hence one load.
TEST_F(StreamlineTest, RefusedOnD3d12TheSameFileLoadsOnVulkanAndTheModuleLoadsOnce) {
  fake_.missingExports = {"slUpgradeInterface"};
  std::string reason;
  EXPECT_FALSE(Load("/logs", reason, true));
  EXPECT_FALSE(Loaded());
  EXPECT_EQ(fake_.CallCount("slInit"), 0);
  EXPECT_TRUE(Load("/logs", reason, false));
  EXPECT_TRUE(Loaded());
  EXPECT_FALSE(LoadedForD3d12());
  EXPECT_NE(InstanceProcAddr(), nullptr);
  EXPECT_EQ(fake_.moduleLoads, 1);
  EXPECT_EQ(fake_.verifications, 2);
}

// Once loaded, a further Load answers true whatever its arguments. The second call names another
// folder and DirectX 12, yet no seam is reached and the wrapper stays on Vulkan.
TEST_F(StreamlineTest, SuccessLogsAndASecondLoadTouchesNothing) {
  test::LogCapture log;
  std::string reason;
  ASSERT_TRUE(Load("/logs", reason, false));
  EXPECT_TRUE(log.Contains("info  streamline: 2.14.1 loaded for Vulkan from /opt/hv, log in /logs")) << log.Text();
  const int probes = fake_.probes, verifications = fake_.verifications, lookups = fake_.lookups;
  EXPECT_TRUE(Load("/elsewhere", reason, true));
  EXPECT_EQ(fake_.probes, probes);
  EXPECT_EQ(fake_.verifications, verifications);
  EXPECT_EQ(fake_.lookups, lookups);
  EXPECT_EQ(fake_.CallCount("slInit"), 1);
  EXPECT_FALSE(LoadedForD3d12());
}

// On DirectX 12 there is no Vulkan entry point to give out, so InstanceProcAddr() is null although
// the load succeeded.
TEST_F(StreamlineTest, D3d12LoadNamesManualHooking) {
  test::LogCapture log;
  LoadFake(true);
  EXPECT_TRUE(LoadedForD3d12());
  EXPECT_EQ(InstanceProcAddr(), nullptr);
  EXPECT_TRUE(log.Contains("streamline: 2.14.1 loaded for DirectX 12 (manual hooking) from /opt/hv, log in /logs"));
}

// ---------------------------------------------------------------- preferences

TEST_F(StreamlineTest, PreferencesOnVulkan) {
  LoadFake();
  EXPECT_EQ(fake_.logLevel, 1u);
  ASSERT_EQ(fake_.pluginPaths.size(), 1u);
  EXPECT_EQ(fake_.pluginPaths[0], L"/opt/hv");
  EXPECT_EQ(fake_.logsAndData, L"/logs");
  EXPECT_EQ(fake_.features, (std::vector<std::uint32_t>{0, 1000, 3, 4}));
  EXPECT_EQ(fake_.renderApi, 2u);
  EXPECT_EQ(fake_.flags, 0x81u);  // no over-the-air updates
  EXPECT_EQ(fake_.engineVersion, "1.0");
  // The version is packed in 16-bit fields from the top: 2.14.1 has 2 at bit 48, 14 at bit 32 and
  // 1 at bit 16. The lowest field is not checked.
  EXPECT_EQ(fake_.sdkVersion >> 48, 2u);
  EXPECT_EQ((fake_.sdkVersion >> 32) & 0xFFFF, 14u);
  EXPECT_EQ((fake_.sdkVersion >> 16) & 0xFFFF, 1u);
  std::string reason;
  // Load alone settles this reason from the files in the folder; no device has been reported yet.
  EXPECT_FALSE(RayReconstructionSupported(&reason));
  EXPECT_EQ(reason, "sl.dlss_d.dll or nvngx_dlssd.dll is missing next to hv");
}

TEST_F(StreamlineTest, PreferencesOnD3d12) {
  // Both files are present, so missing files cannot be the cause of the refusal expected below.
  fake_.files.insert({"sl.dlss_d.dll", "nvngx_dlssd.dll"});
  LoadFake(true);
  EXPECT_EQ(fake_.features, (std::vector<std::uint32_t>{1000, 3, 4}));
  EXPECT_EQ(fake_.renderApi, 1u);
  // The Vulkan value 0x81 with bit 0x04 added.
  EXPECT_EQ(fake_.flags, 0x85u);
  std::string reason;
  EXPECT_FALSE(RayReconstructionSupported(&reason));
  EXPECT_EQ(reason, "runs through NGX on DirectX 12");
}

TEST_F(StreamlineTest, VerboseLevelWithTheVariableSetToAnything) {
  ::setenv("HV_SL_VERBOSE", "", 1);
  LoadFake();
  EXPECT_EQ(fake_.logLevel, 2u);
}

// One file of the pair is not enough: the feature list keeps its four entries until both are
// there, and then 1001 is appended.
TEST_F(StreamlineTest, RayReconstructionNeedsBothFiles) {
  for (const char* only : {"sl.dlss_d.dll", "nvngx_dlssd.dll"}) {
    fake_.files = {"sl.interposer.dll", only};
    // Without this the second round would meet a loaded runtime and still see the first round's
    // features.
    Reinstall();
    LoadFake();
    EXPECT_EQ(fake_.features.size(), 4u) << only;
    std::string reason;
    EXPECT_FALSE(RayReconstructionSupported(&reason));
    EXPECT_EQ(reason, "sl.dlss_d.dll or nvngx_dlssd.dll is missing next to hv");
  }
  fake_.files = {"sl.interposer.dll", "sl.dlss_d.dll", "nvngx_dlssd.dll"};
  Reinstall();
  LoadFake();
  EXPECT_EQ(fake_.features, (std::vector<std::uint32_t>{0, 1000, 3, 4, 1001}));
  test::LogCapture log;
  // The files only let the feature be asked for; whether it is supported is read after the device
  // report, where the fake answers 0 for it.
  ReportDeviceSupport(nullptr, nullptr, nullptr);
  // Starts with a text to show that success clears the reason rather than leaving the caller's.
  std::string reason = "stale";
  EXPECT_TRUE(RayReconstructionSupported(&reason));
  EXPECT_EQ(reason, "");
  EXPECT_TRUE(log.Contains("streamline: DLSS Ray Reconstruction ok"));
}

// ---------------------------------------------------------------- log callback and result texts

TEST_F(StreamlineTest, OnLogStripsLineBreaksAndFollowsTheType) {
  // Type 1 becomes a warning and type 2 an error. Types 0 and 3 are dropped here, since the
  // verbose variable is not set. The whole run of line breaks at the end goes, not just one pair.
  test::LogCapture log;
  OnLog(1, "a\r\n\r\n");
  OnLog(2, "b\n");
  OnLog(0, "quiet");
  OnLog(3, nullptr);
  EXPECT_EQ(log.LevelLines(), (std::vector<std::string>{"warn streamline: a", "error streamline: b"}));
}

// Even "0" turns verbose on: the variable's presence counts, not its value. An unknown type such
// as 7 is then written as info, and a null message as an empty text.
TEST_F(StreamlineTest, OnLogWritesInfoWhenVerbose) {
  ::setenv("HV_SL_VERBOSE", "0", 1);
  LoadFake();
  test::LogCapture log;
  OnLog(0, "hello\r\n");
  OnLog(7, nullptr);
  EXPECT_EQ(log.LevelLines(), (std::vector<std::string>{"info streamline: hello", "info streamline: "}));
}

// Codes without a text of their own, here 1, 33 and -1, share "error". ResultName is called
// without a load or a fixture, so a plain TEST will do.
TEST(StreamlineResultName, EveryCode) {
  const std::vector<std::pair<Result, std::string>> table{
      {0, "ok"},
      {2, "driver out of date"},
      {3, "Windows out of date"},
      {4, "hardware-accelerated GPU scheduling is off"},
      {6, "no supported adapter"},
      {7, "adapter not supported"},
      {8, "no plugins"},
      {15, "NGX failed"},
      {23, "slInit not called"},
      {31, "feature missing"},
      {32, "feature not supported"},
      {34, "feature failed to load"},
      {1, "error"},
      {33, "error"},
      {-1, "error"},
  };
  for (const auto& [code, text] : table) EXPECT_EQ(ResultName(code), text) << code;
}

// ---------------------------------------------------------------- device support

struct SupportCase {
  // The runtime's answers for the three features frame generation needs, 0 being supported.
  Result dlssg, reflex, pcl;
  bool supported;
  // For DLSS-G the text of its own result code, so 2 gives "driver out of date". Reflex and PCL
  // have one fixed sentence each: PCL's 31 and 32 both give "PCL is not supported".
  const char* status;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in SupportCase's namespace.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const SupportCase& c, std::ostream* os) {
  *os << "dlssg " << c.dlssg << ", reflex " << c.reflex << ", pcl " << c.pcl;
}

class SupportCases : public StreamlineTest, public ::testing::WithParamInterface<SupportCase> {};

TEST_P(SupportCases, FrameGenerationNeedsAllThree) {
  const SupportCase& c = GetParam();
  // The answers are asked for by the device report, so scripting them at any point before that
  // call would do.
  fake_.support = {{kFeatureDlssg, c.dlssg}, {kFeatureReflex, c.reflex}, {kFeaturePcl, c.pcl}};
  LoadFake();
  ReportDeviceSupport(nullptr, nullptr, nullptr);
  std::string reason = "stale";
  EXPECT_EQ(FrameGenerationSupported(&reason), c.supported);
  EXPECT_EQ(reason, c.status);
  // The callers give the status as the reason frame generation is off: a
  // refusal always names what is missing.
  EXPECT_EQ(reason.empty(), c.supported);
  // DLSS has no entry in support, so the fake answers 0 for it: it stands whatever becomes of
  // frame generation.
  EXPECT_TRUE(DlssSupported());
}

TEST_P(SupportCases, TheDirectX12DeviceReportNamesTheSameFeature) {
  const SupportCase& c = GetParam();
  fake_.support = {{kFeatureDlssg, c.dlssg}, {kFeatureReflex, c.reflex}, {kFeaturePcl, c.pcl}};
  LoadFake(true);
  const std::uint8_t luid[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // On DirectX 12 handing over the device also runs the support queries, so no separate report is
  // called. The fake stores the pointer without using it, so null will do.
  SetD3d12Device(nullptr, luid);
  std::string reason = "stale";
  EXPECT_EQ(FrameGenerationSupported(&reason), c.supported);
  EXPECT_EQ(reason, c.status);
  EXPECT_EQ(reason.empty(), c.supported);
}

// The status names the first missing feature in the order DLSS-G, Reflex, PCL.
INSTANTIATE_TEST_SUITE_P(Answers, SupportCases,
                         ::testing::Values(SupportCase{0, 0, 0, true, ""},
                                           SupportCase{2, 0, 0, false, "driver out of date"},
                                           SupportCase{32, 32, 0, false, "feature not supported"},
                                           SupportCase{31, 32, 32, false, "feature missing"},
                                           SupportCase{0, 32, 0, false, "Reflex is not supported"},
                                           SupportCase{0, 32, 32, false, "Reflex is not supported"},
                                           SupportCase{0, 0, 32, false, "PCL is not supported"},
                                           SupportCase{0, 0, 31, false, "PCL is not supported"}));

TEST_F(StreamlineTest, DeviceReportLinesVsyncFlagAndReflex) {
  // Three scripted answers feed the report: DLSS is refused with 7, requirement bit 3 means v-sync
  // must be off, and 3 generated frames plus the rendered one make the 4x in the log.
  fake_.support = {{kFeatureDlss, 7}};
  fake_.requirementsFlags = 1u << 3;
  fake_.state.maxFramesToGenerate = 3;
  LoadFake();
  test::LogCapture log;
  // A local's address acts as the device handle. It is only compared, not dereferenced.
  int physical = 0;
  ReportDeviceSupport(nullptr, reinterpret_cast<VkPhysicalDevice_T*>(&physical), nullptr);
  EXPECT_FALSE(DlssSupported());
  EXPECT_TRUE(FrameGenerationNeedsVsyncOff());
  ASSERT_FALSE(fake_.adapters.empty());
  EXPECT_EQ(fake_.adapters[0].physicalDevice, reinterpret_cast<VkPhysicalDevice_T*>(&physical));
  EXPECT_EQ(log.Lines("info"),
            (std::vector<std::string>{
                "streamline: DLSS adapter not supported, DLSS Frame Generation ok, Reflex ok, PCL ok, frame "
                "generation needs v-sync off",
                "frame generation: runtime supports up to 4x (menu maximum 4x)",
                "frame generation: DLSS multiplier capability 4x"}));
  // The report itself switches Reflex on, once, with no frame limit.
  ASSERT_EQ(fake_.reflex.size(), 1u);
  EXPECT_EQ(fake_.reflex[0].mode, 1u);
  EXPECT_EQ(fake_.reflex[0].frameLimitUs, 0u);
  EXPECT_FALSE(fake_.reflex[0].useMarkersToOptimize);
  // Low latency is on with limit 0: a limit of 0 is not set again.
  SetFrameLimit(0);
  EXPECT_EQ(fake_.reflex.size(), 1u);
}

TEST_F(StreamlineTest, NothingIsReportedWithoutTheRuntime) {
  ReportDeviceSupport(nullptr, nullptr, nullptr);
  SetD3d12Device(nullptr, nullptr);
  EXPECT_TRUE(fake_.calls.empty());
  std::string reason;
  EXPECT_FALSE(FrameGenerationSupported(&reason));
  EXPECT_EQ(reason, "Streamline is not loaded");
  // Starts as true to show that a failed query leaves the caller's flag alone.
  bool loaded = true;
  EXPECT_FALSE(FrameGenerationLoaded(loaded));
  EXPECT_TRUE(loaded);
}

// A device the runtime refuses ends the report there: no feature is asked about, and the refusal
// becomes the reason frame generation is off.
TEST_F(StreamlineTest, SetD3d12DeviceFailureTurnsFrameGenerationOff) {
  fake_.setDeviceResult = 7;
  LoadFake(true);
  test::LogCapture log;
  int device = 0;
  const std::uint8_t luid[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  SetD3d12Device(&device, luid);
  EXPECT_EQ(fake_.device, &device);
  std::string reason;
  EXPECT_FALSE(FrameGenerationSupported(&reason));
  EXPECT_EQ(reason, "slSetD3DDevice failed: adapter not supported");
  EXPECT_EQ(log.LevelLines(),
            (std::vector<std::string>{"error streamline: slSetD3DDevice failed: adapter not supported"}));
  EXPECT_EQ(fake_.CallCount("slIsFeatureSupported"), 0);
}

TEST_F(StreamlineTest, SetD3d12DeviceAsksWithTheLuid) {
  LoadFake(true);
  test::LogCapture log;
  const std::uint8_t luid[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  SetD3d12Device(nullptr, luid);
  // One query each for DLSS-G, Reflex and PCL. DLSS itself is not asked about on DirectX 12, which
  // is why DlssSupported() is false below although the fake would answer 0.
  ASSERT_EQ(fake_.adapters.size(), 3u);
  EXPECT_EQ(fake_.adapters[0].luidSize, 8u);
  EXPECT_EQ(std::memcmp(fake_.adapters[0].luid, luid, 8), 0);
  EXPECT_TRUE(FrameGenerationSupported());
  EXPECT_FALSE(DlssSupported());
  EXPECT_TRUE(log.Contains("streamline: DirectX 12 device set; DLSS Frame Generation ok, Reflex ok, PCL ok"));
}

// ---------------------------------------------------------------- frame protocol

TEST_F(StreamlineTest, ThinCallsAnswerNotInitialisedWithoutTheRuntime) {
  // 23 is the code for "slInit not called". The wrapper gives it by itself: the empty call list at
  // the end shows that no export was reached, by the calls without a result either.
  EXPECT_EQ(Evaluate(kFeatureDlss, nullptr, nullptr, 0, nullptr), 23);
  EXPECT_EQ(TagForFrame(nullptr, 0, nullptr), 23);
  EXPECT_EQ(SetFeatureLoaded(kFeatureDlssg, true), 23);
  void* function = nullptr;
  EXPECT_EQ(GetFeatureFunction(kFeatureReflex, "slReflexSleep", &function), 23);
  DlssgStateRecord state;
  EXPECT_EQ(GetDlssgState(ViewportHandle{}, state), 23);
  FreeResources(kFeatureDlssg);
  BeginFrame();
  SetMarker(1);
  EXPECT_TRUE(fake_.calls.empty());
}

TEST_F(StreamlineTest, NoTokenNoSleepNoMarkersNoTags) {
  // The fake still writes a token with this failing result, so the wrapper has to go by the result
  // and drop it.
  fake_.tokenResult = 2;
  LoadFake();
  BeginFrame();
  EXPECT_EQ(FrameToken(), nullptr);
  SetMarker(1);
  EXPECT_EQ(TagForFrame(nullptr, 0, nullptr), 23);
  EXPECT_EQ(fake_.sleeps, 0);
  EXPECT_TRUE(fake_.markers.empty());
  // The token request is the one call that got through. The sleep, the marker and the tags were
  // all held back for want of a token.
  EXPECT_EQ(fake_.calls, (std::vector<std::string>{"slGetNewFrameToken"}));
  fake_.tokenResult = 0;
  // The opposite case: the runtime reports success but gives no token, which must count as having
  // none.
  fake_.tokenNull = true;
  BeginFrame();
  EXPECT_EQ(FrameToken(), nullptr);
  EXPECT_EQ(fake_.sleeps, 0);
}

// BeginFrame takes the token, sleeps once and sets marker 0 itself, so the 3 set here comes
// second.
TEST_F(StreamlineTest, ATokenSleepsMarksAndTags) {
  LoadFake();
  BeginFrame();
  EXPECT_NE(FrameToken(), nullptr);
  EXPECT_EQ(fake_.sleeps, 1);
  SetMarker(3);
  EXPECT_EQ(fake_.markers, (std::vector<std::uint32_t>{0, 3}));
  EXPECT_EQ(TagForFrame(nullptr, 0, nullptr), 0);
}

// A failing fetch passes its own code on, here 32. A fetch that succeeds without a function
// becomes 31, "feature missing", and nothing is called through the null pointer.
TEST_F(StreamlineTest, FeatureFunctionWrappersAnswerTheFetch) {
  LoadFake();
  DlssgStateRecord state;
  fake_.fetchResult = 32;
  EXPECT_EQ(GetDlssgState(ViewportHandle{}, state), 32);
  fake_.fetchResult = 0;
  fake_.missingFunctions = {"slDLSSGGetState", "slDLSSGSetOptions"};
  EXPECT_EQ(GetDlssgState(ViewportHandle{}, state), 31);
  EXPECT_EQ(SetDlssgOptions(ViewportHandle{}, DlssgOptions{}), 31);
  EXPECT_EQ(fake_.stateQueries, 0);
}

// ---------------------------------------------------------------- constants

FrameConstants SampleConstants() {
  FrameConstants c{};
  // Not a believable camera: the matrices are chosen to be invertible and easy to work by hand.
  const glm::mat4 current(2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 3.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.5f, 0.0f, 0.25f,
                          1.0f);
  const glm::mat4 previous(1.0f, 0.5f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 2.0f, 0.0f, 0.0f, 1.0f, 0.0f,
                           1.0f);
  for (int col = 0; col < 4; ++col) {
    for (int row = 0; row < 4; ++row) {
      // glm indexes by column, then row, so the flat arrays are column-major: element [2][3] lands
      // at index 11.
      c.viewToClip[col * 4 + row] = current[col][row];
      c.worldToClip[col * 4 + row] = current[col][row];
      c.previousWorldToClip[col * 4 + row] = previous[col][row];
    }
  }
  c.jitter[0] = 0.25f;
  c.jitter[1] = -0.25f;
  c.motionVectorScale[0] = 1.0f;
  c.motionVectorScale[1] = 1.0f;
  c.nearPlane = 0.1f;
  c.verticalFieldOfView = 1.2f;
  c.aspectRatio = 16.0f / 9.0f;
  c.reset = 1;
  return c;
}

TEST_F(StreamlineTest, ConstantsWithMatricesInDoubles) {
  LoadFake();
  SetConstants(SampleConstants());
  EXPECT_TRUE(fake_.constants.empty());  // no token yet
  BeginFrame();
  SetConstants(SampleConstants());
  ASSERT_EQ(fake_.constants.size(), 1u);
  EXPECT_TRUE(ConstantsSet());
  const Constants& c = fake_.constants[0];
  // previous x inverse(current), worked by hand: current scales x by 2, y by
  // 3, maps z to z + w and adds (0.5, 0, 0.25) to w's column.
  const glm::dmat4 current(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 1, 0.5, 0, 0.25, 1);
  const glm::dmat4 previous(1, 0.5, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 1, 0, 1);
  // Read from the right: back from the current clip space to the world, then forward into the
  // previous frame's clip space. It is worked in doubles as the test's reference and narrowed to
  // float only for the comparison.
  const glm::dmat4 expected = previous * glm::inverse(current);
  // The opposite direction must be the inverse of the first, not a product that merely resembles
  // it.
  const glm::dmat4 back = glm::inverse(expected);
  for (int col = 0; col < 4; ++col) {
    for (int row = 0; row < 4; ++row) {
      EXPECT_FLOAT_EQ(c.clipToPrevClip[col * 4 + row], static_cast<float>(expected[col][row])) << col << row;
      EXPECT_FLOAT_EQ(c.prevClipToClip[col * 4 + row], static_cast<float>(back[col][row])) << col << row;
      EXPECT_FLOAT_EQ(c.clipToLensClip[col * 4 + row], col == row ? 1.0f : 0.0f);
    }
  }
  // One element by hand: inverse(current) maps x by 1/2 and subtracts 0.25
  // of w; previous keeps x and adds 0.5 x to y: y row of column 0 is 0.25.
  EXPECT_FLOAT_EQ(c.clipToPrevClip[1], 0.25f);
  // Not part of the sample: the wrapper supplies the far plane itself, while the near plane and
  // the jitter are passed through.
  EXPECT_FLOAT_EQ(c.cameraFar, 100000.0f);
  EXPECT_FLOAT_EQ(c.cameraNear, 0.1f);
  EXPECT_FLOAT_EQ(c.jitterOffset[1], -0.25f);
  EXPECT_EQ(c.depthInverted, TriState::kTrue);
  EXPECT_EQ(c.cameraMotionIncluded, TriState::kTrue);
  EXPECT_EQ(c.motionVectors3d, TriState::kFalse);
  // Follows from the sample's reset = 1. The three flags before it have no field in what
  // SampleConstants fills.
  EXPECT_EQ(c.reset, TriState::kTrue);
  // UnsetConstants leaves this and the next value at the largest float, so these show that the
  // wrapper replaced them.
  EXPECT_FLOAT_EQ(c.motionVectorsInvalidValue, 0.0f);
  EXPECT_FLOAT_EQ(c.minRelativeLinearDepthObjectSeparation, 40.0f);
  EXPECT_FLOAT_EQ(c.cameraPinholeOffset[0], 0.0f);
}

TEST_F(StreamlineTest, ConstantsFlagOnlyOnSuccess) {
  fake_.constantsResult = 32;
  LoadFake();
  BeginFrame();
  SetConstants(SampleConstants());
  // The record did reach the runtime, so the flag below is false because of the refusal and not
  // for want of a token.
  EXPECT_EQ(fake_.constants.size(), 1u);
  EXPECT_FALSE(ConstantsSet());
}

// A record nobody filled must not look like real data. Zero could be a genuine offset or position,
// so unset numbers hold the largest float and unset flags kInvalid.
TEST(StreamlineConstants, UnsetRecordHoldsTheLargestFloatAndInvalidFlags) {
  const Constants c = UnsetConstants();
  const float big = std::numeric_limits<float>::max();
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(c.cameraViewToClip[i], big);
    EXPECT_EQ(c.clipToCameraView[i], big);
    EXPECT_EQ(c.clipToLensClip[i], big);
    EXPECT_EQ(c.clipToPrevClip[i], big);
    EXPECT_EQ(c.prevClipToClip[i], big);
  }
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(c.jitterOffset[i], big);
    EXPECT_EQ(c.motionVectorScale[i], big);
    EXPECT_EQ(c.cameraPinholeOffset[i], big);
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(c.cameraPosition[i], big);
    EXPECT_EQ(c.cameraForward[i], big);
  }
  EXPECT_EQ(c.cameraFar, big);
  EXPECT_EQ(c.motionVectorsInvalidValue, big);
  EXPECT_EQ(c.minRelativeLinearDepthObjectSeparation, big);
  EXPECT_EQ(c.reset, TriState::kInvalid);
  EXPECT_EQ(c.motionVectorsJittered, TriState::kInvalid);
}

// ---------------------------------------------------------------- Reflex

TEST_F(StreamlineTest, FrameLimitAppliesOnlyChanges) {
  LoadFake();
  SetFrameLimit(16666);
  SetFrameLimit(16666);
  // The second call with the same limit sent nothing.
  ASSERT_EQ(fake_.reflex.size(), 1u);
  EXPECT_EQ(fake_.reflex[0].frameLimitUs, 16666u);
  EXPECT_EQ(fake_.reflex[0].mode, 1u);
  fake_.reflexResult = 2;  // refused: tried again next frame
  SetFrameLimit(8000);
  SetFrameLimit(8000);
  // Both refused calls went out, 1 + 2 = 3, because a limit is remembered only once the runtime
  // accepts it.
  EXPECT_EQ(fake_.reflex.size(), 3u);
  fake_.reflexResult = 0;
  Shutdown();
  SetFrameLimit(0);
  EXPECT_EQ(fake_.reflex.size(), 3u);  // not loaded
  LoadFake();
  SetFrameLimit(16666);  // -1 again after the shutdown: applies
  EXPECT_EQ(fake_.reflex.size(), 4u);
}

TEST_F(StreamlineTest, D3d12FrameLimitWaitsForReflex) {
  LoadFake(true);
  // On DirectX 12 a limit is held back until Reflex has been switched on for frame generation.
  SetFrameLimit(16666);
  EXPECT_TRUE(fake_.reflex.empty());
  test::LogCapture log;
  SetD3d12Reflex(true);
  EXPECT_TRUE(log.Contains("info  streamline: Reflex low latency for DLSS Frame Generation on DirectX 12 (ok)"));
  SetFrameLimit(0);  // the limit is 0 now
  SetFrameLimit(16666);
  // Switching Reflex on sent the first record and the limit of 16666 the second. The 0 between
  // them matched the current limit and sent nothing.
  ASSERT_EQ(fake_.reflex.size(), 2u);
  EXPECT_EQ(fake_.reflex[1].frameLimitUs, 16666u);
  // A refused switch-off still sends its record and logs its line, with the runtime's answer in
  // brackets.
  fake_.reflexResult = 32;
  SetD3d12Reflex(false);
  EXPECT_TRUE(log.Contains("streamline: Reflex off for DLSS Frame Generation on DirectX 12 (feature not supported)"));
  EXPECT_EQ(fake_.reflex.back().mode, 0u);
}

// ---------------------------------------------------------------- unload and shutdown

TEST_F(StreamlineTest, UnloadFrameGeneration) {
  // Nothing is loaded yet, so there is nothing to unload.
  EXPECT_FALSE(UnloadFrameGeneration());
  fake_.support = {{kFeatureReflex, 32}};
  LoadFake();
  ReportDeviceSupport(nullptr, nullptr, nullptr);
  EXPECT_FALSE(UnloadFrameGeneration());  // not supported
  EXPECT_TRUE(fake_.setLoaded.empty());
  fake_.support.clear();
  // Support is read from the last report, so a new one is needed before the changed answers count.
  ReportDeviceSupport(nullptr, nullptr, nullptr);
  fake_.setLoadedResult = 34;
  EXPECT_FALSE(UnloadFrameGeneration());
  ASSERT_EQ(fake_.setLoaded.size(), 1u);
  EXPECT_EQ(fake_.setLoaded[0], (std::pair<std::uint32_t, bool>{kFeatureDlssg, false}));
  // The unload was refused, yet frame generation no longer counts as supported afterwards.
  EXPECT_FALSE(FrameGenerationSupported());
}

TEST_F(StreamlineTest, ShutdownResetsTheRunAndKeepsTheTexts) {
  // Gives each kind of state a value that differs from its start, so what the shutdown resets can
  // be told from what it keeps.
  fake_.support = {{kFeatureReflex, 32}};
  fake_.requirementsFlags = 1u << 3;
  LoadFake();
  ReportDeviceSupport(nullptr, nullptr, nullptr);
  RequestDlssgMultiplier(3);
  SetDlssgRuntimeMaximum(3);
  AddDlssgPresented(2);
  BeginFrame();
  test::LogCapture log;
  Shutdown();
  EXPECT_EQ(log.LevelLines(), (std::vector<std::string>{"info streamline: shut down (ok)"}));
  EXPECT_FALSE(Loaded());
  EXPECT_EQ(FrameToken(), nullptr);
  EXPECT_FALSE(DlssSupported());
  EXPECT_EQ(DlssgMultiplier(), 2u);  // runtime maximum back to 1
  EXPECT_EQ(DlssgPresentedTotals().samples, 0u);
  EXPECT_EQ(DlssgPresentedTotals().framesPresented, 0u);
  std::string reason;
  EXPECT_FALSE(FrameGenerationSupported(&reason));
  // The support itself is withdrawn, but the text naming the cause survives for whoever asks
  // later.
  EXPECT_EQ(reason, "Reflex is not supported");  // kept
  EXPECT_FALSE(RayReconstructionSupported(&reason));
  EXPECT_EQ(reason, "sl.dlss_d.dll or nvngx_dlssd.dll is missing next to hv");
  SetDlssgRuntimeMaximum(3);
  // A runtime maximum of 3 allows up to 4x, so the 3x requested before the shutdown applies in
  // full.
  EXPECT_EQ(EffectiveDlssgMultiplier(), 3u);  // the request was kept
  Shutdown();                                 // nothing more
  EXPECT_EQ(fake_.CallCount("slShutdown"), 1);
  LoadFake();
  EXPECT_EQ(fake_.moduleLoads, 1);  // the module stayed in memory
}

// ---------------------------------------------------------------- multiplier

TEST_F(StreamlineTest, RequestedMultiplierIsHeldAndLoggedOnChange) {
  struct Step {
    std::uint32_t request, stored;
    bool logged;
  };
  // The steps run in order, since a line is logged only when the stored value changes. A request
  // is held between 2 and 4: 7 is stored as 4 and logged, the 4 after it changes nothing, and 3 is
  // logged once.
  const std::vector<Step> steps{{0, 2, false}, {1, 2, false}, {2, 2, false}, {7, 4, true},
                                {4, 4, false}, {3, 3, true},  {3, 3, false}};
  for (const Step& step : steps) {
    test::LogCapture log;
    RequestDlssgMultiplier(step.request);
    // Lifts the menu maximum to 4x, so the effective multiplier shows the stored request without
    // being cut by the runtime.
    SetDlssgRuntimeMaximum(3);
    EXPECT_EQ(EffectiveDlssgMultiplier(), step.stored) << step.request;
    EXPECT_EQ(log.Contains("frame generation: DLSS multiplier requested"), step.logged) << step.request;
    SetDlssgRuntimeMaximum(1);
  }
}

TEST_F(StreamlineTest, RequestLineNamesEffectiveAndMenuMaximum) {
  test::LogCapture log;
  // With the runtime maximum at its lowest, the line must give both numbers: 4x was asked for, 2x
  // is what applies.
  RequestDlssgMultiplier(4);
  EXPECT_EQ(
      log.Lines("info"),
      (std::vector<std::string>{"frame generation: DLSS multiplier requested 4x, effective 2x (runtime maximum 2x)"}));
}

TEST_F(StreamlineTest, MenuMaximumFollowsTheRuntime) {
  // The runtime counts generated frames and the menu counts those plus the rendered one, held
  // between 2 and 4: 2 gives 3x, while 0 gives 2x and 5 gives 4x.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> table{{0, 2}, {1, 2}, {2, 3}, {3, 4}, {5, 4}};
  RequestDlssgMultiplier(4);
  for (const auto& [runtime, menu] : table) {
    SetDlssgRuntimeMaximum(runtime);
    EXPECT_EQ(DlssgMultiplier(), menu) << runtime;
    EXPECT_EQ(EffectiveDlssgMultiplier(), std::min(4u, menu)) << runtime;
  }
  EXPECT_EQ(DlssgMultiplier(), 4u);
  test::LogCapture log;
  // Going from 5 to 1 is a change and logs a line. The 1 that follows equals the stored value and
  // stays quiet, so one line is expected.
  SetDlssgRuntimeMaximum(0);  // stored as 1
  SetDlssgRuntimeMaximum(1);
  EXPECT_EQ(log.Lines("info"),
            (std::vector<std::string>{"frame generation: runtime supports up to 2x (menu maximum 2x)"}));
  EXPECT_EQ(DlssgMultiplier(), 2u);
  EXPECT_EQ(EffectiveDlssgMultiplier(), 2u);
}

TEST_F(StreamlineTest, PresentErrorsWarnFiveTimesPerApi) {
  test::LogCapture log;
  const std::int32_t vulkan = -4;
  const std::int32_t d3d12 = static_cast<std::int32_t>(0x887A0005u);
  // Six errors per API give 12 calls but 10 lines, so each API has its own count of five. The
  // calls alternate, which puts Vulkan's first line at index 0 and DirectX 12's at index 1.
  for (int i = 0; i < 6; ++i) {
    OnPresentError(&vulkan);
    OnD3d12PresentError(&d3d12);
  }
  const std::vector<std::string> lines = log.Lines("warn");
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "frame generation: DLSS Frame Generation present/acquire returned -4");
  EXPECT_EQ(lines[1], "frame generation: DLSS Frame Generation (DirectX 12) present returned 0x887a0005");
}

TEST_F(StreamlineTest, PresentedTotals) {
  AddDlssgPresented(2);
  // A query that presented nothing still counts as a sample, so an average over the samples
  // includes it.
  AddDlssgPresented(0);
  EXPECT_EQ(DlssgPresentedTotals().samples, 2u);
  EXPECT_EQ(DlssgPresentedTotals().framesPresented, 2u);
}

// ---------------------------------------------------------------- DirectX 12 services

TEST_F(StreamlineTest, D3d12TagsThreeWithoutUiAndFourWithIt) {
  // Only the addresses matter: the fake compares and copies pointers and does not look behind
  // them.
  int depth = 0, motion = 0, hudless = 0, ui = 0;
  D3d12FrameGenerationInputs in;
  in.depth = &depth;
  in.motionVectors = &motion;
  in.hudlessColour = &hudless;
  in.inputWidth = 960;
  in.inputHeight = 540;
  in.outputWidth = 1920;
  in.outputHeight = 1080;
  in.resourceState = 0x80;
  EXPECT_FALSE(TagD3d12FrameGenerationInputs(in));  // not loaded
  LoadFake(true);
  EXPECT_FALSE(TagD3d12FrameGenerationInputs(in));  // no token
  BeginFrame();
  EXPECT_TRUE(TagD3d12FrameGenerationInputs(in));
  ASSERT_EQ(fake_.tags.size(), 1u);
  ASSERT_EQ(fake_.tags[0].size(), 3u);
  EXPECT_EQ(fake_.tags[0][0].bufferType, kBufferDepth);
  // Depth and motion vectors have the input size, while the HUD-less colour and the UI have the
  // output size, so 960 here and 1920 two tags later.
  EXPECT_EQ(fake_.tags[0][0].extent.width, 960u);
  EXPECT_EQ(fake_.tags[0][1].bufferType, kBufferMotionVectors);
  EXPECT_EQ(fake_.tags[0][2].bufferType, kBufferHudlessColour);
  EXPECT_EQ(fake_.tags[0][2].extent.width, 1920u);
  EXPECT_EQ(fake_.tags[0][2].lifecycle, kLifecycleValidUntilPresent);
  EXPECT_EQ(fake_.tagResources[0][1].native, &motion);
  EXPECT_EQ(fake_.tagResources[0][1].state, 0x80u);
  // The UI is optional: while its pointer is null no tag is sent for it, and once given it goes
  // last.
  in.uiColourAndAlpha = &ui;
  EXPECT_TRUE(TagD3d12FrameGenerationInputs(in));
  ASSERT_EQ(fake_.tags[1].size(), 4u);
  EXPECT_EQ(fake_.tags[1][3].bufferType, kBufferUiColourAndAlpha);
  EXPECT_EQ(fake_.tags[1][3].extent.height, 1080u);
}

TEST_F(StreamlineTest, D3d12TagFailuresLogFourTimes) {
  int any = 0;
  D3d12FrameGenerationInputs in;
  in.depth = in.motionVectors = in.hudlessColour = &any;
  fake_.tagResult = 32;
  LoadFake(true);
  BeginFrame();
  test::LogCapture log;
  // Every call reports its failure to the caller, though only the first four of the six are
  // logged.
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(TagD3d12FrameGenerationInputs(in));
  EXPECT_EQ(log.Lines("error").size(), 4u);
  EXPECT_TRUE(
      log.Contains("frame generation: DLSS Frame Generation (DirectX 12) input tags failed: feature not supported"));
}

TEST_F(StreamlineTest, D3d12OptionsAskAtLeastOneFrame) {
  std::string reason;
  EXPECT_FALSE(SetD3d12FrameGenerationOptions(D3d12FrameGenerationOptions{}, &reason));
  EXPECT_EQ(reason, "Streamline is not loaded for DirectX 12");
  LoadFake(true);
  D3d12FrameGenerationOptions o;
  o.mode = 1;
  o.generatedFrames = 0;
  o.backBufferCount = 3;
  o.outputWidth = 1920;
  o.inputWidth = 960;
  o.uiRecomposition = 1;
  EXPECT_TRUE(SetD3d12FrameGenerationOptions(o, &reason));
  // 3 generated frames would be 4x. With the menu at 2x it is cut to 1, as the second record shows
  // below.
  o.generatedFrames = 3;  // 4x asked; the menu maximum is 2x
  fake_.optionsResult = 32;
  EXPECT_FALSE(SetD3d12FrameGenerationOptions(o, &reason));
  EXPECT_EQ(reason, "feature not supported");
  // The refused call is recorded as well, so both can be examined.
  ASSERT_EQ(fake_.dlssgOptions.size(), 2u);
  const DlssgOptions& first = fake_.dlssgOptions[0];
  EXPECT_EQ(first.mode, 1u);
  // 0 generated frames were asked for with the mode on, and that is raised to 1.
  EXPECT_EQ(first.framesToGenerate, 1u);
  EXPECT_EQ(first.flags, 8u);
  EXPECT_EQ(first.backBufferCount, 3u);
  EXPECT_EQ(first.colourWidth, 1920u);
  EXPECT_EQ(first.motionDepthWidth, 960u);
  EXPECT_EQ(first.onError, &OnD3d12PresentError);
  EXPECT_EQ(first.afterCallback, TriState::kInvalid);
  EXPECT_TRUE(first.uiRecomposition);
  EXPECT_EQ(fake_.dlssgOptions[1].framesToGenerate, 1u);
}

TEST_F(StreamlineTest, D3d12StateQueryAddsOneSample) {
  DlssgState state;
  EXPECT_FALSE(QueryD3d12FrameGenerationState(state));
  LoadFake(true);
  fake_.state.status = 0;
  fake_.state.framesPresented = 3;
  fake_.state.maxFramesToGenerate = 2;
  EXPECT_TRUE(QueryD3d12FrameGenerationState(state));
  EXPECT_TRUE(state.statusOk);
  EXPECT_EQ(state.framesPresented, 3u);
  EXPECT_EQ(state.runtimeMaximum, 2u);
  EXPECT_EQ(DlssgPresentedTotals().samples, 1u);
  EXPECT_EQ(DlssgPresentedTotals().framesPresented, 3u);
  // 2 generated frames at most, plus the rendered one: the query also updates the menu maximum.
  EXPECT_EQ(DlssgMultiplier(), 3u);
  // The query succeeds but reports a bad status. It still returns true and counts as a second
  // sample; the fault shows in statusOk alone.
  fake_.state.status = 5;
  EXPECT_TRUE(QueryD3d12FrameGenerationState(state));
  EXPECT_FALSE(state.statusOk);
  fake_.stateResult = 32;
  EXPECT_FALSE(QueryD3d12FrameGenerationState(state));
  // A failed query hands back a default state, not the previous one with its bad status and 3
  // frames, and adds no sample.
  EXPECT_TRUE(state.statusOk);
  EXPECT_EQ(state.framesPresented, 0u);
  EXPECT_EQ(DlssgPresentedTotals().samples, 2u);
}

// Ending the frame drops both the token and the constants flag, so nothing of it can be taken for
// the next frame's.
TEST_F(StreamlineTest, EndD3d12FrameClearsTheTokenAndFreeReleases) {
  EXPECT_FALSE(EndD3d12Frame());
  LoadFake(true);
  BeginFrame();
  SetConstants(SampleConstants());
  EXPECT_TRUE(ConstantsSet());
  EXPECT_TRUE(EndD3d12Frame());
  EXPECT_EQ(FrameToken(), nullptr);
  EXPECT_FALSE(ConstantsSet());
  FreeD3d12FrameGeneration();
  EXPECT_EQ(fake_.freed, (std::vector<std::uint32_t>{kFeatureDlssg}));
}

TEST_F(StreamlineTest, UpgradeInterfaceOnlyOnD3d12) {
  int object = 0;
  void* iface = &object;
  void* none = nullptr;
  EXPECT_FALSE(UpgradeInterface(&iface));
  LoadFake(true);
  // A null interface is refused although the runtime is loaded; the same call with an object
  // succeeds on the next line.
  EXPECT_FALSE(UpgradeInterface(&none));
  EXPECT_TRUE(UpgradeInterface(&iface));
  fake_.upgradeResult = 2;
  test::LogCapture log;
  EXPECT_FALSE(UpgradeInterface(&iface));
  EXPECT_TRUE(log.Contains("error streamline: slUpgradeInterface failed: driver out of date"));
}

TEST_F(StreamlineTest, FrameGenerationLoadedAsksTheRuntime) {
  LoadFake();
  fake_.isLoadedAnswer = true;
  bool loaded = false;
  EXPECT_TRUE(FrameGenerationLoaded(loaded));
  EXPECT_TRUE(loaded);
  fake_.isLoadedResult = 31;
  // The fake still answers "loaded" beside the failing result, so the flag staying false shows
  // that the wrapper discards an answer it cannot rely on.
  loaded = false;
  EXPECT_FALSE(FrameGenerationLoaded(loaded));
  EXPECT_FALSE(loaded);
}

}  // namespace
}  // namespace hv::streamline
