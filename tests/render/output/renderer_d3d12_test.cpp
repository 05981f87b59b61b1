// The renderer's DirectX 12 output on the recording DirectX 12 device: the
// start and shutdown, the output format and swapchain peak, the swapchain
// set-up, the frame-generation kinds with their refusals, the running test
// and the frame-generation targets.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "render/output/renderer.h"
#include "support/common/log_capture.h"
#include "support/d3d12/recording_device.h"

namespace hv {
namespace {

using Kind = gpu::d3d12::FrameGenerationKind;
using test::d3d12::RecordingD3d12Device;

// The output formats as the plain numbers the recording device stores. The tests below pair kHdr10
// with A2B10G10R10_UNORM_PACK32 and kScrgb with R16G16B16A16_SFLOAT, so a value changed here has
// to stay in step with those enum names.
constexpr std::uint32_t kSdr = 37;
constexpr std::uint32_t kScrgb = 97;
constexpr std::uint32_t kHdr10 = 64;

// A window the renderer never hands to SDL: its size and native handle come
// through the renderer's seams.
int windowStandIn = 0;
// Just the address counts: it is non-null and can be compared. It points at an int, so nothing may
// read through it as an SDL_Window.
SDL_Window* const kWindow = reinterpret_cast<SDL_Window*>(&windowStandIn);
int nativeStandIn = 0;
void* const kNative = &nativeStandIn;

// A renderer on the recording device, with a window of `width` x `height`
// unless headless; `script` sets the device up before Init; with
// `failingPlatform` the overlay's platform backend does not start.
struct D3d12Output {
  // The order inside matters. The device is scripted first, the options get their defaults and
  // then `opts` may change them, the renderer's callbacks are put in place, and Init runs last
  // because it already uses all of these. The callbacks hold `this`, so the object has to stay
  // where it was built.
  explicit D3d12Output(bool headless = false, std::function<void(RecordingD3d12Device&)> script = nullptr,
                       std::function<void(RendererOptions&)> opts = nullptr, bool failingPlatform = false)
      : platformFails(failingPlatform) {
    auto made = std::make_unique<RecordingD3d12Device>();
    // A plain pointer is kept before ownership moves to the renderer during Init. It dangles once
    // the renderer destroys the device, so tests read `ended` after a shutdown and not `device`.
    device = made.get();
    // The device leaves its final state here (destroyed or not, its calls, its live objects),
    // which is what lets a test look at the calls of a device that is already gone.
    device->ended = &ended;
    // Calling an empty std::function throws, so the script and the options callback are each
    // tested first.
    if (script) script(*device);
    RendererOptions options;
    options.api = 1;
    options.headless = headless;
    // Used by a headless run. With a window the size comes from windowSizeInPixels instead, which
    // is why windowed tests expect 640x360 and headless ones 320x180.
    options.targetSize = {320, 180};
    // Captures the constructor's local by reference, so it may run only during the Init call
    // below. It gives the device away: a second call would return null.
    options.makeD3d12Device = [&made](std::string&) -> std::unique_ptr<gpu::d3d12::D3D12Device> {
      return std::move(made);
    };
    if (opts) opts(options);
    // Read through `this` at each call, so a test resizes the window by assigning `width` and
    // `height`, and the next set-up sees the new values.
    renderer.windowSizeInPixels = [this](int& w, int& h) {
      w = width;
      h = height;
    };
    renderer.nativeWindowHandle = [] { return kNative; };
    // Fixed to false so that what happens to be loaded in the test process cannot change the
    // shutdown. The hook's path is chosen through the environment map instead.
    renderer.captureHookLoaded = [] { return false; };
    // Looks in the test's own map and returns null for a name that is not there, as getenv does.
    // The process's real environment has no influence. The returned pointer holds until that map
    // entry is changed.
    renderer.environment = [this](const char* name) -> const char* {
      const auto it = env.find(name);
      return it != env.end() ? it->second.c_str() : nullptr;
    };
    // Time stands still until a test moves `now`. It counts nanoseconds: the retry tests treat
    // 1'000'000'000 as one second.
    renderer.clock = [this] { return now; };
    // The stand-in window is no SDL window: a recording platform backend
    // takes SDL2's place, its calls among the device's. No layout file is
    // written by the tests.
    ImGuiPlatformBackend platform;
    // The recorded name carries the API, and a suffix if the window is not kWindow. A test that
    // compares the whole string therefore checks both arguments at once.
    platform.init = [this](SDL_Window* w, ImGuiGraphicsApi api) {
      Platform(std::string("ImGuiPlatformInit") + (api == ImGuiGraphicsApi::D3d12 ? " d3d12" : " vulkan") +
               (w == kWindow ? "" : " (another window)"));
      // As SDL2's backend does: the keys keyboard navigation needs are mapped.
      ImGui::GetIO().KeyMap[ImGuiKey_Space] = 44;
      return !platformFails;
    };
    platform.shutdown = [this] { Platform("ImGuiPlatformShutdown"); };
    // Does the part of a platform backend that Dear ImGui depends on: NewFrame asserts that the
    // display size is not negative and, after the first frame, that the time step is above zero.
    platform.newFrame = [this] {
      Platform("ImGuiPlatformNewFrame");
      ImGuiIO& io = ImGui::GetIO();
      io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
      io.DeltaTime = 1.0f / 60.0f;
    };
    platform.processEvent = [](const SDL_Event&) { return false; };
    renderer.SetImGuiPlatformBackend(std::move(platform));
    renderer.SetImGuiLayoutFile("");
    // The result is kept, not asserted: gtest's fatal assertions cannot be used in a constructor,
    // and the failure tests want a false here. Tests that need a running renderer begin with
    // ASSERT_TRUE(out.ok).
    ok = renderer.Init(headless ? nullptr : kWindow, options);
  }
  ~D3d12Output() {
    // Shut down here and not in the renderer's own destructor: members die in reverse order, so
    // `env` and `platformCalls`, which the callbacks use, would be gone by the time `renderer` is
    // destroyed. Tests that shut down themselves make this a second call, which has to do nothing
    // harmful.
    renderer.Shutdown();
    renderer.window = nullptr;
  }

  // A platform call, with whether a context was current for it.
  void Platform(const std::string& name) {
    // The suffix makes a call without a current context fail the exact string comparisons in the
    // tests, with no separate check for it.
    platformCalls.push_back(name + (ImGui::GetCurrentContext() != nullptr ? "" : " without a context"));
    // Also noted among the device's calls, so that platform and device steps can be ordered
    // against each other. The test of `ended.destroyed` keeps this from writing through `device`
    // after the renderer has destroyed it.
    if (device != nullptr && !ended.destroyed) device->calls().push_back(platformCalls.back());
  }

