// The DXGI presenter on the recording fake runtime: what Configure makes and
// keeps, its five failures, colour spaces and HDR metadata, the present with
// its copy ring, fence wait, sync interval and status lines, Destroy, and the
// device that embeds it. The fake's clock advances by the time a wait would
// take, so the 5-second waits take no time here.
#include "gpu/d3d12/dxgi_presenter.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "fake_context.h"
#include "gpu/d3d12/device_impl.h"
#include "support/d3d12/present_list_failures.h"

namespace hv::d3d12 {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using test::d3d12::FakeList;
using test::d3d12::FakeOf;
using test::d3d12::FakeQueue;
using test::d3d12::FakeResource;
using test::d3d12::FakeRuntime;
using test::d3d12::FakeSwapchain;
using test::d3d12::NarrowName;

// The two windows are plain distinct non-null values. The tests only compare them, so that one
// Configure can name the same window and another a different one.
void* const kWindow = reinterpret_cast<void*>(0x1000);
void* const kOtherWindow = reinterpret_cast<void*>(0x2000);

// Only the window and size are set. Everything else keeps the defaults of SwapchainConfig, which
// the expectations below lean on: format 87, 3 buffers, v-sync on.
SwapchainConfig Config(std::uint32_t width = 800, std::uint32_t height = 600) {
  SwapchainConfig config;
  config.window = kWindow;
  config.width = width;
  config.height = height;
  return config;
}

// Base of the presenter tests: one fake runtime, one context opened on it and one presenter built
// on that context. Tests script the fake, drive the presenter through Configure and PresentFrame,
// then read the recorded calls and the log.
class DxgiPresenterTest : public FakeRuntimeTest {
 protected:
  // Opening is a separate method so that a derived fixture can change the fake before the context
  // and presenter exist.
  void SetUp() override { Open(); }
  void Open() {
    std::string error;
    ASSERT_TRUE(context.Open(Options(), error)) << error;
    presenter = std::make_unique<DxgiPresenter>(context);
    // Drops the calls made while opening, so counts and ElementsAre checks in the tests start from
    // zero.
    fake.calls.clear();
  }
  // The order matters. The stall is lifted and the queued work run first, because destroying a
  // presenter that has a swapchain waits for the queue to go idle. The presenter goes before the
  // context it was built on.
  void TearDown() override {
    fake.gpuStalled = false;
    // The queue is null if Open failed in its assertion, and TearDown still runs then.
    if (context.Queue() != nullptr) FakeOf<FakeQueue>(context.Queue())->RunPending();
    frames.clear();
    presenter.reset();
    context.Close();
  }
  // The assertion is fatal only to this helper: after a failed Configure the calling test goes on,
  // with its later checks failing too.
  void Configure(const SwapchainConfig& config = Config()) {
    std::string error;
    ASSERT_TRUE(presenter->Configure(config, error)) << error;
  }
  // A frame image of the configured size and format whose bytes are `fill`.
  ID3D12Resource* Frame(std::uint8_t fill = 0x5a) {
    // Size and format come from the presenter's configuration at this moment, so call it after
    // Configure. An image made earlier keeps its old size when the swapchain is resized.
    return Image(presenter->Config().width, presenter->Config().height,
                 static_cast<DXGI_FORMAT>(presenter->Config().format), fill);
  }
  // Makes a default-heap texture in the COMMON state, which is the state the presenter expects a
  // frame image to arrive in. The returned pointer is borrowed: `frames` holds the reference.
  ID3D12Resource* Image(std::uint32_t width, std::uint32_t height, DXGI_FORMAT format, std::uint8_t fill = 0x5a,
                        std::uint16_t mips = 1) {
    D3D12_RESOURCE_DESC desc{};
    desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
    desc.Width = width;
    desc.Height = height;
    desc.DepthOrArraySize = 1;
    desc.MipLevels = mips;
    desc.Format = format;
    desc.SampleDesc = {1, 0};
    D3D12_HEAP_PROPERTIES heap{};
    heap.Type = D3D12_HEAP_TYPE_DEFAULT;
    auto* made = new FakeResource(fake, context.Device(), desc, heap, D3D12_HEAP_FLAG_NONE,
                                  D3D12_RESOURCE_STATE_COMMON);
    std::fill(made->Memory().begin(), made->Memory().end(), fill);
    // The ComPtr takes a reference of its own, so the Release below gives back the one the object
    // was created with. That leaves `frames` as the sole owner; without it the live-object count
    // at the end of a test would not return to its start.
    frames.emplace_back(static_cast<ID3D12Resource*>(made));
    made->Release();
    return made;
  }
  // Presents through the whole request path and returns the result. `value` receives the fence
  // value that Present reports, for tests that care about it.
  PresentResult PresentFrame(std::uint32_t frameNumber = 1, std::uint64_t* value = nullptr) {
    PresentRequest request;
    // The image is made at the first present and reused afterwards. A test that needs a particular
    // image assigns `frame` before calling.
    request.frameImage = frame != nullptr ? frame : (frame = Frame());
    request.frameNumber = frameNumber;
    std::uint64_t out = 0;
    const PresentResult result = presenter->Present(request, out);
    if (value != nullptr) *value = out;
    return result;
  }
  // Needs a successful Configure first: the fake's live pointer is null once the swapchain is
  // destroyed.
  FakeSwapchain& Swapchain() { return *fake.swapchains.live; }
  // Matches by substring over the log lines of whatever level and keeps their order, so a test can
  // check both the text and how often it was written.
  std::vector<std::string> LinesWith(const std::string& part) const {
    std::vector<std::string> found;
    for (const std::string& line : log.Lines()) {
      if (line.find(part) != std::string::npos) found.push_back(line);
    }
    return found;
  }

