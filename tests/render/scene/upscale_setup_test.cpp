// The scene renderer's upscaling set-up on the fake device with a host of
// fake backends: the first frame's overrides, the off path, the host's
// refusal, creation and what re-creates, the throttle, ray reconstruction,
// jitter, mip bias and the frame-generation switches of the driver.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "render/output/renderer.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/gpu/fake_device.h"
#include "upscale/host/upscale_host.h"

namespace hv {
namespace {

using test::FakeDevice;
using test::LogCapture;

// Holds one environment variable for the length of a scope. A null value removes the variable
// instead of setting it. The destructor removes the variable and does not bring back an earlier
// value, so whatever the shell had set under that name is gone after the first use. The frame that
// is meant to read the variable has to run while the object is alive.
struct Env {
  Env(const char* name, const char* value) : name_(name) {
    if (value != nullptr) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~Env() { unsetenv(name_); }
  // Keeps the pointer, not a copy of the text, because the destructor needs the name again; the
  // string must outlive the object, as the literals used here do.
  const char* name_;
};

// Tally and answers shared by the fake backends of one Rig. They live outside the backends, so a
// test can still read the number of releases after the scene has dropped its backend. The two
// answers are read at each call, so a test can change them between frames.
struct Counts {
  int init = 0, configure = 0, release = 0, check = 0;
  std::vector<UpscaleConfig> configs;
  bool configureAnswer = true;
  bool initAnswer = true;
};

// Stands in for an upscaler: it does no work, counts its calls in the shared Counts and answers as
// the test has set. One Counts serves whatever kinds a Rig makes, so after a change from DLSS to
// XeSS the numbers are sums over both.
class FakeBackend final : public UpscaleBackend {
 public:
  FakeBackend(UpscalerKind kind, Counts& c) : kind_(kind), c_(c) {}
  UpscalerKind Kind() const override { return kind_; }
  bool CheckSupported(std::string& reason) override {
    ++c_.check;
    // Written although the answer is true, so that a test can tell a reason that came from this
    // check from one that the host kept from a refused start.
    reason = "checked";
    return true;
  }
  bool Init(std::string& reason) override {
    ++c_.init;
    if (!c_.initAnswer) reason = "no runtime here";
    return c_.initAnswer;
  }
  bool Configure(const UpscaleConfig& config) override {
    ++c_.configure;
    // Recorded before the answer is given, so a refused configuration is in the list too and its
    // size always matches the configure count.
    c_.configs.push_back(config);
    return c_.configureAnswer;
  }
  bool Evaluate(const UpscaleFrame&) override { return true; }
  void Release() override { ++c_.release; }

 private:
  UpscalerKind kind_;
  Counts& c_;
};

// Time as the scene's clock hook sees it. It moves only when a test adds to it, which lets the
// throttle tests step to either side of the limit without waiting.
std::int64_t g_clock = 0;

// One scene renderer on a fake device, with a host whose makers hand out fake backends and hooks
// that write down what the scene asks for. The makers and hooks capture this, so a Rig must stay
// where it was built: a copy or a move would leave them pointing at the old object.
struct Rig {
  Rig() {
    renderer.UseDevice(&device, false, 0);
    EXPECT_TRUE(textures.Init(&device));
    EXPECT_TRUE(scene.Init(renderer, textures));
    host.makers.streamlineLoaded = [] { return false; };
    host.makers.dlss = [this](vk::Context&) { return std::make_unique<FakeBackend>(UpscalerKind::Dlss, counts); };
    // The version number picks the kind: 4 makes an Fsr4 backend and any other number an Fsr3 one.
    host.makers.fsr = [this](vk::Context&, int v) {
      return std::make_unique<FakeBackend>(v == 4 ? UpscalerKind::Fsr4 : UpscalerKind::Fsr3, counts);
    };
    host.makers.xess = [this](vk::Context&) { return std::make_unique<FakeBackend>(UpscalerKind::Xess, counts); };
    // Gives the host its device. A host that never got this call refuses with "no Vulkan device",
    // which WithoutADeviceTheHostRefusesWithItsReason relies on.
    host.DeviceCreated(context);
    scene.upscaleHost = &host;
    // Set anew for each Rig, so time that one test or table row added does not reach the next.
    g_clock = 1'000'000'000'000;
    scene.upscaleHooks.clock = [] { return g_clock; };
    scene.upscaleHooks.requestMultiplier = [this](std::uint32_t m) { multipliers.push_back(m); };
    // Reads the member when called, not when the hook is installed, so a test may set the flag
    // after the Rig is built as long as it does so before the frame.
    scene.upscaleHooks.streamlineLoaded = [this] { return streamline; };
    // Makes a recorder for one switch. All recorders append to the same list, for example "fsr
    // off" and then "xess on", so a comparison with that list checks the order of the calls as
    // well as their values.
    const auto rec = [this](const char* name) {
      return [this, name](bool on) { switches.push_back(std::string(name) + (on ? " on" : " off")); };
    };
    scene.upscaleHooks.dlssFrameGeneration = rec("dlss");
    scene.upscaleHooks.xefgFrameGeneration = rec("xess");
    scene.upscaleHooks.fsrFrameGeneration = rec("fsr");
    scene.upscaleHooks.metalfxFrameGeneration = rec("metalfx");
    // Both lists grow together: entry i of one belongs to entry i of the other.
    scene.upscaleHooks.setD3d12FrameGeneration = [this](int kind, bool paused) {
      d3d12Modes.push_back(kind);
      d3d12Paused.push_back(paused);
    };
    scene.frameCounter = 1;  // no overrides unless a test asks
  }
  // Shuts down in the destructor's body, while all members still exist. The lists and counts are
  // declared after the scene and so are destroyed before it; a hook or backend called during
  // Shutdown still finds them here. The textures go after the scene that was initialised with
  // them.
  ~Rig() {
    scene.Shutdown();
    textures.Release();
  }
  // Runs the upscaling set-up of one frame without drawing anything. The answer tells whether this
  // frame upscales.
  bool Frame(gpu::Extent2D output = {1920, 1080}) { return scene.UpdateUpscaling(output); }
  // Counts over the device's whole call list since the Rig was built, so tests compare against a
  // number taken earlier.
  int WaitIdles() const { return static_cast<int>(std::count(device.calls.begin(), device.calls.end(), "WaitIdle")); }

