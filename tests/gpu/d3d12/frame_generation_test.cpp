// The DirectX 12 device's frame generation on the recording fake Direct3D 12
// runtime, with the real presenters behind the device's link: the fake
// libxess_fg.dll, libxell.dll and amd_fidelityfx_dx12.dll copied into a
// scratch program folder of the test's own, and DLSS-G on the Streamline
// wrapper's fake runtime. Availability of each kind, the factory's refusals
// and its attachments, the swapchain attachment's fall-back, the cached
// presenters' reuse and the pause switch.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "fake_context.h"
#include "gpu/d3d12/device_impl.h"
#include "gpu/d3d12/dxgi_presenter.h"
#include "gpu/d3d12/formats.h"
#include "platform/env.h"
#include "platform/module_loader.h"
#include "platform/signed_module.h"
#include "support/common/scratch.h"
#include "support/d3d12/fake_objects.h"
#include "support/d3d12/fake_presenter.h"
#include "upscale/fgfactory/frame_generation_factory.h"
#include "upscale/fsrfg/fsr_fg_presenter.h"
#include "upscale/sldlssg/sl_dlssg_presenter.h"
#include "upscale/streamline/fake_runtime.h"
#include "upscale/streamline/streamline.h"
#include "upscale/xefg/xefg_presenter.h"

namespace hv::gpu::d3d12 {
namespace {

using hv::d3d12::SwapchainConfig;
using hv::d3d12::SwapchainOwner;
using test::d3d12::FakeOf;
using test::d3d12::FakePresenter;
using test::d3d12::FakeQueue;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string kProgram = kProgramFileName;
const std::string kStreamlineNotLoaded =
    "Streamline loads at the start that has DLSS Frame Generation selected; restart to use it";
// Has to stay below kProgram: namespace-scope objects of one file are initialised in the order
// they are defined, and this one is built from that string.
const std::string kFfxMissing = std::string("amd_fidelityfx_dx12.dll is missing next to ") + kProgram;
constexpr const char* kSwapchainMade = "IDXGIFactory2::CreateSwapChainForHwnd";
constexpr const char* kDxgiDestroyed = "DxgiPresenter::Destroy";

// SetUp unsets these on top of the back end's own switches, which the base fixture's constructor
// has unset, so a variable left in the developer's shell cannot change how a presenter behaves
// here.
constexpr const char* kPresenterSwitches[] = {
    "HV_XEFG_LOG",      "HV_XEFG_DEBUG",      "HV_XEFG_ONLY_GENERATED", "HV_FG_DEBUG",
    "HV_FG_ONLY_GENERATED", "HV_UPSCALE_CHECK", "HV_FSR_FG_ALLOW_UNSUPPORTED", "HV_DLSSG_UI_TAG",
    "HV_DLSSG_UI_RECOMPOSITION"};

// Where the XeSS fakes' call lines go: the runtime of the test that runs.
test::d3d12::FakeRuntime* gRecorder = nullptr;
// The fake libraries take a plain function pointer with no user data, so the runtime to record
// into is reached through the global. The null check drops a line that arrives when no test is
// running.
void RecordLine(const char* line) {
  if (gRecorder != nullptr) gRecorder->Record(line);
}

// Lets the tables name kinds as plain numbers, among them 9, which is no enumerator and checks the
// answer for an unknown kind.
FrameGenerationKind Kind(int value) { return static_cast<FrameGenerationKind>(value); }

// Replaces the process-wide pieces that frame generation reaches (program folder, Streamline
// runtime, presenter link) with fakes, then makes a device on them. A test places the libraries it
// needs after that, so the default state is that none is present. Because those pieces outlive the
// test object, TearDown has to put each of them back.
class FrameGenerationTest : public hv::d3d12::FakeRuntimeTest {
 protected:
  FrameGenerationTest() { fake.caps.gpuUploadHeap = false; }
  void SetUp() override {
    for (const char* name : kPresenterSwitches) env.Unset(name);
    // The scratch folder starts empty, so a library is found there once the test has placed it,
    // whatever lies next to the test program.
    OverrideProgramFolderForTests(folder.path());
    gRecorder = &fake;
    test::CurrentFake() = &sl;
    streamline::UseRuntime(sl.Seams());
    sl.state.maxFramesToGenerate = 3;
    // Installed before the device is made, so that the device under test reaches the real
    // presenters; TearDown puts an empty link back.
    UseFrameGenerationLink(FrameGenerationPresenterLink());
    // A Windows that runs XeSS-FG, unless a test says otherwise.
    fake.windowsBuild = 19045;
    // An ASSERT inside Make returns from Make alone; the wrapper makes SetUp stop as well, and the
    // test body is then skipped.
    ASSERT_NO_FATAL_FAILURE(Make());
  }
  // A new device with its own DXGI presenter, or a recording one in its
  // place that marks its Destroy among the runtime's calls.
  void Make(bool recordingDxgi = true) {
    // Destroys the former device before the next one is constructed. With the assignment alone,
    // the new device would be built while the old one still lives.
    device.reset();
    device = std::make_unique<DeviceImpl>(DeviceDesc{});
    std::string error;
    ASSERT_TRUE(device->Init(error)) << error;
    // The former fake presenter belonged to the device just destroyed, so the pointer must not
    // survive it. It stays null after Make(false).
    dxgi = nullptr;
    if (recordingDxgi) {
      auto made = std::make_unique<FakePresenter>();
      dxgi = made.get();
      // Puts the Destroy into the same call list as the runtime's calls, which lets a test compare
      // its place with that of the swapchain's creation.
      dxgi->onDestroy = [this] { fake.Record(kDxgiDestroyed); };
      device->SetEmbeddedPresenter(std::move(made));
    }
    // Drops the calls of the device's own set-up, so that the counts and positions in a test begin
    // at its first step.
    fake.calls.clear();
  }
  // Takes the set-up down from the inside out: the device with its presenters first, then the
  // modules, then Streamline and the globals. The fixture's members, among them the fake runtime
  // and the scratch folder, are still alive while this runs.
  void TearDown() override {
    // A test may have left the fake GPU stalled. It is released, and the queue's pending work run,
    // before the device that owns the queue is destroyed.
    fake.gpuStalled = false;
    if (device) FakeOf<FakeQueue>(device->NativeQueue())->RunPending();
    device.reset();
    // Let go after the device, because its cached presenters may still call into these libraries
    // while they are destroyed.
    xefgOwn = LoadedModule{};
    xellOwn = LoadedModule{};
    // Streamline shuts down while the fake seams are still installed, so the calls it makes on the
    // way out reach the fake.
    streamline::Shutdown();
    streamline::UseRuntime(streamline::RuntimeSeams{});
    test::CurrentFake() = nullptr;
    UseFrameGenerationLink(FrameGenerationLink{});
    // Cleared after the device and the modules have gone, so lines written during their
    // destruction still find a live recorder.
    gRecorder = nullptr;
    OverrideProgramFolderForTests({});
  }

