// The FSR frame-generation presenter on DirectX 12 over the recording fake
// Direct3D 12 runtime, with the fake FidelityFX library copied into a
// scratch program folder of the test's own as amd_fidelityfx_dx12.dll: the
// gate, the maker, Configure with its failures, Present with its copy,
// prepare, UI layer, configure and results, the frame-generation callback,
// pausing, the statistics on the fake's clock and Destroy. The library's
// call lines are the fake's own log; Direct3D 12's calls the fake runtime's.
#include "upscale/fsrfg/fsr_fg_presenter.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "fake_context.h"
#include "platform/env.h"
#include "platform/module_loader.h"
#include "platform/signed_module.h"
#include "support/common/scratch.h"
#include "support/d3d12/present_list_failures.h"
#include "upscale/d3d12/ffx_d3d12.h"

namespace hv::gpu::d3d12 {
namespace {

using hv::d3d12::ContextOptions;
using hv::d3d12::PresentRequest;
using hv::d3d12::PresentResult;
using hv::d3d12::PresentSlot;
using hv::d3d12::SwapchainConfig;
using Microsoft::WRL::ComPtr;
using test::d3d12::FakeOf;
using test::d3d12::FakeQueue;
using test::d3d12::FakeResource;
using test::d3d12::FakeRuntime;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Drives the FSR frame-generation presenter through its public methods and reads back what it did
// from two records: the fake runtime's calls and the log of a fake library copied into a scratch
// folder. The fixture opens a context on the fake runtime, Place puts the library where the maker
// looks and resolves its controls, and Make and Configure build the presenter. That order matters,
// because the maker loads the library from the folder and Configure works on the loaded copy.
// Parameterized tables cover the choices, with empty or null fields meaning "nothing expected".
// Generated frames come when a test calls the library's generate control, not from presenting
// alone.
void* const kWindow = reinterpret_cast<void*>(0x1000);
// One reason serves several situations: no file, a folder of that name, a file that does not load,
// and a presenter constructed without a library. Changing the wording in the presenter therefore
// breaks the gate, maker and Configure tests together.
const std::string kMissing = std::string("amd_fidelityfx_dx12.dll is missing next to ") + kProgramFileName;

// The library's descriptor types as the fake writes them into its lines.
const std::string kSwapchainChain = "chain=196614";            // 0x30006
const std::string kGenerationChain = "chain=131073,2,131081";  // 0x20001, 2, 0x20009
const std::string kConfigureChain = "chain=131074";            // 0x20002
const std::string kPrepareChain = "chain=131076,131082";       // 0x20004, 0x2000A
const std::string kUiChain = "chain=196610";                   // 0x30002
const std::string kWaitChain = "chain=196615";                 // 0x30007
const std::string kCallbackChain = "chain=131075";             // 0x20003

// The 800x600 default is larger than the 640x360 render size of FullRequest, so a full request
// qualifies for generation without further setup. Size tests count from it: a render width of 801
// is one too many. separateUi is turned on here, so a test of the other UI path has to clear it.
SwapchainConfig Config(std::uint32_t width = 800, std::uint32_t height = 600) {
  SwapchainConfig config;
  config.window = kWindow;
  config.width = width;
  config.height = height;
  config.separateUi = true;
  return config;
}

// The controls of the placed fake, resolved in the loaded copy.
struct FakeFfx {
  // Holds the module loaded for as long as the function pointers below are in use. Assigning a
  // fresh FakeFfx drops the module and nulls the pointers in one step, so no pointer into an
  // unloaded library stays behind.
  LoadedModule own;
  void (*reset)(std::uint64_t, std::uint32_t, std::uint32_t) = nullptr;
  void (*setNames)(const char* const*, std::uint64_t) = nullptr;
  void (*setCreate)(std::uint32_t, const char*, std::uint32_t) = nullptr;
  void (*setDispatchCode)(std::uint32_t) = nullptr;
  void (*setSwapchainCreate)(std::uint32_t, bool) = nullptr;
  void (*setConfigureCodes)(std::uint32_t, std::uint32_t) = nullptr;
  const char* (*log)() = nullptr;
  const FfxConfigureFrameGenerationDesc* (*lastConfigure)() = nullptr;
  const FfxConfigureUiResourceDesc* (*lastUi)() = nullptr;
  const FfxPrepareFrameGenerationDesc* (*lastPrepare)() = nullptr;
  const FfxPrepareCameraDesc* (*lastCamera)() = nullptr;
  std::uint32_t (*generate)(void*) = nullptr;
  std::uint64_t (*waits)() = nullptr;
  void* (*lastQueryDevice)() = nullptr;
  void* (*lastD3d12Device)() = nullptr;
  bool (*holdsSwapchain)() = nullptr;
  // Byte offset into the library's log, not a line count. Clear moves it to the current end and
  // Lines reads from there. It must not pass the end of the log, since std::string::substr throws
  // when its start lies beyond the length.
  std::size_t mark = 0;

  template <class T>
  static void Find(const LoadedModule& module, T& slot, const char* symbol) {
    // The template takes the slot's own pointer type for the cast, so a signature is written once,
    // at the member. ASSERT_NE returns from Find alone and needs a void function; Place notices
    // the recorded failure through ASSERT_NO_FATAL_FAILURE.
    slot = reinterpret_cast<T>(FindModuleExport(module.handle(), symbol));
    ASSERT_NE(slot, nullptr) << symbol;
  }
  void Open(const std::filesystem::path& path) {
    std::string reason;
    own = LoadModuleByPath(path, reason);
    ASSERT_TRUE(own) << reason;
    Find(own, reset, "HvFakeFfxReset");
    Find(own, setNames, "HvFakeFfxSetNames");
    Find(own, setCreate, "HvFakeFfxSetCreate");
    Find(own, setDispatchCode, "HvFakeFfxSetDispatchCode");
    Find(own, setSwapchainCreate, "HvFakeFfxSetSwapchainCreate");
    Find(own, setConfigureCodes, "HvFakeFfxSetConfigureCodes");
    Find(own, log, "HvFakeFfxLog");
    Find(own, lastConfigure, "HvFakeFfxLastConfigure");
    Find(own, lastUi, "HvFakeFfxLastUi");
    Find(own, lastPrepare, "HvFakeFfxLastPrepare");
    Find(own, lastCamera, "HvFakeFfxLastCamera");
    Find(own, generate, "HvFakeFfxGenerate");
    Find(own, waits, "HvFakeFfxWaits");
    Find(own, lastQueryDevice, "HvFakeFfxLastQueryDevice");
    Find(own, lastD3d12Device, "HvFakeFfxLastD3d12Device");
    Find(own, holdsSwapchain, "HvFakeFfxHoldsD3d12Swapchain");
    // Starts from a library that offers three versions and answers both version queries with
    // success. The maker cases show the arguments: a first value of 0 leaves no versions, the
    // second is the result of the first query and the third the result of the second.
    reset(3, 0, 0);
  }
  // The call lines since the last Clear.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(std::string(log()).substr(mark));
    // std::getline yields no extra empty line after a final newline, so an empty log gives an
    // empty vector and tests can compare the whole list with ElementsAre or IsEmpty.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::vector<std::string> LinesStarting(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& line : Lines()) {
      // rfind with position 0 can match only at the very start, which makes this a prefix test
      // that does not scan the rest of the line.
      if (line.rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
  }
  // The lines whose descriptor chain is `chain`.
  std::vector<std::string> LinesWithChain(const std::string& chain) const {
    std::vector<std::string> found;
    for (const std::string& line : Lines()) {
      // The spaces on both sides make the whole field match. Searching for "chain=131076" alone
      // would also hit "chain=131076,131082"; with the trailing space a longer chain does not
      // count as its own first part.
      if (line.find(" " + chain + " ") != std::string::npos) found.push_back(line);
    }
    return found;
  }
  void Clear() { mark = std::strlen(log()); }
};

class FsrFgPresenterTest : public hv::d3d12::FakeRuntimeTest {
 protected:
  void SetUp() override {
    // The switches are removed, not set to "0", because presence is what counts: the debug switch
    // test sets HV_FG_ONLY_GENERATED to "0" and still gets generated frames only. A value left in
    // the developer's environment would change flags and gate results here.
    for (const char* name :
         {"HV_FG_DEBUG", "HV_FG_ONLY_GENERATED", "HV_UPSCALE_CHECK", "HV_FSR_FG_ALLOW_UNSUPPORTED"}) {
      env.Unset(name);
    }
    // Gate and maker both look for the library in this folder, so it has to be in force before
    // either runs. Opening the context comes last, which lets a derived fixture change the fake
    // runtime first and then call this SetUp.
    OverrideProgramFolderForTests(folder.path());
    OpenContext();
  }
  void OpenContext() {
    std::string error;
    ASSERT_TRUE(context.Open(Options(), error)) << error;
  }
  void TearDown() override {
    // A test may leave the fake GPU stalled. Teardown lets it run again and finishes the queued
    // work before anything is released, so that neither the images nor the presenter go away under
    // pending commands.
    fake.gpuStalled = false;
    // The queue is null when a test closed the context and did not get it open again, for instance
    // after a failed OpenContext, so it is checked before use.
    if (context.Queue() != nullptr) FakeOf<FakeQueue>(context.Queue())->RunPending();
    frames.clear();
    // The presenter was made on the context and calls into the library while it is destroyed. It
    // therefore goes before the context is closed and before the fixture gives up its hold on the
    // library.
    presenter.reset();
    context.Close();
    ffx = FakeFfx{};
    // The override is process-wide state, not a member of the fixture. Handing over an empty path
    // keeps later tests from looking into this test's scratch folder.
    OverrideProgramFolderForTests({});
  }

