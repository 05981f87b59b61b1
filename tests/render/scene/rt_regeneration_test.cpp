// FSR Ray Regeneration's pass on the fake DirectX 12 device with the fake
// ray tracer and a host of fake backends: the seven inputs, the per-frame
// set-up that asks for them, the prepare, motion and compose passes, the
// denoiser's record, a denoiser that answers false, the input check's
// pass-through and the sampling of the sixteen images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "render/scene/image_layouts.h"
#include "render/scene/ray_regeneration.h"
#include "render/scene/rt_passes.h"
#include "rt_frames.h"
#include "support/common/log_capture.h"
#include "platform/env.h"
#include "platform/module_loader.h"
#include "platform/signed_module.h"
#include "support/common/scratch.h"
#include "upscale/d3d12/fsr_d3d12.h"
#include "upscale/host/upscale_host.h"

namespace hv {
namespace {

using test::FakeCommand;
using test::FakeCommandList;
using test::RtFrames;

// Drives the scene renderer's regeneration pass against fakes and checks the recorded commands,
// log lines and images the fakes keep. The fixture's `Start` builds a renderer and points it at a
// host whose FSR maker hands out a recording backend; `Frame` and `Ready` then put the scene in
// the state the pass needs, and `Pass` records the pass once into a fresh list. The backend writes
// into the fixture's `Denoiser` record, which the tests read after the pass. State carries over
// between passes: the dispatch count decides when samples are copied, and messages said once stay
// silent until the once state is reset.
constexpr const char* kMissingLight =
    "fsr rr: no denoised light this frame (dispatch 0): the noisy light stays in the targets";
// Both texts are compared with whole log lines, so a change of wording in the pass has to be made
// here too.
constexpr const char* kPassThrough = "fsr rr input check: native four-signal pass-through, no AMD inference";

// Sets a variable, or unsets it when the value is null, for the lifetime of the object. The
// destructor unsets it and does not bring back an earlier value. The name is kept as a pointer, so
// it has to outlive the object; the tests pass literals.
struct Env {
  Env(const char* name, const char* value) : name_(name) {
    if (value != nullptr) {
      // The last argument makes `setenv` replace a value already present in the environment the
      // test was started from.
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~Env() { unsetenv(name_); }
  const char* name_;
};

// What the fake backend was asked.
struct Denoiser {
  // What the next evaluation returns; a test sets it to false to play a denoiser that produced
  // nothing.
  bool answer = true;
  int evaluations = 0;
  // A copy of the last record passed in, readable after the pass has returned.
  RayRegenerationInputs last;
  // The reasons given to `StopDenoise`, in call order, so both the text and the number of stops
  // can be checked.
  std::vector<std::string> stops;
};

// Upscaling calls succeed without doing anything; the denoiser calls are written into the
// fixture's record. The record is held by reference and lives outside the backend, so what was
// counted does not depend on which backend object was asked.
class RegenerationBackend final : public UpscaleBackend {
 public:
  RegenerationBackend(UpscalerKind kind, Denoiser& d) : kind_(kind), d_(d) {}
  UpscalerKind Kind() const override { return kind_; }
  bool Init(std::string&) override { return true; }
  bool Configure(const UpscaleConfig&) override { return true; }
  bool Evaluate(const UpscaleFrame&) override { return true; }
  void Release() override {}
  // The reason is cleared as well as true returned, so text left in the caller's string cannot
  // pass for a refusal.
  bool DenoiserSupported(std::string& reason) override {
    reason.clear();
    return true;
  }
  // Counts and copies before answering, so a refused evaluation is recorded as fully as an
  // accepted one. The inputs are dereferenced without a check and must not be null.
  bool EvaluateDenoise(const RayRegenerationInputs* inputs) override {
    ++d_.evaluations;
    d_.last = *inputs;
    return d_.answer;
  }
  void StopDenoise(const std::string& reason) override { d_.stops.push_back(reason); }

 private:
  UpscalerKind kind_;
  Denoiser& d_;
};

// Reads the 32-bit word at byte offset 4 * i of the push data, so word 1 is bytes 4 to 7. The copy
// avoids an unaligned or wrongly typed read. The push has to hold at least 4 * (i + 1) bytes,
// which the callers rely on.
std::uint32_t Word(const FakeCommand& push, std::size_t i) {
  std::uint32_t w = 0;
  std::memcpy(&w, push.data.data() + 4 * i, 4);
  return w;
}

// The pushes made while `pipeline` was bound.
std::vector<FakeCommand> PushesOf(const FakeCommandList& list, std::uint64_t pipeline) {
  // Filtering by the bound pipeline separates the constants of the prepare, motion and compose
  // passes, which all land in the same list.
  return list.FindWhileBound("PushConstants", pipeline);
}

// The index of the first command named `op` whose first argument is `arg`
// (commands.size() when none).
std::size_t IndexOf(const FakeCommandList& list, const std::string& op, std::uint64_t arg) {
  for (std::size_t i = 0; i < list.commands.size(); ++i) {
    const FakeCommand& c = list.commands[i];
    if (c.op == op && !c.args.empty() && c.args[0] == arg) return i;
  }
  return list.commands.size();
}

// A DirectX 12 scene renderer with path tracing whose upscale host makes the
// fake backends; the frame's upscaler is chosen per test.
class Regeneration : public ::testing::Test {
 protected:
  void SetUp() override { Start(); }
  // The renderer goes first, while the host it points to still exists; then the once state is
  // cleared so the next test can see the once-only messages again.
  void TearDown() override {
    f.reset();
    ResetRayRegenerationOnceState();
  }
  // Builds the renderer and leaves path tracing, ray reconstruction and FSR 4 selected. `SetUp`
  // runs it with the defaults; a test may call it again to get a renderer with failing shaders or
  // the Vulkan device. Anything taken from the old renderer, such as handles or references, is
  // dead after that.
  void Start(std::set<std::string> failing = {}, bool d3d12 = true) {
    ResetRayRegenerationOnceState();
    // The old renderer is destroyed before the new one is built, so two never exist at once.
    f.reset();
    f = std::make_unique<RtFrames>(true, std::function<void(SceneRenderer&)>{}, std::move(failing), d3d12);
    ASSERT_TRUE(f->ok);
    // Reports Streamline as not loaded, whatever the machine running the test has.
    host.makers.streamlineLoaded = [] { return false; };
    // `fsrMaker` is looked at when a backend is made, not when this lambda is installed, so a test
    // can swap the maker as long as it does so before the backend is needed. Version 4 gives a
    // backend of kind Fsr4, any other version one of kind Fsr3.
    host.makers.fsr = [this](vk::Context&, int v) -> std::unique_ptr<UpscaleBackend> {
      if (fsrMaker) return fsrMaker(v);
      return std::make_unique<RegenerationBackend>(v == 4 ? UpscalerKind::Fsr4 : UpscalerKind::Fsr3, denoiser);
    };
    host.DeviceCreated(context);
    // The scene gets a plain pointer to the fixture's host, so the renderer must be gone before
    // the host is.
    f->scene.upscaleHost = &host;
    f->scene.options.rtFeatures.pathTraced = true;
    f->scene.upscaleSelection.rayReconstruction = true;
    f->scene.upscaleSelection.upscaler = UpscalerKind::Fsr4;
  }
  const RtPassState& Rt() const { return f->scene.RayTraced(); }
  // The handle of path pipeline i, for finding its binds and pushes in a list.
  std::uint64_t P(std::uint32_t i) const { return Rt().path[i]; }
  // The flag matters: the pass records nothing into a list that does not have it set, as the test
  // with the Vulkan list shows.
  FakeCommandList List() const {
    FakeCommandList list(&f->device);
    list.d3d12 = true;
    return list;
  }
  // The frame's per-frame state as Render makes it, without recording: the
  // upscaler set up for the output, the targets made for upscaling at its
  // render size (with the upscaler's own images), the ray-tracing flags and
  // the gathered scene.
  void Frame(gpu::Extent2D output = {320, 180}) {
    // The upscaler comes first because the targets below are made at the render size it chooses.
    // The ray-tracing update follows the targets, and the scene is gathered last. A failed
    // assertion leaves only this helper, so callers wrap it in `ASSERT_NO_FATAL_FAILURE` to stop
    // as well.
    f->scene.upscaling = f->scene.UpdateUpscaling(output);
    ASSERT_TRUE(f->scene.upscaling);
    ASSERT_TRUE(f->scene.EnsureTargets(f->scene.Upscale().renderSize, output, true));
    f->scene.UpdateRayTracingFrame(f->renderer.slotIndex % 2, f->lighting);
    f->scene.GatherScene(f->camera, f->items, f->lighting);
  }
  // The frame's state with the guides and inputs the pass reads.
  void Ready(gpu::Extent2D output = {320, 180}) {
    // Adds to `Frame` the check that path tracing and its denoising are really on, then makes sure
    // the guides and the seven inputs exist. Without that check a test expecting few commands
    // could succeed with the pass switched off.
    ASSERT_NO_FATAL_FAILURE(Frame(output));
    ASSERT_TRUE(f->scene.pathTracing);
    ASSERT_TRUE(f->scene.rtFrame.pathDenoising);
    ASSERT_TRUE(f->scene.EnsureGuideTargets());
    ASSERT_TRUE(f->scene.EnsureRayRegenerationInputs());
  }
  // One pass into a list of its own.
  FakeCommandList Pass() {
    // The list is returned by value, so its address is not the one the pass saw. A test that
    // compares the command list pointer has to record into a list of its own.
    FakeCommandList list = List();
    f->scene.RecordRayRegeneration(list, f->scene.CameraView());
    return list;
  }
  int WaitIdles() const {
    // Counts the device-wide waits so far; tests compare two readings to show that a step did not
    // stall.
    return static_cast<int>(std::count(f->device.calls.begin(), f->device.calls.end(), "WaitIdle"));
  }

  // Members are destroyed in reverse order, so the renderer, declared last, goes before the
  // backend maker, the denoiser record, the context and the host, even when a test leaves early.
  UpscaleHost host;
  vk::Context context;
  Denoiser denoiser;
  // Makes the frame's FSR backend instead of the fake one when set.
  std::function<std::unique_ptr<UpscaleBackend>(int)> fsrMaker;
  std::unique_ptr<RtFrames> f;
};

// --- the seven inputs ---

TEST_F(Regeneration, SevenInputsAtTheRenderSizeMadeAgainOnlyForANewSize) {
  // Odd sizes, so any rounding or halving on the way to the images would show in the widths and
  // heights below.
  ASSERT_TRUE(f->scene.EnsureTargets({1921, 1081}, {1921, 1081}, false));
  test::LogCapture log;
  const std::size_t before = f->device.imageDescs.size();
  ASSERT_TRUE(f->scene.EnsureRayRegenerationInputs());
  EXPECT_EQ(log.Lines("info"), (std::vector<std::string>{"fsr rr: radiance and geometry inputs 1921x1081"}));
  ASSERT_EQ(f->device.imageDescs.size(), before + 7);
  constexpr auto kRgba16f = static_cast<std::uint32_t>(gpu::Format::R16G16B16A16_SFLOAT);
  constexpr auto kR32f = static_cast<std::uint32_t>(gpu::Format::R32_SFLOAT);
  // In input order: the four noisy signals, then linear depth as the one single-channel format,
  // then two more four-channel images.
  const std::uint32_t formats[] = {kRgba16f, kRgba16f, kRgba16f, kRgba16f, kR32f, kRgba16f, kRgba16f};
  for (std::size_t i = 0; i < 7; ++i) {
    const gpu::ImageDesc& d = f->device.imageDescs[before + i];
    EXPECT_EQ(d.format, formats[i]) << i;
    EXPECT_EQ(d.width, 1921u) << i;
    EXPECT_EQ(d.height, 1081u) << i;
    EXPECT_EQ(d.usage, 21u) << i;
    EXPECT_EQ(d.mipCount, 1u) << i;
    EXPECT_EQ(d.layerCount, 1u) << i;
    EXPECT_FALSE(Rt().regenerationInputs[i].Empty()) << i;
  }
  // The same size: nothing made, nothing logged, no wait.
  const int waits = WaitIdles();
  // Calling it again with the images in place has to be free, since the frame set-up may ask for
  // them each frame.
  ASSERT_TRUE(f->scene.EnsureRayRegenerationInputs());
  EXPECT_EQ(f->device.imageDescs.size(), before + 7);
  EXPECT_EQ(log.Lines("info").size(), 1u);
  EXPECT_EQ(WaitIdles(), waits);
  // A new size: the targets made again release the old inputs with the
  // path images; seven new ones come at the new size.
  ASSERT_TRUE(f->scene.EnsureTargets({640, 360}, {640, 360}, false));
  // Making the targets at another size is enough to empty the inputs; nothing here destroys them
  // explicitly.
  for (const gpu::RenderTarget& image : Rt().regenerationInputs) EXPECT_TRUE(image.Empty());
  // Read after the old inputs were released, so the rise of 7 below counts the new images alone,
  // one live object for each.
  const std::size_t liveTargets = f->device.LiveObjects();
  const std::size_t made = f->device.imageDescs.size();
  ASSERT_TRUE(f->scene.EnsureRayRegenerationInputs());
  EXPECT_EQ(f->device.imageDescs.size(), made + 7);
  EXPECT_EQ(f->device.LiveObjects(), liveTargets + 7);
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(Rt().regenerationInputs[i].width, 640u) << i;
    EXPECT_EQ(Rt().regenerationInputs[i].height, 360u) << i;
  }
  EXPECT_TRUE(log.Contains("fsr rr: radiance and geometry inputs 640x360"));
  EXPECT_TRUE(f->device.misuse.empty());
}

TEST_F(Regeneration, AMissingPipelineOrImageAnswersFalse) {
  // On the Vulkan device the four pipelines are never made.
  ASSERT_NO_FATAL_FAILURE(Start({}, false));
  ASSERT_TRUE(f->scene.EnsureTargets({320, 180}, {320, 180}, false));
  std::size_t before = f->device.imageDescs.size();
  EXPECT_FALSE(f->scene.EnsureRayRegenerationInputs());
  // The image count is unchanged: the missing pipelines are noticed before any image is made, so a
  // refusal leaves nothing to clean up.
  EXPECT_EQ(f->device.imageDescs.size(), before);

  // One shader fails at a time, each on a new renderer, which proves that each of the four
  // pipelines is required on its own.
  for (const char* shader : {"hv_fsr_prepare.frag", "hv_fsr_resolve.frag", "hv_fsr_motion.frag",
                             "hv_fsr_velocity.frag"}) {
    ASSERT_NO_FATAL_FAILURE(Start({shader}));
    ASSERT_TRUE(f->scene.EnsureTargets({320, 180}, {320, 180}, false));
    before = f->device.imageDescs.size();
    EXPECT_FALSE(f->scene.EnsureRayRegenerationInputs()) << shader;
    EXPECT_EQ(f->device.imageDescs.size(), before) << shader;
  }

  // The fifth image cannot be made: false at once, and the next call makes
  // all seven.
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(f->scene.EnsureTargets({320, 180}, {320, 180}, false));
  test::LogCapture log;
  // Fails one particular creation call counted from the device's start. With N images made so far,
  // N + 5 is the fifth one of the coming set, which is linear depth.
  f->device.failImageCall = f->device.imageDescs.size() + 5;
  EXPECT_FALSE(f->scene.EnsureRayRegenerationInputs());
  EXPECT_TRUE(Rt().regenerationInputs[kRrLinearDepth].Empty());
  // Motion comes after linear depth in the order of creation, so an empty motion image shows that
  // creation stopped at the failure instead of going on.
  EXPECT_TRUE(Rt().regenerationInputs[kRrMotion].Empty());
  // The size line is logged for a complete set only; a partial set must not announce itself.
  EXPECT_FALSE(log.Contains("fsr rr: radiance and geometry inputs"));
  EXPECT_TRUE(f->scene.EnsureRayRegenerationInputs());
  // The retry has to fill the images before the failed one too; the misuse check below would catch
  // handles used wrongly on the way.
  for (const gpu::RenderTarget& image : Rt().regenerationInputs) EXPECT_FALSE(image.Empty());
  EXPECT_TRUE(f->device.misuse.empty());
}

TEST_F(Regeneration, ReleasingThePathImagesDestroysTheInputsAndTheSamples) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  // The 240th dispatch copies the sample images and they stay pending for some passes, so stopping
  // right here leaves sample buffers alive to be released.
  for (int i = 0; i < 240; ++i) Pass();
  ASSERT_EQ(Rt().regenerationSamples.size(), kSampleImages);
  std::vector<std::uint64_t> buffers, images;
  // The handles are noted before the release, because afterwards the sample list is empty and the
  // images no longer carry them.
  for (const auto& s : Rt().regenerationSamples) buffers.push_back(s.buffer.handle);
  for (const gpu::RenderTarget& image : Rt().regenerationInputs) images.push_back(image.image);
  // Calls before this mark are ignored, so buffers destroyed while setting up do not count.
  const std::size_t mark = f->device.calls.size();
  f->scene.DestroyPathTargets();
  for (const gpu::RenderTarget& image : Rt().regenerationInputs) EXPECT_TRUE(image.Empty());
  EXPECT_TRUE(Rt().regenerationSamples.empty());
  // The countdown to reading the samples is cleared along with them; otherwise later passes would
  // wait for buffers that no longer exist.
  EXPECT_EQ(Rt().sampleWait, 0u);
  EXPECT_TRUE(f->device.misuse.empty());
  // Each sample's buffer and each input image is gone, each destroyed once.
  for (std::uint64_t b : buffers) EXPECT_EQ(f->device.BufferMemory(b), nullptr) << b;
  for (std::uint64_t i : images) EXPECT_EQ(f->device.ImageMemory(i), nullptr) << i;
  // Exactly as many destroy calls as samples: together with the missing memory above, this rules
  // out both a leak and a second destroy.
  EXPECT_EQ(std::count(f->device.calls.begin() + static_cast<std::ptrdiff_t>(mark), f->device.calls.end(),
                       "DestroyBuffer"),
            static_cast<std::ptrdiff_t>(kSampleImages));
}

// --- the per-frame set-up ---

TEST_F(Regeneration, TheFrameMakesTheInputsAndRecordsThePassAfterTheGuides) {
  test::LogCapture log;
  // Goes through the renderer's whole frame instead of `Ready` and `Pass`, so it checks that the
  // frame itself makes the inputs and calls the pass.
  FakeCommandList list = f->Render();
  ASSERT_TRUE(f->scene.pathTracing);
  EXPECT_TRUE(f->scene.rtFrame.pathDenoising);
  EXPECT_TRUE(log.Contains("fsr rr: radiance and geometry inputs"));
  for (const gpu::RenderTarget& image : Rt().regenerationInputs) EXPECT_FALSE(image.Empty());
  EXPECT_EQ(f->Binds(list, P(kPathFsrPrepare)), 1u);
  EXPECT_EQ(f->Binds(list, P(kPathFsrResolve)), 1u);
  EXPECT_EQ(denoiser.evaluations, 1);
  EXPECT_EQ(Rt().regenerationDispatches, 1u);
  // The pass follows the guide pass.
  std::size_t guides = list.commands.size(), prepare = list.commands.size();
  // Both positions start one past the end. The guide position keeps its first bind and the prepare
  // position its last. A missing guide pass stays at the end and fails the comparison; a missing
  // prepare pass is caught by the bind count above.
  for (std::size_t i = 0; i < list.commands.size(); ++i) {
    const FakeCommand& c = list.commands[i];
    if (c.op != "BindPipeline") continue;
    if (c.args.at(1) == P(kPathRrGuides) && guides == list.commands.size()) guides = i;
    if (c.args.at(1) == P(kPathFsrPrepare)) prepare = i;
  }
  EXPECT_LT(guides, prepare);
  EXPECT_TRUE(f->device.misuse.empty());
}

TEST_F(Regeneration, InputsThatCannotBeMadeStopTheDenoiserForTheFrame) {
  // A frame with everything made; then the inputs are gone and the first
  // one to be made again fails.
  ASSERT_NO_FATAL_FAILURE(Ready());
  // Emptying the inputs forces the next frame update to make them again, and the one failing
  // creation after it makes that attempt fail.
  f->scene.DestroyRayRegenerationInputs();
  f->device.failImageCreates = 1;
  f->scene.UpdateRayTracingFrame(0, f->lighting);
  // Only the denoising is given up. Path tracing itself goes on for the frame, with the stop flag
  // raised and the backend told why.
  EXPECT_TRUE(f->scene.pathTracing);
  EXPECT_FALSE(f->scene.rtFrame.pathDenoising);
  EXPECT_TRUE(f->scene.rtFlags.stopDenoise);
  EXPECT_EQ(denoiser.stops, (std::vector<std::string>{"FSR Ray Regeneration inputs could not be allocated"}));
  // Made the next frame: the denoiser is on again.
  f->scene.UpdateRayTracingFrame(1, f->lighting);
  EXPECT_TRUE(f->scene.rtFrame.pathDenoising);
  // Still the one stop from the failed frame: recovering does not stop the denoiser a second time.
  EXPECT_EQ(denoiser.stops.size(), 1u);
}

TEST_F(Regeneration, WithoutFsr4OrTheInputCheckNoInputsAreMade) {
  // The variable is removed for the test, as a value inherited from the surrounding environment
  // could switch the input check on.
  Env check("HV_FSR_RR_INPUT_CHECK", nullptr);
  f->scene.upscaleSelection.upscaler = UpscalerKind::Fsr3;
  ASSERT_NO_FATAL_FAILURE(Frame());
  ASSERT_TRUE(f->scene.pathTracing);
  for (const gpu::RenderTarget& image : Rt().regenerationInputs) EXPECT_TRUE(image.Empty());
  EXPECT_FALSE(f->scene.rtFlags.fsrInputCheck);
}

// --- the pass ---

TEST_F(Regeneration, ThePreparePassDrawsTheSixImagesWithItsConstants) {
  // Reads the whole recording in the order it was made: layouts, attachments, viewport, sets, then
  // constants.
  ASSERT_NO_FATAL_FAILURE(Ready());
  const FakeCommandList list = Pass();
  const auto& in = Rt().regenerationInputs;
  const gpu::RenderTarget& depth = f->scene.Target(TargetId::Depth);
  // Its layouts first.
  using T = std::pair<std::uint64_t, std::uint64_t>;
  std::vector<T> layouts;
  // For a transition, argument 0 is the image and argument 2 the layout it goes to.
  for (const FakeCommand& c : list.Find("Transition")) layouts.emplace_back(c.args.at(0), c.args.at(2));
  const std::vector<T> first{{in[0].image, kImageLayoutColorAttachment},
                             {in[1].image, kImageLayoutColorAttachment},
                             {in[2].image, kImageLayoutColorAttachment},
                             {in[3].image, kImageLayoutColorAttachment},
                             {in[kRrLinearDepth].image, kImageLayoutColorAttachment},
                             {in[kRrNormalRoughness].image, kImageLayoutColorAttachment},
                             {depth.image, kImageLayoutDepthReadOnly},
                             {f->scene.UpscaleTargetImage(SceneRenderer::kUpscaleMotion).image,
                              kImageLayoutShaderRead}};
  ASSERT_GE(layouts.size(), first.size());
  // Just the first eight transitions are compared, in order; those of the motion and compose
  // passes come later in the same list.
  EXPECT_EQ(std::vector<T>(layouts.begin(), layouts.begin() + 8), first);

  const auto passes = list.Find("BeginPass");
  ASSERT_EQ(passes.size(), 3u);  // prepare, motion, compose
  const std::vector<std::uint64_t> views{in[0].view, in[1].view, in[2].view, in[3].view,
                                         in[kRrLinearDepth].view, in[kRrNormalRoughness].view};
  // The six colour views come first in the arguments, in shader output order, followed by the
  // depth view, which is 0 here. Depth is read as a texture in this pass, so it cannot be attached
  // for writing as well.
  EXPECT_EQ(std::vector<std::uint64_t>(passes[0].args.begin(), passes[0].args.begin() + 6), views);
  EXPECT_EQ(passes[0].args.at(6), 0u);  // no depth
  const gpu::Extent2D render = f->scene.RenderExtent();
  const auto viewports = list.Find("SetViewport");
  EXPECT_EQ(viewports.at(0).args, (std::vector<std::uint64_t>{0, 0, render.width, render.height}));
  // Scene sets, then the ray tracer's set 2, before the draw.
  const std::size_t rtSet = IndexOf(list, "BindSets", 0);
  ASSERT_LT(rtSet, list.commands.size());
  // Set when some bind uses the ray tracer's layout at set index 2; the scene's own binds do not
  // count towards it.
  bool set2 = false;
  for (const FakeCommand& c : list.Find("BindSets")) {
    set2 = set2 || (c.args.at(1) == test::FakeRayTracing::kLayout && c.args.at(2) == 2);
  }
  EXPECT_TRUE(set2);

  const auto pushes = PushesOf(list, P(kPathFsrPrepare));
  ASSERT_EQ(pushes.size(), 1u);
  // The block is 16 words of 4 bytes followed by a 4x4 float matrix: 64 + 64 = 128 bytes. That is
  // why the view matrix is looked for at byte 64.
  ASSERT_EQ(pushes[0].data.size(), 128u);
  const ViewSetup& view = f->scene.CameraView();
  EXPECT_EQ(Word(pushes[0], 0), view.viewIndex);
  // The word is a yes or no, not the number of bounces: four bounces give 1, and zero bounces give
  // 0 at the end of this test.
  EXPECT_EQ(Word(pushes[0], 1), 1u);  // four bounces by default
  // Words 2 to 15 are required to be zero, so a constant added there has to be added to this test.
  for (std::size_t i = 2; i < 16; ++i) EXPECT_EQ(Word(pushes[0], i), 0u) << i;
  EXPECT_EQ(std::memcmp(pushes[0].data.data() + 64, glm::value_ptr(view.view), 64), 0);
  // The compose pass takes the same constants.
  const auto composed = PushesOf(list, P(kPathFsrResolve));
  ASSERT_EQ(composed.size(), 1u);
  EXPECT_EQ(composed[0].data, pushes[0].data);
  EXPECT_TRUE(f->device.misuse.empty());

  // Without bounces the second word is 0.
  PathSettings s;
  s.bounces = 0.0f;
  f->scene.pathSettingsOverride = s;
  EXPECT_EQ(Word(PushesOf(Pass(), P(kPathFsrPrepare)).at(0), 1), 0u);
}

TEST_F(Regeneration, TheMotionPassDrawsIntoTheMotionInput) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  const FakeCommandList list = Pass();
  const gpu::RenderTarget& motion = Rt().regenerationInputs[kRrMotion];
  const auto passes = list.Find("BeginPass");
  ASSERT_EQ(passes.size(), 3u);
  EXPECT_EQ(passes[1].args, (std::vector<std::uint64_t>{motion.view, 0, 1, 0}));  // no depth attachment
  const auto pushes = PushesOf(list, P(kPathFsrMotion));
  ASSERT_EQ(pushes.size(), 1u);
  // The inverse takes a current clip position back to the world and the previous matrix takes it
  // to last frame's clip space. The comparison is byte for byte, so the expression has to be
  // evaluated in the same form as in the pass; an equivalent formula could differ in the last bit.
  const glm::mat4 reprojection =
      f->scene.previousViewProjection * glm::inverse(f->scene.CameraViewProjection());
  EXPECT_EQ(std::memcmp(pushes[0].data.data() + 64, glm::value_ptr(reprojection), 64), 0);
  // Before the motion pass the image became a colour attachment, after it
  // shader-read.
  std::vector<std::uint64_t> motionLayouts;
  for (const FakeCommand& c : list.Find("Transition")) {
    if (c.args.at(0) == motion.image) motionLayouts.push_back(c.args.at(2));
  }
  // Exactly two transitions, since the denoiser reads the image as a guide once the pass that
  // draws it is over.
  EXPECT_EQ(motionLayouts, (std::vector<std::uint64_t>{kImageLayoutColorAttachment, kImageLayoutShaderRead}));
}

TEST_F(Regeneration, TheDenoisersRecordHoldsTheImagesAndTheCamera) {
  // The camera and frame counter are set before `Ready`, which gathers the scene from them. The
  // values differ from one another so that swapped fields show up.
  f->camera.position = {1.0f, 2.0f, 3.0f};
  f->camera.yaw = 0.3f;
  f->camera.fieldOfView = 1.2f;
  f->camera.nearPlane = 0.25f;
  f->scene.frameCounter = 77;
  ASSERT_NO_FATAL_FAILURE(Ready());
  // Set after `Ready`, directly before recording, so the frame set-up cannot replace the value the
  // pass will read.
  f->scene.upscalerPixelJitter = {0.25f, -0.125f};
  // A named list in place of `Pass`, because the record's command list pointer is compared with
  // this object's address.
  FakeCommandList list = List();
  f->scene.RecordRayRegeneration(list, f->scene.CameraView());
  ASSERT_EQ(denoiser.evaluations, 1);
  const RayRegenerationInputs& r = denoiser.last;
  EXPECT_EQ(r.commandList, &list);
  const gpu::Extent2D render = f->scene.RenderExtent();
  const auto& in = Rt().regenerationInputs;
  // The fake's image handle as a plain number. The record carries the same number as a pointer,
  // and this test compares it without following it.
  const auto handle = [](const gpu::RenderTarget& t) { return reinterpret_cast<std::uintptr_t>(nullptr) + t.image; };
  // Checks one image of the record against its render target: the Direct3D pointer and size must
  // match, and the Vulkan image and view fields must stay 0.
  const auto check = [&](const UpscaleImage& u, const gpu::RenderTarget& t, const char* what) {
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(u.d3d12Image), handle(t)) << what;
    EXPECT_NE(u.d3d12Image, nullptr) << what;
    EXPECT_EQ(u.width, t.width) << what;
    EXPECT_EQ(u.height, t.height) << what;
    EXPECT_EQ(u.image, 0u) << what;  // only the device's image
    EXPECT_EQ(u.view, 0u) << what;
  };
  for (std::uint32_t i = 0; i < 4; ++i) {
    check(r.noisy[i], in[i], "noisy");
    // The denoised images are not consecutive entries of `pathSecond`; the table gives the slot
    // for each signal, and noisy and denoised share the index i.
    check(r.denoised[i], Rt().pathSecond[kRayRegenerationOutputs[i]], "denoised");
  }
  check(r.guides[RayRegenerationInputs::kLinearDepth], in[kRrLinearDepth], "linear depth");
  check(r.guides[RayRegenerationInputs::kMotionVectors], in[kRrMotion], "motion");
  check(r.guides[RayRegenerationInputs::kNormals], in[kRrNormalRoughness], "normals");
  check(r.guides[RayRegenerationInputs::kDiffuseAlbedo], Rt().guides[0], "diffuse albedo");
  check(r.guides[RayRegenerationInputs::kSpecularAlbedo], Rt().guides[1], "specular albedo");
  EXPECT_EQ(r.renderWidth, render.width);
  EXPECT_EQ(r.renderHeight, render.height);
  EXPECT_EQ(r.jitter, (std::array<float, 2>{0.25f, -0.125f}));
  EXPECT_EQ(r.cameraPosition, (std::array<float, 3>{1.0f, 2.0f, 3.0f}));
  const glm::mat4 view = f->camera.ViewMatrix();
  EXPECT_EQ(std::memcmp(r.view.data(), glm::value_ptr(view), 64), 0);
  // The projection by hand: f = 1 / tan(0.6), aspect of the render size.
  const float focal = 1.0f / std::tan(0.6f);
  const float aspect = static_cast<float>(render.width) / static_cast<float>(render.height);
  // Entries are in column order, so 11 is the -1 that puts the negated view depth into w and 14 is
  // the near plane. Depth is therefore near / distance: at 0.25 units it is 0.25 / 0.25 = 1, at 25
  // units 0.25 / 25 = 0.01, falling towards 0 with no far plane.
  for (int i = 0; i < 16; ++i) {
    float expected = 0.0f;
    if (i == 0) expected = focal / aspect;
    if (i == 5) expected = focal;
    if (i == 11) expected = -1.0f;
    if (i == 14) expected = 0.25f;
    EXPECT_FLOAT_EQ(r.projection[i], expected) << i;
  }
  EXPECT_FLOAT_EQ(r.nearPlane, 0.25f);
  EXPECT_EQ(r.frameIndex, 77u);
  // The upscaler was just made: its history starts again.
  EXPECT_TRUE(r.reset);
}

