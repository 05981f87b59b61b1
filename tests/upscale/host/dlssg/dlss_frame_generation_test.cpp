// DLSS Frame Generation on a lavapipe context with a window on a virtual X
// display (validation on): a real swapchain that the object tears down and
// the test makes again as the renderer would, real HUD-less targets, the
// Streamline wrapper over its fake runtime scripting the attachment, the
// options, the state and the tag results, and a fake FSR frame generation
// that owns swapchains through the context's hooks. The fatal exits run as
// death tests (each re-runs its test in a fresh process).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include "core/crash/error_box.h"
#include "platform/sdl.h"
#include "platform/sdl_display.h"
#include "support/common/log_capture.h"
#include "support/vulkan/vulkan_context.h"
#include "support/vulkan/xvfb.h"
#include "upscale/host/upscale_host.h"
#include "upscale/streamline/fake_runtime.h"
#include "upscale/streamline/runtime_seams.h"
#include "upscale/streamline/streamline.h"

namespace hv {
namespace {

namespace sl = streamline;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using test::FakeRuntime;

// Drives DLSS Frame Generation through the calls a renderer makes and checks its answers, the
// calls recorded by the fake runtime and the log lines. One global environment supplies the
// display and SDL's video, and the fixture builds a window, a host, a Vulkan context and a loaded
// fake runtime for each test. Start states the wish, SetEnabled attaches or detaches and says what
// to do with the swapchain, and HudlessImage switches the mode on once a frame has its constants
// and inputs. The tests steer by changing the fake's results between these calls.
class XDisplayEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // A death test's child runs on its parent's display: a server of its own
    // would outlive the child's fatal exit and keep the parent's pipe open.
    const bool deathTestChild = !GTEST_FLAG_GET(internal_run_death_test).empty();
    // A child that finds no DISPLAY still starts a server of its own. A failure is only recorded
    // in why_ here; the tests then stop on Ready with that text.
    started_ = deathTestChild && std::getenv("DISPLAY") != nullptr ? true : display_.Start(&why_);
    if (!started_) return;
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    // SDL's video keeps a D-Bus read buffer it never frees; not ours to report.
#ifdef __SANITIZE_ADDRESS__
    __lsan_disable();
#endif
    video_ = sdl::Init(sdl::kInitVideo);
#ifdef __SANITIZE_ADDRESS__
    __lsan_enable();
#endif
    if (!video_) why_ = "SDL video: " + sdl::GetError();
  }
  void TearDown() override {
    // SDL closes while display_ still exists, so its X connection ends before the owner of the
    // server is destroyed. Quit is skipped when Init did not succeed.
    if (video_) sdl::Quit();
  }
  bool Ready(std::string& why) const {
    why = why_;
    // Both steps are needed: a display may have started while SDL's video failed on it, and why
    // then holds SDL's error.
    return started_ && video_;
  }

 private:
  test::XvfbDisplay display_;
  bool started_ = false;
  bool video_ = false;
  std::string why_;
};

// Registered during static initialisation, so it is in place before the tests are run. GoogleTest
// takes ownership and deletes the object; this pointer is only borrowed and must not be deleted
// here.
XDisplayEnvironment* gDisplay =
    static_cast<XDisplayEnvironment*>(::testing::AddGlobalTestEnvironment(new XDisplayEnvironment));

// The fatal exit's box, written to stderr where the death test reads it.
bool BoxToStderr(std::uint32_t, const std::string&, const std::string& message) {
  std::fprintf(stderr, "box: %s\n", message.c_str());
  return true;
}

// A death test's expected text as a regular expression.
std::string Literally(const std::string& text) {
  // Puts a backslash before each regex metacharacter, $& being the matched character itself: "try
  // again." becomes "try again\.". Unescaped, the dot would match any character and the check
  // would be looser than the text.
  return std::regex_replace(text, std::regex(R"([.()+*?\[\]^$|{}\\])"), R"(\$&)");
}

// FSR frame generation as far as the hand-over sees it: it installs itself
// as the context's swapchain hooks, makes real swapchains through them and,
// when `removesHooks`, takes its hooks out on Start(false).
class FakeFsrFrameGeneration final : public FrameGeneration, public vk::SwapchainHooks {
 public:
  explicit FakeFsrFrameGeneration(vk::Context& context) : context_(context) {}
  bool CheckAvailable(std::string& reason) override {
    reason.clear();
    return true;
  }
  bool Start(bool wanted) override {
    starts.push_back(wanted);
    // The hooks are cleared only when they are this object's own, so hooks installed by another
    // owner survive. With removesHooks false the fake models a backend that was told to stop but
    // has not let go.
    if (!wanted && removesHooks && context_.frameGenerationHooks == this) context_.frameGenerationHooks = nullptr;
    return false;
  }
  bool IsActive() override { return false; }
  void SetInputs(const FrameGenerationInputs&) override {}
  const UpscaleImage* HudlessImage(std::uint32_t) override { return nullptr; }
  void Stop() override {}

  VkResult CreateSwapchain(const VkSwapchainCreateInfoKHR& info, VkSwapchainKHR& swapchain) override {
    // Forwards to the real Vulkan call, as the other hooks do, so the swapchain is genuine and the
    // validation layer sees normal use of it.
    return vkCreateSwapchainKHR(context_.device, &info, nullptr, &swapchain);
  }
  void DestroySwapchain(VkSwapchainKHR swapchain) override {
    ++destroyed;
    vkDestroySwapchainKHR(context_.device, swapchain, nullptr);
  }
  VkResult GetSwapchainImages(VkSwapchainKHR swapchain, std::uint32_t& count, VkImage* images) override {
    return vkGetSwapchainImagesKHR(context_.device, swapchain, &count, images);
  }
  VkResult AcquireNextImage(VkSwapchainKHR swapchain, VkSemaphore semaphore, std::uint32_t& index) override {
    return vkAcquireNextImageKHR(context_.device, swapchain, UINT64_MAX, semaphore, VK_NULL_HANDLE, &index);
  }
  VkResult QueuePresent(VkQueue queue, const VkPresentInfoKHR& info) override { return vkQueuePresentKHR(queue, &info); }
  int HookConstant() const override { return 0; }

