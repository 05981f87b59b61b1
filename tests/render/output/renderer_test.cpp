// The renderer's set-up and shutdown, output targets and display changes on
// lavapipe with the validation layer (headless, and a window under a virtual
// X display); the option values, the display rules and the shutdown order on
// a recording fake device; the test-remake schedule; the DirectX 12 failures.
#include "render/output/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "formats/image/image_decode.h"
#include "platform/sdl.h"
#include "platform/sdl_display.h"
#include "render/rt/d3d12_ray_tracing.h"
#include "render/rt/ray_tracing.h"
#include "render/scene/layer_diagnostics.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/common/png_reference.h"
#include "support/common/scratch.h"
#include "support/d3d12/fake_runtime.h"
#include "support/gpu/fake_device.h"
#include "support/vulkan/vulkan_context.h"
#include "support/vulkan/xvfb.h"
#include "upscale/host/upscale_host.h"

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace hv {
namespace {

// These masks are compared for equality with the usage of the images a test inspects, so an extra
// bit on an image fails a test as surely as a missing one. A new use of a target therefore needs
// its bit added to the expected mask too.
constexpr std::uint32_t kTransferSrc = gpu::kUsageTransferSrc;
constexpr std::uint32_t kTransferDst = gpu::kUsageTransferDst;
constexpr std::uint32_t kSampled = gpu::kUsageSampled;
constexpr std::uint32_t kAttachment = gpu::kUsageColorAttachment;

// SDL's video start opens a D-Bus connection for the input method, whose
// read buffer the D-Bus library never frees; it is not ours to report.
bool InitVideoIgnoringDbusLeak() {
#ifdef __SANITIZE_ADDRESS__
  // Between the two calls the leak checker ignores what this thread allocates, so the bracket
  // stays tight around SDL's start. The result is kept in a variable because a plain return would
  // leave the checker disabled for the rest of the thread's run.
  __lsan_disable();
#endif
  const bool ok = sdl::Init(sdl::kInitVideo);
#ifdef __SANITIZE_ADDRESS__
  __lsan_enable();
#endif
  return ok;
}

// The program log of a test, with the lines that report a problem.
class ErrorLog : public test::LogCapture {
 public:
  // Errors come first and warnings after them, so the order is not that of logging. A test that
  // expects this list to be empty also rejects warnings; tests that provoke warnings on purpose
  // look at one level or at Validation() instead.
  std::vector<std::string> Errors() const {
    std::vector<std::string> out = Lines("error");
    for (auto& w : Lines("warn")) out.push_back(w);
    return out;
  }
  // What the validation layer reported through the context's messenger.
  std::vector<std::string> Validation() const {
    // Picked by text, from errors and warnings alike: a line counts when it holds "Validation" or
    // "VUID". Tests that force failures use this, so the renderer's own expected error lines do
    // not count against them.
    std::vector<std::string> out;
    for (const std::string& line : Errors()) {
      if (line.find("Validation") != std::string::npos || line.find("VUID") != std::string::npos) {
        out.push_back(line);
      }
    }
    return out;
  }
  bool Has(std::string_view text) const { return Text().find(text) != std::string::npos; }
};

// An environment holding only `name` = `value` (null: nothing is set).
std::function<const char*(const char*)> EnvWith(std::string name, const char* value) {
  // The name is captured as a string, so the comparison is by text and not by address. The value
  // is kept as the bare pointer, which has to outlive the function; the callers pass literals or
  // null.
  return [name, value](const char* asked) { return value != nullptr && name == asked ? value : nullptr; };
}

// The common start for headless tests, on lavapipe and on the fake device alike. The size matters
// to the checks: 320 x 180 gives 57600 pixels, and halves and quarters fall on whole pixels (160 x
// 90).
RendererOptions Headless320x180() {
  RendererOptions options;
  options.headless = true;
  options.validation = true;
  options.targetSize = {320, 180};
  return options;
}

// Init on lavapipe with the upscale host's context hooks, as the start-up does.
bool InitVulkan(Renderer& renderer, SDL_Window* window, const RendererOptions& options) {
  // The hooks go in before Init, which is where the context is set up; put in afterwards they
  // would miss its creation.
  renderer.VulkanContext().contextHooks = &UpscaleHost::Instance();
  // Only an empty hook is filled. A test that needs a variable has to install its own environment
  // before calling this helper, and that one is then left alone.
  if (!renderer.environment) renderer.environment = EnvWith("", nullptr);
  renderer.screenTint = {0.0f, 0.0f, 0.0f, 0.0f};  // the frame loop's: none
  return renderer.Init(window, options);
}

// Tests on lavapipe keep the process's shared context, so the driver stays loaded.
class RendererVulkan : public testing::Test {
 protected:
  void SetUp() override {
    // The driver is pinned before the shared context is asked for. A failed assertion here is
    // fatal to SetUp, so the test body does not run, and the derived window fixture checks for
    // this before it goes on.
    test::PinLavapipe();
    std::string why;
    ASSERT_NE(test::SharedVulkanContext(&why), nullptr) << why;
  }
};

TEST_F(RendererVulkan, HeadlessInitMakesTheOutputTargetsOfTheOriginalPipeline) {
  ErrorLog log;
  Renderer renderer;
  RendererOptions options = Headless320x180();
  options.pipelineMode = 1;  // asked for, not taken
  ASSERT_TRUE(InitVulkan(renderer, nullptr, options)) << log.Text();
  EXPECT_TRUE(log.Has("renderer: original pipeline"));
  EXPECT_EQ(renderer.pipelineMode, 0);
  // The options keep what was asked for, while renderer.pipelineMode tells what is in use. Code
  // that wants the running pipeline has to read the latter: here the two are 1 and 0.
  EXPECT_EQ(renderer.options.pipelineMode, 1);
  ASSERT_NE(renderer.device(), nullptr);
  EXPECT_EQ(renderer.d3d12, nullptr);
  EXPECT_EQ(renderer.window, nullptr);
  EXPECT_EQ(renderer.outputFormat, gpu::Format::R8G8B8A8_UNORM);
  EXPECT_EQ(renderer.layerFormat, gpu::Format::R16G16B16A16_SFLOAT);
  EXPECT_EQ(renderer.hdrMode, 0);

  // One row per image, with a pointer into the renderer, so the rows are read after Init has
  // filled the records. The name serves only to tell which row failed.
  struct Target {
    const char* name;
    const gpu::ImageResource* image;
    gpu::Format format;
    std::uint32_t usage;
  };
  // The usages differ by role. The capture image is copied from but not sampled, and has no
  // transfer-destination bit when headless; the window test expects that bit. The two float layers
  // are drawn to and sampled, but not copied.
  const Target targets[] = {
      {"sceneColour", &renderer.sceneColour, gpu::Format::R8G8B8A8_UNORM, kTransferSrc | kSampled | kAttachment},
      {"captureImage", &renderer.captureImage, gpu::Format::R8G8B8A8_UNORM, kTransferSrc | kAttachment},
      {"compositeTarget", &renderer.compositeTarget, gpu::Format::R16G16B16A16_SFLOAT, kSampled | kAttachment},
      {"uiLayer", &renderer.uiLayer, gpu::Format::R16G16B16A16_SFLOAT, kSampled | kAttachment},
  };
  for (const Target& t : targets) {
    ASSERT_FALSE(t.image->Empty()) << t.name;
    EXPECT_EQ(t.image->format, t.format) << t.name;
    EXPECT_EQ(t.image->usage, t.usage) << t.name;
    EXPECT_EQ(t.image->width, 320u) << t.name;
    EXPECT_EQ(t.image->height, 180u) << t.name;
    EXPECT_EQ(t.image->mipCount, 1u) << t.name;
    EXPECT_EQ(t.image->layerCount, 1u) << t.name;
  }
  // With no window there is no swapchain image to draw to, so the window target refers to the
  // capture image. Both records hold the same handle, which is why destroying the targets has to
  // empty both.
  EXPECT_EQ(renderer.windowTarget.image, renderer.captureImage.image);
  EXPECT_EQ(renderer.windowTarget.layout, 0u);
  EXPECT_EQ(renderer.windowTarget.aspectMask, 1u);
  EXPECT_FALSE(renderer.captureValid);
  EXPECT_FALSE(renderer.uiLayerCleared || renderer.uiLayerHasContent);
  EXPECT_NE(renderer.clampSampler, 0u);
  EXPECT_NE(renderer.repeatSampler, 0u);
  for (const Renderer::FrameSlot& slot : renderer.slots) {
    EXPECT_NE(slot.pool, VK_NULL_HANDLE);
    for (VkCommandBuffer commands : slot.commands) EXPECT_NE(commands, VK_NULL_HANDLE);
    EXPECT_NE(slot.imageAcquired, VK_NULL_HANDLE);
    EXPECT_NE(slot.generatedImageAcquired, VK_NULL_HANDLE);
    // VK_SUCCESS from vkGetFenceStatus means signalled. A slot's first use can then wait on its
    // fence like any later one; made unsignalled, it would wait for a submission that had not
    // happened.
    EXPECT_EQ(vkGetFenceStatus(renderer.VulkanContext().device, slot.frameFence), VK_SUCCESS) << "made signalled";
    EXPECT_EQ(vkGetFenceStatus(renderer.VulkanContext().device, slot.generatedFence), VK_SUCCESS);
  }
  EXPECT_FALSE(renderer.imguiReady()) << "Dear ImGui starts only with a window";
  EXPECT_FALSE(renderer.VulkanContext().presentTiming) << "asked for only with diagnostics";

  renderer.Shutdown();
  EXPECT_EQ(renderer.device(), nullptr);
  EXPECT_TRUE(renderer.sceneColour.Empty() && renderer.captureImage.Empty());
  EXPECT_EQ(renderer.clampSampler, 0u);
  renderer.Shutdown();  // a second call returns at once
  // Checked after the shutdown, so what the validation layer reports while objects are destroyed
  // counts as well.
  EXPECT_TRUE(log.Errors().empty()) << log.Text();
}

// A frame generation that counts how often it is stopped.
class CountingFrameGeneration final : public FrameGeneration {
 public:
  // The counter belongs to the test and is held by reference, because the host drops this object
  // during shutdown and the count has to be readable afterwards.
  explicit CountingFrameGeneration(int& stops) : stops_(stops) {}
  bool CheckAvailable(std::string&) override { return true; }
  // Start refuses and IsActive stays false, so this object is stopped although it never ran: the
  // host's shutdown stops what it holds, not just what is active.
  bool Start(bool) override { return false; }
  bool IsActive() override { return false; }
  void SetInputs(const FrameGenerationInputs&) override {}
  const UpscaleImage* HudlessImage(std::uint32_t) override { return nullptr; }
  void Stop() override { ++stops_; }

 private:
  int& stops_;
};

TEST_F(RendererVulkan, ShutdownShutsTheUpscaleHostDownOnce) {
  UpscaleHost& host = UpscaleHost::Instance();
  // The host is one object for the process, so the makers are copied here and put back at the end;
  // otherwise later tests would get a maker holding a reference to this test's dead counter.
  const UpscaleMakers saved = host.makers;
  int stops = 0;
  host.makers.fsrFrameGeneration = [&stops](vk::Context&, const FrameGenerationQueue&, const FrameGenerationQueue&,
                                            const FrameGenerationQueue&) -> std::unique_ptr<FrameGeneration> {
    return std::make_unique<CountingFrameGeneration>(stops);
  };
  {
    Renderer renderer;
    ASSERT_TRUE(InitVulkan(renderer, nullptr, Headless320x180()));
    EXPECT_EQ(host.VulkanContext(), &renderer.VulkanContext());
    // Asking for the frame generation is what brings the counting object into being. Without this
    // call the host would have nothing to stop, and the count below would stay 0.
    ASSERT_NE(host.GetFsrFrameGeneration(), nullptr);
    renderer.Shutdown();
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(host.VulkanContext(), nullptr);
    // After the shutdown the getter gives null although the maker is still installed: a host
    // without a context makes no new object.
    EXPECT_EQ(host.GetFsrFrameGeneration(), nullptr);
    renderer.Shutdown();
  }
  // Checked outside the block, so the count covers the first Shutdown, the second one and the
  // renderer's destructor. All three together may stop the object once.
  EXPECT_EQ(stops, 1);
  host.makers = saved;
}

TEST_F(RendererVulkan, HvHdrHeadlessChoosesTheHeadlessOutputWithTheTwoExactWordsOnly) {
  struct Case {
    const char* value;
    gpu::Format output;
    std::int32_t mode;
    gpu::Format scene;
  };
  constexpr gpu::Format k37 = gpu::Format::R8G8B8A8_UNORM;
  constexpr gpu::Format k64 = gpu::Format::A2B10G10R10_UNORM_PACK32;
  constexpr gpu::Format k97 = gpu::Format::R16G16B16A16_SFLOAT;
  // The match is exact and case-sensitive: "HDR10" and "1" give the same 8-bit SDR output as an
  // unset variable. Both HDR words make the scene a 16-bit float image, while the output is float
  // for "scrgb" and 10-bit for "hdr10".
  for (const Case& c : {Case{"scrgb", k97, 1, k97}, Case{"hdr10", k64, 2, k97}, Case{"HDR10", k37, 0, k37},
                        Case{"1", k37, 0, k37}, Case{nullptr, k37, 0, k37}}) {
    const std::string what = c.value != nullptr ? c.value : "unset";
    ErrorLog log;
    Renderer renderer;
    // Installed before InitVulkan, which would otherwise put in an empty environment, and before
    // Init reads the variable.
    renderer.environment = EnvWith("HV_HDR_HEADLESS", c.value);
    ASSERT_TRUE(InitVulkan(renderer, nullptr, Headless320x180())) << what << "\n" << log.Text();
    EXPECT_EQ(renderer.outputFormat, c.output) << what;
    EXPECT_EQ(renderer.hdrMode, c.mode) << what;
    EXPECT_EQ(renderer.sceneColour.format, c.scene) << what;
    EXPECT_EQ(renderer.captureImage.format, c.output) << what;
    renderer.Shutdown();
    EXPECT_TRUE(log.Errors().empty()) << what << "\n" << log.Text();
  }
}

// Diagnostics make the context ask for presentation timing, which lavapipe
// does not offer: the context says so and goes on.
TEST_F(RendererVulkan, DiagnosticsAskForPresentTimingWhichLavapipeLacks) {
  ErrorLog log;
  Renderer renderer;
  // Set before Init, because the context asks for its extensions while it is being created; hooks
  // added later could not change that.
  renderer.diagnostics = std::make_shared<LampDiagnosticsHooks>();
  ASSERT_TRUE(InitVulkan(renderer, nullptr, Headless320x180())) << log.Text();
  EXPECT_TRUE(log.Has("vulkan: display timing unavailable: VK_GOOGLE_display_timing missing")) << log.Text();
  EXPECT_FALSE(renderer.VulkanContext().displayTimingExt);
  renderer.Shutdown();
  // The missing extension is told in the log, yet neither as an error nor as a warning: this list
  // covers both levels and stays empty.
  EXPECT_TRUE(log.Errors().empty()) << log.Text();
}

// Every one of the four images failing in turn: false, and the destroy that
// follows leaves every record empty; destroying again is harmless.
TEST_F(RendererVulkan, MakeOutputTargetsFailsOnAnAllocationFailureAndTheDestroyEmptiesEveryRecord) {
  ErrorLog log;
  Renderer renderer;
  ASSERT_TRUE(InitVulkan(renderer, nullptr, Headless320x180())) << log.Text();
  vk::Context& context = renderer.VulkanContext();
  // Five records for four images: windowTarget refers to the capture image when headless, so it
  // has to be emptied with it or it would keep the handle of a destroyed image.
  const auto allEmpty = [&] {
    return renderer.sceneColour.Empty() && renderer.captureImage.Empty() && renderer.compositeTarget.Empty() &&
           renderer.uiLayer.Empty() && renderer.windowTarget.Empty();
  };
  // Each round starts with no targets, so the allocation that fails is the image of that number.
  // With failing = 3, two images exist when the third is refused, and the destroy has to cope with
  // that half-made set.
  for (int failing = 1; failing <= 4; ++failing) {
    renderer.DestroyOutputTargets();
    ASSERT_TRUE(context.SetAllocationFailureInjection(std::to_string(failing)));
    EXPECT_FALSE(renderer.MakeOutputTargets(320, 180)) << "image " << failing;
    // "0" turns the injection off again, so the refusal does not reach into the next round or into
    // the successful remake after the loop.
    context.SetAllocationFailureInjection("0");
    renderer.DestroyOutputTargets();
    EXPECT_TRUE(allEmpty()) << "image " << failing;
    renderer.DestroyOutputTargets();
    EXPECT_TRUE(allEmpty()) << "image " << failing;
  }
  // After four failures and eight destroys the same renderer can still make its targets, which
  // shows that a failure leaves nothing behind that blocks a later attempt.
  EXPECT_TRUE(renderer.MakeOutputTargets(320, 180)) << log.Text();
  EXPECT_FALSE(allEmpty());
  renderer.Shutdown();
  // Only the layer's reports are checked here, as the refused allocations may rightly log errors
  // of their own.
  EXPECT_TRUE(log.Validation().empty()) << log.Text();
}

// The picture of the last frame, read back from lavapipe: a frame whose
// left half is cleared red and right half blue, written whole, cropped, and
// on a worker, which Shutdown waits for; the failures with their reasons.
TEST_F(RendererVulkan, SaveScreenshotWritesTheLastCapturedFrameAndShutdownWaitsForTheWrites) {
  test::ScratchDir dir;
  ErrorLog log;
  Renderer renderer;
  // A crop is origin then size, in fractions of the image: this one is the whole picture, and
  // (0.5, 0, 0.5, 1) is its right half, from column 160 with a width of 160.
  const glm::vec4 full(0.0f, 0.0f, 1.0f, 1.0f);
  // Called before Init, so there is no image at all. The later shots a, b and c fail for different
  // reasons or at different stages, and the log check at the end tells them apart.
  EXPECT_FALSE(renderer.SaveScreenshot(dir / "a.png", full, false, true));
  ASSERT_TRUE(InitVulkan(renderer, nullptr, Headless320x180())) << log.Text();
  EXPECT_FALSE(renderer.SaveScreenshot(dir / "b.png", full, false, true));

  ASSERT_TRUE(renderer.BeginFrame(false));
  const gpu::RenderTarget& out = renderer.sceneColour;
  // The clear of a pass covers its render area only. The first pass fills columns 0 to 159 and the
  // second 160 to 319, so the second clear leaves the red half as it was.
  gpu::PassColorTarget colour{&out, gpu::kLoadOpClear, {{1.0f, 0.0f, 0.0f, 1.0f}}};
  renderer.commandList()->BeginPass({0, 0, 160, 180}, std::span(&colour, 1), nullptr, false, gpu::kLoadOpLoad);
  renderer.commandList()->EndRendering();
  colour.clear = {{0.0f, 0.0f, 1.0f, 1.0f}};
  renderer.commandList()->BeginPass({160, 0, 160, 180}, std::span(&colour, 1), nullptr, false, gpu::kLoadOpLoad);
  renderer.commandList()->EndRendering();
  EXPECT_FALSE(renderer.SaveScreenshot(dir / "c.png", full, false, true)) << "the first frame is still open";
  // Ending the frame writes the composite into the capture image and submits it; from here on
  // there is a picture to save, where the same call one line earlier was refused.
  renderer.EndFrame(false);
  EXPECT_TRUE(renderer.frameRendered());

  ASSERT_TRUE(renderer.SaveScreenshot(dir / "end.png", full, false, true)) << log.Text();
  // The one shot here that is written in the background. Its true result says that the write was
  // queued, so the file is looked for only after Shutdown.
  ASSERT_TRUE(renderer.SaveScreenshot(dir / "right.png", glm::vec4(0.5f, 0.0f, 0.5f, 1.0f), true, true));
  // The size runs past the edge and is cut there: from (160, 90), 2.0 x 2.0 leaves 160 x 90
  // pixels. An oversized crop is therefore no failure, while the zero width in the next shot is.
  ASSERT_TRUE(renderer.SaveScreenshot(dir / "quarter.png", glm::vec4(0.5f, 0.5f, 2.0f, 2.0f), false, true));
  EXPECT_FALSE(renderer.SaveScreenshot(dir / "d.png", glm::vec4(0.0f, 0.0f, 0.0f, 1.0f), false, true));
  // The folder does not exist, so this shot passes the checks on frame and crop and fails at the
  // write itself. That is why its line reads "write failed" and not "not written".
  EXPECT_FALSE(renderer.SaveScreenshot(dir / "missing" / "e.png", full, false, true));
  renderer.Shutdown();
  EXPECT_TRUE(std::filesystem::exists(dir / "right.png")) << "the background write is done when Shutdown returns";

  // The encoded image only points into the file's bytes, so that string has to live until Decode
  // is done. What comes back is the first mip level, four bytes a pixel, with the size in w and h.
  const auto decode = [&](const char* name, std::uint32_t& w, std::uint32_t& h) {
    const std::string bytes = test::ReadFileText(dir / name);
    MipLevels levels;
    std::string error;
    const EncodedImage image{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
    EXPECT_TRUE(image.Decode(false, kMaxImageDimension, levels, w, h, error)) << name << ": " << error;
    return levels.empty() ? std::vector<std::uint8_t>{} : levels[0];
  };
  const auto at = [](const std::vector<std::uint8_t>& rgba, std::uint32_t w, std::uint32_t x, std::uint32_t y) {
    // Rows lie one after another without padding. For w = 320, the pixel (160, 0) starts at byte
    // 640, and the three bytes 640 to 642 are compared, leaving alpha out.
    const std::size_t i = (std::size_t{y} * w + x) * 4;
    return std::vector<std::uint8_t>(rgba.begin() + static_cast<std::ptrdiff_t>(i),
                                     rgba.begin() + static_cast<std::ptrdiff_t>(i + 3));
  };
  std::uint32_t w = 0, h = 0;
  const std::vector<std::uint8_t> whole = decode("end.png", w, h);
  ASSERT_EQ(w, 320u);
  ASSERT_EQ(h, 180u);
  EXPECT_EQ(at(whole, w, 0, 0), (std::vector<std::uint8_t>{255, 0, 0}));
  // Columns 159 and 160 lie on either side of the seam. Pure red and pure blue there show that the
  // copy is neither shifted nor blended between neighbours.
  EXPECT_EQ(at(whole, w, 159, 179), (std::vector<std::uint8_t>{255, 0, 0}));
  EXPECT_EQ(at(whole, w, 160, 0), (std::vector<std::uint8_t>{0, 0, 255}));
  const std::vector<std::uint8_t> quarter = decode("quarter.png", w, h);
  ASSERT_EQ(w, 160u) << "the lower right quarter";
  ASSERT_EQ(h, 90u);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) ASSERT_EQ(at(quarter, w, x, y), (std::vector<std::uint8_t>{0, 0, 255}));
  }
  const std::vector<std::uint8_t> right = decode("right.png", w, h);
  ASSERT_EQ(w, 160u);
  ASSERT_EQ(h, 180u);
  EXPECT_EQ(at(right, w, 0, 0), (std::vector<std::uint8_t>{0, 0, 255}));

  const std::string text = log.Text();
  // Looked for as parts of the log, because the full lines carry the path of the scratch folder.
  for (const std::string& line : std::vector<std::string>{"a.png not written: no capture image", "b.png not written: no frame rendered yet",
                           "c.png not written: no frame rendered yet", "d.png not written: crop is empty",
                           "e.png write failed", "written to " + (dir / "end.png").string()}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  // One line for each refused shot, a to e. A sixth would mean that a failure was reported twice
  // or that a good shot complained.
  EXPECT_EQ(log.Lines("error").size(), 5u) << text;
  EXPECT_TRUE(log.Lines("warn").empty()) << text;
  for (const char* name : {"a.png", "b.png", "c.png", "d.png"}) EXPECT_FALSE(std::filesystem::exists(dir / name));
}

// A frame whose commands never went in leaves the output targets as they
// were: the next frame's barriers start from an undefined layout, the UI
// layer is cleared again, and no screenshot is taken of a picture that was
// never drawn.
TEST_F(RendererVulkan, AFrameThatWasNotSubmittedLeavesNoRecordOfItsComposite) {
  test::ScratchDir dir;
  ErrorLog log;
  Renderer renderer;
  ASSERT_TRUE(InitVulkan(renderer, nullptr, Headless320x180())) << log.Text();
  // The hook refuses one submission and passes later ones on to the real queue, so a single
  // renderer goes through the failure and the recovery.
  int refusals = 1;
  renderer.queueSubmit = [&](const VkSubmitInfo& submit, VkFence fence) {
    if (refusals > 0) {
      --refusals;
      return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    }
    // The fence is handed on unchanged. It has to be signalled by this submission, or a later wait
    // on the frame's slot would not end.
    return vkQueueSubmit(renderer.VulkanContext().queue, 1, &submit, fence);
  };
  const glm::vec4 full(0.0f, 0.0f, 1.0f, 1.0f);
  ASSERT_TRUE(renderer.BeginFrame(false));
  renderer.EndFrame(false);
  // Shows that the refusal really took place; without it the checks below could pass for a frame
  // that had simply not reached the queue.
  EXPECT_EQ(refusals, 0);
  EXPECT_TRUE(log.Has("renderer: the frame could not be submitted")) << log.Text();
  EXPECT_FALSE(renderer.captureValid);
  EXPECT_FALSE(renderer.uiLayerCleared);
  EXPECT_FALSE(renderer.SaveScreenshot(dir / "unsubmitted.png", full, false, true));
  EXPECT_TRUE(log.Has("unsubmitted.png not written: no frame rendered yet")) << log.Text();

  // The next frame goes in: its composite clears the UI layer and the
  // capture is a frame again.
  ASSERT_TRUE(renderer.BeginFrame(false));
  // EndFrame sets the two records again only now that the commands went in. The refused frame also
  // has not blocked this one: BeginFrame succeeded straight after it.
  renderer.EndFrame(false);
  EXPECT_TRUE(renderer.uiLayerCleared);
  EXPECT_TRUE(renderer.captureValid);
  EXPECT_TRUE(renderer.SaveScreenshot(dir / "next.png", full, false, true)) << log.Text();
  renderer.queueSubmit = nullptr;
  renderer.Shutdown();
  EXPECT_TRUE(std::filesystem::exists(dir / "next.png"));
  // The validation layer is the witness for the image layouts. Had the renderer kept the layouts
  // of the refused frame, the barriers of the next would name layouts the images never reached,
  // and the report would land here.
  EXPECT_TRUE(log.Validation().empty()) << log.Text();
}

// HDR output's shots: the PNG, the 16-bit copy beside it and the float dump,
// whose values are the scene's in nits (scRGB 1.0 = 80 nits) within the
// output's precision.
TEST_F(RendererVulkan, HdrShotsWriteTheCopyAndTheDumpOfTheScenesNits) {
  for (const char* mode : {"scrgb", "hdr10"}) {
    test::ScratchDir dir;
    ErrorLog log;
    Renderer renderer;
    // EnvWith knows a single variable, and this test needs two at once, hence its own function.
    // Names it does not know give null, as for an unset variable.
    renderer.environment = [mode](const char* name) -> const char* {
      if (std::string_view(name) == "HV_HDR_HEADLESS") return mode;
      if (std::string_view(name) == "HV_HDR_DUMP") return "";
      return nullptr;
    };
    ASSERT_TRUE(InitVulkan(renderer, nullptr, Headless320x180())) << log.Text();
    renderer.plainOutput = true;
    ASSERT_TRUE(renderer.BeginFrame(false));
    // The colour is chosen for round results: at 80 nits for 1.0, the channels 0.25, 0.5 and 0.75
    // are 20, 40 and 60 nits, the values looked for in the dump below.
    const gpu::PassColorTarget colour{&renderer.sceneColour, gpu::kLoadOpClear, {{0.25f, 0.5f, 0.75f, 1.0f}}};
    renderer.commandList()->BeginPass({0, 0, 320, 180}, std::span(&colour, 1), nullptr, false, gpu::kLoadOpLoad);
    renderer.commandList()->EndRendering();
    renderer.EndFrame(false);
    ASSERT_TRUE(renderer.SaveScreenshot(dir / "shot.png", glm::vec4(0, 0, 1, 1), false, true)) << log.Text();
    EXPECT_TRUE(std::filesystem::exists(dir / "shot.png")) << mode;
    EXPECT_TRUE(std::filesystem::exists(dir / "shot_HDR.png")) << mode;
    // An independent reader finds nothing wrong with either picture (the HDR
    // copy's colour chunks, newer than the system's pngcheck, are checked by
    // the HDR writer's own tests).
    for (const char* name : {"shot.png", "shot_HDR.png"}) {
      // The check gives an optional: without a value there is no report to judge, and the test
      // goes on. With a value, an empty text means that no problem was found.
      if (const auto problems = test::PngcheckProblems(dir / name)) {
        EXPECT_EQ(*problems, "") << mode << " " << name;
      }
    }
    EXPECT_TRUE(log.Has("screenshot: HDR copy " + (dir / "shot_HDR.png").string() + " (brightest ")) << log.Text();
    const std::string pfm = test::ReadFileText(dir / "shot.png.pfm");
    // A colour PFM starts with "PF", the size and a scale whose negative sign marks little-endian
    // floats. Here that is 16 bytes, followed by three 4-byte floats a pixel: 57600 x 12 = 691200
    // bytes, 691216 in total.
    const std::string header = "PF\n320 180\n-1.0\n";
    ASSERT_EQ(pfm.size(), header.size() + 320u * 180u * 12u) << mode;
    EXPECT_EQ(pfm.substr(0, header.size()), header);
    // The float output holds 0.25, 0.5 and 0.75 exactly, so no deviation is allowed there. The
    // 10-bit output rounds each channel to a step, which shows when the value is turned back into
    // nits.
    const float tolerance = std::string_view(mode) == "scrgb" ? 0.0f : 0.6f;  // one 10-bit PQ step near 60 nits
    // A sample is enough for a picture of one colour: steps of 997 visit 58 pixels, and since 997
    // is no multiple of the width, the columns change from sample to sample.
    for (std::size_t i = 0; i < 320u * 180u; i += 997) {
      float rgb[3];
      // Copied out byte by byte, since the text buffer promises no alignment for floats.
      std::memcpy(rgb, pfm.data() + header.size() + i * 12, 12);
      EXPECT_NEAR(rgb[0], 20.0f, tolerance) << mode << " pixel " << i;
      EXPECT_NEAR(rgb[1], 40.0f, tolerance) << mode << " pixel " << i;
      EXPECT_NEAR(rgb[2], 60.0f, tolerance) << mode << " pixel " << i;
    }
    renderer.Shutdown();
    EXPECT_TRUE(log.Errors().empty()) << log.Text();
  }
}

// Screenshot failures on a fake device: each refused with its line, the
// readback buffer released when it has no mapping.
TEST(RendererOnFakeDevice, ScreenshotFailuresSayWhy) {
  auto owned = std::make_unique<test::FakeDevice>();
  // The reference is taken before ownership moves to the renderer. It stays good until Shutdown,
  // which destroys the device, so the test must not touch it after that.
  test::FakeDevice& device = *owned;
  Renderer renderer;
  renderer.environment = EnvWith("", nullptr);
  ASSERT_TRUE(renderer.InitOnDevice(std::move(owned), Headless320x180()));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    glm::vec4 crop;
    bool valid;
    bool mapped;
    const char* reason;
  };
  // The crops cover the ways to end up with no pixels: a width that is not a number, a width of
  // zero, and an origin on the right edge. A NaN fails every ordered comparison, so a test such as
  // "width <= 0" would let it through.
  for (const Case& c : {Case{{0, 0, 1, 1}, false, true, "no frame rendered yet"},
                        Case{{0, 0, nan, 1}, true, true, "crop is empty"},
                        Case{{0, 0, 0, 1}, true, true, "crop is empty"},
                        Case{{1, 0, 1, 1}, true, true, "crop is empty"},
                        Case{{0, 0, 1, 1}, true, false, "readback buffer is not mapped"}}) {
    test::LogCapture log;
    // Set by hand, because no frame is drawn on the fake device; this is the record SaveScreenshot
    // goes by to decide whether there is a picture.
    renderer.captureValid = c.valid;
    device.mapUploadBuffers = c.mapped;
    // Counted before the shot, so the comparison after it catches a readback buffer left alive.
    // That matters most in the last row, where the buffer is made first and found to have no
    // mapping afterwards.
    const std::size_t live = device.LiveObjects();
    EXPECT_FALSE(renderer.SaveScreenshot("x.png", c.crop, false, true)) << c.reason;
    // The whole list is compared, so each refusal gives exactly one error line with its reason.
    EXPECT_EQ(log.Lines("error"), std::vector<std::string>{std::string("screenshot x.png not written: ") + c.reason});
    EXPECT_EQ(device.LiveObjects(), live) << "the buffer is released";
  }
  // The valid mark is still set from the last row, so the refusal has to come from the empty image
  // record itself.
  renderer.captureImage = gpu::ImageResource{};
  test::LogCapture log;
  EXPECT_FALSE(renderer.SaveScreenshot("x.png", {0, 0, 1, 1}, false, true));
  EXPECT_EQ(log.Lines("error"), std::vector<std::string>{"screenshot x.png not written: no capture image"});
  renderer.Shutdown();
}

// Background shots with a writer held at a latch per shot: finished writes
// leave the list, at most 24 stay pending (a further shot waits for the
// oldest), and Shutdown returns only once every write has finished.
TEST(RendererOnFakeDevice, BackgroundShotsAreCappedAndWaitedFor) {
  Renderer renderer;
  renderer.environment = EnvWith("", nullptr);
  ASSERT_TRUE(renderer.InitOnDevice(std::make_unique<test::FakeDevice>(), Headless320x180()));
  renderer.captureValid = true;
  // 24 shots fill the list, two more go in after two have finished, and the last one meets the
  // cap: 24 + 2 + 1 = 27.
  constexpr int kShots = 27;
  std::vector<std::promise<void>> gates(kShots);
  std::vector<std::shared_future<void>> opened;
  // The latches are ready before the writer is installed and the list does not change afterwards,
  // so the writer threads can read it without a lock.
  for (std::promise<void>& gate : gates) opened.push_back(gate.get_future().share());
  std::mutex mutex;
  std::condition_variable changed;
  int started = 0;
  int finished = 0;
  renderer.screenshotWriter = [&](const std::filesystem::path& path, const std::uint8_t* bytes, std::uint32_t format,
                                  std::uint32_t w, std::uint32_t h, float, bool, bool) {
    EXPECT_NE(bytes, nullptr);
    EXPECT_EQ(format, 37u);
    EXPECT_EQ(w * h, 320u * 180u);
    // The file name carries the shot's number: "7.png" gives 7, and the writer then waits at latch
    // 7. This ties each latch to one shot in whatever order the threads run.
    const int index = std::stoi(path.stem().string());
    {
      // The lock covers the counting only. Held while waiting at the latch, it would keep the
      // other writers from counting themselves, and the wait for 24 starts would not end.
      std::lock_guard lock(mutex);
      ++started;
    }
    changed.notify_all();
    opened[static_cast<std::size_t>(index)].wait();
    {
      std::lock_guard lock(mutex);
      ++finished;
    }
    changed.notify_all();
    return true;
  };
  const auto shoot = [&](int index) {
    return renderer.SaveScreenshot(std::to_string(index) + ".png", glm::vec4(0, 0, 1, 1), true, false);
  };
  // The counter comes in by reference and is read again under the lock at each wake-up. The
  // comparison is "at least", so a count that has already gone past the value does not hang the
  // test.
  const auto waitFor = [&](int& counter, int value) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return counter >= value; });
  };
  for (int i = 0; i < 24; ++i) {
    ASSERT_TRUE(shoot(i));
    // No latch is open yet, so nothing can leave the list and the count grows by one with each
    // shot.
    EXPECT_EQ(renderer.pendingScreenshots(), static_cast<std::size_t>(i + 1));
  }
  // With every latch still shut, 24 started writers are proof that the shots are written side by
  // side and not one after another.
  waitFor(started, 24);
  // Two finished writes leave the list at the next shot.
  gates[1].set_value();
  gates[2].set_value();
  waitFor(finished, 2);
  // The writer has counted them; their tasks end just after it returns.
  while (renderer.unfinishedScreenshots() > 22) std::this_thread::yield();
  ASSERT_TRUE(shoot(24));
  // The finished ones are dropped before the new one is added: 24 - 2 + 1 = 23. The next shot then
  // brings the list back to the cap of 24.
  EXPECT_EQ(renderer.pendingScreenshots(), 23u);
  ASSERT_TRUE(shoot(25));
  EXPECT_EQ(renderer.pendingScreenshots(), 24u);
  // With 24 pending the next shot waits for the oldest, opened elsewhere.
  std::thread opener([&] {
    waitFor(started, 26);
    gates[0].set_value();
  });
  // This call blocks until shot 0 is done, so its latch has to be opened by another thread. That
  // thread waits for 26 starts first, which means shots 0 to 25 are all under way by then.
  ASSERT_TRUE(shoot(26));
  opener.join();
  // One left and one joined, so the count stays at the cap.
  EXPECT_EQ(renderer.pendingScreenshots(), 24u);
  {
    std::lock_guard lock(mutex);
    EXPECT_GE(finished, 3) << "the oldest finished before the shot was queued";
  }
  // Shutdown waits for every write.
  std::thread rest([&] {
    // Latches 0 to 2 are open already and a promise can be set only once, so the loop starts at 3.
    // It runs on its own thread because Shutdown does not return while a latch is shut.
    for (int i = 3; i < kShots; ++i) gates[static_cast<std::size_t>(i)].set_value();
  });
  renderer.Shutdown();
  rest.join();
  EXPECT_EQ(finished, kShots);
  EXPECT_EQ(renderer.pendingScreenshots(), 0u);
}