TEST_F(Regeneration, ADenoisedFrameIsComposedIntoTheLightingTargetsAndCounted) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  const FakeCommandList list = Pass();
  EXPECT_EQ(Rt().regenerationDispatches, 1u);
  const gpu::RenderTarget& diffuse = f->scene.Target(TargetId::Diffuse);
  const gpu::RenderTarget& specular = f->scene.Target(TargetId::Specular);
  const auto passes = list.Find("BeginPass");
  ASSERT_EQ(passes.size(), 3u);
  // The two lighting targets are the colour attachments of the compose pass, so the denoised light
  // replaces the noisy light where later passes look for it.
  EXPECT_EQ(passes[2].args, (std::vector<std::uint64_t>{diffuse.view, specular.view, 0, 0, 0}));
  // Outputs to general before the denoiser; the storage barrier before the
  // compose; the targets end shader-read.
  for (std::uint32_t k : kRayRegenerationOutputs) {
    std::size_t general = 0;
    for (const FakeCommand& c : list.Find("Transition")) {
      // Each output must go to general exactly once; the fake records it as layout 1.
      if (c.args.at(0) == Rt().pathSecond[k].image && c.args.at(2) == 1) ++general;
    }
    EXPECT_EQ(general, 1u) << k;
  }
  const auto barriers = list.Find("MemoryBarrier");
  ASSERT_EQ(barriers.size(), 2u);
  // Barriers are compared in full and in order, one ahead of the other, so widening or dropping
  // either one has to be a deliberate change here.
  EXPECT_EQ(barriers[0].args, (std::vector<std::uint64_t>{0x880, 0x600000000ull, 0x800, 0x600000000ull}));
  EXPECT_EQ(barriers[1].args, (std::vector<std::uint64_t>{0x800, 0x400000000ull, 0x80, 0x200000000ull}));
  EXPECT_EQ(diffuse.layout, kImageLayoutShaderRead);
  EXPECT_EQ(specular.layout, kImageLayoutShaderRead);
  EXPECT_EQ(f->Binds(list, P(kPathFsrResolve)), 1u);
  // Copies belong to the input check's pass-through; a frame that really was denoised has none.
  EXPECT_TRUE(list.Find("CopyImage").empty());
  Pass();
  EXPECT_EQ(Rt().regenerationDispatches, 2u);
  EXPECT_TRUE(f->device.misuse.empty());
}

