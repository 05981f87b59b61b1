// FSR Ray Regeneration on the recording fake runtime and the fake FidelityFX
// loader: the probe's stops and lines, the context's descriptors and lines,
// a failed creation, the dispatch's history rule, guides, signals, states
// and restore, a failed dispatch and abandonment, and AMD's message sink
// from eight threads.
#include "upscale/d3d12/fsr_ray_regeneration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include <fmt/format.h>

#include "fsr_d3d12_fixture.h"
#include "platform/env.h"
#include "platform/threads.h"
#include "support/common/log_capture.h"
#include "support/gpu/fake_device.h"

namespace hv::gpu::d3d12::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kNeedsAmd = "FSR Ray Regeneration needs an AMD Radeon GPU with DirectX 12";
// One text covers several stops in ProbeOutcomes: missing exports, a failed first or second query,
// an empty list and a list of 256 entries. The log lines and the recorded calls tell them apart.
constexpr const char* kNoOffer =
    "AMD's driver offers no FSR Ray Regeneration for this GPU (AMD lists the Radeon RX 9000 series and Windows 11)";
constexpr const char* kAvailable = "fsr rr: provider available, checked again at context creation";

class RayRegenerationTest : public FsrD3d12Fixture {
 protected:
  void TearDown() override {
    // The object was made from *device, so it is destroyed before the fixture takes the device
    // down.
    rr.reset();
    FsrD3d12Fixture::TearDown();
  }
  FsrRayRegeneration& Rr() {
    // Made on first use, and made anew after a test resets `rr`. Probe results and failures are
    // remembered per object, so each table row needs a new one.
    if (rr == nullptr) rr = std::make_unique<FsrRayRegeneration>(*device);
    return *rr;
  }
  std::string Folder(const char* file) const { return (hv::test::FakeProgramFolder() / file).string(); }
  // The probe's lines up to the provider list on this fake adapter.
  std::vector<std::string> Opening(std::uint32_t vendor) const {
    // The vendor is printed as four hex digits, so 0x10de becomes "10de". "version no version" is
    // the expected text: the words "no version" stand where a version number would be, for files
    // that give none.
    return {fmt::format("fsr rr: Fake GPU (vendor {:04x} device 2684)", vendor),
            fmt::format("fsr rr: {} version no version at {}", kLoader, Folder(kLoader)),
            fmt::format("fsr rr: {} version no version at {}", kDenoiser, Folder(kDenoiser))};
  }
  // A context at 64x32 on AMD with provider "1.2.1" and the images of one
  // dispatch.
  void Ready() {
    ASSERT_NO_FATAL_FAILURE(MakeDevice(kAmd));
    ASSERT_NO_FATAL_FAILURE(Place({"1.2.1"}));
    // The context is created without a call to Probe first, so CreateContext must be able to do
    // its own checking.
    ASSERT_TRUE(Rr().CreateContext(64, 32));
    for (std::uint32_t i = 0; i < RayRegenerationInputs::kGuides; ++i) {
      // Guide 0 is the linear depth and gets format 100, which the log prints as R32F. The other
      // guides get 97, printed as RGBA16F.
      in.guides[i] = Upscale(MakeImage(i == 0 ? 100 : 97, kUsageSampled));
    }
    for (std::uint32_t s = 0; s < RayRegenerationInputs::kSignals; ++s) {
      in.noisy[s] = Upscale(MakeImage(97, kUsageSampled));
      // The outputs are storage images because the denoiser writes to them. In the log their usage
      // is 0x2, against 0x0 for the sampled inputs.
      in.denoised[s] = Upscale(MakeImage(97, kUsageStorage));
    }
    in.commandList = list;
    in.renderWidth = 64;
    in.renderHeight = 32;
    // The tests count on from frame 10, since a jump in the index would restart the history.
    in.frameIndex = 10;
    in.nearPlane = 0.1f;
  }

  std::unique_ptr<FsrRayRegeneration> rr;
  // Filled by Ready. Tests change single members before a dispatch, and the values stay for later
  // dispatches in the same test.
  RayRegenerationInputs in;
};

// ------------------------------------------------------------------ probe