  bool removesHooks = true;
  std::vector<bool> starts;
  // Counts only the destroys routed through these hooks, so a 1 proves that the swapchain was
  // given back to the owner that made it.
  int destroyed = 0;

 private:
  vk::Context& context_;
};

constexpr std::uint32_t kWidth = 320;
constexpr std::uint32_t kHeight = 240;
constexpr const char* kStoppedText = "DLSS Frame Generation stopped with an error, see hv.log";

// A test body starts detached: Streamline is loaded and reports support, a swapchain exists, and
// the fake's call list is empty. The members hold state for one test only, since GoogleTest builds
// a new fixture object for each test.
class DlssFrameGenerationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(gDisplay->Ready(why)) << why;
    crash::ErrorBoxServices box;
    box.showBox = &BoxToStderr;
    crash::SetErrorBoxServicesForTesting(box);
    ::unsetenv("HV_SL_VERBOSE");
    window_ = sdl::CreateWindow("hv dlss frame generation test", kWidth, kHeight, sdl::kWindowVulkan);
    ASSERT_NE(window_, nullptr) << sdl::GetError();

    // The maker is replaced before the host is first asked for FSR frame generation. The returned
    // unique_ptr hands over ownership, and fsr_ keeps a raw pointer so that tests can script and
    // inspect the fake.
    host_.makers.fsrFrameGeneration = [this](vk::Context& context, const FrameGenerationQueue&,
                                             const FrameGenerationQueue&, const FrameGenerationQueue&) {
      auto fsr = std::make_unique<FakeFsrFrameGeneration>(context);
      fsr_ = fsr.get();
      return fsr;
    };
    // Set before Create, because a host hooked in later would miss whatever Create calls on it.
    vk_.context.contextHooks = &host_;
    ASSERT_TRUE(vk_.Create(window_));

    // Streamline comes after the device, as the test's own runtime.
    fake_.files = {"sl.interposer.dll", "sl.dlss_g.dll", "nvngx_dlssg.dll"};
    // This requirement is what Start(true) turns into frameGenerationVsyncOff on the context.
    fake_.requirementsFlags = sl::kRequiresVsyncOff;
    test::CurrentFake() = &fake_;
    sl::UseRuntime(fake_.Seams());
    std::string reason;
    ASSERT_TRUE(sl::Load("/logs", reason, false)) << reason;
    sl::ReportDeviceSupport(nullptr, nullptr, nullptr);
    ASSERT_TRUE(sl::FrameGenerationSupported());
    ASSERT_TRUE(MakeSwapchain());
    // Drops the calls made by loading and the support report, so that a test counts only what it
    // causes itself.
    fake_.calls.clear();
    ASSERT_NE(host_.GetFsrFrameGeneration(), nullptr);
    fg_ = host_.GetDlssFrameGeneration();
    ASSERT_NE(fg_, nullptr);
  }

  void TearDown() override {
    // GoogleTest runs TearDown even when an ASSERT ended SetUp early, so the device and the window
    // may both be null here.
    if (vk_.context.device != VK_NULL_HANDLE) {
      vkDeviceWaitIdle(vk_.context.device);
      // The hand-over tests put fsr_ into this pointer by hand. It is cleared while that object
      // still exists, before the host shuts down.
      vk_.context.frameGenerationHooks = nullptr;
      host_.Shutdown();
      vk_.context.DestroySwapchain();
      // Read after the host and the swapchain are gone, so validation messages from their teardown
      // fail the test too.
      for (const std::string& e : vk_.recorder.Take()) ADD_FAILURE() << "validation: " << e;
    }
    vk_.Destroy();
    sl::UseRuntime(sl::RuntimeSeams{});
    // The fake is a member of this fixture, so the global pointer must not outlive it and dangle
    // into the next test.
    test::CurrentFake() = nullptr;
    crash::SetErrorBoxServicesForTesting(crash::ErrorBoxServices{});
    // The window goes last, after the context that was created on it.
    if (window_ != nullptr) sdl::DestroyWindow(window_);
  }

  // What the renderer does when told to make the swapchain again.
  bool MakeSwapchain(std::uint32_t width = kWidth, std::uint32_t height = kHeight) {
    return vk_.context.CreateSwapchain(width, height, true, false);
  }

  // Start(true) and the first frame's switch: the hooks attached and the
  // swapchain made again.
  void Attach() {
    // A failed ASSERT in this helper returns from the helper only; the calling test runs on. That
    // is why callers check a later result, such as a non-null frame, themselves.
    fg_->Start(true);
    // The argument says whether the swapchain is about to change for some other reason. False
    // leaves a running mode alone, while true requires it to be off before the change. The
    // attachment itself is made here, not in Start.
    ASSERT_EQ(fg_->SetEnabled(false), FrameStartAction::RemakeSwapchain);
    ASSERT_TRUE(MakeSwapchain());
  }

  FrameGenerationInputs Inputs() const {
    // The handles are made-up numbers for the fake runtime to record, so they must not reach a
    // real Vulkan call. The inputs measure 160x120, half the 320x240 window each way, which lets
    // the tag checks tell an input extent from an output extent.
    FrameGenerationInputs in;
    in.commandBuffer = 0xC0FFEE;
    in.depth = UpscaleImage{11, 12, 126, 0x4, 160, 120, nullptr};
    in.motionVectors = UpscaleImage{13, 14, 83, 0x4, 160, 120, nullptr};
    in.renderWidth = 160;
    in.renderHeight = 120;
    return in;
  }

  // One composited frame: a frame token, (optionally) the camera constants,
  // the inputs and the HUD-less target of a swapchain image.
  const UpscaleImage* Frame(std::uint32_t image = 0, bool constants = true, bool inputs = true) {
    // The order matters: the constants belong to the frame begun here, and HudlessImage comes last
    // because it settles the mode from what this frame has supplied so far. Leaving out the
    // constants or the inputs makes it return null.
    sl::BeginFrame();
    if (constants) sl::SetConstants(sl::FrameConstants{});
    if (inputs) fg_->SetInputs(Inputs());
    return fg_->HudlessImage(image);
  }

  // Attached with the mode on after one good frame.
  void ModeOn() {
    Attach();
    // Attaching alone does not switch generation on; the first complete frame does, through
    // HudlessImage.
    ASSERT_NE(Frame(), nullptr);
    ASSERT_FALSE(fake_.dlssgOptions.empty());
    ASSERT_EQ(fake_.dlssgOptions.back().mode, 1u);
  }

  // Declared first, so the capture is already running when the other members are built and is
  // destroyed after them.
  test::LogCapture log_;
  SDL_Window* window_ = nullptr;
  UpscaleHost host_;
  test::TestContext vk_;
  FakeRuntime fake_;
  // Borrowed from the host, like fg_, so neither may be used once the host has shut down.
  FakeFsrFrameGeneration* fsr_ = nullptr;
  FrameGeneration* fg_ = nullptr;
};