TEST_F(Regeneration, ADenoiserThatAnswersFalseLeavesTheTargetsAndWarnsOnce) {
  denoiser.answer = false;
  ASSERT_NO_FATAL_FAILURE(Ready());
  test::LogCapture log;
  // Several passes, because a single one could not tell a message said once from one said each
  // time.
  for (int i = 0; i < 5; ++i) {
    const FakeCommandList list = Pass();
    EXPECT_EQ(f->Binds(list, P(kPathFsrResolve)), 0u) << i;
    EXPECT_EQ(list.Find("BeginPass").size(), 2u) << i;  // prepare and motion only
    // The scene's sets come back for graphics and compute.
    const auto sets = list.Find("BindSets");
    // Guards the `size() - 2` below, which would wrap around with fewer than two binds.
    ASSERT_GE(sets.size(), 2u);
    // The last two binds have first argument 0, graphics, and then 1, compute. They are needed
    // even after a refusal, since later passes rely on the scene's sets being bound.
    EXPECT_EQ(sets[sets.size() - 2].args.at(0), 0u);
    EXPECT_EQ(sets.back().args.at(0), 1u);
  }
  EXPECT_EQ(denoiser.evaluations, 5);
  EXPECT_EQ(log.Lines("warn"), (std::vector<std::string>{kMissingLight}));
  // A refused evaluation does not count as a dispatch, so it also does not bring the sampling any
  // nearer.
  EXPECT_EQ(Rt().regenerationDispatches, 0u);
}

