// The DLSS Frame Generation presenter over the recording fake Direct3D 12
// runtime and Streamline's fake runtime: availability, Configure with its
// failures, creation, colour space and resize, the input tags, the DLSS-G
// options and state, the present with its markers, copy and results, the
// latency slots and Destroy. Direct3D 12's and DXGI's calls are the fake
// runtime's record; Streamline's calls the fake Streamline's.
#include "upscale/sldlssg/sl_dlssg_presenter.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "fake_context.h"
#include "support/d3d12/fake_com.h"
#include "support/d3d12/present_list_failures.h"
#include "upscale/streamline/fake_runtime.h"
#include "upscale/streamline/runtime_seams.h"
#include "upscale/streamline/streamline.h"

namespace hv::d3d12 {
namespace {

using Microsoft::WRL::ComPtr;
using test::d3d12::FakeList;
using test::d3d12::FakeOf;
using test::d3d12::FakeQueue;
using test::d3d12::FakeResource;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Two distinct window handles. Configure resizes when the handle is the one it already has and
// builds a new swapchain when it is not, so the values must differ.
void* const kWindow = reinterpret_cast<void*>(0x1000);
void* const kOtherWindow = reinterpret_cast<void*>(0x2000);
constexpr const char* kPrefix = "frame generation: DLSS Frame Generation (DirectX 12) ";
const std::string kNotLoaded =
    "Streamline loads at the start that has DLSS Frame Generation selected; restart to use it";

// The fields left alone matter as much as those set here: the defaults give an 8-bit BGRA
// swapchain in colour space 0 with v-sync on, which the creation test checks.
SwapchainConfig Config(std::uint32_t width = 800, std::uint32_t height = 600) {
  SwapchainConfig config;
  config.window = kWindow;
  config.width = width;
  config.height = height;
  config.separateUi = true;
  return config;
}

// Builds a whole expected log line, so that tests can compare lines exactly. A few presenter
// errors do not start with this prefix, and the tests for those spell the text out in full.
std::string Line(const std::string& rest) { return kPrefix + rest; }

// Joins the two fakes. The base class supplies the Direct3D 12 one as fake, along with env and
// log, and sl answers for Streamline. A test normally calls Ready, changes a field of one fake,
// runs Frame, and reads the calls, options or log lines recorded since the last Clear.
class SlDlssgPresenterTest : public FakeRuntimeTest {
 protected:
  void SetUp() override {
    // A switch inherited from the shell would change the number of tags and the options in the
    // tests that do not set it.
    env.Unset("HV_DLSSG_UI_TAG");
    env.Unset("HV_DLSSG_UI_RECOMPOSITION");
    test::CurrentFake() = &sl;
    // From here on the streamline functions call into sl. TearDown has to undo this, as the seams
    // are shared by the whole process and sl dies with the test.
    streamline::UseRuntime(sl.Seams());
    // Three generated frames at most: multipliers up to 4.
    sl.state.maxFramesToGenerate = 3;
    std::string error;
    ASSERT_TRUE(context.Open(Options(), error)) << error;
  }
  void TearDown() override {
    // A test may end with the GPU stalled. The pending work has to run before the presenter goes,
    // since destroying it waits for the queue. The queue is null when the context did not open.
    fake.gpuStalled = false;
    if (context.Queue() != nullptr) FakeOf<FakeQueue>(context.Queue())->RunPending();
    // The presenter keeps using the context and the queue while it is destroyed, so it goes first,
    // then the images, and the context is closed after both.
    presenter.reset();
    images.clear();
    context.Close();
    // Shutdown runs while the fake's seams are still installed, so whatever it calls reaches sl
    // and not a real library.
    streamline::Shutdown();
    streamline::UseRuntime(streamline::RuntimeSeams{});
    test::CurrentFake() = nullptr;
  }

  // Streamline loaded for DirectX 12 with the context's device.
  void LoadStreamline(bool d3d12 = true) {
    std::string reason;
    // An ASSERT leaves only the function it stands in. Callers therefore wrap this helper,
    // Configure and Ready in ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_TRUE(streamline::Load("/logs", reason, d3d12)) << reason;
    const std::uint64_t luid = context.AdapterLuid();
    streamline::SetD3d12Device(context.Device(), &luid);
  }
  void Make() { presenter = std::make_unique<SlDlssgPresenter>(context); }
  void Configure(const SwapchainConfig& config = Config()) {
    std::string error;
    ASSERT_TRUE(presenter->Configure(config, error)) << error;
  }
  // Streamline loaded, the presenter made, configured and generating, the
  // records emptied.
  void Ready(const SwapchainConfig& config = Config()) {
    ASSERT_NO_FATAL_FAILURE(LoadStreamline());
    Make();
    ASSERT_NO_FATAL_FAILURE(Configure(config));
    // Passing true lets generation run and false stops it, as the pausing test shows. Without this
    // call a configured presenter presents but never generates.
    presenter->SetGenerationPaused(true);
    Clear();
  }
  void Clear() {
    // Empties the lists of calls and options but not everything: the windows and descriptions in
    // fake.swapchains, the sleep count and the presenter's statistics carry on. A failure set up
    // with FailCall is not something to rely on this for either.
    fake.calls.clear();
    sl.calls.clear();
    sl.tags.clear();
    sl.dlssgOptions.clear();
    sl.markers.clear();
    sl.reflex.clear();
    MarkLog();
  }
  void MarkLog() {
    // The log itself is never emptied, only its length per level is noted, with "" standing for
    // all levels. log.Contains therefore still finds lines written before the last Clear, while
    // NewLines does not.
    for (const char* level : {"", "info", "warn", "error"}) logMarks[level] = log.Lines(level).size();
  }
  // The log lines since the last Clear, optionally of one level.
  std::vector<std::string> NewLines(const std::string& level = "") const {
    const std::vector<std::string> lines = log.Lines(level);
    const auto mark = logMarks.find(level);
    // A level that was never marked starts from its first line, and the mark is capped at the
    // present length so that the iterator cannot pass the end.
    const std::size_t skip = mark == logMarks.end() ? 0 : std::min(mark->second, lines.size());
    return {lines.begin() + static_cast<std::ptrdiff_t>(skip), lines.end()};
  }
  std::vector<std::string> NewLinesWith(const std::string& part) const {
    std::vector<std::string> found;
    for (const std::string& line : NewLines()) {
      if (line.find(part) != std::string::npos) found.push_back(line);
    }
    return found;
  }

  ID3D12Resource* Image(std::uint32_t width, std::uint32_t height, DXGI_FORMAT format) {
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
    // The smart pointer adds a reference of its own, so the one from new is released straight
    // after. The image then lives until TearDown empties the list, and the pointer returned is
    // borrowed.
    images.emplace_back(static_cast<ID3D12Resource*>(made));
    made->Release();
    return made;
  }
  // A request with every generation input and a UI image.
  PresentRequest FullRequest() {
    PresentRequest request;
    // Every image has a different format, so a value handed over in the wrong field is noticed: 87
    // for the frame, 28 for the HUD-less image, 10 for the UI, 41 for depth and 34 for motion.
    // Depth and motion have the render size of 640x360, the others the output's 800x600.
    request.frameImage = Image(800, 600, DXGI_FORMAT_B8G8R8A8_UNORM);
    request.hudless = Image(800, 600, DXGI_FORMAT_R8G8B8A8_UNORM);
    request.ui = Image(800, 600, DXGI_FORMAT_R16G16B16A16_FLOAT);
    request.depth = Image(640, 360, DXGI_FORMAT_R32_FLOAT);
    request.motionVectors = Image(640, 360, DXGI_FORMAT_R16G16_FLOAT);
    request.renderWidth = 640;
    request.renderHeight = 360;
    return request;
  }
  // What the renderer does before a present: a frame token and the
  // frame's constants.
  void BeginFrame(bool constants = true) {
    streamline::BeginFrame();
    if (!constants) return;
    streamline::FrameConstants c{};
    for (float* m : {c.viewToClip, c.worldToClip, c.previousWorldToClip}) {
      // Steps of five through 16 floats land on 0, 5, 10 and 15, the diagonal, so each matrix
      // becomes the identity.
      for (int i = 0; i < 4; ++i) m[i * 5] = 1.0f;
    }
    c.aspectRatio = 1.0f;
    streamline::SetConstants(c);
  }
  // One generating frame: token, constants and every input.
  PresentResult Frame(std::uint64_t* value = nullptr) {
    // The request is built once and kept, so repeated frames carry the same images and do not
    // count as a change of options. A test that wants other inputs fills request before its first
    // Frame.
    if (request.frameImage == nullptr) request = FullRequest();
    BeginFrame();
    std::uint64_t out = 0;
    const PresentResult result = presenter->Present(request, out);
    if (value != nullptr) *value = out;
    return result;
  }
  int SlIndex(const std::string& call, int nth = 0) const {
    for (std::size_t i = 0; i < sl.calls.size(); ++i) {
      // nth counts from 0 and is only lowered on a matching name, because the comparison stands
      // first. SlIndex("slPCLSetMarker", 4) is therefore the fifth marker. A call that is not in
      // the record gives -1.
      if (sl.calls[i] == call && nth-- == 0) return static_cast<int>(i);
    }
    return -1;
  }
  int FakeIndex(const std::string& call) const {
    for (std::size_t i = 0; i < fake.calls.size(); ++i) {
      if (fake.calls[i].name == call) return static_cast<int>(i);
    }
    return -1;
  }