// The host reads the screenshot's copy after the submission's fence: the
// copy's writes are made visible to host reads by a barrier after it.
TEST(RendererOnFakeDevice, TheScreenshotCopyIsMadeVisibleToTheHost) {
  auto owned = std::make_unique<test::FakeDevice>();
  test::FakeDevice& device = *owned;
  Renderer renderer;
  renderer.environment = EnvWith("", nullptr);
  ASSERT_TRUE(renderer.InitOnDevice(std::move(owned), Headless320x180()));
  renderer.captureValid = true;
  renderer.screenshotWriter = [](const std::filesystem::path&, const std::uint8_t*, std::uint32_t, std::uint32_t,
                                 std::uint32_t, float, bool, bool) { return true; };
  // The fake keeps the submitted commands of its whole life. The count taken before the shot cuts
  // off those of the start, so only the shot's own are searched.
  const std::size_t before = device.submitted.size();
  ASSERT_TRUE(renderer.SaveScreenshot("x.png", glm::vec4(0, 0, 1, 1), true, false));
  const std::vector<test::FakeCommand> shot(device.submitted.begin() + static_cast<std::ptrdiff_t>(before),
                                            device.submitted.end());
  const auto copy = std::find_if(shot.begin(), shot.end(),
                                 [](const test::FakeCommand& c) { return c.op == "CopyImageToBuffer"; });
  ASSERT_NE(copy, shot.end());
  // The search begins at the copy, so a barrier before it does not count. Waiting for a fence does
  // not by itself make device writes visible to the host; the masks have to name host reads. They
  // are tested bit by bit, so a wider barrier passes too.
  const auto barrier = std::find_if(copy, shot.end(), [](const test::FakeCommand& c) {
    return c.op == "MemoryBarrier" && (c.args[1] & VK_ACCESS_2_TRANSFER_WRITE_BIT) != 0 &&
           (c.args[2] & VK_PIPELINE_STAGE_2_HOST_BIT) != 0 && (c.args[3] & VK_ACCESS_2_HOST_READ_BIT) != 0;
  });
  EXPECT_NE(barrier, shot.end()) << "no transfer-write to host-read barrier after the copy";
  renderer.Shutdown();
}