using DlssFrameGenerationDeathTest = DlssFrameGenerationTest;

TEST_F(DlssFrameGenerationTest, SwitchBeforeTheFirstStartAsksNothing) {
  EXPECT_EQ(fg_->SetEnabled(true), FrameStartAction::Continue);
  EXPECT_EQ(fg_->SetEnabled(false), FrameStartAction::Continue);
  // SetUp emptied the list, so any entry would come from the two switches above: without a Start,
  // not even the attachment may be queried.
  EXPECT_THAT(fake_.calls, IsEmpty());
  EXPECT_NE(vk_.context.swapchain, VK_NULL_HANDLE);
}

TEST_F(DlssFrameGenerationTest, AvailabilityTexts) {
  // The stale text proves that a successful check clears reason instead of leaving it as it was.
  std::string reason = "stale";
  EXPECT_TRUE(fg_->CheckAvailable(reason));
  EXPECT_EQ(reason, "");

  // This context was never created and has no window. Streamline still reports support at this
  // point, so the refusal comes from the missing window alone.
  vk::Context windowless;
  std::unique_ptr<FrameGeneration> headless = DlssFrameGenerationFor(windowless, host_);
  ASSERT_NE(headless, nullptr);
  EXPECT_FALSE(headless->CheckAvailable(reason));
  EXPECT_EQ(reason, "needs a window");

  // The changed answer is reported again before the check, and the reason must then carry
  // Streamline's own status text behind a prefix.
  fake_.support[sl::kFeatureDlssg] = 2;
  sl::ReportDeviceSupport(nullptr, nullptr, nullptr);
  std::string status;
  ASSERT_FALSE(sl::FrameGenerationSupported(&status));
  EXPECT_FALSE(fg_->CheckAvailable(reason));
  EXPECT_EQ(reason, "Streamline: " + status);

  // Supported, then shut down: the status text is empty.
  fake_.support.clear();
  sl::ReportDeviceSupport(nullptr, nullptr, nullptr);
  ASSERT_TRUE(fg_->CheckAvailable(reason));
  sl::Shutdown();
  EXPECT_FALSE(fg_->CheckAvailable(reason));
  EXPECT_EQ(reason, "Streamline is not loaded");
}

TEST_F(DlssFrameGenerationTest, StartAsksTheAttachmentOnceAndTakesTheVsyncRequirement) {
  // Start returns whether the v-sync requirement changed, not whether it succeeded: the first true
  // gives true, a repeated true gives false, and going back to false gives true again. The
  // attachment query stays at one call across all three.
  EXPECT_TRUE(fg_->Start(true));  // v-sync off is now required
  EXPECT_TRUE(vk_.context.frameGenerationVsyncOff);
  EXPECT_FALSE(fg_->Start(true));
  EXPECT_EQ(fake_.CallCount("slIsFeatureLoaded"), 1);
  EXPECT_TRUE(fg_->Start(false));
  EXPECT_FALSE(vk_.context.frameGenerationVsyncOff);
  EXPECT_EQ(fake_.CallCount("slIsFeatureLoaded"), 1);
  EXPECT_FALSE(fg_->IsActive());
}