  // Declared ahead of the presenter that refers to it, so member destruction in reverse order also
  // ends with the context.
  Context context;
  std::unique_ptr<DxgiPresenter> presenter;
  // Owns the images made by Image until TearDown or the test clears it.
  std::vector<ComPtr<ID3D12Resource>> frames;
  // Borrowed from `frames`. Whoever clears `frames` before another PresentFrame must null this
  // too, or the present would be handed a released image.
  ID3D12Resource* frame = nullptr;
};

// ------------------------------------------------------------ Configure

class ConfigureTest : public DxgiPresenterTest, public ::testing::WithParamInterface<bool> {
 protected:
  // Tearing support has to be chosen before Open, since the context and the presenter are both
  // built there. Open is all that the base SetUp does, so nothing is skipped.
  void SetUp() override {
    fake.tearing = GetParam();
    Open();
  }
};

// Checks the first Configure as a whole, once with tearing supported and once without. The
// parameter changes only the swapchain flags and the last word of the log line.
TEST_P(ConfigureTest, CreatesTheSwapchainItsBuffersFenceAndRing) {
  const bool tearing = GetParam();
  Configure();

  ASSERT_EQ(fake.swapchains.descs.size(), 1u);
  const dxgi::SwapChainDesc1& d = fake.swapchains.descs[0];
  EXPECT_EQ(d.Width, 800u);
  EXPECT_EQ(d.Height, 600u);
  EXPECT_EQ(d.Format, DXGI_FORMAT_B8G8R8A8_UNORM);
  EXPECT_EQ(d.Stereo, FALSE);
  EXPECT_EQ(d.SampleDesc.Count, 1u);
  EXPECT_EQ(d.SampleDesc.Quality, 0u);
  EXPECT_EQ(d.BufferUsage, 0x20u);
  EXPECT_EQ(d.BufferCount, 3u);
  EXPECT_EQ(d.Scaling, 0u);     // stretch
  EXPECT_EQ(d.SwapEffect, 4u);  // flip discard
  EXPECT_EQ(d.AlphaMode, 0u);
  // The flag is requested only if the runtime supports tearing. It must be there from creation for
  // a later present to use the tearing flag.
  EXPECT_EQ(d.Flags, tearing ? 0x800u : 0u);
  EXPECT_EQ(fake.swapchains.windows[0], kWindow);
  EXPECT_THAT(fake.ArgsOf("IDXGIFactory2::CreateSwapChainForHwnd"), ElementsAre("fullscreen false output false"));
  EXPECT_THAT(fake.ArgsOf("IDXGIFactory::MakeWindowAssociation"), ElementsAre("flags 3"));

  EXPECT_TRUE(presenter->HasSwapchain());
  // Entry i must be the swapchain's own buffer i, because a present picks its copy target by the
  // swapchain's current index.
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_NE(presenter->BackBuffer(i), nullptr);
    EXPECT_EQ(presenter->BackBuffer(i), Swapchain().Buffer(i)) << "back buffer " << i;
    EXPECT_EQ(NarrowName(FakeOf<FakeResource>(presenter->BackBuffer(i))->Name()), "hv back buffer");
  }
  EXPECT_THAT(fake.ArgsOf("ID3D12Device::CreateFence"), ElementsAre("initial 0 flags 0"));
  ASSERT_NE(presenter->PresentFence(), nullptr);
  // The ring has one slot more than there are back buffers and is walked by present, not by back
  // buffer index: presents 1 to 4 use slots 0 to 3, and present 5 returns to slot 0.
  ASSERT_EQ(presenter->Ring().size(), 4u);
  for (const PresentSlot& slot : presenter->Ring()) {
    ASSERT_TRUE(slot.allocator && slot.list);
    EXPECT_EQ(NarrowName(FakeOf<FakeList>(slot.list.Get())->Name()), "hv present copy");
    EXPECT_FALSE(FakeOf<FakeList>(slot.list.Get())->Open()) << "closed until a present records it";
    // Zero marks a slot that no present has used. The fence also starts at 0, so such a slot
    // already counts as finished and its first use needs no wait.
    EXPECT_EQ(slot.fenceValue, 0u);
  }
  EXPECT_EQ(presenter->Presents(), 0u);
  EXPECT_EQ(presenter->OccludedPresents(), 0u);
  // The log gives the format as its number: 87 is the DXGI_FORMAT_B8G8R8A8_UNORM checked above.
  EXPECT_THAT(log.Lines("info"), ::testing::Contains(fmt::format(
                                     "dxgi: swapchain 800x600, 3 buffers, format 87, v-sync on, tearing {}",
                                     tearing ? "allowed" : "off")));
}

INSTANTIATE_TEST_SUITE_P(Tearing, ConfigureTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "tearing" : "no_tearing";
                         });

// A Configure for the window already in use goes through ResizeBuffers. The fence, the ring and
// the counts must survive it, so their addresses are taken before and compared after.
TEST_F(DxgiPresenterTest, ResizingTheSameWindowKeepsTheRingFenceAndStatistics) {
  Configure();
  ASSERT_EQ(PresentFrame(), PresentResult::Presented);
  ID3D12Fence* fence = presenter->PresentFence();
  ID3D12GraphicsCommandList* firstList = presenter->Ring()[0].list.Get();
  FakeSwapchain* swapchain = &Swapchain();
  fake.calls.clear();

  SwapchainConfig bigger = Config(1024, 768);
  // V-sync changes together with the size, which shows that it needs no new swapchain and that the
  // resize line reports the new setting.
  bigger.vsync = false;
  Configure(bigger);

  // Nothing is presented after the calls were cleared, so a Signal here can only come from
  // Configure. Buffers that the GPU may still be writing must not be released under it.
  EXPECT_GT(fake.Count("ID3D12CommandQueue::Signal"), 0) << "the queue's idle wait";
  // The fake refuses ResizeBuffers while a back buffer is referenced: the
  // presenter let go of them first.
  EXPECT_THAT(fake.ArgsOf("IDXGISwapChain::ResizeBuffers"), ElementsAre("3 1024x768 format 87 flags 0x800"));
  EXPECT_EQ(fake.Count("IDXGIFactory2::CreateSwapChainForHwnd"), 0);
  EXPECT_EQ(fake.Count("ID3D12Device::CreateFence"), 0);
  EXPECT_EQ(fake.Count("ID3D12Device::CreateCommandList"), 0);
  EXPECT_EQ(&Swapchain(), swapchain);
  EXPECT_EQ(presenter->PresentFence(), fence);
  EXPECT_EQ(presenter->Ring()[0].list.Get(), firstList);
  EXPECT_EQ(presenter->Presents(), 1u) << "a resize keeps the statistics";
  EXPECT_EQ(presenter->BackBuffer(0), Swapchain().Buffer(0)) << "the new buffers are read";
  // The width proves that the pointer belongs to a buffer made after the resize and is not a
  // leftover from the 800-wide set.
  EXPECT_EQ(FakeOf<FakeResource>(presenter->BackBuffer(0))->GetDesc().Width, 1024u);
  EXPECT_THAT(log.Lines("info"),
              ::testing::Contains("dxgi: swapchain resized to 1024x768, 3 buffers, v-sync off"));
}