  test::FakeRuntime sl;
  Context context;
  std::unique_ptr<SlDlssgPresenter> presenter;
  std::vector<ComPtr<ID3D12Resource>> images;
  PresentRequest request;
  std::map<std::string, std::size_t> logMarks;  // lines per level at the last Clear
};

// ------------------------------------------------------------ availability

struct AvailabilityCase {
  const char* name;
  // A load for Vulkan is a row of its own: Streamline is running then, but this presenter needs it
  // loaded for DirectX 12 and gives the same answer as when it is not loaded at all.
  int load;  // 0 not loaded, 1 for Vulkan, 2 for DirectX 12
  streamline::Result dlssgSupport;
  std::string reason;  // empty: available
};

// Without this GoogleTest would print the raw bytes of the case in a failure message.
void PrintTo(const AvailabilityCase& c, std::ostream* os) { *os << c.name; }

class Availability : public SlDlssgPresenterTest, public ::testing::WithParamInterface<AvailabilityCase> {};

TEST_P(Availability, NeedsStreamlineForDirectX12AndItsYes) {
  const AvailabilityCase& c = GetParam();
  // 1000 is the feature number under which the fake keeps its answer about DLSS Frame Generation.
  sl.support[1000] = c.dlssgSupport;
  if (c.load != 0) {
    ASSERT_NO_FATAL_FAILURE(LoadStreamline(c.load == 2));
  }
  // The text set here must be cleared when the answer is yes, since the available row expects an
  // empty reason.
  std::string reason = "stale";
  EXPECT_EQ(DlssgAvailable(reason), c.reason.empty());
  EXPECT_EQ(reason, c.reason);

  Make();
  // Cleared after loading, so that the factory count below belongs to Configure alone.
  fake.calls.clear();
  std::string error;
  EXPECT_EQ(presenter->Configure(Config(), error), c.reason.empty());
  EXPECT_EQ(error, c.reason) << "Configure repeats the check first";
  EXPECT_EQ(presenter->HasSwapchain(), c.reason.empty());
  if (!c.reason.empty()) {
    // A refusal has to come before any DXGI object is made.
    EXPECT_EQ(fake.Count("CreateDXGIFactory2"), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Availability,
                         ::testing::Values(AvailabilityCase{"not_loaded", 0, 0, kNotLoaded},
                                           AvailabilityCase{"loaded_for_vulkan", 1, 0, kNotLoaded},
                                           AvailabilityCase{"refused", 2, 32, "Streamline: feature not supported"},
                                           AvailabilityCase{"available", 2, 0, ""}),
                         [](const ::testing::TestParamInfo<AvailabilityCase>& info) {
                           return std::string(info.param.name);
                         });

// ------------------------------------------------------------ Configure failures

struct ConfigureFailure {
  const char* name;
  // Breaks one step by changing either fake or the configuration, in that order of arguments, just
  // before Configure runs.
  std::function<void(test::d3d12::FakeRuntime&, test::FakeRuntime&, SwapchainConfig&)> arrange;
  std::string error;
};

void PrintTo(const ConfigureFailure& c, std::ostream* os) { *os << c.name; }

class ConfigureFailures : public SlDlssgPresenterTest, public ::testing::WithParamInterface<ConfigureFailure> {};

TEST_P(ConfigureFailures, LeaveNoSwapchain) {
  const ConfigureFailure& c = GetParam();
  // The failure is arranged after loading and construction, so it can only strike inside
  // Configure.
  ASSERT_NO_FATAL_FAILURE(LoadStreamline());
  Make();
  SwapchainConfig config = Config();
  c.arrange(fake, sl, config);
  std::string error;
  EXPECT_FALSE(presenter->Configure(config, error));
  EXPECT_EQ(error, c.error);
  // Whatever step fails, the parts already built have to be released again. The factory, the
  // swapchain and the back buffers are checked separately because the later rows fail once all
  // three exist.
  EXPECT_FALSE(presenter->HasSwapchain());
  EXPECT_EQ(presenter->Factory(), nullptr);
  EXPECT_EQ(fake.swapchains.live, nullptr);
  EXPECT_EQ(presenter->BackBuffer(0), nullptr);
}

// The rows run from the checks on the configuration through the factory and the swapchain to the
// present lists. Two rows share a message but not a code: 0x8007000e is the creation call running
// out of memory, and 0x80004002 is a swapchain that was made but lacks the IDXGISwapChain3
// interface.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfigureFailures,
    ::testing::Values(
        ConfigureFailure{"scrgb",
                         [](auto&, auto&, SwapchainConfig& config) {
                           // Colour space 1 is linear light with BT.709 primaries and format 10 is
                           // 16-bit float, which together make scRGB. The next row has the HDR10
                           // colour space but keeps the default 8-bit format, and is refused with
                           // the same message.
                           config.colourSpace = 1;
                           config.format = 10;
                         },
                         "DLSS Frame Generation HDR needs an HDR10/PQ swapchain; scRGB is unsupported"},
        ConfigureFailure{"hdr10_in_eight_bits", [](auto&, auto&, SwapchainConfig& config) { config.colourSpace = 12; },
                         "DLSS Frame Generation HDR needs an HDR10/PQ swapchain; scRGB is unsupported"},
        ConfigureFailure{"no_factory", [](auto& f, auto&, auto&) { f.FailCall("CreateDXGIFactory2", E_FAIL); },
                         "a DXGI factory for DLSS Frame Generation could not be made"},
        ConfigureFailure{"upgrade_refused", [](auto&, auto& s, auto&) { s.upgradeResult = 8; },
                         "Streamline could not upgrade the DXGI factory to its proxy"},
        ConfigureFailure{
            "creation_fails",
            [](auto& f, auto&, auto&) { f.FailCall("IDXGIFactory2::CreateSwapChainForHwnd", E_OUTOFMEMORY); },
            "Streamline's DXGI proxy could not make the swapchain (0x8007000e)"},
        ConfigureFailure{"no_swapchain3", [](auto& f, auto&, auto&) { f.swapchain.swapchain3 = false; },
                         "Streamline's DXGI proxy could not make the swapchain (0x80004002)"},
        ConfigureFailure{"no_back_buffer",
                         [](auto& f, auto&, auto&) { f.FailCall("IDXGISwapChain::GetBuffer", E_FAIL, 1); },
                         "the DLSS Frame Generation swapchain's back buffers could not be read"},
        ConfigureFailure{"no_swapchain4", [](auto& f, auto&, auto&) { f.swapchain.swapchain4 = false; },
                         "the DLSS Frame Generation swapchain has no colour space interface"},
        ConfigureFailure{"colour_space_unsupported",
                         [](auto& f, auto&, SwapchainConfig& config) {
                           // Colour space 12 is PQ with BT.2020 primaries and format 24 has ten
                           // bits per colour, so this passes the HDR check and fails later, when
                           // the swapchain reports no support for the space.
                           config.colourSpace = 12;
                           config.format = 24;
                           f.swapchain.colourSupport[12] = 0;
                         },
                         "the DLSS Frame Generation swapchain could not present colour space 12"},
        ConfigureFailure{"colour_space_refused",
                         [](auto& f, auto&, auto&) { f.FailCall("IDXGISwapChain3::SetColorSpace1", E_FAIL); },
                         "the DLSS Frame Generation swapchain could not present colour space 0"},
        ConfigureFailure{"hdr_metadata_refused",
                         [](auto& f, auto&, SwapchainConfig& config) {
                           config.colourSpace = 12;
                           config.format = 24;
                           // A peak above zero is needed to reach the failing call, as HDR10
                           // without a peak sets no metadata at all.
                           config.hdrPeakNits = 1000.0f;
                           f.FailCall("IDXGISwapChain4::SetHDRMetaData", E_FAIL);
                         },
                         "the DLSS Frame Generation swapchain could not set its HDR10 metadata"},
        ConfigureFailure{"no_fence",
                         [](auto& f, auto&, auto&) { f.FailCall("ID3D12Device::CreateFence", E_OUTOFMEMORY); },
                         "the DLSS Frame Generation present fence could not be created"},
        ConfigureFailure{
            "no_allocator",
            [](auto& f, auto&, auto&) { f.FailCall("ID3D12Device::CreateCommandAllocator", E_OUTOFMEMORY, 2); },
            "the DLSS Frame Generation command lists could not be created"},
        ConfigureFailure{"no_list",
                         [](auto& f, auto&, auto&) { f.FailCall("ID3D12Device::CreateCommandList", E_OUTOFMEMORY); },
                         "the DLSS Frame Generation command lists could not be created"}),
    [](const ::testing::TestParamInfo<ConfigureFailure>& info) { return std::string(info.param.name); });

TEST_F(SlDlssgPresenterTest, TheHdrCheckLeavesAnExistingSwapchainAlone) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  // The size differs from the current one as well, so the width and the resize count below show
  // that the refusal came before any part of the configuration was applied.
  SwapchainConfig scrgb = Config(1024, 768);
  scrgb.colourSpace = 1;
  scrgb.format = 10;
  std::string error;
  EXPECT_FALSE(presenter->Configure(scrgb, error));
  EXPECT_TRUE(presenter->HasSwapchain());
  EXPECT_EQ(presenter->Config().width, 800u);
  EXPECT_EQ(fake.Count("IDXGISwapChain::ResizeBuffers"), 0);
}

TEST_F(SlDlssgPresenterTest, AFailedListCreationIsMadeGoodByTheNextConfigure) {
  ASSERT_NO_FATAL_FAILURE(LoadStreamline());
  Make();
  // The last argument limits the failure to one call, which lets the second Configure succeed
  // without touching the fake again.
  fake.FailCall("ID3D12Device::CreateCommandList", E_OUTOFMEMORY, 1, 1);
  std::string error;
  ASSERT_FALSE(presenter->Configure(Config(), error));
  ASSERT_NO_FATAL_FAILURE(Configure());
  // All four slots must hold both an allocator and a list. A ring left half filled by the first
  // attempt would fail here.
  ASSERT_EQ(presenter->Ring().size(), 4u);
  for (const PresentSlot& slot : presenter->Ring()) {
    EXPECT_TRUE(slot.allocator);
    EXPECT_TRUE(slot.list);
  }
}

// ------------------------------------------------------------ creation

TEST_F(SlDlssgPresenterTest, CreationGoesThroughTheUpgradedFactory) {
  ASSERT_NO_FATAL_FAILURE(LoadStreamline());
  Make();
  // Loading has left calls of its own in the records, so they are emptied here for the exact
  // counts below to cover Configure alone.
  sl.calls.clear();
  sl.reflex.clear();
  fake.calls.clear();
  MarkLog();
  ASSERT_NO_FATAL_FAILURE(Configure());

  EXPECT_THAT(fake.ArgsOf("CreateDXGIFactory2"), ElementsAre("flags 0"));
  EXPECT_EQ(sl.CallCount("slUpgradeInterface"), 1);
  ASSERT_NE(presenter->Factory(), nullptr);
  // Streamline sees the presents through the upgraded factory. The context's own factory must stay
  // as it was, because the upgrade replaces the pointer it is given.
  EXPECT_NE(presenter->Factory(), context.Factory()) << "a factory of its own";
  EXPECT_THAT(fake.ArgsOf("IDXGIFactory2::CreateSwapChainForHwnd"), ElementsAre("fullscreen false output false"));
  ASSERT_EQ(fake.swapchains.descs.size(), 1u);
  const dxgi::SwapChainDesc1& desc = fake.swapchains.descs[0];
  EXPECT_EQ(desc.Width, 800u);
  EXPECT_EQ(desc.Height, 600u);
  EXPECT_EQ(desc.Format, DXGI_FORMAT_B8G8R8A8_UNORM);
  EXPECT_EQ(desc.Stereo, FALSE);
  EXPECT_EQ(desc.SampleDesc.Count, 1u);
  // In DXGI's terms 0x20 is render target output, swap effect 4 is flip-discard, and flag 0x800
  // allows tearing. That flag is asked for only because the fake reports support.
  EXPECT_EQ(desc.BufferUsage, 0x20u);
  EXPECT_EQ(desc.BufferCount, 3u);
  EXPECT_EQ(desc.Scaling, 0u);
  EXPECT_EQ(desc.SwapEffect, 4u);
  EXPECT_EQ(desc.AlphaMode, 0u);
  EXPECT_EQ(desc.Flags, 0x800u) << "the fake supports tearing";
  EXPECT_EQ(presenter->SwapchainFlags(), 0x800u);
  EXPECT_THAT(fake.swapchains.windows, ElementsAre(kWindow));
  // Flags 1 and 2 together stop DXGI from watching the window for changes and from handling
  // Alt+Enter itself.
  EXPECT_THAT(fake.ArgsOf("IDXGIFactory::MakeWindowAssociation"), ElementsAre("flags 3"));
  EXPECT_THAT(fake.ArgsOf("IDXGISwapChain3::SetColorSpace1"), ElementsAre("0"));
  EXPECT_TRUE(fake.swapchains.hdrMetadata.empty());

  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_NE(presenter->BackBuffer(i), nullptr) << i;
    EXPECT_EQ(test::d3d12::NarrowName(FakeOf<FakeResource>(presenter->BackBuffer(i))->Name()), "hv dlss-g back buffer");
  }
  ASSERT_EQ(presenter->Ring().size(), 4u);
  for (const PresentSlot& slot : presenter->Ring()) {
    EXPECT_EQ(test::d3d12::NarrowName(FakeOf<FakeList>(slot.list.Get())->Name()), "hv dlss-g present");
  }
  ASSERT_NE(presenter->PresentFence(), nullptr);
  // The present fence starts at 0, so the first present signals 1 and a value of 0 can mean that
  // nothing was signalled.
  EXPECT_EQ(presenter->PresentFence()->GetCompletedValue(), 0u);

