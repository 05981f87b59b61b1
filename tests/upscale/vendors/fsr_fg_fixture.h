// The fixture of the FSR frame-generation tests: the fake FidelityFX
// library's controls and a test on the shared lavapipe context that plays
// the Vulkan context's swapchain. One test file of a binary includes it.
#pragma once

#include "upscale/vendors/fsr_frame_generation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/env.h"
#include "platform/module_loader.h"
#include "platform/signed_module.h"
#include "program_folder.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/vulkan/vulkan_context.h"

namespace hv {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr const char* kLibrary = "amd_fidelityfx_vk.dll";
constexpr VkFormat kBgra = VK_FORMAT_B8G8R8A8_UNORM;

// The lookup does not load anything; a successful one adds a reference that is dropped again at
// once, so the answer leaves the module's lifetime as it was.
inline bool LoadedNow(const std::filesystem::path& path) {
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h != nullptr) dlclose(h);
  return h != nullptr;
}

// Counts lines, not occurrences: a line that holds the text twice adds one.
inline std::size_t CountWith(const std::vector<std::string>& lines, const std::string& part) {
  std::size_t n = 0;
  for (const std::string& l : lines) n += l.find(part) != std::string::npos ? 1 : 0;
  return n;
}

// The placed fake's controls, resolved in the loaded copy (the object's load
// of the same file shares it).
struct FakeFg {
  // Holds the module so that the pointers below stay callable; they must not be used after this
  // reference and the object's are gone.
  LoadedModule own;
  void (*reset)(std::uint64_t, std::uint32_t, std::uint32_t) = nullptr;
  void (*setNames)(const char* const*, std::uint64_t) = nullptr;
  void (*setCreate)(std::uint32_t, const char*, std::uint32_t) = nullptr;
  void (*setDispatchCode)(std::uint32_t) = nullptr;
  void (*setSwapchainCreate)(std::uint32_t, bool) = nullptr;
  void (*setSwapchainFunctions)(std::uint32_t, bool) = nullptr;
  void (*setConfigureCodes)(std::uint32_t, std::uint32_t) = nullptr;
  void (*setImages)(const VkImage*, std::uint32_t) = nullptr;
  void (*setAcquire)(std::uint64_t, std::int32_t) = nullptr;
  std::uint64_t (*acquireCalls)() = nullptr;
  void (*setPresentCodes)(std::int32_t, std::int32_t) = nullptr;
  std::uint64_t (*waits)() = nullptr;
  const FfxConfigureFrameGenerationDesc* (*lastConfigure)() = nullptr;
  const FfxConfigureUiResourceDesc* (*lastUi)() = nullptr;
  const FfxPrepareFrameGenerationDesc* (*lastPrepare)() = nullptr;
  const FfxPrepareCameraDesc* (*lastCamera)() = nullptr;
  const FfxCreateSwapchainVkDesc* (*lastSwapchain)() = nullptr;
  std::uint32_t (*generate)(void*) = nullptr;
  bool (*startPresent)(const FfxPresentCallbackDesc*) = nullptr;
  std::uint32_t (*joinPresent)() = nullptr;
  const char* (*log)() = nullptr;