// A swapchain is bound to its window for life, so a new window means a new swapchain. The
// statistics belong to the swapchain and restart, while the fence and ring belong to the presenter
// and stay.
TEST_F(DxgiPresenterTest, AnotherWindowDestroysTheSwapchainAndStartsTheCountsAgain) {
  Configure();
  ASSERT_EQ(PresentFrame(), PresentResult::Presented);
  // Scripts the status of the next Present. The one before it ran unscripted and succeeded.
  fake.swapchain.presentResults = {dxgi::kStatusOccluded};
  ASSERT_EQ(PresentFrame(2), PresentResult::Occluded);
  fake.calls.clear();

  SwapchainConfig other = Config();
  other.window = kOtherWindow;
  Configure(other);

  EXPECT_EQ(fake.Count("IDXGISwapChain::Release"), 1) << "the old swapchain is gone";
  EXPECT_EQ(fake.Count("IDXGIFactory2::CreateSwapChainForHwnd"), 1);
  EXPECT_EQ(fake.swapchains.windows.back(), kOtherWindow);
  EXPECT_EQ(fake.Count("ID3D12Device::CreateFence"), 0) << "the present fence is made once";
  EXPECT_EQ(fake.Count("ID3D12Device::CreateCommandList"), 0) << "the ring stays";
  // The line carries the old totals, so it has to be written before the counters are cleared. An
  // occluded present counts in both numbers: one shown and one occluded give 2 presents, 1
  // occluded.
  EXPECT_THAT(log.Lines("info"), ::testing::Contains("dxgi: 2 presents, 1 occluded (destroyed)"));
  EXPECT_EQ(presenter->Presents(), 0u);
  EXPECT_EQ(presenter->OccludedPresents(), 0u);
}

// ------------------------------------------------------------ failures

struct ConfigureFailure {
  const char* name;
  bool configuredBefore;  // the failure is in a resize
  // Runs after the optional first Configure, so in a resize row only the second Configure meets
  // the failure.
  std::function<void(FakeRuntime&)> script;
  const char* error;
};

// GoogleTest finds this overload by argument lookup and prints the row's name in failure messages,
// where it would otherwise dump the struct's bytes. The other tables below do the same.
void PrintTo(const ConfigureFailure& c, std::ostream* os) { *os << c.name; }

class ConfigureFailures : public DxgiPresenterTest, public ::testing::WithParamInterface<ConfigureFailure> {};

// Wherever Configure stops, the presenter must end up as if it had no swapchain. For a late
// failure, such as the fence, that means releasing a swapchain that was already created; for a
// failed resize, the one that had been working.
TEST_P(ConfigureFailures, GiveOneSentenceAndLeaveThePresenterIdle) {
  if (GetParam().configuredBefore) Configure();
  GetParam().script(fake);
  std::string error;
  EXPECT_FALSE(presenter->Configure(Config(640, 480), error));
  EXPECT_EQ(error, GetParam().error);
  EXPECT_FALSE(presenter->HasSwapchain());
  EXPECT_EQ(presenter->BackBuffer(0), nullptr);
  // Without a swapchain there is nothing to ask, and the index falls back to 0.
  EXPECT_EQ(presenter->CurrentBackBufferIndex(), 0u);
  EXPECT_EQ(fake.swapchains.live, nullptr) << "no swapchain is left alive";
  PresentRequest request;
  request.frameImage = Frame();
  std::uint64_t value = 99;
  // A present after the failure is refused, although the request holds a proper frame image.
  EXPECT_EQ(presenter->Present(request, value), PresentResult::Failed);
}

// The number after the result lets that many calls succeed first. GetBuffer with 2 reads two of
// the three buffers and fails on the last, and the allocator row with 3 fails on the last of four
// slots, so half-finished work is covered too. A missing swapchain interface gives the same
// sentence as a failed creation, told apart only by its code.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfigureFailures,
    ::testing::Values(
        ConfigureFailure{"creation", false,
                         [](FakeRuntime& f) {
                           f.FailCall("IDXGIFactory2::CreateSwapChainForHwnd", static_cast<HRESULT>(0x80070005));
                         },
                         "the DXGI swapchain could not be created (0x80070005)"},
        ConfigureFailure{"no_swapchain3", false, [](FakeRuntime& f) { f.swapchain.swapchain3 = false; },
                         "the DXGI swapchain could not be created (0x80004002)"},
        ConfigureFailure{"resize", true,
                         [](FakeRuntime& f) { f.FailCall("IDXGISwapChain::ResizeBuffers", dxgi::kErrorDeviceRemoved); },
                         "ResizeBuffers failed (0x887a0005)"},
        ConfigureFailure{"back_buffers", false,
                         [](FakeRuntime& f) { f.FailCall("IDXGISwapChain::GetBuffer", E_FAIL, 2); },
                         "the swapchain's back buffers could not be read"},
        ConfigureFailure{"back_buffers_after_resize", true,
                         [](FakeRuntime& f) { f.FailCall("IDXGISwapChain::GetBuffer", E_FAIL); },
                         "the swapchain's back buffers could not be read"},
        ConfigureFailure{"fence", false,
                         [](FakeRuntime& f) { f.FailCall("ID3D12Device::CreateFence", E_OUTOFMEMORY); },
                         "the present fence could not be created"},
        ConfigureFailure{"allocator", false,
                         [](FakeRuntime& f) { f.FailCall("ID3D12Device::CreateCommandAllocator", E_OUTOFMEMORY, 3); },
                         "the present command lists could not be created"},
        ConfigureFailure{"lists", false,
                         [](FakeRuntime& f) { f.FailCall("ID3D12Device::CreateCommandList", E_OUTOFMEMORY, 1); },
                         "the present command lists could not be created"}),
    [](const ::testing::TestParamInfo<ConfigureFailure>& info) { return std::string(info.param.name); });

// The ring outlives a failed Configure, so the next one can find it partly made. It has to fill
// the gaps and still end with exactly four slots.
TEST_F(DxgiPresenterTest, ASlotWhoseListFailedIsMadeAtTheNextConfigure) {
  // The script fails a single list creation, the second, and is then used up, so the Configure
  // that follows can succeed on the same runtime.
  fake.FailCall("ID3D12Device::CreateCommandList", E_OUTOFMEMORY, 1, 1);
  std::string error;
  ASSERT_FALSE(presenter->Configure(Config(), error));
  Configure();
  ASSERT_EQ(presenter->Ring().size(), 4u);
  for (const PresentSlot& slot : presenter->Ring()) EXPECT_TRUE(slot.list) << "every slot has its list";
}

// ------------------------------------------------------------ colour space

struct ColourCase {
  const char* name;
  std::uint32_t colourSpace;
  float peak;
  float average;
  // Only bit 0 counts as support for presenting. The last row of the table sets bit 1 alone and is
  // treated as unsupported.
  UINT support;  // CheckColorSpaceSupport's bits for the colour space
  std::vector<std::string> set;  // SetColorSpace1 calls
  bool metadata;
  const char* line;  // the info or warning line; empty: none of either
};

void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

class ColourSpaces : public DxgiPresenterTest, public ::testing::WithParamInterface<ColourCase> {};