  EXPECT_EQ(presenter->Options(), DlssgOptions{});
  EXPECT_FALSE(presenter->Options().mode);
  EXPECT_EQ(presenter->Options().multiplier, 2);
  // Reflex low latency is switched on when the swapchain is made, not when generation starts.
  // Destroy switches it off again.
  ASSERT_EQ(sl.reflex.size(), 1u);
  EXPECT_EQ(sl.reflex[0].mode, 1u) << "Reflex low latency";
  EXPECT_THAT(NewLinesWith(kPrefix),
              ElementsAre(Line("swapchain 800x600 through Streamline's proxy, 3 buffers, v-sync on")));
  EXPECT_FALSE(presenter->GenerationEnabled()) << "until the device says otherwise";
}

TEST_F(SlDlssgPresenterTest, HdrTenWithoutAPeakSetsNoMetadata) {
  SwapchainConfig config = Config();
  // HDR10 is a pair of settings: colour space 12 needs the ten-bit format 24, or Configure refuses
  // it. With the peak left at 0 the colour space is still set but the metadata is skipped.
  config.colourSpace = 12;
  config.format = 24;
  config.vsync = false;
  ASSERT_NO_FATAL_FAILURE(LoadStreamline());
  Make();
  ASSERT_NO_FATAL_FAILURE(Configure(config));
  EXPECT_THAT(fake.ArgsOf("IDXGISwapChain3::SetColorSpace1"), ElementsAre("12"));
  EXPECT_TRUE(fake.swapchains.hdrMetadata.empty());
  EXPECT_TRUE(log.Contains(Line("HDR10 colour space, metadata peak 0 nits")));
  EXPECT_TRUE(log.Contains(Line("swapchain 800x600 through Streamline's proxy, 3 buffers, v-sync off")));
}

TEST_F(SlDlssgPresenterTest, HdrTenMetadataCarriesThePeakAndAverage) {
  SwapchainConfig config = Config();
  config.colourSpace = 12;
  config.format = 24;
  // The fraction tells truncation from rounding: the metadata carries 1000, while the log line
  // rounds the same peak to 1001.
  config.hdrPeakNits = 1000.7f;
  config.hdrFrameAverageNits = 70000.0f;  // beyond 16 bits: truncated
  ASSERT_NO_FATAL_FAILURE(LoadStreamline());
  Make();
  ASSERT_NO_FATAL_FAILURE(Configure(config));
  ASSERT_EQ(fake.swapchains.hdrMetadata.size(), 1u);
  // Eight 16-bit chromaticities, two 32-bit luminances and two 16-bit light levels make 16 + 8 + 4
  // = 28 bytes.
  EXPECT_THAT(fake.swapchains.hdrMetadataSizes, ElementsAre(28u));
  EXPECT_THAT(fake.ArgsOf("IDXGISwapChain4::SetHDRMetaData"), ElementsAre("type 1 size 28"));
  const dxgi::HdrMetadataHdr10& m = fake.swapchains.hdrMetadata[0];
  // The chromaticities are those of BT.2020 in steps of 1/50000: red x is 0.708 * 50000 = 35400,
  // and the white point's x is 0.3127 * 50000 = 15635.
  EXPECT_THAT(m.RedPrimary, ElementsAre(35400, 14600));
  EXPECT_THAT(m.GreenPrimary, ElementsAre(8500, 39850));
  EXPECT_THAT(m.BluePrimary, ElementsAre(6550, 2300));
  EXPECT_THAT(m.WhitePoint, ElementsAre(15635, 16450));
  EXPECT_EQ(m.MaxMasteringLuminance, 1000u);
  // The lower limit counts in units of 0.0001 nits, unlike the peak above it, which is in whole
  // nits.
  EXPECT_EQ(m.MinMasteringLuminance, 1u);
  EXPECT_EQ(m.MaxContentLightLevel, 1000u);
  // The field has 16 bits, so 70000 wraps to 70000 - 65536 = 4464.
  EXPECT_EQ(m.MaxFrameAverageLightLevel, static_cast<std::uint16_t>(70000u));
  EXPECT_TRUE(log.Contains(Line("HDR10 colour space, metadata peak 1001 nits")));
}

TEST_F(SlDlssgPresenterTest, ResizingTheSameWindowSwitchesGenerationOffFirst) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  // One generated frame turns the mode on; without it there would be nothing to switch off in the
  // resize below.
  ASSERT_EQ(Frame(), PresentResult::Presented);
  ASSERT_TRUE(presenter->Options().mode);
  Clear();
  ASSERT_NO_FATAL_FAILURE(Configure(Config(1280, 720)));
  ASSERT_EQ(sl.dlssgOptions.size(), 1u);
  EXPECT_EQ(sl.dlssgOptions[0].mode, 0u);
  EXPECT_FALSE(presenter->Options().mode);
  // The resize repeats the buffer count, format and flags of the creation. DXGI does not let
  // ResizeBuffers add or drop the tearing flag, so 0x800 has to be passed again.
  EXPECT_THAT(fake.ArgsOf("IDXGISwapChain::ResizeBuffers"), ElementsAre("3 1280x720 format 87 flags 0x800"));
  EXPECT_EQ(fake.Count("CreateDXGIFactory2"), 0);
  EXPECT_EQ(fake.Count("IDXGIFactory2::CreateSwapChainForHwnd"), 0);
  // The signal belongs to the wait for an idle queue. ResizeBuffers fails while the back buffers
  // are still in use or referenced.
  EXPECT_LT(FakeIndex("ID3D12CommandQueue::Signal"), FakeIndex("IDXGISwapChain::ResizeBuffers")) << "idle first";
  EXPECT_EQ(presenter->BackBuffer(0)->GetDesc().Width, 1280u);
  // The buffers are new objects after a resize, so they have to be fetched and named again, and
  // the colour space is set once more.
  EXPECT_EQ(test::d3d12::NarrowName(FakeOf<FakeResource>(presenter->BackBuffer(2))->Name()), "hv dlss-g back buffer");
  EXPECT_THAT(fake.ArgsOf("IDXGISwapChain3::SetColorSpace1"), ElementsAre("0"));
  EXPECT_THAT(NewLinesWith(kPrefix), ElementsAre(Line("mode off"), Line("swapchain resized to 1280x720")));
  EXPECT_EQ(presenter->Config().width, 1280u);
}