// A background shot whose writer thread cannot start is written at once on
// the calling thread, and its outcome is the shot's.
TEST(RendererOnFakeDevice, ABackgroundShotWithoutAThreadIsWrittenAtOnce) {
  Renderer renderer;
  renderer.environment = EnvWith("", nullptr);
  ASSERT_TRUE(renderer.InitOnDevice(std::make_unique<test::FakeDevice>(), Headless320x180()));
  renderer.captureValid = true;
  // Throws what the standard library throws when the system has no thread to give, so the fallback
  // can be tested without using up real threads.
  renderer.screenshotWriteStart = [](std::function<bool()>) -> std::future<bool> {
    throw std::system_error(EAGAIN, std::generic_category(), "thread start");
  };
  for (const bool writes : {true, false}) {
    std::vector<std::thread::id> writers;
    renderer.screenshotWriter = [&](const std::filesystem::path&, const std::uint8_t* bytes, std::uint32_t,
                                    std::uint32_t w, std::uint32_t h, float, bool, bool) {
      EXPECT_NE(bytes, nullptr);
      EXPECT_EQ(w * h, 320u * 180u);
      writers.push_back(std::this_thread::get_id());
      return writes;
    };
    test::LogCapture log;
    // Starts as the opposite of what is expected, so a call that throws before the assignment
    // cannot pass as a success.
    bool saved = !writes;
    ASSERT_NO_THROW(saved = renderer.SaveScreenshot("x.png", glm::vec4(0, 0, 1, 1), true, false)) << writes;
    EXPECT_EQ(saved, writes);
    // Exactly one entry, and it is this thread: the shot was written once, on the caller, and not
    // tried again elsewhere.
    EXPECT_EQ(writers, std::vector<std::thread::id>{std::this_thread::get_id()}) << writes;
    EXPECT_EQ(renderer.pendingScreenshots(), 0u) << writes;
    // The fallback is a warning in both rounds, also when the write then fails. The text in
    // brackets is the exception's own message, with the system's wording for EAGAIN.
    EXPECT_EQ(log.Lines("warn"), std::vector<std::string>{"screenshot x.png: written on the frame's thread: its "
                                                          "writer thread cannot start (thread start: Resource "
                                                          "temporarily unavailable)"})
        << writes;
  }
  renderer.Shutdown();
}