// Three steps are checked separately: the support query, the setting of the space, and the HDR
// metadata, which is sent only if the space was set and a peak above zero is configured.
TEST_P(ColourSpaces, SetTheSpaceAndTheMetadataThePeakAllows) {
  const ColourCase& c = GetParam();
  fake.swapchain.colourSupport[c.colourSpace] = c.support;
  SwapchainConfig config = Config();
  config.colourSpace = c.colourSpace;
  config.hdrPeakNits = c.peak;
  config.hdrFrameAverageNits = c.average;
  Configure(config);

  // Support is asked exactly once per Configure, even for the standard space 0.
  EXPECT_THAT(fake.ArgsOf("IDXGISwapChain3::CheckColorSpaceSupport"),
              ElementsAre(std::to_string(c.colourSpace)));
  EXPECT_EQ(fake.ArgsOf("IDXGISwapChain3::SetColorSpace1"), c.set);
  // Fatal on a mismatch, because element 0 is read further down.
  ASSERT_EQ(fake.swapchains.hdrMetadata.size(), c.metadata ? 1u : 0u);
  const std::vector<std::string> lines = LinesWith("colour space");
  if (std::string(c.line).empty()) {
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(lines.empty()) << lines.front();
  } else {
    EXPECT_THAT(lines, ElementsAre(c.line));
  }
  if (!c.metadata) return;
  // The size of the HDR10 structure: eight 16-bit chromaticity values, two 32-bit luminances and
  // two 16-bit light levels, 16 + 8 + 4 = 28 bytes.
  EXPECT_THAT(fake.swapchains.hdrMetadataSizes, ElementsAre(28u));
  const dxgi::HdrMetadataHdr10& m = fake.swapchains.hdrMetadata[0];
  // DXGI holds chromaticity coordinates multiplied by 50000. Red is 35400 / 50000 = 0.708 and
  // 14600 / 50000 = 0.292; the white point comes out as 0.3127 and 0.3290.
  EXPECT_THAT(m.RedPrimary, ElementsAre(35400, 14600));
  EXPECT_THAT(m.GreenPrimary, ElementsAre(8500, 39850));
  EXPECT_THAT(m.BluePrimary, ElementsAre(6550, 2300));
  EXPECT_THAT(m.WhitePoint, ElementsAre(15635, 16450));
  // The metadata truncates where the log line rounds. A peak of 1499.7 is sent as 1499 but logged
  // as 1500 nits, and an average of 749.85 is sent as 749.
  EXPECT_EQ(m.MaxMasteringLuminance, static_cast<UINT>(c.peak));
  EXPECT_EQ(m.MinMasteringLuminance, 1u);
  EXPECT_EQ(m.MaxContentLightLevel, static_cast<std::uint16_t>(c.peak));
  EXPECT_EQ(m.MaxFrameAverageLightLevel, static_cast<std::uint16_t>(c.average));
}

// The rows separate the conditions. Without support nothing is set and a line says so. HDR10
// without a peak still sets the space but sends no metadata. The standard space is set silently,
// since only HDR spaces and refusals are logged.
INSTANTIATE_TEST_SUITE_P(
    Table, ColourSpaces,
    ::testing::Values(
        ColourCase{"unsupported", 12, 1000.0f, 500.0f, 0, {}, false,
                   "dxgi: colour space 12 not supported for presentation"},
        ColourCase{"hdr10", 12, 1000.0f, 500.0f, 1, {"12"}, true,
                   "dxgi: HDR colour space HDR10, metadata peak 1000 nits"},
        ColourCase{"hdr10_fractional_peak", 12, 1499.7f, 749.85f, 1, {"12"}, true,
                   "dxgi: HDR colour space HDR10, metadata peak 1500 nits"},
        ColourCase{"hdr10_without_peak", 12, 0.0f, 0.0f, 1, {"12"}, false,
                   "dxgi: HDR colour space HDR10, metadata peak 0 nits"},
        ColourCase{"scrgb", 1, 400.0f, 200.0f, 1, {"1"}, true, "dxgi: HDR colour space scRGB, metadata peak 400 nits"},
        ColourCase{"standard_range", 0, 0.0f, 0.0f, 1, {"0"}, false, ""},
        ColourCase{"support_without_present_bit", 1, 400.0f, 200.0f, 2, {}, false,
                   "dxgi: colour space 1 not supported for presentation"}),
    [](const ::testing::TestParamInfo<ColourCase>& info) { return std::string(info.param.name); });

// The query and the setter belong to the third swapchain interface, which is still present here as
// Configure succeeds. The presenter nevertheless skips the whole colour step when the fourth is
// missing, and it does so without a log line.
TEST_F(DxgiPresenterTest, WithoutSwapChain4TheColourSpaceIsLeftAlone) {
  fake.swapchain.swapchain4 = false;
  SwapchainConfig config = Config();
  config.colourSpace = 12;
  config.hdrPeakNits = 1000.0f;
  Configure(config);
  EXPECT_EQ(fake.Count("IDXGISwapChain3::CheckColorSpaceSupport"), 0);
  EXPECT_EQ(fake.Count("IDXGISwapChain3::SetColorSpace1"), 0);
  EXPECT_TRUE(LinesWith("colour space").empty());
}

// ------------------------------------------------------------ Present

TEST_F(DxgiPresenterTest, APresentCopiesTheFrameIntoTheCurrentBackBuffer) {
  // Follows one present from start to end: barriers, copy, barriers back, execute, signal, and
  // then the move to the next back buffer.
  Configure();
  // The fill differs from the default 0x5a, so finding it in the back buffer shows that this image
  // was copied.
  ID3D12Resource* image = Frame(0xc3);
  frame = image;
  // Index and target are taken before the present, because presenting moves the swapchain on to
  // another buffer.
  const UINT index = presenter->CurrentBackBufferIndex();
  ID3D12Resource* target = Swapchain().Buffer(index);
  std::uint64_t value = 0;
  ASSERT_EQ(PresentFrame(1, &value), PresentResult::Presented);

  // The first present signals 1, slot 0 remembers that value, and the caller gets the same number
  // to wait on.
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(presenter->Ring()[0].fenceValue, 1u);
  EXPECT_EQ(presenter->PresentFence()->GetCompletedValue(), 1u);
  const std::string b = test::d3d12::ResourceText(target);
  const std::string f = test::d3d12::ResourceText(image);
  // Each call moves both images together. The back buffer goes from 0x0 to the copy destination
  // state 0x400 and the frame to the copy source state 0x800, then both return to 0x0. The back
  // buffer must be in that state to be presented, and the frame must return to the state in which
  // the next present expects it.
  EXPECT_THAT(fake.ArgsOf("ID3D12GraphicsCommandList::ResourceBarrier"),
              ElementsAre("T " + b + " 0x0>0x400; T " + f + " 0x0>0x800", "T " + b + " 0x400>0x0; T " + f + " 0x800>0x0"));
  EXPECT_THAT(fake.ArgsOf("ID3D12GraphicsCommandList::CopyResource"), ElementsAre(b + " " + f));
  // Checking the first and last byte covers both ends of the copy.
  EXPECT_EQ(FakeOf<FakeResource>(target)->Memory().front(), 0xc3);
  EXPECT_EQ(FakeOf<FakeResource>(target)->Memory().back(), 0xc3);
  EXPECT_THAT(fake.ArgsOf("ID3D12CommandQueue::ExecuteCommandLists"), ElementsAre("1"));
  EXPECT_THAT(fake.ArgsOf("ID3D12CommandQueue::Signal"), ElementsAre("1"));
  EXPECT_EQ(fake.Count("IDXGISwapChain::Present"), 1);
  EXPECT_EQ(presenter->Presents(), 1u);
  // Wraps round the three buffers: after index 2 comes 0.
  EXPECT_EQ(presenter->CurrentBackBufferIndex(), (index + 1) % 3) << "DXGI moved to the next buffer";
}