TEST_F(SlDlssgPresenterTest, AFailedResizeLeavesNoSwapchain) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  fake.FailCall("IDXGISwapChain::ResizeBuffers", dxgi::kErrorDeviceRemoved);
  std::string error;
  // Once ResizeBuffers has failed the old buffers are already given up, so the presenter drops the
  // swapchain and the factory with it. A later Configure then starts from nothing.
  EXPECT_FALSE(presenter->Configure(Config(1280, 720), error));
  EXPECT_EQ(error, "ResizeBuffers on the DLSS Frame Generation swapchain failed (0x887a0005)");
  EXPECT_FALSE(presenter->HasSwapchain());
  EXPECT_EQ(presenter->Factory(), nullptr);
  EXPECT_EQ(fake.swapchains.live, nullptr);
}

TEST_F(SlDlssgPresenterTest, AnotherWindowGetsANewSwapchain) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  SwapchainConfig other = Config(640, 480);
  other.window = kOtherWindow;
  ASSERT_NO_FATAL_FAILURE(Configure(other));
  EXPECT_EQ(fake.Count("IDXGISwapChain::ResizeBuffers"), 0);
  // Ready emptied the call record, so this one factory is the second swapchain's. The list of
  // windows is not emptied, which is why it shows both handles.
  EXPECT_EQ(fake.Count("CreateDXGIFactory2"), 1);
  EXPECT_EQ(fake.Count("IDXGISwapChain::Release"), 1) << "the old one went";
  EXPECT_THAT(fake.swapchains.windows, ElementsAre(kWindow, kOtherWindow));
  EXPECT_EQ(presenter->Ring().size(), 4u);
}

// ------------------------------------------------------------ tagging

struct TagCase {
  const char* name;
  // The first six flags are conditions that generation needs, and turnedOff is the one that must
  // be false. enabled is the value passed to SetGenerationPaused, so the row named "paused" has it
  // false.
  bool depth, motion, hudless, token, constants, enabled, turnedOff;
};

void PrintTo(const TagCase& c, std::ostream* os) { *os << c.name; }

class Tagging : public SlDlssgPresenterTest, public ::testing::WithParamInterface<TagCase> {};

TEST_P(Tagging, OnlyEveryConditionTagsAndTurnsTheModeOn) {
  const TagCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Ready());
  if (c.turnedOff) {
    // One answer with a nonzero status turns generation off. The status goes back to 0 right
    // after, so what keeps the mode off below is the presenter's own memory and not the fake's
    // answer.
    sl.state.status = 2;
    ASSERT_EQ(Frame(), PresentResult::Presented);
    sl.state.status = 0;
    ASSERT_TRUE(presenter->TurnedOff());
    Clear();
  }
  presenter->SetGenerationPaused(c.enabled);
  PresentRequest r = FullRequest();
  if (!c.depth) r.depth = nullptr;
  if (!c.motion) r.motionVectors = nullptr;
  if (!c.hudless) r.hudless = nullptr;
  // Constants can only be set for a frame that has a token, so the row without a token has no
  // constants either.
  if (c.token) BeginFrame(c.constants);
  std::uint64_t value = 0;
  EXPECT_EQ(presenter->Present(r, value), PresentResult::Presented);
  // The expected result is worked out from the row, so a case can be added without stating its
  // outcome.
  const bool all = c.depth && c.motion && c.hudless && c.token && c.constants && c.enabled && !c.turnedOff;
  EXPECT_EQ(sl.CallCount("slSetTagForFrame"), all ? 1 : 0);
  EXPECT_EQ(presenter->Options().mode, all);
  EXPECT_EQ(fake.Count("IDXGISwapChain::Present"), 1) << "the frame is presented either way";
  EXPECT_EQ(fake.Count("ID3D12GraphicsCommandList::CopyResource"), 1);
}

INSTANTIATE_TEST_SUITE_P(Table, Tagging,
                         ::testing::Values(TagCase{"all", true, true, true, true, true, true, false},
                                           TagCase{"no_depth", false, true, true, true, true, true, false},
                                           TagCase{"no_motion", true, false, true, true, true, true, false},
                                           TagCase{"no_hudless", true, true, false, true, true, true, false},
                                           TagCase{"no_token", true, true, true, false, false, true, false},
                                           TagCase{"no_constants", true, true, true, true, false, true, false},
                                           TagCase{"paused", true, true, true, true, true, false, false},
                                           TagCase{"turned_off", true, true, true, true, true, true, true}),
                         [](const ::testing::TestParamInfo<TagCase>& info) { return std::string(info.param.name); });

// A frame image wider and shorter than the back buffers (the capture image
// of a frame whose window-sized target could not be made) copies the box
// both share; CopyResource is only for equal sizes.
TEST_F(SlDlssgPresenterTest, AFrameOfAnotherSizeCopiesTheBoxBothShare) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  const std::uint32_t width = presenter->Config().width;
  request = FullRequest();
  // The frame is 864x200 against back buffers of 800x600. The shared box takes the smaller of each
  // side, 800x200, starting at the top left corner of both.
  request.frameImage = Image(width + 64, 200, DXGI_FORMAT_B8G8R8A8_UNORM);
  // The target is looked up before the present, since presenting moves on to the next back buffer.
  ID3D12Resource* target = fake.swapchains.live->Buffer(presenter->CurrentBackBufferIndex());
  ASSERT_EQ(Frame(), PresentResult::Presented);
  EXPECT_EQ(fake.Count("ID3D12GraphicsCommandList::CopyResource"), 0);
  EXPECT_THAT(fake.ArgsOf("ID3D12GraphicsCommandList::CopyTextureRegion"),
              ElementsAre(fmt::format("to sub {} 0 at 0 0 0 from sub {} 0 box 0 0 0 {} 200 1",
                                      test::d3d12::ResourceText(target), test::d3d12::ResourceText(request.frameImage),
                                      width)));
}

