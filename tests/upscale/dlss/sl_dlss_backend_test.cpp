// SlDlssBackend on the Streamline wrapper over its fake runtime: support
// answers, Configure for super resolution and ray reconstruction with their
// options records and log lines, Evaluate's tag lists and its one-shot error
// line, Release, and the kept feature functions across a new load.
#include "upscale/dlss/sl_dlss_backend.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "support/common/log_capture.h"
#include "support/vulkan/vulkan_context.h"
#include "upscale/dlss/dlss_render_preset.h"
#include "upscale/streamline/fake_runtime.h"
#include "upscale/streamline/runtime_seams.h"
#include "upscale/streamline/streamline.h"

namespace hv {
namespace {

namespace sl = streamline;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test::FakeRuntime;

// The same line is expected for three refusals of Evaluate: no frame token, constants that were
// not accepted, and a backend that is not configured. The text does not mention the last one, so a
// test that sees it has to know which condition it set up.
constexpr const char* kMissing = "dlss (streamline): missing frame token or constants";

// Builds an image description from plain numbers that are compared and never used as real Vulkan
// objects. The view is the handle plus 1000, so Image(3, ...) has view 1003 and a mix-up of image
// and view shows in a comparison.
UpscaleImage Image(std::uint64_t handle, std::uint32_t w, std::uint32_t h, std::uint32_t format = 97) {
  UpscaleImage i;
  i.image = handle;
  i.view = handle + 1000;
  i.format = format;
  i.usage = 0x4 | 0x8;
  i.width = w;
  i.height = h;
  return i;
}

// Quality and model come in as raw numbers and are cast, which lets the tests pass values their
// tables map to a fallback, such as quality 9. The render size matches Frame(), so a test that
// uses both describes one consistent setup.
UpscaleConfig Config(std::uint32_t quality = 1, std::uint32_t model = 0, bool rr = false) {
  UpscaleConfig c;
  c.renderWidth = 1280;
  c.renderHeight = 720;
  c.outputWidth = 1920;
  c.outputHeight = 1080;
  c.quality = static_cast<UpscaleQuality>(quality);
  c.model = static_cast<DlssModel>(model);
  c.rayReconstruction = rr;
  return c;
}

UpscaleFrame Frame() {
  UpscaleFrame f;
  f.commandBuffer = 0xC0FFEE;
  f.renderWidth = 1280;
  f.renderHeight = 720;
  f.outputWidth = 1920;
  f.outputHeight = 1080;
  f.colour = Image(1, 1280, 720);
  f.output = Image(2, 1920, 1080);
  f.depth = Image(3, 1280, 720, 126);
  f.motionVectors = Image(4, 1280, 720, 83);
  f.exposure = Image(5, 1, 1, 100);
  f.preExposure = 0.75f;
  return f;
}

// Adds the three guide images that ray reconstruction is given, with handles 6 to 8. The specular
// hit distance and the colour before transparency stay empty, since Evaluate accepts a frame
// without them.
UpscaleFrame RayReconstructionFrame() {
  UpscaleFrame f = Frame();
  f.diffuseAlbedo = Image(6, 1280, 720);
  f.specularAlbedo = Image(7, 1280, 720);
  f.normalsRoughness = Image(8, 1280, 720);
  // A rotation about y with a translation: invertible, not orthonormal scale.
  const float c = 0.8f, s = 0.6f;
  // Column by column: element c * 4 + r is column c, row r, so the translation 3, -4, 5 sits at
  // indices 12 to 14. The 2 scales y, so the inverse needs 0.5 there and a mere transpose of the
  // rotation part would give a wrong result.
  f.worldToView = {c, 0, -s, 0, 0, 2, 0, 0, s, 0, c, 0, 3, -4, 5, 1};
  return f;
}

// Every test starts with the fake runtime loaded, its device support reported and its call list
// empty. The backend is only made when a test first asks for it, so a test can change the fake's
// answers before that.
class SlDlssTest : public ::testing::Test {
 protected:
  // The variable is removed so that a setting in the shell that starts the tests cannot reach
  // them.
  void SetUp() override {
    ::unsetenv("HV_SL_VERBOSE");
    fake_.files = {"sl.interposer.dll", "sl.dlss_d.dll", "nvngx_dlssd.dll"};
    Install(fake_);
  }
  void TearDown() override {
    // The destructor of a configured backend releases its feature through the runtime, so it has
    // to run while the fake is still installed. Only then are the seams replaced and the pointer
    // to the fake cleared, because fake_ dies with the fixture.
    backend_.reset();
    sl::UseRuntime(sl::RuntimeSeams{});
    test::CurrentFake() = nullptr;
  }
  // Makes `fake` the runtime, loads it and reports the device.
  void Install(FakeRuntime& fake) {
    // Calls find their fake through this pointer, so it must be set before Load makes the first
    // one. Switching to another fake later only needs the pointer and a new Load, as the last test
    // of this fixture does.
    test::CurrentFake() = &fake;
    sl::UseRuntime(fake.Seams());
    Load(fake);
  }
  void Load(FakeRuntime& fake) {
    std::string reason;
    // A failed assertion here returns from Load only, not from the test that called it; the test
    // is still marked as failed.
    ASSERT_TRUE(sl::Load("/logs", reason, false)) << reason;
    // Support has to be reported again after each load. A test that changes fake_.support
    // therefore calls sl::Shutdown and Load before it expects a different answer.
    sl::ReportDeviceSupport(nullptr, nullptr, nullptr);
    // Loading makes calls of its own. Dropping them lets a test expect an exact or empty call list
    // for what the backend does.
    fake.calls.clear();
  }
  // After backend_.reset() the next call makes a fresh backend, which can log its one evaluation
  // error again. The wait function only counts, because context_ never gets a device that could be
  // waited for.
  UpscaleBackend& Backend() {
    if (!backend_) backend_ = SlDlssBackendWithWait(context_, [this] { ++waits_; });
    return *backend_;
  }
  // A frame token and this frame's constants.
  void BeginFrame() {
    // The qualifier matters: a bare BeginFrame() would find this method first and call itself.
    sl::BeginFrame();
    sl::SetConstants(sl::FrameConstants{});
    ASSERT_NE(sl::FrameToken(), nullptr);
    ASSERT_TRUE(sl::ConstantsSet());
  }