// A frame image of another size than the back buffers (the capture image
// presented when the window-sized target could not be made) copies the box
// both share from the top-left corner; CopyResource would be invalid there.
struct FrameCopyCase {
  const char* name;
  std::uint32_t width;
  std::uint32_t height;
  DXGI_FORMAT format;
  // Left, top, front, right, bottom and back, as the fake prints them.
  const char* box;  // empty: one CopyResource of the whole image
  std::uint16_t mips = 1;
};

void PrintTo(const FrameCopyCase& c, std::ostream* os) { *os << c.name; }

class DxgiFrameCopy : public DxgiPresenterTest, public ::testing::WithParamInterface<FrameCopyCase> {};

// Presents one image against 800x600 back buffers and checks which of the two copy commands was
// recorded, and that the other was not. The error check makes sure that a mismatch within the same
// format family is not reported as a problem.
TEST_P(DxgiFrameCopy, TheFrameIsCopiedIntoTheBackBuffer) {
  const FrameCopyCase& c = GetParam();
  Configure(Config(800, 600));
  frame = Image(c.width, c.height, c.format, 0x5a, c.mips);
  // Taken before the present for the same reason as in the test above: the current index changes
  // afterwards.
  ID3D12Resource* target = Swapchain().Buffer(presenter->CurrentBackBufferIndex());
  ASSERT_EQ(PresentFrame(), PresentResult::Presented);
  const std::string b = test::d3d12::ResourceText(target);
  const std::string f = test::d3d12::ResourceText(frame);
  if (std::string_view(c.box).empty()) {
    EXPECT_THAT(fake.ArgsOf("ID3D12GraphicsCommandList::CopyResource"), ElementsAre(b + " " + f));
    EXPECT_EQ(fake.Count("ID3D12GraphicsCommandList::CopyTextureRegion"), 0);
  } else {
    EXPECT_EQ(fake.Count("ID3D12GraphicsCommandList::CopyResource"), 0);
    EXPECT_THAT(fake.ArgsOf("ID3D12GraphicsCommandList::CopyTextureRegion"),
                ElementsAre("to sub " + b + " 0 at 0 0 0 from sub " + f + " 0 box " + c.box));
  }
  EXPECT_THAT(log.Lines("error"), ::testing::IsEmpty());
}

// The box is the smaller of the two sizes on each axis: 1024x480 against 800x600 gives min(1024,
// 800) = 800 by min(480, 600) = 480. CopyResource is used only if size, format and mip count all
// match. The sRGB variant and the image with 3 mips therefore take the region copy, which touches
// subresource 0 alone.
INSTANTIATE_TEST_SUITE_P(
    Table, DxgiFrameCopy,
    ::testing::Values(FrameCopyCase{"same_size", 800, 600, DXGI_FORMAT_B8G8R8A8_UNORM, ""},
                      FrameCopyCase{"smaller", 640, 360, DXGI_FORMAT_B8G8R8A8_UNORM, "0 0 0 640 360 1"},
                      FrameCopyCase{"larger", 1280, 720, DXGI_FORMAT_B8G8R8A8_UNORM, "0 0 0 800 600 1"},
                      FrameCopyCase{"wider_but_shorter", 1024, 480, DXGI_FORMAT_B8G8R8A8_UNORM, "0 0 0 800 480 1"},
                      FrameCopyCase{"same_size_srgb_view_of_the_format", 800, 600,
                                    DXGI_FORMAT_B8G8R8A8_UNORM_SRGB, "0 0 0 800 600 1"},
                      FrameCopyCase{"same_size_with_mips", 800, 600, DXGI_FORMAT_B8G8R8A8_UNORM, "0 0 0 800 600 1", 3}),
    [](const ::testing::TestParamInfo<FrameCopyCase>& info) { return std::string(info.param.name); });

TEST_F(DxgiPresenterTest, AFrameOfAnotherFormatFamilyIsNotCopiedAndLoggedOnce) {
  Configure(Config(800, 600));
  // A 16-bit float pixel takes 8 bytes and the back buffer's takes 4. A copy does not convert, so
  // no box could make this pair work.
  frame = Image(800, 600, DXGI_FORMAT_R16G16B16A16_FLOAT);
  ASSERT_EQ(PresentFrame(1), PresentResult::Presented);
  ASSERT_EQ(PresentFrame(2), PresentResult::Presented) << "the frame still goes out";
  EXPECT_EQ(fake.Count("ID3D12GraphicsCommandList::CopyResource"), 0);
  EXPECT_EQ(fake.Count("ID3D12GraphicsCommandList::CopyTextureRegion"), 0);
  EXPECT_EQ(fake.Count("IDXGISwapChain::Present"), 2);
  // Two presents, one line: the report is not repeated for each frame.
  EXPECT_THAT(log.Lines("error"),
              ElementsAre("dxgi: the frame image (format 10) cannot be copied into the back buffer (format 87); "
                          "nothing is copied"));
}

// The image check has to come before the ring advances and before anything reaches the queue.
// Otherwise a refused present would use up a slot without ever signalling its value.
TEST_F(DxgiPresenterTest, APresentWithoutAFrameImageFailsWithoutTouchingTheRing) {
  Configure();
  ASSERT_EQ(PresentFrame(), PresentResult::Presented);
  fake.calls.clear();
  PresentRequest request;
  std::uint64_t value = 99;
  EXPECT_EQ(presenter->Present(request, value), PresentResult::Failed);
  // The output is written even on failure. The 99 is replaced by the last signalled value, which a
  // caller can wait on without hanging.
  EXPECT_EQ(value, 1u) << "the present fence's current value";
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_EQ(presenter->Presents(), 1u);
  // The next present takes the ring's second slot, as if nothing happened.
  ASSERT_EQ(PresentFrame(2), PresentResult::Presented);
  // The refused call used neither a slot nor a fence value, so the second successful present lands
  // in slot 1 with value 2.
  EXPECT_EQ(presenter->Ring()[1].fenceValue, 2u);
}