TEST_F(SlDlssgPresenterTest, TheTagsCarryTheInputsAndTheOptionsTheirFormats) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  ASSERT_EQ(Frame(), PresentResult::Presented);
  ASSERT_EQ(sl.tags.size(), 1u);
  ASSERT_EQ(sl.tags[0].size(), 4u);
  ASSERT_EQ(sl.tagResources[0].size(), 4u);
  // The order is fixed: depth, motion vectors, HUD-less colour, UI. The extents below follow it,
  // with the render size for the first two and the output size for the last two.
  const std::vector<void*> natives{request.depth, request.motionVectors, request.hudless, request.ui};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(sl.tagResources[0][i].native, natives[i]) << i;
    // State 0 is the common state, in which the images have to be when they are handed to
    // Streamline.
    EXPECT_EQ(sl.tagResources[0][i].state, 0u) << i;
  }
  EXPECT_EQ(sl.tags[0][0].extent.width, 640u);
  EXPECT_EQ(sl.tags[0][1].extent.height, 360u);
  EXPECT_EQ(sl.tags[0][2].extent.width, 800u);
  EXPECT_EQ(sl.tags[0][3].extent.height, 600u);

  const DlssgOptions& o = presenter->Options();
  EXPECT_TRUE(o.mode);
  EXPECT_EQ(o.outputWidth, 800u);
  EXPECT_EQ(o.outputHeight, 600u);
  EXPECT_EQ(o.renderWidth, 640u);
  EXPECT_EQ(o.renderHeight, 360u);
  EXPECT_EQ(o.colourFormat, 87u);
  EXPECT_EQ(o.hudlessFormat, 28u);
  EXPECT_EQ(o.uiFormat, 10u);
  EXPECT_EQ(o.motionFormat, 34u);
  EXPECT_EQ(o.depthFormat, 41u);
  EXPECT_TRUE(o.uiRecomposition);
  ASSERT_EQ(sl.dlssgOptions.size(), 1u);
  const streamline::DlssgOptions& handed = sl.dlssgOptions[0];
  EXPECT_EQ(handed.mode, 1u);
  // Streamline counts the generated frames and the presenter counts the whole multiplier, so a
  // multiplier of 2 is handed over as 1.
  EXPECT_EQ(handed.framesToGenerate, 1u);
  EXPECT_EQ(handed.backBufferCount, 3u);
  EXPECT_EQ(handed.colourWidth, 800u);
  EXPECT_EQ(handed.motionDepthWidth, 640u);
  EXPECT_EQ(handed.colourFormat, 87u);
  EXPECT_EQ(handed.hudlessFormat, 28u);
  EXPECT_EQ(handed.uiFormat, 10u);
  EXPECT_EQ(handed.motionFormat, 34u);
  EXPECT_EQ(handed.depthFormat, 41u);
  EXPECT_TRUE(handed.uiRecomposition);

  // The inputs line once per swapchain, then again after a new one.
  ASSERT_EQ(Frame(), PresentResult::Presented);
  const std::string inputs =
      Line("inputs 640x360 (depth format 41, motion 34), output 800x600 (colour 87, HUD-less 28, UI 10, recomposed)");
  EXPECT_THAT(NewLinesWith("inputs"), ElementsAre(inputs));
  // The choice to generate outlives Destroy: the frame after the new Configure generates without
  // another SetGenerationPaused call.
  presenter->Destroy();
  ASSERT_NO_FATAL_FAILURE(Configure());
  ASSERT_EQ(Frame(), PresentResult::Presented);
  EXPECT_THAT(NewLinesWith("inputs"), ElementsAre(inputs, inputs));
}

TEST_F(SlDlssgPresenterTest, WithoutAUiImageThreeTagsAndNoRecomposition) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  request = FullRequest();
  // The UI image is optional, unlike depth, motion and HUD-less colour. Leaving it out drops the
  // fourth tag and recomposition but keeps generation running.
  request.ui = nullptr;
  ASSERT_EQ(Frame(), PresentResult::Presented);
  ASSERT_EQ(sl.tags.size(), 1u);
  EXPECT_EQ(sl.tags[0].size(), 3u);
  EXPECT_EQ(presenter->Options().uiFormat, 0u);
  EXPECT_FALSE(presenter->Options().uiRecomposition);
  EXPECT_THAT(NewLinesWith("inputs"), ElementsAre(Line("inputs 640x360 (depth format 41, motion 34), output 800x600 "
                                                       "(colour 87, HUD-less 28, UI 0, not tagged)")));
}

TEST_F(SlDlssgPresenterTest, AFailedTagKeepsTheModeOff) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  // Tags come before the options, and a refused tag means the options are not sent to turn the
  // mode on. The frame itself is still copied and presented, but does not count as generated.
  sl.tagResult = 15;
  ASSERT_EQ(Frame(), PresentResult::Presented);
  EXPECT_EQ(sl.CallCount("slSetTagForFrame"), 1);
  EXPECT_FALSE(presenter->Options().mode);
  EXPECT_EQ(fake.Count("IDXGISwapChain::Present"), 1);
  EXPECT_THAT(NewLinesWith("inputs"), IsEmpty());
  EXPECT_EQ(presenter->Stats().presentsWithGeneration, 0u);
}

// The UI switches are read once per process, so each runs in a fresh one:
// the child checks and exits 0 only when everything held.
void ExpectInChild(const std::function<std::string()>& check) {
  // The child reports its failure as text on stderr, because a GoogleTest failure recorded there
  // would not reach the parent.
  const std::string failure = check();
  if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
  // _Exit runs no destructors and does not promise to flush streams, so the message is flushed
  // first. It also skips TearDown.
  std::fflush(stderr);
  std::_Exit(failure.empty() ? 0 : 1);
}

TEST_F(SlDlssgPresenterTest, UiTagZeroTagsThreeAndIsReadOnce) {
  // In this style the child process starts the test program again and runs this test from its
  // beginning, so a switch value kept by an earlier test in the parent cannot leak in.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_NO_FATAL_FAILURE(Ready());
  EXPECT_EXIT(ExpectInChild([&]() -> std::string {
                // Set after Ready has configured the presenter and still obeyed, so the switch is
                // first read during a present.
                env.Set("HV_DLSSG_UI_TAG", "0");
                if (Frame() != PresentResult::Presented) return "not presented";
                if (sl.tags.size() != 1 || sl.tags[0].size() != 3) return "not three tags";
                const DlssgOptions& o = presenter->Options();
                if (o.uiFormat != 0 || o.uiRecomposition || !o.mode) return "UI format, recomposition or mode";
                // Read once: turning it back on changes nothing, even for a new swapchain.
                env.Set("HV_DLSSG_UI_TAG", "1");
                // A new swapchain starts with fresh options, which makes it the likeliest place
                // for the switch to be read a second time.
                presenter->Destroy();
                std::string error;
                if (!presenter->Configure(Config(), error)) return error;
                presenter->SetGenerationPaused(true);
                if (Frame() != PresentResult::Presented) return "second not presented";
                if (sl.tags.size() != 2 || sl.tags[1].size() != 3) return "switch read again";
                const std::string line = Line(
                    "inputs 640x360 (depth format 41, motion 34), output 800x600 (colour 87, HUD-less 28, UI 0, "
                    "not tagged)");
                const std::vector<std::string> lines = NewLinesWith("inputs");
                if (lines != std::vector<std::string>{line, line}) return "inputs lines";
                return "";
              }),
              ::testing::ExitedWithCode(0), "");
}

TEST_F(SlDlssgPresenterTest, UiRecompositionZeroTagsTheUiWithoutRecomposition) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_NO_FATAL_FAILURE(Ready());
  EXPECT_EXIT(ExpectInChild([&]() -> std::string {
                env.Set("HV_DLSSG_UI_RECOMPOSITION", "0");
                if (Frame() != PresentResult::Presented) return "not presented";
                // This switch leaves the UI image tagged and its format reported. Only the
                // recomposition flag changes, and the inputs line ends in "tagged" where it would
                // say "recomposed".
                if (sl.tags.size() != 1 || sl.tags[0].size() != 4) return "not four tags";
                if (presenter->Options().uiRecomposition || presenter->Options().uiFormat != 10) return "options";
                const std::vector<std::string> lines = NewLinesWith("inputs");
                if (lines.size() != 1 || lines[0].find("UI 10, tagged)") == std::string::npos) return "inputs line";
                return "";
              }),
              ::testing::ExitedWithCode(0), "");
}