TEST_F(DlssFrameGenerationTest, AttachingTearsTheSwapchainDownAndTheRendererMakesItAgain) {
  fg_->Start(true);
  EXPECT_EQ(fg_->SetEnabled(false), FrameStartAction::RemakeSwapchain);
  EXPECT_EQ(vk_.context.swapchain, VK_NULL_HANDLE);
  // Exactly one load request, and nothing freed, because before the first attach the feature holds
  // no resources to release.
  EXPECT_THAT(fake_.setLoaded, ElementsAre(std::pair<std::uint32_t, bool>(sl::kFeatureDlssg, true)));
  EXPECT_THAT(fake_.freed, IsEmpty());
  // The number after "hooks enabled" is the result code of slSetFeatureLoaded, not a count: 0
  // here, and 5 in the failed attach below, where the code is scripted as 5.
  EXPECT_THAT(log_.Lines("info"),
              Contains("frame generation: DLSS Frame Generation transition requested on (sl.dlss_g hooks enabled: 0), "
                       "attached yes"));
  // Active means attached: it is already true although there is no swapchain yet and no frame has
  // switched the mode on.
  EXPECT_TRUE(fg_->IsActive());
  ASSERT_TRUE(MakeSwapchain());
  // Attached as wanted: nothing more to switch.
  EXPECT_EQ(fg_->SetEnabled(false), FrameStartAction::Continue);
  EXPECT_EQ(fake_.setLoaded.size(), 1u);
  for (const std::string& e : vk_.recorder.Take()) ADD_FAILURE() << "validation: " << e;

  // Detaching frees the feature's resources first, then unloads it.
  fg_->Start(false);
  // Without this the list would still hold the load request of the attach, and the order check
  // below would find that one first.
  fake_.calls.clear();
  EXPECT_EQ(fg_->SetEnabled(false), FrameStartAction::RemakeSwapchain);
  EXPECT_THAT(fake_.freed, ElementsAre(sl::kFeatureDlssg));
  EXPECT_EQ(fake_.setLoaded.back(), (std::pair<std::uint32_t, bool>(sl::kFeatureDlssg, false)));
  {
    const auto at = [&](const char* name) {
      return std::find(fake_.calls.begin(), fake_.calls.end(), name) - fake_.calls.begin();
    };
    // A name that is missing gets the index calls.size(), which is larger than any real position.
    // Without this check, a missing unload would let the order test below pass.
    ASSERT_LT(at("slSetFeatureLoaded"), static_cast<std::ptrdiff_t>(fake_.calls.size()));
    EXPECT_LT(at("slFreeResources"), at("slSetFeatureLoaded"));
  }
  EXPECT_FALSE(fg_->IsActive());
  ASSERT_TRUE(MakeSwapchain());
}

TEST_F(DlssFrameGenerationTest, AFailedAttachTurnsItOffForTheRun) {
  // Two separate failures are scripted: the load request returns an error, and the query that
  // follows answers that the feature is not loaded.
  fake_.setLoadedResult = 5;
  fake_.isLoadedAnswer = false;
  fg_->Start(true);
  // The answer is the same as for a successful attach, so the renderer has to make a swapchain
  // again, this time without DLSS attached.
  EXPECT_EQ(fg_->SetEnabled(false), FrameStartAction::RemakeSwapchain);
  EXPECT_THAT(log_.Lines("error"),
              ElementsAre("frame generation: slSetFeatureLoaded(enabled) failed (5)",
                          "frame generation: DLSS Frame Generation turned off for this run: sl.dlss_g hooks could not "
                          "be enabled"));
  EXPECT_THAT(log_.Lines("info"),
              Contains("frame generation: DLSS Frame Generation transition requested on (sl.dlss_g hooks enabled: 5), "
                       "attached no"));
  // The failure is kept on the host, so it lasts for the run, and CheckAvailable reports the
  // stopped text from now on.
  EXPECT_TRUE(host_.dlssgFailedAtStart);
  EXPECT_THAT(log_.Lines("info"), Contains(::testing::StartsWith("frame generation: NVIDIA DLSS Frame Generation "
                                                                 "unavailable")));
  std::string reason;
  EXPECT_FALSE(fg_->CheckAvailable(reason));
  EXPECT_EQ(reason, kStoppedText);
  EXPECT_FALSE(fg_->IsActive());
  ASSERT_TRUE(MakeSwapchain());
}