  FakeDevice device;
  Renderer renderer;
  TextureManager textures;
  SceneRenderer scene;
  UpscaleHost host;
  vk::Context context;
  Counts counts;
  bool streamline = false;
  std::vector<std::uint32_t> multipliers;
  std::vector<std::string> switches;
  std::vector<int> d3d12Modes;
  std::vector<bool> d3d12Paused;
};

// --- the first frame's overrides ---

struct OverrideCase {
  const char* name;
  const char* value;
  const char* warning;  // null: none expected
  // The whole selection is compared, so an override that disturbs a second field fails the test as
  // well.
  UpscaleSelection expected;
};

// Builds an expected selection from the defaults plus one change. It takes a plain function
// pointer, so the lambdas passed in cannot capture anything.
UpscaleSelection With(void (*f)(UpscaleSelection&)) {
  UpscaleSelection s;
  f(s);
  return s;
}

TEST(UpscaleSetup, OverridesOfTheFirstFrame) {
  // A word that is not known leaves the defaults and logs a warning, while a number out of range
  // is pulled to the nearest limit in silence: sharpness 2 becomes 1. Some values have longer
  // spellings, as "preset_K" for model K and "dlssg" for DLSS frame generation.
  const std::vector<OverrideCase> cases = {
      {"HV_UPSCALER", "bogus", "upscale: unknown HV_UPSCALER bogus", UpscaleSelection{}},
      {"HV_UPSCALER", "dlss", nullptr, With([](UpscaleSelection& s) { s.upscaler = UpscalerKind::Dlss; })},
      {"HV_UPSCALE_QUALITY", "nope", "upscale: unknown HV_UPSCALE_QUALITY nope", UpscaleSelection{}},
      {"HV_UPSCALE_SCALE", "0.1", nullptr, With([](UpscaleSelection& s) {
         // A scale has effect only through the Custom quality, so the override sets both; 0.1 is
         // raised to the lower limit of 0.25.
         s.quality = UpscaleQuality::Custom;
         s.scale = 0.25f;
       })},
      {"HV_UPSCALE_SCALE", "abc", nullptr, With([](UpscaleSelection& s) {
         // Text that is not a number ends at the same lower limit and gives no warning.
         s.quality = UpscaleQuality::Custom;
         s.scale = 0.25f;
       })},
      {"HV_UPSCALE_SHARPNESS", "2", nullptr, With([](UpscaleSelection& s) { s.sharpness = 1.0f; })},
      {"HV_DLSS_MODEL", "preset_K", nullptr, With([](UpscaleSelection& s) { s.dlssModel = DlssModel::K; })},
      {"HV_DLSS_MODEL", "z", "upscale: unknown HV_DLSS_MODEL z", UpscaleSelection{}},
      {"HV_FRAME_GENERATION", "dlssg", nullptr,
       With([](UpscaleSelection& s) { s.frameGeneration = FrameGenerationKind::Dlss; })},
      {"HV_FRAME_GENERATION", "maybe", "upscale: unknown HV_FRAME_GENERATION maybe", UpscaleSelection{}},
  };
  for (const OverrideCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    Rig s;
    // Undoes the Rig's 1: overrides are read while the counter is 0.
    s.scene.frameCounter = 0;
    LogCapture log;
    Env env(c.name, c.value);
    s.Frame();
    EXPECT_EQ(s.scene.upscaleSelection, c.expected);
    const std::vector<std::string> warnings = log.Lines("warn");
    if (c.warning != nullptr) {
      EXPECT_THAT(warnings, ::testing::Contains(c.warning));
    } else {
      EXPECT_THAT(warnings, ::testing::IsEmpty());
    }
  }
}

TEST(UpscaleSetup, OverridesAreNotReadAfterTheFirstFrame) {
  Rig s;
  s.scene.frameCounter = 0;
  {
    // This scope ends before the second frame, so the 0.5 found later can only come from the
    // selection that the first frame stored.
    Env env("HV_UPSCALE_SHARPNESS", "0.5");
    s.Frame();
  }
  Env upscaler("HV_UPSCALER", "dlss");
  Env sharp("HV_UPSCALE_SHARPNESS", "0.9");
  // Moved on by hand, since these tests run the set-up alone. Both variables are set at this
  // point, yet neither may reach the selection.
  s.scene.frameCounter = 1;
  s.Frame();
  EXPECT_EQ(s.scene.upscaleSelection.upscaler, UpscalerKind::Off);
  EXPECT_FLOAT_EQ(s.scene.upscaleSelection.sharpness, 0.5f);
}

// --- the off path ---

TEST(UpscaleSetup, OffPathTable) {
  struct Case {
    const char* what;
    UpscalerKind upscaler;
    int debugView;
    gpu::Extent2D output;
    bool runs;
  };
  // A debug view of 0 or 12 leaves upscaling on, while view 1 turns it off. An output with either
  // side at zero turns it off too, so a window without an area never leads to a creation.
  const std::vector<Case> cases = {
      {"upscaler off", UpscalerKind::Off, 0, {1920, 1080}, false},
      {"debug view normals", UpscalerKind::Dlss, 1, {1920, 1080}, false},
      {"debug view lit", UpscalerKind::Dlss, 0, {1920, 1080}, true},
      {"debug view ambient", UpscalerKind::Dlss, 12, {1920, 1080}, true},
      {"no output width", UpscalerKind::Dlss, 0, {0, 1080}, false},
      {"no output height", UpscalerKind::Dlss, 0, {1920, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig s;
    s.scene.upscaleSelection.upscaler = c.upscaler;
    s.scene.renderOptions.debugView = c.debugView;
    EXPECT_EQ(s.Frame(c.output), c.runs);
    // The returned answer and the stored flag have to agree, because later code can look at
    // either.
    EXPECT_EQ(s.scene.Upscale().active, c.runs);
  }
}

TEST(UpscaleSetup, OffReleasesTheFeatureAfterOneWaitAndComesBackWithResetHistory) {
  Rig s;
  s.scene.upscaleSelection.upscaler = UpscalerKind::Dlss;
  ASSERT_TRUE(s.Frame());
  s.Frame();
  s.Frame();
  // Three frames have used phases 0, 1 and 2, so the counter stands at the next one.
  EXPECT_EQ(s.scene.Upscale().jitterPhase, 3);
  s.scene.upscaleSelection.upscaler = UpscalerKind::Fsr3;  // fails, so a failed key and a status exist
  s.counts.configureAnswer = false;
  EXPECT_FALSE(s.Frame());
  EXPECT_FALSE(s.scene.Upscale().lastFailedKey.empty());
  s.counts.configureAnswer = true;
  s.scene.upscaleSelection.upscaler = UpscalerKind::Dlss;
  ASSERT_TRUE(s.Frame());
  ASSERT_TRUE(s.scene.Upscale().configured);
  // Taken only now, because the trip through FSR and back may already have added releases and
  // waits. The step to the debug view must add exactly one of each: the device is waited for once,
  // as earlier frames may still use the feature.
  const int releases = s.counts.release;
  const int waits = s.WaitIdles();
  s.scene.renderOptions.debugView = 1;
  EXPECT_FALSE(s.Frame());
  EXPECT_EQ(s.counts.release, releases + 1);
  EXPECT_EQ(s.WaitIdles(), waits + 1);
  // A reference into the scene, so the checks after later frames read the current state without
  // fetching it again.
  const UpscaleState& u = s.scene.Upscale();
  EXPECT_FALSE(u.configured);
  EXPECT_EQ(u.backend, nullptr);
  EXPECT_TRUE(u.status.empty());
  EXPECT_TRUE(u.lastFailedKey.empty());
  EXPECT_EQ(u.configuredKind, UpscalerKind::Off);

  s.scene.renderOptions.debugView = 0;
  const int configures = s.counts.configure;
  EXPECT_TRUE(s.Frame());
  EXPECT_EQ(s.counts.configure, configures + 1);
  EXPECT_TRUE(u.resetHistory);
  EXPECT_EQ(u.jitterPhase, 1);  // phase 0 was used by this frame
}

// --- the host ---

TEST(UpscaleSetup, HostRefusalBecomesTheStatusWithoutALineHere) {
  Rig s;
  s.counts.initAnswer = false;
  s.scene.upscaleSelection.upscaler = UpscalerKind::Dlss;
  LogCapture log;
  EXPECT_FALSE(s.Frame());
  EXPECT_EQ(s.scene.Upscale().status, "no runtime here");
  // The reason is handed on as the status only; the scene's own error line belongs to a failed
  // Configure, which this frame never reaches.
  EXPECT_THAT(log.LinesStartingWith("upscale: NVIDIA DLSS could not"), ::testing::IsEmpty());
  EXPECT_EQ(s.counts.configure, 0);
}

// DLSS runs; then a frame cannot upscale (the host refuses the chosen
// XeSS, or the upscale pipelines went missing when they were made again),
// then DLSS runs again.
TEST(UpscaleSetup, AHostRefusalReleasesTheFeatureAndTheReturnStartsAfresh) {
  // One way to lose upscaling and the way back. The functions take the Rig as a parameter because
  // plain function pointers cannot capture it.
  struct Case {
    const char* what;
    void (*lose)(Rig&);
    void (*restore)(Rig&);
    const char* status;
  };
  // The first row's way back leaves initAnswer false. That DLSS runs again all the same shows that
  // the host keeps a started backend and does not call Init a second time.
  const std::vector<Case> cases = {
      {"the host refuses the other upscaler",
       [](Rig& s) {
         s.counts.initAnswer = false;  // DLSS has started already; XeSS's start fails
         s.scene.upscaleSelection.upscaler = UpscalerKind::Xess;
       },
       [](Rig& s) { s.scene.upscaleSelection.upscaler = UpscalerKind::Dlss; }, "no runtime here"},
      {"the upscale pipelines are missing", [](Rig& s) { s.scene.DestroyUpscalePipelines(); },
       [](Rig& s) { ASSERT_TRUE(s.scene.CreateUpscalePipelines()); },
       "the upscale pipelines are missing, see hv.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig s;
    s.scene.upscaleSelection.upscaler = UpscalerKind::Dlss;
    ASSERT_TRUE(s.Frame());
    s.Frame();
    // The second frame has the same settings and sizes, so it must not configure again.
    ASSERT_EQ(s.counts.configure, 1);
    test::FakeCommandList list(&s.device);
    // Without this the reset flag would still be set from the first creation, and the check for it
    // after the return would prove nothing.
    s.scene.ResolveUpscale(list, true);  // a rendered frame's resolve ends the history reset
    ASSERT_FALSE(s.scene.Upscale().resetHistory);
    const int waits = s.WaitIdles();
    c.lose(s);
    EXPECT_FALSE(s.Frame());
    const UpscaleState& u = s.scene.Upscale();
    EXPECT_EQ(u.status, c.status);
    EXPECT_EQ(s.counts.release, 1);
    EXPECT_EQ(s.WaitIdles(), waits + 1);
    EXPECT_FALSE(u.configured);
    EXPECT_EQ(u.backend, nullptr);
    EXPECT_EQ(u.configuredKind, UpscalerKind::Off);
    EXPECT_FALSE(s.Frame());  // nothing is left to release again
    EXPECT_EQ(s.counts.release, 1);

    c.restore(s);
    ASSERT_TRUE(s.Frame());
    // The return has to configure anew, because the release let the old feature go even though the
    // settings are the same as before.
    EXPECT_EQ(s.counts.configure, 2);
    EXPECT_TRUE(u.resetHistory);
    EXPECT_EQ(u.jitterPhase, 1);  // phase 0 was used by this frame
  }
}

TEST(UpscaleSetup, WithoutADeviceTheHostRefusesWithItsReason) {
  Rig s;
  // Has neither a device nor makers, and the scene looks at it instead of the Rig's own host from
  // here on.
  UpscaleHost bare;
  s.scene.upscaleHost = &bare;
  s.scene.upscaleSelection.upscaler = UpscalerKind::Dlss;
  EXPECT_FALSE(s.Frame());
  EXPECT_EQ(s.scene.Upscale().status, "no Vulkan device");
}

// --- creation ---

TEST(UpscaleSetup, CreationConfiguresInsideOneSubmission) {
  Rig s;
  s.scene.upscaleSelection.upscaler = UpscalerKind::Dlss;
  s.scene.upscaleSelection.quality = UpscaleQuality::Performance;
  s.scene.upscaleSelection.dlssModel = DlssModel::L;
  LogCapture log;
  // Taken before the frame, since building the Rig may have submitted work already; the creation
  // must add exactly one submission.
  const int submits = s.device.submits;
  ASSERT_TRUE(s.Frame());
  EXPECT_EQ(s.device.submits, submits + 1);
  ASSERT_EQ(s.counts.configs.size(), 1u);
  const UpscaleConfig& c = s.counts.configs[0];
  // Performance halves each side: 1920 x 1080 becomes 960 x 540.
  EXPECT_EQ(c.renderWidth, 960u);
  EXPECT_EQ(c.renderHeight, 540u);
  EXPECT_EQ(c.outputWidth, 1920u);
  EXPECT_EQ(c.outputHeight, 1080u);
  EXPECT_EQ(c.quality, UpscaleQuality::Performance);
  EXPECT_EQ(c.model, DlssModel::L);
  EXPECT_EQ(c.colourFormat, 97u);
  // The backend records its set-up work into this list, which the scene then submits, so it has to
  // be there during Configure.
  EXPECT_NE(c.commandList, nullptr);
  EXPECT_FALSE(c.rayReconstruction);
  EXPECT_THAT(log.Lines("info"),
              ::testing::Contains("upscale: NVIDIA DLSS Performance at 960x540 -> 1920x1080 (created in 0 ms)"));
  const UpscaleState& u = s.scene.Upscale();
  EXPECT_TRUE(u.status.empty());
  EXPECT_EQ(u.renderSize, (gpu::Extent2D{960, 540}));
  EXPECT_EQ(u.currentRenderSize, (gpu::Extent2D{960, 540}));
  EXPECT_EQ(u.gpuCount, 0u);
}

TEST(UpscaleSetup, WhatCreatesTheFeatureAgain) {
  struct Case {
    const char* what;
    void (*change)(UpscaleSelection&);
    bool again;
  };
  // Sharpness, frame generation and the multiplier can change without a new creation. The scale is
  // compared exactly: one step of std::nextafter is enough to create again, so a scale that is
  // computed afresh must come out bit for bit the same.
  const std::vector<Case> cases = {
      {"sharpness", [](UpscaleSelection& s) { s.sharpness = 0.7f; }, false},
      {"frame generation", [](UpscaleSelection& s) { s.frameGeneration = FrameGenerationKind::Fsr3; }, false},
      {"multiplier", [](UpscaleSelection& s) { s.frameMultiplier = 4; }, false},
      {"scale in its last bit", [](UpscaleSelection& s) { s.scale = std::nextafter(s.scale, 2.0f); }, true},
      {"quality", [](UpscaleSelection& s) { s.quality = UpscaleQuality::Balanced; }, true},
      {"upscaler", [](UpscaleSelection& s) { s.upscaler = UpscalerKind::Xess; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig s;
    s.scene.upscaleSelection.upscaler = UpscalerKind::Fsr3;
    // Custom makes the scale count; the row that changes its last bit depends on it.
    s.scene.upscaleSelection.quality = UpscaleQuality::Custom;
    ASSERT_TRUE(s.Frame());
    c.change(s.scene.upscaleSelection);
    s.Frame();
    EXPECT_EQ(s.counts.configure, c.again ? 2 : 1);
  }
}

TEST(UpscaleSetup, TheDlssModelCountsOnlyForDlss) {
  // The same change of model is made under both upscalers: DLSS configures a second time, while
  // for FSR the model plays no part.
  for (UpscalerKind kind : {UpscalerKind::Dlss, UpscalerKind::Fsr3}) {
    Rig s;
    s.scene.upscaleSelection.upscaler = kind;
    ASSERT_TRUE(s.Frame());
    s.scene.upscaleSelection.dlssModel = DlssModel::M;
    s.Frame();
    EXPECT_EQ(s.counts.configure, kind == UpscalerKind::Dlss ? 2 : 1) << UpscalerName(kind);
  }
}

TEST(UpscaleSetup, ThrottleOfAFailedCreationPerKey) {
  Rig s;
  s.counts.configureAnswer = false;
  s.scene.upscaleSelection.upscaler = UpscalerKind::Dlss;
  LogCapture log;
  EXPECT_FALSE(s.Frame());
  EXPECT_THAT(log.Lines("error"),
              ::testing::Contains("upscale: NVIDIA DLSS could not be created for 1280x720 -> 1920x1080"));
  EXPECT_EQ(s.scene.Upscale().status, "creation failed, see hv.log");
  // The key joins mode, upscaler, render size and output size. The default quality renders at two
  // thirds, so 1920x1080 gives 1280x720.
  EXPECT_EQ(s.scene.Upscale().lastFailedKey, "quality|dlss|1280x720|1920x1080");
  // Still inside the throttle: the backend is not asked again, but the frame keeps reporting the
  // failure instead of an empty status.
  g_clock += 2'900'000'000;
  EXPECT_FALSE(s.Frame());
  EXPECT_EQ(s.counts.configure, 1);
  EXPECT_EQ(s.scene.Upscale().status, "creation failed, see hv.log");
  // Brings the total to 3'000'000'000 since the failure. The limit itself already allows the next
  // try, which fails again.
  g_clock += 100'000'000;
  EXPECT_FALSE(s.Frame());
  EXPECT_EQ(s.counts.configure, 2);
  // Another output size is another key: tried at once.
  EXPECT_FALSE(s.Frame({1280, 720}));
  // The clock has not moved since the last failure, so this try shows that the throttle holds for
  // one key and not for creations as a whole.
  EXPECT_EQ(s.counts.configure, 3);
}

// The backend's set-up commands that could not be submitted never ran: the
// creation failed, what the backend made is let go and the key waits out
// its throttle.
TEST(UpscaleSetup, SetUpCommandsThatWereNotSubmittedFailTheCreation) {
  Rig s;
  s.scene.upscaleSelection.upscaler = UpscalerKind::Dlss;
  LogCapture log;
  // Configure still answers true here, so the failure comes from the submission alone.
  s.device.failSubmits = true;
  EXPECT_FALSE(s.Frame());
  EXPECT_EQ(s.counts.configure, 1);
  EXPECT_EQ(s.counts.release, 1);
  EXPECT_FALSE(s.scene.Upscale().configured);
  EXPECT_EQ(s.scene.Upscale().status, "creation failed, see hv.log");
  EXPECT_EQ(s.scene.Upscale().lastFailedKey, "quality|dlss|1280x720|1920x1080");
  s.device.failSubmits = false;
  // Exactly the throttle's length; with less, the same key would not be tried and the frame would
  // fail although submissions work again.
  g_clock += 3'000'000'000;
  EXPECT_TRUE(s.Frame());
  EXPECT_EQ(s.counts.configure, 2);
  EXPECT_EQ(s.counts.release, 1);
  EXPECT_TRUE(s.scene.Upscale().configured);
}

// --- ray reconstruction ---

TEST(UpscaleSetup, RayReconstructionWantedOnlyWhenAllHold) {
  // Filled by position, and six of the seven values are bools, so a change in the order of the
  // struct's fields would compile and mean something else. The single false is eyeView, which must
  // not hold.
  const RayReconstructionInputs all{UpscalerKind::Dlss, true, true, true, true, false, true};
  EXPECT_TRUE(RayReconstructionWanted(all));
  RayReconstructionInputs fsr4 = all;
  fsr4.upscaler = UpscalerKind::Fsr4;
  EXPECT_TRUE(RayReconstructionWanted(fsr4));
  RayReconstructionInputs fsr3 = all;
  fsr3.upscaler = UpscalerKind::Fsr3;
  EXPECT_FALSE(RayReconstructionWanted(fsr3));
  // Pointers to members let one loop clear each condition in turn while the rest stay true, so no
  // flag can hide behind another.
  bool RayReconstructionInputs::* flags[] = {&RayReconstructionInputs::selectionAsks,
                                             &RayReconstructionInputs::tracedEffect,
                                             &RayReconstructionInputs::rayTracing, &RayReconstructionInputs::lights,
                                             &RayReconstructionInputs::guidesReady};
  for (auto flag : flags) {
    RayReconstructionInputs in = all;
    in.*flag = false;
    EXPECT_FALSE(RayReconstructionWanted(in));
  }
  // Tested apart from the loop because its sense is the opposite: being true is what refuses.
  RayReconstructionInputs eye = all;
  eye.eyeView = true;
  EXPECT_FALSE(RayReconstructionWanted(eye));
}

TEST(UpscaleSetup, AChangeOfTheRayReconstructionAnswerCreatesAgain) {
  Rig s;
  // Everything but the guides holds without a ray tracer only through the
  // seam: the answer follows the seam's.
  bool ready = false;
  // Captured by reference, so changing ready below changes the hook's next answer.
  s.scene.upscaleHooks.rayReconstructionAvailable = [&](std::string&) { return ready; };
  s.scene.upscaleSelection.upscaler = UpscalerKind::Dlss;
  ASSERT_TRUE(s.Frame());
  ready = true;
  s.Frame();
  // No ray tracer exists, so ray reconstruction stays unwanted: no change.
  EXPECT_EQ(s.counts.configure, 1);
  EXPECT_FALSE(s.scene.Upscale().rayReconstructionActive);
}

// --- jitter and mip bias ---

TEST(UpscaleSetup, JitterSequenceAtPerformance) {
  Rig s;
  s.scene.upscaleSelection.upscaler = UpscalerKind::Dlss;
  s.scene.upscaleSelection.quality = UpscaleQuality::Performance;
  ASSERT_TRUE(s.Frame());
  const UpscaleState& u = s.scene.Upscale();
  EXPECT_EQ(u.renderSize, (gpu::Extent2D{960, 540}));
  // Native uses 8 phases, and the count grows with the ratio of the areas: 8 x (1920 / 960)^2 =
  // 32.
  EXPECT_EQ(u.phaseCount, 32);
  // A copy, since u.jitter changes with each frame and the value is needed for comparison 32
  // frames later.
  const glm::vec2 first = u.jitter;
  const JitterXY expected = JitterOffset(0, 32);
  EXPECT_FLOAT_EQ(first.x, expected.x);
  EXPECT_FLOAT_EQ(first.y, expected.y);
  // Clip space is 2 units wide, so an offset in render pixels is scaled by 2 / 960 across and 2 /
  // 540 down.
  EXPECT_FLOAT_EQ(u.clipJitter.x, 2.0f * first.x / 960.0f);
  EXPECT_FLOAT_EQ(u.clipJitter.y, 2.0f * first.y / 540.0f);
  // The creating frame used phase 0; these 31 frames use phases 1 to 31, and the next one wraps
  // round to 0.
  for (int i = 1; i < 32; ++i) s.Frame();
  EXPECT_NE(u.jitter, first);
  s.Frame();  // the 33rd frame after the creation
  EXPECT_EQ(u.jitter, first);
  // The base 2 logarithm of render width over output width: log2(960 / 1920) = -1.
  EXPECT_FLOAT_EQ(u.mipBias, -1.0f);
}

TEST(UpscaleSetup, JitterScaleText) {
  EXPECT_EQ(ParseJitterScale("0.5 2"), glm::vec2(0.5f, 2.0f));
  // A missing second number stays at 1 and does not repeat the first.
  EXPECT_EQ(ParseJitterScale("0.5"), glm::vec2(0.5f, 1.0f));
  EXPECT_EQ(ParseJitterScale(nullptr), glm::vec2(1.0f, 1.0f));
}

TEST(UpscaleSetup, SpatialWarpAndNativeJitter) {
  {
    Rig s;
    // With the warp on, the spatial path at native size has no jitter at all. The next block makes
    // the same selection without the variable and gets jitter back.
    Env warp("HV_UPSCALE_WARP", "1");
    s.scene.upscaleSelection.upscaler = UpscalerKind::Spatial;
    s.scene.upscaleSelection.quality = UpscaleQuality::Native;
    ASSERT_TRUE(s.Frame());
    EXPECT_TRUE(s.scene.Upscale().warp);
    EXPECT_EQ(s.scene.Upscale().jitter, glm::vec2(0.0f));
    // Render and output sizes are equal, and log2(1) is 0.
    EXPECT_FLOAT_EQ(s.scene.Upscale().mipBias, 0.0f);
    // The spatial path runs without a backend from the host, so a null backend does not mean that
    // upscaling is off.
    EXPECT_EQ(s.scene.Upscale().backend, nullptr);
  }
  {
    Rig s;
    s.scene.upscaleSelection.upscaler = UpscalerKind::Spatial;
    s.scene.upscaleSelection.quality = UpscaleQuality::Native;
    ASSERT_TRUE(s.Frame());
    EXPECT_FALSE(s.scene.Upscale().warp);
    EXPECT_EQ(s.scene.Upscale().phaseCount, 8);
    EXPECT_NE(s.scene.Upscale().jitter, glm::vec2(0.0f));
  }
  {
    Rig s;  // native quality with a backend still jitters and creates
    s.scene.upscaleSelection.upscaler = UpscalerKind::Xess;
    s.scene.upscaleSelection.quality = UpscaleQuality::Native;
    ASSERT_TRUE(s.Frame());
    EXPECT_EQ(s.counts.configure, 1);
    EXPECT_EQ(s.scene.Upscale().phaseCount, 8);
    EXPECT_NE(s.scene.Upscale().jitter, glm::vec2(0.0f));
  }
}

TEST(UpscaleSetup, MipBiasOverrideIsReadEveryFrame) {
  Rig s;
  s.scene.upscaleSelection.upscaler = UpscalerKind::Dlss;
  s.scene.upscaleSelection.quality = UpscaleQuality::Performance;
  {
    // Replaces the computed bias of -1 for as long as the variable is set.
    Env bias("HV_UPSCALE_MIP_BIAS", "-0.5");
    s.Frame();
    EXPECT_FLOAT_EQ(s.scene.Upscale().mipBias, -0.5f);
  }
  // The variable is gone and the computed value is back, so the override is not stored the way the
  // first frame's overrides are.
  s.Frame();
  EXPECT_FLOAT_EQ(s.scene.Upscale().mipBias, -1.0f);
}

// --- the per-frame driver ---

TEST(UpscaleSetup, VulkanFrameGenerationSwitches) {
  // One frame's input and the exact list of switch calls it must cause. An eye of -1 means no eye
  // view.
  struct Case {
    const char* what;
    bool streamline;
    UpscalerKind upscaler;
    FrameGenerationKind fg;
    std::int32_t eye;
    std::vector<std::string> switches;
  };
  // With Streamline loaded only the DLSS switch is called. Without it, choosing XeSS or FSR turns
  // the other one off before its own switch is set, so the two are never on together. A switch
  // goes on only if a backend upscaler runs: the spatial path does not count, and an eye view
  // keeps it off.
  const std::vector<Case> cases = {
      {"streamline, dlss running", true, UpscalerKind::Dlss, FrameGenerationKind::Dlss, -1, {"dlss on"}},
      {"streamline, dlss not running", true, UpscalerKind::Off, FrameGenerationKind::Dlss, -1, {"dlss off"}},
      {"streamline, xess never on", true, UpscalerKind::Dlss, FrameGenerationKind::Xess, -1, {"dlss off"}},
      {"xess running", false, UpscalerKind::Dlss, FrameGenerationKind::Xess, -1, {"fsr off", "xess on"}},
      {"xess in an eye view", false, UpscalerKind::Dlss, FrameGenerationKind::Xess, 0, {"fsr off", "xess off"}},
      {"metalfx", false, UpscalerKind::Dlss, FrameGenerationKind::MetalFx, -1, {"metalfx on"}},
      {"fsr running", false, UpscalerKind::Fsr3, FrameGenerationKind::Fsr3, -1, {"xess off", "fsr on"}},
      {"fsr not running", false, UpscalerKind::Off, FrameGenerationKind::Fsr3, -1, {"xess off", "fsr off"}},
      {"fsr with the spatial path", false, UpscalerKind::Spatial, FrameGenerationKind::Fsr3, -1,
       {"xess off", "fsr off"}},
      {"off", false, UpscalerKind::Dlss, FrameGenerationKind::Off, -1, {"xess off", "fsr off"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig s;
    s.streamline = c.streamline;
    s.scene.vrEye = c.eye;
    s.scene.upscaleSelection.upscaler = c.upscaler;
    s.scene.upscaleSelection.frameGeneration = c.fg;
    // More than the largest multiplier, so the frame has to ask for 4, and it asks even in the
    // rows where frame generation is off.
    s.scene.upscaleSelection.frameMultiplier = 7;
    s.Frame();
    EXPECT_EQ(s.switches, c.switches);
    EXPECT_THAT(s.multipliers, ::testing::ElementsAre(4u));
    EXPECT_TRUE(s.d3d12Modes.empty());
  }
}

TEST(UpscaleSetup, D3d12FrameGenerationKind) {
  EXPECT_EQ(D3d12FrameGenerationMode(FrameGenerationKind::Fsr3), 2);
  EXPECT_EQ(D3d12FrameGenerationMode(FrameGenerationKind::Xess), 1);
  EXPECT_EQ(D3d12FrameGenerationMode(FrameGenerationKind::Dlss), 3);
  EXPECT_EQ(D3d12FrameGenerationMode(FrameGenerationKind::MetalFx), 0);
  EXPECT_EQ(D3d12FrameGenerationMode(FrameGenerationKind::Off), 0);

  struct Case {
    const char* what;
    UpscalerKind upscaler;
    bool configureAnswer;
    std::int32_t eye;
    int mode;
  };
  // The selection is FSR 3 throughout, which maps to 2. A failed creation, a path without a
  // backend and an eye view each bring it to 0, and the hook is still called so that the mode is
  // actually switched off.
  const std::vector<Case> cases = {
      {"running", UpscalerKind::Dlss, true, -1, 2},
      {"set-up failed", UpscalerKind::Dlss, false, -1, 0},
      {"no backend (spatial)", UpscalerKind::Spatial, true, -1, 0},
      {"eye view", UpscalerKind::Dlss, true, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig s;
    // Sends the frame down the Direct3D 12 path: the single mode hook is called and none of the
    // Vulkan switches.
    s.device.info.backend = gpu::Backend::D3D12;
    // Handed on as it is, also in the rows where the mode is 0.
    s.host.generationPaused = true;
    s.counts.configureAnswer = c.configureAnswer;
    s.scene.vrEye = c.eye;
    s.scene.upscaleSelection.upscaler = c.upscaler;
    s.scene.upscaleSelection.frameGeneration = FrameGenerationKind::Fsr3;
    s.Frame();
    EXPECT_THAT(s.d3d12Modes, ::testing::ElementsAre(c.mode));
    EXPECT_THAT(s.d3d12Paused, ::testing::ElementsAre(true));
    EXPECT_TRUE(s.switches.empty());
  }
}

TEST(UpscaleSetup, AvailabilityNeverStartsABackend) {
  Rig s;
  std::string reason;
  // Goes through CheckSupported, which costs no start: the reason is the check's own and Init has
  // not been called.
  EXPECT_TRUE(UpscalerAvailable(UpscalerKind::Dlss, reason, &s.host));
  EXPECT_EQ(reason, "checked");
  EXPECT_EQ(s.counts.init, 0);
  s.counts.initAnswer = false;
  s.scene.upscaleSelection.upscaler = UpscalerKind::Dlss;
  s.Frame();  // starts it: refused
  // The fake's check would still say yes with "checked", so this refusal and its reason come from
  // what the host remembers of the failed start. The init count of 1 shows that asking does not
  // try again.
  EXPECT_FALSE(UpscalerAvailable(UpscalerKind::Dlss, reason, &s.host));
  EXPECT_EQ(reason, "no runtime here");
  EXPECT_EQ(s.counts.init, 1);
}

}  // namespace
}  // namespace hv