  FakeRuntime fake_;
  vk::Context context_;
  std::unique_ptr<UpscaleBackend> backend_;
  // Counts the waits of every backend made during one test. Resetting backend_ does not set it
  // back, so later expectations are running totals.
  int waits_ = 0;
};

// The reason starts as "stale" to show that a positive answer clears it instead of leaving old
// text behind.
TEST_F(SlDlssTest, SupportAnswers) {
  std::string reason = "stale";
  EXPECT_EQ(Backend().Kind(), UpscalerKind::Dlss);
  EXPECT_TRUE(Backend().CheckSupported(reason));
  EXPECT_EQ(reason, "");
  reason = "stale";
  EXPECT_TRUE(Backend().Init(reason));
  EXPECT_EQ(reason, "");
  EXPECT_TRUE(Backend().DenoiserSupported(reason));
  EXPECT_EQ(reason, "");

  // Any feature given 32 here is refused after the next load. The backend object is kept across
  // the shutdown, so the second half also shows that it asks for support again and does not
  // remember its first answer.
  fake_.support[sl::kFeatureDlss] = 32;
  fake_.support[sl::kFeatureDlssRayReconstruction] = 32;
  sl::Shutdown();
  Load(fake_);
  EXPECT_FALSE(Backend().CheckSupported(reason));
  EXPECT_EQ(reason, "Streamline's DLSS is not supported on this GPU");
  reason.clear();
  EXPECT_FALSE(Backend().Init(reason));
  EXPECT_EQ(reason, "Streamline's DLSS is not supported on this GPU");
  EXPECT_FALSE(Backend().DenoiserSupported(reason));
  EXPECT_EQ(reason, "feature not supported");
}

// Qualities 5 and 9 lie past the five mapped values and get mode 3, the same as quality 1. From
// the second round on, Configure first releases the previous setup and so records a mode 0 entry,
// which is why only the last record is compared.
TEST_F(SlDlssTest, QualityToDlssMode) {
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> table = {{0, 6}, {1, 3}, {2, 2}, {3, 1},
                                                                      {4, 4}, {5, 3}, {9, 3}};
  for (const auto& [quality, mode] : table) {
    ASSERT_TRUE(Backend().Configure(Config(quality)));
    EXPECT_EQ(fake_.dlssOptions.back().common.mode, mode) << "quality " << quality;
  }
}

TEST_F(SlDlssTest, ModelToPresetInEveryModeAndTheModelsName) {
  // The answer the fake gives for the optimal settings: the render size, then the smallest and the
  // largest size allowed. They reappear in the log line as 1280x720 and the range 960x540 to
  // 1920x1080.
  fake_.optimal = {{}, 1280, 720, 0.0f, 960, 540, 1920, 1080};
  const std::vector<std::tuple<std::uint32_t, std::uint32_t, const char*>> table = {
      {0, 0, "auto"}, {1, 11, "k"}, {2, 12, "l"}, {3, 13, "m"}, {4, 0, "auto"}};
  for (const auto& [model, preset, name] : table) {
    EXPECT_EQ(DlssRenderPreset(model), preset);
    test::LogCapture log;
    ASSERT_TRUE(Backend().Configure(Config(1, model)));
    // The record holds a preset for each of several modes. The model's preset goes into all of
    // them, so the choice holds whichever mode is active. Model 4 has no preset of its own and
    // ends at 0, "auto".
    for (std::uint32_t p : fake_.dlssOptions.back().common.presets) EXPECT_EQ(p, preset) << "model " << model;
    EXPECT_THAT(log.Lines("info"),
                ElementsAre("dlss (streamline): SR 1280x720 -> 1920x1080, mode 3, model " + std::string(name) +
                            " (preset " + std::to_string(preset) +
                            "), optimal render 1280x720 (range 960x540 to 1920x1080)"));
  }
}

// Each Configure must fill a new record instead of editing the last one. The modes set are 2, 0,
// 1, 0 and 4: three configurations with a release before the second and the third.
TEST_F(SlDlssTest, SuperResolutionOptionsStartFromTheInitialValues) {
  ASSERT_TRUE(Backend().Configure(Config(2, 1)));
  ASSERT_TRUE(Backend().Configure(Config(3, 2)));
  ASSERT_TRUE(Backend().Configure(Config(4, 3)));
  // Configure, release (mode off), configure, release, configure.
  ASSERT_EQ(fake_.dlssOptions.size(), 5u);
  const sl::DlssOptions& o = fake_.dlssOptions.back();
  EXPECT_EQ(o.header.kind, sl::RecordKind::kDlssOptions);
  EXPECT_EQ(o.header.version, 3u);
  EXPECT_EQ(o.common.mode, 4u);
  EXPECT_EQ(o.common.outputWidth, 1920u);
  EXPECT_EQ(o.common.outputHeight, 1080u);
  EXPECT_EQ(o.common.sharpness, 0.0f);
  // Configure leaves the pre-exposure at 1; the frame's own value is only sent by Evaluate.
  EXPECT_EQ(o.common.preExposure, 1.0f);
  EXPECT_EQ(o.common.exposureScale, 1.0f);
  EXPECT_EQ(o.common.colourBuffersHdr, sl::TriState::kTrue);
  EXPECT_EQ(o.common.indicatorInvertAxisX, sl::TriState::kFalse);
  EXPECT_EQ(o.common.indicatorInvertAxisY, sl::TriState::kFalse);
  EXPECT_EQ(o.common.useAutoExposure, sl::TriState::kFalse);
  EXPECT_EQ(o.common.alphaUpscaling, sl::TriState::kFalse);
  EXPECT_THAT(fake_.dlssOptionsViewports, ElementsAre(0u, 0u, 0u, 0u, 0u));
  // Both functions are fetched once and then kept, although the options are set five times. The
  // optimal settings are asked for three times, once per Configure, and not by the releases in
  // between.
  EXPECT_EQ(fake_.CallCount("slGetFeatureFunction slDLSSSetOptions"), 1);
  EXPECT_EQ(fake_.CallCount("slGetFeatureFunction slDLSSGetOptimalSettings"), 1);
  EXPECT_EQ(fake_.CallCount("slDLSSGetOptimalSettings"), 3);
  // What the optimal settings were asked for is the set record.
  EXPECT_EQ(fake_.optimalAsked.back().common.mode, 4u);
}

TEST_F(SlDlssTest, SetOptionsFailures) {
  {
    // The fetch fails here, so the options function is never reached. Nothing is kept from it: the
    // next block, on the same backend, fetches again and gets as far as the call, whose own code 5
    // is then logged.
    fake_.fetchResults["slDLSSSetOptions"] = 31;
    test::LogCapture log;
    EXPECT_FALSE(Backend().Configure(Config()));
    EXPECT_THAT(log.Lines("error"), ElementsAre("dlss (streamline): slDLSSSetOptions failed (31)"));
    fake_.fetchResults.clear();
  }
  {
    fake_.dlssSetResult = 5;
    test::LogCapture log;
    EXPECT_FALSE(Backend().Configure(Config()));
    EXPECT_THAT(log.Lines("error"), ElementsAre("dlss (streamline): slDLSSSetOptions failed (5)"));
    fake_.dlssSetResult = 0;
  }
  // Unconfigured: Release does nothing, Evaluate refuses.
  Backend().Release();
  // Neither failed Configure left anything to release, so there is no wait and no feature is
  // freed.
  EXPECT_EQ(waits_, 0);
  EXPECT_THAT(fake_.freed, IsEmpty());
  BeginFrame();
  test::LogCapture log;
  EXPECT_FALSE(Backend().Evaluate(Frame()));
  EXPECT_THAT(log.Lines("error"), ElementsAre(kMissing));
}

// The optimal settings are only used for the log line. Whether the function cannot be fetched or
// its call fails, Configure still succeeds without a line at any level, and evaluation works
// afterwards.
TEST_F(SlDlssTest, WithoutOptimalSettingsItIsConfiguredSilently) {
  for (sl::Result fetch : {31, 0}) {
    fake_.fetchResults["slDLSSGetOptimalSettings"] = fetch;
    fake_.optimalResult = fetch == 0 ? 3 : 0;  // the call itself fails in the second round
    test::LogCapture log;
    EXPECT_TRUE(Backend().Configure(Config()));
    EXPECT_THAT(log.Lines(), IsEmpty());
    BeginFrame();
    EXPECT_TRUE(Backend().Evaluate(Frame()));
  }
}

TEST_F(SlDlssTest, OutsideTheOptimalRangeOnlyBeyondItsBounds) {
  fake_.optimal = {{}, 1280, 720, 0.0f, 800, 450, 1920, 1080};
  // Only the part from " -> " on is used. The braces before it are never filled in; each case
  // writes its own size in front.
  const std::string line = "dlss (streamline): SR {}x{} -> 1920x1080, mode 3, model auto (preset 0), optimal render "
                           "1280x720 (range 800x450 to 1920x1080)";
  struct Case {
    std::uint32_t w, h;
    bool outside;
  };
  // Both bounds count as inside: 800 and 1920 pass while 799 and 1921 do not, and likewise 450 and
  // 1080 against 449 and 1081. Each case moves one side and keeps the other at 1280 or 720, so one
  // comparison alone decides the result.
  for (const Case& c : {Case{799, 720, true}, Case{800, 720, false}, Case{1920, 720, false}, Case{1921, 720, true},
                        Case{1280, 449, true}, Case{1280, 450, false}, Case{1280, 1080, false},
                        Case{1280, 1081, true}}) {
    UpscaleConfig config = Config();
    config.renderWidth = c.w;
    config.renderHeight = c.h;
    test::LogCapture log;
    // A size outside the range only adds to the log line; Configure still succeeds.
    ASSERT_TRUE(Backend().Configure(config));
    std::string expected = "dlss (streamline): SR " + std::to_string(c.w) + "x" + std::to_string(c.h) +
                           line.substr(line.find(" -> "));
    if (c.outside) expected += ", the render size is outside it";
    EXPECT_THAT(log.Lines("info"), ElementsAre(expected));
  }
}

// Configure releases the running super resolution before it finds that ray reconstruction is
// unsupported. The refusal is silent, and the old feature does not come back: the evaluation that
// follows is refused as unconfigured.
TEST_F(SlDlssTest, RayReconstructionUnsupportedReleasesAndStaysUnconfigured) {
  fake_.support[sl::kFeatureDlssRayReconstruction] = 32;
  sl::Shutdown();
  Load(fake_);
  ASSERT_TRUE(Backend().Configure(Config()));
  test::LogCapture log;
  EXPECT_FALSE(Backend().Configure(Config(1, 0, true)));
  EXPECT_THAT(log.Lines(), IsEmpty());
  EXPECT_EQ(waits_, 1);
  EXPECT_THAT(fake_.freed, ElementsAre(sl::kFeatureDlss));
  EXPECT_THAT(fake_.dlssdOptions, IsEmpty());
  BeginFrame();
  EXPECT_FALSE(Backend().Evaluate(Frame()));
  EXPECT_THAT(log.Lines("error"), ElementsAre(kMissing));
}

TEST_F(SlDlssTest, RayReconstructionConfigure) {
  test::LogCapture log;
  ASSERT_TRUE(Backend().Configure(Config(0, 2, true)));
  ASSERT_EQ(fake_.dlssdOptions.size(), 1u);
  const sl::DlssdOptions& o = fake_.dlssdOptions[0];
  EXPECT_EQ(o.header.kind, sl::RecordKind::kDlssdOptions);
  EXPECT_EQ(o.header.version, 3u);
  EXPECT_EQ(o.common.mode, 6u);
  EXPECT_EQ(o.common.outputWidth, 1920u);
  EXPECT_EQ(o.common.outputHeight, 1080u);
  EXPECT_EQ(o.common.colourBuffersHdr, sl::TriState::kTrue);
  EXPECT_EQ(o.normalRoughnessMode, 1u);
  // No frame is known yet at this point, so both matrices keep their initial fill of the largest
  // float. Evaluate puts the frame's matrices in.
  for (float v : o.worldToCameraView) EXPECT_EQ(v, std::numeric_limits<float>::max());
  for (float v : o.cameraViewToWorld) EXPECT_EQ(v, std::numeric_limits<float>::max());
  EXPECT_THAT(fake_.dlssdOptionsViewports, ElementsAre(0u));
  EXPECT_THAT(fake_.dlssOptions, IsEmpty());
  EXPECT_THAT(log.Lines("info"), ElementsAre("dlss (streamline): ray reconstruction 1280x720 -> 1920x1080, mode 6"));

  // A new fetch would now fail with 31, so the success of the next Configure proves that the
  // function from the first one is still in use.
  fake_.fetchResults["slDLSSDSetOptions"] = 31;
  ASSERT_TRUE(Backend().Configure(Config(0, 2, true)));  // kept: no new fetch
  fake_.dlssdSetResult = 9;
  test::LogCapture failed;
  EXPECT_FALSE(Backend().Configure(Config(0, 2, true)));
  EXPECT_THAT(failed.Lines("error"), ElementsAre("dlss (streamline): slDLSSDSetOptions failed (9)"));
}

// A failed fetch and a failed call share the same wording and differ only in the code: 31 comes
// from the fetch here, while the 9 in the previous test comes from the call.
TEST_F(SlDlssTest, RayReconstructionFetchFailure) {
  fake_.fetchResults["slDLSSDSetOptions"] = 31;
  test::LogCapture log;
  EXPECT_FALSE(Backend().Configure(Config(1, 0, true)));
  EXPECT_THAT(log.Lines("error"), ElementsAre("dlss (streamline): slDLSSDSetOptions failed (31)"));
}

TEST_F(SlDlssTest, EvaluatePreconditionsLogOnce) {
  struct Case {
    const char* name;
    bool configure, token, constants;
  };
  for (const Case& c : {Case{"no token", true, false, false}, Case{"no constants", true, true, false},
                        Case{"not configured", false, true, true}}) {
    SCOPED_TRACE(c.name);
    // The error line is logged once per backend, so every case needs a new one. Without the reset
    // the second and third cases would log nothing.
    backend_.reset();
    if (c.configure) { ASSERT_TRUE(Backend().Configure(Config())); }
    // With a result of 1 the runtime refuses the constants, which leaves a valid token without
    // constants set.
    fake_.constantsResult = c.constants ? 0 : 1;
    if (c.token) {
      sl::BeginFrame();
      sl::SetConstants(sl::FrameConstants{});
    } else {
      sl::Shutdown();  // drops the token
      Load(fake_);
    }
    test::LogCapture log;
    const std::size_t before = fake_.evaluations.size();
    EXPECT_FALSE(Backend().Evaluate(Frame()));
    EXPECT_FALSE(Backend().Evaluate(Frame()));
    EXPECT_THAT(log.Lines("error"), ElementsAre(kMissing));
    // The refusal happens before the runtime is asked to evaluate anything.
    EXPECT_EQ(fake_.evaluations.size(), before);
  }
}

TEST_F(SlDlssTest, SuperResolutionEvaluation) {
  ASSERT_TRUE(Backend().Configure(Config()));
  BeginFrame();
  // Drops the record made by Configure, so index 0 below is the one Evaluate sent itself. It
  // repeats the mode and carries this frame's pre-exposure.
  fake_.dlssOptions.clear();
  const UpscaleFrame frame = Frame();
  ASSERT_TRUE(Backend().Evaluate(frame));
  ASSERT_EQ(fake_.dlssOptions.size(), 1u);
  EXPECT_EQ(fake_.dlssOptions[0].common.preExposure, 0.75f);
  EXPECT_EQ(fake_.dlssOptions[0].common.exposureScale, 1.0f);
  EXPECT_EQ(fake_.dlssOptions[0].common.mode, 3u);
  ASSERT_EQ(fake_.evaluations.size(), 1u);
  const FakeRuntime::Evaluation& e = fake_.evaluations[0];
  EXPECT_EQ(e.feature, sl::kFeatureDlss);
  EXPECT_EQ(e.token, sl::FrameToken());
  EXPECT_EQ(e.commandBuffer, reinterpret_cast<void*>(0xC0FFEE));
  // One viewport handle followed by the five tags. The handle comes first in the list.
  ASSERT_EQ(e.kinds.size(), 6u);
  EXPECT_EQ(e.kinds[0], sl::RecordKind::kViewportHandle);
  EXPECT_EQ(e.viewport, 0u);
  ASSERT_EQ(e.tags.size(), 5u);
  struct Tag {
    std::uint32_t type, layout, w, h;
    const UpscaleImage* image;
  };
  // The order is part of the expectation, since tags are compared by index. The output is the only
  // image the feature writes and the only one with layout 1; the others have layout 5.
  const std::vector<Tag> expected = {{3, 5, 1280, 720, &frame.colour},
                                     {4, 1, 1920, 1080, &frame.output},
                                     {0, 5, 1280, 720, &frame.depth},
                                     {1, 5, 1280, 720, &frame.motionVectors},
                                     {13, 5, 1, 1, &frame.exposure}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const sl::ResourceTag& t = e.tags[i];
    const sl::Resource& r = e.resources[i];
    const Tag& x = expected[i];
    EXPECT_EQ(t.bufferType, x.type);
    EXPECT_EQ(t.lifecycle, 2u);
    EXPECT_EQ(t.extent.top, 0u);
    EXPECT_EQ(t.extent.left, 0u);
    EXPECT_EQ(t.extent.width, x.w);
    EXPECT_EQ(t.extent.height, x.h);
    EXPECT_EQ(r.type, sl::kResourceTex2d);
    EXPECT_EQ(r.native, reinterpret_cast<void*>(x.image->image));
    EXPECT_EQ(r.memory, nullptr);
    EXPECT_EQ(r.view, reinterpret_cast<void*>(x.image->view));
    EXPECT_EQ(r.state, x.layout);
    EXPECT_EQ(r.width, x.image->width);
    EXPECT_EQ(r.height, x.image->height);
    EXPECT_EQ(r.nativeFormat, x.image->format);
    EXPECT_EQ(r.usage, x.image->usage);
    EXPECT_EQ(r.mipLevels, 1u);
    EXPECT_EQ(r.arrayLayers, 1u);
    EXPECT_EQ(r.gpuVirtualAddress, 0u);
    EXPECT_EQ(r.flags, 0u);
  }
}

// One missing guide is enough to refuse the frame, although the other two are present. The second
// half then checks the tags, the matrices and the two optional images of an accepted frame.
TEST_F(SlDlssTest, RayReconstructionEvaluation) {
  ASSERT_TRUE(Backend().Configure(Config(1, 0, true)));
  BeginFrame();
  {
    UpscaleFrame frame = RayReconstructionFrame();
    frame.specularAlbedo = {};
    test::LogCapture log;
    EXPECT_FALSE(Backend().Evaluate(frame));
    EXPECT_THAT(log.Lines("error"),
                ElementsAre("dlss (streamline): ray reconstruction has no guide buffers this frame"));
    EXPECT_THAT(fake_.evaluations, IsEmpty());
  }
  // Starts the second half with a backend that has not yet logged an error. The refused frame left
  // no evaluation behind, so the next one is at index 0.
  backend_.reset();
  ASSERT_TRUE(Backend().Configure(Config(1, 0, true)));
  BeginFrame();
  UpscaleFrame frame = RayReconstructionFrame();
  ASSERT_TRUE(Backend().Evaluate(frame));
  ASSERT_EQ(fake_.evaluations.size(), 1u);
  EXPECT_EQ(fake_.evaluations[0].feature, sl::kFeatureDlssRayReconstruction);
  std::vector<std::uint32_t> types;
  for (const sl::ResourceTag& t : fake_.evaluations[0].tags) types.push_back(t.bufferType);
  // The five super resolution tags come first in their usual order, then the guides 7, 8 and 14.
  // Together with the viewport handle that makes nine records.
  EXPECT_THAT(types, ElementsAre(3u, 4u, 0u, 1u, 13u, 7u, 8u, 14u));
  EXPECT_EQ(fake_.evaluations[0].kinds.size(), 9u);
  for (std::size_t i = 5; i < 8; ++i) {
    EXPECT_EQ(fake_.evaluations[0].tags[i].extent.width, 1280u);
    EXPECT_EQ(fake_.evaluations[0].tags[i].extent.height, 720u);
    EXPECT_EQ(fake_.evaluations[0].resources[i].state, 5u);
  }

  // The options: pre-exposure and both matrices, the inverse in doubles.
  const sl::DlssdOptions& o = fake_.dlssdOptions.back();
  EXPECT_EQ(o.common.preExposure, 0.75f);
  EXPECT_EQ(o.common.exposureScale, 1.0f);
  glm::dmat4 m;
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) m[c][r] = frame.worldToView[static_cast<std::size_t>(c * 4 + r)];
  }
  // The comparison below is exact, so the inverse must be computed in doubles and narrowed at the
  // end, just as it is here. An inverse computed in floats could differ in the last bit.
  const glm::dmat4 inverse = glm::inverse(m);
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      EXPECT_EQ(o.worldToCameraView[c * 4 + r], frame.worldToView[static_cast<std::size_t>(c * 4 + r)]);
      EXPECT_EQ(o.cameraViewToWorld[c * 4 + r], static_cast<float>(inverse[c][r])) << c << "," << r;
    }
  }

  // The optional images are added behind the guides when they are present, as types 42 and then
  // 40. The tags before them keep their places.
  frame.specularHitDistance = Image(9, 1280, 720);
  frame.colourBeforeTransparency = Image(10, 1280, 720);
  ASSERT_TRUE(Backend().Evaluate(frame));
  types.clear();
  for (const sl::ResourceTag& t : fake_.evaluations[1].tags) types.push_back(t.bufferType);
  EXPECT_THAT(types, ElementsAre(3u, 4u, 0u, 1u, 13u, 7u, 8u, 14u, 42u, 40u));
}