TEST_F(Regeneration, NothingIsRecordedOnAnotherCommandListOrWithoutInputs) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  // A list whose `d3d12` flag was never set, over the same device and with all inputs ready, so
  // the list alone is the reason for recording nothing.
  FakeCommandList vulkan(&f->device);
  f->scene.RecordRayRegeneration(vulkan, f->scene.CameraView());
  EXPECT_TRUE(vulkan.commands.empty());
  f->scene.DestroyRayRegenerationInputs();
  // The inputs are checked before the first command, so even the transitions are absent.
  EXPECT_TRUE(Pass().commands.empty());
  EXPECT_EQ(denoiser.evaluations, 0);
}

// --- with the DirectX 12 FSR backend ---

// The pass with the DirectX 12 FSR 4 backend as the frame's upscaler, over
// the fake FidelityFX library placed as its loader in a scratch program
// folder. The backend answers the pass's probe and makes its denoiser
// context at the upscaler's configuration; the pass's dispatch reaches the
// backend, which records nothing here: the fake device's list is no
// Direct3D 12 list of the back end (NativeListOf finds no native list) and
// its image handles are no image records, so the denoiser is not called and
// the pass keeps the noisy light, saying so once.
TEST_F(Regeneration, TheDirectX12FsrBackendAnswersThePassOverTheFakeLibrary) {
  test::ScratchDir folder;
  OverrideProgramFolderForTests(folder.path());
  // Declared after the scratch folder and so destroyed before it: the program folder is put back
  // before the directory it pointed to is removed.
  struct Restore {
    ~Restore() { OverrideProgramFolderForTests({}); }
  } restore;
  namespace fs = std::filesystem;
  fs::copy_file(HV_FAKE_FFX, folder.path() / "amd_fidelityfx_loader_dx12.dll");
  fs::copy_file(HV_FAKE_RUNTIME_FILE, folder.path() / "amd_fidelityfx_upscaler_dx12.dll");
  fs::copy_file(HV_FAKE_RUNTIME_FILE, folder.path() / "amd_fidelityfx_denoiser_dx12.dll");
  std::string why;
  // Opened by the test as well, to reach the library's control functions. The log read through
  // them contains the calls the backend makes, so both sides work on one loaded copy.
  LoadedModule fake = LoadModuleByPath(folder.path() / "amd_fidelityfx_loader_dx12.dll", why);
  ASSERT_TRUE(fake) << why;
  const auto find = [&](const char* name) {
    void* symbol = FindModuleExport(fake.handle(), name);
    EXPECT_NE(symbol, nullptr) << name;
    return symbol;
  };
  // The casts have to agree with the exported signatures exactly; neither the compiler nor the
  // lookup can check them.
  const auto reset = reinterpret_cast<void (*)(std::uint64_t, std::uint32_t, std::uint32_t)>(find("HvFakeFfxReset"));
  const auto setNames = reinterpret_cast<void (*)(const char* const*, std::uint64_t)>(find("HvFakeFfxSetNames"));
  const auto setCreate = reinterpret_cast<void (*)(std::uint32_t, const char*, std::uint32_t)>(find("HvFakeFfxSetCreate"));
  const auto dispatches = reinterpret_cast<std::uint64_t (*)()>(find("HvFakeFfxDispatches"));
  const auto calls = reinterpret_cast<const char* (*)()>(find("HvFakeFfxLog"));
  ASSERT_TRUE(reset && setNames && setCreate && dispatches && calls);
  // Clears the library's state before the version name and the creation result are set up, and
  // before the backend makes its first call.
  reset(0, 0, 0);
  const char* const names[] = {"4.0.2"};
  setNames(names, 1);
  setCreate(0, "4.0.2", 0);

  // The maker is in place before the restart, so the backend made for the new renderer is the
  // DirectX 12 one and not the recording fake. The version is passed through to it.
  fsrMaker = [this](int v) { return gpu::d3d12::CreateFsrD3D12(f->device, v); };
  ASSERT_NO_FATAL_FAILURE(Start());
  // Set on the fake device before `Ready`, because that is when the upscaler and its denoiser are
  // set up.
  f->device.info.vendorId = 0x1002;
  test::LogCapture log;
  ASSERT_NO_FATAL_FAILURE(Ready());
  UpscaleBackend* backend = host.GetBackend(UpscalerKind::Fsr4);
  ASSERT_NE(backend, nullptr);
  // Starts with text, so the empty string below proves that the call cleared it.
  std::string reason = "unset";
  EXPECT_TRUE(backend->DenoiserSupported(reason));
  EXPECT_EQ(reason, "");
  const std::string made = calls();
  // Two creations with different chains must appear in the library's log, which shows that the
  // upscaler and the denoiser each got a context during the set-up.
  EXPECT_NE(made.find("ffxCreateContext context=0 chain=327681,2,5"), std::string::npos) << made;
  EXPECT_NE(made.find("ffxCreateContext context=0 chain=65536,65547,2,5"), std::string::npos) << made;

  for (int i = 0; i < 3; ++i) Pass();
  EXPECT_EQ(dispatches(), 0u) << "no native list: nothing reaches the library";
  EXPECT_EQ(Rt().regenerationDispatches, 0u);
  const std::vector<std::string> warn = log.Lines("warn");
  // Three refused passes, one warning: the once-only rule holds with this backend as with the fake
  // one.
  EXPECT_EQ(std::count(warn.begin(), warn.end(), std::string(kMissingLight)), 1);
  // A record without a command list or images must be answered with false rather than passed on.
  RayRegenerationInputs none;
  EXPECT_FALSE(backend->EvaluateDenoise(&none));
  // The scene releases the backend's contexts (waiting on the device) before
  // the device goes; the host destroys the emptied backend later.
  f.reset();
}