// ------------------------------------------------------------ options

TEST_F(SlDlssgPresenterTest, TheSameOptionsAreHandedOverOnce) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  ASSERT_EQ(Frame(), PresentResult::Presented);
  ASSERT_EQ(Frame(), PresentResult::Presented);
  ASSERT_EQ(Frame(), PresentResult::Presented);
  // Options are compared with the last accepted ones and skipped when equal, so three equal frames
  // make one call.
  EXPECT_EQ(sl.CallCount("slDLSSGSetOptions"), 1);
  // The added "m" picks out the lines that begin with "multiplier" or "mode" and leaves out the
  // inputs line.
  EXPECT_THAT(NewLinesWith(kPrefix + std::string("m")),
              ElementsAre(Line("multiplier 2x (1 generated per rendered frame)"), Line("mode on")));
}

TEST_F(SlDlssgPresenterTest, AMultiplierChangeIsHandedOverAndRestartsTheWindow) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Frame(), PresentResult::Presented);
  EXPECT_EQ(presenter->Stats().windowPresents, 5u);
  // The request goes to Streamline's shared state and not to the presenter, which picks it up at
  // its next present. A multiplier of 4 needs three generated frames, the most that SetUp lets the
  // fake report.
  streamline::RequestDlssgMultiplier(4);
  Clear();
  ASSERT_EQ(Frame(), PresentResult::Presented);
  ASSERT_EQ(sl.dlssgOptions.size(), 1u);
  EXPECT_EQ(sl.dlssgOptions[0].framesToGenerate, 3u);
  EXPECT_EQ(presenter->Options().multiplier, 4);
  EXPECT_THAT(NewLinesWith(kPrefix), ElementsAre(Line("multiplier 4x (3 generated per rendered frame)")));
  // The window restarts so that its average does not mix two multipliers. The total is not reset:
  // five presents before and one after make 6.
  EXPECT_EQ(presenter->Stats().windowPresents, 1u) << "zeroed, then this present";
  EXPECT_EQ(presenter->Stats().presentsWithGeneration, 6u);
}

TEST_F(SlDlssgPresenterTest, ARefusedOptionsChangeIsReportedOnceAndTheModeRemains) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  sl.optionsResult = 15;
  ASSERT_EQ(Frame(), PresentResult::Presented);
  ASSERT_EQ(Frame(), PresentResult::Presented);
  // A refused change is not remembered as the current state, so the comparison finds a difference
  // again at the next frame.
  EXPECT_EQ(sl.CallCount("slDLSSGSetOptions"), 2) << "each frame asks again";
  EXPECT_FALSE(presenter->Options().mode);
  EXPECT_EQ(fake.Count("IDXGISwapChain::Present"), 2);
  EXPECT_EQ(presenter->Stats().presentsWithGeneration, 0u);
  // A later refusal, even on another swapchain, writes nothing more.
  sl.optionsResult = 0;
  ASSERT_EQ(Frame(), PresentResult::Presented);
  sl.optionsResult = 15;
  // With generation stopped the presenter asks for the mode to go off, and that request is
  // refused. The recorded options must go on describing what Streamline still has, which is the
  // mode switched on.
  presenter->SetGenerationPaused(false);
  ASSERT_EQ(Frame(), PresentResult::Presented);
  EXPECT_TRUE(presenter->Options().mode) << "the refused off leaves it on";
  EXPECT_THAT(NewLines("error"),
              ElementsAre(Line("slDLSSGSetOptions(on) failed: NGX failed; the previous mode remains")));
}

TEST_F(SlDlssgPresenterTest, PausingSwitchesTheModeOffAtTheNextPresent) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  ASSERT_EQ(Frame(), PresentResult::Presented);
  presenter->SetGenerationPaused(false);
  // The call only notes the wish. The options are sent from Present, in order with the frame's
  // other Streamline calls.
  EXPECT_TRUE(presenter->Options().mode) << "only at the next present";
  Clear();
  ASSERT_EQ(Frame(), PresentResult::Presented);
  // A stopped frame is presented untagged; the one Streamline call about options is the one that
  // turns the mode off.
  EXPECT_EQ(sl.CallCount("slSetTagForFrame"), 0);
  ASSERT_EQ(sl.dlssgOptions.size(), 1u);
  EXPECT_EQ(sl.dlssgOptions[0].mode, 0u);
  EXPECT_FALSE(presenter->Options().mode);
  EXPECT_EQ(fake.Count("IDXGISwapChain::Present"), 1);
  EXPECT_THAT(NewLinesWith(kPrefix), ElementsAre(Line("mode off")));
  EXPECT_EQ(sl.CallCount("slDLSSGGetState"), 0) << "no generation to ask about";
}

// ------------------------------------------------------------ present

TEST_F(SlDlssgPresenterTest, APresentCopiesThenPresentsBetweenItsMarkers) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  request = FullRequest();
  // LatencySleep fetches the frame token here, so this test sets the constants itself and does not
  // call BeginFrame, which would begin another frame.
  presenter->LatencySleep(1);
  streamline::FrameConstants c{};
  for (float* m : {c.viewToClip, c.worldToClip, c.previousWorldToClip}) {
    for (int i = 0; i < 4; ++i) m[i * 5] = 1.0f;
  }
  streamline::SetConstants(c);
  // The numbers shift by one: the sleep sets marker 0, kinds 0 to 2 set markers 1 to 3, and
  // Present adds 4 and 5 around the swapchain's call.
  for (std::uint32_t kind = 0; kind < 4; ++kind) presenter->LatencyMarker(kind, 1);
  // Both names are taken before the present, while the index still points at the buffer the copy
  // will write.
  const std::string b = test::d3d12::ResourceText(fake.swapchains.live->Buffer(presenter->CurrentBackBufferIndex()));
  const std::string f = test::d3d12::ResourceText(request.frameImage);
  std::uint64_t value = 0;
  ASSERT_EQ(presenter->Present(request, value), PresentResult::Presented);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(presenter->PresentCount(), 1u);
  EXPECT_THAT(sl.markers, ElementsAre(0u, 1u, 2u, 3u, 4u, 5u)) << "kind 3 sets nothing";
  EXPECT_EQ(sl.sleeps, 1);
  // The order matters to generation: tags, then options, then the two markers with the present
  // between them, and the state query last, when there is a present to report on.
  EXPECT_LT(SlIndex("slSetTagForFrame"), SlIndex("slDLSSGSetOptions"));
  EXPECT_LT(SlIndex("slDLSSGSetOptions"), SlIndex("slPCLSetMarker", 4));
  EXPECT_LT(SlIndex("slPCLSetMarker", 5), SlIndex("slDLSSGGetState"));
  EXPECT_EQ(streamline::FrameToken(), nullptr) << "the frame ended";
  EXPECT_FALSE(streamline::ConstantsSet());

  // 0x400 is the copy destination state and 0x800 the copy source. Both transitions go into one
  // barrier call on each side of the copy.
  EXPECT_THAT(fake.ArgsOf("ID3D12GraphicsCommandList::ResourceBarrier"),
              ElementsAre("T " + b + " 0x0>0x400; T " + f + " 0x0>0x800",
                          "T " + b + " 0x400>0x0; T " + f + " 0x800>0x0"))
      << "the back buffer and the frame both come in the common state and go back to it";
  EXPECT_EQ(fake.Count("ID3D12GraphicsCommandList::CopyResource"), 1);
  EXPECT_LT(FakeIndex("ID3D12GraphicsCommandList::CopyResource"), FakeIndex("ID3D12CommandQueue::ExecuteCommandLists"));
  EXPECT_LT(FakeIndex("ID3D12CommandQueue::ExecuteCommandLists"), FakeIndex("IDXGISwapChain::Present"));
  EXPECT_LT(FakeIndex("IDXGISwapChain::Present"), FakeIndex("ID3D12CommandQueue::Signal"));
  EXPECT_THAT(fake.ArgsOf("ID3D12CommandQueue::Signal"), ElementsAre("1"));
  EXPECT_THAT(fake.ArgsOf("IDXGISwapChain::Present"), ElementsAre("interval 1 flags 0x0"));
  // The slot remembers the fence value of its last submission. Before the slot is used again the
  // presenter waits for that value.
  EXPECT_EQ(presenter->Ring()[0].fenceValue, 1u);
}

TEST_F(SlDlssgPresenterTest, WithoutAFrameImageOrSwapchainNothingIsPresented) {
  ASSERT_NO_FATAL_FAILURE(LoadStreamline());
  Make();
  PresentRequest empty;
  // A value other than 0 shows that Present writes its output even when it fails.
  std::uint64_t value = 9;
  EXPECT_EQ(presenter->Present(FullRequest(), value), PresentResult::Failed);
  EXPECT_EQ(value, 0u);
  // Asking for the current back buffer without a swapchain gives 0 instead of reaching through a
  // null pointer.
  EXPECT_EQ(presenter->CurrentBackBufferIndex(), 0u);
  ASSERT_NO_FATAL_FAILURE(Configure());
  EXPECT_EQ(presenter->Present(empty, value), PresentResult::Failed);
  EXPECT_EQ(fake.Count("IDXGISwapChain::Present"), 0);
}