  // Declared first and so destroyed last, after the members its callbacks refer to. The destructor
  // above shuts it down while they still exist.
  Renderer renderer;
  RecordingD3d12Device* device = nullptr;
  RecordingD3d12Device::Ended ended;
  bool ok = false;
  bool platformFails = false;
  std::vector<std::string> platformCalls;
  int width = 640;
  int height = 360;
  std::int64_t now = 5'000'000'000;
  std::map<std::string, std::string> env;
};

// ------------------------------------------------------------ pure rules

TEST(D3d12Output, KindNamesAndTheSwapchainPeak) {
  // Kinds 1 to 3 have names of their own. Kind 0 (off) and a number outside the range, here 9,
  // both fall back to the general wording, so a log line can be built from whatever kind is set.
  EXPECT_STREQ(FrameGenerationKindName(1), "XeSS Frame Generation");
  EXPECT_STREQ(FrameGenerationKindName(2), "FSR 3 frame generation");
  EXPECT_STREQ(FrameGenerationKindName(3), "DLSS Frame Generation");
  EXPECT_STREQ(FrameGenerationKindName(0), "frame generation");
  EXPECT_STREQ(FrameGenerationKindName(9), "frame generation");

  struct Case {
    std::uint32_t peak;
    float display;
    float want;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // The rule the rows trace: an override other than 0 wins and is held between 400 and 4000, so
  // 200 gives 400 and 5000 gives 4000. With no override a positive, finite display value is used
  // up to 4000, and otherwise the result is 1000. Infinity counts as unknown and gives 1000, not
  // the cap.
  const Case cases[] = {
      {200, 0.0f, 400.0f},       // the override, raised to the floor
      {200, 900.0f, 400.0f},     // the override wins over the display
      {0, 10000.0f, 4000.0f},    // the display's value, capped
      {0, 0.0f, 1000.0f},        // nothing known
      {0, inf, 1000.0f},         // an infinite display value
      {0, 600.0f, 600.0f},       // the display's value as it is
      {5000, 600.0f, 4000.0f},   // an override above the cap
      {0, -5.0f, 1000.0f},       // no positive display value
  };
  for (const Case& c : cases) {
    // An exact float comparison is fine here: each expected value is a whole number that a float
    // holds exactly.
    EXPECT_EQ(D3d12SwapchainPeakNits(c.peak, c.display), c.want) << c.peak << " " << c.display;
  }
}

// HDR output needs both Windows HDR on and the setting on. The frame-generation kind then picks
// between the two HDR formats: kind 3 takes HDR10 (mode 2), and kinds 0 and 1 take scRGB (mode 1).
// SDR is mode 0.
TEST(D3d12Output, TheOutputFormatFollowsWindowsHdrAndTheSetting) {
  struct Case {
    bool windowsHdr;
    bool hdr;
    std::uint8_t kind;
    std::uint32_t format;
    std::int32_t mode;
    const char* line;  // the info line, or null for none
  };
  const Case cases[] = {
      {false, true, 0, kSdr, 0, "d3d12: HDR asked for, but Windows HDR is off for this display: SDR output"},
      {true, true, 3, kHdr10, 2, "d3d12: Windows HDR on for this display, it reports 800 nits at most: HDR10 output"},
      {true, true, 1, kScrgb, 1, "d3d12: Windows HDR on for this display, it reports 800 nits at most: scRGB output"},
      {true, true, 0, kScrgb, 1, "d3d12: Windows HDR on for this display, it reports 800 nits at most: scRGB output"},
      {true, false, 3, kSdr, 0, nullptr},
      {false, false, 0, kSdr, 0, nullptr},
  };
  for (const Case& c : cases) {
    // The display peak is set even when Windows HDR is off. That row then shows that the renderer
    // stores 0 and not the 800 the device holds.
    D3d12Output out(false, [&](RecordingD3d12Device& d) {
      d.windowsHdr = c.windowsHdr;
      d.displayPeak = 800.0f;
    });
    ASSERT_TRUE(out.ok);
    // Set after Init, so the start itself ran with SDR settings and the direct call below is what
    // decides the format.
    out.renderer.options.hdr = c.hdr;
    out.renderer.fgKind = c.kind;
    // A value no row expects, so a call that forgot to set the mode would be noticed, also in the
    // SDR rows where 0 is wanted.
    out.renderer.hdrMode = 7;
    // Created after the start so that its lines are not counted; the checks below are about the
    // number of info lines from this one call.
    test::LogCapture log;
    EXPECT_EQ(static_cast<std::uint32_t>(out.renderer.ChooseD3d12OutputFormat(kNative)), c.format);
    EXPECT_EQ(out.renderer.hdrMode, c.mode);
    EXPECT_EQ(out.renderer.displayPeakNits, c.windowsHdr ? 800.0f : 0.0f);
    const auto lines = log.Lines("info");
    if (c.line == nullptr) {
      EXPECT_TRUE(lines.empty()) << log.Text();
    } else {
      ASSERT_EQ(lines.size(), 1u) << log.Text();
      EXPECT_EQ(lines[0], c.line);
    }
  }
}

// ------------------------------------------------------------ start and shutdown

TEST(D3d12Output, AHeadlessStartMakesTheTargetsAtTheOptionsSize) {
  test::LogCapture log;
  // The count is planted before Init and read back at shutdown, where the renderer logs it. The
  // log is declared before `out`, so it hears both the start and the shutdown.
  D3d12Output out(true, [](RecordingD3d12Device& d) { d.debugErrors = 3; });
  ASSERT_TRUE(out.ok) << log.Text();
  EXPECT_TRUE(log.Contains("info  renderer: DirectX 12 on Recording GPU (D3D12Core.dll not loaded)")) << log.Text();
  EXPECT_EQ(out.renderer.device(), out.device);
  EXPECT_EQ(out.renderer.sceneColour.width, 320u);
  EXPECT_EQ(out.renderer.sceneColour.height, 180u);
  EXPECT_EQ(out.renderer.captureImage.format, gpu::Format::R8G8B8A8_UNORM);
  // A handle of 0 means there is no object, so not being 0 is the test for a pipeline or sampler
  // that was made.
  EXPECT_NE(out.renderer.compositePipelines[0], 0u);
  EXPECT_NE(out.renderer.clampSampler, 0u);
  // Headless: no swapchain, no overlay.
  EXPECT_EQ(out.device->Count("AttachFrameGenerationSwapchain"), 0u);
  EXPECT_EQ(out.device->Count("InitImGui"), 0u);

  // From here on `out.device` points at a destroyed object. The checks that follow use the ended
  // record, the renderer and the log.
  out.renderer.Shutdown();
  EXPECT_TRUE(out.ended.destroyed);
  EXPECT_EQ(out.renderer.d3d12, nullptr);
  EXPECT_EQ(out.renderer.device(), nullptr);
  EXPECT_TRUE(log.Contains("info  renderer: DirectX 12 debug layer errors: 3")) << log.Text();
}

// Builds its renderer by hand: the D3d12Output constructor runs Init before a test could put
// anything into `env`. Without a window there is no display to ask, so the variable's value
// "hdr10" chooses mode 2 and its 10-bit format.
TEST(D3d12Output, HeadlessHdrComesFromTheEnvironment) {
  auto made = std::make_unique<RecordingD3d12Device>();
  Renderer r;
  r.environment = [](const char* name) -> const char* {
    return std::string(name) == "HV_HDR_HEADLESS" ? "hdr10" : nullptr;
  };
  RendererOptions options;
  options.api = 1;
  options.headless = true;
  options.makeD3d12Device = [&made](std::string&) -> std::unique_ptr<gpu::d3d12::D3D12Device> {
    return std::move(made);
  };
  ASSERT_TRUE(r.Init(nullptr, options));
  EXPECT_EQ(r.hdrMode, 2);
  EXPECT_EQ(r.outputFormat, gpu::Format::A2B10G10R10_UNORM_PACK32);
  EXPECT_EQ(r.captureImage.format, gpu::Format::A2B10G10R10_UNORM_PACK32);
}

// Follows the options and the display all the way into the swapchain request: size from the window
// callback, vsync from the options, and scRGB because HDR is on with no frame generation chosen.
TEST(D3d12Output, AWindowedStartMakesTheSwapchainAndTheOverlay) {
  test::LogCapture log;
  D3d12Output out(
      false,
      [](RecordingD3d12Device& d) {
        d.windowsHdr = true;
        d.displayPeak = 10000.0f;
      },
      [](RendererOptions& o) {
        o.hdr = true;
        o.vsync = false;
      });
  ASSERT_TRUE(out.ok) << log.Text();
  ASSERT_EQ(out.device->attaches.size(), 1u);
  const auto& a = out.device->attaches[0];
  // The attach gets the native handle from the renderer's callback, not the SDL_Window pointer
  // that was passed to Init.
  EXPECT_EQ(a.window, kNative);
  EXPECT_EQ(a.width, 640u);
  EXPECT_EQ(a.height, 360u);
  EXPECT_EQ(a.format, kScrgb);
  EXPECT_FALSE(a.vsync);
  // The display reports 10000 nits and there is no override, so the cap of 4000 applies.
  EXPECT_EQ(a.peakNits, 4000.0f);
  EXPECT_EQ(out.renderer.hdrMode, 1);
  EXPECT_EQ(out.renderer.d3d12WindowSize, (std::array<std::int32_t, 2>{640, 360}));
  EXPECT_EQ(out.renderer.sceneColour.width, 640u);
  // The capture image takes the output format, here 16-bit float for scRGB, where the SDR start
  // has an 8-bit one.
  EXPECT_EQ(out.renderer.captureImage.format, gpu::Format::R16G16B16A16_SFLOAT);
  EXPECT_EQ(out.device->Count("InitImGui"), 1u);

  out.renderer.Shutdown();
  EXPECT_TRUE(out.ended.destroyed);
}

// Three places where a start can break: the swapchain, the overlay's renderer and an image. In
// each case Init returns false, and the fixture's destructor then shuts down a renderer that is
// only partly started, so Shutdown has to cope with that as well.
TEST(D3d12Output, StartFailuresReturnFalse) {
  {
    test::LogCapture log;
    // A count of attaches to refuse; each refusal uses one up. The retry tests further down set it
    // to 1000 to keep refusing.
    D3d12Output out(false, [](RecordingD3d12Device& d) { d.failAttaches = 1; });
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(log.Contains("error renderer: DirectX 12 swapchain: the window's swapchain was refused")) << log.Text();
  }
  {
    D3d12Output out(false, [](RecordingD3d12Device& d) { d.imguiFails = true; });
    EXPECT_FALSE(out.ok);
  }
  {
    // Headless, so no swapchain or overlay is involved and the failed image is what ends the
    // start.
    D3d12Output out(true, [](RecordingD3d12Device& d) { d.inner.failImageCreates = 1; });
    EXPECT_FALSE(out.ok);
  }
}

TEST(D3d12Output, ShutdownReleasesInOrderOrLeavesTheDeviceToACaptureHook) {
  {
    test::LogCapture log;
    D3d12Output out;
    ASSERT_TRUE(out.ok);
    // Makes the two frame-generation images first, so the shutdown has these to release in
    // addition to the usual targets.
    ASSERT_TRUE(out.renderer.EnsureFrameGenerationTargets(640, 360));
    out.device->calls().clear();
    out.renderer.Shutdown();
    EXPECT_TRUE(out.ended.destroyed);
    EXPECT_TRUE(log.Contains("info  renderer: DirectX 12 debug layer errors: 0"));
    EXPECT_FALSE(log.Contains("OBS"));
  }
  {
    test::LogCapture log;
    // Kept outside the inner scope because the checks come after the fixture is gone, while the
    // device is still alive.
    RecordingD3d12Device* leaked = nullptr;
    bool destroyed = false;
    {
      D3d12Output out;
      ASSERT_TRUE(out.ok);
      // Makes Shutdown behave as if the capture hook were loaded, although captureHookLoaded
      // answers false. It can be set this late because Shutdown reads the environment when it
      // runs.
      out.env["HV_TEST_OBS_EXIT"] = "1";
      leaked = out.device;
      out.renderer.Shutdown();
      // Copied now: `out.ended` dies with the fixture, before the check.
      destroyed = out.ended.destroyed;
      // The device outlives the record it reports into. Without this the delete at the end would
      // write into a fixture that no longer exists.
      leaked->ended = nullptr;
      EXPECT_EQ(out.renderer.d3d12, nullptr);
    }
    EXPECT_FALSE(destroyed);
    EXPECT_TRUE(log.Contains("info  renderer: OBS's game capture hook is loaded: the DirectX 12 swapchains and "
                             "device are left to the process's end"))
        << log.Text();
    EXPECT_FALSE(log.Contains("debug layer errors"));
    // Dear ImGui is still shut down on this path, but the presenter is not restored and the debug
    // layer is not read, since both swapchain and device are left as they are.
    EXPECT_EQ(leaked->Count("RestoreDxgiPresenter"), 0u);
    EXPECT_EQ(leaked->Count("ShutdownImGui"), 1u);
    // The renderer dropped its ownership without destroying the device, so the test frees it and
    // no leak is reported.
    delete leaked;  // the process's end, for the test
  }
}

TEST(D3d12Output, TheShutdownStepsRunInTheirOrder) {
  D3d12Output out;
  ASSERT_TRUE(out.ok);
  out.device->calls().clear();
  out.renderer.Shutdown();
  // The list the device left behind when it was destroyed; `out.device->calls()` can no longer be
  // read.
  const auto& calls = out.ended.calls;
  const auto at = [&](const std::string& name) {
    return std::find(calls.begin(), calls.end(), name) - calls.begin();
  };
  ASSERT_TRUE(out.ended.destroyed);
  // A name that is not in the list gets the position after its end, which is larger than any real
  // one. This makes sure that ShutdownImGui was really called before the comparisons use its
  // position.
  ASSERT_LT(at("ShutdownImGui"), static_cast<long>(calls.size()));
  // The GPU has to be finished before anything it may still be using is released, so the wait
  // comes ahead of the first release step.
  EXPECT_LT(at("WaitIdle"), at("ShutdownImGui"));
  EXPECT_LT(at("ShutdownImGui"), at("RestoreDxgiPresenter"));
  EXPECT_LT(at("RestoreDxgiPresenter"), at("FrameIndex"));
  EXPECT_TRUE(out.ended.destroyed);
  // Every object the device handed out was released before the device itself went.
  EXPECT_EQ(out.ended.liveObjects, 0u);
}

// ------------------------------------------------------------ swapchain set-up

// ------------------------------------------------------------ Dear ImGui

// The position of `name` in `calls`; their number when it is not there.
long At(const std::vector<std::string>& calls, const std::string& name) {
  return std::find(calls.begin(), calls.end(), name) - calls.begin();
}

// The font atlas, which the device's renderer builds at its first frame and
// the recording device does not.
void BuildFonts() {
  unsigned char* pixels = nullptr;
  int w = 0;
  int h = 0;
  // Called for its side effect: asking for the pixels builds the atlas if it is not built yet, and
  // Dear ImGui's NewFrame asserts that it is. The pixels belong to the atlas and must not be freed
  // here.
  ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
}

// One laid-out panel frame of the renderer's context: the backends' parts,
// then a window with some text.
void LayOutPanels(Renderer& renderer) {
  // The order is required: the platform part sets the display size and time step, and the atlas
  // must exist, before ImGui::NewFrame. The final ImGui::Render produces the draw data that a
  // later EndFrame(true) hands to the device.
  renderer.ImGuiNewFrame();
  renderer.ImGuiPlatformNewFrame();
  BuildFonts();
  ImGui::NewFrame();
  // Position and size apply to the next Begin only, so they have to come directly before it.
  ImGui::SetNextWindowPos(ImVec2(10.0f, 10.0f));
  ImGui::SetNextWindowSize(ImVec2(120.0f, 80.0f));
  ImGui::Begin("Probe");
  ImGui::TextUnformatted("panel");
  ImGui::End();
  ImGui::Render();
}

TEST(D3d12ImGui, AWindowedStartMakesTheContextThenThePlatformThenTheDevicesRenderer) {
  // No context may be left over from an earlier test. Otherwise the renderer would draw from that
  // one and the checks below would not be about a context of its own.
  ASSERT_EQ(ImGui::GetCurrentContext(), nullptr);
  D3d12Output out;
  ASSERT_TRUE(out.ok);
  EXPECT_TRUE(out.renderer.imguiReady());
  ASSERT_NE(ImGui::GetCurrentContext(), nullptr);
  const ImGuiIO& io = ImGui::GetIO();
  EXPECT_NE(io.ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard, 0);
  EXPECT_EQ(io.LogFilename, nullptr);
  ImGuiStyle dark;
  // Fills a separate style and not the current one, so the renderer's style is compared with a
  // fresh reference.
  ImGui::StyleColorsDark(&dark);
  const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
  const ImVec4 want = dark.Colors[ImGuiCol_WindowBg];
  EXPECT_TRUE(bg.x == want.x && bg.y == want.y && bg.z == want.z && bg.w == want.w) << "the dark style";
  // The platform backend for DirectX, with a context, before the device's
  // renderer, which draws in the layer format.
  const auto& calls = out.device->calls();
  ASSERT_LT(At(calls, "InitImGui"), static_cast<long>(calls.size()));
  EXPECT_LT(At(calls, "ImGuiPlatformInit d3d12"), At(calls, "InitImGui"));
  // The whole string is compared, so this also shows that the backend was given the right window
  // and that a context was current when it started.
  EXPECT_EQ(out.platformCalls, std::vector<std::string>{"ImGuiPlatformInit d3d12"});
  EXPECT_EQ(out.device->imguiFormat, gpu::Format::R16G16B16A16_SFLOAT);

  out.renderer.Shutdown();
  EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
}

TEST(D3d12ImGui, TheLayoutFileIsTheRenderersName) {
  D3d12Output out;
  ASSERT_TRUE(out.ok);
  EXPECT_EQ(ImGui::GetIO().IniFilename, nullptr) << "the tests' empty name: no file";
  out.renderer.SetImGuiLayoutFile("hv_imgui.ini");
  // Dear ImGui stores this pointer and does not copy the text, so the renderer has to keep the
  // string alive for as long as the context uses it.
  ASSERT_NE(ImGui::GetIO().IniFilename, nullptr);
  EXPECT_STREQ(ImGui::GetIO().IniFilename, "hv_imgui.ini");
  EXPECT_EQ(out.renderer.imguiLayoutFile(), "hv_imgui.ini");
  out.renderer.SetImGuiLayoutFile("");  // nothing laid out, nothing to write; none written either way
}

TEST(D3d12ImGui, APanelFrameCallsTheDeviceAndHandsItTheDrawData) {
  D3d12Output out;
  ASSERT_TRUE(out.ok);
  // Drops the calls of the start, so the list below can be compared as a whole.
  out.device->calls().clear();
  LayOutPanels(out.renderer);
  // The device's part, then the platform's.
  EXPECT_EQ(out.device->calls(), (std::vector<std::string>{"ImGuiNewFrame", "ImGuiPlatformNewFrame"}));
  ImDrawData* laidOut = ImGui::GetDrawData();
  ASSERT_NE(laidOut, nullptr);
  // There has to be geometry. With no vertices the renderer hands over null, as the second half of
  // this test shows, and the pointer check would mean nothing.
  ASSERT_GT(laidOut->TotalVtxCount, 0);

  ASSERT_TRUE(out.renderer.BeginFrame(true));
  out.renderer.EndFrame(true);
  ASSERT_EQ(out.device->imguiDrawData.size(), 1u);
  // The same pointer, not an equal copy: the device draws from the context's own draw data, which
  // the next laid-out frame replaces.
  EXPECT_EQ(out.device->imguiDrawData[0], laidOut);
  const auto& calls = out.device->calls();
  // The device records EndFrame with details after the name, so it is found by its beginning and
  // not by an exact match.
  const auto ends = [](const std::string& c) { return c.starts_with("EndFrame"); };
  const long end = std::find_if(calls.begin(), calls.end(), ends) - calls.begin();
  EXPECT_LT(At(calls, "RenderImGui"), end) << "recorded into the frame's list before it ends";

  // A frame that laid out nothing hands the device no draw data.
  out.renderer.ImGuiNewFrame();
  out.renderer.ImGuiPlatformNewFrame();
  ImGui::NewFrame();
  // Render without a window gives draw data with no vertices. The device is still called, so its
  // list grows to 2, but it is given null.
  ImGui::Render();
  ASSERT_TRUE(out.renderer.BeginFrame(true));
  out.renderer.EndFrame(true);
  ASSERT_EQ(out.device->imguiDrawData.size(), 2u);
  EXPECT_EQ(out.device->imguiDrawData[1], nullptr);
  // Without panels the device is not asked.
  ASSERT_TRUE(out.renderer.BeginFrame(true));
  out.renderer.EndFrame(false);
  EXPECT_EQ(out.device->imguiDrawData.size(), 2u);
}

// A frame whose list the device dropped is reported with its slot; one
// that ran is not.
TEST(D3d12Output, AFrameWhoseListWasDroppedIsReported) {
  D3d12Output out;
  ASSERT_TRUE(out.ok);
  std::vector<std::uint32_t> dropped;
  // The callback writes into a local that is destroyed before `out`. It is taken away at the end
  // so that the fixture's shutdown cannot reach the dead vector.
  out.renderer.frameDropped = [&dropped](std::uint32_t slot) { dropped.push_back(slot); };
  ASSERT_TRUE(out.renderer.BeginFrame(false));
  out.renderer.EndFrame(false);
  EXPECT_TRUE(dropped.empty());
  // Read before the frame, because ending a frame moves the renderer on to the next slot. The
  // report has to name the slot the dropped frame was recorded in.
  const std::uint32_t slot = out.renderer.slotIndex;
  out.device->framesDropped = true;
  ASSERT_TRUE(out.renderer.BeginFrame(false));
  out.renderer.EndFrame(false);
  EXPECT_EQ(dropped, (std::vector<std::uint32_t>{slot}));
  out.renderer.frameDropped = nullptr;
}

// A dropped frame drew nothing: its capture is no screenshot, and the next
// frame clears the UI layer again (also the very first frame, whose capture
// image was never drawn at all).
TEST(D3d12Output, AFrameWhoseListWasDroppedLeavesNoCaptureAndAnUnclearedUiLayer) {
  D3d12Output out(/*headless=*/true);
  ASSERT_TRUE(out.ok);
  out.device->framesDropped = true;
  ASSERT_TRUE(out.renderer.BeginFrame(false));
  out.renderer.EndFrame(false);
  // Recording alone is not enough for these flags: the capture and the layer's clear count only if
  // the list ran. Otherwise a screenshot would read an image with undefined contents, and the next
  // frame would skip a clear that never happened.
  EXPECT_FALSE(out.renderer.captureValid);
  EXPECT_FALSE(out.renderer.uiLayerCleared);
  EXPECT_FALSE(out.renderer.uiLayerHasContent);
  const std::filesystem::path path = std::filesystem::path(::testing::TempDir()) / "hv-d3d12-dropped.png";
  // An earlier run may have left the file behind, which would make the check that none was written
  // fail.
  std::filesystem::remove(path);
  {
    test::LogCapture log;
    // Refused before anything is written: without a valid capture the call logs one error, returns
    // false and creates no file.
    EXPECT_FALSE(out.renderer.SaveScreenshot(path, glm::vec4(0, 0, 1, 1), false, false));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(log.Lines("error"),
              (std::vector<std::string>{"screenshot " + path.string() + " not written: no frame rendered yet"}));
  }
  // A frame that ran records the layer's clear and a capture again.
  out.device->framesDropped = false;
  ASSERT_TRUE(out.renderer.BeginFrame(false));
  out.renderer.EndFrame(false);
  // The flags recover with the first frame that runs; nothing needs to be reset by hand.
  EXPECT_TRUE(out.renderer.captureValid);
  EXPECT_TRUE(out.renderer.uiLayerCleared);
}

TEST(D3d12ImGui, ShutdownGoesFromTheDevicesRendererToThePlatformToTheContext) {
  D3d12Output out;
  ASSERT_TRUE(out.ok);
  out.device->calls().clear();
  out.renderer.Shutdown();
  // The call list is in `ended` only once the device is destroyed, so this has to hold before it
  // is read.
  ASSERT_TRUE(out.ended.destroyed);
  const auto& calls = out.ended.calls;
  ASSERT_LT(At(calls, "ShutdownImGui"), static_cast<long>(calls.size()));
  // The platform backend goes with the context still there, after the
  // device's renderer and before the device.
  EXPECT_LT(At(calls, "ShutdownImGui"), At(calls, "ImGuiPlatformShutdown"));
  EXPECT_LT(At(calls, "ImGuiPlatformShutdown"), At(calls, "RestoreDxgiPresenter"));
  EXPECT_EQ(out.platformCalls.back(), "ImGuiPlatformShutdown");
  EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
  EXPECT_FALSE(out.renderer.imguiReady());
  // Nothing of the overlay runs after it.
  out.renderer.ImGuiNewFrame();
  out.renderer.ImGuiPlatformNewFrame();
  // Two calls in all, the init and the shutdown: the two new-frame calls just made were dropped
  // because the overlay is no longer running.
  EXPECT_EQ(out.platformCalls.size(), 2u);
}

TEST(D3d12ImGui, AFailedStartLeavesNoContext) {
  {
    test::LogCapture log;
    D3d12Output out(false, [](RecordingD3d12Device& d) { d.imguiFails = true; });
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(log.Contains("error renderer: Dear ImGui's DirectX 12 renderer could not start")) << log.Text();
    // The platform backend had already started when the device's renderer failed, so it is shut
    // down again. Neither name has the suffix, so the context was still current both times and was
    // destroyed only afterwards.
    EXPECT_EQ(out.platformCalls, (std::vector<std::string>{"ImGuiPlatformInit d3d12", "ImGuiPlatformShutdown"}));
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
    EXPECT_FALSE(out.renderer.imguiReady());
  }
  EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
  {
    test::LogCapture log;
    // The last argument makes the platform's init return false. That step comes before the
    // device's renderer, so InitImGui is never reached.
    D3d12Output out(false, nullptr, nullptr, true);
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(log.Contains("error imgui: the SDL2 platform backend did not start")) << log.Text();
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
    EXPECT_EQ(out.device->Count("InitImGui"), 0u);
    // No shutdown is recorded: a backend whose own init failed has nothing to take down.
    EXPECT_EQ(out.platformCalls, std::vector<std::string>{"ImGuiPlatformInit d3d12"});
  }
  // Headless: no overlay at all.
  D3d12Output headless(true);
  ASSERT_TRUE(headless.ok);
  EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
  EXPECT_TRUE(headless.platformCalls.empty());
  EXPECT_FALSE(headless.renderer.imguiReady());
}

TEST(D3d12Swapchain, AWindowWithoutAreaChangesNothing) {
  D3d12Output out;
  ASSERT_TRUE(out.ok);
  out.device->calls().clear();
  // One side without length is enough, and negative sizes count the same. The size is tested
  // before anything else, so the GPU is not even waited for.
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{0, 360}, {640, 0}, {-1, -1}}) {
    out.width = w;
    out.height = h;
    EXPECT_FALSE(out.renderer.SetupD3d12Swapchain());
  }
  EXPECT_TRUE(out.device->calls().empty());
  // The last working size stays on record, so a window that comes back at 640x360 is not taken for
  // a resized one.
  EXPECT_EQ(out.renderer.d3d12WindowSize, (std::array<std::int32_t, 2>{640, 360}));
}

TEST(D3d12Swapchain, TheDeviceGoesBackToItsPlainPresenterFirstAndTheTargetsFollow) {
  D3d12Output out;
  ASSERT_TRUE(out.ok);
  out.device->calls().clear();
  out.width = 800;
  out.height = 450;
  ASSERT_TRUE(out.renderer.SetupD3d12Swapchain());
  const auto& calls = out.device->calls();
  ASSERT_GE(calls.size(), 3u);
  // The old swapchain may still be in use by the GPU, so the wait comes first, then the return to
  // the plain presenter, and only then is the new swapchain attached.
  EXPECT_EQ(calls[0], "WaitIdle");
  EXPECT_EQ(calls[1], "RestoreDxgiPresenter");
  EXPECT_EQ(out.device->attaches.back().width, 800u);
  // Neither a player's setting nor a display value is known here, so the peak is the default of
  // 1000.
  EXPECT_EQ(out.device->attaches.back().peakNits, 1000.0f);
  EXPECT_EQ(out.renderer.d3d12WindowSize, (std::array<std::int32_t, 2>{800, 450}));
  EXPECT_EQ(out.renderer.sceneColour.width, 800u);
  EXPECT_EQ(out.renderer.sceneColour.height, 450u);

  // A render size of its own sets the targets' size.
  out.renderer.renderSize = {400, 300};
  ASSERT_TRUE(out.renderer.SetupD3d12Swapchain());
  // The picture size and the window size are separate. The scene is now 400x300 while the
  // swapchain and the recorded window size stay at 800x450.
  EXPECT_EQ(out.renderer.sceneColour.width, 400u);
  EXPECT_EQ(out.renderer.sceneColour.height, 300u);
  EXPECT_EQ(out.renderer.d3d12WindowSize, (std::array<std::int32_t, 2>{800, 450}));
}

TEST(D3d12Swapchain, AFormatChangeRemakesTheOutputPipelineAndLogsTheMode) {
  D3d12Output out;
  ASSERT_TRUE(out.ok);
  // Entry 0 draws in the output format and so depends on it. Entry 1 draws in the fixed layer
  // format, so its handle must survive a format change.
  const std::uint64_t before = out.renderer.compositePipelines[0];
  const std::uint64_t layer = out.renderer.compositePipelines[1];
  // The same format: pipeline [0] stays.
  ASSERT_TRUE(out.renderer.SetupD3d12Swapchain());
  EXPECT_EQ(out.renderer.compositePipelines[0], before);

  test::LogCapture log;
  out.device->windowsHdr = true;
  out.device->displayPeak = 600.0f;
  out.renderer.options.hdr = true;
  // The second argument is the peak setting. 200 is raised to the floor of 400 and wins over the
  // display's 600, which gives the 400 expected below.
  out.renderer.SetHdrLuminance(200, 200, 0);
  ASSERT_TRUE(out.renderer.SetupD3d12Swapchain());
  EXPECT_NE(out.renderer.compositePipelines[0], before);
  EXPECT_EQ(out.renderer.compositePipelines[1], layer);
  // The last pipeline made is the composite one with the new colour format.
  EXPECT_EQ(out.device->inner.graphicsDescs.back().colorFormats.at(0), gpu::Format::R16G16B16A16_SFLOAT);
  EXPECT_EQ(out.device->inner.graphicsDescs.back().fragmentShader, std::string("composite.frag"));
  EXPECT_EQ(out.device->attaches.back().format, kScrgb);
  EXPECT_EQ(out.device->attaches.back().peakNits, 400.0f);
  EXPECT_TRUE(log.Contains("info  display: output HDR (scRGB) while running")) << log.Text();
  // The output targets follow the new format.
  EXPECT_EQ(out.renderer.captureImage.format, gpu::Format::R16G16B16A16_SFLOAT);

  // A pipeline that cannot be made for the next format fails the set-up.
  out.device->inner.failingShaders.insert("composite.frag");
  // Back to SDR means another format and so a new composite pipeline, whose shader is refused
  // here. With an unchanged format no pipeline would be made and the set-up would pass.
  out.renderer.options.hdr = false;
  EXPECT_FALSE(out.renderer.SetupD3d12Swapchain());
}

// The swapchain's metadata, composite constant 17 and the context's peak
// (the scene constants and the flash read it) follow one rule: the player's
// peak setting now when above 0, else the display's reported peak.
TEST(D3d12Swapchain, ThePeakFollowsTheDisplayAndTheSliderEverywhere) {
  D3d12Output out(
      false,
      [](RecordingD3d12Device& d) {
        d.windowsHdr = true;
        d.displayPeak = 600.0f;
      },
      [](RendererOptions& o) { o.hdr = true; });
  ASSERT_TRUE(out.ok);
  ASSERT_EQ(out.device->attaches.size(), 1u);
  // Computed anew at each call, so every step reads the constant after that step's remake.
  const auto composite17 = [&out] { return out.renderer.CompositeConstants(1.0f, {640, 360}, false, false)[17]; };
  struct Step {
    int peak;
    float want;
  };
  // The start, the slider at 800, the slider back to the display's own.
  const Step steps[] = {{-1, 600.0f}, {800, 800.0f}, {0, 600.0f}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.peak);
    // -1 stands for the untouched start: no setting is changed and the values from Init are
    // checked.
    if (step.peak >= 0) {
      out.renderer.SetHdrLuminance(200, step.peak, 0);
      // The peak is part of what the swapchain was attached with, so a change asks for a remake.
      // It is carried out by the next BeginFrame to the window, hence exactly one more attach
      // below.
      EXPECT_TRUE(out.renderer.remakePending);
      const std::size_t before = out.device->attaches.size();
      ASSERT_TRUE(out.renderer.BeginFrame(true));
      out.renderer.EndFrame(false);
      ASSERT_EQ(out.device->attaches.size(), before + 1);
    }
    // The same number is checked in three places. If one of them applied another rule, the picture
    // would be tone mapped for a different peak than the one the display was told.
    EXPECT_EQ(out.device->attaches.back().peakNits, step.want);
    EXPECT_EQ(out.renderer.VulkanContext().HdrPeakNits(), step.want);
    EXPECT_EQ(composite17(), step.want);
  }
}