  std::filesystem::path LibraryPath() const { return folder.path() / kFfxFrameGenerationD3d12; }
  void Place(const char* library = HV_FAKE_FFX) {
    // Each test loads a copy under its own path, so Windows gives it a separate module with
    // separate globals, and log and scripted codes do not carry over from another test. copy_file
    // without options throws when the target exists, so Place can be called once per test.
    std::filesystem::copy_file(library, LibraryPath());
    // Loads the same path the maker will load later. Windows hands out one module per path, so a
    // code scripted through these controls is the code the presenter meets.
    ASSERT_NO_FATAL_FAILURE(ffx.Open(LibraryPath()));
  }
  void Make() {
    // Needs Place first, or the maker returns null with a reason. The assertions make this a void
    // helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE; otherwise a test would run on with a
    // null presenter.
    std::string reason;
    presenter = MakeFsrFgPresenter(context, reason);
    ASSERT_NE(presenter, nullptr) << reason;
  }
  void Configure(const SwapchainConfig& config = Config()) {
    std::string error;
    ASSERT_TRUE(presenter->Configure(config, error)) << error;
  }
  // The library placed, the presenter made and configured, both records
  // emptied.
  void Ready(const SwapchainConfig& config = Config()) {
    ASSERT_NO_FATAL_FAILURE(Place());
    ASSERT_NO_FATAL_FAILURE(Make());
    ASSERT_NO_FATAL_FAILURE(Configure(config));
    // Emptying both records means later counts start at zero: a CreateFence count of 0 after a
    // second Configure proves that no new fence was made. The reset that Configure leaves pending
    // is not taken away here, so the first generated frame still carries it.
    fake.calls.clear();
    ffx.Clear();
  }

  ID3D12Resource* Image(std::uint32_t width, std::uint32_t height, std::uint8_t fill,
                        DXGI_FORMAT format = DXGI_FORMAT_B8G8R8A8_UNORM) {
    // Makes a one-mip, single-sample texture in the common state, which is the state the presenter
    // expects its inputs in. The pointer handed back is borrowed: the frames list owns the image
    // and keeps it until TearDown.
    D3D12_RESOURCE_DESC desc{};
    desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
    desc.Width = width;
    desc.Height = height;
    desc.DepthOrArraySize = 1;
    desc.MipLevels = 1;
    desc.Format = format;
    desc.SampleDesc = {1, 0};
    D3D12_HEAP_PROPERTIES heap{};
    heap.Type = D3D12_HEAP_TYPE_DEFAULT;
    auto* made =
        new FakeResource(fake, context.Device(), desc, heap, D3D12_HEAP_FLAG_NONE, D3D12_RESOURCE_STATE_COMMON);
    std::fill(made->Memory().begin(), made->Memory().end(), fill);
    frames.emplace_back(static_cast<ID3D12Resource*>(made));
    // The new resource starts with one reference and the ComPtr in the list adds a second.
    // Releasing the first leaves the list as the sole owner; without it every image would leak.
    made->Release();
    return made;
  }
  ID3D12Resource* Frame(std::uint8_t fill = 0x5a) {
    // Takes its size from the presenter's configuration, so it matches the back buffers and is
    // copied with CopyResource. The presenter must have been configured before this is called.
    return Image(presenter->Config().width, presenter->Config().height, fill);
  }
  // A request with every generation input and a UI image.
  PresentRequest FullRequest() {
    // Every call makes new images, so two requests in one test have different resources and an
    // expectation can tell which one was copied or registered. Fields such as reset, camera and
    // wait fence keep their defaults; tests set them on the returned value.
    PresentRequest request;
    request.frameImage = Frame();
    request.hudless = Frame(0x11);
    request.ui = Frame(0x22);
    request.depth = Image(640, 360, 0x33, DXGI_FORMAT_R32_TYPELESS);
    request.motionVectors = Image(640, 360, 0x44, DXGI_FORMAT_R16G16_FLOAT);
    request.renderWidth = 640;
    request.renderHeight = 360;
    return request;
  }
  PresentResult PresentFrame(std::uint64_t* value = nullptr) {
    PresentRequest request;
    // The image is made on the first call and reused, so repeated presents differ in nothing but
    // the presenter's state. A test can assign frame beforehand to present another size. Without
    // depth, motion vectors and a HUD-less image such a request generates nothing, yet it still
    // uses up a frame id.
    request.frameImage = frame != nullptr ? frame : (frame = Frame());
    std::uint64_t out = 0;
    const PresentResult result = presenter->Present(request, out);
    if (value != nullptr) *value = out;
    return result;
  }
  PresentResult PresentFull(PresentRequest request) {
    std::uint64_t out = 0;
    return presenter->Present(request, out);
  }

  std::vector<std::string> LinesWith(const std::string& part) const {
    // Searches the presenter's own log at all levels, not the library's call lines. An exact
    // comparison with the result therefore also shows that no further line with the same text was
    // written at another level.
    std::vector<std::string> found;
    for (const std::string& line : log.Lines()) {
      if (line.find(part) != std::string::npos) found.push_back(line);
    }
    return found;
  }

