// XeSS Frame Generation on the Vulkan renderer: the checks on lavapipe as
// they are and through the seams, Start's states, the bridge's swapchain of
// shared images, acquire, inputs, the hud-less and UI hooks, present and
// Stop. The D3D12 side is the recording fake runtime with the fake
// libxess_fg.dll and libxell.dll in the program folder; each shared image
// pairs a fake texture with a plain lavapipe image, and the shared fence a
// fake fence with a lavapipe timeline semaphore, so every Vulkan recording
// and submission runs for real under the validation layer.
#include "upscale/vendors/xefg_frame_generation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <utility>
#include <functional>
#include <ostream>
#include <deque>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "display/scoped_env.h"
#include "gpu/d3d12/dxgi_layer.h"
#include "platform/env.h"
#include "platform/module_loader.h"
#include "platform/signed_module.h"
#include "program_folder.h"
#include "support/common/log_capture.h"
#include "support/d3d12/fake_objects.h"
#include "support/d3d12/fake_runtime.h"
#include "support/vulkan/vulkan_context.h"
#include "upscale/backend/xefg_note.h"

namespace hv {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using test::d3d12::FakeRuntime;

// VK_FORMAT_B8G8R8A8_UNORM has the value 44, which is why the expected log lines say "format 44".
// The D3D12 side calls the same layout 87, as the presenter's Config() shows.
constexpr VkFormat kBgra = VK_FORMAT_B8G8R8A8_UNORM;
// The adapterLuid seam answers this value, and the checks look for a DirectX 12 adapter that
// carries it. It has to equal the LUID of the fake runtime's first adapter; the
// no_adapter_with_that_luid row changes that adapter to 0x99 to break the match.
constexpr std::uint64_t kLuid = 0x0000000100002345;
// Passed through as an opaque handle and only compared with the presenter's Config().window. The
// tests never dereference it.
void* const kHwnd = reinterpret_cast<void*>(0x7000);
constexpr const char* kBuild0 =
    "frame generation: Intel XeSS Frame Generation unavailable: needs Windows 10 version 21H1 (build 19043) or newer; "
    "this is build 0";

// Counts lines, not occurrences: a line that holds `part` twice still adds one.
std::size_t CountWith(const std::vector<std::string>& lines, const std::string& part) {
  std::size_t n = 0;
  for (const std::string& l : lines) n += l.find(part) != std::string::npos ? 1 : 0;
  return n;
}

// Counts occurrences within one text, for the fakes' logs, which come as a single string. Matches
// do not overlap: "aa" is found twice in "aaaa". `part` must not be empty, because the search
// moves on by its length.
std::size_t CountIn(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The fakes' controls in the loaded copies.
struct FakeXefg {
  // The modules are members because the function pointers below point into them and are valid only
  // while the libraries stay loaded.
  LoadedModule xefg;
  LoadedModule xell;
  void (*xefgSet)(const char*, std::int64_t) = nullptr;
  const char* (*xefgLog)() = nullptr;
  const char* (*xellLog)() = nullptr;
  const d3d12::XefgFrameConstants* (*constants)() = nullptr;
  std::size_t (*tagCount)() = nullptr;
  const d3d12::XefgResourceData* (*tag)(std::size_t) = nullptr;
  void (*xefgReset)() = nullptr;
  void (*xellReset)() = nullptr;

  // T is deduced from the slot, so the field's own declaration supplies the signature for the
  // cast. Nothing compares it with the exported function, so a changed export needs the matching
  // field changed by hand.
  template <class T>
  static void Find(const LoadedModule& m, T& slot, const char* symbol) {
    slot = reinterpret_cast<T>(FindModuleExport(m.handle(), symbol));
    ASSERT_NE(slot, nullptr) << symbol;
  }
  void Open() {
    std::string reason;
    xefg = LoadModuleByPath(test::FakeProgramFolder() / d3d12::kXefgLibrary, reason);
    ASSERT_TRUE(xefg) << reason;
    xell = LoadModuleByPath(test::FakeProgramFolder() / d3d12::kXellLibrary, reason);
    ASSERT_TRUE(xell) << reason;
    Find(xefg, xefgReset, "HvFakeXefgReset");
    Find(xell, xellReset, "HvFakeXellReset");
    Find(xefg, xefgSet, "HvFakeXefgSet");
    Find(xefg, xefgLog, "HvFakeXefgLog");
    Find(xell, xellLog, "HvFakeXellLog");
    Find(xefg, constants, "HvFakeXefgLastConstants");
    Find(xefg, tagCount, "HvFakeXefgTagCount");
    Find(xefg, tag, "HvFakeXefgTag");
    // The libraries stay loaded from one test to the next and keep their logs, tags and settings
    // in their own globals. Without a reset here a test would count calls made by an earlier one.
    xefgReset();
    xellReset();
  }
};

// Runs the bridge with real Vulkan on lavapipe and a recorded D3D12 side. A test usually calls
// Live() to get a started bridge, then goes through acquire, GiveInputs, HudlessImage, UiImage,
// Render and Present in the renderer's order, and reads the outcome from the log, from fake_ and
// from libs_. The switches at the end of the class steer the seams. The bridge writes its hooks
// and swapchain into the context, so TearDown has to put the context back.
class XefgFgTest : public test::VulkanContextTest {
 protected:
  void SetUp() override {
    test::VulkanContextTest::SetUp();
    if (HasFatalFailure()) return;
    // These three fields are changed by SetUp or by single tests, and TearDown writes them back.
    saved_.surface = ctx->surface;
    saved_.colorSpace = ctx->swapchainColorSpace;
    saved_.layout = ctx->frameGenerationPresentLayout;
    // The availability checks need a surface that is not null and end with "needs a window"
    // otherwise. This handle names no Vulkan object, so the saved one has to be back in the
    // context before the base class tears down.
    ctx->surface = reinterpret_cast<VkSurfaceKHR>(static_cast<std::uintptr_t>(0x5F0001));
    PlaceLibraries();
    ASSERT_NO_FATAL_FAILURE(libs_.Open());
  }
  void TearDown() override {
    if (ctx != nullptr) {
      // The stall is lifted first, so that any wait on the D3D12 queue while the bridge goes away
      // can complete. The bridge is then destroyed before the images and semaphores, since its
      // submitted work may still refer to them.
      fake_.gpuStalled = false;
      fg_.reset();
      for (vk::Image& i : images_) ctx->DestroyImage(i);
      images_.clear();
      for (VkSemaphore s : semaphores_) vkDestroySemaphore(ctx->device, s, nullptr);
      semaphores_.clear();
      ctx->surface = saved_.surface;
      ctx->swapchainColorSpace = saved_.colorSpace;
      ctx->frameGenerationPresentLayout = saved_.layout;
      // The hooks point at the object just destroyed, and the bridge's swapchain handle is that
      // object's address rather than a Vulkan swapchain. Both must be cleared before the base
      // class's TearDown can act on the context.
      ctx->frameGenerationHooks = nullptr;
      ctx->activeSwapchainHooks = nullptr;
      ctx->swapchain = VK_NULL_HANDLE;
      ctx->swapchainImages.clear();
    }
    // Comes after fg_ is gone, so that calls the bridge makes on its way out are wiped from the
    // logs as well.
    libs_.xefgReset();
    libs_.xellReset();
    test::VulkanContextTest::TearDown();
  }

  // The fakes stay loaded once a presenter loaded them: a file that exists
  // is never written over (its pages are mapped), only placed again after a
  // test took it away.
  static void PlaceLibraries() {
    for (const auto& [name, source] : {std::pair{d3d12::kXefgLibrary, HV_FAKE_XEFG},
                                       std::pair{d3d12::kXellLibrary, HV_FAKE_XELL}}) {
      if (!std::filesystem::exists(test::FakeProgramFolder() / name)) test::PlaceRuntime(name, source);
    }
  }
  // The Win32 half stood in for: every check up to the driver's passes, the
  // images are plain lavapipe images.
  XefgBridgeSeams Seams() {
    // The lambdas read the fixture's switches when they are called, so a test may change window_,
    // importsLeft_ or fenceImport_ after Make(). uiLayer is the exception: it is copied here, so
    // uiLayer_ must be set before Seams() or Live() runs.
    XefgBridgeSeams s;
    // Two builds above the minimum of 19043, so this check passes unless a test replaces the seam.
    s.windowsBuild = [] { return 19045u; };
    s.window = [this] { return window_; };
    s.sharingSupported = [](std::string&) { return true; };
    s.adapterLuid = [](std::uint64_t& luid) {
      luid = kLuid;
      return true;
    };
    s.importImage = [this](void* handle, VkFormat format, VkExtent2D extent, vk::Image& image, VkDeviceMemory&) {
      // Recorded before the import can fail, so handles_ also holds the handles of failed imports.
      // Comparing its size with closed_ then shows whether a failing path closed its handle too.
      handles_.push_back(handle);
      if (importsLeft_ == 0) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
      if (importsLeft_ > 0) --importsLeft_;
      // The image is an ordinary one with the extent and format asked for, not tied to the D3D12
      // texture behind the handle. What Vulkan writes into it therefore never reaches the fake
      // texture, and tests read pixels back through Vulkan. The VkDeviceMemory output stays
      // untouched.
      const bool made = ctx->CreateImage(image, format, {extent.width, extent.height, 1},
                                         VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                             VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                                         1, 1, VK_IMAGE_ASPECT_COLOR_BIT, false);
      return made ? VK_SUCCESS : VK_ERROR_OUT_OF_DEVICE_MEMORY;
    };
    // The semaphore is left as the bridge made it and is not linked to the fake D3D12 fence. A
    // signal on one side does not advance the other, so tests compare the values passed to each.
    s.importFence = [this](void* handle, VkSemaphore) {
      handles_.push_back(handle);
      return fenceImport_;
    };
    s.closeHandle = [this](void* handle) { closed_.push_back(handle); };
    s.uiLayer = uiLayer_;
    return s;
  }
  XefgHostQueries Host() {
    XefgHostQueries q;
    // The extension's name is ignored: every extension the bridge asks about is present or missing
    // together.
    q.deviceExtensionEnabled = [this](std::string_view) { return extensions_; };
    q.streamlineLoaded = [this] { return streamline_; };
    q.generationPaused = [this] { return paused_; };
    return q;
  }
  XefgFrameGeneration& Make(XefgBridgeSeams seams) {
    // The seams and queries capture the fixture by pointer, so the bridge must not outlive it;
    // TearDown resets fg_ for that reason. An earlier bridge held in fg_ is destroyed only after
    // the new one has been built.
    fg_ = MakeXefgFrameGenerationWith(*ctx, Host(), std::move(seams));
    return *fg_;
  }
  static VkSwapchainCreateInfoKHR Info(std::uint32_t images = 3, VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR,
                                       VkFormat format = kBgra, std::uint32_t w = 64, std::uint32_t h = 32) {
    VkSwapchainCreateInfoKHR info{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    info.minImageCount = images;
    info.imageFormat = format;
    info.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    info.imageExtent = {w, h};
    info.imageArrayLayers = 1;
    info.presentMode = mode;
    return info;
  }
  // Requested, its swapchain made and bound (as the context would), then
  // started on it.
  void Live(const VkSwapchainCreateInfoKHR& info = Info()) {
    // Start answers whether the context has to make its swapchain again. The first call sets the
    // request and answers true. Once the swapchain exists and is bound, the second call answers
    // false, since nothing has to be remade, and turns generation on. Skipping the binding in
    // between would leave the bridge requested but inactive.
    XefgFrameGeneration& fg = Make(Seams());
    ASSERT_TRUE(fg.Start(true));
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    ASSERT_EQ(fg.CreateSwapchain(info, swapchain), VK_SUCCESS);
    // The bridge hands out its own address as the swapchain handle. It is good only for calls
    // through the hooks and must never reach a real Vulkan swapchain function.
    ASSERT_EQ(swapchain, reinterpret_cast<VkSwapchainKHR>(&fg));
    ctx->activeSwapchainHooks = &fg;
    ctx->swapchain = swapchain;
    EXPECT_FALSE(fg.Start(true));
    ASSERT_TRUE(fg.IsActive());
  }
  // Makes a new binary semaphore for each acquire and keeps it until TearDown, so none is reused
  // or destroyed while a submission may still wait on it.
  VkSemaphore Semaphore() {
    VkSemaphoreCreateInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    VkSemaphore s = VK_NULL_HANDLE;
    EXPECT_EQ(vkCreateSemaphore(ctx->device, &info, nullptr, &s), VK_SUCCESS);
    semaphores_.push_back(s);
    return s;
  }
  // Uses the widest stages and access masks, so a caller names only the two layouts and need not
  // know what used the image before. It covers one mip level and one layer. An old layout of
  // UNDEFINED lets the driver drop the contents; any other must be the layout the image is really
  // in. The queue families matter only for an ownership transfer, as in ReadShared.
  static void Move(VkCommandBuffer cb, VkImage image, VkImageLayout from, VkImageLayout to,
                   VkImageAspectFlags aspect = VK_IMAGE_ASPECT_COLOR_BIT,
                   std::uint32_t srcFamily = VK_QUEUE_FAMILY_IGNORED, std::uint32_t dstFamily = VK_QUEUE_FAMILY_IGNORED) {
    VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    b.srcAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    b.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    b.oldLayout = from;
    b.newLayout = to;
    b.srcQueueFamilyIndex = srcFamily;
    b.dstQueueFamilyIndex = dstFamily;
    b.image = image;
    b.subresourceRange = {aspect, 0, 1, 0, 1};
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &b);
  }
  // What the renderer does between acquire and present: draws the frame
  // (left in GENERAL) and, when it got one, the hud-less image and the UI
  // layer (left shader-readable).
  void Render(std::uint32_t index, bool hudless, bool ui) {
    // Draws nothing: the images only change from UNDEFINED to the layout that QueuePresent
    // expects, so their pixels are undefined afterwards. Tests that use it check calls, tags and
    // values, not the picture. The ui flag needs a bridge made with the UI layer, since the UI
    // image is empty without it.
    const XefgBridgeImage& b = fg_->BridgeImages()[index];
    ASSERT_TRUE(ctx->SubmitOneTime([&](VkCommandBuffer cb) {
      Move(cb, b.frame.image.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL);
      if (hudless) Move(cb, b.hudless.image.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
      if (ui) Move(cb, b.ui.image.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    }));
  }
  // Builds the present info as a renderer would and returns the bridge's answer unchecked, so that
  // tests can expect failures as well. A null `wait` gives a semaphore count of 0.
  VkResult Present(std::uint32_t index, VkSemaphore wait) {
    VkPresentInfoKHR info{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    VkSwapchainKHR swapchain = ctx->swapchain;
    info.waitSemaphoreCount = wait != VK_NULL_HANDLE ? 1 : 0;
    info.pWaitSemaphores = &wait;
    info.swapchainCount = 1;
    info.pSwapchains = &swapchain;
    info.pImageIndices = &index;
    return fg_->QueuePresent(ctx->queue, info);
  }
  // Acquire, render, present: one plain frame.
  std::uint32_t Frame() {
    // The frame gets no SetInputs call, so it is shown without generation. Each call moves the
    // bridge one image and one timeline value on; tests use that to reach a known state before the
    // frame they look at.
    std::uint32_t index = 99;
    const VkSemaphore acquired = Semaphore();
    EXPECT_EQ(fg_->AcquireNextImage(ctx->swapchain, acquired, index), VK_SUCCESS);
    Render(index, false, false);
    EXPECT_EQ(Present(index, acquired), VK_SUCCESS);
    return index;
  }
  // A lavapipe image in shader-read layout holding `bytes` (tightly packed).
  vk::Image& Input(VkFormat format, std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& bytes) {
    // The aspect has to match the format in the barriers, the copy region and the image itself.
    // D32 and D16 are the depth formats the tests pass; every other format is treated as colour.
    const bool depth = format == VK_FORMAT_D32_SFLOAT || format == VK_FORMAT_D16_UNORM;
    const VkImageAspectFlags aspect = depth ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
    vk::Image& i = images_.emplace_back();
    EXPECT_TRUE(ctx->CreateImage(i, format, {w, h, 1},
                                 VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                     VK_IMAGE_USAGE_SAMPLED_BIT,
                                 1, 1, aspect, false));
    vk::Buffer staging;
    EXPECT_TRUE(ctx->CreateBuffer(staging, bytes.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true));
    // The copy reads rows without padding, so `bytes` must hold width * height * texel size: 16x8
    // of D32 needs 512 bytes, of D16 256.
    std::memcpy(staging.mapped, bytes.data(), bytes.size());
    // Mapped memory need not be coherent; without the flush the GPU could read old bytes.
    ctx->allocator->Flush(staging.allocation, 0, VK_WHOLE_SIZE);
    EXPECT_TRUE(ctx->SubmitOneTime([&](VkCommandBuffer cb) {
      Move(cb, i.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, aspect);
      VkBufferImageCopy region{};
      region.imageSubresource = {aspect, 0, 0, 1};
      region.imageExtent = {w, h, 1};
      vkCmdCopyBufferToImage(cb, staging.buffer, i.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
      Move(cb, i.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, aspect);
    }));
    // Destroying the buffer here relies on SubmitOneTime returning only after the copy has
    // finished.
    ctx->DestroyBuffer(staging);
    return i;
  }
  // The bytes of a shared image that the bridge released to the external
  // family in GENERAL, taken back for the read.
  std::vector<std::uint8_t> ReadShared(const vk::Image& image, std::size_t texel) {
    // `texel` is the size of one texel in bytes: a 16x8 image with 4 bytes per texel gives 512.
    const std::size_t size = std::size_t{image.extent.width} * image.extent.height * texel;
    vk::Buffer out;
    EXPECT_TRUE(ctx->CreateBuffer(out, size, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true));
    EXPECT_TRUE(ctx->SubmitOneTime([&](VkCommandBuffer cb) {
      // Acquires the image from the external family, the other half of the bridge's release, and
      // so has to name the same families and the layout GENERAL. The image is left in
      // TRANSFER_SRC_OPTIMAL and owned by the graphics family, so it can be read once per release.
      Move(cb, image.image, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT,
           VK_QUEUE_FAMILY_EXTERNAL, ctx->graphicsFamily);
      VkBufferImageCopy region{};
      region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      region.imageExtent = {image.extent.width, image.extent.height, 1};
      vkCmdCopyImageToBuffer(cb, image.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, out.buffer, 1, &region);
    }));
    // Makes the GPU's writes visible to the CPU before the mapped memory is read.
    ctx->allocator->Invalidate(out.allocation, 0, VK_WHOLE_SIZE);
    std::vector<std::uint8_t> bytes(size);
    std::memcpy(bytes.data(), out.mapped, size);
    ctx->DestroyBuffer(out);
    return bytes;
  }
  // Fills in everything but the command buffer, which GiveInputs adds. The render size follows the
  // depth image. Jitter and motion scale differ in x and y, so exchanged components show up in a
  // comparison. The camera looks down -z with +y up.
  FrameGenerationInputs Inputs(const vk::Image& depth, const vk::Image& motion) const {
    FrameGenerationInputs in;
    in.depth = {reinterpret_cast<std::uint64_t>(depth.image), 0, static_cast<std::uint32_t>(depth.format), 0,
                depth.extent.width, depth.extent.height};
    in.motionVectors = {reinterpret_cast<std::uint64_t>(motion.image), 0, static_cast<std::uint32_t>(motion.format), 0,
                        motion.extent.width, motion.extent.height};
    in.renderWidth = depth.extent.width;
    in.renderHeight = depth.extent.height;
    in.jitterX = 0.25f;
    in.jitterY = -0.5f;
    in.motionScaleX = 16.0f;
    in.motionScaleY = 8.0f;
    in.frameTimeMs = 16.5f;
    in.nearPlane = 0.05f;
    in.verticalFov = 1.2f;
    in.cameraPosition = {1, 2, 3};
    in.cameraUp = {0, 1, 0};
    in.cameraForward = {0, 0, -1};
    return in;
  }
  // Takes a copy of the inputs, because the command buffer in them is valid only inside this one
  // submission. The bridge records its copies into that buffer, so the shared images hold the data
  // once the submission has run.
  void GiveInputs(FrameGenerationInputs in) {
    ASSERT_TRUE(ctx->SubmitOneTime([&](VkCommandBuffer cb) {
      in.commandBuffer = reinterpret_cast<std::uint64_t>(cb);
      fg_->SetInputs(in);
    }));
  }
  // Depth of w x h floats counting up, motion of w x h half pairs.
  static std::vector<std::uint8_t> DepthBytes(std::uint32_t w, std::uint32_t h) {
    // Each texel gets its own value: a 16x8 image runs from 0.001 to 0.128. All stay within the
    // depth range of 0 to 1, and a shifted texel or a wrong row length changes the comparison.
    std::vector<float> v(std::size_t{w} * h);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = 0.001f * static_cast<float>(i + 1);
    std::vector<std::uint8_t> bytes(v.size() * 4);
    std::memcpy(bytes.data(), v.data(), bytes.size());
    return bytes;
  }
  static std::vector<std::uint8_t> MotionBytes(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> bytes(std::size_t{w} * h * 4);
    // The mask keeps each byte below 0x40: byte 0 is 3, byte 1 is 10, and byte 9 is 66 & 63 = 2.
    // Read as little-endian half floats, the values are therefore positive and below 2, never
    // infinity or NaN.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + 3) & 0x3F);
    return bytes;
  }
  std::string Calls() const { return std::string(libs_.xefgLog()) + libs_.xellLog(); }

  struct Saved {
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkColorSpaceKHR colorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    VkImageLayout layout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
  } saved_;
  test::ScopedEnv env_;
  FakeRuntime fake_;
  // Installs fake_ as the D3D12 runtime for the life of the fixture. It must be declared after
  // fake_, so that it is built later and destroyed earlier than the object it refers to.
  test::d3d12::FakeRuntimeScope scope_{fake_};
  test::LogCapture log_;
  FakeXefg libs_;
  std::unique_ptr<XefgFrameGeneration> fg_;
  // A deque, because Input() returns references to its elements: adding the motion image must not
  // move the depth image a test already holds.
  std::deque<vk::Image> images_;
  std::vector<VkSemaphore> semaphores_;
  // The handles passed to the import seams, for the fence as well as the images. closed_ collects
  // those the bridge has closed; equal sizes mean none was left open.
  std::vector<void*> handles_;
  std::vector<void*> closed_;
  void* window_ = kHwnd;
  // How many image imports may still succeed. A negative value sets no limit, 0 makes each import
  // fail, and a positive value counts down: with 3, the fourth import is the first to fail.
  int importsLeft_ = -1;
  // What the fence import answers; anything but VK_SUCCESS makes the swapchain creation fail
  // before any image is imported.
  VkResult fenceImport_ = VK_SUCCESS;
  int uiLayer_ = 1;
  bool extensions_ = true;
  bool streamline_ = false;
  bool paused_ = false;
};

// ------------------------------------------------------------------ checks

TEST_F(XefgFgTest, OnThisSystemTheChecksEndAtTheWindowsBuildOnce) {
  // Empty seams leave every question to the real queries, and on this system the Windows build
  // reads as 0.
  XefgFrameGeneration& fg = Make({});
  std::string reason;
  EXPECT_FALSE(fg.CheckAvailable(reason));
  EXPECT_EQ(reason, "needs Windows 10 version 21H1 (build 19043) or newer; this is build 0");
  // The first answer is kept: the second call gives the same result without writing another line.
  EXPECT_FALSE(fg.CheckAvailable(reason));
  EXPECT_EQ(log_.LinesStartingWith("frame generation: ").size(), 1u);
  EXPECT_EQ(CountWith(log_.Lines(), kBuild0), 1u);
  EXPECT_FALSE(fg.D3d12Context().IsOpen());
}

struct CheckCase {
  const char* name;
  // Runs after the seams are built and before the bridge is made, so a row can change the
  // fixture's switches, the fake runtime or a seam.
  std::function<void(XefgFgTest&, XefgBridgeSeams&)> setUp;
  std::string reason;  // empty: available
};

// gtest finds this by argument-dependent lookup and prints the row's name on a failure.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

// Makes some protected members of the fixture public. The table's lambdas are not members and get
// only a XefgFgTest&, so they cast it down to this class. The cast holds because the test body
// passes itself.
class XefgChecks : public XefgFgTest, public ::testing::WithParamInterface<CheckCase> {
 public:
  using XefgFgTest::ctx;
  using XefgFgTest::extensions_;
  using XefgFgTest::fake_;
  using XefgFgTest::streamline_;
};

TEST_P(XefgChecks, EndAtTheFirstFailureWithItsReason) {
  const CheckCase& c = GetParam();
  XefgBridgeSeams seams = Seams();
  c.setUp(*this, seams);
  XefgFrameGeneration& fg = Make(std::move(seams));
  // Starts as a text that no check writes. The "available" row expects an empty string, so it also
  // shows that success clears the reason.
  std::string reason = "unchanged";
  EXPECT_EQ(fg.CheckAvailable(reason), c.reason.empty());
  // A reason ending in "(" goes on with the DirectX 12 context's own error.
  const bool prefix = !c.reason.empty() && c.reason.back() == '(';
  if (prefix) {
    EXPECT_THAT(reason, StartsWith(c.reason));
  } else {
    EXPECT_EQ(reason, c.reason);
  }
  // Built from the reason actually returned, so that rows which give only the start of a reason
  // still compare the whole log line.
  const std::string line = c.reason.empty() ? "frame generation: Intel XeSS Frame Generation available"
                                            : "frame generation: Intel XeSS Frame Generation unavailable: " + reason;
  EXPECT_THAT(log_.LinesStartingWith("frame generation: "), ElementsAre(line));
  EXPECT_EQ(fg.D3d12Context().IsOpen(), c.reason.empty()) << "the context stays open only when available";
  const std::size_t lines = log_.Lines().size();
  EXPECT_EQ(fg.CheckAvailable(reason), c.reason.empty());
  EXPECT_EQ(log_.Lines().size(), lines) << "a second check runs nothing";
  // Puts back the library that the libraries_missing row removed, since the program folder is
  // shared by the whole process.
  PlaceLibraries();
}

// Ends in a space because each row appends its cause in parentheses.
const std::string kShare = "the graphics driver cannot share images or fences between Vulkan and DirectX 12 ";

// Seams() passes every check, so each row but the last breaks one condition and expects the reason
// for it. A seam set to nullptr hands the question to the real query, which lavapipe cannot
// satisfy. Build 19042 is the last one below the limit.
INSTANTIATE_TEST_SUITE_P(
    Table, XefgChecks,
    ::testing::Values(
        CheckCase{"windows_build_19042",
                  [](XefgFgTest&, XefgBridgeSeams& s) { s.windowsBuild = [] { return 19042u; }; },
                  "needs Windows 10 version 21H1 (build 19043) or newer; this is build 19042"},
        CheckCase{"no_window",
                  [](XefgFgTest& t, XefgBridgeSeams&) {
                    static_cast<XefgChecks&>(t).ctx->surface = VK_NULL_HANDLE;
                  },
                  "needs a window"},
        CheckCase{"streamline_loaded",
                  [](XefgFgTest& t, XefgBridgeSeams&) { static_cast<XefgChecks&>(t).streamline_ = true; },
                  "DLSS Frame Generation is loaded for this start; restart to switch to XeSS"},
        CheckCase{"extensions_missing",
                  [](XefgFgTest& t, XefgBridgeSeams&) { static_cast<XefgChecks&>(t).extensions_ = false; },
                  kShare + "(VK_KHR_external_memory_win32 missing)"},
        CheckCase{"lavapipe_shares_no_d3d12_texture",
                  [](XefgFgTest&, XefgBridgeSeams& s) { s.sharingSupported = nullptr; },
                  "the graphics driver cannot share images between Vulkan and DirectX 12 (format 44: "
                  "VK_SUCCESS)"},
        CheckCase{"libraries_missing",
                  [](XefgFgTest&, XefgBridgeSeams&) { test::RemoveRuntime(d3d12::kXefgLibrary); },
                  std::string("libxess_fg.dll is missing next to ") + kProgramFileName},
        CheckCase{"lavapipe_has_no_luid", [](XefgFgTest&, XefgBridgeSeams& s) { s.adapterLuid = nullptr; },
                  kShare + "(no adapter LUID)"},
        CheckCase{"no_adapter_with_that_luid",
                  [](XefgFgTest& t, XefgBridgeSeams&) { static_cast<XefgChecks&>(t).fake_.adapters[0].luid = 0x99; },
                  "needs a DirectX 12 GPU with Shader Model 6.4 ("},
        CheckCase{"shader_model_6_3",
                  [](XefgFgTest& t, XefgBridgeSeams&) {
                    // D3D12 writes shader models as one byte, major digit first: 0x63 is 6.3, one
                    // step below the required 6.4.
                    static_cast<XefgChecks&>(t).fake_.caps.highestShaderModel = 0x63;
                  },
                  "needs a DirectX 12 GPU with Shader Model 6.4 (Fake GPU has less)"},
        CheckCase{"available", [](XefgFgTest&, XefgBridgeSeams&) {}, ""}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ matrices and Start

struct StartCase {
  const char* name;
  bool bound;      // the context made the bridge's swapchain
  bool requested;  // the object was the requested hooks before
  bool paused;
  bool hdr;  // the current swapchain is not sRGB
  bool want;
  // What Start has to answer: true tells the context to make its swapchain again.
  bool result;
  // Whether the context's frameGenerationHooks still point at the bridge after the call.
  bool requestedAfter;
  bool active;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class XefgStart : public XefgFgTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(XefgStart, RequestsBindsPausesAndClears) {
  const StartCase& c = GetParam();
  // Brings the bridge into the row's starting state, calls Start once and compares the answer, the
  // request and the activity.
  XefgFrameGeneration& fg = Make(Seams());
  if (c.bound) {
    ASSERT_TRUE(fg.Start(true));
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    ASSERT_EQ(fg.CreateSwapchain(Info(), swapchain), VK_SUCCESS);
    ctx->activeSwapchainHooks = &fg;
    ctx->swapchain = swapchain;
    if (!c.requested) ctx->frameGenerationHooks = nullptr;
  } else if (c.requested) {
    ASSERT_TRUE(fg.Start(true));
  }
  // Set after the swapchain is made, because it describes the context's current swapchain and not
  // the one being requested.
  if (c.hdr) ctx->swapchainColorSpace = VK_COLOR_SPACE_HDR10_ST2084_EXT;
  paused_ = c.paused;
  EXPECT_EQ(fg.Start(c.want), c.result);
  EXPECT_EQ(ctx->frameGenerationHooks == &fg, c.requestedAfter);
  EXPECT_EQ(fg.IsActive(), c.active);
  if (c.bound) {
    // The presenter's own switch follows the pause. It is looked at only where generation is
    // wanted; the other bound row checks IsActive alone.
    if (c.want) {
      EXPECT_EQ(fg.Presenter()->GenerationEnabled(), !c.paused);
    }
    EXPECT_EQ(fg.BridgeImages().size(), 3u) << "the swapchain stays";
  }
  // A true answer belongs to a change of the request. The call before has already made that
  // change, also in the HDR row, where the request was dropped, so asking again finds nothing to
  // do.
  if (c.want && !c.bound) {
    EXPECT_EQ(fg.Start(c.want), false) << "a second request changes nothing";
  }
  const std::string hdr =
      "frame generation: XeSS Frame Generation off while the native HDR output is on (the bridge presents SDR)";
  // This is the third Start(true) with HDR on in this row, and the warning must still be there
  // only once.
  if (c.hdr && c.want && !c.bound) {
    fg.Start(true);
    EXPECT_EQ(CountWith(log_.Lines("warn"), hdr), 1u) << "written once";
  } else {
    EXPECT_EQ(CountWith(log_.Lines("warn"), hdr), 0u);
  }
}

// While unbound, the result is true exactly when the request changes: set in want_unbound, dropped
// in want_hdr_is_not_wanted and not_wanted_requested. While bound, wanting generation answers
// false whatever the pause or colour space, and only not wanting it asks for a new swapchain. HDR
// counts only while unbound.
INSTANTIATE_TEST_SUITE_P(
    Table, XefgStart,
    ::testing::Values(
        //          name                 bound  req    paused hdr    want   result req'd  active
        StartCase{"want_unbound", false, false, false, false, true, true, true, false},
        StartCase{"want_unbound_requested", false, true, false, false, true, false, true, false},
        StartCase{"want_hdr_is_not_wanted", false, true, false, true, true, true, false, false},
        StartCase{"want_bound", true, true, false, false, true, false, true, true},
        StartCase{"want_bound_menu_pause", true, true, true, false, true, false, true, false},
        StartCase{"want_bound_hdr_ignored", true, true, false, true, true, false, true, true},
        StartCase{"not_wanted_requested", false, true, false, false, false, true, false, false},
        StartCase{"not_wanted_idle", false, false, false, false, false, false, false, false},
        StartCase{"not_wanted_bound", true, true, false, false, false, true, false, false}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

TEST_F(XefgFgTest, AMenuPauseKeepsTheSwapchainAndTheResumeGeneratesAgain) {
  ASSERT_NO_FATAL_FAILURE(Live());
  // The pause is only a flag that the host query reports. The bridge reads it when Start is
  // called, so both the pause and the resume need a Start(true) to take effect, and neither asks
  // for a new swapchain.
  paused_ = true;
  EXPECT_FALSE(fg_->Start(true));
  EXPECT_FALSE(fg_->IsActive());
  EXPECT_THAT(log_.Lines(), Contains("xefg: frame generation paused (menu)"));
  EXPECT_TRUE(fg_->Presenter()->HasSwapchain());
  EXPECT_EQ(fg_->BridgeImages().size(), 3u);
  paused_ = false;
  EXPECT_FALSE(fg_->Start(true));
  EXPECT_TRUE(fg_->IsActive());
}

TEST_F(XefgFgTest, NotWantedWhileUnboundReleasesTheBridgeSwapchain) {
  ASSERT_NO_FATAL_FAILURE(Live());
  ctx->activeSwapchainHooks = nullptr;  // the context made a plain swapchain meanwhile
  ctx->swapchain = VK_NULL_HANDLE;
  // Answers true because the request from Live() was still set. As the context no longer uses the
  // bridge's swapchain, the bridge can release it within this call.
  EXPECT_TRUE(fg_->Start(false));
  EXPECT_FALSE(fg_->Presenter()->HasSwapchain());
  EXPECT_THAT(fg_->BridgeImages(), IsEmpty());
  EXPECT_TRUE(fg_->BridgeStarted()) << "the bridge itself stays until Stop";
}

// ------------------------------------------------------------------ the bridge's swapchain

struct CountCase {
  std::uint32_t minImages;
  VkPresentModeKHR mode;
  std::uint32_t images;
  bool vsync;
};

class XefgSwapchainCounts : public XefgFgTest, public ::testing::WithParamInterface<CountCase> {};

// Checks the whole outcome of a creation: the presenter's configuration, the objects made for each
// image, the closed handles and the two log lines.
TEST_P(XefgSwapchainCounts, ImagesAndVsyncFollowTheCreateInfo) {
  const CountCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Live(Info(c.minImages, c.mode)));
  EXPECT_EQ(fg_->BridgeImages().size(), c.images);
  EXPECT_EQ(fg_->Presenter()->Config().bufferCount, c.images);
  EXPECT_EQ(fg_->Presenter()->Config().vsync, c.vsync);
  // 87 is DXGI_FORMAT_B8G8R8A8_UNORM, the counterpart of kBgra.
  EXPECT_EQ(fg_->Presenter()->Config().format, 87u);
  EXPECT_EQ(fg_->Presenter()->Config().window, kHwnd);
  EXPECT_TRUE(fg_->Presenter()->Config().separateUi);
  for (const XefgBridgeImage& b : fg_->BridgeImages()) {
    EXPECT_NE(b.frame.image.image, VK_NULL_HANDLE);
    EXPECT_NE(b.frame.resource, nullptr);
    EXPECT_NE(b.hudless.image.image, VK_NULL_HANDLE);
    // The UI image is 16-bit float although the frame has 8 bits per channel. The Vulkan image and
    // the D3D12 texture must agree on it, so both sides are checked.
    EXPECT_EQ(b.ui.image.format, VK_FORMAT_R16G16B16A16_SFLOAT);
    EXPECT_EQ(b.ui.resource->GetDesc().Format, DXGI_FORMAT_R16G16B16A16_FLOAT);
    // Depth and motion images are not made with the swapchain; their size is known only when the
    // first inputs arrive.
    EXPECT_TRUE(b.depth.Empty());
    EXPECT_NE(b.commandBuffer, VK_NULL_HANDLE);
  }
  EXPECT_EQ(closed_.size(), handles_.size()) << "every shared handle is closed after its import";
  EXPECT_THAT(log_.Lines("info"),
              Contains(fmt::format("xefg: bridge swapchain 64x32, {} shared images (format 44), v-sync {}", c.images,
                                   c.vsync ? "on" : "off")));
  EXPECT_THAT(log_.Lines("info"),
              Contains("xefg: bridge started on Fake GPU: shared D3D12 fence imported as a timeline semaphore"));
}

// The image count is the requested minimum held between 2 and 8: 1 becomes 2, 12 becomes 8, and 2
// and 3 pass unchanged. Both FIFO modes turn v-sync on, while mailbox and immediate turn it off.
INSTANTIATE_TEST_SUITE_P(Table, XefgSwapchainCounts,
                         ::testing::Values(CountCase{1, VK_PRESENT_MODE_FIFO_KHR, 2, true},
                                           CountCase{2, VK_PRESENT_MODE_FIFO_RELAXED_KHR, 2, true},
                                           CountCase{3, VK_PRESENT_MODE_MAILBOX_KHR, 3, false},
                                           CountCase{12, VK_PRESENT_MODE_IMMEDIATE_KHR, 8, false}));

TEST_F(XefgFgTest, TheBridgeStartsOncePerBridgeAndTheSwapchainIsMadeAgain) {
  ASSERT_NO_FATAL_FAILURE(Live());
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  // A second creation without a Stop, as after a resize. It replaces the three 64x32 images with
  // two of 80x40 but keeps the device and the shared fence, so "bridge started" is logged once and
  // "bridge swapchain" twice.
  ASSERT_EQ(fg_->CreateSwapchain(Info(2, VK_PRESENT_MODE_FIFO_KHR, kBgra, 80, 40), swapchain), VK_SUCCESS);
  EXPECT_EQ(fg_->BridgeImages().size(), 2u);
  EXPECT_EQ(fg_->BridgeImages()[0].frame.image.extent.width, 80u);
  EXPECT_EQ(CountWith(log_.Lines(), "xefg: bridge started on "), 1u);
  EXPECT_EQ(CountWith(log_.Lines(), "xefg: bridge swapchain "), 2u);
}

TEST_F(XefgFgTest, GetSwapchainImagesCountsAndFillsShortArrays) {
  ASSERT_NO_FATAL_FAILURE(Live(Info(3)));
  std::uint32_t count = 0;
  // Follows Vulkan's two-call pattern: a null array asks for the count alone. With an array, the
  // count goes in as its capacity and comes out as the number written.
  EXPECT_EQ(fg_->GetSwapchainImages(ctx->swapchain, count, nullptr), VK_SUCCESS);
  EXPECT_EQ(count, 3u);
  VkImage images[3] = {};
  count = 2;
  EXPECT_EQ(fg_->GetSwapchainImages(ctx->swapchain, count, images), VK_INCOMPLETE);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(images[1], fg_->BridgeImages()[1].frame.image.image);
  // The entry past the given capacity must stay as it was.
  EXPECT_EQ(images[2], VK_NULL_HANDLE);
  count = 5;
  // A capacity above the number of images is no error: 5 is lowered to 3.
  EXPECT_EQ(fg_->GetSwapchainImages(ctx->swapchain, count, images), VK_SUCCESS);
  EXPECT_EQ(count, 3u);
}

TEST_F(XefgFgTest, WithoutTheUiLayerNoUiImagesAreMade) {
  // Has to come before Live(), which copies the value into the seams.
  uiLayer_ = 0;
  ASSERT_NO_FATAL_FAILURE(Live());
  EXPECT_FALSE(fg_->Presenter()->Config().separateUi);
  for (const XefgBridgeImage& b : fg_->BridgeImages()) EXPECT_TRUE(b.ui.Empty());
}

struct TurnOffCase {
  const char* name;
  // Runs after Start has succeeded and before CreateSwapchain, so the failure hits the creation
  // and not the availability checks.
  std::function<void(XefgFgTest&, VkSwapchainCreateInfoKHR&)> setUp;
  std::string reason;
};

void PrintTo(const TurnOffCase& c, std::ostream* os) { *os << c.name; }

// Opens up the members the table's lambdas change, in the same way as XefgChecks.
class XefgTurnOff : public XefgFgTest, public ::testing::WithParamInterface<TurnOffCase> {
 public:
  using XefgFgTest::fake_;
  using XefgFgTest::fenceImport_;
  using XefgFgTest::importsLeft_;
  using XefgFgTest::window_;
};

// A failed creation has to leave nothing half made: the request is dropped, no shared image
// remains, and the cause is logged as an error. It also replaces the earlier availability, so the
// bridge is not tried again in this run.
TEST_P(XefgTurnOff, AFailedSwapchainTurnsXessFrameGenerationOffForTheRun) {
  const TurnOffCase& c = GetParam();
  XefgFrameGeneration& fg = Make(Seams());
  ASSERT_TRUE(fg.Start(true));
  VkSwapchainCreateInfoKHR info = Info();
  c.setUp(*this, info);
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  EXPECT_EQ(fg.CreateSwapchain(info, swapchain), VK_ERROR_INITIALIZATION_FAILED);
  EXPECT_THAT(log_.Lines("error"), Contains("frame generation: XeSS Frame Generation turned off: " + c.reason));
  EXPECT_EQ(ctx->frameGenerationHooks, nullptr) << "the request is cleared";
  EXPECT_FALSE(fg.IsActive());
  std::string reason;
  EXPECT_FALSE(fg.CheckAvailable(reason));
  EXPECT_EQ(reason, "could not start and was turned off (" + c.reason + ")");
  // The note shown for the failure is chosen from the reason's text, so a change to that wording
  // has to keep this mapping working.
  EXPECT_EQ(XefgNoteKey(reason), "pc_note_xefg_failed");
  EXPECT_THAT(fg.BridgeImages(), IsEmpty());
  fg.Stop();
  EXPECT_FALSE(fg.CheckAvailable(reason)) << "Stop keeps the result";
}

// The rows fail at successive stages: format, window, fence, images. In image_import_fails three
// imports succeed first. Three swapchain images need a frame, a hud-less and a UI image each, nine
// in all, so the fourth failure leaves a partly made set that must be released.
INSTANTIATE_TEST_SUITE_P(
    Table, XefgTurnOff,
    ::testing::Values(
        TurnOffCase{"unshareable_format",
                    [](XefgFgTest&, VkSwapchainCreateInfoKHR& i) { i.imageFormat = VK_FORMAT_B8G8R8A8_SRGB; },
                    "the swapchain format cannot be presented through XeSS Frame Generation"},
        TurnOffCase{"hdr_colour_space",
                    [](XefgFgTest&, VkSwapchainCreateInfoKHR& i) {
                      // The format stays the accepted one here; the HDR colour space alone is
                      // enough for the refusal.
                      i.imageColorSpace = VK_COLOR_SPACE_HDR10_ST2084_EXT;
                    },
                    "the swapchain format cannot be presented through XeSS Frame Generation"},
        TurnOffCase{"no_window_handle",
                    [](XefgFgTest& t, VkSwapchainCreateInfoKHR&) { static_cast<XefgTurnOff&>(t).window_ = nullptr; },
                    "the window has no Win32 handle"},
        TurnOffCase{"shared_fence_fails",
                    [](XefgFgTest& t, VkSwapchainCreateInfoKHR&) {
                      // The fence is the first object to be shared, so failing this call ends the
                      // creation at the fence and not at an image.
                      static_cast<XefgTurnOff&>(t).fake_.FailCall("ID3D12Device::CreateSharedHandle", E_OUTOFMEMORY);
                    },
                    "the shared fence could not be created"},
        TurnOffCase{"fence_import_fails",
                    [](XefgFgTest& t, VkSwapchainCreateInfoKHR&) {
                      static_cast<XefgTurnOff&>(t).fenceImport_ = VK_ERROR_INITIALIZATION_FAILED;
                    },
                    "the shared fence could not be imported into Vulkan"},
        TurnOffCase{"image_import_fails",
                    [](XefgFgTest& t, VkSwapchainCreateInfoKHR&) { static_cast<XefgTurnOff&>(t).importsLeft_ = 3; },
                    "the shared frame images could not be created"},
        TurnOffCase{"shared_texture_fails",
                    [](XefgFgTest& t, VkSwapchainCreateInfoKHR&) {
                      // Fences are not committed resources, so the fence is still made and the
                      // first shared texture is what fails.
                      static_cast<XefgTurnOff&>(t).fake_.FailCall("ID3D12Device::CreateCommittedResource",
                                                                  E_OUTOFMEMORY);
                    },
                    "the shared frame images could not be created"}),
    [](const ::testing::TestParamInfo<TurnOffCase>& info) { return std::string(info.param.name); });

TEST_F(XefgFgTest, AFailedImportNamesTheImageAndClosesItsHandle) {
  // The first image import succeeds and the second fails, so there is already something to release
  // when the error comes.
  importsLeft_ = 1;
  XefgFrameGeneration& fg = Make(Seams());
  ASSERT_TRUE(fg.Start(true));
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  EXPECT_EQ(fg.CreateSwapchain(Info(), swapchain), VK_ERROR_INITIALIZATION_FAILED);
  EXPECT_THAT(log_.Lines("error"),
              Contains("xefg: importing the shared 64x32 image (format 44) into Vulkan failed "
                       "(VK_ERROR_OUT_OF_DEVICE_MEMORY)"));
  // The handle whose import failed is in handles_ too, so equal sizes show that it was closed like
  // the others.
  EXPECT_EQ(closed_.size(), handles_.size());
  EXPECT_FALSE(fg.Presenter()->HasSwapchain()) << "the presenter's swapchain went too";
}

TEST_F(XefgFgTest, AFenceThatCannotBeImportedIsLogged) {
  fenceImport_ = VK_ERROR_INITIALIZATION_FAILED;
  XefgFrameGeneration& fg = Make(Seams());
  ASSERT_TRUE(fg.Start(true));
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  EXPECT_EQ(fg.CreateSwapchain(Info(), swapchain), VK_ERROR_INITIALIZATION_FAILED);
  EXPECT_THAT(log_.Lines("error"), Contains("xefg: the D3D12 fence could not be imported as a timeline semaphore "
                                            "(VK_ERROR_INITIALIZATION_FAILED)"));
  // The semaphore was created before the import was tried, and must not remain after the failure.
  EXPECT_EQ(fg.TimelineSemaphore(), VK_NULL_HANDLE);
  EXPECT_EQ(closed_.size(), 1u) << "the fence's handle is closed after the import";
}

// ------------------------------------------------------------------ acquire

TEST_F(XefgFgTest, AcquireWithoutAPresenterSwapchainIsOutOfDate) {
  // Start was never called, so there is no presenter. The answer is the one that makes a renderer
  // create its swapchain again, and the index is left alone.
  XefgFrameGeneration& fg = Make(Seams());
  std::uint32_t index = 7;
  EXPECT_EQ(fg.AcquireNextImage(VK_NULL_HANDLE, VK_NULL_HANDLE, index), VK_ERROR_OUT_OF_DATE_KHR);
  EXPECT_EQ(index, 7u);
}

// SetEnabled(false) is the call at the start of a frame that does the latency sleep. Made twice,
// it sleeps once, and the first acquire then finds its sleep already done. The next two frames
// have no such call and sleep in their acquire, so three frames give three sleeps.
TEST_F(XefgFgTest, IndicesCycleAndTheSleepComesOncePerFrame) {
  ASSERT_NO_FATAL_FAILURE(Live(Info(2)));
  EXPECT_EQ(fg_->SetEnabled(false), FrameStartAction::Continue);
  EXPECT_EQ(fg_->SetEnabled(false), FrameStartAction::Continue);
  EXPECT_EQ(fg_->FrameNumber(), 1u) << "one sleep for the frame";
  std::vector<std::uint32_t> indices;
  for (int i = 0; i < 3; ++i) indices.push_back(Frame());
  // With two images the third frame gets image 0 again.
  EXPECT_THAT(indices, ElementsAre(0u, 1u, 0u));
  EXPECT_EQ(fg_->FrameNumber(), 3u) << "frames 2 and 3 slept in their acquire";
  EXPECT_EQ(CountIn(libs_.xellLog(), "xellSleep frame="), 3u);
  // Each present signals the timeline once, so three frames bring it to 3.
  EXPECT_EQ(fg_->TimelineValue(), 3u);
}

TEST_F(XefgFgTest, AnImageTheD3d12QueueStillHoldsTimesOutAndIsWarnedFiveTimes) {
  ASSERT_NO_FATAL_FAILURE(Live(Info(2)));
  Frame();
  Frame();
  // From here on, the fake queue completes nothing. The next two acquires still succeed, as the
  // work on both images was done before, but the presents that follow stay pending and hold both
  // images.
  fake_.gpuStalled = true;
  Frame();  // images 0 and 1 again: their last presents completed before the stall
  Frame();
  const std::uint64_t before = fake_.nowMs;
  std::uint32_t index = 9;
  // A timed-out acquire does not move on to the next image: all seven attempts wait for image 0,
  // and the index is not written. The warnings stop after the fifth.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(fg_->AcquireNextImage(ctx->swapchain, Semaphore(), index), VK_TIMEOUT);
  EXPECT_EQ(index, 9u);
  // The fake's clock moves by the length of each wait, 14000 ms in all, so the test does not
  // really take that long.
  EXPECT_EQ(fake_.nowMs - before, 7u * 2000u) << "each wait lasted 2000 ms on the fake's clock";
  EXPECT_EQ(CountWith(log_.Lines("warn"), "xefg: shared image 0 still in use by the D3D12 queue after 2 s"), 5u);
}

// ------------------------------------------------------------------ inputs and hooks

TEST_F(XefgFgTest, InputsReachTheSharedImagesAndTheConstants) {
  // Follows one frame's inputs from the Vulkan images to the shared images and the constants, then
  // checks what a second frame reuses.
  ASSERT_NO_FATAL_FAILURE(Live(Info(2)));
  const vk::Image& depth = Input(VK_FORMAT_D32_SFLOAT, 16, 8, DepthBytes(16, 8));
  const vk::Image& motion = Input(VK_FORMAT_R16G16_SFLOAT, 16, 8, MotionBytes(16, 8));
  std::uint32_t index = 0;
  const VkSemaphore acquired = Semaphore();
  ASSERT_EQ(fg_->AcquireNextImage(ctx->swapchain, acquired, index), VK_SUCCESS);
  FrameGenerationInputs in = Inputs(depth, motion);
  ASSERT_NO_FATAL_FAILURE(GiveInputs(in));
  EXPECT_THAT(log_.Lines("info"), Contains("xefg: shared depth and motion images 16x8"));
  EXPECT_EQ(fg_->SharedExtent().width, 16u);
  // 512 bytes: 16 texels of 4 bytes in each of 8 rows, without row padding.
  EXPECT_EQ(fg_->DepthStaging().size, 16u * 4 * 8);
  const XefgBridgeImage& b = fg_->BridgeImages()[index];
  // Compares the pixels themselves, so this shows that the copies were recorded into the given
  // command buffer and then released in GENERAL.
  EXPECT_EQ(ReadShared(b.depth.image, 4), DepthBytes(16, 8));
  EXPECT_EQ(ReadShared(b.motion.image, 4), MotionBytes(16, 8));
  const auto& k = fg_->Constants();
  // The expected matrices come from the same builder, so this checks that the bridge passes them
  // on, not the mathematics behind them.
  const FrameGenerationMatrices m = BuildFrameGenerationMatrices(in);
  EXPECT_EQ(k.view, m.view);
  EXPECT_EQ(k.projection, m.projection);
  EXPECT_EQ(k.jitterX, 0.25f);
  EXPECT_EQ(k.motionScaleY, 8.0f);
  EXPECT_EQ(k.frameTimeMs, 16.5f);
  EXPECT_EQ(k.reset, 1u) << "new shared images: a reset is pending";

  // HudlessImage has to be asked before UiImage, which answers null otherwise.
  const UpscaleImage* hudless = fg_->HudlessImage(index);
  ASSERT_NE(hudless, nullptr);
  EXPECT_EQ(hudless->image, reinterpret_cast<std::uint64_t>(b.hudless.image.image));
  const UpscaleImage* ui = fg_->UiImage(index);
  ASSERT_NE(ui, nullptr);
  EXPECT_EQ(ui->format, static_cast<std::uint32_t>(VK_FORMAT_R16G16B16A16_SFLOAT));
  Render(index, true, true);
  ASSERT_EQ(Present(index, acquired), VK_SUCCESS);

  // The second frame on the same extent makes nothing new and resets only
  // when the inputs ask.
  const VkSemaphore next = Semaphore();
  // This acquire gives the other image. Its shared depth and motion images were made together with
  // those of the first, so nothing new is logged and no reset is pending.
  ASSERT_EQ(fg_->AcquireNextImage(ctx->swapchain, next, index), VK_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(GiveInputs(in));
  EXPECT_EQ(fg_->Constants().reset, 0u);
  EXPECT_EQ(CountWith(log_.Lines(), "xefg: shared depth and motion images"), 1u);
  in.reset = 1;
  ASSERT_NO_FATAL_FAILURE(GiveInputs(in));
  EXPECT_EQ(fg_->Constants().reset, 1u);
  Render(index, false, false);
  ASSERT_EQ(Present(index, next), VK_SUCCESS);
}

TEST_F(XefgFgTest, InputsThatDoNotFitAreWarnedOnceAndNotUsed) {
  ASSERT_NO_FATAL_FAILURE(Live(Info(2)));
  // 16-bit depth is refused, as the shared depth image takes 32-bit floats. The motion image is
  // valid, so the depth format alone causes the refusal.
  const vk::Image& depth = Input(VK_FORMAT_D16_UNORM, 16, 8, std::vector<std::uint8_t>(16 * 8 * 2, 1));
  const vk::Image& motion = Input(VK_FORMAT_R16G16_SFLOAT, 16, 8, MotionBytes(16, 8));
  std::uint32_t index = 0;
  const VkSemaphore acquired = Semaphore();
  ASSERT_EQ(fg_->AcquireNextImage(ctx->swapchain, acquired, index), VK_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(GiveInputs(Inputs(depth, motion)));
  ASSERT_NO_FATAL_FAILURE(GiveInputs(Inputs(depth, motion)));
  // 124 and 83 are the Vulkan values of D16_UNORM and R16G16_SFLOAT. ElementsAre requires this to
  // be the only warning, although the inputs were given twice.
  EXPECT_THAT(log_.Lines("warn"),
              ElementsAre("xefg: unexpected inputs (depth format 124, motion format 83, 16x8 and 16x8): no generation"));
  EXPECT_EQ(fg_->SharedExtent().width, 0u);
  EXPECT_EQ(fg_->HudlessImage(index), nullptr);
  Render(index, false, false);
  // Refused inputs cost only the generation: the frame itself is still presented.
  ASSERT_EQ(Present(index, acquired), VK_SUCCESS);
}

// The shared images of the inputs cannot be made: XeSS-FG is off for the
// run, and the next switch has the swapchain made again instead of
// presenting on through the bridge.
TEST_F(XefgFgTest, FailingSharedDepthAndMotionTurnOffAndTheSwapchainIsMadeAgain) {
  ASSERT_NO_FATAL_FAILURE(Live(Info(2)));
  // Set after Live(), so the limit does not touch the imports made for the swapchain.
  importsLeft_ = 1;  // the depth of image 0 only
  const vk::Image& depth = Input(VK_FORMAT_D32_SFLOAT, 16, 8, DepthBytes(16, 8));
  const vk::Image& motion = Input(VK_FORMAT_R16G16_SFLOAT, 16, 8, MotionBytes(16, 8));
  std::uint32_t index = 0;
  const VkSemaphore acquired = Semaphore();
  ASSERT_EQ(fg_->AcquireNextImage(ctx->swapchain, acquired, index), VK_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(GiveInputs(Inputs(depth, motion)));
  EXPECT_THAT(log_.Lines("error"), Contains("frame generation: XeSS Frame Generation turned off: the shared depth and "
                                            "motion images could not be created"));
  EXPECT_FALSE(fg_->IsActive());
  EXPECT_EQ(fg_->SharedExtent().width, 0u);
  EXPECT_EQ(fg_->DepthStaging().buffer, VK_NULL_HANDLE);
  // The one depth image that was imported has to be released with the rest.
  for (const XefgBridgeImage& b : fg_->BridgeImages()) EXPECT_TRUE(b.depth.Empty() && b.motion.Empty());
  EXPECT_EQ(fg_->HudlessImage(index), nullptr);
  Render(index, false, false);
  // The swapchain in use survives the failure, so the frame already acquired can still be shown.
  ASSERT_EQ(Present(index, acquired), VK_SUCCESS);
  std::string reason;
  EXPECT_FALSE(fg_->CheckAvailable(reason));
  // The failure has already dropped the request, yet the context still presents through the
  // bridge. Start has to answer true once, or the renderer would never leave that swapchain.
  EXPECT_TRUE(fg_->Start(false)) << "the swapchain is made again";
  EXPECT_FALSE(fg_->Start(false)) << "once";
  // The context makes its plain swapchain (the bridge's goes through the
  // hooks); asked for again regardless, the started bridge makes none.
  ctx->DestroySwapchain();
  EXPECT_THAT(fg_->BridgeImages(), IsEmpty());
  fg_->Start(true);
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  // The failure holds for the run: a bridge that has been started refuses the creation instead of
  // trying the imports again.
  EXPECT_EQ(fg_->CreateSwapchain(Info(2), swapchain), VK_ERROR_INITIALIZATION_FAILED);
  EXPECT_THAT(fg_->BridgeImages(), IsEmpty());
}

TEST_F(XefgFgTest, InputsWhileInactiveDoNothing) {
  ASSERT_NO_FATAL_FAILURE(Live(Info(2)));
  // Pausing and calling Start again makes the bridge inactive while its swapchain stays bound.
  // Acquire and present must go on working; only the inputs are ignored, so no shared images are
  // made for them.
  paused_ = true;
  fg_->Start(true);
  const vk::Image& depth = Input(VK_FORMAT_D32_SFLOAT, 16, 8, DepthBytes(16, 8));
  const vk::Image& motion = Input(VK_FORMAT_R16G16_SFLOAT, 16, 8, MotionBytes(16, 8));
  std::uint32_t index = 0;
  const VkSemaphore acquired = Semaphore();
  ASSERT_EQ(fg_->AcquireNextImage(ctx->swapchain, acquired, index), VK_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(GiveInputs(Inputs(depth, motion)));
  EXPECT_EQ(fg_->SharedExtent().width, 0u);
  EXPECT_EQ(fg_->HudlessImage(index), nullptr);
  Render(index, false, false);
  ASSERT_EQ(Present(index, acquired), VK_SUCCESS);
}

TEST_F(XefgFgTest, TheUiLayerComesOnlyAfterTheHudlessImageOfAFrameWithInputs) {
  // Accepted inputs allow one HudlessImage call. That call uses them up whatever it answers, even
  // for an index that does not exist, and only after it has given an image does UiImage give one.
  // A renderer must therefore call SetInputs, HudlessImage and UiImage in this order in each
  // frame.
  ASSERT_NO_FATAL_FAILURE(Live(Info(2)));
  const vk::Image& depth = Input(VK_FORMAT_D32_SFLOAT, 16, 8, DepthBytes(16, 8));
  const vk::Image& motion = Input(VK_FORMAT_R16G16_SFLOAT, 16, 8, MotionBytes(16, 8));
  std::uint32_t index = 0;
  const VkSemaphore acquired = Semaphore();
  ASSERT_EQ(fg_->AcquireNextImage(ctx->swapchain, acquired, index), VK_SUCCESS);
  EXPECT_EQ(fg_->HudlessImage(index), nullptr) << "no inputs yet";
  ASSERT_NO_FATAL_FAILURE(GiveInputs(Inputs(depth, motion)));
  EXPECT_EQ(fg_->UiImage(index), nullptr) << "before the hud-less image";
  EXPECT_EQ(fg_->HudlessImage(index + 5), nullptr) << "no such image; inputs given is cleared as well";
  EXPECT_EQ(fg_->HudlessImage(index), nullptr) << "inputs given was cleared by the call before";
  ASSERT_NO_FATAL_FAILURE(GiveInputs(Inputs(depth, motion)));
  EXPECT_NE(fg_->HudlessImage(index), nullptr);
  EXPECT_EQ(fg_->HudlessImage(index), nullptr) << "once per SetInputs";
  Render(index, false, false);
  ASSERT_EQ(Present(index, acquired), VK_SUCCESS);
}

TEST_F(XefgFgTest, WithTheUiLayerSwitchedOffUiImageIsNull) {
  // With the layer off, the hud-less image must still be given, and the frame is presented without
  // a UI tag.
  uiLayer_ = 0;
  ASSERT_NO_FATAL_FAILURE(Live(Info(2)));
  const vk::Image& depth = Input(VK_FORMAT_D32_SFLOAT, 16, 8, DepthBytes(16, 8));
  const vk::Image& motion = Input(VK_FORMAT_R16G16_SFLOAT, 16, 8, MotionBytes(16, 8));
  std::uint32_t index = 0;
  const VkSemaphore acquired = Semaphore();
  ASSERT_EQ(fg_->AcquireNextImage(ctx->swapchain, acquired, index), VK_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(GiveInputs(Inputs(depth, motion)));
  EXPECT_NE(fg_->HudlessImage(index), nullptr);
  EXPECT_EQ(fg_->UiImage(index), nullptr);
  Render(index, true, false);
  ASSERT_EQ(Present(index, acquired), VK_SUCCESS);
  // The fake's log writes the resource type of each tag; 3 is the UI layer, as the tag order in
  // the test with all four resources shows.
  EXPECT_EQ(CountIn(libs_.xefgLog(), "type=3"), 0u) << "no UI tagged";
}

// ------------------------------------------------------------------ present

TEST_F(XefgFgTest, APresentThatNamesNoSwapchainSubmitsNothing) {
  ASSERT_NO_FATAL_FAILURE(Live(Info(2)));
  VkPresentInfoKHR info{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
  // swapchainCount is still 0 here. The second present names one swapchain, but image 5 of a
  // bridge that has only two.
  EXPECT_EQ(fg_->QueuePresent(ctx->queue, info), VK_ERROR_OUT_OF_DATE_KHR);
  std::uint32_t bad = 5;
  info.swapchainCount = 1;
  info.pImageIndices = &bad;
  EXPECT_EQ(fg_->QueuePresent(ctx->queue, info), VK_ERROR_OUT_OF_DATE_KHR);
  // A refused present must not use up a timeline value: a D3D12 wait for a value that no
  // submission signals would never end.
  EXPECT_EQ(fg_->TimelineValue(), 0u);
  EXPECT_EQ(fake_.Count("IDXGISwapChain::Present"), 0);
}

TEST_F(XefgFgTest, APresentWithoutInputsCarriesOnlyTheFrame) {
  ASSERT_NO_FATAL_FAILURE(Live(Info(2)));
  // Drops the calls made while the bridge was set up, so that the counts below belong to this one
  // present.
  fake_.calls.clear();
  Frame();
  EXPECT_EQ(libs_.tagCount(), 0u);
  EXPECT_EQ(CountIn(libs_.xefgLog(), "xefgSwapChainTagFrameConstants"), 0u);
  // The D3D12 queue has to wait for the value the Vulkan submission signals, or it could copy the
  // frame before it is drawn. The first present signals 1.
  EXPECT_THAT(fake_.ArgsOf("ID3D12CommandQueue::Wait"), ElementsAre("1")) << "the timeline value just signalled";
  // One copy, from the shared frame into the back buffer.
  EXPECT_EQ(fake_.Count("ID3D12GraphicsCommandList::CopyResource"), 1);
}

TEST_F(XefgFgTest, APresentWithInputsTagsDepthMotionHudlessAndUi) {
  ASSERT_NO_FATAL_FAILURE(Live(Info(2)));
  // A plain frame first, so that the frame under test uses image 1 and timeline value 2. Code that
  // always took image 0 or value 1 would fail below.
  Frame();
  const vk::Image& depth = Input(VK_FORMAT_D32_SFLOAT, 16, 8, DepthBytes(16, 8));
  const vk::Image& motion = Input(VK_FORMAT_R16G16_SFLOAT, 16, 8, MotionBytes(16, 8));
  std::uint32_t index = 0;
  const VkSemaphore acquired = Semaphore();
  ASSERT_EQ(fg_->AcquireNextImage(ctx->swapchain, acquired, index), VK_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(GiveInputs(Inputs(depth, motion)));
  ASSERT_NE(fg_->HudlessImage(index), nullptr);
  ASSERT_NE(fg_->UiImage(index), nullptr);
  Render(index, true, true);
  fake_.calls.clear();
  ASSERT_EQ(Present(index, acquired), VK_SUCCESS);
  const XefgBridgeImage& b = fg_->BridgeImages()[index];
  ASSERT_EQ(libs_.tagCount(), 4u);
  std::vector<std::uint32_t> types;
  for (std::size_t i = 0; i < 4; ++i) types.push_back(libs_.tag(i)->type);
  // The types in the order of tagging, matched to their resources by the next lines: 1 is depth, 2
  // motion, 0 the hud-less image and 3 the UI.
  EXPECT_THAT(types, ElementsAre(1u, 2u, 0u, 3u));
  EXPECT_EQ(libs_.tag(0)->resource, b.depth.resource.Get());
  EXPECT_EQ(libs_.tag(1)->resource, b.motion.resource.Get());
  EXPECT_EQ(libs_.tag(2)->resource, b.hudless.resource.Get());
  EXPECT_EQ(libs_.tag(3)->resource, b.ui.resource.Get());
  EXPECT_EQ(libs_.tag(0)->size.x, 16u);
  EXPECT_EQ(libs_.constants()->jitterOffsetX, 0.25f);
  // Element 11 of the 4x4 matrix is 2 * 4 + 3. A value of -1 there makes the clip w equal to minus
  // the view z, as it must be for a camera that looks down -z.
  EXPECT_EQ(libs_.constants()->projectionMatrix[11], -1.0f);
  EXPECT_THAT(fake_.ArgsOf("ID3D12CommandQueue::Wait"), ElementsAre("2"));
  // The image remembers the value of its last present; the next acquire of the same image has to
  // wait until the D3D12 queue has passed it.
  EXPECT_EQ(b.presentFenceValue, 2u);
}

TEST_F(XefgFgTest, ADeviceLostPresentTurnsTheBridgeOff) {
  // Both rounds lose the device in the present itself. They differ in whether the device also
  // gives a removal reason, which decides the text of the cause but not the outcome.
  for (const bool removed : {true, false}) {
    SCOPED_TRACE(removed ? "the device reports its removal" : "no removal reported");
    ASSERT_NO_FATAL_FAILURE(Live(Info(2)));
    fake_.caps.removedReason = removed ? DXGI_ERROR_DEVICE_HUNG : S_OK;
    fake_.swapchain.presentResults.push_back(DXGI_ERROR_DEVICE_REMOVED);
    std::uint32_t index = 0;
    const VkSemaphore acquired = Semaphore();
    ASSERT_EQ(fg_->AcquireNextImage(ctx->swapchain, acquired, index), VK_SUCCESS);
    Render(index, false, false);
    EXPECT_EQ(Present(index, acquired), VK_ERROR_OUT_OF_DATE_KHR);
    std::string reason;
    EXPECT_FALSE(fg_->CheckAvailable(reason));
    EXPECT_THAT(reason, StartsWith(removed ? "could not start and was turned off (the DirectX 12 device was removed ("
                                           : "could not start and was turned off (the DirectX 12 present failed)"));
    EXPECT_FALSE(fg_->IsActive());
    EXPECT_EQ(ctx->frameGenerationHooks, nullptr);
    // A bridge that was turned off stays off, so the next round needs a new object and a context
    // that no longer points at the old one. The removal reason goes back to S_OK, or the new
    // device would count as removed as well.
    fg_.reset();
    ctx->activeSwapchainHooks = nullptr;
    ctx->swapchain = VK_NULL_HANDLE;
    fake_.caps.removedReason = S_OK;
  }
}

// What each answer of the DXGI present tells the renderer: a failed present
// is out of date (the renderer makes its swapchain again), and only a lost
// device turns generation off.
struct PresentCase {
  const char* name;
  HRESULT status;
  VkResult result;
  bool turnedOff;
};

void PrintTo(const PresentCase& c, std::ostream* os) { *os << c.name; }

class XefgPresentResults : public XefgFgTest, public ::testing::WithParamInterface<PresentCase> {};

TEST_P(XefgPresentResults, ReachTheRendererAndOnlyALostDeviceTurnsOff) {
  const PresentCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Live(Info(2)));
  // Queues one answer for the next present only; the present after the remake below gets the
  // fake's normal result.
  fake_.swapchain.presentResults.push_back(c.status);
  std::uint32_t index = 0;
  const VkSemaphore acquired = Semaphore();
  ASSERT_EQ(fg_->AcquireNextImage(ctx->swapchain, acquired, index), VK_SUCCESS);
  Render(index, false, false);
  EXPECT_EQ(Present(index, acquired), c.result);
  EXPECT_EQ(fake_.Count("IDXGISwapChain::Present"), 1);
  std::string reason;
  EXPECT_EQ(fg_->CheckAvailable(reason), !c.turnedOff) << reason;
  EXPECT_EQ(fg_->IsActive(), !c.turnedOff);
  EXPECT_EQ(ctx->frameGenerationHooks, c.turnedOff ? nullptr : fg_.get());
  // After a lost device the bridge refuses a new swapchain, so the remake below applies only to
  // the other rows.
  if (c.turnedOff) return;
  // The renderer's remake (the context waits for the device first) goes
  // through the bridge, which presents again.
  ASSERT_EQ(vkDeviceWaitIdle(ctx->device), VK_SUCCESS);
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  ASSERT_EQ(fg_->CreateSwapchain(Info(2), swapchain), VK_SUCCESS);
  Frame();
  EXPECT_EQ(fake_.Count("IDXGISwapChain::Present"), 2);
}

// An occluded window is a success status, so the renderer carries on. A failure that leaves the
// device alive asks for a new swapchain and keeps the request.
INSTANTIATE_TEST_SUITE_P(
    Table, XefgPresentResults,
    ::testing::Values(PresentCase{"presented", S_OK, VK_SUCCESS, false},
                      PresentCase{"occluded", dxgi::kStatusOccluded, VK_SUCCESS, false},
                      PresentCase{"invalid_call", dxgi::kErrorInvalidCall, VK_ERROR_OUT_OF_DATE_KHR, false},
                      PresentCase{"out_of_memory", E_OUTOFMEMORY, VK_ERROR_OUT_OF_DATE_KHR, false},
                      PresentCase{"device_removed", dxgi::kErrorDeviceRemoved, VK_ERROR_OUT_OF_DATE_KHR, true}),
    [](const ::testing::TestParamInfo<PresentCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ stop

TEST_F(XefgFgTest, StopReleasesEveryBridgeObjectAndKeepsTheAvailability) {
  // The baseline is taken before the bridge exists, so the comparison after Stop covers the
  // device, queue, fence and textures alike.
  const int before = fake_.LiveObjects();
  ASSERT_NO_FATAL_FAILURE(Live(Info(3)));
  const vk::Image& depth = Input(VK_FORMAT_D32_SFLOAT, 16, 8, DepthBytes(16, 8));
  const vk::Image& motion = Input(VK_FORMAT_R16G16_SFLOAT, 16, 8, MotionBytes(16, 8));
  std::uint32_t index = 0;
  const VkSemaphore acquired = Semaphore();
  ASSERT_EQ(fg_->AcquireNextImage(ctx->swapchain, acquired, index), VK_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(GiveInputs(Inputs(depth, motion)));
  Render(index, false, false);
  ASSERT_EQ(Present(index, acquired), VK_SUCCESS);
  // Moves only the fake's clock.
  fake_.nowMs += 1000;  // a second of presenting for the statistics line
  // Stop has to take the context's swapchain down first, because the context still holds the
  // bridge as its hooks. The presenter, the shared images and the fence can go only after that.
  fg_->Stop();
  EXPECT_EQ(ctx->activeSwapchainHooks, nullptr) << "the context's swapchain went through the hooks";
  EXPECT_EQ(ctx->swapchain, VK_NULL_HANDLE);
  EXPECT_EQ(ctx->frameGenerationHooks, nullptr);
  EXPECT_THAT(fg_->BridgeImages(), IsEmpty());
  EXPECT_EQ(fg_->Presenter(), nullptr);
  EXPECT_EQ(fg_->TimelineSemaphore(), VK_NULL_HANDLE);
  EXPECT_EQ(fg_->SharedFence(), nullptr);
  EXPECT_EQ(fg_->DepthStaging().buffer, VK_NULL_HANDLE);
  EXPECT_FALSE(fg_->D3d12Context().IsOpen());
  EXPECT_FALSE(fg_->BridgeStarted());
  EXPECT_FALSE(fg_->IsActive());
  EXPECT_EQ(fake_.LiveObjects(), before) << "every D3D12 object of the bridge is gone";
  EXPECT_THAT(log_.Lines("info"), Contains(StartsWith("xefg: destroyed:")));
  std::string reason;
  // The availability was found before and is not a failure, so it survives the closed D3D12
  // context and the bridge can be requested again.
  EXPECT_TRUE(fg_->CheckAvailable(reason));
  // A new bridge starts on the next swapchain.
  ASSERT_TRUE(fg_->Start(true));
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  EXPECT_EQ(fg_->CreateSwapchain(Info(2), swapchain), VK_SUCCESS);
  // One line comes from Live() and one from this creation. Unlike a plain remake of the swapchain,
  // a creation after Stop has to start the whole bridge again.
  EXPECT_EQ(CountWith(log_.Lines(), "xefg: bridge started on "), 2u);
}

}  // namespace
}  // namespace hv