TEST_F(DlssFrameGenerationTest, HandOverFromFsrFrameGeneration) {
  struct Case {
    const char* name;
    bool fsrMadeTheSwapchain;
    bool removesHooks;
    FrameStartAction answer;
    int destroyed;
  };
  const Case cases[] = {
      {"FSR's swapchain, hooks removed on stop", true, true, FrameStartAction::RemakeSwapchain, 1},
      {"FSR's hooks stay, a plain swapchain lives", false, false, FrameStartAction::KeepSwapchain, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fsr_->starts.clear();
    fsr_->destroyed = 0;
    fake_.setLoaded.clear();
    fsr_->removesHooks = c.removesHooks;
    vk_.context.frameGenerationHooks = fsr_;
    // frameGenerationHooks is the owner for the next swapchain, activeSwapchainHooks the owner of
    // the living one. Remaking the swapchain after installing the hooks makes FSR both; the other
    // case keeps the plain swapchain from before.
    if (c.fsrMadeTheSwapchain) {
      vk_.context.DestroySwapchain();
      ASSERT_TRUE(MakeSwapchain());
      ASSERT_EQ(vk_.context.activeSwapchainHooks, fsr_);
    }
    test::LogCapture log;
    fg_->Start(true);
    EXPECT_EQ(fg_->SetEnabled(false), c.answer);
    // FSR is told to stop twice over Start(true) and SetEnabled together, so a backend must accept
    // a repeated Start(false).
    EXPECT_THAT(fsr_->starts, ElementsAre(false, false));
    EXPECT_EQ(fsr_->destroyed, c.destroyed);
    if (c.answer == FrameStartAction::RemakeSwapchain) {
      EXPECT_EQ(vk_.context.swapchain, VK_NULL_HANDLE);
      EXPECT_EQ(vk_.context.frameGenerationHooks, nullptr);
      EXPECT_EQ(fake_.setLoaded.back(), (std::pair<std::uint32_t, bool>(sl::kFeatureDlssg, true)));
      EXPECT_THAT(log.Lines("warn"), IsEmpty());
      ASSERT_TRUE(MakeSwapchain());
      EXPECT_EQ(vk_.context.activeSwapchainHooks, nullptr);
      // Back to detached for the next case.
      fg_->Start(false);
      ASSERT_EQ(fg_->SetEnabled(false), FrameStartAction::RemakeSwapchain);
      ASSERT_TRUE(MakeSwapchain());
    } else {
      // Waiting is possible only because a swapchain is still there to present with; the death
      // test below takes it away and gets an exit instead.
      EXPECT_NE(vk_.context.swapchain, VK_NULL_HANDLE);
      EXPECT_EQ(fg_->SetEnabled(false), FrameStartAction::KeepSwapchain);  // the wait goes on, told once
      EXPECT_THAT(log.Lines("warn"),
                  ElementsAre("frame generation: DLSS switch waiting for the active swapchain owner to detach"));
      // Nothing may be loaded while another owner's hooks are installed, or two backends would
      // share one swapchain.
      EXPECT_THAT(fake_.setLoaded, IsEmpty());
      // Once FSR lets go, the switch goes through.
      vk_.context.frameGenerationHooks = nullptr;
      EXPECT_EQ(fg_->SetEnabled(false), FrameStartAction::RemakeSwapchain);
      ASSERT_TRUE(MakeSwapchain());
    }
  }
  for (const std::string& e : vk_.recorder.Take()) ADD_FAILURE() << "validation: " << e;
}

TEST_F(DlssFrameGenerationDeathTest, FsrStillOwningTheHooksWithoutASwapchainEndsTheProgram) {
  // The threadsafe style starts the program afresh for the child, SetUp included. A plain fork
  // would copy only the calling thread, while a Vulkan driver may depend on threads of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  fsr_->removesHooks = false;
  vk_.context.frameGenerationHooks = fsr_;
  // With no swapchain left there is nothing to keep, so the wait seen in the hand-over test is not
  // an option and the switch exits with code 3.
  vk_.context.DestroySwapchain();
  fg_->Start(true);
  EXPECT_EXIT(fg_->SetEnabled(false), ::testing::ExitedWithCode(3),
              Literally("Another frame-generation backend still owns the swapchain during a DLSS transition. Restart "
                        "Halvane and try again."));
}

TEST_F(DlssFrameGenerationTest, HudlessTargetsAndTheModeGoingOn) {
  EXPECT_EQ(fg_->HudlessImage(0), nullptr);  // not attached
  Attach();
  const std::uint32_t count = static_cast<std::uint32_t>(vk_.context.swapchainImages.size());
  ASSERT_GT(count, 0u);
  // Drops any options sent during the attach, so the single entry expected below belongs to the
  // first frame.
  fake_.dlssgOptions.clear();

  const UpscaleImage* target = Frame();
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->format, static_cast<std::uint32_t>(vk_.context.swapchainFormat));
  EXPECT_EQ(target->usage, 0x15u);
  EXPECT_EQ(target->width, kWidth);
  EXPECT_EQ(target->height, kHeight);
  EXPECT_NE(target->image, 0u);
  EXPECT_THAT(log_.Lines("info"), Contains(fmt::format("frame generation: DLSS Frame Generation for {}x{}, {} hud-less "
                                                       "targets", kWidth, kHeight, count)));
  // The inputs' tags, then the HUD-less one.
  ASSERT_GE(fake_.tags.size(), 2u);
  const auto& inputs = fake_.tags[fake_.tags.size() - 2];
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_EQ(inputs[0].bufferType, sl::kBufferDepth);
  EXPECT_EQ(inputs[1].bufferType, sl::kBufferMotionVectors);
  EXPECT_EQ(inputs[0].lifecycle, 0u);
  EXPECT_EQ(inputs[0].extent.width, 160u);
  EXPECT_EQ(fake_.tagResources[fake_.tags.size() - 2][0].state, 5u);
  const auto& hudless = fake_.tags.back();
  ASSERT_EQ(hudless.size(), 1u);
  EXPECT_EQ(hudless[0].bufferType, sl::kBufferHudlessColour);
  EXPECT_EQ(hudless[0].lifecycle, sl::kLifecycleValidUntilPresent);
  EXPECT_EQ(hudless[0].extent.width, kWidth);
  // The runtime must be given the very image that the renderer was handed to draw into, compared
  // here as a raw handle.
  EXPECT_EQ(fake_.tagResources.back()[0].native, reinterpret_cast<void*>(target->image));

  ASSERT_EQ(fake_.dlssgOptions.size(), 1u);
  const sl::DlssgOptions& on = fake_.dlssgOptions[0];
  EXPECT_EQ(on.mode, 1u);
  // The multiplier counts the rendered frame as well, so one less is generated: 2x asks for 1
  // generated frame, as the log line below says.
  EXPECT_EQ(on.framesToGenerate, sl::EffectiveDlssgMultiplier() - 1);
  EXPECT_EQ(on.flags, sl::kDlssgRetainResourcesWhenOff);
  EXPECT_EQ(on.backBufferCount, count);
  EXPECT_EQ(on.colourWidth, kWidth);
  EXPECT_EQ(on.colourHeight, kHeight);
  EXPECT_EQ(on.colourFormat, static_cast<std::uint32_t>(vk_.context.swapchainFormat));
  EXPECT_EQ(on.hudlessFormat, on.colourFormat);
  EXPECT_EQ(on.afterCallback, sl::TriState::kInvalid);
  EXPECT_EQ(on.onError, &sl::OnPresentError);
  EXPECT_THAT(log_.Lines("info"), Contains("frame generation: DLSS Frame Generation mode on"));
  EXPECT_THAT(log_.Lines("info"), Contains("frame generation: DLSS multiplier 2x (1 generated per rendered frame)"));

  // The same mode and multiplier again: no call. Every image has its target.
  for (std::uint32_t i = 0; i < count; ++i) EXPECT_NE(Frame(i), nullptr);
  EXPECT_EQ(fake_.dlssgOptions.size(), 1u);
  // Valid indices run from 0 to count - 1, so with three images index 3 has no target and returns
  // null.
  EXPECT_EQ(Frame(count), nullptr);  // past the targets: the mode goes off
  EXPECT_EQ(fake_.dlssgOptions.back().mode, 0u);

  // Inputs tagged without the frame's constants do not count.
  ASSERT_NE(Frame(), nullptr);
  EXPECT_EQ(Frame(0, false), nullptr);
  EXPECT_EQ(fake_.dlssgOptions.back().mode, 0u);
  EXPECT_EQ(Frame(0, true, false), nullptr);

  // A new extent remakes every target.
  EXPECT_EQ(fg_->SetEnabled(true), FrameStartAction::Continue);
  // On X11 the surface takes its extent from the window, so the window has to be resized, and the
  // resize waited for, before a 256x200 swapchain can be made.
  ASSERT_TRUE(sdl::SetWindowSize(window_, 256, 200));
  sdl::SyncWindow(window_);
  ASSERT_TRUE(MakeSwapchain(256, 200));
  ASSERT_EQ(vk_.context.swapchainExtent.width, 256u);
  target = Frame();
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->width, 256u);
  EXPECT_EQ(target->height, 200u);
  EXPECT_THAT(log_.Lines("info"),
              Contains(fmt::format("frame generation: DLSS Frame Generation for 256x200, {} hud-less targets",
                                   vk_.context.swapchainImages.size())));
  for (const std::string& e : vk_.recorder.Take()) ADD_FAILURE() << "validation: " << e;
}