TEST(D3d12Swapchain, AFailedSwapchainIsReported) {
  D3d12Output out;
  ASSERT_TRUE(out.ok);
  test::LogCapture log;
  out.device->failAttaches = 1;
  out.device->attachError = "the window is gone";
  EXPECT_FALSE(out.renderer.SetupD3d12Swapchain());
  EXPECT_TRUE(log.Contains("error renderer: DirectX 12 swapchain: the window is gone")) << log.Text();
}

TEST(D3d12Swapchain, AKindThatDoesNotStartIsOffForTheSessionAndHdr10GoesToScrgb) {
  D3d12Output out(false, [](RecordingD3d12Device& d) {
    d.windowsHdr = true;
    d.displayPeak = 1000.0f;
    // The attach itself succeeds for this kind, but the kind does not come up. That is a different
    // failure from a refused swapchain, and the set-up can go on without it.
    d.refusedKinds = {Kind::DlssG};
  });
  ASSERT_TRUE(out.ok);
  out.renderer.options.hdr = true;
  // Set directly, together with the device's allowance, so that the explicit set-up call below is
  // the first to attach with this kind.
  out.renderer.fgKind = kFgDlss;
  out.device->SetFrameGenerationAllowed(Kind::DlssG);
  out.device->attaches.clear();
  test::LogCapture log;
  ASSERT_TRUE(out.renderer.SetupD3d12Swapchain());
  EXPECT_TRUE(log.Contains("warn  frame generation: DLSS Frame Generation could not start on DirectX 12; off for "
                           "this session"))
      << log.Text();
  // A failed kind is switched off and remembered, so later frames do not start it again, and the
  // reason shown to the player says so.
  EXPECT_EQ(out.renderer.fgKind, kFgOff);
  EXPECT_TRUE(out.renderer.FrameGenerationStartFailed(kFgDlss));
  EXPECT_EQ(out.device->allowed, Kind::None);
  // First on HDR10 for the kind, then again on scRGB without it.
  ASSERT_EQ(out.device->attaches.size(), 2u);
  // HDR10 was chosen only because of the DLSS kind. With that kind off the format rule gives
  // scRGB, so the swapchain has to be attached a second time within the same set-up.
  EXPECT_EQ(out.device->attaches[0].format, kHdr10);
  EXPECT_EQ(out.device->attaches[1].format, kScrgb);
  EXPECT_EQ(out.device->attaches[1].allowed, Kind::None);
  EXPECT_EQ(out.renderer.hdrMode, 1);
  EXPECT_EQ(out.renderer.FrameGenerationUnavailableReason(kFgDlss),
            "could not start this session; restart to try again");
}