TEST(Renderer, NoVulkanDriverFailsWithItsReasonLogged) {
  test::ScratchDir dir;
  // The variable replaces the loader's own search for drivers, and a manifest without content
  // names none, so the failure is the same on a machine that has a driver.
  test::WriteFileText(dir / "missing_icd.json", "{}");
  const char* old = std::getenv("VK_ICD_FILENAMES");
  // Copied at once, because setenv may invalidate the pointer that getenv gave.
  const std::string saved = old ? old : "";
  ::setenv("VK_ICD_FILENAMES", (dir / "missing_icd.json").c_str(), 1);
  ErrorLog log;
  Renderer renderer;
  RendererOptions options;
  options.headless = true;
  EXPECT_FALSE(renderer.Init(nullptr, options));
  EXPECT_EQ(renderer.device(), nullptr);
  EXPECT_TRUE(log.Has("renderer: the Vulkan device could not be set up")) << log.Text();
  // Shutdown also has to be harmless after a failed Init, when there is no device.
  renderer.Shutdown();
  // Set and unset are put back as two different states, so that later tests in this process find
  // the drivers as before.
  if (old) {
    ::setenv("VK_ICD_FILENAMES", saved.c_str(), 1);
  } else {
    ::unsetenv("VK_ICD_FILENAMES");
  }
}