  // Members are destroyed in reverse order, so the folder goes last, after the library, context,
  // presenter and images. Windows does not delete a DLL that is still loaded, so the folder has to
  // outlive the modules loaded from it.
  test::ScratchDir folder;
  FakeFfx ffx;
  hv::d3d12::Context context;
  std::unique_ptr<FsrFgPresenter> presenter;
  std::vector<ComPtr<ID3D12Resource>> frames;
  ID3D12Resource* frame = nullptr;
};

// ------------------------------------------------------------ formats and resources

TEST(FsrFgFormats, TheUpscalersTableWithoutR8Snorm) {
  for (std::uint32_t format = 0; format < 200; ++format) {
    // Format 63 is DXGI_FORMAT_R8_SNORM, the one value where the presenter's table differs from
    // the upscaler's. The loop also runs over numbers that name no DXGI format, to show that both
    // tables treat those alike.
    const std::uint32_t expected = format == 63 ? 0u : DxgiToFfxFormat(static_cast<DXGI_FORMAT>(format));
    EXPECT_EQ(DxgiFormatToFfx(format), expected) << format;
  }
  // The loop proves only that the two tables agree. These fixed pairs pin real values, so a shift
  // made in both tables at once would still be caught.
  EXPECT_EQ(DxgiFormatToFfx(87), 14u);
  EXPECT_EQ(DxgiFormatToFfx(24), 17u);
  EXPECT_EQ(DxgiFormatToFfx(63), 0u);
}

TEST_F(FsrFgPresenterTest, AResourceIsDescribedInTheCommonState) {
  // A null resource gives a usable empty description instead of a failure. Its state is still 1,
  // the same as for a real image, while type, size and usage stay zero.
  const FfxResource none = FsrFgResourceD3D12(nullptr);
  EXPECT_EQ(none.resource, nullptr);
  EXPECT_EQ(none.state, 1u);
  EXPECT_EQ(none.description.type, 0u);
  EXPECT_EQ(none.description.width, 0u);
  EXPECT_EQ(none.description.usage, 0u);

  ID3D12Resource* depth = Image(64, 32, 0, DXGI_FORMAT_D32_FLOAT);
  const FfxResource d = FsrFgResourceD3D12(depth);
  EXPECT_EQ(d.resource, depth);
  EXPECT_EQ(d.state, 1u);
  EXPECT_EQ(d.description.type, 2u);
  EXPECT_EQ(d.description.format, 28u);
  EXPECT_EQ(d.description.width, 64u);
  EXPECT_EQ(d.description.height, 32u);
  EXPECT_EQ(d.description.depth, 1u);
  EXPECT_EQ(d.description.mipCount, 1u);
  EXPECT_EQ(d.description.flags, 0u);
  // The depth format is what brings usage 4: the R8_SNORM image further down gets 0.
  EXPECT_EQ(d.description.usage, 4u);
  // A format without an entry in the table does not reject the resource. It is described with
  // format 0, and the caller has to notice that.
  const FfxResource snorm = FsrFgResourceD3D12(Image(8, 8, 0, DXGI_FORMAT_R8_SNORM));
  EXPECT_EQ(snorm.description.format, 0u);
  EXPECT_EQ(snorm.description.usage, 0u);
}

// ------------------------------------------------------------ gate

struct GateCase {
  const char* name;
  bool library;
  UINT vendor;
  // The cases tell GCN by the wave size together with the vendor: an AMD adapter reporting 64 to
  // 64 is refused, AMD with 32 to 64 passes, and 64 to 64 from another vendor passes too.
  UINT minLanes;
  UINT maxLanes;
  bool allow;          // HV_FSR_FG_ALLOW_UNSUPPORTED set
  std::string reason;  // empty: passes
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in
// messages. Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }

class Gate : public FsrFgPresenterTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(Gate, NeedsTheLibraryAndRefusesGcn) {
  const GateCase& c = GetParam();
  // SetUp has already opened a context on the default adapter. It is closed, the fake adapter and
  // its lane counts are changed, and a new context is opened, so the gate sees the hardware the
  // case describes.
  context.Close();
  fake.adapters[0].vendorId = c.vendor;
  fake.adapters[0].deviceId = 0x67df;
  fake.caps.waveLaneCountMin = c.minLanes;
  fake.caps.waveLaneCountMax = c.maxLanes;
  ASSERT_NO_FATAL_FAILURE(OpenContext());
  // The content is no library at all, yet the cases with this file can pass. That pins the gate to
  // looking for the file without loading it.
  if (c.library) test::WriteFileText(LibraryPath(), "x");
  if (c.allow) env.Set("HV_FSR_FG_ALLOW_UNSUPPORTED", "");
  const std::size_t lines = log.Lines().size();
  // A non-empty starting value makes the passing cases meaningful: the reason must come back
  // empty, so the gate has to clear it rather than leave the caller's text in place.
  std::string reason = "stale";
  EXPECT_EQ(FsrFgAvailable(context, reason), c.reason.empty());
  EXPECT_EQ(reason, c.reason);
  EXPECT_EQ(log.Lines().size(), lines) << "the gate writes no line";
}

INSTANTIATE_TEST_SUITE_P(
    Table, Gate,
    ::testing::Values(
        GateCase{"no_library", false, 0x1002, 32, 64, false, kMissing},
        GateCase{"amd_gcn", true, 0x1002, 64, 64, false,
                 "needs an AMD Radeon RX 5000 series or newer GPU (Fake GPU is GCN: wave size 64 to 64, PCI device "
                 "0x67df)"},
        GateCase{"amd_gcn_allowed", true, 0x1002, 64, 64, true, ""},
        GateCase{"amd_rdna", true, 0x1002, 32, 64, false, ""},
        GateCase{"nvidia_with_64_lanes", true, 0x10de, 64, 64, false, ""},
        GateCase{"intel", true, 0x8086, 16, 32, false, ""}),
    [](const ::testing::TestParamInfo<GateCase>& info) { return std::string(info.param.name); });

TEST_F(FsrFgPresenterTest, TheGatePassesWhenTheGpuCannotBeAsked) {
  context.Close();
  // Vendor and lane counts are those of the refused amd_gcn case. If the wave-size query worked
  // the gate would say no, so a pass here comes from the failed query: a GPU that cannot be
  // identified is not turned away.
  fake.adapters[0].vendorId = 0x1002;
  fake.caps.waveLaneCountMin = 64;
  fake.caps.waveLaneCountMax = 64;
  ASSERT_NO_FATAL_FAILURE(OpenContext());
  test::WriteFileText(LibraryPath(), "x");
  // The feature number is part of the name, so just the OPTIONS1 query, which carries the wave
  // lane counts, fails, while other feature queries go on working.
  fake.FailCall(fmt::format("ID3D12Device::CheckFeatureSupport:{}", static_cast<int>(D3D12_FEATURE_D3D12_OPTIONS1)),
                E_INVALIDARG);
  std::string reason;
  EXPECT_TRUE(FsrFgAvailable(context, reason));
  fake.FailCall("IDXGIAdapter1::GetDesc1", E_FAIL);
  EXPECT_TRUE(FsrFgAvailable(context, reason));
  EXPECT_EQ(reason, "");
}

TEST_F(FsrFgPresenterTest, AFolderOfTheLibrarysNameIsNoLibrary) {
  // A plain existence check would accept this directory. The gate must ask for a regular file, and
  // it reports the same reason as for an absent one.
  std::filesystem::create_directory(LibraryPath());
  std::string reason;
  EXPECT_FALSE(FsrFgAvailable(context, reason));
  EXPECT_EQ(reason, kMissing);
}

// ------------------------------------------------------------ maker

struct MakerCase {
  const char* name;
  const char* library;  // null: none; "" a file that is no library
  // Runs after the library was placed and before the maker is called, so it can set what the
  // version queries will find. The two cases without a loadable library pass null, which is fine
  // because TEST_P does not call the script for them.
  std::function<void(FakeFfx&)> script;
  std::string reason;             // empty: made
  std::vector<std::string> info;  // the maker's info lines
};

void PrintTo(const MakerCase& c, std::ostream* os) { *os << c.name; }

class Maker : public FsrFgPresenterTest, public ::testing::WithParamInterface<MakerCase> {};

TEST_P(Maker, LoadsTheLibraryAndAsksForFrameGeneration) {
  const MakerCase& c = GetParam();
  if (c.library != nullptr && *c.library == '\0') {
    test::WriteFileText(LibraryPath(), "not a library");
  } else if (c.library != nullptr) {
    ASSERT_NO_FATAL_FAILURE(Place(c.library));
    c.script(ffx);
  }
  std::string reason = "stale";
  presenter = MakeFsrFgPresenter(context, reason);
  EXPECT_EQ(presenter != nullptr, c.reason.empty());
  if (!c.reason.empty()) {
    // The text is compared for failures only. For a made presenter the case checks the object and
    // the log, and leaves the contents of reason open.
    EXPECT_EQ(reason, c.reason);
  } else {
    EXPECT_TRUE(presenter->LibraryLoaded());
    EXPECT_FALSE(presenter->HasSwapchain());
    EXPECT_EQ(ffx.lastQueryDevice(), context.Device()) << "the versions are asked for with the device";
    // The first query asks for the number of versions alone, with null arrays and capacity 0. A
    // second one fetches the names, which is why Contains is used and not an exact list.
    EXPECT_THAT(ffx.LinesStarting("ffxQuery"),
                testing::Contains("ffxQuery context=0 chain=4 end=null count=set ids=null names=null capacity=0"));
  }
  // The comparison covers success as well as failure: a refused library must not log under this
  // prefix. In second_query_fails the presenter is still made, but with no names to show it writes
  // no version line.
  EXPECT_EQ(LinesWith("fsr fg d3d12:"), c.info);
}

const char* const kOneName[] = {"3.1.5"};
// The first name is null although the second is valid. The expected "?" shows that the maker
// reports the first entry as it stands and does not search on for a usable one.
const char* const kNullName[] = {nullptr, "3.1.4"};

// A failed count query (code 5) and a successful one that counts zero versions end in the same
// reason, since neither leaves anything to generate with. Failing to read the names (code 9) is
// milder: frame generation exists, so the presenter is made.
INSTANTIATE_TEST_SUITE_P(
    Table, Maker,
    ::testing::Values(MakerCase{"missing", nullptr, nullptr, kMissing, {}},
                      MakerCase{"not_a_library", "", nullptr, kMissing, {}},
                      MakerCase{"no_dispatch",
                                HV_FAKE_FFX_NO_DISPATCH,
                                [](FakeFfx&) {},
                                "amd_fidelityfx_dx12.dll has no FidelityFX API exports",
                                {}},
                      MakerCase{"no_configure",
                                HV_FAKE_FFX_NO_CONFIGURE,
                                [](FakeFfx&) {},
                                "amd_fidelityfx_dx12.dll has no FidelityFX API exports",
                                {}},
                      MakerCase{"version_query_fails",
                                HV_FAKE_FFX,
                                [](FakeFfx& f) { f.reset(3, 5, 0); },
                                "no FSR frame generation in amd_fidelityfx_dx12.dll",
                                {}},
                      MakerCase{"no_versions",
                                HV_FAKE_FFX,
                                [](FakeFfx& f) { f.reset(0, 0, 0); },
                                "no FSR frame generation in amd_fidelityfx_dx12.dll",
                                {}},
                      MakerCase{"one_version",
                                HV_FAKE_FFX,
                                [](FakeFfx& f) { f.setNames(kOneName, 1); },
                                "",
                                {"fsr fg d3d12: amd_fidelityfx_dx12.dll frame generation 3.1.5"}},
                      MakerCase{"first_name_null",
                                HV_FAKE_FFX,
                                [](FakeFfx& f) { f.setNames(kNullName, 2); },
                                "",
                                {"fsr fg d3d12: amd_fidelityfx_dx12.dll frame generation ?"}},
                      MakerCase{"second_query_fails", HV_FAKE_FFX, [](FakeFfx& f) { f.reset(3, 0, 9); }, "", {}}),
    [](const ::testing::TestParamInfo<MakerCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ Configure

struct CreationCase {
  const char* name;
  bool tearing;
  bool separateUi;
  bool check;  // HV_UPSCALE_CHECK set
  // A DXGI number. The expected generation line shows its FidelityFX counterpart for both display
  // and HUD-less image: 87 becomes 14 and 24 becomes 17.
  std::uint32_t format;
  std::string swapchainLine;
  std::string generationLine;
  std::string info;
};

void PrintTo(const CreationCase& c, std::ostream* os) { *os << c.name; }

class Creation : public FsrFgPresenterTest, public ::testing::WithParamInterface<CreationCase> {
 protected:
  void SetUp() override {
    // Set before the base SetUp opens the context, so the context is opened on a runtime that
    // already has the case's tearing support. SyncIntervals depends on the same order.
    fake.tearing = GetParam().tearing;
    FsrFgPresenterTest::SetUp();
  }
};

TEST_P(Creation, MakesSwapchainBuffersContextFenceAndRing) {
  const CreationCase& c = GetParam();
  if (c.check) env.Set("HV_UPSCALE_CHECK", "0");
  ASSERT_NO_FATAL_FAILURE(Place());
  ASSERT_NO_FATAL_FAILURE(Make());
  // Cleared after Make, so the version queries are gone and the library's log for Configure can be
  // compared as exactly two lines: first the swapchain context, then the generation context.
  fake.calls.clear();
  ffx.Clear();
  SwapchainConfig config = Config();
  config.separateUi = c.separateUi;
  config.format = c.format;
  config.colourSpace = 12;
  config.hdrPeakNits = 800.0f;
  ASSERT_NO_FATAL_FAILURE(Configure(config));

  EXPECT_THAT(ffx.Lines(), ElementsAre(c.swapchainLine, c.generationLine));
  EXPECT_EQ(ffx.lastD3d12Device(), context.Device());
  // The library made the swapchain through the context's factory and queue.
  ASSERT_EQ(fake.swapchains.descs.size(), 1u);
  // The descriptor DXGI received is checked as well as the library's line, because the values pass
  // through the library on the way. Swap effect 4 is flip-discard, and 0x800 is the allow-tearing
  // flag, printed as flags=2048 in the library's line.
  const dxgi::SwapChainDesc1& d = fake.swapchains.descs[0];
  EXPECT_EQ(d.Width, 800u);
  EXPECT_EQ(d.Height, 600u);
  EXPECT_EQ(static_cast<std::uint32_t>(d.Format), c.format);
  EXPECT_EQ(d.Stereo, FALSE);
  EXPECT_EQ(d.SampleDesc.Count, 1u);
  EXPECT_EQ(d.SampleDesc.Quality, 0u);
  EXPECT_EQ(d.BufferUsage, 0x20u);
  EXPECT_EQ(d.BufferCount, 3u);
  EXPECT_EQ(d.Scaling, 0u);
  EXPECT_EQ(d.SwapEffect, 4u);
  EXPECT_EQ(d.AlphaMode, 0u);
  EXPECT_EQ(d.Flags, c.tearing ? 0x800u : 0u);
  EXPECT_EQ(presenter->SwapchainFlags(), c.tearing ? 0x800u : 0u);
  EXPECT_EQ(fake.swapchains.windows[0], kWindow);
  EXPECT_THAT(fake.ArgsOf("IDXGIFactory2::CreateSwapChainForHwnd"), ElementsAre("fullscreen true output false"));
  EXPECT_THAT(fake.ArgsOf("IDXGIFactory::MakeWindowAssociation"), ElementsAre("flags 3"));

  EXPECT_TRUE(presenter->HasSwapchain());
  EXPECT_TRUE(presenter->HasSwapchainContext());
  EXPECT_TRUE(presenter->HasGenerationContext());
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(presenter->BackBuffer(i), fake.swapchains.live->Buffer(i)) << i;
  EXPECT_THAT(fake.ArgsOf("ID3D12Device::CreateFence"), ElementsAre("initial 0 flags 0"));
  // The ring has one slot more than there are back buffers: 3 buffers give 4 slots, and the
  // reconfiguration test gets 3 slots from 2 buffers.
  ASSERT_EQ(presenter->Ring().size(), 4u);
  // Direct3D 12 creates a command list open for recording, while Reset needs a closed one. Each
  // list must be closed right after its creation, or the first present on its slot could not reset
  // it.
  for (const PresentSlot& slot : presenter->Ring()) {
    ASSERT_TRUE(slot.allocator && slot.list);
    EXPECT_FALSE(FakeOf<test::d3d12::FakeList>(slot.list.Get())->Open());
  }
  EXPECT_EQ(presenter->Config().colourSpace, 12u) << "the whole configuration is kept";
  EXPECT_EQ(presenter->Config().hdrPeakNits, 800.0f);
  EXPECT_EQ(fake.Count("IDXGISwapChain3::SetColorSpace1"), 0) << "but not applied";
  // New contexts have no earlier frames to build on, so the first generated frame must carry a
  // reset. The flag stays up until the generation callback takes it.
  EXPECT_TRUE(presenter->ResetPending());
  EXPECT_THAT(log.Lines("info"), Contains(c.info));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Creation,
    ::testing::Values(
        CreationCase{"tearing_separate_ui", true, true, false, 87,
                     "ffxCreateContext context=0 chain=196614 end=null dxgi window=set size=800x600 format=87 "
                     "buffers=3 flags=2048 refresh=0/0 scanline=0 scaling=0 windowed=1 factory=set queue=set",
                     "ffxCreateContext context=0 chain=131073,2,131081 end=null fg flags=24 display=800x600 "
                     "render=800x600 format=14 d3d12=set hudless=14",
                     "fsr fg d3d12: FSR 3 frame generation swapchain 800x600, 3 buffers, format 87, v-sync on, "
                     "tearing allowed, film grain and UI laid over every frame"},
        CreationCase{"no_tearing_hudless_difference_checked", false, false, true, 24,
                     "ffxCreateContext context=0 chain=196614 end=null dxgi window=set size=800x600 format=24 "
                     "buffers=3 flags=0 refresh=0/0 scanline=0 scaling=0 windowed=1 factory=set queue=set",
                     "ffxCreateContext context=0 chain=131073,2,131081 end=null fg flags=88 display=800x600 "
                     "render=800x600 format=17 d3d12=set hudless=17",
                     "fsr fg d3d12: FSR 3 frame generation swapchain 800x600, 3 buffers, format 24, v-sync on, "
                     "tearing off, UI taken from the HUD-less difference"}),
    [](const ::testing::TestParamInfo<CreationCase>& info) { return std::string(info.param.name); });

struct FailureCase {
  const char* name;
  // Gets both fakes, since a failure may come from Direct3D, DXGI or the library. It runs after
  // Make, so the presenter has its library and the failure hits Configure alone.
  std::function<void(FakeRuntime&, FakeFfx&)> script;
  std::string error;
  std::vector<std::string> released;  // the library's lines that release what was made
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ConfigureFailures : public FsrFgPresenterTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ConfigureFailures, LeaveNoSwapchainAndTheLibraryLoaded) {
  const FailureCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Place());
  ASSERT_NO_FATAL_FAILURE(Make());
  c.script(fake, ffx);
  // Clearing after the script leaves only what the failing Configure wrote, so the lines compared
  // below are those of its own clean-up.
  ffx.Clear();
  std::string error;
  EXPECT_FALSE(presenter->Configure(Config(), error));
  EXPECT_EQ(error, c.error);
  EXPECT_FALSE(presenter->HasSwapchain());
  EXPECT_FALSE(presenter->HasSwapchainContext());
  EXPECT_FALSE(presenter->HasGenerationContext());
  EXPECT_EQ(presenter->BackBuffer(0), nullptr);
  EXPECT_TRUE(presenter->LibraryLoaded());
  EXPECT_EQ(fake.swapchains.live, nullptr) << "no swapchain is left alive";
  EXPECT_FALSE(ffx.holdsSwapchain());
  // Destroy lines are collected first and the waits appended, so the order in the expected lists
  // is the order of collecting, not of the calls. In the calls themselves the wait comes before
  // the contexts go, as EveryConfigureStartsFromScratch shows.
  std::vector<std::string> released = ffx.LinesStarting("ffxDestroyContext");
  for (const std::string& line : ffx.LinesWithChain(kWaitChain)) released.push_back(line);
  EXPECT_EQ(released, c.released);
  PresentRequest request;
  request.frameImage = Image(8, 8, 0);
  // A starting value that no fence has reached. Getting 0 back proves that Present writes the
  // output even when it fails, and that nothing was signalled yet.
  std::uint64_t value = 99;
  EXPECT_EQ(presenter->Present(request, value), PresentResult::Failed);
  EXPECT_EQ(value, 0u);
}

const std::vector<std::string> kAllReleased = {"ffxDestroyContext context=1 chain= end=null of=generation",
                                               "ffxDestroyContext context=1 chain= end=null of=swapchain",
                                               "ffxDispatch context=1 chain=196615 end=null"};
// For failures after the swapchain was obtained but before a generation context exists: there is
// one context to destroy, yet pending presents are still waited for. When the library reported
// success but gave no swapchain, the table expects the destroy without a wait.
const std::vector<std::string> kSwapchainReleased = {"ffxDestroyContext context=1 chain= end=null of=swapchain",
                                                     "ffxDispatch context=1 chain=196615 end=null"};

// The third FailCall argument is how many calls succeed first. With 1 for GetBuffer, buffer 0 is
// handed out and the message names back buffer 1; with 3 for CreateCommandList the last of four
// slots fails. Such late failures show that a half-built ring leaves no swapchain or context
// behind.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfigureFailures,
    ::testing::Values(
        FailureCase{"swapchain_refused",
                    [](FakeRuntime&, FakeFfx& f) { f.setSwapchainCreate(3, true); },
                    "the FSR frame generation swapchain could not be created (3)",
                    {}},
        FailureCase{"dxgi_refuses_the_swapchain",
                    [](FakeRuntime& r, FakeFfx&) {
                      // The HRESULT does not reach the message. The fake library turns the refusal
                      // into its own result 2, and that is the number the presenter reports. The
                      // cast is needed because the literal does not fit a signed HRESULT.
                      r.FailCall("IDXGIFactory2::CreateSwapChainForHwnd", static_cast<HRESULT>(0x80070005));
                    },
                    "the FSR frame generation swapchain could not be created (2)",
                    {}},
        // A context without a swapchain is released again.
        FailureCase{"no_swapchain_given",
                    [](FakeRuntime&, FakeFfx& f) { f.setSwapchainCreate(0, false); },
                    "the FSR frame generation swapchain could not be created (0)",
                    {"ffxDestroyContext context=1 chain= end=null of=swapchain"}},
        FailureCase{"back_buffer", [](FakeRuntime& r, FakeFfx&) { r.FailCall("IDXGISwapChain::GetBuffer", E_FAIL, 1); },
                    "the FSR frame generation swapchain gave no back buffer 1", kSwapchainReleased},
        FailureCase{"generation_context", [](FakeRuntime&, FakeFfx& f) { f.setCreate(5, nullptr, 0); },
                    "the FSR frame generation context could not be created (5)", kSwapchainReleased},
        FailureCase{"fence", [](FakeRuntime& r, FakeFfx&) { r.FailCall("ID3D12Device::CreateFence", E_OUTOFMEMORY); },
                    "the present fence could not be created", kAllReleased},
        FailureCase{
            "allocator",
            [](FakeRuntime& r, FakeFfx&) { r.FailCall("ID3D12Device::CreateCommandAllocator", E_OUTOFMEMORY, 2); },
            "the present command lists could not be created", kAllReleased},
        FailureCase{"list",
                    [](FakeRuntime& r, FakeFfx&) { r.FailCall("ID3D12Device::CreateCommandList", E_OUTOFMEMORY, 3); },
                    "the present command lists could not be created", kAllReleased}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(FsrFgPresenterTest, EveryConfigureStartsFromScratch) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  ASSERT_EQ(PresentFrame(), PresentResult::Presented);
  ffx.Clear();
  ID3D12Fence* fence = presenter->PresentFence();
  // Kept to compare after the second Configure. Going from 3 buffers to 2 shrinks the ring from 4
  // slots to 3, and slot 0 must still hold this same list.
  ID3D12GraphicsCommandList* first = presenter->Ring()[0].list.Get();
  SwapchainConfig bigger = Config(1024, 768);
  bigger.bufferCount = 2;
  ASSERT_NO_FATAL_FAILURE(Configure(bigger));

  const std::vector<std::string> lines = ffx.Lines();
  // Teardown and rebuilding make up the five lines: wait for presents, destroy generation, destroy
  // swapchain, then create both in the new size. No UI line appears, since PresentFrame registered
  // no UI that would have to be withdrawn.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "ffxDispatch context=1 chain=196615 end=null");
  EXPECT_EQ(lines[1], "ffxDestroyContext context=1 chain= end=null of=generation");
  EXPECT_EQ(lines[2], "ffxDestroyContext context=1 chain= end=null of=swapchain");
  EXPECT_NE(lines[3].find("dxgi window=set size=1024x768"), std::string::npos) << lines[3];
  EXPECT_NE(lines[4].find("display=1024x768 render=1024x768"), std::string::npos) << lines[4];
  EXPECT_EQ(fake.Count("IDXGISwapChain::ResizeBuffers"), 0) << "no resize path";
  EXPECT_EQ(fake.swapchains.descs.size(), 2u);
  EXPECT_EQ(fake.Count("ID3D12Device::CreateFence"), 0) << "the fence is kept";
  EXPECT_EQ(fake.Count("ID3D12Device::CreateCommandList"), 0) << "surplus slots go, the rest stay";
  // The slots that stay hold values of this fence. Replacing the fence while keeping them would
  // leave the slots waiting for numbers the new one has not signalled.
  EXPECT_EQ(presenter->PresentFence(), fence);
  ASSERT_EQ(presenter->Ring().size(), 3u);
  EXPECT_EQ(presenter->Ring()[0].list.Get(), first);
  EXPECT_THAT(ffx.LinesStarting("ffxQuery"), IsEmpty()) << "the library stays loaded";
}

// ------------------------------------------------------------ Present

TEST_F(FsrFgPresenterTest, APresentWithoutASwapchainOrFrameFails) {
  ASSERT_NO_FATAL_FAILURE(Place());
  ASSERT_NO_FATAL_FAILURE(Make());
  PresentRequest request;
  request.frameImage = Image(8, 8, 0);
  std::uint64_t value = 99;
  EXPECT_EQ(presenter->Present(request, value), PresentResult::Failed);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(presenter->CurrentBackBufferIndex(), 0u);

  ASSERT_NO_FATAL_FAILURE(Configure());
  ASSERT_EQ(PresentFrame(), PresentResult::Presented);
  fake.calls.clear();
  ffx.Clear();
  PresentRequest empty;
  value = 99;
  EXPECT_EQ(presenter->Present(empty, value), PresentResult::Failed);
  // On failure the output is the last value signalled, here 1 from the present before, and not 0
  // or the caller's 99. A caller can wait on it without hanging.
  EXPECT_EQ(value, 1u);
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_THAT(ffx.Lines(), IsEmpty());
}

struct RequestCase {
  const char* name;
  bool separateUiConfig;
  // Gets the presenter besides the request, because pausing is a state of the presenter and cannot
  // be expressed in the request.
  std::function<void(PresentRequest&, FsrFgPresenter&)> change;
  bool generating;
  bool fromHudless;  // the back buffer gets the hud-less image, the UI is registered
};

void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

class Requests : public FsrFgPresenterTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(Requests, DecideGenerationTheCopyAndTheUi) {
  const RequestCase& c = GetParam();
  SwapchainConfig config = Config();
  config.separateUi = c.separateUiConfig;
  ASSERT_NO_FATAL_FAILURE(Ready(config));
  // A generated frame first takes the reset Configure left pending.
  ASSERT_EQ(PresentFull(FullRequest()), PresentResult::Presented);
  ASSERT_EQ(ffx.generate(nullptr), 0u);
  ASSERT_FALSE(presenter->ResetPending());
  fake.calls.clear();
  ffx.Clear();

  PresentRequest request = FullRequest();
  c.change(request, *presenter);
  // Read before presenting, because the present moves on to the next back buffer and the index
  // would then no longer name the buffer that was copied into.
  const UINT index = presenter->CurrentBackBufferIndex();
  const std::string target = test::d3d12::ResourceText(fake.swapchains.live->Buffer(index));
  ASSERT_EQ(PresentFull(request), PresentResult::Presented);

  const std::string source = test::d3d12::ResourceText(c.fromHudless ? request.hudless : request.frameImage);
  // One barrier call opens both resources for the copy and one closes them again: 0x400 is copy
  // destination, 0x800 copy source. The back buffer has to return to 0, which Direct3D 12 uses for
  // both the common and the present state.
  EXPECT_THAT(fake.ArgsOf("ID3D12GraphicsCommandList::ResourceBarrier"),
              ElementsAre("T " + target + " 0x0>0x400; T " + source + " 0x0>0x800",
                          "T " + target + " 0x400>0x0; T " + source + " 0x800>0x0"))
      << "the source comes in the common state and goes back to it";
  EXPECT_THAT(fake.ArgsOf("ID3D12GraphicsCommandList::CopyResource"), ElementsAre(target + " " + source));
  EXPECT_EQ(ffx.LinesWithChain(kPrepareChain).size(), c.generating ? 1u : 0u);
  const std::vector<std::string> ui = ffx.LinesWithChain(kUiChain);
  const bool separateBefore = c.separateUiConfig;  // the first frame registered its UI under the flag
  // Three outcomes: with the HUD-less image in the back buffer the UI is registered for laying
  // over; if the warm-up frame registered one and this frame does not, it is withdrawn once; if
  // nothing was registered, no UI call is made.
  if (c.fromHudless) {
    EXPECT_THAT(ui, ElementsAre("ffxConfigure context=1 chain=196610 end=null ui=set flags=3"));
    EXPECT_EQ(ffx.lastUi()->uiResource.resource, request.ui);
    EXPECT_EQ(ffx.lastUi()->uiResource.state, 1u);
  } else if (separateBefore) {
    EXPECT_THAT(ui, ElementsAre("ffxConfigure context=1 chain=196610 end=null ui=null flags=0"))
        << "the UI is withdrawn";
  } else {
    EXPECT_THAT(ui, IsEmpty());
  }
  EXPECT_EQ(presenter->UiRegistered(), c.fromHudless);
  // The HUD-less image goes to the library only when the back buffer holds the finished frame with
  // its UI. When the back buffer was filled from the HUD-less image the UI travels separately, and
  // there is no difference to take.
  const bool hudlessHanded = c.generating && !c.fromHudless;
  // The frame id is 2 because the warm-up present took 1. Configure is called for a frame that
  // generates nothing too, with enabled=0, so the library does not go on with the previous frame's
  // settings.
  EXPECT_THAT(ffx.LinesWithChain(kConfigureChain),
              ElementsAre(fmt::format("ffxConfigure context=1 chain=131074 end=null enabled={} hudless={} "
                                      "present=null frame=2 flags=0 only=0 rect=800x600",
                                      c.generating ? 1 : 0, hudlessHanded ? "set" : "null")));
  EXPECT_EQ(ffx.lastConfigure()->hudlessColor.resource, hudlessHanded ? request.hudless : nullptr);
  // A frame without generation interrupts the history, so the reset becomes pending again and the
  // next generated frame starts afresh. The warm-up had cleared it, which is what makes this check
  // meaningful.
  EXPECT_EQ(presenter->ResetPending(), !c.generating);
  EXPECT_EQ(presenter->Stats().withGenerationInputs, c.generating ? 2u : 1u);
  EXPECT_EQ(fake.Count("IDXGISwapChain::Present"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Requests,
    ::testing::Values(
        RequestCase{"everything", true, [](PresentRequest&, FsrFgPresenter&) {}, true, true},
        RequestCase{"no_ui", true, [](PresentRequest& r, FsrFgPresenter&) { r.ui = nullptr; }, true, false},
        RequestCase{"ui_without_the_separate_ui_flag", false, [](PresentRequest&, FsrFgPresenter&) {}, true, false},
        RequestCase{"paused", true, [](PresentRequest&, FsrFgPresenter& p) { p.SetGenerationPaused(false); }, false,
                    false},
        RequestCase{"no_depth", true, [](PresentRequest& r, FsrFgPresenter&) { r.depth = nullptr; }, false, false},
        RequestCase{"no_motion", true, [](PresentRequest& r, FsrFgPresenter&) { r.motionVectors = nullptr; }, false,
                    false},
        RequestCase{"no_hudless", true, [](PresentRequest& r, FsrFgPresenter&) { r.hudless = nullptr; }, false, false},
        RequestCase{"zero_width", true, [](PresentRequest& r, FsrFgPresenter&) { r.renderWidth = 0; }, false, false},
        RequestCase{"zero_height", true, [](PresentRequest& r, FsrFgPresenter&) { r.renderHeight = 0; }, false, false},
        RequestCase{"wider_than_the_swapchain", true, [](PresentRequest& r, FsrFgPresenter&) { r.renderWidth = 801; },
                    false, false},
        RequestCase{"taller_than_the_swapchain", true, [](PresentRequest& r, FsrFgPresenter&) { r.renderHeight = 601; },
                    false, false},
        RequestCase{"the_swapchains_size", true,
                    [](PresentRequest& r, FsrFgPresenter&) {
                      // The limit includes the swapchain's own size: 800x600 generates, while 801
                      // wide or 601 high, each in its own case, does not.
                      r.renderWidth = 800;
                      r.renderHeight = 600;
                    },
                    true, true}),
    [](const ::testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.name); });

// A frame image wider and shorter than the back buffers (the capture image
// of a frame whose window-sized target could not be made) copies the box
// both share; CopyResource is only for equal sizes.
TEST_F(FsrFgPresenterTest, AFrameOfAnotherSizeCopiesTheBoxBothShare) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  const std::uint32_t width = presenter->Config().width;
  // Wider and lower than the 800x600 back buffer: 864x200. The box takes the smaller value on each
  // axis, giving 800x200 at the origin. Setting frame in advance makes PresentFrame use this image
  // instead of making its own.
  frame = Image(width + 64, 200, 0xc3);
  ID3D12Resource* target = fake.swapchains.live->Buffer(presenter->CurrentBackBufferIndex());
  ASSERT_EQ(PresentFrame(), PresentResult::Presented);
  EXPECT_EQ(fake.Count("ID3D12GraphicsCommandList::CopyResource"), 0);
  EXPECT_THAT(fake.ArgsOf("ID3D12GraphicsCommandList::CopyTextureRegion"),
              ElementsAre(fmt::format("to sub {} 0 at 0 0 0 from sub {} 0 box 0 0 0 {} 200 1",
                                      test::d3d12::ResourceText(target), test::d3d12::ResourceText(frame), width)));
}

TEST_F(FsrFgPresenterTest, TheUiIsWithdrawnOnceAndAFailedRegistrationLoggedOnce) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  ASSERT_EQ(PresentFull(FullRequest()), PresentResult::Presented);
  ASSERT_TRUE(presenter->UiRegistered());
  PresentRequest noUi = FullRequest();
  noUi.ui = nullptr;
  ASSERT_EQ(PresentFull(noUi), PresentResult::Presented);
  // The second present without UI must add no further line: withdrawal follows the registered
  // state, not the absence of a UI in the request.
  ASSERT_EQ(PresentFull(noUi), PresentResult::Presented);
  EXPECT_THAT(ffx.LinesWithChain(kUiChain),
              ElementsAre("ffxConfigure context=1 chain=196610 end=null ui=set flags=3",
                          "ffxConfigure context=1 chain=196610 end=null ui=null flags=0"));

  // The first code answers the frame-generation configure and the second the UI registration, so
  // frames keep generating while the UI is refused. Two such presents follow, but just one line is
  // logged.
  ffx.setConfigureCodes(0, 9);
  ASSERT_EQ(PresentFull(FullRequest()), PresentResult::Presented);
  EXPECT_FALSE(presenter->UiRegistered()) << "a refused registration registers nothing";
  ASSERT_EQ(PresentFull(FullRequest()), PresentResult::Presented);
  ffx.Clear();
  ASSERT_EQ(PresentFull(noUi), PresentResult::Presented);
  EXPECT_THAT(ffx.LinesWithChain(kUiChain), IsEmpty()) << "nothing registered, nothing to withdraw";
  EXPECT_THAT(LinesWith("UI resource registration"), ElementsAre("fsr fg d3d12: UI resource registration failed (9)"));
}

TEST_F(FsrFgPresenterTest, ConfigureWithoutTheLibraryGivesItsReason) {
  // Constructed directly instead of through MakeFsrFgPresenter, so no library has been loaded.
  // Configure must fail with the usual reason before it reaches DXGI.
  presenter = std::make_unique<FsrFgPresenter>(context);
  std::string error;
  EXPECT_FALSE(presenter->Configure(Config(), error));
  EXPECT_EQ(error, kMissing);
  EXPECT_FALSE(presenter->HasSwapchain());
  EXPECT_EQ(fake.Count("IDXGIFactory2::CreateSwapChainForHwnd"), 0);
}

TEST_F(FsrFgPresenterTest, ThePrepareCarriesTheFramesInputsAndCamera) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  PresentRequest request = FullRequest();
  request.jitterX = 0.25f;
  request.jitterY = -0.5f;
  request.motionScaleX = 640.0f;
  request.motionScaleY = -360.0f;
  request.frameTimeMs = 16.5f;
  // Each element gets its own value, so a swapped index shows up. Element 0 is the far distance
  // and 1 the vertical angle, followed by three each for position, up, right and forward:
  // camera[5] is 5.5, the first up component.
  for (int i = 0; i < 14; ++i) request.camera[i] = 0.5f + static_cast<float>(i);
  ASSERT_EQ(PresentFull(request), PresentResult::Presented);