// --- the input check ---

class InputCheck : public Regeneration {
 protected:
  // Selects FSR 3, so the switch alone is the reason the inputs exist. The test has to set the
  // variable before calling this, as the flag is decided during `Frame`. The frame makes the
  // inputs itself; they are not requested here.
  void ReadyCheck() {
    f->scene.upscaleSelection.upscaler = UpscalerKind::Fsr3;
    ASSERT_NO_FATAL_FAILURE(Frame());
    ASSERT_TRUE(f->scene.rtFlags.fsrInputCheck);
    ASSERT_TRUE(f->scene.rtFrame.pathDenoising);
    for (const gpu::RenderTarget& image : Rt().regenerationInputs) ASSERT_FALSE(image.Empty());
  }
};

TEST_F(InputCheck, EachSignalIsCopiedUnchangedWithoutTheDenoiser) {
  Env check("HV_FSR_RR_INPUT_CHECK", "1");
  ASSERT_NO_FATAL_FAILURE(ReadyCheck());
  // A different byte pattern in each input.
  const auto& in = Rt().regenerationInputs;
  for (std::uint32_t i = 0; i < 4; ++i) {
    std::vector<std::uint8_t>& bytes = *f->device.ImageMemory(in[i].image);
    // The value wraps at 256. For signal 1 and byte 2 it is 14 + 31 + 1 = 46. At the same byte the
    // four signals are 0, 31, 62 and 93 apart, so a copy from the wrong signal cannot match.
    for (std::size_t b = 0; b < bytes.size(); ++b) bytes[b] = static_cast<std::uint8_t>(b * 7 + i * 31 + 1);
  }
  test::LogCapture log;
  const FakeCommandList list = Pass();
  EXPECT_EQ(denoiser.evaluations, 0);
  for (std::uint32_t i = 0; i < 4; ++i) {
    const gpu::RenderTarget& out = Rt().pathSecond[kRayRegenerationOutputs[i]];
    // Compares every byte of the fake images, which works because the fake device carries out
    // copies for real.
    EXPECT_EQ(*f->device.ImageMemory(out.image), *f->device.ImageMemory(in[i].image)) << i;
  }
  const auto copies = list.Find("CopyImage");
  ASSERT_EQ(copies.size(), 4u);
  for (std::uint32_t i = 0; i < 4; ++i) {
    const gpu::RenderTarget& out = Rt().pathSecond[kRayRegenerationOutputs[i]];
    // The source and destination are named with the layouts they hold during the copy; the last
    // argument is checked as 1.
    EXPECT_EQ(copies[i].args, (std::vector<std::uint64_t>{in[i].image, kImageLayoutTransferSrc, out.image,
                                                          kImageLayoutTransferDst, 1}));
    // Afterwards the images are in the layouts they would have following a denoiser run, so the
    // compose pass needs no special case for the pass-through.
    EXPECT_EQ(out.layout, 1u);  // general
    EXPECT_EQ(in[i].layout, kImageLayoutShaderRead);
  }
  EXPECT_EQ(f->Binds(list, P(kPathFsrResolve)), 1u);
  EXPECT_EQ(Rt().regenerationDispatches, 1u);
  Pass();
  // Passed-through frames count as dispatches too, while the notice below appears for the first
  // one alone.
  EXPECT_EQ(Rt().regenerationDispatches, 2u);
  EXPECT_EQ(log.Lines("info"), (std::vector<std::string>{kPassThrough}));
  EXPECT_TRUE(f->device.misuse.empty());
}