// ------------------------------------------------------- on a fake device

// Records the device calls of the shutdown by what they release, in order,
// into a list that outlives the device (the renderer owns and destroys it).
class RecordingDevice : public test::FakeDevice {
 public:
  // The list is the test's and is held by reference, because the last entry is written from this
  // object's destructor.
  explicit RecordingDevice(std::vector<std::string>& order) : order_(order) {}
  // Runs before the base class is taken down, so the count of live objects can still be asked for.
  // A number above 0 in the entry means that the renderer let its device go before something made
  // on it.
  ~RecordingDevice() override { order_.push_back("device released, live objects " + std::to_string(LiveObjects())); }
  // Labels are given after the start, when the handles exist. The map is keyed by the number
  // alone, so it relies on the fake giving no two kinds of object the same handle.
  void Name(std::uint64_t handle, std::string name) { names_[handle] = std::move(name); }
  void WaitIdle() override {
    order_.push_back("wait idle");
    FakeDevice::WaitIdle();
  }
  void DestroySampler(std::uint64_t sampler) override {
    order_.push_back(NameOf(sampler));
    FakeDevice::DestroySampler(sampler);
  }
  void DestroyImage(gpu::ImageResource& image) override {
    // Noted before the base call, which receives the record by reference and may clear the handle
    // in it. The other overrides keep the same order.
    order_.push_back(NameOf(image.image));
    FakeDevice::DestroyImage(image);
  }
  void DestroyPipeline(std::uint64_t pipeline) override {
    order_.push_back(NameOf(pipeline));
    FakeDevice::DestroyPipeline(pipeline);
  }
  void DestroyPipelineLayout(std::uint64_t layout) override {
    order_.push_back(NameOf(layout));
    FakeDevice::DestroyPipelineLayout(layout);
  }
  void DestroyDescriptorPool(std::uint64_t pool) override {
    order_.push_back(NameOf(pool));
    FakeDevice::DestroyDescriptorPool(pool);
  }
  void DestroySetLayout(std::uint64_t layout) override {
    order_.push_back(NameOf(layout));
    FakeDevice::DestroySetLayout(layout);
  }

 private:
  std::string NameOf(std::uint64_t handle) const {
    const auto it = names_.find(handle);
    // An object nobody labelled still leaves an entry, so a new object released in the shutdown
    // shows up in the compared list instead of passing unseen.
    return it != names_.end() ? it->second : "unknown";
  }
  std::vector<std::string>& order_;
  std::map<std::uint64_t, std::string> names_;
};