  EXPECT_THAT(ffx.LinesWithChain(kPrepareChain),
              ElementsAre("ffxDispatch context=1 chain=131076,131082 end=null frame=1"));
  const FfxPrepareFrameGenerationDesc& p = *ffx.lastPrepare();
  EXPECT_EQ(p.frameId, 1u);
  EXPECT_EQ(p.flags, 0u);
  // The prepare is recorded into the same list that carries the copy, here slot 0 for the first
  // present, so both run in one submission.
  EXPECT_EQ(p.commandList, static_cast<void*>(presenter->Ring()[0].list.Get()));
  EXPECT_EQ(p.renderSize.width, 640u);
  EXPECT_EQ(p.renderSize.height, 360u);
  EXPECT_EQ(p.jitterOffset.x, 0.25f);
  EXPECT_EQ(p.jitterOffset.y, -0.5f);
  EXPECT_EQ(p.motionVectorScale.x, 640.0f);
  EXPECT_EQ(p.motionVectorScale.y, -360.0f);
  EXPECT_EQ(p.frameTimeDelta, 16.5f);
  // Stays false although a reset is still pending after Configure. The reset travels with the
  // dispatch made in the generation callback, not with the prepare.
  EXPECT_FALSE(p.reset);
  // The near distance is the largest float and does not come from the request, while the far
  // distance is its small finite value. Near and far are thus swapped around compared with the
  // usual order, and must not be "corrected" separately.
  EXPECT_EQ(p.cameraNear, std::numeric_limits<float>::max());
  EXPECT_EQ(p.cameraNear, 3.4028235e38f);
  EXPECT_EQ(p.cameraFar, 0.5f);
  EXPECT_EQ(p.cameraFovAngleVertical, 1.5f);
  EXPECT_EQ(p.viewSpaceToMetersFactor, 1.0f);
  // Depth as a depth target in R32_FLOAT whatever its own (typeless) format.
  EXPECT_EQ(p.depth.resource, request.depth);
  EXPECT_EQ(p.depth.description.usage, 4u);
  EXPECT_EQ(p.depth.description.format, 28u);
  EXPECT_EQ(p.depth.description.width, 640u);
  EXPECT_EQ(p.depth.state, 1u);
  EXPECT_EQ(p.motionVectors.resource, request.motionVectors);
  EXPECT_EQ(p.motionVectors.description.format, 18u);
  EXPECT_EQ(p.motionVectors.description.usage, 0u);
  EXPECT_EQ(p.motionVectors.state, 1u);
  const FfxPrepareCameraDesc& cam = *ffx.lastCamera();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(cam.cameraPosition[i], 2.5f + static_cast<float>(i));
    EXPECT_EQ(cam.cameraUp[i], 5.5f + static_cast<float>(i));
    EXPECT_EQ(cam.cameraRight[i], 8.5f + static_cast<float>(i));
    EXPECT_EQ(cam.cameraForward[i], 11.5f + static_cast<float>(i));
  }