TEST_F(DlssFrameGenerationTest, AFailedTargetLeavesNone) {
  Attach();
  // Two images are needed so that a later target can fail after an earlier one has been made.
  ASSERT_GE(vk_.context.swapchainImages.size(), 2u);
  ASSERT_TRUE(vk_.context.SetAllocationFailureInjection("2+"));
  // Image 0 is asked for and still gets null: one failed target gives up the whole set, so no
  // caller sees a partly built one.
  EXPECT_EQ(Frame(), nullptr);
  EXPECT_THAT(log_.Lines("error"), Contains("frame generation: hud-less target creation failed"));
  EXPECT_EQ(Frame(1), nullptr);  // tried again, told once
  const std::vector<std::string> errors = log_.Lines("error");
  EXPECT_EQ(std::count(errors.begin(), errors.end(), "frame generation: hud-less target creation failed"), 1);
  ASSERT_TRUE(vk_.context.SetAllocationFailureInjection(""));
  EXPECT_NE(Frame(), nullptr);
}

TEST_F(DlssFrameGenerationTest, RefusedInputTagsAreToldOnceAndTheModeStaysOff) {
  Attach();
  fake_.tagResult = 9;
  EXPECT_EQ(Frame(), nullptr);
  EXPECT_EQ(Frame(), nullptr);
  EXPECT_THAT(log_.Lines("error"), ElementsAre("frame generation: DLSS Frame Generation input tags failed (9)"));
  // The mode was never on, so a frame without accepted inputs has nothing to switch off and sends
  // no options at all. Once tagging works again, the next frame recovers without a new start.
  EXPECT_THAT(fake_.dlssgOptions, IsEmpty());
  fake_.tagResult = 0;
  EXPECT_NE(Frame(), nullptr);
}

TEST_F(DlssFrameGenerationTest, ARefusedModeIsToldOnceAndTheOldModeRemains) {
  ModeOn();
  fake_.optionsResult = 7;
  // A swapchain must not change under a mode that is still on, so the refusal is passed to the
  // renderer as KeepSwapchain. The second call tries again but adds no second error.
  EXPECT_EQ(fg_->SetEnabled(true), FrameStartAction::KeepSwapchain);  // could not go off before the change
  EXPECT_TRUE(fg_->IsActive());
  EXPECT_EQ(fg_->SetEnabled(true), FrameStartAction::KeepSwapchain);
  EXPECT_THAT(log_.Lines("error"),
              ElementsAre("frame generation: slDLSSGSetOptions(off) failed (7); the previous mode remains active"));
  // Generation goes on in the old mode with this frame's inputs.
  EXPECT_NE(Frame(), nullptr);
  fake_.optionsResult = 0;
  EXPECT_EQ(fg_->SetEnabled(true), FrameStartAction::Continue);
  EXPECT_EQ(fake_.dlssgOptions.back().mode, 0u);
  EXPECT_THAT(log_.Lines("info"), Contains("frame generation: DLSS Frame Generation mode off"));
}

TEST_F(DlssFrameGenerationTest, ANonZeroStatusTurnsItOff) {
  Attach();
  fake_.state.status = 0x20;
  fake_.state.maxFramesToGenerate = 3;
  fake_.state.framesPresented = 4;
  // The frame that meets the error still gets its target; the mode is switched off and the feature
  // stopped within the same call, as the checks below need no further frame.
  EXPECT_NE(Frame(), nullptr);
  // The scripted state is consistent: three generated frames and the rendered one make the four
  // presented, and so a multiplier of 4.
  EXPECT_EQ(sl::DlssgMultiplier(), 4u);
  EXPECT_THAT(log_.Lines("error"), Contains("frame generation: DLSS Frame Generation status 0x20, turned off"));
  EXPECT_EQ(fake_.dlssgOptions.back().mode, 0u);
  EXPECT_FALSE(fg_->IsActive());
  std::string reason;
  EXPECT_FALSE(fg_->CheckAvailable(reason));
  EXPECT_EQ(reason, kStoppedText);
}