TEST(D3d12Swapchain, TargetsThatCannotBeMadeAreTriedAgainASecondLater) {
  D3d12Output out;
  ASSERT_TRUE(out.ok);
  // Refuses one image. The swapchain is attached by then, so this is the case of a good swapchain
  // with no targets to draw into.
  out.device->inner.failImageCreates = 1;
  EXPECT_FALSE(out.renderer.SetupD3d12Swapchain());
  EXPECT_TRUE(out.renderer.remakeFailed);
  EXPECT_EQ(out.renderer.retryAt, out.now + 1'000'000'000);
  // A partly made set is not kept: both images are empty, so nothing can draw into targets that do
  // not belong together.
  EXPECT_TRUE(out.renderer.sceneColour.Empty());
  EXPECT_TRUE(out.renderer.captureImage.Empty());
  // The clock has not moved, yet this goes ahead. The retry time holds back BeginFrame, not a
  // direct call.
  ASSERT_TRUE(out.renderer.SetupD3d12Swapchain());
  EXPECT_FALSE(out.renderer.remakeFailed);
}

// ------------------------------------------------------------ frame generation

TEST(D3d12FrameGeneration, TheUnavailableReasonTakesTheFirstRuleThatApplies) {
  struct Case {
    const char* name;
    bool device;
    bool headless;
    std::uint8_t kind;
    bool startFailed;
    const char* deviceReason;  // null: the device can run it
    std::string want;
  };
  // The rows are in order of precedence, and several also set a reason of lower rank ("not this",
  // "never asked"). If the rules were tested in another order, that text would come out instead.
  const Case cases[] = {
      {"no device", false, false, 3, false, nullptr, ""},
      {"kind 0", true, false, 0, true, "never asked", ""},
      {"headless", true, true, 3, true, "not this", "needs a window"},
      {"start failed", true, false, 3, true, "not this", "could not start this session; restart to try again"},
      {"the device's text", true, false, 1, false, "needs Windows 11 build 22000 or later",
       "needs Windows 11 build 22000 or later"},
      {"available", true, false, 2, false, nullptr, ""},
  };
  for (const Case& c : cases) {
    // A renderer that never ran Init has no device. The question still has to be answered without
    // touching one.
    if (!c.device) {
      Renderer r;
      EXPECT_EQ(r.FrameGenerationUnavailableReason(c.kind), c.want) << c.name;
      continue;
    }
    D3d12Output out(c.headless, [&](RecordingD3d12Device& d) {
      // A kind that is not in the map is one the device can run, so a null reason adds no entry.
      if (c.deviceReason != nullptr) d.unavailable[static_cast<Kind>(c.kind)] = c.deviceReason;
    });
    ASSERT_TRUE(out.ok) << c.name;
    // The flags start at kind 1, so kind 1 is at index 0. Kind 0 has no flag and would index
    // before the array.
    if (c.startFailed && c.kind != 0) out.renderer.fgStartFailed[c.kind - 1] = 1;
    EXPECT_EQ(out.renderer.FrameGenerationUnavailableReason(c.kind), c.want) << c.name;
  }
}

TEST(D3d12FrameGeneration, TheChoiceIsAppliedOverManyFrames) {
  D3d12Output out(false, [](RecordingD3d12Device& d) { d.unavailable[Kind::FsrFg] = "needs shader model 6.6"; });
  ASSERT_TRUE(out.ok);
  test::LogCapture log;
  // XeSS with HDR output: off, said once however many frames ask.
  out.renderer.hdrMode = 1;
  // The settings are passed in once per frame, so the call has to be cheap and quiet when
  // repeated: five calls give one warning.
  for (int i = 0; i < 5; ++i) out.renderer.SetD3d12FrameGeneration(kFgXess, false);
  EXPECT_EQ(out.renderer.fgKind, kFgOff);
  EXPECT_EQ(log.Lines("warn"),
            std::vector<std::string>{"frame generation: XeSS Frame Generation off while the native HDR output is on"});
  // The kind was off and stays off, so the device's allowance is left alone and no remake is asked
  // for. Generation itself is still passed on at each call, as the five recorded values show.
  EXPECT_TRUE(out.device->allowedCalls.empty());
  EXPECT_FALSE(out.renderer.remakePending);
  EXPECT_EQ(out.device->generateCalls, std::vector<bool>(5, true));

  // DLSS Frame Generation stays allowed with HDR output.
  out.renderer.SetD3d12FrameGeneration(kFgDlss, false);
  EXPECT_EQ(out.renderer.fgKind, kFgDlss);
  // A new kind is first allowed on the device. It takes effect when the swapchain is made again,
  // which is why the remake is pending afterwards.
  EXPECT_EQ(out.device->allowedCalls, std::vector<Kind>{Kind::DlssG});
  EXPECT_TRUE(out.renderer.remakePending);
  EXPECT_TRUE(log.Contains("info  frame generation: DLSS Frame Generation on DirectX 12, the swapchain is made again"));

  // The same kind again: no new allowance.
  out.renderer.remakePending = false;
  // The pending flag was cleared by hand just before, as no frame runs here to do it. Pausing
  // changes only whether frames are generated: the kind and the swapchain stay, so resuming costs
  // no remake.
  out.renderer.SetD3d12FrameGeneration(kFgDlss, true);
  EXPECT_EQ(out.device->allowedCalls.size(), 1u);
  EXPECT_FALSE(out.renderer.remakePending);
  EXPECT_FALSE(out.device->generateCalls.back());
  EXPECT_TRUE(out.renderer.fgPaused);

  // A kind the device cannot run: off, said once.
  out.renderer.hdrMode = 0;
  // DLSS was on until now, so the refusal of FSR is a real change to off: the allowance becomes
  // None and a remake is asked for. The second call finds it off already and logs nothing more.
  out.renderer.SetD3d12FrameGeneration(kFgFsr, false);
  out.renderer.SetD3d12FrameGeneration(kFgFsr, false);
  EXPECT_EQ(out.renderer.fgKind, kFgOff);
  EXPECT_EQ(log.LinesStartingWith("frame generation: FSR 3 frame generation unavailable on DirectX 12"),
            std::vector<std::string>{
                "frame generation: FSR 3 frame generation unavailable on DirectX 12: needs shader model 6.6"});
  EXPECT_TRUE(log.Contains("info  frame generation: off on DirectX 12, the swapchain is made again"));
  EXPECT_EQ(out.device->allowedCalls.back(), Kind::None);
  EXPECT_FALSE(out.renderer.fgPaused);
}

TEST(D3d12FrameGeneration, AHeadlessRunCallsNothingOnTheDevice) {
  D3d12Output out(true);
  ASSERT_TRUE(out.ok);
  out.device->calls().clear();
  // With no window there is nothing to present, so a chosen kind is ignored before the device is
  // asked, even for its availability.
  out.renderer.SetD3d12FrameGeneration(kFgDlss, false);
  out.renderer.SetD3d12FrameGeneration(kFgXess, true);
  EXPECT_TRUE(out.device->calls().empty());
  EXPECT_EQ(out.renderer.fgKind, kFgOff);
  EXPECT_FALSE(out.renderer.FrameGenerationActive());
}

TEST(D3d12FrameGeneration, ItIsActiveOnlyWhenEverythingHolds) {
  struct Case {
    const char* name;
    bool paused;
    Kind active;
    std::uint8_t kind;
    std::int32_t mode;
    bool layerPipeline;
    bool want;
  };
  // Each row after the first breaks the running state in some way, apart from the DLSS row on
  // HDR10, which also runs. scRGB (mode 1) rules out both kinds tried; HDR10 (mode 2) suits DLSS
  // but not XeSS.
  const Case cases[] = {
      {"running", false, Kind::XessFg, kFgXess, 0, true, true},
      {"paused", true, Kind::XessFg, kFgXess, 0, true, false},
      {"nothing active", false, Kind::None, kFgOff, 0, true, false},
      {"another kind active", false, Kind::FsrFg, kFgXess, 0, true, false},
      {"scRGB", false, Kind::XessFg, kFgXess, 1, true, false},
      {"DLSS on HDR10", false, Kind::DlssG, kFgDlss, 2, true, true},
      {"DLSS on scRGB", false, Kind::DlssG, kFgDlss, 1, true, false},
      {"XeSS on HDR10", false, Kind::XessFg, kFgXess, 2, true, false},
      {"no layer pipeline", false, Kind::XessFg, kFgXess, 0, false, false},
  };
  for (const Case& c : cases) {
    D3d12Output out;
    ASSERT_TRUE(out.ok);
    out.renderer.fgPaused = c.paused;
    // What the device is really running is compared with the kind the renderer asked for, so a
    // kind that was chosen but is not up yet does not count as active.
    out.device->active = c.active;
    out.renderer.fgKind = c.kind;
    out.renderer.hdrMode = c.mode;
    // The handle is set to 0 only for the check and then put back, so that the shutdown releases
    // the real pipeline.
    std::uint64_t kept = out.renderer.layerPipeline;
    if (!c.layerPipeline) out.renderer.layerPipeline = 0;
    EXPECT_EQ(out.renderer.FrameGenerationActive(), c.want) << c.name;
    out.renderer.layerPipeline = kept;
  }
}

TEST(D3d12FrameGeneration, TheTargetsAreMadeOnlyWhenSizeOrFormatChange) {
  D3d12Output out;
  ASSERT_TRUE(out.ok);
  out.device->inner.imageDescs.clear();
  ASSERT_TRUE(out.renderer.EnsureFrameGenerationTargets(640, 360));
  // Two images, in this order: the HUD-less picture in the output format, and the UI layer in
  // 16-bit float whatever the output is.
  ASSERT_EQ(out.device->inner.imageDescs.size(), 2u);
  EXPECT_EQ(out.device->inner.imageDescs[0].format, kSdr);
  EXPECT_EQ(out.device->inner.imageDescs[1].format, kScrgb);
  for (const auto& d : out.device->inner.imageDescs) {
    EXPECT_EQ(d.usage, 0x15u);
    EXPECT_EQ(d.width, 640u);
    EXPECT_EQ(d.height, 360u);
    EXPECT_EQ(d.depth, 1u);
    EXPECT_EQ(d.mipCount, 1u);
    EXPECT_EQ(d.layerCount, 1u);
    EXPECT_EQ(d.name, nullptr);
  }
  // The same size again: nothing.
  out.device->calls().clear();
  ASSERT_TRUE(out.renderer.EnsureFrameGenerationTargets(640, 360));
  // Called for each generated frame, so an unchanged size and format must cost no device call at
  // all.
  EXPECT_TRUE(out.device->calls().empty());
  // The output format alone: both again.
  out.renderer.outputFormat = gpu::Format::A2B10G10R10_UNORM_PACK32;
  // Only the HUD-less picture depends on the output format, but both are made again as a pair.
  ASSERT_TRUE(out.renderer.EnsureFrameGenerationTargets(640, 360));
  ASSERT_EQ(out.device->inner.imageDescs.size(), 4u);
  EXPECT_EQ(out.device->inner.imageDescs[2].format, kHdr10);
  EXPECT_EQ(out.device->inner.imageDescs[3].format, kScrgb);
  EXPECT_EQ(out.renderer.hudlessTarget.format, gpu::Format::A2B10G10R10_UNORM_PACK32);
  EXPECT_EQ(out.renderer.uiLayerTarget.format, gpu::Format::R16G16B16A16_SFLOAT);
}

TEST(D3d12FrameGeneration, ATargetFailureLeavesNone) {
  D3d12Output out;
  ASSERT_TRUE(out.ok);
  const std::size_t live = out.device->inner.LiveObjects();
  {
    test::LogCapture log;
    // Counts image creations from 1: the next one is the HUD-less target and the one after it,
    // size() + 2, is the UI layer.
    out.device->inner.failImageCall = out.device->inner.imageDescs.size() + 2;  // the UI layer target
    EXPECT_FALSE(out.renderer.EnsureFrameGenerationTargets(320, 200));
    EXPECT_EQ(log.Lines("error"), std::vector<std::string>{"frame generation: no UI layer target at 320x200"});
    EXPECT_TRUE(out.renderer.hudlessTarget.Empty());
    EXPECT_TRUE(out.renderer.uiLayerTarget.Empty());
    // The HUD-less target was made before the second one failed. The count being back at its start
    // shows that it was released and not just forgotten.
    EXPECT_EQ(out.device->inner.LiveObjects(), live);
  }
  {
    test::LogCapture log;
    out.device->inner.failImageCreates = 1;
    EXPECT_FALSE(out.renderer.EnsureFrameGenerationTargets(320, 200));
    EXPECT_EQ(log.Lines("error"), std::vector<std::string>{"frame generation: no HUD-less target at 320x200"});
    EXPECT_TRUE(out.renderer.hudlessTarget.Empty());
  }
}

// ------------------------------------------------------------ the frame

// The constants of the first draw into `view`, or none.
std::vector<float> ConstantsOfDrawInto(const test::FakeCommandList& list, std::uint64_t view) {
  bool inside = false;
  for (const test::FakeCommand& c : list.commands) {
    // Each pass start sets the flag anew. The first argument recorded for it is the view of the
    // colour target.
    if (c.op == "BeginRendering") inside = !c.args.empty() && c.args[0] == view;
    // The composite pushes 32 floats, or 128 bytes. Smaller blocks belong to other draws and are
    // passed over.
    if (inside && c.op == "PushConstants" && c.data.size() >= 32 * sizeof(float)) {
      std::vector<float> out(32);
      std::memcpy(out.data(), c.data.data(), 32 * sizeof(float));
      return out;
    }
  }
  // An empty result means no such draw was found, so callers check for 32 values before they index
  // into it.
  return {};
}

// True as soon as a pass into `view` begins, even if it draws nothing. DrawsInto below asks for a
// draw as well.
bool RendersInto(const test::FakeCommandList& list, std::uint64_t view) {
  for (const test::FakeCommand& c : list.commands) {
    if (c.op == "BeginRendering" && !c.args.empty() && c.args[0] == view) return true;
  }
  return false;
}

TEST(D3d12Frame, BeginFrameKeepsTheWindowOutputInStepAndClearsTheScene) {
  D3d12Output out;
  ASSERT_TRUE(out.ok);
  ASSERT_EQ(out.device->attaches.size(), 1u);
  // The same window: no set-up.
  ASSERT_TRUE(out.renderer.BeginFrame(true));
  out.renderer.EndFrame(false);
  EXPECT_EQ(out.device->attaches.size(), 1u);
  // A new size, then a pending remake: the set-up each time.
  out.width = 800;
  out.height = 500;
  ASSERT_TRUE(out.renderer.BeginFrame(true));
  out.renderer.EndFrame(false);
  EXPECT_EQ(out.device->attaches.size(), 2u);
  EXPECT_EQ(out.renderer.sceneColour.width, 800u);
  out.renderer.RequestOutputRemake();
  // The list keeps the commands of earlier frames, so it is emptied for the first two entries to
  // be this frame's.
  out.device->frameList.commands.clear();
  ASSERT_TRUE(out.renderer.BeginFrame(true));
  EXPECT_EQ(out.device->attaches.size(), 3u);
  EXPECT_FALSE(out.renderer.remakePending);
  EXPECT_EQ(out.renderer.commandList(), &out.device->frameList);
  // The scene colour is cleared first.
  const auto& commands = out.device->frameList.commands;
  ASSERT_GE(commands.size(), 2u);
  // The image has to be in the right layout before the pass that clears it begins.
  EXPECT_EQ(commands[0].op, "Transition");
  EXPECT_EQ(commands[1].op, "BeginPass");
  EXPECT_EQ(commands[1].args.at(0), out.renderer.sceneColour.view);
  out.renderer.EndFrame(false);

  // A set-up that fails skips the frame; so does a missing frame list.
  out.device->failAttaches = 1;
  out.renderer.RequestOutputRemake();
  // The refused attach puts off the next try by a second. The clock is moved on below so that the
  // following BeginFrame gets past the swapchain and fails because there is no frame list.
  EXPECT_FALSE(out.renderer.BeginFrame(true));
  out.now += 1'000'000'000;
  out.device->noFrameList = true;
  EXPECT_FALSE(out.renderer.BeginFrame(true));
  // After a failed BeginFrame no list may be left to record into.
  EXPECT_EQ(out.renderer.commandList(), nullptr);
}

// Whether a draw is recorded inside a pass into `view`.
bool DrawsInto(const test::FakeCommandList& list, std::uint64_t view) {
  bool inside = false;
  for (const test::FakeCommand& c : list.commands) {
    if (c.op == "BeginRendering") inside = !c.args.empty() && c.args[0] == view;
    // Unlike in the helper for constants, the end of a pass counts here, so a draw recorded after
    // it is not credited to `view`.
    if (c.op == "EndRendering") inside = false;
    if (inside && c.op == "Draw") return true;
  }
  return false;
}

// A remake that could not be done at its frame is done at a later one, with
// the settings asked for and a final composite that draws.
TEST(D3d12Frame, ARemakeThatFailsIsDoneAtALaterFrame) {
  struct Case {
    const char* name;
    bool startHdr;
    std::function<void(D3d12Output&)> fail;  // asks for the remake and makes it fail
    std::function<void(D3d12Output&)> lift;  // takes the failure away
    std::uint32_t format;
    bool vsync;
  };
  // Three different reasons for a failed remake. The first needs nothing lifted, since its single
  // refusal is used up by the failed try; the second starts in HDR so that turning HDR off changes
  // the format; the third carries a vsync change that must not be lost while the window has no
  // size.
  const std::vector<Case> cases = {
      {"a refused swapchain", false,
       [](D3d12Output& o) {
         o.device->failAttaches = 1;
         o.renderer.RequestOutputRemake();
       },
       [](D3d12Output&) {}, kSdr, true},
      {"no composite pipeline for the new format", true,
       [](D3d12Output& o) {
         o.device->inner.failingShaders.insert("composite.frag");
         o.renderer.SetHdr(false);
       },
       [](D3d12Output& o) { o.device->inner.failingShaders.clear(); }, kSdr, true},
      {"a minimised window", false,
       [](D3d12Output& o) {
         o.width = 0;
         o.height = 0;
         o.renderer.SetVsync(false);
       },
       [](D3d12Output& o) {
         o.width = 640;
         o.height = 360;
       },
       kSdr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    D3d12Output out(false, [&c](RecordingD3d12Device& d) { d.windowsHdr = c.startHdr; },
                    [&c](RendererOptions& o) { o.hdr = c.startHdr; });
    ASSERT_TRUE(out.ok);
    ASSERT_EQ(out.device->attaches.size(), 1u);
    c.fail(out);
    EXPECT_FALSE(out.renderer.BeginFrame(true));
    c.lift(out);
    // One second is what a failed try holds back the next one, so the retry is due exactly now.
    out.now += 1'000'000'000;
    // Taken after the failure, because refused attaches are recorded too and must not count as the
    // successful one.
    const std::size_t before = out.device->attaches.size();
    out.device->frameList.commands.clear();
    ASSERT_TRUE(out.renderer.BeginFrame(true));
    out.renderer.EndFrame(false);
    EXPECT_EQ(out.device->attaches.size(), before + 1);
    EXPECT_EQ(out.device->attaches.back().width, 640u);
    EXPECT_EQ(out.device->attaches.back().format, c.format);
    EXPECT_EQ(out.device->attaches.back().vsync, c.vsync);
    EXPECT_FALSE(out.renderer.remakePending);
    EXPECT_NE(out.renderer.compositePipelines[0], 0u);
    // The attach alone does not prove recovery: with no composite pipeline the frame would be
    // presented without its final draw.
    EXPECT_TRUE(DrawsInto(out.device->frameList, out.renderer.captureImage.view));
    // Done once: the next frame keeps the swapchain.
    ASSERT_TRUE(out.renderer.BeginFrame(true));
    out.renderer.EndFrame(false);
    EXPECT_EQ(out.device->attaches.size(), before + 1);
  }
}

// A swapchain that keeps being refused is asked for once a second, not at
// every frame (each try waits for the GPU and logs); a new window size is
// tried at once, and a minimised window keeps the remake without a try.
TEST(D3d12Frame, ARefusedSwapchainIsTriedAgainOnceASecond) {
  D3d12Output out;
  ASSERT_TRUE(out.ok);
  test::LogCapture log;
  out.device->failAttaches = 1000;
  out.renderer.RequestOutputRemake();
  const std::size_t before = out.device->attaches.size();
  // 60 frames of 16 ms make 960 ms, just under the second. The first frame tries and fails, and
  // the other 59 are skipped without a try.
  for (int frame = 0; frame < 60; ++frame) {
    EXPECT_FALSE(out.renderer.BeginFrame(true));
    out.now += 16'000'000;
  }
  EXPECT_EQ(out.device->attaches.size(), before + 1);
  EXPECT_EQ(log.LinesStartingWith("renderer: DirectX 12 swapchain:").size(), 1u) << log.Text();
  EXPECT_TRUE(out.renderer.remakePending);

  out.now += 100'000'000;  // past the second
  EXPECT_FALSE(out.renderer.BeginFrame(true));
  // The clock is at 1060 ms, so the frame before this one tried and set the next time to 2060 ms.
  // This one, at the same moment, does not.
  EXPECT_FALSE(out.renderer.BeginFrame(true));
  EXPECT_EQ(out.device->attaches.size(), before + 2);

  // A new size is tried at once, within the second.
  out.width = 800;
  out.height = 450;
  EXPECT_FALSE(out.renderer.BeginFrame(true));
  ASSERT_EQ(out.device->attaches.size(), before + 3);
  EXPECT_EQ(out.device->attaches.back().width, 800u);

  // Minimised: nothing is tried, and the remake stays asked for.
  out.width = 0;
  out.height = 0;
  out.now += 2'000'000'000;
  EXPECT_FALSE(out.renderer.BeginFrame(true));
  // The wait is long over, so it is the empty window that stops the try here, not the clock.
  EXPECT_EQ(out.device->attaches.size(), before + 3);
  EXPECT_TRUE(out.renderer.remakePending);

  // Restored and no longer refused: made, and the remake is done.
  out.width = 640;
  out.height = 360;
  out.device->failAttaches = 0;
  ASSERT_TRUE(out.renderer.BeginFrame(true));
  out.renderer.EndFrame(false);
  EXPECT_EQ(out.device->attaches.size(), before + 4);
  EXPECT_FALSE(out.renderer.remakePending);

  // A remake asked for right after a made one is not held back.
  out.renderer.RequestOutputRemake();
  // The wait belongs to failures only. After a swapchain that was made, the next request is
  // carried out at its first frame.
  ASSERT_TRUE(out.renderer.BeginFrame(true));
  out.renderer.EndFrame(false);
  EXPECT_EQ(out.device->attaches.size(), before + 5);
}

// A swapchain refused at a new window size: that size is no longer new at
// the following frames, so it is tried again a second later like any
// refusal; another size is still tried at once.
TEST(D3d12Frame, ASwapchainRefusedAtANewSizeIsTriedAgainOnceASecond) {
  D3d12Output out;
  ASSERT_TRUE(out.ok);
  test::LogCapture log;
  out.device->failAttaches = 1000;
  out.width = 800;
  out.height = 450;
  // The size differs from the attached one in all 60 frames. If that alone allowed a try, each
  // frame would make one; the size last tried is what has to be compared.
  const std::size_t before = out.device->attaches.size();
  for (int frame = 0; frame < 60; ++frame) {
    EXPECT_FALSE(out.renderer.BeginFrame(true));
    out.now += 16'000'000;
  }
  ASSERT_EQ(out.device->attaches.size(), before + 1);
  EXPECT_EQ(out.device->attaches.back().width, 800u);
  EXPECT_EQ(log.LinesStartingWith("renderer: DirectX 12 swapchain:").size(), 1u) << log.Text();
  EXPECT_TRUE(out.renderer.remakePending);

  out.now += 100'000'000;  // past the second
  EXPECT_FALSE(out.renderer.BeginFrame(true));
  EXPECT_FALSE(out.renderer.BeginFrame(true));
  EXPECT_EQ(out.device->attaches.size(), before + 2);

  // Another size, within the second: tried at once.
  out.width = 1024;
  out.height = 576;
  EXPECT_FALSE(out.renderer.BeginFrame(true));
  // This try at 1060 ms fails as well and moves the next one to 2060 ms.
  ASSERT_EQ(out.device->attaches.size(), before + 3);
  EXPECT_EQ(out.device->attaches.back().width, 1024u);

  // No longer refused: made at the retry, and the remake is done.
  out.device->failAttaches = 0;
  out.now += 1'000'000'000;
  // The clock is now at exactly 2060 ms, so the limit itself counts as reached.
  ASSERT_TRUE(out.renderer.BeginFrame(true));
  out.renderer.EndFrame(false);
  EXPECT_EQ(out.device->attaches.size(), before + 4);
  EXPECT_FALSE(out.renderer.remakePending);
}

TEST(D3d12Frame, TheCompositeEndsInTheCaptureImageWhichIsPresented) {
  D3d12Output out;
  ASSERT_TRUE(out.ok);
  ASSERT_TRUE(out.renderer.BeginFrame(true));
  out.renderer.EndFrame(false);
  ASSERT_EQ(out.device->presents.size(), 1u);
  const auto& p = out.device->presents[0];
  EXPECT_EQ(p.frame, 0u);
  ASSERT_TRUE(p.hasTarget);
  // Window and picture are the same size here, so the capture image goes out directly and no
  // letterbox target is made.
  EXPECT_EQ(p.target.image, out.renderer.captureImage.image);
  EXPECT_TRUE(out.renderer.captureValid);
  EXPECT_TRUE(RendersInto(out.device->frameList, out.renderer.captureImage.view));
  EXPECT_TRUE(out.renderer.letterboxTarget.Empty());
  EXPECT_EQ(out.renderer.slotIndex, 1u);

  // Not to the window: nothing to present.
  ASSERT_TRUE(out.renderer.BeginFrame(false));
  out.renderer.EndFrame(false);
  // A frame that does not go to the window still ends on the device and is recorded, but without a
  // target to show.
  ASSERT_EQ(out.device->presents.size(), 2u);
  EXPECT_EQ(out.device->presents[1].frame, 1u);
  EXPECT_FALSE(out.device->presents[1].hasTarget);
}

TEST(D3d12Frame, AScreenshotWhoseCopyDidNotRunIsNotWritten) {
  D3d12Output out(/*headless=*/true);
  ASSERT_TRUE(out.ok);
  ASSERT_TRUE(out.renderer.BeginFrame(false));
  out.renderer.EndFrame(false);
  ASSERT_TRUE(out.renderer.captureValid);
  const std::filesystem::path path = std::filesystem::path(::testing::TempDir()) / "hv-d3d12-unsubmitted.png";
  std::filesystem::remove(path);
  test::LogCapture log;
  for (const bool background : {false, true}) {
    SCOPED_TRACE(background ? "written in the background" : "written at once");
    // Refuses the submission that copies the picture off the GPU. The frame itself ran and its
    // capture is valid, so this error differs from that of a frame never rendered.
    out.device->failSubmits = 1;
    // False for the background case too: the failed copy is known before any writing would be
    // handed over.
    EXPECT_FALSE(out.renderer.SaveScreenshot(path, glm::vec4(0, 0, 1, 1), background, false));
  }
  // Without this wait the check for the file could come before a background write had finished.
  out.renderer.Shutdown();  // waits for any background write
  EXPECT_FALSE(std::filesystem::exists(path));
  const std::vector<std::string> errors = log.Lines("error");
  EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                          [](const std::string& line) {
                            return line.find("not written: the copy of the frame did not run") != std::string::npos;
                          }),
            2)
      << log.Text();
}