TEST_F(InputCheck, ASwitchStartingWithTwoStillCallsTheDenoiser) {
  // The check is still on, which `ReadyCheck` asserts, but a value beginning with 2 keeps the
  // denoiser call. The trailing letter shows that the first character decides.
  Env check("HV_FSR_RR_INPUT_CHECK", "2x");
  ASSERT_NO_FATAL_FAILURE(ReadyCheck());
  test::LogCapture log;
  const FakeCommandList list = Pass();
  EXPECT_EQ(denoiser.evaluations, 1);
  EXPECT_TRUE(list.Find("CopyImage").empty());
  EXPECT_FALSE(log.Contains(kPassThrough));
}

// --- sampling ---

// The labels of the statistics lines, in order.
std::vector<std::string> StatisticsLabels(const test::LogCapture& log) {
  std::vector<std::string> out;
  for (const std::string& line : log.LinesStartingWith("fsr rr sample: ")) {
    const std::size_t colon = line.find(": mean ");
    // The prefix is 15 characters long. In "fsr rr sample: linear depth: mean ..." the second
    // colon is at 27, so 27 - 15 = 12 characters give "linear depth". The line announcing the copy
    // has no ": mean " and is skipped.
    if (colon != std::string::npos) out.push_back(line.substr(15, colon - 15));
  }
  return out;
}

