// The application record: its starting values, and its teardown order
// watched through recording fakes in the places of its subsystem members.
#include "app/app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

  gpu::d3d12::DeviceOptions vr;
  vr.hasAdapter = true;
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

}  // namespace
}  // namespace hv