TEST(D3d12Frame, AnotherPictureSizeIsLetterboxedIntoAWindowTarget) {
  D3d12Output out;
  ASSERT_TRUE(out.ok);
  // A square picture for a 640x360 window. The fit takes the smaller of 640/320 = 2 and 360/320 =
  // 1.125, so it becomes 360x360, and (640 - 360) / 2 = 140 is left on each side.
  out.renderer.renderSize = {320, 320};
  ASSERT_TRUE(out.renderer.BeginFrame(true));
  EXPECT_EQ(out.renderer.sceneColour.width, 320u);
  out.renderer.EndFrame(false);
  const gpu::ImageResource& box = out.renderer.letterboxTarget;
  ASSERT_FALSE(box.Empty());
  EXPECT_EQ(box.width, 640u);
  EXPECT_EQ(box.height, 360u);
  EXPECT_EQ(box.format, out.renderer.outputFormat);
  ASSERT_EQ(out.device->presents.size(), 1u);
  EXPECT_EQ(out.device->presents[0].target.image, box.image);
  // The picture keeps its aspect: 360 x 360 in the middle of 640 x 360.
  bool fitted = false;
  bool inBox = false;
  for (const auto& c : out.device->frameList.commands) {
    if (c.op == "BeginRendering") inBox = !c.args.empty() && c.args[0] == box.view;
    // The viewport is recorded as x, y, width, height. A later viewport in the same pass
    // overwrites the result, so it is the last one that has to fit.
    if (inBox && c.op == "SetViewport") fitted = c.args == std::vector<std::uint64_t>{140, 0, 360, 360};
  }
  EXPECT_TRUE(fitted);

  // A window target that cannot be made: the capture image goes out.
  test::LogCapture log;
  out.width = 700;
  // The new width makes the swapchain and the scene targets again in here. The refusal is set only
  // afterwards, so that it hits the window target made in EndFrame.
  ASSERT_TRUE(out.renderer.BeginFrame(true));
  out.device->inner.failImageCreates = 1;
  out.renderer.EndFrame(false);
  EXPECT_TRUE(log.Contains("error renderer: no 700x360 window target")) << log.Text();
  EXPECT_EQ(out.device->presents.back().target.image, out.renderer.captureImage.image);
}