  // ---- the presenters' libraries
  void PlaceXefg(bool xell = true) {
    // copy_file without options throws when the target exists, so a test can place the library
    // once.
    std::filesystem::copy_file(HV_FAKE_XEFG, folder.path() / hv::d3d12::kXefgLibrary);
    std::string reason;
    // Loads the copy from the path the presenter will use. The loader gives one image for one
    // file, so a value set through this handle is seen by the presenter's own load as well.
    xefgOwn = LoadModuleByPath(folder.path() / hv::d3d12::kXefgLibrary, reason);
    ASSERT_TRUE(xefgOwn) << reason;
    Find(xefgOwn, xefgSet, "HvFakeXefgSet");
    void (*sink)(void (*)(const char*)) = nullptr;
    Find(xefgOwn, sink, "HvFakeXefgSetSink");
    sink(RecordLine);
    // Without XeLL the folder holds half of the pair, which is the case where the second library
    // is the one reported missing.
    if (!xell) return;
    std::filesystem::copy_file(HV_FAKE_XELL, folder.path() / hv::d3d12::kXellLibrary);
    xellOwn = LoadModuleByPath(folder.path() / hv::d3d12::kXellLibrary, reason);
    ASSERT_TRUE(xellOwn) << reason;
    Find(xellOwn, sink, "HvFakeXellSetSink");
    sink(RecordLine);
  }
  void PlaceFfx(const char* library = HV_FAKE_FFX) {
    // Whatever the source file, the copy gets the name the presenter looks for; that is how the
    // variant without the dispatch export takes the usual library's place.
    std::filesystem::copy_file(library, folder.path() / kFfxFrameGenerationD3d12);
  }
  // Streamline loaded for DirectX 12 with the device's device.
  void LoadStreamline() {
    std::string reason;
    ASSERT_TRUE(streamline::Load("/logs", reason, true)) << reason;
    // Streamline gets the adapter and native device of the device that exists now, so a test that
    // calls Make again has to do so before loading Streamline.
    const std::uint64_t luid = device->Environment().AdapterLuid();
    streamline::SetD3d12Device(device->NativeDevice(), &luid);
  }
  // Whatever the kind needs to be available.
  void Ready(FrameGenerationKind kind) {
    // Kinds without a branch, such as None, need nothing and fall through.
    if (kind == FrameGenerationKind::XessFg) {
      ASSERT_NO_FATAL_FAILURE(PlaceXefg());
    } else if (kind == FrameGenerationKind::FsrFg) {
      PlaceFfx();
    } else if (kind == FrameGenerationKind::DlssG) {
      ASSERT_NO_FATAL_FAILURE(LoadStreamline());
    }
  }
  // The type of the slot decides the cast, and nothing checks it against the library: the
  // pointer's declared signature must match the export's by hand.
  template <class T>
  static void Find(const LoadedModule& module, T& slot, const char* symbol) {
    slot = reinterpret_cast<T>(FindModuleExport(module.handle(), symbol));
    ASSERT_NE(slot, nullptr) << symbol;
  }