TEST_F(RayRegenerationTest, ProbeOutcomes) {
  // An empty `status` means that Probe answers true and clears the reason. `opening` and `loaded`
  // are separate because a loader without the needed exports is loaded but stops the probe before
  // its opening lines.
  struct Case {
    const char* name;
    std::uint32_t vendor;
    const char* inputCheck;
    const char* loader;  // null: no loader file
    bool denoiser;
    std::vector<const char*> names;
    std::uint64_t count;       // nonzero: the count the first query answers
    std::uint32_t firstCode;   // the first query's code
    std::uint32_t laterCode;   // the second's
    std::string status;        // empty: available
    std::vector<std::string> lines;  // after the opening lines (none without `opening`)
    bool opening;
    bool loaded;  // the loader was loaded
  };
  // The bracket is left open for the rows to close with their code: "7)" gives "none (query 7)"
  // for a failed query and "0)" gives "none (query 0)" for an empty list.
  const std::string none = std::string("fsr rr: ") + kDenoiser + " providers for this GPU: none (query ";
  const std::string missingDenoiser = std::string(kDenoiser) + " is missing next to " + kProgramFileName;
  const std::string missingLoader = std::string(kLoader) + " is missing next to " + kProgramFileName;
  // The rows run through the probe's stops: vendor, files, load, exports, first query, count and
  // second query. The input check's "2" lifts the vendor stop, and a missing ffxConfigure is no
  // stop at all. A null name is listed as "?" and does not end the probe.
  for (const Case& c : std::vector<Case>{
           {"another vendor", 0x10de, nullptr, HV_FAKE_FFX, true, {"1.2.1"}, 0, 0, 0, kNeedsAmd,
            {std::string("fsr rr: ") + kNeedsAmd}, false, false},
           {"another vendor with the input check's 2", 0x10de, "2", HV_FAKE_FFX, true, {"1.2.1"}, 0, 0, 0, "",
            {"fsr rr: " + std::string(kDenoiser) + " providers for this GPU: 1.2.1", kAvailable}, true, true},
           {"no denoiser file", kAmd, nullptr, HV_FAKE_FFX, false, {"1.2.1"}, 0, 0, 0, missingDenoiser,
            {"fsr rr: " + missingDenoiser}, false, false},
           {"no loader file", kAmd, nullptr, nullptr, true, {}, 0, 0, 0, missingLoader, {"fsr rr: " + missingLoader},
            false, false},
           {"a failing load", kAmd, nullptr, "text", true, {}, 0, 0, 0, "FSR Ray Regeneration loader failed (0)",
            {"fsr rr: FSR Ray Regeneration loader failed (0)"}, false, false},
           {"missing exports", kAmd, nullptr, HV_FAKE_FFX_NO_DISPATCH, true, {"1.2.1"}, 0, 0, 0, kNoOffer,
            {std::string("fsr rr: ") + kNoOffer}, false, true},
           {"no ffxConfigure is allowed", kAmd, nullptr, HV_FAKE_FFX_NO_CONFIGURE, true, {"1.2.1"}, 0, 0, 0, "",
            {"fsr rr: " + std::string(kDenoiser) + " providers for this GPU: 1.2.1", kAvailable}, true, true},
           {"a failed query", kAmd, nullptr, HV_FAKE_FFX, true, {"1.2.1"}, 0, 7, 0, kNoOffer,
            {none + "7)", std::string("fsr rr: ") + kNoOffer}, true, true},
           {"an empty list", kAmd, nullptr, HV_FAKE_FFX, true, {}, 0, 0, 0, kNoOffer,
            {none + "0)", std::string("fsr rr: ") + kNoOffer}, true, true},
           {"a failed second query", kAmd, nullptr, HV_FAKE_FFX, true, {"1.2.1"}, 0, 0, 8, kNoOffer,
            {std::string("fsr rr: ") + kNoOffer}, true, true},
           {"256 entries", kAmd, nullptr, HV_FAKE_FFX, true, {}, 256, 0, 0, kNoOffer,
            {std::string("fsr rr: ") + kNoOffer}, true, true},
           {"a null first name", kAmd, nullptr, HV_FAKE_FFX, true, {nullptr, "1.2.2"}, 0, 0, 0, "",
            {"fsr rr: " + std::string(kDenoiser) + " providers for this GPU: ?, 1.2.2", kAvailable}, true, true},
       }) {
    SCOPED_TRACE(c.name);
    rr.reset();
    ffx = FakeFfx{};
    device.reset();
    Clear();
    if (c.inputCheck != nullptr) {
      env.Set("HV_FSR_RR_INPUT_CHECK", c.inputCheck);
    } else {
      env.Unset("HV_FSR_RR_INPUT_CHECK");
    }
    ResetAmdInferenceSwitch();
    ASSERT_NO_FATAL_FAILURE(MakeDevice(c.vendor));
    if (c.loader == nullptr) {
      // Only the denoiser file is placed, so the missing loader is the one thing left to report.
      hv::test::PlaceRuntime(kDenoiser, HV_FAKE_RUNTIME_FILE);
    } else if (c.loader == std::string("text")) {
      hv::test::WriteFileText(hv::test::FakeProgramFolder() / kLoader, "not a library");
      hv::test::PlaceRuntime(kDenoiser, HV_FAKE_RUNTIME_FILE);
    } else {
      // The second argument leaves out the upscaler file. Rows that end as available show that the
      // probe does not need it.
      ASSERT_NO_FATAL_FAILURE(Place(c.names, false, c.denoiser, c.loader));
      // The fake answers a count of 256 although no names are placed. The probe has to refuse from
      // the count alone, before it makes arrays.
      if (c.count != 0) ffx.reset(c.count, 0, 0);
      if (c.firstCode != 0 || c.laterCode != 0) {
        ffx.reset(0, c.firstCode, c.laterCode);
        // The names follow the reset, so in the failed-query rows the provider is on offer and
        // only the code causes the refusal.
        ffx.Names(c.names);
      }
    }
    const std::size_t before = ffx.Calls().size();
    hv::test::LogCapture probeLog;
    std::string reason = "unset";
    EXPECT_EQ(Rr().Probe(reason), c.status.empty());
    EXPECT_EQ(reason, c.status);
    // The opening lines depend on the row's vendor and on the folder of this run, so they are
    // built here and the row's own lines follow.
    std::vector<std::string> expected = c.opening ? Opening(c.vendor) : std::vector<std::string>{};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(probeLog.Lines("info"), expected);
    if (!c.loaded) {
      EXPECT_EQ(ffx.Calls().size(), before) << "nothing was asked of the loader";
    }
    // An accepted count would lead to a second query with arrays, so a single recorded call shows
    // that the probe stopped after the first.
    if (c.count == 256) {
      const std::vector<std::string> calls = ffx.Calls();
      EXPECT_EQ(calls.size(), 1u) << "no arrays for 256 entries";
    }
    // A second probe calls nothing and repeats the answer.
    const std::size_t calls = ffx.Calls().size();
    hv::test::LogCapture quiet;
    // Setting the text again proves that the second probe writes the reason itself, also when the
    // answer is an empty string.
    reason = "unset";
    EXPECT_EQ(Rr().Probe(reason), c.status.empty());
    EXPECT_EQ(reason, c.status);
    EXPECT_EQ(ffx.Calls().size(), calls);
    EXPECT_THAT(quiet.Lines(), IsEmpty());
  }
}