TEST_F(DlssFrameGenerationTest, APauseSwitchesTheModeOffAndLeavesTheHooks) {
  ModeOn();
  host_.generationPaused = true;
  // Taken before the switch, so the next check proves that exactly one options call was sent for
  // the pause.
  const std::size_t optionsBefore = fake_.dlssgOptions.size();
  EXPECT_EQ(fg_->SetEnabled(false), FrameStartAction::Continue);
  ASSERT_EQ(fake_.dlssgOptions.size(), optionsBefore + 1);
  EXPECT_EQ(fake_.dlssgOptions.back().mode, 0u);
  // The one entry is from the attach. A pause leaves the feature loaded, so it costs no swapchain
  // remake, and the next frame after it can switch the mode on directly.
  EXPECT_EQ(fake_.setLoaded.size(), 1u);
  EXPECT_NE(vk_.context.swapchain, VK_NULL_HANDLE);
  EXPECT_EQ(Frame(), nullptr);  // paused frames make nothing
  host_.generationPaused = false;
  EXPECT_NE(Frame(), nullptr);
  EXPECT_EQ(fake_.dlssgOptions.back().mode, 1u);
}

TEST_F(DlssFrameGenerationTest, ModeStuckOnWithoutInputsIsRetriedEveryFrame) {
  ModeOn();
  fake_.optionsResult = 7;
  // Each frame lacks inputs, so each wants the mode off and is refused. 300 such frames in a row
  // are put up with, and they leave only two error lines.
  for (int i = 0; i < 300; ++i) ASSERT_EQ(Frame(0, true, false), nullptr);
  EXPECT_THAT(log_.Lines("error"),
              ElementsAre("frame generation: slDLSSGSetOptions(off) failed (7); the previous mode remains active",
                          "frame generation: could not be turned off, retrying every frame"));
}

TEST_F(DlssFrameGenerationDeathTest, The301stFrameStuckOnEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ModeOn();
  fake_.optionsResult = 7;
  // The child runs the test from the start, so it goes through these 300 frames itself before the
  // 301st reaches the limit.
  for (int i = 0; i < 300; ++i) ASSERT_EQ(Frame(0, true, false), nullptr);
  EXPECT_EXIT(Frame(0, true, false), ::testing::ExitedWithCode(3),
              Literally("DLSS Frame Generation remained on without current depth and motion inputs, and could not be "
                        "turned off. Restart Halvane"));
}

TEST_F(DlssFrameGenerationTest, ARefusedSwapchainDetachesForTheRun) {
  // False means that DLSS was not attached, so the refusal has nothing to do with it, and neither
  // the runtime nor the host's failure flag is touched.
  EXPECT_FALSE(fg_->OnSwapchainRefused());  // not attached
  EXPECT_THAT(fake_.calls, Not(Contains("slSetFeatureLoaded")));
  EXPECT_FALSE(host_.dlssgFailedAtStart);

  ModeOn();
  // True means that DLSS was attached and has been taken out. The swapchain is left null, so the
  // renderer can make one without it.
  EXPECT_TRUE(fg_->OnSwapchainRefused());
  EXPECT_THAT(log_.Lines("error"),
              Contains("frame generation: DLSS Frame Generation turned off for this run: the swapchain was refused"));
  EXPECT_TRUE(host_.dlssgFailedAtStart);
  EXPECT_EQ(vk_.context.swapchain, VK_NULL_HANDLE);
  EXPECT_THAT(fake_.freed, ElementsAre(sl::kFeatureDlssg));
  EXPECT_EQ(fake_.setLoaded.back(), (std::pair<std::uint32_t, bool>(sl::kFeatureDlssg, false)));
  {
    const auto free = std::find(fake_.calls.begin(), fake_.calls.end(), "slFreeResources");
    // The search starts at the free, because the list also holds the load request of the attach,
    // which comes earlier. If the free is missing, the search starts at the end, finds nothing and
    // fails as well.
    EXPECT_NE(std::find(free, fake_.calls.end(), "slSetFeatureLoaded"), fake_.calls.end())
        << "the resources are freed before the feature is unloaded";
  }
  EXPECT_FALSE(fg_->IsActive());
  EXPECT_EQ(fg_->HudlessImage(0), nullptr);  // detached
  std::string reason;
  EXPECT_FALSE(fg_->CheckAvailable(reason));
  EXPECT_EQ(reason, kStoppedText);
}

TEST_F(DlssFrameGenerationDeathTest, ARefusedSwapchainThatCannotTurnItOffEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ModeOn();
  fake_.optionsResult = 7;
  // Vulkan requires that a swapchain's images are no longer in use when it is destroyed, so the
  // device is idled first.
  vkDeviceWaitIdle(vk_.context.device);
  vk_.context.DestroySwapchain();
  EXPECT_EXIT(fg_->OnSwapchainRefused(), ::testing::ExitedWithCode(3),
              Literally("DLSS Frame Generation could not be turned off after swapchain creation failed, and no usable "
                        "swapchain remains. Restart Halvane"));
}