TEST_F(Regeneration, SixteenImagesAreCopiedAtDispatch240AndReadNinePassesLater) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  test::LogCapture log;
  // Taken before any sample buffer exists; the same number is expected again once the samples have
  // been read.
  const std::size_t liveBefore = f->device.LiveObjects();
  // These are dispatches 1 to 239, so the next pass is the 240th.
  for (int i = 1; i < 240; ++i) EXPECT_TRUE(Pass().Find("CopyImageToBuffer").empty()) << i;
  const FakeCommandList at = Pass();
  ASSERT_EQ(Rt().regenerationDispatches, 240u);
  const auto copies = at.Find("CopyImageToBuffer");
  ASSERT_EQ(copies.size(), 16u);
  ASSERT_EQ(Rt().regenerationSamples.size(), 16u);
  const gpu::Extent2D render = f->scene.RenderExtent();
  for (std::size_t i = 0; i < 16; ++i) {
    const auto& s = Rt().regenerationSamples[i];
    EXPECT_STREQ(s.label, kSampleLabels[i]);
    // Rows are packed without padding: width times height times the bytes per texel of the image's
    // own format.
    EXPECT_EQ(s.buffer.size, std::uint64_t{render.width} * render.height * gpu::FormatBytes(gpu::FormatInfo(s.format)))
        << s.label;
    EXPECT_NE(s.buffer.mapped, nullptr);
  }
  // Looks at the buffers by name among everything the device made, to see that the CPU can read
  // each one back.
  for (const gpu::BufferDesc& d : f->device.bufferDescs) {
    if (d.name != nullptr && std::string(d.name) == "fsr rr sample") {
      EXPECT_TRUE(d.readback);
      EXPECT_EQ(d.usage, 2u);  // transfer destination
    }
  }
  EXPECT_TRUE(log.Contains(fmt::format("fsr rr sample: copied at dispatch 240, 16 images, {0}x{1} at the centre of "
                                       "{0}x{1}, exposure 1",
                                       render.width, render.height)));
  // Each image is back in the layout it had.
  EXPECT_EQ(f->scene.Target(TargetId::Diffuse).layout, kImageLayoutShaderRead);
  EXPECT_EQ(Rt().regenerationInputs[0].layout, kImageLayoutShaderRead);
  EXPECT_EQ(Rt().pathSecond[0].layout, 1u);

  // Dispatches 241 to 248 only wait. Reading earlier could touch buffers that the GPU may still be
  // writing.
  for (int i = 1; i < 9; ++i) {
    const FakeCommandList list = Pass();
    EXPECT_TRUE(list.Find("CopyImageToBuffer").empty()) << i;
    EXPECT_EQ(Rt().regenerationSamples.size(), 16u) << i;
  }
  EXPECT_TRUE(StatisticsLabels(log).empty());
  Pass();  // the ninth: read, then dropped
  EXPECT_TRUE(Rt().regenerationSamples.empty());
  std::vector<std::string> expected(kSampleLabels.begin(), kSampleLabels.end());
  // One more line than there are images: the estimate is worked out from the samples and comes
  // last, giving 17 in all.
  expected.push_back("composed estimate");
  EXPECT_EQ(StatisticsLabels(log), expected);
  // One invalidation for each buffer before it is read, as mapped memory that is not coherent may
  // otherwise show the CPU stale data.
  EXPECT_EQ(std::count(f->device.calls.begin(), f->device.calls.end(), "InvalidateBuffer"), 16);
  for (const auto& [buffer, offset, size] : f->device.invalidations) {
    EXPECT_EQ(offset, 0u);
    EXPECT_NE(size, 0u);
    (void)buffer;
  }
  // Back to the earlier count, so the sixteen buffers were really destroyed and not merely dropped
  // from the list.
  EXPECT_EQ(f->device.LiveObjects(), liveBefore);
  // Nothing more until dispatch 3600.
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(Pass().Find("CopyImageToBuffer").empty());
  EXPECT_TRUE(f->device.misuse.empty());
}