TEST_F(DxgiPresenterTest, APresentWithoutASwapchainFails) {
  PresentRequest request;
  // Not a real object. The test relies on the missing swapchain being noticed before the image is
  // touched; a dereference would crash here.
  request.frameImage = reinterpret_cast<ID3D12Resource*>(0x10);
  std::uint64_t value = 99;
  EXPECT_EQ(presenter->Present(request, value), PresentResult::Failed);
  // No Configure has run, so there is no fence yet and the reported value is 0.
  EXPECT_EQ(value, 0u);
  EXPECT_TRUE(fake.calls.empty());
}

TEST_F(DxgiPresenterTest, TheQueueWaitsForTheRequestsFence) {
  Configure();
  PresentRequest request;
  request.frameImage = Frame();
  // Any fence serves here, and the presenter's own is at hand. The wait must go to the queue, so
  // that the GPU holds back the copy while the calling thread goes on.
  request.waitFence = presenter->PresentFence();
  request.waitValue = 7;
  std::uint64_t value = 0;
  ASSERT_EQ(presenter->Present(request, value), PresentResult::Presented);
  EXPECT_THAT(fake.ArgsOf("ID3D12CommandQueue::Wait"), ElementsAre("7"));
}

// With the GPU stalled no fence value completes. The four slots take the first four presents, and
// the fifth needs slot 0 again, whose value 1 is still outstanding.
TEST_F(DxgiPresenterTest, ASlotThatNeverFinishesIsALostDevice) {
  Configure();
  fake.gpuStalled = true;
  for (std::uint32_t n = 1; n <= 4; ++n) ASSERT_EQ(PresentFrame(n), PresentResult::Presented) << "present " << n;
  EXPECT_EQ(fake.nowMs, 1000u) << "a whole ring goes by without a wait";
  const int presents = fake.Count("IDXGISwapChain::Present");

  std::uint64_t value = 0;
  EXPECT_EQ(PresentFrame(5, &value), PresentResult::DeviceLost);
  // The failed present signalled nothing, so the value reported is that of the fourth.
  EXPECT_EQ(value, 4u);
  // The clock stood at 1000 before the wait, and 1000 + 5000 = 6000. The wait is bounded, so a
  // hung GPU is reported to the caller instead of blocking it for good.
  EXPECT_EQ(fake.nowMs, 6000u) << "the wait took its 5000 ms";
  EXPECT_EQ(fake.Count("IDXGISwapChain::Present"), presents) << "nothing more was presented";
  EXPECT_THAT(log.Lines("error"), ElementsAre("dxgi: the present command list of 4 frames ago never finished"));
}

TEST_F(DxgiPresenterTest, ASlotThatFinishesInTimeIsReused) {
  Configure();
  fake.gpuStalled = true;
  for (std::uint32_t n = 1; n <= 4; ++n) ASSERT_EQ(PresentFrame(n), PresentResult::Presented);
  // Lets the fence wait of the fifth present end before its timeout. This is the counterpart of
  // the lost device above.
  fake.fenceWakes = {1};
  EXPECT_EQ(PresentFrame(5), PresentResult::Presented);
  // The reused slot now carries the new value 5 in place of 1, so its next reuse waits for the
  // right work.
  EXPECT_EQ(presenter->Ring()[0].fenceValue, 5u);
}

TEST_F(DxgiPresenterTest, ABackBufferIndexPastTheBuffersCopiesNothingButStillSignals) {
  Configure();
  // Valid indices are 0 to 2, so 3 is the first one past the end.
  fake.swapchain.backBufferIndex = 3;
  fake.calls.clear();
  std::uint64_t value = 0;
  EXPECT_EQ(PresentFrame(1, &value), PresentResult::Presented);
  EXPECT_EQ(fake.Count("ID3D12GraphicsCommandList::ResourceBarrier"), 0);
  EXPECT_EQ(fake.Count("ID3D12GraphicsCommandList::CopyResource"), 0);
  // The list is still closed and executed, only empty, and the fence is signalled. The slot's
  // bookkeeping stays the same as for a normal present, and the caller gets a value that will be
  // reached.
  EXPECT_EQ(fake.Count("ID3D12GraphicsCommandList::Close"), 1);
  EXPECT_EQ(fake.Count("ID3D12CommandQueue::ExecuteCommandLists"), 1);
  EXPECT_THAT(fake.ArgsOf("ID3D12CommandQueue::Signal"), ElementsAre("1"));
  EXPECT_EQ(value, 1u);
}

struct SyncCase {
  const char* name;
  bool vsync;
  bool tearing;
  const char* present;
};

void PrintTo(const SyncCase& c, std::ostream* os) { *os << c.name; }

class SyncIntervals : public DxgiPresenterTest, public ::testing::WithParamInterface<SyncCase> {
 protected:
  // As in ConfigureTest, tearing is decided before the context opens.
  void SetUp() override {
    fake.tearing = GetParam().tearing;
    Open();
  }
};

TEST_P(SyncIntervals, FollowVsyncAndTheSwapchainsTearing) {
  SwapchainConfig config = Config();
  config.vsync = GetParam().vsync;
  Configure(config);
  ASSERT_EQ(PresentFrame(), PresentResult::Presented);
  EXPECT_THAT(fake.ArgsOf("IDXGISwapChain::Present"), ElementsAre(GetParam().present));
}