  static SwapchainConfig Config() {
    SwapchainConfig config;
    // A made-up handle. The tests pass it on and compare it, so it needs no window behind it.
    config.window = reinterpret_cast<void*>(0x1000);
    config.width = 1280;
    config.height = 720;
    config.format = 87;
    config.bufferCount = 3;
    config.vsync = false;
    // False on purpose for the factory's test: the presenter's config must come out with true,
    // which shows that the factory sets it and does not merely copy it.
    config.separateUi = false;
    return config;
  }
  // What the presenter of a kind was configured with, and whether it
  // generates frames.
  static const SwapchainConfig& ConfigOf(FrameGenerationKind kind, SwapchainOwner& presenter) {
    // A dynamic_cast to a reference throws std::bad_cast on a presenter of another class, so a
    // mix-up of kinds fails the test instead of reading the wrong object. Kinds other than XeSS-FG
    // and FSR are taken to be DLSS-G.
    if (kind == FrameGenerationKind::XessFg) return dynamic_cast<hv::d3d12::XefgPresenter&>(presenter).Config();
    if (kind == FrameGenerationKind::FsrFg) return dynamic_cast<FsrFgPresenter&>(presenter).Config();
    return dynamic_cast<hv::d3d12::SlDlssgPresenter&>(presenter).Config();
  }
  static bool Generating(FrameGenerationKind kind, SwapchainOwner& presenter) {
    if (kind == FrameGenerationKind::XessFg) return dynamic_cast<hv::d3d12::XefgPresenter&>(presenter).GenerationEnabled();
    if (kind == FrameGenerationKind::FsrFg) return dynamic_cast<FsrFgPresenter&>(presenter).GenerationOn();
    return dynamic_cast<hv::d3d12::SlDlssgPresenter&>(presenter).GenerationEnabled();
  }
  // The position of the first call named `name`; the number of calls when
  // there is none.
  std::size_t IndexOf(const std::string& name) const {
    // As a missing call gives the size of the list, "a before b" also holds when b never happened.
    // Check that b was found before comparing positions.
    for (std::size_t i = 0; i < fake.calls.size(); ++i) {
      if (fake.calls[i].name == name) return i;
    }
    return fake.calls.size();
  }

