// The start-up's hand-over of the DirectX 12 device, on the recording
// DirectX 12 device: DLSS Frame Generation's probe gets the adapter's ids,
// the scene renderer's hook reaches the renderer, the VR session gets the
// native device and queue, and the frame-rate counter takes the renderer's
// answer whether frame generation runs; then the start-up's own graphics
// start with its device maker replaced.
#include "app/startup_d3d12.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/graphics_start_report.h"
#include "app/loop/frame_timing.h"
#include "app/start_evidence.h"
#include "app/start_markers.h"
#include "app/startup_graphics.h"
#include "render/output/renderer.h"
#include "render/scene/upscale_setup.h"
#include "settings/rendering_api.h"
#include "settings/settings.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/d3d12/recording_device.h"
#include "support/xr/xr_test_rig.h"
#include "upscale/host/upscale_host.h"
#include "vfs/vfs.h"
#include "xr/host/xr_host.h"

namespace hv {
namespace {

using test::d3d12::RecordingD3d12Device;

int windowStandIn = 0;

// A recording device that reports an NVIDIA adapter from before Ada (PCI
// device 0x2484), so DLSS Frame Generation's probe refuses it by its id.
std::unique_ptr<RecordingD3d12Device> MakeNvidiaDevice() {
  auto device = std::make_unique<RecordingD3d12Device>();
  device->inner.info.vendorId = 0x10DE;
  device->inner.info.deviceId = 0x2484;
  device->inner.info.adapterLuid = 0x1234'5678'9abcull;
  device->inner.info.luidValid = true;
  return device;
}

// A renderer started on the recording device, with a window of 640 x 360
// that only the renderer's seams know (or headless).
struct RecordingStart {
  explicit RecordingStart(bool headless = false) {
    auto made = MakeNvidiaDevice();
    device = made.get();
    RendererOptions options;
    options.api = 1;
    options.headless = headless;
    options.makeD3d12Device = [&made](std::string&) -> std::unique_ptr<gpu::d3d12::D3D12Device> {
      return std::move(made);
    };
    renderer.windowSizeInPixels = [](int& w, int& h) {
      w = 640;
      h = 360;
    };
    renderer.nativeWindowHandle = [] { return static_cast<void*>(&windowStandIn); };
    renderer.captureHookLoaded = [] { return false; };
    renderer.environment = [](const char*) -> const char* { return nullptr; };
    // The stand-in window is no SDL window: the overlay's platform backend
    // starts as a stand-in, and no layout file is written.
    ImGuiPlatformBackend platform;
    platform.init = [](SDL_Window*, ImGuiGraphicsApi) { return true; };
    platform.shutdown = [] {};
    renderer.SetImGuiPlatformBackend(std::move(platform));
    renderer.SetImGuiLayoutFile("");
    ok = renderer.Init(headless ? nullptr : reinterpret_cast<SDL_Window*>(&windowStandIn), options);
  }
  ~RecordingStart() {
    renderer.Shutdown();
    renderer.window = nullptr;
  }
  Renderer renderer;
  RecordingD3d12Device* device = nullptr;
  bool ok = false;
};

TEST(StartD3d12, TheFrameGenerationProbeGetsTheAdaptersIds) {
  RecordingStart start(true);
  ASSERT_TRUE(start.ok);
  UpscaleHost& host = UpscaleHost::Instance();
  test::LogCapture log;
  ProbeD3d12FrameGeneration(host, start.renderer);
  EXPECT_TRUE(host.d3d12Adapter.known);
  EXPECT_EQ(host.d3d12Adapter.vendorId, 0x10DEu);
  EXPECT_EQ(host.d3d12Adapter.deviceId, 0x2484u);
  EXPECT_EQ(host.d3d12Adapter.luid, 0x1234'5678'9abcull);
  EXPECT_FALSE(host.dlssgStatus.Available());
  EXPECT_NE(host.dlssgStatus.reason.find("PCI device 0x2484"), std::string::npos) << host.dlssgStatus.reason;
  EXPECT_TRUE(log.Contains("frame generation: NVIDIA DLSS Frame Generation on DirectX 12 unavailable:")) << log.Text();
  host.d3d12Adapter = {};

  // Without a DirectX 12 device there is nothing to probe.
  Renderer vulkan;
  ProbeD3d12FrameGeneration(host, vulkan);
  EXPECT_FALSE(host.d3d12Adapter.known);
}

TEST(StartD3d12, TheScenesHookReachesTheRenderer) {
  RecordingStart start;
  ASSERT_TRUE(start.ok);
  UpscaleDriverHooks hooks;
  ConnectD3d12FrameGeneration(hooks, start.renderer);
  ASSERT_TRUE(hooks.setD3d12FrameGeneration);
  hooks.setD3d12FrameGeneration(kFgXess, false);
  EXPECT_EQ(start.renderer.fgKind, kFgXess);
  EXPECT_EQ(start.device->allowed, gpu::d3d12::FrameGenerationKind::XessFg);
  hooks.setD3d12FrameGeneration(kFgXess, true);
  EXPECT_TRUE(start.renderer.fgPaused);
  EXPECT_EQ(start.device->generateCalls, (std::vector<bool>{true, false}));
  // A value no kind has is off.
  hooks.setD3d12FrameGeneration(300, false);
  EXPECT_EQ(start.renderer.fgKind, kFgOff);
}

TEST(StartD3d12, TheVrSessionRunsOnTheDevicesNativeDeviceAndQueue) {
  test::xr::XrRig rig(test::xr::RigLoader::kOwn);
  rig.runtime().script.swapchainFormats = {28, 91};  // DXGI R8G8B8A8_UNORM, B8G8R8A8_UNORM_SRGB
  RecordingStart start(true);
  ASSERT_TRUE(start.ok);
  {
    // Without a DirectX 12 device the runtime gets no device and refuses.
    Renderer vulkan;
    xr::Host refused;
    ASSERT_TRUE(refused.Init("Halvane (hv-port)", true)) << refused.ErrorText();
    EXPECT_FALSE(BeginVrSessionD3d12(refused, vulkan, 1.0f));
    refused.Shutdown();
  }
  xr::Host host;
  ASSERT_TRUE(host.Init("Halvane (hv-port)", true)) << host.ErrorText();
  ASSERT_TRUE(BeginVrSessionD3d12(host, start.renderer, 1.0f)) << host.ErrorText();
  EXPECT_TRUE(rig.runtime().d3d12Session);
  EXPECT_EQ(rig.runtime().boundD3D12Device, static_cast<void*>(start.device->NativeDevice()));
  EXPECT_EQ(rig.runtime().boundD3D12Queue, static_cast<void*>(start.device->NativeQueue()));
  EXPECT_NE(rig.runtime().boundD3D12Device, nullptr);
  host.Shutdown();
}

TEST(StartD3d12, TheFrameRateCounterShowsGeneratedFramesOnlyWhileTheRendererGenerates) {
  RecordingStart start;
  ASSERT_TRUE(start.ok);
  start.renderer.SetD3d12FrameGeneration(kFgXess, false);
  ASSERT_TRUE(start.renderer.SetupD3d12Swapchain());
  constexpr std::uint64_t kMs = 1'000'000;
  const auto run = [&] {
    FpsCounter fps;
    const bool generating = start.renderer.FrameGenerationActive();
    for (int i = 0; i < 15; ++i) fps.Frame(static_cast<std::uint64_t>(i) * 33 * kMs, {}, generating, 1);
    fps.Frame(500 * kMs, {}, generating, 1);
    return std::pair{fps.rendered(), fps.shown()};
  };
  ASSERT_TRUE(start.renderer.FrameGenerationActive());
  const auto [renderedOn, shownOn] = run();
  EXPECT_EQ(renderedOn, 30);
  EXPECT_GT(shownOn, renderedOn);
  // Paused (a menu is open): the shown rate is the rendered one.
  start.renderer.SetD3d12FrameGeneration(kFgXess, true);
  ASSERT_FALSE(start.renderer.FrameGenerationActive());
  const auto [renderedOff, shownOff] = run();
  EXPECT_EQ(shownOff, renderedOff);
}

// What the shutdown releases after a graphics start, in its order, and the
// process-wide state the start left behind.
// A headless 320x180 start on DirectX 12 without mods, whose renderer sees
// no environment variable and no capture tool.
void SetHeadlessD3d12Start(App& app) {
  app.options.headless = true;
  app.options.noMods = true;
  app.options.width = 320;
  app.options.height = 180;
  app.renderingApi = kRenderingApiD3d12;
  app.renderer.environment = [](const char*) -> const char* { return nullptr; };
  app.renderer.captureHookLoaded = [] { return false; };
}

void ReleaseGraphicsStart(App& app, UpscaleHost& host) {
  if (app.vr) app.vr->Shutdown();
  app.vr.reset();
  if (app.modelCache) app.modelCache->ReleaseGpu();
  app.modelCache.reset();
  app.scene.Shutdown();
  app.textures.Release();
  app.renderer.Shutdown();
  host.d3d12 = false;
  host.d3d12BackendFactory = nullptr;
  host.d3d12Adapter = {};
  host.dlssgStatus = {};
  SetD3d12StartMarkerPath({});
}

// The start-up's graphics start on DirectX 12 (headless, with no hv.ini),
// its device maker replaced by one that hands over a recording device:
// without VR the device is made from the default start record, with VR on
// the runtime's adapter, and the session then runs on the device's native
// device and queue.
TEST(StartD3d12, TheGraphicsStartHandsTheMadeDeviceToItsServices) {
  for (const bool vr : {false, true}) {
    SCOPED_TRACE(vr ? "with VR" : "without VR");
    test::xr::XrRig rig(test::xr::RigLoader::kOwn);
    rig.runtime().script.swapchainFormats = {28, 91};  // DXGI R8G8B8A8_UNORM, B8G8R8A8_UNORM_SRGB
    rig.runtime().script.luidHigh = 0x11;
    rig.runtime().script.luidLow = 0x2233;
    test::ScratchDir dir;
    SetD3d12StartMarkerPath(dir / "d3d12-starting.txt");

    App app;
    SetHeadlessD3d12Start(app);
    app.settings.vr.enabled = vr;
    std::vector<gpu::d3d12::DeviceDesc> records;
    RecordingD3d12Device* device = nullptr;
    const D3d12DeviceCreator create = [&](const gpu::d3d12::DeviceDesc& desc,
                                          std::string&) -> std::unique_ptr<gpu::d3d12::D3D12Device> {
      records.push_back(desc);
      auto made = MakeNvidiaDevice();
      device = made.get();
      return made;
    };
    Vfs vfs;
    const LastStartDecision layers;
    const std::filesystem::path logPath;
    const StartFailureReporter reporter(app.options, logPath);
    UpscaleHost& host = UpscaleHost::Instance();
    test::LogCapture log;
    const GraphicsStart started = StartGraphics(app, vfs, layers, reporter, create);
    ASSERT_TRUE(started.rendererCreated) << log.Text();
    ASSERT_TRUE(started.sceneUp) << log.Text();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(app.renderer.d3d12, device);
    // The record is packed: its fields are compared as copies.
    EXPECT_EQ(std::uint32_t{records[0].hasAdapterLuid}, vr ? 1u : 0u);
    if (vr) {
      EXPECT_EQ(records[0].adapterLuid, (std::array<std::uint8_t, 8>{0x33, 0x22, 0, 0, 0x11, 0, 0, 0}));
    }
    EXPECT_EQ(std::uint32_t{records[0].viewHeapSize}, 262144u);
    EXPECT_EQ(ReadD3d12StartStage(), 3) << "the marker says the device started";
    EXPECT_TRUE(app.d3d12MarkerPending);

    // DLSS Frame Generation's probe had the device's ids, and its refusal
    // names the device.
    EXPECT_TRUE(host.d3d12Adapter.known);
    EXPECT_EQ(host.d3d12Adapter.vendorId, 0x10DEu);
    EXPECT_EQ(host.d3d12Adapter.deviceId, 0x2484u);
    EXPECT_EQ(host.d3d12Adapter.luid, 0x1234'5678'9abcull);
    const std::vector<std::string> refusals =
        log.LinesStartingWith("frame generation: NVIDIA DLSS Frame Generation on DirectX 12 unavailable:");
    ASSERT_EQ(refusals.size(), 1u) << log.Text();
    EXPECT_NE(refusals[0].find("PCI device 0x2484"), std::string::npos) << refusals[0];

    if (vr) {
      ASSERT_NE(app.vr, nullptr) << log.Text();
      EXPECT_TRUE(rig.runtime().d3d12Session);
      EXPECT_EQ(rig.runtime().boundD3D12Device, static_cast<void*>(device->NativeDevice()));
      EXPECT_EQ(rig.runtime().boundD3D12Queue, static_cast<void*>(device->NativeQueue()));
      EXPECT_NE(rig.runtime().boundD3D12Queue, nullptr);
    } else {
      EXPECT_EQ(app.vr, nullptr);
      EXPECT_FALSE(rig.runtime().d3d12Session);
    }

    // The scene renderer's hook is the renderer's: given a window (the
    // headless renderer has none), the kind it hands on is allowed on the
    // device.
    ASSERT_TRUE(app.scene.upscaleHooks.setD3d12FrameGeneration);
    app.renderer.window = reinterpret_cast<SDL_Window*>(&windowStandIn);
    app.scene.upscaleHooks.setD3d12FrameGeneration(kFgXess, false);
    app.renderer.window = nullptr;
    EXPECT_EQ(app.renderer.fgKind, kFgXess);
    EXPECT_EQ(device->allowed, gpu::d3d12::FrameGenerationKind::XessFg);

    ReleaseGraphicsStart(app, host);
  }
}

// The last start died inside the Vulkan loader, so this one retries
// without the implicit Vulkan layers; but it runs DirectX 12, and its device
// says nothing of Vulkan without them: hv.ini keeps loading them.
TEST(StartD3d12, ItsDeviceLeavesTheImplicitVulkanLayersAsTheyWere) {
  test::ScratchDir dir;
  SetD3d12StartMarkerPath(dir / "d3d12-starting.txt");
  App app;
  SetHeadlessD3d12Start(app);
  app.settingsPath = dir / "hv.ini";
  app.retryWithoutLayers = true;
  const D3d12DeviceCreator create = [](const gpu::d3d12::DeviceDesc&,
                                       std::string&) -> std::unique_ptr<gpu::d3d12::D3D12Device> {
    return MakeNvidiaDevice();
  };
  Vfs vfs;
  const LastStartDecision layers{.layersOff = true, .retry = true};
  const std::filesystem::path logPath;
  const StartFailureReporter reporter(app.options, logPath);
  UpscaleHost& host = UpscaleHost::Instance();
  test::LogCapture log;
  const GraphicsStart started = StartGraphics(app, vfs, layers, reporter, create);
  ASSERT_TRUE(started.rendererCreated) << log.Text();

  EXPECT_EQ(app.settings.display.vulkan_implicit_layers, 1);
  if (std::filesystem::exists(app.settingsPath)) {
    Settings saved;
    LoadSettings(app.settingsPath, saved);
    EXPECT_EQ(saved.display.vulkan_implicit_layers, 1);
  }
  EXPECT_FALSE(log.Contains("without the implicit Vulkan layers after the last start")) << log.Text();

  ReleaseGraphicsStart(app, host);
}

}  // namespace
}  // namespace hv