TEST_F(Regeneration, AbsentImagesAndFailedBuffersAreLeftOut) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  f->scene.DestroyGuideTargets();
  // The guides are gone: the pass still runs, the two guide samples are left
  // out, and the first buffer cannot be made.
  for (int i = 1; i < 240; ++i) Pass();
  // Set after 239 passes, so the failing creation is the first sample buffer of the 240th pass and
  // nothing before it.
  f->device.failBufferCreates = 1;
  test::LogCapture log;
  Pass();
  std::vector<std::string> labels;
  for (const auto& s : Rt().regenerationSamples) labels.push_back(s.label);
  std::vector<std::string> expected;
  for (const char* l : kSampleLabels) {
    const std::string label = l;
    // "direct diffuse in" is the first label, so it loses its buffer; the two guides have no
    // image. That leaves 16 - 3 = 13, the number the log line reports.
    if (label != "direct diffuse in" && label != "diffuse albedo guide" && label != "specular albedo guide") {
      expected.push_back(label);
    }
  }
  // The order is compared too: a gap does not shift or rename the samples that follow it.
  EXPECT_EQ(labels, expected);
  EXPECT_TRUE(log.Contains("fsr rr sample: copied at dispatch 240, 13 images,"));
}

TEST_F(Regeneration, AFullHdSampleIsTheCentre480By270) {
  // At native quality the render size equals the output size, which the assertion below confirms,
  // so the image is larger than the sample window.
  f->scene.upscaleSelection.quality = UpscaleQuality::Native;
  ASSERT_NO_FATAL_FAILURE(Ready({1920, 1080}));
  ASSERT_EQ(f->scene.Upscale().renderSize, (gpu::Extent2D{1920, 1080}));
  // Linear depth (R32F): each texel holds its own index.
  const gpu::RenderTarget& depth = Rt().regenerationInputs[kRrLinearDepth];
  std::vector<std::uint8_t>& bytes = *f->device.ImageMemory(depth.image);
  for (std::uint32_t i = 0; i < 1920u * 1080u; ++i) {
    // The largest index is 1920 * 1080 - 1 = 2073599, below 2^24, so each one is exact as a float
    // and neighbouring texels stay distinct.
    const float v = static_cast<float>(i);
    std::memcpy(bytes.data() + 4 * i, &v, 4);
  }
  test::LogCapture log;
  // The fake device's draws leave the bytes written above as they are, so the indices are still
  // there when the 240th pass copies them.
  for (int i = 0; i < 240; ++i) Pass();
  EXPECT_TRUE(log.Contains("fsr rr sample: copied at dispatch 240, 16 images, 480x270 at the centre of 1920x1080"));
  const auto& samples = Rt().regenerationSamples;
  // Found by label, so the test does not depend on the position of linear depth among the samples.
  const auto it = std::find_if(samples.begin(), samples.end(),
                               [](const auto& s) { return std::string(s.label) == "linear depth"; });
  ASSERT_NE(it, samples.end());
  ASSERT_EQ(it->buffer.size, 480u * 270u * 4u);
  const auto* copied = static_cast<const float*>(it->buffer.mapped);
  // The first two rows and the last one, each at both ends, would expose a wrong origin, row
  // length or height.
  for (std::uint32_t y : {0u, 1u, 269u}) {
    for (std::uint32_t x : {0u, 479u}) {
      // The window starts at (1920 - 480) / 2 = 720 and (1080 - 270) / 2 = 405. Its first texel is
      // 405 * 1920 + 720 = 778320, and its last is 674 * 1920 + 1199 = 1295279.
      EXPECT_EQ(copied[y * 480 + x], static_cast<float>((405 + y) * 1920 + 720 + x)) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace hv
