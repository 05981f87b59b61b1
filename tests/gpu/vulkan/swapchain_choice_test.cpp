// The decisions of swapchain creation over what a surface reports: formats
// for SDR and HDR, present modes, extent, image count and HDR peak.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "gpu/vulkan/swapchain_choice.h"

namespace hv::vk {
namespace {

// Feeds hand-written surface reports to the choice functions and checks what they return, so no
// device, window or swapchain is made. Format choice runs as one parameterised test over a table
// of cases, while the other decisions are called directly from plain tests. The tests share only
// constants and one format list, so their order does not matter. The expected values pin which
// input wins when the request and the surface disagree.
constexpr VkColorSpaceKHR kSrgb = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
constexpr VkColorSpaceKHR kScRgb = VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT;
constexpr VkColorSpaceKHR kHdr10 = VK_COLOR_SPACE_HDR10_ST2084_EXT;
constexpr VkFormat kBgra = VK_FORMAT_B8G8R8A8_UNORM;
constexpr VkFormat kRgba = VK_FORMAT_R8G8B8A8_UNORM;
constexpr VkFormat kHalf = VK_FORMAT_R16G16B16A16_SFLOAT;
constexpr VkFormat kA2 = VK_FORMAT_A2B10G10R10_UNORM_PACK32;

// Rows fill this by position, so swapping two neighbouring bools still compiles and silently tests
// something else.
struct FormatCase {
  const char* what;
  std::vector<VkSurfaceFormatKHR> formats;
  bool hdr;
  bool scRgbAllowed;
  bool frameGenerationHooks;
  // When false, the three fields after it are placeholders that the test never compares.
  bool found;
  VkFormat format;
  VkColorSpaceKHR space;
  bool chosenHdr;
};

class SurfaceFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(SurfaceFormat, ChoosesAsThePreferencesSay) {
  const FormatCase& c = GetParam();
  const SurfaceFormatChoice choice = ChooseSurfaceFormat(c.formats, c.hdr, c.scRgbAllowed, c.frameGenerationHooks);
  ASSERT_EQ(choice.found, c.found) << c.what;
  if (!c.found) return;
  EXPECT_EQ(choice.format.format, c.format) << c.what;
  EXPECT_EQ(choice.format.colorSpace, c.space) << c.what;
  EXPECT_EQ(choice.hdr, c.chosenHdr) << c.what;
}

// The order is deliberate: an sRGB-encoded format comes first, RGBA before BGRA and HDR10 before
// scRGB, so taking the first acceptable entry would fail the preference cases.
const std::vector<VkSurfaceFormatKHR> kAll = {
    {VK_FORMAT_B8G8R8A8_SRGB, kSrgb}, {kRgba, kSrgb}, {kBgra, kSrgb}, {kA2, kHdr10}, {kHalf, kScRgb}};

// Format and color space must match as a pair: in the last row BGRA is offered, but only with
// HDR10, so nothing is found. A lone VK_FORMAT_UNDEFINED leaves the format open but not the color
// space, which is why scRGB alone fails for SDR.
INSTANTIATE_TEST_SUITE_P(
    Surfaces, SurfaceFormat,
    ::testing::Values(
        FormatCase{"SDR prefers BGRA", kAll, false, true, false, true, kBgra, kSrgb, false},
        FormatCase{"SDR falls back to RGBA", {{kRgba, kSrgb}, {VK_FORMAT_B8G8R8A8_SRGB, kSrgb}}, false, true, false,
                   true, kRgba, kSrgb, false},
        FormatCase{"HDR prefers scRGB", kAll, true, true, false, true, kHalf, kScRgb, true},
        FormatCase{"HDR10 when scRGB is not allowed (DLSS frame generation loaded)", kAll, true, false, false, true,
                   kA2, kHdr10, true},
        FormatCase{"HDR with frame generation's hooks is SDR", kAll, true, true, true, true, kBgra, kSrgb, false},
        FormatCase{"HDR asked, surface without HDR formats", {{kBgra, kSrgb}}, true, true, false, true, kBgra, kSrgb,
                   false},
        FormatCase{"a single undefined format takes BGRA", {{VK_FORMAT_UNDEFINED, kSrgb}}, false, true, false, true,
                   kBgra, kSrgb, false},
        FormatCase{"a single undefined HDR10 format takes A2B10G10R10 for HDR", {{VK_FORMAT_UNDEFINED, kHdr10}}, true,
                   true, false, true, kA2, kHdr10, true},
        FormatCase{"a single undefined scRGB format is not SDR", {{VK_FORMAT_UNDEFINED, kScRgb}}, false, true, false,
                   false, VK_FORMAT_UNDEFINED, kSrgb, false},
        FormatCase{"no formats at all", {}, false, true, false, false, VK_FORMAT_UNDEFINED, kSrgb, false},
        FormatCase{"neither 8-bit format in sRGB and no HDR match",
                   {{VK_FORMAT_B8G8R8A8_SRGB, kSrgb}, {kBgra, kHdr10}}, true, true, false, false,
                   VK_FORMAT_UNDEFINED, kSrgb, false}));

TEST(PresentMode, VsyncIsFifoElseTheFastestOffered) {
  // Immediate is listed last, so the choice without v-sync cannot come from list order.
  const std::vector<VkPresentModeKHR> all = {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR,
                                             VK_PRESENT_MODE_IMMEDIATE_KHR};
  const PresentModeChoice vsync = ChoosePresentMode(all, true);
  EXPECT_EQ(vsync.mode, VK_PRESENT_MODE_FIFO_KHR);
  EXPECT_TRUE(vsync.vsync);
  // V-sync asked while frame generation paces: the caller asks without FIFO.
  EXPECT_EQ(ChoosePresentMode(all, false).mode, VK_PRESENT_MODE_IMMEDIATE_KHR);
  const std::vector<VkPresentModeKHR> mailbox = {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR};
  EXPECT_EQ(ChoosePresentMode(mailbox, false).mode, VK_PRESENT_MODE_MAILBOX_KHR);
  // Even an empty list yields FIFO, the mode Vulkan requires surfaces to support. The vsync flag
  // stays false because it was not asked for, so it cannot be derived from the mode.
  const PresentModeChoice none = ChoosePresentMode({}, false);
  EXPECT_EQ(none.mode, VK_PRESENT_MODE_FIFO_KHR);
  EXPECT_FALSE(none.vsync);
  EXPECT_STREQ(PresentModeName(VK_PRESENT_MODE_MAILBOX_KHR), "mailbox");
  EXPECT_STREQ(PresentModeName(VK_PRESENT_MODE_IMMEDIATE_KHR), "immediate");
  EXPECT_STREQ(PresentModeName(VK_PRESENT_MODE_FIFO_KHR), "fifo");
}

TEST(SwapchainExtent, CurrentExtentOrTheAskedSizeClamped) {
  VkSurfaceCapabilitiesKHR caps{};
  caps.currentExtent = {800, 600};
  VkExtent2D extent{};
  // The limits are still zero here, so a fixed current extent is taken as it is, without clamping.
  ASSERT_TRUE(ChooseSwapchainExtent(caps, 1920, 1080, extent));
  EXPECT_EQ(extent.width, 800u);
  EXPECT_EQ(extent.height, 600u);
  // This special value means the surface takes its size from the swapchain.
  caps.currentExtent = {0xFFFFFFFFu, 0xFFFFFFFFu};
  caps.minImageExtent = {64, 64};
  caps.maxImageExtent = {1024, 1024};
  // Each axis is clamped on its own: 1920 drops to 1024 and 10 rises to 64.
  ASSERT_TRUE(ChooseSwapchainExtent(caps, 1920, 10, extent));
  EXPECT_EQ(extent.width, 1024u);
  EXPECT_EQ(extent.height, 64u);
  // A minimised window reports a zero extent: no swapchain.
  caps.currentExtent = {0, 0};
  // The minimum is still 64x64, so zero must be refused before any clamping could raise it.
  EXPECT_FALSE(ChooseSwapchainExtent(caps, 1920, 1080, extent));
}

TEST(SwapchainImageCount, OneMoreThanTheMinimumWithinTheMaximum) {
  VkSurfaceCapabilitiesKHR caps{};
  caps.minImageCount = 2;
  caps.maxImageCount = 0;  // no maximum
  EXPECT_EQ(ChooseSwapchainImageCount(caps), 3u);
  caps.maxImageCount = 8;
  EXPECT_EQ(ChooseSwapchainImageCount(caps), 3u);
  // 2 + 1 = 3 exceeds the maximum, so the count drops back to 2.
  caps.maxImageCount = 2;
  EXPECT_EQ(ChooseSwapchainImageCount(caps), 2u);
}

TEST(HdrPeak, SettingElseDisplayElseThousandWithinRange) {
  // A positive setting beats the display's 600 and is held within 400 to 4000.
  EXPECT_EQ(HdrPeakNitsFor(10000, 600.0f), 4000.0f);
  EXPECT_EQ(HdrPeakNitsFor(100, 600.0f), 400.0f);
  EXPECT_EQ(HdrPeakNitsFor(0, 0.0f), 1000.0f);
  // Zero or a negative setting means none, so the display's value is used.
  EXPECT_EQ(HdrPeakNitsFor(-5, 750.0f), 750.0f);
  EXPECT_EQ(HdrPeakNitsFor(1500, 750.0f), 1500.0f);
  // A non-finite display value counts as unknown: infinity gives 1000, not the 4000 limit.
  EXPECT_EQ(HdrPeakNitsFor(0, std::numeric_limits<float>::infinity()), 1000.0f);
  EXPECT_EQ(HdrPeakNitsFor(0, std::numeric_limits<float>::quiet_NaN()), 1000.0f);
}

}  // namespace
}  // namespace hv::vk