  const FfxConfigureFrameGenerationDesc& c = *ffx.lastConfigure();
  EXPECT_EQ(reinterpret_cast<void*>(c.swapchain), static_cast<void*>(presenter->Swapchain()));
  EXPECT_EQ(c.presentCallback, nullptr);
  EXPECT_EQ(c.presentCallbackUser, nullptr);
  // The library calls back through this static function with the presenter as its argument, so the
  // presenter must stay at the same address and alive for as long as the contexts exist.
  EXPECT_EQ(c.frameGenerationCallback, &FsrFgPresenter::DispatchCallback);
  EXPECT_EQ(c.frameGenerationCallbackUser, presenter.get());
  EXPECT_TRUE(c.frameGenerationEnabled);
  EXPECT_FALSE(c.allowAsyncWorkloads);
  EXPECT_FALSE(c.onlyPresentGenerated);
  EXPECT_EQ(c.generationRect.left, 0);
  EXPECT_EQ(c.generationRect.top, 0);
  EXPECT_EQ(c.generationRect.width, 800);
  EXPECT_EQ(c.generationRect.height, 600);
  EXPECT_EQ(c.frameId, 1u);
  // The prepare is recorded into the open list that then runs.
  EXPECT_EQ(fake.Count("ID3D12CommandQueue::ExecuteCommandLists"), 1);