TEST(RendererOnFakeDevice, ShutdownReleasesInOrderAndOnlyOnce) {
  std::vector<std::string> order;
  auto owned = std::make_unique<RecordingDevice>(order);
  RecordingDevice& device = *owned;
  Renderer renderer;
  renderer.environment = EnvWith("", nullptr);
  ASSERT_TRUE(renderer.InitOnDevice(std::move(owned), Headless320x180()));
  device.Name(renderer.clampSampler, "clamp sampler");
  device.Name(renderer.repeatSampler, "repeat sampler");
  device.Name(renderer.sceneColour.image, "scene colour");
  device.Name(renderer.compositeTarget.image, "composite target");
  device.Name(renderer.uiLayer.image, "ui layer");
  device.Name(renderer.captureImage.image, "capture image");
  device.Name(renderer.compositePipelines[0], "composite pipeline 0");
  device.Name(renderer.compositePipelines[1], "composite pipeline 1");
  device.Name(renderer.compositeLayout, "composite pipeline layout");
  device.Name(renderer.compositePool, "composite pool");
  device.Name(renderer.compositeSetLayout, "composite set layout");
  device.Name(renderer.layerPipeline, "layer pipeline");
  device.Name(renderer.layerLayout, "layer pipeline layout");
  device.Name(renderer.layerPool, "layer pool");
  device.Name(renderer.layerSetLayout, "layer set layout");
  ASSERT_EQ(device.imageDescs.size(), 4u);
  for (const gpu::ImageDesc& desc : device.imageDescs) {
    EXPECT_EQ(desc.name, nullptr) << "the targets carry only the allocation label";
    EXPECT_EQ(desc.depth, 1u);
    EXPECT_EQ(desc.mipCount, 1u);
    EXPECT_EQ(desc.layerCount, 1u);
  }
  ASSERT_EQ(device.samplerDescs.size(), 2u);
  // The first sampler stays on the base level: clamped at the edges, nearest mip, largest level 0.
  // The second is for repeating textures with their mip chain, with a limit high enough not to cut
  // one off. The index is the order of creation.
  EXPECT_EQ(device.samplerDescs[0].addressU, static_cast<std::uint32_t>(VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE));
  EXPECT_EQ(device.samplerDescs[0].mipmapMode, static_cast<std::uint32_t>(VK_SAMPLER_MIPMAP_MODE_NEAREST));
  EXPECT_EQ(device.samplerDescs[0].maxLod, 0.0f);
  EXPECT_EQ(device.samplerDescs[1].addressU, static_cast<std::uint32_t>(VK_SAMPLER_ADDRESS_MODE_REPEAT));
  EXPECT_EQ(device.samplerDescs[1].mipmapMode, static_cast<std::uint32_t>(VK_SAMPLER_MIPMAP_MODE_LINEAR));
  EXPECT_EQ(device.samplerDescs[1].maxLod, 1000.0f);

  renderer.Shutdown();
  // The device is idle before anything goes, and it goes last with nothing left on it. Within each
  // group the pipeline precedes its layout, and the pool the set layout. Composite pipeline 1
  // leaves ahead of the layer group, pipeline 0 after it. A new object needs its place here and a
  // label above.
  EXPECT_EQ(order, (std::vector<std::string>{"wait idle", "composite pipeline 1", "layer pipeline",
                                             "layer pipeline layout", "layer pool", "layer set layout",
                                             "composite pipeline 0", "composite pipeline layout", "composite pool",
                                             "composite set layout", "clamp sampler", "repeat sampler", "scene colour",
                                             "composite target", "ui layer", "capture image",
                                             "device released, live objects 0"}));
  // The device is gone by now and the local reference to it dangles, so from here only the list
  // may be read.
  renderer.Shutdown();
  EXPECT_EQ(order.size(), 17u) << "a second Shutdown does nothing";
}

TEST(RendererOnFakeDevice, OptionValuesAreClampedAsTheOutputTakesThem) {
  // A row changes the default options before the start and reads one value afterwards. Reading as
  // float lets whole numbers and fractions share a table.
  struct Case {
    const char* what;
    std::function<void(RendererOptions&)> set;
    const char* brightness;  // HV_OUTPUT_BRIGHTNESS
    std::function<float(Renderer&)> read;
    float expected;
  };
  const auto uiWhite = [](Renderer& r) { return r.uiWhiteNits; };
  const auto reach = [](Renderer& r) { return r.reach; };
  const auto brightness = [](Renderer& r) { return r.brightnessOverride; };
  // The limits by example: a UI white of 30 becomes 80 and 900 becomes 500, yet 0 stays 0 and is
  // not lifted to 80. Reach is a percentage, so 250 gives 2.5, while 50 is raised to 1.0. A
  // brightness that is no number counts as unset, and the peak of 700 passes unchanged.
  const std::vector<Case> cases = {
      {"uiWhite 0", [](RendererOptions& o) { o.uiWhite = 0; }, nullptr, uiWhite, 0.0f},
      {"uiWhite 30", [](RendererOptions& o) { o.uiWhite = 30; }, nullptr, uiWhite, 80.0f},
      {"uiWhite 900", [](RendererOptions& o) { o.uiWhite = 900; }, nullptr, uiWhite, 500.0f},
      {"reach 50", [](RendererOptions& o) { o.reach = 50; }, nullptr, reach, 1.0f},
      {"reach 250", [](RendererOptions& o) { o.reach = 250; }, nullptr, reach, 2.5f},
      {"paperWhite 40", [](RendererOptions& o) { o.paperWhite = 40; }, nullptr,
       [](Renderer& r) { return r.VulkanContext().paperWhiteNits; }, 80.0f},
      {"brightness unset", [](RendererOptions&) {}, nullptr, brightness, 0.0f},
      {"brightness abc", [](RendererOptions&) {}, "abc", brightness, 0.0f},
      {"brightness 1.5", [](RendererOptions&) {}, "1.5", brightness, 1.5f},
      {"hdrSdrEotf 7", [](RendererOptions& o) { o.hdrSdrEotf = 7; }, nullptr,
       [](Renderer& r) { return static_cast<float>(r.sdrEotf); }, 2.0f},
      {"peak 700", [](RendererOptions& o) { o.peak = 700; }, nullptr,
       [](Renderer& r) { return static_cast<float>(r.VulkanContext().hdrPeakSetting); }, 700.0f},
  };
  for (const Case& c : cases) {
    RendererOptions options = Headless320x180();
    c.set(options);
    Renderer renderer;
    renderer.environment = EnvWith("HV_OUTPUT_BRIGHTNESS", c.brightness);
    ASSERT_TRUE(renderer.InitOnDevice(std::make_unique<test::FakeDevice>(), options)) << c.what;
    EXPECT_FLOAT_EQ(c.read(renderer), c.expected) << c.what;
    renderer.Shutdown();
  }
}

// The HDR values of the settings page: limits, the context's values, and the
// metadata applied again only when they changed; the resize rule.
TEST(RendererOnFakeDevice, HdrLuminanceAndResizeRules) {
  ErrorLog log;
  Renderer renderer;
  renderer.environment = EnvWith("", nullptr);
  int applied = 0;
  // Counts how often the metadata is sent. It replaces the real call, so it has to be in place
  // before the first change.
  renderer.setHdrMetadata = [&] { ++applied; };
  ASSERT_TRUE(renderer.InitOnDevice(std::make_unique<test::FakeDevice>(), Headless320x180()));
  const vk::Context& context = renderer.VulkanContext();
  struct Case {
    int paper, peak, ui;
    float paperWhite;
    std::int32_t peakSetting;
    float uiWhite;
    int applied;
  };
  // The rows share one renderer, so the last column is a running total. The third row repeats the
  // second and the count stays at 2; the fourth changes the paper white and a UI white of -5,
  // which becomes 0, and makes it 3. The peak is stored without a limit here.
  for (const Case c : {Case{40, 0, 0, 80.0f, 0, 0.0f, 1}, Case{800, 1000, 600, 500.0f, 1000, 500.0f, 2},
                       Case{800, 1000, 600, 500.0f, 1000, 500.0f, 2}, Case{120, 1000, -5, 120.0f, 1000, 0.0f, 3}}) {
    renderer.SetHdrLuminance(c.paper, c.peak, c.ui);
    EXPECT_EQ(context.paperWhiteNits, c.paperWhite) << c.paper;
    EXPECT_EQ(renderer.paperWhiteNits, c.paperWhite) << c.paper;
    EXPECT_EQ(context.hdrPeakSetting, c.peakSetting) << c.paper;
    EXPECT_EQ(renderer.uiWhiteNits, c.uiWhite) << c.paper;
    EXPECT_EQ(applied, c.applied) << c.paper;
  }

  // Headless: the display switches are recorded but nothing is remade.
  renderer.SetHdr(false);
  EXPECT_FALSE(log.Has("display: HDR"));
  renderer.SetHdr(true);
  EXPECT_TRUE(renderer.options.hdr);
  EXPECT_TRUE(log.Has("display: HDR on (applied at next frame)"));
  renderer.RequestOutputRemake();
  EXPECT_FALSE(renderer.remakePending);

  struct Resize {
    int w, h;
    bool remake;
  };
  // No swapchain was made: the first call always asks, 0 x 600 always asks.
  for (const Resize r : {Resize{320, 180, true}, Resize{0, 600, true}, Resize{0, 0, true}}) {
    // Cleared by hand before each call, since MarkResizeIfChanged only sets the mark and would
    // otherwise show the answer of the call before.
    renderer.remakePending = false;
    renderer.MarkResizeIfChanged(r.w, r.h);
    EXPECT_EQ(renderer.remakePending, r.remake) << r.w << "x" << r.h;
  }
  renderer.remakePending = true;
  // Written by hand as a remake would leave it, for there is no swapchain on the fake device.
  // Meeting the recorded size then neither sets the mark nor takes back one already set.
  renderer.outputSize = {320, 180};
  renderer.MarkResizeIfChanged(320, 180);
  EXPECT_TRUE(renderer.remakePending) << "a pending remake stays pending";
  renderer.remakePending = false;
  renderer.MarkResizeIfChanged(320, 180);
  EXPECT_FALSE(renderer.remakePending) << "the size of the last swapchain remake";
  renderer.Shutdown();
}

