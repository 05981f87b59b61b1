// FSR frame generation over the fake FidelityFX library of
// tests/support/vendor_libraries, copied into the scratch program folder as
// amd_fidelityfx_vk.dll, on the tests' lavapipe. The fake fills the
// swapchain's replacement functions, hands out images the test made and runs
// the present callback on a thread of its own. The library's imports cannot
// be rewritten here (an ELF object): the tests pass the rewriting through
// the object's seam. The context's swapchain is played by the test: it calls
// the hooks as the context does and sets the context's swapchain fields.
#include "fsr_fg_fixture.h"

#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

namespace hv {
namespace {

// ------------------------------------------------------------------ availability

TEST_F(FsrFgTest, OnLavapipeTheGatePassesAndTheChecksEndAtTheWindowOrTheQueues) {
  EXPECT_EQ(ctx->properties.vendorID, 0x10005u);
  struct Case {
    bool window;
    const char* reason;
  };
  // Without a surface the check ends at the window. The second row's surface only has to be
  // non-null to get past that point, so the check goes on to the queues. Neither row may reach the
  // library, which is why its call log stays empty.
  for (const Case& c : {Case{false, "needs a window"}, Case{true, "the GPU has no second queue to present from"}}) {
    SCOPED_TRACE(c.reason);
    ctx->surface = c.window ? reinterpret_cast<VkSurfaceKHR>(static_cast<std::uintptr_t>(0x5F0001)) : VK_NULL_HANDLE;
    Place();
    test::LogCapture log;
    FsrFrameGeneration& fg = Make(Seams(), false);  // lavapipe gives one queue: the host reserves no other
    std::string reason;
    EXPECT_FALSE(fg.CheckAvailable(reason));
    EXPECT_EQ(reason, c.reason);
    // Emptied so that the second call has to fill in the text again from its stored answer, not
    // merely leave the first one standing.
    reason.clear();
    EXPECT_FALSE(fg.CheckAvailable(reason));  // cached: no second line, no library call
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(log.Lines("info"), std::vector<std::string>{std::string("frame generation: unavailable: ") + c.reason});
    EXPECT_THAT(lib_.Calls(), IsEmpty());
    fg_.reset();
    Clear();
  }
}

// Each row sets what the program folder holds, which imports refuse rewriting and which versions
// the library reports. It then checks the return value, the reason text and the log against each
// other. An empty expected reason also stands for a return value of true.
TEST_F(FsrFgTest, AvailabilityWithTheQueuesScripted) {
  struct Case {
    const char* name;
    const char* source;  // null: no library
    std::set<std::string> unpatchable;
    bool realPatch;
    std::vector<const char*> versions;
    std::string reason;  // empty: available
    bool destroyWarning;
  };
  const std::string missing = std::string("amd_fidelityfx_vk.dll is missing next to ") + kProgramFileName;
  const std::vector<Case> cases = {
      {"no library", nullptr, {}, false, {"3.1.0"}, missing, false},
      {"no exports", HV_FAKE_FFX_NO_DISPATCH, {}, false, {}, "amd_fidelityfx_vk.dll has no FidelityFX API exports",
       false},
      {"an ELF library: nothing rewritable", HV_FAKE_FFX, {}, true, {"3.1.0"},
       "amd_fidelityfx_vk.dll does not import its present, wait and timeline functions from vulkan-1.dll", false},
      {"the timeline query not rewritable", HV_FAKE_FFX, {"vkGetSemaphoreCounterValue"}, false, {"3.1.0"},
       "amd_fidelityfx_vk.dll does not import its present, wait and timeline functions from vulkan-1.dll", false},
      {"only the swapchain destroy not rewritable", HV_FAKE_FFX, {"vkDestroySwapchainKHR"}, false, {"3.1.0"}, "",
       true},
      {"no frame-generation versions", HV_FAKE_FFX, {}, false, {}, "no FSR frame generation in amd_fidelityfx_vk.dll",
       false},
      // A count past 255 sizes no arrays: the answer is not a version list.
      {"a version count past 255", HV_FAKE_FFX, {}, false, std::vector<const char*>(1000, "3.1.0"),
       "no FSR frame generation in amd_fidelityfx_vk.dll", false},
      {"available", HV_FAKE_FFX, {}, false, {"3.1.0", "3.1.4"}, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The record and the refusals belong to the fixture and outlive a row, so both are set again.
    // Otherwise the ordered list checked for the available rows would still hold names from
    // earlier rows.
    patched_.clear();
    // The imports do not weigh the same: refusing vkGetSemaphoreCounterValue makes frame
    // generation unavailable, while refusing vkDestroySwapchainKHR leaves it available and costs
    // one warning.
    unpatchable_ = c.unpatchable;
    if (c.source != nullptr) Place(c.source, c.versions);
    FsrFrameGenerationSeams seams = Seams();
    // This row swaps the recording seam for the real rewriter, so the refusal comes from the file
    // itself and not from the scripted set of names.
    if (c.realPatch) seams.patchImport = PatchLibraryImport;
    test::LogCapture log;
    // A non-empty start value shows that success clears the text: the available rows expect an
    // empty string afterwards.
    std::string reason = "unset";
    EXPECT_EQ(Make(std::move(seams)).CheckAvailable(reason), c.reason.empty());
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(log.Lines("info"), std::vector<std::string>{c.reason.empty()
                                                              ? std::string("frame generation: available")
                                                              : "frame generation: unavailable: " + c.reason});
    const std::vector<std::string> warnings = log.Lines("warn");
    EXPECT_EQ(warnings.size(), c.destroyWarning ? 1u : 0u);
    if (c.destroyWarning) {
      // The size was checked with EXPECT above, which does not stop the test, so this index relies
      // on the warning having been logged.
      EXPECT_EQ(warnings[0],
                "frame generation: amd_fidelityfx_vk.dll does not import vkDestroySwapchainKHR from vulkan-1.dll; "
                "its null swapchain destroy reaches the Vulkan layers");
    }
    if (c.reason.empty()) {
      // The match is ordered: the optional swapchain destroy is tried last, after the four imports
      // that present, wait or read the timeline. It is in the list even for the row that refuses
      // it, so the record holds attempts and not successes.
      EXPECT_THAT(patched_, ElementsAre("vkQueuePresentKHR", "vkQueueWaitIdle", "vkDeviceWaitIdle",
                                        "vkGetSemaphoreCounterValue", "vkDestroySwapchainKHR"));
      // The version list asked for the generation context's create type.
      EXPECT_THAT(lib_.Calls(), Contains(StartsWith("ffxQuery context=0 chain=4 ")));
    }
    fg_.reset();
    Clear();
  }
}

// ------------------------------------------------------------------ switches

TEST(FsrFgSwitches, CapturePresentModeAndUiLayer) {
  struct Capture {
    const char* text;
    const char* folder;
    std::uint32_t count;
  };
  // The text before the comma is the folder and the number after it the count. No comma gives 32.
  // A number without digits gives 0, not the default, and "a/b, 7x" gives 7 because the leading
  // blank and the trailing letter are ignored. A count of 0 is a real setting: the capture test
  // below runs with it.
  for (const Capture& c : {Capture{"dir", "dir", 32}, Capture{"dir,4", "dir", 4}, Capture{"dir,abc", "dir", 0},
                           Capture{"a/b, 7x", "a/b", 7}, Capture{"", "", 32}}) {
    SCOPED_TRACE(c.text);
    const FsrCaptureSetting s = ParseFsrCapture(c.text);
    EXPECT_EQ(s.folder, c.folder);
    EXPECT_EQ(s.count, c.count);
  }
  // A null pointer is what getenv returns for an unset variable, so it has to be accepted and mean
  // no capture folder.
  EXPECT_EQ(ParseFsrCapture(nullptr).folder, "");

  struct Mode {
    const char* text;
    VkPresentModeKHR mode;
  };
  // The comparison is case-sensitive: "Mailbox" is not recognised and falls back to FIFO like an
  // unset variable. FIFO is the mode Vulkan requires every surface to support, which makes it a
  // fallback that can be created anywhere.
  for (const Mode& m : {Mode{"immediate", VK_PRESENT_MODE_IMMEDIATE_KHR}, Mode{"mailbox", VK_PRESENT_MODE_MAILBOX_KHR},
                        Mode{"Mailbox", VK_PRESENT_MODE_FIFO_KHR}, Mode{"fifo", VK_PRESENT_MODE_FIFO_KHR},
                        Mode{nullptr, VK_PRESENT_MODE_FIFO_KHR}}) {
    EXPECT_EQ(FsrPresentMode(m.text), m.mode) << (m.text != nullptr ? m.text : "unset");
  }
  // An unset switch means on. A set one is read as a number, where blanks in front are skipped and
  // any value but zero is on; "off" has no digits, counts as zero and so turns the layer off as
  // well.
  EXPECT_TRUE(FgUiLayerSwitch(nullptr));
  EXPECT_TRUE(FgUiLayerSwitch("1"));
  EXPECT_TRUE(FgUiLayerSwitch(" 2"));
  EXPECT_FALSE(FgUiLayerSwitch("0"));
  EXPECT_FALSE(FgUiLayerSwitch("off"));
}

TEST(FsrFgSwitches, PresentStatesBecomeLayouts) {
  struct Case {
    std::uint32_t state;
    VkImageLayout layout;
  };
  // States are bits, and the combination 12 (4 and 8 together) gives the same read layout as
  // either bit alone. Values without an entry of their own, 0, 2 and 64 here, become GENERAL, the
  // layout that Vulkan allows for any kind of access.
  for (const Case& c : {Case{4, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL}, Case{8, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
                        Case{12, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL}, Case{16, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL},
                        Case{32, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL}, Case{128, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR},
                        Case{256, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL}, Case{0, VK_IMAGE_LAYOUT_GENERAL},
                        Case{2, VK_IMAGE_LAYOUT_GENERAL}, Case{64, VK_IMAGE_LAYOUT_GENERAL}}) {
    EXPECT_EQ(FsrStateToLayout(c.state), c.layout) << c.state;
  }
}

TEST(FsrFgSwitches, IntervalPercentiles) {
  struct Case {
    int n;
    float p99;
  };
  // The expected values fit an index of n * 99 / 100 into the sorted list, counted from zero: 200
  // values give index 198, which holds 199, and 100 values give index 99, which holds 100. A
  // single value gives index 0, so the smallest input stays inside the list.
  for (const Case& c : {Case{100, 100.0f}, Case{200, 199.0f}, Case{1, 1.0f}}) {
    std::vector<float> v;
    for (int i = c.n; i >= 1; --i) v.push_back(static_cast<float>(i));  // unsorted on purpose
    const FsrIntervalStatistics s = SummariseFsrIntervals(v);
    EXPECT_EQ(s.p99, c.p99) << c.n;
    EXPECT_EQ(s.max, static_cast<float>(c.n));
    // The median is the element at index n / 2, with no averaging of the two middle ones: for 200
    // values that is index 100, which holds 101, although the mean is 100.5.
    EXPECT_EQ(s.median, static_cast<float>(c.n / 2 + 1));
    EXPECT_DOUBLE_EQ(s.mean, (c.n + 1) / 2.0);
  }
}

// ------------------------------------------------------------------ Start

TEST_F(FsrFgTest, StartWithTheNativeHdrOutputIsNotWanted) {
  Available();
  // Start returns true in a call that sets or withdraws the request on the context, which tells
  // the caller that the swapchain has to be made again. It returns false when the request stays as
  // it is, whether generation runs or not.
  ASSERT_TRUE(fg_->Start(true));  // requested while SDR
  // From here Start(true) behaves as if frame generation were not wanted. The first call withdraws
  // the request and returns true; the next finds nothing left to withdraw and returns false. The
  // two calls share one warning.
  ctx->swapchainColorSpace = VK_COLOR_SPACE_HDR10_ST2084_EXT;
  test::LogCapture log;
  EXPECT_TRUE(fg_->Start(true));  // the request goes
  EXPECT_EQ(ctx->frameGenerationHooks, nullptr);
  EXPECT_FALSE(fg_->Start(true));
  EXPECT_FALSE(fg_->IsActive());
  EXPECT_EQ(log.Lines("warn"), std::vector<std::string>{
                                   "frame generation: off while the native HDR output is on (its swapchain is SDR only)"});
}

TEST_F(FsrFgTest, StartRequestsOnceThenRunsOnTheLiveSwapchain) {
  Available();
  EXPECT_TRUE(fg_->Start(true));
  EXPECT_EQ(ctx->frameGenerationHooks, fg_.get());
  EXPECT_EQ(ctx->frameGenerationPresentLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  EXPECT_EQ(fg_->HookConstant(), 5);
  EXPECT_FALSE(fg_->Start(true));  // already requested
  EXPECT_FALSE(fg_->IsActive());

  // These steps have an order: the request comes first, then the context makes its swapchain
  // through the hook, then its fields describe the live swapchain. A further Start(true) is what
  // makes the generation context, so IsActive stays false until that call.
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  ASSERT_EQ(fg_->CreateSwapchain(Info(64, 32, 3), swapchain), VK_SUCCESS);
  MakeLive(swapchain, 64, 32, 3);
  EXPECT_FALSE(fg_->Start(true));
  EXPECT_TRUE(fg_->IsActive());
  // Counts the generation contexts made so far, by the text the fake logs for each creation.
  const auto creates = [&] { return CountWith(lib_.Calls(), " fg flags="); };
  EXPECT_EQ(creates(), 1u);
  EXPECT_FALSE(fg_->Start(true));  // matching context: none made
  EXPECT_EQ(creates(), 1u);
  // The size is compared on every Start. A different one replaces the context: the old is
  // destroyed, hence the single destroy below, and a new one is made for 80x40.
  ctx->swapchainExtent = {80, 40};  // resized
  EXPECT_FALSE(fg_->Start(true));
  EXPECT_EQ(creates(), 2u);
  EXPECT_THAT(lib_.Calls(), Contains(HasSubstr("display=80x40")));
  EXPECT_EQ(CountWith(lib_.Calls(), "of=generation"), 1u);
  // The same handle is appended twice on purpose, since the number of images is what has to
  // differ. The targets are handed out by swapchain image index, so a context made for three
  // images does not fit four.
  ctx->swapchainImages.push_back(ctx->swapchainImages[0]);  // another image count
  EXPECT_FALSE(fg_->Start(true));
  EXPECT_EQ(creates(), 3u);
}

// Turning off takes two calls, because the live swapchain still belongs to the object after the
// first. Freeing the library's contexts at that point would take them from under a swapchain the
// context still holds.
TEST_F(FsrFgTest, NotWantedReleasesTheRequestThenEverythingOnceTheContextLeftTheHooks) {
  Live();
  VkPresentInfoKHR present{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
  // The first present makes the fence that PresentFence returns, so the release below has a fence
  // to free as well.
  EXPECT_EQ(fg_->QueuePresent(ctx->queue, present), VK_SUCCESS);
  ASSERT_NE(fg_->PresentFence(), VK_NULL_HANDLE);
  fg_->SetInputs(Inputs());
  fg_->HudlessImage(0);
  // 20 ms pass between the two HudlessImage calls. Two frames give one interval, which is the mean
  // of 20.00 in the statistics line that the release logs.
  now_ += 20'000'000;
  fg_->SetInputs(Inputs());
  fg_->HudlessImage(0);

  EXPECT_TRUE(fg_->Start(false));  // the request goes; ours: nothing else yet
  EXPECT_EQ(ctx->frameGenerationHooks, nullptr);
  EXPECT_FALSE(fg_->IsActive());
  EXPECT_EQ(CountWith(lib_.Calls(), "ffxDestroyContext"), 0u);

  ctx->DestroySwapchain();  // the context makes its swapchain again without the hooks
  test::LogCapture log;
  // The return value is false although everything is released now: the swapchain was already made
  // without the hooks, so the caller has nothing to make again.
  EXPECT_FALSE(fg_->Start(false));
  EXPECT_THAT(log.Lines("info"), Contains(StartsWith("frame generation: 2 rendered, 0 generated; interval mean 20.00")));
  EXPECT_EQ(CountWith(lib_.Calls(), "of=generation"), 1u);
  EXPECT_EQ(CountWith(lib_.Calls(), "of=swapchain"), 1u);
  EXPECT_EQ(fg_->PresentFence(), VK_NULL_HANDLE);
  EXPECT_EQ(vkDeviceWaitIdle(ctx->device), VK_SUCCESS);  // the hook no longer waits on this object
}

// Turned off, the object is idle and the context holds none of its hooks
// once the swapchain was made again: the renderer's switch then asks
// whether a release is owed, and the one Start(false) frees everything.
TEST_F(FsrFgTest, OnceTheContextLeftTheHooksAReleaseIsOwedUntilStartWithoutWant) {
  Available();
  EXPECT_FALSE(fg_->OwesRelease());  // nothing made
  ASSERT_TRUE(fg_->Start(true));
  EXPECT_TRUE(fg_->Start(false));
  EXPECT_FALSE(fg_->OwesRelease());  // a request without a swapchain holds nothing
  fg_.reset();
  Clear();

  // Taken before Live() makes any target, so equality with this number at the end of the test
  // proves that the release returned every allocation.
  const std::uint64_t allocations = ctx->allocator->LiveAllocations();
  Live();
  EXPECT_GT(ctx->allocator->LiveAllocations(), allocations);  // the hud-less and UI targets
  VkPresentInfoKHR present{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
  EXPECT_EQ(fg_->QueuePresent(ctx->queue, present), VK_SUCCESS);
  ASSERT_NE(fg_->PresentFence(), VK_NULL_HANDLE);
  EXPECT_FALSE(fg_->OwesRelease());  // live on its swapchain
  EXPECT_TRUE(fg_->Start(false));
  EXPECT_FALSE(fg_->IsActive());
  EXPECT_FALSE(fg_->OwesRelease());  // still ours until the swapchain is made again

  ctx->DestroySwapchain();
  // The two pointers answer different questions: activeSwapchainHooks says who made the present
  // swapchain, frameGenerationHooks who is asked to make the next. A release is owed when both
  // have left the object while it still holds library contexts, a fence or targets.
  ASSERT_EQ(ctx->activeSwapchainHooks, nullptr);
  ASSERT_EQ(ctx->frameGenerationHooks, nullptr);
  EXPECT_EQ(CountWith(lib_.Calls(), "ffxDestroyContext"), 0u);
  EXPECT_TRUE(fg_->OwesRelease());
  EXPECT_FALSE(fg_->Start(false));
  EXPECT_EQ(CountWith(lib_.Calls(), "of=generation"), 1u);
  EXPECT_EQ(CountWith(lib_.Calls(), "of=swapchain"), 1u);
  EXPECT_EQ(fg_->PresentFence(), VK_NULL_HANDLE);
  EXPECT_EQ(ctx->allocator->LiveAllocations(), allocations);
  EXPECT_FALSE(fg_->OwesRelease());  // released: idle again
}

// ------------------------------------------------------------------ the generation context

TEST_F(FsrFgTest, GenerationContextChainFlagsAndTargets) {
  struct Case {
    bool check;
    int uiLayer;
    std::uint32_t flags;
    std::size_t uiTargets;
    const char* suffix;
  };
  // The first row has the UI layer on and the check switch off, the second the reverse. The UI
  // layer decides whether UI targets exist and whether the log line ends with the suffix.
  for (const Case& c : {Case{false, 1, 24, 3, ", film grain and UI laid over every frame"}, Case{true, 0, 88, 0, ""}}) {
    SCOPED_TRACE(c.flags);
    // Set ahead of Live(), since Live() makes the context whose flags are compared below. The
    // variable is removed at the end of the row, so it does not carry over into other tests of the
    // process.
    if (c.check) ::setenv("HV_UPSCALE_CHECK", "1", 1);
    uiLayer_ = c.uiLayer;
    test::LogCapture log;
    Live();
    const std::vector<std::string> calls = lib_.Calls();
    // The whole log line is compared, so the order of the linked descriptors, the null that ends
    // their chain, the flags, both sizes and the formats are all pinned at once.
    EXPECT_THAT(calls, Contains("ffxCreateContext context=0 chain=131073,3,131081 end=null fg flags=" +
                                std::to_string(c.flags) +
                                " display=64x32 render=64x32 format=14 device=set physical=set proc=set hudless=14"));
    EXPECT_THAT(log.Lines("info"), Contains("frame generation: context for 64x32 created in 0 ms"));
    EXPECT_THAT(log.Lines("info"),
                Contains(std::string("frame generation: FSR 3 frame generation for 64x32, 3 hud-less targets") +
                         c.suffix));
    // SetInputs has to come before HudlessImage in each round: without prepared inputs
    // HudlessImage returns null, and the assertion below would stop the test.
    for (std::uint32_t i = 0; i < 3; ++i) {
      fg_->SetInputs(Inputs());
      const UpscaleImage* hudless = fg_->HudlessImage(i);
      ASSERT_NE(hudless, nullptr);
      EXPECT_EQ(hudless->usage, 0x15u);
      EXPECT_EQ(hudless->format, static_cast<std::uint32_t>(kBgra));
      EXPECT_EQ(hudless->width, 64u);
      const UpscaleImage* ui = fg_->UiImage(i);
      // With the layer off UiImage returns null and not a spare target, so callers have to test
      // the pointer.
      EXPECT_EQ(ui != nullptr, c.uiTargets != 0);
      if (ui != nullptr) {
        EXPECT_EQ(ui->format, 97u);
      }
    }
    EXPECT_EQ(fg_->HudlessImage(3), nullptr);  // no fourth swapchain image
    fg_.reset();
    // The context still names the object just deleted as the maker of its swapchain. Clearing the
    // pointer keeps the clean-up from calling through it.
    ctx->activeSwapchainHooks = nullptr;
    Clear();
    ::unsetenv("HV_UPSCALE_CHECK");
  }
}

TEST_F(FsrFgTest, AFailingHudlessTargetLeavesGenerationOff) {
  Available();
  ASSERT_TRUE(fg_->Start(true));
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  ASSERT_EQ(fg_->CreateSwapchain(Info(64, 32, 3), swapchain), VK_SUCCESS);
  MakeLive(swapchain, 64, 32, 3);
  // Failing the second target and not the first leaves one target already made. The failure path
  // therefore has to undo a partial set, and the null from HudlessImage(0) below shows that the
  // surviving target is not handed out.
  ASSERT_TRUE(ctx->SetAllocationFailureInjection("2"));  // the second target
  test::LogCapture log;
  EXPECT_FALSE(fg_->Start(true));
  // Injection ends before the later Start calls, so a refusal there comes from the remembered
  // failure and not from another failed allocation.
  ctx->SetAllocationFailureInjection("");
  EXPECT_FALSE(fg_->IsActive());
  EXPECT_THAT(log.Lines("error"), Contains("frame generation: hud-less target creation failed"));
  EXPECT_EQ(CountWith(lib_.Calls(), "of=generation"), 1u);
  EXPECT_EQ(fg_->HudlessImage(0), nullptr);

  // Not tried again every frame for the same swapchain (each try waits for
  // the device and logs); a resized one is tried.
  const auto creates = [&] { return CountWith(lib_.Calls(), " fg flags="); };
  const std::size_t made = creates();
  EXPECT_FALSE(fg_->Start(true));
  EXPECT_FALSE(fg_->Start(true));
  EXPECT_EQ(creates(), made);
  EXPECT_FALSE(fg_->IsActive());
  EXPECT_EQ(log.Lines("error").size(), 1u);
  // The remembered failure belongs to one swapchain. A new size counts as a different one, so the
  // next Start makes a context again and succeeds.
  ctx->swapchainExtent = {80, 40};
  EXPECT_FALSE(fg_->Start(true));
  EXPECT_EQ(creates(), made + 1);
  EXPECT_TRUE(fg_->IsActive());
}

// ------------------------------------------------------------------ per frame

TEST_F(FsrFgTest, ARenderSizeLargerThanTheContextWarnsOnceAndPreparesNothing) {
  Live();
  test::LogCapture log;
  // The first call exceeds the context in width alone, the second in height alone: either is
  // enough to refuse the frame. The second adds no line to the log, so the warning below names the
  // first size.
  fg_->SetInputs(Inputs(65, 32));
  fg_->SetInputs(Inputs(64, 33));
  EXPECT_EQ(log.Lines("warn"),
            std::vector<std::string>{"frame generation: render size 65x32 is larger than the context's 64x32, no "
                                     "generation until the swapchain follows"});
  EXPECT_EQ(CountWith(lib_.Calls(), "ffxDispatch"), 0u);
  EXPECT_EQ(fg_->HudlessImage(0), nullptr);  // nothing prepared: no generation
}

TEST_F(FsrFgTest, ThePrepareChainCarriesTheFrameAndTheCamera) {
  ::setenv("HV_FG_DEBUG", "1", 1);
  Live();
  fg_->SetInputs(Inputs());
  // The null at the end of the chain matters: a library that walks linked descriptors would follow
  // a stale pointer there into memory that is no longer a descriptor.
  EXPECT_THAT(lib_.Calls(), Contains("ffxDispatch context=1 chain=131076,131082 end=null frame=0"));
  const FfxPrepareFrameGenerationDesc& p = *lib_.lastPrepare();
  EXPECT_EQ(p.frameId, 0u);
  EXPECT_EQ(p.flags, 17u);
  EXPECT_EQ(p.renderSize.width, 64u);
  EXPECT_EQ(p.renderSize.height, 32u);
  EXPECT_EQ(p.jitterOffset.x, 0.25f);
  EXPECT_EQ(p.jitterOffset.y, -0.5f);
  EXPECT_EQ(p.motionVectorScale.x, 64.0f);
  EXPECT_EQ(p.frameTimeDelta, 16.5f);
  EXPECT_FALSE(p.reset);
  // The near value is the largest finite float and lies beyond the far value of 0.05. The planes
  // are handed over swapped, as fits inverted depth with an infinite far plane, so putting them in
  // ascending order would be wrong.
  EXPECT_EQ(p.cameraNear, 3.4028235e38f);
  EXPECT_EQ(p.cameraFar, 0.05f);
  EXPECT_EQ(p.cameraFovAngleVertical, 1.1f);
  EXPECT_EQ(p.viewSpaceToMetersFactor, 1.0f);
  EXPECT_EQ(p.depth.resource, reinterpret_cast<void*>(0xDE01));
  EXPECT_EQ(p.depth.description.usage, 4u);
  EXPECT_EQ(p.depth.description.format, 28u);
  EXPECT_EQ(p.depth.state, 4u);
  EXPECT_EQ(p.motionVectors.description.usage, 0u);
  EXPECT_EQ(p.motionVectors.description.format, 18u);
  EXPECT_EQ(p.motionVectors.state, 4u);
  const FfxPrepareCameraDesc& cam = *lib_.lastCamera();
  // The four vectors are told apart by the component that is not zero or by its sign: up has y,
  // right has x, forward has a negative z and the position has z = 3. Swapping two of them while
  // copying would fail here.
  EXPECT_EQ(cam.cameraPosition[2], 3.0f);
  EXPECT_EQ(cam.cameraUp[1], 1.0f);
  EXPECT_EQ(cam.cameraRight[0], 1.0f);
  EXPECT_EQ(cam.cameraForward[2], -1.0f);

  // HudlessImage does more than return a target: it sends the frame's configure to the library.
  // The configure carries the same frame number as the prepare before it, 0 here, and the next
  // frame's prepare moves on to 1.
  fg_->HudlessImage(0);
  EXPECT_THAT(lib_.Calls(), Contains("ffxConfigure context=1 chain=131074 end=null enabled=1 hudless=null "
                                     "present=null frame=0 flags=17 only=0 rect=64x32"));
  fg_->SetInputs(Inputs());
  EXPECT_EQ(lib_.lastPrepare()->frameId, 1u);
}

TEST_F(FsrFgTest, TheConfigureCarriesTheHudlessColourOnlyWithoutASeparateUi) {
  // There are two ways of telling the library what the UI is. With the layer on, the UI goes in as
  // an image of its own and the configure has no hud-less colour; with it off, the hud-less colour
  // is set and no UI is registered.
  for (const int ui : {1, 0}) {
    SCOPED_TRACE(ui);
    uiLayer_ = ui;
    Live();
    fg_->SetInputs(Inputs());
    const UpscaleImage* hudless = fg_->HudlessImage(1);
    ASSERT_NE(hudless, nullptr);
    const FfxConfigureFrameGenerationDesc& c = *lib_.lastConfigure();
    EXPECT_TRUE(c.frameGenerationEnabled);
    EXPECT_FALSE(c.allowAsyncWorkloads);
    EXPECT_EQ(c.swapchain, ctx->swapchain);
    EXPECT_NE(c.frameGenerationCallback, nullptr);
    if (ui == 1) {
      EXPECT_EQ(c.hudlessColor.resource, nullptr);
      // UiImage registers the layer with the library as it hands it out, so it comes after
      // HudlessImage, and its registration is the last call in the log.
      const UpscaleImage* layer = fg_->UiImage(1);
      ASSERT_NE(layer, nullptr);
      EXPECT_THAT(lib_.Calls().back(), ::testing::EndsWith("ui=set flags=3"));
      EXPECT_EQ(lib_.lastUi()->uiResource.state, 12u);
      EXPECT_EQ(lib_.lastUi()->uiResource.description.usage, 0u);
      EXPECT_EQ(lib_.lastUi()->uiResource.resource, reinterpret_cast<void*>(layer->image));
      // The next frame has none: the UI is withdrawn before its configure.
      fg_->HudlessImage(1);
      // The second HudlessImage was not followed by UiImage. The withdrawal is expected one place
      // before the last call, which is the configure. In this order the library is not configured
      // for a new frame while it still has the old frame's layer.
      const std::vector<std::string> calls = lib_.Calls();
      ASSERT_GE(calls.size(), 2u);
      EXPECT_THAT(calls[calls.size() - 2], ::testing::EndsWith("ui=null flags=0"));
    } else {
      // The same image that HudlessImage returned has to reach the library: the renderer draws
      // into one and the library reads the other, so two different handles would generate from a
      // stale picture.
      EXPECT_EQ(c.hudlessColor.resource, reinterpret_cast<void*>(hudless->image));
      EXPECT_EQ(c.hudlessColor.description.usage, 1u);
      EXPECT_EQ(c.hudlessColor.state, 12u);
      EXPECT_EQ(c.hudlessColor.description.format, 14u);
      EXPECT_EQ(fg_->UiImage(1), nullptr);
    }
    fg_.reset();
    ctx->activeSwapchainHooks = nullptr;
    Clear();
  }
}

TEST_F(FsrFgTest, AFrameWithoutPreparedInputsResetsTheNextGeneratedOne) {
  Live();
  // Collects the reset flag of each generation dispatch in order. The flag ends the log line, and
  // "reset=1" is seven characters long, hence the substr.
  const auto resets = [&] {
    std::vector<std::string> r;
    for (const std::string& l : lib_.Calls()) {
      if (l.find("chain=131075") != std::string::npos) r.push_back(l.substr(l.size() - 7));
    }
    return r;
  };
  fg_->SetInputs(Inputs());
  ASSERT_NE(fg_->HudlessImage(0), nullptr);
  // The fake runs the generation callback that the configure registered, and 0 is its success
  // code. The first generated frame uses up the reset, so the second one has reset=0.
  EXPECT_EQ(lib_.generate(nullptr), 0u);  // the new context's first frame resets
  EXPECT_EQ(lib_.generate(nullptr), 0u);
  // HudlessImage without a SetInputs before it sends a configure with generation disabled and
  // returns null. The frame is missing from the library's history, so the next generated frame has
  // to start afresh instead of interpolating across the gap.
  EXPECT_EQ(fg_->HudlessImage(1), nullptr);  // no inputs
  EXPECT_THAT(lib_.Calls().back(), HasSubstr("enabled=0"));
  fg_->SetInputs(Inputs());
  ASSERT_NE(fg_->HudlessImage(2), nullptr);
  EXPECT_EQ(lib_.generate(nullptr), 0u);
  EXPECT_EQ(lib_.generate(nullptr), 0u);
  EXPECT_THAT(resets(), ElementsAre("reset=1", "reset=0", "reset=1", "reset=0"));
  // A reset asked for by the inputs does the same.
  FrameGenerationInputs in = Inputs();
  // The request comes in with one frame's inputs and has to survive until that frame is generated,
  // in a later call from the library.
  in.reset = 1;
  fg_->SetInputs(in);
  fg_->HudlessImage(0);
  EXPECT_EQ(lib_.generate(nullptr), 0u);
  EXPECT_EQ(resets().back(), "reset=1");
}

TEST_F(FsrFgTest, StatisticsCountOneMoreRenderedFrameThanIntervals) {
  Live();
  for (int frame = 0; frame < 4; ++frame) {
    fg_->SetInputs(Inputs());
    fg_->HudlessImage(0);
    // The configures fall at 0, 10, 30 and 60 ms, which gives the intervals 10, 20 and 30. The 40
    // ms added after the last one end in no configure and are not counted. Mean and median are 20,
    // and index 3 * 99 / 100 = 2 gives a p99 of 30.
    now_ += 10'000'000 + frame * 10'000'000;  // 10, 20, 30 ms between configures
  }
  EXPECT_EQ(lib_.generate(nullptr), 0u);
  test::LogCapture log;
  // Stop logs the statistics, so the log capture has to exist before this call.
  fg_->Stop();
  EXPECT_THAT(log.Lines("info"),
              Contains("frame generation: 4 rendered, 1 generated; interval mean 20.00 median 20.00 p99 30.00 max "
                       "30.00 ms; 0 acquire waits (longest 0.00 ms), 0 skipped-present signals dropped"));
}

TEST_F(FsrFgTest, ACaptureStartsOnAMultipleOfThirtyAfterGoAppears) {
  test::ScratchDir dir;
  ::setenv("HV_FG_CAPTURE", dir.path().c_str(), 1);
  Live();
  test::LogCapture log;
  // These calls are frames 0 to 30, so two multiples of thirty pass without the go file and
  // nothing starts. No inputs are set: the capture check runs in HudlessImage even when the frame
  // generates nothing.
  for (int frame = 0; frame < 31; ++frame) fg_->HudlessImage(0);
  EXPECT_FALSE(fg_->Capturing());
  // A capture folder is enough for the present callback to be registered, well before capturing
  // starts. Without a folder the configure has a null callback.
  EXPECT_NE(lib_.lastConfigure()->presentCallback, nullptr);
  { std::ofstream go(dir.path() / "go"); }
  // The go file exists from frame 31 on, yet nothing may start before 60. A start at any frame in
  // between fails with its number in the message.
  for (int frame = 31; frame < 60; ++frame) {
    fg_->HudlessImage(0);
    EXPECT_FALSE(fg_->Capturing()) << frame;
  }
  fg_->HudlessImage(0);  // frame counter 60
  EXPECT_TRUE(fg_->Capturing());
  EXPECT_EQ(log.Lines("info"),
            std::vector<std::string>{"frame generation: capturing 32 presented frames to " + dir.path().string()});
}

// ------------------------------------------------------------------ the present callback

TEST_F(FsrFgTest, ThePresentCallbackCopiesOnTheLibrarysThreadInTheLayoutsOfItsStates) {
  struct Case {
    std::uint32_t state;
    VkImageLayout layout;
  };
  Live(4, 4, 2);
  for (const Case& c : {Case{4, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL}, Case{16, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL},
                        Case{32, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL},
                        Case{256, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL}, Case{1, VK_IMAGE_LAYOUT_GENERAL}}) {
    SCOPED_TRACE(c.state);
    // The source is filled with 1.0 and the target with 0.0, so bytes of 255 in the target can
    // only come from the copy.
    vk::Image& back = Image(kBgra, 4, 4, c.layout, 1.0f);
    vk::Image& out = Image(kBgra, 4, 4, c.layout, 0.0f);
    FfxPresentCallbackDesc d;
    // The states are all that the callback learns about the layouts. Both images really are in the
    // layout that belongs to the state, so a wrong translation would put a wrong old layout into
    // its barriers.
    d.currentBackBuffer = Res(back, c.state);
    d.outputSwapchainBuffer = Res(out, c.state);
    // Without a capture folder the library is handed no callback: call it
    // as the library would, from a thread of its own.
    std::uint32_t result = 99;
    // The thread is joined inside the recording function. A command buffer must not be recorded by
    // two threads at once, and the join also makes result readable here and keeps d alive while
    // the callback uses it.
    ASSERT_TRUE(ctx->SubmitOneTime([&](VkCommandBuffer cb) {
      d.commandList = cb;
      std::thread library([&] { result = FsrFrameGeneration::PresentCallback(&d, fg_.get()); });
      library.join();
    }));
    EXPECT_EQ(result, 0u);
    vk::Buffer read;
    // 64 bytes are 4 x 4 pixels of 4 bytes each.
    ASSERT_TRUE(ctx->CreateBuffer(read, 64, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true));
    ASSERT_TRUE(ctx->SubmitOneTime([&](VkCommandBuffer cb) {
      // The transition starts from c.layout, so the callback has to leave the output image in the
      // layout it found it in. The library relies on the same when it goes on using the image.
      Move(cb, out.image, c.layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
      VkBufferImageCopy region{};
      region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      region.imageExtent = {4, 4, 1};
      vkCmdCopyImageToBuffer(cb, out.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, read.buffer, 1, &region);
    }));
    // Makes the GPU's writes visible to the mapped pointer when the memory is not host coherent.
    // The read below has to come after it.
    ctx->allocator->Invalidate(read.allocation, 0, VK_WHOLE_SIZE);
    const auto* bytes = static_cast<const unsigned char*>(read.mapped);
    // The first and the last byte are checked, so a copy of only part of the image does not pass.
    EXPECT_EQ(bytes[0], 255);
    EXPECT_EQ(bytes[63], 255);
    ctx->DestroyBuffer(read);
    EXPECT_THAT(shared->recorder.Take(), IsEmpty());
  }
}

// ------------------------------------------------------------------ the swapchain hooks

TEST_F(FsrFgTest, SwapchainCreationHandsTheLibraryTheFourQueues) {
  ::setenv("HV_FG_PRESENT_MODE", "mailbox", 1);
  Available();
  ASSERT_TRUE(fg_->Start(true));
  test::LogCapture log;
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  ASSERT_EQ(fg_->CreateSwapchain(Info(64, 32, 3), swapchain), VK_SUCCESS);
  EXPECT_NE(swapchain, VK_NULL_HANDLE);
  const FfxCreateSwapchainVkDesc& d = *lib_.lastSwapchain();
  EXPECT_EQ(d.device, ctx->device);
  EXPECT_EQ(d.physicalDevice, ctx->physicalDevice);
  EXPECT_EQ(d.allocator, nullptr);
  // The mode comes from the environment variable and replaces the one in the swapchain description
  // handed to CreateSwapchain.
  EXPECT_EQ(d.createInfo.presentMode, VK_PRESENT_MODE_MAILBOX_KHR);
  EXPECT_EQ(d.gameQueue.queue, ctx->queue);
  EXPECT_EQ(d.gameQueue.submit, nullptr);
  EXPECT_EQ(d.asyncComputeQueue.submit, nullptr);
  // The present queue is the one that gets a submit function of the object. The other three have
  // none, so work the library submits there does not pass through it.
  EXPECT_EQ(d.presentQueue.submit, &FsrPresentQueueSubmit);
  EXPECT_EQ(d.imageAcquireQueue.submit, nullptr);
  EXPECT_THAT(lib_.Calls(), Contains("ffxQuery context=1 chain=262149 end=null"));
  // The global function pointer itself was replaced during the creation. From here on any
  // vkDeviceWaitIdle in the program goes through the hook, including the calls made by code that
  // knows nothing of frame generation.
  EXPECT_EQ(vkDeviceWaitIdle, &FsrDeviceWaitIdleHook);
  // The 1 in the log is the numeric value of VK_PRESENT_MODE_MAILBOX_KHR.
  EXPECT_EQ(log.Lines("info"),
            std::vector<std::string>{"frame generation: swapchain 64x32, 3 images, present mode 1"});

  vk::Image& a = Image(kBgra, 4, 4, VK_IMAGE_LAYOUT_GENERAL);
  vk::Image& b = Image(kBgra, 4, 4, VK_IMAGE_LAYOUT_GENERAL);
  const VkImage handed[] = {a.image, b.image};
  lib_.setImages(handed, 2);
  std::uint32_t count = 0;
  // The hook follows the usual Vulkan pattern of two calls: a null array asks for the count, and
  // the second call fills an array of that size.
  EXPECT_EQ(fg_->GetSwapchainImages(swapchain, count, nullptr), VK_SUCCESS);
  EXPECT_EQ(count, 2u);
  VkImage got[2] = {};
  EXPECT_EQ(fg_->GetSwapchainImages(swapchain, count, got), VK_SUCCESS);
  // The second element is compared because images are addressed by index everywhere else: a list
  // in another order would pair the hud-less and UI targets with the wrong images.
  EXPECT_EQ(got[1], b.image);
  MakeLive(swapchain, 64, 32, 2);
}

TEST_F(FsrFgTest, AFailedSwapchainMakesFrameGenerationUnavailable) {
  struct Case {
    std::uint32_t code;
    bool given;
    const char* error;
  };
  // The library can fail in two ways: with an error code, or with code 0 and no swapchain handle.
  // The second has to be treated as a failure too, since a null handle would otherwise reach the
  // context as a success.
  for (const Case& c : {Case{7, true, "frame generation: swapchain context creation failed (7)"},
                        Case{0, false, "frame generation: swapchain context creation failed (0)"}}) {
    SCOPED_TRACE(c.error);
    Available();
    ASSERT_TRUE(fg_->Start(true));
    lib_.setSwapchainCreate(c.code, c.given);
    test::LogCapture log;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    EXPECT_EQ(fg_->CreateSwapchain(Info(64, 32, 3), swapchain), VK_ERROR_INITIALIZATION_FAILED);
    EXPECT_EQ(log.Lines("error"), std::vector<std::string>{c.error});
    // The object withdraws its own request, so the context can make its next swapchain without the
    // hooks instead of asking the failed object again.
    EXPECT_EQ(ctx->frameGenerationHooks, nullptr);
    std::string reason;
    // The stored answer of the availability check was true until now. The failure replaces it, so
    // later callers do not try frame generation again.
    EXPECT_FALSE(fg_->CheckAvailable(reason));
    EXPECT_EQ(reason, "the frame generation swapchain could not be created");
    EXPECT_FALSE(fg_->IsActive());
    // Deleted ahead of the count so that a destroy issued by the destructor is included. With code
    // 7 the library made no context and none may be destroyed; with code 0 it made one, which is
    // owed exactly one destroy.
    fg_.reset();
    // A context made without a swapchain is not kept.
    EXPECT_EQ(CountWith(lib_.Calls(), "of=swapchain"), c.code == 0 ? 1u : 0u);
    Clear();
  }
  // Making it again through the kept context fails with the library's code.
  Live();
  // This removes the swapchain but leaves the library's swapchain context, so the next creation
  // goes through the replacement create function and not through a new context.
  ctx->DestroySwapchain();
  // The first argument is the result of presents, the second that of making a swapchain. The
  // latter is returned to the caller unchanged and appears in the log as its number, -2.
  lib_.setPresentCodes(0, VK_ERROR_OUT_OF_DEVICE_MEMORY);
  EXPECT_EQ(ctx->frameGenerationHooks, fg_.get());  // still requested: the context makes it again
  test::LogCapture log;
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  EXPECT_EQ(fg_->CreateSwapchain(Info(64, 32, 3), swapchain), VK_ERROR_OUT_OF_DEVICE_MEMORY);
  EXPECT_EQ(log.Lines("error"), std::vector<std::string>{"frame generation: swapchain creation failed (-2)"});
  EXPECT_EQ(ctx->frameGenerationHooks, nullptr);
}

TEST_F(FsrFgTest, AFailedSwapchainFunctionsQueryFreesTheSwapchainAndItsContext) {
  struct Case {
    std::uint32_t code;
    bool filled;
    const char* error;
  };
  // An answer of 0 with an unfilled table is as much a failure as an error code, since the hooks
  // would have no functions to call.
  for (const Case& c : {Case{9, true, "frame generation: the swapchain functions query failed (9)"},
                        Case{0, false, "frame generation: the swapchain functions query failed (0)"}}) {
    SCOPED_TRACE(c.error);
    Available();
    ASSERT_TRUE(fg_->Start(true));
    lib_.setSwapchainFunctions(c.code, c.filled);
    test::LogCapture log;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    // By now the library has already made a context and a swapchain. Both have to be undone here,
    // because the caller gets a null handle and could not free them.
    EXPECT_EQ(fg_->CreateSwapchain(Info(64, 32, 3), swapchain), VK_ERROR_INITIALIZATION_FAILED);
    EXPECT_EQ(swapchain, VK_NULL_HANDLE);
    EXPECT_EQ(log.Lines("error"), std::vector<std::string>{c.error});
    EXPECT_EQ(ctx->frameGenerationHooks, nullptr);
    std::string reason;
    EXPECT_FALSE(fg_->CheckAvailable(reason));
    EXPECT_EQ(reason, "the frame generation swapchain could not be created");
    // The swapchain went back through the table's destroy, then its context.
    std::vector<std::string> calls = lib_.Calls();
    // Checked with ASSERT because the line below indexes from the end, and with fewer than two
    // calls the unsigned subtraction would wrap round.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "swapchain.destroy handle=ours context=1");
    EXPECT_THAT(calls.back(), ::testing::EndsWith("of=swapchain"));
    // A later creation with a library that answers makes a new context.
    lib_.setSwapchainFunctions(0, true);
    // The creation works although CheckAvailable answers no by now: the hook does not consult the
    // stored answer. The count of two below covers the context that was freed and this new one.
    ASSERT_EQ(fg_->CreateSwapchain(Info(64, 32, 3), swapchain), VK_SUCCESS);
    EXPECT_NE(swapchain, VK_NULL_HANDLE);
    EXPECT_EQ(CountWith(lib_.Calls(), " swapchain mode="), 2u);
    MakeLive(swapchain, 64, 32, 3);
    fg_.reset();
    Clear();
  }
}

TEST_F(FsrFgTest, DestroyWaitsForPresentsAndKeepsTheSwapchainContext) {
  Live();
  fg_->SetInputs(Inputs());
  fg_->HudlessImage(0);
  fg_->UiImage(0);  // registered
  // The counter is read just before the destroy, so the check below means exactly one wait for
  // this call, whatever Live() has used.
  const std::uint64_t waits = lib_.waits();
  ctx->DestroySwapchain();
  EXPECT_EQ(lib_.waits(), waits + 1);
  const std::vector<std::string> calls = lib_.Calls();
  ASSERT_GE(calls.size(), 3u);
  // The order matters. The UI image is withdrawn first, then the presents still under way are
  // waited for, and the swapchain goes last. Destroying it earlier would free images that the
  // library's present thread may still be using.
  EXPECT_THAT(calls[calls.size() - 3], ::testing::EndsWith("ui=null flags=0"));
  EXPECT_EQ(calls[calls.size() - 2], "ffxDispatch context=1 chain=262151 end=null");  // the wait for presents
  EXPECT_EQ(calls.back(), "swapchain.destroy handle=ours context=1");
  EXPECT_EQ(CountWith(calls, "of=swapchain"), 0u);

  EXPECT_EQ(ctx->frameGenerationHooks, fg_.get());  // still requested
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  ASSERT_EQ(fg_->CreateSwapchain(Info(80, 40, 3), swapchain), VK_SUCCESS);
  // The new size goes to the kept context 1 through the replacement create function. The mode of 2
  // is VK_PRESENT_MODE_FIFO_KHR, used when no mode is set in the environment.
  EXPECT_EQ(lib_.Calls().back(), "swapchain.create size=80x40 mode=2 context=1");
  EXPECT_EQ(CountWith(lib_.Calls(), " swapchain mode="), 1u);  // no second swapchain context
  MakeLive(swapchain, 80, 40, 3);
}

TEST_F(FsrFgTest, AcquireGivesUpAfterASecondWithoutAFreeBuffer) {
  Live();
  VkSwapchainKHR swapchain = ctx->swapchain;
  // The first argument is the number of tries answered with "not ready", the second the result
  // that follows them.
  lib_.setAcquire(1'000'000'000, 0);  // no free buffer for far longer than 1.2 s
  test::LogCapture log;
  const std::int64_t t0 = now_;
  std::uint32_t index = 9;
  EXPECT_EQ(fg_->AcquireNextImage(swapchain, VK_NULL_HANDLE, index), VK_NOT_READY);
  // now_ is the test's own clock, which the waiting moves on, so no real second passes. Each try
  // costs 0.1 ms, and the upper bound therefore allows one step of 100,000 ns beyond the full
  // second.
  EXPECT_GT(now_ - t0, 999'999'999);
  EXPECT_LE(now_ - t0, 1'000'100'000);
  EXPECT_EQ(fg_->AcquireWaits(), 1u);
  EXPECT_EQ(log.Lines("info"),
            std::vector<std::string>{"frame generation: acquire waited 1000.00 ms for a free buffer (frame 0)"});
  // VK_NOT_READY has the value 1. It is a success code in Vulkan, but here it means that no image
  // was acquired, so it is warned about and the caller must not use the index.
  EXPECT_EQ(log.Lines("warn"), std::vector<std::string>{"frame generation: image acquisition returned 1"});

  // A buffer after three tries: one more wait, no warning.
  lib_.setAcquire(3, 0);
  EXPECT_EQ(fg_->AcquireNextImage(swapchain, VK_NULL_HANDLE, index), VK_SUCCESS);
  // Three tries without a buffer and the one that succeeds make four calls. The three waits of 0.1
  // ms between them are the 0.30 ms in the log.
  EXPECT_EQ(lib_.acquireCalls(), 4u);
  EXPECT_EQ(fg_->AcquireWaits(), 2u);
  EXPECT_THAT(log.Lines("info"), Contains("frame generation: acquire waited 0.30 ms for a free buffer (frame 0)"));

  // Other failures are returned; five warnings over the object's life.
  lib_.setAcquire(0, VK_ERROR_OUT_OF_DATE_KHR);
  // The timeout above has used one of the five warnings. Four of these seven failures are logged
  // and three are silent, yet all seven results reach the caller.
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(fg_->AcquireNextImage(swapchain, VK_NULL_HANDLE, index), VK_ERROR_OUT_OF_DATE_KHR);
  }
  // VK_SUBOPTIMAL_KHR comes with a usable image, so it has to be passed on as it is and not turned
  // into success or failure.
  lib_.setAcquire(0, VK_SUBOPTIMAL_KHR);
  EXPECT_EQ(fg_->AcquireNextImage(swapchain, VK_NULL_HANDLE, index), VK_SUBOPTIMAL_KHR);
  EXPECT_EQ(log.Lines("warn").size(), 5u);
  EXPECT_EQ(log.Lines("warn").back(), "frame generation: image acquisition returned -1000001004");
}

TEST_F(FsrFgTest, PresentsArePacedByAFenceAndFailuresWarnedEightTimes) {
  Live();
  VkPresentInfoKHR present{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
  lib_.setPresentCodes(VK_ERROR_OUT_OF_DATE_KHR, 0);
  test::LogCapture log;
  // A failed present does not end the sequence: all ten calls reach the library, and each returns
  // its code. Only the logging is limited, to eight lines.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(fg_->QueuePresent(ctx->queue, present), VK_ERROR_OUT_OF_DATE_KHR);
  EXPECT_EQ(CountWith(lib_.Calls(), "swapchain.present"), 10u);
  EXPECT_EQ(log.Lines("warn").size(), 8u);
  EXPECT_EQ(log.Lines("warn")[0], "frame generation: present returned -1000001004 (frame 0)");
  // The fence was submitted behind the graphics queue's work: it signals.
  const VkFence fence = fg_->PresentFence();
  // The wait has no time limit, so a fence that was never submitted would hang the test here. It
  // has to signal even though every present failed, since the next QueuePresent waits for it.
  EXPECT_EQ(vkWaitForFences(ctx->device, 1, &fence, VK_TRUE, UINT64_MAX), VK_SUCCESS);
}

TEST_F(FsrFgTest, APresentFenceThatNeverSignalsEndsTheProgramAfterTheLimit) {
  // In this style the child process starts the test binary again instead of continuing from a bare
  // fork, which matters when other threads, such as a driver's, may hold locks at the moment of
  // the fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  presentFenceWaitNs_ = 1'000'000;  // the limit, injected
  Live();
  VkPresentInfoKHR present{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
  ASSERT_EQ(fg_->QueuePresent(ctx->queue, present), VK_SUCCESS);
  // Vulkan forbids resetting a fence that a queue still has to signal, so the queue is drained
  // first.
  ASSERT_EQ(vkQueueWaitIdle(ctx->queue), VK_SUCCESS);
  VkFence fence = fg_->PresentFence();
  ASSERT_EQ(vkResetFences(ctx->device, 1, &fence), VK_SUCCESS);  // nothing will signal it now
  // QueuePresent waits for the fence of the present before it. The wait ends with VK_TIMEOUT,
  // whose value is the 2 in the message, and the program exits with code 3. This happens in the
  // child process, so the fence here stays unsignalled afterwards.
  EXPECT_EXIT(fg_->QueuePresent(ctx->queue, present), ::testing::ExitedWithCode(3),
              "FSR presentation fence wait failed \\(2\\)\\. See hv\\.log\\.");
  // Leave it signalled for the teardown's waits.
  ASSERT_EQ(vkQueueSubmit(ctx->queue, 0, nullptr, fence), VK_SUCCESS);
}

// ------------------------------------------------------------------ Stop and the capture files

TEST_F(FsrFgTest, StopWritesTheCaptureAndUnloadsTheLibrary) {
  struct Case {
    const char* suffix;
    std::size_t presents;
    std::size_t motion;
  };
  // The motion counts are half the presents plus one: 32 / 2 + 1 = 17, 4 / 2 + 1 = 3 and 0 / 2 + 1
  // = 1. An unreadable count gives no presents, but Stop still has to end such a capture normally.
  for (const Case& c : {Case{"", 32, 17}, Case{",4", 4, 3}, Case{",abc", 0, 1}}) {
    SCOPED_TRACE(c.suffix);
    test::ScratchDir dir;
    { std::ofstream go(dir.path() / "go"); }
    ::setenv("HV_FG_CAPTURE", (dir.path().string() + c.suffix).c_str(), 1);
    Live(4, 4, 2);
    vk::Image& motion = Image(VK_FORMAT_R16G16_SFLOAT, 4, 4, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 0.5f);
    vk::Image& back = Image(kBgra, 4, 4, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 1.0f);
    vk::Image& out = Image(kBgra, 4, 4, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    vk::Image& ui = Image(VK_FORMAT_R16G16B16A16_SFLOAT, 4, 4, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 0.25f);
    FrameGenerationInputs in = Inputs(4, 4);
    in.motionVectors = Upscale(motion);
    // The go file is there from the start, so frame 0, a multiple of thirty, begins the capture.
    // Forty frames are more than the largest row takes, which lets the limits and not the end of
    // the loop decide the counts.
    for (int frame = 0; frame < 40; ++frame) {
      ASSERT_TRUE(ctx->SubmitOneTime([&](VkCommandBuffer cb) {
        in.commandBuffer = reinterpret_cast<std::uint64_t>(cb);
        fg_->SetInputs(in);
        fg_->HudlessImage(frame % 2);
        FfxPresentCallbackDesc d;
        d.commandList = cb;
        d.currentBackBuffer = Res(back, 4);
        d.outputSwapchainBuffer = Res(out, 4);
        d.currentUi = Res(ui, 12);
        // Odd frames are marked as generated, so the flag in each line of frames.txt can be
        // checked against its frame number.
        d.isGeneratedFrame = frame % 2 == 1;
        d.frameId = static_cast<std::uint64_t>(frame);
        ASSERT_TRUE(lib_.startPresent(&d));  // the library's present thread
        // The join comes before the recording ends, for two reasons: d lives on this stack, and
        // the command buffer may not be submitted while the other thread still records into it.
        EXPECT_EQ(lib_.joinPresent(), 0u);
      }));
    }
    // Frame 30 is the next multiple of thirty and the go file still exists, but the count stays at
    // 4 in the second row: a finished capture does not start again.
    EXPECT_EQ(fg_->CapturedPresents(), c.presents);
    EXPECT_EQ(fg_->CapturedMotion(), c.motion);
    test::LogCapture log;
    // Stop submits nothing for the test to wait on: once it returns, the files can be opened and
    // the resources are gone.
    fg_->Stop();
    EXPECT_THAT(log.Lines("info"), Contains("frame generation: " + std::to_string(c.presents) +
                                            " captured frames written to " + dir.path().string()));
    std::ifstream framesFile(dir.path() / "frames.txt");
    ASSERT_TRUE(framesFile);
    std::vector<std::string> lines;
    for (std::string line; std::getline(framesFile, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), c.presents);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::istringstream fields(lines[i]);
      std::size_t index = 0, w = 0, h = 0, generated = 0, id = 0;
      double ms = 0.0;
      fields >> index >> w >> h >> generated >> id >> ms;
      EXPECT_EQ(index, i);
      EXPECT_EQ(w, 4u);
      EXPECT_EQ(h, 4u);
      EXPECT_EQ(generated, id % 2);
      // The test does not move the clock, so each frame has the same time.
      EXPECT_EQ(ms, 5000.0);
      // 4 x 4 pixels take 64 bytes at 4 bytes each and 128 bytes at the 8 bytes of a half-float
      // RGBA pixel, so the files hold bare pixels without a header or row padding.
      EXPECT_EQ(std::filesystem::file_size(dir.path() / fmt::format("present-{:04d}.bgra", i)), 64u);
      EXPECT_EQ(std::filesystem::file_size(dir.path() / fmt::format("ui-{:04d}.rgba16f", i)), 128u);
    }
    std::size_t motionFiles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      // rfind from position 0 can match at the very start alone, which makes it a test for the
      // prefix.
      if (name.rfind("motion-", 0) != 0) continue;
      ++motionFiles;
      EXPECT_THAT(name, ::testing::EndsWith("-4x4.rg16f"));
      // Two half floats per pixel are 4 bytes, so 4 x 4 pixels give 64. The size is part of the
      // file name because the file itself does not carry it.
      EXPECT_EQ(entry.file_size(), 64u);
    }
    EXPECT_EQ(motionFiles, c.motion);
    // With a count of 0 there is no present-0000.bgra to open.
    if (c.presents > 0) {
      std::ifstream first(dir.path() / "present-0000.bgra", std::ios::binary);
      EXPECT_EQ(first.get(), 255);  // the back buffer's pixels, unchanged
    }

    // Everything went; the library too, and it is not loaded again.
    EXPECT_EQ(CountWith(lib_.Calls(), "of=generation"), 1u);
    EXPECT_EQ(CountWith(lib_.Calls(), "of=swapchain"), 1u);
    EXPECT_EQ(fg_->PresentFence(), VK_NULL_HANDLE);
    EXPECT_EQ(ctx->activeSwapchainHooks, nullptr);
    // Drops the fixture's own hold on the library. The loader counts references, so while the
    // fixture has one the library would remain loaded even after the object let go of it.
    lib_ = FakeFg{};
    EXPECT_FALSE(LoadedNow(test::FakeProgramFolder() / kLibrary));
    std::string reason;
    // Availability is answered from the stored result, which is why it is still true with the
    // library unloaded, and asking does not load it again.
    EXPECT_TRUE(fg_->CheckAvailable(reason));
    EXPECT_FALSE(LoadedNow(test::FakeProgramFolder() / kLibrary));
    fg_.reset();
    // The images pile up in the fixture with every row, so they are freed here. The object that
    // was given their handles is deleted first.
    for (vk::Image& i : images_) ctx->DestroyImage(i);
    images_.clear();
    Clear();
    ::unsetenv("HV_FG_CAPTURE");
  }
}

}  // namespace
}  // namespace hv