// Four failures follow each other: the runtime's code 7 twice, a frame without a guide, and no
// token after the shutdown. Only the first is logged, even though the last is of another kind, so
// the limit covers all evaluation errors of a backend together.
TEST_F(SlDlssTest, TheFirstEvaluationErrorIsTheOnlyLine) {
  for (bool rr : {false, true}) {
    SCOPED_TRACE(rr ? "ray reconstruction" : "super resolution");
    backend_.reset();
    ASSERT_TRUE(Backend().Configure(Config(1, 0, rr)));
    BeginFrame();
    fake_.evaluateResult = 7;
    test::LogCapture log;
    const UpscaleFrame frame = rr ? RayReconstructionFrame() : Frame();
    EXPECT_FALSE(Backend().Evaluate(frame));
    EXPECT_FALSE(Backend().Evaluate(frame));
    UpscaleFrame noGuides = frame;
    noGuides.diffuseAlbedo = {};
    EXPECT_FALSE(Backend().Evaluate(noGuides));
    sl::Shutdown();  // no token: another kind of error
    EXPECT_FALSE(Backend().Evaluate(frame));
    EXPECT_THAT(log.Lines("error"),
                ElementsAre(std::string("dlss (streamline): ") + (rr ? "ray reconstruction " : "") +
                            "slEvaluateFeature failed (7)"));
    // The next round configures a new backend, so the runtime has to be loaded again and must stop
    // failing.
    fake_.evaluateResult = 0;
    Load(fake_);
  }
}