  // The library must have been placed first. State is kept in the module, which is why the last
  // step resets it once all controls are resolved.
  void Open() {
    std::string reason;
    own = LoadModuleByPath(test::FakeProgramFolder() / kLibrary, reason);
    ASSERT_TRUE(own) << reason;
    const auto find = [&](auto& slot, const char* symbol) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(FindModuleExport(own.handle(), symbol));
      ASSERT_NE(slot, nullptr) << symbol;
    };
    find(reset, "HvFakeFfxReset");
    find(setNames, "HvFakeFfxSetNames");
    find(setCreate, "HvFakeFfxSetCreate");
    find(setDispatchCode, "HvFakeFfxSetDispatchCode");
    find(setSwapchainCreate, "HvFakeFfxSetSwapchainCreate");
    find(setSwapchainFunctions, "HvFakeFfxSetSwapchainFunctions");
    find(setConfigureCodes, "HvFakeFfxSetConfigureCodes");
    find(setImages, "HvFakeFfxSetImages");
    find(setAcquire, "HvFakeFfxSetAcquire");
    find(acquireCalls, "HvFakeFfxAcquireCalls");
    find(setPresentCodes, "HvFakeFfxSetPresentCodes");
    find(waits, "HvFakeFfxWaits");
    find(lastConfigure, "HvFakeFfxLastConfigure");
    find(lastUi, "HvFakeFfxLastUi");
    find(lastPrepare, "HvFakeFfxLastPrepare");
    find(lastCamera, "HvFakeFfxLastCamera");
    find(lastSwapchain, "HvFakeFfxLastSwapchain");
    find(generate, "HvFakeFfxGenerate");
    find(startPresent, "HvFakeFfxStartPresent");
    find(joinPresent, "HvFakeFfxJoinPresent");
    find(log, "HvFakeFfxLog");
    reset(0, 0, 0);
  }
  std::vector<std::string> Calls() const { return log != nullptr ? test::SplitLines(log()) : std::vector<std::string>{}; }
};