TEST(RendererValues, HeadlessOutputAndBrightnessTexts) {
  EXPECT_EQ(HeadlessOutputFrom("scrgb").hdrMode, 1);
  EXPECT_EQ(HeadlessOutputFrom("hdr10").format, gpu::Format::A2B10G10R10_UNORM_PACK32);
  // A single trailing blank is enough to miss the word, which gives SDR.
  EXPECT_EQ(HeadlessOutputFrom("scrgb ").hdrMode, 0);
  EXPECT_EQ(HeadlessOutputFrom("").hdrMode, 0);
  EXPECT_FLOAT_EQ(OutputBrightnessFrom("2.25"), 2.25f);
  EXPECT_FLOAT_EQ(OutputBrightnessFrom(""), 0.0f);
  EXPECT_FLOAT_EQ(OutputBrightnessFrom(nullptr), 0.0f);
}

TEST(TestRemakeSchedule, DueCallsFollowTheVariable) {
  struct Case {
    const char* value;
    std::vector<std::uint64_t> due;  // counted calls, from 1
  };
  std::vector<std::uint64_t> alternating;
  // Counter values 59 to 1997 in steps of two, so the due calls are 60, 62 and so on up to 1998:
  // 970 in all.
  for (std::uint64_t n = 59; n <= 1998; n += 2) alternating.push_back(n + 1);  // counter value n is call n + 1
  // Reading the list stops at the first part that is not a number and keeps what came before:
  // "3,x,10" is due at call 3 only. A word other than "aba" gives no due call.
  for (const Case& c : {Case{"3,10", {3, 10}}, Case{"3,x,10", {3}}, Case{"3,,10", {3}}, Case{"7", {7}},
                        Case{"aba", alternating}, Case{"abc", {}}, Case{nullptr, {}}}) {
    TestRemakeSchedule schedule(c.value);
    std::vector<std::uint64_t> due;
    // Runs past call 1998, so an alternation that did not stop would show up as extra entries.
    for (std::uint64_t call = 1; call <= 2100; ++call) {
      if (schedule.Due()) due.push_back(call);
    }
    EXPECT_EQ(due, c.due) << (c.value ? c.value : "unset");
  }
  // A remake that gave back the same view ends the alternating mode.
  TestRemakeSchedule schedule("aba");
  std::vector<std::uint64_t> due;
  for (std::uint64_t call = 1; call <= 2100; ++call) {
    if (schedule.Due()) {
      due.push_back(call);
      // Reported after the second due call, 62. Call 64 would have been next, and the list ending
      // at 62 shows that the mode is over.
      if (due.size() == 2) schedule.SawSameView();
    }
  }
  EXPECT_EQ(due, (std::vector<std::uint64_t>{60, 62}));
}

// ---------------------------------------------------------- DirectX 12

TEST(RendererD3d12, AnUnmakeableDeviceFailsWithItsReason) {
  ErrorLog log;
  RendererOptions options;
  options.api = 1;
  options.headless = true;
  Renderer r;
  // No maker has been set, so the first attempt fails with the line for an executable without one.
  // The second has a maker that gives a reason instead of a device, and that reason is carried
  // into the log.
  EXPECT_FALSE(r.Init(nullptr, options));
  options.makeD3d12Device = [](std::string& error) { return gpu::d3d12::CreateDevice({}, error); };
  EXPECT_FALSE(r.Init(nullptr, options));
  EXPECT_EQ(r.d3d12, nullptr);
  EXPECT_EQ(r.device(), nullptr);
  const auto errors = log.Errors();
  ASSERT_EQ(errors.size(), 2u) << log.Text();
  EXPECT_EQ(errors[0], "renderer: DirectX 12 asked for, but this executable cannot make its device");
  EXPECT_EQ(errors[1], "renderer: no DirectX 12 device: DirectX 12 exists only on Windows");

  // A device that was made (on the recording fake runtime) is the
  // renderer's until Shutdown, which says how many debug-layer errors it saw.
  // This build has no DirectX 12 shaders, so the start stops at the
  // composite pipelines; the device stays the renderer's all the same.
  test::d3d12::FakeRuntime fake;
  // From here the device is made on the fake runtime. The renderer was declared earlier and so
  // outlives this scope, which is why Shutdown is called by hand while the fake is still in place.
  test::d3d12::FakeRuntimeScope scope(fake);
  EXPECT_FALSE(r.Init(nullptr, options));
  EXPECT_TRUE(log.Contains("error renderer: composite pipelines failed")) << log.Text();
  // A failed Init does not drop the device. The caller has to call Shutdown in this case too, and
  // the live count at the end shows that this releases everything.
  EXPECT_NE(r.d3d12, nullptr);
  EXPECT_EQ(r.outputFormat, gpu::Format::R8G8B8A8_UNORM);
  EXPECT_TRUE(log.Contains("info  renderer: DirectX 12 on Fake GPU (D3D12Core.dll not loaded)")) << log.Text();
  r.Shutdown();
  EXPECT_EQ(r.d3d12, nullptr);
  EXPECT_TRUE(log.Contains("info  renderer: DirectX 12 debug layer errors: 0")) << log.Text();
  EXPECT_EQ(fake.LiveObjects(), 0);
}

// ------------------------------------------------------------- windows

// A window of 320 x 200 on a virtual X display.
class RendererWindow : public RendererVulkan {
 protected:
  void SetUp() override {
    RendererVulkan::SetUp();
    // A fatal failure in the parent's SetUp only returns from that function, so it has to be asked
    // for here before going on.
    if (HasFatalFailure()) return;
    std::string why;
    // Skipping leaves SetUp early, but TearDown still runs. That is why TearDown looks at the
    // display's name before it quits SDL, which was not started in this case.
    if (!display_.Start(&why)) GTEST_SKIP() << "no virtual X display: " << why;
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    ASSERT_TRUE(InitVideoIgnoringDbusLeak()) << sdl::GetError();
    window = sdl::CreateWindow("Halvane", 320, 200, sdl::kWindowVulkan | sdl::kWindowResizable);
    ASSERT_NE(window, nullptr) << sdl::GetError();
  }
  void TearDown() override {
    // The window goes before SDL itself. The virtual display is a member of the fixture and ends
    // after TearDown, so the X connection is closed while its server still runs.
    if (window != nullptr) sdl::DestroyWindow(window);
    if (display_.Name().empty()) return;
    sdl::Quit();
  }

  test::XvfbDisplay display_;
  SDL_Window* window = nullptr;
};

TEST_F(RendererWindow, SwapchainAtThePixelSizeCaptureImageOverlayAndDisplayChanges) {
  ErrorLog log;
  Renderer renderer;
  RendererOptions options;
  options.validation = true;
  ASSERT_TRUE(InitVulkan(renderer, window, options)) << log.Text();
  int w = 0, h = 0;
  // The swapchain is compared with the size in pixels, not with the 320 x 200 asked for, as window
  // units and pixels can differ.
  ASSERT_TRUE(sdl::GetWindowSizeInPixels(window, w, h));
  const vk::Context& context = renderer.VulkanContext();
  EXPECT_EQ(context.swapchainExtent.width, static_cast<std::uint32_t>(w));
  EXPECT_EQ(context.swapchainExtent.height, static_cast<std::uint32_t>(h));
  EXPECT_EQ(renderer.outputFormat, static_cast<gpu::Format>(context.swapchainFormat));
  EXPECT_EQ(renderer.hdrMode, 0);
  ASSERT_FALSE(renderer.captureImage.Empty());
  EXPECT_EQ(renderer.captureImage.format, static_cast<gpu::Format>(context.swapchainFormat));
  EXPECT_EQ(renderer.captureImage.usage, kTransferSrc | kTransferDst | kAttachment);
  EXPECT_EQ(renderer.captureImage.width, static_cast<std::uint32_t>(w));
  EXPECT_EQ(renderer.sceneColour.width, static_cast<std::uint32_t>(w));
  EXPECT_TRUE(renderer.imguiReady());
  // The format of the UI layer and not of the swapchain: the interface is drawn into that layer
  // first.
  EXPECT_EQ(renderer.imguiFormat(), VK_FORMAT_R16G16B16A16_SFLOAT);
  EXPECT_EQ(renderer.imguiLayoutFile(), "hv_imgui.ini");

  struct Change {
    const char* what;
    std::function<void()> call;
    const char* line;  // null: nothing is logged
    bool remake;
  };
  // The rows run in order on one renderer and build on each other. HDR starts off and VSync on, so
  // the "as it is" rows change nothing. The first resize asks for a remake although the size is
  // the same, because no remake has recorded a size yet.
  const std::vector<Change> changes = {
      {"HDR as it is", [&] { renderer.SetHdr(false); }, nullptr, false},
      {"HDR on", [&] { renderer.SetHdr(true); }, "display: HDR on (applied at next frame)", true},
      {"VSync as it is", [&] { renderer.SetVsync(true); }, nullptr, false},
      {"VSync off", [&] { renderer.SetVsync(false); }, "display: VSync off (applied at next frame)", true},
      {"remake asked", [&] { renderer.RequestOutputRemake(); }, nullptr, true},
      {"first resize", [&] { renderer.MarkResizeIfChanged(w, h); }, nullptr, true},
      {"0 x 600", [&] { renderer.MarkResizeIfChanged(0, 600); }, nullptr, true},
  };
  for (const Change& c : changes) {
    // Cleared before each row, so the mark shows what this one call did.
    renderer.remakePending = false;
    const std::size_t lines = log.Lines("info").size();
    c.call();
    EXPECT_EQ(renderer.remakePending, c.remake) << c.what;
    const std::vector<std::string> now = log.Lines("info");
    if (c.line == nullptr) {
      EXPECT_EQ(now.size(), lines) << c.what;
    } else {
      ASSERT_EQ(now.size(), lines + 1) << c.what;
      EXPECT_EQ(now.back(), c.line) << c.what;
    }
  }

  // The next frame makes the swapchain again with HDR asked for, which
  // lavapipe's X11 surface cannot give: SDR on.
  renderer.remakePending = true;
  ASSERT_TRUE(renderer.BeginFrame(true)) << log.Text();
  renderer.EndFrame(true);
  EXPECT_FALSE(renderer.remakePending);
  EXPECT_EQ(renderer.hdrMode, 0);
  // The remake records the size it was made for. This is what the resize rule compares with, and
  // so the same size no longer asks, unlike the "first resize" row above.
  EXPECT_EQ(renderer.outputSize, (std::array<std::int32_t, 2>{w, h}));
  renderer.MarkResizeIfChanged(w, h);
  EXPECT_FALSE(renderer.remakePending) << "the size of the last swapchain remake";
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(renderer.BeginFrame(true)) << log.Text();
    renderer.EndFrame(true);
  }
  // One frame that made the swapchain again and three after it: the remake did not cost its frame.
  EXPECT_EQ(renderer.framesPresented(), 4u);
  renderer.Shutdown();
  EXPECT_FALSE(renderer.imguiReady());
  EXPECT_TRUE(log.Validation().empty()) << log.Text();
  EXPECT_TRUE(log.Lines("error").empty()) << log.Text();
}

