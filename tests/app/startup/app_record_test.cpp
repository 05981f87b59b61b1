// The application record: its starting values, and its teardown order
// watched through recording fakes in the places of its subsystem members.
#include "app/app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/d3d12/fake_runtime.h"
#include "support/xr/xr_test_rig.h"

namespace hv {
namespace {

using testing::ElementsAre;

std::vector<std::string>* g_order = nullptr;

// A member that records its destruction under its name.
template <const char* Name>
struct Recorder {
  ~Recorder() {
    if (g_order) g_order->push_back(Name);
  }
};

constexpr char kUpdateCheck[] = "updateCheck";
constexpr char kUpscale[] = "upscaleSelection";
constexpr char kRenderer[] = "renderer";
constexpr char kTextures[] = "textures";
constexpr char kScene[] = "scene";
constexpr char kModelCache[] = "modelCache";
constexpr char kMods[] = "mods";
constexpr char kVr[] = "vr";
constexpr char kLiveSplit[] = "liveSplit";

struct RecordingParts {
  using UpdateCheck = Recorder<kUpdateCheck>;
  using UpscaleSelection = Recorder<kUpscale>;
  using Renderer = Recorder<kRenderer>;
  using TextureManager = Recorder<kTextures>;
  using SceneRenderer = Recorder<kScene>;
  using ModelCache = Recorder<kModelCache>;
  using ModSet = Recorder<kMods>;
  using VrHost = Recorder<kVr>;
  using LiveSplit = Recorder<kLiveSplit>;
};

using RecordingApp = BasicApp<RecordingParts>;

class AppTeardown : public testing::Test {
 protected:
  AppTeardown() { g_order = &order_; }
  ~AppTeardown() override { g_order = nullptr; }
  std::vector<std::string> order_;
};

TEST_F(AppTeardown, FullRecordInReverseOrder) {
  {
    auto app = std::make_unique<RecordingApp>();
    app->modelCache = std::make_unique<Recorder<kModelCache>>();
    app->mods = std::make_unique<Recorder<kMods>>();
    app->vr = std::make_unique<Recorder<kVr>>();
  }
  EXPECT_THAT(order_, ElementsAre("liveSplit", "vr", "mods", "modelCache", "scene", "textures", "renderer",
                                  "upscaleSelection", "updateCheck"));
}

TEST_F(AppTeardown, RecordOfAStartThatStoppedEarly) {
  { RecordingApp app; }
  EXPECT_THAT(order_, ElementsAre("liveSplit", "scene", "textures", "renderer", "upscaleSelection", "updateCheck"));
}

TEST_F(AppTeardown, ResettingTheModelCacheTwiceIsHarmless) {
  RecordingApp app;
  app.modelCache = std::make_unique<Recorder<kModelCache>>();
  app.modelCache.reset();
  app.modelCache.reset();
  EXPECT_THAT(order_, ElementsAre("modelCache"));
}

TEST(AppRecord, StartingValues) {
  App app;
  EXPECT_EQ(app.options.gameDir, std::filesystem::path("game/CUSA58203"));
  EXPECT_EQ(app.settings, Settings());
  EXPECT_FALSE(app.updateCheck.Done());
  EXPECT_FALSE(app.updateCheck.NewRelease());
  EXPECT_FALSE(app.updateResultTaken || app.updateAtExit || app.d3d12MarkerPending || app.windowsHdrHeld ||
               app.gamescope || app.windowModeChosen || app.dlssgStoppedAtStart || app.retryWithoutLayers);
  EXPECT_EQ(app.updaterLanguage, 0);
  EXPECT_EQ(app.d3d12CrashCount, 0);
  EXPECT_TRUE(app.startNotices.empty());
  EXPECT_TRUE(app.updateNotice.empty());
  EXPECT_EQ(app.renderingApi, 0);
  EXPECT_TRUE(app.settingsPath.empty());
  EXPECT_TRUE(app.streamlineMarker.empty());
  EXPECT_EQ(app.window, nullptr);
  EXPECT_EQ(app.windowsHdrState, -1);
  EXPECT_EQ(app.micLevelDb, -80.0f);
  EXPECT_EQ(app.micStatusKey, "pc_mic_waiting");
  EXPECT_EQ(app.micStateKey, "pc_mic_st_loading");
  EXPECT_EQ(app.streamlineGetInstanceProcAddr, nullptr);
  EXPECT_EQ(app.modelCache, nullptr);
  EXPECT_EQ(app.vfs, nullptr);
  EXPECT_EQ(app.mods, nullptr);
  EXPECT_EQ(app.vr, nullptr);
  EXPECT_FALSE(app.liveSplit.enabled);
  EXPECT_EQ(app.liveSplit.host, "127.0.0.1");
  EXPECT_EQ(app.liveSplit.port, 16834u);
  EXPECT_EQ(app.liveSplit.socket, -1);
}

TEST(AppRecord, DirectX12DeviceFactories) {
  RendererOptions config;
  EXPECT_FALSE(config.makeD3d12Device);
  UseD3D12DeviceFactory(config);
  ASSERT_TRUE(config.makeD3d12Device);
  std::string error;
  EXPECT_EQ(config.makeD3d12Device(error), nullptr);
  EXPECT_EQ(error, "DirectX 12 exists only on Windows");

  gpu::d3d12::DeviceDesc vr;
  vr.hasAdapterLuid = 1;
  vr.adapterLuid = {1, 2, 3, 4, 5, 6, 7, 8};
  UseVrD3D12DeviceFactory(config, vr);
  error.clear();
  EXPECT_EQ(config.makeD3d12Device(error), nullptr);
  EXPECT_EQ(error, "DirectX 12 exists only on Windows");

  // A renderer asked for DirectX 12 gets its device only through the factory.
  Renderer renderer;
  config.api = 1;
  EXPECT_FALSE(renderer.Init(nullptr, config));
  config.makeD3d12Device = nullptr;
  EXPECT_FALSE(renderer.Init(nullptr, config));
}

// A VR start on DirectX 12: the adapter the OpenXR runtime requires is the
// one the device is made on (two adapters on the recording fake Direct3D 12
// runtime, the runtime's the second), with the default heaps and frames.
TEST(AppRecord, TheVrRuntimesAdapterReachesTheDirectX12Device) {
  // The runtime in the loader's place: Debian's loader keeps allocations
  // of its own past the instance, which the leak check would report.
  test::xr::XrRig rig(test::xr::RigLoader::kOwn);
  rig.runtime().script.luidHigh = 0x11;
  rig.runtime().script.luidLow = 0x2233;
  xr::Host host;
  ASSERT_TRUE(host.Init("Halvane (hv-port)", true)) << host.ErrorText();

  const gpu::d3d12::DeviceDesc desc = VrD3D12DeviceDesc(host);
  EXPECT_EQ(desc.hasAdapterLuid, 1);
  EXPECT_EQ(desc.adapterLuid, (std::array<std::uint8_t, 8>{0x33, 0x22, 0, 0, 0x11, 0, 0, 0}));
  EXPECT_EQ(desc.forceDebugLayer, 0);
  // The record is packed: its fields are compared as copies.
  EXPECT_EQ(std::uint32_t{desc.viewHeapSize}, 262144u);
  EXPECT_EQ(std::uint32_t{desc.samplerHeapSize}, 2048u);
  EXPECT_EQ(std::uint32_t{desc.framesInFlight}, 2u);

  test::d3d12::FakeRuntime fake;
  fake.adapters.resize(2);
  fake.adapters[0].name = L"First GPU";
  fake.adapters[0].luid = 0x0000000500000006;
  fake.adapters[1].name = L"Headset GPU";
  fake.adapters[1].luid = 0x0000001100002233;
  test::d3d12::FakeRuntimeScope scope(fake);
  RendererOptions config;
  UseVrD3D12DeviceFactory(config, desc);
  std::string error;
  std::unique_ptr<gpu::d3d12::D3D12Device> device = config.makeD3d12Device(error);
  ASSERT_NE(device, nullptr) << error;
  EXPECT_EQ(device->Capabilities()->adapterName, "Headset GPU");
  EXPECT_EQ(device->Capabilities()->adapterLuid, 0x0000001100002233u);
  device.reset();
  EXPECT_EQ(fake.LiveObjects(), 0);
}

}  // namespace
}  // namespace hv