  ASSERT_EQ(PresentFull(FullRequest()), PresentResult::Presented);
  // A present without generation inputs writes no prepare but still takes id 3. Ids therefore show
  // gaps between prepares, which keeps prepare and configure of one frame on the same number.
  ASSERT_EQ(PresentFrame(), PresentResult::Presented);
  EXPECT_THAT(ffx.LinesWithChain(kPrepareChain),
              ElementsAre("ffxDispatch context=1 chain=131076,131082 end=null frame=1",
                          "ffxDispatch context=1 chain=131076,131082 end=null frame=2"));
  EXPECT_EQ(ffx.lastConfigure()->frameId, 3u) << "the frame id rises with every present";
  EXPECT_EQ(presenter->FrameId(), 4u);
}

TEST_F(FsrFgPresenterTest, TheDebugSwitchesAreReadWhenThePresenterIsMade) {
  env.Set("HV_FG_DEBUG", "");
  env.Set("HV_FG_ONLY_GENERATED", "0");
  ASSERT_NO_FATAL_FAILURE(Ready());
  // Removed again before the first present. The flags still apply, which shows the presenter took
  // them when it was made and does not ask the environment per frame. An empty value and "0" both
  // switch on.
  env.Unset("HV_FG_DEBUG");
  env.Unset("HV_FG_ONLY_GENERATED");
  ASSERT_EQ(PresentFull(FullRequest()), PresentResult::Presented);
  EXPECT_EQ(ffx.lastPrepare()->flags, 17u);
  EXPECT_EQ(ffx.lastConfigure()->flags, 17u);
  EXPECT_TRUE(ffx.lastConfigure()->onlyPresentGenerated);
}

struct LibraryFailureCase {
  const char* name;
  // The configure code here applies to the frame-generation configure; the UI registration goes on
  // succeeding in these cases.
  std::uint32_t firstDispatch, firstConfigure;  // the codes of the first present
  std::uint32_t laterDispatch, laterConfigure;  // ... and of the two after it
  std::string line;
};

void PrintTo(const LibraryFailureCase& c, std::ostream* os) { *os << c.name; }

class LibraryFailures : public FsrFgPresenterTest, public ::testing::WithParamInterface<LibraryFailureCase> {};

TEST_P(LibraryFailures, ShareOneLineAndAFailedPrepareGeneratesNothing) {
  const LibraryFailureCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Ready());
  ffx.setDispatchCode(c.firstDispatch);
  ffx.setConfigureCodes(c.firstConfigure, 0);
  ASSERT_EQ(PresentFull(FullRequest()), PresentResult::Presented);
  const bool prepared = c.firstDispatch == 0;
  // A failed prepare turns generation off for the frame and keeps it out of the count. A failed
  // configure does neither: the presenter had asked for generation and still counts the inputs.
  EXPECT_EQ(ffx.lastConfigure()->frameGenerationEnabled, prepared);
  EXPECT_TRUE(presenter->UiRegistered()) << "the back buffer holds the hud-less image: its UI is laid over it";
  EXPECT_EQ(presenter->ResetPending(), true);
  EXPECT_EQ(presenter->Stats().withGenerationInputs, prepared ? 1u : 0u);
  EXPECT_EQ(fake.Count("IDXGISwapChain::Present"), 1) << "the frame is presented either way";
  ffx.setDispatchCode(c.laterDispatch);
  ffx.setConfigureCodes(c.laterConfigure, 0);
  ASSERT_EQ(PresentFull(FullRequest()), PresentResult::Presented);
  ASSERT_EQ(PresentFull(FullRequest()), PresentResult::Presented);
  // Three presents, one line. Prepare and configure share a single "already logged" state, so in
  // the first case the later configure failures (6) stay silent after the prepare failure (4).
  // When both fail in one frame the prepare is reported, as it runs first.
  EXPECT_THAT(LinesWith(" failed ("), ElementsAre(c.line));
  EXPECT_THAT(log.Lines("error"), Contains(c.line));
}

INSTANTIATE_TEST_SUITE_P(
    Table, LibraryFailures,
    ::testing::Values(LibraryFailureCase{"prepare_then_configure", 4, 0, 0, 6, "fsr fg d3d12: prepare failed (4)"},
                      LibraryFailureCase{"configure_then_prepare", 0, 6, 4, 0, "fsr fg d3d12: configure failed (6)"},
                      LibraryFailureCase{"both_every_time", 4, 6, 4, 6, "fsr fg d3d12: prepare failed (4)"}),
    [](const ::testing::TestParamInfo<LibraryFailureCase>& info) { return std::string(info.param.name); });