// The list of freed features and the wait count both grow through the whole test, so each
// expectation includes the earlier steps.
TEST_F(SlDlssTest, ReleaseFreesTheActiveFeature) {
  Backend().Release();
  EXPECT_EQ(waits_, 0);
  EXPECT_THAT(fake_.calls, IsEmpty());

  ASSERT_TRUE(Backend().Configure(Config()));
  fake_.calls.clear();
  Backend().Release();
  EXPECT_EQ(waits_, 1);
  EXPECT_EQ(fake_.dlssOptions.back().common.mode, 0u);
  // The feature is switched off with a mode 0 record before its resources are freed.
  EXPECT_THAT(fake_.calls, ElementsAre("slDLSSSetOptions", "slFreeResources"));
  EXPECT_THAT(fake_.freed, ElementsAre(sl::kFeatureDlss));
  Backend().Release();  // configured was cleared
  EXPECT_EQ(waits_, 1);

  // The backend was released just above, so this Configure has nothing to free and adds no wait.
  // The count only reaches 2 with the Configure after it.
  ASSERT_TRUE(Backend().Configure(Config(1, 0, true)));
  fake_.calls.clear();
  // A second Configure releases what the first made.
  ASSERT_TRUE(Backend().Configure(Config()));
  EXPECT_EQ(waits_, 2);
  EXPECT_EQ(fake_.dlssdOptions.back().common.mode, 0u);
  EXPECT_THAT(fake_.freed, ElementsAre(sl::kFeatureDlss, sl::kFeatureDlssRayReconstruction));
  // The destructor releases.
  backend_.reset();
  EXPECT_EQ(waits_, 3);
  EXPECT_THAT(fake_.freed,
              ElementsAre(sl::kFeatureDlss, sl::kFeatureDlssRayReconstruction, sl::kFeatureDlss));
  EXPECT_EQ(fake_.dlssOptions.back().common.mode, 0u);
}