  test::ScratchDir folder;
  test::FakeRuntime sl;
  // The fixture's own hold on the library, which keeps xefgSet valid for as long as the test runs.
  LoadedModule xefgOwn;
  LoadedModule xellOwn;
  // Sets a named value in the fake XeSS-FG library, such as the result of its "init". Null until
  // PlaceXefg has run.
  void (*xefgSet)(const char*, std::int64_t) = nullptr;
  std::unique_ptr<DeviceImpl> device;
  // Not owned: it points at the fake that was moved into the device, and is valid until that
  // device is destroyed or replaced.
  FakePresenter* dxgi = nullptr;
};

// ------------------------------------------------------------ availability

struct AvailableCase {
  // Becomes the last part of the test's name, for which GoogleTest accepts letters, digits and
  // underscores, and must be unique in the table.
  const char* name;
  // Runs after SetUp, on a device that already exists. May be empty when the default state is the
  // case to test.
  std::function<void(FrameGenerationTest&, test::d3d12::FakeRuntime&)> setUp;
  int kind;
  bool answer;
  std::string reason;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const AvailableCase& c, std::ostream* os) { *os << c.name; }

// Opens the fixture's protected helpers to the table's lambdas, which are not members. The lambdas
// take the base class, as the case type is defined before this one, and cast down; that is valid
// because the running test object is an Availability.
class Availability : public FrameGenerationTest, public ::testing::WithParamInterface<AvailableCase> {
 public:
  void PlaceXefgOnly() { ASSERT_NO_FATAL_FAILURE(PlaceXefg(false)); }
  void PlaceBoth() { ASSERT_NO_FATAL_FAILURE(PlaceXefg()); }
  void PlaceFsr() { PlaceFfx(); }
  void Streamline() { ASSERT_NO_FATAL_FAILURE(LoadStreamline()); }
  void Remake() { ASSERT_NO_FATAL_FAILURE(Make()); }
};

TEST_P(Availability, AnswersForEachKind) {
  const AvailableCase& c = GetParam();
  // An empty std::function throws when called, and several cases have none.
  if (c.setUp) {
    ASSERT_NO_FATAL_FAILURE(c.setUp(*this, fake));
  }
  // Filled beforehand so that a path which forgets to write the reason is caught: an available
  // kind has to clear it to the empty string.
  std::string reason = "stale";
  EXPECT_EQ(device->FrameGenerationAvailable(Kind(c.kind), reason), c.answer);
  EXPECT_EQ(reason, c.reason);
  // Kinds 2 and 3 are the presenters' own checks.
  std::string own = "stale";
  if (Kind(c.kind) == FrameGenerationKind::FsrFg) {
    EXPECT_EQ(FsrFgAvailable(device->Environment(), own), c.answer);
    EXPECT_EQ(own, reason);
  } else if (Kind(c.kind) == FrameGenerationKind::DlssG) {
    EXPECT_EQ(hv::d3d12::DlssgAvailable(own), c.answer);
    EXPECT_EQ(own, reason);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Availability,
    ::testing::Values(
        AvailableCase{"None", nullptr, 0, true, ""},
        AvailableCase{"XessOnBuild19042",
                      [](FrameGenerationTest&, test::d3d12::FakeRuntime& f) { f.windowsBuild = 19042; }, 1, false,
                      "needs Windows 10 version 21H1 (build 19043) or newer; this is build 19042"},
        AvailableCase{"XessOnThisSystemsBuild",
                      [](FrameGenerationTest&, test::d3d12::FakeRuntime& f) { f.windowsBuild.reset(); }, 1, false,
                      "needs Windows 10 version 21H1 (build 19043) or newer; this is build 0"},
        AvailableCase{"XessOnShaderModel63",
                      [](FrameGenerationTest&, test::d3d12::FakeRuntime& f) {
                        // 19043 is the lowest build the check accepts, so this case gets past it
                        // and the shader model gives the reason.
                        f.windowsBuild = 19043;
                        // Shader models are encoded with the major version in the high four bits:
                        // 0x63 is 6.3, one step below the required 6.4, which is 0x64.
                        f.caps.highestShaderModel = 0x63;
                      },
                      1, false, "needs a DirectX 12 GPU with Shader Model 6.4 (Fake GPU has less)"},
        AvailableCase{"XessWithoutLibraries",
                      [](FrameGenerationTest&, test::d3d12::FakeRuntime& f) {
                        // Build and shader model both sit exactly at their minimum here, so the
                        // limits themselves are shown to pass and the missing library is what is
                        // left to report.
                        f.windowsBuild = 19043;
                        f.caps.highestShaderModel = 0x64;
                      },
                      1, false, "libxess_fg.dll is missing next to " + kProgram},
        AvailableCase{"XessWithoutXell",
                      [](FrameGenerationTest& t, test::d3d12::FakeRuntime&) {
                        static_cast<Availability&>(t).PlaceXefgOnly();
                      },
                      1, false, "libxell.dll is missing next to " + kProgram},
        AvailableCase{"Xess",
                      [](FrameGenerationTest& t, test::d3d12::FakeRuntime& f) {
                        f.windowsBuild = 19043;
                        f.caps.highestShaderModel = 0x64;
                        static_cast<Availability&>(t).PlaceBoth();
                      },
                      1, true, ""},
        AvailableCase{"FsrWithoutLibrary", nullptr, 2, false, kFfxMissing},
        AvailableCase{"Fsr", [](FrameGenerationTest& t, test::d3d12::FakeRuntime&) {
                        static_cast<Availability&>(t).PlaceFsr();
                      },
                      2, true, ""},
        AvailableCase{"FsrOnGcn",
                      [](FrameGenerationTest& t, test::d3d12::FakeRuntime& f) {
                        static_cast<Availability&>(t).PlaceFsr();
                        f.caps.waveLaneCountMin = 64;
                        f.caps.waveLaneCountMax = 64;
                        f.adapters[0].vendorId = 0x1002;
                        // The adapter's values were changed after SetUp had made its device, so a
                        // new device is made on them. The build and shader model cases do without
                        // this and expect the change to show on the existing device.
                        static_cast<Availability&>(t).Remake();
                      },
                      2, false,
                      "needs an AMD Radeon RX 5000 series or newer GPU (Fake GPU is GCN: wave size 64 to 64, PCI "
                      "device 0x2684)"},
        AvailableCase{"DlssgWithoutStreamline", nullptr, 3, false, kStreamlineNotLoaded},
        AvailableCase{"Dlssg", [](FrameGenerationTest& t, test::d3d12::FakeRuntime&) {
                        static_cast<Availability&>(t).Streamline();
                      },
                      3, true, ""},
        AvailableCase{"NoSuchKind", nullptr, 9, false, ""}),
    [](const ::testing::TestParamInfo<AvailableCase>& info) { return std::string(info.param.name); });


// ------------------------------------------------------------ the factory

struct RefusalCase {
  const char* name;
  std::function<void(FrameGenerationTest&, test::d3d12::FakeRuntime&)> setUp;
  int kind;
  // Copied into the config. The DLSS-G case sets it to 1 to make Configure refuse; the other cases
  // leave it at 0.
  std::uint32_t colourSpace;
  std::string error;
  bool dxgiDestroyed;  // the refusal came from the presenter's Configure
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// Opens the helpers to the table's lambdas in the same way as Availability, and adds the broken
// library variants.
class FactoryRefusals : public FrameGenerationTest, public ::testing::WithParamInterface<RefusalCase> {
 public:
  void Place(FrameGenerationKind kind) { ASSERT_NO_FATAL_FAILURE(Ready(kind)); }
  // Needs XeSS-FG placed first, since the function pointer comes out of the library.
  void SetXefg(const char* key, std::int64_t value) { xefgSet(key, value); }
  void PlaceFfxWithoutDispatch() { PlaceFfx(HV_FAKE_FFX_NO_DISPATCH); }
  // A file of XeSS-FG's name that is no library, beside a real XeLL.
  void PlaceBrokenXefg() {
    // Both file names exist, so the availability check is satisfied and the refusal has to come
    // from the attempt to load them.
    test::WriteFileText(folder.path() / hv::d3d12::kXefgLibrary, "not a library");
    std::filesystem::copy_file(HV_FAKE_XELL, folder.path() / hv::d3d12::kXellLibrary);
  }
};

// Walks the factory to a different point of failure in each case and checks what the caller is
// left with: the expected error, the DXGI presenter still current, no frame generation active and
// no swapchain alive.
TEST_P(FactoryRefusals, LeaveTheDxgiPresenterToTheCaller) {
  const RefusalCase& c = GetParam();
  if (c.setUp) {
    ASSERT_NO_FATAL_FAILURE(c.setUp(*this, fake));
  }
  device->SetFrameGenerationAllowed(Kind(c.kind));
  SwapchainConfig config = Config();
  config.colourSpace = c.colourSpace;
  std::string error = "stale";

  EXPECT_FALSE(CreateFrameGenerationPresenter(*device, config, error));

  EXPECT_EQ(error, c.error);
  EXPECT_EQ(device->CurrentPresenter(), dxgi);
  EXPECT_EQ(device->FrameGenerationActive(), FrameGenerationKind::None);
  // A refusal before Configure must not touch the window's swapchain. Once Configure is reached it
  // has already been destroyed, because the presenter needs the window for its own, and the caller
  // has to build it again.
  if (c.dxgiDestroyed) {
    EXPECT_THAT(dxgi->calls, ElementsAre("Destroy"));
  } else {
    EXPECT_THAT(dxgi->calls, IsEmpty());
  }
  // Refusals at an early check may leave nothing cached, so a null presenter is accepted; one that
  // was cached must hold no swapchain.
  if (SwapchainOwner* cached = device->CachedFrameGenerationPresenter(Kind(c.kind)); cached != nullptr) {
    EXPECT_FALSE(cached->HasSwapchain()) << "a presenter whose Configure failed is destroyed";
  }
  EXPECT_EQ(fake.swapchains.live, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FactoryRefusals,
    ::testing::Values(
        RefusalCase{"None", nullptr, 0, 0, "no such frame generation on DirectX 12", false},
        RefusalCase{"NoSuchKind", nullptr, 9, 0, "", false},
        RefusalCase{"Unavailable", [](FrameGenerationTest&, test::d3d12::FakeRuntime& f) { f.windowsBuild = 19042; },
                    1, 0, "needs Windows 10 version 21H1 (build 19043) or newer; this is build 19042", false},
        RefusalCase{"XessLibrariesDoNotLoad",
                    [](FrameGenerationTest& t, test::d3d12::FakeRuntime&) {
                      static_cast<FactoryRefusals&>(t).PlaceBrokenXefg();
                    },
                    1, 0, "libxess_fg.dll or libxell.dll could not be loaded (error 0)", false},
        RefusalCase{"FsrMakerGivesNone",
                    [](FrameGenerationTest& t, test::d3d12::FakeRuntime&) {
                      static_cast<FactoryRefusals&>(t).PlaceFfxWithoutDispatch();
                    },
                    2, 0, "amd_fidelityfx_dx12.dll has no FidelityFX API exports", false},
        RefusalCase{"XessConfigureFails",
                    [](FrameGenerationTest& t, test::d3d12::FakeRuntime&) {
                      auto& r = static_cast<FactoryRefusals&>(t);
                      r.Place(FrameGenerationKind::XessFg);
                      // The fake's init now returns -18, the number that ends the expected
                      // message. It is set after Place, which fetches the setter.
                      r.SetXefg("init", -18);
                    },
                    1, 0, "the XeSS-FG swapchain could not be created: DXGI invalid call (-18)", true},
        RefusalCase{"DlssgConfigureFails",
                    [](FrameGenerationTest& t, test::d3d12::FakeRuntime&) {
                      static_cast<FactoryRefusals&>(t).Place(FrameGenerationKind::DlssG);
                    },
                    3, 1, "DLSS Frame Generation HDR needs an HDR10/PQ swapchain; scRGB is unsupported", true}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

class FactoryAttaches : public FrameGenerationTest, public ::testing::WithParamInterface<int> {};

TEST_P(FactoryAttaches, ThePresenterOfTheKindInPlaceOfTheDxgiPresenter) {
  const FrameGenerationKind kind = Kind(GetParam());
  ASSERT_NO_FATAL_FAILURE(Ready(kind));
  device->SetFrameGenerationAllowed(kind);
  std::string error;

  ASSERT_TRUE(CreateFrameGenerationPresenter(*device, Config(), error)) << error;

  EXPECT_EQ(error, "");
  SwapchainOwner* cached = device->CachedFrameGenerationPresenter(kind);
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ(device->CurrentPresenter(), cached);
  EXPECT_EQ(device->FrameGenerationActive(), kind);
  EXPECT_TRUE(cached->HasSwapchain());
  // The window's DXGI swapchain went before the presenter made its own.
  EXPECT_THAT(dxgi->calls, ElementsAre("Destroy"));
  // Must come first: with 12 calls and no creation, IndexOf would give 12, and a Destroy at
  // position 3 would still pass as earlier.
  ASSERT_LT(IndexOf(kSwapchainMade), fake.calls.size());
  EXPECT_LT(IndexOf(kDxgiDestroyed), IndexOf(kSwapchainMade));
  EXPECT_EQ(fake.Count(kSwapchainMade), 1);
  // The config as given, laid out for a separate UI.
  const SwapchainConfig& made = ConfigOf(kind, *cached);
  EXPECT_EQ(made.window, Config().window);
  EXPECT_EQ(made.width, 1280u);
  EXPECT_EQ(made.height, 720u);
  EXPECT_EQ(made.format, 87u);
  EXPECT_FALSE(made.vsync);
  EXPECT_TRUE(made.separateUi);
  EXPECT_TRUE(Generating(kind, *cached)) << "the device's generate flag starts true";
  // Attaching one kind must not create presenters for the others.
  for (int other = 1; other <= 3; ++other) {
    if (other != GetParam()) {
      EXPECT_EQ(device->CachedFrameGenerationPresenter(Kind(other)), nullptr);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FactoryAttaches, ::testing::Values(1, 2, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == 1 ? "XessFg" : info.param == 2 ? "FsrFg" : "DlssG");
                         });


// ------------------------------------------------------------ attachment

struct FallBackCase {
  const char* name;
  int kind;
  bool libraryFails;  // XeSS-FG placed with its swapchain failing; otherwise nothing placed
  std::string error;
};

void PrintTo(const FallBackCase& c, std::ostream* os) { *os << c.name; }

class FallBack : public FrameGenerationTest, public ::testing::WithParamInterface<FallBackCase> {};

// Attaching succeeds even though frame generation does not: the device logs the factory's error,
// returns an empty one and gives the window a plain DXGI swapchain. The two cases fail before and
// after the first DXGI swapchain was destroyed, so the second also shows that it is made again.
TEST_P(FallBack, AFailingFactoryLeavesAWorkingDxgiSwapchain) {
  const FallBackCase& c = GetParam();
  // The real DXGI presenter is needed here, as the test looks at its swapchain, config and present
  // count.
  ASSERT_NO_FATAL_FAILURE(Make(false));
  if (c.libraryFails) {
    ASSERT_NO_FATAL_FAILURE(PlaceXefg());
    xefgSet("init", -18);
  }
  device->SetFrameGenerationAllowed(Kind(c.kind));
  std::string error = "stale";
  void* const window = Config().window;

  ASSERT_TRUE(device->AttachFrameGenerationSwapchain(window, 320, 200, 44, true, error, 0.0f)) << error;

  EXPECT_EQ(error, "");
  EXPECT_THAT(log.Lines("error"), Contains("d3d12 backend: frame generation swapchain: " + c.error));
  auto* embedded = dynamic_cast<hv::d3d12::DxgiPresenter*>(device->EmbeddedPresenter());
  ASSERT_NE(embedded, nullptr);
  EXPECT_EQ(device->CurrentPresenter(), embedded);
  EXPECT_EQ(device->FrameGenerationActive(), FrameGenerationKind::None);
  EXPECT_TRUE(embedded->HasSwapchain());
  EXPECT_EQ(embedded->Config().window, window);
  EXPECT_FALSE(embedded->Config().separateUi);

  // The DXGI swapchain shows the device's frames.
  ImageDesc d;
  // Same format and size as the swapchain attached above, so the frame fits it as it is.
  d.format = 44;
  d.width = 320;
  d.height = 200;
  d.usage = kUsageColorAttachment | kUsageTransferSrc;
  RenderTarget target;
  ASSERT_TRUE(device->CreateImage(d, target));
  // Leaves the attachment's calls out, so the one Present counted below belongs to this frame.
  fake.calls.clear();
  device->BeginFrame(0);
  EXPECT_TRUE(device->EndFrame(0, &target, 0));
  EXPECT_EQ(fake.Count("IDXGISwapChain::Present"), 1);
  EXPECT_EQ(embedded->Presents(), 1u);
  device->DestroyImage(target);
}

INSTANTIATE_TEST_SUITE_P(
    Factories, FallBack,
    ::testing::Values(FallBackCase{"BeforeTheDxgiSwapchainGoes", 2, false, kFfxMissing},
                      FallBackCase{"AfterTheDxgiSwapchainWent", 1, true,
                                   "the XeSS-FG swapchain could not be created: DXGI invalid call (-18)"}),
    [](const ::testing::TestParamInfo<FallBackCase>& info) { return std::string(info.param.name); });

// Attaches, goes back to DXGI and attaches again at another size. The presenter object and its
// loaded libraries must survive the way back, while its swapchain must not, since the DXGI
// presenter needs the window.
TEST_F(FrameGenerationTest, ASecondAttachmentOfTheKindReusesTheCachedPresenter) {
  ASSERT_NO_FATAL_FAILURE(Make(false));
  ASSERT_NO_FATAL_FAILURE(Ready(FrameGenerationKind::XessFg));
  device->SetFrameGenerationAllowed(FrameGenerationKind::XessFg);
  void* const window = Config().window;
  std::string error;
  ASSERT_TRUE(device->AttachFrameGenerationSwapchain(window, 1280, 720, 44, false, error, 0.0f)) << error;
  SwapchainOwner* first = device->CurrentPresenter();
  ASSERT_EQ(first, device->CachedFrameGenerationPresenter(FrameGenerationKind::XessFg));
  EXPECT_EQ(device->FrameGenerationActive(), FrameGenerationKind::XessFg);
  EXPECT_TRUE(first->HasSwapchain());
  EXPECT_FALSE(device->EmbeddedPresenter()->HasSwapchain());

  // Back to DXGI: the presenter's swapchain goes, the presenter stays.
  device->RestoreDxgiPresenter();
  EXPECT_FALSE(first->HasSwapchain());
  EXPECT_EQ(device->CachedFrameGenerationPresenter(FrameGenerationKind::XessFg), first);
  EXPECT_EQ(device->CurrentPresenter(), device->EmbeddedPresenter());
  EXPECT_EQ(device->FrameGenerationActive(), FrameGenerationKind::None);
  EXPECT_EQ(fake.swapchains.live, nullptr);

  fake.calls.clear();
  ASSERT_TRUE(device->AttachFrameGenerationSwapchain(window, 1920, 1080, 44, false, error, 0.0f)) << error;
  EXPECT_EQ(device->CurrentPresenter(), first) << "made once";
  EXPECT_EQ(device->FrameGenerationActive(), FrameGenerationKind::XessFg);
  EXPECT_TRUE(first->HasSwapchain()) << "configured again";
  // The first attachment had 1280, so 1920 shows that the kept presenter took the new config.
  EXPECT_EQ(ConfigOf(FrameGenerationKind::XessFg, *first).width, 1920u);
  EXPECT_EQ(fake.Count(kSwapchainMade), 1);
  std::size_t loads = 0;
  // The log is not cleared between the two attachments, so the count covers both. rfind with
  // position 0 tests for the prefix.
  for (const std::string& line : log.Lines("info")) loads += line.rfind("xefg: libxess_fg.dll ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(loads, 1u) << "the libraries were loaded once";
}

// ------------------------------------------------------------ pausing

class PausedFirst : public FrameGenerationTest, public ::testing::WithParamInterface<int> {};

// The argument of SetGenerationPaused says whether to generate: false pauses and true resumes. The
// device keeps the value while the DXGI presenter is current, and hands it to a frame generation
// presenter attached later.
TEST_P(PausedFirst, APresenterAttachedAfterAPauseStartsPaused) {
  const FrameGenerationKind kind = Kind(GetParam());
  device->SetGenerationPaused(false);
  EXPECT_THAT(dxgi->calls, IsEmpty()) << "the DXGI presenter is not told";
  EXPECT_FALSE(device->GenerateFrames());

  ASSERT_NO_FATAL_FAILURE(Ready(kind));
  device->SetFrameGenerationAllowed(kind);
  std::string error;
  ASSERT_TRUE(device->AttachFrameGenerationSwapchain(Config().window, 1280, 720, 44, false, error, 0.0f)) << error;
  SwapchainOwner* presenter = device->CurrentPresenter();
  ASSERT_EQ(presenter, device->CachedFrameGenerationPresenter(kind));
  EXPECT_FALSE(Generating(kind, *presenter));

  // With the presenter attached, the switch takes effect on it at once, in both directions.
  device->SetGenerationPaused(true);
  EXPECT_TRUE(Generating(kind, *presenter));
  device->SetGenerationPaused(false);
  EXPECT_FALSE(Generating(kind, *presenter));
}

INSTANTIATE_TEST_SUITE_P(Kinds, PausedFirst, ::testing::Values(1, 2, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == 1 ? "XessFg" : info.param == 2 ? "FsrFg" : "DlssG");
                         });

TEST_F(FrameGenerationTest, EachPauseCallReachesTheCurrentFrameGenerationPresenter) {
  FakePresenter generation;
  // The device gets a bare pointer to a local object here, so RestoreDxgiPresenter below has to
  // run before the test ends; TearDown destroys the device after the local is gone.
  device->MakePresenterCurrent(&generation, FrameGenerationKind::FsrFg);
  device->SetGenerationPaused(true);
  device->SetGenerationPaused(true);
  device->SetGenerationPaused(false);
  // The repeated true arrives twice: the device passes on every call and does not filter unchanged
  // values.
  EXPECT_THAT(generation.calls,
              ElementsAre("SetGenerationPaused true", "SetGenerationPaused true", "SetGenerationPaused false"));
  EXPECT_THAT(dxgi->calls, IsEmpty());
  device->RestoreDxgiPresenter();
  generation.calls.clear();
  device->SetGenerationPaused(true);
  EXPECT_THAT(generation.calls, IsEmpty());
  // The last value before the restore was false, so the device has recorded the new one although
  // no presenter was told.
  EXPECT_TRUE(device->GenerateFrames());
}

}  // namespace
}  // namespace hv::gpu::d3d12