TEST_F(FsrFgPresenterTest, TheCallbackCarriesAPendingResetOnceAndCountsGeneratedFrames) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  ASSERT_EQ(PresentFull(FullRequest()), PresentResult::Presented);
  // Calls the callback the presenter handed over in its configure, as the library would for a
  // generated frame. The first call takes the reset left by Configure and the second finds none,
  // giving reset=1 and then reset=0.
  ASSERT_EQ(ffx.generate(nullptr), 0u);
  ASSERT_EQ(ffx.generate(nullptr), 0u);
  PresentRequest reset = FullRequest();
  reset.reset = 1;
  ASSERT_EQ(PresentFull(reset), PresentResult::Presented);
  EXPECT_TRUE(presenter->ResetPending()) << "the request's reset";
  ASSERT_EQ(ffx.generate(nullptr), 0u);
  PresentRequest two = FullRequest();
  two.reset = 2;  // only 1 asks for a reset
  ASSERT_EQ(PresentFull(two), PresentResult::Presented);
  ASSERT_EQ(ffx.generate(nullptr), 0u);
  EXPECT_THAT(ffx.LinesWithChain(kCallbackChain), ElementsAre("ffxDispatch context=1 chain=131075 end=null reset=1",
                                                              "ffxDispatch context=1 chain=131075 end=null reset=0",
                                                              "ffxDispatch context=1 chain=131075 end=null reset=1",
                                                              "ffxDispatch context=1 chain=131075 end=null reset=0"));
  // Read before the failing dispatch below. The four counted frames are the four callbacks above,
  // not the three presents.
  EXPECT_EQ(presenter->Stats().generated, 4u);
  ffx.setDispatchCode(7);
  EXPECT_EQ(ffx.generate(nullptr), 7u) << "the library's dispatch result is handed back";
}

TEST_F(FsrFgPresenterTest, ABackBufferIndexPastTheListSkipsTheCopyButPresents) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  // Three buffers have the indices 0 to 2, so 3 has no buffer to copy into. The command list is
  // still closed and executed and the frame presented, so fence values and ring slots go on as
  // usual.
  fake.swapchain.backBufferIndex = 3;
  EXPECT_EQ(PresentFrame(), PresentResult::Presented);
  EXPECT_EQ(fake.Count("ID3D12GraphicsCommandList::CopyResource"), 0);
  EXPECT_EQ(fake.Count("ID3D12CommandQueue::ExecuteCommandLists"), 1);
  EXPECT_EQ(fake.Count("IDXGISwapChain::Present"), 1);
}

TEST_F(FsrFgPresenterTest, TheQueueWaitsForTheRequestsFenceAndSignalsThePresentFence) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  PresentRequest request;
  request.frameImage = Frame();
  // Any fence would do here, and the presenter's own is at hand; what counts is that the value 7
  // reaches the queue's Wait. The present signals its own value 1, independent of the one it waits
  // for, and stores it in the slot.
  request.waitFence = presenter->PresentFence();
  request.waitValue = 7;
  std::uint64_t value = 0;
  ASSERT_EQ(presenter->Present(request, value), PresentResult::Presented);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(presenter->Ring()[0].fenceValue, 1u);
  EXPECT_THAT(fake.ArgsOf("ID3D12CommandQueue::Wait"), ElementsAre("7"));
  EXPECT_THAT(fake.ArgsOf("ID3D12CommandQueue::Signal"), ElementsAre("1"));
}

TEST_F(FsrFgPresenterTest, ASlotThatNeverFinishesIsALostDevice) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  fake.gpuStalled = true;
  // Three buffers give four slots, so four presents go through without any of them finishing. The
  // fifth comes back to slot 0, whose value 1 was not reached, and has to wait.
  for (int n = 1; n <= 4; ++n) ASSERT_EQ(PresentFrame(), PresentResult::Presented) << n;
  const int presents = fake.Count("IDXGISwapChain::Present");
  std::uint64_t value = 0;
  EXPECT_EQ(PresentFrame(&value), PresentResult::DeviceLost);
  EXPECT_EQ(value, 4u);
  // The fake clock starts at 1000 ms and moves on by the 5000 ms wait. The present is given up
  // before DXGI is called, and the output is still 4, the last value signalled.
  EXPECT_EQ(fake.nowMs, 6000u) << "the wait took its 5000 ms";
  EXPECT_EQ(fake.Count("IDXGISwapChain::Present"), presents);
  EXPECT_THAT(log.Lines("error"), ElementsAre("fsr fg d3d12: the present command list of 4 frames ago never finished"));
}

// A list that did not reset is still closed and one that did not close
// cannot run: the present stops before anything is executed, signalled or
// presented, the frame is neither configured nor counted, and the next
// generated frame starts from fresh history.
TEST_F(FsrFgPresenterTest, APresentListThatDoesNotResetOrCloseIsNotExecuted) {
  SwapchainConfig config = Config();
  config.separateUi = true;
  ASSERT_NO_FATAL_FAILURE(Ready(config));
  // A generated frame first, which takes the reset Configure left pending.
  ASSERT_EQ(PresentFull(FullRequest()), PresentResult::Presented);
  ASSERT_EQ(ffx.generate(nullptr), 0u);
  ASSERT_FALSE(presenter->ResetPending());
  const std::uint32_t frameId = presenter->FrameId();
  for (const test::d3d12::PresentListFailure& c : test::d3d12::kPresentListFailures) {
    SCOPED_TRACE(c.Name());
    const bool closing = c.Closing();
    fake.calls.clear();
    ffx.Clear();
    // Fails the next such call once and no more, so each round meets one failure and the callback
    // and following rounds work normally.
    fake.FailCall(c.call, c.result, 0, 1);
    fake.caps.removedReason = c.removedReason;
    std::uint64_t value = 99;
    EXPECT_EQ(presenter->Present(FullRequest(), value), c.expected);
    // Put back at once, or the following rounds and the final present would also look like a
    // removed device.
    fake.caps.removedReason = S_OK;
    EXPECT_EQ(value, 1u) << "the last signalled value";
    EXPECT_EQ(fake.Count("ID3D12CommandQueue::ExecuteCommandLists"), 0);
    EXPECT_EQ(fake.Count("ID3D12CommandQueue::Signal"), 0);
    EXPECT_EQ(fake.Count("IDXGISwapChain::Present"), 0);
    EXPECT_EQ(fake.Count("ID3D12GraphicsCommandList::CopyResource"), closing ? 1 : 0)
        << "nothing is recorded into a list that did not reset";
    // When Close fails, copy and prepare were already recorded, so one prepare is in the library's
    // log. When Reset fails neither happens, because the list is not open for recording.
    EXPECT_EQ(ffx.LinesWithChain(kPrepareChain).size(), closing ? 1u : 0u);
    EXPECT_THAT(ffx.LinesWithChain(kConfigureChain), IsEmpty());
    EXPECT_THAT(ffx.LinesWithChain(kUiChain), IsEmpty());
    // The id does not advance for a frame that was not presented, so the next present uses it
    // again; after the loop it has risen by exactly one.
    EXPECT_EQ(presenter->FrameId(), frameId);
    EXPECT_EQ(presenter->Stats().renderedPresented, 1u) << "only the first frame";
    EXPECT_TRUE(presenter->ResetPending());
    EXPECT_EQ(log.Lines("error").back(), fmt::format("fsr fg d3d12: the present command list did not {}: {}",
                                                     closing ? "close" : "reset", hv::d3d12::HresultText(c.result)));
    // Clears the pending reset, so the next round starts without one and its ResetPending check
    // proves that this round's failure set it. It also leaves the callback usable after a failed
    // present.
    ASSERT_EQ(ffx.generate(nullptr), 0u);  // takes the reset again
  }
  std::uint64_t value = 0;
  EXPECT_EQ(presenter->Present(FullRequest(), value), PresentResult::Presented)
      << "the next present resets the list again";
  EXPECT_EQ(value, 2u);
  EXPECT_EQ(presenter->FrameId(), frameId + 1);
}

struct SyncCase {
  const char* name;
  bool vsync;
  bool tearing;
  const char* present;
};

void PrintTo(const SyncCase& c, std::ostream* os) { *os << c.name; }

class SyncIntervals : public FsrFgPresenterTest, public ::testing::WithParamInterface<SyncCase> {
 protected:
  void SetUp() override {
    fake.tearing = GetParam().tearing;
    FsrFgPresenterTest::SetUp();
  }
};

TEST_P(SyncIntervals, FollowVsyncAndTheSwapchainsTearing) {
  SwapchainConfig config = Config();
  config.vsync = GetParam().vsync;
  ASSERT_NO_FATAL_FAILURE(Ready(config));
  ASSERT_EQ(PresentFrame(), PresentResult::Presented);
  EXPECT_THAT(fake.ArgsOf("IDXGISwapChain::Present"), ElementsAre(GetParam().present));
}

// DXGI accepts the tearing present flag 0x200 only with interval 0 and on a swapchain made with
// tearing. So v-sync drops the flag even where tearing is supported, and without support v-sync
// off is a plain interval 0.
INSTANTIATE_TEST_SUITE_P(Table, SyncIntervals,
                         ::testing::Values(SyncCase{"vsync_tearing", true, true, "interval 1 flags 0x0"},
                                           SyncCase{"vsync", true, false, "interval 1 flags 0x0"},
                                           SyncCase{"tearing", false, true, "interval 0 flags 0x200"},
                                           SyncCase{"neither", false, false, "interval 0 flags 0x0"}),
                         [](const ::testing::TestParamInfo<SyncCase>& info) { return std::string(info.param.name); });

struct ResultCase {
  const char* name;
  HRESULT status;
  bool removed;  // the device reports a removal
  PresentResult result;
  bool warns;
  bool dred;  // a lost device is reported with the DRED report first
};

void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.name; }