TEST_F(RendererWindow, HdrAskedOnASurfaceWithoutHdrStartsInSdr) {
  ErrorLog log;
  Renderer renderer;
  RendererOptions options;
  options.validation = true;
  options.hdr = true;
  ASSERT_TRUE(InitVulkan(renderer, window, options)) << log.Text();
  EXPECT_EQ(renderer.hdrMode, 0);
  // Follows what the surface gave and not the option: HDR was asked for, but the scene stays
  // 8-bit, where a headless HDR output makes it float.
  EXPECT_EQ(renderer.sceneColour.format, gpu::Format::R8G8B8A8_UNORM);
  EXPECT_NE(renderer.outputFormat, gpu::Format::R16G16B16A16_SFLOAT);
  renderer.Shutdown();
  EXPECT_TRUE(log.Validation().empty()) << log.Text();
  EXPECT_TRUE(log.Lines("error").empty()) << log.Text();
}

TEST_F(RendererWindow, ARefusedHdrSwapchainIsTriedOnceMoreWithoutHdr) {
  ErrorLog log;
  Renderer renderer;
  std::vector<bool> asked;
  // The hook notes what was asked, refuses HDR and lets the real context make the rest, so the
  // renderer ends with a working swapchain.
  renderer.createSwapchain = [&](std::uint32_t width, std::uint32_t height, bool vsync, bool hdr) {
    asked.push_back(hdr);
    if (hdr) return false;
    return renderer.VulkanContext().CreateSwapchain(width, height, vsync, hdr);
  };
  RendererOptions options;
  options.validation = true;
  options.hdr = true;
  ASSERT_TRUE(InitVulkan(renderer, window, options)) << log.Text();
  EXPECT_EQ(asked, (std::vector<bool>{true, false}));
  EXPECT_EQ(log.Lines("warn"), (std::vector<std::string>{"vulkan: the HDR swapchain was refused, SDR is used"}));
  EXPECT_EQ(renderer.hdrMode, 0);
  EXPECT_TRUE(renderer.imguiReady());
  renderer.Shutdown();

  // Refused without HDR as well: the start fails.
  asked.clear();
  // The same renderer is started again after its Shutdown, this time with a hook that refuses both
  // tries. It must not go on to a third.
  renderer.createSwapchain = [&](std::uint32_t, std::uint32_t, bool, bool hdr) {
    asked.push_back(hdr);
    return false;
  };
  EXPECT_FALSE(InitVulkan(renderer, window, options));
  EXPECT_EQ(asked, (std::vector<bool>{true, false}));
  renderer.Shutdown();
  EXPECT_TRUE(log.Validation().empty()) << log.Text();
}

// Refused with and without HDR: when DLSS Frame Generation's hooks were
// loaded, they go for the run and the swapchain is tried once more as asked;
// without them the start fails after two tries.
TEST_F(RendererWindow, TheLastSwapchainTryTurnsFrameGenerationOffForTheRun) {
  for (const bool hooksLoaded : {true, false}) {
    SCOPED_TRACE(hooksLoaded ? "hooks loaded" : "no hooks");
    ErrorLog log;
    Renderer renderer;
    std::vector<bool> asked;
    int unloads = 0;
    renderer.createSwapchain = [&](std::uint32_t width, std::uint32_t height, bool vsync, bool hdr) {
      asked.push_back(hdr);
      // The refusal hangs on the unload count, so the third try succeeds only if the renderer
      // really unloaded the hooks before it.
      if (unloads == 0) return false;  // refused while the hooks are there
      return renderer.VulkanContext().CreateSwapchain(width, height, vsync, hdr);
    };
    renderer.unloadFrameGeneration = [&] {
      ++unloads;
      // The answer tells whether there was something to unload. The renderer asks once in both
      // rounds, and a false answer ends the start there.
      return hooksLoaded;
    };
    RendererOptions options;
    options.validation = true;
    options.hdr = true;
    EXPECT_EQ(InitVulkan(renderer, window, options), hooksLoaded) << log.Text();
    EXPECT_EQ(unloads, 1);
    // The last try goes back to the option as set, with HDR, and does not repeat the SDR fallback:
    // true, false, true. Without hooks the list stops after two.
    EXPECT_EQ(asked, hooksLoaded ? (std::vector<bool>{true, false, true}) : (std::vector<bool>{true, false}));
    const std::vector<std::string> turnedOff = {
        "frame generation: DLSS Frame Generation refused the swapchain, turned off for this run"};
    EXPECT_EQ(log.Lines("error"), hooksLoaded ? turnedOff : std::vector<std::string>{});
    EXPECT_EQ(UpscaleHost::Instance().dlssgFailedAtStart, hooksLoaded);
    // The mark sits on the host, which outlives the renderer, so it is cleared by hand for the
    // next round and for later tests.
    UpscaleHost::Instance().SetDlssFrameGenerationFailed(false);
    renderer.Shutdown();
    EXPECT_TRUE(log.Validation().empty()) << log.Text();
  }
}

TEST_F(RendererWindow, ASwapchainFormatWithoutReadbackLeavesWindowedScreenshotsOff) {
  ErrorLog log;
  Renderer renderer;
  renderer.createSwapchain = [&](std::uint32_t width, std::uint32_t height, bool vsync, bool hdr) {
    vk::Context& context = renderer.VulkanContext();
    const bool made = context.CreateSwapchain(width, height, vsync, hdr);
    // Only the recorded format is changed; the swapchain itself is made with the one the context
    // chose. That is enough here, because the test checks the start and draws no frame.
    context.swapchainFormat = VK_FORMAT_A2R10G10B10_UNORM_PACK32;  // 58, outside the six
    return made;
  };
  RendererOptions options;
  options.validation = true;
  ASSERT_TRUE(InitVulkan(renderer, window, options)) << log.Text();
  EXPECT_EQ(log.Lines("warn"), (std::vector<std::string>{"renderer: swapchain format 58 has no screenshot readback path"}));
  // Without a readback path the capture image is left out and the start still succeeds. The other
  // targets do not depend on it and are made as usual.
  EXPECT_TRUE(renderer.captureImage.Empty());
  EXPECT_EQ(renderer.outputFormat, static_cast<gpu::Format>(58));
  EXPECT_FALSE(renderer.sceneColour.Empty());
  EXPECT_FALSE(renderer.compositeTarget.Empty());
  renderer.Shutdown();
  EXPECT_TRUE(log.Validation().empty()) << log.Text();
}

TEST(StartStandIns, WhatIsNotBuiltYetReportsItsFailurePath) {
  ErrorLog log;
  TextureManager textures;
  EXPECT_FALSE(textures.Init(nullptr));
  EXPECT_NE(log.Text().find("textures: texture set layout failed"), std::string::npos);

  UpscaleHost& host = UpscaleHost::Instance();
  // The mark is set before the probe, so the probe has to give this reason whatever adapter it is
  // told about.
  host.SetDlssFrameGenerationFailed(true);
  host.ProbeDlssFrameGenerationD3d12(0x10de, 0x2684, 0);
  EXPECT_FALSE(host.dlssgStatus.Available());
  EXPECT_EQ(host.dlssgStatus.reason, "could not start and was turned off");
  host.SetDlssFrameGenerationFailed(false);
  // The probe leaves its findings on the host shared by the process; these are reset so that later
  // tests start from an unprobed one.
  host.d3d12Adapter = {};
  host.dlssgStatus = {};

  RayTracing::SetDirectX12Factory(gpu::d3d12::CreateRayTracing);
  EXPECT_TRUE(RayTracing::HasDirectX12Factory());
  // The factory is static as well. Taking it out again shows that null clears it, and leaves none
  // installed for the tests that follow.
  RayTracing::SetDirectX12Factory(nullptr);
  EXPECT_FALSE(RayTracing::HasDirectX12Factory());
}

}  // namespace
}  // namespace hv
