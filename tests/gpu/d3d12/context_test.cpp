// The DirectX 12 environment on the recording fake runtime: the system's
// seam, the failures of Open, the adapter choice, the debug layer and DRED,
// the debug messages, removal reasons, DRED's report, the waits and the
// shared objects.
#include "gpu/d3d12/context.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "fake_context.h"

namespace hv::d3d12 {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using test::d3d12::FakeAdapterScript;
using test::d3d12::FakeBreadcrumbNode;
using test::d3d12::FakeRuntime;

using ContextTest = FakeRuntimeTest;

// A null runtime takes the place of the fake, so Open has to fail with a sentence of its own. The
// empty call list shows that no request reached the fake by another way.
TEST_F(ContextTest, TheSystemSeamHasNoDirectX12) {
  UseRuntime(nullptr);
  Context context;
  std::string error;
  EXPECT_FALSE(context.Open(Options(), error));
  EXPECT_EQ(error, "DirectX 12 exists only on Windows");
  EXPECT_FALSE(context.IsOpen());
  EXPECT_EQ(context.Device(), nullptr);
  EXPECT_EQ(context.Queue(), nullptr);
  EXPECT_EQ(fake.calls.size(), 0u);
}

// One way for Open to fail. The script runs just before Open, and the error is compared as a whole
// sentence, HRESULT included where there is one.
struct OpenFailure {
  // Doubles as the suffix of the generated test name, so it has to be unique and made of letters,
  // digits and underscores. The test body also compares it, to find the row that needs a LUID.
  const char* name;
  // Gets the fake, the options and the environment because rows break different things: most
  // script the fake, one changes the feature level and one sets a variable.
  std::function<void(FakeRuntime&, ContextOptions&, test::ScopedEnv&)> script;
  const char* error;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name on a failure
// instead of its raw bytes.
void PrintTo(const OpenFailure& c, std::ostream* os) { *os << c.name; }

class OpenFailures : public FakeRuntimeTest, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(OpenFailures, GiveOneSentenceAndLeaveTheContextClosed) {
  ContextOptions options = Options();
  // The options hold only a pointer to the LUID, so the value must live in the test body until
  // Open has returned. A local inside a row's script would be gone by then, which is why the
  // unknown_luid row is handled below by name.
  std::uint64_t luid = 0;
  options.adapterLuid = nullptr;
  GetParam().script(fake, options, env);
  if (std::string(GetParam().name) == "unknown_luid") {
    luid = 0x99;
    options.adapterLuid = &luid;
  }
  Context context;
  // Filled beforehand, so that the comparison below also proves that Open replaces old text and
  // doesn't append to it.
  std::string error = "an older sentence";
  EXPECT_FALSE(context.Open(options, error));
  EXPECT_EQ(error, GetParam().error);
  EXPECT_FALSE(context.IsOpen());
  EXPECT_EQ(context.Factory(), nullptr);
  EXPECT_EQ(context.Adapter(), nullptr);
  EXPECT_EQ(context.Queue(), nullptr);
  // The context is still in scope here, so a count of zero means that the failing Open released
  // its objects itself and didn't leave them to the destructor.
  EXPECT_EQ(fake.LiveObjects(), 0) << "every object made on the way is released";
}

INSTANTIATE_TEST_SUITE_P(
    Table, OpenFailures,
    ::testing::Values(
        OpenFailure{"no_libraries", [](FakeRuntime& f, ContextOptions&, test::ScopedEnv&) { f.loadFails = true; },
                    "d3d12.dll or dxgi.dll could not be loaded"},
        OpenFailure{"no_create_device",
                    [](FakeRuntime& f, ContextOptions&, test::ScopedEnv&) { f.lacksCreateDevice = true; },
                    "d3d12.dll or dxgi.dll lacks its entry points"},
        OpenFailure{"no_create_factory",
                    [](FakeRuntime& f, ContextOptions&, test::ScopedEnv&) { f.lacksCreateFactory = true; },
                    "d3d12.dll or dxgi.dll lacks its entry points"},
        OpenFailure{"factory",
                    [](FakeRuntime& f, ContextOptions&, test::ScopedEnv&) {
                      // With only a name and a result, FailCall makes every such call fail. A
                      // third argument lets that many calls through first, and a fourth limits how
                      // many fail.
                      f.FailCall("CreateDXGIFactory2", static_cast<HRESULT>(0x887a0004));
                    },
                    "CreateDXGIFactory2 failed (0x887a0004)"},
        OpenFailure{"factory_with_debug_both_times",
                    [](FakeRuntime& f, ContextOptions&, test::ScopedEnv& e) {
                      // With the debug flag set, a refused factory is tried again without it. The
                      // failure here has no limit, so both attempts fail and the code of the
                      // failure ends up in the sentence.
                      e.Set("HV_D3D12_DEBUG", "1");
                      f.FailCall("CreateDXGIFactory2", E_FAIL);
                    },
                    "CreateDXGIFactory2 failed (0x80004005)"},
        OpenFailure{"device_12_0",
                    [](FakeRuntime& f, ContextOptions&, test::ScopedEnv&) {
                      // Open creates a device twice, first as a probe of the adapter and then for
                      // real. Skipping one call lets the adapter be chosen, so the failure is
                      // reported with the adapter's name. Failing the probe would lead to the
                      // no-hardware sentence instead.
                      f.FailCall("D3D12CreateDevice", E_OUTOFMEMORY, 1);  // the adapter probe succeeds
                    },
                    "Fake GPU has no DirectX 12 device at feature level 12_0 (0x8007000e)"},
        OpenFailure{"device_other_level",
                    [](FakeRuntime& f, ContextOptions& o, test::ScopedEnv&) {
                      // The default level 0xc000 is spelled 12_0 in the sentence, while this one
                      // is expected as a hex number.
                      o.featureLevel = 0xc100;
                      f.FailCall("D3D12CreateDevice", E_INVALIDARG, 1);
                    },
                    "Fake GPU has no DirectX 12 device at feature level 0xc100 (0x80070057)"},
        OpenFailure{"queue",
                    [](FakeRuntime& f, ContextOptions&, test::ScopedEnv&) {
                      // The queue, the fence and the event share one sentence, so only the HRESULT
                      // tells which result came back: this row and the next two differ in nothing
                      // else.
                      f.FailCall("ID3D12Device::CreateCommandQueue", E_OUTOFMEMORY);
                    },
                    "the DirectX 12 queue or fence could not be created (0x8007000e)"},
        OpenFailure{"fence",
                    [](FakeRuntime& f, ContextOptions&, test::ScopedEnv&) {
                      f.FailCall("ID3D12Device::CreateFence", static_cast<HRESULT>(0x887a0005));
                    },
                    "the DirectX 12 queue or fence could not be created (0x887a0005)"},
        OpenFailure{"event",
                    [](FakeRuntime& f, ContextOptions&, test::ScopedEnv&) { f.FailCall("CreateEventW", E_FAIL); },
                    "the DirectX 12 queue or fence could not be created (0x80004005)"},
        OpenFailure{"unknown_luid", [](FakeRuntime&, ContextOptions&, test::ScopedEnv&) {},
                    "no DXGI adapter has the Vulkan device's LUID (0x887a0002)"},
        OpenFailure{"no_hardware_adapter",
                    [](FakeRuntime& f, ContextOptions&, test::ScopedEnv&) {
                      // This is the fake's only adapter, so marking it as software leaves no
                      // candidate. No call has failed at that point, and the sentence therefore
                      // ends without an HRESULT.
                      f.adapters[0].flags = hv::dxgi::kAdapterFlagSoftware;
                    },
                    "no hardware adapter has a DirectX 12 device at feature level 0xc000"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ContextTest, OpensTheDeviceWithItsQueueAndSaysSo) {
  Context context;
  std::string error;
  ContextOptions options = Options();
  // Starts at -1 so that the later check for 0 fails too if the callback never runs.
  int queuesAtCallback = -1;
  std::uint64_t callbackLuid = 0;
  // The callback gets the device before any queue exists. It copies the LUID out at once, as it is
  // handed only a pointer.
  options.onDeviceCreated = [&](ID3D12Device* device, const std::uint64_t* luid) {
    EXPECT_NE(device, nullptr);
    queuesAtCallback = fake.Count("ID3D12Device::CreateCommandQueue");
    callbackLuid = *luid;
  };
  ASSERT_TRUE(context.Open(options, error)) << error;
  EXPECT_TRUE(context.IsOpen());
  EXPECT_EQ(queuesAtCallback, 0) << "the callback comes before the queue";
  // The upper 32 bits are 0x00000001 and the lower ones 0x00002345, which the log line below
  // prints as 00000001:00002345.
  EXPECT_EQ(callbackLuid, 0x0000000100002345u);
  EXPECT_EQ(context.AdapterLuid(), 0x0000000100002345u);
  EXPECT_EQ(context.AdapterName(), "Fake GPU");
  EXPECT_TRUE(context.TearingSupported());
  EXPECT_THAT(fake.ArgsOf("ID3D12Device::CreateCommandQueue"), ElementsAre("type 0 priority 0 flags 0 node 0"));
  EXPECT_THAT(fake.ArgsOf("ID3D12Device::CreateFence"), ElementsAre("initial 0 flags 0"));
  EXPECT_THAT(fake.ArgsOf("CreateDXGIFactory2"), ElementsAre("flags 0"));
  // The probe comes first and the real device second, both on the same adapter and at the same
  // level. The rows above that fail only the second call depend on this order.
  EXPECT_THAT(fake.ArgsOf("D3D12CreateDevice"), ElementsAre("adapter 0 level 0xc000 probe", "adapter 0 level 0xc000"));
  auto* queue = test::d3d12::FakeOf<test::d3d12::FakeQueue>(context.Queue());
  EXPECT_EQ(test::d3d12::NarrowName(queue->Name()), "hv direct queue");
  // The list holds every info line, so this also shows that Open is otherwise quiet at that level
  // when no switch is set.
  EXPECT_THAT(log.Lines("info"),
              ElementsAre("d3d12: device on Fake GPU (LUID 00000001:00002345), tearing supported, DRED page faults on"));
}

TEST_F(ContextTest, TearingIsUnsupportedWithoutFactory5OrItsAnswer) {
  // Variant 0 has no factory 5, variant 1 has one that answers no, and variant 2 has one that
  // would say yes but whose query fails. The scripted failure is never taken back, so variant 2
  // has to stay last.
  for (int variant = 0; variant < 3; ++variant) {
    fake.factory5 = variant != 0;
    fake.tearing = variant != 1;
    if (variant == 2) fake.FailCall("IDXGIFactory5::CheckFeatureSupport", E_FAIL);
    Context context;
    std::string error;
    // Tearing is optional: its absence must not make Open fail.
    ASSERT_TRUE(context.Open(Options(), error)) << error;
    EXPECT_FALSE(context.TearingSupported()) << "variant " << variant;
  }
}

TEST_F(ContextTest, OpenForLuidOpensThatAdapterWithThePresentQueue) {
  // The wanted adapter is put second, so an Open that ignored the LUID and took the first one
  // would be caught by the name check.
  fake.adapters.push_back(FakeAdapterScript{});
  fake.adapters[1].name = L"Second GPU";
  fake.adapters[1].luid = 0x0000000200000077;
  Context context;
  std::string error;
  ASSERT_TRUE(context.OpenForLuid(0x0000000200000077, error)) << error;
  EXPECT_EQ(context.AdapterName(), "Second GPU");
  EXPECT_THAT(fake.ArgsOf("IDXGIFactory4::EnumAdapterByLuid"), ElementsAre("0000000200000077"));
  EXPECT_EQ(fake.Count("D3D12CreateDevice"), 1) << "no probe of the adapter the runtime named";
  // The queue's name tells the two ways of opening apart: Open names it "hv direct queue",
  // OpenForLuid "hv present queue".
  EXPECT_EQ(test::d3d12::NarrowName(test::d3d12::FakeOf<test::d3d12::FakeQueue>(context.Queue())->Name()),
            "hv present queue");
}

TEST_F(ContextTest, TheDebugFlagIsDroppedOnceWhenTheFactoryRefusesIt) {
  env.Set("HV_D3D12_DEBUG", "1");
  // Skips no call and fails just one, so the attempt with flags 1 is refused and the one with
  // flags 0 goes through.
  fake.FailCall("CreateDXGIFactory2", E_FAIL, 0, 1);
  Context context;
  std::string error;
  ASSERT_TRUE(context.Open(Options(), error)) << error;
  EXPECT_THAT(fake.ArgsOf("CreateDXGIFactory2"), ElementsAre("flags 1", "flags 0"));
}

// A retry has a point only when there is a debug flag to drop. A single entry in the call list
// shows that the first failure is final here.
TEST_F(ContextTest, AFailingFactoryWithoutTheDebugFlagIsNotRetried) {
  fake.FailCall("CreateDXGIFactory2", E_FAIL);
  Context context;
  std::string error;
  EXPECT_FALSE(context.Open(Options(), error));
  EXPECT_THAT(fake.ArgsOf("CreateDXGIFactory2"), ElementsAre("flags 0"));
}

TEST_F(ContextTest, CloseTwiceAndOpenAgainAreHarmless) {
  Context context;
  std::string error;
  ASSERT_TRUE(context.Open(Options(), error));
  ASSERT_TRUE(context.Open(Options(), error)) << "a second Open replaces everything";
  context.Close();
  context.Close();
  EXPECT_FALSE(context.IsOpen());
  // Covers both opens: objects of the first one that the second had merely overwritten would still
  // be counted as live.
  EXPECT_EQ(fake.LiveObjects(), 0);
}

// ---------------------------------------------------------------- adapters

struct AdapterCase {
  const char* name;
  // Replaces the fake's own adapter list, in the order in which the enumeration is to return them.
  std::vector<FakeAdapterScript> adapters;
  // The text for HV_D3D12_ADAPTER. Without a value the variable is left unset, which is a case of
  // its own and not the same as an unusable text.
  std::optional<std::string> adapterSwitch;
  // Decides which enumeration the fake offers, by GPU preference when true and the plain one when
  // false.
  bool factory6;
  const char* chosen;  // null: Open fails with the no-hardware sentence
};

// The defaults describe an adapter that Open accepts, so a row spells out only what makes one
// unsuitable: the vendor 0x1414, the software flag or a failing device creation.
FakeAdapterScript Adapter(const wchar_t* name, UINT vendor = 0x10de, UINT flags = 0, HRESULT device = S_OK) {
  FakeAdapterScript a;
  a.name = name;
  a.vendorId = vendor;
  a.flags = flags;
  a.createDevice = device;
  return a;
}

void PrintTo(const AdapterCase& c, std::ostream* os) { *os << c.name; }

class AdapterChoice : public FakeRuntimeTest, public ::testing::WithParamInterface<AdapterCase> {};

// Runs one row: the scripted adapters and the switch go in, and either the chosen name or the
// no-hardware sentence comes out.
TEST_P(AdapterChoice, TakesTheSuitableAdapterTheSwitchNames) {
  const AdapterCase& c = GetParam();
  fake.adapters = c.adapters;
  fake.factory6 = c.factory6;
  if (c.adapterSwitch) env.Set("HV_D3D12_ADAPTER", *c.adapterSwitch);
  Context context;
  std::string error;
  if (c.chosen == nullptr) {
    EXPECT_FALSE(context.Open(Options(), error));
    EXPECT_EQ(error, "no hardware adapter has a DirectX 12 device at feature level 0xc000");
    return;
  }
  ASSERT_TRUE(context.Open(Options(), error)) << error;
  EXPECT_EQ(context.AdapterName(), c.chosen);
  // Exactly one of the two enumerations may be used. With factory 6 the plain one must not be
  // called at all, and without it the other way round.
  EXPECT_EQ(fake.Count("IDXGIFactory6::EnumAdapterByGpuPreference") > 0, c.factory6);
  EXPECT_EQ(fake.Count("IDXGIFactory1::EnumAdapters1") > 0, !c.factory6);
  // Without factory 6 the list is empty and the loop checks nothing, which is right for that row.
  for (const std::string& args : fake.ArgsOf("IDXGIFactory6::EnumAdapterByGpuPreference")) {
    EXPECT_THAT(args, HasSubstr("preference 2"));
  }
}

// The switch is an index into the suitable adapters, not into the whole list. In
// a_failing_test_device_is_not_counted the probe rejects "No 12_0", so "First" is 0, "Second" is
// 1, and the switch 1 gives "Second". The texts -1 and abc fall back to the first suitable
// adapter, but an index past the end, such as 1 with one adapter, makes Open fail instead of
// falling back.
INSTANTIATE_TEST_SUITE_P(
    Table, AdapterChoice,
    ::testing::Values(
        AdapterCase{"software_and_basic_render_never",
                    {Adapter(L"Software", 0x10de, hv::dxgi::kAdapterFlagSoftware), Adapter(L"Basic Render", 0x1414),
                     Adapter(L"Hardware")},
                    std::nullopt, true, "Hardware"},
        AdapterCase{"only_software_and_basic_render",
                    {Adapter(L"Software", 0x10de, hv::dxgi::kAdapterFlagSoftware), Adapter(L"Basic Render", 0x1414)},
                    std::nullopt, true, nullptr},
        AdapterCase{"a_failing_test_device_is_not_counted",
                    {Adapter(L"No 12_0", 0x10de, 0, E_INVALIDARG), Adapter(L"First"), Adapter(L"Second")},
                    std::string("1"), true, "Second"},
        AdapterCase{"unset", {Adapter(L"First"), Adapter(L"Second")}, std::nullopt, true, "First"},
        AdapterCase{"minus_one", {Adapter(L"First"), Adapter(L"Second")}, std::string("-1"), true, "First"},
        AdapterCase{"not_a_number", {Adapter(L"First"), Adapter(L"Second")}, std::string("abc"), true, "First"},
        AdapterCase{"one_of_two", {Adapter(L"First"), Adapter(L"Second")}, std::string("1"), true, "Second"},
        AdapterCase{"one_of_one", {Adapter(L"First")}, std::string("1"), true, nullptr},
        AdapterCase{"without_factory6", {Adapter(L"First"), Adapter(L"Second")}, std::string("1"), false,
                    "Second"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------- debug and DRED

struct DebugCase {
  const char* name;
  // No value leaves the variable unset. That differs from setting it to "0", which still turns the
  // debug layer on.
  std::optional<std::string> debug, validation, dred;
  // The same wishes made through the options instead of the environment.
  bool forceDebug, forceDred;
  // Also gives the expected factory flags, 1 with the layer and 0 without it.
  bool layerEnabled;
  bool gpuValidation;
  // The enablement as an int, so that -1 can stand beside the real values for a setter that was
  // never called.
  int breadcrumbs;  // -1: never set
  int pageFaults;
  const char* debugLine;  // null: none
  // The end of the device line after "tearing supported"; it is empty when DRED is off.
  const char* suffix;
};

void PrintTo(const DebugCase& c, std::ostream* os) { *os << c.name; }

class DebugAndDred : public FakeRuntimeTest, public ::testing::WithParamInterface<DebugCase> {};

// Applies one row's switches, then checks what reached the fake as well as what was logged, so
// that the log can't claim a setting that was not made.
TEST_P(DebugAndDred, FollowTheSwitches) {
  const DebugCase& c = GetParam();
  if (c.debug) env.Set("HV_D3D12_DEBUG", *c.debug);
  if (c.validation) env.Set("HV_D3D12_GPU_VALIDATION", *c.validation);
  if (c.dred) env.Set("HV_D3D12_DRED", *c.dred);
  ContextOptions options = Options();
  options.forceDebugLayer = c.forceDebug;
  options.forceDredBreadcrumbs = c.forceDred;
  Context context;
  std::string error;
  ASSERT_TRUE(context.Open(options, error)) << error;
  EXPECT_EQ(fake.debugLayerEnabled, c.layerEnabled);
  EXPECT_EQ(fake.gpuValidationEnabled, c.gpuValidation);
  EXPECT_EQ(fake.breadcrumbEnablement, c.breadcrumbs);
  EXPECT_EQ(fake.pageFaultEnablement, c.pageFaults);
  std::vector<std::string> expected;
  if (c.debugLine != nullptr) expected.push_back(c.debugLine);
  expected.push_back(std::string("d3d12: device on Fake GPU (LUID 00000001:00002345), tearing supported") + c.suffix);
  // Compares the whole info log in order: the debug line, if there is one, comes before the device
  // line.
  EXPECT_EQ(log.Lines("info"), expected);
  // One factory call means that the debug flag, where it is used, was accepted at the first
  // attempt.
  EXPECT_EQ(fake.Count("CreateDXGIFactory2"), 1);
  EXPECT_THAT(fake.ArgsOf("CreateDXGIFactory2"), ElementsAre(c.layerEnabled ? "flags 1" : "flags 0"));
}

// Held as int to match the fields of DebugCase, where -1 is a possible value too.
constexpr int kSystem = D3D12_DRED_ENABLEMENT_SYSTEM_CONTROLLED;
constexpr int kOn = D3D12_DRED_ENABLEMENT_FORCED_ON;

// With nothing set, page faults are forced on and breadcrumbs are left to the system. A DRED
// switch of "0" turns both off and wins over forceDredBreadcrumbs, as dred_zero sets both. "05"
// turns them off too, so the text is not judged by its numeric value. GPU validation counts only
// together with the debug layer; on its own it changes nothing and logs nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, DebugAndDred,
    ::testing::Values(
        DebugCase{"nothing_set", std::nullopt, std::nullopt, std::nullopt, false, false, false, false, kSystem, kOn,
                  nullptr, ", DRED page faults on"},
        DebugCase{"debug_zero_still_means_on", std::string("0"), std::nullopt, std::nullopt, false, false, true, false,
                  kSystem, kOn, "d3d12: debug layer on", ", DRED page faults on"},
        DebugCase{"forced_debug", std::nullopt, std::nullopt, std::nullopt, true, false, true, false, kSystem, kOn,
                  "d3d12: debug layer on", ", DRED page faults on"},
        DebugCase{"gpu_validation", std::string(""), std::string("1"), std::nullopt, false, false, true, true, kSystem,
                  kOn, "d3d12: debug layer on, GPU-based validation on", ", DRED page faults on"},
        DebugCase{"gpu_validation_without_debug", std::nullopt, std::string("1"), std::nullopt, false, false, false,
                  false, kSystem, kOn, nullptr, ", DRED page faults on"},
        DebugCase{"dred_zero", std::nullopt, std::nullopt, std::string("0"), false, true, false, false, -1, -1,
                  nullptr, ""},
        DebugCase{"dred_zero_five", std::nullopt, std::nullopt, std::string("05"), false, false, false, false, -1, -1,
                  nullptr, ""},
        DebugCase{"dred_one", std::nullopt, std::nullopt, std::string("1"), false, false, false, false, kOn, kOn,
                  nullptr, ", DRED on"},
        DebugCase{"dred_empty", std::nullopt, std::nullopt, std::string(""), false, false, false, false, kOn, kOn,
                  nullptr, ", DRED on"},
        DebugCase{"forced_dred", std::nullopt, std::nullopt, std::nullopt, false, true, false, false, kOn, kOn,
                  nullptr, ", DRED on"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ContextTest, AMissingDebugLayerIsAWarningAndOpenGoesOn) {
  env.Set("HV_D3D12_DEBUG", "1");
  // Open must survive a missing layer. The warning carries the HRESULT of the failed request, and
  // the info lines are not checked here.
  fake.debugLayer = false;
  Context context;
  std::string error;
  ASSERT_TRUE(context.Open(Options(), error)) << error;
  EXPECT_THAT(log.Lines("warn"),
              ElementsAre("d3d12: HV_D3D12_DEBUG set but the debug layer is not installed (Windows optional feature "
                          "Graphics Tools, or d3d12SDKLayers.dll next to the Agility SDK's D3D12Core.dll): 0x887a002d"));
  EXPECT_THAT(fake.ArgsOf("CreateDXGIFactory2"), ElementsAre("flags 1")) << "debug still counts as requested";
}

TEST_F(ContextTest, GpuValidationWithoutDebug1IsSaidUnavailable) {
  env.Set("HV_D3D12_DEBUG", "1").Set("HV_D3D12_GPU_VALIDATION", "1");
  // GPU-based validation is switched on through the ID3D12Debug1 interface. Without it the layer
  // itself still goes on, and the log line has to say which half is missing.
  fake.debug1 = false;
  Context context;
  std::string error;
  ASSERT_TRUE(context.Open(Options(), error)) << error;
  EXPECT_TRUE(log.Contains("d3d12: debug layer on, GPU-based validation unavailable"));
}

TEST_F(ContextTest, DredThatCannotBeSetUpIsAWarningAndNoSuffix) {
  // No switch is set, yet there is a warning, because page fault reporting is asked for by
  // default. The device line then ends after the tearing part, where it would otherwise say ",
  // DRED page faults on".
  fake.dredSettings = false;
  Context context;
  std::string error;
  ASSERT_TRUE(context.Open(Options(), error)) << error;
  EXPECT_THAT(log.Lines("warn"), ElementsAre("d3d12: DRED could not be enabled"));
  EXPECT_THAT(log.Lines("info"), ElementsAre("d3d12: device on Fake GPU (LUID 00000001:00002345), tearing supported"));
}

TEST_F(ContextTest, TheInfoQueueDeniesTheClearValueWarningsAnd679) {
  env.Set("HV_D3D12_DEBUG", "1");
  Context context;
  std::string error;
  ASSERT_TRUE(context.Open(Options(), error)) << error;
  // The order counts as well: ElementsAre fails if the same three ids are denied in another
  // sequence.
  EXPECT_THAT(fake.deniedMessages, ElementsAre(820, 821, 679));
}

TEST_F(ContextTest, WithoutTheDebugLayerThereIsNoInfoQueue) {
  Context context;
  std::string error;
  ASSERT_TRUE(context.Open(Options(), error)) << error;
  // A single query, for the device itself, is expected. The drain below then has no queue to read
  // and answers 0.
  EXPECT_THAT(fake.ArgsOf("ID3D12Device::QueryInterface"), ElementsAre("ID3D12Device")) << "no info queue asked for";
  EXPECT_TRUE(fake.deniedMessages.empty());
  EXPECT_EQ(context.DrainDebugMessages(), 0u);
}

// --------------------------------------------------------- debug messages

TEST_F(ContextTest, RepeatedWarningsAreCountedAndSummedUpAtClose) {
  env.Set("HV_D3D12_DEBUG", "1");
  Context context;
  std::string error;
  ASSERT_TRUE(context.Open(Options(), error)) << error;
  // A warning is logged in full five times per id. Id 42 comes seven times, so two copies are only
  // counted; id 9 comes exactly five times and stays just within the limit.
  for (int i = 0; i < 7; ++i) fake.messages.push_back({D3D12_MESSAGE_SEVERITY_WARNING, 42, "seven times"});
  for (int i = 0; i < 5; ++i) fake.messages.push_back({D3D12_MESSAGE_SEVERITY_WARNING, 9, "five times"});
  fake.messages.push_back({D3D12_MESSAGE_SEVERITY_ERROR, 3, "an error"});
  fake.messages.push_back({D3D12_MESSAGE_SEVERITY_CORRUPTION, 4, "a corruption"});
  fake.messages.push_back({D3D12_MESSAGE_SEVERITY_INFO, 5, "dropped"});
  fake.messages.push_back({D3D12_MESSAGE_SEVERITY_MESSAGE, 6, "dropped too"});
  // Only errors and corruptions count towards the result, one of each here. The twelve warnings
  // and the two informational messages do not.
  EXPECT_EQ(context.DrainDebugMessages(), 2u);
  EXPECT_TRUE(fake.messages.empty()) << "the stored messages are cleared";
  EXPECT_EQ(log.LinesStartingWith("d3d12 debug: seven times").size(), 5u);
  EXPECT_EQ(log.LinesStartingWith("d3d12 debug: five times").size(), 5u);
  EXPECT_THAT(log.Lines("error"), ElementsAre("d3d12 debug: an error", "d3d12 debug: a corruption"));
  // Both informational texts begin with this word, so one check covers the two of them.
  EXPECT_FALSE(log.Contains("dropped"));
  // Added after the last explicit drain, so only Close can pick it up. That makes the total 2 + 1
  // = 3.
  fake.messages.push_back({D3D12_MESSAGE_SEVERITY_ERROR, 3, "one more"});
  context.Close();
  // Only id 42 went past five. Id 9 gets no summary, since all of its copies were already logged.
  EXPECT_THAT(log.LinesStartingWith("d3d12 debug: warning"),
              ElementsAre("d3d12 debug: warning 42 came 7 times in all (the first 5 are above)"));
  EXPECT_EQ(context.DebugErrorTotal(), 3u) << "Close drains and keeps the total";
}

// ---------------------------------------------------------------- removal

TEST(RemovedReasonName, NamesTheSevenCodes) {
  const std::pair<std::uint32_t, const char*> names[] = {
      {0x887a0001, "DXGI_ERROR_INVALID_CALL"},       {0x887a0005, "DXGI_ERROR_DEVICE_REMOVED"},
      {0x887a0006, "DXGI_ERROR_DEVICE_HUNG"},        {0x887a0007, "DXGI_ERROR_DEVICE_RESET"},
      {0x887a0020, "DXGI_ERROR_DRIVER_INTERNAL_ERROR"}, {0x887a0026, "DXGI_ERROR_ACCESS_LOST"},
      {0x887a002b, "DXGI_ERROR_ACCESS_DENIED"}};
  for (const auto& [code, name] : names) EXPECT_STREQ(RemovedReasonName(static_cast<HRESULT>(code)), name);
  // Codes that look close to the named ones must give null: 0x887a0002 lies beside a named code,
  // and 0x887a002c is one past the last of them.
  for (std::uint32_t other : {0u, 0x887a0002u, 0x80004005u, 0x887a002cu}) {
    EXPECT_EQ(RemovedReasonName(static_cast<HRESULT>(other)), nullptr) << std::hex << other;
  }
  // The text always has eight hex digits, so S_OK is padded with zeros to the full width.
  EXPECT_EQ(HresultText(static_cast<HRESULT>(0x887a0006)), "0x887a0006");
  EXPECT_EQ(HresultText(S_OK), "0x00000000");
}

TEST_F(ContextTest, DeviceRemovedTellsTheReason) {
  Context context;
  std::string reason = "untouched";
  EXPECT_FALSE(context.DeviceRemoved(&reason)) << "no device";
  std::string error;
  ASSERT_TRUE(context.Open(Options(), error)) << error;
  EXPECT_FALSE(context.DeviceRemoved(&reason));
  // The text is written only when the device really is removed; both negative answers so far,
  // without a device and with a healthy one, left it alone.
  EXPECT_EQ(reason, "untouched");
  fake.caps.removedReason = static_cast<HRESULT>(0x887a0006);
  EXPECT_TRUE(context.DeviceRemoved(&reason));
  EXPECT_EQ(reason, "the DirectX 12 device was removed (0x887a0006, DXGI_ERROR_DEVICE_HUNG)");
  EXPECT_TRUE(context.DeviceRemoved()) << "no text wanted";
  // E_FAIL has no name in RemovedReasonName, so the sentence gives the bare code, with no comma
  // after it.
  fake.caps.removedReason = E_FAIL;
  EXPECT_TRUE(context.DeviceRemoved(&reason));
  EXPECT_EQ(reason, "the DirectX 12 device was removed (0x80004005)");
  // Put back before the context goes out of scope, so that its teardown meets a working device.
  fake.caps.removedReason = S_OK;
}

// The report holds 22 nodes: a finished one, an unnamed one and 20 that stopped at 7 of 10. Their
// order matters, since the limit cuts off the tail.
TEST_F(ContextTest, ReportDredWalksAtMostSixteenNodesAndOnlyUnfinishedOnes) {
  Context context;
  std::string error;
  ASSERT_TRUE(context.Open(Options(), error)) << error;
  FakeBreadcrumbNode finished;
  finished.listName = L"done list";
  finished.count = 4;
  // As many operations done as recorded means finished. Such a node logs nothing but still uses up
  // one of the sixteen places.
  finished.done = 4;
  fake.dredReport.nodes.push_back(finished);
  // Has neither a list name nor a queue name, so both print as "?". Its done count is left at the
  // default, which shows up as "0 of 3".
  FakeBreadcrumbNode unnamed;
  unnamed.count = 3;
  // Each entry pairs an operation's index with its text; each is logged on a line of its own below
  // the node's line.
  unnamed.contexts = {{1, L"shadow pass"}, {2, L"main pass"}};
  fake.dredReport.nodes.push_back(unnamed);
  for (int i = 0; i < 20; ++i) {
    FakeBreadcrumbNode n;
    n.listName = L"hv frame";
    n.queueName = L"hv direct queue";
    n.count = 10;
    n.done = 7;
    fake.dredReport.nodes.push_back(n);
  }
  fake.dredReport.pageFaultAddress = 0x7f00dead0000;
  // The second allocation has no name and has to appear as "?" rather than be left out.
  fake.dredReport.existing = {std::wstring(L"hv views"), std::nullopt};
  fake.dredReport.freed = {std::wstring(L"old buffer")};
  context.ReportDred();
  const std::vector<std::string> lines = log.Lines("error");
  // An assertion that stops the test, because the lines after it index the first three entries.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "d3d12 DRED: list ? on queue ?: 0 of 3 operations done");
  EXPECT_EQ(lines[1], "d3d12 DRED:   at operation 1: shadow pass");
  EXPECT_EQ(lines[2], "d3d12 DRED:   at operation 2: main pass");
  EXPECT_EQ(log.LinesStartingWith("d3d12 DRED: list hv frame on queue hv direct queue: 7 of 10 operations done").size(),
            14u)
      << "16 nodes in all: the finished one and the unnamed one, then 14";
  EXPECT_FALSE(log.Contains("done list"));
  EXPECT_THAT(log.LinesStartingWith("d3d12 DRED: page"), ElementsAre("d3d12 DRED: page fault at 0x7f00dead0000"));
  EXPECT_THAT(log.LinesStartingWith("d3d12 DRED:   existing"),
              ElementsAre("d3d12 DRED:   existing allocation there: hv views",
                          "d3d12 DRED:   existing allocation there: ?"));
  EXPECT_THAT(log.LinesStartingWith("d3d12 DRED:   recently"),
              ElementsAre("d3d12 DRED:   recently freed allocation there: old buffer"));
}

TEST_F(ContextTest, ReportDredIsSilentWithoutDredOrAFault) {
  env.Set("HV_D3D12_DRED", "0");
  Context context;
  std::string error;
  ASSERT_TRUE(context.Open(Options(), error)) << error;
  FakeBreadcrumbNode n;
  // Two operations with none done would be logged if DRED were on. The silence is thus due to the
  // switch and not to an empty report.
  n.count = 2;
  fake.dredReport.nodes.push_back(n);
  context.ReportDred();
  EXPECT_TRUE(log.Lines("error").empty()) << "DRED was never set up";
  EXPECT_THAT(fake.ArgsOf("ID3D12Device::QueryInterface"), ElementsAre("ID3D12Device"));
}

// ------------------------------------------------------------------ waits

TEST_F(ContextTest, WaitFenceAnswersAtOnceReArmsAndTimesOut) {
  Context context;
  std::string error;
  ASSERT_TRUE(context.Open(Options(), error)) << error;
  ComPtr<ID3D12Fence> fence;
  // A fence of the test's own, starting at 0, so the waits below don't depend on what the context
  // does with its own fence.
  ASSERT_TRUE(SUCCEEDED(context.Device()->CreateFence(0, D3D12_FENCE_FLAG_NONE, __uuidof(ID3D12Fence),
                                                      reinterpret_cast<void**>(fence.GetAddressOf()))));
  EXPECT_TRUE(context.WaitFence(nullptr, 5, 100)) << "no fence: nothing to wait for";
  fake.calls.clear();
  // The fence is at 0 and 5 is wanted, so the answer is no. With a timeout of 0 that must come
  // without any wait call.
  EXPECT_FALSE(context.WaitFence(fence.Get(), 5, 0)) << "0 ms answers the state now";
  EXPECT_EQ(fake.Count("WaitForSingleObject"), 0);

  // The first wake finds the fence at 3, below the wanted 5, so the wait has to arm the event
  // again; the second finds it at 5 and ends. That makes the two SetEventOnCompletion calls
  // counted below.
  fake.fenceWakes = {3, 5};
  // Time is read from the fake's clock, so the limits can be checked exactly and the test does not
  // really sleep.
  const std::uint64_t before = fake.nowMs;
  EXPECT_TRUE(context.WaitFence(fence.Get(), 5, 1000));
  EXPECT_EQ(fake.Count("ID3D12Fence::SetEventOnCompletion"), 2) << "a wake below the value re-arms";
  EXPECT_LT(fake.nowMs - before, 1000u);
  EXPECT_TRUE(context.WaitFence(fence.Get(), 4, 1000)) << "already reached";

  fake.calls.clear();
  const std::uint64_t start = fake.nowMs;
  // The fence stands at 5 and no scripted wake is left, so 9 is never reached. The single wait
  // gets the whole 250 ms and the clock moves by just that much.
  EXPECT_FALSE(context.WaitFence(fence.Get(), 9, 250));
  EXPECT_EQ(fake.nowMs - start, 250u) << "the one wait took the whole time";
  EXPECT_THAT(fake.ArgsOf("WaitForSingleObject"), ElementsAre("250 ms"));
}

TEST_F(ContextTest, WaitIdleSignalsTheQueueAndSaysWhenItDoesNotGoIdle) {
  Context context;
  std::string error;
  ASSERT_TRUE(context.Open(Options(), error)) << error;
  EXPECT_TRUE(context.WaitIdle(5000));
  // The context's fence starts at 0, so the first signal carries 1.
  EXPECT_THAT(fake.ArgsOf("ID3D12CommandQueue::Signal"), ElementsAre("1"));
  // From here on the signalled value is not reached, so each idle wait runs into its timeout and
  // logs a warning.
  fake.gpuStalled = true;
  EXPECT_FALSE(context.WaitIdle(5000));
  EXPECT_THAT(log.Lines("warn"), ElementsAre("d3d12: the present queue did not go idle within 5000 ms"));
  context.Close();
  // One warning comes from the explicit wait and one from Close. A queue that stays busy must not
  // keep the context from closing.
  EXPECT_EQ(log.Lines("warn").size(), 2u) << "Close waits once more";
  EXPECT_FALSE(context.IsOpen());
  Context closed;
  EXPECT_TRUE(closed.WaitIdle(10)) << "no queue: idle";
}

// --------------------------------------------------------- shared objects

TEST_F(ContextTest, SharedTextureAndFenceUseTheSharedFlags) {
  Context context;
  std::string error;
  ASSERT_TRUE(context.Open(Options(), error)) << error;
  // Raw output pointers: the reference belongs to the caller, which releases the texture and the
  // fence by hand below.
  ID3D12Resource* texture = nullptr;
  HANDLE handle = nullptr;
  ASSERT_TRUE(context.CreateSharedTexture(DXGI_FORMAT_R8G8B8A8_UNORM, 64, 32, L"hv shared", &texture, &handle));
  EXPECT_NE(handle, nullptr);
  // Format 28 is the DXGI_FORMAT_R8G8B8A8_UNORM passed above, and 64x32 becomes 64x32x1 in the
  // description.
  EXPECT_THAT(fake.ArgsOf("ID3D12Device::CreateCommittedResource"),
              ElementsAre("heap 1 flags 0x1 dimension 3 64x32x1 format 28 resource flags 0x21 state 0x0"));
  EXPECT_EQ(test::d3d12::NarrowName(test::d3d12::FakeOf<test::d3d12::FakeResource>(texture)->Name()), "hv shared");
  D3D12_RESOURCE_DESC desc = texture->GetDesc();
  EXPECT_EQ(desc.MipLevels, 1);
  EXPECT_EQ(desc.SampleDesc.Count, 1u);
  EXPECT_EQ(desc.Layout, D3D12_TEXTURE_LAYOUT_UNKNOWN);
  texture->Release();

  ID3D12Fence* fence = nullptr;
  HANDLE fenceHandle = nullptr;
  ASSERT_TRUE(context.CreateSharedFence(&fence, &fenceHandle));
  EXPECT_NE(fenceHandle, nullptr);
  EXPECT_EQ(test::d3d12::FakeOf<test::d3d12::FakeFence>(fence)->Flags(), D3D12_FENCE_FLAG_SHARED);
  // One call is for the texture and one for the fence. Neither handle has a name, so the returned
  // handle is what gives access to the object.
  EXPECT_THAT(fake.ArgsOf("ID3D12Device::CreateSharedHandle"),
              ElementsAre("access 0x10000000 attributes none name none", "access 0x10000000 attributes none name none"));
  fence->Release();
}

TEST_F(ContextTest, AFailedSharedObjectLeavesBothOutputsEmpty) {
  Context context;
  std::string error;
  ASSERT_TRUE(context.Open(Options(), error)) << error;
  // Taken after Open, since the context keeps objects of its own alive. Only a return to this
  // number shows that nothing was left over.
  const int live = fake.LiveObjects();
  // The resource and the fence are created first and only the step that shares them fails, so
  // there is something to clean up.
  fake.FailCall("ID3D12Device::CreateSharedHandle", E_ACCESSDENIED);
  // Made-up non-null values, which are never dereferenced. Finding null afterwards proves that the
  // failing call wrote to the outputs.
  ID3D12Resource* texture = reinterpret_cast<ID3D12Resource*>(0x1);
  HANDLE handle = reinterpret_cast<HANDLE>(0x1);
  EXPECT_FALSE(context.CreateSharedTexture(DXGI_FORMAT_R16G16B16A16_FLOAT, 64, 32, L"t", &texture, &handle));
  EXPECT_EQ(texture, nullptr);
  EXPECT_EQ(handle, nullptr);
  ID3D12Fence* fence = reinterpret_cast<ID3D12Fence*>(0x1);
  EXPECT_FALSE(context.CreateSharedFence(&fence, &handle));
  EXPECT_EQ(fence, nullptr);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(fake.LiveObjects(), live) << "the resource and the fence were released";
  // Format 10 is the DXGI_FORMAT_R16G16B16A16_FLOAT passed above, printed as its number.
  EXPECT_THAT(log.Lines("error"), ElementsAre("d3d12: shared texture 64x32 format 10 failed (0x80070005)",
                                              "d3d12: shared fence failed (0x80070005)"));
}

// ------------------------------------------------------------------ others

TEST_F(ContextTest, ThePresentingEnvironmentIsLoggedOncePerWindow) {
  // Two outputs on made-up monitors, neither of them the window's, which gives the "2 output(s)"
  // and the "not one of them" in the line below.
  fake.adapters[0].outputs = {{reinterpret_cast<void*>(0x10)}, {reinterpret_cast<void*>(0x20)}};
  Context context;
  std::string error;
  ASSERT_TRUE(context.Open(Options(), error)) << error;
  // Only the addresses matter: they stand for two different windows.
  int a = 0, b = 0;
  context.LogPresentingEnvironment(nullptr);
  context.LogPresentingEnvironment(&a);
  context.LogPresentingEnvironment(&a);
  context.LogPresentingEnvironment(&b);
  // The second window came in between, so silence here shows that all windows seen are remembered
  // and not just the latest. Five calls give three lines, for null, a and b.
  context.LogPresentingEnvironment(&a);
  const std::string line =
      "d3d12: presenting environment: process not elevated, session local, hardware scheduling unknown, the adapter "
      "has 2 output(s) and the window's monitor is not one of them";
  EXPECT_EQ(log.LinesStartingWith("d3d12: presenting").size(), 3u);
  EXPECT_THAT(log.LinesStartingWith("d3d12: presenting")[0], line);
}

TEST_F(ContextTest, ShaderModelFactoryAndWindowsBuild) {
  Context context;
  EXPECT_FALSE(context.SupportsShaderModel(0x66)) << "no device";
  std::string error;
  ASSERT_TRUE(context.Open(Options(), error)) << error;
  EXPECT_TRUE(context.SupportsShaderModel(0x66));
  // Lowered after a call that already succeeded. The changed answer shows that the device is asked
  // each time and that no earlier result is kept: 0x66 is above 0x65 and 0x64 below it.
  fake.caps.highestShaderModel = 0x65;
  EXPECT_FALSE(context.SupportsShaderModel(0x66));
  EXPECT_TRUE(context.SupportsShaderModel(0x64));
  // The part after the colon limits the failure to one kind of feature query. Even 0x60, well
  // below the highest model, is then reported as unsupported.
  fake.FailCall("ID3D12Device::CheckFeatureSupport:7", E_INVALIDARG);
  EXPECT_FALSE(context.SupportsShaderModel(0x60));

  ComPtr<hv::dxgi::Factory4> own;
  EXPECT_TRUE(context.RecreateFactory(own));
  EXPECT_NE(own.Get(), nullptr);
  // The caller gets a separate factory; the context keeps the one it already has.
  EXPECT_NE(own.Get(), context.Factory());
  own.Reset();
  context.Close();
  // Creating a factory needs the entry point that the context holds only while it is open, so
  // after Close the call has to fail cleanly.
  EXPECT_FALSE(context.RecreateFactory(own)) << "no entry point once closed";
  EXPECT_EQ(WindowsBuild(), 0u);
}

}  // namespace
}  // namespace hv::d3d12