TEST_F(RayRegenerationTest, TheProbeAsksForTheDenoisersOfTheNativeDevice) {
  ASSERT_NO_FATAL_FAILURE(MakeDevice(kAmd));
  ASSERT_NO_FATAL_FAILURE(Place({"1.2.1"}));
  std::string reason;
  ASSERT_TRUE(Rr().Probe(reason));
  EXPECT_EQ(ffx.lastQueryDevice(), device->NativeDevice());
  // The same two-step fetch as for the upscalers: the count with null arrays first, then arrays
  // with capacity 1 for the one placed name.
  EXPECT_THAT(ffx.Calls(), ElementsAre("ffxQuery context=0 chain=4 end=null count=set ids=null names=null capacity=0",
                                       "ffxQuery context=0 chain=4 end=null count=set ids=set names=set capacity=1"));
}

// ------------------------------------------------------------------ context

TEST_F(RayRegenerationTest, TheContextsDescriptorsAndLines) {
  struct Case {
    const char* validate;
    const char* word;
    int flags;
  };
  // Validation is on unless it is turned off: unset and "1" give flags 2, and "0" gives 0. "0x"
  // also turns it off, so the value does not have to be exactly "0".
  for (const Case& c : {Case{nullptr, "on", 2}, Case{"1", "on", 2}, Case{"0", "off", 0}, Case{"0x", "off", 0}}) {
    SCOPED_TRACE(c.validate != nullptr ? c.validate : "unset");
    rr.reset();
    ffx = FakeFfx{};
    device.reset();
    Clear();
    if (c.validate != nullptr) {
      env.Set("HV_FSR_RR_VALIDATE", c.validate);
    } else {
      // An unset variable is a case of its own, so a value left by an earlier row must not
      // survive.
      env.Unset("HV_FSR_RR_VALIDATE");
    }
    ASSERT_NO_FATAL_FAILURE(MakeDevice(kAmd));
    ASSERT_NO_FATAL_FAILURE(Place({"1.2.1", "1.2.0"}));
    std::string reason;
    // Probing first keeps the two provider queries out of the slice taken below.
    ASSERT_TRUE(Rr().Probe(reason));
    const std::size_t before = ffx.Calls().size();
    hv::test::LogCapture created;
    ASSERT_TRUE(Rr().CreateContext(1280, 720));
    EXPECT_TRUE(Rr().HasContext());
    const std::vector<std::string> all = ffx.Calls();
    // The slice starts after the probe, so the list holds only what CreateContext called.
    const std::vector<std::string> calls(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    // The message callback is connected while there is no context, ahead of the creation, so
    // messages raised during creation can already arrive. The queries for defaults and video
    // memory follow. The defaults are asked for by key in the order 3, 4, 2, 6, 1, 5, which is
    // also the order of the log line.
    EXPECT_THAT(calls,
                ElementsAre("ffxConfigure context=0 chain=7 end=null message effect=0x50000 level=0xfffffff "
                            "callback=set",
                            fmt::format("ffxCreateContext context=0 chain=327681,2,5 end=null rr version=0x402000 "
                                        "render=1280x720 mode=0x36 validation={} d3d12=set override=100",
                                        c.flags),
                            "ffxQuery context=1 chain=327809 end=null key=3",
                            "ffxQuery context=1 chain=327809 end=null key=4",
                            "ffxQuery context=1 chain=327809 end=null key=2",
                            "ffxQuery context=1 chain=327809 end=null key=6",
                            "ffxQuery context=1 chain=327809 end=null key=1",
                            "ffxQuery context=1 chain=327809 end=null key=5",
                            "ffxQuery context=1 chain=327810 end=null device=set render=1280x720"));
    EXPECT_EQ(ffx.lastD3d12Device(), device->NativeDevice());
    // The fake answers each default with its key plus 0.5, so a mixed-up key would show: key 3
    // gives max radiance 3.5 and key 1 gives normal strength 1.5. The id 0x64 is the override=100
    // of the create call, and it belongs to 1.2.1, the first of the two listed providers.
    EXPECT_THAT(created.Lines("info"),
                ElementsAre(fmt::format("fsr rr: Ray Regeneration 1.2.1 (id 0x64, built against 0x402000) created at "
                                        "1280x720, four radiance signals, validation {}",
                                        c.word),
                            "fsr rr: amdxc64.dll not loaded", "fsr rr: amdxcffx64.dll not loaded",
                            "fsr rr: AMD's defaults: max radiance 3.5, radiance clip k 4.5, stability bias 2.5, "
                            "disocclusion threshold 6.5, normal strength 1.5, kernel relaxation 5.5",
                            "fsr rr: AMD's video memory 96 MB, 32 MB of it aliasable"));
    EXPECT_THAT(created.Lines("warn"), IsEmpty());
  }
}

TEST_F(RayRegenerationTest, RefusedMessagesOnlyWarnAndFailedQueriesAreNamed) {
  ASSERT_NO_FATAL_FAILURE(MakeDevice(kAmd));
  ASSERT_NO_FATAL_FAILURE(Place({"1.2.1"}));
  // The three codes go to connecting the messages, to the queries for defaults and to the memory
  // query, in that order. None of them fails the creation: 3 becomes a warning, 4 appears beside
  // each default's name and 5 leaves out the memory line.
  ffx.setDenoiserCodes(3, 4, 5);
  ASSERT_TRUE(Rr().CreateContext(64, 32));
  EXPECT_THAT(log.Lines("warn"), ElementsAre("fsr rr: AMD's messages not connected (3)"));
  EXPECT_THAT(log.Lines("info"),
              ::testing::Contains("fsr rr: AMD's defaults: max radiance query failed (4), radiance clip k query "
                                  "failed (4), stability bias query failed (4), disocclusion threshold query failed "
                                  "(4), normal strength query failed (4), kernel relaxation query failed (4)"));
  for (const std::string& line : log.Lines("info")) {
    EXPECT_THAT(line, ::testing::Not(::testing::StartsWith("fsr rr: AMD's video memory")));
  }
}

TEST_F(RayRegenerationTest, WithoutConfigureNoMessagesAreConnected) {
  ASSERT_NO_FATAL_FAILURE(MakeDevice(kAmd));
  // This loader has no ffxConfigure. The context must still be created, and the step for messages
  // is skipped without a call.
  ASSERT_NO_FATAL_FAILURE(Place({"1.2.1"}, false, true, HV_FAKE_FFX_NO_CONFIGURE));
  ASSERT_TRUE(Rr().CreateContext(64, 32));
  for (const std::string& call : ffx.Calls()) {
    EXPECT_THAT(call, ::testing::Not(::testing::StartsWith("ffxConfigure")));
  }
}

TEST_F(RayRegenerationTest, AFailedCreationRevertsForGood) {
  // A failing creation may or may not leave a context behind. Both ways must end in the same
  // state, but only a context that was handed out has to be destroyed.
  for (const bool handedOut : {false, true}) {
    SCOPED_TRACE(handedOut);
    rr.reset();
    ffx = FakeFfx{};
    device.reset();
    Clear();
    ASSERT_NO_FATAL_FAILURE(MakeDevice(kAmd));
    ASSERT_NO_FATAL_FAILURE(Place({"1.2.1"}));
    ffx.setDenoiserCreate(11, handedOut);
    hv::test::LogCapture failed;
    EXPECT_FALSE(Rr().CreateContext(64, 32));
    EXPECT_FALSE(Rr().HasContext());
    EXPECT_EQ(Rr().Status(), "FSR Ray Regeneration context creation failed (11)");
    EXPECT_THAT(failed.Lines("warn"),
                ElementsAre("fsr rr: FSR Ray Regeneration context creation failed (11); reverting to the port "
                            "denoiser"));
    // Both sides are booleans: the last call is a destroy exactly when the fake handed out a
    // context together with the error.
    EXPECT_EQ(ffx.Calls().back().rfind("ffxDestroyContext", 0) == 0, handedOut)
        << "a context handed out with the failure is destroyed";
    // The fake would now accept a creation, so the false answer below can come only from the
    // remembered failure.
    ffx.setDenoiserCreate(0, false);
    const std::size_t calls = ffx.Calls().size();
    EXPECT_FALSE(Rr().CreateContext(64, 32));
    EXPECT_EQ(ffx.Calls().size(), calls) << "every later creation answers false without a call";
    std::string reason;
    // Probe gives the creation failure as its reason, although the provider query itself had
    // succeeded.
    EXPECT_FALSE(Rr().Probe(reason));
    EXPECT_EQ(reason, "FSR Ray Regeneration context creation failed (11)");
  }
}

// ------------------------------------------------------------------ dispatch

TEST_F(RayRegenerationTest, TheHistoryRule) {
  // `flags` and `delta` are expected results. Flags 3 has the lowest bit set, which marks a
  // restarted history, and flags 2 is a continued one.
  struct Step {
    const char* name;
    std::uint32_t frame;
    std::array<float, 3> camera;
    bool reset;
    bool recreate;  // a new context first
    std::uint32_t flags;
    std::array<float, 3> delta;
  };
  ASSERT_NO_FATAL_FAILURE(Ready());
  // The delta is the previous camera minus the current one: from (2, 0, 0) to (2, 1, 0.5) it is
  // (0, -1, -0.5). A move of exactly 2.0 continues, and 2.5 (z from 0.5 to 3.0) restarts with a
  // zero delta. The step after a restart continues, so a restarting dispatch still records its
  // frame and camera.
  for (const Step& s : std::vector<Step>{
           {"the first dispatch on a context", 10, {0, 0, 0}, false, false, 3, {0, 0, 0}},
           {"the next frame, a move of exactly 2.0", 11, {2, 0, 0}, false, false, 2, {-2, 0, 0}},
           {"a small move", 12, {2, 1, 0.5f}, false, false, 2, {0, -1, -0.5f}},
           {"reset", 13, {2, 1, 0.5f}, true, false, 3, {0, 0, 0}},
           {"a frame jump of 2", 15, {2, 1, 0.5f}, false, false, 3, {0, 0, 0}},
           {"a move of 2.5", 16, {2, 1, 3.0f}, false, false, 3, {0, 0, 0}},
           {"continuous again", 17, {2, 1, 3.0f}, false, false, 2, {0, 0, 0}},
           {"the first on a new context", 18, {2, 1, 3.0f}, false, true, 3, {0, 0, 0}},
       }) {
    SCOPED_TRACE(s.name);
    // Frame 18 follows 17 and the camera stands still, so the new context is the only reason for
    // this restart.
    if (s.recreate) {
      ASSERT_TRUE(Rr().CreateContext(64, 32));
    }
    in.frameIndex = s.frame;
    in.cameraPosition = s.camera;
    in.reset = s.reset;
    ASSERT_TRUE(Rr().Dispatch(in));
    const FfxDispatchDenoiserDesc& d = *ffx.lastDenoise();
    EXPECT_EQ(d.flags, s.flags);
    EXPECT_EQ(d.frameIndex, s.frame);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(d.cameraPositionDelta[i], s.delta[static_cast<std::size_t>(i)]) << i;
  }
}

TEST_F(RayRegenerationTest, TheDispatchsGuidesSignalsStatesAndRestore) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  using R = RayRegenerationInputs;
  // Each guide gets another state to test the mapping. Pixel shader resource, 0x80, becomes 8, and
  // both shader resource bits together, 0xC0, become 12, which is 8 plus 4. The two copy states
  // fall back to 1.
  ImageOf(HandleOf(in.guides[R::kLinearDepth].d3d12Image))->state = D3D12_RESOURCE_STATE_COPY_SOURCE;
  ImageOf(HandleOf(in.guides[R::kMotionVectors].d3d12Image))->state = D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;
  ImageOf(HandleOf(in.guides[R::kNormals].d3d12Image))->state = D3D12_RESOURCE_STATE_ALL_SHADER_RESOURCE;
  ImageOf(HandleOf(in.guides[R::kDiffuseAlbedo].d3d12Image))->state = D3D12_RESOURCE_STATE_COPY_DEST;
  ImageOf(HandleOf(in.denoised[0].d3d12Image))->state = D3D12_RESOURCE_STATE_UNORDERED_ACCESS;
  // A missing guide does not stop the dispatch. It is passed as a null resource and logged as a
  // warning instead of an input line.
  in.guides[R::kSpecularAlbedo] = {};  // missing
  in.jitter = {0.25f, -0.5f};
  // These values only have to turn up in the log: elements 0 and 5 as x and y, 14 as the second z
  // number and 11 as w. view[2] becomes the first number of the view direction.
  in.projection[0] = 1.5f;
  in.projection[5] = 2.0f;
  in.projection[11] = -1.0f;
  in.projection[14] = 0.1f;
  in.view[2] = 0.5f;
  const std::uint64_t restores = RestoreListStateCalls();
  // Ready has already recorded calls, so the record is cleared to count only what this dispatch
  // does.
  fake.calls.clear();
  hv::test::LogCapture first;
  ASSERT_TRUE(Rr().Dispatch(in));
  EXPECT_EQ(RestoreListStateCalls(), restores + 1);
  EXPECT_EQ(fake.Count("ID3D12GraphicsCommandList::SetDescriptorHeaps"), 1);
  // The chain is the dispatch descriptor followed by one descriptor for each signal. The chain
  // prints decimal and the signal list prints hex: 327748 is 0x50044 and 327752 is 0x50048. Flags
  // 3 is right for the first dispatch on a context.
  EXPECT_EQ(ffx.Calls().back(),
            "ffxDispatch context=1 chain=327745,327748,327749,327751,327752 end=null rr frame=10 flags=3 "
            "signals=0x50044,0x50045,0x50047,0x50048");
  const FfxDispatchDenoiserDesc& d = *ffx.lastDenoise();
  EXPECT_EQ(d.commandList, list->Native());
  EXPECT_EQ(d.linearDepth.resource, NativeResourceOf(HandleOf(in.guides[R::kLinearDepth].d3d12Image)));
  EXPECT_EQ(d.motionVectors.resource, NativeResourceOf(HandleOf(in.guides[R::kMotionVectors].d3d12Image)));
  EXPECT_EQ(d.normals.resource, NativeResourceOf(HandleOf(in.guides[R::kNormals].d3d12Image)));
  EXPECT_EQ(d.diffuseAlbedo.resource, NativeResourceOf(HandleOf(in.guides[R::kDiffuseAlbedo].d3d12Image)));
  EXPECT_EQ(d.specularAlbedo.resource, nullptr);
  EXPECT_EQ(d.linearDepth.state, 1u) << "copy states are not mapped here";
  EXPECT_EQ(d.diffuseAlbedo.state, 1u);
  EXPECT_EQ(d.motionVectors.state, 8u);
  EXPECT_EQ(d.normals.state, 12u);
  EXPECT_EQ(d.linearDepth.description.format, 28u);
  EXPECT_FLOAT_EQ(d.depthNear, 0.1f);
  // Neither Ready nor this test sets a far bound or a motion scale, so 200 and 1 are default
  // values. The near bound is the one Ready sets.
  EXPECT_FLOAT_EQ(d.depthFar, 200.0f);
  EXPECT_FLOAT_EQ(d.motionVectorScale[0], 1.0f);
  EXPECT_FLOAT_EQ(d.motionVectorScale[2], 1.0f);
  const FfxDenoiserSignalDesc* signals = ffx.lastSignals();
  for (std::uint32_t s = 0; s < R::kSignals; ++s) {
    EXPECT_EQ(signals[s].input.resource, NativeResourceOf(HandleOf(in.noisy[s].d3d12Image))) << s;
    EXPECT_EQ(signals[s].output.resource, NativeResourceOf(HandleOf(in.denoised[s].d3d12Image))) << s;
    EXPECT_EQ(signals[s].output.description.usage & 2u, 2u) << "outputs add unordered access";
  }
  // Output 0 is the one output whose state the test set, to unordered access. The log line for it
  // shows the same pair, 0x8 as the D3D12 state and 0x2 as the FidelityFX state.
  EXPECT_EQ(signals[0].output.state, 2u);
  const std::vector<std::string> info = first.Lines("info");
  // Indices 0 to 3 are the guides that are present, 4 to 11 the noisy and denoised image of each
  // of the four signals in turn, 12 and 13 the dispatch values, and 14 the success line.
  ASSERT_EQ(info.size(), 15u);  // four guides, eight signal lines, two dispatch lines, the first's
  EXPECT_EQ(info[0], "fsr rr: input linear depth: 64x32 R32F (ffx state 0x1, d3d12 state 0x800, usage 0x0)");
  EXPECT_EQ(info[1], "fsr rr: input motion vectors: 64x32 RGBA16F (ffx state 0x8, d3d12 state 0x80, usage 0x0)");
  EXPECT_EQ(info[3], "fsr rr: input diffuse albedo: 64x32 RGBA16F (ffx state 0x1, d3d12 state 0x400, usage 0x0)");
  EXPECT_EQ(info[4], "fsr rr: input direct diffuse signal: 64x32 RGBA16F (ffx state 0x1, d3d12 state 0x0, usage 0x0)");
  EXPECT_EQ(info[5], "fsr rr: input direct diffuse output: 64x32 RGBA16F (ffx state 0x2, d3d12 state 0x8, usage 0x2)");
  EXPECT_EQ(info[12], "fsr rr: dispatch render 64x32, jitter 0.25 -0.5, depth bounds 0.1 to 200, motion scale 1 1 1, "
                      "flags 0x3, frame 10");
  EXPECT_EQ(info[13], "fsr rr: projection x 1.5 y 2 z 0 0.1 w -1, view forward 0.5 0 0");
  EXPECT_EQ(info[14], "fsr rr: first denoising dispatch succeeded");
  EXPECT_THAT(first.Lines("warn"), ElementsAre("fsr rr: input specular albedo: missing"));
  // The input lines only until a dispatch succeeds.
  hv::test::LogCapture later;
  in.frameIndex = 11;
  ASSERT_TRUE(Rr().Dispatch(in));
  // Lines() takes in all levels, so the warning about the missing specular albedo is not repeated
  // either, although the guide is still absent.
  EXPECT_THAT(later.Lines(), IsEmpty());
}