// The tearing flag 0x200 appears only with v-sync off and a swapchain created for tearing. DXGI
// rejects it together with a non-zero interval, and also on a swapchain without the matching
// creation flag.
INSTANTIATE_TEST_SUITE_P(Table, SyncIntervals,
                         ::testing::Values(SyncCase{"vsync_tearing", true, true, "interval 1 flags 0x0"},
                                           SyncCase{"vsync", true, false, "interval 1 flags 0x0"},
                                           SyncCase{"tearing", false, true, "interval 0 flags 0x200"},
                                           SyncCase{"neither", false, false, "interval 0 flags 0x0"}),
                         [](const ::testing::TestParamInfo<SyncCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ status lines

TEST_F(DxgiPresenterTest, TheFirstStatusIsLoggedEvenWhenItIsOkAndASteadyOneOnlyOnce) {
  // A status is logged when it differs from the previous one. The first has no predecessor, so
  // even S_OK counts as a change; frames 2 and 3 repeat it and add nothing.
  Configure();
  for (std::uint32_t n = 1; n <= 3; ++n) ASSERT_EQ(PresentFrame(n), PresentResult::Presented);
  EXPECT_THAT(LinesWith("presentation status"),
              ElementsAre("dxgi: presentation status 0x00000000 at submitted frame 1, 800x600, format 87"));
}

TEST_F(DxgiPresenterTest, AlternatingStatusesLogThirtyTwoLinesAndTheLimitOnce) {
  Configure();
  // Entry i belongs to frame i + 1, so odd frames succeed and even frames are occluded. Every
  // present changes the status, which is the worst case for the log.
  for (int i = 0; i < 40; ++i) fake.swapchain.presentResults.push_back(i % 2 == 0 ? S_OK : dxgi::kStatusOccluded);
  for (std::uint32_t n = 1; n <= 40; ++n) {
    ASSERT_EQ(PresentFrame(n), n % 2 == 1 ? PresentResult::Presented : PresentResult::Occluded) << "frame " << n;
  }
  const std::vector<std::string> lines = LinesWith("presentation status");
  // 32 status lines plus the one that announces the limit. Frames 33 to 40 still change the status
  // but write nothing.
  ASSERT_EQ(lines.size(), 33u);
  EXPECT_EQ(lines[0], "dxgi: presentation status 0x00000000 at submitted frame 1, 800x600, format 87");
  EXPECT_EQ(lines[1], "dxgi: presentation status 0x087a0001 at submitted frame 2, 800x600, format 87 (occluded)");
  EXPECT_EQ(lines[31], "dxgi: presentation status 0x087a0001 at submitted frame 32, 800x600, format 87 (occluded)");
  EXPECT_EQ(lines[32], "dxgi: presentation status detail limit reached");
  EXPECT_EQ(presenter->Presents(), 40u);
  EXPECT_EQ(presenter->OccludedPresents(), 20u);
  // Occlusion has a counter of its own and is not counted as a failure.
  EXPECT_EQ(presenter->FailedPresents(), 0);
}

TEST_F(DxgiPresenterTest, PresentFailuresLogEightWarningsInThePresentersLife) {
  Configure();
  // The same failure ten times over. The warnings stop after eight, while the counters below go on
  // to ten.
  fake.swapchain.presentResults.assign(10, E_FAIL);
  for (std::uint32_t n = 1; n <= 10; ++n) EXPECT_EQ(PresentFrame(n), PresentResult::Failed);
  const std::vector<std::string> warnings = log.Lines("warn");
  ASSERT_EQ(warnings.size(), 8u);
  EXPECT_EQ(warnings[0], "dxgi: Present returned 0x80004005");
  EXPECT_EQ(presenter->FailedPresents(), 10);
  // Failed presents are counted in the total as well.
  EXPECT_EQ(presenter->Presents(), 10u);
  // A new swapchain does not start the warnings again.
  SwapchainConfig other = Config();
  other.window = kOtherWindow;
  Configure(other);
  fake.swapchain.presentResults = {E_FAIL};
  EXPECT_EQ(PresentFrame(11), PresentResult::Failed);
  // The warning limit belongs to the presenter and not to the swapchain. Another window resets
  // Presents but does not free any warnings.
  EXPECT_EQ(log.Lines("warn").size(), 8u);
}

// A Present status together with what the device reports as its removal reason, and the verdict
// expected from the two.
struct ResultCase {
  const char* name;
  HRESULT present;
  HRESULT removedReason;  // what the device says
  PresentResult result;
  // Whether the DRED report must appear in the log, which happens only for a lost device.
  bool dred;
};

void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.name; }

class PresentResults : public DxgiPresenterTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(PresentResults, TellLostDevicesFromOtherFailures) {
  const ResultCase& c = GetParam();
  // Every row has a page fault ready to report, so whether the line is logged depends on the
  // presenter's verdict alone.
  fake.dredReport.pageFaultAddress = 0xdead0000;
  Configure();
  fake.swapchain.presentResults = {c.present};
  // Set after Configure, so the swapchain is built on a healthy device and only the present sees
  // the loss.
  fake.caps.removedReason = c.removedReason;
  EXPECT_EQ(PresentFrame(), c.result);
  EXPECT_EQ(log.Contains("d3d12 DRED: page fault at 0xdead0000"), c.dred);
  // Put back so that TearDown, which waits for the queue, runs on a device that reports no
  // removal.
  fake.caps.removedReason = S_OK;
}

// A removed or reset status is enough by itself, even while the device still reports S_OK. A plain
// E_FAIL is ambiguous and is settled by the removal reason: S_OK leaves it Failed, a hung device
// turns it into DeviceLost.
INSTANTIATE_TEST_SUITE_P(
    Table, PresentResults,
    ::testing::Values(ResultCase{"ok", S_OK, S_OK, PresentResult::Presented, false},
                      ResultCase{"occluded", dxgi::kStatusOccluded, S_OK, PresentResult::Occluded, false},
                      ResultCase{"failed", E_FAIL, S_OK, PresentResult::Failed, false},
                      ResultCase{"removed", dxgi::kErrorDeviceRemoved, S_OK, PresentResult::DeviceLost, true},
                      ResultCase{"reset", dxgi::kErrorDeviceReset, S_OK, PresentResult::DeviceLost, true},
                      ResultCase{"device_says_removed", E_FAIL, dxgi::kErrorDeviceHung, PresentResult::DeviceLost,
                                 true}),
    [](const ::testing::TestParamInfo<ResultCase>& info) { return std::string(info.param.name); });

// A present list that does not reset or close is neither executed nor
// presented; a removed device makes it a lost device.
TEST_F(DxgiPresenterTest, APresentListThatDoesNotResetOrCloseIsNotExecuted) {
  Configure();
  // All rows share one presenter, so each one also shows that the failure before it left the ring
  // usable.
  for (const test::d3d12::PresentListFailure& c : test::d3d12::kPresentListFailures) {
    SCOPED_TRACE(c.Name());
    fake.calls.clear();
    fake.FailCall(c.call, c.result, 0, 1);
    fake.caps.removedReason = c.removedReason;
    EXPECT_EQ(PresentFrame(), c.expected);
    // Restored before the next row; otherwise a removal reason would leak into a row that expects
    // a plain failure.
    fake.caps.removedReason = S_OK;
    EXPECT_EQ(fake.Count("ID3D12CommandQueue::ExecuteCommandLists"), 0);
    EXPECT_EQ(fake.Count("ID3D12CommandQueue::Signal"), 0);
    EXPECT_EQ(fake.Count("IDXGISwapChain::Present"), 0);
    // A failed Close comes after the copy was recorded, so one CopyResource is seen. A failed
    // Reset must stop before any recording, so there are none.
    EXPECT_EQ(fake.Count("ID3D12GraphicsCommandList::CopyResource"), c.Closing() ? 1 : 0)
        << "nothing is recorded into a list that did not reset";
  }
  EXPECT_EQ(PresentFrame(), PresentResult::Presented) << "the next present resets the list again";
}

// ------------------------------------------------------------ Destroy

TEST_F(DxgiPresenterTest, DestroyWaitsLogsTheStatisticsAndKeepsTheRingAndFence) {
  // Destroy gives up the swapchain alone. The fence and ring are kept because their values have to
  // go on rising across a new swapchain.
  Configure();
  ASSERT_EQ(PresentFrame(1), PresentResult::Presented);
  fake.swapchain.presentResults = {dxgi::kStatusOccluded};
  ASSERT_EQ(PresentFrame(2), PresentResult::Occluded);
  ID3D12Fence* fence = presenter->PresentFence();
  fake.calls.clear();

  presenter->Destroy();
  EXPECT_FALSE(presenter->HasSwapchain());
  EXPECT_EQ(fake.swapchains.live, nullptr);
  EXPECT_GT(fake.Count("ID3D12CommandQueue::Signal"), 0) << "the queue's idle wait";
  EXPECT_THAT(log.Lines("info"), ::testing::Contains("dxgi: 2 presents, 1 occluded (destroyed)"));
  EXPECT_EQ(presenter->PresentFence(), fence);
  EXPECT_EQ(presenter->Ring().size(), 4u);

  // Configuring again makes a swapchain only; presents continue the fence.
  fake.calls.clear();
  Configure();
  EXPECT_EQ(fake.Count("ID3D12Device::CreateFence"), 0);
  EXPECT_EQ(fake.Count("ID3D12Device::CreateCommandList"), 0);
  std::uint64_t value = 0;
  ASSERT_EQ(PresentFrame(3, &value), PresentResult::Presented);
  // The two earlier presents signalled 1 and 2, the occluded one included, so the first present on
  // the new swapchain continues with 3.
  EXPECT_EQ(value, 3u);
}

TEST_F(DxgiPresenterTest, DestroyOnAnIdlePresenterDoesNothing) {
  presenter->Destroy();
  // Without a swapchain there is no idle wait and no statistics line, so Destroy may be called at
  // any time, even before the first Configure.
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_TRUE(LinesWith("dxgi: ").empty());
}

// Covers the calls that need no swapchain: the default configuration, the frame image state and
// the latency and generation hooks, which do nothing here.
TEST_F(DxgiPresenterTest, TheInterfacesFixedAnswers) {
  EXPECT_EQ(presenter->PresentFence(), nullptr) << "none before the first Configure";
  EXPECT_EQ(presenter->Config().format, 87u);
  EXPECT_EQ(presenter->Config().bufferCount, 3u);
  EXPECT_TRUE(presenter->Config().vsync);
  // This is the 0x0 state that the copy's barriers start from and return to. A caller must hand
  // over its image in it.
  EXPECT_EQ(presenter->SourceImageState(), D3D12_RESOURCE_STATE_COMMON);
  presenter->LatencySleep(1);
  presenter->LatencyMarker(0, 1);
  presenter->SetGenerationPaused(false);
  EXPECT_TRUE(fake.calls.empty());
  // Statistics can be logged without a swapchain, and the caller's word ends up in the
  // parentheses.
  presenter->LogStats("now");
  EXPECT_THAT(LinesWith("dxgi: "), ElementsAre("dxgi: 0 presents, 0 occluded (now)"));
}

TEST_F(DxgiPresenterTest, DestroyingThePresenterReleasesEverythingItMade) {
  // The context's own objects are alive already, so the test compares against this count and not
  // against zero.
  const int before = fake.LiveObjects();
  Configure();
  ASSERT_EQ(PresentFrame(), PresentResult::Presented);
  // The destructor tears down a live swapchain as Destroy does, including the statistics line.
  presenter.reset();
  EXPECT_THAT(log.Lines("info"), ::testing::Contains("dxgi: 1 presents, 0 occluded (destroyed)"));
  // The frame image is one of the fake's live objects too, and belongs to the test; it has to go
  // before the counts are compared.
  frames.clear();
  frame = nullptr;
  EXPECT_EQ(fake.LiveObjects(), before);
}

// ------------------------------------------------------------ the device

class DeviceWithDxgiPresenter : public FakeRuntimeTest {};

TEST_F(DeviceWithDxgiPresenter, PresentsAFrameThroughTheEmbeddedPresenter) {
  fake.caps.gpuUploadHeap = false;
  auto device = std::make_unique<gpu::d3d12::DeviceImpl>(gpu::d3d12::DeviceDesc{});
  std::string error;
  ASSERT_TRUE(device->Init(error)) << error;
  // The device hands out an interface. The cast proves that the concrete type behind it is the
  // DXGI presenter and gives access to its counters.
  auto* embedded = dynamic_cast<DxgiPresenter*>(device->EmbeddedPresenter());
  ASSERT_NE(embedded, nullptr) << "the device makes its DXGI presenter";
  EXPECT_EQ(device->CurrentPresenter(), embedded);
  // Size and format number match the render target made below, so the present can take the
  // whole-image copy that is counted later.
  ASSERT_TRUE(device->AttachFrameGenerationSwapchain(kWindow, 320, 200, 44, true, error, 0.0f)) << error;
  EXPECT_TRUE(embedded->HasSwapchain());

  gpu::ImageDesc d;
  d.format = 44;
  d.width = 320;
  d.height = 200;
  d.usage = gpu::kUsageColorAttachment | gpu::kUsageTransferSrc;
  gpu::RenderTarget target;
  ASSERT_TRUE(device->CreateImage(d, target));
  // Leaves out the calls made for the swapchain and image, so the counts cover this one frame.
  fake.calls.clear();
  device->BeginFrame(0);
  EXPECT_TRUE(device->EndFrame(0, &target, 0));
  EXPECT_EQ(fake.Count("IDXGISwapChain::Present"), 1);
  EXPECT_EQ(fake.Count("ID3D12GraphicsCommandList::CopyResource"), 1);
  EXPECT_EQ(fake.Count("ID3D12CommandQueue::Wait"), 1) << "the copy waits for the frame's work";
  EXPECT_EQ(embedded->Presents(), 1u);

  // Restoring the DXGI presenter also takes down the swapchain that was attached above.
  device->RestoreDxgiPresenter();
  EXPECT_FALSE(embedded->HasSwapchain());
  // The image is returned while its device still exists.
  device->DestroyImage(target);
  device.reset();
  // Nothing was alive before the device was made, so here the count must come down to zero itself.
  EXPECT_EQ(fake.LiveObjects(), 0);
}

}  // namespace
}  // namespace hv::d3d12