// Works on the context of the base class and overwrites its surface and swapchain fields. The
// usual order in a test is Place, Make, Start, CreateSwapchain, MakeLive and a second Start, which
// Live() runs in one go.
class FsrFgTest : public test::VulkanContextTest {
 protected:
  void SetUp() override {
    test::VulkanContextTest::SetUp();
    // A fatal assertion leaves only the function it stands in, so the base class's failure has to
    // be asked for before ctx is used.
    if (HasFatalFailure()) return;
    saved_.surface = ctx->surface;
    saved_.format = ctx->swapchainFormat;
    saved_.colorSpace = ctx->swapchainColorSpace;
    saved_.extent = ctx->swapchainExtent;
    saved_.layout = ctx->frameGenerationPresentLayout;
    // No surface stands behind this value, so it must not reach a real Vulkan call. TearDown puts
    // the saved one back before the base class cleans up.
    ctx->surface = reinterpret_cast<VkSurfaceKHR>(static_cast<std::uintptr_t>(0x5F0001));
    queue_ = {ctx->graphicsFamily, 0, ctx->queue};
    Clear();
  }
  void TearDown() override {
    if (ctx != nullptr) {
      // The object goes first, while the context's hook pointers, the images and the library it
      // may use are still there. The pointers to it are then cleared, and the library is released
      // last.
      fg_.reset();
      for (vk::Image& i : images_) ctx->DestroyImage(i);
      images_.clear();
      ctx->surface = saved_.surface;
      ctx->swapchainFormat = saved_.format;
      ctx->swapchainColorSpace = saved_.colorSpace;
      ctx->swapchainExtent = saved_.extent;
      ctx->frameGenerationPresentLayout = saved_.layout;
      ctx->frameGenerationHooks = nullptr;
      ctx->activeSwapchainHooks = nullptr;
      ctx->swapchain = VK_NULL_HANDLE;
      ctx->swapchainImages.clear();
      ctx->SetAllocationFailureInjection("");
      Clear();
    }
    // Stands outside the check on ctx, so the environment is cleaned even when SetUp failed early.
    for (const char* v : {"HV_FG_CAPTURE", "HV_FG_PRESENT_MODE", "HV_UPSCALE_CHECK", "HV_FG_DEBUG"}) ::unsetenv(v);
    test::VulkanContextTest::TearDown();
  }
  void Clear() {
    lib_ = FakeFg{};
    test::RemoveRuntime(kLibrary);
  }
  void Place(const char* source = HV_FAKE_FFX, std::vector<const char*> names = {"3.1.0"}) {
    test::PlaceRuntime(kLibrary, source);
    // A source other than the full fake is placed but not opened: lib_ stays empty, its control
    // pointers are null and the names are ignored.
    if (std::string(source) == HV_FAKE_FFX) {
      lib_.Open();
      lib_.setNames(names.data(), names.size());
    }
  }
  // The callbacks reach the fixture through this, so later changes to unpatchable_ and now_ take
  // effect at once. uiLayer_ and presentFenceWaitNs_ are copied here and must be set before the
  // call.
  FsrFrameGenerationSeams Seams() {
    FsrFrameGenerationSeams s;
    s.patchImport = [this](void*, std::string_view name, void*, void**) {
      // The name is noted before the verdict, so patched_ also lists imports whose patching was
      // refused.
      patched_.emplace_back(name);
      return unpatchable_.count(std::string(name)) == 0;
    };
    s.clock = [this] { return now_; };
    // Sleeping only moves the clock forward: from 5,000,000,000 a sleep of 1,000,000 ns leads to
    // 5,001,000,000. Timed waits thus finish without real time passing, and sleeps_ tells how many
    // there were.
    s.sleep = [this](std::uint64_t ns) {
      now_ += static_cast<std::int64_t>(ns);
      ++sleeps_;
    };
    s.uiLayer = uiLayer_;
    s.presentFenceWaitNs = presentFenceWaitNs_;
    return s;
  }
  FsrFrameGeneration& Make(FsrFrameGenerationSeams seams, bool queues = true) {
    const FrameGenerationQueue none;
    // One queue plays all three roles, or three empty ones when queues is false. If an object
    // already exists, the new one is made before the old one is destroyed; a test that needs the
    // other order must reset fg_ itself.
    fg_ = MakeFsrFrameGenerationWith(*ctx, queues ? queue_ : none, queues ? queue_ : none, queues ? queue_ : none,
                                 std::move(seams));
    return *fg_;
  }
  // Placed, made and available.
  void Available() {
    Place();
    std::string reason;
    ASSERT_TRUE(Make(Seams()).CheckAvailable(reason)) << reason;
  }
  // Fields not set here are zero, so the result suits the fake library and is not a complete
  // request for a real driver.
  static VkSwapchainCreateInfoKHR Info(std::uint32_t w, std::uint32_t h, std::uint32_t images) {
    VkSwapchainCreateInfoKHR info{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    info.minImageCount = images;
    info.imageFormat = kBgra;
    info.imageExtent = {w, h};
    info.imageArrayLayers = 1;
    info.presentMode = VK_PRESENT_MODE_IMMEDIATE_KHR;
    return info;
  }
  // Plays the context: the swapchain made through the hooks is the live one.
  void MakeLive(VkSwapchainKHR swapchain, std::uint32_t w, std::uint32_t h, std::uint32_t images) {
    ctx->activeSwapchainHooks = fg_.get();
    ctx->swapchain = swapchain;
    ctx->swapchainExtent = {w, h};
    ctx->swapchainFormat = kBgra;
    // Every entry is the same made-up handle. The count is right, 3 by default from Live(), but
    // the images can be neither told apart nor used on the GPU.
    ctx->swapchainImages.assign(images, reinterpret_cast<VkImage>(static_cast<std::uintptr_t>(0x1A0001)));
  }
  // Available, requested, swapchain made and live, generation context built.
  void Live(std::uint32_t w = 64, std::uint32_t h = 32, std::uint32_t images = 3) {
    Available();
    // An assertion that failed inside Available() does not end this function, and fg_ might then
    // not be usable.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(fg_->Start(true));
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    ASSERT_EQ(fg_->CreateSwapchain(Info(w, h, images), swapchain), VK_SUCCESS);
    MakeLive(swapchain, w, h, images);
    // The same request gives true before the swapchain exists and false once it is live.
    // IsActive() is therefore asked only after this second call.
    EXPECT_FALSE(fg_->Start(true));
    ASSERT_TRUE(fg_->IsActive());
  }
  FrameGenerationInputs Inputs(std::uint32_t w = 64, std::uint32_t h = 32) const {
    FrameGenerationInputs in;
    // The image handles here and in the next line are invented values to be compared, with no
    // Vulkan image behind them. Image() and Upscale() supply real ones.
    in.depth = {0xDE01, 0, VK_FORMAT_D32_SFLOAT, 0, w, h};
    in.motionVectors = {0xA001, 0, VK_FORMAT_R16G16_SFLOAT, 0, w, h};
    in.renderWidth = w;
    in.renderHeight = h;
    in.jitterX = 0.25f;
    in.jitterY = -0.5f;
    in.motionScaleX = 64.0f;
    in.motionScaleY = 32.0f;
    in.frameTimeMs = 16.5f;
    in.nearPlane = 0.05f;
    in.verticalFov = 1.1f;
    in.cameraPosition = {1, 2, 3};
    in.cameraUp = {0, 1, 0};
    in.cameraRight = {1, 0, 0};
    in.cameraForward = {0, 0, -1};
    return in;
  }
  // A lavapipe image in `layout`, cleared to `value` first.
  vk::Image& Image(VkFormat format, std::uint32_t w, std::uint32_t h, VkImageLayout layout, float value = 0.0f) {
    // Stored before it is created, so TearDown destroys it whatever happens next, and the deque
    // keeps the returned reference valid when more images follow.
    vk::Image& i = images_.emplace_back();
    EXPECT_TRUE(ctx->CreateImage(i, format, {w, h, 1},
                                 VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                     VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                                 1, 1, VK_IMAGE_ASPECT_COLOR_BIT, false));
    EXPECT_TRUE(ctx->SubmitOneTime([&](VkCommandBuffer cb) {
      // The clear needs the image in the transfer layout, and coming from UNDEFINED is allowed
      // because the old contents are not wanted. The second move brings it into the caller's
      // layout, which cannot be UNDEFINED, as Vulkan forbids that as a target.
      Move(cb, i.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
      const VkClearColorValue colour{{value, value, value, value}};
      const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
      vkCmdClearColorImage(cb, i.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &colour, 1, &range);
      Move(cb, i.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, layout);
    }));
    return i;
  }
  // Waits for all commands and all memory access on both sides, so it fits any pair of layouts
  // without a table of stages. It covers the first mip level and layer of a colour image only.
  static void Move(VkCommandBuffer cb, VkImage image, VkImageLayout from, VkImageLayout to) {
    VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    b.srcAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    b.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    b.oldLayout = from;
    b.newLayout = to;
    b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &b);
  }
  // The format is left at its default, so this suits code that goes by the handle, the size and
  // the state.
  static FfxResource Res(const vk::Image& i, std::uint32_t state) {
    FfxResource r;
    r.resource = reinterpret_cast<void*>(i.image);
    r.description.type = 2;
    r.description.width = i.extent.width;
    r.description.height = i.extent.height;
    r.description.depth = 1;
    r.description.mipCount = 1;
    r.state = state;
    return r;
  }
  static UpscaleImage Upscale(const vk::Image& i) {
    return {reinterpret_cast<std::uint64_t>(i.image), 0, static_cast<std::uint32_t>(i.format), 0, i.extent.width,
            i.extent.height};
  }

  struct Saved {
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkColorSpaceKHR colorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    VkExtent2D extent{};
    VkImageLayout layout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
  } saved_;
  FrameGenerationQueue queue_;
  FakeFg lib_;
  // Members declared after this one are destroyed before it, among them patched_ and unpatchable_,
  // which its callbacks use. The reset in TearDown is what ends it while they still exist.
  std::unique_ptr<FsrFrameGeneration> fg_;
  std::deque<vk::Image> images_;  // references to it stay valid
  std::set<std::string> unpatchable_;
  std::vector<std::string> patched_;
  std::int64_t now_ = 5'000'000'000;
  std::uint64_t sleeps_ = 0;
  int uiLayer_ = 1;
  std::uint64_t presentFenceWaitNs_ = 10'000'000'000ull;
};

}  // namespace
}  // namespace hv