// The factory the host uses waits for the context's own device.
TEST_F(SlDlssTest, TheHostsFactoryWaitsForTheContextsDevice) {
  test::TestContext t;
  ASSERT_TRUE(t.Create());
  {
    // The inner scope destroys the backend before the validation messages are read, so messages
    // caused by its destructor are reported too.
    std::unique_ptr<UpscaleBackend> backend = SlDlssBackend(t.context);
    ASSERT_TRUE(backend->Configure(Config()));
    backend->Release();
    EXPECT_THAT(fake_.freed, ElementsAre(sl::kFeatureDlss));
  }
  for (const std::string& e : t.recorder.Take()) ADD_FAILURE() << "validation: " << e;
}

// The kept functions point into the plug-ins of the runtime that was loaded
// when they were fetched: after a shutdown and a new load, Configure fetches
// through the new runtime's table.
TEST_F(SlDlssTest, KeptFunctionsAreFetchedAgainAfterANewLoad) {
  ASSERT_TRUE(Backend().Configure(Config()));
  EXPECT_THAT(fake_.dlssOptionsTables, ElementsAre(1));
  // Must come before the shutdown, so that the release still goes to the runtime that made the
  // feature.
  backend_.reset();
  sl::Shutdown();

  FakeRuntime second;
  second.files = fake_.files;
  second.tableId = 2;
  // The seams set in SetUp stay installed. Moving this pointer is enough to send the next load to
  // the second fake, whose table id of 2 tells its functions from the first one's.
  test::CurrentFake() = &second;
  Load(second);
  ASSERT_TRUE(Backend().Configure(Config()));
  EXPECT_EQ(second.CallCount("slGetFeatureFunction slDLSSSetOptions"), 1);
  EXPECT_EQ(second.CallCount("slGetFeatureFunction slDLSSGetOptimalSettings"), 1);
  EXPECT_THAT(second.dlssOptionsTables, ElementsAre(2));
  // The second fake is a local and is gone before TearDown runs. The backend has to release while
  // it is still alive, and the pointer must then go back to the fixture's fake.
  backend_.reset();
  test::CurrentFake() = &fake_;
}

}  // namespace
}  // namespace hv