struct SyncCase {
  const char* name;
  bool vsync;
  bool tearing;
  const char* present;
};

void PrintTo(const SyncCase& c, std::ostream* os) { *os << c.name; }

class SyncIntervals : public SlDlssgPresenterTest, public ::testing::WithParamInterface<SyncCase> {};

TEST_P(SyncIntervals, FollowVsyncAndTearing) {
  // SetUp has already opened the context, and tearing support is found out when it opens, so it is
  // closed and opened again after the fake has changed.
  context.Close();
  fake.tearing = GetParam().tearing;
  std::string error;
  ASSERT_TRUE(context.Open(Options(), error)) << error;
  SwapchainConfig config = Config();
  config.vsync = GetParam().vsync;
  ASSERT_NO_FATAL_FAILURE(Ready(config));
  ASSERT_EQ(Frame(), PresentResult::Presented);
  // The tearing flag, 0x200, may only go with interval 0. It is therefore left out when v-sync is
  // on, even where tearing is supported.
  EXPECT_THAT(fake.ArgsOf("IDXGISwapChain::Present"), ElementsAre(GetParam().present));
}

INSTANTIATE_TEST_SUITE_P(Table, SyncIntervals,
                         ::testing::Values(SyncCase{"vsync_tearing", true, true, "interval 1 flags 0x0"},
                                           SyncCase{"tearing", false, true, "interval 0 flags 0x200"},
                                           SyncCase{"neither", false, false, "interval 0 flags 0x0"}),
                         [](const ::testing::TestParamInfo<SyncCase>& info) { return std::string(info.param.name); });

TEST_F(SlDlssgPresenterTest, TheQueueWaitsForTheRenderersFence) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  request = FullRequest();
  ComPtr<ID3D12Fence> fence;
  ASSERT_TRUE(SUCCEEDED(context.Device()->CreateFence(0, D3D12_FENCE_FLAG_NONE, __uuidof(ID3D12Fence),
                                                      reinterpret_cast<void**>(fence.GetAddressOf()))));
  // The wait is put on the queue, so the GPU waits for the renderer's work and the calling thread
  // does not. It has to come before the copy list is executed, or the copy could read an
  // unfinished frame.
  request.waitFence = fence.Get();
  request.waitValue = 7;
  fake.calls.clear();
  ASSERT_EQ(Frame(), PresentResult::Presented);
  EXPECT_THAT(fake.ArgsOf("ID3D12CommandQueue::Wait"), ElementsAre("7"));
  EXPECT_LT(FakeIndex("ID3D12CommandQueue::Wait"), FakeIndex("ID3D12CommandQueue::ExecuteCommandLists"));
}

TEST_F(SlDlssgPresenterTest, ASlotThatNeverFinishesIsALostDevice) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  fake.gpuStalled = true;
  // Four frames fill the four slots. The fifth comes back to the first slot, whose fence value
  // never arrives, and Present gives up instead of resetting an allocator that is still in use.
  for (int n = 1; n <= 4; ++n) ASSERT_EQ(Frame(), PresentResult::Presented) << n;
  std::uint64_t value = 0;
  EXPECT_EQ(Frame(&value), PresentResult::DeviceLost);
  // The output is the last value signalled, so it stays at 4 although the fifth frame submitted
  // nothing.
  EXPECT_EQ(value, 4u);
  EXPECT_EQ(fake.Count("IDXGISwapChain::Present"), 4);
  EXPECT_THAT(NewLines("error"),
              ElementsAre("frame generation: the DLSS Frame Generation present list of 4 frames ago never finished"));
}

// A list that did not reset is still closed and one that did not close
// cannot run: the present stops before anything is executed, signalled or
// presented, the options stay, no present markers are set, and the frame
// begun is ended so that its token and constants do not reach the next.
TEST_F(SlDlssgPresenterTest, APresentListThatDoesNotResetOrCloseIsNotExecuted) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  for (const test::d3d12::PresentListFailure& c : test::d3d12::kPresentListFailures) {
    SCOPED_TRACE(c.Name());
    const bool closing = c.Closing();
    Clear();
    // The failure is limited to one call, so each row starts with lists that work again.
    fake.FailCall(c.call, c.result, 0, 1);
    // The same kind of failure can mean a lost device or just a failed frame. The device's removal
    // reason tells them apart, and the row names the result expected.
    fake.caps.removedReason = c.removedReason;
    std::uint64_t value = 99;
    EXPECT_EQ(Frame(&value), c.expected);
    fake.caps.removedReason = S_OK;
    EXPECT_EQ(value, 0u) << "no present fence value was signalled";
    EXPECT_EQ(fake.Count("ID3D12CommandQueue::ExecuteCommandLists"), 0);
    EXPECT_EQ(fake.Count("ID3D12CommandQueue::Signal"), 0);
    EXPECT_EQ(fake.Count("IDXGISwapChain::Present"), 0);
    EXPECT_EQ(fake.Count("ID3D12GraphicsCommandList::CopyResource"), closing ? 1 : 0)
        << "nothing is recorded into a list that did not reset";
    // Tagging happens while the list is being recorded, so it has taken place when the close fails
    // but not when the reset does. The options wait for a closed list in both cases.
    EXPECT_EQ(sl.CallCount("slSetTagForFrame"), closing ? 1 : 0);
    EXPECT_EQ(sl.CallCount("slDLSSGSetOptions"), 0);
    EXPECT_FALSE(presenter->Options().mode);
    EXPECT_THAT(sl.markers, ElementsAre(0u)) << "only the frame's beginning";
    EXPECT_EQ(streamline::FrameToken(), nullptr) << "the frame ended";
    EXPECT_FALSE(streamline::ConstantsSet());
    EXPECT_EQ(presenter->Stats().presents, 0u);
    EXPECT_THAT(NewLines("error"),
                ElementsAre(fmt::format("frame generation: DLSS Frame Generation (DirectX 12): the present command "
                                        "list did not {}: {}",
                                        closing ? "close" : "reset", HresultText(c.result))));
  }
  Clear();
  std::uint64_t value = 0;
  EXPECT_EQ(Frame(&value), PresentResult::Presented) << "the next present resets the list again";
  // The failed rows used up no fence values, so the first present that works signals 1.
  EXPECT_EQ(value, 1u);
  EXPECT_TRUE(presenter->Options().mode);
  EXPECT_THAT(sl.markers, ElementsAre(0u, 4u, 5u));
}

// ------------------------------------------------------------ state

TEST_F(SlDlssgPresenterTest, FramesShownAddUpAndABadStatusTurnsGenerationOff) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  // Streamline reports how many frames it showed for one present, here the rendered one and one
  // generated. The statistics add these up: 2 + 2 = 4, and 6 after the third present.
  sl.state.framesPresented = 2;
  ASSERT_EQ(Frame(), PresentResult::Presented);
  ASSERT_EQ(Frame(), PresentResult::Presented);
  EXPECT_EQ(presenter->Stats().framesShown, 4u);
  EXPECT_EQ(presenter->Stats().presentsWithGeneration, 2u);
  sl.state.status = 0x10;
  ASSERT_EQ(Frame(), PresentResult::Presented);
  EXPECT_EQ(presenter->Stats().framesShown, 6u) << "the bad answer still counts its frames";
  EXPECT_TRUE(presenter->TurnedOff());
  EXPECT_FALSE(presenter->Options().mode);
  EXPECT_THAT(NewLines("error"), ElementsAre(Line("status 0x10, turned off for this session")));
  // The mode goes off within the same present that saw the bad status, without waiting for the
  // next one.
  EXPECT_EQ(sl.dlssgOptions.back().mode, 0u);

  sl.state.status = 0;
  Clear();
  ASSERT_EQ(Frame(), PresentResult::Presented);
  EXPECT_EQ(sl.CallCount("slSetTagForFrame"), 0);
  EXPECT_FALSE(presenter->Options().mode);
  // A resize keeps it off; a new swapchain allows it again.
  ASSERT_NO_FATAL_FAILURE(Configure(Config(1024, 768)));
  ASSERT_EQ(Frame(), PresentResult::Presented);
  EXPECT_FALSE(presenter->Options().mode);
  presenter->Destroy();
  ASSERT_NO_FATAL_FAILURE(Configure());
  EXPECT_FALSE(presenter->TurnedOff());
  ASSERT_EQ(Frame(), PresentResult::Presented);
  EXPECT_TRUE(presenter->Options().mode);
}