TEST(D3d12Frame, RecordedInputsWithGenerationRunningFeedTheDevice) {
  D3d12Output out;
  ASSERT_TRUE(out.ok);
  out.renderer.SetD3d12FrameGeneration(kFgXess, false);
  // Choosing the kind only asks for a remake. This frame attaches the swapchain with it, and only
  // then can generation be active.
  ASSERT_TRUE(out.renderer.BeginFrame(true));  // the swapchain with XeSS Frame Generation
  out.renderer.EndFrame(false);
  ASSERT_TRUE(out.renderer.FrameGenerationActive());
  // Without recorded inputs: no targets.
  EXPECT_TRUE(out.renderer.hudlessTarget.Empty());
  EXPECT_EQ(out.device->Count("SetFrameConstants"), 0u);

  out.device->frameList.commands.clear();
  ASSERT_TRUE(out.renderer.BeginFrame(true));
  out.renderer.grain[0] = 1.0f;
  // Says that this frame recorded what generation needs. It is set between BeginFrame and EndFrame
  // and used up by EndFrame, so each frame has to set it again.
  out.renderer.fgInputsRecorded = true;
  out.renderer.EndFrame(false);
  EXPECT_FALSE(out.renderer.fgInputsRecorded);
  ASSERT_FALSE(out.renderer.hudlessTarget.Empty());
  ASSERT_EQ(out.device->constants.size(), 1u);
  const auto& sent = out.device->constants[0];
  ASSERT_NE(sent.hudless, nullptr);
  ASSERT_NE(sent.ui, nullptr);
  // The device gets the renderer's own two targets, which therefore have to stay as they are while
  // it uses them.
  EXPECT_EQ(sent.hudless->image, out.renderer.hudlessTarget.image);
  EXPECT_EQ(sent.ui->image, out.renderer.uiLayerTarget.image);
  // The hudless picture leaves the grain out; the final picture keeps it.
  const auto hudless = ConstantsOfDrawInto(out.device->frameList, out.renderer.hudlessTarget.view);
  const auto final = ConstantsOfDrawInto(out.device->frameList, out.renderer.captureImage.view);
  ASSERT_EQ(hudless.size(), 32u);
  ASSERT_EQ(final.size(), 32u);
  // Constant 8 carries grain[0]: 0 in the HUD-less draw and the 1 set above in the final one. The
  // composite is thus drawn twice with different constants in the same frame.
  EXPECT_EQ(hudless[8], 0.0f);
  EXPECT_EQ(final[8], 1.0f);
  EXPECT_EQ(hudless[19], 0.0f);
  EXPECT_EQ(final[19], 1.0f);
  EXPECT_TRUE(RendersInto(out.device->frameList, out.renderer.uiLayerTarget.view));

  // Paused: the inputs are dropped.
  out.renderer.SetD3d12FrameGeneration(kFgXess, true);
  ASSERT_TRUE(out.renderer.BeginFrame(true));
  out.renderer.fgInputsRecorded = true;
  out.renderer.EndFrame(false);
  EXPECT_FALSE(out.renderer.fgInputsRecorded);
  // Still the one set from before the pause. The flag is cleared all the same, so old inputs are
  // not sent when generation resumes.
  EXPECT_EQ(out.device->constants.size(), 1u);
}

}  // namespace
}  // namespace hv