TEST_F(RayRegenerationTest, AFailedDispatchEndsDenoising) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  ffx.setDispatchCode(13);
  const std::uint64_t restores = RestoreListStateCalls();
  EXPECT_FALSE(Rr().Dispatch(in));
  EXPECT_EQ(RestoreListStateCalls(), restores + 1) << "restored after a failure too";
  EXPECT_THAT(log.Lines("error"),
              ElementsAre("fsr rr: FSR Ray Regeneration dispatch failed (13); next frame uses the port denoiser"));
  // The fake's own count is kept, because a false answer alone would not show whether the loader
  // was called again.
  const std::uint64_t dispatches = ffx.dispatches();
  // The fake would accept a dispatch again. The next answer is false because of the recorded
  // failure, not because of a new code.
  ffx.setDispatchCode(0);
  EXPECT_FALSE(Rr().Dispatch(in));
  EXPECT_EQ(ffx.dispatches(), dispatches);
  EXPECT_FALSE(Rr().CreateContext(64, 32)) << "no context after a failure";
}

TEST_F(RayRegenerationTest, NothingIsDispatchedWithoutAContextOrANativeList) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  // A copy is changed, so `in` keeps its valid list for the last check, where only the context is
  // missing.
  RayRegenerationInputs noList = in;
  noList.commandList = nullptr;
  EXPECT_FALSE(Rr().Dispatch(noList));
  hv::test::FakeCommandList other;
  other.d3d12 = true;
  noList.commandList = &other;
  EXPECT_FALSE(Rr().Dispatch(noList)) << "a list without a native list";
  Rr().DestroyContext();
  EXPECT_FALSE(Rr().Dispatch(in));
  // The count covers the whole test. Ready creates a context but dispatches nothing, so zero means
  // that all three refusals came before the loader was called.
  EXPECT_EQ(ffx.dispatches(), 0u);
}