TEST_F(SlDlssgPresenterTest, TheHundredTwentiethPresentWithGenerationLogsTheWindow) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  sl.state.framesPresented = 2;
  for (int i = 0; i < 119; ++i) ASSERT_EQ(Frame(), PresentResult::Presented);
  EXPECT_THAT(NewLinesWith("rendered ("), IsEmpty());
  // The last present shows one frame fewer, which keeps the ratio from being a round number: 119 *
  // 2 + 1 = 239, and 239 / 120 = 1.99.
  sl.state.framesPresented = 1;
  ASSERT_EQ(Frame(), PresentResult::Presented);
  EXPECT_THAT(NewLinesWith("rendered ("), ElementsAre(Line("239 frames shown for 120 rendered (1.99x)")));
  // Writing the line starts a new window, while the running total stays at 120.
  EXPECT_EQ(presenter->Stats().windowPresents, 0u);
  EXPECT_EQ(presenter->Stats().windowFramesShown, 0u);
  EXPECT_EQ(presenter->Stats().presentsWithGeneration, 120u);
  ASSERT_EQ(Frame(), PresentResult::Presented);
  EXPECT_EQ(presenter->Stats().windowPresents, 1u);
}

// ------------------------------------------------------------ present results

TEST_F(SlDlssgPresenterTest, TenFailingPresentsWarnEightTimes) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  // Each present uses up one entry of the list, so ten are needed for ten failures.
  for (int i = 0; i < 10; ++i) fake.swapchain.presentResults.push_back(E_FAIL);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(Frame(), PresentResult::Failed) << i;
  EXPECT_EQ(presenter->Stats().failedPresents, 10u);
  // The log stops after eight warnings so that a lasting failure cannot flood it. The counter goes
  // on and reaches 10.
  EXPECT_EQ(NewLinesWith("Present returned 0x80004005").size(), 8u);
  EXPECT_EQ(NewLines("warn").size(), 8u);
}

struct ResultCase {
  const char* name;
  HRESULT status;
  bool removed;  // the device reports a removal
  PresentResult result;
};

void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.name; }

class PresentResults : public SlDlssgPresenterTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(PresentResults, MapTheDxgiCode) {
  const ResultCase& c = GetParam();
  // An address for the page fault gives the crash report something recognisable to print. Its line
  // must appear for a lost device and in no other case.
  fake.dredReport.pageFaultAddress = 0xabc000;
  ASSERT_NO_FATAL_FAILURE(Ready());
  fake.swapchain.presentResults = {c.status};
  // Here the present's own code can be a plain E_FAIL. The presenter then asks the device, and a
  // removal reason turns the result into DeviceLost.
  if (c.removed) fake.caps.removedReason = dxgi::kErrorDeviceHung;
  EXPECT_EQ(Frame(), c.result);
  EXPECT_EQ(presenter->Stats().occluded, c.status == dxgi::kStatusOccluded ? 1u : 0u);
  EXPECT_EQ(presenter->Stats().presents, 1u);
  // Occluded is a success code that is not S_OK: the window is hidden and nothing went wrong. It
  // has its own counter and is neither warned about nor counted as failed.
  const bool failed = c.status != S_OK && c.status != dxgi::kStatusOccluded;
  EXPECT_EQ(presenter->Stats().failedPresents, failed ? 1u : 0u);
  EXPECT_EQ(NewLinesWith("Present returned").size(), failed ? 1u : 0u);
  EXPECT_EQ(NewLinesWith("d3d12 DRED: page fault at 0xabc000").size(), c.result == PresentResult::DeviceLost ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PresentResults,
    ::testing::Values(ResultCase{"ok", S_OK, false, PresentResult::Presented},
                      ResultCase{"occluded", dxgi::kStatusOccluded, false, PresentResult::Occluded},
                      ResultCase{"removed", dxgi::kErrorDeviceRemoved, false, PresentResult::DeviceLost},
                      ResultCase{"reset", dxgi::kErrorDeviceReset, false, PresentResult::DeviceLost},
                      ResultCase{"other", E_FAIL, false, PresentResult::Failed},
                      ResultCase{"other_on_a_removed_device", E_FAIL, true, PresentResult::DeviceLost}),
    [](const ::testing::TestParamInfo<ResultCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ latency and Destroy

TEST_F(SlDlssgPresenterTest, LatencySleepBeginsStreamlinesFrame) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  presenter->LatencySleep(3);
  EXPECT_EQ(sl.CallCount("slGetNewFrameToken"), 1);
  EXPECT_EQ(sl.sleeps, 1);
  EXPECT_NE(streamline::FrameToken(), nullptr);
  // Kinds without a Streamline marker are ignored, so the only marker is the one the sleep set
  // when the frame began.
  presenter->LatencyMarker(3, 3);
  presenter->LatencyMarker(7, 3);
  EXPECT_THAT(sl.markers, ElementsAre(0u));
}

TEST_F(SlDlssgPresenterTest, DestroySwitchesOffFreesAndKeepsTheFenceAndStatistics) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  sl.state.framesPresented = 3;
  ASSERT_EQ(Frame(), PresentResult::Presented);
  ASSERT_EQ(Frame(), PresentResult::Presented);
  fake.swapchain.presentResults = {dxgi::kStatusOccluded};
  // An occluded present still counts its frames, which is why the line below reads 3 * 3 = 9
  // shown.
  ASSERT_EQ(Frame(), PresentResult::Occluded);
  ID3D12Fence* fence = presenter->PresentFence();
  // Leaves a frame open, so that Destroy has one to end.
  BeginFrame();
  Clear();
  presenter->Destroy();
  std::vector<std::string> calls;
  for (const std::string& call : sl.calls) {
    // Looking up Streamline's functions is left out of the comparison, as it depends on which ones
    // have been fetched already.
    if (call.rfind("slGetFeatureFunction", 0) != 0) calls.push_back(call);
  }
  // Generation is switched off before its resources are freed, and Reflex goes last.
  EXPECT_THAT(calls, ElementsAre("slDLSSGSetOptions", "slFreeResources", "slReflexSetOptions"));
  ASSERT_EQ(sl.dlssgOptions.size(), 1u);
  EXPECT_EQ(sl.dlssgOptions[0].mode, 0u);
  ASSERT_EQ(sl.reflex.size(), 1u);
  EXPECT_EQ(sl.reflex[0].mode, 0u);
  EXPECT_EQ(streamline::FrameToken(), nullptr) << "the frame ended";
  EXPECT_THAT(NewLinesWith(kPrefix),
              ElementsAre(Line("mode off"), Line("3 presents, 3 with generation, 9 frames shown (3.00x), 1 occluded "
                                                 "(destroyed)")));
  EXPECT_FALSE(presenter->HasSwapchain());
  EXPECT_EQ(presenter->Factory(), nullptr);
  EXPECT_EQ(presenter->BackBuffer(0), nullptr);
  EXPECT_EQ(fake.swapchains.live, nullptr);
  EXPECT_EQ(presenter->Options(), DlssgOptions{});
  // The fence and its count outlive the swapchain, so values handed out earlier stay valid to wait
  // for. Starting again from 1 would make a new wait look finished at once.
  EXPECT_EQ(presenter->PresentFence(), fence);
  EXPECT_EQ(presenter->PresentCount(), 3u);
  EXPECT_EQ(presenter->Ring().size(), 4u);
  EXPECT_EQ(presenter->Stats().presents, 3u);

  // A second Destroy does nothing; the next swapchain's presents count on.
  Clear();
  presenter->Destroy();
  EXPECT_TRUE(sl.calls.empty());
  ASSERT_NO_FATAL_FAILURE(Configure());
  std::uint64_t value = 0;
  ASSERT_EQ(Frame(&value), PresentResult::Presented);
  EXPECT_EQ(value, 4u);
}

TEST_F(SlDlssgPresenterTest, StatisticsWithoutGenerationReadZero) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  presenter->SetGenerationPaused(false);
  ASSERT_EQ(Frame(), PresentResult::Presented);
  presenter->LogStats("menu");
  // With no generated presents there is nothing to divide by, and the ratio is written as 0.00x.
  // The word in brackets is the reason passed to LogStats.
  EXPECT_THAT(NewLinesWith("presents,"),
              ElementsAre(Line("1 presents, 0 with generation, 0 frames shown (0.00x), 0 occluded (menu)")));
  // Deleting the presenter without calling Destroy must clean up in the same way, as the released
  // swapchain and the "(destroyed)" line show.
  presenter.reset();
  EXPECT_EQ(fake.swapchains.live, nullptr);
  EXPECT_TRUE(log.Contains(Line("1 presents, 0 with generation, 0 frames shown (0.00x), 0 occluded (destroyed)")));
}

}  // namespace
}  // namespace hv::d3d12