namespace hv {
namespace {

// ------------------------------------------------------------ VR copy

std::size_t DrawsIn(const test::FakeCommandList& list) { return list.Find("Draw").size(); }

TEST(D3d12VrCopy, EachRuntimeImageIsWrappedOnceAndTheHudGoesFirst) {
  D3d12Output out(true);
  ASSERT_TRUE(out.ok);
  int overlayDraws = 0;
  // The HUD is drawn into an image of its own, 1920 wide, and not straight into the 1832 wide
  // runtime image. It is drawn only for the copy that has a HUD target, hence once for the two
  // calls.
  out.renderer.overlay = [&](gpu::CommandList&, gpu::ImageViewHandle, gpu::Extent2D extent, Renderer::OverlayPart part) {
    EXPECT_EQ(extent.width, 1920u);
    EXPECT_EQ(part, Renderer::OverlayPart::kAll);
    ++overlayDraws;
  };
  // Only the addresses of these two are used, to tell one runtime image from the other.
  int eyeImage = 0;
  int hudImage = 0;
  xr::VrTarget eye;
  eye.format = 50;
  eye.width = 1832;
  eye.height = 1920;
  eye.resource = &eyeImage;
  xr::VrTarget hud = eye;
  hud.resource = &hudImage;
  test::FakeCommandList list;
  list.d3d12 = true;
  out.renderer.RecordVrCopy(list, &eye, &hud);
  out.renderer.RecordVrCopy(list, &eye, nullptr);
  EXPECT_EQ(overlayDraws, 1);
  // The first call copies the HUD and the eye, the second the eye alone: 2 + 1 = 3.
  EXPECT_EQ(DrawsIn(list), 3u);
  // Three copies but two wraps: the eye image is recognised by its resource pointer at the second
  // call and its wrapper is used again.
  ASSERT_EQ(out.device->wrapped.size(), 2u);
  EXPECT_EQ(out.device->wrapped[0], reinterpret_cast<ID3D12Resource*>(&hudImage));
  EXPECT_EQ(out.device->wrapped[1], reinterpret_cast<ID3D12Resource*>(&eyeImage));
  EXPECT_EQ(out.renderer.vrWrapCount(), 2u);
  EXPECT_FALSE(out.renderer.vrHudImage().Empty());
  // The HUD copy samples the HUD set, the eye copy the final picture's set.
  const auto binds = list.Find("BindSets");
  ASSERT_EQ(binds.size(), 3u);
  EXPECT_EQ(binds[0].args.back(), out.renderer.vrHudSet());
  EXPECT_EQ(binds[1].args.back(), out.renderer.compositeSets[1]);
  // One pipeline for the one format.
  std::size_t copyPipelines = 0;
  // Counts the copy pipelines among all that were made at the start. The name is compared as a
  // std::string because comparing the two character pointers would not compare the text.
  for (const auto& d : out.device->inner.graphicsDescs) copyPipelines += d.fragmentShader == std::string("xr_copy.frag");
  EXPECT_EQ(copyPipelines, 1u);
}

TEST(D3d12VrCopy, FailuresSkipTheCopy) {
  int eyeImage = 0;
  xr::VrTarget eye;
  eye.format = 50;
  eye.width = 64;
  eye.height = 64;
  eye.resource = &eyeImage;
  {
    // A layout that cannot be made: nothing, after the line.
    D3d12Output out(true);
    ASSERT_TRUE(out.ok);
    test::LogCapture log;
    out.device->inner.failPipelineLayouts = 1;
    test::FakeCommandList list;
    out.renderer.RecordVrCopy(list, &eye, nullptr);
    // The layout is needed before anything can be recorded, so not even a pass is begun.
    EXPECT_TRUE(list.commands.empty());
    EXPECT_EQ(log.Lines("error"), std::vector<std::string>{"renderer: VR copy layout failed"});
    // The next frame makes it.
    out.renderer.RecordVrCopy(list, &eye, nullptr);
    // A failed layout is not remembered, so the next call makes it and draws.
    EXPECT_EQ(DrawsIn(list), 1u);
  }
  {
    // A wrap that fails stops that copy and is tried again next time.
    D3d12Output out(true);
    ASSERT_TRUE(out.ok);
    out.device->failWraps = 1;
    test::FakeCommandList list;
    out.renderer.RecordVrCopy(list, &eye, nullptr);
    EXPECT_EQ(DrawsIn(list), 0u);
    // A failed wrap is not stored. If it were, the image would be taken for a known one and never
    // be wrapped properly.
    EXPECT_EQ(out.renderer.vrWrapCount(), 0u);
    out.renderer.RecordVrCopy(list, &eye, nullptr);
    EXPECT_EQ(DrawsIn(list), 1u);
    // The device records the refused attempt as well, so two entries are one failure and one
    // success.
    EXPECT_EQ(out.device->wrapped.size(), 2u);
  }
  {
    // A format whose pipeline cannot be made is logged once and never copied to.
    D3d12Output out(true);
    ASSERT_TRUE(out.ok);
    out.device->inner.failingShaders.insert("xr_copy.frag");
    test::LogCapture log;
    test::FakeCommandList list;
    out.renderer.RecordVrCopy(list, &eye, nullptr);
    out.renderer.RecordVrCopy(list, &eye, nullptr);
    EXPECT_EQ(DrawsIn(list), 0u);
    // Two calls but one line: unlike a layout or a wrap, a failed format is remembered and not
    // tried again at each frame.
    EXPECT_EQ(log.Lines("error"), std::vector<std::string>{"renderer: VR copy pipeline for format 50 failed"});
  }
  {
    // No resource: nothing at all.
    D3d12Output out(true);
    ASSERT_TRUE(out.ok);
    xr::VrTarget none = eye;
    // Stopped before the wrap, so the device never sees the null pointer.
    none.resource = nullptr;
    test::FakeCommandList list;
    out.renderer.RecordVrCopy(list, &none, nullptr);
    EXPECT_EQ(DrawsIn(list), 0u);
    EXPECT_TRUE(out.device->wrapped.empty());
  }
}

TEST(D3d12VrCopy, AVrFrameCopiesInsideTheDirectX12Composite) {
  D3d12Output out(true);
  ASSERT_TRUE(out.ok);
  int eyeImage = 0;
  xr::VrTarget eye;
  eye.format = 50;
  eye.width = 64;
  eye.height = 64;
  eye.resource = &eyeImage;
  ASSERT_TRUE(out.renderer.BeginFrame(false));
  // The request and its target are handed over between BeginFrame and EndFrame, and EndFrame
  // records the copy along with the composite.
  out.renderer.vrCopyRequested = true;
  out.renderer.vrEyeTarget = &eye;
  out.renderer.EndFrame(false);
  EXPECT_EQ(out.device->wrapped.size(), 1u);
  // Request and pointer hold for one frame. The target belongs to the caller, so keeping the
  // pointer would let a later frame copy through an object that may no longer exist.
  EXPECT_FALSE(out.renderer.vrCopyRequested);
  EXPECT_EQ(out.renderer.vrEyeTarget, nullptr);
}

}  // namespace
}  // namespace hv