class PresentResults : public FsrFgPresenterTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(PresentResults, MapTheDxgiCode) {
  const ResultCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Ready());
  // A recognisable address for the fake's DRED report. Finding it in the log proves that the
  // report was read and written, and for results that do not mean a lost device it must be absent.
  fake.dredReport.pageFaultAddress = 0xdead0000;
  fake.swapchain.presentResults = {c.status};
  // The status alone does not decide: E_FAIL is an ordinary failure on a healthy device but a lost
  // device once a removal is reported. The presenter has to ask the device as well.
  if (c.removed) fake.caps.removedReason = dxgi::kErrorDeviceHung;
  EXPECT_EQ(PresentFrame(), c.result);
  EXPECT_EQ(log.Contains("d3d12 DRED: page fault at 0xdead0000"), c.dred);
  EXPECT_EQ(presenter->Stats().occluded, c.status == dxgi::kStatusOccluded ? 1u : 0u);
  // Counts frames handed to Present, whatever DXGI answered, so a failed or occluded present is
  // included.
  EXPECT_EQ(presenter->Stats().renderedPresented, 1u);
  const std::vector<std::string> lines = LinesWith("Present returned");
  if (c.warns) {
    EXPECT_THAT(lines, ElementsAre(fmt::format("fsr fg d3d12: Present returned {}", hv::d3d12::HresultText(c.status))));
  } else {
    EXPECT_THAT(lines, IsEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PresentResults,
    ::testing::Values(ResultCase{"ok", S_OK, false, PresentResult::Presented, false, false},
                      ResultCase{"occluded", dxgi::kStatusOccluded, false, PresentResult::Occluded, false, false},
                      ResultCase{"removed", dxgi::kErrorDeviceRemoved, false, PresentResult::DeviceLost, true, true},
                      ResultCase{"reset", dxgi::kErrorDeviceReset, false, PresentResult::DeviceLost, true, true},
                      ResultCase{"other", E_FAIL, false, PresentResult::Failed, true, false},
                      ResultCase{"other_on_a_removed_device", E_FAIL, true, PresentResult::DeviceLost, true, true},
                      ResultCase{"invalid_call", dxgi::kErrorInvalidCall, false, PresentResult::Failed, true, false}),
    [](const ::testing::TestParamInfo<ResultCase>& info) { return std::string(info.param.name); });

TEST_F(FsrFgPresenterTest, AtMostEightPresentFailuresAreLogged) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  // The fake uses up one result per present, so twelve are queued for twelve presents. Each still
  // returns Failed; the limit of 8 applies to the log lines, not to the results.
  for (int i = 0; i < 12; ++i) fake.swapchain.presentResults.push_back(E_FAIL);
  for (int n = 1; n <= 12; ++n) ASSERT_EQ(PresentFrame(), PresentResult::Failed);
  EXPECT_EQ(LinesWith("Present returned").size(), 8u);
}

// ------------------------------------------------------------ pausing and statistics

TEST_F(FsrFgPresenterTest, PausingLogsOnlyAChange) {
  ASSERT_NO_FATAL_FAILURE(Place());
  ASSERT_NO_FATAL_FAILURE(Make());
  // Judging by the behaviour, the argument says whether generation runs: true keeps or turns it
  // on, false pauses it. Generation starts on, so the first call changes nothing; the five calls
  // contain two changes and give two lines.
  EXPECT_TRUE(presenter->GenerationOn());
  presenter->SetGenerationPaused(true);
  presenter->SetGenerationPaused(false);
  presenter->SetGenerationPaused(false);
  EXPECT_FALSE(presenter->GenerationOn());
  presenter->SetGenerationPaused(true);
  presenter->SetGenerationPaused(true);
  EXPECT_TRUE(presenter->GenerationOn());
  EXPECT_THAT(LinesWith("d3d12: frame generation"),
              ElementsAre("fsr fg d3d12: frame generation paused (menu)", "fsr fg d3d12: frame generation on"));
}

TEST_F(FsrFgPresenterTest, StatisticsAreWrittenAfterFiveSecondsWithFramesInTheWindow) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  EXPECT_EQ(presenter->Stats().startNs, 1000u * 1'000'000) << "the window started when the presenter was made";
  ASSERT_EQ(PresentFull(FullRequest()), PresentResult::Presented);
  ASSERT_EQ(ffx.generate(nullptr), 0u);
  // Brings the clock from 1000 to 6000 ms, exactly the length of the window. The comparison is
  // strict, so the line comes one millisecond later, with the next present.
  fake.nowMs += 5000;
  fake.swapchain.presentResults = {dxgi::kStatusOccluded};
  ASSERT_EQ(PresentFrame(), PresentResult::Occluded);
  EXPECT_THAT(LinesWith("last 5 s"), IsEmpty()) << "exactly 5 s is not more than 5 s";

  fake.nowMs += 1;
  ASSERT_EQ(PresentFrame(), PresentResult::Presented);
  // The present that triggers the line is already counted: one full, one occluded and one plain
  // present make 3. The generated frame comes from the single generate call.
  EXPECT_THAT(LinesWith("last 5 s"), ElementsAre("fsr fg d3d12: last 5 s: 3 rendered frames presented, 1 with "
                                                 "generation inputs, 1 generated, 1 occluded"));
  EXPECT_EQ(presenter->Stats().renderedPresented, 0u);
  EXPECT_EQ(presenter->Stats().generated, 0u);
  EXPECT_EQ(presenter->Stats().occluded, 0u);
  EXPECT_EQ(presenter->Stats().startNs, fake.nowMs * 1'000'000);

  // A window without frames writes nothing but restarts.
  fake.nowMs += 6000;
  // LogStats writes on request whatever the elapsed time, but stays silent when nothing was
  // presented. Restarting the window anyway keeps idle time out of the next one.
  presenter->LogStats("asked");
  EXPECT_THAT(LinesWith("asked"), IsEmpty());
  EXPECT_EQ(presenter->Stats().startNs, fake.nowMs * 1'000'000);
  ASSERT_EQ(PresentFrame(), PresentResult::Presented);
  presenter->LogStats("asked");
  EXPECT_THAT(LinesWith("asked"), ElementsAre("fsr fg d3d12: asked: 1 rendered frames presented, 0 with generation "
                                              "inputs, 0 generated, 0 occluded"));
  EXPECT_EQ(presenter->Stats().renderedPresented, 0u);
}

// ------------------------------------------------------------ Destroy

TEST_F(FsrFgPresenterTest, DestroyWithoutContextsDoesNothing) {
  ASSERT_NO_FATAL_FAILURE(Place());
  ASSERT_NO_FATAL_FAILURE(Make());
  // Clears what Make left in the records. With no contexts, Destroy must not even wait for the
  // queue to become idle.
  fake.calls.clear();
  ffx.Clear();
  presenter->Destroy();
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_THAT(ffx.Lines(), IsEmpty());
}

TEST_F(FsrFgPresenterTest, DestroyReleasesContextsAndSwapchainButKeepsLibraryFenceAndRing) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  ASSERT_EQ(PresentFull(FullRequest()), PresentResult::Presented);
  ASSERT_TRUE(presenter->UiRegistered());
  ID3D12Fence* fence = presenter->PresentFence();
  fake.calls.clear();
  ffx.Clear();
  presenter->Destroy();

  // Pending presents are waited for first, so no queued frame uses the contexts. The UI is
  // withdrawn while the swapchain context still exists, since the configure call needs it, and the
  // swapchain context goes last.
  EXPECT_THAT(ffx.Lines(), ElementsAre("ffxDispatch context=1 chain=196615 end=null",
                                       "ffxDestroyContext context=1 chain= end=null of=generation",
                                       "ffxConfigure context=1 chain=196610 end=null ui=null flags=0",
                                       "ffxDestroyContext context=1 chain= end=null of=swapchain"));
  EXPECT_EQ(ffx.waits(), 1u);
  EXPECT_GT(fake.Count("ID3D12CommandQueue::Signal"), 0) << "the idle wait";
  EXPECT_THAT(LinesWith(": destroyed:"), ElementsAre("fsr fg d3d12: destroyed: 1 rendered frames presented, 1 with "
                                                     "generation inputs, 0 generated, 0 occluded"));
  EXPECT_EQ(fake.swapchains.live, nullptr);
  EXPECT_FALSE(ffx.holdsSwapchain());
  EXPECT_FALSE(presenter->HasSwapchain());
  EXPECT_FALSE(presenter->HasSwapchainContext());
  EXPECT_FALSE(presenter->HasGenerationContext());
  EXPECT_FALSE(presenter->UiRegistered());
  EXPECT_EQ(presenter->BackBuffer(0), nullptr);
  EXPECT_EQ(presenter->PresentFence(), fence);
  EXPECT_EQ(presenter->Ring().size(), 4u);
  EXPECT_TRUE(presenter->LibraryLoaded());

  fake.calls.clear();
  ffx.Clear();
  presenter->Destroy();
  EXPECT_TRUE(fake.calls.empty()) << "a second Destroy has nothing to do";
  EXPECT_THAT(ffx.Lines(), IsEmpty());
  // Works without Make, since library, fence and ring survived Destroy. Both records were emptied
  // before, so the zero counts below cover the second Destroy and this Configure.
  ASSERT_NO_FATAL_FAILURE(Configure());
  EXPECT_EQ(fake.Count("ID3D12Device::CreateFence"), 0);
  EXPECT_EQ(fake.Count("ID3D12Device::CreateCommandList"), 0);
  EXPECT_THAT(ffx.LinesStarting("ffxQuery"), IsEmpty()) << "the library stays loaded";
  EXPECT_TRUE(presenter->HasSwapchain());
}

TEST_F(FsrFgPresenterTest, TheDestructorLetsEverythingGo) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  ASSERT_EQ(PresentFrame(), PresentResult::Presented);
  // Finishes the fake GPU's work, so the destructor starts with nothing pending on the queue.
  FakeOf<FakeQueue>(context.Queue())->RunPending();
  // The fixture's own hold on the library keeps it loaded after the presenter is gone, so its log
  // and the swapchain query can still be read here.
  presenter.reset();
  EXPECT_EQ(fake.swapchains.live, nullptr);
  EXPECT_FALSE(ffx.holdsSwapchain());
  EXPECT_THAT(ffx.LinesStarting("ffxDestroyContext"),
              ElementsAre("ffxDestroyContext context=1 chain= end=null of=generation",
                          "ffxDestroyContext context=1 chain= end=null of=swapchain"));
}

}  // namespace
}  // namespace hv::gpu::d3d12