TEST_F(DlssFrameGenerationTest, StopTurnsOffUntagsAndReportsTheCounts) {
  ModeOn();
  fake_.state.framesPresented = 2;
  // Rendered counts this frame and the one in ModeOn, which makes 2; presented is the 2 scripted
  // in the runtime's state just before.
  ASSERT_NE(Frame(), nullptr);
  fake_.tags.clear();
  fg_->Stop();
  EXPECT_EQ(fake_.dlssgOptions.back().mode, 0u);
  ASSERT_EQ(fake_.tags.size(), 1u);  // the HUD-less input untagged
  // A tag with a null resource and a zero extent withdraws the earlier one, so the runtime keeps
  // no reference to a target that Stop gives up.
  EXPECT_EQ(fake_.tags[0][0].resource, nullptr);
  EXPECT_EQ(fake_.tags[0][0].bufferType, sl::kBufferHudlessColour);
  EXPECT_EQ(fake_.tags[0][0].extent.width, 0u);
  EXPECT_FALSE(fg_->IsActive());
  EXPECT_THAT(log_.Lines("info"),
              Contains("frame generation: DLSS Frame Generation presented 2 frames for 2 rendered"));
  // Stop can be repeated: the targets are gone, so the second call sends no further tag and does
  // not write the counts again.
  fg_->Stop();
  EXPECT_EQ(fake_.tags.size(), 1u);  // no targets left
  const std::vector<std::string> info = log_.Lines("info");
  EXPECT_EQ(std::count(info.begin(), info.end(), "frame generation: DLSS Frame Generation presented 2 frames for 2 "
                                                 "rendered"),
            1);
}

TEST_F(DlssFrameGenerationDeathTest, SwitchFatalExitsWithoutASwapchain) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  {
    SCOPED_TRACE("the attachment query fails");
    // Here the query itself fails, unlike isLoadedAnswer, where it works and says no. The state is
    // then unknown, so neither attaching nor detaching can go ahead.
    fake_.isLoadedResult = 5;
    fg_->Start(true);
    vkDeviceWaitIdle(vk_.context.device);
    vk_.context.DestroySwapchain();
    // The statement runs only in the child. In this process SetEnabled has not been called yet, so
    // the steps below continue from a started but undecided state.
    EXPECT_EXIT(fg_->SetEnabled(false), ::testing::ExitedWithCode(3),
                Literally("Streamline could not report whether DLSS Frame Generation is loaded, and no safe swapchain "
                          "remains. Restart Halvane"));
    // With a swapchain the work is deferred instead, told once.
    ASSERT_TRUE(MakeSwapchain());
    EXPECT_EQ(fg_->SetEnabled(false), FrameStartAction::KeepSwapchain);
    EXPECT_EQ(fg_->SetEnabled(false), FrameStartAction::KeepSwapchain);
    EXPECT_THAT(log_.Lines("error"),
                ElementsAre("frame generation: Streamline DLSS-G attachment state could not be queried; swapchain "
                            "work is deferred"));
    // The wish from Start(true) was kept during the wait, so the first query that works completes
    // the attach.
    fake_.isLoadedResult = 0;
    ASSERT_EQ(fg_->SetEnabled(false), FrameStartAction::RemakeSwapchain);
    ASSERT_TRUE(MakeSwapchain());
  }
  {
    SCOPED_TRACE("switching off before a swapchain change fails");
    // Switches the mode on, so that there is something which can fail to go off.
    ASSERT_NE(Frame(), nullptr);
    fake_.optionsResult = 7;
    vkDeviceWaitIdle(vk_.context.device);
    vk_.context.DestroySwapchain();
    // The child for this check runs the test again and passes over the first EXPECT_EXIT, so the
    // block above has to leave DLSS attached with a living swapchain in both processes.
    EXPECT_EXIT(fg_->SetEnabled(true), ::testing::ExitedWithCode(3),
                Literally("DLSS Frame Generation could not be turned off before the swapchain change. Restart Halvane "
                          "and try again."));
  }
}

// Without Streamline (this machine has no interposer) the host makes no DLSS
// Frame Generation and nothing hooks the swapchain.
TEST(DlssFrameGenerationWithoutStreamline, TheHostHasNone) {
  std::string why;
  ASSERT_TRUE(gDisplay->Ready(why)) << why;
  // Empty seams take out any scripted runtime, so Load looks for the real interposer and is
  // expected to fail.
  sl::UseRuntime(sl::RuntimeSeams{});
  std::string reason;
  ASSERT_FALSE(sl::Load("/logs", reason, false));
  SDL_Window* window = sdl::CreateWindow("hv dlss frame generation test", kWidth, kHeight, sdl::kWindowVulkan);
  ASSERT_NE(window, nullptr) << sdl::GetError();
  {
    // The scope ends before the window is destroyed. The host is declared before the context, so
    // it is destroyed after it and the contextHooks pointer stays valid for the context's whole
    // life.
    UpscaleHost host;
    test::TestContext t;
    t.context.contextHooks = &host;
    ASSERT_TRUE(t.Create(window));
    EXPECT_EQ(host.GetDlssFrameGeneration(), nullptr);
    EXPECT_EQ(DlssFrameGeneration(t.context), nullptr);
    ASSERT_TRUE(t.context.CreateSwapchain(kWidth, kHeight, true, false));
    EXPECT_EQ(t.context.frameGenerationHooks, nullptr);
    EXPECT_EQ(t.context.activeSwapchainHooks, nullptr);
    EXPECT_FALSE(t.context.frameGenerationVsyncOff);
    vkDeviceWaitIdle(t.context.device);
    t.context.DestroySwapchain();
    for (const std::string& e : t.recorder.Take()) ADD_FAILURE() << "validation: " << e;
    // Called while t still holds the device, so that whatever the host made on it can be released
    // first.
    host.Shutdown();
  }
  sdl::DestroyWindow(window);
}

}  // namespace
}  // namespace hv