TEST_F(RayRegenerationTest, AbandonRevertsWithItsReason) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  // Abandon takes the same path as an internal failure but with the caller's words: the text
  // becomes the status, the warning and the reason that Probe gives from now on.
  Rr().Abandon("the inputs could not be made");
  EXPECT_TRUE(Rr().Failed());
  EXPECT_EQ(Rr().Status(), "the inputs could not be made");
  EXPECT_THAT(log.Lines("warn"), ElementsAre("fsr rr: the inputs could not be made; reverting to the port denoiser"));
  // The context still exists here, so the dispatch is refused because of the failed state.
  EXPECT_FALSE(Rr().Dispatch(in));
  EXPECT_TRUE(Rr().HasContext()) << "the context stays until the backend releases it";
  std::string reason;
  EXPECT_FALSE(Rr().Probe(reason));
  EXPECT_EQ(reason, "the inputs could not be made");
}

// ------------------------------------------------------------------ messages

TEST(AmdMessageSink, SixtyFourDistinctTextsAtTheirLevels) {
  hv::test::LogCapture log;
  AmdMessageSink sink;
  // Type 0 is logged as an error, and types 1 and 2 as warnings. The answer tells whether the text
  // was new and was logged.
  EXPECT_TRUE(sink.Take(0, L"bad descriptor"));
  EXPECT_FALSE(sink.Take(0, L"bad descriptor"));
  EXPECT_FALSE(sink.Take(1, L"bad descriptor")) << "a repeat at another type too";
  // The wide text is logged as UTF-8, where U+00E9 takes the two bytes C3 A9.
  EXPECT_TRUE(sink.Take(2, L"slow path \u00e9"));
  // Two texts are already held, so 62 of these 100 still fit under the limit of 64. They are
  // messages 0 to 61, which makes 61 the last one logged and gives 63 warnings together with "slow
  // path".
  for (int i = 0; i < 100; ++i) sink.Take(1, (L"message " + std::to_wstring(i)).c_str());
  EXPECT_EQ(sink.Size(), 64u);
  EXPECT_THAT(log.Lines("error"), ElementsAre("fsr rr: AMD: bad descriptor"));
  const std::vector<std::string> warn = log.Lines("warn");
  ASSERT_EQ(warn.size(), 63u);
  EXPECT_EQ(warn[0], "fsr rr: AMD: slow path \xc3\xa9");
  EXPECT_EQ(warn.back(), "fsr rr: AMD: message 61");
}

TEST(AmdMessageSink, EightThreadsAtOnce) {
  hv::test::LogCapture log;
  AmdMessageSink sink;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // `t` is captured by value because the loop changes it while the threads run. `sink` is shared
    // by reference and outlives them, as all are joined below.
    threads.push_back(StartThread([&sink, t] {
      for (int i = 0; i < 200; ++i) {
        // 7 and 90 share no factor, so any 90 values of i in a row give all 90 texts, and each
        // thread offers every text within its 200 rounds. That is more than the limit of 64. Even
        // threads send type 0 and odd threads type 1, so the same text arrives at both levels.
        sink.Take(static_cast<std::uint32_t>(t % 2), (L"text " + std::to_wstring((i * 7 + t) % 90)).c_str());
      }
    }));
  }
  // The size and the log are read only after all the threads have ended.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(sink.Size(), 64u);
  const std::vector<std::string> lines = log.Lines();
  EXPECT_EQ(lines.size(), 64u);
  // Which 64 of the 90 texts get in depends on how the threads interleave, so the test checks the
  // number and that no line repeats, not the texts themselves.
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()).size(), 64u) << "no text twice";
}

}  // namespace
}  // namespace hv::gpu::d3d12::test
